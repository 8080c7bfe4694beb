// The camera script functions: which camera a scene looks through (the scene's base camera
// layer), the navigation camera's settings, the field of view, conversions between world and
// screen positions, camera blends and the list of stacked cameras.
//
// A camera is the Camera object data of an agent's node (never created here); the navigation
// camera is the NavCam beside it. The navigation settings are written as keys of the camera
// agent's property set, whatever the agent carries: the navigation camera takes them over
// through its key callbacks. A missing agent, camera or navigation camera makes a function do
// nothing and answer its "missing" result.
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

#include <vector>

namespace {

Camera* CameraOfAgent(Agent* agent) {
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol(), false) : nullptr;
}

// Stores value under key in the camera agent's property set (the key is made when absent).
template <typename T>
void SetNavKey(Agent* agent, const Symbol& key, const T& value) {
    if (agent == nullptr) {
        return;
    }
    if (PropertySet* props = agent->GetAgentProps()) {
        props->SetKeyValue(key, value);
    }
}

// The navigation mode names scripts may set, in the order they are compared.
constexpr struct {
    const char* mName;
    int32_t mValue;
} kCameraNavModeNames[] = {
    {"eNone", NavCam::eNone},
    {"eLookAt", NavCam::eLookAt},
    {"eOrbit", NavCam::eOrbit},
    {"eAnimation_Track", NavCam::eAnimation_Track},
    {"eAnimation_Time", NavCam::eAnimation_Time},
    {"eAnimation_Pos_ProceduralLookAt", NavCam::eAnimation_Pos_ProceduralLookAt},
};

// The blend settings by argument count: with three arguments the first setting is the third
// and the second is 3; with four, the third and the fourth; otherwise both are 3.
void CameraBlendSettings(const ScriptArguments& args, int32_t& fromMode, int32_t& toMode) {
    fromMode = 3;
    toMode = 3;
    if (args.Count() == 3) {
        fromMode = args.Int(3);
    } else if (args.Count() == 4) {
        fromMode = args.Int(3);
        toMode = args.Int(4);
    }
}

// The camera agent, the blend time and the blend settings from the arguments, handed to blend
// (a push or a pop of the agent's camera blend).
int CameraBlendCall(const ScriptArguments& args, void (*blend)(Agent*, float, int32_t, int32_t)) {
    Agent* agent = args.AgentArg(1);
    const float time = args.Float(2);
    int32_t fromMode = 3;
    int32_t toMode = 3;
    CameraBlendSettings(args, fromMode, toMode);
    args.Clear();
    if (agent != nullptr) {
        blend(agent, time, fromMode, toMode);
    }
    return 0;
}

int PushCameraVector(const ScriptArguments& args, const Vector3& vector) {
    return ScriptManager::PushVector3(args.State(), vector);
}

} // namespace

