#include "GameEngine/Render/K4MaterialInstance.h"

#include "Core/Memory/BinaryBuffer.h"
#include "Core/Memory/LinearHeap.h"
#include "Engine/Render/Effects/Binding/EffectTestSupport.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include "Engine/GameEngine/Render/RenderObjectTestSupport.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace material_instance_test {

// Property numbers of the material property table used below.
constexpr int32_t kSpecularPower = 2;
constexpr int32_t kOutlineColor = 3;
constexpr int32_t kToonGradientCutoff = 6;

// An owner that records what the instance tells it.
class Owner final : public RenderObjectInterface {
public:
    explicit Owner(Scene* scene) : RenderObjectInterface(Take(scene), eCategory_Mesh, eInsert_Back) {}
    bool HasMaterialOverride(K4MaterialInstance*, const Handle<PropertySet>& material) override {
        return mbAcceptOverrides && !material.IsEmpty();
    }
    void InvalidateLighting() override { ++mLightingInvalidations; }
    bool mbAcceptOverrides = true;
    int mLightingInvalidations = 0;

private:
    static Ptr<Scene>& Take(Scene* scene) {
        static Ptr<Scene> held;
        held = scene;
        return held;
    }
};

K4Texture* gDefaultTextures[4] = {};
// Default lookups: one per slot without a texture each time the bindings are rebuilt.
int gDefaultTextureLookups = 0;
K4Texture* DefaultTexture(int32_t layout) {
    ++gDefaultTextureLookups;
    return layout >= 0 && layout < 4 ? gDefaultTextures[layout] : nullptr;
}

// The material property numbered by name, or -1.
int32_t PropertyIndexOf(const char* name) {
    for (int32_t i = 0; i < kMaterialPropertyCount; ++i) {
        const char* own = MaterialPropertyGet(i).mpName;
        if (own != nullptr && std::strcmp(own, name) == 0) {
            return i;
        }
    }
    return -1;
}

class K4MaterialInstanceTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        SetLightingVersion(1);
        mpOwner = std::make_unique<Owner>(mpScene.get());
        HandleObjectCache::SetCachedObject(Symbol("owner.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        mhOwnerSet = Handle<PropertySet>("owner.prop");
        K4MaterialInstance::SetBuiltInTextures({});
    }
    void TearDown() override {
        std::fill(std::begin(gDefaultTextures), std::end(gDefaultTextures), nullptr);
        mInstance.Teardown();
        K4MaterialInstance::SetBuiltInTextures({});
        RenderConfig::ClearTestAnswers();
        mpOwner.reset();
        RenderSceneFixture::TearDown();
    }
    // Default textures by layout (defaults[i] for layout i) through the built-in lookup; the
    // fixture forgets them at its end.
    static void UseDefaultTextures(std::initializer_list<K4Texture*> defaults) {
        std::copy(defaults.begin(), defaults.end(), gDefaultTextures);
        K4MaterialInstance::BuiltInTextures builtIns;
        builtIns.mpDefaultTexture = &DefaultTexture;
        K4MaterialInstance::SetBuiltInTextures(builtIns);
    }
    // The texture the instance binds for its material texture slot, or null.
    K4Texture* BoundTexture(int32_t slot) const {
        const EffectTextureBindings::Entry& entry =
            mInstance.GetTextureBindings().mEntries[K4MaterialInstance::kParamFirstMaterialTexture + slot -
                                                    kEffectParameterFirstTexture];
        return entry.mKind == eEffectBinding_Texture ? reinterpret_cast<K4Texture*>(entry.mSecond) : nullptr;
    }
    static void SetLightingVersion(int32_t version) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mLightingVersion = version;
        RenderConfig::SetTestAnswers(answers);
    }

    // The instance of a material (name) with one "Base" constant in buffer 0 at word 5, set up
    // over a group the owner gives it (in storage); base receives the parameter's index. Null
    // when the set-up failed.
    EffectParameterGroup* SetUpWithOwnersGroup(const char* name, BinaryBuffer& storage, int32_t& base) {
        K4GFXResource::CreateManager();
        K4MaterialCompiledData compiled = Variant();
        base = AddParameter(compiled, "Base", -1, 0, 0x2, 5);
        MakeMaterial(name, MeshData(compiled));
        if (!SetUpInstance(name)) {
            return nullptr;
        }
        EffectParameterGroup* group =
            EffectParameterGroup::AllocateInBuffer(storage, mInstance.GetParameterMask());
        if (group != nullptr) {
            mInstance.SetParameterGroup(group);
        }
        return group;
    }
    // The "Base" constant the group holds (-1 when it holds no constants of the instance).
    static float BaseConstant(const EffectParameterGroup* group) {
        const EffectParameterGroup::Entry* entry = group->FindEntry(28);
        return entry != nullptr && group->GetKind(28) == eEffectBinding_CPUConstants
                   ? reinterpret_cast<const float*>(static_cast<uintptr_t>(group->GetSlot(*entry).mFirst))[5]
                   : -1.0f;
    }

    // One compiled variant of quality class 1 with two buffers of 16 scalars and 8 preshader
    // inputs.
    static K4MaterialCompiledData Variant() {
        K4MaterialCompiledData compiled;
        compiled.mMaterialQuality = 1;
        compiled.mFlags.mFlags = 0x3;
        compiled.mParameterBufferScalarSize[0] = 16;
        compiled.mParameterBufferScalarSize[1] = 16;
        compiled.mPreShaderParameterBufferScalarSize = 8;
        for (int32_t& index : compiled.mParameterIndexByType) {
            index = -1;
        }
        for (int32_t& index : compiled.mTextureIndexByType) {
            index = -1;
        }
        return compiled;
    }
    static int32_t AddParameter(K4MaterialCompiledData& compiled, const char* name, int32_t property,
                                int32_t valueKind, uint32_t flags, int32_t offset,
                                int32_t preshaderOffset = -1) {
        K4MaterialParameter* parameter = compiled.mParameters.AppendDefault();
        parameter->mName = Symbol(name);
        parameter->mPropertyType = property;
        parameter->mValueType = valueKind;
        parameter->mFlags = flags;
        parameter->mScalarOffset = offset;
        parameter->mPreShaderScalarOffset = preshaderOffset;
        const int32_t index = compiled.mParameters.GetSize() - 1;
        if (property >= 0 && property < K4MaterialCompiledData::kParameterPropertyTypes) {
            compiled.mParameterIndexByType[property] = index;
        }
        return index;
    }
    static void AddTexture(K4MaterialCompiledData& compiled, const char* name, int32_t slot, int32_t layout,
                           int32_t property = -1) {
        K4MaterialTexture* texture = compiled.mTextures.AppendDefault();
        texture->mName = Symbol(name);
        texture->mTextureIndex = slot;
        texture->mLayout = layout;
        texture->mPropertyType = property;
        texture->mTextureTypes.Set(0);
        if (property >= 0 && property < K4MaterialCompiledData::kTexturePropertyTypes) {
            compiled.mTextureIndexByType[property] = compiled.mTextures.GetSize() - 1;
        }
    }
    // A material set cached under name holding data (told its owner).
    static PropertySet* MakeMaterial(const char* name, const K4MaterialData& data) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        PropertySet* set = PropertySet::LoadSet(Handle<PropertySet>(name));
        set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
        K4MaterialDataOps::SetOwner(*MaterialGetDataLocal(set), set);
        return set;
    }
    static K4MaterialData MeshData(const K4MaterialCompiledData& compiled, int32_t domain = 0) {
        K4MaterialData data;
        data.mDomain = domain;
        data.mCompiledData2.Push(compiled);
        return data;
    }
    static K4Texture* MakeTexture(const char* name, int32_t layout, float toonCutoff = -1.0f) {
        auto* texture = new K4Texture;
        texture->mTextureLayout = layout;
        texture->mToonGradientCutoff = toonCutoff;
        HandleObjectCache::SetCachedObject(Symbol(name), texture, GetMetaClassDescription<K4Texture>());
        return texture;
    }
    bool SetUpInstance(const char* material, int32_t quality = 1, int32_t domain = 0) {
        mInstance.SetOwner(mpOwner.get(), mhOwnerSet);
        mInstance.SetBaseMaterial(Handle<PropertySet>(material));
        mInstance.SetKeyPrefixes(Symbol("Mesh"), Symbol());
        K4MaterialSetupRequest request;
        request.mQualityLevel = quality;
        request.mDomain = domain;
        const bool bound = mInstance.Setup(request);
        mInstance.CallAllCallbacks();
        return bound;
    }
    float Scalar(int32_t buffer, int32_t offset) const {
        return mInstance.GetBuffer(buffer)[static_cast<size_t>(offset)];
    }
    PropertySet* OwnerSet() const { return PropertySet::LoadSet(mhOwnerSet); }

    std::unique_ptr<Owner> mpOwner;
    Handle<PropertySet> mhOwnerSet;
    K4MaterialInstance mInstance;
};

