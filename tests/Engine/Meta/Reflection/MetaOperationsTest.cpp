// The dispatcher and the defaults: every default of a class that installs nothing, an installed
// function winning over the default, the first installation of an id winning (table and list
// ids), the member walk's result rules, and the renewal walk reaching owners at any depth.
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include "Meta/Reflection/MetaClassBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace MetaOpsTest {

// One call seen by the recording operations.
struct Call {
    void* mpObject;
    MetaClassDescription* mpDescription;
    MetaMemberDescription* mpMember;
    void* mpUserData;
};
std::vector<Call> gCalls;

int32_t RecordSucceed(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData) {
    gCalls.push_back({object, description, member, userData});
    return MetaOpResult_Succeed;
}
int32_t RecordError(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData) {
    gCalls.push_back({object, description, member, userData});
    return MetaOpResult_Error;
}
int32_t RecordFailed(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
    gCalls.push_back({object, description, member, userData});
    return MetaOpResult_Failed;
}

// A class that installs nothing.
struct Plain {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<Plain>&) {}
};

// Member types answering operation 31 in different ways, and one without it.
struct Good {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<Good>& meta) {
        meta.Operation<MetaOperation_RenewDlgObjIDs, &RecordSucceed>();
    }
};
struct Bad {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<Bad>& meta) {
        meta.Operation<MetaOperation_RenewDlgObjIDs, &RecordError>();
    }
};
struct NoStorage {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<NoStorage>& meta) {
        meta.Operation<MetaOperation_RenewDlgObjIDs, &RecordFailed>();
    }
};
struct Silent {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<Silent>&) {}
};

struct OnlySilent {
    Silent mSilent;
    static void DescribeMeta(MetaClassBuilder<OnlySilent>& meta) {
        meta.Member<&OnlySilent::mSilent>("mSilent");
    }
};

struct Base {
    Good mBaseGood;
    static void DescribeMeta(MetaClassBuilder<Base>& meta) { meta.Member<&Base::mBaseGood>("mBaseGood"); }
};

// Bad before Good: the walk goes on after a failing member; base part listed last, a member not
// serialized still visited.
struct Mixed : Base {
    Bad mBad;
    NoStorage mNoStorage;
    Silent mSilent;
    Good mGood;
    static void DescribeMeta(MetaClassBuilder<Mixed>& meta) {
        meta.Member<&Mixed::mBad>("mBad")
            .Member<&Mixed::mNoStorage>("mNoStorage")
            .Member<&Mixed::mSilent>("mSilent", MetaMemberFlag_NotSerialized)
            .Member<&Mixed::mGood>("mGood")
            .Base<Base>();
    }
};

struct AllGood {
    Good mFirst;
    NoStorage mSecond;
    Silent mThird;
    static void DescribeMeta(MetaClassBuilder<AllGood>& meta) {
        meta.Member<&AllGood::mFirst>("mFirst").Member<&AllGood::mSecond>("mSecond").Member<&AllGood::mThird>(
            "mThird");
    }
};

// An id owner two levels down, reached only by descending through classes without their own.
struct Inner {
    Silent mPad;
    Good mOwner;
    static void DescribeMeta(MetaClassBuilder<Inner>& meta) {
        meta.Member<&Inner::mPad>("mPad").Member<&Inner::mOwner>("mOwner");
    }
};
struct Outer {
    Silent mPad;
    Inner mInner;
    Good mOwner;
    static void DescribeMeta(MetaClassBuilder<Outer>& meta) {
        meta.Member<&Outer::mPad>("mPad").Member<&Outer::mInner>("mInner").Member<&Outer::mOwner>("mOwner");
    }
};

} // namespace MetaOpsTest

