// K4MaterialInstance: one use of a material by one drawable (a mesh's material slot, a decal, a
// post material, a particle bucket). It binds to the compiled variant of the material that fits
// the render quality, listens to the property keys that change the material's look, keeps the
// values of the material's parameters in its two constant buffers and its preshader inputs,
// resolves its up to 16 textures, and once per draw preparation brings all of that into the
// drawable's effect parameter group.
//
// Invariants: while bound (state flag kStateSetUp) the instance is on its material data's
// instance list, mpCompiled points into that data's mCompiledData2, and every offset the
// instance writes at was checked against the buffer it indexes when the instance was set up
// (an entry that points outside is skipped, so a damaged material never writes out of bounds).
// The buffers have exactly the sizes the variant names.
//
// Lifetime: the callbacks it registers are bound to the instance's address, so an instance is
// neither copied nor moved (CopySettingsFrom gives another instance the owner's settings only);
// its owner keeps it at a fixed place and tears it down before it goes. A material data that is destroyed or
// replaced while instances are bound detaches them (they become unbound and mark their owner dirty so that
// the next set-up binds again). Textures are kept as handles and asked for their object at each update, so a
// texture that goes away is never read through a stale pointer.
//
// Threads: main thread (property sets and the handle cache are main-thread objects); Update
// runs while the main thread prepares a frame and writes into that frame's constant space.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/ParameterGroupCopy.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class GFXFrameContext;
class K4EffectParameterBuffer;
class K4Texture;
class MetaClassDescription;
class PropertySet;
class RenderObjectInterface;
class RenderTextureView;

// What a set-up asks for.
struct K4MaterialSetupRequest {
    int32_t mQualityLevel = 0;
    int32_t mVariantBit = 0;
    int32_t mDomain = 0;
    bool mbSubstituteBlend = false;
    bool mbForce = false;
};

// The owner's texture overrides: textures by material texture key, textures by texture-type
// bit, and texture keys whose slots draw nothing.
struct K4MaterialTextureOverrides {
    Map<Symbol, Handle<K4Texture>> mByName;
    Map<int32_t, Handle<K4Texture>> mByType;
    Set<Symbol> mSuppressed;
};

// What the owner hands each update besides the frame: its outline colour (taken when
// mbOutlineColor is set) and the two NPR line falloff vectors.
struct K4MaterialDrawInputs {
    bool mbOutlineColor = false;
    Color mOutlineColor;
    Vector3 mLineFalloff;
    Vector3 mLineAlphaFalloff;
};

// The 13 texture-coordinate transform values of one material transform, in the order of the
// material transform operations.
struct K4MaterialTransformInstance {
    float mValues[kMaterialTransformOpCount] = {};
};

class K4MaterialInstance {
public:
    static constexpr int32_t kTextureSlotCount = 16;
    // Larger constant buffers than this (in floats) are refused at set-up: a device constant
    // buffer holds at most 64 KiB, and a damaged material must not size an allocation.
    static constexpr uint32_t kMaxBufferScalars = 16384;
    // Effect parameter ids the instance supplies.
    static constexpr int32_t kParamBufferMaterialBase = 28;
    static constexpr int32_t kParamBufferMaterialMain = 29;
    static constexpr int32_t kParamBufferLightEnvDataLow = 18;
    static constexpr int32_t kParamFirstMaterialTexture = 117;

