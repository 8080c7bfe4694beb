/*
 * Builds, copies and frees the contexts of a dialog run and gives access to the state they share.
 * The root constructor settles the id and the state set and makes the two counted holders and the
 * Lua table; CopyFrom, which the deriving constructor calls, passes these on by reference, so a
 * budget or request written through one context is read through its relatives. Holder contents
 * appear lazily through GetInstanceProps and GetRequests, while FindRequests only looks. Visit
 * counts live in the state set instead. A dry run calls SaveRequests, then RestoreRequests, then
 * FreeRequestSnapshot.
 */
#include "GameEngine/Dialog/Runtime/DlgContext.h"

#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include "lua.h"

#include <algorithm>
#include <cstdio>
#include <memory>

// The holders shared by every context of one dialog instance; their contents are made on first
// use and freed with the last context.
struct DlgContext::InstancePropsHolder {
    AtomicRefCount mRefCount;
    std::unique_ptr<PropertySet> mpProps;
};

struct DlgContext::RequestHolder {
    AtomicRefCount mRefCount;
    std::unique_ptr<DlgRequestQueue> mpQueue;
};

template <>
struct PtrTraits<DlgContext::InstancePropsHolder>
    : PtrHookCountedDeleting<DlgContext::InstancePropsHolder, &DlgContext::InstancePropsHolder::mRefCount> {};
template <>
struct PtrTraits<DlgContext::RequestHolder>
    : PtrHookCountedDeleting<DlgContext::RequestHolder, &DlgContext::RequestHolder::mRefCount> {};

namespace {

// Not owned. While it is null, a root context made without a generator of its own gets no new id.
UID::Generator* gDefaultGenerator = nullptr;

// Adds the reference that one context holds; each Share must be matched by one Drop. Null passes
// through, as for a context made by the default constructor.
template <typename Holder>
Holder* Share(Holder* holder) {
    if (holder != nullptr) {
        PtrTraits<Holder>::AdjustRefCount(holder, 1);
    }
    return holder;
}

template <typename Holder>
void Drop(Holder*& holder) {
    // The field is cleared before the count goes down, so nothing that runs during the holder's
    // deletion can reach it through this field.
    Holder* old = holder;
    holder = nullptr;
    if (old != nullptr) {
        PtrTraits<Holder>::AdjustRefCount(old, -1);
    }
}

} // namespace

Handle<PropertySet> DlgGetDialogStateProps() {
    return PropertySetCache::GetOrCreateCached(Symbol(DlgContext::kDialogStateName));
}

void DlgContextVisitor::VisitContext(const Ptr<DlgContext>&) {}
void DlgContextVisitor::VisitNodeInstance(const Ptr<DlgNodeInstance>&) {}
void DlgContextVisitor::VisitChildInstance(const Ptr<DlgChildInstance>&) {}

void DlgContext::SetDefaultGenerator(UID::Generator* generator) {
    gDefaultGenerator = generator;
}

DlgContext::DlgContext() = default;

DlgContext::DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator,
                       PropertySet* stateProps)
    : mMode(mode) {
    if (generator == nullptr) {
        generator = gDefaultGenerator;
    }
    if (generator != nullptr) {
        miUniqueID = generator->GetNextUniqueID(true);
    }
    // The lock is taken only for the shared state; a set passed in is held as a bare pointer. If
    // the shared state does not load, mpStateProps stays null and IncrementVisitCount does
    // nothing.
    if (stateProps == nullptr) {
        mhStateLock = DlgGetDialogStateProps();
        if (mhStateLock.EnsureLoaded()) {
            stateProps = mhStateLock.GetObject();
        }
    }
    mpStateProps = stateProps;
    mhDlg = dlg;
    mpInstanceProps = Share(new InstancePropsHolder());
    mpRequests = Share(new RequestHolder());
    if (lua_State* state = ScriptManager::GetState()) {
        lua_newtable(state);
        mUserTable = LuaReference::Create(state, -1);
        // The reference keeps the table alive, so the stack slot can go and the Lua stack ends at
        // its former height.
        lua_pop(state, 1);
    }
}

