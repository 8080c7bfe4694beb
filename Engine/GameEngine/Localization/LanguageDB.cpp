/*
 * Holds the live language databases in a linked list and a mirrored array, and searches them for
 * records by id, name, file name or alias. A successful read ends in the second serialize pass,
 * which links the database at the front; from then on the static lookups see it until its
 * destructor or an explicit removal unlinks it. An id lookup goes from the project's map to the
 * live array and then to the per-database hash index, which is rebuilt lazily after a change.
 * Links, array and count must change together, since some walks follow the links and others the
 * array. The SQL functions at the end share none of this state; they handle two work buffers, some
 * properties and one text helper.
 */
#include "GameEngine/Localization/LanguageDB.h"

#include "Core/Hash/HashMix.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LanguageFileName.h"
#include "GameEngine/Localization/LanguageLookupMap.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The live list: head, tail, count (main thread).
LanguageDB* gLiveFront = nullptr;
LanguageDB* gLiveBack = nullptr;
// Equals the number of linked databases and the size of the array below; AddToLiveList and
// RemoveFromLiveList are the two places that change it.
int32_t gLiveCount = 0;

// The live list again as an array, the front last (adding and moving to the front push at the
// back). The id walks read it: the databases' first lines then load side by side instead of
// one after another along the links. Never destroyed, like the name set below: databases may
// leave the list during static destruction.
std::vector<LanguageDB*>& LiveArray() {
    static auto* array = new std::vector<LanguageDB*>();
    return *array;
}

// Read once by the default constructor and again on each MakeResID call, so a change does not
// touch the mProjectID of databases that already exist.
uint32_t gCurrentProjectID = 0;

// The per-language database names of the name lookup, and the language they were collected for.
struct NameLookupSet {
    // Kept apart from mNames because an empty set is a valid result: without the flag, a language
    // with no database files would be searched for again on each failed name lookup.
    bool mbBuilt = false;
    String mLanguage;
    ResourceSymbolSet mNames;
};

// Never destroyed: its storage comes from the engine heap (see GetState in ProjectLanguage.cpp).
NameLookupSet& GetNameLookupSet() {
    static NameLookupSet* set = new NameLookupSet();
    return *set;
}

// The bit is tested at each lookup, so setting or clearing it takes effect at once, without
// unlinking the database.
bool TakesPart(const LanguageDB* database) {
    return (database->mFlags.mFlags & LanguageDB::kNotInLookups) == 0;
}

} // namespace

// --- Construction ---

LanguageDB::LanguageDB() : mProjectID(gCurrentProjectID) {}

// The index is left out on purpose: its slots point at records inside the other database's map.
// The copy starts with the default stale flag and builds its own index at its first lookup. The
// links and both list flags keep their defaults too, so a later read into the copy can link it.
LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other), UID::Generator(other), mRegistry(other.mRegistry), mFlags(other.mFlags),
      mProjectID(other.mProjectID), mExpandedIDRanges(other.mExpandedIDRanges),
      mActiveLanguage(other.mActiveLanguage), mbActiveLanguageComputed(other.mbActiveLanguageComputed),
      mpOwnerRecord(other.mpOwnerRecord), mLanguageResources(other.mLanguageResources) {}

// Membership of the live list is not assigned: a target that is linked stays linked at the same
// place, with the new contents.
LanguageDB& LanguageDB::operator=(const LanguageDB& other) {
    if (this != &other) {
        UID::Owner::operator=(other);
        UID::Generator::operator=(other);
        mLanguageResources = other.mLanguageResources;
        // The slots still point at records of the replaced map. When both maps have the same size
        // the count check in FindRes would not notice, so the flag has to say it.
        mbIndexStale = true;
        mRegistry = other.mRegistry;
        mFlags = other.mFlags;
        mProjectID = other.mProjectID;
        mExpandedIDRanges = other.mExpandedIDRanges;
        mActiveLanguage = other.mActiveLanguage;
        mbActiveLanguageComputed = other.mbActiveLanguageComputed;
        mpOwnerRecord = other.mpOwnerRecord;
    }
    return *this;
}

