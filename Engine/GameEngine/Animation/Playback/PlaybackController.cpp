/*
 * Advances playing time and hands weights to mixer entries for controllers kept in one global list
 * and linked into parent and child trees. UpdateAll walks the list once per frame: it applies
 * pending script releases, advances time and fades, and turns a reached end into end and done
 * callbacks on the following pass. Contribution, sound volume and mixer activity flow from parent
 * to child, and a change in the weight reaches the attached mixer entries through
 * TellContribution. Dropping the last reference does not delete a controller; UpdateAll and
 * DeleteUnreferenced do that when they find a count of zero. Callbacks can release controllers, so
 * code that goes on using one after running them holds a Ptr to it first.
 */
#include "GameEngine/Animation/Playback/PlaybackController.h"

#include "Containers/Templates/Set.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectInfo.h"

#include <algorithm>
#include <cmath>

namespace {

struct ControllerList {
    PlaybackController* mpFirst = nullptr;
    PlaybackController* mpLast = nullptr;
    int32_t mCount = 0;
    // Set while a walk deletes a controller. A destructor run from there (object data such as a
    // chore instance killing the controller it holds) may ask for DeleteUnreferenced; deleting
    // at once could free the controller the walk visits next, so the request only makes the
    // walk run another round.
    bool mbDeleting = false;
    bool mbDeleteAgain = false;
};

// A function-local static is built on first use, so a controller constructed during static
// initialization still finds a ready list.
ControllerList& ControllerListState() {
    static ControllerList list;
    return list;
}

// Deletes one controller of the list with the walk's guard set (see mbDeleting).
void DeleteInWalk(PlaybackController* controller) {
    // The earlier value is put back, not false, so a nested delete does not lift the guard of the
    // one around it.
    ControllerList& list = ControllerListState();
    const bool outer = list.mbDeleting;
    list.mbDeleting = true;
    delete controller;
    list.mbDeleting = outer;
}

// The looping advance never wraps more than this many times by subtraction; past it the wrap
// count is worked out arithmetically, so an enormous or infinite time scale cannot hang a frame.
constexpr int32_t kMaxStepwiseWraps = 64;

// Without a scene time runs at full speed; an inactive scene gives 0, which holds its controllers
// at their current time without pausing them.
float ControllerSceneFactor(Scene* scene) {
    if (scene == nullptr) {
        return 1.0f;
    }
    return scene->IsActive() ? scene->GetTimeScale() : 0.0f;
}

} // namespace

// New controllers go to the tail. A walk in progress therefore still reaches one made by a
// callback, and Find, which searches from the tail, meets the newest first.
PlaybackController::PlaybackController() {
    ControllerList& list = ControllerListState();
    mpPrevInList = list.mpLast;
    if (list.mpLast != nullptr) {
        list.mpLast->mpNextInList = this;
    } else {
        list.mpFirst = this;
    }
    list.mpLast = this;
    ++list.mCount;
}

PlaybackController::~PlaybackController() {
    // Detaching comes first, while the tree links and mixer entries are still intact. It also
    // takes this controller's delegate off the parent's done callbacks, which would otherwise call
    // a destroyed object.
    if (mpParent) {
        DetachFromParent(mpParent.Get());
    }
    ControllerList& list = ControllerListState();
    (mpPrevInList != nullptr ? mpPrevInList->mpNextInList : list.mpFirst) = mpNextInList;
    (mpNextInList != nullptr ? mpNextInList->mpPrevInList : list.mpLast) = mpPrevInList;
    mpPrevInList = mpNextInList = nullptr;
    --list.mCount;
    if ((mFlags & eFlag_ScriptBound) != 0) {
        UnbindScriptObject();
    }
    // Mixer entries hold a reference, so none can be left; unlink defensively all the same.
    while (mpFirstMixerValue != nullptr) {
        DetachMixerValue(mpFirstMixerValue);
    }
    ReleaseResourceLocks();
    mEndCallbacks.Clear();
    mDoneCallbacks.Clear();
    mActiveChangedCallbacks.Clear();
    mFadeDoneCallbacks.Clear();
    // Children left in the tree lose their parent link before the links are released.
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;) {
        // The sibling is read before the child's parent link is released, so the walk does not
        // depend on the child afterwards.
        PlaybackController* next = child->mpNextSibling.Get();
        child->mpParent.Release();
        child = next;
    }
    mpNextSibling.Release();
    mpFirstChild.Release();
    mpParent.Release();
    mpScene = nullptr;
}

// --- The global list ---

PlaybackController* PlaybackController::GetFirst() {
    return ControllerListState().mpFirst;
}

int32_t PlaybackController::GetCount() {
    return ControllerListState().mCount;
}

