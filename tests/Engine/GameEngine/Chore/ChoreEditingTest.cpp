// Chores built and edited in code: defaults, the length a chore takes (0, -1, -2), adding and
// removing resources and agents, binding a resource to its object with its control curves,
// embedding, and the clip filters of resources played from the base chore.
#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"

#include <gtest/gtest.h>

#include <vector>

namespace chore_test {
namespace {

// Adds one helper to the shared fixture. It sets a resource's block end and its last key
// separately, so a test can tell which of the two a length came from.
class ChoreEditingTest : public ChoreFixture {
protected:
    // A resource that binds no object (an agent resource), with blocks ending at blockEnd (none
    // when 0) and a control curve whose last key is at keyTime (none when 0).
    static int32_t AddPlainResource(Chore& chore, const char* name, float blockEnd, float keyTime) {
        // kAdd_AgentResource means no object is bound and no default curves are made, so the
        // control animation holds just the curve added below, if one is.
        const int32_t index =
            chore.AddResource(Symbol(name), nullptr, Chore::kAdd_AgentResource, HandleBase());
        ChoreResource* resource = chore.GetResource(index);
        // The two blocks meet at 1, so blockEnd has to be above 1 for the second to run forward.
        // With 3.5 they cover 0 to 1 and 1 to 3.5.
        if (blockEnd > 0.0f) {
            resource->mBlocks.Push(ChoreResource::Block{0.0f, 1.0f, false, 1.0f, false});
            resource->mBlocks.Push(ChoreResource::Block{1.0f, blockEnd, false, 1.0f, false});
        }
        // The curve gets a key at 0 as well as at keyTime, so a length taken from it has to come
        // from the last key, not the first.
        if (keyTime > 0.0f) {
            auto* curve = new KeyframedValue<float>();
            curve->mName = Symbol("time");
            curve->AddKey(0.0f, 0.0f, 0);
            curve->AddKey(keyTime, 1.0f, 0);
            resource->mControlAnimation.AddValue(static_cast<AnimatedValueInterface<float>*>(curve));
        }
        // The index holds only until a lower resource is removed, because removal moves the later
        // ones down.
        return index;
    }
};

// The values a record has before anything is set on it. Later tests rest on some of them: a
// resource bound to an untouched chore reports length 1, in place of the 2 it starts with.
TEST_F(ChoreEditingTest, NewRecordsStartFromTheirDefaults) {
    Chore chore;
    EXPECT_FLOAT_EQ(chore.mLength, 1.0f);
    EXPECT_EQ(chore.mFlags.mFlags, Chore::kFlag_BackgroundLoop);
    // With no base and no master cut set, a chore answers for itself, so callers get a usable
    // chore here and not null.
    EXPECT_EQ(chore.GetBaseChore(), &chore);
    EXPECT_EQ(chore.GetMasterCut(), &chore);
    EXPECT_FLOAT_EQ(chore.GetBackgroundFadeTime(), 0.25f);
    ChoreResource resource;
    EXPECT_FLOAT_EQ(resource.mResLength, 2.0f);
    EXPECT_EQ(resource.mPriority, 1);
    EXPECT_TRUE(resource.mbEnabled);
    EXPECT_TRUE(resource.mbViewEmptyGraphs);
    EXPECT_FLOAT_EQ(resource.GetStartTime(), 0.0f);
    ChoreAgent agent;
    EXPECT_EQ(agent.mAttachment.mAttachQuat, (Quaternion{0, 0, 0, 1}));
    // Keeping the world placement is the default, so an attachment that should snap the agent to
    // its target has to switch this off.
    EXPECT_TRUE(agent.mAttachment.mbAttachPreserveWorldPos);
    EXPECT_TRUE(agent.mAgentEnabledRule.IsEmpty());
    EXPECT_NE(agent.mAgentEnabledRule.mFlags.mFlags & Rule::kFlag_NoRuntimeSet, 0u);
}

// SetLength stores a positive value but treats 0, -1 and -2 as requests to compute. The computed
// length is the later of the last block end and the last key, over the enabled resources.
TEST_F(ChoreEditingTest, LengthsComputedFromBlocksAndKeys) {
    struct Case {
        const char* mWhat;
        float mBefore;
        float mSet;
        bool mbEnabled;
        float mAfter;
    };
    // Each round computes 4 from blocks ending at 3.5 and a key at 4, or 0 once the resource is
    // disabled. -1 takes that 4 even over 10, while -2 keeps the larger of old and computed: 10
    // stays 10, and 2 becomes 4.
    const Case cases[] = {
        {"0 takes the latest block end or key", 10.0f, 0.0f, true, 4.0f},
        {"0 with every resource disabled", 10.0f, 0.0f, false, 0.0f},
        {"-1 takes the computed length even when shorter", 10.0f, -1.0f, true, 4.0f},
        {"-2 keeps a longer length", 10.0f, -2.0f, true, 10.0f},
        {"-2 lengthens a shorter one", 2.0f, -2.0f, true, 4.0f},
        {"a positive length is stored", 2.0f, 7.5f, true, 7.5f},
    };
    for (const Case& test : cases) {
        Chore chore;
        chore.mLength = test.mBefore;
        AddPlainResource(chore, "blocks", 3.5f, 4.0f);
        // The chore is new in each round, so its one resource is at index 0. It has to be disabled
        // before SetLength, which computes the length during the call.
        chore.GetResource(0)->SetEnabled(test.mbEnabled);
        chore.SetLength(test.mSet);
        EXPECT_FLOAT_EQ(chore.mLength, test.mAfter) << test.mWhat;
    }
    Chore chore;
    AddPlainResource(chore, "a", 3.5f, 0.0f);
    // Without keys only the blocks count. The starts are 0 and 1 and the last end is 3.5, so a
    // result of 1 would mean that starts were compared.
    EXPECT_FLOAT_EQ(chore.ComputeLength(), 3.5f) << "the last block, not the largest start";
}

// Agents refer to resources by index, so removing one must both drop its index from each agent's
// list and lower the higher ones. Removing 2 turns {0, 2, 4} into {0, 3}.
TEST_F(ChoreEditingTest, RemovingAResourceRenumbersTheAgents) {
    Chore chore;
    for (const char* name : {"r0", "r1", "r2", "r3", "r4"}) {
        AddPlainResource(chore, name, 0.0f, 0.0f);
    }
    const int32_t agent = chore.AddAgent("Ann");
    // The second 2 is there on purpose: adding an index the agent already holds must leave the
    // list unchanged.
    for (int32_t index : {0, 2, 4, 2}) {
        chore.GetAgent(agent)->AddResource(index);
    }
    ASSERT_EQ(chore.GetAgent(agent)->mResources.GetSize(), 3) << "an index is held once";
    chore.RemoveResource(2);
    const DCArray<int32_t>& left = chore.GetAgent(agent)->mResources;
    ASSERT_EQ(left.GetSize(), 2);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[1], 3);
    // The counters are fields apart from the arrays, so each removal has to keep them in step.
    EXPECT_EQ(chore.mNumResources, 4);
    // r3 has moved from index 3 to 2. An index saved before the removal would now name a different
    // resource.
    EXPECT_EQ(chore.FindResourceIndex(Symbol("r3")), 2);
    chore.RemoveAgent(0);
    EXPECT_EQ(chore.GetNumAgents(), 0);
    EXPECT_EQ(chore.mNumAgents, 0);
}

TEST_F(ChoreEditingTest, NamesFindOrMakeResourcesAndAgents) {
    Chore chore;
    chore.mName = "scene.chore";
    AddPlainResource(chore, "twice", 0.0f, 0.0f);
    AddPlainResource(chore, "other", 0.0f, 0.0f);
    // Without kAdd_ReuseByName a name that is already present gives a second resource, so resource
    // names need not be unique.
    AddPlainResource(chore, "twice", 0.0f, 0.0f);
    DCArray<int32_t> found;
    ASSERT_TRUE(chore.FindResourceIndices(Symbol("twice"), found));
    EXPECT_EQ(found.GetSize(), 2);
    // With kAdd_ReuseByName the first match is returned, index 0 and not 2, and the count stays at
    // 3.
    EXPECT_EQ(chore.AddResource(Symbol("twice"), nullptr, Chore::kAdd_ReuseByName | Chore::kAdd_AgentResource,
                                HandleBase()),
              0);
    EXPECT_EQ(chore.GetNumResources(), 3);
    EXPECT_FALSE(chore.IsValidResourceIndex(3));
    EXPECT_FALSE(chore.IsValidResourceIndex(-1));

    // Unlike resources, agents are unique by name: adding a known name returns the index it
    // already has, whatever its case.
    EXPECT_EQ(chore.AddAgent("Bob"), 0);
    EXPECT_EQ(chore.AddAgent("BOB"), 0) << "agent names compare as Symbols";
    EXPECT_EQ(chore.FindAgentIndex(Symbol("bob")), 0);
    // An agent index past the end gives null, while a failed search by name gives -1.
    EXPECT_EQ(chore.GetAgent(1), nullptr);
    EXPECT_EQ(chore.FindOwnAgentIndex(), -1);
    // The chore's own agent is found by the chore's name, so mName has to be set before this call.
    // A second call returns the same index.
    const int32_t own = chore.AddOwnAgent();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(chore.GetAgent(own)->mAgentName, String("scene.chore"));
    EXPECT_EQ(chore.AddOwnAgent(), own);
    DCArray<String> names;
    chore.GetAgentNames(names);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0], String("Bob"));

    chore.Clear();
    EXPECT_EQ(chore.GetNumResources(), 0);
    EXPECT_EQ(chore.GetNumAgents(), 0);
}

