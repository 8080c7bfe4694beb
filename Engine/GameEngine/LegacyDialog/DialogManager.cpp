/*
 * Schedules, runs and ends legacy dialogs and solo items, each known by a positive id. A request
 * only creates an instance and parks it, in the single mStarting slot for a dialog or in mPending
 * for a solo item; the next Update moves it to mRunning and starts it. Update first advances the
 * running instances and removes the finished ones, so endings are announced before new beginnings.
 * Parked instances are raw pointers that this class must delete, except when mbStartingIsRunning
 * says that mRunning already owns the one in the slot. Other systems reach the manager through the
 * function pointers set by InstallHooks.
 */
#include "GameEngine/LegacyDialog/DialogManager.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/LegacyDialog/DialogBranchInstance.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogItemInstance.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <climits>
#include <vector>

namespace {

DialogManager* gpManager = nullptr;

// Wraps to 1 rather than 0 or a negative number, because -1 means no instance and the queries
// treat an active id of 0 or less as none.
int32_t FollowingID(int32_t id) {
    return id == INT32_MAX ? 1 : id + 1;
}

// Goes by id, not pointer, so a call for an instance that is already gone does nothing.
void FinishExchange(int32_t id) {
    if (DialogInstance* instance = DialogManager::Get().FindDialogInstance(id)) {
        instance->FinishCurrentExchange();
    }
}

} // namespace

void DialogManager::Pending::DescribeMeta(MetaClassBuilder<Pending>& meta) {
    meta.DefaultObjectFunctions();
}

DialogManager& DialogManager::Get() {
    // Kept to process exit: its instances hold controllers and script delegates that must not
    // be destroyed after their pools and the script state; shut-down clears it.
    if (gpManager == nullptr) {
        gpManager = new DialogManager();
    }
    return *gpManager;
}

// --- Scheduling ---

int32_t DialogManager::RunDialog(const Handle<DialogResource>& resource, const String& name,
                                 const String& startBranch) {
    if (resource.IsEmpty() || !resource.EnsureLoaded() || resource.GetObject() == nullptr) {
        return -1;
    }
    DialogResource* object = resource.GetObject();
    const bool isDialog = object->FindDialog(name) != nullptr;
    const bool isSoloItem = object->FindSoloItem(name, false) != nullptr;
    // The name must match exactly one kind: equal flags mean that it was found as neither or as
    // both, and the request is refused.
    if (isDialog == isSoloItem) {
        return -1;
    }
    // Ids of requests still waiting to start are taken too: a second request under the same id
    // would replace the first one's record and lose it.
    int32_t id = mNextID;
    // With mNextID 5, id 5 running and 6 pending, the request gets 7 and mNextID becomes 8.
    while (mRunning.contains(id) || mPending.contains(id) || (mStartingID != -1 && id == mStartingID)) {
        id = FollowingID(id);
    }
    mNextID = FollowingID(id);

    auto* instance = new DialogInstance(resource, &DialogUI::NotifyNewChoice);
    instance->SetID(id);
    if (isDialog) {
        // Only one dialog is active at a time, so the active one is stopped wherever it is held. A
        // running one is merely told to end here and leaves mRunning in a later Update.
        if (auto running = mRunning.find(mActiveID); running != mRunning.end() && running->second) {
            StopDialog(mActiveID);
        } else if (mStartingID != -1 && mActiveID == mStartingID && mStarting.mpInstance != nullptr) {
            StopDialog(mActiveID);
        } else if (auto pending = mPending.find(mActiveID);
                   pending != mPending.end() && pending->second.mpInstance != nullptr) {
            StopDialog(mActiveID);
        }
        if (mStartingID != -1 && !mbStartingIsRunning) {
            // A request of the same frame is replaced: it never starts.
            DropScheduled(mStarting.mpInstance, mStartingID);
        }
        mStartingID = id;
        mStarting = Pending{instance, name, startBranch};
        mbStartingIsRunning = false;
    } else {
        // Solo items do not displace one another or the active dialog; several can wait here and
        // start in the same frame.
        mPending[id] = Pending{instance, name, String()};
    }
    return id;
}

