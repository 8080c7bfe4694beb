// The environment tile, light probe, fog environment and light-group setting modules: made for agents that
// inherit their module files through the set-ups start-up installs, registered in the scene's light manager,
// following their keys (a NaN intensity left out, a missing key leaving the initial value), the frame's
// choice per group slot by priority, switches and lighting mode; tiles with their rigid frame,
// the look-up through marked ancestors, reflection changes marking render objects dirty once,
// and a tile that goes freeing its children and the render objects on it.
#include "GameEngine/Lighting/Modules/Environment.h"

#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Meta/Types/LightingDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace environment_modules_test {

using module_object_test::ModuleObjectFixture;
namespace EnvKeys = LightingKeys::EnvKeys;
namespace GroupKeys = LightingKeys::EnvLightGroupKeys;

FlagsK4LightEnvGroupSet Groups(uint32_t bits) {
    FlagsK4LightEnvGroupSet set;
    set.mFlags.mFlags = bits;
    return set;
}

class EnvironmentModulesTest : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterLightingTypes();
        RegisterLightingModules();
        // The module files hold the switches on and group 0, as the written defaults do.
        PropertySet* environment = ModuleSet(AgentModuleRegistry::eSlot_Environment);
        environment->SetKeyValue(EnvKeys::kEnabled, true);
        environment->SetKeyValue(EnvKeys::kEnabledOnHigh, true);
        environment->SetKeyValue(EnvKeys::kEnabledOnMedium, true);
        environment->SetKeyValue(EnvKeys::kEnabledOnLow, true);
        environment->SetKeyValue(EnvKeys::kFogColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
        environment->SetKeyValue(EnvKeys::kFogDensity, 1.0f);
        environment->SetKeyValue(EnvKeys::kGroups, Groups(0x1));
        PropertySet* group = ModuleSet(AgentModuleRegistry::eSlot_EnvLightGroup);
        group->SetKeyValue(GroupKeys::kEnabled, true);
        group->SetKeyValue(GroupKeys::kEnlightenIntensity, 1.0f);
        group->SetKeyValue(GroupKeys::kGroups, Groups(0x1));
        PropertySet* tile = ModuleSet(AgentModuleRegistry::eSlot_EnvTile);
        tile->SetKeyValue(LightingKeys::EnvTileKeys::kReflectionLocalEnable, false);
        tile->SetKeyValue(LightingKeys::EnvTileKeys::kReflectionTexture, Handle<K4Texture>());
    }

    static Environment* EnvironmentOf(Agent* agent) {
        return static_cast<Environment*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<Environment>(), Symbol()));
    }
    static EnvironmentTile* TileOf(Agent* agent) {
        return static_cast<EnvironmentTile*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<EnvironmentTile>(), Symbol()));
    }
    static LightProbe* ProbeOf(Agent* agent) {
        return static_cast<LightProbe*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<LightProbe>(), Symbol()));
    }
    static EnvironmentLightGroup* GroupOf(Agent* agent) {
        return static_cast<EnvironmentLightGroup*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<EnvironmentLightGroup>(), Symbol()));
    }
};

