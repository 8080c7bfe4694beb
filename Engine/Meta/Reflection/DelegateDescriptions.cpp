// The argument-description slots of the delegate argument types the engine registers.
#include "Meta/Reflection/DelegateDescriptions.h"

#include "Core/Delegate/FunctionBase.h"
#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>
#include <cstring>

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

// The resource class named between the angle brackets of "Handle<...>" or "HandleLock<...>";
// null for another name or a class that is not registered.
const MetaClassDescription* HandleResourceClass(const MetaClassDescription* handle) {
    const String name = MetaClassDescription::GetTypeNameString(handle);
    const char* text = name.c_str();
    const char* open = std::strchr(text, '<');
    const std::size_t length = name.length();
    if (open == nullptr || length == 0 || text[length - 1] != '>') {
        return nullptr;
    }
    const std::size_t prefix = static_cast<std::size_t>(open - text);
    if (!((prefix == 6 && std::memcmp(text, "Handle", 6) == 0) ||
          (prefix == 10 && std::memcmp(text, "HandleLock", 10) == 0))) {
        return nullptr;
    }
    const String inner(open + 1, length - prefix - 2);
    return MetaClassDescription::FindByTypeSymbol(Symbol(inner));
}

bool IsHandle(const MetaClassDescription* description) {
    return (description->GetFlags() & MetaFlag_Handle) != 0 || HandleResourceClass(description) != nullptr;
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
