// SoundMessageQueue: one direction of traffic between the main thread and the audio thread.
// The producer appends typed messages to a private buffer and publishes the whole buffer at
// once with one atomic pointer exchange; the consumer takes the published buffer and runs one
// handler per message. The two threads never share sound state under a lock during normal
// work: everything either side needs of the other travels as messages.
//
// A message, packed back to back with the next and with no padding (host byte order):
//
//   bytes 0..7     type id (names the message type; ids never leave the process)
//   bytes 8..15    payload size in bytes (may be 0)
//   bytes 16..     payload, copied verbatim
//
// Payloads are plain bytes (scalars, symbols, raw pointers into the sender's memory where a
// reply is expected) and may sit at any address: handlers copy fields out with memcpy.
//
// Invariant: the write, read, spare and other-thread pointers always name four distinct
// buffers. The published pointer is null when nothing waits for the consumer, otherwise it
// names the spare buffer.
//
// Threads: exactly one producer posts to the write buffer and flushes; exactly one consumer
// takes. Any number of other threads may post through the other-thread buffer (of a queue
// that has one) under its lock; Flush takes that lock only to swap the buffer in. The spare
// buffer passes between the two sides through the published pointer: the producer touches it
// only while published is null, the consumer only between reading published non-null and
// storing null, with release and acquire ordering on each hand-over.
//
// Overflow: a queue that grows (the command and report queues) doubles a full buffer, with a
// diagnostic, up to 16 times its first size; past that the message is dropped with a
// diagnostic. A queue that flushes when full (the request queue) publishes what it holds and
// waits for the consumer to take it before posting, so no request goes unanswered.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CriticalSection.h"

class PlatformEvent;

// One buffer of a queue: storage from the engine heap, its capacity and the bytes filled.
// Owned by its queue; which thread may touch it follows from the queue pointer naming it.
class SoundMessageBuffer {
public:
    static constexpr uint64_t kHeaderBytes = 16;

    SoundMessageBuffer() = default;
    ~SoundMessageBuffer();
    SoundMessageBuffer(const SoundMessageBuffer&) = delete;
    SoundMessageBuffer& operator=(const SoundMessageBuffer&) = delete;

    // Gives the buffer capacity bytes of storage and lets it grow up to maxCapacity (equal to
    // capacity for a buffer that never grows). False when the heap refuses.
    bool Allocate(uint64_t capacity, uint64_t maxCapacity);

    // Appends one message. A message that does not fit grows the buffer when it may grow;
    // otherwise (or past the growth limit, or when the heap refuses) it is dropped with a
    // diagnostic, nothing is written and the result is false.
    // Inline: posting is the hot path of every frame, a bounds check and a copy.
    bool Post(uint64_t typeId, const void* payload, uint64_t size) {
        if (!Fits(size)) {
            return PostGrowing(typeId, payload, size);
        }
        Write(typeId, payload, size);
        return true;
    }
    bool PostEmpty(uint64_t typeId) { return Post(typeId, nullptr, 0); }

    // True when a message of size payload bytes fits into the space left without growing.
    bool Fits(uint64_t size) const {
        const uint64_t left = mCapacity - mUsed;
        return left >= kHeaderBytes && size <= left - kHeaderBytes;
    }
    bool IsEmpty() const { return mUsed == 0; }
    void Clear() { mUsed = 0; }
    uint64_t GetUsed() const { return mUsed; }
    uint64_t GetCapacity() const { return mCapacity; }
    const uint8_t* GetData() const { return mpData; }

    // Walks the messages. cursor is a payload pointer, null before the first message; on true
    // it names the next message's payload and typeId and size describe it; false at the end.
    bool NextMessage(const uint8_t*& cursor, uint64_t& typeId, uint64_t& size) const;

private:
    void Write(uint64_t typeId, const void* payload, uint64_t size) {
        uint8_t* at = mpData + mUsed;
        std::memcpy(at, &typeId, 8);
        std::memcpy(at + 8, &size, 8);
        if (size != 0) {
            std::memcpy(at + kHeaderBytes, payload, size);
        }
        mUsed += kHeaderBytes + size;
    }
    // The slow path of Post: grows the buffer or drops the message.
    bool PostGrowing(uint64_t typeId, const void* payload, uint64_t size);
    bool Grow(uint64_t needed);

    uint8_t* mpData = nullptr;
    uint64_t mCapacity = 0;
    uint64_t mUsed = 0;
    uint64_t mMaxCapacity = 0;
};

// A message handler: the consumer's context object and the message's payload (size bytes,
// any alignment).
using SoundMessageHandler = void (*)(void* context, const uint8_t* payload, uint64_t size);

