// MeshLODSkinning: the per-frame decisions of drawing one mesh instance that do not depend on a
// single batch: which level of detail is drawn, whether that level draws at all, how the
// instance is skinned (not at all, bone matrices read by the vertex shader, a compute dispatch
// or a processor job), which ring slot and vertex state of the instance that frame uses, the
// box that skinned positions are packed into, the passes each batch list takes, the level's
// constant block and the records the shadow culling reads; the 3x4 bone matrices the device
// reads, the compute skinning range and effect; and the hook through which the frame's
// bone-matrix upload, a service of the layers above, answers.
//
// Invariants: the ring counter is reduced modulo the ring size (5 processor slots, 2 compute
// slots) before it is used, so an instance that changes mode starts from a valid slot; the
// vertex-state slot of a skinned draw is 2s (+1 in a frame whose level differs from the last
// one, which has no previous-frame positions), offset by 4 for processor skinning. A mesh that
// may be skinned on the processor has no unskinned vertex state: drawn without a skeleton it
// draws nothing (nor when its bone-matrix flag is clear, which leaves it unskinned as well).
//
// Threads: pure functions and the preference read, on the main thread while a frame is built;
// the hook is installed on the main thread between frames.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/Symbol.h"
#include "Render/Mesh/D3DMesh.h"

#include <cstdint>

class GFXFrameContext;
struct EffectParameterSet;
struct MeshSkinningBones;

enum MeshSkinningMode : int32_t {
    eMeshSkinning_None = 0,         // no bone matrices
    eMeshSkinning_CPU = 1,          // a processor job writes the skinned streams, ring of 5
    eMeshSkinning_BoneMatrices = 2, // the vertex shader reads the frame's bone matrices
    eMeshSkinning_Compute = 3,      // a compute dispatch writes the skinned streams, ring of 2
};

constexpr uint32_t kMeshCPUSkinningRingSize = 5;
constexpr uint32_t kMeshComputeSkinningRingSize = 2;
// Pass-type bits of a draw: 22 pass ids; id 15 is the shadow-map pass.
constexpr uint32_t kMeshAllPassTypes = 0x3FFFFF;
constexpr uint32_t kMeshShadowMapPassBit = 0x8000;

// The user's choice for mesh bones a skeleton lacks: true uses the skeleton's first matrix,
// false (or absent) the identity. An engine preference known by this key only.
inline const Symbol kUnmappedBonesUseFirstMatrixPreference{0x9959EBBF12F297EDull};
bool ReadUnmappedBonesUseFirstMatrix();

// The level drawn at measure (the instance's on-screen size): the level for measure x lodScale x
// globalScale, then, when levels are enabled, moved by bias and kept within the mesh's levels;
// level 0 when they are disabled. -1 for a mesh without levels.
int32_t SelectMeshLODIndex(const K4MeshData& mesh, float measure, float lodScale, float globalScale,
                           bool lodFeature, int32_t bias);

// False when the level draws nothing this frame: it has no primitives, or it is a level above 0
// whose pixel size is below 1.
inline bool MeshLODDraws(const K4MeshLOD& lod, int32_t lodIndex) {
    return lod.mNumPrimitives != 0 && !(lodIndex > 0 && lod.mPixelSize < 1.0f);
}

struct MeshSkinningChoice {
    MeshSkinningMode mMode = eMeshSkinning_None;
    uint32_t mRingSlot = 0;
    // Slot of the instance's vertex-state set the draw uses (0 unskinned and bone matrices;
    // 0..3 compute; 4..13 processor skinning).
    uint32_t mVertexStateSlot = 0;
    // False for a mesh that may be skinned on the processor drawn unskinned (without a
    // skeleton instance, or without the bone-matrix flag): it has no vertex state for that.
    bool mbDraws = true;
};

// How one frame's draw of an instance is skinned. meshFlags: K4MeshData::mFlags; computeAllowed:
// compute passes are in use and compute skinning is enabled (read only for a mesh that may be
// skinned by compute and is drawn with a skeleton: MeshComputeSkinningAsked). skinningFrame is
// the instance's ring counter, reduced here for the ring of the chosen mode. Inline: every mesh
// instance takes it every frame, and nearly all of them leave by the first test.
inline MeshSkinningChoice ChooseMeshSkinning(uint32_t meshFlags, bool hasSkeleton, bool hasLocalTransforms,
                                             bool computeAllowed, uint32_t& skinningFrame, int32_t lodIndex,
                                             int32_t lastLODIndex) {
    MeshSkinningChoice choice;
    const bool cpuSkinnable = (meshFlags & K4MeshData::kFlagCPUSkinning) != 0;
    if ((meshFlags & K4MeshData::kFlagDeformable) == 0 || !hasSkeleton) {
        choice.mMode = hasLocalTransforms ? eMeshSkinning_BoneMatrices : eMeshSkinning_None;
        // A mesh that may be skinned on the processor has no unskinned vertex state to draw with.
        choice.mbDraws = !cpuSkinnable;
        return choice;
    }
    if ((meshFlags & K4MeshData::kFlagComputeSkinning) != 0 && computeAllowed) {
        choice.mMode = eMeshSkinning_Compute;
    } else if (cpuSkinnable) {
        choice.mMode = eMeshSkinning_CPU;
    } else {
        choice.mMode = eMeshSkinning_BoneMatrices;
        return choice;
    }
    const uint32_t ring =
        choice.mMode == eMeshSkinning_CPU ? kMeshCPUSkinningRingSize : kMeshComputeSkinningRingSize;
    skinningFrame %= ring;
    choice.mRingSlot = skinningFrame;
    const uint32_t pair = 2 * choice.mRingSlot + (lodIndex != lastLODIndex ? 1u : 0u);
    choice.mVertexStateSlot = choice.mMode == eMeshSkinning_CPU ? pair + 4 : pair;
    return choice;
}

