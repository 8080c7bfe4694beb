// Script camera blends: the layer sequences of push and pop, the blended transforms and keys
// for the mode pairs against values worked out by hand, determinism, and the ends of a blend.
#include "CameraTestSupport.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace camera_blend_test {

using camera_test::CameraSceneFixture;

constexpr float kStep = 1.0f / 60.0f;

Quaternion YRotation(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
}

float YAngleDegrees(const Quaternion& q) {
    return 2.0f * std::atan2(q.y, q.w) * 180.0f / 3.14159265f;
}

class CameraBlendTest : public CameraSceneFixture {
protected:
    // A scene with cameras a (at the origin, facing +Z, key i = i), b (at (10, 0, 0), turned
    // 90 degrees about Y, key i = i + 10) and c; a is the active camera.
    Scene* OpenBlendScene(const std::string& name) {
        Scene* scene = OpenScene(name, {"a", "b", "c"}, CameraModule());
        Place(scene, "a", Transform(), 0.0f);
        Place(scene, "b", Transform(YRotation(90.0f), Vector3(10.0f, 0.0f, 0.0f)), 10.0f);
        Place(scene, "c", Transform(Quaternion::Identity, Vector3(0.0f, 5.0f, 0.0f)), 20.0f);
        scene->ActivateCamera(CameraOf(scene, "a"));
        return scene;
    }
    static void Place(Scene* scene, const char* name, const Transform& world, float keyBase) {
        Agent* agent = AgentOf(scene, name);
        agent->mpNode->SetWorldTransform(world, true);
        for (int32_t i = 0; i < CameraBlend::kBlendedKeyCount; ++i) {
            agent->GetTransientProps().SetKeyValue(CameraBlend::kBlendedKeys[i],
                                                   keyBase + static_cast<float>(i));
        }
        PropertySet::ProcessPendingCallbacks();
    }
    // The agent names of the default layer's entries, front first ("-" for a dead entry).
    static std::vector<std::string> Layer(Scene* scene) {
        std::vector<std::string> names;
        for (const WeakPtr<Camera>& entry : scene->GetDefaultCameraLayer()->GetEntries()) {
            names.emplace_back(entry.Get() != nullptr ? entry.Get()->GetAgent()->mName.c_str() : "-");
        }
        return names;
    }
    static PropertySet& TriggerState(Scene* scene) {
        return *AgentOf(scene, "cam_blendTrigger")->GetRuntimeProps();
    }
    static float Fraction(Scene* scene) {
        const float* value = TriggerState(scene).GetKeyValue<float>(CameraBlendState::kKeyFraction, true);
        return value != nullptr ? *value : -100.0f;
    }
    static const float* Duration(Scene* scene) {
        return TriggerState(scene).GetKeyValue<float>(CameraBlendState::kKeyDuration, true);
    }
    static float TriggerKey(Scene* scene, int32_t index) {
        const float* value = AgentOf(scene, "cam_blendTrigger")
                                 ->GetTransientProps()
                                 .GetKeyValue<float>(CameraBlend::kBlendedKeys[index], false);
        return value != nullptr ? *value : -100.0f;
    }
    static Transform TriggerWorld(Scene* scene) {
        return AgentOf(scene, "cam_blendTrigger")->GetWorldTransform();
    }
    // Steps until the trigger camera is off the layer; the number of updates (0 when it stays).
    static int32_t RunToEnd(Scene* scene) {
        for (int32_t frame = 1; frame <= 1000; ++frame) {
            CameraBlend::UpdateAll(kStep);
            if (Layer(scene).empty() || Layer(scene).front() != "cam_blendTrigger") {
                return frame;
            }
        }
        return 0;
    }
};

using Names = std::vector<std::string>;

