// The legacy dialog script functions: running, continuing, waiting for and stopping dialogs and
// solo items of "dlg" resources, their branches, choices, items, exchanges and texts, the global
// behaviour switches, and the dialog interface callbacks.
//
// A dialog argument is a resource of the DialogResource class; a function that needs its
// contents loads it and answers "not found" when it does not load. Instance ids are numbers
// (truncated); -1 means none. Choice numbers count from 1 and are checked against the count of
// the instance's current offer before anything is asked of it.
//
// Threads: main thread, like every script function.
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/LegacyDialog/DialogBranchInstance.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogItemInstance.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"

#include <vector>

namespace {

// Null stands for both an empty handle and a resource that does not load, so callers need one
// test. Emptiness is checked first, so a load is asked only of a handle that names something.
DialogResource* LegacyDlgLoadResource(const Handle<DialogResource>& handle) {
    if (handle.IsEmpty() || !handle.EnsureLoaded()) {
        return nullptr;
    }
    return handle.GetObject();
}

// Wraps the argument in a typed handle without loading it here. DialogRun passes such a handle on
// as it is, while functions that read the contents send it through LegacyDlgLoadResource first.
Handle<DialogResource> LegacyDlgResourceArg(const ScriptArguments& args, int index) {
    return Handle<DialogResource>(args.Resource(index, GetMetaClassDescription<DialogResource>()));
}

// A missing id becomes -1, the id that means none. The result may be null, and callers have to
// test it before use.
DialogInstance* LegacyDlgInstanceArg(const ScriptArguments& args, int index) {
    return DialogManager::Get().FindDialogInstance(args.Int(index, -1));
}

// The instance argument 1 names, or with nil (or none) the current dialog's. Any other value
// that is no number names no instance: a wrong value must not reach the current dialog.
DialogInstance* LegacyDlgInstanceOrCurrent(const ScriptArguments& args) {
    // Here nil and an absent argument are treated alike, while a given id that matches nothing
    // stays null and does not fall back to the current dialog.
    return args.Has(1) ? LegacyDlgInstanceArg(args, 1) : DialogManager::Get().GetActiveInstance();
}

// Displayed texts lose their [ ] and { } spans unless the preferences say to keep them.
String LegacyDlgWithDirectorsComments(String text) {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    // With no preferences the set stays null, and the test below then treats that like a missing
    // key.
    PropertySet* set = preferences.IsEmpty() ? nullptr : PropertySet::LoadSet(preferences);
    const bool* strip =
        set != nullptr ? set->GetKeyValue<bool>(Symbol("Strip director's comments"), true) : nullptr;
    // Stripping is the default. The spans survive only when the key is found and holds false;
    // without preferences, or without the key, the text is stripped.
    if (strip == nullptr || *strip) {
        text.StripBracketedText();
    }
    return text;
}

// The 0-based index of choice number n of the instance, or -1 when n is not a valid number.
int32_t LegacyDlgChoiceIndex(DialogInstance* instance, const ScriptArguments& args, int index) {
    // Accepting null lets callers pass a lookup result straight in. It also means that an index of
    // 0 or more proves the instance is non-null, which the choice functions rely on when they test
    // the index alone.
    if (instance == nullptr) {
        return -1;
    }
    const int32_t number = args.Int(index, 0);
    // With 3 choices on offer, number 1 gives index 0 and number 3 gives index 2, while 0 and 4
    // give -1. A missing number reads as 0 and so fails the lower bound.
    return number > 0 && number <= instance->GetNumChoices() ? number - 1 : -1;
}

// Walks the resource's whole item map, not just its solo items, and compares names without regard
// to case. When several items match, the first in map order wins. The resource is dereferenced
// unchecked, so callers must rule out null first.
DialogItem* LegacyDlgFindAnyItem(DialogResource* resource, const String& name) {
    for (const auto& [id, item] : resource->GetResItems()) {
        // Map entries may hold no item, so the pointer is tested before its name is read.
        if (item.Get() != nullptr && StringIsEqualNoCase(item->mName, name)) {
            return item.Get();
        }
    }
    return nullptr;
}

DialogExchange* LegacyDlgExchangeArg(const ScriptArguments& args) {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    // Without this test a missing second argument would read as 0 and be looked up as though the
    // script had asked for that id.
    if (resource == nullptr || !args.Has(2)) {
        return nullptr;
    }
    // Element ids are unsigned 32-bit numbers, so the argument is read as 64 bits and then
    // narrowed. An id such as 3000000000 is too large for a signed 32-bit read but passes through
    // this one intact.
    DialogBase* element = resource->FindElementByUID(static_cast<uint32_t>(args.Int64(2, 0)));
    // The lookup answers with the common base type, whatever kind of element has the id. The
    // downcast is valid only once the type tag says exchange; an id of another kind gives null, as
    // an unknown one does.
    return element != nullptr && element->mDialogElemType == DialogBase::eElem_Exchange
               ? static_cast<DialogExchange*>(element)
               : nullptr;
}

// Answers the value a script function returns to Lua, so callers can return it directly. An empty
// handle and a chore that fails to load both end as nil, and only a loaded chore is pushed as an
// object.
int LegacyDlgPushChore(const ScriptArguments& args, Handle<Chore>& chore) {
    if (chore.IsEmpty() || !chore.EnsureLoaded()) {
        return args.PushNil();
    }
    return ScriptManager::PushHandleObjectInfo(args.State(), chore);
}

// The item of the instance's solo item, else of its current item; null when none.
DialogItemInstance* LegacyDlgPlayingItem(DialogInstance* instance) {
    // Null is accepted so that the result of an instance lookup can be passed in without a test of
    // its own.
    if (instance == nullptr) {
        return nullptr;
    }
    DialogItemInstance* solo = instance->GetSoloItemInstance();
    return solo != nullptr ? solo : instance->GetCurrentItemInstance();
}

// Turns a possibly null controller into a single script result: nil, or the reflected object.
// Callers can therefore pass the outcome of a chain of lookups without checking it.
int LegacyDlgPushController(const ScriptArguments& args, PlaybackController* controller) {
    if (controller == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller,
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

// Shared body of the setters for the dialog interface events. The callback is registered by the
// name of a script function, not by a function value, and the name is copied out before the
// arguments are cleared.
void LegacyDlgSetUICallback(const ScriptArguments& args, DialogUI::Event event) {
    const String name = args.Text(1);
    args.Clear();
    DialogUI::Get().SetCallback(event, name);
}

} // namespace

// --- Running ---

// DialogRun(resource, name, branch) -> id or -1: schedules the dialog or solo item.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogRun, "Oss") {
    const Handle<DialogResource> resource = LegacyDlgResourceArg(args, 1);
    const String name = args.Text(2);
    // The branch is optional: with fewer than three arguments an empty name is passed on.
    const String branch = args.Count() >= 3 ? args.Text(3) : String();
    args.Clear();
    return args.PushNumber(DialogManager::Get().RunDialog(resource, name, branch));
}

// DialogRunAndWait(resource, name, branch): as DialogRun, then the thread waits for its end.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogRunAndWait, "Oss") {
    lua_State* const state = args.State();
    const Handle<DialogResource> resource = LegacyDlgResourceArg(args, 1);
    const String name = args.Text(2);
    const String branch = args.Count() >= 3 ? args.Text(3) : String();
    args.Clear();
    // The dialog is started before the check for a script thread. Called outside a thread, the
    // function therefore still runs the dialog and merely returns at once, without waiting and
    // without giving the id back.
    const int32_t id = DialogManager::Get().RunDialog(resource, name, branch);
    if (ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    // The wait has to be registered before the yield, because the yield ends this function's run
    // and nothing after it could do so.
    ScriptManager::WaitOnDialogInstance(state, id);
    // Lua requires a yield from a C function to be its return expression. The 0 means that no
    // values are handed to the resumer.
    return lua_yield(state, 0);
}

// DialogContinue(id, name, branch) -> boolean.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogContinue, "nss") {
    // A missing id is passed on as -1, and the manager's own answer to the continue is what the
    // script receives.
    const int32_t id = args.Int(1, -1);
    const String name = args.Text(2);
    const String branch = args.Count() >= 3 ? args.Text(3) : String();
    args.Clear();
    return args.PushBool(DialogManager::Get().ContinueDialog(id, name, branch));
}

