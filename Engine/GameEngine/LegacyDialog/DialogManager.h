// DialogManager: the one object that runs the legacy dialogs. Every request to play a dialog or a
// solo item of a "dlg" resource makes a DialogInstance under a new positive id; the manager holds
// the one dialog scheduled to start, the solo items scheduled beside it and the running
// instances, updates them once a frame and tells the dialog UI when a dialog begins and ends.
// It also keeps what all legacy dialogs share: the behaviour bits scripts set, the chore agent
// remap of exchange chores, the exchange-repeated callback name and the runtime state set
// "runtime_dialog_logic.prop" in which element instances keep their memory across runs.
//
// Invariants: every instance the manager made sits in exactly one of the starting slot (owned
// there only when RunDialog put it there), mPending and mRunning; ids of mRunning are unique and
// handed out increasing from mNextID (the id after 2147483647 is 1). An instance stopped or
// replaced before it started wakes the script threads waiting on it (no UI events), so a
// DialogRunAndWait never outlives its dialog.
//
// Lifetime: one process-wide object made on first use and kept to process exit; Clear (scene
// changes, loading) and Shutdown (engine shut-down) delete its instances.
//
// Threads: main thread only (script functions, the game loop's dialog step, scene processing).
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class DialogInstance;
class DialogItem;
class DialogResource;
class PropertySet;

class DialogManager {
public:
    // Bits of mBehaviorFlags; only ever set.
    static constexpr uint32_t kBehavior_BCEnterItem = 0x1;
    static constexpr uint32_t kBehavior_BCItemExecute = 0x2;
    static constexpr uint32_t kBehavior_BGChoreVersion2 = 0x4;
    static constexpr uint32_t kBehavior_DispTextForEmptyExchanges = 0x8;
    static constexpr const char kRuntimeStateName[] = "runtime_dialog_logic.prop";

    // A request waiting for the next update.
    struct Pending {
        // Described without members: nothing of it is stored.
        static void DescribeMeta(MetaClassBuilder<Pending>& meta);

        DialogInstance* mpInstance = nullptr;
        String mName;
        String mStartBranch;
    };

    static DialogManager& Get();

    // Schedules the dialog or solo item name of the resource; the id, or -1 when the handle is
    // empty, the resource does not load or the name is neither or both a dialog and a solo item.
    int32_t RunDialog(const Handle<DialogResource>& resource, const String& name, const String& startBranch);
    // Schedules the running instance id to start dialog name (or to become active again).
    bool ContinueDialog(int32_t id, const String& name, const String& startBranch);
    bool StopDialog(int32_t id);
    void StopAll();

    DialogInstance* FindDialogInstance(int32_t id) const;
    int32_t GetInstanceID(const DialogInstance* instance) const;
    bool IsAnyDialogRunning() const;
    DialogInstance* GetActiveInstance() const;
    int32_t GetActiveID() const { return mActiveID; }
    int32_t CountSoloItemInstances() const;
    int32_t GetCurrentInstanceID() const;
    bool IsPending(int32_t id) const { return mPending.contains(id); }
    DialogItem* GetPendingSoloItem(int32_t id) const;
    void AdvanceLine(int32_t id);
    void AdvanceAllLines();

    void SetChoreAgentRemap(const Map<String, String>& remap);
    const Map<String, String>& GetChoreAgentRemap() const { return mChoreAgentRemap; }
    void SetExchangeRepeatedCallback(const String& name) { mExchangeRepeatedCallback = name; }
    void OnExchangeRepeated(uint32_t exchangeID);

    Handle<PropertySet> GetRuntimeState();
    // The runtime state set itself; null when it cannot be made.
    PropertySet* GetRuntimeStateSet();
    void ClearRuntimeState();
    // An element instance whose state set still held keys went: its key is examined next update.
    void AddStateKeyToPrune(const String& name) { mStateKeysToPrune.push_back(name); }

    uint32_t GetBehaviorFlags() const { return mBehaviorFlags; }
    bool HasBehavior(uint32_t bit) const { return (mBehaviorFlags & bit) != 0; }
    void SetBehavior(uint32_t bit) { mBehaviorFlags |= bit; }

    // The instance whose chore is being created now, -1 outside such a call.
    int32_t GetChoreInstanceID() const { return mChoreInstanceID; }
    void SetChoreInstanceID(int32_t id) { mChoreInstanceID = id; }

    // Once a frame: prunes state keys, updates the running instances, removes the finished ones
    // (DlgEnd for those that spoke), then starts what was scheduled. Does nothing while the
    // dialog-tree system is on.
    void Update();
    // Deletes every instance without end events or waking waiters; the remap goes too.
    void Clear();
    void Shutdown();

    // For tests: Clear, then the state of a fresh process (flags, ids, callback name, state set).
    void ResetForTests();
    // For tests and diagnostics.
    int32_t GetNextID() const { return mNextID; }
    void SetNextID(int32_t id) { mNextID = id; }
    int32_t GetStartingID() const { return mStartingID; }
    size_t CountRunning() const { return mRunning.size(); }

    // The waits of script threads and the stop hook of scene changes, for the dispatcher.
    static bool AttachWaiter(int32_t id, bool legacy, class ScriptThread* thread);
    static void DetachWaiter(int32_t id, bool legacy, class ScriptThread* thread);
    static void ClearTimedTextsHook();
    static void ClearDialogsHook();
    static int32_t ChoreInstanceIDHook();
    static bool IsItemSpokenHook(int32_t id, bool& exists);
    static int32_t CurrentInstanceIDHook();
    // Fills the dispatcher's legacy branch, the timed texts' finish, the items' availability
    // test, the subtitles' spoken-item query and the style idles' current-dialog query.
    static void InstallHooks();

private:
    DialogManager() = default;
    ~DialogManager() = default;
    void StartScheduled();
    // Wakes whoever waits on a scheduled instance, then deletes it (it never started).
    void DropScheduled(DialogInstance* instance, int32_t id);

    std::map<int32_t, std::unique_ptr<DialogInstance>> mRunning;
    std::map<int32_t, Pending> mPending;
    std::vector<String> mStateKeysToPrune;
    int32_t mStartingID = -1;
    Pending mStarting;
    bool mbStartingIsRunning = false;
    uint32_t mBehaviorFlags = 0;
    int32_t mActiveID = -1;
    int32_t mNextID = 1;
    int32_t mChoreInstanceID = -1;
    Map<String, String> mChoreAgentRemap;
    String mExchangeRepeatedCallback;
};
ENGINE_TYPE_NAME_AS(DialogManager::Pending, "DialogManager::Pending");
