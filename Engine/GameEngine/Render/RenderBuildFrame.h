// RenderBuildFrame: builds the frame on the main thread and hands it to the render thread.
// For now the frame is the minimal one: pending display changes are applied, then a frame
// that clears the back buffer to the "Background Color" preference is begun and submitted.
// Scene drawing joins it with frame rendering.
//
// Threads: main thread, once per rendered frame (the game loop's render stage).
#pragma once

// True when a frame was built and handed over.
bool RenderBuildFrame();

// Installs what the render layer reaches through hooks: presenting, pumping window messages
// during its waits, the window's fullscreen form and client size, the loaded preferences, the
// scene switch's parking and the cache policy's video-memory figures, and the handlers of the
// render preferences that react to a change (before the preferences are attached). Called by every graphics
// start-up (a restart's too: the engine's shut-down resets the cache policy's hooks).
void RenderInstallEngineHooks();