// DialogContinueAndWait(id, name, branch): waits when the continue was taken.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogContinueAndWait, "nss") {
    lua_State* const state = args.State();
    const int32_t id = args.Int(1, -1);
    const String name = args.Text(2);
    const String branch = args.Count() >= 3 ? args.Text(3) : String();
    args.Clear();
    // The order of the two tests matters. The continue is tried first, so it takes effect even
    // when there is no script thread to suspend. A refused continue returns at once, since the
    // thread would otherwise wait for something it did not start.
    if (!DialogManager::Get().ContinueDialog(id, name, branch) ||
        ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnDialogInstance(state, id);
    return lua_yield(state, 0);
}

// DialogWait(id): waits for the instance when it is known.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogWait, "n") {
    lua_State* const state = args.State();
    const int32_t id = args.Int(1, -1);
    args.Clear();
    // Both conditions are needed for a wait: an instance that is still known, and a thread that
    // can be suspended. For an id the manager does not know, the script simply carries on.
    if (DialogManager::Get().FindDialogInstance(id) == nullptr ||
        ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnDialogInstance(state, id);
    return lua_yield(state, 0);
}

// DialogStop(id) -> boolean, which is the manager's own answer. A missing id reaches it as -1.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogStop, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    return args.PushBool(DialogManager::Get().StopDialog(id));
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogStopAll, "") {
    args.Clear();
    DialogManager::Get().StopAll();
    return 0;
}

