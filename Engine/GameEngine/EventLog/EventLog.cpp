/*
 * Keeps a stack of open events per thread and passes closed events and high-level values to the
 * registered logs. BeginEvent pushes onto the calling thread's stack, AddData stores into the top
 * event, and EndEvent pops it, numbers it and has the registry dispatch it. The thread's mGuard is
 * raised during each of these steps, which turns away event calls made from inside a callback.
 * Without a registry the channel does nothing, so CreateRegistry has to run before the first event
 * or sink that should count.
 */
#include "GameEngine/EventLog/EventLog.h"

#include "Core/String.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "GameEngine/EventLog/EventLogThreadStack.h"
#include "Meta/PropertySets/PropertySetSerializeScope.h"

#include <cstdio>
#include <new>

const Symbol EventLog::kAgentKey("Agent");
const Symbol EventLog::kResourceKey("Resource");
const Symbol EventLog::kControllerKey("Controller");

namespace {

// The debug print entry point and the per-event print hook of this build: both discard.
void DiscardText(void*, const char*) {}
void DiscardEvent(void*, const EventLoggerEvent*) {}

// Raises the thread's guard for the lifetime of the scope, so that a log that logs from
// inside a callback adds nothing.
class GuardScope {
public:
    // mGuard is a count, not a flag: a callback that suspends logging inside this scope raises it
    // from 1 to 2, and the end of the scope brings it back to 1, still blocked.
    explicit GuardScope(EventLogThreadStack& stack) : mStack(stack) { ++mStack.mGuard; }
    ~GuardScope() { --mStack.mGuard; }
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;

private:
    EventLogThreadStack& mStack;
};

// The suppress scope around every property set's serialization, for the serializer's layer,
// which cannot name the event log: the token is the held current event, or null.
void* BeginSerializeSuppress() {
    const EventLogThreadStack* stack = EventLogThreadStack::Find();
    EventLoggerEvent* event = stack != nullptr ? stack->mpTop : nullptr;
    if (event != nullptr) {
        // The token is a bare pointer, so the reference is taken by hand; EndSerializeSuppress
        // gives it back.
        event->AddRef();
        event->Suppress(true);
    }
    return event;
}

void EndSerializeSuppress(void* token) {
    if (auto* event = static_cast<EventLoggerEvent*>(token)) {
        // Lifted from the event in the token, whichever event is current by now, and before
        // Release, after which the event may no longer be touched.
        event->Suppress(false);
        event->Release();
    }
}

constexpr PropertySetSerializeHooks kSerializeSuppressHooks{&BeginSerializeSuppress, &EndSerializeSuppress};

} // namespace

// --- Sinks ---

EventLog::EventLog() {
    Register();
}

EventLog::~EventLog() {
    Unregister();
}

void EventLog::Register() {
    EventLogRegistry* registry = EventLogRegistry::Get();
    if (registry != nullptr) {
        // The temporary reference covers the log while it is being listed; afterwards the
        // registry's entry is its only reference.
        Ptr<EventLog> self(this);
        registry->Add(this);
    }
}

void EventLog::Unregister() {
    EventLogRegistry* registry = EventLogRegistry::Get();
    if (registry != nullptr) {
        // Keeps the log counted while Remove drops the registry's reference.
        Ptr<EventLog> self(this);
        registry->Remove(this);
    }
}

int32_t EventLog::OnAddData(EventLoggerEvent&, EventValue&) {
    return 1;
}

int32_t EventLog::OnEndEvent(EventLoggerEvent&) {
    return 1;
}

void EventLog::Flush() {}

// --- Registry ---

void EventLog::CreateRegistry() {
    // A repeated call keeps the existing registry and its logs and only sets the hooks again.
    if (EventLogRegistry::Get() == nullptr) {
        // The release store pairs with the acquire load in Get, so a thread that sees the pointer
        // also sees the finished registry.
        EventLogRegistry::gpRegistry.store(new EventLogRegistry(), std::memory_order_release);
    }
    PropertySetSerializeScope::SetHooks(&kSerializeSuppressHooks);
}

void EventLog::DestroyRegistry() {
    PropertySetSerializeScope::SetHooks(nullptr);
    // The pointer is emptied before the delete runs, so a log destroyed later finds no registry
    // and skips Unregister.
    delete EventLogRegistry::gpRegistry.exchange(nullptr, std::memory_order_acq_rel);
}

// --- Events ---

