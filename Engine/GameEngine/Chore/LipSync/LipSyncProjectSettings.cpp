/*
 * Keeps the project's lip-sync settings as plain values, so that the getters need no property
 * lookup. One table of rows ties each key to its type, written default and destination, and it
 * drives writing the defaults as well as attaching and removing the callbacks. Registration points
 * the localization hooks at the getters, attaches the callbacks to the preferences and then pulls
 * in the current values; later changes arrive through the same callbacks.
 */
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"

#include "Core/Symbol.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceKeyCallback.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <iterator>

namespace LipSyncProjectSettings {
namespace {

// The settings, at their initial values; written only by the callbacks (main thread).
struct Settings {
    // The one field whose initial value differs from its written default, which is 1: the setting
    // reads false until a preference value arrives.
    bool mLipSync2Enabled = false;
    bool mSeparateLipSyncControllers = false;
    float mExtraVoiceTime = 0.0f;
    float mReservedFloatA = -1.0f;
    float mPhonemeTableFadeTime = 0.25f;
    float mDefaultStartContribution = 0.0f;
    float mDefaultTalkContribution = 1.0f;
    float mDefaultFadeInTime = 0.25f;
    float mDefaultLastPhonemeContribution = 1.0f;
    float mDefaultEndContribution = 0.0f;
    float mDefaultFadeOutTime = 0.25f;
    float mStyleTransitionMaxStep = 0.5f;
    bool mReservedBoolA = false;
    bool mOverrideDefaultFadeIn = false;
    float mDefaultFadeInStart = 0.0f;
    bool mReservedBoolB = false;
    float mReservedFloatC = 0.0f;
    // The contexts of the two callbacks that store nothing (distinct, so each callback has an
    // object of its own to be removed by).
    char mReservedVoiceTimeTarget = 0;
    char mReservedFloatBTarget = 0;
};

// The rows and the registered callbacks hold pointers into this object, so it has to stay at one
// address.
Settings gSettings;

// The cast is unchecked: T must be the exact type of the field that context points to.
// MakeCallback chooses it from the row's kind.
template <class T>
void StoreSetting(void* context, const T& value) {
    *static_cast<T*>(context) = value;
}

// The context must not be written here: its target is a single char, smaller than the float that
// is delivered.
template <class T>
void IgnoreSetting(void*, const T&) {}

enum class RowKind { eBool, eFloat, eIgnoredFloat };

// mpTarget has two uses: it is where a stored value is written, and it identifies the callback
// when it is called or removed. Two rows under one key would therefore need different targets.
struct SettingRow {
    uint64_t mKey;
    RowKind mKind;
    void* mpTarget;
    // Kept as a float for both types, so one row layout fits all keys; BuildProjectDefaults turns
    // it back into a bool where needed.
    float mDefault; // the written default (a bool's as 0 or 1)
};

// The keys in the order they are written and their callbacks attached.
const SettingRow* Rows() {
    Settings& s = gSettings;
    // Built on the first call and kept, which is valid because the targets do not move.
    static const SettingRow rows[] = {
        {kLipSync2EnabledKey, RowKind::eBool, &s.mLipSync2Enabled, 1.0f},
        {kSeparateLipSyncControllersKey, RowKind::eBool, &s.mSeparateLipSyncControllers, 0.0f},
        {kReservedVoiceTimeKey, RowKind::eIgnoredFloat, &s.mReservedVoiceTimeTarget, 0.0f},
        {kExtraVoiceTimeKey, RowKind::eFloat, &s.mExtraVoiceTime, 0.0f},
        {kReservedFloatAKey, RowKind::eFloat, &s.mReservedFloatA, -1.0f},
        {kPhonemeTableFadeTimeKey, RowKind::eFloat, &s.mPhonemeTableFadeTime, 0.25f},
        {kReservedFloatBKey, RowKind::eIgnoredFloat, &s.mReservedFloatBTarget, 0.0f},
        {kDefaultStartContributionKey, RowKind::eFloat, &s.mDefaultStartContribution, 0.0f},
        {kDefaultTalkContributionKey, RowKind::eFloat, &s.mDefaultTalkContribution, 1.0f},
        {kDefaultFadeInTimeKey, RowKind::eFloat, &s.mDefaultFadeInTime, 0.25f},
        {kDefaultLastPhonemeContributionKey, RowKind::eFloat, &s.mDefaultLastPhonemeContribution, 1.0f},
        {kDefaultEndContributionKey, RowKind::eFloat, &s.mDefaultEndContribution, 0.0f},
        {kDefaultFadeOutTimeKey, RowKind::eFloat, &s.mDefaultFadeOutTime, 0.25f},
        {kStyleTransitionMaxStepKey, RowKind::eFloat, &s.mStyleTransitionMaxStep, 0.5f},
        {kReservedBoolAKey, RowKind::eBool, &s.mReservedBoolA, 0.0f},
        {kOverrideDefaultFadeInKey, RowKind::eBool, &s.mOverrideDefaultFadeIn, 0.0f},
        {kDefaultFadeInStartKey, RowKind::eFloat, &s.mDefaultFadeInStart, 0.0f},
        {kReservedBoolBKey, RowKind::eBool, &s.mReservedBoolB, 0.0f},
        {kReservedFloatCKey, RowKind::eFloat, &s.mReservedFloatC, 0.0f},
    };
    // The loops run to kKeyCount, so a forgotten row stops the build instead of being read past
    // the end of the array.
    static_assert(std::size(rows) == kKeyCount, "one row per key");
    return rows;
}

PropertySet* PreferencesSet() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    return preferences.IsEmpty() ? nullptr : preferences.GetObject();
}

// The kind must agree with the target's type: a bool field in a row marked eFloat would have a
// whole float written over it and its neighbours.
std::unique_ptr<FunctionBase> MakeCallback(const SettingRow& row) {
    switch (row.mKind) {
    case RowKind::eBool:
        return PreferenceKeyCallback<bool>::Create(&StoreSetting<bool>, row.mpTarget);
    case RowKind::eFloat:
        return PreferenceKeyCallback<float>::Create(&StoreSetting<float>, row.mpTarget);
    case RowKind::eIgnoredFloat:
        return PreferenceKeyCallback<float>::Create(&IgnoreSetting<float>, row.mpTarget);
    }
    return nullptr;
}

} // namespace

