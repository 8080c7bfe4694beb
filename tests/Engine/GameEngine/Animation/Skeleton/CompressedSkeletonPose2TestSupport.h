// A test encoder of the second compressed skeleton pose form, written from its block layout and
// sharing nothing with the decoder: a header of ranges, duration and counts; value blocks laid
// out in the order one cursor reads them (each kind takes a new block of four values when its
// last is used up); bone names; event words. The ranges make one step of every field a round
// number: absolute translations step 2e-6 from -1, deltas step 0.001 from -0.5; with a
// duration of 65.535 s one step of an event time is 1 ms.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cspk2_test {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}
inline void PutF32(Bytes& bytes, size_t offset, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutU32(bytes, offset, bits);
}
inline void PutU64(Bytes& bytes, size_t offset, uint64_t value) {
    PutU32(bytes, offset, static_cast<uint32_t>(value));
    PutU32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

// Quantised fields of one value: x, y, z.
struct Q3 {
    uint32_t x = 0, y = 0, z = 0;
};

// A 32-byte absolute block: four low words, then four high words (x 10 + 10 bits, y and z
// 11 + 11).
inline void WriteWideBlock(Bytes& bytes, size_t offset, const Q3 (&values)[4]) {
    for (int lane = 0; lane < 4; ++lane) {
        const Q3& q = values[lane];
        PutU32(bytes, offset + lane * 4u, (q.x & 0x3FFu) | ((q.y & 0x7FFu) << 10) | ((q.z & 0x7FFu) << 21));
        PutU32(bytes, offset + 16 + lane * 4u, (q.x >> 10) | ((q.y >> 11) << 10) | ((q.z >> 11) << 21));
    }
}

// A 16-byte delta block: one word per value (x 10 bits, y and z 11).
inline void WriteNarrowBlock(Bytes& bytes, size_t offset, const Q3 (&values)[4]) {
    for (int lane = 0; lane < 4; ++lane) {
        const Q3& q = values[lane];
        PutU32(bytes, offset + lane * 4u, q.x | (q.y << 10) | (q.z << 21));
    }
}

inline uint32_t EventWord(uint32_t timeSteps, uint32_t bone, bool rotation, bool delta, uint32_t place) {
    return timeSteps | ((bone % 4) << 16) | ((bone / 4) << 18) | (place << 28) | (rotation ? 1u << 30 : 0u) |
           (delta ? 1u << 31 : 0u);
}

constexpr float kAbsMin = -1.0f;
const Vector3 kAbsRange(2.09715f, 8.388606f, 8.388606f);
constexpr float kDeltaMin = -0.5f;
const Vector3 kDeltaRange(1.023f, 2.047f, 2.047f);
constexpr float kDuration = 65.535f;

inline Q3 AbsTranslation(const Vector3& v) {
    const auto q = [](float value) { return static_cast<uint32_t>(std::lround((value - kAbsMin) / 2e-6)); };
    return {q(v.x), q(v.y), q(v.z)};
}
inline Q3 Delta(const Vector3& d) {
    const auto q = [](float value) {
        return static_cast<uint32_t>(std::lround((value - kDeltaMin) / 0.001));
    };
    return {q(d.x), q(d.y), q(d.z)};
}
// An absolute rotation: the component rebuilt from the others is the one the place m puts at
// position 3 (x = c[m], y = c[m ^ 1], z = c[m ^ 2], w = c[m ^ 3]); the three stored components
// are c = q x sqrt(2) / (2^n - 1) - sqrt(1/2).
inline Q3 AbsRotation(const Quaternion& r, uint32_t place) {
    const float byPosition[4] = {r.x, r.y, r.z, r.w};
    float c[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        c[i ^ place] = byPosition[i];
    }
    const auto q = [](float value, double bits) {
        return static_cast<uint32_t>(
            std::lround((value + std::sqrt(0.5)) / std::sqrt(2.0) * (std::pow(2.0, bits) - 1.0)));
    };
    return {q(c[0], 20), q(c[1], 22), q(c[2], 22)};
}

// One event: a key of one bone's channel. Values: a translation (absolute or delta), or a
// rotation (absolute with its place, or a delta's x, y, z).
struct Event {
    uint32_t mTimeSteps; // milliseconds with kDuration
    uint32_t mBone;
    bool mbRotation;
    bool mbDelta;
    Vector3 mVector;      // translations and delta rotations
    Quaternion mRotation; // absolute rotations
    uint32_t mPlace = 0;  // absolute rotations
};

// A block of the named bones and the events in stream order. A kind whose block is used up
// takes a new one at the end of the value area, which is where the decoder's cursor stands
// when that event is read.
inline Bytes Encode(const std::vector<const char*>& names, const std::vector<Event>& events) {
    Bytes values;
    size_t blockAt[4] = {};
    int used[4] = {4, 4, 4, 4};
    Q3 blockValues[4][4];
    std::vector<uint32_t> words;
    for (const Event& event : events) {
        const int kind = (event.mbRotation ? 2 : 0) + (event.mbDelta ? 1 : 0);
        const bool wide = kind % 2 == 0;
        if (used[kind] == 4) {
            blockAt[kind] = values.size();
            values.resize(values.size() + (wide ? 32 : 16), 0);
            used[kind] = 0;
            for (Q3& q : blockValues[kind]) {
                q = Q3();
            }
        }
        Q3 value;
        if (!event.mbRotation) {
            value = event.mbDelta ? Delta(event.mVector) : AbsTranslation(event.mVector);
        } else {
            value = event.mbDelta ? Delta(event.mVector) : AbsRotation(event.mRotation, event.mPlace);
        }
        blockValues[kind][used[kind]++] = value;
        if (wide) {
            WriteWideBlock(values, blockAt[kind], blockValues[kind]);
        } else {
            WriteNarrowBlock(values, blockAt[kind], blockValues[kind]);
        }
        words.push_back(
            EventWord(event.mTimeSteps, event.mBone, event.mbRotation, event.mbDelta, event.mPlace));
    }
    const size_t bones = names.size();
    const size_t namesAt = 96 + values.size();
    const size_t eventsAt = namesAt + 8 * bones;
    Bytes bytes(eventsAt + 4 * words.size(), 0);
    for (int axis = 0; axis < 3; ++axis) {
        PutF32(bytes, 0 + 4u * axis, kDeltaMin);
        PutF32(bytes, 12 + 4u * axis, (&kDeltaRange.x)[axis]);
        PutF32(bytes, 24 + 4u * axis, kDeltaMin);
        PutF32(bytes, 36 + 4u * axis, (&kDeltaRange.x)[axis]);
        PutF32(bytes, 48 + 4u * axis, kAbsMin);
        PutF32(bytes, 60 + 4u * axis, (&kAbsRange.x)[axis]);
    }
    PutF32(bytes, 72, kDuration);
    bytes[76] = static_cast<uint8_t>(bones);
    bytes[77] = static_cast<uint8_t>(bones >> 8);
    PutU64(bytes, 80, values.size());
    if (!values.empty()) {
        std::memcpy(bytes.data() + 96, values.data(), values.size());
    }
    for (size_t i = 0; i < bones; ++i) {
        PutU64(bytes, namesAt + 8 * i, Symbol(names[i]).GetCRC());
    }
    for (size_t i = 0; i < words.size(); ++i) {
        PutU32(bytes, eventsAt + 4 * i, words[i]);
    }
    return bytes;
}

inline Event Translation(uint32_t ms, uint32_t bone, const Vector3& v, bool delta = false) {
    return {ms, bone, false, delta, v, Quaternion::Identity, 0};
}
inline Event Rotation(uint32_t ms, uint32_t bone, const Quaternion& r, uint32_t place = 0) {
    return {ms, bone, true, false, Vector3(0.0f, 0.0f, 0.0f), r, place};
}
inline Event DeltaRotation(uint32_t ms, uint32_t bone, const Vector3& xyz) {
    return {ms, bone, true, true, xyz, Quaternion::Identity, 0};
}

} // namespace cspk2_test
