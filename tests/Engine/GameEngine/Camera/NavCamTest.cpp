// The navigation camera: module defaults and attachment, the key callbacks with logic (orbit
// limits, animation time), the per-frame motion (trigger zone, damping, snaps, settling) and
// the global reset.
#include "CameraTestSupport.h"

#include "Engine/GameEngine/Chore/ChoreTestSupport.h"

#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Walk/Mover.h"

#include <cmath>
#include <limits>

namespace navcam_test {

using camera_test::CameraSceneFixture;

class NavCamTest : public CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        CameraDisplay::SetViewportSize(1280, 720);
        GameEngine::SetRenderSkipFrames(0);
    }
    void TearDown() override {
        GameEngine::SetRenderSkipFrames(0);
        CameraSceneFixture::TearDown();
    }

    static Handle<PropertySet> NavCamModule() { return ModuleFile(AgentModuleRegistry::eSlot_NavCam); }

    // A scene with the navigation camera "cam" at the origin, an ordinary camera "cam_plain"
    // and the plain agents "hero" and "anchor".
    Scene* OpenNavScene() {
        Scene* scene = MakeScene("nav.scene");
        scene->AddAgent(String("cam"), NavCamClass());
        scene->AddAgent(String("cam_plain"), CameraModule());
        Handle<PropertySet> plain = ClassSet("plain_class.prop", {});
        scene->AddAgent(String("hero"), plain);
        scene->AddAgent(String("anchor"), plain);
        Scene::RequestAdd(AddressOf("nav.scene"), String(), 1000, false, false, false);
        ProcessRequests();
        mpScene = scene;
        return scene;
    }
    NavCam* Nav() { return NavCam::Find(AgentOf(mpScene, "cam")); }
    PropertySet* CamProps() { return AgentOf(mpScene, "cam")->GetAgentProps(); }
    template <typename T>
    void SetKey(const Symbol& key, const T& value) {
        CamProps()->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }
    void Place(const char* agent, const Vector3& position) {
        AgentOf(mpScene, agent)->mpNode->SetWorldPosition(position, true);
    }
    // The camera frames "hero" and updates whether or not it is the active camera.
    void Follow() {
        SetKey(NavCam::kKeyTargetAgent, String("hero"));
        SetKey(NavCam::kKeyUpdateWhenInactive, true);
    }
    Transform Written() { return Nav()->GetTransformValue()->mValue; }

    Scene* mpScene = nullptr;
};

