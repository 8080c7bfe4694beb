// Skeleton animation beside plain loops of the same arithmetic, in the same run:
// - SkeletonUpdate: the full update (mix, apply to the joint nodes, skin matrices) of a 60-joint
//   skeleton instance playing two SkeletonPoseValues (two knot keys per bone) under controllers
//   at two priorities, the higher at half weight, beside "Reference": flat arrays doing the same
//   per-bone slerp and lerp of both tracks, the half-weight blend, the parent-order compose and
//   the skin compose into 4x4 matrices.
// - SkeletonPoseBlend: the pose mixer's layer blend of two 60-bone poses (BlendSkeletonPoseLayer,
//   four bones at a time) beside "Reference": a scalar loop of the same arithmetic bone by bone,
//   kept scalar (vectorisation off for that function). Both give the same lanes (checked once).
// - SkeletonPoseTrackLength: one evaluation of a 20-bone pose track (a knot key every frame) at
//   times among its first keys, "Keys32768" a track of 32,768 keys beside "Reference" one of 8:
//   the cost must not grow with the track's length (at most 1.2 times the short track's).
// - SkeletonPoseDecode2: forward decoding of a second-form compressed pose stream (60 bones, a
//   key every 0.1 s on every channel, rotations absolute, translations delta after the first)
//   at 30 frames a second, beside "Reference": reading the same number of key rotations as plain
//   floats and normalising them.
#include "Animation/KeyframedValue.h"
#include "Animation/UnitBoneWeights.h"
#include "Core/Math/Matrix4.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseMixer.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace skeleton_bench {

// A multiple of four, so the bones fill 15 whole groups in the four-lane layouts below, and each
// key of the stream fills whole value blocks.
constexpr int32_t kJoints = 60;
constexpr float kFrame = 1.0f / 30.0f;

// Called by the benchmarks that need the handle cache and registered types, so each can run alone
// under a filter. The static flag lets only the first call in the process do the registration.
void EnsureSkeletonServices() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    bench::EnsureHandleCache();
    RegisterAnimationTypes();
    RegisterSkeletonTypes();
}

// Both half-angles stay within 0.6 radians, so each cosine is above 0.82 and w is positive before
// normalising. Each call advances the generator, so the order of calls decides which rotations a
// seed gives.
Quaternion RandomRotation(std::mt19937& random) {
    std::uniform_real_distribution<float> angle(-1.2f, 1.2f);
    Quaternion q = Quaternion(0.0f, 0.0f, std::sin(angle(random) * 0.5f), std::cos(angle(random) * 0.5f)) *
                   Quaternion(std::sin(angle(random) * 0.5f), 0.0f, 0.0f, std::cos(angle(random) * 0.5f));
    // The blends and slerps treat these as unit rotations, and the product is not relied on to
    // have length one by itself.
    q.Normalize();
    return q;
}

// --- SkeletonUpdate ---

// Joint i hangs under (i - 1) / 2, 0.1 along x.
int32_t ParentOf(int32_t joint) {
    // Joints 5 and 6 both give 2, and joint 0 gives -1 for the root. A parent's index is smaller
    // than its child's, which lets the reference compose the hierarchy in one forward pass.
    return joint == 0 ? -1 : (joint - 1) / 2;
}

// Indexed by key first, then joint. Key 0 stands at time 0 and key 1 at time 1, as MakePoseValue
// writes them.
struct Track {
    Transform mKeys[2][kJoints];
};

Track MakeTrack(std::mt19937& random) {
    Track track;
    for (auto& key : track.mKeys) {
        for (Transform& bone : key) {
            // The translation is the same in every key, so only the rotations change over time.
            // The lerp of translations is still computed, and still costs its time.
            bone = Transform(RandomRotation(random), Vector3(0.1f, 0.01f, 0.0f));
        }
    }
    return track;
}

