// PlaybackController: the clock and the volume knob of one playing thing (an animation on an
// agent, a chore, a voice line, a look-at, ...). It owns no animation data: it holds a time that
// advances once per frame, a length, a time scale, a contribution, an additive mix, a sound
// volume and a priority, and tells the mixer entries attached to it whenever contribution,
// priority or additive mix change or when it enters or leaves the mix.
//
// Controllers form parent/child trees: a child takes its parent's contribution and sound volume
// as factors, may follow its parent's time (eFlag_SyncToParent), and is active in the mix
// exactly when its root is. Every controller sits in one global list, in creation order, which
// UpdateAll walks once per frame.
//
// Invariants: eFlag_MixerActive is set exactly when it is set on the root; every child is
// reachable from its parent's child list and holds a counted reference to the parent; a
// controller in the global list is deleted only by UpdateAll or DeleteUnreferenced, and only
// when its reference count is 0. Ptr<PlaybackController> counts without deleting, so a creator
// must hold a Ptr before the next update or the controller goes. The script object standing for
// a controller holds one reference while eFlag_ScriptBound is set, and a released one keeps it
// while eFlag_ScriptReleasePending is set; such script objects belong to Lua's collector, so a
// controller a script dropped goes at the first pass after Lua collected its table.
//
// Threads: main thread only. The reference count changes atomically, so a Ptr may be released
// on another thread; deletion still happens only on the main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Scene/ObjOwner.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class AnimationMixerValueInfo;
class HandleBase;
class HandleObjectInfo;
class PlaybackController;

// Aligned to 32 bytes, so the pool's blocks are too (their size is then a multiple of 32) and the
// time fields below (bytes 32 to 52) never straddle a cache line: a chore sets a thousand
// controllers' times a frame.
class alignas(32) PlaybackController : public ObjOwner {
    ENGINE_POOLED_CLASS(PlaybackController, eObjectPoolClass_PlaybackController)

public:
    // Bits of mFlags.
    enum : uint32_t {
        eFlag_ChangingValuesOnly = 0x1,     // offered animations leave out constant values
        eFlag_ExternallyDriven = 0x2,       // the per-frame advance skips it
        eFlag_StartedThisFrame = 0x4,       // the next update only clears it
        eFlag_EndReached = 0x8,             // the next update runs the end callbacks and finishes
        eFlag_Started = 0x10,               // required for the advance
        eFlag_Paused = 0x20,                // blocks the advance
        eFlag_Looping = 0x40,               // wraps at the end instead of ending
        eFlag_SyncToParent = 0x80,          // the presented time is the parent's
        eFlag_FadingIn = 0x100,             //
        eFlag_FadingOut = 0x200,            // a completed falling fade ends the controller
        eFlag_FadeRunning = 0x400,          // the advance runs UpdateFade
        eFlag_ScriptBound = 0x800,          // a script object stands for it (and counts)
        eFlag_Done = 0x1000,                // finished
        eFlag_Voice = 0x2000,               //
        eFlag_Reserved4000 = 0x4000,        // kept for the walk animator
        eFlag_NoTimeSync = 0x8000,          // runs on the real delta; its time stays 0
        eFlag_Music = 0x10000,              //
        eFlag_EndPause = 0x20000,           // pauses at the end instead of ending
        eFlag_Drift = 0x40000,              // survives the loss of its script object
        eFlag_Ambient = 0x80000,            //
        eFlag_TimeSetExplicitly = 0x100000, //
        eFlag_ContributionHeld = 0x200000,  // the effective contribution is not derived
        eFlag_Reserved400000 = 0x400000,    // kept for timed text and dialogs
        eFlag_PauseAtFadeEnd = 0x800000,    // UpdateFade pauses at completion
        eFlag_MixerActive = 0x1000000,      // active in the mix
        eFlag_BeginPause = 0x2000000,       // pauses when running backwards past 0
        eControllerFlag_InPoseMix = 0x4000000,
        eControllerFlag_Mirrored = 0x8000000,
        eControllerFlag_MoverVelocity = 0x10000000,
        eFlag_ScriptReleasePending = 0x20000000, // its script object let go; the pass applies it
    };

