// JobScheduler: runs jobs on a fixed set of worker threads and lets any thread wait for them.
//
// There is one scheduler per process. It has one thread group per logical processor, each
// with four workers "JobSched<group><letter>" (five on a single-processor machine) and three
// lanes; a lane runs one job at a time. Every job has a class (0, 1 or 2) whose number of
// running jobs is limited (1, the group count, 1); jobs that cannot start wait in binary-heap
// queues ordered by CompareJob. Class 1 uses lane 1; classes 0 and 2 share lane 0 (class 2
// has lane 2 on a single processor). Limited jobs (at most 2 per group, 2 x group count in
// all) run in lane 1; render jobs run on workers only up to the render-job limit (0 at
// start), otherwise on the render thread (RunRenderJobs) or on a thread that may do render
// work and waits for them.
//
// A job may wait for other jobs: a thread that is not a worker blocks on a pooled event; a
// job waiting inside a worker gives its lane to other work and takes it back when its jobs
// are complete. A group whose workers are all suspended in such waits gets another worker
// thread when a job is handed to it, so no handed-out job is ever left without a thread.
//
// Completion is lock-free (see Job.h): every waiter registers records on the awaited jobs'
// waiter lists, and the thread that completes the last awaited job runs the waiter's
// callback. A finished job hands its best ready dependent back to the thread that finished
// it, which runs it next instead of queueing it.
//
// Lifetime: Create at start-up (after the default thread pool), Destroy at shut-down (after
// JobCallbacks). Destroy lets running jobs finish, completes every job still queued as
// cancelled (result 1) and releases the scheduler's reference on it, so nobody waiting for it
// hangs. Jobs submitted while no scheduler exists are cancelled the same way.
//
// Threads: every function is thread-safe. One critical section guards queues, lanes and
// counts; it is never held while a job or a callback runs or while a thread waits.
#pragma once

#include "Core/Job/Job.h"
#include "Core/Job/JobHandle.h"

#include <cstdint>

class CriticalSection;

class JobScheduler {
public:
    static constexpr int32_t kClassCount = 3;
    static constexpr int32_t kLaneCount = 3;
    static constexpr int32_t kStaticJobCount = 4;

    // --- Lifetime ---

    // Builds the process-wide scheduler when it does not exist, with one group per logical
    // processor: processorCount when it is not 0, else the platform's count. False when it
    // exists already or could not be built.
    static bool Create(uint32_t processorCount = 0);
    // Shuts it down and deletes it; nothing when there is none. Must not run on a worker.
    static void Destroy();
    static bool Exists();

    // --- Submission ---

    // Queues job, or hands it to a worker when its class has a free place. With dispatch,
    // always false. Without dispatch, true when the job may start now: its class's running
    // count is already raised and the caller runs it itself (RunJobNow does).
    static bool SubmitJob(Job* job, bool dispatch);
    // Makes a GenericJob of the class, priority and kind flags, submits it with dispatch and
    // stores it in out (which takes over the creator's reference).
    static void SubmitGenericJob(JobHandleBase& out, GenericJobFunction function, void* userData,
                                 int32_t jobClass, const JobPriority& priority, int32_t kindFlags);
    // The same, started once every job of dependencies is complete; the dependency handle is
    // stored in the job when kindFlags has eJobKind_StoreDependencies.
    static void SubmitGenericJobAfter(JobHandleBase& out, const JobHandleBase& dependencies,
                                      GenericJobFunction function, void* userData, int32_t jobClass,
                                      const JobPriority& priority, int32_t kindFlags);
    // The same, but cancelled (result 1, never run) when the dependency whose completion
    // would start it ends with a result other than 0, or, when all are complete already,
    // when the largest result is above 0.
    static void SubmitGenericJobAfterSuccess(JobHandleBase& out, const JobHandleBase& dependencies,
                                             GenericJobFunction function, void* userData, int32_t jobClass,
                                             const JobPriority& priority, int32_t kindFlags);
    // Submits job with dispatch now, or when its dependencies complete.
    static void SubmitJobWithDependencies(Job* job, const JobHandleBase& dependencies, bool store);
    // The same with the cancellation of SubmitGenericJobAfterSuccess.
    static void SubmitJobAfterSuccess(Job* job, const JobHandleBase& dependencies, bool store);
    // Runs job on the calling thread when its class has a free place, else waits for it;
    // with a worker, submits it and waits cooperatively. Returns its result. The caller keeps
    // a reference to job for the call.
    static int32_t RunJobNow(Job* job, JobWorker* worker);
    // Gives the worker's lane up, submits job and waits cooperatively; returns its result.
    static int32_t SubmitAndWaitOnWorker(JobWorker* worker, Job* job);

    // --- Waiting ---

