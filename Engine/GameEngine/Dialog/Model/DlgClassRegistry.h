// The node-class and child-class records of the dialog tree, their two process-wide registries,
// the lookups by id and by name, the node factories, and the class families a dialog reader
// accepts.
//
// Every kind has one static class-info record, zero until DlgRegisterClassInfos fills it (the
// dialog manager calls it when the dialog-tree system starts; DlgUnregisterClassInfos empties
// both registries, leaving the records as they are). The folder child's record is filled but
// never entered into the child registry. Lookups by name compare Symbols (letter case does not
// matter); a failed node lookup answers 21, a failed child lookup 108.
//
// The class families (DlgClassFamily) do not depend on registration: a reader of a dialog makes
// a node, a child or a condition only when the stored class hash names a kind of that family.
//
// Threads: main thread. The id cache of DlgNodeClassInfo::FindByID is made once (thread-safe
// static); the registries themselves are not locked.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class DlgChild;
class DlgCondition;
class DlgNode;
class MetaClassDescription;

// Makes a completed new node of one kind.
class DlgNodeFactory {
public:
    virtual ~DlgNodeFactory() = default;
    // A new default node of the factory's kind after OnCreated; the caller owns it. Null when
    // it cannot be made.
    virtual DlgNode* CreateNode() const = 0;
};

struct DlgNodeClassInfo {
    // The node-class registry, in registration order; pointers to the static records.
    static DCArray<Ptr<DlgNodeClassInfo>>& ClassInfos();
    static DlgNodeClassInfo* FindByID(int32_t id);
    static DlgNodeClassInfo* FindByName(const Symbol& name);

    Symbol mName;
    int32_t mClassID = 0;
    Flags mClassFlags;
    const DlgNodeFactory* mpFactory = nullptr;
    DlgNode* mpPrototype = nullptr;
};

struct DlgChildClassInfo {
    static DCArray<Ptr<DlgChildClassInfo>>& ClassInfos();
    static DlgChildClassInfo* FindByID(int32_t id);

    DlgChild* mpPrototype = nullptr;
    Symbol mName;
    int32_t mClassID = 0;
    int32_t mParentClassID = 0;
};

template <>
struct PtrTraits<DlgNodeClassInfo> : PtrHookNone<DlgNodeClassInfo> {};
template <>
struct PtrTraits<DlgChildClassInfo> : PtrHookNone<DlgChildClassInfo> {};
ENGINE_TYPE_NAME(DlgNodeClassInfo);
ENGINE_TYPE_NAME(DlgChildClassInfo);

namespace DlgClassInfos {
// The static record of a node kind (1 to 19) or a child kind (100 to 107); null for other ids.
DlgNodeClassInfo* NodeRecord(int32_t classID);
DlgChildClassInfo* ChildRecord(int32_t childClassID);
// The static factory of a node kind; null for other ids.
const DlgNodeFactory* Factory(int32_t classID);
} // namespace DlgClassInfos

// Fills both registries (node kinds in their registration order, then the child kinds but the
// folder child). Registering again first empties them.
void DlgRegisterClassInfos();
// Empties both registries; the records keep their values.
void DlgUnregisterClassInfos();
// Tests only: empties the registries, zeroes the records and forgets the id cache, as before the
// first registration of the process.
void DlgResetClassInfosForTesting();

int32_t DlgNodeClassIDFromName(const Symbol& name);
Symbol DlgNodeClassNameFromID(int32_t id);
int32_t DlgChildClassIDFromName(const Symbol& name);
Symbol DlgChildClassNameFromID(int32_t id);

namespace DlgClassFamily {
// A new default object of the kind whose class hash (the Symbol of its type name) is hash, or
// null when hash names no kind of that family (or the object cannot be made).
DlgNode* NewNode(uint64_t hash);
DlgChild* NewChild(uint64_t hash);
DlgCondition* NewCondition(uint64_t hash);
// The descriptions of every node, child and condition kind, for registration.
void BuildDescriptions();
} // namespace DlgClassFamily