    // State flags (mStateFlags).
    enum StateFlags : uint32_t {
        eState_Visible = 0x1,
        eState_ShadowReceive = 0x2,
        eState_LightRim = 0x8,
        eState_ShadowCast = 0x10,
        eState_SubstituteBlend = 0x20,
        eState_DoubleSided = 0x80,
        eState_AllTexturesAvailable = 0x100,
        eState_LineCreases = 0x200,
        eState_LineBoundaries = 0x400,
        eState_LineSmooth = 0x800,
        eState_LineJagged = 0x1000,
        eState_SetUp = 0x2000,
        eDirty_PreShaders = 0x4000,
        eDirty_ConstantBuffers = 0x8000,
        eDirty_Textures = 0x10000,
        eDirty_Transforms = 0x20000,
        eDirty_BlendMode = 0x40000,
        eDirty_OutlineColor = 0x80000,
        eDirty_LineFalloff = 0x100000,
        eDirty_LineAlphaFalloff = 0x200000,
        // The bits MarkDirty takes (14 to 23).
        eDirty_All = 0xFFC000,
    };
    // Owner dirty masks.
    static constexpr uint32_t kOwnerDirtyRebind = 288;
    static constexpr uint32_t kOwnerDirtyRenderTexture = 4;
    static constexpr uint32_t kOwnerDirtyRenderState = 16;
    static constexpr uint32_t kOwnerDirtyBlendClass = 48;
    static constexpr uint32_t kOwnerDirtyShadowCast = 32;
    static constexpr uint32_t kOwnerDirtyLightGroup = 64;

    struct TextureSlot {
        Handle<K4Texture> mhMaterialTexture;
        Handle<K4Texture> mhPropertyTexture;
        Handle<K4Texture> mhOverrideTexture;
        // The texture resolution chose (empty: none yet, or none fits).
        Handle<K4Texture> mhResolved;
        bool mbResolved = false;
        uint32_t mTextureTypes = 0;
        int8_t mLayout = -1;
        uint8_t mToonShadeCount = 0;
        bool mbSuppressed = false;
    };

    // The built-in textures of the render utilities: the toon gradient with a number of shades
    // and the default texture of a texture layout. Null answers (the default until the render
    // utilities install theirs) leave the slot unbound.
    struct BuiltInTextures {
        K4Texture* (*mpToonTexture)(int32_t shades) = nullptr;
        K4Texture* (*mpDefaultTexture)(int32_t layout) = nullptr;
    };
    static void SetBuiltInTextures(const BuiltInTextures& textures);

    K4MaterialInstance() = default;
    K4MaterialInstance(const K4MaterialInstance&) = delete;
    K4MaterialInstance& operator=(const K4MaterialInstance&) = delete;
    ~K4MaterialInstance();

    // Takes what other's owner gave it (owner and its set, base and wanted material, key
    // prefixes, texture overrides) after tearing this instance down: the instance is unbound and
    // binds at its next set-up, its callbacks its own. How a reflected array copies and moves
    // its instances, since callbacks are bound to an instance's address.
    void CopySettingsFrom(const K4MaterialInstance& other);

    // --- What the owner gives before a set-up ---
    void SetOwner(RenderObjectInterface* owner, const Handle<PropertySet>& ownerProperties);
    // The material the owner uses; it becomes the wanted material unless an override is set.
    void SetBaseMaterial(const Handle<PropertySet>& material);
    // The prefixes of the per-object keys; an empty render-texture prefix uses the key prefix.
    void SetKeyPrefixes(const Symbol& keyPrefix, const Symbol& renderTexturePrefix);
    // The owner's override map (not owned; null: none). Read at set-up and by
    // ApplyTextureOverrides.
    void SetTextureOverrides(const K4MaterialTextureOverrides* overrides) { mpTextureOverrides = overrides; }
    // Where Update writes the instance's bindings (not owned; null: nowhere). Recorded draws link
    // the group and are read on the render thread later, so once a frame has recorded it
    // (MarkParameterGroupRecorded) Update never rewrites it in place: a change goes to a copy of
    // the instance's own, and the previous copy is retired until the newest frame that recorded
    // it has executed. A new group (or tear-down) retires the copy the same way.
    void SetParameterGroup(EffectParameterGroup* group);
    EffectParameterGroup* GetParameterGroup() const { return mpParameterGroup; }
    // The draws of frame link the current group. Main thread.
    void MarkParameterGroupRecorded(uint32_t frame);
    // The group made ready for a binding of the owner's own (a recorded group moves to a fresh
    // copy first), or null when there is none or no storage could be had.
    EffectParameterGroup* GetParameterGroupForWrite() {
        return mpParameterGroup != nullptr && PrepareParameterGroupForWrite() ? mpParameterGroup : nullptr;
    }
    // Where the owner keeps the instance's two constant sections: buffer (not held; null: none,
    // the constants then go into each frame's constant space) at the given word offsets. Update
    // writes changed sections there as frame uploads and binds ids 28 and 29 to those ranges.
    // Frames that bind the sections do not stamp buffer: the owner holds it, and when it lets go
    // of it stamps it with the newest frame that may have bound it.
    void SetConstantSections(K4EffectParameterBuffer* buffer, const uint64_t wordOffsets[2]);

