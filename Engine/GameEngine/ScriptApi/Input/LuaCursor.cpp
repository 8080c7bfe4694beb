// The script functions over the engine's cursors and rollovers: creating cursors, their look
// (a property set, or size, offset, colour and texture directly), moving, showing, enabling and
// confining them, reading their positions, the view rays through them, and the agent or the
// point on an agent under one; and what a cursor rolling over an agent calls and changes
// (callback names, the rollover text, colour copies).
//
// A cursor index is an optional argument (default 0); a missing cursor gives nil or does
// nothing. Positions handed to and from scripts are fractions of the viewport (CursorGetPos,
// CursorSetPos) or viewport pixels (CursorGetDevicePos). The view rays start at the active
// camera of a scene (the bottom visible one unless a scene is given).
#include "Core/Math/Geometry.h"
#include "Core/Math/Transform.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_PC.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Input/Cursor.h"
#include "Input/InputMapper.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"
#include "Render/Mesh/D3DMesh.h"

#include "lua.h"

#include <algorithm>
#include <cmath>

namespace {

// Scripts may grow the cursor list to this many records; a larger count stops there (one
// cursor per pointing device is what the list is for).
constexpr int32_t kMaxScriptCursors = 256;

Cursor* CursorArg(const ScriptArguments& args, int index) {
    return Cursor::GetByIndex(args.Int(index, 0));
}

int PushPosition(const ScriptArguments& args, float x, float y) {
    return ScriptManager::PushVector3(args.State(), Vector3(x, y, 0.0f));
}

// A Vector2 argument (a component table or a vector value); (0, 0) when missing.
Vector2 Vector2Arg(const ScriptArguments& args, int index) {
    Vector2 vector(0.0f, 0.0f);
    if (args.Has(index)) {
        ScriptManager::ToVector2(args.State(), index, vector);
    }
    return vector;
}

// A viewport fraction clamped to 0 to 1; a NaN (0/0 from a script) counts as 0, so no cursor
// position or view-ray pixel is made from it.
float ClampedFraction(float fraction) {
    return std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
}

// How far off the viewport a confinement corner may lie, in pixels: far beyond any screen, and
// small enough that adding the viewport's and the window's offsets cannot overflow.
constexpr float kFarPixels = 16777216.0f;

// A viewport fraction times a viewport size in pixels, truncated: a NaN gives 0 and a pixel past
// kFarPixels stops there (a confinement corner is not clamped to the viewport).
int32_t FractionToPixel(float fraction, int32_t size) {
    const float pixel = fraction * static_cast<float>(size);
    return std::isnan(pixel) ? 0 : static_cast<int32_t>(std::clamp(pixel, -kFarPixels, kFarPixels));
}

// Viewport fractions to viewport pixels.
InputPoint NormalizedToPixel(Vector2 fraction) {
    const InputPoint size = DeviceViewportSize();
    return {FractionToPixel(fraction.x, size.x), FractionToPixel(fraction.y, size.y)};
}

// --- Cursors ---

ENGINE_SCRIPT_API(Cursor, CursorEnableMultiple, "bn") {
    const bool enabled = args.Bool(1);
    const int32_t count = std::min(args.Int(2, 1), kMaxScriptCursors);
    args.Clear();
    Cursor::SetMultipleEnabled(enabled);
    while (Cursor::GetCount() < count) {
        if (Cursor::Create() == nullptr) {
            break;
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorSet, "On") {
    const Handle<PropertySet> properties = args.SetHandle(1);
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr && !properties.IsEmpty()) {
        cursor->SetProperties(properties);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorReset, "n") {
    Cursor* cursor = CursorArg(args, 1);
    args.Clear();
    if (cursor != nullptr) {
        cursor->ApplyProperties();
    }
    return 0;
}

// No arguments: on. One boolean: that. Two tables: the rectangle between two viewport corners.
ENGINE_SCRIPT_API(Cursor, CursorConfine, "aa") {
    lua_State* state = args.State();
    const int count = args.Count();
    GameWindow* window = GameWindow::GetGlobal();
    if (window != nullptr) {
        if (count == 0) {
            window->ConfineCursor(true);
        } else if (count == 1 && lua_type(state, 1) == LUA_TBOOLEAN) {
            window->ConfineCursor(args.Bool(1));
        } else if (count == 2 && lua_type(state, 1) == LUA_TTABLE && lua_type(state, 2) == LUA_TTABLE) {
            // Viewport pixels, then client pixels, then the screen the clip rectangle is in.
            const InputPoint offset = DeviceViewportOffset();
            const InputPoint lower = NormalizedToPixel(Vector2Arg(args, 1));
            const InputPoint upper = NormalizedToPixel(Vector2Arg(args, 2));
            Rect rect(lower.x + offset.x, lower.y + offset.y, upper.x + offset.x, upper.y + offset.y);
            if (const auto* desktop = dynamic_cast<const GameWindow_PC*>(window)) {
                desktop->ClientRectToScreen(rect);
            }
            window->ClipCursorToRect({rect.left, rect.top}, {rect.right, rect.bottom});
        }
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorGetPos, "n") {
    Cursor* cursor = CursorArg(args, 1);
    args.Clear();
    if (cursor == nullptr) {
        return args.PushNil();
    }
    const InputPoint position = cursor->GetPositionInWindow();
    const InputPoint size = DeviceViewportSize();
    if (size.x <= 0 || size.y <= 0) {
        return PushPosition(args, 0.0f, 0.0f);
    }
    return PushPosition(args, static_cast<float>(position.x) / static_cast<float>(size.x),
                        static_cast<float>(position.y) / static_cast<float>(size.y));
}

ENGINE_SCRIPT_API(Cursor, CursorGetDevicePos, "n") {
    Cursor* cursor = CursorArg(args, 1);
    args.Clear();
    if (cursor == nullptr) {
        return args.PushNil();
    }
    const InputPoint position = cursor->GetPositionInWindow();
    return PushPosition(args, static_cast<float>(position.x), static_cast<float>(position.y));
}

ENGINE_SCRIPT_API(Cursor, CursorSetPos, "vn") {
    const Vector2 fraction = Vector2Arg(args, 1);
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetPosition(
            NormalizedToPixel(Vector2(ClampedFraction(fraction.x), ClampedFraction(fraction.y))));
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorSetAtScreenCenter, "n") {
    Cursor* cursor = CursorArg(args, 1);
    args.Clear();
    const GameWindow* window = GameWindow::GetGlobal();
    if (cursor != nullptr && window != nullptr) {
        Rect client;
        window->GetClientRect(client);
        const float width = static_cast<float>(client.right - client.left);
        const float height = static_cast<float>(client.bottom - client.top);
        cursor->SetPosition({static_cast<int32_t>(width * 0.5f), static_cast<int32_t>(height * 0.5f)});
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorHide, "bn") {
    const bool hide = args.Bool(1);
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetVisible(!hide);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorHidden, "n") {
    Cursor* cursor = CursorArg(args, 1);
    args.Clear();
    return cursor != nullptr ? args.PushBool(!cursor->IsVisible()) : args.PushNil();
}

ENGINE_SCRIPT_API(Cursor, CursorEnable, "bn") {
    const bool enabled = args.Bool(1);
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetEnabled(enabled);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorIsEnabled, "n") {
    Cursor* cursor = CursorArg(args, 1);
    args.Clear();
    return cursor != nullptr ? args.PushBool(cursor->IsEnabled()) : args.PushNil();
}

// Any texture argument is taken, also one that names nothing: the cursor is then left without
// a texture. The texture is not loaded here; drawing the cursor loads it.
ENGINE_SCRIPT_API(Cursor, CursorSetTexture, "On") {
    HandleBase texture = args.Resource(1, GetMetaClassDescription<K4Texture>());
    if (texture.GetHandleObjectInfo() == HandleObjectCache::GetNullInfo()) {
        texture = HandleBase();
    }
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetTexture(texture);
    }
    return 0;
}

// The cursor's texture as its resource object; nil without a cursor or a texture.
ENGINE_SCRIPT_API(Cursor, CursorGetTexture, "n") {
    Cursor* cursor = CursorArg(args, 1);
    args.Clear();
    if (cursor == nullptr) {
        return args.PushNil();
    }
    const Handle<K4Texture> texture = cursor->GetTexture();
    ScriptManager::PushReflectedValue(args.State(), &texture, GetMetaClassDescription<Handle<K4Texture>>());
    return 1;
}

ENGINE_SCRIPT_API(Cursor, CursorSetOffset, "nnn") {
    const Vector2 offset(args.Float(1), args.Float(2));
    Cursor* cursor = CursorArg(args, 3);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetOffset(offset);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorSetSize, "nn") {
    const float size = args.Float(1);
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetSize(size);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorSetColor, "nnnnn") {
    const Color colour(args.Float(1), args.Float(2), args.Float(3), args.Float(4));
    Cursor* cursor = CursorArg(args, 5);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetColor(colour);
    }
    return 0;
}

ENGINE_SCRIPT_API(Cursor, CursorEnableRelativeMode, "b") {
    args.Clear();
    return 0;
}

// The scripts' pick at a cursor: while that cursor and the game window exist (active or not),
// the game-selectable agent at its pixel in the window, a box the camera stands in hit at
// distance 0, as AgentAtCursorPos picks; the window's own cursor picking keeps its rule.
ENGINE_SCRIPT_API(Cursor, CursorGetAgent, "n") {
    const int32_t index = args.Int(1, 0);
    args.Clear();
    Agent* agent = nullptr;
    if (Cursor::GetByIndex(index) != nullptr && CameraDisplay::HasGameWindow()) {
        const InputPoint pixel = Cursor::GetWindowPixel(index);
        const Selectable* hit = Selectable::FindAtPixel(pixel.x, pixel.y, true, nullptr, true);
        agent = hit != nullptr ? hit->GetAgent() : nullptr;
    }
    if (agent == nullptr || !args.Room(2)) {
        return args.PushNil();
    }
    ScriptObject::Get(agent, GetMetaClassDescription<Agent>())->Push(args.State(), false);
    return 1;
}

// --- View rays ---

// The scene whose active camera makes the view rays: the given one, else the bottom visible one.
Scene* ViewRayScene(const ScriptArguments& args, bool given, int index) {
    return given ? (args.Has(index) ? ScriptManager::ToScene(args.State(), index) : nullptr)
                 : Scene::GetBottomVisibleScene();
}

Camera* ViewRayCamera(Scene* scene) {
    return scene != nullptr ? scene->GetActiveCamera() : nullptr;
}

// The world direction through a viewport pixel; (0, 0, 0) without a camera.
int PushViewDirection(const ScriptArguments& args, Camera* camera, InputPoint pixel) {
    return ScriptManager::PushVector3(args.State(), camera != nullptr
                                                        ? camera->PixelToWorldDirection(pixel.x, pixel.y)
                                                        : Vector3(0.0f, 0.0f, 0.0f));
}

ENGINE_SCRIPT_API(Cursor, ScreenPosToWorldDir, "vO") {
    const Vector2 fraction = Vector2Arg(args, 1);
    Camera* camera = ViewRayCamera(ViewRayScene(args, args.Count() >= 2, 2));
    args.Clear();
    const Vector2 pixel =
        Camera::ScreenToPixel(Vector2(ClampedFraction(fraction.x), ClampedFraction(fraction.y)));
    return PushViewDirection(args, camera, {static_cast<int32_t>(pixel.x), static_cast<int32_t>(pixel.y)});
}

// A scene argument counts only when it is the only argument.
ENGINE_SCRIPT_API(Cursor, CursorGet3DOrigin, "O") {
    Camera* camera = ViewRayCamera(ViewRayScene(args, args.Count() == 1, 1));
    args.Clear();
    Agent* agent = camera != nullptr ? camera->GetAgent() : nullptr;
    return ScriptManager::PushVector3(args.State(), agent != nullptr && agent->mpNode
                                                        ? agent->GetWorldPosition()
                                                        : Vector3(0.0f, 0.0f, 0.0f));
}

ENGINE_SCRIPT_API(Cursor, CursorGet3DDirection, "O") {
    Camera* camera = ViewRayCamera(ViewRayScene(args, args.Count() == 1, 1));
    args.Clear();
    return PushViewDirection(args, camera, Cursor::GetPositionInWindow(0));
}

// The world point where the view ray through cursor 0 enters the agent's box: the camera's
// position when it stands in the box; (0, 0, 0) when the ray misses, or without a
// game-selectable box or a view camera. The cursor's viewport position is the ray's pixel.
ENGINE_SCRIPT_API(Cursor, CursorGetPointOnAgent, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    Vector3 result(0.0f, 0.0f, 0.0f);
    Selectable* selectable = agent != nullptr && agent->mpNode ? Selectable::Of(agent) : nullptr;
    Camera* camera = selectable != nullptr && selectable->mbGameSelectable ? agent->GetViewCamera() : nullptr;
    Agent* cameraAgent = camera != nullptr ? camera->GetAgent() : nullptr;
    if (cameraAgent != nullptr && cameraAgent->mpNode) {
        const InputPoint pixel = Cursor::GetPositionInWindow(0);
        const Vector3 start = cameraAgent->GetWorldPosition();
        const Vector3 end = start + camera->PixelToWorldDirection(pixel.x, pixel.y) * Selectable::kPixelReach;
        const Transform& world = agent->GetWorldTransform();
        const Quaternion toLocal = world.mRot.Conjugate();
        const Vector3 a = Vector3::RotateByQuaternion(start - world.mTrans, toLocal);
        const Vector3 b = Vector3::RotateByQuaternion(end - world.mTrans, toLocal);
        const BoundingBox& box = selectable->mBoundingBox;
        const uint32_t startCode = Geometry::Outcode(box, a);
        const uint32_t endCode = Geometry::Outcode(box, b);
        Vector3 hit = a;
        float t = 0.0f;
        // The end's code is 0 when the ray ends inside the box: the bits of the start then name
        // the faces it enters through.
        if (startCode == 0 ||
            ((startCode & endCode) == 0 && box.SegmentFirstHit(a, b, startCode ^ endCode, hit, t))) {
            result = Vector3::RotateByQuaternion(hit, world.mRot) + world.mTrans;
        }
    }
    return ScriptManager::PushVector3(args.State(), result);
}

// --- Rollovers ---

ENGINE_SCRIPT_API(Rollovers, RolloverResetStatus, "") {
    args.Clear();
    InputMapper::ClearRolloverAgent();
    Cursor::ClearAllRolloverAgents();
    return 0;
}

ENGINE_SCRIPT_API(Rollovers, RolloverSetRolledOnCallback, "sn") {
    const String name = args.Text(1);
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetRolledOnCallback(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(Rollovers, RolloverSetRolledOffCallback, "sn") {
    const String name = args.Text(1);
    Cursor* cursor = CursorArg(args, 2);
    args.Clear();
    if (cursor != nullptr) {
        cursor->SetRolledOffCallback(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(Rollovers, RolloverGetText, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    PropertySet* properties = agent != nullptr ? agent->GetAgentProps() : nullptr;
    const String* text =
        properties != nullptr ? properties->GetKeyValue<String>(Symbol("Rollover Text")) : nullptr;
    return text != nullptr ? args.PushText(*text) : args.PushNil();
}

// On: the agent's own target key takes the rollover key's value (searched through the parents);
// off: it takes the target key's value in the agent's scene properties. A key missing, or of
// another class, changes nothing.
template <typename T>
int EnableRolloverLook(const ScriptArguments& args, const char* rolloverKey, Symbol targetKey) {
    Agent* agent = args.AgentArg(1);
    const bool on = args.Bool(2);
    args.Clear();
    PropertySet* own = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (own == nullptr) {
        return 0;
    }
    const T* value = nullptr;
    if (on) {
        value = own->GetKeyValue<T>(Symbol(rolloverKey));
    } else {
        const Handle<PropertySet> sceneHandle = agent->GetSceneProperties();
        PropertySet* scene = PropertySet::LoadSet(sceneHandle);
        value = scene != nullptr ? scene->GetKeyValue<T>(targetKey) : nullptr;
    }
    if (value != nullptr) {
        // A copy: the value may live in the set being written.
        const T copy = *value;
        own->SetKeyValue<T>(targetKey, copy);
    }
    return 0;
}

ENGINE_SCRIPT_API(Rollovers, RolloverEnableTextColor, "Ob") {
    return EnableRolloverLook<Color>(args, "Rollover Text Color", TextKeys::kColor);
}

ENGINE_SCRIPT_API(Rollovers, RolloverEnableTextBackgroundColor, "Ob") {
    return EnableRolloverLook<Color>(args, "Rollover Text Background Color", TextKeys::kBackgroundColor);
}

ENGINE_SCRIPT_API(Rollovers, RolloverEnableRolloverMesh, "Ob") {
    return EnableRolloverLook<Handle<D3DMesh>>(args, "Rollover Mesh", Symbol("D3D Mesh"));
}

} // namespace
