/*
 * Keeps the process-wide registry of languages and switches the current one. Initialize fills the
 * registry from the preferences and, for localization versions below 3, from the built-in table;
 * RegisterLanguage is the path by which records enter it, and it matches each "installed" flag to
 * the resource sets present. SetCurrentLanguage picks a usable language, writes its name to the
 * preferences and activates its database. The name-based queries about the current language read
 * that preference key, while GetCurrentLanguage answers from the registry's own state, so the two
 * can differ until ApplyPreferredLanguage has run.
 */
#include "GameEngine/Localization/ProjectLanguage.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "GameEngine/Localization/LocalizeInfo.h"
#include "Meta/PropertySets/PropertySet.h"

#include <map>

namespace Localization {

namespace {

// Process-wide state (main thread). The index map points into the name map, whose nodes stay
// where they are until erased; its counted pointers are dropped before the name map's records.
struct State {
    Map<Symbol, Language> mLanguages;
    std::map<uint32_t, Ptr<Language>> mByIndex;
    Symbol mCurrent;
    // The starting 0 counts as below 3, so a project whose preferences give no version gets the
    // built-in languages.
    uint32_t mVersion = 0;
};

// Made on first use and never destroyed: its maps' nodes come from the engine's pools, which
// may be gone by the time static objects are destroyed at exit.
State& GetState() {
    static State* state = new State();
    return *state;
}

// The position is the language index less one: "english" is 1 and "chinese" is 14. Indices are
// stored in LocalizeInfo tags, so reordering or inserting entries would change what existing tags
// mean.
constexpr const char* kBuiltInIds[kBuiltInLanguageCount] = {
    "english",    "german", "french",    "italian", "japanese",
    "korean",     "polish", "russian",   "czech",   "spanish",
    "portuguese", "dutch",  "hungarian", "chinese", "traditional_chinese",
    "vietnamese", "arabic",
};

const Symbol kEnglish("english");

// Null when there is no preferences handle or its object cannot be had; callers test for it on
// each use.
PropertySet* Preferences() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    return preferences.IsEmpty() ? nullptr : preferences.GetObject();
}

// The current-language key's value; empty when absent or not a String.
String ReadCurrentLanguageKey(PropertySet* preferences) {
    if (preferences != nullptr) {
        if (String* value = preferences->GetKeyValue<String>(kCurrentLanguageKey)) {
            return *value;
        }
    }
    return String();
}

// The localization version from the preferences, when it holds a compatible integer.
bool ReadVersion(PropertySet& preferences, uint32_t& version) {
    if (uint32_t* value = preferences.GetKeyValue<uint32_t>(kLocalizationVersionKey)) {
        version = *value;
        return true;
    }
    if (int32_t* value = preferences.GetKeyValue<int32_t>(kLocalizationVersionKey)) {
        // A negative number turns into a large version: -1 becomes 4294967295 and so counts as
        // version 3 or later.
        version = static_cast<uint32_t>(*value);
        return true;
    }
    return false;
}

bool IsBelowVersion3() {
    return GetState().mVersion < 3;
}

// Index 0 means no language, and an index without a record answers false, as does a record without
// the flag.
bool FlagOfIndex(uint32_t index, uint32_t flag) {
    if (index == 0) {
        return false;
    }
    State& state = GetState();
    auto found = state.mByIndex.find(index);
    return found != state.mByIndex.end() && (found->second->mFlags.mFlags & flag) != 0;
}

// Goes by the preferences' key and not by mCurrent, so a change to the key shows here even without
// a call to SetCurrentLanguage.
bool FlagOfCurrent(uint32_t flag) {
    uint32_t index = 0;
    return GetLanguageIndex(Symbol(ReadCurrentLanguageKey(Preferences())), index) && FlagOfIndex(index, flag);
}

// Registering may write into the list it came from (the installed check): registers from a copy.
void RegisterAll(const Map<Symbol, Language>& list) {
    const Map<Symbol, Language> languages(list);
    for (const auto& [id, language] : languages) {
        RegisterLanguage(language);
    }
}

} // namespace

const char* GetBuiltInLanguageId(uint32_t index) {
    return index >= 1 && index <= kBuiltInLanguageCount ? kBuiltInIds[index - 1] : nullptr;
}

