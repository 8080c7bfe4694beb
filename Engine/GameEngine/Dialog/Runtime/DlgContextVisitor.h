// DlgContextVisitor: watchers attached to a dialog context that are shown every context (dialog
// instance, node instance, child instance) a run creates; evaluation runs find nodes and collect
// properties through them. Visitors are made by factories, one static factory per visitor
// class, so that a context can be given a new visitor of a chosen kind.
//
// Lifetime: counted through Ptr (atomic count, deleted at zero through the virtual destructor).
// Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class DlgContext;
class DlgNodeInstance;
class DlgChildInstance;

class DlgContextVisitor {
public:
    DlgContextVisitor() = default;
    DlgContextVisitor(const DlgContextVisitor&) = delete;
    DlgContextVisitor& operator=(const DlgContextVisitor&) = delete;
    virtual ~DlgContextVisitor() = default;

    // A dialog instance offers itself here; the base does nothing.
    virtual void VisitContext(const Ptr<DlgContext>& context);
    // Every node-instance kind ends here unless a visitor handles its kind; the base does nothing.
    virtual void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitChildInstance(const Ptr<DlgChildInstance>& instance);

    AtomicRefCount mRefCount;
    // Visit calls received (counted by the visitors that implement a visit).
    int32_t mNumVisits = 0;
};

template <>
struct PtrTraits<DlgContextVisitor>
    : PtrHookCountedDeleting<DlgContextVisitor, &DlgContextVisitor::mRefCount> {};

ENGINE_TYPE_NAME(DlgContextVisitor);

class DlgContextVisitorFactory {
public:
    // Makes a new visitor of the factory's class into out (releasing what out held).
    virtual void CreateVisitor(Ptr<DlgContextVisitor>& out) = 0;

protected:
    ~DlgContextVisitorFactory() = default;
};