// A material of another domain, or without a variant of the asked quality class and variant
// bit, leaves the instance unbound; a fitting one binds it and lists it on the material data.
TEST_F(K4MaterialInstanceTest, SetupBindsOnlyAFittingVariant) {
    MakeMaterial("particle.prop", MeshData(Variant(), 1));
    EXPECT_FALSE(SetUpInstance("particle.prop"));
    EXPECT_FALSE(mInstance.IsBound());

    PropertySet* set = MakeMaterial("mesh.prop", MeshData(Variant()));
    EXPECT_FALSE(SetUpInstance("mesh.prop", 0)) << "quality 0 asks class 0, the material has class 1 only";
    EXPECT_FALSE(SetUpInstance("mesh.prop", 4)) << "quality 4 asks class 2";
    ASSERT_TRUE(SetUpInstance("mesh.prop", 2));
    EXPECT_TRUE(mInstance.IsBound());
    K4MaterialData* data = MaterialGetDataLocal(set);
    EXPECT_EQ(data->mpFirstInstance, &mInstance);
    EXPECT_EQ(data->mInstanceCount, 1);
    // Buffers 28 and 29 from the variant's flags, 18 with lighting version 1 above quality 1.
    EXPECT_TRUE(mInstance.GetParameterMask().IsSet(28));
    EXPECT_TRUE(mInstance.GetParameterMask().IsSet(29));
    EXPECT_TRUE(mInstance.GetParameterMask().IsSet(18));
    EXPECT_EQ(mInstance.GetBuffer(0).size(), 16u);
    EXPECT_EQ(mInstance.GetPreShaderInputs().size(), 8u);

    // The same request again only refreshes; a forced one binds anew.
    K4MaterialSetupRequest request;
    request.mQualityLevel = 2;
    EXPECT_FALSE(mInstance.Setup(request));
    request.mbForce = true;
    EXPECT_TRUE(mInstance.Setup(request));
    EXPECT_EQ(data->mInstanceCount, 1);
    mInstance.Teardown();
    EXPECT_EQ(data->mInstanceCount, 0);
    EXPECT_EQ(data->mpFirstInstance, nullptr);
}

// Parameter values: unit conversion of the specular power, gamma of colours with lighting
// version 1 only, and an unchanged value leaves the buffers clean.
TEST_F(K4MaterialInstanceTest, ParameterValuesAreConvertedAndCompared) {
    struct Case {
        const char* mName;
        int32_t mProperty;
        int32_t mValueKind;
        uint32_t mFlags;
        int32_t mLightingVersion;
        float mIn[4];
        float mOut[4];
    };
    const float g = std::pow(0.5f, 2.2f);
    const Case cases[] = {
        {"specular power", kSpecularPower, 0, 0x2, 1, {1.0f}, {3.321928f}},
        {"gamma colour v1", kOutlineColor, 4, 0x3, 1, {0.5f, 0.5f, 0.5f, 0.5f}, {g, g, g, 0.5f}},
        {"gamma colour v0", kOutlineColor, 4, 0x3, 0, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"plain vector", -1, 2, 0x0, 1, {0.25f, 2.0f, -3.0f}, {0.25f, 2.0f, -3.0f}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetLightingVersion(c.mLightingVersion);
        K4MaterialCompiledData compiled = Variant();
        const int32_t index = AddParameter(compiled, "Value", c.mProperty, c.mValueKind, c.mFlags, 4);
        const std::string name = "param" + std::to_string(n++) + ".prop";
        MakeMaterial(name.c_str(), MeshData(compiled));
        ASSERT_TRUE(SetUpInstance(name.c_str()));
        const int32_t buffer = (c.mFlags & 0x2) != 0 ? 0 : 1;
        mInstance.SetParameter(index, c.mIn, 4);
        const int32_t words = MaterialValueKindGet(c.mValueKind);
        for (int32_t i = 0; i < words; ++i) {
            EXPECT_NEAR(Scalar(buffer, 4 + i), c.mOut[i], 1e-4f) << i;
        }
        EXPECT_EQ(Scalar(buffer, 4 + words), 0.0f) << "nothing past the value's words";

        // Setting the same value again changes nothing in the buffer.
        const std::vector<float> copy = mInstance.GetBuffer(buffer);
        mInstance.SetParameter(index, c.mIn, 4);
        EXPECT_EQ(copy, mInstance.GetBuffer(buffer));
    }
}

// An unchanged value sets no dirty bit (checked on a fresh binding whose dirty bits the update
// cleared).
TEST_F(K4MaterialInstanceTest, SameValueLeavesBuffersClean) {
    K4MaterialCompiledData compiled = Variant();
    const int32_t index = AddParameter(compiled, "Value", -1, 0, 0x0, 1, 2);
    PropertySet* set = MakeMaterial("same.prop", MeshData(compiled));
    set->SetKeyValue(Symbol("Value"), 0.75f);
    ASSERT_TRUE(SetUpInstance("same.prop"));
    EXPECT_EQ(Scalar(1, 1), 0.75f) << "the key's value arrives through the callbacks";
    EXPECT_EQ(mInstance.GetPreShaderInputs()[2], 0.75f);
    // The update evaluates the preshaders and clears their bit.
    mInstance.Update(nullptr, nullptr, 0, 0);
    const uint32_t dirtyBefore = mInstance.GetStateFlags() & K4MaterialInstance::eDirty_PreShaders;
    EXPECT_EQ(dirtyBefore, 0u);
    const float same = 0.75f;
    mInstance.SetParameter(index, &same, 1);
    EXPECT_EQ(mInstance.GetStateFlags() & K4MaterialInstance::eDirty_PreShaders, 0u);
    const float other = 0.5f;
    mInstance.SetParameter(index, &other, 1);
    EXPECT_NE(mInstance.GetStateFlags() & K4MaterialInstance::eDirty_PreShaders, 0u);
}

// "Material - Toon Shades" gives the cutoff 1/s + 1/256 without a toon texture, the texture's
// own cutoff with one; a zero count leaves the cutoff as it was.
TEST_F(K4MaterialInstanceTest, ToonShadesSetTheGradientCutoff) {
    K4MaterialCompiledData compiled = Variant();
    AddParameter(compiled, "Material - Toon Gradient Cutoff", kToonGradientCutoff, 0, 0x0, 3);
    AddTexture(compiled, "Material - Toon Texture", 2, 0, 0);
    compiled.mOptionalPropertyTypes.Set(0);
    PropertySet* set = MakeMaterial("toon.prop", MeshData(compiled));
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_ToonShades), int32_t{4});
    ASSERT_TRUE(SetUpInstance("toon.prop"));
    EXPECT_FLOAT_EQ(Scalar(1, 3), 0.25390625f);
    EXPECT_EQ(mInstance.GetTextureSlot(2).mToonShadeCount, 4);

    mInstance.SetToonShades(0);
    EXPECT_FLOAT_EQ(Scalar(1, 3), 0.25390625f);
    EXPECT_EQ(mInstance.GetTextureSlot(2).mToonShadeCount, 0);

    // A loaded property texture gives its own cutoff.
    MakeTexture("ramp.d3dtx", 0, 0.6f);
    mInstance.SetTexture(0, Handle<K4Texture>("ramp.d3dtx"));
    EXPECT_FLOAT_EQ(Scalar(1, 3), 0.6f);
    mInstance.SetToonShades(3);
    EXPECT_FLOAT_EQ(Scalar(1, 3), 0.6f);
}

