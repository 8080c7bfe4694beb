// The dialog-tree model's parts in isolation: ids and owners, property sets, nodes, children and
// child sets, the class registry, node kinds, conditions and criteria, notes and lines, and the
// system switch and text utilities.
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Model/DlgSystemSettings.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace dlg_test;

namespace {

class DlgModelTest : public DlgFixture {};

// Counts by walking the list entry by entry. The entries are not read, so the result says how many
// parents there are and nothing about which ones.
int32_t ParentCount(const PropertySet& set) {
    int32_t count = 0;
    for (const PropertySet::ParentInfo& entry : set.GetParentList()) {
        (void)entry;
        ++count;
    }
    return count;
}

// --- Ids and owners -------------------------------------------------------------------------

TEST_F(DlgModelTest, NullIdAndGeneratedIds) {
    // The null id is a nonzero pattern, so zero is an ordinary id. That is why a generated id can
    // be 0 here and still answer false to IsNull.
    EXPECT_EQ(DlgObjID().GetValue(), 0x988D0903F713877BULL);
    EXPECT_TRUE(DlgObjID().IsNull());
    EXPECT_EQ(DlgObjID::Generate().GetValue(), 0u);
    EXPECT_EQ(DlgObjID::Generate(), DlgObjID::Generate());
    EXPECT_FALSE(DlgObjID::Generate().IsNull());
    // The order is unsigned. Compared as signed numbers, the all-ones value would be -1 and would
    // sort before 1.
    EXPECT_TRUE(DlgObjIDLess()(Id(1), Id(0xFFFFFFFFFFFFFFFFULL)));
}

// The node's own id is replaced by a generated one, while the ids it uses to point at other nodes
// stay as they were. Renewing those as well would cut the node off from its neighbours.
TEST_F(DlgModelTest, RenewingIdsKeepsLinks) {
    DlgNodeExit node;
    // Three different nonzero ids, so the checks below can tell a renewed id (0) from a kept one
    // (6 and 7).
    node.mDlgObjID = Id(5);
    node.mPrev.mDlgObjID = Id(6);
    node.SetNextID(Id(7));
    ASSERT_EQ(DlgMeta::RenewIDs(&node, GetMetaClassDescription<DlgNodeExit>()), MetaOpResult_Succeed);
    EXPECT_EQ(node.mDlgObjID.GetValue(), 0u);
    EXPECT_EQ(node.mPrev.mDlgObjID, Id(6));
    EXPECT_EQ(node.GetNext().mDlgObjID, Id(7));
}

// A kind is a single bit, 1, 2 or 4, and GetProps creates the set for it on demand. A combination
// (3), no bit (0) or an unknown bit (8) yields null.
TEST_F(DlgModelTest, PropsKinds) {
    DlgObjectProps props;
    struct Case {
        int32_t mKind;
        bool mMakes;
    };
    for (const Case& c :
         {Case{1, true}, Case{2, true}, Case{4, true}, Case{3, false}, Case{0, false}, Case{8, false}}) {
        SCOPED_TRACE(c.mKind);
        // Taken before the call, so a refused kind can be shown to leave the bits alone.
        const uint32_t before = props.mFlags.mFlags;
        EXPECT_EQ(props.GetProps(c.mKind) != nullptr, c.mMakes);
        // Has to follow GetProps, which is what creates the set. For kind 3 the bits are already 7
        // by then, so both bits of 3 are set and the answer is still false: the argument must name
        // exactly one kind.
        EXPECT_EQ(props.HasProps(c.mKind), c.mMakes);
        if (!c.mMakes) {
            EXPECT_EQ(props.mFlags.mFlags, before);
        }
    }
    // The three accepted kinds add up to 1 + 2 + 4 = 7, and the three refused ones add nothing.
    EXPECT_EQ(props.mFlags.mFlags, 7u);
    props.ClearAll();
    EXPECT_EQ(props.mFlags.mFlags, 0u);
}

TEST_F(DlgModelTest, EmptyPropsAreNotWrittenButKept) {
    DlgNodeExit node;
    // This set is created and left without keys, while the tool set gets one key. That difference
    // alone decides which of the two reaches the stream.
    node.mDlgObjectProps.GetProps(DlgObjectProps::kUserProps);
    node.mDlgObjectProps.GetProps(DlgObjectProps::kToolProps)->SetKeyValue<int32_t>(Symbol("Kept"), 4);
    Dlg dialog;
    // The dialog is given a heap clone, because the node itself lives on this test's stack.
    dialog.AddNode(node.Clone());
    const std::vector<uint8_t> bytes = Write(dialog);
    ASSERT_FALSE(bytes.empty());
    // The written object keeps its empty set and its bit.
    EXPECT_TRUE(dialog.GetNode(0)->mDlgObjectProps.HasProps(DlgObjectProps::kUserProps));
    // FindProps only looks. GetProps would create the missing set and make a check like this pass
    // whatever the writer did.
    EXPECT_NE(dialog.GetNode(0)->mDlgObjectProps.FindProps(DlgObjectProps::kUserProps), nullptr);
    Dlg back;
    ASSERT_EQ(Read(bytes, back), MetaOpResult_Succeed);
    ASSERT_EQ(back.GetNumNodes(), 1);
    const DlgObjectProps& read = back.GetNode(0)->mDlgObjectProps;
    // Only the tool bit, 4, comes back. The bit of the empty user set is left out of the stream
    // together with the set, so bits and sets still agree after reading.
    EXPECT_EQ(read.mFlags.mFlags, 4u);
    EXPECT_EQ(read.FindProps(DlgObjectProps::kUserProps), nullptr);
    ASSERT_NE(read.FindProps(DlgObjectProps::kToolProps), nullptr);
    EXPECT_EQ(*read.FindProps(DlgObjectProps::kToolProps)->GetKeyValue<int32_t>(Symbol("Kept")), 4);
}

TEST_F(DlgModelTest, StatePropKeys) {
    DlgNodeExit node;
    // The key is the base followed by the text, "base" + "one", and it is remembered under state
    // 1. A second call for the same state returns the remembered key and ignores "two", and a
    // state without a key answers the empty symbol.
    const Symbol first = node.AddStatePropKey(Symbol("base"), 1, "one");
    EXPECT_EQ(first, Symbol("baseone"));
    EXPECT_EQ(node.AddStatePropKey(Symbol("base"), 1, "two"), first);
    EXPECT_EQ(node.GetStatePropKey(1), first);
    EXPECT_TRUE(node.GetStatePropKey(2).IsEmpty());
}

TEST_F(DlgModelTest, SyncPropsParentsWithoutSettings) {
    DlgNodeExit node;
    // With no user set present, syncing has nothing to work on and must not create one as a side
    // effect.
    node.SyncUserPropsParents();
    EXPECT_FALSE(node.mDlgObjectProps.HasProps(DlgObjectProps::kUserProps));
    PropertySet* user = node.mDlgObjectProps.GetProps(DlgObjectProps::kUserProps);
    Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("dlg_parent.prop"));
    user->AddParent(parent, false, false, false, false);
    ASSERT_EQ(ParentCount(*user), 1);
    // Without settings no parent is called for, so syncing takes away the one added by hand and
    // the count goes from 1 to 0.
    node.SyncUserPropsParents();
    EXPECT_EQ(ParentCount(*user), 0);
}

