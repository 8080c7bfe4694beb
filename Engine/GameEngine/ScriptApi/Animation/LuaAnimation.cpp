// The script functions that play animation resources on agents and read or empty them. Each
// play makes a new controller named after the animation and sized to its length, binds the
// animation's values to the agent's animation manager under it and starts it; the waiting form
// suspends the calling script thread until the controller ends.
//
// An animation argument is an "anm" resource (a name, "anm" added when it has none, a Symbol
// value, or a resource's table), loaded when needed. A missing agent or animation gives nil
// (the play functions and the name), 0 (the length) or false (clearing).
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/LuaAnimatedValueBase.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

namespace {

Animation* ToAnimation(const ScriptArguments& args, int index) {
    const Handle<Animation> handle(args.Resource(index, GetMetaClassDescription<Animation>()));
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// How a play sets up its controller. The plain form sets its flags before the animation's
// values are bound; the looping form sets mirroring, starts, then sets looping; the mirrored
// form sets both flags, then starts.
enum class PlayForm { ePlain, eLooping, eMirrored };

struct PlayOptions {
    PlayForm mForm = PlayForm::ePlain;
    int32_t mPriority = 0;
    bool mbLooping = false;
    bool mbMirrored = false;
};

void SetFlag(PlaybackController& controller, uint32_t flag, bool on) {
    controller.mFlags = on ? (controller.mFlags | flag) : (controller.mFlags & ~flag);
}

// Plays animation on agent under a new controller (both present); null when the agent has no
// node to keep an animation manager on.
Ptr<PlaybackController> Play(Agent* agent, Animation* animation, const PlayOptions& options) {
    AnimationManager* manager = AnimationManager::Get(agent, true);
    if (manager == nullptr) {
        return Ptr<PlaybackController>();
    }
    manager->SetAgent(agent);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(animation->mLength);
    if (options.mForm == PlayForm::ePlain) {
        controller->SetPriority(options.mPriority);
        SetFlag(*controller, PlaybackController::eFlag_Looping, options.mbLooping);
        SetFlag(*controller, PlaybackController::eControllerFlag_Mirrored, options.mbMirrored);
    }
    // Every consumer may take the animation's values.
    manager->AddAnimation(controller, animation, 0xFFFFFFFFu, HandleBase());
    controller->mName = animation->mName;
    if (options.mForm != PlayForm::ePlain) {
        SetFlag(*controller, PlaybackController::eControllerFlag_Mirrored, options.mbMirrored);
    }
    if (options.mForm == PlayForm::eMirrored) {
        SetFlag(*controller, PlaybackController::eFlag_Looping, options.mbLooping);
    }
    controller->Play();
    if (options.mForm == PlayForm::eLooping) {
        SetFlag(*controller, PlaybackController::eFlag_Looping, options.mbLooping);
    }
    return controller;
}

int PushController(const ScriptArguments& args, const Ptr<PlaybackController>& controller) {
    if (!controller) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller.Get(),
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

ENGINE_SCRIPT_API(Animations, PlayAnimation, "OOnbb") {
    Agent* agent = args.AgentArg(1);
    Animation* animation = ToAnimation(args, 2);
    PlayOptions options;
    options.mPriority = args.Count() >= 3 ? args.Int(3) : 0;
    options.mbLooping = args.Count() >= 4 && args.Bool(4);
    options.mbMirrored = args.Count() >= 5 && args.Bool(5);
    args.Clear();
    if (agent == nullptr || animation == nullptr) {
        return args.PushNil();
    }
    return PushController(args, Play(agent, animation, options));
}

// Plays and suspends the calling script thread until the controller ends. The priority is read
// only from a call of exactly three arguments.
ENGINE_SCRIPT_API(Animations, PlayAnimationAndWait, "OOn") {
    lua_State* const state = args.State();
    Agent* agent = args.AgentArg(1);
    Animation* animation = ToAnimation(args, 2);
    PlayOptions options;
    options.mPriority = args.Count() == 3 ? args.Int(3) : 0;
    args.Clear();
    if (agent == nullptr || animation == nullptr) {
        return args.PushNil();
    }
    const Ptr<PlaybackController> controller = Play(agent, animation, options);
    if (!controller || ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnController(state, controller.Get());
    return lua_yield(state, 0);
}

ENGINE_SCRIPT_API(Animations, PlayAnimationLooping, "OOb") {
    Agent* agent = args.AgentArg(1);
    Animation* animation = ToAnimation(args, 2);
    PlayOptions options;
    options.mbMirrored = args.Count() >= 3 && args.Bool(3);
    options.mForm = PlayForm::eLooping;
    options.mbLooping = true;
    args.Clear();
    if (agent == nullptr || animation == nullptr) {
        return args.PushNil();
    }
    return PushController(args, Play(agent, animation, options));
}

ENGINE_SCRIPT_API(Animations, PlayAnimationMirrored, "OOb") {
    Agent* agent = args.AgentArg(1);
    Animation* animation = ToAnimation(args, 2);
    PlayOptions options;
    options.mForm = PlayForm::eMirrored;
    options.mbMirrored = true;
    options.mbLooping = args.Count() >= 3 && args.Bool(3);
    args.Clear();
    if (agent == nullptr || animation == nullptr) {
        return args.PushNil();
    }
    return PushController(args, Play(agent, animation, options));
}

// Creates nothing: the call's own arguments come back, followed by false.
ENGINE_SCRIPT_API(Animations, AnimationCreate, "") {
    if (!args.Room(1)) {
        return 0;
    }
    lua_pushboolean(args.State(), 0);
    return args.Count() + 1;
}

ENGINE_SCRIPT_API(Animations, AnimationGetName, "O") {
    Animation* animation = ToAnimation(args, 1);
    args.Clear();
    return animation != nullptr ? args.PushKey(animation->mName) : args.PushNil();
}

ENGINE_SCRIPT_API(Animations, AnimationGetLength, "O") {
    Animation* animation = ToAnimation(args, 1);
    args.Clear();
    return args.PushNumber(animation != nullptr ? animation->mLength : 0.0f);
}

// The animation may be playing, even under the script value computing now: the animation
// manager takes its values out of the mix before they go.
ENGINE_SCRIPT_API(Animations, AnimationClear, "O") {
    Animation* animation = ToAnimation(args, 1);
    args.Clear();
    return args.PushBool(animation != nullptr && AnimationManager::ClearAnimation(animation));
}

// Appends a script-computed value described by the table (argument 2) to the animation, which
// owns it from then on. A missing animation, or a table that describes no value (not a table,
// an unknown or unmixable "data_type"), adds nothing and gives false.
ENGINE_SCRIPT_API(Animations, AnimationAddLuaEntry, "Ot") {
    Animation* animation = ToAnimation(args, 1);
    bool added = false;
    if (animation != nullptr) {
        auto* value = new LuaAnimatedValueBase();
        added = value->InitFromTable(args.State(), 2) && animation->AddValue(value);
        if (!added) {
            delete value;
        }
    }
    args.Clear();
    return args.PushBool(added);
}

} // namespace
