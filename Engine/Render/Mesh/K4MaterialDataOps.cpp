/*
 * Answers queries on compiled materials and keeps their derived data: index tables, values read
 * from the owner set, and a runtime-property set. Look-ups try the material itself first and then
 * go depth first through the parents of its owner set, so SetOwner must have run before parents
 * can contribute. The recursive helpers share one Visited per public call, which is what ends
 * cycles. Serialization rebuilds the index tables, while the runtime-property set is built on
 * demand by CollectParentProperties and marked with a flag in the material.
 */
#include "Render/Mesh/K4MaterialDataOps.h"

#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"

#include <algorithm>
#include <vector>

namespace {

// The materials a walk has entered: each is entered once.
class Visited {
public:
    // Compares addresses, not contents. A material reached along two paths is entered the first
    // time and refused the second, so callers must treat false as "already handled" and contribute
    // nothing. The search is linear, which suits short parent chains.
    bool Enter(const void* material) {
        if (std::find(mEntered.begin(), mEntered.end(), material) != mEntered.end()) {
            return false;
        }
        mEntered.push_back(material);
        return true;
    }

private:
    std::vector<const void*> mEntered;
};

// Has static lifetime because the name look-ups return references; a temporary empty symbol would
// dangle.
const Symbol kEmptySymbol;

// The material data of each parent of owner, in list order (each parent loaded when needed).
template <typename Visit>
void ForEachParentMaterial(PropertySet* owner, Visit visit) {
    if (owner == nullptr) {
        return;
    }
    // Covers direct parents only; the visitors recurse to reach further ancestors. A parent
    // without material data is passed over, and its own parents are then not reached. A visitor
    // returns false to stop the loop.
    for (const PropertySet::ParentInfo& parent : owner->GetParentList()) {
        if (K4MaterialData* data = MaterialGetData(PropertySet::LoadSet(parent.mhParent))) {
            if (!visit(*data)) {
                return;
            }
        }
    }
}

// Returns a reference into the material that answered, or to kEmptySymbol, so a result must not be
// kept across changes to that material's runtime properties.
const Symbol& FindRuntimeNameIn(const K4MaterialData& data, const Symbol& key, bool searchParents,
                                Visited& visited) {
    // A material with the flag also hides its ancestors: the search returns here before it gets to
    // the parents.
    if (!visited.Enter(&data) || (data.mFlags.mFlags & K4MaterialData::kFlagNoRuntimeProperties) != 0) {
        return kEmptySymbol;
    }
    const K4MaterialRuntimeProperty* first = data.mRuntimeProperties.begin();
    const K4MaterialRuntimeProperty* last = data.mRuntimeProperties.end();
    // The binary search needs mRuntimeProperties in ascending order of name hash. Order by text or
    // by insertion would make it miss entries that exist. It stops at the first entry not below
    // the hash, so the match still has to be confirmed afterwards.
    const K4MaterialRuntimeProperty* found =
        std::lower_bound(first, last, key.GetCRC(), [](const K4MaterialRuntimeProperty& entry, uint64_t crc) {
            return entry.mName.GetCRC() < crc;
        });
    if (found != last && found->mName == key) {
        return found->mRuntimeName;
    }
    const Symbol* answer = &kEmptySymbol;
    if (searchParents) {
        ForEachParentMaterial(data.mpOwnerProperties.Get(), [&](const K4MaterialData& parent) {
            // An empty answer means "keep looking", so an entry that maps the key to an empty
            // runtime name in one parent does not stop the next parent from being asked.
            answer = &FindRuntimeNameIn(parent, key, true, visited);
            return answer->IsEmpty();
        });
    }
    return *answer;
}

// Parents are asked for the same quality and variant bit. A material that lacks the variant does
// not end the search; it merely offers no textures of its own.
const K4MaterialTexture* FindTextureIn(const K4MaterialData& data, const Symbol& name, int32_t quality,
                                       int32_t variantBit, Visited& visited) {
    if (!visited.Enter(&data)) {
        return nullptr;
    }
    if (const K4MaterialCompiledData* compiled =
            K4MaterialDataOps::FindCompiledData(data, quality, variantBit)) {
        for (const K4MaterialTexture& texture : compiled->mTextures) {
            if (texture.mTextureName == name) {
                return &texture;
            }
        }
    }
    const K4MaterialTexture* answer = nullptr;
    ForEachParentMaterial(data.mpOwnerProperties.Get(), [&](const K4MaterialData& parent) {
        answer = FindTextureIn(parent, name, quality, variantBit, visited);
        return answer == nullptr;
    });
    return answer;
}

// Reduces the flag to 0 or 1 so that it compares directly with a caller's variantBit: flags 0x5
// give 1 and flags 0x3 give 0.
int32_t VariantBitOf(const K4MaterialCompiledData& compiled) {
    return (compiled.mFlags.mFlags & 0x4) != 0 ? 1 : 0;
}

// compiled must be a variant of data. Its quality and variant bit carry down unchanged, since each
// nested variant is chosen to match both. A material is entered once, so the variant it was first
// reached with decides which nested materials are followed.
void CollectIn(K4MaterialData& data, Set<Handle<PropertySet>>& out, const K4MaterialCompiledData& compiled,
               Visited& visited) {
    if (!visited.Enter(&data)) {
        return;
    }
    // Preparing comes first because it is what fills in mhRuntimeProperties; without it a new
    // material would add nothing to out.
    if ((data.mRuntimeFlags.mFlags & K4MaterialData::kRuntimeFlagPrepared) == 0) {
        K4MaterialDataOps::PrepareRuntimeProperties(data);
    }
    // Still null when preparing failed; the nested materials are collected all the same.
    if (HandleObjectInfo* info = data.mhRuntimeProperties.GetHandleObjectInfo()) {
        Handle<PropertySet> runtime;
        runtime.SetObjectInfo(info);
        out.insert(runtime);
    }
    for (const K4MaterialNestedMaterial& nested : compiled.mNestedMaterials) {
        K4MaterialData* nestedData = MaterialGetData(PropertySet::LoadSet(nested.mhMaterial));
        if (nestedData == nullptr) {
            continue;
        }
        const K4MaterialCompiledData* match = K4MaterialDataOps::FindCompiledData(
            *nestedData, compiled.mMaterialQuality, VariantBitOf(compiled));
        // A nested material without the matching variant is left out entirely, its own
        // runtime-property set included, and is not marked as visited.
        if (match != nullptr) {
            CollectIn(*nestedData, out, *match, visited);
        }
    }
}

// Stores into runtime, under each runtime name of material not met before, the value the
// material key has in target's owner set; then the same for the parents of material.
void FillFrom(const K4MaterialData& target, const K4MaterialData& material, PropertySet& runtime,
              Set<Symbol>& met, Visited& visited) {
    if (!visited.Enter(&material)) {
        return;
    }
    // Values come from the owner of target at every depth of the recursion; the ancestors supply
    // only the mapping from key to runtime name.
    PropertySet* owner = target.mpOwnerProperties.Get();
    for (const K4MaterialRuntimeProperty& entry : material.mRuntimeProperties) {
        // The insert has to be the first test, so that a key counts as met even when its entry is
        // then skipped. If the material maps K to an empty name and a parent maps K to R, nothing
        // is written under R. If the material maps K to R1 and the parent maps it to R2, only R1
        // gets the value.
        if (!met.insert(entry.mName).second || entry.mRuntimeName.IsEmpty() || owner == nullptr) {
            continue;
        }
        PropertySet::KeyInfo* info = nullptr;
        owner->GetKeyInfo(entry.mName, &info, nullptr, PropertySet::eKeyMode_Inherit);
        // A key that is absent or has no typed value leaves the runtime name unset instead of
        // storing an empty value.
        if (info != nullptr && info->mValue.GetType() != nullptr) {
            runtime.SetKeyValue(entry.mRuntimeName, info->mValue.GetValuePtr(), info->mValue.GetType(), true);
        }
    }
    // Runs after the material's own entries, which gives nearer materials precedence. The first
    // parent and its ancestors come before the second parent.
    ForEachParentMaterial(material.mpOwnerProperties.Get(), [&](const K4MaterialData& parent) {
        FillFrom(target, parent, runtime, met, visited);
        return true;
    });
}

// The set a runtime-property handle holds when it is loaded; nothing is loaded here.
PropertySet* LoadedSet(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // The type is checked before the cast below, because a handle can refer to a record of another
    // type.
    if (info == nullptr || info->GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
        return nullptr;
    }
    return static_cast<PropertySet*>(info->GetObjectPointer());
}

} // namespace

