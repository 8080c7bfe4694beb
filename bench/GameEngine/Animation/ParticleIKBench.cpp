// The particle IK solve beside a plain loop of its core arithmetic, in the same run:
// - ParticleIKSolve/Solve: IKSkeleton::Solve of a 60-joint biped (trunk, legs, arms with forearm
//   bones, five-fingered hands, eyes and three unclassified joints) on an agent whose node keys
//   switch every constraint kind on (angle and twist limits, rotation and translation rates,
//   spine echoes, anchors and locks, bone lengths at rest length), every weight at 1 but the
//   wrists' at 0.5; each iteration first poses the joint nodes with a new animated frame.
// - ParticleIKSolve/Reference: flat arrays over the same 60 joints doing, per joint, one
//   swing-twist split of the local rotation with a clamp of the swing angle, one bone-length
//   correction towards the parent and one local-to-global compose, the whole pass repeated as
//   often as the solve iterated (its chain iterations over all segments, the mean of a few
//   solves, rounded up),
//   after copying in the same animated frame.
// Counters: "Iterations" (the repeat count the reference used) and "PeakHeapBytes" (the engine
// heap's high-water mark over the timed solves: 0 means no block was handed out after the first
// solve).
#include "Core/Math/MathConstants.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/IK/IKMath.h"
#include "GameEngine/Animation/IK/NodeKey.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "PlatformClock.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace particle_ik_bench {

constexpr int32_t kFrames = 16;

struct BenchJoint {
    std::string mName;
    Symbol mRawName; // for names known only by their hash
    int32_t mParent;
    Vector3 mRest;
};

// 60 joints: the biped of the IK tests with full hands and three unclassified joints.
std::vector<BenchJoint> Biped60() {
    std::vector<BenchJoint> joints = {
        {"Root", {}, -1, {0, 10, 0}},
        {"pelvis", {}, 0, {0, 9, 0}},
        {"leg_L", {}, 1, {1, 9, 0}},
        {"knee_L", {}, 2, {1, 5, 0}},
        {"ankle_L", {}, 3, {1, 1, 0}},
        {"toe_L", {}, 4, {1, 0.5f, 1}},
        {"leg_R", {}, 1, {-1, 9, 0}},
        {"knee_R", {}, 6, {-1, 5, 0}},
        {"ankle_R", {}, 7, {-1, 1, 0}},
        {"toe_R", {}, 8, {-1, 0.5f, 1}},
        {"spine1", {}, 0, {0, 11, 0}},
        {"spine2", {}, 10, {0, 12, 0}},
        {"spine3", {}, 11, {0, 13, 0}},
        {"spine4", {}, 12, {0, 14, 0}},
        {"Neck", {}, 13, {0, 15, 0}},
        {"neck2", {}, 14, {0, 15.5f, 0}},
        {"Head", {}, 15, {0, 16, 0}},
        {"jaw", {}, 16, {0, 15.8f, 0.4f}},
        {"eye_L", {}, 16, {0.3f, 16.5f, 0.5f}},
        {"eye_R", {}, 16, {-0.3f, 16.5f, 0.5f}},
    };
    for (const float side : {1.0f, -1.0f}) {
        const std::string s = side > 0.0f ? "_L" : "_R";
        const int32_t shoulder = static_cast<int32_t>(joints.size());
        joints.push_back({"shoulder" + s, {}, 13, {1 * side, 14, 0}});
        joints.push_back({"arm" + s, {}, shoulder, {2 * side, 14, 0}});
        joints.push_back({"elbow" + s, {}, shoulder + 1, {4 * side, 14, 0}});
        joints.push_back({"wrist" + s, {}, shoulder + 2, {6 * side, 14, 0}});
        joints.push_back(
            {"", side > 0.0f ? kJoint_Forearm_L : kJoint_Forearm_R, shoulder + 2, {5 * side, 14, 0}});
        const int32_t wrist = shoulder + 3;
        const char* fingers[] = {"thumb", "indexF", "middleF", "ringF", "pinkyF"};
        for (int32_t f = 0; f < 5; ++f) {
            const float z = 0.4f - 0.2f * static_cast<float>(f);
            for (int32_t k = 1; k <= 3; ++k) {
                const std::string stem = f == 0 ? "thumb" : fingers[f];
                joints.push_back({stem + std::to_string(k) + s,
                                  {},
                                  k == 1 ? wrist : static_cast<int32_t>(joints.size()) - 1,
                                  {(6 + 0.3f * static_cast<float>(k)) * side, 14, z}});
            }
        }
    }
    return joints;
}

