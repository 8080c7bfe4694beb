// The windowed value decoder, compiled once per shape.
#include "Animation/Compressed/WindowedKeyDecoder.h"

#include "Animation/Compressed/CompressedKeyTimes.h"
#include "Core/Math/MathConstants.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// f(std::integral_constant<int32_t, c>) for c = 0 to N - 1, written out one after another.
template <int32_t N, typename Function>
inline void ForEachComponent(Function&& f) {
    [&]<int32_t... C>(std::integer_sequence<int32_t, C...>) {
        (f(std::integral_constant<int32_t, C>{}), ...);
    }
    (std::make_integer_sequence<int32_t, N>{});
}

// A key's rotation (its first four components) normalised in place, the identity when it has
// no length; the next key builds on this.
inline void NormaliseRotation(float* key) {
    const float lengthSquared = key[0] * key[0] + key[1] * key[1] + key[2] * key[2] + key[3] * key[3];
    if (lengthSquared < kZeroLengthSquared) {
        key[0] = 0.0f;
        key[1] = 0.0f;
        key[2] = 0.0f;
        key[3] = 1.0f;
    } else {
        const float inverse = 1.0f / std::sqrt(lengthSquared);
        key[0] *= inverse;
        key[1] *= inverse;
        key[2] *= inverse;
        key[3] *= inverse;
    }
}

} // namespace

template <typename Shape>
void WindowedKeyDecoder<Shape>::Load(BitBuffer& stream) {
    *this = WindowedKeyDecoder();
    mKeyCount = static_cast<uint16_t>(stream.ReadBitsAt(0, 14));
    for (int32_t c = 0; c < N; ++c) {
        mWidths[c] = static_cast<uint8_t>(stream.ReadBitsAt(14 + 3 * c, 3));
    }
    const uint32_t p = 14 + 3 * N;
    mRangeWidth = static_cast<uint8_t>(stream.ReadBitsAt(p, 4));
    mRangeIndex = static_cast<uint8_t>(stream.ReadBitsAt(p + 4, 4));
    mLengthWidth = static_cast<uint8_t>(stream.ReadBitsAt(p + 8, 3) + 1);
    mDefaultCode = static_cast<uint8_t>(stream.ReadBitsAt(p + 11, 2));
    mbCodePerBlock = stream.ReadBitsAt(p + 13, 1) != 0;
    ResetDecoder(stream);
}

template <typename Shape>
bool WindowedKeyDecoder<Shape>::Validate(BitBuffer& stream) {
    stream.ClearOverrun();
    if (mKeyCount > 0 && stream.GetSizeInBits() < kHeaderBits) {
        stream.MarkDamaged();
    }
    ResetDecoder(stream);
    // A read past the end leaves the position there, so the keys after it cost no more reads.
    DecodeThrough(stream, mKeyCount - 1);
    const bool sound = !stream.HasOverrun();
    stream.ClearOverrun();
    ResetDecoder(stream);
    return sound;
}

template <typename Shape>
void WindowedKeyDecoder<Shape>::ResetDecoder(BitBuffer& stream) {
    mLastIndex = -1;
    mCode = mDefaultCode;
    stream.SetPos(kHeaderBits);
    mTangents = 0;
    for (int32_t slot = 0; slot < 4; ++slot) {
        for (int32_t c = 0; c < N; ++c) {
            mRing[slot][c] = Shape::kNeutral[c];
        }
        mTangents = (mTangents << 2) | mCode;
    }
    for (int32_t c = 0; c < N; ++c) {
        mLastDelta[c] = 0.0f;
    }
    mKeysInBlock = 0;
    mHead = 0;
    mBlockLength = 1;
}

