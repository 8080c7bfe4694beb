// The checks the light-probe fuzz target runs on every input, shared with the test that replays
// the corpus. The input is a whole serialized "probe" file. The read may fail, but what it keeps
// holds together; a probe that reads has corners that name its probes, neighbours within its
// tetrahedra, its sample operations stay within it for points inside and far outside, and it
// writes, reads back and writes again to the same bytes.
#pragma once

#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Lighting/LightProbeData.h"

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
