// The event-log channel with a fresh registry per test: nesting on the calling thread, ids,
// what reaches the registered logs and when, the re-entry guard, the suppress scope, the
// registry's array, the stack report and the frame's event, and several engine threads logging
// into one log at once (run under the tsan preset).
#include "GameEngine/EventLog/EventLog.h"

#include "Core/String.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "GameEngine/EventLog/EventLogThreadStack.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Gives the tests references to the registry's own count and capacity, so that
// BrokenRegistryAndStackFailTheirChecks can write values into them that registering logs would not
// produce. The count has to be handed out as a reference to the atomic, since an atomic can't be
// copied.
template <>
struct InvariantTestAccess<EventLogRegistry> {
    static int32_t& Capacity(EventLogRegistry& registry) { return registry.mCapacity; }
    static std::atomic<int32_t>& Count(EventLogRegistry& registry) { return registry.mCount; }
};

namespace {

// What a log saw of one event, copied during the call.
struct SeenEvent {
    uint32_t mId = 0;
    // 0 stands for an event without a parent. Ids given out by a registry start at 1, so the two
    // can't be mixed up.
    uint32_t mParentId = 0;
    int32_t mMaxSeverity = 0;
    std::vector<std::pair<uint64_t, int64_t>> mValues; // key, integer value (or Symbol bits)
};

// Constructing a log registers it with the current registry and destroying it takes it out again,
// so a test just declares one. As a local of the test body it is gone before TearDown destroys the
// registry.
class RecordingLog : public EventLog {
public:
    // The event and its values live in the logging thread's heap, which is reset later. Everything
    // is therefore copied out by value, and no pointer into the event is kept.
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        SeenEvent seen;
        seen.mId = event.mEventID;
        // The parent is usually still open at this point but already has its id, because closing a
        // child numbers the unnumbered ancestors before the logs are called.
        seen.mParentId = event.GetParent() != nullptr ? event.GetParent()->mEventID : 0;
        seen.mMaxSeverity = event.mMaxSeverity;
        for (const EventKeyGroup* g = event.GetFirstGroup(); g != nullptr; g = g->mpNext) {
            for (const EventValue* v = g->mpFirstValue; v != nullptr; v = v->mpNext) {
                // The stored bits are unsigned. The cast turns an integer's bits back into its
                // signed value, so -2 reads as -2, while the bits of a symbol or real pass through
                // as a plain number.
                seen.mValues.emplace_back(g->mKey.GetCRC(), static_cast<int64_t>(v->mBits));
            }
        }
        mEnded.push_back(seen);
        return mResult;
    }
    int32_t OnAddData(EventLoggerEvent& event, EventValue& value) override {
        // The level comes from the stored record after merging, which can be higher than the level
        // the caller passed. The id is still 0 if the event has not been numbered yet.
        mAdded.emplace_back(event.mEventID, value.mLevel);
        return mResult;
    }
    void Flush() override { ++mFlushCount; }

    std::vector<SeenEvent> mEnded;
    std::vector<std::pair<uint32_t, int32_t>> mAdded; // event id, stored level
    int32_t mFlushCount = 0;
    // 1 is also what the channel returns when no log is called, so a test that wants to see a
    // log's result come back must raise this, as ImportantValuesReachLogsAtOnce does with 5.
    int32_t mResult = 1;
};

// Each test gets a new registry, so ids begin again at 1 and no log from another test is
// registered. The stack of open events belongs to the thread and not to the fixture, which is why
// both SetUp and TearDown look at it.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EventLog::CreateRegistry();
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the registry pointer without checking it again.
        ASSERT_NE(EventLogRegistry::Get(), nullptr);
        ASSERT_FALSE(EventLog::HasCurrentEvent()) << "a previous test left an event open";
    }
    // EndEvent closes nothing while logging is suspended on the thread, so a test has to resume
    // logging before it returns, or this loop would have nothing to bring it to an end.
    void TearDown() override {
        // Close whatever a failed test left open on this thread.
        while (EventLog::HasCurrentEvent()) {
            EventLog::EndEvent();
        }
        EventLog::DestroyRegistry();
    }

    // Needs a registry to exist. Tests read it first and compare later ids relative to it, for
    // example before + 1.
    static uint32_t LastId() { return EventLogRegistry::Get()->GetLastEventId(); }

    const Symbol mKey{"Key"};
};

// The log is registered in the registry that is then destroyed. From there on each call must fall
// through quietly: begin opens nothing, the adding and closing calls return 1, and the flush
// reaches nobody.
TEST_F(EventLogTest, NoRegistryMeansNoEvents) {
    RecordingLog log;
    EventLog::DestroyRegistry();
    EventLog::BeginEvent(__FILE__, __LINE__);
    EXPECT_FALSE(EventLog::HasCurrentEvent());
    EXPECT_EQ(EventLog::AddDataInt(mKey, 1, 30, eEventDataAppend), 1);
    EXPECT_EQ(EventLog::EndEvent(), 1);
    // -10 means that no event is open at all. An open event without values reports -1 instead, so
    // callers can tell the two apart.
    EXPECT_EQ(EventLog::GetCurrentMaxSeverity(), -10);
    EXPECT_TRUE(log.mEnded.empty());
    EXPECT_TRUE(log.mAdded.empty());
    EventLog::FlushAll();
    EXPECT_EQ(log.mFlushCount, 0);
    // Puts a registry back so that the log's destructor and TearDown run with one in place, as in
    // the other tests.
    EventLog::CreateRegistry();
}

