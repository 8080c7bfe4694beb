// DialogInstance: one run of a legacy dialog resource under one id of the DialogManager: either a
// dialog, played through one DialogDialogInstance per dialog name it was asked to play, or a solo
// item, played through one DialogItemInstance. It keeps the resource locked, owns the element
// instances it made, calls its end callbacks (script threads waiting on it) when it ends,
// forwards choice queries to the branch offering choices and owns the background chores its
// dialogs, branches and items start: one controller per chore name, shared by every requester
// and playing at the priority of the most recent request still outstanding.
//
// Invariants: an instance that played a dialog never plays a solo item and the reverse;
// mBGChores holds a name exactly while its priority stack is non-empty.
//
// Lifetime: made and deleted only by the DialogManager. Threads: main thread only.
#pragma once

#include "Containers/Templates/DArray.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class DialogDialogInstance;
class DialogItemInstance;
class DialogResource;
class K4Texture;

class DialogInstance {
public:
    // One background chore: the priorities of the outstanding requests (the last is the top)
    // and the controller it plays on.
    struct BGChoreState {
        static void DescribeMeta(MetaClassBuilder<BGChoreState>& meta);

        DArray<int32_t> mPriorityStack;
        Ptr<PlaybackController> mChorePBC;
        // Not reflected: the chore whose flags decide the fade when the last request goes.
        Handle<Chore> mhChore;
    };
    using ChoiceCallback = void (*)(int32_t id);
    static constexpr int32_t kDialogPriority = -998;

    DialogInstance(const Handle<DialogResource>& resource, ChoiceCallback choiceCallback);
    ~DialogInstance();
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;

    void StartDialog(const String& name, const String& startBranch);
    void StartSoloItem(const String& name);
    void Update();
    // Calls the end callbacks with the id, marks the instance finished and forgets the active
    // dialog; the manager deletes it at its next update.
    void End();
    // Wakes the end callbacks without the rest of End (an instance dropped before it started).
    void CallEndCallbacks();

    void SetActiveBranch(const String& dialogName, const String& branchName);
    DialogDialogInstance* GetActiveDialogInstance() const;
    DialogItemInstance* GetSoloItemInstance() const { return mpSoloItem.get(); }
    DialogItemInstance* GetCurrentItemInstance() const;
    const String& GetActiveDialogName() const { return mActiveDialogName; }

    // Choice forwards to the top branch of the active dialog; empty answers without one.
    int32_t GetNumChoices() const;
    String GetChoiceDisplayText(int32_t index) const;
    String GetChoiceFirstLineText(int32_t index) const;
    String GetChoiceName(int32_t index) const;
    Handle<K4Texture> GetChoiceTexture(int32_t index) const;
    Symbol GetChoiceUserData(int32_t index) const;
    void SelectChoice(int32_t index);

    void NotifyChoices();
    void FinishCurrentExchange();

    bool HasBackgroundChore(const Symbol& name) const { return mBGChores.contains(name); }
    // Starts chore (once per name) or raises it to priority; each push wants one pop.
    void PushBackgroundChore(const Handle<Chore>& chore, int32_t priority);
    void PopBackgroundChore(const Symbol& name);
    const BGChoreState* FindBackgroundChore(const Symbol& name) const;

    Handle<DialogResource>& GetResourceHandle() { return mhResource; }
    DialogResource* GetResource() const;
    bool IsItemSpoken() const { return mbItemSpoken; }
    void SetItemSpoken(bool spoken) { mbItemSpoken = spoken; }
    bool IsFinished() const { return mbFinished; }
    int32_t GetID() const { return mID; }
    void SetID(int32_t id) { mID = id; }
    Callbacks& GetEndCallbacks() { return mEndCallbacks; }
    size_t CountDialogInstances() const { return mDialogInstances.size(); }

private:
    DialogDialogInstance* CreateDialogInstance(const String& name, const String& startBranch);
    void ClearDialogInstances();
    // The top branch of the active dialog, or null.
    class DialogBranchInstance* GetActiveBranch() const;

    bool mbItemSpoken = true;
    bool mbFinished = false;
    HandleLock<DialogResource> mhResource;
    ChoiceCallback mpChoiceCallback = nullptr;
    Callbacks mEndCallbacks;
    // Keyed by the name as the caller spelled it (byte-wise order).
    std::map<String, std::unique_ptr<DialogDialogInstance>, String::Less> mDialogInstances;
    String mActiveDialogName;
    std::unique_ptr<DialogItemInstance> mpSoloItem;
    int32_t mID = -1;
    std::map<Symbol, BGChoreState> mBGChores;
};
ENGINE_TYPE_NAME(DialogInstance);
ENGINE_TYPE_NAME_AS(DialogInstance::BGChoreState, "DialogInstance::BGChoreState");
