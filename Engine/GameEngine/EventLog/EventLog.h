// EventLog: the engine's channel for structured diagnostics and analytics, and the base of
// the sinks that receive it.
//
// Code on any thread opens an event (BeginEvent), adds keyed, typed values to it (AddData and
// its typed forms), may open further events inside it, and closes it (EndEvent). Each thread
// keeps its own stack of open events in its own heap (EventLogThreadStack). A closed event
// whose largest level is above 0 gets an id (its unnumbered ancestors first, so a parent's id
// is always below its children's) and is handed to every registered log; a value added at
// level 20 or more is handed to them at once. The thread's heap is reset when its outermost
// event closes, so a log keeps what it needs by copying during the call.
//
// A sink derives from EventLog: constructing it registers it with the registry, destroying it
// unregisters it. A sink whose own members are read by its callbacks instead constructs the
// base with DeferRegistration, calls Register as the last step of its construction and
// Unregister as the first step of its destruction, so no thread's dispatch ever reaches it
// half built or half torn down. The registry's reference counts but does not own: whoever
// makes a log deletes it.
//
// Threads: the free operations may be called on any thread; a thread's stack is its own, and
// logs are called under the registry lock, one call at a time. While a log's callback runs,
// the calling thread's event calls do nothing (they return 1). Logs are made and destroyed,
// and FlushAll runs, on the main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class String;
class EventLog;

template <>
struct PtrTraits<EventLog>;

// Where EventLog::DumpStack sends its report: formatted texts, and each event of the stack.
struct EventLogDumpOutput {
    void (*mpPrint)(void* user, const char* text) = nullptr;
    void (*mpPrintEvent)(void* user, const EventLoggerEvent* event) = nullptr;
    void* mpUser = nullptr;
};

class EventLog {
public:
    // Registers the log when the registry exists.
    EventLog();
    // Unregisters the log when the registry exists (nothing when it is not registered).
    virtual ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // A value at level 20 or more was just stored in event (value is the record now holding
    // it). The result joins the caller's maximum; the base returns 1.
    virtual int32_t OnAddData(EventLoggerEvent& event, EventValue& value);
    // event was just closed; it and its values are released after the call. The base returns 1.
    virtual int32_t OnEndEvent(EventLoggerEvent& event);
    // Writes out what the log holds; the base does nothing.
    virtual void Flush();

    int32_t GetRefCount() const { return mRefCount.Get(); }

    // --- The channel ---

    // Fixed keys of AddDataAgent, AddDataResource and AddDataController.
    static const Symbol kAgentKey;
    static const Symbol kResourceKey;
    static const Symbol kControllerKey;

    // Makes the registry when there is none; start-up, main thread.
    static void CreateRegistry();
    // Drops every registered log's reference and destroys the registry; shut-down, main thread.
    static void DestroyRegistry();

    // Opens an event on the calling thread; both arguments are ignored.
    static void BeginEvent(const char* sourceFile, int32_t line);
    // Closes the calling thread's current event and hands it to the logs when it reached a
    // level above 0. Returns the largest of 1 and the logs' results.
    static int32_t EndEvent();
    // Adds value under key to the current event by mode (EventDataMode). A value at level 20
    // or more also goes to the logs at once. Returns the largest of 1 and the logs' results;
    // 1 with no registry, no open event, a blocked thread or a suppressed event.
    static int32_t AddData(Symbol key, const EventValue& value, int32_t mode);

    // Typed forms: the level is narrowed to the value's signed 8 bits.
    static int32_t AddDataText(Symbol key, const char* value, int32_t level, int32_t mode);
    static int32_t AddDataString(Symbol key, const String& value, int32_t level, int32_t mode);
    static int32_t AddDataSymbol(Symbol key, Symbol value, int32_t level, int32_t mode);
    static int32_t AddDataFloat(Symbol key, double value, int32_t level, int32_t mode);
    static int32_t AddDataInt64(Symbol key, int64_t value, int32_t level, int32_t mode);
    static int32_t AddDataInt(Symbol key, int32_t value, int32_t level, int32_t mode);
    static int32_t AddDataAgent(Symbol value, int32_t level);
    static int32_t AddDataResource(Symbol value, int32_t level);
    static int32_t AddDataController(Symbol value, int32_t level);

    static bool HasCurrentEvent();
    // mMaxSeverity of the current event, -10 when there is none.
    static int32_t GetCurrentMaxSeverity();

    // The calling thread's re-entry guard: while raised, every event call does nothing.
    static bool IsThreadLoggingBlocked();
    static void SuspendThreadLogging();
    static void ResumeThreadLogging();

    // Flush of every registered log in registration order; main thread only.
    static void FlushAll();
    // Reports the calling thread's stack: "Current:" and the current event, "Stack:\n",
    // "Depth: %d\n" and every open event from bottom to top. The report goes to the debug
    // print entry point, which discards it.
    static void DumpStack();
    // The same report sent to output.
    static void DumpStack(const EventLogDumpOutput& output);

    // The frame's event, for the game loop: BeginFrame opens it as the frame's first step.
    // EndFrame closes it, reports the stack when an event opened during the frame is still
    // open (it stays open, and the next frame's event opens inside it) and flushes every log.
    static void BeginFrame();
    static void EndFrame();

protected:
    struct DeferRegistration {};
    // Constructs without registering: the derived sink calls Register once it is whole.
    explicit EventLog(DeferRegistration) {}
    // Registers the log when the registry exists; once, main thread.
    void Register();
    // Unregisters the log when the registry exists; nothing when it is not registered. Once
    // it returns, no dispatch is inside the log's callbacks (the registry lock was taken).
    void Unregister();

private:
    friend struct PtrTraits<EventLog>;

    AtomicRefCount mRefCount;
};
ENGINE_TYPE_NAME(EventLog);

// Counts without deleting: a log's maker deletes it.
template <>
struct PtrTraits<EventLog> : PtrHookCounted<EventLog, &EventLog::mRefCount> {};

// Keeps AddData away from the event that is current when the scope begins: nested code (a
// serializer, a lip-sync pass) adds nothing to it, while events opened inside the scope take
// values as usual. The scope must end before that event closes, on the same thread.
class EventLogSuppressDataScope {
public:
    EventLogSuppressDataScope();
    ~EventLogSuppressDataScope();
    EventLogSuppressDataScope(const EventLogSuppressDataScope&) = delete;
    EventLogSuppressDataScope& operator=(const EventLogSuppressDataScope&) = delete;

private:
    Ptr<EventLoggerEvent> mpEvent;
};
