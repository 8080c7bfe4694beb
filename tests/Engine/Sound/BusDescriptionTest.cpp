// Bus descriptions and the "audiobus" file: a file made by hand from the stored form, read and
// written back byte for byte (a full tree and an empty holder); damaged files fail cleanly; the
// defaults of a new description; the fuzz corpus replayed.
//
// The file: header (magic, section sizes, the version table of every class the member walk
// meets, in the order it first meets them: the holder, the description, the name patterns, then
// Symbol when the assignment map holds anything), section 1 (the holder's two members, each in
// a block: the master description's four floats and two flag bytes '0'/'1' bare, its children
// in a block (count, then per child in name order the name and the child's members), its
// patterns in a block (two string arrays and the filter text, each in a block); then the
// assignment map: count, then per entry in key order the two Symbols), section 2 (one empty
// text entry per Symbol written). The holder's version CRC is its layout's CRC continued with
// one byte of value 1.
#include "Sound/BusDescription.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Sound/BusHolderFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bus_description_test {

using namespace MetaSerializeTestSupport;
using SoundBusSystem::BusDescription;
using SoundBusSystem::BusHolder;

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

using ChildMap = Map<String, BusDescription, std::less<String>>;
using AssetMap = Map<Symbol, Symbol, std::less<Symbol>>;

ClassEntry HolderClass() {
    uint32_t crc =
        LayoutCrc(true, {{"masterBus", Type<BusDescription>(), true}, {"assetMap", Type<AssetMap>(), true}});
    const uint8_t revision = 1;
    return {Symbol("SoundBusSystem::BusHolder").GetCRC(), CRC32Update(crc, &revision, 1)};
}

ClassEntry DescriptionClass() {
    return {Symbol("SoundBusSystem::BusDescription").GetCRC(),
            LayoutCrc(true, {{"fVolumedB", Type<float>(), false},
                             {"fReverbWetLeveldB", Type<float>(), false},
                             {"fLowPassFrequencyCutoff", Type<float>(), false},
                             {"fHighPassFrequencyCutoff", Type<float>(), false},
                             {"bEnableLowPass", Type<bool>(), false},
                             {"bEnableHighPass", Type<bool>(), false},
                             {"children", Type<ChildMap>(), true},
                             {"autoAssignPatternCollection", Type<AssetCollection>(), true}})};
}

ClassEntry PatternsClass() {
    return {Symbol("AssetCollection").GetCRC(),
            LayoutCrc(true, {{"mIncludeMasks", Type<DCArray<String>>(), true},
                             {"mExcludeMasks", Type<DCArray<String>>(), true},
                             {"mPreFilter", Type<String>(), true}})};
}

ClassEntry SymbolClass() {
    return {Symbol("Symbol").GetCRC(),
            MetaClassDescription::GetSerializedVersionInfo(Type<Symbol>())->mVersionCrc};
}

// A bus as the file states it.
struct Bus {
    const char* mpName = "";
    float mValues[4] = {0.0f, 0.0f, 22000.0f, 0.0f};
    bool mbLowPass = false;
    bool mbHighPass = false;
    std::vector<Bus> mChildren;
    std::vector<const char*> mInclude;
    std::vector<const char*> mExclude;
    const char* mpFilter = "";
    int32_t mClaimedChildren = -1; // the children count when not their number
};

Bus MakeBus(const char* name, std::vector<float> values = {0.0f, 0.0f, 22000.0f, 0.0f}, bool lowPass = false,
            bool highPass = false) {
    Bus bus;
    bus.mpName = name;
    std::copy(values.begin(), values.end(), bus.mValues);
    bus.mbLowPass = lowPass;
    bus.mbHighPass = highPass;
    return bus;
}

ByteVector Strings(const std::vector<const char*>& texts) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(texts.size()));
    for (const char* text : texts) {
        PutString(bytes, text);
    }
    return bytes;
}

