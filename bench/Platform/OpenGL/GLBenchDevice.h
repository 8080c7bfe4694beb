// The OpenGL benchmarks' one device: a headless GL device on Mesa's software rasteriser, made
// on first use and installed as the graphics platform's device for the whole run. Every
// benchmark of the program shares it (the graphics platform holds one device at a time).
//
// Threads: made and used on the benchmark thread; a benchmark that hands the device's context
// to another thread gives it back before it returns.
#pragma once

#include "GFXDevice_GL.h"
#include "Render/Device/GFXPlatform.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace glbench {

struct BenchDevice {
    std::unique_ptr<GFXDevice_GL> mpDevice;
    std::string mWhyNot;
    BenchDevice() {
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        bool noDisplay = false;
        mpDevice = GFXDevice_GL::CreateHeadless(mWhyNot, noDisplay);
        if (mpDevice != nullptr) {
            GFXPlatformInitialize(mpDevice.get());
        }
    }
};

// Null device (with the reason) where no EGL display opens.
inline BenchDevice& Device() {
    static BenchDevice sDevice;
    return sDevice;
}

} // namespace glbench
