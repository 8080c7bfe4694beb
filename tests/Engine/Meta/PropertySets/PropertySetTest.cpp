// PropertySet keys and values: creating, reading, changing and removing keys; values inline and
// on the heap; the equality short cut; key-creation target chains (also cyclic and unloadable
// ones); look-ups through parent cycles read from files; the set's own handle info and name;
// container values of runtime sets; cache bookkeeping of changed and embedded sets; copies;
// removal of a key from inside its own callback; destruction while linked to a parent.
#include "Meta/PropertySets/PropertySet.h"

#include "Containers/DCArray.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/String.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/ResourceOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace PropertySetModelTest {

int gLiveBlobs = 0;

// A value of exactly Size bytes that counts its live objects.
template <std::size_t Size>
struct Blob {
    unsigned char mBytes[Size] = {};
    Blob() { ++gLiveBlobs; }
    Blob(const Blob& other) {
        std::copy(other.mBytes, other.mBytes + Size, mBytes);
        ++gLiveBlobs;
    }
    Blob& operator=(const Blob&) = delete;
    ~Blob() { --gLiveBlobs; }
    static void DescribeMeta(MetaClassBuilder<Blob>& meta) { meta.DefaultObjectFunctions(); }
};
using Blob40 = Blob<40>;
using Blob41 = Blob<41>;

// A class without its own equivalence operation: every store notifies.
struct NoEquivalence {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<NoEquivalence>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace PropertySetModelTest

ENGINE_TYPE_NAME_AS(PropertySetModelTest::Blob40, "PropertySetModelTest::Blob40");
ENGINE_TYPE_NAME_AS(PropertySetModelTest::Blob41, "PropertySetModelTest::Blob41");
ENGINE_TYPE_NAME_AS(PropertySetModelTest::NoEquivalence, "PropertySetModelTest::NoEquivalence");

namespace PropertySetModelTest {

// A key callback that runs a function with the value and its class.
class TestCallback final : public FunctionBase {
public:
    using Body = std::function<void(void*, const MetaClassDescription*)>;
    explicit TestCallback(Body body) : mBody(std::move(body)) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        mBody(value, description);
    }

private:
    Body mBody;
};

std::unique_ptr<FunctionBase> Counter(int* calls, int32_t* lastInt = nullptr) {
    return std::make_unique<TestCallback>([calls, lastInt](void* value, const MetaClassDescription* type) {
        ++*calls;
        if (lastInt != nullptr && type == GetMetaClassDescription<int32_t>()) {
            *lastInt = *static_cast<int32_t*>(value);
        }
    });
}

int CountKeys(const PropertySet& set) {
    int count = 0;
    for (const PropertySet::KeyInfo& key : set.GetKeyMap()) {
        (void)key;
        ++count;
    }
    return count;
}

bool HasOwnKey(const PropertySet& set, const Symbol& key) {
    return set.GetKeyMap().find(key) != set.GetKeyMap().end();
}

Handle<PropertySet> HandleOf(PropertySet& set) {
    Handle<PropertySet> handle;
    set.GetHandle(handle);
    return handle;
}

class PropertySetModel : public ::testing::Test {
protected:
    void SetUp() override {
        gLiveBlobs = 0;
        PropertySet::ProcessPendingCallbacks();
    }
    void TearDown() override {
        PropertySet::SetAlwaysStoreValues(false);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(gLiveBlobs, 0) << "a value outlived its key";
    }

    const Symbol mA{"a"};
    const Symbol mB{"b"};
    const Symbol mC{"c"};
};

TEST_F(PropertySetModel, KeysAreCreatedReadChangedAndRemoved) {
    PropertySet set;
    EXPECT_EQ(set.GetKeyValuePtr(mA, true), nullptr);
    EXPECT_EQ(set.GetKeyMetaClassDescription(mA), nullptr);
    EXPECT_FALSE(set.RemoveKey(mA));

    set.SetKeyValue<int32_t>(mA, 5);
    ASSERT_NE(set.GetKeyValue<int32_t>(mA), nullptr);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 5);
    EXPECT_EQ(set.GetKeyMetaClassDescription(mA), GetMetaClassDescription<int32_t>());

