// The queue between the main thread and the audio thread: the message layout against hand-made
// bytes, the space check at the exact boundary (a growing buffer grows by the one byte more, a
// fixed one refuses it unchanged), the growth limit, flushing while a publication is untaken,
// the ordering of other threads' posts, dispatch stopping at an unknown type, and, on real
// threads, no message lost or reordered, requests answered, and the hold keeping the audio
// thread still.
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundRequest.h"

#include "PlatformEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace sound_message_queue_test {

using Overflow = SoundMessageQueue::Overflow;

// What a consumer saw: one {type id, payload} per message.
struct Received {
    uint64_t mTypeId;
    std::vector<uint8_t> mPayload;
};

// A handler is not told the type it was called for, so the id comes from the template argument and
// shows which instance ran. The payload is copied because it lies in the queue's buffer, which is
// used again.
template <uint64_t kTypeId>
void Record(void* context, const uint8_t* payload, uint64_t size) {
    static_cast<std::vector<Received>*>(context)->push_back(
        {kTypeId, std::vector<uint8_t>(payload, payload + size)});
}

// A null cursor starts at the first message. After each call the cursor stands at the payload, and
// NextMessage needs cursor and size unchanged to find the next header, so the loop leaves both
// alone.
std::vector<Received> Walk(const SoundMessageBuffer& buffer) {
    std::vector<Received> messages;
    const uint8_t* cursor = nullptr;
    uint64_t typeId = 0;
    uint64_t size = 0;
    while (buffer.NextMessage(cursor, typeId, size)) {
        messages.push_back({typeId, std::vector<uint8_t>(cursor, cursor + size)});
    }
    return messages;
}

std::vector<uint64_t> TypeIds(const std::vector<Received>& messages) {
    std::vector<uint64_t> ids;
    for (const Received& message : messages) {
        ids.push_back(message.mTypeId);
    }
    return ids;
}

TEST(SoundMessageQueue, MessagesArePackedHeaderThenPayloadWithoutPadding) {
    SoundMessageBuffer buffer;
    // Size and limit are equal, so this buffer cannot grow; the two messages take 35 of its 64
    // bytes.
    ASSERT_TRUE(buffer.Allocate(64, 64));
    const uint8_t payload[3] = {0xA1, 0xA2, 0xA3};
    ASSERT_TRUE(buffer.Post(0x1122334455667788ull, payload, 3));
    ASSERT_TRUE(buffer.PostEmpty(0x02));
    // Numbers are stored low byte first. The first message takes 8 + 8 + 3 = 19 bytes, so the next
    // header begins at the odd offset 19 and cannot be read through an aligned 64-bit pointer.
    const uint8_t expected[] = {
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // type id
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // payload size
        0xA1, 0xA2, 0xA3,                               // payload
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // next type id, right after
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // empty payload
    };
    // Has to hold before the memcmp, which reads that many bytes from the buffer.
    ASSERT_EQ(buffer.GetUsed(), sizeof(expected));
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), expected, sizeof(expected)));

    const std::vector<Received> messages = Walk(buffer);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].mTypeId, 0x1122334455667788ull);
    EXPECT_EQ(messages[0].mPayload, std::vector<uint8_t>(payload, payload + 3));
    EXPECT_EQ(messages[1].mTypeId, 2u);
    EXPECT_TRUE(messages[1].mPayload.empty());
}

TEST(SoundMessageQueue, AnEmptyBufferHasNoMessages) {
    SoundMessageBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(64, 64));
    EXPECT_TRUE(Walk(buffer).empty());
}

