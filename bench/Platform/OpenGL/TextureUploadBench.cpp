// Texture uploads on the OpenGL back end (headless, on Mesa's software rasteriser), in one run:
//
//   TextureUpload/FrameContext/<f>   a frame records the upload of a whole 1024 x 1024 surface
//                                    (lending it the caller's bytes) and executes it on the
//                                    device, which writes the texture from them
//   TextureUpload/Reference/<f>      glTextureSubImage2D (glCompressedTextureSubImage2D for BC1)
//                                    of the same bytes into a texture of the same format
//
// f is 0 for RGBA8 (4 MiB), 1 for BC1 (512 KiB). Every iteration ends with glFinish, so both
// count the driver's whole copy. Read the result as a ratio: an upload through the frame should
// cost at most about twice the raw call. Skips where no EGL display opens.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GL/glext.h>

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_GL.h"
#include "GLBenchDevice.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/K4TextureGPU.h"
#include "Render/Device/SurfaceFormat.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;

using glbench::BenchDevice;
using glbench::Device;

bool Compressed(int64_t format) {
    return format == 1;
}

// The bytes of one surface: a counting pattern (its values do not matter to either path).
std::vector<uint8_t> SurfaceBytes(int64_t format) {
    std::vector<uint8_t> bytes(Compressed(format) ? kSide * kSide / 2 : kSide * kSide * 4);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

void FrameContextUpload(benchmark::State& state) {
    BenchDevice& device = Device();
    if (device.mpDevice == nullptr) {
        state.SkipWithError(("no GL device: " + device.mWhyNot).c_str());
        return;
    }
    const int32_t format = Compressed(state.range(0)) ? eSurface_DXT1 : eSurface_RGBA8;
    const std::vector<uint8_t> bytes = SurfaceBytes(state.range(0));
    K4TextureCreateParams params;
    params.mFormat = format;
    params.mWidth = kSide;
    params.mHeight = kSide;
    params.mMipCount = 1;
    K4Texture texture;
    LinearHeap heap; // the engine's frame heaps: uploads above half a page take memory of their own
    GFXRenderStatistics statistics;
    int32_t shortfall[2] = {};
    uint32_t frame = 1;
    // The first upload makes the device texture; the timed ones write it.
    const auto upload = [&] {
        heap.Reset();
        GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, frame, frame - 1);
        const bool recorded =
            context->UploadTexture(&texture, bytes.data(), &params, 0, 0, kSide, kSide, format);
        const int32_t result = context->Execute(*device.mpDevice, shortfall, statistics, false, frame, 0);
        context->~GFXFrameContext();
        ++frame;
        glFinish();
        return recorded && result == 0;
    };
    if (!upload() || !texture.HasGPUResource()) {
        state.SkipWithError("the texture could not be made");
        return;
    }
    for (auto _ : state) {
        if (!upload()) {
            state.SkipWithError("an upload failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(FrameContextUpload)
    ->Name("TextureUpload/FrameContext")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void RawUpload(benchmark::State& state) {
    BenchDevice& device = Device();
    if (device.mpDevice == nullptr) {
        state.SkipWithError(("no GL device: " + device.mWhyNot).c_str());
        return;
    }
    const bool compressed = Compressed(state.range(0));
    const std::vector<uint8_t> bytes = SurfaceBytes(state.range(0));
    // The device's context is current on this thread: the raw calls go to the same driver.
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, 1, compressed ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_RGBA8, kSide, kSide);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (auto _ : state) {
        if (compressed) {
            glCompressedTextureSubImage2D(name, 0, 0, 0, kSide, kSide, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                                          static_cast<GLsizei>(bytes.size()), bytes.data());
        } else {
            glTextureSubImage2D(name, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        }
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR) {
        state.SkipWithError("the raw upload reported a GL error");
    }
    glDeleteTextures(1, &name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(RawUpload)->Name("TextureUpload/Reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
