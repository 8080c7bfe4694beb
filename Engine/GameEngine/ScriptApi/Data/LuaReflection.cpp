// The script functions that read and write a reflected member of an engine object by name: the
// object's script object names the object and its class; for a resource's cache record the
// resource itself is used, loaded on demand. Members are found in declaration order by exact
// name (a base class's members are reached through its "Baseclass_" member).
//
// A value that does not fit the member's type leaves the member unchanged; a missing object,
// resource or member gives nil or does nothing.
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"

#include <cstring>

namespace {

// The member called name of the object an argument stands for, and its address; false when
// the object, its resource or the member is not found.
bool FindMember(const ScriptArguments& args, const String& name, void*& address,
                MetaClassDescription*& type) {
    ScriptObject* scriptObject = args.Object(1);
    if (scriptObject == nullptr || scriptObject->GetObject() == nullptr ||
        scriptObject->GetObjectDescription() == nullptr) {
        return false;
    }
    void* object = scriptObject->GetObject();
    MetaClassDescription* objectClass = scriptObject->GetObjectDescription();
    if (objectClass == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(object);
        objectClass = info->GetTypeDescription();
        object = info->GetObject();
        if (object == nullptr || objectClass == nullptr) {
            return false;
        }
    }
    for (MetaMemberDescription* member = objectClass->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (member->mpName != nullptr && member->mpMemberType != nullptr &&
            std::strlen(member->mpName) == name.length() &&
            std::memcmp(member->mpName, name.data(), name.length()) == 0) {
            address = static_cast<char*>(object) + member->mOffset;
            type = member->mpMemberType;
            return true;
        }
    }
    return false;
}

ENGINE_SCRIPT_API(ReflectedMembers, MetaDescribedObjectGetMember, "os") {
    lua_State* const state = args.State();
    void* address = nullptr;
    MetaClassDescription* type = nullptr;
    const bool found = FindMember(args, args.Text(2), address, type);
    args.Clear();
    if (!found) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(state, address, type);
    return 1;
}

ENGINE_SCRIPT_API(ReflectedMembers, MetaDescribedObjectSetMember, "osa") {
    void* address = nullptr;
    MetaClassDescription* type = nullptr;
    // The conversion writes only a value that fits the member's type.
    if (args.Has(3) && FindMember(args, args.Text(2), address, type)) {
        ScriptManager::ToReflectedValue(args.State(), 3, address, type);
    }
    args.Clear();
    return 0;
}

} // namespace
