// A chore flagged to reset navigation cameras, in a started engine: a navigation camera looks at
// its target, the target jumps 45 degrees aside and the camera starts turning after it, damped
// (a twelfth of the way a frame). The frame in which the chore ends places the camera at its goal,
// looking straight at the target, where damping alone would still leave it tens of degrees short.
// The start-up installs the reset, so the test plays the chore through the script functions and
// runs the frames of the engine's own loop.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <cmath>
#include <vector>

namespace lifecycle_test {
namespace navcam_chore_reset_test {

constexpr float kChoreLength = 0.1f;

template <class T>
std::vector<uint8_t> Written(T& object) {
    return MetaSerializeTestSupport::Write(&object, GetMetaClassDescription<T>()).mFile;
}

void WriteGame() {
    const auto write = [](const char* name, const std::vector<uint8_t>& bytes) {
        engine_program_test::WriteBytes(UserFolder() / name, bytes.data(), bytes.size());
    };
    write("stage.scene", engine_program_test::EngineWrittenEmptyScene("stage.scene"));
    write("reset.chore", WrittenWithServices([] {
              RegisterSceneTypes();
              RegisterRuleTypes();
              RegisterAnimationTypes();
              RegisterChoreTypes();
              Chore chore;
              chore.mName = String("reset.chore");
              chore.mLength = kChoreLength;
              chore.mFlags.mFlags |= Chore::kFlag_ResetNavCamsOnExit;
              return Written(chore);
          }));
    write("target.prop", WrittenWithServices([] {
              PropertySetDescriptions::RegisterPropertySetTypes();
              PropertySet set;
              return Written(set);
          }));
}

void Frame() {
    AdvanceFrame(0);
    GameEngine::Loop();
}

// The cosine of the angle between the camera's view (its +z) and the way to the target.
float Aim() {
    Agent* camera = Agent::FindGlobal(Symbol("navcam"));
    Agent* target = Agent::FindGlobal(Symbol("target"));
    if (camera == nullptr || target == nullptr) {
        return -2.0f;
    }
    const Vector3 view = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), camera->GetWorldRotation());
    Vector3 way = target->GetWorldPosition() - camera->GetWorldPosition();
    way.SetLength(1.0f);
    return Vector3::Dot(view, way);
}

bool IsTrue(const char* expression) {
    const DCArray<String> results = ScriptManager::ExecuteString(String("return ") + expression);
    return results.GetSize() == 1 && results[0] == String("true");
}

class NavCamChoreResetTest : public LifecycleFixture {};

TEST_F(NavCamChoreResetTest, TheFrameTheChoreEndsPlacesTheCameraAtItsGoal) {
    WriteGame();
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ScriptManager::ExecuteString(String("SceneOpen('stage.scene')"));
    for (int frame = 0; frame < 30 && !IsTrue("SceneIsActive('stage.scene')"); ++frame) {
        Frame();
    }
    ScriptManager::ExecuteString(String(
        "PropertyAddGlobal('module_nav_cam.prop', 'module_camera.prop')\n"
        "AgentCreate('target', 'target.prop', Vector(0, 0, 10), Vector(0, 0, 0), 'stage.scene')\n"
        "AgentCreate('navcam', 'module_nav_cam.prop', Vector(0, 0, 0), Vector(0, 0, 0), 'stage.scene')\n"
        "CameraSetNavTarget('navcam', 'target')\n"
        "CameraSetNavTargetOffset('navcam', 0, 0, 0)\n"
        "CameraActivate('navcam')"));
    for (int frame = 0; frame < 5; ++frame) {
        Frame();
    }
    ASSERT_NEAR(Aim(), 1.0f, 1e-4f) << "the activated camera does not look at its target";

    // The target jumps aside; the camera turns after it a share of the way each frame.
    ScriptManager::ExecuteString(String("AgentSetWorldPos('target', Vector(10, 0, 10))\n"
                                        "gResetChore = ChorePlay('reset.chore')"));
    ASSERT_TRUE(IsTrue("gResetChore ~= nil"));
    float before = Aim();
    EXPECT_NEAR(before, std::cos(0.25f * 3.14159265f), 1e-3f);
    int ended = -1;
    for (int frame = 0; frame < 30 && ended < 0; ++frame) {
        Frame();
        if (!IsTrue("ControllerIsPlaying(gResetChore)")) {
            ended = frame;
            break;
        }
        // Still playing: the camera has turned further, short of the goal.
        const float aim = Aim();
        EXPECT_GT(aim, before) << "frame " << frame;
        EXPECT_LT(aim, 0.99f) << "frame " << frame;
        before = aim;
    }
    ASSERT_GE(ended, 0) << "the chore did not end";
    EXPECT_GE(ended, static_cast<int>(kChoreLength * 60.0f) - 1);
    EXPECT_NEAR(Aim(), 1.0f, 1e-4f) << "the frame the chore ended left the camera short of its goal";
    GameEngine::Shutdown();
}

} // namespace navcam_chore_reset_test
} // namespace lifecycle_test
