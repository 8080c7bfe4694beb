/*
 * Copies a texture into a staging texture the CPU can map, packs the mapped rows into a tight RGB
 * buffer, and encodes such a buffer as a PNG. The two functions share no state: the vector filled
 * by the first, passed on with the same width and height, has exactly the size the second insists
 * on.
 */
#include "ScreenshotPng.h"

#include <cstdio>
#include <cstring>
#include <stb/stb_image_write.h>

bool ScreenshotReadRgb(GFXDevice& device, GFXTexture texture, int32_t width, int32_t height,
                       std::vector<uint8_t>& rgb) {
    rgb.clear();
    if (!texture || width <= 0 || height <= 0) {
        return false;
    }
    GFXTextureDesc desc;
    desc.mFormat = GFXFormat::RGBA8;
    desc.mWidth = static_cast<uint32_t>(width);
    desc.mHeight = static_cast<uint32_t>(height);
    desc.mUsage = GFXUsage::Staging;
    desc.mBindFlags = 0;
    const GFXTexture staging = device.CreateTexture(desc, nullptr);
    if (!staging) {
        return false;
    }
    bool read = false;
    device.CopyTextureRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
    GFXMapped mapped;
    if (device.Map(staging, 0, GFXMapMode::Read, mapped)) {
        const size_t columns = static_cast<size_t>(width);
        rgb.resize(columns * static_cast<size_t>(height) * 3);
        for (int32_t y = 0; y < height; ++y) {
            // Mapped rows start mRowPitch bytes apart, which can be more than width * 4, so the
            // source offset uses the pitch while the output offset uses the packed width.
            const uint8_t* row =
                static_cast<const uint8_t*>(mapped.mpData) + static_cast<size_t>(y) * mapped.mRowPitch;
            uint8_t* out = &rgb[static_cast<size_t>(y) * columns * 3];
            for (size_t x = 0; x < columns; ++x) {
                // Leaves out the fourth byte: pixel 2 goes from row bytes 8 to 10 into output
                // bytes 6 to 8.
                std::memcpy(out + x * 3, row + x * 4, 3);
            }
        }
        device.Unmap(staging, 0);
        read = true;
    }
    device.Release(staging);
    return read;
}

bool ScreenshotWritePng(const std::string& path, int32_t width, int32_t height,
                        const std::vector<uint8_t>& rgb) {
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        return false;
    }
    const std::string partial = path + ".partial";
    // The rename is reached only after a successful encode, and a failure of either step removes
    // the partial file.
    if (stbi_write_png(partial.c_str(), width, height, 3, rgb.data(), width * 3) == 0 ||
        std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
