// The job scheduler beside oneTBB's task_group ("Reference", when CMake finds oneTBB) and a
// plain mutex-and-condition-variable queue with one worker thread per processor
// ("CondVarQueue"; the reference itself when oneTBB is absent), in one run:
//
//   JobFanOut/<subject>/64        the main thread submits 64 empty jobs and waits for all
//   JobThroughput/<subject>/4096  4096 empty jobs through all cores (items per second)
//   JobChain/<subject>/10000      latency of a chain of 10,000 jobs, each started by the
//                                 completion of the one before (the chain is built first)
//   JobWaitComplete/<subject>     waiting for work that is already complete
//
// The scheduler runs with all processors; the event pool is made so that blocking waits sleep
// on events.
#include "Core/Job/JobScheduler.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#if ENGINE_BENCH_TBB
#include <oneapi/tbb/task_group.h>
#endif

namespace {

// --- The reference: one mutex, one condition variable, a FIFO and a worker per processor ---

class CondVarQueue {
public:
    using Function = void (*)(void*);

    CondVarQueue() {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            mWorkers.emplace_back([this] { Work(); });
        }
    }
    ~CondVarQueue() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mCondition.notify_all();
        for (std::thread& worker : mWorkers) {
            worker.join();
        }
    }

    void Submit(Function function, void* data) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mItems.push_back({function, data});
        }
        mCondition.notify_one();
    }

private:
    struct Item {
        Function mFunction;
        void* mData;
    };

    void Work() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mCondition.wait(lock, [this] { return mStop || !mItems.empty(); });
                if (mItems.empty()) {
                    return;
                }
                item = mItems.front();
                mItems.pop_front();
            }
            item.mFunction(item.mData);
        }
    }

    std::mutex mMutex;
    std::condition_variable mCondition;
    std::deque<Item> mItems;
    bool mStop = false;
    std::vector<std::thread> mWorkers;
};

CondVarQueue& Queue() {
    static CondVarQueue queue;
    return queue;
}

// Counts jobs down; the waiter sleeps on a condition variable until 0.
struct Latch {
    std::mutex mutex;
    std::condition_variable condition;
    int64_t remaining = 0;

    void Arm(int64_t count) {
        std::lock_guard<std::mutex> lock(mutex);
        remaining = count;
    }
    void CountDown() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--remaining == 0) {
            condition.notify_all();
        }
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return remaining == 0; });
    }
};

void EmptyCountDown(void* latch) {
    static_cast<Latch*>(latch)->CountDown();
}

// --- The scheduler ---

void EnsureScheduler() {
    static const bool made = [] {
        Thread::InitializeRegistry();
        SyncEventPool::Create();
        return JobScheduler::Create();
    }();
    (void)made;
}

void EmptyJob(void*, JobWorker*) {}

// Submits count empty jobs from the calling thread and waits for all of them.
void SchedulerBatch(int64_t count) {
    std::vector<JobHandleBase> handles(static_cast<size_t>(count));
    for (JobHandleBase& handle : handles) {
        JobScheduler::SubmitGenericJob(handle, &EmptyJob, nullptr, 1, JobPriority{}, 0);
    }
    JobHandleBase all;
    JobHandleBase::Gather(all, handles.data(), handles.size());
    JobScheduler::WaitForJobs(all);
}

void ReferenceBatch(int64_t count) {
    static Latch latch;
    latch.Arm(count);
    for (int64_t i = 0; i < count; ++i) {
        Queue().Submit(&EmptyCountDown, &latch);
    }
    latch.Wait();
}

// --- Fan-out and fan-in, and throughput ---

