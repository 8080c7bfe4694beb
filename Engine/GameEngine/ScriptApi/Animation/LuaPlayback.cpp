// The script functions over playback controllers: play, pause, stop, kill and wait; fades;
// time, length, time scale, contribution, sound volume and priority; the flag switches
// (looping, mirrored, end and begin pause, time sync, voice, music, ambient, drift); names,
// scenes, parents and the chore a controller plays.
//
// A controller argument is the table of a controller, or of a resource record whose object is
// one. Anything else is no controller: setters then do nothing, and readers answer their
// fixed value (nil, 0, 1 for the time scale, false for the predicates).
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

namespace {

PlaybackController* ToController(const ScriptArguments& args, int index) {
    return args.Has(index) ? ScriptManager::ToPlaybackController(args.State(), index) : nullptr;
}

int PushController(const ScriptArguments& args, PlaybackController* controller) {
    if (controller == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller,
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

// Sets or clears flag from argument 2's truth value.
int SetFlag(const ScriptArguments& args, uint32_t flag) {
    PlaybackController* controller = ToController(args, 1);
    const bool on = args.Bool(2);
    args.Clear();
    if (controller != nullptr) {
        controller->mFlags = on ? (controller->mFlags | flag) : (controller->mFlags & ~flag);
    }
    return 0;
}

// Calls action with the controller and argument 2 as a number.
template <class Action>
int WithNumber(const ScriptArguments& args, Action action) {
    PlaybackController* controller = ToController(args, 1);
    const float number = args.Float(2);
    args.Clear();
    if (controller != nullptr) {
        action(*controller, number);
    }
    return 0;
}

template <class Action>
int WithController(const ScriptArguments& args, Action action) {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    if (controller != nullptr) {
        action(*controller);
    }
    return 0;
}

// Started this frame or active in the mix.
bool IsRunning(const PlaybackController* controller) {
    return controller != nullptr && controller->IsPlaying();
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerPlay, "o") {
    return WithController(args, [](PlaybackController& controller) { controller.Play(); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerPause, "o") {
    return WithController(args, [](PlaybackController& controller) { controller.Pause(); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerStop, "o") {
    return WithController(args, [](PlaybackController& controller) { controller.Stop(); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerKill, "o") {
    return WithController(args, [](PlaybackController& controller) { controller.Kill(); });
}

// Suspends the calling script thread until the controller reaches its end; returns at once
// when it is neither started nor active (it would never end) or no script thread runs.
ENGINE_SCRIPT_API(PlaybackControllers, ControllerWait, "o") {
    lua_State* const state = args.State();
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    if (!IsRunning(controller) || ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnController(state, controller);
    return lua_yield(state, 0);
}

// Curve 1 when eased, else 0 (linear).
int FadeCurve(const ScriptArguments& args) {
    return args.Bool(3) ? 1 : 0;
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerFadeIn, "onb") {
    PlaybackController* controller = ToController(args, 1);
    const float time = args.Float(2);
    const int curve = FadeCurve(args);
    args.Clear();
    if (controller != nullptr) {
        controller->FadeIn(time, curve);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerFadeOut, "onb") {
    PlaybackController* controller = ToController(args, 1);
    const float time = args.Float(2);
    const int curve = FadeCurve(args);
    args.Clear();
    if (controller != nullptr) {
        controller->FadeOut(time, curve);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerFadeTo, "onnb") {
    PlaybackController* controller = ToController(args, 1);
    const float time = args.Float(2);
    const float target = args.Float(3);
    const bool pauseAtEnd = args.Count() >= 4 && args.Bool(4);
    args.Clear();
    if (controller != nullptr) {
        // Fades run on the controller's own contribution (see PlaybackController::FadeIn): the
        // fade starts from it, so the effective contribution a script reads does not jump at the
        // start of a fade under a parent below 1. For a root the two are the same.
        controller->FadeTo(time, controller->mContribution, target, pauseAtEnd, 0);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetTimeScale, "on") {
    return WithNumber(args,
                      [](PlaybackController& controller, float scale) { controller.mTimeScale = scale; });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerGetTimeScale, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    return args.PushNumber(controller != nullptr ? controller->GetEffectiveTimeScale() : 1.0f);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerGetLength, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    return controller != nullptr ? args.PushNumber(controller->mLength) : args.PushNil();
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetLength, "on") {
    return WithNumber(args,
                      [](PlaybackController& controller, float length) { controller.SetLength(length); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerIsPlaying, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    return args.PushBool(IsRunning(controller));
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerIsPaused, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    return args.PushBool(controller != nullptr && controller->IsPaused());
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetVolume, "on") {
    return WithNumber(
        args, [](PlaybackController& controller, float weight) { controller.SetContribution(weight); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetContribution, "on") {
    return WithNumber(
        args, [](PlaybackController& controller, float weight) { controller.SetContribution(weight); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetSoundVolume, "on") {
    return WithNumber(
        args, [](PlaybackController& controller, float volume) { controller.SetSoundVolume(volume); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerGetContribution, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    return args.PushNumber(controller != nullptr ? controller->mEffectiveContribution : 0.0f);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerGetTime, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    return args.PushNumber(controller != nullptr ? controller->mCurrentTime : 0.0f);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetTime, "on") {
    return WithNumber(args, [](PlaybackController& controller, float time) {
        controller.SetTime(time);
        controller.mFlags |= PlaybackController::eFlag_TimeSetExplicitly;
    });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetTimePercent, "on") {
    return WithNumber(
        args, [](PlaybackController& controller, float fraction) { controller.SetTimePercent(fraction); });
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetLooping, "ob") {
    return SetFlag(args, PlaybackController::eFlag_Looping);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetMirrored, "ob") {
    return SetFlag(args, PlaybackController::eControllerFlag_Mirrored);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetEndPause, "ob") {
    return SetFlag(args, PlaybackController::eFlag_EndPause);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetBeginPause, "ob") {
    return SetFlag(args, PlaybackController::eFlag_BeginPause);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerDisableTimeSync, "ob") {
    return SetFlag(args, PlaybackController::eFlag_NoTimeSync);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetVoice, "ob") {
    return SetFlag(args, PlaybackController::eFlag_Voice);
}

// Language lines are voice lines: the same bit.
ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetLanguage, "ob") {
    return SetFlag(args, PlaybackController::eFlag_Voice);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetMusic, "ob") {
    return SetFlag(args, PlaybackController::eFlag_Music);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetAmbient, "ob") {
    return SetFlag(args, PlaybackController::eFlag_Ambient);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerDrift, "ob") {
    return SetFlag(args, PlaybackController::eFlag_Drift);
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetName, "os") {
    PlaybackController* controller = ToController(args, 1);
    const String name = args.Text(2);
    args.Clear();
    if (controller != nullptr) {
        controller->mName = Symbol(name);
    }
    return 0;
}

// The newest controller of the name.
ENGINE_SCRIPT_API(PlaybackControllers, ControllerFind, "s") {
    const String name = args.Text(1);
    args.Clear();
    return PushController(args, PlaybackController::Find(Symbol(name)));
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetPriority, "on") {
    PlaybackController* controller = ToController(args, 1);
    const int32_t priority = args.Int(2);
    args.Clear();
    if (controller != nullptr) {
        controller->SetPriority(priority);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerGetPriority, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    return controller != nullptr ? args.PushNumber(controller->mPriority) : args.PushNil();
}

ENGINE_SCRIPT_API(PlaybackControllers, ControllerSetScene, "oO") {
    PlaybackController* controller = ToController(args, 1);
    Scene* scene = args.Has(2) ? ScriptManager::ToScene(args.State(), 2) : nullptr;
    args.Clear();
    if (controller != nullptr && scene != nullptr) {
        controller->SetScene(scene);
    }
    return 0;
}

// The chore resource the controller's chore instance plays (its entry's script object); nil
// without a controller or a chore instance.
ENGINE_SCRIPT_API(PlaybackControllers, ControllerGetChore, "o") {
    PlaybackController* controller = ToController(args, 1);
    args.Clear();
    const auto* inst = controller != nullptr ? static_cast<const ChoreInst*>(controller->FindObjData(
                                                   GetMetaClassDescription<ChoreInst>(), Symbol()))
                                             : nullptr;
    if (inst == nullptr || inst->GetChoreHandle().IsEmpty()) {
        return args.PushNil();
    }
    ScriptManager::PushHandleObjectInfo(args.State(), inst->GetChoreHandle());
    return 1;
}

// The topmost controller above (the controller itself when it has none), or with false as
// argument 2 the direct parent (nil when none).
ENGINE_SCRIPT_API(PlaybackControllers, ControllerGetParent, "ob") {
    PlaybackController* controller = ToController(args, 1);
    const bool topmost = args.Count() <= 1 || args.Bool(2);
    args.Clear();
    if (controller == nullptr) {
        return args.PushNil();
    }
    return PushController(args, topmost ? controller->GetRoot() : controller->mpParent.Get());
}

} // namespace
