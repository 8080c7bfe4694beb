// Replays the MetaStream fuzz corpus, and a batch of mutated engine-written files, through the
// fuzz target's checks, so that the ordinary (and sanitizer) test builds cover what the
// fuzzer found.
#include "Meta/Stream/MetaStreamFuzzCheck.h"
#include "MetaStreamTestSupport.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace meta_stream_fuzz_replay_test {

using namespace metastream_test;

class MetaStreamFuzzReplay : public StreamJobFixture {};

// A file with a bit of everything: values, blocks, a Symbol, a nested stream, sections 2 and
// 3, optionally compressed.
std::vector<uint8_t> EngineFile(bool compress, uint32_t bulk) {
    return WriteFile(
        [bulk](MetaStream& meta) {
            uint32_t value = 0x01020304;
            String text("fuzz corpus");
            Symbol symbol("corpus symbol");
            bool flag = true;
            meta.BeginBlock();
            meta.SerializeUInt32(&value);
            meta.SerializeString(&text);
            meta.EndBlock();
            meta.SerializeSymbol(&symbol);
            meta.SerializeBool(&flag);
            meta.BeginNestedStream();
            meta.BeginBlock();
            meta.SerializeString(&text);
            meta.SerializeSymbol(&symbol);
            meta.EndBlock();
            meta.EndNestedStream();
            std::vector<uint8_t> bytes = Pattern(bulk, 5);
            for (uint32_t i = 0; i < bulk; i += 7) {
                bytes[i] = 0; // compressible enough to be stored deflated
            }
            meta.SwitchToSection3();
            meta.SerializeBytes(bytes.data(), bulk);
            meta.SwitchBackFromSection3();
        },
        compress);
}

TEST_F(MetaStreamFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("MetaStream", MetaStreamFuzzCheck);
}

TEST_F(MetaStreamFuzzReplay, MutatedEngineFiles) {
    std::mt19937 random(23);
    for (const std::vector<uint8_t>& file : {EngineFile(false, 100), EngineFile(true, 70000)}) {
        ASSERT_EQ(MetaStreamFuzzCheck(file.data(), file.size()), nullptr);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> mutated = file;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                const size_t at =
                    random() % std::min<size_t>(mutated.size(), random() % 2 ? 96 : mutated.size());
                mutated[at] = static_cast<uint8_t>(random());
            }
            if (random() % 5 == 0) {
                mutated.resize(random() % mutated.size());
            }
            const char* failure = MetaStreamFuzzCheck(mutated.data(), mutated.size());
            ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure;
        }
    }
}

// Writes the engine-made files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(MetaStreamFuzzReplay, DISABLED_WriteEngineCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/MetaStream/";
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
        {"engine-plain", EngineFile(false, 100)},
        {"engine-compressed", EngineFile(true, 70000)},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace meta_stream_fuzz_replay_test
