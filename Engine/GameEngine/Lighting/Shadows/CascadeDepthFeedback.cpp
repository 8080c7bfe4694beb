/*
 * Decides for each recorded shadow caster whether its draws reach the cascades, by setting bits in
 * a view's visibility set. Create lays the record, its array and its camera out on one linear
 * heap, Append flattens casters into the array, and the callback hands the filled record to Cull.
 * Cull rebuilds the view frustum from the stored numbers, fits the record's camera to it and tests
 * the casters one by one. No caster's outcome depends on another's, so the order of appends does
 * not matter.
 */
#include "GameEngine/Lighting/Shadows/CascadeDepthFeedback.h"

#include "Core/Math/BoundingBox.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Shadows/ShadowCameras.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Lighting/LightVolume.h"

#include <new>

CascadeDepthFeedbackRecord* CascadeDepthFeedbackRecord::Create(LinearHeap& heap, uint32_t capacity) {
    void* memory = heap.Alloc(sizeof(CascadeDepthFeedbackRecord), alignof(CascadeDepthFeedbackRecord));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* record = ::new (memory) CascadeDepthFeedbackRecord();
    if (capacity > 0) {
        void* casters = heap.Alloc(uint64_t{capacity} * sizeof(CascadeDepthFeedbackCaster),
                                   alignof(CascadeDepthFeedbackCaster));
        if (casters == nullptr) {
            return nullptr;
        }
        record->mpCasters = static_cast<CascadeDepthFeedbackCaster*>(casters);
        record->mCasterCapacity = capacity;
    }
    // The camera is made last and a record without one is never handed out. Blocks already taken
    // by a failed Create stay on the heap until it is reset.
    record->mpCamera = heap.NewObject<Camera>();
    return record->mpCamera != nullptr ? record : nullptr;
}

bool CascadeDepthFeedbackRecord::Append(const ShadowCasterEntry& caster) {
    if (mCasterCount >= mCasterCapacity) {
        return false;
    }
    // The slot is taken before the count grows: the first caster goes to slot 0, and the last one
    // that fits goes to mCasterCapacity - 1.
    CascadeDepthFeedbackCaster& out = mpCasters[mCasterCount++];
    const BoundingBox& box = caster.mBounds;
    const float bounds[11] = {box.mMin.x,
                              box.mMin.y,
                              box.mMin.z,
                              box.mMax.x,
                              box.mMax.y,
                              box.mMax.z,
                              caster.mSphere.mCenter.x,
                              caster.mSphere.mCenter.y,
                              caster.mSphere.mCenter.z,
                              caster.mSphere.mRadius,
                              caster.mShadowDistanceScale};
    for (int32_t i = 0; i < 11; ++i) {
        out.mBounds[i] = bounds[i];
    }
    out.mListIndex = caster.mObjectIndex;
    return true;
}

uint32_t CascadeDepthFeedbackRecord::MarkEveryObject(RenderSceneView& view) {
    const uint32_t count = view.GetVisibilitySet().mBitCount;
    for (uint32_t i = 0; i < count; ++i) {
        view.SetVisibilityBit(i);
    }
    return count;
}

uint32_t CascadeDepthFeedbackRecord::Cull(RenderSceneView& view) {
    // The set gates the cascades' draws, so a cull that cannot run marks every object: a caster is
    // never lost for want of its feedback.
    if (mpCamera == nullptr) {
        return MarkEveryObject(view);
    }
    // The view's frustum over the shadow range, from its clip-space corners (depth 0 to 1).
    Matrix4 projection;
    projection.SetPerspectiveFovRH(mVerticalFieldOfView, mAspect, mShadowNear, mShadowFar);
    const Matrix4 toWorld = Matrix4::Multiply(mViewMatrix, projection).Inverse();
    Vector3 corners[8];
    for (int32_t k = 0; k < 8; ++k) {
        // Bit 2 of k picks x, bit 1 picks y and bit 0 picks depth, so k = 5 gives the corner (1,
        // -1, 1) on the far plane.
        const float clip[4] = {(k & 4) != 0 ? 1.0f : -1.0f, (k & 2) != 0 ? 1.0f : -1.0f,
                               (k & 1) != 0 ? 1.0f : 0.0f, 1.0f};
        float world[4] = {};
        for (int32_t c = 0; c < 4; ++c) {
            for (int32_t r = 0; r < 4; ++r) {
                world[c] += clip[r] * toWorld(r, c);
            }
        }
        // The divide undoes the perspective projection; a w of exactly 0 is replaced by 1 to keep
        // infinities out of the fit.
        const float w = world[3] != 0.0f ? world[3] : 1.0f;
        corners[k] = Vector3(world[0] / w, world[1] / w, world[2] / w);
    }
    Camera& camera = *mpCamera;
    if (!FitCascadeLightCamera(camera, corners, mLightEye, mLightRotation, mCasterBoundsMin,
                               mCasterBoundsMax)) {
        return MarkEveryObject(view);
    }
    const Frustum& frustum = camera.GetFrustum();
    const Matrix4 identity;
    uint32_t marked = 0;
    for (uint32_t i = 0; i < mCasterCount; ++i) {
        const CascadeDepthFeedbackCaster& caster = mpCasters[i];
        const float* b = caster.mBounds;
        const BoundingBox box(Vector3(b[0], b[1], b[2]), Vector3(b[3], b[4], b[5]));
        if (!Camera::IsBoxInFrustum(box, identity, frustum)) {
            continue;
        }
        // b + 6 points at the sphere's centre, with its radius at b[9]. The area is measured
        // through the view camera, whereas the box was tested against the light camera.
        const float area = LightVolume::GetSphereScreenArea(b + 6, mCameraNear, mViewMatrix, projection);
        // The comparison is strict: with a threshold scale of 0.01 and a distance scale of 2, a
        // caster needs an area above 0.02.
        if (mThresholdScale * b[10] < area) {
            view.SetVisibilityBit(caster.mListIndex);
            ++marked;
        }
    }
    return marked;
}

void CascadeDepthFeedbackCull(RenderSceneView* view, int32_t /*frameNumber*/, void* record) {
    if (view != nullptr && record != nullptr) {
        static_cast<CascadeDepthFeedbackRecord*>(record)->Cull(*view);
    }
}
