// The key-time stream, its framing and its forward search.
#include "Animation/Compressed/CompressedKeyTimes.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Meta/Stream/MetaStream.h"

namespace {

// The range of a block by table index 0 to 6 (index 7 stores a raw float).
constexpr float kTimeRanges[] = {0.1f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 2.0f};
constexpr uint8_t kRawRangeIndex = 7;

} // namespace

namespace CompressedKeyStream {

// The buffer is reset first, so every failure leaves it empty. In the short form a length byte of
// 255 means that a 16-bit length follows, so a block of exactly 255 bytes needs the longer form
// too. On success the buffer points into the context's block, which must outlive it.
bool ReadFramed(AnimationValueSerializeContext& context, CountForm form, BitBuffer& buffer) {
    buffer.Reset();
    MetaStream* stream = context.mpStream;
    if (stream == nullptr) {
        return false;
    }
    uint32_t count = 0;
    if (form == CountForm::eShortOrLong) {
        uint8_t shortCount = 0;
        if (stream->SerializeUChar(&shortCount) != 1) {
            return false;
        }
        count = shortCount;
    }
    if (form == CountForm::eLong || count == 255) {
        uint16_t longCount = 0;
        if (stream->SerializeUShort(&longCount) != 2) {
            return false;
        }
        count = longCount;
    }
    // The block is the caller's and bounded; the bytes read into it are real bytes of the stream.
    // An empty stream takes nothing from it, so it reads where there is no block at all (an
    // animation whose key data is empty).
    void* bytes = context.Allocate(static_cast<int32_t>(count));
    if (bytes == nullptr && count > 0) {
        return false;
    }
    if (count > 0 && stream->SerializeBytes(bytes, count) != count) {
        return false;
    }
    buffer.Attach(bytes, count);
    return true;
}

} // namespace CompressedKeyStream

// This only attaches the bytes. The header widths and the cursor are set by Rewind, which must
// run, directly or through Validate or GetAllTimes, before FindKey is used.
bool CompressedKeyTimes::Serialize(AnimationValueSerializeContext& context) {
    return CompressedKeyStream::ReadFramed(context, CompressedKeyStream::CountForm::eShortOrLong, mBuffer);
}

// Decodes every key once and relies on the overrun mark staying set until it is cleared. The
// verdict is taken before the mark is cleared, and the cursor ends back on key 0.
bool CompressedKeyTimes::Validate(int32_t keyCount) {
    mBuffer.ClearOverrun();
    Rewind(keyCount);
    for (int32_t key = 1; key < keyCount && !mBuffer.HasOverrun(); ++key) {
        Advance(keyCount);
    }
    const bool sound = !mBuffer.HasOverrun();
    mBuffer.ClearOverrun();
    Rewind(keyCount);
    return sound;
}

void CompressedKeyTimes::Rewind(int32_t keyCount) {
    if (keyCount > 0) {
        mDeltaWidth = static_cast<uint8_t>(mBuffer.ReadBitsAt(0, 3));
        // The stored value is one less than the width, giving 1 to 8 bits, so a block's key count
        // fits its 8-bit counter.
        mLengthWidth = static_cast<uint8_t>(mBuffer.ReadBitsAt(3, 3) + 1);
        mRangeWidth = static_cast<uint8_t>(mBuffer.ReadBitsAt(6, 4));
        mRangeIndex = static_cast<uint8_t>(mBuffer.ReadBitsAt(10, 3));
        if (mBuffer.GetSizeInBits() < 13) {
            mBuffer.MarkDamaged();
        }
    }
    mIndex = -1;
    // Starting one frame before 0 with a previous delta of one frame means that a relative first
    // delta of 0 puts key 0 at time 0.
    mPrevDelta = kFrameTime;
    mBuffer.SetPos(13);
    // Advance decrements this to 0 at once, which makes it read the first block header.
    mBlockKeysLeft = 1;
    mCurTime = -kFrameTime;
    mNextTime = -kFrameTime;
    Advance(keyCount);
    mCurTime = mNextTime;
}

