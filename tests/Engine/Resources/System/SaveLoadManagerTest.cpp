// The save and load manager through its hooks: operation brackets, the agent walk of a save and
// the script names a save may carry. Requests carried out by Update are in
// SaveLoadManagerRequestsTest.cpp, saving into real folders in SaveLoadManagerSaveTest.cpp and
// SaveLoadManagerSaveFailureTest.cpp.
#include "SaveLoadManagerTestSupport.h"

#include <gtest/gtest.h>

namespace save_load_test {

// --- Operation brackets ---

TEST_F(SaveLoadManagerTest, NestedSystemWritesNotifyOnceAndCallBackAtTheOutermostEnd) {
    SaveLoadManager::SetSaveFinishedCallback(String("OnSaved"));
    // The first system write shows overlay mode 1 and announces the write; the nested one only
    // raises the depth.
    SaveLoadManager::BeginOperation(true);
    SaveLoadManager::BeginOperation(true);
    // A bracket that is no system write counts towards the depth too, which makes it 3.
    SaveLoadManager::BeginOperation(false);
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 3);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"overlay 1", "write begin"}));
    // EndOperation does not say which kind of bracket it closes. The depth goes from 3 to 1 here
    // without a call, because the end of the write is announced only when it reaches 0.
    SaveLoadManager::EndOperation();
    SaveLoadManager::EndOperation();
    EXPECT_EQ(Calls().size(), 2u);
    SaveLoadManager::EndOperation();
    // The order matters: the script callback runs after the write has ended and before overlay
    // mode 2 is shown.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"overlay 1", "write begin", "write end", "call OnSaved",
                                                 "overlay 2"}));
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);

    // Without a system write nothing is announced; an unbalanced end does not go negative.
    Calls().clear();
    SaveLoadManager::BeginOperation(false);
    SaveLoadManager::EndOperation();
    // This end has no matching begin; the depth stays at 0 instead of becoming -1, which would
    // upset the next bracket.
    SaveLoadManager::EndOperation();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
}

// A bracket left open, with or without the manager, ends at shut-down: the next start announces
// its first system write again, and the callback it named is gone.
TEST_F(SaveLoadManagerTest, ShutDownClosesOpenBracketsEvenWithoutTheManager) {
    // The first pass uses the manager that SetUp initialised, the second shuts it down beforehand,
    // so its brackets open and close without one.
    for (const bool initialised : {true, false}) {
        SCOPED_TRACE(initialised);
        if (!initialised) {
            SaveLoadManager::Shutdown();
        }
        SaveLoadManager::SetSaveFinishedCallback(String("OnSaved"));
        SaveLoadManager::BeginOperation(true);
        SaveLoadManager::BeginOperation(false);
        // Two brackets are open here, and shut-down has to bring the depth from 2 to 0 by itself.
        SaveLoadManager::Shutdown();
        EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
        // The manager is started again so that the next pass and TearDown find it initialised.
        SaveLoadManager::Initialize();
        Calls().clear();
        SaveLoadManager::BeginOperation(true);
        SaveLoadManager::EndOperation();
        // "write begin" shows that the old system write no longer counts as open, and the missing
        // "call OnSaved" that the callback name was forgotten.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"overlay 1", "write begin", "write end", "overlay 2"}));
    }
}

// --- The agent walk ---

TEST(SaveLoadManagerMoved, RotationToleranceIsExclusiveAndPositionsCompareSquared) {
    struct Case {
        Transform mCurrent;
        bool mbMoved;
    };
    const Transform scene;
    // Each rotation component may differ by up to 0.001 in either direction: 0.001 is still,
    // 0.0011 is moved, and w at 0.9989 is 0.0011 away from 1. Positions compare by squared
    // distance: 1e-7 gives 1e-14 and is still, 2e-6 gives 4e-12 and is moved.
    const Case cases[] = {
        {Transform(), false},
        {Transform(Quaternion(0.001f, 0.0f, 0.0f, 1.0f), Vector3()), false},
        {Transform(Quaternion(0.0f, 0.0f, -0.001f, 1.0f), Vector3()), false},
        {Transform(Quaternion(0.0011f, 0.0f, 0.0f, 1.0f), Vector3()), true},
        {Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.9989f), Vector3()), true},
        {Transform(Quaternion(), Vector3(1e-7f, 0.0f, 0.0f)), false},
        {Transform(Quaternion(), Vector3(0.0f, 2e-6f, 0.0f)), true},
        {Transform(Quaternion(), Vector3(0.0f, 0.0f, 5.0f)), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveLoadManager::HasMoved(c.mCurrent, scene), c.mbMoved)
            << c.mCurrent.mRot.x << " " << c.mCurrent.mRot.w << " " << c.mCurrent.mTrans.y;
    }
}

