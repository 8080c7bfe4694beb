// Enumeration wrappers built from their tables: shape of the description, lookups by value and
// name, unknown values and names, conversion, equality, flag names, script enumerations and
// rebuilding after shutdown.
#include "Meta/Reflection/MetaEnum.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MetaEnumTestTypes {

// The value 3 has no name here, which gives the text tests an undeclared value. eSpawn_Cube
// repeats 1, so two names compete for one value.
enum SpawnShape : int32_t { eSpawn_Box = 1, eSpawn_Sphere = 2, eSpawn_Line = 4, eSpawn_Cube = 1 };

// The row order of the table matters: DescriptionShape expects the names linked in reverse, and
// for a shared value the later row answers.
struct EnumSpawnShape : EnumBase {
    SpawnShape mVal = eSpawn_Box;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eSpawn_Box", eSpawn_Box},
        {"eSpawn_Sphere", eSpawn_Sphere},
        {"eSpawn_Line", eSpawn_Line},
        {"eSpawn_Cube", eSpawn_Cube}, // shares 1 with eSpawn_Box and is declared later
    };
};

} // namespace MetaEnumTestTypes

ENGINE_TYPE_NAME_AS(MetaEnumTestTypes::EnumSpawnShape, "EnumSpawnShape");

namespace meta_enum_test {

using namespace MetaEnumTestTypes;

// The registry is shared by the whole process, so it is emptied on both sides of a test.
// Descriptions are then built again on first use and nothing leaks into the next test.
class MetaEnumTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }

    // Fetches the description on each call, so it also works right after a shutdown, when the
    // getter has to fill the description again. The member argument is null because the operation
    // works on a whole object.
    static int32_t Perform(int32_t id, void* object, void* userData) {
        MetaClassDescription* description = GetMetaClassDescription<EnumSpawnShape>();
        MetaOperation operation = MetaClassDescription::GetOperationSpecialization(description, id);
        EXPECT_NE(operation, nullptr);
        return operation(object, description, nullptr, userData);
    }
};

TEST_F(MetaEnumTest, DescriptionShape) {
    MetaClassDescription* description = GetMetaClassDescription<EnumSpawnShape>();
    EXPECT_STREQ(description->mpTypeName, "EnumSpawnShape");
    // Four bytes are the int32_t value alone: the base class adds nothing, which also keeps mVal
    // at offset 0.
    EXPECT_EQ(description->mClassSize, 4u);
    EXPECT_EQ(description->GetFlags(), 0x8008u | MetaFlag_Registered);

    const MetaMemberDescription* value = description->mpFirstMember;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mpName, "mVal");
    EXPECT_EQ(value->mOffset, 0);
    EXPECT_EQ(value->mFlags, 0x40u);
    // The value is described as a plain int32_t, not as a type of its own; the names hang on the
    // member record.
    EXPECT_EQ(value->mpMemberType, GetMetaClassDescription<int32_t>());
    // The base class is a record in the same list as the data members, linked after mVal, so code
    // that walks members meets it too.
    const MetaMemberDescription* base = value->mpNext;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mpName, "Baseclass_EnumBase");
    EXPECT_EQ(base->mFlags, 0x10u);
    EXPECT_EQ(base->mpMemberType, GetMetaClassDescription<EnumBase>());
    EXPECT_EQ(base->mpNext, nullptr);
    EXPECT_EQ(GetMetaClassDescription<EnumBase>()->GetFlags(), 0x21u | MetaFlag_Registered);
    EXPECT_TRUE(MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<EnumBase>()));

    // The list runs from the last declared value to the first.
    const char* expected[] = {"eSpawn_Cube", "eSpawn_Line", "eSpawn_Sphere", "eSpawn_Box"};
    const MetaEnumDescription* name = value->mpEnumDescriptions;
    for (const char* text : expected) {
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->mpName, text);
        EXPECT_EQ(name->mFlags, 0);
        name = name->mpNext;
    }
    // Four names have been passed, so null here shows that the row sharing a value got its own
    // record and nothing was linked twice.
    EXPECT_EQ(name, nullptr);

    // Operations installed in the order 6, 10, 23, 9: the list head is the last.
    const MetaOperationDescription* record = description->mpOperations.load();
    for (int32_t id : {9, 23, 10, 6}) {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mId, id);
        record = record->mpNext;
    }
    EXPECT_EQ(record, nullptr);

    void* created = MetaClassDescription::New(description);
    ASSERT_NE(created, nullptr);
    // eSpawn_Box is 1, so this tells a constructed object from memory that was merely zeroed.
    EXPECT_EQ(static_cast<EnumSpawnShape*>(created)->mVal, eSpawn_Box);
    MetaClassDescription::Delete(description, created);
}