uint32_t GetBuiltInLanguageIndex(const Symbol& id) {
    for (uint32_t index = 1; index <= kBuiltInLanguageCount; ++index) {
        if (Symbol(kBuiltInIds[index - 1]) == id) {
            return index;
        }
    }
    return 0;
}

void Initialize() {
    State& state = GetState();
    if (PropertySet* preferences = Preferences()) {
        if (auto* list = preferences->GetKeyValue<Map<Symbol, Language>>(kLanguageListKey)) {
            // Registered before the version is read, so these calls still see the earlier version,
            // which is 0 on a first start.
            RegisterAll(*list);
        }
        ReadVersion(*preferences, state.mVersion);
    }
    if (IsBelowVersion3()) {
        for (uint32_t index = 1; index <= kBuiltInLanguageCount; ++index) {
            // Only free indices are filled: if the preferences' list already has a language with
            // index 2, the built-in "german" is not added.
            if (state.mByIndex.count(index) != 0) {
                continue;
            }
            const char* id = kBuiltInIds[index - 1];
            Language language;
            SetLanguage(language, id, id, LocalizationHooks::ResourceSetExists(Symbol(id)));
            RegisterLanguage(language);
        }
    }
}

void Shutdown() {
    State& state = GetState();
    state.mByIndex.clear();
    state.mLanguages.clear();
    // Also needed for a restart: SetCurrentLanguage returns early when the language is unchanged,
    // and would skip its work if the old Symbol stayed.
    state.mCurrent = Symbol();
}

// Adds or replaces the record keyed by the language's own name, whatever key it had in the source
// list. Its index entry and installed flag are then brought up to date.
void RegisterLanguage(const Language& language) {
    State& state = GetState();
    const Symbol key(language.mName);
    Language& stored = state.mLanguages[key];
    // The argument may be the registry's own record, for instance one obtained from FindLanguage;
    // it then needs no copy.
    if (&stored != &language) {
        stored = language;
    }
    if (stored.mIndex == 0 && IsBelowVersion3()) {
        stored.mIndex = GetBuiltInLanguageIndex(key);
    }
    if (stored.mIndex != 0) {
        // The record keeps its address when it is replaced under the same name, so this pointer
        // stays good. Where two names claim one index, the later registration owns the index
        // entry.
        state.mByIndex[stored.mIndex] = &stored;
    }
    if (LocalizationHooks::ResourceSetExists(key)) {
        // The flag follows the resource set in both directions, except that "english", the
        // fallback language, keeps its flag without one.
        stored.mFlags.mFlags |= Language::eInstalled;
    } else if ((stored.mFlags.mFlags & Language::eInstalled) != 0 && key != kEnglish) {
        stored.mFlags.mFlags &= ~Language::eInstalled;
        if (PropertySet* preferences = Preferences()) {
            if (preferences->GetKeyValue<Map<Symbol, Language>>(kLanguageListKey) != nullptr) {
                // The key is made local before the edit so that the cleared flag lands in the
                // preferences' own list and not in a parent's. Without this write the list would
                // go on calling the language installed.
                preferences->MakeKeyLocal(kLanguageListKey);
                auto* list = preferences->GetKeyValue<Map<Symbol, Language>>(kLanguageListKey, false);
                if (list != nullptr) {
                    auto entry = list->find(key);
                    if (entry != list->end()) {
                        entry->second.mFlags.mFlags &= ~Language::eInstalled;
                    }
                }
            }
        }
    }
}

// Points at the live record, so writes through it change the registry. The pointer holds until
// Shutdown clears the map; null for an unknown id.
Language* FindLanguage(const Symbol& id) {
    State& state = GetState();
    auto found = state.mLanguages.find(id);
    return found != state.mLanguages.end() ? &found->second : nullptr;
}

