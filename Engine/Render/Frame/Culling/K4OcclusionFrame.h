// K4OcclusionFrame: the culling of one frame. Each view that draws objects gets a
// K4OcclusionView made from a camera (a frozen copy of its matrices and world frustum planes
// plus a size threshold); objects ask the view whether their bounds are worth drawing with a
// K4OcclusionQuery, and the answer is a K4OcclusionNode: visible or culled, with the projected
// size and a fade the caller multiplies into its alpha.
//
// Invariants: views and results live on the frame heap given to Create and are never freed one
// by one; only visible results are linked into their view's list and counted; a result is
// final (visible or culled) when it is made, since no view here has child views. The size test
// comes first, then the planes; the box pass runs only for objects in range.
//
// Lifetime: the frame is made on a heap with a destructor record, so it ends with the heap's
// reset; everything it hands out is gone then. Threads: the thread building the frame only.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cstdint>
#include <new>

class K4Texture;
class LinearHeap;
class String;
struct K4OcclusionMeshData;

// What a view is made from (a caller-owned value).
struct K4OcclusionViewDesc {
    static constexpr int32_t kMaxPlanes = 10;

    // World to camera space (a point p maps to p times the matrix), camera to clip space, and
    // their product.
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    Matrix4 mViewProjection;
    // World planes (a, b, c, d) with (a, b, c) of unit length; p is inside when
    // a px + b py + c pz + d >= 0.
    Vector4 mPlanes[kMaxPlanes];
    float mNearDistance = 0.0f;
    // The least projected size worth drawing (K4OcclusionView::TestBounds).
    float mSizeThreshold = 0.0f;
    int32_t mPlaneCount = 0;
    // Carried for a software occlusion pass; the queries do not read them.
    int32_t mOcclusionParam0 = 4;
    int32_t mOcclusionParam1 = 2;
    int32_t mOcclusionMapWidth = 0;
    int32_t mOcclusionMapHeight = 0;
    bool mbOrthographic = false;

    // The defaults above.
    void Init();
    // The six planes of mViewProjection (near, left, right, bottom, top, far: clip z >= 0,
    // x >= -w, x <= w, y >= -w, y <= w, z <= w) in world space, normalised; plane count 6.
    void SetFrustumPlanes();
};

// A result. A culled result fills the first five fields only.
struct K4OcclusionNode {
    enum Kind : int32_t { eKind_Culled = 0, eKind_Mesh = 1, eKind_Bounds = 2, eKind_Cone = 4 };
    enum State : int32_t { eState_Waiting = 0, eState_Culled = 1, eState_Visible = 2 };

    // A copy of the query's name, or null.
    const char* mpName = nullptr;
    int32_t mKind = eKind_Culled;
    // The fraction of the screen the projected square of the bounding sphere covers (above 1
    // when it is larger than the screen).
    float mProjectedSize = 0.0f;
    // 1 fully visible .. 0.
    float mFade = 0.0f;
    int32_t mState = eState_Waiting;
    K4OcclusionNode* mpNext = nullptr;
    // Normalised device coordinates of the projected square.
    float mRectMin[2] = {0.0f, 0.0f};
    float mRectMax[2] = {0.0f, 0.0f};
    // Clip w of the square's centre (1 / clip z for an orthographic view).
    float mDepth = 0.0f;
    // Bit j: plane j cuts the query's box.
    uint32_t mPartialPlanes = 0;
    // Mesh results: the query's mesh data.
    const K4OcclusionMeshData* mpMeshData = nullptr;
};

// A question about one object (caller-owned, filled per object). The body after the sphere
// depends on the query's kind and the kinds share its bytes, so that a box query, the common
// one, is as small as its sphere and corners allow: the corners (zero) are the body a query
// starts with; SetMesh and SetCone make the body of those kinds (read only the body of the
// kind set).
struct K4OcclusionQuery {
    // Mesh queries: the mesh's occlusion data placed by the object-to-world matrix.
    struct MeshBody {
        const K4OcclusionMeshData* mpMeshData;
        Matrix4 mObjectMatrix;
    };
    // Cone queries: row 2 of the matrix is the axis, row 3 the apex; the length and the full
    // opening angle (radians).
    struct ConeBody {
        Matrix4 mConeMatrix;
        float mConeLength;
        float mConeAngle;
    };
    // Axis-aligned box queries: the world box's least and greatest corner.
    struct AxisBoxBody {
        Vector3 mMin;
        Vector3 mMax;
    };