    // Binds the instance to the wanted material's compiled variant and registers its key
    // callbacks; true when a new binding was made. The owner then calls CallAllCallbacks.
    bool Setup(const K4MaterialSetupRequest& request);
    // Removes every callback, leaves the material data's instance list, drops the material's
    // state and clears the dirty bits. The owner-facing form also marks the owner dirty.
    void Teardown();
    void TeardownForOwner();
    // Brings parameters, transforms, preshaders, textures and constant buffers up to date (see
    // the source for the order). frame may be null (nothing is uploaded). True when the
    // effective blend mode changed.
    // A steady frame (nothing dirty, the owner's inputs as last written) only marks what the
    // group binds used, here without a call.
    bool Update(GFXFrameContext* frame, const K4MaterialDrawInputs* draw, uint32_t inputWord,
                uint32_t ownerState) {
        if (mpCompiled == nullptr) {
            return false;
        }
        if ((mStateFlags & kUpdateWork) != 0 || (ownerState & kOwnerDirtyRenderTexture) != 0 ||
            (mDomain == eMaterialDomain_Mesh && !BuffersHoldDrawInputs(draw))) {
            return UpdateChanged(frame, draw, inputWord, ownerState);
        }
        MarkResourcesUsedIfDrawn(frame);
        return false;
    }

    // A new value of parameter index (count floats at value).
    void SetParameter(int32_t index, const float* value, int32_t count);
    void SetTexture(int32_t index, const Handle<K4Texture>& texture);
    void SetTransformValue(int32_t index, int32_t valueIndex, float value);
    void SetToonShades(int32_t shades);
    void MarkDirty(uint32_t bits) { mStateFlags |= bits & eDirty_All; }
    void SetSubstituteBlend(bool substitute);
    void ClearPropertyTextures();
    // Hands every registered callback its key's current value; with skipOwner, only those on
    // sets other than the owner's (for an owner that has just called its own set's callbacks).
    void CallAllCallbacks(bool skipOwner = false);
    void ApplyTextureOverrides(const K4MaterialTextureOverrides* overrides);
    // The texture slot resolves to (cached until something the slot draws on changes); null when
    // none fits or is loaded.
    K4Texture* ResolveTexture(int32_t slot);