DlgContext::DlgContext(const DlgContext& parent, const Handle<Dlg>& dlg) {
    // CopyFrom also sets mhDlg, so it has to come before the override.
    CopyFrom(parent);
    if (!dlg.IsEmpty()) {
        mhDlg = dlg;
    }
}

DlgContext::~DlgContext() {
    mUserTable.Reset();
    mVisitors.ClearElements();
    ReleaseHolders();
}

void DlgContext::ReleaseHolders() {
    Drop(mpRequests);
    Drop(mpInstanceProps);
}

void DlgContext::CopyFrom(const DlgContext& other) {
    if (&other == this) {
        return;
    }
    miUniqueID = other.miUniqueID;
    mpStateProps = other.mpStateProps;
    mhStateLock = other.mhStateLock;
    mhDlg = other.mhDlg;
    mMode = other.mMode;
    // New references are taken before the old ones are dropped. If two contexts already share a
    // holder, its count goes 2, 3, 2.
    InstancePropsHolder* props = Share(other.mpInstanceProps);
    RequestHolder* requests = Share(other.mpRequests);
    ReleaseHolders();
    mpInstanceProps = props;
    mpRequests = requests;
    mVisitors = other.mVisitors;
    // Reset, not copied: the visitors have yet to see this context, even if they have seen the one
    // it was copied from.
    mbVisitorsNotified = false;
    mUserTable = other.mUserTable;
}

void DlgContext::SetDlg(const Handle<Dlg>& dlg) {
    mhDlg = dlg;
}

Dlg* DlgContext::GetDlg() const {
    return !mhDlg.IsEmpty() && mhDlg.EnsureLoaded() ? mhDlg.GetObject() : nullptr;
}

void DlgContext::AcceptVisitor(const Ptr<DlgContextVisitor>&) {}

void DlgContext::NotifyVisitors() {
    if (mbVisitorsNotified) {
        return;
    }
    // A visitor may add visitors to this context: walk a copy.
    DCArray<Ptr<DlgContextVisitor>> visitors = mVisitors;
    for (int32_t index = 0; index < visitors.GetSize(); ++index) {
        AcceptVisitor(visitors[index]);
    }
    mbVisitorsNotified = true;
}

void DlgContext::NotifyVisitorsOf(DlgContext& child) {
    DCArray<Ptr<DlgContextVisitor>> visitors = mVisitors;
    for (int32_t index = 0; index < visitors.GetSize(); ++index) {
        child.AcceptVisitor(visitors[index]);
    }
    mbVisitorsNotified = true;
}

Ptr<DlgContextVisitor> DlgContext::AddVisitor(DlgContextVisitorFactory& factory) {
    Ptr<DlgContextVisitor> visitor;
    factory.CreateVisitor(visitor);
    if (!visitor) {
        return visitor;
    }
    // The ordering loop below does not remove duplicates, so a visitor that is already listed has
    // to be caught here.
    for (int32_t index = 0; index < mVisitors.GetSize(); ++index) {
        if (mVisitors[index].Get() == visitor.Get()) {
            return visitor;
        }
    }
    // Kept in ascending pointer order: the new visitor moves down from the end to its place.
    mVisitors.Push(visitor);
    // With 0x10 and 0x30 listed, a new 0x20 starts at index 2, swaps with 0x30 and stops at index
    // 1, because 0x10 is not greater.
    for (int32_t index = mVisitors.GetSize() - 1;
         index > 0 && mVisitors[index - 1].Get() > mVisitors[index].Get(); --index) {
        std::swap(mVisitors[index - 1], mVisitors[index]);
    }
    return visitor;
}

Symbol DlgContext::GetContextSymbol() const {
    // The longest 32-bit value, -2147483648, takes 12 bytes with its terminator. Id 42 gives
    // "DlgContext42"; contexts derived from one root share the id and so the symbol.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", miUniqueID);
    Symbol symbol("DlgContext");
    symbol.Concat(digits);
    return symbol;
}

// --- Instance properties ---

PropertySet* DlgContext::GetInstanceProps() {
    if (mpInstanceProps == nullptr) {
        return nullptr;
    }
    // The set hangs on the holder, not on the context, so whichever context asks first creates it
    // for its relatives too.
    if (!mpInstanceProps->mpProps) {
        mpInstanceProps->mpProps = std::make_unique<PropertySet>();
    }
    return mpInstanceProps->mpProps.get();
}