// A record with an index wins; the built-in table is asked only below version 3. With no record
// for "german", version 2 gives 2 and version 3 gives false. On false, index is left untouched.
bool GetLanguageIndex(const Symbol& id, uint32_t& index) {
    if (id.IsEmpty()) {
        return false;
    }
    if (Language* record = FindLanguage(id); record != nullptr && record->mIndex != 0) {
        index = record->mIndex;
        return true;
    }
    if (!IsBelowVersion3()) {
        return false;
    }
    const uint32_t builtIn = GetBuiltInLanguageIndex(id);
    if (builtIn == 0) {
        return false;
    }
    index = builtIn;
    return true;
}

// Changes the registry's record only; the preferences' list keeps its value until UpdateLanguages
// copies the registry there. An unknown id is ignored.
void SetInstalled(const Symbol& id, bool installed) {
    if (Language* record = FindLanguage(id)) {
        if (installed) {
            record->mFlags.mFlags |= Language::eInstalled;
        } else {
            record->mFlags.mFlags &= ~Language::eInstalled;
        }
    }
}

void GetInstalledLanguages(Set<Symbol>& out) {
    for (const auto& [id, language] : GetState().mLanguages) {
        // The flag alone is not enough, since "english" can carry it without a resource set.
        // Results are added to out, which is not emptied first.
        if ((language.mFlags.mFlags & Language::eInstalled) != 0 &&
            LocalizationHooks::ResourceSetExists(id)) {
            out.insert(id);
        }
    }
}

void GetDownloadableLanguages(Set<Symbol>& out, const String& platform, bool onlyNotInstalled) {
    for (const auto& [id, language] : GetState().mLanguages) {
        if (onlyNotInstalled && (language.mFlags.mFlags & Language::eInstalled) != 0) {
            continue;
        }
        // A language with no location for the platform yields the empty string and so does not
        // count as downloadable.
        if (!GetSyncFSLocation(language, platform).empty()) {
            out.insert(id);
        }
    }
}

// Merges the source's list into the registry, then copies the whole registry into the preferences,
// built-in languages included. Nothing happens when either set or the source list is absent.
void UpdateLanguages(const Handle<PropertySet>& source, const Symbol& key) {
    PropertySet* preferences = Preferences();
    PropertySet* sourceSet = source.IsEmpty() ? nullptr : source.GetObject();
    if (preferences == nullptr || sourceSet == nullptr) {
        return;
    }
    auto* list = sourceSet->GetKeyValue<Map<Symbol, Language>>(key);
    if (list == nullptr) {
        return;
    }
    RegisterAll(*list);
    // A missing list key is created in the preferences' own set.
    if (preferences->GetKeyValue<Map<Symbol, Language>>(kLanguageListKey) == nullptr) {
        preferences->SetKeyValue(kLanguageListKey, Map<Symbol, Language>());
    }
    preferences->MakeKeyLocal(kLanguageListKey);
    auto* target = preferences->GetKeyValue<Map<Symbol, Language>>(kLanguageListKey, false);
    if (target == nullptr) {
        return;
    }
    // Entries are overwritten or added, not removed: a language only the preferences know keeps
    // its entry.
    for (const auto& [id, language] : GetState().mLanguages) {
        (*target)[id] = language;
    }
}

// Builds what is missing on the way: the map, the language's set inside it and the link to the
// shared parent. A first request for an id therefore changes the preferences.
Handle<PropertySet> GetScriptedProperties(const Symbol& id) {
    PropertySet* preferences = Preferences();
    if (preferences == nullptr) {
        return Handle<PropertySet>();
    }
    if (preferences->GetKeyValue<Map<Symbol, PropertySet>>(kScriptedPropertiesKey) == nullptr) {
        preferences->SetKeyValue(kScriptedPropertiesKey, Map<Symbol, PropertySet>());
    }
    preferences->MakeKeyLocal(kScriptedPropertiesKey);
    auto* sets = preferences->GetKeyValue<Map<Symbol, PropertySet>>(kScriptedPropertiesKey, false);
    if (sets == nullptr) {
        return Handle<PropertySet>();
    }
    PropertySet& set = (*sets)[id];
    Handle<PropertySet> parent(kScriptedPropertiesParent);
    // Tested first so that repeated requests for one language do not add the parent again.
    if (!set.IsMyParent(parent, true)) {
        set.AddParent(parent, false, true, false, false);
    }
    Handle<PropertySet> handle;
    set.GetHandle(handle);
    return handle;
}

