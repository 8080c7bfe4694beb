// The language script functions: choosing and querying the active language database
// ("langdb") and the current language, reading records by id or by the file name of their
// animation or voice, and advancing the subtitle line on show.
//
// A database argument is a resource of the LanguageDatabase class: its name, a Symbol value or
// its resource object. It counts when it loads.
//
// Threads: main thread, like every script function.
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Locations/ResourceAddressString.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// LanguageSetDatabase(database): a database that loads becomes the configured one (its stored
// name under the preferences' language-database key, so that later starts choose it too) and
// the active one. Anything else changes nothing. No results.
ENGINE_SCRIPT_API(Languages, LanguageSetDatabase, "O") {
    const Handle<LanguageDatabase> handle(args.Resource(1, GetMetaClassDescription<LanguageDatabase>()));
    args.Clear();
    LanguageDatabase* database = handle.IsEmpty() ? nullptr : handle.GetObject();
    if (database == nullptr) {
        return 0;
    }
    // Copied: activation changes which databases the cache keeps.
    const String name = database->mName;
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    if (PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject()) {
        set->SetKeyValue(Localization::kLanguageDatabaseKey, name);
    }
    LanguageDatabase::SetActive(name);
    return 0;
}

namespace {

// The preference "Strip director's comments" as the language functions read it: strip unless
// it holds the boolean false.
bool LanguageStripDefault() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    const bool* value =
        set != nullptr ? set->GetKeyValue<bool>(Symbol(EngineNames::kStripDirectorsComments), true) : nullptr;
    return value != nullptr ? *value : true;
}

// The loaded database argument at index, or null.
LanguageDatabase* DatabaseArgument(const ScriptArguments& args, int index) {
    const Handle<LanguageDatabase> handle(args.Resource(index, GetMetaClassDescription<LanguageDatabase>()));
    return !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
}

LanguageResource* ResourceArgument(const ScriptArguments& args) {
    LanguageDatabase* database = DatabaseArgument(args, 1);
    return database != nullptr ? database->GetResource(args.Int(2)) : nullptr;
}

LanguageResource* ResourceByFileArgument(const ScriptArguments& args) {
    LanguageDatabase* database = DatabaseArgument(args, 1);
    return database != nullptr ? database->FindResourceByFile(args.Text(2)) : nullptr;
}

// The record of a "lang" id given as decimal text (exact beyond the range of script numbers),
// with its database; null when there is none.
LanguageRes* LangResArgument(const ScriptArguments& args, LanguageDB*& database) {
    const String text = args.Text(1);
    // Read as a 32-bit signed decimal: a text beyond that range stops at its limit rather than
    // wrapping onto another record's id.
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    const int32_t id = static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX));
    database = nullptr;
    LanguageRes* record = LanguageDB::FindLanguageRes(static_cast<uint32_t>(id), &database, true);
    return record != nullptr && database != nullptr ? record : nullptr;
}

} // namespace

// LanguageGetDatabase() -> the active database's resource object, or nil.
ENGINE_SCRIPT_API(Languages, LanguageGetDatabase, "") {
    args.Clear();
    const Handle<LanguageDatabase> handle = LanguageDatabase::GetActiveHandle();
    if (handle.IsEmpty() || handle.GetObject() == nullptr) {
        return args.PushNil();
    }
    return ScriptManager::PushHandleObjectInfo(args.State(), handle);
}

// LanguageGetCurLanguage() -> the active database's name without its extension ("" when none).
ENGINE_SCRIPT_API(Languages, LanguageGetCurLanguage, "") {
    args.Clear();
    const Handle<LanguageDatabase> handle = LanguageDatabase::GetActiveHandle();
    LanguageDatabase* database = handle.IsEmpty() ? nullptr : handle.GetObject();
    String name = database != nullptr ? database->mName : String();
    return args.PushText(name.RemoveExtension());
}

// LangGetCurLanguage(...) -> its own arguments, then the preferences' current language in
// lower case ("" when there is none).
ENGINE_SCRIPT_API(Languages, LangGetCurLanguage, "") {
    String name = Localization::GetCurrentLanguageName();
    if (args.PushText(name.ToLower()) == 0) {
        return 0;
    }
    // The arguments stay below the answer, and all of them are returned.
    return lua_gettop(args.State());
}

// LangSetCurLanguage(language): makes the language (a name or a Symbol value) current.
ENGINE_SCRIPT_API(Languages, LangSetCurLanguage, "k") {
    const Symbol language = args.Key(1);
    args.Clear();
    Localization::SetCurrentLanguage(language);
    return 0;
}

// LanguageGetResource(database, id) -> the database's record of id, or nil.
ENGINE_SCRIPT_API(Languages, LanguageGetResource, "On") {
    LanguageResource* resource = ResourceArgument(args);
    args.Clear();
    if (resource == nullptr || !args.Room(1)) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), resource, GetMetaClassDescription<LanguageResource>());
    return 1;
}

