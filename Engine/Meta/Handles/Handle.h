// Handles: how engine code and data refer to a resource. A handle is one pointer to the
// resource's HandleObjectInfo record; copying a handle shares the record, and the record, not
// the handle, holds the object, so every handle to one resource sees one loaded object, which
// may be unloaded and loaded again without the handles noticing.
//
// HandleBase is the untyped handle, Handle<T> the typed view for a resource class T (no
// further fields), and HandleLock<T> a handle that also keeps the resource in memory.
//
// Invariants:
// - A handle with a record owns exactly one reference on it (ModifyRefCount); a HandleLock
//   with a record also owns exactly one count of its lock count.
// - Assignment takes the new reference (and lock) before it drops the old one, so assigning
//   a handle to itself, or from a handle that only the old record keeps alive, is safe.
// - The null pointer is the empty handle; the cache's null record is a real record that
//   answers "nothing found" and never loads.
//
// Threads: a handle object is used by one thread at a time; handles to one record may be
// copied, assigned and destroyed on any thread (the counts are atomic). GetObject on a thread
// other than the main thread returns after the main thread has run the load.
#pragma once

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class MetaClassDescription;
class String;

class HandleBase {
public:
    // The empty handle, for functions that return a handle by reference.
    static const HandleBase EmptyHandle;

    // Construction, destruction and moves are inline: a look-up by name pays them every time.
    HandleBase() = default;
    HandleBase(const HandleBase& other) : HandleBase(other.mpHandleObjectInfo) {}
    HandleBase(HandleBase&& other) noexcept : mpHandleObjectInfo(other.mpHandleObjectInfo) {
        other.mpHandleObjectInfo = nullptr;
    }
    // Refers to info (reference +1); null gives the empty handle.
    explicit HandleBase(HandleObjectInfo* info) : mpHandleObjectInfo(info) {
        if (info != nullptr) {
            info->ModifyRefCount(1);
        }
    }
    ~HandleBase() { Clear(); }

    HandleBase& operator=(const HandleBase& other);
    HandleBase& operator=(HandleBase&& other) noexcept {
        if (this != &other) {
            HandleObjectInfo* old = mpHandleObjectInfo;
            mpHandleObjectInfo = other.mpHandleObjectInfo;
            other.mpHandleObjectInfo = nullptr;
            if (old != nullptr) {
                old->ModifyRefCount(-1);
            }
        }
        return *this;
    }

    void ConstructFromInfo(const Ptr<HandleObjectInfo>& info) { SetObjectInfo(info.Get()); }
    // Empties the handle first, then drops the reference.
    void Clear() {
        HandleObjectInfo* old = mpHandleObjectInfo;
        mpHandleObjectInfo = nullptr;
        if (old != nullptr) {
            old->ModifyRefCount(-1);
        }
    }
    // New reference first, then the old one is dropped.
    void SetObjectInfo(HandleObjectInfo* info);
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    // Makes the handle refer to the cache's record of address and type (created when needed);
    // empty when the cache does not exist; the null record when the address is known with
    // another class.
    void SetObjectFromAddress(const ResourceAddress& address, MetaClassDescription* type);

