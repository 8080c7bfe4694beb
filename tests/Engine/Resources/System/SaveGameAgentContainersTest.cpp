// The agent array of the save record matches bytes made by hand from the stream layout, grown
// and cleared agent slots are the identity placement, the save record's object functions copy
// every member, and the counted patch-set pointers taken by reflected copies are given back
// without a delete.
#include "SaveGameContainersTestSupport.h"

#include <gtest/gtest.h>

namespace save_game_containers_test {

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
