// The containers of the save record, the save and load manager and the shadow-map caches, as
// the registry and the serializers see them: each type is found by the Symbol of its name with
// its operations in installation order and the description of its elements; one map, one set,
// the list of names and the agent array match bytes made by hand from the stream layout and
// read back from them; grown and cleared agent slots are the identity placement; and the
// counted patch-set pointers taken by reflected copies are given back without a delete.
#include "Resources/System/SaveGame.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Support/DescriptionInspection.h"

#include "Containers/List.h"
#include "Containers/Map.h"
#include "Containers/RegisteredMaps.h"
#include "Containers/Set.h"
#include "Core/Ptr.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Resources/System/ResourcePatchSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace save_game_containers_test {

using namespace MetaSerializeTestSupport;

using PatchSetMap = Map<Symbol, Ptr<ResourcePatchSet>>;
using AgentArray = DCArray<SaveGame::AgentInfo>;

class SaveGameContainersTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

using test::InstallationOrder;

using test::MemberNames;

std::string NameOf(const MetaClassDescription* description) {
    return description == nullptr ? std::string("(none)")
                                  : std::string(MetaClassDescription::GetTypeNameString(description).c_str());
}

struct Row {
    const char* mpName;
    std::vector<int32_t> mOperations;
    std::vector<std::string> mMembers;
    // The element description a container of the type answers.
    const char* mpElement;
    ContainerInterface* (*mpMake)();
};

template <typename C>
ContainerInterface* Make() {
    return new C();
}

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

