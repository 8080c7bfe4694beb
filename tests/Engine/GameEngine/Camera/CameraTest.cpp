// Agent cameras: creation from the module file, the settings taken from the keys, the key
// rules, the lists and the scene hand-over, copies and bare cameras, and repeated scene cycles.
#include "CameraTestSupport.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <cmath>

namespace camera_agent_test {

using camera_test::CameraSceneFixture;

// Exercises agent cameras through real scenes: agents inherit the module file, get a camera when
// the scene opens, and are then steered mostly by writing property keys. A key write travels
// through a queued callback, so the queue is flushed before the camera's members or the scene are
// read. The active camera also passes its colour overlay on to the scene, which ties the key
// checks to the scene's layer and activation state. The global camera list and the scene's own
// list are shared state that attaching and destroying cameras must keep in step, so their sizes
// are checked around both.
class CameraAgentTest : public CameraSceneFixture {
protected:
    // The stored type is whatever the argument deduces to, so callers have to pass exactly the
    // key's type: String("listener") rather than a bare literal, 0.25f rather than 0.25. The flush
    // makes the camera's callback run before this returns, so a test can read the member on the
    // next line.
    static void SetKey(Agent* agent, const char* key, auto value) {
        agent->GetAgentProps()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }
};

// The module is two parents away from the agent's class set, so a check of direct parents alone
// would find no camera here. The agent "plain" has no parent set and serves as the counterexample.
TEST_F(CameraAgentTest, AnAgentInheritingTheModuleThroughAGrandparentGetsACameraWithTheDefaults) {
    // class set -> middle set -> module file.
    Handle<PropertySet> middle = PropertySetCache::GetOrCreateCached(Symbol("camera_middle.prop"));
    middle.GetObject()->AddParent(CameraModule(), false, true, false, false);
    Handle<PropertySet> leaf = PropertySetCache::GetOrCreateCached(Symbol("camera_leaf.prop"));
    leaf.GetObject()->AddParent(middle, false, true, false, false);
    Scene* scene = OpenScene("grand.scene", {"cam"}, leaf);
    scene->AddAgent(String("plain"), Handle<PropertySet>());
    // The scene is already open, so the new entry is turned into an agent by hand.
    Agent* plain = scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("plain")), false);
    // Pending agent work is run before any camera is looked up, so the null expected for "plain"
    // cannot be put down to unfinished setup.
    Agent::UpdatePending();

    Camera* camera = CameraOf(scene, "cam");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(CameraOf(scene, "plain"), nullptr);
    EXPECT_EQ(camera->mHFOV, 60.0f);
    EXPECT_EQ(camera->mNearClip, 0.01f);
    EXPECT_EQ(camera->mFarClip, 200.0f);
    EXPECT_TRUE(camera->mbCullObjects);
    EXPECT_EQ(camera->mFXLevelsWhite, 1.0f);
    EXPECT_EQ(camera->mFXColor, Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(camera->mFXRadialBlurTint, Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(camera->mFXColorOpacity, 0.5f);
    EXPECT_EQ(camera->mBokehFalloff, 0.75f);
    EXPECT_EQ(camera->mDOFCoverageBoost, 1.5f);
    EXPECT_EQ(camera->mMaxBokehBufferVertexAmount, 0.125f);
    EXPECT_EQ(camera->mhBokehPatternTexture.GetHandleObjectInfo(), nullptr); // "Bokeh Pattern Texture": empty
    EXPECT_FALSE(camera->mbPushed);
    // Attached: listed globally and in its scene, listening to its node.
    EXPECT_EQ(Camera::GetGlobalList().size(), 1u);
    EXPECT_EQ(scene->GetCameras().size(), 1u);
    EXPECT_EQ(camera->GetNode(), AgentOf(scene, "cam")->mpNode.Get());
    // The view camera: its own, and for an agent without one the scene's active camera.
    EXPECT_EQ(AgentOf(scene, "cam")->GetViewCamera(), camera);
    // Null before the activation and the camera after it, with nothing changed on "plain" itself:
    // the fallback is worked out at each call and not fixed when the agent is created.
    EXPECT_EQ(plain->GetViewCamera(), nullptr);
    scene->ActivateCamera(camera);
    EXPECT_EQ(plain->GetViewCamera(), camera);
}

// All rows act on one camera and nothing is reset between them, so their order matters. The inner
// radius 0.7 has to be stored before the outer 0.5 can be refused for lying below it; the outer
// 0.8 is then accepted because 0.7 < 0.8.
TEST_F(CameraAgentTest, KeyRulesClampAndRefuseCrossingRadii) {
    Scene* scene = OpenScene("keys.scene", {"cam"}, CameraModule());
    Agent* agent = AgentOf(scene, "cam");
    Camera* camera = CameraOf(scene, "cam");
    ASSERT_NE(camera, nullptr);
    struct Case {
        const char* mKey;
        float mValue;
        // A pointer to a const float member lets one table name any float setting and read it with
        // the same expression; settings of other types need their own checks below.
        const float Camera::*mMember;
        float mExpected;
    };
    const Case cases[] = {
        {"FX Radial Blur Intensity", -3.0f, &Camera::mFXRadialBlurIntensity, 0.0f},
        {"FX Radial Blur Intensity", 5.0f, &Camera::mFXRadialBlurIntensity, 2.0f},
        {"FX Radial Blur Tint Intensity", 2.5f, &Camera::mFXRadialBlurTintIntensity, 2.0f},
        {"FX Radial Blur Scale", -1.0f, &Camera::mFXRadialBlurScale, 0.0f},
        {"Max Bokeh Buffer Amount", -1.0f, &Camera::mMaxBokehBufferVertexAmount, 0.0f},
        {"Max Bokeh Buffer Amount", 0.5f, &Camera::mMaxBokehBufferVertexAmount, 0.5f},
        {"Max Bokeh Buffer Amount", 3.0f, &Camera::mMaxBokehBufferVertexAmount, 1.0f},
        // 1.5 clamps to 1.0, which is not below the outer radius 1.0: nothing is stored.
        {"FX Radial Blur In Radius", 1.5f, &Camera::mFXRadialBlurInnerRadius, 0.0f},
        {"FX Radial Blur In Radius", 0.7f, &Camera::mFXRadialBlurInnerRadius, 0.7f},
        // Below the inner radius: ignored.
        {"FX Radial Blur Out Radius", 0.5f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
        {"FX Radial Blur Out Radius", 0.8f, &Camera::mFXRadialBlurOuterRadius, 0.8f},
        {"Field of View", 45.0f, &Camera::mHFOV, 45.0f},
    };
    for (const Case& c : cases) {
        SetKey(agent, c.mKey, c.mValue);
        // The key and value are streamed out because every row fails on the same source line.
        EXPECT_EQ(camera->*(c.mMember), c.mExpected) << c.mKey << " " << c.mValue;
        // The refused radii keep the inner one inside the outer one.
        camera->Validate();
    }
    // The death checks need a build in which Validate really stops the program. The "threadsafe"
    // style starts the test binary afresh for each death check, so the child process repeats this
    // test from its beginning up to that statement.
    if (kEngineValidate) {
        // Radii that cross and a built frustum without its six planes are states no key leaves.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const float inner = camera->mFXRadialBlurInnerRadius;
        // Both radii are now 0.8, so equality already counts as crossing. Only the child process
        // dies; the bad value stays in this one and must be put back by hand, or the next death
        // check would stop on the wrong message.
        camera->mFXRadialBlurInnerRadius = camera->mFXRadialBlurOuterRadius;
        EXPECT_DEATH(camera->Validate(), "radial blur starts inside");
        camera->mFXRadialBlurInnerRadius = inner;
        // Built first, because the plane count is only a broken state for a frustum that is no
        // longer marked dirty.
        camera->GetFrustum();
        camera->mFrustum.mPlaneCount = 4;
        EXPECT_DEATH(camera->Validate(), "six planes");
        camera->mFrustum.mPlaneCount = Frustum::ePlane_Count;
        camera->Validate();
    }
    Set<Symbol> excluded;
    excluded.insert(Symbol("hidden_agent"));
    SetKey(agent, "Exclude Agents", excluded);
    EXPECT_TRUE(camera->IsAgentExcluded(Symbol("hidden_agent")));
    EXPECT_FALSE(camera->IsAgentExcluded(Symbol("other")));
    // An empty symbol is not in the set, so it must not count as excluded.
    EXPECT_FALSE(camera->IsAgentExcluded(Symbol()));
    // The near clip by its hash.
    agent->GetAgentProps()->SetKeyValue(Camera::kKeyNearClip, 0.5f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(camera->mNearClip, 0.5f);
    // One-shot motion-blur delay: consumed through the key.
    SetKey(agent, "FX Delay Motion Blur", true);
    EXPECT_TRUE(camera->mFXDelayMotionBlur);
    // The reset is itself a key change, so the member is read only after another flush.
    camera->ConsumeDelayMotionBlur();
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(camera->mFXDelayMotionBlur);
}

// Follows the entry count of the default layer: "b" accounts for one entry, pushing "a" twice
// brings it to 2 and not 3, and one pop returns it to 1 with "b" active again. A second entry for
// "a" would survive that single pop and keep it active.
TEST_F(CameraAgentTest, CameraPushPushesOnceAndPops) {
    Scene* scene = OpenScene("push.scene", {"a", "b"}, CameraModule());
    Agent* a = AgentOf(scene, "a");
    Camera* ca = CameraOf(scene, "a");
    Camera* cb = CameraOf(scene, "b");
    scene->ActivateCamera(cb);
    CameraLayer* layer = scene->GetDefaultCameraLayer();
    ASSERT_NE(layer, nullptr);
    SetKey(a, "Camera Push", true);
    SetKey(a, "Camera Push", true);
    EXPECT_TRUE(ca->IsPushed());
    EXPECT_EQ(layer->GetEntryCount(), 2u);
    EXPECT_EQ(scene->GetActiveCamera(), ca);
    EXPECT_TRUE(ca->IsSceneActive());
    EXPECT_FALSE(cb->IsSceneActive());
    SetKey(a, "Camera Push", false);
    EXPECT_EQ(layer->GetEntryCount(), 1u);
    EXPECT_EQ(scene->GetActiveCamera(), cb);
    EXPECT_TRUE(cb->IsSceneActive());

    // Destroying a pushed camera takes it off the layers.
    SetKey(a, "Camera Push", true);
    EXPECT_EQ(scene->GetActiveCamera(), ca);
    // The camera goes while its push key is still true, so its destruction has to do the pop. From
    // here on ca dangles; only cb and the scene may be used.
    a->mpNode->DeleteAllObjData();
    EXPECT_EQ(layer->GetEntryCount(), 1u);
    EXPECT_EQ(scene->GetActiveCamera(), cb);
    EXPECT_EQ(scene->GetCameras().size(), 1u);
    EXPECT_EQ(Camera::GetGlobalList().size(), 1u);
}

TEST_F(CameraAgentTest, TheColourOverlayReachesTheSceneOnlyWhileActive) {
    Scene* scene = OpenScene("colour.scene", {"a", "b"}, CameraModule());
    Agent* a = AgentOf(scene, "a");
    Agent* b = AgentOf(scene, "b");
    scene->ActivateCamera(CameraOf(scene, "a"));
    // No key has been written yet, so these values reach the scene through the activation alone.
    EXPECT_EQ(scene->GetFXColor(), Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(scene->GetFXColorOpacity(), 0.5f);
    const Color blue(0.0f, 0.0f, 1.0f, 1.0f);
    SetKey(a, "FX Color Tint", blue);
    EXPECT_EQ(scene->GetFXColor(), blue);
    SetKey(a, "FX Color Enabled", true);
    EXPECT_TRUE(scene->IsFXColorActive());
    const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    // "b" is inactive, so its tint and opacity change its own members while the scene stays blue.
    // The activation further down then delivers the stored green and 0.25.
    SetKey(b, "FX Color Tint", green);
    SetKey(b, "FX Color Opacity", 0.25f);
    EXPECT_EQ(scene->GetFXColor(), blue);
    EXPECT_EQ(CameraOf(scene, "b")->mFXColor, green);
    scene->ActivateCamera(CameraOf(scene, "b"));
    EXPECT_EQ(scene->GetFXColor(), green);
    EXPECT_EQ(scene->GetFXColorOpacity(), 0.25f);
    // The enabled flag is handed over as well: "a" had it on, "b" never did, so the switch turns
    // the overlay off.
    EXPECT_FALSE(scene->IsFXColorActive());
    EXPECT_FALSE(CameraOf(scene, "a")->IsSceneActive());
}

// The override key holds a name, and the agent is searched for when asked. Naming "listener"
// before it exists yields null, and the same call succeeds once the agent is created, with no key
// written in between, so a failed search must not be remembered.
TEST_F(CameraAgentTest, AudioOverridesAreLookedUpLazily) {
    Scene* scene = OpenScene("audio.scene", {"cam"}, CameraModule());
    Agent* agent = AgentOf(scene, "cam");
    Camera* camera = CameraOf(scene, "cam");
    EXPECT_EQ(camera->GetAudioListenerOverrideAgent(), nullptr);
    SetKey(agent, "Audio Listener Override", String("listener"));
    EXPECT_EQ(camera->GetAudioListenerOverrideAgent(), nullptr);
    scene->AddAgent(String("listener"), Handle<PropertySet>());
    Agent* listener = scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("listener")), false);
    EXPECT_EQ(camera->GetAudioListenerOverrideAgent(), listener);
    // The two overrides are independent: the listener is resolved at this point, yet the player
    // origin is still null.
    EXPECT_EQ(camera->GetAudioPlayerOriginOverrideAgent(), nullptr);
    SetKey(agent, "Audio Player Origin Override", String("cam"));
    EXPECT_EQ(camera->GetAudioPlayerOriginOverrideAgent(), agent);
    // A change of the key drops the cached agent.
    SetKey(agent, "Audio Listener Override", String("nobody"));
    EXPECT_EQ(camera->GetAudioListenerOverrideAgent(), nullptr);
}

TEST_F(CameraAgentTest, OnlyASetHoldingTheReverbOverrideAtAttachmentIsFollowed) {
    // "with": a class set over the module file that holds the key; "without": the module file.
    Handle<PropertySet> with = PropertySetCache::GetOrCreateCached(Symbol("camera_reverb.prop"));
    with.GetObject()->AddParent(CameraModule(), false, true, false, false);
    // The handle is empty on purpose, since it is the presence of the key that counts. It has to
    // be in the set before the scene opens, because that is when the camera attaches.
    with.GetObject()->SetKeyValue(Symbol("Audio Reverb Override"), Handle<SoundReverbDefinition>());
    Scene* scene = OpenScene("reverb.scene", {"with"}, with);
    scene->AddAgent(String("without"), CameraModule());
    Agent* without = scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("without")), false);
    Agent::UpdatePending();
    Camera* followed = CameraOf(scene, "with");
    Camera* ignored = CameraOf(scene, "without");
    ASSERT_NE(followed, nullptr);
    ASSERT_NE(ignored, nullptr);
    EXPECT_TRUE(followed->GetAudioReverbOverride().IsEmpty());

    Handle<SoundReverbDefinition> cave;
    ResourceAddress address;
    address.InitFromText("cave.reverb");
    cave.SetObjectFromAddress(address, GetMetaClassDescription<SoundReverbDefinition>());
    SetKey(AgentOf(scene, "with"), "Audio Reverb Override", cave);
    EXPECT_EQ(followed->GetAudioReverbOverride().GetHandleObjectInfo(), cave.GetHandleObjectInfo());
    // Two null infos would compare equal, so without this the comparison above could pass with
    // nothing followed.
    ASSERT_NE(cave.GetHandleObjectInfo(), nullptr);
    SetKey(without, "Audio Reverb Override", cave);
    EXPECT_TRUE(ignored->GetAudioReverbOverride().IsEmpty())
        << "a key added after attachment has no callback";
    // The copy takes the handle the original holds now, not the empty one from attachment.
    Camera copy(*followed);
    EXPECT_EQ(copy.GetAudioReverbOverride().GetHandleObjectInfo(), cave.GetHandleObjectInfo());
}

