/*
 * Keeps several animation entries in phase by interpolating all of them between matching points of
 * one shared timeline. A full Advance runs in a fixed order: graph time is rebuilt from the
 * weighted entry times, point times and flags are rewritten, dt is added and the end tested, and
 * MapTime writes the new time back into the entries. Entry times therefore carry the playback
 * position from one full advance to the next. A hold advance goes the other way and derives entry
 * times from the graph time through SyncEntryTimes. The queries read the points as the last
 * advance left them.
 */
#include "GameEngine/Animation/BlendGraph/BlendGraphTimeline.h"

#include "Containers/Templates/Map.h"

#include <cmath>

namespace {

// Tolerance for rounding: an entry time this little past its length still counts as being at the
// end and is not wrapped to the start.
constexpr float kPastLength = 1e-6f;

// The fraction of value along [start, end]; 0 for a span of no length.
float SpanFraction(float value, float start, float end) {
    const float span = end - start;
    return span > 0.0f ? (value - start) / span : 0.0f;
}

// The lowest window (1 to 16) of bits, 0 for none.
int32_t LowestWindow(uint32_t bits) {
    for (int32_t window = 1; window <= CorrespondencePoint::kWindowCount; ++window) {
        if ((bits & BlendGraphFlagBit(window)) != 0) {
            return window;
        }
    }
    return 0;
}

// t within one pass of length; a length of 0 or less (or not finite) gives 0.
float Wrap(float t, float length) {
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return 0.0f;
    }
    // Truncation goes towards zero, so the sign of t survives: with length 1, 2.5 gives 0.5 and
    // -0.25 stays -0.25. An exact multiple of length gives 0.
    return t - std::trunc(t / length) * length;
}

} // namespace

float BlendGraphTimeline::Track::PointTime(int32_t i) const {
    const CorrespondencePoint* point = Point(i);
    return point != nullptr ? point->mfTime : 0.0f;
}

// A null result means an entry without points or a negative index. An index past the end clamps to
// the last point, which lets entries with fewer points than the graph take part in every segment.
const CorrespondencePoint* BlendGraphTimeline::Track::Point(int32_t i) const {
    const int32_t count = mSortedPoints.GetSize();
    if (count == 0 || i < 0) {
        return nullptr;
    }
    return mSortedPoints[i < count ? i : count - 1];
}

// The track stores pointers into entry's point array, so that array must stay in place, not just
// the entry. Iterating the map by key gives the ascending time order that FindSegment's search
// relies on.
void BlendGraphTimeline::AddEntry(const BlendEntry& entry) {
    Track track;
    track.mLength = entry.mfAnimOrChoreLength;
    // Time to point index; a later point of an equal time replaces the earlier one.
    Map<float, int32_t> byTime;
    for (int32_t i = 0; i < entry.mCorrespondencePoints.GetSize(); ++i) {
        byTime[entry.mCorrespondencePoints[i].mfTime] = i;
    }
    for (const auto& [time, index] : byTime) {
        track.mSortedPoints.Push(&entry.mCorrespondencePoints[index]);
    }
    // The graph's points are full copies, not pointers, because Advance overwrites their times and
    // flags. Later entries leave the point count alone.
    if (mTracks.empty()) {
        mPoints.ClearElements();
        for (const CorrespondencePoint* point : track.mSortedPoints) {
            mPoints.Push(*point);
        }
    }
    mTracks.push_back(std::move(track));
}

// The first match wins, so a time on a shared point belongs to the segment ending there: with
// points at 0, 1 and 2, t = 1 gives 0, not 1. A graph of one point has no segment and yields -1 up
// to that point and 1 past it.
int32_t BlendGraphTimeline::FindSegment(float t) const {
    const int32_t n = mPoints.GetSize();
    for (int32_t c = 0; c + 1 < n; ++c) {
        if (mPoints[c].mfTime <= t && t <= mPoints[c + 1].mfTime) {
            return c;
        }
    }
    return n > 0 && t > LastPointTime() ? n : -1;
}

