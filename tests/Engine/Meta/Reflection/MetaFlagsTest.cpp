// The description of Flags, its conversion and no-op operation, members with named bits, and
// rebuilding after a registry shutdown.
#include "Meta/Reflection/MetaFlags.h"

#include "Meta/Reflection/MetaIntrinsic.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace MetaFlagsTestTypes {

// Bit 0x1 is left without a name.
constexpr MetaFlagValue kPointFlags[] = {{"Left Foot Down", 0x2}, {"Right Foot Down", 0x4}, {"Blend", 0x10}};

// mFlags follows a float, so its offset is not zero and the member test can tell a real offset
// from a default one.
struct CorrespondencePoint {
    float mTime = 0.0f;
    Flags mFlags;

    // mFlags goes through FlagsMember instead of Member, which is how the names in kPointFlags end
    // up on its member description.
    static void DescribeMeta(MetaClassBuilder<CorrespondencePoint>& meta) {
        meta.DefaultObjectFunctions().Member<&CorrespondencePoint::mTime>("mTime");
        FlagsMember<&CorrespondencePoint::mFlags>(meta, "mFlags", kPointFlags);
    }
};

} // namespace MetaFlagsTestTypes

ENGINE_TYPE_NAME_AS(MetaFlagsTestTypes::CorrespondencePoint, "CorrespondencePoint");

namespace {

using MetaFlagsTestTypes::CorrespondencePoint;

// The registry is shared by the whole process. Shutting it down on both sides of a test means no
// description built earlier is still registered when the test starts, and none it builds stays
// registered for the next.
class MetaFlagsTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// Called before and after a shutdown, so both builds are held to the same expectations. A failing
// ASSERT leaves only this helper, and the calling test continues.
void ExpectFlagsDescription(MetaClassDescription* description) {
    ASSERT_TRUE(description->IsRegistered());
    EXPECT_STREQ(description->mpTypeName, "Flags");
    EXPECT_EQ(description->mHash, Symbol("Flags").GetCRC());
    EXPECT_EQ(description->mClassSize, 4u);
    // The whole flag word is compared, so an extra flag fails as surely as a missing one.
    EXPECT_EQ(description->GetFlags(), static_cast<uint32_t>(MetaFlag_NoBlock | MetaFlag_Registered));
    MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mFlags");
    EXPECT_EQ(member->mOffset, 0);
    EXPECT_EQ(member->mFlags, 0u);
    // The member carries the int32 description although the field holds unsigned values such as
    // 0x80000001.
    EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(member->mpNext, nullptr);
    std::vector<int32_t> installed;
    for (const MetaOperationDescription* record = description->mpOperations.load(); record != nullptr;
         record = record->mpNext) {
        // Inserting at the front reverses the list: a chain of 4 followed by ConvertFrom gives
        // {ConvertFrom, 4}. Comparing the whole vector also catches a record installed twice.
        installed.insert(installed.begin(), record->mId);
    }
    EXPECT_EQ(installed, (std::vector<int32_t>{MetaOperation_ConvertFrom, 4}));
}

TEST_F(MetaFlagsTest, DescriptionIsBuiltAgainAfterShutdown) {
    MetaClassDescription* description = GetMetaClassDescription<Flags>();
    ExpectFlagsDescription(description);
    MetaClassDescription::ShutdownRegistry();
    EXPECT_FALSE(description->IsRegistered());
    EXPECT_EQ(description->mpFirstMember, nullptr);
    // This lookup has to come before the next GetMetaClassDescription call, which registers the
    // type again.
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("Flags").GetCRC()), nullptr);
    // The rebuild fills the same description object, so a pointer taken before the shutdown refers
    // to the new build as well.
    EXPECT_EQ(GetMetaClassDescription<Flags>(), description);
    ExpectFlagsDescription(description);
}

TEST_F(MetaFlagsTest, ObjectFunctions) {
    MetaClassDescription* description = GetMetaClassDescription<Flags>();
    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Flags*>(made)->mFlags, 0u);
    // Both the highest and the lowest bit are set, so a copy that loses either end of the word is
    // noticed.
    const Flags source{0x80000001u};
    Flags copy;
    MetaClassDescription::CopyConstruct(description, &copy, &source);
    EXPECT_EQ(copy.mFlags, 0x80000001u);
    MetaClassDescription::Delete(description, made);
}

