// DlgVisitorPropCollector: the visitor of evaluation runs that merges the object properties of
// every node and child the run passes into one set. The Choices runtime uses it to gather what a
// choice shows (its user properties and those of the chain it leads to), filtered to the keys a
// presentation file names.
//
// Invariants: mhKeyFilter names mKeyFilter for the visitor's whole life. A key met later
// overwrites the value of the same key met earlier.
//
// Threads: main thread only.
#pragma once

#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

class DlgVisitorPropCollector : public DlgContextVisitor {
public:
    DlgVisitorPropCollector();

    void VisitContext(const Ptr<DlgContext>& context) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;
    void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override;
    // Imports props into mProps, through the filter when it names any key of its own.
    void AddProps(PropertySet& props);

    PropertySet mProps;
    // The keys to collect; empty: every key.
    PropertySet mKeyFilter;
    Handle<PropertySet> mhKeyFilter;
    // Which object properties are read (DlgObjectProps kinds); the creator sets it.
    int32_t mPropsKind = 0;
};

class DlgVisitorPropCollectorFactory : public DlgContextVisitorFactory {
public:
    void CreateVisitor(Ptr<DlgContextVisitor>& out) override;
    // The one factory of the class.
    static DlgVisitorPropCollectorFactory& Get();
};