// Binding sets the resource's length from its object and adds the curves "time" and "contribution"
// if they are missing. Agent resources skip both steps.
TEST_F(ChoreEditingTest, BindingGivesLengthAndDefaultCurves) {
    Chore chore;
    // No object behind the name: length 0 and the two default curves.
    const int32_t index = chore.AddResource(Symbol("missing.anm"), nullptr, 0, HandleBase());
    ChoreResource* resource = chore.GetResource(index);
    // A name with no object behind it is not an error, but the length drops from the default 2 to
    // 0.
    EXPECT_FLOAT_EQ(resource->mResLength, 0.0f);
    struct Curve {
        const char* mName;
        uint32_t mKind;
    };
    for (const Curve& expected : {Curve{"time", 1}, Curve{"contribution", 2}}) {
        auto* curve =
            dynamic_cast<KeyframedValue<float>*>(resource->FindControlValue(Symbol(expected.mName), 0));
        // The cast gives null both when the curve is missing and when it is not a keyed float, so
        // this one check covers both.
        ASSERT_NE(curve, nullptr) << expected.mName;
        EXPECT_EQ(curve->GetValueKindByte(), expected.mKind);
        EXPECT_NE(curve->mFlags & AnimationValueInterfaceBase::eValueFlag_MixMode2, 0u);
        EXPECT_FLOAT_EQ(curve->mMinVal, 0.0f);
        EXPECT_FLOAT_EQ(curve->mMaxVal, 1.0f);
        // The default curves have a range of 0 to 1 but no keys, so they add nothing to a length
        // computed from keys.
        EXPECT_TRUE(curve->mSamples.IsEmpty());
    }
    EXPECT_EQ(resource->mControlAnimation.mValues.GetSize(), 2);
    resource->SetResource(Symbol("missing.anm"), nullptr, false);
    EXPECT_EQ(resource->mControlAnimation.mValues.GetSize(), 2) << "curves are made once";

    // Keep-length binding changes the name only.
    resource->mResLength = 3.0f;
    // The last argument asks to keep the length. Without it this name, which has no object either,
    // would set the 3 back to 0.
    resource->SetResource(Symbol("renamed.anm"), nullptr, true);
    EXPECT_EQ(resource->mResName, Symbol("renamed.anm"));
    EXPECT_FLOAT_EQ(resource->mResLength, 3.0f);

    // A value whose name differs only in case counts as the curve; an agent resource keeps its
    // length and gets no curves.
    ChoreResource agentResource;
    // The mark has to be set before SetResource, which would otherwise replace the length and add
    // curves.
    agentResource.SetIsAgentResource(true);
    agentResource.mResLength = 5.0f;
    auto* upper = new KeyframedValue<float>();
    upper->mName = Symbol("TIME");
    agentResource.mControlAnimation.AddValue(static_cast<AnimatedValueInterface<float>*>(upper));
    agentResource.SetResource(Symbol("nobody"), nullptr, false);
    EXPECT_FLOAT_EQ(agentResource.mResLength, 5.0f);
    EXPECT_EQ(agentResource.mControlAnimation.mValues.GetSize(), 1);
    // Called directly, the setup adds curves even to an agent resource. "TIME" already counts as
    // "time", so one value becomes two.
    ChoreResource::DefaultSetupChoreResource(nullptr, nullptr, nullptr, &agentResource);
    EXPECT_EQ(agentResource.mControlAnimation.mValues.GetSize(), 2) << "only contribution was missing";
}

