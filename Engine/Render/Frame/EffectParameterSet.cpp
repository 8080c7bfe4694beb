#include "Render/Frame/EffectParameterSet.h"

#include "Core/Memory/CVAllocator.h"

#include <new>

bool EffectParameterSet::Push(CVAllocator& heap, EffectParameterGroup* group) {
    if (mpGroup != nullptr) {
        void* memory = heap.Alloc(sizeof(EffectParameterSet), alignof(EffectParameterSet));
        if (memory == nullptr) {
            return false;
        }
        mpOlder = new (memory) EffectParameterSet(*this);
    }
    mpGroup = group;
    return true;
}

bool EffectParameterSet::AppendGroup(CVAllocator& heap, EffectParameterGroup* group,
                                     const EffectParameterMask& mask) {
    if (group == nullptr || !Push(heap, group)) {
        return false;
    }
    mMask |= mask;
    return true;
}

bool EffectParameterSet::Append(CVAllocator& heap, const EffectParameterSet& other) {
    if (other.mpGroup == nullptr) {
        return true;
    }
    // The chain is short (one record per group of a draw), so recursion stays shallow.
    if (other.mpOlder != nullptr && !Append(heap, *other.mpOlder)) {
        return false;
    }
    return AppendGroup(heap, other.mpGroup, other.mMask);
}
