// WalkBoxes: the walkable surface of a scene ("wbox" resource), a triangle mesh over which
// characters find and follow paths, with the derived data the queries and the path search need:
// one unit normal per triangle, the adjacency of triangles across shared edges, every edge's
// direction, and per triangle corner an inset direction and scale that shrink the triangle by a
// character radius. Directions live in one deduplicated table (mNormals) and are referred to by
// index.
//
// Invariants after a rebuild (Update), which loading always ends with: every vertex index of a
// triangle is valid; mNormal, mEdgeDir and mVertOffsets index mNormals; two triangles are
// neighbours exactly when they share an edge's two vertex indices (in either order); a
// triangle's normal is normalise((P1 - P0) x (P2 - P0)). Derived data is never trusted from a
// file. Edits that do not rebuild (RemoveTri, RemoveUnusedVerts, Clear, WeldVerts,
// SplitSelectedVerts, SetVertPos) leave the rebuild to their caller; until then derived data
// describes the old geometry.
//
// Queries scan every triangle (no spatial index); a triangle is walkable when neither
// eTriFlag_Disabled nor eTriFlag_Degenerate is set. No triangle is -1, no point is false.
//
// Lifetime: the object owns its arrays; walk boxes live in the handle cache like every resource.
// Threads: main thread only; eTriFlag_Visited lives only during one path search.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/SArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/SoundDescriptions.h"

#include <cstdint>

class Agent;
class Camera;
class PathBase;
class PathRequest;
class WalkPath;
struct SearchElement;

class WalkBoxes {
public:
    enum TriFlag : uint32_t {
        eTriFlag_Selected = 0x1,
        eTriFlag_Visited = 0x10,
        eTriFlag_Disabled = 0x20,
        eTriFlag_Degenerate = 0x40,
        // Never set by the engine: excluded from triangle picking.
        eTriFlag_NoPick = 0x800,
    };
    enum VertFlag : uint32_t {
        eVertFlag_Selected = 0x1,
        eVertFlag_Split = 0x4,
    };
    enum EdgeFlag : uint32_t {
        // The edge has a neighbour (mEdgeDest is valid).
        eEdgeFlag_Shared = 0x2,
    };

    // One edge of a triangle, from mV1 to mV2. mFlags is rebuilt and never stored.
    struct Edge {
        uint32_t mFlags = 0;
        int32_t mV1 = 0;
        int32_t mV2 = 0;
        int32_t mEdgeDest = -1;
        int32_t mEdgeDestEdge = 0;
        int32_t mEdgeDir = 0;
        // Kept as loaded, never computed.
        float mMaxRadius = 0.0f;

        static void DescribeMeta(MetaClassBuilder<Edge>& meta);
    };

    struct Tri {
        SoundFootstepsEnumMaterial mFootstepMaterial;
        Flags mFlags;
        int32_t mNormal = -1;
        int32_t mQuadBuddy = -1;
        float mMaxRadius = 0.0f;
        SArray<int32_t, 3> mVerts{};
        // Edge k runs from mVerts[k] to mVerts[(k + 1) mod 3].
        SArray<Edge, 3> mEdgeInfo{};
        // Per corner: index into mNormals of the inset direction at mVerts[k].
        SArray<int32_t, 3> mVertOffsets{};
        // Per corner: distance to move along the inset direction per unit of radius.
        SArray<float, 3> mVertScales{};

        bool IsWalkable() const { return (mFlags.mFlags & (eTriFlag_Disabled | eTriFlag_Degenerate)) == 0; }

        static void DescribeMeta(MetaClassBuilder<Tri>& meta);
    };

    struct Vert {
        Flags mFlags;
        Vector3 mPos;

        static void DescribeMeta(MetaClassBuilder<Vert>& meta);
    };

    // A legacy quadrilateral (four vertex indices); converted to two triangles when loaded.
    struct Quad {
        SArray<int32_t, 4> mVerts{};

        static void DescribeMeta(MetaClassBuilder<Quad>& meta);
    };

    // maxHeight value meaning "no height limit".
    static constexpr float kNoHeightLimit = -1.0f;

    WalkBoxes() = default;
    // Copies the five arrays and the name (a rebuild in progress is not copied).
    WalkBoxes(const WalkBoxes& other);
    WalkBoxes& operator=(const WalkBoxes& other);

    // --- Construction and editing of geometry ---

