// DlgVisitorNodeCallback: a visitor that hands every node an evaluation run passes, with the id of
// the context that passed it, to the delegates of its ring. Nothing in the dialog system attaches
// it; it is there for code that wants to watch a run node by node.
//
// Threads: main thread only.
#pragma once

#include "Core/Delegate/Callbacks.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class DlgNode;

// A visited node (not owned) and the id of the visiting context; {null, -1} when made.
struct DlgNodeAndInstanceID {
    static void DescribeMeta(MetaClassBuilder<DlgNodeAndInstanceID>& meta) { meta.DefaultObjectFunctions(); }

    DlgNode* mpNode = nullptr;
    int32_t mInstanceID = -1;
};
ENGINE_TYPE_NAME(DlgNodeAndInstanceID);

class DlgVisitorNodeCallback : public DlgContextVisitor {
public:
    void VisitContext(const Ptr<DlgContext>& context) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

    // Called with a DlgNodeAndInstanceID per node passed.
    Callbacks mCallbacks;
};

class DlgVisitorNodeCallbackFactory : public DlgContextVisitorFactory {
public:
    void CreateVisitor(Ptr<DlgContextVisitor>& out) override;
    // The one factory of the class.
    static DlgVisitorNodeCallbackFactory& Get();
};
