// RenderObject_Mesh: lighting computed ahead of time (light-map assignments per level of detail,
// light-environment groups of the batches) and the texture animation of older resources, which
// blends animated values addressed to a material texture and writes the results into the
// agent's runtime properties.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Resources/Locations/ResourceAddress.h"

#include <algorithm>

namespace {

using TextureRecord = RenderObject_Mesh::LegacyTextureAnimatedValues;

constexpr int32_t kTextureSlot = TextureRecord::kParameterCount;
constexpr int32_t kVisibilitySlot = TextureRecord::kParameterCount + 1;
constexpr int32_t kNoTextureSlot = -1;
static_assert(TextureRecord::kParameterCount == kMaterialTransformOpCount,
              "one mixer per texture-transform parameter");

// The mixer slot of value kinds 16 to 31: the texture-transform parameter each animates (its
// index in the parameter table), the texture or the visibility; kind 16 has none.
constexpr int32_t kSlotOfKind[16] = {
    kNoTextureSlot, 0, 1, 2, 3, 12, kTextureSlot, kVisibilitySlot, 6, 7, 8, 9, 10, 11, 4, 5};

int32_t MixerSlotOfKind(uint32_t kind) {
    return kind >= 16 && kind <= 31 ? kSlotOfKind[kind - 16] : kNoTextureSlot;
}

std::unique_ptr<AnimationMixerBase>& MixerOfSlot(TextureRecord& record, int32_t slot) {
    if (slot == kTextureSlot) {
        return record.mpTextureMixer;
    }
    if (slot == kVisibilitySlot) {
        return record.mpVisibilityMixer;
    }
    return record.mpParameterMixers[slot];
}

// The value type a slot blends: floats for the parameters, a text for the texture, a bool for
// the visibility. A mixer is evaluated into a record of that type, so no other type may enter.
MetaClassDescription* SlotValueType(int32_t slot) {
    if (slot == kTextureSlot) {
        return GetMetaClassDescription<String>();
    }
    if (slot == kVisibilitySlot) {
        return GetMetaClassDescription<bool>();
    }
    return GetMetaClassDescription<float>();
}

Symbol TextureKeyOf(const Symbol& base, const char* suffix) {
    Symbol key = base;
    key.Concat(suffix);
    return key;
}

// The light-map key's callback. It checks the value's type before reading it: the key's value
// comes from a file, and a value of another type must not be read as light-map data.
class LightmapDataCallback final : public FunctionBase {
public:
    explicit LightmapDataCallback(RenderObject_Mesh* mesh) : mpMesh(mesh) {}
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const LightmapDataCallback*>(other);
        return same != nullptr && same->mpMesh == mpMesh;
    }
    void* GetObject() const override { return mpMesh; }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        if (value != nullptr && description == GetMetaClassDescription<MeshSceneLightmapData>()) {
            mpMesh->ApplyLightmapData(*static_cast<const MeshSceneLightmapData*>(value));
        }
    }

private:
    RenderObject_Mesh* mpMesh;
};

} // namespace

// --- Light maps ---

std::unique_ptr<FunctionBase> RenderObject_Mesh::MakeLightmapDataCallback() {
    return std::make_unique<LightmapDataCallback>(this);
}

int32_t RenderObject_Mesh::LightmapQualityOf(int32_t qualityLevel) {
    switch (qualityLevel) {
    case 0:
    case 1:
        return qualityLevel;
    case 4:
        return 3;
    default:
        return 2;
    }
}

