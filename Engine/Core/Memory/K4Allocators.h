// The two allocator policies of vertex-animation samples: K4HeapAllocator keeps sample data
// on the engine heap for as long as the sample lives; K4FastTempAllocator cuts short-lived
// blocks from the calling thread's scratch area and never frees them one by one (the area's
// owner sets its mark back instead).
//
// Invariant: a block from one policy is given back only to the same policy. Sizes are the
// caller's and may be wrong: a negative size is refused with null rather than reinterpreted.
//
// Threads: K4HeapAllocator may be used from any thread. K4FastTempAllocator acts on the
// calling thread's scratch area, so its blocks belong to that thread and live until the
// thread sets the area's mark back below them.
#pragma once

// What vertex-sample records hold to give their bytes back to the policy that made them.
class K4Allocator {
public:
    virtual ~K4Allocator() = default;
    virtual void* Alloc(int size) = 0;
    virtual void Free(void* block) = 0;
};

class K4HeapAllocator : public K4Allocator {
public:
    K4HeapAllocator() = default;
    K4HeapAllocator(const K4HeapAllocator&) = default;
    K4HeapAllocator& operator=(const K4HeapAllocator&) = default;
    ~K4HeapAllocator() override = default;

    // A block of size bytes from the engine heap (16-byte aligned); null when the heap refuses
    // or size is negative.
    void* Alloc(int size) override;
    // Returns a block from Alloc to the engine heap; null does nothing.
    void Free(void* block) override;
};

class K4FastTempAllocator : public K4Allocator {
public:
    K4FastTempAllocator() = default;
    K4FastTempAllocator(const K4FastTempAllocator&) = default;
    K4FastTempAllocator& operator=(const K4FastTempAllocator&) = default;
    ~K4FastTempAllocator() override = default;

    // A block of size bytes, 4-byte aligned, from the calling thread's scratch area; null when
    // the thread has no area, the area is locked or full, or size is negative.
    void* Alloc(int size) override;
    // Does nothing, whatever the pointer: scratch blocks are released by the area's mark.
    void Free(void* block) override;
};
