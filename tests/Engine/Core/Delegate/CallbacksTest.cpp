// Callback rings: adding, removing and calling, and walks that survive callbacks which
// change the ring under them (run under AddressSanitizer, a walk that reached a deleted
// delegate would be reported), on plain rings and on rings with their side index; the index
// against a plain model through random changes, and removal of many objects in turn counted
// in delegate visits.
#include "Core/Delegate/Callbacks.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Delegate/MethodImpl.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

template <>
struct InvariantTestAccess<Callbacks> {
    static uintptr_t& Ring(Callbacks& ring) { return ring.mRing; }
};

namespace {

// A delegate that records what it is called with and counts its own destruction.
class RecordingDelegate final : public FunctionBase {
public:
    RecordingDelegate(int id, std::vector<int>* calls, int* destroyed)
        : mId(id), mpCalls(calls), mpDestroyed(destroyed) {}
    ~RecordingDelegate() override {
        if (mpDestroyed != nullptr) {
            ++*mpDestroyed;
        }
    }

    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const RecordingDelegate*>(other);
        return same != nullptr && same->mId == mId;
    }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        mpCalls->push_back(mId);
        mpLastValue = value;
        mpLastDescription = description;
    }

    int mId;
    std::vector<int>* mpCalls;
    int* mpDestroyed;
    void* mpLastValue = nullptr;
    const MetaClassDescription* mpLastDescription = nullptr;
};

TEST(CallbacksTest, EmptyRing) {
    Callbacks ring;
    RecordingDelegate probe(1, nullptr, nullptr);
    int value = 0;
    EXPECT_EQ(ring.Call(&value, nullptr), 0u);
    EXPECT_EQ(ring.GetNumCallbacks(), 0u);
    EXPECT_FALSE(ring.RemoveCallback(probe));
    EXPECT_FALSE(ring.HasCallback(probe));
    EXPECT_EQ(ring.RemoveCallbacksForObject(&value), 0u);
    ring.Clear();
    EXPECT_FALSE(ring.AddCallback(nullptr));
    EXPECT_EQ(ring.GetNumCallbacks(), 0u);
    ring.Validate();
}

// A ring whose last delegate is not linked (as one that was never added is not).
TEST(CallbacksTest, ValidateFindsAnUnlinkedDelegate) {
    Callbacks ring;
    RecordingDelegate unlinked(1, nullptr, nullptr);
    uintptr_t& word = InvariantTestAccess<Callbacks>::Ring(ring);
    word = reinterpret_cast<uintptr_t>(static_cast<FunctionBase*>(&unlinked));
    EXPECT_CHECK_FAILS(ring.Validate(), "a delegate of a ring is linked");
    word = 0;
}

TEST(CallbacksTest, CallsInOrderOfAdditionWithValueAndDescription) {
    std::vector<int> calls;
    int destroyed = 0;
    int value = 5;
    const auto* description = reinterpret_cast<const MetaClassDescription*>(&destroyed);
    {
        Callbacks ring;
        auto first = std::make_unique<RecordingDelegate>(1, &calls, &destroyed);
        RecordingDelegate* firstRaw = first.get();
        ASSERT_TRUE(ring.AddCallback(std::move(first)));
        EXPECT_TRUE(firstRaw->IsInRing());
        EXPECT_EQ(ring.Call(&value, description), 1u);
        EXPECT_EQ(firstRaw->mpLastValue, &value);
        EXPECT_EQ(firstRaw->mpLastDescription, description);

        for (int id = 2; id <= 4; ++id) {
            ASSERT_TRUE(ring.AddCallback(std::make_unique<RecordingDelegate>(id, &calls, &destroyed)));
        }
        calls.clear();
        EXPECT_EQ(ring.Call(&value, description), 4u);
        EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(ring.GetNumCallbacks(), 4u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 4); // the ring's destructor deletes what it owns
}

TEST(CallbacksTest, RemoveByProbe) {
    std::vector<int> calls;
    int destroyed = 0;
    Callbacks ring;
    // A single delegate: removing it empties the ring.
    ring.AddCallback(std::make_unique<RecordingDelegate>(1, &calls, &destroyed));
    RecordingDelegate probe1(1, &calls, &destroyed);
    EXPECT_TRUE(ring.HasCallback(probe1));
    EXPECT_TRUE(ring.RemoveCallback(probe1));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ring.GetNumCallbacks(), 0u);
    EXPECT_EQ(ring.Call(nullptr, nullptr), 0u);
    EXPECT_FALSE(probe1.IsInRing()); // the probe stays the caller's

    // Duplicates: only the first equal one goes; then the last, then one in the middle.
    for (int id : {1, 2, 1, 3, 4}) {
        ring.AddCallback(std::make_unique<RecordingDelegate>(id, &calls, &destroyed));
    }
    RecordingDelegate probe4(4, &calls, &destroyed);
    RecordingDelegate probe2(2, &calls, &destroyed);
    RecordingDelegate probe9(9, &calls, &destroyed);
    EXPECT_TRUE(ring.RemoveCallback(probe1));
    EXPECT_TRUE(ring.RemoveCallback(probe4));
    EXPECT_TRUE(ring.RemoveCallback(probe2));
    EXPECT_FALSE(ring.RemoveCallback(probe9));
    EXPECT_FALSE(ring.HasCallback(probe9));
    calls.clear();
    ring.Call(nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    // Appending after the last was removed links to the right first delegate.
    ring.AddCallback(std::make_unique<RecordingDelegate>(5, &calls, &destroyed));
    calls.clear();
    ring.Call(nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 5}));
    ring.Clear();
    EXPECT_EQ(ring.GetNumCallbacks(), 0u);
    EXPECT_EQ(destroyed, 7);
}

