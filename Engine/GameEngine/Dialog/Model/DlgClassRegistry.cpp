/*
 * Holds static tables that tie the dialog's node, child and condition kinds to their descriptions
 * and creation functions, and builds the class registries from them. DlgRegisterClassInfos copies
 * the node and child rows into static records, makes one prototype for each and pushes the records
 * into the two registries that the lookups by id and name scan. Those scans find nothing until
 * registration has run. Creation by description hash and the factory lookup read the tables
 * directly, so they work without it. Conditions have neither records nor a registry and are
 * reached by hash alone.
 */
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"

#include "Containers/Templates/Map.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"

#include <cstddef>
#include <iterator>

using namespace DlgNodeClass;

namespace {

// Unlike NewKind, this path calls OnCreated on the new node. Prototypes and nodes made by hash go
// through NewKind and do not get that call from here.
template <typename Kind>
class DlgNodeFactoryOf final : public DlgNodeFactory {
public:
    DlgNode* CreateNode() const override {
        Kind* node = new Kind();
        if (node != nullptr) {
            node->OnCreated();
        }
        return node;
    }
};

// One row per node kind, in registration order.
struct NodeKindRow {
    // Also the index into gNodeRecords and the prototype array, used at registration without a
    // range check, so it must be non-negative and below eNodeClassLast.
    int32_t mClassID;
    const char* mpDisplayName;
    uint32_t mClassFlags;
    const DlgNodeFactory* mpFactory;
    MetaClassDescription* (*mpDescription)();
    DlgNode* (*mpNew)();
};

template <typename Kind>
DlgNode* NewKind() {
    return new Kind();
}

// One shared factory per kind, created on first use and living until the program ends, so rows and
// records can keep the plain pointer.
template <typename Kind>
const DlgNodeFactory* FactoryOf() {
    static const DlgNodeFactoryOf<Kind> kFactory;
    return &kFactory;
}

// The factory, description and creation function all come from the one Kind argument, so a row
// cannot mix kinds. Only the id, name and flags have to be matched to it by hand.
#define DLG_NODE_ROW(Kind, Id, Name, Flags)                                                                  \
    NodeKindRow {                                                                                            \
        Id, Name, Flags, FactoryOf<Kind>(), &GetMetaClassDescription<Kind>, &NewKind<Kind>                   \
    }

// The table is a function-local static because FactoryOf has to run to fill it; it is built on the
// first call and the same rows are returned from then on.
const NodeKindRow* NodeRows(std::size_t& count) {
    static const NodeKindRow kRows[] = {
        DLG_NODE_ROW(DlgNodeCancelChoices, eNodeCancelChoices, "Cancel Choices", 0x01),
        DLG_NODE_ROW(DlgNodeChoices, eNodeChoices, "Choices", 0x61),
        DLG_NODE_ROW(DlgNodeConditional, eNodeConditional, "Conditional", 0x62),
        DLG_NODE_ROW(DlgNodeChore, eNodeChore, "Chore", 0x01),
        DLG_NODE_ROW(DlgNodeExchange, eNodeExchange, "Exchange", 0x51),
        DLG_NODE_ROW(DlgNodeExit, eNodeExit, "Exit", 0x01),
        DLG_NODE_ROW(DlgNodeIdle, eNodeIdle, "Idle", 0x01),
        DLG_NODE_ROW(DlgNodeJump, eNodeJump, "Jump", 0x02),
        DLG_NODE_ROW(DlgNodeLogic, eNodeLogic, "Logic", 0x01),
        DLG_NODE_ROW(DlgNodeNotes, eNodeNotes, "Notes", 0x48),
        DLG_NODE_ROW(DlgNodeMarker, eNodeMarker, "Marker", 0x01),
        DLG_NODE_ROW(DlgNodeScript, eNodeScript, "Script", 0x01),
        DLG_NODE_ROW(DlgNodeSequence, eNodeSequence, "Sequence", 0x62),
        DLG_NODE_ROW(DlgNodeParallel, eNodeParallel, "Parallel", 0x62),
        DLG_NODE_ROW(DlgNodeStart, eNodeStart, "Start", 0x42),
        DLG_NODE_ROW(DlgNodeStats, eNodeStats, "Stats", 0x62),
        DLG_NODE_ROW(DlgNodeText, eNodeText, "Text", 0x54),
        DLG_NODE_ROW(DlgNodeWait, eNodeWait, "Wait", 0x01),
        DLG_NODE_ROW(DlgNodeStoryBoard, eNodeStoryBoard, "StoryBoard", 0x08),
    };
    // Adding or removing a row stops the build until this number is changed too.
    static_assert(std::size(kRows) == 19, "one row per node kind");
    count = std::size(kRows);
    return kRows;
}

#undef DLG_NODE_ROW

struct ChildKindRow {
    int32_t mClassID;
    const char* mpDisplayName;
    // Three rows share eNodeChoices, since a choices node has three kinds of child. The folder
    // child has eNodeClassInvalid because a folder, not a node, holds it.
    int32_t mParentClassID;
    MetaClassDescription* (*mpDescription)();
    DlgChild* (*mpNew)();
};

template <typename Kind>
DlgChild* NewChildKind() {
    return new Kind();
}

// Registration order; the folder child is last and is never entered into the registry.
constexpr ChildKindRow kChildRows[] = {
    {eChildChoice, "Choice", eNodeChoices, &GetMetaClassDescription<DlgChoice>, &NewChildKind<DlgChoice>},
    {eChildPreChoice, "Pre-Choice", eNodeChoices, &GetMetaClassDescription<DlgChoicesChildPre>,
     &NewChildKind<DlgChoicesChildPre>},
    {eChildPostChoice, "Post-Choice", eNodeChoices, &GetMetaClassDescription<DlgChoicesChildPost>,
     &NewChildKind<DlgChoicesChildPost>},
    {eChildCase, "Case", eNodeConditional, &GetMetaClassDescription<DlgConditionalCase>,
     &NewChildKind<DlgConditionalCase>},
    {eChildElement, "Element", eNodeSequence, &GetMetaClassDescription<DlgNodeSequence::Element>,
     &NewChildKind<DlgNodeSequence::Element>},
    {eChildPElement, "PElement", eNodeParallel, &GetMetaClassDescription<DlgNodeParallel::PElement>,
     &NewChildKind<DlgNodeParallel::PElement>},
    {eChildCohort, "Cohort", eNodeStats, &GetMetaClassDescription<DlgNodeStats::Cohort>,
     &NewChildKind<DlgNodeStats::Cohort>},
    {eChildFolder, "Folder Child", eNodeClassInvalid, &GetMetaClassDescription<DlgFolderChild>,
     &NewChildKind<DlgFolderChild>},
};
// Eight rows less the last gives seven registered kinds. This counts on the folder child staying
// last: a row added after it would be left out and the folder child registered in its place.
constexpr std::size_t kRegisteredChildRows = std::size(kChildRows) - 1;

struct ConditionKindRow {
    MetaClassDescription* (*mpDescription)();
    DlgCondition* (*mpNew)();
};

template <typename Kind>
DlgCondition* NewConditionKind() {
    return new Kind();
}

constexpr ConditionKindRow kConditionRows[] = {
    {&GetMetaClassDescription<DlgConditionRule>, &NewConditionKind<DlgConditionRule>},
    {&GetMetaClassDescription<DlgConditionTime>, &NewConditionKind<DlgConditionTime>},
    {&GetMetaClassDescription<DlgConditionInput>, &NewConditionKind<DlgConditionInput>},
};

// The static records, zero until registration; indexed by class id.
DlgNodeClassInfo gNodeRecords[eNodeClassLast];
// Child ids start at eChildChoice, so that value is subtracted to get the slot: eChildChoice
// itself uses slot 0. eChildClassInvalid is one past the end of the range.
DlgChildClassInfo gChildRecords[eChildClassInvalid - eChildChoice];

// Prototypes made at registration (a node kind holds a rule, which binds the game-logic set,
// so none is made before the engine runs); deleted when the records are registered again.
struct Prototypes {
    DlgNode* mNodes[eNodeClassLast] = {};
    DlgChild* mChildren[eChildClassInvalid - eChildChoice] = {};
    ~Prototypes() { Release(); }
    // Nulling each pointer after the delete makes repeated calls harmless, including the one from
    // the destructor after an earlier release.
    void Release() {
        for (DlgNode*& node : mNodes) {
            delete node;
            node = nullptr;
        }
        for (DlgChild*& child : mChildren) {
            delete child;
            child = nullptr;
        }
    }
};
Prototypes& ThePrototypes() {
    static Prototypes prototypes;
    return prototypes;
}

// Filled by DlgNodeClassInfo::FindByID with pointers to the static records. Registering again
// refills those same records in place, so entries cached earlier still lead to the current data.
Map<int, Ptr<DlgNodeClassInfo>>& IDCache() {
    static Map<int, Ptr<DlgNodeClassInfo>> cache;
    return cache;
}

} // namespace

