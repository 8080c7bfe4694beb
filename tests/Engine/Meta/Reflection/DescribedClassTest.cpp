// A described class used only through its description: created, copied, compared member by
// member, converted to and from text and from other types, checksummed and walked, with a base
// part and members of intrinsic, String, Symbol, Vector3 and enumeration types.
#include "Core/String.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace DescribedClassTestTypes {

enum Posture : int32_t { ePosture_Stand = 0, ePosture_Sit = 1, ePosture_Kneel = 2 };

struct EnumStandInPosture : EnumBase {
    Posture mVal = ePosture_Stand;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"ePosture_Stand", ePosture_Stand},
                                                        {"ePosture_Sit", ePosture_Sit},
                                                        {"ePosture_Kneel", ePosture_Kneel}};
};

struct StandInBase {
    int32_t mBaseId = 11;
    static void DescribeMeta(MetaClassBuilder<StandInBase>& meta) {
        meta.DefaultObjectFunctions().Member<&StandInBase::mBaseId>("mBaseId");
    }
};

struct StandIn : StandInBase {
    bool mbVisible = true;
    int32_t mCount = 3;
    float mWeight = 0.5f;
    String mName = "walker";
    Symbol mTag = Symbol("tag");
    Vector3 mPosition{1.0f, 2.0f, 3.0f};
    EnumStandInPosture mPosture;

    static void DescribeMeta(MetaClassBuilder<StandIn>& meta) {
        meta.DefaultObjectFunctions()
            .Base<StandInBase>()
            .Member<&StandIn::mbVisible>("mbVisible")
            .Member<&StandIn::mCount>("mCount")
            .Member<&StandIn::mWeight>("mWeight")
            .Member<&StandIn::mName>("mName")
            .Member<&StandIn::mTag>("mTag")
            .Member<&StandIn::mPosition>("mPosition")
            .Member<&StandIn::mPosture>("mPosture");
    }
};

} // namespace DescribedClassTestTypes

ENGINE_TYPE_NAME_AS(DescribedClassTestTypes::EnumStandInPosture, "EnumStandInPosture");
ENGINE_TYPE_NAME_AS(DescribedClassTestTypes::StandInBase, "StandInBase");
ENGINE_TYPE_NAME_AS(DescribedClassTestTypes::StandIn, "StandIn");

namespace described_class_test {

using namespace DescribedClassTestTypes;

class DescribedClassTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }

    static bool Equal(MetaClassDescription* description, void* left, const void* right) {
        MetaEquivalence record{false, right};
        EXPECT_EQ(Meta::PerformOperation(left, description, nullptr, MetaOperation_Equivalence, &record),
                  MetaOpResult_Succeed);
        return record.mbEqual;
    }
};

// Calls visit(member, member object) for every data member, descending into base parts.
void WalkLeaves(MetaClassDescription* description, void* object,
                const std::function<void(MetaMemberDescription&, void*)>& visit) {
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        void* part = static_cast<char*>(object) + member->mOffset;
        if ((member->mFlags & MetaMemberFlag_BaseClass) != 0) {
            WalkLeaves(member->mpMemberType, part, visit);
        } else {
            visit(*member, part);
        }
    }
}

// Where a member lies in a StandIn (offsetof is not defined for a class with a base).
template <typename M>
int64_t OffsetOf(M StandIn::*member) {
    static const StandIn sample;
    return reinterpret_cast<const char*>(&(sample.*member)) - reinterpret_cast<const char*>(&sample);
}

