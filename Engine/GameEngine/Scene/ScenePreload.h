// ScenePreload: how scenes use their preload packages. Install (start-up, once the loader
// exists) puts the package steps into the scene switch and the preload packages' services of
// the layers above into the packages:
// - the switch empties the preload request queue before the old scenes close;
// - an open collects the cached handles the new scene's package names (they stay loaded across
//   the switch), and once the scene is open submits the package at once (visible keys only,
//   delay 0, bias -1) with those handles as the skip map;
// - an add submits the package with the default options, possibly in a job;
// - the packages read the render quality level, park the render thread after a waiting
//   submission, and take the bottom visible scene's clock as a dialog's scene settings.
//
// Threads: main thread.
#pragma once

#include <cstdint>

class Scene;

namespace ScenePreload {

void Install();
void Uninstall();

// The skip map an open is collecting for (between the two switch steps); its size, for tests.
int32_t GetPendingSkipCount();

} // namespace ScenePreload
