/*
 * Runs a node's elements as nested dialogs, either one main element per visit between framing
 * chains (Sequence) or side by side (Parallel). A Sequence keeps a play order, a cursor and
 * remaining uses per element; ChooseChain reads them, spends a use in the counting modes and moves
 * the cursor on. That bookkeeping is written to the state property set, so Initialize must run
 * first to restore or build it. Update then queues the first node of each chain and plays the
 * queue through mExecutor. Parallel saves nothing: it picks its visible elements in Initialize,
 * gives each its own executor and is done once those executors hold no instances.
 */
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceSequence.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "Meta/PropertySets/PropertySet.h"

namespace dlg_sequence_detail {

using Element = DlgNodeSequence::Element;

bool IsNull(const DlgObjID& id) {
    return id.GetValue() == DlgObjID().GetValue();
}

// These two modes spend element uses and record visits. In the others ChooseChain takes no use,
// although it may still move the cursor to a playable element.
bool CountsVisits(int32_t mode) {
    return mode == DlgContext::eMode_Execute || mode == DlgContext::eMode_EvaluateCountingVisits;
}

// The uses an element starts with: -1 for unlimited, 1 to 6 for the counted repeats. Any other
// value (the "max plus one" marker included) gives one use.
int32_t InitialUses(int32_t repeat) {
    if (repeat == Element::eIndefinitely) {
        return -1;
    }
    if (repeat >= Element::eOne && repeat <= Element::eSix) {
        // Relies on eOne to eSix being consecutive: the value two places after eOne gives 2 + 1 =
        // 3 uses.
        return repeat - Element::eOne + 1;
    }
    return 1;
}

// One row per saved value. RegisterStateKeys walks this table, while saving and loading look keys
// up by index, so a new saved value needs a row here as well as a line in both SaveRuntimeState
// and LoadRuntimeState.
constexpr struct {
    int32_t mIndex;
    const char* mSuffix;
} kStateKeys[] = {
    {DlgNodeInstanceSequence::eKey_CompleteCycles, "complete cycles"},
    {DlgNodeInstanceSequence::eKey_CurElemIndex, "cur elem index"},
    {DlgNodeInstanceSequence::eKey_Finished, "finished"},
    {DlgNodeInstanceSequence::eKey_FinalShuffle, "final shuffle"},
    {DlgNodeInstanceSequence::eKey_ElemData, "elem data"},
    {DlgNodeInstanceSequence::eKey_ElemUsesInCycle, "elem uses in cycle"},
    {DlgNodeInstanceSequence::eKey_ElemDataPre, "elem data pre"},
    {DlgNodeInstanceSequence::eKey_ElemDataPost, "elem data post"},
};

// Takes the savable part of each element instance and keeps the order, so the saved array also
// records the play order, shuffled or not.
DlgNodeInstanceSequence::ElemDataArray DataOf(const DlgNodeInstanceSequence::ElemArray& elements) {
    DlgNodeInstanceSequence::ElemDataArray data;
    for (const Ptr<DlgNodeInstanceSequence::ElemInstance>& element : elements) {
        data.Push(element->mElemData);
    }
    return data;
}

} // namespace dlg_sequence_detail

void DlgNodeInstanceSequence::ElemInstanceData::DescribeMeta(MetaClassBuilder<ElemInstanceData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ElemInstanceData::mElemID>("mElemID")
        .Member<&ElemInstanceData::miCurNumUsesRemaining>("miCurNumUsesRemaining");
}

void DlgNodeInstanceParallel::ElemInstanceData::DescribeMeta(MetaClassBuilder<ElemInstanceData>& meta) {
    meta.DefaultObjectFunctions().Member<&ElemInstanceData::mElemID>("mElemID");
}

// --- Sequence ---

DlgNodeSequence* DlgNodeInstanceSequence::GetSequence() const {
    // Null when there is no node or it is of another kind; callers test for this before using the
    // model.
    return dynamic_cast<DlgNodeSequence*>(GetNode());
}

void DlgNodeInstanceSequence::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

// Leaves the use count for the caller to set: RebuildElementOrder fills it from the element's
// repeat setting, and LoadRuntimeState overwrites the whole data block with the saved one.
Ptr<DlgNodeInstanceSequence::ElemInstance> DlgNodeInstanceSequence::MakeElement(const DlgObjID& childID) {
    Ptr<ElemInstance> element(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), GetNode(), childID));
    element->BindVisibilityConditions();
    element->mElemData.mElemID = childID;
    return element;
}