void PutBus(ByteVector& bytes, Bus bus) {
    for (float value : bus.mValues) {
        PutFloat(bytes, value);
    }
    bytes.push_back(bus.mbLowPass ? '1' : '0');
    bytes.push_back(bus.mbHighPass ? '1' : '0');
    std::sort(bus.mChildren.begin(), bus.mChildren.end(),
              [](const Bus& a, const Bus& b) { return std::string(a.mpName) < std::string(b.mpName); });
    ByteVector children;
    PutU32(children,
           static_cast<uint32_t>(bus.mClaimedChildren >= 0 ? bus.mClaimedChildren
                                                           : static_cast<int32_t>(bus.mChildren.size())));
    for (const Bus& child : bus.mChildren) {
        PutString(children, child.mpName);
        PutBus(children, child);
    }
    PutBlock(bytes, children);
    ByteVector patterns;
    PutBlock(patterns, Strings(bus.mInclude));
    PutBlock(patterns, Strings(bus.mExclude));
    ByteVector filter;
    PutString(filter, bus.mpFilter);
    PutBlock(patterns, filter);
    PutBlock(bytes, patterns);
}

ByteVector HolderFile(const Bus& master, std::vector<std::pair<const char*, const char*>> assets) {
    std::sort(assets.begin(), assets.end(), [](const auto& a, const auto& b) {
        return Symbol(a.first).GetCRC() < Symbol(b.first).GetCRC();
    });
    ByteVector section1;
    ByteVector masterBytes;
    PutBus(masterBytes, master);
    PutBlock(section1, masterBytes);
    ByteVector map;
    PutU32(map, static_cast<uint32_t>(assets.size()));
    for (const auto& [sound, bus] : assets) {
        PutU64(map, Symbol(sound).GetCRC());
        PutU64(map, Symbol(bus).GetCRC());
    }
    PutBlock(section1, map);
    std::vector<ClassEntry> classes = {HolderClass(), DescriptionClass(), PatternsClass()};
    if (!assets.empty()) {
        classes.push_back(SymbolClass());
    }
    return MakeFile(classes, section1, ByteVector(8 * assets.size(), 0));
}

Bus FullTree() {
    Bus foley = MakeBus("foley", {-1.5f, 0.0f, 22000.0f, 120.0f}, false, true);
    Bus sfx = MakeBus("sfx", {0.0f, -3.0f, 22000.0f, 0.0f});
    sfx.mChildren = {foley};
    sfx.mInclude = {"*.wav", "door_*"};
    sfx.mExclude = {"music_*"};
    sfx.mpFilter = "sfx_";
    Bus music = MakeBus("music");
    Bus master = MakeBus("master", {-3.0f, -6.0f, 12000.0f, 80.0f}, true, false);
    master.mChildren = {sfx, music};
    return master;
}

const std::vector<std::pair<const char*, const char*>> kAssets = {{"door.wav", "sfx"},
                                                                  {"theme.wav", "music"}};

class BusDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterBusSystemTypes(); }
};

TEST_F(BusDescriptionTest, ANewDescriptionHoldsTheDefaults) {
    const BusDescription description;
    EXPECT_EQ(description.fVolumedB, 0.0f);
    EXPECT_EQ(description.fReverbWetLeveldB, 0.0f);
    EXPECT_EQ(description.fLowPassFrequencyCutoff, 22000.0f);
    EXPECT_EQ(description.fHighPassFrequencyCutoff, 0.0f);
    EXPECT_FALSE(description.bEnableLowPass);
    EXPECT_FALSE(description.bEnableHighPass);
    EXPECT_TRUE(description.children.empty());
    EXPECT_EQ(MetaClassDescription::FindByExtension("audiobus"), Type<BusHolder>());
    EXPECT_EQ(MetaClassDescription::FindByExtension("acol"), Type<AssetCollection>());
    // The default description lives from sound start-up to shut-down.
    EXPECT_EQ(SoundBusSystem::GetDefaultBusDescription(), nullptr);
    SoundBusSystem::CreateDefaultBusDescription();
    const BusDescription* made = SoundBusSystem::GetDefaultBusDescription();
    ASSERT_NE(made, nullptr);
    SoundBusSystem::CreateDefaultBusDescription();
    EXPECT_EQ(SoundBusSystem::GetDefaultBusDescription(), made) << "made only when absent";
    EXPECT_EQ(made->fLowPassFrequencyCutoff, 22000.0f);
    SoundBusSystem::DeleteDefaultBusDescription();
    EXPECT_EQ(SoundBusSystem::GetDefaultBusDescription(), nullptr);
}

