// BlendGraphInst: one blend graph played for one agent under one controller, the graph
// controller. Every entry gets a child controller (its contribution is the entry's weight) and a
// BlendEntryInst; each frame the instance reads the graph's parameters from the agent's
// properties, smooths them, weighs the entries through the graph's lookup, advances one graph
// time and maps it onto each entry's time through the correspondence points, so the weighted
// entries play in phase. The entries' values feed the mixers of the instance's own output
// animation, which the owner applies to the agent.
//
// Invariants: mEntries[i] plays graph entry i (an entry that does not load ends the list, so
// there may be fewer instances than entries; weight slots naming the missing ones count as
// empty); the timeline holds one track per entry instance; every mixer of mOutput was made here
// and carries eValueFlag_SumContributions.
//
// Lifetime: made by BlendGraph::CreateInstance, owned and deleted by its caller. The entry
// controllers are children of the graph controller; when it finishes, they are killed; when an
// entry controller finishes on its own, its entry instance lets go of it. Threads: main thread.
#pragma once

#include "Animation/AnimationValueNames.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTimeline.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphWeights.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Agent;
class AnimationValueInterfaceBase;
class Chore;
class ChoreAgentInst;
class HandleBase;

// One entry of a playing graph: its controller and the value its travel is measured on. A
// chore entry plays its chore through a ChoreInst held as object data of the entry controller;
// the chore's mixers for the agent (owned by that ChoreInst) feed the graph's output mixers.
struct BlendEntryInst {
    // The entry controller finished: its locks go, the graph's output mixers let go of its
    // values, the chore instance it carries is destroyed, the instance unregisters and drops it,
    // and its track's sorted points are emptied (the entry no longer lends the graph its point
    // times or flags).
    void OnControllerDone(PlaybackController* controller);
    // Takes the entry's values out of the output mixers and destroys the chore instance the
    // controller carries (its mixers are those values), in that order.
    void ReleaseChore(PlaybackController* controller);

    const BlendEntry* mpEntry = nullptr;
    Ptr<PlaybackController> mpController;
    ChoreAgentInst* mpChoreAgentInst = nullptr;
    // The value the mover travel is measured on (owned by the animation or the chore instance).
    AnimationValueInterfaceBase* mpMoverValue = nullptr;
    // The owning graph instance's output animation (it outlives the entry instance).
    Animation* mpOutput = nullptr;
    // The owning graph instance's timeline and this entry's track in it (outlives the entry).
    BlendGraphTimeline* mpTimeline = nullptr;
    int32_t mTrack = -1;
};

// Arrays of entry-instance pointers (a reflected run-time container) hold them without counting:
// the graph instance owns its entry instances.
template <>
struct PtrTraits<BlendEntryInst> : PtrHookNone<BlendEntryInst> {};
ENGINE_TYPE_NAME(BlendEntryInst);

class BlendGraphInst {
public:
    // The mover transform's name, and the name all mover values of a graph are mixed under
    // (they are driven as velocities).
    static constexpr uint64_t kMoverTransformName = AnimationValueNames::kAgentTransform.GetCRC();
    static constexpr uint64_t kAltMoverTransformName = 0x7DC5F26128EC8012ull;
    // The entry controllers' priorities count down from this, in entry order.
    static constexpr int32_t kFirstEntryPriority = 100000;
    // Instance flag: weights have been computed at least once.
    static constexpr uint32_t kFlag_WeightsComputed = 0x1;

    // State kinds the owner sets.
    enum : int32_t {
        eState_None = 0,
        eState_TurnToFace = 1,
        eState_Start = 2,
        eState_Loop = 3,
        eState_Stop = 4
    };

    BlendGraphInst(Agent* agent, const Ptr<PlaybackController>& controller, const Handle<BlendGraph>& graph);
    // Unregisters from the controllers it still holds, kills the auxiliary controller.
    ~BlendGraphInst();
    BlendGraphInst(const BlendGraphInst&) = delete;
    BlendGraphInst& operator=(const BlendGraphInst&) = delete;

    // Builds the entry controllers, the entry instances and the output mixers; mover values
    // join only when includeMoverValues is set. Nothing when the graph does not load.
    void Initialize(bool includeMoverValues);

    // One frame: true when a looping graph completed a cycle or a one-shot graph reached its
    // end. A graph that does not load, or whose dimension counts disagree, never updates.
    bool Update(float dt);
    // Places an incoming graph's time at progress (0 to 1) of ease-in window (1 to 16); false
    // for window 0.
    bool EnterAtWindow(int32_t window, float progress);
    // Back to the state after initialization.
    void Reset();
    void RestartAuxiliaryChore();
    void SyncEntryTimes() { mTimeline.SyncEntryTimes(); }
    void SyncEntryControllers();

