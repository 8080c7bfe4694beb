// The project language: the registry of the languages a game knows, the current language, and
// the answers other code asks about languages (index, installed, direction, download
// locations, script-side property sets, the tag of the current language).
//
// Languages are keyed by the Symbol of their lower-case id ("german"). The registry is built
// at start-up from the preferences' language list and, for projects whose localization
// version is below 3, a built-in table of seventeen languages (1 "english" ... 17 "arabic").
// The name map holds the records; the index map points from a language index to the record in
// the name map (a record replaced under the same index is replaced there too).
//
// Preference keys are known by their Symbols only: the keys that stored preferences and scripts
// share are fixed by their hashes (the language list, the scripted properties and the name of
// their parent set, the current language, the language database); the texts of the others are
// this engine's choice.
//
// Lifetime: Initialize at start-up after the project property files; Shutdown empties the
// registry and the current language; the built-in table and the localization version survive
// a restart.
//
// Threads: main thread only; no locks.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class LocalizationRegistry;
class PropertySet;
struct LocalizeInfo;

namespace Localization {

// The preference keys.
inline constexpr Symbol kLanguageListKey{0x69EE245533A4BB57ull};
inline const Symbol kLocalizationVersionKey{"Localization - Version"};
inline constexpr Symbol kCurrentLanguageKey{0x8C07627D9166B4AFull};
inline constexpr Symbol kScriptedPropertiesKey{0x202B8ED58A684B0Bull};
inline constexpr Symbol kLanguageDatabaseKey{0xC94F70F303FF9329ull};
// The two further keys SetProjectLanguage writes beside the current-language key.
inline const Symbol kProjectTextLanguageKey{"Localization - Text Language"};
inline const Symbol kProjectVoiceLanguageKey{"Localization - Voice Language"};
// The property set every per-language scripted set has as a parent.
inline constexpr Symbol kScriptedPropertiesParent{0x5D2DB5A28021E4C8ull};
// The property set SetProjectLanguage writes into.
inline constexpr const char* kProjectLanguagePropName = "project_language.prop";

// The built-in table: the id of an index 1 to 17, and the index of an id (0 when none).
const char* GetBuiltInLanguageId(uint32_t index);
uint32_t GetBuiltInLanguageIndex(const Symbol& id);
inline constexpr uint32_t kBuiltInLanguageCount = 17;

// --- Registry ---
void Initialize();
void Shutdown();
void RegisterLanguage(const Language& language);
Language* FindLanguage(const Symbol& id);
bool GetLanguageIndex(const Symbol& id, uint32_t& index);
void SetInstalled(const Symbol& id, bool installed);
void GetInstalledLanguages(Set<Symbol>& out);
void GetDownloadableLanguages(Set<Symbol>& out, const String& platform, bool onlyNotInstalled);
void UpdateLanguages(const Handle<PropertySet>& source, const Symbol& key);
Handle<PropertySet> GetScriptedProperties(const Symbol& id);
// The localization version read at start-up (0 until then); it survives Shutdown. The setter
// is for tools and tests that build a registry without start-up.
uint32_t GetLocalizationVersion();
void SetLocalizationVersion(uint32_t version);
// The name map (read-only view for callers that list languages).
const Map<Symbol, Language>& GetLanguages();

// --- Current language ---
void SetCurrentLanguage(const Symbol& id);
void SetCurrentLanguageName(const String& id);
// The current language Symbol (empty until one was made current).
Symbol GetCurrentLanguage();
// The current-language key's value in the preferences; empty when they do not load or the key
// is absent.
String GetCurrentLanguageName();
void ApplyPreferredLanguage();
void SetProjectLanguage(const String& id);

// --- Direction and display ---
bool IsRightToLeft(uint32_t index);
bool IsBidirectional(uint32_t index);
bool IsCurrentLanguageRightToLeft();
bool IsCurrentLanguageBidirectional();
void ReverseIfBidirectional(String& text);

// --- Language data for the language databases ---
// Language index 1 ("english") with the flag bits kept; true.
bool SetDefaultLanguageIndex(LocalizeInfo& info);
// The tag of the current language (see the .cpp); registry may be null.
void GetCurrentLocalizeInfo(LocalizeInfo& out, LocalizationRegistry* registry);

// --- Record operations of Localization::Language ---
// Sets display text and name, the index the registry gives for the name (0 when none or out of
// 1 to 255) and "Installed".
void SetLanguage(Language& language, const String& name, const String& displayText, bool installed);
// Map lookups answering a shared empty value for a missing key.
const String& GetSyncFSLocation(const Language& language, const String& platform);
const String& GetSubgroupResourceSetName(const Language& language, const String& subgroup);
const Map<String, String>& GetAudioSyncFSLocations(const Language& language, const String& platform);
const String& GetAudioSyncFSLocation(const Language& language, const String& platform,
                                     const String& subgroup);

} // namespace Localization
