// The time side of a blend graph instance over hand-made entries: graph times mapped onto the
// entries through their points, the end of looping and one-shot graphs and "Force End", the
// ease-out window with its progress, entering at an ease-in window, the flags points raise and
// the point queries; and the degenerate forms (a last point at 0, a zero length, a window that
// closes where it opens, entries with fewer points).
#include "GameEngine/Animation/BlendGraph/BlendGraphTimeline.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

namespace blend_graph_timeline_test {

CorrespondencePoint At(float time, uint32_t flags = 0) {
    CorrespondencePoint point;
    point.mfTime = time;
    point.mFlags.mFlags = flags;
    return point;
}

BlendEntry Entry(std::initializer_list<CorrespondencePoint> points, float length) {
    BlendEntry entry;
    entry.mfAnimOrChoreLength = length;
    for (const CorrespondencePoint& point : points) {
        entry.mCorrespondencePoints.Push(point);
    }
    return entry;
}

constexpr uint32_t kForceEnd = CorrespondencePoint::eFlag_ForceEnd;

// A timeline with the entries it points into, which live as long as it does.
struct Graph {
    Graph& Add(BlendEntry entry) {
        mEntries.push_back(std::move(entry));
        mTimeline.AddEntry(mEntries.back());
        return *this;
    }
    std::deque<BlendEntry> mEntries;
    BlendGraphTimeline mTimeline;
};

TEST(BlendGraphTimelineTest, GraphTimesMapOntoEachEntryThroughItsPoints) {
    // Points given out of order, and two points of one time: the later one counts.
    const BlendEntry first = Entry({At(1.0f), At(0.0f), At(0.5f)}, 1.0f);
    BlendEntry second = Entry({At(0.0f), At(0.6f), At(0.6f), At(1.2f)}, 1.2f);
    second.mCorrespondencePoints[2].mSteeringFlags.mFlags = CorrespondencePoint::eSteering_On;
    Graph timelineGraph;
    BlendGraphTimeline& timeline = timelineGraph.mTimeline;
    timeline.AddEntry(first);
    timeline.AddEntry(second);
    ASSERT_EQ(timeline.GetTrack(1).mSortedPoints.GetSize(), 3);
    EXPECT_EQ(timeline.GetTrack(1).mSortedPoints[1], &second.mCorrespondencePoints[2]);
    const float weights[] = {0.5f, 0.5f};
    timeline.Advance(0.0f, true, false, weights, 1); // a hold: the points become the weighted mix
    EXPECT_FLOAT_EQ(timeline.GetPoint(1).mfTime, 0.55f);
    EXPECT_FLOAT_EQ(timeline.GetPoint(2).mfTime, 1.1f);
    timeline.MapTime(0.275f, true);
    EXPECT_FLOAT_EQ(timeline.GetTrack(0).mTime, 0.25f);
    EXPECT_FLOAT_EQ(timeline.GetTrack(1).mTime, 0.3f);
    EXPECT_EQ(timeline.mFlags & BlendGraphTimeline::eFlag_ManualSteering, 0u);
    timeline.MapTime(0.8f, true); // into segment 1, whose first point (from entry 1) steers
    EXPECT_NE(timeline.mFlags & BlendGraphTimeline::eFlag_ManualSteering, 0u);
    EXPECT_FLOAT_EQ(timeline.GetTrack(0).mTime, 0.5f + (0.25f / 0.55f) * 0.5f);
    // A full advance starts from the weighted entry times.
    timeline.Advance(0.1f, true, true, weights, 1);
    EXPECT_FLOAT_EQ(timeline.mGraphTime,
                    0.5f * (0.5f + (0.25f / 0.55f) * 0.5f) + 0.5f * (0.6f + (0.25f / 0.55f) * 0.6f) + 0.1f);
}

TEST(BlendGraphTimelineTest, LoopingAndOneShotEnds) {
    const float one[] = {1.0f};
    {
        // Points end at 1.2: from 1.1 by 0.3 lands at 0.2 and reports the cycle.
        Graph loopingGraph;
        BlendGraphTimeline& looping = loopingGraph.mTimeline;
        loopingGraph.Add(Entry({At(0.0f), At(0.6f), At(1.2f)}, 1.2f));
        looping.MapTime(1.1f, true);
        const BlendGraphTimeline::Result result = looping.Advance(0.3f, true, true, one, 0);
        EXPECT_TRUE(result.mEndReached);
        EXPECT_FALSE(result.mDone);
        EXPECT_NEAR(looping.mGraphTime, 0.2f, 1e-6f);
        EXPECT_NEAR(looping.GetTrack(0).mTime, 0.2f, 1e-6f);
    }
    {
        // A one-shot graph stops at a "Force End" point and does not move after.
        Graph oneShotGraph;
        BlendGraphTimeline& oneShot = oneShotGraph.mTimeline;
        oneShotGraph.Add(Entry({At(0.0f), At(0.5f, kForceEnd), At(1.0f), At(1.5f)}, 1.5f));
        EXPECT_FALSE(oneShot.Advance(0.3f, false, true, one, 0).mDone);
        BlendGraphTimeline::Result result = oneShot.Advance(0.4f, false, true, one, 0);
        EXPECT_TRUE(result.mDone);
        EXPECT_EQ(oneShot.mGraphTime, 0.5f);
        EXPECT_NE(oneShot.mFlags & BlendGraphTimeline::eFlag_ForceEnded, 0u);
        result = oneShot.Advance(0.4f, false, true, one, 0);
        EXPECT_TRUE(result.mDone);
        EXPECT_EQ(oneShot.mGraphTime, 0.5f);
    }
    {
        // A one-shot graph past its last point stops there; entry times stay within the length.
        Graph oneShotGraph;
        BlendGraphTimeline& oneShot = oneShotGraph.mTimeline;
        oneShotGraph.Add(Entry({At(0.0f), At(2.0f)}, 1.5f));
        oneShot.MapTime(1.0f, false);
        EXPECT_EQ(oneShot.GetTrack(0).mTime, 1.0f);
        oneShot.MapTime(1.9f, false);
        EXPECT_EQ(oneShot.GetTrack(0).mTime, 1.5f);
        EXPECT_TRUE(oneShot.Advance(5.0f, false, true, one, 0).mDone);
        EXPECT_EQ(oneShot.mGraphTime, 2.0f);
    }
    {
        // A looping graph whose last point is at 0 stays at 0 instead of dividing by it.
        Graph zeroGraph;
        BlendGraphTimeline& zero = zeroGraph.mTimeline;
        zeroGraph.Add(Entry({At(0.0f)}, 0.0f));
        EXPECT_TRUE(zero.Advance(0.3f, true, true, one, 0).mEndReached);
        EXPECT_EQ(zero.mGraphTime, 0.0f);
        EXPECT_EQ(zero.ControllerTime(0), 0.0f);
    }
}

// A "Force End" on any point but the last stops the graph there, the point before the last
// included (a three-point stop graph ends at its middle point); on the last point it is the
// plain end of the graph.
TEST(BlendGraphTimelineTest, ForceEndOnEachPointBeforeTheLast) {
    struct Case {
        const char* mName;
        std::vector<CorrespondencePoint> mPoints;
        bool mLooping;
        float mEndTime;
        bool mForceEnded;
    };
    const Case cases[] = {
        {"three points, middle", {At(0.0f), At(0.5f, kForceEnd), At(1.0f)}, false, 0.5f, true},
        {"three points, middle, looping", {At(0.0f), At(0.5f, kForceEnd), At(1.0f)}, true, 0.5f, true},
        {"four points, before the last",
         {At(0.0f), At(0.25f), At(0.5f, kForceEnd), At(1.0f)},
         false,
         0.5f,
         true},
        {"three points, first", {At(0.0f, kForceEnd), At(0.5f), At(1.0f)}, false, 0.0f, true},
        {"three points, last", {At(0.0f), At(0.5f), At(1.0f, kForceEnd)}, false, 1.0f, false},
    };
    const float one[] = {1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Graph graph;
        BlendEntry entry;
        entry.mfAnimOrChoreLength = 1.0f;
        for (const CorrespondencePoint& point : c.mPoints) {
            entry.mCorrespondencePoints.Push(point);
        }
        BlendGraphTimeline& timeline = graph.Add(std::move(entry)).mTimeline;
        bool ended = false;
        for (int frame = 0; frame < 8 && !ended; ++frame) {
            ended = timeline.Advance(0.15f, c.mLooping, true, one, 0).mEndReached;
        }
        ASSERT_TRUE(ended);
        EXPECT_FLOAT_EQ(timeline.mGraphTime, c.mEndTime);
        EXPECT_EQ((timeline.mFlags & BlendGraphTimeline::eFlag_ForceEnded) != 0, c.mForceEnded);
        // Later frames do not move a force-ended graph.
        timeline.Advance(0.15f, c.mLooping, true, one, 0);
        if (c.mForceEnded) {
            EXPECT_FLOAT_EQ(timeline.mGraphTime, c.mEndTime);
        }
    }
}

TEST(BlendGraphTimelineTest, ControllerTimesStayWithinOnePass) {
    Graph timelineGraph;
    BlendGraphTimeline& timeline = timelineGraph.mTimeline;
    timelineGraph.Add(Entry({At(0.0f), At(3.0f)}, 1.0f));
    timelineGraph.Add(Entry({At(0.0f), At(3.0f)}, 0.0f));
    timelineGraph.Add(Entry({}, 1.0f)); // no points: reads 0
    timeline.MapTime(2.5f, true);
    EXPECT_FLOAT_EQ(timeline.ControllerTime(0), 0.5f);
    EXPECT_EQ(timeline.ControllerTime(1), 0.0f);
    EXPECT_EQ(timeline.ControllerTime(2), 0.0f);
    timeline.MapTime(1.0f + 5e-7f, true); // within 1e-6 past the length: kept
    EXPECT_FLOAT_EQ(timeline.ControllerTime(0), 1.0f + 5e-7f);
}

// Window A opens at point 0 and closes at point 1 (a "Force End"); in a second graph, B opens and
// closes at the same point.
TEST(BlendGraphTimelineTest, TheEaseOutWindowAndItsProgress) {
    CorrespondencePoint open = At(0.0f);
    open.mEaseOutStartFlags.mFlags = BlendGraphFlagBit(1);
    CorrespondencePoint close = At(0.5f);
    close.mEaseOutEndFlags.mFlags = BlendGraphFlagBit(1);
    close.mFlags.mFlags = kForceEnd;
    Graph graph;
    BlendGraphTimeline& timeline = graph.Add(Entry({open, close, At(1.0f), At(1.5f)}, 1.5f)).mTimeline;
    struct Case {
        float mTime;
        int32_t mWindow;
        float mProgress;
    };
    const Case cases[] = {
        {0.25f, 1, 0.5f}, // entering A
        {0.4f, 1, 0.8f},  // the same window
        {0.75f, 0, 1.0f}, // A closed behind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTime);
        timeline.MapTime(c.mTime, true);
        EXPECT_EQ(timeline.mActiveWindow, c.mWindow);
        EXPECT_FLOAT_EQ(timeline.mWindowProgress, c.mProgress);
    }
    timeline.Reset();
    timeline.MapTime(0.1f, true);
    EXPECT_NE(timeline.mFlags & BlendGraphTimeline::eFlag_WindowClosesAtForceEnd, 0u);
    EXPECT_EQ(timeline.GetEaseOutOpenTime(1), 0.0f);
    EXPECT_EQ(timeline.GetEaseOutOpenTime(2), 0.0f);
    EXPECT_EQ(timeline.GetEaseOutOpenTime(0), 1.5f);

    CorrespondencePoint both = At(1.0f);
    both.mEaseOutStartFlags.mFlags = BlendGraphFlagBit(2);
    both.mEaseOutEndFlags.mFlags = BlendGraphFlagBit(2);
    Graph second;
    BlendGraphTimeline& closing = second.Add(Entry({At(0.0f), both, At(1.5f)}, 1.5f)).mTimeline;
    closing.MapTime(1.25f, true);
    EXPECT_EQ(closing.mActiveWindow, 2);
    EXPECT_EQ(closing.mWindowProgress, 1.0f); // not 0/0
    EXPECT_EQ(closing.GetEaseOutOpenTime(2), 1.0f);
}

// Ease-in window B opens at 0.5 and closes at 1.0 (a "Force End" at 0.7 in the second graph).
TEST(BlendGraphTimelineTest, EnteringAtAnEaseInWindow) {
    CorrespondencePoint open = At(0.5f);
    open.mEaseInStartFlags.mFlags = BlendGraphFlagBit(2);
    CorrespondencePoint close = At(1.0f);
    close.mEaseInEndFlags.mFlags = BlendGraphFlagBit(2);
    {
        Graph timelineGraph;
        BlendGraphTimeline& timeline = timelineGraph.mTimeline;
        timelineGraph.Add(Entry({At(0.0f), open, close, At(1.5f)}, 1.5f));
        EXPECT_FALSE(timeline.PlaceAtEaseIn(0, 0.5f));
        EXPECT_TRUE(timeline.PlaceAtEaseIn(3, 0.5f)); // no point opens C: nothing changes
        EXPECT_EQ(timeline.mActiveWindow, 0);
        EXPECT_TRUE(timeline.PlaceAtEaseIn(2, 0.5f));
        EXPECT_EQ(timeline.mGraphTime, 0.75f);
        EXPECT_EQ(timeline.mActiveWindow, 2);
    }
    {
        Graph timelineGraph;
        BlendGraphTimeline& timeline = timelineGraph.mTimeline;
        timelineGraph.Add(Entry({At(0.0f), open, At(0.7f, kForceEnd), close, At(1.5f)}, 1.5f));
        EXPECT_TRUE(timeline.PlaceAtEaseIn(2, 0.8f));
        EXPECT_FLOAT_EQ(timeline.mGraphTime, 0.7f);
        EXPECT_NE(timeline.mFlags & BlendGraphTimeline::eFlag_ForceEnded, 0u);
        EXPECT_FLOAT_EQ(timeline.GetForceEndAfterEaseIn(2), 0.7f);
    }
}

TEST(BlendGraphTimelineTest, PointQueries) {
    CorrespondencePoint steer = At(0.4f);
    steer.mSteeringFlags.mFlags = CorrespondencePoint::eSteering_On;
    Graph timelineGraph;
    BlendGraphTimeline& timeline = timelineGraph.mTimeline;
    timelineGraph.Add(
        Entry({At(0.0f), steer, At(0.8f, CorrespondencePoint::eFlag_StartPositionLerp), At(1.0f)}, 1.0f));
    timelineGraph.Add(Entry({At(0.0f), At(0.6f), At(1.0f), At(2.0f)}, 2.0f));
    BlendGridSlots slots;
    slots.mIndex[0] = 0;
    slots.mWeight[0] = 0.25f;
    slots.mIndex[1] = 1;
    slots.mWeight[1] = 0.75f;
    slots.mIndex[2] = 7; // past the entries: empty
    slots.mWeight[2] = 1.0f;
    EXPECT_FLOAT_EQ(timeline.GetManualSteeringOnTime(slots), 0.25f * 0.4f + 0.75f * 0.6f);
    EXPECT_FLOAT_EQ(timeline.GetFirstManualSteeringOnTime(), 0.4f);
    EXPECT_EQ(timeline.GetPositionLerpTimes(), std::make_pair(0.8f, 1.0f));
    EXPECT_EQ(BlendGraphTimeline().GetManualSteeringOnTime(slots), 0.0f);
}

TEST(BlendGraphTimelineTest, WindowBitsByNumber) {
    static_assert(BlendGraphFlagBit(1) == 0x1);
    static_assert(BlendGraphFlagBit(16) == 0x8000);
    static_assert(BlendGraphFlagBit(0) == 0 && BlendGraphFlagBit(17) == 0);
    static_assert(BlendGraphFlagBit(-1) == 0);
}

// An entry with fewer points than the graph reads its last point for the missing ones.
TEST(BlendGraphTimelineTest, AnEntryWithFewerPointsReadsItsLast) {
    Graph timelineGraph;
    BlendGraphTimeline& timeline = timelineGraph.mTimeline;
    timelineGraph.Add(Entry({At(0.0f), At(0.5f), At(1.0f)}, 1.0f));
    timelineGraph.Add(Entry({At(0.0f), At(0.8f)}, 0.8f));
    const float weights[] = {0.5f, 0.5f};
    timeline.Advance(0.0f, true, false, weights, 0);
    EXPECT_FLOAT_EQ(timeline.GetPoint(2).mfTime, 0.9f);
    timeline.MapTime(0.8f, true);
    EXPECT_FLOAT_EQ(timeline.GetTrack(1).mTime, 0.8f);
}

} // namespace blend_graph_timeline_test