void RenderObject_Mesh::ApplyLightmapData(const MeshSceneLightmapData& data) {
    if (!mbPreparedToDraw) {
        return;
    }
    const int32_t quality = LightmapQualityOf(mQualityLevel);
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        for (MeshLODInstance& level : instance->mLODs) {
            level.mbHasLightmap = false;
            level.mLightmapParams[0] = 6.0f;
        }
    }
    for (const MeshSceneLightmapData::Entry& entry : data.mEntries) {
        if (entry.mLightQuality != quality) {
            continue;
        }
        MeshInstance* instance = FindMeshInstance(entry.mMeshName);
        // The level index is a signed number in the file's layout: a negative one names no level.
        const int32_t index = static_cast<int32_t>(entry.mLODIndex);
        if (instance == nullptr || index < 0 || static_cast<size_t>(index) >= instance->mLODs.size()) {
            continue;
        }
        MeshLODInstance& level = instance->mLODs[static_cast<size_t>(index)];
        level.mbHasLightmap = true;
        level.mLightmapScaleOffset = Vector4(entry.mTextureScale.x, entry.mTextureScale.y,
                                             entry.mTextureOffset.x, entry.mTextureOffset.y);
        level.mLightmapIndex = entry.mTexturePage;
        level.mLightmapParams[0] = 6.0f;
    }
    // Level constants and effects follow the assignment.
    SetDirtyFlags(0x22, 2);
}

// --- Light-environment groups of the batches ---

void RenderObject_Mesh::GetBatchLightEnvGroups(const Symbol& meshName, uint32_t& mask,
                                               DCArray<int32_t>& groups) {
    MeshInstance* instance = FindMeshInstance(meshName);
    if (instance == nullptr) {
        return;
    }
    const int32_t count = static_cast<int32_t>(instance->mMaterialMap.size());
    groups.Resize(count);
    for (int32_t i = 0; i < count; ++i) {
        groups[i] = 0;
        const int32_t materialIndex = instance->mMaterialMap[static_cast<size_t>(i)];
        if (materialIndex < 0 || static_cast<size_t>(materialIndex) >= mMaterialInstances.size()) {
            continue;
        }
        const int32_t own =
            mMaterialInstances[static_cast<size_t>(materialIndex)]->mInstance.GetLightEnvGroup();
        const int32_t group = MeshLightEnvGroupIndex(own, mLightEnvGroup);
        if (group == -2) {
            groups[i] = -1;
            continue;
        }
        groups[i] = group;
        mask |= 1u << group;
    }
}

// --- Texture animation of older resources ---

bool RenderObject_Mesh::AddOtherAnimatedValue(PlaybackController*, Ptr<AnimationValueInterfaceBase>& value) {
    value = nullptr;
    return false;
}

bool RenderObject_Mesh::AddLegacyTextureAnimation(PlaybackController* controller,
                                                  Ptr<AnimationValueInterfaceBase>& value) {
    AnimationValueInterfaceBase* animated = value.Get();
    if (controller == nullptr || animated == nullptr || animated->mName.IsEmpty()) {
        return false;
    }
    // The mixer borrows the value from its animation; a value its mixer entry would own is
    // never handed over from an animation (the animation owns it too).
    if ((animated->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned) != 0) {
        return false;
    }
    EnsureMeshInstances(false);

    const int32_t slot = MixerSlotOfKind(animated->GetValueKindByte());
    MetaClassDescription* valueType = animated->GetValueClassDescription();
    if (slot == kNoTextureSlot || valueType == nullptr || valueType != SlotValueType(slot)) {
        return false;
    }

    auto found = std::find_if(mLegacyTextureAnimatedValues.begin(), mLegacyTextureAnimatedValues.end(),
                              [&](const TextureRecord& record) { return record.mName == animated->mName; });
    if (found == mLegacyTextureAnimatedValues.end()) {
        const K4MaterialTexture* texture = nullptr;
        for (const std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
            const K4MaterialData* data = material->mInstance.GetMaterialData();
            const K4MaterialCompiledData* compiled = material->mInstance.GetCompiledData();
            if (data == nullptr || compiled == nullptr) {
                continue;
            }
            const int32_t variantBit = (compiled->mFlags.mFlags & 0x4) != 0 ? 1 : 0;
            texture = K4MaterialDataOps::FindTextureByName(*data, animated->mName, compiled->mMaterialQuality,
                                                           variantBit);
            if (texture != nullptr) {
                break;
            }
        }
        if (texture == nullptr) {
            return false;
        }
        TextureRecord& record = mLegacyTextureAnimatedValues.emplace_back();
        record.mName = texture->mTextureName;
        record.mKeyBase = texture->mName;
        found = mLegacyTextureAnimatedValues.end() - 1;
    }

    std::unique_ptr<AnimationMixerBase>& mixer = MixerOfSlot(*found, slot);
    if (!mixer) {
        MetaCreateMixerRequest request;
        Meta::PerformOperation(nullptr, valueType, nullptr, MetaOperation_CreateAnimMixer, &request);
        if (request.mpResult == nullptr) {
            return false;
        }
        mixer.reset(request.mpResult);
        mixer->mName = found->mName;
    }
    Ptr<AnimationValueInterfaceBase> borrowed(animated);
    mixer->AddMixerValue(controller, borrowed);
    return true;
}

