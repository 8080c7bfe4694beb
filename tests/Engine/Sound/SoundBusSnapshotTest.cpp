// Bus snapshots: a "bussnapshot" and a "snapshotsuite" file made by hand from their stored
// member order, each read and written back byte for byte.
//
// A snapshot's file: the class table (the snapshot, then Symbol when a bus name is written),
// section 1 (the fade time as bare float, then the bus volumes in a block: the count, then per
// entry in ascending key order the bus name's hash and the volume), section 2 (one empty text
// entry per Symbol written). A suite's section 1 holds its map in a block: the count, then per
// entry the snapshot name's hash and the snapshot resource's name hash, both Symbols of
// section 2.
#include "Sound/SoundBusSnapshot.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Sound/SoundBankWaveMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace sound_bus_snapshot_test {

using namespace MetaSerializeTestSupport;

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

using Snapshot = SoundBusSnapshot::Snapshot;
using SnapshotSuite = SoundBusSnapshot::SnapshotSuite;
using VolumeMap = Map<Symbol, float, std::less<Symbol>>;
using SnapshotMap = Map<Symbol, Handle<Snapshot>, std::less<Symbol>>;

ClassEntry SymbolClass() {
    return {Symbol("Symbol").GetCRC(),
            MetaClassDescription::GetSerializedVersionInfo(Type<Symbol>())->mVersionCrc};
}

// Pairs of a name and a value, sorted by the name's hash as the map stores them.
template <typename V>
std::vector<std::pair<const char*, V>> ByKey(std::vector<std::pair<const char*, V>> entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return Symbol(a.first).GetCRC() < Symbol(b.first).GetCRC();
    });
    return entries;
}

ByteVector SnapshotFile(float fadeTime, const std::vector<std::pair<const char*, float>>& volumes) {
    const ClassEntry snapshotClass = {
        Symbol("SoundBusSnapshot::Snapshot").GetCRC(),
        LayoutCrc(true, {{"mfFadeTime", Type<float>(), false}, {"mBusVolumes", Type<VolumeMap>(), true}})};
    ByteVector map;
    PutU32(map, static_cast<uint32_t>(volumes.size()));
    for (const auto& [bus, volume] : ByKey(volumes)) {
        PutU64(map, Symbol(bus).GetCRC());
        PutFloat(map, volume);
    }
    ByteVector section1;
    PutFloat(section1, fadeTime);
    PutBlock(section1, map);
    const ByteVector section2(4 * volumes.size(), 0);
    return MakeFile(volumes.empty() ? std::vector<ClassEntry>{snapshotClass}
                                    : std::vector<ClassEntry>{snapshotClass, SymbolClass()},
                    section1, section2);
}

ByteVector SuiteFile(const std::vector<std::pair<const char*, const char*>>& snapshots) {
    const ClassEntry suiteClass = {Symbol("SoundBusSnapshot::SnapshotSuite").GetCRC(),
                                   LayoutCrc(true, {{"mSnapshotMap", Type<SnapshotMap>(), true}})};
    ByteVector map;
    PutU32(map, static_cast<uint32_t>(snapshots.size()));
    for (const auto& [name, resource] : ByKey(snapshots)) {
        PutU64(map, Symbol(name).GetCRC());
        PutU64(map, Symbol(resource).GetCRC());
    }
    ByteVector section1;
    PutBlock(section1, map);
    const ByteVector section2(8 * snapshots.size(), 0);
    return MakeFile(snapshots.empty() ? std::vector<ClassEntry>{suiteClass}
                                      : std::vector<ClassEntry>{suiteClass, SymbolClass()},
                    section1, section2);
}

// The handle cache binds a suite's snapshot names to cache entries as they are read; the
// entries die with the cache at the end of each test.
class SoundBusSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSoundSystemTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
    }
    void TearDown() override {
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }

    std::unique_ptr<HandleObjectCache> mpCache;
};

TEST_F(SoundBusSnapshotTest, AHandMadeSnapshotReadsAndWritesBackByteForByte) {
    const std::vector<std::pair<const char*, float>> three = {
        {"music", 0.25f}, {"voice", 1.0f}, {"ambience", 0.0f}};
    for (const auto& volumes : {three, std::vector<std::pair<const char*, float>>{}}) {
        SCOPED_TRACE(volumes.size());
        const ByteVector file = SnapshotFile(1.5f, volumes);
        Snapshot snapshot;
        const ReadResult read = Read(file, &snapshot, Type<Snapshot>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(snapshot.mfFadeTime, 1.5f);
        ASSERT_EQ(snapshot.mBusVolumes.size(), volumes.size());
        for (const auto& [bus, volume] : volumes) {
            const auto found = snapshot.mBusVolumes.find(Symbol(bus));
            ASSERT_NE(found, snapshot.mBusVolumes.end()) << bus;
            EXPECT_EQ(found->second, volume) << bus;
        }
        const WriteResult written = Write(&snapshot, Type<Snapshot>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mFile, file) << "written: " << Hex(written.mFile) << "\nhand-made: " << Hex(file);
    }
}

TEST_F(SoundBusSnapshotTest, AHandMadeSuiteReadsAndWritesBackByteForByte) {
    const std::vector<std::pair<const char*, const char*>> two = {{"combat", "combat.bussnapshot"},
                                                                  {"quiet", "quiet_room.bussnapshot"}};
    for (const auto& snapshots : {two, std::vector<std::pair<const char*, const char*>>{}}) {
        SCOPED_TRACE(snapshots.size());
        const ByteVector file = SuiteFile(snapshots);
        SnapshotSuite suite;
        const ReadResult read = Read(file, &suite, Type<SnapshotSuite>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        ASSERT_EQ(suite.mSnapshotMap.size(), snapshots.size());
        for (const auto& [name, resource] : snapshots) {
            const auto found = suite.mSnapshotMap.find(Symbol(name));
            ASSERT_NE(found, suite.mSnapshotMap.end()) << name;
            EXPECT_EQ(found->second.GetNameValue(), Symbol(resource).GetCRC()) << name;
        }
        const WriteResult written = Write(&suite, Type<SnapshotSuite>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mFile, file) << "written: " << Hex(written.mFile) << "\nhand-made: " << Hex(file);
    }
}

} // namespace sound_bus_snapshot_test