// --- Nodes, children, child sets, registry --------------------------------------------------

TEST_F(DlgModelTest, FactoriesCompleteNodes) {
    // The factories are looked up in the class registry, so registration has to come before the
    // loop.
    DlgRegisterClassInfos();
    struct Case {
        int32_t mClassID;
        int32_t mChainType;
    };
    const Case cases[] = {{DlgNodeClass::eNodeConditional, 1}, {DlgNodeClass::eNodeSequence, 1},
                          {DlgNodeClass::eNodeParallel, 1},    {DlgNodeClass::eNodeStats, 1},
                          {DlgNodeClass::eNodeStart, 1},       {DlgNodeClass::eNodeExchange, 2},
                          {DlgNodeClass::eNodeText, 3},        {DlgNodeClass::eNodeJump, 1},
                          {DlgNodeClass::eNodeChoices, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mClassID);
        const DlgNodeFactory* factory = DlgClassInfos::Factory(c.mClassID);
        ASSERT_NE(factory, nullptr);
        // CreateNode hands back a raw pointer that the caller must delete, hence the unique_ptr.
        std::unique_ptr<DlgNode> node(factory->CreateNode());
        EXPECT_EQ(node->GetType(), c.mClassID);
        // The chain type is held in three places: the node, its link to the previous node and its
        // link to the next. An exchange must show 2 in all three, or its links would ask for
        // another type than the node has.
        EXPECT_EQ(node->mChainContextTypeID, c.mChainType);
        EXPECT_EQ(node->mPrev.mRequiredCCType, c.mChainType);
        EXPECT_EQ(node->GetNext().mRequiredCCType, c.mChainType);
    }
}

TEST_F(DlgModelTest, ChainContextTypeAndChainHead) {
    DlgNodeExchange node;
    node.SetChainContextType(2);
    // Once a type is set, trying another is refused and the old one stays: 2 remains 2. The fresh
    // text node below has no such conflict, takes 3 and passes it on to its previous link.
    EXPECT_FALSE(node.TrySetChainContextType(3));
    EXPECT_EQ(node.mChainContextTypeID, 2);
    DlgNodeText text;
    EXPECT_TRUE(text.TrySetChainContextType(3));
    EXPECT_EQ(text.mPrev.mRequiredCCType, 3);
    text.mPrev.mDlgObjID = Id(9);
    // A previous id alone does not name the chain head. Only a node flagged as first in its chain
    // answers with it, so the same link gives null here and 9 once the flag is set.
    EXPECT_TRUE(text.GetChainHeadID().IsNull());
    text.mFlags.mFlags = DlgNode::kFlag_ChainFirst;
    EXPECT_EQ(text.GetChainHeadID(), Id(9));
}

TEST_F(DlgModelTest, LinkedNodeIds) {
    DlgNodeSequence node;
    // The fourth argument is the id the child links to. The first two children pass 0 and
    // contribute no id, which is why the first collection comes out empty.
    AddChild<DlgNodeSequence::Element>(node.mElements, 1, "a", 0, 0);
    AddChild<DlgNodeSequence::Element>(node.mElements, 2, "b", 0, 0);
    DCArray<DlgObjID> ids;
    EXPECT_EQ(node.CollectLinkedNodeIDs(ids), 0);
    AddChild<DlgNodeSequence::Element>(node.mElements, 3, "c", 30, 0);
    node.SetNextID(Id(40));
    // Ids of the children's links come first, then the node's own next link: 30 from child 3, then
    // 40. The return value is the number of ids.
    EXPECT_EQ(node.CollectLinkedNodeIDs(ids), 2);
    EXPECT_EQ(ids[0], Id(30));
    EXPECT_EQ(ids[1], Id(40));
    Symbol setName;
    int32_t index = 0;
    // A hit also reports where the child was found, by the name of its set and its position there.
    // Child 2 was added second, so its index is 1.
    EXPECT_EQ(node.FindChild(Id(2), &setName, &index)->mName, Symbol("b"));
    EXPECT_EQ(setName, Symbol("elements"));
    EXPECT_EQ(index, 1);
    // A miss must overwrite both outputs with the empty name and -1. Otherwise the caller would
    // still see "elements" and 1 from the search before.
    EXPECT_EQ(node.FindChild(Id(99), &setName, &index), nullptr);
    EXPECT_TRUE(setName.IsEmpty());
    EXPECT_EQ(index, -1);
}

