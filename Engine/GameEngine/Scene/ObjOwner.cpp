/*
 * Keeps a doubly linked list of typed, named objects per owner, plus one global table of
 * validators by class. GetObjDataOfType searches first and, when asked to create, has
 * CreateObjData build the object through its class description and AddObjData link it. Objects
 * leave either through TakeObjData, which passes ownership to the caller, or through
 * DeleteAllObjData, which destroys them. Entry blocks come from one shared pool and must go back
 * to it.
 */
#include "GameEngine/Scene/ObjOwner.h"

#include "Core/Memory/ObjectPool.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <new>
#include <vector>

namespace {

// The validators of the classes whose objects are hung on owners; a handful, looked up by a
// walk. Main thread.
struct ObjectValidatorEntry {
    const MetaClassDescription* mpType;
    ObjOwner::ObjectValidator mpValidate;
};
std::vector<ObjectValidatorEntry>& ObjectValidators() {
    // Built on first use, so a validator can be installed whatever the order of static
    // initialisation.
    static std::vector<ObjectValidatorEntry> validators;
    return validators;
}

// The size-class pool whose blocks hold one entry, looked up once.
ObjectPool& ObjDataPool() {
    static ObjectPool* const sPool =
        ObjectPool::FindForSize(sizeof(ObjOwner::ObjData), alignof(ObjOwner::ObjData));
    return *sPool;
}

} // namespace

ObjOwner::~ObjOwner() {
    // The derived part is already destroyed here, so a held object's destructor must not use the
    // owner as its derived class.
    DeleteAllObjData();
}

void* ObjOwner::FindObjData(const MetaClassDescription* type, const Symbol& name) const {
    for (const ObjData* entry = mpFirst; entry != nullptr; entry = entry->mpNext) {
        if (entry->mpType == type && entry->mName == name && entry->mpObject != nullptr) {
            return entry->mpObject;
        }
    }
    return nullptr;
}

void* ObjOwner::FindObjDataOfType(const MetaClassDescription* type) const {
    for (const ObjData* entry = mpFirst; entry != nullptr; entry = entry->mpNext) {
        // Unlike FindObjData this does not skip null objects: if the first entry of the type holds
        // null, the result is null even when a later one holds an object.
        if (entry->mpType == type) {
            return entry->mpObject;
        }
    }
    return nullptr;
}

bool ObjOwner::AddObjData(MetaClassDescription* type, const Symbol& name, void* object) {
    void* block = ObjDataPool().Alloc();
    if (block == nullptr) {
        // The caller still owns object on this path; CreateObjData relies on that to delete it.
        return false;
    }
    ObjData* entry = new (block) ObjData;
    entry->mName = name;
    entry->mpType = type;
    entry->mpObject = object;
    // Appending keeps the earliest entry first in searches: of two entries with equal type and
    // name, the second stays hidden until the first is taken.
    entry->mpPrev = mpLast;
    if (mpLast != nullptr) {
        mpLast->mpNext = entry;
    } else {
        mpFirst = entry;
    }
    mpLast = entry;
    ++mCount;
    return true;
}

void* ObjOwner::TakeObjData(const MetaClassDescription* type, const Symbol& name) {
    for (ObjData* entry = mpFirst; entry != nullptr; entry = entry->mpNext) {
        if (entry->mpType != type || entry->mName != name || entry->mpObject == nullptr) {
            continue;
        }
        (entry->mpPrev != nullptr ? entry->mpPrev->mpNext : mpFirst) = entry->mpNext;
        (entry->mpNext != nullptr ? entry->mpNext->mpPrev : mpLast) = entry->mpPrev;
        --mCount;
        // Read before the entry is destroyed and its block returned to the pool.
        void* object = entry->mpObject;
        // The entry was made by placement new, so its destructor is called by hand before the
        // block is freed.
        entry->~ObjData();
        ObjDataPool().Free(entry);
        return object;
    }
    return nullptr;
}

void* ObjOwner::GetObjDataOfType(MetaClassDescription* type, const Symbol& name, bool create) {
    // Searching first means that repeated calls with create return the same object instead of
    // adding another.
    if (void* found = FindObjData(type, name)) {
        return found;
    }
    if (!create || type == nullptr) {
        return nullptr;
    }
    return CreateObjData(type, name);
}

void* ObjOwner::CreateObjData(MetaClassDescription* type, const Symbol& name) {
    void* object = MetaClassDescription::New(type);
    if (object == nullptr) {
        return nullptr;
    }
    if (!AddObjData(type, name, object)) {
        // Without an entry nobody would own the new object, so it is deleted again and the owner
        // stays unchanged.
        MetaClassDescription::Delete(type, object);
        return nullptr;
    }
    return object;
}

void ObjOwner::DeleteAllObjData() {
    // mpLast is read afresh on each pass, so entries that a deleted object's destructor adds or
    // takes away are handled too.
    while (ObjData* entry = mpLast) {
        mpLast = entry->mpPrev;
        if (mpLast != nullptr) {
            mpLast->mpNext = nullptr;
        } else {
            mpFirst = nullptr;
        }
        --mCount;
        if (entry->mpObject != nullptr) {
            // The entry must outlive this call's arguments: its mpType says how to delete the
            // object.
            MetaClassDescription::Delete(entry->mpType, entry->mpObject);
        }
        entry->~ObjData();
        ObjDataPool().Free(entry);
    }
}

void ObjOwner::SetObjectValidator(const MetaClassDescription* type, ObjectValidator validator) {
    std::vector<ObjectValidatorEntry>& validators = ObjectValidators();
    for (auto it = validators.begin(); it != validators.end(); ++it) {
        if (it->mpType == type) {
            // Any old validator goes first, which keeps at most one per class. erase invalidates
            // the iterator, hence the break.
            validators.erase(it);
            break;
        }
    }
    if (type != nullptr && validator != nullptr) {
        validators.push_back({type, validator});
    }
}

ObjOwner::ObjectValidator ObjOwner::GetObjectValidator(const MetaClassDescription* type) {
    for (const ObjectValidatorEntry& entry : ObjectValidators()) {
        if (entry.mpType == type) {
            return entry.mpValidate;
        }
    }
    return nullptr;
}

void ObjOwner::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    int32_t count = 0;
    const ObjData* previous = nullptr;
    for (const ObjData* entry = mpFirst; entry != nullptr; entry = entry->mpNext) {
        // count is tested before it is raised: with mCount 2, a third entry arrives with count 2
        // and fails, which also exposes a list that loops.
        ENGINE_VALIDATE_CHECK(entry->mpPrev == previous && count < mCount,
                              "the entries are linked first to last and counted");
        if (entry->mpObject != nullptr) {
            if (ObjectValidator validate = GetObjectValidator(entry->mpType)) {
                validate(entry->mpObject);
            }
        }
        previous = entry;
        ++count;
    }
    // Catches the opposite case, a list shorter than mCount, and an mpLast that is not the entry
    // the walk ended on. For an empty list both must be zero and null.
    ENGINE_VALIDATE_CHECK(count == mCount && mpLast == previous,
                          "the count and the last entry are the list's");
}

void ObjOwner::DescribeMeta(MetaClassBuilder<ObjOwner>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_SkipObjectState);
}
