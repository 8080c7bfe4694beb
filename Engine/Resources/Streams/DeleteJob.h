// DeleteJob: deletes one resource from a concrete location as a job of the scheduler, so that
// deleting, like every other transfer, runs off the calling thread. A location that can delete
// asynchronously by itself would be asked first; no location kind does, so every delete is a
// DeleteJob. The job's result is an empty DataStreamOp record; its status is 0 when the
// location reported the deletion, 2 otherwise (a missing resource included).
//
// Lifetime: the job holds a counted reference to the location and its own copy of the name
// until it is destroyed; the location must outlive the job (counted references do not keep a
// location alive).
//
// Threads: submitted from any thread; runs on a worker (class 1, in parallel with other
// codec and copy jobs). The location serialises its own operations.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStreamJobs.h"

class DeleteJob final : public DataStreamJob {
public:
    struct Request {
        Ptr<ResourceConcreteLocation> mpLocation;
        String mName;
        DataStreamPriority mPriority = 1;
        float mfOrderTime = 0.0f;
    };

    DeleteJob(const Request& request, int32_t kindFlags);
    ~DeleteJob() override;

    // Builds the job and submits it ready to start; the handle reports status 3 when the job
    // could not be made.
    static JobHandle<DataStreamOp> Submit(const Request& request, int32_t kindFlags = 0);

    Job* Execute(JobWorker* worker) override;

private:
    Request mRequest;
};
