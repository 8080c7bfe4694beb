// What the render library registers at start-up: the descriptions of its reflected types (the
// texture resource and its records, buffers, vertex states, their handles and containers, the
// blend-mode enumeration and its handle, a scene's baked light data, the light-probe resource
// with its tetrahedral mesh and the records of its older layout), the device's default render
// state as the one a render state made by reflection starts with, and the hooks through which
// the resource system reaches textures and GPU memory (which class is the texture class,
// whether a texture still streams, marking a texture used in the frame being built, freeing
// pooled graphics memory).
//
// Threads: main thread, at start-up (step 9, as the scene types are); running it again after
// an engine restart registers everything again.
#pragma once

#include <cstdint>

void RegisterRenderTypes();
// Fills the texture and graphics-memory entries of the loader's and the cache policy's hooks,
// and gives texture streaming its memory-pressure query (IsTextureMemoryTight).
void InstallRenderResourceHooks();
// Whether memory is tight for texture streaming (reads then take one region at a time): a
// low-memory warning in this frame, or the engine heap past 90% of its budget.
bool IsTextureMemoryTight();
// Frees the graphics resource manager's recycled blocks, dynamic draw data at least 8 frames
// old (up to about bytes less what went already), then pooled render
// targets and dynamic-cache entries, least recently used first, until about bytes were freed;
// parks the render thread while it does, unless the caller may use the device. Returns the
// bytes freed.
uint64_t ReleaseGraphicsMemory(uint64_t bytes);
