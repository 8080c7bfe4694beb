// Sequence and Parallel node instances: the main order under each lifetime and playback mode,
// repeat counts, pre and post elements, the state kept between visits (and saved state that no
// longer fits), and a Parallel's chains started together.
#include "DlgRuntimeTestSupport.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceSequence.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Support/InvariantChecks.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dlg_sequence_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using dlg_test::Id;
using Element = DlgNodeSequence::Element;

// Element i has the id 0x40 + i, its chain's first node that id + 0x100, and a second chain node,
// where there is one, that id + 0x200. Elements 0x40 to 0x42 thus lead to 0x140 to 0x142, and the
// ranges stay apart for up to 0x100 elements.
enum : uint64_t { kStart = 0x10, kNode = 0x11, kElements = 0x40 };

struct ElementSpec {
    char mName;
    int32_t mRepeat;
    int32_t mPosition;
};

// The tests play a dialog repeatedly against one mState, which is where a sequence keeps its place
// between visits. BuildSequence makes the dialog, Visits plays it and gives back what the scripts
// noted, and Saved reads what the sequence left in the state.
class DlgSequenceRuntimeTest : public dlg_runtime_test::DlgManagerFixture {
protected:
    // Start -> Sequence; element i's chain is one Script node noting its name.
    DlgNodeSequence* BuildSequence(std::initializer_list<ElementSpec> elements, int32_t playback,
                                   int32_t lifetime) {
        Dlg* dialog = NewDialog("sequence.dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kNode, true);
        auto* sequence = AddNode<DlgNodeSequence>(*dialog, kNode, "steps", kStart, 0);
        sequence->mPlaybackMode = playback;
        sequence->mLifetimeMode = lifetime;
        uint64_t id = kElements;
        for (const ElementSpec& spec : elements) {
            auto* element = AddChild<Element>(sequence->mElements, id, "element", id + 0x100, kNode);
            element->mRepeat = spec.mRepeat;
            element->mPlayPosition = spec.mPosition;
            AddScript(*dialog, id + 0x100, id, 0, (std::string("Note('") + spec.mName + "')").c_str(), true);
            ++id;
        }
        dialog->RebuildChildOwnerMap();
        return sequence;
    }
    // What each of visits runs of the dialog noted, one string per visit.
    std::vector<std::string> Visits(int32_t visits) {
        std::vector<std::string> out;
        for (int32_t visit = 0; visit < visits; ++visit) {
            // Emptied before the run, as the scripts append to one shared log: without this the
            // second visit would read "A B " instead of "B ".
            dlg_runtime_test::NoteLog().clear();
            const int32_t id = Run(kStart);
            // One update plays the whole dialog, since these scripts do not wait. The check after
            // it is an EXPECT because gtest's ASSERT returns without a value, which a function
            // with a result cannot do.
            UpdateManager();
            EXPECT_FALSE(Running(id));
            out.push_back(dlg_runtime_test::NoteLog());
        }
        return out;
    }
    template <typename T>
    T* Saved(DlgNode& node, int32_t key) {
        // The key is worked out from the node, so it stays the same for a dialog rebuilt with the
        // same ids. The result is null when the state has no such value.
        return mState.GetKeyValue<T>(node.GetStatePropKey(key));
    }
};

TEST_F(DlgSequenceRuntimeTest, TheMainOrderFollowsTheLifetimeMode) {
    using V = std::vector<std::string>;
    // Five visits are expected: the first three use up the three elements, the last two show what
    // the mode does after that.
    struct Case {
        int32_t mLifetime;
        V mExpected;
    } cases[] = {
        {DlgNodeSequence::eLooping, V{"A ", "B ", "C ", "A ", "B "}},
        {DlgNodeSequence::eSingleSequence, V{"A ", "B ", "C ", "", ""}},
        {DlgNodeSequence::eSingleSequenceRepeatFinal, V{"A ", "B ", "C ", "C ", "C "}},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the dialog with the same ids and so the same state keys; without the
        // clearing it would resume where the case before it stopped.
        mState.ClearKeys(false);
        DlgNodeSequence* node = BuildSequence({{'A', Element::eOne, Element::eUnspecified},
                                               {'B', Element::eOne, Element::eUnspecified},
                                               {'C', Element::eOne, Element::eUnspecified}},
                                              DlgNodeSequence::eSequential, c.mLifetime);
        EXPECT_EQ(Visits(3), V(c.mExpected.begin(), c.mExpected.begin() + 3)) << c.mLifetime;
        if (c.mLifetime == DlgNodeSequence::eLooping) {
            // C's last use passed the end: one cycle complete, the order already dealt again.
            ASSERT_NE(Saved<int32_t>(*node, DlgNodeInstanceSequence::eKey_CompleteCycles), nullptr);
            EXPECT_EQ(*Saved<int32_t>(*node, DlgNodeInstanceSequence::eKey_CompleteCycles), 1);
            EXPECT_EQ(*Saved<int32_t>(*node, DlgNodeInstanceSequence::eKey_CurElemIndex), 0);
        }
        // Finished is set by the third visit itself, as C is used up. The two visits that follow
        // note nothing, yet still run to their end.
        if (c.mLifetime == DlgNodeSequence::eSingleSequence) {
            EXPECT_TRUE(*Saved<bool>(*node, DlgNodeInstanceSequence::eKey_Finished));
        }
        EXPECT_EQ(Visits(2), V(c.mExpected.begin() + 3, c.mExpected.end())) << c.mLifetime;
    }
}

TEST_F(DlgSequenceRuntimeTest, AScriptRestartsTheDealingOfTheSequenceItIsIn) {
    Dlg* dialog = NewDialog("sequence.dlog");
    // Built by hand because BuildSequence gives its elements scripts that just note a letter.
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kNode, true);
    auto* sequence = AddNode<DlgNodeSequence>(*dialog, kNode, "steps", kStart, 0);
    sequence->mPlaybackMode = DlgNodeSequence::eSequential;
    sequence->mLifetimeMode = DlgNodeSequence::eLooping;
    // B's chain restarts the dealing of the dialog it plays in, while the sequence is current.
    const char* scripts[] = {
        "Note('A')", "Note('B') if gRestart then DlgResetSequenceNodeElements(gRestart) end", "Note('C')"};
    for (uint64_t index = 0; index < 3; ++index) {
        const uint64_t id = kElements + index;
        auto* element = AddChild<Element>(sequence->mElements, id, "element", id + 0x100, kNode);
        element->mRepeat = Element::eOne;
        element->mPlayPosition = Element::eUnspecified;
        AddScript(*dialog, id + 0x100, id, 0, scripts[index], true);
    }
    dialog->RebuildChildOwnerMap();

