/*
 * Answers questions about a material by reading its property set: single values and flags, its
 * domain, its compiled data, and the requirements and keys found in that data. Overloads that take
 * a handle load the set and pass it on, and a null set gives the same answer as a missing key. Two
 * routes lead to the compiled data: one takes the first holder among the set and its parents, the
 * other looks only at the set's own keys. Nothing is kept between calls; requirements and keys
 * accumulate in storage the caller owns.
 */
#include "Render/Materials/MaterialLookups.h"

#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialPropertyKeys.h"

#include <algorithm>
#include <vector>

namespace {

template <typename T>
const T* Lookup(PropertySet* set, MaterialPropertyKey key) {
    return set != nullptr ? set->GetKeyValue<T>(MaterialPropertyKeyGet(key), true) : nullptr;
}

// A missing key and a stored false give the same answer.
bool Flag(PropertySet* set, MaterialPropertyKey key) {
    const bool* value = Lookup<bool>(set, key);
    return value != nullptr && *value;
}

PropertySet* SetOf(const Handle<PropertySet>& material) {
    return PropertySet::LoadSet(material);
}

// Every set of the walk from set through its parents, depth first in parent order, each once;
// parents that do not load are skipped.
std::vector<PropertySet*> WalkSets(PropertySet* set) {
    // The duplicate test is made when a set is popped, not when it is pushed, so a set takes its
    // place at its first depth-first visit. If A and B both have parent C, the walk from a set
    // with parents A, B gives set, A, C, B, and the second C is dropped. The same test ends the
    // walk if parents form a cycle.
    std::vector<PropertySet*> order;
    std::vector<PropertySet*> pending;
    if (set != nullptr) {
        pending.push_back(set);
    }
    while (!pending.empty()) {
        PropertySet* next = pending.back();
        pending.pop_back();
        bool seen = false;
        for (PropertySet* visited : order) {
            seen = seen || visited == next;
        }
        if (seen) {
            continue;
        }
        order.push_back(next);
        // Pushed last to first, so the first parent is walked next.
        const PropertySet::ParentList& parents = next->GetParentList();
        const std::size_t before = pending.size();
        for (const PropertySet::ParentInfo& parent : parents) {
            if (PropertySet* loaded = PropertySet::LoadSet(parent.mhParent)) {
                pending.push_back(loaded);
            }
        }
        // Only the entries just pushed are reversed. Those below them are siblings of earlier
        // sets, already in the right order, and must keep waiting until this set's parents are
        // done.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
    }
    return order;
}

void CollectFromData(MaterialKeyCollector& collector, PropertySet* set, const K4MaterialData& data,
                     uint32_t flags) {
    for (const K4MaterialCompiledData& variant : data.mCompiledData2) {
        for (const K4MaterialTexture& texture : variant.mTextures) {
            if ((flags & eMaterialCollect_TextureKeys) != 0) {
                collector.mKeys.insert(texture.mName, eMaterialKeyKind_Texture);
            }
            if ((flags & eMaterialCollect_TextureResources) != 0) {
                // The texture's name is itself the property key that holds its handle, looked up
                // on the set that owns this data rather than on the set where the walk began.
                const Handle<K4Texture>* handle = set->GetKeyValue<Handle<K4Texture>>(texture.mName, true);
                if (handle != nullptr && handle->GetHandleObjectInfo() != nullptr) {
                    collector.mResourceNames.insert(*handle->GetObjectName());
                }
            }
        }
        if ((flags & eMaterialCollect_ParameterKeys) != 0) {
            for (const K4MaterialParameter& parameter : variant.mParameters) {
                collector.mKeys.insert(parameter.mName, eMaterialKeyKind_Parameter);
            }
        }
        if ((flags & eMaterialCollect_StaticParameterKeys) != 0) {
            for (const K4MaterialStaticParameter& parameter : variant.mStaticParameters) {
                collector.mKeys.insert(parameter.mName, eMaterialKeyKind_StaticParameter);
            }
        }
    }
}

} // namespace

// A missing key reads as light model 0, which is not the same as -1, the value that rules out no
// dynamic features.
int32_t MaterialGetLightModel(PropertySet* set) {
    const EnumK4MaterialLightModelType* value =
        Lookup<EnumK4MaterialLightModelType>(set, eMaterialKey_LightModel);
    return value != nullptr ? value->mVal : 0;
}

// Returns a blend mode, not a blend class: mode 8 becomes AlphaBlend, class 2, only through
// MaterialBlendClassFromBlendMode. A missing key gives 0, no blending.
int32_t MaterialGetBlendMode(PropertySet* set) {
    const BlendMode* value = Lookup<BlendMode>(set, eMaterialKey_BlendMode);
    return value != nullptr ? value->mVal : 0;
}

int32_t MaterialGetBlendMode(const Handle<PropertySet>& material) {
    return MaterialGetBlendMode(SetOf(material));
}

float MaterialGetGlossExponent(PropertySet* set) {
    const float* value = Lookup<float>(set, eMaterialKey_GlossExponent);
    return value != nullptr ? *value : 0.0f;
}

bool MaterialIsDoubleSided(PropertySet* set) {
    return Flag(set, eMaterialKey_DoubleSided);
}

