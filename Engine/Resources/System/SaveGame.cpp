/*
 * Describes the save record and its agent entries to the reflection system, and fetches that
 * record from a bundle or creates it there. The DescribeMeta functions list the serialized
 * members, and RegisterTypes requests the descriptions. GetSaveGameFromBundle runs RegisterTypes
 * itself, so its callers need no earlier registration.
 */
#include "Resources/System/SaveGame.h"

#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourcePatchSet.h"

void SaveGame::AgentInfo::DescribeMeta(MetaClassBuilder<AgentInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&AgentInfo::mAgentName>("mAgentName")
        .Member<&AgentInfo::mSceneName>("mSceneName")
        .Member<&AgentInfo::mPosition>("mPosition")
        .Member<&AgentInfo::mQuaternion>("mQuaternion")
        .Member<&AgentInfo::mbAttached>("mbAttached")
        .Member<&AgentInfo::mAttachedToAgent>("mAttachedToAgent")
        .Member<&AgentInfo::mAttachedToNode>("mAttachedToNode");
}

void SaveGame::DescribeMeta(MetaClassBuilder<SaveGame>& meta) {
    meta.Extension("save")
        .DefaultObjectFunctions()
        .Member<&SaveGame::mLuaDoFile>("mLuaDoFile")
        .Member<&SaveGame::mAgentInfo>("mAgentInfo")
        .Member<&SaveGame::mRuntimePropNames>("mRuntimePropNames")
        .Member<&SaveGame::mEnabledDynamicSets>("mEnabledDynamicSets")
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>();
}

void SaveGame::RegisterTypes() {
    GetMetaClassDescription<SaveGame>();
    GetMetaClassDescription<SaveGame::AgentInfo>();
    GetMetaClassDescription<DCArray<SaveGame::AgentInfo>>();
    GetMetaClassDescription<ResourcePatchSet*>();
    GetMetaClassDescription<Set<ResourcePatchSet*>>();
    GetMetaClassDescription<Map<Symbol, Ptr<ResourcePatchSet>>>();
    GetMetaClassDescription<List<Symbol>>();
}

Handle<SaveGame> GetSaveGameFromBundle(ResourceBundle& bundle, const String& name) {
    SaveGame::RegisterTypes();
    MetaClassDescription* type = GetMetaClassDescription<SaveGame>();
    // Tested before any lookup or creation, so a bundle without a location is left unchanged.
    if (!bundle.GetLocation()) {
        return Handle<SaveGame>();
    }
    const Symbol member(name);
    if (bundle.FindMember(member) != nullptr) {
        // Classes are compared by description pointer, not by name. A mismatch returns here
        // instead of falling through to CreateResource, so a member of another class is never
        // replaced by a new record.
        if (bundle.GetResourceType(member) != type) {
            return Handle<SaveGame>();
        }
        return Handle<SaveGame>(bundle.GetResource(member));
    }
    // Reached only when no member has this name; creation takes the text, while the lookups above
    // use its Symbol.
    return Handle<SaveGame>(bundle.CreateResource(name, type));
}
