// The containers of the save record, the save and load manager and the shadow-map caches, as
// the registry and the serializers see them: each type is found by the Symbol of its name with
// its operations in installation order and the description of its elements; one map, one set
// and the list of names match bytes made by hand from the stream layout and read back from them.
// The agent array and the save record's copies are in SaveGameAgentContainersTest.cpp.
#include "SaveGameContainersTestSupport.h"

#include <gtest/gtest.h>

namespace save_game_containers_test {

TEST_F(SaveGameContainersTest, EveryTypeIsFoundByNameWithItsOperationsAndElements) {
    SaveGame::RegisterTypes();
    RegisteredMaps::RegisterMapTypes();
    RegisteredMaps::RegisterSetTypes();

    const std::vector<std::string> base = {"Baseclass_ContainerInterface"};
    const std::vector<std::string> array = {"Baseclass_ContainerInterface", "mSize", "mCapacity"};
    // Sets install their own object state (15) beside 74, 75 and 9, as every set type does.
    const Row rows[] = {
        {"Map<Symbol,Ptr<ResourcePatchSet>,less<Symbol>>",
         {74, 75, 15, 9},
         base,
         "Ptr<PtrBase>",
         &Make<PatchSetMap>},
        {"Set<ResourcePatchSet*__ptr64,less<ResourcePatchSet*__ptr64>>",
         {74, 75, 15, 9},
         base,
         "ResourcePatchSet*__ptr64",
         &Make<Set<ResourcePatchSet*>>},
        {"Set<unsigned__int64,less<unsigned__int64>>", {74, 75, 15, 9}, base, "uint64", &Make<Set<uint64_t>>},
        {"Map<unsignedint,unsignedint,less<unsignedint>>",
         {74, 75, 15, 9},
         base,
         "uint32",
         &Make<Map<unsigned int, unsigned int>>},
        {"List<Symbol>", {74, 75, 9, 15}, base, "Symbol", &Make<List<Symbol>>},
        {"DCArray<SaveGame::AgentInfo>",
         {74, 75, 15, 9, 10, 23, 54},
         array,
         "SaveGame::AgentInfo",
         &Make<AgentArray>},
    };
    for (const Row& row : rows) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr) << row.mpName;
        EXPECT_EQ(NameOf(description), row.mpName);
        EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u) << row.mpName;
        EXPECT_EQ(MemberNames(description), row.mMembers) << row.mpName;
        EXPECT_EQ(InstallationOrder(description), row.mOperations) << row.mpName;

        ContainerInterface* container = row.mpMake();
        EXPECT_EQ(container->GetObjectMetaClassDescription(), description) << row.mpName;
        EXPECT_EQ(NameOf(container->GetContainerDataClassDescription()), row.mpElement) << row.mpName;
        delete container;
    }

    // The raw pointer element is a bare description: nothing but its name and size, so every
    // operation on an element falls to the reflection core's defaults.
    const MetaClassDescription* pointer =
        MetaClassDescription::FindByTypeSymbol(Symbol("ResourcePatchSet*__ptr64"));
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->mClassSize, sizeof(void*));
    EXPECT_EQ(pointer->GetFlags() & ~uint32_t{MetaFlag_Registered}, 0u);
    EXPECT_EQ(pointer->mpFirstMember, nullptr);
    EXPECT_EQ(pointer->mpOperations.load(), nullptr);

    EXPECT_EQ(MemberNames(GetMetaClassDescription<SaveGame::AgentInfo>()),
              (std::vector<std::string>{"mAgentName", "mSceneName", "mPosition", "mQuaternion", "mbAttached",
                                        "mAttachedToAgent", "mAttachedToNode"}));
    EXPECT_EQ(
        MemberNames(GetMetaClassDescription<SaveGame>()),
        (std::vector<std::string>{"mLuaDoFile", "mAgentInfo", "mRuntimePropNames", "mEnabledDynamicSets"}));

    // The unsigned map names its elements by their keys, described as uint32.
    Map<unsigned int, unsigned int> table;
    table[7] = 9;
    EXPECT_EQ(NameOf(table.GetContainerKeyClassDescription()), "uint32");
    EXPECT_EQ(std::string(table.GetElementName(0).c_str()), "7");
}

TEST_F(SaveGameContainersTest, UnsignedTablesAndKeySetsAreCountThenKeysInOrder) {
    // Map<unsigned,unsigned>: a count, then key and value per entry in rising key order; the
    // key 0x80000000 sorts after 5 as an unsigned number.
    ByteVector mapBytes;
    PutU32(mapBytes, 3);
    for (uint32_t value : {5u, 50u, 6u, 0u, 0x80000000u, 1u}) {
        PutU32(mapBytes, value);
    }
    Map<unsigned int, unsigned int> table;
    table[0x80000000u] = 1;
    table[5] = 50;
    table[6]; // a new value is 0
    EXPECT_EQ(WriteSection(table), mapBytes);
    Map<unsigned int, unsigned int> readTable;
    ASSERT_EQ(ReadSection(mapBytes, readTable), MetaOpResult_Succeed);
    EXPECT_EQ(WriteSection(readTable), mapBytes);
    EXPECT_EQ(readTable[0x80000000u], 1u);

    // Set<uint64_t>: a count, then each key in rising unsigned order.
    ByteVector setBytes;
    PutU32(setBytes, 3);
    for (uint64_t key : {uint64_t{2}, uint64_t{0x7FFFFFFFFFFFFFFF}, ~uint64_t{0}}) {
        PutU64(setBytes, key);
    }
    Set<uint64_t> keys;
    for (uint64_t key : {~uint64_t{0}, uint64_t{2}, uint64_t{0x7FFFFFFFFFFFFFFF}, uint64_t{2}}) {
        keys.insert(key);
    }
    EXPECT_EQ(WriteSection(keys), setBytes);
    Set<uint64_t> readKeys;
    ASSERT_EQ(ReadSection(setBytes, readKeys), MetaOpResult_Succeed);
    EXPECT_EQ(readKeys.size(), 3u);
    EXPECT_TRUE(readKeys.contains(~uint64_t{0}));

    // A count beyond the bytes present fails without a huge allocation.
    ByteVector truncated = setBytes;
    truncated.resize(truncated.size() - 1);
    Set<uint64_t> refused;
    EXPECT_NE(ReadSection(truncated, refused), MetaOpResult_Succeed);
    EXPECT_LE(refused.size(), 2u);
}

TEST_F(SaveGameContainersTest, NameListIsCountThenSymbolsInListOrder) {
    ByteVector bytes;
    PutU32(bytes, 3);
    for (const char* name : {"zeta", "", "alpha"}) {
        PutU64(bytes, Symbol(name).GetCRC());
    }
    List<Symbol> names;
    names.PushBack(Symbol("zeta"));
    names.AddElement(1, nullptr, nullptr, nullptr); // the empty Symbol
    names.PushBack(Symbol("alpha"));
    EXPECT_EQ(WriteSection(names), bytes);

    List<Symbol> read;
    ASSERT_EQ(ReadSection(bytes, read), MetaOpResult_Succeed);
    EXPECT_EQ(std::vector<Symbol>(read.begin(), read.end()),
              (std::vector<Symbol>{Symbol("zeta"), Symbol(), Symbol("alpha")}));
}

} // namespace save_game_containers_test