// Builds the engine's form of a Track, so both sides of SkeletonUpdate animate the same keys. The
// caller owns the returned object; UpdateFixture deletes it in its destructor.
SkeletonPoseValue* MakePoseValue(const Track& track) {
    auto* value = new SkeletonPoseValue();
    value->mName = Symbol("pose");
    value->SetValueKind(8);
    DCArray<SkeletonPoseValue::BoneEntry> bones;
    for (int32_t j = 0; j < kJoints; ++j) {
        SkeletonPoseValue::BoneEntry bone;
        // The same names are given to the skeleton's entries in UpdateFixture; the two loops must
        // go on building them alike.
        bone.mName = Symbol(("joint" + std::to_string(j)).c_str());
        bones.Push(bone);
    }
    DCArray<SkeletonPoseValue::Sample> samples;
    for (int32_t k = 0; k < 2; ++k) {
        SkeletonPoseValue::Sample sample;
        sample.mTime = static_cast<float>(k);
        for (int32_t j = 0; j < kJoints; ++j) {
            // Values and tangents are pushed in the order of the bone list, so position j in a
            // sample belongs to bone j.
            sample.mValues.Push(track.mKeys[k][j]);
            sample.mTangents.Push(eTangentKnot);
        }
        samples.Push(sample);
    }
    value->SetTrack(std::move(bones), std::move(samples));
    return value;
}

// Holds one complete scene for SkeletonUpdate. The reference builds it too, for the same tracks
// and the inverse rest poses. The instance and the pose values are owned through raw pointers and
// deleted in the destructor, so a fixture must not be copied.
struct UpdateFixture {
    UpdateFixture() {
        EnsureSkeletonServices();
        std::mt19937 random(57);
        // Both tracks come from one generator in turn, so they differ from each other but are the
        // same in every fixture.
        mTracks[0] = MakeTrack(random);
        mTracks[1] = MakeTrack(random);
        auto* skeleton = new Skeleton();
        for (int32_t j = 0; j < kJoints; ++j) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(("joint" + std::to_string(j)).c_str());
            entry.mParentIndex = ParentOf(j);
            entry.mLocalPos = Vector3(0.1f, 0.0f, 0.0f);
            skeleton->mEntries.Push(entry);
        }
        // The skeleton is handed to the cache and held through this handle; the destructor does
        // not delete it.
        mhSkeleton = Handle<Skeleton>(HandleObjectCache::SetCachedObject(
            Symbol("bench60.skl"), skeleton, GetMetaClassDescription<Skeleton>()));
        mpParent = new Node();
        mpInstance = skeleton->CreateInstance(nullptr, mpParent.Get(), mhSkeleton);
        for (int32_t i = 0; i < 2; ++i) {
            mValues[i] = MakePoseValue(mTracks[i]);
            mControllers[i] = new PlaybackController();
            // Matches the key times 0 and 1, so a controller time is also the fraction between the
            // two keys.
            mControllers[i]->mLength = 1.0f;
            // Controller 0 gets priority 10 at full contribution, controller 1 priority 20 at
            // half. The reference's fixed 0.5 blend of its two layers stands for exactly this
            // set-up, so a change here needs the same change there.
            mControllers[i]->SetPriority(10 + 10 * i);
            mControllers[i]->SetContribution(i == 0 ? 1.0f : 0.5f);
            mpInstance->AddValue(mControllers[i].Get(), mValues[i], HandleBase(), nullptr);
            mControllers[i]->Play();
        }
        PlaybackController::UpdateAll(0.0f, 0.0f);
        for (int32_t j = 0; j < kJoints; ++j) {
            const Transform rest = mpInstance->GetNodeEntry(j)->mRestXform;
            // The conjugate is the inverse only for a unit rotation. The inverse translation is
            // the negated one turned by that inverse: a rest pose with no rotation at (0.2, 0, 0)
            // gives (-0.2, 0, 0), and composing the two gives identity.
            const Quaternion inverse = rest.mRot.Conjugate();
            mInverseRest[j] = Transform(inverse, Vector3::RotateByQuaternion(-rest.mTrans, inverse));
        }
    }
    ~UpdateFixture() {
        // Controllers are detached while the instance still exists, then the instance is deleted,
        // and only then the values it was playing. The parent node is let go last.
        for (int32_t i = 0; i < 2; ++i) {
            mpInstance->RemoveController(mControllers[i].Get());
            mControllers[i]->Stop();
        }
        delete mpInstance;
        for (SkeletonPoseValue* value : mValues) {
            delete value;
        }
        mpParent = nullptr;
    }

    Track mTracks[2];
    Handle<Skeleton> mhSkeleton;
    Ptr<Node> mpParent;
    SkeletonInstance* mpInstance = nullptr;
    SkeletonPoseValue* mValues[2] = {};
    Ptr<PlaybackController> mControllers[2];
    Transform mInverseRest[kJoints];
};

