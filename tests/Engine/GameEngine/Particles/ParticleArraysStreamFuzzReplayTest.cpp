// Replays the container stream fuzz corpus through the particle arrays' readers (the sixteen
// bucket entry arrays and the affector record arrays), and checks what the engine writes for
// them: the count alone, read back as that many new records that hold no block.
#include "Engine/Containers/Descriptions/ContainerStreamFuzzReplaySupport.h"
#include "GameEngine/Particles/ParticleArraysStreamFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace particle_arrays_stream_fuzz_replay_test {

using namespace container_stream_fuzz;

class ParticleArraysStreamFuzzReplay : public container_stream_fuzz_replay_test::ContainerStreamFuzzReplay {};

// Every input is read through one of the arrays, picked by the input's hash, and written back,
// as in the fuzz target: the arrays share one reader, and an array at the cap for records that
// take no bytes (which many inputs reach) is 65,536 new records. The engine-written section
// below goes through all of them.
TEST_F(ParticleArraysStreamFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("ContainerStream", [](const uint8_t* data, size_t size) {
        return ParticleArraysStreamFuzzCheck(data, size, RoundTrips::eOneTypePerInput);
    });
}

TEST_F(ParticleArraysStreamFuzzReplay, EntryArraysStoreTheirCountAndReadBackWithoutBlocks) {
    const Ptr<ParticleSharedParams> block(new ParticleSharedParams());
    ParticleBucketImpl<7>::EntryArray entries;
    for (int32_t i = 0; i < 3; ++i) {
        entries.AppendDefault()->mpParams = block;
    }
    MetaClassDescription* type = GetMetaClassDescription<ParticleBucketImpl<7>::EntryArray>();
    int32_t result = MetaOpResult_Error;
    bool ok = false;
    const Bytes file = WriteFile(&entries, type, result, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(result, MetaOpResult_Succeed);
    const Bytes section = Section1Of(file, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(section, (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(ParticleArraysStreamFuzzCheck(section.data(), section.size()), nullptr);

    ParticleBucketImpl<7>::EntryArray read;
    const ReadOutcome outcome = ReadFile(file, &read, type);
    ASSERT_EQ(outcome.mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i].mpParams.Get(), nullptr) << i;
    }
    EXPECT_EQ(block->miRefCount.Get(), 4) << "reading took no reference";
}

} // namespace particle_arrays_stream_fuzz_replay_test