// The new instance joins none of the three element groups, so spending or marking the groups'
// elements does not touch it.
Ptr<DlgChildInstance> DlgNodeInstanceSequence::CreateChildInstance(const DlgObjID& childID) {
    return Ptr<DlgChildInstance>(MakeElement(childID).Get());
}

// Every field is reset before loading, so a value that is absent from the saved state keeps its
// starting value instead of one from an earlier run.
void DlgNodeInstanceSequence::Initialize() {
    DlgNodeInstance::Initialize();
    mState = eNodeInstanceState_Pending;
    mCurElemIndex = 0;
    mCompleteCycles = 0;
    mElemUsesInCycle = 0;
    mbFinished = false;
    mFinalShuffleID = DlgObjID();
    // The keys must be on the node before HasRuntimeState, which looks its key up there.
    RegisterStateKeys();
    if (HasRuntimeState()) {
        LoadRuntimeState();
    } else {
        RebuildElementOrder();
    }
    DlgObjID child;
    // Evaluate mode spends no use; it only settles the cursor on a playable element, rebuilding
    // the order if needed. The save afterwards stores that position even when ChooseChain had no
    // reason to save.
    ChooseChain(eMode_Evaluate, child, false, false, nullptr);
    SaveRuntimeState();
}

void DlgNodeInstanceSequence::RegisterStateKeys() {
    DlgNode* node = GetNode();
    if (node == nullptr) {
        return;
    }
    for (const auto& key : dlg_sequence_detail::kStateKeys) {
        // The keys sit on the node model and not on this instance, so an earlier instance of the
        // same node may already have added them.
        if (node->mStatePropKeys.find(key.mIndex) == node->mStatePropKeys.end()) {
            node->AddStatePropKey(node->mDlgObjID.mID, key.mIndex, String(key.mSuffix));
        }
    }
}

// The cycle count stands for the whole set: SaveRuntimeState writes all values together, so when
// this key exists the others were written as well.
bool DlgNodeInstanceSequence::HasRuntimeState() {
    DlgNode* node = GetNode();
    PropertySet* state = GetStateProps();
    return node != nullptr && state != nullptr &&
           state->ExistKey(node->GetStatePropKey(eKey_CompleteCycles), true);
}

// Called after each change to the order, cursor or uses. AdvanceElement does not save its own last
// step, so its callers must do so.
void DlgNodeInstanceSequence::SaveRuntimeState() {
    DlgNode* node = GetNode();
    PropertySet* state = GetStateProps();
    if (node == nullptr || state == nullptr) {
        return;
    }
    state->SetKeyValue(node->GetStatePropKey(eKey_CompleteCycles), mCompleteCycles);
    state->SetKeyValue(node->GetStatePropKey(eKey_CurElemIndex), mCurElemIndex);
    state->SetKeyValue(node->GetStatePropKey(eKey_Finished), mbFinished);
    state->SetKeyValue(node->GetStatePropKey(eKey_FinalShuffle), mFinalShuffleID);
    state->SetKeyValue(node->GetStatePropKey(eKey_ElemData), dlg_sequence_detail::DataOf(mElements));
    state->SetKeyValue(node->GetStatePropKey(eKey_ElemUsesInCycle), mElemUsesInCycle);
    state->SetKeyValue(node->GetStatePropKey(eKey_ElemDataPre), dlg_sequence_detail::DataOf(mPreElements));
    state->SetKeyValue(node->GetStatePropKey(eKey_ElemDataPost), dlg_sequence_detail::DataOf(mPostElements));
}

