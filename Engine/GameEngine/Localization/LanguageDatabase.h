// LanguageDatabase ("langdb"): the localized lines of the legacy dialogs, LanguageResource
// records by id, and the name the file stores. One database is active at a time: id-based text
// references read from it, and activating one records the character-type locale of its
// language (never set process-wide: setlocale is unsafe beside other threads) and makes its
// language current.
//
// The active handle is process-wide; the active database is marked non-purgable while it is
// active. Its records' cache entries are detached when the database goes.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class LanguageDatabase {
public:
    LanguageDatabase() = default;
    LanguageDatabase(const LanguageDatabase& other) = default;
    LanguageDatabase& operator=(const LanguageDatabase& other) = default;
    ~LanguageDatabase() = default;

    static Handle<LanguageDatabase> GetActiveHandle();
    // Activates the database called name (a name without extension gets ".langdb"): see the
    // .cpp for the steps.
    static void SetActive(const String& name);
    // The configured database name: the preferences' language-database key, created with
    // "english.langdb" when absent; empty before the handle cache exists or when the value is
    // not a String.
    static String GetConfiguredName();
    // Clears the active database's non-purgable mark and empties the active handle.
    static void ReleaseActive();
    // The character-type locale the last activation chose ("english" before any).
    static const char* GetActiveLocaleName();

    LanguageResource* GetResource(int32_t id);
    LanguageResource* FindResourceByName(const Symbol& name);
    LanguageResource* FindResourceByFile(const String& fileName);

    // An operation id the class installs as a plain success.
    static constexpr int32_t kNoOpOperation = 16;

    static void DescribeMeta(MetaClassBuilder<LanguageDatabase>& meta);
    static int32_t MetaSucceed(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);

    Map<int32_t, LanguageResource> mLanguageResources;
    String mName;
    // Cleared by activation; nothing else reads it.
    uint8_t mRuntimeFlag = 0;
};
ENGINE_TYPE_NAME(LanguageDatabase);