TEST_F(DlgModelTest, DestroyingANodeClearsWeakPointers) {
    // Deleted by hand instead of held by a smart pointer, because the moment of destruction is
    // what the test looks at. The child gives the destructor a filled set to take down as well.
    auto* node = new DlgNodeConditional();
    AddChild<DlgConditionalCase>(node->mCases, 1, "case", 0, 0);
    WeakPtr<DlgNode> weak(node);
    ASSERT_EQ(weak.Get(), node);
    delete node;
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(DlgModelTest, CopiesAreDeep) {
    DlgNodeChoices source;
    auto* choice = AddChild<DlgChoice>(source.mChoices, 1, "c", 0, 0);
    choice->AddCondition(new DlgConditionInput());
    // Gives the source a weak pointer slot before it is copied. The clone must start without one,
    // since a shared slot would tie weak pointers to the source to the copy's lifetime.
    WeakPtr<DlgNode> weak(&source);
    std::unique_ptr<DlgNode> copy(source.Clone());
    auto* choices = static_cast<DlgNodeChoices*>(copy.get());
    ASSERT_EQ(choices->mChoices.GetNumChildren(), 1);
    EXPECT_NE(choices->mChoices.GetChild(0), choice);
    // The copy goes down through the levels: the choice inside the set is a new object, and so is
    // the condition inside that choice.
    EXPECT_NE(static_cast<DlgChoice*>(choices->mChoices.GetChild(0))->mConditions[0].Get(),
              choice->mConditions[0].Get());
    // The map from names to sets holds pointers into the node. A clone has to build its own,
    // because copied entries would still lead to the source's sets.
    EXPECT_EQ(choices->GetChildSetMap().find(Symbol("choices"))->second.Get(), &choices->mChoices);
    EXPECT_EQ(copy->GetWeakPointerSlot(), nullptr);
}

// Each kind lists its own child sets in its order, and a clone or an assigned node part lists
// the sets of the node it is, never those of its source.
TEST_F(DlgModelTest, ChildSetArrayNamesTheNodesOwnSets) {
    struct KindCase {
        const char* mName;
        std::unique_ptr<DlgNode> mNode;
        std::vector<size_t> mOffsets; // of the expected sets within the node, in order
    };
    // A set is described by its byte distance from the start of its node, so one expected list
    // serves the original and every copy, whatever their addresses. Both addresses are taken
    // through DlgNode references to keep the base the same.
    const auto offset = [](DlgNode& node, DlgChildSet& set) {
        return static_cast<size_t>(reinterpret_cast<char*>(&set) - reinterpret_cast<char*>(&node));
    };
    // Built under their concrete types first, because the set members can no longer be named once
    // a node is held as a DlgNode.
    auto choices = std::make_unique<DlgNodeChoices>();
    auto conditional = std::make_unique<DlgNodeConditional>();
    auto sequence = std::make_unique<DlgNodeSequence>();
    auto parallel = std::make_unique<DlgNodeParallel>();
    auto stats = std::make_unique<DlgNodeStats>();
    std::vector<KindCase> cases;
    cases.push_back({"choices",
                     nullptr,
                     {offset(*choices, choices->mPreChoice), offset(*choices, choices->mChoices),
                      offset(*choices, choices->mPostChoice)}});
    // The node is moved in after the push, not inside the braces. Braced members are evaluated in
    // order, so a move into mNode would leave the pointer null before the offsets behind it were
    // taken.
    cases.back().mNode = std::move(choices);
    cases.push_back({"conditional", nullptr, {offset(*conditional, conditional->mCases)}});
    cases.back().mNode = std::move(conditional);
    cases.push_back({"sequence", nullptr, {offset(*sequence, sequence->mElements)}});
    cases.back().mNode = std::move(sequence);
    cases.push_back({"parallel", nullptr, {offset(*parallel, parallel->mPElements)}});
    cases.back().mNode = std::move(parallel);
    cases.push_back({"stats", nullptr, {offset(*stats, stats->mCohorts)}});
    cases.back().mNode = std::move(stats);
    // Kinds without child sets take part too. For them the expected count is 0, before and after
    // copying.
    cases.push_back({"exit", std::make_unique<DlgNodeExit>(), {}});
    cases.push_back({"text", std::make_unique<DlgNodeText>(), {}});

    const auto expectOwnSets = [](const char* name, DlgNode& node, const std::vector<size_t>& offsets) {
        DlgChildSet* sets[DlgNode::kMaxChildSets] = {};
        // The count is checked before the entries. A failing ASSERT leaves only this lambda, so
        // the loop over the cases carries on.
        ASSERT_EQ(node.GetChildSetArray(sets), static_cast<int32_t>(offsets.size())) << name;
        for (size_t index = 0; index < offsets.size(); ++index) {
            EXPECT_EQ(reinterpret_cast<char*>(sets[index]), reinterpret_cast<char*>(&node) + offsets[index])
                << name << " set " << index;
        }
    };
    for (KindCase& c : cases) {
        expectOwnSets(c.mName, *c.mNode, c.mOffsets);
        std::unique_ptr<DlgNode> copy(c.mNode->Clone());
        ASSERT_NE(copy, nullptr) << c.mName;
        expectOwnSets(c.mName, *copy, c.mOffsets);
        // Assigning the node part copies data, not which sets the node has.
        static_cast<DlgNode&>(*copy) = *c.mNode;
        expectOwnSets(c.mName, *copy, c.mOffsets);
        // With the source gone, the copy's list must still give addresses inside the copy, so
        // nothing in it may depend on the source.
        c.mNode.reset();
        expectOwnSets(c.mName, *copy, c.mOffsets);
    }
}

TEST_F(DlgModelTest, RegistryLookups) {
    // Before registration: lookups answer the invalid values; records are zero.
    EXPECT_EQ(DlgNodeClassIDFromName(Symbol("choices")), DlgNodeClass::eNodeClassInvalid);
    EXPECT_EQ(DlgNodeClassInfo::FindByID(19), nullptr);
    // Both objects are made before registration and kept across it. They answer 0 first and 19 and
    // 107 later, so the type is looked up at each call and not stored at construction.
    DlgNodeStats stats;
    DlgNodeStats::Cohort cohort;
    EXPECT_EQ(stats.GetType(), 0);
    EXPECT_EQ(cohort.GetType(), 0);
    // The exit node knows its type without the registry, unlike the two objects above.
    EXPECT_EQ(DlgNodeExit().GetType(), DlgNodeClass::eNodeExit);
    DlgRegisterClassInfos();
    EXPECT_EQ(stats.GetType(), 19);
    EXPECT_EQ(cohort.GetType(), 107);
    ASSERT_NE(DlgNodeClassInfo::FindByID(19), nullptr);
    EXPECT_EQ(DlgNodeClassInfo::FindByID(19)->mName, Symbol("Stats"));
    struct NameCase {
        const char* mName;
        int32_t mID;
    };
    // Names match without regard to case, so "choices" finds the record named "Choices". "all" is
    // accepted beside the real classes and gives 22, and a name nobody registered gives the
    // invalid id, 21.
    for (const NameCase& c : {NameCase{"Cancel Choices", 15}, NameCase{"all", 22}, NameCase{"ALL", 22},
                              NameCase{"choices", 1}, NameCase{"Exchange", 4}, NameCase{"Choices Child", 23},
                              NameCase{"Conditional Child", 24}, NameCase{"no such class", 21}}) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(DlgNodeClassIDFromName(Symbol(c.mName)), c.mID);
    }
    EXPECT_TRUE(DlgNodeClassNameFromID(20).IsEmpty());
    EXPECT_EQ(DlgNodeClassNameFromID(23), Symbol("Choices Child"));
    EXPECT_EQ(DlgNodeClassNameFromID(1), Symbol("Choices"));
    EXPECT_EQ(DlgChildClassIDFromName(Symbol("Folder Child")), 108);
    EXPECT_EQ(DlgChildClassIDFromName(Symbol("Case")), 104);
    EXPECT_EQ(DlgChildClassNameFromID(105), Symbol());
    EXPECT_EQ(DlgNodeClassInfo::ClassInfos().GetSize(), 19);
    // The list does not run in order of id: its first record is class 15. Look a record up by id
    // instead of using the id as an index.
    EXPECT_EQ(DlgNodeClassInfo::ClassInfos()[0]->mClassID, 15);
    EXPECT_EQ(DlgChildClassInfo::ClassInfos().GetSize(), 7);
    DlgUnregisterClassInfos();
    EXPECT_EQ(DlgNodeClassIDFromName(Symbol("choices")), 21);
    // "all" is still answered with the registry empty, so it does not depend on a record there.
    // "choices" does, and falls back to 21.
    EXPECT_EQ(DlgNodeClassIDFromName(Symbol("all")), 22);
}

