// The table of default operations, the dispatcher and the member walk.

#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaNumeric.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <array>
#include <cstddef>
#include <cstring>

// Reads none of its arguments, so null ones are fine. It also serves as the table default for
// several ids below, where having nothing to do must not stop a chain of operations.
int32_t Meta::SucceedWithoutEffect(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

namespace {

int32_t ReturnError(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

// Differs from ReturnError in the member walk: a skipped member leaves the walk successful, while
// an error makes it fail. A caller that continues only on MetaOpResult_Succeed stops at both.
int32_t ReturnSkipped(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Skipped;
}

// MetaOperation_GetLength: no length; writes 0 seconds.
int32_t DefaultGetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The user data is a float here. It is set even though the result is an error, so a caller
    // that ignores the code still reads 0 and not a stale length. memcpy asks nothing of the
    // pointer's alignment.
    if (userData != nullptr) {
        const float zero = 0.0f;
        std::memcpy(userData, &zero, sizeof(zero));
    }
    return MetaOpResult_Error;
}

// MetaOperation_GetResourceMemorySize: nothing is charged against the budgets.
int32_t DefaultGetResourceMemorySize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The user data is a 32-bit unsigned count. Unlike the length default this reports success,
    // because zero is a valid answer for the size.
    if (userData != nullptr) {
        const uint32_t zero = 0;
        std::memcpy(userData, &zero, sizeof(zero));
    }
    return MetaOpResult_Succeed;
}

// MetaOperation_RenewDlgObjIDs: id owners install their own (new id, then this walk); everything
// else is walked through, descending with this default, so owners at any depth are reached.
int32_t DefaultRenewDlgObjIDs(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData) {
    // Passing itself as the fallback is what makes the walk recursive: a member type without its
    // own function is entered in turn. A type with no members ends the descent and succeeds, and
    // an error at any depth travels back up through the results.
    return Meta::PerformOperationOnMembers(object, description, member, MetaOperation_RenewDlgObjIDs,
                                           &DefaultRenewDlgObjIDs, userData);
}

using DefaultTable = std::array<MetaOperation, kMetaOperationTableSize>;

// Empty slots: 2 (SetupChoreResource), whose default adds "time" and "contribution" to a chore
// resource's control animation and is run by the chore resource, its one performer; 24
// (GetObjectName), which has no default: each class that answers it installs its own.
constexpr DefaultTable MakeDefaultTable() {
    // Value-initialisation makes each slot null, so an id not assigned below has no default. Slots
    // are addressed by id, which leaves the order of the assignments free.
    DefaultTable table{};
    table[MetaOperation_AddToChoreInst] = &ReturnError;
    table[MetaOperation_ConvertFrom] = &Meta::DefaultConvertFrom;
    table[MetaOperation_CreateAnimMixer] = &Meta::DefaultOperation7;
    table[MetaOperation_CreateAnimatedValue] = &ReturnError;
    table[MetaOperation_Equivalence] = &Meta::DefaultEquivalence;
    table[MetaOperation_FromString] = &ReturnError;
    table[MetaOperation_GetLength] = &DefaultGetLength;
    table[MetaOperation_LoadAndLockResources] = &ReturnSkipped;
    table[MetaOperation_ObjectState] = &Meta::DefaultObjectStateChecksum;
    // Also the slot of MetaOperation_ScriptLock, just as the next one is that of
    // MetaOperation_ScriptUnlock. Ids that share a number share one default, so assigning under
    // the second name would replace the first.
    table[MetaOperation_AttachScriptObject] = &ReturnSkipped;
    table[MetaOperation_DetachScriptObject] = &ReturnSkipped;
    table[MetaOperation_SetObjectName] = &Meta::SucceedWithoutEffect;
    table[MetaOperation_ToString] = &ReturnError;
    table[MetaOperation_CollectTyped] = &ObjectCollector::MetaCollectObjectsOfType;
    table[MetaOperation_RenewDlgObjIDs] = &DefaultRenewDlgObjIDs;
    table[MetaOperation_Comparison] = &Meta::DefaultComparison;
    table[MetaOperation_Arithmetic] = &Meta::DefaultArithmetic;
    table[MetaOperation_CreateComputedValue] = &ReturnError;
    table[MetaOperation_VisitResourceHandles] = &ReturnSkipped;
    table[MetaOperation_CollectDependentResources] = &Meta::SucceedWithoutEffect;
    table[MetaOperation_GetResourceMemorySize] = &DefaultGetResourceMemorySize;
    table[MetaOperation_VisitPropertyValue] = &Meta::SucceedWithoutEffect;
    table[MetaOperation_VisitPropertyValueAtLocation] = &Meta::SucceedWithoutEffect;
    table[MetaOperation_FinishCreatedObject] = &Meta::SucceedWithoutEffect;
    table[MetaOperation_SerializedVersionInfo] = &Meta::DefaultGetVersionInfo;
    table[MetaOperation_OpenResource] = &Meta::DefaultOpenResource;
    table[MetaOperation_Save] = &Meta::DefaultSave;
    // The same slot as MetaOperation_ReadFromLocation, id 70.
    table[MetaOperation_CopyResource] = &Meta::DefaultCopyResource;
    table[MetaOperation_DeleteResource] = &Meta::DefaultDeleteResource;
    table[MetaOperation_AddToCache] = &Meta::DefaultAddToCache;
    table[MetaOperation_RemoveFromCache] = &Meta::DefaultRemoveFromCache;
    table[MetaOperation_Destroy] = &Meta::DefaultDestroy;
    table[MetaOperation_Serialize] = &Meta::DefaultSerialize;
    table[MetaOperation_SerializeSecondPass] = &Meta::DefaultSerializeSecondPass;
    return table;
}

// Every performed id indexes the table.
static_assert(MetaOperation_FinishCreatedObject < kMetaOperationTableSize);

// Built at compile time, so lookups work even from initialisers that run before main, and nothing
// writes to it afterwards.
constexpr DefaultTable kDefaultOperations = MakeDefaultTable();

} // namespace

