// HandleObjectInfo: saving through the class (and the preferences' record through the
// preferences' save), the preload clock, resource existence, uncached records, unloading on
// an unmounted location, the bookkeeping fields, loads from job threads through the main thread,
// and the reflection for scripts.
#include "HandleObjectInfoTestSupport.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Meta/Handles/IdRecordRegistry.h"

#include <gtest/gtest.h>

namespace handle_object_info_test {

TEST_F(HandleObjectInfoTest, SaveWritesThroughTheClassAndRefusesWithoutObject) {
    Location().Put("s.directres", {1, 2});
    Handle<DirectResource> handle = Named("s.directres");
    // The edit is made only in memory. The location still holds {1, 2} until Save writes the
    // object out, so finding {9, 8, 7} there proves the write.
    handle.GetObject()->mBytes = {9, 8, 7};
    EXPECT_TRUE(handle.Save());
    EXPECT_EQ(Location().Get("s.directres"), (ByteVector{9, 8, 7}));
    EXPECT_EQ(handle.GetLocation().Get(), &Location());

    Handle<DirectResource> missing = Named("not-here.directres");
    EXPECT_FALSE(missing.Save());
    // Still 1 from the first handle: with no object to write, Save fails before the class's save
    // is reached.
    EXPECT_EQ(DirectResourceCounters().mSave.load(), 1);
    EXPECT_FALSE(HandleBase().Save());
}

// The preferences' record is saved through the preferences' own save, whose answer Save
// gives; every other record still saves through its class.
struct PreferencesSaveProbe {
    // The hook is a plain function pointer with no context argument, so the test hands it the
    // record and the wanted answer through statics.
    static inline const HandleObjectInfo* spPreferences = nullptr;
    static inline bool sbAnswer = false;
    static inline int32_t sCalls = 0;
    // The return value tells whether the hook took the record, and the outcome of the save goes
    // into *saved. On false, *saved is left untouched and the record goes on to its class's save.
    static bool Save(const HandleObjectInfo* record, bool* saved) {
        if (record != spPreferences) {
            return false;
        }
        ++sCalls;
        *saved = sbAnswer;
        return true;
    }
};

TEST_F(HandleObjectInfoTest, SaveOfThePreferencesRecordGoesThroughThePreferencesSave) {
    Location().Put("prefs.directres", {1});
    Location().Put("other.directres", {2});
    Handle<DirectResource> preferences = Named("prefs.directres");
    Handle<DirectResource> other = Named("other.directres");
    ASSERT_NE(preferences.GetObject(), nullptr);
    PreferencesSaveProbe::spPreferences = preferences.GetHandleObjectInfo();
    // Statics outlive a test, so the count is reset before the hook is installed.
    PreferencesSaveProbe::sCalls = 0;
    HandleObjectInfo::SetPreferencesSave(&PreferencesSaveProbe::Save);
    // Both answers are tried, since a Save that ignored the hook's result could still pass with
    // only one of them.
    for (const bool answer : {true, false}) {
        PreferencesSaveProbe::sbAnswer = answer;
        EXPECT_EQ(preferences.Save(), answer);
    }
    EXPECT_EQ(PreferencesSaveProbe::sCalls, 2);
    // The hook replaces the class's save and does not merely run ahead of it, so the class's
    // counter has not moved.
    EXPECT_EQ(DirectResourceCounters().mSave.load(), 0);
    EXPECT_TRUE(other.Save());
    EXPECT_EQ(DirectResourceCounters().mSave.load(), 1);
    EXPECT_EQ(PreferencesSaveProbe::sCalls, 2);
    // The hook is set for the whole process. Left in place, it would go on comparing later records
    // with a pointer this test no longer keeps alive. With it cleared, the same record falls back
    // to its class's save and the counter goes from 1 to 2.
    HandleObjectInfo::SetPreferencesSave(nullptr);
    EXPECT_TRUE(preferences.Save());
    EXPECT_EQ(DirectResourceCounters().mSave.load(), 2);
}

// A record names its preload clock by id; the clock is found while it is registered.
TEST_F(HandleObjectInfoTest, PreloadClockIsFoundByTheRecordsClockId) {
    Handle<DirectResource> handle = Named("clocked.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    EXPECT_EQ(info->GetPreloadClock(), nullptr); // id 0
    IdRecord clock;
    IdRecordRegistry::Register(&clock);
    info->SetPreloadTimes(0.0f, 2.0f, clock.mId);
    {
        // The registry's lock is held while the returned pointer is in use. The lookups that
        // expect null have no pointer to protect and go without it.
        CriticalSectionScope scope(&IdRecordRegistry::GetLock());
        EXPECT_EQ(info->GetPreloadClock(), &clock);
    }
    // The clock is a local, so it must leave the registry before it is destroyed. The record still
    // carries the id, which now finds nothing rather than a stale pointer.
    IdRecordRegistry::Unregister(&clock);
    EXPECT_EQ(info->GetPreloadClock(), nullptr);
}

TEST_F(HandleObjectInfoTest, ResourceExistsAsksTheClass) {
    Location().Put("e.directres", {1});
    EXPECT_TRUE(Named("e.directres").GetHandleObjectInfo()->ResourceExists());
    EXPECT_FALSE(Named("gone.directres").GetHandleObjectInfo()->ResourceExists());
    // Existence is answered without opening the resource for reading.
    EXPECT_EQ(Location().OpenReads(), 0);
}

TEST_F(HandleObjectInfoTest, UncachedRecordDiesWithItsLastHandle) {
    // Passing true below gives the record ownership, so the object has to come from the heap and
    // is not deleted here.
    auto* owned = new DirectResource();
    {
        HandleBase handle = HandleObjectCache::CreateUncachedInfo(
            Symbol("u1"), owned, GetMetaClassDescription<DirectResource>(), true);
        EXPECT_TRUE(handle.IsUncached());
        EXPECT_TRUE(handle.IsLoaded());
        EXPECT_EQ(handle.GetObject(), owned);
        HandleBase copy = handle;
        // Just the two handles: a cached record would have one more reference, held by the cache.
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetRefCount(), 2);
        EXPECT_EQ(HandleObjectCache::Count(), 0);
    }
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);

