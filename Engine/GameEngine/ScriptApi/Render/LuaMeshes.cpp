// The mesh, texture and photo script functions: a mesh's vertex count, its materials and their
// blend modes, the global mesh level-of-detail scale, whether a texture has mips, and a
// texture's filtering switch. The rest of the family (diffuse textures, pixel reads, visible
// rectangles, texture collision tests, photo slots) gives fixed answers and changes nothing.
//
// Mesh and texture arguments are a resource name (the class's extension added when missing), a
// Symbol value or a resource object. Reading one loads nothing; the functions that look inside
// load the resource at once, on the main thread. A resource that names nothing or does not load
// answers as the rows say (0, nil or nothing); no function raises an error.
#include "Core/Math/Color.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Mesh/D3DMesh.h"

#include "lua.h"

namespace {

Handle<D3DMesh> MeshResourceArg(const ScriptArguments& args, int index) {
    return Handle<D3DMesh>(args.Resource(index, GetMetaClassDescription<D3DMesh>()));
}

Handle<K4Texture> TextureResourceArg(const ScriptArguments& args, int index) {
    return Handle<K4Texture>(args.Resource(index, GetMetaClassDescription<K4Texture>()));
}

int MeshOrTextureNoEffect(const ScriptArguments& args) {
    args.Clear();
    return 0;
}

// --- Meshes ---

ENGINE_SCRIPT_API(Meshes, MeshGetVertCount, "O") {
    const Handle<D3DMesh> handle = MeshResourceArg(args, 1);
    args.Clear();
    const D3DMesh* mesh = handle.GetObject();
    return args.PushNumber(mesh != nullptr ? mesh->mMeshData.mVertexCount : 0);
}

// The blend mode of the material in a slot (0-based, truncated toward zero): 0 when the
// material does not load or has no blend mode; nil for a slot outside the mesh's list.
ENGINE_SCRIPT_API(Meshes, MeshGetAlphaMode, "On") {
    const Handle<D3DMesh> handle = MeshResourceArg(args, 1);
    const int64_t index = args.Int64(2, 0);
    args.Clear();
    const D3DMesh* mesh = handle.GetObject();
    if (mesh == nullptr || index < 0 || index >= mesh->mMeshData.mMaterials.GetSize()) {
        return args.PushNil();
    }
    return args.PushNumber(
        MaterialGetBlendMode(mesh->mMeshData.mMaterials[static_cast<int>(index)].mhMaterial));
}

// The materials' resource objects as a list in slot order; a slot without a material is
// skipped.
ENGINE_SCRIPT_API(Meshes, MeshGetMaterials, "O") {
    const Handle<D3DMesh> handle = MeshResourceArg(args, 1);
    args.Clear();
    const D3DMesh* mesh = handle.GetObject();
    if (mesh == nullptr) {
        return args.PushNil();
    }
    const DCArray<K4MeshMaterial>& materials = mesh->mMeshData.mMaterials;
    if (!args.Room(3)) {
        return 0;
    }
    lua_State* state = args.State();
    lua_createtable(state, materials.GetSize(), 0);
    lua_Integer next = 0;
    for (int i = 0; i < materials.GetSize(); ++i) {
        if (ScriptManager::PushHandleScriptObject(state, materials[i].mhMaterial) == 1) {
            lua_rawseti(state, -2, ++next);
        }
    }
    return 1;
}

// The scale is read back for a debug line the release engine does not print.
ENGINE_SCRIPT_API(Meshes, MeshSetGlobalLODScale, "n") {
    const float scale = args.Float(1, 0.0f);
    args.Clear();
    RenderConfig::SetMeshLODScale(scale);
    return 0;
}

ENGINE_SCRIPT_API(Meshes, MeshGetGlobalLODScale, "") {
    args.Clear();
    return args.PushNumber(RenderConfig::GetMeshLODScale());
}

// Loads the mesh and answers nil: meshes keep no single diffuse texture.
ENGINE_SCRIPT_API(Meshes, MeshGetDiffuseTexture, "O") {
    const Handle<D3DMesh> handle = MeshResourceArg(args, 1);
    args.Clear();
    handle.EnsureLoaded();
    return args.PushNil();
}

// Reads both arguments and changes nothing.
ENGINE_SCRIPT_API(Meshes, MeshSetDiffuseTexture, "OO") {
    MeshResourceArg(args, 1);
    TextureResourceArg(args, 2);
    return MeshOrTextureNoEffect(args);
}

ENGINE_SCRIPT_API(Meshes, MeshSetAlphaMode, "") {
    return MeshOrTextureNoEffect(args);
}

// --- Textures and photos ---

ENGINE_SCRIPT_API(PhotosAndTextures, TextureGetMipMapping, "O") {
    const Handle<K4Texture> handle = TextureResourceArg(args, 1);
    args.Clear();
    const K4Texture* texture = handle.GetObject();
    return texture != nullptr ? args.PushBool(texture->mNumMipLevels > 1) : args.PushNil();
}

// Switches the sampler's filter field (1 filtered, 0 not); the other fields keep their values.
ENGINE_SCRIPT_API(PhotosAndTextures, TextureSetFiltering, "Ob") {
    const Handle<K4Texture> handle = TextureResourceArg(args, 1);
    const bool filtered = args.Bool(2, false);
    args.Clear();
    if (K4Texture* texture = handle.GetObject()) {
        SamplerStateFields::SetField(texture->mSamplerState, eSamplerState_Filter, filtered ? 1u : 0u);
    }
    return 0;
}

// Always opaque black; the texture is not read.
ENGINE_SCRIPT_API(PhotosAndTextures, TextureGetPixel, "Onn") {
    args.Clear();
    return ScriptManager::PushColor(args.State(), Color(0.0f, 0.0f, 0.0f, 1.0f));
}

ENGINE_SCRIPT_API(PhotosAndTextures, TextureGetVisibleRectangle, "O") {
    const Handle<K4Texture> handle = TextureResourceArg(args, 1);
    args.Clear();
    handle.EnsureLoaded();
    return args.PushNil();
}

// No collision test is made: the answer is always 0.
ENGINE_SCRIPT_API(PhotosAndTextures, TextureTestCollision, "OvvOvv") {
    args.Clear();
    return args.PushNumber(0);
}

ENGINE_SCRIPT_API(PhotosAndTextures, TextureTestCollision2, "OOvn") {
    args.Clear();
    return args.PushNumber(0);
}

ENGINE_SCRIPT_API(PhotosAndTextures, Photo_IsSlotUsed, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(PhotosAndTextures, Photo_IsPhotoReady, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(PhotosAndTextures, Photo_GetPhotoTexture, "") {
    args.Clear();
    return args.PushNil();
}

ENGINE_SCRIPT_API(PhotosAndTextures, Photo_CapturePhoto, "") {
    return MeshOrTextureNoEffect(args);
}

ENGINE_SCRIPT_API(PhotosAndTextures, Photo_SavePhotos, "") {
    return MeshOrTextureNoEffect(args);
}

ENGINE_SCRIPT_API(PhotosAndTextures, Photo_LoadPhotos, "") {
    return MeshOrTextureNoEffect(args);
}

} // namespace
