// RenderConfigHooks: what the render configuration reaches in the game library. A switched
// feature or a new shadow quality marks every render object of every open scene dirty; the
// depth-direction feature makes every camera compute its projection again. The post-effect
// table has no builder yet, so its two hooks stay empty (no history textures to give back, no
// table to rebuild).
//
// Threads: main thread, at graphics start-up (before the configuration is created).
#pragma once

#include <cstdint>

// Installs the configuration's hooks and the device's render-scale hook. Called by every
// graphics start-up, a restart's too.
void RenderConfigInstallHooks();

// The dirty hook: every open scene marks each of its render objects with the mask (a scene
// whose marks already hold the whole mask is skipped).
void RenderConfigMarkAllRenderObjectsDirty(uint32_t mask);