void PlaybackController::UpdateAll(float gameDelta, float realDelta) {
    int32_t deleted = 0;
    for (PlaybackController* controller = ControllerListState().mpFirst; controller != nullptr;) {
        // Hold the controller while its callbacks run: they may release the last outside Ptr.
        {
            Ptr<PlaybackController> hold(controller);
            if ((controller->mFlags & eFlag_ScriptReleasePending) != 0) {
                controller->ApplyScriptRelease();
            }
            // Controllers with eFlag_NoTimeSync are gated by the real delta, so they are still
            // processed when the game delta is 0. With a delta of 0 or less nothing advances and a
            // reached end waits.
            const float delta = (controller->mFlags & eFlag_NoTimeSync) != 0 ? realDelta : gameDelta;
            if (delta > 0.0f) {
                // The first pass after a start only clears the flag, so the starting time is shown
                // for one frame before time moves.
                if ((controller->mFlags & eFlag_StartedThisFrame) != 0) {
                    controller->mFlags &= ~eFlag_StartedThisFrame;
                } else if ((controller->mFlags & eFlag_EndReached) != 0) {
                    controller->RunCallbacks(controller->mEndCallbacks);
                    controller->mFlags &= ~eFlag_EndReached;
                    // A controller that paused at its end is only marked done: Finish is not
                    // called, so the done callbacks do not run and it keeps its weight in the
                    // mixers.
                    if ((controller->mFlags & eFlag_Paused) != 0) {
                        controller->mFlags |= eFlag_Done;
                    } else {
                        controller->Finish();
                    }
                } else {
                    controller->Advance(gameDelta, realDelta);
                }
            }
        }
        // Read after the callbacks, because they may have added or deleted neighbours, and before
        // the delete below, which frees the link.
        PlaybackController* next = controller->mpNextInList;
        if (controller->mRefCount.Get() == 0) {
            DeleteInWalk(controller);
            ++deleted;
        }
        controller = next;
    }
    // Deleting a controller drops its references to others, possibly to ones this walk has already
    // passed, so another sweep is needed.
    if (deleted > 0 || ControllerListState().mbDeleteAgain) {
        DeleteUnreferenced();
    }
}

void PlaybackController::DeleteUnreferenced() {
    ControllerList& list = ControllerListState();
    if (list.mbDeleting) {
        list.mbDeleteAgain = true;
        return;
    }
    // Script objects let go since the last pass give their references back first.
    for (PlaybackController* controller = list.mpFirst; controller != nullptr;
         controller = controller->mpNextInList) {
        if ((controller->mFlags & eFlag_ScriptReleasePending) != 0) {
            controller->ApplyScriptRelease();
        }
    }
    int32_t deleted = 0;
    // Rounds repeat until one deletes nothing. If A holds the last reference to B and B stands
    // earlier in the list, the first round deletes A, the second B, and the third finds nothing
    // and ends the loop.
    do {
        deleted = 0;
        list.mbDeleteAgain = false;
        for (PlaybackController* controller = list.mpFirst; controller != nullptr;) {
            PlaybackController* next = controller->mpNextInList;
            if (controller->mRefCount.Get() == 0) {
                // A destructor releases its links, which may leave the next one unreferenced
                // but never deletes it: the walk stays valid.
                DeleteInWalk(controller);
                ++deleted;
            }
            controller = next;
        }
    } while (deleted > 0 || list.mbDeleteAgain);
}

// Controllers already done are not skipped, so any callbacks still registered on them run again.
// Those added by a callback during the walk are at the tail and are reached too.
void PlaybackController::KillAll() {
    for (PlaybackController* controller = ControllerListState().mpFirst; controller != nullptr;) {
        Ptr<PlaybackController> hold(controller);
        controller->RunCallbacks(controller->mEndCallbacks);
        controller->Finish();
        controller = controller->mpNextInList;
    }
    DeleteUnreferenced();
}

PlaybackController* PlaybackController::Find(const Symbol& name) {
    for (PlaybackController* controller = ControllerListState().mpLast; controller != nullptr;
         controller = controller->mpPrevInList) {
        if (controller->mName == name) {
            return controller;
        }
    }
    return nullptr;
}

void PlaybackController::MarkAllTimeSet() {
    for (PlaybackController* controller = ControllerListState().mpFirst; controller != nullptr;
         controller = controller->mpNextInList) {
        controller->mFlags |= eFlag_TimeSetExplicitly;
    }
}

void PlaybackController::MarkSceneTimeSet(Scene* scene) {
    for (PlaybackController* controller = ControllerListState().mpFirst; controller != nullptr;
         controller = controller->mpNextInList) {
        if (scene != nullptr && controller->GetScene() == scene) {
            controller->mFlags |= eFlag_TimeSetExplicitly;
        }
    }
}

void PlaybackController::FinishSceneControllers(Scene* scene) {
    if (scene == nullptr) {
        return;
    }
    for (PlaybackController* controller = ControllerListState().mpFirst; controller != nullptr;) {
        Ptr<PlaybackController> hold(controller);
        // The scene is the one of the tree's root. Controllers already marked done are passed over
        // so that their end and done callbacks do not run a second time.
        if (controller->GetScene() == scene && (controller->mFlags & eFlag_Done) == 0) {
            controller->Kill();
        }
        controller = controller->mpNextInList;
    }
}

void PlaybackController::RunCallbacks(Callbacks& callbacks) {
    // Callbacks take the address of their argument, so what is passed is a pointer to the
    // controller pointer, not the controller itself.
    PlaybackController* self = this;
    callbacks.Call(&self, nullptr);
}

// --- Tree ---

PlaybackController* PlaybackController::GetRoot() {
    PlaybackController* root = this;
    while (root->mpParent) {
        root = root->mpParent.Get();
    }
    return root;
}

Ptr<PlaybackController> PlaybackController::GetRootController() {
    return Ptr<PlaybackController>(GetRoot());
}