// A 100-byte buffer holding one 8-byte message (24 bytes) has 76 left: a 60-byte payload is
// the exact fit.
TEST(SoundMessageQueue, TheExactFitPostsAndOneByteMoreGrowsOrIsRefused) {
    struct Case {
        const char* mName;
        uint64_t mMaxCapacity;
        uint64_t mPayload;
        bool mPosted;
        uint64_t mCapacityAfter;
    };
    // 24 bytes are used and a header takes 16: a payload of 60 makes 100, and 61 makes 101, which
    // doubles the capacity to 200. The limit's payload is 1560, reached by doubling 100 four
    // times; 1561 needs 1601 and leaves the capacity alone. The last size is 2^64 - 9: adding 16
    // and 24 would wrap round to 31 and seem to fit, so the space check must not rely on that sum.
    const Case cases[] = {
        {"exact fit, fixed", 100, 60, true, 100},
        {"exact fit, growing", 1600, 60, true, 100},
        {"one more, fixed", 100, 61, false, 100},
        {"one more, growing", 1600, 61, true, 200},
        {"past the limit", 1600, 1600 - 24 - 16 + 1, false, 100},
        {"the limit itself", 1600, 1600 - 24 - 16, true, 1600},
        {"a size near 2^64", 1600, ~uint64_t{0} - 8, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SoundMessageBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(100, c.mMaxCapacity));
        const uint64_t first = 0x0123456789ABCDEFull;
        ASSERT_TRUE(buffer.Post(1, &first, 8));
        // A copy and not a pointer, since growing may move the bytes.
        const std::vector<uint8_t> before(buffer.GetData(), buffer.GetData() + buffer.GetUsed());
        // The size near 2^64 gets an empty vector, so Post has to refuse it before reading a byte
        // of the payload. The other sizes, at most 1561, get real data.
        std::vector<uint8_t> payload(c.mPayload < 4096 ? c.mPayload : 0, 0x5A);
        EXPECT_EQ(buffer.Post(2, payload.data(), c.mPayload), c.mPosted);
        EXPECT_EQ(buffer.GetCapacity(), c.mCapacityAfter);
        const std::vector<Received> messages = Walk(buffer);
        ASSERT_EQ(messages.size(), c.mPosted ? 2u : 1u);
        // The first message survives a growth and a refusal byte for byte.
        EXPECT_EQ(0, std::memcmp(buffer.GetData(), before.data(), before.size()));
        if (c.mPosted) {
            EXPECT_EQ(messages[1].mPayload, payload);
            EXPECT_EQ(buffer.GetUsed(), 24 + 16 + c.mPayload);
        } else {
            EXPECT_EQ(buffer.GetUsed(), 24u);
        }
    }
}

TEST(SoundMessageQueue, ACommandQueueGrowsTo16TimesItsSizeAndDropsPastIt) {
    SoundMessageQueue queue(64, false, Overflow::kGrow);
    // With its 16-byte header a message takes 64 bytes, the queue's whole starting size, so the
    // second post already has to grow it.
    std::vector<uint8_t> payload(48, 7);
    // 64 messages of 64 bytes fill 16 times 64 bytes exactly.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(queue.Post(1, payload.data(), payload.size())) << i;
    }
    // An empty message still needs 16 bytes for its header, and the buffer has none left.
    EXPECT_FALSE(queue.PostEmpty(2));
    ASSERT_TRUE(queue.Flush());
    const SoundMessageBuffer* taken = queue.Take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetCapacity(), 1024u);
    EXPECT_EQ(Walk(*taken).size(), 16u);
}

TEST(SoundMessageQueue, FlushingNothingPublishesNothing) {
    SoundMessageQueue queue(256, true, Overflow::kGrow);
    // With nothing posted there is nothing to hand over: the flush counts as done, the queue as
    // drained, and Take gives null.
    EXPECT_TRUE(queue.Flush());
    EXPECT_TRUE(queue.IsDrained());
    EXPECT_EQ(queue.Take(), nullptr);
}