bool DlgContext::GetInstanceBool(uint64_t key) {
    PropertySet* props = GetInstanceProps();
    const bool* value = props != nullptr ? props->GetKeyValue<bool>(Symbol(key)) : nullptr;
    return value != nullptr && *value;
}

void DlgContext::SetInstanceBool(uint64_t key, bool value) {
    if (PropertySet* props = GetInstanceProps()) {
        props->SetKeyValue<bool>(Symbol(key), value);
    }
}

void DlgContext::AddDeferredScript(const String& text) {
    PropertySet* props = GetInstanceProps();
    if (props == nullptr) {
        return;
    }
    const Symbol key(kDeferredScriptsKey);
    auto* scripts = props->GetKeyValue<DCArray<String>>(key);
    if (scripts == nullptr) {
        props->SetKeyValue(key, DCArray<String>());
        // Looked up again so that the push below changes the list stored in the set, not a
        // temporary. Scripts keep the order they were added in, repeats included.
        scripts = props->GetKeyValue<DCArray<String>>(key);
    }
    if (scripts != nullptr) {
        scripts->Push(text);
    }
}

void DlgContext::GetDeferredScripts(DCArray<String>& out) {
    PropertySet* props = GetInstanceProps();
    if (const auto* scripts =
            props != nullptr ? props->GetKeyValue<DCArray<String>>(Symbol(kDeferredScriptsKey)) : nullptr) {
        // Replaces what out held; without a stored list out is left as it was. The stored list is
        // not emptied.
        out = *scripts;
    }
}

void DlgContext::SetNodeBudget(int32_t budget) {
    if (PropertySet* props = GetInstanceProps()) {
        props->SetKeyValue<int32_t>(Symbol(kNodeBudgetKey), budget);
    }
}

int32_t DlgContext::GetNodeBudget() {
    PropertySet* props = GetInstanceProps();
    const int32_t* budget = props != nullptr ? props->GetKeyValue<int32_t>(Symbol(kNodeBudgetKey)) : nullptr;
    return budget != nullptr ? *budget : kNoBudget;
}

int32_t DlgContext::ConsumeNodeBudget() {
    const int32_t budget = GetNodeBudget();
    if (budget == kNoBudget) {
        return kNoBudget;
    }
    // A budget of 2 yields 1, 0, -1 on successive calls: the count runs on below zero, and the
    // caller decides when it is spent.
    SetNodeBudget(budget - 1);
    return budget - 1;
}

// --- Visit counts ---

DlgVisitCountMap* DlgContext::GetVisitCounts(PropertySet& state) {
    const Symbol key(kVisitCountsKey);
    auto* counts = state.GetKeyValue<DlgVisitCountMap>(key);
    if (counts == nullptr) {
        state.SetKeyValue(key, DlgVisitCountMap());
        counts = state.GetKeyValue<DlgVisitCountMap>(key);
    }
    return counts;
}

void DlgContext::IncrementVisitCount(const DlgObjID& node) {
    if (mpStateProps == nullptr) {
        return;
    }
    if (DlgVisitCountMap* counts = GetVisitCounts(*mpStateProps)) {
        // A node without an entry starts from 0, so its first run stores 1.
        ++(*counts)[node];
    }
}

int32_t DlgContext::GetVisitCount(const DlgObjID& node) const {
    return GetVisitCountRef(mpStateProps, node);
}

void DlgContext::ResetVisitCount(PropertySet& state, const DlgObjID& node) {
    if (auto* counts = state.GetKeyValue<DlgVisitCountMap>(Symbol(kVisitCountsKey))) {
        // Erasing is enough, since GetVisitCountRef reads a missing entry as 0.
        counts->erase(node);
    }
}

