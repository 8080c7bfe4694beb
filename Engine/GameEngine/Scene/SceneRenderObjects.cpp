// The scene's render registries (render objects and their kind counts, meshes, render views,
// render-texture views) and its per-frame render state (Scene members declared in Scene.h).
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Scene.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Sphere.h"

#include <algorithm>
#include <cmath>

// Links the object into an intrusive list kept in three runs: front inserts, middle inserts, back
// inserts. mpRenderObjectMarker is the first back insert, and middle objects go just before it.
// Adding A at the back, B in the middle, C at the front and D in the middle gives C, B, D, A. The
// object must not be in the list already, since its links are overwritten unchecked.
void Scene::AddRenderObject(RenderObjectInterface* object, int32_t mode) {
    if (object == nullptr) {
        return;
    }
    mbRenderObjectsChanged = true;
    MarkLightGroupsChanged();
    RenderObjectInterface* before = nullptr; // insert before this one; null: at the back
    // On an empty list the head is null, so a front insert falls through to the append path and
    // becomes both head and tail.
    if (mode == RenderObjectInterface::eInsert_Front) {
        before = mpFirstRenderObject;
    } else if (mode != RenderObjectInterface::eInsert_Back) {
        before = mpRenderObjectMarker;
    }
    object->mpNextInScene = before;
    object->mpPreviousInScene = before != nullptr ? before->mpPreviousInScene : mpLastRenderObject;
    if (object->mpPreviousInScene != nullptr) {
        object->mpPreviousInScene->mpNextInScene = object;
    } else {
        mpFirstRenderObject = object;
    }
    if (before != nullptr) {
        before->mpPreviousInScene = object;
    } else {
        mpLastRenderObject = object;
    }
    // Middle objects added while the marker was null sit at the back, so the first back insert
    // lands after them and the order of the runs holds.
    if (mode == RenderObjectInterface::eInsert_Back && mpRenderObjectMarker == nullptr) {
        mpRenderObjectMarker = object;
    }
    ++mRenderObjectCount;
    mbRenderObjectOrderStale = true;
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) {
    // An object without neighbours is either not in the list or its sole element; comparing with
    // the head tells the two apart. This makes a second removal do nothing instead of lowering the
    // count twice.
    if (object == nullptr || (object->mpPreviousInScene == nullptr && object->mpNextInScene == nullptr &&
                              mpFirstRenderObject != object)) {
        return;
    }
    MarkLightGroupsChanged();
    // Must happen before the links are cleared. What follows the marker is another back insert or
    // null, so the marker still starts the back run.
    if (mpRenderObjectMarker == object) {
        mpRenderObjectMarker = object->mpNextInScene;
    }
    if (object->mpPreviousInScene != nullptr) {
        object->mpPreviousInScene->mpNextInScene = object->mpNextInScene;
    } else {
        mpFirstRenderObject = object->mpNextInScene;
    }
    if (object->mpNextInScene != nullptr) {
        object->mpNextInScene->mpPreviousInScene = object->mpPreviousInScene;
    } else {
        mpLastRenderObject = object->mpPreviousInScene;
    }
    object->mpPreviousInScene = nullptr;
    object->mpNextInScene = nullptr;
    --mRenderObjectCount;
    mbRenderObjectOrderStale = true;
}

// Returns one record per render object in list order, mRenderObjectCount in all. A change to the
// list rebuilds the array, a change of flags alone re-reads them in place, and otherwise the array
// is returned as it stands. The pointer holds only until the next rebuild.
RenderObjectRecord* Scene::GetObjectRecords() {
    const uint64_t stamp = mRenderFlagChangeCount;
    if (mbRenderObjectOrderStale) {
        // Rebuilt whole: the bounds of the old records are dropped with them, and each object
        // writes its own again before anything reads them (RenderObjectRecord::eBits_CullFromRecord
        // starts clear).
        mObjectRecords.clear();
        mObjectRecords.reserve(static_cast<size_t>(mRenderObjectCount));
        for (RenderObjectInterface* object = mpFirstRenderObject; object != nullptr;
             object = object->mpNextInScene) {
            RenderObjectRecord& record = mObjectRecords.emplace_back();
            record.mpObject = object;
            record.ReadFlags();
        }
        mbRenderObjectOrderStale = false;
    } else if (stamp != mObjectRecordFlagsStamp) {
        for (RenderObjectRecord& record : mObjectRecords) {
            record.ReadFlags();
        }
    }
    mObjectRecordFlagsStamp = stamp;
    return mObjectRecords.data();
}

