// The emitter's frame update beyond counting: the rotation's Euler scale, the scale taken from
// the mesh the emitter sits on, the seeds the geometry turbulence and noise draw again, the
// viewing camera the manager hands every emitter, and the rotations new particles start with.
#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Support/ScratchAreaForTest.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace particle_emitter_frame_test {

using particle_emitter_test_support::EmitterFixture;

const Symbol kRotationEulerScale = ParticleEmitterKeys::kRotationEulerScale;
const Symbol kInheritMeshScale = ParticleEmitterKeys::kInheritMeshScale;
const Symbol kCameraRelative = ParticleEmitterKeys::kCameraRelative;
const Symbol kCameraClamp = ParticleEmitterKeys::kCameraClampExtent;
const Symbol kNoiseAmountA = ParticleEmitterKeys::kNoiseAmountA;
const Symbol kNoiseAmountB = ParticleEmitterKeys::kNoiseAmountB;
const Symbol kNoisePeriod = ParticleEmitterKeys::kNoisePeriod;
const Symbol kGeometryTurbulence = ParticleEmitterKeys::kGeometryTurbulence;
const Symbol kGeometryTurbulencePeriod = ParticleEmitterKeys::kGeometryTurbulencePeriod;
const Symbol kTimeScale = ParticleEmitterKeys::kTimeScale;
const Symbol kSpawnRate = ParticleEmitterKeys::kSpawnRate;
const Symbol kLifeMin = ParticleEmitterKeys::kLifeMin;
const Symbol kLifeMax = ParticleEmitterKeys::kLifeMax;
const Symbol kGeometryType = ParticleEmitterKeys::kGeometryType;
const Symbol kRotationMin = ParticleEmitterKeys::kRotationMin;
const Symbol kRotationMax = ParticleEmitterKeys::kRotationMax;
const Symbol kRotationSpeedMin = ParticleEmitterKeys::kRotationSpeedMin;
const Symbol kRotationSpeedMax = ParticleEmitterKeys::kRotationSpeedMax;
const Symbol kRotationAxisWeight = ParticleEmitterKeys::kRotationAxisWeight;
const Symbol kRotationSpeedAxisWeight = ParticleEmitterKeys::kRotationSpeedAxisWeight;
const Symbol kRandomRotationSign = ParticleEmitterKeys::kRandomRotationDirection;
const Symbol kInheritRotation = ParticleEmitterKeys::kInheritAgentRotation;

constexpr float kDegrees = 0.017453292f;

// The rotation by angle radians about the unit axis (x, y, z).
Quaternion AxisAngle(float x, float y, float z, float angle) {
    const float s = std::sin(angle * 0.5f);
    return Quaternion(x * s, y * s, z * s, std::cos(angle * 0.5f));
}