TEST_F(NavCamTest, ModuleDefaultsAttachmentAndDetachment) {
    // A NavCam that was never attached keeps its own initial values.
    {
        NavCam loose;
        EXPECT_EQ(loose.mHorizontalTriggerPercentage, 0.25f);
        EXPECT_EQ(loose.mMode.mVal, NavCam::eLookAt);
        EXPECT_TRUE(loose.mbSnapPending);
        EXPECT_EQ(NavCam::GetCount(), 1);
    }
    EXPECT_EQ(NavCam::GetCount(), 0);

    OpenNavScene();
    NavCam* nav = Nav();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(NavCam::Find(AgentOf(mpScene, "cam_plain")), nullptr) << "the camera module alone makes none";
    EXPECT_EQ(NavCam::Find(AgentOf(mpScene, "hero")), nullptr);
    EXPECT_EQ(NavCam::GetCount(), 1);
    EXPECT_EQ(nav->mMode.mVal, NavCam::eLookAt);
    EXPECT_EQ(nav->mTargetNodeName, String("LookHere"));
    EXPECT_EQ(nav->mTargetOffset, Vector3(0.0f, 0.0f, 0.5f));
    EXPECT_EQ(nav->mHorizontalTriggerPercentage, 0.4f);
    EXPECT_EQ(nav->mVerticalTriggerPercentage, 0.4f);
    EXPECT_EQ(nav->mDampenValue, 5.0f);
    EXPECT_EQ(nav->mConversationAnchorName, String("cam_nav"));
    EXPECT_EQ(nav->mConversationDistance, 2.0f);
    EXPECT_EQ(nav->mMaxAnimationTime, 1000.0f);
    EXPECT_TRUE(nav->mbResetOnActivate);
    EXPECT_EQ(nav->GetCamera(), CameraOf(mpScene, "cam"));
    Agent* cam = AgentOf(mpScene, "cam");
    EXPECT_NE(cam->mpNode->GetObjData<Mover>(Symbol(), false), nullptr);
    EXPECT_NE(cam->mpNode->GetAnimationManager(Symbol(), false), nullptr);

    const Ptr<PlaybackController>& controller = nav->GetController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mName, Symbol("cam - Internal NavCam controller"));
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Looping, 0u);
    EXPECT_EQ(controller->mLength, 1.0f);
    EXPECT_FALSE(controller->IsPlaying());
    EXPECT_EQ(nav->GetFOVValue()->mContribution, 0.0f);

    // Key callbacks reach the fields; a target name change asks for a new look-up.
    nav->mbTargetResolved = true;
    SetKey(NavCam::kKeyTargetNode, String("head"));
    EXPECT_FALSE(nav->mbTargetResolved);
    SetKey(NavCam::kKeyDampen, 7.5f);
    EXPECT_EQ(nav->mDampenValue, 7.5f);

    // A copy keeps the settings, owns values of its own and has no agent, controller or place
    // in the list; its end leaves the original attached.
    {
        NavCam copy(*nav);
        EXPECT_EQ(copy.mDampenValue, 7.5f);
        EXPECT_EQ(copy.mTargetNodeName, String("head"));
        EXPECT_EQ(copy.GetAgent(), nullptr);
        EXPECT_FALSE(copy.GetController());
        ASSERT_NE(copy.GetTransformValue(), nullptr);
        EXPECT_NE(copy.GetTransformValue(), nav->GetTransformValue());
        EXPECT_EQ(NavCam::GetCount(), 1);
        copy.Validate();
    }
    NavCam::ValidateAll();
    EXPECT_TRUE(cam->GetAgentProps()->HasKeyCallback(NavCam::kKeyDampen));
    EXPECT_TRUE(nav->GetController());

    // A second creation keeps the first; destruction leaves the list and the callbacks.
    NavCam::CreateForAgent(cam, NavCamModule());
    EXPECT_EQ(Nav(), nav);
    EXPECT_EQ(NavCam::GetCount(), 1);
    cam->mpNode->DeleteAllObjData();
    EXPECT_EQ(NavCam::GetCount(), 0);
    EXPECT_EQ(NavCam::GetFirst(), nullptr);
    EXPECT_FALSE(cam->GetAgentProps()->HasKeyCallback(NavCam::kKeyDampen));
}

TEST_F(NavCamTest, OrbitPositionWaitsForBothLimitsAndIsClamped) {
    OpenNavScene();
    NavCam* nav = Nav();
    // Attachment delivers the orbit position before the limits: it waits.
    EXPECT_EQ(nav->mOrbitLimitFlags, NavCam::eOrbitLimit_Min | NavCam::eOrbitLimit_Max);
    EXPECT_EQ(nav->mPendingOrbitPos, Polar(1.0f, 0.0f, 0.0f));
    nav->mOrbitPos = Polar(5.0f, 5.0f, 5.0f);
    SetKey(NavCam::kKeyUpdateWhenInactive, true);
    NavCam::UpdateAll();
    EXPECT_EQ(nav->mOrbitPos, Polar(1.0f, 0.0f, 0.0f)) << "the first update applies it";
    EXPECT_NE(nav->mOrbitLimitFlags & NavCam::eOrbitLimit_Applied, 0u);

    struct Case {
        const char* mWhat;
        Polar mMin, mMax, mIn, mOut;
    };
    const Case cases[] = {
        {"inside", {0, -1, -1}, {10, 1, 1}, {2, 0.5f, -0.5f}, {2, 0.5f, -0.5f}},
        {"below and above", {1, -1, -1}, {10, 1, 1}, {0.5f, 3, -3}, {1, 1, -1}},
        {"not a number takes the minimum", {1, -1, -1}, {10, 1, 1}, {NAN, NAN, NAN}, {1, -1, -1}},
        {"a minimum above its maximum gives the maximum", {5, 2, 2}, {3, 1, 1}, {4, 0, 9}, {3, 1, 1}},
    };
    for (const Case& test : cases) {
        SetKey(NavCam::kKeyOrbitMin, test.mMin);
        SetKey(NavCam::kKeyOrbitMax, test.mMax);
        nav->SetOrbitPos(test.mIn);
        EXPECT_EQ(nav->mOrbitPos, test.mOut) << test.mWhat;
    }
    // A later limit alone does not move the orbit position.
    SetKey(NavCam::kKeyOrbitMax, Polar(2.0f, 0.5f, 0.5f));
    EXPECT_EQ(nav->mOrbitPos, Polar(3.0f, 1.0f, 1.0f));
    // Re-attachment forgets the limits and takes them again after the orbit position, which
    // waits once more.
    nav->SetAgent(AgentOf(mpScene, "cam"));
    EXPECT_EQ(nav->mOrbitLimitFlags, NavCam::eOrbitLimit_Min | NavCam::eOrbitLimit_Max);
    EXPECT_EQ(nav->mOrbitPos, Polar(3.0f, 1.0f, 1.0f));
}