    // Overwrite off leaves an existing key alone; on, it changes it.
    set.SetKeyValue<int32_t>(mA, 6, false);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 5);
    set.SetKeyValue<int32_t>(mA, 7, true);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 7);

    // A value of another class replaces value and class; nothing is converted.
    set.SetKeyValue<String>(mA, String("x"));
    EXPECT_EQ(set.GetKeyValue<int32_t>(mA), nullptr);
    ASSERT_NE(set.GetKeyValue<String>(mA), nullptr);
    EXPECT_EQ(*set.GetKeyValue<String>(mA), String("x"));
    EXPECT_EQ(CountKeys(set), 1);

    EXPECT_TRUE(set.RemoveKey(mA));
    EXPECT_FALSE(set.RemoveKey(mA));
    EXPECT_EQ(set.GetKeyValuePtr(mA, false), nullptr);
    EXPECT_EQ(CountKeys(set), 0);
}

TEST_F(PropertySetModel, CreateKeyReusesThePresentKey) {
    PropertySet set;
    set.SetKeyValue<int32_t>(mA, 5);
    auto* created = static_cast<int32_t*>(set.CreateKey(mA, GetMetaClassDescription<int32_t>()));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(*created, 0) << "the value becomes a default value";
    EXPECT_EQ(created, set.GetKeyValuePtr(mA, false));
    EXPECT_EQ(CountKeys(set), 1) << "never a second entry for one key";

    EXPECT_EQ(set.CreateKey(mB, nullptr), nullptr);

    // CreateKeyIfAbsent keeps a present key, whatever class is asked for.
    *created = 9;
    EXPECT_EQ(set.CreateKeyIfAbsent(mA, GetMetaClassDescription<String>()), created);
    EXPECT_EQ(*set.GetKeyValue<int32_t>(mA), 9);
    EXPECT_NE(set.CreateKeyIfAbsent(mC, GetMetaClassDescription<String>()), nullptr);
    EXPECT_NE(set.GetKeyValue<String>(mC), nullptr);

    // AddKeyInfo is unique too.
    PropertySet::KeyInfo* first = set.AddKeyInfo(mB);
    EXPECT_EQ(set.AddKeyInfo(mB), first);
    EXPECT_TRUE(first->mValue.IsEmpty());
}

TEST_F(PropertySetModel, ExcludedSetsMarkTheirKeys) {
    PropertySet set;
    set.SetPropertyFlags(PropertySet::ePropFlag_Excluded);
    set.SetKeyValue<int32_t>(mA, 1);
    EXPECT_EQ(set.GetKeyMap().find(mA)->mFlags, uint32_t{PropertySet::KeyInfo::eKeyFlag_FromExcludedSet});
}

TEST_F(PropertySetModel, ValuesUpTo40BytesLiveInTheKey) {
    PropertySet set;
    auto insideKey = [&](const Symbol& key) {
        const PropertySet::KeyInfo& info = *set.GetKeyMap().find(key);
        const auto* value = static_cast<const unsigned char*>(info.mValue.GetValuePtr());
        const auto* begin = reinterpret_cast<const unsigned char*>(&info);
        return value >= begin && value < begin + sizeof(info);
    };
    set.SetKeyValue(mA, Blob40());
    EXPECT_TRUE(insideKey(mA));
    EXPECT_EQ(gLiveBlobs, 1);
    set.SetKeyValue(mA, Blob41());
    EXPECT_FALSE(insideKey(mA)) << "a 41-byte class goes to the heap";
    EXPECT_EQ(gLiveBlobs, 1) << "the replaced value was destroyed";
    set.SetKeyValue(mA, Blob40());
    EXPECT_TRUE(insideKey(mA));
    EXPECT_EQ(gLiveBlobs, 1);
    set.SetKeyValue(mB, Blob41());
    EXPECT_EQ(gLiveBlobs, 2);
    set.ClearKeys(false);
    EXPECT_EQ(gLiveBlobs, 0);
    EXPECT_EQ(CountKeys(set), 0);
}