// DialogExists(resource, name, soloOnly) -> boolean.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogExists, "Osb") {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    const String name = args.Text(2);
    // Leaving out the third argument means false, which selects the wide search over all items
    // below.
    const bool soloOnly = args.Count() >= 3 && args.Bool(3);
    args.Clear();
    if (resource == nullptr) {
        return args.PushBool(false);
    }
    // Dialogs are searched first, and a match answers true even when soloOnly is set. The flag
    // narrows only the item search that follows.
    if (resource->FindDialog(name) != nullptr) {
        return args.PushBool(true);
    }
    // Without soloOnly any item of the resource counts, including those that belong to no solo
    // list, and its name is matched without regard to case.
    return args.PushBool(soloOnly ? resource->FindSoloItem(name, false) != nullptr
                                  : LegacyDlgFindAnyItem(resource, name) != nullptr);
}

// DialogSetBranch(id or nil, dialog, branch).
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetBranch, "ass") {
    DialogInstance* instance = LegacyDlgInstanceOrCurrent(args);
    const String dialog = args.Text(2);
    const String branch = args.Text(3);
    args.Clear();
    // An id that names no instance is ignored silently; the script gets no result that would tell
    // it so.
    if (instance != nullptr) {
        instance->SetActiveBranch(dialog, branch);
    }
    return 0;
}

// DialogJumpToBranch(id or nil, branch) -> boolean.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogJumpToBranch, "as") {
    DialogInstance* instance = LegacyDlgInstanceOrCurrent(args);
    const String branch = args.Text(2);
    args.Clear();
    // The jump needs an instance, an active dialog in it and an active branch in that. A gap at
    // any step leaves the branch null and ends in the false answer below.
    DialogDialogInstance* dialog = instance != nullptr ? instance->GetActiveDialogInstance() : nullptr;
    DialogBranchInstance* top = dialog != nullptr ? dialog->GetActiveBranch() : nullptr;
    if (top == nullptr || branch.empty()) {
        return args.PushBool(false);
    }
    // True tells the script only that the request was made. The branch name is tested for being
    // empty but is not looked up here, so an unknown name also answers true.
    top->RequestJump(branch);
    return args.PushBool(true);
}

// DialogIsRunning(id) -> boolean. With an argument it asks whether that instance is known, and
// without one whether any dialog runs.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogIsRunning, "n") {
    // The argument count decides, not the value: passing -1 explicitly asks about that id and does
    // not turn into the question about any dialog.
    const bool given = args.Count() >= 1;
    const int32_t id = args.Int(1, -1);
    args.Clear();
    DialogManager& manager = DialogManager::Get();
    return args.PushBool(given ? manager.FindDialogInstance(id) != nullptr : manager.IsAnyDialogRunning());
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetCurrentID, "") {
    args.Clear();
    const int32_t id = DialogManager::Get().GetActiveID();
    // The none id becomes nil so that a script can test the result directly; in Lua the number -1
    // would count as true.
    return id == -1 ? args.PushNil() : args.PushNumber(id);
}

