/*
 * Runs the process-wide dialog manager: its creation and teardown, its step in each frame, and the
 * plain functions other systems reach it through. InstallHooks hands out those functions; the ones
 * that need the manager look it up when called, so they cope with being called before Create or
 * after Destroy. While Update steps the instances, Stop and QueueJump only append to the command
 * arrays, which Update then drains by calling the same two methods with deferral off. Instance
 * begin and end arrive as overrides and go on to the script callback lists by id.
 */
#include "GameEngine/Dialog/Runtime/DlgManager.h"

#include "GameEngine/Dialog/Runtime/DlgPreloadPackages.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Diagnostics/Check.h"
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgNodeChainContext.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

// Create sets this before the rest of the set-up is done, so teardown tests mbInitialized as well
// as the pointer.
DlgManager* gpManager = nullptr;

// The callbacks get the address of the id parameter, which is good only until this call returns.
void CallWithID(Callbacks& callbacks, int32_t id) {
    callbacks.Call(&id, GetMetaClassDescription<int32_t>());
}

// --- What the dispatcher and the language code ask of the runtime ---

void StopAllAndClearRemap() {
    if (DlgManager* manager = DlgManager::GetGlobal()) {
        manager->StopAllAndClearRemap();
    }
}

// False means nothing was attached: no manager, no instance under the id, or no thread. The
// delegate goes on that one instance's end callbacks, not on the manager's list for all dialogs.
bool AttachWaiter(int32_t id, bool, ScriptThread* thread) {
    DlgManager* manager = DlgManager::GetGlobal();
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    if (!instance || thread == nullptr) {
        return false;
    }
    return instance->mEndCallbacks.AddCallback(MakeMethodDelegate(thread, &ScriptThread::OnDlgFinished));
}

// Removal is by object, so it needs only the thread and not the delegate AttachWaiter made. An id
// whose instance is gone is ignored.
void DetachWaiter(int32_t id, bool, ScriptThread* thread) {
    DlgManager* manager = DlgManager::GetGlobal();
    if (Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>()) {
        instance->mEndCallbacks.RemoveCallbacksForObject(thread);
    }
}

// Without a manager the answer is -1, the value the member also holds when no line is starting, so
// a caller handles both cases alike.
int32_t LinePlayingInstanceID() {
    DlgManager* manager = DlgManager::GetGlobal();
    return manager != nullptr ? manager->miLinePlayingInstanceID : -1;
}

// The result is false both without a manager and with the flag off; managerExists tells the two
// apart.
bool AllowEndlessAliasChain(bool& managerExists) {
    DlgManager* manager = DlgManager::GetGlobal();
    managerExists = manager != nullptr;
    return manager != nullptr && (manager->mBehaviorFlags & DlgManager::kBehavior_EndlessLangAliasChain) != 0;
}

// Logic items named by a dialog-object id test the visit count of that object in the shared
// dialog state.
int32_t DialogObjectVisitCount(const Symbol& dialogObjectId) {
    return DlgContext::GetVisitCountRef(nullptr, DlgObjID(dialogObjectId));
}

} // namespace

namespace DlgRuntime {

void InstallHooks() {
    DialogTreeBranch branch;
    branch.mpStopAllAndClearRemap = &StopAllAndClearRemap;
    branch.mpAttachWaiter = &AttachWaiter;
    branch.mpDetachWaiter = &DetachWaiter;
    branch.mpLinePlayingInstanceID = &LinePlayingInstanceID;
    DialogSystemDispatch::SetTreeBranch(branch);
    LocalizationHooks::Get().mpAllowEndlessAliasChain = &AllowEndlessAliasChain;
    LogicGroup::SetDialogVisitCountReader(&DialogObjectVisitCount);
    DlgPreloadPackages::Install();
}

} // namespace DlgRuntime

DlgManager* DlgManager::GetGlobal() {
    return gpManager;
}

DlgManager::DlgManager() {
    mFlags |= kFlag_TopLevel;
    mFlags |= kFlag_FollowsJumps;
}

DlgManager::~DlgManager() = default;

void DlgManager::Create() {
    if (!DlgSystem::Is20SystemEnabled() || gpManager != nullptr) {
        return;
    }
    gpManager = new DlgManager();
    DlgContext::SetDefaultGenerator(gpManager);
    // The script side keeps pointers to members of the manager, so Destroy has to take them back
    // before it deletes the object.
    ScriptManager::SetDlgEventCallbackLists(
        &gpManager->mChoicesAvailableCallbacks, &gpManager->mChoicesChangedCallbacks,
        &gpManager->mDialogBeginCallbacks, &gpManager->mDialogEndCallbacks);
    ScriptManager::SetDlgShutdownHook(&DlgManager::ReleaseScriptSide);
    DlgNodeChainContext::RegisterContexts();
    DlgRegisterClassInfos();
    // Set last: ReleaseScriptSide and Destroy do nothing until it is true.
    gpManager->mbInitialized = true;
}

// Leaves the manager alive and mbInitialized set, so Destroy can run the same steps again after a
// separate script shut-down.
void DlgManager::ReleaseScriptSide() {
    if (gpManager == nullptr || !gpManager->mbInitialized) {
        return;
    }
    // The callbacks go first, so no dialog-end callback runs for the instances removed next;
    // their deferred scripts still run while the state exists.
    ScriptManager::ClearDlgCallbacks();
    gpManager->RemoveAll();
}

void DlgManager::Destroy() {
    if (gpManager == nullptr || !gpManager->mbInitialized) {
        return;
    }
    ReleaseScriptSide();
    ScriptManager::SetDlgEventCallbackLists(nullptr, nullptr, nullptr, nullptr);
    ScriptManager::SetDlgShutdownHook(nullptr);
    DlgUnregisterClassInfos();
    gpManager->mbInitialized = false;
    // Instance ids come from this generator, so it is withdrawn before the object behind it is
    // deleted.
    DlgContext::SetDefaultGenerator(nullptr);
    delete gpManager;
    gpManager = nullptr;
}