TEST_F(DescribedClassTest, WalkedMemberByMember) {
    MetaClassDescription* description = GetMetaClassDescription<StandIn>();
    EXPECT_EQ(description->mClassSize, sizeof(StandIn));
    struct Expected {
        const char* mpName;
        MetaClassDescription* mpType;
        int64_t mOffset;
    };
    const Expected expected[] = {
        {"Baseclass_StandInBase", GetMetaClassDescription<StandInBase>(), 0},
        {"mbVisible", GetMetaClassDescription<bool>(), OffsetOf(&StandIn::mbVisible)},
        {"mCount", GetMetaClassDescription<int32_t>(), OffsetOf(&StandIn::mCount)},
        {"mWeight", GetMetaClassDescription<float>(), OffsetOf(&StandIn::mWeight)},
        {"mName", GetMetaClassDescription<String>(), OffsetOf(&StandIn::mName)},
        {"mTag", GetMetaClassDescription<Symbol>(), OffsetOf(&StandIn::mTag)},
        {"mPosition", GetMetaClassDescription<Vector3>(), OffsetOf(&StandIn::mPosition)},
        {"mPosture", GetMetaClassDescription<EnumStandInPosture>(), OffsetOf(&StandIn::mPosture)},
    };
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const Expected& e : expected) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, e.mpName);
        EXPECT_EQ(member->mpMemberType, e.mpType);
        EXPECT_EQ(member->mOffset, e.mOffset);
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);
    EXPECT_TRUE(MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<StandInBase>()));

    // The walk reaches every value where the object keeps it.
    StandIn object;
    std::vector<std::string> names;
    WalkLeaves(description, &object, [&](MetaMemberDescription& m, void* part) {
        names.push_back(m.mpName);
        if (std::strcmp(m.mpName, "mBaseId") == 0) {
            EXPECT_EQ(part, &object.mBaseId);
        } else if (std::strcmp(m.mpName, "mPosture") == 0) {
            EXPECT_EQ(part, &object.mPosture);
        }
    });
    EXPECT_EQ(names, (std::vector<std::string>{"mBaseId", "mbVisible", "mCount", "mWeight", "mName", "mTag",
                                               "mPosition", "mPosture"}));
}

