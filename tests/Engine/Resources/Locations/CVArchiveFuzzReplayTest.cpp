// Replays the archive fuzz corpus, and mutations of it, through the fuzz target's checks, so
// that the ordinary (and sanitizer) test builds cover what the fuzzer found.
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Resources/Locations/CVArchiveFuzzCheck.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CVArchiveFuzzReplay : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        CVAllocatorsInitialize();
        ASSERT_TRUE(CryptoKeys::SetCipherKey(kContainerFuzzKey, sizeof(kContainerFuzzKey)));
        Blowfish::ReleaseGlobal();
        ASSERT_TRUE(Blowfish::InitGlobal());
    }
    void TearDown() override {
        DataStreamContainerCache::Destroy();
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
        StreamJobFixture::TearDown();
    }
};

TEST_F(CVArchiveFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("CVArchive", CVArchiveFuzzCheck);
}

// The seeds exercise the reader past its header checks: all but the damaged one open.
TEST_F(CVArchiveFuzzReplay, SeedsOpen) {
    for (const auto& [name, bytes] : test::ReadFuzzCorpus("CVArchive")) {
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        const Ptr<DataStream> stream = CreateBufferStream(Symbol("seed"), input.data(), input.size());
        const std::unique_ptr<CVArchive2> archive = CVArchive2::Create(stream);
        EXPECT_EQ(archive->IsOpen(), name.find("past-end") == std::string::npos) << name;
    }
}

TEST_F(CVArchiveFuzzReplay, MutatedCorpus) {
    test::ReplayMutatedFuzzCorpus("CVArchive", 11, 3000, CVArchiveFuzzCheck);
}

} // namespace