void UpdateEngine(benchmark::State& state) {
    UpdateFixture fixture;
    float time = 0.0f;
    for (auto _ : state) {
        // Steps one frame at a time and goes back to 0 rather than pass the last key at 1. The
        // first iteration therefore runs at one frame, not at 0. UpdateReference steps
        // identically.
        time = time + kFrame > 1.0f ? 0.0f : time + kFrame;
        fixture.mControllers[0]->SetTime(time);
        fixture.mControllers[1]->SetTime(time);
        fixture.mpInstance->Update(false, true);
        benchmark::DoNotOptimize(fixture.mpInstance->GetBoneMatrices());
    }
}

// Does the work of one update on flat arrays in three stages: sample both tracks, blend them per
// joint, then compose down the hierarchy and into skin matrices. The engine instance inside the
// fixture is not updated in the loop.
void UpdateReference(benchmark::State& state) {
    UpdateFixture fixture;
    Transform layer[2][kJoints];
    Transform world[kJoints];
    Matrix4 skin[kJoints];
    float time = 0.0f;
    for (auto _ : state) {
        time = time + kFrame > 1.0f ? 0.0f : time + kFrame;
        for (int32_t t = 0; t < 2; ++t) {
            const Track& track = fixture.mTracks[t];
            for (int32_t j = 0; j < kJoints; ++j) {
                const Transform& a = track.mKeys[0][j];
                const Transform& b = track.mKeys[1][j];
                // The keys lie at 0 and 1, so time serves directly as the interpolation factor.
                Quaternion r = Quaternion::Slerp(a.mRot, b.mRot, time);
                r.Normalize();
                layer[t][j] = Transform(r, a.mTrans + (b.mTrans - a.mTrans) * time);
            }
        }
        for (int32_t j = 0; j < kJoints; ++j) {
            const Transform& low = layer[0][j];
            const Transform& high = layer[1][j];
            // A rotation and its negation are the same rotation. With a negative dot product the
            // low layer is flipped first; without that, two nearly opposite quaternions would
            // cancel to almost zero at equal weights.
            const float sign = Quaternion::Dot(low.mRot, high.mRot) < 0.0f ? -1.0f : 1.0f;
            Quaternion r(
                low.mRot.x * sign * 0.5f + high.mRot.x * 0.5f, low.mRot.y * sign * 0.5f + high.mRot.y * 0.5f,
                low.mRot.z * sign * 0.5f + high.mRot.z * 0.5f, low.mRot.w * sign * 0.5f + high.mRot.w * 0.5f);
            r.Normalize();
            const Transform local(r, low.mTrans + (high.mTrans - low.mTrans) * 0.5f);
            const int32_t parent = ParentOf(j);
            // The parent's entry was already written in this same pass, since its index is lower.
            // Joint 4, for example, reads world[1].
            world[j] = parent < 0 ? local : world[parent].Compose(local);
            // Multiplying by the inverse rest pose leaves only the movement away from rest: a
            // joint standing in its rest pose gives an identity skin matrix.
            const Transform s = world[j].Compose(fixture.mInverseRest[j]);
            skin[j].SetRotationTranslation(s.mRot, s.mTrans);
        }
        benchmark::DoNotOptimize(skin);
    }
}

// --- SkeletonPoseBlend ---

constexpr int32_t kBlendLanes = kJoints * SkeletonPose::kLanesPerGroup;

// Two random poses with a weight per bone, laid out as the mixer takes them. The fixed seed gives
// the engine and the reference the same input.
struct BlendData {
    BlendData() {
        std::mt19937 random(29);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<float> weight(0.1f, 1.0f);
        for (int32_t p = 0; p < 2; ++p) {
            for (int32_t b = 0; b < kJoints; ++b) {
                const Quaternion r = RandomRotation(random);
                const float values[7] = {unit(random), unit(random), unit(random), r.x, r.y, r.z, r.w};
                for (int32_t c = 0; c < 7; ++c) {
                    // Four bones share a group of 28 floats, seven channels of four lanes each:
                    // translation x, y, z, then rotation x, y, z, w. Channel 4 (rotation y) of
                    // bone 6 is at 1 * 28 + 4 * 4 + 2 = 46.
                    mLanes[p][(b / 4) * 28 + c * 4 + b % 4] = values[c];
                }
                mWeights[p][b] = weight(random);
            }
        }
        for (int32_t b = 0; b < kJoints; ++b) {
            // The weight each bone ends with once both layers are in, which is what the running
            // weight reaches in ScalarBlend. It must be at least the layer's weight, so that the
            // blend factor never exceeds 1.
            mOutWeights[b] = std::max(mWeights[0][b], mWeights[1][b]);
        }
    }
    float mLanes[2][kBlendLanes];
    float mWeights[2][kJoints];
    float mOutWeights[kJoints];
};

