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

#include "Containers/Templates/Map.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>

class Agent;
class ResourceConcreteLocation;
class Scene;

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

    // --- Picking (SelectablePicking.cpp) ---
    // What lies under a point of the screen. Each candidate is tested with its own agent's view
    // camera: a segment from the camera's position is carried into the box's space and t is
    // the fraction of the segment at which it enters the box. The pixel family takes window
    // pixels (the viewport offset included) and casts kPixelReach units along the view ray; a
    // box the camera stands in is not hit, unless the query passes hitFromInside (the scripts'
    // pixel picks), which counts it as a hit at t = 0. The screen family takes viewport fractions (0 to
    // 1, (0, 0) top left) and casts to the point at depth kScreenDepth on the view ray; a box
    // the camera stands in is hit at t = 0.
    //
    // Candidates, walked in list order (with gameOnly the walk ends at the first selectable
    // that is not game-selectable): an agent with a scene, neither hidden; in the given scene
    // when one is given; with a view camera that is not its own; in a scene whose input is
    // enabled. The finding queries also skip scenes of lower render priority than the best hit
    // so far: the highest priority wins, then the smallest t, then the earlier entry.
    static constexpr float kPixelReach = 10000.0f;
    static constexpr float kScreenDepth = 500.0f;
    // The best priority the finding queries start from: a scene of lower render priority is
    // never picked by them.
    static constexpr int32_t kLowestPriority = -10000;
    // Hits keyed by t, nearest first; a hit at a t already present is dropped (the first stays).
    using PixelHits = Map<float, WeakPtr<Selectable>>;
    using ScreenHits = Map<float, Ptr<Agent>>;

    // The selectable hit nearest among the scenes of the highest render priority with a hit;
    // null when none.
    static Selectable* FindAtPixel(int32_t x, int32_t y, bool gameOnly, Scene* scene,
                                   bool hitFromInside = false);
    // Adds the hits to hits. With keepHighest a hit in a scene of higher priority than the best
    // so far empties the map first, so that only the highest priority's hits remain.
    static void CollectAtPixel(PixelHits& hits, int32_t x, int32_t y, bool gameOnly, Scene* scene,
                               bool keepHighest, bool hitFromInside = false);
    static Selectable* FindAtScreenPoint(float x, float y, bool gameOnly, Scene* scene);
    // Empties hits, then adds every candidate's agent hit; render priority plays no part.
    static void CollectAtScreenPoint(ScreenHits& hits, float x, float y, bool gameOnly, Scene* scene);
    // The single-box tests of the two families for this selectable alone: hidden states, flags
    // and scenes are not looked at; false without a view camera.
    bool IsPixelOver(int32_t x, int32_t y);
    bool IsScreenPointOver(float x, float y);
    // Whether the agent's box is hidden behind another game-selectable agent's: its outline
    // lies wholly inside the other's and the line of sight from the camera through its centre
    // enters the other box first. A hidden agent, or one in a hidden scene, is occluded; an
    // agent without a selectable or a view camera is not (there is no line of sight).
    static bool IsOccluded(Agent* agent);
    // The even-odd rule over the x and y of count polygon points; false for count <= 0.
    static bool PointInPolygon(int32_t count, const Vector3* polygon, const Vector3& point);
    // Lets the game window pick agents through these queries.
    static void InstallPickHooks();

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
