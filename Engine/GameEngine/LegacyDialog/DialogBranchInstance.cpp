/*
 * Plays a legacy dialog as a stack of branch instances, of which the top one runs. A branch goes
 * through an enter item, rounds of choices and an exit item, each played by a single
 * DialogItemInstance, and its flags carry that progress between calls to Begin. Update reports the
 * outcome as a state, a jump target and a final exit value. The dialog instance reads these after
 * updating the top branch and then pushes the jump target, pops the branch or finishes.
 * Constructing the dialog instance only fills the stack, so Run has to be called before anything
 * plays.
 */
#include "GameEngine/LegacyDialog/DialogBranchInstance.h"

#include "Core/Text/StringCase.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogItem.h"
#include "GameEngine/LegacyDialog/DialogItemInstance.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "Render/Device/K4Texture.h"

#include <algorithm>

namespace {

// Each stack level gets its own band of priorities. With a dialog priority of 0, the first branch
// runs at 20 and its items at 30, the second at 40 and its items at 50, so an item outranks its
// own branch but not the branch above.
constexpr int32_t kBranchPriorityStep = 20;
constexpr int32_t kItemPriorityOffset = 10;

// Fallback kinds: no enter item qualifies, no ordinary choice is available, no exit item
// qualifies.
constexpr int32_t kFallback_NoEnterItem = 1;
constexpr int32_t kFallback_NoChoice = 2;
constexpr int32_t kFallback_NoExitItem = 3;

// A missing game name counts as no match, so the exit items are then tested in order.
bool GameAlwaysPlaysFirstExitItem() {
    const char* name = GameEngine::GetGameName();
    return name != nullptr && StringIsEqualNoCase(String(name), String("Kelp1"));
}

} // namespace

// ============================== DialogBranchInstance ==============================

DialogBranchInstance::DialogBranchInstance(DialogBranch* branch, const String& name, int32_t dialogInstanceID,
                                           int32_t priority)
    : DialogBaseInstance<DialogBranch>(branch, name, dialogInstanceID, priority) {}

// Also covers branches dropped without an exit phase, such as those of a failed jump or a cleared
// stack. After a normal end RunExitPhase has already stopped the chore, so StopBackgroundChore has
// to tolerate a second call.
DialogBranchInstance::~DialogBranchInstance() {
    StopBackgroundChore();
    mChoices.clear();
    mpCurrentItem.reset();
}

bool DialogBranchInstance::IsAvailable(DialogItem* item) {
    if (item == nullptr) {
        return false;
    }
    // The question is put to a short-lived item instance, built with the same dialog instance and
    // priority that StartItem would use. It is never started.
    DialogItemInstance probe(item, String(), mDialogInstanceID, mPriority + kItemPriorityOffset);
    return probe.IsAvailable();
}

DialogItem* DialogBranchInstance::PickEnterItem() {
    DialogBranch* branch = GetElement();
    if (branch == nullptr) {
        return nullptr;
    }
    // With this behavior the first enter item is taken as it is, without the availability and
    // fallback tests below. An empty list gives null.
    if (DialogManager::Get().HasBehavior(DialogManager::kBehavior_BCEnterItem)) {
        return branch->GetEnterItemAt(0);
    }
    // List order is precedence: the first available ordinary item wins. Fallback items are passed
    // over here, which lets PassesFallbackTest call this method without recursing.
    for (int32_t index = 0; index < branch->mEnterItems.GetSize(); ++index) {
        DialogItem* item = branch->GetEnterItemAt(index);
        if (item != nullptr && !item->mbFallbackModeOn && IsAvailable(item)) {
            return item;
        }
    }
    return nullptr;
}

DialogItem* DialogBranchInstance::PickExitItem() {
    DialogBranch* branch = GetElement();
    if (branch == nullptr) {
        return nullptr;
    }
    // Here too the first item skips both tests. As long as the first key names an item, the result
    // is not null, so fallbacks of kind 3 do not pass.
    if (GameAlwaysPlaysFirstExitItem()) {
        return branch->GetExitItemAt(0);
    }
    for (int32_t index = 0; index < branch->mExitItems.GetSize(); ++index) {
        DialogItem* item = branch->GetExitItemAt(index);
        if (item != nullptr && !item->mbFallbackModeOn && IsAvailable(item)) {
            return item;
        }
    }
    return nullptr;
}