// Unlinking comes first, while the links are still valid; otherwise the neighbours, the front
// pointer and the array would keep a pointer to a destroyed database.
LanguageDB::~LanguageDB() {
    if (mbInList) {
        RemoveFromLiveList();
    }
    mpOwnerRecord = nullptr;
}

uint32_t LanguageDB::GetCurrentProjectID() {
    return gCurrentProjectID;
}

void LanguageDB::SetCurrentProjectID(uint32_t projectID) {
    gCurrentProjectID = projectID;
}

// --- The live list ---

void LanguageDB::AddToLiveList() {
    // Linking twice would push a second array element and make the front database its own
    // neighbour, so a second call does nothing.
    if (mbInList) {
        return;
    }
    mpPrevLive = nullptr;
    mpNextLive = gLiveFront;
    if (gLiveFront != nullptr) {
        gLiveFront->mpPrevLive = this;
    } else {
        gLiveBack = this;
    }
    gLiveFront = this;
    ++gLiveCount;
    // The front of the list is the last element: linking A, then B, then C gives the links C, B, A
    // and the array [A, B, C].
    LiveArray().push_back(this);
    mbInList = true;
    mbLinked = true;
}

void LanguageDB::RemoveFromLiveList() {
    if (!mbInList) {
        return;
    }
    if (mpPrevLive != nullptr) {
        mpPrevLive->mpNextLive = mpNextLive;
    } else {
        gLiveFront = mpNextLive;
    }
    if (mpNextLive != nullptr) {
        mpNextLive->mpPrevLive = mpPrevLive;
    } else {
        gLiveBack = mpPrevLive;
    }
    mpPrevLive = nullptr;
    mpNextLive = nullptr;
    --gLiveCount;
    mbInList = false;
    std::vector<LanguageDB*>& array = LiveArray();
    // The search starts at the back, where the front databases stand. The erase keeps the order of
    // the rest, which must go on mirroring the links: removing B from [A, B, C] leaves [A, C],
    // matching C, A.
    for (size_t i = array.size(); i-- > 0;) {
        if (array[i] == this) {
            array.erase(array.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
}

// Relinks the database at the front and makes the same move in the array. With the default
// arrayIndex the range check below fails and the position is searched for; the id lookup passes
// the position it has just walked over.
void LanguageDB::MoveToFront(size_t arrayIndex) {
    if (!mbInList || gLiveFront == this) {
        return;
    }
    // The previous link cannot be null here: the database is in the list and is not its front. For
    // the same reason gLiveFront is not null further down.
    mpPrevLive->mpNextLive = mpNextLive;
    if (mpNextLive != nullptr) {
        mpNextLive->mpPrevLive = mpPrevLive;
    } else {
        gLiveBack = mpPrevLive;
    }
    mpPrevLive = nullptr;
    mpNextLive = gLiveFront;
    gLiveFront->mpPrevLive = this;
    gLiveFront = this;
    std::vector<LanguageDB*>& array = LiveArray();
    if (arrayIndex >= array.size() || array[arrayIndex] != this) {
        // From the front end, where recently used databases stand.
        auto found = std::find(array.rbegin(), array.rend(), this);
        if (found == array.rend()) {
            return;
        }
        // The base of a reverse iterator is one place past its element, hence the minus 1. For B
        // in [A, B, C] the base is at 2 and the index becomes 1; the rotation then gives [A, C,
        // B], with B at the front end.
        arrayIndex = static_cast<size_t>(std::distance(array.begin(), found.base()) - 1);
    }
    // The databases after it keep their order, one place towards the front end.
    std::rotate(array.begin() + static_cast<std::ptrdiff_t>(arrayIndex),
                array.begin() + static_cast<std::ptrdiff_t>(arrayIndex) + 1, array.end());
}

LanguageDB* LanguageDB::GetLiveListFront() {
    return gLiveFront;
}

int32_t LanguageDB::GetLiveCount() {
    return gLiveCount;
}

// --- One database ---

namespace {

// Fibonacci hashing: ids differ mostly in their low bits (the index within a database).
uint32_t IndexSlotOf(uint32_t id, uint32_t shift) {
    // Keeps the top 32 - shift bits as the slot number: a shift of 28 gives slots 0 to 15. The
    // member's initial shift of 32 must not reach this line, and the initial stale flag sees to
    // that by forcing a rebuild first.
    return static_cast<uint32_t>(FibonacciHome(id, 32)) >> shift;
}

} // namespace

// Builds the table anew from the map, so its cost grows with the record count; a run of edits
// followed by one lookup pays for it once. The slots hold the addresses of the map's own records,
// not copies.
void LanguageDB::RebuildIndex() {
    const uint64_t count = mLanguageResources.size();
    uint32_t bits = 4;
    // Doubles from 16 slots until the table has at least twice the record count. For 20 records,
    // 16 and 32 are below 40, so it stops at 64 slots with bits 6 and shift 26. Up to the cap of
    // 31 bits at least half of the slots stay empty, which keeps probes short and gives them an
    // end. An empty map still gets 16 empty slots.
    while ((uint64_t{1} << bits) < count * 2 && bits < 31) {
        ++bits;
    }
    mIndex.assign(size_t{1} << bits, IndexSlot{});
    mIndexShift = 32 - bits;
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    for (auto& [key, record] : mLanguageResources) {
        const uint32_t id = static_cast<uint32_t>(key);
        uint32_t slot = IndexSlotOf(id, mIndexShift);
        // A taken slot sends the record to the next one, wrapping from the last to 0 through the
        // mask. Ids need no comparison because the map holds each key once.
        while (mIndex[slot].mpRecord != nullptr) {
            slot = (slot + 1) & mask;
        }
        mIndex[slot] = IndexSlot{id, &record};
    }
    mIndexedCount = count;
    mbIndexStale = false;
}

// The record stays owned by the map, so the pointer is good only until that record is removed or
// the map is cleared or replaced.
LanguageRes* LanguageDB::FindRes(uint32_t id) {
    if (mbIndexStale || mIndexedCount != mLanguageResources.size()) {
        RebuildIndex();
    }
    const uint32_t mask = static_cast<uint32_t>(mIndex.size()) - 1;
    for (uint32_t slot = IndexSlotOf(id, mIndexShift);; slot = (slot + 1) & mask) {
        const IndexSlot& entry = mIndex[slot];
        // Either condition ends the probe with the right answer: a matching slot gives its record,
        // and an empty slot gives its null pointer, meaning the id is absent. The probe relies on
        // the table having an empty slot, which RebuildIndex provides.
        if (entry.mpRecord == nullptr || entry.mID == id) {
            return entry.mpRecord;
        }
    }
}

// Goes through the whole map in id order, so among records of the same name the one with the
// lowest id is returned.
LanguageRes* LanguageDB::FindResByName(const Symbol& name) {
    for (auto& [id, record] : mLanguageResources) {
        if (record.mResName == name) {
            return &record;
        }
    }
    return nullptr;
}

// Compares the raw field, in which 0 stands for no alias: asking for 0 returns the first record
// that has none.
LanguageRes* LanguageDB::FindResByAlias(uint32_t alias) {
    for (auto& [id, record] : mLanguageResources) {
        if (record.mIDAlias == alias) {
            return &record;
        }
    }
    return nullptr;
}

LanguageRes* LanguageDB::FindResByFileName(const String& name) {
    const uint32_t number = LanguageFileName::LeadingNumber(name.FileNameNoExtension(), 0xFFFFFFFFu);
    // A non-zero number is taken as the record id and its answer is final: when no such record
    // exists the result is null, and the animation and voice names are not tried.
    if (number != 0) {
        return FindRes(number);
    }
    // Made from the full name as passed in, not from the shortened form used for the number,
    // because it is compared with the object names of the handles.
    const Symbol symbol(name);
    for (auto& [id, record] : mLanguageResources) {
        const Symbol* animation = record.mhAnimation.GetObjectName();
        const Symbol* voice = record.mhVoiceData.GetObjectName();
        if ((animation != nullptr && *animation == symbol) || (voice != nullptr && *voice == symbol)) {
            return &record;
        }
    }
    return nullptr;
}

LocalizationRegistry& LanguageDB::GetRegistry() {
    if (LocalizationRegistry::UseMaster()) {
        Handle<LocalizationRegistry> master = LocalizationRegistry::GetMasterRegistry();
        if (LocalizationRegistry* registry = master.IsEmpty() ? nullptr : master.GetObject()) {
            return *registry;
        }
    }
    return mRegistry;
}

const LocalizeInfo& LanguageDB::GetActiveLanguage() {
    // The language is taken from whichever registry GetRegistry gives at the first call. Nothing
    // here clears the flag, so a later change of the registry or the master switch does not alter
    // the stored result; copying and assigning carry it along.
    if (!mbActiveLanguageComputed) {
        Localization::GetCurrentLocalizeInfo(mActiveLanguage, &GetRegistry());
        mbActiveLanguageComputed = true;
    }
    return mActiveLanguage;
}

bool LanguageDB::ContainsID(uint32_t id) const {
    // Id 0 counts as contained whatever the expanded ranges are; GetIDRanges reports it as the
    // range 0 to 0, and CollectIDs relies on it.
    if (id == 0) {
        return true;
    }
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        const uint32_t database = static_cast<uint32_t>(pair.mDBID);
        // Both ends are included, so index 0 of an id space is outside. Only the expanded pairs
        // are tested; the database's own project and unique id are not looked at here.
        if (LanguageRes::MakeID(pair.mProjectID, database, 1) <= id &&
            id <= LanguageRes::MakeID(pair.mProjectID, database, 4095)) {
            return true;
        }
    }
    return false;
}

void LanguageDB::GetIDRanges(DCArray<TRange<unsigned int>>& ranges, bool withExpanded) const {
    // Appends to the caller's array without clearing it, so ranges collected from several
    // databases can be gathered in one array.
    ranges.Push(TRange<unsigned int>{0, 0});
    if (!withExpanded) {
        return;
    }
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        const uint32_t database = static_cast<uint32_t>(pair.mDBID);
        ranges.Push(TRange<unsigned int>{LanguageRes::MakeID(pair.mProjectID, database, 1),
                                         LanguageRes::MakeID(pair.mProjectID, database, 4095)});
    }
}

void LanguageDB::CollectIDs(Set<unsigned int>& ids, bool all) const {
    for (const auto& [key, record] : mLanguageResources) {
        const uint32_t id = static_cast<uint32_t>(key);
        // With all set, each non-zero id is taken; otherwise only ids outside the expanded ranges.
        // Id 0 is left out both ways, in the second case because ContainsID(0) is true.
        if (all ? id != 0 : !ContainsID(id)) {
            ids.insert(id);
        }
    }
}

// Uses the current project id and not mProjectID, so the result follows SetCurrentProjectID even
// for a database made earlier.
uint32_t LanguageDB::MakeResID(uint32_t index) const {
    return LanguageRes::MakeID(gCurrentProjectID, static_cast<uint32_t>(miUniqueID), index);
}

// Destroys the records, so pointers from earlier lookups must not be used afterwards. The flags,
// expanded ranges, stored language and place in the live list stay as they are.
void LanguageDB::Clear() {
    mLanguageResources.clear();
    mbIndexStale = true;
    mRegistry.Clear();
    miNextUniqueID = 1;
}

MetaClassDescription* LanguageDB::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<LanguageDB>();
}