void DlgNodeInstanceSequence::LoadRuntimeState() {
    DlgNode* node = GetNode();
    PropertySet* state = GetStateProps();
    if (node == nullptr || state == nullptr) {
        return;
    }
    // Values of another class than the one written are ignored.
    if (const int32_t* value = state->GetKeyValue<int32_t>(node->GetStatePropKey(eKey_CompleteCycles))) {
        mCompleteCycles = *value;
    }
    if (const int32_t* value = state->GetKeyValue<int32_t>(node->GetStatePropKey(eKey_CurElemIndex))) {
        mCurElemIndex = *value;
    }
    if (const int32_t* value = state->GetKeyValue<int32_t>(node->GetStatePropKey(eKey_ElemUsesInCycle))) {
        mElemUsesInCycle = *value;
    }
    if (const bool* value = state->GetKeyValue<bool>(node->GetStatePropKey(eKey_Finished))) {
        mbFinished = *value;
    }
    if (const DlgObjID* value = state->GetKeyValue<DlgObjID>(node->GetStatePropKey(eKey_FinalShuffle))) {
        mFinalShuffleID = *value;
    }
    // The groups are emptied first. If one of the three saved arrays is absent, all of them stay
    // empty, and the next ChooseChain on an unfinished sequence finds no current element and has
    // AdvanceElement rebuild the order.
    mElements.ClearElements();
    mPreElements.ClearElements();
    mPostElements.ClearElements();
    const auto* main = state->GetKeyValue<ElemDataArray>(node->GetStatePropKey(eKey_ElemData));
    const auto* pre = state->GetKeyValue<ElemDataArray>(node->GetStatePropKey(eKey_ElemDataPre));
    const auto* post = state->GetKeyValue<ElemDataArray>(node->GetStatePropKey(eKey_ElemDataPost));
    if (main == nullptr || pre == nullptr || post == nullptr) {
        return;
    }
    const struct {
        const ElemDataArray* mpData;
        ElemArray* mpInto;
    } groups[] = {{main, &mElements}, {pre, &mPreElements}, {post, &mPostElements}};
    for (const auto& group : groups) {
        for (const ElemInstanceData& data : *group.mpData) {
            Ptr<ElemInstance> element = MakeElement(data.mElemID);
            // Replaces the id and the remaining uses together, so a partly played element resumes
            // with the count it had.
            element->mElemData = data;
            group.mpInto->Push(element);
        }
    }
    // Saved data is kept only while it still fits the node. A rebuild restores full uses and puts
    // the cursor back to 0, but the cycle count, the finished flag and the last shuffled id stay
    // as loaded.
    if (HasInvalidUnlimitedPlays() || !ElementStateMatchesNode()) {
        RebuildElementOrder();
    }
}

// Unlimited plays (-1) are legitimate in two cases: the element repeats indefinitely, or it is the
// last one of a sequence that repeats its final element. Any other -1, such as on an element set
// to three repeats, makes the loaded state invalid, as does an entry whose child is not an
// Element.
bool DlgNodeInstanceSequence::HasInvalidUnlimitedPlays() {
    DlgNodeSequence* sequence = GetSequence();
    for (int32_t index = 0; index < mElements.GetSize(); ++index) {
        auto* element = dynamic_cast<dlg_sequence_detail::Element*>(mElements[index]->GetChild());
        if (element == nullptr) {
            return true;
        }
        const bool lastRepeating = sequence != nullptr &&
                                   sequence->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal &&
                                   index == mElements.GetSize() - 1;
        if (mElements[index]->mElemData.miCurNumUsesRemaining == -1 &&
            element->mRepeat != dlg_sequence_detail::Element::eIndefinitely && !lastRepeating) {
            return true;
        }
    }
    return false;
}

bool DlgNodeInstanceSequence::ElementStateMatchesNode() {
    DlgNodeSequence* sequence = GetSequence();
    if (sequence == nullptr) {
        // With no sequence there is nothing to compare against, so the state is accepted.
        return true;
    }
    // The total catches added or removed elements; the lambda below then checks that each saved id
    // still exists and sits in the right group. Order within a group is not compared, so a
    // shuffled order survives loading.
    if (mElements.GetSize() + mPreElements.GetSize() + mPostElements.GetSize() !=
        sequence->mElements.GetNumChildren()) {
        return false;
    }
    auto matches = [&](const ElemArray& group, auto wanted) {
        for (const Ptr<ElemInstance>& entry : group) {
            auto* element = dynamic_cast<dlg_sequence_detail::Element*>(
                sequence->mElements.FindChild(entry->mElemData.mElemID));
            if (element == nullptr || !wanted(element->mPlayPosition)) {
                return false;
            }
        }
        return true;
    };
    return matches(mElements,
                   [](int32_t position) {
                       return position != dlg_sequence_detail::Element::ePre &&
                              position != dlg_sequence_detail::Element::ePost;
                   }) &&
           matches(mPreElements,
                   [](int32_t position) { return position == dlg_sequence_detail::Element::ePre; }) &&
           matches(mPostElements,
                   [](int32_t position) { return position == dlg_sequence_detail::Element::ePost; });
}

