// Where spawn points come from beyond the plain volumes: the bones of the spawn agent's
// skeleton (chosen by name, length, end bones and the attach node), the boxes of those bones
// in its mesh, the particles of another emitter, the line towards the target, and which
// sprite animation each particle plays.
#include "Engine/GameEngine/Particles/ParticleBucketTestSupport.h"
#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"

#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Mesh/D3DMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace particle_emitter_sampling_test {

using particle_emitter_test_support::EmitterFixture;

// Drives a real emitter through its keys and reads back what it worked out: the bone list, single
// sampled points, or the records in its particle bucket. Each test builds the scene with
// MakeEmitter, sets keys on mpAgent or the source agent, and then calls Advance, often with 0
// seconds, so that agents and bone lists are resolved without time passing. Keys persist within a
// test, so a later section inherits what an earlier one left set. Expected numbers come from the
// small skeleton, mesh and sprite built by the helpers, and changing those helpers means reworking
// the numbers.
const Symbol kSpawnRateKey = ParticleEmitterKeys::kSpawnRate;
const Symbol kLifeMinKey = ParticleEmitterKeys::kLifeMin;
const Symbol kLifeMaxKey = ParticleEmitterKeys::kLifeMax;
const Symbol kSpawnShapeKey = ParticleEmitterKeys::kSpawnShape;
const Symbol kSpawnVolumeSizeKey = ParticleEmitterKeys::kSpawnVolumeSize;
const Symbol kSpawnRandomnessKey = ParticleEmitterKeys::kSpawnRandomness;
const Symbol kParticleCountKey = ParticleEmitterKeys::kParticleCount;
const Symbol kSpawnAgentKey = ParticleEmitterKeys::kSpawnAgent;
const Symbol kTargetAgentKey = ParticleEmitterKeys::kTargetAgent;
const Symbol kBoneSelectionKey = ParticleEmitterKeys::kBoneSelection;
const Symbol kBoneNamesKey = ParticleEmitterKeys::kBoneNames;
const Symbol kBoneNamesIncludeKey = ParticleEmitterKeys::kBoneNamesInclude;
const Symbol kSkipEndBonesKey = ParticleEmitterKeys::kSkipEndBones;
const Symbol kBoneLengthMinKey = ParticleEmitterKeys::kBoneLengthMin;
const Symbol kBoneLengthMaxKey = ParticleEmitterKeys::kBoneLengthMax;
const Symbol kSourceColorWeightKey = ParticleEmitterKeys::kSourceColorWeight;
const Symbol kSpriteKey = ParticleEmitterKeys::kSprite;
const Symbol kSpriteAnimationsKey = ParticleEmitterKeys::kSpriteAnimations;
const Symbol kSpriteAnimationTypeKey = ParticleEmitterKeys::kSpriteAnimationType;
const Symbol kSpriteAnimationSelectionKey = ParticleEmitterKeys::kSpriteAnimationSelection;
const Symbol kCountTypeKey = ParticleEmitterKeys::kParticleCountType;
const Symbol kBurstDurationKey = ParticleEmitterKeys::kBurstDuration;
const Symbol kSizeMinKey = ParticleEmitterKeys::kSizeMin;
const Symbol kSizeMaxKey = ParticleEmitterKeys::kSizeMax;
const Symbol kGroupScaleWeightKey = ParticleEmitterKeys::kGroupScaleWeight;

class ParticleEmitterSamplingTest : public EmitterFixture {
protected:
    // The base fixture is set up first. The render object types are then registered because
    // MakeBody attaches a RenderObject_Mesh to a node through its class description.
    void SetUp() override {
        EmitterFixture::SetUp();
        RegisterRenderObjectTypes();
    }