// --- Lookups over the live list ---

LanguageRes* LanguageDB::FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias) {
    // The ids already followed through aliases: a chain that comes back to one answers null.
    std::vector<uint32_t> followed;
    // Each turn of the loop resolves one id; following an alias replaces it and starts again from
    // the lookup map.
    uint32_t current = id;
    bool follow = followAlias;
    while (true) {
        LanguageRes* record = nullptr;
        LanguageDB* owner = nullptr;

        // 1. The project's lookup map names the dialog; its current database is asked without
        //    testing its flags or moving anything. Without a handle cache there is no map.
        Handle<LanguageLookupMap> map;
        if (HandleObjectCache::HasTable()) {
            map = LanguageLookupMap::GetProjectMap();
        }
        if (LanguageLookupMap* lookup = map.IsEmpty() ? nullptr : map.GetObject()) {
            Handle<Dlg> dialog = lookup->FindDlg(current);
            if (!dialog.IsEmpty()) {
                if (LanguageDB* dialogDB = LocalizationHooks::GetDialogLangDB(dialog)) {
                    // A hit here skips the steps over the live list, flags included. When the
                    // dialog's database lacks the record, the search goes on as if the map had
                    // named no dialog.
                    record = dialogDB->FindRes(current);
                    if (record != nullptr && database != nullptr) {
                        *database = dialogDB;
                    }
                }
            }
        }

        if (record == nullptr) {
            uint32_t project = 0;
            uint32_t databaseID = 0;
            uint32_t index = 0;
            LanguageRes::SplitID(current, project, databaseID, index);
            const std::vector<LanguageDB*>& live = LiveArray();
            size_t ownerIndex = live.size();
            // 2. The database whose ids these are.
            for (size_t i = live.size(); i-- > 0;) {
                LanguageDB* candidate = live[i];
                if (static_cast<uint32_t>(candidate->miUniqueID) == databaseID &&
                    candidate->mProjectID == project && TakesPart(candidate)) {
                    if ((record = candidate->FindRes(current)) != nullptr) {
                        owner = candidate;
                        ownerIndex = i;
                    }
                    // Only the first database with this project and number is asked. If it lacks
                    // the record the walk still stops, and the wider steps below take over.
                    break;
                }
            }
            // 3. The first database whose expanded id spaces hold the id.
            if (record == nullptr) {
                for (size_t i = live.size(); i-- > 0;) {
                    LanguageDB* candidate = live[i];
                    if (TakesPart(candidate) && candidate->ContainsID(current)) {
                        if ((record = candidate->FindRes(current)) != nullptr) {
                            owner = candidate;
                            ownerIndex = i;
                        }
                        // Stops at the first database that claims the id, found or not. Since
                        // ContainsID(0) is true, id 0 asks just the frontmost database that takes
                        // part.
                        break;
                    }
                }
            }
            // 4. Every database.
            if (record == nullptr) {
                // Databases asked in the earlier steps are asked again; a repeated miss costs one
                // index probe and changes nothing.
                for (size_t i = live.size(); i-- > 0;) {
                    LanguageDB* candidate = live[i];
                    if (TakesPart(candidate) && (record = candidate->FindRes(current)) != nullptr) {
                        owner = candidate;
                        ownerIndex = i;
                        break;
                    }
                }
            }
            // 5. The owner moves to the front for a caller that asked for it.
            if (owner != nullptr && database != nullptr) {
                *database = owner;
                // The index is still right because the walk has not changed the list since it was
                // taken.
                owner->MoveToFront(ownerIndex);
            }
        }

        // 6. Aliases.
        if (!follow || record == nullptr || record->mIDAlias == 0) {
            // Also the way out for an id that is not found, and for a record with an alias when
            // following is off: the caller then gets the record itself.
            return record;
        }
        if (database != nullptr) {
            *database = nullptr;
        }
        followed.push_back(current);
        current = record->mIDAlias;
        // With ids 10 to 20 and 20 back to 10, the second step finds 10 in the list and gives
        // null. A record that is its own alias ends here on the first step. Without this test an
        // unlimited chain could loop forever.
        if (std::find(followed.begin(), followed.end(), current) != followed.end()) {
            return nullptr;
        }
        // Unless the hook allows more, only one alias is followed: with 10 to 20 and 20 to 30,
        // asking for 10 gives record 20.
        follow = LocalizationHooks::AllowEndlessAliasChain();
    }
}