TEST_F(PropertySetModel, EqualValuesAreNotStoredAgain) {
    PropertySet set;
    int intCalls = 0;
    int plainCalls = 0;
    int32_t last = -1;
    ASSERT_TRUE(set.AddKeyCallback(mA, Counter(&intCalls, &last)));
    ASSERT_TRUE(set.AddKeyCallback(mB, Counter(&plainCalls)));

    set.SetKeyValue<int32_t>(mA, 5);
    set.SetKeyValue(mB, NoEquivalence{5});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(intCalls, 1);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(plainCalls, 1);

    // int32 compares itself: an equal value queues nothing. The other class cannot compare
    // and is stored and reported every time.
    set.SetKeyValue<int32_t>(mA, 5);
    set.SetKeyValue(mB, NoEquivalence{5});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(intCalls, 1);
    EXPECT_EQ(plainCalls, 2);
    EXPECT_EQ(set.GetNotifyFlags() & PropertySet::eNotify_Queued, 0u);

    // The always-store switch turns the short cut off.
    PropertySet::SetAlwaysStoreValues(true);
    set.SetKeyValue<int32_t>(mA, 5);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(intCalls, 2);
}

TEST_F(PropertySetModel, KeyTargetChainsCreateAndRemoveInTheLastTarget) {
    PropertySet a;
    PropertySet b;
    PropertySet c;
    a.SetKeyTarget(HandleOf(b));
    b.SetKeyTarget(HandleOf(c));
    EXPECT_EQ(c.GetHandleInfo()->GetLockCount(), 1) << "a target is locked by the set that names it";

    ASSERT_NE(a.CreateKey(mA, GetMetaClassDescription<int32_t>()), nullptr);
    a.SetKeyValue<int32_t>(mB, 3);
    EXPECT_TRUE(HasOwnKey(c, mA));
    EXPECT_TRUE(HasOwnKey(c, mB));
    EXPECT_EQ(CountKeys(a), 0);
    EXPECT_EQ(CountKeys(b), 0);

    // A target on the way that already holds the key receives the change.
    PropertySet::KeyInfo* inB = nullptr;
    PropertySet* owner = nullptr;
    b.GetKeyInfo(mC, &inB, &owner, PropertySet::eKeyMode_Own);
    EXPECT_EQ(inB, nullptr);
    // (b has a target, so a plain SetKeyValue on b would create in c: place the key directly.)
    b.AddKeyInfo(mC)->SetValue(&b, nullptr, GetMetaClassDescription<int32_t>());
    a.SetKeyValue<int32_t>(mC, 8);
    EXPECT_EQ(*b.GetKeyValue<int32_t>(mC, false), 8);
    EXPECT_FALSE(HasOwnKey(c, mC));

    // Modes: create follows the chain, a mode with create and inherit behaves as create.
    a.GetKeyInfo(Symbol("d"), &inB, &owner, PropertySet::eKeyMode_Create | PropertySet::eKeyMode_Inherit);
    EXPECT_EQ(owner, &c);

    EXPECT_TRUE(a.RemoveKey(mA));
    EXPECT_FALSE(HasOwnKey(c, mA));
    EXPECT_FALSE(a.RemoveKey(mA));

    // A target that cannot be loaded ends the chain at the set before it.
    Handle<PropertySet> gone;
    {
        PropertySet dying;
        gone = HandleOf(dying);
    }
    EXPECT_EQ(PropertySet::LoadSet(gone), nullptr);
    c.SetKeyTarget(gone);
    a.SetKeyValue<int32_t>(Symbol("e"), 1);
    EXPECT_TRUE(HasOwnKey(c, Symbol("e")));

    // ClearKeys on the first set clears the last target's keys.
    a.ClearKeys(false);
    EXPECT_EQ(CountKeys(c), 0);
    EXPECT_EQ(CountKeys(b), 1) << "targets on the way keep their keys";

    b.SetKeyTarget(Handle<PropertySet>());
    EXPECT_EQ(c.GetHandleInfo()->GetLockCount(), 0);
    c.SetKeyTarget(Handle<PropertySet>());
    a.SetKeyTarget(Handle<PropertySet>());
}

