// The key-access interface's base answers and its description.
#include "Animation/KeyframedValueInterface.h"

#include "Animation/KeyframedValueCore.h"

#include <cstddef>

// Every key record starts with the header: the time first, the tangent mode in the fourth word.
static_assert(offsetof(KeyframedSampleHeader, mTime) == 0 &&
              offsetof(KeyframedSampleHeader, mTangentMode) == 12);

// Answers as a value without keys would: the count, the kind and the flag test give zero or false,
// key and sample description pointers are null, and the setters do nothing. A value that keeps
// keys overrides these operations. The two static readers work on such a value through its virtual
// GetKey, taking the time and the tangent mode from the header at the front of the key record.
KeyframedValueInterface::~KeyframedValueInterface() = default;

Symbol& KeyframedValueInterface::GetName(Symbol& name) {
    // Assigned even though there is no name, so the caller's old symbol does not survive the call.
    name = Symbol();
    return name;
}

int32_t KeyframedValueInterface::GetNumKeys() {
    return 0;
}

void* KeyframedValueInterface::GetKey(int32_t) {
    return nullptr;
}

MetaClassDescription* KeyframedValueInterface::GetSampleClassDescription() {
    return nullptr;
}

void* KeyframedValueInterface::GetKeyValue(int32_t) {
    return nullptr;
}

MetaClassDescription* KeyframedValueInterface::GetValueClassDescription() {
    return nullptr;
}

bool KeyframedValueInterface::TestFlags(uint32_t) {
    return false;
}

void KeyframedValueInterface::SetFlags(uint32_t) {}

void KeyframedValueInterface::ClearFlags(uint32_t) {}

int32_t KeyframedValueInterface::GetValueKind() {
    return 0;
}

MetaClassDescription* KeyframedValueInterface::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<KeyframedValueInterface>();
}

void* KeyframedValueInterface::GetMetaObjectPointer() {
    return this;
}

void KeyframedValueInterface::PrepareKeys() {}

void KeyframedValueInterface::DescribeMeta(MetaClassBuilder<KeyframedValueInterface>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_SkipObjectState).DefaultObjectFunctions();
}

float KeyframedValueInterface::GetSampleTime(KeyframedValueInterface& value, int32_t index) {
    // The range check is left to GetKey. A result of 0 can also be a real key at time 0, so only
    // GetNumKeys tells the two apart.
    const void* key = value.GetKey(index);
    return key != nullptr ? static_cast<const KeyframedSampleHeader*>(key)->mTime : 0.0f;
}

int32_t KeyframedValueInterface::GetSampleTangentMode(KeyframedValueInterface& value, int32_t index) {
    const void* key = value.GetKey(index);
    return key != nullptr ? static_cast<const KeyframedSampleHeader*>(key)->mTangentMode : 0;
}
