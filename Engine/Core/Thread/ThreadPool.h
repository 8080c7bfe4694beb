// ThreadPool: the interface of a pool of named worker threads that run work items (a
// callback and one user-data pointer) in first-in, first-out order. Unlike the job scheduler
// it knows no priorities, classes or dependencies: an item is queued, one idle worker takes
// it and calls it. ThreadPool_Default is the implementation.
//
// The engine keeps a table of default pools, made at start-up by ThreadPoolCreateDefault and
// deleted at shut-down by ThreadPoolDestroyDefault: one entry, pool 0 "HTTP", with two
// workers. The table is touched only by the main thread, while starting up and shutting
// down; ThreadPoolGetDefault may be called in between from any thread.
//
// WorkItem blocks come from the size-class pool of their size; a pool owns the items in its
// queue, a WorkBatch the items in the batch, and each frees what it still holds when it dies.
#pragma once

#include <cstdint>

// One queued call: links of the queue or batch it sits in, the callback and its argument.
struct WorkItem {
    using Callback = void (*)(void* userData);

    WorkItem* mpPrev;
    WorkItem* mpNext;
    Callback mpCallback;
    void* mpUserData;

    // A block of the size-class pool for WorkItem with the fields set and the links
    // cleared; null when no block could be had.
    static WorkItem* Alloc(Callback callback, void* userData);
    // Returns the block to its pool; null does nothing.
    static void Free(WorkItem* item);
};

// A caller's local list of items, filled by ThreadPool::AddToBatch without any lock and
// handed over whole by ThreadPool::QueueBatch, which leaves it empty. Items still in the
// batch when it dies are freed without being called. Used by one thread at a time.
struct WorkBatch {
    WorkBatch() = default;
    ~WorkBatch();
    WorkBatch(const WorkBatch&) = delete;
    WorkBatch& operator=(const WorkBatch&) = delete;

    // Appends an item at the end.
    void Append(WorkItem* item);
    // Unlinks and returns the first item; null when empty.
    WorkItem* TakeFirst();

    int32_t mCount = 0;
    WorkItem* mpFirst = nullptr;
    WorkItem* mpLast = nullptr;
};

class ThreadPool {
public:
    // Joins the workers; see the implementation for what happens to queued items.
    virtual ~ThreadPool() = default;

    // How many of the requested workers are not running a callback right now; a hint only,
    // stale as soon as it is read.
    virtual int32_t GetIdleEstimate() = 0;
    // A value stored for callers and reported back; the pool does not use it.
    virtual int32_t GetSetting() = 0;
    // The requested worker count.
    virtual int32_t GetThreadCount() = 0;
    virtual bool SetSetting(int32_t value) = 0;
    // Records count as the requested worker count and starts workers until the pool has
    // that many; it never stops workers. flags become the workers' thread-context flags.
    virtual bool SetThreadCount(int32_t count, int32_t threadFlags) = 0;
    // Bytes of scratch area for workers started from now on.
    virtual void SetScratchSize(int32_t bytes) = 0;
    // Appends a new item to batch (no lock taken).
    virtual bool AddToBatch(WorkBatch& batch, WorkItem::Callback callback, void* userData) = 0;
    // Appends a new item to the queue and wakes one worker.
    virtual bool QueueWorkItem(WorkItem::Callback callback, void* userData) = 0;
    // Moves every item of batch, in order, to the end of the queue and wakes as many
    // workers; the batch ends empty. An empty batch does nothing.
    virtual void QueueBatch(WorkBatch& batch) = 0;
    // Nested stop and restart of every worker; each returns the new nesting count.
    virtual int32_t Pause() = 0;
    virtual int32_t Resume() = 0;

protected:
    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
};

// The default-pool table.
constexpr int32_t kDefaultThreadPoolCount = 1;
// Makes every missing default pool (pool 0, "HTTP"), then gives pool 0 a worker scratch
// size of 0x4000 bytes and two workers.
void ThreadPoolCreateDefault();
// Deletes the default pools and clears their entries.
void ThreadPoolDestroyDefault();
// The pool of entry index; null for an empty entry or an index outside the table.
ThreadPool* ThreadPoolGetDefault(int32_t index);