// A texture is used only when its layout is the slot's; otherwise the slot falls back to the
// default texture of its layout. Override, property and material textures come in that order,
// a suppressed slot resolves to nothing.
TEST_F(K4MaterialInstanceTest, TexturesResolveByPrecedenceAndLayout) {
    K4Texture defaults[2];
    UseDefaultTextures({&defaults[0], &defaults[1]});

    K4MaterialCompiledData compiled = Variant();
    AddTexture(compiled, "Diffuse", 0, 0);
    AddTexture(compiled, "Cube", 5, 1);
    PropertySet* set = MakeMaterial("tex.prop", MeshData(compiled));
    K4Texture* flat = MakeTexture("flat.d3dtx", 0);
    K4Texture* cube = MakeTexture("cube.d3dtx", 1);
    K4Texture* other = MakeTexture("other.d3dtx", 0);
    set->SetKeyValue(Symbol("Diffuse"), Handle<K4Texture>("flat.d3dtx"));
    set->SetKeyValue(Symbol("Cube"), Handle<K4Texture>("flat.d3dtx")); // wrong layout
    ASSERT_TRUE(SetUpInstance("tex.prop"));
    mInstance.Update(nullptr, nullptr, 0, 0);

    EXPECT_EQ(BoundTexture(0), flat);
    EXPECT_EQ(mInstance.ResolveTexture(5), nullptr);
    EXPECT_EQ(BoundTexture(5), &defaults[1]) << "layout mismatch falls back to the layout's default";
    EXPECT_EQ(BoundTexture(1), nullptr) << "a slot without layout stays unbound";
    EXPECT_EQ(mInstance.GetMainTextureSlot(), 0);
    EXPECT_TRUE(mInstance.GetParameterMask().IsSet(117));
    EXPECT_TRUE(mInstance.GetParameterMask().IsSet(122));

    set->SetKeyValue(Symbol("Cube"), Handle<K4Texture>("cube.d3dtx"));
    mInstance.CallAllCallbacks();
    mInstance.Update(nullptr, nullptr, 0, 0);
    EXPECT_EQ(BoundTexture(5), cube);

    K4MaterialTextureOverrides overrides;
    overrides.mByName[Symbol("Diffuse")] = Handle<K4Texture>("other.d3dtx");
    mInstance.ApplyTextureOverrides(&overrides);
    mInstance.Update(nullptr, nullptr, 0, 0);
    EXPECT_EQ(BoundTexture(0), other);
    EXPECT_NE(mInstance.GetStateFlags() & K4MaterialInstance::eState_AllTexturesAvailable, 0u);

    overrides.mSuppressed.insert(Symbol("Diffuse"));
    mInstance.ApplyTextureOverrides(&overrides);
    mInstance.Update(nullptr, nullptr, 0, 0);
    EXPECT_EQ(BoundTexture(0), &defaults[0]);
    EXPECT_EQ(mInstance.GetStateFlags() & K4MaterialInstance::eState_AllTexturesAvailable, 0u);
}

// A texture the material names that is not loaded yet binds the layout's default; once it is
// loaded (by someone else: here the cache is handed it) the next update binds it, without any
// key changing or the owner asking.
TEST_F(K4MaterialInstanceTest, ATextureLoadedLaterIsBoundAtTheNextUpdate) {
    K4Texture defaults[1];
    UseDefaultTextures({&defaults[0]});

    K4MaterialCompiledData compiled = Variant();
    AddTexture(compiled, "Diffuse", 0, 0);
    PropertySet* set = MakeMaterial("late.prop", MeshData(compiled));
    set->SetKeyValue(Symbol("Diffuse"), Handle<K4Texture>("late.d3dtx"));
    ASSERT_TRUE(SetUpInstance("late.prop"));
    mInstance.Update(nullptr, nullptr, 0, 0);
    EXPECT_EQ(BoundTexture(0), &defaults[0]);
    mInstance.Update(nullptr, nullptr, 0, 0);
    EXPECT_EQ(BoundTexture(0), &defaults[0]) << "still not loaded";

    K4Texture* late = MakeTexture("late.d3dtx", 0);
    mInstance.Update(nullptr, nullptr, 0, 0);
    EXPECT_EQ(BoundTexture(0), late);
    EXPECT_EQ(mInstance.ResolveTexture(0), late);
}

// A texture whose load failed ends the wait: after one rebuild its slot keeps the default and
// later updates rebind nothing, while a texture arriving later is still picked up.
TEST_F(K4MaterialInstanceTest, AFailedTextureStopsTheRebindingALateOneIsStillBound) {
    K4Texture defaults[1];
    UseDefaultTextures({&defaults[0]});

    K4MaterialCompiledData compiled = Variant();
    AddTexture(compiled, "Diffuse", 0, 0);
    AddTexture(compiled, "Detail", 1, 0);
    PropertySet* set = MakeMaterial("failing.prop", MeshData(compiled));
    const Handle<K4Texture> broken("broken.d3dtx");
    EXPECT_FALSE(broken.EnsureLoaded()); // no such resource: the record is marked failed
    set->SetKeyValue(Symbol("Diffuse"), Handle<K4Texture>("arriving.d3dtx"));
    set->SetKeyValue(Symbol("Detail"), broken);
    ASSERT_TRUE(SetUpInstance("failing.prop"));
    // Lookups made by each of a run of updates.
    const auto lookupsOver = [this](int frames) {
        const int before = gDefaultTextureLookups;
        for (int i = 0; i < frames; ++i) {
            mInstance.Update(nullptr, nullptr, 0, 0);
        }
        return gDefaultTextureLookups - before;
    };

    EXPECT_EQ(lookupsOver(1), 2);
    EXPECT_EQ(BoundTexture(0), &defaults[0]);
    EXPECT_EQ(BoundTexture(1), &defaults[0]);
    EXPECT_EQ(lookupsOver(3), 6) << "the arriving texture keeps the bindings rebuilt";

    K4Texture* arriving = MakeTexture("arriving.d3dtx", 0);
    EXPECT_EQ(lookupsOver(1), 1) << "only the failed slot takes the default";
    EXPECT_EQ(BoundTexture(0), arriving);
    EXPECT_EQ(BoundTexture(1), &defaults[0]);
    EXPECT_EQ(lookupsOver(10), 0) << "a failed texture is not waited for";
    EXPECT_EQ(BoundTexture(0), arriving);
    EXPECT_EQ(BoundTexture(1), &defaults[0]);
}