bool DialogManager::ContinueDialog(int32_t id, const String& name, const String& startBranch) {
    auto running = mRunning.find(id);
    if (running == mRunning.end()) {
        return false;
    }
    // The active instance is already playing this dialog (names compare without case), so it goes
    // on undisturbed and startBranch is not used.
    if (id == mActiveID && running->second) {
        DialogDialogInstance* active = running->second->GetActiveDialogInstance();
        DialogDialog* dialog = active != nullptr ? active->GetElement() : nullptr;
        if (dialog != nullptr && StringIsEqualNoCase(dialog->mName, name)) {
            return true;
        }
    }
    if (mStartingID != -1 && !mbStartingIsRunning) {
        DropScheduled(mStarting.mpInstance, mStartingID);
    }
    mStartingID = id;
    // The pointer is borrowed: the instance stays in mRunning, and the flag set below keeps the
    // slot from being deleted as if it owned it.
    mStarting = Pending{running->second.get(), name, startBranch};
    mbStartingIsRunning = true;
    return true;
}

void DialogManager::DropScheduled(DialogInstance* instance, int32_t id) {
    if (instance == nullptr) {
        return;
    }
    // Whoever waits on it resumes; the UI hears nothing of an instance that never began.
    (void)id;
    // The callback list belongs to the instance, so it has to be called before the delete.
    instance->CallEndCallbacks();
    delete instance;
}

bool DialogManager::StopDialog(int32_t id) {
    if (auto running = mRunning.find(id); running != mRunning.end()) {
        if (running->second) {
            // Only ended, not erased: Update removes it once it reports finished. Erasing here
            // would break a loop over mRunning if the stop came from inside an instance's update.
            running->second->End();
        }
        return true;
    }
    if (mStartingID != -1 && id == mStartingID) {
        DialogInstance* instance = mStarting.mpInstance;
        const bool owned = !mbStartingIsRunning;
        // The slot is emptied before the drop, so code resumed by the end callbacks no longer
        // finds this id and can schedule a new dialog without having it wiped afterwards.
        mStartingID = -1;
        mStarting.mpInstance = nullptr;
        mStarting.mName = String();
        if (owned) {
            DropScheduled(instance, id);
        }
        return true;
    }
    if (auto pending = mPending.find(id); pending != mPending.end()) {
        DialogInstance* instance = pending->second.mpInstance;
        // Erased first for the same reason: the callbacks must not find an instance that is about
        // to be deleted.
        mPending.erase(pending);
        DropScheduled(instance, id);
        return true;
    }
    return false;
}

void DialogManager::StopAll() {
    for (auto& [id, instance] : mRunning) {
        if (instance) {
            instance->End();
        }
    }
    if (mStartingID != -1) {
        DialogInstance* instance = mStarting.mpInstance;
        const int32_t id = mStartingID;
        const bool owned = !mbStartingIsRunning;
        mStartingID = -1;
        mStarting.mpInstance = nullptr;
        if (owned) {
            DropScheduled(instance, id);
        }
    }
    // Moved to a local map so that a callback which requests another solo item does not alter the
    // map being walked. Such a new request stays scheduled.
    std::map<int32_t, Pending> pending = std::move(mPending);
    mPending.clear();
    for (auto& [id, entry] : pending) {
        DropScheduled(entry.mpInstance, id);
    }
}

// --- Queries ---

DialogInstance* DialogManager::FindDialogInstance(int32_t id) const {
    if (auto running = mRunning.find(id); running != mRunning.end()) {
        return running->second.get();
    }
    // Scheduled instances are found too, which lets a script wait on an id as soon as RunDialog
    // has returned it.
    if (mStartingID != -1 && mStartingID == id) {
        return mStarting.mpInstance;
    }
    if (auto pending = mPending.find(id); pending != mPending.end()) {
        return pending->second.mpInstance;
    }
    return nullptr;
}

