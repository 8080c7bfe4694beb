// Replays the archive fuzz corpus, and mutations of it, through the fuzz target's checks, so
// that the ordinary (and sanitizer) test builds cover what the fuzzer found.
#include "CVArchiveFuzzCheck.h"
#include "DataStreamTestDouble.h"
#include "Resources/DataStreamContainerCache.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Each test parses hostile or ordinary archive bytes with the same cipher key the fuzz target
// uses, so the fixture installs that key and rebuilds the global Blowfish state around every test.
// Corpus hands the stored files to the shared check, SeedsOpen opens them directly, and
// MutatedCorpus edits copies of them in memory before calling the check.
class CVArchiveFuzzReplay : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kContainerFuzzKey, sizeof(kContainerFuzzKey)));
        // The state is dropped and built again once the key is set, so nothing derived from an
        // earlier key carries over.
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }

    // Reads every file whole, as name and bytes. The directory order is unspecified, so callers
    // must not rely on an index meaning a certain file.
    static std::vector<std::pair<std::string, std::string>> Seeds() {
        const std::filesystem::path directory = std::filesystem::path(ENGINE_FUZZ_CORPUS_DIR) / "CVArchive";
        std::vector<std::pair<std::string, std::string>> seeds;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream file(entry.path(), std::ios::binary);
            seeds.emplace_back(
                entry.path().filename().string(),
                std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
        }
        return seeds;
    }
};

TEST_F(CVArchiveFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("CVArchive", CVArchiveFuzzCheck);
}

// The seeds exercise the reader past its header checks: all but the damaged one open.
TEST_F(CVArchiveFuzzReplay, SeedsOpen) {
    for (const auto& [name, bytes] : Seeds()) {
        // Declared before the stream and the archive, so the bytes are destroyed after both.
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        const Ptr<DataStream> stream = CreateBufferStream(Symbol("seed"), input.data(), input.size());
        const std::unique_ptr<CVArchive2> archive = CVArchive2::Create(stream);
        // The file name sets the expectation: a seed must open unless its name contains
        // "past-end".
        EXPECT_EQ(archive->IsOpen(), name.find("past-end") == std::string::npos) << name;
    }
}

TEST_F(CVArchiveFuzzReplay, MutatedCorpus) {
    const auto seeds = Seeds();
    ASSERT_FALSE(seeds.empty());
    // The fixed seed gives the same number sequence everywhere, but the file behind an index
    // follows directory order, so the failure message prints the input as well as the round.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string input = seeds[random() % seeds.size()].second;
        const int edits = 1 + random() % 4;
        // An edit can empty the input, and the size check then prevents a remainder by zero. The
        // empty input is still checked.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = random() % input.size();
            switch (random() % 4) {
            case 0:
                input[at] = static_cast<char>(random());
                break;
            case 1:
                input[at] ^= static_cast<char>(1u << (random() % 8));
                break;
            case 2:
                // The position is below the size, so this always removes at least one byte.
                input.resize(at);
                break;
            default:
                input.insert(at, 1, static_cast<char>(random()));
                break;
            }
        }
        // Null means that all checks passed; otherwise the result is the message to print.
        const char* failure =
            CVArchiveFuzzCheck(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure << " "
                                    << testing::PrintToString(input);
    }
}

} // namespace
