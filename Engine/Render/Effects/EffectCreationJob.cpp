// The creation jobs, and the effect cache's requests that start them and the release of what
// they made.
#include "Render/Effects/EffectCreationJob.h"

#include "Core/Job/JobScheduler.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Resources/Streams/DataStream.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace {

// Neither job needs the render thread: device creation is thread-safe here. They keep the
// handles of the jobs they waited for, so the program job can read their results.
constexpr int32_t kCreationJobKind = eJobKind_StoreDependencies;

} // namespace

K4EffectCacheCreateShaderJob::K4EffectCacheCreateShaderJob(K4EffectCache* cache,
                                                           K4EffectCacheProgram* program,
                                                           K4EffectCacheShader* shader)
    : mpCache(cache), mpProgram(program), mpShader(shader) {
    SetKindFlags(kCreationJobKind);
}

// The package read and the device creation run without mProgramLock; the lock is taken only to
// swap the result in, so other users of the cache are not held up. The program job waiting on this
// one reads both the published object and the result code.
Job* K4EffectCacheCreateShaderJob::Execute(JobWorker* worker) {
    (void)mpProgram;
    K4EffectCacheShader& shader = *mpShader;
    std::unique_ptr<EffectShader> object;
    int32_t result = 2;
    // The range was checked against the package when it was read; the read below still
    // stops at what the stream actually holds.
    std::vector<uint8_t> bytes;
    bool read = false;
    if (shader.mpPackage && shader.mSize != 0) {
        // Reading in pieces of 1 MiB lets the buffer grow with what has arrived, so a recorded
        // size the stream cannot fill is not allocated at once. A shader of 0x280000 bytes takes
        // three reads: 0x100000, 0x100000 and 0x80000.
        constexpr uint64_t kPiece = 0x100000;
        read = true;
        while (bytes.size() < shader.mSize && read) {
            // The size before the resize is both the progress so far and the place of the next
            // piece. The buffer address is taken after the resize, which may move the bytes.
            const size_t start = bytes.size();
            const uint64_t piece = std::min<uint64_t>(kPiece, shader.mSize - start);
            bytes.resize(start + piece);
            DataStreamOp op;
            op.mpBuffer = bytes.data() + start;
            op.mLength = static_cast<uint32_t>(piece);
            op.mOffset = static_cast<uint64_t>(shader.mOffset) + start;
            op.mpWaitContext = worker;
            // A short read counts as a failure, so the loop ends with read still true only when
            // all mSize bytes are there.
            read = shader.mpPackage->Read(op) && op.mDoneCount == piece;
        }
    }
    if (read) {
        object = EffectShader::Create(K4EffectCache::GetDevice(), shader.mKind, bytes.data(), bytes.size());
        result = object ? 0 : 3;
    }
    JobHandleBase finished;
    mpCache->mProgramLock.Enter();
    delete shader.mpPlatformShader;
    shader.mpPlatformShader = object.release();
    // The handle goes into a local declared outside the lock, so the reference is dropped when the
    // function returns and not while mProgramLock is held. With it gone from the shader, a later
    // RequestShader that finds no object starts a new job.
    finished = std::move(shader.mJob);
    mpCache->mProgramLock.Leave();
    SetResultCode(result);
    return nullptr;
}

K4EffectCacheCreateProgramJob::K4EffectCacheCreateProgramJob(K4EffectCache* cache,
                                                             K4EffectCacheProgram* program)
    : mpCache(cache), mpProgram(program) {
    SetKindFlags(kCreationJobKind);
}

Job* K4EffectCacheCreateProgramJob::Execute(JobWorker*) {
    K4EffectCacheProgram& program = *mpProgram;
    int32_t outcome = JobScheduler::GetMaxJobResult(GetDependencies());
    if (outcome == 0 && !program.IsCompute()) {
        // The shader jobs this job waited for have published their objects; the passes are
        // this job's alone while the program is being created.
        mpCache->mProgramLock.Enter();
        for (uint32_t index = 0; index < program.mPassCount && outcome == 0; ++index) {
            K4EffectCachePass& pass = program.mpPasses[index];
            // A slot the pass leaves empty stays null and is handed on as null; only a named
            // shader without an object is a failure.
            const EffectShader* stages[3] = {};
            for (int32_t slot = 0; slot < 3; ++slot) {
                if (pass.mpShaders[slot] != nullptr) {
                    stages[slot] = pass.mpShaders[slot]->mpPlatformShader;
                    // A shader the pass names whose object another release dropped meanwhile.
                    outcome = stages[slot] == nullptr ? 2 : outcome;
                }
            }
            if (outcome == 0) {
                delete pass.mpPlatformProgram;
                pass.mpPlatformProgram = new (std::nothrow) EffectProgram(stages[0], stages[1], stages[2]);
                outcome = pass.mpPlatformProgram != nullptr ? 0 : 2;
            }
        }
        mpCache->mProgramLock.Leave();
    } else if (outcome == 0) {
        for (uint32_t index = 0; index < program.mPassCount; ++index) {
            const K4EffectCacheShader* shader = program.mpPasses[index].mpShaders[0];
            outcome = shader != nullptr && shader->mpPlatformShader == nullptr ? 2 : outcome;
        }
    }
    SetResultCode(outcome);
    return nullptr;
}