int32_t DialogManager::GetInstanceID(const DialogInstance* instance) const {
    if (instance == nullptr) {
        return -1;
    }
    for (const auto& [id, running] : mRunning) {
        if (running.get() == instance) {
            return id;
        }
    }
    if (mStartingID != -1 && mStarting.mpInstance == instance) {
        return mStartingID;
    }
    for (const auto& [id, pending] : mPending) {
        if (pending.mpInstance == instance) {
            return id;
        }
    }
    return -1;
}

bool DialogManager::IsAnyDialogRunning() const {
    // True from the moment of the request, before anything has started.
    return !mRunning.empty() || mStartingID != -1 || !mPending.empty();
}

DialogInstance* DialogManager::GetActiveInstance() const {
    if (mActiveID <= 0) {
        return nullptr;
    }
    auto running = mRunning.find(mActiveID);
    return running != mRunning.end() ? running->second.get() : nullptr;
}

int32_t DialogManager::CountSoloItemInstances() const {
    int32_t count = 0;
    for (const auto& [id, instance] : mRunning) {
        count += instance && instance->GetSoloItemInstance() != nullptr ? 1 : 0;
    }
    return count;
}

// Without an active dialog the answer is the running solo item, provided there is just one. If
// only 7 runs the result is 7; if 4 and 7 both run it is ambiguous and the result is -1.
int32_t DialogManager::GetCurrentInstanceID() const {
    if (mActiveID > 0) {
        return mActiveID;
    }
    int32_t found = -1;
    int32_t count = 0;
    for (const auto& [id, instance] : mRunning) {
        if (instance && instance->GetSoloItemInstance() != nullptr) {
            found = id;
            ++count;
        }
    }
    return count == 1 ? found : -1;
}

DialogItem* DialogManager::GetPendingSoloItem(int32_t id) const {
    auto pending = mPending.find(id);
    if (pending == mPending.end() || pending->second.mpInstance == nullptr) {
        return nullptr;
    }
    DialogResource* resource = pending->second.mpInstance->GetResource();
    return resource != nullptr ? resource->FindSoloItem(pending->second.mName, true) : nullptr;
}

void DialogManager::AdvanceLine(int32_t id) {
    auto running = mRunning.find(id);
    if (running == mRunning.end() || !running->second) {
        return;
    }
    if (DialogItemInstance* item = running->second->GetCurrentItemInstance()) {
        // Only raises a flag on the item; nothing is advanced during this call.
        item->RequestAdvance();
    }
}

void DialogManager::AdvanceAllLines() {
    for (auto& [id, instance] : mRunning) {
        if (DialogItemInstance* item = instance ? instance->GetCurrentItemInstance() : nullptr) {
            item->RequestAdvance();
        }
    }
}

void DialogManager::SetChoreAgentRemap(const Map<String, String>& remap) {
    if (&remap != &mChoreAgentRemap) {
        mChoreAgentRemap = remap;
    }
}

void DialogManager::OnExchangeRepeated(uint32_t exchangeID) {
    if (mExchangeRepeatedCallback.empty()) {
        return;
    }
    // The stored callback text gets the id as its argument: OnRepeat and 12 run as OnRepeat(12).
    ScriptManager::ExecuteString(mExchangeRepeatedCallback + String::Format("(%u)", exchangeID));
}

// --- Runtime state ---

Handle<PropertySet> DialogManager::GetRuntimeState() {
    return PropertySetCache::GetOrCreateCached(Symbol(kRuntimeStateName));
}

PropertySet* DialogManager::GetRuntimeStateSet() {
    Handle<PropertySet> handle = GetRuntimeState();
    if (handle.IsEmpty() || !handle.EnsureLoaded()) {
        return nullptr;
    }
    return handle.GetObject();
}

void DialogManager::ClearRuntimeState() {
    if (PropertySet* set = GetRuntimeStateSet()) {
        set->Clear(0);
    }
}

// --- The frame ---