    // Selects the spawn shape by its raw enum value. The tests use 4 for the line to the target, 5
    // and 6 for another emitter's particles, 7 for the bone chain and 8 for the bone boxes.
    void Shape(int32_t value) {
        EnumEmitterSpawnShape shape;
        shape.mVal = value;
        SetKey(mpAgent, kSpawnShapeKey, shape);
    }
    static DCArray<Symbol> Names(const std::vector<const char*>& names) {
        DCArray<Symbol> out;
        for (const char* name : names) {
            out.Push(Symbol(name));
        }
        return out;
    }

    // "body": a skeleton root (0) with A (1) one unit up, B (2) one more up, C (3) one unit
    // along x from B and D (4) two units along z from A; a mesh whose box for A is 2 x 1 x 2.
    Agent* MakeBody() {
        // The agent must already be in the scene, so callers list "body" among the extra agents
        // given to MakeEmitter before they come here.
        Agent* body = Find("body", mpScene);
        EXPECT_NE(body, nullptr);
        auto* skeleton = new Skeleton();
        struct Joint {
            const char* mName;
            int32_t mParent;
            Vector3 mPosition;
        };
        // Each position is relative to the parent joint, and the array index is the bone index the
        // tests expect. From the body's origin, A ends at (0, 1, 0), B at (0, 2, 0), C at (1, 2,
        // 0) and D at (0, 1, 2). A bone runs from its parent to its own joint, so the lengths are
        // 1, 1, 1 and 2, and the root has none.
        const Joint joints[] = {{"root", -1, {0.0f, 0.0f, 0.0f}},
                                {"A", 0, {0.0f, 1.0f, 0.0f}},
                                {"B", 1, {0.0f, 1.0f, 0.0f}},
                                {"C", 2, {1.0f, 0.0f, 0.0f}},
                                {"D", 1, {0.0f, 0.0f, 2.0f}}};
        for (const Joint& joint : joints) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(joint.mName);
            entry.mParentIndex = joint.mParent;
            entry.mLocalPos = joint.mPosition;
            skeleton->mEntries.Push(entry);
        }
        // The skeleton is registered under a name because CreateInstance takes a handle as well as
        // the body's node.
        Handle<Skeleton> handle(HandleObjectCache::SetCachedObject(Symbol("body.skl"), skeleton,
                                                                   GetMetaClassDescription<Skeleton>()));
        EXPECT_NE(skeleton->CreateInstance(body, body->mpNode.Get(), handle), nullptr);

        auto* mesh = new D3DMesh;
        HandleObjectCache::SetCachedObject(Symbol("body.d3dmesh"), mesh, GetMetaClassDescription<D3DMesh>());
        // The box carries the name of joint A. No other joint has a box in this mesh, which is why
        // the box samples are drawn with A alone selected.
        K4MeshBoneEntry* bone = mesh->mMeshData.mBones.AppendDefault();
        bone->mBoneName = Symbol("A");
        bone->mBoundingBox.mMin = Vector3(-1.0f, 0.0f, -1.0f);
        bone->mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
        Ptr<Scene> scene(mpScene);
        auto* object = new RenderObject_Mesh(scene);
        auto& instance =
            *object->mMeshInstanceList.emplace_back(std::make_unique<RenderObject_Mesh::MeshInstance>());
        // Names the mesh registered above, so the two strings must stay equal.
        instance.mhD3DMesh = Handle<D3DMesh>("body.d3dmesh");
        instance.mpRenderObject = object;
        EXPECT_TRUE(body->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Mesh>(), Symbol(), object));
        return body;
    }

    // The emitter with a source emitter "src" that spawns 10 particles a second, each living
    // 5 seconds; null when either is missing.
    ParticleEmitter* MakeWithSource(Agent** srcAgent, ParticleEmitter** src) {
        // Both out parameters are written before the null check, so a caller can assert on the
        // returned emitter and on the source separately. The keys are set once both are known to
        // exist.
        ParticleEmitter* emitter = MakeEmitter({}, {}, {{"src", AgentModuleRegistry::eSlot_ParticleEmitter}});
        *srcAgent = Find("src", mpScene);
        *src = ParticleEmitter::Of(*srcAgent);
        if (emitter == nullptr || *src == nullptr) {
            return nullptr;
        }
        SetKey(*srcAgent, kSpawnRateKey, 10.0f);
        SetKey(*srcAgent, kLifeMinKey, 5.0f);
        SetKey(*srcAgent, kLifeMaxKey, 5.0f);
        return emitter;
    }

    // Advancing by 0 seconds lets the emitter rebuild its bone list from the keys just set,
    // without ageing particles. The list is copied out in the emitter's order, so comparisons
    // check order as well as content.
    std::vector<int32_t> Bones(ParticleEmitter* emitter) {
        emitter->Advance(0.0f);
        std::vector<int32_t> out;
        for (int32_t i = 0; i < emitter->mBoneIndices.GetSize(); ++i) {
            out.push_back(emitter->mBoneIndices[i]);
        }
        return out;
    }
};