// --- The cache's side ---

Job* K4EffectCache::OnCreationComplete(void* userData, int32_t result) {
    auto* program = static_cast<K4EffectCacheProgram*>(userData);
    K4EffectCache* cache = K4EffectCache::Get();
    JobHandleBase finished;
    cache->mProgramLock.Enter();
    if (result == 0) {
        program->mAttempts = 0;
        cache->Append(program, eEffectProgram_Ready);
    } else {
        // The count stops at 255 because it is stored in eight bits: 255 + 1 would wrap to 0 and
        // Resubmit would start trying again.
        program->mAttempts = static_cast<uint8_t>(std::min<int32_t>(program->mAttempts + 1, 255));
        cache->Append(program, eEffectProgram_Failed);
    }
    // The result is stored before the count drops to 0. A thread that reads the 0 with acquire
    // order then also sees this result and not the -1 that StartCreation left.
    program->mJobOwner.mResult.store(result, std::memory_order_release);
    finished = program->mJobOwner.mCounter.TakeJob();
    program->mJobOwner.mCounter.mCount.store(0, std::memory_order_release);
    cache->mProgramLock.Leave();
    return nullptr;
}

// Starts creation only for an idle program; in any other state it raises the priority of the job
// in the counter, if there is one, and returns its handle. A failed program is started again
// through Resubmit, not here. A null program gives an empty handle. Holding mProgramLock from the
// state test to the start keeps two callers from both finding the program idle.
JobHandleBase K4EffectCache::RequestCreate(GFXFrameContext* frame, K4EffectCacheProgram* program,
                                           float orderTime, int32_t priority, const char* name) {
    (void)name;
    JobHandleBase handle;
    if (program == nullptr) {
        return handle;
    }
    mProgramLock.Enter();
    if (program->mState.load(std::memory_order_relaxed) == eEffectProgram_Idle) {
        handle = StartCreation(program, orderTime, priority);
    } else {
        handle = program->mJobOwner.mCounter.GetJob();
        if (!handle.IsEmpty()) {
            JobScheduler::RaiseJobPriority(handle, priority, orderTime);
        }
    }
    // The frame has to wait while creation is pending (count 1) or when the last attempt ended in
    // an error (count 0, result 2, for example). A ready program has count 0 and result 0 and is
    // left out.
    if (frame != nullptr && (program->mJobOwner.mCounter.mCount.load(std::memory_order_acquire) > 0 ||
                             program->mJobOwner.mResult.load(std::memory_order_acquire) != 0)) {
        RegisterWithFrame(frame, program);
    }
    mProgramLock.Leave();
    return handle;
}

void K4EffectCache::RegisterWithFrame(GFXFrameContext* frame, K4EffectCacheProgram* program) {
    frame->AddCounterWait(&program->mJobOwner.mCounter, &K4EffectCache::ResubmitCallback, program);
}

bool K4EffectCache::ResubmitCallback(RenderJobCounter*, void* program) {
    K4EffectCache* cache = K4EffectCache::Get();
    return cache != nullptr && cache->Resubmit(static_cast<K4EffectCacheProgram*>(program));
}

// Returns true only if a new job was started. A program being created or ready gives false, as
// does one with kMaxAttempts failures since its last success.
bool K4EffectCache::Resubmit(K4EffectCacheProgram* program) {
    bool started = false;
    mProgramLock.Enter();
    const int8_t state = program->mState.load(std::memory_order_relaxed);
    if (state == eEffectProgram_Failed || state == eEffectProgram_Idle) {
        if (program->mAttempts >= kMaxAttempts) {
            char name[128];
            GetProgramName(program, name, sizeof(name));
            char message[192];
            std::snprintf(message, sizeof(message), "Effect %s failed creation after %d attempts.\n", name,
                          static_cast<int32_t>(program->mAttempts));
        } else {
            started = !StartCreation(program, GetGameTime(), 0).IsEmpty();
        }
    }
    mProgramLock.Leave();
    return started;
}