// Moves this controller, with its children, under another parent, or makes it a root when parentIn
// is null. Only self-parenting is refused; the caller must not pass a descendant, since GetRoot
// would then follow parent links in a circle.
void PlaybackController::SetParent(const Ptr<PlaybackController>& parentIn) {
    Ptr<PlaybackController> parent = parentIn; // parentIn may be a link released below
    if (parent.Get() == this) {
        return;
    }
    if (mpParent) {
        DetachFromParent(mpParent.Get());
    }
    mpParent = parent;
    if (!parent) {
        return;
    }
    // When the parent is done the child detaches itself. DetachFromParent removes this same
    // delegate, so there is one per parent link.
    parent->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &PlaybackController::DetachFromParent));
    mpNextSibling = parent->mpFirstChild;
    parent->mpFirstChild = this;
    if ((mFlags & eFlag_SyncToParent) != 0) {
        ++parent->mSyncedChildCount;
        SetCurrentTime(parent->mCurrentTime);
    }
    if ((mFlags & eFlag_ContributionHeld) == 0) {
        // The effective weight is the product down the tree: under a parent at 0.5 a child with
        // 0.8 of its own gets 0.4. The children are updated without telling the mixers, because
        // the forced SetMixerActive at the end does that for the whole subtree.
        const float effective = parent->mEffectiveContribution * mContribution;
        if (effective != mEffectiveContribution) {
            mEffectiveContribution = effective;
            PushEffectiveToChildren(false);
        }
    }
    const float volume = parent->mEffectiveSoundVolume * mSoundVolume;
    if (volume != mEffectiveSoundVolume) {
        mEffectiveSoundVolume = volume;
        PushSoundVolumeToChildren();
    }
    // Forced, so the new weights go out even where the active flag does not change. It has to stay
    // after the contribution is worked out, since it passes on mEffectiveContribution.
    SetMixerActive((parent->mFlags & eFlag_MixerActive) != 0, true);
}

// Runs as the parent's done callback as well as from SetParent and the destructor. A call for
// anything but the current parent is ignored, so a late one cannot break a newer link.
void PlaybackController::DetachFromParent(PlaybackController* parent) {
    if (parent == nullptr || mpParent.Get() != parent) {
        return;
    }
    // Releasing mpParent below may drop the last counted reference, and the parent's synced child
    // count is still changed after that.
    Ptr<PlaybackController> hold(parent);
    parent->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &PlaybackController::DetachFromParent));
    parent->mActiveChangedCallbacks.RemoveCallback(
        *MakeMethodDelegate(this, &PlaybackController::OnMasterActiveChanged));
    // Unlink from the parent's child list.
    if (parent->mpFirstChild.Get() == this) {
        parent->mpFirstChild = mpNextSibling;
    } else {
        for (PlaybackController* child = parent->mpFirstChild.Get(); child != nullptr;
             child = child->mpNextSibling.Get()) {
            if (child->mpNextSibling.Get() == this) {
                child->mpNextSibling = mpNextSibling;
                break;
            }
        }
    }
    // Released only now, because the unlinking above had to copy it into the list to keep the
    // following siblings attached.
    mpNextSibling.Release();
    mpParent.Release();
    if ((mFlags & eFlag_SyncToParent) != 0) {
        if (parent->mSyncedChildCount > 0) {
            --parent->mSyncedChildCount;
        }
        // A synced controller showed its parent's time; from here on it shows its own mTime, which
        // SetTimeOutsideLength kept up to date meanwhile.
        SetCurrentTime(mTime);
    }
    if ((mFlags & eFlag_ContributionHeld) == 0 && mEffectiveContribution != mContribution) {
        mEffectiveContribution = mContribution;
        PushEffectiveToChildren(false);
    }
    if (mEffectiveSoundVolume != mSoundVolume) {
        mEffectiveSoundVolume = mSoundVolume;
        PushSoundVolumeToChildren();
    }
    // As a root it answers for itself: a child that was started plays on alone after its parent
    // has gone, and one that was not leaves the mixers. The subtree is forced because its
    // effective weights were changed silently above.
    const bool started = (mFlags & eFlag_Started) != 0;
    mFlags = started ? (mFlags | eFlag_MixerActive) : (mFlags & ~eFlag_MixerActive);
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;
         child = child->mpNextSibling.Get()) {
        child->SetMixerActive(started, true);
    }
    if (!started) {
        DropMixerContribution();
    } else {
        SetMixerContribution(mEffectiveContribution);
    }
}

// Searches the global list instead of the child links, so a null parent collects the controllers
// that have no parent.
void PlaybackController::CollectChildren(PlaybackController* parent, Set<Ptr<PlaybackController>>& out) {
    for (PlaybackController* controller = ControllerListState().mpFirst; controller != nullptr;
         controller = controller->mpNextInList) {
        if (controller->mpParent.Get() == parent) {
            out.insert(Ptr<PlaybackController>(controller));
        }
    }
}

void PlaybackController::SyncTimeToParent() {
    // The parent counts a synced child once, however often this is called. Without a parent only
    // the flag is set, and SetParent does the counting later.
    if (mpParent && (mFlags & eFlag_SyncToParent) == 0) {
        ++mpParent->mSyncedChildCount;
    }
    mFlags |= eFlag_SyncToParent;
    if (mpParent) {
        SetCurrentTime(mpParent->mCurrentTime);
    }
}

// --- Resource locks ---

void PlaybackController::AddResourceLock(HandleObjectInfo* info) {
    if (info == nullptr) {
        return;
    }
    // Locked before it is stored, and unlocked again if the array cannot grow. Adding the same
    // resource twice takes two locks and stores two entries, which ReleaseResourceLocks gives back
    // one by one.
    info->ModifyLockCount(1);
    if (mLockedResources.Push(info) == nullptr) {
        info->ModifyLockCount(-1);
    }
}

void PlaybackController::ReleaseResourceLocks() {
    for (HandleObjectInfo* info : mLockedResources) {
        info->ModifyLockCount(-1);
    }
    mLockedResources.ClearElements();
}

// --- Playing ---

