/*
 * Lets the render utility draw through the render graph and draws the mouse cursors with it. The
 * small functions in the unnamed namespace adapt views, passes and cameras to the hook signatures,
 * and RenderDebugDrawFillHooks hands them out together with the cursor drawing. Drawing cursors
 * also updates which agent each one hovers over, so it runs game callbacks in the middle of its
 * loop and must look its cursor up again after each of them.
 */
#include "GameEngine/Render/Debug/RenderUtilityGraphDraw.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/ViewCameraSetup.h"
#include "Input/Cursor.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DebugDrawParams.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderUtility.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int32_t kCursorPass = 10;

RenderPass* DebugDrawViewPass(RenderSceneView& view, int32_t passId) {
    return view.GetPass(passId);
}

// On false, out has not been touched, so the caller must test the return value before using it. On
// true, out borrows pointers to the view, the frame's context and its draw list, and owns none of
// them.
bool DebugDrawDescribePass(RenderPass& pass, UtilityPassDesc& out) {
    RenderSceneView& view = pass.GetView();
    RenderScene* scene = view.GetRenderScene();
    if (scene == nullptr || scene->GetFrame().GetFrameContext() == nullptr) {
        return false;
    }
    RenderFrame& frame = scene->GetFrame();
    out.mpView = &view;
    out.mpContext = frame.GetFrameContext();
    out.mpDynamicDraws = &frame.GetUtilityDrawList();
    const ViewportRecord& viewport = pass.GetViewport();
    out.mViewport[0] = viewport.mX;
    out.mViewport[1] = viewport.mY;
    out.mViewport[2] = viewport.mWidth;
    out.mViewport[3] = viewport.mHeight;
    out.mWidth = pass.GetWidth();
    out.mHeight = pass.GetHeight();
    out.mbInvertedDepth = view.IsInvertedDepth();
    return true;
}

RenderDraw* DebugDrawAddDraw(RenderPass& pass, const RenderDraw& draw) {
    return pass.AddDraw(draw);
}

void DebugDrawSetCamera(RenderSceneView& /*view*/, Camera& camera, ViewCameraDesc& desc) {
    // The graph keeps no camera state of the frame before: the previous matrices are this
    // frame's.
    SetViewCameraFromCamera(desc, nullptr, camera, false);
}

} // namespace

void RenderDebugDrawFillHooks(RenderUtilityGraphHooks& hooks) {
    hooks.mpGetViewPass = &DebugDrawViewPass;
    hooks.mpDescribePass = &DebugDrawDescribePass;
    hooks.mpAddDraw = &DebugDrawAddDraw;
    hooks.mpSetCameraFromCamera = &DebugDrawSetCamera;
    hooks.mpDrawCursors = &RenderDebugDrawCursors;
}

void RenderDebugDrawCursors(RenderSceneView& view) {
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetDeviceResolution(width, height);
    // Both sizes are divisors when the position is normalised below, so a zero must not get past
    // this point.
    if (width <= 0 || height <= 0) {
        return;
    }
    DebugDraw2DParams params;
    params.mpName = "DrawCursors";
    params.mSortKey = ~uint64_t{0};
    params.mPass = kCursorPass;
    params.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    // The default words are copied into params and changed there, which leaves the shared defaults
    // as they are. Depth test and depth write are turned off so that scene depth neither hides a
    // cursor nor is altered by one.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        params.mRenderState[w] = defaults.mData[w];
    }
    uint32_t* state = params.mRenderState;
    RenderStateFields::SetBlendMode(state, 1);
    RenderStateFields::SetField(state, eRenderState_CullMode, 0);
    RenderStateFields::SetField(state, eRenderState_DepthTest, 0);
    RenderStateFields::SetField(state, eRenderState_DepthWrite, 0);
    RenderStateFields::SetField(state, eRenderState_DepthFunc, 3);
    params.mBlendMode = 1;
    params.mTargetSize[0] = width;
    params.mTargetSize[1] = height;

    // The count is read again on every pass, because the rollover callbacks below can change the
    // number of cursors.
    for (int32_t index = 0; index < Cursor::GetCount(); ++index) {
        Cursor* cursor = Cursor::GetByIndex(index);
        if (cursor == nullptr || !cursor->IsVisible()) {
            continue;
        }
        InputAgent* agent = PickAgentAtCursor(index, true);
        // Callbacks run only when the agent changes: going from agent A to B calls RollOff and
        // then RollOn(B), while going from A to nothing calls RollOff alone. This precedes the
        // texture test, so a cursor that cannot be drawn still rolls over.
        if (agent != cursor->GetRolloverAgent()) {
            cursor->RollOff();
            // The leaving callback may have torn the cursors down.
            cursor = Cursor::GetByIndex(index);
            if (cursor != nullptr && agent != nullptr) {
                cursor->RollOn(agent);
                cursor = Cursor::GetByIndex(index);
            }
            // A cursor that vanished during a callback ends the whole loop for this frame, not
            // just its own turn.
            if (cursor == nullptr) {
                return;
            }
        }
        const Cursor* first = Cursor::GetFirst();
        HandleObjectInfo* info = cursor->GetTexture().GetHandleObjectInfo();
        // The first cursor's texture is used only when this cursor's handle has no object info at
        // all; info without a loaded object leads to the skip below.
        if (info == nullptr && first != nullptr) {
            info = first->GetTexture().GetHandleObjectInfo();
        }
        auto* texture = info != nullptr ? static_cast<K4Texture*>(info->GetObjectPointer()) : nullptr;
        if (texture == nullptr) {
            continue;
        }
        info->StampRendered();
        const InputPoint point = cursor->GetPositionInWindow();
        // Only the pointer position is clamped; the offset is added afterwards and may push the
        // billboard past the edge. With a width of 1000, x = 1200 becomes 1000, and an offset of
        // 20 gives 1.02. The vertical offset is subtracted, so with a height of 500, y = 250 and
        // an offset of 50 give 0.4.
        const float x = std::clamp(static_cast<float>(point.x), 0.0f, static_cast<float>(width));
        const float y = std::clamp(static_cast<float>(point.y), 0.0f, static_cast<float>(height));
        const Vector2 offset = cursor->GetOffset();
        params.mpTexture = texture;
        const float size = cursor->GetSize();
        RenderUtility::DrawBillboard(
            view, params,
            Vector2((x + offset.x) / static_cast<float>(width), (y - offset.y) / static_cast<float>(height)),
            Vector2(size, size), 0.0f);
    }
}
