// The meta-operations of handles: those of the untyped HandleBase, shared by every Handle<T>
// (object state, equivalence, load and lock, name, preload request), the per-class templates
// of Handle<T> (serialize, convert, from text, create a computed value) and those of
// HandleLock<T> (serialize, from text, convert), plus the computed value that holds a handle
// while animated values are mixed.
//
// Stream forms:
//   Handle<T>       version 5 and 6: the name Symbol (8 bytes, 0 for an empty handle);
//                   version 4 and older: the name as a String. The class is T's.
//   HandleBase,     the name Symbol, then, only when it is not 0, the 64-bit type hash of the
//   HandleLock<T>   record's class; older streams hold a String whose extension gives the class.
//                   A HandleLock<T> keeps only a record of class T.
// Reading binds the handle to its cache record; nothing is loaded. A name read as 0 (or an
// empty text) leaves the handle as it was.
//
// Invariant: every function keeps the handle's reference (and a lock's lock) balanced: a lock
// that is re-bound gains one lock on its new record before it gives back the one on its old
// record, and keeps the old record referenced until then.
//
// Threads: the operations run on the thread that serializes, converts or evaluates the value;
// the cache calls they make take the cache's own locks. Loading from another thread is run by
// the main thread while the caller waits (HandleBase::EnsureLoaded).
#pragma once

#include "Core/Memory/ObjectPool.h"
#include "Core/String.h"
#include "Meta/Reflection/ComputedValue.h"
// Handle.h ends by including the handle descriptions, which need the declarations below; while
// this header is open it leaves that to the end of this header instead.
#define ENGINE_HANDLE_META_OPERATIONS_OPEN
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>
#include <cstring>
#include <new>

class MetaStream;

// User data of MetaOperation_RequestPreload (id 54): a priority the handles do not read.
using MetaRequestPreloadPriority = float;

namespace HandleMeta {

// The block size of a handle's computed value: a caller buffer of at least this many bytes is
// used in place; smaller ones are ignored and the block comes from the 32-byte size-class pool.
inline constexpr uint32_t kComputedValueBlockSize = 32;

// The 32-byte size-class pool, looked up once and shared by every handle type. Racing first
// calls store the same pool.
ObjectPool& GetComputedValuePool();

// The compiled body of CreateComputedValue<T>: construct makes the holder in a zeroed block of
// kComputedValueBlockSize bytes, the caller's buffer when it is that large, else a block of
// pool, which must be the pool the holder's delete gives blocks back to. The request's result is
// the holder, or null when pool gives no block: then MetaOpResult_Failed. MetaOpResult_Error
// without a request.
int32_t PlaceComputedValue(MetaCreateComputedValueRequest* request, ObjectPool& pool,
                           ComputedValueBase* (*construct)(void* block));

// --- HandleBase operations (shared by every handle type) ---
// 74: the untyped form above. Always MetaOpResult_Succeed.
int32_t BaseSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
// 6 (MetaConvertFromInfo): a source of a handle class shares its record, whatever its class;
// any other source goes to Meta::DefaultConvertFrom.
int32_t BaseConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);
// 15 (MetaObjectStateChecksum): folds the 8 little-endian bytes of the name hash into the
// running CRC-32; an empty handle adds nothing. MetaOpResult_Succeed.
int32_t ObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);
// 9 (MetaEquivalence): HandleBase::Equals. MetaOpResult_Succeed.
int32_t Equivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);
// 13: loads the resource and, holding one lock on its record, runs operation 13 of the loaded
// object's class on the object (a class without one counts as done). 1 when that gave 1 or 2;
// 0 for an empty handle, a failed load or a nested failure.
int32_t LoadAndLockResources(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData);
// 24 (String): the decimal text of the name hash; an empty handle leaves the String.
// MetaOpResult_Succeed.
int32_t GetObjectName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
// 10 (String): HandleBase::SetFromString.
int32_t BaseFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData);
// 54 (MetaRequestPreloadPriority, not read): 0 for an empty handle, else 1.
int32_t RequestPreload(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData);

// --- The compiled parts of the typed operations ---
// Handle<T> 74 with type the description of T.
int32_t TypedSerialize(HandleBase& handle, MetaClassDescription* type, MetaStream* stream);
// Handle<T> 10 with type the description of T: completes a bare name with T's extension in
// the caller's String, sets the handle from the text and clears it (result 0) when the record
// found is not of class type.
int32_t TypedFromString(HandleBase& handle, MetaClassDescription* type, String* text);
// Handle<T> 6: HandleBase::ConvertFromValue for class type, else the default conversion.
int32_t TypedConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData, MetaClassDescription* type);
// HandleLock<T> 74 with type the description of T: the untyped form; reading moves the lock
// to the record read. A record read whose class is not type (the stream names another class,
// or one this program does not know) is not kept: the lock ends empty, as from text, so that
// a HandleLock<T> never yields an object of another class.
int32_t LockSerialize(HandleBase& lock, MetaClassDescription* type, MetaStream* stream);
// Moves the lock held by lock (a HandleLock of any T) to the record of text's address under
// class type. A record of another class (or the cache's null record) empties the lock and
// gives 0, as Handle<T> does; else 1.
int32_t LockFromText(HandleBase& lock, MetaClassDescription* type, const String& text);
// Moves the lock held by lock to other's record (HandleLock::Assign).
void LockAssign(HandleBase& lock, const HandleBase& other);

