// LipSyncProjectSettings: the process-wide settings of the second lip-sync driver and of voice
// lines, kept from the nineteen keys of the project file "project_lipsync2.prop" that the
// preferences inherit. Each setting is a plain variable that only its key's callback writes.
//
// The keys exist only as their Symbol values (the names here are the settings' own). Every
// setting starts from its initial value; RegisterProjectKeyCallbacks attaches one callback per
// key to the preferences and then calls each once with its key's current value, so a project
// file read before the callbacks were attached still takes effect. A key the preferences lack
// leaves its setting as it was. LipSync2Enabled starts false (the written default is true).
// ReservedVoiceTime and ReservedFloatB have callbacks that store nothing: readers of the
// reserved voice time always get 0.
//
// Lifetime: the settings are process-wide variables that live for the whole run, across engine
// restarts. The engine's shut-down only removes the callbacks; the next start attaches them again
// and takes the keys its preferences hold, while a setting whose key they lack keeps the value of
// the run before. Threads: main thread (callbacks and readers alike).
#pragma once

#include "Core/Ptr.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;

namespace LipSyncProjectSettings {

inline constexpr const char* kFileName = "project_lipsync2.prop";

// The key Symbol values, in the order they are written.
inline constexpr uint64_t kLipSync2EnabledKey = 0x0162F6B2AD505CEAull;
inline constexpr uint64_t kSeparateLipSyncControllersKey = 0x54AB5A870BE5AA9Full;
inline constexpr uint64_t kReservedVoiceTimeKey = 0x72FB9C3C99094535ull;
inline constexpr uint64_t kExtraVoiceTimeKey = 0x9D8425E3898F04D7ull;
inline constexpr uint64_t kReservedFloatAKey = 0x305238A587A34C0Dull;
inline constexpr uint64_t kPhonemeTableFadeTimeKey = 0x5510F797FBE75A5Dull;
inline constexpr uint64_t kReservedFloatBKey = 0x4209373985136092ull;
inline constexpr uint64_t kDefaultStartContributionKey = 0x6EDE6986F60DF487ull;
inline constexpr uint64_t kDefaultTalkContributionKey = 0xB7DB601F00A4D295ull;
inline constexpr uint64_t kDefaultFadeInTimeKey = 0x88F00B2FCBA5B925ull;
inline constexpr uint64_t kDefaultLastPhonemeContributionKey = 0x27ABB973BE29E4CAull;
inline constexpr uint64_t kDefaultEndContributionKey = 0xFEAEB0EA4880C2D8ull;
inline constexpr uint64_t kDefaultFadeOutTimeKey = 0x48D50599CC93B3DFull;
inline constexpr uint64_t kStyleTransitionMaxStepKey = 0x901027FE310D8374ull;
inline constexpr uint64_t kReservedBoolAKey = 0x86C5D89DC080B931ull;
inline constexpr uint64_t kOverrideDefaultFadeInKey = 0xE9B794FE8EBC0BE9ull;
inline constexpr uint64_t kDefaultFadeInStartKey = 0x6E6ED04AB5C1E32Eull;
inline constexpr uint64_t kReservedBoolBKey = 0x1FCEBBBC66E647F3ull;
inline constexpr uint64_t kReservedFloatCKey = 0x99782A60E936991Cull;
inline constexpr int32_t kKeyCount = 19;

// Fills set with the nineteen keys and their written defaults, in order.
void BuildProjectDefaults(PropertySet& set);
// Stores those defaults as "project_lipsync2.prop" in location; false when it was not written.
bool WriteProjectDefaults(const Ptr<ResourceConcreteLocation>& location);

// Attaches the callbacks to the preferences (once; nothing without preferences), then calls
// each with its key's current value. Also installs the localization hooks that read them.
void RegisterProjectKeyCallbacks();
// Removes every callback RegisterProjectKeyCallbacks attached (the settings keep their values).
void RemoveProjectKeyCallbacks();
// Puts every setting back to its initial value (a test's clean slate).
void ResetToInitialValues();

// --- The settings ---
bool LipSync2Enabled();
bool SeparateLipSyncControllers();
// Always 0: the key is reserved.
float ReservedVoiceTime();
float ExtraVoiceTime();
float PhonemeTableFadeTime();
float DefaultStartContribution();
float DefaultTalkContribution();
float DefaultFadeInTime();
float DefaultLastPhonemeContribution();
float DefaultEndContribution();
float DefaultFadeOutTime();
float StyleTransitionMaxStep();
bool OverrideDefaultFadeIn();
float DefaultFadeInStart();

} // namespace LipSyncProjectSettings