DCArray<Ptr<DlgNodeClassInfo>>& DlgNodeClassInfo::ClassInfos() {
    static DCArray<Ptr<DlgNodeClassInfo>> registry;
    return registry;
}

DCArray<Ptr<DlgChildClassInfo>>& DlgChildClassInfo::ClassInfos() {
    static DCArray<Ptr<DlgChildClassInfo>> registry;
    return registry;
}

DlgNodeClassInfo* DlgNodeClassInfo::FindByID(int32_t id) {
    Map<int, Ptr<DlgNodeClassInfo>>& cache = IDCache();
    if (auto found = cache.find(id); found != cache.end()) {
        return found->second.Get();
    }
    // Only hits are cached. An id asked for before registration is therefore searched again next
    // time and is found once its record has been pushed.
    for (const Ptr<DlgNodeClassInfo>& info : ClassInfos()) {
        if (info->mClassID == id) {
            cache[id] = info;
            return info.Get();
        }
    }
    return nullptr;
}

DlgNodeClassInfo* DlgNodeClassInfo::FindByName(const Symbol& name) {
    for (const Ptr<DlgNodeClassInfo>& info : ClassInfos()) {
        if (info->mName == name) {
            return info.Get();
        }
    }
    return nullptr;
}

DlgChildClassInfo* DlgChildClassInfo::FindByID(int32_t id) {
    for (const Ptr<DlgChildClassInfo>& info : ClassInfos()) {
        if (info->mClassID == id) {
            return info.Get();
        }
    }
    return nullptr;
}

