/*
 * Passes a question from one thread to another and blocks the asker until it is answered. Ask and
 * the SoundAudioThreadHold constructor both keep an atomic pointer on their own stack, post its
 * address, flush the queue and spin until Answer stores null there. Neither may return between a
 * successful post and the end of that wait, because the handler still writes into their frame.
 */
#include "SoundRequest.h"

#include "CriticalSection.h"
#include "SoundMessageQueue.h"
#include "SoundSpinWait.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// The reply pointer a caller waits on: the address of its result until the handler answers,
// then null.
using ReplyPointer = std::atomic<void*>;

ReplyPointer* ReadReplyPointer(const uint8_t* payload) {
    ReplyPointer* reply = nullptr;
    std::memcpy(&reply, payload, sizeof(reply));
    return reply;
}

void WaitForReply(const ReplyPointer& reply) {
    SoundSpinWait wait;
    while (reply.load(std::memory_order_acquire) != nullptr) {
        wait.Pause();
    }
}

} // namespace

bool SoundRequest::Ask(SoundMessageQueue& requests, PlatformEvent* wakeEvent, uint64_t typeId,
                       const void* arguments, uint64_t argumentSize, void* result) {
    // Checked before the copy below, as payload has room for exactly this many argument bytes
    // after the address.
    if (argumentSize > kMaxArgumentBytes) {
        return false;
    }
    // Null is the sign for answered, so result has to be non-null even when the handler has no
    // bytes to return.
    ReplyPointer reply{result};
    uint8_t payload[sizeof(ReplyPointer*) + kMaxArgumentBytes];
    ReplyPointer* replyAddress = &reply;
    std::memcpy(payload, &replyAddress, sizeof(replyAddress));
    if (argumentSize != 0) {
        std::memcpy(payload + sizeof(replyAddress), arguments, argumentSize);
    }
    if (!requests.Post(typeId, payload, sizeof(replyAddress) + argumentSize)) {
        return false;
    }
    requests.FlushAndWait(wakeEvent);
    WaitForReply(reply);
    return true;
}

const uint8_t* SoundRequest::GetArguments(const uint8_t* payload, uint64_t size, uint64_t* argumentSize) {
    const bool question = size >= sizeof(ReplyPointer*);
    *argumentSize = question ? size - sizeof(ReplyPointer*) : 0;
    return question ? payload + sizeof(ReplyPointer*) : payload;
}

void SoundRequest::Answer(const uint8_t* payload, uint64_t size, const void* result, uint64_t resultSize) {
    if (size < sizeof(ReplyPointer*)) {
        return;
    }
    ReplyPointer* reply = ReadReplyPointer(payload);
    void* destination = reply->load(std::memory_order_relaxed);
    // With nothing to copy the store below still runs, so an empty result releases the caller too.
    if (resultSize != 0 && destination != nullptr) {
        std::memcpy(destination, result, resultSize);
    }
    // Release: the caller that reads null reads the result too. The caller's frame may be gone
    // right after this store.
    reply->store(nullptr, std::memory_order_release);
}

namespace {
struct HoldPayload {
    // Has to stay the first member: Answer reads the reply address from the first bytes of the
    // payload.
    ReplyPointer* mpReply;
    CriticalSection* mpLock;
};
} // namespace

SoundAudioThreadHold::SoundAudioThreadHold(SoundMessageQueue& requests, PlatformEvent* wakeEvent,
                                           uint64_t typeId) {
    auto* lock = new (std::nothrow) CriticalSection(4000);
    if (lock == nullptr) {
        return;
    }
    // Entered before the post; otherwise the handler could pass through the lock and delete it
    // before the hold began.
    lock->Enter();
    uint8_t held = 0;
    ReplyPointer reply{&held};
    const HoldPayload payload{&reply, lock};
    if (!requests.Post(typeId, &payload, sizeof(payload))) {
        // The handler will never see this lock, so it is freed here; mpLock stays null and the
        // destructor does nothing.
        lock->Leave();
        delete lock;
        return;
    }
    requests.FlushAndWait(wakeEvent);
    WaitForReply(reply);
    // From here the audio thread owns the lock's storage; this object only leaves it.
    mpLock = lock;
}

SoundAudioThreadHold::~SoundAudioThreadHold() {
    if (mpLock != nullptr) {
        mpLock->Leave();
    }
}

void SoundAudioThreadHold::Handle(void*, const uint8_t* payload, uint64_t size) {
    if (size != sizeof(HoldPayload)) {
        return;
    }
    HoldPayload hold;
    std::memcpy(&hold, payload, sizeof(hold));
    const uint8_t held = 1;
    SoundRequest::Answer(payload, size, &held, 1);
    // Blocks until the main thread ends the hold.
    hold.mpLock->Enter();
    hold.mpLock->Leave();
    delete hold.mpLock;
}
