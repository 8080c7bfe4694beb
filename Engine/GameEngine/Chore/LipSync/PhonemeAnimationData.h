// PhonemeAnimationData (LipSync2::PhonemeAnimationData): what the second lip-sync driver keeps
// for one speaking voice line, keyed by the line's lip-sync controller. It turns the line's
// phoneme keys (the "Phoneme" value of the line's lip-sync animation) into a generated chore per
// phoneme table, in which every key becomes a contribution curve on the phoneme's animation or
// chore, plays that chore under a child controller of the lip-sync controller, cross-fades
// between tables when the agent's table changes, and gives the line's chore agent instance two
// sync values so that the lip-sync controller follows the line's time and window in the chore.
//
// Generated chores are cached in memory under "<animation>_<table>.chore" (the decimal values of
// the two resource-name Symbols), so a line spoken again with the same table reuses its chore.
// A phoneme the table lacks adds nothing to the chore: lookups never insert into the (shared,
// cached) table.
//
// Invariants: every value of mTableControllers is a child of mpLipSyncController carrying its
// ChoreInst as object data; a table controller at rest has no fade running, priority 11000 and
// none of this record's fade-done delegates. The sync values exist only while
// mpChoreAgentInst and mpLipSyncController are set.
//
// Lifetime: a record lives in its driver's map, from the line's start until its lip-sync
// controller is done (Reset, then the driver erases it) or the driver goes. mpChoreAgentInst is
// not counted: the counted chore controller keeps the chore instance that owns it alive.
// Threads: main thread only.
#pragma once

#include "Animation/KeyframedValue.h"
#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class Chore;
class ChoreAgent;
class ChoreAgentInst;
struct ChoreResourceSetupContext;

class PhonemeAnimationData {
public:
    using TableControllers = Map<Handle<PhonemeTable>, Ptr<PlaybackController>>;

    // Priority of every table controller at rest; the incoming one goes one above during a fade.
    static constexpr int32_t kTablePriority = 11000;
    // Option bits of a phoneme resource in the generated chore (its chore's agents come along).
    static constexpr uint32_t kPhonemeResourceOptions = 3;
    static constexpr float kHoldThreshold = 0.000001f;
    static constexpr float kWindowInset = 0.000001f;
    // The resource's voice-timing value, the style idle's fade time and transition map, and the
    // preference fade time: known by their Symbol values only.
    static constexpr uint64_t kVoiceTimingValue = 0xEE35ABE9F75875D2ull;
    static constexpr uint64_t kStyleIdleFadeTimeKey = 0xFBF49D080300DD41ull;
    static constexpr uint64_t kStyleIdleTransitionMapKey = 0xCB7E5AD6E58FCD44ull;
    static constexpr uint64_t kPreferenceFadeTimeKey = 0x6BDE8E8578A2708Full;

    PhonemeAnimationData() = default;
    // Counted copies of every pointer and copies of the handle, the map, the values and the times;
    // the copy registers no delegates.
    PhonemeAnimationData(const PhonemeAnimationData& other);
    PhonemeAnimationData& operator=(const PhonemeAnimationData& other);
    // Takes other's table map by swapping; the rest is copied.
    PhonemeAnimationData& operator=(PhonemeAnimationData&& other) noexcept;
    // Releases the values, the table map, the animation, the three controllers and the agent,
    // in that order. Does not reset: the driver resets a record before it goes.
    ~PhonemeAnimationData();

