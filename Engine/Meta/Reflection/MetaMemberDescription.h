// MetaMemberDescription: one reflected member (or base-class part) of a described class, with
// the named values of enumeration and flag members. A class's member records, linked in order
// through mpNext, are its serialized layout.
//
// Records are normally static objects filled when their owning class's description is built
// and set back to zero when the class registry is shut down; records flagged
// MetaMemberFlag_Internal were created at run time with new (their texts with new[]) and are
// deleted then. Built records are read without locks (see MetaClassDescription).
#pragma once

#include <cstdint>

class MetaClassDescription;

enum MetaMemberFlag : uint32_t {
    MetaMemberFlag_NotSerialized = 0x1,         // not serialized
    MetaMemberFlag_NoBlock = 0x2,               // written without a block
    MetaMemberFlag_BaseClass = 0x10,            // a base-class part; inheritance queries follow it
    MetaMemberFlag_DialogMember = 0x20,         // marks some dialog and acting members
    MetaMemberFlag_EnumValues = 0x40,           // value names are MetaEnumDescription records
    MetaMemberFlag_ScriptEnumValues = 0x80,     // value names are allowed script texts
    MetaMemberFlag_Internal = 0x400,            // created at run time, owned on the heap
    MetaMemberFlag_AttachAgent = 0x1000,        // names an agent to attach to
    MetaMemberFlag_SkipObjectState = 0x2000,    // left out of the object-state checksum
    MetaMemberFlag_FlagValues = 0x40000,        // value names are MetaFlagDescription records
    MetaMemberFlag_EmbeddedResource = 0x800000, // registered in the cache under its own name
};

// A named value of an enumeration member. Lists are built by pushing on the front, so they run
// from the last declared value to the first.
struct MetaEnumDescription {
    static constexpr int32_t kFlagInternal = 0x400; // mpName was made with new[]

    const char* mpName = nullptr;
    int32_t mFlags = 0;
    int32_t mValue = 0;
    MetaEnumDescription* mpNext = nullptr;
};

// A named bit of a flag-word member; lists run as for MetaEnumDescription.
struct MetaFlagDescription {
    const char* mpName = nullptr;
    uint32_t mMask = 0;
    MetaFlagDescription* mpNext = nullptr;
};

struct MetaMemberDescription {
    const char* mpName = nullptr; // "mName"; a base part is "Baseclass_" plus the base's name
    int64_t mOffset = 0;          // bytes from the start of the owning object
    uint32_t mFlags = 0;          // MetaMemberFlag bits
    MetaClassDescription* mpOwner = nullptr;
    MetaMemberDescription* mpNext = nullptr;
    // The member's named values; which record kind is given by mFlags (EnumValues and
    // ScriptEnumValues: enumeration records; FlagValues: flag records).
    union {
        MetaEnumDescription* mpEnumDescriptions = nullptr;
        MetaFlagDescription* mpFlagDescriptions;
    };
    MetaClassDescription* mpMemberType = nullptr; // the member type's description

    // Cleans up the member's list of named values: records made at run time (flagged 0x400)
    // are freed with their texts, static ones are cleared. Used by the registry's shutdown and
    // by code that builds a member description of its own for a while (the property-set
    // writer's per-value member).
    void Release();
};