TEST_F(NavCamTest, AnimationTimeIsClampedToTheControllerLength) {
    OpenNavScene();
    NavCam* nav = Nav();
    const std::pair<float, float> cases[] = {{-3.0f, 0.0f}, {NAN, 0.0f}, {0.25f, 0.25f}, {5.0f, 1.0f}};
    for (const auto& [in, out] : cases) {
        nav->SetAnimationTime(in);
        EXPECT_EQ(nav->mAnimationTime, out) << in;
        EXPECT_EQ(nav->GetController()->mCurrentTime, out) << in;
    }
    // The key reaches it as well; an empty navigation value leaves mbMoving as it was.
    SetKey(NavCam::kKeyAnimationTime, 0.5f);
    EXPECT_EQ(nav->mAnimationTime, 0.5f);
    nav->mbMoving = false;
    nav->SetNavCamAnim(AnimOrChore());
    EXPECT_FALSE(nav->mbMoving);
    EXPECT_EQ(nav->GetNavAnimation(), nullptr);
}

// The conversation mode puts the camera on the line from the target through the anchor, at the
// conversation distance from the target: with the target at z = 10 and the anchor at z = 20,
// the goal is z = 12, and a camera at the origin covers the fraction min(1, dt x dampen) of the
// way each update.
TEST_F(NavCamTest, DampingCoversAFractionOfTheWayPerFrame) {
    OpenNavScene();
    NavCam* nav = Nav();
    Follow();
    Place("hero", Vector3(0.0f, 0.0f, 10.0f));
    Place("anchor", Vector3(0.0f, 0.0f, 20.0f));
    SetKey(NavCam::kKeyTargetNode, String());
    SetKey(NavCam::kKeyTargetOffset, Vector3());
    NavCamEnumMode mode;
    mode.mVal = NavCam::eDynamicConversationCamera;
    SetKey(NavCam::kKeyMode, mode);
    SetKey(NavCam::kKeyConversationAnchor, String("anchor"));
    SetKey(NavCam::kKeyResetOnActivate, false);

    struct Case {
        const char* mWhat;
        float mDampen;
        float mDelta;
        float mZ;
    };
    const Case cases[] = {
        {"60 Hz, dampen 5: 1/12 of the way", 5.0f, 1.0f / 60.0f, 1.0f},
        {"dampen 60 arrives in one frame", 60.0f, 1.0f / 60.0f, 12.0f},
        {"dampen 600 is capped at the goal", 600.0f, 1.0f / 60.0f, 12.0f},
        {"no time passed: no damping", 5.0f, 0.0f, 12.0f},
        {"dampen 0: no damping", 0.0f, 1.0f / 60.0f, 12.0f},
    };
    for (const Case& test : cases) {
        SetKey(NavCam::kKeyDampen, test.mDampen);
        nav->mbSnapPending = false;
        nav->mbMoving = true; // unsettled: it moves although the target is centred
        nav->UpdateBy(test.mDelta);
        EXPECT_NEAR(Written().mTrans.z, test.mZ, 1e-5f) << test.mWhat;
        EXPECT_NEAR(Written().mTrans.x, 0.0f, 1e-6f) << test.mWhat;
    }

    // A snap with reset-on-activate goes straight to the goal; without it, damping applies.
    SetKey(NavCam::kKeyDampen, 5.0f);
    SetKey(NavCam::kKeyResetOnActivate, true);
    nav->UpdateBy(1.0f / 60.0f);
    EXPECT_NEAR(Written().mTrans.z, 12.0f, 1e-5f);
    EXPECT_FALSE(nav->mbMoving);

    // An inactive scene, or one whose time stands still, changes nothing.
    nav->GetTransformValue()->mValue = Transform();
    mpScene->SetTimeScale(0.0f);
    nav->mbSnapPending = true;
    nav->UpdateBy(1.0f / 60.0f);
    EXPECT_EQ(Written().mTrans, Vector3());
}