// Offsets and slots that point outside what they index are skipped at set-up: nothing is
// written out of bounds (run under the sanitizers) and the valid entries still work.
TEST_F(K4MaterialInstanceTest, DamagedCompiledDataIsSkipped) {
    K4MaterialCompiledData compiled = Variant();
    const int32_t past = AddParameter(compiled, "Past", -1, 3, 0x0, 14);    // 4 words at 14 of 16
    const int32_t far = AddParameter(compiled, "Far", -1, 0, 0x0, 1 << 30); // far past
    const int32_t badKind = AddParameter(compiled, "Kind", -1, 9, 0x0, 0);
    const int32_t pre = AddParameter(compiled, "Pre", -1, 0, 0x0, -1, 8); // preshader input 8 of 8
    const int32_t good = AddParameter(compiled, "Good", -1, 0, 0x0, 15, 7);
    AddTexture(compiled, "Slot16", 16, 0);
    AddTexture(compiled, "SlotNeg", -5, 0);
    K4MaterialTexture* ranged = compiled.mTextures.AppendDefault();
    ranged->mName = Symbol("Ranged");
    ranged->mTextureIndex = 3;
    ranged->mFirstParamIndex = 0xFFFFFFF0u;
    ranged->mParamCount = 0x20;
    K4MaterialTransform2D* transform = compiled.mTransforms.AppendDefault();
    transform->mParameterPrefix = Symbol("UV");
    transform->mScalarOffset0 = 13; // needs 4
    transform->mScalarOffset1 = 11; // 2 fit
    transform->mPreShaderScalarOffset0 = 100;
    K4MaterialPreShader* preshader = compiled.mPreShaders.AppendDefault();
    preshader->mValueType = 3;
    preshader->mPreShaderOffset = 1000;
    preshader->mScalarParameterOffset = 0;
    MakeMaterial("damaged.prop", MeshData(compiled));
    ASSERT_TRUE(SetUpInstance("damaged.prop"));

    const float value[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    for (int32_t index : {past, far, badKind, pre, good, -1, 99}) {
        mInstance.SetParameter(index, value, 4);
    }
    mInstance.SetTexture(2, Handle<K4Texture>()); // the ranged texture: its range is skipped
    mInstance.SetTransformValue(0, 0, 0.5f);
    mInstance.SetTransformValue(0, 13, 0.5f);
    mInstance.SetTransformValue(7, 0, 0.5f);
    mInstance.Update(nullptr, nullptr, 0, 0);
    EXPECT_EQ(Scalar(1, 15), 1.0f);
    EXPECT_EQ(mInstance.GetPreShaderInputs()[7], 1.0f);
    EXPECT_EQ(Scalar(1, 11), 0.5f) << "the transform's offset values still land";
    EXPECT_EQ(Scalar(1, 13), 0.0f) << "the matrix that would not fit is not written";
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(Scalar(1, i), 0.0f) << i;
    }
}

// Key callbacks: the material's flags and blend mode, keys the material data renames read from
// the owner's set, values of another class ignored, the override offered to the owner.
TEST_F(K4MaterialInstanceTest, KeyCallbacksFollowMaterialAndOwnerKeys) {
    K4MaterialCompiledData compiled = Variant();
    compiled.mMaterialBlendModes.Set(eMaterialBlendClass_Opaque);
    compiled.mMaterialBlendModes.Set(eMaterialBlendClass_AlphaBlend);
    AddParameter(compiled, "Tint", -1, 0, 0x0, 0);
    K4MaterialData data = MeshData(compiled);
    K4MaterialRuntimeProperty* rename = data.mRuntimeProperties.AppendDefault();
    rename->mName = Symbol("Tint");
    rename->mRuntimeName = Symbol("Mesh - Tint");
    PropertySet* set = MakeMaterial("keys.prop", data);
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_Visible), true);
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_ShadowCastEnable), true);
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_LightGroupKey), Symbol("keylight"));
    set->SetKeyValue(Symbol("Tint"), 9.0f);
    OwnerSet()->SetKeyValue(Symbol("Mesh - Tint"), 0.25f);
    ASSERT_TRUE(SetUpInstance("keys.prop"));
    const uint32_t flags = mInstance.GetStateFlags();
    EXPECT_NE(flags & K4MaterialInstance::eState_Visible, 0u);
    EXPECT_NE(flags & K4MaterialInstance::eState_ShadowCast, 0u);
    EXPECT_EQ(flags & K4MaterialInstance::eState_DoubleSided, 0u);
    EXPECT_EQ(mInstance.GetLightGroupKey(), Symbol("keylight"));
    EXPECT_EQ(Scalar(1, 0), 0.25f) << "the renamed key is read from the owner's set";

    // A value of another class does nothing.
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_Visible), 7.0f);
    mInstance.CallAllCallbacks();
    EXPECT_NE(mInstance.GetStateFlags() & K4MaterialInstance::eState_Visible, 0u);

    // Blend mode: the substitute counts only when its class was compiled.
    BlendMode blend;
    blend.mVal = BlendMode::eBlendMode_Alpha;
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_BlendMode), blend);
    mInstance.CallAllCallbacks();
    mpOwner->ClearAllDirtyFlags();
    EXPECT_TRUE(mInstance.Update(nullptr, nullptr, 0, 0));
    EXPECT_EQ(mInstance.GetEffectiveBlendMode(), BlendMode::eBlendMode_Alpha);
    EXPECT_EQ(mpOwner->mRenderDirty & K4MaterialInstance::kOwnerDirtyBlendClass,
              K4MaterialInstance::kOwnerDirtyBlendClass);

    // The per-object override: offered to the owner, refused, then accepted.
    MakeMaterial("other.prop", MeshData(Variant()));
    mpOwner->mbAcceptOverrides = false;
    Symbol overrideKey("Mesh");
    overrideKey.Concat(" - Material Override");
    OwnerSet()->SetKeyValue(overrideKey, Handle<PropertySet>("other.prop"));
    mInstance.CallAllCallbacks();
    EXPECT_EQ(mInstance.GetWantedMaterial(), Handle<PropertySet>("keys.prop"));
    mpOwner->mbAcceptOverrides = true;
    mpOwner->ClearAllDirtyFlags();
    mInstance.CallAllCallbacks();
    EXPECT_EQ(mInstance.GetWantedMaterial(), Handle<PropertySet>("other.prop"));
    EXPECT_EQ(mpOwner->mRenderDirty & 288u, 288u);
    K4MaterialSetupRequest request;
    request.mQualityLevel = 1;
    EXPECT_TRUE(mInstance.Setup(request));
    EXPECT_EQ(mInstance.GetBoundMaterial(), Handle<PropertySet>("other.prop"));
}

