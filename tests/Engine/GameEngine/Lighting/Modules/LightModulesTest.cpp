// The older light model's module and the cinematic light modules: the defaults the registry
// exports ("module_light.prop" with its 46 keys, the cinematic light, rig and light-blocking
// files) read back and given to agents through the set-ups the lighting registration installs;
// the light following its keys (unchanged and NaN values notify no group, clamps, kind and
// on/off changes, group moves), its node and its destruction; rigs resolving, caching and
// releasing their lights, their factors, LOD flags and render flags; the frame's rig table with
// the key and rim lights' shadow-trace records.
#include "GameEngine/Lighting/Modules/LightInstance.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <unistd.h>

namespace light_modules_test {

using module_object_test::ModuleObjectFixture;

// The module files the registry exports, read back by name.
std::map<std::string, PropertySet> ExportedModuleFiles() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_light_defaults_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<LightDefaults>/"), String(folder.string().c_str()), false);
        EXPECT_TRUE(location && AgentModuleRegistry::ExportDefaults(location));
    }
    std::map<std::string, PropertySet> files;
    for (const char* name : {"module_light.prop", "module_cin_light.prop", "module_cin_lightrig.prop",
                             "module_cin_rigLightRotation.prop"}) {
        std::ifstream file(folder / name, std::ios::binary);
        EXPECT_TRUE(file.good()) << name;
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        Ptr<DataStream> stream = CreateBufferStream(Symbol(name), bytes.data(), bytes.size());
        MetaStream meta;
        EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) << name;
        PropertySet& set = files[name];
        EXPECT_EQ(PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
                  MetaOpResult_Succeed)
            << name;
        meta.Close();
    }
    std::filesystem::remove_all(folder);
    return files;
}

class LightModulesTest : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterLightingTypes();
        RegisterLightingModules();
        RenderConfig::SetLightCountLimited(false);
        mFiles = ExportedModuleFiles();
        // The slots' files hold what was exported.
        for (const auto& [slot, name] :
             {std::pair{AgentModuleRegistry::eSlot_Light, "module_light.prop"},
              std::pair{AgentModuleRegistry::eSlot_CinLight, "module_cin_light.prop"},
              std::pair{AgentModuleRegistry::eSlot_CinLightRig, "module_cin_lightrig.prop"}}) {
            *ModuleSet(slot) = mFiles[name];
        }
    }
    void TearDown() override {
        ModuleObjectFixture::TearDown();
        RenderConfig::SetLightCountLimited(true);
    }

    template <typename T>
    static T* ModuleOf(Agent* agent) {
        return agent != nullptr && agent->mpNode
                   ? static_cast<T*>(agent->mpNode->FindObjData(GetMetaClassDescription<T>(), Symbol()))
                   : nullptr;
    }

    std::map<std::string, PropertySet> mFiles;
};