TEST_F(MetaEnumTest, TextLookups) {
    EnumSpawnShape shape;
    String text("untouched");
    struct Row {
        SpawnShape mValue;
        const char* mpName;
    };
    // Box and Cube share a value: the later declared name answers.
    const Row rows[] = {
        {eSpawn_Box, "eSpawn_Cube"}, {eSpawn_Sphere, "eSpawn_Sphere"}, {eSpawn_Line, "eSpawn_Line"}};
    for (const Row& row : rows) {
        shape.mVal = row.mValue;
        EXPECT_EQ(Perform(MetaOperation_ToString, &shape, &text), MetaOpResult_Succeed);
        EXPECT_EQ(text, row.mpName);
    }
    // No row has the value 3. The lookup must fail without writing, so the text still holds the
    // name left by the last row of the loop above.
    shape.mVal = static_cast<SpawnShape>(3);
    EXPECT_EQ(Perform(MetaOperation_ToString, &shape, &text), MetaOpResult_Error);
    EXPECT_EQ(text, "eSpawn_Line");

    // Reading goes by name, so both names of 1 stay usable: "eSpawn_Box" gives 1 although writing
    // 1 gives "eSpawn_Cube". A round trip keeps the value, not always the name.
    const Row names[] = {
        {eSpawn_Sphere, "eSpawn_Sphere"}, {eSpawn_Box, "eSpawn_Box"}, {eSpawn_Line, "eSpawn_Line"}};
    for (const Row& row : names) {
        // 99 is in no row, so a match below can only come from the operation having written mVal.
        shape.mVal = static_cast<SpawnShape>(99);
        String source(row.mpName);
        EXPECT_EQ(Perform(MetaOperation_FromString, &shape, &source), MetaOpResult_Succeed);
        EXPECT_EQ(shape.mVal, row.mValue);
    }
    // Near misses: wrong case, a name cut short, a trailing space, no text, and a name with more
    // behind it. The match has to be exact over the full length.
    for (const char* unknown : {"espawn_box", "eSpawn_Bo", "eSpawn_Box ", "", "eSpawn_Boxes"}) {
        // Reset for each text, so that a failed lookup which still wrote a value would show.
        shape.mVal = eSpawn_Line;
        String source(unknown);
        EXPECT_EQ(Perform(MetaOperation_FromString, &shape, &source), MetaOpResult_Error) << unknown;
        EXPECT_EQ(shape.mVal, eSpawn_Line);
    }
    // A name followed by a zero byte is not the name.
    String padded("eSpawn_Box");
    // The text is now 11 characters long against 10 in the name. A comparison that stops at the
    // first zero byte would wrongly accept it.
    padded.Append('\0');
    EXPECT_EQ(Perform(MetaOperation_FromString, &shape, &padded), MetaOpResult_Error);
}

TEST_F(MetaEnumTest, ConversionAndEquality) {
    EnumSpawnShape shape;
    int32_t four = 4;
    MetaConvertFromInfo fromInt{&four, GetMetaClassDescription<int32_t>()};
    EXPECT_EQ(Perform(MetaOperation_ConvertFrom, &shape, &fromInt), MetaOpResult_Succeed);
    EXPECT_EQ(shape.mVal, eSpawn_Line);
    // 2 would be eSpawn_Sphere, but the source type decides: a float is refused whatever its
    // value, and the shape keeps the 4 converted before.
    float other = 2;
    MetaConvertFromInfo fromFloat{&other, GetMetaClassDescription<float>()};
    EXPECT_EQ(Perform(MetaOperation_ConvertFrom, &shape, &fromFloat), MetaOpResult_Error);
    EXPECT_EQ(shape.mVal, eSpawn_Line);

    EnumSpawnShape same;
    same.mVal = eSpawn_Line;
    // Starts as false, so the true below must have been written by the operation. The record
    // points at same, so the later change of same.mVal is seen without building a new record.
    MetaEquivalence record{false, &same};
    EXPECT_EQ(Perform(MetaOperation_Equivalence, &shape, &record), MetaOpResult_Succeed);
    EXPECT_TRUE(record.mbEqual);
    same.mVal = eSpawn_Box;
    // The record still says true from the first call; the operation has to write the negative
    // answer as well.
    Perform(MetaOperation_Equivalence, &shape, &record);
    EXPECT_FALSE(record.mbEqual);
}

TEST_F(MetaEnumTest, RebuiltAfterShutdown) {
    MetaClassDescription* description = GetMetaClassDescription<EnumSpawnShape>();
    MetaClassDescription::ShutdownRegistry();
    // Shutdown empties the description but keeps the object at its address, so pointers held
    // across it stay usable once the getter has filled it again.
    EXPECT_EQ(description->mpFirstMember, nullptr);
    ASSERT_EQ(GetMetaClassDescription<EnumSpawnShape>(), description);
    EnumSpawnShape shape;
    String source("eSpawn_Sphere");
    EXPECT_EQ(Perform(MetaOperation_FromString, &shape, &source), MetaOpResult_Succeed);
    // The shape started as eSpawn_Box, so this shows that the value names were linked again, not
    // just the type.
    EXPECT_EQ(shape.mVal, eSpawn_Sphere);
}

