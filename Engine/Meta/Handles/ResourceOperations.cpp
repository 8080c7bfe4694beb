/*
 * Implements the default operations that load, save, copy, delete, destroy and cache resource
 * objects described by a MetaClassDescription. The operation functions share one signature and
 * receive their request, or the owner's cache record, through an untyped pointer, so caller and
 * operation must agree on its type. Loading and copying read through ReadObject, and both it and
 * the two saves go through SerializeObject. The saves serialize into memory first and then swap
 * the bytes in through a ResourceReplacement, either at once or in a job that runs after the
 * asynchronous write. Embedded resource members get cache records of their own, whose names are
 * built the same way when adding and when removing them.
 */
#include "Meta/Handles/ResourceOperations.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Diagnostics/WriteFailure.h"
#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceLoadRefusal.h"
#include "Resources/Locations/ResourceReplacement.h"

#include <limits>
#include <new>

namespace {

// Resource streams are read and written at I/O priority 2.
constexpr DataStreamPriority kResourceIOPriority = 2;

// The request's key context, or the engine's default when it names none.
BlowfishPtr KeyOrDefault(const BlowfishPtr& key) {
    return key ? key : GetDefaultCipherKeyContext();
}

// Reads one object from an attached read stream: serialize, then the second pass. A stream
// that met bytes which cannot be right counts as a failed read whatever the serializers said.
int32_t ReadObject(MetaStream& stream, void* object, MetaClassDescription* description) {
    // The result alone is not enough, because the stream keeps its own error state; a Succeed
    // together with a read error is turned into Error below, while other results pass through
    // unchanged.
    const int32_t result = Meta::SerializeObject(&stream, object, description);
    if (stream.HasReadError()) {
        RecordLoadRefusal("%s", Meta::kReadErrorRefusal);
    }
    if (result == MetaOpResult_Succeed && stream.HasReadError()) {
        return MetaOpResult_Error;
    }
    return result;
}

} // namespace

