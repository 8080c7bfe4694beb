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

LoadContextScope::LoadContextScope(Symbol name) : mbPushed(Push(name)) {}

LoadContextScope::~LoadContextScope() {
    if (mbPushed) {
        Pop();
    }
}

bool LoadContextScope::Push(Symbol name) {
    ContextStack& stack = tStack;
    if (stack.mCount >= kMaxDepth) {
        return false;
    }
    stack.mEntries[stack.mCount++] = name;
    return true;
}

void LoadContextScope::Pop() {
    ContextStack& stack = tStack;
    if (stack.mCount > 0) {
        --stack.mCount;
    }
}

Symbol LoadContextScope::GetCurrent() {
    const ContextStack& stack = tStack;
    return stack.mCount > 0 ? stack.mEntries[stack.mCount - 1] : Symbol::EmptySymbol;
}

int32_t LoadContextScope::GetDepth() {
    return tStack.mCount;
}