// Kinds 1 and 3 reuse the pickers and so follow their special cases, while kind 2 tests the
// ordinary choices itself. An unknown kind fails, so an item carrying one is not picked.
bool DialogBranchInstance::PassesFallbackTest(int32_t kind) {
    DialogBranch* branch = GetElement();
    switch (kind) {
    case kFallback_NoEnterItem:
        return PickEnterItem() == nullptr;
    case kFallback_NoChoice:
        for (int32_t index = 0; branch != nullptr && index < branch->mItems.GetSize(); ++index) {
            DialogItem* item = branch->GetItemAt(index);
            if (item != nullptr && !item->mbFallbackModeOn && IsAvailable(item)) {
                return false;
            }
        }
        return true;
    case kFallback_NoExitItem:
        return PickExitItem() == nullptr;
    default:
        return false;
    }
}

// Returns the first available fallback item whose condition holds. An item with mFallbackInput 0
// takes the condition of the list it stands in: in the enter list it is tested as kind 1. A
// non-zero value overrides that, so an enter item set to 2 waits for the ordinary choices to run
// out.
DialogItem* DialogBranchInstance::PickFallback(const DArray<int32_t>& list, int32_t defaultInput) {
    DialogBranch* branch = GetElement();
    DialogResource* resource = branch != nullptr ? branch->GetResource() : nullptr;
    for (int32_t index = 0; resource != nullptr && index < list.GetSize(); ++index) {
        DialogItem* item = resource->GetItem(list[index]);
        if (item != nullptr && item->mbFallbackModeOn && IsAvailable(item) &&
            PassesFallbackTest(item->mFallbackInput != 0 ? item->mFallbackInput : defaultInput)) {
            return item;
        }
    }
    return nullptr;
}

// Runs on first entry, after an item that neither jumps nor exits, and when a branch pushed above
// this one is popped. The flags keep the one-time steps from repeating, while the choices are
// gathered anew each time because availability may have changed.
void DialogBranchInstance::Begin() {
    DialogBranch* branch = GetElement();
    mState = eState_Running;
    StartBackgroundChore();
    if (branch == nullptr) {
        mState = eState_Finished;
        return;
    }
    // Done once per instance. A jump to this branch pushes a new instance and so resets the marked
    // items, whereas returning to this one after a pop leaves them where they were.
    if (!mbItemsPrepared) {
        for (const DArray<int32_t>* list : {&branch->mItems, &branch->mEnterItems, &branch->mExitItems}) {
            for (int32_t index = 0; index < list->GetSize(); ++index) {
                DialogItem* item = branch->GetResource() != nullptr
                                       ? branch->GetResource()->GetItem((*list)[index])
                                       : nullptr;
                if (item != nullptr && item->mbResetCurExchangeOnBranchReEntry) {
                    DialogItemInstance temporary(item, String(), mDialogInstanceID,
                                                 mPriority + kItemPriorityOffset);
                    temporary.ResetCurrentExchange();
                }
            }
        }
        mbItemsPrepared = true;
    }
    // The UI hears of the branch before its enter script runs, and both happen before any enter
    // item is tested, so the script can still affect which items are available.
    if (!mbEntered) {
        DialogUI::Get().Notify(DialogUI::eEvent_BranchBegin, mDialogInstanceID);
        DialogScript::Run(branch->mEnterScript);
        mbEntered = true;
    }
    DialogItem* enter = PickEnterItem();
    if (enter == nullptr) {
        enter = PickFallback(branch->mEnterItems, kFallback_NoEnterItem);
    }
    // Once choices mode is on, it stays on for this instance. The enter item therefore plays at
    // most once, even if it is still available when the branch resumes.
    if (mbChoicesMode || enter == nullptr) {
        mbChoicesMode = true;
        mChoices.clear();
        for (int32_t index = 0; index < branch->mItems.GetSize(); ++index) {
            DialogItem* item = branch->GetItemAt(index);
            if (item != nullptr && !item->mbFallbackModeOn && IsAvailable(item)) {
                mChoices.emplace_back(item);
            }
        }
        // Fallback choices are considered only when no ordinary one is available. Unlike
        // PickFallback, this keeps all that qualify. Kind 2 is already true at this point, but an
        // item of kind 1 or 3 must still pass its own test.
        if (mChoices.empty()) {
            for (int32_t index = 0; index < branch->mItems.GetSize(); ++index) {
                DialogItem* item = branch->GetItemAt(index);
                if (item != nullptr && item->mbFallbackModeOn && IsAvailable(item) &&
                    PassesFallbackTest(item->mFallbackInput != 0 ? item->mFallbackInput
                                                                 : kFallback_NoChoice)) {
                    mChoices.emplace_back(item);
                }
            }
        }
        if (!mChoices.empty()) {
            if (DialogInstance* owner = DialogManager::Get().FindDialogInstance(mDialogInstanceID)) {
                owner->NotifyChoices();
            }
        } else {
            RunExitPhase();
        }
        return;
    }
    StartItem(enter);
    mCurrentKind = eKind_Enter;
}