TEST_F(PropertySetModel, CyclicKeyTargetsEndCleanly) {
    PropertySet a;
    PropertySet b;
    a.SetKeyTarget(HandleOf(b));
    b.SetKeyTarget(HandleOf(a));
    // The walk stops before it reaches a set again: a's last target is b, b's is a.
    a.SetKeyValue<int32_t>(mA, 1);
    EXPECT_TRUE(HasOwnKey(b, mA));
    b.SetKeyValue<int32_t>(mB, 2);
    EXPECT_TRUE(HasOwnKey(a, mB));
    EXPECT_TRUE(a.RemoveKey(mA));
    EXPECT_FALSE(HasOwnKey(b, mA));
    a.ClearKeys(true);
    b.ClearKeys(true);
    a.SetKeyTarget(Handle<PropertySet>());
    b.SetKeyTarget(Handle<PropertySet>());
}

TEST_F(PropertySetModel, LookupsThroughParentCyclesEndCleanly) {
    // Entries as a file read leaves them (not linked), forming s -> p -> s and p -> q -> p.
    PropertySet s;
    PropertySet p;
    PropertySet q;
    s.InsertParentInfo(HandleOf(p), false, nullptr, false);
    p.InsertParentInfo(HandleOf(s), false, nullptr, false);
    p.InsertParentInfo(HandleOf(q), false, nullptr, false);
    q.InsertParentInfo(HandleOf(p), false, nullptr, false);
    q.SetKeyValue<int32_t>(mA, 4);

    ASSERT_NE(s.GetKeyValue<int32_t>(mA), nullptr);
    EXPECT_EQ(*s.GetKeyValue<int32_t>(mA), 4);
    EXPECT_EQ(s.GetKeyValuePtr(mB, true), nullptr);
    EXPECT_EQ(q.GetKeyMetaClassDescription(mB), nullptr);
    s.TouchKey(mB);
    // With overwrite off an inherited key counts as present.
    s.SetKeyValue<int32_t>(mA, 5, false);
    EXPECT_FALSE(HasOwnKey(s, mA));
    s.SetKeyValue<int32_t>(mB, 5, false);
    EXPECT_TRUE(HasOwnKey(s, mB));
}

TEST_F(PropertySetModel, InheritedLookupIsDepthFirst) {
    // s has parents [p1, p2]; p1 has parent g1. A key in g1 and p2 comes from g1.
    PropertySet s;
    PropertySet p1;
    PropertySet p2;
    PropertySet g1;
    ASSERT_TRUE(p1.AddParent(HandleOf(g1), false, false, false, false));
    ASSERT_TRUE(s.AddParent(HandleOf(p1), false, false, false, false));
    ASSERT_TRUE(s.AddParent(HandleOf(p2), false, false, false, false));
    g1.SetKeyValue<int32_t>(mA, 1);
    p2.SetKeyValue<int32_t>(mA, 2);
    p2.SetKeyValue<int32_t>(mB, 3);

    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    s.GetKeyInfo(mA, &info, &owner, PropertySet::eKeyMode_Inherit);
    EXPECT_EQ(owner, &g1);
    EXPECT_EQ(*s.GetKeyValue<int32_t>(mB), 3);
    s.GetKeyInfo(mA, &info, &owner, PropertySet::eKeyMode_Own);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(s.GetKeyValuePtr(mA, false), nullptr);

    // An own key shadows every parent; SetKeyValue with overwrite creates it here.
    s.SetKeyValue<int32_t>(mA, 7);
    EXPECT_EQ(*s.GetKeyValue<int32_t>(mA), 7);
    EXPECT_EQ(*g1.GetKeyValue<int32_t>(mA), 1);
}