const Symbol& K4MaterialDataOps::FindRuntimeName(const K4MaterialData& data, const Symbol& key,
                                                 bool searchParents) {
    Visited visited;
    return FindRuntimeNameIn(data, key, searchParents, visited);
}

const K4MaterialCompiledData* K4MaterialDataOps::FindCompiledData(const K4MaterialData& data, int32_t quality,
                                                                  int32_t variantBit) {
    for (const K4MaterialCompiledData& compiled : data.mCompiledData2) {
        if (compiled.mMaterialQuality == quality && VariantBitOf(compiled) == variantBit) {
            return &compiled;
        }
    }
    return nullptr;
}

const K4MaterialTexture* K4MaterialDataOps::FindTextureByName(const K4MaterialData& data, const Symbol& name,
                                                              int32_t quality, int32_t variantBit) {
    Visited visited;
    return FindTextureIn(data, name, quality, variantBit, visited);
}

bool K4MaterialDataOps::ResolveNestedMaterial(const K4MaterialCompiledData& compiled, int32_t index,
                                              K4MaterialData*& outData, PropertySet*& outSet) {
    // A negative index means that no nested material is asked for, which is not an error. The
    // outputs stay untouched, so the caller must set them beforehand to what it wants in that
    // case.
    if (index < 0) {
        return true;
    }
    if (index >= compiled.mNestedMaterials.GetSize()) {
        return false;
    }
    const Handle<PropertySet>& handle = compiled.mNestedMaterials[index].mhMaterial;
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info->GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
        return false;
    }
    // GetObject stamps the record's last-used frame and loads the set when needed.
    auto* set = static_cast<PropertySet*>(info->GetObject());
    K4MaterialData* data = MaterialGetDataLocal(set);
    if (set == nullptr || data == nullptr) {
        return false;
    }
    // Both outputs are written together and only after every check, so a false result never leaves
    // one of them changed.
    outData = data;
    outSet = set;
    return true;
}

