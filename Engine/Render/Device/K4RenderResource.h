// K4RenderResource: the base of textures and fonts, deleted explicitly with QueueDelete and
// only once neither the render thread nor the GPU may still use them. The manager keeps four
// intrusive lists, each under its own lock: 0 live, 1 unused, 2 deletions waiting for the
// render thread and the GPU, 3 deletions asked for off the main thread, waiting for the main
// thread to run the release hook.
//
// Invariants: a resource is in at most one list; flag bit 0 says the release hook ran, bit 1
// that the resource never reaches the GPU (no GPU wait before deleting it); last-used frames
// only grow. Release hooks run on the main thread (or the calling thread where no render
// thread exists); deferred deletions run on the render thread.
//
// Threads: list moves happen under the owning list's lock and never hold two locks at once.
#pragma once

#include <atomic>
#include <cstdint>

class GFXFrameContext;

class K4RenderResource {
public:
    static constexpr uint32_t kFlagReleased = 0x1;
    static constexpr uint32_t kFlagNoGpu = 0x2;

    K4RenderResource();
    virtual ~K4RenderResource();
    K4RenderResource(const K4RenderResource&) = delete;
    K4RenderResource& operator=(const K4RenderResource&) = delete;

    static void SetLastUsedFrame(K4RenderResource* resource, uint32_t frame);
    // Raises the last-used frame to the context's; records the GPU frame at once where the
    // calling thread may use the device, otherwise when the context is executed.
    static void MarkUsed(K4RenderResource* resource, GFXFrameContext* context);
    // False with flag bit 1; otherwise true while the GPU has not completed the last-used GPU
    // frame.
    bool IsBusyOnGpu() const;
    // See the header comment: deletes at once, defers to the render thread, or hands over to
    // the main thread, by the calling thread.
    static void QueueDelete(K4RenderResource* resource);
    // Main thread: runs the release hooks of deletions asked for off the main thread.
    static void ProcessReleases();
    // Deletes the deferred resources at or below horizon h whose GPU frame g has completed.
    static void ProcessDeferredDeletes(uint32_t h, uint32_t g);

    uint32_t GetFlags() const { return mFlags.load(std::memory_order_relaxed); }
    void SetFlags(uint32_t flags) { mFlags.fetch_or(flags, std::memory_order_relaxed); }
    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_relaxed); }
    uint32_t GetLastUsedGpuFrame() const { return mLastUsedGpuFrame.load(std::memory_order_relaxed); }
    // The render thread's stamp when it binds the resource for the GPU frame it records (a
    // plain store: that thread alone records GPU frames, in increasing order).
    void SetLastUsedGpuFrame(uint32_t frame) { mLastUsedGpuFrame.store(frame, std::memory_order_relaxed); }
    int32_t GetListIndex() const { return mListIndex.load(std::memory_order_relaxed); }
    static int32_t GetListCount(int32_t list);
    // Graphics shut-down, main thread, with the render thread stopped and before the device
    // goes: every resource still in a list lets go of its device objects, so that none is
    // released through the dead device when the resource is deleted later (a texture a
    // resource cache still holds, say).
    static void ReleaseAllDeviceObjects();

protected:
    // Frees device-side data; runs once, on the thread QueueDelete runs it on: the main thread,
    // or the render thread (any thread before it starts) when the deletion is asked for there.
    // It must not call main-thread objects.
    virtual void OnRelease() {}
    // Called just before a deferred deletion.
    virtual void OnPreDelete() {}
    // Called by ReleaseAllDeviceObjects: device objects go while the device exists; the
    // resource must not reach the device afterwards.
    virtual void ReleaseDeviceObjects() {}

private:
    friend struct K4RenderResourceLists;
    void WaitForGpu() const;

    K4RenderResource* mpPrev = nullptr;
    K4RenderResource* mpNext = nullptr;
    std::atomic<uint32_t> mLastUsedFrame{0};
    std::atomic<int32_t> mListIndex{-1};
    std::atomic<uint32_t> mFlags{0};
    std::atomic<uint32_t> mLastUsedGpuFrame{0};
};
