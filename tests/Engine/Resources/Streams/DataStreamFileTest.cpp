// File streams: opening modes, positioned transfers at the end of a file, windows of
// sub-streams, truncation and scratch files.
#include "DataStreamFile.h"
#include "Resources/Streams/DataStream.h"

#include "Core/String.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the system's temporary folder. The test name in the
// path keeps the tests apart, and the helpers reach the files without going through
// DataStreamFile, so its results are checked independently.
class DataStreamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = fs::temp_directory_path() /
                  ("engine_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was broken off can leave a folder with the same name, and old files would
        // upset the tests that expect a file to be missing.
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    String PathOf(const char* name) const { return String((mFolder / name).string().c_str()); }

    // The ofstream replaces earlier content and is closed on return, so the bytes are in the file
    // before a test opens it as a stream.
    void WriteFile(const char* name, const std::string& bytes) const {
        std::ofstream out(mFolder / name, std::ios::binary);
        out << bytes;
    }
    std::string ReadFile(const char* name) const {
        std::ifstream in(mFolder / name, std::ios::binary);
        // The empty braces stand for the end-of-stream iterator, so everything up to the end is
        // taken, zero bytes included.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path mFolder;
};

// Each call is one size query. SizeQueriesAfterOpenWritesAndTruncation depends on that, because
// there the first query and the later ones give different answers.
uint64_t SizeOf(DataStream& stream) {
    DataStreamInfo info;
    stream.GetInfo(info, DataStreamInfo::kQuerySize);
    return info.mSize;
}

std::string ReadAll(DataStream& stream, uint64_t offset, uint32_t length, bool* ok = nullptr) {
    // The spare byte gives the request a real buffer even when length is 0.
    std::vector<uint8_t> buffer(length + 1u);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mLength = length;
    op.mOffset = offset;
    const bool result = stream.Read(op);
    if (ok != nullptr) {
        *ok = result;
    }
    // The string is as long as the bytes delivered, not the bytes asked for, so a short read shows
    // as a shorter string while ok tells success from failure.
    return std::string(reinterpret_cast<const char*>(buffer.data()), op.mDoneCount);
}

bool WriteAt(DataStream& stream, uint64_t offset, const std::string& bytes) {
    DataStreamOp op;
    // The same request type serves reads and writes and holds a mutable pointer, hence the
    // const_cast for bytes that are meant to be written out.
    op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    op.mLength = static_cast<uint32_t>(bytes.size());
    op.mOffset = offset;
    // A write that succeeds but moves fewer bytes than given counts as failed.
    return stream.Write(op) && op.mDoneCount == bytes.size();
}

TEST_F(DataStreamFileTest, CreationModes) {
    // Mode 2 opens existing files only; mode 1 creates an empty file; mode 0 empties one.
    EXPECT_FALSE(DataStreamFile::Open(PathOf("missing.bin"), DataStreamFile::kAccessRead,
                                      DataStreamFile::kOpenExisting));
    Ptr<DataStream> created =
        DataStreamFile::Open(PathOf("new.bin"), DataStreamFile::kAccessRead | DataStreamFile::kAccessWrite,
                             DataStreamFile::kOpenAlways);
    ASSERT_TRUE(created);
    EXPECT_EQ(SizeOf(*created), 0u);
    EXPECT_TRUE(fs::exists(mFolder / "new.bin"));

    WriteFile("full.bin", "0123456789");
    // The same mode that created new.bin leaves an existing file alone: all ten bytes are still
    // there.
    Ptr<DataStream> kept =
        DataStreamFile::Open(PathOf("full.bin"), DataStreamFile::kAccessRead, DataStreamFile::kOpenAlways);
    ASSERT_TRUE(kept);
    EXPECT_EQ(SizeOf(*kept), 10u);
    // The file is emptied while kept still has it open, so an open reader does not block this
    // mode.
    Ptr<DataStream> emptied =
        DataStreamFile::Open(PathOf("full.bin"), DataStreamFile::kAccessWrite, DataStreamFile::kCreateAlways);
    ASSERT_TRUE(emptied);
    EXPECT_EQ(SizeOf(*emptied), 0u);

    // Unknown modes, no access bits and directories fail.
    EXPECT_FALSE(DataStreamFile::Open(PathOf("full.bin"), DataStreamFile::kAccessRead, 3));
    EXPECT_FALSE(DataStreamFile::Open(PathOf("full.bin"), 0, DataStreamFile::kOpenExisting));
    EXPECT_FALSE(DataStreamFile::Open(String(mFolder.string().c_str()), DataStreamFile::kAccessRead,
                                      DataStreamFile::kOpenExisting));
    EXPECT_FALSE(
        DataStreamFile::Open(String(""), DataStreamFile::kAccessRead, DataStreamFile::kOpenExisting));
}

TEST_F(DataStreamFileTest, BackslashSeparatorsOpen) {
    fs::create_directories(mFolder / "sub");
    WriteFile("sub/x.bin", "abc");
    // On POSIX systems a backslash is an ordinary character in a file name, so the separators have
    // to be converted before the file is opened. The address is still built from the text with its
    // backslashes.
    std::string path = mFolder.string() + "\\sub\\x.bin";
    Ptr<DataStream> stream = DataStreamFile::Open(String(path.c_str()), DataStreamFile::kAccessRead,
                                                  DataStreamFile::kOpenExisting);
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(*stream, 0, 3), "abc");
    // The stream is named by the file address of the path as given.
    ResourceAddress expected;
    expected.InitFromStringWithMode(String(path.c_str()), eResourceScheme_File);
    EXPECT_EQ(stream->GetResourceAddress(), expected);
    EXPECT_EQ(stream->GetResourceAddress().mScheme, eResourceScheme_File);
}