// DialogLineIsRunning() -> boolean. While there is a current dialog, its current item or any solo
// item instance counts as a line.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogLineIsRunning, "") {
    args.Clear();
    DialogManager& manager = DialogManager::Get();
    if (DialogInstance* active = manager.GetActiveInstance()) {
        // The solo count comes from the manager and not from the active instance, so a solo item
        // of another instance also makes this true.
        return args.PushBool(active->GetCurrentItemInstance() != nullptr ||
                             manager.CountSoloItemInstances() > 0);
    }
    // With no current dialog there is no item to look at, so the answer widens to whether any
    // dialog runs at all.
    return args.PushBool(manager.IsAnyDialogRunning());
}

// DialogAdvanceCurrentLine(id): with an argument it advances the line of that id, without one it
// advances all lines. As in DialogIsRunning, the count of arguments decides, so an explicit -1
// does not mean all.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogAdvanceCurrentLine, "n") {
    const bool given = args.Count() >= 1;
    const int32_t id = args.Int(1, -1);
    args.Clear();
    if (given) {
        DialogManager::Get().AdvanceLine(id);
    } else {
        DialogManager::Get().AdvanceAllLines();
    }
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogClearRuntimeState, "") {
    args.Clear();
    DialogManager::Get().ClearRuntimeState();
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSanityCheck, "") {
    args.Clear();
    return 0;
}

// DialogGetCurPlaybackController(id) -> controller of the current exchange or timed text. Only
// a call of exactly one argument names an instance, read as a number (anything else, nil
// included, reads as 0 and names none); no argument, or -1, means the current dialog.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetCurPlaybackController, "a") {
    DialogManager& manager = DialogManager::Get();
    // For example, a call with 7 gives id 7, a call with nil gives 0, and a call with no argument
    // or with two gives -1, which is then replaced by the current dialog's id.
    int32_t id = args.Count() == 1 ? args.Int(1, 0) : -1;
    args.Clear();
    if (id == -1) {
        id = manager.GetActiveID();
    }
    // The lookup is needed even after the replacement above, because the active id may itself be
    // -1 when no dialog is current.
    DialogInstance* instance = manager.FindDialogInstance(id);
    if (instance == nullptr) {
        return args.PushNil();
    }
    DialogItemInstance* item = instance->GetCurrentItemInstance();
    // The exchange's controller takes precedence. The timed text is consulted only when there is
    // no current item or its exchange has no controller.
    if (item != nullptr && item->GetExchangeController() != nullptr) {
        return LegacyDlgPushController(args, item->GetExchangeController());
    }
    // Uses the resolved id, so a call without an argument finds the timed text of the current
    // dialog.
    TimedText* text = DialogUI::Get().FindTimedText(id);
    return LegacyDlgPushController(args, text != nullptr ? text->GetController() : nullptr);
}

// DialogGetPlaybackController(id) -> controller of the current exchange, or nil. It does not look
// at timed texts, unlike DialogGetCurPlaybackController.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetPlaybackController, "n") {
    DialogManager& manager = DialogManager::Get();
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    args.Clear();
    // An id that is missing or names no instance falls back to the current dialog, so a script
    // cannot take a non-nil result as proof that its id is still known.
    if (instance == nullptr) {
        instance = manager.GetActiveInstance();
    }
    DialogItemInstance* item = instance != nullptr ? instance->GetCurrentItemInstance() : nullptr;
    return LegacyDlgPushController(args, item != nullptr ? item->GetExchangeController() : nullptr);
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetInstanceActiveDlgName, "n") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    args.Clear();
    // An unknown instance answers an empty text and not nil, so a script has to compare with the
    // empty string.
    return args.PushText(instance != nullptr ? instance->GetActiveDialogName() : String());
}

// DialogSetChoreAgentRemap(name, replacement, ...): an odd count clears the remap.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetChoreAgentRemap, "") {
    Map<String, String> remap;
    // Arguments are taken in pairs. With an odd count, or with none, the map stays empty and is
    // still handed to the manager below, which is how the remap gets cleared.
    if (args.Count() % 2 == 0) {
        // With four arguments the loop runs for index 1 and 3 and reads the pairs 1-2 and 3-4. If
        // a name occurs twice, the later replacement overwrites the earlier one.
        for (int index = 1; index + 1 <= args.Count(); index += 2) {
            remap[args.Text(index)] = args.Text(index + 1);
        }
    }
    args.Clear();
    DialogManager::Get().SetChoreAgentRemap(remap);
    return 0;
}

