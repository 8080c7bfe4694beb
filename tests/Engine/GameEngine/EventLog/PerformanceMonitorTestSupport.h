// Helpers of the performance monitor tests: the items and figure names of its events, a log
// that records every event reaching it, and a session that switches the monitor on from a
// fresh start with an event-log registry and that log, and undoes it all.
#pragma once

#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/EventLog/PerformanceMonitor.h"
#include "GameEngine/EventLog/PerformanceMonitorAnalytics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace performance_monitor_test {

constexpr uint64_t kCategoryItem = 0x9194F6C96DA809C6ull;
constexpr uint64_t kGameTimeItem = 0x4BD6A30FA6DCD355ull;
constexpr uint64_t kDialogContextBItem = 0xA9E1A734D546B8A9ull;
constexpr uint64_t kDialogContextAItem = 0xCC0A4B8F0FD0BD21ull;
constexpr uint64_t kDialogContextBAgainItem = 0xF8A7C1C226E857EEull;
constexpr uint64_t kSceneItem = 0xB243DEB90B8F96FEull;
constexpr uint64_t kAnalyticsTextItem = 0x331AE7A128945D9Eull;
constexpr uint64_t kNameItem = 0x8BC770E0E61B298Full;
constexpr uint64_t kSubNameItem = 0xAF7EF471E0D7C5B9ull;
constexpr uint64_t kValueItem = 0x9E3E0577687F3BC0ull;

// The figures of one send, in order.
constexpr uint64_t kFigureNames[] = {0x5FA972DE6C49AE6Full, 0x139E5C8297E3DE00ull, 0xB37FF7021913AAFAull,
                                     0xD012ACA28715CD73ull, 0x9C2582FE7CBFBD1Cull, 0xDB7C33D6F5CF7E63ull,
                                     0x3541185B74316F07ull, 0xB51D7D0BDEFC55D7ull, 0x049EADA18AF5D12Bull,
                                     0x17FC51F814CF3E27ull, 0x20ACA3E25AC2E095ull, 0x910B257346BB2598ull,
                                     0x5048FB2C699EA47Full, 0x4DCA943479A32DB4ull};
constexpr size_t kFigureCount = std::size(kFigureNames);
static_assert(kFigureCount == 14);

struct Item {
    uint8_t mType = 0;
    int8_t mLevel = 0;
    uint64_t mBits = 0;
};

// Every event that reached the log, its items by key (one value each).
class RecordingLog final : public EventLog {
public:
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        std::map<uint64_t, Item>& items = mEvents.emplace_back();
        for (const EventKeyGroup* g = event.GetFirstGroup(); g != nullptr; g = g->mpNext) {
            EXPECT_EQ(g->mValueCount, 1);
            const EventValue* v = g->mpFirstValue;
            items[g->mKey.GetCRC()] = Item{v->mType, v->mLevel, v->mBits};
        }
        return 1;
    }
    int32_t OnAddData(EventLoggerEvent&, EventValue&) override { return 1; }
    void Flush() override {}

    // The name and the value item of each event.
    std::vector<uint64_t> Names() const {
        std::vector<uint64_t> names;
        for (const auto& items : mEvents) {
            names.push_back(items.count(kNameItem) != 0 ? items.at(kNameItem).mBits : 0);
        }
        return names;
    }
    const Item& Value(uint64_t name) const {
        for (const auto& items : mEvents) {
            if (items.at(kNameItem).mBits == name) {
                return items.at(kValueItem);
            }
        }
        ADD_FAILURE() << "no figure " << std::hex << name;
        static const Item sNone;
        return sNone;
    }
    int64_t Int(uint64_t name) const {
        const Item& item = Value(name);
        EXPECT_EQ(item.mType, eEventValue_Int);
        return std::bit_cast<int64_t>(item.mBits);
    }
    double Real(uint64_t name) const {
        const Item& item = Value(name);
        EXPECT_EQ(item.mType, eEventValue_Real);
        return std::bit_cast<double>(item.mBits);
    }

    std::vector<std::map<uint64_t, Item>> mEvents;
};

inline GlobalPrefsObject<bool>& Enabled() {
    return PreferenceBoundValues::Get().mPerformanceMonitorEnabled;
}
inline GlobalPrefsObject<int32_t>& Interval() {
    return PreferenceBoundValues::Get().mPerformanceMonitorFlushInterval;
}

// The monitor on, interval 30, its count and events cleared (a send without a registry writes
// nothing), a fresh registry and a recording log; all undone at the end.
class MonitorSession {
public:
    MonitorSession() {
        Enabled().Adopt(true);
        Interval().Adopt(30);
        EXPECT_TRUE(PerformanceMonitor::Get(&mpMonitor));
        mpMonitor->SendAll();
        mpMonitor->DestroyEvents();
        EventLog::CreateRegistry();
        mpLog = std::make_unique<RecordingLog>();
    }
    ~MonitorSession() {
        mpLog.reset(); // leaves the registry
        EventLog::DestroyRegistry();
        Enabled().Adopt(false);
        Interval().Adopt(30);
        AnalyticsEventValue::SetDialogContextA(Symbol());
        AnalyticsEventValue::SetDialogContextB(Symbol());
        PerformanceMonitor::SetSlowReportCountSource(nullptr);
    }
    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    PerformanceMonitor* mpMonitor = nullptr;
    std::unique_ptr<RecordingLog> mpLog;
};

} // namespace performance_monitor_test