namespace DlgClassInfos {

// Answers by range alone: a valid id gives its record even before registration, when the fields
// still hold their defaults. Both limits are excluded.
DlgNodeClassInfo* NodeRecord(int32_t classID) {
    return classID > eNodeClassStart && classID < eNodeClassLast ? &gNodeRecords[classID] : nullptr;
}

// Also reaches the folder child's record, which DlgChildClassInfo::FindByID does not find because
// it is not in the registry.
DlgChildClassInfo* ChildRecord(int32_t childClassID) {
    return childClassID >= eChildChoice && childClassID < eChildClassInvalid
               ? &gChildRecords[childClassID - eChildChoice]
               : nullptr;
}

const DlgNodeFactory* Factory(int32_t classID) {
    std::size_t count = 0;
    const NodeKindRow* rows = NodeRows(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].mClassID == classID) {
            return rows[i].mpFactory;
        }
    }
    return nullptr;
}

} // namespace DlgClassInfos

void DlgRegisterClassInfos() {
    // Emptying the registries first keeps a repeated registration from doubling them, for example
    // to 38 node entries instead of 19.
    DlgUnregisterClassInfos();
    Prototypes& prototypes = ThePrototypes();
    // Deletes the prototypes of an earlier registration, so a prototype pointer taken from a
    // record before this call must not be used after it. The loops below give every record a new
    // one.
    prototypes.Release();
    std::size_t count = 0;
    const NodeKindRow* rows = NodeRows(count);
    for (std::size_t i = 0; i < count; ++i) {
        const NodeKindRow& row = rows[i];
        DlgNodeClassInfo& info = gNodeRecords[row.mClassID];
        info.mName = Symbol(row.mpDisplayName);
        info.mClassID = row.mClassID;
        info.mClassFlags.mFlags = row.mClassFlags;
        info.mpFactory = row.mpFactory;
        prototypes.mNodes[row.mClassID] = row.mpNew();
        info.mpPrototype = prototypes.mNodes[row.mClassID];
        DlgNodeClassInfo::ClassInfos().Push(Ptr<DlgNodeClassInfo>(&info));
    }
    // Covers all eight rows, so the folder child gets a filled record and a prototype too; only
    // the push is limited to the first seven.
    for (std::size_t i = 0; i < std::size(kChildRows); ++i) {
        const ChildKindRow& row = kChildRows[i];
        DlgChildClassInfo& info = gChildRecords[row.mClassID - eChildChoice];
        info.mName = Symbol(row.mpDisplayName);
        info.mClassID = row.mClassID;
        info.mParentClassID = row.mParentClassID;
        prototypes.mChildren[row.mClassID - eChildChoice] = row.mpNew();
        info.mpPrototype = prototypes.mChildren[row.mClassID - eChildChoice];
        if (i < kRegisteredChildRows) {
            DlgChildClassInfo::ClassInfos().Push(Ptr<DlgChildClassInfo>(&info));
        }
    }
}

