// The fixture of the directory tests: a fresh folder of the file system per test, files written
// into it and read back directly, and whole reads and writes of a stream.
#pragma once

#include "ResourceDirectory.h"

#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace resource_directory_test {

namespace fs = std::filesystem;

// Gives every directory test its own empty folder and a way to touch its files without the code
// under test. WriteFile and ReadFile go straight to the disk, Open gives the directory object for
// the same folder, and ReadAll and WriteAll move a whole stream in one operation.
class ResourceDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder =
            fs::temp_directory_path() / ("engine_dir_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override {
        ResourceDirectory::ReleaseAll();
        std::error_code ignored;
        // Gives the owner full rights again, as the folder cannot be emptied without them. The
        // error code keeps cleanup from throwing.
        fs::permissions(mFolder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(mFolder, ignored);
    }

    String Folder(const std::string& below = "") const { return String((mFolder / below).string().c_str()); }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(mFolder / name, std::ios::binary);
        out << bytes;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(mFolder / name, std::ios::binary);
        // A missing file reads as an empty string too, so an empty result does not prove that the
        // file exists.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Ptr<ResourceDirectory> Open() { return ResourceDirectory::FindOrCreate(Folder(), false); }

    fs::path mFolder;
};

inline std::string ReadAll(const Ptr<DataStream>& stream) {
    const uint64_t size = stream->GetSize();
    // The extra byte keeps the buffer address valid for an empty stream.
    std::vector<uint8_t> buffer(size + 1);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mLength = static_cast<uint32_t>(size);
    op.mOffset = 0;
    EXPECT_TRUE(stream->Read(op));
    return std::string(reinterpret_cast<const char*>(buffer.data()), op.mDoneCount);
}

inline bool WriteAll(const Ptr<DataStream>& stream, const std::string& bytes) {
    DataStreamOp op;
    // The operation takes a non-const buffer, hence the cast.
    op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    op.mLength = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    // A partial write counts as a failure.
    return stream->Write(op) && op.mDoneCount == bytes.size();
}

} // namespace resource_directory_test