void DlgManager::Stop(int32_t id, bool removeNow, bool notify) {
    if (!mbDeferCommands) {
        DlgExecutor::Stop(id, removeNow, notify);
        return;
    }
    mStopCommands.Push(StopCommand{id, removeNow, notify});
}

void DlgManager::QueueJump(int32_t id, const Handle<Dlg>& dlg, const DlgObjID& node, bool notify) {
    if (!mbDeferCommands) {
        JumpInstance(id, dlg, node, notify);
        return;
    }
    // The command holds its own handle and node id, because the caller's references may be gone
    // when Update replays it.
    mJumpCommands.Push(JumpCommand{id, dlg, node, notify});
}

void DlgManager::Update() {
    // Set before the choices are taken as well, because a script run there may also ask for a stop
    // or a jump.
    mbDeferCommands = true;
    // A choice selected since the last frame becomes a jump request of its dialog. The set may
    // change under a script the taking runs: walk by position, each instance held while it is
    // processed.
    for (int32_t index = 0; index < mInstances.GetSize(); ++index) {
        const Ptr<DlgInstance> instance = mInstances[index];
        DlgProcessSelectedChoices(instance);
    }
    DlgExecutor::Update();
    // Must be cleared before the replay below: QueueJump and Stop would otherwise push each
    // command back on its array, and ClearElements would then drop it unexecuted.
    mbDeferCommands = false;
    const int32_t jumps = mJumpCommands.GetSize();
    for (int32_t index = 0; index < jumps; ++index) {
        const JumpCommand command = mJumpCommands[index];
        QueueJump(command.miInstanceID, command.mhDlg, command.mNodeID, command.mbNotify);
    }
    mJumpCommands.ClearElements();
    // If a script asks to stop dialog 7 and then to jump it in the same frame, the jump is still
    // carried out first and the stop after it.
    const int32_t stops = mStopCommands.GetSize();
    for (int32_t index = 0; index < stops; ++index) {
        const StopCommand command = mStopCommands[index];
        Stop(command.miInstanceID, command.mbRemoveNow, command.mbNotify);
    }
    mStopCommands.ClearElements();
}

// Valid only between updates: called from a script that Update is running, the deferral check
// fails.
void DlgManager::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(gpManager == this, "the manager is the one GetGlobal answers");
    ENGINE_VALIDATE_CHECK(!mbDeferCommands, "commands are deferred only while Update steps the instances");
    ENGINE_VALIDATE_CHECK(mStopCommands.IsEmpty() && mJumpCommands.IsEmpty(),
                          "the command arrays are empty outside Update");
    DlgNodeChainContext::ValidateRegistry();
    DlgExecutor::Validate();
}

void DlgManager::OnInstanceBegin(const Ptr<DlgInstance>& instance) {
    if (instance && instance->GetMode() == DlgContext::eMode_Execute) {
        CallWithID(mDialogBeginCallbacks, instance->miUniqueID);
    }
}

// The order matters to scripts: presented choices and the dialog's idle group are handled first,
// then the end callbacks run, and the deferred scripts come last. Instances in other modes skip
// all of it, as they also skip the begin callback.
void DlgManager::OnInstanceEnd(const Ptr<DlgInstance>& instance) {
    if (!instance || instance->GetMode() != DlgContext::eMode_Execute) {
        return;
    }
    DlgRemovePresentedChoices(Ptr<DlgContext>(instance.Get()));
    if (IdleManager* idles = IdleManager::Get()) {
        if (Ptr<IdleGroup> group = idles->FindGroup(instance->GetContextSymbol())) {
            group->StopAll(1, -1.0f);
        }
    }
    CallWithID(mDialogEndCallbacks, instance->miUniqueID);
    // The texts are collected into a local array first, so Lua run by one of them cannot disturb
    // the list being walked.
    DCArray<String> scripts;
    instance->GetDeferredScripts(scripts);
    for (const String& script : scripts) {
        if (!script.empty()) {
            ScriptManager::ExecuteString(script);
        }
    }
}

// The manager's own mark tells its pauses from those of scripts. An instance with kPausedKey set
// but no mark is skipped both when pausing and when resuming, so a script's pause outlasts a pause
// and resume of everything. The walk uses a copy of the array, which keeps each instance alive
// even if the set changes meanwhile.
void DlgManager::SetAllPaused(bool paused) {
    DCArray<Ptr<DlgInstance>> instances = mInstances;
    for (const Ptr<DlgInstance>& instance : instances) {
        const bool byManager = instance->GetInstanceBool(DlgContext::kPausedByManagerKey);
        if (!byManager && instance->GetInstanceBool(DlgContext::kPausedKey)) {
            continue; // paused by a script: left alone
        }
        instance->SetInstanceBool(DlgContext::kPausedByManagerKey, paused);
        if (paused) {
            Pause(instance->miUniqueID);
        } else {
            Resume(instance->miUniqueID);
        }
    }
}

void DlgManager::StopAllAndClearRemap() {
    StopAll();
    DlgExchangeChoreAgentRemap::Clear();
}

Handle<PropertySet> DlgManager::GetDialogStateProps() {
    return DlgGetDialogStateProps();
}

// Does nothing when the property set cannot be loaded. Otherwise the set is emptied in place and
// not replaced.
void DlgManager::ClearDialogState() {
    Handle<PropertySet> state = DlgGetDialogStateProps();
    if (state.EnsureLoaded()) {
        if (PropertySet* set = state.GetObject()) {
            set->Clear(0);
        }
    }
}
