// Fillers of Symbol and the math types (names, sizes, flags, members, operations), the text and
// equality operations reached through the descriptions, and the filler helpers: members with
// named values, enumeration wrappers described as a side effect, the first installed operation
// winning, registration order, and rebuilding after a registry shutdown.
#include "Meta/Reflection/MetaFillers.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaIntrinsic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace MetaFillersTestTypes {

enum class Stage : int32_t { Idle = 0, Running = 1, Done = 2 };

struct EnumTestStage : EnumBase {
    Stage mVal = Stage::Idle;
    // A scoped enumeration does not convert to an integer by itself, so the rows hold plain
    // numbers that must be kept in step with Stage.
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eStage_Idle", 0}, {"eStage_Running", 1}, {"eStage_Done", 2}};
};

// Used for an int32_t member and for a Stage member of Joint. The names need not match the
// enumerators of the member's own type.
constexpr MetaEnumValue kFrames[] = {{"World", 0}, {"Local", 1}, {"Parent", 2}};

// This handler and the next write different texts, so the output tells which of them was
// installed.
int32_t FirstToString(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = "first";
    return MetaOpResult_Succeed;
}
int32_t SecondToString(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = "second";
    return MetaOpResult_Succeed;
}

// Members registered out of offset order, two members naming the same values, and a member
// of a wrapper type nobody described yet.
struct Joint {
    Vector3 mTranslation;
    float mBoneLength = 0.0f;
    int32_t mFrame = 0;
    Stage mOtherFrame = Stage::Idle;
    EnumTestStage mStage;

    // The order of these calls is the order of the member list: mBoneLength comes first although
    // mTranslation lies before it in memory. ToString is offered twice on purpose, and the first
    // offer has to stay.
    static void DescribeMeta(MetaClassBuilder<Joint>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_ToString, &FirstToString>()
            .Operation<MetaOperation_ToString, &SecondToString>()
            .Member<&Joint::mBoneLength>("mBoneLength")
            .Member<&Joint::mTranslation>("mTranslation");
        EnumMember<&Joint::mFrame>(meta, "mFrame", kFrames);
        // The extra flag is combined with the one that marks named values, so the member ends up
        // with both.
        EnumMember<&Joint::mOtherFrame>(meta, "mOtherFrame", kFrames, MetaMemberFlag_NotSerialized);
        // Registered without a value table: the names belong to the wrapper's own description,
        // which this call has to bring into being.
        meta.Member<&Joint::mStage>("mStage");
    }
};

// Filled only by hand into a description of the test's own, never through its getter, so
// its static member record belongs to that description alone.
struct FilledByHand {
    float mWeight = 0.0f;

    static void DescribeMeta(MetaClassBuilder<FilledByHand>& meta) {
        meta.DefaultObjectFunctions().Member<&FilledByHand::mWeight>("mWeight");
    }
};

} // namespace MetaFillersTestTypes

// The registered names leave out the namespace. Lookups by CRC hash exactly these texts, so
// changing one changes the key under which the type is found.
ENGINE_TYPE_NAME_AS(MetaFillersTestTypes::FilledByHand, "FilledByHand");
ENGINE_TYPE_NAME_AS(MetaFillersTestTypes::EnumTestStage, "EnumTestStage");
ENGINE_TYPE_NAME_AS(MetaFillersTestTypes::Joint, "Joint");