BlendGraphTimeline::Result BlendGraphTimeline::Advance(float dt, bool looping, bool full,
                                                       const float* weights, int32_t flagSource) {
    Result result;
    // The flag stays raised across advances until Reset, so an ended graph holds its place while
    // its points still follow changing weights.
    if (full && (mFlags & eFlag_ForceEnded) != 0) {
        dt = 0.0f;
    }
    const int32_t n = mPoints.GetSize();
    // The previous graph time is discarded here and rebuilt from the entries. With weights 0.25
    // and 0.75 and entry times 1 and 2 it becomes 1.75, so a change of weights shifts the graph
    // time along with the point times below.
    if (full) {
        float time = 0.0f;
        for (size_t e = 0; e < mTracks.size(); ++e) {
            time += weights[e] * mTracks[e].mTime;
        }
        mGraphTime = time;
    }
    const Track* source =
        flagSource >= 0 && flagSource < GetEntryCount() ? &mTracks[static_cast<size_t>(flagSource)] : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        float time = 0.0f;
        for (size_t e = 0; e < mTracks.size(); ++e) {
            time += weights[e] * mTracks[e].PointTime(i);
        }
        CorrespondencePoint& point = mPoints[i];
        point.mfTime = time;
        // Flags are not blended; they come whole from one entry. Without a source, or with one
        // that has no points, the point keeps the flags it already had.
        if (const CorrespondencePoint* from = source != nullptr ? source->Point(i) : nullptr) {
            point.mFlags = from->mFlags;
            point.mEaseOutStartFlags = from->mEaseOutStartFlags;
            point.mEaseOutEndFlags = from->mEaseOutEndFlags;
            point.mEaseInStartFlags = from->mEaseInStartFlags;
            point.mEaseInEndFlags = from->mEaseInEndFlags;
            point.mSteeringFlags = from->mSteeringFlags;
            point.mTransitionFlags = from->mTransitionFlags;
        }
    }
    // A hold leaves the graph time, end state and ease window as they are; only the entries move
    // to match the rewritten points.
    if (!full) {
        SyncEntryTimes();
        return result;
    }
    float t = mGraphTime + dt;
    if ((mFlags & eFlag_ForceEnded) != 0) {
        result.mEndReached = true;
    } else if (n > 0) {
        const float last = LastPointTime();
        if (t > last && last >= 0.0f) {
            result.mEndReached = true;
            // Looping keeps the overshoot: with the last point at 2, t = 2.25 continues at 0.25. A
            // one-shot graph stops on the last point.
            t = looping ? Wrap(t, last) : last;
        } else if (n > 2) {
            // Every segment is searched, the one ending at the last point too: a "Force End" on
            // the point before the last is where a three-point stop graph ends, and where the
            // movement prediction (GetForceEndAfterEaseIn) expects it to.
            for (int32_t i = 0; i <= n - 2; ++i) {
                if (mPoints[i].mfTime <= t && t <= mPoints[i + 1].mfTime) {
                    // The flag acts once t has moved beyond its point, and t is then pulled back
                    // onto it. With points at 0, 0.5 and 1 and the flag on the middle one, t = 0.6
                    // becomes 0.5, while t = 0.5 exactly still lies in the first segment and does
                    // not end.
                    if ((mPoints[i].mFlags.mFlags & CorrespondencePoint::eFlag_ForceEnd) != 0) {
                        mFlags |= eFlag_ForceEnded;
                        t = mPoints[i].mfTime;
                        result.mEndReached = true;
                    }
                    break;
                }
            }
        }
    }
    MapTime(t, looping);
    result.mDone = result.mEndReached && !looping;
    return result;
}

