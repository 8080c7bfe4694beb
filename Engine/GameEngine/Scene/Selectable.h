// Selectable: the selectable module. It gives an agent a box in its root node's local space:
// the box the player points at, the box triggers test against each other, and the box whose
// outline on the screen the screen-area script functions measure.
//
// Every selectable sits in one global list whose order the selection queries rely on: all
// game-selectable entries precede all others; among them the agents whose name begins with
// "blocker" come first, then the other game-selectable ones, the most recently inserted first.
// A selectable is in the list from construction to destruction; only SetGameSelectable moves
// it. A Walk over the list survives the removal or move of any entry while it runs.
//
// Lifetime: object data of the agent's root node (empty name), taken from the pool
// "Selectable"; deleted with the node's object data (agent destruction, a module reset). Its
// destruction removes it from every trigger's inside list, silently, so that no trigger takes
// a later object at the same address for one that was inside.
// Threads: main thread only.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>

class Agent;
class ResourceConcreteLocation;

struct TagSelectableList {};
using SelectableListHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagSelectableList>>;

class Selectable : public WeakPointerID, public SelectableListHook {
    ENGINE_POOLED_CLASS(Selectable, eObjectPoolClass_Selectable)

public:
    using List = boost::intrusive::list<Selectable, boost::intrusive::base_hook<SelectableListHook>,
                                        boost::intrusive::constant_time_size<true>>;

    // The keys of the module (agent property set). The box corners (Vector3), the colour of
    // the box in tools (Color, not read by the engine), whether the player can select the agent
    // (bool) and whether tools draw the box (bool, not read by the engine).
    static const Symbol kBoxMinKey;
    static const Symbol kBoxMaxKey;
    static const Symbol kColorKey;
    static const Symbol kGameSelectableKey;
    static const Symbol kDrawBoxKey;
    // The least extent per axis that a set-up gives a box.
    static constexpr float kMinExtent = 0.001f;
    // The screen polygon's store: eight projected corners close into at most nine points.
    static constexpr int32_t kMaxPolygonPoints = 12;

    // A zero box, no agent, game-selectable; inserted in the list.
    Selectable();
    // A copy of the box, the flags and the agent (the copy registers no key callbacks);
    // inserted in the list by its own flag, with an empty polygon cache.
    Selectable(const Selectable& other);
    Selectable& operator=(const Selectable&) = delete;
    // Removes its key callbacks, leaves the list and every trigger's inside list.
    ~Selectable() override;

    // Writes "module_selectable.prop": the five keys with their defaults, no parent. False when
    // the file could not be written.
    static bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: a new selectable bound to an agent whose property set inherits
    // moduleFile, hung on the agent's root node.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The selectable of an agent (object data of its root node under the empty name); null
    // when the agent has none.
    static Selectable* Of(Agent* agent);

    // Binds the box keys and the game-selectable key of the agent property set, applies their
    // current values, then widens every axis of the box to at least kMinExtent.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    // Stores the flag and, when it changed, moves the selectable to its place for the new
    // value.
    void SetGameSelectable(bool on);
    void SetBoxMin(const Vector3& value) { mBoundingBox.mMin = value; }
    void SetBoxMax(const Vector3& value) { mBoundingBox.mMax = value; }

    // The list, first to last. Entries must not be unlinked through it.
    static const List& GetList();

    // A walk over the list, first to last, that survives changes while it runs: an entry
    // that leaves or moves is never returned after it went, the walk carries on with the
    // entry that followed it, and entries that join behind the walk's position are met.
    // Walks nest; each must end (go out of scope) in reverse order of their start.
    class Walk {
    public:
        Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;
        ~Walk();
        // The next entry, null at the end.
        Selectable* Next();

    private:
        friend class Selectable;
        Selectable* mpNext = nullptr;
        Walk* mpOuter = nullptr;
    };

    // The screen outline of the box for the agent's view camera (x, y, depth per point),
    // computed at most once per frame. No view camera, or a box out of view, gives no polygon
    // (false, zero points); an invisible box is tested again at every request.
    bool UpdateScreenPolygon();
    int32_t GetScreenPolygon(Vector3 points[kMaxPolygonPoints]);
    bool IsOnScreen() const { return mbOnScreen; }

    // The convex hull of count points (x, y; z rides along as the depth), by the monotone
    // chain: the points are sorted by x then y in place, and the hull is written to hull as a
    // closed polygon (its first point repeated at the end) that turns left at every vertex in
    // a y-up frame, collinear points dropped. When every x is equal it is the first point, the
    // last point when its y differs, and the first again. hull holds at least count + 1
    // points; returns the number written (0 for no points).
    static int32_t ComputeHull(Vector3* points, int32_t count, Vector3* hull);

    static void DescribeMeta(MetaClassBuilder<Selectable>& meta);

    // The box in the agent root node's local space.
    BoundingBox mBoundingBox;
    // Reflected; the engine's own selection does not consult it.
    int32_t mSelectionOrder = 0;
    bool mbGameSelectable = true;

private:
    // Places the selectable by the insertion rule (it is not linked).
    void InsertInList();
    // Leaves the list, moving any walk that would meet it next past it.
    void UnlinkFromList();

    Agent* mpAgent = nullptr;
    // Screen polygon cache: the frame it was computed in, its points (x, y, depth) and count,
    // and whether the box was visible at the last request.
    int32_t mPolygonFrame = 0;
    Vector3 mPolygon[kMaxPolygonPoints];
    int32_t mPolygonCount = 0;
    bool mbOnScreen = false;
};

ENGINE_TYPE_NAME(Selectable);
