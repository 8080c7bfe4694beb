// Resource operations: the request records and default implementations of the
// meta-operations through which a cache record opens, saves, copies, deletes, caches and
// destroys its resource. Records never touch resource bytes themselves; they build one of
// these requests and run the class's operation, so every class may replace how it is done.
//
// Also here: embedded resources (members flagged 0x800000 whose objects other resources may
// name, registered in the cache under a generated name while their owner is loaded).
//
// Invariants: an open request's stream is released before the operation returns; a save
// that fails leaves the stored resource byte-identical, and one that succeeds has its bytes on
// the storage medium (ResourceReplacement); a copy whose source cannot be read writes nothing
// at the target and reports failure; a copy reports success only when the target was created
// and saved.
//
// Threads: the operations run on the thread that calls them (the cache calls them on the
// main thread, the asynchronous loader on job threads); they share no state of their own.
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>

class MetaClassDescription;
class MetaStream;
struct MetaMemberDescription;

// The request records (ResourceOpenRequest, ResourceSaveRequest, ResourceCopyRequest) are
// declared with HandleObjectInfo, which builds them.

namespace Meta {

// The reasons a load gives for a stream whose header could not be read and for one that met
// bytes which cannot be right (a read past the end of its data or of a block), when the
// reader recorded nothing more precise (Core/Diagnostics/LoadRefusal.h).
inline constexpr const char* kHeaderRefusal = "the header is not that of a resource file";
inline constexpr const char* kReadErrorRefusal = "the data ends early or a block runs past its end";

// MetaOperation_OpenResource (ResourceOpenRequest). Locate: success when a location is known.
// Exists: always succeeds; mbFound tells. Load: opens the resource, reads a new object
// through a MetaStream, and succeeds exactly when the object's serialization did.
int32_t DefaultOpenResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

// MetaOperation_Save (ResourceSaveRequest): rewrites the resource at the request's location,
// which must be prepared for writing. The object is serialized into memory first and the bytes
// then replace the resource through ResourceReplacement (a flushed temporary renamed into
// place), so a failure at any step leaves the stored resource as it was; a location that
// cannot create the temporary fails the save.
int32_t DefaultSave(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);

// What a save calls when its file could not be written: the file's path as the player finds it
// (GetResourceFilePath) and why (static text, Core/Diagnostics/WriteFailure.h; null when the
// location gave no reason). Runs on the thread where the failure happened, a job thread
// included.
using SaveFailedFunction = void (*)(const String& file, const char* cause);

// Saves like DefaultSave, but the write of the finished stream, and then putting it into place,
// run as jobs; done(object) runs from the main callback queue once both have finished (whether
// or not the bytes could be put into place: a failed write leaves the resource as it was).
// pending holds the callback of the previous save of the same resource, which is waited for
// first, and receives the new one. False when nothing was started (no location, no slot, not
// writable, serialization failed); pending is then left as it was unless an earlier save was
// waited for. failed, when given, is called once for a save whose file could not be prepared,
// written or put into place (before done, or before the false return).
bool SaveResourceAsync(void* object, MetaClassDescription* description, ResourceSaveRequest* request,
                       JobCallbackPtr* pending, void (*done)(void*), SaveFailedFunction failed = nullptr);

// Serialize, then the second pass when the first succeeded; the last result.
int32_t SerializeObject(MetaStream* stream, void* object, MetaClassDescription* description);

// MetaOperation_AddToCache (the owning HandleObjectInfo): registers every embedded resource
// of the object in the cache (loaded, memory-only, non-purgable, locked once).
// MetaOpResult_Error for a null argument.
int32_t DefaultAddToCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);

// MetaOperation_RemoveFromCache (the owning HandleObjectInfo): detaches every embedded
// resource's record and leaves it marked for reload; the embedded objects stay (their owner
// destroys them).
int32_t DefaultRemoveFromCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

// Drops the embedded-resource registration of the "cvcache" record of name, when there is
// one holding an object: clears its non-purgable flag, drops the lock SetCachedObject took,
// marks it for reload and detaches the object (meta-operation 73 runs on it; it is not
// destroyed). RemoveCachedInfo does the same for a given record (objects a property set
// holds itself). A record without object is left alone, so a second removal changes nothing.
void RemoveCachedObject(const Symbol& name);
void RemoveCachedInfo(HandleObjectInfo* info);

// MetaOperation_Destroy: deletes the object through its class. Always succeeds.
int32_t DefaultDestroy(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData);
// Ends a resource object the cache or the loader no longer needs: meta-operation 76 of its
// class, or, for a class that has neither its own operation nor the default, deletion through
// its object functions (what the default does). Null object or class: nothing.
void DestroyResourceObject(void* object, MetaClassDescription* description);

// MetaOperation_CopyResource (ResourceCopyRequest): opens the source and copies it with
// CopyResourceFromStream.
int32_t DefaultCopyResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

// Reads a new object from stream (into the request's slot), names it after the target,
// creates the target resource when it does not exist and saves the object there, so the copy
// is in the current layout. Succeeds only when the read, the creation and the save all did; a
// source that cannot be read leaves the target untouched, and a target created for a save that
// then failed is deleted again.
int32_t CopyResourceFromStream(const Ptr<DataStream>& stream, void* object, MetaClassDescription* description,
                               MetaMemberDescription* member, ResourceCopyRequest* request);

// MetaOperation_DeleteResource (ResourceSaveRequest): the request's location deletes the
// name; MetaOpResult_Error without a location.
int32_t DefaultDeleteResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData);

// A byte-for-byte copy of the source resource into a newly created target; false when either
// stream is missing or the copy failed.
bool CopyResourceBytes(ResourceCopyRequest* request);

// Whether a member holds an embedded resource: member flag 0x800000 without 0x1, and the
// member's class is serialized.
bool IsEmbeddedResourceMember(const MetaMemberDescription* member);

// The cache name of an embedded resource: the Symbol of
//   "<owner name as decimal>:<member name>" Embedded Resource
// with the double quotes as written.
Symbol MakeEmbeddedResourceName(const Symbol& ownerName, const char* memberName);

} // namespace Meta
