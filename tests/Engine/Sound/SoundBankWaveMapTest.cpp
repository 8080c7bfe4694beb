// Bank wave maps: a "bankwavemap" file made by hand from the stored form, read and written back
// byte for byte; an empty one; damaged files fail cleanly; the resource name of a bank's wave
// map; the collection shared between owners; the fuzz corpus replayed.
//
// The file: header (magic, section sizes, the version table of every class the member walk
// meets, in the order it first meets them: the wave map, Symbol, the entry), section 1 (the map
// in a block: its count, then per entry in ascending key order the key and the entry's members,
// the file name in a block of its own), section 2 (one empty text entry per Symbol written).
#include "Sound/SoundBankWaveMap.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Sound/SoundBankWaveMapFuzzCheck.h"
#include "Sound/SoundWaveMaps.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace sound_bank_wave_map_test {

using namespace MetaSerializeTestSupport;

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

using WaveMapType = Map<Symbol, SoundBankWaveMapEntry, std::less<Symbol>>;

ClassEntry WaveMapClass() {
    return {Symbol("SoundBankWaveMap").GetCRC(), LayoutCrc(true, {{"mWaveMap", Type<WaveMapType>(), true}})};
}

std::vector<ClassEntry> AllClasses() {
    return {
        WaveMapClass(),
        {Symbol("Symbol").GetCRC(),
         MetaClassDescription::GetSerializedVersionInfo(Type<Symbol>())->mVersionCrc},
        {Symbol("SoundBankWaveMapEntry").GetCRC(),
         LayoutCrc(true, {{"fLengthSeconds", Type<float>(), false}, {"strFileName", Type<String>(), true}})},
    };
}

struct Wave {
    const char* mpName;
    float mSeconds;
    int32_t mClaimedLength = -1; // the file name's stored length, when not its own
};

ByteVector WaveMapFile(std::vector<Wave> waves, int32_t claimedCount = -1) {
    std::sort(waves.begin(), waves.end(), [](const Wave& a, const Wave& b) {
        return Symbol(a.mpName).GetCRC() < Symbol(b.mpName).GetCRC();
    });
    ByteVector map;
    PutU32(map, static_cast<uint32_t>(claimedCount >= 0 ? claimedCount : static_cast<int32_t>(waves.size())));
    for (const Wave& wave : waves) {
        PutU64(map, Symbol(wave.mpName).GetCRC());
        PutFloat(map, wave.mSeconds);
        ByteVector name;
        if (wave.mClaimedLength >= 0) {
            PutU32(name, static_cast<uint32_t>(wave.mClaimedLength));
            PutText(name, wave.mpName);
        } else {
            PutString(name, wave.mpName);
        }
        PutBlock(map, name);
    }
    ByteVector section1;
    PutBlock(section1, map);
    ByteVector section2(4 * waves.size(), 0);
    return MakeFile(waves.empty() ? std::vector<ClassEntry>{WaveMapClass()} : AllClasses(), section1,
                    section2);
}

const std::vector<Wave> kThreeWaves = {{"1234.wav", 2.5f}, {"line_0002.wav", 0.75f}, {"ambience.wav", 61.0f}};

class SoundBankWaveMapTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterSoundSystemTypes(); }
};

