// The packed vertex channels: the per-key vertex codes, the two-key decoder and evaluation.
#include "Animation/Compressed/CompressedVertexKeys.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Squared distances below this between a vertex and the last previous-key vertex that read
// codes mean "the same place": the vertex reads nothing.
constexpr float kSamePlaceSquared = 1e-8f;

// Read once at the start of each key and used by its runs: the field widths of the run headers and
// the limits between which coded ranges lie. With two components the third width stays 0.
struct KeyHeader {
    uint32_t mRangeWidth = 0;
    uint8_t mWidths[3] = {};
    uint32_t mRunWidth = 0;
    float mMin = 0.0f;
    float mMax = 0.0f;
};

// A stretch of consecutive vertices that share one range and one bit count per component. The
// reciprocals are worked out once per run, so that ReadDeltas need not divide for each vertex.
struct Run {
    float mRange = 0.0f;
    uint8_t mBits[3] = {};
    double mReciprocal[3] = {}; // CodeReciprocal of each bit count
    uint32_t mLength = 0;
};

// The fields must be read in this order. They take 81 bits for three components and 78 for two.
KeyHeader ReadKeyHeader(BitBuffer& stream, uint32_t components) {
    KeyHeader header;
    header.mRangeWidth = stream.ReadBits(4);
    for (uint32_t c = 0; c < components; ++c) {
        header.mWidths[c] = static_cast<uint8_t>(stream.ReadBits(3));
    }
    header.mRunWidth = stream.ReadBits(4);
    header.mMin = stream.ReadFloat();
    header.mMax = stream.ReadFloat();
    return header;
}

// False for a damaged run: a bit count above 31, no vertices, or more than remaining.
bool ReadRun(BitBuffer& stream, const KeyHeader& header, uint32_t components, int32_t remaining, Run& run) {
    // A set bit means a range coded between mMin and mMax; a clear bit means a raw float.
    if (stream.ReadBits(1) != 0) {
        const uint32_t mask = (1u << header.mRangeWidth) - 1u;
        const uint32_t code = stream.ReadBits(header.mRangeWidth);
        // This test must come first. With a width of 0 both code and mask are 0, so the range is
        // mMax and the division by mask below is never reached.
        if (code == mask) {
            run.mRange = header.mMax;
        } else if (code == 0) {
            run.mRange = header.mMin;
        } else {
            // With a width of 4, code 5, mMin = 1 and mMax = 4, the step is 5 x 3 / 15 = 1 and the
            // range 2.
            const float step =
                static_cast<float>(code) * (header.mMax - header.mMin) / static_cast<float>(mask);
            // Both limits hold even when mMax is below mMin: the negative step is dropped, and the
            // cap then gives mMax.
            const float range = header.mMin + (step > 0.0f ? step : 0.0f);
            run.mRange = range > header.mMax ? header.mMax : range;
        }
    } else {
        run.mRange = stream.ReadFloat();
    }
    uint32_t bits[3] = {};
    stream.ReadFields(bits, header.mWidths, components);
    bool sound = true;
    for (uint32_t c = 0; c < components; ++c) {
        // The count field can be up to 7 bits wide, so it can hold 127. Zero keeps the rest of
        // this function working on valid counts, while sound carries the failure to the caller.
        if (bits[c] > kMaxCodeBits) {
            sound = false;
            bits[c] = 0;
        }
        run.mBits[c] = static_cast<uint8_t>(bits[c]);
        run.mReciprocal[c] = bits[c] > 0 ? CodeReciprocal(bits[c]) : 0.0;
    }
    run.mLength = stream.ReadBits(header.mRunWidth);
    // An empty run would keep DecodeRuns looping without progress, and one longer than remaining
    // would write past the vertex array.
    return sound && run.mLength > 0 && run.mLength <= static_cast<uint32_t>(remaining) &&
           !stream.HasOverrun();
}

// The run's deltas of one vertex.
void ReadDeltas(BitBuffer& stream, const Run& run, uint32_t components, float* deltas) {
    uint32_t codes[3];
    // The 2^n codes are spread evenly from -R to R, so none of them is exactly zero: with 2 bits
    // and R = 0.5, code 0 is -0.5 and code 3 is 0.5. A component that does not change therefore
    // takes 0 bits.
    stream.ReadFields(codes, run.mBits, components);
    for (uint32_t c = 0; c < components; ++c) {
        // code / (2^bits - 1) x 2R - R, the quotient formed without a division.
        deltas[c] = run.mBits[c] != 0
                        ? CodeFractionBy(codes[c], run.mReciprocal[c]) * (2.0f * run.mRange) - run.mRange
                        : 0.0f;
    }
}