void CompressedKeyTimes::ReadBlockHeader() {
    mbRelative = mBuffer.ReadBits(1) != 0;
    uint32_t deltaBits = mBuffer.ReadBits(mDeltaWidth);
    mBlockKeysLeft = static_cast<uint8_t>(mBuffer.ReadBits(mLengthWidth));
    // The width field can be up to 7 bits and so state as much as 127, but the mask shift in
    // Advance needs at most 31.
    if (deltaBits > kMaxCodeBits) {
        mBuffer.MarkDamaged();
        deltaBits = 0;
    }
    mDeltaBits = static_cast<uint8_t>(deltaBits);
    // The range is present in the stream only when deltas have bits; reading it for a 0-bit block
    // would misalign everything after it.
    if (deltaBits > 0) {
        mRange = mRangeIndex == kRawRangeIndex
                     ? mBuffer.ReadFloat()
                     : DecodeRangeCode(mBuffer.ReadBits(mRangeWidth), mRangeWidth, kTimeRanges[mRangeIndex]);
    }
}

void CompressedKeyTimes::Advance(int32_t keyCount) {
    ++mIndex;
    if (mIndex >= keyCount) {
        return;
    }
    // An 8-bit count: a block that states 0 keys lasts until the count wraps.
    --mBlockKeysLeft;
    // The key that reads a header belongs to that block: a count of 3 covers this key and the next
    // two, and a count of 0 covers 256 keys.
    if (mBlockKeysLeft == 0) {
        ReadBlockHeader();
    }
    float delta = 0.0f;
    // Without delta bits an absolute block repeats the previous time, while a relative one repeats
    // the previous delta, so evenly spaced keys cost no bits of their own.
    if (mDeltaBits > 0) {
        const uint32_t code = mBuffer.ReadBits(mDeltaBits);
        const float mask = static_cast<float>((1u << mDeltaBits) - 1u);
        delta = mbRelative ? static_cast<float>(code) / mask * (2.0f * mRange) - mRange
                           : static_cast<float>(code) / mask * mRange;
    }
    if (mbRelative) {
        delta += mPrevDelta;
    }
    // Absolute blocks update this too, so a later relative block continues from the latest
    // spacing.
    mPrevDelta = delta;
    mNextTime += delta;
}

// The stream decodes only forwards, so a time before the current interval restarts from key 0.
// mIndex names the key at mNextTime. For keys at 0, 0.1 and 0.3 and time 0.2, the walk stops with
// mIndex 2 and returns key 1 with 0.1 and 0.3.
CompressedKeyTimes::Interval CompressedKeyTimes::FindKey(float time, int32_t keyCount) {
    if (time < mCurTime) {
        if (mIndex <= 0) {
            return {0, mCurTime, mNextTime};
        }
        Rewind(keyCount);
        if (!(time > mNextTime)) {
            return {0, mNextTime, mNextTime};
        }
    }
    // Past the last key, Advance raises mIndex to keyCount without moving mNextTime, so both times
    // equal the last key's and the index returned is keyCount - 1.
    while (mIndex < keyCount && !(mCurTime <= time && time <= mNextTime)) {
        mCurTime = mNextTime;
        Advance(keyCount);
    }
    return {mIndex > 1 ? mIndex - 1 : 0, mCurTime, mNextTime};
}

void CompressedKeyTimes::GetAllTimes(float* times, int32_t keyCount) {
    Rewind(keyCount);
    for (int32_t key = 0; key < keyCount; ++key) {
        if (key > 0) {
            mCurTime = mNextTime;
            Advance(keyCount);
        }
        // The small offset goes only into the output; the cursor and FindKey keep the decoded
        // times.
        times[key] = mNextTime + 1e-6f;
    }
}

void CompressedKeyTimes::Clear() {
    mBuffer.Reset();
    mCurTime = 0.0f;
    mNextTime = 0.0f;
    mPrevDelta = 0.0f;
    mIndex = 0;
    mRange = 0.0f;
    mDeltaBits = 0;
    mBlockKeysLeft = 0;
    mbRelative = false;
    mDeltaWidth = 0;
    mLengthWidth = 0;
    mRangeWidth = 0;
    mRangeIndex = 0;
}
