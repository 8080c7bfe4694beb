#include "Core/LoadContextScope.h"

namespace {

// The calling thread's stack: zero-initialised per thread and trivially destructible, so it
// costs nothing on threads that never open a scope and needs no clean-up.
struct ContextStack {
    Symbol mEntries[LoadContextScope::kMaxDepth];
    int32_t mCount;
};

constinit thread_local ContextStack tStack = {};

} // namespace

LoadContextScope::LoadContextScope(Symbol name) : mbPushed(false) {
    ContextStack& stack = tStack;
    if (stack.mCount < kMaxDepth) {
        stack.mEntries[stack.mCount++] = name;
        mbPushed = true;
    }
}

LoadContextScope::~LoadContextScope() {
    if (mbPushed) {
        --tStack.mCount;
    }
}

Symbol LoadContextScope::GetCurrent() {
    const ContextStack& stack = tStack;
    return stack.mCount > 0 ? stack.mEntries[stack.mCount - 1] : Symbol::EmptySymbol;
}

int32_t LoadContextScope::GetDepth() {
    return tStack.mCount;
}
