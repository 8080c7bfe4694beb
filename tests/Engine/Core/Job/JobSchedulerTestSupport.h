// Helpers of the job scheduler tests: the worker threads' names, the calling worker's group, a
// probe of concurrent jobs, a barrier, submitting and gathering test jobs, and a job that runs
// again.
#pragma once

#include "Core/Job/JobScheduler.h"

#include "Core/LoadContextScope.h"

#include "JobTestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace job_scheduler_test {

// The names of this process's threads that start with "JobSched".
inline std::multiset<std::string> WorkerThreadNames() {
    std::multiset<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream file(entry.path() / "comm");
        std::string name;
        if (std::getline(file, name) && name.rfind("JobSched", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

// True once no worker thread is listed. A joined thread can stay listed for a moment: the
// kernel wakes the joiner before it has removed the thread's task entry, and a loaded machine
// may put that off: the bound (20 s at the least) only guards against a thread left running.
inline bool WorkerThreadNamesGone() {
    for (int attempt = 0; attempt < 4000; ++attempt) {
        if (WorkerThreadNames().empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The group number of the calling worker, from its thread name "JobSched<group><letter>".
inline int32_t CurrentWorkerGroup() {
    const std::string name = Thread::GetCurrentThreadName();
    if (name.rfind("JobSched", 0) != 0) {
        return -1;
    }
    return std::stoi(name.substr(8));
}

// Counts jobs inside a section and remembers the most seen at once.
struct ConcurrencyProbe {
    std::atomic<int32_t> current{0};
    std::atomic<int32_t> most{0};
    std::atomic<int32_t> entered{0};

    void Enter() {
        const int32_t now = current.fetch_add(1) + 1;
        entered.fetch_add(1);
        int32_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() { current.fetch_sub(1); }
};

// Jobs that hold their place until released (polling, so that a broken test cannot hang).
struct Barrier {
    std::atomic<bool> open{false};
    void Hold() const {
        WaitUntil([this] { return open.load(); });
    }
};

inline JobHandleBase SubmitTestJob(TestJob* job, int32_t jobClass = 1, int32_t flags = 0,
                                   JobPriority priority = {}) {
    job->SetClass(jobClass);
    job->SetKindFlags(flags);
    job->SetPriority(priority);
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    JobScheduler::SubmitJob(job, true);
    return handle;
}

inline JobHandleBase GatherAll(const std::vector<JobHandleBase>& handles) {
    JobHandleBase all;
    EXPECT_TRUE(JobHandleBase::Gather(all, handles.data(), handles.size()));
    return all;
}

// A job that asks to run again until it has run three times.
class RepeatJob : public TestJob {
public:
    Job* Execute(JobWorker* worker) override {
        TestJob::Execute(worker);
        return mRuns.load() < 3 ? this : nullptr;
    }
};

} // namespace job_scheduler_test
