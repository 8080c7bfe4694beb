// ResourceLogicalLocation: child order by priority, adding and removing children, mounting,
// the name registry, DestroyAll, and the search from the master location.

#include "Resources/Locations/ResourceLogicalLocation.h"

#include "Resources/Locations/ResourceConcreteLocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A concrete location that the leaves below answer with; it holds nothing itself.
class StubConcrete final : public ResourceConcreteLocation {
public:
    // The stub's overrides below give back empty or false answers, so a test can recognise it only
    // by its pointer, which is why the checks compare against Concrete().
    explicit StubConcrete(const std::string& name) : ResourceConcreteLocation(Symbol(name.c_str()), 1) {}

    ResourceAddress GetAddress() override { return ResourceAddress(); }
    bool HasResource(const Symbol&) override { return false; }
    int32_t GetResourceAccess(const Symbol&) override { return 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol&, int32_t, int32_t) override { return nullptr; }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }
};

// A location that holds a fixed set of names, answers searches with its own concrete stub,
// and records in a shared log every time it is asked or mounted.
class Leaf : public ResourceLogicalLocation {
public:
    // The log may be null, and then nothing is recorded; otherwise it must outlive the leaf. The
    // stub gets a name of its own because the name registry keeps one location per name, and
    // "child" must go on meaning the leaf itself.
    Leaf(const std::string& name, std::set<std::string> held, std::vector<std::string>* log = nullptr)
        : ResourceLogicalLocation(Symbol(name.c_str())), mText(name), mHeld(std::move(held)), mpLog(log),
          mConcrete(name + "/concrete") {}

    // The stub lives inside the leaf, so this pointer is valid only as long as the leaf is.
    ResourceConcreteLocation* Concrete() { return &mConcrete; }
    bool mbAnswer = true; // what the enumerations return
    int32_t miMounts = 0;
    int32_t miUnmounts = 0;
    // Called from Mount, to look at the tree while the child is being mounted.
    std::function<void()> mOnMount;

    // The counter and the hook come before the base call, so the hook sees the leaf before its own
    // mounting has been carried out. The base call has to stay: it sets the mounted state and
    // passes the mount on to the leaf's children.
    void Mount() override {
        ++miMounts;
        if (mOnMount) {
            mOnMount();
        }
        ResourceLogicalLocation::Mount();
    }
    void Unmount() override {
        ++miUnmounts;
        ResourceLogicalLocation::Unmount();
    }
    // Logs before looking at the held names, so a miss is recorded as well as a hit. The tests
    // read the order of asking from searches that miss everywhere.
    Ptr<ResourceConcreteLocation> FindLocation(const Symbol& name) override {
        Log();
        if (Holds(name)) {
            return Ptr<ResourceConcreteLocation>(&mConcrete);
        }
        return ResourceLogicalLocation::FindLocation(name);
    }
    // emplace leaves an existing entry alone, so when the parent asks its children from the
    // highest priority down, the first holder of a name keeps it. The base result is dropped and
    // mbAnswer returned instead, which lets a test make one child fail. The held names are added
    // whatever the pattern says.
    bool GetResourceLocations(ResourceLocationMap& locations, const String* pattern) override {
        Log();
        ResourceLogicalLocation::GetResourceLocations(locations, pattern);
        for (const std::string& held : mHeld) {
            locations.emplace(Symbol(held.c_str()), Ptr<ResourceConcreteLocation>(&mConcrete));
        }
        return mbAnswer;
    }
    bool GetResourceSymbols(ResourceSymbolSet& names, const String* pattern) override {
        Log();
        ResourceLogicalLocation::GetResourceSymbols(names, pattern);
        for (const std::string& held : mHeld) {
            names.insert(Symbol(held.c_str()));
        }
        return mbAnswer;
    }

private:
    // Compares as Symbols instead of as strings, so a leaf matches a name by the same equality
    // that the locations use.
    bool Holds(const Symbol& name) const {
        for (const std::string& held : mHeld) {
            if (Symbol(held.c_str()) == name) {
                return true;
            }
        }
        return false;
    }
    void Log() {
        if (mpLog != nullptr) {
            mpLog->push_back(mText);
        }
    }

