// ResourceBundle: a resource (extension "bundle") that holds other resources as named members.
// Its file is one serialization stream: the default section holds the member table, the
// asynchronous section holds every member's stored bytes one after the other. Once the bundle
// is in the handle-object cache it publishes a location of its own (ResourceConcreteLocation_Bundle.h),
// so members are named, cached and loaded through ordinary handles as if they were files.
// Members can be created in memory, added from other locations, removed, and written back;
// writing back runs in the background and keeps the members readable meanwhile. A write goes
// to a temporary beside the target file that replaces it only once every byte was written and
// flushed (ResourceReplacement), so a write or copy that fails (a full disk) leaves the file
// at the target byte-identical; the failure is told through the write-ended hook and
// LastWriteSucceeded, and its cause through GetLastWriteFailure.
//
// Invariants:
// - Every member's name text is at most 15 characters and zero-terminated, whatever a file held.
// - A stored member (eState_Stored) with a data stream lies inside it: offset + size never
//   exceeds the stream's size, and no two members that were read share a byte (a read that
//   would break either is rejected). Shared bytes would let a small file name the same large
//   member under many names, and a load that reads each of them (a save's runtime sets) would
//   then take time and memory that grow with names times bytes.
// - While a write or copy is pending, the bundle's own cache entry carries one extra lock
//   (counted in miPendingLocks until that entry is known).
// - A failed write is retried at most kMaxWriteAttempts times in all, so shut-down, which
//   waits for every pending bundle, is never held up for ever.
//
// Lifetime: made by the class's object functions and destroyed through them; the destructor
// waits for the pending job. Every live bundle is on one process-wide list.
//
// Threads: main thread only, except that the background copy runs as a job whose completion
// runs on the main callback queue. The list of live bundles and the count of writes in
// progress may be read on any thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobHandle.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceReplacement.h"
#include "Resources/Streams/DataStream.h"

#include <atomic>
#include <cstdint>
#include <memory>

class HandleObjectInfo;
class MetaStream;
class ResourceConcreteLocation_Bundle;

class ResourceBundle {
public:
    // One member of the table.
    struct ResourceInfo {
        enum State : int32_t {
            eState_Blank = 0,      // a new slot; written back from the data stream like a stored one
            eState_Stored = 1,     // its bytes are in the data stream
            eState_Added = 2,      // added from another location's cache entry
            eState_Created = 3,    // made in memory; its cache entry stays loaded until written
            eState_FromSource = 4, // copied from the source bundle's member of the same name
        };
        static constexpr uint32_t kNameTextSize = 16;

        int32_t mState = eState_Blank;
        // The first 15 characters of the member's name, always zero-terminated.
        char mNameText[kNameTextSize] = {};
        Symbol mResNameSymbol;
        uint32_t mStreamOffset = 0;
        uint32_t mStreamSize = 0;
        // The member's cache entry, made on demand.
        HandleBase mHandle;
        MetaClassDescription* mpType = nullptr;

        // Keeps the first 15 characters of text (all zeros for null).
        void SetNameText(const char* text);
        String GetNameText() const;

        static void DescribeMeta(MetaClassBuilder<ResourceInfo>& meta);
    };

    // Upper bound of a member table read from a file.
    static constexpr int32_t kMaxMembers = 1 << 20;
    // How many times in all a background write or copy is started before it is given up.
    static constexpr int32_t kMaxWriteAttempts = 4;
    // The two members whose entries are marked, and loaded after a copy.
    static constexpr const char* kMetadataSaveName = "metadata_save.prop";
    static constexpr const char* kMetadataSlotName = "metadata_slot.prop";

    ResourceBundle();
    // Copies the described state, the location and the members' bytes; member handles are new
    // references. The original's pending write and cache entry stay the original's.
    ResourceBundle(const ResourceBundle& other);
    ResourceBundle& operator=(const ResourceBundle&) = delete;
    ~ResourceBundle();

