// The script functions over what the player points at and where agents lie on the screen:
// the agent under the cursor or a screen position (one, or every one nearest first), whether an
// agent is there or hidden behind another, simple volume tests between agents and points, the
// screen position, outline area and pixel scale of an agent, its distance on screen from a
// point, and placing an agent at the world point under a screen position or the cursor.
//
// All of them work on an agent's Selectable (its box in the agent's own space) and its view
// camera (its own camera, else its scene's active one). Logical screen positions are fractions
// of the viewport, (0, 0) top left; a returned screen position carries the depth along the
// camera's view axis in z. The viewport's size and place in the window come from the camera
// display, the one place that knows the screen. The picking at a logical position and the
// single-agent test there go through the window's picking, as the input layer's do.
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Input/Cursor.h"

#include "lua.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// A named namespace: the units of the script library are compiled in batches, where helpers of
// an unnamed namespace would meet those of other units.
namespace lua_agent_picking {

// Nearer than this to the camera plane, an edge of the box is cut for the outline distance.
constexpr float kOutlineNearDepth = 0.001f;
// A placing depth below this counts as none given.
constexpr float kLeastPlacingDepth = 0.001f;

int PushVector(const ScriptArguments& args, const Vector3& vector) {
    return ScriptManager::PushVector3(args.State(), vector);
}

// A Vector2 argument (a component table or a vector value); (0, 0) when missing.
Vector2 PositionArg(const ScriptArguments& args, int index) {
    Vector2 position(0.0f, 0.0f);
    if (args.Has(index)) {
        ScriptManager::ToVector2(args.State(), index, position);
    }
    return position;
}

Scene* SceneFilterArg(const ScriptArguments& args, int index) {
    return args.Has(index) ? ScriptManager::ToScene(args.State(), index) : nullptr;
}

// The agent of position index when it has a root node; null otherwise.
Agent* PlacedAgentArg(const ScriptArguments& args, int index) {
    Agent* agent = args.AgentArg(index);
    return agent != nullptr && agent->mpNode ? agent : nullptr;
}

Camera* ViewCameraOf(Agent* agent) {
    return agent != nullptr ? agent->GetViewCamera() : nullptr;
}

// The camera object of an agent (its root node's, under the empty name); null for none.
Camera* CameraObjectOf(Agent* agent) {
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol(), false) : nullptr;
}

Vector3 CameraPosition(Camera& camera) {
    const Matrix4& world = camera.GetWorldMatrix();
    return Vector3(world(3, 0), world(3, 1), world(3, 2));
}

// The depth of a world point along the camera's view axis.
float DepthOf(Camera& camera, const Vector3& point) {
    return Vector3::Dot(point - CameraPosition(camera), camera.GetWorldForward());
}

// The centre of the agent's box in the world.
Vector3 SelectionCentre(Agent& agent, const Selectable& selectable) {
    const Transform& world = agent.mpNode->GetWorldTransform();
    const Vector3 local = (selectable.mBoundingBox.mMin + selectable.mBoundingBox.mMax) * 0.5f;
    return Vector3::RotateByQuaternion(local, world.mRot) + world.mTrans;
}

Agent* AgentOf(const Selectable* selectable) {
    return selectable != nullptr ? selectable->GetAgent() : nullptr;
}

// --- Picking ---
// The scripts' pixel picks count a box the camera stands in as hit at distance 0, as the logical
// picks do; only the single-agent test under the cursor (AgentIsUnderCursor) leaves it out.

// Arguments given stay on the stack and are returned before the result.
ENGINE_SCRIPT_API(AgentsMovies, AgentAtCursorPos, "") {
    const int kept = args.Count();
    Agent* agent = nullptr;
    if (Cursor::GetByIndex(0) != nullptr && CameraDisplay::HasGameWindow()) {
        const InputPoint pixel = Cursor::GetWindowPixel(0);
        agent = AgentOf(Selectable::FindAtPixel(pixel.x, pixel.y, true, nullptr, true));
    }
    if (!args.Room(1)) {
        return kept;
    }
    return kept + args.PushAgent(agent);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIsUnderCursor, "O") {
    Selectable* selectable = Selectable::Of(args.AgentArg(1));
    args.Clear();
    if (selectable == nullptr || Cursor::GetByIndex(0) == nullptr) {
        return args.PushBool(false);
    }
    const InputPoint pixel = Cursor::GetWindowPixel(0);
    return args.PushBool(selectable->IsPixelOver(pixel.x, pixel.y));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentAtScreenPos, "vbO") {
    const Vector2 position = PositionArg(args, 1);
    const bool gameOnly = args.BoolIfGiven(2, true);
    Scene* scene = SceneFilterArg(args, 3);
    args.Clear();
    if (!CameraDisplay::HasGameWindow()) {
        return args.PushNil();
    }
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    const Vector2 offset = CameraDisplay::GetViewportOffset();
    const auto x = static_cast<int32_t>(static_cast<float>(width) * position.x + offset.x);
    const auto y = static_cast<int32_t>(static_cast<float>(height) * position.y + offset.y);
    return args.PushAgent(AgentOf(Selectable::FindAtPixel(x, y, gameOnly, scene, true)));
}