void SetKey(PropertySet* props, const Symbol& joint) {
    const uint32_t bone = ParticleIKNode::BoneClassOf(joint);
    const Symbol property = ParticleIKNode::NodeKeyPropertyOf(joint);
    const auto common = [](auto& key) {
        key.mTranslationConstraint__Enabled = true;
        key.mTranslationConstraint_MaxVelocity = 5.0f;
        key.mTranslationConstraint_MaxAcceleration = 50.0f;
        key.mRotationConstraint__Enabled = true;
        key.mRotationConstraint_MaxBendAngularVelocity = 180.0f;
        key.mRotationConstraint_MaxBendAngularAcceleration = 1800.0f;
    };
    const auto joints = [&common](auto& key) {
        common(key);
        key.mBoneLengthConstraint__Enabled = true;
        key.mBoneLengthConstraint_RestRelative = true;
        key.mAngleConstraint__Enabled = true;
    };
    const auto twisting = [&joints](auto& key) {
        joints(key);
        key.mAngleConstraint_MaxBendAngle = 30.0f;
        key.mAngleConstraint_MinTwistAngle = -20.0f;
        key.mAngleConstraint_MaxTwistAngle = 20.0f;
        key.mRotationConstraint_MaxTwistAngularVelocity = 180.0f;
        key.mRotationConstraint_MaxTwistAngularAcceleration = 1800.0f;
    };
    if (bone & eIKBoneRoot) {
        RootKey key;
        common(key);
        key.mRotationConstraint_MaxTwistAngularVelocity = 180.0f;
        props->SetKeyValue(property, key);
    } else if (bone & (eIKBoneSpine | eIKBoneSpine4 | eIKBoneNeck | eIKBoneNeck2)) {
        LinkedBallTwistJointKey key;
        twisting(key);
        key.mLinkBendConstraint__Enabled = true;
        key.mLinkBendConstraint_Strength = 0.5f;
        key.mLinkBendConstraint_EchoDelay = 2.0f;
        key.mLinkTwistConstraint__Enabled = true;
        key.mLinkTwistConstraint_Strength = 0.5f;
        key.mLinkTwistConstraint_EchoDelay = 2.0f;
        props->SetKeyValue(property, key);
    } else if (bone & (eIKBoneHead | eIKBonePelvis | eIKBoneArm)) {
        BallTwistJointKey key;
        twisting(key);
        props->SetKeyValue(property, key);
    } else if (bone & (eIKBoneShoulder | eIKBoneLeg)) {
        BallJointKey key;
        joints(key);
        key.mAngleConstraint_MaxBendAngle = 25.0f;
        props->SetKeyValue(property, key);
    } else if (bone & (eIKBoneElbow | eIKBoneKnee | eIKBoneFinger | eIKBoneThumb)) {
        HingeJointKey key;
        joints(key);
        key.mAngleConstraint_MinBendAngle = 0.0f;
        key.mAngleConstraint_MaxBendAngle = 100.0f;
        props->SetKeyValue(property, key);
    } else if (bone & (eIKBoneWrist | eIKBoneAnkle)) {
        PlaceableBallTwistJointKey key;
        twisting(key);
        key.mPlacementLockToAnimConstraint__Enabled = true;
        key.mPlacementLockToNodeConstraint__Enabled = true;
        key.mPlacementLockToNodeConstraint_Node = 1; // "root"
        props->SetKeyValue(property, key);
    } else if (bone & eIKBoneEye) {
        PivotJointKey key;
        joints(key);
        key.mAngleConstraint_MinHorizontalBendAngle = -30.0f;
        key.mAngleConstraint_MaxHorizontalBendAngle = 30.0f;
        key.mAngleConstraint_MinVerticalBendAngle = -20.0f;
        key.mAngleConstraint_MaxVerticalBendAngle = 20.0f;
        props->SetKeyValue(property, key);
    }
}

Quaternion About(const Vector3& axis, float degrees) {
    return IKMath::AxisAngleQuaternion(axis, degrees * kRadiansPerDegree);
}

class BenchClock final : public PlatformClock {
public:
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(mTicks.load() / 1000); }
    uint64_t GetCounter() override { return mTicks.load(); }
    uint64_t GetCounterFrequency() override { return 1000000; }
    void AdvanceMs(uint64_t ms) { mTicks += ms * 1000; }