void BuildProjectDefaults(PropertySet& set) {
    const SettingRow* rows = Rows();
    for (int32_t i = 0; i < kKeyCount; ++i) {
        const Symbol key(rows[i].mKey);
        if (rows[i].mKind == RowKind::eBool) {
            // The comparison yields a real bool, so the key is stored with that type: a default of
            // 1.0 becomes true, not the number 1.0.
            set.SetKeyValue(key, rows[i].mDefault != 0.0f);
        } else {
            set.SetKeyValue(key, rows[i].mDefault);
        }
    }
}

bool WriteProjectDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    // The defaults come from the rows, not from gSettings, so writing the file neither reads nor
    // changes the live settings.
    BuildProjectDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(kFileName), defaults);
}

void RegisterProjectKeyCallbacks() {
    LocalizationHooks::Hooks& hooks = LocalizationHooks::Get();
    // The hooks are set before the preferences are looked up, so localization gets working getters
    // with the initial values even when there are no preferences.
    hooks.mpLipSyncEnabled = &LipSync2Enabled;
    hooks.mpLipSyncVoiceSyncEnabled = &SeparateLipSyncControllers;
    // The reserved part is 0, so the tail equals the extra voice time: a setting of 0.5 gives 0 +
    // 0.5 = 0.5.
    hooks.mpLipSyncVoiceTail = [] { return ReservedVoiceTime() + ExtraVoiceTime(); };
    PropertySet* preferences = PreferencesSet();
    if (preferences == nullptr) {
        return;
    }
    const SettingRow* rows = Rows();
    for (int32_t i = 0; i < kKeyCount; ++i) {
        std::unique_ptr<FunctionBase> callback = MakeCallback(rows[i]);
        const Symbol key(rows[i].mKey);
        // Makes registration repeatable: a callback already present is not added again, and the
        // new one is freed at the end of the pass.
        if (callback != nullptr && !preferences->HasKeyCallback(key, callback.get())) {
            preferences->AddKeyCallback(key, std::move(callback));
        }
    }
    // The project file was read before the callbacks existed: take its values now.
    for (int32_t i = 0; i < kKeyCount; ++i) {
        // Narrowed to the row's target, so other listeners on the same key are not called again.
        preferences->CallKeyCallbacksForObject(Symbol(rows[i].mKey), rows[i].mpTarget);
    }
}

void RemoveProjectKeyCallbacks() {
    PropertySet* preferences = PreferencesSet();
    if (preferences == nullptr) {
        return;
    }
    const SettingRow* rows = Rows();
    for (int32_t i = 0; i < kKeyCount; ++i) {
        // Removes only the callbacks bound to this target. The settings keep the values they last
        // received.
        preferences->RemoveAllCallbacks(rows[i].mpTarget, Symbol(rows[i].mKey));
    }
}

void ResetToInitialValues() {
    // Assigning in place keeps the addresses the callbacks write to. The callbacks stay attached
    // and the preferences are untouched, so a field keeps its initial value only until its key is
    // next delivered.
    gSettings = Settings();
}

bool LipSync2Enabled() {
    return gSettings.mLipSync2Enabled;
}
bool SeparateLipSyncControllers() {
    return gSettings.mSeparateLipSyncControllers;
}
// Constant because the key's callback discards what it receives; setting the preference does not
// change this result.
float ReservedVoiceTime() {
    return 0.0f;
}
float ExtraVoiceTime() {
    return gSettings.mExtraVoiceTime;
}
// Like the other stored settings, this is returned as the preference gave it, with no range
// applied.
float PhonemeTableFadeTime() {
    return gSettings.mPhonemeTableFadeTime;
}
float DefaultStartContribution() {
    return gSettings.mDefaultStartContribution;
}
float DefaultTalkContribution() {
    return gSettings.mDefaultTalkContribution;
}
float DefaultFadeInTime() {
    return gSettings.mDefaultFadeInTime;
}
float DefaultLastPhonemeContribution() {
    return gSettings.mDefaultLastPhonemeContribution;
}
float DefaultEndContribution() {
    return gSettings.mDefaultEndContribution;
}
float DefaultFadeOutTime() {
    return gSettings.mDefaultFadeOutTime;
}
float StyleTransitionMaxStep() {
    return gSettings.mStyleTransitionMaxStep;
}
bool OverrideDefaultFadeIn() {
    return gSettings.mOverrideDefaultFadeIn;
}
float DefaultFadeInStart() {
    return gSettings.mDefaultFadeInStart;
}

} // namespace LipSyncProjectSettings