// Through the window's picking, which start-up points at the selectables.
ENGINE_SCRIPT_API(AgentsMovies, AgentAtLogicalScreenPos, "vbO") {
    const Vector2 position = PositionArg(args, 1);
    const bool gameOnly = args.BoolIfGiven(2, true);
    Scene* scene = SceneFilterArg(args, 3);
    args.Clear();
    return args.PushAgent(dynamic_cast<Agent*>(PickAgentAtLogicalPos(position, gameOnly, scene)));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentsAtLogicalScreenPos, "vbO") {
    const Vector2 position = PositionArg(args, 1);
    const bool gameOnly = args.BoolIfGiven(2, true);
    Scene* scene = SceneFilterArg(args, 3);
    args.Clear();
    Selectable::ScreenHits hits;
    Selectable::CollectAtScreenPoint(hits, position.x, position.y, gameOnly, scene);
    if (hits.empty()) {
        return args.PushNil();
    }
    std::vector<Agent*> agents;
    for (const auto& hit : hits) {
        agents.push_back(hit.second.Get());
    }
    return args.PushAgentTable(agents);
}

ENGINE_SCRIPT_API(AgentsMovies, IsAgentAtLogicalScreenPos, "Ov") {
    Agent* agent = args.AgentArg(1);
    const Vector2 position = PositionArg(args, 2);
    args.Clear();
    return args.PushBool(IsAgentAtLogicalPos(agent, position));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSelectionIsOccluded, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    return args.PushBool(Selectable::IsOccluded(agent));
}

// --- Volumes ---

ENGINE_SCRIPT_API(AgentsMovies, AgentCollide, "OO") {
    Agent* first = args.AgentArg(1);
    Agent* second = args.AgentArg(2);
    args.Clear();
    const Selectable* a = Selectable::Of(first);
    const Selectable* b = Selectable::Of(second);
    if (a == nullptr || b == nullptr) {
        return args.PushBool(false);
    }
    return args.PushBool(BoundingBox::OrientedBoxesOverlap(a->mBoundingBox, first->GetWorldTransform(),
                                                           b->mBoundingBox, second->GetWorldTransform()));
}

// Every corner of the second box, rotated with it, must lie in the first: the two carried
// extreme corners alone do not bound a box turned against the first.
ENGINE_SCRIPT_API(AgentsMovies, AgentContaining, "OO") {
    Agent* container = args.AgentArg(1);
    Agent* contained = args.AgentArg(2);
    args.Clear();
    const Selectable* a = Selectable::Of(container);
    const Selectable* b = Selectable::Of(contained);
    if (a == nullptr || b == nullptr) {
        return args.PushBool(false);
    }
    return args.PushBool(BoundingBox::ContainsOrientedBox(a->mBoundingBox, container->GetWorldTransform(),
                                                          b->mBoundingBox, contained->GetWorldTransform()));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentContainingPos, "Ov") {
    Agent* agent = args.AgentArg(1);
    const Vector3 point = args.Vector(2);
    args.Clear();
    const Selectable* selectable = Selectable::Of(agent);
    if (selectable == nullptr) {
        return args.PushBool(false);
    }
    const Transform& world = agent->GetWorldTransform();
    const Vector3 local = Vector3::RotateByQuaternion(point - world.mTrans, world.mRot.Conjugate());
    const BoundingBox& box = selectable->mBoundingBox;
    return args.PushBool(local.x >= box.mMin.x && local.x <= box.mMax.x && local.y >= box.mMin.y &&
                         local.y <= box.mMax.y && local.z >= box.mMin.z && local.z <= box.mMax.z);
}

