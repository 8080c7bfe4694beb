// What the dialog-model tests share: a fixture with the handle cache and the dialog types
// registered, the dialog the resource tests build in code (the shape of the hand-made fixture),
// and writing and reading a dialog through a serialization stream.
#pragma once

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Dialog/DlgFuzzCheck.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace dlg_test {

class DlgFixture : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterRuleTypes();
        RegisterDialogModelTypes();
        DlgResetClassInfosForTesting();
    }
    void TearDown() override {
        Dlg::ValidateLiveList();
        DlgResetClassInfosForTesting();
        SceneFixture::TearDown();
    }
};

inline DlgObjID Id(uint64_t value) {
    return DlgObjID(value);
}

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

// A node of Kind with an id, a name and links; first marks the first node of a chain.
template <typename Kind>
Kind* AddNode(Dlg& dialog, uint64_t id, const char* name, uint64_t prev, uint64_t next, bool first = false) {
    Kind* node = new Kind();
    node->mDlgObjID = Id(id);
    node->mName = Symbol(name);
    node->mPrev.mDlgObjID = prev != 0 ? Id(prev) : DlgObjID();
    node->SetNextID(next != 0 ? Id(next) : DlgObjID());
    if (first) {
        node->mFlags.mFlags |= DlgNode::kFlag_ChainFirst;
    }
    dialog.AddNode(node);
    return node;
}

// A child of Kind in set, with an id, a name and the first node it links to (0: none).
template <typename Kind>
Kind* AddChild(DlgChildSet& set, uint64_t id, const char* name, uint64_t link, uint64_t parent) {
    Kind* child = new Kind();
    child->mDlgObjID = Id(id);
    child->mName = Symbol(name);
    child->SetLinkID(link != 0 ? Id(link) : DlgObjID());
    child->mParent.mDlgObjID = Id(parent);
    set.AddChild(child);
    return child;
}

// The ids of the dialog built by BuildSampleDialog.
enum : uint64_t {
    kFolder = 0x100,
    kFolderChild = 0x101,
    kStart = 0x200,
    kExchange = 0x201,
    kChoices = 0x202,
    kJump = 0x203,
    kConditional = 0x204,
    kAfterCase = 0x205,
    kSequence = 0x206,
    kWait = 0x207,
    kLogic = 0x208,
    kText = 0x209,
    kStats = 0x20A,
    kChoiceInput = 0x300,
    kChoiceTime = 0x301,
    kPreChoice = 0x302,
    kCase = 0x303,
    kElement = 0x304,
    kCohort = 0x305,
};

