/*
 * Loads, saves, copies and samples baked probe lighting. A load runs from MetaSerialize into Read,
 * which has the default serializer fill the members and then takes the coefficients in the form
 * the file's version calls for; the oldest layouts pass through LegacyRecord and ConvertLegacy.
 * Sampling has two steps: UpdateSample puts a tetrahedron, weights and probe indices into the
 * caller's sample, and AccumulateSH turns them into blended rows. Coefficient sets are sized from
 * the mesh's vertex count when they are allocated, so the count must be settled first and old sets
 * freed before it changes.
 */
#include "Render/Lighting/LightProbeData.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Memory/EngineHeap.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t kSetAlignment = 16;
// Linear scale of the older files: 32767 stands for 32, twice the largest magnitude the present
// encoding can hold.
constexpr float kLegacyScale = 32.0f / 32767.0f;
// Values that differ by no more than this are not a change.
constexpr float kChangeTolerance = 1e-6f;

int16_t EncodeLinear(int16_t legacy) {
    return LightProbeData::EncodeCoefficient(static_cast<float>(legacy) * kLegacyScale);
}

} // namespace

// The members of the older layout, read by the missing-member handler.
struct LightProbeData::LegacyRecord {
    DCArray<Tetrahedra> mTetrahedra;
    DCArray<Vector3> mVertices;
    DCArray<Vector3> mHullRays;
    DCArray<ProbeSH> mProbeSH;
    // The two counts serve version 1 only; version 0 takes its counts from the array lengths.
    int32_t mTetrahedraCount = 0;
    int32_t mProbeCount = 0;
    // Set by HandleLegacyMember when a member it recognises cannot be read, and checked by Read
    // once the default serializer is done.
    bool mbFailed = false;
};

void LightProbeData::Tetrahedra::DescribeMeta(MetaClassBuilder<Tetrahedra>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Tetrahedra::mPointIndex>("mPointIndex")
        .Member<&Tetrahedra::mNeighbourIndex>("mNeighbourIndex")
        .Member<&Tetrahedra::mMatrix>("mMatrix");
}

void LightProbeData::ProbeSH::DescribeMeta(MetaClassBuilder<ProbeSH>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ProbeSH::mRed>("mRed")
        .Member<&ProbeSH::mGreen>("mGreen")
        .Member<&ProbeSH::mBlue>("mBlue");
}

// The member initialisers have already made every set pointer null, so the assignment finds
// nothing to free.
LightProbeData::LightProbeData(const LightProbeData& other) {
    *this = other;
}

LightProbeData& LightProbeData::operator=(const LightProbeData& other) {
    if (this == &other) {
        return *this;
    }
    // The old sets must go before the mesh is replaced: EnsureSHSet returns an existing block as
    // it is, and one sized for the former probe count could be too small for the copy below.
    FreeSets();
    mName = other.mName;
    mVersion = other.mVersion;
    mTetrahedralMeshData = other.mTetrahedralMeshData;
    // A mesh that could not be copied leaves no probes, so the sets stay empty too.
    if (mTetrahedralMeshData.mVertexCount == other.mTetrahedralMeshData.mVertexCount) {
        for (int32_t set = 0; set < kSetCount; ++set) {
            if (other.mpSets[set] != nullptr && EnsureSHSet(set) != nullptr) {
                std::memcpy(mpSets[set], other.mpSets[set], uint64_t{kRecordBytes} * GetProbeCount());
            }
        }
    }
    return *this;
}

LightProbeData::~LightProbeData() {
    mTetrahedralMeshData.Clear();
    FreeSets();
}

// Resetting each pointer to null makes a second call harmless and lets EnsureSHSet allocate afresh
// for a new probe count.
void LightProbeData::FreeSets() {
    for (SHRecord*& set : mpSets) {
        EngineHeap::Free(set);
        set = nullptr;
    }
}

// An existing set is returned untouched, with its contents and its original size; only a missing
// one is allocated, and then zeroed so that it adds no light until it is filled.
LightProbeData::SHRecord* LightProbeData::EnsureSHSet(int32_t set) {
    if (set < 0 || set >= kSetCount) {
        return nullptr;
    }
    if (mpSets[set] == nullptr) {
        const int32_t probes = std::max(GetProbeCount(), 0);
        const uint64_t bytes = uint64_t{kRecordBytes} * static_cast<uint64_t>(probes);
        // At least one byte is requested, so that a set of zero probes still gets a non-null
        // pointer and counts as present when it is read or written.
        void* block = EngineHeap::Alloc(bytes > 0 ? bytes : 1, kSetAlignment);
        if (block != nullptr) {
            std::memset(block, 0, bytes);
        }
        mpSets[set] = static_cast<SHRecord*>(block);
    }
    return mpSets[set];
}