void PlaybackController::Activate() {
    if ((mFlags & eFlag_MixerActive) != 0) {
        return;
    }
    mFlags |= eFlag_Started;
    // Only a root switches the mixers on. A child records that it was started and contributes once
    // its parent is mixer-active.
    if (!mpParent) {
        mFlags |= eFlag_MixerActive;
        for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;
             child = child->mpNextSibling.Get()) {
            child->SetMixerActive(true, false);
        }
        SetMixerContribution(mEffectiveContribution);
    }
    // Not reached when the controller was already mixer-active, so starting it again does not
    // repeat the notification.
    RunCallbacks(mActiveChangedCallbacks);
}

void PlaybackController::Play() {
    Activate();
    mFlags &= ~eFlag_Paused;
    mFlags |= eFlag_StartedThisFrame;
}

// Pausing also starts: the controller enters the mixers and holds its value there while Advance
// leaves its time alone.
void PlaybackController::Pause() {
    Activate();
    mFlags |= eFlag_Paused | eFlag_StartedThisFrame;
}

// Runs neither end nor done callbacks and does not mark the controller done, so it can be played
// again, from the time it stopped at.
void PlaybackController::Stop() {
    mFlags &= ~(eFlag_Paused | eFlag_StartedThisFrame);
    if ((mFlags & eFlag_MixerActive) != 0) {
        SetActive(false);
    }
}

void PlaybackController::SetActive(bool active) {
    mFlags = active ? (mFlags | eFlag_Started) : (mFlags & ~eFlag_Started);
    // Under a parent only the started flag changes here; whether the controller is active in the
    // mixers stays the parent's decision.
    if (!mpParent) {
        SetMixerActive(active, false);
    }
    RunCallbacks(mActiveChangedCallbacks);
}

void PlaybackController::SetActiveIfChanged(bool active) {
    // Compared with the mixer state and not with eFlag_Started, so a started child under an
    // inactive parent counts as inactive.
    if (((mFlags & eFlag_MixerActive) != 0) == active) {
        return;
    }
    SetActive(active);
}

// Ends playing without the end callbacks, which Kill and UpdateAll run before calling it. Weights
// are dropped first, then the active and done callbacks run, and eFlag_Done is set last, so a done
// callback does not see the flag yet. Nothing stops a second call from running the remaining done
// callbacks again.
void PlaybackController::Finish() {
    Ptr<PlaybackController> hold(this);
    if ((mFlags & eFlag_MixerActive) != 0) {
        mFlags &= ~eFlag_Started;
        if (!mpParent) {
            mFlags &= ~eFlag_MixerActive;
            for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;
                 child = child->mpNextSibling.Get()) {
                child->SetMixerActive(false, false);
            }
            DropMixerContribution();
        }
        RunCallbacks(mActiveChangedCallbacks);
    }
    RunCallbacks(mDoneCallbacks);
    mFlags |= eFlag_Done;
}

void PlaybackController::Kill() {
    Ptr<PlaybackController> hold(this);
    RunCallbacks(mEndCallbacks);
    Finish();
}

void PlaybackController::CallEndCallbacks() {
    RunCallbacks(mEndCallbacks);
}

bool PlaybackController::IsPaused() {
    // Only the root's flag is read, so a paused child under a playing root reports false.
    return (GetRoot()->mFlags & eFlag_Paused) != 0;
}

void PlaybackController::Advance(float gameDelta, float realDelta) {
    if ((mFlags & eFlag_Started) == 0 || (mFlags & (eFlag_Paused | eFlag_ExternallyDriven)) != 0) {
        return;
    }
    // Too short to play: it ends within this pass, whereas a longer one sets eFlag_EndReached and
    // gets its callbacks on the next.
    if (mLength < 0.0001f) {
        Ptr<PlaybackController> hold(this);
        RunCallbacks(mEndCallbacks);
        Finish();
        return;
    }
    const float scene = ControllerSceneFactor(GetScene());
    const bool noSync = (mFlags & eFlag_NoTimeSync) != 0;
    float t = mCurrentTime + mTimeScale * (noSync ? realDelta : gameDelta) * scene;
    // The fade runs on the time before wrapping or clamping, so it must come before the branches
    // that change t.
    UpdateFade(t, scene * gameDelta);
    if (noSync) {
        t = 0.0f;
    }
    // A time exactly equal to the length is in range, so a looping controller shows its last
    // moment before it wraps.
    if (noSync || (t >= 0.0f && t <= mLength)) {
        SetTime(t);
    } else if ((mFlags & eFlag_Looping) != 0) {
        float shift = 0.0f;
        if (mTimeScale > 0.0f && t > mLength) {
            int32_t steps = 0;
            // With length 2 and t = 133, 64 steps bring t to 5. The arithmetic below then takes 2
            // more wraps at once, leaving t = 1, a further shift of -4 and 66 loops in all.
            while (t > mLength && steps < kMaxStepwiseWraps) {
                t -= mLength;
                shift -= mLength;
                ++mLoops;
                ++steps;
            }
            if (t > mLength) {
                // Too many wraps to take one by one (or an infinite time): count them at once.
                const double wraps = std::isfinite(t) ? std::floor(static_cast<double>(t) / mLength) : 0.0;
                t = std::isfinite(t) ? std::fmod(t, mLength) : 0.0f;
                shift -= static_cast<float>(wraps * mLength);
                // The cap keeps the conversion to int32_t in range when the wrap count is
                // enormous.
                mLoops += static_cast<int32_t>(std::min(wraps, 1.0e9));
            }
        } else if (mTimeScale <= 0.0f && t < 0.0f) {
            int32_t steps = 0;
            // Playing backwards adds lengths instead, and still counts loops upwards: with length
            // 2, t = -3 becomes -1 and then 1, so shift is +4 and mLoops grows by 2.
            while (t < 0.0f && steps < kMaxStepwiseWraps) {
                t += mLength;
                shift += mLength;
                ++mLoops;
                ++steps;
            }
            if (t < 0.0f) {
                const double wraps = std::isfinite(t) ? std::ceil(-static_cast<double>(t) / mLength) : 0.0;
                t = std::isfinite(t) ? static_cast<float>(t + wraps * mLength) : 0.0f;
                shift += static_cast<float>(wraps * mLength);
                mLoops += static_cast<int32_t>(std::min(wraps, 1.0e9));
            }
        }
        // A fade measured on the controller's time (mode 1) keeps its progress across the wrap.
        // With length 2 and a fade begun at 1.5, t = 2.25 wraps to 0.25 and the start moves to
        // -0.5, so 0.75 has passed either way.
        mFade.mStartTime += shift;
        SetTime(t);
    } else if (t > mLength) {
        // The last moment is set now and the end is handled on the next pass, so the final pose is
        // evaluated before the controller finishes.
        SetTime(mLength);
        mFlags |= eFlag_EndReached;
        if ((mFlags & eFlag_EndPause) != 0) {
            mFlags |= eFlag_Paused;
        }
    } else if (t < 0.0f) {
        // Playing backwards past 0 is an end too, with its own pause flag, eFlag_BeginPause.
        SetTime(0.0f);
        mFlags |= eFlag_EndReached;
        if ((mFlags & eFlag_BeginPause) != 0) {
            mFlags |= eFlag_Paused;
        }
    }
}