ENGINE_TYPE_NAME_AS(MetaOpsTest::Plain, "OpsPlain");
ENGINE_TYPE_NAME_AS(MetaOpsTest::Good, "OpsGood");
ENGINE_TYPE_NAME_AS(MetaOpsTest::Bad, "OpsBad");
ENGINE_TYPE_NAME_AS(MetaOpsTest::NoStorage, "OpsNoStorage");
ENGINE_TYPE_NAME_AS(MetaOpsTest::Silent, "OpsSilent");
ENGINE_TYPE_NAME_AS(MetaOpsTest::OnlySilent, "OpsOnlySilent");
ENGINE_TYPE_NAME_AS(MetaOpsTest::Base, "OpsBase");
ENGINE_TYPE_NAME_AS(MetaOpsTest::Mixed, "OpsMixed");
ENGINE_TYPE_NAME_AS(MetaOpsTest::AllGood, "OpsAllGood");
ENGINE_TYPE_NAME_AS(MetaOpsTest::Inner, "OpsInner");
ENGINE_TYPE_NAME_AS(MetaOpsTest::Outer, "OpsOuter");

namespace meta_operations_test {

using namespace MetaOpsTest;

class MetaOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        gCalls.clear();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// What the default of each id does on a class that installs nothing. The user data is a block
// of bytes filled with a marker; writes shows which defaults write their out-value.
struct DefaultCase {
    int32_t mId;
    int32_t mResult;
    enum Writes { kNothing, kFloatZero, kUint32Zero } mWrites;
};

const DefaultCase kDefaultCases[] = {
    {MetaOperation_AddToChoreInst, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_CreateAnimMixer, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_CreateAnimatedValue, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_FromString, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_GetLength, MetaOpResult_Error, DefaultCase::kFloatZero},
    {MetaOperation_LoadAndLockResources, MetaOpResult_Skipped, DefaultCase::kNothing},
    {MetaOperation_AttachScriptObject, MetaOpResult_Skipped, DefaultCase::kNothing},
    {MetaOperation_DetachScriptObject, MetaOpResult_Skipped, DefaultCase::kNothing},
    {MetaOperation_SetObjectName, MetaOpResult_Succeed, DefaultCase::kNothing},
    {MetaOperation_ToString, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_RenewDlgObjIDs, MetaOpResult_Succeed, DefaultCase::kNothing},
    {MetaOperation_Comparison, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_Arithmetic, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_CreateComputedValue, MetaOpResult_Error, DefaultCase::kNothing},
    {MetaOperation_VisitResourceHandles, MetaOpResult_Skipped, DefaultCase::kNothing},
    {MetaOperation_CollectDependentResources, MetaOpResult_Succeed, DefaultCase::kNothing},
    {MetaOperation_GetResourceMemorySize, MetaOpResult_Succeed, DefaultCase::kUint32Zero},
    {MetaOperation_VisitPropertyValue, MetaOpResult_Succeed, DefaultCase::kNothing},
    {MetaOperation_VisitPropertyValueAtLocation, MetaOpResult_Succeed, DefaultCase::kNothing},
    {MetaOperation_FinishCreatedObject, MetaOpResult_Succeed, DefaultCase::kNothing},
};

TEST_F(MetaOperationsTest, DefaultsRunWhereTheClassInstallsNothing) {
    MetaClassDescription* plain = GetMetaClassDescription<Plain>();
    Plain object;
    for (const DefaultCase& c : kDefaultCases) {
        SCOPED_TRACE(c.mId);
        EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(plain, c.mId), nullptr);
        ASSERT_NE(Meta::GetDefaultOperation(c.mId), nullptr);
        EXPECT_EQ(Meta::GetOperation(plain, c.mId), Meta::GetDefaultOperation(c.mId));

        unsigned char data[16];
        std::memset(data, 0xAB, sizeof(data));
        EXPECT_EQ(Meta::PerformOperation(&object, plain, nullptr, c.mId, data), c.mResult);
        unsigned char expected[16];
        std::memset(expected, 0xAB, sizeof(expected));
        if (c.mWrites == DefaultCase::kFloatZero) {
            const float zero = 0.0f;
            std::memcpy(expected, &zero, sizeof(zero));
        } else if (c.mWrites == DefaultCase::kUint32Zero) {
            std::memset(expected, 0, sizeof(uint32_t));
        }
        EXPECT_EQ(std::memcmp(data, expected, sizeof(data)), 0);
    }
    EXPECT_EQ(object.mValue, 0);
}