TEST_F(CameraBlendTest, APushOverAnOrdinaryCameraBlendsAndLeavesThePushedCameraOnTop) {
    Scene* scene = OpenBlendScene("push.scene");
    CameraBlend::Push(AgentOf(scene, "b"), 0.5f, 3, 3);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "b", "a"}));
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "cam_blendTrigger"));
    // The frozen start view is a's.
    EXPECT_EQ(AgentOf(scene, "cam_blendTriggerTransientAgent")->GetWorldTransform(), Transform());
    EXPECT_EQ(*TriggerState(scene).GetKeyValue<Symbol>(CameraBlendState::kKeyToCamera), Symbol("b"));

    // 0.5 s at 60 frames a second: 30 blending frames, about one at the end, one placing the
    // trigger exactly, one removing it.
    int32_t frame = 0;
    while (Duration(scene) != nullptr && *Duration(scene) >= 0.0f && frame < 100) {
        CameraBlend::UpdateAll(kStep);
        ++frame;
    }
    EXPECT_GE(frame, 31);
    EXPECT_LE(frame, 32);
    EXPECT_EQ(TriggerWorld(scene), AgentOf(scene, "b")->GetWorldTransform());
    EXPECT_EQ(TriggerKey(scene, 14), 24.0f);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "b", "a"}));
    CameraBlend::UpdateAll(kStep);
    EXPECT_EQ(Layer(scene), (Names{"b", "a"}));
    EXPECT_EQ(scene->GetActiveCamera(), CameraOf(scene, "b"));
    EXPECT_EQ(Duration(scene), nullptr);
    // The reserved agents stay with the scene.
    EXPECT_NE(AgentOf(scene, "cam_blendTriggerTransientAgent"), nullptr);
}

TEST_F(CameraBlendTest, PushAndPopDuringABlend) {
    Scene* scene = OpenBlendScene("during.scene");
    CameraBlend::Push(AgentOf(scene, "b"), 0.5f, 3, 3);
    for (int i = 0; i < 10; ++i) {
        CameraBlend::UpdateAll(kStep);
    }
    const Transform midway = TriggerWorld(scene);
    ASSERT_GT(midway.mTrans.x, 0.5f);
    // Pushing the destination again restarts from the current view with the new modes and
    // duration; the layer stays as it is.
    CameraBlend::Push(AgentOf(scene, "b"), 2.0f, 0, 9);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "b", "a"}));
    EXPECT_EQ(Fraction(scene), 0.0f);
    EXPECT_EQ(*Duration(scene), 2.0f);
    EXPECT_EQ(*TriggerState(scene).GetKeyValue<int32_t>(CameraBlendState::kKeyFromMode), 3);
    EXPECT_EQ(*TriggerState(scene).GetKeyValue<int32_t>(CameraBlendState::kKeyToMode), 3);
    EXPECT_EQ(AgentOf(scene, "cam_blendTriggerTransientAgent")->GetWorldTransform(), midway);

    // Pushing another camera during the blend puts it below the trigger and blends to it.
    CameraBlend::Push(AgentOf(scene, "c"), 1.0f, 1, 1);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "c", "b", "a"}));
    // Popping a camera that is neither shown nor the destination only takes it out.
    CameraBlend::UpdateAll(kStep);
    const float fraction = Fraction(scene);
    CameraBlend::Pop(AgentOf(scene, "b"), 1.0f, 1, 1);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "c", "a"}));
    EXPECT_EQ(Fraction(scene), fraction);
    // Popping the destination carries on from the current view to the camera beneath it.
    CameraBlend::Pop(AgentOf(scene, "c"), 0.25f, 2, 2);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "a"}));
    EXPECT_EQ(Fraction(scene), 0.0f);
    EXPECT_EQ(*TriggerState(scene).GetKeyValue<Symbol>(CameraBlendState::kKeyToCamera), Symbol("a"));
    EXPECT_EQ(AgentOf(scene, "cam_blendTriggerTransientAgent")->GetWorldTransform(), TriggerWorld(scene));
    // With two entries left a pop of the destination does nothing.
    CameraBlend::Pop(AgentOf(scene, "a"), 0.25f, 2, 2);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "a"}));
    EXPECT_GT(RunToEnd(scene), 0);
    EXPECT_EQ(Layer(scene), (Names{"a"}));
    EXPECT_EQ(AgentOf(scene, "a")->GetWorldTransform(), TriggerWorld(scene));
}