    std::string played;
    for (int32_t visit = 0; visit < 4; ++visit) {
        dlg_runtime_test::NoteLog().clear();
        const int32_t id = Run(kStart);
        // The script needs the run's id, which is known once Run has returned. The scripts play in
        // the update, so the global is set in time.
        lua_pushinteger(ScriptManager::GetState(), id);
        lua_setglobal(ScriptManager::GetState(), "gRestart");
        UpdateManager();
        EXPECT_FALSE(Running(id));
        // Added up over the visits, as the order across them is what counts: the second visit
        // plays B and restarts, so the third opens with A again.
        played += dlg_runtime_test::NoteLog();
    }
    // Without the restart C would follow B; dealt again, the order starts over at A.
    EXPECT_EQ(played, "A B A B ");
}

TEST_F(DlgSequenceRuntimeTest, RepeatsAndFramingElements) {
    // The listed order is not the playing order: F stands after L here but opens the sequence
    // through eFirst, while eLast puts L at the end.
    BuildSequence({{'P', Element::eOne, Element::ePre},
                   {'A', Element::eTwo, Element::eUnspecified},
                   {'B', Element::eOne, Element::eUnspecified},
                   {'L', Element::eOne, Element::eLast},
                   {'F', Element::eOne, Element::eFirst},
                   {'Q', Element::eOne, Element::ePost}},
                  DlgNodeSequence::eSequential, DlgNodeSequence::eLooping);
    // First, middle (A twice), last; pre and post frame every visit and are never the main one.
    EXPECT_EQ(Visits(6),
              (std::vector<std::string>{"P F Q ", "P A Q ", "P A Q ", "P B Q ", "P L Q ", "P F Q "}));
}