void FanOutReference(benchmark::State& state) {
    Queue();
    for (auto _ : state) {
        ReferenceBatch(state.range(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FanOutScheduler(benchmark::State& state) {
    EnsureScheduler();
    for (auto _ : state) {
        SchedulerBatch(state.range(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

#if ENGINE_BENCH_TBB
void FanOutTbb(benchmark::State& state) {
    tbb::task_group group;
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i) {
            group.run([] {});
        }
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
#endif

// --- A chain of jobs ---

struct ReferenceChain {
    Latch done;
    std::atomic<int64_t> left{0};
};

void ReferenceChainLink(void* data) {
    auto* chain = static_cast<ReferenceChain*>(data);
    if (chain->left.fetch_sub(1) > 1) {
        Queue().Submit(&ReferenceChainLink, chain);
    } else {
        chain->done.CountDown();
    }
}

void ChainReference(benchmark::State& state) {
    Queue();
    ReferenceChain chain;
    for (auto _ : state) {
        chain.left.store(state.range(0));
        chain.done.Arm(1);
        const auto start = std::chrono::steady_clock::now();
        Queue().Submit(&ReferenceChainLink, &chain);
        chain.done.Wait();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void ChainScheduler(benchmark::State& state) {
    EnsureScheduler();
    const int64_t length = state.range(0);
    std::vector<JobHandleBase> handles(static_cast<size_t>(length));
    for (auto _ : state) {
        // Every link but the first waits for the one before; submitting the first starts it.
        std::vector<GenericJob*> jobs(static_cast<size_t>(length));
        for (int64_t i = 0; i < length; ++i) {
            jobs[i] = new GenericJob(&EmptyJob, nullptr);
            handles[i] = JobHandleBase::AdoptJob(jobs[i]);
        }
        for (int64_t i = 1; i < length; ++i) {
            JobScheduler::SubmitJobWithDependencies(jobs[i], handles[i - 1], false);
        }
        const auto start = std::chrono::steady_clock::now();
        JobScheduler::SubmitJob(jobs[0], true);
        JobScheduler::WaitForJobs(handles[length - 1]);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (JobHandleBase& handle : handles) {
            handle.Release();
        }
    }
}

#if ENGINE_BENCH_TBB
struct TbbChain {
    tbb::task_group* group;
    int64_t* left;
    void operator()() const {
        if (--*left > 0) {
            group->run(*this);
        }
    }
};

void ChainTbb(benchmark::State& state) {
    tbb::task_group group;
    int64_t left = 0;
    for (auto _ : state) {
        left = state.range(0);
        const auto start = std::chrono::steady_clock::now();
        group.run(TbbChain{&group, &left});
        group.wait();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
#endif

// --- Waiting on complete work ---

void WaitCompleteReference(benchmark::State& state) {
    Latch latch;
    latch.Arm(0);
    for (auto _ : state) {
        latch.Wait();
        benchmark::ClobberMemory();
    }
}

void WaitCompleteScheduler(benchmark::State& state) {
    EnsureScheduler();
    JobHandleBase handle;
    JobScheduler::SubmitGenericJob(handle, &EmptyJob, nullptr, 1, JobPriority{}, 0);
    JobScheduler::WaitForJobs(handle);
    for (auto _ : state) {
        benchmark::DoNotOptimize(JobScheduler::Wait(handle, nullptr));
    }
}

#if ENGINE_BENCH_TBB
void WaitCompleteTbb(benchmark::State& state) {
    tbb::task_group group;
    group.run([] {});
    group.wait();
    for (auto _ : state) {
        group.wait();
        benchmark::ClobberMemory();
    }
}
#endif

} // namespace

#if ENGINE_BENCH_TBB
#define ENGINE_JOB_BENCH_QUEUE "CondVarQueue"
BENCHMARK(FanOutTbb)->Name("JobFanOut/Reference")->Arg(64)->UseRealTime();
BENCHMARK(FanOutTbb)->Name("JobThroughput/Reference")->Arg(4096)->UseRealTime();
BENCHMARK(ChainTbb)->Name("JobChain/Reference")->Arg(10000)->UseManualTime();
BENCHMARK(WaitCompleteTbb)->Name("JobWaitComplete/Reference");
#else
#define ENGINE_JOB_BENCH_QUEUE "Reference"
#endif
BENCHMARK(FanOutReference)->Name("JobFanOut/" ENGINE_JOB_BENCH_QUEUE)->Arg(64)->UseRealTime();
BENCHMARK(FanOutScheduler)->Name("JobFanOut/JobScheduler")->Arg(64)->UseRealTime();
BENCHMARK(FanOutReference)->Name("JobThroughput/" ENGINE_JOB_BENCH_QUEUE)->Arg(4096)->UseRealTime();
BENCHMARK(FanOutScheduler)->Name("JobThroughput/JobScheduler")->Arg(4096)->UseRealTime();
BENCHMARK(ChainReference)->Name("JobChain/" ENGINE_JOB_BENCH_QUEUE)->Arg(10000)->UseManualTime();
BENCHMARK(ChainScheduler)->Name("JobChain/JobScheduler")->Arg(10000)->UseManualTime();
BENCHMARK(WaitCompleteReference)->Name("JobWaitComplete/" ENGINE_JOB_BENCH_QUEUE);
BENCHMARK(WaitCompleteScheduler)->Name("JobWaitComplete/JobScheduler");
#undef ENGINE_JOB_BENCH_QUEUE