template <typename Shape>
void WindowedKeyDecoder<Shape>::ReadBlockHeader(BitBuffer& stream) {
    mbRelative = stream.ReadBits(1) != 0;
    uint32_t bits[N];
    stream.ReadFields(bits, mWidths, N);
    uint32_t total = 0;
    for (int32_t c = 0; c < N; ++c) {
        if (bits[c] > kMaxCodeBits) {
            stream.MarkDamaged();
            bits[c] = 0;
        }
        mBits[c] = static_cast<uint8_t>(bits[c]);
        total += bits[c];
        if constexpr (Shape::kScaledCodes) {
            mScale[c] = bits[c] > 0 ? 1.0f / static_cast<float>((1u << bits[c]) - 1u) : 0.0f;
        } else {
            mReciprocal[c] = bits[c] > 0 ? CodeReciprocal(bits[c]) : 0.0;
        }
    }
    mBlockLength = static_cast<uint8_t>(stream.ReadBits(mLengthWidth));
    if (total == 0) {
        mRange = 0.0f;
    } else if (mRangeIndex == kRawRangeIndex) {
        mRange = stream.ReadFloat();
    } else {
        mRange = DecodeRangeCode(stream.ReadBits(mRangeWidth), mRangeWidth, Shape::kRanges[mRangeIndex]);
    }
    if (mbCodePerBlock) {
        mCode = static_cast<uint8_t>(stream.ReadBits(2));
    }
    mKeysInBlock = 0;
    // A component without bits gets a zero mask and range, so that the fast loop's delta for it
    // comes out as +0 like the general path's, whatever the block's range holds.
    mKeyBits = 0;
    for (int32_t c = 0; c < N; ++c) {
        mFieldOffset[c] = mKeyBits;
        mKeyBits += mBits[c];
        mFieldMask[c] = static_cast<uint32_t>((uint64_t{1} << mBits[c]) - 1);
        mFieldRange[c] = mBits[c] != 0 ? mRange : 0.0f;
        mFieldSpan[c] = 2.0f * mFieldRange[c];
    }
}

template <typename Shape>
void WindowedKeyDecoder<Shape>::DecodeKeys(BitBuffer& stream, int32_t count) {
    while (count > 0) {
        // Keys of the current block after the next one, none of them past the last key.
        const int32_t inBlock = static_cast<int32_t>(mBlockLength) - 1 - static_cast<int32_t>(mKeysInBlock);
        const int32_t beforeEnd = static_cast<int32_t>(mKeyCount) - 1 - static_cast<int32_t>(mLastIndex);
        int32_t run = count < inBlock ? count : inBlock;
        run = run < beforeEnd ? run : beforeEnd;
        if (mLastIndex >= 0 && run > 0 && DecodeInBlock(stream, run)) {
            count -= run;
        } else {
            DecodeOne(stream);
            --count;
        }
    }
}

template <typename Shape>
bool WindowedKeyDecoder<Shape>::DecodeInBlock(BitBuffer& stream, int32_t count) {
    const uint32_t start = stream.GetPos();
    const uint32_t keyBits = mKeyBits;
    const uint64_t end =
        static_cast<uint64_t>(start) + static_cast<uint64_t>(keyBits) * static_cast<uint32_t>(count);
    // Every 64-bit load starts at a field's first byte, which lies before end.
    if (end + 64 > stream.GetSizeInBits()) {
        return false;
    }
    uint32_t offset[N];
    uint32_t mask[N];
    float range[N];
    float span[N];
    float scale[N];
    double reciprocal[N];
    ForEachComponent<N>([&](auto c) {
        offset[c] = mFieldOffset[c];
        mask[c] = mFieldMask[c];
        range[c] = mFieldRange[c];
        span[c] = mFieldSpan[c];
        scale[c] = mScale[c];
        reciprocal[c] = mReciprocal[c];
    });
    const uint8_t* data = stream.GetData();
    const bool relative = mbRelative;
    const uint32_t code = mCode;
    // The key and the last delta live in registers for the whole run: the components are
    // spelled out (ForEachComponent), so no array of them needs memory.
    float key[N];
    float lastDelta[N];
    ForEachComponent<N>([&](auto c) {
        key[c] = mRing[mHead][c];
        lastDelta[c] = mLastDelta[c];
    });
    uint32_t head = mHead;
    uint32_t tangents = mTangents;
    uint32_t position = start;
    for (int32_t k = 0; k < count; ++k) {
        ForEachComponent<N>([&](auto c) {
            const uint32_t at = position + offset[c];
            uint64_t word;
            std::memcpy(&word, data + (at >> 3), sizeof(word)); // little-endian: stream order
            const auto bits = static_cast<uint32_t>((word >> (at & 7)) & mask[c]);
            float delta;
            if constexpr (Shape::kScaledCodes) {
                delta = static_cast<float>(bits) * span[c] * scale[c] - range[c];
            } else {
                delta = CodeFractionBy(bits, reciprocal[c]) * span[c] - range[c];
            }
            if (relative) {
                delta += lastDelta[c];
            }
            lastDelta[c] = delta;
            key[c] += delta;
        });
        position += keyBits;
        if constexpr (Shape::kRotationComponents == 4) {
            NormaliseRotation(key);
        }
        head = (head + 1) & 3;
        float* slot = mRing[head];
        ForEachComponent<N>([&](auto c) { slot[c] = key[c]; });
        tangents = (tangents << 2) | code;
    }
    ForEachComponent<N>([&](auto c) { mLastDelta[c] = lastDelta[c]; });
    mHead = static_cast<uint8_t>(head);
    mTangents = tangents;
    mLastIndex = static_cast<int16_t>(mLastIndex + count);
    mKeysInBlock = static_cast<uint8_t>(mKeysInBlock + count);
    stream.SetPos(static_cast<uint32_t>(end));
    return true;
}