LanguageRes* LanguageDB::FollowAlias(const LanguageRes& record, LanguageDB** database) {
    if (database != nullptr) {
        *database = nullptr;
    }
    // Passing false keeps this to one step, so an alias on the record found is not followed,
    // whatever the endless-chain hook says.
    return record.mIDAlias == record.mID ? nullptr : FindLanguageRes(record.mIDAlias, database, false);
}

void LanguageDB::ResetNameLookupSet() {
    NameLookupSet& set = GetNameLookupSet();
    set.mbBuilt = false;
    set.mLanguage = String();
    set.mNames.clear();
}

// Searches the live databases first and, only when none has the name, the current language's
// database files, loading them one by one until one has it. A miss can therefore load all of those
// files.
LanguageRes* LanguageDB::FindLanguageResByName(const Symbol& name, LanguageDB** database, bool followAlias) {
    LanguageRes* record = nullptr;
    LanguageDB* owner = nullptr;
    std::vector<int32_t> visited;
    for (LanguageDB* candidate = gLiveFront; candidate != nullptr; candidate = candidate->mpNextLive) {
        if (!TakesPart(candidate)) {
            continue;
        }
        // Remembers the databases already asked, so the second stage does not search them again
        // when their file comes up.
        visited.push_back(candidate->miUniqueID);
        if ((record = candidate->FindResByName(name)) != nullptr) {
            owner = candidate;
            break;
        }
    }

    if (record == nullptr) {
        // The per-language database files of the current language, collected once per
        // language from the master location.
        NameLookupSet& set = GetNameLookupSet();
        const String language = Localization::GetCurrentLanguageName();
        if (!set.mbBuilt || set.mLanguage != language) {
            set.mNames.clear();
            set.mLanguage = language;
            // Set before the master location is asked, so a missing location or an empty result is
            // also remembered until the language changes or the set is reset.
            set.mbBuilt = true;
            if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
                // For a language named english the pattern is *_english.landb, the ending that
                // MakeLanguageDBName gives.
                const String pattern = String("*_") + language + ".landb";
                master->GetResourceSymbols(set.mNames, &pattern);
            }
        }
        // A copy: loading a database may come back here through its records.
        const std::vector<Symbol> names(set.mNames.begin(), set.mNames.end());
        for (const Symbol& fileName : names) {
            Handle<LanguageDB> handle(fileName);
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            if (info == nullptr) {
                continue;
            }
            // Raised before the load and lowered after the search, with no exit in between; the
            // break must stay below the lowering or the count would remain one too high.
            info->ModifyLockCount(1);
            LanguageDB* candidate = handle.GetObject();
            if (candidate != nullptr && TakesPart(candidate) &&
                std::find(visited.begin(), visited.end(), candidate->miUniqueID) == visited.end()) {
                if ((record = candidate->FindResByName(name)) != nullptr) {
                    owner = candidate;
                }
            }
            info->ModifyLockCount(-1);
            if (record != nullptr) {
                break;
            }
        }
    }

    if (owner != nullptr && database != nullptr) {
        *database = owner;
        // Does nothing for a database that is not in the list.
        owner->MoveToFront();
    }
    if (followAlias && record != nullptr && record->mIDAlias != 0) {
        // FollowAlias clears the owner written above and sets it again only when the alias is
        // found, so the caller gets the owner of the returned record, not of the alias.
        return FollowAlias(*record, database);
    }
    return record;
}

