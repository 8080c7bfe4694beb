// ActingPaletteClass::PaletteClassStatus: one agent acting out one palette class group (or one
// idle given directly) in one style layer. The status plays the idle under its own looping
// controller, blends it in over the status it replaces (continuing at that idle's phase), publishes
// the group's talking idle and mumble-mouth animation on the agent, stops the replaced status once
// its own fade-in completes and blends out when it is stopped itself.
//
// States: 1 starting, 2 fading in, 3 playing, 4 fading out, 5 finished. A status in state 5 holds
// no controller, no previous status and no class; the monitor deletes it at its next update.
//
// Invariants: a status's OnPreviousFinished delegate hangs only on the finished callbacks of its
// mpPrevious, and its OnControllerDone delegate only on mpController's done callbacks, so neither
// object ever calls back a status that forgot it. mpPrevious is a plain pointer: the previous
// status calls its finished callbacks (and so clears every mpPrevious naming it) before it goes.
//
// Lifetime: the registry of its layer owns it (Ptr, counted, deleting at zero); deleting it stops
// and finishes a controller that still plays, so no idle is left looping with nobody to stop it.
// ActingPaletteClass::PaletteClassMonitor, one per process, deletes the finished statuses once a
// frame.
//
// Threads: main thread only (the per-frame walk over Periodic objects, script and dialog calls).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Ptr.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>
#include <memory>

class ActingPaletteClass::PaletteClassStatus final : public Periodic {
public:
    enum State : int32_t {
        eState_Starting = 1,
        eState_FadingIn = 2,
        eState_Playing = 3,
        eState_FadingOut = 4,
        eState_Finished = 5,
    };
    enum Kind : int32_t {
        eKind_Class = 1,
        eKind_Idle = 2,
    };
    static constexpr int32_t kBasePriority = -600;
    static constexpr int32_t kReplacedLayer2Priority = -601;
    // The fade-out of a replaced status once its successor has blended in.
    static constexpr float kReplacedFadeTime = 0.01f;

    explicit PaletteClassStatus(bool callerFlag = false);
    // Calls the finished callbacks, stops and finishes a controller that still plays, detaches.
    ~PaletteClassStatus() override;
    PaletteClassStatus(const PaletteClassStatus&) = delete;
    PaletteClassStatus& operator=(const PaletteClassStatus&) = delete;

    // State 1: Start; state 2: the fade-in's end stops the previous status; state 4: the end of
    // the fade-out finishes the status.
    void Update() override;
    // Chooses the blend time, starts the idle's controller and takes over the previous status's
    // phase; without a controller goes straight to state 3.
    void Start();
    // Fades out over fadeTime (-1: the group's transition time); a stop without time or without
    // anything playing finishes the status at once.
    void Stop(float fadeTime);
    void Finish();
    void Detach();
    // Delegates: the previous status finished or goes; the controller finished or was killed.
    void OnPreviousFinished(PaletteClassStatus* previous);
    void OnControllerDone(PlaybackController* controller);
    // The group played (class statuses); null for an idle status or a finished one.
    ActingPaletteGroup* FindGroup() const;
    // Calls mFinishedCallbacks with this status.
    void CallFinishedCallbacks();
    // The delegates of this status's members that the controller's done callbacks and the
    // previous status's finished callbacks hold. Two made for the same member compare equal,
    // which is how one is removed from a ring again.
    std::unique_ptr<FunctionBase>
    MakeControllerCallback(void (PaletteClassStatus::*method)(PlaybackController*));
    std::unique_ptr<FunctionBase> MakeStatusCallback(void (PaletteClassStatus::*method)(PaletteClassStatus*));

    WeakPtr<Agent> mpAgent;
    ActingPaletteClass* mpPaletteClass = nullptr;
    int32_t mPaletteGroupID = -1;
    Ptr<PlaybackController> mpController;
    PaletteClassStatus* mpPrevious = nullptr;
    int32_t mRequesterID = -1;
    int32_t mState = eState_Starting;
    int32_t mPriority = kBasePriority;
    HandleBase mhResource;
    AnimOrChore mIdle;
    int32_t mKind = eKind_Class;
    // Given by the caller and kept; nothing here reads it.
    bool mbCallerFlag = false;
    // Called with this status (a PaletteClassStatus*) when it finishes and when it goes.
    Callbacks mFinishedCallbacks;
    // Counted by the registry's Ptr; deleted at zero.
    AtomicRefCount mRefCount;

private:
    // Stops mpPrevious (when set) with the replaced fade time.
    void StopPrevious();
};

template <>
struct PtrTraits<ActingPaletteClass::PaletteClassStatus>
    : PtrHookCountedDeleting<ActingPaletteClass::PaletteClassStatus,
                             &ActingPaletteClass::PaletteClassStatus::mRefCount> {};

ENGINE_TYPE_NAME(ActingPaletteClass::PaletteClassStatus);

// One agent's statuses in one style layer, oldest first (the last is current); the array owns
// them.
using PaletteClassStatusArray = DCArray<Ptr<ActingPaletteClass::PaletteClassStatus>>;
// One style layer's registry: "<agent>:<scene>" to the agent's statuses. Entries stay when they
// empty.
using PaletteClassStatusRegistry = Map<String, PaletteClassStatusArray>;

// Deletes the finished statuses once a frame. One instance lives for the whole process.
class ActingPaletteClass::PaletteClassMonitor final : public Periodic {
public:
    void Update() override;
    // The process's monitor (made on first use).
    static PaletteClassMonitor& Get();
};