    std::string mText;
    std::set<std::string> mHeld;
    std::vector<std::string>* mpLog;
    StubConcrete mConcrete;
};

// Wraps a location that the test itself owns, on the stack or in a unique_ptr. This relies on the
// release of a Ptr not deleting the location.
Ptr<ResourceLogicalLocation> P(ResourceLogicalLocation* location) {
    return Ptr<ResourceLogicalLocation>(location);
}
Ptr<ResourceLogicalLocation> P(ResourceLogicalLocation& location) {
    return Ptr<ResourceLogicalLocation>(&location);
}

} // namespace

TEST(ResourceLogicalLocationTest, ChildrenAreAskedByDescendingPriorityAndTiesInAddingOrder) {
    // {key, priority} in the order added, and the order in which they must be asked.
    struct Case {
        std::vector<std::pair<const char*, int32_t>> added;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {{{"a", 5}, {"b", 10}}, {"b", "a"}},
        {{{"a", 7}, {"b", 7}, {"c", 7}}, {"a", "b", "c"}},
        {{{"a", 1}, {"b", 3}, {"c", 1}, {"d", 3}, {"e", 2}}, {"b", "d", "e", "a", "c"}},
        {{{"a", -5}, {"b", 0}, {"c", INT32_MIN}, {"d", INT32_MAX}}, {"d", "b", "a", "c"}},
    };
    // In the third case b and d share priority 3 and come first in adding order, then e with 2,
    // then a and c with 1. The fourth case uses the ends of the int32_t range, where comparing two
    // priorities by subtracting them would overflow.
    for (const Case& c : cases) {
        std::vector<std::string> log;
        ResourceLogicalLocation parent(Symbol("<Parent>"));
        std::vector<std::unique_ptr<Leaf>> leaves;
        for (const auto& [name, priority] : c.added) {
            leaves.push_back(std::make_unique<Leaf>(name, std::set<std::string>{}, &log));
            // The children all share one key, so keys need not be unique and the order can come
            // only from priority and adding order.
            parent.AddChild(Symbol("key"), priority, P(leaves.back().get()));
        }
        ResourceLogicalLocation::ValidateAll();
        // Nobody holds the name, so the search cannot stop early and the log receives the complete
        // order of asking.
        EXPECT_FALSE(parent.FindLocation(Symbol("absent")));
        ResourceLogicalLocation::ValidateAll(); // with the child cache built
        EXPECT_EQ(log, c.asked);
        log.clear();
        ResourceSymbolSet names;
        // The enumeration must follow the same order as the search. It returns true although no
        // names were found, since no child answered false.
        EXPECT_TRUE(parent.GetResourceSymbols(names, nullptr));
        EXPECT_EQ(log, c.asked);
    }
}

TEST(ResourceLogicalLocationTest, MoreChildrenThanTheStackBufferKeepTheirOrder) {
    std::vector<std::string> log;
    ResourceLogicalLocation parent(Symbol("<Parent>"));
    std::vector<std::unique_ptr<Leaf>> leaves;
    std::vector<std::string> expected;
    for (int32_t i = 0; i < 40; ++i) {
        leaves.push_back(std::make_unique<Leaf>("leaf" + std::to_string(i), std::set<std::string>{}, &log));
        parent.AddChild(Symbol("key"), i, P(leaves.back().get()));
        // The priority is the loop index, so each new leaf goes ahead of the earlier ones: the
        // expected order runs from leaf39 down to leaf0.
        expected.insert(expected.begin(), "leaf" + std::to_string(i));
    }
    EXPECT_FALSE(parent.FindLocation(Symbol("absent")));
    EXPECT_EQ(log, expected);
}