void EventLog::BeginEvent(const char*, int32_t) {
    if (EventLogRegistry::Get() == nullptr) {
        return;
    }
    EventLogThreadStack* stack = EventLogThreadStack::FindOrCreate();
    // EndEvent makes the same guard test, so a pair inside a callback is ignored as a whole and
    // the stack stays balanced.
    if (stack == nullptr || stack->mGuard > 0) {
        return;
    }
    GuardScope guard(*stack);
    EventLoggerEvent* event = EventLoggerEvent::Create(stack->mHeap);
    if (event == nullptr) {
        return;
    }
    // mpPrev leads towards the bottom and mpNext towards the top; the first event is both mpBottom
    // and mpTop.
    EventLoggerEvent* top = stack->mpTop;
    event->mpPrev = top;
    if (top != nullptr) {
        top->mpNext = event;
    } else {
        stack->mpBottom = event;
    }
    stack->mpTop = event;
    ++stack->mDepth;
    // The parent is recorded besides mpPrev because EndEvent clears the links before it assigns
    // ids and calls the logs. It is null for the outermost event.
    event->SetParent(top);
}

int32_t EventLog::EndEvent() {
    EventLogRegistry* registry = EventLogRegistry::Get();
    if (registry == nullptr) {
        return 1;
    }
    EventLogThreadStack* stack = EventLogThreadStack::FindOrCreate();
    if (stack == nullptr || stack->mGuard > 0) {
        return 1;
    }
    GuardScope guard(*stack);
    if (stack->mDepth == 0) {
        return 1;
    }

    EventLoggerEvent* event = stack->mpTop;
    // Unlinked before the dispatch, so while the logs run the current event is already the
    // enclosing one.
    stack->mpTop = event->mpPrev;
    if (stack->mpTop != nullptr) {
        stack->mpTop->mpNext = nullptr;
    } else {
        stack->mpBottom = nullptr;
    }
    event->mpPrev = nullptr;
    event->mpNext = nullptr;
    --stack->mDepth;

    int32_t result = 1;
    // Checked without the lock: an event nobody will see costs no lock.
    if (event->mMaxSeverity > 0 && registry->GetCount() > 0) {
        // Ids come before the dispatch so that the logs can read them. With the counter at 0 and
        // two unnumbered events open, closing the inner one makes the outer 1 and the inner 2.
        event->AssignEventIds(*registry);
        result = registry->DispatchEndEvent(*event);
    }
    if (stack->mDepth == 0) {
        // Has to follow the dispatch, since the event was created in this heap. Inner events
        // closed earlier keep their memory until this point.
        stack->mHeap.Reset();
    }
    return result;
}

int32_t EventLog::AddData(Symbol key, const EventValue& value, int32_t mode) {
    EventLogRegistry* registry = EventLogRegistry::Get();
    if (registry == nullptr) {
        return 1;
    }
    EventLogThreadStack* stack = EventLogThreadStack::Find();
    // The depth is tested before mpTop is dereferenced, as an empty stack has a null top.
    if (stack == nullptr || stack->mDepth == 0 || stack->mGuard > 0 || stack->mpTop->IsSuppressed()) {
        return 1;
    }
    GuardScope guard(*stack);
    EventLoggerEvent* event = stack->mpTop;
    EventValue* stored = event->AddValue(key, value, mode);
    // The level of the value passed in decides, not that of the record it merged into.
    if (stored != nullptr && value.mLevel >= 20) {
        // The logs get the stored record, not the value passed in, so they see the result of a
        // merge.
        return registry->DispatchAddData(*event, *stored);
    }
    return 1;
}

int32_t EventLog::AddDataText(Symbol key, const char* value, int32_t level, int32_t mode) {
    // Text becomes a Symbol here, so the text, string and symbol forms all store the same kind of
    // value.
    return AddData(key, EventValue::MakeSymbol(Symbol(value), level), mode);
}

int32_t EventLog::AddDataString(Symbol key, const String& value, int32_t level, int32_t mode) {
    return AddData(key, EventValue::MakeSymbol(Symbol(value), level), mode);
}

int32_t EventLog::AddDataSymbol(Symbol key, Symbol value, int32_t level, int32_t mode) {
    return AddData(key, EventValue::MakeSymbol(value, level), mode);
}

int32_t EventLog::AddDataFloat(Symbol key, double value, int32_t level, int32_t mode) {
    return AddData(key, EventValue::MakeReal(value, level), mode);
}

int32_t EventLog::AddDataInt64(Symbol key, int64_t value, int32_t level, int32_t mode) {
    return AddData(key, EventValue::MakeInt(value, level), mode);
}

