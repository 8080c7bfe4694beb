// Dlg: one dialog-tree resource ("dlog") in memory: its folders and nodes, its own language
// database, production-report properties and issue-tracker records, and three index maps (node
// by id, nodes by name, child id to owner id) through which nodes and children are found without
// walking the tree. DlgFolder groups the top-level chains: each of its folder children links to
// the first node of one chain.
//
// Invariants: the Dlg owns every node and folder it lists; the maps describe them from the read
// that filled them until the next Clear. Every constructed Dlg is in one global list (guarded by
// one critical section) from construction to destruction. Links between objects are outside
// data: every walk over them is bounded (the depth-first walk visits each node once; chain walks
// stop after as many steps as the dialog has nodes and then answer null), so a file whose links
// loop still has every walk end. A valid tree walks exactly as its links say. The depth-first
// walk reads a table of the links built after the last edit (DlgGraphEdits counts edits: links,
// children and node ids change only through setters that count them).
//
// Threads: the global list and its lock may be reached from any thread; everything else is the
// main thread's (or the loader thread's while it reads the dialog, before it is published).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Dialog/Model/DlgFwd.h"
#include "GameEngine/Dialog/Model/DlgIDIndex.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/PlatformServices/JiraRecordManager.h"
#include "GameEngine/Script/ScriptTypeDescriptions.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

class CriticalSection;

class DlgFolder : public DlgObjIDOwner, public DlgObjectPropsOwner, public DlgChildSet {
public:
    DlgFolder() = default;
    // Copies the id, props, name and production-report properties; the folder children are
    // cloned.
    DlgFolder(const DlgFolder&) = default;
    DlgFolder& operator=(const DlgFolder&) = default;
    ~DlgFolder() override = default;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(static_cast<DlgObjIDOwner*>(this)); }
    MetaClassDescription* GetChildClassDescription() override;
    // Groups of category 1000 or 1003 of the settings' map of kind.
    void CollectPropsParents(int32_t kind, DCArray<Handle<PropertySet>>& out) override;

    static void DescribeMeta(MetaClassBuilder<DlgFolder>& meta);

    Symbol mName;
    PropertySet mProdReportProps;
};
ENGINE_TYPE_NAME(DlgFolder);
template <>
struct PtrTraits<DlgFolder> : PtrHookNone<DlgFolder> {};

class Dlg : public DlgObjIDOwner {
public:
    // Bit of mFlags: the texts live in separate per-language databases.
    static constexpr uint32_t kFlag_SeparateLanguageDBs = 0x4;

    using VisitFunction = void (*)(const DlgObjID& id, void* context);

    Dlg();
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;
    ~Dlg() override;

    MetaClassDescription* GetObjectMetaClassDescription() override;