// --- Time ---

void PlaybackController::SetTimeOutsideLength(float t) {
    float length = mLength;
    if (length == 0.0f) {
        // A non-finite time never becomes the length.
        if (!std::isfinite(t) || std::fabs(t) >= kLargestTime) {
            t = 0.0f;
        }
        // A controller without a length takes the time as its length: setting 3 gives a length of
        // 3 and a time of 3.
        mLength = t;
        length = t;
    } else if (t > length && (mFlags & eFlag_Looping) == 0) {
        t = length;
    }
    if (length != 0.0f && (t < 0.0f || (t > length && (mFlags & eFlag_Looping) != 0))) {
        // A negative time wraps with or without looping: with length 4, -1 becomes 3. A time past
        // the end wraps only when looping, 9 becoming 1; otherwise it was already cut to the
        // length above.
        t = std::fmod(t, length);
        if (t < 0.0f) {
            t += length;
        }
    }
    if (length > 0.0f) {
        if (t <= 0.0f) {
            t = 0.0f;
        } else if (t > length) {
            t = length;
        }
    }
    // A NaN fails the comparisons above and fmod of an infinity gives a NaN, so this last check is
    // what keeps them out of mTime.
    if (!std::isfinite(t) || std::fabs(t) >= kLargestTime) {
        t = 0.0f;
    }
    mTime = t;
    // A synced controller stores its own time for when it is detached, but goes on showing its
    // parent's.
    if ((mFlags & eFlag_SyncToParent) == 0) {
        SetCurrentTime(mTime);
    }
}

void PlaybackController::SetChildrenCurrentTime(float time) {
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;
         child = child->mpNextSibling.Get()) {
        if ((child->mFlags & eFlag_SyncToParent) != 0) {
            child->SetCurrentTime(time);
        }
    }
}

float PlaybackController::GetEffectiveTimeScale() {
    Scene* scene = mpScene.Get();
    return mTimeScale * ControllerSceneFactor(scene);
}

// --- Mixing values ---

void PlaybackController::TellContribution(float oldValue, float newValue) {
    for (AnimationMixerValueInfo* entry = mpFirstMixerValue; entry != nullptr;) {
        // Read before the call, so the walk goes on even if the entry unlinks itself from this
        // controller while it handles the change.
        AnimationMixerValueInfo* next = entry->mpNextInController;
        entry->OnContributionChanged(oldValue, newValue);
        entry = next;
    }
}

void PlaybackController::PushEffectiveToChildren(bool notify) {
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;
         child = child->mpNextSibling.Get()) {
        // A child whose contribution is held is skipped together with everything below it.
        if ((child->mFlags & eFlag_ContributionHeld) == 0) {
            child->SetEffectiveContribution(mEffectiveContribution * child->mContribution, notify);
        }
    }
}

void PlaybackController::PushSoundVolumeToChildren() {
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;
         child = child->mpNextSibling.Get()) {
        child->SetEffectiveSoundVolume(mEffectiveSoundVolume * child->mSoundVolume);
    }
}

void PlaybackController::SetContribution(float contribution) {
    // A held controller stores the new value, but neither its effective weight nor the mixers
    // change.
    mContribution = contribution;
    if ((mFlags & eFlag_ContributionHeld) != 0) {
        return;
    }
    const float effective = contribution * (mpParent ? mpParent->mEffectiveContribution : 1.0f);
    if (effective == mEffectiveContribution) {
        return;
    }
    mEffectiveContribution = effective;
    // Children are updated before this controller's own mixer entries hear of the change.
    PushEffectiveToChildren(true);
    if ((mFlags & eFlag_MixerActive) != 0) {
        SetMixerContribution(effective);
    }
}

// With notify false only the stored products change and the mixer entries keep the old weight; the
// caller must then refresh them, as SetParent and DetachFromParent do through SetMixerActive.
void PlaybackController::SetEffectiveContribution(float contribution, bool notify) {
    if (contribution == mEffectiveContribution) {
        return;
    }
    mEffectiveContribution = contribution;
    PushEffectiveToChildren(notify);
    if (notify && (mFlags & eFlag_MixerActive) != 0) {
        SetMixerContribution(contribution);
    }
}

