// KeyframedValueInterface: key access for animated values that keep keys. A keyframed value
// derives from it first, so a pointer to the value is also a pointer to this interface; its
// operations act on the value's name and flags (the AnimationValueInterfaceBase part of the same
// object). The base answers with "no keys".
//
// Its description is never serialized (class flag 0x1) and is skipped by state and comparison
// walks (0x2000), so the base-class member it gives a keyframed value adds nothing to a stream.
//
// Threads: as the value that implements it.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class KeyframedValueInterface {
public:
    KeyframedValueInterface() = default;
    KeyframedValueInterface(const KeyframedValueInterface&) = default;
    KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;

    // --- Virtual operations, in slot order. ---
    virtual ~KeyframedValueInterface();
    // Copies the value's name into name and returns it; the empty Symbol in the base.
    virtual Symbol& GetName(Symbol& name);
    virtual int32_t GetNumKeys();
    // The key record at index (a KeyframedValue<T>::Sample), null when index is not below the
    // count (or negative).
    virtual void* GetKey(int32_t index);
    virtual MetaClassDescription* GetSampleClassDescription();
    // The mValue of key index, null when index is not below the count (or negative).
    virtual void* GetKeyValue(int32_t index);
    virtual MetaClassDescription* GetValueClassDescription();
    // On the value's flag word.
    virtual bool TestFlags(uint32_t mask);
    virtual void SetFlags(uint32_t mask);
    virtual void ClearFlags(uint32_t mask);
    // The value kind (the top byte of the flags) as a signed 8-bit number.
    virtual int32_t GetValueKind();
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer();
    // Recomputes what is derived from the keys after they changed: each key's reciprocal of
    // the time to the next key, and the tangent mode of keys still without one. Nothing here.
    virtual void PrepareKeys();

    // The time of key index (its first float, the key header's mTime), 0 when there is no such
    // key (GetKey gives null).
    static float GetSampleTime(KeyframedValueInterface& value, int32_t index);
    // The tangent mode of key index (the key header's fourth word, mTangentMode), 0 when there
    // is no such key.
    static int32_t GetSampleTangentMode(KeyframedValueInterface& value, int32_t index);

    static void DescribeMeta(MetaClassBuilder<KeyframedValueInterface>& meta);
};

ENGINE_TYPE_NAME(KeyframedValueInterface);
