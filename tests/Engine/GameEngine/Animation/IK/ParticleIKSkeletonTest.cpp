// The particle IK skeleton on a biped made in the test ("biped.skl" in the cache, an agent whose
// property set holds a node key per joint): the seven chain elements in their order and the walks
// along them, the constraint set-up (groups, joint lists, factors, the forearm's halved limits,
// wrong key kinds), and whole solves run through the skeleton instance's pose update under a
// stepped clock: the reach clamp, the ball and hinge limits, bone lengths, the spine echo, frozen
// locks, the walk fade, a blocked joint, two identical runs, and node keys replaced or of the
// wrong class between frames.
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"

#include "Core/Math/MathConstants.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/IK/BoneLengthConstraint.h"
#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/IKSkeletonHooks.h"
#include "GameEngine/Animation/IK/JointAngleConstraint.h"
#include "GameEngine/Animation/IK/JointRateConstraint.h"
#include "GameEngine/Animation/IK/PlacementConstraint.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "PlatformClock.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace particle_ik_skeleton_test {

using scene_script_test::SceneScriptFixture;

class SteppedClock final : public PlatformClock {
public:
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(mTicks.load() / 1000); }
    uint64_t GetCounter() override { return mTicks.load(); }
    uint64_t GetCounterFrequency() override { return 1000000; }
    void AdvanceMs(uint64_t ms) { mTicks += ms * 1000; }

private:
    std::atomic<uint64_t> mTicks{1000000};
};

class BlockingListener : public NodeListener {};

struct JointSpec {
    const char* mName; // null: mRawName
    int32_t mParent;
    Vector3 mRest; // model space
    Symbol mRawName;
};

// The test biped: a root at 10 up, pelvis and legs below, four spine joints, neck, head and eyes
// above, arms along +X (left) and -X (right) with bone lengths 1, 1, 2, 2 from the trunk (a reach
// of 6), a forearm bone beside each wrist (after it in joint order, so in front of it in the
// elbow's child list) and two fingers and a pinky per hand.
std::vector<JointSpec> Biped() {
    std::vector<JointSpec> joints = {
        {"Root", -1, {0, 10, 0}, {}},            // 0
        {"pelvis", 0, {0, 9, 0}, {}},            // 1
        {"leg_L", 1, {1, 9, 0}, {}},             // 2
        {"knee_L", 2, {1, 5, 0}, {}},            // 3
        {"ankle_L", 3, {1, 1, 0}, {}},           // 4
        {"leg_R", 1, {-1, 9, 0}, {}},            // 5
        {"knee_R", 5, {-1, 5, 0}, {}},           // 6
        {"ankle_R", 6, {-1, 1, 0}, {}},          // 7
        {"spine1", 0, {0, 11, 0}, {}},           // 8
        {"spine2", 8, {0, 12, 0}, {}},           // 9
        {"spine3", 9, {0, 13, 0}, {}},           // 10
        {"spine4", 10, {0, 14, 0}, {}},          // 11
        {"Neck", 11, {0, 15, 0}, {}},            // 12
        {"neck2", 12, {0, 15.5f, 0}, {}},        // 13
        {"Head", 13, {0, 16, 0}, {}},            // 14
        {"eye_L", 14, {0.3f, 16.5f, 0.5f}, {}},  // 15
        {"eye_R", 14, {-0.3f, 16.5f, 0.5f}, {}}, // 16
    };
    const auto arm = [&joints](float side, const char* suffix, const Symbol& forearm) {
        const auto name = [suffix](const char* stem) {
            static std::vector<std::string> names;
            names.push_back(std::string(stem) + suffix);
            return names.back();
        };
        const int32_t spine4 = 11;
        const int32_t shoulder = static_cast<int32_t>(joints.size());
        joints.push_back({nullptr, spine4, {1 * side, 14, 0}, Symbol(name("shoulder_").c_str())});
        joints.push_back({nullptr, shoulder, {2 * side, 14, 0}, Symbol(name("arm_").c_str())});
        joints.push_back({nullptr, shoulder + 1, {4 * side, 14, 0}, Symbol(name("elbow_").c_str())});
        joints.push_back({nullptr, shoulder + 2, {6 * side, 14, 0}, Symbol(name("wrist_").c_str())});
        joints.push_back({nullptr, shoulder + 2, {5 * side, 14, 0}, forearm});
        joints.push_back({nullptr, shoulder + 3, {6.5f * side, 14, 0}, Symbol(name("indexF1_").c_str())});
        joints.push_back({nullptr, shoulder + 5, {7 * side, 14, 0}, Symbol(name("indexF2_").c_str())});
        joints.push_back({nullptr, shoulder + 3, {6.5f * side, 14, -0.5f}, Symbol(name("pinkyF1_").c_str())});
    };
    arm(1.0f, "L", kJoint_Forearm_L);  // 17 shoulder .. 20 wrist, 21 forearm, 22, 23 index, 24 pinky
    arm(-1.0f, "R", kJoint_Forearm_R); // 25 shoulder .. 28 wrist, 29 forearm, 30, 31 index, 32 pinky
    return joints;
}

enum Joint : int32_t {
    kRoot = 0,
    kPelvis = 1,
    kAnkleL = 4,
    kAnkleR = 7,
    kSpine1 = 8,
    kSpine2 = 9,
    kSpine4 = 11,
    kNeck = 12,
    kHead = 14,
    kEyeL = 15,
    kShoulderL = 17,
    kArmL = 18,
    kElbowL = 19,
    kWristL = 20,
    kForearmL = 21,
    kIndex1L = 22,
    kIndex2L = 23,
    kWristR = 28,
};

Skeleton* MakeSkeleton(const std::vector<JointSpec>& joints) {
    auto* skeleton = new Skeleton();
    for (const JointSpec& spec : joints) {
        Skeleton::Entry entry;
        entry.mJointName = spec.mName != nullptr ? Symbol(spec.mName) : spec.mRawName;
        entry.mParentIndex = spec.mParent;
        entry.mLocalPos =
            spec.mParent >= 0 ? spec.mRest - joints[static_cast<size_t>(spec.mParent)].mRest : spec.mRest;
        skeleton->mEntries.Push(entry);
    }
    return skeleton;
}