void DialogManager::Update() {
    // While the newer dialog system is enabled nothing here advances, and scheduled requests stay
    // parked.
    if (DlgSystem::Is20SystemEnabled()) {
        return;
    }
    if (!mStateKeysToPrune.empty()) {
        PropertySet* runtime = GetRuntimeStateSet();
        std::vector<String> names = std::move(mStateKeysToPrune);
        mStateKeysToPrune.clear();
        for (const String& name : names) {
            PropertySet* state =
                runtime != nullptr ? runtime->GetKeyValue<PropertySet>(Symbol(name), false) : nullptr;
            // A state that has gained keys since it was listed is kept. A state can only be found
            // when runtime is set, so the removal needs no further null test.
            if (state != nullptr && state->GetNumKeys(false) == 0) {
                runtime->RemoveKey(Symbol(name));
            }
        }
    }

    std::vector<int32_t> finished;
    for (auto& [id, instance] : mRunning) {
        if (!instance) {
            if (id == mActiveID) {
                mActiveID = -1;
            }
            continue;
        }
        instance->Update();
        if (instance->IsFinished()) {
            // Noted by id and erased after the loop, since erasing the current entry would
            // invalidate the iterator.
            finished.push_back(id);
        }
    }
    // All finished instances leave mRunning before the first is destroyed, so lookups made during
    // destruction or by the UI no longer find them there.
    std::vector<std::unique_ptr<DialogInstance>> removed;
    for (int32_t id : finished) {
        auto entry = mRunning.find(id);
        removed.push_back(std::move(entry->second));
        mRunning.erase(entry);
    }
    for (size_t index = 0; index < removed.size(); ++index) {
        const int32_t id = finished[index];
        // Read now because the next line destroys the instance.
        const bool spoken = removed[index]->IsItemSpoken();
        removed[index].reset();
        if (id == mActiveID) {
            mActiveID = -1;
        }
        // Only spoken instances announce their end, but timed texts are finished for every removed
        // id.
        if (spoken) {
            DialogUI::Get().Notify(DialogUI::eEvent_DlgEnd, id);
        }
        DialogUI::Get().FinishTimedTexts(id);
    }
    StartScheduled();
}

void DialogManager::StartScheduled() {
    if (mStartingID != -1) {
        const int32_t id = mStartingID;
        DialogInstance* instance = mStarting.mpInstance;
        if (!mbStartingIsRunning && instance != nullptr) {
            // Ownership passes from the raw pointer to mRunning. A continued instance is there
            // already and must not be wrapped a second time.
            mRunning[id] = std::unique_ptr<DialogInstance>(instance);
        }
        mActiveID = id;
        // Copied so that the slot can be emptied before StartDialog. A request made while the
        // dialog starts then lands in a free slot and waits for the next Update.
        const String name = mStarting.mName;
        const String startBranch = mStarting.mStartBranch;
        mStartingID = -1;
        mStarting.mpInstance = nullptr;
        mStarting.mName = String();
        DialogUI::Get().Notify(DialogUI::eEvent_DlgBegin, id);
        if (instance != nullptr) {
            instance->StartDialog(name, startBranch);
        }
    }
    std::map<int32_t, Pending> pending = std::move(mPending);
    mPending.clear();
    for (auto& [id, entry] : pending) {
        DialogInstance* instance = entry.mpInstance;
        if (instance == nullptr) {
            continue;
        }
        mRunning[id] = std::unique_ptr<DialogInstance>(instance);
        DialogResource* resource = instance->GetResource();
        DialogItem* item = resource != nullptr ? resource->FindSoloItem(entry.mName, false) : nullptr;
        // An unspoken item starts without telling the UI, while a name that resolves to no item is
        // still announced.
        if (item == nullptr || item->mbSpoken) {
            DialogUI::Get().Notify(DialogUI::eEvent_DlgBegin, id);
        }
        instance->StartSoloItem(entry.mName);
    }
}