// Usually runs twice. The first call starts an exit item and returns with the branch still
// running; when that item ends, Update sets mbExitDone and calls again, which closes the branch.
// Without a qualifying exit item, the first call closes it at once.
void DialogBranchInstance::RunExitPhase() {
    DialogBranch* branch = GetElement();
    DialogItem* exit = PickExitItem();
    if (exit == nullptr && branch != nullptr) {
        exit = PickFallback(branch->mExitItems, kFallback_NoExitItem);
    }
    if (mbExitDone || exit == nullptr) {
        if (!mbExitScriptRun) {
            if (branch != nullptr) {
                DialogScript::Run(branch->mExitScript);
            }
            mbExitScriptRun = true;
        }
        DialogUI::Get().Notify(DialogUI::eEvent_BranchEnd, mDialogInstanceID);
        StopBackgroundChore();
        // Published only here, after the exit item and script, so the dialog instance does not
        // drop the branch while its exit item is still playing.
        mFinalExit = mExitRequest;
        mState = eState_Finished;
        return;
    }
    StartItem(exit);
    mCurrentKind = eKind_Exit;
}

void DialogBranchInstance::StartItem(DialogItem* item) {
    // The old instance is destroyed before the new one is built. Assignment alone would construct
    // the new one while the old was still alive.
    mpCurrentItem.reset();
    mpCurrentItem = std::make_unique<DialogItemInstance>(item, String(), mDialogInstanceID,
                                                         mPriority + kItemPriorityOffset);
    mpCurrentItem->Start();
}

void DialogBranchInstance::Update() {
    // With no item playing, as when choices are on offer, a requested jump takes effect at once.
    // While an item plays, it waits until the item has finished.
    if (!mpCurrentItem) {
        if (!mRequestedJump.empty()) {
            mJumpTarget = mRequestedJump;
            mState = eState_Jump;
            mChoices.clear();
            mRequestedJump = String();
        }
        return;
    }
    mpCurrentItem->Update();
    String link;
    if (!mpCurrentItem->IsFinished(link)) {
        return;
    }
    // A requested jump replaces the finished item's own link and is cleared so that it is followed
    // once.
    if (!mRequestedJump.empty()) {
        link = mRequestedJump;
        mRequestedJump = String();
    }
    DialogItem* item = mpCurrentItem->GetElement();
    // An exit asked for by an earlier item of this branch (a choice that leaves the dialog) still
    // holds after the exit item it leads to has played.
    mExitRequest =
        std::max({mExitRequest, mpCurrentItem->GetExitRequest(), item != nullptr ? item->mExitTrigger : 0});
    mJumpTarget = link;
    mState = eState_Running;
    mpCurrentItem.reset();
    mChoices.clear();
    // A finished choice changes neither flag, so Begin offers the choices again. Setting the flags
    // before the jump below means that a branch which jumped from its enter or exit item does not
    // replay it on return.
    if (mCurrentKind == eKind_Enter) {
        mbChoicesMode = true;
    } else if (mCurrentKind == eKind_Exit) {
        mbExitDone = true;
    }
    // An exit outranks a jump: an item with both a link and a non-zero exit trigger leads to the
    // exit phase, and the link is not followed.
    if (mExitRequest != 0) {
        RunExitPhase();
    } else if (!mJumpTarget.empty()) {
        mState = eState_Jump;
    } else if (mbExitDone) {
        RunExitPhase();
    }
    // Reached when the item asked for no exit or jump and no exit item was started. If the owning
    // dialog has finished meanwhile, the branch leaves with request 2 instead of starting another
    // round.
    if (mState == eState_Running && !mpCurrentItem) {
        DialogInstance* owner = DialogManager::Get().FindDialogInstance(mDialogInstanceID);
        if (owner != nullptr && owner->IsFinished()) {
            mExitRequest = 2;
            RunExitPhase();
        } else {
            Begin();
        }
    }
}