// In the agent's frame; in the world when exactly two arguments are given and the second is
// true.
ENGINE_SCRIPT_API(AgentsMovies, AgentGetSelectionCenter, "Ob") {
    Agent* agent = args.AgentArg(1);
    const bool world = args.Count() == 2 && args.Bool(2);
    args.Clear();
    const Selectable* selectable = Selectable::Of(agent);
    if (selectable == nullptr) {
        return args.PushNil();
    }
    if (world) {
        return PushVector(args, SelectionCentre(*agent, *selectable));
    }
    return PushVector(args, (selectable->mBoundingBox.mMin + selectable->mBoundingBox.mMax) * 0.5f);
}

// Bit 0 of the index set takes the minimum x, clear the maximum; bits 1 and 2 likewise y and z
// (index 0 is the maximum corner, 7 the minimum).
ENGINE_SCRIPT_API(AgentsMovies, AgentGetCorner, "On") {
    Agent* agent = args.AgentArg(1);
    const int32_t index = args.Int(2);
    args.Clear();
    const Selectable* selectable = Selectable::Of(agent);
    if (selectable == nullptr) {
        return PushVector(args, Vector3(0.0f, 0.0f, 0.0f));
    }
    const BoundingBox& box = selectable->mBoundingBox;
    return PushVector(args, Vector3((index & 1) != 0 ? box.mMin.x : box.mMax.x,
                                    (index & 2) != 0 ? box.mMin.y : box.mMax.y,
                                    (index & 4) != 0 ? box.mMin.z : box.mMax.z));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentIsOnScreen, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    const Selectable* selectable = Selectable::Of(agent);
    Camera* camera = ViewCameraOf(agent);
    if (selectable == nullptr || camera == nullptr) {
        return args.PushBool(false);
    }
    return args.PushBool(
        camera->IsBoxInView(selectable->mBoundingBox, agent->GetWorldTransform(), Vector3(1.0f, 1.0f, 1.0f)));
}

// --- Screen positions ---

