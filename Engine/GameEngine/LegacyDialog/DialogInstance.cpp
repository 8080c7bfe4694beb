/*
 * Drives one run from start to end and looks after the background chores started during it.
 * StartDialog or StartSoloItem creates the element instance, Update advances it, and when it
 * reports finished it is destroyed before End wakes the callbacks. Choice queries go from the
 * active dialog name to its instance and on to that instance's active branch, giving an empty
 * answer where a step is missing. Background chores are counted by a stack of priorities per chore
 * name, so pushes and pops have to balance. SetID has to come before anything that relies on mID,
 * such as end callbacks and chore creation.
 */
#include "GameEngine/LegacyDialog/DialogInstance.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/LegacyDialog/DialogBranchInstance.h"
#include "GameEngine/LegacyDialog/DialogItemInstance.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/K4Texture.h"

#include <utility>

void DialogInstance::BGChoreState::DescribeMeta(MetaClassBuilder<BGChoreState>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&BGChoreState::mPriorityStack>("mPriorityStack")
        .MemberAs<Ptr<PtrBase>, &BGChoreState::mChorePBC>("mChorePBC");
}

DialogInstance::DialogInstance(const Handle<DialogResource>& resource, ChoiceCallback choiceCallback)
    : mhResource(resource), mpChoiceCallback(choiceCallback) {}

DialogInstance::~DialogInstance() {
    // The acting statuses this dialog asked for end with it (an instance never given an id
    // asked for none; -1 is everyone else's "no requester").
    if (mID != -1) {
        ActingPaletteClass::StopStatusesForRequester(mID);
    }
    // Each background chore loses one request: a chore still asked for by someone else keeps
    // playing at the remaining priority.
    std::vector<Symbol> names;
    // The names are copied first because PopBackgroundChore may erase from mBGChores, which would
    // invalidate an iterator walking it.
    names.reserve(mBGChores.size());
    for (const auto& entry : mBGChores) {
        names.push_back(entry.first);
    }
    for (const Symbol& name : names) {
        PopBackgroundChore(name);
    }
    // Destroyed while mBGChores still exists, since dialog instances pop chores through this
    // object as they go. A pop for a name that is already gone is ignored.
    ClearDialogInstances();
    mpSoloItem.reset();
    mBGChores.clear();
    mEndCallbacks.Clear();
}

// Loads the resource on demand, so a call may do real work. Null means the handle is empty or the
// load failed.
DialogResource* DialogInstance::GetResource() const {
    if (mhResource.IsEmpty() || !mhResource.EnsureLoaded()) {
        return nullptr;
    }
    return mhResource.GetObject();
}

void DialogInstance::StartDialog(const String& name, const String& startBranch) {
    if (mpSoloItem) {
        return;
    }
    if (GetResource() == nullptr) {
        // Ending at once releases whoever waits on the end callbacks, as no later Update would do
        // it.
        End();
        return;
    }
    // Set before Run, so anything that asks for the active dialog while it runs gets this one.
    mActiveDialogName = name;
    DialogDialogInstance* dialog = nullptr;
    if (auto found = mDialogInstances.find(name); found != mDialogInstances.end()) {
        // A dialog already made under this name is run again as it stands; startBranch counts only
        // when the instance is first created.
        dialog = found->second.get();
    } else {
        dialog = CreateDialogInstance(name, startBranch);
    }
    if (dialog != nullptr) {
        dialog->Run();
    }
}

DialogDialogInstance* DialogInstance::CreateDialogInstance(const String& name, const String& startBranch) {
    DialogResource* resource = GetResource();
    DialogDialog* dialog = resource != nullptr ? resource->FindDialog(name) : nullptr;
    if (dialog == nullptr) {
        return nullptr;
    }
    auto instance = std::make_unique<DialogDialogInstance>(
        dialog, String(), DialogManager::Get().GetInstanceID(this), kDialogPriority, startBranch);
    // Taken before the move; the object keeps its address, and the pointer stays good until the
    // map drops the instance.
    DialogDialogInstance* made = instance.get();
    mDialogInstances[name] = std::move(instance);
    return made;
}

