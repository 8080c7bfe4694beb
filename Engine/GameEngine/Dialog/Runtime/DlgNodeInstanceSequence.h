// The Sequence and Parallel node instances. Each time its dialog reaches it, a Sequence picks one
// element of its main order (in element order or shuffled, each element used as often as its
// repeat count allows), frames it with the chains of its visible "pre" and "post" elements, and
// runs those chains one after another as nested dialogs. What it has played survives between
// visits in the dialog state: the position in the main order, the uses left per element, the
// completed cycles, the finished flag and the element that ended the last shuffle. A Parallel
// starts the chains of all its elements that are visible when the visit begins, each in an
// executor of its own, and is done when all of them are.
//
// Invariants: the saved state is written after every change and read back by the next visit's
// instance; saved data that no longer fits the node is dealt afresh. A Sequence is never left
// Pending by a chain that could not start. mExecutors of a Parallel has one entry per entry of
// mElements.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceOrganizer.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

class DlgNodeSequence;

class DlgNodeInstanceSequence : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    // What is saved per element: its id and the uses it has left (-1 unlimited, 0 used up).
    struct ElemInstanceData {
        static void DescribeMeta(MetaClassBuilder<ElemInstanceData>& meta);

        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };
    class ElemInstance : public DlgChildInstance {
    public:
        using DlgChildInstance::DlgChildInstance;
        ElemInstanceData mElemData;
    };
    using ElemArray = DCArray<Ptr<ElemInstance>>;
    using ElemDataArray = DCArray<ElemInstanceData>;

    // Indexes of the saved state among the node's state keys, with their suffixes.
    enum StateKey : int32_t {
        eKey_CompleteCycles = 1,
        eKey_CurElemIndex = 2,
        eKey_Finished = 4,
        eKey_FinalShuffle = 5,
        eKey_ElemData = 6,
        eKey_ElemUsesInCycle = 7,
        eKey_ElemDataPre = 8,
        eKey_ElemDataPost = 9,
    };

    using DlgNodeInstance::DlgNodeInstance;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    void Initialize() override;
    int32_t Update() override;
    void GetActiveInstance(Ptr<DlgNodeInstance>& out) override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;
    void Terminate() override;
    void GetSubInstance(Ptr<DlgInstance>& out) override;
    bool FindNextChild(DlgObjID& outChildID) override;
    void LoadRuntimeState() override;
    void SaveRuntimeState() override;
    bool HasRuntimeState() override;
    void RegisterStateKeys() override;
    bool IsVisible(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& context) override;
    bool IsDownstreamVisible() override;
    DlgObjID ChooseChain(int32_t mode, DlgObjID& outChildID, bool notifyVisitors, bool notifyAndMark,
                         Handle<Dlg>* inoutDlg) override;

    // Deals a new order (fresh uses, index 0); the finished flag and the cycles stay.
    bool ResetElements() override {
        RebuildElementOrder();
        return true;
    }

    bool IsCurrentElementPlayable();
    bool AdvanceElement();
    bool ConsumeElementPlay(bool recordUse);
    void RebuildElementOrder();
    bool HasInvalidUnlimitedPlays();
    bool ElementStateMatchesNode();

    int32_t mCurElemIndex = 0;
    int32_t mCompleteCycles = 0;
    bool mbFinished = false;
    int32_t mElemUsesInCycle = 0;
    DlgObjID mFinalShuffleID;
    ElemArray mElements;
    ElemArray mPreElements;
    ElemArray mPostElements;
    DCArray<DlgObjID> mRunQueue;

private:
    DlgNodeSequence* GetSequence() const;
    bool IsPlayable(ElemInstance& element);
    // The first node of element's chain; the null id when its child is gone.
    DlgObjID FirstNodeOf(ElemInstance& element);
    Ptr<ElemInstance> MakeElement(const DlgObjID& childID);
    // Starts the next queued chain; false when the queue is empty.
    bool StartNextQueued(int32_t& result);
};

ENGINE_TYPE_NAME_AS(DlgNodeInstanceSequence::ElemInstanceData, "DlgNodeInstanceSequence::ElemInstanceData");
ENGINE_TYPE_NAME_AS(DlgNodeInstanceSequence::ElemInstance, "DlgNodeInstanceSequence::ElemInstance");

template <>
struct PtrTraits<DlgNodeInstanceSequence::ElemInstance>
    : PtrHookCountedDeleting<DlgNodeInstanceSequence::ElemInstance,
                             &DlgNodeInstanceSequence::ElemInstance::mRefCount> {};

class DlgNodeInstanceParallel : public DlgNodeInstance {
public:
    struct ElemInstanceData {
        static void DescribeMeta(MetaClassBuilder<ElemInstanceData>& meta);

        DlgObjID mElemID;
    };
    class ElemInstance : public DlgChildInstance {
    public:
        using DlgChildInstance::DlgChildInstance;
        ElemInstanceData mElemData;
    };

    using DlgNodeInstance::DlgNodeInstance;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    void Initialize() override;
    int32_t Update() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;
    void Terminate() override;
    void GetSubInstance(Ptr<DlgInstance>& out) override;
    bool IsDownstreamVisible() override;

    // One element instance and one executor per element visible now.
    void BuildElementInstances();
    // Validating builds: the node instance's own check, one executor per element and each
    // executor's own invariants.
    void Validate() const override;

    DCArray<Ptr<ElemInstance>> mElements;
    std::vector<std::unique_ptr<DlgExecutor>> mExecutors;
};

ENGINE_TYPE_NAME_AS(DlgNodeInstanceParallel::ElemInstanceData, "DlgNodeInstanceParallel::ElemInstanceData");
ENGINE_TYPE_NAME_AS(DlgNodeInstanceParallel::ElemInstance, "DlgNodeInstanceParallel::ElemInstance");

template <>
struct PtrTraits<DlgNodeInstanceParallel::ElemInstance>
    : PtrHookCountedDeleting<DlgNodeInstanceParallel::ElemInstance,
                             &DlgNodeInstanceParallel::ElemInstance::mRefCount> {};