Quaternion About(const Vector3& axis, float degrees) {
    return IKMath::AxisAngleQuaternion(axis, degrees * kRadiansPerDegree);
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected, const char* what,
                        float tolerance = 1e-4f) {
    EXPECT_NEAR(std::fabs(Quaternion::Dot(actual, expected)), 1.0f, tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

std::atomic<bool> gWalking{false};
bool WalkFlag(Agent*) {
    return gWalking.load();
}

class ParticleIKSkeletonTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        AgentModuleRegistry::Initialize();
        const Handle<PropertySet>& module = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Skeleton);
        HandleObjectCache::SetCachedObject(Symbol("module_skeleton.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        ASSERT_TRUE(module.IsLoaded());
        mhBiped = AddSkeleton("biped.skl", Biped());
        mSkeletal = MakeSet("skeletal.prop");
        PropertySet* skeletal = PropertySet::LoadSet(mSkeletal);
        skeletal->AddParent(module, false, true, false, false);
        skeletal->SetKeyValue(SkeletonInstance::kSkeletonKey, mhBiped);
        PlatformSetClock(&mClock);
        FrameClock::Start();
        GameEngine::SetTimeScale(1.0f);
        gWalking = false;
        ParticleIKSkeleton::SetWalkFlagQuery(&WalkFlag);
    }
    void TearDown() override {
        ParticleIKSkeleton::SetWalkFlagQuery(nullptr);
        PlaybackController::KillAll();
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        PlatformSetClock(nullptr);
        SceneScriptFixture::TearDown();
    }

    Handle<Skeleton> AddSkeleton(const char* name, const std::vector<JointSpec>& joints) {
        HandleBase handle = HandleObjectCache::SetCachedObject(Symbol(name), MakeSkeleton(joints),
                                                               GetMetaClassDescription<Skeleton>());
        return Handle<Skeleton>(handle);
    }

    // Opens a scene with the named skeletal agents; every joint gets a key of its class with
    // every switch off but the bone length (as new keys have it).
    void Open(const std::vector<const char*>& agents, const std::string& name = "room.scene") {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), mClass);
        for (const char* agent : agents) {
            scene->AddAgent(String(agent), mSkeletal);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, true, false, false);
        Frame();
        for (const char* agent : agents) {
            SkeletonInstance* instance = InstanceOf(agent);
            ASSERT_NE(instance, nullptr);
            for (int32_t i = 0; i < instance->GetJointCount(); ++i) {
                DefaultKey(agent, instance->GetNodeEntry(i)->mpNode->mName);
            }
        }
    }
    static Agent* AgentNamed(const char* name) { return Agent::FindGlobal(Symbol(name)); }
    static SkeletonInstance* InstanceOf(const char* name) { return SkeletonInstance::Of(AgentNamed(name)); }

    // A new key of the joint's class in the agent's set; restRelative keeps the bones at their
    // rest lengths instead of their animated ones.
    static void DefaultKey(const char* agent, const Symbol& joint, bool restRelative = false) {
        const uint32_t bone = ParticleIKNode::BoneClassOf(joint);
        const auto rest = [restRelative](JointKey& key) {
            key.mBoneLengthConstraint_RestRelative = restRelative;
        };
        if (bone & eIKBoneRoot) {
            SetKey<RootKey>(agent, joint, [](RootKey&) {});
        } else if (bone & (eIKBoneSpine | eIKBoneSpine4 | eIKBoneNeck | eIKBoneNeck2)) {
            SetKey<LinkedBallTwistJointKey>(agent, joint, rest);
        } else if (bone & (eIKBoneHead | eIKBonePelvis | eIKBoneArm)) {
            SetKey<BallTwistJointKey>(agent, joint, rest);
        } else if (bone & (eIKBoneShoulder | eIKBoneLeg)) {
            SetKey<BallJointKey>(agent, joint, rest);
        } else if (bone & (eIKBoneElbow | eIKBoneKnee | eIKBoneFinger | eIKBoneThumb)) {
            SetKey<HingeJointKey>(agent, joint, rest);
        } else if (bone & (eIKBoneWrist | eIKBoneAnkle)) {
            SetKey<PlaceableBallTwistJointKey>(agent, joint, rest);
        } else if (bone & eIKBoneEye) {
            SetKey<PivotJointKey>(agent, joint, rest);
        }
    }
    static void RestRelativeBones(const char* agent) {
        SkeletonInstance* instance = InstanceOf(agent);
        for (int32_t i = 0; i < instance->GetJointCount(); ++i) {
            DefaultKey(agent, instance->GetNodeEntry(i)->mpNode->mName, true);
        }
    }
    // Stores a key of class K for the joint, made by edit from a new key.
    template <typename K>
    static void SetKey(const char* agent, const Symbol& joint, const std::function<void(K&)>& edit) {
        K key;
        edit(key);
        AgentNamed(agent)->GetAgentProps()->SetKeyValue(ParticleIKNode::NodeKeyPropertyOf(joint), key);
    }
    template <typename K>
    static void SetKey(const char* agent, int32_t joint, const std::function<void(K&)>& edit) {
        SetKey<K>(agent, InstanceOf(agent)->GetNodeEntry(joint)->mpNode->mName, edit);
    }

    // Binds the agent's IK skeleton and sets its constraints up; weights as given.
    static ParticleIKSkeleton* Bind(const char* agent, float limits = 1.0f, float bones = 0.0f) {
        SkeletonInstance* instance = InstanceOf(agent);
        IKParameters& parameters = instance->mIKParameters;
        parameters.mUseAnimationConstraints = 1.0f;
        parameters.mUseLimitConstraints = limits;
        parameters.mUseBoneLengthConstraints = bones;
        ParticleIKSkeleton* ik = instance->GetParticleIKSkeleton();
        ik->SetSkeletonInstance(instance);
        ik->Validate();
        ik->SetUpConstraints();
        ik->Validate();
        return ik;
    }

    // One engine frame of ms milliseconds, then the agent's pose update (the solve).
    void Step(const char* agent, uint64_t ms = 100) {
        mClock.AdvanceMs(ms);
        GameEngine::AdvanceFrameTime();
        PropertySet::ProcessPendingCallbacks();
        InstanceOf(agent)->Update(false, false);
        if (IKSkeleton* ik = InstanceOf(agent)->GetIKSkeleton()) {
            static_cast<ParticleIKSkeleton*>(ik)->Validate();
        }
    }

    // The animated pose: every joint back at rest, then the given local rotation or translation.
    static void Rest(const char* agent) {
        SkeletonInstance* instance = InstanceOf(agent);
        Skeleton* skeleton = instance->GetSkeleton();
        for (int32_t i = 0; i < instance->GetJointCount(); ++i) {
            const Skeleton::Entry& entry = skeleton->mEntries[i];
            Animate(agent, i, Transform(entry.mLocalQuat, entry.mLocalPos));
        }
    }
    static void Animate(const char* agent, int32_t joint, const Transform& local) {
        Node* node = InstanceOf(agent)->GetNodeEntry(joint)->mpNode.Get();
        node->SetLocalTransformRaw(local);
        node->Invalidate(nullptr, false);
    }
    static void Turn(const char* agent, int32_t joint, const Quaternion& rotation) {
        Transform local = InstanceOf(agent)->GetNodeEntry(joint)->mpNode->GetLocalTransform();
        local.mRot = rotation;
        Animate(agent, joint, local);
    }
    static Transform World(const char* agent, int32_t joint) {
        return InstanceOf(agent)->GetNodeEntry(joint)->mpNode->GetWorldTransform();
    }

    SteppedClock mClock;
    Handle<Skeleton> mhBiped;
    Handle<PropertySet> mSkeletal;
};