void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected) {
    // q and -q are one rotation.
    EXPECT_NEAR(std::fabs(Quaternion::Dot(actual, expected)), 1.0f, 1e-5f)
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

class ParticleEmitterFrameTest : public EmitterFixture {
protected:
    // A mesh render object on agent's node, for the mesh-scale cases.
    RenderObject_Mesh* AddMesh(Agent* agent) {
        Ptr<Scene> scene(mpScene);
        auto* mesh = new RenderObject_Mesh(scene);
        EXPECT_TRUE(agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Mesh>(), Symbol(), mesh));
        return mesh;
    }
    // The loaded material and properties the manager's update needs of an emitter.
    void GiveResources(ParticleEmitter* emitter) {
        static int sNext = 0;
        const std::string name = "frame_test_" + std::to_string(sNext++);
        emitter->mBucketDesc.mhMaterial = Handle<PropertySet>(CacheLoaded(name + ".prop", new PropertySet()));
        emitter->mBucketDesc.mhProperties =
            Handle<ParticleProperties>(CacheLoaded(name + ".particle", new ParticleProperties()));
        ASSERT_TRUE(emitter->HasResources());
    }
    // The start rotation of the particle the emitter spawned last, read back from its bucket's
    // entry: the bucket turns a new particle by the part of the frame it has already lived (its
    // age), which is undone here so the values are those the emitter handed over.
    struct StartRotation {
        float mRotation2D = 0.0f;
        float mSpin2D = 0.0f;
        Vector3 mSpin3D;
        Quaternion mRotation3D;
    };
    template <int32_t N>
    static bool ReadLast(ParticleBucket* bucket, StartRotation& out) {
        if (bucket->mFormatIndex != N) {
            return false;
        }
        const auto& entries = static_cast<ParticleBucketImpl<N>*>(bucket)->GetEntries();
        if (entries.GetSize() == 0) {
            return false;
        }
        const auto& entry = entries[entries.GetSize() - 1];
        if constexpr (ParticleBucketImpl<N>::kGroup == 0 || ParticleBucketImpl<N>::kGroup == 1) {
            out.mRotation2D = entry.mRotation - entry.mAge * entry.mRotationSpeed;
            out.mSpin2D = entry.mRotationSpeed;
        } else {
            out.mSpin3D = entry.mAngularVelocity;
            Quaternion turn;
            turn.SetEuler(entry.mAge * entry.mAngularVelocity.x, entry.mAge * entry.mAngularVelocity.y,
                          entry.mAge * entry.mAngularVelocity.z);
            out.mRotation3D = entry.mOrientation * Quaternion(-turn.x, -turn.y, -turn.z, turn.w);
            out.mRotation3D.Normalize();
        }
        return true;
    }
    template <int32_t... N>
    static bool ReadLastOfAnyFormat(ParticleBucket* bucket, StartRotation& out,
                                    std::integer_sequence<int32_t, N...>) {
        return (ReadLast<N>(bucket, out) || ...);
    }
    static StartRotation LastStartRotation(ParticleEmitter* emitter) {
        StartRotation out;
        EXPECT_TRUE(emitter->GetBucket() != nullptr &&
                    ReadLastOfAnyFormat(emitter->GetBucket(), out, std::make_integer_sequence<int32_t, 16>()))
            << "the emitter's bucket holds no particle";
        return out;
    }
};

// The agent turns 0.8 about y; the scale multiplies the Euler angles of that turn, so the
// emitter's axis (+z turned) follows the scaled yaw only.
TEST_F(ParticleEmitterFrameTest, EulerScaleMultipliesTheRotationsAngles) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    mpAgent->mpNode->SetGlobalRotation(AxisAngle(0.0f, 1.0f, 0.0f, 0.8f), true);
    struct Case {
        Vector3 mScale;
        float mYaw;
    };
    const Case cases[] = {
        {{1.0f, 1.0f, 1.0f}, 0.8f},   {{1.0f, 0.5f, 1.0f}, 0.4f}, {{1.0f, 0.0f, 1.0f}, 0.0f},
        {{1.0f, -1.0f, 1.0f}, -0.8f}, {{0.0f, 1.0f, 0.0f}, 0.8f}, {{3.0f, 1.0f, 3.0f}, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale y " << c.mScale.y << ", x and z " << c.mScale.x);
        SetKey(mpAgent, kRotationEulerScale, c.mScale);
        emitter->Advance(0.0f);
        ExpectNear(emitter->mEmitDirection, Vector3(std::sin(c.mYaw), 0.0f, std::cos(c.mYaw)));
        ExpectSameRotation(emitter->GetShared()->mTransform.mRot, AxisAngle(0.0f, 1.0f, 0.0f, c.mYaw));
    }
    // A roll scaled to nothing leaves the identity.
    mpAgent->mpNode->SetGlobalRotation(AxisAngle(1.0f, 0.0f, 0.0f, 1.2f), true);
    SetKey(mpAgent, kRotationEulerScale, Vector3(0.0f, 1.0f, 1.0f));
    emitter->Advance(0.0f);
    ExpectSameRotation(emitter->GetShared()->mTransform.mRot, Quaternion());
}