template <typename Shape>
void WindowedKeyDecoder<Shape>::DecodeOne(BitBuffer& stream) {
    const float* previous = mRing[mHead];
    mHead = static_cast<uint8_t>((mHead + 1) & 3);
    float* key = mRing[mHead];
    ++mLastIndex;
    ++mKeysInBlock;
    mTangents <<= 2;
    if (mLastIndex >= mKeyCount) {
        for (int32_t c = 0; c < N; ++c) {
            key[c] = previous[c]; // keys past the end repeat the last key
        }
        mTangents |= mCode;
        return;
    }
    if (mKeysInBlock >= mBlockLength) {
        ReadBlockHeader(stream);
    }
    uint32_t codes[N];
    stream.ReadFields(codes, mBits, N);
    // The deltas do not depend on the keys, so they are formed before the chain of additions
    // and normalisations that does.
    const float range = mRange;
    const float span = 2.0f * range;
    float deltas[N];
    for (int32_t c = 0; c < N; ++c) {
        float delta = 0.0f;
        if (mBits[c] != 0) {
            if constexpr (Shape::kScaledCodes) {
                delta = static_cast<float>(codes[c]) * span * mScale[c] - range;
            } else {
                // code / (2^bits - 1) x 2R - R, the quotient formed without a division.
                delta = CodeFractionBy(codes[c], mReciprocal[c]) * span - range;
            }
        }
        if (mbRelative) {
            delta += mLastDelta[c];
        }
        mLastDelta[c] = delta;
        deltas[c] = delta;
    }
    for (int32_t c = 0; c < N; ++c) {
        key[c] = previous[c] + deltas[c];
    }
    if constexpr (Shape::kRotationComponents == 4) {
        NormaliseRotation(key);
    }
    mTangents |= mCode;
    if (mLastIndex == 0) {
        // Keys before key 0 behave as copies of it, with its code.
        for (int32_t slot = 0; slot < 4; ++slot) {
            for (int32_t c = 0; c < N; ++c) {
                mRing[slot][c] = key[c];
            }
            mTangents = (mTangents << 2) | mCode;
        }
    }
}

template <typename Shape>
void WindowedKeyDecoder<Shape>::DecodeThrough(BitBuffer& stream, int32_t last) {
    if (last < mLastIndex) {
        ResetDecoder(stream);
    }
    if (mLastIndex < last) {
        DecodeKeys(stream, last - mLastIndex);
    }
}

template <typename Shape>
WindowedSegment WindowedKeyDecoder<Shape>::Locate(CompressedKeyTimes& times, BitBuffer& stream, float time) {
    const CompressedKeyTimes::Interval interval = times.FindKey(time, mKeyCount);
    DecodeThrough(stream, interval.mKey + 2);
    WindowedSegment segment;
    segment.mpP0 = Key(3);
    segment.mpP1 = Key(2);
    segment.mpP2 = Key(1);
    segment.mpP3 = Key(0);
    segment.mCode1 = CodeOf(2);
    segment.mCode2 = CodeOf(1);
    segment.mU = interval.PositionOf(time);
    return segment;
}

template class WindowedKeyDecoder<Vector3KeyShape>;
template class WindowedKeyDecoder<QuaternionKeyShape>;
template class WindowedKeyDecoder<TransformKeyShape>;