TEST_F(DataStreamFileTest, ReadsAtAndPastTheEndSucceedShort) {
    WriteFile("ten.bin", "0123456789");
    Ptr<DataStream> stream =
        DataStreamFile::Open(PathOf("ten.bin"), DataStreamFile::kAccessRead, DataStreamFile::kOpenExisting);
    ASSERT_TRUE(stream);
    bool ok = false;
    // The first request asks for 100 bytes of a ten-byte file, the second starts exactly at the
    // end, the third wants 7 to 12 and gets 7 to 10. All three report success, so the delivered
    // count is the sign of the end.
    EXPECT_EQ(ReadAll(*stream, 0, 100, &ok), "0123456789");
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadAll(*stream, 10, 5, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadAll(*stream, 7, 5, &ok), "789");
    EXPECT_TRUE(ok);
    // A write through a read-only stream fails.
    EXPECT_FALSE(WriteAt(*stream, 0, "x"));
}

TEST_F(DataStreamFileTest, ReadRequestsCarryTheFilePositionAsOrderKey) {
    WriteFile("ten.bin", "0123456789");
    Ptr<DataStream> stream =
        DataStreamFile::Open(PathOf("ten.bin"), DataStreamFile::kAccessRead, DataStreamFile::kOpenExisting);
    ASSERT_TRUE(stream);
    uint8_t byte = 0;
    DataStreamOp op;
    op.mpBuffer = &byte;
    op.mLength = 1;
    op.mOffset = 6;
    ASSERT_TRUE(stream->Read(op));
    // The stream writes the key into the caller's request. With no window in front, the file
    // position equals the offset 6.
    EXPECT_EQ(op.mOrderKey, 6u);
    EXPECT_EQ(byte, '6');
    DataStreamInfo info;
    // The mask 6 does not ask for the size, so mSize stays 0 although the file has ten bytes.
    stream->GetInfo(info, 6);
    EXPECT_EQ(info.mKind, DataStreamInfo::kKindFile);
    EXPECT_EQ(info.mLocation, 0u);
    EXPECT_EQ(info.mSize, 0u) << "the size is reported only when asked for";
}