// The same arithmetic bone by bone, kept scalar.
#if defined(__clang__)
#define BENCH_NO_VECTORIZE
#else
#define BENCH_NO_VECTORIZE __attribute__((optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#endif
// Blends layer l into o in place, and raises the running weights. BlendEngine compares the result
// bit by bit with the mixer's, so even reordering a sum here, harmless in ordinary arithmetic, can
// make that check fail.
BENCH_NO_VECTORIZE void ScalarBlend(float* o, const float* l, const float* layerWeights,
                                    const float* outWeights, float* running, int32_t bones) {
#if defined(__clang__)
#pragma clang loop vectorize(disable) interleave(disable)
#endif
    for (int32_t b = 0; b < bones; ++b) {
        const auto at = [b](int32_t c) { return (b / 4) * 28 + c * 4 + b % 4; };
        const float q = layerWeights[b];
        // The layer's share of the final weight. A layer weight of 0.2 against a final 0.8 moves
        // the bone a quarter of the way; when the layer has the larger weight the factor is 1 and
        // it replaces the base. The floor keeps a zero weight from dividing by zero.
        const float f = q / std::max(outWeights[b], 1e-6f);
        running[b] = std::max(running[b], q);
        for (int32_t c = 0; c < 3; ++c) {
            o[at(c)] = o[at(c)] + (l[at(c)] - o[at(c)]) * f;
        }
        float dot = 0.0f;
        // The dot product needs all four base components, so it is finished before the next loop
        // starts to overwrite them.
        for (int32_t c = 3; c < 7; ++c) {
            dot += o[at(c)] * l[at(c)];
        }
        float lengthSquared = 0.0f;
        for (int32_t c = 3; c < 7; ++c) {
            const float start = dot < 0.0f ? -o[at(c)] : o[at(c)];
            o[at(c)] = start + (l[at(c)] - start) * f;
            lengthSquared += o[at(c)] * o[at(c)];
        }
        // A straight blend of two unit quaternions is shorter than one unless they agree, so the
        // result is scaled back. The floor avoids a division by zero when they cancel out.
        const float inverse = 1.0f / std::sqrt(std::max(lengthSquared, 1e-6f));
        for (int32_t c = 3; c < 7; ++c) {
            o[at(c)] *= inverse;
        }
    }
}

void BlendEngine(benchmark::State& state) {
    const BlendData data;
    float out[kBlendLanes];
    float running[kJoints];
    {
        // Checked once: the same lanes as the scalar loop.
        float scalar[kBlendLanes];
        float scalarRunning[kJoints];
        std::memcpy(out, data.mLanes[0], sizeof(out));
        std::memcpy(scalar, data.mLanes[0], sizeof(scalar));
        std::memcpy(running, data.mWeights[0], sizeof(running));
        std::memcpy(scalarRunning, data.mWeights[0], sizeof(scalarRunning));
        BlendSkeletonPoseLayer(out, data.mLanes[1], data.mWeights[1], data.mOutWeights, running, kJoints,
                               false);
        ScalarBlend(scalar, data.mLanes[1], data.mWeights[1], data.mOutWeights, scalarRunning, kJoints);
        // Compares bits, not values within a tolerance. On a mismatch the benchmark reports an
        // error and returns before timing anything.
        if (std::memcmp(out, scalar, sizeof(out)) != 0 ||
            std::memcmp(running, scalarRunning, sizeof(running)) != 0) {
            state.SkipWithError("the blend differs from the scalar loop");
            return;
        }
    }
    for (auto _ : state) {
        // The blend works in place, so each iteration restores the base pose and weights.
        // Otherwise later iterations would blend an already blended pose. BlendReference makes the
        // same copies, so their cost falls on both sides.
        std::memcpy(out, data.mLanes[0], sizeof(out));
        std::memcpy(running, data.mWeights[0], sizeof(running));
        BlendSkeletonPoseLayer(out, data.mLanes[1], data.mWeights[1], data.mOutWeights, running, kJoints,
                               false);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(running);
    }
}

