// Key-creation target chains of property sets (also cyclic and unloadable ones), look-ups through
// parent cycles read from files, the depth-first inherited look-up (also over random parent
// graphs), and destruction of a child while linked to its parent.
#include "PropertySetModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace PropertySetModelTest {

// The reference the inherited look-ups are checked against: the first holder of key among
// set's parents in depth-first order (each parent with all its ancestors before the next
// parent), every set visited at most once (visited marks the sets seen so far, the start
// included); -1 when none holds it. Iterative along single parents, so that long chains keep
// the reference itself shallow.
int DepthFirstOwner(const std::vector<std::unique_ptr<PropertySet>>& sets,
                    const std::vector<std::vector<int>>& parents, const Symbol& key, int set,
                    std::vector<bool>& visited) {
    while (parents[set].size() == 1) {
        const int parent = parents[set][0];
        if (visited[parent]) {
            return -1;
        }
        visited[parent] = true;
        if (HasOwnKey(*sets[parent], key)) {
            return parent;
        }
        set = parent;
    }
    for (int parent : parents[set]) {
        if (visited[parent]) {
            continue;
        }
        visited[parent] = true;
        if (HasOwnKey(*sets[parent], key)) {
            return parent;
        }
        if (const int deeper = DepthFirstOwner(sets, parents, key, parent, visited); deeper >= 0) {
            return deeper;
        }
    }
    return -1;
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
        for (int i = 0; i < kSets; ++i) {
            for (int k = 0; k < kKeys; ++k) {
                std::vector<bool> visited(kSets, false);
                visited[i] = true;
                const int owner =
                    HasOwnKey(*sets[i], keys[k]) ? i : DepthFirstOwner(sets, parents, keys[k], i, visited);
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

} // namespace PropertySetModelTest

namespace PropertySetModelTest {

// Long chains of sets with one parent each, as files build them (entries not linked, so that
// cycles can be formed): some sets get a further parent, some a parent back down the chain,
// closing cycles, and the top set points back into the chain. Every look-up with parents, for
// every start and key, names the owner that a depth-first walk visiting each set once finds.
TEST_F(PropertySetModel, InheritedLookupAlongLongChainsAndCyclesMatchesADepthFirstWalk) {
    constexpr int kSets = 150;
    constexpr int kKeys = 6;
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round) {
        std::vector<std::unique_ptr<PropertySet>> sets;
        std::vector<std::vector<int>> parents(kSets);
        for (int i = 0; i < kSets; ++i) {
            sets.push_back(std::make_unique<PropertySet>());
        }
        for (int i = 0; i < kSets; ++i) {
            parents[i].push_back(i + 1 < kSets ? i + 1 : static_cast<int>(random() % kSets));
            // Round 0 keeps the plain chain closed at the top only.
            if (round != 0 && random() % 16 == 0) {
                const int extra = static_cast<int>(random() % kSets);
                if (extra != parents[i][0]) {
                    parents[i].push_back(extra);
                }
            }
            for (int parent : parents[i]) {
                sets[i]->InsertParentInfo(HandleOf(*sets[parent]), false, nullptr, false);
            }
        }
        std::vector<Symbol> keys;
        for (int k = 0; k < kKeys; ++k) {
            keys.push_back(Symbol(("chain" + std::to_string(k)).c_str()));
            // Key 0 is held nowhere; the others by one to three sets anywhere on the chain.
            const int holders = k == 0 ? 0 : 1 + static_cast<int>(random() % 3);
            for (int h = 0; h < holders; ++h) {
                const int holder = static_cast<int>(random() % kSets);
                sets[holder]->SetKeyValue<int32_t>(keys[k], holder);
            }
        }
        for (int i = 0; i < kSets; ++i) {
            for (int k = 0; k < kKeys; ++k) {
                std::vector<bool> visited(kSets, false);
                visited[i] = true;
                const int owner =
                    HasOwnKey(*sets[i], keys[k]) ? i : DepthFirstOwner(sets, parents, keys[k], i, visited);
                PropertySet::KeyInfo* info = nullptr;
                PropertySet* found = nullptr;
                sets[i]->GetKeyInfo(keys[k], &info, &found, PropertySet::eKeyMode_Inherit);
                int32_t* value = static_cast<int32_t*>(sets[i]->GetKeyValuePtr(keys[k], true));
                if (owner < 0) {
                    ASSERT_EQ(found, nullptr) << round << " " << i << " " << k;
                    ASSERT_EQ(value, nullptr) << round << " " << i << " " << k;
                } else {
                    ASSERT_EQ(found, sets[owner].get()) << round << " " << i << " " << k;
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

// A parent's record decides at every look-up: a parent set that goes away (its record left
// without an object) ends the walk there, and a new set behind the same parent entry is used
// from the next look-up on.
TEST_F(PropertySetModel, InheritedLookupFollowsTheParentRecordsObject) {
    PropertySet child;
    PropertySet middle;
    auto top = std::make_unique<PropertySet>();
    top->SetKeyValue<int32_t>(mA, 1);
    middle.InsertParentInfo(HandleOf(*top), false, nullptr, false);
    child.InsertParentInfo(HandleOf(middle), false, nullptr, false);
    ASSERT_NE(child.GetKeyValue<int32_t>(mA), nullptr);
    EXPECT_EQ(*child.GetKeyValue<int32_t>(mA), 1);

    HandleObjectInfo* topInfo = top->GetHandleInfo();
    topInfo->ModifyRefCount(1); // keep the record when the set goes
    top.reset();
    EXPECT_EQ(child.GetKeyValuePtr(mA, true), nullptr);

    PropertySet replacement;
    replacement.SetKeyValue<int32_t>(mA, 2);
    topInfo->SetHandleObjectPointer(&replacement);
    replacement.SetHandleInfo(topInfo);
    ASSERT_NE(child.GetKeyValue<int32_t>(mA), nullptr);
    EXPECT_EQ(*child.GetKeyValue<int32_t>(mA), 2);
    topInfo->SetHandleObjectPointer(nullptr);
    EXPECT_EQ(child.GetKeyValuePtr(mA, true), nullptr);
    child.ClearParents(0);
    middle.ClearParents(0);
    topInfo->ModifyRefCount(-1);
}

} // namespace PropertySetModelTest
