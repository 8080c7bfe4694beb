// Helpers of the physics move tests: a scene of three agents (Ann, Bob, Cat) with a script state,
// the physics manager, a stepped clock whose frames run the walk over the per-frame objects, and a
// done-moving callback that records the names it hears and may act on them.
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Physics.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace physics_test {

// What the recording callback heard, and what it does on hearing a name (may be empty).
inline std::vector<std::string>& HeardNames() {
    static std::vector<std::string> names;
    return names;
}
inline std::function<void(const std::string&)>& OnDoneMoving() {
    static std::function<void(const std::string&)> action;
    return action;
}
inline void RecordDoneMoving(const String& name) {
    HeardNames().emplace_back(name.c_str());
    if (OnDoneMoving()) {
        // A copy: the action may replace itself.
        const std::function<void(const std::string&)> action = OnDoneMoving();
        action(name.c_str());
    }
}

class PhysicsFixture : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterWalkTypes();
        PlatformSetClock(&mClock);
        // Moves measure time as differences of the float total game time, whose rounding
        // depends on how much time earlier tests of the program ran: start from 0.
        GameEngine::ResetFrameStateForTests();
        FrameClock::Start();
        GameEngine::SetTimeScale(1.0f);
        Physics::Manager::Create();
        // Earlier tests of the program may have left script callbacks behind.
        Physics::GetDoneMovingCallbacks().Clear();
        HeardNames().clear();
        OnDoneMoving() = nullptr;
        mpScene = OpenScene("physics.scene", {"Ann", "Bob", "Cat"});
        mpAnn = Find("Ann");
        mpBob = Find("Bob");
        mpCat = Find("Cat");
        ASSERT_NE(mpAnn, nullptr);
        ASSERT_NE(mpBob, nullptr);
        ASSERT_NE(mpCat, nullptr);
        for (Agent* agent : {mpAnn, mpBob, mpCat}) {
            Place(agent, Vector3());
        }
    }
    void TearDown() override {
        OnDoneMoving() = nullptr;
        Physics::StopAllMovingAgents(false);
        Physics::Shutdown();
        PlatformSetClock(nullptr);
        SceneScriptFixture::TearDown();
    }

    static Agent* Find(const char* name) { return Agent::Find(Symbol(name), nullptr, true); }
    static void Place(Agent* agent, const Vector3& position) {
        Transform local = agent->mpNode->GetLocalTransform();
        local.mTrans = position;
        agent->mpNode->SetLocalTransformRaw(local);
        agent->mpNode->Invalidate(nullptr, true);
    }
    static Vector3 Where(Agent* agent) { return agent->mpNode->GetLocalTransform().mTrans; }
    // Adds the recording callback to the done-moving callbacks (once more per call).
    static void ListenForDoneMoving() {
        Physics::GetDoneMovingCallbacks().AddCallback(
            std::make_unique<FunctionImpl<void(const String&)>>(&RecordDoneMoving));
    }
    // One frame of ms milliseconds (at most 100, the largest frame delta): the frame time, then
    // the per-frame objects (the moves, then the manager).
    void Step(uint64_t ms = 100) {
        mClock.AdvanceMs(ms);
        GameEngine::AdvanceFrameTime();
        Periodic::UpdateAll();
    }
    // Steps until the agent's move is gone; the number of frames, or -1 after limit frames.
    int StepUntilStopped(Agent* agent, int limit, uint64_t ms = 100) {
        for (int frame = 1; frame <= limit; ++frame) {
            Step(ms);
            if (Physics::GetState(agent) == nullptr) {
                return frame;
            }
        }
        return -1;
    }

    VirtualClock_Headless mClock{1000000};
    Scene* mpScene = nullptr;
    Agent* mpAnn = nullptr;
    Agent* mpBob = nullptr;
    Agent* mpCat = nullptr;
};

} // namespace physics_test
