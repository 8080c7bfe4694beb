// The shared part of the agent modules that play sounds for their agent (3D sounds, snapshots,
// event emitters): a module never plays from its property callbacks. A key change only stores
// the value, raises the instance's update level and queues the instance on its kind's update
// queue; once per frame the sound frame works through the three queues (3D sounds, snapshots,
// event emitters, in that order) and updates each queued instance: it stops, starts and
// refreshes the instance's playbacks through the main thread's Play.
//
// SoundGenericPlaybackModuleBase is the compiled core (queues, levels, the update, stopping);
// SoundGenericPlaybackModuleInstance<T> is the thin template a module class derives from, which
// only names the queue of T (T::kPlaybackModuleKind) and T's default loop (T::kDefaultLoop).
// The module supplies three operations: the sound to play, its changes to the play target and
// the refresh of one running playback.
//
// Every instance is also on its kind's list of all instances, newest first, from construction to
// destruction, whether queued or not.
//
// Invariants: an instance is on its kind's queue exactly when its level is not 0; each queue's
// count is the number of instances linked on it, front oldest; each instance list's count is the
// number of live instances of its kind; every playback's controller carries exactly one end
// callback of this instance until the playback leaves the array.
//
// Lifetime: the agent's node owns the instance; the destructor removes the instance's callbacks
// from the agent's property set, stops every playback and leaves the queue and the instance list.
//
// Threads: main thread only (key callbacks, the frame's update, the destructor); the queues are
// process-wide and unlocked.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Sound/SoundSource.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/SoundEventName.h"

#include <cstdint>
#include <set>
#include <vector>

class Agent;
class PlaybackController;
struct PlaybackControllerPlayTarget;

namespace SoundSystemInternal {
class MainThread;
} // namespace SoundSystemInternal

// The update queues, in the order the frame works through them.
enum class SoundPlaybackModuleKind : int32_t { k3dSound = 0, kSnapshot = 1, kEventEmitter = 2 };
constexpr int32_t kSoundPlaybackModuleKindCount = 3;

class SoundGenericPlaybackModuleBase {
public:
    // How much the next update redoes; a higher level includes the lower ones.
    enum UpdateLevel : int32_t {
        eLevel_None = 0,          // not queued
        eLevel_Refresh = 1,       // push the values to the running playbacks
        eLevel_Restart = 2,       // restart (looping) or start one more (one-shot), then refresh
        eLevel_SourceChanged = 3, // stop everything, then as 2
    };
    // One running playback: its controller and the id Play returned.
    struct Playback {
        Ptr<PlaybackController> mpController;
        int32_t mChannelId = -1;
    };

    virtual ~SoundGenericPlaybackModuleBase();
    SoundGenericPlaybackModuleBase(const SoundGenericPlaybackModuleBase&) = delete;
    SoundGenericPlaybackModuleBase& operator=(const SoundGenericPlaybackModuleBase&) = delete;

    // The frame's step: the queued instances of every kind, in kind order. Each instance's next
    // link is taken before its update, so every instance queued when its kind's turn comes is
    // updated in this frame. While the event banks are not ready nothing leaves the queues.
    static void UpdateQueued(SoundSystemInternal::MainThread& main);
    static int32_t GetQueuedCount(SoundPlaybackModuleKind kind);
    static SoundGenericPlaybackModuleBase* GetQueueFront(SoundPlaybackModuleKind kind);
    // Every live instance of kind, newest first: the first and, from each, the next (null at
    // the end). Valid until an instance of that kind is made or destroyed.
    static int32_t GetInstanceCount(SoundPlaybackModuleKind kind);
    static SoundGenericPlaybackModuleBase* GetFirstInstance(SoundPlaybackModuleKind kind);
    SoundGenericPlaybackModuleBase* GetNextInstance() const { return mpInstanceNext; }

    // One instance's update (see UpdateQueued); it leaves the queue unless the banks wait.
    void Update(SoundSystemInternal::MainThread& main);
    // Stops every playback (their controllers end at their next update) and empties the array.
    void StopAll();
    // Raises the level to level (never lowers it), queuing the instance at the back when it was
    // not queued.
    void RaiseLevel(int32_t level);