    // --- Queries ---
    bool IsBound() const { return (mStateFlags & eState_SetUp) != 0; }
    uint32_t GetStateFlags() const { return mStateFlags; }
    const Handle<PropertySet>& GetBoundMaterial() const { return mhBoundMaterial; }
    const Handle<PropertySet>& GetWantedMaterial() const { return mhWantedMaterial; }
    K4MaterialData* GetMaterialData() const { return mpMaterialData; }
    const K4MaterialCompiledData* GetCompiledData() const { return mpCompiled; }
    int32_t GetEffectiveBlendMode() const { return mEffectiveBlendMode; }
    int32_t GetRequestedBlendMode() const { return mRequestedBlendMode; }
    int32_t GetLightModel() const { return mLightModel; }
    int32_t GetLightEnvGroup() const { return mLightEnvGroup; }
    const Symbol& GetLightGroupKey() const { return mLightGroupKey; }
    uint32_t GetPresentProperties() const { return mPresentProperties; }
    uint32_t GetAllowedFeatures() const { return mAllowedFeatures; }
    const EffectParameterMask& GetParameterMask() const { return mParameterMask; }
    int32_t GetMainTextureSlot() const { return mMainTextureSlot; }
    const TextureSlot& GetTextureSlot(int32_t slot) const { return mSlots[slot]; }
    const std::vector<float>& GetBuffer(int32_t index) const { return mBuffers[index]; }
    const std::vector<float>& GetPreShaderInputs() const { return mPreShaderInputs; }
    const std::vector<K4MaterialTransformInstance>& GetTransforms() const { return mTransforms; }
    const EffectTextureBindings& GetTextureBindings() const { return mTextureBindings; }
    const Color& GetOutlineColor() const { return mOutlineColor; }
    const Vector3& GetLineFalloff() const { return mLineFalloff; }
    const Vector3& GetLineAlphaFalloff() const { return mLineAlphaFalloff; }
    // The property sets the instance's callbacks are registered on, each counted once.
    int32_t GetCallbackSetCount() const { return static_cast<int32_t>(mCallbackSets.size()); }
    // The render-texture view the four per-object keys made (null until one asked for it) and
    // the texture slot its texture is bound to: the slot of the material texture the owner's
    // render-texture prefix names, else the main texture slot (-1: none).
    RenderTextureView* GetRenderTexture() const { return mpRenderTexture.get(); }
    int32_t GetRenderTextureSlot() const { return mRenderTextureSlot; }
    // A view exists and has a slot to bind to.
    bool HasRenderTexture() const { return mpRenderTexture != nullptr && mRenderTextureSlot >= 0; }

    // The key callbacks (one delegate class per kind of target; see the source).
    void OnMaterialOverride(const Handle<PropertySet>& material);
    void OnLightEnvGroup(int32_t group);
    void OnRenderSceneName(const Symbol& name);
    void OnRenderCameraName(const Symbol& name);
    void OnRenderResolution(int32_t resolution);
    void OnRenderClearColor(const Color& color);
    void OnOutlineColor(const Color& color);
    void OnLineGeneration(uint32_t flag, float value);
    void OnLineFalloff(bool alpha, const Vector3& value);
    void OnToonTexture(const Handle<K4Texture>& texture);
    void OnLightGroupKey(const Symbol& key);
    void OnStateFlag(uint32_t flag, bool value);
    void OnBlendMode(int32_t mode);

    // Detaches every instance bound to data (data is being destroyed or replaced).
    static void DetachAll(K4MaterialData& data);

private:
    // Before Update writes the group: a group a frame recorded moves to a fresh copy. False,
    // nothing changed, when no storage could be had.
    bool PrepareParameterGroupForWrite();
    // Retires the instance's own copy with the frame that last recorded it.
    void RetireParameterCopy();
    // Raises the last-used frame of what the group binds, but the owner's section buffer.
    void MarkResourcesUsed(GFXFrameContext& frame);
    // An entry of the compiled data with its offsets checked: -1 where the entry points outside
    // what it indexes.
    struct ParameterSlot {
        int32_t mBuffer = 1;
        int32_t mScalarOffset = -1;
        int32_t mPreShaderOffset = -1;
        int32_t mWords = 0;
    };
    struct TransformSlot {
        int32_t mBuffer = 1;
        int32_t mScalarOffset0 = -1;
        int32_t mScalarOffset1 = -1;
        int32_t mPreShaderOffset0 = -1;
        int32_t mPreShaderOffset1 = -1;
    };
    struct PreShaderSlot {
        int32_t mBuffer = 1;
        int32_t mProgramOffset = -1;
        int32_t mDestination = -1;
        int32_t mWords = 0;
    };

