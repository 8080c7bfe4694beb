// K4GFXResource: the reference-counted base of graphics-device resources (buffers, vertex
// states, effect parameter buffers) that the GPU may still read when the engine lets go of
// them. At count zero the release hook runs and the resource moves to the manager's unused
// list; the render thread deletes it once no frame in flight can use it (its last-used frame
// is at or below the release horizon and its last-used GPU frame is complete). Without a
// manager a resource whose count reaches zero is deleted at once.
//
// The manager (created at graphics start-up, destroyed at shut-down) keeps two intrusive
// lists under one lock: 0 live, 1 unused. No allocation happens on release. Beside them it
// keeps the retired data: CPU-side memory that recorded frames point into (parameter groups,
// say) after its owner let go of it, each piece stamped with the newest frame that may read
// it and deleted by the same sweep once the release horizon reaches that frame.
//
// Threads: any thread may add or release references and retire data; the counts and last-used
// frames change only atomically; list moves happen under the manager's lock. ProcessUnused
// runs on the render thread.
#pragma once

#include "Core/Ptr.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

// A piece of CPU-side memory waiting until no frame in flight reads it. The derived type owns
// what is kept; deleting the piece frees it. Owned by the manager from Retire on.
class K4GFXRetiredData {
public:
    K4GFXRetiredData() = default;
    virtual ~K4GFXRetiredData() = default;
    K4GFXRetiredData(const K4GFXRetiredData&) = delete;
    K4GFXRetiredData& operator=(const K4GFXRetiredData&) = delete;

private:
    friend class K4GFXResource;
    friend struct K4GFXResourceManager;
    // Under the manager's lock.
    K4GFXRetiredData* mpNext = nullptr;
    uint32_t mFrame = 0;
};

// Retired data holding one value moved in (a buffer, a vector of blocks ...).
template <class T>
class K4GFXRetiredValue final : public K4GFXRetiredData {
public:
    explicit K4GFXRetiredValue(T&& value) : mValue(std::move(value)) {}
    T mValue;
};

class K4GFXResource {
public:
    K4GFXResource();
    virtual ~K4GFXResource();
    K4GFXResource(const K4GFXResource&) = delete;
    K4GFXResource& operator=(const K4GFXResource&) = delete;

    // Adds delta; at zero runs the release hook and retires the resource. Returns the count.
    int32_t AdjustRefCount(int32_t delta);
    // Raises the last-used frame to frame (never lowers it); returns the previous value. Every
    // frame stamps each resource it draws with, so the stamp is inline and written only when it
    // rises.
    uint32_t SetLastUsedFrame(uint32_t frame) {
        uint32_t current = mLastUsedFrame.load(std::memory_order_relaxed);
        while (current < frame &&
               !mLastUsedFrame.compare_exchange_weak(current, frame, std::memory_order_relaxed)) {
        }
        return current;
    }
    void SetLastUsedGpuFrame(uint32_t frame) { mLastUsedGpuFrame.store(frame, std::memory_order_relaxed); }
    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_relaxed); }
    uint32_t GetLastUsedGpuFrame() const { return mLastUsedGpuFrame.load(std::memory_order_relaxed); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }
    int32_t GetListIndex() const { return mListIndex; }
    // The resource's number in creation order, from 1 at each graphics start-up (CreateManager):
    // draws sort by it, so their order is the same from run to run. A resource kept across a
    // restart may share its number with a newer one (only the order of equal keys changes).
    uint32_t GetId() const { return mId; }

    // Deletes the retired data stamped at or below horizon h, then the unused resources whose
    // last use is at or below h and whose GPU frame is complete (at or below g), at most 1001
    // resources per sweep. Render thread, once a pass.
    static void ProcessUnused(uint32_t h, uint32_t g);

    // Keeps data until the sweep's horizon reaches frame (the newest frame that may read it),
    // then deletes it: on the render thread, or when the manager is destroyed. Without a
    // manager it is deleted at once. Any thread; null is ignored.
    static void Retire(K4GFXRetiredData* data, uint32_t frame);
    // Retire for a value moved into new retired data.
    template <class T>
    static void RetireValue(T&& value, uint32_t frame) {
        static_assert(!std::is_lvalue_reference_v<T>, "the value is moved: pass an rvalue");
        Retire(new K4GFXRetiredValue<std::decay_t<T>>(std::move(value)), frame);
    }
    // Pieces of retired data waiting.
    static int32_t GetRetiredCount();
    // The horizon of the latest sweep: every frame at or below it has executed, so what only
    // those frames read may be reused. 0 before the first sweep; UINT32_MAX without a manager
    // (nothing is deferred then). Any thread.
    static uint32_t GetSweptHorizon();

    // The manager: CreateManager at graphics start-up; DestroyManager deletes all retired data
    // and every unused resource and unlinks the live ones, which let go of their device objects then (the
    // device goes next; a resource still held, such as a cached mesh's buffers, is deleted
    // later and must not reach it).
    static void CreateManager();
    static void DestroyManager();
    static bool HasManager();
    // Resources in list 0 (live) and list 1 (unused).
    static int32_t GetListCount(int32_t list);

protected:
    // Called once when the count reaches zero (a buffer frees its CPU copy here).
    virtual void OnRelease() {}
    // Called by DestroyManager on a live resource: its device objects go while the device exists.
    virtual void ReleaseDeviceObjects() {}

private:
    friend struct K4GFXResourceManager;
    K4GFXResource* mpPrev = nullptr;
    K4GFXResource* mpNext = nullptr;
    std::atomic<uint32_t> mLastUsedFrame{0};
    std::atomic<uint32_t> mLastUsedGpuFrame{0};
    // Under the manager's lock.
    int32_t mListIndex = -1;
    std::atomic<int32_t> mRefCount{0};
    const uint32_t mId;
};

// The reference hook of a resource type for Ptr: a Ptr<T> holds one counted reference of the
// resource (taken before an assignment lets the old one go), and the resource retires when the
// last goes. Each resource type names it in its own PtrTraits specialisation.
template <class T>
struct PtrHookGFXResource {
    static void AdjustRefCount(T* object, int32_t delta) noexcept { object->AdjustRefCount(delta); }
};