void BlendGraphTimeline::MapTime(float t, bool looping) {
    const int32_t n = mPoints.GetSize();
    const int32_t c = FindSegment(t);
    if (c == -1) {
        const float first = n > 0 ? mPoints[0].mfTime : 0.0f;
        // Ahead of the first point, entries scale from 0 up to their own first point. If the
        // graph's first point is at 0.5, t = 0.25 puts an entry whose first point is at 0.4 at
        // 0.2. The zero test also prevents a division by a first time of 0.
        const bool zero = n == 0 || first == 0.0f || t < 0.0f || t > first;
        for (Track& track : mTracks) {
            track.mTime = zero ? 0.0f : (t / first) * track.PointTime(0);
        }
    } else if (c < n) {
        UpdateEaseWindow(c, t);
        const float r = SpanFraction(t, mPoints[c].mfTime, mPoints[c + 1].mfTime);
        for (Track& track : mTracks) {
            const float start = track.PointTime(c);
            // Each entry covers the same fraction of its own segment. Halfway between graph points
            // 1 and 2, an entry with points at 1.2 and 2 stands at 1.6.
            track.mTime = start + r * (track.PointTime(c + 1) - start);
        }
    } else {
        for (Track& track : mTracks) {
            track.mTime = track.PointTime(track.mSortedPoints.GetSize() - 1);
        }
    }
    // An entry's points may lie beyond its length. One-shot playback stops at the length, while
    // looping leaves the excess for ControllerTime to wrap.
    if (!looping && c < n) {
        for (Track& track : mTracks) {
            if (track.mTime > track.mLength) {
                track.mTime = track.mLength;
            }
        }
    }
    // Point flags act once, on entering the segment that starts at the point, and the instance
    // flags then persist until a later point changes them. If a point carries both the on and off
    // form, on wins.
    if (c != mLastSegment && c != -1 && c < n) {
        const CorrespondencePoint& point = mPoints[c];
        if ((point.mSteeringFlags.mFlags & CorrespondencePoint::eSteering_On) != 0) {
            mFlags |= eFlag_ManualSteering;
        } else if ((point.mSteeringFlags.mFlags & CorrespondencePoint::eSteering_Off) != 0) {
            mFlags &= ~eFlag_ManualSteering;
        }
        if ((point.mTransitionFlags.mFlags & CorrespondencePoint::eTransition_WindowOpen) != 0) {
            mFlags |= eFlag_TransitionWindowOpen;
        } else if ((point.mTransitionFlags.mFlags & CorrespondencePoint::eTransition_WindowClosed) != 0) {
            mFlags &= ~eFlag_TransitionWindowOpen;
        }
    }
    mLastSegment = c;
    mGraphTime = t;
}

// Finds the window in effect by walking back from the segment's start point, then measures how far
// t is through it. The walk wraps from the first point to the last, so a window opened near the
// end of a loop is still found after the restart.
void BlendGraphTimeline::UpdateEaseWindow(int32_t segment, float t) {
    const int32_t n = mPoints.GetSize();
    if (n == 0) {
        return;
    }
    const float last = LastPointTime();
    int32_t window = mActiveWindow;
    int32_t openPoint = mWindowOpenPoint;
    float openTime = 0.0f;
    // While held, the window and its open point are frozen, and only the open time is read again,
    // since the weights may have moved that point.
    if ((mFlags & (eFlag_HeldByTransition | eFlag_Held)) != 0) {
        openTime = openPoint >= 0 && openPoint < n ? mPoints[openPoint].mfTime : 0.0f;
    } else {
        uint32_t closedSeen = 0;
        bool found = false;
        int32_t index = segment;
        for (int32_t step = 0; step < n; ++step) {
            const CorrespondencePoint& point = mPoints[index];
            // Windows already seen closing later on the timeline are masked out. If point 0 opens
            // window 1 and point 1 closes it, segment 2 meets the close first and ignores the
            // opening. A point's own closings are added after this test, so they do not hide its
            // openings.
            const uint32_t opening = point.mEaseOutStartFlags.mFlags & ~closedSeen & 0xFFFFu;
            if (opening != 0) {
                window = LowestWindow(opening);
                openPoint = index;
                openTime = point.mfTime;
                found = true;
                break;
            }
            // Reaching the active window's close before any valid opening means it is over. If
            // neither turns up, the active window stays in effect.
            if (window != 0 && (point.mEaseOutEndFlags.mFlags & BlendGraphFlagBit(window)) != 0) {
                window = 0;
            }
            closedSeen |= point.mEaseOutEndFlags.mFlags;
            index = index > 0 ? index - 1 : n - 1;
        }
        if (!found) {
            openTime = 0.0f;
        }
    }
    // Progress through the window from its open time to its close time, wrapping past the end.
    auto progressTo = [&](int32_t closePoint) {
        if (closePoint < 0 || closePoint >= n) {
            return 1.0f;
        }
        float close = mPoints[closePoint].mfTime;
        if (close < openTime) {
            close += last;
        }
        // Both the close time and t are moved one graph length on when they precede the opening.
        // With length 2, opening 1.5 and close 0.5, t = 0.25 is read as 2.25 against 2.5, giving
        // 0.75.
        const float at = t < openTime ? t + last : t;
        if (!(close != openTime)) {
            return 1.0f; // a window that closes where it opens is traversed
        }
        return (at - openTime) / (close - openTime);
    };
    // A window entered from another graph (EnterAtWindow names it without an open point), or
    // opened again at another point, is a new traversal: its close point is looked up afresh.
    const bool sameTraversal = window == mActiveWindow && (window == 0 || openPoint == mWindowOpenPoint);
    if (sameTraversal) {
        if (window != 0) {
            mWindowProgress = progressTo(mWindowClosePoint);
        }
    } else if (window == 0) {
        mWindowProgress = 1.0f;
    } else {
        int32_t closePoint = -1;
        const int32_t start = openPoint >= 0 && openPoint < n ? openPoint : 0;
        // The search runs forward from the opening point and includes it, so a window closed by
        // its own opening point gets that point as its close.
        for (int32_t step = 0; step < n; ++step) {
            const int32_t index = (start + step) % n;
            if ((mPoints[index].mEaseOutEndFlags.mFlags & BlendGraphFlagBit(window)) != 0) {
                closePoint = index;
                break;
            }
        }
        mWindowClosePoint = closePoint;
        const float progress = progressTo(closePoint);
        mWindowProgress = progress > 0.0f ? (progress < 1.0f ? progress : 1.0f) : 0.0f;
        const bool forceEnd =
            closePoint >= 0 && (mPoints[closePoint].mFlags.mFlags & CorrespondencePoint::eFlag_ForceEnd) != 0;
        mFlags =
            forceEnd ? (mFlags | eFlag_WindowClosesAtForceEnd) : (mFlags & ~eFlag_WindowClosesAtForceEnd);
    }
    mWindowOpenPoint = openPoint;
    mActiveWindow = window;
}