// DialogSetDialogBackgroundChore(resource, dialog, chore): changes the dialog in the loaded
// resource, not one running instance of it.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetDialogBackgroundChore, "OsO") {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    const String name = args.Text(2);
    Handle<Chore> chore(args.Resource(3, GetMetaClassDescription<Chore>()));
    args.Clear();
    DialogDialog* dialog = resource != nullptr ? resource->FindDialog(name) : nullptr;
    // The chore is loaded before it is stored, so a bad one leaves the previous chore in place.
    // For the same reason an empty handle cannot be used to remove a background chore.
    if (dialog != nullptr && !chore.IsEmpty() && chore.EnsureLoaded()) {
        dialog->mhBackgroundChore = chore;
    }
    return 0;
}

// DialogSetBranchBackgroundChore(resource, dialog, branch, chore): as for a dialog, but the branch
// is looked up inside the named dialog, so both names have to match.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetBranchBackgroundChore, "OssO") {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    const String dialogName = args.Text(2);
    const String branchName = args.Text(3);
    Handle<Chore> chore(args.Resource(4, GetMetaClassDescription<Chore>()));
    args.Clear();
    DialogDialog* dialog = resource != nullptr ? resource->FindDialog(dialogName) : nullptr;
    DialogBranch* branch = dialog != nullptr ? dialog->FindBranch(branchName) : nullptr;
    if (branch != nullptr && !chore.IsEmpty() && chore.EnsureLoaded()) {
        branch->mhBackgroundChore = chore;
    }
    return 0;
}

// This and the next three functions each pass one behaviour to the manager. They take no argument,
// so a script cannot use them to switch a behaviour off.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetBCEnterItemBehavior, "") {
    args.Clear();
    DialogManager::Get().SetBehavior(DialogManager::kBehavior_BCEnterItem);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetBCItemExecuteBehavior, "") {
    args.Clear();
    DialogManager::Get().SetBehavior(DialogManager::kBehavior_BCItemExecute);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetBGChoreBehaviorVersion2, "") {
    args.Clear();
    DialogManager::Get().SetBehavior(DialogManager::kBehavior_BGChoreVersion2);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetAllowDispTextForEmptyExchangesBehavior, "") {
    args.Clear();
    DialogManager::Get().SetBehavior(DialogManager::kBehavior_DispTextForEmptyExchanges);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, TimedTextUseCreateChores, "") {
    args.Clear();
    // The flag is added to the current settings with a bitwise or, so that other flags already set
    // are kept. The settings belong to the TimedText class and not to a single text.
    TimedText::SetSettings(TimedText::GetSettings() | TimedText::kSetting_CreateChores);
    return 0;
}

// --- Choices ---

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSelectChoice, "nn") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    // The number is checked against the offer at the time of this call, and it has to be read
    // before the arguments are cleared.
    const int32_t index = LegacyDlgChoiceIndex(instance, args, 2);
    args.Clear();
    if (index < 0) {
        return args.PushBool(false);
    }
    // The instance needs no test of its own, as a valid index implies it. True means that the
    // number was valid and the selection was passed on.
    instance->SelectChoice(index);
    return args.PushBool(true);
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetNumChoices, "n") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    args.Clear();
    // The -1 for an unknown instance keeps it apart from the 0 of a known instance that offers
    // nothing.
    return args.PushNumber(instance != nullptr ? instance->GetNumChoices() : -1);
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetChoiceDispText, "nn") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    const int32_t index = LegacyDlgChoiceIndex(instance, args, 2);
    args.Clear();
    // An unknown instance and a number outside the offer both answer an empty text, so the script
    // cannot tell the two apart.
    return args.PushText(index < 0 ? String()
                                   : LegacyDlgWithDirectorsComments(instance->GetChoiceDisplayText(index)));
}

