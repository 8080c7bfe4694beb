// A walk-like blend graph set up without a test framework, shared by the blend-graph update
// benchmark and the test that counts its allocations: a 3 x 3 two-parameter graph ("speed"
// outer, "turn" inner) of looping keyframed entries of 40 joints each, played for one agent of
// a scene made in memory, with a 40-joint skeleton for its output pose.
//
// Frame(i) moves both parameters (the agent's keys), updates the instance by 1/30 s and
// evaluates the output pose mixer into the rig's pose. ReferenceFrame(i) does the same work
// plainly: bilinear weights of the four surrounding entries from the same parameters, the same
// keys sampled at the same entry times, weighted translations and sign-aligned rotations summed
// and normalised into a flat array.
//
// Threads: one thread; uses process-wide engine state (the handle cache, the type registry).
#pragma once

#include "Animation/KeyframedValue.h"
#include "Core/Math/Transform.h"
#include "Core/Thread/ThreadScratch.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/ComputedValue.h"

#include <cmath>
#include <memory>
#include <string>

namespace blend_graph_rig {

constexpr int32_t kJoints = 40;
constexpr int32_t kGrid = 3;
constexpr int32_t kKeys = 9;
constexpr float kFrame = 1.0f / 30.0f;
constexpr uint64_t kScratchBytes = 256 * 1024;
// Entry lengths grow along the speed axis, so the entries' times differ.
constexpr float kLengths[kGrid] = {1.0f, 1.2f, 1.5f};
constexpr float kSpeeds[kGrid] = {0.0f, 1.0f, 2.0f};
constexpr float kTurns[kGrid] = {-90.0f, 0.0f, 90.0f};

inline std::string JointName(int32_t joint) {
    return "joint" + std::to_string(joint);
}

// The key of joint j of entry e at key k: a turn about a joint-dependent axis and a small offset.
inline Transform KeyOf(int32_t entry, int32_t joint, int32_t key) {
    const float angle =
        0.05f * static_cast<float>(entry + 1) * std::sin(0.7f * static_cast<float>(key + joint));
    const float half = angle * 0.5f;
    const Quaternion rotation = (joint % 3) == 0   ? Quaternion(std::sin(half), 0.0f, 0.0f, std::cos(half))
                                : (joint % 3) == 1 ? Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half))
                                                   : Quaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
    return Transform(rotation, Vector3(0.1f, 0.01f * static_cast<float>(key % 3), 0.002f * entry));
}

class Rig {
public:
    Rig() {
        // A cache of the rig's own when none exists, gone with the rig: objects left in a cache
        // that outlives the test would be destroyed at exit, after the pools they use.
        if (!HandleObjectCache::HasTable()) {
            HandleObjectCache::CreateTable();
            mpOwnedCache = std::make_unique<HandleObjectCache>();
        }
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        RegisterBlendGraphTypes();
        SceneHooks::Get() = SceneHooks();

        auto* skeleton = new Skeleton();
        for (int32_t j = 0; j < kJoints; ++j) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(JointName(j).c_str());
            entry.mParentIndex = j == 0 ? -1 : j - 1;
            entry.mLocalPos = Vector3(0.1f, 0.0f, 0.0f);
            skeleton->mEntries.Push(entry);
        }
        mhSkeleton = Handle<Skeleton>(HandleObjectCache::SetCachedObject(
            Symbol("rig40.skl"), skeleton, GetMetaClassDescription<Skeleton>()));

        auto* scene = new Scene();
        scene->SetNameRaw(String("rig.scene"));
        mhScene = Cache("rig.scene", scene);
        mpAgent = scene->CreateAgentForEntry(scene->AddAgent(String("hero"), Handle<PropertySet>()), false);
        Agent::UpdatePending();

