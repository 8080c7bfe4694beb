// The affector module on live agents: which agents get one, its world frame (the default case
// and an offset, oriented agent), the keys with their clamps and dirty flags, group membership
// followed through the manager's frame update, and leaving everything at scene close.
#include "GameEngine/Particles/Affectors/ParticleAffector.h"

#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace particle_affector_test {

using module_object_test::ModuleObjectFixture;

// The keys are built from their 64-bit values and not from text. SetKey sends under these symbols,
// so one wrong digit would address another property and the affector's field would not change.
const Symbol kGroups(0x08B950BF8506BC41ull);
const Symbol kType(0x3476A53625014431ull);
const Symbol kOffset(0xF33DC6582439EDDDull);
const Symbol kOrientation(0x193DC98E63156492ull);
const Symbol kAttractParam(0x7286CE0C814AEE89ull);
const Symbol kResponseB(0x38C243C7F9E34A9Bull);
const Symbol kRange(0xE23BF7DE0F64EAC7ull);
const Symbol kStrength(0xA4F03C88BD4FDE93ull);
const Symbol kEnabled(0x42A0AB11C745740Cull);
const Symbol kSize(0x81BA6EC3ECB11F32ull);

Set<Symbol> Names(std::initializer_list<const char*> names) {
    Set<Symbol> set;
    for (const char* name : names) {
        set.insert(Symbol(name));
    }
    return set;
}

// Turning by quaternions made from a rounded square root does not give exact zeros and ones, so
// positions and directions are compared with a tolerance.
void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

class ParticleAffectorTest : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterSceneTypes();
        RegisterParticleTypes();
        RegisterParticleModules();
        // Fills the module's property set once the types and modules are registered, and before
        // any scene is made, so that agents created by the tests start from these defaults.
        ParticleAffector::BuildDefaults(*ModuleSet(AgentModuleRegistry::eSlot_ParticleAffector));
    }

    // Must run first in a test: it sets mpScene and mpAgent, which the other helpers and the
    // SetKey calls rely on. The scene also holds an agent without the module for contrast. The
    // result can be null, so callers assert on it before use.
    ParticleAffector* MakeAffector() {
        mpScene = MakeSceneWith(
            "fx.scene", {{"plain", kNoModule}, {"affector", AgentModuleRegistry::eSlot_ParticleAffector}});
        mpAgent = Find("affector", mpScene);
        EXPECT_NE(mpAgent, nullptr);
        return ParticleAffector::Of(mpAgent);
    }

    // Needs the scene that MakeAffector leaves in mpScene.
    ParticleAffectorGroup* Group(const char* name) {
        return mpScene->GetParticleManager()->FindAffectorGroup(Symbol(name), false);
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
};