int32_t EventLog::AddDataInt(Symbol key, int32_t value, int32_t level, int32_t mode) {
    return AddData(key, EventValue::MakeInt(value, level), mode);
}

int32_t EventLog::AddDataAgent(Symbol value, int32_t level) {
    // The agent, resource and controller forms fix the key and the append mode; the caller chooses
    // only value and level.
    return AddData(kAgentKey, EventValue::MakeSymbol(value, level), eEventDataAppend);
}

int32_t EventLog::AddDataResource(Symbol value, int32_t level) {
    return AddData(kResourceKey, EventValue::MakeSymbol(value, level), eEventDataAppend);
}

int32_t EventLog::AddDataController(Symbol value, int32_t level) {
    return AddData(kControllerKey, EventValue::MakeSymbol(value, level), eEventDataAppend);
}

bool EventLog::HasCurrentEvent() {
    const EventLogThreadStack* stack = EventLogThreadStack::Find();
    return stack != nullptr && stack->mpTop != nullptr;
}

int32_t EventLog::GetCurrentMaxSeverity() {
    const EventLogThreadStack* stack = EventLogThreadStack::Find();
    return stack != nullptr && stack->mpTop != nullptr ? stack->mpTop->mMaxSeverity : -10;
}

bool EventLog::IsThreadLoggingBlocked() {
    const EventLogThreadStack* stack = EventLogThreadStack::FindOrCreate();
    return stack != nullptr && stack->mGuard > 0;
}

void EventLog::SuspendThreadLogging() {
    EventLogThreadStack* stack = EventLogThreadStack::FindOrCreate();
    if (stack != nullptr) {
        // Calls nest, and each needs its own ResumeThreadLogging on this thread: after two
        // suspends and one resume the count is 1 and the thread is still blocked.
        ++stack->mGuard;
    }
}

void EventLog::ResumeThreadLogging() {
    EventLogThreadStack* stack = EventLogThreadStack::Find();
    if (stack != nullptr) {
        --stack->mGuard;
    }
}

void EventLog::FlushAll() {
    EventLogRegistry* registry = EventLogRegistry::Get();
    if (registry != nullptr) {
        registry->FlushAll();
    }
}

void EventLog::DumpStack() {
    EventLogDumpOutput output;
    output.mpPrint = &DiscardText;
    output.mpPrintEvent = &DiscardEvent;
    DumpStack(output);
}

void EventLog::DumpStack(const EventLogDumpOutput& output) {
    EventLogThreadStack* stack = EventLogThreadStack::Find();
    Ptr<EventLoggerEvent> current(stack != nullptr ? stack->mpTop : nullptr);
    // Both functions of output are called without a null test, so the caller must set both.
    // mpPrintEvent must also accept a null event, which it gets when nothing is open.
    output.mpPrint(output.mpUser, "Current:");
    output.mpPrintEvent(output.mpUser, current.Get());
    output.mpPrint(output.mpUser, "Stack:\n");
    char text[32];
    // The longest text takes 20 bytes: 7 for the label, 11 for the smallest int, a newline and the
    // terminator.
    std::snprintf(text, sizeof(text), "Depth: %d\n", stack != nullptr ? stack->mDepth : 0);
    output.mpPrint(output.mpUser, text);
    for (EventLoggerEvent* event = stack != nullptr ? stack->mpBottom : nullptr; event != nullptr;
         event = event->mpNext) {
        output.mpPrintEvent(output.mpUser, event);
    }
}

void EventLog::BeginFrame() {
    BeginEvent(__FILE__, __LINE__);
}

void EventLog::EndFrame() {
    // Closes whichever event is on top. With one event left open above the frame's, that one is
    // closed, the depth goes from 2 to 1, and the report shows the event that remains.
    EndEvent();
    if (HasCurrentEvent()) {
        DumpStack();
    }
    // Last, so that what the logs took in from the event just closed is flushed too.
    FlushAll();
}

// --- Suppress scope ---

EventLogSuppressDataScope::EventLogSuppressDataScope() {
    const EventLogThreadStack* stack = EventLogThreadStack::Find();
    // The reference ties the scope to this event, so the destructor lifts the suppression from the
    // same one even if another is current by then.
    mpEvent = stack != nullptr ? stack->mpTop : nullptr;
    if (mpEvent) {
        mpEvent->Suppress(true);
    }
}

EventLogSuppressDataScope::~EventLogSuppressDataScope() {
    if (mpEvent) {
        mpEvent->Suppress(false);
    }
}
