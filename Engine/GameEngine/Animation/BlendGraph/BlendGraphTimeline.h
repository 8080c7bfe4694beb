// BlendGraphTimeline: the time side of a blend graph instance. It keeps one graph timeline (the
// graph's points, copies of entry 0's points in time order whose times and flag words every
// advance rewrites as the weighted mix of the entries' points) and each entry's own time, mapped
// from the graph time through the points so that all weighted entries stay in phase. It also
// tracks the ease-out window being traversed, the flags the points raise (manual steering,
// transition window, "Force End") and answers the point queries of walking and path planning.
//
// The instance that owns it reads the entry controllers: it passes each entry's effective
// weight and the weight slots to Advance, and applies ControllerTime to each controller.
//
// Sound forms of degenerate data: an entry with fewer points than the graph reads its last
// point for the missing ones (an entry without points reads 0); a segment whose two points share
// a time maps to its start; a looping graph whose last point is at 0, and an entry whose length
// is 0 or less, give time 0; an ease window that closes where it opens, or that no point closes,
// has progress 1.
//
// Threads: main thread, owned by one graph instance.
#pragma once

#include "Animation/BlendGraphGridLookup.h"
#include "Containers/Templates/DCArray.h"
#include "GameEngine/Animation/BlendGraph/BlendEntry.h"

#include <cstdint>
#include <utility>
#include <vector>

class BlendGraphTimeline {
public:
    // Instance flags the timeline reads or raises (the owner sets the holds).
    enum : uint32_t {
        eFlag_HeldByTransition = 0x2,
        eFlag_Held = 0x4,
        eFlag_ForceEnded = 0x8,
        eFlag_ManualSteering = 0x10,
        eFlag_WindowClosesAtForceEnd = 0x20,
        eFlag_TransitionWindowOpen = 0x40,
    };

    // One entry: its points in ascending time (two points of one time count as one, the later),
    // its time and its length.
    struct Track {
        DCArray<const CorrespondencePoint*> mSortedPoints;
        float mTime = 0.0f;
        float mLength = 0.0f;

        // The time of point i, the last point's for a missing one, 0 without points.
        float PointTime(int32_t i) const;
        const CorrespondencePoint* Point(int32_t i) const;
    };

    // Adds an entry; the first one added gives the graph its points. The entry must outlive the
    // timeline (it belongs to the loaded graph).
    void AddEntry(const BlendEntry& entry);
    int32_t GetEntryCount() const { return static_cast<int32_t>(mTracks.size()); }
    const Track& GetTrack(int32_t entry) const { return mTracks[static_cast<size_t>(entry)]; }
    // Empties the sorted points of an entry's track (its controller finished): the entry then
    // adds no point time, lends no flags and keeps its time.
    void ClearTrackPoints(int32_t entry) {
        if (entry >= 0 && entry < GetEntryCount()) {
            mTracks[static_cast<size_t>(entry)].mSortedPoints.ClearElements();
        }
    }
    int32_t GetPointCount() const { return mPoints.GetSize(); }
    const CorrespondencePoint& GetPoint(int32_t i) const { return mPoints[i]; }

    // One advance. weights holds each entry's effective weight (GetEntryCount values); flagSource
    // is the entry of the first filled slot (-1 for none), whose points give the flag words. A
    // full advance moves the graph time by dt (none once "Force End" is reached) and maps it onto
    // the entries; a hold advance only rewrites the points and synchronizes the entry times.
    struct Result {
        bool mEndReached = false; // the last point (or a "Force End") was reached or passed
        bool mDone = false;       // the end was reached and the graph is one-shot
    };
    Result Advance(float dt, bool looping, bool full, const float* weights, int32_t flagSource);
    // Maps graph time t onto the entries and makes it the graph time.
    void MapTime(float t, bool looping);
    // Entry times from the graph time, segment by segment (used after a hold).
    void SyncEntryTimes();
    // The time an entry controller takes: the entry time within one pass of its length.
    float ControllerTime(int32_t entry) const;

    // Places the graph time inside ease-in window k at progress p (0 to 1), once the owner has
    // computed the weights; false for window 0, true otherwise (also when no point opens k, in
    // which case nothing changes). The owner then hold-advances.
    bool PlaceAtEaseIn(int32_t window, float progress);

    // Point queries.
    float GetEaseOutOpenTime(int32_t window) const;
    float GetForceEndAfterEaseIn(int32_t window) const;
    float GetManualSteeringOnTime(const BlendGridSlots& slots) const;
    float GetFirstManualSteeringOnTime() const;
    std::pair<float, float> GetPositionLerpTimes() const;

    // Everything back to the start: times 0, no window, no flags, last segment -1.
    void Reset();

    float mGraphTime = 0.0f;
    uint32_t mFlags = 0;
    int32_t mActiveWindow = 0;
    float mWindowProgress = 0.0f;
    // The time of the last correspondence point: the graph's length.
    float GetGraphLength() const { return LastPointTime(); }
    int32_t mWindowOpenPoint = -1;
    int32_t mWindowClosePoint = -1;
    int32_t mLastSegment = -1;

private:
    float LastPointTime() const {
        return mPoints.GetSize() > 0 ? mPoints[mPoints.GetSize() - 1].mfTime : 0.0f;
    }
    // The segment c with time_c <= t <= time_c+1, -1 for none, the point count past the last.
    int32_t FindSegment(float t) const;
    void UpdateEaseWindow(int32_t segment, float t);

    DCArray<CorrespondencePoint> mPoints;
    std::vector<Track> mTracks;
};
