// The script functions over rendering settings: the texture quality (how many top mips
// textures leave out) and a dump of the pooled render targets for debugging.
//
// Bad arguments raise no error: a number is truncated toward zero, anything else reads as 0.
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"

namespace {

// Textures that are loaded and idle unload and load again under the new limit.
ENGINE_SCRIPT_API(Rendering, RenderSetTextureQuality, "n") {
    const int32_t quality = args.Int(1, 0);
    args.Clear();
    RenderDevice::SetTextureQuality(quality);
    return 0;
}

// The frame built so far goes to the render thread first; the thread is then parked so the
// pool can be walked, and gets the device back with the next frame.
ENGINE_SCRIPT_API(Rendering, RenderTargetDebugDump, "") {
    args.Clear();
    RenderThread::SubmitFrame();
    RenderThread::Suspend();
    RenderTargetPool::DebugDump();
    return 0;
}

} // namespace