// --- Node kinds -----------------------------------------------------------------------------

TEST_F(DlgModelTest, KindDefaults) {
    DlgNodeExchange exchange;
    EXPECT_EQ(exchange.mPriority, 9900.0f);
    // Looking for notes must not create the collection, and the next check relies on that: the low
    // two flag bits are clear while the exchange holds none.
    EXPECT_EQ(exchange.FindNotes(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 3u, 0u);
    DlgNodeIdle idle;
    EXPECT_EQ(idle.mTransitionStyleOverride, 4);
    EXPECT_EQ(idle.mTransitionTimeOverride, 0.25f);
    EXPECT_EQ(idle.mOverrideOptionTime, DlgNodeIdle::eUseDefaults);
    DlgNodeSequence::Element element;
    EXPECT_EQ(element.mRepeat, DlgNodeSequence::Element::eOne);
    EXPECT_EQ(element.mPlayPosition, DlgNodeSequence::Element::eUnspecified);
    DlgNodeJump jump;
    EXPECT_EQ(jump.mJumpTargetClass, DlgNodeJump::eToName);
    EXPECT_EQ(jump.mJumpBehavior, DlgNodeJump::eJumpAndExecute);
    EXPECT_EQ(jump.mVisibilityBehavior, DlgNodeJump::eIgnoreVisibility);
    DlgConditionTime time;
    EXPECT_EQ(time.mDurationClass, DlgConditionTime::eTimed);
    EXPECT_EQ(time.mSeconds, 1.0f);
    EXPECT_EQ(DlgVisibilityConditions().mDownstreamVisCond.mMaxNumNodeEvals, -999);
    DlgNodeCriteria criteria;
    EXPECT_EQ(criteria.mTestType.mVal, DlgNodeCriteria::eRequired);
    EXPECT_EQ(criteria.mDefaultResult.mVal, DlgNodeCriteria::eDefaultToNotPass);
}

TEST_F(DlgModelTest, ScriptNodeBlockingDefault) {
    // Each check builds a new node, because the default is taken when a node is constructed.
    EXPECT_FALSE(DlgNodeScript().mbBlocking);
    DlgSystem::SetScriptNodeBlockingDefault(true);
    EXPECT_TRUE(DlgNodeScript().mbBlocking);
    // The default is shared by the whole process. Left at true, it would change every script node
    // that later tests create.
    DlgSystem::SetScriptNodeBlockingDefault(false);
}

TEST_F(DlgModelTest, ExchangePruning) {
    DlgNodeExchange exchange;
    // GetLines creates the collection when it is missing and raises its bit. This one stays empty,
    // which is what makes it a candidate for pruning.
    ASSERT_NE(exchange.GetLines(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & DlgNodeExchange::kFlag_HasLines, DlgNodeExchange::kFlag_HasLines);
    exchange.mEntries.Push(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine});
    exchange.mEntries.Push(DlgNodeExchange::Entry{5, DlgNodeExchange::Entry::eNote});
    exchange.mEntries.Push(DlgNodeExchange::Entry{3, 7});
    Dlg dialog;
    dialog.AddNode(exchange.Clone());
    ASSERT_FALSE(Write(dialog).empty());
    // Writing prunes the object being written, so the result is looked up in the dialog. The local
    // exchange was only the source of the clone and keeps its entries.
    auto* written = static_cast<DlgNodeExchange*>(dialog.GetNode(0));
    // The empty line collection went with its bit and its entries; the stale note entry too.
    EXPECT_EQ(written->FindLines(), nullptr);
    EXPECT_EQ(written->mFlags.mFlags & 3u, 0u);
    ASSERT_EQ(written->mEntries.GetSize(), 1);
    // The entry of the unknown type is the survivor. Pruning drops entries it can show to be stale
    // and leaves alone a type it does not know.
    EXPECT_EQ(written->mEntries[0].mType, 7);
}

TEST_F(DlgModelTest, StartOutputIndex) {
    DlgNodeStart start;
    // 10000 is the answer whenever no usable index is stored.
    EXPECT_EQ(start.GetOutputIndex(), 10000);
    PropertySet* production = start.mDlgObjectProps.GetProps(DlgObjectProps::kProductionProps);
    // The right key with the wrong type. A float of 3.0 is not converted, so the answer stays
    // 10000 until the key holds an int32_t.
    production->SetKeyValue<float>(Symbol("Output Index"), 3.0f);
    EXPECT_EQ(start.GetOutputIndex(), 10000);
    production->RemoveKey(Symbol("Output Index"));
    production->SetKeyValue<int32_t>(Symbol("Output Index"), 3);
    EXPECT_EQ(start.GetOutputIndex(), 3);
}

TEST_F(DlgModelTest, ChoicesNode) {
    DlgRegisterClassInfos();
    std::unique_ptr<DlgNode> node(DlgClassInfos::Factory(DlgNodeClass::eNodeChoices)->CreateNode());
    auto* choices = static_cast<DlgNodeChoices*>(node.get());
    // 0x61 is 0x40 + 0x20 + 0x01, so the choices class carries three flags.
    EXPECT_EQ(choices->GetClassFlags().mFlags, 0x61u);
    // The array already holds two sets of other nodes. GetChildSets appends behind them and
    // returns the new total, 2 + 3 = 5, not the number it added.
    DCArray<Ptr<DlgChildSet>> sets;
    DlgNodeSequence other1;
    DlgNodeParallel other2;
    sets.Push(Ptr<DlgChildSet>(&other1.mElements));
    sets.Push(Ptr<DlgChildSet>(&other2.mPElements));
    EXPECT_EQ(choices->GetChildSets(sets), 5);
    EXPECT_EQ(sets[2].Get(), &choices->mPreChoice);
    EXPECT_EQ(sets[3].Get(), &choices->mChoices);
    EXPECT_EQ(sets[4].Get(), &choices->mPostChoice);
    EXPECT_EQ(choices->GetPrimaryChildSet(), &choices->mChoices);
    EXPECT_EQ(choices->GetPreChoice(), nullptr);
    auto* first = AddChild<DlgChoicesChildPre>(choices->mPreChoice, 1, "a", 0, 0);
    AddChild<DlgChoicesChildPre>(choices->mPreChoice, 2, "b", 0, 0);
    // With several children in the set the first one is returned, and with an empty set, as above,
    // null.
    EXPECT_EQ(choices->GetPreChoice(), first);
    // A child of another class in the post-choice set. GetPostChoice checks the class of what it
    // finds, so the plain choice is not passed off as a post choice.
    AddChild<DlgChoice>(choices->mPostChoice, 3, "c", 0, 0);
    EXPECT_EQ(choices->GetPostChoice(), nullptr);
    struct Label {
        DlgChild* mpChild;
        int32_t mType;
        const char* mText;
    };
    DlgChoice choice;
    DlgChoicesChildPre pre;
    DlgChoicesChildPost post;
    DlgFolderChild folderChild;
    for (const Label& l : {Label{&choice, 100, "Choice:"}, Label{&pre, 101, "Pre Choice:"},
                           Label{&post, 102, "Post Choice:"}, Label{&folderChild, 105, "Chain:"}}) {
        EXPECT_EQ(l.mpChild->GetType(), l.mType);
        EXPECT_STREQ(l.mpChild->GetLabel().c_str(), l.mText);
    }
}

// --- Conditions and criteria ----------------------------------------------------------------

TEST_F(DlgModelTest, VisibilityRule) {
    DlgVisibilityConditions conditions;
    // The argument picks the question: false asks whether a rule is owned at all, true whether the
    // owned rule also holds something.
    EXPECT_FALSE(conditions.HasRule(false));
    // Called for its side effect: it creates the rule. The rule starts empty, so the two questions
    // now get different answers.
    conditions.GetRule();
    EXPECT_TRUE(conditions.HasRule(false));
    EXPECT_FALSE(conditions.HasRule(true));
    // The mask 6 covers bits 2 and 4. Of these a new rule has 4 set and 2 clear.
    EXPECT_EQ(conditions.GetRule().mFlags.mFlags & 6u, 4u);
    // An empty rule is not written: a node with it reads back without the bit.
    DlgNodeExit node;
    node.mVisCond.GetRule();
    Dlg dialog;
    dialog.AddNode(node.Clone());
    Dlg back;
    ASSERT_EQ(Read(Write(dialog), back), MetaOpResult_Succeed);
    EXPECT_FALSE(back.GetNode(0)->mVisCond.HasRule(false));
    // Writing skips the empty rule but does not take it away from the object that was written.
    EXPECT_TRUE(dialog.GetNode(0)->mVisCond.HasRule(false));
    // A rule that holds something is written and read back.
    dialog.GetNode(0)->mVisCond.GetRule().mConditions.mItems[String("x")];
    // Indexing the items with a new key has just inserted an entry, which is enough for the rule
    // to count as filled.
    Dlg again;
    ASSERT_EQ(Read(Write(dialog), again), MetaOpResult_Succeed);
    EXPECT_TRUE(again.GetNode(0)->mVisCond.HasRule(true));
    // Copies own their rules.
    DlgVisibilityConditions copy(dialog.GetNode(0)->mVisCond);
    // Two owners of one rule would both delete it, so the copy has to make its own.
    EXPECT_NE(copy.FindRule(), dialog.GetNode(0)->mVisCond.FindRule());
    copy.Validate();
    conditions.Validate();
    // The bit without a rule fails the check.
    DlgVisibilityConditions bare;
    bare.Validate();
    // Raised by hand, past GetRule, which would have created the rule along with the bit.
    bare.mFlags.mFlags |= DlgVisibilityConditions::kFlag_HasRule;
    EXPECT_CHECK_FAILS(bare.Validate(), "set exactly while a rule is owned");
}

TEST_F(DlgModelTest, CriteriaTable) {
    DlgNodeJump transparent;
    transparent.mChoiceTransparency = 1;
    DlgNodeJump opaque;
    DlgNodeExit exit;
    using C = DlgNodeCriteria;
    struct Case {
        const char* mWhat;
        int32_t mTest, mDefault, mThreshold;
        uint32_t mFlags;
        std::vector<int> mIDs;
        const DlgNode* mpNode;
        bool mPass;
    };
    // Without ids or class flags the default result decides. Ids and flags are two groups: exit
    // has id 5 but not flag 0x04, so under eAll one hit of two fails a required test and passes a
    // forbidden one. Under eAny the hit on 5 is enough to reject when forbidden. An unknown test
    // type and a null node are rejected even when the default is to pass.
    const Case cases[] = {
        {"default rejects", C::eRequired, C::eDefaultToNotPass, C::eAny, 0, {}, &exit, false},
        {"default to pass accepts", C::eRequired, C::eDefaultToPass, C::eAny, 0, {}, &exit, true},
        {"all ids match", C::eRequired, C::eDefaultToNotPass, C::eAny, 0, {22}, &exit, true},
        {"id match", C::eRequired, C::eDefaultToNotPass, C::eAny, 0, {5}, &exit, true},
        {"id miss", C::eRequired, C::eDefaultToNotPass, C::eAny, 0, {4}, &exit, false},
        {"transparent jump",
         C::eRequired,
         C::eDefaultToNotPassUnlessTransparent,
         C::eAny,
         0x02,
         {},
         &transparent,
         false},
        {"opaque jump",
         C::eRequired,
         C::eDefaultToNotPassUnlessTransparent,
         C::eAny,
         0x02,
         {},
         &opaque,
         true},
        {"all of two groups, one hit", C::eRequired, C::eDefaultToNotPass, C::eAll, 0x04, {5}, &exit, false},
        {"forbidden, one hit of two", C::eForbidden, C::eDefaultToNotPass, C::eAll, 0x04, {5}, &exit, true},
        {"forbidden any, hit", C::eForbidden, C::eDefaultToPass, C::eAny, 0, {5}, &exit, false},
        {"forbidden unless transparent",
         C::eForbidden,
         C::eDefaultToNotPassUnlessTransparent,
         C::eAny,
         0,
         {},
         &exit,
         false},
        {"unknown threshold, pass default", C::eRequired, C::eDefaultToPass, 7, 0x01, {}, &exit, true},
        {"unknown test", 9, C::eDefaultToPass, C::eAny, 0, {}, &exit, false},
        {"null node", C::eRequired, C::eDefaultToPass, C::eAny, 0, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        C criteria;
        // The raw values are stored directly, so the table can also hold numbers outside the
        // enums, such as test 9 and threshold 7.
        criteria.mTestType.mVal = c.mTest;
        criteria.mDefaultResult.mVal = c.mDefault;
        criteria.mCriteriaThreshold.mVal = c.mThreshold;
        criteria.mClassFlags.mFlags = c.mFlags;
        for (int id : c.mIDs) {
            criteria.AddClassID(id);
        }
        EXPECT_EQ(criteria.Test(c.mpNode), c.mPass);
    }
}

TEST_F(DlgModelTest, ConditionSetRoundTrip) {
    DlgNodeWait wait;
    // The set keeps the raw pointer it is given, so the conditions are allocated here and not
    // deleted by the test.
    wait.AddCondition(new DlgConditionInput());
    auto* time = new DlgConditionTime();
    // Differs from the constructor's eTimed, so finding it after the read proves that the value
    // came from the stream.
    time->mDurationClass = DlgConditionTime::eIndefinitely;
    wait.AddCondition(time);
    wait.AddCondition(new DlgConditionRule());
    Dlg dialog;
    dialog.AddNode(wait.Clone());
    Dlg back;
    ASSERT_EQ(Read(Write(dialog), back), MetaOpResult_Succeed);
    auto* read = dynamic_cast<DlgNodeWait*>(back.GetNode(0));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->mConditions.GetSize(), 3);
    // The three casts check that each condition comes back as its own class and in the order it
    // was added.
    EXPECT_NE(dynamic_cast<DlgConditionInput*>(read->mConditions[0].Get()), nullptr);
    auto* readTime = dynamic_cast<DlgConditionTime*>(read->mConditions[1].Get());
    ASSERT_NE(readTime, nullptr);
    EXPECT_EQ(readTime->mDurationClass, DlgConditionTime::eIndefinitely);
    EXPECT_NE(dynamic_cast<DlgConditionRule*>(read->mConditions[2].Get()), nullptr);
    // Qualified so that the check of the condition set part runs and no other Validate of the
    // node.
    read->DlgConditionSet::Validate();
    // A null entry (which only code past AddCondition can store) fails the check.
    read->mConditions.Push(Ptr<DlgCondition>());
    EXPECT_CHECK_FAILS(read->DlgConditionSet::Validate(), "a condition set holds no null entry");
    // Removes the null entry again, so the node is back in a valid state before the dialog is
    // destroyed.
    read->mConditions.RemoveElement(read->mConditions.GetSize() - 1);
}

// --- Notes and lines ------------------------------------------------------------------------

TEST_F(DlgModelTest, NoteIds) {
    NoteCollection notes;
    // Ids are handed out from 1 upwards, and removing an id that was not given out is reported
    // with false.
    EXPECT_EQ(notes.AddNote(), 1);
    EXPECT_EQ(notes.AddNote(), 2);
    EXPECT_FALSE(notes.RemoveNote(9));
    EXPECT_TRUE(notes.RemoveNote(1));
    notes.Validate();
    notes.ClearNotes();
    // Clearing restarts the numbering: the next note gets 1 again and not 3.
    EXPECT_EQ(notes.AddNote(), 1);
    NoteCollection copy;
    copy = notes;
    EXPECT_NE(copy.GetNote(1), notes.GetNote(1));
    // The counter is copied with the notes. If it started over, the copy's next note would get the
    // id of one it already holds.
    EXPECT_EQ(copy.miNextUniqueID, notes.miNextUniqueID);
    // Self-assignment must not clear the notes before reading them, since source and target are
    // the same collection.
    copy = copy;
    EXPECT_NE(copy.GetNote(1), nullptr);
    copy.Validate();

    // A note filed under another id than its own, or holding an empty entry, fails the check.
    Note* note = copy.GetNote(1);
    // The collection still files the note under 1 while the note now says 5.
    note->miUniqueID = 5;
    EXPECT_CHECK_FAILS(copy.Validate(), "a collection's notes are keyed by their ids");
    // Repaired before the next fault is planted, so the second failure can only come from the
    // empty entry.
    note->miUniqueID = 1;
    note->mEntries.Push(Ptr<Note::Entry>());
    EXPECT_CHECK_FAILS(copy.Validate(), "a note owns its entries");
    note->mEntries.ClearElements();
    copy.Validate();
}

// A dialog whose node index names a node under an id the node no longer has (its id edited
// past the setters, and another node given the old one) fails the check.
TEST_F(DlgModelTest, ValidateFindsAnIndexEntryUnderAnotherId) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    dialog.Validate();
    DlgNode* start = dialog.FindNode(Id(kStart));
    ASSERT_NE(start, nullptr);
    DlgNode* exchange = dialog.FindNode(Id(kExchange));
    ASSERT_NE(exchange, nullptr);
    // The index still leads from kExchange to this node, which now calls itself 0x999. With the
    // old id given to the start node, some node does carry kExchange, so it is not enough to check
    // that the id exists: the entry must lead to the node that has it.
    exchange->mDlgObjID = Id(0x999);
    start->mDlgObjID = Id(kExchange);
    EXPECT_CHECK_FAILS(dialog.Validate(), "the node index names each node under its own id");
    // Both ids are put back, and the last check shows that nothing but the ids was out of order.
    start->mDlgObjID = Id(kStart);
    exchange->mDlgObjID = Id(kExchange);
    dialog.Validate();
}