TEST_F(ParticleEmitterSamplingTest, BoneListsFollowNamesLengthsEndBonesAndTheAttachNode) {
    ParticleEmitter* emitter = MakeEmitter({}, {}, {{"body", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    MakeBody();
    Shape(7);
    SetKey(mpAgent, kSpawnAgentKey, Symbol("body"));
    // One row of filter settings with the expected bone indices and the summed length of those
    // bones.
    struct Case {
        const char* mWhat;
        std::vector<const char*> mNames;
        bool mbInclude;
        bool mbSkipEnd;
        float mMin;
        float mMax;
        std::vector<int32_t> mBones;
        float mChain;
    };
    // With lengths A 1, B 1, C 1 and D 2, all four bones make a chain of 5. C and D have no
    // children, so skipping end bones leaves A and B with 2. The window 1.5 to 3 admits D alone,
    // and 0.5 to 1.5 would drop D even without the exclusion.
    const Case cases[] = {
        {"all bones with a parent", {}, false, false, 0.0f, 999999.0f, {1, 2, 3, 4}, 5.0f},
        {"include A and B", {"A", "B"}, true, false, 0.0f, 999999.0f, {1, 2}, 2.0f},
        {"exclude A and B", {"A", "B"}, false, false, 0.0f, 999999.0f, {3, 4}, 3.0f},
        {"include an unknown name", {"Z"}, true, false, 0.0f, 999999.0f, {}, 0.0f},
        {"skip end bones", {}, false, true, 0.0f, 999999.0f, {1, 2}, 2.0f},
        {"length window", {}, false, false, 1.5f, 3.0f, {4}, 2.0f},
        {"window and exclude", {"D"}, false, false, 0.5f, 1.5f, {1, 2, 3}, 3.0f},
    };
    // Each row sets all five filter keys, so no row depends on the one before it and rows can be
    // added or reordered freely.
    for (const Case& c : cases) {
        SetKey(mpAgent, kBoneNamesKey, Names(c.mNames));
        SetKey(mpAgent, kBoneNamesIncludeKey, c.mbInclude);
        SetKey(mpAgent, kSkipEndBonesKey, c.mbSkipEnd);
        SetKey(mpAgent, kBoneLengthMinKey, c.mMin);
        SetKey(mpAgent, kBoneLengthMaxKey, c.mMax);
        EXPECT_EQ(Bones(emitter), c.mBones) << c.mWhat;
        // Must follow the Bones call, whose Advance brings the shared chain length up to date
        // along with the list.
        EXPECT_NEAR(emitter->GetShared()->mBoneChainLength, c.mChain, 1e-5f) << c.mWhat;
    }

    // The children selection keeps the bones below the node the emitter's agent hangs on.
    SetKey(mpAgent, kBoneNamesKey, Names({}));
    // The last row left a window of 0.5 to 1.5, which would still hide D. Opening it again makes
    // the children selection the one filter at work.
    SetKey(mpAgent, kBoneLengthMinKey, 0.0f);
    SetKey(mpAgent, kBoneLengthMaxKey, 999999.0f);
    EnumEmitterBoneSelection children;
    children.mVal = 2;
    SetKey(mpAgent, kBoneSelectionKey, children);
    EXPECT_EQ(Bones(emitter), (std::vector<int32_t>{1, 2, 3, 4})) << "attached to nothing: all";
    LocationInfo location;
    location.mAttachmentAgent = String("body");
    location.mAttachmentNode = Symbol("A");
    SetKey(mpAgent, Scene::kKeyStartLocation, location);
    // The attach node is expected as soon as the location key is set, before another Advance.
    ASSERT_NE(emitter->mpAttachNode.Get(), nullptr);
    // A itself is left out: B and D are its children, and C counts too as a child of B, so the
    // selection reaches the whole subtree.
    EXPECT_EQ(Bones(emitter), (std::vector<int32_t>{2, 3, 4}));
}

TEST_F(ParticleEmitterSamplingTest, BoneShapesSpawnOnTheChainAndInTheBonesBoxes) {
    ParticleEmitter* emitter = MakeEmitter({}, {}, {{"body", kNoModule}, {"bare", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Agent* body = MakeBody();
    Place(body, Vector3(5.0f, 0.0f, 0.0f));
    Place(mpAgent, Vector3(2.0f, 0.0f, 0.0f));
    // A zero volume adds no scatter around the bones, so points can be compared with exact
    // segments.
    SetKey(mpAgent, kSpawnVolumeSizeKey, Vector3());
    SetKey(mpAgent, kSpawnAgentKey, Symbol("body"));
    SetKey(mpAgent, kBoneNamesKey, Names({"A"}));
    SetKey(mpAgent, kBoneNamesIncludeKey, true);
    SetKey(mpAgent, kParticleCountKey, 10);
    Shape(7);
    // Resolves the spawn agent and its bones. SpawnPoint is then called directly, which samples
    // positions without having to spawn particles.
    emitter->Advance(0.0f);
    ASSERT_EQ(emitter->mBoneIndices.GetSize(), 1);
    // Bone A runs from (5, 0, 0) to (5, 1, 0); the emitter at (2, 0, 0) sees it 3 units off.
    float lowest = 1.0f;
    // The two extremes start at opposite ends of the bone, so both checks after the loop fail
    // unless samples really reach near each end.
    float highest = 0.0f;
    for (int i = 0; i < 200; ++i) {
        Vector3 p;
        Vector3 d;
        ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
        // Points come back relative to the emitter: the bone's x of 5 less the emitter's 2 gives
        // 3.
        EXPECT_NEAR(p.x, 3.0f, 1e-5f);
        EXPECT_NEAR(p.z, 0.0f, 1e-5f);
        EXPECT_GE(p.y, -1e-5f);
        EXPECT_LE(p.y, 1.0f + 1e-5f);
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
    }
    EXPECT_LT(lowest, 0.2f);
    EXPECT_GT(highest, 0.8f);

    // Bone boxes: within half the box's extent across x and z.
    Shape(8);
    bool offAxis = false;
    for (int i = 0; i < 200; ++i) {
        Vector3 p;
        Vector3 d;
        ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
        // The box spans -1 to 1 in x and z around the bone, so x may run from 2 to 4 as the
        // emitter sees it. Height is not checked here.
        EXPECT_LE(std::fabs(p.x - 3.0f), 1.0f + 1e-5f);
        EXPECT_LE(std::fabs(p.z), 1.0f + 1e-5f);
        // On the bare chain z stayed at 0, so a single sample more than 0.1 off it shows that the
        // box is being used.
        offAxis = offAxis || std::fabs(p.z) > 0.1f;
    }
    EXPECT_TRUE(offAxis);

    // The whole chain (A, B, C, D: 5 units): every point lies on one of the bones, seen from
    // the emitter, and each bone gets its share.
    SetKey(mpAgent, kBoneNamesKey, Names({}));
    Shape(7);
    emitter->Advance(0.0f);
    ASSERT_EQ(emitter->mBoneIndices.GetSize(), 4);
    struct Segment {
        Vector3 mFrom;
        Vector3 mTo;
    };
    // Same order as bones 1 to 4, with the emitter's x of 2 already taken off. D starts where A
    // ends, not at the end of C, because the chain branches there.
    const Segment segments[] = {{{3.0f, 0.0f, 0.0f}, {3.0f, 1.0f, 0.0f}},
                                {{3.0f, 1.0f, 0.0f}, {3.0f, 2.0f, 0.0f}},
                                {{3.0f, 2.0f, 0.0f}, {4.0f, 2.0f, 0.0f}},
                                {{3.0f, 1.0f, 0.0f}, {3.0f, 1.0f, 2.0f}}};
    int hits[4] = {};
    for (int i = 0; i < 400; ++i) {
        Vector3 p;
        Vector3 d;
        ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
        // Projects the point onto each segment and accepts it when the foot lies between the ends
        // and the distance is under 1e-4, compared squared as 1e-8. For (3.5, 2, 0) on C, a is
        // (0.5, 0, 0), t is 0.5 and nothing is left over, so it counts for index 2. A point on a
        // shared joint goes to the first match.
        int on = -1;
        for (int k = 0; k < 4 && on < 0; ++k) {
            const Vector3 a = p - segments[k].mFrom;
            const Vector3 b = segments[k].mTo - segments[k].mFrom;
            const float t = Vector3::Dot(a, b) / Vector3::Dot(b, b);
            const Vector3 off = a - b * t;
            if (t >= -1e-5f && t <= 1.0f + 1e-5f && Vector3::Dot(off, off) < 1e-8f) {
                on = k;
            }
        }
        ASSERT_GE(on, 0) << p.x << " " << p.y << " " << p.z;
        ++hits[on];
    }
    for (int k = 0; k < 4; ++k) {
        // Sharing by length would give about 80 hits to each short bone and 160 to D, and sharing
        // evenly about 100 each. A floor of 20 accepts either and leaves ample room for chance.
        EXPECT_GT(hits[k], 20) << "bone " << k;
    }

    // A spawn agent without a skeleton spawns at the volume position.
    SetKey(mpAgent, kSpawnAgentKey, Symbol("bare"));
    Shape(7);
    emitter->Advance(0.0f);
    Vector3 p;
    Vector3 d;
    // SpawnPoint still succeeds without bones. The exact comparison with zero works because the
    // volume size is zero.
    ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
    EXPECT_EQ(p, Vector3());
}

TEST_F(ParticleEmitterSamplingTest, ParticleShapesSpawnAtTheSourceEmittersParticles) {
    Agent* srcAgent = nullptr;
    ParticleEmitter* src = nullptr;
    ParticleEmitter* emitter = MakeWithSource(&srcAgent, &src);
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(src, nullptr);
    // Spreads the source particles out, so that a match identifies a particular one of them.
    SetKey(srcAgent, kSpawnVolumeSizeKey, Vector3(4.0f, 4.0f, 4.0f));
    SetKey(srcAgent, kSizeMinKey, 3.0f);
    SetKey(srcAgent, kSizeMaxKey, 3.0f);
    // At 10 a second, each frame of 0.1 seconds adds one particle, and a life of 5 seconds keeps
    // all five alive.
    for (int frame = 0; frame < 5; ++frame) {
        src->Advance(0.1f);
    }
    const particle_bucket_test_support::EntryView sources(src->GetBucket());
    ASSERT_EQ(sources.size(), 5u);

    SetKey(mpAgent, kSpawnVolumeSizeKey, Vector3());
    SetKey(mpAgent, kSourceColorWeightKey, 0.5f);
    SetKey(mpAgent, kSpawnAgentKey, Symbol("src"));
    for (int shape : {5, 6}) {
        Shape(shape);
        emitter->Advance(0.0f);
        for (int i = 0; i < 20; ++i) {
            Vector3 p;
            Vector3 d;
            ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
            const auto near = [&](const ParticleEntryHead& r) {
                const Vector3 e = r.mPosition - p;
                return Vector3::Dot(e, e) < 1e-8f;
            };
            // Shape 6 is asked only to yield a point, while shape 5 must also land on a source
            // particle.
            if (shape == 5) {
                const auto found = std::find_if(sources.begin(), sources.end(), near);
                ASSERT_NE(found, sources.end()) << "at a source particle";
                // The tint is the one left by the latest SpawnPoint, so it is read before the next
                // sample. A weight of 0.5 goes halfway from white to the source's colour: a red of
                // 0.4 gives 0.7.
                EXPECT_NEAR(emitter->mParentTint.r, 1.0f + (found->mColor.r - 1.0f) * 0.5f, 1e-6f);
            }
        }
    }

    // The source particle's size is handed on as far as the group scale weight says: the own
    // size 1 becomes the source's 3.
    SetKey(mpAgent, kGroupScaleWeightKey, 1.0f);
    SetKey(mpAgent, kSpawnRateKey, 10.0f);
    Shape(5);
    emitter->Advance(0.5f);
    int spawned = 0;
    for (const ParticleEntryHead& record : particle_bucket_test_support::EntryView(emitter->GetBucket())) {
        // The bucket may also hold the source's particles, which have size 3 anyway and would
        // satisfy the size checks by themselves. Comparing the shared parameters counts this
        // emitter's own.
        if (record.mpParams.Get() == emitter->GetShared()) {
            ++spawned;
            EXPECT_FLOAT_EQ(record.mSize.x, 3.0f);
            EXPECT_FLOAT_EQ(record.mSize.y, 3.0f);
        }
    }
    EXPECT_GT(spawned, 0);

    // Without a source emitter only the volume position is used.
    SetKey(mpAgent, kSpawnAgentKey, Symbol("nobody"));
    // Lets the emitter look up the new agent name, which matches nothing in the scene, before it
    // is sampled. The shape is still 5.
    emitter->Advance(0.0f);
    Vector3 p;
    Vector3 d;
    ASSERT_TRUE(emitter->SpawnPoint(&p, &d));
    EXPECT_EQ(p, Vector3());
}

// With the count following a source emitter the maximum is that emitter's live count, not the
// own count: the index clamp, the burst's loop and the sampled sequence all use it.
TEST_F(ParticleEmitterSamplingTest, TheCountFollowingASourceEmitterBoundsTheWholeFrame) {
    Agent* srcAgent = nullptr;
    ParticleEmitter* src = nullptr;
    ParticleEmitter* emitter = MakeWithSource(&srcAgent, &src);
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(src, nullptr);
    for (int frame = 0; frame < 5; ++frame) {
        src->Advance(0.1f);
    }
    ASSERT_EQ(src->GetBucket()->GetParticleCount(), 5);

    // A whole burst at once: the own count would allow 100.
    SetKey(mpAgent, kSpawnRateKey, -1.0f);
    SetKey(mpAgent, kBurstDurationKey, 0.0f);
    SetKey(mpAgent, kLifeMinKey, 5.0f);
    SetKey(mpAgent, kLifeMaxKey, 5.0f);
    SetKey(mpAgent, kParticleCountKey, 100);
    SetKey(mpAgent, kSpawnAgentKey, Symbol("src"));
    EnumEmitterParticleCountType followSource;
    followSource.mVal = 2;
    SetKey(mpAgent, kCountTypeKey, followSource);
    emitter->Advance(0.0f); // resolves the source agent
    // The frame that resolves the source spawns nothing, so the burst is measured in the next one.
    ASSERT_EQ(emitter->TakeSpawnCounter(), 0);
    emitter->Advance(0.0f);
    EXPECT_EQ(emitter->TakeSpawnCounter(), 5) << "the burst is the source's count, not the own 100";
    EXPECT_EQ(emitter->miSpawnIndex, 5);
    // The source's bucket may now hold this emitter's particles too: its live count bounds.
    const int32_t live = src->GetBucket()->GetParticleCount();
    // Keeps the forced index of 50 beyond the limit, so that the clamp has something to do.
    ASSERT_LT(live, 50);
    emitter->miSpawnIndex = 50;
    emitter->Advance(0.0f);
    // The last valid index is one below the count. If the burst of 5 joined the source's 5, live
    // would be 10 and the index would drop to 9.
    EXPECT_EQ(emitter->miSpawnIndex, live - 1) << "clamped to the source's count";
}

// The line shape walks from the emitter towards the target, unturned: without randomness,
// particle i of 4 sits i quarters of the way.
TEST_F(ParticleEmitterSamplingTest, TheLineShapeWalksTowardsTheTarget) {
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRateKey, 10.0f}, {kLifeMinKey, 5.0f}, {kLifeMaxKey, 5.0f}},
                                           {}, {{"goal", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    Place(mpAgent, Vector3(1.0f, 0.0f, 0.0f));
    Place(Find("goal", mpScene), Vector3(4.0f, 0.0f, 8.0f));
    SetKey(mpAgent, kTargetAgentKey, Symbol("goal"));
    SetKey(mpAgent, kSpawnVolumeSizeKey, Vector3());
    SetKey(mpAgent, kSpawnRandomnessKey, Vector3());
    // Doubles as the divisor of the share below, so the two fours must change together.
    SetKey(mpAgent, kParticleCountKey, 4);
    Shape(4);
    // One particle is due per frame at 10 a second, which fills the sequence of four exactly.
    for (int frame = 0; frame < 4; ++frame) {
        emitter->Advance(0.1f);
    }
    const particle_bucket_test_support::EntryView records(emitter->GetBucket());
    ASSERT_EQ(records.size(), 4u);
    for (const ParticleEntryHead& record : records) {
        // The attachment index serves as the particle's place in the sequence. The way to the
        // target is (3, 0, 8), so index 1 sits at (1.75, 0, 2) and index 3 at (3.25, 0, 6).
        // Dividing by 4 and not 3 means the last particle stops short of the target.
        const float share = static_cast<float>(record.mAttachmentIndex) / 4.0f;
        EXPECT_NEAR(record.mPosition.x, 1.0f + 3.0f * share, 1e-5f) << record.mAttachmentIndex;
        EXPECT_NEAR(record.mPosition.y, 0.0f, 1e-5f);
        EXPECT_NEAR(record.mPosition.z, 8.0f * share, 1e-5f) << record.mAttachmentIndex;
    }
}

// Adds a sprite and spawning helpers to the sampling fixture, so the animation choice can be read
// both from the emitter's index list and from spawned records.
class ParticleEmitterSpriteTest : public ParticleEmitterSamplingTest {
protected:
    // A 2 x 2 sprite with animations "a" (4 frames), "b" (8) and "c" (2).
    void UseSprite() {
        auto* sprite = new ParticleSprite();
        // Two by two cells give the four start cells that the random type chooses from.
        sprite->mTextureX = 2;
        sprite->mTextureY = 2;
        const std::pair<const char*, int32_t> animations[] = {{"a", 4}, {"b", 8}, {"c", 2}};
        for (const auto& [name, frames] : animations) {
            ParticleSprite::Animation* animation = sprite->mAnimations.AppendDefault();
            animation->mName = Symbol(name);
            animation->mFrameCount = frames;
        }
        Handle<ParticleSprite> handle(HandleObjectCache::SetCachedObject(
            Symbol("fx.sprite"), sprite, GetMetaClassDescription<ParticleSprite>()));
        SetKey(mpAgent, kSpriteKey, handle);
        mpSprite = sprite;
    }
    void Selection(int32_t type, int32_t selection) {
        EnumEmitterSpriteAnimationType t;
        t.mVal = type;
        SetKey(mpAgent, kSpriteAnimationTypeKey, t);
        EnumEmitterSpriteAnimationSelection s;
        s.mVal = selection;
        SetKey(mpAgent, kSpriteAnimationSelectionKey, s);
    }
    // Clears earlier particles first, so the records belong to this run alone. The pointers refer
    // to records reached through the bucket and are to be read before the next Advance or
    // ClearParticles.
    std::vector<const ParticleEntryHead*> Spawn(ParticleEmitter* emitter, int frames) {
        emitter->ClearParticles();
        for (int frame = 0; frame < frames; ++frame) {
            emitter->Advance(0.1f);
        }
        std::vector<const ParticleEntryHead*> out;
        for (const ParticleEntryHead& record :
             particle_bucket_test_support::EntryView(emitter->GetBucket())) {
            out.push_back(&record);
        }
        return out;
    }

    // Not owned here. It is null until UseSprite runs, and lets the test look up animation indices
    // by name.
    ParticleSprite* mpSprite = nullptr;
};

TEST_F(ParticleEmitterSpriteTest, ParticlesTakeTheirSpriteAnimationsAsSelected) {
    ParticleEmitter* emitter =
        MakeEmitter({{kSpawnRateKey, 10.0f}, {kLifeMinKey, 5.0f}, {kLifeMaxKey, 5.0f}});
    ASSERT_NE(emitter, nullptr);
    UseSprite();

    // Linear loop over the three: 0, 1, 2, 0, each at its frames per second of life.
    Selection(1, 2);
    std::vector<const ParticleEntryHead*> records = Spawn(emitter, 4);
    ASSERT_EQ(records.size(), 4u);
    // The fourth particle wraps round to animation 0.
    const int32_t expected[] = {0, 1, 2, 0};
    // The rate is the frame count divided by the life of 5 seconds, so one pass lasts the whole
    // life: 4 frames give 0.8 and 8 give 1.6.
    const float rates[] = {4.0f / 5.0f, 8.0f / 5.0f, 2.0f / 5.0f, 4.0f / 5.0f};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->mAnimationIndex, expected[i]) << i;
        EXPECT_FLOAT_EQ(records[i]->mAnimationRate, rates[i]) << i;
    }

    // Names choose from the sprite in the set's order; unknown names are skipped; none found
    // leaves animation 0.
    struct NameCase {
        std::vector<const char*> mNames;
    };
    const NameCase cases[] = {{{"c", "zz", "a"}}, {{"b"}}, {{"zz"}}, {{}}};
    for (const NameCase& c : cases) {
        Set<Symbol> names;
        for (const char* name : c.mNames) {
            names.insert(Symbol(name));
        }
        SetKey(mpAgent, kSpriteAnimationsKey, names);
        emitter->Advance(0.1f);
        std::vector<int32_t> want;
        // Walks the set itself, not the names as written in the case, because the emitter's list
        // follows the set's order. "zz" is unknown to the sprite and adds nothing.
        for (const Symbol& name : names) {
            if (mpSprite->FindAnimation(name) >= 0) {
                want.push_back(mpSprite->FindAnimation(name));
            }
        }
        // This test must come before the next one. An empty set also leaves the wanted list empty,
        // but it stands for all three animations, while a set of unknown names falls back to 0.
        if (names.empty()) {
            want = {0, 1, 2};
        }
        if (want.empty()) {
            want = {0};
        }
        std::vector<int32_t> got;
        for (int32_t i = 0; i < emitter->mSpriteAnimationIndices.GetSize(); ++i) {
            got.push_back(emitter->mSpriteAnimationIndices[i]);
        }
        EXPECT_EQ(got, want) << c.mNames.size() << " names";
    }

    // Random type: a random start cell of the four, and a random rate below 1.
    Selection(2, 1);
    for (const ParticleEntryHead* record : Spawn(emitter, 10)) {
        // A negative index marks a start cell instead of an animation, with -1 to -4 covering the
        // four cells.
        EXPECT_LE(record->mAnimationIndex, -1);
        EXPECT_GE(record->mAnimationIndex, -4);
        EXPECT_GE(record->mAnimationRate, 0.0f);
        EXPECT_LT(record->mAnimationRate, 1.0f);
    }
}

} // namespace particle_emitter_sampling_test
