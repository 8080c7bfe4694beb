// LipSync2: the second lip-sync driver. One lives on every agent inheriting "module_lipsync.prop"
// (object data of the agent's node, beside the first driver) and moves the agent's mouth from
// the phoneme keys of the voice lines it speaks. It holds the agent's settings (the current
// phoneme table, whether lip sync shows, the style-guide transition state) and one
// PhonemeAnimationData record per speaking line, keyed by the line's lip-sync controller; the
// records build and play the generated phoneme chores. The driver routes to them the agent's
// key changes, the start of a line (StartLipSync, called by a voice line in a chore) and the
// per-frame update.
//
// Invariants: every record in mRecords is keyed by the lip-sync controller it was started with,
// or has lost it (reset) and goes at the next update; the driver's done delegate is on the
// controller of every record still holding one. mhFadingPhonemeTable is empty outside a style
// transition in which the table changed.
//
// Lifetime: made by the module set-up (CreateForAgent) and owned by the agent's node; its
// destruction removes its key callbacks, takes its delegates off the lines' controllers and
// resets every record. A copy takes the settings and the transition state but no records and no
// callbacks: a record's table chores and sync values belong to the driver that started the line,
// and a copy resetting them when it goes would stop the original's lines.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/PhonemeAnimationData.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
struct ChoreResourceSetupContext;

class LipSync2 : public Periodic {
public:
    using PhonemeAnimationData = ::PhonemeAnimationData;
    using Records = Map<PlaybackController*, PhonemeAnimationData>;

    // The agent keys shared with the first driver.
    static constexpr uint64_t kPhonemeTableKey = LipSync::kPhonemeTableKey;
    static constexpr uint64_t kPhonemeEnableKey = LipSync::kPhonemeEnableKey;

    LipSync2() = default;
    LipSync2(const LipSync2& other);
    LipSync2& operator=(const LipSync2&) = delete;
    ~LipSync2() override;

    // The module set-up of slot 20, after LipSync::SetupAgent: when the agent inherits
    // moduleFile, a new driver bound to the agent is hung on its node.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The driver on an agent's node; null when it has none.
    static LipSync2* Of(Agent* agent);
    // The keys "Style Guide:Incoming Contribution", "...:Outgoing Contribution", "...:Transition".
    static Symbol IncomingContributionKey();
    static Symbol OutgoingContributionKey();
    static Symbol TransitionKey();

    // Binds the driver to agent: the style idles from the project agent map, the key callbacks
    // (the three transition keys created with their start values), then each callback once.
    void SetAgent(Agent* agent);
    // Removes this driver's key callbacks and lets go of the agent.
    void ClearAgent();

    void Update() override;

    // A voice line starts: nothing when the animation does not load; otherwise the line's
    // record (made when new) starts and brings up the current table.
    void StartLipSync(const Handle<Animation>& lipSyncAnimation,
                      const Ptr<PlaybackController>& resourceController,
                      const Ptr<PlaybackController>& lipSyncController,
                      const ChoreResourceSetupContext* context);

    // --- Key callbacks ---
    void SetPhonemeTable(const Handle<PhonemeTable>& table);
    void SetEnabled(bool enabled);
    void SetIncomingContribution(float contribution) { mIncomingContribution = contribution; }
    void SetOutgoingContribution(float contribution) { mOutgoingContribution = contribution; }
    void SetStyleTransition(const String& value);

    void EndStyleTransition();
    void MarkStyleTransitionStarted();
    // Done callback on every line's lip-sync controller: erases the line's record.
    void OnLipSyncControllerDone(PlaybackController* controller);

    Agent* GetAgent() const { return mpAgent.Get(); }
    const Handle<PhonemeTable>& GetPhonemeTable() const { return mhPhonemeTable; }
    const Handle<PhonemeTable>& GetFadingPhonemeTable() const { return mhFadingPhonemeTable; }
    const Handle<PropertySet>& GetStyleIdleProps() const { return mhStyleIdleProps; }
    float GetIncomingContribution() const { return mIncomingContribution; }
    float GetOutgoingContribution() const { return mOutgoingContribution; }
    const String& GetStyleTransition() const { return mStyleTransition; }
    bool IsInStyleTransition() const { return mbInStyleTransition; }
    bool IsTableChangedInTransition() const { return mbTableChangedInTransition; }
    bool IsEnabled() const { return mbEnabled; }
    const Records& GetRecords() const { return mRecords; }
    // The record of a line's lip-sync controller, or null.
    const PhonemeAnimationData* FindRecord(PlaybackController* lipSyncController) const;

    static void DescribeMeta(MetaClassBuilder<LipSync2>& meta);

private:
    Ptr<Agent> mpAgent;
    Handle<PhonemeTable> mhPhonemeTable;
    Handle<PhonemeTable> mhFadingPhonemeTable;
    Handle<PropertySet> mhStyleIdleProps;
    float mIncomingContribution = 0.0f;
    float mOutgoingContribution = 1.0f;
    String mStyleTransition;
    bool mbInStyleTransition = false;
    bool mbTableChangedInTransition = false;
    Records mRecords;
    bool mbEnabled = true;
};

ENGINE_TYPE_NAME(LipSync2);