LanguageRes* LanguageDB::FindLanguageResByFileName(const String& name, LanguageDB** database) {
    for (LanguageDB* candidate = gLiveFront; candidate != nullptr; candidate = candidate->mpNextLive) {
        if (!TakesPart(candidate)) {
            continue;
        }
        if (LanguageRes* record = candidate->FindResByFileName(name)) {
            if (database != nullptr) {
                *database = candidate;
            }
            // The move happens even when the caller did not ask for the owner, unlike in the other
            // two lookups. It changes the links this loop walks, which is harmless only because
            // the function returns right after.
            candidate->MoveToFront();
            return record->mIDAlias != 0 ? FollowAlias(*record, database) : record;
        }
    }
    return nullptr;
}

// Appends the matches front first and leaves what is already in out. It moves nothing, so the list
// order is the same afterwards.
void LanguageDB::CollectDatabasesWithID(uint32_t id, DCArray<LanguageDB*>& out, bool skipFlagged) {
    for (LanguageDB* candidate = gLiveFront; candidate != nullptr; candidate = candidate->mpNextLive) {
        if ((!skipFlagged || TakesPart(candidate)) && candidate->FindRes(id) != nullptr) {
            out.Push(candidate);
        }
    }
}

LanguageDB* LanguageDB::FindDatabaseByID(int32_t databaseID, bool skipFlagged) {
    for (LanguageDB* candidate = gLiveFront; candidate != nullptr; candidate = candidate->mpNextLive) {
        // The project id is not compared: when two projects use the same number, the database
        // nearer the front is returned.
        if ((!skipFlagged || TakesPart(candidate)) && candidate->miUniqueID == databaseID) {
            return candidate;
        }
    }
    return nullptr;
}

