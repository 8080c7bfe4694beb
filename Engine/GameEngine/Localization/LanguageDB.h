// LanguageDB ("landb"): the language database of one dialog: its LanguageRes records by id, its
// own localization registry, its id spaces and flags. Every dialog-tree resource embeds one,
// and a dialog may keep its lines in a per-language file instead ("<dialog>_<language>.landb").
//
// Every database read from a stream joins one process-wide list of live databases (at the
// front; a database that answers a lookup for a caller that asked for it moves to the front);
// it leaves when destroyed or removed by its dialog. The lookups search that list, helped by
// the project's lookup map. Databases flagged by bit 0 of mFlags take no part in the list
// lookups. A database constructed and filled by code is not in the list until it is linked; a
// copy is never in it.
//
// Ownership: a database belongs to the resource that holds it (the file's cache record or the
// dialog); pointers to databases and to their owner records count nothing.
//
// Id lookups go through an index of the records by id (a small hash table of record
// pointers) beside the map, rebuilt on the first lookup after the map may have changed: every
// change of the map goes through EditResources, a copy, a clear or a read, each of which marks
// the index out of date (and a change of the record count is caught as well). The walks of the
// id lookup read the live list from an array kept beside its links.
//
// Threads: main thread only; the live list and the name set of the name lookup have no lock.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/UID.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "GameEngine/Localization/LocalizeInfo.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class HandleObjectInfo;
class LanguageDB;
class ResourceConcreteLocation;

// A database belongs to the resource that holds it: pointers to it count nothing.
template <>
struct PtrTraits<LanguageDB> : PtrHookNone<LanguageDB> {};

class LanguageDB : public UID::Owner, public UID::Generator {
public:
    // Bit of mFlags: the database takes no part in the lookups over the live list.
    static constexpr uint32_t kNotInLookups = 0x1;

    using ResourceMap = Map<ULong32, LanguageRes>;

    LanguageDB();
    // Copies every member, the cached language and the owner record; the copy is not live.
    LanguageDB(const LanguageDB& other);
    LanguageDB& operator=(const LanguageDB& other);
    // Leaves the live list; the records' cache entries are released with them.
    ~LanguageDB() override;

    // --- The current project id (set by scripts; 0 until then), given to new databases ---
    static uint32_t GetCurrentProjectID();
    static void SetCurrentProjectID(uint32_t projectID);

    // --- Lookups over the live databases ---
    // The record of id (see the .cpp for the steps); database receives the owner when asked
    // (untouched when none; cleared before an alias is followed). Null when absent.
    static LanguageRes* FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias);
    static LanguageRes* FindLanguageResByName(const Symbol& name, LanguageDB** database, bool followAlias);
    static LanguageRes* FindLanguageResByFileName(const String& name, LanguageDB** database);
    static void CollectDatabasesWithID(uint32_t id, DCArray<LanguageDB*>& out, bool skipFlagged);
    static LanguageDB* FindDatabaseByID(int32_t databaseID, bool skipFlagged);
    static LanguageDB* FindDatabaseWithAlias(uint32_t alias);
    // The name of a dialog's per-language database file: the dialog name cut at its last '.',
    // "_", the language, ".landb", in lower case.
    static String MakeLanguageDBName(const String& dialogName, const String& language);
    // Writes "project_lang.prop" into location: the register's name ("register.lanreg") and
    // the switch of the new language system (on). False when the set could not be written; a
    // file already there is then left as it was.
    static bool WriteProjectLanguageProps(const Ptr<ResourceConcreteLocation>& location);
    static constexpr const char* kProjectLanguagePropsName = "project_lang.prop";
    static constexpr const char* kRegisterNameKey = "Language Register Name";
    static constexpr const char* kNewSystemKey = "Language Sync-- Enable New System for Project";
    // The live list, front first (for tests and tools).
    static LanguageDB* GetLiveListFront();
    LanguageDB* GetNextLive() const { return mpNextLive; }
    static int32_t GetLiveCount();
    // Forgets the per-language database names collected for the name lookup (tests; a change
    // of the current language also rebuilds them).
    static void ResetNameLookupSet();

    // --- One database ---
    // The records by id, in id order.
    const ResourceMap& GetResources() const { return mLanguageResources; }
    // The records for a change: the id index is rebuilt at the next lookup. The reference is
    // for changes made at once; one kept across a lookup must be asked for again.
    ResourceMap& EditResources() {
        mbIndexStale = true;
        return mLanguageResources;
    }
    LanguageRes* FindRes(uint32_t id);
    LanguageRes* FindResByName(const Symbol& name);
    LanguageRes* FindResByAlias(uint32_t alias);
    LanguageRes* FindResByFileName(const String& name);
    // The language the texts are read in; computed once per database object.
    const LocalizeInfo& GetActiveLanguage();
    // The master registry when it loads (and the master switch is on), else mRegistry.
    LocalizationRegistry& GetRegistry();
    bool ContainsID(uint32_t id) const;
    void GetIDRanges(DCArray<TRange<unsigned int>>& ranges, bool withExpanded) const;
    void CollectIDs(Set<unsigned int>& ids, bool all) const;
    uint32_t MakeResID(uint32_t index) const;
    // Empties the records and both registry maps; the next local index becomes 1.
    void Clear();
    void AddToLiveList();
    // Unlinks the database; it stays marked as having been linked, so a later read does not
    // link it again.
    void RemoveFromLiveList();
    bool IsInLiveList() const { return mbLinked; }
    void SetOwnerRecord(HandleObjectInfo* owner) { mpOwnerRecord = owner; }
    HandleObjectInfo* GetOwnerRecord() const { return mpOwnerRecord; }

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<LanguageDB>& meta);
    // Reads or writes the members; a read marks the id index out of date.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData);

    LocalizationRegistry mRegistry;
    Flags mFlags;
    uint32_t mProjectID = 0;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