namespace meta_fillers_test {

using namespace MetaFillersTestTypes;

// Starts and ends each test with an empty registry, so what a test finds registered was registered
// by that test.
class MetaFillersTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// A missing handler is reported with the type and id and gives -1, so a faulty description fails
// the test instead of calling through a null pointer.
int32_t Perform(MetaClassDescription* description, int32_t id, void* object, void* userData) {
    MetaOperation operation = MetaClassDescription::GetOperationSpecialization(description, id);
    EXPECT_NE(operation, nullptr) << description->mpTypeName << " id " << id;
    return operation != nullptr ? operation(object, description, nullptr, userData) : -1;
}

// The member's type is compared by its registered name, so a row needs no description to exist
// when the table is made.
struct MemberRow {
    const char* mpName;
    int64_t mOffset;
    const char* mpTypeName;
};

struct DescriptionRow {
    const char* mpName;
    // A function instead of a description: making the table registers nothing, and the same rows
    // can be used before and after a shutdown.
    MetaClassDescription* (*mpGetter)();
    uint32_t mSize;
    uint32_t mFlags; // without MetaFlag_Registered
    // In list order, which is the order of registration and not of offsets; Rect shows the
    // difference.
    std::vector<MemberRow> mMembers;
    std::vector<int32_t> mOperations; // in installation order
};

// Expected contents of the value type descriptions. Sizes are in bytes and agree with the members
// where these are listed: Transform is 16 for mRot plus 12 for mTrans, 28 in all. Matrix4 lists no
// members although it takes 64 bytes.
std::vector<DescriptionRow> DescriptionRows() {
    // Shared by Vector4 and Quaternion, which have the same layout but differ in flags and in
    // operation 9.
    const std::vector<MemberRow> xyzw = {
        {"x", 0, "float"}, {"y", 4, "float"}, {"z", 8, "float"}, {"w", 12, "float"}};
    return {
        {"Symbol",
         &GetMetaClassDescription<Symbol>,
         8,
         0x400002,
         {{"mCrc64", 0, "uint64"}},
         {9, 6, 23, 10, 74}},
        {"Vector2",
         &GetMetaClassDescription<Vector2>,
         8,
         0x6,
         {{"x", 0, "float"}, {"y", 4, "float"}},
         {23, 10, 9}},
        {"Vector3",
         &GetMetaClassDescription<Vector3>,
         12,
         0x6,
         {{"x", 0, "float"}, {"y", 4, "float"}, {"z", 8, "float"}},
         {74, 23, 10, 9}},
        {"Vector4", &GetMetaClassDescription<Vector4>, 16, 0x2, xyzw, {74, 23, 10}},
        {"Quaternion", &GetMetaClassDescription<Quaternion>, 16, 0x6, xyzw, {74, 23, 10, 9}},
        {"Transform",
         &GetMetaClassDescription<Transform>,
         28,
         0,
         {{"mRot", 0, "Quaternion"}, {"mTrans", 16, "Vector3"}},
         {23, 10}},
        {"Color",
         &GetMetaClassDescription<Color>,
         16,
         0x6,
         {{"r", 0, "float"}, {"g", 4, "float"}, {"b", 8, "float"}, {"a", 12, "float"}},
         {23, 10, 9}},
        {"BoundingBox",
         &GetMetaClassDescription<BoundingBox>,
         24,
         0x2,
         {{"mMin", 0, "Vector3"}, {"mMax", 12, "Vector3"}},
         {}},
        {"Sphere",
         &GetMetaClassDescription<Sphere>,
         16,
         0,
         {{"mCenter", 0, "Vector3"}, {"mRadius", 12, "float"}},
         {}},
        {"Polar",
         &GetMetaClassDescription<Polar>,
         12,
         0,
         {{"mR", 0, "float"}, {"mTheta", 4, "float"}, {"mPhi", 8, "float"}},
         {23, 10, 9}},
        // Serialized left, right, top, bottom: not the order in memory.
        {"Rect",
         &GetMetaClassDescription<Rect>,
         16,
         0x2,
         {{"left", 0, "int32"}, {"right", 8, "int32"}, {"top", 4, "int32"}, {"bottom", 12, "int32"}},
         {}},
        {"Matrix4", &GetMetaClassDescription<Matrix4>, 64, 0x2, {}, {74}},
    };
}

TEST_F(MetaFillersTest, DescriptionsHaveTheirNamesSizesFlagsMembersAndOperations) {
    for (const DescriptionRow& row : DescriptionRows()) {
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = row.mpGetter();
        ASSERT_TRUE(description->IsRegistered());
        EXPECT_STREQ(description->mpTypeName, row.mpName);
        // The hash is taken from the type name, so the name and the registry key cannot drift
        // apart unnoticed.
        EXPECT_EQ(description->mHash, Symbol(row.mpName).GetCRC());
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol(row.mpName).GetCRC()), description);
        EXPECT_EQ(description->mClassSize, row.mSize);
        // The registry's own bit is masked out because the rows leave it out; the assertion above
        // has already checked it.
        EXPECT_EQ(description->GetFlags() & ~static_cast<uint32_t>(MetaFlag_Registered), row.mFlags);
        EXPECT_EQ(description->mpExtension, nullptr);
        ASSERT_NE(description->mpObjectFunctions, nullptr);