// Follows two nested events through opening and closing, checking the links in both directions,
// the depth and the severity after each step. Validate runs after each change of the stack, so a
// broken link shows up where it was made.
TEST_F(EventLogTest, EventsNestOnTheCallingThread) {
    EXPECT_EQ(EventLog::EndEvent(), 1) << "closing with nothing open changes nothing";
    EXPECT_EQ(EventLog::AddDataInt(mKey, 1, 10, eEventDataAppend), 1);

    EventLog::BeginEvent("a.cpp", 1);
    EventLog::BeginEvent("b.cpp", 2);
    const EventLogThreadStack* stack = EventLogThreadStack::Find();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->mDepth, 2);
    stack->Validate();
    // Both pointers are kept across the closes below. A closed record stays readable in the
    // thread's heap until that heap is reset, which lets the test look at the inner event's links
    // after its close.
    EventLoggerEvent* outer = stack->mpBottom;
    EventLoggerEvent* inner = stack->mpTop;
    EXPECT_EQ(outer->mpNext, inner);
    EXPECT_EQ(inner->mpPrev, outer);
    EXPECT_EQ(inner->GetParent(), outer);
    // The stack itself holds no counted reference to its events. The count of 1 comes entirely
    // from the child, and a topmost event without children has a count of 0.
    EXPECT_EQ(outer->GetRefCount(), 1) << "the inner event's parent link";
    EXPECT_EQ(EventLog::GetCurrentMaxSeverity(), -1);

    EventLog::AddDataInt(mKey, 3, 7, eEventDataAppend);
    EXPECT_EQ(EventLog::GetCurrentMaxSeverity(), 7);
    EXPECT_EQ(outer->mMaxSeverity, -1) << "values go to the current event only";

    EventLog::EndEvent();
    stack->Validate();
    EXPECT_EQ(stack->mDepth, 1);
    EXPECT_EQ(stack->mpTop, outer);
    EXPECT_EQ(outer->mpNext, nullptr);
    EXPECT_EQ(inner->mpPrev, nullptr);
    // The inner event's severity of 7 is not handed to its parent on close; the outer event is
    // still at -1, its value when created.
    EXPECT_EQ(EventLog::GetCurrentMaxSeverity(), -1);
    EventLog::EndEvent();
    stack->Validate();
    EXPECT_EQ(stack->mDepth, 0);
    EXPECT_EQ(stack->mpTop, nullptr);
    EXPECT_EQ(stack->mpBottom, nullptr);
    EXPECT_FALSE(EventLog::HasCurrentEvent());
}

// Checks both sides of the limit: highest level 0 and no value at all (-1) are dropped, level 1 is
// reported. The two dropped events take no ids, so the third gets before + 1, which is 1 in a new
// registry.
TEST_F(EventLogTest, OnlyEventsAboveLevelZeroReachLogsAndGetIds) {
    RecordingLog log;
    const uint32_t before = LastId();

    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataInt(mKey, 5, 0, eEventDataAppend);
    EXPECT_EQ(EventLog::EndEvent(), 1);
    EXPECT_TRUE(log.mEnded.empty());
    EXPECT_EQ(LastId(), before) << "an event nobody sees takes no id";

    EventLog::BeginEvent(__FILE__, __LINE__);
    EXPECT_EQ(EventLog::EndEvent(), 1);
    EXPECT_TRUE(log.mEnded.empty());

    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataInt(mKey, 5, 1, eEventDataAppend);
    EventLog::EndEvent();
    ASSERT_EQ(log.mEnded.size(), 1u);
    EXPECT_EQ(log.mEnded[0].mId, before + 1);
    EXPECT_EQ(LastId(), before + 1);
}

// Level 10 would be enough to reach a log, but with none registered the event is closed without an
// id and the registry's counter does not move.
TEST_F(EventLogTest, NoLogRegisteredMeansNoIds) {
    const uint32_t before = LastId();
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataInt(mKey, 5, 10, eEventDataAppend);
    EXPECT_EQ(EventLog::EndEvent(), 1);
    EXPECT_EQ(LastId(), before);
}

// With a new registry n is 1. Closing B numbers A as 1 and B as 2, closing D gives it 3, and A is
// reported last with the 1 it already had. The logs therefore see the order 2, 3, 1, and a reader
// must not expect rising ids.
TEST_F(EventLogTest, ParentIdsAreSmallerThoughParentsCloseLater) {
    RecordingLog log;
    const uint32_t n = LastId() + 1;
    EventLog::BeginEvent(__FILE__, __LINE__); // A
    EventLog::AddDataInt(mKey, 1, 10, eEventDataAppend);
    EventLog::BeginEvent(__FILE__, __LINE__); // B
    EventLog::AddDataInt(mKey, 2, 10, eEventDataAppend);
    EventLog::BeginEvent(__FILE__, __LINE__); // C, level 0: no id, no log
    EventLog::EndEvent();
    EventLog::EndEvent(); // B: A takes n, B n + 1
    ASSERT_EQ(log.mEnded.size(), 1u);
    EXPECT_EQ(log.mEnded[0].mId, n + 1);
    EXPECT_EQ(log.mEnded[0].mParentId, n);

    EventLog::BeginEvent(__FILE__, __LINE__); // D, a sibling of B
    EventLog::AddDataInt(mKey, 3, 10, eEventDataAppend);
    EventLog::EndEvent();
    // A was numbered when B closed, so closing it now reports it under that id and takes no new
    // one. It has no parent, hence the 0 below.
    EventLog::EndEvent(); // A keeps n
    ASSERT_EQ(log.mEnded.size(), 3u);
    EXPECT_EQ(log.mEnded[1].mId, n + 2);
    EXPECT_EQ(log.mEnded[1].mParentId, n);
    EXPECT_EQ(log.mEnded[2].mId, n);
    EXPECT_EQ(log.mEnded[2].mParentId, 0u);
    EXPECT_EQ(LastId(), n + 2);
}