// Reads one key: its header, then runs until count vertices, calling vertex(index, run) for each.
template <typename PerVertex>
bool DecodeRuns(BitBuffer& stream, uint32_t components, int32_t count, PerVertex vertex) {
    const KeyHeader header = ReadKeyHeader(stream, components);
    int32_t done = 0;
    // The run lengths must add up to exactly count: 10 vertices may come as runs of 4 and 6. With
    // a count of 0 just the key header is read.
    while (done < count) {
        Run run;
        if (!ReadRun(stream, header, components, count - done, run)) {
            stream.MarkDamaged();
            return false;
        }
        for (uint32_t i = 0; i < run.mLength; ++i) {
            // The callback reads the vertex's codes from this same stream, so it must be called
            // once per vertex, in order, and take exactly that vertex's bits.
            vertex(done + static_cast<int32_t>(i), run);
        }
        done += static_cast<int32_t>(run.mLength);
    }
    // ReadRun notices an overrun in earlier runs; this catches one in the codes of the last.
    return !stream.HasOverrun();
}

// Views the record as packed floats, three per vertex.
float* VerticesOf(K4VertexSampleDataBase* record) {
    return reinterpret_cast<float*>(record->mpVerts);
}

} // namespace

namespace CompressedVertexCodec {

// Each vertex is coded as a step from the one before, the first from the origin.
bool DecodeAbsolutePositions(float* vertices, int32_t count, BitBuffer& stream) {
    float previous[3] = {0.0f, 0.0f, 0.0f};
    return DecodeRuns(stream, 3, count, [&](int32_t index, const Run& run) {
        // A set bit repeats the previous vertex and has no codes after it. Deltas (1, 0, 0), a
        // repeat, then (0, 2, 0) give (1, 0, 0), (1, 0, 0) and (1, 2, 0).
        if (stream.ReadBits(1) == 0) {
            float deltas[3];
            ReadDeltas(stream, run, 3, deltas);
            for (int c = 0; c < 3; ++c) {
                previous[c] += deltas[c];
            }
        }
        std::memcpy(vertices + 3 * index, previous, sizeof(previous));
    });
}

// No repeat bit is stored here: whether a vertex has codes follows from the previous key's
// positions alone. Those must be the values this codec decoded, or the reads would fall out of
// step with the stream.
bool DecodeRelativePositions(float* vertices, const float* previous, int32_t count, BitBuffer& stream) {
    float coded[3] = {0.0f, 0.0f, 0.0f}; // the previous-key vertex of the last vertex that read codes
    float output[3] = {0.0f, 0.0f, 0.0f};
    return DecodeRuns(stream, 3, count, [&](int32_t index, const Run& run) {
        const float* source = previous + 3 * index;
        const float dx = source[0] - coded[0];
        const float dy = source[1] - coded[1];
        const float dz = source[2] - coded[2];
        // Vertices that lay within 0.0001 of each other in the previous key share one set of
        // codes. Both start values are zero, so leading vertices at the origin read nothing and
        // stay there.
        if (dx * dx + dy * dy + dz * dz >= kSamePlaceSquared) {
            float deltas[3];
            ReadDeltas(stream, run, 3, deltas);
            for (int c = 0; c < 3; ++c) {
                output[c] = source[c] + deltas[c];
                // Updated only when codes are read, so a chain of tiny steps is measured from its
                // start and cannot drift far unnoticed.
                coded[c] = source[c];
            }
        }
        // A vertex without codes takes the last output, not its own source, so vertices that
        // coincided keep moving together.
        std::memcpy(vertices + 3 * index, output, sizeof(output));
    });
}

// theta and phi are running sums over the whole key, carried across runs, so each normal depends
// on the ones before it. Two angles are enough because the result has unit length.
bool DecodeAbsoluteNormals(float* vertices, int32_t count, BitBuffer& stream) {
    float theta = 0.0f;
    float phi = 0.0f;
    return DecodeRuns(stream, 2, count, [&](int32_t index, const Run& run) {
        float deltas[2];
        ReadDeltas(stream, run, 2, deltas);
        theta += deltas[0];
        phi += deltas[1];
        const Vector3 unit = Vector3::FromSphericalAngles(theta, phi);
        float* normal = vertices + 3 * index;
        normal[0] = unit.x;
        normal[1] = unit.y;
        normal[2] = unit.z;
    });
}

// Each normal depends only on the same vertex in the previous key. Adding deltas changes the
// length, so it is brought back to 1 before the next key builds on it.
bool DecodeRelativeNormals(float* vertices, const float* previous, int32_t count, BitBuffer& stream) {
    return DecodeRuns(stream, 3, count, [&](int32_t index, const Run& run) {
        float deltas[3];
        ReadDeltas(stream, run, 3, deltas);
        const float* source = previous + 3 * index;
        float* normal = vertices + 3 * index;
        for (int c = 0; c < 3; ++c) {
            normal[c] = source[c] + deltas[c];
        }
        const float lengthSquared = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
        // A normal too short to have a direction is kept as it is, which avoids dividing by nearly
        // zero.
        if (lengthSquared >= kZeroLengthSquared) {
            const float inverse = 1.0f / std::sqrt(lengthSquared);
            for (int c = 0; c < 3; ++c) {
                normal[c] *= inverse;
            }
        }
    });
}

} // namespace CompressedVertexCodec

