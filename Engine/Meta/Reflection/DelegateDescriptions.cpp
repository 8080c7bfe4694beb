// The argument-description slots of the delegate argument types the engine registers.
#include "Meta/Reflection/DelegateDescriptions.h"

#include "Core/Delegate/FunctionBase.h"
#include "Core/Math/Vector2.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>

namespace {

bool IsInteger(const MetaClassDescription* value, uint32_t size) {
    if (value->mClassSize != size) {
        return false;
    }
    const uint32_t flags = value->GetFlags();
    if ((flags & MetaFlag_Enumeration) != 0 && (flags & MetaFlag_ScriptEnum) == 0) {
        // An enumeration wrapper: its value is its only member, at the start.
        return value->mpFirstMember != nullptr && value->mpFirstMember->mOffset == 0;
    }
    const MetaClassDescription* const integers[] = {
        GetMetaClassDescription<int8_t>(),  GetMetaClassDescription<uint8_t>(),
        GetMetaClassDescription<int16_t>(), GetMetaClassDescription<uint16_t>(),
        GetMetaClassDescription<int32_t>(), GetMetaClassDescription<uint32_t>(),
        GetMetaClassDescription<int64_t>(), GetMetaClassDescription<uint64_t>(),
    };
    for (const MetaClassDescription* integer : integers) {
        if (value == integer) {
            return true;
        }
    }
    return false;
}

// The class of the resources a Handle<T> or HandleLock<T> refers to; null for any other class.
const MetaClassDescription* HandleResourceClass(const MetaClassDescription* handle) {
    return handle->mpHandleResourceGetter != nullptr ? handle->mpHandleResourceGetter() : nullptr;
}

bool IsHandle(const MetaClassDescription* description) {
    return (description->GetFlags() & MetaFlag_Handle) != 0 || description->mpHandleResourceGetter != nullptr;
}

} // namespace

namespace DelegateDescriptions {

bool AcceptsValue(const MetaClassDescription* value, const DelegateValueCheck::Argument& argument) {
    if (value == nullptr) {
        return true;
    }
    if (argument.mbInteger) {
        return IsInteger(value, argument.mSize);
    }
    const MetaClassDescription* wanted = argument.mpDescription;
    if (wanted == nullptr || value == wanted) {
        return value == wanted;
    }
    if (wanted == GetMetaClassDescription<HandleBase>()) {
        return IsHandle(value);
    }
    const MetaClassDescription* wantedClass = HandleResourceClass(wanted);
    const MetaClassDescription* valueClass = HandleResourceClass(value);
    return wantedClass != nullptr && valueClass != nullptr &&
           MetaClassDescription::IsDerivedFrom(valueClass, wantedClass);
}

void Register() {
    DelegateArgumentDescription<Vector2>::Install(&GetMetaClassDescription<Vector2>);
    DelegateArgumentDescription<int32_t>::Install(&GetMetaClassDescription<int32_t>);
    DelegateArgumentDescription<float>::Install(&GetMetaClassDescription<float>);
    DelegateArgumentDescription<bool>::Install(&GetMetaClassDescription<bool>);
}

} // namespace DelegateDescriptions