// Classes of a joint's constraints, in list order.
std::vector<std::string> KindsOf(const std::vector<AnimationConstraint*>& list) {
    std::vector<std::string> kinds;
    for (AnimationConstraint* constraint : list) {
        const AnimationConstraint& c = *constraint;
        if (typeid(c) == typeid(JointTranslationConstraint))
            kinds.push_back("translation");
        else if (typeid(c) == typeid(BallJointRotationConstraint))
            kinds.push_back("ball rate");
        else if (typeid(c) == typeid(HingeJointRotationConstraint))
            kinds.push_back("hinge rate");
        else if (typeid(c) == typeid(TwistJointRotationConstraint))
            kinds.push_back("twist rate");
        else if (typeid(c) == typeid(BallJointAngleConstraint))
            kinds.push_back("ball");
        else if (typeid(c) == typeid(HingeJointAngleConstraint))
            kinds.push_back("hinge");
        else if (typeid(c) == typeid(PivotJointAngleConstraint))
            kinds.push_back("pivot");
        else if (typeid(c) == typeid(TwistJointAngleConstraint))
            kinds.push_back("twist");
        else if (typeid(c) == typeid(PositionAnchorConstraint))
            kinds.push_back("position anchor");
        else if (typeid(c) == typeid(OrientationAnchorConstraint))
            kinds.push_back("orientation anchor");
        else if (typeid(c) == typeid(PositionLockConstraint))
            kinds.push_back("position lock");
        else if (typeid(c) == typeid(OrientationLockConstraint))
            kinds.push_back("orientation lock");
        else if (typeid(c) == typeid(BoneLengthConstraint))
            kinds.push_back("bone length");
        else if (typeid(c) == typeid(LinkedBendJointAngleConstraint))
            kinds.push_back("linked bend");
        else if (typeid(c) == typeid(LinkedTwistJointAngleConstraint))
            kinds.push_back("linked twist");
        else
            kinds.push_back("?");
    }
    return kinds;
}

using Kinds = std::vector<std::string>;

TEST_F(ParticleIKSkeletonTest, TheBipedBuildsSevenChainElementsInTheirOrderAndWalksAlongThem) {
    Open({"man"});
    ParticleIKSkeleton* ik = Bind("man");
    SkeletonInstance* instance = InstanceOf("man");
    ASSERT_EQ(ik->GetChainElementCount(), 7);
    const int32_t ends[] = {kRoot, kSpine4, kPelvis, kWristL, kWristR, kAnkleL, kAnkleR};
    const int32_t parents[] = {-1, 0, 0, 1, 1, 2, 2};
    const int32_t tops[] = {-1, kSpine1, kPelvis, kShoulderL, 25, 2, 5};
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const IKChainElement* element = ik->GetChainElement(i);
        EXPECT_EQ(element->mpJoint, instance->GetNodeEntry(ends[i]));
        EXPECT_EQ(element->mpParent, parents[i] < 0 ? nullptr : ik->GetChainElement(parents[i]));
        EXPECT_EQ(element->mpTopJoint, tops[i] < 0 ? nullptr : instance->GetNodeEntry(tops[i]));
    }
    // Children in creation order.
    EXPECT_EQ(ik->GetChainElement(0)->mpFirstChild, ik->GetChainElement(1));
    EXPECT_EQ(ik->GetChainElement(1)->mpNextSibling, ik->GetChainElement(2));
    EXPECT_EQ(ik->GetChainElement(1)->mpFirstChild, ik->GetChainElement(3));
    EXPECT_EQ(ik->GetChainElement(3)->mpNextSibling, ik->GetChainElement(4));
    // Every joint entry points at its IK node, classified by name.
    for (int32_t i = 0; i < instance->GetJointCount(); ++i) {
        EXPECT_EQ(instance->GetNodeEntry(i)->mpIKData, ik->GetNode(i));
    }
    EXPECT_TRUE(ik->GetNode(kForearmL)->Is(eIKBoneForearm));

    // The hand's walk goes wrist, forearm bone, elbow, arm, shoulder, then the trunk; back down
    // it visits the forearm bone before the wrist.
    const IKChainElement* hand = ik->GetChainElement(3);
    const IKChainElement* trunk = ik->GetChainElement(1);
    std::vector<int32_t> up;
    for (SklNodeData* j = hand->mpJoint; j != nullptr; j = ik->NextJointOnChain(j, hand, trunk)) {
        up.push_back(IKJoints::NodeOf(j)->mIndex);
    }
    EXPECT_EQ(up, (std::vector<int32_t>{kWristL, kForearmL, kElbowL, kArmL, kShoulderL, kSpine4}));
    std::vector<int32_t> down;
    for (SklNodeData* j = trunk->mpJoint; j != nullptr; j = ik->NextJointOnChain(j, trunk, hand)) {
        down.push_back(IKJoints::NodeOf(j)->mIndex);
    }
    EXPECT_EQ(down, (std::vector<int32_t>{kSpine4, kShoulderL, kArmL, kElbowL, kForearmL, kWristL}));

    // The node-name table: "world" -1, names of the biped, and a name it lacks at joint 0.
    EXPECT_EQ(ik->MapNodeName(0), -1);
    EXPECT_EQ(ik->MapNodeName(1), kRoot);
    EXPECT_EQ(ik->MapNodeName(9), kWristL);
    EXPECT_EQ(ik->MapNodeName(47), kEyeL);
    EXPECT_EQ(ik->MapNodeName(19), 0) << "ringF1_L is not in the biped";
}

// The registration installs the hooks the animation-constraint module and the IK objects call:
// the set-up makes, binds and sets up the skeleton once per instance; there is no chain solver
// and no joint transform to give.
TEST_F(ParticleIKSkeletonTest, TheHooksSetTheSkeletonUpOnceAndGiveNoChainSolver) {
    Open({"man"});
    SkeletonInstance* instance = InstanceOf("man");
    IKSkeletonHooks& hooks = IKSkeletonHooks::Get();
    ASSERT_NE(hooks.mpSetUpSkeleton, nullptr);
    EXPECT_EQ(instance->GetIKSkeleton(), nullptr);
    hooks.mpSetUpSkeleton(instance);
    ParticleIKSkeleton* ik = instance->GetParticleIKSkeleton();
    EXPECT_EQ(ik->GetSkeletonInstance(), instance);
    EXPECT_EQ(ik->GetChainElementCount(), 7);
    const size_t bones = ik->GetGroup(7).size();
    EXPECT_GT(bones, 0u);
    hooks.mpSetUpSkeleton(instance); // again: nothing is added
    EXPECT_EQ(instance->GetParticleIKSkeleton(), ik);
    EXPECT_EQ(ik->GetGroup(7).size(), bones);
    const Symbol joint("wrist_L");
    Transform out(About({0, 0, 1}, 10), {1, 2, 3});
    EXPECT_EQ(hooks.mpCreateChainSolver(instance, &joint, 3, false), nullptr);
    EXPECT_FALSE(hooks.mpGetJointTransform(instance, &joint, out));
    ExpectNear(out.mTrans, {1, 2, 3}, "untouched");
}