TEST_F(DlgModelTest, LineWithoutResource) {
    // A new line has no language resource behind it. The proxy must answer with empty texts and no
    // flags instead of following a missing resource.
    DlgLine line;
    EXPECT_TRUE(line.mLangResProxy.GetText(true).empty());
    EXPECT_TRUE(line.mLangResProxy.GetPrefix(true).empty());
    EXPECT_EQ(line.mLangResProxy.GetFlags(true), 0u);
}

TEST_F(DlgModelTest, NoteCategories) {
    // The categories are shared by the whole process, so the test clears them before it starts and
    // again at the end.
    DlgNoteCategories::Clear();
    EXPECT_TRUE(DlgNoteCategories::AddCategory("Bug", Color{1, 0, 0, 1}));
    // Names are compared without regard to case, so this is a duplicate and is refused.
    EXPECT_FALSE(DlgNoteCategories::AddCategory("BUG", Color{0, 1, 0, 1}));
    // Starts at 1 because "Bug" already takes one place. The loop adds c1 to c49, which makes 50,
    // and the next one is refused.
    for (int index = 1; index < DlgNoteCategories::kMaxCategories; ++index) {
        EXPECT_TRUE(DlgNoteCategories::AddCategory(String("c") + String(index), Color{}));
    }
    EXPECT_FALSE(DlgNoteCategories::AddCategory("the 51st", Color{}));
    EXPECT_EQ(DlgNoteCategories::GetCategories().size(), 50u);
    // The id is copied out now, because the category it belongs to is gone after Clear.
    const int32_t lastID = DlgNoteCategories::FindCategory("c49")->miUniqueID;
    DlgNoteCategories::Clear();
    EXPECT_TRUE(DlgNoteCategories::AddCategory("after", Color{}));
    // Unlike note ids, category ids go on counting after a clear. The refused "the 51st" used up
    // no id either, or this would be lastID + 2.
    EXPECT_EQ(DlgNoteCategories::FindCategory("after")->miUniqueID, lastID + 1);
    DlgNoteCategories::Clear();
}