ENGINE_SCRIPT_API(AgentsMovies, AgentGetScreenPos, "O") {
    Agent* agent = PlacedAgentArg(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    Camera* camera = ViewCameraOf(agent);
    return PushVector(args, camera != nullptr ? camera->WorldToScreenGuarded(agent->GetWorldPosition())
                                              : Vector3(0.0f, 0.0f, 0.0f));
}

// The camera is the second agent's own camera when two arguments are given, else the view
// camera; the agent must have a view camera either way.
ENGINE_SCRIPT_API(AgentsMovies, AgentGetLogicalScreenPos, "OO") {
    Agent* agent = PlacedAgentArg(args, 1);
    const bool named = args.Count() >= 2;
    Agent* cameraAgent = args.AgentArg(2);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    Camera* camera = named ? CameraObjectOf(cameraAgent) : ViewCameraOf(agent);
    if (ViewCameraOf(agent) == nullptr || camera == nullptr) {
        return PushVector(args, Vector3(0.0f, 0.0f, 0.0f));
    }
    return PushVector(args, camera->WorldToScreen(agent->GetWorldPosition()));
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetSelectionScreenPos, "O") {
    Agent* agent = PlacedAgentArg(args, 1);
    args.Clear();
    if (agent == nullptr) {
        return args.PushNil();
    }
    Camera* camera = ViewCameraOf(agent);
    if (camera == nullptr) {
        return PushVector(args, Vector3(0.0f, 0.0f, 0.0f));
    }
    const Selectable* selectable = Selectable::Of(agent);
    const Vector3 point =
        selectable != nullptr ? SelectionCentre(*agent, *selectable) : agent->GetWorldPosition();
    return PushVector(args, camera->WorldToScreenGuarded(point));
}

// A script's position or depth that is not a finite number would put the agent nowhere: such a
// call leaves it where it is.
bool IsFinitePlace(const Vector2& position, float depth) {
    return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(depth);
}

// Places the agent under a logical position: at the given depth when it is at least
// kLeastPlacingDepth, else at the agent's current depth, never nearer than the near clip. A
// depth that is not a number is not at least the least depth, so it gives the current one; an
// infinite depth would put the agent nowhere.
void PlaceAgent(Agent& agent, Camera* camera, const Vector2& position, bool hasDepth, float depth) {
    if (camera == nullptr || !IsFinitePlace(position, hasDepth && !std::isnan(depth) ? depth : 0.0f)) {
        return;
    }
    if (!hasDepth || !(depth >= kLeastPlacingDepth)) {
        depth = DepthOf(*camera, agent.GetWorldPosition());
    }
    depth = std::max(depth, camera->mNearClip);
    agent.mpNode->SetWorldPosition(camera->ScreenToWorld(position.x, position.y, depth), false);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetWorldPosFromLogicalScreenPos, "OvnO") {
    Agent* agent = PlacedAgentArg(args, 1);
    const Vector2 position = PositionArg(args, 2);
    const bool hasDepth = args.Has(3);
    const float depth = args.Float(3);
    const bool named = args.Count() >= 4;
    Agent* cameraAgent = args.AgentArg(4);
    args.Clear();
    if (agent != nullptr) {
        PlaceAgent(*agent, named ? CameraObjectOf(cameraAgent) : ViewCameraOf(agent), position, hasDepth,
                   depth);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetWorldPosFromScreenPos, "Ovn") {
    Agent* agent = PlacedAgentArg(args, 1);
    const Vector2 position = PositionArg(args, 2);
    const bool hasDepth = args.Has(3);
    const float depth = args.Float(3);
    args.Clear();
    if (agent != nullptr) {
        PlaceAgent(*agent, ViewCameraOf(agent), position, hasDepth, depth);
    }
    return 0;
}

// The depth is taken as given, not raised to the near clip; without one (a given nil, or a value
// that is no number, reads as none) it is the near clip.
ENGINE_SCRIPT_API(AgentsMovies, AgentGetWorldPosFromScreenPos, "Ovn") {
    Agent* agent = PlacedAgentArg(args, 1);
    const Vector2 position = PositionArg(args, 2);
    const bool hasDepth = args.Has(3);
    const float depth = args.Float(3);
    args.Clear();
    Camera* camera = ViewCameraOf(agent);
    if (camera == nullptr || !IsFinitePlace(position, hasDepth ? depth : 0.0f)) {
        return args.PushNil();
    }
    const Vector3 point = camera->ScreenToWorld(position.x, position.y, hasDepth ? depth : camera->mNearClip);
    agent->mpNode->SetWorldPosition(point, false);
    return PushVector(args, point);
}

// The world point under cursor 0 at the agent's current depth; (0, 0, 0) without a game window.
Vector3 CursorPoint(Agent& agent, Camera& camera) {
    const float depth = DepthOf(camera, agent.GetWorldPosition());
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    const InputPoint pixel = Cursor::GetPositionInWindow(0);
    return camera.PixelToWorld(std::clamp(pixel.x, 0, std::max(width, 0)),
                               std::clamp(pixel.y, 0, std::max(height, 0)), depth);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetWorldPosFromCursorPos, "O") {
    Agent* agent = PlacedAgentArg(args, 1);
    args.Clear();
    if (Camera* camera = ViewCameraOf(agent)) {
        agent->mpNode->SetWorldPosition(CursorPoint(*agent, *camera), false);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetWorldPosFromCursorPos, "O") {
    Agent* agent = PlacedAgentArg(args, 1);
    args.Clear();
    Camera* camera = ViewCameraOf(agent);
    return camera != nullptr ? PushVector(args, CursorPoint(*agent, *camera)) : args.PushNil();
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetPixelScale, "O") {
    Agent* agent = PlacedAgentArg(args, 1);
    args.Clear();
    Camera* camera = ViewCameraOf(agent);
    return args.PushNumber(camera != nullptr ? camera->GetPixelScale(agent->GetWorldPosition()) : 1.0);
}

// --- Outline distance and area ---

// Twice the signed area of the triangle a, b, c (x and y): positive when c lies left of a to b.
float Side(const Vector3& a, const Vector3& b, const Vector3& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The distance on screen from point to the outline of the agent's box: its edges, cut at the
// plane just in front of the camera, projected; the edges with every projected point on their
// inner side form the outline. 0 inside it and when nothing of the box lies in front of the
// camera.
float DistanceToOutline(Agent& agent, const Selectable& selectable, Camera& camera, const Vector3& point) {
    const BoundingBox& box = selectable.mBoundingBox;
    const Transform& world = agent.mpNode->GetWorldTransform();
    const Vector3 eye = CameraPosition(camera);
    const Vector3 forward = camera.GetWorldForward();
    // Corners 0 to 3 on the minimum-x face as (y, z) = (min, min), (min, max), (max, max),
    // (max, min); 4 to 7 the same on the maximum-x face.
    Vector3 corners[8];
    float depths[8];
    for (int i = 0; i < 8; ++i) {
        const int face = i & 3;
        const Vector3 local(i < 4 ? box.mMin.x : box.mMax.x, face < 2 ? box.mMin.y : box.mMax.y,
                            face == 0 || face == 3 ? box.mMin.z : box.mMax.z);
        corners[i] = Vector3::RotateByQuaternion(local, world.mRot) + world.mTrans;
        depths[i] = Vector3::Dot(corners[i] - eye, forward);
    }
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    auto project = [&camera](const Vector3& p) {
        Vector3 screen = camera.WorldToScreen(p);
        screen.z = 0.0f;
        return screen;
    };
    Vector3 points[24];
    int count = 0;
    Vector3 centroid(0.0f, 0.0f, 0.0f);
    for (const auto& edge : kEdges) {
        int a = edge[0];
        int b = edge[1];
        const bool frontA = depths[a] > kOutlineNearDepth;
        const bool frontB = depths[b] > kOutlineNearDepth;
        if (!frontA && !frontB) {
            continue;
        }
        if (frontA && frontB) {
            points[count++] = project(corners[a]);
            points[count++] = project(corners[b]);
        } else {
            if (!frontA) {
                std::swap(a, b);
            }
            // The point of the edge at the cut depth.
            const float u = (depths[a] - kOutlineNearDepth) / (depths[a] - depths[b]);
            points[count++] = project(corners[a]);
            points[count++] = project(corners[a] + (corners[b] - corners[a]) * u);
        }
        centroid = centroid + points[count - 2] + points[count - 1];
    }
    if (count == 0) {
        return 0.0f;
    }
    centroid = centroid * (1.0f / static_cast<float>(count));
    const Vector3 target(point.x, point.y, 0.0f);
    float nearest = std::numeric_limits<float>::infinity();
    bool outside = false;
    for (int e = 0; e < count; e += 2) {
        Vector3 p = points[e];
        Vector3 q = points[e + 1];
        if ((q - p).LengthSquared() < 1e-6f * (centroid - p).LengthSquared()) {
            continue;
        }
        if (Side(p, q, centroid) < 0.0f) {
            std::swap(p, q);
        }
        const float length = std::sqrt((q - p).LengthSquared());
        bool isOutline = true;
        for (int i = 0; i < count && isOutline; ++i) {
            isOutline = Side(p, q, points[i]) / length >= -1e-6f;
        }
        if (isOutline && Side(p, q, target) < 0.0f) {
            outside = true;
            const Vector3 closest = Vector3::ClosestPointOnSegment(p, q, target);
            nearest = std::min(nearest, std::sqrt((target - closest).LengthSquared()));
        }
    }
    return outside ? nearest : 0.0f;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentDistanceToScreenPos, "Ov") {
    Agent* agent = PlacedAgentArg(args, 1);
    const Vector3 point = args.Vector(2);
    args.Clear();
    Camera* camera = ViewCameraOf(agent);
    const Selectable* selectable = Selectable::Of(agent);
    if (camera == nullptr || selectable == nullptr) {
        return args.PushNumber(std::numeric_limits<double>::infinity());
    }
    return args.PushNumber(DistanceToOutline(*agent, *selectable, *camera, point));
}

// The area of the outline: half the sum of x(i) (y(i + 1) - y(i - 1)), indices wrapping.
ENGINE_SCRIPT_API(AgentsMovies, AgentScreenArea, "O") {
    Agent* agent = PlacedAgentArg(args, 1);
    args.Clear();
    Selectable* selectable = Selectable::Of(agent);
    if (selectable == nullptr || ViewCameraOf(agent) == nullptr) {
        return args.PushNumber(0.0);
    }
    Vector3 outline[Selectable::kMaxPolygonPoints];
    const int32_t count = selectable->GetScreenPolygon(outline);
    double area = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3& next = outline[(i + 1) % count];
        const Vector3& previous = outline[(i + count - 1) % count];
        area += static_cast<double>(outline[i].x) * static_cast<double>(next.y - previous.y);
    }
    return args.PushNumber(area * 0.5);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetCamera, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    Camera* camera = ViewCameraOf(agent);
    return args.PushAgent(camera != nullptr ? camera->GetAgent() : nullptr);
}

} // namespace lua_agent_picking