// --- The per-class templates ---
template <typename T>
int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return TypedSerialize(*static_cast<HandleBase*>(object), GetMetaClassDescription<T>(),
                          static_cast<MetaStream*>(userData));
}

template <typename T>
int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData) {
    return TypedConvertFrom(object, description, member, userData, GetMetaClassDescription<T>());
}

template <typename T>
int32_t FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return TypedFromString(*static_cast<HandleBase*>(object), GetMetaClassDescription<T>(),
                           static_cast<String*>(userData));
}

template <typename T>
int32_t CreateComputedValue(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

template <typename T>
int32_t LockSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return LockSerialize(*static_cast<HandleBase*>(object), GetMetaClassDescription<T>(),
                         static_cast<MetaStream*>(userData));
}

template <typename T>
int32_t LockFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    return LockFromText(*static_cast<HandleBase*>(object), GetMetaClassDescription<T>(),
                        *static_cast<const String*>(userData));
}

// HandleLock<T> 6 (MetaConvertFromInfo): a String source as LockFromString; a Handle<T> source
// moves the lock to its record; any other source the default conversion.
template <typename T>
int32_t LockConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    if (info != nullptr && info->mpFrom != nullptr && info->mpFromDescription != nullptr) {
        auto& lock = *static_cast<HandleBase*>(object);
        if (info->mpFromDescription == GetMetaClassDescription<String>()) {
            return LockFromText(lock, GetMetaClassDescription<T>(),
                                *static_cast<const String*>(info->mpFrom));
        }
        if (info->mpFromDescription == GetMetaClassDescription<Handle<T>>()) {
            LockAssign(lock, *static_cast<const HandleBase*>(info->mpFrom));
            return MetaOpResult_Succeed;
        }
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

} // namespace HandleMeta

// A handle's record replaces the target whatever the weight.
template <typename T>
struct ComputedValueBlend<Handle<T>> {
    static void Apply(Handle<T>& target, const ComputedValue<Handle<T>>& record, float) {
        target = record.mValue;
    }
};

// The computed value of a handle: the record of two handles, the contribution and the additive
// factor, 32 bytes in all. It is made either in a caller's buffer of at least 32 bytes (then
// only destroyed: ~ComputedValueBase, the storage stays the caller's) or in a block of the
// 32-byte size-class pool, which delete gives back. Both handles release their references when
// the holder is destroyed. CopyValueTo replaces the target whatever the weight.
template <typename T>
class ComputedValueDerived<Handle<T>> final : public ComputedValueBase, public ComputedValue<Handle<T>> {
    ENGINE_POOL_ALLOCATED(ComputedValueDerived, HandleMeta::GetComputedValuePool())

public:
    ComputedValueDerived() = default;

    void* GetValuePtr() override { return &this->mValue; }
    const void* GetValuePtrConst() const override { return &this->mValue; }
    float GetWeight() const override { return ComputedValue<Handle<T>>::GetWeight(); }
    // target is a live Handle<T>: it takes a reference on the value's record.
    void CopyValueTo(void* target, float weight) const override {
        ComputedValueBlend<Handle<T>>::Apply(*static_cast<Handle<T>*>(target), *this, weight);
    }
};

namespace HandleMeta {

// Handle<T> 48 (MetaCreateComputedValueRequest): in the caller's buffer when it holds at least
// kComputedValueBlockSize bytes, else in a pool block. MetaOpResult_Failed, with a null result,
// when the pool gives no block: a caller must not take "nothing made" for success.
template <typename T>
int32_t CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    using Holder = ComputedValueDerived<Handle<T>>;
    static_assert(sizeof(Holder) <= kComputedValueBlockSize, "a handle's computed value fits its block");
    return PlaceComputedValue(static_cast<MetaCreateComputedValueRequest*>(userData), GetComputedValuePool(),
                              [](void* block) -> ComputedValueBase* { return ::new (block) Holder(); });
}

} // namespace HandleMeta

#undef ENGINE_HANDLE_META_OPERATIONS_OPEN
#include "Meta/Handles/HandleDescriptions.h"