        std::size_t index = 0;
        for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
             member = member->mpNext, ++index) {
            // Stops before the row is indexed past its end when the description has more members
            // than expected. Too few are caught by the count after the loop.
            ASSERT_LT(index, row.mMembers.size());
            EXPECT_STREQ(member->mpName, row.mMembers[index].mpName);
            EXPECT_EQ(member->mOffset, row.mMembers[index].mOffset);
            EXPECT_EQ(member->mFlags, 0u);
            EXPECT_EQ(member->mpOwner, description);
            ASSERT_NE(member->mpMemberType, nullptr);
            EXPECT_STREQ(member->mpMemberType->mpTypeName, row.mMembers[index].mpTypeName);
            // Describing a type must also register the types of its members: the Transform row
            // relies on Quaternion and Vector3 being ready, whichever rows ran before.
            EXPECT_TRUE(member->mpMemberType->IsRegistered());
        }
        EXPECT_EQ(index, row.mMembers.size());

        // Records are linked at the front: the list runs from the last installed to the first.
        std::vector<int32_t> installed;
        for (const MetaOperationDescription* record = description->mpOperations.load(); record != nullptr;
             record = record->mpNext) {
            // Inserting at the front undoes the reversal. For Vector4 the list reads 10, 23, 74
            // and becomes 74, 23, 10, as in its row.
            installed.insert(installed.begin(), record->mId);
        }
        EXPECT_EQ(installed, row.mOperations);
    }
}

TEST_F(MetaFillersTest, ObjectFunctionsMakeDefaultValues) {
    MetaClassDescription* description = GetMetaClassDescription<Quaternion>();
    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*static_cast<Quaternion*>(made), Quaternion());
    Quaternion copy;
    // Four different values, so components copied to the wrong place would show.
    const Quaternion source(0.5f, 0.25f, 0.125f, 2.0f);
    // The destination comes before the source.
    MetaClassDescription::CopyConstruct(description, &copy, &source);
    EXPECT_EQ(copy, source);
    MetaClassDescription::Delete(description, made);
}

