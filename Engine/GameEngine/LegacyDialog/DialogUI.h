// DialogUI: the one object through which the legacy dialogs tell the game's scripts what they
// do. Scripts register functions for nine events (a new offer of choices, a dialog, branch, item
// or exchange beginning or ending) and one test function; the dialog runtime fires the events
// with the id of the dialog instance concerned, and every function of the event's ring is called
// with that id, oldest first. The NewChoice, DlgBegin and DlgEnd setters replace what their ring
// held; the others add to it. It also owns the timed texts that play exchanges without a chore,
// in creation order, and deletes each at the first update after it finished.
//
// Lifetime: one process-wide object, made on first use (which links it into the per-frame
// list) and kept to process exit. The rings own their delegates; ClearCallbacks empties them when the script
// state goes (ScriptManager), and the test function's registry reference is released there with it.
//
// Threads: main thread only (setters from scripts, events from the dialog step of the frame,
// Update from the per-frame walk).
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/String.h"

#include <cstdint>
#include <memory>
#include <vector>

class DialogExchange;
class TimedText;

class DialogUI : public Periodic {
public:
    enum Event : int32_t {
        eEvent_NewChoice = 0,
        eEvent_DlgBegin,
        eEvent_DlgEnd,
        eEvent_BranchBegin,
        eEvent_BranchEnd,
        eEvent_ItemBegin,
        eEvent_ItemEnd,
        eEvent_ExchangeBegin,
        eEvent_ExchangeEnd,
        eEvent_Count,
    };

    static DialogUI& Get();
    // The object when something has asked for it, else null: for shut-down work that must not
    // make it (it joins the per-frame list when made).
    static DialogUI* GetIfMade();

    // Whether a setter of event empties its ring first.
    static bool Replaces(Event event) {
        return event == eEvent_NewChoice || event == eEvent_DlgBegin || event == eEvent_DlgEnd;
    }
    // Adds the delegate to the event's ring (emptied first when the event replaces); false for
    // an event out of range or a delegate the ring refuses.
    bool SetCallback(Event event, std::unique_ptr<FunctionBase> delegate);
    // The same with the global script function of that name.
    bool SetCallback(Event event, const String& functionName);
    // Calls every delegate of the event's ring with id; returns how many were called.
    int32_t Notify(Event event, int32_t id);
    static void NotifyNewChoice(int32_t id) { Get().Notify(eEvent_NewChoice, id); }

    // Stores a registry reference to the global of that name (0 when there is no state, the
    // name is empty or the global is nil), releasing the one held before. The engine keeps it;
    // no event calls it.
    void SetTestCallback(const String& name);
    // Forgets the reference without releasing it (the state that held it is gone).
    void ClearTestCallback() { mTestCallbackRef = 0; }
    int32_t GetTestCallbackRef() const { return mTestCallbackRef; }
    // Empties the ten rings: their delegates and the test reference go with the script state.
    void ClearCallbacks();
    int32_t CountCallbacks(Event event) const;

    // Appends a timed text playing exchange for the dialog instance id; returns it.
    TimedText* CreateTimedText(int32_t dialogInstanceID, DialogExchange* exchange);
    // The first timed text of the dialog instance id; null when none.
    TimedText* FindTimedText(int32_t dialogInstanceID) const;
    // Ends every timed text of the dialog instance id from outside; they finish (and go) through
    // their own updates.
    void FinishTimedTexts(int32_t dialogInstanceID);
    // Deletes every timed text, whatever its state.
    void ClearTimedTexts();
    const std::vector<TimedText*>& GetTimedTexts() const { return mTimedTexts; }
    // Deletes the finished timed texts; the others keep their order.
    void Update() override;

private:
    DialogUI() = default;
    ~DialogUI() override = default;

    Callbacks mRings[eEvent_Count];
    // Owned, in creation order.
    std::vector<TimedText*> mTimedTexts;
    int32_t mTestCallbackRef = 0;
};