TEST_F(CameraBlendTest, PopOfTheShownCameraEasesIntoTheCameraBelow) {
    Scene* scene = OpenBlendScene("pop.scene");
    scene->PushCamera(CameraOf(scene, "b"));
    ASSERT_EQ(Layer(scene), (Names{"b", "a"}));
    // Only the shown camera blends out; another camera's pop without a blend does nothing.
    CameraBlend::Pop(AgentOf(scene, "a"), 0.5f, 4, 4);
    EXPECT_EQ(Layer(scene), (Names{"b", "a"}));
    CameraBlend::Pop(AgentOf(scene, "b"), 0.5f, 4, 4);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendTrigger", "a"}));
    // The destination-name key names the popped camera.
    EXPECT_EQ(*TriggerState(scene).GetKeyValue<Symbol>(CameraBlendState::kKeyToCamera), Symbol("b"));

    // Zero speed at both ends: the first steps move far less than a straight blend would.
    CameraBlend::UpdateAll(kStep);
    EXPECT_EQ(TriggerWorld(scene).mTrans, Vector3(10.0f, 0.0f, 0.0f));
    CameraBlend::UpdateAll(kStep);
    const float w = 1.0f / 30.0f;
    EXPECT_NEAR(TriggerWorld(scene).mTrans.x, 10.0f - 10.0f * (3.0f * w * w - 2.0f * w * w * w), 1e-4f);
    EXPECT_GT(RunToEnd(scene), 0);
    EXPECT_EQ(Layer(scene), (Names{"a"}));
}

struct ModeCase {
    int32_t mFromMode;
    int32_t mToMode;
    // The share of the way travelled at fractions 0.25 and 0.5, and the Y angle there.
    float mShare[2];
    float mAngle[2];
};

// Worked out by hand: linear for (1, 4); for (2, 3) the curve through 2a - b, a, b, b; for
// (4, 4) through b, a, b, a (3w^2 - 2w^3 on values). The angles of the curved rotations come
// from the four-key rotation curve over Y rotations of -90, 0, 90, 90 and 90, 0, 90, 0 degrees.
const ModeCase kModeCases[] = {
    {1, 4, {0.25f, 0.5f}, {22.5f, 45.0f}},
    {2, 3, {0.2734375f, 0.5625f}, {22.837898f, 49.230810f}},
    {4, 4, {0.15625f, 0.5f}, {13.474008f, 45.0f}},
};

// Per frame: the trigger's transform and its sixteen keys, as raw bits.
std::vector<uint32_t> Snapshot(const Transform& world, const float keys[16]) {
    std::vector<uint32_t> bits(7 + 16);
    const float values[7] = {world.mRot.x,   world.mRot.y,   world.mRot.z,  world.mRot.w,
                             world.mTrans.x, world.mTrans.y, world.mTrans.z};
    std::memcpy(bits.data(), values, sizeof(values));
    std::memcpy(bits.data() + 7, keys, 16 * sizeof(float));
    return bits;
}

