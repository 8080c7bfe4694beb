// IdleManager: keeps track of the idle chores dialogs play on their characters. It holds idle
// groups, one per dialog context, keyed by a Symbol (dialogs use "DlgContext" followed by the
// context's id in decimal); an IdleGroup holds one IdleInstance per idle slot (1 the background
// slot, 2 to 11 idle slots 1 to 10). Once per frame, in the walk over the Periodic objects, the
// manager removes every group none of whose instances is active any more, so a stopped group
// goes on the first frame after its last fade-out has finished.
//
// Invariants: the maps own their entries (a group or instance lives while its map entry or a
// caller's Ptr holds it); the manager never changes the group map while walking it (Update and
// RemoveAllGroups collect the keys first).
//
// Lifetime: one manager per engine run, made by the start-up (Create) and destroyed by the
// shut-down (Destroy), which kills every idle's controller; Get is null outside a run.
// Threads: main thread only; nothing is locked.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Chore/Acting/IdleInstance.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class IdleGroup {
public:
    IdleGroup() = default;
    // RemoveAllInstances.
    ~IdleGroup();
    IdleGroup(const IdleGroup&) = delete;
    IdleGroup& operator=(const IdleGroup&) = delete;

    // The slot's instance, or null.
    Ptr<IdleInstance> FindInstance(int32_t slot) const;
    // The slot's instance, made and inserted when absent.
    Ptr<IdleInstance> GetInstance(int32_t slot);
    // A new instance for the slot; null (nothing changed) when the slot has one.
    Ptr<IdleInstance> CreateInstance(int32_t slot);
    // Destroys the slot's instance (its controllers are killed) and erases it; false when none.
    bool RemoveInstance(int32_t slot);
    void RemoveAllInstances();
    // The number of instances whose IsActive is true.
    int32_t CountActiveInstances() const;
    // IdleInstance::Stop on every instance, in slot order.
    void StopAll(int32_t style, float time);

    const Map<int32_t, Ptr<IdleInstance>>& GetInstances() const { return mInstances; }
    // Validating builds: each instance is present under its own slot and keeps its own
    // invariants (IdleInstance::Validate).
    void Validate() const;

    // Counted by the manager's map and callers' Ptr; deleted at zero.
    AtomicRefCount mRefCount;

private:
    Map<int32_t, Ptr<IdleInstance>> mInstances;
};

template <>
struct PtrTraits<IdleGroup> : PtrHookCountedDeleting<IdleGroup, &IdleGroup::mRefCount> {};

class IdleManager final : public Periodic {
public:
    // The manager of the running engine, or null.
    static IdleManager* Get();
    // Makes the manager (linking it into the per-frame list); a second call keeps the first.
    static void Create();
    // Removes every group and destroys the manager.
    static void Destroy();

    // The key dialogs file their idles under: "DlgContext" and the context id in decimal.
    static Symbol GetDialogContextKey(int32_t contextId);

    IdleManager() = default;
    // Removes every group (killing their idles), then leaves the per-frame list.
    ~IdleManager() override;
    IdleManager(const IdleManager&) = delete;
    IdleManager& operator=(const IdleManager&) = delete;

    // The group under key, or null.
    Ptr<IdleGroup> FindGroup(const Symbol& key) const;
    // The group under key; when absent, a new empty one when create is true, else null.
    Ptr<IdleGroup> GetGroup(const Symbol& key, bool create);
    // A new group under key; null (nothing changed) when one exists.
    Ptr<IdleGroup> CreateGroup(const Symbol& key);
    // Destroys the group under key (its instances first) and erases it; false when none.
    bool RemoveGroup(const Symbol& key);
    void RemoveAllGroups();

    // Removes every group with no active instance.
    void Update() override;

    const Map<Symbol, Ptr<IdleGroup>>& GetGroups() const { return mGroups; }
    // Validating builds: every group is present and valid (IdleGroup::Validate).
    void Validate() const;

private:
    Map<Symbol, Ptr<IdleGroup>> mGroups;
};

ENGINE_TYPE_NAME(IdleInstance);
ENGINE_TYPE_NAME(IdleGroup);

// Builds the descriptions of the slot defaults, their transitions and the manager's two maps
// (start-up type registration).
void RegisterIdleTypes();