TEST_F(LightModulesTest, ExportedDefaultsHoldEveryKeyWithItsValue) {
    PropertySet& light = mFiles["module_light.prop"];
    EXPECT_EQ(light.GetNumKeys(false), 46);
    const struct {
        const char* mKey;
        float mValue;
    } floats[] = {{"Light Intensity", 1.0f},
                  {"Light Max Distance", 2.0f},
                  {"Light Min Distance", 0.01f},
                  {"Light Shadow Max Distance", 100.0f},
                  {"Light Shadow Distance Falloff", 0.05f},
                  {"Light Shadow Bias", 0.2f},
                  {"Light Color Correction", 0.0f},
                  {"Light Spot Inner Radius", 0.2f},
                  {"Light Spot Outer Radius", 0.9f},
                  {"Cell Blend Weight", 1.0f},
                  {"Cell Light Blend Mask", 0.0f},
                  {"NPR Specular Intensity", 1.0f}};
    for (const auto& row : floats) {
        const float* value = light.GetKeyValue<float>(Symbol(row.mKey));
        ASSERT_NE(value, nullptr) << row.mKey;
        EXPECT_EQ(*value, row.mValue) << row.mKey;
    }
    EXPECT_EQ(*light.GetKeyValue<Color>(Symbol("Light Color Dark")), Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(*light.GetKeyValue<Color>(Symbol("Cell 1 Color")), Color(0.3f, 0.3f, 0.3f, 1.0f));
    EXPECT_EQ(light.GetKeyValue<LightType>(Symbol("Light Type"))->mLightType, eLightType_Point);
    EXPECT_EQ(*light.GetKeyValue<int32_t>(Symbol("Light Shadow Cascades")), 1);
    EXPECT_EQ(light.GetKeyValue<BlendMode>(Symbol("Light Spot Alpha Mode"))->mVal, 1);
    EXPECT_EQ(*light.GetKeyValue<Vector2>(Symbol("Light Spot Texture Shear Origin")), Vector2(1.0f, 1.0f));
    EXPECT_TRUE(*light.GetKeyValue<bool>(Symbol("Light Turned On")));
    const Set<Symbol>* groups = light.GetKeyValue<Set<Symbol>>(Symbol("Light Groups"));
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->count(Symbol("default")), 1u);

    EXPECT_EQ(mFiles["module_cin_light.prop"].GetNumKeys(false), 15);
    EXPECT_EQ(*mFiles["module_cin_light.prop"].GetKeyValue<Vector3>(Symbol("CinLight - NPR Band Thresholds")),
              Vector3(0.1f, 0.3f, 0.6f));
    EXPECT_EQ(*mFiles["module_cin_light.prop"].GetKeyValue<float>(Symbol("CinLight - Shadow Trace Length")),
              0.2f);
    EXPECT_EQ(mFiles["module_cin_lightrig.prop"].GetNumKeys(false), 10);
    EXPECT_EQ(*mFiles["module_cin_lightrig.prop"].GetKeyValue<float>(Symbol("CinRig - Back FOV")), 0.0f);
    PropertySet& rotation = mFiles["module_cin_rigLightRotation.prop"];
    EXPECT_EQ(rotation.GetNumKeys(false), 19);
    EXPECT_EQ(*rotation.GetKeyValue<float>(Symbol("Light_A Wrap")), 2.0f);
    EXPECT_EQ(*rotation.GetKeyValue<float>(Symbol("Light_A Shadow Intensity")), 0.0f);
    EXPECT_EQ(*rotation.GetKeyValue<float>(Symbol("Light_C Shadow Intensity")), 1.0f);
    EXPECT_NE(rotation.GetKeyValue<DCArray<Vector2>>(Symbol("LightBlocking LB")), nullptr);
}

TEST_F(LightModulesTest, AnAgentOfTheModuleFileBecomesALightOfItsScene) {
    Scene* scene =
        MakeSceneWith("lamps.scene", {{"lamp", AgentModuleRegistry::eSlot_Light}, {"plain", kNoModule}});
    LightInstance* light = ModuleOf<LightInstance>(Find("lamp", scene));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(ModuleOf<LightInstance>(Find("plain", scene)), nullptr);
    EXPECT_EQ(scene->GetLightRegistry().GetLightCount(), 1u);
    LightGroup* group = scene->GetLightGroup(Symbol("default"), false);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->HasLight(light));
    EXPECT_EQ(light->GetAgentName(), Symbol("lamp"));
    // The members took the module's values: white at full intensity, no colour correction.
    EXPECT_EQ(light->mFinalColor, Color(1.0f, 1.0f, 1.0f, 0.0f));
    EXPECT_EQ(light->mMaxDistance, 2.0f);
    EXPECT_EQ(light->mMinDistance, 0.01f);
    EXPECT_EQ(light->mSpotAlphaMode, 1);
    EXPECT_EQ(light->mCellBandColors[2], Color(0.6f, 0.6f, 0.6f, 1.0f));
    EXPECT_EQ(light->mSpotTextureRotateOrigin, Vector2(1.0f, 1.0f));
    EXPECT_EQ(light->mShadowMaxDistance, 100.0f);
    EXPECT_TRUE(group->HasPointLights());

    // The light moves with its node and tells its groups (once its place has been read: a node
    // whose place nobody read has nothing to invalidate).
    EXPECT_EQ(light->GetPosition(), Vector3(0.0f, 0.0f, 0.0f));
    LightGroupInstance instance;
    instance.AttachToGroup(group);
    instance.mbSelectionDirty = false;
    Find("lamp", scene)->mpNode->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), true);
    EXPECT_TRUE(instance.mbSelectionDirty);
    EXPECT_EQ(light->GetPosition(), Vector3(1.0f, 2.0f, 3.0f));

    // The scene's call to all its lights reaches the light's groups.
    instance.mbSelectionDirty = false;
    scene->NotifyAllLights(1);
    EXPECT_TRUE(instance.mbSelectionDirty);

    // Destroying the agent takes the light out of its scene and groups.
    module_object_test::DestroyAgent(Find("lamp", scene));
    EXPECT_EQ(scene->GetLightRegistry().GetLightCount(), 0u);
    EXPECT_TRUE(group->GetLights().empty());
}

