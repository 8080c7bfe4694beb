// The declared call-tree counters: the root counter made before main, the global list's
// linking and unlinking, and the child-call records.
#include "Core/Diagnostics/PerfCounter.h"

#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<PerfCounter*> ListFromFirst() {
    std::vector<PerfCounter*> counters;
    for (PerfCounter* counter = PerfCounter::GetFirst(); counter != nullptr; counter = counter->GetNext()) {
        counters.push_back(counter);
    }
    return counters;
}

// The list walked both ways gives the same counters, and its count matches.
void ExpectListConsistent() {
    const std::vector<PerfCounter*> forward = ListFromFirst();
    std::vector<PerfCounter*> backward;
    for (PerfCounter* counter = PerfCounter::GetLast(); counter != nullptr;
         counter = counter->GetPrevious()) {
        backward.insert(backward.begin(), counter);
    }
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(static_cast<int32_t>(forward.size()), PerfCounter::GetCount());
    PerfCounter::Validate();
}

TEST(PerfCounter, TopIsListedAndAtTheBottomOfTheStackFromStartUp) {
    ASSERT_EQ(PerfCounter::GetCount(), 1);
    PerfCounter* top = PerfCounter::GetFirst();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetName(), "top");
    EXPECT_EQ(PerfCounter::GetLast(), top);
    EXPECT_TRUE(top->GetChildCalls().empty());

    EXPECT_EQ(PerfCounter::GetStackDepth(), 1u);
    EXPECT_EQ(PerfCounter::GetStackEntry(0), top);
    EXPECT_EQ(PerfCounter::GetStackEntry(1), nullptr);
    PerfCounter::Validate();
}

TEST(PerfCounter, CountersLinkAtTheFrontAndUnlinkFromAnyPlace) {
    PerfCounter* top = PerfCounter::GetFirst();
    auto loop = std::make_unique<PerfCounter>("GameEngine::Loop");
    auto rendering = std::make_unique<PerfCounter>("Rendering");
    auto extra = std::make_unique<PerfCounter>("extra");
    EXPECT_EQ(ListFromFirst(), (std::vector<PerfCounter*>{extra.get(), rendering.get(), loop.get(), top}));
    EXPECT_EQ(loop->GetName(), "GameEngine::Loop");
    ExpectListConsistent();
    for (PerfCounter* counter : ListFromFirst()) {
        EXPECT_TRUE(counter->GetChildCalls().empty());
    }

    rendering.reset(); // a middle counter
    EXPECT_EQ(ListFromFirst(), (std::vector<PerfCounter*>{extra.get(), loop.get(), top}));
    ExpectListConsistent();

    extra.reset(); // the first counter
    EXPECT_EQ(ListFromFirst(), (std::vector<PerfCounter*>{loop.get(), top}));
    ExpectListConsistent();

    loop.reset();
    EXPECT_EQ(ListFromFirst(), (std::vector<PerfCounter*>{top}));
    ExpectListConsistent();
}

TEST(PerfCounter, LastCounterUnlinksToo) {
    // Made and destroyed in creation order, so each dies as the oldest of the new ones.
    PerfCounter* top = PerfCounter::GetFirst();
    auto older = std::make_unique<PerfCounter>("older");
    auto newer = std::make_unique<PerfCounter>("newer");
    older.reset();
    EXPECT_EQ(ListFromFirst(), (std::vector<PerfCounter*>{newer.get(), top}));
    EXPECT_EQ(top->GetPrevious(), newer.get());
    ExpectListConsistent();
}

TEST(PerfCounter, ChildCallRecordsStartAtThePerformanceCounter) {
    VirtualClock_Headless clock(777);
    PlatformSetClock(&clock);
    PerfCounter parent("parent");
    PerfCounter child("child");

    const PerfCounter::ChildCallInfo made;
    EXPECT_EQ(made.mStart, 777);
    EXPECT_EQ(made.mTotal, 0);

    // A lookup of a missing child inserts a record made now.
    PerfCounter::ChildCallMap calls;
    clock.AdvanceTicks(1000);
    PerfCounter::ChildCallInfo& record = calls[&child];
    EXPECT_EQ(record.mStart, 1777);
    EXPECT_EQ(record.mTotal, 0);
    clock.AdvanceTicks(1000);
    EXPECT_EQ(calls[&child].mStart, 1777); // found, not made again
    EXPECT_EQ(calls.size(), 1u);
    PlatformSetClock(nullptr);
}

} // namespace