private:
    // One slot of the id index: an empty slot has no record.
    struct IndexSlot {
        uint32_t mID = 0;
        LanguageRes* mpRecord = nullptr;
    };

    // arrayIndex: where the database stands in the array of the live list, when the caller
    // knows it (checked; searched for otherwise).
    void MoveToFront(size_t arrayIndex = ~size_t{0});
    void RebuildIndex();
    // The record record's alias names, looked up one step; null for a record that is its own
    // alias. database is cleared first and set only by that lookup.
    static LanguageRes* FollowAlias(const LanguageRes& record, LanguageDB** database);

    LocalizeInfo mActiveLanguage;
    bool mbActiveLanguageComputed = false;
    // Linked at some point (stays set after RemoveFromLiveList).
    bool mbLinked = false;
    // In the list now.
    bool mbInList = false;
    LanguageDB* mpPrevLive = nullptr;
    LanguageDB* mpNextLive = nullptr;
    HandleObjectInfo* mpOwnerRecord = nullptr;
    ResourceMap mLanguageResources;
    // Open addressing, a power of two at least twice the record count; valid while
    // mbIndexStale is clear and mIndexedCount equals the record count.
    std::vector<IndexSlot> mIndex;
    uint64_t mIndexedCount = 0;
    uint32_t mIndexShift = 32;
    bool mbIndexStale = true;
};
ENGINE_TYPE_NAME(LanguageDB);

// The language-database SQL layer of the tools: this engine has no connection; only the
// preference, the tool property file, the local-file check and the text helper are real.
namespace LanguageSql {
inline constexpr const char* kUseOnlyLocalDatabaseKey = "SQL Use Only Local Database";
inline constexpr const char* kToolPropsName = "tool_sql.prop";
// The language tools' in-memory property set and the two settings SelectLocalFile writes.
inline constexpr const char* kToolSettingsName = "language_tools.prop";
inline constexpr const char* kUseLocalFileKey = "Language Tools - Use Local File";
inline constexpr const char* kLocalFileRowKey = "Language Tools - Local File Row";
// Allocate or free the layer's work buffers (4096 and 8192 bytes); both do nothing while the
// 2.0 dialog system is on. Main thread only.
void Init();
void Shutdown();
// The work buffers are held (between Init and Shutdown).
bool IsInitialized();
// Writes kToolPropsName into location with kUseOnlyLocalDatabaseKey = true; false when it
// could not be written (a file already there is then left as it was).
bool WriteToolProps(const Ptr<ResourceConcreteLocation>& location);
// Whether a resource of that name exists in some resource location. When it does and the
// tools' use-local-file setting is false or absent, the setting becomes false (created when
// absent) and the row setting beside it -1.
bool SelectLocalFile(const String& name);
// The bool "SQL Use Only Local Database" of the preferences (parents searched); false when
// they do not load or the key is absent or not a bool.
bool UseOnlyLocalDatabase();
inline bool IsConnected() {
    return false;
}
inline bool HasConnection() {
    return false;
}
inline void Update() {}
// Copies text doubling every single quote, stopping before the next source character once
// 4094 characters have been written.
String EscapeQuotes(const String& text);
} // namespace LanguageSql
