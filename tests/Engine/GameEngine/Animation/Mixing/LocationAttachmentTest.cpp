// Locations anchored to real agents: the anchor resolves by agent name (globally), a joint name
// falls back to the agent's node until a joint query finds it, an unknown agent leaves the
// location world-relative, and keyed locations follow their anchors in world space.
#include "GameEngine/Animation/Mixing/LocationAttachment.h"

#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"

#include <gtest/gtest.h>

namespace location_attachment_test {

using scene_test::SceneFixture;

Ptr<Node> gNoseNode;

Ptr<Node> FindNose(Agent&, const Symbol& joint) {
    return joint == Symbol("nose") ? gNoseNode : Ptr<Node>();
}

LocationInfo At(const char* agent, const char* joint, const Vector3& local) {
    LocationInfo location;
    location.mAttachmentAgent = agent;
    location.mAttachmentNode = joint != nullptr ? Symbol(joint) : Symbol();
    location.mInitialLocalTransform = Transform(Quaternion::Identity, local);
    return location;
}

class LocationAttachmentTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        Scene* scene = MakeScene("anchors.scene");
        scene->AddAgent(String("anchors.scene"), Handle<PropertySet>());
        AddEntry(scene, "left");
        AddEntry(scene, "right");
        Scene::RequestAdd(AddressOf("anchors.scene"), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        mpLeft = scene->FindAgentInfo(Symbol("left"))->mpAgent;
        mpRight = scene->FindAgentInfo(Symbol("right"))->mpAgent;
        ASSERT_NE(mpLeft, nullptr);
        ASSERT_NE(mpRight, nullptr);
        mpLeft->mpNode->SetWorldTransform(Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, 0.0f)), true);
        // Turned a quarter about +Y: its local +Z is the world's +X.
        mpRight->mpNode->SetWorldTransform(
            Transform(Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f), Vector3(10.0f, 0.0f, 0.0f)), true);
    }
    void TearDown() override {
        LocationAttachment::SetJointNodeQuery(nullptr);
        LocationInfoBlend::SetLocalInterpolation(false);
        gNoseNode = Ptr<Node>();
        SceneFixture::TearDown();
    }

    Agent* mpLeft = nullptr;
    Agent* mpRight = nullptr;
};

TEST_F(LocationAttachmentTest, AnchorsResolveByAgentNameAndJoint) {
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("left"), Symbol()).Get(), mpLeft->mpNode.Get());
    // A joint nobody can find: the agent's own node.
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("left"), Symbol("nose")).Get(),
              mpLeft->mpNode.Get());
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("nobody"), Symbol()).Get(), nullptr);
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String(), Symbol()).Get(), nullptr);
    gNoseNode = mpRight->mpNode;
    LocationAttachment::SetJointNodeQuery(&FindNose);
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("left"), Symbol("nose")).Get(),
              mpRight->mpNode.Get());
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("left"), Symbol("ear")).Get(),
              mpLeft->mpNode.Get());

    // Start-up installed the resolver: world placements follow the anchor.
    Transform world;
    EXPECT_TRUE(LocationInfoBlend::GetWorldTransform(At("right", nullptr, Vector3(0, 0, 1)), world));
    EXPECT_NEAR(world.mTrans.x, 11.0f, 1e-5f);
    EXPECT_NEAR(world.mTrans.z, 0.0f, 1e-5f);
    EXPECT_FALSE(LocationInfoBlend::GetWorldTransform(At("nobody", nullptr, Vector3(0, 0, 1)), world));
    EXPECT_NEAR(world.mTrans.z, 1.0f, 1e-6f);
}

TEST_F(LocationAttachmentTest, KnotKeysOnTwoAgentsMeetHalfwayInWorldSpace) {
    KeyframedValue<LocationInfo> keys;
    for (auto [time, location] : {std::pair{0.0f, At("left", nullptr, Vector3(0, 0, 2))},
                                  std::pair{1.0f, At("right", nullptr, Vector3(0, 0, 2))}}) {
        KeyframedValue<LocationInfo>::Sample sample;
        sample.mTime = time;
        sample.mValue = location;
        sample.mTangentMode = eTangentKnot;
        keys.mSamples.Push(sample);
    }
    KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(keys.mSamples.Data()),
                                           keys.mSamples.GetSize(),
                                           sizeof(KeyframedValue<LocationInfo>::Sample));
    // World: (0, 0, 2) and (12, 0, 0); halfway (6, 0, 1), relative to "left" (at the origin).
    ComputedValue<LocationInfo> out;
    const float weight = 0.75f;
    keys.ComputeValue(&out, nullptr, 0.5f, &weight);
    EXPECT_EQ(out.mValue.mAttachmentAgent, String("left"));
    EXPECT_NEAR(out.mValue.mInitialLocalTransform.mTrans.x, 6.0f, 1e-4f);
    EXPECT_NEAR(out.mValue.mInitialLocalTransform.mTrans.z, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(out.mContribution, 0.75f);
    // The anchor moves: the keyed location follows it, nothing cached.
    mpLeft->mpNode->SetWorldTransform(Transform(Quaternion::Identity, Vector3(0.0f, 4.0f, 0.0f)), true);
    keys.ComputeValue(&out, nullptr, 0.5f, &weight);
    // World: (0, 4, 2) and (12, 0, 0); halfway (6, 2, 1); relative to "left" at (0, 4, 0).
    EXPECT_NEAR(out.mValue.mInitialLocalTransform.mTrans.y, -2.0f, 1e-4f);
}

} // namespace location_attachment_test