TEST_F(CameraBlendTest, ModePairsGiveTheHandWorkedTransformsAndKeysTheSameInTwoRuns) {
    int run = 0;
    for (const ModeCase& mode : kModeCases) {
        std::vector<std::vector<uint32_t>> runs[2];
        for (auto& frames : runs) {
            SCOPED_TRACE(testing::Message() << "modes " << mode.mFromMode << "," << mode.mToMode);
            Scene* scene = OpenBlendScene("modes" + std::to_string(run++) + ".scene");
            CameraBlend::Push(AgentOf(scene, "b"), 1.0f, mode.mFromMode, mode.mToMode);
            for (int32_t frame = 1; frame <= 63; ++frame) {
                CameraBlend::UpdateAll(kStep);
                float keys[16];
                for (int32_t i = 0; i < 16; ++i) {
                    keys[i] = TriggerKey(scene, i);
                }
                const Transform world = TriggerWorld(scene);
                frames.push_back(Snapshot(world, keys));
                // Frame k blends at fraction (k - 1) / 60.
                const int check = frame == 16 ? 0 : frame == 31 ? 1 : -1;
                if (check < 0) {
                    continue;
                }
                const float share = mode.mShare[check];
                EXPECT_NEAR(world.mTrans.x, 10.0f * share, 2e-4f) << "frame " << frame;
                EXPECT_NEAR(world.mTrans.y, 0.0f, 1e-6f);
                EXPECT_NEAR(YAngleDegrees(world.mRot), mode.mAngle[check], 2e-3f) << "frame " << frame;
                EXPECT_NEAR(world.mRot.x, 0.0f, 1e-6f);
                EXPECT_NEAR(world.mRot.z, 0.0f, 1e-6f);
                for (int32_t i = 0; i < 16; ++i) {
                    EXPECT_NEAR(keys[i], static_cast<float>(i) + 10.0f * share, 2e-4f) << "key " << i;
                }
            }
            EXPECT_EQ(Layer(scene), (Names{"b", "a"}));
            Scene::CloseAll();
        }
        EXPECT_EQ(runs[0], runs[1]);
    }
}

