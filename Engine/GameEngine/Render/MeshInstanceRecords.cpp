/*
 * Answers small per-batch questions for drawing and keeps a texture instance in step with its
 * texture. The texture methods share mpObservedTexture, which is non-null exactly while the
 * instance's delegate is on that texture's callback ring. GetTexture sets it, and OnTextureChanged
 * and SetTexture clear it after unregistering and then mark the owner dirty.
 */
#include "GameEngine/Render/MeshInstanceRecords.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Mesh/D3DMesh.h"

int32_t MeshLightEnvGroupIndex(int32_t index, int32_t objectDefault) {
    // Substitution comes before the other tests, so a default of -2 also answers none, while a
    // default of -1 ends as 0 and one of 25 as 19.
    if (index == -1) {
        index = objectDefault;
    }
    if (index == kMeshLightEnvNoGroup) {
        return kMeshLightEnvNoGroup;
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
    // One of the three bits is enough and more add nothing: smooth with creases and jagged is
    // still 36.
    return (flags & kOthers) != 0 ? 36 : 12;
}

K4Texture* RenderObject_MeshTextureInstance::GetTexture() {
    HandleObjectInfo* info = mhTexture.GetHandleObjectInfo();
    if (info == nullptr) {
        return mpObservedTexture;
    }
    // Stamps the record as used this frame and loads the texture when it is not loaded.
    auto* texture = static_cast<K4Texture*>(info->GetObject());
    // Already registered, so adding the delegate again would put it on the ring twice.
    if (mpObservedTexture != nullptr) {
        return mpObservedTexture;
    }
    if (texture != nullptr) {
        texture->mChangeCallbacks.AddCallback(
            MakeMethodDelegate(this, &RenderObject_MeshTextureInstance::OnTextureChanged));
        mpObservedTexture = texture;
    }
    return texture;
}

void RenderObject_MeshTextureInstance::OnTextureChanged(K4Texture& texture) {
    // The ring lets a delegate remove itself while it is called; the next GetTexture registers
    // again, so the instance is never on a ring twice.
    RenderObject_Mesh::UnregisterTextureCallback(texture.mChangeCallbacks, this);
    mpObservedTexture = nullptr;
    if (mpRenderObject != nullptr) {
        mpRenderObject->SetDirtyFlags(RenderObject_MeshTriangleSetInstance::kDirtyTextureBindings, 2);
        mpRenderObject->MergeDirtyFlags();
    }
}

void RenderObject_MeshTextureInstance::SetTexture(const Handle<K4Texture>& texture) {
    if (texture.GetHandleObjectInfo() == mhTexture.GetHandleObjectInfo()) {
        return;
    }
    // GetTexture prefers the observed texture over the handle's, so keeping it here would go on
    // returning the old texture.
    if (mpObservedTexture != nullptr) {
        RenderObject_Mesh::UnregisterTextureCallback(mpObservedTexture->mChangeCallbacks, this);
        mpObservedTexture = nullptr;
    }
    mhTexture = texture;
    if (mpRenderObject != nullptr) {
        // 0x1C is 0x4, 0x8 and 0x10: texture bindings, lighting and render state.
        mpRenderObject->SetDirtyFlags(0x1C, 2);
    }
}
