/*
 * Forwards engine requests to the single GFXPlatformContext, fetching it again on every request
 * and giving a neutral answer (false, 0, complete or zero figures) while none exists. Initialize
 * has to run before the frame calls have an effect. Frame completion takes two paths: the device
 * token's holder polls the GPU queries, while other threads read the number the last poll stored.
 * The buffer copy and the object size queries work only on the object handed in.
 */
#include "Render/Device/GFXPlatform.h"

#include "Core/Job/JobScheduler.h"
#include "PlatformThreading.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4TextureGPU.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include <cstring>

namespace {

// What callers read while no context exists: every figure zero.
GFXMemoryStats& EmptyStats() {
    // Built on the first call that finds no context; C++ makes this one-time construction
    // thread-safe.
    static GFXMemoryStats sEmpty;
    return sEmpty;
}

} // namespace

// Create makes nothing for a null device, hence the null test before the capability is read.
void GFXPlatformInitialize(GFXDevice* device) {
    GFXPlatformContext::Create(device);
    GFXPlatformContext* context = GFXPlatformContext::Get();
    if (context != nullptr && context->HasCap(eGFXCap_WorkerLimit)) {
        JobScheduler::SetWorkerLimit(static_cast<uint32_t>(context->GetWorkerCount()));
    }
}

void GFXPlatformShutdown() {
    // Texture requests not yet streamed have no device left to stream into.
    GFXFrameContext::ClearGlobalTextureRequests();
    GFXPlatformContext::Destroy();
}

void GFXPlatformBeginFrame() {
    if (GFXPlatformContext* context = GFXPlatformContext::Get()) {
        context->BeginFrame();
    }
}

void GFXPlatformEndFrame() {
    if (GFXPlatformContext* context = GFXPlatformContext::Get()) {
        context->EndFrame();
    }
}

bool GFXPlatformHasCap(int32_t bit) {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    return context != nullptr && context->HasCap(bit);
}

GFXMemoryStats& GFXPlatformGetMemoryInfo() {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    return context != nullptr ? context->GetMemoryStats() : EmptyStats();
}

uint32_t GFXPlatformGetFrameCounter() {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    return context != nullptr ? context->GetFrameCounter() : 0;
}

uint32_t GFXPlatformPollCompletedFrame(bool flush) {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    if (context == nullptr) {
        return 0;
    }
    // Only the device token's holder may ask the device; others read the last answer.
    return RenderThread::CanUseDevice() ? context->PollCompletedFrame(flush)
                                        : context->GetLastCompletedFrame();
}

// Numbers are handed out at EndFrame: with the counter at 5, frame 5 answers true without a poll,
// while frame 4 needs a last completed frame of 4 or more.
bool GFXPlatformIsFrameComplete(uint32_t frame, bool flush) {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    if (context == nullptr || frame >= context->GetFrameCounter()) {
        return true;
    }
    return GFXPlatformPollCompletedFrame(flush) >= frame;
}

// A caller without the device token only rereads the stored number, so its wait ends only after
// the token's holder has polled.
void GFXPlatformWaitForFrame(uint32_t frame) {
    for (uint32_t tries = 0; !GFXPlatformIsFrameComplete(frame, true); ++tries) {
        if (tries < 1000) {
            PlatformYieldProcessor();
        } else if (tries < 1010) {
            PlatformSwitchToThread();
        } else if (tries < 1020) {
            PlatformSleep(0);
        } else {
            PlatformSleep(1);
        }
    }
}

bool GFXPlatformMapReadCopy(void* destination, uint64_t byteCount, K4GFXBuffer& buffer) {
    // The callback is a lambda without captures, so its inputs and its result travel through
    // userData. The struct lives on this stack frame, so the callback has to run before MapRead
    // returns.
    struct Copy {
        void* mpDestination;
        uint64_t mByteCount;
        bool mbCopied;
    } copy{destination, byteCount, false};
    const bool mapped = buffer.MapRead(
        [](const uint8_t* data, uint64_t bytes, void* userData) {
            auto* c = static_cast<Copy*>(userData);
            // All or nothing: a buffer shorter than the request copies no bytes at all, and
            // mbCopied stays false.
            if (c->mByteCount <= bytes) {
                std::memcpy(c->mpDestination, data, c->mByteCount);
                c->mbCopied = true;
            }
        },
        0, &copy);
    return mapped && copy.mbCopied;
}

int32_t GFXPlatformObjectGetMemorySize(const K4GFXBuffer* buffer) {
    return buffer != nullptr ? buffer->GetMemoryRecord().mSize : 0;
}

int32_t GFXPlatformObjectGetMemorySize(const K4TextureBase* texture) {
    return texture != nullptr ? texture->mMemory.mSize : 0;
}

int32_t GFXPlatformObjectGetMemorySize(const K4EffectParameterBuffer* buffer) {
    return buffer != nullptr ? buffer->GetMemoryRecord().mSize : 0;
}
