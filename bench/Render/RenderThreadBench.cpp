// Empty frames through the render thread on the null device beside the cost of one hand-off
// between two threads, in one run:
//
//   RenderEmptyFrame/RenderThread    begin, submit, a render-thread pass that clears the back
//                                    buffer, and a present per frame (real time: per frame; CPU
//                                    time: the main thread's own share)
//   SemaphorePingPong/Reference      one round trip between two threads over two semaphores
//
// Read the results as ratios: a frame should cost at most about one and a half round trips,
// the main thread's own time per frame at most about half of one.
#include "GFXDevice.h"
#include "PlatformSemaphore.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

GFXDevice* gpBenchDevice = nullptr;

void RenderEmptyFrame(benchmark::State& state) {
    std::unique_ptr<GFXDevice> device = PlatformCreateGraphicsDevice();
    device->CreateSwapChain(nullptr, 64, 64, GFXFormat::RGBA8);
    gpBenchDevice = device.get();
    GFXPlatformInitialize(device.get());
    K4GFXResource::CreateManager();
    RenderThread::Hooks hooks;
    hooks.mpPresent = [] { gpBenchDevice->Present(0); };
    RenderThread::SetHooks(hooks);
    GFXViewDesc target;
    target.mKind = GFXViewKind::RenderTarget;
    const GFXView backBuffer = device->CreateTextureView(device->GetBackBuffer(), target);
    RenderThread::Start();
    RenderThread::Resume();
    for (auto _ : state) {
        RenderThread::BeginFrame();
        // The frame clears the back buffer, so it is presented.
        static_cast<RenderFrameClear*>(RenderThread::GetCurrentRenderFrame())
            ->SetTarget(backBuffer, GFXView{});
        RenderThread::SubmitFrame();
    }
    RenderThread::Stop();
    device->Release(backBuffer);
    RenderThread::SetHooks(RenderThread::Hooks());
    K4GFXResource::DestroyManager();
    GFXPlatformShutdown();
    device->DestroySwapChain();
    gpBenchDevice = nullptr;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RenderEmptyFrame)->Name("RenderEmptyFrame/RenderThread")->UseRealTime();

void SemaphorePingPong(benchmark::State& state) {
    PlatformSemaphore ping;
    PlatformSemaphore pong;
    ping.Create(0);
    pong.Create(0);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.Wait();
            if (stop.load()) {
                return;
            }
            pong.Release(1);
        }
    });
    for (auto _ : state) {
        ping.Release(1);
        pong.Wait();
    }
    stop = true;
    ping.Release(1);
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SemaphorePingPong)->Name("SemaphorePingPong/Reference")->UseRealTime();

} // namespace