// Destroys everything without End or the end callbacks, unlike StopAll, so waiting threads are not
// resumed from here. Ids are not reset and go on from mNextID.
void DialogManager::Clear() {
    std::map<int32_t, std::unique_ptr<DialogInstance>> running = std::move(mRunning);
    mRunning.clear();
    running.clear();
    if (mStartingID != -1) {
        DialogInstance* instance = mStarting.mpInstance;
        // A continued instance was already destroyed with the running map above; deleting it again
        // would be a double free.
        const bool owned = !mbStartingIsRunning;
        mStartingID = -1;
        mStarting.mpInstance = nullptr;
        if (owned) {
            delete instance;
        }
    }
    std::map<int32_t, Pending> pending = std::move(mPending);
    mPending.clear();
    for (auto& [id, entry] : pending) {
        delete entry.mpInstance;
    }
    mChoreAgentRemap.clear();
    mActiveID = -1;
}

void DialogManager::ResetForTests() {
    Clear();
    mStateKeysToPrune.clear();
    mBehaviorFlags = 0;
    mNextID = 1;
    mChoreInstanceID = -1;
    mExchangeRepeatedCallback = String();
    ClearRuntimeState();
}

void DialogManager::Shutdown() {
    Handle<PropertySet> state = GetRuntimeState();
    if (HandleObjectInfo* info = state.GetHandleObjectInfo()) {
        info->SetNonPurgable(true);
    }
    // Instances go before the state is emptied, since items keep their memory in state sets.
    Clear();
    ClearRuntimeState();
}

// --- Hooks ---

bool DialogManager::AttachWaiter(int32_t id, bool, ScriptThread* thread) {
    DialogInstance* instance = Get().FindDialogInstance(id);
    if (instance == nullptr || thread == nullptr) {
        return false;
    }
    // DropScheduled calls these callbacks as well, so a thread waiting on a request that never
    // starts is still resumed.
    return instance->GetEndCallbacks().AddCallback(
        MakeMethodDelegate(thread, &ScriptThread::OnDialogFinished));
}

void DialogManager::DetachWaiter(int32_t id, bool, ScriptThread* thread) {
    if (DialogInstance* instance = Get().FindDialogInstance(id)) {
        instance->GetEndCallbacks().RemoveCallbacksForObject(thread);
    }
}

void DialogManager::ClearTimedTextsHook() {
    // Asks for the UI only if it exists, so that clearing does not create one.
    if (DialogUI* ui = DialogUI::GetIfMade()) {
        ui->ClearTimedTexts();
    }
}

void DialogManager::ClearDialogsHook() {
    Get().Clear();
}

int32_t DialogManager::ChoreInstanceIDHook() {
    // Reads the pointer directly, so the query does not create a manager.
    return gpManager != nullptr ? gpManager->mChoreInstanceID : -1;
}

bool DialogManager::IsItemSpokenHook(int32_t id, bool& exists) {
    DialogInstance* instance = Get().FindDialogInstance(id);
    // Lets the caller tell an unknown id from an item that is not spoken; both return false.
    exists = instance != nullptr;
    return instance != nullptr && instance->IsItemSpoken();
}

int32_t DialogManager::CurrentInstanceIDHook() {
    return Get().GetCurrentInstanceID();
}

void DialogManager::InstallHooks() {
    LegacyDialogBranch branch;
    branch.mpClearTimedTexts = &ClearTimedTextsHook;
    branch.mpClearDialogs = &ClearDialogsHook;
    branch.mpAttachWaiter = &AttachWaiter;
    branch.mpDetachWaiter = &DetachWaiter;
    branch.mpChoreInstanceID = &ChoreInstanceIDHook;
    DialogSystemDispatch::SetLegacyBranch(branch);
    TimedText::SetFinishExchange(&FinishExchange);
    DialogItemInstance::InstallAvailabilityTest();
    SubtitleHooks::Get().mpIsItemSpoken = &IsItemSpokenHook;
    Style::SetCurrentDialogIdQuery(&CurrentInstanceIDHook);
}