// mMixerContribution is the weight last given to the entries. It can differ from
// mEffectiveContribution, since an inactive controller keeps its effective weight while the
// entries have 0.
void PlaybackController::SetMixerContribution(float contribution) {
    if (contribution == mMixerContribution) {
        return;
    }
    const float old = mMixerContribution;
    mMixerContribution = contribution;
    TellContribution(old, contribution);
}

void PlaybackController::DropMixerContribution() {
    if (mMixerContribution != 0.0f) {
        const float old = mMixerContribution;
        mMixerContribution = 0.0f;
        TellContribution(old, 0.0f);
    }
}

void PlaybackController::SetMixerActive(bool active, bool force) {
    // Without force an unchanged state ends the recursion here, children included.
    if (!force && ((mFlags & eFlag_MixerActive) != 0) == active) {
        return;
    }
    mFlags = active ? (mFlags | eFlag_MixerActive) : (mFlags & ~eFlag_MixerActive);
    for (PlaybackController* child = mpFirstChild.Get(); child != nullptr;
         child = child->mpNextSibling.Get()) {
        child->SetMixerActive(active, force);
    }
    if (active) {
        SetMixerContribution(mEffectiveContribution);
    } else {
        DropMixerContribution();
    }
}

void PlaybackController::SetPriority(int32_t priority) {
    if (priority == mPriority) {
        return;
    }
    const int32_t old = mPriority;
    // Stored before the entries are told, so one that reads the controller's priority during the
    // call finds the new value.
    mPriority = priority;
    for (AnimationMixerValueInfo* entry = mpFirstMixerValue; entry != nullptr;
         entry = entry->mpNextInController) {
        entry->OnPriorityChanged(old, priority);
    }
}

void PlaybackController::SetAdditiveMix(float mix) {
    if (mix == mAdditiveMix) {
        return;
    }
    const float old = mAdditiveMix;
    mAdditiveMix = mix;
    for (AnimationMixerValueInfo* entry = mpFirstMixerValue; entry != nullptr;
         entry = entry->mpNextInController) {
        entry->OnAdditiveMixChanged(old, mix);
    }
}

void PlaybackController::SetSoundVolume(float volume) {
    mSoundVolume = volume;
    // The stored volume is the controller's own; the effective one is multiplied by the parent's
    // and passed down in the same way.
    SetEffectiveSoundVolume(volume * (mpParent ? mpParent->mEffectiveSoundVolume : 1.0f));
}

void PlaybackController::SetEffectiveSoundVolume(float volume) {
    if (volume == mEffectiveSoundVolume) {
        return;
    }
    mEffectiveSoundVolume = volume;
    PushSoundVolumeToChildren();
}

void PlaybackController::SetMixerValueHandle(const HandleBase& handle) {
    for (AnimationMixerValueInfo* entry = mpFirstMixerValue; entry != nullptr;
         entry = entry->mpNextInController) {
        entry->SetTransitionMap(handle);
    }
}

void PlaybackController::AttachMixerValue(AnimationMixerValueInfo* entry) {
    // The entry's old links are overwritten, so it must not be on another controller's list at
    // this point.
    entry->mpPrevInController = mpLastMixerValue;
    entry->mpNextInController = nullptr;
    (mpLastMixerValue != nullptr ? mpLastMixerValue->mpNextInController : mpFirstMixerValue) = entry;
    mpLastMixerValue = entry;
    ++mMixerValueCount;
}

// The entry must be on this controller's list: one whose links are both null is taken for the sole
// entry, and the list would be emptied.
void PlaybackController::DetachMixerValue(AnimationMixerValueInfo* entry) {
    (entry->mpPrevInController != nullptr ? entry->mpPrevInController->mpNextInController
                                          : mpFirstMixerValue) = entry->mpNextInController;
    (entry->mpNextInController != nullptr ? entry->mpNextInController->mpPrevInController
                                          : mpLastMixerValue) = entry->mpPrevInController;
    entry->mpPrevInController = entry->mpNextInController = nullptr;
    --mMixerValueCount;
}

// --- Fades ---
//
// Fades run on the controller's own contribution (mContribution): under a parent below 1 the
// effective contribution never reaches the target, so a fade measured on it would never end,
// and a fade-in from the effective value would apply the parent's factor twice. For a root
// both are the same.

void PlaybackController::FadeIn(float time, int32_t mode) {
    if (time > 0.0f) {
        mFlags &= ~(eFlag_FadingOut | eFlag_FadeRunning | eFlag_PauseAtFadeEnd);
        mFlags |= eFlag_FadingIn;
        if (mEffectiveContribution != 0.0f) {
            // The present contribution becomes the target and has to be saved before the next line
            // sets it to 0.
            mFade = Fade{mCurrentTime, mCurrentTime, time, 0.0f, mContribution, mode};
            SetContribution(0.0f);
            mFlags |= eFlag_FadeRunning;
        } else {
            SetContribution(0.0f);
            mFlags &= ~(eFlag_FadingIn | eFlag_FadingOut | eFlag_FadeRunning | eFlag_PauseAtFadeEnd);
        }
    }
    Activate();
    mFlags &= ~eFlag_Paused;
    mFlags |= eFlag_StartedThisFrame;
}