// Has no effect while choices are waiting, since no item is current then.
void DialogBranchInstance::AdvanceLine() {
    if (mpCurrentItem) {
        mpCurrentItem->SetLineDone(true);
    }
}

// Called on the branch being left by a jump. That branch stays on the stack, so its destructor
// does not run yet and would not stop the chore.
void DialogBranchInstance::ReleaseBackgroundChoreForJump() {
    DialogBranch* branch = GetElement();
    if (branch != nullptr && !branch->mPersistBGChore && mbBGChorePushed) {
        StopBackgroundChore();
        mbBGChoreActive = false;
    }
}

void DialogBranchInstance::Suspend() {
    if (mbSuspended) {
        return;
    }
    mbSuspended = true;
    StopBackgroundChore();
    mbBGChoreActive = false;
}

void DialogBranchInstance::Resume() {
    if (!mbSuspended) {
        return;
    }
    StartBackgroundChore();
    mbSuspended = false;
}

DialogItem* DialogBranchInstance::ChoiceAt(int32_t index) const {
    return index >= 0 && index < GetNumChoices() ? mChoices[static_cast<size_t>(index)].Get() : nullptr;
}

String DialogBranchInstance::GetChoiceDisplayText(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (item == nullptr) {
        return String();
    }
    DialogItemInstance temporary(item, String(), mDialogInstanceID, mPriority + kItemPriorityOffset);
    return temporary.GetDisplayText();
}

String DialogBranchInstance::GetChoiceFirstLineText(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (item == nullptr) {
        return String();
    }
    DialogItemInstance temporary(item, String(), mDialogInstanceID, mPriority + kItemPriorityOffset);
    return temporary.GetFirstLineText();
}

String DialogBranchInstance::GetChoiceName(int32_t index) const {
    DialogItem* item = ChoiceAt(index);
    return item != nullptr ? item->mName : String();
}

Handle<K4Texture> DialogBranchInstance::GetChoiceTexture(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (item == nullptr) {
        return Handle<K4Texture>();
    }
    DialogItemInstance temporary(item, String(), mDialogInstanceID, mPriority + kItemPriorityOffset);
    return temporary.GetTexture();
}

Symbol DialogBranchInstance::GetChoiceUserData(int32_t index) const {
    DialogItem* item = ChoiceAt(index);
    return item != nullptr ? item->mUserData : Symbol();
}

// An index outside the current choices is ignored. mChoices stays filled while the chosen item
// plays, and Update empties it when the item ends.
void DialogBranchInstance::SelectChoice(int32_t index) {
    DialogItem* item = ChoiceAt(index);
    if (item == nullptr) {
        return;
    }
    StartItem(item);
    mCurrentKind = eKind_Choice;
}

// ============================== DialogDialogInstance ==============================

DialogDialogInstance::DialogDialogInstance(DialogDialog* dialog, const String& name, int32_t dialogInstanceID,
                                           int32_t priority, const String& startBranch)
    : DialogBaseInstance<DialogDialog>(dialog, name, dialogInstanceID, priority) {
    if (dialog == nullptr) {
        return;
    }
    // An empty name means the dialog's own start branch. If no branch is found, the stack stays
    // empty and the next Run finishes the dialog.
    DialogBranch* branch = startBranch.empty() ? dialog->GetStartBranch() : dialog->FindBranch(startBranch);
    if (branch != nullptr) {
        PushBranch(branch);
    }
}

DialogDialogInstance::~DialogDialogInstance() {
    StopBackgroundChore();
    ClearBranches();
}

