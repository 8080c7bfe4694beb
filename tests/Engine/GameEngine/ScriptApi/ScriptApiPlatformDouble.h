// A platform object for the script-function tests: stored values in a map, with every call
// the store receives counted, and the web addresses and achievements it was asked to open or
// unlock recorded. PlatformDoubleScope makes it the process's platform object for one test.
#pragma once

#include "CVPlatform.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace script_api_test {

class RecordingPlatform final : public CVPlatform {
public:
    bool RegistrySetString(const String& subkey, const String& valueName, const String& value) override {
        ++mStoreCalls;
        mValues[{subkey.c_str(), valueName.c_str()}] = value.c_str();
        return true;
    }
    bool RegistryGetString(const String& subkey, const String& valueName, String& out) override {
        ++mStoreCalls;
        const auto found = mValues.find({subkey.c_str(), valueName.c_str()});
        if (found == mValues.end()) {
            return false;
        }
        out = String(found->second.c_str());
        return true;
    }
    void OpenURL(const String& url) override { mOpened.emplace_back(url.c_str()); }
    bool UnlockAchievement(const String& name) override {
        mUnlocked.emplace_back(name.c_str());
        return true;
    }
    void OpenAchievementUI() override { ++mAchievementUIOpened; }
    void ShowMarketplace(const String& offer) override { mMarketplaceOffers.emplace_back(offer.c_str()); }

    std::map<std::pair<std::string, std::string>, std::string> mValues;
    int mStoreCalls = 0;
    std::vector<std::string> mOpened;
    std::vector<std::string> mUnlocked;
    int mAchievementUIOpened = 0;
    std::vector<std::string> mMarketplaceOffers;
};

class PlatformDoubleScope {
public:
    PlatformDoubleScope() {
        CVPlatform::Destroy();
        CVPlatform::SetFactory([]() -> CVPlatform* { return new RecordingPlatform(); });
        CVPlatform::Create();
    }
    ~PlatformDoubleScope() {
        CVPlatform::Destroy();
        CVPlatform::SetFactory(nullptr);
    }
    PlatformDoubleScope(const PlatformDoubleScope&) = delete;
    PlatformDoubleScope& operator=(const PlatformDoubleScope&) = delete;

    RecordingPlatform& Get() const { return *static_cast<RecordingPlatform*>(CVPlatform::Get()); }
};

} // namespace script_api_test
