// Drawing one mesh instance: its level of detail, skinning, level constants and batches.
#include "GameEngine/Render/RenderObject_Mesh.h"

void RenderObject_Mesh::DrawMeshInstance(const RenderObjectFrameParams&, Camera*, int32_t,
                                         const MeshLightData&, const MeshViewEntry*, int32_t,
                                         SkeletonInstance*, float) {}

void RenderObject_Mesh::DrawMeshLODInstance(const RenderObjectFrameParams&, uint32_t, K4GFXVertexState*,
                                            const K4MeshData&, const K4MeshLOD&, MeshInstance&,
                                            MeshLODInstance&, MeshDrawView*, int32_t, SkeletonInstance*,
                                            const MeshLightData&, float, int32_t) {}

void RenderObject_Mesh::SetupGPUSkinning(const RenderObjectFrameParams&, const K4MeshLOD&, MeshInstance&,
                                         MeshLODInstance&, SkeletonInstance*, EffectParameterSet&, int32_t) {}