void K4MaterialDataOps::CollectParentProperties(K4MaterialData& data, Set<Handle<PropertySet>>& out,
                                                const K4MaterialCompiledData& compiled) {
    Visited visited;
    CollectIn(data, out, compiled, visited);
}

// Finds or makes the set, then fills it. Leaving early keeps kRuntimeFlagPrepared clear, so the
// next CollectParentProperties tries again. The function does not test that flag itself: calling
// it directly always refills the set.
void K4MaterialDataOps::PrepareRuntimeProperties(K4MaterialData& data) {
    ResourceAddress address;
    address.InitFromNameAndScheme(data.mRuntimePropertiesName, eResourceScheme_CVCache);
    // Takes up a record already cached under the name, so materials with the same
    // mRuntimePropertiesName share one set, and the latest one prepared determines its contents.
    if (data.mhRuntimeProperties.IsEmpty() && !data.mRuntimePropertiesName.IsEmpty()) {
        const HandleBase found = HandleObjectCache::FindHandle(address);
        HandleObjectInfo* info = found.GetHandleObjectInfo();
        if (info != nullptr && info != HandleObjectCache::GetNullInfo() &&
            info->GetTypeDescription() == GetMetaClassDescription<PropertySet>()) {
            data.mhRuntimeProperties.Assign(found);
        }
    }
    // Null also when a record exists but its set is not in memory; a new set is then made rather
    // than loading the old one, whose contents would be cleared anyway.
    PropertySet* runtime = LoadedSet(data.mhRuntimeProperties);
    if (runtime != nullptr) {
        // The existing object is emptied in place, so handles that already refer to its record see
        // the refilled values.
        runtime->ClearParents(0);
        runtime->ClearKeys(false);
    } else {
        runtime = new PropertySet();
        if (runtime == nullptr) {
            return;
        }
        runtime->SetPropertyFlags(PropertySet::ePropFlag_NotWrittenAsParent);
        MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
        // A material without a runtime name gets a set no look-up can find.
        HandleBase made = data.mRuntimePropertiesName.IsEmpty()
                              ? HandleObjectCache::CreateUncachedInfo(Symbol(), runtime, type, true)
                              : HandleObjectCache::AddCachedObject(address, runtime, type);
        HandleObjectInfo* info = made.GetHandleObjectInfo();
        if (info == nullptr || info->GetObjectPointer() != runtime) {
            // No record took the set over.
            delete runtime;
            return;
        }
        runtime->SetHandleInfo(info);
        data.mhRuntimeProperties.Assign(made);
    }

    // The flag suppresses the mapped values only. The set itself exists either way, and the legacy
    // blend-mode key below is still written.
    if ((data.mFlags.mFlags & K4MaterialData::kFlagNoRuntimeProperties) == 0) {
        Set<Symbol> met;
        Visited visited;
        FillFrom(data, data, *runtime, met, visited);
    }
    if (!data.mLegacyBlendModeRuntimeProperty.IsEmpty()) {
        BlendMode none;
        none.mVal = -1;
        runtime->SetKeyValue(data.mLegacyBlendModeRuntimeProperty, none);
    }
    // Set even when no value was written, since an empty set is a valid result and must not be
    // rebuilt on each collection.
    data.mRuntimeFlags.mFlags |= K4MaterialData::kRuntimeFlagPrepared;
}