// Materials that name themselves, or each other, as nested material and as parent: set-up,
// the calls of every callback, updates and tear-down end, each material's set is listed once
// and its keys still reach the instance (run under the sanitizers for the recursion).
TEST_F(K4MaterialInstanceTest, MaterialCyclesEndAndVisitEachMaterialOnce) {
    // Parent entries a set's own checks would refuse, as a damaged file could give them.
    auto forceParent = [](const char* child, const char* parent) {
        PropertySet::LoadSet(Handle<PropertySet>(child))
            ->InsertParentInfo(Handle<PropertySet>(parent), false, nullptr, false);
    };
    // A material with a parameter of its own (offset 0) and one of its first nested material
    // (offset 4), a texture of that nested material and a renamed key looked up through the
    // parents.
    auto cyclic = [](const char* nested) {
        K4MaterialCompiledData compiled = Variant();
        AddParameter(compiled, "Own", -1, 0, 0x0, 0);
        const int32_t nestedParameter = AddParameter(compiled, "Nested", -1, 0, 0x0, 4);
        compiled.mParameters[nestedParameter].mNestedMaterialIndex = 0;
        AddTexture(compiled, "Diffuse", 0, 0);
        compiled.mTextures[0].mNestedMaterialIndex = 0;
        compiled.mNestedMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>(nested);
        K4MaterialData data = MeshData(compiled);
        K4MaterialRuntimeProperty* rename = data.mRuntimeProperties.AppendDefault();
        rename->mName = Symbol("Unmapped");
        return data;
    };
    struct Case {
        const char* mName;
        std::vector<std::pair<const char*, const char*>> mMaterials; // name, nested (and parent)
        int32_t mSets;                                               // owner's set included
    };
    const Case cases[] = {
        {"a material naming itself", {{"self.prop", "self.prop"}}, 2},
        {"two materials naming each other",
         {{"first.prop", "second.prop"}, {"second.prop", "first.prop"}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        for (const auto& [name, nested] : c.mMaterials) {
            MakeMaterial(name, cyclic(nested));
        }
        for (const auto& [name, nested] : c.mMaterials) {
            forceParent(name, nested);
            PropertySet* set = PropertySet::LoadSet(Handle<PropertySet>(name));
            set->SetKeyValue(Symbol("Own"), 1.0f);
            set->SetKeyValue(Symbol("Nested"), 2.0f);
        }
        const char* bound = c.mMaterials[0].first;
        ASSERT_TRUE(SetUpInstance(bound));
        EXPECT_EQ(mInstance.GetCallbackSetCount(), c.mSets);
        EXPECT_EQ(Scalar(1, 0), 1.0f) << "the material's own key";
        EXPECT_EQ(Scalar(1, 4), 2.0f) << "the nested material's key";
        mInstance.CallAllCallbacks();
        mInstance.Update(nullptr, nullptr, 0, 0);
        EXPECT_EQ(mInstance.GetCallbackSetCount(), c.mSets);

        // A forced set-up binds again and lists the sets once more, not twice.
        K4MaterialSetupRequest request;
        request.mQualityLevel = 1;
        request.mbForce = true;
        ASSERT_TRUE(mInstance.Setup(request));
        mInstance.CallAllCallbacks();
        EXPECT_EQ(mInstance.GetCallbackSetCount(), c.mSets);

        mInstance.Teardown();
        EXPECT_EQ(mInstance.GetCallbackSetCount(), 0);
        for (const auto& [name, nested] : c.mMaterials) {
            EXPECT_FALSE(PropertySet::LoadSet(Handle<PropertySet>(name))->HasKeyCallback(Symbol("Own")));
        }
    }
}

// The render-texture keys of the owner's set make the instance's render-texture view on their
// first value that asks for one (a name, a resolution other than Default, a clear colour other
// than the default), mark the owner dirty, forward every value, and bind the slot of the
// texture the render-texture prefix names (else the main texture). Tear-down releases it.
TEST_F(K4MaterialInstanceTest, RenderTextureKeysMakeAndFeedTheView) {
    K4MaterialCompiledData compiled = Variant();
    AddTexture(compiled, "Diffuse", 0, 0);
    AddTexture(compiled, "Screen", 3, 0);
    MakeMaterial("screen.prop", MeshData(compiled));
    auto key = [](const char* prefix, const char* name) {
        Symbol full(prefix);
        full.Concat(" - ");
        full.Concat(name);
        return full;
    };
    struct Case {
        const char* mName;
        const char* mPrefix;
        // The value set, on the key named by mKey.
        const char* mKey;
        void (*mpSet)(PropertySet&, const Symbol&);
        bool mbMakes;
        int32_t mSlot;
    };
    const Case cases[] = {
        {"scene name", "Screen", "Render Scene",
         [](PropertySet& set, const Symbol& k) { set.SetKeyValue(k, Symbol("other_scene")); }, true, 3},
        {"camera name", "", "Render Camera",
         [](PropertySet& set, const Symbol& k) { set.SetKeyValue(k, Symbol("cam_screen")); }, true, 0},
        {"empty camera name", "", "Render Camera",
         [](PropertySet& set, const Symbol& k) { set.SetKeyValue(k, Symbol()); }, false, 0},
        {"resolution Small", "", "Render Resolution",
         [](PropertySet& set, const Symbol& k) {
             EnumRenderTextureResolution resolution;
             resolution.mVal = eRenderTextureResolution_Small;
             set.SetKeyValue(k, resolution);
         },
         true, 0},
        {"resolution Default", "", "Render Resolution",
         [](PropertySet& set, const Symbol& k) {
             EnumRenderTextureResolution resolution;
             resolution.mVal = eRenderTextureResolution_Default;
             set.SetKeyValue(k, resolution);
         },
         false, 0},
        {"clear colour", "", "Render Clear Color",
         [](PropertySet& set, const Symbol& k) { set.SetKeyValue(k, Color(1.0f, 0.0f, 0.0f, 1.0f)); }, true,
         0},
        {"default clear colour", "", "Render Clear Color",
         [](PropertySet& set, const Symbol& k) { set.SetKeyValue(k, Color(0.0f, 0.0f, 0.0f, 1.0f)); }, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        OwnerSet()->ClearKeys(false);
        const Symbol prefix(c.mPrefix[0] != '\0' ? c.mPrefix : "Mesh");
        c.mpSet(*OwnerSet(), key(c.mPrefix[0] != '\0' ? c.mPrefix : "Mesh", c.mKey));
        mpOwner->ClearAllDirtyFlags();
        mInstance.SetOwner(mpOwner.get(), mhOwnerSet);
        mInstance.SetBaseMaterial(Handle<PropertySet>("screen.prop"));
        mInstance.SetKeyPrefixes(Symbol("Mesh"), c.mPrefix[0] != '\0' ? prefix : Symbol());
        K4MaterialSetupRequest request;
        request.mQualityLevel = 1;
        request.mbForce = true;
        ASSERT_TRUE(mInstance.Setup(request));
        mInstance.CallAllCallbacks();
        EXPECT_EQ(mInstance.GetRenderTextureSlot(), c.mSlot);
        RenderTextureView* view = mInstance.GetRenderTexture();
        EXPECT_EQ(view != nullptr, c.mbMakes);
        EXPECT_EQ(mInstance.HasRenderTexture(), c.mbMakes);
        EXPECT_EQ((mpOwner->mRenderDirty & K4MaterialInstance::kOwnerDirtyRenderTexture) != 0, c.mbMakes);
        if (view != nullptr) {
            EXPECT_EQ(view->GetScene(), mpScene.get());
            EXPECT_EQ(&mpScene->GetRenderTextures().front(), view);
        }
        mInstance.Teardown();
        EXPECT_EQ(mInstance.GetRenderTexture(), nullptr);
        EXPECT_TRUE(mpScene->GetRenderTextures().empty());
    }

    // Values after the first reach the view, a default one included.
    OwnerSet()->ClearKeys(false);
    OwnerSet()->SetKeyValue(key("Mesh", "Render Camera"), Symbol("cam_screen"));
    ASSERT_TRUE(SetUpInstance("screen.prop"));
    RenderTextureView* view = mInstance.GetRenderTexture();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetCameraName(), Symbol("cam_screen"));
    EXPECT_EQ(view->GetResolution(), eRenderTextureResolution_Default);
    EnumRenderTextureResolution ultra;
    ultra.mVal = eRenderTextureResolution_Ultra;
    OwnerSet()->SetKeyValue(key("Mesh", "Render Resolution"), ultra);
    OwnerSet()->SetKeyValue(key("Mesh", "Render Scene"), Symbol("elsewhere"));
    OwnerSet()->SetKeyValue(key("Mesh", "Render Clear Color"), Color(0.0f, 0.0f, 0.0f, 1.0f));
    mInstance.CallAllCallbacks();
    EXPECT_EQ(mInstance.GetRenderTexture(), view) << "one view per instance";
    EXPECT_EQ(view->GetResolution(), eRenderTextureResolution_Ultra);
    EXPECT_EQ(view->GetSceneName(), Symbol("elsewhere"));
    EXPECT_EQ(view->GetClearColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));
}

// A material data destroyed while an instance is bound detaches it: unbound, the owner marked
// for a new binding, and no update reads the gone data.
TEST_F(K4MaterialInstanceTest, DestroyedMaterialDataDetachesInstances) {
    K4MaterialCompiledData compiled = Variant();
    AddParameter(compiled, "Value", -1, 0, 0x0, 0);
    PropertySet* set = MakeMaterial("gone.prop", MeshData(compiled));
    ASSERT_TRUE(SetUpInstance("gone.prop"));
    mpOwner->ClearAllDirtyFlags();
    set->RemoveKey(MaterialPropertyKeyGet(eMaterialKey_MaterialData));
    EXPECT_FALSE(mInstance.IsBound());
    EXPECT_EQ(mInstance.GetMaterialData(), nullptr);
    EXPECT_EQ(mpOwner->mRenderDirty & 288u, 288u);
    set->SetKeyValue(Symbol("Value"), 2.0f);
    mInstance.CallAllCallbacks();
    EXPECT_FALSE(mInstance.Update(nullptr, nullptr, 0, 0));
}

// Transforms: the 13 values become the 2 x 2 matrix and the offset (identity without values).
TEST_F(K4MaterialInstanceTest, TransformsWriteMatrixAndOffset) {
    K4MaterialCompiledData compiled = Variant();
    K4MaterialTransform2D* transform = compiled.mTransforms.AppendDefault();
    transform->mParameterPrefix = Symbol("Diffuse");
    transform->mScalarOffset0 = 0;
    transform->mScalarOffset1 = 4;
    PropertySet* set = MakeMaterial("uv.prop", MeshData(compiled));
    Symbol scaleU("Diffuse");
    scaleU.Concat(" Scale U");
    Symbol moveV("Diffuse");
    moveV.Concat(" Move V");
    set->SetKeyValue(scaleU, 2.0f);
    set->SetKeyValue(moveV, 0.25f);
    ASSERT_TRUE(SetUpInstance("uv.prop"));
    mInstance.SetTransformValue(0, 3, 1.0f); // scale V
    mInstance.Update(nullptr, nullptr, 0, 0);
    const float expected[6] = {2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.25f};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(Scalar(1, i), expected[i]) << i;
    }
}