void PlaybackController::FadeOut(float time, int32_t mode) {
    Ptr<PlaybackController> hold(this);
    if (mEffectiveContribution > 0.0f && time > 0.0f) {
        mFlags &= ~(eFlag_FadingIn | eFlag_FadeRunning | eFlag_PauseAtFadeEnd);
        mFlags |= eFlag_FadingOut;
        // Measured from the present contribution. When it reaches 0, UpdateFade sets
        // eFlag_EndReached and the next pass runs the end callbacks and then Finish.
        mFade = Fade{mCurrentTime, mCurrentTime, time, mContribution, 0.0f, mode};
        SetContribution(mFade.mFrom);
        mFlags |= eFlag_FadeRunning;
        return;
    }
    // With no weight or no time to fade, the controller ends at once. The done callbacks run but
    // the end callbacks do not, unlike after a completed fade.
    mFlags &= ~(eFlag_Paused | eFlag_StartedThisFrame);
    if ((mFlags & eFlag_MixerActive) != 0) {
        SetActive(false);
    }
    Finish();
}

void PlaybackController::FadeTo(float duration, float from, float to, bool pauseAtEnd, int32_t mode) {
    // With no distance or no duration the contribution jumps to its target below, and a requested
    // pause takes effect immediately. The fading path does not start a stopped controller.
    if (from != to && duration > 0.0f) {
        mFade = Fade{mCurrentTime, mCurrentTime, duration, from, to, mode};
        SetContribution(from);
        mFlags |= eFlag_FadeRunning;
        if (pauseAtEnd) {
            mFlags |= eFlag_PauseAtFadeEnd;
        }
        return;
    }
    SetContribution(to);
    mFlags &= ~(eFlag_FadingIn | eFlag_FadingOut | eFlag_FadeRunning | eFlag_PauseAtFadeEnd);
    if (pauseAtEnd) {
        Pause();
    }
}

void PlaybackController::CrossFade(Ptr<PlaybackController> from, Ptr<PlaybackController> to, float time,
                                   float target, int32_t flag) {
    // A target of about -1 stands for the weight from has now, or 1 without one: with from at 0.6,
    // to ends at 0.6. It is read before from is faded or finished.
    if (target > -1.0000009f && target < -0.999999f) {
        target = from ? from->mContribution : 1.0f;
    }
    if (from) {
        if (from->mEffectiveContribution > 0.0f && time > 0.0f) {
            from->FadeOut(time, flag);
        } else {
            // Nothing audible or visible is left to fade, so from ends without running its end
            // callbacks.
            from->Stop();
            from->Finish();
        }
    }
    if (to) {
        to->FadeTo(time, to->mContribution, target, flag != 0, 0);
    }
}

// time is the advanced, unwrapped time of the controller and delta the scene-scaled game delta.
// Mode 1 follows the first; modes 0 and 2 follow the second.
void PlaybackController::UpdateFade(float time, float delta) {
    if ((mFlags & eFlag_FadeRunning) == 0) {
        return;
    }
    Ptr<PlaybackController> hold(this);
    float value = 0.0f;
    if (mFade.mMode == 1 || mFade.mMode == 2) {
        mFade.mElapsed += delta;
        const float x = mFade.mMode == 1 ? time : mFade.mElapsed;
        float p = mFade.mDuration > 0.0f ? (x - mFade.mStartTime) / mFade.mDuration : 1.0f;
        p = std::clamp(p, 0.0f, 1.0f);
        // A curve that starts and ends gently: p = 0 gives 0, p = 0.25 about 0.2, p = 0.5 gives
        // 0.5 and p = 1 gives 1. The slope is 0.5 at both ends and 1.25 in the middle.
        value = ((1.5f - p) * p + 0.5f) * p * (mFade.mTo - mFade.mFrom) + mFade.mFrom;
    } else if (mFade.mMode == 0) {
        // A linear step added to the present contribution: fading from 0 to 1 over 2 s, a delta of
        // 0.1 adds 0.05. A contribution changed from elsewhere during the fade is therefore
        // carried on from there.
        value = mFade.mDuration > 0.0f ? (mFade.mTo - mFade.mFrom) / mFade.mDuration * delta + mContribution
                                       : mFade.mTo;
    }
    if (!(value >= 0.0f)) {
        value = 0.0f; // also a NaN
    }
    SetContribution(std::min(value, 1.0f));
    bool completed = false;
    if (mFade.mTo > mFade.mFrom) {
        if (mContribution >= mFade.mTo) {
            completed = true;
            mFlags &= ~(eFlag_FadingIn | eFlag_FadingOut | eFlag_FadeRunning);
            SetContribution(mFade.mTo);
            if ((mFlags & eFlag_PauseAtFadeEnd) != 0) {
                mFlags &= ~eFlag_PauseAtFadeEnd;
                Pause();
            }
        }
    } else if (mContribution <= mFade.mTo) {
        completed = true;
        SetContribution(mFade.mTo);
        mFlags &= ~eFlag_FadeRunning;
        // A completed fade-out ends the controller through the next UpdateAll instead of finishing
        // it here, in the middle of Advance.
        if ((mFlags & eFlag_FadingOut) != 0) {
            mFlags &= ~eFlag_FadingOut;
            mFlags |= eFlag_EndReached;
        } else if ((mFlags & eFlag_PauseAtFadeEnd) != 0) {
            Pause();
        }
        mFlags &= ~eFlag_PauseAtFadeEnd;
    }
    if (completed) {
        RunCallbacks(mFadeDoneCallbacks);
        const int32_t mode = mFade.mMode;
        mFade = Fade{};
        mFade.mMode = mode;
    }
}

// --- Following ---

void PlaybackController::OnMasterDone(PlaybackController* master) {
    if (master != nullptr) {
        master->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &PlaybackController::OnMasterDone));
    }
    Finish();
}

