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
// it and deleted by the same sweep once the release horizon reaches that frame. Retired blocks
// (storage replaced every frame, such as a parameter group's copy) are not deleted but kept on
// free lists by size class, up to kRecycledBytesLimit bytes, for the next TakeBlock: once the
// circulation has warmed up, replacing such storage takes nothing from the general heap. A block
// joins a free list only after the sweep passed its frame, so a block handed out again is never
// one a queued frame still reads. Each class is kept at what the deepest pipeline keeps out:
// RenderThread::kRecycleDepth frames of the most blocks of the class retired with one frame's
// stamp (at least one). A take that finds the class short makes the missing blocks at once and
// puts them on its free list, within the bound; so a class that warmed up while few frames were
// in flight does not grow again when a load spike queues more.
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
    friend class K4GFXRetiredBlock;
    friend struct K4GFXResourceManager;
    // Under the manager's lock.
    K4GFXRetiredData* mpNext = nullptr;
    uint32_t mFrame = 0;
    // The free list a block goes back to; -1: deleted when swept (every other piece, and a
    // block above the largest size class).
    int32_t mSizeClass = -1;
};

// Bytes behind their own retired-data node, in one block of the engine heap: storage that
// recorded frames read and that is replaced often. Made by K4GFXResource::TakeBlock (which
// hands out a recycled block when one of the size class is free) and given back with Retire.
// The data is 16-byte aligned; its contents are undefined when taken.
class K4GFXRetiredBlock final : public K4GFXRetiredData {
public:
    static constexpr uint64_t kAlignment = 16;
    // The smallest size class (bytes) and the number of classes, each twice the one before:
    // 64 bytes to 256 KiB.
    static constexpr uint64_t kSmallestClassBytes = 64;
    static constexpr int32_t kSizeClassCount = 13;

    void* GetData() { return reinterpret_cast<uint8_t*>(this) + kHeaderBytes; }
    uint64_t GetCapacity() const { return mCapacity; }

    // The block came from the engine heap, not from operator new.
    static void operator delete(void* block);

private:
    friend class K4GFXResource;
    friend struct K4GFXResourceManager;
    static constexpr uint64_t kHeaderBytes = 32;
    K4GFXRetiredBlock(uint64_t capacity, int32_t sizeClass) noexcept : mCapacity(capacity) {
        mSizeClass = sizeClass;
    }
    uint64_t mCapacity;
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
    // A block of at least bytes bytes: a free one of the size class bytes falls in, else a new
    // one from the engine heap (with the spares the class lacks, see above). Null when the heap
    // refuses (or bytes is absurd). Hand it back with Retire, stamped with the newest frame that
    // may read it (0: none). Any thread.
    static K4GFXRetiredBlock* TakeBlock(uint64_t bytes);
    // Frees every block waiting on the free lists; the bytes freed. Any thread.
    static uint64_t ReleaseRecycledBlocks();
    // The bytes of the blocks waiting on the free lists (at most kRecycledBytesLimit).
    static uint64_t GetRecycledBytes();
    static constexpr uint64_t kRecycledBytesLimit = uint64_t{4} << 20;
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
