// The plain-data resource classes registered with their handles: shapes, hand-made bytes of
// their files, and reads that meet repeated keys or empty maps.
#include "Meta/Types/ResourceClassDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace resource_class_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

// The fixture only empties the registry. No types are registered up front: each test gets its
// descriptions from GetMetaClassDescription, which registers them on demand.
class ResourceClassDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// Builds a string as a member is stored, with its text wrapped in a block. Map keys in the tests
// below use PutString directly and have no block around them.
ByteVector StringBlock(const char* text) {
    ByteVector content;
    PutString(content, text);
    ByteVector block;
    PutBlock(block, content);
    return block;
}

void Append(ByteVector& bytes, const ByteVector& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// One expected member. The type is given by its registered name, so the table can be compared as
// text.
struct MemberRow {
    const char* mpName;
    const char* mpType;
    uint32_t mFlags;
};

// The getter is kept as a function pointer so that the description is fetched inside the loop,
// when its row is checked. A null extension means that the class must have none, and the order of
// mMembers is the expected order of the member list.
struct ClassRow {
    MetaClassDescription* (*mpGetter)();
    const char* mpName;
    const char* mpExtension;
    uint32_t mFlags; // without the registered flag
    std::vector<MemberRow> mMembers;
};

// Names, extensions, flags and member lists: the layout of each class's files.
TEST_F(ResourceClassDescriptionsTest, ShapesOfTheClasses) {
    const ClassRow rows[] = {
        {&GetMetaClassDescription<ResourceGroupInfo>,
         "ResourceGroupInfo",
         nullptr,
         0x4,
         {{"mColor", "Color", 0}, {"mPriority", "int32", 0}}},
        {&GetMetaClassDescription<ActorAgentMapper>,
         "ActorAgentMapper",
         "aam",
         0,
         {{"mActorAgentMap", "PropertySet", 0}, {"mActionActors", "Set<String,less<String>>", 0}}},
        {&GetMetaClassDescription<AudioData>,
         "AudioData",
         nullptr,
         0,
         {{"mFilename", "String", 0}, {"mLength", "float", 0}}},
        {&GetMetaClassDescription<LocomotionDB>,
         "LocomotionDB",
         "ldb",
         0,
         {{"maAnimInfoList", "Map<String,LocomotionDB::AnimationInfo,less<String>>", 0}}},
        {&GetMetaClassDescription<LocomotionDB::AnimationInfo>,
         "LocomotionDB::AnimationInfo",
         nullptr,
         0,
         {{"mu64TimeStamp", "uint64", 0},
          {"mzName", "String", 0},
          {"meCategory", "int32", 0x40},
          {"mfDuration", "float", 0},
          {"mfStartSpeed", "float", 0},
          {"mfEndSpeed", "float", 0},
          {"mfTurnAngle", "float", 0},
          {"mfMoveDistance", "float", 0},
          {"mbMoveStart", "bool", 0},
          {"mbMoveStop", "bool", 0},
          {"mbMove", "bool", 0},
          {"mbTurnLeft", "bool", 0},
          {"mbTurnRight", "bool", 0},
          {"mbTurn", "bool", 0}}},
    };
    for (const ClassRow& row : rows) {
        SCOPED_TRACE(row.mpName);
        // The getter has to run before the lookups by name and extension below, since it is what
        // puts the class into the emptied registry.
        MetaClassDescription* description = row.mpGetter();
        EXPECT_STREQ(description->mpTypeName, row.mpName);
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName)), description);
        // The flags are compared as a whole, so an unexpected extra flag fails as well as a
        // missing one.
        EXPECT_EQ(description->GetFlags(), row.mFlags | MetaFlag_Registered);
        if (row.mpExtension == nullptr) {
            EXPECT_EQ(description->mpExtension, nullptr);
        } else {
            EXPECT_STREQ(description->mpExtension, row.mpExtension);
            EXPECT_EQ(MetaClassDescription::FindByExtension(row.mpExtension), description);
        }
        const MetaMemberDescription* member = description->mpFirstMember;
        for (const MemberRow& expected : row.mMembers) {
            // A description with too few members stops here, before the dereference. One with too
            // many is caught by the null check after the loop.
            ASSERT_NE(member, nullptr) << expected.mpName;
            EXPECT_STREQ(member->mpName, expected.mpName);
            // The name comes back as a temporary String. Its c_str() is valid because the
            // comparison finishes within the same full expression.
            EXPECT_STREQ(MetaClassDescription::GetTypeNameString(member->mpMemberType).c_str(),
                         expected.mpType)
                << expected.mpName;
            EXPECT_EQ(member->mFlags, expected.mFlags) << expected.mpName;
            member = member->mpNext;
        }
        EXPECT_EQ(member, nullptr);
    }
}