void PlaybackController::OnMasterActiveChanged(PlaybackController* master) {
    if (master == nullptr) {
        return;
    }
    // Takes over the master's mixer state as its own started state. Its own callbacks run
    // afterwards, so controllers following this one are told in turn.
    const bool active = (master->mFlags & eFlag_MixerActive) != 0;
    mFlags = active ? (mFlags | eFlag_Started) : (mFlags & ~eFlag_Started);
    if (!mpParent) {
        SetMixerActive(active, false);
    }
    RunCallbacks(mActiveChangedCallbacks);
}

// --- Scene ---

void PlaybackController::SetScene(Scene* scene) {
    // Stored on the root, so setting it on a child changes the scene for the whole tree.
    GetRoot()->mpScene = scene;
}

Scene* PlaybackController::GetScene() {
    return GetRoot()->mpScene.Get();
}

void PlaybackController::OnScriptObjectBound() {
    // The flag allows one counted reference per binding; a second call while bound adds nothing.
    if ((mFlags & eFlag_ScriptBound) == 0) {
        mFlags |= eFlag_ScriptBound;
        mRefCount.Add(1);
    }
}

void PlaybackController::OnScriptObjectReleased() {
    if ((mFlags & eFlag_ScriptBound) == 0) {
        return;
    }
    mFlags &= ~eFlag_ScriptBound;
    // An example: bind adds 1, release marks it pending, a second bind adds 1 again. The second
    // release takes that one back here, and the pass later takes the first.
    if ((mFlags & eFlag_ScriptReleasePending) != 0) {
        // Bound again and let go again before the pass: one pending release holds one reference.
        mRefCount.Add(-1);
        return;
    }
    // The reference stays counted until ApplyScriptRelease runs, from UpdateAll or
    // DeleteUnreferenced, so the controller outlives this call.
    mFlags |= eFlag_ScriptReleasePending;
}

void PlaybackController::ApplyScriptRelease() {
    Ptr<PlaybackController> hold(this);
    // Cleared before callbacks can run, so a bind and release made by one of them marks its own
    // pending release for a later pass.
    mFlags &= ~eFlag_ScriptReleasePending;
    // A controller a script holds again keeps playing.
    if ((mFlags & (eFlag_ScriptBound | eFlag_Done)) == 0 && (mFlags & eFlag_Started) != 0 &&
        (mFlags & (eFlag_Paused | eFlag_Looping)) != 0 && (mFlags & eFlag_FadingOut) == 0 &&
        (mFlags & eFlag_Drift) == 0) {
        // Reached by a started controller that is paused or looping and so would not end by
        // itself. One that is playing towards its end, or already fading out, is not finished
        // here.
        mFlags &= ~(eFlag_Paused | eFlag_StartedThisFrame);
        if ((mFlags & eFlag_MixerActive) != 0) {
            SetActive(false);
        }
        Finish();
    }
    mRefCount.Add(-1);
}

void PlaybackController::UnbindScriptObject() {
    // Only a controller whose count was bypassed gets here: the script object's own reference
    // keeps a bound one alive. The flag goes first, so the release below neither marks a
    // controller being deleted for the pass nor touches its count.
    mFlags = (mFlags | eFlag_Done) & ~eFlag_ScriptBound;
    ScriptObject* scriptObject = ScriptManager::FindScriptObject(this);
    if (scriptObject == nullptr) {
        return;
    }
    scriptObject->SetObject(nullptr, nullptr);
    // A script may still hold the table: it stays, standing for nothing, until Lua collects it.
    // Without a state there is no table to keep.
    if (lua_State* state = ScriptManager::GetState()) {
        scriptObject->MakeGarbageCollected(state, false);
    } else {
        ScriptManager::DestroyScriptObject(scriptObject);
    }
}

namespace {

// 18 and 19: a script object starts (stops) standing for the controller.
int32_t ControllerScriptAttach(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->OnScriptObjectBound();
    return MetaOpResult_Succeed;
}

int32_t ControllerScriptDetach(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->OnScriptObjectReleased();
    return MetaOpResult_Succeed;
}

// 24: the display name.
int32_t ControllerObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (text == nullptr) {
        return MetaOpResult_Error;
    }
    *text = String("Controller");
    return MetaOpResult_Succeed;
}

} // namespace

// The two script operations keep eFlag_ScriptBound and its reference in step with the script
// object. mFlags is described as a plain integer, so renumbering the flag values changes what
// described data means.
void PlaybackController::DescribeMeta(MetaClassBuilder<PlaybackController>& meta) {
    meta.Base<ObjOwner>()
        .MemberAs<Symbol, &PlaybackController::mName>("mName")
        .MemberAs<float, &PlaybackController::mLength>("mLength")
        .MemberAs<float, &PlaybackController::mTime>("mTime")
        .MemberAs<float, &PlaybackController::mTimeScale>("mTimeScale")
        .MemberAs<float, &PlaybackController::mContribution>("mContribution")
        .MemberAs<float, &PlaybackController::mSoundVolume>("mSoundVolume")
        .MemberAs<float, &PlaybackController::mAdditiveMix>("mAdditiveMix")
        .MemberAs<int32_t, &PlaybackController::mFlags>("mFlags")
        .MemberAs<int32_t, &PlaybackController::mLoops>("mLoops")
        .MemberAs<int32_t, &PlaybackController::mPriority>("mPriority")
        .Flags(MetaFlag_WeakScriptObject)
        .Operation<MetaOperation_AttachScriptObject, &ControllerScriptAttach>()
        .Operation<MetaOperation_DetachScriptObject, &ControllerScriptDetach>()
        .Operation<MetaOperation_GetObjectName, &ControllerObjectName>();
}