bool MaterialIsDoubleSided(const Handle<PropertySet>& material) {
    return MaterialIsDoubleSided(SetOf(material));
}

bool MaterialIsDoubleSidedNormals(PropertySet* set) {
    return Flag(set, eMaterialKey_DoubleSidedNormals);
}

bool MaterialIsDoubleSidedNormals(const Handle<PropertySet>& material) {
    return MaterialIsDoubleSidedNormals(SetOf(material));
}

// Without the key the answer is false, so a material has to enable shadow casting explicitly,
// itself or by inheritance.
bool MaterialIsShadowCastEnabled(PropertySet* set) {
    return Flag(set, eMaterialKey_ShadowCastEnable);
}

bool MaterialIsShadowCastEnabled(const Handle<PropertySet>& material) {
    return MaterialIsShadowCastEnabled(SetOf(material));
}

// The rows hold MaterialDomain values and are tried in order, so a set with both the decal and
// post modules as parents gives 2. With no match, or a null set, the result is 0, the mesh domain;
// 4 is never returned.
int32_t MaterialGetDomainFromModule(PropertySet* set) {
    struct Row {
        MaterialModule mModule;
        int32_t mDomain;
    };
    constexpr Row kRows[] = {
        {eMaterialModule_Particle, 1}, {eMaterialModule_Decal, 2}, {eMaterialModule_Post, 3}};
    for (const Row& row : kRows) {
        if (PropertySetFindParentByName(set, MaterialModuleSymbol(row.mModule)).GetHandleObjectInfo() !=
            nullptr) {
            return row.mDomain;
        }
    }
    return 0;
}

K4MaterialData* MaterialGetData(PropertySet* set) {
    if (set == nullptr) {
        return nullptr;
    }
    // The first holder of the key in the depth-first walk answers, whatever its value's class.
    PropertySet::KeyInfo* info = nullptr;
    set->GetKeyInfo(MaterialPropertyKeyGet(eMaterialKey_MaterialData), &info, nullptr,
                    PropertySet::eKeyMode_Inherit);
    return info != nullptr ? info->mValue.GetPtr<K4MaterialData>() : nullptr;
}

K4MaterialData* MaterialGetData(const Handle<PropertySet>& material) {
    return MaterialGetData(SetOf(material));
}

// Ignores parents, which MaterialCollectKeys relies on: it visits the parents itself, and an
// inherited lookup would report a parent's data again for its children.
K4MaterialData* MaterialGetDataLocal(PropertySet* set) {
    if (set == nullptr) {
        return nullptr;
    }
    PropertySet::KeyInfo* info = set->FindOwnKeyInfo(MaterialPropertyKeyGet(eMaterialKey_MaterialData));
    // Checked: data may hold any class under the key, and callers read the value as material data.
    return info != nullptr ? info->mValue.GetPtr<K4MaterialData>() : nullptr;
}

K4MaterialData* MaterialGetDataLocal(const Handle<PropertySet>& material) {
    return MaterialGetDataLocal(SetOf(material));
}

// Bits are ORed into words, which are never cleared here, so the caller must initialise them and
// may gather several materials into one array. Word 0 takes passes, 1-2 channels and 3-5 shader
// inputs. Without material data the words stay as they were.
void MaterialGetRequirements(const Handle<PropertySet>& material, uint32_t qualityClassMask,
                             uint32_t words[6]) {
    const K4MaterialData* data = MaterialGetData(material);
    if (data == nullptr) {
        return;
    }
    for (const K4MaterialCompiledData& variant : data->mCompiledData2) {
        const int32_t quality = variant.mMaterialQuality;
        // The range test must come before the shift, since shifting a 32-bit value by a negative
        // count or by 32 or more is undefined. A mask of 5 accepts qualities 0 and 2 and skips 1.
        if (quality < 0 || quality > 31 || (qualityClassMask & (1u << quality)) == 0) {
            continue;
        }
        words[0] |= variant.mMaterialPasses.mWords[0];
        words[1] |= variant.mMaterialChannels.mWords[0];
        words[2] |= variant.mMaterialChannels.mWords[1];
        words[3] |= variant.mShaderInputs.mWords[0];
        words[4] |= variant.mShaderInputs.mWords[1];
        words[5] |= variant.mShaderInputs.mWords[2];
    }
}

void MaterialCollectKeys(MaterialKeyCollector& collector, PropertySet* set, uint32_t flags) {
    for (PropertySet* walked : WalkSets(set)) {
        if (const K4MaterialData* data = MaterialGetDataLocal(walked)) {
            CollectFromData(collector, walked, *data, flags);
        }
    }
}

// Compares the names of direct parents only, so a grandparent is not found; the first match wins.
// Handles without object info are passed over before their name is read. No match gives an empty
// handle, which MaterialGetDomainFromModule recognises by its null object info.
Handle<PropertySet> PropertySetFindParentByName(PropertySet* set, const Symbol& name) {
    if (set != nullptr) {
        for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
            if (parent.mhParent.GetHandleObjectInfo() != nullptr &&
                *parent.mhParent.GetObjectName() == name) {
                return parent.mhParent;
            }
        }
    }
    return Handle<PropertySet>();
}