TEST_F(ParticleIKSkeletonTest, ASkeletonWithoutSevenChainElementsGetsNoConstraintsAndNeverSolves) {
    // The biped without its right ankle (and nothing below it): six elements.
    std::vector<JointSpec> joints = Biped();
    joints.erase(joints.begin() + kAnkleR);
    for (JointSpec& spec : joints) {
        spec.mParent = spec.mParent > kAnkleR ? spec.mParent - 1 : spec.mParent;
    }
    PropertySet::LoadSet(mSkeletal)->SetKeyValue(SkeletonInstance::kSkeletonKey,
                                                 AddSkeleton("one_foot.skl", joints));
    Open({"man"});
    ParticleIKSkeleton* ik = Bind("man");
    EXPECT_EQ(ik->GetChainElementCount(), 6);
    for (int32_t group = 0; group < ParticleIKSkeleton::kGroupCount; ++group) {
        EXPECT_TRUE(ik->GetGroup(group).empty()) << group;
    }
    Rest("man");
    Turn("man", kShoulderL, About({0, 0, 1}, 50));
    Step("man");
    ExpectSameRotation(World("man", kShoulderL).mRot, About({0, 0, 1}, 50), "the pose stays as animated");
}

TEST_F(ParticleIKSkeletonTest, TheSetUpPutsEachJointsConstraintsInItsGroupsAndList) {
    Open({"man"});
    // Switch the spine echo on at spine1 so it has linked constraints.
    SetKey<LinkedBallTwistJointKey>("man", kSpine1, [](LinkedBallTwistJointKey& key) {
        key.mLinkBendConstraint__Enabled = true;
        key.mLinkTwistConstraint__Enabled = true;
    });
    SetKey<PlaceableBallTwistJointKey>("man", kWristL, [](PlaceableBallTwistJointKey& key) {
        key.mAngleConstraint_MinTwistAngle = -40.0f;
        key.mAngleConstraint_MaxTwistAngle = 40.0f;
    });
    ParticleIKSkeleton* ik = Bind("man");
    SkeletonInstance* instance = InstanceOf("man");

    struct Row {
        int32_t mJoint;
        Kinds mKinds;
    };
    const Row rows[] = {
        {kRoot, {"translation", "ball rate", "twist rate"}},
        {kSpine1, {"translation", "ball rate", "twist rate", "ball", "twist", "bone length"}},
        {kHead, {"translation", "ball rate", "twist rate", "ball", "twist", "bone length"}},
        {kShoulderL, {"translation", "ball rate", "ball", "bone length"}},
        {kArmL, {"translation", "ball rate", "twist rate", "ball", "twist", "bone length"}},
        {kElbowL, {"translation", "hinge rate", "hinge", "bone length"}},
        {kWristL,
         {"translation", "ball rate", "twist rate", "ball", "twist", "position anchor", "orientation anchor",
          "position lock", "orientation lock", "bone length"}},
        // The forearm bone has no bone length of its own.
        {kForearmL, {"translation", "ball rate", "twist rate", "ball", "twist"}},
        {kIndex1L, {"translation", "hinge rate", "hinge", "bone length"}},
        // A finger tip has no classified descendant: no hinge rate.
        {kIndex2L, {"translation", "hinge", "bone length"}},
        {kEyeL, {"pivot", "bone length"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mJoint);
        EXPECT_EQ(KindsOf(ik->GetJointConstraints(row.mJoint)), row.mKinds);
    }
    // Group 1 starts with the root's translation; group 0 holds spine1's echoes only.
    ASSERT_FALSE(ik->GetGroup(1).empty());
    EXPECT_EQ(ik->GetGroup(1).front(), ik->GetJointConstraints(kRoot).front());
    // Group 0: the echoes of the six spine-chain joints with linked keys (switched on or not),
    // last joint first, twists before bends.
    EXPECT_EQ(KindsOf(ik->GetGroup(0)), (Kinds{"linked twist", "linked twist", "linked twist", "linked twist",
                                               "linked twist", "linked twist", "linked bend", "linked bend",
                                               "linked bend", "linked bend", "linked bend", "linked bend"}));
    EXPECT_EQ(KindsOf(ik->GetGroup(4)), (Kinds{"pivot", "pivot"}));
    EXPECT_EQ(KindsOf(ik->GetGroup(5)).size(), 8u) << "anchors of both wrists and ankles";
    // Every bone-length constraint is the last of its joint's list.
    for (AnimationConstraint* constraint : ik->GetGroup(7)) {
        auto* bone = static_cast<BoneLengthConstraint*>(constraint);
        EXPECT_EQ(ik->GetJointConstraints(IKJoints::NodeOf(bone->mpJoint)->mIndex).back(), constraint);
    }
    // Factors: 0.8 for the elbow's hinge, 1 for a finger's.
    auto* elbow = static_cast<HingeJointAngleConstraint*>(ik->GetJointConstraints(kElbowL)[2]);
    auto* finger = static_cast<HingeJointAngleConstraint*>(ik->GetJointConstraints(kIndex1L)[2]);
    EXPECT_FLOAT_EQ(elbow->mFactor, 0.8f);
    EXPECT_FLOAT_EQ(finger->mFactor, 1.0f);
    ExpectNear(finger->mHingeAxis, {0, 0, -1}, "the left finger's hinge axis, pinky minus index");
    // The forearm's twist limits are half the wrist key's, at set-up and after a solve.
    auto* forearmTwist = static_cast<TwistJointAngleConstraint*>(ik->GetJointConstraints(kForearmL)[4]);
    auto* wristTwist = static_cast<TwistJointAngleConstraint*>(ik->GetJointConstraints(kWristL)[4]);
    for (int32_t pass = 0; pass < 2; ++pass) {
        EXPECT_NEAR(forearmTwist->mMinTwist, -20.0f * kRadiansPerDegree, 1e-6f);
        EXPECT_NEAR(forearmTwist->mMaxTwist, 20.0f * kRadiansPerDegree, 1e-6f);
        EXPECT_NEAR(wristTwist->mMaxTwist, 40.0f * kRadiansPerDegree, 1e-6f);
        Rest("man");
        Step("man");
    }
    // spine1's linked twist (the last of the twists) measures against its classified
    // descendant, spine2; the neck2's (the first) echoes from the Head through the Head.
    auto* linked = static_cast<LinkedJointAngleConstraint*>(ik->GetGroup(0)[5]);
    EXPECT_EQ(linked->mpJoint, instance->GetNodeEntry(kSpine1));
    EXPECT_EQ(linked->mpChild, instance->GetNodeEntry(kSpine2));
    EXPECT_EQ(linked->mpSource, instance->GetNodeEntry(kHead));
    EXPECT_TRUE(linked->mbEnabled);
    auto* first = static_cast<LinkedJointAngleConstraint*>(ik->GetGroup(0)[0]);
    EXPECT_EQ(first->mpJoint, instance->GetNodeEntry(13));
    EXPECT_EQ(first->mpChild, instance->GetNodeEntry(kHead));
    EXPECT_FALSE(first->mbEnabled);
}

// A wrist's placement constraints start with the switches their own Updates give for every
// stored lock mode, the values outside the enumeration included: a position takes any mode up
// to "pos", an orientation only "pos & rot" and "rot".
TEST_F(ParticleIKSkeletonTest, PlacementConstraintsStartSwitchedAsTheirUpdatesSwitchThemForEveryLockMode) {
    struct Row {
        const char* mAgent;
        int32_t mMode;
        bool mPosition;
        bool mOrientation;
    };
    const Row rows[] = {
        {"m_neg", -1, true, false}, {"m_both", 0, true, true},   {"m_pos", 1, true, false},
        {"m_rot", 2, false, true},  {"m_over", 3, false, false},
    };
    std::vector<const char*> agents;
    for (const Row& row : rows) {
        agents.push_back(row.mAgent);
    }
    Open(agents);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mAgent);
        SetKey<PlaceableBallTwistJointKey>(row.mAgent, kWristL, [&row](PlaceableBallTwistJointKey& key) {
            key.mPlacementLockToAnimConstraint__Enabled = true;
            key.mPlacementLockToAnimConstraint_LockMode = row.mMode;
            key.mPlacementLockToNodeConstraint__Enabled = true;
            key.mPlacementLockToNodeConstraint_LockMode = row.mMode;
        });
        ParticleIKSkeleton* ik = Bind(row.mAgent);
        const std::vector<AnimationConstraint*>& list = ik->GetJointConstraints(kWristL);
        ASSERT_EQ(KindsOf(list).size(), 10u);
        // Position anchor, orientation anchor, position lock, orientation lock.
        const bool expected[] = {row.mPosition, row.mOrientation, row.mPosition, row.mOrientation};
        for (size_t i = 0; i < 4; ++i) {
            AnimationConstraint* placement = list[5 + i];
            EXPECT_EQ(placement->mbEnabled, expected[i]) << KindsOf(list)[5 + i] << " after the set-up";
            placement->Update();
            EXPECT_EQ(placement->mbEnabled, expected[i]) << KindsOf(list)[5 + i] << " after its Update";
        }
    }
}

