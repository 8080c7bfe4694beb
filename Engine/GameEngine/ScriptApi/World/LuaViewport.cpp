// The script functions that convert positions between the device (the back buffer), the
// viewport inside it and the game window, report the viewport's size, and measure an agent's
// forward animation speed, look-at point and the point between two of its nodes.
//
// Positions are fractions of a frame: 0 at its left or top edge, 1 at its right or bottom edge.
// A position goes through whole pixels (truncated) on its way between frames, so a fraction
// answers the pixel it falls in. The conversions give nil while there is no game window.
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"

#include "Meta/PropertySets/PropertySet.h"
#include "lua.h"

namespace {

Vector2 ViewportVector2Arg(const ScriptArguments& args, int index) {
    Vector2 vector(0.0f, 0.0f);
    if (args.Has(index)) {
        ScriptManager::ToVector2(args.State(), index, vector);
    }
    return vector;
}

int PushPair(const ScriptArguments& args, float x, float y) {
    return ScriptManager::PushVector3(args.State(), Vector3(x, y, 0.0f));
}

// part / whole, 0 for an empty frame. The part is 64-bit: a saturated pixel less an offset
// does not fit 32 bits.
float Fraction(int64_t part, int32_t whole) {
    return whole > 0 ? static_cast<float>(part) / static_cast<float>(whole) : 0.0f;
}

// The pixel a fraction of size falls in, through the scripts' saturating conversion: a NaN
// fraction (a script's 0/0) is pixel 0, and one far outside the frame stops at the int limits.
int64_t Truncate(float fraction, int32_t size) {
    return ScriptArguments::SaturateInt32(static_cast<double>(fraction) * static_cast<double>(size));
}

// A device pixel as a viewport position.
int PushViewportPosition(const ScriptArguments& args, int64_t px, int64_t py) {
    const InputPoint offset = DeviceViewportOffset();
    const InputPoint viewport = DeviceViewportSize();
    return PushPair(args, Fraction(px - offset.x, viewport.x), Fraction(py - offset.y, viewport.y));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ScreenToViewport, "v") {
    const Vector2 position = ViewportVector2Arg(args, 1);
    args.Clear();
    if (GameWindow::GetGlobal() == nullptr) {
        return args.PushNil();
    }
    const InputPoint device = DeviceResolution();
    return PushViewportPosition(args, Truncate(position.x, device.x), Truncate(position.y, device.y));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DeviceToViewport, "v") {
    const Vector2 position = ViewportVector2Arg(args, 1);
    args.Clear();
    const GameWindow* window = GameWindow::GetGlobal();
    if (window == nullptr) {
        return args.PushNil();
    }
    Rect rect;
    if (!window->GetWindowRect(rect)) {
        window->GetClientRect(rect);
    }
    return PushViewportPosition(args, Truncate(position.x, rect.right - rect.left),
                                Truncate(position.y, rect.bottom - rect.top));
}

int ViewportToDevice(const ScriptArguments& args) {
    const Vector2 position = ViewportVector2Arg(args, 1);
    args.Clear();
    if (GameWindow::GetGlobal() == nullptr) {
        return args.PushNil();
    }
    const InputPoint device = DeviceResolution();
    const InputPoint offset = DeviceViewportOffset();
    const InputPoint viewport = DeviceViewportSize();
    return PushPair(args, Fraction(Truncate(position.x, viewport.x) + offset.x, device.x),
                    Fraction(Truncate(position.y, viewport.y) + offset.y, device.y));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ViewportToScreen, "v") {
    return ViewportToDevice(args);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ViewportToDevice, "v") {
    return ViewportToDevice(args);
}

int PushViewportSize(const ScriptArguments& args) {
    args.Clear();
    const InputPoint viewport = DeviceViewportSize();
    return PushPair(args, static_cast<float>(viewport.x), static_cast<float>(viewport.y));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetViewportDimensions, "") {
    return PushViewportSize(args);
}

// Scripts asking for the device's size are given the viewport's: the area they can draw in.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetDeviceDimensions, "") {
    return PushViewportSize(args);
}

// No physical size is known on this platform.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetDevicePhysicalSize, "") {
    args.Clear();
    return PushPair(args, 0.0f, 0.0f);
}

// --- Agent positions ---

// The speed of the agent's walk animator's forward animation; 0 for an agent that does not walk.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentGetForwardAnimVelocity, "O") {
    WalkAnimator* animator = WalkAnimator::Find(args.AgentArg(1));
    args.Clear();
    return args.PushNumber(animator != nullptr ? animator->GetForwardAnimVelocity().Length() : 0.0);
}

// The world position of the agent's look-here node (named by the walk animator's key, made on
// the skeleton when missing); nil without a skeleton or without the key.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentGetLookAtPosition, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    SkeletonInstance* skeleton = agent != nullptr && agent->mpNode
                                     ? agent->mpNode->GetObjData<SkeletonInstance>(Symbol(), false)
                                     : nullptr;
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    const Symbol key(WalkAnimatorModuleKeys::kLookHereNode);
    if (skeleton == nullptr || props == nullptr || !props->ExistKey(key, true)) {
        return args.PushNil();
    }
    const String* name = props->GetKeyValue<String>(key, true);
    SklExtraNodeData* node =
        skeleton->FindOrAddExtraNode(Symbol(name != nullptr ? *name : String("LookHere")), true);
    if (node == nullptr || !node->mpNode) {
        return args.PushNil();
    }
    return ScriptManager::PushVector3(args.State(), node->mpNode->GetWorldPosition());
}

// The midpoint of two of the skeleton's nodes (each made when missing); an agent without a
// skeleton, or whose nodes cannot be made, answers its own world position.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, AgentGetWorldPosBetweenNodes, "Oss") {
    Agent* agent = args.AgentArg(1);
    const Symbol firstName(args.Text(2));
    const Symbol secondName(args.Text(3));
    args.Clear();
    if (agent == nullptr || !agent->mpNode) {
        return args.PushNil();
    }
    Vector3 position = agent->GetWorldPosition();
    if (SkeletonInstance* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol(), false)) {
        SklExtraNodeData* first = skeleton->FindOrAddExtraNode(firstName, true);
        SklExtraNodeData* second = skeleton->FindOrAddExtraNode(secondName, true);
        if (first != nullptr && first->mpNode && second != nullptr && second->mpNode) {
            const Vector3& p1 = first->mpNode->GetWorldPosition();
            const Vector3& p2 = second->mpNode->GetWorldPosition();
            position = Vector3(p2.x + (p1.x - p2.x) * 0.5f, p2.y + (p1.y - p2.y) * 0.5f,
                               p2.z + (p1.z - p2.z) * 0.5f);
        }
    }
    return ScriptManager::PushVector3(args.State(), position);
}

} // namespace
