#include "GameEngine/Render/MeshInstanceRecords.h"

#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Mesh/D3DMesh.h"

void MeshParameterBufferRef::Reset(K4EffectParameterBuffer* buffer) {
    if (buffer != nullptr) {
        buffer->AdjustRefCount(1);
    }
    K4EffectParameterBuffer* old = mpBuffer;
    mpBuffer = buffer;
    if (old != nullptr) {
        old->AdjustRefCount(-1);
    }
}

D3DMesh* RenderObject_MeshInstance::GetLoadedMesh() const {
    return !mhD3DMesh.IsEmpty() && mhD3DMesh.IsLoaded() ? mhD3DMesh.GetObject() : nullptr;
}

int32_t MeshLightEnvGroupIndex(int32_t index, int32_t objectDefault) {
    if (index == -1) {
        index = objectDefault;
    }
    if (index == -2) {
        return -2;
    }
    return index < 0 ? 0 : (index > 19 ? 19 : index);
}

int32_t LineGenerationVertexCount(const RenderObject_MeshMaterialInstance& material) {
    const uint32_t flags = material.mInstance.GetStateFlags();
    if ((flags & K4MaterialInstance::eState_LineSmooth) == 0 || (material.mMaterialFlags & 0x200) == 0) {
        return 18;
    }
    constexpr uint32_t kOthers = K4MaterialInstance::eState_LineCreases |
                                 K4MaterialInstance::eState_LineBoundaries |
                                 K4MaterialInstance::eState_LineJagged;
    return (flags & kOthers) != 0 ? 36 : 12;
}
