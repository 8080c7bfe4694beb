// MetaClassDescription: the reflection record of one type — its registered name and the 64-bit
// Symbol of that name (the key under which files and the class registry know the class), class
// flags, size, members in serialized order, installed meta-operations and the object functions
// that create, copy and destroy its objects. Also the class registry, which finds a registered
// description by name hash, Symbol or file extension and answers inheritance queries.
//
// Lifetime: a description is normally the static object of its type's getter
// (GetMetaClassDescription<T>, MetaClassBuilder.h), zero until first built, registered until
// ShutdownRegistry sets it back to zero so that an engine restart builds it again. Descriptions
// flagged MetaFlag_Internal were made at run time with new and are deleted by ShutdownRegistry.
//
// Threads: MetaFlag_Registered is stored last (with release order, under the registry lock)
// once every field is filled; a reader that sees it (IsRegistered, acquire) reads the rest
// without locks. Builders are serialised by one process-wide re-entrant build lock, and
// mLockWord names the thread building the description, so that a builder that reaches the
// class it is building again gets the partly built record instead of waiting on itself.
// Operations may be installed at any time (under the build lock) and are read without locks.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperation.h"

#include <atomic>
#include <cstdint>

class CriticalSection;
struct SerializedVersionInfo;

enum MetaClassFlag : uint32_t {
    MetaFlag_NotSerialized = 0x1,            // default serialize skips the class
    MetaFlag_NoBlock = 0x2,                  // written as bare bytes, no block
    MetaFlag_SimpleValue = 0x4,              // not tested by the engine
    MetaFlag_Enumerated = 0x8,               // not tested by the engine
    MetaFlag_Hidden = 0x20,                  // not tested by the engine
    MetaFlag_ContainerType = 0x100,          // derives from ContainerInterface
    MetaFlag_ScriptEnum = 0x200,             // two such descriptions count as one type
    MetaFlag_Internal = 0x400,               // made at run time, owned on the heap
    MetaFlag_WeakScriptObject = 0x800,       // its script object is referenced weakly
    MetaFlag_SkipObjectState = 0x2000,       // left out of the object-state checksum
    MetaFlag_Enumeration = 0x8000,           // first member is mVal with the value names
    MetaFlag_Handle = 0x20000,               // Handle<T>, HandleLock<T>
    MetaFlag_Path = 0x100000,                // not tested by the engine
    MetaFlag_PreloadAtOnce = 0x200000,       // scene preloading loads listed resources at once
    MetaFlag_Marker400000 = 0x400000,        // no behaviour depends on it
    MetaFlag_NoResourceLocation = 0x1000000, // the cache resolves no location on demand
    MetaFlag_NotAsyncLoaded = 0x2000000,     // the asynchronous loader skips the class
    MetaFlag_Marker4000000 = 0x4000000,      // not tested by the engine
    MetaFlag_Registered = 0x20000000,        // complete and in the registry
};

// The object functions of a class, a static table shared by its getter. Any entry may be null
// (abstract classes have no New; only polymorphic bases have CastToConcreteObject).
struct MetaObjectFunctions {
    void* (*mpNew)();
    void (*mpDelete)(void* object);
    void (*mpConstruct)(void* storage);
    void (*mpCopyConstruct)(void* destination, const void* source);
    void (*mpDestroy)(void* object);
    void (*mpCastToConcreteObject)(void*& object, MetaClassDescription*& description);
};

class MetaClassDescription {
public:
    // Builds a description in place; called with the build lock held and the description's
    // lock word naming the calling thread.
    using BuildFunction = void (*)(MetaClassDescription& description);

    // --- The record, field by field. ---
    const char* mpExtension = nullptr; // file extension without the dot, not owned; null if none
    const char* mpTypeName = nullptr;  // the name as given (normalised by every consumer)
    uint64_t mHash = 0;                // Symbol of the normalised name
    std::atomic<uint32_t> mFlags{0};   // MetaClassFlag bits; Registered is set last
    uint32_t mClassSize = 0;
    std::atomic<SerializedVersionInfo*> mpVersionInfo{nullptr};
    MetaMemberDescription* mpFirstMember = nullptr;
    std::atomic<MetaOperationDescription*> mpOperations{nullptr}; // installed records
    MetaClassDescription* mpRegistryNext = nullptr;               // registry list, in registration order
    const MetaObjectFunctions* mpObjectFunctions = nullptr;
    std::atomic<void*> mpSerializeTable{nullptr};
    // The build mark: 0 when nobody builds the description, else the builder's thread token.
    std::atomic<int32_t> mLockWord{0};
    // --- Registry and dispatch state kept beside the record. ---
    MetaClassDescription* mpNextWithHash = nullptr;      // same hash bucket, registration order
    MetaClassDescription* mpNextWithExtension = nullptr; // same extension bucket
    // Handle<T> and HandleLock<T>: the getter of T's description (building it on first use),
    // so that a handle's resource class is one call away; null for every other class.
    MetaClassDescription* (*mpHandleResourceGetter)() = nullptr;
    // Installed functions by id below kMetaOperationTableSize; the first installation wins.
    std::atomic<MetaOperation> mOperationTable[kMetaOperationTableSize]{};

