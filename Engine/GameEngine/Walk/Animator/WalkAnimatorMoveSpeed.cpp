// The walk animator's small services to movers: the speed scale of a walk mode and the hold of
// the forward controller around the path mover's own sampling.
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Meta/PropertySets/PropertySet.h"

// Answers movers' speed questions from the mode graph's manager and lends them the forward
// controller. A mode without a graph, or whose manager is not loaded, gets mSpeedScale; in strafe
// the runtime multiplier, if present, scales the result, so 1.5 with a multiplier of 0.5 gives
// 0.75.
float WalkAnimator::GetMoveSpeed(int32_t mode) const {
    const BlendGraphManagerInst* graph = GetModeGraph(mode);
    const BlendGraphManager* manager = graph != nullptr ? graph->LoadedManager() : nullptr;
    if (manager == nullptr) {
        return mSpeedScale;
    }
    float scale = mbRunning ? manager->mfRunSpeedScale : manager->mfWalkSpeedScale;
    if (mode == BlendGraphManagerInst::eMode_Strafe) {
        Agent* agent = mpAgent.Get();
        PropertySet* runtime = agent != nullptr ? agent->GetRuntimeProps() : nullptr;
        const float* multiplier =
            runtime != nullptr ? runtime->GetKeyValue<float>(Symbol("Player - Movement Multiplier"), true)
                               : nullptr;
        if (multiplier != nullptr) {
            scale *= *multiplier;
        }
    }
    return scale;
}

// Holding saves the active flag and contribution, then forces both on; releasing writes the saved
// pair back. Calls must alternate: a second hold would save the forced values over the real ones.
void WalkAnimator::HoldForwardController(bool hold) {
    if (!mpForwardController) {
        return;
    }
    if (hold) {
        mbHeldForwardActive = (mpForwardController->mFlags & PlaybackController::eFlag_MixerActive) != 0;
        mHeldForwardContribution = mpForwardController->mContribution;
        mpForwardController->SetActive(true);
        mpForwardController->SetContribution(1.0f);
    } else {
        mpForwardController->SetActive(mbHeldForwardActive);
        mpForwardController->SetContribution(mHeldForwardContribution);
    }
}