// Just the innermost of 300 events carries a value. Closing it numbers the whole chain from the
// root, so in a new registry the root gets 1, the innermost 300 and its parent 299. The other 299
// have ids but no value above level 0, so closing them reports nothing.
TEST_F(EventLogTest, DeepChainIsNumberedFromTheRoot) {
    RecordingLog log;
    const uint32_t n = LastId() + 1;
    constexpr int32_t kDepth = 300;
    for (int32_t i = 0; i < kDepth; ++i) {
        EventLog::BeginEvent(__FILE__, __LINE__);
    }
    EventLog::AddDataInt(mKey, 1, 10, eEventDataAppend);
    EventLog::EndEvent();
    ASSERT_EQ(log.mEnded.size(), 1u);
    EXPECT_EQ(log.mEnded[0].mId, n + kDepth - 1);
    EXPECT_EQ(log.mEnded[0].mParentId, n + kDepth - 2);
    // Starts at 1 because the innermost event is already closed, leaving 299 to close.
    for (int32_t i = 1; i < kDepth; ++i) {
        EventLog::EndEvent();
    }
    EXPECT_EQ(log.mEnded.size(), 1u);
}

// A value passed with level 20 or more goes to the logs during the adding call, while lower ones
// wait for the close. 19 and 20 test both sides of that limit.
TEST_F(EventLogTest, ImportantValuesReachLogsAtOnce) {
    RecordingLog first, second;
    // The first log keeps answering 1, so a returned 5 shows that the channel gives back the
    // largest answer and not the first one.
    second.mResult = 5;
    EventLog::BeginEvent(__FILE__, __LINE__);
    EXPECT_EQ(EventLog::AddDataInt(mKey, 1, 19, eEventDataAppend), 1);
    EXPECT_TRUE(first.mAdded.empty());
    // The add mode merges this into the record of the call before: the value becomes 1 + 1 = 2 and
    // the level rises from 19 to 20. That record, not a separate one, is what the logs receive.
    EXPECT_EQ(EventLog::AddDataInt(mKey, 1, 20, eEventDataAdd), 5) << "the largest result";
    ASSERT_EQ(first.mAdded.size(), 1u);
    ASSERT_EQ(second.mAdded.size(), 1u);
    EXPECT_EQ(first.mAdded[0].second, 20) << "the merged record is passed";
    EXPECT_EQ(first.mAdded[0].first, 0u) << "no id before close";

    // The merged record has level 20, but the value passed in decides.
    EXPECT_EQ(EventLog::AddDataInt(mKey, 1, 3, eEventDataAdd), 1);
    EXPECT_EQ(first.mAdded.size(), 1u);
    // -128 is the lowest level that fits in 8 signed bits. It must neither reach the logs at once
    // nor pull the record's level down.
    EXPECT_EQ(EventLog::AddDataInt(mKey, 1, -128, eEventDataAdd), 1);

    // Closing returns the largest answer of the logs in the same way as adding does.
    EXPECT_EQ(EventLog::EndEvent(), 5);
    ASSERT_EQ(first.mEnded.size(), 1u);
    EXPECT_EQ(first.mEnded[0].mMaxSeverity, 20);
    ASSERT_EQ(first.mEnded[0].mValues.size(), 1u);
    // Four values of 1 were added under one key. The first started the record and the other three
    // were summed into it, so one value of 4 is left, whatever the levels were.
    EXPECT_EQ(first.mEnded[0].mValues[0].second, 4);
}