    // This one lives on the stack, so a record that destroyed it would cause a second destruction
    // at the end of the test.
    DirectResource kept;
    {
        HandleBase handle = HandleObjectCache::CreateUncachedInfo(
            Symbol("u2"), &kept, GetMetaClassDescription<DirectResource>(), false);
    }
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 1); // not the owner: left alone
}

TEST_F(HandleObjectInfoTest, UnloadOnAnUnmountedLocationFindsTheResourceElsewhere) {
    Location().Put("m.directres", {1});
    Handle<DirectResource> handle = Named("m.directres");
    ASSERT_NE(handle.GetObject(), nullptr);
    MemoryLocation other("<Other>/");
    other.Put("m.directres", {2});
    Location().SetMounted(false);
    EXPECT_TRUE(handle.GetHandleObjectInfo()->UnloadObject());
    // Checked before the next GetObject, which shows that the unload itself rebinds the record and
    // not the later load.
    EXPECT_EQ(handle.GetLocation().Get(), &other);
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mBytes, ByteVector{2});
    Location().SetMounted(true);
    // The record must let go of <Other>/ before that location dies.
    EXPECT_TRUE(HandleObjectCache::RemoveHandle(handle));
    EXPECT_EQ(other.GetRefCount(), 0);
}

TEST(HandleObjectInfoFields, SizeFlagsAndPreloadBookkeeping) {
    HandleObjectInfo* info = new HandleObjectInfo(ResourceAddress(), nullptr, nullptr, false);
    // The handle's reference keeps the record alive, so info is valid only as long as keep is.
    HandleBase keep(info);

    // Sizes round up to whole KB and stop at 65535: 1025 bytes give 2, and 65536 KB is the first
    // size past the limit. The last row catches rounding that adds 1023 before dividing, which
    // would wrap to 1022 and give 0.
    const struct {
        uint64_t mBytes;
        uint32_t mKB;
    } sizes[] = {{0, 0},
                 {1, 1},
                 {1024, 1},
                 {1025, 2},
                 {65535ull * 1024, 65535},
                 {65536ull * 1024, 65535},
                 {UINT64_MAX, 65535}};
    for (const auto& size : sizes) {
        info->SetSizeBytes(size.mBytes);
        EXPECT_EQ(info->miSizeKB, size.mKB) << size.mBytes;
    }

    info->SetFlags(Info::eMarked | Info::eLoaded);
    // The answer is the flags from before the call without the non-purgable bit, so the second
    // call gives the same value although the bit is set by then.
    EXPECT_EQ(info->SetNonPurgable(true), Info::eMarked | Info::eLoaded);
    EXPECT_EQ(info->SetNonPurgable(true), Info::eMarked | Info::eLoaded); // bit 0x1 masked out
    EXPECT_TRUE(info->HasFlags(Info::eNonPurgable));
    info->SetNonPurgable(false);
    info->SetMarkedFlag(false);
    EXPECT_EQ(info->GetFlags(), +Info::eLoaded);

    // Preload batches: the counter starts at 1.
    const int32_t batch = HandleObjectCache::GetPreloadBatch();
    info->KeepForPreloadBatches(2, 0);
    EXPECT_EQ(info->miKeepUntilBatch, batch + 2);
    info->KeepForPreloadBatches(1, 0);
    EXPECT_EQ(info->miKeepUntilBatch, batch + 2); // never lowered
    EXPECT_FALSE(info->IsPreloadExpired());
    HandleObjectCache::AdvancePreloadBatch(3);
    // With the counter at 1 the record is kept until 1 + 2 = 3, which is the 3 compared here.
    EXPECT_EQ(info->IsPreloadExpired(), HandleObjectCache::GetPreloadBatch() >= 3);
    // The batch counter is shared by all records, so the advance is taken back for the tests that
    // follow.
    HandleObjectCache::AdvancePreloadBatch(-3);

    info->SetPreloadTimes(5.0f, 1.0f, 7);
    info->SetPreloadTimes(6.0f, 2.0f, 8); // a later time does not replace an earlier one
    EXPECT_EQ(info->mfPreloadTime, 5.0f);
    // The clock's time and id were replaced by the second call even though the preload time was
    // not.
    EXPECT_EQ(info->mfPreloadClockTime, 2.0f);
    EXPECT_EQ(info->miPreloadClockId, 8);
    info->SetPreloadTimes(3.0f, 0.0f, 0);
    EXPECT_EQ(info->mfPreloadTime, 3.0f);
    // A time of zero counts as none given. Taken as an ordinary earlier time, it would replace 3.
    info->SetPreloadTimes(0.0f, 0.0f, 0);
    EXPECT_EQ(info->mfPreloadTime, 3.0f);
}

