/*
 * Forwards dialog requests through two file-wide records of function pointers, one per dialog
 * system, which start out null and are replaced whole by their setters. StopDialogs picks the
 * record by asking DlgSystem, while waits and tags go by the caller's flag. The records are read
 * at each call, so a branch set after InstallHooks still takes effect.
 */
#include "GameEngine/Dialog/DialogSystemDispatch.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Dialog/DialogInstanceID.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Resources/System/SaveLoadManager.h"

namespace DialogSystemDispatch {
namespace {

LegacyDialogBranch gLegacy;
DialogTreeBranch gTree;

} // namespace

void SetLegacyBranch(const LegacyDialogBranch& branch) {
    gLegacy = branch;
}

const LegacyDialogBranch& GetLegacyBranch() {
    return gLegacy;
}

void SetTreeBranch(const DialogTreeBranch& branch) {
    gTree = branch;
}

const DialogTreeBranch& GetTreeBranch() {
    return gTree;
}

void StopDialogs() {
    if (DlgSystem::Is20SystemEnabled()) {
        if (gTree.mpStopAllAndClearRemap != nullptr) {
            gTree.mpStopAllAndClearRemap();
        }
        // Returns even when the tree hook is null, so the legacy hooks never run while the tree
        // system is enabled.
        return;
    }
    if (gLegacy.mpClearTimedTexts != nullptr) {
        gLegacy.mpClearTimedTexts();
    }
    if (gLegacy.mpClearDialogs != nullptr) {
        gLegacy.mpClearDialogs();
    }
}

bool AttachWaiter(int32_t id, bool legacy, ScriptThread* thread) {
    auto attach = legacy ? gLegacy.mpAttachWaiter : gTree.mpAttachWaiter;
    // False covers both a null hook and a hook that did not attach the thread.
    return attach != nullptr && attach(id, legacy, thread);
}

void DetachWaiter(int32_t id, bool legacy, ScriptThread* thread) {
    if (auto detach = legacy ? gLegacy.mpDetachWaiter : gTree.mpDetachWaiter) {
        detach(id, legacy, thread);
    }
}

void TagDialogInstance(PlaybackController* controller, bool legacy) {
    if (controller == nullptr) {
        return;
    }
    auto current = legacy ? gLegacy.mpChoreInstanceID : gTree.mpLinePlayingInstanceID;
    if (current != nullptr) {
        // When current() answers -1, Tag does nothing and the controller keeps any id it already
        // had.
        DialogInstanceData::Tag(*controller, current());
    }
}

int32_t DialogInstanceIDOf(PlaybackController* controller) {
    return controller != nullptr ? DialogInstanceData::Read(*controller) : -1;
}

void InstallHooks() {
    SceneHooks::Get().mpStopDialogs = &StopDialogs;
    // Unlike the scene hook above, this is a local copy that takes effect only through SetHooks.
    SaveLoadManager::Hooks saves = SaveLoadManager::GetHooks();
    saves.mpStopDialogs = &StopDialogs;
    SaveLoadManager::SetHooks(saves);
    ScriptThread::SetDialogHooks({&AttachWaiter, &DetachWaiter});
    LocalizationHooks::Get().mpTagDialogInstance = &TagDialogInstance;
    SubtitleHooks::Get().mpDialogInstanceID = &DialogInstanceIDOf;
}

} // namespace DialogSystemDispatch
