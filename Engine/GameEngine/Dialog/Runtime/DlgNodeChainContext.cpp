/*
 * Decides which dialog nodes may stand together in a chain. One class holds the rules for action
 * and data chains; the other works out the type of the chain in question and passes the question
 * on to the matching typed context. RegisterContexts fills the table that Find reads, and until it
 * has run the lookups give null, which the unspecified context takes as no restriction. The
 * contexts hold no changing state, so the same static objects serve every dialog.
 */
#include "GameEngine/Dialog/Runtime/DlgNodeChainContext.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNode.h"

#include <iterator>

namespace {

// Class-flag bits of node kinds: the kin of the action category, any chain, the data category,
// a chain of the node's own type.
constexpr uint32_t kAnyChain = 0x02;
constexpr uint32_t kOwnTypedChain = 0x08;

// Null for an empty handle as well as for a dialog that fails to load, so callers have one case to
// test.
Dlg* ChainDialog(const Handle<Dlg>& dlg) {
    return !dlg.IsEmpty() && dlg.EnsureLoaded() ? dlg.GetObject() : nullptr;
}

// The action (category bit 0x01, type 2) and data (0x04, type 3) contexts.
class TypedContext final : public DlgNodeChainContext {
public:
    TypedContext(int32_t type, uint32_t categoryBit) : mType(type), mBit(categoryBit) {}

    int32_t GetTypeID() const override { return mType; }

    // Walks back to the chain's first node, then forward, testing each node on the way. This is
    // stricter than IsNodeAllowed for kinds with kAnyChain: in the data context (type 3, bit 0x04)
    // a node with flags 0x02 and chain type 2 fails here but is allowed there.
    bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& node) const override {
        Dlg* dialog = ChainDialog(dlg);
        DlgNode* current = dialog != nullptr ? dialog->FindNode(node) : nullptr;
        // Back to the chain's first node; the walk is bounded by the node count, so a loop of
        // mPrev links ends.
        for (int32_t steps = 0;
             current != nullptr && (current->mFlags.mFlags & DlgNode::kFlag_ChainFirst) == 0; ++steps) {
            // In a dialog of 3 nodes, steps 0 to 2 may follow a link and step 3 gives null. A
            // missing previous node also gives null, and either way the chain is invalid.
            current = steps < dialog->GetNumNodes() ? dialog->FindNode(current->mPrev.mDlgObjID) : nullptr;
        }
        if (current == nullptr) {
            return false;
        }
        // The bound ends a loop of next links too. Such a chain counts as valid if every node
        // visited passes.
        for (int32_t steps = 0; current != nullptr && steps <= dialog->GetNumNodes(); ++steps) {
            const uint32_t flags = current->GetClassFlags().mFlags;
            const bool typed =
                (flags & (kAnyChain | kOwnTypedChain)) != 0 && current->mChainContextTypeID == mType;
            if (!typed && (flags & mBit) == 0) {
                return false;
            }
            current = dialog->FindNode(current->GetNext().mDlgObjID);
        }
        return true;
    }

    // Ignores the dialog and node, which is why GetChainNodeCriteria can pass empty ones. The mask
    // is 0x0B for action (0x01, 0x02, 0x08) and 0x0E for data (0x04, 0x02, 0x08). It describes
    // kinds only and carries no chain type of a single node.
    void GetNodeCriteria(DlgNodeCriteria& out, const Handle<Dlg>&, const DlgObjID&) const override {
        out.ClearClasses();
        out.mClassFlags.mFlags = mBit | kAnyChain | kOwnTypedChain;
        out.mTestType.mVal = DlgNodeCriteria::eRequired;
        out.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
        out.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
        out.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
    }

    void GetChainNodeCriteria(const Handle<Dlg>&, const DlgObjID&, DlgNodeCriteria& out) const override {
        GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
    }

    bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& id) const override {
        Dlg* dialog = ChainDialog(dlg);
        DlgNode* node = dialog != nullptr ? dialog->FindNode(id) : nullptr;
        if (node == nullptr) {
            return false;
        }
        const uint32_t flags = node->GetClassFlags().mFlags;
        if ((flags & kAnyChain) != 0 ||
            ((flags & kOwnTypedChain) != 0 && node->mChainContextTypeID == mType)) {
            return true;
        }
        // A node with no chain type yet is allowed whatever its kind. In the data context, flags
        // 0x01 with type 1 pass, but flags 0x01 with type 2 fail, because 0x01 and 0x04 share no
        // bit.
        return node->mChainContextTypeID == DlgNodeLink::kUnspecified || (flags & mBit) != 0;
    }

    bool CanJoinChain(const Handle<Dlg>& dlg, const DlgObjID&, const DlgObjID& node) const override {
        return IsNodeAllowed(dlg, node);
    }