// The update copies both constant buffers into the frame's constant space for ids 28 and 29
// of the owner's parameter group, and marks the group's resources used.
TEST_F(K4MaterialInstanceTest, UpdateUploadsBothBuffersIntoTheGroup) {
    K4MaterialCompiledData compiled = Variant();
    const int32_t base = AddParameter(compiled, "Base", -1, 0, 0x2, 5);
    const int32_t main = AddParameter(compiled, "Main", -1, 2, 0x0, 9);
    MakeMaterial("upload.prop", MeshData(compiled));
    ASSERT_TRUE(SetUpInstance("upload.prop"));
    const float one = 1.5f;
    const float three[3] = {2.0f, 3.0f, 4.0f};
    mInstance.SetParameter(base, &one, 1);
    mInstance.SetParameter(main, three, 3);

    effect_test::DeviceFixture device(false);
    BinaryBuffer storage;
    EffectParameterGroup* group =
        EffectParameterGroup::AllocateInBuffer(storage, mInstance.GetParameterMask());
    ASSERT_NE(group, nullptr);
    mInstance.SetParameterGroup(group);
    mInstance.Update(device.mpContext, nullptr, 0, 0);
    EXPECT_EQ(mInstance.GetStateFlags() & K4MaterialInstance::eDirty_ConstantBuffers, 0u);
    for (const auto& [id, buffer] : {std::pair{28, 0}, std::pair{29, 1}}) {
        ASSERT_EQ(group->GetKind(id), eEffectBinding_CPUConstants) << id;
        const EffectParameterGroup::Slot& slot = group->GetSlot(*group->FindEntry(id));
        const auto* data = reinterpret_cast<const float*>(static_cast<uintptr_t>(slot.mFirst));
        ASSERT_NE(data, nullptr);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(data[i], mInstance.GetBuffer(buffer)[i]) << id << " " << i;
        }
    }
    EXPECT_EQ(mInstance.GetBuffer(0)[5], 1.5f);
    EXPECT_EQ(mInstance.GetBuffer(1)[11], 4.0f);
    mInstance.SetParameterGroup(nullptr);
}

// Once a frame has recorded the owner's group, an update writes a copy of the instance's own:
// the recorded group keeps its words, a copy no frame recorded is written in place, and a
// replaced copy (or one dropped with a new group) waits for the sweep past the frame that last
// recorded it.
TEST_F(K4MaterialInstanceTest, ARecordedGroupIsCopiedBeforeItIsRewritten) {
    BinaryBuffer storage;
    int32_t base = -1;
    EffectParameterGroup* recorded = SetUpWithOwnersGroup("cow.prop", storage, base);
    ASSERT_NE(recorded, nullptr);
    effect_test::DeviceFixture device(false);
    auto constant = &BaseConstant;
    auto setBase = [&](float value) {
        mInstance.SetParameter(base, &value, 1);
        mInstance.Update(device.mpContext, nullptr, 0, 0);
    };
    setBase(1.5f);
    ASSERT_EQ(mInstance.GetParameterGroup(), recorded) << "no frame recorded it yet";
    ASSERT_EQ(constant(recorded), 1.5f);

    // Frame 7 records the group; the new value goes to a copy, the owner's storage untouched.
    mInstance.MarkParameterGroupRecorded(7);
    const auto bytes = static_cast<size_t>(recorded->GetTotalWords() * 4);
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(recorded),
                                      reinterpret_cast<const uint8_t*>(recorded) + bytes);
    const int32_t retired = K4GFXResource::GetRetiredCount();
    setBase(2.5f);
    EffectParameterGroup* copy = mInstance.GetParameterGroup();
    ASSERT_NE(copy, recorded);
    EXPECT_EQ(std::memcmp(recorded, before.data(), bytes), 0) << "rewritten under a recorded frame";
    EXPECT_EQ(constant(recorded), 1.5f);
    EXPECT_EQ(constant(copy), 2.5f);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired) << "the first group is the owner's";

    // Not recorded since: written in place.
    setBase(3.5f);
    EXPECT_EQ(mInstance.GetParameterGroup(), copy);
    EXPECT_EQ(constant(copy), 3.5f);

    // Frame 8 records the copy; new texture bindings go to another copy, and frame 8's waits.
    mInstance.MarkParameterGroupRecorded(8);
    mInstance.MarkDirty(K4MaterialInstance::eDirty_Textures);
    mInstance.Update(nullptr, nullptr, 0, 0);
    EffectParameterGroup* second = mInstance.GetParameterGroup();
    EXPECT_NE(second, copy);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(7, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    EXPECT_EQ(constant(copy), 3.5f);
    K4GFXResource::ProcessUnused(8, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);

    // A new group from the owner: the copy frame 9 recorded goes after frame 9.
    mInstance.MarkParameterGroupRecorded(9);
    mInstance.SetParameterGroup(nullptr);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(8, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired + 1);
    K4GFXResource::ProcessUnused(9, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), retired);
    K4GFXResource::DestroyManager();
}