// --- CompressedVertexKeysBase ---

CompressedVertexKeysBase::~CompressedVertexKeysBase() = default;

void CompressedVertexKeysBase::Clear() {
    mKeyTimes.Clear();
    mValueStream.Reset();
    mFirst.Reset(nullptr);
    mSecond.Reset(nullptr);
    mKeyCount = 0;
    mVertexCount = 0;
    mLastIndex = 0;
}

// previous may be null only when first is true. The stream must already stand at the start of the
// wanted key, since keys have no stored offsets.
bool CompressedVertexKeysBase::DecodeKey(K4VertexSampleDataBase* target,
                                         const K4VertexSampleDataBase* previous, bool first) {
    float* vertices = VerticesOf(target);
    if (first) {
        return mbNormals
                   ? CompressedVertexCodec::DecodeAbsoluteNormals(vertices, mVertexCount, mValueStream)
                   : CompressedVertexCodec::DecodeAbsolutePositions(vertices, mVertexCount, mValueStream);
    }
    const float* source = reinterpret_cast<const float*>(previous->mpVerts);
    return mbNormals
               ? CompressedVertexCodec::DecodeRelativeNormals(vertices, source, mVertexCount, mValueStream)
               : CompressedVertexCodec::DecodeRelativePositions(vertices, source, mVertexCount, mValueStream);
}

// Writable data is requested before decoding because Evaluate may have handed one of these records
// to a caller, whose sample must not change.
bool CompressedVertexKeysBase::PrepareRecords() {
    K4VertexSampleDataBase* first = mFirst.GetWritableData();
    K4VertexSampleDataBase* second = mSecond.GetWritableData();
    return first != nullptr && second != nullptr && first->Resize(mVertexCount) &&
           second->Resize(mVertexCount);
}

// Sets up the state the other methods rely on: mFirst holds key mLastIndex, mSecond the key after
// it, and the stream stands just past mSecond. A single key fills only mFirst.
bool CompressedVertexKeysBase::ResetDecoder() {
    mLastIndex = 0;
    mValueStream.SetPos(0);
    if (!PrepareRecords()) {
        return false;
    }
    if (mKeyCount == 0) {
        return true;
    }
    bool sound = DecodeKey(mFirst.Get(), nullptr, true);
    if (mKeyCount > 1) {
        sound = DecodeKey(mSecond.Get(), mFirst.Get(), false) && sound;
    }
    return sound;
}

// Moves the pair on by one key: from keys 2 and 3, the swap puts key 3 in mFirst, and key 4 is
// decoded from it over the old key 2. The caller must make sure that another key exists.
bool CompressedVertexKeysBase::DecodeNextKey() {
    std::swap(mFirst, mSecond);
    K4VertexSampleDataBase* second = mSecond.GetWritableData();
    const K4VertexSampleDataBase* first = mFirst.Get();
    ++mLastIndex;
    if (second == nullptr || first == nullptr || !second->Resize(mVertexCount) ||
        first->mNumVerts != mVertexCount) {
        return false;
    }
    return DecodeKey(second, first, false);
}