// A settled camera holds still while its target stays in the central zone; a target past the
// margin starts motion, which goes on until position, rotation and field of view settle.
TEST_F(NavCamTest, TheTriggerZoneStartsMotionAndSettlingEndsIt) {
    OpenNavScene();
    NavCam* nav = Nav();
    Follow();
    SetKey(NavCam::kKeyTargetNode, String());
    SetKey(NavCam::kKeyTargetOffset, Vector3());
    SetKey(NavCam::kKeyResetOnActivate, false);
    Place("cam", Vector3());
    Place("hero", Vector3(0.0f, 0.0f, 10.0f));
    nav->mbSnapPending = false;
    nav->mbMoving = false;
    nav->mbTargetResolved = true;
    nav->mpTarget = AgentOf(mpScene, "hero");

    const Transform untouched(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(9.0f, 9.0f, 9.0f));
    nav->GetTransformValue()->mValue = untouched;
    nav->UpdateBy(1.0f / 60.0f);
    EXPECT_EQ(Written().mTrans, untouched.mTrans) << "centred and settled: no work";

    // Far to the side: the camera starts to turn towards it (eLookAt keeps its place).
    Place("hero", Vector3(10.0f, 0.0f, 10.0f));
    nav->UpdateBy(1.0f / 60.0f);
    EXPECT_EQ(Written().mTrans, Vector3());
    EXPECT_GT(Written().mRot.y, 0.0f);
    EXPECT_TRUE(nav->mbMoving);
    // Back in the centre, an unsettled camera keeps moving until it settles.
    Place("hero", Vector3(0.0f, 0.0f, 10.0f));
    AgentOf(mpScene, "cam")
        ->mpNode->SetLocalTransformRaw(Transform(Quaternion(0.0f, 0.2588190f, 0.0f, 0.9659258f), Vector3()));
    AgentOf(mpScene, "cam")->mpNode->Invalidate(nullptr, true);
    nav->UpdateBy(1.0f / 60.0f);
    EXPECT_TRUE(nav->mbMoving) << "30 degrees away";

    // Rotation settle: the goal itself, and its negation (the same rotation), both settle.
    struct Case {
        const char* mWhat;
        Quaternion mNode;
        bool mMoving;
    };
    const Case cases[] = {
        {"q", Quaternion(0.0f, 0.0f, 0.0f, 1.0f), false},
        {"-q", Quaternion(0.0f, 0.0f, 0.0f, -1.0f), false},
        {"30 degrees", Quaternion(0.0f, 0.2588190f, 0.0f, 0.9659258f), true},
    };
    for (const Case& test : cases) {
        AgentOf(mpScene, "cam")->mpNode->SetLocalTransformRaw(Transform(test.mNode, Vector3()));
        AgentOf(mpScene, "cam")->mpNode->Invalidate(nullptr, true);
        nav->mbMoving = true;
        nav->UpdateBy(1.0f / 60.0f);
        EXPECT_EQ(nav->mbMoving, test.mMoving) << test.mWhat;
    }
}

