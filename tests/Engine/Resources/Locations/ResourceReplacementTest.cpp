// Replacing a file of a folder location: the bytes go through a temporary beside it, and a
// folder where the temporary cannot be made fails without ever opening the file for writing.
#include "Resources/Locations/ResourceReplacement.h"

#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include "Engine/Resources/Locations/ForwardingLocationDouble.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace resource_replacement_test {

namespace fs = std::filesystem;

// A folder location where no new file can be made (a full medium, a folder without write
// permission for new names), though its files can still be opened for writing. Everything
// else goes to the folder.
class NoNewFilesLocation final : public location_test::ForwardingLocationDouble {
public:
    explicit NoNewFilesLocation(ResourceConcreteLocation* inner)
        : ForwardingLocationDouble("<NoNewFiles>/", inner) {}
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }
};

class ResourceReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = fs::temp_directory_path() / ("engine_replacement_test_" + std::to_string(getpid()));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        std::ofstream(mFolder / "r.bin", std::ios::binary) << "old bytes";
        mpFolder = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<ReplacementFolder>/"),
                                                                     String(mFolder.string().c_str()), false);
        ASSERT_TRUE(mpFolder);
    }
    void TearDown() override {
        ResourceConcreteLocation* owned = mpFolder.Get();
        mpFolder = nullptr;
        delete owned;
        ResourceDirectory::ReleaseAll();
        fs::remove_all(mFolder);
    }
    std::string FileText(const char* name) const {
        std::ifstream in(mFolder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Write(const Ptr<DataStream>& stream, const std::string& bytes) {
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
        op.mLength = static_cast<uint32_t>(bytes.size());
        return stream->Write(op) && op.mDoneCount == bytes.size();
    }

    fs::path mFolder;
    Ptr<ResourceConcreteLocation> mpFolder;
};

TEST_F(ResourceReplacementTest, WhereNoTemporaryCanBeMadeTheFileIsNeverWritten) {
    NoNewFilesLocation full(mpFolder.Get());
    ResourceReplacement replacement;
    EXPECT_FALSE(replacement.Begin(Ptr<ResourceConcreteLocation>(&full), Symbol("r.bin")));
    EXPECT_FALSE(replacement.IsBegun());
    EXPECT_FALSE(replacement.GetStream());
    EXPECT_FALSE(replacement.Commit());
    EXPECT_EQ(FileText("r.bin"), "old bytes");

    // A name the folder does not list has no text to name the temporary after.
    EXPECT_FALSE(replacement.Begin(mpFolder, Symbol("absent.bin")));
    EXPECT_FALSE(fs::exists(mFolder / "absent.bin"));
}

TEST_F(ResourceReplacementTest, BytesReachTheFileOnlyThroughACommittedTemporary) {
    std::ofstream(mFolder / "r.bin.saving", std::ios::binary) << "stale temporary";
    static_cast<ResourceConcreteLocation_Directory*>(mpFolder.Get())->GetDirectory()->Refresh();
    {
        ResourceReplacement abandoned;
        ASSERT_TRUE(abandoned.Begin(mpFolder, Symbol("r.bin")));
        ASSERT_TRUE(Write(abandoned.GetStream(), "half"));
        EXPECT_EQ(FileText("r.bin"), "old bytes");
    } // abandoned by its destructor
    EXPECT_EQ(FileText("r.bin"), "old bytes");
    EXPECT_FALSE(fs::exists(mFolder / "r.bin.saving"));

    ResourceReplacement replacement;
    ASSERT_TRUE(replacement.Begin(mpFolder, Symbol("r.bin")));
    ASSERT_TRUE(Write(replacement.GetStream(), "new"));
    EXPECT_TRUE(replacement.Commit());
    EXPECT_EQ(FileText("r.bin"), "new");
    EXPECT_FALSE(fs::exists(mFolder / "r.bin.saving"));

    // A resource that does not exist yet is created by the commit.
    ResourceReplacement created;
    ASSERT_TRUE(created.BeginNamed(mpFolder, String("made.bin")));
    EXPECT_FALSE(fs::exists(mFolder / "made.bin"));
    ASSERT_TRUE(Write(created.GetStream(), "made"));
    EXPECT_TRUE(created.Commit());
    EXPECT_EQ(FileText("made.bin"), "made");
}

} // namespace resource_replacement_test
