// DialogSystemDispatch: the one place where the engine's callers that do not know which dialog
// system runs reach the running one. The process runs either the dialog trees or the legacy
// dialogs (decided once, by Dlg::Is20SystemEnabled); scene switching and save-game loading stop
// "the dialogs", script threads wait on "a dialog instance", and line playback tags its
// controller with "the current dialog instance". Each of those hooks is installed once, by the
// program's start-up, pointing here; this module forwards to the dialog-tree branch or to the
// legacy branch.
//
// Both branches are plain records of function pointers filled by their owners (the dialog-tree
// runtime and the legacy dialogs); a null member does nothing and answers "none", so either
// system may be absent from a build or not yet created.
//
// Routing: stopping the dialogs follows Dlg::Is20SystemEnabled. Waits and instance tags carry
// their own legacy flag (the legacy script functions and legacy lines pass true), and follow it.
//
// Threads: main thread only. Branches are set at start-up (or by tests) before use.
#pragma once

#include <cstdint>

class PlaybackController;
class ScriptThread;

// What the legacy dialogs give the dispatcher. Every member may be null.
struct LegacyDialogBranch {
    // Stopping every legacy dialog: the dialog UI's timed texts are cleared, then the legacy
    // dialog manager's dialogs (called in that order).
    void (*mpClearTimedTexts)() = nullptr;
    void (*mpClearDialogs)() = nullptr;
    // A script thread waiting in DialogRunAndWait, DialogContinueAndWait or DialogWait (legacy
    // true): attach the thread's completion to the instance's end callbacks (true when
    // attached), and detach it again.
    bool (*mpAttachWaiter)(int32_t id, bool legacy, ScriptThread* thread) = nullptr;
    void (*mpDetachWaiter)(int32_t id, bool legacy, ScriptThread* thread) = nullptr;
    // The id of the legacy dialog instance whose chore is being created right now, -1 when none.
    int32_t (*mpChoreInstanceID)() = nullptr;
};

// What the dialog-tree runtime gives the dispatcher. Every member may be null.
struct DialogTreeBranch {
    // Stops every running dialog at once and clears the exchange chore agent remap.
    void (*mpStopAllAndClearRemap)() = nullptr;
    // DlgRunAndWait and DlgWait (legacy false): as the legacy members.
    bool (*mpAttachWaiter)(int32_t id, bool legacy, ScriptThread* thread) = nullptr;
    void (*mpDetachWaiter)(int32_t id, bool legacy, ScriptThread* thread) = nullptr;
    // The id of the dialog instance whose line is starting right now, -1 when none.
    int32_t (*mpLinePlayingInstanceID)() = nullptr;
};

namespace DialogSystemDispatch {

void SetLegacyBranch(const LegacyDialogBranch& branch);
const LegacyDialogBranch& GetLegacyBranch();
void SetTreeBranch(const DialogTreeBranch& branch);
const DialogTreeBranch& GetTreeBranch();

// Scene switching and save-game loading: the running system's dialogs stop.
void StopDialogs();
// The script threads' dialog waits, routed by legacy.
bool AttachWaiter(int32_t id, bool legacy, ScriptThread* thread);
void DetachWaiter(int32_t id, bool legacy, ScriptThread* thread);
// Line playback: the controller is tagged with the current instance of the system legacy names
// (nothing when that system has none).
void TagDialogInstance(PlaybackController* controller, bool legacy);
// Subtitles: the instance id a controller carries, -1 when none.
int32_t DialogInstanceIDOf(PlaybackController* controller);

// Points the scene, save-load, script-thread, localization and subtitle hooks here. Run once by
// the program's start-up.
void InstallHooks();

} // namespace DialogSystemDispatch
