/*
 * Checks that load contexts behave as a stack of names kept separately for each thread:
 * constructing a scope makes its name current, and destroying it brings back the one beneath. The
 * tests read the state only through the static GetCurrent and GetDepth, so a scope left open would
 * show up in later checks on the same thread. They cover nesting, a full stack, two threads at
 * once and handing a context to a worker.
 */
#include "Core/LoadContextScope.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(LoadContextScope, EmptyStackHasNoContext) {
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol::EmptySymbol);
    EXPECT_EQ(LoadContextScope::GetDepth(), 0);
}

TEST(LoadContextScope, NestedScopesRestoreTheOuterName) {
    {
        LoadContextScope render(Symbol("Render"));
        EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol("Render"));
        {
            LoadContextScope scene(Symbol("Adventure.scene"));
            EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol("Adventure.scene"));
            EXPECT_EQ(LoadContextScope::GetDepth(), 2);
        }
        EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol("Render"));
    }
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol::EmptySymbol);
    EXPECT_EQ(LoadContextScope::GetDepth(), 0);
}

TEST(LoadContextScope, FullStackPushesAndPopsNothing) {
    std::vector<std::unique_ptr<LoadContextScope>> scopes;
    for (int i = 0; i < LoadContextScope::kMaxDepth; ++i) {
        // Ids start at 1, so each id equals the depth its scope reaches: the scope with id 31 sits
        // at depth 31.
        scopes.push_back(std::make_unique<LoadContextScope>(Symbol(uint64_t(i + 1))));
    }
    EXPECT_EQ(LoadContextScope::GetDepth(), 31);
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol(uint64_t{31}));
    {
        LoadContextScope extra(Symbol("Extra"));
        EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol(uint64_t{31}));
        EXPECT_EQ(LoadContextScope::GetDepth(), 31);
    }
    // The destructor of the extra scope must not pop either, or depth would drop to 30 and id 30
    // would become current.
    EXPECT_EQ(LoadContextScope::GetDepth(), 31);
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol(uint64_t{31}));
    // Popped one by one because the order in which a vector destroys its elements is not something
    // to rely on, while scopes must close in reverse order of opening.
    while (!scopes.empty()) {
        scopes.pop_back(); // innermost first
    }
    EXPECT_EQ(LoadContextScope::GetDepth(), 0);
}

// Scopes open on two threads at the same time do not see each other.
TEST(LoadContextScope, EachThreadHasItsOwnStack) {
    LoadContextScope render(Symbol("Render"));
    std::latch opened(2);
    std::latch checked(2);
    // Starts as a non-empty symbol, so the later check passes only if the thread really stored the
    // empty one.
    Symbol seenBefore(uint64_t{1});
    Symbol seenInside;
    std::thread script([&] {
        seenBefore = LoadContextScope::GetCurrent();
        LoadContextScope scope(Symbol("Script"));
        // Neither thread reads until both scopes are open; the second latch then keeps both open
        // until both have read.
        opened.arrive_and_wait();
        seenInside = LoadContextScope::GetCurrent();
        checked.arrive_and_wait();
    });
    opened.arrive_and_wait();
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol("Render"));
    checked.arrive_and_wait();
    script.join();
    EXPECT_EQ(seenBefore, Symbol::EmptySymbol);
    EXPECT_EQ(seenInside, Symbol("Script"));
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol("Render"));
    EXPECT_EQ(LoadContextScope::GetDepth(), 1);
}

// Work handed to another thread runs under the context of the thread that asked for it: the
// submitter records the current context, the worker opens a scope with it.
TEST(LoadContextScope, CapturedContextCarriesToAWorker) {
    LoadContextScope scene(Symbol("Harbour.scene"));
    const Symbol captured = LoadContextScope::GetCurrent();
    Symbol seenByWork;
    Symbol seenAfterWork(uint64_t{1});
    std::thread worker([&] {
        {
            // The nested dependency scope closes before the read, so the carried name must be
            // current again.
            LoadContextScope carried(captured);
            { LoadContextScope dependency(Symbol("Rope.mesh")); }
            seenByWork = LoadContextScope::GetCurrent();
        }
        seenAfterWork = LoadContextScope::GetCurrent();
    });
    // The join also makes the worker's writes to the locals visible here.
    worker.join();
    EXPECT_EQ(seenByWork, Symbol("Harbour.scene"));
    EXPECT_EQ(seenAfterWork, Symbol::EmptySymbol);
    EXPECT_EQ(LoadContextScope::GetCurrent(), Symbol("Harbour.scene"));
}

} // namespace
