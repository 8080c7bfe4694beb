// The localization script functions: the game's language table for the language menu and the
// download and install logic (installed and downloadable languages, each language's names,
// synchronisation locations, resource sets, flags and versions), marking languages installed,
// merging a table of languages into it, the per-language script property sets, and the
// preferences' set of open localizations.
//
// A language argument is a name or a Symbol value; a language the table does not have makes
// the getters answer nil. Map getters answer "" for a platform or subgroup the record lacks.
//
// Threads: main thread, like every script function.
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"

#include <vector>

namespace {

using Localization::Language;

// The name of the preferences' set of open localizations (lower-case language names).
const Symbol kOpenLocalizationsKey("Open Localizations");

// The record of the language argument at 1; null when the table lacks it.
const Language* LanguageArgument(const ScriptArguments& args) {
    return Localization::FindLanguage(args.Key(1));
}

int PushKeys(const ScriptArguments& args, const Set<Symbol>& keys) {
    std::vector<uint64_t> hashes;
    hashes.reserve(keys.size());
    for (const Symbol& key : keys) {
        hashes.push_back(key.GetCRC());
    }
    return args.PushKeyTable(hashes.data(), hashes.size());
}

// The language's text of field, or nil for an unknown language.
template <typename Field>
int PushLanguageText(const ScriptArguments& args, Field field) {
    const Language* language = LanguageArgument(args);
    const String text = language != nullptr ? String(field(*language)) : String();
    args.Clear();
    return language != nullptr ? args.PushText(text) : args.PushNil();
}

template <typename Field>
int PushLanguageNumber(const ScriptArguments& args, Field field) {
    const Language* language = LanguageArgument(args);
    args.Clear();
    return language != nullptr ? args.PushNumber(static_cast<double>(field(*language))) : args.PushNil();
}

} // namespace

// LocalizationGetAllInstalledLanguages() -> the languages marked installed whose resource set
// exists, in Symbol order.
ENGINE_SCRIPT_API(Localization, LocalizationGetAllInstalledLanguages, "") {
    args.Clear();
    Set<Symbol> languages;
    Localization::GetInstalledLanguages(languages);
    return PushKeys(args, languages);
}

// LocalizationGetDownloadableLanguages(notInstalledOnly, platform) -> the languages with a
// synchronisation location for the platform (only those not installed with true).
ENGINE_SCRIPT_API(Localization, LocalizationGetDownloadableLanguages, "bs") {
    const bool notInstalledOnly = args.Bool(1);
    const String platform = args.Text(2);
    args.Clear();
    Set<Symbol> languages;
    Localization::GetDownloadableLanguages(languages, platform, notInstalledOnly);
    return PushKeys(args, languages);
}

ENGINE_SCRIPT_API(Localization, LocalizationGetDisplayText, "k") {
    return PushLanguageText(args, [](const Language& language) { return language.mDisplayText; });
}

ENGINE_SCRIPT_API(Localization, LocalizationGetLanguageStringName, "k") {
    return PushLanguageText(args, [](const Language& language) { return language.mName; });
}

ENGINE_SCRIPT_API(Localization, LocalizationGetAudioResourceSetName, "k") {
    return PushLanguageText(args, [](const Language& language) { return language.mAudioResourceSetName; });
}

// LocalizationGetSyncFSLocation(language, platform).
ENGINE_SCRIPT_API(Localization, LocalizationGetSyncFSLocation, "ks") {
    const String platform = args.Text(2);
    return PushLanguageText(
        args, [&](const Language& language) { return Localization::GetSyncFSLocation(language, platform); });
}

// LocalizationGetAudioSyncFSLocation(language, platform, subgroup).
ENGINE_SCRIPT_API(Localization, LocalizationGetAudioSyncFSLocation, "kss") {
    const String platform = args.Text(2);
    const String subgroup = args.Text(3);
    return PushLanguageText(args, [&](const Language& language) {
        return Localization::GetAudioSyncFSLocation(language, platform, subgroup);
    });
}