TEST_F(NavCamTest, SettleResetAllAndTheActiveCamera) {
    OpenNavScene();
    mpScene->ActivateCamera(CameraOf(mpScene, "cam"));
    NavCam* nav = Nav();
    SetKey(NavCam::kKeyTargetAgent, String("hero"));
    Place("hero", Vector3(0.0f, 0.0f, 10.0f));

    // Settle(false) only clears the pending snap.
    nav->GetTransformValue()->mValue = Transform(Quaternion::Identity, Vector3(9.0f, 9.0f, 9.0f));
    nav->Settle(false);
    EXPECT_FALSE(nav->mbSnapPending);
    EXPECT_EQ(Written().mTrans, Vector3(9.0f, 9.0f, 9.0f));
    // Settle(true) updates at once, straight to the goal.
    Place("cam", Vector3(1.0f, 2.0f, 3.0f));
    nav->Settle(true);
    EXPECT_EQ(Written().mTrans, Vector3(1.0f, 2.0f, 3.0f));

    // ResetAll arms every camera and hides the frame in which they jump.
    nav->mbSnapPending = false;
    NavCam::ResetAll();
    EXPECT_TRUE(nav->mbSnapPending);
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 1);
    GameEngine::SetRenderSkipFrames(5);
    NavCam::ResetAll();
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 5);

    // Not the scene's active camera: the controller stops and a snap waits for activation.
    mpScene->ActivateCamera(CameraOf(mpScene, "cam_plain"));
    nav->mbSnapPending = false;
    nav->GetController()->Play();
    NavCam::UpdateAll();
    EXPECT_TRUE(nav->mbSnapPending);
    EXPECT_FALSE(nav->GetController()->IsPlaying());
    // Active: the update runs and clears the snap.
    mpScene->ActivateCamera(CameraOf(mpScene, "cam"));
    NavCam::UpdateAll();
    EXPECT_FALSE(nav->mbSnapPending);

    // eNone stops the controller and writes nothing.
    NavCamEnumMode none;
    none.mVal = NavCam::eNone;
    SetKey(NavCam::kKeyMode, none);
    nav->GetController()->Play();
    nav->GetTransformValue()->mValue = Transform(Quaternion::Identity, Vector3(9.0f, 9.0f, 9.0f));
    nav->mbSnapPending = true;
    nav->Update();
    EXPECT_EQ(Written().mTrans, Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_FALSE(nav->GetController()->IsPlaying());
}

// The update's early steps in their order: eNone stops the controller before anything else,
// a changed target is looked up (and arms a snap) before the scene's time is asked, and a camera
// that is not its scene's active camera is left alone, also by a settle.
TEST_F(NavCamTest, AnUpdateStopsLooksUpAndChecksTheCameraInItsOrder) {
    OpenNavScene();
    NavCam* nav = Nav();
    Place("hero", Vector3(0.0f, 0.0f, 10.0f));
    SetKey(NavCam::kKeyTargetAgent, String("hero"));
    mpScene->SetTimeScale(0.0f);

    NavCamEnumMode none;
    none.mVal = NavCam::eNone;
    SetKey(NavCam::kKeyMode, none);
    nav->GetController()->Play();
    nav->Update();
    EXPECT_FALSE(nav->GetController()->IsPlaying()) << "stopped although the scene stands still";

    NavCamEnumMode lookAt;
    lookAt.mVal = NavCam::eLookAt;
    SetKey(NavCam::kKeyMode, lookAt);
    nav->mbSnapPending = false;
    nav->Update();
    EXPECT_EQ(nav->mpTarget.Get(), AgentOf(mpScene, "hero")) << "looked up while the scene stands still";
    EXPECT_TRUE(nav->mbSnapPending);

    mpScene->SetTimeScale(1.0f);
    mpScene->ActivateCamera(CameraOf(mpScene, "cam_plain"));
    Place("cam", Vector3(1.0f, 2.0f, 3.0f));
    nav->GetTransformValue()->mValue = Transform(Quaternion::Identity, Vector3(9.0f, 9.0f, 9.0f));
    nav->Settle(true);
    EXPECT_EQ(Written().mTrans, Vector3(9.0f, 9.0f, 9.0f)) << "an inactive camera does not move";
    mpScene->ActivateCamera(CameraOf(mpScene, "cam"));
    nav->Settle(true);
    EXPECT_EQ(Written().mTrans, Vector3(1.0f, 2.0f, 3.0f));
}