struct SoundMessageHandlerEntry {
    uint64_t mTypeId;
    SoundMessageHandler mHandler;
};

// The handlers of one consumer by type id, filled once by the consumer's owner from static
// tables before the first dispatch and only read afterwards. A type id added twice keeps the
// handler added last.
class SoundMessageHandlerMap {
public:
    void Add(const SoundMessageHandlerEntry* entries, uint64_t count);
    // The handler of typeId, or null when it has none.
    SoundMessageHandler Find(uint64_t typeId) const;

private:
    // Sorted by type id.
    std::vector<SoundMessageHandlerEntry> mEntries;
};

class SoundMessageQueue {
public:
    enum class Overflow : uint8_t {
        kGrow,         // a full buffer grows, up to kGrowthLimit times its first size
        kFlushAndWait, // a full write buffer is published and taken before the post
    };
    static constexpr uint64_t kGrowthLimit = 16;

    // Three buffers of capacity bytes, and a fourth for other threads when
    // withOtherThreadBuffer is set. If the heap refuses, every buffer has capacity 0 and every
    // post is dropped.
    SoundMessageQueue(uint64_t capacity, bool withOtherThreadBuffer, Overflow overflow);
    ~SoundMessageQueue();
    SoundMessageQueue(const SoundMessageQueue&) = delete;
    SoundMessageQueue& operator=(const SoundMessageQueue&) = delete;

    // The event a flush-and-wait queue signals when it publishes a full buffer from Post (the
    // consumer's wake event); null signals nothing. Set before the first post.
    void SetWakeEvent(PlatformEvent* wakeEvent) { mpWakeEvent = wakeEvent; }

    // Producer: appends to the write buffer (see Overflow above).
    bool Post(uint64_t typeId, const void* payload, uint64_t size) {
        if (mOverflow == Overflow::kFlushAndWait && !mpWrite->Fits(size) && !mpWrite->IsEmpty()) {
            // Publish what is queued and let the consumer take it; the emptied write buffer
            // then holds the message unless it is larger than a whole buffer.
            FlushAndWait(mpWakeEvent);
        }
        return mpWrite->Post(typeId, payload, size);
    }
    bool PostEmpty(uint64_t typeId) { return Post(typeId, nullptr, 0); }

    // Other threads: enter the lock and post to the returned buffer, then unlock. Only for a
    // queue made with the other-thread buffer.
    SoundMessageBuffer& LockOtherThreadBuffer();
    void UnlockOtherThreadBuffer();
    // LockOtherThreadBuffer, one Post, UnlockOtherThreadBuffer.
    bool PostFromOtherThread(uint64_t typeId, const void* payload, uint64_t size);

    // Producer: publishes the write buffer when it holds messages, then moves what other
    // threads posted into the write buffer, to go out with the next flush. False, publishing
    // nothing and keeping every message in order, while the previous publication has not
    // been taken; true otherwise, even when there was nothing to publish.
    bool Flush();
    // True when the consumer has taken everything published so far.
    bool IsDrained() const { return mpPublished.load(std::memory_order_acquire) == nullptr; }
    // Producer: waits until drained, flushes, signals wakeEvent (when given), waits until the
    // consumer has taken the buffer.
    void FlushAndWait(PlatformEvent* wakeEvent);

    // Consumer: the newly published buffer, or null when nothing was published. The consumer
    // must be done with the buffer it took before.
    const SoundMessageBuffer* Take();
    // Consumer: takes the published buffer and runs the handler of each message in order.
    // A type id without a handler ends the walk and drops the rest of the buffer. False when
    // nothing was published.
    bool Dispatch(const SoundMessageHandlerMap& handlers, void* context);
    // Validating builds: the four buffer pointers name four distinct buffers, each within its
    // capacity, and the published pointer is null or the spare buffer. While neither side
    // runs (tests).
    void Validate() const;

private:
    SoundMessageBuffer mBuffers[4];
    // The producer's buffer; producer only.
    SoundMessageBuffer* mpWrite = &mBuffers[0];
    // The buffer the consumer walks; consumer only.
    SoundMessageBuffer* mpRead = &mBuffers[1];
    // The buffer in transit; see the thread rules above.
    SoundMessageBuffer* mpSpare = &mBuffers[2];
    // The buffer other threads post to; under mLock.
    SoundMessageBuffer* mpOtherThread = &mBuffers[3];
    // The last published buffer until the consumer takes it.
    std::atomic<SoundMessageBuffer*> mpPublished{nullptr};
    PlatformEvent* mpWakeEvent = nullptr;
    const bool mHasOtherThreadBuffer;
    const Overflow mOverflow;
    CriticalSection mLock{4000};
};