// Squaring loses the sign, so it is put back from the stored value: 16384 gives a root of about 2
// and decodes to about 4, and -16384 to about -4.
float LightProbeData::DecodeCoefficient(int16_t stored) {
    const float root = static_cast<float>(stored) * 4.0f / 32767.0f;
    const float magnitude = root * root;
    return stored < 0 ? -magnitude : magnitude;
}

// Inverse of DecodeCoefficient, truncating toward zero: 4.0 gives 2 / 4 x 32767 = 16383.5, stored
// as 16383. NaN is caught first because converting it to an integer is undefined; infinity clamps
// to full scale like any other large value.
int16_t LightProbeData::EncodeCoefficient(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    const float scaled = std::min(std::sqrt(std::fabs(value)) / 4.0f, 1.0f) * 32767.0f;
    const auto magnitude = static_cast<int16_t>(scaled);
    return value < 0.0f ? static_cast<int16_t>(-magnitude) : magnitude;
}

// The colours lie four values apart in the record, so k must be 0 to 3; k = 1 reads values 1, 5
// and 9.
void LightProbeData::DecodeSHCoefficient(const SHRecord& record, int32_t k, float out[4]) {
    out[0] = DecodeCoefficient(record.mValues[k]);
    out[1] = DecodeCoefficient(record.mValues[4 + k]);
    out[2] = DecodeCoefficient(record.mValues[8 + k]);
    out[3] = 1.0f;
}

bool LightProbeData::UpdateSample(const Vector3& position, LightProbeSample& sample) const {
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int32_t found = mTetrahedralMeshData.FindTetrahedron(position, weights, sample.mTetrahedron);
    // Nothing in the sample has been written yet, so a failed search leaves the previous
    // tetrahedron, weights and probes in force.
    if (found < 0) {
        return false;
    }
    // The comparison is exact, so even a tiny change of weight is reported; the tolerance is
    // applied later, to the blended values in AccumulateSH.
    if (found == sample.mTetrahedron && weights[0] == sample.mWeights[0] &&
        weights[1] == sample.mWeights[1] && weights[2] == sample.mWeights[2] &&
        weights[3] == sample.mWeights[3]) {
        return false;
    }
    sample.mTetrahedron = found;
    sample.mProbeCount = 4;
    // Corner k belongs to weight k, and copying both lets AccumulateSH blend without looking at
    // the tetrahedron again.
    const TetrahedralMeshData::Tetrahedron& t = mTetrahedralMeshData.mpTetrahedra[found];
    for (int k = 0; k < 4; ++k) {
        sample.mWeights[k] = weights[k];
        sample.mProbes[k] = t.mCorners[k];
    }
    return true;
}

// The sums start at zero and are compared with the rows even when there is nothing to blend, so a
// missing set clears light left from an earlier blend and reports that as a change.
bool LightProbeData::AccumulateSH(LightProbeSample& sample, int32_t set) const {
    float sums[12] = {};
    const SHRecord* records = set >= 0 && set < kSetCount ? mpSets[set] : nullptr;
    if (records != nullptr && sample.mTetrahedron >= 0 &&
        sample.mTetrahedron < mTetrahedralMeshData.mTetrahedraCount && sample.mProbeCount > 0) {
        const int32_t count = std::min(sample.mProbeCount, 4);
        for (int32_t n = 0; n < count; ++n) {
            const int32_t probe = sample.mProbes[n];
            // A sample of another resource may name probes this one lacks.
            if (probe < 0 || probe >= GetProbeCount()) {
                continue;
            }
            // A slightly negative weight counts as zero, so no corner can subtract its light; the
            // other weights stay as they are.
            const float weight = std::max(sample.mWeights[n], 0.0f);
            for (int c = 0; c < 12; ++c) {
                // Values are decoded before they are weighted, because the stored numbers are
                // square roots and a blend of them would not be a blend of the light.
                sums[c] += DecodeCoefficient(records[probe].mValues[c]) * weight;
            }
        }
    }
    bool changed = false;
    for (int c = 0; c < 12; ++c) {
        // The sums are grouped by colour but the rows by coefficient: c = 6, green's coefficient
        // 2, goes to row 2, column 1. Column 3 is never written here.
        float& stored = sample.mRows[c % 4][c / 4];
        const float value = sums[c];
        // The negated range test also treats NaN on either side as a change. Since the stored
        // value moves only when the tolerance is passed, slow drift adds up against it and is
        // reported in the end.
        if (!(value >= stored - kChangeTolerance && value <= stored + kChangeTolerance)) {
            stored = value;
            changed = true;
        }
    }
    return changed;
}

