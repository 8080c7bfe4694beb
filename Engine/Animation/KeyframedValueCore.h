// The part of keyframed values that does not depend on the value type: the key record's
// header, the search for the keys around a time, the choice of segment by tangent modes, key
// preparation and the reading of the stored form. KeyframedValue<T> (KeyframedValue.h)
// reaches its keys through a KeyframedKeys view (first key, count, stride) and does only the
// per-type arithmetic itself, through AnimatedValueTraits<T>.
//
// Key header, in memory order: mTime, mRecipTimeToNextSample, mbInterpolateToNextKey,
// mTangentMode; every KeyframedValue<T>::Sample derives from it, so the header is the first 16
// bytes of each key and the key's value follows.
//
// Keys are expected in ascending time order; nothing here sorts or checks them, and every
// function gives a defined answer for keys in any order and for times that are not numbers (for
// keys out of order, a remembered guess may pick another pair of keys around the time than the
// search alone would, even where the first or last key alone would hold).
//
// Threads: pure functions of the keys they are given and of a guess (the reader changes the
// value it reads).
#pragma once

#include <cstddef>
#include <cstdint>

class AnimationValueInterfaceBase;
class DCArrayBase;
class MetaClassDescription;
class MetaStream;
struct MetaMemberDescription;

enum TangentMode : int32_t {
    eTangentUnknown = 0, // a curve whose tangent is the line between the two keys
    eTangentStepped = 1, // the key's value holds until the next key
    eTangentKnot = 2,    // a straight line to the next key (when that is knot or stepped)
    eTangentSmooth = 3,  // a curve whose tangent runs through the real neighbour
    eTangentFlat = 4,    // a curve with a zero tangent at the key
};

struct KeyframedSampleHeader {
    float mTime = 0.0f;
    // 1 / (next key's time - this key's time), 0 when that interval is 1e-4 or less, 1.0 on the
    // last key. Derived from the times; never stored.
    float mRecipTimeToNextSample = 1.0f;
    // Decides the tangent mode of a key still in eTangentUnknown (PrepareKeys).
    bool mbInterpolateToNextKey = true;
    int32_t mTangentMode = eTangentUnknown;
};

// A read-only view of a key array.
struct KeyframedKeys {
    const uint8_t* mpFirst = nullptr;
    int32_t mCount = 0;
    uint32_t mStride = 0;

    const KeyframedSampleHeader& At(int32_t index) const {
        return *reinterpret_cast<const KeyframedSampleHeader*>(mpFirst +
                                                               static_cast<size_t>(index) * mStride);
    }
};

// How ComputeValue or ComputeDerivativeValue gets its result, and from which keys.
enum class KeyframedSegmentKind : int32_t {
    eEmpty,   // the type's empty value, contribution 0 (no keys; for rates also outside the keys)
    eHold,    // key mLo's value (one key, before the first, at or after the last)
    eKnot,    // between mLo and mLo + 1 in a straight line at mU
    eStepped, // key mLo's value (values); the empty value with contribution 0 (rates)
    eCurve,   // the curve through P0, mLo, mLo + 1, P3 at mU
};

// A control point taken by reflection of the far key through the near one.
inline constexpr int32_t kKeyframedExtrapolate = -1;

struct KeyframedSegment {
    KeyframedSegmentKind mKind = KeyframedSegmentKind::eEmpty;
    int32_t mLo = 0;
    // (time - key mLo's time) x key mLo's reciprocal; not clamped.
    float mU = 0.0f;
    // The key P0 and P3 are taken from, or kKeyframedExtrapolate (eCurve only).
    int32_t mP0 = kKeyframedExtrapolate;
    int32_t mP3 = kKeyframedExtrapolate;
};

// How PrepareKeys settles the tangent modes.
enum class KeyframedTangentRule : int32_t {
    eByInterpolateFlag, // eTangentUnknown becomes knot when mbInterpolateToNextKey, else stepped
    eUnknownStepped,    // eTangentUnknown always becomes stepped (texts)
    eAllStepped,        // every key becomes stepped (booleans)
};