void DialogDialogInstance::PushBranch(DialogBranch* branch) {
    // The slot is added first so that size() already counts the new branch: the first one gets one
    // priority step, not zero.
    mBranchStack.emplace_back();
    const int32_t priority = kBranchPriorityStep * static_cast<int32_t>(mBranchStack.size()) + mPriority;
    mBranchStack.back() =
        std::make_unique<DialogBranchInstance>(branch, String(), mDialogInstanceID, priority);
}

DialogBranchInstance* DialogDialogInstance::GetActiveBranch() const {
    return mBranchStack.empty() ? nullptr : mBranchStack.back().get();
}

void DialogDialogInstance::Finish() {
    StopBackgroundChore();
    ClearBranches();
    mbFinished = true;
}

void DialogDialogInstance::Run() {
    if (DialogBranchInstance* top = GetActiveBranch()) {
        StartBackgroundChore();
        top->Begin();
        return;
    }
    Finish();
}

// A jump works like a call: the target goes on top and the jumping branch begins again once the
// target is popped. If A jumps to B and B jumps to A, the stack holds three entries, with separate
// instances for the two uses of A.
void DialogDialogInstance::Update() {
    DialogBranchInstance* top = GetActiveBranch();
    if (top == nullptr) {
        return;
    }
    top->Update();
    switch (top->GetFinalExit()) {
    case 0:
        break;
    case 1:
        PopBranch();
        // PopBranch has destroyed the object behind top, so it must not be read after this point.
        return;
    case 2:
        Finish();
        return;
    default:
        return;
    }
    if (top->GetState() == DialogBranchInstance::eState_Finished) {
        PopBranch();
    } else if (top->GetState() == DialogBranchInstance::eState_Jump) {
        DialogDialog* dialog = GetElement();
        DialogBranch* target = dialog != nullptr ? dialog->FindBranch(top->GetJumpTarget()) : nullptr;
        // A jump to an unknown name ends the branch that asked for it, and the one below resumes.
        if (target == nullptr) {
            PopBranch();
            return;
        }
        top->ReleaseBackgroundChoreForJump();
        PushBranch(target);
        Run();
    }
}

void DialogDialogInstance::PopBranch() {
    if (mBranchStack.empty()) {
        Finish();
        return;
    }
    // Out of the stack first: its destructor reaches the owning instance's chores.
    std::unique_ptr<DialogBranchInstance> top = std::move(mBranchStack.back());
    mBranchStack.pop_back();
    // The old branch is destroyed before Run, so its chore is stopped before the branch below
    // begins. If none is left, Run finishes the dialog.
    top.reset();
    Run();
}

void DialogDialogInstance::ClearBranches() {
    // The stack is emptied before any branch is destroyed, so GetActiveBranch answers null to code
    // reached from their destructors.
    std::vector<std::unique_ptr<DialogBranchInstance>> branches = std::move(mBranchStack);
    mBranchStack.clear();
    for (auto& branch : branches) {
        branch.reset();
    }
}

// Replaces the whole stack without starting the new branch, so Run has to follow. Until then
// Update finds a branch that has not begun, or none if the name is unknown.
void DialogDialogInstance::SetActiveBranch(const String& branchName) {
    ClearBranches();
    DialogDialog* dialog = GetElement();
    DialogBranch* branch =
        dialog == nullptr ? nullptr
                          : (branchName.empty() ? dialog->GetStartBranch() : dialog->FindBranch(branchName));
    if (branch != nullptr) {
        PushBranch(branch);
    }
}

void DialogDialogInstance::AdvanceLine() {
    if (DialogBranchInstance* top = GetActiveBranch()) {
        top->AdvanceLine();
    }
}

// Suspends the whole stack, not just the top, because branches that jumped may still have chores
// running. Calls do not nest: one Resume undoes any number of Suspends.
void DialogDialogInstance::Suspend() {
    if (mbSuspended) {
        return;
    }
    mbSuspended = true;
    StopBackgroundChore();
    mbBGChoreActive = false;
    for (auto& branch : mBranchStack) {
        if (branch) {
            branch->Suspend();
        }
    }
}

void DialogDialogInstance::Resume() {
    if (!mbSuspended) {
        return;
    }
    StartBackgroundChore();
    for (auto& branch : mBranchStack) {
        if (branch) {
            branch->Resume();
        }
    }
    mbSuspended = false;
}