// --- Settings, switch and text --------------------------------------------------------------

TEST_F(DlgModelTest, PropsMapMatching) {
    DlgRegisterClassInfos();
    DlgObjectPropsMap map;
    auto add = [&](int32_t category, const char* name) {
        DlgObjectPropsMap::GroupDefinition* group = map.AddGroup();
        group->mGroupCat = category;
        group->mhProps = Handle<PropertySet>(name);
    };
    // Added in mixed order, one group for a single node class (4) and one each for nodes in
    // general (1001), children (1002) and folders (1003).
    add(1002, "children.prop");
    add(4, "exchanges.prop");
    add(1003, "folders.prop");
    add(1001, "nodes.prop");
    DlgNodeExchange exchange;
    DlgChoice choice;
    DCArray<Handle<PropertySet>> out;
    EXPECT_TRUE(map.CollectForNode(exchange, out));
    // An exchange is matched twice, by its class id 4 and by the general node category 1001. The
    // groups for children and folders stay out.
    EXPECT_EQ(out.GetSize(), 2);
    // Emptied between the calls, so each count belongs to one call alone.
    out.ClearElements();
    EXPECT_TRUE(map.CollectForChild(choice, out));
    ASSERT_EQ(out.GetSize(), 1);
    EXPECT_EQ(out[0].GetNameValue(), Symbol("children.prop").GetCRC());
    out.ClearElements();
    EXPECT_TRUE(map.CollectForFolder(out));
    ASSERT_EQ(out.GetSize(), 1);
    EXPECT_EQ(out[0].GetNameValue(), Symbol("folders.prop").GetCRC());
    DlgSystemSettings settings;
    // New settings hold no map, and asking for one answers null.
    EXPECT_EQ(settings.GetPropsMap(4), nullptr);
}