// DialogGetChoiceFirstLine(id, number) -> the text of the choice's first line, treated like the
// display text: bracketed spans are stripped under the same preference.
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetChoiceFirstLine, "nn") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    const int32_t index = LegacyDlgChoiceIndex(instance, args, 2);
    args.Clear();
    return args.PushText(index < 0 ? String()
                                   : LegacyDlgWithDirectorsComments(instance->GetChoiceFirstLineText(index)));
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetChoiceName, "nn") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    const int32_t index = LegacyDlgChoiceIndex(instance, args, 2);
    args.Clear();
    // A name is returned as it is, without the stripping that the displayed texts get, so it can
    // still be compared with the name in the resource.
    return args.PushText(index < 0 ? String() : instance->GetChoiceName(index));
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetChoiceUserdata, "nn") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    const int32_t index = LegacyDlgChoiceIndex(instance, args, 2);
    args.Clear();
    // Answers nil here and not an empty value, so that a bad choice number differs from a choice
    // whose user data is merely empty.
    if (index < 0) {
        return args.PushNil();
    }
    const Symbol data = instance->GetChoiceUserData(index);
    ScriptManager::PushReflectedValue(args.State(), &data, GetMetaClassDescription<Symbol>());
    return 1;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetChoiceTexture, "nn") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    const int32_t index = LegacyDlgChoiceIndex(instance, args, 2);
    args.Clear();
    // A bad choice number gives an empty handle, so that case and a choice without a texture share
    // the nil answer below.
    Handle<K4Texture> texture = index < 0 ? Handle<K4Texture>() : instance->GetChoiceTexture(index);
    if (texture.IsEmpty() || !texture.EnsureLoaded()) {
        return args.PushNil();
    }
    return ScriptManager::PushHandleObjectInfo(args.State(), texture);
}

// --- Solo items, items, exchanges and texts ---

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetSoloItemNotes, "") {
    args.Clear();
    return args.PushNil();
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetSoloItemUserdata, "Os") {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    const String name = args.Text(2);
    args.Clear();
    // Looks among the solo items only, so the name of an ordinary item answers nil.
    DialogItem* item = resource != nullptr ? resource->FindSoloItem(name, false) : nullptr;
    if (item == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), &item->mUserData, GetMetaClassDescription<Symbol>());
    return 1;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetSoloItemNumExchanges, "Os") {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    const String name = args.Text(2);
    args.Clear();
    // Searches every item of the resource, in spite of the function's name. A name can therefore
    // have an exchange count here while DialogGetSoloItemUserdata answers nil for it.
    DialogItem* item = resource != nullptr ? LegacyDlgFindAnyItem(resource, name) : nullptr;
    return item != nullptr ? args.PushNumber(item->GetNumExchanges()) : args.PushNil();
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogIsSoloItemRunning, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    DialogManager& manager = DialogManager::Get();
    DialogInstance* instance = manager.FindDialogInstance(id);
    // A known instance counts as running its solo item also while the manager still lists the id
    // as pending, when there may be no solo item instance yet.
    return args.PushBool(instance != nullptr &&
                         (instance->GetSoloItemInstance() != nullptr || manager.IsPending(id)));
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogIsSoloItemCutscene, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    DialogManager& manager = DialogManager::Get();
    DialogItem* item = nullptr;
    // The pending case comes first because the item is then taken from the manager and not from a
    // solo item instance. If neither source has an item, the answer is false.
    if (manager.IsPending(id)) {
        item = manager.GetPendingSoloItem(id);
    } else if (DialogInstance* instance = manager.FindDialogInstance(id)) {
        DialogItemInstance* solo = instance->GetSoloItemInstance();
        item = solo != nullptr ? solo->GetElement() : nullptr;
    }
    return args.PushBool(item != nullptr && item->mbCutscene);
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetSoloItemChore, "n") {
    DialogInstance* instance = LegacyDlgInstanceArg(args, 1);
    args.Clear();
    DialogItemInstance* solo = instance != nullptr ? instance->GetSoloItemInstance() : nullptr;
    DialogItem* item = solo != nullptr ? solo->GetElement() : nullptr;
    // The exchange is the one the solo item has currently reached, so the result can change while
    // the item plays. Using solo here is valid because item is non-null only when solo is.
    DialogExchange* exchange = item != nullptr ? item->GetExchange(solo->GetCurrentExchangeIndex()) : nullptr;
    if (exchange == nullptr) {
        return args.PushNil();
    }
    return LegacyDlgPushChore(args, exchange->mhChore);
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogItemExitsDialog, "n") {
    DialogItemInstance* playing = LegacyDlgPlayingItem(LegacyDlgInstanceArg(args, 1));
    args.Clear();
    DialogItem* item = playing != nullptr ? playing->GetElement() : nullptr;
    // Nil means that nothing is playing, while false means that an item plays whose exit trigger
    // is not 2.
    return item != nullptr ? args.PushBool(item->mExitTrigger == 2) : args.PushNil();
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogExchangeExitsDialog, "n") {
    DialogItemInstance* playing = LegacyDlgPlayingItem(LegacyDlgInstanceArg(args, 1));
    args.Clear();
    DialogItem* item = playing != nullptr ? playing->GetElement() : nullptr;
    // Beyond what DialogItemExitsDialog needs, this requires a current exchange and answers nil
    // without one. The trigger tested afterwards is still the item's, not a value of the exchange.
    if (item == nullptr || item->GetExchange(playing->GetCurrentExchangeIndex()) == nullptr) {
        return args.PushNil();
    }
    return args.PushBool(item->mExitTrigger == 2);
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogExchangeGetNumLines, "On") {
    DialogExchange* exchange = LegacyDlgExchangeArg(args);
    args.Clear();
    // Nil covers a resource that does not load, an unknown id and an element that is no exchange,
    // so a count of 0 always belongs to a real exchange.
    return exchange != nullptr ? args.PushNumber(exchange->GetNumLines()) : args.PushNil();
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogExchangeGetChore, "On") {
    DialogExchange* exchange = LegacyDlgExchangeArg(args);
    args.Clear();
    return exchange != nullptr ? LegacyDlgPushChore(args, exchange->mhChore) : args.PushNil();
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetText, "Os") {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    const String name = args.Text(2);
    args.Clear();
    DialogText* text = resource != nullptr ? resource->FindText(name) : nullptr;
    // An unknown text and a resource that does not load both answer an empty text, never nil.
    return args.PushText(text != nullptr ? LegacyDlgWithDirectorsComments(text->mLangResProxy.GetText(true))
                                         : String());
}