// Where each mode puts the camera when it snaps (no damping): the camera stands at the origin,
// its target at z = 10.
TEST_F(NavCamTest, EachModePlacesTheCameraAtItsGoal) {
    OpenNavScene();
    NavCam* nav = Nav();
    Follow();
    SetKey(NavCam::kKeyTargetNode, String());
    SetKey(NavCam::kKeyTargetOffset, Vector3(1.0f, 0.0f, 0.0f));
    SetKey(NavCam::kKeyOrbitPos, Polar(2.0f, 0.0f, 0.0f));
    Place("hero", Vector3(0.0f, 0.0f, 10.0f));
    const auto snapIn = [&](int32_t mode, bool relative) {
        NavCamEnumMode value;
        value.mVal = mode;
        SetKey(NavCam::kKeyMode, value);
        SetKey(NavCam::kKeyOrbitRelative, relative);
        nav->GetTransformValue()->mValue = Transform(Quaternion::Identity, Vector3(9.0f, 9.0f, 9.0f));
        nav->mbSnapPending = true;
        NavCam::UpdateAll();
        return Written();
    };
    // An orbit ignores the target offset unless it is relative to the target.
    EXPECT_EQ(snapIn(NavCam::eOrbit, false).mTrans, Vector3(0.0f, 0.0f, 12.0f));
    EXPECT_EQ(snapIn(NavCam::eOrbit, true).mTrans, Vector3(1.0f, 0.0f, 12.0f));
    // Without the scene's location key the scene position is the origin, unturned.
    const Transform scenePosition = snapIn(NavCam::eScenePosition, false);
    EXPECT_EQ(scenePosition.mTrans, Vector3());
    EXPECT_EQ(scenePosition.mRot, Quaternion::Identity);
    // Without a navigation animation the animation modes keep the home position (here the
    // camera's own place) and the procedural look-at writes the identity rotation.
    Place("cam", Vector3(0.0f, 3.0f, 0.0f));
    const Transform procedural = snapIn(NavCam::eAnimation_Pos_ProceduralLookAt, false);
    EXPECT_EQ(procedural.mTrans, Vector3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(procedural.mRot, Quaternion::Identity);
    // The time mode does nothing at all without an animation.
    EXPECT_EQ(snapIn(NavCam::eAnimation_Time, false).mTrans, Vector3(9.0f, 9.0f, 9.0f));

    // A conversation camera at distance 0 stands on its target point: with no direction to look
    // along it faces straight ahead, whichever way its node faced before.
    Place("anchor", Vector3(0.0f, 0.0f, 20.0f));
    SetKey(NavCam::kKeyConversationAnchor, String("anchor"));
    SetKey(NavCam::kKeyConversationDistance, 0.0f);
    Quaternion turned;
    turned.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.0f);
    AgentOf(mpScene, "cam")->mpNode->SetWorldTransform(Transform(turned, Vector3(0.0f, 3.0f, 0.0f)), true);
    const Transform onTarget = snapIn(NavCam::eDynamicConversationCamera, false);
    EXPECT_EQ(onTarget.mTrans, Vector3(1.0f, 0.0f, 10.0f));
    EXPECT_EQ(onTarget.mRot, Quaternion::Identity);
    // Off the point it looks at the target as before: from (1, 0, 8), straight along +z.
    SetKey(NavCam::kKeyConversationDistance, 2.0f);
    Place("anchor", Vector3(1.0f, 0.0f, 0.0f));
    const Transform offTarget = snapIn(NavCam::eDynamicConversationCamera, false);
    EXPECT_NEAR((offTarget.mTrans - Vector3(1.0f, 0.0f, 8.0f)).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Quaternion::Dot(offTarget.mRot, Quaternion::Identity)), 1.0f, 1e-6f);
}

