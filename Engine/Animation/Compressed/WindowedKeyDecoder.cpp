// The windowed value decoder, compiled once per shape.
#include "Animation/Compressed/WindowedKeyDecoder.h"

#include "Animation/Compressed/CompressedKeyTimes.h"
#include "Core/Math/MathConstants.h"

#include <cmath>

template <typename Shape>
void WindowedKeyDecoder<Shape>::Load(BitBuffer& stream) {
    *this = WindowedKeyDecoder();
    mKeyCount = static_cast<uint16_t>(stream.PeekBitsAt(0, 14));
    for (int32_t c = 0; c < N; ++c) {
        mWidths[c] = static_cast<uint8_t>(stream.PeekBitsAt(14 + 3 * c, 3));
    }
    const uint32_t p = 14 + 3 * N;
    mRangeWidth = static_cast<uint8_t>(stream.PeekBitsAt(p, 4));
    mRangeIndex = static_cast<uint8_t>(stream.PeekBitsAt(p + 4, 4));
    mLengthWidth = static_cast<uint8_t>(stream.PeekBitsAt(p + 8, 3) + 1);
    mDefaultCode = static_cast<uint8_t>(stream.PeekBitsAt(p + 11, 2));
    mbCodePerBlock = stream.PeekBitsAt(p + 13, 1) != 0;
    Reset(stream);
}

template <typename Shape>
bool WindowedKeyDecoder<Shape>::Validate(BitBuffer& stream) {
    stream.ClearOverrun();
    if (mKeyCount > 0 && stream.GetSizeInBits() < kHeaderBits) {
        stream.MarkDamaged();
    }
    Reset(stream);
    for (int32_t key = 0; key < mKeyCount && !stream.HasOverrun(); ++key) {
        DecodeNext(stream);
    }
    const bool sound = !stream.HasOverrun();
    stream.ClearOverrun();
    Reset(stream);
    return sound;
}

template <typename Shape>
void WindowedKeyDecoder<Shape>::Reset(BitBuffer& stream) {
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
}

template <typename Shape>
void WindowedKeyDecoder<Shape>::DecodeNext(BitBuffer& stream) {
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
        // Normalised in place (the identity without length); the next key builds on this.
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
        Reset(stream);
    }
    while (mLastIndex < last) {
        DecodeNext(stream);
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