namespace KeyframedValueCore {

// The search and the choice of segment are inline: every evaluation runs them, and inlined into
// KeyframedValue<T> the key stride is a constant. They are forced inline because a caller that
// inlines a whole evaluation into a loop (a chore's control curves) otherwise gets them as calls
// with a variable stride.

// The last key whose time is at or below time (of equal times the last), searched between the
// first and the last key: lo with key[lo] <= time < key[lo + 1] for times inside the keys.
// count >= 2.
inline __attribute__((always_inline)) int32_t FindLowerKey(const KeyframedKeys& keys, float time) {
    // The last of keys 0 .. count - 2 whose time is at or below time, by halving a range whose
    // sizes do not depend on the keys: the only step that waits on a loaded time is a
    // conditional move (random times would mispredict a branch at every step). For keys in
    // time order this is the key the textbook halving finds; for keys out of order it is still
    // one of them.
    const size_t stride = keys.mStride;
    const uint8_t* base = keys.mpFirst;
    size_t candidates = static_cast<size_t>(keys.mCount - 1);
    while (candidates > 1) {
        const size_t half = candidates / 2;
        const uint8_t* probe = base + half * stride;
        base = time < reinterpret_cast<const KeyframedSampleHeader*>(probe)->mTime ? base : probe;
        candidates -= half;
    }
    return static_cast<int32_t>(static_cast<size_t>(base - keys.mpFirst) / stride);
}

// The curve's outer keys by the tangent modes of lo and lo + 1.
inline void ChooseOuterKeys(const KeyframedKeys& keys, int32_t lo, KeyframedSegment& segment) {
    const int32_t hi = lo + 1;
    switch (keys.At(lo).mTangentMode) {
    case eTangentFlat:
        segment.mP0 = hi;
        break;
    case eTangentSmooth:
        segment.mP0 = lo > 0 ? lo - 1 : lo;
        break;
    default:
        segment.mP0 = kKeyframedExtrapolate;
        break;
    }
    switch (keys.At(hi).mTangentMode) {
    case eTangentFlat:
        segment.mP3 = lo;
        break;
    case eTangentSmooth:
        segment.mP3 = hi + 1 < keys.mCount ? hi + 1 : hi;
        break;
    default:
        segment.mP3 = kKeyframedExtrapolate;
        break;
    }
}

// The key found last time (lastLower) or the one after it when the time lies between it and the
// next key: a playing clock mostly stays between the same two keys or moves on to the next pair.
// A guess is taken only when its key is at or below time and the next key above it, which for
// keys in time order is exactly the key the full search finds (such a time is after the first key
// and before the last, so the ends need not be read); a guess outside the keys, or any comparison
// with a time that is not a number, is simply not taken. -1 when no guess is taken.
inline __attribute__((always_inline)) int32_t TryLowerKeyGuess(const KeyframedKeys& keys, float time,
                                                               int32_t lastLower) {
    if (lastLower >= 0 && lastLower < keys.mCount - 1) {
        const float next = keys.At(lastLower + 1).mTime;
        if (time < next) {
            if (keys.At(lastLower).mTime <= time) {
                return lastLower;
            }
        } else if (lastLower + 2 < keys.mCount && time < keys.At(lastLower + 2).mTime && next <= time) {
            return lastLower + 1;
        }
    }
    return -1;
}

// The segment ComputeValue evaluates at time. alwaysStepped: every segment inside the keys is
// stepped whatever the tangent modes (texts). lastLower: TryLowerKeyGuess's guess, updated to
// the key found between two keys (null: no guess).
inline __attribute__((always_inline)) KeyframedSegment
LocateValue(const KeyframedKeys& keys, float time, bool alwaysStepped, int32_t* lastLower = nullptr) {
    KeyframedSegment segment;
    if (keys.mCount <= 0) {
        return segment;
    }
    segment.mKind = KeyframedSegmentKind::eHold;
    // The remembered pair is tried before the ends are read: a playing clock mostly finds it, and
    // then only its keys are touched.
    int32_t lo = lastLower != nullptr ? TryLowerKeyGuess(keys, time, *lastLower) : -1;
    if (lo < 0) {
        // A time that is not a number counts as before the first key.
        if (keys.mCount == 1 || !(time >= keys.At(0).mTime)) {
            segment.mLo = 0;
            return segment;
        }
        if (time >= keys.At(keys.mCount - 1).mTime) {
            segment.mLo = keys.mCount - 1;
            return segment;
        }
        lo = FindLowerKey(keys, time);
    }
    if (lastLower != nullptr) {
        *lastLower = lo;
    }
    const KeyframedSampleHeader& a = keys.At(lo);
    segment.mLo = lo;
    segment.mU = (time - a.mTime) * a.mRecipTimeToNextSample;
    if (alwaysStepped) {
        segment.mKind = KeyframedSegmentKind::eStepped;
        return segment;
    }
    const int32_t modeB = keys.At(lo + 1).mTangentMode;
    if (a.mTangentMode == eTangentKnot && (modeB == eTangentStepped || modeB == eTangentKnot)) {
        segment.mKind = KeyframedSegmentKind::eKnot;
    } else if (a.mTangentMode == eTangentStepped) {
        segment.mKind = KeyframedSegmentKind::eStepped;
    } else {
        segment.mKind = KeyframedSegmentKind::eCurve;
        ChooseOuterKeys(keys, lo, segment);
    }
    return segment;
}

// The segment ComputeDerivativeValue evaluates at time: eEmpty without keys, with one key, before
// the first key, after the last (a time equal to the last key's uses the last interval) and for
// times that are not numbers; eKnot when both keys are knots; eStepped after a stepped key;
// eCurve otherwise.
KeyframedSegment LocateDerivative(const KeyframedKeys& keys, float time);

// Every key's mRecipTimeToNextSample from the times.
void ComputeReciprocals(uint8_t* first, int32_t count, uint32_t stride);

// ComputeReciprocals, then the tangent modes by rule. Nothing for no keys.
void PrepareKeys(uint8_t* first, int32_t count, uint32_t stride, KeyframedTangentRule rule);

// What the reader needs of one keyframed value.
struct SerializeParts {
    AnimationValueInterfaceBase* mpBase = nullptr; // the name and flags
    void* mpMinVal = nullptr;
    void* mpMaxVal = nullptr;
    DCArrayBase* mpSamples = nullptr;
    MetaClassDescription* mpValueDescription = nullptr; // T's
    uint32_t mValueOffset = 0;                          // of mValue in a key
    KeyframedTangentRule mRule = KeyframedTangentRule::eByInterpolateFlag;
};

// The Serialize operation (74) of every KeyframedValue<T>, object being the value and
// description its class's. Writing is the default member walk. Reading a stream that lists the
// class at its current layout takes the fast read: exactly the stored form, each block checked,
// at most one key per 9 bytes left, the keys replacing those held (tangent modes kept as stored,
// reciprocals computed); any other stream is read member by member, then the keys are prepared.
// MetaOpResult_Succeed, or the first failure: a value, a block, a count or a member that does
// not read fails the read; MetaOpResult_Failed when the key storage cannot grow, the keys then
// kept. Whatever happens the value stays consistent and destroyable.
int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                  MetaStream& stream, const SerializeParts& parts);

} // namespace KeyframedValueCore
