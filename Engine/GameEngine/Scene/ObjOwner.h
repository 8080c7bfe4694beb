// ObjOwner: typed objects hung on an engine object by other subsystems. A node carries its
// agent's module objects this way (a mover, a skeleton instance, an agent state, ...), each
// found by its class description and a Symbol name, without the node knowing their types.
//
// Invariants: mCount equals the number of linked entries; entries are linked first (earliest
// added) to last; the owner owns every non-null object it holds and deletes it through the
// object's own class description, the latest added first.
//
// Threads: main thread only; the list is unguarded.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class AnimationManager;
class MetaClassDescription;

class ObjOwner {
public:
    // One entry, a block of the size-class pool that fits it (tagged "ObjData").
    struct ObjData {
        ObjData* mpPrev = nullptr; // toward the first entry
        ObjData* mpNext = nullptr; // toward the last entry
        Symbol mName;
        MetaClassDescription* mpType = nullptr;
        void* mpObject = nullptr;
    };

    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    // DeleteAllObjData.
    virtual ~ObjOwner();

    // The object of the first entry, earliest first, whose type is type and whose name is
    // name (the type compared first); entries with a null object do not match. Null when none.
    void* FindObjData(const MetaClassDescription* type, const Symbol& name) const;
    // Links a new entry {name, type, object} after the last one and takes ownership of
    // object. Adds no check for an existing entry. False (object not taken) when no entry
    // block could be had.
    bool AddObjData(MetaClassDescription* type, const Symbol& name, void* object);
    // Unlinks the entry FindObjData would find and hands its object to the caller, who then
    // owns it (the entry itself is freed). Null, and nothing changed, when none matches.
    void* TakeObjData(const MetaClassDescription* type, const Symbol& name);
    // The object of type T under name; with create, one is made through T's description
    // (MetaClassDescription::New) and linked when none matches. Null when absent and not
    // created, or when the object or its entry could not be made.
    template <typename T>
    T* GetObjData(const Symbol& name, bool create) {
        MetaClassDescription* type = GetMetaClassDescription<T>();
        return static_cast<T*>(GetObjDataOfType(type, name, create));
    }
    void* GetObjDataOfType(MetaClassDescription* type, const Symbol& name, bool create);
    // The object of the first entry, earliest first, whose type is T's description, whatever
    // its name; null when there is none.
    template <typename T>
    T* FindObjData() const {
        return static_cast<T*>(FindObjDataOfType(GetMetaClassDescription<T>()));
    }
    void* FindObjDataOfType(const MetaClassDescription* type) const;
    // The animation manager under name: the first entry of the manager's class and that name
    // gives it; when that entry holds no object, or there is none, a manager is made and linked
    // with create, else null. Defined beside the manager (AnimationManager.cpp).
    AnimationManager* GetAnimationManager(const Symbol& name, bool create);
    // Removes every entry, last to first: each is unlinked before its object is deleted, so
    // a destructor that looks at this owner sees only the entries still to go.
    void DeleteAllObjData();

    int32_t GetObjDataCount() const { return mCount; }
    const ObjData* GetFirstObjData() const { return mpFirst; }

    // Validating builds: the entries are linked both ways and counted, and each object whose
    // class has a validator (SetObjectValidator) is validated by it. Main thread.
    void Validate() const;
    // The validator of the objects of one class hung on owners (a module object's Validate);
    // null removes it. Installed by the module at start-up; main thread.
    using ObjectValidator = void (*)(const void* object);
    static void SetObjectValidator(const MetaClassDescription* type, ObjectValidator validator);
    static ObjectValidator GetObjectValidator(const MetaClassDescription* type);
    // The validator that calls T's Validate() const.
    template <typename T>
    static void SetObjectValidator() {
        SetObjectValidator(GetMetaClassDescription<T>(),
                           [](const void* object) { static_cast<const T*>(object)->Validate(); });
    }

    // "ObjOwner", the base part that Node and PlaybackController list. It describes no members
    // (scripts reach described members by name, and the count and links must not be writable
    // from there), has no object functions (owners are made only as their derived classes) and
    // is never stored or counted in an object-state checksum: its entries are run-time objects.
    static void DescribeMeta(MetaClassBuilder<ObjOwner>& meta);

private:
    // Makes an object of the type and adds it under the name; null (nothing added) when the
    // object or its entry cannot be had.
    void* CreateObjData(MetaClassDescription* type, const Symbol& name);

    int32_t mCount = 0;
    ObjData* mpFirst = nullptr;
    ObjData* mpLast = nullptr;
};

ENGINE_TYPE_NAME(ObjOwner);