// Random acyclic parent graphs with keys spread over their sets: every look-up with parents
// names the owner that a plain depth-first walk finds (each parent with all its ancestors
// before the next parent, every set visited once), for sets with one, several or no parents.
TEST_F(PropertySetModel, InheritedLookupMatchesADepthFirstWalkOfRandomGraphs) {
    constexpr int kSets = 9;
    constexpr int kKeys = 12;
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<PropertySet>> sets;
        std::vector<std::vector<int>> parents(kSets);
        for (int i = 0; i < kSets; ++i) {
            sets.push_back(std::make_unique<PropertySet>());
        }
        for (int i = 0; i < kSets; ++i) {
            // Parents only among later sets, so the graph is acyclic; shared ancestors are common.
            for (int j = i + 1; j < kSets; ++j) {
                if (random() % 3 == 0) {
                    parents[i].push_back(j);
                }
            }
            std::shuffle(parents[i].begin(), parents[i].end(), random);
            for (int parent : parents[i]) {
                ASSERT_TRUE(sets[i]->AddParent(HandleOf(*sets[parent]), false, false, false, false));
            }
        }
        std::vector<Symbol> keys;
        for (int k = 0; k < kKeys; ++k) {
            keys.push_back(Symbol(("graph" + std::to_string(k)).c_str()));
            for (int i = 0; i < kSets; ++i) {
                if (random() % 4 == 0) {
                    sets[i]->SetKeyValue<int32_t>(keys[k], i);
                }
            }
        }
        std::function<int(int, int, std::vector<bool>&)> expected = [&](int set, int key,
                                                                        std::vector<bool>& visited) {
            for (int parent : parents[set]) {
                if (visited[parent]) {
                    continue;
                }
                visited[parent] = true;
                if (HasOwnKey(*sets[parent], keys[key])) {
                    return parent;
                }
                if (const int deeper = expected(parent, key, visited); deeper >= 0) {
                    return deeper;
                }
            }
            return -1;
        };
        for (int i = 0; i < kSets; ++i) {
            for (int k = 0; k < kKeys; ++k) {
                std::vector<bool> visited(kSets, false);
                visited[i] = true;
                const int owner = HasOwnKey(*sets[i], keys[k]) ? i : expected(i, k, visited);
                int32_t* value = sets[i]->GetKeyValue<int32_t>(keys[k]);
                if (owner < 0) {
                    ASSERT_EQ(value, nullptr) << round << " " << i << " " << k;
                } else {
                    ASSERT_NE(value, nullptr) << round << " " << i << " " << k;
                    ASSERT_EQ(*value, owner) << round << " " << i << " " << k;
                }
            }
        }
        for (auto& set : sets) {
            set->ClearParents(0);
        }
    }
}

// Keys added, changed, removed (also the empty key) and cleared in random order: the set finds
// exactly the keys its map holds, with their values, after every step.
TEST_F(PropertySetModel, OwnKeysStayFindableThroughRandomChanges) {
    std::mt19937 random(9);
    PropertySet set;
    std::map<uint64_t, int32_t> model;
    std::vector<Symbol> keys{Symbol()};
    for (int k = 0; k < 40; ++k) {
        keys.push_back(Symbol(("own" + std::to_string(k)).c_str()));
    }
    for (int step = 0; step < 2000; ++step) {
        const Symbol& key = keys[random() % keys.size()];
        const uint32_t action = random() % 10;
        if (action < 6) {
            set.SetKeyValue<int32_t>(key, step);
            model[key.GetCRC()] = step;
        } else if (action < 9) {
            EXPECT_EQ(set.RemoveKey(key), model.erase(key.GetCRC()) != 0);
        } else if (step % 7 == 0) {
            set.ClearKeys(false);
            model.clear();
        }
        for (const Symbol& each : keys) {
            const auto found = model.find(each.GetCRC());
            int32_t* value = set.GetKeyValue<int32_t>(each, false);
            if (found == model.end()) {
                ASSERT_EQ(value, nullptr) << step;
                ASSERT_FALSE(HasOwnKey(set, each)) << step;
            } else {
                ASSERT_NE(value, nullptr) << step;
                ASSERT_EQ(*value, found->second) << step;
            }
        }
        ASSERT_EQ(CountKeys(set), static_cast<int>(model.size()));
    }
}

