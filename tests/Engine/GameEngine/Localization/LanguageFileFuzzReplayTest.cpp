// Replays the language-file fuzz corpus, and mutated hand-made files of every class, through
// the fuzz target's checks, so that the ordinary (and sanitizer) test builds cover what the
// fuzzer found.
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "GameEngine/Localization/LanguageFileFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace language_file_fuzz_replay_test {

using namespace language_fixtures;
using localization_test::FileOf;

class LanguageFileFuzzReplay : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        LocalizationTypes::RegisterLocalizationTypes();
    }
};

// A voice of three small packets.
ByteVector VoiceFile() {
    Writer w;
    w.Bool(true).F32(0.06f).I32(30).I32(160).I32(8000).I32(0);
    w.Block([](Writer& b) { b.I32(3).I32(0).I32(10).I32(20); });
    for (int i = 0; i < 30; ++i) {
        w.U8(static_cast<uint8_t>(i * 37));
    }
    return FileOf(GetMetaClassDescription<VoiceData>(), w.mBytes);
}

// A plain voice whose total and last packet claim more bytes than the file holds: two complete
// packets, then one cut short.
ByteVector CutVoiceFile() {
    Writer w;
    w.Bool(false).F32(0.06f).I32(30).I32(160).I32(8000).I32(0);
    w.Block([](Writer& b) { b.I32(3).I32(0).I32(10).I32(20); });
    for (int i = 0; i < 24; ++i) {
        w.U8(static_cast<uint8_t>(i * 53 + 7));
    }
    return FileOf(GetMetaClassDescription<VoiceData>(), w.mBytes);
}

// An "aam": an empty actor set and two action actors.
ByteVector MapperFile() {
    PropertySet empty;
    Writer w;
    w.Block([&](Writer& b) {
        b.Raw(localization_test::WrittenSection(&empty, GetMetaClassDescription<PropertySet>()));
    });
    w.Block([](Writer& b) {
        b.I32(2);
        String_(b, "Crowd");
        String_(b, "Guards");
    });
    return FileOf(GetMetaClassDescription<ActorAgentMapper>(), w.mBytes);
}

// The seeds: the selector byte, then a whole file.
std::vector<std::pair<std::string, ByteVector>> Seeds() {
    PropertySet empty;
    const ByteVector emptySet =
        localization_test::WrittenSection(&empty, GetMetaClassDescription<PropertySet>());
    std::vector<std::pair<std::string, ByteVector>> seeds = {
        {"landb_empty", FileOf(GetMetaClassDescription<LanguageDB>(), EmptyLanguageDB())},
        {"landb_filled", FileOf(GetMetaClassDescription<LanguageDB>(), FilledLanguageDB())},
        {"locreg", FileOf(GetMetaClassDescription<LocalizationRegistry>(),
                          LocalizationRegistryWithToolProps(emptySet))},
        {"lanreg", FileOf(GetMetaClassDescription<LanguageRegister>(), LanguageRegisterBytes(5))},
        {"llm", FileOf(GetMetaClassDescription<LanguageLookupMap>(), LookupMapBytes())},
        {"langdb", FileOf(GetMetaClassDescription<LanguageDatabase>(), LangDatabaseBytes())},
        {"aam", MapperFile()},
        {"voice", VoiceFile()},
        {"voice_cut", CutVoiceFile()},
    };
    const uint8_t selectors[] = {0, 0, 1, 2, 3, 4, 5, 6, 6};
    for (size_t i = 0; i < seeds.size(); ++i) {
        seeds[i].second.insert(seeds[i].second.begin(), selectors[i]);
    }
    return seeds;
}

TEST_F(LanguageFileFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("LanguageFile", LanguageFileFuzzCheck);
}

TEST_F(LanguageFileFuzzReplay, SeedsAndTheirMutations) {
    std::mt19937 random(30);
    for (const auto& [name, seed] : Seeds()) {
        ASSERT_EQ(LanguageFileFuzzCheck(seed.data(), seed.size()), nullptr) << name;
        for (int round = 0; round < 150; ++round) {
            ByteVector mutated = seed;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                mutated[1 + random() % (mutated.size() - 1)] = static_cast<uint8_t>(random());
            }
            if (random() % 5 == 0) {
                mutated.resize(1 + random() % (mutated.size() - 1));
            }
            const char* failure = LanguageFileFuzzCheck(mutated.data(), mutated.size());
            ASSERT_EQ(failure, nullptr) << name << " round " << round << ": " << failure;
        }
    }
    EXPECT_EQ(LanguageDB::GetLiveCount(), 0);
}

// Writes the seeds into the corpus when ENGINE_WRITE_FUZZ_CORPUS names the corpus folder (run
// with --gtest_also_run_disabled_tests).
TEST_F(LanguageFileFuzzReplay, DISABLED_WriteCorpus) {
    const char* folder = std::getenv("ENGINE_WRITE_FUZZ_CORPUS");
    ASSERT_NE(folder, nullptr);
    for (const auto& [name, seed] : Seeds()) {
        std::ofstream file(std::string(folder) + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
}

} // namespace language_file_fuzz_replay_test
