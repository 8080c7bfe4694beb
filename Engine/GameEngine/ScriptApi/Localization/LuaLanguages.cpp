// The language script functions: choosing the active language database ("langdb").
//
// A database argument is a resource of the LanguageDatabase class: its name, a Symbol value or
// its resource object. It counts when it loads.
//
// Threads: main thread, like every script function.
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"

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