    // The line starts: keeps the controllers, registers the reset on the lip-sync controller and
    // reads the voice window from the context's resource. The first start of a record also fixes
    // agent, animation and chore agent instance.
    void Start(Agent* agent, const Ptr<PlaybackController>& resourceController,
               const Ptr<PlaybackController>& lipSyncController, const Handle<Animation>& animation,
               const ChoreResourceSetupContext* context);
    // Fades the old table's controller out and the new one's in (made when needed); immediate
    // (with the new style idles) or a chore not yet past 0 switches at once.
    void SwitchPhonemeTable(const Handle<PhonemeTable>& oldTable, const Handle<PhonemeTable>& newTable,
                            bool immediate);
    void BeginStyleTransition(const Handle<PhonemeTable>& oldTable, float outgoing,
                              const Handle<PhonemeTable>& newTable, float incoming);
    void UpdateStyleTransition(const Handle<PhonemeTable>& oldTable, float outgoing,
                               const Handle<PhonemeTable>& newTable, float incoming);
    void EndStyleTransition(const Handle<PhonemeTable>& oldTable, const Handle<PhonemeTable>& newTable);
    // The table's controller playing its generated chore; null (nothing stored) when the table,
    // its chore or the chore instance cannot be had.
    Ptr<PlaybackController> CreateTableController(const Handle<PhonemeTable>& table);
    // The generated chore of the line's animation and table (built or reused); empty when the
    // table does not load or the animation has no phoneme keys.
    Handle<Chore> BuildLipSyncChore(const Handle<PhonemeTable>& table, Map<String, String>& remap);
    Handle<Chore> ReuseLipSyncChore(const Handle<Chore>& chore);
    // Gives the chore's agents (adding the entry chore's roles, or "default" for an animation)
    // the resource at resourceIndex; fresh when the chore created that resource for this key.
    void AddResourceAgents(Chore& chore, const AnimOrChore& entry, Map<String, ChoreAgent*>& agents,
                           Map<String, String>& remap, int32_t resourceIndex, bool fresh);
    void CreateSyncValues(float start, float end);
    // Fade-done callback of the table controllers: the controller comes to rest.
    void OnTableFadeDone(PlaybackController* controller);
    // Done callback of the lip-sync controller.
    void OnLipSyncControllerDone(PlaybackController* controller);
    // Stops the table chores, drops the sync values and the controllers; agent and animation stay.
    void Reset();
    void ResetTablePriority(const Handle<PhonemeTable>& table);
    // Advances the fade of every table controller that fades, by the controller's time and delta.
    void UpdateTableFades(float delta);

    // The generated chore's name for an animation and a table name.
    static String MakeChoreName(const Symbol& animation, const Symbol& table);
    // The table's controller, or null.
    PlaybackController* FindTableController(const Handle<PhonemeTable>& table) const;

    Agent* GetAgent() const { return mpAgent.Get(); }
    PlaybackController* GetLipSyncController() const { return mpLipSyncController.Get(); }
    PlaybackController* GetResourceController() const { return mpResourceController.Get(); }
    ChoreAgentInst* GetChoreAgentInst() const { return mpChoreAgentInst; }
    const Handle<Animation>& GetPhonemeAnimation() const { return mhPhonemeAnimation; }
    const TableControllers& GetTableControllers() const { return mTableControllers; }
    const KeyframedValue<float>& GetContributionSync() const { return mContributionSync; }
    const KeyframedValue<float>& GetTimeSync() const { return mTimeSync; }
    float GetResourceStartTime() const { return mResourceStartTime; }
    float GetVoiceStartTime() const { return mVoiceStartTime; }
    float GetVoiceEndTime() const { return mVoiceEndTime; }

    static void DescribeMeta(MetaClassBuilder<PhonemeAnimationData>& meta);

private:
    // Removes this record's fade-done delegates from controller.
    void DropFadeDelegates(PlaybackController* controller);
    // The controller comes to rest: no fade delegates, no mixer handle, priority 11000.
    void Settle(PlaybackController* controller);
    // The seconds of a table switch from the agent's style idle, the preferences or the project.
    float StyleIdleFadeTime(bool immediate) const;
    // The style idle property set of the agent's current style idle; null when there is none.
    PropertySet* CurrentStyleIdleProps() const;

    Ptr<Agent> mpAgent;
    ChoreAgentInst* mpChoreAgentInst = nullptr;
    Ptr<PlaybackController> mpChoreController;
    Ptr<PlaybackController> mpResourceController;
    Ptr<PlaybackController> mpLipSyncController;
    Handle<Animation> mhPhonemeAnimation;
    TableControllers mTableControllers;
    KeyframedValue<float> mContributionSync;
    KeyframedValue<float> mTimeSync;
    float mResourceStartTime = 0.0f;
    float mVoiceStartTime = 0.0f;
    float mVoiceEndTime = 0.0f;
};

ENGINE_TYPE_NAME_AS(PhonemeAnimationData, "LipSync2::PhonemeAnimationData");