TEST_F(DataStreamFileTest, SubStreamWindows) {
    // Each byte holds its own position modulo 256. The ranges read below lie under 256, so a wrong
    // offset gives wrong bytes.
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i);
    }
    WriteFile("data.bin", bytes);
    Ptr<DataStream> stream =
        DataStreamFile::Open(PathOf("data.bin"), DataStreamFile::kAccessRead, DataStreamFile::kOpenExisting);
    ASSERT_TRUE(stream);

    // Offset 100, length 0: file position 100 to the end.
    Ptr<DataStream> tail = stream->CreateSubStream(100, 0);
    ASSERT_TRUE(tail);
    EXPECT_NE(tail.Get(), stream.Get());
    // 300 bytes less the 100 skipped. A length of 0 sets no bound of its own.
    EXPECT_EQ(SizeOf(*tail), 200u);
    EXPECT_EQ(ReadAll(*tail, 0, 3), bytes.substr(100, 3));

    // A sub-stream of a sub-stream adds the offsets and keeps the smaller non-zero length.
    Ptr<DataStream> window = tail->CreateSubStream(50, 20);
    // The offsets add up to 100 + 50, so the window covers file positions 150 to 169.
    ASSERT_TRUE(window);
    EXPECT_EQ(SizeOf(*window), 20u);
    Ptr<DataStream> inner = window->CreateSubStream(5, 100);
    ASSERT_TRUE(inner);
    // The smaller length is kept whole, not shortened by the offset 5. The inner stream therefore
    // covers 155 to 174 and reaches five bytes past the end of the window it was made from.
    EXPECT_EQ(SizeOf(*inner), 20u);
    EXPECT_EQ(ReadAll(*inner, 0, 100), bytes.substr(155, 20));
    // A request at or past the window's end transfers nothing.
    bool ok = false;
    EXPECT_EQ(ReadAll(*window, 20, 4, &ok), "");
    EXPECT_TRUE(ok);
    // Position 18 is file position 168; two of the four bytes lie inside the window and the rest
    // is cut off.
    EXPECT_EQ(ReadAll(*window, 18, 4), bytes.substr(168, 2));

    // The sub-streams keep the file open after the first stream is gone.
    stream = nullptr;
    tail = nullptr;
    window = nullptr;
    // The inner stream is now the last holder of the open file and needs none of the streams it
    // was derived from.
    EXPECT_EQ(ReadAll(*inner, 0, 2), bytes.substr(155, 2));
}

TEST_F(DataStreamFileTest, WriteAndTruncate) {
    Ptr<DataStream> stream =
        DataStreamFile::Open(PathOf("w.bin"), DataStreamFile::kAccessRead | DataStreamFile::kAccessWrite,
                             DataStreamFile::kCreateAlways);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(WriteAt(*stream, 0, "hello world"));
    // Overwrites the five bytes of "world" in place, so the length stays 11.
    ASSERT_TRUE(WriteAt(*stream, 6, "there"));
    EXPECT_EQ(ReadFile("w.bin"), "hello there");
    // Truncate takes a file position, whatever the stream's window.
    Ptr<DataStream> sub = stream->CreateSubStream(6, 0);
    ASSERT_TRUE(sub);
    // The sub-stream starts at 6. Relative to that, 5 would mean file position 11 and leave "hello
    // there" whole; as a file position it leaves "hello".
    EXPECT_TRUE(sub->Truncate(5));
    EXPECT_EQ(ReadFile("w.bin"), "hello");
    EXPECT_TRUE(stream->Truncate(0));
    EXPECT_EQ(SizeOf(*stream), 0u);
    // Writing past the end extends the file.
    ASSERT_TRUE(WriteAt(*stream, 4, "x"));
    // The explicit length is needed because the text starts with zero bytes. The four bytes
    // skipped by the write read as zeros.
    EXPECT_EQ(ReadFile("w.bin"), std::string("\0\0\0\0x", 5));
}