// The colour as four bare floats, the priority as a bare int32.
TEST_F(ResourceClassDescriptionsTest, ResourceGroupInfoBytes) {
    MetaClassDescription* description = GetMetaClassDescription<ResourceGroupInfo>();
    ResourceGroupInfo info;
    info.mColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    info.mPriority = -3;
    ByteVector bytes;
    for (float value : {0.25f, 0.5f, 0.75f, 1.0f}) {
        PutFloat(bytes, value);
    }
    // The cast keeps the bit pattern: -3 becomes 0xFFFFFFFD, which must read back as -3.
    PutU32(bytes, static_cast<uint32_t>(-3));
    EXPECT_EQ(WrittenBytes(&info, description), bytes);

    ResourceGroupInfo back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mColor.r, 0.25f);
    EXPECT_EQ(back.mColor.a, 1.0f);
    EXPECT_EQ(back.mPriority, -3);
}

TEST_F(ResourceClassDescriptionsTest, AudioDataBytes) {
    MetaClassDescription* description = GetMetaClassDescription<AudioData>();
    AudioData audio;
    audio.mFilename = String("music/theme.wav");
    audio.mLength = 12.5f;
    // The file name sits in a block, while the length follows it with no block of its own.
    ByteVector bytes = StringBlock("music/theme.wav");
    PutFloat(bytes, 12.5f);
    EXPECT_EQ(WrittenBytes(&audio, description), bytes);

    AudioData back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mFilename, String("music/theme.wav"));
    EXPECT_EQ(back.mLength, 12.5f);
}

// Every member of one AnimationInfo as the default serializer writes it inside a map.
ByteVector AnimationInfoBytes(uint64_t stamp, const char* name, int32_t category, float base, bool flag) {
    ByteVector bytes;
    // The order here has to follow the member list checked in ShapesOfTheClasses: stamp, name,
    // category, five floats, six bools.
    PutU64(bytes, stamp);
    Append(bytes, StringBlock(name));
    PutU32(bytes, static_cast<uint32_t>(category));
    // The floats count up from base, so each member has a different value. With base 1 the
    // duration is 1, the start speed 2, the end speed 3, the turn angle 4 and the move distance 5.
    for (int i = 0; i < 5; ++i) {
        PutFloat(bytes, base + static_cast<float>(i));
    }
    for (int i = 0; i < 6; ++i) {
        // The bools alternate, so swapped neighbours would show. With flag true the six are 1, 0,
        // 1, 0, 1, 0, which sets mbMoveStart, mbMove and mbTurnRight; with flag false the other
        // three are set.
        bytes.push_back(((i % 2 == 0) == flag) ? '1' : '0');
    }
    return bytes;
}