    constexpr MetaClassDescription() = default;
    MetaClassDescription(const MetaClassDescription&) = delete;
    MetaClassDescription& operator=(const MetaClassDescription&) = delete;

    // True once the description is complete and registered (acquire: its fields are visible).
    bool IsRegistered() const { return (mFlags.load(std::memory_order_acquire) & MetaFlag_Registered) != 0; }
    uint32_t GetFlags() const { return mFlags.load(std::memory_order_relaxed); }

    // Builds the description once: returns at once when it is registered; otherwise takes the
    // build lock and, unless another builder finished it meanwhile, runs build and registers
    // the result. A thread that is already building this description gets it back partly
    // built. Any thread.
    static MetaClassDescription* BuildOnce(MetaClassDescription& description, BuildFunction build);

    // Stores name (static lifetime, as given) and the Symbol of its normalised form.
    static void Initialize(MetaClassDescription* description, const char* name);
    static void InitializeFromTypeInfo(MetaClassDescription* description, const char* typeName) {
        Initialize(description, typeName);
    }

    // The name with every "class ", "struct ", "enum ", "std::" and then every blank removed.
    static String NormalizeTypeName(const char* name);
    static String GetTypeNameString(const MetaClassDescription* description);
    static Symbol GetTypeSymbol(const MetaClassDescription* description) {
        return Symbol(description->mHash);
    }
    static bool MatchesTypeCrc(const MetaClassDescription* description, uint64_t hash) {
        return description->mHash == hash;
    }
    // A copy of name with the replacements for names written by older tools applied.
    static String MapLegacyTypeName(const String& name);

    // Appends a member record (filled by the caller) at the end of the member list and sets its
    // host class. Builders only.
    static void AppendMember(MetaClassDescription* description, MetaMemberDescription* member);
    // First member named exactly (case-sensitive) name; base parts are not searched into.
    static MetaMemberDescription* FindMember(const MetaClassDescription* description, const char* name);
    static MetaMemberDescription* FindMember(const MetaClassDescription* description, const String& name) {
        return FindMember(description, name.c_str());
    }

    // Installs record (id and function filled, owned by the caller) unless the class already has
    // one for the id: returns that earlier record and changes nothing, else null.
    static MetaOperationDescription* InstallOperation(MetaClassDescription* description,
                                                      MetaOperationDescription* record);
    // The class's own function for id, or null (the caller then runs the default).
    static MetaOperation GetOperationSpecialization(const MetaClassDescription* description, int32_t id) {
        if (id >= 0 && id < kMetaOperationTableSize) {
            return description->mOperationTable[id].load(std::memory_order_acquire);
        }
        return FindOperationInList(description, id);
    }

    // Installs record as the version info unless one is in place; returns the record in place
    // afterwards (the caller frees its own when it lost).
    static SerializedVersionInfo* InstallSerializedVersionInfo(MetaClassDescription* description,
                                                               SerializedVersionInfo* record);
    // The class's current serialized layout record: built on first use through its
    // meta-operation 21 (default Meta::DefaultGetVersionInfo) and installed by compare-and-swap;
    // a builder that loses the race frees its own. Never null. Any thread. (Defined with
    // SerializedVersionInfo.)
    static SerializedVersionInfo* GetSerializedVersionInfo(MetaClassDescription* description);
    static void* InstallSerializeTable(MetaClassDescription* description, void* table);

    // Object functions; each does nothing (New: returns null) when the table or entry is missing.
    static void* New(const MetaClassDescription* description);
    static void Delete(const MetaClassDescription* description, void* object);
    static void Construct(const MetaClassDescription* description, void* storage);
    static void CopyConstruct(const MetaClassDescription* description, void* destination, const void* source);
    static void Destroy(const MetaClassDescription* description, void* object);
    static void CastToConcreteObject(const MetaClassDescription* description, void*& object,
                                     MetaClassDescription*& concrete);

    // --- Class registry (any thread, under the registry lock). ---
    static CriticalSection* GetRegistryLock();
    // Links a built description (once) and sets MetaFlag_Registered.
    static void Register(MetaClassDescription* description);
    static MetaClassDescription* FindByTypeCrc(uint64_t hash);
    static MetaClassDescription* FindByTypeSymbol(Symbol symbol) { return FindByTypeCrc(symbol.GetCRC()); }
    // The class declaring the extension (ASCII case ignored). Where several do, the one
    // registered first answers, whatever was looked up before. Audio extensions no class
    // declares ("wav", "ogg", ... exact case) give SoundData.
    static MetaClassDescription* FindByExtension(const char* extension);
    static bool IsDerivedFrom(const MetaClassDescription* description, const MetaClassDescription* base);
    static void* CastToBaseClass(const MetaClassDescription* description, void* object,
                                 const MetaClassDescription* base);
    // Empties the registry and returns every static description to zero (run-time ones are
    // deleted). Engine shutdown, after every user of reflection has stopped.
    static void ShutdownRegistry();

private:
    static MetaOperation FindOperationInList(const MetaClassDescription* description, int32_t id);
    // Sets every field back to zero.
    void Reset();
};
