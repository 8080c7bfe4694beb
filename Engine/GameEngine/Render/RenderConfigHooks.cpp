/*
 * Connects the render configuration and the device to the scenes and cameras by filling in entries
 * of their hook tables.
 */
#include "GameEngine/Render/RenderConfigHooks.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderConfig.h"

void RenderConfigMarkAllRenderObjectsDirty(uint32_t mask) {
    Scene::MarkRenderObjectsDirty(mask);
}

void RenderConfigInstallHooks() {
    // The current hooks are read, changed and set again, so entries installed elsewhere survive.
    RenderConfig::Hooks hooks = RenderConfig::GetHooks();
    hooks.mpMarkAllRenderObjectsDirty = &RenderConfigMarkAllRenderObjectsDirty;
    hooks.mpInvalidateAllProjections = &Camera::InvalidateAll;
    RenderConfig::SetHooks(hooks);

    // The scaled viewport follows the configuration's render scale.
    RenderDevice::WindowHooks window = RenderDevice::GetWindowHooks();
    // Only this entry changes; the other window hooks keep their values.
    window.mpGetRenderScale = &RenderConfig::GetRenderScale;
    RenderDevice::SetWindowHooks(window);
}
