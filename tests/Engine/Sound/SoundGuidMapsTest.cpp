// The name maps of the event system's objects: the GUID text and its key, which map each path
// prefix lands in, what a later bank replaces, the order of the reverse lookups, empty maps,
// and the reserved parameter names.
#include "Sound/SoundGuidMaps.h"

#include "SoundTestLocation.h"

#include "Core/Thread/Thread.h"
#include "Sound/AudioThread.h"

#include <gtest/gtest.h>

namespace sound_guid_maps_test {

using SoundSystemInternal::AudioThread;
using namespace sound_test;

constexpr const char* kLocation = "<SoundGuidMapsTest>/";

// A value-returning helper cannot use ASSERT, which needs a void function, so text that does not
// parse is reported with EXPECT and the test goes on with whatever guid holds.
SoundEvents::Guid GuidOf(const char* text) {
    SoundEvents::Guid guid;
    EXPECT_TRUE(SoundEvents::ParseGuid(text, &guid)) << text;
    return guid;
}

TEST(SoundGuidMaps, GuidTextIsLowerCaseHexInItsGroupsAndTheKeyFoldsCase) {
    SoundEvents::Guid guid;
    guid.mData1 = 0x0123ABCD;
    guid.mData2 = 0x4567;
    guid.mData3 = 0x89EF;
    // The first two bytes make the fourth group and the other six the last one: FE DC gives
    // "fedc", 0A 98 76 54 32 10 gives "0a9876543210". The 0A shows that a byte below 16 keeps its
    // leading zero.
    const uint8_t data4[8] = {0xFE, 0xDC, 0x0A, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::memcpy(guid.mData4, data4, 8);
    EXPECT_STREQ(SoundGuidMaps::FormatGuidText(guid).c_str(), "{0123abcd-4567-89ef-fedc-0a9876543210}");
    // The expected Symbol is made from upper-case text while FormatGuidText gives lower case, so
    // the two are equal only if case does not count in the key.
    EXPECT_EQ(SoundGuidMaps::KeyOf(guid), Symbol("{0123ABCD-4567-89EF-FEDC-0A9876543210}"));
}

TEST(SoundGuidMaps, ReservedParameterNames) {
    struct Case {
        Symbol mName;
        bool mbReserved;
    };
    const Case cases[] = {
        {Symbol("Stop Trigger"), true},
        {Symbol("stop trigger"), true},
        {Symbol(uint64_t{0xF2A2B40CF06B5467}), true},
        {Symbol("Intensity"), false},
        {Symbol(), false},
    };
    // The hash goes into the message because one case is made from a bare hash and has no text to
    // print. The empty Symbol counts as not reserved.
    for (const Case& c : cases) {
        EXPECT_EQ(SoundGuidMaps::IsReservedParameterName(c.mName), c.mbReserved) << c.mName.GetCRC();
    }
    SoundEvents::ParameterDescription parameter;
    parameter.mName = "Intensity";
    EXPECT_TRUE(SoundGuidMaps::IsUserParameter(parameter));
    parameter.mName = "Stop Trigger";
    EXPECT_FALSE(SoundGuidMaps::IsUserParameter(parameter));
    // The name has to change along with the type: "Stop Trigger" was refused just above by its
    // name alone, so keeping it would not show that the type matters.
    parameter.mName = "Distance";
    parameter.mType = SoundEvents::ParameterType::Distance;
    EXPECT_FALSE(SoundGuidMaps::IsUserParameter(parameter)) << "built-in parameters are the layer's";
}

class SoundGuidMapsBanks : public testing::Test {
protected:
    // Runs once, before the first test of the suite; the location and the report queue below are
    // made anew for each test.
    static void SetUpTestSuite() { Thread::InitializeRegistry(); }
    MemoryLocation mLocation{kLocation};
    SoundMessageQueue mReports{81920, false, SoundMessageQueue::Overflow::kGrow};
};

TEST_F(SoundGuidMapsBanks, EachPrefixLandsInItsMapAndALaterBankReplaces) {
    // The second event has no slash after "Langs" and is still expected among the language events,
    // so the prefix that sorts them is "/Langs" and not a whole folder name.
    const std::string events = EventJson("{00000000-0000-0000-0000-0000000000e1}", "event:/Langs/en/Line1") +
                               ", " +
                               EventJson("{00000000-0000-0000-0000-0000000000e2}", "event:/LangsOther") +
                               ", " + EventJson("{00000000-0000-0000-0000-0000000000e3}", "event:/Music") +
                               ", " + EventJson("{00000000-0000-0000-0000-0000000000e4}", "event:/Old");
    const std::string snapshots =
        "{\"id\": \"{00000000-0000-0000-0000-0000000000f1}\", \"path\": \"snapshot:/Underwater\"}";
    mLocation.Add(AudioThread::kMasterBankName, Bank(FiveBuses(), events, snapshots));
    // The strings bank, loaded second, names the same event anew.
    mLocation.Add(AudioThread::kMasterStringsBankName,
                  Bank("", EventJson("{00000000-0000-0000-0000-0000000000e4}", "event:/New")));
    // Both banks must be in the location by now, since the maps are read right after Begin with no
    // further loading step.
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(kLocation), Symbol(kLocation)));
    ASSERT_TRUE(audio.IsEventSystemMode());
    const SoundGuidMaps& maps = audio.GetGuidMaps();
    maps.Validate();