TEST_F(DlgSequenceRuntimeTest, ANewShuffleNeverOpensWithTheElementThatEndedTheLastOne) {
    BuildSequence({{'A', Element::eOne, Element::eUnspecified},
                   {'B', Element::eOne, Element::eUnspecified},
                   {'C', Element::eOne, Element::eUnspecified}},
                  DlgNodeSequence::eShuffle, DlgNodeSequence::eLooping);
    // The order dealt is not known beforehand, so the checks are ones that hold for any shuffle,
    // over ten cycles of three visits.
    const std::vector<std::string> visits = Visits(30);
    // The last cycle checked starts at 24: the one starting at 27 has no visit 30 to compare its
    // end with.
    for (size_t cycle = 0; cycle + 3 < visits.size(); cycle += 3) {
        std::string order = visits[cycle] + visits[cycle + 1] + visits[cycle + 2];
        // Each cycle plays every element once.
        for (const char* name : {"A ", "B ", "C "}) {
            EXPECT_NE(order.find(name), std::string::npos) << order;
        }
        EXPECT_NE(visits[cycle + 2], visits[cycle + 3]) << cycle;
    }
}

TEST_F(DlgSequenceRuntimeTest, SavedStateResumesOrIsDealtAgainWhenItNoLongerFits) {
    DlgNodeSequence* node = BuildSequence({{'A', Element::eOne, Element::eUnspecified},
                                           {'B', Element::eOne, Element::eUnspecified},
                                           {'C', Element::eOne, Element::eUnspecified}},
                                          DlgNodeSequence::eSequential, DlgNodeSequence::eLooping);
    EXPECT_EQ(Visits(1), (std::vector<std::string>{"A "}));
    using Data = DlgNodeInstanceSequence::ElemDataArray;
    // A copy, taken before the cases below clear the state. After one visit A has no use left and
    // B has one, which is the point the cases start from.
    const Data saved = *Saved<Data>(*node, DlgNodeInstanceSequence::eKey_ElemData);
    ASSERT_EQ(saved.GetSize(), 3);
    EXPECT_EQ(saved[0].miCurNumUsesRemaining, 0);
    EXPECT_EQ(saved[1].miCurNumUsesRemaining, 1);
    // mNext is what the second visit notes: B if the sequence resumes, A if it is dealt afresh.
    // The first row leaves the state alone and shows that resuming works, without which the A of
    // the other rows would prove little.
    struct Case {
        const char* mWhat;
        void (*mpEdit)(PropertySet& state, DlgNode& node, const Data& saved);
        const char* mNext;
    } cases[] = {
        {"as saved", [](PropertySet&, DlgNode&, const Data&) {}, "B "},
        {"an element dropped",
         [](PropertySet& state, DlgNode& node, const Data& data) {
             // Two saved records against the three elements of the node.
             Data shorter;
             shorter.Push(data[0]);
             shorter.Push(data[1]);
             state.SetKeyValue(node.GetStatePropKey(DlgNodeInstanceSequence::eKey_ElemData), shorter);
         },
         "A "},
        {"unlimited uses the element does not allow",
         [](PropertySet& state, DlgNode& node, const Data& data) {
             Data changed = data;
             changed[1].miCurNumUsesRemaining = -1;
             state.SetKeyValue(node.GetStatePropKey(DlgNodeInstanceSequence::eKey_ElemData), changed);
         },
         "A "},
        {"the arrays of another class",
         [](PropertySet& state, DlgNode& node, const Data&) {
             // Puts an int32 under the key of the pre array. The main array still fits, yet the
             // whole deal starts over and not just the part that was replaced.
             state.SetKeyValue(node.GetStatePropKey(DlgNodeInstanceSequence::eKey_ElemDataPre), int32_t(4));
         },
         "A "},
    };
    for (const Case& c : cases) {
        // The state after the first visit, then the edit.
        mState.ClearKeys(false);
        // Plays A, which recreates the state that saved was copied from, so the edit is the one
        // difference between the cases.
        Visits(1);
        c.mpEdit(mState, *node, saved);
        EXPECT_EQ(Visits(1), (std::vector<std::string>{c.mNext})) << c.mWhat;
    }
}