// Asks the flagged databases too, as no flag is tested here.
LanguageDB* LanguageDB::FindDatabaseWithAlias(uint32_t alias) {
    for (LanguageDB* candidate = gLiveFront; candidate != nullptr; candidate = candidate->mpNextLive) {
        if (candidate->FindResByAlias(alias) != nullptr) {
            return candidate;
        }
    }
    return nullptr;
}

String LanguageDB::MakeLanguageDBName(const String& dialogName, const String& language) {
    String name = dialogName;
    // Counts from the length down to 1 and reads at i - 1, so the unsigned counter cannot pass
    // below zero and an empty name skips the loop. Env.Talk.dlg with English gives
    // env.talk_english.landb; a name without a dot is kept whole.
    for (uint64_t i = name.length(); i > 0; --i) {
        if (name[i - 1] == '.') {
            name.Erase(i - 1);
            break;
        }
    }
    name += "_";
    name += language;
    name += ".landb";
    name.ToLower();
    return name;
}

// --- Reflection ---

void LanguageDB::DescribeMeta(MetaClassBuilder<LanguageDB>& meta) {
    // The stored language, owner record, index and list links are not described as members, so the
    // default operations do not handle them; the custom operations and the copy functions look
    // after them.
    meta.Extension("landb")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &LanguageDB::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &LanguageDB::MetaSerializeSecondPass>()
        .Operation<MetaOperation_AddToCache, &LanguageDB::MetaAddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &LanguageDB::MetaRemoveFromCache>()
        .Base<UID::Owner>()
        .Base<UID::Generator>()
        .Member<&LanguageDB::mLanguageResources>("mLanguageResources")
        .Member<&LanguageDB::mRegistry>("mRegistry")
        .Member<&LanguageDB::mFlags>("mFlags")
        .Member<&LanguageDB::mProjectID>("mProjectID")
        .Member<&LanguageDB::mExpandedIDRanges>("mExpandedIDRanges");
}