// Starts a new cycle with fresh instances and full uses. The main order is first, middle, last,
// whatever the order in the model: children marked last, unspecified, first are played as first,
// unspecified, last. Pre and post elements stay out of the main order and are queued separately by
// Update. Pointers or references to the old element instances must not be relied on after this
// call.
void DlgNodeInstanceSequence::RebuildElementOrder() {
    mElements.ClearElements();
    mPreElements.ClearElements();
    mPostElements.ClearElements();
    DlgNodeSequence* sequence = GetSequence();
    if (sequence != nullptr) {
        ElemArray first;
        ElemArray middle;
        ElemArray last;
        for (int32_t index = 0; index < sequence->mElements.GetNumChildren(); ++index) {
            auto* element = dynamic_cast<dlg_sequence_detail::Element*>(sequence->mElements.GetChild(index));
            if (element == nullptr) {
                continue;
            }
            Ptr<ElemInstance> instance = MakeElement(element->mDlgObjID);
            instance->mElemData.miCurNumUsesRemaining = dlg_sequence_detail::InitialUses(element->mRepeat);
            switch (element->mPlayPosition) {
            case dlg_sequence_detail::Element::eUnspecified:
                middle.Push(instance);
                break;
            case dlg_sequence_detail::Element::eFirst:
                first.Push(instance);
                break;
            case dlg_sequence_detail::Element::eLast:
                last.Push(instance);
                break;
            case dlg_sequence_detail::Element::ePre:
                mPreElements.Push(instance);
                break;
            case dlg_sequence_detail::Element::ePost:
                mPostElements.Push(instance);
                break;
            default:
                break;
            }
        }
        for (const Ptr<ElemInstance>& instance : first) {
            mElements.Push(instance);
        }
        if (sequence->mPlaybackMode == DlgNodeSequence::eSequential) {
            for (const Ptr<ElemInstance>& instance : middle) {
                mElements.Push(instance);
            }
        } else if (sequence->mPlaybackMode == DlgNodeSequence::eShuffle) {
            // With a single middle element the redraw below could never end, because that element
            // would be the only one to draw. Hence the minimum of two.
            const bool avoidRepeat = middle.GetSize() >= 2 && !dlg_sequence_detail::IsNull(mFinalShuffleID);
            bool firstDraw = true;
            while (middle.GetSize() > 0) {
                int32_t drawn =
                    static_cast<int32_t>(GetGlobalRandom().Next() % static_cast<uint32_t>(middle.GetSize()));
                // The element that ended the last order does not open the next one.
                while (firstDraw && avoidRepeat &&
                       middle[drawn]->mElemData.mElemID.GetValue() == mFinalShuffleID.GetValue()) {
                    drawn = static_cast<int32_t>(GetGlobalRandom().Next() %
                                                 static_cast<uint32_t>(middle.GetSize()));
                }
                // Only the opening draw is restricted. With A, B, C and C played last before, the
                // draw repeats until it gives A or B; C may then follow at any later place.
                firstDraw = false;
                // Draw and remove: each element enters the order once, and the range of the next
                // draw shrinks by one.
                mElements.Push(middle[drawn]);
                middle.RemoveElement(drawn);
            }
            // Must run before the eLast elements are appended: at this point the tail of mElements
            // is the last shuffled element, which is the one the next shuffle must not open with.
            // firstDraw is still true when there was nothing to shuffle, and the old id is then
            // kept.
            if (!firstDraw) {
                mFinalShuffleID = mElements[mElements.GetSize() - 1]->mElemData.mElemID;
            }
        }
        for (const Ptr<ElemInstance>& instance : last) {
            mElements.Push(instance);
        }
        // The tail of the complete order, an eLast element if there is one, gets unlimited uses.
        // The cursor therefore stays on it for as long as it is visible.
        if (sequence->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal &&
            mElements.GetSize() > 0) {
            mElements[mElements.GetSize() - 1]->mElemData.miCurNumUsesRemaining = -1;
        }
    }
    mCurElemIndex = 0;
    mElemUsesInCycle = 0;
    SaveRuntimeState();
}

// Playable means visible and not used up. A count of 0 is spent, and -1 is unlimited. The element
// instance itself serves as the context for its conditions.
bool DlgNodeInstanceSequence::IsPlayable(ElemInstance& element) {
    auto* child = dynamic_cast<dlg_sequence_detail::Element*>(element.GetChild());
    if (child == nullptr || !element.IsVisible(*child, Ptr<DlgContext>(&element))) {
        return false;
    }
    const int32_t uses = element.mElemData.miCurNumUsesRemaining;
    return uses > 0 || uses == -1;
}

bool DlgNodeInstanceSequence::IsCurrentElementPlayable() {
    if (mbFinished || mCurElemIndex < 0 || mCurElemIndex >= mElements.GetSize()) {
        return false;
    }
    return IsPlayable(*mElements[mCurElemIndex]);
}