    // Key setters' core: a value equal to the stored one changes nothing; otherwise it is stored
    // and the level raised. Floats compare exactly and a NaN is ignored; handles compare by
    // resource; event names by their GUID (the display name is copied with it).
    bool SetFloatKey(float& field, float value, int32_t level);
    bool SetBoolKey(bool& field, bool value, int32_t level);
    bool SetHandleKey(HandleBase& field, const HandleBase& value, int32_t level);
    template <int Kind>
    bool SetEventNameKey(SoundEventName<Kind>& field, const SoundEventName<Kind>& value, int32_t level) {
        if (field.mEventGuid == value.mEventGuid) {
            return false;
        }
        field.mEventGuid = value.mEventGuid;
        field.mEventDisplayName = value.mEventDisplayName;
        RaiseLevel(level);
        return true;
    }
    // An event parameter's key changed: its value is read from the agent at the refresh. A NaN
    // is ignored, as for the module's own float keys.
    void OnParameterChanged(float value);

    // Event parameters from the game's mix set ("audioMix.prop"): when the agent's property set
    // has the set named mixSet among its parents (at any depth), every float key of that set
    // joins the parameter keys, with the level-1 setter bound to it on the agent's property set.
    // Nothing otherwise. The callbacks go with the instance.
    static const Symbol kAudioMixSetName;
    void BindParameterKeys(const Symbol& mixSet);
    const std::set<Symbol>& GetParameterKeys() const { return mParameterKeys; }
    // Sends the agent's present value (parents followed) of every parameter key that holds a
    // float, other than a NaN, to the playback's channel.
    void PushParameters(SoundSystemInternal::MainThread& main, const Playback& playback);

    SoundPlaybackModuleKind GetKind() const { return mKind; }
    int32_t GetLevel() const { return mLevel; }
    const std::vector<Playback>& GetPlaybacks() const { return mPlaybacks; }
    Agent* GetAgent() const { return mpAgent.Get(); }

    float mVolume = 1.0f;
    bool mbLoop = false;
    // Holds the 3D flag key's value; nothing depends on it.
    bool mb3d = false;
    bool mbPlay = false;

protected:
    // Starts at eLevel_SourceChanged, queued at the back of kind's queue.
    SoundGenericPlaybackModuleBase(SoundPlaybackModuleKind kind, Agent* agent, bool loop);

    // Binds the instance to its agent; a module's SetAgent calls it before binding its keys.
    void BindAgent(Agent* agent);

    // The sound to play now (kind 0 for none).
    virtual SoundSource GetPlaySource() = 0;
    // The module's changes to the play target before Play.
    virtual void AdjustPlayParameters(PlaybackControllerPlayTarget&) {}
    // Pushes the module's values to one running playback (each refresh).
    virtual void RefreshChannel(SoundSystemInternal::MainThread&, const Playback&) {}

private:
    struct Queue;
    static Queue& QueueOf(SoundPlaybackModuleKind kind);
    struct InstanceList;
    static InstanceList& InstancesOf(SoundPlaybackModuleKind kind);
    void Unqueue();
    // The end callback hung on every playback's controller: the playback leaves the array.
    void OnPlaybackDone(PlaybackController* controller);
    void RemoveDoneCallback(PlaybackController* controller);

    // Instance-list links (null at the ends).
    SoundGenericPlaybackModuleBase* mpInstancePrev = nullptr;
    SoundGenericPlaybackModuleBase* mpInstanceNext = nullptr;
    // Queue links (null at the ends and while not queued).
    SoundGenericPlaybackModuleBase* mpQueuePrev = nullptr;
    SoundGenericPlaybackModuleBase* mpQueueNext = nullptr;
    SoundPlaybackModuleKind mKind;
    int32_t mLevel = eLevel_None;
    Ptr<Agent> mpAgent;
    std::vector<Playback> mPlaybacks;
    std::set<Symbol> mParameterKeys;
};

// What a module class derives from: T names its queue and its default loop.
template <class T>
class SoundGenericPlaybackModuleInstance : public SoundGenericPlaybackModuleBase {
protected:
    explicit SoundGenericPlaybackModuleInstance(Agent* agent)
        : SoundGenericPlaybackModuleBase(T::kPlaybackModuleKind, agent, T::kDefaultLoop) {}
};