// Kinds outside 0 to 2 are ignored. Nothing stops a count from going negative, so each removal
// needs an earlier matching add.
void Scene::AdjustRenderObjectKindCount(int32_t kind, bool add) {
    if (kind >= 0 && kind < 3) {
        mRenderCounts[kind] += add ? 1 : -1;
    }
}

bool Scene::HasRenderObjectsOfKind(int32_t kind) const {
    return kind >= 0 && kind < 3 && mRenderCounts[kind] > 0;
}

void Scene::SetMeshRegistered(RenderObject_Mesh* mesh, bool registered) {
    if (mesh == nullptr) {
        return;
    }
    if (registered) {
        mMeshes.insert(mesh);
    } else {
        mMeshes.erase(mesh);
    }
}

void Scene::AddRenderView(SceneRenderViewRecord* view) {
    // The link test makes a repeated add harmless; pushing a node that is already linked would
    // break the intrusive list.
    if (view != nullptr && !view->SceneRenderViewHook::is_linked()) {
        mRenderViews.push_back(*view);
    }
}

void Scene::RemoveRenderView(SceneRenderViewRecord* view) {
    if (view != nullptr && view->SceneRenderViewHook::is_linked()) {
        mRenderViews.erase(mRenderViews.iterator_to(*view));
    }
}

void Scene::AddRenderTexture(RenderTextureView* view) {
    if (view != nullptr && !view->RenderTextureListHook::is_linked()) {
        mRenderTextures.push_back(*view);
    }
}

void Scene::RemoveRenderTexture(RenderTextureView* view) {
    if (view != nullptr && view->RenderTextureListHook::is_linked()) {
        mRenderTextures.erase(mRenderTextures.iterator_to(*view));
    }
}

int32_t Scene::CountVisibleViewAgents() const {
    int32_t count = 0;
    for (const SceneRenderViewRecord& view : mRenderViews) {
        if (view.mpAgent != nullptr && !view.mpAgent->mbHidden) {
            ++count;
        }
    }
    return count;
}

// Finds the depth span of the registered meshes whose bounding spheres touch the frustum. With a
// sphere at depth 10, radius 2 and a far clip of 1000, the result is 8 to 12. If no mesh is
// visible it gives the far clip and -1, and without a camera 0 and -1, so near above far means an
// empty range. Near is not clamped and is negative when a sphere reaches behind the camera.
void Scene::ComputeVisibleDepthRange(Camera* camera, float* nearOut, float* farOut) {
    float nearDepth = camera != nullptr ? camera->GetFarClip() : 0.0f;
    float farDepth = -1.0f;
    if (camera != nullptr) {
        const Frustum& frustum = camera->GetFrustum();
        const Matrix4& view = camera->GetViewMatrix();
        for (RenderObject_Mesh* mesh : mMeshes) {
            Sphere sphere;
            mesh->GetWorldBoundingSphere(sphere);
            const Vector3& c = sphere.mCenter;
            const float r = sphere.mRadius;
            bool visible = true;
            for (int32_t i = 0; i < frustum.mPlaneCount && i < Frustum::ePlane_Count && visible; ++i) {
                const Vector4& plane = frustum.mPlanes[i];
                // Plane normals point inwards, so a sphere is dropped only when wholly behind one
                // plane: with radius 2, a signed distance of -3 rejects it and -1 keeps it. A
                // sphere outside near a frustum corner may still pass, which can only widen the
                // range.
                visible = plane.x * c.x + plane.y * c.y + plane.z * c.z + plane.w >= -r;
            }
            if (!visible) {
                continue;
            }
            // Row vectors: the view-space z of c is c times the view matrix's third column
            // plus its translation term; in view space the camera looks down -z.
            const float depth = -(c.x * view(0, 2) + c.y * view(1, 2) + c.z * view(2, 2) + view(3, 2));
            nearDepth = std::min(nearDepth, depth - r);
            farDepth = std::max(farDepth, depth + r);
        }
    }
    if (nearOut != nullptr) {
        *nearOut = nearDepth;
    }
    if (farOut != nullptr) {
        *farOut = farDepth;
    }
}

