// The registered map and set types: start-up registration finds each by the Symbol of its name,
// each description has the one container shape, and the type-specific rules of the version
// database's tables and the integer-keyed walk-box tables (subscripts, element slots, the
// content equivalence of layout records).
#include "Containers/Descriptions/RegisteredMaps.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"

#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test::InstallationOrder;

TEST(RegisteredMapsTest, StartUpRegistrationFindsEveryTypeByName) {
    RegisteredMaps::RegisterMapTypes();
    const char* const names[] = {
        "Map<int,unsignedint,less<int>>",
        "Map<int,DCArray<unsignedint>,less<int>>",
        "Map<int,String,less<int>>",
        "Map<unsignedint,Set<Symbol,less<Symbol>>,less<unsignedint>>",
        "Map<MetaClassDescriptionconst*__ptr64,int,less<MetaClassDescriptionconst*__ptr64>>",
        "Map<String,float,less<String>>",
        "Map<String,DCArray<unsignedchar>,less<String>>",
        "Map<String,Map<String,DCArray<String>,less<String>>,less<String>>",
        "Map<String,Set<String,less<String>>,less<String>>",
        "Map<String,Vector3,less<String>>",
        "Map<String,bool,less<String>>",
        "Map<Symbol,Map<Symbol,int,less<Symbol>>,less<Symbol>>",
        "Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>,less<Symbol>>",
        "Map<String,Set<Symbol,less<Symbol>>,less<String>>",
        "Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>",
        "Map<int,int,less<int>>",
        "Map<String,double,less<String>>",
    };
    // In installation order.
    const std::vector<int32_t> mapIds = {MetaOperation_Serialize, MetaOperation_SerializeSecondPass,
                                         MetaOperation_ObjectState, MetaOperation_Equivalence};
    for (const char* name : names) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(description, nullptr) << name;
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(description).c_str(), name);
        EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u) << name;
        ASSERT_NE(description->mpFirstMember, nullptr) << name;
        EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_ContainerInterface") << name;
        EXPECT_EQ(description->mpFirstMember->mpNext, nullptr) << name;
        EXPECT_EQ(InstallationOrder(description), mapIds) << name;
    }
    // A second call finds every description already built.
    RegisteredMaps::RegisterMapTypes();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Map<String,float,less<String>>")),
              (GetMetaClassDescription<Map<String, float>>()));
}

