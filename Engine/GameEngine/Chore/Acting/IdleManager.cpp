/*
 * Files idle instances by slot inside groups, and groups by key inside one process-wide manager,
 * and ends their idles when they are taken out. Lookups hand back a counted pointer or null, and
 * the Get methods build on the matching Find and Create methods. All removal funnels through
 * RemoveInstance, which erases the map entry first and kills the idles second, so code called back
 * during the kill no longer finds the slot. Update drops groups that have gone quiet, and the
 * destructors run the same removal path.
 */
#include "GameEngine/Chore/Acting/IdleManager.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Diagnostics/Check.h"

#include <string>

namespace {

IdleManager* gIdleManager = nullptr;

} // namespace

// --- IdleGroup ---

IdleGroup::~IdleGroup() {
    RemoveAllInstances();
}

Ptr<IdleInstance> IdleGroup::FindInstance(int32_t slot) const {
    const auto found = mInstances.find(slot);
    return found != mInstances.end() ? found->second : Ptr<IdleInstance>();
}

Ptr<IdleInstance> IdleGroup::GetInstance(int32_t slot) {
    // CreateInstance refuses a slot that is already filed, so the lookup has to come first.
    if (Ptr<IdleInstance> found = FindInstance(slot)) {
        return found;
    }
    return CreateInstance(slot);
}

void IdleGroup::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    for (const auto& [slot, instance] : mInstances) {
        ENGINE_VALIDATE_CHECK(instance && instance->GetSlot() == slot,
                              "a group files each instance under its slot");
        instance->Validate();
    }
}

void IdleManager::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    for (const auto& entry : mGroups) {
        ENGINE_VALIDATE_CHECK(entry.second, "the group map holds no empty entry");
        entry.second->Validate();
    }
}

Ptr<IdleInstance> IdleGroup::CreateInstance(int32_t slot) {
    if (mInstances.contains(slot)) {
        return Ptr<IdleInstance>();
    }
    Ptr<IdleInstance> instance(new IdleInstance(slot));
    mInstances.insert(slot, instance);
    return instance;
}

bool IdleGroup::RemoveInstance(int32_t slot) {
    const auto found = mInstances.find(slot);
    if (found == mInstances.end()) {
        return false;
    }
    // The idles end now even when a caller still holds the instance.
    Ptr<IdleInstance> instance = found->second;
    // The local Ptr keeps the instance alive past the erase. Killing before erasing would let an
    // end callback find, through the map, an instance that is being torn down.
    mInstances.erase(found);
    if (instance) {
        instance->KillAll();
    }
    return true;
}

void IdleGroup::RemoveAllInstances() {
    // RemoveInstance erases from the map, which would break a walk over it, so the slots are
    // copied out first. A slot that a callback has already removed just makes RemoveInstance
    // return false.
    DCArray<int32_t> slots;
    for (const auto& entry : mInstances) {
        slots.Push(entry.first);
    }
    for (int32_t slot : slots) {
        RemoveInstance(slot);
    }
}

int32_t IdleGroup::CountActiveInstances() const {
    int32_t count = 0;
    for (const auto& entry : mInstances) {
        if (entry.second && entry.second->IsActive()) {
            ++count;
        }
    }
    return count;
}

void IdleGroup::StopAll(int32_t style, float time) {
    // Held apart from the map: a stop kills controllers, whose end callbacks may reach back.
    DCArray<Ptr<IdleInstance>> instances;
    for (const auto& entry : mInstances) {
        instances.Push(entry.second);
    }
    // The copied pointers also keep each instance alive through its own Stop, should a callback
    // remove it from the group.
    for (const Ptr<IdleInstance>& instance : instances) {
        if (instance) {
            instance->Stop(style, time);
        }
    }
}

// --- IdleManager ---

IdleManager* IdleManager::Get() {
    return gIdleManager;
}

void IdleManager::Create() {
    if (gIdleManager == nullptr) {
        gIdleManager = new IdleManager();
    }
}

void IdleManager::Destroy() {
    IdleManager* manager = gIdleManager;
    // Cleared before the delete, so code reached from the teardown gets null from Get instead of a
    // manager half destroyed. With no manager, the delete of null does nothing.
    gIdleManager = nullptr;
    delete manager;
}

Symbol IdleManager::GetDialogContextKey(int32_t contextId) {
    // Context 42 gives the key "DlgContext42".
    const std::string text = "DlgContext" + std::to_string(contextId);
    return Symbol(text.c_str());
}

IdleManager::~IdleManager() {
    RemoveAllGroups();
}

Ptr<IdleGroup> IdleManager::FindGroup(const Symbol& key) const {
    const auto found = mGroups.find(key);
    return found != mGroups.end() ? found->second : Ptr<IdleGroup>();
}

Ptr<IdleGroup> IdleManager::GetGroup(const Symbol& key, bool create) {
    if (Ptr<IdleGroup> found = FindGroup(key)) {
        return found;
    }
    return create ? CreateGroup(key) : Ptr<IdleGroup>();
}

Ptr<IdleGroup> IdleManager::CreateGroup(const Symbol& key) {
    if (mGroups.contains(key)) {
        return Ptr<IdleGroup>();
    }
    Ptr<IdleGroup> group(new IdleGroup());
    mGroups.insert(key, group);
    return group;
}

bool IdleManager::RemoveGroup(const Symbol& key) {
    const auto found = mGroups.find(key);
    if (found == mGroups.end()) {
        return false;
    }
    Ptr<IdleGroup> group = found->second;
    // Same order as in RemoveInstance: the entry goes first, and the local Ptr holds the group
    // while its instances are removed.
    mGroups.erase(found);
    // The instances go first, even when a caller still holds the group.
    if (group) {
        group->RemoveAllInstances();
    }
    return true;
}

void IdleManager::RemoveAllGroups() {
    DCArray<Symbol> keys;
    for (const auto& entry : mGroups) {
        keys.Push(entry.first);
    }
    for (const Symbol& key : keys) {
        RemoveGroup(key);
    }
}

void IdleManager::Update() {
    DCArray<Symbol> finished;
    for (const auto& entry : mGroups) {
        // A group that is still empty counts 0 active instances and goes too. A caller that
        // creates a group must start an idle in it before the next Update; otherwise its Ptr
        // refers to a group the manager no longer finds.
        if (!entry.second || entry.second->CountActiveInstances() == 0) {
            finished.Push(entry.first);
        }
    }
    for (const Symbol& key : finished) {
        RemoveGroup(key);
    }
}

void RegisterIdleTypes() {
    // The calls are made for their effect alone; the returned descriptions are not used.
    GetMetaClassDescription<IdleTransitionSettings>();
    GetMetaClassDescription<IdleSlotDefaults>();
    GetMetaClassDescription<Map<Symbol, Ptr<IdleGroup>>>();
    GetMetaClassDescription<Map<int32_t, Ptr<IdleInstance>>>();
}
