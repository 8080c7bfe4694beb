// A frame being built for particle tests: its heap, a render frame (of a device context when
// given) with viewCount views (each
// with the alpha pass, a camera at the origin looking along +z, 60 degrees, square, clip 0.1
// to 100), the view list a render object is handed, and the frame's open job context. No
// layer is below the alpha-layer split, so blended buckets draw in the alpha pass.
//
// Lifetime: the job context goes first (closed and waited for if still open), then the frame.
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Render/Frame/RenderJobContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace particle_test_frame {

struct ParticleTestFrame {
    // context: the frame's device context (the frame's draws need one), or null.
    explicit ParticleTestFrame(int32_t viewCount = 1, GFXFrameContext* context = nullptr) {
        mpFrame = std::make_unique<RenderFrame>(mHeap, 1, context);
        RenderScene* renderScene = mpFrame->AddEmptyRenderScene();
        EXPECT_NE(renderScene, nullptr);
        const int32_t count = std::clamp(viewCount, 0, RenderObjectViewChunk::kSlotCount);
        for (int32_t i = 0; i < count && renderScene != nullptr; ++i) {
            RenderSceneView* view = mpFrame->AppendView(*renderScene, RenderSceneViewDescription());
            EXPECT_NE(view, nullptr);
            if (view == nullptr) {
                break;
            }
            RenderPassDescription alpha;
            alpha.mPassId = eRenderPass_Main_Alpha;
            EXPECT_NE(view->AddPass(alpha), nullptr);
            Camera& camera = *view->GetCamera();
            camera.SetFieldOfView(60.0f);
            camera.SetAspectRatio(1.0f);
            camera.SetNearClip(0.1f);
            camera.SetFarClip(100.0f);
            camera.SetPositionAndTarget(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
            mChunk.mSlots[mViews.mNewestCount++].mViewAndFlags = reinterpret_cast<uintptr_t>(view);
        }
        mViews.mpNewest = &mChunk;
        mParams.mpRenderFrame = mpFrame.get();
        mParams.mpJobContext = &mJobs;
        mParams.mLowestCountedLayer = -100;
        mJobs.Begin();
    }

    RenderSceneView* GetView(int32_t i) const { return mChunk.mSlots[i].GetView(); }

    LinearHeap mHeap{0x40000};
    std::unique_ptr<RenderFrame> mpFrame;
    RenderObjectViewChunk mChunk;
    RenderObjectViewList mViews;
    RenderJobContext mJobs{mHeap};
    RenderObjectFrameParams mParams;
};

} // namespace particle_test_frame