TEST_F(DlgModelTest, PropsMapWriteSortsAndDropsDuplicates) {
    DlgObjectPropsMap map;
    for (const char* name : {"b.prop", "a.prop", "b.prop"}) {
        map.AddGroup()->mhProps = Handle<PropertySet>(name);
    }
    // Writing tidies the map itself, not just the stream: the second "b.prop" is dropped and the
    // groups are sorted, so three become two.
    const std::vector<uint8_t> bytes = serialized_object_fuzz::WriteObject(
        &map, GetMetaClassDescription<DlgObjectPropsMap>(), &DlgObjectPropsMap::MetaSerialize);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(map.GetNumGroups(), 2);
    // The sort goes by the checksum of the name, not by the alphabet, so the expected first group
    // is worked out here.
    const bool aFirst = Symbol("a.prop").GetCRC() < Symbol("b.prop").GetCRC();
    EXPECT_EQ(map.GetGroup(0)->mhProps.GetNameValue(), Symbol(aFirst ? "a.prop" : "b.prop").GetCRC());
    // A group stored with id -1 is numbered when read.
    map.GetGroup(0)->miUniqueID = -1;
    // Leaves only the group with id -1. With no other id to avoid, it must be numbered 1 on
    // reading, and the counter then stands at 2.
    map.RemoveGroup(map.GetGroup(1)->miUniqueID);
    const std::vector<uint8_t> one = serialized_object_fuzz::WriteObject(
        &map, GetMetaClassDescription<DlgObjectPropsMap>(), &DlgObjectPropsMap::MetaSerialize);
    DlgObjectPropsMap back;
    const char* failure = nullptr;
    ASSERT_EQ(serialized_object_fuzz::ReadObject(DlgFuzz::StreamOf(one.data(), one.size()), &back,
                                                 GetMetaClassDescription<DlgObjectPropsMap>(),
                                                 &DlgObjectPropsMap::MetaSerialize, nullptr, failure),
              MetaOpResult_Succeed);
    ASSERT_EQ(back.GetNumGroups(), 1);
    EXPECT_EQ(back.GetGroup(0)->miUniqueID, 1);
    EXPECT_EQ(back.miNextUniqueID, 2);
}