    // --- Lookups ---
    DlgNode* FindNode(const DlgObjID& id) const;
    // FindNode of a node's mNext and of a chain head's mLink, answered from the link's
    // remembered target (DlgLinkTarget) while neither the link's id nor the node index changed
    // since it was filled: a walk then reaches the next node from the link itself, without a
    // lookup. Each fills the target when it looks the id up.
    DlgNode* FindNextNode(const DlgNode& node) const {
        return ResolveLink(node.GetNext().mDlgObjID, node.mNextTarget);
    }
    DlgNode* FindLinkedNode(const DlgChainHead& head) const {
        return ResolveLink(head.GetLink().mDlgObjID, head.mLinkTarget);
    }
    DlgNode* FindNodeByName(const Symbol& name) const;
    bool FindChildOwner(const DlgObjID& childID, DlgNode*& outNode, DlgFolder*& outFolder) const;
    DlgChild* FindChild(const DlgObjID& id) const;
    DlgChild* FindChildByName(const Symbol& name) const;
    DlgNode* FindChainFirstNode(const DlgObjID& id) const;
    DlgObjID GetPrevID(const DlgObjID& nodeID) const;
    DlgObjID GetParentNodeID(const DlgObjID& childID) const;
    DlgFolder* GetFolder(int32_t index) const { return mFolders[index].Get(); }
    int32_t GetNumFolders() const { return mFolders.GetSize(); }
    int32_t GetNumNodes() const { return mNodes.GetSize(); }
    DlgNode* GetNode(int32_t index) const { return mNodes[index].Get(); }
    DlgFolder* FindFolder(const DlgObjID& id, int32_t* outIndex = nullptr) const;
    DlgFolder* FindFolderByName(const String& name) const;
    DlgFolder* GetDefaultFolder() const;
    DlgFolder* FindFolderOfChild(const DlgObjID& childID) const;
    DlgFolder* FindFolderOfChainNode(const DlgObjID& nodeID) const;
    int32_t GetChainContextType(const DlgObjID& startNodeID);
    // Pre-order walk from a node: the node, each child's chain in order, then the rest of the
    // node's own chain; each node at most once. A callback may edit the dialog: the walk reads
    // each node's links after its visit, as they are then. A callback that clears the dialog
    // ends the walk. A callback may start a walk of its own, which keeps its own marks: the
    // calling walk still visits each node once. The walk writes nothing into the nodes.
    // While nothing it follows was edited (DlgGraphEdits) the walk reads only the dialog's walk
    // table, which the first walk after an edit rebuilds; from an edit made during the walk on,
    // it reads the nodes themselves.
    void VisitNodesDepthFirst(const DlgObjID& startNodeID, VisitFunction visit, void* context);
    LanguageDB* GetLanguageDB();
    DlgObjID GetNextID(const DlgObjID& id) const;
    DlgObjID FindChainLastNodeID(const DlgObjID& nodeID) const;
    DlgChild* FindChildLinkingTo(const DlgObjID& nodeID) const;
    DlgChild* FindChainOwnerChild(const DlgObjID& nodeID) const;
    DlgNode* FindNodeInChain(const DlgObjID& target, const DlgObjID& start, const DlgObjID& stop) const;
    MetaClassDescription* GetObjectClassDescription(const DlgObjID& id) const;
    void CollectChildIDs(const DlgObjID& nodeID, Set<DlgObjID, DlgObjIDLess>& out) const;
    void CollectNodesOfType(DCArray<Ptr<DlgNode>>& out, int32_t nodeClass);
    // Visits the object of id, what it owns (child-set depth raised per set), then what it
    // leads to; each object at most once.
    void VisitAll(const DlgObjID& id, VisitFunction visit, void* context);
    void NoteSearchedID(const DlgObjID& nodeID);
    void AddVisitedID(const DlgObjID& id);
    void DeleteFolderAt(int32_t index);
    bool FindPath(DCArray<DlgObjID>& path, const DlgObjID& target) const;
    void SyncAllPropsParents();
    // The node that owns the chain a node is in (walking mPrev to the chain head), or the null
    // id when the chain hangs in a folder or is broken.
    DlgObjID FindParentOfNode(const DlgObjID& nodeID) const;
    // The mNext of the first wait node after start (start not tested); null when none.
    DlgObjID FindNodeAfterWaitNode(const DlgObjID& startNodeID) const;
    // The dialog's preload package, named when the dialog is read: mName, "_lowend" when the
    // low-end preload switch is on, ".preloadpackagertd" (not loaded by the read).
    const Handle<PreloadPackage::RuntimeDataDialog>& GetRuntimeData() const { return mhRuntimeData; }

    // The process-wide switches (DlgSystem.h).
    static bool Is20SystemEnabled() { return DlgSystem::Is20SystemEnabled(); }
    static void Enable20System(bool enable) { DlgSystem::Enable20System(enable); }
    static void SetScriptNodeBlockingDefault(bool blocking) {
        DlgSystem::SetScriptNodeBlockingDefault(blocking);
    }
    static bool GetScriptNodeBlockingDefault() { return DlgSystem::GetScriptNodeBlockingDefault(); }

    static Dlg* FindByLanguageDB(const LanguageDB* database);
    static Handle<Dlg> FindHandleByID(const DlgObjID& id);
    static int32_t GetLiveCount();
    static Dlg* GetLiveHead();
    static Dlg* GetLiveTail();
    Dlg* GetNextLive() const { return mpNextLive; }

    // Validating builds: checks the dialog's own invariants (listed nodes and folders present,
    // node-index entries naming nodes of their id, the indexes' own invariants, membership of
    // the global list) and each node's visibility conditions (DlgVisibilityConditions::Validate).
    void Validate() const;
    // Validating builds: the global list's links and count (under its lock).
    static void ValidateLiveList();

    // --- Maintenance ---
    DlgFolder* AddFolder(const Symbol& name, const DlgObjID& id, bool newID);
    // Takes ownership of node, appends it and enters it into the maps; false (node deleted)
    // when it cannot be stored.
    bool AddNode(DlgNode* node);
    // False when the maps could not grow (the node is then not found by id).
    bool AddNodeToMaps(DlgNode* node);
    // False when the map could not grow.
    bool SetChildOwner(const DlgObjID& childID, const DlgObjID& ownerID);
    void ClearChildOwnerMap();
    // False when the map could not grow.
    bool RebuildChildOwnerMap();
    void Clear(bool clearLanguageDB);
    void UpdateLanguageDB(const String& language);
    static void SetLanguageForAll(const String& language);

    // --- Meta-operations ---
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSecondPass(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static int32_t MetaVisitHandles(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    // Id 28: the default walk over the members, then every node through its own class, then
    // every folder (user data: an ObjectCollector).
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Dlg>& meta);

    String mName;
    int32_t mVersion = 1;
    int32_t mChronology = 0;
    DlgObjID mDefFolderID;
    LanguageDB mLangDB;
    HandleLock<LanguageDB> mhLangDB;
    Flags mFlags;
    DependencyLoader<1> mDependencies;
    uint32_t mProjectID = 0;
    Symbol mResourceLocationID;
    PropertySet mProdReportProps;
    JiraRecordManager mJiraRecordManager;
    bool mbHasToolOnlyData = false;

    // Scratch of the visiting operations.
    DlgObjID mSearchID;
    bool mbSearchFound = false;
    int32_t mChainContextTypeResult = DlgNodeLink::kUnspecified;
    Set<DlgObjID, DlgObjIDLess> mVisitedIDs;
    DCArray<Ptr<DlgNode>>* mpCollectedNodes = nullptr;
    int32_t mCollectNodeClass = DlgNodeClass::eNodeClassAll;
    int32_t mChildSetDepth = 0;

private:
    static CriticalSection& ListLock();
    // The most steps a chain walk may take: one per node.
    int32_t MaxSteps() const { return mNodes.GetSize() + 1; }
    DlgNode* ResolveLink(const DlgObjID& id, DlgLinkTarget& target) const {
        if (target.mIndexVersion == mIndexVersion && target.mKey == id.GetValue()) {
            return target.mpNode;
        }
        return LookUpLink(id, target);
    }
    DlgNode* LookUpLink(const DlgObjID& id, DlgLinkTarget& target) const;

    DCArray<Ptr<DlgNode>> mNodes;
    DCArray<Ptr<DlgFolder>> mFolders;
    std::unordered_map<uint64_t, std::vector<DlgNode*>> mNodesByName;
    DlgIDIndex mNodesByID;
    // Child id -> the owner's id, held in mChildOwnerRecords (a deque: its elements never move).
    DlgIDIndex mChildOwnerIDs;
    std::deque<DlgObjID> mChildOwnerRecords;
    // Child id -> the child, filled with the owner map; a shortcut of FindChild, which falls
    // back to the owner's child sets when it misses. Entries go with their folder or at Clear.
    DlgIDIndex mChildrenByID;
    Handle<PreloadPackage::RuntimeDataDialog> mhRuntimeData;
    // The working state of the depth-first walks, one per nesting depth (a walk that a callback
    // starts has its own, so it disturbs neither the marks nor the stack of the walk that called
    // it). Kept across walks: a walk allocates only when the dialog has more nodes than before or
    // walks nest deeper than before. mWalkDepth is the number of walks running.
    struct WalkScratch;
    WalkScratch& EnterWalk();
    std::vector<std::unique_ptr<WalkScratch>> mWalkScratch;
    int32_t mWalkDepth = 0;
    // Carries on a depth-first walk over the nodes themselves from the scratch's stack; `expand`
    // (when not null) is a node just visited whose links are still to be followed.
    void WalkObjects(WalkScratch& scratch, uint32_t walk, uint32_t clears, DlgNode* expand, int32_t visits,
                     VisitFunction visit, void* context);
    // The depth-first walks' table (Dlg.cpp): per node, its id and the entries of the nodes it
    // leads to, as the links were when it was built. Current while DlgGraphEdits, the node
    // index version, the node count and the clear count are what they were then; rebuilt by a
    // walk that finds it stale with no edit since the walk before, and that no running walk reads
    // it (mTableWalks == 0).
    struct WalkTable;
    bool IsWalkTableCurrent() const;
    void BuildWalkTable();
    std::unique_ptr<WalkTable> mWalkTable;
    // The number of running walks that read mWalkTable.
    int32_t mTableWalks = 0;
    // The edit count the last walk that found the table stale saw; a stale walk that sees the
    // same count again builds the table.
    uint64_t mStaleWalkEdits = ~uint64_t{0};
    // Changes at every Clear: a depth-first walk whose callback cleared the dialog stops there.
    uint32_t mClearCount = 0;
    // The node index's version (DlgLinkTarget): a new process-wide number whenever an entry of
    // mNodesByID is replaced or the index is cleared. Entering a new id keeps it (no target
    // names an id the index did not hold).
    uint64_t mIndexVersion;

    Dlg* mpPrevLive = nullptr;
    Dlg* mpNextLive = nullptr;
    bool mbLive = false;
};