// Empties the registries only. The records keep their contents, and the prototypes they point to
// stay alive.
void DlgUnregisterClassInfos() {
    DlgNodeClassInfo::ClassInfos().ClearElements();
    DlgChildClassInfo::ClassInfos().ClearElements();
}

void DlgResetClassInfosForTesting() {
    DlgUnregisterClassInfos();
    IDCache().clear();
    // The records are reset before the prototypes are deleted, so no record is left pointing at a
    // deleted object.
    for (DlgNodeClassInfo& info : gNodeRecords) {
        info = DlgNodeClassInfo();
    }
    for (DlgChildClassInfo& info : gChildRecords) {
        info = DlgChildClassInfo();
    }
    ThePrototypes().Release();
}

// Three names stand for ids that have no row in the node table, so they are compared before the
// registry search and resolve even when it is empty. An unknown name gives eNodeClassInvalid.
int32_t DlgNodeClassIDFromName(const Symbol& name) {
    if (name == Symbol("all")) {
        return eNodeClassAll;
    }
    if (name == Symbol("Choices Child")) {
        return eChildChoices;
    }
    if (name == Symbol("Conditional Child")) {
        return eChildConditional;
    }
    const DlgNodeClassInfo* info = DlgNodeClassInfo::FindByName(name);
    return info != nullptr ? info->mClassID : eNodeClassInvalid;
}

// Mirrors the special cases of DlgNodeClassIDFromName; the two must change together for a name and
// its id to convert both ways. An id that is not found gives a default Symbol.
Symbol DlgNodeClassNameFromID(int32_t id) {
    switch (id) {
    case eNodeClassAll:
        return Symbol("all");
    case eChildChoices:
        return Symbol("Choices Child");
    case eChildConditional:
        return Symbol("Conditional Child");
    default:
        break;
    }
    const DlgNodeClassInfo* info = DlgNodeClassInfo::FindByID(id);
    return info != nullptr ? info->mName : Symbol();
}

// "Folder Child" gives eChildClassInvalid here, because that kind is not in the registry.
int32_t DlgChildClassIDFromName(const Symbol& name) {
    for (const Ptr<DlgChildClassInfo>& info : DlgChildClassInfo::ClassInfos()) {
        if (info->mName == name) {
            return info->mClassID;
        }
    }
    return eChildClassInvalid;
}

Symbol DlgChildClassNameFromID(int32_t id) {
    const DlgChildClassInfo* info = DlgChildClassInfo::FindByID(id);
    return info != nullptr ? info->mName : Symbol();
}

namespace DlgClassFamily {

// Matches the hash of each kind's class description and returns a new node that the caller must
// take over, or null when no kind has that hash.
DlgNode* NewNode(uint64_t hash) {
    std::size_t count = 0;
    const NodeKindRow* rows = NodeRows(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].mpDescription()->mHash == hash) {
            return rows[i].mpNew();
        }
    }
    return nullptr;
}

// Searches the whole table, so unlike the registry lookups it can also make a folder child.
DlgChild* NewChild(uint64_t hash) {
    for (const ChildKindRow& row : kChildRows) {
        if (row.mpDescription()->mHash == hash) {
            return row.mpNew();
        }
    }
    return nullptr;
}

DlgCondition* NewCondition(uint64_t hash) {
    for (const ConditionKindRow& row : kConditionRows) {
        if (row.mpDescription()->mHash == hash) {
            return row.mpNew();
        }
    }
    return nullptr;
}

// The returned descriptions are dropped; the getters are called only for their effect. All three
// tables are covered, including the conditions, which registration never touches.
void BuildDescriptions() {
    std::size_t count = 0;
    const NodeKindRow* rows = NodeRows(count);
    for (std::size_t i = 0; i < count; ++i) {
        rows[i].mpDescription();
    }
    for (const ChildKindRow& row : kChildRows) {
        row.mpDescription();
    }
    for (const ConditionKindRow& row : kConditionRows) {
        row.mpDescription();
    }
}

} // namespace DlgClassFamily