TEST_F(DlgSequenceRuntimeTest, AParallelRunsItsVisibleElementsTogether) {
    Dlg* dialog = NewDialog("parallel.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kNode, true);
    auto* parallel = AddNode<DlgNodeParallel>(*dialog, kNode, "together", kStart, kNode + 1);
    AddScript(*dialog, kNode + 1, kNode, 0, "Note('after')");
    // Three elements whose chains wait 1, 2 and 3 s and then note; a fourth is invisible.
    for (uint64_t index = 0; index < 4; ++index) {
        const uint64_t id = kElements + index;
        auto* element =
            AddChild<DlgNodeParallel::PElement>(parallel->mPElements, id, "element", id + 0x100, kNode);
        if (index == 3) {
            element->mVisCond.mScriptVisCond = "return false";
        }
        auto* wait = AddNode<DlgNodeWait>(*dialog, id + 0x100, "wait", id, id + 0x200, true);
        auto* time = new DlgConditionTime();
        // Waits of 1, 2, 3 and 4 s. The last belongs to the invisible element and would end within
        // the four seconds played below if its chain were started.
        time->mSeconds = static_cast<float>(index + 1);
        wait->AddCondition(time);
        AddScript(*dialog, id + 0x200, id + 0x100, 0,
                  (std::string("Note('") + std::to_string(index) + "')").c_str());
    }
    dialog->RebuildChildOwnerMap();
    const int32_t id = Run(kStart);
    UpdateManager();
    // Looked up after the first update, which is what takes the run from Start to the Parallel.
    auto* instance = Current<DlgNodeInstanceParallel>(id);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->mElements.GetSize(), 3);
    for (const auto& executor : instance->mExecutors) {
        EXPECT_EQ(executor->GetInstances().GetSize(), 1);
    }
    // An executor more than the elements fails the check.
    instance->mExecutors.push_back(std::make_unique<DlgExecutor>());
    EXPECT_CHECK_FAILS(mpManager->Validate(), "a Parallel has one executor per element");
    // Taken out again before the clock moves, so the run goes on with three executors for three
    // elements.
    instance->mExecutors.pop_back();
    std::vector<std::string> seconds;
    // Chain 0 notes after 1 s, chain 1 after 2 s, and chain 2 after 3 s, followed by the node
    // after the Parallel. The fourth second stays empty, which also shows that the invisible
    // element's chain did not run.
    for (int32_t second = 0; second < 4; ++second) {
        dlg_runtime_test::NoteLog().clear();
        AdvanceSeconds(1.0);
        UpdateManager();
        seconds.push_back(dlg_runtime_test::NoteLog());
    }
    // The last chain ends at 3 s, within the Parallel's own step, which is then done.
    EXPECT_EQ(seconds, (std::vector<std::string>{"0 ", "1 ", "2 after ", ""}));
    EXPECT_FALSE(Running(id));
}

// A dry run steps its instance once more only for each request it acts on: a Parallel is still
// running after its first step (it is done one step after its chains), so a search finds what
// its chains reach but nothing after it.
TEST_F(DlgSequenceRuntimeTest, ADryRunReachesAParallelsChainsButNotPastIt) {
    Dlg* dialog = NewDialog("dry.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kNode, true);
    auto* parallel = AddNode<DlgNodeParallel>(*dialog, kNode, "together", kStart, kNode + 1);
    // The one Exit in the dialog, placed behind the Parallel, so finding it would mean that the
    // search had gone past.
    AddNode<DlgNodeExit>(*dialog, kNode + 1, "after", kNode, 0);
    AddChild<DlgNodeParallel::PElement>(parallel->mPElements, kElements, "element", kElements + 0x100, kNode);
    AddNode<DlgNodeMarker>(*dialog, kElements + 0x100, "inside", kElements, 0, true);
    dialog->RebuildChildOwnerMap();
    Ptr<DlgContext> context(new DlgContext(mhDialog, DlgContext::eMode_Execute, nullptr, &mState));
    // The Marker is expected at 0x140, inside the element's chain; 0 stands for no node. The zero
    // is spelled as a uint64_t so that both pairs have the one type the braced list needs.
    for (const auto& [kind, found] : {std::pair{DlgNodeMarker().GetType(), uint64_t{kElements + 0x100}},
                                      std::pair{DlgNodeExit().GetType(), uint64_t{0}}}) {
        DlgNodeCriteria criteria;
        criteria.AddClassID(kind);
        const DlgNodeAndDlg result =
            DlgEvaluateToNode(*mpManager, context, Handle<Dlg>(), criteria, Id(kStart), DlgObjID(), false);
        EXPECT_EQ(result.mpNode, found != 0 ? dialog->FindNode(Id(found)) : nullptr) << kind;
    }
    // The search ends while the Parallel is still running, so this shows that an unfinished dry
    // run is removed as well.
    EXPECT_EQ(mpManager->GetInstances().GetSize(), 0);
}

} // namespace dlg_sequence_test