    // --- Queries: the empty answer (null, false, the empty address) for an empty handle ---
    const Symbol* GetObjectName() const;
    MetaClassDescription* GetTypeDescription() const;
    // Stamps the frame, loads on demand; null when nothing could be loaded.
    void* GetObject() const;
    bool EnsureLoaded() const;
    bool IsLoaded() const;
    bool IsLoadedOrLoadable() const;
    bool IsUnloadable() const;
    bool IsUncached() const;
    bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }
    ResourceAddress GetResourceAddress() const;
    ResourceAddress GetLocationAddress() const;
    Ptr<ResourceConcreteLocation> GetLocation() const;
    bool Save() const;
    bool Revert() const;
    // Both empty: true; one empty: false; both loaded: the same object; otherwise the same
    // record.
    bool Equals(const HandleBase& other) const;
    // The unsigned 64-bit name value (0 for an empty handle): the order of handles.
    uint64_t GetNameValue() const;
    // Validating builds: a handle with a record counts among its references, and the record
    // keeps its own invariants.
    void Validate() const;

    // The conversion from text: " (empty)" gives the empty handle (1); otherwise the class
    // owning the text's extension (none and a non-empty text: 0, handle unchanged); the record
    // of the parsed address (the null record clears the handle); 1.
    int32_t SetFromString(const String& text);
    // Binds handle to the record of the source value, re-targeted to class type: a String
    // source is parsed as an address; a handle source gives its name as a plain name. 1 when
    // handled, 2 for any other source class.
    static int32_t ConvertFromValue(HandleBase* handle, MetaClassDescription* type, const void* source,
                                    MetaClassDescription* sourceType);

    friend bool operator<(const HandleBase& left, const HandleBase& right) {
        return left.GetNameValue() < right.GetNameValue();
    }
    friend bool operator==(const HandleBase& left, const HandleBase& right) { return left.Equals(right); }

protected:
    // HandleLock's lock transfer: locks the new record, unlocks the old one, then takes the
    // new record's reference and drops the old one.
    void AssignLocked(const HandleBase& other);
    // Unlocks and empties a locking handle.
    void ReleaseLocked();
    void LockCurrent();

private:
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

static_assert(sizeof(HandleBase) == sizeof(void*), "a handle is one pointer");

template <typename T>
class Handle : public HandleBase {
public:
    Handle() = default;
    Handle(const Handle&) = default;
    Handle(Handle&&) noexcept = default;
    Handle& operator=(const Handle&) = default;
    Handle& operator=(Handle&&) noexcept = default;
    // Shares other's record whatever its class.
    explicit Handle(const HandleBase& other) : HandleBase(other) {}
    explicit Handle(HandleObjectInfo* info) : HandleBase(info) {}
    // The record of the plain name, of class T.
    explicit Handle(const Symbol& name) { SetObjectName(name); }
    explicit Handle(const String& name) { SetObjectName(Symbol(name)); }
    explicit Handle(const char* name) { SetObjectName(Symbol(name)); }

    // Points the handle at the cache record of the plain resource name for T (made when there
    // is none), releasing the record it held; nothing is loaded.
    Handle& SetObjectName(const Symbol& name) {
        SetObjectFromAddress(ResourceAddress(eResourceScheme_Locator, name, nullptr),
                             GetMetaClassDescription<T>());
        return *this;
    }
    T* GetObject() const { return static_cast<T*>(HandleBase::GetObject()); }
};

template <typename T>
class HandleLock : public Handle<T> {
public:
    HandleLock() = default;
    HandleLock(const HandleLock& other) : Handle<T>(other) { this->LockCurrent(); }
    explicit HandleLock(const HandleBase& other) : Handle<T>(other) { this->LockCurrent(); }
    ~HandleLock() { Release(); }

    HandleLock& operator=(const HandleLock& other) {
        Assign(other);
        return *this;
    }
    HandleLock& operator=(const HandleBase& other) {
        Assign(other);
        return *this;
    }

    // The lock follows the handle: the old record is unlocked, the new one locked.
    void Assign(const HandleBase& other) { this->AssignLocked(other); }
    // Unlocks the record, then releases the handle.
    void Release() { this->ReleaseLocked(); }
    // Validating builds: as a handle's, and a record held counts this lock among its locks.
    void Validate() const {
        HandleBase::Validate();
        ENGINE_VALIDATE_CHECK(this->IsEmpty() || this->GetHandleObjectInfo()->GetLockCount() >= 1,
                              "a lock's record counts the lock");
    }
};

// Every file that names a handle type also sees its type names, descriptions and the holder of
// its computed values, so no translation unit can form those classes differently.
#ifndef ENGINE_HANDLE_META_OPERATIONS_OPEN
#include "Meta/Handles/HandleDescriptions.h"
#endif
