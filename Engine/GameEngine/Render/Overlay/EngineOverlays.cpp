/*
 * Turns a loading-screen or save-indicator request into a call to RenderOverlayManager for the
 * overlay the user preferences name. No state is kept here: the preference is read on each call,
 * so a changed one counts from the next call.
 */
#include "GameEngine/Render/Overlay/EngineOverlays.h"

#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "Render/Overlay/RenderOverlayManager.h"

void EngineOverlays::ShowLoadingScreen(bool show) {
    const Handle<K4OverlayData>& overlay = PreferenceBoundValues::Get().mLoadingScreenOverlay.Get();
    if (!overlay.IsEmpty()) {
        RenderOverlayManager::Show(overlay, show ? RenderOverlayManager::kShow : RenderOverlayManager::kHide);
    }
}

bool EngineOverlays::IsLoadingScreenShowing() {
    const Handle<K4OverlayData>& overlay = PreferenceBoundValues::Get().mLoadingScreenOverlay.Get();
    return !overlay.IsEmpty() && RenderOverlayManager::IsShowing(overlay);
}

void EngineOverlays::ShowSaveOverlay(int32_t mode) {
    // The mode is passed to the manager unchanged, so it is checked before the preference is even
    // read.
    if (mode != 1 && mode != RenderOverlayManager::kHide) {
        return;
    }
    const Handle<K4OverlayData>& overlay = PreferenceBoundValues::Get().mSecondaryOverlay.Get();
    if (!overlay.IsEmpty()) {
        RenderOverlayManager::Show(overlay, mode);
    }
}

void EngineOverlays::InstallSaveLoadHooks(SaveLoadManager::Hooks& hooks) {
    // These two hooks carry no argument, so each lambda fixes the flag.
    hooks.mpShowLoadingOverlay = [] { ShowLoadingScreen(true); };
    hooks.mpHideLoadingOverlay = [] { ShowLoadingScreen(false); };
    hooks.mpShowSaveOverlay = &ShowSaveOverlay;
}
