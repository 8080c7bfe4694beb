// The procedural eyes: their description and construction (three named joint values owned by
// the animation, a move that re-points them); the eye angles against hand-worked directions
// with the 40-degree side limit, 35 up and 20 down and the target straight behind; the
// measurement from the joint's frame without its own rotation (and with it, under a blocking
// listener); the values' weights at a contribution of 0.05; the chore operation binding the
// playing agent; an "eyes" file made by hand read and written back byte for byte, damaged files
// refused without touching the eyes, and the corpus of the "eyes" fuzz target replayed.
#include "GameEngine/Animation/Playback/ProceduralEyes.h"

#include "Core/Math/MathConstants.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/EyesFuzzCheck.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/DescriptionInspection.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace procedural_eyes_test {

using namespace MetaSerializeTestSupport;

// Where a rotation turns +Z: a yaw of h degrees after a pitch of v degrees up looks along
// (cos v sin h, sin v, cos v cos h).
Vector3 LookDirection(float yawDegrees, float pitchDegrees) {
    const float h = yawDegrees * kRadiansPerDegree;
    const float v = pitchDegrees * kRadiansPerDegree;
    return Vector3(std::cos(v) * std::sin(h), std::sin(v), std::cos(v) * std::cos(h));
}

void ExpectNear(const Vector3& got, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
}

Vector3 Forward(const Quaternion& rotation) {
    return Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), rotation);
}

// --- Description and construction ------------------------------------------------------------

TEST(ProceduralEyesTest, TheDescriptionIsAnAnimationWithTheEyesExtension) {
    MetaClassDescription* description = GetMetaClassDescription<ProceduralEyes>();
    ASSERT_NE(description->mpExtension, nullptr);
    EXPECT_STREQ(description->mpExtension, "eyes");
    EXPECT_EQ(test::MemberNames(description), (std::vector<std::string>{"Baseclass_Animation"}));
    for (int32_t operation : {MetaOperation_Serialize, MetaOperation_GetLength,
                              MetaOperation_SetupChoreResource, MetaOperation_AddToChoreInst}) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(description, operation), nullptr)
            << operation;
    }
    ProceduralEyes eyes;
    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(&eyes, description, nullptr, MetaOperation_GetLength, &length),
              MetaOpResult_Succeed);
    EXPECT_EQ(length, 1.0f);
    Animation* asAnimation = &eyes;
    EXPECT_EQ(asAnimation->GetObjectMetaClassDescription(), description);
}

// An animation that counts the times it is asked for its complete object.
class CountingAnimation final : public Animation {
public:
    int32_t mPointerQueries = 0;
    void* GetMetaObjectPointer() override {
        ++mPointerQueries;
        return Animation::GetMetaObjectPointer();
    }
};

// The cast of an animation's description asks the object held through the base for both its
// class and its complete object, so a derived animation answers both itself.
TEST(ProceduralEyesTest, TheAnimationCastAsksTheObjectThroughTheBasesVirtualSlots) {
    CountingAnimation counting;
    void* object = static_cast<Animation*>(&counting);
    MetaClassDescription* found = nullptr;
    MetaClassDescription::CastToConcreteObject(GetMetaClassDescription<Animation>(), object, found);
    EXPECT_EQ(counting.mPointerQueries, 1);
    EXPECT_EQ(object, &counting);
    EXPECT_EQ(found, GetMetaClassDescription<Animation>());

    ProceduralEyes eyes;
    object = static_cast<Animation*>(&eyes);
    found = nullptr;
    MetaClassDescription::CastToConcreteObject(GetMetaClassDescription<Animation>(), object, found);
    EXPECT_EQ(object, &eyes);
    EXPECT_EQ(found, GetMetaClassDescription<ProceduralEyes>());
}

