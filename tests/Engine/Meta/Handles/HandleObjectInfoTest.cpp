// HandleObjectInfo: loading on first use, failure and revert, unloading rules, attaching
// objects made elsewhere, saving, uncached records, and the bookkeeping fields.

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace handle_object_info_test {

using namespace handle_test;

using Info = HandleObjectInfo;

class HandleObjectInfoTest : public CacheFixture {
protected:
    Handle<DirectResource> Named(const char* name) { return Handle<DirectResource>(name); }
};

TEST_F(HandleObjectInfoTest, LoadsOnceOnFirstUseAndSharesTheObject) {
    Location().Put("a.directres", {1, 2, 3});
    Handle<DirectResource> first = Named("a.directres");
    Handle<DirectResource> second = Named("a.directres");
    HandleObjectInfo* info = first.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, second.GetHandleObjectInfo());
    EXPECT_EQ(info->GetRefCount(), 3); // two handles and the cache
    EXPECT_TRUE(info->HasFlags(Info::eLoadPending | Info::eSearchPath | Info::eInCache));
    EXPECT_EQ(info->GetLocation().Get(), &Location()); // found through the search path at creation
    EXPECT_EQ(Location().OpenReads(), 0);              // nothing read before first use

    TestFrame() = 321;
    DirectResource* object = first.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mBytes, (ByteVector{1, 2, 3}));
    EXPECT_EQ(second.GetObject(), object);
    EXPECT_EQ(Location().OpenReads(), 1);
    EXPECT_EQ(DirectResourceCounters().mAddToCache.load(), 1);
    EXPECT_EQ(info->GetFlags() & Info::kLoadStateMask, +Info::eLoaded);
    EXPECT_EQ(info->miLastUsedFrame.load(), 321);
    EXPECT_EQ(info->miSizeKB, 1u);
    EXPECT_GE(info->miKeepUntilBatch, HandleObjectCache::GetPreloadBatch());
}

TEST_F(HandleObjectInfoTest, FailedLoadStaysFailedUntilReverted) {
    Location().Put("bad.directres", {0xFF, 1});
    Handle<DirectResource> handle = Named("bad.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    EXPECT_EQ(handle.GetObject(), nullptr);
    EXPECT_TRUE(info->HasFlags(Info::eLoadFailed));
    EXPECT_FALSE(info->HasFlags(Info::eLoaded | Info::eLoading));
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0); // the half-made object was destroyed
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 1);

    // A failed record answers at once: no open, no new stamps.
    const int32_t stamped = info->miLastUsedFrame.load();
    TestFrame() = stamped + 50;
    const int32_t opens = Location().OpenReads();
    EXPECT_FALSE(info->Load(BlowfishPtr()));
    EXPECT_EQ(info->miLastUsedFrame.load(), stamped);
    EXPECT_EQ(handle.GetObject(), nullptr);
    EXPECT_EQ(Location().OpenReads(), opens);

    Location().Put("bad.directres", {7});
    EXPECT_TRUE(handle.Revert());
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mBytes, ByteVector{7});
    EXPECT_FALSE(info->HasFlags(Info::eLoadFailed));
}

TEST_F(HandleObjectInfoTest, MissingResourceFailsAndAReloadingRecordAnswersFalse) {
    Handle<DirectResource> missing = Named("nowhere.directres");
    EXPECT_EQ(missing.GetObject(), nullptr);
    EXPECT_TRUE(missing.GetHandleObjectInfo()->HasFlags(Info::eLoadFailed));

    Location().Put("busy.directres", {1});
    Handle<DirectResource> busy = Named("busy.directres");
    HandleObjectInfo* info = busy.GetHandleObjectInfo();
    info->SetFlags(Info::eLoading); // as during its own read
    EXPECT_FALSE(info->Load(BlowfishPtr()));
    EXPECT_TRUE(info->HasFlags(Info::eLoading));
    EXPECT_EQ(Location().OpenReads(), 0);
    info->ClearFlags(Info::eLoading);
    EXPECT_NE(busy.GetObject(), nullptr);
}