// Adding a chore as a resource can bring its agents along. Names that match without regard to case
// are shared, and "default" comes only when asked for.
TEST_F(ChoreEditingTest, SubChoresLendTheirAgentsAndMasterCutLength) {
    auto* sub = new Chore();
    sub->mName = "sub.chore";
    sub->mLength = 6.0f;
    for (const char* name : {"ann", "Bob", "default"}) {
        sub->AddAgent(name);
    }
    // The sub chore must be in the cache before the AddResource calls below, which pass just its
    // name and an empty handle.
    HandleBase cached = HandleObjectCache::AddCachedObject(AddressOf("sub.chore"), sub, Type<Chore>());
    ASSERT_EQ(Handle<Chore>(Symbol("sub.chore")).GetObject(), sub);

    Chore chore;
    chore.AddAgent("Ann");
    // The first flag adds the agents that are missing, here Bob. The second gives the new resource
    // to the agents whose names match, so both Ann and Bob hold it.
    const int32_t index =
        chore.AddResource(Symbol("sub.chore"), Type<Chore>(),
                          Chore::kAdd_AgentsOfChore | Chore::kAdd_ToMatchingAgents, HandleBase());
    ASSERT_EQ(chore.GetNumAgents(), 2) << "Bob added; ann is Ann; default left out";
    EXPECT_EQ(chore.GetAgent(1)->mAgentName, String("Bob"));
    EXPECT_TRUE(chore.GetAgent(0)->HasResource(index));
    EXPECT_TRUE(chore.GetAgent(1)->HasResource(index));
    // The 6 is the sub chore's length, replacing the 2 a new resource starts with.
    EXPECT_FLOAT_EQ(chore.GetResource(index)->mResLength, 6.0f);

    Chore withDefault;
    // This chore starts empty, so ann, Bob and default are all added, which makes three.
    withDefault.AddResource(Symbol("sub.chore"), Type<Chore>(),
                            Chore::kAdd_AgentsOfChore | Chore::kAdd_WithDefaultAgent, HandleBase());
    EXPECT_EQ(withDefault.GetNumAgents(), 3);
}