void DialogInstance::StartSoloItem(const String& name) {
    // One dialog instance, active or not, is enough to refuse a solo item.
    if (!mDialogInstances.empty()) {
        return;
    }
    DialogResource* resource = GetResource();
    if (resource == nullptr) {
        End();
        return;
    }
    DialogItem* item = resource->FindSoloItem(name, true);
    if (item == nullptr) {
        End();
        return;
    }
    // Stored before Start, so GetCurrentItemInstance already answers with this item while it
    // starts.
    mpSoloItem = std::make_unique<DialogItemInstance>(
        item, String(), DialogManager::Get().GetInstanceID(this), kDialogPriority);
    mpSoloItem->Start();
}

void DialogInstance::Update() {
    if (auto found = mDialogInstances.find(mActiveDialogName); found != mDialogInstances.end()) {
        found->second->Update();
        if (found->second->IsFinished()) {
            // Drops every dialog instance, not only the active one, and invalidates found, which
            // must not be used afterwards.
            ClearDialogInstances();
            End();
        }
    }
    if (mpSoloItem) {
        mpSoloItem->Update();
        if (mpSoloItem->IsFinished()) {
            mpSoloItem.reset();
            End();
        }
    }
}

void DialogInstance::CallEndCallbacks() {
    // The id the manager gave: the instance may already be out of its lists.
    int32_t id = mID;
    // The callbacks get the address of a local copy, so writing through it cannot change mID.
    mEndCallbacks.Call(&id, GetMetaClassDescription<int32_t>());
}

// The callbacks run first, while IsFinished is still false and the active dialog name is still
// set; code called from them must not expect the finished state yet.
void DialogInstance::End() {
    CallEndCallbacks();
    mbFinished = true;
    mActiveDialogName = String();
}

void DialogInstance::ClearDialogInstances() {
    // Taken out first: destroying a dialog instance pops chores through this instance.
    auto instances = std::move(mDialogInstances);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly
    // before the destructors can look at it.
    mDialogInstances.clear();
    instances.clear();
}

// Compares the dialogs' own names without regard to case, because the map keys are the callers'
// spellings: an instance stored as INTRO for a dialog named Intro is found by intro. If none
// matches, one is created, but this method neither runs it nor makes it the active dialog.
void DialogInstance::SetActiveBranch(const String& dialogName, const String& branchName) {
    DialogDialogInstance* target = nullptr;
    for (auto& [key, instance] : mDialogInstances) {
        DialogDialog* dialog = instance->GetElement();
        if (dialog != nullptr && StringIsEqualNoCase(dialog->mName, dialogName)) {
            target = instance.get();
            break;
        }
    }
    if (target == nullptr) {
        target = CreateDialogInstance(dialogName, String());
    }
    if (target != nullptr) {
        target->SetActiveBranch(branchName);
    }
}

DialogDialogInstance* DialogInstance::GetActiveDialogInstance() const {
    auto found = mDialogInstances.find(mActiveDialogName);
    return found != mDialogInstances.end() ? found->second.get() : nullptr;
}

DialogBranchInstance* DialogInstance::GetActiveBranch() const {
    DialogDialogInstance* dialog = GetActiveDialogInstance();
    return dialog != nullptr ? dialog->GetActiveBranch() : nullptr;
}

// A solo item takes precedence; it has no branch to go through.
DialogItemInstance* DialogInstance::GetCurrentItemInstance() const {
    if (mpSoloItem) {
        return mpSoloItem.get();
    }
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetCurrentItem() : nullptr;
}

// This and the forwards below do not check the index themselves; the branch receives it as given.
int32_t DialogInstance::GetNumChoices() const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetNumChoices() : 0;
}

String DialogInstance::GetChoiceDisplayText(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetChoiceDisplayText(index) : String();
}

String DialogInstance::GetChoiceFirstLineText(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetChoiceFirstLineText(index) : String();
}

String DialogInstance::GetChoiceName(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetChoiceName(index) : String();
}

Handle<K4Texture> DialogInstance::GetChoiceTexture(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetChoiceTexture(index) : Handle<K4Texture>();
}

Symbol DialogInstance::GetChoiceUserData(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranch();
    return branch != nullptr ? branch->GetChoiceUserData(index) : Symbol();
}

void DialogInstance::SelectChoice(int32_t index) {
    if (DialogBranchInstance* branch = GetActiveBranch()) {
        branch->SelectChoice(index);
    }
}

// The callback is optional. The id comes from the manager here, while CallEndCallbacks uses mID
// because the instance may have left the manager's lists by then.
void DialogInstance::NotifyChoices() {
    if (mpChoiceCallback != nullptr) {
        mpChoiceCallback(DialogManager::Get().GetInstanceID(this));
    }
}

