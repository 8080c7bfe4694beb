// The store platform tests' fixture: the store layer over the fake store libraries
// (tests/Support/FakeStoreClients.h), a handle-object cache in which "platform.prop" can be
// placed in memory, and a stepped clock. Each test starts with no platform created or
// attempted and ends with every platform shut down and its start attempt forgotten, so tests
// see the process-wide state as a fresh process would.
#pragma once

#include "Support/FakeStoreClients.h"

#include "GameEngine/PlatformServices/ExternalPlatform_Gog.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Rail.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"
#include "GameEngine/PlatformServices/GogAchievementManager.h"
#include "GameEngine/PlatformServices/RailAchievementManager.h"
#include "GameEngine/PlatformServices/SteamAchievementManager.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"

#include "Core/Time/Clock.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace store_test {

class StorePlatformsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformSetClock(&mClock);
        PerfCounterInitFrequency();
        PropertySetDescriptions::RegisterPropertySetTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        ResetLayer();
        StorePlatforms::SetLibraries(&mStores);
    }
    void TearDown() override {
        ResetLayer();
        mSettings = HandleBase();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        PlatformSetClock(nullptr);
        PerfCounterInitFrequency();
    }

    static void ResetLayer() {
        StorePlatforms::Shutdown();
        ExternalPlatform_Steam::ForgetStartAttempt();
        ExternalPlatform_Gog::ForgetStartAttempt();
        ExternalPlatform_Rail::ForgetStartAttempt();
        StorePlatforms::SetLibraries(nullptr);
    }

    // An empty cache: a look-up of "platform.prop" that found nothing leaves a record behind,
    // which a set placed later would not replace.
    void FreshCache() {
        mSettings = HandleBase();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
    }

    // Places "platform.prop" in the cache with the given store settings; a key whose value is
    // empty is left out.
    PropertySet& PlaceSettings(const std::string& clientId, const std::string& clientSecret,
                               uint64_t railGameId) {
        auto* set = new PropertySet();
        if (!clientId.empty()) {
            set->SetKeyValue<String>(Symbol(StorePlatforms::kGogClientIdKey), String(clientId.c_str()));
        }
        if (!clientSecret.empty()) {
            set->SetKeyValue<String>(Symbol(StorePlatforms::kGogClientSecretKey),
                                     String(clientSecret.c_str()));
        }
        if (railGameId != 0) {
            set->SetKeyValue<uint64_t>(Symbol(StorePlatforms::kRailGameIdKey), railGameId);
        }
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol("platform.prop"), eResourceScheme_CVCache);
        mSettings = HandleObjectCache::AddCachedObject(address, set, GetMetaClassDescription<PropertySet>());
        if (HandleObjectInfo* info = mSettings.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
        }
        return *set;
    }

    // Starts the platforms named (their libraries present, "platform.prop" with a GOG client
    // id and a Rail game id) and, with data, lets each deliver its user's statistics: Steam's
    // received callback, GOG Galaxy's sign-in and retrieval, Rail's events 2101 and 2001.
    void StartPlatforms(bool steam, bool gog, bool rail, bool data = true) {
        mStores.mbSteamPresent = steam;
        mStores.mbGogPresent = gog;
        mStores.mbRailPresent = rail;
        PlaceSettings("client", "secret", 77);
        ExternalPlatform_Steam::Create();
        ExternalPlatform_Gog::Create();
        ExternalPlatform_Rail::Create();
        Frame();
        if (!data) {
            return;
        }
        Steam::UserStatsReceived_t received;
        received.mGameId = mStores.mSteam.GameId();
        received.miResult = Steam::kResultOK;
        mStores.mSteam.Post(received);
        mStores.mGog.PostAuthSuccess();
        mStores.mRail.PostEvent(rail::kRailEventAchievementPlayerAchievementReceived);
        mStores.mRail.PostEvent(rail::kRailEventStatsPlayerStatsReceived);
        Frame();
        mStores.mGog.PostRetrieved();
        Frame();
    }

    // One frame of the engine's store servicing.
    static void Frame(float delta = 1.0f / 60.0f) { StorePlatforms::Update(delta); }

    void AdvanceSeconds(double seconds) {
        mClock.AdvanceTicks(static_cast<uint64_t>(seconds * VirtualClock_Headless::kTicksPerSecond));
    }

    VirtualClock_Headless mClock{1000 * VirtualClock_Headless::kTicksPerSecond};
    fake_store::FakeStoreLibraries mStores;
    std::unique_ptr<HandleObjectCache> mpCache;
    HandleBase mSettings;
};

} // namespace store_test