// SetEmbedded takes or gives back a lock only when the state changes, so repeated calls do not
// stack. An empty name undoes the embedding.
TEST_F(ChoreEditingTest, EmbeddingTakesOneLockUntilUndone) {
    auto* object = new Chore();
    ChoreResource resource;
    resource.mhObject =
        HandleObjectCache::CreateUncachedInfo(Symbol("inner.chore"), object, Type<Chore>(), true);
    HandleObjectInfo* record = resource.mhObject.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    resource.SetEmbedded(Symbol("inner.chore"));
    // The repeat must leave the lock count at 1. At 2, a single undo would leave the object
    // locked.
    resource.SetEmbedded(Symbol("inner.chore"));
    EXPECT_TRUE(resource.mbEmbedded);
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_FLOAT_EQ(resource.mResLength, 1.0f) << "the chore's length";
    resource.SetEmbedded(Symbol());
    // The second undo finds nothing embedded and must not take the count below 0.
    resource.SetEmbedded(Symbol());
    EXPECT_FALSE(resource.mbEmbedded);
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eNonPurgable));
}

// A resource from the base chore names the chore that holds it (a cut does the same through its
// base): loading and locking walks it once and gives its lock back.
TEST_F(ChoreEditingTest, LoadingResourcesThatLeadBackEnds) {
    auto* base = new Chore();
    base->mName = "loop.chore";
    HandleBase handle = HandleObjectCache::AddCachedObject(AddressOf("loop.chore"), base, Type<Chore>());
    ASSERT_EQ(base->GetOwnCacheRecord(), handle.GetHandleObjectInfo());
    // Passing the chore's own handle binds the resource to the chore that holds it, which closes
    // the loop this test needs.
    const int32_t index = base->AddResource(Symbol("loop.chore"), nullptr, Chore::kAdd_FromBaseChore, handle);
    EXPECT_EQ(base->GetResource(index)->mhObject.GetObject(), base);
    EXPECT_FLOAT_EQ(base->GetResource(index)->mResLength, 1.0f);
    // Following resources without noting which chores were visited would go round here without
    // end. The count of 0 afterwards shows that the lock taken on the way was given back.
    base->LoadAndLockResources();
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0);
    // Removes the resource that points back at its holder, so the loop is gone before the test
    // ends.
    base->Clear();
}