    // Finds or adds the three vertices, appends a triangle, rebuilds; the new triangle's index.
    // -1, with nothing changed, when a corner has a coordinate that is not finite.
    int32_t AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool alwaysNewVerts);
    // Appends a triangle on existing vertices (the caller keeps them valid); rebuilds when asked.
    int32_t AddTriByIndex(int32_t i0, int32_t i1, int32_t i2, bool rebuild);
    // Unless alwaysNew, the first vertex nearer than 1e-12 (squared) to pos; else a new vertex.
    // -1 when pos has a coordinate that is not finite or no storage is left.
    int32_t AddVert(const Vector3& pos, bool alwaysNew);
    // The first entry of mNormals nearer than 1.0000001e-6 (squared) to dir, else a new entry.
    int32_t FindOrAddNormal(const Vector3& dir);
    // Removes the triangle (later ones move down), then the vertices no triangle uses.
    void RemoveTri(int32_t index);
    void RemoveUnusedVerts();
    void Clear();
    // Rebuilds all derived data from the vertex positions.
    void Update();
    // Checks the invariants above that hold after a rebuild (so not between an edit that does
    // not rebuild and its caller's Update). Walks every pair of edges: tests only.
    void Validate() const;

    // Position comparisons made by the quad conversion of the last load on this thread: how
    // tests see that finding the quads' corners again stays near-linear.
    static uint64_t GetLoadVertexTests();
    // Rebuilds (`Update` calls) run on this thread so far: how tests see that a load rebuilds
    // once, not once per quad.
    static uint64_t GetRebuildCount();

    // --- Queries ---

    int32_t FindTri(const Vector3& point) const;
    // The walkable triangle whose nearest point to point is closest (ties keep the first), even
    // when none contains it; -1 when no triangle is walkable.
    int32_t FindNearestTriangle(const Vector3& point) const;
    // outInside, when given, is set to whether the projection of point passed the inside test
    // (the answer itself is true whenever out is given and the triangle is not degenerate).
    bool GetPosOnTri(int32_t tri, const Vector3& point, float radius, Vector3* out, bool projectOnly,
                     bool* outInside = nullptr) const;
    // outCandidate, when given, is set to whether any triangle offered a point (true for an
    // exact hit, false when out is left as the point itself or untouched).
    bool GetPosOnWalkBoxes(const Vector3& point, float radius, Vector3* out, bool includeDisabled,
                           float maxHeight, bool* outCandidate = nullptr) const;
    bool GetRayPos(const Vector3& origin, const Vector3& direction, float radius, Vector3* out,
                   bool includeDisabled, float maxHeight, bool* outCandidate = nullptr) const;
    // screenPos is normalised over the viewport (0..1 from the top left).
    bool GetClickPos(const Vector2& screenPos, Camera& camera, Vector3* out) const;
    void GetEdgePortal(int32_t tri, int32_t edge, float radius, Vector3* a, Vector3* b) const;
    String GetTriText(int32_t tri) const;

    // --- Enabling ---

    void EnableAll();
    void SetAreaEnabled(const BoundingBox& box, const Transform& frame, bool enable);
    // Sets or clears eTriFlag_Disabled; an index out of range does nothing.
    void SetTriDisabled(int32_t tri, bool disabled);
    // Overwrites one vertex's position without rebuilding; an index out of range or a position
    // with a component that is not finite does nothing.
    void SetVertPos(int32_t vert, const Vector3& pos);

    // --- Editing aids ---

    Set<int32_t> GetSelectedTris() const;
    Set<int32_t> GetSelectedTriVerts() const;
    void SelectTri(int32_t tri, bool clearOthers);
    void SelectTrisOfSelectedVerts();
    Set<int32_t> GetSelectedVerts() const;
    void SelectVert(int32_t vert, bool clearOthers);
    Set<int32_t> GetTrisUsingVert(int32_t vert) const;
    int32_t PickVert(const Vector3& origin, const Vector3& direction, float* distance) const;
    // edge + 256 * tri, or -1.
    int32_t PickEdge(const Vector3& origin, const Vector3& direction, float* distance) const;
    Set<int32_t> PickEdgeVerts(const Vector3& origin, const Vector3& direction, float* distance) const;
    int32_t PickTri(const Vector3& origin, const Vector3& direction, float* distance) const;
    void SnapSelectedMove(Vector3* delta, bool snap) const;
    // Moves the selected vertices by delta and rebuilds; moves nothing when a moved position
    // would have a coordinate that is not finite.
    void MoveSelectedVerts(const Vector3& delta);
    void WeldVerts();
    void SplitSelectedVerts();
    bool IsInsideTriByEdgeDirs(int32_t tri, const Vector3& point) const;

    // --- Path search (WalkBoxesPathSearch.cpp) ---
    // Searches run synchronously on the main thread; the visited bit of every triangle belongs
    // to the running search. Segments pushed into a path belong to that path.

    // Empties request.mpPath, then builds the single animation-driven segment (flag 0x200), the
    // single curved segment (0x400) or a path found by the search; true when a path was built.
    // The clamped ends are written back into mStart and mEnd.
    bool FindPath(PathRequest& request);
    // The visibility test of string pulling for the line from-to, against the crossings from
    // first back to (not including) stop: 2 when one fails, 1 when all of at least one pass, 0
    // when there is none.
    int32_t IsLineClearThroughPortals(const Vector3& from, const Vector3& to, const SearchElement* first,
                                      float radius, const SearchElement* stop) const;
    // The point of edge of tri, shrunk by radius at both ends, closest to the segment a-b.
    Vector3 GetPortalClosestPoint(int32_t tri, int32_t edge, float radius, const Vector3& a,
                                  const Vector3& b) const;
    // String pulling from point, back along the chain from element: start receives the last
    // point the straight line from point can reach, and the result is the element where the
    // next pull begins (null when the line reached the request's start).
    const SearchElement* PullString(const Vector3& point, const SearchElement* element, float radius,
                                    const PathRequest& request, Vector3* start) const;

    // Curved and animation-driven paths from the goal element of a search.
    bool BuildCurvedPath(const SearchElement* goal, PathRequest& request);
    bool BuildHermitePath(const SearchElement* goal, PathRequest& request, const Vector3& end, float radius,
                          WalkPath* path);
    bool BuildAnimatedPath(const SearchElement* goal, PathRequest& request);
    void AddAnimatedStart(PathRequest& request);
    bool BuildSingleAnimatedSegment(PathRequest& request);
    bool BuildSingleCurvedSegment(PathRequest& request);
    // Rebuilds request.mpPath around request.mObstacles into out.
    bool AvoidObstacles(PathRequest& request, float avoidanceRadius, WalkPath* out);
    // Appends to path the detour of segment around the obstacle at obstaclePos.
    void MakeDetour(Agent* agent, const Vector3& goal, PathBase* segment, const Vector3& closest,
                    const Vector3& obstaclePos, float radius, PathBase* next, WalkPath* path);
    void MakeDetour(PathRequest& request, PathBase* segment, const Vector3& closest,
                    const Vector3& obstaclePos, float radius, PathBase* next, WalkPath* path);

