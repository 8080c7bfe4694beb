/*
 * Binds a material to a renderable instance and keeps its shader inputs current. Binding picks a
 * compiled variant, checks its offsets, sizes the value buffers and registers callbacks on the
 * property sets that hold the keys. The callbacks write values into those buffers, or into texture
 * slots and transforms, and set dirty bits. The update then works through the dirty bits in a
 * fixed order, since transforms feed preshaders and preshaders feed the constant buffers.
 * Instances also hang on a list in their material data, so they can be detached when the data goes
 * away.
 */
#include "GameEngine/Render/K4MaterialInstance.h"

#include "Core/Delegate/FunctionBase.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector4.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/ParameterGroupCopy.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPreshader.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Shared by all instances. Its function pointers may be null, so they are tested before each call.
K4MaterialInstance::BuiltInTextures sBuiltInTextures;

// log2(10): a specular power is stored as the exponent of 2 the shader raises.
constexpr float kLog2Of10 = 3.321928f;
// Exponent that takes a gamma-encoded colour to linear: 0.5 becomes about 0.218.
constexpr float kGamma = 2.2f;
// Compared with a squared distance, so it stands for a change of 0.0001 in length.
constexpr float kFalloffEpsilon = 0.00000001f;

// Position of a dynamic feature in the 32-bit feature masks, counted from the first dynamic one.
// The feature must lie within 32 places of that start, or the shift is undefined.
uint32_t FeatureBit(int32_t feature) {
    return 1u << (feature - kEffectFirstDynamicFeature);
}