// Called for members of the file that the present class lacks; userData is the LegacyRecord pushed
// by Read. Each known name selects a destination and the type to read it with, and unknown names
// return false with nothing read.
bool LightProbeData::HandleLegacyMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                        void* userData) {
    auto* legacy = static_cast<LegacyRecord*>(userData);
    if (stream == nullptr || member == nullptr || legacy == nullptr) {
        return false;
    }
    void* target = nullptr;
    MetaClassDescription* type = nullptr;
    const String& name = member->mName;
    if (name == String("mTetrahedra")) {
        target = &legacy->mTetrahedra;
        type = GetMetaClassDescription<DCArray<Tetrahedra>>();
    } else if (name == String("mVertices")) {
        target = &legacy->mVertices;
        type = GetMetaClassDescription<DCArray<Vector3>>();
    } else if (name == String("mHullRays")) {
        target = &legacy->mHullRays;
        type = GetMetaClassDescription<DCArray<Vector3>>();
    } else if (name == String("mProbeSH")) {
        target = &legacy->mProbeSH;
        type = GetMetaClassDescription<DCArray<ProbeSH>>();
    } else if (name == String("mTetrahedraCount")) {
        target = &legacy->mTetrahedraCount;
        type = GetMetaClassDescription<int32_t>();
    } else if (name == String("mProbeCount")) {
        target = &legacy->mProbeCount;
        type = GetMetaClassDescription<int32_t>();
    } else {
        return false;
    }
    if (Meta::PerformOperation(target, type, nullptr, MetaOperation_Serialize, stream) !=
        MetaOpResult_Succeed) {
        // The return value stays true for a recognised name, so this flag is the only trace of the
        // failed read.
        legacy->mbFailed = true;
    }
    return true;
}

// Fills set 0 from records of 28 values, nine per colour and one more, keeping the first four of
// each nine. The values are copied on their old linear scale; Read re-encodes them afterwards.
bool LightProbeData::ReadLegacySH(MetaStream& stream) {
    const int32_t probes = GetProbeCount();
    // Checked before allocating, so a damaged count cannot ask for a huge block. A negative count
    // turns into an enormous unsigned number and is refused here too.
    if (static_cast<uint64_t>(probes) * kLegacyRecordBytes > stream.GetBytesLeft()) {
        RecordLoadRefusal("%d probes, more than the bytes left hold", probes);
        return false;
    }
    SHRecord* set = EnsureSHSet(0);
    if (set == nullptr) {
        return false;
    }
    for (int32_t p = 0; p < probes; ++p) {
        int16_t legacy[28];
        if (stream.SerializeBytes(legacy, kLegacyRecordBytes) != kLegacyRecordBytes) {
            RecordLoadRefusal("the probes' coefficients end early");
            return false;
        }
        for (int colour = 0; colour < 3; ++colour) {
            for (int k = 0; k < 4; ++k) {
                // Green's coefficient 2, for example, moves from value 11 to value 6.
                set[p].mValues[colour * 4 + k] = legacy[colour * 9 + k];
            }
        }
    }
    return true;
}