// Moves the cursor to the next playable element, starting new cycles where the lifetime mode
// allows it. A false result means that nothing can be played: the model is missing or empty, a
// single sequence has ended, or a whole fresh order held no playable element.
bool DlgNodeInstanceSequence::AdvanceElement() {
    DlgNodeSequence* sequence = GetSequence();
    if (sequence == nullptr || sequence->mElements.GetNumChildren() == 0) {
        return false;
    }
    const bool hasCurrent = !mbFinished && mCurElemIndex >= 0 && mCurElemIndex < mElements.GetSize();
    bool skipIncrement = false;
    // No valid cursor, as after loading incomplete state: build an order and try its first
    // element. If that one is not playable, the loop goes on from index 1.
    if (!hasCurrent) {
        RebuildElementOrder();
        if (mbFinished || mCurElemIndex >= mElements.GetSize()) {
            return false;
        }
        if (IsPlayable(*mElements[mCurElemIndex])) {
            return true;
        }
    }
    int32_t rebuilds = 0;
    for (;;) {
        if (!skipIncrement) {
            ++mCurElemIndex;
        }
        skipIncrement = false;
        // Ends the search when nothing is playable. The first rebuild is scanned from start to
        // end; reaching its end causes a second, and the search stops here instead of rebuilding
        // forever.
        if (rebuilds > 1) {
            return false;
        }
        if (mCurElemIndex < mElements.GetSize()) {
            if (IsPlayable(*mElements[mCurElemIndex])) {
                return true;
            }
            continue;
        }
        // A pass in which nothing was played, for instance because all elements were hidden, does
        // not count as a cycle. RebuildElementOrder sets the use counter back to 0, so a cycle is
        // not counted twice.
        if (mElemUsesInCycle > 0) {
            ++mCompleteCycles;
        }
        if (sequence->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
            mbFinished = true;
            mCurElemIndex = 0;
            return false;
        }
        RebuildElementOrder();
        ++rebuilds;
        // The rebuild put the cursor at 0; incrementing now would skip the first element of the
        // new order.
        skipIncrement = true;
    }
}

// Takes one play from the current element and leaves the cursor where it is. Moving on is up to
// ChooseChain.
bool DlgNodeInstanceSequence::ConsumeElementPlay(bool recordUse) {
    if (mbFinished || mCurElemIndex < 0 || mCurElemIndex >= mElements.GetSize()) {
        return false;
    }
    ElemInstance& element = *mElements[mCurElemIndex];
    auto* child = dynamic_cast<dlg_sequence_detail::Element*>(element.GetChild());
    if (child == nullptr) {
        return false;
    }
    int32_t& uses = element.mElemData.miCurNumUsesRemaining;
    if (uses > 0) {
        --uses;
        // The element is marked as used only when its last counted play is spent. With three uses,
        // the steps 3 to 2 and 2 to 1 leave it unmarked, and 1 to 0 marks it. Unlimited elements
        // do not get here.
        if (uses == 0 && recordUse) {
            element.MarkVisibilityUsed(*child, Ptr<DlgContext>(&element));
        }
        ++mElemUsesInCycle;
        return true;
    }
    if (uses == -1) {
        ++mElemUsesInCycle;
        return true;
    }
    return false;
}

DlgObjID DlgNodeInstanceSequence::FirstNodeOf(ElemInstance& element) {
    DlgChild* child = element.GetChild();
    return child != nullptr ? child->GetLink().mDlgObjID : DlgObjID();
}