void BlendReference(benchmark::State& state) {
    const BlendData data;
    float out[kBlendLanes];
    float running[kJoints];
    for (auto _ : state) {
        std::memcpy(out, data.mLanes[0], sizeof(out));
        std::memcpy(running, data.mWeights[0], sizeof(running));
        ScalarBlend(out, data.mLanes[1], data.mWeights[1], data.mOutWeights, running, kJoints);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(running);
    }
}

// --- SkeletonPoseDecode2 ---

constexpr float kStreamDuration = 10.0f;
// Both ends are keyed: key 0 at 0 s and key 100 at 10 s.
constexpr int32_t kStreamKeys = 101; // every 0.1 s

// Writes in the machine's byte order at a byte offset. The vector must already reach at least four
// bytes past that offset, as nothing is grown here.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// A stream of kJoints bones: every channel keyed every 0.1 s, key k of each channel placed where
// key k - 1 is reached; rotations absolute (w rebuilt), translations absolute first then deltas.
// Also the key rotations as plain floats (key, bone, x y z w), for the reference.
std::vector<uint8_t> MakeStream(std::vector<float>& plainRotations) {
    std::mt19937 random(57);
    std::uniform_int_distribution<uint32_t> narrow(400, 620);
    std::uniform_int_distribution<uint32_t> wide(480000, 570000);
    std::vector<uint8_t> values;
    std::vector<uint32_t> events;
    size_t blockAt[4] = {};
    // A count of four means the block is full, so the first value of each kind opens a new block.
    // Kinds 0 and 2 are wide, kind 1 is narrow, and kind 3 is not added.
    int used[4] = {4, 4, 4, 4};
    const auto add = [&](int kind, uint32_t x, uint32_t y, uint32_t z) {
        const bool isWide = kind % 2 == 0;
        // Blocks of all kinds share one byte array in the order they are opened. A narrow block is
        // four 32-bit words; a wide one is four low words followed by four high words.
        if (used[kind] == 4) {
            blockAt[kind] = values.size();
            values.resize(values.size() + (isWide ? 32 : 16), 0);
            used[kind] = 0;
        }
        const int lane = used[kind]++;
        // The low word takes 10 bits of x and 11 each of y and z; a wide value puts the next 10,
        // 11 and 11 bits in its high word. For x = 480001 the low part is 769 and the high part
        // 468, as 468 * 1024 + 769 = 480001.
        uint32_t low = (x & 0x3FFu) | ((y & 0x7FFu) << 10) | ((z & 0x7FFu) << 21);
        if (isWide) {
            const uint32_t high = (x >> 10) | ((y >> 11) << 10) | ((z >> 11) << 21);
            std::memcpy(values.data() + blockAt[kind] + lane * 4, &low, 4);
            std::memcpy(values.data() + blockAt[kind] + 16 + lane * 4, &high, 4);
        } else {
            std::memcpy(values.data() + blockAt[kind] + lane * 4, &low, 4);
        }
    };
    plainRotations.clear();
    for (int32_t key = 0; key < kStreamKeys; ++key) {
        // Time is scaled to 16 bits, so it fits below the bone fields: key 1 becomes 655, key 50
        // becomes 32768 and key 100 becomes 65535.
        const uint32_t time = static_cast<uint32_t>(std::lround(key * 0.1 / kStreamDuration * 65535.0));
        for (uint32_t bone = 0; bone < kJoints; ++bone) {
            // Bits 16 and 17 hold the bone's lane and the bits from 18 up its group of four. Bone
            // 6 is lane 2 of group 1. The top two bits stay free to mark the channel: bit 31 for a
            // translation delta, bit 30 for a rotation, neither for an absolute translation.
            const uint32_t where = ((bone % 4) << 16) | ((bone / 4) << 18);
            if (key == 0) {
                add(0, wide(random), wide(random) * 4, wide(random) * 4);
                events.push_back(time | where);
            } else {
                add(1, narrow(random), narrow(random) * 2, narrow(random) * 2);
                events.push_back(time | where | (1u << 31));
            }
            // Kept in locals because the same three numbers go into the stream and, decoded, into
            // the plain floats.
            const uint32_t rx = wide(random);
            const uint32_t ry = wide(random) * 4;
            const uint32_t rz = wide(random) * 4;
            add(2, rx, ry, rz);
            events.push_back(time | where | (1u << 30));
            // The drawn range decodes to about -0.06 to 0.062 on each axis, so the rebuilt w stays
            // above 0.99 and the clamp under the root is only a guard.
            const float x = rx * 1.3487004e-6f - 0.70710677f;
            const float y = ry * 3.3717487e-7f - 0.70710677f;
            const float z = rz * 3.3717487e-7f - 0.70710677f;
            plainRotations.insert(plainRotations.end(),
                                  {x, y, z, std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z))});
        }
    }
    // The parts follow one another: 96 bytes of header, the value blocks, 8 bytes of name per
    // bone, then 4 bytes per event. Here that is 96 + 72960 + 480 + 48480 = 122016 bytes.
    const size_t namesAt = 96 + values.size();
    std::vector<uint8_t> bytes(namesAt + 8 * kJoints + 4 * events.size(), 0);
    const float header[18] = {-0.05f, -0.05f, -0.05f, 0.1f,  0.1f,  0.1f,  -0.5f, -0.5f, -0.5f,
                              1.0f,   1.0f,   1.0f,   -1.0f, -1.0f, -1.0f, 2.0f,  2.0f,  2.0f};
    // The 18 floats fill bytes 0 to 71, the duration follows at 72, the bone count at 76 and the
    // size of the value blocks at 80. Header bytes not written keep the zero the vector was filled
    // with.
    std::memcpy(bytes.data(), header, sizeof(header));
    std::memcpy(bytes.data() + 72, &kStreamDuration, 4);
    const uint16_t bones = kJoints;
    std::memcpy(bytes.data() + 76, &bones, 2);
    const uint64_t valueBytes = values.size();
    std::memcpy(bytes.data() + 80, &valueBytes, 8);
    std::memcpy(bytes.data() + 96, values.data(), values.size());
    for (int32_t bone = 0; bone < kJoints; ++bone) {
        // Names are stored in bone order, the same numbering the events use for lane and group.
        const uint64_t name = Symbol(("joint" + std::to_string(bone)).c_str()).GetCRC();
        std::memcpy(bytes.data() + namesAt + 8 * bone, &name, 8);
    }
    for (size_t i = 0; i < events.size(); ++i) {
        Put32(bytes, namesAt + 8 * kJoints + 4 * i, events[i]);
    }
    return bytes;
}