// A job thread's GetObject has the main thread load the record and returns after it has run.
TEST_F(HandleObjectInfoTest, JobThreadLoadRunsOnTheMainThread) {
    MTQueuedActionQueues::Initialize();
    Location().Put("j.directres", {4, 5});
    Handle<DirectResource> handle = Named("j.directres");
    std::atomic<bool> done{false};
    DirectResource* seen = nullptr;
    std::thread worker([&] {
        Handle<DirectResource> mine = handle;
        seen = mine.GetObject();
        done = true;
    });
    // The main thread has to run queued actions here before it joins. The worker is blocked in
    // GetObject until the load has run on this thread, so joining first would leave each waiting
    // for the other.
    while (!done.load()) {
        MTQueuedActionQueues::ProcessFirst(6);
        std::this_thread::yield();
    }
    worker.join();
    // The plain pointer is read only after the join, which orders the worker's write before this
    // read.
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen, handle.GetHandleObjectInfo()->GetObjectPointer());
    EXPECT_EQ(Location().OpenReads(), 1);
    MTQueuedActionQueues::Shutdown();
}

TEST_F(HandleObjectInfoTest, ReflectionForScripts) {
    MetaClassDescription* type = GetMetaClassDescription<HandleObjectInfo>();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(MetaClassDescription::New(type), nullptr); // records are made only by the cache
    ASSERT_NE(MetaClassDescription::FindMember(type, "mObjectName"), nullptr);
    MetaMemberDescription* flags = MetaClassDescription::FindMember(type, "mFlags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->mpMemberType, GetMetaClassDescription<Flags>());

    Handle<DirectResource> handle("script.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // The text form of a record is its name's CRC in decimal, not the name itself.
    const String decimal(std::to_string(Symbol("script.directres").GetCRC()).c_str());
    String text;
    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_ToString, &text), 1);
    EXPECT_EQ(text, decimal);
    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_GetObjectName, &text), 1);
    EXPECT_EQ(text, String((std::string("Cached Object: ") + decimal.c_str()).c_str()));

    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_AttachScriptObject, nullptr), 1);
    EXPECT_EQ(info->miScriptRefCount, 1);
    // The cache and the handle hold two references and the script object adds a third, which
    // detaching gives back.
    EXPECT_EQ(info->GetRefCount(), 3);
    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_DetachScriptObject, nullptr), 1);
    EXPECT_EQ(info->miScriptRefCount, 0);
    EXPECT_EQ(info->GetRefCount(), 2);
}

} // namespace handle_object_info_test