TEST_F(MetaEnumTest, FlagNames) {
    static const MetaFlagValue kTable[] = {{"Exclude from Low Quality Builds", 1}, {"Second", 4}};
    static MetaFlagDescription records[2];
    // Zeroed first, so the comparison of mFlags below shows that linking sets this one flag and no
    // other.
    MetaMemberDescription member{};
    // The record array needs one entry for each row of the table. The head of the resulting list
    // is the last row, here "Second" with mask 4.
    MetaEnum::LinkFlagNames(member, kTable, records, 2);
    EXPECT_EQ(member.mFlags, static_cast<uint32_t>(MetaMemberFlag_FlagValues));
    ASSERT_NE(member.mpFlagDescriptions, nullptr);
    EXPECT_STREQ(member.mpFlagDescriptions->mpName, "Second");
    EXPECT_EQ(member.mpFlagDescriptions->mMask, 4u);
    EXPECT_STREQ(member.mpFlagDescriptions->mpNext->mpName, "Exclude from Low Quality Builds");
    EXPECT_EQ(member.mpFlagDescriptions->mpNext->mpNext, nullptr);
}

// Script enumerations are owned by the registry and freed at shutdown (checked by ASan).
TEST_F(MetaEnumTest, ScriptEnumerations) {
    // An empty or null name creates nothing, so callers have to check the result.
    EXPECT_EQ(MetaEnum::FindOrCreateScriptEnum(""), nullptr);
    EXPECT_EQ(MetaEnum::FindOrCreateScriptEnum(nullptr), nullptr);
    MetaClassDescription* mood = MetaEnum::FindOrCreateScriptEnum("Mood");
    ASSERT_NE(mood, nullptr);
    // The prefix is added by the call. Lookups through the registry need the full name, while
    // FindOrCreateScriptEnum takes the short one.
    EXPECT_STREQ(mood->mpTypeName, "ScriptEnum:Mood");
    EXPECT_EQ(mood->mHash, Symbol("ScriptEnum:Mood").GetCRC());
    EXPECT_EQ(mood->GetFlags(), 0x860cu | MetaFlag_Registered);
    EXPECT_EQ(mood->mClassSize, sizeof(String));
    EXPECT_EQ(MetaEnum::FindOrCreateScriptEnum("Mood"), mood);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:Mood")), mood);

    const MetaMemberDescription* value = mood->mpFirstMember;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mpName, "mCurValue");
    EXPECT_EQ(value->mFlags, 0x480u);
    EXPECT_EQ(value->mpMemberType, GetMetaClassDescription<String>());

    // A writable buffer, reused for the next name. "Sad!!" has the same five characters as
    // "Happy", so it fits exactly.
    char scratch[] = "Happy";
    EXPECT_TRUE(MetaEnum::AddScriptEnumValue(mood, scratch));
    std::strcpy(scratch, "Sad!!");
    EXPECT_TRUE(MetaEnum::AddScriptEnumValue(mood, scratch));
    // A name already present is reported as success but adds no record: the list checked below has
    // two entries after three calls.
    EXPECT_TRUE(MetaEnum::AddScriptEnumValue(mood, "Happy"));
    // A description that is not a script enumeration is refused, even though it has named values.
    EXPECT_FALSE(MetaEnum::AddScriptEnumValue(GetMetaClassDescription<EnumSpawnShape>(), "x"));
    ASSERT_NE(value->mpEnumDescriptions, nullptr);
    EXPECT_STREQ(value->mpEnumDescriptions->mpName, "Sad!!");
    EXPECT_EQ(value->mpEnumDescriptions->mFlags, 0x400);
    ASSERT_NE(value->mpEnumDescriptions->mpNext, nullptr);
    // The buffer has held other text since this name was added, so the record must own a copy of
    // it.
    EXPECT_STREQ(value->mpEnumDescriptions->mpNext->mpName, "Happy");
    EXPECT_EQ(value->mpEnumDescriptions->mpNext->mpNext, nullptr);

    // New objects are Strings.
    void* object = MetaClassDescription::New(mood);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(static_cast<String*>(object)->empty());
    MetaClassDescription::Delete(mood, object);

    // Frees what mood points to, so mood must not be used after this. The enumeration created
    // below is a new one, released by TearDown.
    MetaClassDescription::ShutdownRegistry();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:Mood")), nullptr);
    EXPECT_NE(MetaEnum::FindOrCreateScriptEnum("Mood"), nullptr);
}

} // namespace meta_enum_test