TEST(SoundMessageQueue, AFlushBeforeTheTakeKeepsLaterMessagesInOrder) {
    SoundMessageQueue queue(256, false, Overflow::kGrow);
    queue.PostEmpty(1);
    ASSERT_TRUE(queue.Flush());
    EXPECT_FALSE(queue.IsDrained());
    queue.PostEmpty(2);
    // Message 1 is published but untaken, so the flush is refused and 2 stays in the buffer being
    // written, where 3 joins it.
    EXPECT_FALSE(queue.Flush());
    queue.PostEmpty(3);
    EXPECT_FALSE(queue.Flush());
    queue.Validate();

    const SoundMessageBuffer* first = queue.Take();
    queue.Validate();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TypeIds(Walk(*first)), (std::vector<uint64_t>{1}));
    // The two refused flushes published nothing, so a second Take finds nothing until the next
    // flush.
    EXPECT_EQ(queue.Take(), nullptr);

    ASSERT_TRUE(queue.Flush());
    const SoundMessageBuffer* second = queue.Take();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TypeIds(Walk(*second)), (std::vector<uint64_t>{2, 3}));
}

TEST(SoundMessageQueue, OtherThreadsPostsGoOutOnePublicationLaterAfterTheOwners) {
    SoundMessageQueue queue(256, true, Overflow::kGrow);
    queue.PostEmpty(1);
    // Joined at once, so 10 is certain to be posted between 1 and 2; that it comes out later is
    // the queue's doing, not the scheduler's.
    std::thread([&] { EXPECT_TRUE(queue.PostFromOtherThread(10, nullptr, 0)); }).join();
    queue.PostEmpty(2);
    // Publishes the owner's 1 and 2 alone. The 10 waits for the next publication, where it has to
    // stand ahead of the 3 posted after this flush.
    ASSERT_TRUE(queue.Flush());
    queue.PostEmpty(3);

    const SoundMessageBuffer* first = queue.Take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TypeIds(Walk(*first)), (std::vector<uint64_t>{1, 2}));
    ASSERT_TRUE(queue.Flush());
    const SoundMessageBuffer* second = queue.Take();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TypeIds(Walk(*second)), (std::vector<uint64_t>{10, 3}));
}

TEST(SoundMessageQueue, DispatchStopsAtATypeWithoutHandler) {
    SoundMessageHandlerMap handlers;
    const SoundMessageHandlerEntry table[] = {{1, &Record<1>}, {3, &Record<3>}};
    handlers.Add(table, 2);
    EXPECT_EQ(handlers.Find(2), nullptr);

    SoundMessageQueue queue(256, false, Overflow::kGrow);
    std::vector<Received> received;
    // Nothing has been published yet, so there is no buffer to walk and the result is false.
    EXPECT_FALSE(queue.Dispatch(handlers, &received));
    const uint32_t value = 42;
    queue.Post(1, &value, 4);
    queue.PostEmpty(2);
    queue.PostEmpty(3);
    ASSERT_TRUE(queue.Flush());
    // True means a buffer was taken, not that its messages were handled: the walk stops at type 2,
    // and the 3 behind it is dropped with the buffer.
    EXPECT_TRUE(queue.Dispatch(handlers, &received));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].mTypeId, 1u);
    EXPECT_EQ(received[0].mPayload, (std::vector<uint8_t>{42, 0, 0, 0}));

    // The next buffer is walked afresh.
    queue.PostEmpty(3);
    ASSERT_TRUE(queue.Flush());
    EXPECT_TRUE(queue.Dispatch(handlers, &received));
    EXPECT_EQ(TypeIds(received), (std::vector<uint64_t>{1, 3}));
}

TEST(SoundMessageQueue, AHandlerAddedAgainReplacesTheFirst) {
    SoundMessageHandlerMap handlers;
    // Different instances of Record serve as tell-tale addresses; none of them is called here.
    const SoundMessageHandlerEntry first[] = {{5, &Record<1>}};
    const SoundMessageHandlerEntry second[] = {{5, &Record<2>}, {4, &Record<4>}};
    handlers.Add(first, 1);
    handlers.Add(second, 2);
    EXPECT_EQ(handlers.Find(5), &Record<2>);
    EXPECT_EQ(handlers.Find(4), &Record<4>);
}

// A stand-in for the audio thread: waits up to 20 ms for its wake event, dispatches the request
// queue, then the command queue, and counts its ticks (audio-thread state, touched by it alone
// unless the main thread holds it).
class AudioThreadLoop {
public:
    static constexpr uint64_t kHold = 0x100;
    static constexpr uint64_t kAdd = 0x101;
    static constexpr uint64_t kSequence = 0x102;