private:
    int32_t mType;
    uint32_t mBit;
};

// Indexed by type id; slot 0 stays null because the ids start at 1.
const DlgNodeChainContext* gChainContexts[4] = {};

// Gives null and not the unspecified context for an untyped chain. UnspecifiedContext calls
// whatever this returns, so getting itself back would recurse without end.
const DlgNodeChainContext* TypedFor(const Handle<Dlg>& dlg, const DlgObjID& node) {
    const int32_t type = DlgNodeChainContext::DetermineChainType(dlg, node);
    return type != DlgNodeLink::kUnspecified ? DlgNodeChainContext::Find(type) : nullptr;
}

class UnspecifiedContext final : public DlgNodeChainContext {
public:
    int32_t GetTypeID() const override { return DlgNodeLink::kUnspecified; }

    bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& node) const override {
        const DlgNodeChainContext* typed = TypedFor(dlg, node);
        return typed == nullptr || typed->IsChainValid(dlg, node);
    }

    void GetNodeCriteria(DlgNodeCriteria& out, const Handle<Dlg>& dlg, const DlgObjID& node) const override {
        const DlgNodeChainContext* typed =
            ChainDialog(dlg) != nullptr && node.GetValue() != DlgObjID().GetValue() ? TypedFor(dlg, node)
                                                                                    : nullptr;
        // Reached with a typed context only when there is both a dialog and a real node id;
        // otherwise no class is required.
        if (typed != nullptr) {
            typed->GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
        } else {
            out.ClearClasses();
        }
    }

    void GetChainNodeCriteria(const Handle<Dlg>& dlg, const DlgObjID& chainNode,
                              DlgNodeCriteria& out) const override {
        if (const DlgNodeChainContext* typed = TypedFor(dlg, chainNode)) {
            typed->GetChainNodeCriteria(dlg, chainNode, out);
        } else {
            GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
        }
    }

    // Asks only that the node exists in the dialog, since no chain is named here whose type could
    // limit it.
    bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& node) const override {
        Dlg* dialog = ChainDialog(dlg);
        return dialog != nullptr && dialog->FindNode(node) != nullptr;
    }

    bool CanJoinChain(const Handle<Dlg>& dlg, const DlgObjID& chainNode,
                      const DlgObjID& node) const override {
        const DlgNodeChainContext* typed = TypedFor(dlg, chainNode);
        return typed == nullptr || typed->CanJoinChain(dlg, chainNode, node);
    }
};

} // namespace

// The statics are built on the first call; later calls refill the table with the same objects, so
// pointers from Find stay good.
void DlgNodeChainContext::RegisterContexts() {
    static const UnspecifiedContext sUnspecified;
    static const TypedContext sAction(DlgNodeLink::kAction, 0x01);
    static const TypedContext sData(DlgNodeLink::kData, 0x04);
    for (const DlgNodeChainContext*& entry : gChainContexts) {
        entry = nullptr;
    }
    gChainContexts[DlgNodeLink::kUnspecified] = &sUnspecified;
    gChainContexts[DlgNodeLink::kAction] = &sAction;
    gChainContexts[DlgNodeLink::kData] = &sData;
}

void DlgNodeChainContext::ValidateRegistry() {
    for (int32_t typeID = 0; typeID < static_cast<int32_t>(std::size(gChainContexts)); ++typeID) {
        const DlgNodeChainContext* context = gChainContexts[typeID];
        ENGINE_VALIDATE_CHECK(context == nullptr || context->GetTypeID() == typeID,
                              "each registered chain context sits under its own type id");
    }
}

const DlgNodeChainContext* DlgNodeChainContext::Find(int32_t typeID) {
    // The bound 4 is the length of gChainContexts and has to change with it.
    return typeID >= 0 && typeID < 4 ? gChainContexts[typeID] : nullptr;
}

// The type is read from the chain's first node, so every node of a chain leads to the same answer.
int32_t DlgNodeChainContext::DetermineChainType(const Handle<Dlg>& dlg, const DlgObjID& node) {
    Dlg* dialog = ChainDialog(dlg);
    DlgNode* first = dialog != nullptr ? dialog->FindChainFirstNode(node) : nullptr;
    return first != nullptr ? dialog->GetChainContextType(first->mDlgObjID) : DlgNodeLink::kUnspecified;
}