    // Beyond it the object is culled; negative: no limit.
    float mMaxDistance = -1.0f;
    // Multiplies the view's size threshold; 0 passes the size test always.
    float mWeight = 1.0f;
    // Bit j asks for fading at plane j (bit 0 the near plane).
    uint32_t mFadePlanes = 0;
    int32_t mNameLength = 0;
    // Copied into the results; may be empty. The characters must live until the query is made.
    const char* mpName = nullptr;
    // Sphere and box queries: the world bounding sphere.
    Sphere mSphere;
    union Body {
        // Box queries: the eight world corners.
        Vector3 mCorners[8];
        MeshBody mMesh;
        ConeBody mCone;
        AxisBoxBody mAxisBox;

        Body() : mCorners{} {}
    } mBody;

    void SetMesh(const K4OcclusionMeshData* mesh, const Matrix4& objectMatrix) {
        new (&mBody.mMesh) MeshBody{mesh, objectMatrix};
    }
    void SetCone(const Matrix4& coneMatrix, float length, float angle) {
        new (&mBody.mCone) ConeBody{coneMatrix, length, angle};
    }
    void SetAxisBox(const Vector3& min, const Vector3& max) { new (&mBody.mAxisBox) AxisBoxBody{min, max}; }

    void SetName(const char* name, int32_t length);
    void SetName(const char* name);
    void SetName(const String& name);
    // The decimal text of value, in a per-thread ring of texts: make the query before the
    // thread formats sixteen more.
    void SetName(uint64_t value);
};

class K4OcclusionView {
public:
    K4OcclusionView(LinearHeap& heap, const K4OcclusionViewDesc& desc, float stamp);

    // Fills result's projected size, rectangle, depth, fade and partial planes for sphere (and
    // the eight corners when given); true when the object is worth drawing.
    bool TestBounds(K4OcclusionNode& result, const K4OcclusionQuery& query, const Sphere& sphere,
                    const Vector3* corners) const;
    // The same for the axis-aligned box from min to max: the same answer, to the bit, as
    // TestBounds over its eight corners (each plane's test takes only the box's nearest and
    // farthest corner, whose distances are the least and greatest of the eight as rounded).
    bool TestAxisBoxBounds(K4OcclusionNode& result, const K4OcclusionQuery& query, const Sphere& sphere,
                           const Vector3& min, const Vector3& max) const;
    // 0: all zero; 1: always visible (size 1, fade 1).
    const K4OcclusionNode* GetFixedResult(uint8_t index) const { return &mFixed[index != 0 ? 1 : 0]; }
    const K4OcclusionViewDesc& GetDesc() const { return mDesc; }
    const Matrix4& GetInverseViewMatrix() const { return mInverseView; }
    const Vector3& GetNearPoint() const { return mNearPoint; }
    float GetOccluderStamp() const { return mOccluderStamp; }
    const K4OcclusionNode* GetFirstResult() const { return mpFirstResult; }
    int32_t GetResultCount() const { return mResultCount; }
    K4Texture* GetOcclusionMap() const { return mpOcclusionMap; }
    K4OcclusionView* GetNextSibling() const { return mpNextSibling; }

private:
    friend class K4OcclusionFrame;

    // Both tests: the corners, or the box (min, max) when given (corners then unused).
    bool TestBoundsOf(K4OcclusionNode& result, const K4OcclusionQuery& query, const Sphere& sphere,
                      const Vector3* corners, const Vector3* box) const;
    // TestBoundsOf's steps (K4OcclusionFrame.cpp): the sphere's projected square; the sphere,
    // the box and the corners against the planes (true: wholly outside one, or for the corners
    // beyond the query's distance), noting the planes that cut the box and the fade they leave.
    void ProjectSphere(K4OcclusionNode& result, const Vector3& v, float r, float d) const;
    bool SphereOutsidePlanes(const Vector3& c, float r, uint32_t usedLanes) const;
    bool BoxOutsideLanes(const K4OcclusionQuery& query, const Vector3* box, float r, uint32_t usedLanes,
                         float& fade, uint32_t& partial) const;
    bool BoxOutsidePlanes(const K4OcclusionQuery& query, const Vector3* box, float r, float& fade,
                          uint32_t& partial) const;
    bool CornersOutside(const K4OcclusionQuery& query, const Vector3* corners, float r, bool planesDone,
                        float& fade, uint32_t& partial) const;