// The New object function builds the map and the nine run-time lists, all empty; the lists are
// no members of the description.
TEST_F(ResourceClassDescriptionsTest, ANewLocomotionDatabaseHasNineEmptyLists) {
    MetaClassDescription* description = GetMetaClassDescription<LocomotionDB>();
    auto* database = static_cast<LocomotionDB*>(MetaClassDescription::New(description));
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->maAnimInfoList.empty());
    // Nine is also the value of "Category_Number" in CategoryValueNames below.
    EXPECT_EQ(std::size(database->maAnimInfoLists), 9u);
    for (const DCArray<LocomotionDB::AnimationInfo*>& list : database->maAnimInfoLists) {
        EXPECT_EQ(list.GetSize(), 0);
        EXPECT_EQ(list.GetCapacity(), 0);
    }
    MetaClassDescription::Delete(description, database);
}

TEST_F(ResourceClassDescriptionsTest, LocomotionDatabaseBytes) {
    MetaClassDescription* description = GetMetaClassDescription<LocomotionDB>();
    LocomotionDB database;
    // operator[] creates the entry, and the reference fills it in place inside the map. The values
    // set below are those that AnimationInfoBytes produces for base 1 and flag true.
    LocomotionDB::AnimationInfo& info = database.maAnimInfoList[String("walk")];
    info.mu64TimeStamp = 0x1122334455667788ull;
    info.mzName = String("walk.anm");
    info.meCategory = 2;
    info.mfDuration = 1.0f;
    info.mfStartSpeed = 2.0f;
    info.mfEndSpeed = 3.0f;
    info.mfTurnAngle = 4.0f;
    info.mfMoveDistance = 5.0f;
    info.mbMoveStart = true;
    info.mbMove = true;
    info.mbTurnRight = true;

    ByteVector map;
    // The map is stored as a count followed by key and value pairs, all inside one block. The key
    // "walk" is a bare string, whereas the name within the value has its own block.
    PutU32(map, 1);
    PutString(map, "walk");
    Append(map, AnimationInfoBytes(0x1122334455667788ull, "walk.anm", 2, 1.0f, true));
    ByteVector bytes;
    PutBlock(bytes, map);
    EXPECT_EQ(WrittenBytes(&database, description), bytes);

    LocomotionDB back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    // The size is asserted first because operator[] below would silently insert an empty entry if
    // "walk" were missing.
    ASSERT_EQ(back.maAnimInfoList.size(), 1u);
    const LocomotionDB::AnimationInfo& read = back.maAnimInfoList[String("walk")];
    EXPECT_EQ(read.mu64TimeStamp, 0x1122334455667788ull);
    EXPECT_EQ(read.mzName, String("walk.anm"));
    EXPECT_EQ(read.meCategory, 2);
    EXPECT_EQ(read.mfMoveDistance, 5.0f);
    EXPECT_TRUE(read.mbMoveStart && !read.mbMoveStop && read.mbMove && !read.mbTurnLeft && read.mbTurnRight &&
                !read.mbTurn);
}

// The same key twice: one entry holding what was read second; nothing of the first survives.
TEST_F(ResourceClassDescriptionsTest, LocomotionDatabaseRepeatedKeyKeepsSecondRead) {
    MetaClassDescription* description = GetMetaClassDescription<LocomotionDB>();
    ByteVector map;
    // The count is the number of stored pairs, not of distinct keys, so it is 2 although one entry
    // results.
    PutU32(map, 2);
    PutString(map, "run");
    Append(map, AnimationInfoBytes(1, "first name that is long", 4, 10.0f, true));
    PutString(map, "run");
    // The second value differs from the first in every member: a much shorter name, a negative
    // category, other floats and each bool inverted. Anything left over from the first read would
    // therefore show.
    Append(map, AnimationInfoBytes(2, "b", -1, 20.0f, false));
    ByteVector bytes;
    PutBlock(bytes, map);

    LocomotionDB back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    ASSERT_EQ(back.maAnimInfoList.size(), 1u);
    const LocomotionDB::AnimationInfo& read = back.maAnimInfoList[String("run")];
    EXPECT_EQ(read.mu64TimeStamp, 2u);
    EXPECT_EQ(read.mzName, String("b"));
    EXPECT_EQ(read.meCategory, -1);
    EXPECT_EQ(read.mfDuration, 20.0f);
    // The move distance is the fifth float, so it is 20 + 4 = 24.
    EXPECT_EQ(read.mfMoveDistance, 24.0f);
    EXPECT_TRUE(!read.mbMoveStart && read.mbMoveStop && !read.mbMove && read.mbTurnLeft &&
                !read.mbTurnRight && read.mbTurn);
}

