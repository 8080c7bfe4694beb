/*
 * Builds one render graph for the overlays in the slot's heap and hands it over through
 * slot.mpRenderFrame, which is set only once Finish has succeeded. Frame, registry, scene, view
 * and pass are made in a chain where each step needs the ones before it. A non-null pass therefore
 * proves that frame, registry and scene exist, and the code after BuildPasses relies on that
 * single test.
 */
#include "GameEngine/Render/Overlay/OverlayFrame.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Overlay/RenderOverlayManager.h"

#include <new>
#include <type_traits>

int32_t OverlayFrame::Build(RenderThreadFrame& slot, float elapsed, float sinceLastFrame) {
    if (RenderOverlayManager::IsIdle()) {
        return 1;
    }
    RenderPass* pass = nullptr;
    RenderFrame* frame = nullptr;
    RenderTargetRegistry* registry = nullptr;
    RenderScene* scene = nullptr;
    if (slot.mpContext != nullptr) {
        // A null from Create passes through the cast as null, so the check below covers both a
        // failed creation and a frame of another type.
        frame =
            dynamic_cast<RenderFrame*>(RenderFrame::Create(slot.mHeap, slot.mFrameNumber, slot.mpContext));
    }
    if (frame != nullptr) {
        frame->Begin();
        void* memory = slot.mHeap.Alloc(sizeof(RenderTargetRegistry), alignof(RenderTargetRegistry));
        static_assert(std::is_trivially_destructible_v<RenderTargetRegistry>);
        // The registry lives in the slot's heap and nobody runs its destructor, which is why the
        // type has to stay trivially destructible.
        registry = memory != nullptr ? new (memory) RenderTargetRegistry(slot.mHeap) : nullptr;
        scene = frame->AddEmptyRenderScene();
    }
    if (registry != nullptr && scene != nullptr) {
        int32_t width = 0;
        int32_t height = 0;
        RenderDevice::GetViewportSize(width, height);
        registry->SetFixedTargetViewport(width, height, RenderConfig::GetRenderScale());
        if (RenderSceneView* view = frame->AppendView(*scene, RenderSceneViewDescription())) {
            view->SetName("Progress Overlay");
            RenderPassDescription description;
            description.mbToBackBuffer = true;
            // The back buffer keeps what the frame under the overlays drew.
            description.mbClearOnTargetChange = false;
            pass = view->AddPass(description, registry);
            if (pass != nullptr) {
                pass->SetName("Overlay Pass");
            }
        }
    }
    // The fade and the commands move on also when nothing can be drawn.
    const int32_t mode = RenderOverlayManager::BuildPasses(pass, elapsed, sinceLastFrame);
    if (pass == nullptr) {
        return mode;
    }
    // This view is optional: if it cannot be appended, the frame is still finished without it.
    if (RenderSceneView* device = frame->AppendView(*scene, RenderSceneViewDescription())) {
        device->SetName("Device Overlay");
    }
    if (frame->Finish(*registry, RenderDevice::GetBackgroundColor(),
                      RenderConfig::GetHDRColorBufferScale())) {
        slot.mpRenderFrame = frame;
    }
    return mode;
}
