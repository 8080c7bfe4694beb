// Replays the chunked-container fuzz corpus, and mutations of it, through the fuzz target's
// checks, so that the ordinary (and sanitizer) test builds cover what the fuzzer found.
#include "DataStreamTestDouble.h"
#include "Resources/Streams/ContainerFuzzCheck.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DataStreamContainerFuzzReplay : public StreamJobFixture {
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

TEST_F(DataStreamContainerFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("Container", ContainerFuzzCheck);
}

TEST_F(DataStreamContainerFuzzReplay, MutatedCorpus) {
    test::ReplayMutatedFuzzCorpus("Container", 5, 3000, ContainerFuzzCheck);
}

} // namespace