// "Category_None" is -1 and 9 is "Category_Number"; every value has exactly one name.
TEST_F(ResourceClassDescriptionsTest, CategoryValueNames) {
    const MetaMemberDescription* member = MetaClassDescription::FindMember(
        GetMetaClassDescription<LocomotionDB::AnimationInfo>(), "meCategory");
    ASSERT_NE(member, nullptr);
    // The result carries a found flag because no number could stand for "absent": -1 and 0 both
    // belong to real names.
    auto valueOf = [member](const char* name) -> std::pair<bool, int32_t> {
        for (const MetaEnumDescription* record = member->mpEnumDescriptions; record != nullptr;
             record = record->mpNext) {
            // strcmp respects letter case, which is why "category_none" is not found below.
            if (std::strcmp(record->mpName, name) == 0) {
                return {true, record->mValue};
            }
        }
        return {false, 0};
    };
    // Searches the same list the other way, by value, and gives the first name that has it or null
    // when there is none.
    auto nameOf = [member](int32_t value) -> const char* {
        for (const MetaEnumDescription* record = member->mpEnumDescriptions; record != nullptr;
             record = record->mpNext) {
            if (record->mValue == value) {
                return record->mpName;
            }
        }
        return nullptr;
    };
    EXPECT_EQ(valueOf("Category_None"), std::make_pair(true, -1));
    EXPECT_EQ(valueOf("Category_Idle"), std::make_pair(true, 0));
    EXPECT_EQ(valueOf("Category_TurnAndStart"), std::make_pair(true, 5));
    EXPECT_FALSE(valueOf("category_none").first);
    EXPECT_STREQ(nameOf(9), "Category_Number");
    EXPECT_STREQ(nameOf(8), "Category_Unknown");
    EXPECT_EQ(nameOf(10), nullptr);
    std::size_t count = 0;
    for (const MetaEnumDescription* record = member->mpEnumDescriptions; record != nullptr;
         record = record->mpNext) {
        ++count;
    }
    // The values from -1 to 9 make eleven, one record for each.
    EXPECT_EQ(count, 11u);
}

// The property set goes through its own serializer; the mapper round-trips through a stream
// and answers its two no-effect operations with success.
TEST_F(ResourceClassDescriptionsTest, ActorAgentMapperRoundTrip) {
    MetaClassDescription* description = GetMetaClassDescription<ActorAgentMapper>();
    ActorAgentMapper mapper;
    mapper.mActorAgentMap.SetKeyValue(Symbol("Actor1"), String("Guard"));
    mapper.mActionActors.insert(String("Actor1"));

    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&mapper, description);
    // The read below uses the written file, so a failed write has to end the test here.
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ActorAgentMapper back;
    MetaSerializeTestSupport::ReadResult read =
        MetaSerializeTestSupport::Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    // A reader could report success and still leave bytes behind, so the test also checks that the
    // section was used up.
    EXPECT_TRUE(read.mbConsumedSection);
    // The value is fetched by symbol and as a String. The pointer is null if no such value is
    // found, hence the assert before it is dereferenced.
    const String* value = back.mActorAgentMap.GetKeyValue<String>(Symbol("Actor1"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, String("Guard"));
    EXPECT_TRUE(back.mActionActors.contains(String("Actor1")));

    for (int32_t id : {4, 16}) {
        EXPECT_EQ(Perform(description, id, &mapper, nullptr), MetaOpResult_Succeed) << id;
    }
}

} // namespace resource_class_descriptions_test