    // The running contribution fade. Modes: 0 a linear step per frame, 1 a curve over the
    // controller's time, 2 the same curve over the elapsed frame time; any other mode gives 0.
    struct Fade {
        float mStartTime = 0.0f;
        float mElapsed = 0.0f;
        float mDuration = 0.0f;
        float mFrom = 0.0f;
        float mTo = 0.0f;
        int32_t mMode = 0;
    };

    // Appends the controller at the end of the global list.
    PlaybackController();
    // Detaches from the parent, leaves the global list, releases the resource locks, deletes
    // the callbacks and releases the tree links and the scene.
    ~PlaybackController() override;
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    // --- The global list. ---
    // Advances every controller of the list once (see the class comment) and deletes those
    // nobody references.
    static void UpdateAll(float gameDelta, float realDelta);
    // Deletes every controller whose reference count is 0, repeating while a pass deleted any.
    static void DeleteUnreferenced();
    // Runs the end callbacks and Finish of every controller, then DeleteUnreferenced.
    static void KillAll();
    // The last-created controller named name; null when none.
    static PlaybackController* Find(const Symbol& name);
    // Sets eFlag_TimeSetExplicitly on every controller of the list (after a resume).
    static void MarkAllTimeSet();
    // Sets eFlag_TimeSetExplicitly on every controller whose root plays in scene.
    static void MarkSceneTimeSet(Scene* scene);
    // Finishes the controllers whose root plays in scene (it closes).
    static void FinishSceneControllers(Scene* scene);
    static PlaybackController* GetFirst();
    PlaybackController* GetNextInList() const { return mpNextInList; }
    static int32_t GetCount();

    // --- Tree. ---
    Ptr<PlaybackController> GetRootController();
    PlaybackController* GetRoot();
    void SetParent(const Ptr<PlaybackController>& parent);
    void DetachFromParent(PlaybackController* parent);
    // Adds every controller of the global list whose parent is parent.
    static void CollectChildren(PlaybackController* parent, Set<Ptr<PlaybackController>>& out);
    void SyncTimeToParent();

    // --- Resources kept loaded while the controller lives. ---
    void AddResourceLock(HandleObjectInfo* info);
    void ReleaseResourceLocks();

    // --- Playing. ---
    void Play();
    void Pause();
    void Stop();
    void Kill();
    void Finish();
    void SetActive(bool active);
    void SetActiveIfChanged(bool active);
    void CallEndCallbacks();
    bool IsPlaying() const { return (mFlags & (eFlag_MixerActive | eFlag_StartedThisFrame)) != 0; }
    bool IsPaused();
    void Advance(float gameDelta, float realDelta);

    // --- Time. ---
    // A time inside (0, length] is taken as it is (inline: chores set many times a frame);
    // anything else is wrapped, clamped or refused out of line.
    void SetTime(float time) {
        if (time > 0.0f && time <= mLength && time < kLargestTime) {
            mTime = time;
            if ((mFlags & eFlag_SyncToParent) == 0) {
                SetCurrentTime(time);
            }
        } else {
            SetTimeOutsideLength(time);
        }
    }
    void SetTimePercent(float fraction) { SetTime(fraction * mLength); }
    void SetLength(float length) { mLength = length; }
    void SetCurrentTime(float time) {
        if (time != mCurrentTime) {
            mCurrentTime = time;
            if (mSyncedChildCount > 0) {
                SetChildrenCurrentTime(time);
            }
        }
    }
    float GetEffectiveTimeScale();

    // --- Mixing values. ---
    void SetContribution(float contribution);
    void SetEffectiveContribution(float contribution, bool notify);
    void SetMixerContribution(float contribution);
    void SetMixerActive(bool active, bool force);
    void SetPriority(int32_t priority);
    void SetAdditiveMix(float mix);
    void SetSoundVolume(float volume);
    void SetEffectiveSoundVolume(float volume);
    void SetMixerValueHandle(const HandleBase& handle);
    void AttachMixerValue(AnimationMixerValueInfo* entry);
    void DetachMixerValue(AnimationMixerValueInfo* entry);
    AnimationMixerValueInfo* GetFirstMixerValue() const { return mpFirstMixerValue; }
    int32_t GetMixerValueCount() const { return mMixerValueCount; }

    // --- Fades. ---
    void FadeIn(float time, int32_t mode);
    void FadeOut(float time, int32_t mode);
    void FadeTo(float duration, float from, float to, bool pauseAtEnd, int32_t mode);
    static void CrossFade(Ptr<PlaybackController> from, Ptr<PlaybackController> to, float time, float target,
                          int32_t flag);
    void UpdateFade(float time, float delta);