TEST(ProceduralEyesTest, NewEyesHoldThreeNamedJointValuesWithTheStatedLimits) {
    ProceduralEyes eyes;
    EXPECT_EQ(eyes.mLength, 1.0f);
    EXPECT_EQ(eyes.mThirdValueWeight, 0.1f);
    EXPECT_NEAR(eyes.mMaxHorizontalAngle, 40.0f * kRadiansPerDegree, 1e-6f);
    EXPECT_NEAR(eyes.mMaxUpAngle, 35.0f * kRadiansPerDegree, 1e-6f);
    EXPECT_NEAR(eyes.mMaxDownAngle, 20.0f * kRadiansPerDegree, 1e-6f);
    EXPECT_EQ(eyes.mpEyesAgent.Get(), nullptr);
    ASSERT_EQ(eyes.mValues.GetSize(), 3);
    struct Expected {
        Procedural_Eyes_Value* mpValue;
        const char* mName;
        bool mbScaled;
    };
    const Expected expected[] = {{eyes.mpFirstValue, "eye_L", true},
                                 {eyes.mpSecondValue, "eye_R", true},
                                 {eyes.mpThirdValue, "Head", false}};
    for (int32_t i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.mName);
        ASSERT_NE(e.mpValue, nullptr);
        EXPECT_EQ(eyes.mValues[i].Get(), e.mpValue);
        EXPECT_EQ(e.mpValue->mName, Symbol(e.mName));
        EXPECT_EQ(e.mpValue->GetValueKindByte(), 3u);
        EXPECT_EQ(e.mpValue->mFlags & ~kValueKindMask, 0u);
        EXPECT_EQ(e.mpValue->mbScaleByContribution, e.mbScaled);
        EXPECT_EQ(e.mpValue->mpEyes, &eyes);
        EXPECT_EQ(e.mpValue->GetValueClassDescription(), GetMetaClassDescription<Transform>());
    }
}

TEST(ProceduralEyesTest, AMoveTakesTheValuesAndRepointsTheirOwner) {
    ProceduralEyes source;
    source.mMaxUpAngle = 0.5f;
    Procedural_Eyes_Value* second = source.mpSecondValue;
    ProceduralEyes moved(std::move(source));
    EXPECT_EQ(moved.mpSecondValue, second);
    EXPECT_EQ(moved.mMaxUpAngle, 0.5f);
    ASSERT_EQ(moved.mValues.GetSize(), 3);
    for (const Ptr<AnimationValueInterfaceBase>& value : moved.mValues) {
        EXPECT_EQ(static_cast<Procedural_Eyes_Value*>(value.Get())->mpEyes, &moved);
    }
    EXPECT_EQ(source.mValues.GetSize(), 0);
    EXPECT_EQ(source.mpFirstValue, nullptr);
    EXPECT_EQ(source.mpThirdValue, nullptr);
}

// --- Angles ----------------------------------------------------------------------------------------