TEST_F(SaveLoadManagerTest, AgentWalkKeepsMovedAgentsAndMarksExcludedOnes) {
    Handle<PropertySet> excludedProps = SaveLoadManager::GetRuntimeProperties(Symbol("excluded props"));
    Handle<PropertySet> movedProps = SaveLoadManager::GetRuntimeProperties(Symbol("moved props"));
    // The flag is set beforehand on the moved agent's set, and the walk has to clear it; the
    // excluded agent's set starts without it, and the walk has to add it.
    movedProps.GetObject()->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    SaveLoadManager::AgentSaveState still;
    // Both transforms keep their defaults, so this agent has not moved and gets no entry.
    still.mAgentName = Symbol("still");
    still.mSceneName = Symbol("room");

    SaveLoadManager::AgentSaveState excluded;
    excluded.mAgentName = Symbol("excluded");
    excluded.mSceneName = Symbol("room");
    excluded.mbExcluded = true;
    // The agent has moved, so only the exclusion can keep it out of the record.
    excluded.mCurrent.mTrans = Vector3(4.0f, 0.0f, 0.0f);
    excluded.mhRuntimeProps = excludedProps;

    // The copy keeps the moved position. With the exclusion lifted, a scene that does not hold the
    // agent is the one reason left to skip it. The handle is emptied so that the flag checked on
    // the excluded set can only come from the excluded agent.
    SaveLoadManager::AgentSaveState inactive = excluded;
    inactive.mAgentName = Symbol("inactive");
    inactive.mbExcluded = false;
    inactive.mbSceneHoldsAgent = false;
    inactive.mhRuntimeProps = Handle<PropertySet>();

    SaveLoadManager::AgentSaveState moved;
    moved.mAgentName = Symbol("moved");
    moved.mSceneName = Symbol("room");
    // The quaternion has unit length: a turn of 60 degrees about y, with sin 30 = 0.5 and cos 30 =
    // 0.8660254.
    moved.mCurrent = Transform(Quaternion(0.0f, 0.5f, 0.0f, 0.8660254f), Vector3(1.0f, 2.0f, 3.0f));
    moved.mbAttached = true;
    moved.mAttachedToAgent = Symbol("cart");
    moved.mhRuntimeProps = movedProps;

    SaveLoadManager::AgentSaveState sceneless;
    sceneless.mAgentName = Symbol("sceneless");
    sceneless.mbSceneHoldsAgent = false; // ignored without a scene
    sceneless.mCurrent.mTrans = Vector3(0.0f, 1.0f, 0.0f);
    // With this set, the entry takes the runtime initial transform, so (9, 9, 9) is recorded and
    // not the current (0, 1, 0).
    sceneless.mbUseRuntimeInitial = true;
    sceneless.mRuntimeInitial = Transform(Quaternion(), Vector3(9.0f, 9.0f, 9.0f));

    Agents() = {still, excluded, inactive, moved, sceneless};
    SaveGame record;
    SaveLoadManager::CaptureAgents(record);

    // Five agents are visited and two recorded, in the order of the walk.
    ASSERT_EQ(record.mAgentInfo.GetSize(), 2);
    const SaveGame::AgentInfo& first = record.mAgentInfo[0];
    EXPECT_EQ(first.mAgentName, Symbol("moved"));
    EXPECT_EQ(first.mSceneName, Symbol("room"));
    EXPECT_EQ(first.mPosition, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(first.mQuaternion.y, 0.5f);
    EXPECT_TRUE(first.mbAttached);
    EXPECT_EQ(first.mAttachedToAgent, Symbol("cart"));
    EXPECT_TRUE(first.mAttachedToNode.IsEmpty());
    const SaveGame::AgentInfo& second = record.mAgentInfo[1];
    EXPECT_EQ(second.mAgentName, Symbol("sceneless"));
    EXPECT_TRUE(second.mSceneName.IsEmpty());
    EXPECT_EQ(second.mPosition, Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_FALSE(second.mbAttached);

    EXPECT_NE(excludedProps.GetObject()->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames, 0u);
    EXPECT_EQ(movedProps.GetObject()->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames, 0u);
}

TEST(SaveLoadManagerScriptName, OnlyPlainLuaResourceNamesAreAccepted) {
    struct Case {
        const char* mText;
        bool mbAccepted;
    };
    // The ending must be exactly ".lua" in lower case, with a name before it that does not start
    // with a dot. Path separators, folder names in angle brackets, scheme colons, pipes and
    // control characters are refused, so a save cannot point outside the plain resource names.
    const Case cases[] = {
        {"chapter2.lua", true},
        {"Boot_Menu-1.lua", true},
        {".lua", false},
        {"", false},
        {"chapter2.LUA", false},
        {"chapter2.luac", false},
        {"chapter2", false},
        {"../boot.lua", false},
        {"scripts/boot.lua", false},
        {"scripts\\boot.lua", false},
        {"<User>/x.lua", false},
        {"file:x.lua", false},
        {".hidden.lua", false},
        {"a\nb.lua", false},
        {"a|b.lua", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveLoadManager::IsAcceptedScriptName(String(c.mText)), c.mbAccepted) << c.mText;
    }
    // The limit covers the whole name with its ending: 251 + 4 = 255 characters pass, 252 + 4 =
    // 256 do not.
    EXPECT_TRUE(SaveLoadManager::IsAcceptedScriptName(String(std::string(251, 'a').append(".lua").c_str())));
    EXPECT_FALSE(SaveLoadManager::IsAcceptedScriptName(String(std::string(252, 'a').append(".lua").c_str())));
}

} // namespace save_load_test