TEST_F(ParticleIKSkeletonTest, WithTheEchoSkipSwitchNeck2AndSpine4GetNoEchoesAndTheNeckEchoesOntoTheHead) {
    Open({"man"});
    InstanceOf("man")->mIKParameters.mbEchoSkipsSpine4AndNeck2 = 1;
    ParticleIKSkeleton* ik = Bind("man");
    SkeletonInstance* instance = InstanceOf("man");
    // Neck, spine3, spine2, spine1: twists, then bends.
    const std::vector<AnimationConstraint*>& group = ik->GetGroup(0);
    ASSERT_EQ(group.size(), 8u);
    const int32_t joints[] = {kNeck, 10, kSpine2, kSpine1};
    const int32_t children[] = {kHead, kNeck, 10, kSpine2}; // spine3 skips spine4 for the Neck
    for (size_t i = 0; i < group.size(); ++i) {
        SCOPED_TRACE(i);
        auto* linked = static_cast<LinkedJointAngleConstraint*>(group[i]);
        EXPECT_EQ(linked->mpJoint, instance->GetNodeEntry(joints[i % 4]));
        EXPECT_EQ(linked->mpChild, instance->GetNodeEntry(children[i % 4]));
        EXPECT_EQ(linked->mpSource, instance->GetNodeEntry(kHead));
    }
}

TEST_F(ParticleIKSkeletonTest, KeysOfTheWrongKindGiveNoConstraintOfTheKindsThatNeedAnother) {
    Open({"man"});
    // A ball key on the elbow: no hinge constraints; the bone length (any joint key) stays.
    SetKey<BallJointKey>("man", kElbowL, [](BallJointKey&) {});
    // A value of a class that is not a key class: the default key, so nothing at all.
    AgentNamed("man")->GetAgentProps()->SetKeyValue(ParticleIKNode::NodeKeyPropertyOf(Symbol("knee_L")),
                                                    3.0f);
    ParticleIKSkeleton* ik = Bind("man");
    EXPECT_EQ(KindsOf(ik->GetJointConstraints(kElbowL)), (Kinds{"bone length"}));
    EXPECT_TRUE(ik->GetJointConstraints(3).empty()) << "knee_L";
    Rest("man");
    Step("man");
    Step("man");
}

TEST_F(ParticleIKSkeletonTest, BallAndHingeLimitsBendJointsBackByTheLimitWeight) {
    struct Row {
        float mLimitWeight;
        float mShoulderDegrees;
        float mFingerDegrees;
    };
    // Ball: 50 degrees to 30 at weight 1, 40 at 0.5. Hinge (a finger, 0 to 90): 100 to 90 at 1.
    const Row rows[] = {{1.0f, 30.0f, 90.0f}, {0.5f, 40.0f, 95.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mLimitWeight);
        Open({"man"}, row.mLimitWeight == 1.0f ? "full.scene" : "half.scene");
        SetKey<BallJointKey>("man", kShoulderL, [](BallJointKey& key) {
            key.mAngleConstraint__Enabled = true;
            key.mAngleConstraint_MaxBendAngle = 30.0f;
        });
        SetKey<HingeJointKey>("man", kIndex1L, [](HingeJointKey& key) {
            key.mAngleConstraint__Enabled = true;
            key.mAngleConstraint_MinBendAngle = 0.0f;
            key.mAngleConstraint_MaxBendAngle = 90.0f;
        });
        Bind("man", row.mLimitWeight);
        Rest("man");
        Turn("man", kShoulderL, About({0, 0, 1}, 50));
        // About the finger's hinge axis (0, 0, -1).
        Turn("man", kIndex1L, About({0, 0, -1}, 100));
        Step("man");
        ExpectSameRotation(World("man", kShoulderL).mRot, About({0, 0, 1}, row.mShoulderDegrees), "shoulder");
        const Vector3 bone = World("man", kIndex2L).mTrans - World("man", kIndex1L).mTrans;
        const Vector3 first = World("man", kIndex1L).mTrans - World("man", kWristL).mTrans;
        EXPECT_NEAR(IKMath::AngleBetween(first, bone) / kRadiansPerDegree, row.mFingerDegrees, 1e-2f);
        EXPECT_NEAR(bone.Length(), 0.5f, 1e-4f) << "the finger keeps its length";
        Scene::CloseAll();
    }
}