    // The mover's blended position change from graph time 0 to time (identity for 0, or when
    // no mover value takes part).
    Transform ComputeMoverDelta(float time);
    // Each entry's mover travel under its animation or chore name: the distance its mover value
    // covers over the entry (Start and Stop graphs from the first steering point on). Entries
    // whose mover value is neither keys nor a mixer of transforms are left out.
    void MeasureEntryTravel(Map<Symbol, float>& travel);

    // Point queries on the graph timeline.
    float GetEaseOutOpenTime(int32_t window) const { return mTimeline.GetEaseOutOpenTime(window); }
    float GetForceEndAfterEaseIn(int32_t window) const { return mTimeline.GetForceEndAfterEaseIn(window); }
    float GetManualSteeringOnTime() const { return mTimeline.GetManualSteeringOnTime(ValidSlots()); }
    float GetManualSteeringStartTime() const {
        return mStateKind == eState_Start ? mTimeline.GetFirstManualSteeringOnTime() : 0.0f;
    }
    std::pair<float, float> GetPositionLerpTimes() const { return mTimeline.GetPositionLerpTimes(); }

    // The graph controller finished: the entry controllers are killed and let go.
    void OnControllerDone(PlaybackController* controller);

    int32_t GetEntryCount() const { return static_cast<int32_t>(mEntries.size()); }
    const BlendEntryInst& GetEntry(int32_t i) const { return *mEntries[static_cast<size_t>(i)]; }
    PlaybackController* GetController() const { return mpController.Get(); }
    PlaybackController* GetAuxiliaryController() const { return mpAuxController.Get(); }
    Animation& GetOutputAnimation() { return mOutput; }
    const BlendGraphWeights& GetWeights() const { return mWeights; }
    BlendGraphTimeline& GetTimeline() { return mTimeline; }
    float GetGraphTime() const { return mTimeline.mGraphTime; }
    float GetGraphLength() const { return mTimeline.GetGraphLength(); }
    uint32_t GetFlags() const { return mFlags | mTimeline.mFlags; }
    // Clears every flag (the owner restarts a one-shot graph).
    void ClearFlags() {
        mFlags = 0;
        mTimeline.mFlags = 0;
    }
    int32_t GetActiveWindow() const { return mTimeline.mActiveWindow; }
    float GetWindowProgress() const { return mTimeline.mWindowProgress; }
    // Whether a point opens ease-in window (1 to 16).
    bool HasEaseInOpen(int32_t window) const;
    // The time of the first point (the last excluded) opening ease-in window; 0 when none.
    float GetEaseInOpenTime(int32_t window) const;
    // Weighs the entries for the agent's parameters as they stand (dt, no smoothing) and
    // hold-advances: the points and entry times follow, the graph time stays.
    void WeighAndHold(float dt);
    // The owner's holds (BlendGraphTimeline::eFlag_HeldByTransition, eFlag_Held) and the other
    // timeline flags it sets or clears.
    void SetHoldFlags(uint32_t bits, bool on) {
        mTimeline.mFlags = on ? (mTimeline.mFlags | bits) : (mTimeline.mFlags & ~bits);
    }

    int32_t mStateKind = eState_None;

private:
    BlendGraph* LoadedGraph() const;
    // The target point from the agent's properties (components it does not name stay 0).
    Vector3 ReadTargetParameters(const BlendGraph& graph) const;
    // The current slots with those naming missing entry instances emptied.
    BlendGridSlots ValidSlots() const;
    // Sets the entry controllers' contributions from the slots and advances the timeline with
    // each entry's effective weight.
    BlendGraphTimeline::Result AdvanceTimeline(float dt, bool looping, bool full);
    // Adds value under name to the output mixer of its type and kind (made when missing);
    // false when its type has no mixer.
    bool AddToOutputMixer(AnimationValueInterfaceBase* value, const Symbol& name, uint32_t kind,
                          PlaybackController* controller);
    // Adds the values of source (the entry's animation, or its chore's animation for the agent)
    // to the output mixers under the entry controller.
    void AddEntryValues(Animation& source, BlendEntryInst& instance, bool includeMoverValues,
                        bool choreEntry);
    // A chore entry: the chore plays under the entry controller for the agent; false when the
    // chore has no role for the agent (the entry then plays nothing).
    bool SetupChoreEntry(Chore* chore, const HandleBase& handle, BlendEntryInst& instance,
                         bool includeMoverValues);
    void ReleaseEntries();

    Ptr<PlaybackController> mpController;
    Handle<BlendGraph> mhGraph;
    std::vector<std::unique_ptr<BlendEntryInst>> mEntries;
    Agent* mpAgent = nullptr;
    BlendGraphWeights mWeights;
    BlendGraphTimeline mTimeline;
    Animation mOutput;
    uint32_t mFlags = 0;
    Ptr<PlaybackController> mpAuxController;
    // Each entry's effective weight of the frame (reused from frame to frame).
    std::vector<float> mEntryWeights;
};