struct Listener {
    std::vector<std::string>* mpLog;
    std::string mName;
    void OnA(int) { mpLog->push_back(mName + ".A"); }
    void OnB(int) { mpLog->push_back(mName + ".B"); }
};

std::vector<std::string>* gFreeLog = nullptr;
void FreeListener(int) {
    gFreeLog->push_back("free");
}

TEST(CallbacksTest, RemoveCallbacksForObjectKeepsTheOrderOfTheRest) {
    std::vector<std::string> log;
    gFreeLog = &log;
    Listener p{&log, "p"}, q{&log, "q"}, r{&log, "r"};
    Callbacks ring;
    // q's delegates are first, adjacent, in the middle and last.
    ring.AddCallback(MakeMethodDelegate(&q, &Listener::OnA));
    ring.AddCallback(MakeMethodDelegate(&p, &Listener::OnA));
    ring.AddCallback(MakeMethodDelegate(&q, &Listener::OnB));
    ring.AddCallback(MakeMethodDelegate(&q, &Listener::OnA));
    ring.AddCallback(std::unique_ptr<FunctionBase>(new FunctionImpl<void(int)>(&FreeListener)));
    ring.AddCallback(MakeMethodDelegate(&r, &Listener::OnB));
    ring.AddCallback(MakeMethodDelegate(&q, &Listener::OnB));

    // Null names no object; it must not take the free-function delegates with it.
    EXPECT_EQ(ring.RemoveCallbacksForObject(nullptr), 0u);
    EXPECT_EQ(ring.RemoveCallbacksForObject(&q), 4u);
    EXPECT_EQ(ring.RemoveCallbacksForObject(&q), 0u);
    int value = 0;
    EXPECT_EQ(ring.Call(&value, nullptr), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"p.A", "free", "r.B"}));

    // Removing everything empties the ring.
    Callbacks only;
    only.AddCallback(MakeMethodDelegate(&q, &Listener::OnA));
    only.AddCallback(MakeMethodDelegate(&q, &Listener::OnB));
    EXPECT_EQ(only.RemoveCallbacksForObject(&q), 2u);
    EXPECT_EQ(only.GetNumCallbacks(), 0u);
    gFreeLog = nullptr;
}

TEST(CallbacksTest, RemoveMemberDelegateByProbeFromTheFactory) {
    std::vector<std::string> log;
    Listener p{&log, "p"};
    Callbacks ring;
    ring.AddCallback(MakeMethodDelegate(&p, &Listener::OnA));
    ring.AddCallback(MakeMethodDelegate(&p, &Listener::OnB));
    std::unique_ptr<FunctionBase> probe = MakeMethodDelegate(&p, &Listener::OnB);
    EXPECT_TRUE(ring.RemoveCallback(*probe));
    EXPECT_FALSE(ring.RemoveCallback(*probe));
    ring.Call(&log, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"p.A"}));
}

// Scripted callbacks that change their own ring while it is being called. Delegates are
// member delegates of numbered nodes; a script step makes node mActor do mAction the
// mOccurrence-th time it is called.
// MoveRing moves the ring into a new Callbacks object and destroys the old one (a container
// relocated by its own callback); MoveAssignRing moves it over another ring that holds a
// delegate of node mTarget.
enum class RingAction {
    RemoveSelf,
    Remove,
    RemoveForObject,
    Add,
    Clear,
    NestedCall,
    DestroyRing,
    MoveRing,
    MoveAssignRing,
};

struct ScriptStep {
    int mActor;
    int mOccurrence;
    RingAction mAction;
    int mTarget;
};

class ScriptedRing {
public:
    static constexpr int kNodes = 8;

    struct Node {
        ScriptedRing* mpOwner;
        int mId;
        void OnCall(int value) { mpOwner->Called(mId, value); }
    };

    explicit ScriptedRing(std::vector<ScriptStep> script) : mScript(std::move(script)) {
        for (int id = 0; id < kNodes; ++id) {
            mNodes[id] = Node{this, id};
        }
    }

    // Delegates of objects that take no part in the script, called before every node; two
    // more objects that leave after them each walk them all, which gives the ring its index.
    static constexpr int kFillers = 40;
    struct Filler {
        void OnCall(int) {}
    };
    void AddFillersAndIndex() {
        for (Filler& filler : mFillers) {
            ASSERT_TRUE(mpRing->AddCallback(MakeMethodDelegate(&filler, &Filler::OnCall)));
        }
        std::array<Filler, 2> leavers;
        for (Filler& leaver : leavers) {
            ASSERT_TRUE(mpRing->AddCallback(MakeMethodDelegate(&leaver, &Filler::OnCall)));
        }
        for (Filler& leaver : leavers) {
            EXPECT_EQ(mpRing->RemoveCallbacksForObject(&leaver), 1u);
        }
        ASSERT_TRUE(mpRing->HasIndex());
    }

