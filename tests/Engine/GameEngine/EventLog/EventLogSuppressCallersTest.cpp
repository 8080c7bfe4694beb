// The engine code that keeps nested work away from the event open around it: a property set's
// serialization, reading and writing, runs with that event suppressed once the event log
// registry exists (start-up makes it), while events the nested code opens itself keep their
// values.
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "GameEngine/EventLog/EventLogThreadStack.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/PropertySets/PropertySetSerializeScope.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/TypeName.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace event_log_suppress_callers_test {

// Each key names one writer: the test itself, the serializer writing into whatever event is
// current, and the serializer writing into its own event. The keys a log records therefore show
// which event each value ended up in.
const Symbol kOuterKey("Outer");
const Symbol kNestedKey("Nested");
const Symbol kInnerKey("Inner");

// A property value whose serializer logs, as code nested in a set's serialization might: one
// value into whatever event is current, and one event of its own.
struct LoggingValue {
    int32_t mValue = 0;

    // Runs when a set holding this value is written or read, so both directions log the same two
    // values.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        // Must come before BeginEvent: at this point the current event is still the caller's,
        // which is the one suppression has to shield. After BeginEvent the value would land in the
        // nested event and prove nothing.
        EventLog::AddDataInt(kNestedKey, 1, 30, eEventDataAppend);
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(kInnerKey, 2, 10, eEventDataAppend);
        EventLog::EndEvent();
        auto* stream = static_cast<MetaStream*>(userData);
        // An int32 takes 4 bytes, so any other count from the stream is reported as an error.
        return stream->SerializeInt32(&static_cast<LoggingValue*>(object)->mValue) == 4 ? MetaOpResult_Succeed
                                                                                        : MetaOpResult_Error;
    }

    // Registering Serialize as the type's serialize operation is what makes a property set run the
    // logging code for its value.
    static void DescribeMeta(MetaClassBuilder<LoggingValue>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&LoggingValue::mValue>("mValue")
            .Operation<MetaOperation_Serialize, &LoggingValue::Serialize>();
    }
};

// The keys of every event that reached the log, and how many values arrived at once.
class KeyLog : public EventLog {
public:
    // Events are recorded in the order they close, so a nested event comes before its parent. Keys
    // are copied out as CRCs, leaving the record independent of the event's groups.
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        std::vector<uint64_t> keys;
        for (const EventKeyGroup* group = event.GetFirstGroup(); group != nullptr; group = group->mpNext) {
            keys.push_back(group->mKey.GetCRC());
        }
        mEnded.push_back(keys);
        return 1;
    }
    int32_t OnAddData(EventLoggerEvent&, EventValue&) override {
        ++mAddedAtOnce;
        return 1;
    }

    std::vector<std::vector<uint64_t>> mEnded;
    int32_t mAddedAtOnce = 0;
};

class EventLogSuppressCallersTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        handle_test::CacheFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        EventLog::CreateRegistry();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once, possibly with the outer event still open.
        // Such events are closed here while the registry still exists.
        while (EventLog::HasCurrentEvent()) {
            EventLog::EndEvent();
        }
        EventLog::DestroyRegistry();
        handle_test::CacheFixture::TearDown();
    }
};

} // namespace event_log_suppress_callers_test

// Placed between two namespace blocks so that it stands at global scope, ahead of the first test
// that stores a LoggingValue in a set.
ENGINE_TYPE_NAME_AS(event_log_suppress_callers_test::LoggingValue,
                    "EventLogSuppressCallersTest::LoggingValue");

namespace event_log_suppress_callers_test {

TEST_F(EventLogSuppressCallersTest, APropertySetsSerializationAddsNothingToTheOpenEvent) {
    PropertySet set;
    set.SetKeyValue<LoggingValue>(Symbol("value"), LoggingValue{7});
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();

    // Declared outside the block because the read below needs the written file after the first log
    // is gone.
    MetaSerializeTestSupport::WriteResult written;
    {
        KeyLog log;
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt(kOuterKey, 1, 10, eEventDataAppend);
        // Taken while the outer event is on top of this thread's stack; the pointer is used only
        // until that event is ended.
        EventLoggerEvent* outer = EventLogThreadStack::Find()->mpTop;
        written = MetaSerializeTestSupport::Write(&set, setType);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_FALSE(outer->IsSuppressed()) << "the suppression ends with the serialization";
        // A hold left over from the suppression would make this 2.
        EXPECT_EQ(outer->GetRefCount(), 1)
            << "and drops its hold; the count left is the closed nested event's parent link";
        EventLog::EndEvent();

        EXPECT_EQ(log.mAddedAtOnce, 0) << "the nested level-30 value was kept from the outer event";
        const std::vector<std::vector<uint64_t>> expected = {{kInnerKey.GetCRC()}, {kOuterKey.GetCRC()}};
        EXPECT_EQ(log.mEnded, expected) << "the nested event keeps its value; the outer only its own";
    }

    // Reading back suppresses the same way.
    KeyLog log;
    // The second log starts with empty records, so the same two key lists are expected again:
    // Inner first, then Outer.
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataInt(kOuterKey, 1, 10, eEventDataAppend);
    PropertySet read;
    ASSERT_EQ(MetaSerializeTestSupport::Read(written.mFile, &read, setType).mResult, MetaOpResult_Succeed);
    EventLog::EndEvent();
    EXPECT_EQ(log.mAddedAtOnce, 0);
    const std::vector<std::vector<uint64_t>> expected = {{kInnerKey.GetCRC()}, {kOuterKey.GetCRC()}};
    EXPECT_EQ(log.mEnded, expected);
    // Stops the test before the next line dereferences a null. The 7 there can only come from the
    // stream, since a fresh LoggingValue holds 0.
    ASSERT_NE(read.GetKeyValue<LoggingValue>(Symbol("value")), nullptr);
    EXPECT_EQ(read.GetKeyValue<LoggingValue>(Symbol("value"))->mValue, 7);
}

TEST_F(EventLogSuppressCallersTest, TheSerializerHooksLiveWithTheRegistry) {
    EXPECT_NE(PropertySetSerializeScope::GetHooks(), nullptr);
    EventLog::DestroyRegistry();
    EXPECT_EQ(PropertySetSerializeScope::GetHooks(), nullptr);
    {
        const PropertySetSerializeScope none; // no hooks: nothing runs
    }
    // Restores the registry for TearDown, and shows that the hooks return after a destroy and
    // create cycle.
    EventLog::CreateRegistry();
    EXPECT_NE(PropertySetSerializeScope::GetHooks(), nullptr);
}

} // namespace event_log_suppress_callers_test