    // The largest result of the handle's jobs, at least 0, once all are complete. worker is
    // the worker whose job waits (cooperatively), or null on any other thread.
    static int32_t Wait(const JobHandleBase& handle, JobWorker* worker);
    // The blocking wait of a thread that is not a worker. A thread that may do render work
    // runs queued render jobs itself while it waits for render or render-dependent jobs and
    // the render-job limit is 0.
    static int32_t WaitForJobs(Job* const* jobs, int32_t count);
    static int32_t WaitForJobs(const JobHandleBase& handle);
    // The cooperative wait of a worker that has given up its lane: sleeps until the jobs are
    // complete and its lane is free again, then takes the lane back.
    static int32_t WaitOnWorker(JobWorker* worker, Job* const* jobs, int32_t count);

    // --- Control ---

    // Raises queued jobs of the handle to at least priority (and time to at most time), and
    // does the same through the stored dependencies of jobs that still wait for them.
    static void RaiseJobPriority(const JobHandleBase& handle, int32_t priority, float time);
    // The render-job limit becomes n, at least 1 and at most the group count.
    static void SetRenderJobLimit(uint32_t n);
    // The limited-job limit becomes n (below 2 counts as 1), at most the number of workers:
    // the graphics layer lowers it to what its driver can serve at once.
    static void SetWorkerLimit(uint32_t n);
    // Runs queued render jobs whose priority is at least minPriority on the calling thread:
    // true when the queue ran out, false after count jobs (0: no limit).
    static bool RunRenderJobs(int32_t count, int32_t minPriority);
    // Pauses and resumes every running place of a class (nested). PauseClass returns once
    // all of them are held. A job of the class may be blocked on work that only the pausing
    // thread can do (a job waiting for the main thread): whileWaiting, when given, is called
    // about every millisecond until the pause holds, so that the pausing thread can do that
    // work and the job can finish.
    using PauseWaitCallback = void (*)(void* userData);
    static void PauseClass(int32_t jobClass, PauseWaitCallback whileWaiting = nullptr,
                           void* userData = nullptr);
    static void ResumeClass(int32_t jobClass);
    // When handle is not empty, enters and leaves lock once.
    static void SyncWithLock(CriticalSection* lock, const JobHandleBase& handle);
    // Whether a render thread is running (and not parked). The main thread may do render
    // work only while none is.
    static void SetRenderThreadActive(bool active);

    // --- Completion (lock-free) ---

    // Arranges for job to be started by callback (run on the thread completing the last
    // dependency); with store, the job keeps a referenced copy of dependencies. True when a
    // dependency is still pending; false when none is (nothing will call back).
    static bool RegisterDependencies(Job* job, const JobHandleBase& dependencies, bool store,
                                     JobWaiterCallback callback);
    // Calls callback(userData, result of the job completing last) once every job of the
    // handle is complete, on the completing thread; a job it returns is started. True when
    // something was pending; otherwise the callback ran at once on the calling thread with
    // the largest result (0 for an empty handle) and the result is false.
    static bool OnJobsComplete(const JobHandleBase& handle, JobWaiterCallback callback, void* userData);
    // The same with the caller's waiter storage, so that nothing is allocated or freed per
    // call: block and record must stay alive and untouched until the callback has run (the
    // completing thread touches neither after it). A handle of more than one job takes the
    // allocating form.
    static bool OnJobsComplete(const JobHandleBase& handle, JobWaiterBlock& block, JobWaiterRecord& record,
                               JobWaiterCallback callback, void* userData);
    // Completes job (its result already set) and runs its waiters' callbacks; returns the
    // job the caller should run next: next, or with runBest a dependent that CompareJob puts
    // first (the other one is submitted).
    static Job* CompleteJob(Job* job, Job* next, bool runBest);
    // Result 1, then CompleteJob without a next job.
    static void CancelJob(Job* job);
    // Execute, then CompleteJob with runBest unless the job asked to run again; the job to
    // run next.
    static Job* ExecuteJob(JobWorker* worker, Job* job);

    // --- Queries ---

    // True when every job of the handle is complete (and for an empty handle).
    static bool IsJobHandleComplete(const JobHandleBase& handle);
    // The largest result of the handle's jobs, at least 0.
    static int32_t GetMaxJobResult(const JobHandleBase& handle);
    // GetResult of the job of a one-job handle; null for an empty or group handle.
    static void* GetJobResult(const JobHandleBase& handle);
    template <class T>
    static T* GetJobResult(const JobHandle<T>& handle) {
        return static_cast<T*>(GetJobResult(static_cast<const JobHandleBase&>(handle)));
    }
    // A new reference to the shared complete job whose result is index (0 .. 3); empty for
    // another index or without a scheduler.
    static JobHandleBase GetStaticJob(int32_t index);

    // The configuration, for diagnostics; 0 without a scheduler (a lane of -1).
    static uint32_t GetGroupCount();
    static int32_t GetWorkersPerGroup();
    static uint32_t GetClassLimit(int32_t jobClass);
    static int32_t GetClassLane(int32_t jobClass);
    static uint32_t GetLimitedJobLimit();
    static uint32_t GetRenderJobLimit();
};