TEST_F(ParticleIKSkeletonTest, AHandGoalBeyondTheReachIsClampedAndTheBonesKeepTheirLengths) {
    Open({"man"});
    RestRelativeBones("man");
    Bind("man", 1.0f, 1.0f);
    Rest("man");
    // The wrist animated 10 from the trunk joint along +X on an arm that reaches 6 (bones 1, 1,
    // 2, 2): its goal moves to 6 along the same line, where the straight arm ends.
    Animate("man", kWristL, Transform(Quaternion::Identity, {6, 0, 0}));
    Step("man");
    const Vector3 trunk = World("man", kSpine4).mTrans;
    ExpectNear(trunk, {0, 14, 0}, "the trunk stays");
    ExpectNear(World("man", kWristL).mTrans, {6, 14, 0}, "wrist at the clamped goal", 2e-3f);
    const int32_t chain[] = {kSpine4, kShoulderL, kArmL, kElbowL, kWristL};
    const float lengths[] = {1, 1, 2, 2};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR((World("man", chain[i + 1]).mTrans - World("man", chain[i]).mTrans).Length(), lengths[i],
                    2e-3f);
    }
}

TEST_F(ParticleIKSkeletonTest, AStretchedBoneWithinReachIsRestoredWhileTheHandKeepsItsPlace) {
    Open({"man"});
    RestRelativeBones("man");
    Bind("man", 1.0f, 1.0f);
    Rest("man");
    // The elbow turned a quarter up and the forearm stretched from 2 to 3: the wrist is at
    // (4, 17, 0), 5 from the trunk, within reach.
    Turn("man", kElbowL, About({0, 0, 1}, 90));
    Animate("man", kWristL, Transform(Quaternion::Identity, {3, 0, 0}));
    ExpectNear(World("man", kWristL).mTrans, {4, 17, 0}, "animated wrist");
    Step("man");
    ExpectNear(World("man", kWristL).mTrans, {4, 17, 0}, "the hand stays at its goal", 1e-2f);
    EXPECT_NEAR((World("man", kWristL).mTrans - World("man", kElbowL).mTrans).Length(), 2.0f, 1e-2f);
    EXPECT_NEAR((World("man", kElbowL).mTrans - World("man", kArmL).mTrans).Length(), 2.0f, 1e-2f);
}

TEST_F(ParticleIKSkeletonTest, TheSpineEchoesTheHeadsBendAHundredMillisecondsLater) {
    Open({"man"});
    SetKey<LinkedBallTwistJointKey>("man", kSpine1, [](LinkedBallTwistJointKey& key) {
        key.mLinkBendConstraint__Enabled = true;
        key.mLinkBendConstraint_Strength = 1.0f;
        key.mLinkBendConstraint_EchoDelay = 3.0f; // frames at 30 per second: 100 ms
    });
    Bind("man");
    InstanceOf("man")->mIKParameters.mUseSpineEcho = 0.5f; // linked weight 2 * 0.5
    struct Frame {
        float mHead;     // degrees about Z, animated
        float mExpected; // spine1's world rotation after the solve
    };
    // 50 ms frames; the head turns in the third.
    const Frame frames[] = {{0, 0}, {0, 0}, {40, 0}, {40, 0}, {40, 40}, {40, 40}};
    int32_t index = 0;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(index++);
        Rest("man");
        Turn("man", kHead, About({0, 0, 1}, frame.mHead));
        Step("man", 50);
        ExpectSameRotation(World("man", kSpine1).mRot, About({0, 0, 1}, frame.mExpected), "spine1", 1e-3f);
        ExpectSameRotation(World("man", kSpine2).mRot, Quaternion::Identity, "spine2 keeps its rotation",
                           1e-3f);
    }
}

TEST_F(ParticleIKSkeletonTest, ALockAtWeightOneFreezesItsReferenceUntilTheWeightDropsToZero) {
    Open({"man"});
    SetKey<PlaceableBallTwistJointKey>("man", kWristL, [](PlaceableBallTwistJointKey& key) {
        key.mPlacementLockToNodeConstraint__Enabled = true;
        key.mPlacementLockToNodeConstraint_Node = 1; // "root"
        key.mPlacementLockToNodeConstraint_LockMode = eIKLock_Position;
    });
    SkeletonInstance* instance = InstanceOf("man");
    instance->mIKParameters.mLockToNodeLeftWristOffset.mTrans = Vector3(6, 4, 0); // the wrist's rest
    Bind("man");
    struct Frame {
        float mWeight;
        float mRootY;  // the root's animated height
        float mWristY; // the wrist's height after the solve
    };
    const Frame frames[] = {
        {0.99f, 10, 14}, {0.99f, 11, 15},                 // not locked: the target follows the root
        {1.0f, 10, 14},  {1.0f, 11, 14},  {1.0f, 12, 14}, // locked where the root was at weight 1
        {0.0f, 12, 16},  {1.0f, 12, 16},  {1.0f, 10, 16}, // released, then locked again at 12
    };
    int32_t index = 0;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(index++);
        instance->mIKParameters.mLockToNodeLeftWrist = frame.mWeight;
        Rest("man");
        Animate("man", kRoot, Transform(Quaternion::Identity, {0, frame.mRootY, 0}));
        Step("man");
        EXPECT_NEAR(World("man", kWristL).mTrans.y, frame.mWristY, 1e-3f);
    }
}

TEST_F(ParticleIKSkeletonTest, WalkingFadesTheWeightsOutWithinASecondAndLeavingRestoresThem) {
    Open({"man"});
    Bind("man");
    IKParameters& parameters = InstanceOf("man")->mIKParameters;
    parameters.mUseAnimationConstraints = 0.8f;
    parameters.mUseSpineEcho = 0.4f;
    ParticleIKSkeleton* ik = InstanceOf("man")->GetParticleIKSkeleton();
    gWalking = true;
    Step("man"); // entering saves the weights
    EXPECT_TRUE(ik->IsWalkSuspended());
    EXPECT_FLOAT_EQ(parameters.mUseAnimationConstraints, 0.8f);
    for (int32_t i = 0; i < 5; ++i) {
        Step("man");
    }
    EXPECT_NEAR(parameters.mUseAnimationConstraints, 0.4f, 1e-5f) << "after 0.5 s";
    EXPECT_NEAR(parameters.mUseSpineEcho, 0.2f, 1e-5f);
    for (int32_t i = 0; i < 6; ++i) {
        Step("man");
    }
    EXPECT_EQ(parameters.mUseAnimationConstraints, 0.0f) << "after 1 s and more";
    EXPECT_EQ(parameters.mUseSpineEcho, 0.0f);
    // Decided: the walk step runs at weight 0 too, so leaving the walk restores the weights.
    gWalking = false;
    Step("man");
    EXPECT_FALSE(ik->IsWalkSuspended());
    EXPECT_FLOAT_EQ(parameters.mUseAnimationConstraints, 0.8f);
    EXPECT_FLOAT_EQ(parameters.mUseSpineEcho, 0.4f);

    // Decided: a weight the module's keys set during a walk is the one faded and restored.
    gWalking = true;
    Step("man");
    Step("man");
    EXPECT_NEAR(parameters.mUseAnimationConstraints, 0.72f, 1e-5f);
    parameters.mUseAnimationConstraints = 0.5f; // as the module's key callback writes it
    Step("man");
    EXPECT_NEAR(parameters.mUseAnimationConstraints, 0.45f, 1e-5f) << "fades at the new weight's rate";
    gWalking = false;
    Step("man");
    EXPECT_FLOAT_EQ(parameters.mUseAnimationConstraints, 0.5f);
}