// A constant that changes every frame, with the render thread two frames behind: each update
// writes a copy, and the copy is never a group a queued frame recorded (every such group keeps
// the value its frame recorded until the sweep passes that frame). The copies circulate: a few
// blocks serve every frame.
TEST_F(K4MaterialInstanceTest, CopiesOfAGroupRewrittenEveryFrameAreRecycledOnlyAfterTheirFrames) {
    BinaryBuffer storage;
    int32_t base = -1;
    EffectParameterGroup* owners = SetUpWithOwnersGroup("recycle.prop", storage, base);
    ASSERT_NE(owners, nullptr);
    effect_test::DeviceFixture device(false);
    auto constant = &BaseConstant;
    constexpr uint32_t kFrames = 40;
    constexpr uint32_t kLag = 2;
    std::vector<const EffectParameterGroup*> recorded(kFrames + 1, nullptr);
    std::vector<const EffectParameterGroup*> seen;
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        const auto value = static_cast<float>(frame);
        mInstance.SetParameter(base, &value, 1);
        mInstance.Update(device.mpContext, nullptr, 0, 0);
        const EffectParameterGroup* group = mInstance.GetParameterGroup();
        ASSERT_EQ(constant(group), value);
        // Frames after the horizon are queued: none of their groups is the new copy, and each
        // still reads its own value.
        const uint32_t horizon = frame > kLag + 1 ? frame - kLag - 1 : 0;
        for (uint32_t queued = horizon + 1; queued < frame; ++queued) {
            SCOPED_TRACE(queued);
            EXPECT_NE(recorded[queued], group) << "frame " << frame << " reuses a group a queued frame reads";
            EXPECT_EQ(constant(recorded[queued]), static_cast<float>(queued));
        }
        recorded[frame] = group;
        mInstance.MarkParameterGroupRecorded(frame);
        if (std::find(seen.begin(), seen.end(), group) == seen.end()) {
            seen.push_back(group);
        }
        // The render thread runs frame - kLag and sweeps behind it.
        if (frame > kLag) {
            K4GFXResource::ProcessUnused(frame - kLag, UINT32_MAX);
        }
    }
    EXPECT_LE(seen.size(), kLag + 3u) << "copies are recycled";
    mInstance.SetParameterGroup(nullptr);
    K4GFXResource::DestroyManager();
}

// Each update of a visible instance marks the textures its group binds used in that frame, a
// texture bound after steady frames from its first frame on; the owner's section buffer is the
// owner's to stamp (when it lets go of it), and any other buffer bound is marked with them.
TEST_F(K4MaterialInstanceTest, UpdatesMarkTheGroupsTexturesAndOtherBuffersUsed) {
    K4GFXResource::CreateManager();
    K4MaterialCompiledData compiled = Variant();
    AddParameter(compiled, "Base", -1, 0, 0x2, 5);
    AddTexture(compiled, "Diffuse", 0, 0);
    PropertySet* set = MakeMaterial("marks.prop", MeshData(compiled));
    K4Texture* flat = MakeTexture("marksflat.d3dtx", 0);
    K4Texture* other = MakeTexture("marksother.d3dtx", 0);
    set->SetKeyValue(Symbol("Diffuse"), Handle<K4Texture>("marksflat.d3dtx"));
    // Quality level 2 with lighting: the group also holds the light-environment block (id 18).
    ASSERT_TRUE(SetUpInstance("marks.prop", 2));
    ASSERT_TRUE(mInstance.GetParameterMask().IsSet(K4MaterialInstance::kParamBufferLightEnvDataLow));
    mInstance.OnStateFlag(K4MaterialInstance::eState_Visible, true);

    effect_test::DeviceFixture device(false);
    Ptr<K4EffectParameterBuffer> sections(new K4EffectParameterBuffer());
    ASSERT_TRUE(sections->SetSizeAndUsage(128, K4EffectParameterBuffer::eUsage_Updated));
    Ptr<K4EffectParameterBuffer> light(new K4EffectParameterBuffer());
    ASSERT_TRUE(light->SetSizeAndUsage(64, K4EffectParameterBuffer::eUsage_Updated));
    BinaryBuffer storage;
    LinearHeap heap(0x10000);
    auto frameAt = [&](uint32_t number) { return heap.NewObject<GFXFrameContext>(heap, number, 3u); };

    for (const bool withLight : {false, true}) {
        SCOPED_TRACE(withLight ? "another buffer bound" : "textures only");
        // Handed over as an owner lays it out: the group, the sections, then the owner's binds.
        EffectParameterGroup* group =
            EffectParameterGroup::AllocateInBuffer(storage, mInstance.GetParameterMask());
        ASSERT_NE(group, nullptr);
        mInstance.SetParameterGroup(group);
        const uint64_t offsets[2] = {0, 64};
        mInstance.SetConstantSections(sections.Get(), offsets);
        group->SetConstantBuffer(K4MaterialInstance::kParamBufferMaterialBase, sections.Get(), 0);
        group->SetConstantBuffer(K4MaterialInstance::kParamBufferMaterialMain, sections.Get(), 64);
        if (withLight) {
            group->SetConstantBuffer(K4MaterialInstance::kParamBufferLightEnvDataLow, light.Get(), 0);
        }
        mInstance.ApplyTextureOverrides(nullptr);
        mInstance.MarkDirty(K4MaterialInstance::eDirty_All);

        const uint32_t first = withLight ? 20u : 10u;
        for (uint32_t frame = first; frame < first + 3; ++frame) {
            mInstance.Update(frameAt(frame), nullptr, 0, 0);
            EXPECT_EQ(flat->GetLastUsedFrame(), frame);
            EXPECT_EQ(light->GetLastUsedFrame(), withLight ? frame : 0u);
        }
        // The first frame uploaded the sections (which stamps them); the steady ones did not,
        // unless the group marks everything it binds (another buffer is bound).
        EXPECT_EQ(sections->GetLastUsedFrame(), withLight ? first + 2 : first);

        // Another texture after steady frames: marked from its first frame, the old one no more.
        K4MaterialTextureOverrides overrides;
        overrides.mByName[Symbol("Diffuse")] = Handle<K4Texture>("marksother.d3dtx");
        mInstance.ApplyTextureOverrides(&overrides);
        mInstance.Update(frameAt(first + 3), nullptr, 0, 0);
        EXPECT_EQ(other->GetLastUsedFrame(), first + 3);
        EXPECT_EQ(flat->GetLastUsedFrame(), first + 2);
        mInstance.ApplyTextureOverrides(nullptr);
        mInstance.SetParameterGroup(nullptr);
    }
    mInstance.SetConstantSections(nullptr, nullptr);
    heap.Reset();
    sections = nullptr;
    light = nullptr;
    K4GFXResource::DestroyManager();
}

