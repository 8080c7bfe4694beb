// The lens kit: zoom and field of view from the focal range, the thin-lens depth of field with
// its clip limits, the blocking set, and the re-entry guard.
#include "CameraTestSupport.h"

#include "GameEngine/Camera/CameraLensKit.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <cmath>

namespace camera_lens_kit_test {

using camera_test::CameraSceneFixture;

class CameraLensKitTest : public CameraSceneFixture {
protected:
    // A lens: focal range (24, 70) at 50 mm, f/2.8, focus range (1, 100) at both ends.
    Handle<PropertySet> MakeLens(const char* name) {
        Handle<PropertySet> lens = PropertySetCache::GetOrCreateCached(Symbol(name));
        PropertySet* set = lens.GetObject();
        set->SetKeyValue(CameraLensKit::kKeyFocalRange, TRange<float>{24.0f, 70.0f});
        set->SetKeyValue(CameraLensKit::kKeyFocalLength, 50.0f);
        set->SetKeyValue(CameraLensKit::kKeyApertureRange, TRange<float>{2.8f, 2.8f});
        set->SetKeyValue(CameraLensKit::kKeyAperture, 2.8f);
        set->SetKeyValue(CameraLensKit::kKeyFocusRangeStart, TRange<float>{1.0f, 100.0f});
        set->SetKeyValue(CameraLensKit::kKeyFocusRangeEnd, TRange<float>{1.0f, 100.0f});
        return lens;
    }
    // An open scene with one camera agent "cam" whose class set holds the lens kit key.
    Agent* CameraWithLens(const Handle<PropertySet>& lens, float focusDistance) {
        Handle<PropertySet> cls = PropertySetCache::GetOrCreateCached(Symbol("lens_camera.prop"));
        cls.GetObject()->AddParent(CameraModule(), false, true, false, false);
        cls.GetObject()->SetKeyValue(Camera::kKeyLensKit, lens);
        Scene* scene = MakeScene("lens.scene");
        Scene::AgentInfo* entry = scene->AddAgent(String("cam"), cls);
        (void)entry;
        Scene::RequestAdd(AddressOf("lens.scene"), String(), 1000, false, false, false);
        ProcessRequests();
        Agent* agent = AgentOf(scene, "cam");
        agent->GetTransientProps().SetKeyValue(CameraLensKit::kKeyFocusDistance, focusDistance);
        return agent;
    }
    static float Key(Agent* agent, const Symbol& key) {
        const float* value = agent->GetAgentProps()->GetKeyValue<float>(key, true);
        return value != nullptr ? *value : NAN;
    }
};

TEST_F(CameraLensKitTest, FocalLengthGivesZoomFieldOfViewAndDepthOfField) {
    Handle<PropertySet> lens = MakeLens("lens_a.prop");
    Agent* agent = CameraWithLens(lens, 3.0f);
    Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
    ASSERT_NE(camera, nullptr);
    CameraLensKit kit(camera);
    EXPECT_TRUE(kit.Apply(agent->GetAgentPropsHandle()));
    EXPECT_NEAR(kit.GetZoom(), 0.5652174f, 1e-6f);
    EXPECT_NEAR(kit.GetFocalLength(), 50.0f, 1e-4f);
    EXPECT_NEAR(Key(agent, Symbol("Field of View")), 46.793f, 1e-3f);
    // Thin lens at 50 mm, f/2.8, focus 3 m; clip limits from the module (0.01, 200).
    EXPECT_NEAR(Key(agent, Camera::kKeyDOFNear), 2.8228f, 1e-4f);
    EXPECT_NEAR(Key(agent, Camera::kKeyDOFFar), 3.2009f, 1e-4f);
    EXPECT_NEAR(Key(agent, CameraLensKit::kKeyAperturePosition), 0.0f, 1e-6f);
    // The camera takes the keys at once through its entry point.
    EXPECT_TRUE(camera->ApplyLensKit());
    EXPECT_NEAR(camera->mHFOV, 46.793f, 1e-3f);
    EXPECT_NEAR(camera->mDOFNear, 2.8228f, 1e-4f);

    // A focus band of 0.5 widens the zone to at least 2.5 .. 3.5.
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyFocusBand, 0.5f);
    camera->ApplyLensKit();
    EXPECT_NEAR(camera->mDOFNear, 2.5f, 1e-5f);
    EXPECT_NEAR(camera->mDOFFar, 3.5f, 1e-5f);

    // Focused at the hyperfocal distance the far distance is the far-clip limit.
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyFocusBand, 0.0f);
    // (The same float operations as the lens kit, on the focal length it reached.)
    const float focal = kit.GetFocalLength();
    const float hyperfocal = focal * focal * (0.052631587f / 2.8f) + focal * 0.001f;
    agent->GetTransientProps().SetKeyValue(CameraLensKit::kKeyFocusDistance, hyperfocal);
    camera->ApplyLensKit();
    EXPECT_EQ(camera->mDOFFar, 200.0f);
    // Transient clip keys override the agent's.
    agent->GetTransientProps().SetKeyValue(Camera::kKeyFarClip, 20.0f);
    camera->ApplyLensKit();
    EXPECT_EQ(camera->mDOFFar, 20.0f);
}

