// LightProbeData: the baked light-probe resource ("probe"): probe points joined into a
// tetrahedral mesh (vertex j is probe j) and, per probe, up to four sets of the first four
// spherical-harmonic coefficients of red, green and blue, 16 bits each. A drawn object keeps a
// LightProbeSample that UpdateSample relocates and AccumulateSH blends the four surrounding
// probes into; both report change so callers rebuild their parameters only then.
//
// Coefficient encoding: a stored s stands for sign(s) x 16 x (s / 32767)^2 (the square root
// spends the 16 bits on small values; magnitudes above 16 clamp). Files of versions 1 to 4
// stored s x 32 / 32767 and are converted as they are read.
//
// Stream form (version 6 is written; 0 to 6 are read, anything else is refused): the members
// mName, mVersion and mTetrahedralMeshData, then for each set 0 to 3 a bool and, when set, a
// block of probe count x 24 bytes. Versions 0 and 1 came as older members (read through a
// missing-member handler into a temporary record) and are converted.
//
// Invariant: each present set holds mTetrahedralMeshData.mVertexCount records; every corner of
// the mesh names a probe. Copies are deep: each set has one owner.
// Lifetime: made by the resource cache when a "probe" file loads, read-only afterwards.
// Threads: the sample operations only read the resource; any thread may call them.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/SArray.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Render/Lighting/TetrahedralMeshData.h"

#include <cstdint>

class MetaStream;

// A drawn object's probe lookup and its blended result; owned by the caller, kept between frames.
struct LightProbeSample {
    // Row k: (Rk, Gk, Bk, w); the owner sets w.
    float mRows[4][4] = {};
    float mWeights[4] = {};
    int32_t mTetrahedron = -1;
    int32_t mProbes[4] = {};
    int32_t mProbeCount = 0;
};

struct LightProbeData {
    static constexpr int32_t kSetCount = 4;
    static constexpr int32_t kCurrentVersion = 6;
    static constexpr uint32_t kRecordBytes = 24;
    static constexpr uint32_t kLegacyRecordBytes = 56;

    // One probe's coefficients 0 to 3 of each colour: R0 R1 R2 R3 G0 .. G3 B0 .. B3.
    struct SHRecord {
        int16_t mValues[12];
    };
    static_assert(sizeof(SHRecord) == kRecordBytes);

    // Records of the older (version 0) layout, read only while a file of it loads.
    struct Tetrahedra {
        SArray<int32_t, 4> mPointIndex{};
        SArray<int32_t, 4> mNeighbourIndex{};
        Matrix4 mMatrix;

        static void DescribeMeta(MetaClassBuilder<Tetrahedra>& meta);
    };
    struct ProbeSH {
        SArray<float, 9> mRed{};
        SArray<float, 9> mGreen{};
        SArray<float, 9> mBlue{};

        static void DescribeMeta(MetaClassBuilder<ProbeSH>& meta);
    };

    String mName;
    int32_t mVersion = 0;
    TetrahedralMeshData mTetrahedralMeshData;
    SHRecord* mpSets[kSetCount] = {};

    LightProbeData() = default;
    LightProbeData(const LightProbeData& other);
    LightProbeData& operator=(const LightProbeData& other);
    ~LightProbeData();

    int32_t GetProbeCount() const { return mTetrahedralMeshData.mVertexCount; }

    // True when the sample's tetrahedron or weights changed; a position outside the probes'
    // hull keeps the last location once there is one.
    bool UpdateSample(const Vector3& position, LightProbeSample& sample) const;
    // Blends set index into the sample's rows; true when any of the twelve values changed by more
    // than 1e-6. A missing set or an unlocated sample gives zeros.
    bool AccumulateSH(LightProbeSample& sample, int32_t set) const;
    // Set index, allocated (16-byte aligned) when missing; null when it cannot be had.
    SHRecord* EnsureSHSet(int32_t set);

    static float DecodeCoefficient(int16_t stored);
    static int16_t EncodeCoefficient(float value);
    // (decode(Rk), decode(Gk), decode(Bk), 1).
    static void DecodeSHCoefficient(const SHRecord& record, int32_t k, float out[4]);

    static void DescribeMeta(MetaClassBuilder<LightProbeData>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // The cache names a loaded probe: the resource name becomes mName (userData: a String).
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

private:
    struct LegacyRecord;
    static bool HandleLegacyMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                   void* userData);
    void FreeSets();
    int32_t Read(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member);
    bool ReadLegacySH(MetaStream& stream);
    bool ConvertLegacy(MetaStream& stream, LegacyRecord& legacy);
};
ENGINE_TYPE_NAME(LightProbeData);
ENGINE_TYPE_NAME_AS(LightProbeData::Tetrahedra, "LightProbeData::Tetrahedra");
ENGINE_TYPE_NAME_AS(LightProbeData::ProbeSH, "LightProbeData::ProbeSH");