// After the first solve (which sizes the chain elements' correction lists) a solve with every
// weight on hands out no heap block at all.
TEST_F(ParticleIKSkeletonTest, SolvesAfterTheFirstAllocateNothing) {
    Open({"man"});
    RestRelativeBones("man");
    SetKey<LinkedBallTwistJointKey>("man", kSpine1, [](LinkedBallTwistJointKey& key) {
        key.mLinkBendConstraint__Enabled = true;
        key.mLinkBendConstraint_Strength = 0.5f;
        key.mLinkBendConstraint_EchoDelay = 2.0f;
        key.mLinkTwistConstraint__Enabled = true;
        key.mLinkTwistConstraint_Strength = 0.5f;
    });
    ParticleIKSkeleton* ik = Bind("man", 1.0f, 1.0f);
    InstanceOf("man")->mIKParameters.mUseSpineEcho = 0.5f;
    for (int32_t frame = 0; frame < 4; ++frame) {
        Rest("man");
        Turn("man", kElbowL, About({0, 0, 1}, 20.0f * frame));
        Turn("man", kHead, About({0, 1, 0}, 10.0f * frame));
        Animate("man", kWristR, Transform(Quaternion::Identity, {-3.0f - frame, 0, 0}));
        mClock.AdvanceMs(40);
        GameEngine::AdvanceFrameTime();
        if (frame < 2) {
            ik->Solve();
            continue;
        }
        EngineHeap::BeginPeakMeasure();
        ik->Solve();
        ik->Validate();
        EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0) << "frame " << frame;
    }
}

// A joint entry whose IK slot lost its node, a chain link out of the solver, a node whose
// global reads valid below an invalid parent and a bone-length constraint moved off the end of
// its joint's list each fail the check.
TEST_F(ParticleIKSkeletonTest, ValidateFindsAJointOffItsNodeAndAChainLinkOutOfTheSolver) {
    Open({"man"});
    ParticleIKSkeleton* ik = Bind("man", 1.0f, 1.0f);
    SklNodeData* wrist = InstanceOf("man")->GetNodeEntry(kWristL);
    void* node = wrist->mpIKData;
    wrist->mpIKData = nullptr;
    EXPECT_CHECK_FAILS(ik->Validate(), "each joint entry's IK slot points at its node");
    wrist->mpIKData = node;

    IKChainElement stray;
    auto* hand = const_cast<IKChainElement*>(ik->GetChainElement(3));
    hand->mpLinked = &stray;
    EXPECT_CHECK_FAILS(ik->Validate(), "chain links point at elements of the same solver");
    hand->mpLinked = nullptr;

    ParticleIKNode* wristNode = ik->GetNode(kWristL);
    ParticleIKNode* elbowNode = wristNode->GetParent();
    ASSERT_NE(elbowNode, nullptr);
    const uint32_t wristState = wristNode->mState;
    const uint32_t elbowState = elbowNode->mState;
    wristNode->mState |= ParticleIKNode::eState_GlobalValid;
    elbowNode->mState &= ~static_cast<uint32_t>(ParticleIKNode::eState_GlobalValid);
    EXPECT_CHECK_FAILS(ik->Validate(), "a node's valid global has a valid parent");
    wristNode->mState = wristState;
    elbowNode->mState = elbowState;

    auto& list = const_cast<std::vector<AnimationConstraint*>&>(ik->GetJointConstraints(kWristL));
    ASSERT_GE(list.size(), 2u);
    ASSERT_NE(dynamic_cast<BoneLengthConstraint*>(list.back()), nullptr);
    std::swap(list.front(), list.back());
    EXPECT_CHECK_FAILS(ik->Validate(), "bone-length constraint is the last entry of its list");
    std::swap(list.front(), list.back());
    ik->Validate();
}

// An element's child that names another parent, or a child list that runs back into itself.
TEST(IKChainElementTest, ValidateFindsAChildOfAnotherParentAndACycle) {
    IKChainElement top;
    IKChainElement child;
    IKChainElement other;
    top.mpFirstChild = &child;
    child.mpParent = &top;
    top.Validate();
    child.mpParent = &other;
    EXPECT_CHECK_FAILS(top.Validate(), "child names it as its parent");
    child.mpParent = &top;
    child.mpNextSibling = &child;
    EXPECT_CHECK_FAILS(top.Validate(), "child list ends");
    EXPECT_CHECK_FAILS(child.Validate(), "links to itself");
}

TEST_F(ParticleIKSkeletonTest, ALocalTranslationBeyondAMillionEntersTheSolveAsZero) {
    Open({"man"});
    ParticleIKSkeleton* ik = Bind("man");
    Rest("man");
    Animate("man", kEyeL, Transform(Quaternion::Identity, {0, 2000000, 0}));
    Animate("man", kEyeL + 1, Transform(Quaternion::Identity, {0, 999999, 0}));
    Step("man");
    ExpectNear(ik->GetNode(kEyeL)->GetLocal().mTrans, {0, 0, 0}, "2,000,000");
    ExpectNear(InstanceOf("man")->GetNodeEntry(kEyeL)->mpNode->GetLocalTransform().mTrans, {0, 0, 0},
               "written back");
    ExpectNear(ik->GetNode(kEyeL + 1)->GetLocal().mTrans, {0, 999999, 0}, "999,999 is kept");
    // The first solve gave every node its own global transform as the previous one.
    ParticleIKNode* head = ik->GetNode(kHead);
    EXPECT_NE(head->mState & ParticleIKNode::eState_PreviousTransform, 0u);
    ExpectNear(head->mPreviousPosition, {0, 16, 0}, "previous position");
    ExpectNear(head->mPreviousVelocity, {0, 0, 0}, "no motion in the first frame");
}

TEST_F(ParticleIKSkeletonTest, AJointUnderABlockingListenerKeepsItsAnimatedTransform) {
    Open({"man"});
    SetKey<BallJointKey>("man", kShoulderL, [](BallJointKey& key) {
        key.mAngleConstraint__Enabled = true;
        key.mAngleConstraint_MaxBendAngle = 30.0f;
    });
    Bind("man");
    Rest("man");
    Turn("man", kShoulderL, About({0, 0, 1}, 50));
    BlockingListener listener;
    InstanceOf("man")->GetNodeEntry(kShoulderL)->mpNode->AddListener(&listener);
    listener.SetBlocking(true);
    Step("man");
    ExpectSameRotation(World("man", kShoulderL).mRot, About({0, 0, 1}, 50), "blocked: as animated");
    listener.Detach();
    Rest("man");
    Turn("man", kShoulderL, About({0, 0, 1}, 50));
    Step("man");
    ExpectSameRotation(World("man", kShoulderL).mRot, About({0, 0, 1}, 30), "released: limited");
}