// DialogGetAllNames(resource, kind) -> the names of the dialogs, solo items and texts (or of
// the one kind "interactive", "solo" or "text").
ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogGetAllNames, "Os") {
    DialogResource* resource = LegacyDlgLoadResource(LegacyDlgResourceArg(args, 1));
    // The kind counts only when exactly two arguments are given; a call with more lists every
    // kind, like a call without one.
    const String kind = args.Count() == 2 ? args.Text(2) : String();
    args.Clear();
    if (resource == nullptr) {
        return args.PushNil();
    }
    const bool all = kind.empty();
    std::vector<String> names;
    // The three sections run in a fixed order: dialogs, solo items, then texts. A kind that
    // matches none of them gives an empty table, while nil is reserved for a resource that does
    // not load.
    if (all || StringIsEqualNoCase(kind, String("interactive"))) {
        for (int32_t index = 0; index < resource->GetDialogs().GetSize(); ++index) {
            // Empty slots are skipped, so the table may hold fewer names than the list has
            // entries. Equal names are not merged.
            if (DialogDialog* dialog = resource->GetDialogAt(index)) {
                names.push_back(dialog->mName);
            }
        }
    }
    if (all || StringIsEqualNoCase(kind, String("solo"))) {
        for (int32_t index = 0; index < resource->GetSoloItems().GetSize(); ++index) {
            if (DialogItem* item = resource->GetSoloItemAt(index)) {
                names.push_back(item->mName);
            }
        }
    }
    if (all || StringIsEqualNoCase(kind, String("text"))) {
        for (int32_t index = 0; index < resource->GetTexts().GetSize(); ++index) {
            if (DialogText* text = resource->GetTextAt(index)) {
                names.push_back(text->mName);
            }
        }
    }
    return args.PushTextTable(names);
}

// --- Interface callbacks ---

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetNewChoiceCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_NewChoice);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetDlgBeginCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_DlgBegin);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetDlgEndCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_DlgEnd);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetBranchBeginCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_BranchBegin);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetBranchEndCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_BranchEnd);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetItemBeginCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_ItemBegin);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetItemEndCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_ItemEnd);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetExchangeBeginCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_ExchangeBegin);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetExchangeEndCallback, "s") {
    LegacyDlgSetUICallback(args, DialogUI::eEvent_ExchangeEnd);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogUISetDlgTestCallback, "s") {
    const String name = args.Text(1);
    args.Clear();
    // The test callback is kept through its own setter and not as one of the DialogUI events, so
    // it does not go through LegacyDlgSetUICallback.
    DialogUI::Get().SetTestCallback(name);
    return 0;
}

ENGINE_SCRIPT_API(LegacyDialogsAndTheirUICallbacks, DialogSetExchangeRepeatedCallback, "s") {
    const String name = args.Text(1);
    args.Clear();
    // This callback is registered with the dialog manager, unlike the others in this section,
    // which go to DialogUI.
    DialogManager::Get().SetExchangeRepeatedCallback(name);
    return 0;
}