// Runs each typed adding call through a table and reads the stored record directly, so type, bits
// and level are checked before a log or a conversion is involved.
TEST_F(EventLogTest, TypedFormsBuildTheirValues) {
    RecordingLog log;
    const Symbol k("K");
    struct Case {
        const char* mName;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // They take the key as an argument for the same reason.
        int32_t (*mAdd)(Symbol key);
        uint8_t mType;
        uint64_t mBits;
    };
    // The text row expects the symbol of "hello" for the input "Hello", which works because
    // symbols ignore case. The last row guards sign extension: -2 must become 0xFFFFFFFFFFFFFFFE,
    // whereas widening without the sign would give 4294967294.
    const Case cases[] = {
        {"text", [](Symbol key) { return EventLog::AddDataText(key, "Hello", 10, 0); }, eEventValue_Symbol,
         Symbol("hello").GetCRC()},
        {"string", [](Symbol key) { return EventLog::AddDataString(key, String("Hello"), 10, 0); },
         eEventValue_Symbol, Symbol("Hello").GetCRC()},
        {"symbol", [](Symbol key) { return EventLog::AddDataSymbol(key, Symbol(uint64_t{77}), 10, 0); },
         eEventValue_Symbol, 77},
        {"float", [](Symbol key) { return EventLog::AddDataFloat(key, 1.5, 10, 0); }, eEventValue_Real,
         std::bit_cast<uint64_t>(1.5)},
        {"int64", [](Symbol key) { return EventLog::AddDataInt64(key, -5000000000LL, 10, 0); },
         eEventValue_Int, std::bit_cast<uint64_t>(int64_t{-5000000000LL})},
        {"int widened with sign", [](Symbol key) { return EventLog::AddDataInt(key, -2, 10, 0); },
         eEventValue_Int, std::bit_cast<uint64_t>(int64_t{-2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EventLog::BeginEvent(__FILE__, __LINE__);
        c.mAdd(k);
        // The record has to be read while the event is still open and on top of the stack. After
        // EndEvent the stack no longer leads to it.
        const EventKeyGroup* g = EventLogThreadStack::Find()->mpTop->FindGroup(k);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mpFirstValue->mType, c.mType);
        EXPECT_EQ(g->mpFirstValue->mBits, c.mBits);
        EXPECT_EQ(g->mpFirstValue->mLevel, 10);
        EventLog::EndEvent();
    }

    // The fixed keys, mode 0, and the level narrowed to 8 signed bits (0x114 -> 20).
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataAgent(Symbol("Agent1"), 10);
    EventLog::AddDataAgent(Symbol("Agent2"), 10);
    EventLog::AddDataResource(Symbol("r.d3dmesh"), 10);
    // Level 10 is below the 20 needed for an immediate report, so the three values so far have
    // only been stored.
    EXPECT_TRUE(log.mAdded.empty());
    // Narrowing to 20 just reaches the level for an immediate report, so the narrowed level can be
    // seen in what the log receives.
    EventLog::AddDataController(Symbol("c"), 0x114);
    ASSERT_EQ(log.mAdded.size(), 1u);
    EXPECT_EQ(log.mAdded[0].second, 20);
    const EventLoggerEvent* event = EventLogThreadStack::Find()->mpTop;
    // Two different symbols under the same fixed key are appended side by side and don't replace
    // each other.
    EXPECT_EQ(event->FindGroup(Symbol("Agent"))->mValueCount, 2);
    EXPECT_NE(event->FindGroup(Symbol("Resource")), nullptr);
    EXPECT_NE(event->FindGroup(Symbol("Controller")), nullptr);
    EventLog::EndEvent();
}

// A log that uses the channel from inside its callbacks: nothing it does may arrive.
class ReentrantLog : public RecordingLog {
public:
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        // The guard is already raised when a callback runs, so the three calls that follow do
        // nothing and return 1.
        EXPECT_TRUE(EventLog::IsThreadLoggingBlocked());
        EventLog::BeginEvent(__FILE__, __LINE__);
        EXPECT_EQ(EventLog::AddDataInt(Symbol("Inner"), 1, 50, eEventDataAppend), 1);
        EXPECT_EQ(EventLog::EndEvent(), 1);
        return RecordingLog::OnEndEvent(event);
    }
    int32_t OnAddData(EventLoggerEvent& event, EventValue& value) override {
        // Level 50 is high enough for an immediate report. Without the guard this call would lead
        // straight back into OnAddData and recurse without end.
        EXPECT_EQ(EventLog::AddDataInt(Symbol("Inner"), 1, 50, eEventDataAppend), 1);
        return RecordingLog::OnAddData(event, value);
    }
};

// One event with one value of level 30 must give exactly one call of each callback. The id rising
// by just 1 shows that the event opened inside OnEndEvent took none.
TEST_F(EventLogTest, ReentryGuardSilencesLogsThatLog) {
    ReentrantLog log;
    const uint32_t before = LastId();
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataInt(mKey, 1, 30, eEventDataAppend);
    EventLog::EndEvent();
    ASSERT_EQ(log.mEnded.size(), 1u);
    EXPECT_EQ(log.mAdded.size(), 1u);
    EXPECT_EQ(log.mEnded[0].mValues.size(), 1u) << "the inner value did not join";
    EXPECT_EQ(LastId(), before + 1);
    // The guard must be lowered again after the callbacks, or the thread would stay silent from
    // its first reported event on.
    EXPECT_FALSE(EventLog::IsThreadLoggingBlocked());
    EXPECT_FALSE(EventLog::HasCurrentEvent());
}

// Suspending is counted, so two suspends need two resumes and the thread is still blocked after
// the first.
TEST_F(EventLogTest, SuspendedThreadLogsNothing) {
    RecordingLog log;
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::SuspendThreadLogging();
    EventLog::SuspendThreadLogging();
    EXPECT_TRUE(EventLog::IsThreadLoggingBlocked());
    // Begin and end are both ignored here, which keeps them balanced. If the end alone took
    // effect, it would close the event that was opened before the suspension.
    EventLog::BeginEvent(__FILE__, __LINE__);
    EXPECT_EQ(EventLog::AddDataInt(mKey, 1, 30, eEventDataAppend), 1);
    EXPECT_EQ(EventLog::EndEvent(), 1);
    EventLogThreadStack::Find()->Validate();
    EventLog::ResumeThreadLogging();
    EXPECT_TRUE(EventLog::IsThreadLoggingBlocked());
    EventLog::ResumeThreadLogging();
    EXPECT_FALSE(EventLog::IsThreadLoggingBlocked());
    EXPECT_EQ(EventLogThreadStack::Find()->mDepth, 1);
    EXPECT_EQ(EventLog::GetCurrentMaxSeverity(), -1);
    // The event never received a value, as its severity of -1 shows, so its close is not reported
    // either.
    EventLog::EndEvent();
    EXPECT_TRUE(log.mEnded.empty());
    EXPECT_TRUE(log.mAdded.empty());
}

// Suppression belongs to the event that was open when the scope began, not to the thread. Values
// for that event are dropped, while an event opened inside the scope collects its own as usual.
TEST_F(EventLogTest, SuppressScopeKeepsValuesFromTheOpenEvent) {
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLoggerEvent* outer = EventLogThreadStack::Find()->mpTop;
    {
        EventLogSuppressDataScope scope;
        EXPECT_TRUE(outer->IsSuppressed());
        // This one reference is the scope's own. It keeps hold of the event so that the scope can
        // lift the suppression from the same event at its end, whichever event is then on top.
        EXPECT_EQ(outer->GetRefCount(), 1);
        EXPECT_EQ(EventLog::AddDataInt(mKey, 1, 30, eEventDataAppend), 1);
        // A dropped value leaves no trace: no group is made for its key and the event's severity
        // does not rise, even at level 30.
        EXPECT_EQ(outer->GetGroupCount(), 0);
        EXPECT_EQ(outer->mMaxSeverity, -1);

        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(mKey, 1, 10, eEventDataAppend);
        EXPECT_EQ(EventLog::GetCurrentMaxSeverity(), 10);
        EventLog::EndEvent();
    }
    EXPECT_FALSE(outer->IsSuppressed());
    // The scope's reference is gone; the closed inner event keeps its parent link until the
    // heap is reset.
    EXPECT_EQ(outer->GetRefCount(), 1);
    EventLog::AddDataInt(mKey, 1, 10, eEventDataAppend);
    EXPECT_EQ(outer->GetGroupCount(), 1);
    EventLog::EndEvent();

    EventLogSuppressDataScope none; // no event open: nothing to hold
}

// The array grows when a log finds it full, by 10 or by its present capacity, whichever is larger:
// 0 to 10, 10 to 20, 20 to 40, 40 to 80. The map holds the capacity expected right after the given
// number of logs is registered.
TEST_F(EventLogTest, ArrayGrowsByTenOrItsCapacity) {
    EventLogRegistry* registry = EventLogRegistry::Get();
    std::vector<std::unique_ptr<RecordingLog>> logs;
    const std::map<int32_t, int32_t> capacityAfter = {{1, 10},  {10, 10}, {11, 20},
                                                      {20, 20}, {21, 40}, {41, 80}};
    for (int32_t count = 1; count <= 41; ++count) {
        logs.push_back(std::make_unique<RecordingLog>());
        EXPECT_EQ(registry->GetCount(), count);
        EXPECT_EQ(logs.back()->GetRefCount(), 1) << "the registry's reference only";
        if (auto it = capacityAfter.find(count); it != capacityAfter.end()) {
            EXPECT_EQ(registry->GetCapacity(), it->second) << count;
        }
        registry->Validate();
    }
    for (int32_t i = 0; i < 41; ++i) {
        EXPECT_EQ(registry->GetLog(i), logs[i].get());
    }
    // Erasing one owner destroys one log in the middle of the array, so Validate must accept the
    // array after the gap has been closed.
    logs.erase(logs.begin() + 5);
    registry->Validate();
    logs.clear();
    EXPECT_EQ(registry->GetCount(), 0);
    registry->Validate();
}

// Removing the middle of three logs moves the last one down from index 2 to index 1. An index past
// the count gives null and not a stale pointer.
TEST_F(EventLogTest, UnregisteringKeepsTheOrderOfTheOthers) {
    EventLogRegistry* registry = EventLogRegistry::Get();
    auto first = std::make_unique<RecordingLog>();
    auto second = std::make_unique<RecordingLog>();
    auto third = std::make_unique<RecordingLog>();
    second.reset();
    registry->Validate();
    ASSERT_EQ(registry->GetCount(), 2);
    EXPECT_EQ(registry->GetLog(0), first.get());
    EXPECT_EQ(registry->GetLog(1), third.get());
    EXPECT_EQ(registry->GetLog(2), nullptr);

    // Calls arrive in registration order.
    struct OrderLog : EventLog {
        explicit OrderLog(std::vector<int>& order, int id) : mOrder(order), mId(id) {}
        void Flush() override { mOrder.push_back(mId); }
        std::vector<int>& mOrder;
        int mId;
    };
    std::vector<int> order;
    // The third log is still registered and gets flushed too, but it writes nothing into the order
    // vector.
    first.reset();
    OrderLog a(order, 1), b(order, 2), c(order, 3);
    EventLog::FlushAll();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Each check damages one field and then validates, all within the macro's argument. Nothing is
// repaired by hand, and later checks rely on the damage being gone: a count of 11 breaks a
// capacity of 10 but would fit into the 15 set one line earlier.
TEST_F(EventLogTest, BrokenRegistryAndStackFailTheirChecks) {
    using Access = InvariantTestAccess<EventLogRegistry>;
    EventLogRegistry* registry = EventLogRegistry::Get();
    RecordingLog log;
    registry->Validate();
    EXPECT_CHECK_FAILS((Access::Capacity(*registry) = 15, registry->Validate()), "10 doubled");
    EXPECT_CHECK_FAILS((Access::Count(*registry) = 11, registry->Validate()), "within the capacity");
    // 2 fits into the capacity of 10, but just one log is registered, so the second counted slot
    // holds no log.
    EXPECT_CHECK_FAILS((Access::Count(*registry) = 2, registry->Validate()), "counted log");

    EventLog::BeginEvent("a.cpp", 1);
    EventLog::BeginEvent("b.cpp", 2);
    EventLogThreadStack* stack = EventLogThreadStack::Find();
    ASSERT_NE(stack, nullptr);
    stack->Validate();
    EXPECT_CHECK_FAILS((stack->mDepth = 3, stack->Validate()), "counts the events");
    // The depth is still 2, but with the top moved to the bottom event it no longer matches the
    // events between the two ends.
    EXPECT_CHECK_FAILS((stack->mpTop = stack->mpBottom, stack->Validate()), "counts the events");
    EXPECT_CHECK_FAILS((stack->mpTop->mpPrev = nullptr, stack->Validate()), "links back");
    EXPECT_CHECK_FAILS((stack->mGuard = -1, stack->Validate()), "not negative");
    EventLog::EndEvent();
    EventLog::EndEvent();
    stack->Validate();
    // The stack is empty again, so a depth of 1 contradicts the missing top and bottom events.
    EXPECT_CHECK_FAILS((stack->mDepth = 1, stack->Validate()), "exactly at depth 0");
}

// Destroying the registry lowers the log's count from 1 to 0 but must not delete the log, which is
// a local of this test.
TEST_F(EventLogTest, DestroyingTheRegistryDropsItsReferences) {
    RecordingLog log;
    EXPECT_EQ(log.GetRefCount(), 1);
    EventLog::DestroyRegistry();
    EXPECT_EQ(EventLogRegistry::Get(), nullptr);
    EXPECT_EQ(log.GetRefCount(), 0);
    EventLog::CreateRegistry();
    EventLogRegistry* registry = EventLogRegistry::Get();
    EventLog::CreateRegistry();
    EXPECT_EQ(EventLogRegistry::Get(), registry) << "a second create keeps the registry";
    EXPECT_EQ(registry->GetLastEventId(), 0u) << "a new registry counts ids from 0";
}

// Collects what a stack report prints, texts and events separately. The texts are copied into
// strings, while the events are kept as pointers for comparison.
struct DumpCapture {
    std::vector<std::string> mTexts;
    std::vector<const EventLoggerEvent*> mEvents;

    EventLogDumpOutput Output() {
        EventLogDumpOutput output;
        output.mpPrint = [](void* user, const char* text) {
            static_cast<DumpCapture*>(user)->mTexts.emplace_back(text);
        };
        output.mpPrintEvent = [](void* user, const EventLoggerEvent* event) {
            static_cast<DumpCapture*>(user)->mEvents.push_back(event);
        };
        // The callbacks get back to this object through the user pointer, so it must stay in place
        // for as long as the returned output is used.
        output.mpUser = this;
        return output;
    }
};

// The current event is reported first and the stack follows from bottom to top. With two events
// open the top one therefore appears twice: top, bottom, top.
TEST_F(EventLogTest, StackReport) {
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::BeginEvent(__FILE__, __LINE__);
    const EventLogThreadStack* stack = EventLogThreadStack::Find();
    DumpCapture capture;
    EventLog::DumpStack(capture.Output());
    EXPECT_EQ(capture.mTexts, (std::vector<std::string>{"Current:", "Stack:\n", "Depth: 2\n"}));
    EXPECT_EQ(capture.mEvents,
              (std::vector<const EventLoggerEvent*>{stack->mpTop, stack->mpBottom, stack->mpTop}));
    EXPECT_EQ(stack->mpTop->GetRefCount(), 0) << "the report's reference is dropped";
    EventLog::DumpStack(); // the discarding entry point
    EventLog::EndEvent();
    EventLog::EndEvent();

    DumpCapture empty;
    EventLog::DumpStack(empty.Output());
    EXPECT_EQ(empty.mTexts, (std::vector<std::string>{"Current:", "Stack:\n", "Depth: 0\n"}));
    // With nothing open the current event is still reported, as a null pointer, so an event
    // callback has to cope with null.
    EXPECT_EQ(empty.mEvents, (std::vector<const EventLoggerEvent*>{nullptr}));
}

// BeginFrame opens an event like any other, and EndFrame closes one event and flushes the logs
// once. The flush count therefore follows the number of frames, whether or not an event was
// reported.
TEST_F(EventLogTest, FrameOpensClosesAndFlushes) {
    RecordingLog log;
    EventLog::BeginFrame();
    EXPECT_TRUE(EventLog::HasCurrentEvent());
    EventLog::AddDataInt(mKey, 1, 10, eEventDataAppend);
    EventLog::EndFrame();
    EXPECT_FALSE(EventLog::HasCurrentEvent());
    EXPECT_EQ(log.mEnded.size(), 1u);
    EXPECT_EQ(log.mFlushCount, 1);

    // An event left open in a frame stays open; the next frame's event opens inside it.
    EventLog::BeginFrame();
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::EndFrame();
    EXPECT_EQ(log.mFlushCount, 2);
    ASSERT_TRUE(EventLog::HasCurrentEvent());
    // EndFrame took the depth from 2 to 1. It closes a single event and does not unwind the stack.
    EXPECT_EQ(EventLogThreadStack::Find()->mDepth, 1);
    EventLog::BeginFrame();
    EXPECT_EQ(EventLogThreadStack::Find()->mDepth, 2);
    EventLog::EndFrame();
    EXPECT_EQ(log.mFlushCount, 3);
    EventLog::EndEvent();
}

// --- Several threads ---

struct ThreadWork {
    int32_t mEvents = 0;
    // Shared by all the threads and owned by the test, which joins them before the counter goes
    // out of scope.
    std::atomic<int32_t>* mpStarted = nullptr;
};

class CountingLog : public EventLog {
public:
    // Called under the registry lock: plain members, checked by the thread sanitizer.
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        // A set drops repeated ids, so an id given out twice would leave fewer entries here than
        // there are counted events.
        mIds.insert(event.mEventID);
        if (event.GetParent() != nullptr) {
            ++mChildren;
            // A parent id of 0 means that the parent was not numbered before its child, and an
            // equal or larger one means that they were numbered in the wrong order.
            if (event.GetParent()->mEventID == 0 || event.GetParent()->mEventID >= event.mEventID) {
                ++mBadParents;
            }
        }
        ++mEnded;
        return 1;
    }
    int32_t OnAddData(EventLoggerEvent&, EventValue&) override {
        ++mAdded;
        return 1;
    }

    std::set<uint32_t> mIds;
    int32_t mEnded = 0;
    int32_t mAdded = 0;
    int32_t mChildren = 0;
    int32_t mBadParents = 0;
};

void LogFromThread(void* userData) {
    auto* work = static_cast<ThreadWork*>(userData);
    // Start together so that the closes overlap.
    work->mpStarted->fetch_add(1);
    // The 4 must match kThreads in SeveralThreadsReachOneLog. With fewer threads than that, the
    // loop would never end.
    while (work->mpStarted->load() < 4) {
    }
    const Symbol key("Thread");
    for (int32_t i = 0; i < work->mEvents; ++i) {
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(key, i, 10, eEventDataAppend);
        EventLog::BeginEvent(__FILE__, __LINE__);
        // One inner event in ten adds its value with level 20 and so reaches OnAddData at once: i
        // = 0, 10, up to 490, which makes 50 for 500 rounds. The level 5 added next joins the same
        // record and does not trigger another call.
        EventLog::AddDataInt(key, 1, i % 10 == 0 ? 20 : 5, eEventDataAdd);
        EventLog::AddDataInt(key, 1, 5, eEventDataAdd);
        EventLog::EndEvent();
        EventLog::EndEvent();
    }
    // Left open: the thread's stack and heap go with the thread.
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataInt(key, 1, 10, eEventDataAppend);
}

// Each of the 4 threads closes 500 outer and 500 inner events, which makes 4000 in all. 4000
// different ids with 1 as the smallest and 4000 as the largest also prove that none was skipped.
// The events left open at the end of each thread are not counted.
TEST_F(EventLogTest, SeveralThreadsReachOneLog) {
    CountingLog log;
    constexpr int32_t kThreads = 4;
    constexpr int32_t kEvents = 500;
    std::atomic<int32_t> started{0};
    ThreadWork work[kThreads];
    std::unique_ptr<Thread> threads[kThreads];
    for (int32_t i = 0; i < kThreads; ++i) {
        work[i].mEvents = kEvents;
        work[i].mpStarted = &started;
        ThreadCreateParams params;
        params.mName = String("EventLogTest");
        params.mpEntry = &LogFromThread;
        params.mpUserData = &work[i];
        params.mStackSize = 0x10000;
        threads[i].reset(Thread::Create(params));
        ASSERT_NE(threads[i], nullptr);
    }
    // The log's members are plain integers and a set. Joining all the threads first makes their
    // last writes visible before the checks below read them.
    for (auto& thread : threads) {
        thread->Join();
    }
    EXPECT_EQ(log.mEnded, kThreads * kEvents * 2);
    EXPECT_EQ(log.mIds.size(), static_cast<size_t>(kThreads * kEvents * 2)) << "ids are unique";
    EXPECT_EQ(*log.mIds.begin(), 1u);
    EXPECT_EQ(*log.mIds.rbegin(), static_cast<uint32_t>(kThreads * kEvents * 2));
    EXPECT_EQ(log.mChildren, kThreads * kEvents);
    EXPECT_EQ(log.mBadParents, 0);
    // 50 immediate reports from each of the 4 threads, 200 in all.
    EXPECT_EQ(log.mAdded, kThreads * kEvents / 10);
    EXPECT_FALSE(EventLog::HasCurrentEvent()) << "other threads' events are theirs";
}

TEST_F(EventLogTest, ClosingWithNothingOpenMakesTheThreadsStack) {
    // The defaults are the opposite of what is expected, so the test also fails if the thread's
    // function never ran.
    struct Result {
        bool mBefore = true;
        bool mAfter = false;
        int32_t mEndResult = 0;
    } result;
    ThreadCreateParams params;
    params.mName = String("EventLogTest");
    params.mpUserData = &result;
    params.mpEntry = [](void* user) {
        auto* r = static_cast<Result*>(user);
        // Find just looks and creates nothing, so the stack found after the close must have been
        // made by EndEvent.
        r->mBefore = EventLogThreadStack::Find() != nullptr;
        r->mEndResult = EventLog::EndEvent();
        r->mAfter = EventLogThreadStack::Find() != nullptr;
    };
    std::unique_ptr<Thread> thread(Thread::Create(params));
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_FALSE(result.mBefore);
    EXPECT_EQ(result.mEndResult, 1);
    EXPECT_TRUE(result.mAfter);
}

} // namespace