    K4OcclusionNode* AddVisibleNode(const K4OcclusionQuery& query, const K4OcclusionNode& result,
                                    int32_t kind);
    K4OcclusionNode* MakeCulledNode(const K4OcclusionQuery& query, const K4OcclusionNode& result);
    const char* CopyName(const K4OcclusionQuery& query);

    LinearHeap* mpHeap;
    K4OcclusionView* mpNextSibling = nullptr;
    K4OcclusionNode* mpFirstResult = nullptr;
    K4OcclusionNode mFixed[2];
    K4OcclusionViewDesc mDesc;
    Matrix4 mInverseView;
    Vector3 mNearPoint;
    float mOccluderStamp = 0.0f;
    int32_t mResultCount = 0;
    // Every plane of the description is finite: box tests may take the nearest corner alone.
    bool mbFinitePlanes = true;
    // The planes component by component, for the tests that take four planes at a time: rows
    // x, y, z and w of kLanePlanes lanes (the unused ones the plane 0 0 0 1, which nothing is
    // outside of), and for the box test each lane's sign of x, y and z (all ones where it is at
    // least 0). Set when the description has at most kLanePlanes planes (mbLanes).
    static constexpr int32_t kLanePlanes = 8;
    alignas(16) float mPlaneLanes[4][kLanePlanes] = {};
    alignas(16) uint32_t mPlaneSigns[3][kLanePlanes] = {};
    bool mbLanes = false;
    K4Texture* mpOcclusionMap = nullptr;
};

class K4OcclusionFrame {
public:
    // A frame on heap, destroyed by the heap's reset; stamp: the game time new views take as
    // their occluder stamp. Null when heap has no memory.
    static K4OcclusionFrame* Create(LinearHeap& heap, float stamp);

    K4OcclusionFrame(LinearHeap& heap, float stamp) : mpHeap(&heap), mStamp(stamp) {}
    K4OcclusionFrame(const K4OcclusionFrame&) = delete;
    K4OcclusionFrame& operator=(const K4OcclusionFrame&) = delete;

    // A view of desc, first on the active list; null when the heap has no memory.
    K4OcclusionView* AddView(const K4OcclusionViewDesc& desc);

    // The query's result in view, made on the view's heap. Never null (a culled result of the
    // thread's own, overwritten by the next such answer, when the heap has no memory).
    static K4OcclusionNode* AddSphereQuery(K4OcclusionView& view, const K4OcclusionQuery& query);
    // AddSphereQuery for a caller that keeps visible results only: the same visible result, and
    // null (no result made) where AddSphereQuery would answer culled, so that a view tested
    // against many objects that mostly miss it does not fill its heap with culled results.
    static K4OcclusionNode* AddVisibleSphereQuery(K4OcclusionView& view, const K4OcclusionQuery& query);
    static K4OcclusionNode* AddBoxQuery(K4OcclusionView& view, const K4OcclusionQuery& query);
    // A box query whose body is an axis-aligned box (SetAxisBox): the answer of AddBoxQuery over
    // its eight corners, for less work.
    static K4OcclusionNode* AddAxisBoxQuery(K4OcclusionView& view, const K4OcclusionQuery& query);
    static K4OcclusionNode* AddMeshQuery(K4OcclusionView& view, const K4OcclusionQuery& query);
    static K4OcclusionNode* AddConeQuery(K4OcclusionView& view, const K4OcclusionQuery& query);

    // The node exists and is not culled: finer queries are worth making.
    static bool IsQueryNode(const K4OcclusionNode* node) { return node != nullptr && node->mState != 1; }
    static bool IsVisible(const K4OcclusionNode* node) { return node != nullptr && node->mState == 2; }

    // Moves every active view to the front of the retired list (which so ends up reversed).
    void RetireViews();
    const K4OcclusionView* GetFirstView() const { return mpFirstView; }
    const K4OcclusionView* GetFirstRetiredView() const { return mpFirstRetired; }

private:
    static K4OcclusionNode* Finish(K4OcclusionView& view, const K4OcclusionQuery& query,
                                   const K4OcclusionNode& result, bool visible, int32_t kind);

    LinearHeap* mpHeap;
    float mStamp;
    K4OcclusionView* mpFirstView = nullptr;
    K4OcclusionView* mpFirstRetired = nullptr;
};
