// The depth-feedback culling of a key light's cascade view, on a record filled by hand: a view
// camera at the origin looking along +z (90 degrees, square, clips 1 and 100), a shadow range of
// 2 to 50 and a light shining straight down from above the casters. The callback marks, in the
// visibility set of the view it runs for, the list index of each caster whose box meets the light
// camera fitted to that range and whose sphere covers more of the screen than its threshold.
#include "GameEngine/Lighting/Shadows/CascadeDepthFeedback.h"

#include "Core/Math/BoundingBox.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Lighting/LightVolume.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <gtest/gtest.h>

#include <string>

namespace cascade_depth_feedback_test {

constexpr uint32_t kObjects = 40;

class CascadeDepthFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        mCamera.SetAllowReverseDepth(false);
        mCamera.SetFieldOfView(90.0f * TetraFaces::kCameraFieldOfViewUnit);
        mCamera.SetAspectRatio(1.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetWorldMatrix(Matrix4());
    }

    // A record with room for capacity casters, filled from the camera, the range [2, 50], the
    // light shining down from above bounds.
    CascadeDepthFeedbackRecord* MakeRecord(uint32_t capacity, const Vector3& boundsMin,
                                           const Vector3& boundsMax) {
        CascadeDepthFeedbackRecord* record = CascadeDepthFeedbackRecord::Create(mHeap, capacity);
        if (record == nullptr) {
            return nullptr;
        }
        record->mViewMatrix = mCamera.GetViewMatrix();
        record->mCameraNear = mCamera.GetNearClip();
        record->mCameraFar = mCamera.GetFarClip();
        mCamera.GetFieldOfViewRadians(record->mHorizontalFieldOfView, record->mVerticalFieldOfView);
        record->mAspect = mCamera.GetAspectRatio();
        record->mShadowNear = 2.0f;
        record->mShadowFar = 50.0f;
        record->mLightRotation.SetAxisAngle(Vector3(1, 0, 0), 1.5707964f);
        record->mLightEye = Vector3((boundsMin.x + boundsMax.x) * 0.5f, boundsMax.y + 10.0f,
                                    (boundsMin.z + boundsMax.z) * 0.5f);
        record->mCasterBoundsMin = boundsMin;
        record->mCasterBoundsMax = boundsMax;
        return record;
    }
    // A caster entry: a cube of half-size half at centre, list index index, threshold threshold.
    static ShadowCasterEntry Caster(const Vector3& centre, float half, uint32_t index, float threshold) {
        ShadowCasterEntry entry;
        entry.mObjectIndex = index;
        entry.mBounds = BoundingBox(centre - Vector3(half, half, half), centre + Vector3(half, half, half));
        entry.mSphere = Sphere(centre, half * 1.7320508f);
        entry.mShadowDistanceScale = threshold;
        return entry;
    }
    // The screen area the callback works out for a cube of half-size half at centre.
    float AreaOf(const Vector3& centre, float half) {
        Matrix4 projection;
        float horizontal = 0.0f;
        float vertical = 0.0f;
        mCamera.GetFieldOfViewRadians(horizontal, vertical);
        projection.SetPerspectiveFovRH(vertical, mCamera.GetAspectRatio(), 2.0f, 50.0f);
        const float sphere[4] = {centre.x, centre.y, centre.z, half * 1.7320508f};
        return LightVolume::GetSphereScreenArea(sphere, 1.0f, mCamera.GetViewMatrix(), projection);
    }
    RenderSceneView* MakeView(uint32_t bits) {
        RenderSceneViewDescription description;
        description.mpCamera = &mCamera;
        description.mVisibilityBitCount = static_cast<int32_t>(bits);
        return mHeap.NewObject<RenderSceneView>(mHeap, description);
    }

    LinearHeap mHeap{0x40000};
    Camera mCamera;
};

