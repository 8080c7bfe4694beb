// Unique ids: UID::Generator hands out 32-bit ids 1, 2, 3, ... and UID::Owner holds one.
// Owners and generators are usually base classes of the objects that need them (an object
// may be both); their copies keep the same id or the same next id.
//
// Invariants: ids handed out lie in 1..0x7FFFFFFE. On reaching 0x7FFFFFFF the generator
// restarts at 1 instead, without checking whether lower ids are still held; a next id below
// 1 (a counter loaded from a file) restarts the same way. An owner without id holds
// UID::UnassignedID (-1).
//
// Reflection: an owner or a generator reports the description of its class through the virtual
// GetObjectMetaClassDescription, and its complete object through GetMetaObjectPointer. This
// library cannot reach descriptions, so the two classes' own answers come from getters that the
// reflection library installs when it registers them (SetDescriptionGetter); until then they are
// null. Classes described elsewhere override them; a class that is both an owner and a
// generator overrides both, so that each question has one answer.
//
// Threads: unsynchronised; an owner or generator is used by one thread at a time. The
// description getter is installed at start-up and may be read from any thread.
#pragma once

#include <cstdint>

class MetaClassDescription;

namespace UID {

// The id of an owner that was given none.
constexpr int32_t UnassignedID = -1;

class Generator {
public:
    // The id at which a generator restarts from 1.
    static constexpr int32_t kWrapID = 0x7FFFFFFF;

    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    virtual ~Generator() = default;

    // The next id; with advance false the call only peeks at it (a counter at 0x7FFFFFFF or
    // below 1 still restarts at 1 first).
    int32_t GetNextUniqueID(bool advance);
    // True for an id this generator has handed out since its last restart: 1 <= id < next.
    bool IsValidID(int32_t id) const { return id >= 1 && id < miNextUniqueID; }
    // The next id becomes 1.
    void Reset() { miNextUniqueID = 1; }

    // The description of the object's class: here UID::Generator's, through the installed
    // getter (null before one is installed).
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    // The complete object this generator is part of, for the reflection's cast to the object's
    // own class.
    virtual void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    // Installs the getter of UID::Generator's description. Null uninstalls.
    using DescriptionGetter = MetaClassDescription* (*)();
    static void SetDescriptionGetter(DescriptionGetter getter);

    // The next id to hand out; public for the reflection of the class.
    int32_t miNextUniqueID = 1;
};

class Owner {
public:
    Owner() = default;
    // Takes the generator's next id and advances it.
    explicit Owner(Generator& generator) : miUniqueID(generator.GetNextUniqueID(true)) {}
    Owner(const Owner&) = default;
    Owner& operator=(const Owner&) = default;
    // Nothing to release.
    virtual ~Owner() = default;

    // The description of the object's class: here UID::Owner's, through the installed getter
    // (null before one is installed). Subclasses that keep this answer report UID::Owner.
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    // The complete object this owner is part of, for the reflection's cast from an owner to
    // the object's own class.
    virtual void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    // Installs the getter of UID::Owner's description; the reflection library calls it when it
    // registers the class. Null uninstalls.
    using DescriptionGetter = MetaClassDescription* (*)();
    static void SetDescriptionGetter(DescriptionGetter getter);

    // The owner's id, or UnassignedID; public for the reflection of the class.
    int32_t miUniqueID = UnassignedID;
};

static_assert(sizeof(Generator) == 16 && sizeof(Owner) == 16);

} // namespace UID