TEST_F(PropertySetModel, DestroyingAChildLeavesItsParent) {
    PropertySet parent;
    Handle<PropertySet> parentHandle = HandleOf(parent);
    {
        PropertySet child;
        ASSERT_TRUE(child.AddParent(parentHandle, false, false, false, false));
        EXPECT_EQ(parent.GetChildList().GetSize(), 1u);
        EXPECT_EQ(parent.GetHandleInfo()->GetLockCount(), 1);
    }
    EXPECT_EQ(parent.GetChildList().GetSize(), 0u);
    EXPECT_EQ(parent.GetHandleInfo()->GetLockCount(), 0);

    PropertySet child;
    ASSERT_TRUE(child.AddParent(parentHandle, false, false, false, false));
    child.SetKeyValue<int32_t>(mA, 1);
    child.Clear(0);
    EXPECT_TRUE(child.GetParentList().IsEmpty());
    EXPECT_EQ(parent.GetChildList().GetSize(), 0u);
    EXPECT_EQ(CountKeys(child), 0);
}

TEST_F(PropertySetModel, GetHandleMakesOneUncachedInfo) {
    Handle<PropertySet> kept;
    {
        PropertySet set;
        char expected[64];
        std::snprintf(expected, sizeof(expected), "<anonymous at address: %p>", static_cast<void*>(&set));
        EXPECT_EQ(set.GetName(), String(expected));

        Handle<PropertySet> first = HandleOf(set);
        Handle<PropertySet> second = HandleOf(set);
        ASSERT_NE(first.GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
        EXPECT_EQ(first.GetObject(), &set);
        EXPECT_NE(set.GetPropertyFlags() & PropertySet::ePropFlag_OwnsHandleInfo, 0u);
        EXPECT_EQ(set.GetName(), String(expected)) << "an uncached info has no name";

        // SetHandleInfo never replaces a recorded info.
        set.SetHandleInfo(nullptr);
        EXPECT_EQ(set.GetHandleInfo(), first.GetHandleObjectInfo());
        kept = first;
    }
    // The set detached itself from its info: the handle outlives it and yields nothing.
    EXPECT_EQ(kept.GetObject(), nullptr);
    EXPECT_EQ(PropertySet::LoadSet(kept), nullptr);
}

TEST_F(PropertySetModel, RuntimeSetsFollowTheirContainerValues) {
    PropertySet runtime;
    runtime.SetPropertyFlags(PropertySet::ePropFlag_Runtime);
    PropertySet plain;
    DCArray<int32_t> array;
    array.Push(1);
    runtime.SetKeyValue(mA, array);
    plain.SetKeyValue(mA, array);

    auto* held = runtime.GetKeyValue<DCArray<int32_t>>(mA);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_EQ(plain.GetKeyValue<DCArray<int32_t>>(mA)->GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_EQ(held->NotifyModified(), 1u);
    EXPECT_NE(runtime.GetNotifyFlags() & PropertySet::eNotify_Modified, 0u);

    // A new container value gets its own delegate; the old one went with the old value.
    array.Push(2);
    runtime.SetKeyValue(mA, array);
    held = runtime.GetKeyValue<DCArray<int32_t>>(mA);
    EXPECT_EQ(held->GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_TRUE(runtime.RemoveKey(mA));
}

TEST_F(PropertySetModel, RemovingAKeyInsideItsCallbackWaitsForTheCallback) {
    PropertySet set;
    bool stillThere = false;
    int calls = 0;
    ASSERT_TRUE(
        set.AddKeyCallback(mA, std::make_unique<TestCallback>([&](void*, const MetaClassDescription*) {
                               ++calls;
                               EXPECT_TRUE(set.RemoveKey(mA));
                               stillThere = set.GetKeyValuePtr(mA, false) != nullptr;
                           })));
    set.SetKeyValue<int32_t>(mA, 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stillThere) << "the key is only marked while its callbacks run";
    EXPECT_FALSE(HasOwnKey(set, mA));
}

TEST_F(PropertySetModel, ClearingKeysInsideACallbackKeepsTheRunningKey) {
    PropertySet set;
    int calls = 0;
    ASSERT_TRUE(
        set.AddKeyCallback(mA, std::make_unique<TestCallback>([&](void* value, const MetaClassDescription*) {
                               ++calls;
                               set.ClearKeys(false);
                               // The value handed to the callback is still alive.
                               EXPECT_EQ(*static_cast<int32_t*>(value), 1);
                           })));
    set.SetKeyValue<int32_t>(mA, 1);
    set.SetKeyValue<int32_t>(mB, 2);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CountKeys(set), 0) << "the running key is removed after its callbacks";
}

TEST_F(PropertySetModel, CopiesTakeKeysAndTwoFlags) {
    PropertySet source;
    source.SetPropertyFlags(PropertySet::ePropFlag_Embedded | PropertySet::ePropFlag_Immediate |
                            PropertySet::ePropFlag_Runtime);
    source.SetKeyValue<int32_t>(mA, 1);
    source.SetKeyValue<String>(mB, String("b"));

    PropertySet copy(source);
    EXPECT_EQ(copy.GetPropertyFlags(),
              uint32_t{PropertySet::ePropFlag_Embedded | PropertySet::ePropFlag_Immediate});
    EXPECT_EQ(*copy.GetKeyValue<int32_t>(mA, false), 1);
    EXPECT_EQ(*copy.GetKeyValue<String>(mB, false), String("b"));

    PropertySet assigned;
    assigned.SetPropertyFlags(PropertySet::ePropFlag_Embedded);
    assigned.SetKeyValue<int32_t>(mA, 9);
    assigned.SetKeyValue<int32_t>(mC, 3);
    source.ClearPropertyFlags(PropertySet::ePropFlag_Embedded);
    assigned = source;
    EXPECT_EQ(assigned.GetPropertyFlags() & PropertySet::ePropFlag_Embedded, 0u);
    EXPECT_EQ(*assigned.GetKeyValue<int32_t>(mA, false), 1) << "overwritten";
    EXPECT_EQ(*assigned.GetKeyValue<int32_t>(mC, false), 3) << "kept";
}

// --- With the handle-object cache ---

class PropertySetCached : public handle_test::CacheFixture {
protected:
    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        CacheFixture::TearDown();
    }
    // Gives set a cached record named name, purgable, as a loaded ".prop" file would have.
    HandleObjectInfo* Cache(PropertySet& set, const char* name) {
        HandleBase handle =
            HandleObjectCache::SetCachedObject(Symbol(name), &set, GetMetaClassDescription<PropertySet>());
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        EXPECT_NE(info, nullptr);
        EXPECT_NE(info, HandleObjectCache::GetNullInfo());
        info->SetNonPurgable(false);
        set.SetHandleInfo(info);
        return info;
    }
};

TEST_F(PropertySetCached, ChangedSetsStayInMemoryAndAreNamed) {
    PropertySet set;
    HandleObjectInfo* info = Cache(set, "settings.prop");
    ASSERT_EQ(set.GetHandleInfo(), info);
    EXPECT_EQ(set.GetName(), String(std::to_string(Symbol("settings.prop").GetCRC()).c_str()));

    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eNonPurgable));
    set.SetKeyValue<int32_t>(Symbol("a"), 1);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_NE(set.GetPropertyFlags() & PropertySet::ePropFlag_MadeNonPurgable, 0u);
    Meta::RemoveCachedInfo(info);
}