TEST_F(SoundBankWaveMapTest, AHandMadeFileReadsAndWritesBackByteForByte) {
    for (const std::vector<Wave>& waves : {kThreeWaves, std::vector<Wave>{}}) {
        SCOPED_TRACE(waves.size());
        const ByteVector file = WaveMapFile(waves);
        SoundBankWaveMap map;
        const ReadResult read = Read(file, &map, Type<SoundBankWaveMap>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        ASSERT_EQ(map.mWaveMap.size(), waves.size());
        for (const Wave& wave : waves) {
            const SoundBankWaveMapEntry* entry = map.Find(Symbol(wave.mpName));
            ASSERT_NE(entry, nullptr) << wave.mpName;
            EXPECT_EQ(entry->fLengthSeconds, wave.mSeconds);
            EXPECT_STREQ(entry->strFileName.c_str(), wave.mpName);
        }
        const WriteResult written = Write(&map, Type<SoundBankWaveMap>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mFile, file) << "written: " << Hex(written.mFile) << "\nhand-made: " << Hex(file);
    }
}

TEST_F(SoundBankWaveMapTest, DamagedFilesFailCleanly) {
    std::vector<Wave> longName = kThreeWaves;
    longName[1].mClaimedLength = 1 << 30;
    const ByteVector whole = WaveMapFile(kThreeWaves);
    const std::pair<const char*, ByteVector> cases[] = {
        {"count beyond the entries", WaveMapFile(kThreeWaves, 4)},
        {"huge count", WaveMapFile(kThreeWaves, 0x7FFFFFFF)},
        {"name longer than its block", WaveMapFile(longName)},
        {"cut short",
         [&] {
             const ByteVector section = Section1(whole);
             return WithSection1(whole, ByteVector(section.begin(), section.end() - 10));
         }()},
    };
    for (const auto& [what, file] : cases) {
        SoundBankWaveMap map;
        EXPECT_NE(Read(file, &map, Type<SoundBankWaveMap>()).mResult, MetaOpResult_Succeed) << what;
    }
}

TEST_F(SoundBankWaveMapTest, TheWaveMapOfABankIsItsNameContinuedWithWavemap) {
    EXPECT_EQ(SoundBankWaveMap::NameForBank(Symbol("Music.bank")), Symbol("Music.bankwavemap"));
    EXPECT_EQ(MetaClassDescription::FindByExtension("bankwavemap"), Type<SoundBankWaveMap>());
}

TEST_F(SoundBankWaveMapTest, OwnersShareAWaveMapUntilTheLastLetsGo) {
    auto waveMap = std::make_shared<SoundBankWaveMap>();
    waveMap->mWaveMap[Symbol("1234.wav")].fLengthSeconds = 2.5f;
    std::weak_ptr<SoundBankWaveMap> watch = waveMap;
    SoundWaveMaps maps;
    maps.Insert(Symbol("Script"), Symbol("Dialog.bank"), waveMap);
    maps.Insert(Symbol("scene"), Symbol("Dialog.bank"), maps.FindBank(Symbol("Dialog.bank")));
    waveMap.reset();
    EXPECT_EQ(maps.GetWaveLength(Symbol("1234.wav")), 2.5f);
    EXPECT_EQ(maps.GetWaveLength(Symbol("unknown.wav")), 0.0f);
    EXPECT_TRUE(maps.Remove(Symbol("Script"), Symbol("Dialog.bank")));
    EXPECT_FALSE(maps.Remove(Symbol("Script"), Symbol("Dialog.bank"))) << "the owner holds it no more";
    EXPECT_FALSE(watch.expired()) << "the other owner keeps it";
    EXPECT_EQ(maps.GetOwnerCount(), 1u);
    EXPECT_TRUE(maps.Remove(Symbol("scene"), Symbol("Dialog.bank")));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(maps.GetOwnerCount(), 0u);
}

TEST_F(SoundBankWaveMapTest, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("SoundBankWaveMap", SoundBankWaveMapFuzzCheck);
    test::ReplayMutatedFuzzCorpus("SoundBankWaveMap", 55u, 400, SoundBankWaveMapFuzzCheck);
}

// Writes the hand-made seeds of the fuzz corpus (run by hand with --gtest_also_run_disabled_tests).
TEST_F(SoundBankWaveMapTest, DISABLED_WriteCorpusSeeds) {
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/SoundBankWaveMap/";
    const std::pair<const char*, ByteVector> files[] = {
        {"hand-three-waves", WaveMapFile(kThreeWaves)},
        {"hand-empty", WaveMapFile({})},
        {"hand-count-beyond", WaveMapFile(kThreeWaves, 4)},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace sound_bank_wave_map_test
