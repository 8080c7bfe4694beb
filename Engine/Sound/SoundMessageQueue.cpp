/*
 * Messages are appended back to back into growable byte buffers, handed from one thread to another
 * by swapping buffer pointers, and walked there with one handler call per message. Flush trades
 * the filled write buffer for the spare one and publishes it; Take trades the consumer's finished
 * buffer for the published one and stores null, which lets the producer flush again. Buffers
 * therefore circulate between the roles and no message is copied after it is posted. The consumer
 * never clears a buffer: the producer does so when it gets one back.
 */
#include "SoundMessageQueue.h"

#include "Core/Memory/EngineHeap.h"
#include "PlatformEvent.h"
#include "SoundSpinWait.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

SoundMessageBuffer::~SoundMessageBuffer() {
    EngineHeap::Free(mpData);
}

// Capacity 0 serves as a plain release: the old storage is freed and every field stays 0. The same
// state remains when the heap refuses, and in it Fits and Grow both fail, so posts are dropped
// without touching the null pointer.
bool SoundMessageBuffer::Allocate(uint64_t capacity, uint64_t maxCapacity) {
    EngineHeap::Free(mpData);
    mpData = nullptr;
    mCapacity = 0;
    mUsed = 0;
    mMaxCapacity = 0;
    if (capacity == 0) {
        return true;
    }
    mpData = static_cast<uint8_t*>(EngineHeap::Alloc(capacity, 16));
    if (mpData == nullptr) {
        return false;
    }
    mCapacity = capacity;
    mMaxCapacity = std::max(capacity, maxCapacity);
    return true;
}

bool SoundMessageBuffer::Grow(uint64_t needed) {
    if (needed > mMaxCapacity || mpData == nullptr) {
        return false;
    }
    uint64_t capacity = mCapacity;
    while (capacity < needed) {
        // Comparing with half the limit keeps the doubling from passing it. With 1024 bytes, a
        // limit of 16384 and 5000 needed, the capacity goes 2048, 4096, 8192. The loop ends
        // because needed is at most the limit.
        capacity = capacity > mMaxCapacity / 2 ? mMaxCapacity : capacity * 2;
    }
    // The result is held apart until it is known to be non-null, so a refusal leaves mpData and
    // mCapacity unchanged.
    void* grown = EngineHeap::Resize(mpData, capacity);
    if (grown == nullptr) {
        return false;
    }
    std::fprintf(stderr, "SoundMessageQueue: a full buffer grows from %" PRIu64 " to %" PRIu64 " bytes\n",
                 mCapacity, capacity);
    mpData = static_cast<uint8_t*>(grown);
    mCapacity = capacity;
    return true;
}

bool SoundMessageBuffer::PostGrowing(uint64_t typeId, const void* payload, uint64_t size) {
    // Sizes up to the growth limit cannot overflow: the limit is far below 2^63.
    const bool representable = size <= mMaxCapacity && mUsed + kHeaderBytes <= mMaxCapacity - size;
    // The range test must come first, since it keeps the sum passed to Grow from wrapping. With a
    // limit of 16384 and 1000 bytes used, the largest payload accepted is 15368.
    if (!representable || !Grow(mUsed + kHeaderBytes + size)) {
        std::fprintf(stderr, "SoundMessageQueue: a message of %" PRIu64 " bytes does not fit; dropped\n",
                     size);
        return false;
    }
    Write(typeId, payload, size);
    return true;
}

bool SoundMessageBuffer::NextMessage(const uint8_t*& cursor, uint64_t& typeId, uint64_t& size) const {
    uint64_t offset = 0;
    if (cursor != nullptr) {
        uint64_t previousSize = 0;
        // The payload size sits in the 8 bytes just before the payload. A first message of 4 bytes
        // has its payload at 16, so the next header starts at 20 and its payload at 36. That
        // offset is unaligned, hence memcpy.
        std::memcpy(&previousSize, cursor - 8, 8);
        offset = static_cast<uint64_t>(cursor - mpData) + previousSize;
    }
    // The producer wrote every message whole, so a header that starts before the end ends
    // before it too.
    if (mUsed < kHeaderBytes || offset >= mUsed) {
        return false;
    }
    const uint8_t* at = mpData + offset;
    std::memcpy(&typeId, at, 8);
    std::memcpy(&size, at + 8, 8);
    cursor = at + kHeaderBytes;
    return true;
}

void SoundMessageHandlerMap::Add(const SoundMessageHandlerEntry* entries, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const SoundMessageHandlerEntry& entry = entries[i];
        // Inserting at the lower bound keeps the entries sorted, which the binary search in Find
        // depends on.
        auto at =
            std::lower_bound(mEntries.begin(), mEntries.end(), entry.mTypeId,
                             [](const SoundMessageHandlerEntry& e, uint64_t id) { return e.mTypeId < id; });
        if (at != mEntries.end() && at->mTypeId == entry.mTypeId) {
            at->mHandler = entry.mHandler;
        } else {
            mEntries.insert(at, entry);
        }
    }
}

SoundMessageHandler SoundMessageHandlerMap::Find(uint64_t typeId) const {
    auto at = std::lower_bound(mEntries.begin(), mEntries.end(), typeId,
                               [](const SoundMessageHandlerEntry& e, uint64_t id) { return e.mTypeId < id; });
    return at != mEntries.end() && at->mTypeId == typeId ? at->mHandler : nullptr;
}