// LanguageGetRecordLipSyncIgnoreText(database, id) -> whether the record's lip sync ignores its
// text.
ENGINE_SCRIPT_API(Languages, LanguageGetRecordLipSyncIgnoreText, "On") {
    LanguageResource* resource = ResourceArgument(args);
    args.Clear();
    return args.PushBool(resource != nullptr &&
                         (resource->mFlags.mFlags & LanguageResource::eLipsyncIgnoreText) != 0);
}

// LanguageGetTextFromID(database, id[, strip]) -> the record's text ("" when none), without its
// bracketed and braced notes when strip is true or, without strip, unless the preferences say
// not to.
ENGINE_SCRIPT_API(Languages, LanguageGetTextFromID, "Onb") {
    LanguageResource* resource = ResourceArgument(args);
    const bool strip = args.Count() >= 3 ? args.Bool(3) : LanguageStripDefault();
    args.Clear();
    String text = resource != nullptr ? resource->GetText() : String();
    if (strip) {
        text.StripBracketedText();
    }
    return args.PushText(text);
}

// LanguageGetTextFromFile(database, file), LanguageGetPrefixFromFile, LanguageGetIDFromFile: the
// text, prefix or id of the record whose animation or voice has that name, or whose id the
// name reads as ("" or 0 when none).
ENGINE_SCRIPT_API(Languages, LanguageGetTextFromFile, "Os") {
    LanguageResource* resource = ResourceByFileArgument(args);
    args.Clear();
    return args.PushText(resource != nullptr ? resource->GetText() : String());
}

ENGINE_SCRIPT_API(Languages, LanguageGetPrefixFromFile, "Os") {
    LanguageResource* resource = ResourceByFileArgument(args);
    args.Clear();
    return args.PushText(resource != nullptr ? resource->GetPrefix() : String());
}

ENGINE_SCRIPT_API(Languages, LanguageGetIDFromFile, "Os") {
    LanguageResource* resource = ResourceByFileArgument(args);
    args.Clear();
    return args.PushNumber(resource != nullptr ? resource->GetId() : 0);
}

// LanguageSetAnimationFile(database, id, animation): the record's lip-sync animation becomes
// the animation resource at that address (a plain name, or a text with a scheme such as
// "locator:talk.anm"); a text that is no address is taken as a plain name.
ENGINE_SCRIPT_API(Languages, LanguageSetAnimationFile, "Ons") {
    LanguageResource* resource = ResourceArgument(args);
    const String name = args.Text(3);
    args.Clear();
    if (resource == nullptr) {
        return 0;
    }
    const ResourceAddressString parsed(name);
    if (parsed.mScheme == eResourceScheme_None) {
        resource->SetAnimation(Handle<Animation>(name));
        return 0;
    }
    ResourceAddress address;
    address.InitFromAddressString(parsed);
    Handle<Animation> animation;
    animation.SetObjectFromAddress(address, GetMetaClassDescription<Animation>());
    resource->SetAnimation(animation);
    return 0;
}

// LanguageDatabaseAdd(database, text, animation, voice): databases of this kind take no new
// records at run time; nothing changes.
ENGINE_SCRIPT_API(Languages, LanguageDatabaseAdd, "OsOO") {
    args.Clear();
    return 0;
}

// LangGetTextFromID(id[, strip]) -> the text of the "lang" record of id (decimal text) in its
// database's language ("" when none), stripped of markup as LanguageGetTextFromID decides.
ENGINE_SCRIPT_API(Languages, LangGetTextFromID, "sb") {
    LanguageDB* database = nullptr;
    LanguageRes* record = LangResArgument(args, database);
    const bool strip = args.Count() >= 2 ? args.Bool(2) : LanguageStripDefault();
    args.Clear();
    String text = record != nullptr ? record->GetLocalText(database->GetActiveLanguage(), false) : String();
    if (strip) {
        DlgStripTextMarkup(text);
    }
    return args.PushText(text);
}

// LangGetPrefixFromID(id) -> the speaker prefix of that record ("" when none).
ENGINE_SCRIPT_API(Languages, LangGetPrefixFromID, "s") {
    LanguageDB* database = nullptr;
    LanguageRes* record = LangResArgument(args, database);
    args.Clear();
    return args.PushText(record != nullptr ? record->GetLocalPrefix(database->GetActiveLanguage(), false)
                                           : String());
}

// LangAdvanceCurrentLine([key]): the key is the id of the dialog instance that plays the line; the
// first subtitle of that instance on show (its controller contributes), or without a key (or -1) the
// showing subtitle with the least time left, finishes its line at its next update.
ENGINE_SCRIPT_API(Languages, LangAdvanceCurrentLine, "n") {
    const int32_t key = args.Count() >= 1 && args.Has(1) ? args.Int(1, -1) : -1;
    args.Clear();
    if (key == -1) {
        Subtitle::AdvanceActive();
    } else if (Subtitle* subtitle = Subtitle::FindByDialogInstanceID(key)) {
        subtitle->RequestEnd();
    }
    return 0;
}
