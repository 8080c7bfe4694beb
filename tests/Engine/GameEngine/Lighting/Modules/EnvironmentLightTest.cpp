// The environment light module: "module_env_light.prop" as the module-defaults export writes it,
// agents inheriting it getting a light filed by type and mobility, each key written into its
// field on a live light (clamps, degrees to radians, NaN and equal values ignored, which keys
// tell the light's selections), the world transform from the node and the local offsets, node
// blocking by mobility, the tile-visible bit following the tile agent's "Runtime: Visible", and
// the shadow caches lights keep while shadows are on.
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace environment_light_test {

using module_object_test::ModuleObjectFixture;
namespace Keys = LightingKeys::EnvLightKeys;

// This key is written on the tile agent, not on the lamp. The light is expected to pick the change
// up through the tile it is attached to.
const Symbol kRuntimeVisible("Runtime: Visible");

// Table rows and SetKey calls hold plain int32_t values, while the properties are stored as
// wrapper types. The type argument matters, because a key stored under another type is read
// differently: the bake test writes the mobility as an int32_t and gets the static case.
template <typename E>
E Enum(int32_t value) {
    E e;
    e.mVal = value;
    return e;
}

class EnvironmentLightTest : public ModuleObjectFixture {
protected:
    // The order counts. The exporter called at the end goes through the agent module registry, so
    // the types and modules have to be registered before it runs. Filling the module set here,
    // before a test opens a scene, means that agents created later inherit the exported defaults.
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterLightingTypes();
        RegisterLightingModules();
        // The key is changed in the tile module's own set, so tile agents made by the tests
        // inherit false without setting it themselves.
        ModuleSet(AgentModuleRegistry::eSlot_EnvTile)
            ->SetKeyValue(LightingKeys::EnvTileKeys::kReflectionLocalEnable, false);
        // The light module's file is the one the module-defaults export writes.
        ExportDefaultsInto(ModuleSet(AgentModuleRegistry::eSlot_EnvLight));
    }
    // Runs the agent-module defaults export into a folder and reads "module_env_light.prop".
    static void ExportDefaultsInto(PropertySet* set) {
        // The process id in the folder name keeps test processes that run at the same time out of
        // each other's files. Clearing the folder before use also covers a leftover from an
        // earlier run that happened to have the same id.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("engine_env_light_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        {
            // ASSERT_TRUE returns from this helper only, not from its caller. That is enough here:
            // the call is the last statement of SetUp, and gtest does not run a test body after a
            // fatal failure in SetUp.
            Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
                Symbol("<EnvLightDefaults>/"), String(folder.string().c_str()), false);
            ASSERT_TRUE(location);
            EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
        }
        std::vector<uint8_t> bytes;
        {
            // Binary mode keeps the bytes exactly as exported. The inner scope closes the file
            // before the folder is deleted below.
            std::ifstream file(folder / "module_env_light.prop", std::ios::binary);
            ASSERT_TRUE(file.good());
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove_all(folder);
        // The buffer is declared before the stream and the reader, so it is destroyed after both.
        // Keep that order, as the stream is built from the buffer's address and size.
        Ptr<DataStream> stream =
            CreateBufferStream(Symbol("module_env_light.prop"), bytes.data(), bytes.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
        // The direction comes from the read mode given to Attach: the same serialize operation
        // that would write a set fills this one from the file.
        ASSERT_EQ(PropertySet::MetaOp_Serialize(set, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
                  MetaOpResult_Succeed);
        meta.Close();
    }

    // The result is null when the node carries no light, and tests depend on that to show that an
    // agent got none. The cast is valid because the lookup asks for exactly this class
    // description.
    static EnvironmentLight* LightOf(Agent* agent) {
        return static_cast<EnvironmentLight*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<EnvironmentLight>(), Symbol()));
    }
    // A new agent of the open scene inheriting the light module file, set up at once.
    static Agent* AddLight(Scene* scene, const char* name) {
        // The parent set is the module's shared property set, so whatever a test changed in that
        // set beforehand is what the new agent inherits. The bake test uses this to create a
        // static point light and then a static ambient one.
        Scene::AgentInfo* entry =
            scene->AddAgent(String(name), AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_EnvLight));
        scene->CreateAgentForEntry(entry, false);
        // Pending setup is run before the agent is returned, because callers look for its light
        // straight away and read a missing light as a decision not to make one.
        Agent::UpdatePending();
        return Find(name, scene);
    }
    static EnvironmentTile* TileOf(Agent* agent) {
        return static_cast<EnvironmentTile*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<EnvironmentTile>(), Symbol()));
    }
};

// A selection of group 0 holding the light: a notification of the light empties it.
struct Watcher {
    ObjectLightSelection mSelection;
    LightManager* mpManager;

    // The selection is attached for group 0, so it can only report on a light that belongs to that
    // group. Tests that change the groups keep bit 0 set (0x10003, 0x3) for this reason.
    Watcher(LightManager* manager, EnvironmentLight* light) : mpManager(manager) {
        mSelection.Attach(manager, nullptr, 0);
        Arm(light);
    }
    ~Watcher() { mSelection.Detach(mpManager); }
    // The slot is filled by hand instead of by running a selection, and the dirty bits are
    // cleared. A bit found later therefore comes from a change made after this call. Call it again
    // before every step to be judged, since a notification leaves its bit standing.
    void Arm(EnvironmentLight* light) {
        mSelection.mSlots[0].mpLight = light;
        mSelection.mSlotCount = 1;
        mSelection.mDirty = 0;
    }
    // Only the block bits count as a notification; other dirty bits of the selection are ignored.
    bool Notified() const { return (mSelection.mDirty & ObjectLightSelection::kDirtyBlock) != 0; }
};

