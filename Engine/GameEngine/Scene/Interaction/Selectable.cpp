/*
 * Keeps all selectables in one ordered global list and turns a selectable's box into an outline on
 * the screen. The constructors insert by the game-selectable flag, SetGameSelectable unlinks and
 * reinserts, and the destructor unlinks. Running walks are chained through the same global state,
 * innermost first, so that UnlinkFromList can move each of them past an entry before it goes. For
 * the outline, UpdateScreenPolygon projects eight corners, ComputeHull closes them into a polygon,
 * and the result is kept for the rest of the frame.
 */
#include "GameEngine/Scene/Interaction/Selectable.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/Color.h"
#include "Core/Memory/NeverDestroyed.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <algorithm>

const Symbol Selectable::kBoxMinKey("Selectable Box Min");
const Symbol Selectable::kBoxMaxKey("Selectable Box Max");
const Symbol Selectable::kColorKey("Selectable Color");
const Symbol Selectable::kGameSelectableKey("Game Selectable");
const Symbol Selectable::kDrawBoxKey("Selectable Draw Box");

namespace {

// The global list and the innermost running walk; main thread. Never destroyed, so that a
// selectable destroyed during static destruction still leaves the list.
struct SelectableGlobals {
    Selectable::List mList;
    Selectable::Walk* mpWalks = nullptr;
};

SelectableGlobals& SelectableState() {
    static NeverDestroyed<SelectableGlobals> sGlobals;
    return sGlobals.Get();
}

const String kBlockerPrefix("blocker");

bool IsBlocker(const Selectable& entry) {
    return entry.mbGameSelectable && entry.GetAgent() != nullptr &&
           entry.GetAgent()->mName.StartsWith(kBlockerPrefix);
}

// Twice the signed area of the triangle a, b, c: positive when c lies left of the line a to b.
float IsLeft(const Vector3& a, const Vector3& b, const Vector3& c) {
    // For a (0, 0), b (1, 0), c (0, 1) this is 1 * 1 - 0 * 0 = 1, so c is on the left; 0 means the
    // three points are collinear.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

} // namespace

Selectable::Selectable() {
    InsertInList();
}

Selectable::Selectable(const Selectable& other)
    : WeakPointerID(other), SelectableListHook(), mBoundingBox(other.mBoundingBox),
      mSelectionOrder(other.mSelectionOrder), mbGameSelectable(other.mbGameSelectable),
      mpAgent(other.mpAgent) {
    // Comes after the flag has been copied, because the flag decides the place. The hook was built
    // fresh, as links describe the source's place in the list and not the copy's.
    InsertInList();
}

Selectable::~Selectable() {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    // Has to happen while the hook still exists: a destroyed entry left in an intrusive list would
    // leave its neighbours and any running walk pointing at dead memory.
    UnlinkFromList();
    Trigger::ForgetSelectable(this);
    mpAgent = nullptr;
}

bool Selectable::ExportDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(kBoxMinKey, Vector3(-0.5f, -0.5f, -0.5f));
    defaults.SetKeyValue(kBoxMaxKey, Vector3(0.5f, 0.5f, 0.5f));
    defaults.SetKeyValue(kColorKey, Color(1.0f, 1.0f, 0.0f, 1.0f));
    defaults.SetKeyValue(kGameSelectableKey, true);
    defaults.SetKeyValue(kDrawBoxKey, false);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleSelectable), defaults);
}

void Selectable::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<Selectable>(agent, moduleFile);
}

Selectable* Selectable::Of(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<Selectable>(Symbol(), false);
}

void Selectable::SetAgent(Agent* agent) {
    // Runs before mpAgent is overwritten, since the old agent is what leads to the property set
    // holding the callbacks.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props != nullptr) {
        props->AddKeyCallback(kBoxMinKey, MakeMethodDelegate(this, &Selectable::SetBoxMin));
        props->AddKeyCallback(kBoxMaxKey, MakeMethodDelegate(this, &Selectable::SetBoxMax));
        props->AddKeyCallback(kGameSelectableKey, MakeMethodDelegate(this, &Selectable::SetGameSelectable));
        props->CallAllCallbacks(this);
    }
    // A freshly set-up box has some extent on every axis; later key changes are taken as they
    // come.
    float* const low[] = {&mBoundingBox.mMin.x, &mBoundingBox.mMin.y, &mBoundingBox.mMin.z};
    float* const high[] = {&mBoundingBox.mMax.x, &mBoundingBox.mMax.y, &mBoundingBox.mMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Only the upper corner moves. A flat axis from 0.5 to 0.5 becomes 0.5 to 0.501, and a
        // reversed one from 1 to -1 becomes 1 to 1.001. This also runs without a property set.
        if (*high[axis] < *low[axis] + kMinExtent) {
            *high[axis] = *low[axis] + kMinExtent;
        }
    }
}