int32_t LanguageDB::MetaSerialize(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData) {
    // A read changes the records whether or not it succeeds.
    auto* database = static_cast<LanguageDB*>(object);
    database->mbIndexStale = true;
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // Marked a second time because a lookup during the read would have rebuilt the index from a
    // half-read map and cleared the flag. Writing passes here too and costs one needless rebuild.
    database->mbIndexStale = true;
    return result;
}

int32_t LanguageDB::MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    // Only a successful read links the database; a write or a failed pass leaves the live list
    // alone, so the lookups do not meet a database whose read failed in this pass.
    if (result == MetaOpResult_Succeed && stream != nullptr &&
        stream->GetMode() == MetaStream::eMetaStream_Read) {
        auto* database = static_cast<LanguageDB*>(object);
        if (!database->mbLinked) {
            database->AddToLiveList();
        }
        // Called for its side effect: the language is worked out now, from the registry as it
        // stands after the read, and kept for later calls.
        database->GetActiveLanguage();
    }
    return result;
}

int32_t LanguageDB::MetaAddToCache(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    if (result == MetaOpResult_Succeed) {
        static_cast<LanguageDB*>(object)->SetOwnerRecord(static_cast<HandleObjectInfo*>(userData));
    }
    return result;
}

int32_t LanguageDB::MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultRemoveFromCache(object, description, member, userData);
    auto* database = static_cast<LanguageDB*>(object);
    // Cleared only when the entry being removed is the one remembered, so removal from another
    // entry keeps the current owner. The result of the default operation does not matter here.
    if (database->mpOwnerRecord == static_cast<HandleObjectInfo*>(userData)) {
        database->mpOwnerRecord = nullptr;
    }
    return result;
}