        auto* graph = new BlendGraph();
        graph->mNumDimensions = 2;
        graph->mNumGeometryDimensions = 2;
        graph->mParameters.Push(Symbol("speed"));
        graph->mParameters.Push(Symbol("turn"));
        BlendGridLookup2 lookup;
        for (int32_t s = 0; s < kGrid; ++s) {
            KeyframedValue<int32_t> inner;
            for (int32_t t = 0; t < kGrid; ++t) {
                const int32_t e = s * kGrid + t;
                graph->mEntries.Push(MakeEntry(e, kSpeeds[s], kTurns[t], kLengths[s]));
                inner.AddKey(kTurns[t], e, eTangentStepped);
            }
            lookup[kSpeeds[s]] = inner;
        }
        graph->mLookup = lookup;
        mhGraph = Cache("rig.bgh", graph);
        graph->SetSelfHandle(Handle<BlendGraph>(mhGraph));

        mpController = new PlaybackController();
        mpInstance = graph->CreateInstance(mpAgent, mpController, false);
        mpController->SetContribution(1.0f);
        mpController->Play();
        // The pose is computed in the thread's scratch area, as the frame jobs compute theirs.
        ThreadScratchCreate(kScratchBytes);
        // The controllers enter the mix once, as the frame's controller pass makes them.
        mpInstance->Update(0.0f);
        PlaybackController::UpdateAll(0.0f, 0.0f);
        AnimationValueInterfaceBase* pose =
            mpInstance->GetOutputAnimation().FindValue(Symbol("SkeletonPose"), nullptr, 8, 0);
        mpPoseMixer = pose;
        for (float& weight : mUnitWeights) {
            weight = 1.0f;
        }
    }
    ~Rig() {
        mpInstance.reset();
        mpController = nullptr;
        PlaybackController::KillAll();
        Scene::CloseAll();
        ThreadScratchDestroy();
        // The rig's objects leave the cache, so that another rig can take their names.
        HandleObjectCache::Unload(mhScene);
        HandleObjectCache::Unload(mhGraph);
        HandleObjectCache::Unload(mhSkeleton);
        if (mpOwnedCache) {
            mpOwnedCache.reset();
            HandleObjectCache::DestroyTable();
        }
    }

    bool IsReady() const {
        return mpAgent != nullptr && mpInstance != nullptr && mpInstance->GetEntryCount() == kGrid * kGrid &&
               mpPoseMixer != nullptr;
    }

    // The parameters of frame i: both sweep their whole range and beyond, out of step.
    static float SpeedAt(int64_t i) { return 1.0f + 1.1f * std::sin(0.031f * static_cast<float>(i)); }
    static float TurnAt(int64_t i) { return 100.0f * std::sin(0.017f * static_cast<float>(i) + 0.5f); }

    // One frame of the instance: parameters, update, output pose. Returns the first bone's x.
    float Frame(int64_t i) {
        PropertySet* props = mpAgent->GetAgentProps();
        props->SetKeyValue(Symbol("speed"), SpeedAt(i));
        props->SetKeyValue(Symbol("turn"), TurnAt(i));
        mpInstance->Update(kFrame);
        SkeletonPoseScratch scratch;
        SkeletonPose pose;
        pose.Init(mhSkeleton.GetObject());
        pose.Allocate(scratch, false);
        mpPoseMixer->ComputeValue(&pose, nullptr, 0.0f, mUnitWeights);
        return pose.mpTransforms != nullptr ? pose.mpTransforms[0] : 0.0f;
    }

    // The plain frame: the four entries around the parameters weighed bilinearly, each sampled
    // at its own time of a shared phase, blended into mReference.
    float ReferenceFrame(int64_t i) {
        const float speed = Clamp(SpeedAt(i), kSpeeds[0], kSpeeds[kGrid - 1]);
        const float turn = Clamp(TurnAt(i), kTurns[0], kTurns[kGrid - 1]);
        const int32_t s0 = speed >= kSpeeds[1] ? 1 : 0;
        const int32_t t0 = turn >= kTurns[1] ? 1 : 0;
        const float fs = (speed - kSpeeds[s0]) / (kSpeeds[s0 + 1] - kSpeeds[s0]);
        const float ft = (turn - kTurns[t0]) / (kTurns[t0 + 1] - kTurns[t0]);
        const int32_t corner[4] = {s0 * kGrid + t0, s0 * kGrid + t0 + 1, (s0 + 1) * kGrid + t0,
                                   (s0 + 1) * kGrid + t0 + 1};
        const float weight[4] = {(1.0f - fs) * (1.0f - ft), (1.0f - fs) * ft, fs * (1.0f - ft), fs * ft};
        float length = 0.0f;
        for (int32_t c = 0; c < 4; ++c) {
            length += weight[c] * kLengths[corner[c] / kGrid];
        }
        mPhase += kFrame / (length > 0.0f ? length : 1.0f);
        mPhase -= std::floor(mPhase);
        for (int32_t j = 0; j < kJoints; ++j) {
            Vector3 translation;
            Quaternion sum(0.0f, 0.0f, 0.0f, 0.0f);
            Quaternion first = Quaternion::Identity;
            for (int32_t c = 0; c < 4; ++c) {
                if (weight[c] <= 0.0f) {
                    continue;
                }
                const KeyframedValue<Transform>& keys = *mKeys[corner[c]][j];
                const float time = mPhase * kLengths[corner[c] / kGrid];
                ComputedValue<Transform> sample;
                const float one = 1.0f;
                const_cast<KeyframedValue<Transform>&>(keys).ComputeValue(&sample, nullptr, time, &one);
                translation = translation + sample.mValue.mTrans * weight[c];
                Quaternion q = sample.mValue.mRot;
                if (sum.LengthSquared() == 0.0f) {
                    first = q;
                } else if (Quaternion::Dot(first, q) < 0.0f) {
                    q = -q;
                }
                sum = Quaternion(sum.x + q.x * weight[c], sum.y + q.y * weight[c], sum.z + q.z * weight[c],
                                 sum.w + q.w * weight[c]);
            }
            sum.Normalize();
            SkeletonPose::SetBoneTransform(mReference, j, Transform(sum, translation));
        }
        return mReference[0];
    }

    Agent* mpAgent = nullptr;
    std::unique_ptr<BlendGraphInst> mpInstance;