void DecodeEngine(benchmark::State& state) {
    EnsureSkeletonServices();
    std::vector<float> plain;
    const std::vector<uint8_t> stream = MakeStream(plain);
    CompressedSkeletonPoseKeys2 value;
    if (!value.SetData(stream.data(), static_cast<uint32_t>(stream.size()))) {
        state.SkipWithError("the stream was refused");
        return;
    }
    // The skeleton and the scratch are declared before the pose that is set up from them, so they
    // outlive it. Init comes before Allocate.
    Skeleton skeleton;
    for (int32_t j = 0; j < kJoints; ++j) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(("joint" + std::to_string(j)).c_str());
        skeleton.mEntries.Push(entry);
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    SkeletonPoseScratch scratch;
    SkeletonPose pose;
    pose.Init(&skeleton);
    pose.Allocate(scratch, false);
    float time = 0.0f;
    for (auto _ : state) {
        // Time runs forward through the ten seconds and then jumps back to 0, so about one
        // iteration in 300 includes a restart of the stream.
        time = time + kFrame > kStreamDuration ? 0.0f : time + kFrame;
        value.ComputeValue(&pose, controller.Get(), time, UnitBoneWeights);
        benchmark::DoNotOptimize(pose.mpTransforms);
    }
    controller->DeleteAllObjData();
}