// Returns the frame of the latest cut; the caller sees a cut in this frame when the result equals
// frame. Losing the camera counts as a cut and resets the stored pose, against which the next
// camera is then measured.
int32_t Scene::UpdateCameraCut(Camera* camera, int32_t frame) {
    if (camera == nullptr) {
        mCameraCutPosition = Vector3();
        mCameraCutForward = Vector3();
        mLastCameraCutFrame = frame;
        return frame;
    }
    // Both read through the world matrix, refreshed first when out of date.
    const Vector3 forward = camera->GetWorldForward();
    const Matrix4& world = camera->GetWorldMatrix();
    const Vector3 position(world(3, 0), world(3, 1), world(3, 2));
    const float lengthSquared = forward.x * forward.x + forward.y * forward.y + forward.z * forward.z;
    // A forward vector of almost no length is left unscaled, which avoids dividing by zero.
    const float scale = lengthSquared >= 1e-20f ? 1.0f / std::sqrt(lengthSquared) : 1.0f;
    const Vector3 direction(forward.x * scale, forward.y * scale, forward.z * scale);

    // An unchanged direction has turned by nothing: its dot product with itself may round to
    // just below 1, whose angle would count as a turn under a rotation threshold of 0.
    float degrees = 0.0f;
    if (!(direction == mCameraCutForward)) {
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN;
        // the clamp prevents that.
        const float cosine =
            std::clamp(direction.x * mCameraCutForward.x + direction.y * mCameraCutForward.y +
                           direction.z * mCameraCutForward.z,
                       -1.0f, 1.0f);
        degrees = std::acos(cosine) * kDegreesPerRadian;
    }
    const Vector3 moved = position - mCameraCutPosition;
    const float distanceSquared = moved.x * moved.x + moved.y * moved.y + moved.z * moved.z;
    // Compares squares to spare a root: with a threshold of 2, a move of (1, 2, 2) gives 9 > 4 and
    // is a cut. Reaching a threshold exactly is not one.
    if (distanceSquared > mCameraCutPositionThreshold * mCameraCutPositionThreshold ||
        degrees > mCameraCutRotationThreshold) {
        mLastCameraCutFrame = frame;
    }
    // Stored on each call, cut or not, so the thresholds apply to the change since the last call.
    // A steady turn of 1 degree per call never cuts under a threshold of 30.
    mCameraCutPosition = position;
    mCameraCutForward = direction;
    return mLastCameraCutFrame;
}

void Scene::EndFrame() {
    // Without an active camera the previous matrices keep the values of the last frame that had
    // one.
    if (Camera* camera = mpActiveCamera.Get()) {
        mPreviousProjectionMatrix = camera->GetProjectionMatrix();
        mPreviousViewMatrix = camera->GetViewMatrix();
    }
    for (RenderTextureView& view : mRenderTextures) {
        view.EndFrame();
    }
    mPreviousClockTime = mClock.mValue;
    ClearRenderDirty();
}

void Scene::DetachRenderObjects() {
    // Removing the head always unlinks it, so the loop ends. RemoveRenderObject does not touch
    // mpScene or the count flags, hence the resets here.
    while (RenderObjectInterface* object = mpFirstRenderObject) {
        RemoveRenderObject(object);
        object->mpScene = nullptr;
        object->mSceneCountFlags = 0;
    }
    mpRenderObjectMarker = nullptr;
    mMeshes.clear();
    // Render-texture views belong to material instances that may outlive the scene: they must
    // not keep a pointer to it.
    while (!mRenderTextures.empty()) {
        // The list does not own its nodes, so the reference stays valid after the pop. Unlinking
        // first means a RemoveRenderTexture made from the callback would find nothing to do.
        RenderTextureView& view = mRenderTextures.front();
        mRenderTextures.pop_front();
        view.OnSceneDestroyed();
    }
}