TEST(ProceduralEyesTest, EyeAnglesMatchHandWorkedDirectionsWithinTheLimits) {
    struct Case {
        const char* mWhat;
        Vector3 mDirection;
        float mYaw;   // degrees the result turns +Z to the +X side
        float mPitch; // degrees the result turns +Z up
    };
    const float s60 = std::sin(60.0f * kRadiansPerDegree);
    const float c60 = std::cos(60.0f * kRadiansPerDegree);
    const Case cases[] = {
        {"straight ahead", Vector3(0.0f, 0.0f, 5.0f), 0.0f, 0.0f},
        {"60 to +X: the 40 limit", Vector3(s60, 0.0f, c60), 40.0f, 0.0f},
        {"60 to -X: the -40 limit", Vector3(-s60, 0.0f, c60), -40.0f, 0.0f},
        {"20 to +X, within", LookDirection(20.0f, 0.0f) * 3.0f, 20.0f, 0.0f},
        {"30 below: 20 down",
         Vector3(0.0f, -std::sin(30.0f * kRadiansPerDegree), std::cos(30.0f * kRadiansPerDegree)), 0.0f,
         -20.0f},
        {"50 above: 35 up",
         Vector3(0.0f, std::sin(50.0f * kRadiansPerDegree), std::cos(50.0f * kRadiansPerDegree)), 0.0f,
         35.0f},
        {"15 below, within", LookDirection(0.0f, -15.0f), 0.0f, -15.0f},
        {"25 to -X and 10 up", LookDirection(-25.0f, 10.0f) * 2.0f, -25.0f, 10.0f},
        {"straight behind: +40", Vector3(0.0f, 0.0f, -4.0f), 40.0f, 0.0f},
        {"behind, a little to -X: -40", Vector3(-0.001f, 0.0f, -1.0f), -40.0f, 0.0f},
        {"straight up: no horizontal part", Vector3(0.0f, 2.0f, 0.0f), 40.0f, 35.0f},
    };
    ProceduralEyes eyes;
    for (const Case& c : cases) {
        const Quaternion rotation = eyes.RotationForDirection(c.mDirection);
        ExpectNear(Forward(rotation), LookDirection(c.mYaw, c.mPitch), c.mWhat);
        Quaternion expected;
        expected.SetEuler(-c.mPitch * kRadiansPerDegree, c.mYaw * kRadiansPerDegree, 0.0f);
        EXPECT_NEAR(std::fabs(Quaternion::Dot(rotation, expected)), 1.0f, 1e-6f) << c.mWhat;
    }
    // Straight ahead is the identity itself.
    const Quaternion ahead = eyes.RotationForDirection(Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(std::fabs(ahead.w), 1.0f, 1e-7f);
}

// A listener that blocks changes of its node.
class BlockingListener : public NodeListener {};

TEST(ProceduralEyesTest, TheLookIsMeasuredFromTheJointWithoutItsOwnRotation) {
    // The head turned 90 degrees about +Y (its +Z looks along world +X), the eye joint 1 up
    // from it, itself turned 30 degrees; the camera 2 along world +X and 2 up from the eye.
    Ptr<Node> head(new Node());
    Ptr<Node> eye(new Node());
    Quaternion quarter;
    quarter.SetEuler(0.0f, 90.0f * kRadiansPerDegree, 0.0f);
    head->SetLocalTransformRaw(Transform(quarter, Vector3(0.0f, 0.0f, 0.0f)));
    eye->AttachTo(head.Get(), false);
    Quaternion own;
    own.SetEuler(0.0f, 30.0f * kRadiansPerDegree, 0.0f);
    eye->SetLocalTransformRaw(Transform(own, Vector3(0.0f, 1.0f, 0.0f)));
    eye->Invalidate(nullptr, true);
    const Vector3 camera(2.0f, 3.0f, 0.0f);

    ProceduralEyes eyes;
    // Seen from the unturned eye frame the camera is straight ahead and 45 degrees up: 35 up.
    const Quaternion free = eyes.ComputeEyeRotationFrom(*eye, camera);
    ExpectNear(Forward(free), LookDirection(0.0f, 35.0f), "measured without the eye's rotation");
    // The eye's own rotation is back afterwards.
    EXPECT_NEAR(Quaternion::Dot(eye->GetLocalTransform().mRot, own), 1.0f, 1e-6f);
    ExpectNear(Forward(eye->GetWorldTransform().mRot), LookDirection(120.0f, 0.0f),
               "world rotation restored");

    // Under a blocking listener the joint keeps its rotation, so the look is measured from it:
    // the camera lies 30 degrees to the -X side and 45 up.
    BlockingListener listener;
    eye->AddListener(&listener);
    listener.SetBlocking(true);
    ASSERT_FALSE(eye->CanChangeTransform(nullptr));
    const Quaternion blocked = eyes.ComputeEyeRotationFrom(*eye, camera);
    ExpectNear(Forward(blocked), LookDirection(-30.0f, 35.0f), "measured from the blocked joint");
    listener.Detach();
}

// --- Values and the chore operation ---------------------------------------------------------

class ProceduralEyesChoreTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
    }
    void TearDown() override {
        PlaybackController::KillAll();
        GameEngine::SetPreferences(Handle<PropertySet>());
        ChoreFixture::TearDown();
    }
    void OpenScene(const std::string& name, const std::vector<std::string>& agents) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        for (const std::string& agent : agents) {
            AddEntry(scene, agent);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ::Agent::UpdatePending();
        ASSERT_TRUE(scene->IsActive());
    }
    static ::Agent* Find(const char* name) { return ::Agent::Find(Symbol(name), nullptr, true); }
};

