#include "GameEngine/Render/RenderConfigHooks.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderConfig.h"

namespace {

// A change that must rebuild every object's draw state counts as a structure change.
constexpr int32_t kConfigDirtyKind = 2;

} // namespace

void RenderConfigMarkAllRenderObjectsDirty(uint32_t mask) {
    for (Scene& scene : Scene::GetOpenScenes()) {
        scene.SetRenderDirty(mask, kConfigDirtyKind);
    }
}

void RenderConfigInstallHooks() {
    RenderConfig::Hooks hooks = RenderConfig::GetHooks();
    hooks.mpMarkAllRenderObjectsDirty = &RenderConfigMarkAllRenderObjectsDirty;
    hooks.mpInvalidateAllProjections = &Camera::InvalidateAll;
    RenderConfig::SetHooks(hooks);

    // The scaled viewport follows the configuration's render scale.
    RenderDevice::WindowHooks window = RenderDevice::GetWindowHooks();
    window.mpGetRenderScale = &RenderConfig::GetRenderScale;
    RenderDevice::SetWindowHooks(window);
}
