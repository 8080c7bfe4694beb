// KeptParameterSet: an effect parameter set whose records (and any groups copied for it) live
// in storage of its own across frames, for the parts of a draw's parameters whose inputs
// rarely change (an object's constant group, a level's group, a batch's template chain). The
// set is built through the same EffectParameterSet calls a frame would make, only with the
// kept storage as their heap, so a kept set equals the one a frame would build from the same
// inputs.
//
// Invariant: once a frame has recorded the set (MarkRecorded) its storage is never written
// again: Rebuild puts the new set in fresh storage and retires the old storage with the newest
// frame that recorded it (K4GFXResource::Retire), and destruction retires it the same way, so
// queued frames keep reading what they recorded until they have executed. Everything the set
// links that is not in its own storage must itself outlive the frames that record the set.
//
// Lifetime: owned by the record that keeps it; moving keeps the storage in place.
// Threads: the main thread.
#pragma once

#include "Core/Memory/CVAllocator.h"
#include "Render/Frame/EffectParameterSet.h"

#include <cstdint>

class K4GFXRetiredBlock;

class KeptParameterSet {
public:
    // A fixed block handed out from the front; Free does nothing (the block goes as a whole).
    class Arena final : public CVAllocator {
    public:
        Arena(void* block, uint64_t capacity) : mpBlock(static_cast<uint8_t*>(block)), mCapacity(capacity) {}
        void* Alloc(uint64_t size, uint64_t alignment) override;
        void Free(void*) override {}

    private:
        uint8_t* mpBlock;
        uint64_t mCapacity;
        uint64_t mUsed = 0;
    };

    KeptParameterSet() = default;
    KeptParameterSet(KeptParameterSet&& other) noexcept;
    KeptParameterSet& operator=(KeptParameterSet&& other) noexcept;
    // A copy keeps nothing (the records of one owner are never shared): it builds its own on
    // first use. Assigning a copy releases what the target kept.
    KeptParameterSet(const KeptParameterSet&) noexcept {}
    KeptParameterSet& operator=(const KeptParameterSet& other) noexcept {
        if (this != &other) {
            Release();
        }
        return *this;
    }
    ~KeptParameterSet() { Release(); }

    // The kept set (empty until a build succeeded).
    const EffectParameterSet& Get() const { return mSet; }
    bool IsBuilt() const { return mpBlock != nullptr; }
    // frame reads the set's records: they stay until it has executed.
    void MarkRecorded(uint32_t frame) {
        if (frame > mRecordedFrame) {
            mRecordedFrame = frame;
        }
    }

    // Retires the current storage, then calls build(arena, set) on an empty set over fresh
    // storage of capacity bytes; the set is kept when build returns true. False (nothing kept)
    // when build failed or no storage could be had: the caller builds on the frame's heap.
    template <class Build>
    bool Rebuild(uint64_t capacity, Build&& build) {
        Release();
        if (!Allocate(capacity)) {
            return false;
        }
        Arena arena(StorageData(), capacity);
        EffectParameterSet set;
        if (!build(static_cast<CVAllocator&>(arena), set)) {
            Release();
            return false;
        }
        mSet = set;
        return true;
    }
    // Retires the storage (if any) with the newest frame that recorded it; the set becomes
    // empty.
    void Release();

private:
    static constexpr uint64_t kAlignment = 16;
    // A set's records and copied groups take a few hundred bytes; a request past this is
    // refused (the caller then builds on the frame's heap) rather than served from the heap.
    static constexpr uint64_t kMaxCapacity = uint64_t{1} << 20;
    bool Allocate(uint64_t capacity);
    void* StorageData() const;

    // A block of the graphics resource manager: retired blocks come back to later rebuilds
    // once no frame reads them, so a set rebuilt every frame takes nothing from the general
    // heap once that circulation has warmed up.
    K4GFXRetiredBlock* mpBlock = nullptr;
    EffectParameterSet mSet;
    // The newest frame that recorded the set (0: none).
    uint32_t mRecordedFrame = 0;
};
