// DlgManager: the one process-wide object that runs dialog trees, while the dialog-tree system is
// on. It is the top-level executor (it follows jump and stop requests), the source of every
// dialog-instance id, and a per-frame object the game loop updates.
//
// Scripts stop and jump dialogs through it, also from inside its own update (a Script node's
// Lua may call DlgStop or DlgJump): during the update such requests are queued as commands and
// carried out after every instance has been stepped, jumps before stops. It turns instance
// begin and end into the scripts' dialog-begin and dialog-end callbacks, runs the texts Script
// nodes deferred to the end of a dialog, releases the idles a dialog started, and owns the
// shared dialog state "all_dlg_state.prop".
//
// Invariants: at most one manager exists; GetGlobal is null without one. The command arrays are
// empty outside Update, and mbDeferCommands is set only while Update steps the instances.
//
// Lifetime: made by engine start-up (after the Lua state exists) when the system is on. Shut-down
// is in two steps: ReleaseScriptSide, while the Lua state still exists, clears the scripts'
// callbacks and removes every instance (deferred scripts still run, no dialog-end callback);
// Destroy, later, empties the class registries and deletes the manager.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/UID.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"

#include <cstdint>

class PropertySet;

class DlgManager : public DlgExecutor, public UID::Generator, public Periodic {
public:
    struct StopCommand {
        static void DescribeMeta(MetaClassBuilder<StopCommand>& meta) { meta.DefaultObjectFunctions(); }
        int32_t miInstanceID = -1;
        bool mbRemoveNow = false;
        bool mbNotify = false;
    };
    struct JumpCommand {
        static void DescribeMeta(MetaClassBuilder<JumpCommand>& meta) { meta.DefaultObjectFunctions(); }
        int32_t miInstanceID = -1;
        Handle<Dlg> mhDlg;
        DlgObjID mNodeID;
        bool mbNotify = false;
    };
    // Bit of mBehaviorFlags: language-alias chains may be endless.
    static constexpr int32_t kBehavior_EndlessLangAliasChain = 1;

    static DlgManager* GetGlobal();
    // Makes the manager when the dialog-tree system is on and none exists.
    static void Create();
    static void ReleaseScriptSide();
    static void Destroy();

    void Stop(int32_t id, bool removeNow, bool notify) override;
    void QueueJump(int32_t id, const Handle<Dlg>& dlg, const DlgObjID& node, bool notify);
    // The per-frame step.
    void Update() override;
    void OnInstanceBegin(const Ptr<DlgInstance>& instance) override;
    void OnInstanceEnd(const Ptr<DlgInstance>& instance) override;
    // Pauses or resumes every instance a script has not paused itself.
    void SetAllPaused(bool paused);
    // Stops every instance at once, then clears the exchange chore agent remap.
    void StopAllAndClearRemap();
    static Handle<PropertySet> GetDialogStateProps();
    static void ClearDialogState();
    // Checks the invariants above (outside Update), the chain-context registry's
    // (DlgNodeChainContext::ValidateRegistry) and the executor's (DlgExecutor::Validate).
    void Validate() const;

    // The scripts' dialog event rings (the script functions add to them).
    Callbacks mChoicesAvailableCallbacks;
    Callbacks mChoicesChangedCallbacks;
    Callbacks mDialogBeginCallbacks;
    Callbacks mDialogEndCallbacks;

    bool mbInitialized = false;
    // The instance whose Exchange or Chore node is starting a line right now, -1 when none.
    int32_t miLinePlayingInstanceID = -1;
    int32_t mBehaviorFlags = 0;
    bool mbDeferCommands = false;
    DCArray<StopCommand> mStopCommands;
    DCArray<JumpCommand> mJumpCommands;

private:
    DlgManager();
    ~DlgManager() override;
};

ENGINE_TYPE_NAME_AS(DlgManager::StopCommand, "DlgManager::StopCommand");
ENGINE_TYPE_NAME_AS(DlgManager::JumpCommand, "DlgManager::JumpCommand");

namespace DlgRuntime {
// Fills the dispatcher's dialog-tree branch, the localization and subtitle hooks and the
// logic items' visit-count reader that the runtime answers. Run by engine start-up.
void InstallHooks();
} // namespace DlgRuntime
