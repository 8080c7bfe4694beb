// CompressedKeyTimes: the key-time stream shared by every compressed key codec, with the decoder
// that walks it forward. Key times are delta-coded in blocks; decoding starts at the stream's
// start and moves forward one key at a time, so a codec evaluated at increasing times decodes
// each time once, and rewinds only when asked for a time before the interval it has reached.
//
// Stream layout (bit 0 first, BitBuffer order):
//
//   bits 0-2   Wd: width of a block's delta-bit-count field
//   bits 3-5   Wb - 1: width of a block's key-count field
//   bits 6-9   Wr: width of the range code
//   bits 10-12 range table index I (7: the range is a raw float)
//   then blocks: relative flag (1) | D (Wd bits) | L (Wb bits) | range (D > 0 only: raw float
//   when I = 7, else a Wr-bit range code against the table) | L deltas of D bits each
//
// A key's time is the previous key's plus its delta (code / (2^D - 1) x range, or in a relative
// block code / (2^D - 1) x 2 range - range plus the previous delta); decoding starts from the
// time -1/30 with a previous delta of 1/30, so relative blocks without delta bits give keys 1/30
// apart from time 0.
//
// Invariant after a successful Validate: decoding keyCount keys reads only bits inside the
// stream and meets no delta bit count above 31. The decoder state is meaningful only for the key
// count it was rewound with.
//
// Threads: one thread at a time (the animation's); every query moves the decoder.
#pragma once

#include "Animation/Compressed/BitBuffer.h"

#include <cstdint>

struct AnimationValueSerializeContext;

namespace CompressedKeyStream {

// How a stream's byte count is stored before its bytes.
enum class CountForm {
    eShortOrLong, // an unsigned byte; 255 means an unsigned 16-bit count follows and replaces it
    eLong,        // always an unsigned 16-bit count
};

// Reads one framed stream from the context's stream: its byte count, then that many bytes into
// memory taken from the context's block (the count rounded up to 4), which buffer is attached
// to, not copying. False, with buffer left empty, when the count or the bytes are not all there
// or the block cannot hold them. An empty stream takes nothing from the block and needs none.
bool ReadFramed(AnimationValueSerializeContext& context, CountForm form, BitBuffer& buffer);

} // namespace CompressedKeyStream

class CompressedKeyTimes {
public:
    // The key interval that holds a time: key index and the times of its two ends.
    struct Interval {
        int32_t mKey = 0;
        float mStart = 0.0f;
        float mEnd = 0.0f;

        // The position of time in the interval: time - start (0 when below or not a number),
        // divided by the interval's length when it has one (not clamped above), else at most 1.
        float PositionOf(float time) const {
            const float since = time - mStart;
            const float u = since > 0.0f ? since : 0.0f;
            if (mStart != mEnd) {
                return u / (mEnd - mStart);
            }
            return u < 1.0f ? u : 1.0f;
        }
    };

    static constexpr float kFrameTime = 1.0f / 30.0f;

    // Reads the framed stream (CompressedKeyStream::ReadFramed, short-or-long count). The
    // caller validates and rewinds it once it knows the key count.
    bool Serialize(AnimationValueSerializeContext& context);
    // Decodes keyCount key times from the start; true when every field lay inside the stream
    // and no block stated more than 31 delta bits. Leaves the decoder rewound.
    bool Validate(int32_t keyCount);
    // Back to the start, key 0 decoded: its time in both the current and the next time.
    void Rewind(int32_t keyCount);
    // Decodes the next key time (nothing past the last key, whose time stays).
    void Advance(int32_t keyCount);
    // The interval [start, end] holding time, searched forward from the current one (a time
    // before the current interval rewinds). Key 0 with start = end = its time before the first
    // key; keyCount - 1 with start = end = its time after the last.
    Interval FindKey(float time, int32_t keyCount);
    // Every key's time plus 1e-6 into times[0 .. keyCount), from a rewind; the decoder is left
    // at the last key.
    void GetAllTimes(float* times, int32_t keyCount);
    // Forgets the stream (bytes are not owned) and zeroes the state.
    void Clear();

    BitBuffer mBuffer;
    float mCurTime = 0.0f;  // time of the key before the last decoded one (equal after a rewind)
    float mNextTime = 0.0f; // time of the last decoded key
    float mPrevDelta = 0.0f;
    int32_t mIndex = 0;     // last decoded key, -1 before the first
    float mRange = 0.0f;    // the current block's
    uint8_t mDeltaBits = 0; // the current block's
    uint8_t mBlockKeysLeft = 0;
    bool mbRelative = false;

private:
    void ReadBlockHeader();

    // Header fields, read at each rewind.
    uint8_t mDeltaWidth = 0;
    uint8_t mLengthWidth = 0;
    uint8_t mRangeWidth = 0;
    uint8_t mRangeIndex = 0;
};
