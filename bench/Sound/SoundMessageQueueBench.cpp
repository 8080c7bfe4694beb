// The sound message queue beside plain references in the same run:
// - posting 24-byte messages (8 bytes of payload) beside a bounds check and memcpy of 24 bytes
//   into preallocated storage;
// - a synchronous request's round trip to a consumer thread that sleeps on its wake event
//   beside a condition-variable ping-pong between two threads.
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundRequest.h"

#include "PlatformEvent.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One benchmark pass stands for a frame of this many posts, so the single Flush and Take at its
// end are spread over 1,000 messages.
constexpr uint64_t kMessagesPerFrame = 1000;

void PostQueue(benchmark::State& state) {
    // At 24 bytes a message, a pass needs 24,000 of these 81,920 bytes.
    SoundMessageQueue queue(81920, false, SoundMessageQueue::Overflow::kGrow);
    uint64_t value = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < kMessagesPerFrame; ++i) {
            queue.Post(1, &value, sizeof(value));
            ++value;
        }
        queue.Flush();
        benchmark::DoNotOptimize(queue.Take());
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerFrame);
}

void PostReference(benchmark::State& state) {
    std::vector<uint8_t> storage(81920);
    uint64_t value = 0;
    for (auto _ : state) {
        uint64_t used = 0;
        for (uint64_t i = 0; i < kMessagesPerFrame; ++i) {
            // The check mirrors the queue's own test for room. It passes each time here, since
            // used restarts at 0 every pass and reaches 24,000 at most.
            if (used + 24 <= storage.size()) {
                // Three 8-byte words: the message type 1, the payload size 8 and the payload, the
                // same values the queue is given.
                const uint64_t message[3] = {1, 8, value};
                std::memcpy(storage.data() + used, message, 24);
                used += 24;
            }
            ++value;
        }
        benchmark::DoNotOptimize(storage.data());
        // Makes the compiler treat the stored bytes as read, so it cannot drop copies that the
        // next pass overwrites.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerFrame);
}

// A consumer thread in the shape of the audio thread's loop: wait up to 20 ms on the wake
// event, then dispatch the request queue.
class RequestConsumer {
public:
    static constexpr uint64_t kEcho = 1;

    RequestConsumer() : mRequests(1024, false, SoundMessageQueue::Overflow::kFlushAndWait) {
        mWake.Create(false);
        mRequests.SetWakeEvent(&mWake);
        const SoundMessageHandlerEntry handlers[] = {{kEcho, &Echo}};
        mHandlers.Add(handlers, 1);
        // Started last, because the loop uses the event, the queue and the handler map without a
        // lock.
        mThread = std::thread([this] {
            while (!mStop.load(std::memory_order_relaxed)) {
                mWake.WaitTimeout(20);
                // Reset comes before Dispatch, so a signal that arrives during dispatching stays
                // set and ends the next wait at once. The other way round it could be wiped out,
                // and its request would wait up to 20 ms.
                mWake.Reset();
                mRequests.Dispatch(mHandlers, nullptr);
            }
        });
    }
    ~RequestConsumer() {
        // The flag is set before the event, so the wake-up leads to a loop check that ends the
        // thread. The join must finish before the members the thread uses are destroyed.
        mStop.store(true);
        mWake.Set();
        mThread.join();
    }

    uint64_t Ask(uint64_t value) {
        uint64_t result = 0;
        SoundRequest::Ask(mRequests, &mWake, kEcho, &value, sizeof(value), &result);
        return result;
    }

private:
    static void Echo(void*, const uint8_t* payload, uint64_t size) {
        uint64_t argumentSize = 0;
        const uint8_t* arguments = SoundRequest::GetArguments(payload, size, &argumentSize);
        uint64_t value = 0;
        // Copies at most 8 bytes, so longer arguments cannot overrun value, and missing bytes stay
        // zero. A question of 41 is answered with 42.
        std::memcpy(&value, arguments, argumentSize < 8 ? argumentSize : 8);
        ++value;
        SoundRequest::Answer(payload, size, &value, sizeof(value));
    }

    SoundMessageQueue mRequests;
    PlatformEvent mWake;
    SoundMessageHandlerMap mHandlers;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

void RequestQueue(benchmark::State& state) {
    RequestConsumer consumer;
    uint64_t value = 0;
    for (auto _ : state) {
        // Each answer is the next question, so round trips cannot overlap, and value ends equal to
        // the number of passes.
        value = consumer.Ask(value);
    }
    benchmark::DoNotOptimize(value);
}

void RequestReference(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable condition;
    uint64_t question = 0;
    uint64_t answer = 0;
    bool asked = false;
    bool answered = false;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Both directions share one condition variable; the flags tell a question from an
            // answer and filter out spurious wake-ups. Waiting releases the mutex, which lets the
            // other side run.
            condition.wait(lock, [&] { return asked || stop; });
            if (stop) {
                return;
            }
            asked = false;
            answer = question + 1;
            answered = true;
            condition.notify_all();
        }
    });
    uint64_t value = 0;
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        question = value;
        asked = true;
        condition.notify_all();
        condition.wait(lock, [&] { return answered; });
        // Cleared while the lock is held, so the next pass cannot take this answer for its own.
        answered = false;
        value = answer;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the change cannot fall between the worker's test of its
        // condition and its going to sleep, where the notification would be lost.
        stop = true;
    }
    condition.notify_all();
    worker.join();
    benchmark::DoNotOptimize(value);
}

} // namespace

BENCHMARK(PostQueue)->Name("SoundPost/Queue");
BENCHMARK(PostReference)->Name("SoundPost/Reference");
// Timed by the wall clock, because the asking thread sleeps while the other one works and its CPU
// time would leave that wait out.
BENCHMARK(RequestQueue)->Name("SoundRequest/Queue")->UseRealTime();
BENCHMARK(RequestReference)->Name("SoundRequest/Reference")->UseRealTime();