void Selectable::SetGameSelectable(bool on) {
    // An unchanged flag must not reinsert: the entry would jump ahead of others in its group and
    // alter the order that selection queries see.
    if (on == mbGameSelectable) {
        return;
    }
    // The flag is stored first because InsertInList reads it, and the unlink precedes the insert
    // because the hook can be linked at only one place in the list.
    mbGameSelectable = on;
    UnlinkFromList();
    InsertInList();
}

const Selectable::List& Selectable::GetList() {
    return SelectableState().mList;
}

void Selectable::InsertInList() {
    List& list = SelectableState().mList;
    if (!mbGameSelectable) {
        list.push_back(*this);
        return;
    }
    // Skips the leading run of blockers without asking whether this entry is one. With B1, B2, A
    // in the list, a new entry lands between B2 and A: a blocker extends the run, and anything
    // else becomes the first ordinary entry. This also suits a new selectable that has no agent
    // yet.
    auto place =
        std::find_if(list.begin(), list.end(), [](const Selectable& entry) { return !IsBlocker(entry); });
    list.insert(place, *this);
}

void Selectable::UnlinkFromList() {
    if (!SelectableListHook::is_linked()) {
        return;
    }
    List& list = SelectableState().mList;
    auto self = list.iterator_to(*this);
    // Taken before the erase, which resets this entry's links.
    Selectable* following = std::next(self) != list.end() ? &*std::next(self) : nullptr;
    // Nested walks can all be waiting on the same entry, so the whole chain is visited. With A, B,
    // C and a walk that has just returned A, removing B makes C its next entry.
    for (Walk* walk = SelectableState().mpWalks; walk != nullptr; walk = walk->mpOuter) {
        if (walk->mpNext == this) {
            walk->mpNext = following;
        }
    }
    list.erase(self);
}

Selectable::Walk::Walk() : mpOuter(SelectableState().mpWalks) {
    List& list = SelectableState().mList;
    mpNext = list.empty() ? nullptr : &list.front();
    SelectableState().mpWalks = this;
}

Selectable::Walk::~Walk() {
    // Puts the enclosing walk back as the innermost. If an outer walk ended first, the inner one
    // would later restore a pointer to a walk that no longer exists.
    SelectableState().mpWalks = mpOuter;
}

Selectable* Selectable::Walk::Next() {
    Selectable* current = mpNext;
    if (current != nullptr) {
        List& list = SelectableState().mList;
        auto after = std::next(list.iterator_to(*current));
        // The follower is chosen before the current entry is handed out, so the caller may move or
        // destroy that entry. Something inserted between the two afterwards is not met.
        mpNext = after != list.end() ? &*after : nullptr;
    }
    return current;
}

bool Selectable::UpdateScreenPolygon() {
    const int32_t frame = GameEngine::GetFrameNumber();
    // Within a frame the stored outline stands, even if the box, agent or camera moves after it
    // was computed.
    if (mPolygonFrame == frame) {
        return mPolygonCount > 0;
    }
    Camera* camera = mpAgent != nullptr ? mpAgent->GetViewCamera() : nullptr;
    mbOnScreen = false;
    mPolygonCount = 0;
    if (camera == nullptr || !mpAgent->mpNode) {
        return false;
    }
    const Transform& world = mpAgent->mpNode->GetWorldTransform();
    // An invisible box is tested again at the next request: no frame stamp.
    mbOnScreen = camera->IsBoxVisible(mBoundingBox, world, Vector3(1.0f, 1.0f, 1.0f));
    if (!mbOnScreen) {
        return false;
    }
    const Vector3 low = Vector3::RotateByQuaternion(mBoundingBox.mMin, world.mRot) + world.mTrans;
    const Vector3 high = Vector3::RotateByQuaternion(mBoundingBox.mMax, world.mRot) + world.mTrans;
    const Vector3 forward = camera->GetWorldForward();
    const Matrix4& cameraWorld = camera->GetWorldMatrix();
    const Vector3 eye(cameraWorld(3, 0), cameraWorld(3, 1), cameraWorld(3, 2));
    Vector3 projected[8];
    for (int32_t i = 0; i < 8; ++i) {
        // The bits of i choose the corner: i = 5 gives low.x, high.y, low.z, and the eight values
        // cover each combination once.
        Vector3 corner((i & 1) != 0 ? low.x : high.x, (i & 2) != 0 ? low.y : high.y,
                       (i & 4) != 0 ? low.z : high.z);
        // A corner behind the camera plane is pulled just in front of it, so that a box the
        // camera stands in still projects.
        const float ahead = Vector3::Dot(corner - eye, forward);
        if (ahead < -1e-6f) {
            // With a forward vector of unit length, a corner at -2 moves by 2.01 and ends 0.01 in
            // front of the camera plane.
            corner = corner + forward * (0.01f - ahead);
        }
        projected[i] = camera->WorldToScreen(corner);
    }
    mPolygonCount = ComputeHull(projected, 8, mPolygon);
    mPolygonFrame = frame;
    return mPolygonCount > 0;
}