TEST_F(HandleObjectInfoTest, RevertDestroysTheOldObjectAndReadsAgain) {
    Location().Put("r.directres", {1});
    Handle<DirectResource> handle = Named("r.directres");
    DirectResource* before = handle.GetObject();
    ASSERT_NE(before, nullptr);
    Location().Put("r.directres", {2});
    handle.GetHandleObjectInfo()->MarkForRevert();
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetObjectPointer(), before); // kept until the next load
    EXPECT_TRUE(handle.Revert());
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mBytes, ByteVector{2});
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mRemoveFromCache.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 1);
}

TEST_F(HandleObjectInfoTest, UnloadRefusesProtectedRecords) {
    Location().Put("u.directres", {1});
    Handle<DirectResource> handle = Named("u.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    EXPECT_FALSE(info->UnloadObject()); // nothing attached yet
    ASSERT_NE(handle.GetObject(), nullptr);

    struct Case {
        const char* mWhat;
        void (*mApply)(HandleObjectInfo*);
        void (*mUndo)(HandleObjectInfo*);
    };
    const Case cases[] = {
        {"locked", [](Info* i) { i->ModifyLockCount(1); }, [](Info* i) { i->ModifyLockCount(-1); }},
        {"drawn this frame", [](Info* i) { i->StampRendered(); },
         [](Info* i) { i->miLastRenderedFrame.store(-1); }},
        {"non-purgable", [](Info* i) { i->SetNonPurgable(true); }, [](Info* i) { i->SetNonPurgable(false); }},
        {"load pending", [](Info* i) { i->SetFlags(Info::eLoadPending); },
         [](Info* i) { i->ClearFlags(Info::eLoadPending); }},
        {"failed", [](Info* i) { i->SetFlags(Info::eLoadFailed); },
         [](Info* i) { i->ClearFlags(Info::eLoadFailed); }},
    };
    for (const Case& c : cases) {
        c.mApply(info);
        EXPECT_FALSE(info->UnloadObject()) << c.mWhat;
        EXPECT_NE(info->GetObjectPointer(), nullptr) << c.mWhat;
        c.mUndo(info);
    }
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 0);

    info->mfPreloadTime = 2.0f;
    info->miPreloadClockId = 4;
    EXPECT_TRUE(info->IsUnloadable());
    EXPECT_TRUE(info->UnloadObject());
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
    EXPECT_EQ(info->GetFlags() & Info::kLoadStateMask,
              Info::eLoadPending | Info::eReloadPending | Info::eObjectReleased);
    EXPECT_EQ(info->mfPreloadTime, 0.0f);
    EXPECT_EQ(info->miPreloadClockId, 0);
    EXPECT_EQ(DirectResourceCounters().mRemoveFromCache.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);

    // The next use reads it again.
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(Location().OpenReads(), 2);
    EXPECT_FALSE(info->HasFlags(Info::eReloadPending | Info::eObjectReleased));
}

TEST_F(HandleObjectInfoTest, UnloadingAnObjectOwnedElsewhereOnlyDetachesIt) {
    DirectResource outside;
    HandleBase handle = HandleObjectCache::AddNamedObject(&outside, GetMetaClassDescription<DirectResource>(),
                                                          false, Symbol("outside.directres"));
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_TRUE(info->HasFlags(Info::eNotOwner | Info::eMemoryOnly | Info::eLoaded));
    EXPECT_FALSE(info->IsUnloadable()); // no pass touches it
    EXPECT_TRUE(info->UnloadObject());  // but an explicit unload detaches
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 0);
    EXPECT_EQ(DirectResourceCounters().mRemoveFromCache.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 1);
}

