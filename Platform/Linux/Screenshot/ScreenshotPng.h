// The engine program's screenshots: the pixels of an RGBA8 texture (the back buffer) read back
// through a staging copy, and their writing as an RGB PNG file that replaces the old file only
// once complete (it is written beside its place and renamed over it).
//
// Threads: ScreenshotReadRgb makes device calls, so its caller holds the device's context (the
// render thread parked, the device token taken); ScreenshotWritePng touches no device and runs
// on any thread.
#pragma once

#include "GFXDevice.h"

#include <cstdint>
#include <string>
#include <vector>

// The width x height RGB pixels of texture's first subresource, rows from the top, into rgb;
// false (rgb emptied) when the staging copy cannot be made or mapped.
bool ScreenshotReadRgb(GFXDevice& device, GFXTexture texture, int32_t width, int32_t height,
                       std::vector<uint8_t>& rgb);

// Writes width x height RGB pixels (rows from the top) to path as a PNG; false, leaving
// whatever was at path as it was, when it cannot be written.
bool ScreenshotWritePng(const std::string& path, int32_t width, int32_t height,
                        const std::vector<uint8_t>& rgb);
