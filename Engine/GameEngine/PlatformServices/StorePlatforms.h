// StorePlatforms: what the engine asks of the store platforms as a whole. It holds the
// store-library service the three platforms load their libraries through, runs their frame
// servicing (Steam, GOG Galaxy, Rail, in this order, only in frames with a positive delta),
// shuts them down at process end, reads their settings from "platform.prop", and forwards the
// platform object's achievement, statistic, presence, overlay and user-id operations to the
// managers of the running platforms:
// - unlocks, statistic writes, resets and presence go to every manager there is (Steam, GOG
//   Galaxy, Rail), and the writes answer Rail's result;
// - statistic reads, the achievement list and the user id ask only the first running platform
//   (Steam when initialised, else GOG Galaxy when started, else Rail when initialised);
// - a web page opens in the first overlay that takes it.
// A platform without a manager takes no part.
//
// Threads: main thread only.
#pragma once

#include "CVPlatform.h"

#include "Core/String.h"

#include <cstdint>
#include <vector>

class PlatformStoreLibraries;

class StorePlatforms {
public:
    // Keys of the store settings in "platform.prop" (only their hashes are known).
    static constexpr uint64_t kGogClientIdKey = 0xD4CCF1AD36C0D02Full;
    static constexpr uint64_t kGogClientSecretKey = 0xABE5CAEFFF97036Full;
    static constexpr uint64_t kRailGameIdKey = 0x6FB5E09B9B822E92ull;

    struct StoreSettings {
        String mGogClientId;
        String mGogClientSecret;
        uint64_t mRailGameId = 0;
    };

    StorePlatforms() = delete;

    // The service the platforms load their libraries through; null (the default) finds none.
    // The service must outlive every platform it loaded, up to Shutdown.
    static void SetLibraries(PlatformStoreLibraries* libraries);
    static PlatformStoreLibraries* GetLibraries();

    // The frame's servicing: Steam, GOG Galaxy and Rail, when delta is positive.
    static void Update(float delta);
    // Shuts Steam, GOG Galaxy and Rail down, in this order.
    static void Shutdown();

    // Reads the store settings from "platform.prop" (loaded on demand, released again): keys
    // count only with the expected type, others read as empty or zero. False when the set
    // cannot be loaded.
    static bool ReadSettings(StoreSettings& settings);

    // ----- The platform object's operations -----
    static bool UnlockAchievement(const String& id);
    static bool SetStatInt(const String& name, int32_t value);
    static bool SetStatFloat(const String& name, float value);
    static bool GetStatInt(const String& name, int32_t& value);
    static bool GetStatFloat(const String& name, float& value);
    static void ResetStats(bool achievementsToo);
    static void SetRichPresence(const String& key, const String& value);
    static void ShowAchievementsOverlay();
    // Registers every name with every manager, in list order, then lists the first running
    // platform's records; false when none runs.
    static bool GetAchievements(const std::vector<String>& names,
                                std::vector<CVPlatform::AchievementState>& out);
    // The decimal user id of Steam when initialised, else of GOG Galaxy when started ("0" when
    // the platform has none to give); empty when neither runs.
    static String GetUserID();
    // Tries the overlays of the running platforms in order; false when none took the page.
    static bool OpenURLInOverlay(const String& url);
};