// A folder "Main" with user props and a folder child heading the chain
//   Start -> Exchange (a note and a line) -> Choices -> Conditional -> Sequence -> Logic -> Text
//   -> Stats
// where the Choices hold an input-condition choice (its chain: a Jump to "start" by name), a
// time-condition choice and a pre-choice; the Conditional a case with a visibility rule whose
// chain is one Exit node; the Sequence an element whose chain is a Wait with a time condition;
// the Stats a cohort.
inline void BuildSampleDialog(Dlg& dialog) {
    dialog.mName = "sample.dlog";
    dialog.mDlgObjID = Id(0x1);
    DlgFolder* folder = dialog.AddFolder(Symbol("Main"), Id(kFolder), false);
    folder->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)->SetKeyValue<int32_t>(Symbol("Weight"), 3);
    AddChild<DlgFolderChild>(*folder, kFolderChild, "chain", kStart, kFolder);
    dialog.mDefFolderID = Id(kFolder);

    AddNode<DlgNodeStart>(dialog, kStart, "start", kFolderChild, kExchange, true);
    auto* exchange = AddNode<DlgNodeExchange>(dialog, kExchange, "talk", kStart, kChoices);
    Note* note = nullptr;
    exchange->GetNotes()->AddNote(&note);
    note->mName = "to do";
    Note::Entry* entry = new Note::Entry();
    entry->miUniqueID = 1;
    entry->mAuthor = "writer";
    entry->mText = "shorter";
    note->mEntries.Push(Ptr<Note::Entry>(entry));
    note->miNextUniqueID = 2;
    DlgLine line;
    line.miUniqueID = 1;
    line.mLangResProxy.mID = 77;
    exchange->GetLines()->mLines[1] = line;
    exchange->GetLines()->miNextUniqueID = 2;
    exchange->mEntries.Push(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine});
    exchange->mEntries.Push(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eNote});
    exchange->GetNotes()->Validate();

    auto* choices = AddNode<DlgNodeChoices>(dialog, kChoices, "ask", kExchange, kConditional);
    auto* input = AddChild<DlgChoice>(choices->mChoices, kChoiceInput, "yes", kJump, kChoices);
    input->AddCondition(new DlgConditionInput());
    auto* timed = AddChild<DlgChoice>(choices->mChoices, kChoiceTime, "wait", 0, kChoices);
    auto* time = new DlgConditionTime();
    time->mSeconds = 2.5f;
    timed->AddCondition(time);
    AddChild<DlgChoicesChildPre>(choices->mPreChoice, kPreChoice, "before", 0, kChoices);
    auto* jump = AddNode<DlgNodeJump>(dialog, kJump, "again", kChoiceInput, 0, true);
    jump->mJumpToName = Symbol("start");

    auto* conditional = AddNode<DlgNodeConditional>(dialog, kConditional, "branch", kChoices, kSequence);
    auto* caseChild =
        AddChild<DlgConditionalCase>(conditional->mCases, kCase, "case", kAfterCase, kConditional);
    caseChild->mVisCond.GetRule().mConditions.mItems[String("flag")];
    AddNode<DlgNodeExit>(dialog, kAfterCase, "leave", kCase, 0, true);

    auto* sequence = AddNode<DlgNodeSequence>(dialog, kSequence, "steps", kConditional, kLogic);
    AddChild<DlgNodeSequence::Element>(sequence->mElements, kElement, "element", kWait, kSequence);
    auto* wait = AddNode<DlgNodeWait>(dialog, kWait, "pause", kElement, 0, true);
    auto* waitTime = new DlgConditionTime();
    waitTime->mSeconds = 0.5f;
    wait->AddCondition(waitTime);

    AddNode<DlgNodeLogic>(dialog, kLogic, "logic", kSequence, kText);
    auto* text = AddNode<DlgNodeText>(dialog, kText, "text", kLogic, kStats);
    text->mLangResProxy.mID = 78;
    auto* stats = AddNode<DlgNodeStats>(dialog, kStats, "stats", kText, 0);
    AddChild<DlgNodeStats::Cohort>(stats->mCohorts, kCohort, "cohort", 0, kStats);
    dialog.RebuildChildOwnerMap();
    dialog.Validate();
}

inline std::vector<uint8_t> Write(Dlg& dialog) {
    return DlgFuzz::WriteDialog(dialog);
}

inline int32_t Read(const std::vector<uint8_t>& bytes, Dlg& dialog) {
    const char* failure = nullptr;
    const int32_t result =
        DlgFuzz::ReadDialog(DlgFuzz::StreamOf(bytes.data(), bytes.size()), dialog, failure);
    EXPECT_EQ(failure, nullptr);
    dialog.Validate();
    return result;
}

// The walk as the links say, written plainly from the rule: a stack from the start node; pop a
// node not yet visited, visit it, push the nodes of its linked ids (CollectLinkedNodeIDs) last
// first. onVisit runs after each visit, before the node's links are read.
inline std::vector<uint64_t> PlainWalk(Dlg& dialog, uint64_t start,
                                       const std::function<void(uint64_t)>& onVisit) {
    std::vector<uint64_t> order;
    std::vector<DlgNode*> stack;
    std::set<DlgNode*> visited;
    if (DlgNode* node = dialog.FindNode(Id(start))) {
        stack.push_back(node);
    }
    while (!stack.empty()) {
        DlgNode* node = stack.back();
        stack.pop_back();
        if (!visited.insert(node).second) {
            continue;
        }
        order.push_back(node->mDlgObjID.GetValue());
        onVisit(node->mDlgObjID.GetValue());
        DCArray<DlgObjID> linked;
        node->CollectLinkedNodeIDs(linked);
        for (int32_t index = linked.GetSize() - 1; index >= 0; --index) {
            if (DlgNode* next = dialog.FindNode(linked[index]); next != nullptr && visited.count(next) == 0) {
                stack.push_back(next);
            }
        }
    }
    return order;
}

// The engine's walk from start with a callback that runs onVisit after recording each id.
inline std::vector<uint64_t> WalkOrderFromCalling(Dlg& dialog, uint64_t start,
                                                  const std::function<void(uint64_t)>& onVisit) {
    struct Context {
        std::vector<uint64_t> mOrder;
        const std::function<void(uint64_t)>* mpOnVisit;
    } context{{}, &onVisit};
    dialog.VisitNodesDepthFirst(
        Id(start),
        [](const DlgObjID& id, void* data) {
            auto* walk = static_cast<Context*>(data);
            walk->mOrder.push_back(id.GetValue());
            (*walk->mpOnVisit)(id.GetValue());
        },
        &context);
    return context.mOrder;
}

} // namespace dlg_test