// Times before the first point place entries on their first point. An entry without a point after
// b keeps the time it had.
void BlendGraphTimeline::SyncEntryTimes() {
    const int32_t n = mPoints.GetSize();
    int32_t b = FindSegment(mGraphTime);
    if (b < 0) {
        b = 0;
    }
    const float r = b < n && mGraphTime > mPoints[b].mfTime && b + 1 < n
                        ? SpanFraction(mGraphTime, mPoints[b].mfTime, mPoints[b + 1].mfTime)
                        : 0.0f;
    for (Track& track : mTracks) {
        if (track.mSortedPoints.GetSize() > b + 1) {
            const float start = track.PointTime(b);
            track.mTime = start + r * (track.PointTime(b + 1) - start);
        }
    }
}

float BlendGraphTimeline::ControllerTime(int32_t entry) const {
    const Track& track = mTracks[static_cast<size_t>(entry)];
    // A time equal to the length is returned unchanged, so the final pose is reachable: with
    // length 1, 1 stays 1 but 1.25 becomes 0.25.
    if (track.mTime > track.mLength + kPastLength) {
        return Wrap(track.mTime, track.mLength);
    }
    return track.mTime;
}

// Writes the graph time but not the entry times. A full advance straight afterwards would rebuild
// the graph time from the old entry times and lose the placement, so the hold advance has to come
// first.
bool BlendGraphTimeline::PlaceAtEaseIn(int32_t window, float progress) {
    if (window < 1 || window > CorrespondencePoint::kWindowCount) {
        return false;
    }
    const uint32_t bit = BlendGraphFlagBit(window);
    const int32_t n = mPoints.GetSize();
    int32_t open = -1;
    for (int32_t i = 0; i < n; ++i) {
        if ((mPoints[i].mEaseInStartFlags.mFlags & bit) != 0) {
            open = i;
            break;
        }
    }
    if (open < 0) {
        return true;
    }
    if ((mFlags & eFlag_ForceEnded) == 0) {
        const float last = LastPointTime();
        const float openTime = mPoints[open].mfTime;
        float close = openTime; // no closing point: the window has no length
        // The opening point is tried last, after a whole turn, so a close on any other point takes
        // precedence.
        for (int32_t step = 1; step <= n; ++step) {
            const int32_t index = (open + step) % n;
            if ((mPoints[index].mEaseInEndFlags.mFlags & bit) != 0) {
                close =
                    mPoints[index].mfTime < openTime ? mPoints[index].mfTime + last : mPoints[index].mfTime;
                break;
            }
        }
        float g = openTime + progress * (close - openTime);
        // Stops at a flagged point lying between the opening and g, the opening included. With the
        // opening at 1, the flag at 1.5 and the close at 2, progress 0.75 gives g = 1.75, which is
        // pulled back to 1.5.
        for (int32_t step = 0; step < n; ++step) {
            const CorrespondencePoint& point = mPoints[(open + step) % n];
            const float time = point.mfTime < openTime ? point.mfTime + last : point.mfTime;
            if (time > g) {
                break;
            }
            if ((point.mFlags.mFlags & CorrespondencePoint::eFlag_ForceEnd) != 0) {
                mFlags |= eFlag_ForceEnded;
                g = time;
            }
        }
        mGraphTime = g > last ? g - last : g;
    }
    mActiveWindow = window;
    return true;
}