    // Nodes 0 to size - 1, after the fillers and the index on an indexed ring; returns the
    // number of fillers.
    uint32_t Fill(bool indexed, int size) {
        if (indexed) {
            AddFillersAndIndex();
        }
        for (int id = 0; id < size; ++id) {
            Add(id);
        }
        return indexed ? kFillers : 0;
    }

    void Add(int id) { ASSERT_TRUE(mpRing->AddCallback(MakeMethodDelegate(&mNodes[id], &Node::OnCall))); }

    uint32_t Call() {
        int value = 1;
        return mpRing->Call(&value, nullptr);
    }
    // Calls node id's delegates alone (CallForObject).
    uint32_t CallFor(int id, uint32_t* passedOver = nullptr) {
        int value = 1;
        return mpRing->CallForObject(&mNodes[id], &value, nullptr, passedOver);
    }

    // The ids of the ring in order, read by calling it with value 0 (no script steps).
    std::vector<int> Contents() {
        std::vector<int> contents;
        if (mpRing != nullptr) {
            mpListing = &contents;
            int value = 0;
            mpRing->Call(&value, nullptr);
            mpListing = nullptr;
        }
        return contents;
    }

    Node& NodeOf(int id) { return mNodes[id]; }

    std::unique_ptr<Callbacks> mpRing = std::make_unique<Callbacks>();
    std::vector<int> mCalls;

private:
    void Called(int id, int value) {
        if (value == 0) {
            mpListing->push_back(id);
            return;
        }
        mCalls.push_back(id);
        const int occurrence = ++mOccurrences[id];
        for (const ScriptStep& step : mScript) {
            if (step.mActor == id && step.mOccurrence == occurrence) {
                Do(step, id);
            }
        }
    }

    void Do(const ScriptStep& step, int id) {
        switch (step.mAction) {
        case RingAction::RemoveSelf:
        case RingAction::Remove: {
            const int target = step.mAction == RingAction::RemoveSelf ? id : step.mTarget;
            std::unique_ptr<FunctionBase> probe = MakeMethodDelegate(&mNodes[target], &Node::OnCall);
            EXPECT_TRUE(mpRing->RemoveCallback(*probe));
            break;
        }
        case RingAction::RemoveForObject:
            EXPECT_EQ(mpRing->RemoveCallbacksForObject(&mNodes[step.mTarget]), 1u);
            break;
        case RingAction::Add:
            Add(step.mTarget);
            break;
        case RingAction::Clear:
            mpRing->Clear();
            break;
        case RingAction::NestedCall:
            Call();
            break;
        case RingAction::DestroyRing:
            mpRing.reset();
            break;
        case RingAction::MoveRing:
            mpRing = std::make_unique<Callbacks>(std::move(*mpRing));
            break;
        case RingAction::MoveAssignRing: {
            auto target = std::make_unique<Callbacks>();
            ASSERT_TRUE(target->AddCallback(MakeMethodDelegate(&mNodes[step.mTarget], &Node::OnCall)));
            *target = std::move(*mpRing);
            mpRing = std::move(target);
            break;
        }
        }
    }

    std::vector<ScriptStep> mScript;
    std::array<Filler, kFillers> mFillers;
    Node mNodes[kNodes];
    int mOccurrences[kNodes] = {};
    std::vector<int>* mpListing = nullptr;
};

struct ReentrantCase {
    const char* mName;
    int mSize;
    std::vector<ScriptStep> mScript;
    std::vector<int> mCalls; // every call, nested walks included
    uint32_t mCount;         // what the outermost Call returns
    std::vector<int> mAfter; // the ring afterwards
};

using A = RingAction;