void DecodeReference(benchmark::State& state) {
    std::vector<float> plain;
    // Called only for the plain rotations; the returned bytes are dropped.
    MakeStream(plain);
    std::vector<float> out(4 * kJoints);
    float time = 0.0f;
    for (auto _ : state) {
        time = time + kFrame > kStreamDuration ? 0.0f : time + kFrame;
        // Truncation picks the key at or before the time: 0.25 s reads key 2. The minimum keeps
        // the index on the last key, 100.
        const int32_t key = std::min(static_cast<int32_t>(time * 10.0f), kStreamKeys - 1);
        const float* rotations = plain.data() + static_cast<size_t>(key) * kJoints * 4;
        for (int32_t bone = 0; bone < kJoints; ++bone) {
            const float* q = rotations + bone * 4;
            const float inverse = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (int32_t c = 0; c < 4; ++c) {
                out[bone * 4 + c] = q[c] * inverse;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// --- SkeletonPoseTrackLength ---

constexpr int32_t kTrackBones = 20;

// A pose track of kTrackBones bones with a knot key every frame.
SkeletonPoseValue* MakeTrackOfKeys(int32_t keys) {
    std::mt19937 random(91);
    DCArray<SkeletonPoseValue::BoneEntry> bones;
    for (int32_t j = 0; j < kTrackBones; ++j) {
        SkeletonPoseValue::BoneEntry bone;
        bone.mName = Symbol(("joint" + std::to_string(j)).c_str());
        bones.Push(bone);
    }
    DCArray<SkeletonPoseValue::Sample> samples;
    for (int32_t k = 0; k < keys; ++k) {
        SkeletonPoseValue::Sample sample;
        sample.mTime = static_cast<float>(k) * kFrame;
        for (int32_t j = 0; j < kTrackBones; ++j) {
            sample.mValues.Push(Transform(RandomRotation(random), Vector3(0.1f, 0.01f, 0.0f)));
            sample.mTangents.Push(eTangentKnot);
        }
        samples.Push(sample);
    }
    auto* value = new SkeletonPoseValue();
    value->mName = Symbol("track");
    value->SetValueKind(8);
    value->SetTrack(std::move(bones), std::move(samples));
    return value;
}

// One evaluation of a track, at the same seven times for every length (halfway between each
// pair of the first eight keys, in turn): what may grow with the length is the work done per
// call over the track, not the data read, which is the same.
void TrackLength(benchmark::State& state, int32_t keys) {
    EnsureSkeletonServices();
    SkeletonPoseValue* value = MakeTrackOfKeys(keys);
    Skeleton skeleton;
    for (int32_t j = 0; j < kTrackBones; ++j) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(("joint" + std::to_string(j)).c_str());
        skeleton.mEntries.Push(entry);
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    SkeletonPoseScratch scratch;
    SkeletonPose pose;
    pose.Init(&skeleton);
    pose.Allocate(scratch, false);
    int32_t key = 0;
    for (auto _ : state) {
        // Runs through 1 to 6 and then 0. The latest time is 6.5 frames, before key 7, the last
        // key of the eight-key track, so neither length is evaluated past its end.
        key = key == 6 ? 0 : key + 1;
        value->ComputeValue(&pose, controller.Get(), (static_cast<float>(key) + 0.5f) * kFrame,
                            UnitBoneWeights);
        benchmark::DoNotOptimize(pose.mpTransforms);
    }
    controller->DeleteAllObjData();
    // Building the track and deleting it both lie outside the timed loop, so the long track's
    // set-up does not count.
    delete value;
}

void TrackOf8(benchmark::State& state) {
    TrackLength(state, 8);
}

void TrackOf32768(benchmark::State& state) {
    TrackLength(state, 32768);
}

} // namespace skeleton_bench

// The part before the slash pairs a reference with its engine run, and each reference is
// registered just ahead of its partner.
BENCHMARK(skeleton_bench::UpdateReference)->Name("SkeletonUpdate/Reference");
BENCHMARK(skeleton_bench::UpdateEngine)->Name("SkeletonUpdate/Engine");
BENCHMARK(skeleton_bench::BlendReference)->Name("SkeletonPoseBlend/Reference");
BENCHMARK(skeleton_bench::BlendEngine)->Name("SkeletonPoseBlend/Engine");
BENCHMARK(skeleton_bench::DecodeReference)->Name("SkeletonPoseDecode2/Reference");
BENCHMARK(skeleton_bench::DecodeEngine)->Name("SkeletonPoseDecode2/Engine");
// Here the reference is the engine's own evaluation on the short track, not a separate loop, so
// the ratio of the pair shows only the effect of length.
BENCHMARK(skeleton_bench::TrackOf8)->Name("SkeletonPoseTrackLength/Reference");
BENCHMARK(skeleton_bench::TrackOf32768)->Name("SkeletonPoseTrackLength/Keys32768");