namespace {

// A thread's record is made on first use, empty, with a 512 KiB event heap, and later calls on
// that thread return the same one; another thread has its own.
TEST_F(EventLogTest, EachThreadHasOneRecord) {
    EventLogThreadStack* mine = EventLogThreadStack::FindOrCreate();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(EventLogThreadStack::FindOrCreate(), mine);
    struct Result {
        EventLogThreadStack* mBefore = nullptr;
        EventLogThreadStack* mFirst = nullptr;
        EventLogThreadStack* mSecond = nullptr;
        int32_t mDepth = -1;
        bool mEmpty = false;
        uint64_t mPageSize = 0;
    } result;
    ThreadCreateParams params;
    params.mName = String("EventLogRecord");
    params.mpUserData = &result;
    params.mpEntry = [](void* user) {
        auto* r = static_cast<Result*>(user);
        r->mBefore = EventLogThreadStack::Find();
        r->mFirst = EventLogThreadStack::FindOrCreate();
        r->mSecond = EventLogThreadStack::FindOrCreate();
        if (r->mFirst != nullptr) {
            // The fields are copied while still on the thread, because its record goes away with
            // it. After the join the pointers are compared but never followed.
            r->mDepth = r->mFirst->mDepth;
            r->mEmpty = r->mFirst->mpBottom == nullptr && r->mFirst->mpTop == nullptr;
            r->mPageSize = r->mFirst->mHeap.GetPageSize();
        }
    };
    std::unique_ptr<Thread> thread(Thread::Create(params));
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_EQ(result.mBefore, nullptr);
    ASSERT_NE(result.mFirst, nullptr);
    EXPECT_EQ(result.mSecond, result.mFirst);
    EXPECT_NE(result.mFirst, mine);
    EXPECT_EQ(result.mDepth, 0);
    EXPECT_TRUE(result.mEmpty);
    EXPECT_EQ(result.mPageSize, 0x80000u);
}

} // namespace

