/*
 * Keeps one language database active behind a single process-wide handle and finds line records
 * inside a database by id, name or file name. SetActive resolves a name to a handle, moves the
 * non-purgable mark from the old database to the new one, picks the locale name and then passes
 * the language on to Localization. GetConfiguredName only reads the preferences and activates
 * nothing itself. ReleaseActive drops the mark and the handle but leaves the locale name and the
 * current language as they were.
 */
#include "GameEngine/Localization/LanguageDatabase.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LanguageFileName.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

namespace {

// The active database (main thread).
// Never destroyed at exit, after the handle cache: shut-down empties it (ReleaseActive).
Handle<LanguageDatabase>& ActiveHandle() {
    static Handle<LanguageDatabase>* handle = new Handle<LanguageDatabase>();
    return *handle;
}

// Points at a string literal at all times, either this one or an entry of kLocaleLanguages, so
// nobody who gets it from GetActiveLocaleName has to free it.
const char* gLocaleName = "english";

// The languages with a locale of their own; every other language records "english".
constexpr const char* kLocaleLanguages[] = {"german", "french",  "italian", "czech",
                                            "polish", "russian", "spanish"};

// A handle without cache info is passed over silently, so callers need no check of their own.
void SetNonPurgable(const HandleBase& handle, bool on) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->SetNonPurgable(on);
    }
}

} // namespace

Handle<LanguageDatabase> LanguageDatabase::GetActiveHandle() {
    return ActiveHandle();
}

const char* LanguageDatabase::GetActiveLocaleName() {
    return gLocaleName;
}

void LanguageDatabase::SetActive(const String& name) {
    String fullName = name;
    // "french" becomes "french.langdb", while "french.langdb" is kept as it is.
    if (fullName.Extension().empty()) {
        fullName += ".langdb";
    }
    ResourceAddress address;
    address.InitFromString(fullName);
    Handle<LanguageDatabase> candidate;
    candidate.SetObjectFromAddress(address, GetMetaClassDescription<LanguageDatabase>());
    Handle<LanguageDatabase>& active = ActiveHandle();
    // Naming the database that is already active ends here: mark, locale name, runtime flag and
    // current language stay untouched.
    if (candidate.Equals(active)) {
        return;
    }
    // Some location must hold the database.
    if (candidate.IsEmpty() ||
        (!candidate.GetLocation() && !ResourceFindLocation(Symbol(fullName.FileName())))) {
        return;
    }
    // The old database has to lose its mark before the handle is overwritten; afterwards nothing
    // here refers to it and it would stay non-purgable.
    if (!active.IsEmpty()) {
        active.GetObject();
        SetNonPurgable(active, false);
    }
    active = candidate;
    HandleObjectInfo* info = active.GetHandleObjectInfo();
    if (!active.IsLoaded() && (info == nullptr || !info->ResourceExists())) {
        return;
    }
    String base = fullName.FileName();
    base.RemoveExtension();
    // Reset first, so that a language outside the table does not inherit the locale of the one
    // before it. For "French.langdb" the base is "French", which matches regardless of case: the
    // locale name becomes the table's "french", while Localization is given "French".
    gLocaleName = "english";
    for (const char* language : kLocaleLanguages) {
        if (base.IsEqualNoCase(String(language))) {
            gLocaleName = language;
            break;
        }
    }
    SetNonPurgable(active, true);
    if (LanguageDatabase* database = active.GetObject()) {
        database->mRuntimeFlag = 0;
    }
    Localization::SetCurrentLanguageName(base);
}

String LanguageDatabase::GetConfiguredName() {
    if (HandleObjectCache::Get() == nullptr) {
        return String();
    }
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    if (set == nullptr) {
        return String();
    }
    if (!set->ExistKey(Localization::kLanguageDatabaseKey, true)) {
        set->SetKeyValue(Localization::kLanguageDatabaseKey, String("english.langdb"));
    }
    String* value = set->GetKeyValue<String>(Localization::kLanguageDatabaseKey);
    return value != nullptr ? *value : String();
}

void LanguageDatabase::ReleaseActive() {
    Handle<LanguageDatabase>& active = ActiveHandle();
    // The mark goes while the handle still leads to the cache info; after Clear it could no longer
    // be reached from here.
    if (!active.IsEmpty()) {
        active.GetObject();
        SetNonPurgable(active, false);
    }
    active.Clear();
}

// The result points into the map, so it is good only while that record stays there. An unknown id
// gives null and adds no record.
LanguageResource* LanguageDatabase::GetResource(int32_t id) {
    auto found = mLanguageResources.find(id);
    return found != mLanguageResources.end() ? &found->second : nullptr;
}

LanguageResource* LanguageDatabase::FindResourceByName(const Symbol& name) {
    for (auto& [id, record] : mLanguageResources) {
        if (record.GetName() == name) {
            return &record;
        }
    }
    return nullptr;
}

LanguageResource* LanguageDatabase::FindResourceByFile(const String& fileName) {
    const Symbol symbol(fileName);
    // The limit is the largest int32_t, so the cast below cannot turn negative. "1234.wav" gives
    // 1234 and finds the record with mId 1234 even when neither of its handles names that file.
    const uint32_t number = LanguageFileName::LeadingNumber(fileName, 0x7FFFFFFFu);
    for (auto& [id, record] : mLanguageResources) {
        const Symbol* animation = record.mhAnimation.GetObjectName();
        const Symbol* voice = record.mhVoiceData.GetObjectName();
        // A number of 0 means no usable digits and must not match a record whose id is 0. The
        // first record in map order that passes any of the tests wins, so a handle match has no
        // precedence over a number match.
        if ((animation != nullptr && *animation == symbol) || (voice != nullptr && *voice == symbol) ||
            (number != 0 && static_cast<int32_t>(number) == record.mId)) {
            return &record;
        }
    }
    return nullptr;
}

void LanguageDatabase::DescribeMeta(MetaClassBuilder<LanguageDatabase>& meta) {
    meta.Extension("langdb")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Operation<kNoOpOperation, &LanguageDatabase::MetaSucceed>()
        .Member<&LanguageDatabase::mLanguageResources>("mLanguageResources")
        .Member<&LanguageDatabase::mName>("mName");
}

int32_t LanguageDatabase::MetaSucceed(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}