// Works in two steps: find the element to play and note its ids, then, in counting modes only,
// spend a use and prepare the next element. A finished sequence returns the null id before
// inoutDlg is written. The result can also be null with outChildID set, when the chosen element
// links to no node.
DlgObjID DlgNodeInstanceSequence::ChooseChain(int32_t mode, DlgObjID& outChildID, bool notifyVisitors,
                                              bool notifyAndMark, Handle<Dlg>* inoutDlg) {
    outChildID = DlgObjID();
    if (mbFinished) {
        return DlgObjID();
    }
    if (inoutDlg != nullptr) {
        *inoutDlg = GetDlgHandle();
    }
    bool found = IsCurrentElementPlayable();
    if (!found) {
        found = AdvanceElement();
        // Saved in every mode, since even a plain evaluation may have moved the cursor or
        // reshuffled. The element found by an evaluation is thus the one a later execution starts
        // from.
        SaveRuntimeState();
    }
    DlgObjID result;
    if (found && mCurElemIndex >= 0 && mCurElemIndex < mElements.GetSize()) {
        ElemInstance& element = *mElements[mCurElemIndex];
        if (notifyVisitors) {
            NotifyVisitorsOf(element);
        }
        // Both ids are copied out before any use is spent, because the AdvanceElement below may
        // rebuild the order and replace the instance that element refers to.
        result = FirstNodeOf(element);
        outChildID = element.mElemData.mElemID;
    }
    if (dlg_sequence_detail::CountsVisits(mode)) {
        if (found) {
            ConsumeElementPlay(notifyAndMark);
            // An element with two uses keeps the cursor after its first play and gives it up after
            // the second. In a single sequence, spending the last play sets mbFinished here, while
            // the chain just chosen has yet to run.
            if (!IsCurrentElementPlayable()) {
                AdvanceElement();
            }
        }
        SaveRuntimeState();
    }
    return result;
}

// A finished sequence is hidden whatever its own conditions say.
bool DlgNodeInstanceSequence::IsVisible(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& context) {
    return !mbFinished && DlgNodeInstance::IsVisible(keys, context);
}

// Asks without spending a use. The answer is false for an element with an empty chain, even though
// outChildID then names that element.
bool DlgNodeInstanceSequence::FindNextChild(DlgObjID& outChildID) {
    return !dlg_sequence_detail::IsNull(ChooseChain(eMode_Evaluate, outChildID, false, false, nullptr));
}

bool DlgNodeInstanceSequence::IsDownstreamVisible() {
    DlgNodeSequence* sequence = GetSequence();
    if (sequence == nullptr) {
        return false;
    }
    const DlgDownstreamVisibilityConditions& conditions = sequence->mVisCond.mDownstreamVisCond;
    int32_t evalsLeft = conditions.mMaxNumNodeEvals;
    Ptr<DlgNodeInstance> self(this);
    DlgObjID chosen;
    // Comes before the walk over the pre and post groups because choosing may rebuild them.
    if (FindNextChild(chosen)) {
        if (DlgChild* child = sequence->FindChild(chosen)) {
            if (DlgEvaluateDownstream(conditions, self, evalsLeft, sequence, child)) {
                return true;
            }
        }
        for (const ElemArray* group : {&mPreElements, &mPostElements}) {
            for (const Ptr<ElemInstance>& element : *group) {
                auto* child = dynamic_cast<dlg_sequence_detail::Element*>(element->GetChild());
                if (child != nullptr && element->IsVisible(*child, Ptr<DlgContext>(element.Get())) &&
                    DlgEvaluateDownstream(conditions, self, evalsLeft, sequence, child)) {
                    return true;
                }
            }
        }
    }
    return DlgEvaluateDownstream(conditions, self, evalsLeft, sequence, nullptr);
}

// Follows the nested dialog down to the innermost active node. The result is null unless exactly
// one nested dialog exists and has a current node.
void DlgNodeInstanceSequence::GetActiveInstance(Ptr<DlgNodeInstance>& out) {
    out = nullptr;
    if (mExecutor.GetInstances().GetSize() == 1) {
        if (const Ptr<DlgNodeInstance>& current = mExecutor.GetInstances()[0]->GetCurrent()) {
            current->GetActiveInstance(out);
        }
    }
}

void DlgNodeInstanceSequence::GetSubInstance(Ptr<DlgInstance>& out) {
    out = nullptr;
    if (mExecutor.GetInstances().GetSize() == 1) {
        out = mExecutor.GetInstances()[0].Get();
    }
}

void DlgNodeInstanceSequence::Terminate() {
    // Chains still waiting in mRunQueue are not dropped here; Update empties the queue before it
    // fills it again.
    mExecutor.StopAll();
    StopPlayback();
}

// Returns false only for an empty queue. Whether the started chain is already over is told by
// result, so callers must look at both.
bool DlgNodeInstanceSequence::StartNextQueued(int32_t& result) {
    if (mRunQueue.GetSize() == 0) {
        return false;
    }
    const DlgObjID first = mRunQueue[0];
    mRunQueue.RemoveElement(0);
    const int32_t id = mExecutor.Run(Ptr<DlgContext>(this), first, true);
    Ptr<DlgInstance> nested = mExecutor.FindInstance(id);
    // A chain that could not start counts as played.
    result = nested ? nested->GetResult() : DlgInstance::eResult_Finished;
    return true;
}

