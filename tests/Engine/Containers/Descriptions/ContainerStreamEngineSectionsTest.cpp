// Engine-written sections of every fuzzed container type pass the container stream fuzz target's
// checks as they are, and with bytes changed, counts rewritten and the tail cut off; they are
// also the engine-made files of the corpus.
#include "ContainerStreamFuzzReplaySupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace container_stream_fuzz_replay_test {

// Section 1 of the file the engine writes for object.
template <typename C>
Bytes EngineSection(C& object) {
    int32_t result = MetaOpResult_Error;
    bool ok = false;
    const Bytes file = WriteFile(&object, GetMetaClassDescription<C>(), result, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, MetaOpResult_Succeed);
    const Bytes section = Section1Of(file, ok);
    EXPECT_TRUE(ok);
    return section;
}

// One engine-written section per fuzzed container type, with a few elements each.
std::vector<std::pair<std::string, Bytes>> EngineSections() {
    std::vector<std::pair<std::string, Bytes>> sections;

    DCArray<int> ints;
    for (int value : {1, -2, 300000}) {
        ints.Push(value);
    }
    sections.emplace_back("engine-dcarray-int", EngineSection(ints));

    DCArray<String> strings;
    for (const char* text : {"", "a", "longer than a short string buffer"}) {
        strings.Push(String(text));
    }
    sections.emplace_back("engine-dcarray-string", EngineSection(strings));

    DCArray<DCArray<int>> nested;
    nested.Push(DCArray<int>());
    nested.Push(ints);
    sections.emplace_back("engine-dcarray-nested", EngineSection(nested));

    List<String> list;
    list.PushBack(String("first"));
    list.PushBack(String("second"));
    sections.emplace_back("engine-list-string", EngineSection(list));

    Deque<int> deque;
    for (int value = 0; value < 40; ++value) {
        deque.PushBack(value * 7);
    }
    sections.emplace_back("engine-deque-int", EngineSection(deque));

    Map<String, float> floats;
    floats.insert(String("abc"), 1.0f);
    floats.insert(String("b"), -0.5f);
    sections.emplace_back("engine-map-string-float", EngineSection(floats));

    Map<Symbol, int> symbols;
    symbols.insert(Symbol("alpha"), 1);
    symbols.insert(Symbol("beta"), 2);
    sections.emplace_back("engine-map-symbol-int", EngineSection(symbols));

    Set<String> set;
    set.insert(String("x"));
    set.insert(String("y"));
    sections.emplace_back("engine-set-string", EngineSection(set));

    Map<int, DCArray<String>> arrays;
    arrays.insert(3, strings);
    arrays.insert(-1, DCArray<String>());
    sections.emplace_back("engine-map-int-array", EngineSection(arrays));
    return sections;
}

// Engine-written sections pass as they are, and with bytes changed, counts rewritten and
// the tail cut off.
TEST_F(ContainerStreamFuzzReplay, MutatedEngineSections) {
    std::mt19937 random(41);
    for (const auto& [name, section] : EngineSections()) {
        ASSERT_FALSE(section.empty()) << name;
        ASSERT_EQ(Check(section), nullptr) << name;
        for (int round = 0; round < kMutationsPerSeed; ++round) {
            Bytes mutated = section;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
            }
            if (random() % 4 == 0) {
                // A count near the bytes left, at the start or in a nested element.
                const size_t at = random() % 2 == 0 ? 0 : (random() % mutated.size()) & ~size_t{3};
                if (at + 4 <= mutated.size()) {
                    const uint32_t count = static_cast<uint32_t>(mutated.size() - at) / 4 + random() % 3;
                    std::memcpy(mutated.data() + at, &count, 4);
                }
            }
            if (random() % 5 == 0) {
                mutated.resize(random() % mutated.size());
            }
            const char* failure = Check(mutated);
            ASSERT_EQ(failure, nullptr) << name << " round " << round << ": " << failure;
        }
    }
}

// Writes the engine-made files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(ContainerStreamFuzzReplay, DISABLED_WriteEngineCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/ContainerStream/";
    for (const auto& [name, bytes] : EngineSections()) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace container_stream_fuzz_replay_test