TEST_F(HandleObjectInfoTest, SetObjectAttachesOnceAndKeepsALoadedObject) {
    Handle<DirectResource> handle = Named("late.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    auto* made = new DirectResource();
    EXPECT_TRUE(info->SetObject(made, 5000));
    EXPECT_EQ(info->GetObjectPointer(), made);
    EXPECT_EQ(info->miSizeKB, 5u);
    EXPECT_EQ(info->GetFlags() & Info::kLoadStateMask, +Info::eLoaded);

    DirectResource other;
    EXPECT_TRUE(info->SetObject(&other, 1));
    EXPECT_EQ(info->GetObjectPointer(), made);
    EXPECT_EQ(info->miSizeKB, 5u);
    EXPECT_EQ(DirectResourceCounters().mAddToCache.load(), 1);
}

TEST_F(HandleObjectInfoTest, SaveWritesThroughTheClassAndRefusesWithoutObject) {
    Location().Put("s.directres", {1, 2});
    Handle<DirectResource> handle = Named("s.directres");
    handle.GetObject()->mBytes = {9, 8, 7};
    EXPECT_TRUE(handle.Save());
    EXPECT_EQ(Location().Get("s.directres"), (ByteVector{9, 8, 7}));
    EXPECT_EQ(handle.GetLocation().Get(), &Location());

    Handle<DirectResource> missing = Named("not-here.directres");
    EXPECT_FALSE(missing.Save());
    EXPECT_EQ(DirectResourceCounters().mSave.load(), 1);
    EXPECT_FALSE(HandleBase().Save());
}

TEST_F(HandleObjectInfoTest, ResourceExistsAsksTheClass) {
    Location().Put("e.directres", {1});
    EXPECT_TRUE(Named("e.directres").GetHandleObjectInfo()->ResourceExists());
    EXPECT_FALSE(Named("gone.directres").GetHandleObjectInfo()->ResourceExists());
    EXPECT_EQ(Location().OpenReads(), 0);
}

TEST_F(HandleObjectInfoTest, UncachedRecordDiesWithItsLastHandle) {
    auto* owned = new DirectResource();
    {
        HandleBase handle = HandleObjectCache::CreateUncachedInfo(
            Symbol("u1"), owned, GetMetaClassDescription<DirectResource>(), true);
        EXPECT_TRUE(handle.IsUncached());
        EXPECT_TRUE(handle.IsLoaded());
        EXPECT_EQ(handle.GetObject(), owned);
        HandleBase copy = handle;
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetRefCount(), 2);
        EXPECT_EQ(HandleObjectCache::Count(), 0);
    }
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);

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
    HandleBase keep(info);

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
    EXPECT_EQ(info->IsPreloadExpired(), HandleObjectCache::GetPreloadBatch() >= 3);
    HandleObjectCache::AdvancePreloadBatch(-3);

    info->SetPreloadTimes(5.0f, 1.0f, 7);
    info->SetPreloadTimes(6.0f, 2.0f, 8); // a later time does not replace an earlier one
    EXPECT_EQ(info->mfPreloadTime, 5.0f);
    EXPECT_EQ(info->mfPreloadClockTime, 2.0f);
    EXPECT_EQ(info->miPreloadClockId, 8);
    info->SetPreloadTimes(3.0f, 0.0f, 0);
    EXPECT_EQ(info->mfPreloadTime, 3.0f);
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
    while (!done.load()) {
        MTQueuedActionQueues::ProcessFirst(6);
        std::this_thread::yield();
    }
    worker.join();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen, handle.GetHandleObjectInfo()->GetObjectPointer());
    EXPECT_EQ(Location().OpenReads(), 1);
    MTQueuedActionQueues::Shutdown();
}

} // namespace handle_object_info_test

namespace handle_object_info_test {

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
    const String decimal(std::to_string(Symbol("script.directres").GetCRC()).c_str());
    String text;
    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_ToString, &text), 1);
    EXPECT_EQ(text, decimal);
    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_GetObjectName, &text), 1);
    EXPECT_EQ(text, String((std::string("Cached Object: ") + decimal.c_str()).c_str()));

    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_AttachScriptObject, nullptr), 1);
    EXPECT_EQ(info->miScriptRefCount, 1);
    EXPECT_EQ(info->GetRefCount(), 3);
    EXPECT_EQ(Meta::PerformOperation(info, type, nullptr, MetaOperation_DetachScriptObject, nullptr), 1);
    EXPECT_EQ(info->miScriptRefCount, 0);
    EXPECT_EQ(info->GetRefCount(), 2);
}

} // namespace handle_object_info_test