// In exclusive mode a filter lists what is left out; otherwise it lists what is let in. The same
// rule holds for agents and, within one agent, for resources.
TEST_F(ChoreEditingTest, ClipFiltersChooseAgentsAndResources) {
    PerAgentClipResourceFilter filter;
    filter.mbExclusiveMode = true;
    // FindAgentFilter answers in two parts: the return value says whether the agent takes part,
    // and this pointer holds its resource filter. True with null means the agent has no filter of
    // its own.
    const ClipResourceFilter* resources = nullptr;
    EXPECT_TRUE(filter.FindAgentFilter(String("Anyone"), resources)) << "exclusive, nobody excluded";
    EXPECT_EQ(resources, nullptr);
    filter.mExcludedAgents.insert(String("Carl"));
    EXPECT_FALSE(filter.FindAgentFilter(String("CARL"), resources)) << "excluded, in any case";
    filter.mbExclusiveMode = false;
    filter.mExcludedAgents.clear();
    EXPECT_FALSE(filter.FindAgentFilter(String("Anyone"), resources)) << "not exclusive, nobody included";
    // Indexing the map creates the entry. It starts exclusive with an empty list, so nothing is
    // left out until a resource is named.
    ClipResourceFilter& alice = filter.mIncludedAgents[String("Alice")];
    EXPECT_TRUE(alice.IncludesResource(Symbol("B"))) << "a new entry lets every resource pass";
    alice.mResources.insert(Symbol("A"));
    alice.mbExclusiveMode = false;
    ASSERT_TRUE(filter.FindAgentFilter(String("aLiCe"), resources));
    // The result points at the entry inside the filter and is not a copy, so the mode change below
    // shows through it.
    ASSERT_EQ(resources, &alice);
    EXPECT_TRUE(resources->IncludesResource(Symbol("A")));
    EXPECT_FALSE(resources->IncludesResource(Symbol("B")));
    // The set still holds only A. Changing the mode alone swaps the answers: A is now left out and
    // B passes.
    alice.mbExclusiveMode = true;
    EXPECT_FALSE(resources->IncludesResource(Symbol("A")));
    EXPECT_TRUE(resources->IncludesResource(Symbol("B")));

    // A resource has a clip filter only when it plays from the base chore.
    ChoreResource resource;
    resource.mResourceProperties.SetKeyValue(Symbol(ChoreResource::kClipFilterKey), filter);
    // The property is already stored, but the filter is withheld until the resource is flagged as
    // coming from the base chore.
    EXPECT_EQ(resource.GetClipFilter(), nullptr);
    resource.mFlags.mFlags |= ChoreResource::kFlag_FromBaseChore;
    ASSERT_NE(resource.GetClipFilter(), nullptr);
    EXPECT_EQ(resource.GetClipFilter()->mIncludedAgents.size(), 1u);

    // The enabling rule is made on demand, flagged to keep no runtime set.
    EXPECT_FALSE(resource.HasEnabledRule());
    // GetEnabledRule creates the rule when there is none, so code that only wants to ask must use
    // HasEnabledRule.
    Rule* rule = resource.GetEnabledRule();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(resource.HasEnabledRule());
    EXPECT_NE(rule->mFlags.mFlags & Rule::kFlag_NoRuntimeSet, 0u);
}

