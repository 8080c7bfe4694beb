#include "GameEngine/Render/MeshLODSkinning.h"

#include "GameEngine/Application/GameEngine.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Lighting/Shadows/SceneConstants.h"
#include "Render/Mesh/K4MeshCPUSkinningJob.h"
#include "Render/Mesh/MeshServices.h"

#include <algorithm>
#include <cstring>

bool ReadUnmappedBonesUseFirstMatrix() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    const bool* value =
        set != nullptr ? set->GetKeyValue<bool>(kUnmappedBonesUseFirstMatrixPreference) : nullptr;
    return value != nullptr && *value;
}

int32_t SelectMeshLODIndex(const K4MeshData& mesh, float measure, float lodScale, float globalScale,
                           bool lodFeature, int32_t bias) {
    const int32_t count = mesh.mLODs.GetSize();
    if (count <= 0) {
        return -1;
    }
    if (!lodFeature) {
        return 0;
    }
    const int32_t chosen = MeshServices::GetLODIndexForPixelSize(mesh, measure * lodScale * globalScale);
    // 64-bit so that an extreme bias cannot overflow before the clamp.
    const int64_t moved = int64_t{chosen} + bias;
    return static_cast<int32_t>(std::clamp<int64_t>(moved, 0, count - 1));
}

void MeshSkinningBoxScaleBias(const BoundingBox& box, Vector3& scale, Vector3& bias) {
    scale =
        Vector3(RenderInverseExtent(box.mMax.x - box.mMin.x), RenderInverseExtent(box.mMax.y - box.mMin.y),
                RenderInverseExtent(box.mMax.z - box.mMin.z));
    // A flat axis (scale 0) writes every position as 0: its bias stays 0 too.
    bias = Vector3(scale.x == 0.0f ? 0.0f : -box.mMin.x * scale.x,
                   scale.y == 0.0f ? 0.0f : -box.mMin.y * scale.y,
                   scale.z == 0.0f ? 0.0f : -box.mMin.z * scale.z);
}

void WriteMeshLODConstants(uint8_t (&out)[kMeshLODConstantBytes], const Vector4& lightmapScaleOffset,
                           const K4MeshData& mesh, const float (&lightmapParams)[2], uint32_t lightmapIndex) {
    float words[31];
    int32_t n = 0;
    words[n++] = lightmapScaleOffset.x;
    words[n++] = lightmapScaleOffset.y;
    words[n++] = lightmapScaleOffset.z;
    words[n++] = lightmapScaleOffset.w;
    for (const K4MeshTexCoordTransform& transform : mesh.mTexCoordTransforms) {
        words[n++] = transform.mScale.x;
        words[n++] = transform.mScale.y;
        words[n++] = transform.mOffset.x;
        words[n++] = transform.mOffset.y;
    }
    for (const Vector3* v : {&mesh.mPositionScale, &mesh.mPositionOffset, &mesh.mPositionWScale}) {
        words[n++] = v->x;
        words[n++] = v->y;
        words[n++] = v->z;
    }
    words[n++] = lightmapParams[0];
    words[n++] = lightmapParams[1];
    std::memcpy(out, words, sizeof(words));
    std::memcpy(out + sizeof(words), &lightmapIndex, sizeof(lightmapIndex));
}

MeshShadowCullRecord MakeMeshShadowCullRecord(const Sphere& sphere, float scaleMax, const Matrix4& world,
                                              const K4MeshBatch& batch) {
    const Vector3 c = sphere.mCenter * scaleMax;
    MeshShadowCullRecord record;
    for (int32_t column = 0; column < 3; ++column) {
        record.mCenter[column] =
            c.x * world(0, column) + c.y * world(1, column) + c.z * world(2, column) + world(3, column);
    }
    record.mRadius = sphere.mRadius * scaleMax;
    record.mStartIndex = batch.mStartIndex;
    record.mNumPrimitives = batch.mNumPrimitives;
    record.mBaseIndex = batch.mBaseIndex;
    return record;
}

void PackMeshBoneMatrices3x4(float* out, const MeshSkinningBones& bones) {
    if (bones.mpBoneIndexMap != nullptr) {
        WriteBonePalette(out, bones.mpSkeletonMatrices, bones.mSkeletonMatrixCount, bones.mpBoneIndexMap,
                         bones.mBoneCount, bones.mbUnmappedUsesFirstMatrix);
        return;
    }
    // Without a map every bone is unmapped.
    constexpr int32_t kUnmapped = -1;
    for (uint32_t bone = 0; bone < bones.mBoneCount; ++bone) {
        WriteBonePalette(out + size_t{bone} * SceneConstants::kPaletteEntryFloats, bones.mpSkeletonMatrices,
                         bones.mSkeletonMatrixCount, &kUnmapped, 1, bones.mbUnmappedUsesFirstMatrix);
    }
}

namespace {
MeshBoneMatrixUploadHook gMeshBoneMatrixUpload = nullptr;
} // namespace

void SetMeshBoneMatrixUploadHook(MeshBoneMatrixUploadHook hook) {
    gMeshBoneMatrixUpload = hook;
}

bool UploadMeshBoneMatrices(void* pool, GFXFrameContext* context, EffectParameterSet& parameters,
                            const float* matrices, uint32_t count) {
    return gMeshBoneMatrixUpload != nullptr &&
           gMeshBoneMatrixUpload(pool, context, parameters, matrices, count);
}

void MeshComputeSkinningRange(uint32_t vertexStart, uint32_t vertexCount, uint32_t& first, uint32_t& count) {
    first = vertexStart & ~3u;
    count = vertexCount + (vertexStart - first);
}

int32_t MeshComputeSkinningEffect(uint32_t normalCount, bool float3Positions) {
    if (normalCount > 3) {
        return -1;
    }
    const int32_t base = float3Positions ? eEffectType_CS_ApplySkinning_Float3Position_0Normal
                                         : eEffectType_CS_ApplySkinning_0Normal;
    return base + static_cast<int32_t>(normalCount);
}

bool MeshStreamWordRange(uint32_t stride, uint32_t first, uint32_t count, uint64_t& value) {
    const uint64_t firstWord = uint64_t{stride} * first / 4;
    const uint64_t words = uint64_t{stride} * count / 4;
    if (firstWord > 0xFFFFFFFFu || words > 0xFFFFFFFFu) {
        return false;
    }
    value = firstWord | words << 32;
    return true;
}