private:
    std::atomic<uint64_t> mTicks{1000000};
};

// The agent, its instance and IK skeleton, and kFrames animated frames of local transforms.
struct World {
    World() {
        bench::EnsureHandleCache();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        mJoints = Biped60();
        auto* skeleton = new Skeleton();
        for (const BenchJoint& joint : mJoints) {
            Skeleton::Entry entry;
            entry.mJointName = NameOf(joint);
            entry.mParentIndex = joint.mParent;
            entry.mLocalPos = joint.mParent >= 0
                                  ? joint.mRest - mJoints[static_cast<size_t>(joint.mParent)].mRest
                                  : joint.mRest;
            skeleton->mEntries.Push(entry);
        }
        mhSkeleton = Handle<Skeleton>(HandleObjectCache::SetCachedObject(
            Symbol("ik_bench60.skl"), skeleton, GetMetaClassDescription<Skeleton>()));
        mpScene = std::make_unique<Scene>();
        mpScene->SetNameRaw(String("ik_bench.scene"));
        mpAgent = Agent::Create(String("ik_bench"), mpScene.get(), false);
        mpAgent->SetProperties(Agent::CreateAgentProperties(String("ik_bench"), String("ik_bench.scene")),
                               Handle<PropertySet>());
        PropertySet* props = mpAgent->GetAgentProps();
        for (const BenchJoint& joint : mJoints) {
            SetKey(props, NameOf(joint));
        }
        mpInstance = skeleton->CreateInstance(mpAgent, mpAgent->mpNode.Get(), mhSkeleton);
        IKParameters& parameters = mpInstance->mIKParameters;
        parameters.mUseAnimationConstraints = 1.0f;
        parameters.mUseSpineEcho = 0.5f;
        parameters.mUseLimitConstraints = 1.0f;
        parameters.mUseBoneLengthConstraints = 1.0f;
        parameters.mLockToAnimLeftWrist = 0.5f;
        parameters.mLockToAnimRightWrist = 0.5f;
        parameters.mLockToNodeLeftWrist = 0.5f;
        parameters.mLockToNodeRightWrist = 0.5f;
        parameters.mLockToNodeLeftWristOffset.mTrans = Vector3(6, 4, 0);
        parameters.mLockToNodeRightWristOffset.mTrans = Vector3(-6, 4, 0);
        mpIK = mpInstance->GetParticleIKSkeleton();
        mpIK->SetSkeletonInstance(mpInstance);
        mpIK->SetUpConstraints();
        // A frame delta of 1/30 s for the rate limits (the solve reads the engine's delta).
        PlatformSetClock(&mClock);
        mClock.AdvanceMs(33);
        GameEngine::AdvanceFrameTime();
        PlatformSetClock(nullptr);
        // Animated frames: every classified joint swings and twists a little, the wrists reach
        // out beyond the arm.
        const int32_t count = static_cast<int32_t>(mJoints.size());
        mFrames.assign(kFrames, std::vector<Transform>(static_cast<size_t>(count)));
        for (int32_t f = 0; f < kFrames; ++f) {
            for (int32_t j = 0; j < count; ++j) {
                const Skeleton::Entry& entry = skeleton->mEntries[j];
                const float phase = static_cast<float>(f * 7 + j * 3);
                Transform local(About({0.3f, 0.5f, 1.0f}, 25.0f * std::sin(phase * 0.21f)) *
                                    About({0, 1, 0}, 15.0f * std::cos(phase * 0.13f)),
                                entry.mLocalPos);
                if (j == 23 || j == 43) { // the wrists: stretched
                    local.mTrans = local.mTrans * 1.5f;
                }
                mFrames[static_cast<size_t>(f)][static_cast<size_t>(j)] = local;
            }
        }
    }
    static Symbol NameOf(const BenchJoint& joint) {
        return joint.mName.empty() ? joint.mRawName : Symbol(joint.mName.c_str());
    }
    void Pose(int32_t frame) {
        const std::vector<Transform>& pose = mFrames[static_cast<size_t>(frame % kFrames)];
        for (int32_t j = 0; j < mpInstance->GetJointCount(); ++j) {
            Node* node = mpInstance->GetNodeEntry(j)->mpNode.Get();
            node->SetLocalTransformRaw(pose[static_cast<size_t>(j)]);
            node->Invalidate(nullptr, false);
        }
    }