private:
    static float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

    template <typename T>
    HandleBase Cache(const char* name, T* object) {
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
        HandleBase handle = HandleObjectCache::AddCachedObject(address, object, GetMetaClassDescription<T>());
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
            if constexpr (requires { object->SetOwnCacheRecord(info); }) {
                object->SetOwnCacheRecord(info);
            }
        }
        return handle;
    }

    BlendEntry MakeEntry(int32_t e, float speed, float turn, float length) {
        auto* animation = new Animation();
        const std::string name = "rig" + std::to_string(e) + ".anm";
        animation->mName = Symbol(name.c_str());
        animation->mLength = length;
        for (int32_t j = 0; j < kJoints; ++j) {
            auto* keys = new KeyframedValue<Transform>();
            keys->mName = Symbol(JointName(j).c_str());
            keys->mFlags = AnimationValueInterfaceBase::eValueFlag_Homogeneous;
            keys->SetValueKind(3);
            for (int32_t k = 0; k < kKeys; ++k) {
                keys->AddKey(length * static_cast<float>(k) / static_cast<float>(kKeys - 1), KeyOf(e, j, k),
                             eTangentKnot);
            }
            animation->AddValue(static_cast<AnimatedValueInterface<Transform>*>(keys));
            mKeys[e][j] = keys;
        }
        BlendEntry entry;
        entry.mParameterValues = Vector3(speed, turn, 0.0f);
        entry.mAnimOrChore.mhAnim = Handle<Animation>(Cache(name.c_str(), animation));
        entry.mfAnimOrChoreLength = length;
        for (const float fraction : {0.0f, 0.5f, 1.0f}) {
            CorrespondencePoint point;
            point.mfTime = fraction * length;
            entry.mCorrespondencePoints.Push(point);
        }
        return entry;
    }

    std::unique_ptr<HandleObjectCache> mpOwnedCache;
    Handle<Skeleton> mhSkeleton;
    HandleBase mhScene;
    HandleBase mhGraph;
    Ptr<PlaybackController> mpController;
    AnimationValueInterfaceBase* mpPoseMixer = nullptr;
    KeyframedValue<Transform>* mKeys[kGrid * kGrid][kJoints] = {};
    float mUnitWeights[kJoints] = {};
    float mPhase = 0.0f;
    alignas(16) float mReference[(kJoints / 4) * SkeletonPose::kLanesPerGroup * 4] = {};
};

} // namespace blend_graph_rig
