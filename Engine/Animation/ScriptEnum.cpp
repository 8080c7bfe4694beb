// The script enumeration value's description and operations.
#include "Animation/ScriptEnum.h"

#include "Meta/Reflection/MetaOperation.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

using Holder = ComputedValueDerived<ScriptEnum>;

} // namespace

// Supplies the reflection operations of a script enumeration, which all work on its one text, and
// lends them to enumerations described at run time. DescribeMeta registers the handlers on
// ScriptEnum's own description, and InstallOperations later reads them back from there and adds
// them to another description. Computed values are built in the caller's buffer or in a block of
// the pool found here, whose pointer is published with release and read with acquire.
ObjectPool& ScriptEnum::GetComputedValuePool() {
    // Racing first calls find and store the same pool.
    static std::atomic<ObjectPool*> sPool{nullptr};
    ObjectPool* pool = sPool.load(std::memory_order_acquire);
    if (pool == nullptr) {
        pool = ObjectPool::FindForSize(sizeof(Holder), alignof(Holder));
        sPool.store(pool, std::memory_order_release);
    }
    return *pool;
}

int32_t ScriptEnum::MetaOp_CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    // Place is given the holder's size and a constructor to run on the block it picks. The global
    // ::new builds the holder exactly in that block, without going through the class's own
    // allocation.
    return ComputedValuePlacement::Place(
        static_cast<MetaCreateComputedValueRequest*>(userData), sizeof(Holder), GetComputedValuePool(),
        [](void* block) -> ComputedValueBase* { return ::new (block) Holder(); });
}

int32_t ScriptEnum::MetaOp_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    auto* record = static_cast<MetaEquivalence*>(userData);
    if (record == nullptr) {
        return MetaOpResult_Error;
    }
    const auto* other = static_cast<const ScriptEnum*>(record->mpOther);
    // The null test comes first, so a missing other value gives unequal and is never read.
    record->mbEqual =
        other != nullptr && static_cast<const ScriptEnum*>(object)->mCurValue == other->mCurValue;
    return MetaOpResult_Succeed;
}

int32_t ScriptEnum::MetaOp_ToString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<String*>(userData) = static_cast<const ScriptEnum*>(object)->mCurValue;
    return MetaOpResult_Succeed;
}

int32_t ScriptEnum::MetaOp_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<ScriptEnum*>(object)->mCurValue = *static_cast<const String*>(userData);
    return MetaOpResult_Succeed;
}

void ScriptEnum::DescribeMeta(MetaClassBuilder<ScriptEnum>& meta) {
    meta.Flags(MetaFlag_ScriptEnum)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_CreateComputedValue, &ScriptEnum::MetaOp_CreateComputedValue>()
        .Operation<MetaOperation_Equivalence, &ScriptEnum::MetaOp_Equivalence>()
        .Operation<MetaOperation_ToString, &ScriptEnum::MetaOp_ToString>()
        .Operation<MetaOperation_FromString, &ScriptEnum::MetaOp_FromString>()
        .Member<&ScriptEnum::mCurValue>("mCurValue");
}

void ScriptEnum::InstallOperations(MetaClassDescription* description) {
    // Both flags are required: a description made at run time but not for a script enumeration is
    // left alone too.
    if (description == nullptr || (description->GetFlags() & MetaFlag_Internal) == 0 ||
        (description->GetFlags() & MetaFlag_ScriptEnum) == 0) {
        return;
    }
    MetaClassDescription* own = GetMetaClassDescription<ScriptEnum>();
    // The first of these is not registered by DescribeMeta, so it is found only if something else
    // has installed it on ScriptEnum's description by now.
    for (int32_t id :
         {static_cast<int32_t>(MetaOperation_CreateAnimMixer),
          static_cast<int32_t>(MetaOperation_CreateComputedValue),
          static_cast<int32_t>(MetaOperation_Equivalence), static_cast<int32_t>(MetaOperation_ToString),
          static_cast<int32_t>(MetaOperation_FromString)}) {
        MetaOperation function = MetaClassDescription::GetOperationSpecialization(own, id);
        // An operation missing from the source is skipped, so no record with a null function is
        // ever installed.
        if (function == nullptr) {
            continue;
        }
        auto* record = new MetaOperationDescription{id, function, nullptr};
        // A non-null result means the description already has this operation and did not take the
        // record, which is therefore still ours to free. On null the description owns it, and
        // deleting it here would leave a dangling pointer. A second call for the same description
        // thus adds nothing and leaks nothing.
        if (MetaClassDescription::InstallOperation(description, record) != nullptr) {
            delete record;
        }
    }
}
