// Replays the layout-file fuzz corpus, mutations of it and engine-written layout files (plain
// and compressed) through the fuzz target's checks, so that the ordinary (and sanitizer) test
// builds cover what the fuzzer found.
#include "Meta/Stream/LayoutFileFuzzCheck.h"
#include "MetaStreamTestSupport.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace metastream_test;

namespace {

class LayoutFileFuzzReplay : public StreamJobFixture {};

// A layout record written as the tool location's files are; compressed, it has members enough
// for its section to be stored as a container.
std::vector<uint8_t> EngineLayoutFile(bool compress) {
    SerializedVersionInfo record;
    record.mTypeSymbolCrc = 0x0123456789ABCDEFull;
    record.mVersionCrc = 0xCAFE;
    record.mSize = 48;
    record.mbBlocked = true;
    const int members = compress ? 2000 : 40;
    for (int index = 0; index < members; ++index) {
        SerializedVersionInfo::MemberDesc member;
        member.mName = ("mMember" + std::to_string(index)).c_str();
        member.mTypeName = index % 2 == 0 ? "int32" : "String";
        member.mTypeSymbolCrc = 0x1111222233334444ull + static_cast<uint64_t>(index % 2);
        member.mSize = index % 2 == 0 ? 4 : 8;
        member.mbBlocked = index % 2 != 0;
        EXPECT_TRUE(record.mMembers.push_back(member));
    }
    return WriteFile([&record](MetaStream& meta) { EXPECT_TRUE(record.WriteLayout(meta)); }, compress);
}

TEST_F(LayoutFileFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("LayoutFile", LayoutFileFuzzCheck);
}

TEST_F(LayoutFileFuzzReplay, MutatedCorpusAndEngineFiles) {
    for (const std::vector<uint8_t>& file : {EngineLayoutFile(false), EngineLayoutFile(true)}) {
        ASSERT_EQ(LayoutFileFuzzCheck(file.data(), file.size()), nullptr);
    }
    test::ReplayMutatedFuzzCorpus("LayoutFile", 34, 2000, LayoutFileFuzzCheck);
}

// Writes the engine-made files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(LayoutFileFuzzReplay, DISABLED_WriteEngineCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/LayoutFile/";
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
        {"engine-plain", EngineLayoutFile(false)},
        {"engine-compressed", EngineLayoutFile(true)},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace
