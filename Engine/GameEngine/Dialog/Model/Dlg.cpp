#include "GameEngine/Dialog/Model/Dlg.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "GameEngine/Dialog/Model/DlgSystemSettings.h"
#include "Meta/Handles/HandleObjectInfo.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <vector>

// --- DlgFolder --------------------------------------------------------------------------------

MetaClassDescription* DlgFolder::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgFolder>();
}

MetaClassDescription* DlgFolder::GetChildClassDescription() {
    return GetMetaClassDescription<DlgFolderChild>();
}

void DlgFolder::CollectPropsParents(int32_t kind, DCArray<Handle<PropertySet>>& out) {
    DlgSystemSettings::CollectParentsForFolder(kind, out);
}

void DlgFolder::DescribeMeta(MetaClassBuilder<DlgFolder>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgObjIDOwner>()
        .Base<DlgObjectPropsOwner>()
        .Base<DlgChildSet>()
        .Member<&DlgFolder::mName>("mName")
        .Member<&DlgFolder::mProdReportProps>("mProdReportProps");
}

// --- Walk scratch -----------------------------------------------------------------------------

// One nesting depth's depth-first walk state (Dlg::mWalkScratch).
struct Dlg::WalkScratch {
    // Per node index: the number of this depth's walk that last visited the node.
    std::vector<uint32_t> mMarks;
    // The number of this depth's latest walk (0: none yet).
    uint32_t mNumber = 0;
    std::vector<DlgNode*> mStack;
    // The walk table's entries still to visit (a walk that reads the table).
    std::vector<int32_t> mEntryStack;
    // The nodes visited by the running walk that the node array does not hold (entered with
    // AddNodeToMaps alone): they have no place to be marked by.
    std::vector<const DlgNode*> mOutside;
};

// The depth-first walk's table (Dlg::IsWalkTableCurrent says when it may be read). Entry i below
// mNumNodes is the node at place i of the node array; the entries after those are nodes the
// index names that the array does not hold. Each entry's successors are entries, in the order
// the walk pushes them. Node pointers stay valid while the table is current (nodes are freed
// only by Clear, which makes it stale).
struct Dlg::WalkTable {
    struct Entry {
        DlgObjID mID;
        uint32_t mFirst = 0;
        uint32_t mCount = 0;
    };
    std::vector<Entry> mEntries;
    std::vector<int32_t> mSuccessors;
    std::vector<DlgNode*> mNodes;
    uint64_t mEdits = 0;
    uint64_t mIndexVersion = 0;
    uint32_t mClears = 0;
    // -1: never built.
    int32_t mNumNodes = -1;
};

// --- The global list --------------------------------------------------------------------------

namespace {

struct LiveList {
    Dlg* mpHead = nullptr;
    Dlg* mpTail = nullptr;
    int32_t mCount = 0;
};

LiveList gLiveList;

} // namespace

CriticalSection& Dlg::ListLock() {
    static CriticalSection lock(4000);
    return lock;
}

int32_t Dlg::GetLiveCount() {
    CriticalSectionScope scope(&ListLock());
    return gLiveList.mCount;
}

Dlg* Dlg::GetLiveHead() {
    CriticalSectionScope scope(&ListLock());
    return gLiveList.mpHead;
}

Dlg* Dlg::GetLiveTail() {
    CriticalSectionScope scope(&ListLock());
    return gLiveList.mpTail;
}

void Dlg::ValidateLiveList() {
    if (!kEngineValidate) {
        return;
    }
    CriticalSectionScope scope(&ListLock());
    int32_t count = 0;
    const Dlg* previous = nullptr;
    for (const Dlg* dialog = gLiveList.mpHead; dialog != nullptr; dialog = dialog->mpNextLive) {
        ENGINE_VALIDATE_CHECK(dialog->mbLive && dialog->mpPrevLive == previous,
                              "every constructed dialog is in the global list once");
        ENGINE_VALIDATE_CHECK(++count <= gLiveList.mCount, "the global list's count is that of its dialogs");
        previous = dialog;
    }
    ENGINE_VALIDATE_CHECK(count == gLiveList.mCount && gLiveList.mpTail == previous,
                          "the global list's count and tail are those of its dialogs");
}

void Dlg::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mbLive, "a constructed dialog is in the global list");
    for (const Ptr<DlgNode>& node : mNodes) {
        ENGINE_VALIDATE_CHECK(node, "a dialog lists only nodes it owns");
        node->mVisCond.Validate();
        const auto* indexed = static_cast<const DlgNode*>(mNodesByID.Find(node->mDlgObjID.GetValue()));
        ENGINE_VALIDATE_CHECK(indexed == nullptr ||
                                  indexed->mDlgObjID.GetValue() == node->mDlgObjID.GetValue(),
                              "the node index names each node under its own id");
    }
    for (const Ptr<DlgFolder>& folder : mFolders) {
        ENGINE_VALIDATE_CHECK(folder, "a dialog lists only folders it owns");
    }
    mNodesByID.Validate();
    mChildOwnerIDs.Validate();
    mChildrenByID.Validate();
}

namespace {

// Versions of the dialogs' node indexes, shared by all dialogs so that no two index states
// ever carry the same number (a link target filled in one dialog never matches another).
std::atomic<uint64_t> gNextIndexVersion{1};

uint64_t NewIndexVersion() {
    return gNextIndexVersion.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

Dlg::Dlg() : mProjectID(LanguageDB::GetCurrentProjectID()), mIndexVersion(NewIndexVersion()) {
    CriticalSectionScope scope(&ListLock());
    if (!mbLive) {
        mpPrevLive = gLiveList.mpTail;
        mpNextLive = nullptr;
        if (gLiveList.mpTail != nullptr) {
            gLiveList.mpTail->mpNextLive = this;
        } else {
            gLiveList.mpHead = this;
        }
        gLiveList.mpTail = this;
        ++gLiveList.mCount;
        mbLive = true;
    }
}

Dlg::~Dlg() {
    Clear(false);
    {
        CriticalSectionScope scope(&ListLock());
        if (mbLive) {
            (mpPrevLive != nullptr ? mpPrevLive->mpNextLive : gLiveList.mpHead) = mpNextLive;
            (mpNextLive != nullptr ? mpNextLive->mpPrevLive : gLiveList.mpTail) = mpPrevLive;
            --gLiveList.mCount;
            mbLive = false;
        }
    }
    mhLangDB.Release();
}

MetaClassDescription* Dlg::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<Dlg>();
}

// --- Maintenance ------------------------------------------------------------------------------

DlgFolder* Dlg::AddFolder(const Symbol& name, const DlgObjID& id, bool newID) {
    DlgFolder* folder = new DlgFolder();
    if (folder == nullptr) {
        return nullptr;
    }
    if (!id.IsNull()) {
        folder->mDlgObjID = id;
    } else if (newID) {
        folder->mDlgObjID = DlgObjID::Generate();
    }
    if (!name.IsEmpty()) {
        folder->mName = name;
    }
    if (mFolders.Push(Ptr<DlgFolder>(folder)) == nullptr) {
        delete folder;
        return nullptr;
    }
    return folder;
}

bool Dlg::AddNode(DlgNode* node) {
    if (node == nullptr) {
        return false;
    }
    if (mNodes.Push(Ptr<DlgNode>(node)) == nullptr) {
        delete node;
        return false;
    }
    node->mDialogIndex = mNodes.GetSize() - 1;
    return AddNodeToMaps(node);
}

bool Dlg::AddNodeToMaps(DlgNode* node) {
    DlgGraphEdits::Note();
    mNodesByName[node->mName.GetCRC()].push_back(node);
    const uint64_t key = node->mDlgObjID.GetValue();
    if (mNodesByID.Find(key) == nullptr) {
        return mNodesByID.Set(key, node);
    }
    // A node of the same id is there: the link targets that name it are stale now.
    mIndexVersion = NewIndexVersion();
    return mNodesByID.Set(key, node);
}

bool Dlg::SetChildOwner(const DlgObjID& childID, const DlgObjID& ownerID) {
    if (auto* record = static_cast<DlgObjID*>(mChildOwnerIDs.Find(childID.GetValue()))) {
        *record = ownerID;
        return true;
    }
    mChildOwnerRecords.push_back(ownerID);
    return mChildOwnerIDs.Set(childID.GetValue(), &mChildOwnerRecords.back());
}

void Dlg::ClearChildOwnerMap() {
    mChildOwnerIDs.Clear();
    mChildOwnerRecords.clear();
    mChildrenByID.Clear();
}

bool Dlg::RebuildChildOwnerMap() {
    bool stored = true;
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (!folder) {
            continue;
        }
        for (const Ptr<DlgChild>& child : folder->GetChildren()) {
            stored = SetChildOwner(child->mDlgObjID, folder->mDlgObjID) && stored;
            stored = mChildrenByID.Set(child->mDlgObjID.GetValue(), child.Get()) && stored;
        }
    }
    for (const Ptr<DlgNode>& node : mNodes) {
        if ((node->GetClassFlags().mFlags & DlgNodeClass::kFlagHasChildSets) == 0) {
            continue;
        }
        for (const auto& entry : node->GetChildSetMap()) {
            for (const Ptr<DlgChild>& child : entry.second->GetChildren()) {
                stored = SetChildOwner(child->mDlgObjID, node->mDlgObjID) && stored;
                stored = mChildrenByID.Set(child->mDlgObjID.GetValue(), child.Get()) && stored;
            }
        }
    }
    return stored;
}

void Dlg::Clear(bool clearLanguageDB) {
    ++mClearCount;
    DlgGraphEdits::Note();
    ClearChildOwnerMap();
    mNodesByName.clear();
    mNodesByID.Clear();
    mIndexVersion = NewIndexVersion();
    for (Ptr<DlgNode>& node : mNodes) {
        delete node.Get();
        node = nullptr;
    }
    mNodes.ClearElements();
    for (Ptr<DlgFolder>& folder : mFolders) {
        delete folder.Get();
        folder = nullptr;
    }
    mFolders.ClearElements();
    if (clearLanguageDB) {
        if (LanguageDB* database = GetLanguageDB()) {
            database->Clear();
        }
    }
}

void Dlg::DeleteFolderAt(int32_t index) {
    if (index < 0 || index >= mFolders.GetSize()) {
        return;
    }
    for (const Ptr<DlgChild>& child : mFolders[index]->GetChildren()) {
        if (mChildrenByID.Find(child->mDlgObjID.GetValue()) == child.Get()) {
            mChildrenByID.Erase(child->mDlgObjID.GetValue());
        }
    }
    delete mFolders[index].Get();
    mFolders[index] = nullptr;
}

void Dlg::UpdateLanguageDB(const String& language) {
    if ((mFlags.mFlags & kFlag_SeparateLanguageDBs) == 0) {
        return;
    }
    const String name = LanguageDB::MakeLanguageDBName(mName, language);
    const Symbol symbol(name);
    const Symbol* current = mhLangDB.GetObjectName();
    if (current != nullptr && *current == symbol) {
        return;
    }
    mhLangDB.Assign(Handle<LanguageDB>(symbol));
    mhLangDB.EnsureLoaded();
}

void Dlg::SetLanguageForAll(const String& language) {
    CriticalSectionScope scope(&ListLock());
    for (Dlg* dialog = gLiveList.mpHead; dialog != nullptr; dialog = dialog->mpNextLive) {
        dialog->UpdateLanguageDB(language);
    }
}

LanguageDB* Dlg::GetLanguageDB() {
    if ((mFlags.mFlags & kFlag_SeparateLanguageDBs) != 0 && !mhLangDB.IsEmpty()) {
        if (mhLangDB.EnsureLoaded()) {
            if (LanguageDB* database = mhLangDB.GetObject()) {
                return database;
            }
        }
    }
    return &mLangDB;
}

Dlg* Dlg::FindByLanguageDB(const LanguageDB* database) {
    CriticalSectionScope scope(&ListLock());
    for (Dlg* dialog = gLiveList.mpHead; dialog != nullptr; dialog = dialog->mpNextLive) {
        if (dialog->GetLanguageDB() == database) {
            return dialog;
        }
    }
    return nullptr;
}

Handle<Dlg> Dlg::FindHandleByID(const DlgObjID& id) {
    CriticalSectionScope scope(&ListLock());
    for (Dlg* dialog = gLiveList.mpHead; dialog != nullptr; dialog = dialog->mpNextLive) {
        if (dialog->mDlgObjID == id && (dialog->GetLanguageDB()->mFlags.mFlags & 1u) == 0) {
            return Handle<Dlg>(dialog->mName);
        }
    }
    return Handle<Dlg>();
}

// --- Lookups ----------------------------------------------------------------------------------

DlgNode* Dlg::FindNode(const DlgObjID& id) const {
    return static_cast<DlgNode*>(mNodesByID.Find(id.GetValue()));
}

DlgNode* Dlg::LookUpLink(const DlgObjID& id, DlgLinkTarget& target) const {
    DlgNode* node = FindNode(id);
    if (node != nullptr) {
        target.mKey = id.GetValue();
        target.mIndexVersion = mIndexVersion;
        target.mpNode = node;
    }
    return node;
}

DlgNode* Dlg::FindNodeByName(const Symbol& name) const {
    auto found = mNodesByName.find(name.GetCRC());
    return found != mNodesByName.end() && !found->second.empty() ? found->second.front() : nullptr;
}

bool Dlg::FindChildOwner(const DlgObjID& childID, DlgNode*& outNode, DlgFolder*& outFolder) const {
    outNode = nullptr;
    outFolder = nullptr;
    const auto* owner = static_cast<const DlgObjID*>(mChildOwnerIDs.Find(childID.GetValue()));
    if (owner == nullptr) {
        return false;
    }
    outNode = FindNode(*owner);
    if (outNode == nullptr) {
        outFolder = FindFolder(*owner);
    }
    return outNode != nullptr || outFolder != nullptr;
}

DlgChild* Dlg::FindChild(const DlgObjID& id) const {
    if (auto* child = static_cast<DlgChild*>(mChildrenByID.Find(id.GetValue()))) {
        return child;
    }
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    if (!FindChildOwner(id, node, folder)) {
        return nullptr;
    }
    if (node != nullptr) {
        DlgChildSet* sets[DlgNode::kMaxChildSets] = {};
        const int32_t count = node->GetChildSetArray(sets);
        for (int32_t index = 0; index < count; ++index) {
            if (DlgChild* child = sets[index]->FindChild(id)) {
                return child;
            }
        }
        return nullptr;
    }
    return folder->FindChild(id);
}

DlgChild* Dlg::FindChildByName(const Symbol& name) const {
    for (const Ptr<DlgNode>& node : mNodes) {
        if ((node->GetClassFlags().mFlags & DlgNodeClass::kFlagHasChildSets) == 0) {
            continue;
        }
        if (DlgChild* child = node->FindChildByName(name)) {
            return child;
        }
    }
    return nullptr;
}

DlgNode* Dlg::FindChainFirstNode(const DlgObjID& id) const {
    DlgNode* current = FindNode(id);
    if (current == nullptr) {
        DlgFolder* folder = nullptr;
        FindChildOwner(id, current, folder);
        if (current == nullptr) {
            return nullptr;
        }
    }
    // Every step moves to another node; a valid tree needs fewer steps than it has nodes.
    for (int32_t steps = MaxSteps(); steps > 0; --steps) {
        if ((current->mFlags.mFlags & DlgNode::kFlag_ChainFirst) == 0) {
            current = FindNode(current->mPrev.mDlgObjID);
            if (current == nullptr) {
                return nullptr;
            }
            continue;
        }
        DlgNode* ownerNode = nullptr;
        DlgFolder* ownerFolder = nullptr;
        if (!FindChildOwner(current->mPrev.mDlgObjID, ownerNode, ownerFolder)) {
            return nullptr;
        }
        if (ownerFolder != nullptr) {
            return current;
        }
        current = ownerNode;
    }
    return nullptr;
}

DlgObjID Dlg::GetPrevID(const DlgObjID& nodeID) const {
    const DlgNode* node = FindNode(nodeID);
    return node != nullptr ? node->mPrev.mDlgObjID : DlgObjID();
}

DlgObjID Dlg::GetParentNodeID(const DlgObjID& childID) const {
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    FindChildOwner(childID, node, folder);
    return node != nullptr ? node->mDlgObjID : DlgObjID();
}

DlgFolder* Dlg::FindFolder(const DlgObjID& id, int32_t* outIndex) const {
    for (int32_t index = 0; index < mFolders.GetSize(); ++index) {
        if (mFolders[index] && mFolders[index]->mDlgObjID == id) {
            if (outIndex != nullptr) {
                *outIndex = index;
            }
            return mFolders[index].Get();
        }
    }
    return nullptr;
}

DlgFolder* Dlg::FindFolderByName(const String& name) const {
    const Symbol symbol(name);
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (folder && folder->mName == symbol) {
            return folder.Get();
        }
    }
    return nullptr;
}

DlgFolder* Dlg::GetDefaultFolder() const {
    return FindFolder(mDefFolderID);
}

DlgFolder* Dlg::FindFolderOfChild(const DlgObjID& childID) const {
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (folder && folder->FindChild(childID) != nullptr) {
            return folder.Get();
        }
    }
    return nullptr;
}

DlgFolder* Dlg::FindFolderOfChainNode(const DlgObjID& nodeID) const {
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (folder && folder->FindChildByFirstNode(nodeID) != nullptr) {
            return folder.Get();
        }
    }
    return nullptr;
}

Dlg::WalkScratch& Dlg::EnterWalk() {
    if (mWalkDepth == static_cast<int32_t>(mWalkScratch.size())) {
        mWalkScratch.push_back(std::make_unique<WalkScratch>());
    }
    return *mWalkScratch[mWalkDepth++];
}

bool Dlg::IsWalkTableCurrent() const {
    const WalkTable* table = mWalkTable.get();
    return table != nullptr && table->mEdits == DlgGraphEdits::Current() &&
           table->mIndexVersion == mIndexVersion && table->mNumNodes == mNodes.GetSize() &&
           table->mClears == mClearCount;
}

void Dlg::BuildWalkTable() {
    if (!mWalkTable) {
        mWalkTable = std::make_unique<WalkTable>();
    }
    WalkTable& table = *mWalkTable;
    // Taken first: an edit made while the table is built (none is: nothing here edits) would
    // leave it stale rather than current.
    table.mEdits = DlgGraphEdits::Current();
    table.mIndexVersion = mIndexVersion;
    table.mClears = mClearCount;
    table.mNumNodes = -1;
    const int32_t count = mNodes.GetSize();
    table.mEntries.clear();
    table.mSuccessors.clear();
    table.mNodes.clear();
    table.mNodes.reserve(static_cast<size_t>(count));
    for (const Ptr<DlgNode>& node : mNodes) {
        table.mNodes.push_back(node.Get());
    }
    // Nodes the index names that the node array does not hold get entries after the array's.
    std::unordered_map<const DlgNode*, int32_t> outside;
    const auto entryOf = [&](DlgNode* node) {
        const int32_t index = node->mDialogIndex;
        if (index >= 0 && index < count && mNodes[index].Get() == node) {
            return index;
        }
        const auto found = outside.find(node);
        if (found != outside.end()) {
            return found->second;
        }
        const auto entry = static_cast<int32_t>(table.mNodes.size());
        outside.emplace(node, entry);
        table.mNodes.push_back(node);
        return entry;
    };
    // The entries grow while this runs (outside nodes found as successors).
    for (size_t entry = 0; entry < table.mNodes.size(); ++entry) {
        DlgNode* node = table.mNodes[entry];
        WalkTable::Entry record;
        record.mFirst = static_cast<uint32_t>(table.mSuccessors.size());
        if (node != nullptr) {
            record.mID = node->mDlgObjID;
            // In the order the object walk pushes them (the first pushed is taken last): mNext,
            // then the first nodes of the children's chains, last child set and child first.
            if (!node->GetNext().mDlgObjID.IsNull()) {
                if (DlgNode* next = FindNextNode(*node)) {
                    table.mSuccessors.push_back(entryOf(next));
                }
            }
            DlgChildSet* sets[DlgNode::kMaxChildSets] = {};
            for (int32_t s = node->GetChildSetArray(sets) - 1; s >= 0; --s) {
                const DCArray<Ptr<DlgChild>>& children = sets[s]->GetChildren();
                for (int32_t c = children.GetSize() - 1; c >= 0; --c) {
                    const DlgChild* child = children[c].Get();
                    if (child == nullptr || child->GetLink().mDlgObjID.IsNull()) {
                        continue;
                    }
                    if (DlgNode* first = FindLinkedNode(*child)) {
                        table.mSuccessors.push_back(entryOf(first));
                    }
                }
            }
        }
        record.mCount = static_cast<uint32_t>(table.mSuccessors.size()) - record.mFirst;
        table.mEntries.push_back(record);
    }
    table.mNumNodes = count;
}

void Dlg::VisitNodesDepthFirst(const DlgObjID& startNodeID, VisitFunction visit, void* context) {
    DlgNode* start = FindNode(startNodeID);
    if (start == nullptr) {
        return;
    }
    WalkScratch& scratch = EnterWalk();
    struct LeaveWalk {
        int32_t& mDepth;
        ~LeaveWalk() { --mDepth; }
    } leave{mWalkDepth};
    std::vector<uint32_t>& marks = scratch.mMarks;
    if (++scratch.mNumber == 0) {
        // The numbers wrapped: forget every mark so no node looks visited by an old walk.
        std::fill(marks.begin(), marks.end(), 0u);
        scratch.mNumber = 1;
    }
    const uint32_t walk = scratch.mNumber;
    const uint32_t clears = mClearCount;
    if (marks.size() < static_cast<size_t>(mNodes.GetSize())) {
        marks.resize(static_cast<size_t>(mNodes.GetSize()), 0u);
    }
    scratch.mOutside.clear();
    scratch.mStack.clear();

    // A walk that another walk's callback starts after an edit leaves the stale table to the
    // walks that still read it, and reads the nodes. So does the first walk after an edit: the
    // table is rebuilt only when a dialog is walked again with nothing edited in between, so
    // that a dialog edited between every walk never pays for a table it cannot use.
    bool readNodes = false;
    if (!IsWalkTableCurrent()) {
        const uint64_t edits = DlgGraphEdits::Current();
        readNodes = mTableWalks != 0 || mStaleWalkEdits != edits;
        mStaleWalkEdits = edits;
        if (!readNodes) {
            BuildWalkTable();
        }
    }
    if (readNodes) {
        scratch.mStack.push_back(start);
        WalkObjects(scratch, walk, clears, nullptr, 0, visit, context);
        return;
    }
    const WalkTable& table = *mWalkTable;
    const int32_t count = table.mNumNodes;
    int32_t top = start->mDialogIndex;
    if (top < 0 || top >= count || mNodes[top].Get() != start) {
        const auto found = std::find(table.mNodes.begin() + count, table.mNodes.end(), start);
        if (found == table.mNodes.end()) {
            // A node of the index that no link names: its walk goes over the nodes.
            scratch.mStack.push_back(start);
            WalkObjects(scratch, walk, clears, nullptr, 0, visit, context);
            return;
        }
        top = static_cast<int32_t>(found - table.mNodes.begin());
    }
    if (marks.size() < table.mEntries.size()) {
        marks.resize(table.mEntries.size(), 0u);
    }
    struct LeaveTable {
        int32_t* mpCount;
        void Leave() {
            if (mpCount != nullptr) {
                --*mpCount;
                mpCount = nullptr;
            }
        }
        ~LeaveTable() { Leave(); }
    } leaveTable{&mTableWalks};
    ++mTableWalks;

    // The same walk as WalkObjects over the table: entries instead of nodes, marks by entry (an
    // entry below count is the node's place). The node count cannot change while the table is
    // current, so it bounds the visits as the object walk's does.
    const WalkTable::Entry* entries = table.mEntries.data();
    const int32_t* successors = table.mSuccessors.data();
    const uint64_t edits = table.mEdits;
    std::vector<int32_t>& stack = scratch.mEntryStack;
    stack.clear();
    int32_t visits = 0;
    while (visits < count) {
        int32_t entry = top;
        if (entry >= 0) {
            top = -1;
        } else if (!stack.empty()) {
            entry = stack.back();
            stack.pop_back();
        } else {
            break;
        }
        if (marks[static_cast<size_t>(entry)] == walk) {
            continue;
        }
        marks[static_cast<size_t>(entry)] = walk;
        ++visits;
        const WalkTable::Entry& record = entries[entry];
        visit(record.mID, context);
        if (clears != mClearCount) {
            // The callback emptied the dialog: the node and those still to be walked are gone.
            return;
        }
        if (DlgGraphEdits::Current() != edits) {
            // The callback edited links (of this dialog or another): from here on the walk
            // reads the nodes, beginning with this node's links as they are now. The nodes
            // still to be walked and the outside nodes visited move over to the object walk;
            // the places' marks are its own already.
            for (int32_t pending : stack) {
                scratch.mStack.push_back(table.mNodes[static_cast<size_t>(pending)]);
            }
            if (top >= 0) {
                scratch.mStack.push_back(table.mNodes[static_cast<size_t>(top)]);
            }
            for (size_t other = static_cast<size_t>(count); other < table.mEntries.size(); ++other) {
                if (marks[other] == walk) {
                    scratch.mOutside.push_back(table.mNodes[other]);
                }
                // These marks would stand for places the node array may now have.
                marks[other] = 0;
            }
            DlgNode* node = table.mNodes[static_cast<size_t>(entry)];
            leaveTable.Leave();
            WalkObjects(scratch, walk, clears, node, visits, visit, context);
            return;
        }
        for (uint32_t k = record.mFirst, end = record.mFirst + record.mCount; k < end; ++k) {
            if (top >= 0) {
                stack.push_back(top);
            }
            top = successors[k];
        }
    }
}

void Dlg::WalkObjects(WalkScratch& scratch, uint32_t walk, uint32_t clears, DlgNode* expand, int32_t visits,
                      VisitFunction visit, void* context) {
    std::vector<uint32_t>& marks = scratch.mMarks;
    // The nodes still to visit: a stack whose top is kept apart in `top` (null when the top is
    // in `stack` or there is none). Along a chain whose children link nowhere a node's
    // successor is pushed and taken straight back, so it never goes through the vector.
    std::vector<DlgNode*>& stack = scratch.mStack;
    DlgNode* top = nullptr;
    const auto push = [&stack, &top](DlgNode* node) {
        if (top != nullptr) {
            stack.push_back(top);
        }
        top = node;
    };
    // What a visited node leads to (CollectLinkedNodeIDs' order), pushed last first so that the
    // first is visited next: the first nodes of the children's chains, then mNext.
    const auto expandNode = [this, &push](const DlgNode* node) {
        if (!node->GetNext().mDlgObjID.IsNull()) {
            if (DlgNode* next = FindNextNode(*node)) {
                push(next);
            }
        }
        DlgChildSet* sets[DlgNode::kMaxChildSets] = {};
        for (int32_t s = const_cast<DlgNode*>(node)->GetChildSetArray(sets) - 1; s >= 0; --s) {
            const DCArray<Ptr<DlgChild>>& children = sets[s]->GetChildren();
            for (int32_t c = children.GetSize() - 1; c >= 0; --c) {
                const DlgChild* child = children[c].Get();
                if (child == nullptr || child->GetLink().mDlgObjID.IsNull()) {
                    continue;
                }
                if (DlgNode* first = FindLinkedNode(*child)) {
                    push(first);
                }
            }
        }
    };
    if (expand != nullptr) {
        expandNode(expand);
    }
    // Each node is visited once; the count (against the nodes there are now, which a callback
    // may add to) also bounds the walk.
    while (visits < mNodes.GetSize()) {
        DlgNode* node = top;
        if (node != nullptr) {
            top = nullptr;
        } else if (!stack.empty()) {
            node = stack.back();
            stack.pop_back();
        } else {
            break;
        }
        // A node is marked by its place in the node array, once that place is confirmed to hold
        // it; a node the index names that the array does not hold is remembered by address.
        // Marks are checked when a node is taken, not when it is pushed: within one walk a mark
        // is never taken back, so a pushed node that is visited by then is passed over just the
        // same, and pushing reads nothing of the node.
        const int32_t index = node->mDialogIndex;
        if (index >= 0 && index < mNodes.GetSize() && mNodes[index].Get() == node) {
            if (static_cast<size_t>(index) >= marks.size()) {
                marks.resize(static_cast<size_t>(mNodes.GetSize()), 0u);
            }
            if (marks[static_cast<size_t>(index)] == walk) {
                continue;
            }
            marks[static_cast<size_t>(index)] = walk;
        } else {
            if (std::find(scratch.mOutside.begin(), scratch.mOutside.end(), node) != scratch.mOutside.end()) {
                continue;
            }
            scratch.mOutside.push_back(node);
        }
        ++visits;
        const DlgObjID id = node->mDlgObjID;
        visit(id, context);
        if (clears != mClearCount) {
            // The callback emptied the dialog: the node and those still to be walked are gone.
            return;
        }
        expandNode(node);
    }
}

int32_t Dlg::GetChainContextType(const DlgObjID& startNodeID) {
    mChainContextTypeResult = DlgNodeLink::kUnspecified;
    VisitNodesDepthFirst(
        startNodeID,
        [](const DlgObjID& id, void* context) {
            Dlg* dialog = static_cast<Dlg*>(context);
            const DlgNode* node = dialog->FindNode(id);
            const uint32_t flags = node->GetClassFlags().mFlags;
            if ((flags & DlgNodeClass::kFlagAction) != 0) {
                dialog->mChainContextTypeResult = DlgNodeLink::kAction;
            } else if ((flags & DlgNodeClass::kFlagData) != 0) {
                dialog->mChainContextTypeResult = DlgNodeLink::kData;
            }
        },
        this);
    return mChainContextTypeResult;
}

DlgObjID Dlg::GetNextID(const DlgObjID& id) const {
    if (const DlgNode* node = FindNode(id)) {
        return node->GetNext().mDlgObjID;
    }
    if (const DlgChild* child = FindChild(id)) {
        return child->GetLink().mDlgObjID;
    }
    return DlgObjID();
}

DlgObjID Dlg::FindChainLastNodeID(const DlgObjID& nodeID) const {
    const DlgNode* node = FindNode(nodeID);
    if (node == nullptr) {
        return DlgObjID();
    }
    for (int32_t steps = MaxSteps(); steps > 0; --steps) {
        const DlgNode* next = FindNextNode(*node);
        if (next == nullptr) {
            return node->mDlgObjID;
        }
        node = next;
    }
    return DlgObjID();
}

DlgChild* Dlg::FindChildLinkingTo(const DlgObjID& nodeID) const {
    const DlgNode* node = FindNode(nodeID);
    if (node != nullptr && (node->mFlags.mFlags & DlgNode::kFlag_ChainFirst) != 0) {
        return FindChild(node->mPrev.mDlgObjID);
    }
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (folder) {
            if (DlgChild* child = folder->FindChildByFirstNode(nodeID)) {
                return child;
            }
        }
    }
    for (const Ptr<DlgNode>& owner : mNodes) {
        if ((owner->GetClassFlags().mFlags & DlgNodeClass::kFlagHasChildSets) == 0) {
            continue;
        }
        for (const auto& entry : owner->GetChildSetMap()) {
            if (DlgChild* child = entry.second->FindChildByFirstNode(nodeID)) {
                return child;
            }
        }
    }
    return nullptr;
}

DlgChild* Dlg::FindChainOwnerChild(const DlgObjID& nodeID) const {
    const DlgNode* node = FindNode(nodeID);
    for (int32_t steps = MaxSteps(); node != nullptr && steps > 0; --steps) {
        if ((node->mFlags.mFlags & DlgNode::kFlag_ChainFirst) != 0) {
            return FindChild(node->mPrev.mDlgObjID);
        }
        node = FindNode(node->mPrev.mDlgObjID);
    }
    return nullptr;
}

DlgNode* Dlg::FindNodeInChain(const DlgObjID& target, const DlgObjID& start, const DlgObjID& stop) const {
    DlgNode* node = FindNode(start);
    if (node == nullptr) {
        if (const DlgChild* child = FindChild(start)) {
            node = FindLinkedNode(*child);
        }
    }
    for (int32_t steps = MaxSteps(); node != nullptr && steps > 0; --steps) {
        if (node->mDlgObjID == stop) {
            return nullptr;
        }
        if (node->mDlgObjID == target) {
            return node;
        }
        node = FindNextNode(*node);
    }
    return nullptr;
}

DlgObjID Dlg::FindParentOfNode(const DlgObjID& nodeID) const {
    DlgObjID id = nodeID;
    const DlgNode* node = FindNode(id);
    for (int32_t steps = MaxSteps(); node != nullptr; --steps) {
        if (steps <= 0) {
            return DlgObjID();
        }
        id = node->mPrev.mDlgObjID;
        node = FindNode(id);
    }
    DlgNode* owner = nullptr;
    DlgFolder* folder = nullptr;
    FindChildOwner(id, owner, folder);
    return owner != nullptr ? owner->mDlgObjID : DlgObjID();
}

DlgObjID Dlg::FindNodeAfterWaitNode(const DlgObjID& startNodeID) const {
    const DlgNode* node = FindNode(startNodeID);
    if (node == nullptr) {
        return DlgObjID();
    }
    node = FindNextNode(*node);
    for (int32_t steps = MaxSteps(); node != nullptr && steps > 0; --steps) {
        if (node->GetType() == DlgNodeClass::eNodeWait) {
            return node->GetNext().mDlgObjID;
        }
        node = FindNextNode(*node);
    }
    return DlgObjID();
}

MetaClassDescription* Dlg::GetObjectClassDescription(const DlgObjID& id) const {
    if (id == mDlgObjID) {
        return GetMetaClassDescription<Dlg>();
    }
    if (DlgNode* node = FindNode(id)) {
        return node->GetObjectMetaClassDescription();
    }
    if (DlgFolder* folder = FindFolder(id)) {
        return folder->GetObjectMetaClassDescription();
    }
    if (DlgChild* child = FindChild(id)) {
        return child->GetObjectMetaClassDescription();
    }
    return nullptr;
}

void Dlg::CollectChildIDs(const DlgObjID& nodeID, Set<DlgObjID, DlgObjIDLess>& out) const {
    out.clear();
    if (const DlgNode* node = FindNode(nodeID)) {
        DCArray<DlgObjID> ids;
        node->CollectIDs(ids, false);
        for (const DlgObjID& id : ids) {
            out.insert(id);
        }
    }
}

void Dlg::CollectNodesOfType(DCArray<Ptr<DlgNode>>& out, int32_t nodeClass) {
    out.ClearElements();
    mpCollectedNodes = &out;
    mCollectNodeClass = nodeClass;
    for (const Ptr<DlgFolder>& folder : mFolders) {
        if (!folder) {
            continue;
        }
        for (const Ptr<DlgChild>& child : folder->GetChildren()) {
            VisitNodesDepthFirst(
                child->GetLink().mDlgObjID,
                [](const DlgObjID& id, void* context) {
                    Dlg* dialog = static_cast<Dlg*>(context);
                    DlgNode* node = dialog->FindNode(id);
                    const int32_t wanted = dialog->mCollectNodeClass;
                    const bool any = wanted < DlgNodeClass::eNodeChoices || wanted > DlgNodeClass::eNodeStats;
                    if (any || node->GetType() == wanted) {
                        dialog->mpCollectedNodes->Push(Ptr<DlgNode>(node));
                    }
                },
                this);
        }
    }
    mpCollectedNodes = nullptr;
    mCollectNodeClass = DlgNodeClass::eNodeClassAll;
}

void Dlg::VisitAll(const DlgObjID& id, VisitFunction visit, void* context) {
    // Pre-order over an explicit stack: an object, everything its child sets hold (each child
    // with what it leads to), then what the object leads to. Each object is visited once, so
    // links that loop end the walk instead of repeating it.
    struct Entry {
        DlgObjID mID;
        int32_t mDepth;
    };
    std::vector<Entry> stack;
    std::unordered_set<uint64_t> seen;
    stack.push_back({id, mChildSetDepth});
    const int32_t baseDepth = mChildSetDepth;
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        if (!seen.insert(entry.mID.GetValue()).second) {
            continue;
        }
        DlgNode* node = FindNode(entry.mID);
        DlgChild* child = node == nullptr ? FindChild(entry.mID) : nullptr;
        DlgFolder* folder = node == nullptr && child == nullptr ? FindFolder(entry.mID) : nullptr;
        if (node == nullptr && child == nullptr && folder == nullptr) {
            continue;
        }
        mChildSetDepth = entry.mDepth;
        visit(entry.mID, context);
        // Pushed in reverse: what the object leads to comes last.
        if (node != nullptr && !node->GetNext().mDlgObjID.IsNull()) {
            stack.push_back({node->GetNext().mDlgObjID, entry.mDepth});
        } else if (child != nullptr && !child->GetLink().mDlgObjID.IsNull()) {
            stack.push_back({child->GetLink().mDlgObjID, entry.mDepth});
        }
        DCArray<Ptr<DlgChildSet>> sets;
        if (folder != nullptr) {
            sets.Push(Ptr<DlgChildSet>(folder));
        } else if (node != nullptr) {
            node->GetChildSets(sets);
        }
        for (int32_t s = sets.GetSize() - 1; s >= 0; --s) {
            const DCArray<Ptr<DlgChild>>& children = sets[s]->GetChildren();
            for (int32_t c = children.GetSize() - 1; c >= 0; --c) {
                stack.push_back({children[c]->mDlgObjID, entry.mDepth + 1});
            }
        }
    }
    mChildSetDepth = baseDepth;
}

void Dlg::NoteSearchedID(const DlgObjID& nodeID) {
    if (const DlgNode* node = FindNode(nodeID)) {
        DCArray<DlgObjID> ids;
        node->CollectIDs(ids, true);
        for (const DlgObjID& id : ids) {
            if (id == mSearchID) {
                mbSearchFound = true;
            }
        }
    }
}

void Dlg::AddVisitedID(const DlgObjID& id) {
    mVisitedIDs.insert(id);
}

bool Dlg::FindPath(DCArray<DlgObjID>& path, const DlgObjID& target) const {
    path.ClearElements();
    // An explicit stack of (id, depth); each object is entered once.
    struct Entry {
        DlgObjID mID;
        int32_t mDepth;
    };
    std::vector<Entry> stack;
    std::unordered_set<uint64_t> seen;
    std::vector<DlgObjID> trail;
    trail.push_back(mDlgObjID);
    if (target == mDlgObjID) {
        path.Push(mDlgObjID);
        return true;
    }
    for (int32_t index = GetNumFolders() - 1; index >= 0; --index) {
        if (mFolders[index]) {
            stack.push_back({mFolders[index]->mDlgObjID, 1});
        }
    }
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        if (!seen.insert(entry.mID.GetValue()).second) {
            continue;
        }
        trail.resize(static_cast<size_t>(entry.mDepth));
        trail.push_back(entry.mID);
        if (entry.mID == target) {
            for (const DlgObjID& id : trail) {
                path.Push(id);
            }
            return true;
        }
        std::vector<DlgObjID> next;
        if (const DlgFolder* folder = FindFolder(entry.mID)) {
            for (const Ptr<DlgChild>& child : folder->GetChildren()) {
                next.push_back(child->mDlgObjID);
            }
        } else if (DlgNode* node = FindNode(entry.mID)) {
            DCArray<Ptr<DlgChildSet>> sets;
            node->GetChildSets(sets);
            for (const Ptr<DlgChildSet>& set : sets) {
                for (const Ptr<DlgChild>& child : set->GetChildren()) {
                    next.push_back(child->mDlgObjID);
                }
            }
            if (FindNextNode(*node) != nullptr) {
                next.push_back(node->GetNext().mDlgObjID);
            }
        } else if (const DlgChild* child = FindChild(entry.mID)) {
            if (FindLinkedNode(*child) != nullptr) {
                next.push_back(child->GetLink().mDlgObjID);
            }
        }
        for (auto it = next.rbegin(); it != next.rend(); ++it) {
            stack.push_back({*it, entry.mDepth + 1});
        }
    }
    return false;
}

void Dlg::SyncAllPropsParents() {
    for (Ptr<DlgNode>& node : mNodes) {
        node->SyncUserPropsParents();
        for (const auto& entry : node->GetChildSetMap()) {
            for (const Ptr<DlgChild>& child : entry.second->GetChildren()) {
                child->SyncUserPropsParents();
            }
        }
    }
}
