/*
 * Connects cameras and render objects to the occlusion culling of a frame. A camera is turned into
 * a view description, which is added to the frame's culling context; the installed hooks later run
 * each object query against the occlusion view held by its render view. Answers are placed on the
 * frame heap, and whenever no query can be made or stored, the shared always-visible result stands
 * in, so a shortage shows objects and does not hide them.
 */
#include "GameEngine/Render/Culling/ViewCulling.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/FrameBuild/RenderFrameHeap.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"

#include <new>

// Without a camera desc keeps its earlier contents, so the caller must have initialised it.
void K4OcclusionViewDescSetFromCamera(K4OcclusionViewDesc& desc, Camera* camera, uint32_t mapHeight) {
    if (camera == nullptr) {
        return;
    }
    camera->ComputeProjection(desc.mProjectionMatrix, camera->GetNearClip(), camera->GetFarClip(), false);
    desc.mViewMatrix = camera->GetViewMatrix();
    desc.mViewProjection = Matrix4::Multiply(desc.mViewMatrix, desc.mProjectionMatrix);
    desc.mNearDistance = camera->GetNearClip();
    desc.mbOrthographic = camera->mbOrthographic;
    // With a height of 0 the map size already in desc stays. Otherwise the width is truncated: an
    // aspect ratio of 1.5 and a height of 101 give 151.5, stored as 151.
    if (mapHeight != 0) {
        desc.mOcclusionMapHeight = static_cast<int32_t>(mapHeight);
        desc.mOcclusionMapWidth =
            static_cast<int32_t>(camera->GetAspectRatio() * static_cast<float>(mapHeight));
    }
    desc.SetFrustumPlanes();
}

K4OcclusionView* RenderAddCameraCullingView(RenderFrame& frame, Camera* camera, float threshold,
                                            uint32_t mapHeight) {
    K4OcclusionFrame* culling = frame.GetCullingFrame();
    if (camera == nullptr || culling == nullptr) {
        return nullptr;
    }
    K4OcclusionViewDesc desc;
    // Init must come before the camera's values, since it supplies the fields that the camera step
    // leaves alone, such as the map size when mapHeight is 0.
    desc.Init();
    K4OcclusionViewDescSetFromCamera(desc, camera, mapHeight);
    desc.mSizeThreshold = threshold;
    return culling->AddView(desc);
}

namespace {

const RenderOcclusionResult* AddQuery(RenderSceneView& view, const RenderOcclusionQuery& query) {
    K4OcclusionView* culling = view.GetDescription().mpCullingData;
    LinearHeap* heap = RenderGetFrameHeap();
    if (culling == nullptr || heap == nullptr) {
        return &RenderAlwaysVisibleResult();
    }
    K4OcclusionQuery q;
    q.mMaxDistance = query.mMaxDistance;
    q.mWeight = query.mWeight;
    q.mFadePlanes = static_cast<uint32_t>(query.mFadePlanes);
    q.mSphere = Sphere(query.mCenter, query.mRadius);
    const K4OcclusionNode* node = nullptr;
    // A mesh query that lacks its mesh or its matrix is not dropped: it falls through to the last
    // branch and is tested as a box, so such a query needs its eight corners filled too.
    if (query.mKind == RenderOcclusionQuery::eKind_Mesh && query.mpOcclusionMesh != nullptr &&
        query.mpObjectMatrix != nullptr) {
        q.SetMesh(static_cast<const K4OcclusionMeshData*>(query.mpOcclusionMesh), *query.mpObjectMatrix);
        node = K4OcclusionFrame::AddMeshQuery(*culling, q);
    } else if (query.mKind == RenderOcclusionQuery::eKind_Sphere) {
        node = K4OcclusionFrame::AddSphereQuery(*culling, q);
    } else if (query.mKind == RenderOcclusionQuery::eKind_AxisBox) {
        q.SetAxisBox(query.mBoxMin, query.mBoxMax);
        node = K4OcclusionFrame::AddAxisBoxQuery(*culling, q);
    } else {
        for (int32_t k = 0; k < 8; ++k) {
            q.mBody.mCorners[k] = query.mCorners[k];
        }
        node = K4OcclusionFrame::AddBoxQuery(*culling, q);
    }
    void* memory = heap->Alloc(sizeof(RenderOcclusionResult), alignof(RenderOcclusionResult));
    if (memory == nullptr) {
        return &RenderAlwaysVisibleResult();
    }
    auto* result = new (memory) RenderOcclusionResult();
    result->mbVisible = K4OcclusionFrame::IsVisible(node);
    result->mFade = node->mFade;
    result->mProjectedSize = node->mProjectedSize;
    return result;
}

// Only results of views that cull are refined: a culled object has no parts worth asking about.
bool IsQueryNode(RenderSceneView& view, const RenderOcclusionResult& result) {
    // The shared result is recognised by its address, not by its content, so a heap result that
    // happens to be visible still counts as a query node.
    return view.GetDescription().mpCullingData != nullptr && &result != &RenderAlwaysVisibleResult() &&
           result.mbVisible;
}

} // namespace

// Has to run before the first culling walk that should cull, as RenderCullEntriesFromRecords does
// nothing while mpAddQuery is null.
void RenderInstallCullingHooks() {
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &AddQuery;
    hooks.mpIsQueryNode = &IsQueryNode;
    RenderSetCullingHooks(hooks);
}