// A Pending node chooses its chains, queues them and starts the first; a Running node steps the
// current chain and starts the next when it ends. The queue holds node ids and not element
// instances, so a later rebuild of the order does not affect chains already queued.
int32_t DlgNodeInstanceSequence::Update() {
    if (UpdatePrologue()) {
        return mState;
    }
    bool started = false;
    if (mState == eNodeInstanceState_Pending) {
        mRunQueue.ClearElements();
        DlgNode* node = GetNode();
        const bool counting = dlg_sequence_detail::CountsVisits(GetMode());
        if (counting && node != nullptr) {
            IncrementVisitCount(node->mDlgObjID);
        }
        DlgObjID child;
        // Chosen before the pre elements are queued, although it plays after them: the choice can
        // rebuild the pre and post groups, which would then be walked in their old form.
        const DlgObjID chosen = ChooseChain(GetMode(), child, true, counting, nullptr);
        auto queueFraming = [&](const ElemArray& group) {
            for (const Ptr<ElemInstance>& element : group) {
                auto* model = dynamic_cast<dlg_sequence_detail::Element*>(element->GetChild());
                if (model == nullptr || !element->IsVisible(*model, Ptr<DlgContext>(element.Get()))) {
                    continue;
                }
                NotifyVisitorsOf(*element);
                // Framing elements have no uses taken from them; they are marked as used on each
                // counting visit in which they are visible.
                if (counting) {
                    element->MarkVisibilityUsed(*model, Ptr<DlgContext>(element.Get()));
                }
                const DlgObjID first = FirstNodeOf(*element);
                if (!dlg_sequence_detail::IsNull(first)) {
                    mRunQueue.Push(first);
                }
            }
        };
        queueFraming(mPreElements);
        if (!dlg_sequence_detail::IsNull(chosen)) {
            mRunQueue.Push(chosen);
        }
        queueFraming(mPostElements);
        int32_t result = DlgInstance::eResult_Finished;
        if (!StartNextQueued(result)) {
            mState = eNodeInstanceState_Done;
            return mState;
        }
        started = true;
        if (result == DlgInstance::eResult_Finished) {
            // If the first chain ended at once and others wait, the state becomes Running and the
            // loop below starts the next one in this same Update.
            mState = mRunQueue.GetSize() > 0 ? eNodeInstanceState_Running : eNodeInstanceState_Done;
        } else if (result == DlgInstance::eResult_Running) {
            mState = eNodeInstanceState_Running;
        } else {
            return mState; // stopped after its first node: stepped again at once
        }
    }
    if (mState == eNodeInstanceState_Running) {
        // A chain started in this call is not stepped a second time in it.
        if (!started) {
            mExecutor.Update();
        }
        // Clears away finished dialogs and starts the next chain until one keeps running or the
        // queue is empty. Several chains that end as soon as they start can therefore pass in one
        // Update: with pre, main and post queued and the first two ending at once, the call ends
        // with post running.
        for (;;) {
            DCArray<int32_t> finished;
            bool others = false;
            for (const Ptr<DlgInstance>& nested : mExecutor.GetInstances()) {
                if (nested->GetResult() == DlgInstance::eResult_Finished) {
                    finished.Push(nested->miUniqueID);
                } else {
                    others = true;
                }
            }
            for (int32_t id : finished) {
                // The ids were gathered first because stopping a dialog changes the list that the
                // loop above walks.
                mExecutor.Stop(id, true, false);
            }
            if (others) {
                break;
            }
            int32_t result = DlgInstance::eResult_Finished;
            if (!StartNextQueued(result)) {
                mState = eNodeInstanceState_Done;
                break;
            }
            if (result != DlgInstance::eResult_Finished) {
                break;
            }
        }
    }
    return mState;
}

// --- Parallel ---

void DlgNodeInstanceParallel::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
}

// BuildElementInstances casts the result down to ElemInstance, so an override must keep returning
// that type.
Ptr<DlgChildInstance> DlgNodeInstanceParallel::CreateChildInstance(const DlgObjID& childID) {
    Ptr<ElemInstance> element(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), GetNode(), childID));
    element->BindVisibilityConditions();
    element->mElemData.mElemID = childID;
    return Ptr<DlgChildInstance>(element.Get());
}

void DlgNodeInstanceParallel::Initialize() {
    DlgNodeInstance::Initialize();
    mState = eNodeInstanceState_Pending;
    BuildElementInstances();
}