TEST_F(ParticleAffectorTest, OnlyModuleAgentsGetAnAffectorWithTheFileDefaults) {
    ParticleAffector* affector = MakeAffector();
    ASSERT_NE(affector, nullptr);
    EXPECT_EQ(ParticleAffector::Of(Find("plain", mpScene)), nullptr);
    // The Find form returns null when the scene has no manager, as after Close in the later tests,
    // so this shows that a manager exists by now.
    ParticleManager* manager = mpScene->FindParticleManager();
    ASSERT_NE(manager, nullptr);
    // The scene has two agents but the list has one entry, so the plain agent added nothing to it.
    EXPECT_EQ(manager->GetAffectors().GetCount(), 1);
    EXPECT_EQ(manager->GetAffectors().GetHead(), affector);

    EXPECT_EQ(affector->mType, ParticleAffector::eType_Attractor);
    EXPECT_TRUE(affector->mbEnabled);
    EXPECT_TRUE(affector->mbInvert);
    EXPECT_EQ(affector->mBoxHalfSize, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(affector->mSize, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(affector->mRange, 10.0f);
    EXPECT_EQ(affector->mAttractStrength, 1.0f);
    EXPECT_EQ(affector->mResponseA, 1.0f);
    EXPECT_EQ(affector->mStrength, 1.0f);
    EXPECT_TRUE(affector->mGroups.empty());

    // Default keys on a moved, turned agent: the agent's position and its forward axis.
    const float h = std::sqrt(0.5f);
    mpAgent->mpNode->SetWorldTransform(Transform(Quaternion(0.0f, h, 0.0f, h), Vector3(1.0f, 2.0f, 3.0f)),
                                       true);
    // A step of zero time is enough: the world frame is worked out from the dirty flags and not
    // from elapsed time, and both flags are down afterwards.
    manager->Update(0.0f);
    ExpectNear(affector->mWorldPosition, Vector3(1.0f, 2.0f, 3.0f));
    // The quarter turn about +Y takes the forward axis +Z to +X.
    ExpectNear(affector->mWorldDirection, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(affector->mWorldSize, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(affector->mbTransformDirty);
    EXPECT_FALSE(affector->mbParamsDirty);
}

TEST_F(ParticleAffectorTest, OffsetAndOrientationPlaceTheFrameAtTheAgent) {
    ParticleAffector* affector = MakeAffector();
    ASSERT_NE(affector, nullptr);
    const float h = std::sqrt(0.5f);
    // Agent a quarter turn about +Y at (1, 2, 3); the affector 2 ahead of it and tipped a
    // quarter turn about its own +X.
    mpAgent->mpNode->SetWorldTransform(Transform(Quaternion(0.0f, h, 0.0f, h), Vector3(1.0f, 2.0f, 3.0f)),
                                       true);
    // The offset is in the agent's space, so it is turned before it is added: (0, 0, 2) becomes
    // (2, 0, 0), and with (1, 2, 3) that makes (3, 2, 3).
    SetKey(mpAgent, kOffset, Vector3(0.0f, 0.0f, 2.0f));
    // The affector's own turn applies first and takes +Z to -Y. The agent's turn about Y leaves -Y
    // as it is, hence (0, -1, 0); in the reverse order the result would be +X.
    SetKey(mpAgent, kOrientation, Quaternion(h, 0.0f, 0.0f, h));
    mpScene->GetParticleManager()->Update(0.0f);

    ExpectNear(affector->mWorldPosition, Vector3(3.0f, 2.0f, 3.0f));
    ExpectNear(affector->mWorldDirection, Vector3(0.0f, -1.0f, 0.0f));
    const Matrix4& m = affector->mWorldMatrix;
    ExpectNear(Vector3(m(3, 0), m(3, 1), m(3, 2)), affector->mWorldPosition);
    // Row 2 is the turned +Z.
    ExpectNear(Vector3(m(2, 0), m(2, 1), m(2, 2)), affector->mWorldDirection);

    // Moving the agent moves the frame on the next update.
    mpAgent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 0.0f), true);
    // Moving the node only raises the flag. The stored frame is out of date until the next manager
    // update.
    EXPECT_TRUE(affector->mbTransformDirty);
    mpScene->GetParticleManager()->Update(0.0f);
    // The agent keeps its turn when only its position is set, so the offset still points along +X:
    // (0, 0, 0) + (2, 0, 0).
    ExpectNear(affector->mWorldPosition, Vector3(2.0f, 0.0f, 0.0f));
}

TEST_F(ParticleAffectorTest, KeysClampAndMarkDirtyOnlyWhenChanged) {
    ParticleAffector* affector = MakeAffector();
    ASSERT_NE(affector, nullptr);
    // Lets the affector settle first, so flags raised while it was created are not taken for the
    // effect of a key.
    mpScene->GetParticleManager()->Update(0.0f);

    struct Case {
        Symbol mKey;
        float mValue;
        // A pointer to member, so one loop can check a different field for each key.
        float ParticleAffector::*mField;
        float mExpected;
    };
    const Case cases[] = {
        {kAttractParam, -2.0f, &ParticleAffector::mAttractParam, 0.0f},
        {kAttractParam, 0.75f, &ParticleAffector::mAttractParam, 0.75f},
        {kResponseB, -1.0f, &ParticleAffector::mResponseB, 0.0f},
        {kResponseB, 0.5f, &ParticleAffector::mResponseB, 0.5f},
        {kRange, 3.0f, &ParticleAffector::mRange, 3.0f},
    };
    for (const Case& c : cases) {
        affector->mbParamsDirty = false;
        SetKey(mpAgent, c.mKey, c.mValue);
        EXPECT_EQ(affector->*c.mField, c.mExpected) << c.mKey.GetCRC();
        // Cleared between the two sends, so only the repeated one could raise it again.
        affector->mbParamsDirty = false;
        SetKey(mpAgent, c.mKey, c.mValue);
        // The clamp has to come before the comparison. For -2 the stored value is 0; comparing the
        // raw -2 with it would report a change each time the key is sent.
        EXPECT_FALSE(affector->mbParamsDirty) << "re-sending " << c.mKey.GetCRC() << " changed nothing";
    }
    // A negative value re-sent over a stored 0 is unchanged too.
    SetKey(mpAgent, kAttractParam, 0.0f);
    affector->mbParamsDirty = false;
    SetKey(mpAgent, kAttractParam, -4.0f);
    EXPECT_FALSE(affector->mbParamsDirty);

    // Vectors count as changed from a squared distance of 1e-8 on; offsets dirty the frame.
    affector->mbTransformDirty = false;
    SetKey(mpAgent, kOffset, Vector3(0.00005f, 0.0f, 0.0f));
    // The squared distance is 0.00005 * 0.00005 = 2.5e-9, below the limit, so the value is not
    // even stored. The next one gives 4e-8 and is taken.
    EXPECT_FALSE(affector->mbTransformDirty);
    EXPECT_EQ(affector->mOffset, Vector3());
    SetKey(mpAgent, kOffset, Vector3(0.0002f, 0.0f, 0.0f));
    EXPECT_TRUE(affector->mbTransformDirty);
    affector->mbParamsDirty = false;
    SetKey(mpAgent, kSize, Vector3(2.0f, 1.0f, 1.0f));
    EXPECT_TRUE(affector->mbParamsDirty);
    // A new size alters the records but not which groups the affector belongs to, so this flag
    // stays down.
    EXPECT_FALSE(affector->mbAttachDirty);
}

TEST_F(ParticleAffectorTest, GroupsFollowTheKeyAndLeaveAtSceneClose) {
    ParticleAffector* affector = MakeAffector();
    ASSERT_NE(affector, nullptr);
    EnumParticleAffectorType force;
    force.mVal = ParticleAffector::eType_Force;
    SetKey(mpAgent, kType, force);
    SetKey(mpAgent, kStrength, 3.0f);
    SetKey(mpAgent, kGroups, Names({"A"}));
    ParticleManager* manager = mpScene->GetParticleManager();
    manager->Update(0.0f);
    ParticleAffectorGroup* a = Group("A");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->HasAffector(affector));
    // The agent is not turned, so the force is (0, 0, 1) times the strength of 3.
    EXPECT_EQ(a->GetForce(), Vector3(0.0f, 0.0f, 3.0f));

    SetKey(mpAgent, kGroups, Names({"B"}));
    // The group is there as soon as the key has been set. What the records of A and B hold changes
    // only with the update that follows.
    ParticleAffectorGroup* b = Group("B");
    ASSERT_NE(b, nullptr);
    manager->Update(0.0f);
    EXPECT_FALSE(a->HasAffector(affector));
    EXPECT_EQ(a->GetForce(), Vector3()) << "A's records lose it in the next rebuild";
    EXPECT_EQ(b->GetForce(), Vector3(0.0f, 0.0f, 3.0f));

    // A change the group reads reaches it through the affector's update.
    SetKey(mpAgent, kStrength, 1.0f);
    manager->Update(0.0f);
    EXPECT_EQ(b->GetForce(), Vector3(0.0f, 0.0f, 1.0f));
    SetKey(mpAgent, kEnabled, false);
    // Disabling takes effect like any other parameter change: the next update rebuilds the
    // records, and the force drops from (0, 0, 1) to zero.
    manager->Update(0.0f);
    EXPECT_EQ(b->GetForce(), Vector3());

    // Deleting the agent takes the affector out of its group and the manager's list.
    module_object_test::DestroyAgent(mpAgent);
    // The affector went with its agent, so the pointer must not be followed any more; here it
    // serves only as an address to search for. No update runs in between, so leaving the group
    // cannot wait for one.
    EXPECT_FALSE(b->HasAffector(affector));
    EXPECT_EQ(manager->GetAffectors().GetCount(), 0);
    mpScene->Close();
    EXPECT_EQ(mpScene->FindParticleManager(), nullptr);
}

TEST_F(ParticleAffectorTest, SceneCloseDetachesLiveAffectors) {
    ParticleAffector* affector = MakeAffector();
    ASSERT_NE(affector, nullptr);
    SetKey(mpAgent, kGroups, Names({"A", "B"}));
    // No update has run yet, so setting the key alone creates both groups.
    EXPECT_EQ(mpScene->GetParticleManager()->GetAffectorGroupCount(), 2);
    // Unlike in the test above, the agent is still alive here, so Close itself has to deal with an
    // affector that is listed in the manager and named for two groups.
    mpScene->Close();
    EXPECT_EQ(mpScene->FindParticleManager(), nullptr);
}

} // namespace particle_affector_test