TEST_F(MetaFlagsTest, ConvertsOnlyFromInt32) {
    MetaClassDescription* description = GetMetaClassDescription<Flags>();
    MetaOperation convert =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ConvertFrom);
    ASSERT_NE(convert, nullptr);

    // Starting from 0x30 shows that conversion replaces the old bits: merging 5 into them would
    // give 0x35.
    Flags flags{0x30};
    int32_t five = 5;
    MetaConvertFromInfo fromInt{&five, GetMetaClassDescription<int32_t>()};
    EXPECT_EQ(convert(&flags, description, nullptr, &fromInt), MetaOpResult_Succeed);
    EXPECT_EQ(flags.mFlags, 5u);

    // A negative source is not refused. Its bit pattern is kept, so -1 sets all 32 bits.
    int32_t minusOne = -1;
    MetaConvertFromInfo fromNegative{&minusOne, GetMetaClassDescription<int32_t>()};
    EXPECT_EQ(convert(&flags, description, nullptr, &fromNegative), MetaOpResult_Succeed);
    EXPECT_EQ(flags.mFlags, 0xFFFFFFFFu);

    // The source description decides, not the size: uint32 and Flags itself are refused although
    // both are four bytes wide. The value is set back to 0x30 so that a refused conversion that
    // still wrote something would show.
    flags.mFlags = 0x30;
    float number = 5.0f;
    uint32_t unsignedFive = 5;
    Flags other{7};
    const MetaConvertFromInfo refused[] = {{&number, GetMetaClassDescription<float>()},
                                           {&unsignedFive, GetMetaClassDescription<uint32_t>()},
                                           {&other, description}};
    for (const MetaConvertFromInfo& info : refused) {
        SCOPED_TRACE(info.mpFromDescription->mpTypeName);
        MetaConvertFromInfo copy = info;
        EXPECT_EQ(convert(&flags, description, nullptr, &copy), MetaOpResult_Error);
        EXPECT_EQ(flags.mFlags, 0x30u);
    }

    // Operation 4 succeeds with a null argument and leaves the value as it was.
    MetaOperation noOp = MetaClassDescription::GetOperationSpecialization(description, 4);
    ASSERT_NE(noOp, nullptr);
    EXPECT_EQ(noOp(&flags, description, nullptr, nullptr), MetaOpResult_Succeed);
    EXPECT_EQ(flags.mFlags, 0x30u);
}

// The int32 conversion accepts a Flags source as its own width.
TEST_F(MetaFlagsTest, Int32ConvertsFromFlags) {
    // The operation is looked up on the destination's description, and the source is named only in
    // the info record.
    MetaClassDescription* int32Description = GetMetaClassDescription<int32_t>();
    MetaOperation convert =
        MetaClassDescription::GetOperationSpecialization(int32Description, MetaOperation_ConvertFrom);
    ASSERT_NE(convert, nullptr);
    Flags flags{0x1234};
    int32_t value = 0;
    MetaConvertFromInfo info{&flags, GetMetaClassDescription<Flags>()};
    EXPECT_EQ(convert(&value, int32Description, nullptr, &info), MetaOpResult_Succeed);
    EXPECT_EQ(value, 0x1234);
}

TEST_F(MetaFlagsTest, FlagsMemberNamesItsBitsInReverseOrder) {
    // The second pass builds the description anew after the shutdown that ends the first. Flag
    // records surviving from the first build would show up as extra names.
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        MetaClassDescription* description = GetMetaClassDescription<CorrespondencePoint>();
        MetaMemberDescription* member = MetaClassDescription::FindMember(description, "mFlags");
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->mFlags, static_cast<uint32_t>(MetaMemberFlag_FlagValues));
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<Flags>());
        EXPECT_EQ(member->mOffset, static_cast<int64_t>(offsetof(CorrespondencePoint, mFlags)));
        std::vector<std::string> names;
        uint32_t named = 0;
        for (const MetaFlagDescription* record = member->mpFlagDescriptions; record != nullptr;
             record = record->mpNext) {
            names.emplace_back(record->mpName);
            // The masks combine to 0x2 | 0x4 | 0x10 = 0x16, which leaves the unnamed bit 0x1
            // clear.
            named |= record->mMask;
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Blend", "Right Foot Down", "Left Foot Down"}));
        EXPECT_EQ(named & 0x1u, 0u);
        // Comes last in the pass because member and its flag records belong to the build being
        // torn down; the next pass fetches them again.
        MetaClassDescription::ShutdownRegistry();
    }
}

} // namespace
