// The per-mesh property set and the dependency lists of a mesh (D3DMesh members declared in
// D3DMesh.h).
#include "Render/Mesh/D3DMesh.h"

#include "Core/Math/Color.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/AgentResourceContext.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Mesh/MeshServices.h"

namespace {

// Creates key in set and stores value; a key that exists already (two materials of one base
// name) takes the value again.
template <typename T>
void SetDefault(PropertySet& set, const Symbol& key, const T& value) {
    PropertySet::KeyInfo* info = nullptr;
    set.GetKeyInfo(key, &info, nullptr, PropertySet::eKeyMode_Create);
    // info stays null when no entry for the key came back, and the default is then dropped without
    // any report to the caller.
    if (info != nullptr) {
        // The stored type follows from T alone, so the argument at each call decides what a reader
        // of the key must ask for: true stores a bool, Symbol() a Symbol.
        info->SetValue(&set, &value, GetMetaClassDescription<T>());
    }
}

// The record of a cache look-up that found a resource, or null (nothing, or the null record).
HandleObjectInfo* FoundRecord(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    return info != nullptr && info != HandleObjectCache::GetNullInfo() ? info : nullptr;
}

} // namespace

// Fills the set completely before a cache record gets it and assigns mhMeshProperties last, so
// both failure exits leave that member holding what it held before. It reads mName,
// mPropertyKeyBase and the materials, which must therefore be in place before the call.
bool D3DMesh::CreateMeshProperties() {
    String text("\"");
    text += mName;
    text += "\" Mesh Properties";
    const Symbol name(text.c_str());

    auto* set = new PropertySet();
    if (set == nullptr) {
        return false;
    }
    set->SetPropertyFlags(PropertySet::ePropFlag_Excluded);

    using MeshServices::MakePropertyKeyWithSuffix;
    SetDefault(*set, MakePropertyKeyWithSuffix(mMeshData.mPropertyKeyBase, "Visible"), true);
    for (const K4MeshMaterial& material : mMeshData.mMaterials) {
        SetDefault(*set, MakePropertyKeyWithSuffix(material.mBaseMaterialName, "Material Override"),
                   Handle<PropertySet>());
        // The group starts at -1 explicitly, so the default does not depend on how the enum type
        // initialises itself.
        EnumK4LightEnvGroup group;
        group.mVal = -1;
        SetDefault(*set, MakePropertyKeyWithSuffix(material.mBaseMaterialName, "LightEnv Group"), group);
        // Only the four render-texture keys follow the legacy name. A material with base name A
        // and legacy name B gets its override and light-group keys under A and its render keys
        // under B; with an empty legacy name all six go under A.
        const Symbol& renderBase = material.mLegacyRenderTextureProperty.IsEmpty()
                                       ? material.mBaseMaterialName
                                       : material.mLegacyRenderTextureProperty;
        SetDefault(*set, MakePropertyKeyWithSuffix(renderBase, "Render Scene"), Symbol());
        SetDefault(*set, MakePropertyKeyWithSuffix(renderBase, "Render Camera"), Symbol());
        EnumRenderTextureResolution resolution;
        resolution.mVal = 3;
        SetDefault(*set, MakePropertyKeyWithSuffix(renderBase, "Render Resolution"), resolution);
        // Opaque black: the fourth component is alpha.
        SetDefault(*set, MakePropertyKeyWithSuffix(renderBase, "Render Clear Color"),
                   Color(0.0f, 0.0f, 0.0f, 1.0f));
    }

    // The record is uncached, so meshes that share a name do not get each other's set through a
    // cache look-up.
    HandleBase made =
        HandleObjectCache::CreateUncachedInfo(name, set, GetMetaClassDescription<PropertySet>(), true);
    HandleObjectInfo* info = made.GetHandleObjectInfo();
    if (info == nullptr || info->GetObjectPointer() != set) {
        // No record took the set over.
        if (info == nullptr) {
            delete set;
        }
        return false;
    }
    // The set learns its record before the lock is taken, so whoever reaches it through
    // mhMeshProperties finds the link in place.
    set->SetHandleInfo(info);
    mhMeshProperties.Assign(made);
    return true;
}

// Gathers names only; a texture is listed whether or not the cache has a record for it. The set
// removes duplicates, so a texture named by the mesh and by two materials appears once.
void D3DMesh::CollectDependencyNames(Set<Symbol>& names) const {
    for (const K4MeshTexture& texture : mMeshData.mTextures) {
        const Symbol* name = texture.mhTexture.GetObjectName();
        if (name != nullptr && !name->IsEmpty()) {
            names.insert(*name);
        }
    }
    for (const K4MeshMaterial& material : mMeshData.mMaterials) {
        HandleObjectInfo* info = material.mhMaterial.GetHandleObjectInfo();
        if (info == nullptr) {
            continue;
        }
        // GetObject stamps the record's last-used frame and loads the set when it can.
        if (auto* set = static_cast<PropertySet*>(info->GetObject())) {
            MaterialKeyCollector collector;
            MaterialCollectKeys(collector, set, eMaterialCollect_TextureResources);
            for (const Symbol& texture : collector.mResourceNames) {
                names.insert(texture);
            }
        }
        // Outside the block above on purpose: a material whose set could not be loaded still
        // counts as a dependency by its name.
        if (!info->GetObjectName().IsEmpty()) {
            names.insert(info->GetObjectName());
        }
    }
}

void D3DMesh::CollectDependentResources(Meta::AgentResourceContext& context) const {
    // Tested first because gathering the names can load every material of the mesh.
    if ((context.mOptions & Meta::AgentResourceContext::eOption_MeshDependencies) == 0) {
        return;
    }
    Set<Symbol> names;
    CollectDependencyNames(names);
    for (const Symbol& name : names) {
        ResourceAddress address;
        address.InitFromName(name);
        const HandleBase found = HandleObjectCache::FindHandle(address);
        // Names without a record, which the gathering step does not filter out, are dropped here.
        if (FoundRecord(found) != nullptr) {
            context.AddResource(found);
        }
    }
}

int32_t D3DMesh::MetaCollectDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    const auto* mesh = static_cast<const D3DMesh*>(object);
    auto* context = static_cast<Meta::AgentResourceContext*>(userData);
    if (mesh != nullptr && context != nullptr) {
        mesh->CollectDependentResources(*context);
    }
    return MetaOpResult_Succeed;
}

// Unlike MetaCollectDependentResources, this applies no option test and no cache look-up, so names
// without a record are reported too. A null argument adds nothing and still counts as success.
int32_t D3DMesh::MetaCollectResourceNames(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData) {
    const auto* mesh = static_cast<const D3DMesh*>(object);
    auto* out = static_cast<Set<String>*>(userData);
    if (mesh != nullptr && out != nullptr) {
        Set<Symbol> names;
        mesh->CollectDependencyNames(names);
        for (const Symbol& name : names) {
            // The hash is copied to a local because the conversion takes an address.
            const uint64_t value = name.GetCRC();
            out->insert(String(UInt64ToTempString(&value)));
        }
    }
    return MetaOpResult_Succeed;
}