TEST_F(ChoreEditingTest, CollectingObjectsReachesResourcesAndAgents) {
    Chore chore;
    AddPlainResource(chore, "one", 2.0f, 0.0f); // two blocks
    AddPlainResource(chore, "two", 3.0f, 0.0f); // two more
    chore.AddAgent(String("Ann"));
    chore.AddAgent(String("Bob"));
    struct Case {
        const char* mWhat;
        MetaClassDescription* mType;
        size_t mFound;
    };
    // Blocks come to 4 because each resource has two. Rules come to 2, one inside each agent: the
    // resources make theirs on demand and nothing has asked for one.
    const Case cases[] = {
        {"agents", Type<ChoreAgent>(), 2},
        {"resources", Type<ChoreResource>(), 2},
        {"blocks inside the resources", Type<ChoreResource::Block>(), 4},
        {"rules inside the agents", Type<Rule>(), 2},
    };
    for (const Case& test : cases) {
        ObjectCollector collector(test.mType);
        collector.Collect(&chore, Type<Chore>());
        EXPECT_EQ(collector.GetFound().size(), test.mFound) << test.mWhat;
    }
    // Preloading at a time visits the handles and changes nothing.
    float start = 1.5f;
    EXPECT_EQ(
        Meta::PerformOperation(&chore, Type<Chore>(), nullptr, MetaOperation_VisitResourceHandles, &start),
        MetaOpResult_Succeed);
    EXPECT_EQ(chore.GetNumResources(), 2);
}