ENGINE_SCRIPT_API(Cameras, CameraActivate, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    Camera* camera = CameraOfAgent(agent);
    if (camera == nullptr) {
        return 0;
    }
    if (Scene* scene = agent->mpScene.Get()) {
        scene->ActivateCamera(camera);
    }
    if (GameEngine::GetRenderSkipFrames() < 2) {
        GameEngine::SetRenderSkipFrames(1);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraPush, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    Camera* camera = CameraOfAgent(agent);
    if (camera != nullptr && agent->mpScene) {
        agent->mpScene->PushCamera(camera);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraPop, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    Camera* camera = CameraOfAgent(agent);
    if (camera != nullptr && agent->mpScene) {
        agent->mpScene->PopCamera(camera);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraSettle, "Ob") {
    Agent* agent = args.AgentArg(1);
    const bool settle = args.Count() == 2 ? args.Bool(2) : true;
    args.Clear();
    if (NavCam* navCam = NavCam::Find(agent)) {
        navCam->Settle(settle);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraGetSettled, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    const NavCam* navCam = NavCam::Find(agent);
    return args.PushBool(navCam == nullptr || !navCam->mbMoving);
}

ENGINE_SCRIPT_API(Cameras, CameraGetFOV, "O") {
    Camera* camera = CameraOfAgent(args.AgentArg(1));
    args.Clear();
    return args.PushNumber(camera != nullptr ? camera->mHFOV * camera->mHFOVScale : 0.0f);
}

ENGINE_SCRIPT_API(Cameras, CameraSetFOV, "On") {
    Camera* camera = CameraOfAgent(args.AgentArg(1));
    const float fov = args.Float(2);
    args.Clear();
    if (camera != nullptr) {
        camera->SetFieldOfView(fov);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraSetNavTarget, "OO") {
    Agent* agent = args.AgentArg(1);
    Agent* target = args.AgentArg(2);
    args.Clear();
    if (target != nullptr) {
        SetNavKey(agent, NavCam::kKeyTargetAgent, target->mName);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraSetNavTargetOffset, "Onnn") {
    Agent* agent = args.AgentArg(1);
    const Vector3 offset(args.Float(2), args.Float(3), args.Float(4));
    args.Clear();
    SetNavKey(agent, NavCam::kKeyTargetOffset, offset);
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraSetNavHome, "Onnn") {
    Agent* agent = args.AgentArg(1);
    const Vector3 home(args.Float(2), args.Float(3), args.Float(4));
    args.Clear();
    SetNavKey(agent, NavCam::kKeyHome, home);
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraSetNavMode, "Os") {
    Agent* agent = args.AgentArg(1);
    const String name = args.Text(2);
    args.Clear();
    for (const auto& entry : kCameraNavModeNames) {
        if (name == String(entry.mName)) {
            NavCamEnumMode mode;
            mode.mVal = entry.mValue;
            SetNavKey(agent, NavCam::kKeyMode, mode);
            break;
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraSetNavResetOnActivate, "Ob") {
    Agent* agent = args.AgentArg(1);
    const bool reset = args.Bool(2);
    args.Clear();
    SetNavKey(agent, NavCam::kKeyResetOnActivate, reset);
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraSetNavChore, "Oa") {
    Agent* agent = args.AgentArg(1);
    HandleBase chore = args.Resource(2, GetMetaClassDescription<Chore>());
    args.Clear();
    AnimOrChore value;
    value.SetChore(Handle<Chore>(chore));
    SetNavKey(agent, NavCam::kKeyNavAnim, value);
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraGetScreenPosFromWorldPos, "Ov") {
    Camera* camera = CameraOfAgent(args.AgentArg(1));
    const Vector3 world = args.Vector(2);
    args.Clear();
    if (camera == nullptr) {
        return args.PushNil();
    }
    return PushCameraVector(args, camera->WorldToScreen(world));
}

ENGINE_SCRIPT_API(Cameras, CameraGetLogicalScreenPos, "Ov") {
    Camera* camera = CameraOfAgent(args.AgentArg(1));
    const Vector3 world = args.Vector(2);
    args.Clear();
    return PushCameraVector(args, camera != nullptr ? camera->WorldToScreen(world) : Vector3());
}

ENGINE_SCRIPT_API(Cameras, CameraGetWorldPosFromLogicalScreenPos, "Ovn") {
    Camera* camera = CameraOfAgent(args.AgentArg(1));
    const Vector3 screen = args.Vector(2);
    float depth = args.Float(3);
    args.Clear();
    if (camera == nullptr) {
        return PushCameraVector(args, Vector3());
    }
    if (depth < camera->GetNearClip()) {
        depth = camera->GetNearClip();
    }
    return PushCameraVector(args, camera->ScreenToWorld(screen.x, screen.y, depth));
}

ENGINE_SCRIPT_API(Cameras, CameraSetUserInputEnabled, "b") {
    const bool enabled = args.Bool(1);
    args.Clear();
    RenderObject_Mesh::SetCameraInputSwitch(enabled);
    return 0;
}

ENGINE_SCRIPT_API(Cameras, CameraBlendPush, "Onnn") {
    return CameraBlendCall(args, &CameraBlend::Push);
}

ENGINE_SCRIPT_API(Cameras, CameraBlendPop, "Onnn") {
    return CameraBlendCall(args, &CameraBlend::Pop);
}

ENGINE_SCRIPT_API(Cameras, SceneGetCameraLayerStack, "a") {
    HandleBase handle = args.Resource(1, GetMetaClassDescription<Scene>());
    args.Clear();
    std::vector<String> names;
    Scene* scene =
        !handle.IsEmpty() && handle.EnsureLoaded() ? static_cast<Scene*>(handle.GetObject()) : nullptr;
    if (CameraLayer* layer = scene != nullptr ? scene->GetDefaultCameraLayer() : nullptr) {
        for (const WeakPtr<Camera>& entry : layer->GetEntries()) {
            Camera* camera = entry.Get();
            if (camera != nullptr && camera->GetAgent() != nullptr) {
                names.push_back(camera->GetAgent()->mName);
            }
        }
    }
    return args.PushTextTable(names);
}