// Every update writes the draw block's outline colour, converted for the lighting version of
// the moment, over whatever the parameter held; without a colour in the block, a changed stored
// colour is written instead. Other parameters keep their own values. Steady frames upload
// nothing, a converted colour included, until the lighting version changes.
TEST_F(K4MaterialInstanceTest, EveryUpdateWritesTheDrawBlock) {
    K4GFXResource::CreateManager();
    SetLightingVersion(1);
    K4MaterialCompiledData compiled = Variant();
    const int32_t outline = AddParameter(compiled, "Outline", kOutlineColor, 4, 0x3, 4);
    AddParameter(compiled, "Value", -1, 0, 0x2, 12);
    // The line falloff vector (three words, no colour) in buffer 1 at word 8.
    const int32_t falloffProperty = PropertyIndexOf("NPRLineFalloff");
    ASSERT_GE(falloffProperty, 0);
    AddParameter(compiled, "Falloff", falloffProperty, 2, 0x0, 8);
    PropertySet* set = MakeMaterial("drawblock.prop", MeshData(compiled));
    set->SetKeyValue(Symbol("Value"), 0.0f);
    ASSERT_TRUE(SetUpInstance("drawblock.prop"));
    // Uploads go to the owner's section buffer, which each upload stamps with its frame.
    effect_test::DeviceFixture device(false);
    Ptr<K4EffectParameterBuffer> sections(new K4EffectParameterBuffer());
    ASSERT_TRUE(sections->SetSizeAndUsage(128, K4EffectParameterBuffer::eUsage_Updated));
    BinaryBuffer storage;
    mInstance.SetParameterGroup(
        EffectParameterGroup::AllocateInBuffer(storage, mInstance.GetParameterMask()));
    const uint64_t offsets[2] = {0, 64};
    mInstance.SetConstantSections(sections.Get(), offsets);
    LinearHeap heap(0x10000);
    uint32_t frameNumber = 10;
    K4MaterialDrawInputs draw;
    draw.mbOutlineColor = true;
    draw.mOutlineColor = Color(0.5f, 0.25f, 1.0f, 0.75f);
    draw.mLineFalloff = Vector3(1.0f, 2.0f, 3.0f);
    const float g = std::pow(0.5f, 2.2f);
    const float g2 = std::pow(0.25f, 2.2f);

    struct Case {
        const char* mpWhat;
        void (*mpBetween)(K4MaterialInstance&, K4MaterialDrawInputs&, PropertySet&, int32_t);
        float mOutline[4];
        float mValue;
        float mFalloff[3] = {1.0f, 2.0f, 3.0f};
        // The first frame after the step uploads the constants.
        bool mbUploads = true;
    };
    const Case cases[] = {
        {"first block",
         [](K4MaterialInstance&, K4MaterialDrawInputs&, PropertySet&, int32_t) {},
         {g, g2, 1.0f, 0.75f},
         0.0f},
        {"the converted colour steady",
         [](K4MaterialInstance&, K4MaterialDrawInputs&, PropertySet&, int32_t) {},
         {g, g2, 1.0f, 0.75f},
         0.0f,
         {1.0f, 2.0f, 3.0f},
         false},
        {"the parameter written between",
         [](K4MaterialInstance& i, K4MaterialDrawInputs&, PropertySet&, int32_t index) {
             const float other[4] = {0.1f, 0.1f, 0.1f, 0.1f};
             i.SetParameter(index, other, 4);
         },
         {g, g2, 1.0f, 0.75f},
         0.0f},
        {"an animated key of another parameter",
         [](K4MaterialInstance& i, K4MaterialDrawInputs&, PropertySet& material, int32_t) {
             material.SetKeyValue(Symbol("Value"), 2.5f);
             i.CallAllCallbacks();
         },
         {g, g2, 1.0f, 0.75f},
         2.5f},
        {"lighting version 0",
         [](K4MaterialInstance&, K4MaterialDrawInputs&, PropertySet&, int32_t) { SetLightingVersion(0); },
         {0.5f, 0.25f, 1.0f, 0.75f},
         2.5f},
        {"a new colour",
         [](K4MaterialInstance&, K4MaterialDrawInputs& d, PropertySet&, int32_t) {
             d.mOutlineColor = Color(1.0f, 1.0f, 0.0f, 1.0f);
         },
         {1.0f, 1.0f, 0.0f, 1.0f},
         2.5f},
        {"the stored colour instead",
         [](K4MaterialInstance& i, K4MaterialDrawInputs& d, PropertySet&, int32_t) {
             d.mbOutlineColor = false;
             i.OnOutlineColor(Color(0.0f, 0.5f, 0.0f, 1.0f));
         },
         {0.0f, 0.5f, 0.0f, 1.0f},
         2.5f},
        {"the stored colour written between stays",
         [](K4MaterialInstance& i, K4MaterialDrawInputs&, PropertySet&, int32_t index) {
             const float other[4] = {0.1f, 0.1f, 0.1f, 0.1f};
             i.SetParameter(index, other, 4);
         },
         {0.1f, 0.1f, 0.1f, 0.1f},
         2.5f},
        {"a new falloff",
         [](K4MaterialInstance&, K4MaterialDrawInputs& d, PropertySet&, int32_t) {
             d.mLineFalloff = Vector3(4.0f, 5.0f, 6.0f);
         },
         {0.1f, 0.1f, 0.1f, 0.1f},
         2.5f,
         {4.0f, 5.0f, 6.0f}},
        {"the owner's colour again",
         [](K4MaterialInstance&, K4MaterialDrawInputs& d, PropertySet&, int32_t) { d.mbOutlineColor = true; },
         {1.0f, 1.0f, 0.0f, 1.0f},
         2.5f,
         {4.0f, 5.0f, 6.0f}},
        {"the falloff's parameter written between",
         [](K4MaterialInstance& i, K4MaterialDrawInputs&, PropertySet&, int32_t) {
             const float other[3] = {7.0f, 7.0f, 7.0f};
             i.SetParameter(i.GetCompiledData()->mParameterIndexByType[PropertyIndexOf("NPRLineFalloff")],
                            other, 3);
         },
         {1.0f, 1.0f, 0.0f, 1.0f},
         2.5f,
         {4.0f, 5.0f, 6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        c.mpBetween(mInstance, draw, *set, outline);
        // Steady frames with the same inputs and the first after a change all hold the same.
        uint32_t stamped = sections->GetLastUsedFrame();
        for (int32_t frame = 0; frame < 3; ++frame) {
            mInstance.Update(heap.NewObject<GFXFrameContext>(heap, ++frameNumber, 3u), &draw, 0, 0);
            stamped = frame == 0 && c.mbUploads ? frameNumber : stamped;
            EXPECT_EQ(sections->GetLastUsedFrame(), stamped) << "frame " << frame;
            for (int32_t i = 0; i < 4; ++i) {
                EXPECT_NEAR(Scalar(0, 4 + i), c.mOutline[i], 1e-5f) << i;
            }
            EXPECT_EQ(Scalar(0, 12), c.mValue);
            for (int32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(Scalar(1, 8 + i), c.mFalloff[i]) << i;
            }
        }
    }
    SetLightingVersion(1);
    mInstance.SetConstantSections(nullptr, nullptr);
    mInstance.SetParameterGroup(nullptr);
    heap.Reset();
    sections = nullptr;
    K4GFXResource::DestroyManager();
}

} // namespace material_instance_test