TEST_F(CameraBlendTest, TheEndsOfABlend) {
    Scene* scene = OpenScene("ends.scene", {"a", "b", "cam_blendChore", "plain"}, CameraModule());
    scene->AddAgent(String("bare"), Handle<PropertySet>());
    scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("bare")), false);
    Agent::UpdatePending();

    // Nothing happens for no agent, a reserved agent or an agent without a camera.
    CameraBlend::Push(nullptr, 1.0f, 3, 3);
    CameraBlend::Push(AgentOf(scene, "bare"), 1.0f, 3, 3);
    CameraBlend::Push(AgentOf(scene, "cam_blendChore"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(scene), Names{});
    // Into an empty layer the camera is pushed plainly.
    CameraBlend::Push(AgentOf(scene, "a"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(scene), (Names{"a"}));

    // Below the chore blend camera a push only inserts, keeping the view.
    scene->PushCamera(CameraOf(scene, "cam_blendChore"));
    CameraBlend::Push(AgentOf(scene, "b"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendChore", "b", "a"}));
    CameraBlend::Pop(AgentOf(scene, "b"), 1.0f, 3, 3);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendChore", "a"}));
    scene->PopCamera(CameraOf(scene, "cam_blendChore"));

    // A blend whose destination is the chore blend camera ends at the next update without
    // moving the trigger camera.
    AgentOf(scene, "a")->mpNode->SetWorldTransform(Transform(Quaternion::Identity, Vector3(1, 2, 3)), true);
    CameraBlend::Push(AgentOf(scene, "b"), 1.0f, 3, 3);
    CameraBlend::UpdateAll(kStep);
    const Transform before = TriggerWorld(scene);
    scene->GetDefaultCameraLayer()->InsertSecondQuietly(CameraOf(scene, "cam_blendChore"));
    CameraBlend::UpdateAll(kStep);
    EXPECT_EQ(*Duration(scene), -1.0f);
    EXPECT_EQ(TriggerWorld(scene), before);
    CameraBlend::UpdateAll(kStep);
    EXPECT_EQ(Layer(scene), (Names{"cam_blendChore", "b", "a"}));
}

TEST_F(CameraBlendTest, AStoppedOrInactiveSceneDoesNotAdvanceAndALengthlessBlendEnds) {
    Scene* scene = OpenBlendScene("still.scene");
    CameraBlend::Push(AgentOf(scene, "b"), 1.0f, 3, 3);
    scene->SetTimeScale(0.0f);
    for (int i = 0; i < 5; ++i) {
        CameraBlend::UpdateAll(kStep);
    }
    EXPECT_EQ(Fraction(scene), 0.0f);
    scene->SetTimeScale(1.0f);
    CameraBlend::UpdateAll(kStep);
    EXPECT_NEAR(Fraction(scene), kStep, 1e-7f);

    // A scene being removed is no longer active: its blend holds still.
    Camera* trigger = CameraOf(scene, "cam_blendTrigger");
    Scene::RequestRemove(Symbol("still.scene"), true, LuaReference());
    ProcessRequests();
    ASSERT_FALSE(scene->IsActive());
    CameraBlend::UpdateTrigger(trigger, kStep);
    EXPECT_NEAR(Fraction(scene), kStep, 1e-7f);

    // A blend of no length ends with the first frame in which time moves.
    Scene* other = OpenBlendScene("instant.scene");
    CameraBlend::Push(AgentOf(other, "b"), 0.0f, 3, 3);
    CameraBlend::UpdateAll(0.0f);
    EXPECT_EQ(Layer(other).front(), "cam_blendTrigger");
    EXPECT_EQ(RunToEnd(other), 3);
    EXPECT_EQ(Layer(other), (Names{"b", "a"}));
}

TEST_F(CameraBlendTest, KeysMissingFromEitherCameraAreLeftOut) {
    Scene* scene = OpenBlendScene("missing.scene");
    Agent* b = AgentOf(scene, "b");
    b->GetTransientProps().RemoveKey(CameraBlend::kBlendedKeys[9]);
    CameraBlendState state;
    state.mFraction = 0.5f;
    state.mFromMode = 1;
    PropertySet target;
    CameraBlend::BlendKeys(target, state, AgentOf(scene, "a")->GetTransientProps(), b->GetTransientProps());
    EXPECT_EQ(target.GetKeyValue<float>(CameraBlend::kBlendedKeys[9], false), nullptr);
    EXPECT_EQ(*target.GetKeyValue<float>(CameraBlend::kBlendedKeys[8], false), 13.0f);
    // A key of another type on one side is left out too.
    b->GetTransientProps().SetKeyValue(CameraBlend::kBlendedKeys[7], int32_t{3});
    PropertySet second;
    CameraBlend::BlendKeys(second, state, AgentOf(scene, "a")->GetTransientProps(), b->GetTransientProps());
    EXPECT_EQ(second.GetKeyValue<float>(CameraBlend::kBlendedKeys[7], false), nullptr);
    EXPECT_TRUE(CameraBlend::IsBlendMarker(String("cam_blendChore")));
    EXPECT_FALSE(CameraBlend::IsBlendMarker(String("cam_blendchore")));
    EXPECT_FALSE(CameraBlend::IsBlendMarker(String("cam_blendChore ")));
}

TEST_F(CameraBlendTest, TheLensKitPreferenceGivesTheReservedAgentsTheLensKitSet) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("blend_prefs.prop"), eResourceScheme_CVCache);
    GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
        address, new PropertySet(), GetMetaClassDescription<PropertySet>())));
    GameEngine::GetPreferences().GetObject()->SetKeyValue(CameraBlend::kLensKitPreference, true);
    Handle<PropertySet> lensKit = PropertySetCache::GetOrCreateCached(Symbol("cam_lensKit.prop"));
    Scene* scene = OpenBlendScene("lens.scene");
    CameraBlend::Push(AgentOf(scene, "b"), 1.0f, 3, 3);
    for (const char* name : {"cam_blendTrigger", "cam_blendTriggerTransientAgent"}) {
        EXPECT_TRUE(AgentOf(scene, name)->GetAgentProps()->IsMyParent(lensKit, true)) << name;
    }
    EXPECT_FALSE(AgentOf(scene, "b")->GetAgentProps()->IsMyParent(lensKit, true));
    GameEngine::SetPreferences(Handle<PropertySet>());
}

} // namespace camera_blend_test
