// The engine's input state and its frame update: the event queue, the held-input map, the
// agent under the cursor and the active and pending mapper lists (InputMapper's statics).

#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputHooks.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"

#include <map>

// Only the two ends are kept here; the links are the mappers' own mpPrev and mpNext, so a mapper
// can be in one list at a time. Both ends are null when the list is empty.
struct InputMapper::MapperList {
    InputMapper* mpHead = nullptr;
    InputMapper* mpTail = nullptr;
};

namespace {

struct InputState {
    bool mInputEnabled = false;
    std::vector<InputMapper::RawEvent> mQueue;
    std::map<int32_t, Vector2> mHeld;
    WeakPtr<InputAgent> mRolloverAgent;
};

InputState& State() {
    static InputState state;
    return state;
}

} // namespace

InputMapper::MapperList& InputMapper::ActiveList() {
    static MapperList list;
    return list;
}

InputMapper::MapperList& InputMapper::PendingList() {
    static MapperList list;
    return list;
}

// Each conditional picks the neighbour's link or, at an end of the list, the list's own pointer.
// Removing a sole mapper therefore sets both head and tail to null. Does nothing for a mapper in
// no list.
void InputMapper::Unlink() {
    if (mList == ListKind::eNone) {
        return;
    }
    MapperList& list = mList == ListKind::eActive ? ActiveList() : PendingList();
    (mpPrev != nullptr ? mpPrev->mpNext : list.mpHead) = mpNext;
    (mpNext != nullptr ? mpNext->mpPrev : list.mpTail) = mpPrev;
    mpPrev = nullptr;
    mpNext = nullptr;
    mList = ListKind::eNone;
}

void InputMapper::AppendTo(ListKind kind) {
    Unlink();
    MapperList& list = kind == ListKind::eActive ? ActiveList() : PendingList();
    // Read after Unlink: a mapper that was already this list's tail would otherwise link to
    // itself.
    mpPrev = list.mpTail;
    mpNext = nullptr;
    (list.mpTail != nullptr ? list.mpTail->mpNext : list.mpHead) = this;
    list.mpTail = this;
    mList = kind;
}

void InputMapper::QueueEvent(int32_t code, int32_t type, float x, float y, InputAgent* agent,
                             int32_t controller, InputMapper* target) {
    // Tested before the enabled flag because the table calls back here with ordinary codes, and
    // each of those meets the flag on its own.
    if ((code & kPlatformInputCodeBit) != 0) {
        QueuePlatformEvent(code, type, x, y, agent, controller, target);
        return;
    }
    InputState& state = State();
    if (!state.mInputEnabled) {
        return;
    }
    RawEvent event;
    event.mKey = code;
    event.mType = type;
    event.mX = x;
    event.mY = y;
    event.mController = controller;
    // An event for one mapper that cannot name it is dropped rather than given to every mapper.
    if (target != nullptr && event.mIMAPFilter.Push(target) == nullptr) {
        return;
    }
    event.mpAgent = agent;
    state.mQueue.push_back(std::move(event));
}

void InputMapper::Update() {
    InputState& state = State();
    const InputWindowHooks& window = GetInputWindowHooks();
    Cursor::UpdateFromDevices();
    if (!state.mInputEnabled) {
        // Drops what was queued before input was disabled. Pending mappers stay pending until an
        // update with input enabled.
        state.mQueue.clear();
        return;
    }
    const bool hasWindow = window.hasGameWindow != nullptr && window.hasGameWindow();
    const Vector2 cursor = Cursor::GetPositionFraction(0);

    // Activation: a mapper that becomes active learns which agent is under the cursor.
    MapperList& pending = PendingList();
    // AppendTo takes the mapper off the pending list, which moves the head on and ends the loop.
    // Running before dispatch lets new mappers receive events already in the queue.
    while (pending.mpHead != nullptr) {
        InputMapper* mapper = pending.mpHead;
        mapper->AppendTo(ListKind::eActive);
        if (hasWindow && state.mRolloverAgent) {
            // Still the last update's agent, sent to this mapper alone. If the cursor has moved
            // from A to B, the mapper gets Pressed for A here, then Released for A and Pressed for
            // B from the rollover step.
            QueueEvent(eInputCode_MouseRollover, eInputEvent_Pressed, cursor.x, cursor.y,
                       state.mRolloverAgent.Get(), -1, mapper);
        }
    }

    // Rollover: the agent under cursor 0 changed.
    if (hasWindow) {
        InputAgent* found = window.agentUnderCursor != nullptr ? window.agentUnderCursor() : nullptr;
        if (found != nullptr && found != state.mRolloverAgent.Get()) {
            if (state.mRolloverAgent) {
                // Released has to precede Pressed: both use one key in mHeld, so the other order
                // would leave the rollover code not held while an agent is under the cursor.
                QueueEvent(eInputCode_MouseRollover, eInputEvent_Released, cursor.x, cursor.y,
                           state.mRolloverAgent.Get(), -1, nullptr);
            }
            state.mRolloverAgent = found;
            QueueEvent(eInputCode_MouseRollover, eInputEvent_Pressed, cursor.x, cursor.y, found, -1, nullptr);
        } else if (found == nullptr && state.mRolloverAgent) {
            QueueEvent(eInputCode_MouseRollover, eInputEvent_Released, cursor.x, cursor.y,
                       state.mRolloverAgent.Get(), -1, nullptr);
            state.mRolloverAgent = nullptr;
        }
    }

    // Dispatch. Handlers may queue events (delivered in this pass: the size is read again) and
    // so reallocate the queue: each event is delivered from a copy.
    for (std::size_t i = 0; i < state.mQueue.size(); ++i) {
        const RawEvent event = state.mQueue[i];
        // mHeld changes before the handlers run, so IsKeyPressed inside a handler already reflects
        // this event. Other event types leave the stored position of the press as it was.
        if (event.mType == eInputEvent_Pressed) {
            state.mHeld[event.mKey] = Vector2(event.mX, event.mY);
        } else if (event.mType == eInputEvent_Released) {
            state.mHeld.erase(event.mKey);
        }
        InputMapper* mapper = ActiveList().mpHead;
        while (mapper != nullptr) {
            mapper->HandleEvent(event);
            // Taken after the call: a mapper deactivated by its handler has no successor, so the
            // event goes no further.
            mapper = mapper->mpNext;
        }
    }
    state.mQueue.clear();
}

