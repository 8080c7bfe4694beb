// Selectable: the picking queries (what lies under a screen point) and the occlusion test,
// over the global list and each candidate's view camera. Main thread only.
#include "GameEngine/Scene/Interaction/Selectable.h"

#include "Core/Math/Geometry.h"
#include "Core/Math/Transform.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"

#include <cmath>

namespace {

// What a box test gives when the segment starts inside the box: the pixel family counts it as
// no hit (the camera stands in the box), the screen family as a hit at t = 0.
enum class StartInside { eMiss, eHitAtZero };

// The camera's world position: its agent's root node, or its own world matrix when bare.
Vector3 CameraPosition(Camera& camera) {
    Agent* agent = camera.GetAgent();
    if (agent != nullptr && agent->mpNode) {
        return agent->mpNode->GetWorldPosition();
    }
    const Matrix4& world = camera.GetWorldMatrix();
    return Vector3(world(3, 0), world(3, 1), world(3, 2));
}

// The fraction of start..end at which the segment enters the box of selectable (both ends
// carried into the space of its agent's root node); false when it misses.
bool SegmentHit(Selectable& selectable, const Vector3& start, const Vector3& end, StartInside inside,
                float& t) {
    Agent* agent = selectable.GetAgent();
    if (agent == nullptr || !agent->mpNode) {
        return false;
    }
    const Transform& world = agent->mpNode->GetWorldTransform();
    const Quaternion toLocal = world.mRot.Conjugate();
    const Vector3 a = Vector3::RotateByQuaternion(start - world.mTrans, toLocal);
    const Vector3 b = Vector3::RotateByQuaternion(end - world.mTrans, toLocal);
    const BoundingBox& box = selectable.mBoundingBox;
    const uint32_t startCode = Geometry::Outcode(box, a);
    const uint32_t endCode = Geometry::Outcode(box, b);
    if (startCode == 0) {
        t = 0.0f;
        return inside == StartInside::eHitAtZero;
    }
    if (endCode == 0) {
        t = 1.0f;
        return true;
    }
    if ((startCode & endCode) != 0) {
        return false;
    }
    Vector3 point;
    return box.SegmentFirstHit(a, b, startCode ^ endCode, point, t);
}

// The pixel family's segment for camera through a window pixel.
void PixelSegment(Camera& camera, int32_t x, int32_t y, Vector3& start, Vector3& end) {
    start = CameraPosition(camera);
    end = start + camera.WindowPixelToWorldDirection(x, y) * Selectable::kPixelReach;
}

// Whether a screen point can make a segment: a position that is not a number would make an
// end whose outcode reads "inside" every box.
bool IsFinitePoint(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

// The screen family's segment for camera through a viewport fraction.
void ScreenSegment(Camera& camera, float x, float y, Vector3& start, Vector3& end) {
    start = CameraPosition(camera);
    end = camera.ScreenToWorld(x, y, Selectable::kScreenDepth);
}

// A selectable that may be picked, with its scene and view camera.
struct Candidate {
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;
};

// Whether the entry passes the candidate rules (but the render priority); fills candidate.
bool IsCandidate(Selectable& entry, Scene* only, Candidate& candidate) {
    Agent* agent = entry.GetAgent();
    if (agent == nullptr || !agent->mpScene || !agent->mpNode) {
        return false;
    }
    Scene* scene = agent->mpScene.Get();
    if (agent->mbHidden || scene->IsHidden() || (only != nullptr && scene != only)) {
        return false;
    }
    Camera* camera = agent->GetViewCamera();
    if (camera == nullptr || camera->GetAgent() == agent || !scene->IsInputEnabled()) {
        return false;
    }
    candidate.mpScene = scene;
    candidate.mpCamera = camera;
    return true;
}

// The candidate walk the queries share: each candidate's segment (made by makeSegment from
// its view camera) is tested against its box, and onHit(entry, render priority, t) is called
// for each hit. With best, a candidate in a scene of lower render priority than *best (read
// afresh for each entry, onHit may raise it) is skipped before its segment is made.
template <typename MakeSegment, typename OnHit>
void WalkHits(bool gameOnly, Scene* only, StartInside inside, const int32_t* best,
              const MakeSegment& makeSegment, const OnHit& onHit) {
    Selectable::Walk walk;
    while (Selectable* entry = walk.Next()) {
        if (gameOnly && !entry->mbGameSelectable) {
            break;
        }
        Candidate candidate;
        if (!IsCandidate(*entry, only, candidate)) {
            continue;
        }
        const int32_t priority = candidate.mpScene->GetRenderPriority();
        if (best != nullptr && priority < *best) {
            continue;
        }
        Vector3 start;
        Vector3 end;
        makeSegment(*candidate.mpCamera, start, end);
        float t = 0.0f;
        if (SegmentHit(*entry, start, end, inside, t)) {
            onHit(*entry, priority, t);
        }
    }
}

} // namespace

void Selectable::CollectAtPixel(PixelHits& hits, int32_t x, int32_t y, bool gameOnly, Scene* scene,
                                bool keepHighest, bool hitFromInside) {
    int32_t best = kLowestPriority;
    const auto segment = [x, y](Camera& camera, Vector3& start, Vector3& end) {
        PixelSegment(camera, x, y, start, end);
    };
    WalkHits(gameOnly, scene, hitFromInside ? StartInside::eHitAtZero : StartInside::eMiss, &best, segment,
             [&](Selectable& entry, int32_t priority, float t) {
                 if (priority > best) {
                     if (keepHighest) {
                         hits.clear();
                     }
                     best = priority;
                 }
                 hits.insert(t, WeakPtr<Selectable>(&entry));
             });
}

Selectable* Selectable::FindAtPixel(int32_t x, int32_t y, bool gameOnly, Scene* scene, bool hitFromInside) {
    PixelHits hits;
    CollectAtPixel(hits, x, y, gameOnly, scene, true, hitFromInside);
    return hits.empty() ? nullptr : hits.begin()->second.Get();
}

Selectable* Selectable::FindAtScreenPoint(float x, float y, bool gameOnly, Scene* scene) {
    if (!IsFinitePoint(x, y)) {
        return nullptr;
    }
    int32_t best = kLowestPriority;
    float bestT = 10000000.0f;
    Selectable* found = nullptr;
    const auto segment = [x, y](Camera& camera, Vector3& start, Vector3& end) {
        ScreenSegment(camera, x, y, start, end);
    };
    WalkHits(gameOnly, scene, StartInside::eHitAtZero, &best, segment,
             [&](Selectable& entry, int32_t priority, float t) {
                 if (priority > best || t < bestT) {
                     best = priority;
                     bestT = t;
                     found = &entry;
                 }
             });
    return found;
}

void Selectable::CollectAtScreenPoint(ScreenHits& hits, float x, float y, bool gameOnly, Scene* scene) {
    hits.clear();
    if (!IsFinitePoint(x, y)) {
        return;
    }
    const auto segment = [x, y](Camera& camera, Vector3& start, Vector3& end) {
        ScreenSegment(camera, x, y, start, end);
    };
    WalkHits(gameOnly, scene, StartInside::eHitAtZero, nullptr, segment,
             [&](Selectable& entry, int32_t, float t) { hits.insert(t, Ptr<Agent>(entry.GetAgent())); });
}

bool Selectable::IsPixelOver(int32_t x, int32_t y) {
    Camera* camera = mpAgent != nullptr ? mpAgent->GetViewCamera() : nullptr;
    if (camera == nullptr) {
        return false;
    }
    Vector3 start;
    Vector3 end;
    PixelSegment(*camera, x, y, start, end);
    float t = 0.0f;
    return SegmentHit(*this, start, end, StartInside::eMiss, t);
}

bool Selectable::IsScreenPointOver(float x, float y) {
    Camera* camera = mpAgent != nullptr ? mpAgent->GetViewCamera() : nullptr;
    if (camera == nullptr || !IsFinitePoint(x, y)) {
        return false;
    }
    Vector3 start;
    Vector3 end;
    ScreenSegment(*camera, x, y, start, end);
    float t = 0.0f;
    return SegmentHit(*this, start, end, StartInside::eHitAtZero, t);
}

bool Selectable::PointInPolygon(int32_t count, const Vector3* polygon, const Vector3& point) {
    bool inside = false;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const Vector3& a = polygon[i];
        const Vector3& b = polygon[j];
        if ((point.y < a.y) != (point.y < b.y) &&
            point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

bool Selectable::IsOccluded(Agent* agent) {
    Selectable* own = Of(agent);
    if (own == nullptr) {
        return false;
    }
    Scene* scene = agent->mpScene.Get();
    if (agent->mbHidden || (scene != nullptr && scene->IsHidden())) {
        return true;
    }
    Camera* camera = agent->GetViewCamera();
    if (camera == nullptr || !agent->mpNode) {
        return false;
    }
    Vector3 outline[kMaxPolygonPoints];
    const int32_t count = own->GetScreenPolygon(outline);

    // The line of sight: from the camera through the box centre to twice its distance.
    const Transform& world = agent->mpNode->GetWorldTransform();
    const Vector3 localCentre = (own->mBoundingBox.mMin + own->mBoundingBox.mMax) * 0.5f;
    const Vector3 centre = Vector3::RotateByQuaternion(localCentre, world.mRot) + world.mTrans;
    const Vector3 eye = CameraPosition(*camera);
    const Vector3 beyond = eye + (centre - eye) * 2.0f;
    float ownT = 1.0f;
    SegmentHit(*own, eye, beyond, StartInside::eHitAtZero, ownT);

    Walk walk;
    while (Selectable* other = walk.Next()) {
        if (!other->mbGameSelectable) {
            break;
        }
        Candidate candidate;
        if (other == own || other->GetAgent() == agent || !IsCandidate(*other, scene, candidate)) {
            continue;
        }
        Vector3 cover[kMaxPolygonPoints];
        const int32_t coverCount = other->GetScreenPolygon(cover);
        if (coverCount <= 0) {
            continue;
        }
        bool covered = true;
        for (int32_t i = 0; i < count && covered; ++i) {
            covered = PointInPolygon(coverCount, cover, outline[i]);
        }
        float otherT = 0.0f;
        if (covered && SegmentHit(*other, eye, beyond, StartInside::eHitAtZero, otherT) && otherT < ownT &&
            otherT != 1.0f) {
            return true;
        }
    }
    return false;
}

void Selectable::InstallPickHooks() {
    AgentPickHooks hooks;
    hooks.mpPickAtPixel = [](InputPoint pixel, bool gameOnly, void* scene) -> InputAgent* {
        Selectable* found = FindAtPixel(pixel.x, pixel.y, gameOnly, static_cast<Scene*>(scene));
        return found != nullptr ? found->GetAgent() : nullptr;
    };
    hooks.mpPickAtLogical = [](Vector2 logical, bool gameOnly, void* scene) -> InputAgent* {
        Selectable* found = FindAtScreenPoint(logical.x, logical.y, gameOnly, static_cast<Scene*>(scene));
        return found != nullptr ? found->GetAgent() : nullptr;
    };
    hooks.mpHitTestAtPixel = [](InputAgent* agent, InputPoint pixel) {
        Selectable* selectable = Of(dynamic_cast<Agent*>(agent));
        return selectable != nullptr && selectable->IsPixelOver(pixel.x, pixel.y);
    };
    hooks.mpHitTestAtLogical = [](InputAgent* agent, Vector2 logical) {
        Selectable* selectable = Of(dynamic_cast<Agent*>(agent));
        return selectable != nullptr && selectable->IsScreenPointOver(logical.x, logical.y);
    };
    SetAgentPickHooks(hooks);
}