const int32_t& DlgContext::GetVisitCountRef(PropertySet* state, const DlgObjID& node) {
    // Static because the function returns a reference, which must outlive the call. A reference to
    // a found entry points into the map itself and is good only while that entry exists.
    static const int32_t kZero = 0;
    Handle<PropertySet> shared;
    if (state == nullptr) {
        shared = DlgGetDialogStateProps();
        state = shared.EnsureLoaded() ? shared.GetObject() : nullptr;
    }
    const auto* counts =
        state != nullptr ? state->GetKeyValue<DlgVisitCountMap>(Symbol(kVisitCountsKey)) : nullptr;
    if (counts == nullptr) {
        return kZero;
    }
    auto found = counts->find(node);
    return found != counts->end() ? found->second : kZero;
}

// --- Requests ---

DlgRequestQueue* DlgContext::GetRequests() {
    if (mpRequests == nullptr) {
        return nullptr;
    }
    if (!mpRequests->mpQueue) {
        mpRequests->mpQueue = std::make_unique<DlgRequestQueue>();
    }
    return mpRequests->mpQueue.get();
}

DlgRequestQueue* DlgContext::FindRequests() const {
    return mpRequests != nullptr ? mpRequests->mpQueue.get() : nullptr;
}

void DlgContext::RequestStop(int32_t priority) {
    if (DlgRequestQueue* queue = GetRequests()) {
        queue->Push(DlgRequest::eDlgRequest_Stop, priority);
    }
}

bool DlgContext::IsHaltRequested() const {
    const DlgRequestQueue* queue = FindRequests();
    const DlgRequest* head = queue != nullptr ? queue->GetHead() : nullptr;
    // Only the head counts: a halt queued behind another request is not reported.
    return head != nullptr && head->mKind == DlgRequest::eDlgRequest_Halt;
}

DlgContext::RequestSnapshot* DlgContext::SaveRequests() {
    // The caller owns the snapshot and must release it with FreeRequestSnapshot; a plain delete
    // would leak mpCopy, as the struct has no destructor.
    auto* snapshot = new RequestSnapshot();
    if (DlgRequestQueue* queue = FindRequests()) {
        snapshot->mbHadQueue = true;
        snapshot->mpCopy = new DlgRequestQueue();
        snapshot->mpCopy->CopyFrom(*queue);
    }
    return snapshot;
}

void DlgContext::RestoreRequests(const RequestSnapshot& snapshot) {
    if (snapshot.mbHadQueue && snapshot.mpCopy != nullptr) {
        if (DlgRequestQueue* queue = GetRequests()) {
            // Copies again, so the snapshot stays intact and still has to be freed.
            queue->CopyFrom(*snapshot.mpCopy);
        }
    } else if (DlgRequestQueue* queue = FindRequests()) {
        // No queue existed at the save, so one created since is emptied but stays allocated in the
        // shared holder.
        queue->Clear();
    }
}

void DlgContext::FreeRequestSnapshot(RequestSnapshot* snapshot) {
    if (snapshot != nullptr) {
        delete snapshot->mpCopy;
        delete snapshot;
    }
}

// --- Scripts ---

void DlgContext::BindScriptEnvironment(lua_State* state, int functionIndex) {
    if (state == nullptr) {
        return;
    }
    // Made absolute first, because the pushes below would shift a negative index.
    const int function = lua_absindex(state, functionIndex);
    // In a chunk made by lua_load the first upvalue is _ENV; in another closure it is whatever
    // that one captured first. When there is none, Lua pushes nothing, so returning here leaves
    // the stack balanced.
    if (lua_getupvalue(state, function, 1) == nullptr) {
        return;
    }
    const int previous = lua_gettop(state);
    lua_createtable(state, 0, 1);
    mUserTable.Push(state);
    // Set before the metatable is attached; afterwards __newindex would send the write to the
    // previous environment, and `self` would leak into it.
    lua_setfield(state, -2, "self");
    lua_createtable(state, 0, 2);
    lua_pushvalue(state, previous);
    lua_setfield(state, -2, "__index");
    lua_pushvalue(state, previous);
    lua_setfield(state, -2, "__newindex");
    lua_setmetatable(state, -2);
    // Pops the new environment, and the next line pops the previous one. Binding the same function
    // again stacks another layer, whose `self` hides the earlier one.
    lua_setupvalue(state, function, 1);
    lua_pop(state, 1);
}