SoundMessageQueue::SoundMessageQueue(uint64_t capacity, bool withOtherThreadBuffer, Overflow overflow)
    : mHasOtherThreadBuffer(withOtherThreadBuffer), mOverflow(overflow) {
    const uint64_t maxCapacity = overflow == Overflow::kGrow ? capacity * kGrowthLimit : capacity;
    bool allocated = true;
    for (int i = 0; i < 3; ++i) {
        allocated = allocated && mBuffers[i].Allocate(capacity, maxCapacity);
    }
    if (withOtherThreadBuffer) {
        allocated = allocated && mBuffers[3].Allocate(capacity, maxCapacity);
    }
    if (!allocated) {
        std::fprintf(stderr, "SoundMessageQueue: no memory for its buffers\n");
        // One missing buffer is enough to empty them all: buffers change roles at each flush, so a
        // partial set would take some posts and drop others.
        for (SoundMessageBuffer& buffer : mBuffers) {
            buffer.Allocate(0, 0);
        }
    }
}

// The owner destroys the queue after both threads are done with it.
SoundMessageQueue::~SoundMessageQueue() = default;

SoundMessageBuffer& SoundMessageQueue::LockOtherThreadBuffer() {
    // The pointer is read only after entering the lock because Flush may swap it. The returned
    // reference is valid until the unlock.
    mLock.Enter();
    return *mpOtherThread;
}

void SoundMessageQueue::UnlockOtherThreadBuffer() {
    mLock.Leave();
}

bool SoundMessageQueue::PostFromOtherThread(uint64_t typeId, const void* payload, uint64_t size) {
    SoundMessageBuffer& buffer = LockOtherThreadBuffer();
    const bool posted = buffer.Post(typeId, payload, size);
    UnlockOtherThreadBuffer();
    return posted;
}

bool SoundMessageQueue::Flush() {
    // Until the consumer has stored null, the spare buffer is still its to swap, so nothing may be
    // touched here.
    if (!IsDrained()) {
        return false;
    }
    if (!mpWrite->IsEmpty()) {
        std::swap(mpWrite, mpSpare);
        // Release: the consumer that reads this pointer sees the buffer's contents and the
        // producer's last use of the spare pointer.
        mpPublished.store(mpSpare, std::memory_order_release);
        // After the swap this is the buffer the consumer finished with, not the one just
        // published.
        mpWrite->Clear();
    }
    if (mHasOtherThreadBuffer) {
        mLock.Enter();
        if (!mpOtherThread->IsEmpty()) {
            // The write buffer is empty at this point, so the swap loses nothing and gives the
            // other threads an empty buffer.
            std::swap(mpWrite, mpOtherThread);
        }
        mLock.Leave();
    }
    return true;
}

// The wait ends when the consumer takes the buffer, not when its handlers have run. Calling this
// on the consumer's own thread would never return if anything was published.
void SoundMessageQueue::FlushAndWait(PlatformEvent* wakeEvent) {
    SoundSpinWait before;
    while (!IsDrained()) {
        before.Pause();
    }
    Flush();
    if (wakeEvent != nullptr) {
        wakeEvent->Set();
    }
    SoundSpinWait after;
    while (!IsDrained()) {
        after.Pause();
    }
}

const SoundMessageBuffer* SoundMessageQueue::Take() {
    SoundMessageBuffer* published = mpPublished.load(std::memory_order_acquire);
    if (published == nullptr) {
        return nullptr;
    }
    // This must precede the null store, after which the producer may swap mpSpare itself.
    std::swap(mpRead, mpSpare);
    // Release: the producer that sees null may reuse the consumer's previous buffer.
    mpPublished.store(nullptr, std::memory_order_release);
    return mpRead;
}

bool SoundMessageQueue::Dispatch(const SoundMessageHandlerMap& handlers, void* context) {
    const SoundMessageBuffer* buffer = Take();
    if (buffer == nullptr) {
        return false;
    }
    const uint8_t* cursor = nullptr;
    uint64_t typeId = 0;
    uint64_t size = 0;
    while (buffer->NextMessage(cursor, typeId, size)) {
        const SoundMessageHandler handler = handlers.Find(typeId);
        if (handler == nullptr) {
            std::fprintf(stderr,
                         "SoundMessageQueue: no handler for message type 0x%" PRIx64 "; rest dropped\n",
                         typeId);
            break;
        }
        // The payload stays intact during the call even if the producer flushes meanwhile, but the
        // buffer is given back at the next Take, so a handler must copy what it keeps.
        handler(context, cursor, size);
    }
    return true;
}

void SoundMessageQueue::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const SoundMessageBuffer* roles[] = {mpWrite, mpRead, mpSpare, mpOtherThread};
    for (size_t i = 0; i < 4; ++i) {
        // A queue without the other-thread buffer passes too: its fourth buffer exists with null
        // data and capacity 0.
        ENGINE_VALIDATE_CHECK(roles[i] >= mBuffers && roles[i] < mBuffers + 4,
                              "a role names one of the buffers");
        for (size_t j = 0; j < i; ++j) {
            ENGINE_VALIDATE_CHECK(roles[i] != roles[j], "the four roles name four distinct buffers");
        }
        ENGINE_VALIDATE_CHECK(roles[i]->GetUsed() <= roles[i]->GetCapacity() &&
                                  (roles[i]->GetData() != nullptr || roles[i]->GetCapacity() == 0),
                              "a buffer holds what its capacity allows");
    }
    const SoundMessageBuffer* published = mpPublished.load(std::memory_order_acquire);
    ENGINE_VALIDATE_CHECK(published == nullptr || published == mpSpare,
                          "the published pointer is null or names the spare buffer");
}