    std::vector<BenchJoint> mJoints;
    Handle<Skeleton> mhSkeleton;
    std::unique_ptr<Scene> mpScene;
    Agent* mpAgent = nullptr;
    SkeletonInstance* mpInstance = nullptr;
    ParticleIKSkeleton* mpIK = nullptr;
    BenchClock mClock;
    std::vector<std::vector<Transform>> mFrames;
};

World& TheWorld() {
    return bench::Shared<World>();
}

// The chain iterations of one solve (all segments together), the mean over a few solves,
// rounded up.
int32_t MeasureIterations(World& world) {
    int32_t total = 0;
    for (int32_t f = 0; f < kFrames; ++f) {
        world.Pose(f);
        world.mpIK->Solve();
        total += world.mpIK->GetLastChainIterations();
    }
    return std::max(1, (total + kFrames - 1) / kFrames);
}

void Solve(benchmark::State& state) {
    World& world = TheWorld();
    const int32_t iterations = MeasureIterations(world);
    int32_t frame = 0;
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        world.Pose(frame++);
        world.mpIK->Solve();
        benchmark::ClobberMemory();
    }
    state.counters["PeakHeapBytes"] = static_cast<double>(EngineHeap::EndPeakMeasure());
    state.counters["Iterations"] = static_cast<double>(iterations);
}

void Reference(benchmark::State& state) {
    World& world = TheWorld();
    const int32_t iterations = MeasureIterations(world);
    const int32_t count = static_cast<int32_t>(world.mJoints.size());
    std::vector<int32_t> parents(static_cast<size_t>(count));
    std::vector<Vector3> directions(static_cast<size_t>(count));
    std::vector<float> lengths(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) {
        const BenchJoint& joint = world.mJoints[static_cast<size_t>(j)];
        parents[static_cast<size_t>(j)] = joint.mParent;
        const Vector3 bone = joint.mParent >= 0
                                 ? joint.mRest - world.mJoints[static_cast<size_t>(joint.mParent)].mRest
                                 : Vector3();
        directions[static_cast<size_t>(j)] = IKMath::NormalizeGuarded(bone);
        lengths[static_cast<size_t>(j)] = bone.Length();
    }
    std::vector<Transform> local(static_cast<size_t>(count));
    std::vector<Transform> global(static_cast<size_t>(count));
    const float limit = 30.0f * kRadiansPerDegree;
    int32_t frame = 0;
    for (auto _ : state) {
        const std::vector<Transform>& pose = world.mFrames[static_cast<size_t>(frame++ % kFrames)];
        std::copy(pose.begin(), pose.end(), local.begin());
        for (int32_t pass = 0; pass < iterations; ++pass) {
            for (int32_t j = 0; j < count; ++j) {
                const size_t i = static_cast<size_t>(j);
                Transform& mine = local[i];
                // Swing-twist split about the bone and a clamp of the swing.
                Quaternion swing;
                Quaternion twist;
                IKMath::SwingTwist(mine.mRot, directions[i], swing, twist);
                Vector3 axis;
                float angle = 0.0f;
                IKMath::AxisAngle(swing, axis, angle);
                if (angle > limit) {
                    mine.mRot = IKMath::Normalized(twist * IKMath::AxisAngleQuaternion(axis, limit));
                }
                // Local to global.
                const int32_t parent = parents[i];
                global[i] = parent >= 0 ? global[static_cast<size_t>(parent)].Compose(mine) : mine;
                // Bone length: the joint moved to its rest distance from the parent.
                if (parent >= 0) {
                    const Vector3 from = global[static_cast<size_t>(parent)].mTrans;
                    const Vector3 bone = global[i].mTrans - from;
                    const float distance = bone.Length();
                    const float scale = distance > 1e-6f ? lengths[i] / distance : 1.0f;
                    global[i].mTrans = from + bone * scale;
                    mine.mTrans = mine.mTrans * scale;
                }
            }
        }
        benchmark::DoNotOptimize(global.data());
        benchmark::ClobberMemory();
    }
    state.counters["Iterations"] = static_cast<double>(iterations);
}

BENCHMARK(Reference)->Name("ParticleIKSolve/Reference");
BENCHMARK(Solve)->Name("ParticleIKSolve/Solve");

} // namespace particle_ik_bench