// The effect scale takes the uniform scale of the emitter's mesh, else of the mesh of the agent
// it is attached to; per-axis and offset scales count by their uniform parts (a mirror keeps
// the size).
TEST_F(ParticleEmitterFrameTest, InheritedMeshScaleMultipliesTheEffectScale) {
    ParticleEmitter* emitter = MakeEmitter({}, {}, {{"parent", kNoModule}});
    ASSERT_NE(emitter, nullptr);
    emitter->Advance(0.0f);
    EXPECT_EQ(emitter->mEffectScale, 1.0f);
    SetKey(mpAgent, kInheritMeshScale, true);
    emitter->Advance(0.0f);
    EXPECT_EQ(emitter->mEffectScale, 1.0f) << "no mesh anywhere";

    // Attached to a parent with a mesh of scale 3: that mesh counts while the emitter has none.
    Agent* parent = Find("parent", mpScene);
    AddMesh(parent)->mObjectScale = 3.0f;
    LocationInfo location;
    location.mAttachmentAgent = String("parent");
    SetKey(mpAgent, Scene::kKeyStartLocation, location);
    emitter->Advance(0.0f);
    EXPECT_FLOAT_EQ(emitter->mEffectScale, 3.0f);

    RenderObject_Mesh* mesh = AddMesh(mpAgent);
    struct Case {
        float mObject;
        Vector3 mAxis;
        Vector3 mOffset;
        float mExpected;
    };
    const Case cases[] = {
        {1.0f, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 1.0f},
        {2.0f, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 2.0f},
        {2.0f, {1.0f, 8.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 4.0f},
        {0.5f, {1.0f, 1.0f, 1.0f}, {27.0f, 1.0f, 1.0f}, 1.5f},
        {2.0f, {-1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 2.0f},
        {0.0f, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "object scale " << c.mObject << ", expected " << c.mExpected);
        mesh->mObjectScale = c.mObject;
        mesh->mAxisScale = c.mAxis;
        mesh->mOffsetScale = c.mOffset;
        emitter->Advance(0.0f);
        EXPECT_NEAR(emitter->mEffectScale, c.mExpected, 1e-5f);
    }
    // Switched off, the mesh is not asked.
    SetKey(mpAgent, kInheritMeshScale, false);
    emitter->Advance(0.0f);
    EXPECT_EQ(emitter->mEffectScale, 1.0f);
}

// Each reseed timer runs by kernel time while its effect is on; past its period it restarts
// and its seed takes the low 32 bits of the performance counter.
TEST_F(ParticleEmitterFrameTest, ReseedTimersRunWhileTheirEffectIsOn) {
    VirtualClock_Headless clock(0x123456789ull);
    // Installed for this test only, whichever way it ends.
    struct ClockInstall {
        explicit ClockInstall(PlatformClock* clock) { PlatformSetClock(clock); }
        ~ClockInstall() { PlatformSetClock(nullptr); }
    } install(&clock);
    struct Case {
        const char* mName;
        float mGeometry;
        float mGeometryScale;
        float mNoiseA;
        float mNoiseB;
        float mTimeScale;
        bool mbGeometryRuns;
        bool mbNoiseRuns;
    };
    const Case cases[] = {
        {"both off", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, false, false},
        {"geometry", 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, true, false},
        {"geometry scaled away", 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, false, false},
        {"negative geometry", -0.5f, 1.0f, 0.0f, 0.0f, 1.0f, true, false},
        {"noise A", 0.0f, 1.0f, 0.3f, 0.0f, 1.0f, false, true},
        {"noise B", 0.0f, 1.0f, 0.0f, 0.3f, 1.0f, false, true},
        {"negative noise", 0.0f, 1.0f, -0.3f, 0.0f, 1.0f, false, false},
        {"both at double time", 0.5f, 1.0f, 0.3f, 0.3f, 2.0f, true, true},
    };
    ParticleEmitter* emitter = MakeEmitter({{kGeometryTurbulencePeriod, 0.25f}, {kNoisePeriod, 0.35f}});
    ASSERT_NE(emitter, nullptr);
    ParticleSharedParams* shared = emitter->GetShared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetKey(mpAgent, kGeometryTurbulence, c.mGeometry);
        SetKey(mpAgent, kNoiseAmountA, c.mNoiseA);
        SetKey(mpAgent, kNoiseAmountB, c.mNoiseB);
        SetKey(mpAgent, kTimeScale, c.mTimeScale);
        shared->mGeometryTurbulenceScale = c.mGeometryScale;
        shared->mGeometryTurbulenceTimer = 0.0f;
        shared->mNoiseTimer = 0.0f;
        shared->mSeedA = 0;
        shared->mSeedB = 0;
        // 0.2 s of kernel time at unit scale: below both periods.
        emitter->Advance(0.1f);
        emitter->Advance(0.1f);
        const float kernel = 0.2f * c.mTimeScale;
        const bool geometryWraps = c.mbGeometryRuns && kernel > 0.25f;
        const bool noiseWraps = c.mbNoiseRuns && kernel > 0.35f;
        EXPECT_NEAR(shared->mGeometryTurbulenceTimer, c.mbGeometryRuns && !geometryWraps ? kernel : 0.0f,
                    1e-6f);
        EXPECT_NEAR(shared->mNoiseTimer, c.mbNoiseRuns && !noiseWraps ? kernel : 0.0f, 1e-6f);
        EXPECT_EQ(shared->mSeedA, geometryWraps ? 0x23456789u : 0u);
        EXPECT_EQ(shared->mSeedB, noiseWraps ? 0x23456789u : 0u);

        clock.SetTicks(0x700000042ull);
        for (int i = 0; i < 2; ++i) {
            emitter->Advance(0.1f);
        }
        // Two more frames: each running timer passes its period again, at the new counter.
        EXPECT_EQ(shared->mSeedA, c.mbGeometryRuns ? 0x42u : 0u);
        EXPECT_EQ(shared->mSeedB, c.mbNoiseRuns ? 0x42u : 0u);
        clock.SetTicks(0x123456789ull);
    }
}

// The manager finds the viewing camera once a frame and hands it to every emitter: each block
// holds its transform, and a camera-relative emitter sits at the camera within its clamp.
TEST_F(ParticleEmitterFrameTest, EveryEmitterGetsTheFramesViewingCamera) {
    Camera::BuildModuleDefaults(*ModuleSet(AgentModuleRegistry::eSlot_Camera));
    ParticleEmitter* relative = MakeEmitter(
        {}, {},
        {{"fx2", AgentModuleRegistry::eSlot_ParticleEmitter}, {"cam", AgentModuleRegistry::eSlot_Camera}});
    ASSERT_NE(relative, nullptr);
    ParticleEmitter* plain = ParticleEmitter::Of(Find("fx2", mpScene));
    ASSERT_NE(plain, nullptr);
    GiveResources(relative);
    GiveResources(plain);
    Agent* cameraAgent = Find("cam", mpScene);
    ASSERT_NE(cameraAgent, nullptr);
    auto* camera = cameraAgent->mpNode->GetObjData<Camera>(Symbol(), false);
    ASSERT_NE(camera, nullptr);
    mpScene->PushCamera(camera);
    ASSERT_EQ(mpScene->GetActiveCamera(), camera);
    const Quaternion turn = AxisAngle(0.0f, 1.0f, 0.0f, 0.5f);
    cameraAgent->mpNode->SetGlobalRotation(turn, true);
    Place(cameraAgent, Vector3(3.0f, 0.0f, 0.0f));

    SetKey(mpAgent, kCameraRelative, true);
    SetKey(mpAgent, kCameraClamp, Vector3(1.0f, -1.0f, 1.0f));
    ParticleManager* manager = mpScene->FindParticleManager();
    ASSERT_NE(manager, nullptr);
    manager->Update(0.1f);
    for (ParticleEmitter* emitter : {relative, plain}) {
        ExpectNear(emitter->GetShared()->mCameraTransform.mTrans, Vector3(3.0f, 0.0f, 0.0f));
        ExpectSameRotation(emitter->GetShared()->mCameraTransform.mRot, turn);
    }
    // 3 units right of the agent, clamped to 1 on x; y is not clamped.
    ExpectNear(relative->GetShared()->mTransform.mTrans, Vector3(1.0f, 0.0f, 0.0f));
    ExpectSameRotation(relative->GetShared()->mTransform.mRot, turn);
    ExpectNear(plain->GetShared()->mTransform.mTrans, Vector3(0.0f, 0.0f, 0.0f));

    Place(cameraAgent, Vector3(-0.5f, 4.0f, 2.0f));
    manager->Update(0.1f);
    ExpectNear(relative->GetShared()->mTransform.mTrans, Vector3(-0.5f, 4.0f, 1.0f));
    ExpectNear(plain->GetShared()->mCameraTransform.mTrans, Vector3(-0.5f, 4.0f, 2.0f));
}

// 2D particles take the first axis weights on their one angle and spin; 3D particles take all
// three on three Euler angles (turned by the emitter's rotation when they inherit it) and keep
// the minimum angle and speed in the 2D fields. Every record has the same second rotation, a
// quarter turn about x.
TEST_F(ParticleEmitterFrameTest, ParticlesStartWithTheirWeightedRotations) {
    test::ScratchAreaForTest scratch;
    ParticleEmitter* emitter = MakeEmitter({{kSpawnRate, 10.0f},
                                            {kLifeMin, 2.0f},
                                            {kLifeMax, 2.0f},
                                            {kRotationMin, 30.0f},
                                            {kRotationMax, 30.0f},
                                            {kRotationSpeedMin, 90.0f},
                                            {kRotationSpeedMax, 90.0f}});
    ASSERT_NE(emitter, nullptr);
    SetKey(mpAgent, kRandomRotationSign, false);
    SetKey(mpAgent, kRotationSpeedAxisWeight, Vector3(2.0f, 1.0f, 0.5f));
    mpAgent->mpNode->SetGlobalRotation(AxisAngle(1.0f, 0.0f, 0.0f, 90.0f * kDegrees), true);
    const float s45 = std::sqrt(0.5f);
    const Quaternion quarterAboutX(s45, 0.0f, 0.0f, s45);
    const float rot = 30.0f * kDegrees;
    const float spin = 90.0f * kDegrees;

    struct Case {
        const char* mName;
        int32_t mGeometry;
        Vector3 mAxisWeight;
        bool mbInherit;
        float mRotation2D;
        float mSpin2D;
        Vector3 mSpin3D;
        Quaternion mRotation3D;
    };
    const Case cases[] = {
        {"2D",
         1,
         {0.5f, 2.0f, 2.0f},
         false,
         rot * 0.5f,
         spin * 2.0f / 2.0f,
         {spin, spin, spin},
         Quaternion()},
        {"3D, yaw 60",
         2,
         {0.0f, 2.0f, 0.0f},
         false,
         rot,
         spin,
         Vector3(spin * 2.0f, spin * 1.0f, spin * 0.5f) * 0.5f,
         Quaternion(0.0f, 0.5f, 0.0f, 0.8660254f)},
        // Yaw 60 after the emitter's quarter turn about x: (0, .5, 0, .866) x (.7071, 0, 0, .7071).
        {"3D, yaw 60 on the emitter's turn",
         2,
         {0.0f, 2.0f, 0.0f},
         true,
         rot,
         spin,
         Vector3(spin * 2.0f, spin * 1.0f, spin * 0.5f) * 0.5f,
         Quaternion(0.6123724f, 0.3535534f, -0.3535534f, 0.6123724f)},
        {"3D, no weights on the emitter's turn",
         2,
         {0.0f, 0.0f, 0.0f},
         true,
         rot,
         spin,
         Vector3(spin * 2.0f, spin * 1.0f, spin * 0.5f) * 0.5f,
         quarterAboutX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EnumParticleGeometryType geometry;
        geometry.mVal = c.mGeometry;
        SetKey(mpAgent, kGeometryType, geometry);
        ASSERT_EQ(emitter->mBucketDesc.mbFormatFlagB, c.mGeometry == 2);
        SetKey(mpAgent, kRotationAxisWeight, c.mAxisWeight);
        SetKey(mpAgent, kInheritRotation, c.mbInherit);
        emitter->Advance(0.1f);
        ASSERT_EQ(emitter->TakeSpawnCounter(), 1);
        const StartRotation start = LastStartRotation(emitter);
        if (c.mGeometry == 2) {
            ExpectNear(start.mSpin3D, c.mSpin3D);
            ExpectSameRotation(start.mRotation3D, c.mRotation3D);
        } else {
            EXPECT_NEAR(start.mRotation2D, c.mRotation2D, 1e-5f);
            EXPECT_NEAR(start.mSpin2D, c.mSpin2D, 1e-6f);
        }
    }
}

} // namespace particle_emitter_frame_test