// Blocking resources are found by a name built from the agent's name, so renaming the agent has to
// rename them too, or the next request would not find them.
TEST_F(ChoreEditingTest, BlockingResourcesAreMadeOnceAndFollowTheAgentsName) {
    Chore chore;
    const int32_t index = chore.AddAgent(String("Bob"));
    ChoreAgent* bob = chore.GetAgent(index);
    EXPECT_EQ(bob->GetBlockingResource(false), nullptr);
    EXPECT_EQ(chore.GetNumResources(), 0) << "asking without create adds nothing";

    struct Case {
        const char* mWhat;
        bool mbPath;
        const char* mName;
        int32_t mPriority;
        uint32_t mFlag;
    };
    // The order of the rows matters: blocking is made first and gets index 0, path blocking gets
    // 1, and the checks after the rename use those indices.
    const Case cases[] = {
        {"blocking", false, "Bob blocking", 100000, ChoreResource::kFlag_Blocking},
        {"path blocking", true, "Bob path blocking", 90000, ChoreResource::kFlag_PathBlocking},
    };
    for (const Case& test : cases) {
        ChoreResource* made =
            test.mbPath ? bob->GetPathBlockingResource(true) : bob->GetBlockingResource(true);
        ASSERT_NE(made, nullptr) << test.mWhat;
        EXPECT_EQ(made->mResName, Symbol(test.mName)) << test.mWhat;
        EXPECT_EQ(made->mPriority, test.mPriority) << test.mWhat;
        EXPECT_NE(made->mFlags.mFlags & test.mFlag, 0u) << test.mWhat;
        EXPECT_EQ(made->mControlAnimation.mValues.GetSize(), 0) << test.mWhat;
        EXPECT_TRUE(bob->HasResource(chore.FindResourceIndex(made->mResName))) << test.mWhat;
        // Asking again with create set must return the same resource, which keeps the count at 2
        // after both rows.
        EXPECT_EQ(test.mbPath ? bob->GetPathBlockingResource(true) : bob->GetBlockingResource(true), made)
            << "made once: " << test.mWhat;
    }
    EXPECT_EQ(chore.GetNumResources(), 2);

    // Renaming carries the agent's own resource and both blocking resources along.
    const int32_t own = chore.AddResource(Symbol("Bob"), nullptr, Chore::kAdd_AgentResource, HandleBase());
    // The name begins with "Bob" but is not "Bob blocking". Renaming has to compare whole names,
    // or this one would change as well.
    chore.AddResource(Symbol("Bobby blocking"), nullptr, Chore::kAdd_AgentResource, HandleBase()); // not his
    bob->SetAgentName(String("Robert"));
    EXPECT_EQ(bob->mAgentName, String("Robert"));
    EXPECT_EQ(chore.GetResource(own)->mResName, Symbol("Robert"));
    EXPECT_EQ(bob->GetAgentResource(), chore.GetResource(own));
    EXPECT_EQ(chore.GetResource(0)->mResName, Symbol("Robert blocking"));
    EXPECT_EQ(chore.GetResource(1)->mResName, Symbol("Robert path blocking"));
    EXPECT_EQ(chore.GetResource(3)->mResName, Symbol("Bobby blocking"));
    EXPECT_EQ(bob->GetBlockingResource(false), chore.GetResource(0));

    // An agent without a name renames nothing but takes the name.
    ChoreAgent nameless;
    // This agent points at the chore without being in its list. Its old name is empty, so there is
    // nothing to match and Robert's resources must stay as they are.
    nameless.SetChore(&chore);
    nameless.SetAgentName(String("Robert"));
    EXPECT_EQ(nameless.mAgentName, String("Robert"));
    EXPECT_EQ(chore.GetResource(0)->mResName, Symbol("Robert blocking"));
}

// The search covers the agent's resources and needs both the name and the value kind to match.
TEST_F(ChoreEditingTest, AnActiveCameraTrackIsFoundOnlyAsAKeyedPropertyValue) {
    Chore chore;
    ChoreAgent* stage = chore.GetAgent(chore.AddAgent(String("stage")));
    const int32_t index = chore.AddResource(Symbol("cams"), nullptr, Chore::kAdd_AgentResource, HandleBase());
    // The resource has to be on the agent's list, since the question is put to the agent and not
    // to the chore.
    stage->AddResource(index);
    EXPECT_FALSE(stage->HasActiveCameraValue());
    Animation& control = chore.GetResource(index)->mControlAnimation;
    control.AddValue(Base(MakeKeys<String>("Active Camera", 4, {{0.0f, String("cam")}})));
    EXPECT_FALSE(stage->HasActiveCameraValue()) << "another kind";
    // The value of the other kind is still there under the same name, so the search must go on
    // past it to reach this one.
    control.AddValue(Base(MakeKeys<String>("Active Camera", 5, {{0.0f, String("cam")}})));
    EXPECT_TRUE(stage->HasActiveCameraValue());
}

} // namespace
} // namespace chore_test