    struct Case {
        const char* mpId;
        const SoundGuidMaps::Map* mpMap;
        const char* mpPath;
    };
    // Stored paths lose the part up to the colon: "event:/Music" becomes "/Music" and
    // "snapshot:/Underwater" becomes "/Underwater". The root bus is left with just "/".
    const Case cases[] = {
        {"{00000000-0000-0000-0000-0000000000e1}", &maps.GetLanguageEvents(), "/Langs/en/Line1"},
        {"{00000000-0000-0000-0000-0000000000e2}", &maps.GetLanguageEvents(), "/LangsOther"},
        {"{00000000-0000-0000-0000-0000000000e3}", &maps.GetEvents(), "/Music"},
        {"{00000000-0000-0000-0000-0000000000e4}", &maps.GetEvents(), "/New"},
        {"{00000000-0000-0000-0000-0000000000f1}", &maps.GetSnapshots(), "/Underwater"},
        {"{3f1c0a52-0000-4000-8000-000000000002}", &maps.GetBuses(), "/Music"},
        {"{3f1c0a52-0000-4000-8000-000000000001}", &maps.GetBuses(), "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpId);
        const Symbol key = SoundGuidMaps::KeyOf(GuidOf(c.mpId));
        const auto it = c.mpMap->find(key);
        // Must be an ASSERT: going on with a missing key would dereference the end iterator.
        ASSERT_NE(it, c.mpMap->end());
        EXPECT_STREQ(it->second.mPath.c_str(), c.mpPath);
        EXPECT_EQ(it->second.mPathSymbol, Symbol(c.mpPath));
        EXPECT_EQ(it->second.mGuid, GuidOf(c.mpId));
        // Buses are told apart by the map's address. FindEventGuid covers the event, language and
        // snapshot maps but no bus, and FindBusGuid the reverse.
        const bool bus = c.mpMap == &maps.GetBuses();
        EXPECT_EQ(maps.FindEventGuid(key) != nullptr, !bus);
        EXPECT_EQ(maps.FindBusGuid(key) != nullptr, bus);
    }
    // Two and not three: the strings bank's "/New" took over the entry of "/Old", as both have the
    // id ending in e4.
    EXPECT_EQ(maps.GetEvents().size(), 2u);
    EXPECT_EQ(maps.GetLanguageEvents().size(), 2u);
    EXPECT_EQ(maps.GetSnapshots().size(), 1u);
    EXPECT_EQ(maps.GetBuses().size(), 5u);
    // "/Music" is both an event's and a bus's path: the event wins, the bus lookup finds the bus.
    EXPECT_EQ(maps.FindKeyByPath(Symbol("/Music")),
              SoundGuidMaps::KeyOf(GuidOf("{00000000-0000-0000-0000-0000000000e3}")));
    EXPECT_EQ(maps.FindBusKeyByPath(Symbol("/Music")),
              SoundGuidMaps::KeyOf(GuidOf("{3f1c0a52-0000-4000-8000-000000000002}")));
    // No event or snapshot has this path, so the general lookup gives the bus's key.
    EXPECT_EQ(maps.FindKeyByPath(Symbol("/SFX")),
              SoundGuidMaps::KeyOf(GuidOf("{3f1c0a52-0000-4000-8000-000000000005}")));
    // A replaced path is gone from the reverse lookup too, and gives the same empty Symbol as a
    // path that never existed.
    EXPECT_TRUE(maps.FindKeyByPath(Symbol("/Old")).IsEmpty());
    EXPECT_TRUE(maps.FindKeyByPath(Symbol("/Nothing")).IsEmpty());
    audio.End();
}

TEST_F(SoundGuidMapsBanks, WithoutBanksEveryMapIsEmptyAndEveryLookupFails) {
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(), Symbol()));
    SoundGuidMaps maps;
    maps.Build(audio.GetStudioSystem());
    for (const SoundGuidMaps::Map* map :
         {&maps.GetEvents(), &maps.GetSnapshots(), &maps.GetLanguageEvents(), &maps.GetBuses()}) {
        EXPECT_TRUE(map->empty());
    }
    // This id is the root bus in the test above, so a failed lookup here comes from the absent
    // banks and not from a malformed key.
    const Symbol key = SoundGuidMaps::KeyOf(GuidOf("{3f1c0a52-0000-4000-8000-000000000001}"));
    EXPECT_EQ(maps.FindEventGuid(key), nullptr);
    EXPECT_EQ(maps.FindBusGuid(key), nullptr);
    EXPECT_TRUE(maps.FindKeyByPath(Symbol("/")).IsEmpty());
    // A null system is accepted and yields no buses.
    maps.Build(nullptr);
    EXPECT_TRUE(maps.GetBuses().empty());
    audio.End();
}

} // namespace sound_guid_maps_test
