// EngineOverlays: the overlays the engine itself shows, named by the user preferences: the
// loading screen (shown while a new game's data is switched in, and by the loading-screen
// script functions) and the save indicator (shown while a system write is under way). Each
// goes through the overlay manager; while its preference names no overlay nothing happens.
//
// Threads: main thread; the preference values must be registered.
#pragma once

#include "Resources/System/SaveLoadManager.h"

#include <cstdint>

namespace EngineOverlays {

// Shows the loading screen until it is hidden (it fades in alone over black when it has a
// background), or hides it.
void ShowLoadingScreen(bool show);
// Whether the loading screen is with the render thread; false while the preference is empty.
bool IsLoadingScreenShowing();
// mode 1 shows the save indicator over the scene, 2 hides it; other modes do nothing.
void ShowSaveOverlay(int32_t mode);
// Fills the save-load manager's overlay hooks with the functions above.
void InstallSaveLoadHooks(SaveLoadManager::Hooks& hooks);

} // namespace EngineOverlays