TEST_F(EnvironmentLightTest, ExportedModuleFileHoldsEveryKeyWithItsDefault) {
    PropertySet* set = ModuleSet(AgentModuleRegistry::eSlot_EnvLight);
    // The count matches the checks below: 28 float rows, 12 rows in the integer table, and six
    // single checks for colour, band thresholds, local position, local rotation, gobo and baked
    // data, 28 + 12 + 6 = 46. A key added to the module needs the number raised and a check of its
    // own.
    EXPECT_EQ(set->GetNumKeys(false), 46);
    // These two keys are known to the code but are not part of the exported file, so the count
    // above leaves them out.
    EXPECT_EQ(set->GetKeyValue<float>(Keys::kEnlightenIntensity), nullptr);
    EXPECT_FALSE(set->ExistKey(Keys::kEnlightenBakeBehavior, false));

    const struct {
        const Symbol& mKey;
        float mValue;
    } floats[] = {
        {Keys::kIntensity, 1.0f},
        {Keys::kIntensityDimmer, 1.0f},
        {Keys::kIntensityDiffuse, 1.0f},
        {Keys::kIntensitySpecular, 1.0f},
        {Keys::kNPRBanding, 1.0f},
        {Keys::kRadius, 5.0f},
        {Keys::kWrap, 0.0f},
        {Keys::kOpacity, 1.0f},
        {Keys::kDistanceFalloff, 2.0f},
        {Keys::kSpotAngleInner, 5.0f},
        {Keys::kSpotAngleOuter, 45.0f},
        {Keys::kShadowSoftness, 0.3f},
        {Keys::kShadowCascadeFilterRadius1, 3.0f},
        {Keys::kShadowCascadeFilterRadius2, 1.5f},
        {Keys::kShadowCascadeFilterRadius3, 0.0f},
        {Keys::kShadowCascadeFilterRadius4, 0.0f},
        {Keys::kShadowModulatedIntensity, 1.0f},
        {Keys::kShadowNearClip, 0.2f},
        {Keys::kShadowDepthBias, 0.2f},
        {Keys::kShadowTraceLength, 0.1f},
        {Keys::kShadowTraceSlabThickness, 0.05f},
        {Keys::kShadowGoboScaleU, 1.0f},
        {Keys::kShadowGoboScaleV, 1.0f},
        {Keys::kShadowGoboTranslateU, 0.0f},
        {Keys::kShadowGoboTranslateV, 0.0f},
        {Keys::kVisibleThresholdScale, 1.0f},
        {Keys::kShadowMapQualityDistanceScale, 10.0f},
        {Keys::kColorCorrectOverride, 0.0f},
    };
    for (const auto& row : floats) {
        // The pointer is tested with ASSERT before it is read, so a missing key ends the test with
        // its CRC in the message instead of a crash.
        const float* value = set->GetKeyValue<float>(row.mKey);
        ASSERT_NE(value, nullptr) << row.mKey.GetCRC();
        // Exact comparison works here because the values are stored and read back as binary
        // floats, with no arithmetic on the way. Even 0.1 and 0.05 return with the same bits as
        // the literals.
        EXPECT_EQ(*value, row.mValue) << row.mKey.GetCRC();
    }
    // Enums, flag sets, integers and booleans are all brought down to int32_t so that one loop can
    // compare them. A failure prints the row index: row 0 is the type, row 7 the priority and row
    // 11 the group switch.
    const struct {
        int32_t mActual;
        int32_t mExpected;
    } enums[] = {
        {set->GetKeyValue<EnumK4LightEnvType>(Keys::kType)->mVal, eLightEnvType_Point},
        {set->GetKeyValue<EnumK4LightEnvMobility>(Keys::kMobility)->mVal, eLightEnvMobility_Stationary},
        {set->GetKeyValue<EnumK4LightEnvShadowType>(Keys::kShadowType)->mVal, eLightEnvShadowType_None},
        {set->GetKeyValue<EnumK4LightEnvShadowQuality>(Keys::kShadowQuality)->mVal, 0},
        {set->GetKeyValue<EnumK4LightEnvLODBehavior>(Keys::kLODBehavior)->mVal, eLightEnvLOD_Disable},
        {set->GetKeyValue<EnumHBAOParticipationType>(Keys::kHBAOParticipationType)->mVal, 0},
        {set->GetKeyValue<EnumK4LightEnvBakeOnStatic>(Keys::kBakeAllowedOnStatic)->mVal, 0},
        {*set->GetKeyValue<int32_t>(Keys::kPriority), 0},
        {static_cast<int32_t>(set->GetKeyValue<FlagsK4LightEnvGroupSet>(Keys::kGroups)->mFlags.mFlags), 0x1},
        {static_cast<int32_t>(set->GetKeyValue<K4LightEnvLOD>(Keys::kLODActive)->mFlags.mFlags), 0},
        {*set->GetKeyValue<bool>(Keys::kEnabled) ? 1 : 0, 1},
        {*set->GetKeyValue<bool>(Keys::kEnabledGroup) ? 1 : 0, 1},
    };
    for (size_t i = 0; i < std::size(enums); ++i) {
        EXPECT_EQ(enums[i].mActual, enums[i].mExpected) << "row " << i;
    }
    EXPECT_EQ(*set->GetKeyValue<Color>(Keys::kColor), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(*set->GetKeyValue<Vector3>(Keys::kNPRBandThresholds), Vector3(0.1f, 0.3f, 0.6f));
    EXPECT_EQ(*set->GetKeyValue<Vector3>(Keys::kLocalPosition), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(*set->GetKeyValue<Quaternion>(Keys::kLocalRotation), Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(*set->GetKeyValue<Symbol>(Keys::kShadowGobo), Symbol());
    // The defaults of the baked data are not all zero: the index is -1 and the layer of each
    // quality entry has all bits set, while the entry flags are 0. A field left zeroed by the
    // export or the read would fail here.
    const K4LightEnvInternalData* internal = set->GetKeyValue<K4LightEnvInternalData>(Keys::kInternalData);
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(internal->mStationaryLightIndex, -1);
    for (const auto& entry : internal->mEntryForQuality) {
        EXPECT_EQ(entry.mShadowLayer, 0xFFFFFFFFu);
        EXPECT_EQ(entry.mFlags.mFlags, 0u);
    }
}

TEST_F(EnvironmentLightTest, AgentsGetALightFiledByTypeAndMobility) {
    Scene* scene =
        MakeSceneWith("lights.scene", {{"lamp", AgentModuleRegistry::eSlot_EnvLight}, {"plain", kNoModule}});
    Agent* lamp = Find("lamp", scene);
    ASSERT_NE(lamp, nullptr);
    EnvironmentLight* light = LightOf(lamp);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(LightOf(Find("plain", scene)), nullptr);
    LightManager* manager = scene->GetLightManager();
    // The light is tied to the manager of the scene that holds its agent. The list checks below
    // ask that same manager.
    EXPECT_EQ(light->mpLightManager, manager);
    EXPECT_EQ(light->GetAgentNameSymbol(), Symbol("lamp"));

    // The defaults applied: a live stationary point light of group 0.
    const EnvLightDesc& desc = light->mDesc;
    EXPECT_EQ(desc.mMobility, eLightEnvMobility_Stationary);
    // The scene holds a single light, so comparing the head of a list with it is enough to show
    // where it was filed.
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Stationary).mpFirst, light);
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Static).mCount, 0u);
    // The whole flag word is compared, not one bit. This also shows that none of the
    // level-of-detail bits are set by the defaults.
    EXPECT_EQ(desc.mFlags, EnvLightDesc::kFlagsLive);
    EXPECT_EQ(desc.mGroups, 0x1u);
    EXPECT_EQ(desc.mRadius, 5.0f);
    EXPECT_EQ(desc.mDistanceFalloff, 2.0f);
    // The key is in degrees and the field in radians: 45 * 0.017453292 is about 0.7854.
    EXPECT_FLOAT_EQ(desc.mSpotAngleOuter, 45.0f * 0.017453292f);
    EXPECT_EQ(desc.mShadowMapQualityDistanceScale, 10.0f);
    EXPECT_TRUE(EnvLightDesc::IsLive(desc, false));
    // Stationary lights hold their node still.
    EXPECT_TRUE(light->IsBlocking());
    // The move has no effect because the light blocks its node, so the position read back is still
    // the origin. The same call is made again further down, once the light is moveable, and then
    // it works.
    lamp->mpNode->SetWorldPosition(Vector3(4.0f, 0.0f, 0.0f), false);
    EXPECT_EQ(lamp->mpNode->GetWorldPosition(), Vector3());

    // Type: to a key light and back moves the light between the lists; the same type does
    // nothing, not even a notification.
    Watcher watcher(manager, light);
    // The light is already a point light, so this write changes nothing. It comes first because
    // the watcher is armed only once in this test, and its bit stays set after the first real
    // change.
    SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Point));
    EXPECT_FALSE(watcher.Notified());
    SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_DirectionalKey));
    EXPECT_EQ(desc.mType, eLightEnvType_DirectionalKey);
    // A key light has a list of its own that does not depend on mobility. The check of the
    // stationary list that follows shows that the light was moved and not merely added a second
    // time.
    EXPECT_EQ(manager->GetKeyLights().mpFirst, light);
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Stationary).mCount, 0u);
    EXPECT_TRUE(watcher.Notified());
    SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Ambient));
    EXPECT_EQ(manager->GetKeyLights().mCount, 0u);
    EXPECT_EQ(manager->GetAmbientLights().mpFirst, light);
    // Spot lights share the local lists with point lights and are filed there by mobility. The
    // light therefore returns to the stationary list it started in, as its mobility was not
    // touched.
    SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Spot));
    EXPECT_EQ(manager->GetAmbientLights().mCount, 0u);
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Stationary).mpFirst, light);

    // Mobility: re-filed, and the node unblocked while moveable.
    SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Moveable));
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Moveable).mpFirst, light);
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Stationary).mCount, 0u);
    // Blocking follows the mobility at once. Of the three mobilities, moveable is the one that
    // lets the node move; stationary and static both hold it.
    EXPECT_FALSE(light->IsBlocking());
    lamp->mpNode->SetWorldPosition(Vector3(4.0f, 0.0f, 0.0f), false);
    EXPECT_EQ(lamp->mpNode->GetWorldPosition(), Vector3(4.0f, 0.0f, 0.0f));
    SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Static));
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Static).mpFirst, light);
    EXPECT_TRUE(light->IsBlocking());

    // Closing the scene takes the light out with its agent and the manager with the scene (the
    // sanitizer build shows nothing is left behind or read after).
    EXPECT_EQ(manager->GetLocalLights(eLightEnvMobility_Static).mCount, 1u);
    scene->Close();
}

