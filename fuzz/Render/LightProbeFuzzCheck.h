// The checks the light-probe fuzz target runs on every input, shared with the test that replays
// the corpus. The input is a whole serialized "probe" file. The read may fail, but what it keeps
// holds together; a probe that reads has corners that name its probes, neighbours within its
// tetrahedra, its sample operations stay within it for points inside and far outside, and it
// writes, reads back and writes again to the same bytes.
//
// The older layouts of the probe (file versions 0 and 1, whose members the probe no longer has)
// are registered as the layout database would hold them from their ".vers" files, so that
// inputs naming them in their class table reach the older-layout readers too.
#pragma once

#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Render/Lighting/LightProbeData.h"

#include <initializer_list>
#include <utility>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace light_probe_fuzz {

inline MetaClassDescription* ProbeType() {
    // The element types of the older layout are found by their hashes in a file's header.
    GetMetaClassDescription<LightProbeData::Tetrahedra>();
    GetMetaClassDescription<LightProbeData::ProbeSH>();
    GetMetaClassDescription<DCArray<LightProbeData::Tetrahedra>>();
    GetMetaClassDescription<DCArray<LightProbeData::ProbeSH>>();
    GetMetaClassDescription<DCArray<Vector3>>();
    return GetMetaClassDescription<LightProbeData>();
}

// The version words of the older layouts; inputs name them in their class table.
inline constexpr uint32_t kVersionZeroLayout = 0x51A70000u;
inline constexpr uint32_t kVersionOneLayout = 0x51A70001u;

// Registers the older layouts of the probe: version 1 stored the counts as members and the mesh
// raw after them, version 0 the probe mesh as described arrays. Every call does (the database
// keeps the first record of a layout), since a test may have emptied the database meanwhile.
inline void RegisterOlderLayouts() {
    ProbeType();
    MetaClassDescription* i32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* text = GetMetaClassDescription<String>();
    MetaClassDescription* points = GetMetaClassDescription<DCArray<Vector3>>();
    const auto record = [](uint32_t versionCrc,
                           std::initializer_list<std::pair<const char*, MetaClassDescription*>> members) {
        SerializedVersionInfo layout;
        layout.mTypeSymbolCrc = GetMetaClassDescription<LightProbeData>()->mHash;
        layout.mVersionCrc = versionCrc;
        layout.mbBlocked = true;
        for (const auto& [name, type] : members) {
            SerializedVersionInfo::MemberDesc member;
            member.mName = name;
            member.mTypeSymbolCrc = type->mHash;
            member.mbBlocked = (type->GetFlags() & MetaFlag_NoBlock) == 0;
            member.mSize = static_cast<int32_t>(type->mClassSize);
            layout.mMembers.push_back(member);
        }
        SerializedVersionInfo::AddToDatabase(layout);
    };
    record(kVersionOneLayout,
           {{"mName", text}, {"mVersion", i32}, {"mTetrahedraCount", i32}, {"mProbeCount", i32}});
    record(kVersionZeroLayout,
           {{"mName", text},
            {"mVersion", i32},
            {"mTetrahedra", GetMetaClassDescription<DCArray<LightProbeData::Tetrahedra>>()},
            {"mVertices", points},
            {"mHullRays", points},
            {"mProbeSH", GetMetaClassDescription<DCArray<LightProbeData::ProbeSH>>()},
            {"mTetrahedraCount", i32},
            {"mProbeCount", i32}});
}

inline int32_t ReadProbe(const Ptr<DataStream>& file, LightProbeData& probe, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &probe, ProbeType(), &LightProbeData::MetaSerialize,
                                              nullptr, failure);
}

inline std::vector<uint8_t> WriteProbe(LightProbeData& probe) {
    return serialized_object_fuzz::WriteObject(&probe, ProbeType(), &LightProbeData::MetaSerialize);
}

inline const char* CheckProbe(const LightProbeData& probe) {
    const TetrahedralMeshData& mesh = probe.mTetrahedralMeshData;
    if (mesh.mTetrahedraCount < 0 || mesh.mVertexCount < 0 ||
        (mesh.mTetrahedraCount + mesh.mVertexCount > 0 && mesh.mpBlock == nullptr)) {
        return "a probe that read has counts without a block";
    }
    for (int32_t i = 0; i < mesh.mTetrahedraCount; ++i) {
        const TetrahedralMeshData::Tetrahedron& t = mesh.mpTetrahedra[i];
        for (int k = 0; k < 4; ++k) {
            if (t.mCorners[k] >= mesh.mVertexCount) {
                return "a corner names a probe the file does not hold";
            }
            if (t.mNeighbours[k] >= mesh.mTetrahedraCount) {
                return "a neighbour names a tetrahedron the file does not hold";
            }
        }
    }
    const Vector3 points[3] = {{0.0f, 0.0f, 0.0f}, {0.3f, 0.2f, 0.1f}, {1e30f, -1e30f, 1e30f}};
    for (const Vector3& point : points) {
        LightProbeSample sample;
        if (probe.UpdateSample(point, sample) &&
            (sample.mTetrahedron < 0 || sample.mTetrahedron >= mesh.mTetrahedraCount)) {
            return "a sample landed outside the mesh";
        }
        for (int32_t set = 0; set < LightProbeData::kSetCount; ++set) {
            probe.AccumulateSH(sample, set);
        }
    }
    return nullptr;
}

} // namespace light_probe_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* LightProbeFuzzCheck(const uint8_t* data, size_t size) {
    using namespace light_probe_fuzz;
    RegisterOlderLayouts();
    LightProbeData probe;
    int32_t result = -1;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, probe, &light_probe_fuzz::ReadProbe, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        // The probe's own reader keeps nothing when it fails; a read that fails after the probe
        // read whole (in the stream around it) leaves the probe as read, which must hold together.
        return CheckProbe(probe);
    }
    if (const char* failure = CheckProbe(probe)) {
        return failure;
    }
    return serialized_object_fuzz::CheckRewrite(probe, &light_probe_fuzz::ReadProbe,
                                                &light_probe_fuzz::WriteProbe);
}
