// The lighting registries' Validate(): a light manager, its environment lights and probes, a
// light list and an older-model light pass it in every state the operations leave them in, and
// a validating build ends the process, naming the fault, when a state breaks what the headers
// promise (a light filed under another mobility, a count off by one, a light out of its group).
#include "Core/Diagnostics/Check.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Scene/Scene.h"

#include <gtest/gtest.h>

#include <iterator>

namespace lighting_validate_test {

// Builds small registries, walks them through adds and removes, then edits their public fields by
// hand so that Validate() meets both sound and broken states. The deliberate breakage runs only
// where kEngineValidate is set. EXPECT_DEATH runs its statement in a child process, so the broken
// object lives on in the test and has to be mended before the next fault is tried. Item is the
// smallest possible list node: it gets its links by deriving from LightListLink of itself.
struct Item : LightListLink<Item> {};

TEST(LightListValidateTest, AWellFormedListPassesAndABrokenOneFails) {
    Item a, b, c;
    LightList<Item> list;
    list.Validate();
    for (Item* item : {&a, &b, &c}) {
        list.Append(item);
        list.Validate();
    }
    EXPECT_TRUE(list.Contains(&b));
    list.Remove(&b);
    list.Validate();
    EXPECT_FALSE(list.Contains(&b));
    if (!kEngineValidate) {
        return;
    }
    // After b is removed the list is a, c with a count of 2, so a count of 3 disagrees with the
    // walk. Each fault is undone before the next one, so that each expected message comes from a
    // single break.
    list.mCount = 3;
    EXPECT_DEATH(list.Validate(), "another number of objects than it counts");
    list.mCount = 2;
    // c now follows a, so its back link must name a. The forward links and the count are left
    // intact.
    c.mpListPrev = nullptr;
    EXPECT_DEATH(list.Validate(), "back link names another object");
    c.mpListPrev = &a;
    // The walk from a still ends at c, so naming a as the last object contradicts it.
    list.mpLast = &a;
    EXPECT_DEATH(list.Validate(), "last object is not the end of its walk");
}

class LightingValidateTest : public scene_test::SceneFixture {};

TEST_F(LightingValidateTest, RegisteredLightsPassInEveryList) {
    Scene scene;
    LightManager manager(&scene);
    struct Case {
        int32_t mType;
        int32_t mMobility;
    };
    const Case cases[] = {
        {eLightEnvType_Point, eLightEnvMobility_Static},
        {eLightEnvType_Spot, eLightEnvMobility_Moveable},
        {eLightEnvType_DirectionalKey, eLightEnvMobility_Static},
        {eLightEnvType_Ambient, eLightEnvMobility_Static},
        {eLightEnvType_DirectionalAmbient, eLightEnvMobility_Stationary},
    };
    // Declared after the manager, so the lights are destroyed before it.
    EnvironmentLight lights[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        lights[i].mDesc.mType = cases[i].mType;
        lights[i].mDesc.mMobility = cases[i].mMobility;
        lights[i].mpLightManager = &manager;
        manager.AddEnvironmentLight(&lights[i]);
    }
    // The selection is attached while the lights are registered, so the manager is validated with
    // both in place. It is detached again before any light leaves.
    ObjectLightSelection selection;
    selection.Attach(&manager, nullptr, 3);
    manager.Validate();
    for (const EnvironmentLight& light : lights) {
        light.Validate();
    }
    selection.Detach(&manager);
    // Each light is validated straight after its own detach, while the later ones are still
    // registered, so leaving must not depend on the others.
    for (EnvironmentLight& light : lights) {
        light.Detach();
        light.Validate();
    }
    manager.Validate();
}

TEST_F(LightingValidateTest, ALightFiledUnderAnotherMobilityFails) {
    if (!kEngineValidate) {
        GTEST_SKIP() << "the checks are compiled in validating builds only";
    }
    Scene scene;
    LightManager manager(&scene);
    EnvironmentLight light;
    light.mDesc.mType = eLightEnvType_Point;
    light.mDesc.mMobility = eLightEnvMobility_Stationary;
    light.mpLightManager = &manager;
    manager.AddEnvironmentLight(&light);
    // The mobility changed without the remove and add that move the light.
    light.mDesc.mMobility = eLightEnvMobility_Moveable;
    // The same disagreement is looked for from both ends: the manager walks its lists, and the
    // light compares its place with its own description.
    EXPECT_DEATH(manager.Validate(), "a local light is in another mobility's list");
    EXPECT_DEATH(light.Validate(), "local list disagrees with its type and mobility");
    // The mobility goes back first, so the type is the only thing wrong in the next check.
    light.mDesc.mMobility = eLightEnvMobility_Stationary;
    light.mDesc.mType = eLightEnvType_DirectionalKey;
    EXPECT_DEATH(manager.Validate(), "neither a point nor a spot light");
    // The description is restored to what the light was filed under before it is detached.
    light.mDesc.mType = eLightEnvType_Point;
    light.Detach();
}

TEST_F(LightingValidateTest, AProbeOutsideItsManagersListFails) {
    Scene scene;
    LightManager manager(&scene);
    LightProbe probe;
    // A probe that has no manager is a valid state, both here before it is added and at the end of
    // the test.
    probe.Validate();
    manager.AddLightProbe(&probe);
    probe.mpLightManager = &manager;
    probe.Validate();
    manager.Validate();
    if (!kEngineValidate) {
        manager.RemoveLightProbe(&probe);
        probe.mpLightManager = nullptr;
        return;
    }
    // Only the manager's side is undone: the probe still points at a manager that no longer holds
    // it. Clearing the pointer below makes the two sides agree again.
    manager.RemoveLightProbe(&probe);
    EXPECT_DEATH(probe.Validate(), "does not list it");
    probe.mpLightManager = nullptr;
    probe.Validate();
}

TEST_F(LightingValidateTest, AnOlderModelLightOutOfItsGroupFails) {
    Scene* scene = MakeScene("validate.scene");
    LightInstance light(scene, nullptr);
    light.Validate();
    light.SetGroups({Symbol("a"), Symbol("b")});
    light.Validate();
    if (!kEngineValidate) {
        return;
    }
    LightGroup* group = scene->GetLightRegistry().GetLightGroup(Symbol("b"), false);
    ASSERT_NE(group, nullptr);
    // The group drops the light, but the light still names "b" among its groups. Adding it back to
    // the same group is enough to make it valid again.
    group->RemoveLight(&light);
    EXPECT_DEATH(light.Validate(), "not in a group it names");
    group->AddLight(&light);
    light.Validate();
}

} // namespace lighting_validate_test
