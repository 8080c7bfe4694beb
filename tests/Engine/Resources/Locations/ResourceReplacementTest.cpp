// Replacing a file of a folder location: the bytes go through a temporary beside it, and a
// folder where the temporary cannot be made fails without ever opening the file for writing;
// the temporary's name fits wherever the file's does; a stale temporary, a symbolic link
// included, is removed (the link itself, never its target); a failure says why.
#include "Resources/Locations/ResourceReplacement.h"

#include "Core/Diagnostics/WriteFailure.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include "../../../../Platform/Linux/Files/FileWriteFailure_Linux.h"
#include "Engine/Resources/Locations/ForwardingLocationDouble.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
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

// The temporary of a name that leaves room for the suffix is the name and the suffix; a longer
// name keeps its first bytes (never cutting a character), then '~', its hash in 16 digits and
// the suffix, 255 bytes at most.
TEST(ResourceReplacementNameTest, TheTemporaryFitsWhereverTheNameFits) {
    const auto hashTag = [](const std::string& name) {
        char tag[20];
        std::snprintf(tag, sizeof(tag), "~%016" PRIx64, static_cast<uint64_t>(Symbol(name.c_str()).GetCRC()));
        return std::string(tag);
    };
    const std::string twoByte = "\xC3\xA9"; // U+00E9
    struct Case {
        std::string mName;
        std::string mExpected;
    };
    const std::string at248(248, 'a');
    const std::string at249(249, 'b');
    const std::string at255(255, 'c');
    // 230 ASCII bytes, then two-byte characters across the cut at 231: 255 bytes in all.
    std::string split(230, 'd');
    for (int i = 0; i < 9; ++i) {
        split += twoByte;
    }
    split += ".bundle";
    const Case cases[] = {
        {"slot.bundle", "slot.bundle.saving"},
        {at248, at248 + ".saving"},
        {at249, std::string(231, 'b') + hashTag(at249) + ".saving"},
        {at255, std::string(231, 'c') + hashTag(at255) + ".saving"},
        {split, std::string(230, 'd') + hashTag(split) + ".saving"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mName.size());
        const String temporary = ResourceReplacement::TemporaryNameOf(String(entry.mName.c_str()));
        EXPECT_EQ(std::string(temporary.c_str()), entry.mExpected);
        EXPECT_LE(temporary.length(), ResourceReplacement::kMaxFileNameLength);
    }
    // Long names that share their first bytes get temporaries of their own.
    const std::string other = std::string(248, 'b') + "c";
    EXPECT_NE(std::string(ResourceReplacement::TemporaryNameOf(String(at249.c_str())).c_str()),
              std::string(ResourceReplacement::TemporaryNameOf(String(other.c_str())).c_str()));
}

// A temporary left by a cut write is removed before the next write of its file, whatever it
// is: a file, a symbolic link to a file outside the folder or inside it, a dangling link; a link
// is removed itself and its target never touched nor made.
TEST_F(ResourceReplacementTest, AStaleTemporaryIsRemovedAndALinkInItsPlaceNeverFollowed) {
    const fs::path outside = mFolder.string() + "_outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    std::ofstream(outside / "victim.bin", std::ios::binary) << "victim";
    std::ofstream(mFolder / "keep.bin", std::ios::binary) << "kept";
    const std::string longName = std::string(250, 'l') + ".bin";
    std::ofstream(mFolder / longName, std::ios::binary) << "old bytes";
    struct Case {
        const char* mTitle;
        std::string mFile;
        std::string mTemporary;
        // Empty for a plain file left behind.
        fs::path mLinkTo;
    };
    const std::string longTemporary = ResourceReplacement::TemporaryNameOf(String(longName.c_str())).c_str();
    const Case cases[] = {
        {"a link out of the folder", "r.bin", "r.bin.saving", outside / "victim.bin"},
        {"a link to a file of the folder", "r.bin", "r.bin.saving", "keep.bin"},
        {"a dangling link", "r.bin", "r.bin.saving", outside / "made.bin"},
        {"a file under a long name's temporary", longName, longTemporary, {}},
        {"a link under a long name's temporary", longName, longTemporary, outside / "victim.bin"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mTitle);
        if (entry.mLinkTo.empty()) {
            std::ofstream(mFolder / entry.mTemporary, std::ios::binary) << "cut short";
        } else {
            fs::create_symlink(entry.mLinkTo, mFolder / entry.mTemporary);
        }
        static_cast<ResourceConcreteLocation_Directory*>(mpFolder.Get())->GetDirectory()->Refresh();
        for (int write = 0; write < 3; ++write) {
            ResourceReplacement replacement;
            ASSERT_TRUE(replacement.Begin(mpFolder, Symbol(entry.mFile.c_str()))) << write;
            EXPECT_FALSE(fs::is_symlink(mFolder / entry.mTemporary));
            ASSERT_TRUE(Write(replacement.GetStream(), "new " + std::to_string(write)));
            EXPECT_TRUE(replacement.Commit());
            EXPECT_EQ(FileText(entry.mFile.c_str()), "new " + std::to_string(write));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(mFolder / entry.mTemporary)));
        std::ifstream victim(outside / "victim.bin", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim");
        EXPECT_EQ(FileText("keep.bin"), "kept");
        EXPECT_FALSE(fs::exists(outside / "made.bin"));
    }
    fs::remove_all(outside);
}

// A write that fails says why through GetFailure and in the caller's scope: here the file is a
// symbolic link out of the folder, which the rename into place refuses.
TEST_F(ResourceReplacementTest, AFailedCommitSaysWhyAndKeepsWhatTheLinkLeadsTo) {
    const fs::path outside = mFolder.string() + "_outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    std::ofstream(outside / "victim.bin", std::ios::binary) << "victim";
    fs::create_symlink(outside / "victim.bin", mFolder / "linked.bin");
    static_cast<ResourceConcreteLocation_Directory*>(mpFolder.Get())->GetDirectory()->Refresh();
    WriteFailureScope scope;
    ResourceReplacement replacement;
    ASSERT_TRUE(replacement.Begin(mpFolder, Symbol("linked.bin")));
    EXPECT_EQ(replacement.GetFailure(), nullptr);
    ASSERT_TRUE(Write(replacement.GetStream(), "new"));
    EXPECT_FALSE(replacement.Commit());
    EXPECT_STREQ(replacement.GetFailure(), kWriteFailureLinkInPlace);
    EXPECT_STREQ(scope.GetReason(), kWriteFailureLinkInPlace);
    EXPECT_TRUE(fs::is_symlink(mFolder / "linked.bin"));
    EXPECT_FALSE(fs::exists(mFolder / "linked.bin.saving"));
    std::ifstream victim(outside / "victim.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim");
    // The next Begin starts without a failure.
    ASSERT_TRUE(replacement.Begin(mpFolder, Symbol("r.bin")));
    EXPECT_EQ(replacement.GetFailure(), nullptr);
    replacement.Abandon();
    fs::remove_all(outside);
}

} // namespace resource_replacement_test