TEST_F(LightModulesTest, KeysReachTheLightAndOnlyRealChangesReachItsGroups) {
    Scene* scene = MakeSceneWith("keys.scene", {{"lamp", AgentModuleRegistry::eSlot_Light}});
    Agent* agent = Find("lamp", scene);
    LightInstance* light = ModuleOf<LightInstance>(agent);
    ASSERT_NE(light, nullptr);
    LightGroup* group = scene->GetLightGroup(Symbol("default"), false);
    LightGroupInstance instance;
    instance.AttachToGroup(group);
    const auto notified = [&](const auto& key, const auto& value) {
        instance.mbSelectionDirty = false;
        SetKey(agent, Symbol(key), value);
        return instance.mbSelectionDirty;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    EXPECT_FALSE(notified("Light Color", Color(1.0f, 1.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(notified("Light Color", Color(1.0f, nan, 1.0f, 1.0f)));
    EXPECT_EQ(light->mColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(notified("Light Color", Color(0.5f, 1.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(notified("Light Intensity", nan));
    EXPECT_TRUE(notified("Light Intensity", 2.0f));
    // Stored without telling anyone.
    EXPECT_FALSE(notified("Light Shadow Bias", 0.7f));
    EXPECT_EQ(light->mShadowBias, 0.7f);
    EXPECT_FALSE(notified("Light Spot Texture Rotate", 30.0f));
    EXPECT_EQ(light->mSpotTextureRotate, 30.0f);

    // Dimmer 0: the dark colour, linear, times the intensity; the alpha is the colour correction.
    SetKey(agent, Symbol("Light Color Dark"), Color(0.5f, 0.25f, 0.0f, 1.0f));
    SetKey(agent, Symbol("Light Dimmer"), 0.0f);
    SetKey(agent, Symbol("Light Color Correction"), 0.75f);
    EXPECT_NEAR(light->mFinalColor.r, std::pow(0.5f, 2.2f) * 2.0f, 1e-6f);
    EXPECT_NEAR(light->mFinalColor.g, std::pow(0.25f, 2.2f) * 2.0f, 1e-6f);
    EXPECT_EQ(light->mFinalColor.b, 0.0f);
    EXPECT_EQ(light->mFinalColor.a, 0.75f);

    // Clamps.
    const struct {
        int32_t mSet;
        int32_t mStored;
    } cascades[] = {{0, 1}, {25, 10}, {4, 4}};
    for (const auto& row : cascades) {
        SetKey(agent, Symbol("Light Shadow Cascades"), row.mSet);
        EXPECT_EQ(light->mShadowCascades, row.mStored) << row.mSet;
    }
    SetKey(agent, Symbol("Light Wrap Around"), -5.0f);
    EXPECT_EQ(light->mWrapAround, -0.999999f);

    // A change of kind recounts the group's kinds of light.
    LightType shadows;
    shadows.mLightType = eLightType_DirectionalShadows;
    EXPECT_TRUE(notified("Light Type", shadows));
    EXPECT_EQ(light->mLightType, eLightType_DirectionalShadows);
    EXPECT_FALSE(group->HasPointLights());
    EXPECT_TRUE(group->HasActiveShadowLights());
    EXPECT_TRUE(notified("Light Turned On", false));
    EXPECT_FALSE(group->HasActiveShadowLights());

    // Joining a second, new group: the light leaves "default" and joins it again at the end.
    SetKey(agent, Symbol("Light Groups"), Set<Symbol>{});
    auto other = std::make_unique<LightInstance>(scene, nullptr);
    Set<Symbol> both;
    both.insert(Symbol("default"));
    both.insert(Symbol("second"));
    SetKey(agent, Symbol("Light Groups"), both);
    ASSERT_EQ(group->GetLights().size(), 2u);
    EXPECT_EQ(group->GetLights().back(), light);
    LightGroup* second = scene->GetLightGroup(Symbol("second"), false);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->HasLight(light));
}

class CinematicModulesTest : public LightModulesTest {
protected:
    Scene* MakeRigScene() {
        Scene* scene = MakeSceneWith("cin.scene", {{"key", AgentModuleRegistry::eSlot_CinLight},
                                                   {"fill", AgentModuleRegistry::eSlot_CinLight},
                                                   {"rig", AgentModuleRegistry::eSlot_CinLightRig}});
        mpKey = ModuleOf<CinematicLight>(Find("key", scene));
        mpFill = ModuleOf<CinematicLight>(Find("fill", scene));
        mpRig = ModuleOf<CinematicLightRig>(Find("rig", scene));
        return scene;
    }
    CinematicLight* mpKey = nullptr;
    CinematicLight* mpFill = nullptr;
    CinematicLightRig* mpRig = nullptr;
};

TEST_F(CinematicModulesTest, RigsResolveCacheAndReleaseTheirLights) {
    Scene* scene = MakeRigScene();
    ASSERT_NE(mpKey, nullptr);
    ASSERT_NE(mpRig, nullptr);
    LightManager* manager = scene->GetLightManager();
    EXPECT_EQ(manager->FindCinematicLight(Symbol("key")), mpKey);
    EXPECT_EQ(manager->FindCinematicLightRig(Symbol("rig")), mpRig);
    // The module's values were taken; the light points along its agent's forward axis.
    EXPECT_EQ(mpKey->GetValues().mFlags & 1u, 1u);
    EXPECT_EQ(mpKey->GetValues().mShadowTraceLength, 0.2f);
    EXPECT_EQ(mpKey->GetValues().mDirection, Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(mpRig->mIntensityEnvLight, 1.0f);

    Agent* rigAgent = Find("rig", scene);
    EXPECT_EQ(mpRig->GetLight(0), nullptr);
    SetKey(rigAgent, LightingKeys::CinRigKeys::kLightAgentKey, Symbol("key"));
    EXPECT_EQ(mpRig->mDirty & 1u, 1u);
    EXPECT_EQ(mpRig->GetLight(0), mpKey);
    EXPECT_EQ(mpRig->GetLight(0), mpKey);
    ASSERT_EQ(mpKey->GetRigs().size(), 1u);
    EXPECT_EQ(mpKey->GetRigs()[0].mCount, 1);
    // The same name keeps the cache; another releases the old light.
    SetKey(rigAgent, LightingKeys::CinRigKeys::kLightAgentKey, Symbol("key"));
    EXPECT_EQ(mpRig->mpLights[0], mpKey);
    SetKey(rigAgent, LightingKeys::CinRigKeys::kLightAgentKey, Symbol("fill"));
    EXPECT_EQ(mpRig->mpLights[0], nullptr);
    EXPECT_TRUE(mpKey->GetRigs().empty());
    EXPECT_EQ(mpRig->GetLight(0), mpFill);

    // Lights mark their rigs dirty only for what the rigs read, and only on a change.
    Agent* fillAgent = Find("fill", scene);
    const auto marks = [&](const Symbol& key, const auto& value) {
        mpRig->mDirty = 0;
        SetKey(fillAgent, key, value);
        return mpRig->mDirty != 0;
    };
    using namespace LightingKeys::CinLightKeys;
    EXPECT_FALSE(marks(kIntensity, 1.0f));
    EXPECT_TRUE(marks(kIntensity, 3.0f));
    EXPECT_FALSE(marks(kShadowTraceLength, 5.0f));
    EXPECT_FALSE(marks(kNPRBandThresholds, Vector3(0.1f, 0.3f, 0.60001f)));
    EXPECT_TRUE(marks(kNPRBandThresholds, Vector3(0.1f, 0.3f, 0.7f)));
    EXPECT_TRUE(marks(kEnabled, false));
    EXPECT_FALSE(marks(kEnabled, false));
    // A turn too small to change the direction by 1e-4 leaves the rig alone; a real one marks it.
    mpRig->mDirty = 0;
    Transform turned;
    turned.mRot = Quaternion(0.0f, std::sin(0.5e-5f), 0.0f, std::cos(0.5e-5f));
    fillAgent->mpNode->SetWorldTransform(turned, true);
    EXPECT_EQ(mpRig->mDirty, 0u);
    turned.mRot = Quaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    fillAgent->mpNode->SetWorldTransform(turned, true);
    EXPECT_EQ(mpRig->mDirty, 1u);
    EXPECT_NEAR(mpFill->GetValues().mDirection.x, 1.0f, 1e-5f);

    // The light's agent goes: the rig forgets it and finds nothing until a light of that name
    // exists again.
    module_object_test::DestroyAgent(fillAgent);
    EXPECT_EQ(mpRig->mpLights[0], nullptr);
    EXPECT_EQ(mpRig->GetLight(0), nullptr);
}

TEST_F(CinematicModulesTest, RigUseCountsFactorsAndFlags) {
    Scene* scene = MakeRigScene();
    ASSERT_NE(mpKey, nullptr);
    CinematicLightRig a, b, c;
    mpKey->AddRig(&a);
    mpKey->AddRig(&a);
    mpKey->AddRig(&b);
    mpKey->AddRig(&c);
    ASSERT_EQ(mpKey->GetRigs().size(), 3u);
    EXPECT_EQ(mpKey->GetRigs()[0].mCount, 2);
    mpKey->RemoveRig(&a);
    EXPECT_EQ(mpKey->GetRigs()[0].mCount, 1);
    mpKey->RemoveRig(&b);
    ASSERT_EQ(mpKey->GetRigs().size(), 2u);
    EXPECT_EQ(mpKey->GetRigs()[0].mpRig, &a);
    EXPECT_EQ(mpKey->GetRigs()[1].mpRig, &c);
    mpKey->RemoveRig(&b);
    EXPECT_EQ(mpKey->GetRigs().size(), 2u);
    mpKey->RemoveRig(&a);
    mpKey->RemoveRig(&c);

    Agent* rigAgent = Find("rig", scene);
    using namespace LightingKeys::CinRigKeys;
    SetKey(rigAgent, kShadowEnable, true);
    mpRig->mDirty = 0;
    K4LightCinematicRigLOD lod;
    lod.mFlags.mFlags = 0x30001;
    SetKey(rigAgent, kLODActive, lod);
    EXPECT_EQ(mpRig->mFlags, 0x30001u);
    EXPECT_EQ(mpRig->mDirty, 1u);
    lod.mFlags.mFlags = 0x10000;
    SetKey(rigAgent, kLODActive, lod);
    EXPECT_EQ(mpRig->mFlags, 0x10001u);
    mpRig->mDirty = 0;
    SetKey(rigAgent, kShadowEnable, false);
    EXPECT_EQ(mpRig->mFlags, 0x10000u);
    EXPECT_EQ(mpRig->mDirty, 0u);
    // Bit 0 of the value never reaches the flag word: with the shadow off it stays clear.
    lod.mFlags.mFlags = 0x30001;
    SetKey(rigAgent, kLODActive, lod);
    EXPECT_EQ(mpRig->mFlags, 0x30000u);
    EXPECT_EQ(mpRig->mDirty, 1u);

    const struct {
        float mCin, mEnv, mEnlighten;
        uint32_t mFirst, mSecond;
    } rows[] = {
        {0.0f, 1.0f, 1.0f, 0x00u, 0xFFu},
        {0.5f, 1.0f, 1.0f, 0x10u, 0xFFu},
        {0.0f, 0.0f, 1.0f, 0x10u, 0xD7u},
        {0.0f, 1.0f, 2.0f, 0x10u, 0xFFu},
    };
    for (const auto& row : rows) {
        SetKey(rigAgent, kIntensityCinLight, row.mCin);
        SetKey(rigAgent, kIntensityEnvLight, row.mEnv);
        SetKey(rigAgent, kEnlightenIntensity, row.mEnlighten);
        uint32_t first = 0;
        uint32_t second = 0xFF;
        mpRig->ApplyRenderFlags(first, second);
        EXPECT_EQ(first, row.mFirst) << row.mCin << " " << row.mEnv << " " << row.mEnlighten;
        EXPECT_EQ(second, row.mSecond) << row.mCin << " " << row.mEnv << " " << row.mEnlighten;
    }
}

// The frame's rig table: each rig once, entry 0 reserved and cleared, each new entry holding the
// shadow-trace records of its key and rim lights in view space (zero for a light that traces no
// shadow), trace length and slab thickness as 16-bit fractions that saturate at 1.
TEST_F(CinematicModulesTest, TheFramesRigTableHoldsEachRigOnceWithItsTraceRecords) {
    Scene* scene = MakeRigScene();
    ASSERT_NE(mpRig, nullptr);
    Agent* rigAgent = Find("rig", scene);
    Agent* keyAgent = Find("key", scene);
    SetKey(rigAgent, LightingKeys::CinRigKeys::kLightAgentKey, Symbol("key"));
    SetKey(rigAgent, LightingKeys::CinRigKeys::kLightAgentRim, Symbol("fill"));
    using namespace LightingKeys::CinLightKeys;
    SetKey(keyAgent, kShadowIntensity, 1.0f);
    SetKey(keyAgent, kShadowTraceLength, 0.5f);
    SetKey(keyAgent, kShadowTraceSlabThickness, 0.25f);
    SetKey(Find("fill", scene), kShadowTraceLength, 0.0f);
    LightManager* manager = scene->GetLightManager();
    LinearHeap heap(0x10000);
    LightFrameInputs inputs;
    inputs.mpHeap = &heap;
    // A view turned so that world -z is view -x.
    Matrix4 view;
    view(0, 0) = 0.0f;
    view(2, 2) = 0.0f;
    view(2, 0) = 1.0f;
    view(0, 2) = -1.0f;

    const auto frame = [&](int32_t quality, LightManager& from) {
        LightFrameContext& record = *LightFrameContext::Init(heap.Alloc(sizeof(LightFrameContext), 16));
        record.SetQuality(quality);
        from.WriteCinematicLightData(record, inputs);
        return &record;
    };
    LightFrameContext* record = frame(0, *manager);
    ASSERT_NE(record->mpCinematicLightData, nullptr);
    K4GFXBuffer* buffer = manager->GetCinematicLightBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(record->mParameters.mpGroup, nullptr);
    EXPECT_NE(record->mParameters.mpGroup->FindEntry(eEffectParameter_sBufferCinLightShadowData), nullptr);
    std::memset(record->mpCinematicLightData + 32, 0xAB, 64);

    EXPECT_EQ(record->FindOrAddRig(mpRig, view), 1);
    EXPECT_EQ(record->FindOrAddRig(mpRig, view), 1);
    CinematicLightRig unnamed;
    EXPECT_EQ(record->FindOrAddRig(&unnamed, view), 2);
    EXPECT_EQ(record->FindOrAddRig(nullptr, view), 0);
    EXPECT_EQ(record->mRigCount, 3u);
    float key[4];
    uint32_t keyTrace = 0;
    std::memcpy(key, record->mpCinematicLightData + 32, 12);
    std::memcpy(&keyTrace, record->mpCinematicLightData + 44, 4);
    EXPECT_NEAR(key[0], -1.0f, 1e-6f); // the light points along +z, towards it is -z
    EXPECT_NEAR(key[1], 0.0f, 1e-6f);
    EXPECT_NEAR(key[2], 0.0f, 1e-6f);
    EXPECT_EQ(keyTrace, (32767u << 16) | 16383u);
    const uint8_t zeros[48] = {};
    EXPECT_EQ(std::memcmp(record->mpCinematicLightData + 48, zeros, 16), 0) << "the rim traces nothing";
    EXPECT_EQ(std::memcmp(record->mpCinematicLightData + 64, zeros, 32), 0) << "a rig without lights";
    EXPECT_EQ(std::memcmp(record->mpCinematicLightData, zeros, 32), 0) << "the reserved entry";

    // The next frame keeps the buffer; a trace past 1 saturates; a full table gives entry 0.
    SetKey(keyAgent, kShadowTraceLength, 2.0f);
    SetKey(keyAgent, kShadowTraceSlabThickness, 7.0f);
    record = frame(1, *manager);
    EXPECT_EQ(manager->GetCinematicLightBuffer(), buffer);
    ASSERT_EQ(record->FindOrAddRig(mpRig, view), 1);
    std::memcpy(&keyTrace, record->mpCinematicLightData + 44, 4);
    EXPECT_EQ(keyTrace, 0xFFFFFFFFu);
    record->mRigCount = LightFrame::kRigCapacity;
    EXPECT_EQ(record->FindOrAddRig(&unnamed, view), 0);

    // No rig data at quality 2, nor for a scene without cinematic lights and rigs.
    EXPECT_EQ(frame(2, *manager)->mpCinematicLightData, nullptr);
    LightManager empty(nullptr);
    record = frame(0, empty);
    EXPECT_EQ(record->mpCinematicLightData, nullptr);
    EXPECT_EQ(record->FindOrAddRig(mpRig, view), 0);
    EXPECT_EQ(empty.GetCinematicLightBuffer(), nullptr);
}

} // namespace light_modules_test
