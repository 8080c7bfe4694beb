// WindowedKeyDecoder<Shape>: the value-stream decoder of the delta-coded vector, rotation and
// transform key codecs. Keys are decoded strictly in order from the stream's start into a ring
// of the last four keys, each as the previous key plus a quantised delta; the 2-bit tangent
// codes of those keys ride along in a shift register. Evaluation between keys k and k + 1 needs
// keys k - 1 to k + 2: the decoder runs forward to key k + 2 and restarts from the stream's
// start only when asked for a window before the one it holds.
//
// Shape gives the component count N (3 for Vector3, 4 for Quaternion, 7 for Transform: rotation
// x, y, z, w, then translation x, y, z), how many leading components are a rotation that is
// normalised after each key, how codes are dequantised and the block range table.
//
// Value stream layout (bit 0 first, BitBuffer order), P = 14 + 3 N:
//
//   bits 0-13          key count
//   bits 14 .. P-1     N widths (3 bits each) of the per-component bit-count fields
//   bits P .. P+3      width of the range code
//   bits P+4 .. P+7    range table index (15: the range is a raw float)
//   bits P+8 .. P+10   width of the block-length field, minus 1
//   bits P+11 .. P+12  default tangent code
//   bit  P+13          1: every block header carries a tangent code
//   then, from bit P+14, keys, with a block header before the first key of each block:
//   relative flag (1) | N bit counts | block length | range (when any bit count is non-zero:
//   raw float or range code) | tangent code (2, when the per-block flag is set)
//   and per key N codes of the block's bit counts.
//
// Tangent codes: 0 stepped, 1 knot, 2 smooth, 3 flat (a key's tangent mode minus one).
//
// Invariant: after DecodeThrough(e), ring slot (head - j) mod 4 holds key e - j and bits 2j, 2j+1
// of the register its tangent code, for j = 0 to 3; keys before key 0 are copies of key 0 and
// keys past the last copies of the last, with the current code. Decoding allocates nothing and
// never reads outside the stream (BitBuffer); a stream that Validate accepted decodes every key
// from bits inside it, with no bit count above 31.
//
// Speed: each key is the previous (normalised) key plus a delta, so the keys form one chain of
// dependent additions, square roots and divisions that no reordering may shorten without
// changing the results. Everything else is kept off that chain: inside a block, the keys after
// the first are decoded by a loop that holds the key in registers, extracts every field with one
// unaligned 64-bit load (the block's keys are checked to lie inside the stream once, with a word
// to spare) and branches on the data only for a rotation without length. Header keys, key 0,
// keys past the end and the last bytes of the stream take the general path, which checks every
// read.
//
// Threads: one thread at a time; decoding changes the decoder state, never the stream bytes.
#pragma once

#include "Animation/Compressed/BitBuffer.h"

#include <cstdint>

class CompressedKeyTimes;

// The three shapes. Range tables are indexed 0 to 14.
struct Vector3KeyShape {
    static constexpr int32_t kComponents = 3;
    static constexpr int32_t kRotationComponents = 0;
    // Codes map through a reciprocal scale per block (code x 2R x scale - R) rather than a
    // division (code / mask x 2R - R).
    static constexpr bool kScaledCodes = false;
    static constexpr float kRanges[15] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                          2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
    static constexpr float kNeutral[3] = {0.0f, 0.0f, 0.0f};
};