// Rebuilds the mesh and set 0 from the two oldest layouts. Version 1 has only its counts in the
// record and its data still in the stream, while version 0 has everything in the record's arrays.
bool LightProbeData::ConvertLegacy(MetaStream& stream, LegacyRecord& legacy) {
    TetrahedralMeshData& mesh = mTetrahedralMeshData;
    mesh.Clear();
    if (mVersion == 1) {
        // Both counts must be in the mesh before the reads: ReadLegacySH takes its probe count
        // from there. The stream holds the mesh data ahead of the coefficients, which fixes the
        // order of the two calls.
        mesh.mTetrahedraCount = legacy.mTetrahedraCount;
        mesh.mVertexCount = legacy.mProbeCount;
        if (!mesh.ReadLegacy(stream) || !ReadLegacySH(stream)) {
            mesh.Clear();
            return false;
        }
        stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
        return true;
    }
    // Version 0: the vertices and coefficients are parallel arrays; where their lengths differ
    // the shorter one decides the probe count.
    const int32_t probes = std::min(legacy.mVertices.GetSize(), legacy.mProbeSH.GetSize());
    mesh.mTetrahedraCount = legacy.mTetrahedra.GetSize();
    mesh.mVertexCount = probes;
    if (!mesh.Allocate()) {
        mesh.Clear();
        return false;
    }
    SHRecord* set = EnsureSHSet(0);
    if (set == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < mesh.mTetrahedraCount; ++i) {
        const Tetrahedra& source = legacy.mTetrahedra[i];
        TetrahedralMeshData::Tetrahedron& t = mesh.mpTetrahedra[i];
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // Takes the upper 3 x 3 part of the 4 x 4 matrix and transposes it: row 0, column
                // 1 comes from source value 4 and lands in value 1.
                t.mMatrix[row * 3 + column] = source.mMatrix.mData[column * 4 + row];
            }
        }
        for (int k = 0; k < 4; ++k) {
            t.mNeighbours[k] = source.mNeighbourIndex[k];
            const int32_t corner = source.mPointIndex[k];
            // Tested while still 32 bits wide, because the cast below would turn -1 into 65535.
            if (corner < 0 || corner >= probes) {
                RecordLoadRefusal("tetrahedron %d names probe %d of %d", i, corner, probes);
                mesh.Clear();
                return false;
            }
            t.mCorners[k] = static_cast<uint16_t>(corner);
        }
    }
    for (int32_t p = 0; p < probes; ++p) {
        mesh.mpVertices[p] = legacy.mVertices[p];
        const ProbeSH& sh = legacy.mProbeSH[p];
        for (int k = 0; k < 4; ++k) {
            // These coefficients are plain floats and go straight into the square-root encoding,
            // which is why Read leaves version 0 out of its later conversion.
            set[p].mValues[k] = EncodeCoefficient(sh.mRed[k]);
            set[p].mValues[4 + k] = EncodeCoefficient(sh.mGreen[k]);
            set[p].mValues[8 + k] = EncodeCoefficient(sh.mBlue[k]);
        }
    }
    if (!mesh.CheckIndices()) {
        mesh.Clear();
        return false;
    }
    stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    return true;
}