// The index of a material property (0-30) by its name; -1 when none has it.
int32_t PropertyIndex(const char* name) {
    for (int32_t i = 0; i < kMaterialPropertyCount; ++i) {
        const char* own = MaterialPropertyGet(i).mpName;
        if (own != nullptr && std::strcmp(own, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Looks up by name, once, the properties that get special treatment. A name not in the table
// leaves -1, so users must test the index before they shift or index with it.
struct PropertyIndices {
    int32_t mSpecularPower = PropertyIndex("SpecularPower");
    int32_t mGlowIntensity = PropertyIndex("GlowIntensity");
    int32_t mOutlineColor = PropertyIndex("OutlineColor");
    int32_t mToonGradientCutoff = PropertyIndex("ToonGradientCutoff");
    int32_t mLineCreases = PropertyIndex("LineGenerateCreases");
    int32_t mLineBoundaries = PropertyIndex("LineGenerateBoundaries");
    int32_t mLineSmooth = PropertyIndex("LineGenerateSmooth");
    int32_t mLineJagged = PropertyIndex("LineGenerateJagged");
    int32_t mLineFalloff = PropertyIndex("NPRLineFalloff");
    int32_t mLineAlphaFalloff = PropertyIndex("NPRLineAlphaFalloff");
};

const PropertyIndices& Properties() {
    // Built on the first call rather than at program start, so the lookup does not depend on the
    // order in which static objects are initialised.
    static const PropertyIndices indices;
    return indices;
}

// Up to four floats of a value of one of the parameter types; the count read, 0 for a value of
// another class.
int32_t ReadFloats(const void* value, const MetaClassDescription* description, float out[4]) {
    if (value == nullptr || description == nullptr) {
        return 0;
    }
    // The class is matched by the address of its description, and no conversion between classes is
    // tried; an integer key, for example, reads as 0 floats.
    if (description == GetMetaClassDescription<float>()) {
        out[0] = *static_cast<const float*>(value);
        return 1;
    }
    if (description == GetMetaClassDescription<bool>()) {
        // A boolean counts as one float, so a checkbox key can drive a scalar parameter or a line
        // flag.
        out[0] = *static_cast<const bool*>(value) ? 1.0f : 0.0f;
        return 1;
    }
    if (description == GetMetaClassDescription<Vector2>()) {
        const auto* v = static_cast<const Vector2*>(value);
        out[0] = v->x;
        out[1] = v->y;
        return 2;
    }
    if (description == GetMetaClassDescription<Vector3>()) {
        const auto* v = static_cast<const Vector3*>(value);
        out[0] = v->x;
        out[1] = v->y;
        out[2] = v->z;
        return 3;
    }
    if (description == GetMetaClassDescription<Vector4>()) {
        const auto* v = static_cast<const Vector4*>(value);
        out[0] = v->x;
        out[1] = v->y;
        out[2] = v->z;
        out[3] = v->w;
        return 4;
    }
    if (description == GetMetaClassDescription<Color>()) {
        const auto* v = static_cast<const Color*>(value);
        out[0] = v->r;
        out[1] = v->g;
        out[2] = v->b;
        out[3] = v->a;
        return 4;
    }
    return 0;
}

// An integer or any enumeration (its mVal leads the object); false for another class.
bool ReadInt(const void* value, const MetaClassDescription* description, int32_t& out) {
    if (value == nullptr || description == nullptr) {
        return false;
    }
    // Enumerations are recognised by a flag, since each has a description of its own. Exactly four
    // bytes are copied from the start of the object.
    if (description == GetMetaClassDescription<int32_t>() ||
        (description->GetFlags() & MetaFlag_Enumeration) != 0) {
        std::memcpy(&out, value, sizeof(out));
        return true;
    }
    return false;
}

// The delegates of one instance: bound to its address (GetObject), so that removing the
// instance's callbacks from a set removes all of them. Each checks the class of the value it
// is given and ignores a value of another class.
class MaterialInstanceFunction : public FunctionBase {
public:
    // The kind decides which handler is called and what the two extra numbers mean: an index into
    // the compiled tables, a state flag, or a choice between two targets.
    enum Kind : int32_t {
        eParameter,
        eTexture,
        eTransform,
        eMaterialOverride,
        eLightEnvGroup,
        eRenderTextureName,
        eRenderResolution,
        eRenderClearColor,
        eOutlineColor,
        eLineGeneration,
        eLineFalloff,
        eToonShades,
        eToonTexture,
        eLightGroupKey,
        eStateFlag,
        eBlendMode,
    };

    MaterialInstanceFunction(K4MaterialInstance* instance, Kind kind, int32_t first, int32_t second)
        : mpInstance(instance), mKind(kind), mFirst(first), mSecond(second) {}

    // Two delegates are equal when instance, kind and both numbers agree, so the 13 values of one
    // transform remain distinct although they share the instance and the kind.
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const MaterialInstanceFunction*>(other);
        return same != nullptr && same->mpInstance == mpInstance && same->mKind == mKind &&
               same->mFirst == mFirst && same->mSecond == mSecond;
    }
    void* GetObject() const override { return mpInstance; }

    // Entry point from the property sets. It turns the untyped value into the type the handler
    // expects and forwards it; the handlers check indices against the current binding themselves,
    // as the delegate can outlive the compiled data.
    void CallTyped(void* value, const MetaClassDescription* description) override {
        if (value == nullptr || description == nullptr) {
            return;
        }
        float words[4] = {};
        int32_t integer = 0;
        switch (mKind) {
        case eParameter: {
            // The value may have fewer or more floats than the parameter; the store pads or cuts
            // it to the parameter's own width.
            const int32_t count = ReadFloats(value, description, words);
            if (count > 0) {
                mpInstance->SetParameter(mFirst, words, count);
            }
            break;
        }
        case eTexture:
            if (description == GetMetaClassDescription<Handle<K4Texture>>()) {
                mpInstance->SetTexture(mFirst, *static_cast<const Handle<K4Texture>*>(value));
            }
            break;
        case eTransform:
            // Asks for a single float, so a vector or colour key is ignored here instead of using
            // its first component.
            if (ReadFloats(value, description, words) == 1) {
                mpInstance->SetTransformValue(mFirst, mSecond, words[0]);
            }
            break;
        case eMaterialOverride:
            if (description == GetMetaClassDescription<Handle<PropertySet>>()) {
                mpInstance->OnMaterialOverride(*static_cast<const Handle<PropertySet>*>(value));
            }
            break;
        case eLightEnvGroup:
            if (ReadInt(value, description, integer)) {
                mpInstance->OnLightEnvGroup(integer);
            }
            break;
        case eRenderTextureName: {
            // The keys hold a Symbol; a handle names its resource.
            Symbol name;
            if (description == GetMetaClassDescription<Symbol>()) {
                name = *static_cast<const Symbol*>(value);
            } else if ((description->GetFlags() & MetaFlag_Handle) != 0) {
                // A handle without an object name leaves the symbol empty, which the handler takes
                // as a cleared name.
                if (const Symbol* named = static_cast<const HandleBase*>(value)->GetObjectName()) {
                    name = *named;
                }
            } else {
                // A value of an unrelated class leaves the current scene or camera name alone,
                // unlike an empty name.
                break;
            }
            // The first number tells the two name keys apart: 0 is the scene, 1 the camera.
            if (mFirst == 0) {
                mpInstance->OnRenderSceneName(name);
            } else {
                mpInstance->OnRenderCameraName(name);
            }
            break;
        }
        case eRenderResolution:
            if (ReadInt(value, description, integer)) {
                mpInstance->OnRenderResolution(integer);
            }
            break;
        case eRenderClearColor:
            if (description == GetMetaClassDescription<Color>()) {
                mpInstance->OnRenderClearColor(*static_cast<const Color*>(value));
            }
            break;
        case eOutlineColor:
            if (description == GetMetaClassDescription<Color>()) {
                mpInstance->OnOutlineColor(*static_cast<const Color*>(value));
            }
            break;
        case eLineGeneration:
            // Line flags may come from a float or a boolean key; the handler sees a float and
            // tests it against zero.
            if (ReadFloats(value, description, words) == 1) {
                mpInstance->OnLineGeneration(static_cast<uint32_t>(mFirst), words[0]);
            }
            break;
        case eLineFalloff:
            if (description == GetMetaClassDescription<Vector3>()) {
                mpInstance->OnLineFalloff(mFirst != 0, *static_cast<const Vector3*>(value));
            }
            break;
        case eToonShades:
            if (ReadInt(value, description, integer)) {
                mpInstance->SetToonShades(integer);
            }
            break;
        case eToonTexture:
            if (description == GetMetaClassDescription<Handle<K4Texture>>()) {
                mpInstance->OnToonTexture(*static_cast<const Handle<K4Texture>*>(value));
            }
            break;
        case eLightGroupKey:
            if (description == GetMetaClassDescription<Symbol>()) {
                mpInstance->OnLightGroupKey(*static_cast<const Symbol*>(value));
            }
            break;
        case eStateFlag:
            if (description == GetMetaClassDescription<bool>()) {
                mpInstance->OnStateFlag(static_cast<uint32_t>(mFirst), *static_cast<const bool*>(value));
            }
            break;
        case eBlendMode:
            if (ReadInt(value, description, integer)) {
                mpInstance->OnBlendMode(integer);
            }
            break;
        }
    }

private:
    K4MaterialInstance* mpInstance;
    Kind mKind;
    int32_t mFirst;
    int32_t mSecond;
};

// The caller owns the returned object and is expected to pass it straight to one of the
// registering methods, which take it over even when they do not register it.
FunctionBase* MakeFunction(K4MaterialInstance* instance, MaterialInstanceFunction::Kind kind,
                           int32_t first = 0, int32_t second = 0) {
    return new MaterialInstanceFunction(instance, kind, first, second);
}

// Builds keys as the owner's property set spells them: the prefix "Body" and the name "Render
// Scene" give "Body - Render Scene". The prefix is copied, so the argument is not changed.
Symbol PrefixedKey(const Symbol& prefix, const char* name) {
    Symbol key = prefix;
    key.Concat(" - ");
    key.Concat(name);
    return key;
}

// Calculated in 64 bits, so offset plus length cannot wrap for 32-bit inputs. With size 16, offset
// 12 and 4 words fit, offset 13 does not. A range of zero words may start at the very end.
bool FitsIn(int64_t offset, int64_t words, size_t size) {
    return offset >= 0 && words >= 0 && offset + words <= static_cast<int64_t>(size);
}

// Number of floats of a value kind. An unknown kind yields 0, which the checks treat as a slot
// that has no place in a buffer.
int32_t ValueWords(int32_t valueKind) {
    return valueKind >= 0 && valueKind < kMaterialValueKindCount ? MaterialValueKindGet(valueKind) : 0;
}

// The texture object of a handle when it is loaded, else null (nothing is loaded here).
K4Texture* LoadedTexture(const Handle<K4Texture>& handle) {
    return !handle.IsEmpty() && handle.IsLoaded() ? handle.GetObject() : nullptr;
}

// A slot that is not suppressed, has no loaded texture (override, property or material) and
// names one that may still arrive. A record whose load failed, or one that can never be read
// (no record, memory-only, not owned), ends the wait: the slot keeps its default binding
// rather than being rebuilt at every update.
template <typename Slot>
bool SlotAwaitsTexture(const Slot& slot) {
    if (slot.mbSuppressed) {
        return false;
    }
    bool pending = false;
    for (const Handle<K4Texture>* candidate :
         {&slot.mhOverrideTexture, &slot.mhPropertyTexture, &slot.mhMaterialTexture}) {
        // A loaded candidate ends the wait even if its layout does not match the slot: loading
        // cannot change that, and the default texture stays bound.
        if (LoadedTexture(*candidate) != nullptr) {
            return false;
        }
        pending = pending || candidate->IsLoadedOrLoadable();
    }
    return pending;
}

// The 2 x 2 texture matrix and offset of the 13 transform values: about its origin each of
// scale, shear and rotation (degrees) applies in that order, then the move.
void TransformToMatrix(const float values[kMaterialTransformOpCount], float matrix[4], float offset[2]) {
    MaterialTextureTransformRecord record{};
    MaterialTransformToMatrix(record, values);
    const float* r = record.mValues;
    // Record order: move (0, 1), scale (2, 3), scale origin (4, 5), shear (6, 7), shear origin
    // (8, 9), rotate (10), rotate origin (11, 12).
    struct Affine {
        float m[4];
        float t[2];
    };
    // Applies a matrix about an origin by choosing the offset o - M * o, which keeps the origin in
    // place. Scale 2 about 0.5 gives the offset 0.5 - 1.0 = -0.5, so 0.5 maps to 1.0 - 0.5 = 0.5
    // again.
    auto about = [](const float m[4], float ou, float ov) {
        Affine a{{m[0], m[1], m[2], m[3]}, {0.0f, 0.0f}};
        a.t[0] = ou - (m[0] * ou + m[1] * ov);
        a.t[1] = ov - (m[2] * ou + m[3] * ov);
        return a;
    };
    // Chains two steps: the matrix is second * first, and the first offset passes through the
    // second matrix before the second offset is added. Swapping the arguments changes the result.
    auto then = [](const Affine& first, const Affine& second) {
        Affine out{};
        out.m[0] = second.m[0] * first.m[0] + second.m[1] * first.m[2];
        out.m[1] = second.m[0] * first.m[1] + second.m[1] * first.m[3];
        out.m[2] = second.m[2] * first.m[0] + second.m[3] * first.m[2];
        out.m[3] = second.m[2] * first.m[1] + second.m[3] * first.m[3];
        out.t[0] = second.m[0] * first.t[0] + second.m[1] * first.t[1] + second.t[0];
        out.t[1] = second.m[2] * first.t[0] + second.m[3] * first.t[1] + second.t[1];
        return out;
    };
    const float scale[4] = {r[2], 0.0f, 0.0f, r[3]};
    // The shear factors sit off the diagonal: the first adds v to u, the second adds u to v.
    const float shear[4] = {1.0f, r[6], r[7], 1.0f};
    const float radians = r[10] * kPi / 180.0f;
    // At 90 degrees this maps (u, v) to (-v, u).
    const float rotate[4] = {std::cos(radians), -std::sin(radians), std::sin(radians), std::cos(radians)};
    Affine result = about(scale, r[4], r[5]);
    result = then(result, about(shear, r[8], r[9]));
    result = then(result, about(rotate, r[11], r[12]));
    // Added after the chain, so the move is neither scaled nor rotated.
    result.t[0] += r[0];
    result.t[1] += r[1];
    std::memcpy(matrix, result.m, sizeof(result.m));
    std::memcpy(offset, result.t, sizeof(result.t));
}

} // namespace

// Instances read this table when they resolve their bindings, so textures bound earlier stay until
// an instance rebuilds its bindings.
void K4MaterialInstance::SetBuiltInTextures(const BuiltInTextures& textures) {
    sBuiltInTextures = textures;
}

// Tear-down takes the callbacks off the property sets and the instance off its material's list;
// both hold its bare address and would otherwise point to freed memory.
K4MaterialInstance::~K4MaterialInstance() {
    Teardown();
    RetireParameterCopy();
}

// The retired copy belongs to the group being replaced, so it goes before the pointer changes. The
// cached list of used textures described the old group and is dropped too.
void K4MaterialInstance::SetParameterGroup(EffectParameterGroup* group) {
    RetireParameterCopy();
    mpParameterGroup = group;
    mUsedTextureCount = kUsedUnknown;
}

// Notes the frame in which the group was recorded, so that a later write can tell that it must not
// change the group in place.
void K4MaterialInstance::MarkParameterGroupRecorded(uint32_t frame) {
    mParameterCopy.MarkRecorded(frame);
}

bool K4MaterialInstance::PrepareParameterGroupForWrite() {
    // The group is about to be written (in place or in a copy): what it binds is worked out
    // again at the next marking.
    mUsedTextureCount = kUsedUnknown;
    // On false nothing may be written. The texture and constant steps of the update both check
    // this and keep their dirty bit, so the write is tried again at a later update.
    return mParameterCopy.PrepareForWrite(mpParameterGroup);
}

// Tells the textures of the parameter group that they are in use this frame. The first call after
// a change scans the group and caches the result; later calls walk the short cached list. A
// parameter group must be set.
void K4MaterialInstance::MarkResourcesUsed(GFXFrameContext& frame) {
    if (mUsedTextureCount == kUsedUnknown) {
        // From here the counter moves from unknown to a real count, or to the marker that sends
        // the work through the group.
        mUsedTextureCount = 0;
        for (uint32_t i = 0, count = mpParameterGroup->GetEntryCount(); i < count; ++i) {
            const EffectParameterGroup::Entry& entry = mpParameterGroup->GetEntry(i);
            const EffectParameterGroup::Slot& slot = mpParameterGroup->GetSlot(entry);
            if (entry.mKind == eEffectBinding_Texture) {
                // An entry with no texture has nothing to mark.
                if (slot.mSecond == 0) {
                    continue;
                }
                // When the list is full the code falls through to the group marker below, so no
                // texture is dropped silently.
                if (mUsedTextureCount < kTextureSlotCount) {
                    mUsedTextures[mUsedTextureCount++] =
                        reinterpret_cast<K4Texture*>(static_cast<uintptr_t>(slot.mSecond));
                    continue;
                }
            } else if (entry.mKind != eEffectBinding_Buffer &&
                       (entry.mKind != eEffectBinding_ConstantRange ||
                        slot.mFirst == reinterpret_cast<uintptr_t>(mpConstantSections))) {
                // Reached for kinds that are neither textures nor buffers, and for constant ranges
                // that lie in the owner's section buffer. Neither stops the short list from being
                // used.
                continue;
            }
            // Something else is bound: the group marks what it binds itself.
            mUsedTextureCount = kUsedThroughGroup;
            break;
        }
    }
    // Not an else branch: it also catches the marker that the scan above has just set.
    if (mUsedTextureCount == kUsedThroughGroup) {
        mpParameterGroup->MarkResourcesUsed(frame);
        return;
    }
    const uint32_t frameNumber = frame.GetFrameNumber();
    // The cached pointers hold no reference of their own. They are usable because each write to
    // the group passes through a method that resets the count to unknown.
    for (int32_t i = 0; i < mUsedTextureCount; ++i) {
        K4RenderResource::SetLastUsedFrame(mUsedTextures[i], frameNumber);
    }
}

void K4MaterialInstance::RetireParameterCopy() {
    mParameterCopy.Retire();
}

// Places the constants in a buffer shared with the owner; a null buffer goes back to allocating
// them through the parameter group, and the offsets are then not read. Offsets count 4-byte words,
// not bytes.
void K4MaterialInstance::SetConstantSections(K4EffectParameterBuffer* buffer, const uint64_t wordOffsets[2]) {
    mpConstantSections = buffer;
    mUsedTextureCount = kUsedUnknown;
    for (int32_t b = 0; b < K4MaterialCompiledData::kBufferCount; ++b) {
        mConstantSectionOffsets[b] = buffer != nullptr ? wordOffsets[b] : 0;
    }
    // The new place receives every section at the next update.
    mStateFlags |= eDirty_ConstantBuffers;
}

// Does not move callbacks that are already registered. The owner's properties are read while
// binding, so this belongs before the set-up call.
void K4MaterialInstance::SetOwner(RenderObjectInterface* owner, const Handle<PropertySet>& ownerProperties) {
    mpOwner = owner;
    mhOwnerProperties = ownerProperties;
}

void K4MaterialInstance::CopySettingsFrom(const K4MaterialInstance& other) {
    // Copying from itself has to stop here, since the tear-down below would destroy the binding
    // for nothing.
    if (&other == this) {
        return;
    }
    // Drops the old binding first, as its callbacks sit on the old owner's properties. What
    // follows copies the inputs of a set-up and no bound state, so this instance still has to be
    // set up.
    Teardown();
    mpOwner = other.mpOwner;
    mhOwnerProperties = other.mhOwnerProperties;
    mhBaseMaterial = other.mhBaseMaterial;
    mhWantedMaterial = other.mhWantedMaterial;
    mKeyPrefix = other.mKeyPrefix;
    mRenderTexturePrefix = other.mRenderTexturePrefix;
    mpTextureOverrides = other.mpTextureOverrides;
}

// Also resets the wanted material, which discards an earlier override until the override key
// reports again. The bound material changes at the next set-up.
void K4MaterialInstance::SetBaseMaterial(const Handle<PropertySet>& material) {
    mhBaseMaterial = material;
    mhWantedMaterial = material;
}

// The prefixes are used to build key names while callbacks are registered, so new prefixes take
// effect at the next binding.
void K4MaterialInstance::SetKeyPrefixes(const Symbol& keyPrefix, const Symbol& renderTexturePrefix) {
    mKeyPrefix = keyPrefix;
    mRenderTexturePrefix = renderTexturePrefix;
}

// ------------------------------------------------------------------------------------------
// Set-up and tear-down
// ------------------------------------------------------------------------------------------

bool K4MaterialInstance::Setup(const K4MaterialSetupRequest& request) {
    // Nothing the binding was chosen by has changed, so buffers and callbacks are kept and just
    // the two cheap settings are brought up to date. The result is false here as well as on
    // failure: it reports whether a new binding was made.
    if (!request.mbForce && IsBound() && mhBoundMaterial == mhWantedMaterial &&
        request.mQualityLevel == mQualityLevel && request.mVariantBit == mVariantBit) {
        SetSubstituteBlend(request.mbSubstituteBlend);
        ApplyTextureOverrides(mpTextureOverrides);
        return false;
    }
    // From here on the old binding is gone, so a failure further down leaves the instance unbound
    // instead of on its former material.
    Teardown();
    mhBoundMaterial = mhWantedMaterial;
    PropertySet* set = PropertySet::LoadSet(mhBoundMaterial);
    K4MaterialData* data = MaterialGetDataLocal(set);
    // Rejects a set without material data and a material made for another domain.
    if (data == nullptr || data->mDomain != request.mDomain) {
        return false;
    }
    const int32_t qualityClass = MaterialQualityClass(request.mQualityLevel);
    const K4MaterialCompiledData* compiled = nullptr;
    // The first variant that matches wins. It must have the right quality class, and its 0x4 flag
    // must be set exactly when a variant bit was requested.
    for (const K4MaterialCompiledData& variant : data->mCompiledData2) {
        if (variant.mMaterialQuality == qualityClass &&
            ((variant.mFlags.mFlags & 0x4) != 0) == (request.mVariantBit != 0)) {
            compiled = &variant;
            break;
        }
    }
    // The size limits are tested before a buffer is allocated, so a variant with oversized counts
    // is refused at no cost.
    if (compiled == nullptr || compiled->mParameterBufferScalarSize[0] > kMaxBufferScalars ||
        compiled->mParameterBufferScalarSize[1] > kMaxBufferScalars ||
        compiled->mPreShaderParameterBufferScalarSize > kMaxBufferScalars) {
        return false;
    }

    mQualityLevel = request.mQualityLevel;
    mVariantBit = request.mVariantBit;
    mDomain = request.mDomain;
    mpCompiled = compiled;
    // Done only once the set-up can no longer fail, so a rejected material never has this instance
    // on its list.
    Link(*data);
    mLightModel = data->mLightModel;
    mLODFullyRough = data->mLODFullyRough;
    // A negative blend mode in the data is taken as mode 0. Requested and effective mode start out
    // equal; the first update then applies a substitute if one is wanted.
    mRequestedBlendMode = data->mBlendMode < 0 ? 0 : data->mBlendMode;
    mEffectiveBlendMode = mRequestedBlendMode;
    for (int32_t i = 0; i < K4MaterialCompiledData::kBufferCount; ++i) {
        // Values start at zero and stay there until a callback stores something.
        mBuffers[i].assign(compiled->mParameterBufferScalarSize[i], 0.0f);
    }
    mbDrawInputsWritten = false;
    mPreShaderInputs.assign(compiled->mPreShaderParameterBufferScalarSize, 0.0f);
    mPresentProperties = 0;
    // One bit per property the variant has a parameter for. The 31 properties fit in the 32-bit
    // word.
    for (int32_t i = 0; i < kMaterialPropertyCount; ++i) {
        if (compiled->mParameterIndexByType[i] >= 0) {
            mPresentProperties |= 1u << i;
        }
    }
    mStateFlags =
        (mStateFlags & ~eState_SubstituteBlend) | (request.mbSubstituteBlend ? eState_SubstituteBlend : 0u);
    // Collects the parameters this material supplies. The two material buffers depend on flags of
    // the variant; the texture bits are added later, while callbacks are registered.
    mParameterMask = EffectParameterMask();
    if ((compiled->mFlags.mFlags & 0x1) != 0) {
        mParameterMask.Set(kParamBufferMaterialBase);
    }
    if ((compiled->mFlags.mFlags & 0x2) != 0) {
        mParameterMask.Set(kParamBufferMaterialMain);
    }
    if (RenderConfig::GetLightingVersion() > 0 && request.mQualityLevel > 1) {
        mParameterMask.Set(kParamBufferLightEnvDataLow);
    }
    // Has to follow the sizing of the buffers, as it checks offsets against their sizes, and
    // precede the callbacks, which are registered according to the checked slots.
    CheckCompiledData();
    mStateFlags |= eState_SetUp;
    RegisterCallbacks();
    RecomputeAllowedFeatures();
    // Follows the registration because overrides by type need the texture types that it fills into
    // the slots.
    ApplyTextureOverrides(mpTextureOverrides);
    // Makes the first update write everything, including values that still equal their defaults.
    mStateFlags |= eDirty_All;
    return true;
}

// Every offset of the variant against what it indexes; the instance writes only through the
// checked copies, so an entry pointing outside its buffer is skipped.
void K4MaterialInstance::CheckCompiledData() {
    const K4MaterialCompiledData& compiled = *mpCompiled;
    const size_t preshaderSize = mPreShaderInputs.size();
    // Slots run parallel to the compiled parameters, so one index serves both tables.
    mParameterSlots.assign(static_cast<size_t>(compiled.mParameters.GetSize()), ParameterSlot());
    for (int32_t i = 0; i < compiled.mParameters.GetSize(); ++i) {
        const K4MaterialParameter& parameter = compiled.mParameters[i];
        ParameterSlot& slot = mParameterSlots[static_cast<size_t>(i)];
        slot.mWords = ValueWords(parameter.mValueType);
        // In all the compiled tables the 0x2 flag selects buffer 0, and its absence buffer 1.
        slot.mBuffer = (parameter.mFlags & 0x2) != 0 ? 0 : 1;
        // The two destinations are checked apart: a parameter may live in a constant buffer, among
        // the preshader inputs, in both or in neither. An offset of 14 for 4 words in a buffer of
        // 16 is refused and the slot keeps its default.
        if (slot.mWords > 0 && FitsIn(parameter.mScalarOffset, slot.mWords, mBuffers[slot.mBuffer].size())) {
            slot.mScalarOffset = parameter.mScalarOffset;
        }
        if (slot.mWords > 0 && FitsIn(parameter.mPreShaderScalarOffset, slot.mWords, preshaderSize)) {
            slot.mPreShaderOffset = parameter.mPreShaderScalarOffset;
        }
    }
    mTransformSlots.assign(static_cast<size_t>(compiled.mTransforms.GetSize()), TransformSlot());
    for (int32_t i = 0; i < compiled.mTransforms.GetSize(); ++i) {
        const K4MaterialTransform2D& transform = compiled.mTransforms[i];
        TransformSlot& slot = mTransformSlots[static_cast<size_t>(i)];
        slot.mBuffer = (transform.mFlags & 0x2) != 0 ? 0 : 1;
        const size_t size = mBuffers[slot.mBuffer].size();
        // A transform has two pieces, a matrix of 4 words and an offset of 2, in separate places.
        // A bad offset disables that piece alone.
        slot.mScalarOffset0 = FitsIn(transform.mScalarOffset0, 4, size) ? transform.mScalarOffset0 : -1;
        slot.mScalarOffset1 = FitsIn(transform.mScalarOffset1, 2, size) ? transform.mScalarOffset1 : -1;
        slot.mPreShaderOffset0 = FitsIn(transform.mPreShaderScalarOffset0, 4, preshaderSize)
                                     ? transform.mPreShaderScalarOffset0
                                     : -1;
        slot.mPreShaderOffset1 = FitsIn(transform.mPreShaderScalarOffset1, 2, preshaderSize)
                                     ? transform.mPreShaderScalarOffset1
                                     : -1;
    }
    mPreShaderSlots.assign(static_cast<size_t>(compiled.mPreShaders.GetSize()), PreShaderSlot());
    const size_t programBytes = static_cast<size_t>(compiled.mPreShaderBuffer.GetDataSize());
    for (int32_t i = 0; i < compiled.mPreShaders.GetSize(); ++i) {
        const K4MaterialPreShader& preshader = compiled.mPreShaders[i];
        PreShaderSlot& slot = mPreShaderSlots[static_cast<size_t>(i)];
        slot.mBuffer = (preshader.mFlags & 0x2) != 0 ? 0 : 1;
        slot.mWords = ValueWords(preshader.mValueType);
        // Tests just the start of the program; the evaluator is handed the number of bytes left
        // from there.
        if (preshader.mPreShaderOffset >= 0 &&
            static_cast<size_t>(preshader.mPreShaderOffset) < programBytes) {
            slot.mProgramOffset = preshader.mPreShaderOffset;
        }
        // A program whose result has no valid place keeps the slot's default destination, and its
        // result is dropped when the write is refused.
        if (slot.mWords > 0 &&
            FitsIn(preshader.mScalarParameterOffset, slot.mWords, mBuffers[slot.mBuffer].size())) {
            slot.mDestination = preshader.mScalarParameterOffset;
        }
    }
    mTextureParamsValid.assign(static_cast<size_t>(compiled.mTextures.GetSize()), false);
    for (int32_t i = 0; i < compiled.mTextures.GetSize(); ++i) {
        const K4MaterialTexture& texture = compiled.mTextures[i];
        bool valid = FitsIn(texture.mFirstParamIndex, texture.mParamCount,
                            static_cast<size_t>(compiled.mTextureParams.GetSize()));
        // Stops at the first bad entry. One invalid entry disables zeroing for the whole texture,
        // so the entries are never partly cleared.
        for (uint32_t p = 0; valid && p < texture.mParamCount; ++p) {
            const K4MaterialTextureParam& param =
                compiled.mTextureParams[static_cast<int32_t>(texture.mFirstParamIndex + p)];
            const int32_t buffer = (param.mFlags & 0x2) != 0 ? 0 : 1;
            valid = FitsIn(param.mScalarOffset, ValueWords(param.mValueType), mBuffers[buffer].size());
        }
        mTextureParamsValid[static_cast<size_t>(i)] = valid;
    }
}

void K4MaterialInstance::RegisterOn(PropertySet* set, const Symbol& key, FunctionBase* callback) {
    // Takes ownership before the first test, so the early returns free the callback.
    std::unique_ptr<FunctionBase> owned(callback);
    // Only sets with a cache record: tear-down finds them again through their handles.
    if (set == nullptr || callback == nullptr || set->GetHandleInfo() == nullptr) {
        return;
    }
    // A set that refused the callback is not remembered, as there is nothing to remove from it
    // later.
    if (!set->AddKeyCallback(key, std::move(owned))) {
        return;
    }
    Handle<PropertySet> handle;
    handle.SetObjectInfo(set->GetHandleInfo());
    // Keeps one handle per set. A duplicate would make the bulk call below run the same callbacks
    // twice.
    for (const Handle<PropertySet>& known : mCallbackSets) {
        if (known.GetHandleObjectInfo() == handle.GetHandleObjectInfo()) {
            return;
        }
    }
    mCallbackSets.push_back(handle);
}

// Chooses where to listen. If the material data gives the key a runtime name and there is an
// owner, the callback goes on the owner's set under that name; otherwise on the material's set
// under the original key. It is never put on both.
void K4MaterialInstance::RegisterMaterialKey(K4MaterialData* data, PropertySet* set, const Symbol& key,
                                             FunctionBase* callback) {
    PropertySet* owner = PropertySet::LoadSet(mhOwnerProperties);
    if (data != nullptr && owner != nullptr) {
        const Symbol& renamed = K4MaterialDataOps::FindRuntimeName(*data, key, true);
        if (!renamed.IsEmpty()) {
            RegisterOn(owner, renamed, callback);
            return;
        }
    }
    RegisterOn(set, key, callback);
}

void K4MaterialInstance::RegisterCallbacks() {
    using F = MaterialInstanceFunction;
    const K4MaterialCompiledData& compiled = *mpCompiled;
    PropertySet* material = PropertySet::LoadSet(mhBoundMaterial);
    PropertySet* owner = PropertySet::LoadSet(mhOwnerProperties);
    K4MaterialData* data = mpMaterialData;
    const PropertyIndices& properties = Properties();

    // These keys exist per object, so they sit on the owner's set and are skipped for other
    // domains or without an owner.
    if (mDomain == eMaterialDomain_Mesh && owner != nullptr) {
        // The four render-texture keys use their own prefix when there is one, so that they can
        // name a different part than the override and light keys.
        const Symbol& textures = mRenderTexturePrefix.IsEmpty() ? mKeyPrefix : mRenderTexturePrefix;
        RegisterOn(owner, PrefixedKey(mKeyPrefix, "Material Override"),
                   MakeFunction(this, F::eMaterialOverride));
        RegisterOn(owner, PrefixedKey(mKeyPrefix, "LightEnv Group"), MakeFunction(this, F::eLightEnvGroup));
        RegisterOn(owner, PrefixedKey(textures, "Render Scene"),
                   MakeFunction(this, F::eRenderTextureName, 0));
        RegisterOn(owner, PrefixedKey(textures, "Render Camera"),
                   MakeFunction(this, F::eRenderTextureName, 1));
        RegisterOn(owner, PrefixedKey(textures, "Render Resolution"),
                   MakeFunction(this, F::eRenderResolution));
        RegisterOn(owner, PrefixedKey(textures, "Render Clear Color"),
                   MakeFunction(this, F::eRenderClearColor));
    }
    // Tests for -1 first, as shifting by a negative amount is undefined.
    auto has = [this](int32_t property) {
        return property >= 0 && (mPresentProperties & (1u << property)) != 0;
    };
    auto key = [](MaterialPropertyKey k) -> const Symbol& { return MaterialPropertyKeyGet(k); };
    if (has(properties.mOutlineColor)) {
        RegisterMaterialKey(data, material, key(eMaterialKey_OutlineColor),
                            MakeFunction(this, F::eOutlineColor));
    }
    // Ties each line property to its key and to the state flag its callback sets.
    const struct {
        int32_t mProperty;
        MaterialPropertyKey mKey;
        uint32_t mFlag;
    } lines[] = {
        {properties.mLineCreases, eMaterialKey_GenerateCreases, eState_LineCreases},
        {properties.mLineBoundaries, eMaterialKey_GenerateBoundaries, eState_LineBoundaries},
        {properties.mLineSmooth, eMaterialKey_GenerateSmooth, eState_LineSmooth},
        {properties.mLineJagged, eMaterialKey_GenerateJagged, eState_LineJagged},
    };
    for (const auto& line : lines) {
        if (has(line.mProperty)) {
            RegisterMaterialKey(data, material, key(line.mKey),
                                MakeFunction(this, F::eLineGeneration, static_cast<int32_t>(line.mFlag)));
        }
    }
    if (has(properties.mLineFalloff)) {
        // Both falloff keys share one handler; the number 0 or 1 tells the plain falloff from the
        // alpha falloff.
        RegisterMaterialKey(data, material, key(eMaterialKey_LineFalloffOverrides),
                            MakeFunction(this, F::eLineFalloff, 0));
    }
    if (has(properties.mLineAlphaFalloff)) {
        RegisterMaterialKey(data, material, key(eMaterialKey_LineAlphaFalloffOverrides),
                            MakeFunction(this, F::eLineFalloff, 1));
    }
    // Toon shades and toon texture are tested separately: the first is an optional property type
    // of the variant, the second an entry in its table of textures by type.
    if (compiled.mOptionalPropertyTypes.IsSet(0)) {
        RegisterMaterialKey(data, material, key(eMaterialKey_ToonShades), MakeFunction(this, F::eToonShades));
    }
    if (compiled.mTextureIndexByType[0] >= 0) {
        RegisterMaterialKey(data, material, key(eMaterialKey_ToonTexture),
                            MakeFunction(this, F::eToonTexture));
    }
    // From here to the blend mode the keys are registered whatever parameters the variant has,
    // because their handlers set instance state or notify the owner and do not write shader
    // values.
    RegisterMaterialKey(data, material, key(eMaterialKey_LightGroupKey),
                        MakeFunction(this, F::eLightGroupKey));
    RegisterMaterialKey(data, material, key(eMaterialKey_DoubleSided),
                        MakeFunction(this, F::eStateFlag, static_cast<int32_t>(eState_DoubleSided)));
    RegisterMaterialKey(data, material, key(eMaterialKey_LightRimEnable),
                        MakeFunction(this, F::eStateFlag, static_cast<int32_t>(eState_LightRim)));
    RegisterMaterialKey(data, material, key(eMaterialKey_ShadowCastEnable),
                        MakeFunction(this, F::eStateFlag, static_cast<int32_t>(eState_ShadowCast)));
    RegisterMaterialKey(data, material, key(eMaterialKey_ShadowReceiveEnable),
                        MakeFunction(this, F::eStateFlag, static_cast<int32_t>(eState_ShadowReceive)));
    RegisterMaterialKey(data, material, key(eMaterialKey_Visible),
                        MakeFunction(this, F::eStateFlag, static_cast<int32_t>(eState_Visible)));
    // A material with its own runtime name for the blend mode is listened to under that name
    // instead of the common key.
    RegisterMaterialKey(data, material,
                        data->mLegacyBlendModeRuntimeProperty.IsEmpty()
                            ? key(eMaterialKey_BlendMode)
                            : data->mLegacyBlendModeRuntimeProperty,
                        MakeFunction(this, F::eBlendMode));

    // The data and set that own an entry: the material itself, or a nested material that loads
    // and has material data; null data when the nested material is missing.
    auto ownerOf = [&](int32_t nestedIndex, K4MaterialData*& ownerData, PropertySet*& ownerSet) {
        ownerData = data;
        ownerSet = material;
        if (nestedIndex < 0) {
            return true;
        }
        // Nested materials keep their keys in their own set, so both the data for renaming and the
        // set to listen on are replaced.
        return K4MaterialDataOps::ResolveNestedMaterial(compiled, nestedIndex, ownerData, ownerSet);
    };
    for (int32_t i = 0; i < compiled.mParameters.GetSize(); ++i) {
        const K4MaterialParameter& parameter = compiled.mParameters[i];
        const ParameterSlot& slot = mParameterSlots[static_cast<size_t>(i)];
        K4MaterialData* ownerData = nullptr;
        PropertySet* ownerSet = nullptr;
        // Skips a parameter that has no checked place to be stored in, that has no name, or whose
        // nested material cannot be resolved.
        if ((slot.mScalarOffset < 0 && slot.mPreShaderOffset < 0) || parameter.mName.IsEmpty() ||
            !ownerOf(parameter.mNestedMaterialIndex, ownerData, ownerSet)) {
            continue;
        }
        RegisterMaterialKey(ownerData, ownerSet, parameter.mName, MakeFunction(this, F::eParameter, i));
    }
    for (int32_t i = 0; i < compiled.mTextures.GetSize(); ++i) {
        const K4MaterialTexture& texture = compiled.mTextures[i];
        // The compiled slot number indexes a fixed array, so entries outside it are ignored
        // entirely.
        if (texture.mTextureIndex < 0 || texture.mTextureIndex >= kTextureSlotCount) {
            continue;
        }
        TextureSlot& slot = mSlots[texture.mTextureIndex];
        slot.mLayout = static_cast<int8_t>(texture.mLayout);
        slot.mTextureTypes = texture.mTextureTypes.mWords[0];
        // The first texture in compiled order with type bit 0 becomes the main texture; later ones
        // do not replace it.
        if (mMainTextureSlot < 0 && (slot.mTextureTypes & 0x1) != 0) {
            mMainTextureSlot = texture.mTextureIndex;
        }
        // Set before the owner is looked up, so a texture whose nested material is missing still
        // counts as supplied and can bind a default.
        mParameterMask.Set(kParamFirstMaterialTexture + texture.mTextureIndex);
        K4MaterialData* ownerData = nullptr;
        PropertySet* ownerSet = nullptr;
        if (!ownerOf(texture.mNestedMaterialIndex, ownerData, ownerSet)) {
            continue;
        }
        if (ownerSet != nullptr) {
            // Read once, at binding, as the lowest-ranking candidate. Later changes of the key
            // arrive through the callback and go to the slot's property texture.
            if (const auto* handle = ownerSet->GetKeyValue<Handle<K4Texture>>(texture.mName, true)) {
                slot.mhMaterialTexture = *handle;
            }
        }
        RegisterMaterialKey(ownerData, ownerSet, texture.mName, MakeFunction(this, F::eTexture, i));
    }
    // The slot a render texture replaces: the texture the render-texture prefix names, else the
    // main texture.
    mRenderTextureSlot = mMainTextureSlot;
    // Without a matching texture name the main slot found above stays selected, and that may be
    // -1.
    if (!mRenderTexturePrefix.IsEmpty()) {
        for (int32_t i = 0; i < compiled.mTextures.GetSize(); ++i) {
            const K4MaterialTexture& texture = compiled.mTextures[i];
            if (texture.mName == mRenderTexturePrefix && texture.mTextureIndex >= 0 &&
                texture.mTextureIndex < kTextureSlotCount) {
                mRenderTextureSlot = texture.mTextureIndex;
                break;
            }
        }
    }
    // Starts from default transforms; the callbacks registered below change single values.
    mTransforms.assign(static_cast<size_t>(compiled.mTransforms.GetSize()), K4MaterialTransformInstance());
    for (int32_t i = 0; i < compiled.mTransforms.GetSize(); ++i) {
        const K4MaterialTransform2D& transform = compiled.mTransforms[i];
        K4MaterialData* ownerData = nullptr;
        PropertySet* ownerSet = nullptr;
        if (!ownerOf(transform.mNestedMaterialIndex, ownerData, ownerSet)) {
            continue;
        }
        // Registers 13 callbacks for each transform. A key is the transform's prefix, a space and
        // the display name of the value; the callback carries the transform index and the value
        // index.
        for (int32_t v = 0; v < kMaterialTransformOpCount; ++v) {
            Symbol valueKey = transform.mParameterPrefix;
            valueKey.Concat(" ");
            valueKey.Concat(MaterialTransformOpGet(v).mpDisplayName);
            RegisterMaterialKey(ownerData, ownerSet, valueKey, MakeFunction(this, F::eTransform, i, v));
        }
    }
}

// Undoes a binding and leaves the instance ready for another. Owner, base and wanted material,
// prefixes and texture overrides survive, since the next set-up starts from them. May be called on
// an instance that was never bound.
void K4MaterialInstance::Teardown() {
    for (const Handle<PropertySet>& handle : mCallbackSets) {
        // Looks at the object pointer directly, so a set that is no longer in memory is skipped
        // and not loaded again just to remove callbacks.
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info != nullptr && info->GetObjectPointer() != nullptr) {
            static_cast<PropertySet*>(info->GetObjectPointer())->RemoveAllCallbacks(this);
        }
    }
    mCallbackSets.clear();
    // Takes the instance off the material's list while it still knows the data.
    Unlink();
    mpCompiled = nullptr;
    mhBoundMaterial = Handle<PropertySet>();
    for (TextureSlot& slot : mSlots) {
        slot = TextureSlot();
    }
    mTransforms.clear();
    for (std::vector<float>& buffer : mBuffers) {
        buffer.clear();
    }
    mPreShaderInputs.clear();
    mbDrawInputsWritten = false;
    mParameterSlots.clear();
    mTransformSlots.clear();
    mPreShaderSlots.clear();
    mTextureParamsValid.clear();
    mPresentProperties = 0;
    mParameterMask = EffectParameterMask();
    mMainTextureSlot = -1;
    mTextureBindings = EffectTextureBindings();
    mpRenderTexture.reset();
    mRenderTextureSlot = -1;
    // The group and the sections were laid out for the old binding's sizes: nothing is written
    // until the owner lays the instance out again.
    RetireParameterCopy();
    mpParameterGroup = nullptr;
    mpConstantSections = nullptr;
    mUsedTextureCount = kUsedUnknown;
    for (uint64_t& offset : mConstantSectionOffsets) {
        offset = 0;
    }
    // The material's flags come back through its callbacks at the next binding.
    mStateFlags = 0;
}

// As a plain tear-down, but also flags the owner, so that it knows to set the instance up again.
void K4MaterialInstance::TeardownForOwner() {
    Teardown();
    if (mpOwner != nullptr) {
        mpOwner->SetDirtyFlags(kOwnerDirtyRebind, 2);
    }
}

// Puts the instance at the front of the material's list. The static hook is set on every call, so
// it is in place before the first instance can need detaching. The instance must not be on a list
// already, or that list would be broken.
void K4MaterialInstance::Link(K4MaterialData& data) {
    K4MaterialData::spDetachInstances = &K4MaterialInstance::DetachAll;
    mpMaterialData = &data;
    mpPrevInstance = nullptr;
    mpNextInstance = data.mpFirstInstance;
    if (data.mpFirstInstance != nullptr) {
        data.mpFirstInstance->mpPrevInstance = this;
    } else {
        // The list was empty, so the new instance is its last one too.
        data.mpLastInstance = this;
    }
    data.mpFirstInstance = this;
    ++data.mInstanceCount;
}

void K4MaterialInstance::Unlink() {
    K4MaterialData* data = mpMaterialData;
    // Makes a second call harmless, as the pointer is cleared at the end; tear-down relies on this
    // after a detach.
    if (data == nullptr) {
        return;
    }
    (mpPrevInstance != nullptr ? mpPrevInstance->mpNextInstance : data->mpFirstInstance) = mpNextInstance;
    (mpNextInstance != nullptr ? mpNextInstance->mpPrevInstance : data->mpLastInstance) = mpPrevInstance;
    // The two lines above pick either the neighbour's link or the end of the list to patch, so
    // removal at the head, in the middle or at the tail takes the same path.
    --data->mInstanceCount;
    mpPrevInstance = nullptr;
    mpNextInstance = nullptr;
    mpMaterialData = nullptr;
}

// The data goes away: the instance forgets it and everything that points into it. The callbacks
// stay registered until the next tear-down (their sets may be the ones being destroyed); they
// check the binding before they use the compiled data.
void K4MaterialInstance::Detach() {
    // Must happen while the data still exists, and it is also what lets the loop over all
    // instances finish.
    Unlink();
    // Points into the data that is going away. Handlers that need compiled data test this pointer
    // and return.
    mpCompiled = nullptr;
    mParameterSlots.clear();
    mTransformSlots.clear();
    mPreShaderSlots.clear();
    mTextureParamsValid.clear();
    mbDrawInputsWritten = false;
    // The value buffers and the parameter group are kept, as they belong to the instance side.
    // Clearing this flag marks the binding as no longer complete.
    mStateFlags &= ~eState_SetUp;
    if (mpOwner != nullptr) {
        mpOwner->SetDirtyFlags(kOwnerDirtyRebind, 2);
    }
}

void K4MaterialInstance::DetachAll(K4MaterialData& data) {
    // Each detach removes the head of the list, so the loop ends when the list is empty. Reading
    // the head again each time avoids holding a link to an instance that has just left.
    while (data.mpFirstInstance != nullptr) {
        data.mpFirstInstance->Detach();
    }
}

void K4MaterialInstance::CallAllCallbacks(bool skipOwner) {
    // A copy: a callback may set up the instance again and change the list.
    const std::vector<Handle<PropertySet>> sets = mCallbackSets;
    for (const Handle<PropertySet>& handle : sets) {
        // Compares the cache records of the handles, which is how the sets were told apart when
        // they were collected.
        if (skipOwner && handle.GetHandleObjectInfo() == mhOwnerProperties.GetHandleObjectInfo()) {
            continue;
        }
        if (PropertySet* set = PropertySet::LoadSet(handle)) {
            set->CallAllCallbacks(this);
        }
    }
}

// ------------------------------------------------------------------------------------------
// Values
// ------------------------------------------------------------------------------------------

float* K4MaterialInstance::BufferAt(int32_t buffer, int32_t offset, int32_t words) {
    // Turns a buffer number and offset into a write address: negative means the preshader inputs,
    // 0 and 1 the constant buffers. A range that does not fit gives null, so slots with an offset
    // of -1 need no test of their own.
    std::vector<float>& target = buffer < 0 ? mPreShaderInputs : mBuffers[buffer];
    return FitsIn(offset, words, target.size()) ? target.data() + offset : nullptr;
}

// Way in for writes from outside the update. It forgets that the buffers hold the owner's draw
// inputs, since this write may replace one of them; the draw-input step calls the storing method
// directly.
void K4MaterialInstance::SetParameter(int32_t index, const float* value, int32_t count) {
    mbDrawInputsWritten = false;
    StoreParameter(index, value, count);
}

void K4MaterialInstance::StoreParameter(int32_t index, const float* value, int32_t count) {
    // The slot table is empty when nothing is bound, so a late callback ends here.
    if (mpCompiled == nullptr || index < 0 || static_cast<size_t>(index) >= mParameterSlots.size()) {
        return;
    }
    const K4MaterialParameter& parameter = mpCompiled->mParameters[index];
    const ParameterSlot& slot = mParameterSlots[static_cast<size_t>(index)];
    const int32_t n = slot.mWords;
    // Missing components become zero and surplus ones are dropped: one float sent to a three-word
    // parameter is stored as (x, 0, 0).
    float words[4] = {};
    for (int32_t i = 0; i < n && i < count; ++i) {
        words[i] = value[i];
    }
    // The key holds an exponent of 10: a value of 2 is stored as 6.64, and 2 to the 6.64 is again
    // about 100.
    if (parameter.mPropertyType == Properties().mSpecularPower) {
        for (int32_t i = 0; i < n; ++i) {
            words[i] *= kLog2Of10;
        }
    }
    if ((parameter.mFlags & 0x1) != 0 && RenderConfig::GetLightingVersion() > 0) {
        // Stops after three components, so a fourth one, the alpha of a colour, is not converted.
        // The conversion depends on the lighting version at the time of the write.
        for (int32_t i = 0; i < n && i < 3; ++i) {
            words[i] = std::pow(words[i], kGamma);
        }
    }
    // Compares before it copies and reports a real change, so a callback that repeats the same
    // value causes no upload. The comparison is by bytes and runs on the converted words.
    auto store = [&](float* target) {
        if (target == nullptr || std::memcmp(target, words, sizeof(float) * static_cast<size_t>(n)) == 0) {
            return false;
        }
        std::memcpy(target, words, sizeof(float) * static_cast<size_t>(n));
        return true;
    };
    if (store(BufferAt(slot.mBuffer, slot.mScalarOffset, n))) {
        mStateFlags |= eDirty_ConstantBuffers;
    }
    if (store(BufferAt(-1, slot.mPreShaderOffset, n))) {
        // The preshaders have to run again because one of their inputs changed, and their results
        // end up in the constant buffers.
        mStateFlags |= eDirty_PreShaders | eDirty_ConstantBuffers;
    }
}

// Writes a scalar to whichever parameter implements the property. If the variant has none, the
// index is -1 and the store ignores the call.
void K4MaterialInstance::WriteParameterByProperty(int32_t property, float value) {
    if (mpCompiled == nullptr || property < 0 || property >= kMaterialPropertyCount) {
        return;
    }
    const int32_t index = mpCompiled->mParameterIndexByType[property];
    const float words[4] = {value, 0.0f, 0.0f, 0.0f};
    SetParameter(index, words, 1);
}

// Clears the values that describe a texture when that texture is replaced. Callers first check
// that the entries of this texture were found valid, since the loop indexes the table directly.
void K4MaterialInstance::ZeroTextureParameters(const K4MaterialTexture& texture) {
    for (uint32_t p = 0; p < texture.mParamCount; ++p) {
        const K4MaterialTextureParam& param =
            mpCompiled->mTextureParams[static_cast<int32_t>(texture.mFirstParamIndex + p)];
        const int32_t words = ValueWords(param.mValueType);
        if (float* target = BufferAt((param.mFlags & 0x2) != 0 ? 0 : 1, param.mScalarOffset, words)) {
            mbDrawInputsWritten = false;
            std::memset(target, 0, sizeof(float) * static_cast<size_t>(words));
            mStateFlags |= eDirty_ConstantBuffers;
        }
    }
}

// Makes the next resolve choose again among the candidates. Needed after a change to a candidate,
// since a found texture is otherwise kept.
void K4MaterialInstance::DropResolved(int32_t slot) {
    mSlots[slot].mhResolved = Handle<K4Texture>();
    mSlots[slot].mbResolved = false;
}

// Takes the index of a compiled texture entry, which is not the slot number; the entry names the
// slot. The new handle becomes the slot's middle-ranking candidate.
void K4MaterialInstance::SetTexture(int32_t index, const Handle<K4Texture>& texture) {
    if (mpCompiled == nullptr || index < 0 || index >= mpCompiled->mTextures.GetSize()) {
        return;
    }
    const K4MaterialTexture& entry = mpCompiled->mTextures[index];
    if (entry.mTextureIndex < 0 || entry.mTextureIndex >= kTextureSlotCount) {
        return;
    }
    TextureSlot& slot = mSlots[entry.mTextureIndex];
    // The same handle changes nothing, so the parameters are not cleared and the bindings are not
    // rebuilt.
    if (texture == slot.mhPropertyTexture) {
        return;
    }
    if (entry.mPropertyType == 0 && !texture.IsEmpty()) {
        // The cutoff is stored in the texture object, so it can be read only when the texture is
        // loaded.
        if (K4Texture* object = LoadedTexture(texture)) {
            WriteParameterByProperty(Properties().mToonGradientCutoff, object->mToonGradientCutoff);
        }
    }
    if (static_cast<size_t>(index) < mTextureParamsValid.size() &&
        mTextureParamsValid[static_cast<size_t>(index)]) {
        ZeroTextureParameters(entry);
    }
    DropResolved(entry.mTextureIndex);
    slot.mhPropertyTexture = texture;
    mStateFlags |= eDirty_Textures;
}

// Selects how many steps toon shading has, either to be generated by the built-in texture or, with
// 0, left to a texture of the material.
void K4MaterialInstance::SetToonShades(int32_t shades) {
    if (mpCompiled == nullptr) {
        return;
    }
    const int32_t toon = mpCompiled->mTextureIndexByType[0];
    if (toon < 0 || toon >= mpCompiled->mTextures.GetSize()) {
        return;
    }
    const int32_t slotIndex = mpCompiled->mTextures[toon].mTextureIndex;
    if (slotIndex < 0 || slotIndex >= kTextureSlotCount) {
        return;
    }
    TextureSlot& slot = mSlots[slotIndex];
    DropResolved(slotIndex);
    // Clamped to fit a byte: -3 becomes 0, 300 becomes 255. Zero means that no generated texture
    // is wanted.
    slot.mToonShadeCount = static_cast<uint8_t>(shades >= 1 ? (shades > 255 ? 255 : shades) : 0);
    // A loaded property texture supplies its own cutoff and outranks the count. Without one, 4
    // shades give 1/4 + 1/256 = 0.2539.
    if (K4Texture* texture = LoadedTexture(slot.mhPropertyTexture)) {
        WriteParameterByProperty(Properties().mToonGradientCutoff, texture->mToonGradientCutoff);
    } else if (shades >= 1) {
        // Without shades there is no cutoff to give (1/s would be infinite).
        WriteParameterByProperty(Properties().mToonGradientCutoff,
                                 1.0f / static_cast<float>(shades) + 1.0f / 256.0f);
    }
    mStateFlags |= eDirty_Textures;
}

void K4MaterialInstance::SetTransformValue(int32_t index, int32_t valueIndex, float value) {
    if (mpCompiled == nullptr || index < 0 || static_cast<size_t>(index) >= mTransforms.size() ||
        valueIndex < 0 || valueIndex >= kMaterialTransformOpCount) {
        return;
    }
    // Only stores the value; the matrix is built in the update, so a change to several of the 13
    // values costs one rebuild.
    float& stored = mTransforms[static_cast<size_t>(index)].mValues[valueIndex];
    if (stored != value) {
        stored = value;
        mStateFlags |= eDirty_Transforms;
    }
}

void K4MaterialInstance::SetSubstituteBlend(bool substitute) {
    const bool before = (mStateFlags & eState_SubstituteBlend) != 0;
    if (before != substitute) {
        // Flips the bit, which is right because the values are known to differ. The effective
        // blend mode is recalculated at the next update.
        mStateFlags ^= eState_SubstituteBlend;
        mStateFlags |= eDirty_BlendMode;
    }
}

// Slots fall back to the override or the material's own texture. Slots with a toon shade count
// then use the generated texture, as their property texture is now empty.
void K4MaterialInstance::ClearPropertyTextures() {
    for (int32_t i = 0; i < kTextureSlotCount; ++i) {
        mSlots[i].mhPropertyTexture = Handle<K4Texture>();
        DropResolved(i);
    }
    mStateFlags |= eDirty_Textures;
}

// Matches the owner's overrides against the slots. Passing null clears earlier overrides and
// suppressions, because the empty choice is compared and stored like any other.
void K4MaterialInstance::ApplyTextureOverrides(const K4MaterialTextureOverrides* overrides) {
    if (mpCompiled == nullptr) {
        return;
    }
    for (int32_t i = 0; i < mpCompiled->mTextures.GetSize(); ++i) {
        const K4MaterialTexture& texture = mpCompiled->mTextures[i];
        if (texture.mTextureIndex < 0 || texture.mTextureIndex >= kTextureSlotCount) {
            continue;
        }
        TextureSlot& slot = mSlots[texture.mTextureIndex];
        Handle<K4Texture> chosen;
        bool suppressed = false;
        if (overrides != nullptr) {
            suppressed = overrides->mSuppressed.find(texture.mName) != overrides->mSuppressed.end();
            auto byName = overrides->mByName.find(texture.mName);
            // An override by name beats one by type, even if the handle stored under the name is
            // empty.
            if (byName != overrides->mByName.end()) {
                chosen = byName->second;
            } else {
                for (const auto& [bit, handle] : overrides->mByType) {
                    // The range test keeps the shift valid. The first matching type in the map's
                    // order is taken, which matters for a texture that has several types.
                    if (bit >= 0 && bit < 32 && (slot.mTextureTypes & (1u << bit)) != 0) {
                        chosen = handle;
                        break;
                    }
                }
            }
        }
        // Touches only slots whose choice or suppression differs, so applying the same overrides
        // again leaves resolved textures and bindings as they are.
        if (!(chosen == slot.mhOverrideTexture) || suppressed != slot.mbSuppressed) {
            slot.mhOverrideTexture = chosen;
            slot.mbSuppressed = suppressed;
            DropResolved(texture.mTextureIndex);
            mStateFlags |= eDirty_Textures;
        }
    }
}

// Gives the texture to bind for a slot, or null when the caller should use a default. The order is
// generated toon texture, override, property, then the material's own.
K4Texture* K4MaterialInstance::ResolveTexture(int32_t index) {
    if (index < 0 || index >= kTextureSlotCount) {
        return nullptr;
    }
    TextureSlot& slot = mSlots[index];
    // Comes before the other candidates, so neither an override nor a suppression affects a slot
    // that uses generated shades.
    if (slot.mToonShadeCount != 0 && slot.mhPropertyTexture.IsEmpty()) {
        return sBuiltInTextures.mpToonTexture != nullptr
                   ? sBuiltInTextures.mpToonTexture(slot.mToonShadeCount)
                   : nullptr;
    }
    if (!slot.mbResolved) {
        slot.mhResolved = Handle<K4Texture>();
        if (!slot.mbSuppressed) {
            // Takes the first candidate that is loaded, not the first that is named: while an
            // override is still loading, a loaded property texture is used.
            for (const Handle<K4Texture>* candidate :
                 {&slot.mhOverrideTexture, &slot.mhPropertyTexture, &slot.mhMaterialTexture}) {
                if (LoadedTexture(*candidate) != nullptr) {
                    slot.mhResolved = *candidate;
                    break;
                }
            }
        }
        // A slot that found nothing ready asks again next time: a texture still loading is
        // taken once it is there.
        slot.mbResolved = !slot.mhResolved.IsEmpty();
    }
    // Asked again for a remembered handle, because its texture may have been unloaded since it was
    // chosen.
    K4Texture* texture = LoadedTexture(slot.mhResolved);
    // Only a texture of the layout the material was compiled for is used.
    if (texture == nullptr || texture->mTextureLayout != static_cast<int32_t>(slot.mLayout)) {
        return nullptr;
    }
    return texture;
}

// Works out which shader features the material permits. It starts from what the blend class and
// light model exclude and then removes features whose inputs are absent. Call it again when the
// effective blend mode or the rim-light flag changes.
void K4MaterialInstance::RecomputeAllowedFeatures() {
    if (mpCompiled == nullptr) {
        return;
    }
    uint32_t excluded =
        MaterialBlendClassGet(MaterialBlendClassFromBlendMode(mEffectiveBlendMode)).mExcludedFeatures;
    // A light model outside the table adds no exclusions, and the index is never used.
    if (mLightModel >= 0 && mLightModel < kMaterialLightModelCount) {
        excluded |= MaterialLightModelGet(mLightModel).mExcludedFeatures;
    }
    uint32_t allowed = ~excluded;
    if ((mStateFlags & eState_LightRim) == 0) {
        allowed &= ~FeatureBit(eEffectFeature_VAR_RIM_LIGHT);
    }
    // The three fetch features are allowed or removed together, by one shader input of the
    // variant.
    if (!mpCompiled->mShaderInputs.IsSet(16)) {
        allowed &= ~(FeatureBit(eEffectFeature_VAR_LINEAR_DEPTH_FETCH) |
                     FeatureBit(eEffectFeature_VAR_FRAMEBUFFER_FETCH) |
                     FeatureBit(eEffectFeature_VAR_DEPTHBUFFER_FETCH));
    }
    const int32_t glow = Properties().mGlowIntensity;
    // Glow output needs either the material channel or a glow intensity parameter; having one of
    // them is enough.
    if (!mpCompiled->mMaterialChannels.IsSet(9) && (glow < 0 || (mPresentProperties & (1u << glow)) == 0)) {
        allowed &= ~FeatureBit(eEffectFeature_GLOW_OUTPUT);
    }
    const int32_t qualityClass = MaterialQualityClass(mQualityLevel);
    // The lower the quality class number, the higher the setting must be: a setting of 2 removes
    // the feature in classes 1 and 2 but not in 0, a setting of 3 in all three.
    if ((qualityClass == 0 && mLODFullyRough == 3) || (qualityClass == 1 && mLODFullyRough > 1) ||
        (qualityClass == 2 && mLODFullyRough >= 1)) {
        allowed &= ~FeatureBit(eEffectFeature_MESH_SPECULAR_ENVIRONMENT);
    }
    mAllowedFeatures = allowed;
}

// ------------------------------------------------------------------------------------------
// Key callbacks
// ------------------------------------------------------------------------------------------

void K4MaterialInstance::OnMaterialOverride(const Handle<PropertySet>& material) {
    // Starts from the base material, so an empty or refused override takes the instance back to
    // it.
    Handle<PropertySet> wanted = mhBaseMaterial;
    // An owner is asked whether it accepts this material for this instance; without an owner a
    // non-empty override is taken as it is.
    if (!material.IsEmpty() && (mpOwner == nullptr || mpOwner->HasMaterialOverride(this, material))) {
        wanted = material;
    }
    if (!(wanted == mhWantedMaterial)) {
        mhWantedMaterial = wanted;
        // The material is not exchanged here, because this runs inside a callback of the current
        // binding. The owner is flagged instead, and a later set-up does the work.
        if (mpOwner != nullptr) {
            mpOwner->SetDirtyFlags(kOwnerDirtyRebind, 2);
        }
    }
}

void K4MaterialInstance::OnLightEnvGroup(int32_t group) {
    if (group != mLightEnvGroup) {
        mLightEnvGroup = group;
        if (mpOwner != nullptr) {
            // The group affects the owner's lighting and not the shader values, so no dirty bit of
            // the instance is set.
            mpOwner->InvalidateLighting();
        }
    }
}

// Creates the render-texture view on first need and flags the owner at that moment only. Callers
// must accept a null result.
RenderTextureView* K4MaterialInstance::EnsureRenderTexture() {
    if (mpRenderTexture == nullptr) {
        // Null when the pool has no block left: the key changes nothing then.
        mpRenderTexture.reset(new RenderTextureView(mpOwner != nullptr ? mpOwner->GetScene() : nullptr));
        if (mpRenderTexture != nullptr && mpOwner != nullptr) {
            mpOwner->SetDirtyFlags(kOwnerDirtyRenderTexture, 2);
        }
    }
    return mpRenderTexture.get();
}

// An empty name does not create a view, so objects that never use the feature pay nothing; once a
// view exists, an empty name is passed on and clears the old one.
void K4MaterialInstance::OnRenderSceneName(const Symbol& name) {
    if (mpRenderTexture != nullptr || !name.IsEmpty()) {
        if (RenderTextureView* view = EnsureRenderTexture()) {
            view->SetSceneName(name);
        }
    }
}

// Same rule as for the scene name, so the two keys may arrive in either order and the first
// non-empty one creates the view.
void K4MaterialInstance::OnRenderCameraName(const Symbol& name) {
    if (mpRenderTexture != nullptr || !name.IsEmpty()) {
        if (RenderTextureView* view = EnsureRenderTexture()) {
            view->SetCameraName(name);
        }
    }
}

void K4MaterialInstance::OnRenderResolution(int32_t resolution) {
    // The default resolution alone is no reason to create a view, but it does reset an existing
    // one.
    if (mpRenderTexture != nullptr || resolution != eRenderTextureResolution_Default) {
        if (RenderTextureView* view = EnsureRenderTexture()) {
            view->SetResolution(resolution);
        }
    }
}

void K4MaterialInstance::OnRenderClearColor(const Color& color) {
    // Creates a view only for a colour other than the default.
    if (mpRenderTexture != nullptr || color != RenderTextureView::kDefaultClearColor) {
        if (RenderTextureView* view = EnsureRenderTexture()) {
            view->SetClearColor(color);
        }
    }
}

void K4MaterialInstance::OnOutlineColor(const Color& color) {
    mOutlineColor = color;
    // Used by the update only when the owner gives no outline colour of its own.
    mStateFlags |= eDirty_OutlineColor;
}

void K4MaterialInstance::OnLineGeneration(uint32_t flag, float value) {
    // Any non-zero value sets the flag. No dirty bit goes with it, as these flags are state and
    // not buffer contents.
    mStateFlags = value != 0.0f ? (mStateFlags | flag) : (mStateFlags & ~flag);
}

void K4MaterialInstance::OnLineFalloff(bool alpha, const Vector3& value) {
    Vector3& stored = alpha ? mLineAlphaFalloff : mLineFalloff;
    const float dx = value.x - stored.x;
    const float dy = value.y - stored.y;
    const float dz = value.z - stored.z;
    // Ignores very small moves: a change of 0.00005 in one component gives 2.5e-9, below the
    // limit. The comparison is with the last accepted value, so many small steps still add up to
    // an update.
    if (dx * dx + dy * dy + dz * dz >= kFalloffEpsilon) {
        stored = value;
        mStateFlags |= alpha ? eDirty_LineAlphaFalloff : eDirty_LineFalloff;
    }
}

void K4MaterialInstance::OnToonTexture(const Handle<K4Texture>& texture) {
    // A real texture replaces the generated shades. One that is not loaded leaves the shade count
    // alone.
    if (LoadedTexture(texture) != nullptr) {
        SetToonShades(0);
    }
}

// Passes a change to the owner, which is flagged only when the key differs.
void K4MaterialInstance::OnLightGroupKey(const Symbol& key) {
    if (key != mLightGroupKey) {
        mLightGroupKey = key;
        if (mpOwner != nullptr) {
            mpOwner->SetDirtyFlags(kOwnerDirtyLightGroup, 2);
        }
    }
}

void K4MaterialInstance::OnStateFlag(uint32_t flag, bool value) {
    const bool before = (mStateFlags & flag) != 0;
    // The flag is stored before the reactions below, because recalculating the allowed features
    // reads the rim-light bit from the state.
    mStateFlags = value ? (mStateFlags | flag) : (mStateFlags & ~flag);
    if (before == value) {
        return;
    }
    // Rim light changes the allowed features; double-sided and shadow casting concern the owner's
    // state. The remaining flags registered here, receiving shadows and visibility, are simply
    // stored.
    if (flag == eState_LightRim) {
        RecomputeAllowedFeatures();
    } else if (mpOwner != nullptr && flag == eState_DoubleSided) {
        mpOwner->SetDirtyFlags(kOwnerDirtyRenderState, 2);
    } else if (mpOwner != nullptr && flag == eState_ShadowCast) {
        mpOwner->SetDirtyFlags(kOwnerDirtyShadowCast, 2);
    }
}

void K4MaterialInstance::OnBlendMode(int32_t mode) {
    // Compared with the requested mode, not the effective one, as a substitute may be in force.
    if (mode != mRequestedBlendMode) {
        mRequestedBlendMode = mode;
        mStateFlags |= eDirty_BlendMode;
    }
}

// ------------------------------------------------------------------------------------------
// Update
// ------------------------------------------------------------------------------------------

void K4MaterialInstance::WriteDrawInputs(const K4MaterialDrawInputs* draw) {
    // Stores the owner's outline colour and line falloffs in the value buffers, then remembers the
    // inputs so that the update can skip the same write next frame.
    const PropertyIndices& properties = Properties();
    bool gamma = false;
    // Stores one property and notes whether its parameter is marked for gamma conversion, because
    // then the stored words depend on the lighting version as well as on the inputs.
    auto writeProperty = [this, &gamma](int32_t property, const float* words, int32_t count) {
        if (property >= 0 && property < kMaterialPropertyCount) {
            const int32_t index = mpCompiled->mParameterIndexByType[property];
            if (index >= 0 && static_cast<size_t>(index) < mParameterSlots.size() &&
                (mpCompiled->mParameters[index].mFlags & 0x1) != 0) {
                gamma = true;
            }
            StoreParameter(index, words, count);
        }
    };
    // The owner's colour outranks the instance's own, which is written only when it has changed.
    if (draw != nullptr && draw->mbOutlineColor) {
        const float words[4] = {draw->mOutlineColor.r, draw->mOutlineColor.g, draw->mOutlineColor.b,
                                draw->mOutlineColor.a};
        writeProperty(properties.mOutlineColor, words, 4);
    } else if ((mStateFlags & eDirty_OutlineColor) != 0) {
        const float words[4] = {mOutlineColor.r, mOutlineColor.g, mOutlineColor.b, mOutlineColor.a};
        writeProperty(properties.mOutlineColor, words, 4);
    }
    // Falloffs come from the owner's inputs; without inputs the buffers keep what they had.
    if (draw != nullptr) {
        const float falloff[3] = {draw->mLineFalloff.x, draw->mLineFalloff.y, draw->mLineFalloff.z};
        const float alpha[3] = {draw->mLineAlphaFalloff.x, draw->mLineAlphaFalloff.y,
                                draw->mLineAlphaFalloff.z};
        writeProperty(properties.mLineFalloff, falloff, 3);
        writeProperty(properties.mLineAlphaFalloff, alpha, 3);
    }
    // The outline colour of a dirty write without the owner's colour is the instance's own;
    // writing again the next frame would not change it, as long as nothing else writes.
    mbDrawInputsWritten = draw != nullptr;
    // A copy is kept, as the comparison in a later frame must not depend on the caller's object.
    if (draw != nullptr) {
        mWrittenDrawInputs = *draw;
    }
    mbDrawInputsGamma = gamma;
    // Records whether the words were written with the conversion, which ties the remembered write
    // to the lighting version it was made under.
    mbDrawInputsLinear = gamma && RenderConfig::GetLightingVersion() > 0;
}

// Brings everything that is dirty up to date and returns true only when the effective blend mode
// changed. The order of the steps matters: an earlier step may set the dirty bit of a later one,
// and the constant upload comes last so that it sees their results. The instance must be bound.
bool K4MaterialInstance::UpdateChanged(GFXFrameContext* frame, const K4MaterialDrawInputs* draw,
                                       uint32_t inputWord, uint32_t ownerState) {
    bool changed = false;
    // 1. Outline colour and line falloffs (mesh materials only). The owner hands the same
    // values frame after frame: when the buffers still hold what the last such write made of
    // the same inputs, writing them again would change nothing, so it is left out.
    if (mDomain == eMaterialDomain_Mesh) {
        // A changed outline colour forces the write even if the owner's inputs are the same as
        // before.
        if ((mStateFlags & eDirty_OutlineColor) != 0 || !BuffersHoldDrawInputs(draw)) {
            WriteDrawInputs(draw);
        }
        mStateFlags &= ~(eDirty_OutlineColor | eDirty_LineFalloff | eDirty_LineAlphaFalloff);
    }
    // 2. Blend mode.
    if ((mStateFlags & eDirty_BlendMode) != 0) {
        // A negative request means the key gives no mode; the material's own mode is used then, or
        // 0 if that is not positive either.
        int32_t mode = mRequestedBlendMode >= 0 ? mRequestedBlendMode
                                                : (mpMaterialData != nullptr && mpMaterialData->mBlendMode > 0
                                                       ? mpMaterialData->mBlendMode
                                                       : 0);
        // The substitute is taken only if the variant was compiled for its blend class; otherwise
        // the original mode stays.
        if ((mStateFlags & eState_SubstituteBlend) != 0) {
            const int32_t substitute = RenderBlendModeSubstitute(mode);
            if (mpCompiled->mMaterialBlendModes.IsSet(
                    static_cast<uint32_t>(MaterialBlendClassFromBlendMode(substitute)))) {
                mode = substitute;
            }
        }
        if (mode != mEffectiveBlendMode) {
            // Must be calculated before the effective mode is overwritten. A change of class is
            // reported to the owner with a different flag than a change within the class.
            const bool classChanged =
                MaterialBlendClassFromBlendMode(mode) != MaterialBlendClassFromBlendMode(mEffectiveBlendMode);
            mEffectiveBlendMode = mode;
            RecomputeAllowedFeatures();
            if (mpOwner != nullptr) {
                mpOwner->SetDirtyFlags(classChanged ? kOwnerDirtyBlendClass : kOwnerDirtyRenderState, 2);
            }
            changed = true;
        }
        mStateFlags &= ~eDirty_BlendMode;
    }
    // 3. Texture-coordinate transforms.
    if ((mStateFlags & eDirty_Transforms) != 0) {
        // The buffers are written directly here, past the setter, so the note about the draw
        // inputs has to be dropped by hand.
        mbDrawInputsWritten = false;
        // Bounded by both tables, since a detach empties the slots but not the transforms.
        for (size_t i = 0; i < mTransformSlots.size() && i < mTransforms.size(); ++i) {
            const TransformSlot& slot = mTransformSlots[i];
            float matrix[4];
            float offset[2];
            TransformToMatrix(mTransforms[i].mValues, matrix, offset);
            auto write = [](float* target, const float* values, int32_t count) {
                if (target != nullptr) {
                    std::memcpy(target, values, sizeof(float) * static_cast<size_t>(count));
                }
            };
            // The results go to the constant buffers and to the preshader inputs; places that were
            // refused at binding come back as null and are skipped.
            write(BufferAt(slot.mBuffer, slot.mScalarOffset0, 4), matrix, 4);
            write(BufferAt(slot.mBuffer, slot.mScalarOffset1, 2), offset, 2);
            write(BufferAt(-1, slot.mPreShaderOffset0, 4), matrix, 4);
            write(BufferAt(-1, slot.mPreShaderOffset1, 2), offset, 2);
            if (slot.mPreShaderOffset0 >= 0 || slot.mPreShaderOffset1 >= 0) {
                // Set inside this step so that the preshader step below runs in the same update.
                mStateFlags |= eDirty_PreShaders;
            }
        }
        // Clears its own bit and asks for an upload, without touching a preshader bit set in the
        // loop.
        mStateFlags = (mStateFlags & ~eDirty_Transforms) | eDirty_ConstantBuffers;
    }
    // 4. Preshaders.
    if ((mStateFlags & eDirty_PreShaders) != 0) {
        mbDrawInputsWritten = false;
        const uint8_t* programs = static_cast<const uint8_t*>(mpCompiled->mPreShaderBuffer.GetData());
        const size_t programBytes = static_cast<size_t>(mpCompiled->mPreShaderBuffer.GetDataSize());
        for (const PreShaderSlot& slot : mPreShaderSlots) {
            // A program whose start was out of range is left out, and the others still run.
            if (slot.mProgramOffset < 0 || programs == nullptr) {
                continue;
            }
            // Always four floats, so a result narrower than four words is cut when copied.
            float result[4] = {};
            MaterialPreshaderEvaluate(result, mPreShaderInputs.data(), mPreShaderInputs.size(), inputWord,
                                      programs + slot.mProgramOffset,
                                      programBytes - static_cast<size_t>(slot.mProgramOffset));
            if (float* target = BufferAt(slot.mBuffer, slot.mDestination, slot.mWords)) {
                std::memcpy(target, result, sizeof(float) * static_cast<size_t>(slot.mWords));
            }
        }
        mStateFlags = (mStateFlags & ~eDirty_PreShaders) | eDirty_ConstantBuffers;
    }
    // 5. Textures.
    if ((mStateFlags & eDirty_Textures) != 0 || (ownerState & 0x4) != 0) {
        bool anySuppressed = false;
        // Some slot names a texture that is not loaded yet but still may be: it binds the default
        // meanwhile, and the bindings are made again at the next update until it is there or
        // its load fails.
        bool waiting = false;
        for (int32_t i = 0; i < kTextureSlotCount; ++i) {
            EffectTextureBindings::Entry& entry =
                mTextureBindings.mEntries[kParamFirstMaterialTexture + i - kEffectParameterFirstTexture];
            // Emptied first, so a slot that lost its texture does not keep the old binding.
            entry = EffectTextureBindings::Entry();
            anySuppressed = anySuppressed || mSlots[i].mbSuppressed;
            K4Texture* texture = ResolveTexture(i);
            waiting = waiting || (texture == nullptr && SlotAwaitsTexture(mSlots[i]));
            // A default is bound only for slots with a layout of 0 or more, which the binding
            // takes from the compiled texture; it must match because the shader expects that
            // layout.
            if (texture == nullptr && mSlots[i].mLayout >= 0 &&
                sBuiltInTextures.mpDefaultTexture != nullptr) {
                texture = sBuiltInTextures.mpDefaultTexture(mSlots[i].mLayout);
            }
            if (texture != nullptr) {
                entry.mKind = eEffectBinding_Texture;
                entry.mSecond = reinterpret_cast<uintptr_t>(texture);
            }
        }
        // The flag follows suppression alone: a texture that is still loading does not clear it.
        mStateFlags = anySuppressed ? (mStateFlags & ~eState_AllTexturesAvailable)
                                    : (mStateFlags | eState_AllTexturesAvailable);
        // A recorded group is rebound in a copy; without storage for one the bindings are made
        // again at the next update.
        const bool written = mpParameterGroup == nullptr || PrepareParameterGroupForWrite();
        if (mpParameterGroup != nullptr && written) {
            mpParameterGroup->CopyTextureBindings(mTextureBindings);
        }
        // Cleared and then set again where needed, so an unfinished load or a refused write
        // repeats this step at the next update.
        mStateFlags &= ~eDirty_Textures;
        if (waiting || !written) {
            mStateFlags |= eDirty_Textures;
        }
    }
    // 6. Constant buffers.
    if ((mStateFlags & eDirty_ConstantBuffers) != 0 && frame != nullptr && mpParameterGroup != nullptr &&
        PrepareParameterGroupForWrite()) {
        // Same order as the value buffers, so one index selects both the buffer and its binding.
        const int32_t ids[K4MaterialCompiledData::kBufferCount] = {kParamBufferMaterialBase,
                                                                   kParamBufferMaterialMain};
        for (int32_t b = 0; b < K4MaterialCompiledData::kBufferCount; ++b) {
            // A buffer without words is neither allocated nor bound.
            if (mBuffers[b].empty()) {
                continue;
            }
            void* target = nullptr;
            if (mpConstantSections != nullptr) {
                // The owner's buffer keeps the section between frames; this frame uploads it.
                mpParameterGroup->SetConstantBuffer(ids[b], mpConstantSections, mConstantSectionOffsets[b]);
                // Offsets are kept in words and this call takes bytes: word 16 becomes byte 64.
                target = frame->AllocateDynamicData(mpConstantSections, mConstantSectionOffsets[b] * 4,
                                                    sizeof(float) * mBuffers[b].size(), ids[b]);
            } else {
                // With no section buffer, space for this frame's constants comes through the
                // parameter group.
                target = mpParameterGroup->AllocateConstants(*frame, ids[b],
                                                             static_cast<uint32_t>(mBuffers[b].size()));
            }
            if (target != nullptr) {
                std::memcpy(target, mBuffers[b].data(), sizeof(float) * mBuffers[b].size());
            }
        }
        mStateFlags &= ~eDirty_ConstantBuffers;
    }
    // 7. Resources used this frame.
    MarkResourcesUsedIfDrawn(frame);
    return changed;
}