uint32_t GetLocalizationVersion() {
    return GetState().mVersion;
}

void SetLocalizationVersion(uint32_t version) {
    GetState().mVersion = version;
}

const Map<Symbol, Language>& GetLanguages() {
    return GetState().mLanguages;
}

// Settles on a language in two stages: a request without a resource set or a usable record becomes
// "english", then the chosen record must be flagged installed or "english" is taken after all.
// Only then are the state, the preferences and the databases changed, so they agree on the final
// choice and not on the request.
void SetCurrentLanguage(const Symbol& id) {
    State& state = GetState();
    Symbol requested = id.IsEmpty() ? kEnglish : id;
    // Compares the request, not the outcome: asking again for a language that fell back to
    // "english" runs all the steps again.
    if (requested == state.mCurrent) {
        return;
    }
    if (requested != kEnglish) {
        if (!LocalizationHooks::ResourceSetExists(requested)) {
            requested = kEnglish;
        } else if (Language* record = FindLanguage(requested)) {
            // The resource set was just found, so a flag left clear by an earlier registration is
            // corrected; otherwise the installed test below would reject the language.
            record->mFlags.mFlags |= Language::eInstalled;
        } else if (const uint32_t builtIn = GetBuiltInLanguageIndex(requested);
                   IsBelowVersion3() && builtIn != 0) {
            // Below version 3 a built-in language can be chosen without having been registered;
            // its record is made here, already marked installed.
            const char* builtInId = kBuiltInIds[builtIn - 1];
            Language language;
            SetLanguage(language, builtInId, builtInId, true);
            RegisterLanguage(language);
        } else {
            requested = kEnglish;
        }
    }
    Language* record = FindLanguage(requested);
    if (record == nullptr || (record->mFlags.mFlags & Language::eInstalled) == 0) {
        requested = kEnglish;
        record = FindLanguage(requested);
    }
    state.mCurrent = requested;
    // Without any record for "english" the language is still "english".
    String name = record != nullptr ? record->mName : String("english");
    // The preferences and the database calls get the lower-case name, whatever case the record
    // uses.
    name.ToLower();
    if (PropertySet* preferences = Preferences()) {
        preferences->SetKeyValue(kCurrentLanguageKey, name);
    }
    LocalizationHooks::UpdateLanguageDatabases(name);
    LanguageDatabase::SetActive(name);
}

void SetCurrentLanguageName(const String& id) {
    SetCurrentLanguage(Symbol(id));
}

Symbol GetCurrentLanguage() {
    return GetState().mCurrent;
}

String GetCurrentLanguageName() {
    return ReadCurrentLanguageKey(Preferences());
}

void ApplyPreferredLanguage() {
    const String name = GetCurrentLanguageName();
    // An empty key leads to the empty Symbol, which SetCurrentLanguage takes as "english".
    SetCurrentLanguage(name.empty() ? Symbol() : Symbol(name));
}

// Writes the project language file only; the current language and the preferences are not touched
// here. An empty id is stored as "english".
void SetProjectLanguage(const String& id) {
    Handle<PropertySet> handle(kProjectLanguagePropName);
    PropertySet* set = handle.GetObject();
    if (set == nullptr) {
        return;
    }
    const String value = id.empty() ? String("english") : id;
    set->SetKeyValue(kCurrentLanguageKey, value);
    set->SetKeyValue(kProjectTextLanguageKey, value);
    set->SetKeyValue(kProjectVoiceLanguageKey, value);
}

bool IsRightToLeft(uint32_t index) {
    return FlagOfIndex(index, Language::eRightToLeft);
}

bool IsBidirectional(uint32_t index) {
    return FlagOfIndex(index, Language::eBidirectional);
}

bool IsCurrentLanguageRightToLeft() {
    return FlagOfCurrent(Language::eRightToLeft);
}

bool IsCurrentLanguageBidirectional() {
    return FlagOfCurrent(Language::eBidirectional);
}

void ReverseIfBidirectional(String& text) {
    if (IsCurrentLanguageBidirectional()) {
        String reversed;
        text.ReverseChars(reversed);
        text = reversed;
    }
}