// Visibility is tested once, here. An element hidden at this moment gets neither an instance nor
// an executor and stays out until the next build, even if its conditions come to hold meanwhile.
void DlgNodeInstanceParallel::BuildElementInstances() {
    mElements.ClearElements();
    mExecutors.clear();
    auto* parallel = dynamic_cast<DlgNodeParallel*>(GetNode());
    if (parallel == nullptr) {
        return;
    }
    for (int32_t index = 0; index < parallel->mPElements.GetNumChildren(); ++index) {
        DlgChild* child = parallel->mPElements.GetChild(index);
        Ptr<DlgChildInstance> made = CreateChildInstance(child->mDlgObjID);
        if (!made || !made->IsVisible(*child, Ptr<DlgContext>(made.Get()))) {
            continue;
        }
        mElements.Push(Ptr<ElemInstance>(static_cast<ElemInstance*>(made.Get())));
        // Pushed together with the element: index i in mElements and index i in mExecutors belong
        // to each other, and Update and GetSubInstance depend on it.
        mExecutors.push_back(std::make_unique<DlgExecutor>());
    }
}

int32_t DlgNodeInstanceParallel::Update() {
    if (UpdatePrologue()) {
        return mState;
    }
    const Handle<Dlg> held = GetDlgHandle();
    if (mState == eNodeInstanceState_Pending) {
        DlgNode* node = GetNode();
        if (dlg_sequence_detail::CountsVisits(GetMode()) && node != nullptr) {
            IncrementVisitCount(node->mDlgObjID);
        }
        for (int32_t index = 0; index < mElements.GetSize(); ++index) {
            if (DlgChild* child = mElements[index]->GetChild()) {
                // The parent context is the element instance and not the node, unlike in a
                // Sequence, where the node itself is the parent.
                mExecutors[static_cast<size_t>(index)]->Run(Ptr<DlgContext>(mElements[index].Get()),
                                                            child->GetLink().mDlgObjID, true);
            }
        }
        // The state turns Running even if no chain was started, so a Parallel without visible
        // elements is done on its second Update.
        mState = eNodeInstanceState_Running;
        return mState;
    }
    if (mState == eNodeInstanceState_Running) {
        int32_t remaining = 0;
        for (const std::unique_ptr<DlgExecutor>& executor : mExecutors) {
            executor->Update();
            // The slowest chain decides: executors holding 0, 1 and 0 instances give 1, and the
            // node keeps running.
            remaining += executor->GetInstances().GetSize();
        }
        if (remaining == 0) {
            mState = eNodeInstanceState_Done;
        }
    }
    return mState;
}

void DlgNodeInstanceParallel::Terminate() {
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors) {
        // The executors are stopped but stay in the array, so they still pair up with mElements.
        executor->StopAll();
    }
    StopPlayback();
}

void DlgNodeInstanceParallel::GetSubInstance(Ptr<DlgInstance>& out) {
    out = nullptr;
    // Reports the dialog of the first element only; those of the other elements are not visible
    // through this call.
    if (mElements.GetSize() > 0 && mExecutors[0]->GetInstances().GetSize() == 1) {
        out = mExecutors[0]->GetInstances()[0].Get();
    }
}

bool DlgNodeInstanceParallel::IsDownstreamVisible() {
    auto* parallel = dynamic_cast<DlgNodeParallel*>(GetNode());
    if (parallel == nullptr) {
        return false;
    }
    const DlgDownstreamVisibilityConditions& conditions = parallel->mVisCond.mDownstreamVisCond;
    int32_t evalsLeft = conditions.mMaxNumNodeEvals;
    Ptr<DlgNodeInstance> self(this);
    // Covers the elements that were visible when the instances were built, not all children of the
    // node.
    for (const Ptr<ElemInstance>& element : mElements) {
        auto* child = dynamic_cast<DlgNodeParallel::PElement*>(element->GetChild());
        if (child != nullptr && DlgEvaluateDownstream(conditions, self, evalsLeft, parallel, child)) {
            return true;
        }
    }
    return DlgEvaluateDownstream(conditions, self, evalsLeft, parallel, nullptr);
}

void DlgNodeInstanceParallel::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    DlgNodeInstance::Validate();
    // Update indexes mExecutors with positions from mElements, so a shorter array would be read
    // past its end.
    ENGINE_VALIDATE_CHECK(mExecutors.size() == static_cast<size_t>(mElements.GetSize()),
                          "a Parallel has one executor per element");
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors) {
        ENGINE_VALIDATE_CHECK(executor != nullptr, "a Parallel's executors are present");
        executor->Validate();
    }
}
