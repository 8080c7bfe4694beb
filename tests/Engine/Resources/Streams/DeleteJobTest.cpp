// Deleting a resource as a job: a directory location's file goes and the job succeeds; a
// missing resource or a missing location makes the job report a data error.
#include "Resources/Streams/DeleteJob.h"

#include "DataStreamTestDouble.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class DeleteJobTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        mFolder = fs::temp_directory_path() / ("engine_deletejob_test_" + std::to_string(getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        std::ofstream(mFolder / "Doomed.txt") << "bytes";
        mpLocation = ResourceConcreteLocation_Directory::CreateForPath(
                         Symbol("<DeleteJob>/"), String(mFolder.string().c_str()), false)
                         .Get();
        ASSERT_NE(mpLocation, nullptr);
    }
    void TearDown() override {
        delete mpLocation;
        ResourceDirectory::ReleaseAll();
        fs::remove_all(mFolder);
        StreamJobFixture::TearDown();
    }

    int32_t RunDelete(ResourceConcreteLocation* location, const char* name) {
        DeleteJob::Request request;
        request.mpLocation = Ptr<ResourceConcreteLocation>(location);
        request.mName = String(name);
        JobHandle<DataStreamOp> handle = DeleteJob::Submit(request);
        request.mpLocation = nullptr;
        return JobScheduler::Wait(handle, nullptr);
    }

    fs::path mFolder;
    ResourceConcreteLocation* mpLocation = nullptr;
};

TEST_F(DeleteJobTest, DeletesThroughTheLocationAndReportsMissingResources) {
    EXPECT_EQ(RunDelete(mpLocation, "doomed.txt"), eDataStreamJob_Ok); // names ignore letter case
    EXPECT_FALSE(fs::exists(mFolder / "Doomed.txt"));
    EXPECT_EQ(RunDelete(mpLocation, "doomed.txt"), eDataStreamJob_DataError);
    EXPECT_EQ(RunDelete(nullptr, "doomed.txt"), eDataStreamJob_DataError);
    EXPECT_EQ(mpLocation->GetRefCount(), 0); // the finished jobs let the location go
}

} // namespace