TEST_F(DescribedClassTest, CreatedCopiedComparedThroughDescription) {
    MetaClassDescription* description = GetMetaClassDescription<StandIn>();
    void* created = MetaClassDescription::New(description);
    ASSERT_NE(created, nullptr);
    StandIn* original = static_cast<StandIn*>(created);
    EXPECT_EQ(original->mBaseId, 11);
    EXPECT_EQ(original->mName, "walker");
    original->mName = "runner";
    original->mPosture.mVal = ePosture_Kneel;

    alignas(StandIn) unsigned char storage[sizeof(StandIn)];
    MetaClassDescription::CopyConstruct(description, storage, created);
    StandIn* copy = reinterpret_cast<StandIn*>(storage);
    EXPECT_TRUE(Equal(description, copy, created));

    // Each member, base part included, decides on its own: changing one makes the objects unequal.
    struct Change {
        const char* mpName;
        std::function<void(StandIn&)> mApply;
    };
    const Change changes[] = {
        {"mBaseId", [](StandIn& s) { s.mBaseId = 12; }},
        {"mbVisible", [](StandIn& s) { s.mbVisible = false; }},
        {"mCount", [](StandIn& s) { s.mCount = -3; }},
        {"mWeight", [](StandIn& s) { s.mWeight = -0.5f; }},
        {"mName", [](StandIn& s) { s.mName = "runneR"; }},
        {"mTag", [](StandIn& s) { s.mTag = Symbol("other"); }},
        {"mPosition", [](StandIn& s) { s.mPosition.z = 3.5f; }},
        {"mPosture", [](StandIn& s) { s.mPosture.mVal = ePosture_Sit; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.mpName);
        StandIn changed = *copy;
        ASSERT_TRUE(Equal(description, &changed, created));
        change.mApply(changed);
        EXPECT_FALSE(Equal(description, &changed, created));
        EXPECT_FALSE(Equal(description, created, &changed));
    }
    // Vector3 keeps its own tolerance inside the walk.
    StandIn nearly = *copy;
    nearly.mPosition.x += 1e-6f;
    EXPECT_TRUE(Equal(description, &nearly, created));

    // The object-state checksum follows the same members.
    MetaObjectStateChecksum left = 0;
    MetaObjectStateChecksum right = 0;
    EXPECT_EQ(Meta::PerformOperation(created, description, nullptr, MetaOperation_ObjectState, &left),
              MetaOpResult_Succeed);
    Meta::PerformOperation(copy, description, nullptr, MetaOperation_ObjectState, &right);
    EXPECT_EQ(left, right);
    copy->mCount = 4;
    right = 0;
    Meta::PerformOperation(copy, description, nullptr, MetaOperation_ObjectState, &right);
    EXPECT_NE(left, right);

    MetaClassDescription::Destroy(description, copy);
    MetaClassDescription::Delete(description, created);
}

// Text goes member by member (the class has no text form of its own); Symbol keeps no text, so
// it converts from the String of its name instead.
TEST_F(DescribedClassTest, ConvertedToAndFromText) {
    MetaClassDescription* description = GetMetaClassDescription<StandIn>();
    StandIn source;
    source.mBaseId = -7;
    source.mbVisible = false;
    source.mCount = 123456;
    source.mWeight = 0.25f;
    source.mName = "a, b";
    source.mTag = Symbol("door_key");
    source.mPosition = Vector3(-1.5f, 0.0f, 8.0f);
    source.mPosture.mVal = ePosture_Sit;

    String whole;
    EXPECT_EQ(Meta::PerformOperation(&source, description, nullptr, MetaOperation_ToString, &whole),
              MetaOpResult_Error);

    std::vector<String> texts;
    WalkLeaves(description, &source, [&](MetaMemberDescription& m, void* part) {
        String text;
        EXPECT_EQ(Meta::PerformOperation(part, m.mpMemberType, &m, MetaOperation_ToString, &text),
                  MetaOpResult_Succeed)
            << m.mpName;
        texts.push_back(text);
    });
    const std::vector<String> expected = {
        "-7", "False", "123456", "0.250000", "a, b", "", "-1.500000,0.000000,8.000000", "ePosture_Sit"};
    EXPECT_EQ(texts, expected);

    StandIn read;
    std::size_t index = 0;
    WalkLeaves(description, &read, [&](MetaMemberDescription& m, void* part) {
        if (m.mpMemberType == GetMetaClassDescription<Symbol>()) {
            const String name("door_key");
            MetaConvertFromInfo info{&name, GetMetaClassDescription<String>()};
            EXPECT_EQ(Meta::PerformOperation(part, m.mpMemberType, &m, MetaOperation_ConvertFrom, &info),
                      MetaOpResult_Succeed);
        } else {
            String text = texts[index];
            EXPECT_EQ(Meta::PerformOperation(part, m.mpMemberType, &m, MetaOperation_FromString, &text),
                      MetaOpResult_Succeed)
                << m.mpName;
        }
        ++index;
    });
    EXPECT_TRUE(Equal(description, &read, &source));
}

// Members converted from other types through their descriptions.
TEST_F(DescribedClassTest, MembersConvertedFromOtherTypes) {
    MetaClassDescription* description = GetMetaClassDescription<StandIn>();
    StandIn object;
    const int32_t two = 2;
    const int32_t zero = 0;
    const float half = 0.5f;
    struct Row {
        const char* mpMember;
        MetaConvertFromInfo mInfo;
        int32_t mResult;
    };
    const Row rows[] = {
        {"mbVisible", {&zero, GetMetaClassDescription<int32_t>()}, MetaOpResult_Succeed},
        {"mCount", {&two, GetMetaClassDescription<int32_t>()}, MetaOpResult_Succeed},
        {"mPosition", {&half, GetMetaClassDescription<float>()}, MetaOpResult_Succeed},
        {"mPosture", {&two, GetMetaClassDescription<CompilerIntegerOf<int>>()}, MetaOpResult_Succeed},
        {"mName", {&two, GetMetaClassDescription<int32_t>()}, MetaOpResult_Error},
        {"mTag", {&half, GetMetaClassDescription<float>()}, MetaOpResult_Error},
    };
    for (const Row& row : rows) {
        MetaMemberDescription* member = MetaClassDescription::FindMember(description, row.mpMember);
        ASSERT_NE(member, nullptr) << row.mpMember;
        MetaConvertFromInfo info = row.mInfo;
        EXPECT_EQ(Meta::PerformOperation(reinterpret_cast<char*>(&object) + member->mOffset,
                                         member->mpMemberType, member, MetaOperation_ConvertFrom, &info),
                  row.mResult)
            << row.mpMember;
    }
    EXPECT_FALSE(object.mbVisible);
    EXPECT_EQ(object.mCount, 2);
    EXPECT_EQ(object.mPosition, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(object.mPosture.mVal, ePosture_Kneel);
    EXPECT_EQ(object.mName, "walker");
    EXPECT_EQ(object.mTag, Symbol("tag"));
}

} // namespace described_class_test
