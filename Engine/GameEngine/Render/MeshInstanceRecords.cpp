#include "GameEngine/Render/MeshInstanceRecords.h"

#include "Render/Mesh/D3DMesh.h"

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
