// DlgContext: what every running dialog object shares with the objects it makes. A dialog
// instance is a context, and so is each node instance and child instance it creates; each is
// derived by copying its parent. A context carries the dialog-instance id, the dialog resource
// being walked, the mode (1 executing; 2 evaluating; 3 evaluating while still counting visits),
// the state set that holds node visit counts, and three things shared by every context of one
// dialog instance: the instance properties (paused flags, deferred scripts, node budget), the
// request queue, and the Lua table scripts see as `self`.
//
// Invariants: contexts derived from one another share one instance-property holder and one
// request holder (counted; created with the root, their contents on first use) and name the
// same Lua table. A derived context copies the id, the state set, the mode and the visitor list
// of its parent at the moment it is made; visitors added to the parent later are not seen.
//
// Lifetime: counted through Ptr (atomic count, deleted at zero, derived classes included). The
// state set is owned elsewhere: the shared dialog state ("all_dlg_state.prop", kept loaded by
// the context's lock on it) or a set the caller keeps alive for the context's life.
//
// Threads: main thread only (the counts are atomic, nothing else is shared).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/UID.h"
#include "GameEngine/Dialog/Model/DlgFwd.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "GameEngine/Script/LuaReference.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

struct lua_State;
class PropertySet;
class DlgRequestQueue;
class DlgContextVisitor;
class DlgContextVisitorFactory;

// The visit counts of a state set: node id -> number of runs.
using DlgVisitCountMap = Map<DlgObjID, int32_t, DlgObjIDLess>;

class DlgContext : public UID::Owner {
public:
    enum Mode : int32_t { eMode_Execute = 1, eMode_Evaluate = 2, eMode_EvaluateCountingVisits = 3 };

    // Instance-property keys (shared by every context of a dialog instance).
    static constexpr uint64_t kPausedKey = 0x42CA2E3E63975535ull; // "is_paused"
    static constexpr uint64_t kPausedByManagerKey = 0xEB63D3CB5B066643ull;
    static constexpr uint64_t kDeferredScriptsKey = 0xBB1D0FC3E2122D6Full;
    static constexpr uint64_t kNodeBudgetKey = 0xBDC424915F989737ull;
    // State-set key of the visit-count map.
    static constexpr uint64_t kVisitCountsKey = 0x7EBBC20E25B47A96ull;
    static constexpr int32_t kNoBudget = -999;
    // The shared dialog state of every context made without a state set of its own.
    static constexpr const char kDialogStateName[] = "all_dlg_state.prop";

    // Id -1, mode 1, no state set, no shared holders, no Lua table.
    DlgContext();
    // The root of a dialog run: a new id from generator (the default generator when null; id
    // -1 without one), the state set (the shared dialog state when null), new shared holders
    // and a new empty Lua table.
    DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator, PropertySet* stateProps);
    // A context derived from parent; it walks dlg when dlg is not empty, else the parent's dialog.
    DlgContext(const DlgContext& parent, const Handle<Dlg>& dlg);
    DlgContext(const DlgContext&) = delete;
    DlgContext& operator=(const DlgContext&) = delete;
    ~DlgContext() override;

    void CopyFrom(const DlgContext& other);
    void SetDlg(const Handle<Dlg>& dlg);
    const Handle<Dlg>& GetDlgHandle() const { return mhDlg; }
    // The dialog, loaded on demand; null when it does not load.
    Dlg* GetDlg() const;
    int32_t GetMode() const { return mMode; }
    void SetMode(int32_t mode) { mMode = mode; }
    PropertySet* GetStateProps() const { return mpStateProps; }

    // Visitors (see DlgContextVisitor). This context's own AcceptVisitor does nothing.
    virtual void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor);
    // Shows this context to every visitor, once per context.
    void NotifyVisitors();
    // Shows child to every visitor of this context (each call shows it again).
    void NotifyVisitorsOf(DlgContext& child);
    Ptr<DlgContextVisitor> AddVisitor(DlgContextVisitorFactory& factory);
    const DCArray<Ptr<DlgContextVisitor>>& GetVisitors() const { return mVisitors; }

    // "DlgContext" followed by the id in decimal, as a Symbol.
    Symbol GetContextSymbol() const;

    // The shared instance properties, created on first use; null for a context without holders.
    PropertySet* GetInstanceProps();
    bool GetInstanceBool(uint64_t key);
    void SetInstanceBool(uint64_t key, bool value);
    void AddDeferredScript(const String& text);
    void GetDeferredScripts(DCArray<String>& out);
    void SetNodeBudget(int32_t budget);
    int32_t GetNodeBudget();
    // One node instance's worth of budget: kNoBudget (stores nothing) without a budget or with a
    // budget of kNoBudget, else the budget less one (stored).
    int32_t ConsumeNodeBudget();

    void IncrementVisitCount(const DlgObjID& node);
    int32_t GetVisitCount(const DlgObjID& node) const;
    // The map in state, created empty when absent (or of another type).
    static DlgVisitCountMap* GetVisitCounts(PropertySet& state);
    static void ResetVisitCount(PropertySet& state, const DlgObjID& node);
    // The count in state, or in the shared dialog state when null; a shared 0 when none.
    static const int32_t& GetVisitCountRef(PropertySet* state, const DlgObjID& node);

    // The shared request queue, created on first use; null for a context without holders.
    DlgRequestQueue* GetRequests();
    // The queue when it exists (never creates it).
    DlgRequestQueue* FindRequests() const;
    void RequestStop(int32_t priority);
    bool IsHaltRequested() const;

    // A copy of the request queue to put back after a dry run.
    struct RequestSnapshot {
        bool mbHadQueue = false;
        DlgRequestQueue* mpCopy = nullptr;
    };
    RequestSnapshot* SaveRequests();
    void RestoreRequests(const RequestSnapshot& snapshot);
    static void FreeRequestSnapshot(RequestSnapshot* snapshot);

    // Gives the Lua function at index an environment whose `self` is this context's table and
    // whose other names read and write through to the function's previous environment.
    void BindScriptEnvironment(lua_State* state, int functionIndex);
    const LuaReference& GetUserTable() const { return mUserTable; }

    // The generator a root context uses when given none (the dialog manager's, while it exists).
    static void SetDefaultGenerator(UID::Generator* generator);

    AtomicRefCount mRefCount;

private:
    struct InstancePropsHolder;
    struct RequestHolder;
    friend struct PtrTraits<InstancePropsHolder>;
    friend struct PtrTraits<RequestHolder>;

    void ReleaseHolders();

    PropertySet* mpStateProps = nullptr;
    // Keeps the shared dialog state loaded while this context uses it.
    HandleLock<PropertySet> mhStateLock;
    InstancePropsHolder* mpInstanceProps = nullptr;
    RequestHolder* mpRequests = nullptr;
    int32_t mMode = eMode_Execute;
    HandleLock<Dlg> mhDlg;
    bool mbVisitorsNotified = false;
    // Ordered by pointer value, each visitor once.
    DCArray<Ptr<DlgContextVisitor>> mVisitors;
    LuaReference mUserTable;
};

template <>
struct PtrTraits<DlgContext> : PtrHookCountedDeleting<DlgContext, &DlgContext::mRefCount> {};

// The shared dialog state set, created empty in the memory cache when absent; empty without a
// cache.
Handle<PropertySet> DlgGetDialogStateProps();
