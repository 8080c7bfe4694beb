// CompressedVertexPositionKeys and CompressedVertexNormalKeys: the packed forms of vertex
// animation channels. Every key is a whole array of vertex positions or normals (three floats
// per vertex); evaluation gives a K4VertexBufferSample blended between the two keys around the
// time (normals are not renormalised here: the normal mixer does that).
//
// Stored form, in order: the value stream's byte count (unsigned 16-bit) and bytes, the key count
// and the vertex count (unsigned 16-bit each), then the key-time stream (CompressedKeyTimes).
// Value stream, keys one after another from bit 0, each:
//
//   key header  range-code width Wr (4) | C widths of the component bit-count fields (3 each)
//               | run-length field width (4) | minimum range (float) | maximum range (float)
//   runs, until the key's vertices reach the vertex count exactly:
//               coded flag (1) | range (Wr-bit code between minimum and maximum, or a raw float)
//               | C bit counts | run length | the run's vertices
//
// C is 2 (angles theta, phi) for the first key of normals and 3 (x, y, z) otherwise. Codes are
// dequantised symmetrically about 0 against the run's range. Positions of the first key are a
// chain along the vertex order (a flag bit per vertex: 1 repeats the previous vertex, 0 adds
// three deltas to it); later positions add deltas to the previous key's vertex, reading nothing
// for a vertex that sat within 1e-4 of the last previous-key vertex that read codes (it repeats
// the previous output vertex). First-key normals are (cos theta sin phi, sin theta sin phi,
// cos phi) of running angles; later normals add deltas to the previous key's and are normalised.
//
// Decoding keeps two keys, the one at the last decoded index and the next; playing forward
// decodes each key once into the two sample records, which swap roles (a record still held by
// an evaluation output is copied before it is written). Reading checks the streams by decoding
// every key: a stream that runs past its bytes, states a bit count above 31, or whose runs do
// not add up exactly to the vertex count fails the read, leaving the value without keys. A
// value with one key evaluates to it; with none to no sample and contribution 0.
//
// Threads: one thread at a time; evaluation moves the decoders and the sample records' counts
// change atomically (K4VertexSample.h).
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Animation/Compressed/CompressedKeyTimes.h"
#include "Animation/K4VertexSample.h"

#include <cstdint>

// One key of a value stream into vertices (three floats each) from the stream's position. True
// when the key read soundly; false when it ran past the stream, stated a bit count above 31 or a
// run of no vertices or past count (the vertices then hold what was decoded so far).
namespace CompressedVertexCodec {

bool DecodeAbsolutePositions(float* vertices, int32_t count, BitBuffer& stream);
bool DecodeRelativePositions(float* vertices, const float* previous, int32_t count, BitBuffer& stream);
bool DecodeAbsoluteNormals(float* vertices, int32_t count, BitBuffer& stream);
bool DecodeRelativeNormals(float* vertices, const float* previous, int32_t count, BitBuffer& stream);

} // namespace CompressedVertexCodec

class CompressedVertexKeysBase : public AnimationValueInterfaceBase {
public:
    CompressedVertexKeysBase(const CompressedVertexKeysBase&) = delete;
    CompressedVertexKeysBase& operator=(const CompressedVertexKeysBase&) = delete;
    ~CompressedVertexKeysBase() override;

    // MetaOpResult_Succeed; MetaOpResult_Error, the value left without keys, for damaged
    // streams; MetaOpResult_Failed when the vertex arrays cannot be had.
    int32_t SerializeSelf(AnimationValueSerializeContext& context) override;
    bool CanWriteSelf() const override { return false; } // read only: no writer

    int32_t GetKeyCount() const { return mKeyCount; }
    int32_t GetVertexCount() const { return mVertexCount; }

    CompressedKeyTimes mKeyTimes;
    BitBuffer mValueStream;
    K4VertexBufferSampleBase mFirst;  // the key at mLastIndex
    K4VertexBufferSampleBase mSecond; // the key after it (key 0 again when there is one key)
    uint16_t mKeyCount = 0;
    uint16_t mVertexCount = 0;
    uint16_t mLastIndex = 0;

protected:
    explicit CompressedVertexKeysBase(bool normals) : mbNormals(normals) {}

    // The value at time into out (a reference to a record shared with the decoder when the time
    // is at or past the last key, else a record of out's own), and whether there were keys.
    bool Evaluate(K4VertexBufferSampleBase& out, float time);

private:
    // Both records made this value's own and sized to the vertex count; false when they cannot
    // be had.
    bool PrepareRecords();
    // Decodes keys 0 and 1 (when there are) from the stream's start; false when the records
    // cannot be had or the keys are damaged.
    bool ResetDecoder();
    // Moves the window one key on: the records swap and key mLastIndex + 2 is decoded.
    bool DecodeNextKey();
    bool DecodeKey(K4VertexSampleDataBase* target, const K4VertexSampleDataBase* previous, bool first);
    void Clear();

    bool mbNormals;
};

class CompressedVertexPositionKeys : public CompressedVertexKeysBase {
public:
    CompressedVertexPositionKeys() : CompressedVertexKeysBase(false) {}
    ~CompressedVertexPositionKeys() override;

    MetaClassDescription* GetValueClassDescription() override;
    // out is a ComputedValue<K4PositionSample>; only mValue and mContribution are written (the
    // additive flag is not read). The controller is not read.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<CompressedVertexPositionKeys>& meta);
};

class CompressedVertexNormalKeys : public CompressedVertexKeysBase {
public:
    CompressedVertexNormalKeys() : CompressedVertexKeysBase(true) {}
    ~CompressedVertexNormalKeys() override;

    MetaClassDescription* GetValueClassDescription() override;
    // As CompressedVertexPositionKeys, into a ComputedValue<K4NormalSample>.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<CompressedVertexNormalKeys>& meta);
};

ENGINE_TYPE_NAME(CompressedVertexPositionKeys);
ENGINE_TYPE_NAME(CompressedVertexNormalKeys);