template <typename T>
ByteVector WriteSection(T& object) {
    const WriteResult written = Write(&object, GetMetaClassDescription<T>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    return Section1(written.mFile);
}

template <typename T>
int32_t ReadSection(const ByteVector& section, T& object) {
    return Read(MakeFile({}, section), &object, GetMetaClassDescription<T>()).mResult;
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

void ExpectIdentityPlacement(const SaveGame::AgentInfo& agent) {
    EXPECT_TRUE(agent.mAgentName.IsEmpty());
    EXPECT_TRUE(agent.mSceneName.IsEmpty());
    EXPECT_EQ(agent.mPosition, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(agent.mQuaternion.x, 0.0f);
    EXPECT_EQ(agent.mQuaternion.y, 0.0f);
    EXPECT_EQ(agent.mQuaternion.z, 0.0f);
    EXPECT_EQ(agent.mQuaternion.w, 1.0f);
    EXPECT_FALSE(agent.mbAttached);
    EXPECT_TRUE(agent.mAttachedToAgent.IsEmpty());
    EXPECT_TRUE(agent.mAttachedToNode.IsEmpty());
}

SaveGame::AgentInfo MovedAgent() {
    SaveGame::AgentInfo agent;
    agent.mAgentName = Symbol("guard");
    agent.mSceneName = Symbol("hall");
    agent.mPosition = Vector3(1.0f, -2.0f, 0.5f);
    agent.mQuaternion = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    agent.mbAttached = true;
    agent.mAttachedToAgent = Symbol("cart");
    agent.mAttachedToNode = Symbol("seat");
    return agent;
}

TEST_F(SaveGameContainersTest, AgentArrayIsCountThenMembersBare) {
    // Each element is its seven members with no block of its own: two Symbols, the position,
    // the rotation x y z w, the flag as a character, two Symbols.
    ByteVector bytes;
    PutU32(bytes, 2);
    PutU64(bytes, Symbol("guard").GetCRC());
    PutU64(bytes, Symbol("hall").GetCRC());
    for (float value : {1.0f, -2.0f, 0.5f, 0.0f, 0.6f, 0.0f, 0.8f}) {
        PutFloat(bytes, value);
    }
    bytes.push_back('1');
    PutU64(bytes, Symbol("cart").GetCRC());
    PutU64(bytes, Symbol("seat").GetCRC());
    // The second element is a grown slot: the identity placement.
    PutU64(bytes, 0);
    PutU64(bytes, 0);
    for (float value : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) {
        PutFloat(bytes, value);
    }
    bytes.push_back('0');
    PutU64(bytes, 0);
    PutU64(bytes, 0);
    ASSERT_EQ(bytes.size(), 4u + 2 * (16 + 28 + 1 + 16));

    AgentArray agents;
    agents.Push(MovedAgent());
    ASSERT_TRUE(agents.AddElement(1, nullptr, nullptr, nullptr));
    EXPECT_EQ(WriteSection(agents), bytes);

    AgentArray read;
    ASSERT_EQ(ReadSection(bytes, read), MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(read[0].mAttachedToNode, Symbol("seat"));
    EXPECT_EQ(read[0].mQuaternion.w, 0.8f);
    ExpectIdentityPlacement(read[1]);
}

TEST_F(SaveGameContainersTest, GrownAndClearedAgentSlotsAreTheIdentityPlacement) {
    AgentArray agents;
    agents.Push(MovedAgent());
    agents.Push(MovedAgent());
    // Set without a value overwrites the whole element with the default.
    ASSERT_TRUE(agents.SetElement(1, nullptr, nullptr, nullptr));
    ExpectIdentityPlacement(agents[1]);
    EXPECT_EQ(agents[0].mAgentName, Symbol("guard"));
    // Added without a value, first and via Resize.
    ASSERT_TRUE(agents.AddElement(0, nullptr, nullptr, nullptr));
    ExpectIdentityPlacement(agents[0]);
    EXPECT_EQ(agents[1].mAgentName, Symbol("guard"));
    ASSERT_TRUE(agents.Resize(6));
    ASSERT_EQ(agents.GetSize(), 6);
    for (int32_t index = 3; index < 6; ++index) {
        ExpectIdentityPlacement(agents[index]);
    }

    // The element type's Construct builds the same default over dirty memory.
    const MetaClassDescription* type = GetMetaClassDescription<SaveGame::AgentInfo>();
    alignas(SaveGame::AgentInfo) unsigned char storage[sizeof(SaveGame::AgentInfo)];
    std::fill(std::begin(storage), std::end(storage), static_cast<unsigned char>(0xA5));
    MetaClassDescription::Construct(type, storage);
    ExpectIdentityPlacement(*reinterpret_cast<SaveGame::AgentInfo*>(storage));
    MetaClassDescription::Destroy(type, storage);
}

TEST_F(SaveGameContainersTest, SaveRecordObjectFunctionsCopyEveryMember) {
    const MetaClassDescription* type = GetMetaClassDescription<SaveGame>();
    SaveGame source;
    source.mLuaDoFile = "a long enough script name to live on the heap.lua";
    source.mAgentInfo.Push(MovedAgent());
    source.mRuntimePropNames.insert(Symbol("guard runtime"));
    source.mEnabledDynamicSets.insert(Symbol("Episode 2"));

    auto* copy = static_cast<SaveGame*>(MetaClassDescription::New(type));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->mLuaDoFile.empty());
    EXPECT_EQ(copy->mAgentInfo.GetSize(), 0);
    EXPECT_TRUE(copy->mRuntimePropNames.empty());
    MetaClassDescription::Destroy(type, copy);
    MetaClassDescription::CopyConstruct(type, copy, &source);
    source.mAgentInfo[0].mAgentName = Symbol("changed");
    source.mEnabledDynamicSets.clear();
    EXPECT_EQ(copy->mLuaDoFile, source.mLuaDoFile);
    ASSERT_EQ(copy->mAgentInfo.GetSize(), 1);
    EXPECT_EQ(copy->mAgentInfo[0].mAgentName, Symbol("guard"));
    EXPECT_TRUE(copy->mRuntimePropNames.contains(Symbol("guard runtime")));
    EXPECT_TRUE(copy->mEnabledDynamicSets.contains(Symbol("Episode 2")));
    MetaClassDescription::Delete(type, copy);
    MetaClassDescription::Delete(type, nullptr);
}

TEST_F(SaveGameContainersTest, ReflectedCopiesOfPatchSetMapsCountWithoutDeleting) {
    const MetaClassDescription* type = GetMetaClassDescription<PatchSetMap>();
    // Sets owned by the test: a delete by the hook would be a double free under the sanitizer.
    ResourcePatchSet first;
    ResourcePatchSet second;
    {
        PatchSetMap map;
        map[Symbol("first")] = Ptr<ResourcePatchSet>(&first);
        map[Symbol("second")] = Ptr<ResourcePatchSet>(&second);
        map[Symbol("empty")];
        ASSERT_EQ(first.GetRefCount(), 1);

        auto* copy = static_cast<PatchSetMap*>(MetaClassDescription::New(type));
        ASSERT_NE(copy, nullptr);
        MetaClassDescription::Destroy(type, copy);
        MetaClassDescription::CopyConstruct(type, copy, &map);
        EXPECT_EQ(copy->size(), 3u);
        EXPECT_EQ(first.GetRefCount(), 2);
        EXPECT_EQ(second.GetRefCount(), 2);

        // Removing through the interface releases one reference; the null entry changes nothing.
        const int32_t before = second.GetRefCount();
        for (int32_t index = copy->GetNumberOfElements() - 1; index >= 0; --index) {
            copy->RemoveElement(index);
        }
        EXPECT_EQ(second.GetRefCount(), before - 1);
        MetaClassDescription::Delete(type, copy);
        EXPECT_EQ(first.GetRefCount(), 1);
    }
    // The map's own release brings both counts to 0 and the sets stay usable.
    EXPECT_EQ(first.GetRefCount(), 0);
    EXPECT_EQ(second.GetRefCount(), 0);
    Ptr<ResourcePatchSet> again(&first);
    EXPECT_EQ(first.GetRefCount(), 1);
}

} // namespace save_game_containers_test