    // The thread starts last: it reads the handler maps and the wake event without a lock, so
    // these have to be complete first.
    AudioThreadLoop()
        : mRequests(1024, false, Overflow::kFlushAndWait), mCommands(81920, true, Overflow::kGrow) {
        EXPECT_TRUE(mWake.Create(false));
        // A post to a full request queue flushes and waits, and needs the event to wake the thread
        // that will empty it.
        mRequests.SetWakeEvent(&mWake);
        const SoundMessageHandlerEntry requests[] = {
            {kHold, &SoundAudioThreadHold::Handle}, {kAdd, &Add}, {kSequence, &Sequence}};
        mRequestHandlers.Add(requests, 3);
        const SoundMessageHandlerEntry commands[] = {{kSequence, &Sequence}};
        mCommandHandlers.Add(commands, 1);
        mThread = std::thread([this] { Run(); });
    }
    ~AudioThreadLoop() { Stop(); }

    // Can be called twice: a test calls it before reading mSequence, and the destructor finds the
    // thread already joined. The flag is set before the event, so the woken thread sees it at its
    // next check.
    void Stop() {
        if (mThread.joinable()) {
            mStop.store(true);
            mWake.Set();
            mThread.join();
        }
    }

    SoundMessageQueue mRequests;
    SoundMessageQueue mCommands;
    PlatformEvent mWake;
    // Audio-thread state.
    uint64_t mTicks = 0;
    std::vector<uint64_t> mSequence;

private:
    static void Add(void*, const uint8_t* payload, uint64_t size) {
        uint64_t argumentSize = 0;
        const uint8_t* arguments = SoundRequest::GetArguments(payload, size, &argumentSize);
        uint64_t terms[2] = {};
        // Arguments of another size leave both terms at zero, and the answer still goes out, so
        // the asking thread is not left waiting.
        if (argumentSize == sizeof(terms)) {
            std::memcpy(terms, arguments, sizeof(terms));
        }
        const uint64_t sum = terms[0] + terms[1];
        SoundRequest::Answer(payload, size, &sum, sizeof(sum));
    }
    static void Sequence(void* context, const uint8_t* payload, uint64_t size) {
        uint64_t value = 0;
        // Payloads are packed without alignment, so the value is copied out; at most 8 bytes are
        // taken, and a shorter payload leaves the other bytes zero.
        std::memcpy(&value, payload, size < 8 ? size : 8);
        static_cast<AudioThreadLoop*>(context)->mSequence.push_back(value);
    }
    void Run() {
        while (!mStop.load()) {
            mWake.WaitTimeout(20);
            // Reset comes before the queues are read: a Set made while they are being dispatched
            // then stays up and starts the next round. Resetting afterwards could lose it.
            mWake.Reset();
            ++mTicks;
            mRequests.Dispatch(mRequestHandlers, this);
            mCommands.Dispatch(mCommandHandlers, this);
        }
    }

