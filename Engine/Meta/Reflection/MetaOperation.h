// Meta-operations: generic actions on a value of any described type, named by a small integer
// id. A class specialises an operation by installing a MetaOperationDescription under the id in
// its MetaClassDescription; a caller that finds none runs the operation's default instead.
//
// Every operation has the one function type MetaOperation: (object, its class description, the
// member through which the object is reached or null, user data whose record belongs to the id)
// -> one of the MetaOpResult codes. Callers that chain operations go on only after
// MetaOpResult_Succeed.
#pragma once

#include <cstdint>

class MetaClassDescription;
struct MetaMemberDescription;

enum MetaOpResult : int32_t {
    MetaOpResult_Error = 0,   // the operation could not be done
    MetaOpResult_Succeed = 1, //
    MetaOpResult_Skipped = 2, // nothing was done (not serialized, no function for a member)
    MetaOpResult_Failed = 3,  // storage for the value could not be obtained
};

using MetaOperation = int32_t (*)(void* object, MetaClassDescription* classDescription,
                                  MetaMemberDescription* memberDescription, void* userData);

// The ids the engine performs (12 is named for the classes that install it). Ids 4, 12, 14, 16, 29, 30, 36,
// 37, 59 and 69 may be installed by classes but are never performed.
//
// Chore ids go by several names across the engine: 2 (SetupChoreResource) is also called
// "resource assigned" and OnAddToChore: a class sets up a chore resource bound to it (its control
// curves); 3 (AddToChoreInst) is also called AddToChoreAgentInst, CreateChoreValues and, in some
// places, SetupChoreResource: an object offers its values to a chore agent instance
// (ChoreResourceSetupContext).
enum MetaOperationId : int32_t {
    MetaOperation_SetupChoreResource = 2,
    MetaOperation_AddToChoreInst = 3,
    MetaOperation_ConvertFrom = 6,
    MetaOperation_CreateAnimMixer = 7,
    MetaOperation_CreateAnimatedValue = 8,
    MetaOperation_Equivalence = 9,
    MetaOperation_FromString = 10,
    MetaOperation_GetLength = 11,
    MetaOperation_Interpolate = 12,
    MetaOperation_LoadAndLockResources = 13,
    MetaOperation_ObjectState = 15,
    MetaOperation_AttachScriptObject = 18,
    MetaOperation_DetachScriptObject = 19,
    // The same ids under the names of a resource record's operations: a script object starts
    // and stops referring to the record.
    MetaOperation_ScriptLock = MetaOperation_AttachScriptObject,
    MetaOperation_ScriptUnlock = MetaOperation_DetachScriptObject,
    MetaOperation_SerializedVersionInfo = 21,
    MetaOperation_SetObjectName = 22,
    MetaOperation_ToString = 23,
    MetaOperation_GetObjectName = 24,
    MetaOperation_OpenResource = 25,
    MetaOperation_CollectTyped = 28,
    MetaOperation_RenewDlgObjIDs = 31,
    // A resource adds the decimal name hashes of the resources it depends on to a Set<String>.
    MetaOperation_CollectResourceNames = 37,
    MetaOperation_Comparison = 41,
    MetaOperation_Arithmetic = 42,
    MetaOperation_CreateComputedValue = 48,
    MetaOperation_VisitResourceHandles = 54,
    // The same id under the name of the handles' operation: a preload request, which a handle
    // answers by whether it names a resource.
    MetaOperation_RequestPreload = MetaOperation_VisitResourceHandles,
    MetaOperation_CollectDependentResources = 62,
    MetaOperation_Save = 68,
    MetaOperation_ReadFromLocation = 70,
    // The same id under the name the resource machinery uses: read a resource at one location
    // into a new object and save that at another.
    MetaOperation_CopyResource = MetaOperation_ReadFromLocation,
    MetaOperation_DeleteResource = 71,
    MetaOperation_AddToCache = 72,
    MetaOperation_RemoveFromCache = 73,
    MetaOperation_Serialize = 74,
    MetaOperation_SerializeSecondPass = 75,
    MetaOperation_Destroy = 76,
    MetaOperation_GetResourceMemorySize = 77,
    MetaOperation_VisitPropertyValue = 79,
    MetaOperation_VisitPropertyValueAtLocation = 80,
    MetaOperation_FinishCreatedObject = 82,
};

// Ids below this are dispatched from each description's table with one load; larger ids (none
// are performed today) are found by walking the description's operation list.
inline constexpr int32_t kMetaOperationTableSize = 96;

// One installed operation. Records are owned by the code that installs them (normally static
// objects); a description links them and never frees them unless it was made at run time.
struct MetaOperationDescription {
    int32_t mId = 0;
    MetaOperation mpFunction = nullptr;
    MetaOperationDescription* mpNext = nullptr;
};

// The records of the operations whose user data several kinds of code share.

// User data of MetaOperation_Equivalence: the verdict and the other object (of the same type).
struct MetaEquivalence {
    bool mbEqual = false;
    const void* mpOther = nullptr;
};

// User data of MetaOperation_ConvertFrom: the source object and its description.
struct MetaConvertFromInfo {
    const void* mpFrom = nullptr;
    MetaClassDescription* mpFromDescription = nullptr;
};

// The user data of MetaOperation_ObjectState starts with the running CRC-32; the intrinsics and
// the member walk read and write only that word (the container operations keep more after it).
using MetaObjectStateChecksum = uint32_t;