    void Link(K4MaterialData& data);
    void Unlink();
    void Detach();
    void CheckCompiledData();
    void RegisterCallbacks();
    // Registers callback for key of the material whose data and set are given: under the
    // renamed key on the owner's set when the data renames it, else on set.
    void RegisterMaterialKey(K4MaterialData* data, PropertySet* set, const Symbol& key,
                             FunctionBase* callback);
    void RegisterOn(PropertySet* set, const Symbol& key, FunctionBase* callback);
    void RecomputeAllowedFeatures();
    // The render-texture view, made in the owner's scene on first use (marking the owner dirty);
    // null when none can be had.
    RenderTextureView* EnsureRenderTexture();
    void WriteParameterByProperty(int32_t property, float value);
    // The dirty bits Update has work for.
    static constexpr uint32_t kUpdateWork = eDirty_PreShaders | eDirty_ConstantBuffers | eDirty_Textures |
                                            eDirty_Transforms | eDirty_BlendMode | eDirty_OutlineColor |
                                            eDirty_LineFalloff | eDirty_LineAlphaFalloff;
    // Update past a steady frame.
    bool UpdateChanged(GFXFrameContext* frame, const K4MaterialDrawInputs* draw, uint32_t inputWord,
                       uint32_t ownerState);
    // The buffers hold what writing draw's values would make: the last write was of the same
    // values, bit for bit, nothing else wrote since, and a colour among them taken to linear was
    // taken for the lighting version of the moment (read only for such a colour).
    bool BuffersHoldDrawInputs(const K4MaterialDrawInputs* draw) const {
        return draw != nullptr && mbDrawInputsWritten && SameDrawValues(*draw) &&
               (!mbDrawInputsGamma || (RenderConfig::GetLightingVersion() > 0) == mbDrawInputsLinear);
    }
    // Marks what the group binds used in frame when the instance is drawn with all its textures
    // and binds any (the last step of every update).
    void MarkResourcesUsedIfDrawn(GFXFrameContext* frame) {
        if ((mStateFlags & (eState_Visible | eState_AllTexturesAvailable)) ==
                (eState_Visible | eState_AllTexturesAvailable) &&
            frame != nullptr && mpParameterGroup != nullptr && mUsedTextureCount != 0) {
            MarkResourcesUsed(*frame);
        }
    }
    // draw's values equal the last written ones (whether or not these are still in the buffers).
    bool SameDrawValues(const K4MaterialDrawInputs& draw) const {
        const K4MaterialDrawInputs& last = mWrittenDrawInputs;
        return draw.mbOutlineColor == last.mbOutlineColor &&
               std::memcmp(&draw.mOutlineColor, &last.mOutlineColor, kDrawInputValueBytes) == 0;
    }
    // SetParameter without forgetting the last draw inputs written (Update's own writes).
    void StoreParameter(int32_t index, const float* value, int32_t count);
    // Update's first step: writes the outline colour and line falloffs of draw (may be null) and
    // keeps what it wrote.
    void WriteDrawInputs(const K4MaterialDrawInputs* draw);
    void DropResolved(int32_t slot);
    void ZeroTextureParameters(const K4MaterialTexture& texture);
    float* BufferAt(int32_t buffer, int32_t offset, int32_t words);