namespace {

// A thread's stack is found quickly once it has been found, but a stack the registry destroys
// (the thread's context given back, here by another thread) is never used again: the thread
// then has none, and after registering again it gets a new, empty one.
TEST_F(EventLogTest, AThreadsStackIsGoneOnceItsContextIsGivenBack) {
    // The two threads take turns by mStep: the worker sets 1 once its event is open, and the main
    // thread sets 2 once the context is given back. The plain members need no lock, because each
    // side reads them after such a step or after the join.
    struct Shared {
        std::atomic<int> mStep{0};
        ThreadContext* mpContext = nullptr;
        EventLogThreadStack* mpFirst = nullptr;
        bool mFoundAfterGivingBack = true;
        bool mOpenAfterGivingBack = true;
        EventLogThreadStack* mpSecond = nullptr;
        int32_t mSecondDepth = -1;
        bool mSecondIsFresh = false;
    } shared;
    auto waitFor = [&](int step) {
        while (shared.mStep.load(std::memory_order_acquire) != step) {
            std::this_thread::yield();
        }
    };
    std::thread worker([&] {
        // A thread started by the standard library has no engine context of its own, so it has to
        // register before it can have an event stack.
        ASSERT_TRUE(Thread::RegisterExternalThread());
        shared.mpContext = Thread::GetCurrentContext();
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(Symbol("Worker"), 1, 10, eEventDataAppend);
        shared.mpFirst = EventLogThreadStack::Find();
        shared.mStep.store(1, std::memory_order_release);
        waitFor(2); // the main thread has given the context back
        shared.mFoundAfterGivingBack = EventLogThreadStack::Find() != nullptr;
        // Without a context the thread can't get a stack, so this call must open nothing and must
        // not touch the destroyed one.
        EventLog::BeginEvent(__FILE__, __LINE__);
        shared.mOpenAfterGivingBack = EventLog::HasCurrentEvent();
        ASSERT_TRUE(Thread::RegisterExternalThread());
        shared.mpSecond = EventLogThreadStack::FindOrCreate();
        shared.mSecondDepth = shared.mpSecond != nullptr ? shared.mpSecond->mDepth : -1;
        // Freshness is judged by content, with no event and no heap page yet. Comparing addresses
        // would prove nothing, because the memory of the first stack may have been used again.
        shared.mSecondIsFresh = shared.mpSecond != nullptr && shared.mpSecond->mpTop == nullptr &&
                                shared.mpSecond->mHeap.GetPageCount() == 0;
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::EndEvent();
        Thread::UnregisterExternalThread(Thread::GetCurrentContext());
    });
    waitFor(1);
    ASSERT_NE(shared.mpFirst, nullptr);
    // The worker is waiting for step 2, so its stack can be read from here without both threads
    // touching it at once.
    EXPECT_EQ(shared.mpFirst->mDepth, 1);
    Thread::UnregisterExternalThread(shared.mpContext); // destroys the worker's stack
    // Must come after the context is given back, since the worker takes this step as the sign that
    // its first stack is gone.
    shared.mStep.store(2, std::memory_order_release);
    worker.join();
    EXPECT_FALSE(shared.mFoundAfterGivingBack);
    EXPECT_FALSE(shared.mOpenAfterGivingBack);
    ASSERT_NE(shared.mpSecond, nullptr);
    EXPECT_EQ(shared.mSecondDepth, 0);
    EXPECT_TRUE(shared.mSecondIsFresh);
}

} // namespace