TEST_F(PropertySetCached, EmbeddedSetsGetAndLoseCacheEntries) {
    PropertySet owner;
    HandleObjectInfo* ownerInfo = Cache(owner, "owner.prop");
    const Symbol key("inner");

    owner.SetKeyValue(key, PropertySet());
    auto* embedded = owner.GetKeyValue<PropertySet>(key, false);
    ASSERT_NE(embedded, nullptr);
    EXPECT_NE(embedded->GetPropertyFlags() & PropertySet::ePropFlag_Embedded, 0u);
    HandleObjectInfo* entry = embedded->GetHandleInfo();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetObjectPointer(), embedded);
    EXPECT_EQ(entry->GetObjectName(), PropertySet::GetEmbeddedName(Symbol("owner.prop"), key));

    // Replaced by a value of another class: the entry must not keep the dead set.
    owner.SetKeyValue<int32_t>(key, 1);
    EXPECT_EQ(entry->GetObjectPointer(), nullptr);

    // Removed: the same.
    owner.SetKeyValue(key, PropertySet());
    entry = owner.GetKeyValue<PropertySet>(key, false)->GetHandleInfo();
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->GetObjectPointer(), nullptr);
    EXPECT_TRUE(owner.RemoveKey(key));
    EXPECT_EQ(entry->GetObjectPointer(), nullptr);

    // Cleared: the same.
    owner.SetKeyValue(key, PropertySet());
    entry = owner.GetKeyValue<PropertySet>(key, false)->GetHandleInfo();
    owner.ClearKeys(true);
    EXPECT_EQ(entry->GetObjectPointer(), nullptr);
    Meta::RemoveCachedInfo(ownerInfo);
}