// Window 0 stands for no window and answers with the graph's length. An opening on the last point
// is not considered, and 0 is returned when none is found.
float BlendGraphTimeline::GetEaseOutOpenTime(int32_t window) const {
    const int32_t n = mPoints.GetSize();
    if (window == 0) {
        return LastPointTime();
    }
    if (window < 1 || window > CorrespondencePoint::kWindowCount) {
        return 0.0f;
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
        if ((mPoints[i].mEaseOutStartFlags.mFlags & BlendGraphFlagBit(window)) != 0) {
            return mPoints[i].mfTime;
        }
    }
    return 0.0f;
}

float BlendGraphTimeline::GetForceEndAfterEaseIn(int32_t window) const {
    const int32_t n = mPoints.GetSize();
    if (window == 0) {
        return LastPointTime();
    }
    if (window < 1 || window > CorrespondencePoint::kWindowCount) {
        return 0.0f;
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
        if ((mPoints[i].mEaseInStartFlags.mFlags & BlendGraphFlagBit(window)) != 0) {
            // Looks only at points after the opening and does not wrap to the start. Only the
            // first point opening the window is tried.
            for (int32_t j = i + 1; j < n; ++j) {
                if ((mPoints[j].mFlags.mFlags & CorrespondencePoint::eFlag_ForceEnd) != 0) {
                    return mPoints[j].mfTime;
                }
            }
            return 0.0f;
        }
    }
    return 0.0f;
}

// Mixes the entries' own point times with the weights passed in, so the answer can differ from the
// stored point time. Slots of 0.25 and 0.75 on times 0.4 and 0.8 give 0.7. Without a steering
// point the last point is used.
float BlendGraphTimeline::GetManualSteeringOnTime(const BlendGridSlots& slots) const {
    const int32_t n = mPoints.GetSize();
    if (n == 0) {
        return 0.0f;
    }
    int32_t index = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        if ((mPoints[i].mSteeringFlags.mFlags & CorrespondencePoint::eSteering_On) != 0) {
            index = i;
            break;
        }
    }
    float time = 0.0f;
    for (int32_t slot = 0; slot < BlendGridSlots::kSlotCount; ++slot) {
        const int32_t entry = slots.mIndex[slot];
        if (slots.IsFilled(slot) && entry < GetEntryCount()) {
            time += slots.mWeight[slot] * mTracks[static_cast<size_t>(entry)].PointTime(index);
        }
    }
    return time;
}

float BlendGraphTimeline::GetFirstManualSteeringOnTime() const {
    for (int32_t i = 0; i < mPoints.GetSize(); ++i) {
        if ((mPoints[i].mSteeringFlags.mFlags & CorrespondencePoint::eSteering_On) != 0) {
            return mPoints[i].mfTime;
        }
    }
    return 0.0f;
}

std::pair<float, float> BlendGraphTimeline::GetPositionLerpTimes() const {
    const int32_t n = mPoints.GetSize();
    if (n == 0) {
        return {0.0f, 0.0f};
    }
    // Unflagged graphs lerp over the whole span from first to last point. When several points
    // carry a flag, the latest one wins.
    std::pair<float, float> times(mPoints[0].mfTime, mPoints[n - 1].mfTime);
    for (int32_t i = 0; i < n; ++i) {
        if ((mPoints[i].mFlags.mFlags & CorrespondencePoint::eFlag_StartPositionLerp) != 0) {
            times.first = mPoints[i].mfTime;
        }
        if ((mPoints[i].mFlags.mFlags & CorrespondencePoint::eFlag_EndPositionLerp) != 0) {
            times.second = mPoints[i].mfTime;
        }
    }
    return times;
}

// Points keep the times and flags of the last advance, and tracks emptied by ClearTrackPoints stay
// empty.
void BlendGraphTimeline::Reset() {
    mGraphTime = 0.0f;
    mFlags = 0;
    mActiveWindow = 0;
    mWindowProgress = 0.0f;
    mWindowOpenPoint = -1;
    mWindowClosePoint = -1;
    mLastSegment = -1;
    for (Track& track : mTracks) {
        track.mTime = 0.0f;
    }
}