int32_t Selectable::GetScreenPolygon(Vector3 points[kMaxPolygonPoints]) {
    if (!UpdateScreenPolygon()) {
        return 0;
    }
    // The caller gets its own copy, which later recomputation does not touch; when there is no
    // polygon, points is left unwritten.
    std::copy(mPolygon, mPolygon + mPolygonCount, points);
    return mPolygonCount;
}

int32_t Selectable::ComputeHull(Vector3* points, int32_t count, Vector3* hull) {
    if (count <= 0) {
        return 0;
    }
    // Ties in x are ordered by y, so the ends of each run of equal x are its lowest and highest
    // points, which the chains below rely on.
    std::sort(points, points + count,
              [](const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const Vector3* p = points;
    int32_t top = -1;

    // The run of lowest-x points: minMin lowest y, minMax highest y.
    const int32_t minMin = 0;
    int32_t i = 1;
    while (i < count && p[i].x == p[0].x) {
        ++i;
    }
    const int32_t minMax = i - 1;
    // All points share one x, so there is no width to build chains over. A lone point comes back
    // as two equal entries, and (2, 1) with (2, 5) as three.
    if (minMax == count - 1) {
        hull[++top] = p[minMin];
        if (p[minMax].y != p[minMin].y) {
            hull[++top] = p[minMax];
        }
        hull[++top] = p[minMin];
        return top + 1;
    }
    // The run of highest-x points: maxMin lowest y, maxMax highest y.
    const int32_t maxMax = count - 1;
    i = count - 2;
    while (i >= 0 && p[i].x == p[maxMax].x) {
        --i;
    }
    const int32_t maxMin = i + 1;

    // Lower chain, from minMin to maxMin; points on or above the line joining them are
    // skipped, except the last.
    hull[++top] = p[minMin];
    for (i = minMax + 1; i <= maxMin; ++i) {
        if (i < maxMin && IsLeft(p[minMin], p[maxMin], p[i]) >= 0.0f) {
            continue;
        }
        // Drops earlier points that the new one turns into a right turn or a straight line. With
        // (0, 0), (1, -1) on the hull and (2, -3) arriving, IsLeft gives -3 + 2 = -1, so (1, -1)
        // goes.
        while (top > 0 && IsLeft(hull[top - 1], hull[top], p[i]) <= 0.0f) {
            --top;
        }
        hull[++top] = p[i];
    }
    // Upper chain, from maxMax back to minMax, stacked above the lower one.
    if (maxMax != maxMin) {
        hull[++top] = p[maxMax];
    }
    // Marks where the upper chain starts; its popping stops here, so it cannot eat into the
    // finished lower chain.
    const int32_t bottom = top;
    for (i = maxMin - 1; i >= minMax; --i) {
        if (i > minMax && IsLeft(p[maxMax], p[minMax], p[i]) >= 0.0f) {
            continue;
        }
        while (top > bottom && IsLeft(hull[top - 1], hull[top], p[i]) <= 0.0f) {
            --top;
        }
        hull[++top] = p[i];
    }
    // With a single lowest-x point the loop above has already ended on the first point and closed
    // the polygon. With several it ended on the highest of them, so the first still has to be
    // repeated.
    if (minMax != minMin) {
        hull[++top] = p[minMin];
    }
    return top + 1;
}

void Selectable::DescribeMeta(MetaClassBuilder<Selectable>& meta) {
    // The agent and the polygon cache are not described: the agent is bound by SetAgent, and the
    // cache is recomputed on request.
    meta.DefaultObjectFunctions()
        .Member<&Selectable::mbGameSelectable>("mbGameSelectable")
        .Member<&Selectable::mSelectionOrder>("mSelectionOrder")
        .Member<&Selectable::mBoundingBox>("mBoundingBox");
}