TEST_F(EnvironmentLightTest, EachKeyWritesItsFieldOnALiveLight) {
    Scene* scene = MakeSceneWith("keys.scene", {{"lamp", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* lamp = Find("lamp", scene);
    EnvironmentLight* light = LightOf(lamp);
    ASSERT_NE(light, nullptr);
    // The reference points into the live light, so every read below sees the current value. The
    // table also stores addresses of its fields, which is possible because the light stays in
    // place through the whole test.
    const EnvLightDesc& desc = light->mDesc;
    Watcher watcher(scene->GetLightManager(), light);
    // NaN compares unequal to everything, itself included, so a bare test for a changed value
    // would accept it. The row that uses it expects the earlier 2.5 to stay and no notification.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Float keys: the value set, the field and what it must hold, and whether the light's
    // selections are told. Rows run in order, so a row repeating the stored value shows that an
    // unchanged value tells nobody.
    const struct {
        const Symbol& mKey;
        float mValue;
        // The row holds an address, not a value, so the field is read after the key has been set.
        const float* mField;
        // The value is clamped and converted first and compared with the stored one afterwards.
        // Falloff 25 is stored as 10, so a following 40, also clamped to 10, counts as unchanged.
        // The outer angle is held between 0.1 and 179 degrees: 0 becomes 0.0017453292 radians and
        // 200 becomes 3.1241393, which makes the next row's 179 unchanged too.
        float mExpected;
        // False has two meanings in this table: the value did not change, or the key does not
        // concern the selections. Shadow softness, filter radii, gobo values and the visibility
        // threshold are of the second kind, and their fields are still expected to change.
        bool mNotifies;
    } floats[] = {
        {Keys::kIntensity, 2.5f, &desc.mIntensity, 2.5f, true},
        {Keys::kIntensity, 2.5f, &desc.mIntensity, 2.5f, false},
        {Keys::kIntensity, nan, &desc.mIntensity, 2.5f, false},
        {Keys::kIntensityDimmer, 0.5f, &desc.mIntensityDimmer, 0.5f, true},
        {Keys::kIntensityDiffuse, 0.25f, &desc.mIntensityDiffuse, 0.25f, true},
        {Keys::kIntensitySpecular, 0.75f, &desc.mIntensitySpecular, 0.75f, true},
        {Keys::kNPRBanding, 3.0f, &desc.mNPRBanding, 3.0f, true},
        {Keys::kRadius, 12.0f, &desc.mRadius, 12.0f, true},
        {Keys::kWrap, 0.4f, &desc.mWrap, 0.4f, true},
        {Keys::kOpacity, 0.6f, &desc.mOpacity, 0.6f, true},
        {Keys::kDistanceFalloff, 0.0f, &desc.mDistanceFalloff, 1e-5f, true},
        {Keys::kDistanceFalloff, 25.0f, &desc.mDistanceFalloff, 10.0f, true},
        {Keys::kDistanceFalloff, 40.0f, &desc.mDistanceFalloff, 10.0f, false},
        {Keys::kDistanceFalloff, 3.0f, &desc.mDistanceFalloff, 3.0f, true},
        {Keys::kSpotAngleInner, 90.0f, &desc.mSpotAngleInner, 90.0f * 0.017453292f, true},
        {Keys::kSpotAngleOuter, 0.0f, &desc.mSpotAngleOuter, 0.0017453292f, true},
        {Keys::kSpotAngleOuter, 200.0f, &desc.mSpotAngleOuter, 3.1241393f, true},
        {Keys::kSpotAngleOuter, 179.0f, &desc.mSpotAngleOuter, 3.1241393f, false},
        {Keys::kShadowSoftness, -1.0f, &desc.mShadowSoftness, 0.0f, false},
        {Keys::kShadowSoftness, 150.0f, &desc.mShadowSoftness, 100.0f, false},
        {Keys::kShadowCascadeFilterRadius1, 4.0f, &desc.mShadowCascadeFilterRadius[0], 4.0f, false},
        {Keys::kShadowCascadeFilterRadius2, 5.0f, &desc.mShadowCascadeFilterRadius[1], 5.0f, false},
        {Keys::kShadowCascadeFilterRadius3, 6.0f, &desc.mShadowCascadeFilterRadius[2], 6.0f, false},
        {Keys::kShadowCascadeFilterRadius4, 7.0f, &desc.mShadowCascadeFilterRadius[3], 7.0f, false},
        {Keys::kShadowModulatedIntensity, 0.0f, &desc.mShadowModulatedIntensity, 1e-6f, false},
        {Keys::kShadowModulatedIntensity, 0.5f, &desc.mShadowModulatedIntensity, 0.5f, false},
        {Keys::kShadowNearClip, 0.3f, &desc.mShadowNearClip, 0.3f, false},
        {Keys::kShadowDepthBias, 0.4f, &desc.mShadowDepthBias, 0.4f, false},
        {Keys::kShadowTraceLength, 0.6f, &desc.mShadowTraceLength, 0.6f, false},
        {Keys::kShadowTraceSlabThickness, 0.07f, &desc.mShadowTraceSlabThickness, 0.07f, false},
        {Keys::kShadowGoboScaleU, 2.0f, &desc.mShadowGoboScaleU, 2.0f, false},
        {Keys::kShadowGoboScaleV, 3.0f, &desc.mShadowGoboScaleV, 3.0f, false},
        {Keys::kShadowGoboTranslateU, 0.5f, &desc.mShadowGoboTranslateU, 0.5f, false},
        {Keys::kShadowGoboTranslateV, -0.5f, &desc.mShadowGoboTranslateV, -0.5f, false},
        {Keys::kVisibleThresholdScale, -2.0f, &desc.mVisibleThresholdScale, 0.0f, false},
        {Keys::kVisibleThresholdScale, 1.5f, &desc.mVisibleThresholdScale, 1.5f, false},
        {Keys::kShadowMapQualityDistanceScale, 20.0f, &desc.mShadowMapQualityDistanceScale, 20.0f, false},
        {Keys::kColorCorrectOverride, 0.8f, &desc.mColorCorrectOverride, 0.8f, false},
    };
    for (size_t i = 0; i < std::size(floats); ++i) {
        const auto& row = floats[i];
        // Arming again for every row keeps the notification of one row from counting for the next.
        watcher.Arm(light);
        SetKey(lamp, row.mKey, row.mValue);
        // The comparison allows a few units in the last place, which the conversion from degrees
        // needs.
        EXPECT_FLOAT_EQ(*row.mField, row.mExpected) << "row " << i;
        EXPECT_EQ(watcher.Notified(), row.mNotifies) << "row " << i;
    }

    // Keys of other types, each with its field and its notification.
    const auto expectSet = [&](const char* what, auto&& set, auto&& check, bool notifies) {
        watcher.Arm(light);
        set();
        // The check runs after the key was set and reads the field then, because it is passed as a
        // callable and not as a finished result.
        EXPECT_TRUE(check()) << what;
        EXPECT_EQ(watcher.Notified(), notifies) << what;
    };
    expectSet(
        "colour", [&] { SetKey(lamp, Keys::kColor, Color(1.0f, 0.5f, 0.25f, 1.0f)); },
        [&] { return desc.mColor == Color(1.0f, 0.5f, 0.25f, 1.0f); }, true);
    expectSet(
        "colour, same", [&] { SetKey(lamp, Keys::kColor, Color(1.0f, 0.5f, 0.25f, 1.0f)); },
        [&] { return desc.mColor == Color(1.0f, 0.5f, 0.25f, 1.0f); }, false);
    expectSet(
        "band thresholds", [&] { SetKey(lamp, Keys::kNPRBandThresholds, Vector3(0.2f, 0.4f, 0.8f)); },
        [&] { return desc.mNPRBandThresholds == Vector3(0.2f, 0.4f, 0.8f); }, true);
    // The third component differs by 0.00005, less than the tolerance of 1e-4, so the vector
    // counts as equal and nobody is told.
    expectSet(
        "band thresholds, within 1e-4",
        [&] { SetKey(lamp, Keys::kNPRBandThresholds, Vector3(0.2f, 0.4f, 0.80005f)); },
        [&] { return desc.mNPRBandThresholds == Vector3(0.2f, 0.4f, 0.8f); }, false);
    expectSet(
        "priority", [&] { SetKey(lamp, Keys::kPriority, int32_t{9}); }, [&] { return desc.mPriority == 9; },
        false);
    // Shadows are not switched on in this test, yet the change is still announced: the
    // notification does not depend on a shadow cache being there.
    expectSet(
        "shadow type", [&] { SetKey(lamp, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(2)); },
        [&] { return desc.mShadowType == eLightEnvShadowType_PerLight; }, true);
    expectSet(
        "shadow quality", [&] { SetKey(lamp, Keys::kShadowQuality, Enum<EnumK4LightEnvShadowQuality>(2)); },
        [&] { return desc.mShadowQuality == 2; }, false);
    expectSet(
        "shadow gobo", [&] { SetKey(lamp, Keys::kShadowGobo, Symbol("gobo.d3dtx")); },
        [&] { return desc.mShadowGobo == Symbol("gobo.d3dtx"); }, false);
    expectSet(
        "LOD behaviour", [&] { SetKey(lamp, Keys::kLODBehavior, Enum<EnumK4LightEnvLODBehavior>(1)); },
        [&] { return desc.mLODBehavior == eLightEnvLOD_BakeOnly; }, false);
    expectSet(
        "HBAO", [&] { SetKey(lamp, Keys::kHBAOParticipationType, Enum<EnumHBAOParticipationType>(2)); },
        [&] { return desc.mHBAOParticipationType == 2; }, false);
    expectSet(
        "bake on static",
        [&] { SetKey(lamp, Keys::kBakeAllowedOnStatic, Enum<EnumK4LightEnvBakeOnStatic>(1)); },
        [&] { return desc.mBakeOnStatic == 1; }, false);
    FlagsK4LightEnvGroupSet groups;
    // The value sets bits 0, 1 and 16. Bit 0 keeps the light in the group the watcher listens to,
    // so the silence expected below means that no notification was sent, not that the watcher was
    // out of reach.
    groups.mFlags.mFlags = 0x10003;
    expectSet(
        "groups (no notification)", [&] { SetKey(lamp, Keys::kGroups, groups); },
        [&] { return desc.mGroups == 0x10003u; }, false);
    // The comparison covers the whole word, so turning the light off must clear this one bit and
    // leave the other live flags alone.
    expectSet(
        "enabled off", [&] { SetKey(lamp, Keys::kEnabled, false); },
        [&] { return desc.mFlags == (EnvLightDesc::kFlagsLive & ~EnvLightDesc::kFlagEnabled); }, true);
    expectSet(
        "enabled on", [&] { SetKey(lamp, Keys::kEnabled, true); },
        [&] { return desc.mFlags == EnvLightDesc::kFlagsLive; }, true);
    expectSet(
        "enabled group off", [&] { SetKey(lamp, Keys::kEnabledGroup, false); },
        [&] { return desc.mFlags == (EnvLightDesc::kFlagsLive & ~EnvLightDesc::kFlagEnabledGroup); }, true);
    expectSet(
        "enabled group off again", [&] { SetKey(lamp, Keys::kEnabledGroup, false); },
        [&] { return (desc.mFlags & EnvLightDesc::kFlagEnabledGroup) == 0; }, false);
    // The group switch goes back on because the next checks compare the full flag word with the
    // live flags plus the level-of-detail bits.
    SetKey(lamp, Keys::kEnabledGroup, true);
    K4LightEnvLOD lod;
    // The value mixes two wanted bits, 0x10000 and 0x40000, with two that must be dropped, 0x80000
    // and 0x8. What reaches the light's flags is 0x50000. Letting the others through would
    // overwrite flags that have nothing to do with this key.
    lod.mFlags.mFlags = 0x40000 | 0x10000 | 0x80000 | 0x8;
    expectSet(
        "LOD active: bits 16 to 18 only", [&] { SetKey(lamp, Keys::kLODActive, lod); },
        [&] { return desc.mFlags == (EnvLightDesc::kFlagsLive | 0x50000u); }, true);
    expectSet(
        "LOD active, same bits", [&] { SetKey(lamp, Keys::kLODActive, lod); },
        [&] { return desc.mFlags == (EnvLightDesc::kFlagsLive | 0x50000u); }, false);
    K4LightEnvInternalData internal;
    internal.mStationaryLightIndex = 3;
    internal.mEntryForQuality[1].mShadowLayer = 5;
    expectSet(
        "baked data", [&] { SetKey(lamp, Keys::kInternalData, internal); },
        [&] {
            // The baked data is kept in a member of the light beside its description, so this
            // check reads the light itself. An index and a nested entry are compared to show that
            // the structure arrives whole.
            return light->mInternalData.mStationaryLightIndex == 3 &&
                   light->mInternalData.mEntryForQuality[1].mShadowLayer == 5u;
        },
        false);
}

TEST_F(EnvironmentLightTest, WorldTransformFollowsTheNodeAndTheLocalOffsets) {
    Scene* scene = MakeSceneWith("move.scene", {{"lamp", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* lamp = Find("lamp", scene);
    EnvironmentLight* light = LightOf(lamp);
    ASSERT_NE(light, nullptr);
    // The exported default is stationary, which blocks the node. Without this line the moves below
    // would be ignored and the transform would stay at the origin.
    SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Moveable));
    Watcher watcher(scene->GetLightManager(), light);
    const auto near = [](const Vector3& a, const Vector3& b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
    };

    lamp->mpNode->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), false);
    EXPECT_TRUE(near(light->mDesc.mWorldTransform.mTrans, Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(watcher.Notified());

    // A quarter turn about y of the agent turns the local offset (1, 0, 0) to (0, 0, -1).
    const float h = std::sqrt(0.5f);
    Transform turned;
    turned.mRot = Quaternion(0.0f, h, 0.0f, h);
    turned.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    lamp->mpNode->SetWorldTransform(turned, false);
    // Moving the node has already notified the watcher. Arming it here makes the next check answer
    // for the local offset alone.
    watcher.Arm(light);
    SetKey(lamp, Keys::kLocalPosition, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(watcher.Notified());
    // The agent stands at (1, 2, 3) and the turned offset is (0, 0, -1), which gives (1, 2, 2). An
    // offset added without the turn would give (2, 2, 3).
    EXPECT_TRUE(near(light->mDesc.mWorldTransform.mTrans, Vector3(1.0f, 2.0f, 2.0f)));
    // The local rotation composes after the agent's: two quarter turns about y.
    SetKey(lamp, Keys::kLocalRotation, Quaternion(0.0f, h, 0.0f, h));
    const Quaternion& q = light->mDesc.mWorldTransform.mRot;
    // Two quarter turns make a half turn. With h * h = 0.5, y is 0.5 + 0.5 = 1 and w is 0.5 - 0.5
    // = 0.
    EXPECT_NEAR(q.y, 1.0f, 1e-5f);
    EXPECT_NEAR(q.w, 0.0f, 1e-5f);
}

// Destroying the agent a light hangs from leaves the light where it was in the world: its node
// keeps its world transform, and so does the transform the light read while it was told.
TEST_F(EnvironmentLightTest, DestroyingTheAgentALightHangsFromLeavesTheLightInPlace) {
    Scene* scene =
        MakeSceneWith("hang.scene", {{"prop", kNoModule}, {"lamp", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* prop = Find("prop", scene);
    Agent* lamp = Find("lamp", scene);
    EnvironmentLight* light = LightOf(lamp);
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(light, nullptr);
    SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Moveable));
    prop->mpNode->SetWorldPosition(Vector3(10.0f, 0.0f, 0.0f), false);
    lamp->mpNode->AttachTo(prop->mpNode.Get(), false);
    // The world position is set after attaching, so the lamp sits at a local offset of (1, 2, 0)
    // from the prop at x = 10. If that offset were taken for a world position once the parent is
    // gone, x would read 1 and not 11.
    lamp->mpNode->SetWorldPosition(Vector3(11.0f, 2.0f, 0.0f), false);
    ASSERT_NEAR(light->mDesc.mWorldTransform.mTrans.x, 11.0f, 1e-5f);

    module_object_test::DestroyAgent(prop);
    ASSERT_EQ(Find("prop", scene), nullptr);
    EXPECT_EQ(lamp->mpNode->GetParent(), nullptr);
    // The node and the light hold separate copies of the transform, and the light refreshes its
    // own when it is told of a change. Both are checked because a notification sent while the node
    // was half detached could leave only the light's copy wrong.
    for (const Vector3& at : {lamp->GetWorldPosition(), light->mDesc.mWorldTransform.mTrans}) {
        EXPECT_NEAR(at.x, 11.0f, 1e-5f);
        EXPECT_NEAR(at.y, 2.0f, 1e-5f);
    }
}

TEST_F(EnvironmentLightTest, TileVisibleBitFollowsTheTileAgentOnReparenting) {
    Scene* scene = MakeSceneWith("tile.scene", {{"tile", AgentModuleRegistry::eSlot_EnvTile},
                                                {"lamp", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* tileAgent = Find("tile", scene);
    Agent* lamp = Find("lamp", scene);
    EnvironmentLight* light = LightOf(lamp);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(TileOf(tileAgent), nullptr);
    EXPECT_EQ(light->mpTile, nullptr);
    SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Moveable));
    // The tile is hidden before the lamp is attached. The bit cleared below therefore shows that
    // the light reads the tile's state on joining it and does not wait for the key to change.
    SetKey(tileAgent, kRuntimeVisible, false);

    // Under the hidden tile: the bit clears; showing the tile sets it again.
    lamp->mpNode->AttachTo(tileAgent->mpNode.Get(), true);
    EXPECT_EQ(light->mpTile, TileOf(tileAgent));
    EXPECT_EQ(light->mDesc.mFlags & EnvLightDesc::kFlagVisibleTile, 0u);
    // The tile bit is one of those a live light needs, so hiding the tile takes the light out of
    // use although its own enabled keys are still on.
    EXPECT_FALSE(EnvLightDesc::IsLive(light->mDesc, false));
    SetKey(tileAgent, kRuntimeVisible, true);
    EXPECT_NE(light->mDesc.mFlags & EnvLightDesc::kFlagVisibleTile, 0u);
    SetKey(tileAgent, kRuntimeVisible, false);
    EXPECT_EQ(light->mDesc.mFlags & EnvLightDesc::kFlagVisibleTile, 0u);

    // Out from under any tile: the bit is set and the tile's key no longer reaches the light.
    lamp->mpNode->Detach(true);
    EXPECT_EQ(light->mpTile, nullptr);
    EXPECT_NE(light->mDesc.mFlags & EnvLightDesc::kFlagVisibleTile, 0u);
    SetKey(tileAgent, kRuntimeVisible, false);
    EXPECT_NE(light->mDesc.mFlags & EnvLightDesc::kFlagVisibleTile, 0u);

    // The tile going frees the light's node and the light leaves it.
    lamp->mpNode->AttachTo(tileAgent->mpNode.Get(), true);
    // The tile is still hidden at this point, so joining it clears the bit again. That gives the
    // last check of this test its meaning: the bit must have been set by the light leaving the
    // tile.
    EXPECT_EQ(light->mpTile, TileOf(tileAgent));
    TileOf(tileAgent)->Detach();
    EXPECT_EQ(light->mpTile, nullptr);
    EXPECT_NE(light->mDesc.mFlags & EnvLightDesc::kFlagVisibleTile, 0u);
}

TEST_F(EnvironmentLightTest, BakedAwayLightsAreNotCreatedWhileTheBakeIsActive) {
    // The scene agent takes the scene module, which carries its keys into the render settings.
    Scene* scene = MakeSceneWith("bake.scene", {{"lamp", AgentModuleRegistry::eSlot_EnvLight}}, true,
                                 AgentModuleRegistry::eSlot_Scene);
    Agent* lamp = Find("lamp", scene);
    ASSERT_NE(lamp, nullptr);
    // The question of whether a light is baked away is answered from the agent's properties. The
    // loop below can therefore change keys on one agent and ask again, without creating a light
    // for each combination.
    PropertySet* props = lamp->GetAgentProps();
    const auto lod = [](uint32_t bits) {
        K4LightEnvLOD value;
        value.mFlags.mFlags = bits;
        return value;
    };

    // Without a render configuration the level is -1, which tests "LOD on Low Quality".
    RenderConfig::Destroy();
    const struct {
        // Static point and spot lights are baked away with no bits set, while a stationary point
        // light needs the bit of the current level, here 0x40000. Key and ambient lights are kept
        // even when static and with all three bits set (0x70000).
        int32_t mType;
        int32_t mMobility;
        uint32_t mLOD;
        bool mBakedAway;
    } rows[] = {
        {eLightEnvType_Point, eLightEnvMobility_Static, 0, true},
        {eLightEnvType_Spot, eLightEnvMobility_Static, 0, true},
        {eLightEnvType_Point, eLightEnvMobility_Stationary, 0, false},
        {eLightEnvType_Point, eLightEnvMobility_Stationary, 0x40000, true},
        {eLightEnvType_Point, eLightEnvMobility_Moveable, 0x30000, false},
        {eLightEnvType_DirectionalKey, eLightEnvMobility_Static, 0x70000, false},
        {eLightEnvType_Ambient, eLightEnvMobility_Static, 0x70000, false},
        {eLightEnvType_DirectionalAmbient, eLightEnvMobility_Static, 0, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        props->SetKeyValue(Keys::kType, Enum<EnumK4LightEnvType>(rows[i].mType));
        props->SetKeyValue(Keys::kMobility, Enum<EnumK4LightEnvMobility>(rows[i].mMobility));
        props->SetKeyValue(Keys::kLODActive, lod(rows[i].mLOD));
        EXPECT_EQ(EnvironmentLight::IsBakedAway(lamp), rows[i].mBakedAway) << "row " << i;
    }
    // A mobility key of another type counts as static.
    props->SetKeyValue(Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Point));
    // The bits left by the last table row are 0, so a stationary light would not be baked away
    // here. The true result can only come from treating the mistyped key as static.
    props->SetKeyValue(Keys::kMobility, int32_t{2});
    EXPECT_TRUE(EnvironmentLight::IsBakedAway(lamp));

    // At level 0 "LOD on High Quality" decides; "LOD on Low Quality" does not.
    RenderConfig::Create();
    // The bits tested below depend on this level, so the test stops if it is not 0.
    ASSERT_EQ(RenderConfig::GetQualityLevel(), 0);
    // A stationary light is used because its answer depends on the bits; a static one would be
    // baked away with either value. The bit 0x40000 that decided without a configuration no longer
    // does, and 0x10000 takes over.
    props->SetKeyValue(Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Stationary));
    props->SetKeyValue(Keys::kLODActive, lod(0x40000));
    EXPECT_FALSE(EnvironmentLight::IsBakedAway(lamp));
    props->SetKeyValue(Keys::kLODActive, lod(0x10000));
    EXPECT_TRUE(EnvironmentLight::IsBakedAway(lamp));

    // The bake is active at level 0 only with the scene's switch and "bakelit": then a static
    // point light is left to the baked data while an ambient light is still made.
    RenderConfig::SetFeatureEnabled(RenderConfig::eFeature_BakeLit, true);
    ASSERT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_BakeLit));
    // The render feature alone is not enough. The next lines turn on the scene's switch, then take
    // the feature away again, so that each of the two conditions is seen missing once.
    EXPECT_FALSE(EnvironmentLight::IsLightBakeActive(scene));
    SetKey(scene->GetSceneAgent(), Symbol("LightEnv Bake Enabled"), true);
    EXPECT_TRUE(EnvironmentLight::IsLightBakeActive(scene));
    RenderConfig::SetFeatureEnabled(RenderConfig::eFeature_BakeLit, false);
    EXPECT_FALSE(EnvironmentLight::IsLightBakeActive(scene));
    // The feature goes back on because the agents created below must be made while the bake is
    // active.
    RenderConfig::SetFeatureEnabled(RenderConfig::eFeature_BakeLit, true);

    // The keys are changed in the shared module set and not on an agent, so they are already in
    // place when a new agent inherits from it and the decision about its light is taken.
    PropertySet* module = ModuleSet(AgentModuleRegistry::eSlot_EnvLight);
    module->SetKeyValue(Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Static));
    Agent* baked = AddLight(scene, "baked");
    ASSERT_NE(baked, nullptr);
    // The agent itself is created as usual; only its light is left out.
    EXPECT_EQ(LightOf(baked), nullptr);
    // The mobility in the set is still static, so the type is the only difference from the agent
    // before. That difference alone brings the light back.
    module->SetKeyValue(Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Ambient));
    Agent* ambient = AddLight(scene, "ambient");
    ASSERT_NE(ambient, nullptr);
    EXPECT_NE(LightOf(ambient), nullptr);
    // The configuration is reached through static calls and is not owned by the scene, so the test
    // removes the one it created.
    RenderConfig::Destroy();
}

} // namespace environment_light_test

namespace environment_light_test {

// Shadow caches: none while shadows are off; with them on, the kind the light's type and shadow
// type call for, reset fully or partly by the changes that make cached shadows stale, and gone
// when the type or the shadow type changes or the light goes (giving its atlas slot back).
class EnvironmentLightShadowCacheTest : public EnvironmentLightTest {
protected:
    // The shadow switch and the atlas are shared state that outlives a test. If the switch stayed
    // on, the test that expects no caches would fail when it ran after one of the others. Both are
    // cleared before the base fixture takes its own state down.
    void TearDown() override {
        LightManager::ClearShadowsEnabledForTest();
        ShadowAtlas::ReleaseTexture();
        EnvironmentLightTest::TearDown();
    }
    // Casters remembered in both lists, as the shadow maps would leave them.
    static void FillCasters(StaticShadowCache& cache) {
        // The lists are emptied first, so that repeated calls leave exactly one key in each. The
        // keys differ, 1 for static and 2 for dynamic, so a lookup in the wrong list cannot pass
        // by chance.
        cache.mStaticCasterKeys.Truncate(0);
        cache.mDynamicCasterKeys.Truncate(0);
        cache.mStaticCasterKeys.Push(1);
        cache.mDynamicCasterKeys.Push(2);
    }
};

TEST_F(EnvironmentLightShadowCacheTest, LightsKeepNoCacheWhileShadowsAreOff) {
    Scene* scene = MakeSceneWith("off.scene", {{"spot", AgentModuleRegistry::eSlot_EnvLight},
                                               {"key", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* spot = Find("spot", scene);
    Agent* key = Find("key", scene);
    SetKey(spot, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Spot));
    SetKey(spot, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(eLightEnvShadowType_PerLight));
    SetKey(key, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_DirectionalKey));
    SetKey(key, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(eLightEnvShadowType_PerLight));
    // The test relies on shadows being off unless a test switches them on, and stops here if that
    // does not hold.
    ASSERT_FALSE(LightManager::AreShadowsEnabled());
    // Asking is what would create a cache, so a null answer shows that the getter itself refuses.
    // The later HasShadowCache calls only look and create nothing.
    EXPECT_EQ(LightOf(spot)->GetStaticShadowCache(), nullptr);
    EXPECT_EQ(LightOf(key)->GetCascadeShadowCache(), nullptr);
    EXPECT_FALSE(LightOf(spot)->HasShadowCache());
    EXPECT_FALSE(LightOf(key)->HasShadowCache());
    // The changes that reset a cache find none.
    SetKey(spot, Keys::kRadius, 9.0f);
    spot->mpNode->SetWorldPosition(Vector3(1.0f, 0.0f, 0.0f), false);
    EXPECT_FALSE(LightOf(spot)->HasShadowCache());
}

TEST_F(EnvironmentLightShadowCacheTest, EachLightKeepsTheCacheOfItsKind) {
    LightManager::SetShadowsEnabledForTest(true);
    Scene* scene = MakeSceneWith("kinds.scene", {{"lamp", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* lamp = Find("lamp", scene);
    EnvironmentLight* light = LightOf(lamp);
    ASSERT_NE(light, nullptr);
    struct Case {
        int32_t mType;
        int32_t mShadowType;
        // These two say which getter must return a cache. No row has both set, as a light keeps
        // one kind at most.
        bool mStatic;
        bool mCascade;
    };
    const Case cases[] = {
        {eLightEnvType_Point, eLightEnvShadowType_None, false, false},
        {eLightEnvType_Point, eLightEnvShadowType_PerLight, true, false},
        {eLightEnvType_Spot, eLightEnvShadowType_Modulated, true, false},
        {eLightEnvType_DirectionalKey, eLightEnvShadowType_PerLight, false, true},
        {eLightEnvType_DirectionalKey, eLightEnvShadowType_None, false, false},
        {eLightEnvType_Ambient, eLightEnvShadowType_PerLight, false, false},
        {eLightEnvType_DirectionalAmbient, eLightEnvShadowType_PerLight, false, false},
    };
    for (const Case& c : cases) {
        // All cases run on the same light in order, so each row also tests the change from the row
        // before it. The fourth row, for example, starts from a spot light that holds a static
        // cache and must end with a cascade cache alone.
        SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(c.mType));
        SetKey(lamp, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(c.mShadowType));
        // This has to come before the getters, which would make a new cache. It shows that the one
        // from the previous case was dropped by the key changes.
        EXPECT_FALSE(light->HasShadowCache()) << c.mType << " " << c.mShadowType;
        StaticShadowCache* staticCache = light->GetStaticShadowCache();
        CascadeShadowCache* cascadeCache = light->GetCascadeShadowCache();
        EXPECT_EQ(staticCache != nullptr, c.mStatic) << c.mType << " " << c.mShadowType;
        EXPECT_EQ(cascadeCache != nullptr, c.mCascade) << c.mType << " " << c.mShadowType;
        // Made once, in its initial state.
        if (staticCache != nullptr) {
            EXPECT_EQ(light->GetStaticShadowCache(), staticCache);
            // The 2 is the cache's own starting value and not a copy of the light's shadow quality
            // key, whose default is 0.
            EXPECT_EQ(staticCache->mShadowQuality, 2);
            // A new cache holds no place in the atlas; one is taken only on a request for a level.
            EXPECT_FALSE(staticCache->mSlot.HasLayer());
        }
        if (cascadeCache != nullptr) {
            EXPECT_EQ(light->GetCascadeShadowCache(), cascadeCache);
            EXPECT_EQ(cascadeCache->mCascadeCount, 0u);
        }
    }
}

TEST_F(EnvironmentLightShadowCacheTest, StaleShadowsResetTheCache) {
    LightManager::SetShadowsEnabledForTest(true);
    Scene* scene = MakeSceneWith("reset.scene", {{"tile", AgentModuleRegistry::eSlot_EnvTile},
                                                 {"lamp", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* tileAgent = Find("tile", scene);
    Agent* lamp = Find("lamp", scene);
    EnvironmentLight* light = LightOf(lamp);
    ASSERT_NE(light, nullptr);
    SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Spot));
    SetKey(lamp, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(eLightEnvShadowType_PerLight));
    SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Moveable));
    lamp->mpNode->AttachTo(tileAgent->mpNode.Get(), true);
    // The cache is asked for after the type and shadow type are set, since changing either
    // destroys it. The pointer is then kept for the whole table, which works because a reset
    // empties the cache in place.
    StaticShadowCache* cache = light->GetStaticShadowCache();
    ASSERT_NE(cache, nullptr);
    Watcher watcher(scene->GetLightManager(), light);

    // Each change, in order: whether it forgets the static casters (a full reset), the dynamic
    // ones (any reset), and whether the light's selections are told.
    const struct {
        const char* mWhat;
        std::function<void()> mChange;
        // A full reset forgets both lists, so a row with this set also has the next one set. The
        // notification is independent of both: near clip resets the cache without telling anyone,
        // while intensity tells the selections and leaves the cache alone.
        bool mFull;
        bool mAny;
        bool mNotifies;
    } changes[] = {
        {"radius", [&] { SetKey(lamp, Keys::kRadius, 9.0f); }, true, true, true},
        {"same radius", [&] { SetKey(lamp, Keys::kRadius, 9.0f); }, false, false, false},
        {"outer angle", [&] { SetKey(lamp, Keys::kSpotAngleOuter, 30.0f); }, true, true, true},
        {"same outer angle", [&] { SetKey(lamp, Keys::kSpotAngleOuter, 30.0f); }, false, false, false},
        {"inner angle", [&] { SetKey(lamp, Keys::kSpotAngleInner, 10.0f); }, false, false, true},
        {"near clip", [&] { SetKey(lamp, Keys::kShadowNearClip, 0.5f); }, true, true, false},
        {"same near clip", [&] { SetKey(lamp, Keys::kShadowNearClip, 0.5f); }, false, false, false},
        {"depth bias", [&] { SetKey(lamp, Keys::kShadowDepthBias, 0.3f); }, true, true, false},
        {"groups",
         [&] {
             FlagsK4LightEnvGroupSet groups;
             groups.mFlags.mFlags = 0x3; // still in group 0, which the watcher watches
             SetKey(lamp, Keys::kGroups, groups);
         },
         true, true, false},
        {"enabled", [&] { SetKey(lamp, Keys::kEnabled, false); }, true, true, true},
        {"enabled group", [&] { SetKey(lamp, Keys::kEnabledGroup, false); }, true, true, true},
        {"LOD bits",
         [&] {
             K4LightEnvLOD lod;
             // The value is a single bit, 0x20000, inside the range the light takes over. The
             // flags change, so a reset and a notification must follow.
             lod.mFlags.mFlags = 0x20000;
             SetKey(lamp, Keys::kLODActive, lod);
         },
         true, true, true},
        {"mobility",
         [&] { SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Stationary)); },
         true, true, true},
        {"intensity", [&] { SetKey(lamp, Keys::kIntensity, 3.0f); }, false, false, true},
        {"shadow softness", [&] { SetKey(lamp, Keys::kShadowSoftness, 2.0f); }, false, false, false},
        // The tile root moving takes the light with its surroundings: a partial reset.
        {"tile moved",
         [&] {
             // The mobility row left the light stationary, so it has to be moveable again before
             // the tile can carry it along. This change is itself a full reset and a notification,
             // so the casters are filled and the watcher armed a second time before the move under
             // test.
             SetKey(lamp, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Moveable));
             FillCasters(*cache);
             watcher.Arm(light);
             tileAgent->mpNode->SetWorldPosition(Vector3(0.0f, 4.0f, 0.0f), false);
         },
         false, true, true},
        {"own node moved", [&] { lamp->mpNode->SetWorldPosition(Vector3(2.0f, 0.0f, 0.0f), false); }, true,
         true, true},
        {"left the tile", [&] { lamp->mpNode->Detach(true); }, true, true, true},
    };
    for (const auto& c : changes) {
        // Both lists are filled before each change, because the one before may have emptied them
        // and a reset of empty lists could not be seen.
        FillCasters(*cache);
        watcher.Arm(light);
        c.mChange();
        // This must come before the lists are read: if a change had replaced the cache, the saved
        // pointer would no longer be valid.
        ASSERT_EQ(light->GetStaticShadowCache(), cache) << c.mWhat;
        // Static casters survive unless the reset is full. For the moved tile, key 1 must still be
        // found while key 2 is gone.
        EXPECT_EQ(cache->ContainsStaticCaster(1), !c.mFull) << c.mWhat;
        EXPECT_EQ(cache->ContainsDynamicCaster(2), !c.mAny) << c.mWhat;
        EXPECT_EQ(watcher.Notified(), c.mNotifies) << c.mWhat;
    }
}

TEST_F(EnvironmentLightShadowCacheTest, KeyLightsKeepTheirCastersOnATileMove) {
    LightManager::SetShadowsEnabledForTest(true);
    Scene* scene = MakeSceneWith("key.scene", {{"tile", AgentModuleRegistry::eSlot_EnvTile},
                                               {"sun", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* tileAgent = Find("tile", scene);
    Agent* sun = Find("sun", scene);
    EnvironmentLight* light = LightOf(sun);
    SetKey(sun, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_DirectionalKey));
    SetKey(sun, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(eLightEnvShadowType_PerLight));
    SetKey(sun, Keys::kMobility, Enum<EnumK4LightEnvMobility>(eLightEnvMobility_Moveable));
    sun->mpNode->AttachTo(tileAgent->mpNode.Get(), true);
    CascadeShadowCache* cache = light->GetCascadeShadowCache();
    ASSERT_NE(cache, nullptr);
    // The key carries the static bit, and the lookups below pass the same combined value; a plain
    // 1 would be a different key.
    cache->mStaticCasterKeys.Push(CascadeShadowCache::kStaticCasterKeyBit | 1);
    // The tile takes the light with it, yet the remembered static caster stays. The light's own
    // node moving two lines further down forgets it, so the two kinds of movement are told apart
    // for cascade caches as well.
    tileAgent->mpNode->SetWorldPosition(Vector3(0.0f, 4.0f, 0.0f), false);
    EXPECT_TRUE(cache->ContainsCaster(CascadeShadowCache::kStaticCasterKeyBit | 1));
    sun->mpNode->SetWorldPosition(Vector3(0.0f, 8.0f, 0.0f), false);
    EXPECT_FALSE(cache->ContainsCaster(CascadeShadowCache::kStaticCasterKeyBit | 1));
}

TEST_F(EnvironmentLightShadowCacheTest, TypeChangesDestroyTheCacheAndItsSlot) {
    LightManager::SetShadowsEnabledForTest(true);
    LinearHeap heap;
    RenderTargetRegistry registry(heap);
    ShadowAtlasDesc atlas;
    atlas.mFormat = 30;
    atlas.mSize = 512;
    atlas.mLayerCount = 4;
    atlas.mbEnabled = 1;
    // The atlas has to exist before a cache can take a slot in it, so it is set up ahead of the
    // scene with four layers of 512 by 512.
    ShadowAtlas::Update(registry, nullptr, atlas);

    Scene* scene = MakeSceneWith("type.scene", {{"lamp", AgentModuleRegistry::eSlot_EnvLight}});
    Agent* lamp = Find("lamp", scene);
    EnvironmentLight* light = LightOf(lamp);
    SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_Spot));
    SetKey(lamp, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(eLightEnvShadowType_PerLight));
    // Level 1 gives a slot with half the edge of the atlas, 512 / 2 = 256.
    ASSERT_EQ(light->GetStaticShadowCache()->mSlot.AllocateLevel(1), 256u);
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 1u);

    // Spot to directional key: the spot's cache and slot go, a cascade cache is made on asking.
    SetKey(lamp, Keys::kType, Enum<EnumK4LightEnvType>(eLightEnvType_DirectionalKey));
    EXPECT_FALSE(light->HasShadowCache());
    // The atlas counts slots for all its users, so a cache destroyed without returning its slot
    // would leave the count at 1.
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 0u);
    EXPECT_EQ(light->GetStaticShadowCache(), nullptr);
    CascadeShadowCache* cascades = light->GetCascadeShadowCache();
    ASSERT_NE(cascades, nullptr);
    ASSERT_TRUE(cascades->AllocateCascades(2));
    // Two cascades take one slot each. The count started from 0, which makes 2.
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 2u);
    // The shadow type going to None frees it too.
    SetKey(lamp, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(eLightEnvShadowType_None));
    EXPECT_FALSE(light->HasShadowCache());
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 0u);
    // And the light going gives back what it held.
    SetKey(lamp, Keys::kShadowType, Enum<EnumK4LightEnvShadowType>(eLightEnvShadowType_Modulated));
    ASSERT_TRUE(light->GetCascadeShadowCache()->AllocateCascades(1));
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 1u);
    // The light is detached but not destroyed by this call, so it can still be asked afterwards
    // whether it holds a cache.
    light->Detach();
    EXPECT_FALSE(light->HasShadowCache());
    EXPECT_EQ(ShadowAtlas::GetSlotCount(), 0u);
}

} // namespace environment_light_test
