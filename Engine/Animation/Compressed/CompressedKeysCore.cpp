// The type-independent part of compressed keys.
#include "Animation/Compressed/CompressedKeysCore.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <new>

namespace {

// Segments this short or shorter evaluate at their start.
constexpr float kMinKeySpacing = 1e-4f;

// The last of keys 0 .. count - 2 whose time is at or below time, by halving a range whose sizes
// do not depend on the times (only a conditional move waits on a loaded time). count >= 2.
int32_t FindLowerKey(const float* times, int32_t count, float time) {
    const float* base = times;
    size_t candidates = static_cast<size_t>(count - 1);
    // The caller has ensured times[0] <= time, so base[0] always qualifies and the answer stays
    // within base[0 .. candidates). Removing half, rounded down, keeps at least the surviving part
    // on either branch. With times 0, 1, 2, 3 and time 1.5, candidates goes 3, 2, 1 while base
    // moves to key 1 and stays there.
    while (candidates > 1) {
        const size_t half = candidates / 2;
        base = time < base[half] ? base : base + half;
        candidates -= half;
    }
    return static_cast<int32_t>(base - times);
}

} // namespace

namespace CompressedKeysCore {

KeyframedSegment Locate(const float* times, const uint8_t* codes, int32_t count, float time) {
    KeyframedSegment segment;
    if (count <= 0) {
        return segment;
    }
    segment.mKind = KeyframedSegmentKind::eHold;
    // Written as a negated >= so that a time that is not a number stops here too; a plain < would
    // let it through to the search.
    if (count == 1 || !(time >= times[0])) {
        return segment;
    }
    // Past this return time is below the last key's, so there are at least two keys and lo + 1 is
    // a valid index.
    if (time >= times[count - 1]) {
        segment.mLo = count - 1;
        return segment;
    }
    const int32_t lo = FindLowerKey(times, count, time);
    const int32_t hi = lo + 1;
    const float span = times[hi] - times[lo];
    segment.mLo = lo;
    segment.mU = (time - times[lo]) * (span > kMinKeySpacing ? 1.0f / span : 0.0f);
    const uint32_t codeHi = CodeOf(codes, hi);
    const uint32_t codeLo = CodeOf(codes, lo);
    // Only a stepped lo holds its value; a stepped hi still gives a curve, with its outer point
    // reflected.
    if (codeLo == kCodeKnot && codeHi == kCodeKnot) {
        segment.mKind = KeyframedSegmentKind::eKnot;
    } else if (codeLo == kCodeStepped) {
        segment.mKind = KeyframedSegmentKind::eStepped;
    } else {
        segment.mKind = KeyframedSegmentKind::eCurve;
        // For lo = 2 and hi = 3, flat takes key 3, smooth key 1, and a knot is reflected. Stepped
        // cannot reach this choice for lo.
        segment.mP0 = codeLo == kCodeFlat     ? hi
                      : codeLo == kCodeSmooth ? (lo > 0 ? lo - 1 : lo)
                                              : kKeyframedExtrapolate;
        segment.mP3 = codeHi == kCodeFlat     ? lo
                      : codeHi == kCodeSmooth ? (hi + 1 < count ? hi + 1 : hi)
                                              : kKeyframedExtrapolate;
    }
    return segment;
}

int32_t ReadKeyCount(MetaStream& stream, uint16_t& count) {
    count = 0;
    uint16_t stored = 0;
    if (stream.SerializeUShort(&stored) != sizeof(stored)) {
        return MetaOpResult_Error;
    }
    const uint64_t size = stream.GetSize();
    const uint64_t position = stream.GetPos();
    // A position beyond the size counts as nothing left, since the unsigned subtraction would wrap
    // to a huge number. Five keys need at least 5 * 4 + 2 = 22 bytes.
    const uint64_t left = position < size ? size - position : 0;
    // Every key stores at least its time; a count the stream cannot hold is damage.
    if (uint64_t{stored} * sizeof(float) + CodeBytes(stored) > left) {
        return MetaOpResult_Error;
    }
    count = stored;
    return MetaOpResult_Succeed;
}

bool ReadValue(MetaStream& stream, MetaClassDescription* description, void* value) {
    // An error already on the stream is not blamed on this value; only one that appears during the
    // call fails it.
    const bool hadReadError = stream.HasReadError();
    MetaOperation serialize =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    if (serialize == nullptr) {
        serialize = &Meta::DefaultSerialize;
    }
    const int32_t result = serialize(value, description, nullptr, &stream);
    return (result == MetaOpResult_Succeed || result == MetaOpResult_Skipped) &&
           (hadReadError || !stream.HasReadError());
}

bool ReadTime(MetaStream& stream, float& time) {
    return stream.SerializeFloat(&time) == sizeof(float);
}

bool ReadCodes(MetaStream& stream, uint8_t* codes, uint32_t count) {
    const uint32_t bytes = CodeBytes(count);
    return bytes == 0 || stream.SerializeBytes(codes, bytes) == bytes;
}

void* AllocateHeap(size_t bytes) {
    // The nothrow form returns null on exhaustion, which LoadKeys and CopyKeysFrom test for. The
    // matching delete must pass the same alignment.
    return ::operator new (bytes, std::align_val_t{kHeapAlignment}, std::nothrow);
}

void FreeHeap(void* block) {
    if (block != nullptr) {
        ::operator delete (block, std::align_val_t{kHeapAlignment});
    }
}

} // namespace CompressedKeysCore
