// IdleInstance: plays the idles of one idle slot of one idle group: at most one settled, looping
// idle chore at a time, cross-fading when a new idle replaces it and when the slot is stopped.
// Each idle is a chore instance under a playback controller of its own; the instance keeps the
// settled controller (current), the controllers fading in (incoming, in start order) and those
// fading out (outgoing), and moves them between the sets from the controllers' fade-finished
// callbacks.
//
// Settings are resolved when used: the instance's override, else the slot's defaults in the
// preferences (GetIdleSlotDefaults), else 0.25 s, eased, priority 100. Every idle starts at the
// next priority, so one fading in over another is above it; once settled it drops to the base
// priority and the counter restarts just above.
//
// Invariants: a fade-finished delegate bound to this instance hangs only on a controller of
// incoming or outgoing (none on current, none once a controller leaves the sets), so a
// destroyed instance is never called back. The instance never deletes a controller: it stops
// and kills it and lets its reference go; the controller sweep deletes it. IsActive is false
// exactly when all three sets are empty.
//
// Lifetime: owned by its IdleGroup (held by Ptr; deleted with the last reference).
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Acting/IdleSlotDefaults.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class Chore;

class IdleInstance {
public:
    // Unset overrides, no controllers, next priority = the base priority.
    explicit IdleInstance(int32_t slot);
    // KillAll.
    ~IdleInstance();
    IdleInstance(const IdleInstance&) = delete;
    IdleInstance& operator=(const IdleInstance&) = delete;

    // Starts idle in the slot with style and time (time -1: the slot's default time; 0: a cut).
    // An empty or unloadable chore stops the slot instead.
    void Play(const Handle<Chore>& idle, int32_t style, float time);
    // Stops the slot with style and time (-1: the slot's default out time).
    void Stop(int32_t style, float time);
    // Current is set, or a controller is fading in or out.
    bool IsActive() const;
    // Stops and kills every controller and empties all three sets.
    void KillAll();

    // Fade-finished callbacks (delegates on the controllers).
    void OnTransitionInDone(PlaybackController* controller);
    void OnTransitionOutDone(PlaybackController* controller);
    // Removes this instance's delegates from every incoming controller.
    void DetachFromIncoming();

    // Resolved settings (see the class comment).
    float GetTransitionInTime() const;
    float GetTransitionTime() const;
    float GetTransitionOutTime() const;
    int32_t GetTransitionInStyle() const;
    int32_t GetTransitionStyle() const;
    int32_t GetTransitionOutStyle() const;
    int32_t GetBasePriority() const;
    // The slot's record in the preferences, or null.
    IdleSlotDefaults* GetSlotDefaults() const;

    IdleSlotDefaults& GetOverrides() { return mOverrides; }
    int32_t GetSlot() const { return mSlot; }
    int32_t GetNextPriority() const { return mNextPriority; }
    PlaybackController* GetCurrent() const { return mpCurrent.Get(); }
    const DCArray<Ptr<PlaybackController>>& GetIncoming() const { return mIncoming; }
    const DCArray<Ptr<PlaybackController>>& GetOutgoing() const { return mOutgoing; }
    // Validating builds: every controller of the sets is present and in one set once (current
    // in neither list), so that each has at most the one delegate its set gives it.
    void Validate() const;

private:
    // The chore under a new controller at the next priority; null when no instance results.
    Ptr<PlaybackController> StartChore(Chore* chore);
    // Removes this instance's delegates from controller, stops and kills it.
    void EndController(PlaybackController* controller);

    IdleSlotDefaults mOverrides;
    Ptr<PlaybackController> mpCurrent;
    DCArray<Ptr<PlaybackController>> mIncoming;
    DCArray<Ptr<PlaybackController>> mOutgoing;
    int32_t mNextPriority = 0;
    int32_t mSlot = 0;

public:
    // Counted by the owning group's Ptr; deleted at zero.
    AtomicRefCount mRefCount;
};

template <>
struct PtrTraits<IdleInstance> : PtrHookCountedDeleting<IdleInstance, &IdleInstance::mRefCount> {};