TEST_F(MetaFillersTest, ThreeFloatTextRoundTripsThroughVector3AndPolar) {
    MetaClassDescription* vectorDescription = GetMetaClassDescription<Vector3>();
    Vector3 vector(1.0f, 2.5f, -3.0f);
    String text;
    ASSERT_EQ(Perform(vectorDescription, MetaOperation_ToString, &vector, &text), MetaOpResult_Succeed);
    // Six decimals, commas and no spaces. The numbers chosen are exact in binary, so the text
    // reads back to equal values.
    EXPECT_STREQ(text.c_str(), "1.000000,2.500000,-3.000000");
    Vector3 back(9.0f, 9.0f, 9.0f);
    ASSERT_EQ(Perform(vectorDescription, MetaOperation_FromString, &back, &text), MetaOpResult_Succeed);
    EXPECT_EQ(back, vector);

    struct Case {
        const char* mpText;
        Vector3 mExpected;
    };
    // A component that is not given takes the value of the one before: "1,2" becomes 1, 2, 2. Only
    // commas separate, so "1 2 3" yields the 1 alone, repeated. Text without a number gives zeros,
    // and 1e39 is beyond the range of float and becomes infinity.
    const Case cases[] = {
        {"5", {5.0f, 5.0f, 5.0f}},
        {"1,2", {1.0f, 2.0f, 2.0f}},
        {"1, 2, 3", {1.0f, 2.0f, 3.0f}},
        {"abc", {0.0f, 0.0f, 0.0f}},
        {"", {0.0f, 0.0f, 0.0f}},
        {"1 2 3", {1.0f, 1.0f, 1.0f}},
        {"1e39,0,0", {std::numeric_limits<float>::infinity(), 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpText);
        String source(c.mpText);
        // 7 appears in no expected result, so a component left unwritten would be noticed.
        Vector3 parsed(7.0f, 7.0f, 7.0f);
        // Even text without a number counts as success, so the result code does not tell callers
        // whether the text was well formed.
        ASSERT_EQ(Perform(vectorDescription, MetaOperation_FromString, &parsed, &source),
                  MetaOpResult_Succeed);
        EXPECT_EQ(parsed, c.mExpected);
    }

    MetaClassDescription* polarDescription = GetMetaClassDescription<Polar>();
    Polar polar;
    polar.mR = 2.0f;
    polar.mTheta = -0.5f;
    polar.mPhi = 0.25f;
    ASSERT_EQ(Perform(polarDescription, MetaOperation_ToString, &polar, &text), MetaOpResult_Succeed);
    // The components are written in the order mR, mTheta, mPhi.
    EXPECT_STREQ(text.c_str(), "2.000000,-0.500000,0.250000");
    Polar polarBack;
    ASSERT_EQ(Perform(polarDescription, MetaOperation_FromString, &polarBack, &text), MetaOpResult_Succeed);
    EXPECT_EQ(polarBack.mR, 2.0f);
    EXPECT_EQ(polarBack.mTheta, -0.5f);
    EXPECT_EQ(polarBack.mPhi, 0.25f);
}

// Vector3 values are equal when the squared distance is below 1e-8 (a NaN difference counts as
// equal). Polar's per-component test is with the math operations.
TEST_F(MetaFillersTest, Vector3EqualityIsSquaredDistanceBelowThreshold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vector3 mLeft;
        Vector3 mRight;
        bool mEqual;
    };
    // Squared distances against 1e-8: a step of 0.00005 gives 2.5e-9 and is equal, 0.001 gives
    // 1e-6 and 0.0002 gives 4e-8, both different. Two components of 0.00006 add up to 7.2e-9,
    // still equal. A plain "less than" is false for NaN, so the last row holds only if the test
    // asks whether the threshold was reached.
    const Case cases[] = {
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, true},
        {{1.0f, 0.5f, 0.25f}, {1.00005f, 0.5f, 0.25f}, true},
        {{1.0f, 0.5f, 0.25f}, {1.001f, 0.5f, 0.25f}, false},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0002f}, false},
        {{0.0f, 0.0f, 0.0f}, {0.00006f, 0.00006f, 0.0f}, true},
        {{nan, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true},
    };
    for (MetaClassDescription* description : {GetMetaClassDescription<Vector3>()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << description->mpTypeName << " " << c.mRight.x << ","
                                              << c.mRight.y << "," << c.mRight.z);
            Vector3 left = c.mLeft;
            // Starts with the opposite of the expected answer, so an operation that writes nothing
            // fails the case.
            MetaEquivalence record{!c.mEqual, &c.mRight};
            ASSERT_EQ(Perform(description, MetaOperation_Equivalence, &left, &record), MetaOpResult_Succeed);
            EXPECT_EQ(record.mbEqual, c.mEqual);
        }
    }
}

TEST_F(MetaFillersTest, SymbolOperations) {
    MetaClassDescription* description = GetMetaClassDescription<Symbol>();
    Symbol symbol("Agent_Name");

    String text("untouched");
    ASSERT_EQ(Perform(description, MetaOperation_ToString, &symbol, &text), MetaOpResult_Succeed);
    // ToString reports success yet leaves the text empty, replacing what was there. The name
    // cannot be got back from a Symbol this way.
    EXPECT_TRUE(text.empty());

    // Same name as above in other case; the two must give the same Symbol.
    String source("agent_NAME");
    Symbol parsed;
    ASSERT_EQ(Perform(description, MetaOperation_FromString, &parsed, &source), MetaOpResult_Succeed);
    EXPECT_EQ(parsed, symbol);
    String empty;
    ASSERT_EQ(Perform(description, MetaOperation_FromString, &parsed, &empty), MetaOpResult_Succeed);
    // Empty text is valid input and replaces the earlier value. The inequality check further down
    // relies on parsed being empty from here on.
    EXPECT_EQ(parsed, Symbol::EmptySymbol);

    MetaEquivalence same{false, &symbol};
    Symbol copy = symbol;
    ASSERT_EQ(Perform(description, MetaOperation_Equivalence, &copy, &same), MetaOpResult_Succeed);
    EXPECT_TRUE(same.mbEqual);
    // Starts as true, so the operation has to write false itself.
    MetaEquivalence different{true, &symbol};
    ASSERT_EQ(Perform(description, MetaOperation_Equivalence, &parsed, &different), MetaOpResult_Succeed);
    EXPECT_FALSE(different.mbEqual);

    Symbol converted;
    MetaConvertFromInfo fromString{&source, GetMetaClassDescription<String>()};
    // Converting from a String gives the same result as reading the text, again without regard to
    // case.
    ASSERT_EQ(Perform(description, MetaOperation_ConvertFrom, &converted, &fromString), MetaOpResult_Succeed);
    EXPECT_EQ(converted, symbol);
    // No default conversion from other types yet: refused, value kept.
    int32_t number = 5;
    MetaConvertFromInfo fromInt{&number, GetMetaClassDescription<int32_t>()};
    EXPECT_NE(Perform(description, MetaOperation_ConvertFrom, &converted, &fromInt), MetaOpResult_Succeed);
    EXPECT_EQ(converted, symbol);
}