namespace Meta {

MetaOperation GetDefaultOperation(int32_t id) {
    // The negative test has to come before the cast, which would turn -1 into a huge index. An id
    // of 96 or more gives null, the same answer as an empty slot, so callers need just one check.
    if (id < 0 || id >= kMetaOperationTableSize) {
        return nullptr;
    }
    return kDefaultOperations[static_cast<std::size_t>(id)];
}

MetaOperation GetOperation(const MetaClassDescription* description, int32_t id) {
    // The class's own function replaces the default entirely; nothing here runs the default as
    // well. A class that wants both has to call the default itself.
    const MetaOperation own = MetaClassDescription::GetOperationSpecialization(description, id);
    return own != nullptr ? own : GetDefaultOperation(id);
}

int32_t PerformOperation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         int32_t id, void* userData) {
    const MetaOperation function = GetOperation(description, id);
    // Reached, for example, by id 24 on a class that installs no function for it. The caller sees
    // the same code as from an operation that ran and failed.
    if (function == nullptr) {
        return MetaOpResult_Error;
    }
    return function(object, description, member, userData);
}

int32_t PerformOperationOnMembers(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                  int32_t id, MetaOperation fallback, void* userData) {
    // Only MetaOpResult_Error clears this. Skipped and Failed results count as success, and the
    // walk returns no code other than Succeed or Error.
    bool ok = true;
    // description must not be null, as it is read without a test. An empty member list returns
    // MetaOpResult_Succeed.
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        MetaClassDescription* memberType = member->mpMemberType;
        if (memberType == nullptr) {
            continue; // an unfilled record has nothing to run; it counts as skipped
        }
        // Looks up the specialisation alone, not GetOperation, so the table's default is not run
        // unless the caller passes it as fallback. With a null fallback, members whose type lacks
        // its own function are passed over and their own members are not visited.
        MetaOperation function = MetaClassDescription::GetOperationSpecialization(memberType, id);
        if (function == nullptr) {
            function = fallback;
        }
        if (function == nullptr) {
            continue;
        }
        // mOffset counts bytes, hence the char pointer: an object at 0x1000 with a member at
        // offset 0x18 hands 0x1018 to the function.
        void* memberObject = static_cast<char*>(object) + member->mOffset;
        // A failure is noted without leaving the loop, so later members are still processed and
        // changes made by earlier ones stay in place.
        if (function(memberObject, memberType, member, userData) == MetaOpResult_Error) {
            ok = false;
        }
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t DefaultOperation7(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

} // namespace Meta
