#include "GameEngine/Render/RenderBuildFrame.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_PC.h"
#include "GameEngine/Render/Graph/RenderGraphMips.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/ShaderPackageLoader.h"

bool RenderBuildFrame() {
    RenderDevice::ApplyDisplayChanges();
    if (RenderThread::BeginFrame()) {
        if (auto* frame = dynamic_cast<RenderFrameClear*>(RenderThread::GetCurrentRenderFrame())) {
            frame->SetTarget(RenderDevice::GetBackBufferView(), RenderDevice::GetDepthView());
            const Color color = RenderDevice::GetBackgroundColor();
            frame->SetClearColor(color.r, color.g, color.b, 1.0f);
        }
    }
    RenderThread::SubmitFrame();
    return true;
}

void RenderInstallEngineHooks() {
    RenderThread::Hooks thread = RenderThread::GetHooks();
    thread.mpPresent = &RenderDevice::Present;
    thread.mpPumpMessages = &PlatformApplication::PumpMessages;
    thread.mpEffectCacheUpdate = &EffectSystem::UpdateFrame;
    RenderThread::SetHooks(thread);
    // The render utility records mip chains into the graph through these.
    RenderGraphInstallUtilityHooks();

    // Every resource run hands the packages it finds to the effect cache (which the effect
    // system makes and ends); creation retries are ordered by game time.
    ResourceFramer::SetShaderPackageLoader(&ShaderPackageLoader::LoadFromLocations);
    K4EffectCache::SetTimeSource(&GameEngine::GetTotalGameTime);

    RenderDevice::WindowHooks window = RenderDevice::GetWindowHooks();
    // The window applies the borderless fullscreen form itself and, back in its windowed
    // form, takes its stored position again.
    window.mpApplyFullscreen = [](bool fullscreen) {
        if (auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal())) {
            global->ApplyFullscreen(fullscreen);
            if (!fullscreen) {
                global->RestoreWindowPosition();
            }
        }
    };
    window.mpGetDesktopSize = [](int32_t& width, int32_t& height) {
        const auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal());
        return global != nullptr && global->GetDesktopSize(width, height);
    };
    window.mpSetClientSize = [](int32_t width, int32_t height) {
        if (GameWindow* global = GameWindow::GetGlobal()) {
            global->SetClientSize(width, height);
        }
    };
    // Back in (or still in) its windowed form, the window takes its client area again.
    window.mpUpdateFrame = [] {
        if (auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal())) {
            global->UpdateFrame();
        }
    };
    window.mpGetNativeSurface = []() -> void* {
        auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal());
        return global != nullptr ? global->GetNativeSurface() : nullptr;
    };
    window.mpGetDisplayModes = [](std::vector<Vector2>& modes) {
        if (auto* global = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal())) {
            global->GetDisplayModes(modes);
        }
    };
    window.mpGetPreferences = []() -> PropertySet* {
        Handle<PropertySet>& preferences = GameEngine::GetPreferences();
        return preferences.IsLoaded() ? preferences.GetObject() : nullptr;
    };
    RenderDevice::SetWindowHooks(window);

    // The reacting render preferences rebuild the configuration's frame tables or mark render
    // objects dirty; installed before start-up attaches the preferences, so a stored value that
    // differs from its default already reacts.
    RenderPreferences::InstallHandlers();

    // A scene switch parks the render thread while it unloads what frames may still use.
    SceneHooks& scene = SceneHooks::Get();
    scene.mpSuspendRenderThread = &RenderThread::Suspend;
    scene.mpResumeRenderThread = &RenderThread::Resume;
    scene.mpBeginSceneSwitch = &EffectSystem::BeginSceneSwitch;
    scene.mpEndSceneSwitch = &EffectSystem::EndSceneSwitch;

    // The cache's memory policy sees video memory as the device reports it: the budget (0
    // when the device cannot tell, which makes the policy count video memory as heap), the
    // bytes the GPU memory statistics count, and a flush of what the render thread holds.
    HandleObjectCachePolicy::Hooks policy = HandleObjectCachePolicy::GetHooks();
    policy.mpGetVideoSize = [] { return GFXPlatformGetMemoryInfo().mMemoryBudget.load(); };
    policy.mpGetVideoAllocated = [] {
        const int64_t total = GFXPlatformGetMemoryInfo().mTotalBytes.load();
        return static_cast<uint64_t>(total > 0 ? total : 0);
    };
    policy.mpFlushRenderThread = &RenderThread::Sync;
    HandleObjectCachePolicy::SetHooks(policy);
}
