// FunctionBase: the default call operations, and the pools of the delegate classes.
#include "Core/Delegate/FunctionBase.h"

#include <cstdlib>

void FunctionBase::CallDirect(void*) {}

void FunctionBase::CallConvertA(void*) {}

void FunctionBase::CallConvertB(void*) {}

namespace {

std::atomic<DelegateValueCheck::Policy> gValuePolicy{nullptr};

ObjectPool& SizeClassPool(uint64_t size) {
    // Both sizes are far below the largest size class, so the lookup cannot fail.
    ObjectPool* pool = ObjectPool::FindForSize(size, alignof(void*));
    if (pool == nullptr) {
        std::abort();
    }
    return *pool;
}

} // namespace

ObjectPool& DelegatePools::ForFunctionImpl() {
    static ObjectPool& sPool = SizeClassPool(3 * sizeof(void*));
    return sPool;
}

ObjectPool& DelegatePools::ForMethodComplexImpl() {
    static ObjectPool& sPool = SizeClassPool(5 * sizeof(void*));
    return sPool;
}

void DelegateValueCheck::InstallPolicy(Policy policy) {
    gValuePolicy.store(policy, std::memory_order_release);
}

bool DelegateValueCheck::AcceptsOther(const MetaClassDescription* value, const Argument& argument) {
    const Policy policy = gValuePolicy.load(std::memory_order_acquire);
    return policy != nullptr && policy(value, argument);
}
