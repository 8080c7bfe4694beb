// Helpers of the IK module and IK object tests: a scene fixture with the animation and skeleton
// types registered, the module files "module_skeleton.prop" and
// "module_animation_constraints.prop" in the cache, and a small biped arm as a skeleton
// ("Root", "spine1", "arm_L", "elbow_L", "wrist_L", each a child of the one before). The IK
// skeleton hooks are reset after every test.
#pragma once

#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"
#include "GameEngine/Animation/IK/IKSkeletonHooks.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ik_module_test {

struct ArmJoint {
    const char* mName;
    int32_t mParent;
    Vector3 mLocalPos;
};

inline std::vector<ArmJoint> ArmJoints() {
    return {{"Root", -1, {0.0f, 1.0f, 0.0f}},
            {"spine1", 0, {0.0f, 0.2f, 0.0f}},
            {"arm_L", 1, {0.3f, 0.3f, 0.0f}},
            {"elbow_L", 2, {0.3f, 0.0f, 0.0f}},
            {"wrist_L", 3, {0.3f, 0.0f, 0.0f}}};
}

class IKModuleFixture : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        AgentModuleRegistry::Initialize();
        IKSkeletonHooks::Get() = IKSkeletonHooks();
        for (const char* file : {"module_skeleton.prop", AnimationConstraintParameters::kModuleFileName}) {
            HandleObjectCache::SetCachedObject(Symbol(file), new PropertySet,
                                               GetMetaClassDescription<PropertySet>());
        }
        ASSERT_TRUE(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Skeleton).IsLoaded());
        ASSERT_TRUE(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_AnimationConstraints).IsLoaded());
        auto* skeleton = new Skeleton();
        for (const ArmJoint& joint : ArmJoints()) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(joint.mName);
            entry.mParentIndex = joint.mParent;
            entry.mLocalPos = joint.mLocalPos;
            skeleton->mEntries.Push(entry);
        }
        mhArm = Handle<Skeleton>(HandleObjectCache::SetCachedObject(Symbol("arm.skl"), skeleton,
                                                                    GetMetaClassDescription<Skeleton>()));
        mSkeletal = MakeSet("skeletal.prop");
        PropertySet* skeletal = PropertySet::LoadSet(mSkeletal);
        skeletal->AddParent(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Skeleton), false, true,
                            false, false);
        skeletal->SetKeyValue(SkeletonInstance::kSkeletonKey, mhArm);
    }
    void TearDown() override {
        IKSkeletonHooks::Get() = IKSkeletonHooks();
        PlaybackController::KillAll();
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneScriptFixture::TearDown();
    }

    // The module file's handle.
    static const Handle<PropertySet>& ModuleFile() {
        return AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_AnimationConstraints);
    }
    // A set that inherits the skeletal set, and through it the skeleton module.
    Handle<PropertySet> MakeSkeletalSet(const std::string& name) {
        Handle<PropertySet> set = MakeSet(name);
        PropertySet::LoadSet(set)->AddParent(mSkeletal, false, true, false, false);
        return set;
    }
    // Opens a scene whose agents each inherit the given set.
    void OpenWith(const std::string& name,
                  const std::vector<std::pair<const char*, Handle<PropertySet>>>& agents) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), mClass);
        for (const auto& [agent, set] : agents) {
            scene->AddAgent(String(agent), set);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, true, false, false);
        Frame();
    }
    static Agent* AgentNamed(const char* name) { return Agent::FindGlobal(Symbol(name)); }

    Handle<Skeleton> mhArm;
    Handle<PropertySet> mSkeletal;
};

} // namespace ik_module_test