TEST_F(PropertySetCached, RemovingAnEmbeddedSetHandsItsChildrenToTheInheritedOne) {
    // parent.prop and child.prop both hold an embedded set under k (B and E, E inheriting
    // from B); grand.prop's embedded F inherits from E. Removing E moves F over to B.
    const Symbol key("k");
    PropertySet parent;
    PropertySet child;
    PropertySet grand;
    HandleObjectInfo* parentInfo = Cache(parent, "parent.prop");
    HandleObjectInfo* childInfo = Cache(child, "child.prop");
    HandleObjectInfo* grandInfo = Cache(grand, "grand.prop");
    ASSERT_TRUE(child.AddParent(HandleOf(parent), false, false, false, false));
    parent.SetKeyValue(key, PropertySet());
    child.SetKeyValue(key, PropertySet());
    grand.SetKeyValue(key, PropertySet());
    PropertySet* b = parent.GetKeyValue<PropertySet>(key, false);
    PropertySet* e = child.GetKeyValue<PropertySet>(key, false);
    PropertySet* f = grand.GetKeyValue<PropertySet>(key, false);
    ASSERT_TRUE(b != nullptr && e != nullptr && f != nullptr);
    const Handle<PropertySet> bHandle = HandleOf(*b);
    ASSERT_TRUE(e->AddParent(bHandle, false, true, false, false));
    ASSERT_TRUE(f->AddParent(HandleOf(*e), false, true, false, false));

    EXPECT_TRUE(child.RemoveKey(key));
    ASSERT_EQ(f->GetParentList().GetSize(), 1u);
    EXPECT_TRUE(f->GetParentList().begin()->mhParent.Equals(bHandle));
    EXPECT_TRUE(f->GetParentList().begin()->mbLinked);
    EXPECT_EQ(b->GetChildList().GetSize(), 1u) << "only F: E is gone";

    grand.ClearKeys(true);
    child.ClearKeys(true);
    parent.ClearKeys(true);
    for (HandleObjectInfo* info : {grandInfo, childInfo, parentInfo}) {
        Meta::RemoveCachedInfo(info);
    }
}

} // namespace PropertySetModelTest
