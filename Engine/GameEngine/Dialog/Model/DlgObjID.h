// Identity of dialog objects: the ordering DlgObjIDLess of DlgObjID (the id itself is a value
// record of Meta/Types/ValueTypeDescriptions.h), the polymorphic base DlgObjIDOwner that every identified
// dialog object carries, DlgNodeLink (an id naming another object plus the chain-context type the link
// requires) and DlgChainHead (an identified object that links to the first node of a chain).
//
// Invariants: a default id is the null id 0x988D0903F713877B; DlgObjID::Generate always answers
// the Symbol of the empty text (0), the same value every time, distinct from the null id. Ids
// read from a resource keep their stored values. An id is stored as its Symbol's 64 bits.
//
// Threads: plain values; used by the thread that owns the dialog (the main thread, or the
// loader thread before the dialog is published).
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <atomic>
#include <cstdint>

// The process-wide count of edits to what a dialog's depth-first walk follows: a node's mNext, a
// chain head's mLink, a child set's children, an object's own id (through SetDlgObjID or a
// renewal), and a dialog's node array and node index. Every such edit, in any dialog, adds one;
// a dialog's walk table (Dlg) remembers the count it was built at and is stale once the count
// moved. Counting all dialogs together spares every object a pointer to its dialog; an edit
// elsewhere only costs the next walk a rebuild. An id written straight into the public mDlgObjID
// is not counted: a node's id, once the node is in a dialog, is set through SetDlgObjID (the
// dialog's index does not follow either write; only the walk's reported ids differ). Any thread (a loader
// thread fills a dialog before it is published): the count is atomic, read and bumped relaxed.
namespace DlgGraphEdits {
inline std::atomic<uint64_t> gCount{1};
inline void Note() {
    gCount.fetch_add(1, std::memory_order_relaxed);
}
inline uint64_t Current() {
    return gCount.load(std::memory_order_relaxed);
}
} // namespace DlgGraphEdits

// Orders ids by the unsigned value of their Symbol.
struct DlgObjIDLess {
    bool operator()(const DlgObjID& left, const DlgObjID& right) const {
        return left.GetValue() < right.GetValue();
    }
};
ENGINE_TYPE_NAME(DlgObjIDLess);

// The base part that holds an object's own id. Code holding only this part reaches the concrete
// class through GetObjectMetaClassDescription and the complete object through
// GetMetaObjectPointer.
class DlgObjIDOwner {
public:
    DlgObjIDOwner() = default;
    explicit DlgObjIDOwner(const DlgObjID& id) : mDlgObjID(id) {}
    DlgObjIDOwner(const DlgObjIDOwner&) = default;
    DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
    virtual ~DlgObjIDOwner() = default;

    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    const DlgObjID& GetDlgObjID() const { return mDlgObjID; }
    void SetDlgObjID(const DlgObjID& id) {
        mDlgObjID = id;
        DlgGraphEdits::Note();
    }

    // MetaOperation_RenewDlgObjIDs: a generated id, then the operation over every member.
    static int32_t MetaRenewIDs(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgObjIDOwner>& meta);

    DlgObjID mDlgObjID;
};
ENGINE_TYPE_NAME(DlgObjIDOwner);

// A reference to another dialog object: the id names that object, not the link.
class DlgNodeLink : public DlgObjIDOwner {
public:
    // Chain-context types.
    static constexpr int32_t kUnspecified = 1;
    static constexpr int32_t kAction = 2;
    static constexpr int32_t kData = 3;

    DlgNodeLink() = default;
    DlgNodeLink(const DlgObjID& id, int32_t requiredType)
        : DlgObjIDOwner(id), mRequiredCCType(requiredType) {}
    DlgNodeLink(const DlgNodeLink&) = default;
    DlgNodeLink& operator=(const DlgNodeLink&) = default;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    // MetaOperation_RenewDlgObjIDs: succeeds and keeps the id (it names another object).
    static void DescribeMeta(MetaClassBuilder<DlgNodeLink>& meta);

    int32_t mRequiredCCType = kUnspecified;
};
ENGINE_TYPE_NAME(DlgNodeLink);

class DlgNode;

// What a link's id last resolved to in its dialog's node index (Dlg::FindNode): the node found
// for mKey while the index was at version mIndexVersion. Index versions are process-wide and
// never reused, and a dialog takes a new one whenever an index entry is replaced or the index
// is cleared, so a target whose version is the dialog's current one and whose key is the
// link's id as it is now names exactly the node a lookup would find, and that node is alive
// (nodes are freed only with the index). Anything else (an edited id, a replaced entry, a
// target filled by another dialog) is a miss, and the lookup is done again.
//
// Not part of the object's data: not reflected, never compared, and a copy starts empty.
// Threads: the dialog's thread (its lookups fill targets).
struct DlgLinkTarget {
    DlgLinkTarget() = default;
    DlgLinkTarget(const DlgLinkTarget&) noexcept {}
    DlgLinkTarget& operator=(const DlgLinkTarget&) noexcept {
        Forget();
        return *this;
    }
    void Forget() {
        mKey = 0;
        mIndexVersion = 0;
        mpNode = nullptr;
    }

    uint64_t mKey = 0;
    // 0: nothing remembered (no dialog has version 0).
    uint64_t mIndexVersion = 0;
    DlgNode* mpNode = nullptr;
};

// An identified object that heads a chain: mLink names the chain's first node. mLink is written
// only through the setters and assignment, which count the edit (DlgGraphEdits).
class DlgChainHead : public DlgObjIDOwner {
public:
    // newID: the own id is generated instead of null.
    explicit DlgChainHead(bool newID = false);
    DlgChainHead(const DlgChainHead&) = default;
    DlgChainHead& operator=(const DlgChainHead& other) {
        DlgObjIDOwner::operator=(other);
        mLink = other.mLink;
        mLinkTarget = other.mLinkTarget;
        DlgGraphEdits::Note();
        return *this;
    }

    MetaClassDescription* GetObjectMetaClassDescription() override;
    static void DescribeMeta(MetaClassBuilder<DlgChainHead>& meta);

    const DlgNodeLink& GetLink() const { return mLink; }
    void SetLink(const DlgNodeLink& link) {
        mLink = link;
        DlgGraphEdits::Note();
    }
    void SetLinkID(const DlgObjID& id) {
        mLink.mDlgObjID = id;
        DlgGraphEdits::Note();
    }

    // What mLink resolved to last (Dlg::FindLinkedNode).
    mutable DlgLinkTarget mLinkTarget;

private:
    DlgNodeLink mLink;
};
ENGINE_TYPE_NAME(DlgChainHead);

namespace DlgMeta {

// Runs MetaOperation_RenewDlgObjIDs on an object of description: the class's own function, else
// the member-wise walk (which runs this same rule on every member).
int32_t RenewIDs(void* object, MetaClassDescription* description);
// The member-wise walk of MetaOperation_RenewDlgObjIDs, the default of a class without its own.
int32_t RenewIDsOfMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);

} // namespace DlgMeta