    // --- Members ---
    // A new member of class type made in memory (or the existing member's handle). The empty
    // handle while the bundle has no location.
    HandleBase CreateResource(const String& name, MetaClassDescription* type);
    // Adds (or replaces) a member written from another location's cache entry.
    void AddResource(const HandleBase& handle);
    // Adds a member copied unchanged from the source bundle's member of the same name.
    void AddResourceFromSource(const HandleBase& handle);
    // Remove members: the last entry moves into each freed place, so member order changes.
    bool RemoveResource(const HandleBase& handle);
    int32_t RemoveResources(const Set<Symbol>& names);
    // The member's cache handle (made on demand), or the empty handle.
    HandleBase GetResource(const Symbol& name);
    String GetResourceNameText(const Symbol& name) const;
    MetaClassDescription* GetResourceType(const Symbol& name) const;
    uint64_t GetResourceCompressedSize(const Symbol& name) const;
    // Every member of class type (all members for null).
    void CollectResourceNames(Set<Symbol>& names, MetaClassDescription* type) const;
    // A stream over a stored member's bytes; null for other members and unknown names.
    Ptr<DataStream> OpenResourceStream(const Symbol& name);
    // The member of that name, or null.
    const ResourceInfo* FindMember(const Symbol& name) const;
    int32_t GetMemberCount() const { return mResourceInfo.GetSize(); }
    // index in [0, GetMemberCount()).
    const ResourceInfo& GetMember(int32_t index) const { return mResourceInfo[index]; }
    // Validating builds: every name text is zero-terminated within its 15 characters, a stored
    // member lies inside the data stream, the member table keeps its own invariants, and the
    // pending-lock and write-attempt counts stay within their bounds. Main thread.
    void Validate() const;

    // --- Data streams ---
    // Reads section 3 of stream (a complete bundle file) as the members' bytes.
    bool ReloadFromStream(const Ptr<DataStream>& stream);
    // The same from a stream in read mode; nested bundle members load theirs too.
    bool LoadDataStreams(MetaStream& stream);
    // Drops the data stream of this bundle and of its loaded nested bundles.
    void DropDataStreams();
    const Ptr<DataStream>& GetDataStream() const { return mpDataStream; }