TEST_F(ProceduralEyesChoreTest, TheChoreOperationBindsTheAgentAndWeighsTheValues) {
    OpenScene("eyes.scene", {"Ann"});
    ProceduralEyes eyes;
    ChoreAgent role;
    role.mAgentName = String("Ann");
    ChoreAgentInst inst;
    inst.SetAgent(&role, Find("Ann"));
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreResource resource;
    ChoreResourceSetupContext context;
    context.mpAgentInst = &inst;
    context.mpResource = &resource;
    context.mpController = controller.Get();
    EXPECT_EQ(Meta::PerformOperation(&eyes, GetMetaClassDescription<ProceduralEyes>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              MetaOpResult_Succeed);
    EXPECT_EQ(eyes.mpEyesAgent.Get(), Find("Ann"));
    EXPECT_EQ(eyes.mpThirdValue->mFixedWeight, 0.1f);
    // The three joint values reach the agent gathered into one pose value, as an animation's do.
    ASSERT_EQ(inst.GetAnimation().mValues.GetSize(), 1);
    EXPECT_EQ(inst.GetAnimation().mValues[0]->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(eyes.mValues.GetSize(), 3) << "the eyes keep their values";

    // Contribution 0.05: the eyes weigh in at 10 x 0.05 of it, the head at a tenth; no
    // translation. Ann has no skeleton, so the rotation is the identity.
    struct Weight {
        Procedural_Eyes_Value* mpValue;
        float mRotationContribution;
    };
    const Weight weights[] = {
        {eyes.mpFirstValue, 0.025f}, {eyes.mpSecondValue, 0.025f}, {eyes.mpThirdValue, 0.005f}};
    const float contribution = 0.05f;
    for (const Weight& w : weights) {
        ComputedValue<Transform> record;
        record.mTranslationContribution = 0.7f;
        record.mValue.mRot = Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
        w.mpValue->ComputeValue(&record, controller.Get(), 0.0f, &contribution);
        EXPECT_NEAR(record.mRotationContribution, w.mRotationContribution, 1e-7f);
        EXPECT_EQ(record.mTranslationContribution, 0.0f);
        EXPECT_NEAR(std::fabs(record.mValue.mRot.w), 1.0f, 1e-7f);
    }
    // From a contribution of 0.1 on the eyes take it whole.
    const float full = 0.4f;
    ComputedValue<Transform> record;
    eyes.mpFirstValue->ComputeValue(&record, controller.Get(), 0.0f, &full);
    EXPECT_NEAR(record.mRotationContribution, 0.4f, 1e-7f);

    // Once the agent is gone the eyes hold it no more: the identity.
    eyes.mpEyesAgent = nullptr;
    const Quaternion none = eyes.ComputeEyeRotation();
    EXPECT_NEAR(std::fabs(none.w), 1.0f, 1e-7f);

    // An operation record without an agent instance is refused.
    ChoreResourceSetupContext empty;
    EXPECT_EQ(Meta::PerformOperation(&eyes, GetMetaClassDescription<ProceduralEyes>(), nullptr,
                                     MetaOperation_AddToChoreInst, &empty),
              MetaOpResult_Error);
    EXPECT_EQ(Meta::PerformOperation(&eyes, GetMetaClassDescription<ProceduralEyes>(), nullptr,
                                     MetaOperation_SetupChoreResource, &resource),
              MetaOpResult_Succeed);
    EXPECT_EQ(resource.mControlAnimation.mValues.GetSize(), 0) << "no control curves added";
}

// --- The "eyes" file -----------------------------------------------------------------------------

// The file of eyes as written: the header and an empty class table, since the eyes' serialize
// operation writes nothing and so records no class; nothing in the sections.
ByteVector EyesFile() {
    return MakeFile({}, {}, {});
}

// A file whose table lists ProceduralEyes with its stored layout, its base part
// "Baseclass_Animation" (a blocked Animation); the sections are empty as well.
ByteVector EyesFileWithClassTable() {
    return MakeFile(
        {{Symbol("ProceduralEyes").GetCRC(),
          LayoutCrc(true, {{"Baseclass_Animation", GetMetaClassDescription<Animation>(), true}})}},
        {}, {});
}

TEST(ProceduralEyesTest, AHandMadeEyesFileReadsAndWritesBackByteForByte) {
    const ByteVector file = EyesFile();
    ProceduralEyes eyes;
    EyesFuzz::Mark(eyes);
    const ReadResult read = Read(file, &eyes, GetMetaClassDescription<ProceduralEyes>());
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(EyesFuzz::CheckMarked(eyes), nullptr);

    // Whatever the eyes hold, nothing of them is written.
    const WriteResult written = Write(&eyes, GetMetaClassDescription<ProceduralEyes>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
    ProceduralEyes fresh;
    EXPECT_EQ(Write(&fresh, GetMetaClassDescription<ProceduralEyes>()).mFile, file);
    EXPECT_EQ(EyesFuzzCheck(file.data(), file.size()), nullptr);

    // A table that lists the class reads as well and changes nothing; the eyes write back
    // without it.
    const ByteVector listed = EyesFileWithClassTable();
    ProceduralEyes other;
    EyesFuzz::Mark(other);
    EXPECT_EQ(Read(listed, &other, GetMetaClassDescription<ProceduralEyes>()).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(EyesFuzz::CheckMarked(other), nullptr);
    EXPECT_EQ(Write(&other, GetMetaClassDescription<ProceduralEyes>()).mFile, file);
    EXPECT_EQ(EyesFuzzCheck(listed.data(), listed.size()), nullptr);
}

TEST(ProceduralEyesTest, DamagedEyesFilesFailWithoutTouchingTheEyes) {
    const ByteVector good = EyesFileWithClassTable();
    ByteVector wrongMagic = good;
    wrongMagic[0] = 'X';
    ByteVector truncatedTable(good.begin(), good.end() - 5);
    ByteVector hugeTable = good;
    hugeTable[16] = 0xFF; // class count far above the bytes left
    hugeTable[17] = 0xFF;
    hugeTable[18] = 0xFF;
    hugeTable[19] = 0x7F;
    ByteVector longSection = good;
    longSection[4] = 0x40; // section 1 claims 64 bytes that are not there
    ByteVector withSection = good;
    withSection[4] = 0x04; // four bytes in section 1 that nothing reads
    withSection.insert(withSection.end(), {1, 2, 3, 4});
    struct Damaged {
        const char* mName;
        ByteVector mBytes;
        bool mbRefused;
    };
    const std::vector<Damaged> inputs = {
        {"empty", {}, true},
        {"two bytes", {'6', 'V'}, true},
        {"wrong magic", wrongMagic, true},
        {"truncated class table", truncatedTable, true},
        {"huge class count", hugeTable, true},
        {"section past the end", longSection, true},
        {"unread section bytes", withSection, false},
    };
    for (const Damaged& bad : inputs) {
        SCOPED_TRACE(bad.mName);
        ProceduralEyes eyes;
        EyesFuzz::Mark(eyes);
        const char* failure = nullptr;
        const int32_t result =
            EyesFuzz::Read(metastream_fuzz::StreamOf(bad.mBytes.data(), bad.mBytes.size()), eyes, failure);
        EXPECT_EQ(failure, nullptr);
        EXPECT_EQ(EyesFuzz::CheckMarked(eyes), nullptr);
        EXPECT_EQ(result != MetaOpResult_Succeed, bad.mbRefused);
        EXPECT_EQ(EyesFuzzCheck(bad.mBytes.data(), bad.mBytes.size()), nullptr);
    }
}

TEST(ProceduralEyesTest, TheFuzzCorpusReadsCleanly) {
    test::ReplayFuzzCorpus("Eyes", EyesFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Eyes", 122u, 300, EyesFuzzCheck);
}

} // namespace procedural_eyes_test