TEST_F(EnvironmentModulesTest, AgentsOfTheModuleFilesGetRegisteredModules) {
    Scene* scene = MakeSceneWith("fog.scene", {{"fog", AgentModuleRegistry::eSlot_Environment},
                                               {"settings", AgentModuleRegistry::eSlot_EnvLightGroup},
                                               {"plain", kNoModule}});
    Agent* fog = Find("fog", scene);
    Agent* settings = Find("settings", scene);
    Agent* plain = Find("plain", scene);
    ASSERT_NE(fog, nullptr);
    ASSERT_NE(settings, nullptr);
    Environment* environment = EnvironmentOf(fog);
    EnvironmentLightGroup* group = GroupOf(settings);
    ASSERT_NE(environment, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(EnvironmentOf(plain), nullptr);
    EXPECT_EQ(GroupOf(plain), nullptr);

    LightManager* manager = scene->GetLightManager();
    EXPECT_EQ(manager->GetEnvironments().mpFirst, environment);
    EXPECT_EQ(manager->GetEnvironmentLightGroups().mpFirst, group);
    EXPECT_EQ(environment->GetAgentNameSymbol(), Symbol("fog"));

    // The current values were taken at once.
    EXPECT_EQ(environment->mBlock.mFlags,
              EnvironmentFogBlock::kFlagEnabled | EnvironmentFogBlock::kFlagEnabledOnHigh |
                  EnvironmentFogBlock::kFlagEnabledOnMedium | EnvironmentFogBlock::kFlagEnabledOnLow);
    EXPECT_EQ(environment->mBlock.mFogColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(environment->mBlock.mGroups, 0x1u);
    // Keys the sets do not have keep their initial values.
    EXPECT_EQ(environment->mBlock.mFogHeightFalloff, 0.0f);
    EXPECT_EQ(group->mBlock.mFlags, EnvironmentLightGroupBlock::kFlagEnabled);

    // Key changes follow.
    SetKey(fog, EnvKeys::kFogEnabled, true);
    SetKey(fog, EnvKeys::kEnabledOnLow, false);
    SetKey(fog, EnvKeys::kPriority, int32_t{7});
    SetKey(fog, EnvKeys::kFogHeight, 2.5f);
    SetKey(fog, EnvKeys::kGroups, Groups(0x20000));
    EXPECT_EQ(environment->mBlock.mFlags &
                  (EnvironmentFogBlock::kFlagFogEnabled | EnvironmentFogBlock::kFlagEnabledOnLow),
              EnvironmentFogBlock::kFlagFogEnabled);
    EXPECT_EQ(environment->mBlock.mPriority, 7);
    EXPECT_EQ(environment->mBlock.mFogHeight, 2.5f);
    EXPECT_EQ(environment->mBlock.mGroups, 0x20000u);

    SetKey(settings, GroupKeys::kEnlightenIntensity, 0.25f);
    EXPECT_EQ(group->mBlock.mEnlightenIntensity, 0.25f);
    SetKey(settings, GroupKeys::kEnlightenIntensity, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(group->mBlock.mEnlightenIntensity, 0.25f);
    SetKey(settings, GroupKeys::kEnabled, false);
    EXPECT_EQ(group->mBlock.mFlags, 0u);

    // Closing the scene takes the modules out with their agents.
    scene->Close();
    EXPECT_EQ(scene->GetLightManager()->GetEnvironments().mCount, 0u);
}

TEST_F(EnvironmentModulesTest, AnEnvironmentWithoutTheEnabledKeyStaysDisabled) {
    ModuleSet(AgentModuleRegistry::eSlot_Environment)->RemoveKey(EnvKeys::kEnabled);
    ModuleSet(AgentModuleRegistry::eSlot_Environment)->RemoveKey(EnvKeys::kFogColor);
    Scene* scene = MakeSceneWith("bare.scene", {{"fog", AgentModuleRegistry::eSlot_Environment}});
    Environment* environment = EnvironmentOf(Find("fog", scene));
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->mBlock.mFlags & EnvironmentFogBlock::kFlagEnabled, 0u);
    EXPECT_EQ(environment->mBlock.mFogColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
}

Vector3 TransformPoint(const Matrix4& m, const Vector3& p) {
    return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
}

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(EnvironmentModulesTest, TilesFollowTheirNodeAndAreFoundThroughMarkedAncestors) {
    Scene* scene = MakeSceneWith("tiles.scene", {{"outer", AgentModuleRegistry::eSlot_EnvTile},
                                                 {"inner", AgentModuleRegistry::eSlot_EnvTile},
                                                 {"marked", kNoModule},
                                                 {"child", kNoModule}});
    Agent* outer = Find("outer", scene);
    Agent* inner = Find("inner", scene);
    Agent* marked = Find("marked", scene);
    Agent* child = Find("child", scene);
    EnvironmentTile* outerTile = TileOf(outer);
    EnvironmentTile* innerTile = TileOf(inner);
    ASSERT_NE(outerTile, nullptr);
    ASSERT_NE(innerTile, nullptr);
    EXPECT_EQ(scene->GetLightManager()->GetEnvironmentTiles().mCount, 2u);
    EXPECT_NE(outer->mpNode->GetFlags() & EnvironmentTile::kTileMark, 0);
    EXPECT_EQ(outerTile->GetAgentNameSymbol(), Symbol("outer"));

    // Moving the node moves the tile's frame: a quarter turn about y at (10, 0, 0).
    const Transform turned(Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f), Vector3(10.0f, 0.0f, 0.0f));
    outer->mpNode->SetWorldTransform(turned, true);
    ExpectNear(TransformPoint(outerTile->mWorldMatrix, Vector3()), Vector3(10.0f, 0.0f, 0.0f));
    ExpectNear(TransformPoint(outerTile->mInverseWorldMatrix, Vector3(10.0f, 0.0f, 0.0f)), Vector3());
    ExpectNear(TransformPoint(outerTile->mInverseWorldMatrix,
                              TransformPoint(outerTile->mWorldMatrix, Vector3(1, 2, 3))),
               Vector3(1.0f, 2.0f, 3.0f));

    // outer <- inner <- marked (a mark without a tile) <- child.
    inner->mpNode->AttachTo(outer->mpNode.Get(), true);
    marked->mpNode->AttachTo(inner->mpNode.Get(), true);
    child->mpNode->AttachTo(marked->mpNode.Get(), true);
    marked->mpNode->SetFlags(EnvironmentTile::kTileMark);
    EXPECT_EQ(FindEnvironmentTile(child->mpNode->GetParent()), innerTile);
    EXPECT_EQ(FindEnvironmentTile(inner->mpNode->GetParent()), outerTile);
    EXPECT_EQ(FindEnvironmentTile(outer->mpNode->GetParent()), nullptr);

    // A render object on the inner tile; the tile goes: its children are freed where they are
    // and the object leaves the tile.
    Ptr<Scene> scenePtr(scene);
    RenderObjectInterface object(scenePtr, 0u, 0);
    object.SetEnvironmentTile(innerTile);
    const Vector3 markedWorld = marked->mpNode->GetWorldTransform().mTrans;
    innerTile->Detach();
    EXPECT_EQ(object.GetEnvironmentTile(), nullptr);
    EXPECT_EQ(marked->mpNode->GetParent(), nullptr);
    ExpectNear(marked->mpNode->GetWorldTransform().mTrans, markedWorld);
    EXPECT_EQ(inner->mpNode->GetFlags() & EnvironmentTile::kTileMark, 0);
    EXPECT_EQ(scene->GetLightManager()->GetEnvironmentTiles().mpFirst, outerTile);
    EXPECT_EQ(FindEnvironmentTile(inner->mpNode.Get()), outerTile);
}

TEST_F(EnvironmentModulesTest, ReflectionChangesMarkRenderObjectsDirtyOncePerChange) {
    static int sMarks;
    sMarks = 0;
    SceneHooks::Get().mpMarkRenderObjectsDirty = [](Scene*, uint32_t, int32_t) { ++sMarks; };
    Scene* scene = MakeSceneWith("reflect.scene", {{"tile", AgentModuleRegistry::eSlot_EnvTile}});
    Agent* agent = Find("tile", scene);
    EnvironmentTile* tile = TileOf(agent);
    ASSERT_NE(tile, nullptr);
    scene->ClearRenderDirty();
    sMarks = 0;

    using namespace LightingKeys::EnvTileKeys;
    SetKey(agent, kReflectionTexture, Handle<K4Texture>()); // the handle it holds: nothing
    EXPECT_EQ(sMarks, 0);
    SetKey(agent, kReflectionTexture, Handle<K4Texture>("sky.d3dtx"));
    EXPECT_EQ(sMarks, 1);
    EXPECT_EQ(*tile->mhReflectionTexture.GetObjectName(), Symbol("sky.d3dtx"));
    // While the scene still holds the dirty bit, another change marks nothing.
    SetKey(agent, kReflectionLocalEnable, true);
    EXPECT_TRUE(tile->mbReflectionLocalEnable);
    EXPECT_EQ(sMarks, 1);
    scene->ClearRenderDirty();
    SetKey(agent, kReflectionLocalEnable, false);
    EXPECT_EQ(sMarks, 2);
    SetKey(agent, kReflectionLocalEnable, false); // unchanged
    scene->ClearRenderDirty();
    EXPECT_EQ(sMarks, 2);
    EXPECT_EQ(scene->GetRenderDirty(), 0u);
}

// A probe volume follows its keys (the shadow volume resolution clamped to 0.1 to 8), finds its
// tile only when its node is re-parented, and stops following once detached.
TEST_F(EnvironmentModulesTest, ProbeVolumesFollowTheirKeysAndFindTheirTileOnReparenting) {
    PropertySet* module = ModuleSet(AgentModuleRegistry::eSlot_LightProbe);
    module->SetKeyValue(LightProbe::kKeyScale, Vector3(1.0f, 1.0f, 1.0f));
    module->SetKeyValue(LightProbe::kKeyExtentsMin, Vector3(-0.5f, -0.5f, -0.5f));
    module->SetKeyValue(LightProbe::kKeyExtentsMax, Vector3(0.5f, 0.5f, 0.5f));
    module->SetKeyValue(LightProbe::kKeyShadowVolumeResolution, Vector3(4.0f, 4.0f, 4.0f));
    Scene* scene = MakeSceneWith("probes.scene", {{"tile", AgentModuleRegistry::eSlot_EnvTile},
                                                  {"middle", kNoModule},
                                                  {"probe", AgentModuleRegistry::eSlot_LightProbe}});
    Agent* agent = Find("probe", scene);
    LightProbe* probe = ProbeOf(agent);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(scene->GetLightManager()->GetLightProbes().mpFirst, probe);
    EXPECT_EQ(probe->mShadowVolumeResolution, Vector3(4.0f, 4.0f, 4.0f));

    SetKey(agent, LightProbe::kKeyShadowVolumeResolution, Vector3(0.0f, 20.0f, 4.0f));
    EXPECT_EQ(probe->mShadowVolumeResolution, Vector3(0.1f, 8.0f, 4.0f));
    SetKey(agent, LightProbe::kKeyShadowVolumeResolution, Vector3(0.05f, 0.1f, 7.5f));
    EXPECT_EQ(probe->mShadowVolumeResolution, Vector3(0.1f, 0.1f, 7.5f));
    SetKey(agent, LightProbe::kKeyScale, Vector3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(probe->GetVolumeMin(), Vector3(-1.0f, -1.0f, -1.0f));
    EXPECT_EQ(probe->GetVolumeMax(), Vector3(1.0f, 1.0f, 1.0f));
    SetKey(agent, LightProbe::kKeyEnableShadowVolume, true);
    EXPECT_TRUE(probe->mbEnableShadowVolume);

    // Under "middle" (no tile) under "tile": found on re-parenting, skipping the middle node.
    Agent* middle = Find("middle", scene);
    middle->mpNode->AttachTo(Find("tile", scene)->mpNode.Get(), true);
    EXPECT_EQ(probe->mpTile, nullptr);
    agent->mpNode->AttachTo(middle->mpNode.Get(), true);
    EXPECT_EQ(probe->mpTile, TileOf(Find("tile", scene)));

    probe->Detach();
    EXPECT_EQ(probe->mpTile, nullptr);
    EXPECT_EQ(scene->GetLightManager()->GetLightProbes().mCount, 0u);
    SetKey(agent, LightProbe::kKeyScale, Vector3(3.0f, 3.0f, 3.0f));
    EXPECT_EQ(probe->mScale, Vector3(2.0f, 2.0f, 2.0f));
}

// The frame's choice, with modules registered by hand.
class EnvironmentGroupChoiceTest : public ::testing::Test {
protected:
    Environment* AddEnvironment(int32_t priority, uint32_t groups, uint32_t flags) {
        Environment& environment = mEnvironments[mEnvironmentCount++];
        environment.mBlock.mPriority = priority;
        environment.mBlock.mGroups = groups;
        environment.mBlock.mFlags = flags;
        environment.mBlock.mFogDensity = static_cast<float>(mEnvironmentCount);
        environment.mpLightManager = &mManager;
        mManager.AddEnvironment(&environment);
        return &environment;
    }
    EnvironmentLightGroup* AddGroup(int32_t priority, uint32_t groups, bool enabled) {
        EnvironmentLightGroup& group = mGroups[mGroupCount++];
        group.mBlock.mPriority = priority;
        group.mBlock.mGroups = groups;
        group.mBlock.mFlags = enabled ? EnvironmentLightGroupBlock::kFlagEnabled : 0u;
        group.mBlock.mEnlightenIntensity = 0.5f * static_cast<float>(mGroupCount);
        group.mpLightManager = &mManager;
        mManager.AddEnvironmentLightGroup(&group);
        return &group;
    }
    LightFrameContext Choose(int32_t lightingMode) const {
        LightFrameContext record;
        record.mLightingMode = lightingMode;
        mManager.ChooseGroupEnvironments(record);
        return record;
    }

    static constexpr uint32_t kAllOn =
        EnvironmentFogBlock::kFlagEnabled | EnvironmentFogBlock::kFlagEnabledOnHigh |
        EnvironmentFogBlock::kFlagEnabledOnMedium | EnvironmentFogBlock::kFlagEnabledOnLow;

    Scene mScene;
    LightManager mManager{&mScene};
    Environment mEnvironments[4];
    EnvironmentLightGroup mGroups[4];
    int mEnvironmentCount = 0;
    int mGroupCount = 0;
};

TEST_F(EnvironmentGroupChoiceTest, TheHighestPriorityWinsWhateverTheOrder) {
    AddEnvironment(3, 0x1, kAllOn);
    Environment* five = AddEnvironment(5, 0x1, kAllOn);
    Environment* firstOfEqual = AddEnvironment(3, 0x2, kAllOn);
    AddEnvironment(3, 0x2, kAllOn);
    const LightFrameContext record = Choose(0);
    EXPECT_EQ(record.mGroups[0].mpEnvironment, five);
    EXPECT_EQ(record.mGroups[0].mFog.mPriority, 5);
    EXPECT_EQ(record.mGroups[0].mFog.mFogDensity, 2.0f);      // the block was copied
    EXPECT_EQ(record.mGroups[1].mpEnvironment, firstOfEqual); // equal priorities: the first stays
    EXPECT_EQ(record.mGroups[2].mpEnvironment, nullptr);
    EXPECT_EQ(record.mGroups[2].mFog.mFogColor.a, 1.0f);
}

TEST_F(EnvironmentGroupChoiceTest, LightGroupSettingsByPriorityAndSwitch) {
    AddGroup(9, 0x8, false); // disabled: never chosen
    EnvironmentLightGroup* low = AddGroup(1, 0x8, true);
    EnvironmentLightGroup* high = AddGroup(4, 0x8 | 0x10000, true);
    EnvironmentLightGroup* same = AddGroup(4, 0x8, true);
    const LightFrameContext record = Choose(2);
    EXPECT_EQ(record.mGroups[3].mpLightGroup, high);
    EXPECT_EQ(record.mGroups[3].mSettings.mEnlightenIntensity, 1.5f);
    EXPECT_EQ(record.mGroups[16].mpLightGroup, high);
    EXPECT_NE(record.mGroups[3].mpLightGroup, same);
    EXPECT_NE(record.mGroups[3].mpLightGroup, low);
    // A group without a chosen setting reports intensity 1.
    EXPECT_EQ(record.mGroups[0].mpLightGroup, nullptr);
    EXPECT_EQ(record.mGroups[0].mSettings.mEnlightenIntensity, 1.0f);
}

// The quality switch of each lighting mode, the fog switch travelling with the block, and an
// environment of "Ambient Group1" alone lighting slot 17 alone.
TEST_F(EnvironmentGroupChoiceTest, QualitySwitchesFollowTheLightingMode) {
    Environment* notOnLow = AddEnvironment(0, 0x20000, kAllOn & ~EnvironmentFogBlock::kFlagEnabledOnLow);
    struct Case {
        int32_t mMode;
        bool mChosen;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}, Case{4, false}}) {
        SCOPED_TRACE(c.mMode);
        const LightFrameContext record = Choose(c.mMode);
        for (int32_t slot = 0; slot < LightFrame::kGroupSlotCount; ++slot) {
            EXPECT_EQ(record.mGroups[slot].mpEnvironment, slot == 17 && c.mChosen ? notOnLow : nullptr)
                << slot;
        }
    }
    // Fog off does not keep an environment from being chosen.
    notOnLow->mBlock.mFlags &= ~EnvironmentFogBlock::kFlagFogEnabled;
    notOnLow->mBlock.mFlags &= ~EnvironmentFogBlock::kFlagEnabledOnHigh;
    EXPECT_EQ(Choose(0).mGroups[17].mpEnvironment, nullptr);
    EXPECT_EQ(Choose(1).mGroups[17].mpEnvironment, notOnLow);
    EXPECT_EQ(Choose(1).mGroups[17].mFog.mFlags & EnvironmentFogBlock::kFlagFogEnabled, 0u);
}

} // namespace environment_modules_test