int32_t LightProbeData::Read(MetaStream& stream, MetaClassDescription* description,
                             MetaMemberDescription* member) {
    LegacyRecord legacy;
    stream.PushMissingMemberCallback(&LightProbeData::HandleLegacyMember, &legacy);
    const int32_t result = Meta::DefaultSerialize(this, description, member, &stream);
    // Popped before the result is examined, so that no return path leaves the stream holding a
    // pointer to the local record.
    stream.PopMissingMemberCallback();
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (legacy.mbFailed) {
        RecordLoadRefusal("an older probe member could not be read");
        return MetaOpResult_Error;
    }
    if (mVersion < 0 || mVersion > kCurrentVersion) {
        RecordLoadRefusal("probe version %d, not one of 0 to %d", mVersion, kCurrentVersion);
        return MetaOpResult_Error;
    }
    // Used only for versions 3 and up, whose mesh is already loaded; versions 0 and 1 get their
    // count in ConvertLegacy, so the conversion loop at the end asks for it again.
    const int32_t probes = GetProbeCount();
    if (mVersion >= 4) {
        // Versions 4 and 5 hold three sets, so their fourth stays null and blends as zeros.
        const int32_t sets = mVersion >= 6 ? 4 : 3;
        for (int32_t set = 0; set < sets; ++set) {
            bool present = false;
            if (stream.SerializeBool(&present) != 1) {
                RecordLoadRefusal("the probes' coefficient sets end early");
                return MetaOpResult_Error;
            }
            if (!present) {
                continue;
            }
            if (!stream.BeginBlock()) {
                RecordLoadRefusal("coefficient set %d runs past the end of the file", set);
                stream.EndBlock();
                return MetaOpResult_Error;
            }
            const uint64_t bytes = uint64_t{kRecordBytes} * static_cast<uint64_t>(probes);
            // The size is compared with what is left before memory is taken: 1000 probes need
            // 24000 bytes. When it does not fit, records stays null and the set counts as unread.
            bool read = bytes <= stream.GetBytesLeft();
            SHRecord* records = read ? EnsureSHSet(set) : nullptr;
            read = records != nullptr &&
                   (bytes == 0 || stream.SerializeBytes(records, static_cast<uint32_t>(bytes)) == bytes);
            stream.EndBlock();
            if (!read) {
                RecordLoadRefusal("coefficient set %d of %d probes runs past its block", set, probes);
                return MetaOpResult_Error;
            }
        }
    } else if (mVersion == 3) {
        // Version 3 has a single set, without the presence bool and the block of later versions.
        const uint64_t bytes = uint64_t{kRecordBytes} * static_cast<uint64_t>(probes);
        if (bytes > stream.GetBytesLeft()) {
            RecordLoadRefusal("%d probes, more than the bytes left hold", probes);
            return MetaOpResult_Error;
        }
        SHRecord* records = EnsureSHSet(0);
        if (records == nullptr ||
            (bytes > 0 && stream.SerializeBytes(records, static_cast<uint32_t>(bytes)) != bytes)) {
            return MetaOpResult_Error;
        }
    } else if (mVersion == 2) {
        // Version 2 already has its mesh from the default serializer; only its coefficients use
        // the older record.
        if (!ReadLegacySH(stream)) {
            return MetaOpResult_Error;
        }
    } else if (!ConvertLegacy(stream, legacy)) {
        return MetaOpResult_Error;
    }
    // Versions 1 to 4 are on the linear scale at this point, while 0, 5 and 6 are already
    // square-root encoded. The pass must run exactly once, as a second one would distort the
    // values.
    if (mVersion >= 1 && mVersion <= 4) {
        for (SHRecord* set : mpSets) {
            for (int32_t p = 0; set != nullptr && p < GetProbeCount(); ++p) {
                for (int16_t& value : set[p].mValues) {
                    value = EncodeLinear(value);
                }
            }
        }
    }
    return MetaOpResult_Succeed;
}

int32_t LightProbeData::MetaSerialize(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<LightProbeData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        // Freed before the mesh is read, so that sets sized for the old probe count cannot be
        // reused for the new one.
        self->FreeSets();
        const int32_t result = self->Read(*stream, description, member);
        if (result != MetaOpResult_Succeed) {
            // Nothing half-read stays: an empty probe set.
            self->FreeSets();
            self->mTetrahedralMeshData.Clear();
        }
        return result;
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Write) {
        return MetaOpResult_Error;
    }
    // Stamped before the members are written, because mVersion is one of them and tells a later
    // read which form follows. A probe loaded from an older file is therefore saved in the current
    // form.
    self->mVersion = kCurrentVersion;
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    const uint64_t bytes = uint64_t{kRecordBytes} * static_cast<uint64_t>(std::max(self->GetProbeCount(), 0));
    // Must mirror the loop in Read: one bool per set, and a block after each true one. A set of
    // zero probes still writes its empty block, since Read opens one whenever the bool is true.
    for (SHRecord* set : self->mpSets) {
        bool present = set != nullptr;
        stream->SerializeBool(&present);
        if (present) {
            stream->BeginBlock();
            if (bytes > 0) {
                stream->SerializeBytes(set, static_cast<uint32_t>(bytes));
            }
            stream->EndBlock();
        }
    }
    return MetaOpResult_Succeed;
}

int32_t LightProbeData::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* probe = static_cast<LightProbeData*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (probe == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    if (name != &probe->mName) {
        probe->mName = *name;
    }
    return MetaOpResult_Succeed;
}

// The coefficient sets are not registered as members, so the default serializer does not handle
// them; MetaSerialize carries them after the members.
void LightProbeData::DescribeMeta(MetaClassBuilder<LightProbeData>& meta) {
    meta.Extension("probe")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &LightProbeData::MetaSerialize>()
        .Operation<MetaOperation_SetObjectName, &LightProbeData::MetaSetName>()
        .Member<&LightProbeData::mName>("mName")
        .Member<&LightProbeData::mVersion>("mVersion")
        .Member<&LightProbeData::mTetrahedralMeshData>("mTetrahedralMeshData");
}
