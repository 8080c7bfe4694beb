// Walk-box script functions: the point under the cursor or nearest to a point, whether a
// position lies on enabled walk boxes, switching triangles or the area around an agent off and
// on, and moving a vertex. They change the loaded walk boxes in memory only; nothing is saved.
// Walk boxes that are missing or cannot be loaded change nothing.
//
// Threads: main thread only, like every script function.
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Input/Cursor.h"

#include "lua.h"

#include <cmath>

namespace {

// The walk-boxes argument at index, or the empty handle.
Handle<WalkBoxes> WalkBoxesArgument(const ScriptArguments& args, int index) {
    return Handle<WalkBoxes>(args.Resource(index, GetMetaClassDescription<WalkBoxes>()));
}

Handle<WalkBoxes> SceneWalkBoxes(Scene* scene) {
    return scene != nullptr ? scene->GetWalkBoxes() : Handle<WalkBoxes>();
}

// An index argument truncated toward zero, or -1 when it is not in 0 .. count - 1.
int32_t IndexArgument(const ScriptArguments& args, int index, int32_t count) {
    const double value = std::trunc(args.Number(index, -1.0));
    return value >= 0.0 && value < static_cast<double>(count) ? static_cast<int32_t>(value) : -1;
}

// Sets or clears the disabled bit on the triangles the agent's selectable box, grown by
// margin on every side, touches.
void SetAreaAroundAgent(WalkBoxes* boxes, Agent* agent, const Vector3& margin, bool enable) {
    if (boxes == nullptr || agent == nullptr || !agent->mpNode) {
        return;
    }
    const Selectable* selectable = Selectable::Of(agent);
    if (selectable == nullptr) {
        return;
    }
    const BoundingBox area(selectable->mBoundingBox.mMin - margin, selectable->mBoundingBox.mMax + margin);
    boxes->SetAreaEnabled(area, agent->mpNode->GetWorldTransform(), enable);
}

} // namespace

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesGetClickPos, "OO") {
    const int count = args.Count();
    Scene* scene = Scene::GetBottomVisibleScene();
    Handle<WalkBoxes> handle;
    if (count == 1) {
        handle = WalkBoxesArgument(args, 1);
    } else if (count == 2) {
        scene = args.Has(2) ? ScriptManager::ToScene(args.State(), 2) : nullptr;
        handle = SceneWalkBoxes(scene);
    } else {
        handle = SceneWalkBoxes(scene);
    }
    args.Clear();
    const WalkBoxes* boxes = handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    Camera* camera = scene != nullptr ? scene->GetActiveCamera() : nullptr;
    if (boxes == nullptr || camera == nullptr) {
        return args.PushNil();
    }
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    const InputPoint cursor = Cursor::GetPositionInWindow(0);
    // An empty viewport has no positions on it: the cursor counts as its top-left corner.
    const Vector2 position(width > 0 ? static_cast<float>(cursor.x) / static_cast<float>(width) : 0.0f,
                           height > 0 ? static_cast<float>(cursor.y) / static_cast<float>(height) : 0.0f);
    Vector3 hit;
    if (!boxes->GetClickPos(position, *camera, &hit)) {
        return args.PushNil();
    }
    return ScriptManager::PushVector3(args.State(), hit);
}

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesPosOnWalkBoxes, "vnOn") {
    const int count = args.Count();
    const Vector3 position = args.Vector(1);
    const float radius = args.Float(2);
    Handle<WalkBoxes> handle;
    if (count == 2) {
        handle = SceneWalkBoxes(Scene::GetBottomVisibleScene());
    } else if (count >= 3) {
        handle = WalkBoxesArgument(args, 3);
    }
    const float heightOffset =
        count >= 4 ? args.Float(4, WalkBoxes::kNoHeightLimit) : WalkBoxes::kNoHeightLimit;
    args.Clear();
    // (0, 0, 0) when no enabled triangle offers a point, rather than the position itself.
    Vector3 result;
    if (const WalkBoxes* boxes = handle.EnsureLoaded() ? handle.GetObject() : nullptr) {
        Vector3 found;
        bool candidate = false;
        boxes->GetPosOnWalkBoxes(position, radius, &found, false, heightOffset, &candidate);
        if (candidate) {
            result = found;
        }
    }
    return ScriptManager::PushVector3(args.State(), result);
}

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesEnableAll, "O") {
    const Handle<WalkBoxes> handle = WalkBoxesArgument(args, 1);
    args.Clear();
    if (WalkBoxes* boxes = handle.EnsureLoaded() ? handle.GetObject() : nullptr) {
        boxes->EnableAll();
    }
    return 0;
}

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesDisableTri, "Onb") {
    const Handle<WalkBoxes> handle = WalkBoxesArgument(args, 1);
    WalkBoxes* boxes = handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    const int32_t tri = boxes != nullptr ? IndexArgument(args, 2, boxes->mTris.GetSize()) : -1;
    const bool disable = args.Bool(3, true);
    args.Clear();
    if (tri >= 0) {
        boxes->SetTriDisabled(tri, disable);
    }
    return 0;
}

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesDisableAreaAroundAgent, "OOa") {
    const Handle<WalkBoxes> handle = WalkBoxesArgument(args, 1);
    Agent* agent = args.AgentArg(2);
    Vector3 margin;
    if (lua_type(args.State(), 3) == LUA_TNUMBER) {
        const float p = args.Float(3);
        margin = Vector3(p, p, p);
    } else if (args.Has(3)) {
        margin = args.Vector(3);
    }
    args.Clear();
    SetAreaAroundAgent(handle.EnsureLoaded() ? handle.GetObject() : nullptr, agent, margin, false);
    return 0;
}

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesEnableAreaAroundAgent, "OO") {
    const Handle<WalkBoxes> handle = WalkBoxesArgument(args, 1);
    Agent* agent = args.AgentArg(2);
    args.Clear();
    SetAreaAroundAgent(handle.EnsureLoaded() ? handle.GetObject() : nullptr, agent, Vector3(), true);
    return 0;
}

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesValidatePosition, "Ov") {
    const Handle<WalkBoxes> handle = WalkBoxesArgument(args, 1);
    const Vector3 position = args.Vector(2);
    args.Clear();
    const WalkBoxes* boxes = handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    const int32_t tri = boxes != nullptr ? boxes->FindTri(position) : -1;
    const bool valid = tri >= 0 && (boxes->mTris[tri].mFlags.mFlags & WalkBoxes::eTriFlag_Disabled) == 0;
    return args.PushBool(valid);
}

ENGINE_SCRIPT_API(WalkBoxes, WalkBoxesSetVertexPos, "Onv") {
    const Handle<WalkBoxes> handle = WalkBoxesArgument(args, 1);
    WalkBoxes* boxes = handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    const int32_t vert = boxes != nullptr ? IndexArgument(args, 2, boxes->mVerts.GetSize()) : -1;
    const Vector3 position = args.Vector(3);
    args.Clear();
    if (vert >= 0) {
        boxes->SetVertPos(vert, position);
    }
    return 0;
}