// The tables hold positions in mParameters and mTextures, so any change to the order or size of
// those lists calls for another run. Resetting to -1 first makes repeated runs give the same
// result.
void K4MaterialDataOps::BuildLookupTables(K4MaterialData& data) {
    for (K4MaterialCompiledData& compiled : data.mCompiledData2) {
        std::fill(std::begin(compiled.mParameterIndexByType), std::end(compiled.mParameterIndexByType), -1);
        std::fill(std::begin(compiled.mTextureIndexByType), std::end(compiled.mTextureIndexByType), -1);
        // Later entries overwrite earlier ones: parameters of types 3, 5, 3 give table[3] = 2 and
        // table[5] = 1.
        for (int32_t k = 0; k < compiled.mParameters.GetSize(); ++k) {
            const int32_t type = compiled.mParameters[k].mPropertyType;
            // The type is used as an array index, so a value outside the table is skipped; the
            // parameter stays in the list but cannot be found through the table.
            if (type >= 0 && type < K4MaterialCompiledData::kParameterPropertyTypes) {
                compiled.mParameterIndexByType[type] = k;
            }
        }
        for (int32_t k = 0; k < compiled.mTextures.GetSize(); ++k) {
            const int32_t type = compiled.mTextures[k].mPropertyType;
            if (type >= 0 && type < K4MaterialCompiledData::kTexturePropertyTypes) {
                compiled.mTextureIndexByType[type] = k;
            }
        }
    }
}

int32_t K4MaterialDataOps::MetaSerialize(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    auto* data = static_cast<K4MaterialData*>(object);
    const auto* stream = static_cast<const MetaStream*>(userData);
    if (data == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // Must precede the default serialization, which would otherwise write the old version number.
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        data->mVersion = 3;
    }
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // Serialization may have replaced the variants, so the tables are derived again. After a
    // failure they are left alone and the result is passed on.
    if (result == MetaOpResult_Succeed) {
        BuildLookupTables(*data);
    }
    return result;
}

// Restores every default before reading, so values from a previous owner do not survive a null
// owner or a key the new one lacks. The light model alone defaults to -1, which keeps "not given"
// apart from model 0.
void K4MaterialDataOps::SetOwner(K4MaterialData& data, PropertySet* owner) {
    data.mpOwnerProperties = owner;
    data.mLightModel = -1;
    data.mNormalSpace = 0;
    data.mLODFullyRough = 0;
    data.mBlendMode = 0;
    // Clears this one bit and keeps the rest of mFlags, such as kFlagNoRuntimeProperties, which
    // the owner set does not determine.
    data.mFlags.mFlags &= ~K4MaterialData::kFlagDoubleSidedNormals;
    if (owner == nullptr) {
        return;
    }
    if (const auto* model = owner->GetKeyValue<EnumK4MaterialLightModelType>(
            MaterialPropertyKeyGet(eMaterialKey_LightModel))) {
        data.mLightModel = model->mVal;
    }
    if (const auto* space = owner->GetKeyValue<EnumK4MaterialNormalSpaceType>(
            MaterialPropertyKeyGet(eMaterialKey_NormalSpace))) {
        data.mNormalSpace = space->mVal;
    }
    if (const auto* rough = owner->GetKeyValue<EnumK4MaterialLODFullyRough>(
            MaterialPropertyKeyGet(eMaterialKey_LODFullyRough))) {
        data.mLODFullyRough = rough->mVal;
    }
    if (const auto* blend = owner->GetKeyValue<BlendMode>(MaterialPropertyKeyGet(eMaterialKey_BlendMode))) {
        // A stored -1 is treated like a missing key, so mBlendMode never ends up as -1 from here.
        data.mBlendMode = blend->mVal == -1 ? 0 : blend->mVal;
    }
    const bool* sided = owner->GetKeyValue<bool>(MaterialPropertyKeyGet(eMaterialKey_DoubleSidedNormals));
    if (sided != nullptr && *sided) {
        data.mFlags.mFlags |= K4MaterialData::kFlagDoubleSidedNormals;
    }
}

int32_t K4MaterialDataOps::MetaVisitPropertyValue(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* data = static_cast<K4MaterialData*>(object);
    const auto* visit = static_cast<const PropertyValueVisit*>(userData);
    if (data != nullptr && visit != nullptr) {
        SetOwner(*data, visit->mpSet);
    }
    return MetaOpResult_Succeed;
}

void K4MaterialDataOps::InstallOperations() {
    // Both records are static so that the addresses handed to the class description stay valid
    // after this function returns.
    static MetaOperationDescription serialize{MetaOperation_Serialize, &K4MaterialDataOps::MetaSerialize};
    static MetaOperationDescription visit{MetaOperation_VisitPropertyValue,
                                          &K4MaterialDataOps::MetaVisitPropertyValue};
    MetaClassDescription* description = GetMetaClassDescription<K4MaterialData>();
    MetaClassDescription::InstallOperation(description, &serialize);
    MetaClassDescription::InstallOperation(description, &visit);
}
