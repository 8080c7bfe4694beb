// The platform settings: process-wide values with defaults that the project's "platform.prop"
// can replace, read once per engine start. The per-language texts fall back to English as a
// whole: the first text decides whether a language has texts of its own.
#include "CVPlatform.h"

#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"

namespace {

constexpr const char* kSettingsFileName = "platform.prop";
constexpr const char* kDefaultTitle = "Pellomar Games";
constexpr const char* kDefaultShortName = "Pellomar";
constexpr int32_t kDefaultIntValue = 67108864;

struct PlatformSettings {
    String mLocalizedText1[CVPlatform::kLanguageCount];
    String mLocalizedText2[CVPlatform::kLanguageCount];
    String mLocalizedText3[CVPlatform::kLanguageCount];
    String mShortName;
    // Set once for the process; engine restarts keep it.
    String mIconFileName = "icon.png";
    int32_t miValue = kDefaultIntValue;
    bool mbFlag = false;
    Handle<K4Texture> mhTexture;

    String* Texts(int32_t which) {
        switch (which) {
        case 1:
            return mLocalizedText1;
        case 2:
            return mLocalizedText2;
        case 3:
            return mLocalizedText3;
        default:
            return nullptr;
        }
    }
};

// Made on first use, so that no other static object's initialisation depends on its order.
PlatformSettings& Settings() {
    static PlatformSettings settings;
    return settings;
}

// Copies the key's value into target when the set holds the key with the target's type.
template <typename T>
void CopyIfPresent(PropertySet& set, const Symbol& key, T& target) {
    if (const T* value = set.GetKeyValue<T>(key, true)) {
        target = *value;
    }
}

// The current language's text of one kind, or English's when the language has no first text.
String LocalizedText(int32_t which, int32_t languageIndex) {
    PlatformSettings& settings = Settings();
    if (languageIndex < 0 || languageIndex >= CVPlatform::kLanguageCount ||
        settings.mLocalizedText1[languageIndex].empty()) {
        languageIndex = 0;
    }
    return settings.Texts(which)[languageIndex];
}

} // namespace

void CVPlatform::SetSettingsDefaults() {
    PlatformSettings& settings = Settings();
    settings.mLocalizedText1[0] = kDefaultTitle;
    settings.mShortName = kDefaultShortName;
    settings.miValue = kDefaultIntValue;
    settings.mbFlag = false;
}

void CVPlatform::EmptySettings() {
    PlatformSettings& settings = Settings();
    for (int32_t which = 1; which <= 3; ++which) {
        for (int32_t index = 0; index < kLanguageCount; ++index) {
            settings.Texts(which)[index] = String();
        }
    }
    settings.mShortName = String();
    settings.mhTexture.Clear();
}

void CVPlatform::LoadSettings() {
    const Handle<PropertySet> handle(kSettingsFileName);
    if (PropertySet* set = PropertySet::LoadSet(handle)) {
        PlatformSettings& settings = Settings();
        const uint64_t textKeys[3] = {kLocalizedText1Key, kLocalizedText2Key, kLocalizedText3Key};
        for (int32_t index = 0; index < kLanguageCount; ++index) {
            for (int32_t which = 1; which <= 3; ++which) {
                CopyIfPresent(*set, GetLocalizedKey(textKeys[which - 1], index),
                              settings.Texts(which)[index]);
            }
        }
        CopyIfPresent(*set, Symbol(kShortNameKey), settings.mShortName);
        CopyIfPresent(*set, Symbol(kIconFileNameKey), settings.mIconFileName);
        CopyIfPresent(*set, Symbol(kIntValueKey), settings.miValue);
        CopyIfPresent(*set, Symbol(kFlagKey), settings.mbFlag);
        CopyIfPresent(*set, Symbol(kTextureKey), settings.mhTexture);
    }
    OnSettingsLoaded(handle);
}

String CVPlatform::GetLocalizedText1() {
    return LocalizedText(1, GetLanguageIndex());
}

String CVPlatform::GetLocalizedText2() {
    return LocalizedText(2, GetLanguageIndex());
}

String CVPlatform::GetLocalizedText3() {
    return LocalizedText(3, GetLanguageIndex());
}

const String& CVPlatform::GetShortName() {
    return Settings().mShortName;
}

const String& CVPlatform::GetIconFileName() {
    return Settings().mIconFileName;
}

int32_t CVPlatform::GetSettingsInt() {
    return Settings().miValue;
}

bool CVPlatform::GetSettingsFlag() {
    return Settings().mbFlag;
}

const Handle<K4Texture>& CVPlatform::GetSettingsTexture() {
    return Settings().mhTexture;
}

void CVPlatform::ReleaseSettingsTexture() {
    Settings().mhTexture.Clear();
}

const String& CVPlatform::GetLocalizedTextEntry(int32_t which, int32_t languageIndex) {
    String* texts = Settings().Texts(which);
    if (texts == nullptr || languageIndex < 0 || languageIndex >= kLanguageCount) {
        return String::EmptyString();
    }
    return texts[languageIndex];
}