TEST_F(BusDescriptionTest, AHandMadeFileReadsAndWritesBackByteForByte) {
    struct Case {
        const char* mpName;
        ByteVector mFile;
        bool mbFull;
    };
    const Case cases[] = {{"full tree", HolderFile(FullTree(), kAssets), true},
                          {"empty holder", HolderFile(MakeBus("master"), {}), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        BusHolder holder;
        const ReadResult read = Read(c.mFile, &holder, Type<BusHolder>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        if (c.mbFull) {
            const BusDescription& master = holder.masterBus;
            EXPECT_EQ(master.fVolumedB, -3.0f);
            EXPECT_EQ(master.fReverbWetLeveldB, -6.0f);
            EXPECT_EQ(master.fLowPassFrequencyCutoff, 12000.0f);
            EXPECT_EQ(master.fHighPassFrequencyCutoff, 80.0f);
            EXPECT_TRUE(master.bEnableLowPass);
            EXPECT_FALSE(master.bEnableHighPass);
            ASSERT_EQ(master.children.size(), 2u);
            const auto sfx = master.children.find(String("sfx"));
            ASSERT_NE(sfx, master.children.end());
            EXPECT_EQ(sfx->second.fReverbWetLeveldB, -3.0f);
            ASSERT_EQ(sfx->second.autoAssignPatternCollection.mIncludeMasks.GetSize(), 2);
            EXPECT_STREQ(sfx->second.autoAssignPatternCollection.mIncludeMasks[1].c_str(), "door_*");
            EXPECT_STREQ(sfx->second.autoAssignPatternCollection.mPreFilter.c_str(), "sfx_");
            const auto foley = sfx->second.children.find(String("foley"));
            ASSERT_NE(foley, sfx->second.children.end());
            EXPECT_TRUE(foley->second.bEnableHighPass);
            EXPECT_EQ(foley->second.fHighPassFrequencyCutoff, 120.0f);
            ASSERT_EQ(holder.assetMap.size(), 2u);
            EXPECT_EQ(holder.assetMap.find(Symbol("theme.wav"))->second, Symbol("music"));
        } else {
            EXPECT_TRUE(holder.masterBus.children.empty());
            EXPECT_TRUE(holder.assetMap.empty());
        }
        const WriteResult written = Write(&holder, Type<BusHolder>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mFile, c.mFile)
            << "written: " << Hex(written.mFile) << "\nhand-made: " << Hex(c.mFile);
    }
}

TEST_F(BusDescriptionTest, DamagedFilesFailCleanly) {
    Bus beyond = FullTree();
    beyond.mClaimedChildren = 3;
    Bus huge = FullTree();
    huge.mClaimedChildren = 0x7FFFFFFF;
    const ByteVector whole = HolderFile(FullTree(), kAssets);
    ByteVector badFlag = whole;
    // The master's first flag byte sits after the header, the class table (4 entries of 12
    // bytes), the master's block length and its four floats.
    const size_t flag = 20 + 4 * 12 + 4 + 16;
    ASSERT_EQ(badFlag[flag], '1');
    badFlag[flag] = 'x';
    ByteVector oldHolder = whole;
    oldHolder[20 + 8] ^= 0xFF; // the holder's version CRC no longer matches
    const std::pair<const char*, ByteVector> cases[] = {
        {"children count beyond the children", HolderFile(beyond, kAssets)},
        {"huge children count", HolderFile(huge, kAssets)},
        {"flag byte neither '0' nor '1'", badFlag},
        {"a layout the engine has no record of", oldHolder},
        {"cut short",
         [&] {
             const ByteVector section = Section1(whole);
             return WithSection1(whole, ByteVector(section.begin(), section.end() - 12));
         }()},
    };
    for (const auto& [what, file] : cases) {
        BusHolder holder;
        EXPECT_NE(Read(file, &holder, Type<BusHolder>()).mResult, MetaOpResult_Succeed) << what;
    }
}

TEST_F(BusDescriptionTest, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("BusHolder", BusHolderFuzzCheck);
    test::ReplayMutatedFuzzCorpus("BusHolder", 55u, 400, BusHolderFuzzCheck);
}

// Writes the hand-made seeds of the fuzz corpus (run by hand with --gtest_also_run_disabled_tests).
TEST_F(BusDescriptionTest, DISABLED_WriteCorpusSeeds) {
    Bus beyond = FullTree();
    beyond.mClaimedChildren = 3;
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/BusHolder/";
    const std::pair<const char*, ByteVector> files[] = {
        {"hand-full-tree", HolderFile(FullTree(), kAssets)},
        {"hand-empty", HolderFile(MakeBus("master"), {})},
        {"hand-children-beyond", HolderFile(beyond, kAssets)},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace bus_description_test
