// DialogDialogInstance and DialogBranchInstance: a running dialog of a legacy dialog resource is a
// stack of branch instances, the top one running. A branch plays one enter item, then offers its
// available items as choices and plays the one selected (the offer is rebuilt after each), then
// plays one exit item and finishes; an item can end the branch, end the dialog or name a branch
// to jump to, which is pushed above the jumping one. A popped branch lets the one below begin
// again (its enter work is not repeated).
//
// Priorities: a branch pushed onto the stack runs at 20 x (stack slots after the push) + the
// dialog's priority; its items at the branch's + 10. They are the background chores' priorities.
//
// Lifetime: the dialog instance owns its dialog instances, which own their branch instances,
// which own their current item. Threads: main thread only.
#pragma once

#include "GameEngine/LegacyDialog/DialogBaseInstance.h"
#include "GameEngine/LegacyDialog/DialogBranch.h"
#include "GameEngine/LegacyDialog/DialogDialog.h"

#include "Meta/Reflection/TypeName.h"

#include <memory>
#include <vector>

class DialogItem;
class DialogItemInstance;
class K4Texture;

class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
    enum State : int32_t { eState_Running = 0, eState_Finished = 1, eState_Jump = 2 };
    enum Kind : int32_t { eKind_Enter = 0, eKind_Choice = 1, eKind_Exit = 2 };

    DialogBranchInstance(DialogBranch* branch, const String& name, int32_t dialogInstanceID,
                         int32_t priority);
    ~DialogBranchInstance() override;

    void Begin();
    void Update();
    void RunExitPhase();
    void AdvanceLine();
    void ReleaseBackgroundChoreForJump();
    void Suspend() override;
    void Resume() override;
    void StartBackground() { StartBackgroundChore(); }

    int32_t GetNumChoices() const { return static_cast<int32_t>(mChoices.size()); }
    String GetChoiceDisplayText(int32_t index);
    String GetChoiceFirstLineText(int32_t index);
    String GetChoiceName(int32_t index) const;
    Handle<K4Texture> GetChoiceTexture(int32_t index);
    Symbol GetChoiceUserData(int32_t index) const;
    void SelectChoice(int32_t index);
    void RequestJump(const String& branch) { mRequestedJump = branch; }

    DialogItemInstance* GetCurrentItem() const { return mpCurrentItem.get(); }
    int32_t GetState() const { return mState; }
    int32_t GetFinalExit() const { return mFinalExit; }
    const String& GetJumpTarget() const { return mJumpTarget; }

private:
    DialogItem* PickEnterItem();
    DialogItem* PickExitItem();
    DialogItem* PickFallback(const DArray<int32_t>& list, int32_t defaultInput);
    bool PassesFallbackTest(int32_t kind);
    bool IsAvailable(DialogItem* item);
    void StartItem(DialogItem* item);
    DialogItem* ChoiceAt(int32_t index) const;

    bool mbItemsPrepared = false;
    bool mbEntered = false;
    bool mbExitScriptRun = false;
    bool mbChoicesMode = false;
    bool mbExitDone = false;
    int32_t mState = eState_Running;
    int32_t mExitRequest = 0;
    int32_t mFinalExit = 0;
    String mJumpTarget;
    int32_t mCurrentKind = eKind_Enter;
    std::unique_ptr<DialogItemInstance> mpCurrentItem;
    std::vector<Ptr<DialogItem>> mChoices;
    String mRequestedJump;
};

class DialogDialogInstance : public DialogBaseInstance<DialogDialog> {
public:
    // Pushes the start branch (the one named, or "start" when empty) when the dialog has it.
    DialogDialogInstance(DialogDialog* dialog, const String& name, int32_t dialogInstanceID, int32_t priority,
                         const String& startBranch);
    ~DialogDialogInstance() override;

    void Run();
    void Update();
    void SetActiveBranch(const String& branchName);
    DialogBranchInstance* GetActiveBranch() const;
    void AdvanceLine();
    void Suspend() override;
    void Resume() override;
    bool IsFinished() const { return mbFinished; }
    size_t GetStackSize() const { return mBranchStack.size(); }
    DialogBranchInstance* GetBranchAt(size_t index) const { return mBranchStack[index].get(); }

private:
    void PushBranch(DialogBranch* branch);
    void PopBranch();
    void ClearBranches();
    void Finish();

    std::vector<std::unique_ptr<DialogBranchInstance>> mBranchStack;
    bool mbFinished = false;
};
ENGINE_TYPE_NAME(DialogDialogInstance);