TEST_F(DataStreamFileTest, SizeQueriesAfterOpenWritesAndTruncation) {
    // The first size query after the open answers from the open; a stream's own writes and
    // truncations are never hidden by it, and later queries see other writers' changes.
    WriteFile("ten.bin", "0123456789");
    const int32_t readWrite = DataStreamFile::kAccessRead | DataStreamFile::kAccessWrite;

    // Three separate opens of one file follow, and each test step builds on the size the one
    // before it left behind, so their order matters.
    Ptr<DataStream> written =
        DataStreamFile::Open(PathOf("ten.bin"), readWrite, DataStreamFile::kOpenExisting);
    ASSERT_TRUE(written);
    ASSERT_TRUE(WriteAt(*written, 10, "abcde"));
    // Ten bytes at the open and five appended; an answer from the open would still say 10.
    EXPECT_EQ(SizeOf(*written), 15u) << "a write before the first query";

    Ptr<DataStream> truncated =
        DataStreamFile::Open(PathOf("ten.bin"), readWrite, DataStreamFile::kOpenExisting);
    ASSERT_TRUE(truncated);
    Ptr<DataStream> tail = truncated->CreateSubStream(3, 0);
    ASSERT_TRUE(tail);
    ASSERT_TRUE(truncated->Truncate(4));
    // Four bytes remain and the sub-stream starts at 3. The size from the open would have given 15
    // - 3 = 12, so a truncation has to drop the remembered size for all streams of that open.
    EXPECT_EQ(SizeOf(*tail), 1u) << "a truncation through another stream of the same open";
    EXPECT_EQ(SizeOf(*truncated), 4u);

    // Opened while the file has four bytes; that is the size this open remembers.
    Ptr<DataStream> reader =
        DataStreamFile::Open(PathOf("ten.bin"), DataStreamFile::kAccessRead, DataStreamFile::kOpenExisting);
    ASSERT_TRUE(reader);
    Ptr<DataStream> window = reader->CreateSubStream(1, 0);
    ASSERT_TRUE(window);
    ASSERT_TRUE(WriteAt(*written, 4, "xyz"));
    // The file already has seven bytes, but the first query answers 4 - 1 = 3. It uses up the
    // remembered size for reader as well, which is why reader then sees 7 and window sees 7 - 1 =
    // 6. Swapping these checks would change the expected values.
    EXPECT_EQ(SizeOf(*window), 3u) << "the first query, through a sub-stream: the size at the open";
    EXPECT_EQ(SizeOf(*reader), 7u) << "later queries: the size now";
    EXPECT_EQ(SizeOf(*window), 6u);
}

TEST_F(DataStreamFileTest, ScratchFileVanishesWithItsLastStream) {
    // Scratch files go to TMPDIR: point it at the test folder, which must stay empty.
    const char* const previous = std::getenv("TMPDIR");
    // Copied because the text that getenv returns may change or vanish when setenv replaces the
    // variable. Later previous is just compared with null.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", mFolder.string().c_str(), 1);
    // Counts the entries of /proc/self/fd, so this needs a Linux system. Listing the folder opens
    // a descriptor too, but it does so in every count and cancels out in the comparisons.
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    const auto descriptorsBefore = openDescriptors();

    ResourceAddress address;
    address.mScheme = 10;
    address.mName = Symbol("scratch");
    Ptr<DataStream> stream = DataStreamFile::CreateTemp(address);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetResourceAddress().mName, Symbol("scratch"));
    ASSERT_TRUE(WriteAt(*stream, 0, "scratch bytes"));
    EXPECT_EQ(ReadAll(*stream, 8, 5), "bytes");
    EXPECT_EQ(SizeOf(*stream), 13u);
    EXPECT_TRUE(fs::is_empty(mFolder)) << "the scratch file has no name in the folder";
    // Exactly one descriptor holds the file. As it has no name, that descriptor alone keeps its
    // storage alive.
    EXPECT_EQ(openDescriptors(), descriptorsBefore + 1);
    // The last stream closes the file, and with it the file's storage.
    stream = nullptr;
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_TRUE(fs::is_empty(mFolder));

    // A variable that was not set has to be removed again, since one set to nothing is not the
    // same as none.
    if (previous != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

} // namespace