// A platform code gives false even while its button is down, since only the translated codes are
// queued and held.
bool InputMapper::IsKeyPressed(int32_t code) {
    return State().mHeld.count(code) != 0;
}

Vector2 InputMapper::GetKeyValue(int32_t code) {
    const auto& held = State().mHeld;
    // Uses find rather than operator[], which would insert the code and make IsKeyPressed report
    // it as held.
    const auto found = held.find(code);
    return found != held.end() ? found->second : Vector2();
}

void InputMapper::SetInputEnabled(bool enabled) {
    State().mInputEnabled = enabled;
}

bool InputMapper::IsInputEnabled() {
    return State().mInputEnabled;
}

void InputMapper::Shutdown() {
    DeactivateAll();
    while (PendingList().mpHead != nullptr) {
        PendingList().mpHead->SetActive(false);
    }
    InputState& state = State();
    state.mHeld.clear();
    state.mRolloverAgent = nullptr;
}

void InputMapper::ClearAllHandlers() {
    for (MapperList* list : {&ActiveList(), &PendingList()}) {
        for (InputMapper* mapper = list->mpHead; mapper != nullptr; mapper = mapper->mpNext) {
            mapper->mHandlers.clear();
        }
    }
}

// Queues no Released event. If the agent is still under the cursor, the next enabled update queues
// Pressed for it again.
void InputMapper::ClearRolloverAgent() {
    State().mRolloverAgent = nullptr;
}

// Reads the head again each time, so it relies on SetActive(false) taking the mapper off the list.
// Pending mappers are left alone and can still become active.
void InputMapper::DeactivateAll() {
    while (ActiveList().mpHead != nullptr) {
        ActiveList().mpHead->SetActive(false);
    }
}

std::vector<InputMapper*> InputMapper::GetActiveMappers() {
    std::vector<InputMapper*> mappers;
    for (InputMapper* mapper = ActiveList().mpHead; mapper != nullptr; mapper = mapper->mpNext) {
        mappers.push_back(mapper);
    }
    return mappers;
}

// The live queue: QueueEvent may reallocate it and Update empties it, so iterators must not be
// kept across either.
const std::vector<InputMapper::RawEvent>& InputMapper::GetQueuedEvents() {
    return State().mQueue;
}

void InputMapper::ValidateLists() {
    if (!kEngineValidate) {
        return;
    }
    for (ListKind kind : {ListKind::eActive, ListKind::ePending}) {
        const MapperList& list = kind == ListKind::eActive ? ActiveList() : PendingList();
        const InputMapper* previous = nullptr;
        for (const InputMapper* mapper = list.mpHead; mapper != nullptr; mapper = mapper->mpNext) {
            ENGINE_VALIDATE_CHECK(mapper->mList == kind && mapper->mpPrev == previous && mapper->mActive,
                                  "a mapper is in one list exactly while its active flag is set");
            previous = mapper;
        }
        // After an empty list previous is null, so this also requires an empty list to have a null
        // tail.
        ENGINE_VALIDATE_CHECK(list.mpTail == previous, "a mapper list's tail is its last mapper");
    }
}