    SoundMessageHandlerMap mRequestHandlers;
    SoundMessageHandlerMap mCommandHandlers;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

TEST(SoundMessageQueueThreads, NoCommandIsLostOrReorderedAcrossThreads) {
    constexpr uint64_t kOwnCount = 20000;
    constexpr uint64_t kOtherCount = 5000;
    // Marks the other thread's values, so both streams can share one sequence; the counters stay
    // far below 2^40 and cannot reach the bit.
    constexpr uint64_t kOtherBit = uint64_t{1} << 40;
    AudioThreadLoop loop;
    std::thread other([&] {
        for (uint64_t i = 0; i < kOtherCount; ++i) {
            const uint64_t value = kOtherBit | i;
            ASSERT_TRUE(loop.mCommands.PostFromOtherThread(AudioThreadLoop::kSequence, &value, 8));
        }
    });
    for (uint64_t i = 0; i < kOwnCount; ++i) {
        ASSERT_TRUE(loop.mCommands.Post(AudioThreadLoop::kSequence, &i, 8));
        // The first flush comes at i = 0. The wait inside needs no new wake, since the audio
        // thread looks at its queues at least every 20 ms.
        if (i % 64 == 0) {
            // Once a frame: a flush while the last one is untaken keeps the messages queued.
            while (!loop.mCommands.Flush()) {
                std::this_thread::yield();
            }
            loop.mWake.Set();
        }
    }
    other.join();
    // Twice: the second flush sends what other threads posted before the first.
    loop.mCommands.FlushAndWait(&loop.mWake);
    loop.mCommands.FlushAndWait(&loop.mWake);
    // Joining the thread makes mSequence readable from here.
    loop.Stop();

    // The two streams may interleave in any way, but each has to count up without a gap. The
    // totals afterwards catch messages missing at the end, which the loop cannot see.
    uint64_t nextOwn = 0;
    uint64_t nextOther = 0;
    for (uint64_t value : loop.mSequence) {
        if (value & kOtherBit) {
            ASSERT_EQ(value & ~kOtherBit, nextOther++);
        } else {
            ASSERT_EQ(value, nextOwn++);
        }
    }
    EXPECT_EQ(nextOwn, kOwnCount);
    EXPECT_EQ(nextOther, kOtherCount);
}

TEST(SoundMessageQueueThreads, AFullRequestQueueFlushesInsteadOfDropping) {
    AudioThreadLoop loop;
    // 1024-byte buffers take 42 messages of 24 bytes; 1000 need many publications.
    for (uint64_t i = 0; i < 1000; ++i) {
        ASSERT_TRUE(loop.mRequests.Post(AudioThreadLoop::kSequence, &i, 8));
    }
    // Posting publishes a buffer when it is full: 23 buffers of 42 make 966, so the last 34
    // messages still wait for this flush.
    loop.mRequests.FlushAndWait(&loop.mWake);
    loop.Stop();
    ASSERT_EQ(loop.mSequence.size(), 1000u);
    for (uint64_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(loop.mSequence[i], i);
    }
}

TEST(SoundMessageQueueThreads, EveryRequestIsAnswered) {
    AudioThreadLoop loop;
    for (uint64_t i = 0; i < 2000; ++i) {
        const uint64_t terms[2] = {i, 1000};
        uint64_t sum = 0;
        ASSERT_TRUE(SoundRequest::Ask(loop.mRequests, &loop.mWake, AudioThreadLoop::kAdd, terms,
                                      sizeof(terms), &sum));
        ASSERT_EQ(sum, i + 1000);
    }
    // One byte over the limit: Ask refuses at once and leaves the caller's result as it was, here
    // 7.
    std::vector<uint8_t> tooLarge(SoundRequest::kMaxArgumentBytes + 1);
    uint64_t sum = 7;
    EXPECT_FALSE(SoundRequest::Ask(loop.mRequests, &loop.mWake, AudioThreadLoop::kAdd, tooLarge.data(),
                                   tooLarge.size(), &sum));
    EXPECT_EQ(sum, 7u);
}

TEST(SoundMessageQueueThreads, AHoldKeepsTheAudioThreadStill) {
    AudioThreadLoop loop;
    for (int round = 0; round < 50; ++round) {
        // Lives for one round: its destructor lets the thread go, so each round has to stop a
        // running thread again.
        SoundAudioThreadHold hold(loop.mRequests, &loop.mWake, AudioThreadLoop::kHold);
        ASSERT_TRUE(hold.IsHeld());
        // The main thread reads and writes audio-thread state directly while it holds.
        const uint64_t ticks = loop.mTicks;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(loop.mTicks, ticks);
        loop.mSequence.push_back(static_cast<uint64_t>(round));
    }
    // Called when the last hold has gone out of scope; a thread that is still held could not
    // finish and be joined.
    loop.Stop();
    EXPECT_EQ(loop.mSequence.size(), 50u);
}

} // namespace sound_message_queue_test