int32_t CompressedVertexKeysBase::SerializeSelf(AnimationValueSerializeContext& context) {
    Clear();
    MetaStream* stream = context.mpStream;
    // The order of the calls is the order in the file, and the first failure stops the rest. The
    // key times come last and are checked against mKeyCount below.
    const bool read =
        CompressedKeyStream::ReadFramed(context, CompressedKeyStream::CountForm::eLong, mValueStream) &&
        stream->SerializeUShort(&mKeyCount) == 2 && stream->SerializeUShort(&mVertexCount) == 2 &&
        mKeyTimes.Serialize(context);
    if (!read) {
        Clear();
        return MetaOpResult_Error;
    }
    // Failing to get the vertex storage is reported as Failed, apart from the Error for bad data.
    if (!PrepareRecords()) {
        Clear();
        return MetaOpResult_Failed;
    }
    // One decode of every key checks the value stream.
    mValueStream.ClearOverrun();
    bool sound = ResetDecoder();
    // ResetDecoder has already decoded keys 0 and 1. With 5 keys this loop runs three times, for
    // keys 2, 3 and 4, and stops with mLastIndex at 3.
    while (sound && mLastIndex + 2 < mKeyCount) {
        sound = DecodeNextKey();
    }
    sound = sound && !mValueStream.HasOverrun() && mKeyTimes.Validate(mKeyCount);
    mValueStream.ClearOverrun();
    // The check left the decoder at the end, so it is wound back and the first two keys are ready
    // for Evaluate.
    if (!sound || !ResetDecoder()) {
        Clear();
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

// Returns false only when there are no keys; ComputeValue then sets the contribution to 0.
bool CompressedVertexKeysBase::Evaluate(K4VertexBufferSampleBase& out, float time) {
    if (mKeyCount == 0) {
        out.Reset(nullptr);
        return false;
    }
    const CompressedKeyTimes::Interval interval = mKeyTimes.FindKey(time, mKeyCount);
    const int32_t key = interval.mKey;
    // Each key is built on the one before, so going back means decoding again from key 0.
    if (key < mLastIndex) {
        ResetDecoder();
    }
    // The second condition keeps the pair on the last two keys. With 5 keys and key 4 wanted, it
    // stops at mLastIndex 3, where mSecond already holds key 4.
    while (mLastIndex < key && mLastIndex + 2 < mKeyCount) {
        DecodeNextKey();
    }
    if (key + 1 >= mKeyCount) {
        // There is no later key to blend with, so the record is passed on without copying its
        // vertices.
        out = mKeyCount > 1 ? mSecond : mFirst; // the last key itself, shared
        return true;
    }
    K4VertexSampleDataBase* result = out.GetWritableData();
    const K4VertexSampleDataBase* first = mFirst.Get();
    const K4VertexSampleDataBase* second = mSecond.Get();
    if (result == nullptr || first == nullptr || second == nullptr || !result->Resize(first->mNumVerts)) {
        return true;
    }
    // Lerp works in place, so the result starts as a copy of the first key. Blending in mFirst
    // itself would spoil the base for later evaluations.
    if (first->mNumVerts > 0) {
        std::memcpy(result->mpVerts, first->mpVerts,
                    static_cast<size_t>(first->mNumVerts) * K4VertexSampleDataBase::kVertexSize);
    }
    result->Lerp(*second, interval.PositionOf(time));
    return true;
}

// --- The two classes ---

CompressedVertexPositionKeys::~CompressedVertexPositionKeys() = default;

MetaClassDescription* CompressedVertexPositionKeys::GetValueClassDescription() {
    return GetMetaClassDescription<K4PositionSample>();
}

void CompressedVertexPositionKeys::ComputeValue(void* out, PlaybackController*, float time,
                                                const float* contribution) {
    ComputedValue<K4PositionSample>& output = *static_cast<ComputedValue<K4PositionSample>*>(out);
    const bool keyed = Evaluate(output.mValue, time);
    // A null contribution counts as 0. The contribution is stored beside the sample and does not
    // scale its vertices.
    output.mContribution = keyed && contribution != nullptr ? *contribution : 0.0f;
}

MetaClassDescription* CompressedVertexPositionKeys::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedVertexPositionKeys>();
}

void CompressedVertexPositionKeys::DescribeMeta(MetaClassBuilder<CompressedVertexPositionKeys>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}

CompressedVertexNormalKeys::~CompressedVertexNormalKeys() = default;

MetaClassDescription* CompressedVertexNormalKeys::GetValueClassDescription() {
    return GetMetaClassDescription<K4NormalSample>();
}

void CompressedVertexNormalKeys::ComputeValue(void* out, PlaybackController*, float time,
                                              const float* contribution) {
    ComputedValue<K4NormalSample>& output = *static_cast<ComputedValue<K4NormalSample>*>(out);
    // As for positions, the caller's contribution is used only if Evaluate found keys.
    const bool keyed = Evaluate(output.mValue, time);
    output.mContribution = keyed && contribution != nullptr ? *contribution : 0.0f;
}

MetaClassDescription* CompressedVertexNormalKeys::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedVertexNormalKeys>();
}

void CompressedVertexNormalKeys::DescribeMeta(MetaClassBuilder<CompressedVertexNormalKeys>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}