// Checks that list membership belongs to attached cameras only, then removes the cameras in the
// order middle, head, tail so that each kind of unlinking is met.
TEST_F(CameraAgentTest, ListsStayIntactAndCopiesAndBareCamerasTouchNothing) {
    Scene* scene = OpenScene("lists.scene", {"a", "b", "c"}, CameraModule());
    ASSERT_EQ(Camera::GetGlobalList().size(), 3u);
    Camera* ca = CameraOf(scene, "a");
    Camera* cc = CameraOf(scene, "c");
    // A bare camera and a copy: neither listed nor listening; they die without effect.
    {
        Camera bare;
        // A copy keeps the agent and the settings but gets no node and no list link. If it took
        // over the links, its death at the end of this block would damage the lists or the
        // callbacks of "b".
        Camera copy(*CameraOf(scene, "b"));
        EXPECT_EQ(copy.GetAgent(), AgentOf(scene, "b"));
        EXPECT_EQ(copy.mHFOV, 60.0f);
        EXPECT_EQ(copy.GetNode(), nullptr);
        EXPECT_FALSE(copy.CameraGlobalHook::is_linked());
        EXPECT_EQ(Camera::GetGlobalList().size(), 3u);
        bare.Validate();
        Camera::ValidateAll();
    }
    EXPECT_EQ(Camera::GetGlobalList().size(), 3u);
    EXPECT_EQ(scene->GetCameras().size(), 3u);
    // The key callbacks of "b" survive the copy's death.
    AgentOf(scene, "b")->GetAgentProps()->SetKeyValue(Symbol("Exposure"), 2.0f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(CameraOf(scene, "b")->mExposure, 2.0f);

    // The middle one goes: head and tail stay.
    AgentOf(scene, "b")->mpNode->DeleteAllObjData();
    ASSERT_EQ(Camera::GetGlobalList().size(), 2u);
    // With "b" gone, the list must still run from "a" to "c", the order in which the agents were
    // given.
    EXPECT_EQ(&Camera::GetGlobalList().front(), ca);
    EXPECT_EQ(&Camera::GetGlobalList().back(), cc);
    Camera::ValidateAll();
    AgentOf(scene, "a")->mpNode->DeleteAllObjData();
    AgentOf(scene, "c")->mpNode->DeleteAllObjData();
    EXPECT_TRUE(Camera::GetGlobalList().empty());
    EXPECT_TRUE(scene->GetCameras().empty());
}

TEST_F(CameraAgentTest, InvalidationAndNodeMovesReachAttachedCameras) {
    Scene* scene = OpenScene("dirty.scene", {"cam"}, CameraModule());
    Camera* camera = CameraOf(scene, "cam");
    // These getters rebuild what they return and clear the dirty flags. All three flags must start
    // clear, or the checks after the resize would prove nothing.
    camera->GetFrustum();
    camera->GetProjectionMatrix();
    EXPECT_FALSE(camera->mbFrustumDirty || camera->mbProjectionDirty || camera->mbViewDirty);
    CameraDisplay::SetViewportSize(640, 480); // a resize invalidates every attached camera
    EXPECT_TRUE(camera->mbFrustumDirty && camera->mbProjectionDirty);
    EXPECT_FALSE(camera->mbViewDirty);
    // The horizontal scale is the vertical one times height over width: 480 / 640 = 0.75.
    EXPECT_NEAR(camera->GetProjectionMatrix()(0, 0), camera->GetProjectionMatrix()(1, 1) * 0.75f, 1e-6f);
    // The resize left the frustum dirty; it is rebuilt here so that the flag seen after the move
    // can only come from the move.
    camera->GetFrustum();
    // Moving the agent's node reaches the camera through its listener.
    camera->SetWorldPosition(Vector3(0.0f, 0.0f, -10.0f));
    EXPECT_TRUE(camera->mbWorldDirty && camera->mbViewDirty && camera->mbFrustumDirty);
    // The translation sits in the fourth row. The world origin lands at -10 in view space, which
    // WorldToScreen reports below as a positive depth of 10.
    EXPECT_EQ(camera->GetViewMatrix()(3, 2), -10.0f);
    CameraDisplay::SetViewportSize(1280, 720);
    const Vector3 screen = camera->WorldToScreen(Vector3(1.0f, 0.0f, 0.0f));
    // The x value is a fraction of the viewport width. It fits a vertical field of 45 degrees:
    // tan(22.5) = 0.41421, times 1280 / 720 gives 0.73638, so the half width at depth 10 is 7.3638
    // and x = 0.5 - 1 / (2 * 7.3638) = 0.4321. Changing the viewport size or the default field of
    // view changes this number.
    EXPECT_NEAR(screen.x, 0.4321002f, 1e-6f);
    EXPECT_NEAR(screen.z, 10.0f, 1e-6f);
    // The depth is passed back in with x and y, since a screen position alone would fix only a
    // ray. The round trip gets a looser tolerance than the single conversion.
    const Vector3 back = camera->ScreenToWorld(screen.x, screen.y, screen.z);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
}

TEST_F(CameraAgentTest, OpeningAndClosingSceneOfManyCamerasLeavesNothing) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
        names.push_back("cam" + std::to_string(i));
    }
    Scene* scene = MakeScene("many.scene");
    for (const std::string& name : names) {
        scene->AddAgent(String(name.c_str()), CameraModule());
    }
    // The entries are added once and the same scene is reopened each round, so a camera left over
    // from an earlier round would push the counts at the top past 50.
    for (int round = 0; round < 3; ++round) {
        Scene::RequestAdd(AddressOf("many.scene"), String(), 1000, false, false, false);
        ProcessRequests();
        ASSERT_EQ(Camera::GetGlobalList().size(), 50u);
        ASSERT_EQ(scene->GetCameras().size(), 50u);
        // Each round fetches its cameras by name again, because closing the scene destroyed the
        // previous ones.
        scene->ActivateCamera(CameraOf(scene, "cam7"));
        // Off, then on: the run-time key may still hold the last round's value.
        AgentOf(scene, "cam3")->GetAgentProps()->SetKeyValue(Symbol("Camera Push"), false);
        PropertySet::ProcessPendingCallbacks();
        AgentOf(scene, "cam3")->GetAgentProps()->SetKeyValue(Symbol("Camera Push"), true);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "cam3"));
        // Closed with "cam7" activated and "cam3" still pushed, so the close itself has to empty
        // the layers and clear the active camera.
        scene->Close();
        EXPECT_TRUE(Camera::GetGlobalList().empty());
        EXPECT_TRUE(scene->GetCameras().empty());
        EXPECT_TRUE(scene->GetCameraLayers().empty());
        EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    }
}

} // namespace camera_agent_test
