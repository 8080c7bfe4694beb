// The per-object records a RenderObject_Mesh keeps for the meshes it draws: one texture
// instance per distinct texture use of its meshes, one material instance per distinct material
// resource (both shared by all its meshes), and one mesh instance per distinct loaded mesh,
// which maps its mesh's texture and material lists onto the two shared tables.
//
// Invariant: every index in a mesh instance's mTextureMap and mMaterialMap names an entry of
// its render object's tables (they are rebuilt together, and emptied together).
//
// Lifetime: owned by their RenderObject_Mesh; material instances are held by pointer because
// their key callbacks are bound to their address. Threads: main thread.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Sphere.h"
#include "Core/Symbol.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>
#include <vector>

class D3DMesh;
class K4Texture;
class RenderObject_Mesh;

// One distinct texture use: a texture with one texture type, over the bounds and the largest
// texel density of the mesh textures merged into it.
struct RenderObject_MeshTextureInstance {
    RenderObject_Mesh* mpRenderObject = nullptr;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    int32_t mTextureType = -1;
    Handle<K4Texture> mhTexture;
    K4Texture* mpObservedTexture = nullptr;
    float mMaxObjAreaPerUVArea = 0.0f;
};

// One distinct material of the object: the material layer's instance with what the mesh side
// keeps beside it (bounds of the geometry it draws, its light group and material flags).
struct RenderObject_MeshMaterialInstance {
    K4MaterialInstance mInstance;
    Handle<PropertySet> mhMaterial;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    Symbol mLightGroupName;
    int32_t mLightGroupInstanceIndex = -1;
    // 0x200: the material draws NPR lines.
    uint32_t mMaterialFlags = 0;
};

// One mesh drawn by the object.
struct RenderObject_MeshInstance {
    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    Handle<D3DMesh> mhD3DMesh;
    RenderObject_Mesh* mpRenderObject = nullptr;
    // For each entry of the mesh's texture and material lists, the index of its instance.
    std::vector<int32_t> mTextureMap;
    std::vector<int32_t> mMaterialMap;
    // OR of the material flags of the instances in mMaterialMap; 0x200: NPR lines.
    uint32_t mRenderFlags = 0;
    uint32_t mPassMask = 0;
    bool mbDeformable = false;
    bool mbInitialized = false;
    bool mbVisible = true;

    // The mesh when it is loaded (nothing is loaded here), else null.
    D3DMesh* GetLoadedMesh() const;
};

// The light-environment group index rule: -1 stands for the object's default group; -2 means
// none (answered as -2); any other value is clamped to 0..19.
int32_t MeshLightEnvGroupIndex(int32_t index, int32_t objectDefault);