struct QuaternionKeyShape {
    static constexpr int32_t kComponents = 4;
    static constexpr int32_t kRotationComponents = 4;
    static constexpr bool kScaledCodes = false;
    static constexpr float kRanges[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                          2.0f,  2.5f,  3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
    static constexpr float kNeutral[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct TransformKeyShape {
    static constexpr int32_t kComponents = 7;
    static constexpr int32_t kRotationComponents = 4;
    static constexpr bool kScaledCodes = true;
    static constexpr float kRanges[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                          2.0f,  3.0f,  4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
    static constexpr float kNeutral[7] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
};

// The keys and codes around an evaluation time.
struct WindowedSegment {
    const float* mpP0 = nullptr; // key k - 1
    const float* mpP1 = nullptr; // key k
    const float* mpP2 = nullptr; // key k + 1
    const float* mpP3 = nullptr; // key k + 2
    uint32_t mCode1 = 0;         // tangent code of key k
    uint32_t mCode2 = 0;         // tangent code of key k + 1
    float mU = 0.0f;             // position between keys k and k + 1, clamped below at 0 only
};

template <typename Shape>
class WindowedKeyDecoder {
public:
    static constexpr int32_t N = Shape::kComponents;
    static constexpr uint32_t kHeaderBits = 28 + 3 * N;
    static constexpr uint32_t kRawRangeIndex = 15;

    // Takes the key count and the header fields from the stream's first bits and resets.
    void Load(BitBuffer& stream);
    // Decodes every key from the start; true when every field lay inside the stream and no bit
    // count exceeded 31. Leaves the decoder reset.
    bool Validate(BitBuffer& stream);
    // Back to the stream's start, no key decoded.
    void ResetDecoder(BitBuffer& stream);
    // Decodes the next key into the ring.
    void DecodeNext(BitBuffer& stream) { DecodeKeys(stream, 1); }
    // Decodes the next count keys into the ring (count >= 0).
    void DecodeKeys(BitBuffer& stream, int32_t count);
    // Decodes until key last is the last decoded one, from the start when last lies before it.
    void DecodeThrough(BitBuffer& stream, int32_t last);
    // Finds the keys around time (key-time stream first, then the window) and the position
    // between them. keyCount > 0.
    WindowedSegment Locate(CompressedKeyTimes& times, BitBuffer& stream, float time);

    // Slot holding key e - j after decoding through e.
    const float* Key(int32_t j) const { return mRing[(mHead - j) & 3]; }
    uint32_t CodeOf(int32_t j) const { return (mTangents >> (2 * j)) & 3u; }
    int32_t GetKeyCount() const { return mKeyCount; }
    int32_t GetLastIndex() const { return mLastIndex; }
    // Forgets the stream's header: no keys.
    void Clear() { *this = WindowedKeyDecoder(); }

private:
    void ReadBlockHeader(BitBuffer& stream);
    // The general path for one key: block headers, key 0, keys past the end, checked reads.
    void DecodeOne(BitBuffer& stream);
    // count keys (at least 1) of the current block after its first, none of them key 0 or past
    // the last key, by the fast loop; false, with nothing decoded, when their bits and a word
    // beyond them do not all lie inside the stream.
    bool DecodeInBlock(BitBuffer& stream, int32_t count);

    // From the header, kept after loading.
    uint16_t mKeyCount = 0;
    uint8_t mWidths[N] = {};
    uint8_t mLengthWidth = 0;
    uint8_t mRangeWidth = 0;
    uint8_t mRangeIndex = 0;
    uint8_t mDefaultCode = 0;
    bool mbCodePerBlock = false;
    // The window.
    float mRing[4][N] = {};
    float mLastDelta[N] = {};
    uint32_t mTangents = 0;
    float mRange = 0.0f;
    float mScale[N] = {};       // scaled shapes: 1 / (2^bits - 1) in float, 0 without bits
    double mReciprocal[N] = {}; // other shapes: CodeReciprocal(bits), 0 without bits
    // The block's fields as the fast loop reads them: each component's offset within a key and
    // its mask, the range and twice the range (both 0 for a component without bits), and the
    // bits of a whole key.
    uint32_t mFieldOffset[N] = {};
    uint32_t mFieldMask[N] = {};
    float mFieldRange[N] = {};
    float mFieldSpan[N] = {};
    uint32_t mKeyBits = 0;
    int16_t mLastIndex = -1;
    bool mbRelative = false;
    uint8_t mBits[N] = {};
    uint8_t mBlockLength = 1;
    uint8_t mCode = 0;
    uint8_t mKeysInBlock = 0;
    uint8_t mHead = 0;
};

extern template class WindowedKeyDecoder<Vector3KeyShape>;
extern template class WindowedKeyDecoder<QuaternionKeyShape>;
extern template class WindowedKeyDecoder<TransformKeyShape>;
