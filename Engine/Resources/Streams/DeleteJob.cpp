/*
 * Submit allocates the job and hands it to the scheduler; Execute then runs on a worker and turns
 * the location's answer into the job's result code.
 */
#include "Resources/Streams/DeleteJob.h"

#include "Core/Job/JobScheduler.h"

#include <new>

DeleteJob::DeleteJob(const Request& request, int32_t kindFlags)
    : DataStreamJob(eDataStreamJobClass_Parallel, request.mPriority, request.mfOrderTime, 0, kindFlags),
      mRequest(request) {}

DeleteJob::~DeleteJob() = default;

JobHandle<DataStreamOp> DeleteJob::Submit(const Request& request, int32_t kindFlags) {
    auto* job = new (std::nothrow) DeleteJob(request, kindFlags);
    if (job == nullptr) {
        return JobHandle<DataStreamOp>(JobScheduler::GetStaticJob(eDataStreamJob_AllocFailed));
    }
    // The handle adopts the job before it is submitted, because a worker may already be running it
    // afterwards.
    JobHandle<DataStreamOp> handle(JobHandleBase::AdoptJob(job));
    JobScheduler::SubmitJob(job, true);
    return handle;
}

Job* DeleteJob::Execute(JobWorker*) {
    const bool deleted = mRequest.mpLocation && mRequest.mpLocation->DeleteResource(Symbol(mRequest.mName));
    SetResultCode(deleted ? eDataStreamJob_Ok : eDataStreamJob_DataError);
    return nullptr;
}
