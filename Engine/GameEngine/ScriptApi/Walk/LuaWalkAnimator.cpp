// The walk animator's functions for scripts: its previous position and running flag, its idle
// and forward controllers, whether its freewalk graph has finished its stop, and walk
// transitions (start one, set its target, ask whether one runs).
//
// An agent without a walk animator makes a setter do nothing and a getter answer nil or false.
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include "lua.h"

#include <vector>

namespace {

int PushController(const ScriptArguments& args, PlaybackController* controller) {
    if (controller == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller,
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

} // namespace

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentSetWalkAnimatorPrevPos, "Ov") {
    WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    const Vector3 position = args.Vector(2);
    args.Clear();
    if (animator != nullptr) {
        animator->mPrevPos = position;
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentSetRunning, "Ob") {
    WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    const bool running = args.Bool(2);
    args.Clear();
    if (animator != nullptr) {
        animator->mbRunning = running;
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentGetWalkAnimatorIdleController, "O") {
    const WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    args.Clear();
    return PushController(args, animator != nullptr ? animator->mpIdleController.Get() : nullptr);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentGetWalkAnimatorForwardController, "O") {
    const WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    args.Clear();
    return PushController(args, animator != nullptr ? animator->mpForwardController.Get() : nullptr);
}

// A transition plays or its target is still to be reached.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentBGMTransitioning, "O") {
    const WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    args.Clear();
    return args.PushBool(animator != nullptr && animator->IsTransitioningOrHasTarget());
}

// The freewalk graph is active: its mode is enabled and its playback has left the idle state.
// Scripts ask this to know whether the agent is walking on its graph, from its start through its
// stop; the stop's end window is the walk animator's own business.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentBGMActive, "O") {
    const WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    args.Clear();
    return args.PushBool(animator != nullptr &&
                         animator->IsModeGraphRunning(BlendGraphManagerInst::eMode_Freewalk));
}

// Intro, loop and outro chores (each optional), the time, the graph manager to walk with
// afterwards, and optionally a target position; answers the transition's controller.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentTransitionBGM, "OOOOnOav") {
    WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    std::vector<WalkAnimator::TransitionPiece> pieces;
    for (int32_t kind = 0; kind < 3; ++kind) {
        const Handle<Chore> chore(args.Resource(2 + kind, GetMetaClassDescription<Chore>()));
        if (!chore.IsEmpty() && chore.GetObject() != nullptr) {
            pieces.push_back({kind, chore});
        }
    }
    const float time = args.Float(5);
    const Handle<BlendGraphManager> graph(args.Resource(6, GetMetaClassDescription<BlendGraphManager>()));
    const bool setTarget = args.Bool(7);
    const Vector3 target = setTarget ? args.Vector(8) : Vector3();
    args.Clear();
    if (animator == nullptr) {
        return args.PushNil();
    }
    const Ptr<PlaybackController> controller = animator->TransitionBGM(pieces, graph, time);
    if (setTarget) {
        animator->SetTransitionTarget(target);
    } else {
        animator->mStateFlags &= ~static_cast<uint32_t>(WalkAnimator::eWalkFlag_HasTarget);
    }
    return PushController(args, controller.Get());
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentSetBGMTransitionTarget, "Ov") {
    WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    const Vector3 target = args.Vector(2);
    args.Clear();
    if (animator != nullptr) {
        animator->SetTransitionTarget(target);
    }
    return 0;
}