const ReentrantCase kReentrantCases[] = {
    {"RemoveSelfFirst", 4, {{0, 1, A::RemoveSelf, 0}}, {0, 1, 2, 3}, 4, {1, 2, 3}},
    {"RemoveSelfMiddle", 4, {{1, 1, A::RemoveSelf, 0}}, {0, 1, 2, 3}, 4, {0, 2, 3}},
    {"RemoveSelfLast", 4, {{3, 1, A::RemoveSelf, 0}}, {0, 1, 2, 3}, 4, {0, 1, 2}},
    {"RemoveSelfOnly", 1, {{0, 1, A::RemoveSelf, 0}}, {0}, 1, {}},
    {"RemoveSuccessor", 4, {{1, 1, A::Remove, 2}}, {0, 1, 3}, 3, {0, 1, 3}},
    {"RemoveSuccessorForObject", 4, {{1, 1, A::RemoveForObject, 2}}, {0, 1, 3}, 3, {0, 1, 3}},
    {"RemoveSuccessorThatIsLast", 4, {{2, 1, A::Remove, 3}}, {0, 1, 2}, 3, {0, 1, 2}},
    {"RemoveLaterDelegate", 4, {{0, 1, A::Remove, 2}}, {0, 1, 3}, 3, {0, 1, 3}},
    {"FirstRemovesLast", 4, {{0, 1, A::Remove, 3}}, {0, 1, 2}, 3, {0, 1, 2}},
    {"RemovePrevious", 4, {{2, 1, A::Remove, 1}}, {0, 1, 2, 3}, 4, {0, 2, 3}},
    {"LastRemovesFirst", 4, {{3, 1, A::Remove, 0}}, {0, 1, 2, 3}, 4, {1, 2, 3}},
    {"RemoveAllThatFollow",
     4,
     {{0, 1, A::Remove, 1}, {0, 1, A::Remove, 2}, {0, 1, A::Remove, 3}},
     {0},
     1,
     {0}},
    {"RemoveEveryone",
     4,
     {{1, 1, A::Remove, 0}, {1, 1, A::Remove, 2}, {1, 1, A::RemoveSelf, 0}, {1, 1, A::Remove, 3}},
     {0, 1},
     2,
     {}},
    {"AddDuringEarlierCall", 4, {{1, 1, A::Add, 4}}, {0, 1, 2, 3, 4}, 5, {0, 1, 2, 3, 4}},
    {"AddDuringLastCall", 4, {{3, 1, A::Add, 4}}, {0, 1, 2, 3}, 4, {0, 1, 2, 3, 4}},
    {"AddToSingle", 1, {{0, 1, A::Add, 1}}, {0}, 1, {0, 1}},
    // The freed block of the removed delegate is the pool's next block for the added one.
    {"RemoveSuccessorThenAdd", 4, {{1, 1, A::Remove, 2}, {1, 1, A::Add, 4}}, {0, 1, 3, 4}, 4, {0, 1, 3, 4}},
    {"RemoveSelfThenAdd", 4, {{1, 1, A::RemoveSelf, 0}, {1, 1, A::Add, 4}}, {0, 1, 2, 3, 4}, 5, {0, 2, 3, 4}},
    {"LastRemovesSelfThenAdds",
     4,
     {{3, 1, A::RemoveSelf, 0}, {3, 1, A::Add, 4}},
     {0, 1, 2, 3},
     4,
     {0, 1, 2, 4}},
    {"Clear", 4, {{1, 1, A::Clear, 0}}, {0, 1}, 2, {}},
    {"ClearThenAdd", 4, {{1, 1, A::Clear, 0}, {1, 1, A::Add, 4}}, {0, 1}, 2, {4}},
    {"NestedCall", 4, {{1, 1, A::NestedCall, 0}}, {0, 1, 0, 1, 2, 3, 2, 3}, 4, {0, 1, 2, 3}},
    // The inner walk removes the delegate the outer walk is to call next.
    {"NestedRemovesOuterSuccessor",
     4,
     {{1, 1, A::NestedCall, 0}, {2, 1, A::RemoveSelf, 0}},
     {0, 1, 0, 1, 2, 3, 3},
     3,
     {0, 1, 3}},
    {"NestedRemovesLast",
     4,
     {{1, 1, A::NestedCall, 0}, {2, 1, A::Remove, 3}},
     {0, 1, 0, 1, 2, 2},
     3,
     {0, 1, 2}},
    {"NestedClears", 4, {{1, 1, A::NestedCall, 0}, {2, 1, A::Clear, 0}}, {0, 1, 0, 1, 2}, 2, {}},
    {"DestroyRing", 4, {{1, 1, A::DestroyRing, 0}}, {0, 1}, 2, {}},
    {"NestedDestroysRing", 4, {{1, 1, A::NestedCall, 0}, {2, 1, A::DestroyRing, 0}}, {0, 1, 0, 1, 2}, 2, {}},
    // A walk follows its ring into the object it was moved to; the old object is gone.
    {"MoveRing", 4, {{1, 1, A::MoveRing, 0}}, {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
    {"MoveRingThenRemoveSuccessor",
     4,
     {{1, 1, A::MoveRing, 0}, {1, 1, A::Remove, 2}},
     {0, 1, 3},
     3,
     {0, 1, 3}},
    {"MoveRingThenRemoveLast", 4, {{2, 1, A::MoveRing, 0}, {2, 1, A::Remove, 3}}, {0, 1, 2}, 3, {0, 1, 2}},
    {"MoveRingThenClear", 4, {{1, 1, A::MoveRing, 0}, {1, 1, A::Clear, 0}}, {0, 1}, 2, {}},
    {"MoveRingThenDestroy", 4, {{1, 1, A::MoveRing, 0}, {1, 1, A::DestroyRing, 0}}, {0, 1}, 2, {}},
    {"NestedMovesRingThenRemovesLast",
     4,
     {{1, 1, A::NestedCall, 0}, {2, 1, A::MoveRing, 0}, {2, 1, A::Remove, 3}},
     {0, 1, 0, 1, 2, 2},
     3,
     {0, 1, 2}},
    // The target's own delegate (node 7) is deleted; the walk goes on over the moved ring.
    {"MoveAssignRing", 4, {{1, 1, A::MoveAssignRing, 7}}, {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
    {"MoveAssignRingThenRemoveSuccessor",
     4,
     {{1, 1, A::MoveAssignRing, 7}, {1, 1, A::Remove, 2}},
     {0, 1, 3},
     3,
     {0, 1, 3}},
};

// Each case on a plain ring, and on an indexed ring whose filler delegates come first: they
// add their number to the outermost count and stay unless the ring is cleared.
class CallbacksReentrantTest : public testing::TestWithParam<std::tuple<ReentrantCase, bool>> {};

TEST_P(CallbacksReentrantTest, WalkSurvivesChangesFromCallbacks) {
    const auto& [c, indexed] = GetParam();
    ScriptedRing ring(c.mScript);
    const uint32_t fillers = ring.Fill(indexed, c.mSize);
    EXPECT_EQ(ring.Call(), c.mCount + fillers);
    EXPECT_EQ(ring.mCalls, c.mCalls);
    EXPECT_EQ(ring.Contents(), c.mAfter);
    if (ring.mpRing != nullptr) {
        const bool cleared = std::any_of(c.mScript.begin(), c.mScript.end(), [](const ScriptStep& step) {
            return step.mAction == RingAction::Clear;
        });
        const uint32_t left = static_cast<uint32_t>(c.mAfter.size()) + (cleared ? 0 : fillers);
        EXPECT_EQ(ring.mpRing->GetNumCallbacks(), left);
        EXPECT_EQ(ring.mpRing->HasIndex(), left > Callbacks::kIndexUntil);
        ring.mpRing->Validate();
        // Every node left can still be removed by its object, through the index or the walk.
        for (int id : c.mAfter) {
            EXPECT_EQ(ring.mpRing->RemoveCallbacksForObject(&ring.NodeOf(id)), 1u) << id;
        }
        EXPECT_EQ(ring.Contents(), std::vector<int>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbacksReentrantTest,
                         testing::Combine(testing::ValuesIn(kReentrantCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<ReentrantCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).mName) +
                                    (std::get<1>(info.param) ? "_Indexed" : "_Plain");
                         });

// A call for one node's delegates while its callbacks change the ring: the same calls, in the
// same order, on a plain ring and on an indexed one (where the node's single delegate is found
// without a walk). The ring holds nodes 0 to 3, then the nodes of mExtra.
struct ObjectCallCase {
    const char* mName;
    int mTarget;
    std::vector<int> mExtra;
    std::vector<ScriptStep> mScript;
    std::vector<int> mCalls; // every call, nested walks included
    uint32_t mCount;         // what CallForObject returns
    std::vector<int> mAfter; // the ring afterwards
};

const ObjectCallCase kObjectCallCases[] = {
    {"OneDelegate", 1, {}, {}, {1}, 1, {0, 1, 2, 3}},
    {"NoDelegate", 5, {}, {}, {}, 0, {0, 1, 2, 3}},
    {"TwoDelegatesInOrder", 1, {2, 1}, {}, {1, 1}, 2, {0, 1, 2, 3, 2, 1}},
    // A delegate of the node added during its call is called in the same walk, unless the node's
    // delegate was the ring's last.
    {"AddsItsOwn", 1, {}, {{1, 1, A::Add, 1}}, {1, 1}, 2, {0, 1, 2, 3, 1}},
    {"LastAddsItsOwn", 3, {}, {{3, 1, A::Add, 3}}, {3}, 1, {0, 1, 2, 3, 3}},
    {"AddsAnother", 1, {}, {{1, 1, A::Add, 4}}, {1}, 1, {0, 1, 2, 3, 4}},
    // The removed delegate's block is the pool's next one for the added delegate.
    {"RemovesSelfThenAddsItsOwn",
     1,
     {},
     {{1, 1, A::RemoveSelf, 0}, {1, 1, A::Add, 1}},
     {1, 1},
     2,
     {0, 2, 3, 1}},
    {"RemovesSuccessor", 1, {}, {{1, 1, A::Remove, 2}}, {1}, 1, {0, 1, 3}},
    {"Clears", 1, {}, {{1, 1, A::Clear, 0}}, {1}, 1, {}},
    {"ClearsThenAddsItsOwn", 1, {}, {{1, 1, A::Clear, 0}, {1, 1, A::Add, 1}}, {1}, 1, {1}},
    {"DestroysRing", 1, {}, {{1, 1, A::DestroyRing, 0}}, {1}, 1, {}},
    {"MovesRingThenAddsItsOwn",
     1,
     {},
     {{1, 1, A::MoveRing, 0}, {1, 1, A::Add, 1}},
     {1, 1},
     2,
     {0, 1, 2, 3, 1}},
    {"NestedCall", 1, {}, {{1, 1, A::NestedCall, 0}}, {1, 0, 1, 2, 3}, 1, {0, 1, 2, 3}},
};

class CallbacksObjectCallTest : public testing::TestWithParam<std::tuple<ObjectCallCase, bool>> {};

TEST_P(CallbacksObjectCallTest, CallsTheObjectsDelegatesAsAFilteredWalkWould) {
    const auto& [c, indexed] = GetParam();
    ScriptedRing ring(c.mScript);
    const uint32_t fillers = ring.Fill(indexed, 4);
    for (int id : c.mExtra) {
        ring.Add(id);
    }
    uint32_t passedOver = 0;
    EXPECT_EQ(ring.CallFor(c.mTarget, &passedOver), c.mCount);
    EXPECT_EQ(ring.mCalls, c.mCalls);
    EXPECT_EQ(ring.Contents(), c.mAfter);
    if (c.mScript.empty()) {
        EXPECT_EQ(passedOver, fillers + static_cast<uint32_t>(c.mAfter.size()) - c.mCount);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbacksObjectCallTest,
                         testing::Combine(testing::ValuesIn(kObjectCallCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<ObjectCallCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).mName) +
                                    (std::get<1>(info.param) ? "_Indexed" : "_Plain");
                         });

TEST(CallbacksTest, MovingTakesTheDelegatesAndLeavesTheSourceEmpty) {
    std::vector<int> calls;
    int destroyed = 0;
    Callbacks source;
    for (int id : {1, 2}) {
        ASSERT_TRUE(source.AddCallback(std::make_unique<RecordingDelegate>(id, &calls, &destroyed)));
    }
    Callbacks moved(std::move(source));
    EXPECT_EQ(source.GetNumCallbacks(), 0u);
    EXPECT_EQ(moved.GetNumCallbacks(), 2u);
    source.Validate();
    moved.Validate();

    Callbacks target;
    ASSERT_TRUE(target.AddCallback(std::make_unique<RecordingDelegate>(9, &calls, &destroyed)));
    target = std::move(moved);
    EXPECT_EQ(destroyed, 1) << "the target's own delegate is deleted";
    EXPECT_EQ(moved.GetNumCallbacks(), 0u);
    EXPECT_EQ(target.Call(nullptr, nullptr), 2u);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    Callbacks& self = target;
    target = std::move(self);
    EXPECT_EQ(target.GetNumCallbacks(), 2u);
    EXPECT_EQ(destroyed, 1);
    // The source can be used again.
    ASSERT_TRUE(source.AddCallback(std::make_unique<RecordingDelegate>(3, &calls, &destroyed)));
    EXPECT_EQ(source.GetNumCallbacks(), 1u);
}

// A callback on one ring that changes another ring being walked further out.
TEST(CallbacksTest, NestedWalksOfDifferentRings) {
    std::vector<std::string> log;
    Listener a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
    Callbacks outer;
    Callbacks inner;
    struct Remover {
        Callbacks* mpOuter;
        Listener* mpVictim;
        void OnCall(int) { mpOuter->RemoveCallbacksForObject(mpVictim); }
    } remover{&outer, &b};
    struct Forwarder {
        Callbacks* mpInner;
        void OnCall(int value) { mpInner->Call(&value, nullptr); }
    } forwarder{&inner};
    inner.AddCallback(MakeMethodDelegate(&remover, &Remover::OnCall));
    outer.AddCallback(MakeMethodDelegate(&a, &Listener::OnA));
    outer.AddCallback(MakeMethodDelegate(&forwarder, &Forwarder::OnCall));
    outer.AddCallback(MakeMethodDelegate(&b, &Listener::OnA));
    outer.AddCallback(MakeMethodDelegate(&c, &Listener::OnA));
    int value = 1;
    EXPECT_EQ(outer.Call(&value, nullptr), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a.A", "c.A"}));
}

// A member-like delegate with an id (its equality) and an object slot (null: none), counting
// every GetObject and Equals asked of any of them: the work a removal does, without a clock.
struct CountedDelegate final : public FunctionBase {
    static inline uint64_t sVisits = 0;

    CountedDelegate(int id, const void* object, std::vector<int>* calls)
        : mId(id), mpObject(object), mpCalls(calls) {}
    bool Equals(const FunctionBase* other) const override {
        ++sVisits;
        const auto* same = dynamic_cast<const CountedDelegate*>(other);
        return same != nullptr && same->mId == mId;
    }
    void* GetObject() const override {
        ++sVisits;
        return const_cast<void*>(mpObject);
    }
    void CallTyped(void*, const MetaClassDescription*) override { mpCalls->push_back(mId); }

    int mId;
    const void* mpObject;
    std::vector<int>* mpCalls;
};

// Random adds, removals by probe and by object, and clears, on a ring that grows past the index
// threshold and shrinks below it again several times, against a vector model: after every step
// the ring holds the model's delegates in the model's order.
TEST(CallbacksTest, IndexedRingMatchesAPlainModelThroughRandomChanges) {
    constexpr int kObjects = 40;
    std::array<int, kObjects> objects{};
    std::vector<int> calls;
    struct Entry {
        int mId;
        int mObject; // -1: none
    };
    std::vector<Entry> model;
    Callbacks ring;
    std::mt19937 random(59);
    int nextId = 0;
    int indexedSteps = 0;
    int indexBuilds = 0;
    int indexDrops = 0;
    bool wasIndexed = false;
    for (int phase = 0; phase < 6; ++phase) {
        const bool growing = phase % 2 == 0;
        const size_t target = growing ? 300 : 0;
        for (int step = 0; step < 1500 && (growing ? model.size() < target : !model.empty()); ++step) {
            const int roll = static_cast<int>(random() % 100);
            if (roll < (growing ? 70 : 20)) {
                const int object = static_cast<int>(random() % (kObjects + 1)) - 1;
                const int id = nextId++;
                ASSERT_TRUE(ring.AddCallback(std::make_unique<CountedDelegate>(
                    id, object < 0 ? nullptr : &objects[static_cast<size_t>(object)], &calls)));
                model.push_back(Entry{id, object});
            } else if (roll < (growing ? 85 : 55)) {
                // By probe: an id present (the first equal goes) or one never used.
                const int id = !model.empty() && random() % 4 != 0 ? model[random() % model.size()].mId : -1;
                CountedDelegate probe(id, nullptr, &calls);
                auto at =
                    std::find_if(model.begin(), model.end(), [id](const Entry& e) { return e.mId == id; });
                EXPECT_EQ(ring.RemoveCallback(probe), at != model.end());
                if (at != model.end()) {
                    model.erase(at);
                }
            } else if (roll < 99) {
                const int object = static_cast<int>(random() % kObjects);
                const auto expected = static_cast<uint32_t>(std::count_if(
                    model.begin(), model.end(), [object](const Entry& e) { return e.mObject == object; }));
                EXPECT_EQ(ring.RemoveCallbacksForObject(&objects[static_cast<size_t>(object)]), expected);
                std::erase_if(model, [object](const Entry& e) { return e.mObject == object; });
            } else {
                ring.Clear();
                model.clear();
            }
            ASSERT_EQ(ring.GetNumCallbacks(), model.size());
            ASSERT_EQ(ring.IsEmpty(), model.empty());
            ring.Validate();
            calls.clear();
            int value = 0;
            ring.Call(&value, nullptr);
            std::vector<int> expected;
            for (const Entry& entry : model) {
                expected.push_back(entry.mId);
            }
            ASSERT_EQ(calls, expected) << "phase " << phase << " step " << step;
            if (ring.HasIndex()) {
                ++indexedSteps;
                EXPECT_GT(model.size(), Callbacks::kIndexUntil);
            }
            indexBuilds += !wasIndexed && ring.HasIndex();
            indexDrops += wasIndexed && !ring.HasIndex();
            wasIndexed = ring.HasIndex();
        }
    }
    EXPECT_GT(indexedSteps, 1000);
    EXPECT_GE(indexBuilds, 3);
    EXPECT_GE(indexDrops, 3);
}

// Only repeated long removals that find delegates index a ring: removals of objects that never
// followed it, however long the walk, and a single long removal leave it plain; the second
// removal that found delegates after a walk past kIndexFrom indexes it. A short ring is never
// indexed.
TEST(CallbacksTest, OnlyARepeatedLongRemovalThatFindsDelegatesIndexesTheRing) {
    struct Case {
        const char* mpName;
        int mDelegates;
        // Removals in turn: the object of delegate i, or -1 for an object with none.
        std::vector<int> mRemovals;
        bool mbIndexed;
    };
    const Case cases[] = {
        {"strangers only", 40, {-1, -1, -1, -1}, false},
        {"one leaver", 40, {0}, false},
        {"one leaver among strangers", 40, {-1, 0, -1, -1}, false},
        {"two leavers", 40, {0, 39}, true},
        {"two leavers, strangers between", 40, {5, -1, -1, 6}, true},
        {"two leavers of a short ring", 30, {0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        std::vector<char> objects(static_cast<size_t>(c.mDelegates));
        char stranger = 0;
        std::vector<int> calls;
        Callbacks ring;
        for (int i = 0; i < c.mDelegates; ++i) {
            ring.AddCallback(std::make_unique<CountedDelegate>(i, &objects[static_cast<size_t>(i)], &calls));
        }
        for (const int removal : c.mRemovals) {
            EXPECT_EQ(ring.RemoveCallbacksForObject(removal < 0 ? &stranger
                                                                : &objects[static_cast<size_t>(removal)]),
                      removal < 0 ? 0u : 1u);
        }
        EXPECT_EQ(ring.HasIndex(), c.mbIndexed);
        EXPECT_EQ(ring.GetNumCallbacks(), c.mDelegates - static_cast<uint32_t>(std::count_if(
                                                             c.mRemovals.begin(), c.mRemovals.end(),
                                                             [](int removal) { return removal >= 0; })));
    }
}

// The index grows with its ring and halves once the ring falls far under its size, never below
// 64 slots: after every removal it has room for the ring (at most two thirds full) and is less
// than four times the size the ring needs. The ring keeps its order throughout, and grows again.
TEST(CallbacksTest, TheIndexShrinksWithItsRing) {
    constexpr int kTargets = 5000;
    std::vector<char> targets(kTargets);
    std::vector<int> calls;
    Callbacks ring;
    for (int i = 0; i < kTargets; ++i) {
        ring.AddCallback(std::make_unique<CountedDelegate>(i, &targets[static_cast<size_t>(i)], &calls));
    }
    auto needed = [](uint32_t count) { return count + count / 2 + 2; };
    auto checkCapacity = [&](uint32_t count) {
        const uint32_t capacity = ring.GetIndexCapacity();
        ASSERT_NE(capacity, 0u) << count;
        EXPECT_GE(capacity, needed(count)) << count;
        EXPECT_TRUE(capacity == 64 || capacity < 4 * needed(count)) << count << " in " << capacity;
    };
    ASSERT_EQ(ring.RemoveCallbacksForObject(&targets[0]), 1u);
    ASSERT_EQ(ring.RemoveCallbacksForObject(&targets[1]), 1u);
    ASSERT_TRUE(ring.HasIndex());
    const uint32_t full = ring.GetIndexCapacity();
    EXPECT_GE(full, needed(kTargets - 2));
    // From the back, then the front, down to 20 delegates.
    for (int i = kTargets - 1; i >= 2000; --i) {
        ASSERT_EQ(ring.RemoveCallbacksForObject(&targets[static_cast<size_t>(i)]), 1u);
        checkCapacity(static_cast<uint32_t>(i - 2));
    }
    for (int i = 2; i < 1982; ++i) {
        ASSERT_EQ(ring.RemoveCallbacksForObject(&targets[static_cast<size_t>(i)]), 1u);
        checkCapacity(static_cast<uint32_t>(1999 - i));
    }
    EXPECT_EQ(ring.GetIndexCapacity(), 64u);
    calls.clear();
    int value = 0;
    EXPECT_EQ(ring.Call(&value, nullptr), 18u);
    std::vector<int> expected;
    for (int i = 1982; i < 2000; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(calls, expected);
    // Grown again past its first size.
    for (int i = 0; i < kTargets; ++i) {
        ring.AddCallback(
            std::make_unique<CountedDelegate>(kTargets + i, &targets[static_cast<size_t>(i)], &calls));
    }
    checkCapacity(kTargets + 18);
    EXPECT_EQ(ring.RemoveCallbacksForObject(&targets[1990]), 2u);
    EXPECT_EQ(ring.GetNumCallbacks(), static_cast<uint32_t>(kTargets + 16));
}

// Ten thousand objects with two delegates each, removed object by object: the first two
// removals walk the ring and index it, every later one costs a few visits per removed delegate. A
// walk per removal would visit about 10^8 delegates. The delegates left keep their order.
TEST(CallbacksTest, RemovingTenThousandObjectsInTurnVisitsEachDelegateAFewTimes) {
    constexpr int kTargets = 10000;
    std::vector<char> targets(kTargets);
    std::vector<int> calls;
    for (const bool reverse : {false, true}) {
        Callbacks ring;
        for (int i = 0; i < kTargets; ++i) {
            for (int which = 0; which < 2; ++which) {
                ring.AddCallback(std::make_unique<CountedDelegate>(2 * i + which, &targets[i], &calls));
            }
        }
        CountedDelegate::sVisits = 0;
        // The odd targets first (from either end), then the even ones.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < kTargets / 2; ++k) {
                const int i = 2 * (reverse ? kTargets / 2 - 1 - k : k) + (pass == 0 ? 1 : 0);
                ASSERT_EQ(ring.RemoveCallbacksForObject(&targets[i]), 2u) << i;
            }
            if (pass == 0) {
                const uint64_t visits = CountedDelegate::sVisits;
                calls.clear();
                int value = 0;
                EXPECT_EQ(ring.Call(&value, nullptr), static_cast<uint32_t>(kTargets));
                std::vector<int> expected;
                for (int i = 0; i < kTargets; i += 2) {
                    expected.push_back(2 * i);
                    expected.push_back(2 * i + 1);
                }
                EXPECT_EQ(calls, expected);
                CountedDelegate::sVisits = visits;
            }
        }
        EXPECT_TRUE(ring.IsEmpty());
        EXPECT_FALSE(ring.HasIndex());
        EXPECT_LT(CountedDelegate::sVisits, 8u * 2 * kTargets) << (reverse ? "reverse" : "forward");
    }
}

// Ten thousand objects with one delegate each in one ring, each calling its own in turn (as each
// of many objects following one property set asks for its current values): the first two calls
// walk the ring and index it, every later one visits the object's delegate alone. A walk per
// call would visit about 5 * 10^7 delegates. Only a second call on a ring longer than
// kIndexFrom indexes it.
TEST(CallbacksTest, CallingTenThousandObjectsInTurnVisitsEachDelegateAFewTimes) {
    constexpr int kTargets = 10000;
    std::vector<char> targets(kTargets);
    std::vector<int> calls;
    Callbacks ring;
    for (int i = 0; i < kTargets; ++i) {
        ring.AddCallback(std::make_unique<CountedDelegate>(i, &targets[static_cast<size_t>(i)], &calls));
    }
    CountedDelegate::sVisits = 0;
    int value = 0;
    for (int i = 0; i < kTargets; ++i) {
        uint32_t passedOver = 0;
        ASSERT_EQ(ring.CallForObject(&targets[static_cast<size_t>(i)], &value, nullptr, &passedOver), 1u)
            << i;
        ASSERT_EQ(passedOver, static_cast<uint32_t>(kTargets - 1)) << i;
        EXPECT_EQ(ring.HasIndex(), i > 0) << i;
    }
    EXPECT_LT(CountedDelegate::sVisits, 8u * kTargets);
    std::vector<int> expected(kTargets);
    for (int i = 0; i < kTargets; ++i) {
        expected[static_cast<size_t>(i)] = i;
    }
    EXPECT_EQ(calls, expected);

    struct Case {
        const char* mpName;
        int mDelegates;
        int mCalls;
        bool mbIndexed;
    };
    const Case cases[] = {
        {"one call", 40, 1, false},
        {"two calls", 40, 2, true},
        {"short ring", static_cast<int>(Callbacks::kIndexFrom), 5, false},
        {"just past the threshold", static_cast<int>(Callbacks::kIndexFrom) + 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Callbacks small;
        for (int i = 0; i < c.mDelegates; ++i) {
            small.AddCallback(std::make_unique<CountedDelegate>(i, &targets[static_cast<size_t>(i)], &calls));
        }
        for (int i = 0; i < c.mCalls; ++i) {
            EXPECT_EQ(small.CallForObject(&targets[static_cast<size_t>(i)], &value, nullptr), 1u);
        }
        EXPECT_EQ(small.HasIndex(), c.mbIndexed);
    }
}

} // namespace