// Whether ChooseMeshSkinning reads computeAllowed for a draw: the mesh may be skinned by compute
// and is drawn with bone matrices and a skeleton. The configuration behind computeAllowed is read
// only then.
inline bool MeshComputeSkinningAsked(uint32_t meshFlags, bool hasSkeleton) {
    constexpr uint32_t kBoth = K4MeshData::kFlagDeformable | K4MeshData::kFlagComputeSkinning;
    return hasSkeleton && (meshFlags & kBoth) == kBoth;
}

// After the draw: advances the ring counter of a processor or compute draw and remembers the
// level drawn.
inline void FinishMeshSkinningFrame(MeshSkinningMode mode, int32_t lodIndex, uint32_t& skinningFrame,
                                    int32_t& lastLODIndex) {
    if (mode == eMeshSkinning_CPU || mode == eMeshSkinning_Compute) {
        ++skinningFrame;
    }
    lastLODIndex = lodIndex;
}

// The per-axis scale and bias that map box onto 0..1 (scale 1 / (max - min), bias -min x scale);
// processor-skinned positions are written in that range. An axis the box does not span gets
// scale and bias 0 (every position of a flat mesh lies on its box's plane there).
void MeshSkinningBoxScaleBias(const BoundingBox& box, Vector3& scale, Vector3& bias);

// The passes batch list list takes of passMask: list 0 (the ordinary batches) every pass but the
// shadow map, list 1 (the shadow batches) only the shadow map.
inline uint32_t MeshBatchListPassMask(int32_t list, uint32_t passMask) {
    return list == 0 ? passMask & ~kMeshShadowMapPassBit : passMask & kMeshShadowMapPassBit;
}

// Bytes of a level's constant block.
constexpr uint32_t kMeshLODConstantBytes = 128;
// Writes a level's constant block: the light-map scale and offset, the mesh's four
// texture-coordinate transforms, its position scale, offset and w scale, the two light-map
// parameters and the light-map index.
void WriteMeshLODConstants(uint8_t (&out)[kMeshLODConstantBytes], const Vector4& lightmapScaleOffset,
                           const K4MeshData& mesh, const float (&lightmapParams)[2], uint32_t lightmapIndex);

// One shadow batch's cull record: the world-space centre and radius of sphere (the batch's own,
// or the object's cull sphere for a deformable instance) scaled by scaleMax and placed by world,
// the batch's first index, primitive count and base index, then 0.
struct MeshShadowCullRecord {
    float mCenter[3] = {};
    float mRadius = 0.0f;
    uint32_t mStartIndex = 0;
    uint32_t mNumPrimitives = 0;
    uint32_t mBaseIndex = 0;
    uint32_t mPad = 0;
};
static_assert(sizeof(MeshShadowCullRecord) == 32);
MeshShadowCullRecord MakeMeshShadowCullRecord(const Sphere& sphere, float scaleMax, const Matrix4& world,
                                              const K4MeshBatch& batch);

// Bytes of one bone as the graphics device reads it: three rows of four floats.
constexpr uint32_t kMeshBoneMatrix3x4Bytes = 48;
// Writes bones.mBoneCount 3x4 matrices to out (12 floats each), the bone palette of the
// skinning shaders (WriteBonePalette): the first three columns of each bone's 4x4 matrix, each
// written as a row of four (m00 m10 m20 m30, m01 m11 m21 m31, m02 m12 m22 m32). Bones resolve as
// for processor skinning: an entry below 0 (every entry without a map) takes the skeleton's first
// matrix by the user's choice, else the identity; an entry past the skeleton's matrices (or no
// matrices at all) takes the identity.
void PackMeshBoneMatrices3x4(float* out, const MeshSkinningBones& bones);

// The frame's bone-matrix upload: count 3x4 matrices (kMeshBoneMatrix3x4Bytes each, row after
// row) handed to pool for context's frame, bound into parameters. The pool belongs to the frame
// building above the mesh object, which installs the hook; without one nothing is uploaded.
// The matrices live only for the call. The result is ignored by the mesh object. The hook
// binds by pushing a group of its own onto parameters and never writes the groups parameters
// already links: those may be kept across frames and read by frames still queued.
using MeshBoneMatrixUploadHook = bool (*)(void* pool, GFXFrameContext* context,
                                          EffectParameterSet& parameters, const float* matrices,
                                          uint32_t count);
// Installs hook (null: none). Main thread, between frames.
void SetMeshBoneMatrixUploadHook(MeshBoneMatrixUploadHook hook);
bool UploadMeshBoneMatrices(void* pool, GFXFrameContext* context, EffectParameterSet& parameters,
                            const float* matrices, uint32_t count);

// The vertex range a compute skinning dispatch covers: first lowered to a multiple of 4, the
// count grown by what that adds.
void MeshComputeSkinningRange(uint32_t vertexStart, uint32_t vertexCount, uint32_t& first, uint32_t& count);
// The effect type of the compute skinning dispatch for normalCount skinned normal-type streams
// (0 to 3), the variant reading three-float positions when float3Positions is set; -1 for a
// count above 3.
int32_t MeshComputeSkinningEffect(uint32_t normalCount, bool float3Positions);
// A stream's binding over [first, first + count) vertices of stride bytes: the first 32-bit
// word in the low half, the word count in the high half. False when either does not fit 32 bits.
bool MeshStreamWordRange(uint32_t stride, uint32_t first, uint32_t count, uint64_t& value);
