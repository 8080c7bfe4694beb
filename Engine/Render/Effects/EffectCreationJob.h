// EffectCreationJob: the jobs that make a program's device objects. A shader job reads one
// shader's bytecode from its package and makes the device shader (result 0; 2 when the
// bytes cannot be read; 3 when no device shader can be made from them). A program job runs
// once all shader jobs it waits for have finished and makes one device program per graphics
// pass (result 2 when one cannot be made); it fails at once with the largest result of those
// jobs. The cache publishes a program job's result through its completion callback.
//
// Lifetime: reference-counted jobs of the scheduler; the cache keeps handles to the running
// ones. Threads: Execute runs on a worker (or on a thread waiting for the job).
#pragma once

#include "Core/Job/Job.h"

class K4EffectCache;
class K4EffectCacheProgram;
struct K4EffectCacheShader;

class K4EffectCacheCreateShaderJob final : public Job {
public:
    K4EffectCacheCreateShaderJob(K4EffectCache* cache, K4EffectCacheProgram* program,
                                 K4EffectCacheShader* shader);
    Job* Execute(JobWorker* worker) override;
    void* GetResult() override { return nullptr; }

private:
    K4EffectCache* mpCache;
    K4EffectCacheProgram* mpProgram;
    K4EffectCacheShader* mpShader;
};

class K4EffectCacheCreateProgramJob final : public Job {
public:
    K4EffectCacheCreateProgramJob(K4EffectCache* cache, K4EffectCacheProgram* program);
    Job* Execute(JobWorker* worker) override;
    void* GetResult() override { return nullptr; }

private:
    K4EffectCache* mpCache;
    K4EffectCacheProgram* mpProgram;
};