TEST_F(MetaFillersTest, FirstInstalledOperationWins) {
    MetaClassDescription* description = GetMetaClassDescription<Joint>();
    Joint joint;
    String text;
    ASSERT_EQ(Perform(description, MetaOperation_ToString, &joint, &text), MetaOpResult_Succeed);
    EXPECT_STREQ(text.c_str(), "first");
    // Counts the records as well, because a second handler could be linked but hidden behind the
    // first. The refused one must not be in the list at all.
    int count = 0;
    for (const MetaOperationDescription* record = description->mpOperations.load(); record != nullptr;
         record = record->mpNext) {
        count += record->mId == MetaOperation_ToString ? 1 : 0;
    }
    EXPECT_EQ(count, 1);
}

// Gives each record as "name=value" in list order, so the last declared value comes first. A
// member without named values gives an empty result.
std::vector<std::string> ValueNames(const MetaMemberDescription* member) {
    std::vector<std::string> names;
    for (const MetaEnumDescription* record = member->mpEnumDescriptions; record != nullptr;
         record = record->mpNext) {
        names.push_back(std::string(record->mpName) + "=" + std::to_string(record->mValue));
        EXPECT_EQ(record->mFlags, 0);
    }
    return names;
}

TEST_F(MetaFillersTest, MembersKeepRegistrationOrderAndOwnTheirValueNames) {
    MetaClassDescription* description = GetMetaClassDescription<Joint>();
    const char* const expectedOrder[] = {"mBoneLength", "mTranslation", "mFrame", "mOtherFrame", "mStage"};
    std::size_t index = 0;
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        ASSERT_LT(index, std::size(expectedOrder));
        EXPECT_STREQ(member->mpName, expectedOrder[index++]);
    }
    EXPECT_EQ(index, std::size(expectedOrder));

    MetaMemberDescription* bone = MetaClassDescription::FindMember(description, "mBoneLength");
    MetaMemberDescription* translation = MetaClassDescription::FindMember(description, "mTranslation");
    // The first member in the list has the higher offset, which shows that the list is not sorted
    // by position in memory.
    EXPECT_GT(bone->mOffset, translation->mOffset);

    MetaMemberDescription* frame = MetaClassDescription::FindMember(description, "mFrame");
    MetaMemberDescription* other = MetaClassDescription::FindMember(description, "mOtherFrame");
    EXPECT_EQ(frame->mpMemberType, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(frame->mFlags, static_cast<uint32_t>(MetaMemberFlag_EnumValues));
    // Both flags together: asking for NotSerialized must not replace the flag that marks named
    // values.
    EXPECT_EQ(other->mFlags, static_cast<uint32_t>(MetaMemberFlag_EnumValues | MetaMemberFlag_NotSerialized));
    EXPECT_EQ(frame->mOffset, static_cast<int64_t>(offsetof(Joint, mFrame)));
    const std::vector<std::string> reversed = {"Parent=2", "Local=1", "World=0"};
    EXPECT_EQ(ValueNames(frame), reversed);
    EXPECT_EQ(ValueNames(other), reversed);
    // The same values named for two members are two chains of records.
    for (const MetaEnumDescription* a = frame->mpEnumDescriptions; a != nullptr; a = a->mpNext) {
        // Each record has a single mpNext, so one record cannot serve two lists that may continue
        // differently. All pairs are compared, three by three.
        for (const MetaEnumDescription* b = other->mpEnumDescriptions; b != nullptr; b = b->mpNext) {
            EXPECT_NE(a, b);
        }
    }
}