TEST(ResourceLogicalLocationTest, SearchesAndEnumerationsPreferTheHigherPriorityHolder) {
    std::vector<std::string> log;
    Leaf low("low", {"shared", "onlyLow"}, &log);
    Leaf high("high", {"shared"}, &log);
    ResourceLogicalLocation parent(Symbol("<Parent>"));
    // The lower priority is added first, so adding order alone would give the wrong holder.
    parent.AddChild(Symbol("k"), 5, P(low));
    parent.AddChild(Symbol("k"), 10, P(high));

    EXPECT_EQ(parent.FindLocation(Symbol("shared")).Get(), high.Concrete());
    EXPECT_EQ(log, (std::vector<std::string>{"high"})); // stops at the first answer
    EXPECT_EQ(parent.FindLocation(Symbol("onlyLow")).Get(), low.Concrete());
    EXPECT_FALSE(parent.FindLocation(Symbol("nowhere")));

    ResourceLocationMap locations;
    EXPECT_TRUE(parent.GetResourceLocations(locations, nullptr));
    // Three held names give two entries, because both leaves hold "shared". The size is checked
    // before the lookups below, as operator[] would insert a null entry for a missing name.
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[Symbol("shared")].Get(), high.Concrete());
    EXPECT_EQ(locations[Symbol("onlyLow")].Get(), low.Concrete());

    // One child answering false makes the whole answer false; the others' entries stay.
    high.mbAnswer = false;
    ResourceSymbolSet names;
    // high is asked first and answers false, yet "onlyLow" still arrives from low: a failing child
    // does not end the enumeration.
    EXPECT_FALSE(parent.GetResourceSymbols(names, nullptr));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.count(Symbol("onlyLow")));
}

TEST(ResourceLogicalLocationTest, AChildlessLocationFindsNothingAndEnumeratesTrue) {
    ResourceLogicalLocation empty(Symbol("<Empty>"));
    EXPECT_FALSE(empty.FindLocation(Symbol("x")));
    EXPECT_TRUE(empty.FindResourceAddress(Symbol("x")).Equals(ResourceAddress::EmptyAddress));
    ResourceAddressMap addresses;
    ResourceLocationMap locations;
    ResourceSymbolSet symbols;
    // True here means that no child failed, not that something was found.
    EXPECT_TRUE(empty.GetResourceAddresses(addresses, nullptr));
    EXPECT_TRUE(empty.GetResourceLocations(locations, nullptr));
    EXPECT_TRUE(empty.GetResourceSymbols(symbols, nullptr));
    EXPECT_TRUE(addresses.empty());
    EXPECT_TRUE(locations.empty());
    EXPECT_TRUE(symbols.empty());
    EXPECT_FALSE(empty.IsMounted());
}