bool SetDefaultLanguageIndex(LocalizeInfo& info) {
    if (!LocalizeLimits::IsWithin(LocalizeLimits::eLanguageIndex, 1)) {
        return false;
    }
    info.SetLanguageIndex(1);
    return true;
}

void GetCurrentLocalizeInfo(LocalizeInfo& out, LocalizationRegistry* registry) {
    out = LocalizeInfo{};
    if (!LocalizationHooks::Is20SystemEnabled()) {
        // The configured database's name without its extension names the language.
        String name = LanguageDatabase::GetConfiguredName();
        name.RemoveExtension();
        // The tag was reset above, so a name that is not a known language leaves it at 0, with
        // neither language nor flags.
        out.SetLanguageByName(Symbol(name));
        return;
    }
    // Declared outside the branch so that the handle lives as long as the registry pointer taken
    // from it.
    Handle<LocalizationRegistry> master;
    if (registry == nullptr) {
        master = LocalizationRegistry::GetMasterRegistry();
        registry = master.IsEmpty() ? nullptr : master.GetObject();
    }
    // Done before the registry test: without a registry the tag still carries the language, only
    // no flags.
    out.SetCurrentLanguage();
    if (registry == nullptr) {
        return;
    }
    Set<Symbol> names;
    // The names are gathered first and examined afterwards; the set drops duplicates.
    LocalizationHooks::CollectResourceSetNames(
        [](const Symbol& name, void* sink) { static_cast<Set<Symbol>*>(sink)->insert(name); }, &names);
    for (const Symbol& name : names) {
        bool enabled = false;
        // Language sets are skipped because the language byte already stands for them. Of the
        // others, only enabled sets count: one whose name maps to flag 4 sets bit 12 of the tag.
        if (LocalizationRegistry::IsLanguageName(name) ||
            !LocalizationHooks::ResourceSetExists(name, &enabled) || !enabled) {
            continue;
        }
        int32_t flag = 0;
        if (registry->GetFlagIndex(name, flag)) {
            out.SetFlag(flag, true);
        }
    }
}

void SetLanguage(Language& language, const String& name, const String& displayText, bool installed) {
    language.mDisplayText = displayText;
    language.mName = name;
    uint32_t index = 0;
    // Anything above 255 would not fit the language byte of a tag, so it is stored as 0, no index.
    language.mIndex = GetLanguageIndex(Symbol(name), index) && index >= 1 && index <= 255 ? index : 0;
    if (installed) {
        language.mFlags.mFlags |= Language::eInstalled;
    } else {
        language.mFlags.mFlags &= ~Language::eInstalled;
    }
}

namespace {
const String& EmptyText() {
    // Static, so that the lookups below can return a reference that outlives the call.
    static const String empty;
    return empty;
}
const Map<String, String>& EmptyTextMap() {
    static const Map<String, String> empty;
    return empty;
}
} // namespace

// On a hit the reference points into the language's own map, so it must not be kept beyond that
// record or a change to the entry.
const String& GetSyncFSLocation(const Language& language, const String& platform) {
    auto found = language.mPlatformToSyncFSLocation.find(platform);
    return found != language.mPlatformToSyncFSLocation.end() ? found->second : EmptyText();
}

const String& GetSubgroupResourceSetName(const Language& language, const String& subgroup) {
    auto found = language.mSubgroupToResourceSetName.find(subgroup);
    return found != language.mSubgroupToResourceSetName.end() ? found->second : EmptyText();
}

const Map<String, String>& GetAudioSyncFSLocations(const Language& language, const String& platform) {
    auto found = language.mPlatformToSubgroupToAudioSyncFSLocation.find(platform);
    return found != language.mPlatformToSubgroupToAudioSyncFSLocation.end() ? found->second : EmptyTextMap();
}

const String& GetAudioSyncFSLocation(const Language& language, const String& platform,
                                     const String& subgroup) {
    // An unknown platform gives the shared empty map, in which the second lookup also misses;
    // either missing key thus ends in the empty string.
    const Map<String, String>& locations = GetAudioSyncFSLocations(language, platform);
    auto found = locations.find(subgroup);
    return found != locations.end() ? found->second : EmptyText();
}

} // namespace Localization
