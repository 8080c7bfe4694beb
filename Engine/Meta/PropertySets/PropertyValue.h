// PropertyValue: a holder of one value of any described type, the value slot of a property key
// and of other typed slots. It is 48 bytes: the value's description (null when empty) and 40
// bytes of storage. A value whose size is at most 40 bytes and whose alignment the storage
// meets lies in the storage; any other value lies in an engine-heap block whose address is the
// storage's first word.
//
// Invariant: mpType is null exactly when the holder is empty; otherwise a live value of type
// mpType lies where GetValuePtr says. Values are made, copied and ended only through the
// type's object functions (Construct, CopyConstruct, Destroy); a type without the function a
// request needs is refused and the holder left as it was.
//
// Threads: a holder is used by one thread at a time.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class PropertyValue {
public:
    static constexpr uint32_t kInlineSize = 40;
    static constexpr uint64_t kStorageAlignment = 8;

    PropertyValue() noexcept = default;
    // Empty, then the source's value (empty when the source is empty or its value cannot be
    // copied).
    PropertyValue(const PropertyValue& other);
    // Takes the source's value: a heap block changes owner, an inline value is copied through
    // its type and the source's destroyed. The source is empty afterwards.
    PropertyValue(PropertyValue&& other);
    PropertyValue& operator=(const PropertyValue& other);
    PropertyValue& operator=(PropertyValue&& other);
    ~PropertyValue() { Clear(); }

    // Replaces the held value by a copy of *value of type type (value null: a value-initialised
    // one; type null: empties the holder). value may lie inside the held value. False, with the
    // holder unchanged, when type lacks the object function needed or a heap block cannot be
    // had.
    bool SetValue(const void* value, MetaClassDescription* type);
    // Destroys the held value, frees its heap block and leaves the holder empty.
    void Clear();

    bool IsEmpty() const { return mpType == nullptr; }
    MetaClassDescription* GetType() const { return mpType; }
    // The held value, null when empty.
    void* GetValuePtr() { return mpType == nullptr ? nullptr : ValueAddress(); }
    const void* GetValuePtr() const { return mpType == nullptr ? nullptr : ValueAddress(); }

    // The held value as a T when the holder's type is T's description, or when both carry
    // MetaFlag_ScriptEnum; else null.
    template <typename T>
    T* GetPtr() {
        return static_cast<T*>(GetPtrIfType(GetMetaClassDescription<T>()));
    }
    template <typename T>
    const T* GetPtr() const {
        return static_cast<const T*>(
            const_cast<PropertyValue*>(this)->GetPtrIfType(GetMetaClassDescription<T>()));
    }
    void* GetPtrIfType(const MetaClassDescription* asked);

    // The alignment a value of size bytes may need: the largest power of two dividing the size,
    // at most kMaxValueAlignment; 1 for size 0.
    static constexpr uint64_t AlignmentBound(uint64_t size) {
        if (size == 0) {
            return 1;
        }
        const uint64_t lowestBit = size & (~size + 1);
        return lowestBit < kMaxValueAlignment ? lowestBit : kMaxValueAlignment;
    }
    // Whether a value of type lies in the storage rather than in a heap block: at most 40
    // bytes, and an alignment bound within the storage's 8.
    static bool IsStoredInline(const MetaClassDescription* type) {
        return type->mClassSize <= kInlineSize && AlignmentBound(type->mClassSize) <= kStorageAlignment;
    }

    static void DescribeMeta(MetaClassBuilder<PropertyValue>& meta);
    // Validating builds: a value lies where GetValuePtr says exactly while the holder has a
    // type; a container value keeps its own invariants (ContainerInterface::Validate).
    void Validate() const;

private:
    // Inline: every key read through a property set ends here.
    void* ValueAddress() const {
        unsigned char* storage = const_cast<unsigned char*>(mStorage);
        if (IsStoredInline(mpType)) {
            return storage;
        }
        void* block;
        __builtin_memcpy(&block, storage, sizeof(block));
        return block;
    }
    // Takes other's value (other is left empty); this must be empty.
    void TakeFrom(PropertyValue& other);

    MetaClassDescription* mpType = nullptr;
    alignas(kStorageAlignment) unsigned char mStorage[kInlineSize] = {};
};

static_assert(sizeof(PropertyValue) == 48, "a PropertyValue is a description pointer and 40 bytes");

ENGINE_TYPE_NAME(PropertyValue);