    // What every update and every batch drawing with the instance read, together at the front
    // (up to the used textures): a steady frame reads little else of the instance.
    const K4MaterialCompiledData* mpCompiled = nullptr;
    // The owner's group until the first write after a frame recorded it, then mParameterCopy.
    EffectParameterGroup* mpParameterGroup = nullptr;
    uint32_t mStateFlags = 0;
    int32_t mDomain = 0;
    // What the group binds that each frame marks used, worked out from the group at the first
    // marking after anything wrote it (the instance's own writes, a new group or new sections):
    // mUsedTextures, or kUsedThroughGroup when it binds other buffers (then the group marks
    // everything itself).
    static constexpr int32_t kUsedUnknown = -1;
    static constexpr int32_t kUsedThroughGroup = -2;
    int32_t mUsedTextureCount = kUsedUnknown;
    // What every batch drawing with the instance reads, beside the front: blend mode, light
    // environment group, light model (which picks the lit variants), the group's mask,
    // (written) the newest frame that recorded it, and whether a render texture is bound.
    int32_t mEffectiveBlendMode = 0;
    int32_t mLightEnvGroup = -1;
    int32_t mLightModel = -1;
    EffectParameterMask mParameterMask;
    // The newest frame whose draws link mpParameterGroup, and the instance's copy of it.
    ParameterGroupCopy mParameterCopy;
    // Made by the render-texture keys; released at tear-down (the keys make it again after
    // the next set-up) and with the instance.
    std::unique_ptr<RenderTextureView> mpRenderTexture;
    // The draw inputs Update last wrote. While mbDrawInputsWritten holds, the buffers still hold
    // what that write made: every other write into the buffers, a new binding and a tear-down
    // clear it. mbDrawInputsGamma: a written parameter is a colour taken to linear when the
    // lighting version is above 0, which mbDrawInputsLinear records.
    bool mbDrawInputsWritten = false;
    bool mbDrawInputsGamma = false;
    bool mbDrawInputsLinear = false;
    K4MaterialDrawInputs mWrittenDrawInputs;
    // The float values of draw inputs lie without gaps from the outline colour to the end, and
    // compare bit for bit (a NaN input equals itself, 0 and -0 differ). An outline colour that
    // is not taken is compared too: a difference there only writes the same values again.
    static constexpr size_t kDrawInputValueBytes =
        sizeof(K4MaterialDrawInputs) - offsetof(K4MaterialDrawInputs, mOutlineColor);
    static_assert(kDrawInputValueBytes == sizeof(Color) + 2 * sizeof(Vector3),
                  "draw input values have no gaps");
    K4Texture* mUsedTextures[kTextureSlotCount] = {};

    K4MaterialInstance* mpPrevInstance = nullptr;
    K4MaterialInstance* mpNextInstance = nullptr;
    RenderObjectInterface* mpOwner = nullptr;
    Handle<PropertySet> mhOwnerProperties;
    Handle<PropertySet> mhBaseMaterial;
    Handle<PropertySet> mhWantedMaterial;
    Handle<PropertySet> mhBoundMaterial;
    K4MaterialData* mpMaterialData = nullptr;
    Symbol mKeyPrefix;
    Symbol mRenderTexturePrefix;
    int32_t mQualityLevel = -1;
    int32_t mVariantBit = 0;
    uint32_t mPresentProperties = 0;
    int32_t mLODFullyRough = 0;
    int32_t mRequestedBlendMode = -1;
    Symbol mLightGroupKey;
    Color mOutlineColor;
    Vector3 mLineFalloff;
    Vector3 mLineAlphaFalloff;
    uint32_t mAllowedFeatures = 0;
    TextureSlot mSlots[kTextureSlotCount];
    std::vector<K4MaterialTransformInstance> mTransforms;
    std::vector<float> mBuffers[K4MaterialCompiledData::kBufferCount];
    std::vector<float> mPreShaderInputs;
    int32_t mRenderTextureSlot = -1;
    int32_t mMainTextureSlot = -1;
    K4EffectParameterBuffer* mpConstantSections = nullptr;
    uint64_t mConstantSectionOffsets[K4MaterialCompiledData::kBufferCount] = {};
    EffectTextureBindings mTextureBindings;

    const K4MaterialTextureOverrides* mpTextureOverrides = nullptr;
    std::vector<ParameterSlot> mParameterSlots;
    std::vector<TransformSlot> mTransformSlots;
    std::vector<PreShaderSlot> mPreShaderSlots;
    // Textures whose parameter ranges lie inside the texture-parameter table.
    std::vector<bool> mTextureParamsValid;
    // The sets the instance registered callbacks on.
    std::vector<Handle<PropertySet>> mCallbackSets;
};