TEST_F(DlgModelTest, GroupSetOrdersByNameAndKeepsOneGroupPerName) {
    using Group = DlgObjectPropsMap::GroupDefinition;
    Set<Group> groups;
    for (const char* name : {"b.prop", "a.prop", "b.prop"}) {
        Group group;
        group.mhProps = Handle<PropertySet>(name);
        // The category marks which insert a group came from: the first "b.prop" gets 1001, the two
        // later groups get 1002.
        group.mGroupCat = groups.empty() ? 1001 : 1002;
        groups.insert(group);
    }
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_LT(groups.begin()->mhProps.GetNameValue(), std::next(groups.begin())->mhProps.GetNameValue());
    // The first group of a name stays.
    Group probe;
    // Only the name is filled in, which is enough because the set compares nothing else. Finding
    // 1001 shows that the later "b.prop" did not replace the first.
    probe.mhProps = Handle<PropertySet>("b.prop");
    EXPECT_EQ(groups.find(probe)->mGroupCat, 1001);
    // Reflected as a container of groups.
    MetaClassDescription* description = Type<Set<Group>>();
    ASSERT_NE(description, nullptr);
    EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u);
    EXPECT_EQ(static_cast<ContainerInterface&>(groups).GetContainerDataClassDescription(), Type<Group>());
}

TEST_F(DlgModelTest, SystemSwitch) {
    // The version is cached for the whole process, so the test starts by forgetting what an
    // earlier one left there.
    DlgSystem::ResetCachedVersionForTesting();
    EXPECT_FALSE(DlgSystem::Is20SystemEnabled());
    // Checked after the query above, which fills the cache. With nothing enabled, the version is
    // 1.
    EXPECT_EQ(DlgSystem::GetCachedVersion(), 1);
    DlgSystem::Enable20System(false);
    EXPECT_FALSE(DlgSystem::Is20SystemEnabled());
    DlgSystem::Enable20System(true);
    EXPECT_TRUE(DlgSystem::Is20SystemEnabled());
    DlgSystem::ResetCachedVersionForTesting();
    // Enabled straight after a reset, with no query in between. The query that follows must keep
    // this choice and not fall back to the default.
    DlgSystem::Enable20System(true);
    EXPECT_TRUE(DlgSystem::Is20SystemEnabled());
    DlgSystem::ResetCachedVersionForTesting();
}

TEST_F(DlgModelTest, StripTextMarkup) {
    struct Case {
        const char* mIn;
        const char* mOut;
    };
    // Tags in either kind of bracket go, and in the first case the spaces around a tag shrink to
    // one. After a full stop both spaces stay, so "End. {x} Next" keeps two. An opening brace
    // without its partner is left as text, and blanks at both ends are trimmed.
    for (const Case& c : {Case{"[tag] Hello {cmd} world", "Hello world"}, Case{"End. {x} Next", "End.  Next"},
                          Case{"open { never closed", "open { never closed"}, Case{"  plain  ", "plain"}}) {
        SCOPED_TRACE(c.mIn);
        String text(c.mIn);
        DlgStripTextMarkup(text);
        EXPECT_STREQ(text.c_str(), c.mOut);
    }
    DCArray<String> found;
    // Each result is the text between the delimiters, without them, in the order of appearance.
    DlgFindEnclosedTexts("a {one} b {two}", found, "{", "}");
    ASSERT_EQ(found.GetSize(), 2);
    EXPECT_STREQ(found[1].c_str(), "two");
    // The texts' array grows as the engine's enclosed-text search grows it: by max(10, capacity).
    EXPECT_EQ(found.GetCapacity(), 10);
}

} // namespace