void DialogInstance::FinishCurrentExchange() {
    if (mpSoloItem) {
        mpSoloItem->SetLineDone(true);
    } else if (DialogDialogInstance* dialog = GetActiveDialogInstance()) {
        dialog->AdvanceLine();
    }
}

// The pointer refers into the map and stays valid until the last request for that name is popped.
const DialogInstance::BGChoreState* DialogInstance::FindBackgroundChore(const Symbol& name) const {
    auto found = mBGChores.find(name);
    return found != mBGChores.end() ? &found->second : nullptr;
}

// The newest request sets the priority, even when it is lower. Pushing 5 and then 9 plays at 9;
// one pop returns to 5, and a second empties the stack and stops the chore. A chore without an
// object name is not recorded at all.
void DialogInstance::PushBackgroundChore(const Handle<Chore>& chore, int32_t priority) {
    const Symbol* nameOf = chore.GetObjectName();
    if (nameOf == nullptr) {
        return;
    }
    const Symbol name = *nameOf;
    auto found = mBGChores.find(name);
    if (found == mBGChores.end()) {
        // The entry and its controller are made even if the chore fails to load, so that later
        // pushes and pops still balance.
        BGChoreState& state = mBGChores[name];
        state.mhChore = chore;
        Chore* object = chore.EnsureLoaded() ? chore.GetObject() : nullptr;
        const bool fade = object != nullptr && (object->mFlags.mFlags & Chore::kFlag_BackgroundFade) != 0;
        const bool loop = object != nullptr && (object->mFlags.mFlags & Chore::kFlag_BackgroundLoop) != 0;
        DialogManager& manager = DialogManager::Get();
        // The manager holds this id only while the chore is being created. It is put back to -1
        // below, so an early return must not be added in between.
        manager.SetChoreInstanceID(mID);
        state.mChorePBC = Ptr<PlaybackController>(new PlaybackController());
        if (object != nullptr) {
            ChoreInst::Create(object, nullptr, priority, nullptr, state.mChorePBC, false, false, HandleBase(),
                              0);
        }
        // Looping is set or cleared explicitly, so it depends on the chore's flag alone and not on
        // what the controller held before.
        if (loop) {
            state.mChorePBC->mFlags |= PlaybackController::eFlag_Looping;
        } else {
            state.mChorePBC->mFlags &= ~PlaybackController::eFlag_Looping;
        }
        manager.SetChoreInstanceID(-1);
        if (fade) {
            state.mChorePBC->FadeIn(Chore::kBackgroundFadeTime, 0);
        } else {
            state.mChorePBC->Play();
        }
        // found was the end iterator on this path and has to point at the new entry for the push
        // below.
        found = mBGChores.find(name);
    } else if (found->second.mChorePBC) {
        found->second.mChorePBC->SetPriority(priority);
    }
    found->second.mPriorityStack.Push(priority);
}

// A pop takes off the top priority whoever pushed it; requests carry no owner. Unknown names are
// ignored.
void DialogInstance::PopBackgroundChore(const Symbol& name) {
    auto found = mBGChores.find(name);
    if (found == mBGChores.end()) {
        return;
    }
    BGChoreState& state = found->second;
    if (!state.mPriorityStack.IsEmpty()) {
        state.mPriorityStack.Truncate(state.mPriorityStack.GetSize() - 1);
    }
    if (state.mPriorityStack.IsEmpty()) {
        Chore* object = state.mhChore.IsEmpty() ? nullptr : state.mhChore.GetObject();
        // Without a chore object the fade flag cannot be read, and the controller is killed
        // outright.
        const bool fade = object != nullptr && (object->mFlags.mFlags & Chore::kFlag_BackgroundFade) != 0;
        if (state.mChorePBC) {
            if (fade) {
                state.mChorePBC->FadeOut(Chore::kBackgroundFadeTime, 0);
            } else {
                state.mChorePBC->Kill();
            }
        }
        // Erasing destroys state, hence the return straight after. A later push of the same name
        // starts over with a new controller, even if the old one was told to fade out.
        mBGChores.erase(found);
        return;
    }
    if (state.mChorePBC) {
        // Falls back to the request below the one just removed.
        state.mChorePBC->SetPriority(state.mPriorityStack[state.mPriorityStack.GetSize() - 1]);
    }
}