TEST_F(CameraLensKitTest, ZoomClampsToTheRangeUnlessUnboundedOrGiven) {
    Handle<PropertySet> lens = MakeLens("lens_b.prop");
    Agent* agent = CameraWithLens(lens, 3.0f);
    Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyFocalLength, 10.0f);
    {
        CameraLensKit kit(camera);
        kit.Apply(agent->GetAgentPropsHandle());
        EXPECT_EQ(kit.GetZoom(), 0.0f);
        EXPECT_EQ(kit.GetFocalLength(), 24.0f);
    }
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyFocalRange, TRange<float>{-9999999.0f, 70.0f});
    {
        CameraLensKit kit(camera);
        kit.Apply(agent->GetAgentPropsHandle());
        // Not raised to the range; the blend across a range of 1e7 keeps about one unit.
        EXPECT_NEAR(kit.GetFocalLength(), 10.0f, 1.0f);
    }
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyFocalRange, TRange<float>{24.0f, 70.0f});
    agent->GetTransientProps().SetKeyValue(CameraLensKit::kKeyZoom, 1.5f);
    {
        CameraLensKit kit(camera);
        kit.Apply(agent->GetAgentPropsHandle());
        EXPECT_EQ(kit.GetZoom(), 1.5f);
        EXPECT_EQ(kit.GetFocalLength(), 93.0f);
    }
}

TEST_F(CameraLensKitTest, LensValuesBlendByZoomAndFocusPosition) {
    Handle<PropertySet> lens = MakeLens("lens_c.prop");
    PropertySet start;
    PropertySet end;
    start.SetKeyValue(CameraLensKit::kLensValueKeys[0], 1.0f); // far maximum, focused far
    end.SetKeyValue(CameraLensKit::kLensValueKeys[0], 3.0f);
    start.SetKeyValue(CameraLensKit::kLensValueKeys[4], 5.0f); // far maximum, focused near
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyLensValuesStart, start);
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyLensValuesEnd, end);
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyFocalLength, 47.0f); // zoom 0.5
    Agent* agent = CameraWithLens(lens, 1.0f);
    Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
    ASSERT_NE(lens.GetObject()->FindEmbeddedSet(CameraLensKit::kKeyLensValuesStart, true), nullptr);
    // Focus distance 1 is the near end of (1, 100): position 0 takes the near values.
    camera->ApplyLensKit();
    EXPECT_NEAR(camera->mDOFFarMax, 2.5f, 1e-5f);
    // Without the distance, the focus position (default 1) takes the far values.
    agent->GetTransientProps().SetKeyValue(CameraLensKit::kKeyUseFocusDistance, false);
    camera->ApplyLensKit();
    EXPECT_NEAR(camera->mDOFFarMax, 2.0f, 1e-5f);
}

TEST_F(CameraLensKitTest, BlockedAgentsAndReentryWriteNothing) {
    Handle<PropertySet> lens = MakeLens("lens_d.prop");
    Agent* agent = CameraWithLens(lens, 3.0f);
    Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
    camera->ApplyLensKit();
    const float fov = camera->mHFOV;
    // While a run is under way, another returns at once.
    lens.GetObject()->SetKeyValue(CameraLensKit::kKeyFocalLength, 24.0f);
    camera->mbApplyingLensKit = true;
    EXPECT_TRUE(camera->ApplyLensKit());
    camera->mbApplyingLensKit = false;
    EXPECT_EQ(Key(agent, Symbol("Field of View")), fov);
    // An agent inheriting the blocking set keeps its keys.
    ResourceAddress address;
    address.InitFromName(CameraLensKit::kBlockingSetName);
    HandleObjectCache::SetCachedObject(CameraLensKit::kBlockingSetName, new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    Handle<PropertySet> blocking;
    blocking.SetObjectFromAddress(address, GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(blocking.IsLoaded());
    agent->GetAgentProps()->AddParent(blocking, false, true, false, false);
    CameraLensKit kit(camera);
    EXPECT_FALSE(kit.Apply(agent->GetAgentPropsHandle()));
    EXPECT_EQ(Key(agent, Symbol("Field of View")), fov);
    // No lens-kit key: false, nothing written.
    Scene* other = OpenScene("nolens.scene", {"plain"}, CameraModule());
    CameraLensKit none(CameraOf(other, "plain"));
    EXPECT_FALSE(none.Apply(AgentOf(other, "plain")->GetAgentPropsHandle()));
    EXPECT_TRUE(none.Apply(Handle<PropertySet>()));
}

TEST(CameraLensKitRanges, ClampAndPosition) {
    const TRange<float> range{70.0f, 24.0f};
    EXPECT_EQ(CameraLensKit::ClampToRange(10.0f, range), 24.0f);
    EXPECT_EQ(CameraLensKit::ClampToRange(80.0f, range), 70.0f);
    EXPECT_EQ(CameraLensKit::ClampToRange(80.0f, TRange<float>{24.0f, 9999999.0f}), 80.0f);
    EXPECT_EQ(CameraLensKit::PositionInRange(5.0f, TRange<float>{3.0f, 3.0000005f}), 0.0f);
    EXPECT_FLOAT_EQ(CameraLensKit::PositionInRange(47.0f, TRange<float>{24.0f, 70.0f}), 0.5f);
}

} // namespace camera_lens_kit_test