private:
    // The views of the crossings one string pull has worked out (WalkBoxesPathSearch.cpp).
    struct PortalViews;
    // The test above, taking the crossings' views from views and adding those missing; views
    // stays valid while from, first and radius are those it was filled with. Null: none kept.
    int32_t IsLineClearThroughPortals(const Vector3& from, const Vector3& to, const SearchElement* first,
                                      float radius, const SearchElement* stop, PortalViews* views) const;
    // The search from start triangle to goal triangle (both walkable); nearestTri receives the
    // triangle the fallback clamps into, or -1.
    bool SearchBetween(PathRequest& request, int32_t startTri, int32_t goalTri, int32_t* nearestTri);
    bool BuildStraightPath(const SearchElement* goal, PathRequest& request);

public:
    // --- End of path search ---

    // --- Resource integration ---

    // The default member pass, then (after a read) the checks of the vertex indices, the
    // quadrilateral conversion and one rebuild.
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    // Copies the given String into mName.
    static int32_t MetaOp_SetObjectName(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<WalkBoxes>& meta);

    String mName;
    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;
    DCArray<Vector3> mNormals;
    DCArray<Quad> mQuads;

private:
    // After a read: checks the vertex indices, turns quads into triangles, rebuilds. False
    // when an index is out of range.
    bool ConvertLoaded();
    // The position of a vertex, the origin for an index out of range.
    Vector3 VertPos(int32_t index) const;
    // An entry of mNormals, up for an index out of range.
    const Vector3& NormalAt(int32_t index) const;
    // Appends a new triangle on the vertices without rebuilding; its index, or -1.
    int32_t AppendTri(int32_t i0, int32_t i1, int32_t i2);
    // The corners at the ends of shared edges, fitted to the outline edges through them.
    void CorrectOutlineCorners();
    // Selects a triangle and its quad buddy with the buddy's vertices.
    void SelectWithBuddy(int32_t tri);

    // While Update runs: the entries of mNormals by position, so that FindOrAddNormal finds
    // the first entry near a direction without scanning the table. Null otherwise; never
    // copied with the object.
    struct NormalGrid;
    NormalGrid* mpNormalGrid = nullptr;
    // The loaded vertices by position while ConvertLoaded turns quads into triangles.
    class LoadVertIndex;
};

ENGINE_TYPE_NAME(WalkBoxes);
ENGINE_TYPE_NAME_AS(WalkBoxes::Tri, "WalkBoxes::Tri");
ENGINE_TYPE_NAME_AS(WalkBoxes::Edge, "WalkBoxes::Edge");
ENGINE_TYPE_NAME_AS(WalkBoxes::Vert, "WalkBoxes::Vert");
ENGINE_TYPE_NAME_AS(WalkBoxes::Quad, "WalkBoxes::Quad");