// LocalizationGetAudioSyncFSLocations(language, platform) -> {subgroup = location, ...}, empty
// for a platform the language lacks; nil for an unknown language.
ENGINE_SCRIPT_API(Localization, LocalizationGetAudioSyncFSLocations, "ks") {
    const Language* language = LanguageArgument(args);
    const String platform = args.Text(2);
    args.Clear();
    if (language == nullptr || !args.Room(3)) {
        return args.PushNil();
    }
    lua_State* const state = args.State();
    lua_newtable(state);
    for (const auto& [subgroup, location] : Localization::GetAudioSyncFSLocations(*language, platform)) {
        lua_pushstring(state, location.c_str());
        lua_setfield(state, -2, subgroup.c_str());
    }
    return 1;
}

// LocalizationGetSubgroupResourceSetName(language, subgroup).
ENGINE_SCRIPT_API(Localization, LocalizationGetSubgroupResourceSetName, "ks") {
    const String subgroup = args.Text(2);
    return PushLanguageText(args, [&](const Language& language) {
        return Localization::GetSubgroupResourceSetName(language, subgroup);
    });
}

// LocalizationIsBidirectional(language) -> boolean, or nil for an unknown language.
ENGINE_SCRIPT_API(Localization, LocalizationIsBidirectional, "k") {
    const Language* language = LanguageArgument(args);
    args.Clear();
    return language != nullptr ? args.PushBool((language->mFlags.mFlags & Language::eBidirectional) != 0)
                               : args.PushNil();
}

ENGINE_SCRIPT_API(Localization, LocalizationGetFlags, "k") {
    return PushLanguageNumber(args, [](const Language& language) { return language.mFlags.mFlags; });
}

ENGINE_SCRIPT_API(Localization, LocalizationGetTextVersionNumber, "k") {
    return PushLanguageNumber(args, [](const Language& language) { return language.mVersionNumber; });
}

ENGINE_SCRIPT_API(Localization, LocalizationGetAudioVersionNumber, "k") {
    return PushLanguageNumber(args, [](const Language& language) { return language.mAudioVersionNumber; });
}

// LocalizationSetInstalled(language, installed).
ENGINE_SCRIPT_API(Localization, LocalizationSetInstalled, "kb") {
    const Symbol language = args.Key(1);
    const bool installed = args.Bool(2);
    args.Clear();
    Localization::SetInstalled(language, installed);
    return 0;
}

// LocalizationGetScriptedProperties(language) -> the language's script property set (made
// empty when it has none); no result when the preferences are not loaded.
ENGINE_SCRIPT_API(Localization, LocalizationGetScriptedProperties, "k") {
    const Symbol language = args.Key(1);
    args.Clear();
    const Handle<PropertySet> handle = Localization::GetScriptedProperties(language);
    return handle.IsEmpty() ? 0 : ScriptManager::PushHandleObjectInfo(args.State(), handle);
}

// LocalizationUpdateLanguages(set, keyName): merges the languages the set holds under the key
// into the table and stores the table in the preferences.
ENGINE_SCRIPT_API(Localization, LocalizationUpdateLanguages, "Os") {
    const Handle<PropertySet> source = args.SetHandle(1);
    const Symbol key(args.Text(2));
    args.Clear();
    Localization::UpdateLanguages(source, key);
    return 0;
}

// LocalizationGetEnabled(name) -> whether the preferences' open localizations hold the name in
// lower case.
ENGINE_SCRIPT_API(Localization, LocalizationGetEnabled, "s") {
    String name = args.Text(1);
    name.ToLower();
    args.Clear();
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set =
        !preferences.IsEmpty() && preferences.EnsureLoaded() ? preferences.GetObject() : nullptr;
    const Set<String>* open =
        set != nullptr ? set->GetKeyValue<Set<String>>(kOpenLocalizationsKey, true) : nullptr;
    return args.PushBool(open != nullptr && open->contains(name));
}

// LocalizationGetAll() -> an empty table.
ENGINE_SCRIPT_API(Localization, LocalizationGetAll, "") {
    args.Clear();
    if (!args.Room(1)) {
        return 0;
    }
    lua_newtable(args.State());
    return 1;
}

// LocalizationSetEnabled(...), LocalizationClearAll(...): no effect.
ENGINE_SCRIPT_API(Localization, LocalizationSetEnabled, "") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Localization, LocalizationClearAll, "") {
    args.Clear();
    return 0;
}
