// DlgNodeChainContext: one strategy object per chain-context type (1 unspecified, 2 action,
// 3 data) that knows which node kinds may stand in a chain of that type. The values are the
// chain-context type of nodes and the required type of links; running a dialog never consults
// them, they serve the validation of chains. The dialog-tree manager registers the three when it
// is made.
//
// Invariants: the registry holds at most one context per type id; the contexts are static
// objects that live for the process.
//
// Threads: main thread only (the registry is unguarded).
#pragma once

#include "Core/Ptr.h"
#include "GameEngine/Dialog/Model/DlgConditions.h"
#include "GameEngine/Dialog/Model/DlgFwd.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class DlgNodeChainContext {
public:
    virtual ~DlgNodeChainContext() = default;

    virtual int32_t GetTypeID() const = 0;
    // Whether the chain holding node may exist in this context.
    virtual bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& node) const = 0;
    // The test for node kinds allowed in this context.
    virtual void GetNodeCriteria(DlgNodeCriteria& out, const Handle<Dlg>& dlg,
                                 const DlgObjID& node) const = 0;
    virtual void GetChainNodeCriteria(const Handle<Dlg>& dlg, const DlgObjID& chainNode,
                                      DlgNodeCriteria& out) const = 0;
    void GetChainNodeCriteria2(const Handle<Dlg>& dlg, const DlgObjID& chainNode,
                               DlgNodeCriteria& out) const {
        GetChainNodeCriteria(dlg, chainNode, out);
    }
    virtual bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& node) const = 0;
    virtual bool CanJoinChain(const Handle<Dlg>& dlg, const DlgObjID& chainNode,
                              const DlgObjID& node) const = 0;
    bool CanJoinChain2(const Handle<Dlg>& dlg, const DlgObjID& chainNode, const DlgObjID& node) const {
        return CanJoinChain(dlg, chainNode, node);
    }

    // Empties the registry, then enters the unspecified, action and data contexts.
    static void RegisterContexts();
    // The context of typeID, or null.
    static const DlgNodeChainContext* Find(int32_t typeID);
    // Validating builds: each registered context sits under its own type id (so no id has two).
    static void ValidateRegistry();
    // The chain-context type of the chain holding node: 1 without a dialog or a first node.
    static int32_t DetermineChainType(const Handle<Dlg>& dlg, const DlgObjID& node);
};

ENGINE_TYPE_NAME(DlgNodeChainContext);

// The contexts live for the process: a reference to one counts nothing.
template <>
struct PtrTraits<DlgNodeChainContext> : PtrHookNone<DlgNodeChainContext> {};