void RenderObject_Mesh::RemoveLegacyTextureController(PlaybackController* controller) {
    for (TextureRecord& record : mLegacyTextureAnimatedValues) {
        for (std::unique_ptr<AnimationMixerBase>& mixer : record.mpParameterMixers) {
            if (mixer) {
                mixer->RemoveMixerValues(controller);
            }
        }
        if (record.mpTextureMixer) {
            record.mpTextureMixer->RemoveMixerValues(controller);
        }
        if (record.mpVisibilityMixer) {
            record.mpVisibilityMixer->RemoveMixerValues(controller);
        }
    }
}

void RenderObject_Mesh::ApplyLegacyTextureAnimation() {
    Agent* agent = mpAgent.Get();
    PropertySet* runtime = agent != nullptr ? agent->GetRuntimeProps() : nullptr;
    if (runtime == nullptr) {
        return;
    }
    for (TextureRecord& record : mLegacyTextureAnimatedValues) {
        for (int32_t i = 0; i < TextureRecord::kParameterCount; ++i) {
            AnimationMixerBase* mixer = record.mpParameterMixers[i].get();
            if (mixer == nullptr) {
                continue;
            }
            // Before evaluation value, additive part and weight are 0: a silent mixer keeps p.
            ComputedValue<float> result;
            result.mValue = 0.0f;
            result.mAdditiveValue = 0.0f;
            result.mContribution = 0.0f;
            mixer->ComputeValue(&result, nullptr, 0.0f, nullptr);
            float& p = record.mParameterValues[i];
            p = p + (result.mValue - p) * result.mContribution + result.mAdditiveValue;
            Symbol key = TextureKeyOf(record.mKeyBase, " - ");
            key.Concat(MaterialTransformOpGet(i).mpDisplayName);
            runtime->SetKeyValue(key, p);
        }
        if (AnimationMixerBase* mixer = record.mpTextureMixer.get()) {
            ComputedValue<String> result;
            result.mContribution = 0.0f;
            mixer->ComputeValue(&result, nullptr, 0.0f, nullptr);
            if (result.mContribution >= 0.5f && !result.mValue.empty()) {
                ResourceAddress address;
                address.InitFromText(result.mValue.c_str());
                Handle<K4Texture> texture;
                texture.SetObjectFromAddress(address, GetMetaClassDescription<K4Texture>());
                runtime->SetKeyValue(TextureKeyOf(record.mKeyBase, " - Texture"), texture);
            }
        }
        if (AnimationMixerBase* mixer = record.mpVisibilityMixer.get()) {
            ComputedValue<bool> result;
            result.mValue = false;
            result.mContribution = 0.0f;
            mixer->ComputeValue(&result, nullptr, 0.0f, nullptr);
            if (result.mContribution >= 0.5f) {
                record.mbVisible = result.mValue;
            }
            runtime->SetKeyValue(TextureKeyOf(record.mKeyBase, " - Visible"), record.mbVisible);
        }
    }
}