bool LanguageDB::WriteProjectLanguageProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    set.SetKeyValue(Symbol(kRegisterNameKey), String("register.lanreg"));
    set.SetKeyValue(Symbol(kNewSystemKey), true);
    return PropertySetCache::SaveToResourceLocation(location, String(kProjectLanguagePropsName), set);
}

// --- The SQL layer ---

namespace LanguageSql {

namespace {

// The work buffers of the layer (main thread). Nothing in this engine fills them: the tools'
// queries they served have no server here.
struct WorkBuffers {
    std::unique_ptr<char[]> mpQuery;
    std::unique_ptr<char[]> mpResult;
};

WorkBuffers& Buffers() {
    static WorkBuffers buffers;
    return buffers;
}

constexpr size_t kQueryBufferSize = 4096;
constexpr size_t kResultBufferSize = 8192;

} // namespace

void Init() {
    if (LocalizationHooks::Is20SystemEnabled()) {
        return;
    }
    WorkBuffers& buffers = Buffers();
    // A second Init replaces the buffers and frees the old ones. make_unique fills the new arrays
    // with zeros.
    buffers.mpQuery = std::make_unique<char[]>(kQueryBufferSize);
    buffers.mpResult = std::make_unique<char[]>(kResultBufferSize);
}

void Shutdown() {
    if (LocalizationHooks::Is20SystemEnabled()) {
        return;
    }
    WorkBuffers& buffers = Buffers();
    buffers.mpQuery.reset();
    buffers.mpResult.reset();
}

bool IsInitialized() {
    // Testing one buffer is enough, since Init and Shutdown set and free both together.
    return Buffers().mpQuery != nullptr;
}

bool WriteToolProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    set.SetKeyValue(Symbol(kUseOnlyLocalDatabaseKey), true);
    return PropertySetCache::SaveToResourceLocation(location, String(kToolPropsName), set);
}

bool SelectLocalFile(const String& name) {
    if (!ResourceFindLocation(Symbol(name))) {
        return false;
    }
    Handle<PropertySet> settings = PropertySetCache::GetOrCreateCached(Symbol(kToolSettingsName));
    PropertySet* set = settings.IsEmpty() ? nullptr : settings.GetObject();
    if (set != nullptr) {
        bool* useLocal = set->GetKeyValue<bool>(Symbol(kUseLocalFileKey));
        // A missing value and a stored false take the same path; a stored true leaves both
        // settings untouched, so a row chosen earlier survives.
        if (useLocal == nullptr || !*useLocal) {
            set->SetKeyValue(Symbol(kUseLocalFileKey), false);
            set->SetKeyValue(Symbol(kLocalFileRowKey), int32_t{-1});
        }
    }
    // The answer is about the resource alone: it is true even when the settings could not be
    // loaded and nothing was written.
    return true;
}

bool UseOnlyLocalDatabase() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    if (set == nullptr) {
        return false;
    }
    bool* value = set->GetKeyValue<bool>(Symbol(kUseOnlyLocalDatabaseKey));
    return value != nullptr && *value;
}

String EscapeQuotes(const String& text) {
    constexpr uint64_t kLimit = 4094;
    String out;
    // The limit is tested before each source character, so a doubled quote is never split: a quote
    // met at length 4093 brings the result to 4095. As a short example, it's becomes it''s.
    for (uint64_t i = 0; i < text.length() && out.length() < kLimit; ++i) {
        out += text[i];
        if (text[i] == '\'') {
            out += '\'';
        }
    }
    return out;
}

} // namespace LanguageSql