// Each caster alone against the callback, on a record whose caster bounds cover the view's range
// on the ground (y from -1 to 1, z from 0 to 60).
TEST_F(CascadeDepthFeedbackTest, CastersInTheFittedLightCameraAndLargeEnoughAreMarked) {
    const struct {
        const char* mName;
        Vector3 mCentre;
        float mThresholdOfArea; // the threshold as a multiple of the caster's own screen area
        bool mMarked;
    } cases[] = {
        {"in the range on the view's axis", Vector3(0, 0, 10), 0.0f, true},
        {"half its area as its threshold", Vector3(0, 0, 10), 0.5f, true},
        {"its area as its threshold (not below it)", Vector3(0, 0, 10), 1.0f, false},
        {"twice its area as its threshold", Vector3(0, 0, 10), 2.0f, false},
        {"behind the camera", Vector3(0, 0, -10), 0.0f, false},
        {"past the shadow range", Vector3(0, 0, 58), 0.0f, false},
        {"to the side of the range", Vector3(70, 0, 10), 0.0f, false},
        {"at the start of the range", Vector3(0, 0, 2.5f), 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        mHeap.Reset();
        CascadeDepthFeedbackRecord* record = MakeRecord(1, Vector3(-60, -1, 0), Vector3(60, 1, 60));
        ASSERT_NE(record, nullptr);
        const float area = AreaOf(c.mCentre, 0.5f);
        ASSERT_TRUE(record->Append(Caster(c.mCentre, 0.5f, 7, c.mThresholdOfArea * area)));
        RenderSceneView* view = MakeView(kObjects);
        ASSERT_NE(view, nullptr);
        CascadeDepthFeedbackCull(view, 1, record);
        const RenderVisibilitySet set = view->GetVisibilitySet();
        EXPECT_EQ(set.Passes(7), c.mMarked);
        for (uint32_t other = 0; other < kObjects; ++other) {
            if (other != 7) {
                EXPECT_FALSE(set.Passes(other)) << other;
            }
        }
    }
}

// Several casters mark their own bits; an index past the view's bit count marks nothing; a full
// array takes no more; the record's factor scales the thresholds; a null record or view does
// nothing.
TEST_F(CascadeDepthFeedbackTest, RecordEdges) {
    CascadeDepthFeedbackRecord* record = MakeRecord(3, Vector3(-60, -1, 0), Vector3(60, 1, 60));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mCasterCapacity, 3u);
    EXPECT_TRUE(record->Append(Caster(Vector3(0, 0, 10), 0.5f, 3, 0.0f)));
    EXPECT_TRUE(record->Append(Caster(Vector3(2, 0, 20), 0.5f, 31, 0.0f)));
    EXPECT_TRUE(record->Append(Caster(Vector3(0, 0, 30), 0.5f, kObjects + 5, 0.0f)));
    EXPECT_FALSE(record->Append(Caster(Vector3(0, 0, 40), 0.5f, 9, 0.0f))) << "the array is full";
    EXPECT_EQ(record->mCasterCount, 3u);
    const CascadeDepthFeedbackCaster& first = record->mpCasters[0];
    const float expected[11] = {-0.5f, -0.5f, 9.5f, 0.5f, 0.5f, 10.5f, 0.0f, 0.0f, 10.0f, 0.5f * 1.7320508f,
                                0.0f};
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(first.mBounds[i], expected[i]) << i;
    }
    RenderSceneView* view = MakeView(kObjects);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(record->Cull(*view), 3u);
    const RenderVisibilitySet set = view->GetVisibilitySet();
    for (uint32_t i = 0; i < kObjects; ++i) {
        EXPECT_EQ(set.Passes(i), i == 3 || i == 31) << i;
    }

    // The record's factor scales every caster's threshold: half of one and a half times the
    // caster's area lies below it.
    CascadeDepthFeedbackRecord* scaled = MakeRecord(1, Vector3(-60, -1, 0), Vector3(60, 1, 60));
    ASSERT_NE(scaled, nullptr);
    scaled->mThresholdScale = 0.5f;
    ASSERT_TRUE(scaled->Append(Caster(Vector3(0, 0, 10), 0.5f, 3, 1.5f * AreaOf(Vector3(0, 0, 10), 0.5f))));
    RenderSceneView* halved = MakeView(kObjects);
    ASSERT_NE(halved, nullptr);
    EXPECT_EQ(scaled->Cull(*halved), 1u);
    EXPECT_TRUE(halved->GetVisibilitySet().Passes(3));
    scaled->mThresholdScale = 1.0f;
    RenderSceneView* whole = MakeView(kObjects);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(scaled->Cull(*whole), 0u);

    // An empty record has no array and marks nothing.
    RenderSceneView* other = MakeView(kObjects);
    ASSERT_NE(other, nullptr);
    CascadeDepthFeedbackRecord* empty = MakeRecord(0, Vector3(-60, -1, 0), Vector3(60, 1, 60));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mpCasters, nullptr);
    EXPECT_FALSE(empty->Append(Caster(Vector3(0, 0, 10), 0.5f, 3, 0.0f)));
    EXPECT_EQ(empty->Cull(*other), 0u);
    CascadeDepthFeedbackCull(nullptr, 1, record);
    CascadeDepthFeedbackCull(other, 1, nullptr);
    EXPECT_FALSE(other->GetVisibilitySet().Passes(3));
}

// A cull that cannot run leaves every caster drawn: when no light camera fits the range (the
// caster bounds lie over none of it) or the record has no camera, every bit of the view's set is
// marked, the casters' own and the others alike.
TEST_F(CascadeDepthFeedbackTest, ACullThatCannotRunMarksEveryObject) {
    const struct {
        const char* mName;
        Vector3 mBoundsMin;
        Vector3 mBoundsMax;
        bool mbNoCamera;
    } cases[] = {
        {"caster bounds far to the side of the view (no fit)", Vector3(500, -1, 0), Vector3(520, 1, 60),
         false},
        {"no camera in the record", Vector3(-60, -1, 0), Vector3(60, 1, 60), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        mHeap.Reset();
        CascadeDepthFeedbackRecord* record = MakeRecord(2, c.mBoundsMin, c.mBoundsMax);
        ASSERT_NE(record, nullptr);
        if (c.mbNoCamera) {
            record->mpCamera = nullptr;
        }
        // One caster the fitted camera would keep, one behind the view it would drop.
        ASSERT_TRUE(record->Append(Caster(Vector3(0, 0, 10), 0.5f, 3, 0.0f)));
        ASSERT_TRUE(record->Append(Caster(Vector3(0, 0, -10), 0.5f, 9, 0.0f)));
        RenderSceneView* view = MakeView(kObjects);
        ASSERT_NE(view, nullptr);
        CascadeDepthFeedbackCull(view, 1, record);
        const RenderVisibilitySet set = view->GetVisibilitySet();
        ASSERT_NE(set.mpWords, nullptr);
        ASSERT_EQ(set.mBitCount, kObjects);
        for (uint32_t i = 0; i < kObjects; ++i) {
            EXPECT_TRUE(set.Passes(i)) << i;
        }
        RenderSceneView* counted = MakeView(kObjects);
        ASSERT_NE(counted, nullptr);
        EXPECT_EQ(record->Cull(*counted), kObjects);
    }
}

} // namespace cascade_depth_feedback_test
