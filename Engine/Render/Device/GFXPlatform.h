// The graphics platform front end: what the engine asks of the platform context without
// knowing it (creating it over a device, marking frames, asking whether the GPU finished a
// frame and waiting for it, capability bits, the adapter's memory figures).
//
// Threads: Initialize and Shutdown run on the main thread with the render thread parked; the
// frame calls run on the device token's holder; the queries are safe anywhere while the
// context exists.
#pragma once

#include "Render/Device/GFXMemoryStats.h"

#include <cstdint>

class GFXDevice;
class K4EffectParameterBuffer;
class K4GFXBuffer;
class K4TextureBase;

// Creates the context over device; when capability 0 is set, lowers the job scheduler's
// limited-job limit to the context's worker count.
void GFXPlatformInitialize(GFXDevice* device);
void GFXPlatformShutdown();
void GFXPlatformBeginFrame();
void GFXPlatformEndFrame();
// The capability bit; false without a context.
bool GFXPlatformHasCap(int32_t bit);
// The context's statistics, or an empty block whose figures are all zero.
GFXMemoryStats& GFXPlatformGetMemoryInfo();
uint32_t GFXPlatformGetFrameCounter();
uint32_t GFXPlatformPollCompletedFrame(bool flush);
// True without a context, for a frame not issued yet, or once the GPU finished it.
bool GFXPlatformIsFrameComplete(uint32_t frame, bool flush);
// Polls with flush until the GPU finished frame, giving the processor up progressively.
void GFXPlatformWaitForFrame(uint32_t frame);
// Copies the first byteCount bytes of buffer's device buffer (one the CPU may read) into
// destination. False, with destination untouched, when the buffer cannot be mapped for
// reading or holds fewer bytes than asked for.
bool GFXPlatformMapReadCopy(void* destination, uint64_t byteCount, K4GFXBuffer& buffer);
// The bytes of GPU memory an object of the device layer occupies: the size of its
// memory-statistics record (0 while it holds no device memory), or 0 for null.
int32_t GFXPlatformObjectGetMemorySize(const K4GFXBuffer* buffer);
int32_t GFXPlatformObjectGetMemorySize(const K4TextureBase* texture);
int32_t GFXPlatformObjectGetMemorySize(const K4EffectParameterBuffer* buffer);