    // --- Following another controller (delegates a follower hangs on its master). ---
    void OnMasterDone(PlaybackController* master);
    void OnMasterActiveChanged(PlaybackController* master);

    // --- Scene. ---
    void SetScene(Scene* scene);
    Scene* GetScene();

    // A script object starts standing for the controller: it holds one counted reference from
    // now on, so a script can still read a finished controller while it keeps the table.
    void OnScriptObjectBound();
    // The script object standing for the controller lets go of it (Lua collected the table, the
    // engine destroyed the object, or the state closed). Lua's collector lets go inside any
    // allocation, even while a mixer walks its entries, so nothing is stopped here: the release
    // is marked and the next UpdateAll or DeleteUnreferenced applies it (ApplyScriptRelease),
    // the script object's reference held until then. Nothing when no script object is bound.
    void OnScriptObjectReleased();

    static void DescribeMeta(MetaClassBuilder<PlaybackController>& meta);

    // What setting a time and walking the children read comes first, together: the times,
    // the flags, the length and the tree links.
    float mCurrentTime = 0.0f;
    uint32_t mFlags = 0;
    float mLength = 0.0f;
    float mTime = 0.0f;
    // How many children follow this controller's time (eFlag_SyncToParent, set before
    // SetParent or through SyncTimeToParent): a parent of none skips walking its children when
    // its time moves. Beside the times: every time set reads it.
    int32_t mSyncedChildCount = 0;
    Ptr<PlaybackController> mpFirstChild;
    Ptr<PlaybackController> mpNextSibling;
    float mEffectiveContribution = 1.0f;
    float mMixerContribution = 0.0f;
    float mEffectiveSoundVolume = 1.0f;
    int32_t mPriority = 0;
    Symbol mName;
    AtomicRefCount mRefCount;
    float mTimeScale = 1.0f;
    float mContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    float mSoundVolume = 1.0f;
    int32_t mLoops = 0;
    Fade mFade;
    DCArray<HandleObjectInfo*> mLockedResources;
    WeakPtr<Scene> mpScene;
    Ptr<PlaybackController> mpParent;
    // Run with a PlaybackController* argument: at the end, on Kill, or when the length is below
    // 0.0001 at an advance (script threads waiting on the controller hang here).
    Callbacks mEndCallbacks;
    // Run by Finish; children hang their detach here.
    Callbacks mDoneCallbacks;
    // Run when the controller is started or stopped in the mix.
    Callbacks mActiveChangedCallbacks;
    // Run when a fade completes.
    Callbacks mFadeDoneCallbacks;

private:
    // Times at or beyond this (and times that are not numbers) are never kept: they become 0.
    static constexpr float kLargestTime = 1.0e30f;
    // SetTime for a time outside (0, length] or a length of 0 or less.
    void SetTimeOutsideLength(float time);
    // The presented time passed on to the children that follow this controller's.
    void SetChildrenCurrentTime(float time);
    void RunCallbacks(Callbacks& callbacks);
    // The destructor's part for a script-bound controller: its script object stands for nothing
    // afterwards and goes to Lua's collector.
    void UnbindScriptObject();
    // A marked release, at a safe point: unless a script object holds the controller again, a
    // started, paused or looping controller that is not done, fading out or drifting is stopped
    // and finished; then the released script object's reference goes (at 0 the same pass
    // deletes the controller).
    void ApplyScriptRelease();
    // Enters the mix as Play does when not yet active.
    void Activate();
    void PushEffectiveToChildren(bool notify);
    void PushSoundVolumeToChildren();
    void DropMixerContribution();
    void TellContribution(float oldValue, float newValue);

    // The global list, in creation order.
    PlaybackController* mpPrevInList = nullptr;
    PlaybackController* mpNextInList = nullptr;
    // The mixer entries this controller drives, in attachment order.
    AnimationMixerValueInfo* mpFirstMixerValue = nullptr;
    AnimationMixerValueInfo* mpLastMixerValue = nullptr;
    int32_t mMixerValueCount = 0;
};

// Controllers count their references but are deleted only by the per-frame pass.
template <>
struct PtrTraits<PlaybackController> : PtrHookCounted<PlaybackController, &PlaybackController::mRefCount> {};

ENGINE_TYPE_NAME(PlaybackController);