// The track mode follows the navigation animation to the time whose camera frames the target
// best: a camera sliding from x = 5 to x = -5 over one second, looking along +z, frames a target
// at (0, 0, 10) best half-way. The time is written back to the animation time key.
TEST_F(NavCamTest, TheTrackModeFindsTheBestFramingTime) {
    OpenNavScene();
    NavCam* nav = Nav();
    Follow();
    SetKey(NavCam::kKeyTargetNode, String());
    SetKey(NavCam::kKeyTargetOffset, Vector3());
    Place("hero", Vector3(0.0f, 0.0f, 10.0f));
    const auto addPath = [&](const char* name, float length) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        animation->mLength = length;
        KeyframedValue<Transform>* path = chore_test::MakeKeys<Transform>(
            "", 4,
            {{0.0f, Transform(Quaternion::Identity, Vector3(5.0f, 0.0f, 0.0f))},
             {length, Transform(Quaternion::Identity, Vector3(-5.0f, 0.0f, 0.0f))}});
        path->mName = Symbol(NavCam::kAgentTransformChannel);
        animation->AddValue(chore_test::Base(path));
        AnimOrChore value;
        value.mhAnim = Handle<Animation>(CacheLoaded(name, animation));
        return value;
    };
    nav->mbMoving = false;
    SetKey(NavCam::kKeyNavAnim, addPath("slide.anm", 1.0f));
    ASSERT_NE(nav->GetNavAnimation(), nullptr);
    EXPECT_TRUE(nav->mbMoving) << "a new navigation animation unsettles the camera";
    EXPECT_EQ(nav->GetController()->mLength, 1.0f);

    NavCamEnumMode track;
    track.mVal = NavCam::eAnimation_Track;
    SetKey(NavCam::kKeyMode, track);
    nav->mbSnapPending = true;
    NavCam::UpdateAll();
    EXPECT_NEAR(nav->mAnimationTime, 0.5f, 2e-4f);
    EXPECT_NEAR(*CamProps()->GetKeyValue<float>(NavCam::kKeyAnimationTime), nav->mAnimationTime, 1e-6f);
    EXPECT_NEAR(Written().mTrans.x, 0.0f, 2e-3f);
    EXPECT_EQ(Written().mRot, Quaternion::Identity);
    // The bounds of the chosen time hold.
    SetKey(NavCam::kKeyMaxAnimationTime, 0.25f);
    nav->mbSnapPending = true;
    NavCam::UpdateAll();
    EXPECT_EQ(nav->mAnimationTime, 0.25f);
    EXPECT_EQ(nav->FindBestAnimationTime(Vector3(0.0f, 0.0f, 10.0f)), 0.25f);
    SetKey(NavCam::kKeyMaxAnimationTime, 1.0e8f);

    // A long animation is scanned in at most 10,000 first steps: over 10^7 s the first step is
    // 1,000 s, which lands on 5 x 10^6 s, where the camera is at x = 0. A first step of 0.1 s
    // would stop advancing at 2^21 s, where the camera is still at x = 2.9.
    SetKey(NavCam::kKeyNavAnim, addPath("long.anm", 1.0e7f));
    EXPECT_EQ(nav->FindBestAnimationTime(Vector3(0.0f, 0.0f, 10.0f)), 5.0e6f);
    // A length that is not a number or infinite gives 0, scanning nothing.
    for (const float length :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(length);
        nav->GetNavAnimation()->mLength = length;
        EXPECT_EQ(nav->FindBestAnimationTime(Vector3(0.0f, 0.0f, 10.0f)), 0.0f);
    }
    SetKey(NavCam::kKeyMaxAnimationTime, 1000.0f);

    // An animation of length 0 gives one sample, at time 0; without a target the answer is 0.
    SetKey(NavCam::kKeyNavAnim, addPath("still.anm", 0.0f));
    EXPECT_EQ(nav->FindBestAnimationTime(Vector3(0.0f, 0.0f, 10.0f)), 0.0f);
    nav->mpTarget = nullptr;
    SetKey(NavCam::kKeyNavAnim, addPath("slide2.anm", 1.0f));
    EXPECT_EQ(nav->FindBestAnimationTime(Vector3(0.0f, 0.0f, 10.0f)), 0.0f);
}

} // namespace navcam_test