TEST(ResourceLogicalLocationTest, RemoveChildTakesTheFirstEntryWithBothKeyAndChild) {
    std::vector<std::string> log;
    Leaf a("a", {}, &log);
    Leaf b("b", {}, &log);
    ResourceLogicalLocation parent(Symbol("<Parent>"));
    parent.AddChild(Symbol("one"), 3, P(a));
    // The same child is entered twice under different keys, so neither the key nor the child alone
    // identifies an entry.
    parent.AddChild(Symbol("two"), 2, P(a));
    parent.AddChild(Symbol("one"), 1, P(b));
    // Returns a copy of the log, so a later call that clears it does not disturb an earlier
    // result.
    const auto asked = [&] {
        log.clear();
        parent.FindLocation(Symbol("absent"));
        return log;
    };
    ASSERT_EQ(asked(), (std::vector<std::string>{"a", "a", "b"}));

    parent.RemoveChild(Symbol("two"), P(b)); // key matches an entry, child does not
    parent.RemoveChild(Symbol("three"), P(a));
    EXPECT_EQ(asked(), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(a.miUnmounts + b.miUnmounts, 0);

    parent.RemoveChild(Symbol("two"), P(a));
    EXPECT_EQ(asked(), (std::vector<std::string>{"a", "b"}));
    // The unmount happens although parent was never mounted and a is still its child under the key
    // "one".
    EXPECT_EQ(a.miUnmounts, 1);
    parent.RemoveChild(Symbol("one"), P(b));
    EXPECT_EQ(asked(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(b.miUnmounts, 1);
}

TEST(ResourceLogicalLocationTest, MountingPropagatesAndAChildIsMountedBeforeItIsVisible) {
    Leaf grandchild("grandchild", {});
    Leaf child("child", {});
    child.AddChild(Symbol("k"), 0, P(grandchild));
    ResourceLogicalLocation root(Symbol("<Root>"));
    root.AddChild(Symbol("k"), 0, P(child));
    EXPECT_EQ(child.miMounts, 0); // root is not mounted yet

    root.Mount();
    EXPECT_TRUE(root.IsMounted());
    EXPECT_TRUE(child.IsMounted());
    EXPECT_TRUE(grandchild.IsMounted());

    Leaf late("late", {"lateName"});
    bool visibleWhileMounting = true;
    // The flag starts as true, so the check below also fails if the hook never runs. The hook
    // searches root from inside AddChild, so a search must be able to run while a child is being
    // mounted.
    late.mOnMount = [&] { visibleWhileMounting = static_cast<bool>(root.FindLocation(Symbol("lateName"))); };
    // root is already mounted, so AddChild mounts the new child itself, exactly once.
    root.AddChild(Symbol("k"), 0, P(late));
    EXPECT_EQ(late.miMounts, 1);
    EXPECT_FALSE(visibleWhileMounting);
    EXPECT_EQ(root.FindLocation(Symbol("lateName")).Get(), late.Concrete());

    root.Unmount();
    EXPECT_FALSE(root.IsMounted());
    EXPECT_FALSE(child.IsMounted());
    EXPECT_FALSE(grandchild.IsMounted());
    EXPECT_FALSE(late.IsMounted());
}

TEST(ResourceLogicalLocationTest, AddChildRefusesNullAndCycles) {
    std::vector<std::string> log;
    Leaf a("a", {}, &log);
    Leaf b("b", {}, &log);
    a.AddChild(Symbol("k"), 0, P(b));
    a.AddChild(Symbol("k"), 0, P(a));    // itself
    b.AddChild(Symbol("k"), 0, P(a));    // its parent
    a.AddChild(Symbol("k"), 0, nullptr); // nothing
    a.AddChild(Symbol("k"), 1, P(b));    // the same child twice is fine
    a.FindLocation(Symbol("absent"));
    // The search logs a itself, then b for its entry of priority 1 and again for the one of
    // priority 0. Had either cycle been accepted, this search would never end.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b"}));
    ResourceLogicalLocation::ValidateAll();
}

TEST(ResourceLogicalLocationTest, NameMapKeepsTheNewestAndForgetsTheNameOnEitherDestruction) {
    EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<Same>")), nullptr);
    auto older = std::make_unique<ResourceLogicalLocation>(Symbol("<Same>"));
    EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<Same>")), older.get());
    {
        ResourceLogicalLocation newer(Symbol("<Same>"));
        EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<Same>")), &newer);
        older.reset(); // erases the name, although the newer location holds it
        EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<Same>")), nullptr);
        ResourceLogicalLocation::ValidateAll();
    }
    EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<Same>")), nullptr);
}

TEST(ResourceLogicalLocationTest, DestroyingAParentLeavesItsChildren) {
    std::vector<std::string> log;
    auto child = std::make_unique<Leaf>("child", std::set<std::string>{}, &log);
    {
        ResourceLogicalLocation parent(Symbol("<Parent>"));
        parent.AddChild(Symbol("k"), 0, P(child.get()));
    }
    // The child must still be usable and registered by name after its parent has gone.
    EXPECT_FALSE(child->FindLocation(Symbol("x")));
    EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("child")), child.get());
}

namespace {

// Counts its destructions, to check DestroyAll.
class Counted final : public ResourceLogicalLocation {
public:
    // The counter belongs to the test and must outlive the location, whose destructor writes to
    // it.
    Counted(const char* name, int32_t* destroyed)
        : ResourceLogicalLocation(Symbol(name)), mpDestroyed(destroyed) {}
    ~Counted() override { ++*mpDestroyed; }

private:
    int32_t* mpDestroyed;
};

} // namespace

TEST(ResourceLogicalLocationTest, DestroyAllDestroysEveryLocationAndForgetsTheMaster) {
    int32_t destroyed = 0;
    ResourceLogicalLocation* master = ResourceCreateMasterLocation();
    EXPECT_EQ(ResourceCreateMasterLocation(), master); // made once
    EXPECT_EQ(ResourceGetMasterLocation(), master);
    EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<>")), master);
    // Allocated with new and never deleted here, because DestroyAll deletes them. A location on
    // the stack must not be alive at that call.
    auto* user = new Counted("<User>", &destroyed);
    auto* deep = new Counted("<Deep>", &destroyed);
    user->AddChild(Symbol("k"), 0, P(deep));
    master->AddChild(Symbol("User"), 10000, P(user));
    master->Mount();

    ResourceLogicalLocation::DestroyAll();
    // deep is destroyed once, although it is also a child of user.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(ResourceGetMasterLocation(), nullptr);
    EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<>")), nullptr);
    EXPECT_EQ(ResourceLogicalLocation::FindByName(Symbol("<User>")), nullptr);
    EXPECT_FALSE(ResourceFindLocation(Symbol("x")));
}

TEST(ResourceLogicalLocationTest, ResourceFindLocationSearchesFromTheMaster) {
    Leaf user("<User>", {"prefs.prop"});
    Leaf game("<Game>", {"prefs.prop", "scene.scene"});
    EXPECT_FALSE(ResourceFindLocation(Symbol("prefs.prop"))); // no master yet

    ResourceLogicalLocation* master = ResourceCreateMasterLocation();
    master->AddChild(Symbol("Game"), 100, P(game));
    master->AddChild(Symbol("User"), 10000, P(user));
    // Both leaves hold this name; user wins with 10000 against 100, although it was added later.
    EXPECT_EQ(ResourceFindLocation(Symbol("prefs.prop")).Get(), user.Concrete());
    EXPECT_EQ(ResourceFindLocation(Symbol("scene.scene")).Get(), game.Concrete());
    EXPECT_FALSE(ResourceFindLocation(Symbol("absent")));
    EXPECT_FALSE(ResourceFindLocation(Symbol()));
    EXPECT_TRUE(ResourceExistsAnywhere(Symbol("scene.scene")));
    EXPECT_FALSE(ResourceExistsAnywhere(Symbol("absent")));

    // Only the master is deleted, since DestroyAll would also try to destroy the two leaves on the
    // stack. Its destructor must clear the global master, or the search below would use a dead
    // pointer.
    delete master;
    EXPECT_EQ(ResourceGetMasterLocation(), nullptr);
    EXPECT_FALSE(ResourceFindLocation(Symbol("prefs.prop")));
}

TEST(ResourceLogicalLocationTest, SearchesRunWhileAnotherThreadAddsAndRemovesChildren) {
    Leaf stable("stable", {"kept"});
    Leaf churn("churn", {"kept", "sometimes"});
    ResourceLogicalLocation parent(Symbol("<Parent>"));
    parent.AddChild(Symbol("k"), 10, P(stable));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> searches{0};
    // The writer keeps changing the children until the reader has searched a while, however
    // the two threads are scheduled.
    std::thread writer([&] {
        for (int i = 0; i < 2000 || searches.load() < 200; ++i) {
            // churn alternates between priority 20, above stable's 10, and 0, below it. Either
            // leaf may therefore answer for "kept", but a search must never come back empty.
            parent.AddChild(Symbol("c"), i % 2 == 0 ? 20 : 0, P(churn));
            parent.RemoveChild(Symbol("c"), P(churn));
        }
        stop = true;
    });
    bool allFound = true;
    while (!stop) {
        Ptr<ResourceConcreteLocation> found = parent.FindLocation(Symbol("kept"));
        // The result is gathered in a flag that only this thread touches and is checked once after
        // the join, so a failure is reported once and not on each round.
        allFound = allFound && (found == stable.Concrete() || found == churn.Concrete());
        searches.fetch_add(1);
    }
    writer.join();
    EXPECT_TRUE(allFound);
    EXPECT_GE(searches.load(), 200);
    // Each round of the writer ends with a removal, so after the join stable is the only child
    // left.
    EXPECT_EQ(parent.FindLocation(Symbol("kept")).Get(), stable.Concrete());
    EXPECT_FALSE(parent.FindLocation(Symbol("sometimes")));
}