    // --- Pending write ---
    bool HasPendingJob() const { return mPendingJob.IsSet(); }
    // Waits until the pending write's completion has run (on this thread when it had not).
    void WaitForPendingJob();
    // Whether the last background write or copy ended with the data on disk.
    bool LastWriteSucceeded() const { return mbLastWriteSucceeded; }
    // Why the last write or copy failed, as its file's location told (static text,
    // Core/Diagnostics/WriteFailure.h); null after a success or when no reason was given.
    const char* GetLastWriteFailure() const { return mpLastWriteFailure; }

    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }
    HandleObjectInfo* GetOwnEntry() const { return mpOwnEntry; }

    // --- Process-wide state ---
    // How many bundle writes and copies are running (any thread).
    static int32_t GetWritesInProgress() { return sWritesInProgress.load(); }
    static int32_t GetLiveCount();
    // Waits for the pending job of every live bundle (shut-down; main thread).
    static void WaitForAllPendingJobs();
    // The save-load manager's source bundle (whose members state-4 entries copy) and pending
    // bundle (which the next write promotes to source). Each keeps one lock on its entry.
    static void SetSourceBundle(const HandleBase& handle);
    static void SetPendingBundle(const HandleBase& handle);
    static HandleBase GetSourceBundle();
    static HandleBase GetPendingBundle();

    // Hooks, doing nothing until set (main thread). The save-load manager is told when a
    // write starts and when it ends (with whether the bytes reached their target); the
    // platform's write-retry hook runs before a failed write is started again.
    using WriteStartedHook = void (*)(ResourceBundle* bundle);
    using WriteEndedHook = void (*)(ResourceBundle* bundle, bool succeeded);
    using WriteRetryHook = void (*)(ResourceBundle* bundle, int32_t attempt);
    static void SetWriteHooks(WriteStartedHook started, WriteEndedHook ended);
    static void SetWriteRetryHook(WriteRetryHook hook);

    static void DescribeMeta(MetaClassBuilder<ResourceBundle>& meta);
    // Registers ResourceBundle, its member record and the member array, so that "bundle" files
    // and their stored class names are found; start-up runs it before any resource is read.
    static void RegisterTypes();

    // Meta-operations.
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData);
    static int32_t MetaOp_AddToCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData);
    static int32_t MetaOp_RemoveFromCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData);
    static int32_t MetaOp_Save(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    // Copy to another location: a new bundle over the source's members, whose bytes are read
    // at once (a source that cannot be read, or whose stored members have no bytes to read,
    // fails the copy, the target untouched) and then written to the target in the background.
    // A target that did not exist is created empty first and deleted again when the write
    // fails.
    static int32_t MetaOp_Copy(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static int32_t MetaOp_Delete(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static int32_t MetaOp_Succeed(void* object, MetaClassDescription*, MetaMemberDescription*,
                                  void* userData);

    // Described members. mName and mResourceInfo are not written by the generic serializer.
    int32_t mVersion = 0;
    String mName;
    DCArray<ResourceInfo> mResourceInfo;

private:
    // Whether no two members with stored bytes share a byte (empty ranges share nothing).
    static bool RangesAreDisjoint(const DCArray<ResourceInfo>& members);
    friend class ResourceConcreteLocation_Bundle;

    ResourceInfo* FindEntry(const Symbol& name);
    int32_t FindEntryIndex(const Symbol& name) const;
    // Makes the entry's handle when it is empty and the bundle has a location.
    HandleBase& EntryHandle(ResourceInfo& entry);
    void ReleaseEntry(ResourceInfo& entry);
    // Releases entry index and moves the last entry into its place.
    void RemoveEntryAt(int32_t index);
    ResourceAddress MemberAddress(const Symbol& name) const;
    int32_t SerializeWrite(MetaStream& stream);
    int32_t SerializeTable(MetaStream& stream);
    static bool HandleMissingMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                    void* userData);
    // Pending record: set (from record) or cleared, with the locks it carries; nested loaded
    // bundles follow.
    void SetPendingJob(const JobCallbackPtr* record);
    // Counts the write job in mWriteJob as in progress and has onComplete run on the main
    // queue once it ends (at once, after waiting, when there is no callback queue). False when
    // no job was made.
    bool TrackWriteJob(JobCallbackFunction onComplete);
    // Serializes the bundle into a new file in memory, reads the members from it from now on and
    // starts copying it to a temporary beside name at location (mReplacement, unless begun
    // already for this write), which the completion puts into place; announce tells the
    // save-load manager.
    int32_t WriteTo(const Ptr<ResourceConcreteLocation>& location, const Symbol& name, bool announce);
    bool StartCopy();
    // A copy's members' bytes, read from the source's data stream into memory of the copy's
    // own (the first step of MetaOp_Copy, done before the target is touched); a failed read is
    // tried again, at most kMaxWriteAttempts times in all. False when they cannot be had.
    bool ReadCopySource();
    // Has the copy's write start from the main callback queue, once the cache has bound the
    // copy to its record; pending meanwhile.
    void ScheduleCopyWrite();
    static void OnCopySourceRead(void* userData);
    static void OnWriteComplete(void* userData);
    void FinishWrite(bool succeeded);
    void Link();
    void Unlink();

    Ptr<ResourceConcreteLocation> mpLocation;
    Ptr<DataStream> mpDataStream;
    JobCallbackPtr mPendingJob;
    // The job of the copy in flight; its status is read by the completion.
    JobHandleBase mWriteJob;
    int32_t miPendingLocks = 0;
    int32_t miWriteAttempts = 0;
    bool mbLastWriteSucceeded = false;
    // Static text; set when a write or copy fails, cleared when one starts.
    const char* mpLastWriteFailure = nullptr;
    Ptr<DataStream> mpProducedStream;
    // The stream of the temporary of mReplacement while a write is in flight.
    Ptr<DataStream> mpTargetStream;
    // Where the write in flight goes; the members are read from there once it has finished.
    Ptr<ResourceConcreteLocation> mpTargetLocation;
    Symbol mTargetName;
    // The temporary the write in flight fills; committed or abandoned when the write ends.
    ResourceReplacement mReplacement;
    // Set while a copy's target is the empty file the copy created, to be deleted when the
    // write fails.
    bool mbCreatedTarget = false;
    // The bundle's own cache entry. Not counted: the entry owns this object, so a counted
    // reference would keep both alive for ever; meta-operation 73 clears it.
    HandleObjectInfo* mpOwnEntry = nullptr;
    // Running index of the older-layout member handler.
    int32_t miLegacyIndex = 0;
    // The list of live bundles; under the list lock.
    ResourceBundle* mpPrevLive = nullptr;
    ResourceBundle* mpNextLive = nullptr;

    static std::atomic<int32_t> sWritesInProgress;
};

ENGINE_TYPE_NAME(ResourceBundle);
ENGINE_TYPE_NAME_AS(ResourceBundle::ResourceInfo, "ResourceBundle::ResourceInfo");