// Ids whose defaults belong to later subsystems, ids never performed and ids out of the table:
// no default here, so a class without its own function reports an error.
TEST_F(MetaOperationsTest, IdsWithoutDefaultReportError) {
    MetaClassDescription* plain = GetMetaClassDescription<Plain>();
    Plain object;
    const int32_t ids[] = {MetaOperation_SetupChoreResource, MetaOperation_GetObjectName, 4,   0, -1,
                           kMetaOperationTableSize - 1,      kMetaOperationTableSize,     1000};
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Meta::GetDefaultOperation(id), nullptr);
        EXPECT_EQ(Meta::GetOperation(plain, id), nullptr);
        EXPECT_EQ(Meta::PerformOperation(&object, plain, nullptr, id, nullptr), MetaOpResult_Error);
    }
}

// The stream operations default to the member-by-member serializer and the version record
// built from the members; the resource operations to the handle cache's open, save, copy,
// delete, cache and destroy.
TEST_F(MetaOperationsTest, StreamAndResourceOperationsHaveTheirDefaults) {
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_Serialize), &Meta::DefaultSerialize);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_SerializeSecondPass),
              &Meta::DefaultSerializeSecondPass);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_SerializedVersionInfo), &Meta::DefaultGetVersionInfo);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_OpenResource), &Meta::DefaultOpenResource);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_Save), &Meta::DefaultSave);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_ReadFromLocation), &Meta::DefaultCopyResource);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_DeleteResource), &Meta::DefaultDeleteResource);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_AddToCache), &Meta::DefaultAddToCache);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_RemoveFromCache), &Meta::DefaultRemoveFromCache);
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_Destroy), &Meta::DefaultDestroy);
}

// The installed function wins over the default and gets the caller's arguments unchanged.
TEST_F(MetaOperationsTest, InstalledFunctionWinsOverDefault) {
    MetaClassDescription* plain = GetMetaClassDescription<Plain>();
    static MetaOperationDescription record;
    record = {MetaOperation_SetObjectName, &RecordError, nullptr};
    ASSERT_EQ(MetaClassDescription::InstallOperation(plain, &record), nullptr);

    Plain object;
    MetaMemberDescription member;
    int userData = 0;
    EXPECT_EQ(Meta::GetOperation(plain, MetaOperation_SetObjectName), &RecordError);
    EXPECT_EQ(Meta::PerformOperation(&object, plain, &member, MetaOperation_SetObjectName, &userData),
              MetaOpResult_Error); // the default would have answered 1
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].mpObject, &object);
    EXPECT_EQ(gCalls[0].mpDescription, plain);
    EXPECT_EQ(gCalls[0].mpMember, &member);
    EXPECT_EQ(gCalls[0].mpUserData, &userData);
}

// The first installation of an id wins, in the table and for ids beyond it (list walk).
TEST_F(MetaOperationsTest, FirstInstallationWins) {
    MetaClassDescription* plain = GetMetaClassDescription<Plain>();
    Plain object;
    for (int32_t id : {static_cast<int32_t>(MetaOperation_ToString), kMetaOperationTableSize + 4}) {
        SCOPED_TRACE(id);
        static MetaOperationDescription first[2];
        static MetaOperationDescription second[2];
        const int slot = id == MetaOperation_ToString ? 0 : 1;
        first[slot] = {id, &RecordSucceed, nullptr};
        second[slot] = {id, &RecordError, nullptr};
        EXPECT_EQ(MetaClassDescription::InstallOperation(plain, &first[slot]), nullptr);
        EXPECT_EQ(MetaClassDescription::InstallOperation(plain, &second[slot]), &first[slot]);
        EXPECT_EQ(Meta::GetOperation(plain, id), &RecordSucceed);
        EXPECT_EQ(Meta::PerformOperation(&object, plain, nullptr, id, nullptr), MetaOpResult_Succeed);
    }
    EXPECT_EQ(gCalls.size(), 2u);
}

TEST_F(MetaOperationsTest, MemberWalkWithoutFunctionsSucceeds) {
    OnlySilent object;
    EXPECT_EQ(Meta::PerformOperationOnMembers(&object, GetMetaClassDescription<OnlySilent>(), nullptr,
                                              MetaOperation_RenewDlgObjIDs, nullptr, nullptr),
              MetaOpResult_Succeed);
    // A class without members has nothing to fail.
    Silent silent;
    EXPECT_EQ(Meta::PerformOperationOnMembers(&silent, GetMetaClassDescription<Silent>(), nullptr,
                                              MetaOperation_RenewDlgObjIDs, &RecordError, nullptr),
              MetaOpResult_Succeed);
    EXPECT_TRUE(gCalls.empty());
}