// Both callers hold mProgramLock. The shader references are taken first, then the counter is
// armed, and the program job is submitted behind the shader jobs still running.
JobHandleBase K4EffectCache::StartCreation(K4EffectCacheProgram* program, float orderTime, int32_t priority) {
    // A failed attempt still holds its shader references and the pass programs it made; they
    // go first, so that a retry counts each reference once.
    if ((program->mFlags & K4EffectCacheProgram::kFlagShadersHeld) != 0) {
        ReleaseProgramObjects(program);
    }
    Append(program, eEffectProgram_Creating);
    std::vector<JobHandleBase> handles;
    const bool compute = program->IsCompute();
    for (uint32_t index = 0; index < program->mPassCount; ++index) {
        K4EffectCachePass& pass = program->mpPasses[index];
        for (int32_t slot = 0; slot < (compute ? 1 : 3); ++slot) {
            if (pass.mpShaders[slot] != nullptr) {
                JobHandleBase handle = RequestShader(program, pass.mpShaders[slot], orderTime, priority);
                if (!handle.IsEmpty()) {
                    handles.push_back(std::move(handle));
                }
            }
        }
    }
    program->mFlags |= K4EffectCacheProgram::kFlagShadersHeld;

    auto* job = new K4EffectCacheCreateProgramJob(this, program);
    job->SetPriority(JobPriority{priority, orderTime, 0});
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    // The counter is armed before the job is submitted. OnCreationComplete sets the count to 0, so
    // arming it afterwards could leave a finished program looking pending for good.
    program->mJobOwner.mResult.store(-1, std::memory_order_release);
    program->mJobOwner.mCounter.mCount.store(1, std::memory_order_release);
    program->mJobOwner.mCounter.mbFollowUp = true;
    program->mJobOwner.mCounter.SetJob(handle);
    JobHandleBase dependencies;
    if (handles.size() == 1) {
        dependencies = std::move(handles[0]);
    } else if (handles.size() > 1 && !JobHandleBase::Gather(dependencies, handles.data(), handles.size())) {
        // Without the combined handle the job cannot tell when the shaders are done: it waits
        // for each of them itself before it starts.
        // The job then finds any shader left without its object and fails.
        for (const JobHandleBase& shaderJob : handles) {
            JobScheduler::WaitForJobs(shaderJob);
        }
        dependencies = handles[0];
    }
    // No handle means that each shader already had its object, or that the program names none, so
    // there is nothing to wait for.
    if (dependencies.IsEmpty()) {
        JobScheduler::SubmitJob(job, true);
    } else {
        JobScheduler::SubmitJobWithDependencies(job, dependencies, true);
    }
    JobScheduler::OnJobsComplete(handle, &K4EffectCache::OnCreationComplete, program);
    return handle;
}

JobHandleBase K4EffectCache::RequestShader(K4EffectCacheProgram* program, K4EffectCacheShader* shader,
                                           float orderTime, int32_t priority) {
    // The reference is counted whether or not a job is needed, since ReleaseProgramObjects gives
    // back one per filled slot. For a shader used by two passes, the first call starts the job;
    // the second finds it in mJob, raises its priority and returns the same handle, with the count
    // now two higher.
    shader->mRefCount.fetch_add(1, std::memory_order_acq_rel);
    if (shader->mpPlatformShader != nullptr) {
        return JobHandleBase();
    }
    if (shader->mJob.IsEmpty()) {
        auto* job = new K4EffectCacheCreateShaderJob(this, program, shader);
        job->SetPriority(JobPriority{priority, orderTime, 0});
        shader->mJob = JobHandleBase::AdoptJob(job);
        JobScheduler::SubmitJob(job, true);
    } else {
        JobScheduler::RaiseJobPriority(shader->mJob, priority, orderTime);
    }
    return shader->mJob;
}

void K4EffectCache::ReleaseProgramObjects(K4EffectCacheProgram* program) {
    const bool held = (program->mFlags & K4EffectCacheProgram::kFlagShadersHeld) != 0;
    // Clearing the flag here keeps the counts right on a second call: it finds held false and
    // leaves the references alone.
    program->mFlags = static_cast<uint16_t>(program->mFlags & ~K4EffectCacheProgram::kFlagShadersHeld);
    const bool compute = program->IsCompute();
    for (uint32_t index = 0; index < program->mPassCount; ++index) {
        K4EffectCachePass& pass = program->mpPasses[index];
        // The device program goes before the shaders it was built from, as giving back the last
        // reference below deletes the shader object.
        delete pass.mpPlatformProgram;
        pass.mpPlatformProgram = nullptr;
        if (held) {
            for (int32_t slot = 0; slot < (compute ? 1 : 3); ++slot) {
                if (pass.mpShaders[slot] != nullptr) {
                    ReleaseShaderReference(pass.mpShaders[slot]);
                }
            }
        }
    }
}

void K4EffectCache::ReleaseShaderReference(K4EffectCacheShader* shader) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (shader->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The input layouts made for a vertex shader go with it.
        if (shader->mpPlatformShader != nullptr && shader->mKind == 0) {
            ReleaseVertexStatesForShader(shader->mpPlatformShader);
        }
        delete shader->mpPlatformShader;
        shader->mpPlatformShader = nullptr;
    }
}