namespace Meta {

// Runs two passes over the same object and stream, the second only when the first succeeded. The
// value returned is that of the last pass that ran, so a failure in either one reaches the caller.
int32_t SerializeObject(MetaStream* stream, void* object, MetaClassDescription* description) {
    int32_t result = PerformOperation(object, description, nullptr, MetaOperation_Serialize, stream);
    if (result == MetaOpResult_Succeed) {
        result = PerformOperation(object, description, nullptr, MetaOperation_SerializeSecondPass, stream);
    }
    return result;
}

// Handles three modes of a ResourceOpenRequest passed as userData: find the location, test for
// existence, or load the object. Answers go back through the request. In load mode Error can come
// with mbFound true (the stream opened but was not read properly) and even with a non-null
// mpObject, which then holds whatever was read before the failure.
int32_t DefaultOpenResource(void*, MetaClassDescription* description, MetaMemberDescription*,
                            void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    // Cleared before anything can fail, so a request that is used again does not hand back the
    // object of an earlier load.
    request->mpObject = nullptr;
    // A location given by the caller wins; one looked up here is stored in the request, where the
    // caller can find it afterwards.
    if (!request->mpLocation) {
        request->mpLocation = ResourceFindLocation(request->mName);
    }
    int32_t result = MetaOpResult_Error;
    switch (request->mMode) {
    case ResourceOpenRequest::kModeLocate:
        result = request->mpLocation ? MetaOpResult_Succeed : MetaOpResult_Error;
        break;
    case ResourceOpenRequest::kModeExists:
        request->mbFound = request->mpLocation && request->mpLocation->HasResource(request->mName);
        // A missing resource is still a successful query; callers must look at mbFound for the
        // answer, not at the result.
        result = MetaOpResult_Succeed;
        break;
    case ResourceOpenRequest::kModeLoad: {
        if (request->mpLocation) {
            request->mpStream =
                request->mpLocation->OpenResource(request->mName, ResourceConcreteLocation::kOpenRead, 0);
        }
        // Set before the header and the contents are examined, so it reports only that a stream
        // was obtained.
        request->mbFound = static_cast<bool>(request->mpStream);
        // Without a description no object can be made, so the result stays Error although mbFound
        // may be true.
        if (!request->mpStream || description == nullptr) {
            break;
        }
        MetaStream stream(KeyOrDefault(request->mpKey));
        stream.mRequestPriority = kResourceIOPriority;
        const bool attached = stream.Attach(request->mpStream, MetaStream::eMetaStream_Read, nullptr);
        // The MetaStream keeps its own reference while attached.
        request->mpStream = nullptr;
        if (!attached) {
            RecordLoadRefusal("%s", Meta::kHeaderRefusal);
            break;
        }
        // Taken after Attach, so miBytesRead counts only what reading the object consumes from
        // here on.
        const uint64_t before = stream.GetPos();
        request->mpObject = MetaClassDescription::New(description);
        if (request->mpObject != nullptr) {
            result = ReadObject(stream, request->mpObject, description);
            // The count is clamped to the int32_t range: 3,000,000,000 bytes consumed are reported
            // as 2,147,483,647 instead of wrapping to a negative number. It is filled in for
            // failed reads too.
            const uint64_t consumed = stream.GetPos() - before;
            request->miBytesRead = consumed > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                                       ? std::numeric_limits<int32_t>::max()
                                       : static_cast<int32_t>(consumed);
        }
        stream.Close();
        break;
    }
    default:
        break;
    }
    // Drops the request's stream reference on the paths that left the switch early, such as a load
    // without a description.
    request->mpStream = nullptr;
    return result;
}

// Saves synchronously: prepare the location, serialize to memory, then copy into a replacement and
// commit it. Every failure returns Error, and the stored resource changes only at the final
// commit.
int32_t DefaultSave(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (request == nullptr || !request->mpLocation || object == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    if (!request->mpLocation->PrepareForWrite(request->mName, 0, 0)) {
        return MetaOpResult_Error;
    }
    // The whole resource is produced in memory before anything is written, so a serialization
    // that fails leaves the stored resource as it was.
    const ResourceAddress address = request->mpLocation->GetAddress().MakeChild(request->mName);
    Ptr<DataStream> produced;
    {
        // The block limits the MetaStream's life: the finished bytes are handed to produced, and
        // the stream is gone before they are copied.
        MetaStream stream;
        stream.mRequestPriority = kResourceIOPriority;
        const bool compress = request->mbCompress != 0;
        if (!stream.BeginWrite(&address, &compress) ||
            SerializeObject(&stream, object, description) != MetaOpResult_Succeed) {
            return MetaOpResult_Error;
        }
        stream.CloseToDataStream(produced);
    }
    const uint64_t size = produced ? produced->GetSize() : 0;
    // An empty result counts as a failed save, so an existing resource is never replaced by zero
    // bytes.
    if (size == 0) {
        return MetaOpResult_Error;
    }
    ResourceReplacement replacement;
    // The order matters, and evaluation stops at the first failure: Commit runs only after the
    // full size was copied. With 1000 bytes produced and 900 copied, the comparison fails and the
    // replacement is not committed.
    if (!replacement.Begin(request->mpLocation, request->mName) ||
        produced->CopyTo(replacement.GetStream(), 0, 0, size) != size || !replacement.Commit()) {
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

namespace {

// The last step of an asynchronous save, run as a job once the write of the serialized bytes
// has completed: it puts them into place, or throws them away when the write failed. Its result
// is the save's (0 when the bytes are in place). The job owns the replacement, so a save whose
// completion callback never runs (the callback queues closed first) still deletes its
// temporary when the job goes.
class SaveCommitJob final : public Job {
public:
    ResourceReplacement mReplacement;
    // The write this job depends on; Execute reads its result and then lets it go.
    JobHandleBase mWrite;
    // Told of a failure, with the file's path.
    Meta::SaveFailedFunction mpFailed = nullptr;
    String mFile;

    Job* Execute(JobWorker*) override {
        // Only a maximum result of 0 counts as written; any other value leads to Abandon.
        const bool written = JobScheduler::GetMaxJobResult(mWrite) == 0;
        mWrite.Release();
        if (written && mReplacement.Commit()) {
            SetResultCode(0);
        } else {
            mReplacement.Abandon();
            // Any non-zero code marks the save as failed. It is set before the failure callback
            // runs, which gets the reason from the replacement after it was abandoned.
            SetResultCode(2);
            if (mpFailed != nullptr) {
                mpFailed(mFile, mReplacement.GetFailure());
            }
        }
        return nullptr;
    }
    void* GetResult() override { return nullptr; }
};

} // namespace

// Starts a save and returns before the bytes are in place, except when it has to finish here.
// False means nothing was started and done is not called. True means only that the commit job was
// submitted: a later write or commit failure is reported through failed, not through the return
// value. The failed callback also hears of a file that could not be prepared or a temporary that
// could not be made, but not of a serialization failure.
bool SaveResourceAsync(void* object, MetaClassDescription* description, ResourceSaveRequest* request,
                       JobCallbackPtr* pending, void (*done)(void*), SaveFailedFunction failed) {
    if (request == nullptr || !request->mpLocation || pending == nullptr || object == nullptr ||
        description == nullptr) {
        return false;
    }
    JobCallbacks* callbacks = JobCallbacks::Get();
    if (callbacks != nullptr) {
        // Waits for an earlier save that uses the same pending callback, so that two saves sharing
        // it do not overlap.
        callbacks->WaitIfSet(*pending, JobCallbacks::kMainQueue);
    }
    ResourceConcreteLocation& location = *request->mpLocation;
    // Why preparing the file or making its temporary failed.
    WriteFailureScope failure;
    const auto tellFailed = [&] {
        if (failed != nullptr) {
            failed(GetResourceFilePath(&location, location.GetResourceName(request->mName)),
                   failure.GetReason());
        }
    };
    if (!location.PrepareForWrite(request->mName, 0, 0)) {
        tellFailed();
        return false;
    }
    // Serialized before anything is opened for writing: a failure leaves the resource alone.
    auto* stream = new (std::nothrow) MetaStream();
    if (stream == nullptr) {
        return false;
    }
    const bool compress = request->mbCompress != 0;
    const ResourceAddress address = request->mpLocation->GetAddress().MakeChild(request->mName);
    if (!stream->BeginWrite(&address, &compress) ||
        SerializeObject(stream, object, description) != MetaOpResult_Succeed) {
        delete stream;
        return false;
    }
    auto* commit = new (std::nothrow) SaveCommitJob();
    if (commit == nullptr) {
        delete stream;
        return false;
    }
    if (!commit->mReplacement.Begin(request->mpLocation, request->mName)) {
        // The commit job can go before the failure is told, since tellFailed builds the path from
        // the location and the request.
        delete commit;
        delete stream;
        tellFailed();
        return false;
    }
    commit->mpFailed = failed;
    if (failed != nullptr) {
        // The path is copied into the job because the job may run after the caller's request is
        // gone.
        commit->mFile = GetResourceFilePath(&location, location.GetResourceName(request->mName));
    }
    const float time = HandleObjectCachePolicy::GetTotalGameTime();
    // From here the write job owns the stream.
    commit->mWrite = stream->CloseAndDetachStreamAndCopyAsync(commit->mReplacement.GetStream(), 0, -1, time);
    // No write job was made, so there is nothing for the commit to depend on, and the save ends
    // here.
    if (commit->mWrite.IsEmpty()) {
        delete commit;
        delete stream;
        return false;
    }
    commit->SetPriority(JobPriority{-1, time, 0});
    // Copied before submission because Execute releases the job's own mWrite, possibly on another
    // thread as soon as the job is submitted.
    const JobHandleBase write = commit->mWrite;
    const JobHandleBase job = JobHandleBase::AdoptJob(commit);
    JobScheduler::SubmitJobWithDependencies(commit, write, false);
    // With a queue and a done function, completion is announced through the main queue. When
    // either is missing, the other branch waits for the job, so the call blocks. There done is
    // called whatever the job's result was, so it means finished, not stored.
    if (callbacks != nullptr && done != nullptr) {
        callbacks->Add(*pending, job, done, object, JobCallbacks::kMainQueue);
    } else {
        // No callback queue: finish here so that nothing is left behind unannounced.
        JobScheduler::WaitForJobs(job);
        if (done != nullptr) {
            done(object);
        }
        pending->Release();
    }
    return true;
}

// A member qualifies when it is flagged as an embedded resource, has a type, and neither the
// member nor its type is marked as not serialized. Adding and removing both use this test, so they
// pick the same members.
bool IsEmbeddedResourceMember(const MetaMemberDescription* member) {
    if (member == nullptr || (member->mFlags & MetaMemberFlag_EmbeddedResource) == 0 ||
        (member->mFlags & MetaMemberFlag_NotSerialized) != 0 || member->mpMemberType == nullptr) {
        return false;
    }
    return (member->mpMemberType->GetFlags() & MetaFlag_NotSerialized) == 0;
}

// Builds the cache name from the owner's name CRC and the member name. For CRC text 1234 and
// member mMesh the result is "1234:mMesh" Embedded Resource, quotes included. Adding and removing
// must both use it, or a record would not be found again. A null member name becomes an empty one.
Symbol MakeEmbeddedResourceName(const Symbol& ownerName, const char* memberName) {
    String text("\"");
    text += String(static_cast<uint64_t>(ownerName.GetCRC()));
    text += ":";
    text += memberName != nullptr ? memberName : "";
    text += "\" Embedded Resource";
    return Symbol(text);
}

// Gives each embedded resource member of the object its own cache record. Here userData is the
// owner's HandleObjectInfo, not a request, and only the members listed directly in the description
// are visited.
int32_t DefaultAddToCache(void* object, MetaClassDescription* description, MetaMemberDescription*,
                          void* userData) {
    auto* owner = static_cast<HandleObjectInfo*>(userData);
    if (object == nullptr || description == nullptr || owner == nullptr) {
        return MetaOpResult_Error;
    }
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (!IsEmbeddedResourceMember(member)) {
            continue;
        }
        // The embedded object is part of the owner's memory, not a separate allocation, so this
        // address is valid only as long as the owner object lives.
        void* embedded = static_cast<char*>(object) + member->mOffset;
        HandleObjectCache::SetCachedObject(MakeEmbeddedResourceName(owner->GetObjectName(), member->mpName),
                                           embedded, member->mpMemberType);
    }
    return MetaOpResult_Succeed;
}

// Counterpart of DefaultAddToCache: walks the same members and detaches their records by
// rebuilding the same names. It reads the description and not the object's contents; object is
// only checked for null.
int32_t DefaultRemoveFromCache(void* object, MetaClassDescription* description, MetaMemberDescription*,
                               void* userData) {
    auto* owner = static_cast<HandleObjectInfo*>(userData);
    if (object == nullptr || description == nullptr || owner == nullptr) {
        return MetaOpResult_Error;
    }
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (IsEmbeddedResourceMember(member)) {
            RemoveCachedObject(MakeEmbeddedResourceName(owner->GetObjectName(), member->mpName));
        }
    }
    return MetaOpResult_Succeed;
}

void RemoveCachedInfo(HandleObjectInfo* info) {
    // A record that holds no object has been detached already: removing it again would
    // drop a lock it no longer has.
    if (info == nullptr || info == HandleObjectCache::GetNullInfo() || info->GetObjectPointer() == nullptr) {
        return;
    }
    // Gives back one lock and the protection from purging, then marks the record as not loaded
    // with a load and a reload pending.
    info->SetNonPurgable(false);
    info->ModifyLockCount(-1);
    info->ClearFlags(HandleObjectInfo::eLoaded);
    info->SetFlags(HandleObjectInfo::eLoadPending | HandleObjectInfo::eReloadPending);
    // Clearing the pointer is what makes a second call harmless: with one lock, the first call
    // takes the count from 1 to 0, and the next returns at the check above without touching it.
    info->SetHandleObjectPointer(nullptr);
}

void RemoveCachedObject(const Symbol& name) {
    ResourceAddress address;
    address.InitFromNameAndScheme(name, eResourceScheme_CVCache);
    // The local handle keeps hold of the record while it is detached. A name with no usable record
    // is left to the checks in RemoveCachedInfo.
    HandleBase found = HandleObjectCache::FindHandle(address);
    RemoveCachedInfo(found.GetHandleObjectInfo());
}

int32_t DefaultDestroy(void* object, MetaClassDescription* description, MetaMemberDescription*, void*) {
    MetaClassDescription::Delete(description, object);
    return MetaOpResult_Succeed;
}

// Prefers the type's own destroy operation and falls back to a plain delete when none is
// registered. A registered operation must free the object itself, because its result is ignored
// and no delete follows.
void DestroyResourceObject(void* object, MetaClassDescription* description) {
    if (object == nullptr || description == nullptr) {
        return;
    }
    if (GetOperation(description, MetaOperation_Destroy) != nullptr) {
        PerformOperation(object, description, nullptr, MetaOperation_Destroy, nullptr);
    } else {
        MetaClassDescription::Delete(description, object);
    }
}

int32_t DefaultCopyResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    auto* request = static_cast<ResourceCopyRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    Ptr<DataStream> source;
    if (request->mpSourceLocation) {
        source = request->mpSourceLocation->OpenResource(request->mSourceName,
                                                         ResourceConcreteLocation::kOpenRead, 0);
    }
    // A source that could not be opened is passed on as null and ends as Error there, before the
    // target is touched.
    return CopyResourceFromStream(source, object, description, member, request);
}

// Reads a new object from the source, names it after the target and saves it through the type's
// save operation. The object passed in is not used. The new object stays in request->mpNewObject
// even when a later step fails, so the caller has to deal with it on Error as well.
int32_t CopyResourceFromStream(const Ptr<DataStream>& source, void*, MetaClassDescription* description,
                               MetaMemberDescription*, ResourceCopyRequest* request) {
    if (request == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    request->mpNewObject = MetaClassDescription::New(description);
    if (request->mpNewObject == nullptr) {
        return MetaOpResult_Error;
    }
    bool loaded = false;
    if (source) {
        MetaStream stream;
        const bool compress = false;
        if (stream.Attach(source, MetaStream::eMetaStream_Read, &compress)) {
            loaded = ReadObject(stream, request->mpNewObject, description) == MetaOpResult_Succeed;
        }
        stream.Close();
    }
    // A source that cannot be read must not replace the target with a default object.
    if (!loaded) {
        return MetaOpResult_Error;
    }
    // The name is set before saving, so whatever the serializers write from it already belongs to
    // the target.
    PerformOperation(request->mpNewObject, description, nullptr, MetaOperation_SetObjectName,
                     &request->mTargetName);
    if (!request->mpTargetLocation) {
        return MetaOpResult_Error;
    }
    // A new target is created so that the save may rewrite it (the stream itself is not used);
    // an existing one is left as it is until the save replaces it, and a target created here
    // goes again when the save fails.
    const Symbol targetName(request->mTargetName);
    // Remembered before the target is created, since afterwards the two cases could not be told
    // apart and a failed save might delete a resource that existed before.
    const bool created = !request->mpTargetLocation->HasResource(targetName);
    if (created && !request->mpTargetLocation->CreateResourceStream(request->mTargetName,
                                                                    ResourceConcreteLocation::kOpenWrite)) {
        return MetaOpResult_Error;
    }
    ResourceSaveRequest save;
    save.mName = targetName;
    save.mpLocation = request->mpTargetLocation;
    // Goes through the operation table and not directly to DefaultSave, so a type with its own
    // save operation is respected.
    const int32_t saved =
        PerformOperation(request->mpNewObject, description, nullptr, MetaOperation_Save, &save);
    if (saved != MetaOpResult_Succeed) {
        if (created) {
            request->mpTargetLocation->DeleteResource(targetName);
        }
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

// The request is a ResourceSaveRequest, of which only the name and the location are used; object
// and description play no part.
int32_t DefaultDeleteResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (request == nullptr || !request->mpLocation) {
        return MetaOpResult_Error;
    }
    return request->mpLocation->DeleteResource(request->mName) ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// Copies the stored bytes as they are, without creating an object, so no description is needed and
// the content keeps any name it holds inside.
bool CopyResourceBytes(ResourceCopyRequest* request) {
    if (request == nullptr || !request->mpSourceLocation || !request->mpTargetLocation) {
        return false;
    }
    Ptr<DataStream> source =
        request->mpSourceLocation->OpenResource(request->mSourceName, ResourceConcreteLocation::kOpenRead, 0);
    if (!source) {
        return false;
    }
    Ptr<DataStream> target = request->mpTargetLocation->CreateResourceStream(
        request->mTargetName, ResourceConcreteLocation::kOpenWrite);
    if (!target) {
        return false;
    }
    DataStreamCopyOp op;
    op.mpDestStream = target;
    // The whole source is requested in one operation, and its length is kept for the check at the
    // end.
    op.mLength = source->GetSize();
    op.mbFinal = true;
    op.mPriority = 1;
    // A copy that reports success must also have moved every byte: 4096 requested and 4000 copied
    // returns false.
    return source->Copy(op) && op.mCopiedCount == op.mLength;
}

} // namespace Meta