// The asynchronous loader's set of pending loads and the timers' totals by name: what their
// descriptions name as element and value, the set's three operations, and the defaults a
// null value gives.
TEST(RegisteredMapsTest, LoaderSetAndTimerTotals) {
    RegisteredMaps::RegisterMapTypes();
    RegisteredMaps::RegisterSetTypes();
    const MetaClassDescription* set = MetaClassDescription::FindByTypeSymbol(
        Symbol("Set<AsyncLoadInfo*__ptr64,less<AsyncLoadInfo*__ptr64>>"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(InstallationOrder(set),
              (std::vector<int32_t>{MetaOperation_Serialize, MetaOperation_SerializeSecondPass,
                                    MetaOperation_Equivalence}));
    Set<AsyncLoadInfo*> pending;
    EXPECT_EQ(pending.GetContainerDataClassDescription(), GetMetaClassDescription<AsyncLoadInfo*>());

    Map<String, double> totals;
    EXPECT_EQ(totals.GetContainerDataClassDescription(), GetMetaClassDescription<double>());
    const String name("timer");
    const double seconds = 0.25;
    ASSERT_TRUE(totals.AddElement(0, &name, &seconds, nullptr));
    ASSERT_TRUE(totals.SetElement(0, &name, nullptr, nullptr));
    EXPECT_EQ(totals[name], 0.0) << "no value: 0";

    Map<int, Symbol> symbols;
    const int key = 4;
    const Symbol value("value");
    ASSERT_TRUE(symbols.AddElement(0, &key, &value, nullptr));
    ASSERT_TRUE(symbols.SetElement(0, &key, nullptr, nullptr));
    EXPECT_EQ(symbols[key], Symbol()) << "no value: the empty Symbol";
}

// Maps keyed by the data's 32-bit unsigned long (the language database's resources, the glyph
// tables) have the 32-bit unsigned integer as key type: entries are named by the decimal key and
// a key that differs changes the checksum.
TEST(RegisteredMapsTest, UnsignedLongKeysAreThe32BitUnsignedIntegers) {
    using LongMap = Map<ULong32, int32_t>;
    EXPECT_STREQ(MetaClassDescription::GetTypeNameString(GetMetaClassDescription<LongMap>()).c_str(),
                 "Map<unsignedlong,int,less<unsignedlong>>");
    LongMap map;
    map[ULong32{4000000000u}] = 2;
    map[ULong32{7}] = 1;
    EXPECT_EQ(map.GetContainerKeyClassDescription(), GetMetaClassDescription<uint32_t>());
    EXPECT_STREQ(map.GetElementName(0).c_str(), "7");
    EXPECT_STREQ(map.GetElementName(1).c_str(), "4000000000");

    LongMap other;
    other[ULong32{4000000000u}] = 2;
    other[ULong32{8}] = 1;
    struct {
        MetaObjectStateChecksum mChecksum = 0;
        bool mbFlag = false;
    } mine, theirs;
    MetaClassDescription* description = GetMetaClassDescription<LongMap>();
    ASSERT_EQ(Meta::PerformOperation(&map, description, nullptr, MetaOperation_ObjectState, &mine),
              MetaOpResult_Succeed);
    ASSERT_EQ(Meta::PerformOperation(&other, description, nullptr, MetaOperation_ObjectState, &theirs),
              MetaOpResult_Succeed);
    EXPECT_NE(mine.mChecksum, theirs.mChecksum) << "the keys take part in the checksum";
}

SerializedVersionInfo MakeRecord(int members, uint32_t crc) {
    SerializedVersionInfo record;
    record.mFileName = String("Some(type)layout-file-name-long-enough.vers");
    record.mTypeSymbolCrc = 0x1234;
    record.mVersionCrc = crc;
    record.mSize = 40;
    record.mbBlocked = true;
    for (int index = 0; index < members; ++index) {
        SerializedVersionInfo::MemberDesc member;
        member.mName = String("mMemberWithALongishName");
        member.mTypeName = String("Map<String,float,less<String>>");
        member.mTypeSymbolCrc = static_cast<uint64_t>(index);
        member.mSize = 4 * index;
        record.mMembers.push_back(member);
    }
    return record;
}

TEST(RegisteredMapsTest, VersionTables) {
    SerializedVersionDatabaseMap database;
    // A new type gets an empty inner table; a new version a default record.
    SerializedVersionInfoMap& versions = database[0xABCDEFull];
    EXPECT_TRUE(versions.empty());
    const SerializedVersionInfo& fresh = versions[77];
    EXPECT_TRUE(fresh.mFileName.empty());
    EXPECT_EQ(fresh.mTypeSymbolCrc, 0u);
    EXPECT_EQ(fresh.mVersionCrc, 0u);
    EXPECT_EQ(fresh.mSize, 0);
    EXPECT_FALSE(fresh.mbBlocked);
    EXPECT_TRUE(fresh.mMembers.empty());

    // SetElement with a null value resets the record and keeps the entry.
    versions[77] = MakeRecord(3, 77);
    const unsigned int key = 77;
    versions.SetElement(0, &key, nullptr, nullptr);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_TRUE(versions[77].mMembers.empty());
    EXPECT_TRUE(versions[77].mFileName.empty());

    // The outer table names its entries by the key's text; past the end the name is empty.
    EXPECT_TRUE(database.GetElementName(1).empty());
    EXPECT_EQ(database.GetContainerDataClassDescription(),
              GetMetaClassDescription<SerializedVersionInfoMap>());
    EXPECT_EQ(versions.GetContainerDataClassDescription(), GetMetaClassDescription<SerializedVersionInfo>());

    // A null value empties an inner table and keeps the entry.
    database[0xABCDEFull][5];
    const uint64_t type = 0xABCDEFull;
    database.SetElement(0, &type, nullptr, nullptr);
    ASSERT_EQ(database.size(), 1u);
    EXPECT_TRUE(database[0xABCDEFull].empty());
}

// Layout records hold heap storage: they are equal when their contents are.
TEST(RegisteredMapsTest, LayoutRecordsCompareByContent) {
    SerializedVersionInfoMap left;
    SerializedVersionInfoMap right;
    left[1] = MakeRecord(3, 1);
    right[1] = MakeRecord(3, 1);
    ASSERT_NE(left[1].mFileName.c_str(), right[1].mFileName.c_str());
    MetaEquivalence record{false, &right};
    Meta::PerformOperation(&left, GetMetaClassDescription<SerializedVersionInfoMap>(), nullptr,
                           MetaOperation_Equivalence, &record);
    EXPECT_TRUE(record.mbEqual);

    right[1].mMembers[2].mSize = 99;
    record = MetaEquivalence{true, &right};
    Meta::PerformOperation(&left, GetMetaClassDescription<SerializedVersionInfoMap>(), nullptr,
                           MetaOperation_Equivalence, &record);
    EXPECT_FALSE(record.mbEqual);

    // A copy holds equal entries in the same order.
    const SerializedVersionInfo copy = left[1];
    EXPECT_TRUE(copy.HasSameContent(left[1]));
    ASSERT_EQ(copy.mMembers.size(), 3u);
    EXPECT_EQ(copy.mMembers[2].mTypeSymbolCrc, 2u);

    // The record's description: name, size and object functions only (and its equivalence).
    const MetaClassDescription* description = GetMetaClassDescription<SerializedVersionInfo>();
    EXPECT_STREQ(description->mpTypeName, "SerializedVersionInfo");
    EXPECT_EQ(description->mClassSize, sizeof(SerializedVersionInfo));
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(InstallationOrder(description), std::vector<int32_t>{MetaOperation_Equivalence});
    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<SerializedVersionInfo*>(made)->HasSameContent(SerializedVersionInfo()));
    MetaClassDescription::Delete(description, made);
}

// A record's member list grows by max(4, capacity); a copy takes the source's capacity; an
// assignment keeps the target's storage unless it is smaller than the source's capacity.
TEST(RegisteredMapsTest, LayoutRecordMemberListCapacities) {
    SerializedVersionInfo grown;
    std::vector<size_t> capacities;
    for (int index = 0; index < 9; ++index) {
        ASSERT_TRUE(grown.mMembers.push_back(SerializedVersionInfo::MemberDesc()));
        capacities.push_back(grown.mMembers.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));

    const SerializedVersionInfo three = MakeRecord(3, 1);
    ASSERT_EQ(three.mMembers.capacity(), 4u);
    SerializedVersionInfo emptyOfEight = MakeRecord(5, 2);
    emptyOfEight.mMembers.clear();
    ASSERT_EQ(emptyOfEight.mMembers.capacity(), 8u);

    // Copies: the source's entries in storage of the source's capacity.
    const SerializedVersionInfo copy = three;
    ASSERT_EQ(copy.mMembers.size(), 3u);
    EXPECT_EQ(copy.mMembers.capacity(), 4u);
    EXPECT_EQ(copy.mMembers[2].mSize, 8);
    const SerializedVersionInfo copiedEmpty = emptyOfEight;
    EXPECT_EQ(copiedEmpty.mMembers.size(), 0u);
    EXPECT_EQ(copiedEmpty.mMembers.capacity(), 8u);

    // An empty list of capacity 8 into one of capacity 4: count 0, capacity 8.
    SerializedVersionInfo target = three;
    target = emptyOfEight;
    EXPECT_TRUE(target.mMembers.empty());
    EXPECT_EQ(target.mMembers.capacity(), 8u);

    // A shorter list into a longer one of larger capacity: the target's storage stays.
    SerializedVersionInfo longer = MakeRecord(9, 3);
    const SerializedVersionInfo::MemberDesc* storage = longer.mMembers.begin();
    longer = three;
    EXPECT_EQ(longer.mMembers.size(), 3u);
    EXPECT_EQ(longer.mMembers.capacity(), 16u);
    EXPECT_EQ(longer.mMembers.begin(), storage);
    EXPECT_TRUE(longer.HasSameContent(three));

    // Through the version table's subscript and element slot.
    SerializedVersionInfoMap versions;
    versions[5] = emptyOfEight;
    EXPECT_EQ(versions[5].mMembers.capacity(), 8u);
    const unsigned int key = 6;
    versions.SetElement(0, &key, &three, nullptr);
    EXPECT_EQ(versions[6].mMembers.size(), 3u);
    EXPECT_EQ(versions[6].mMembers.capacity(), 4u);
}

// The walk-box tables: nested maps are replaced or emptied as a whole through the element slots.
TEST(RegisteredMapsTest, NestedIntegerTables) {
    Map<int, Map<int, float>> table;
    table[4][1] = 1.5f;
    table[4][2] = 2.5f;
    table[9][0] = 0.5f;

    // An absent key with a null value: an empty nested map.
    const int absent = 6;
    table.SetElement(0, &absent, nullptr, nullptr);
    EXPECT_TRUE(table[6].empty());

    // No key, index -1: the entry with the smallest key; a null value empties it.
    table.SetElement(-1, nullptr, nullptr, nullptr);
    EXPECT_TRUE(table[4].empty());
    EXPECT_EQ(table.size(), 3u);

    // A given map is copied over the element's.
    Map<int, float> replacement;
    replacement[7] = 7.0f;
    const int key = 9;
    table.SetElement(0, &key, &replacement, nullptr);
    ASSERT_EQ(table[9].size(), 1u);
    EXPECT_EQ(table[9][7], 7.0f);

    // Removal out of range changes nothing.
    EXPECT_FALSE(table.RemoveElement(-1));
    EXPECT_FALSE(table.RemoveElement(3));
    EXPECT_EQ(table.size(), 3u);
    EXPECT_TRUE(table.RemoveElement(0));
    EXPECT_FALSE(table.contains(4));
    EXPECT_TRUE(table.CheckInvariants());
}

} // namespace