TEST_F(ParticleIKSkeletonTest, TwoRunsOfTheSameFramesGiveIdenticalPoses) {
    Open({"man", "twin"});
    for (const char* agent : {"man", "twin"}) {
        SetKey<BallJointKey>(agent, kShoulderL, [](BallJointKey& key) {
            key.mAngleConstraint__Enabled = true;
            key.mAngleConstraint_MaxBendAngle = 20.0f;
            key.mRotationConstraint__Enabled = true;
            key.mRotationConstraint_MaxBendAngularVelocity = 90.0f;
        });
        SetKey<LinkedBallTwistJointKey>(agent, kSpine1, [](LinkedBallTwistJointKey& key) {
            key.mLinkBendConstraint__Enabled = true;
            key.mLinkBendConstraint_Strength = 0.5f;
            key.mLinkBendConstraint_EchoDelay = 2.0f;
            key.mLinkTwistConstraint__Enabled = true;
            key.mLinkTwistConstraint_Strength = 0.5f;
            key.mLinkTwistConstraint_EchoDelay = 1.0f;
            key.mTranslationConstraint__Enabled = true;
            key.mTranslationConstraint_MaxVelocity = 2.0f;
        });
        Bind(agent, 1.0f, 1.0f);
        InstanceOf(agent)->mIKParameters.mUseSpineEcho = 0.5f;
        InstanceOf(agent)->mIKParameters.mLockToAnimRightWrist = 0.5f;
    }
    for (int32_t frame = 0; frame < 12; ++frame) {
        mClock.AdvanceMs(40);
        GameEngine::AdvanceFrameTime();
        for (const char* agent : {"man", "twin"}) {
            Rest(agent);
            Turn(agent, kShoulderL, About({0.2f, 0.3f, 1}, 10.0f * static_cast<float>(frame)));
            Turn(agent, kHead, About({0, 1, 0.3f}, 7.0f * static_cast<float>(frame)));
            Animate(agent, kSpine2, Transform(About({1, 0, 0}, 3.0f * frame), {0, 1 + 0.1f * frame, 0}));
            InstanceOf(agent)->Update(false, false);
        }
        for (int32_t joint = 0; joint < InstanceOf("man")->GetJointCount(); ++joint) {
            const Transform a = InstanceOf("man")->GetNodeEntry(joint)->mpNode->GetLocalTransform();
            const Transform b = InstanceOf("twin")->GetNodeEntry(joint)->mpNode->GetLocalTransform();
            ASSERT_EQ(std::memcmp(&a, &b, sizeof(Transform)), 0) << "frame " << frame << " joint " << joint;
            ASSERT_TRUE(std::isfinite(a.mRot.w) && std::isfinite(a.mTrans.x));
        }
    }
}

// Decided: each solve takes the joints' keys afresh from the agent's set, so a key replaced by
// a value of its class, by a value of another class or removed between frames is never read
// from freed memory (run under the address sanitizer), and a new key counts at once, before the
// set's deferred callbacks run.
TEST_F(ParticleIKSkeletonTest, AKeyReplacedOrRemovedBetweenFramesIsReadAfreshAtTheNextSolve) {
    Open({"man"});
    SetKey<BallJointKey>("man", kShoulderL, [](BallJointKey& key) {
        key.mAngleConstraint__Enabled = true;
        key.mAngleConstraint_MaxBendAngle = 30.0f;
    });
    Bind("man");
    PropertySet* props = AgentNamed("man")->GetAgentProps();
    const Symbol property = ParticleIKNode::NodeKeyPropertyOf(Symbol("shoulder_L"));
    struct Frame {
        int32_t mChange; // 0 none, 1 a new ball key of 20 degrees, 2 a float, 3 removed, 4 ball 40
        float mExpected;
    };
    // A key that is gone leaves the constraint on its last settings (an Update without its key
    // changes nothing); the value that replaced it is never read as a key.
    const Frame frames[] = {{0, 30}, {1, 20}, {2, 20}, {4, 40}, {3, 40}, {1, 20}};
    int32_t index = 0;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(index++);
        switch (frame.mChange) {
        case 1:
        case 4:
            SetKey<BallJointKey>("man", kShoulderL, [&frame](BallJointKey& key) {
                key.mAngleConstraint__Enabled = true;
                key.mAngleConstraint_MaxBendAngle = frame.mChange == 1 ? 20.0f : 40.0f;
            });
            break;
        case 2:
            props->SetKeyValue(property, 2.5f);
            break;
        case 3:
            props->RemoveKey(property);
            break;
        default:
            break;
        }
        Rest("man");
        Turn("man", kShoulderL, About({0, 0, 1}, 50));
        // The solve runs before the property set's deferred callbacks re-point the nodes.
        mClock.AdvanceMs(100);
        GameEngine::AdvanceFrameTime();
        InstanceOf("man")->Update(false, false);
        ExpectSameRotation(World("man", kShoulderL).mRot, About({0, 0, 1}, frame.mExpected), "shoulder");
        PropertySet::ProcessPendingCallbacks();
    }
}

TEST_F(ParticleIKSkeletonTest, ReleasedNodeKeysNoLongerFollowTheirValues) {
    Open({"man"});
    ParticleIKSkeleton* ik = Bind("man");
    ParticleIKNode* shoulder = ik->GetNode(kShoulderL);
    PropertySet* props = AgentNamed("man")->GetAgentProps();
    const Symbol property = ParticleIKNode::NodeKeyPropertyOf(Symbol("shoulder_L"));
    SetKey<BallJointKey>("man", kShoulderL, [](BallJointKey&) {});
    PropertySet::ProcessPendingCallbacks();
    PropertySet::KeyInfo* info = nullptr;
    props->GetKeyInfo(property, &info, nullptr, PropertySet::eKeyMode_Inherit);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(shoulder->GetNodeKey(), NodeKey::FromValue(info->mValue.GetValuePtr(), info->mValue.GetType()))
        << "bound: the callback re-points the node";
    ik->ReleaseNodeKeys(InstanceOf("man"));
    NodeKey* before = shoulder->GetNodeKey();
    props->SetKeyValue(property, 1.0f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(shoulder->GetNodeKey(), before) << "released: no callback runs";
}

// A skeleton bound to an instance other than its owner registered its node-key callbacks on
// that instance's agent; releasing on the owner (as the owner's destruction does) must remove
// them too, or a later key change would re-point nodes the deletion freed.
TEST_F(ParticleIKSkeletonTest, ReleasingAfterBindingAnotherInstanceRemovesTheCallbacksWhereTheyWereBound) {
    Open({"man", "twin"});
    ParticleIKSkeleton* ik = Bind("man");
    ik->SetSkeletonInstance(InstanceOf("twin"));
    ParticleIKNode* shoulder = ik->GetNode(kShoulderL);
    ik->ReleaseNodeKeys(InstanceOf("man"));
    NodeKey* before = shoulder->GetNodeKey();
    SetKey<BallJointKey>("twin", kShoulderL,
                         [](BallJointKey& key) { key.mAngleConstraint_MaxBendAngle = 12.0f; });
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(shoulder->GetNodeKey(), before) << "released: no callback on the bound agent's set runs";
}

} // namespace particle_ik_skeleton_test