TEST_F(MetaFillersTest, WrapperMemberDescribesTheWrapperAsASideEffect) {
    MetaClassDescription* description = GetMetaClassDescription<Joint>();
    MetaMemberDescription* stage = MetaClassDescription::FindMember(description, "mStage");
    ASSERT_NE(stage, nullptr);
    // The member itself has neither the flag nor the names; code looking for them has to go
    // through mpMemberType to the wrapper's value.
    EXPECT_EQ(stage->mFlags, 0u);
    EXPECT_EQ(stage->mpEnumDescriptions, nullptr);
    MetaClassDescription* wrapper = stage->mpMemberType;
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->IsRegistered());
    // Must come before the getter call below. That getter would register the wrapper itself, and
    // the lookup would then no longer show that describing Joint had done it.
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("EnumTestStage").GetCRC()), wrapper);
    EXPECT_EQ(GetMetaClassDescription<EnumTestStage>(), wrapper);
    EXPECT_EQ(wrapper->GetFlags() & 0x8008u, 0x8008u);
    EXPECT_EQ(wrapper->mClassSize, 4u);
    const std::vector<std::string> reversed = {"eStage_Done=2", "eStage_Running=1", "eStage_Idle=0"};
    // The wrapper's first member is its mVal, which holds the names.
    EXPECT_EQ(ValueNames(wrapper->mpFirstMember), reversed);
}

// The filler hands back the description it filled and leaves naming and registering to the
// getter.
TEST_F(MetaFillersTest, FillerReturnsTheDescriptionItFilledUnregistered) {
    // A local description, filled without entering the registry, so it can go out of scope with no
    // entry left pointing at it.
    MetaClassDescription description;
    MetaClassDescription& filled = InitMetaClassDescription<FilledByHand>(description);
    EXPECT_EQ(&filled, &description);
    EXPECT_FALSE(description.IsRegistered());
    EXPECT_EQ(description.mpTypeName, nullptr);
    ASSERT_NE(description.mpFirstMember, nullptr);
    EXPECT_STREQ(description.mpFirstMember->mpName, "mWeight");
    // The member's type still comes from its own getter, so filling an unregistered description
    // needs the described member types.
    EXPECT_EQ(description.mpFirstMember->mpMemberType, GetMetaClassDescription<float>());
    EXPECT_EQ(description.mpFirstMember->mpNext, nullptr);
}

TEST_F(MetaFillersTest, ShutdownAndRebuildGivesTheSameDescriptions) {
    // Rows hold only getters, names and numbers, nothing that a shutdown frees, so they stay valid
    // throughout.
    const std::vector<DescriptionRow> rows = DescriptionRows();
    std::vector<MetaClassDescription*> first;
    for (const DescriptionRow& row : rows) {
        first.push_back(row.mpGetter());
    }
    MetaClassDescription* joint = GetMetaClassDescription<Joint>();
    MetaClassDescription::ShutdownRegistry();
    for (MetaClassDescription* description : first) {
        // The old pointers can still be read: shutdown clears these descriptions in place.
        EXPECT_FALSE(description->IsRegistered());
        EXPECT_EQ(description->mpFirstMember, nullptr);
    }
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("Vector3").GetCRC()), nullptr);

    // Registers the value types in one call. The checks below use the saved pointers and not the
    // getters, because a getter would fill its description on demand and hide a type left out
    // here.
    MetaFillers::RegisterValueTypes();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].mpName);
        EXPECT_TRUE(first[i]->IsRegistered());
        EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol(rows[i].mpName).GetCRC()), first[i]);
        std::size_t members = 0;
        for (MetaMemberDescription* member = first[i]->mpFirstMember; member != nullptr;
             member = member->mpNext) {
            ++members;
        }
        // Counted after the second fill: members added to leftovers of the first would give too
        // many.
        EXPECT_EQ(members, rows[i].mMembers.size());
    }
    // Joint is a test type, so its own getter has to rebuild it, at the same address as before.
    EXPECT_EQ(GetMetaClassDescription<Joint>(), joint);
    MetaMemberDescription* frame = MetaClassDescription::FindMember(joint, "mFrame");
    ASSERT_NE(frame, nullptr);
    // Three names and not six: the second fill has to start a new list instead of extending the
    // old one.
    EXPECT_EQ(ValueNames(frame), (std::vector<std::string>{"Parent=2", "Local=1", "World=0"}));
}

} // namespace meta_fillers_test