// Every member runs in order with (object + offset, member type, member, user data); an error
// anywhere fails the walk, skipped and storage failures do not; the fallback covers members
// whose type has no function; base parts and unserialized members are included.
TEST_F(MetaOperationsTest, MemberWalkVisitsEveryMember) {
    MetaClassDescription* mixed = GetMetaClassDescription<Mixed>();
    Mixed object;
    int userData = 0;
    struct Expected {
        void* mpObject;
        const char* mpName;
    };
    // Silent and Base have no function of their own: only the fallback runs for them.
    const std::vector<Expected> withoutFallback = {
        {&object.mBad, "mBad"}, {&object.mNoStorage, "mNoStorage"}, {&object.mGood, "mGood"}};
    const std::vector<Expected> withFallback = {
        {&object.mBad, "mBad"},
        {&object.mNoStorage, "mNoStorage"},
        {&object.mSilent, "mSilent"},
        {&object.mGood, "mGood"},
        {static_cast<MetaOpsTest::Base*>(&object), "Baseclass_OpsBase"}};

    for (MetaOperation fallback : {static_cast<MetaOperation>(nullptr), &RecordSucceed}) {
        gCalls.clear();
        EXPECT_EQ(Meta::PerformOperationOnMembers(&object, mixed, nullptr, MetaOperation_RenewDlgObjIDs,
                                                  fallback, &userData),
                  MetaOpResult_Error);
        const std::vector<Expected>& seen = fallback == nullptr ? withoutFallback : withFallback;
        ASSERT_EQ(gCalls.size(), seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(seen[i].mpName);
            EXPECT_EQ(gCalls[i].mpObject, seen[i].mpObject);
            ASSERT_NE(gCalls[i].mpMember, nullptr);
            EXPECT_STREQ(gCalls[i].mpMember->mpName, seen[i].mpName);
            EXPECT_EQ(gCalls[i].mpDescription, gCalls[i].mpMember->mpMemberType);
            EXPECT_EQ(gCalls[i].mpUserData, &userData);
        }
    }

    gCalls.clear();
    AllGood allGood;
    EXPECT_EQ(Meta::PerformOperationOnMembers(&allGood, GetMetaClassDescription<AllGood>(), nullptr,
                                              MetaOperation_RenewDlgObjIDs, nullptr, nullptr),
              MetaOpResult_Succeed);
    EXPECT_EQ(gCalls.size(), 2u);
}

// The renewal default descends through classes without their own function, so owners at every
// depth are reached; the base part of Mixed holds one too.
TEST_F(MetaOperationsTest, RenewalDefaultReachesNestedOwners) {
    Outer outer;
    EXPECT_EQ(Meta::PerformOperation(&outer, GetMetaClassDescription<Outer>(), nullptr,
                                     MetaOperation_RenewDlgObjIDs, nullptr),
              MetaOpResult_Succeed);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].mpObject, &outer.mInner.mOwner);
    EXPECT_EQ(gCalls[1].mpObject, &outer.mOwner);

    gCalls.clear();
    Mixed mixed;
    EXPECT_EQ(Meta::PerformOperation(&mixed, GetMetaClassDescription<Mixed>(), nullptr,
                                     MetaOperation_RenewDlgObjIDs, nullptr),
              MetaOpResult_Error); // mBad fails
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(gCalls[3].mpObject, &mixed.mBaseGood);
}

TEST_F(MetaOperationsTest, CreateAnimMixerDefaultLeavesRecord) {
    struct {
        int32_t mRequest;
        void* mpMixer;
    } record{0, &gCalls};
    Plain object;
    EXPECT_EQ(Meta::DefaultOperation7(&object, GetMetaClassDescription<Plain>(), nullptr, &record),
              MetaOpResult_Error);
    EXPECT_EQ(record.mRequest, 0);
    EXPECT_EQ(record.mpMixer, &gCalls);
}

} // namespace meta_operations_test
