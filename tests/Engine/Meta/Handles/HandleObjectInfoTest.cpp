// HandleObjectInfo: loading on first use, failure and revert, unloading rules, and attaching
// objects made elsewhere. Saving, uncached records, the bookkeeping fields, loads from job
// threads and the reflection for scripts are in HandleObjectInfoRecordsTest.cpp.
#include "HandleObjectInfoTestSupport.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

namespace handle_object_info_test {

// Drives single records through their states, mostly by way of handles made from a name, and reads
// the outcome from the record's flags, the in-memory location's open count and the counters that
// DirectResource's own operations raise. The fixture builds a new cache and location and zeroes
// those counters before each test, so the expected counts are absolute. The live-object count and
// the hand-advanced frame are not reset: an object leaked by one test shows up in the live counts
// of later ones. Tests that set a flag by hand must put it back, because teardown validates the
// whole cache.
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

    // The frame counter starts at 100, so a last-used value of 321 can only have been stamped by
    // the load below.
    TestFrame() = 321;
    DirectResource* object = first.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mBytes, (ByteVector{1, 2, 3}));
    EXPECT_EQ(second.GetObject(), object);
    EXPECT_EQ(Location().OpenReads(), 1);
    EXPECT_EQ(DirectResourceCounters().mAddToCache.load(), 1);
    // Comparing the whole masked state shows that the pending bit has gone and no other load-state
    // bit was left behind. The unary plus makes the flag a plain integer for EXPECT_EQ.
    EXPECT_EQ(info->GetFlags() & Info::kLoadStateMask, +Info::eLoaded);
    EXPECT_EQ(info->miLastUsedFrame.load(), 321);
    // Three bytes are recorded as 1 KB, so a small object does not count as zero.
    EXPECT_EQ(info->miSizeKB, 1u);
    EXPECT_GE(info->miKeepUntilBatch, HandleObjectCache::GetPreloadBatch());
}

TEST_F(HandleObjectInfoTest, FailedLoadStaysFailedUntilReverted) {
    // A first byte of 0xFF makes DirectResource::Open report failure after it has already handed
    // over an object, which leaves the record something to clean up.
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
    // Moving the frame on makes a wrongly written stamp visible; with the frame unchanged, the
    // comparison below would pass either way.
    TestFrame() = stamped + 50;
    const int32_t opens = Location().OpenReads();
    EXPECT_FALSE(info->Load(BlowfishPtr()));
    EXPECT_EQ(info->miLastUsedFrame.load(), stamped);
    EXPECT_EQ(handle.GetObject(), nullptr);
    EXPECT_EQ(Location().OpenReads(), opens);

    // New bytes at the location do not clear the failed state; the handle has to be reverted
    // before they are read.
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
    // With this flag set the record looks like one in the middle of its own load. Load must then
    // answer false without opening the resource again and leave the flag to whoever set it.
    info->SetFlags(Info::eLoading); // as during its own read
    EXPECT_FALSE(info->Load(BlowfishPtr()));
    EXPECT_TRUE(info->HasFlags(Info::eLoading));
    EXPECT_EQ(Location().OpenReads(), 0);
    // The record is still marked pending from its creation, so once the flag is gone the next use
    // loads it normally.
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
    // From here on the old pointer may not be followed: the object behind it is destroyed by the
    // reload.
    EXPECT_TRUE(handle.Revert());
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_EQ(handle.GetObject()->mBytes, ByteVector{2});
    // One removal, one destruction and one live object together show that the old object left
    // through both operations and that just its replacement remains.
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

    // Each case sets one protecting condition and takes it back. The lambdas capture nothing,
    // which is what lets them convert to plain function pointers.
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
    // The object stays loaded and the frame does not advance during the loop, so "drawn this
    // frame" remains true while it is tested.
    for (const Case& c : cases) {
        c.mApply(info);
        EXPECT_FALSE(info->UnloadObject()) << c.mWhat;
        EXPECT_NE(info->GetObjectPointer(), nullptr) << c.mWhat;
        // Without the undo, later cases would be refused for an earlier case's reason, and the
        // real unload below would fail too.
        c.mUndo(info);
    }
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 0);

    // Nonzero values are planted so that the zeros checked after the unload prove a reset.
    info->mfPreloadTime = 2.0f;
    info->miPreloadClockId = 4;
    EXPECT_TRUE(info->IsUnloadable());
    // The handle is still alive here: a reference alone does not keep the object in memory, while
    // the lock in the first case did.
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
    // One open for the first load and one for this reload.
    EXPECT_EQ(Location().OpenReads(), 2);
    EXPECT_FALSE(info->HasFlags(Info::eReloadPending | Info::eObjectReleased));
}

TEST_F(HandleObjectInfoTest, UnloadingAnObjectOwnedElsewhereOnlyDetachesIt) {
    // This object lives on the stack, so running the destroy operation on it, which calls delete,
    // would be an error. The false passed below marks the record as not the owner.
    DirectResource outside;
    HandleBase handle = HandleObjectCache::AddNamedObject(&outside, GetMetaClassDescription<DirectResource>(),
                                                          false, Symbol("outside.directres"));
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_TRUE(info->HasFlags(Info::eNotOwner | Info::eMemoryOnly | Info::eLoaded));
    EXPECT_FALSE(info->IsUnloadable()); // no pass touches it
    EXPECT_TRUE(info->UnloadObject());  // but an explicit unload detaches
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 0);
    // Detaching still runs the remove-from-cache operation; just the destruction is left out. The
    // one live object is the local itself.
    EXPECT_EQ(DirectResourceCounters().mRemoveFromCache.load(), 1);
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 1);
}

TEST_F(HandleObjectInfoTest, SetObjectAttachesOnceAndKeepsALoadedObject) {
    Handle<DirectResource> handle = Named("late.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // Allocated with new and not deleted here, because the record takes ownership and its destroy
    // operation deletes it.
    auto* made = new DirectResource();
    EXPECT_TRUE(info->SetObject(made, 5000));
    EXPECT_EQ(info->GetObjectPointer(), made);
    // 5000 bytes are about 4.9 units of 1024 and are recorded as 5, not cut down to 4.
    EXPECT_EQ(info->miSizeKB, 5u);
    EXPECT_EQ(info->GetFlags() & Info::kLoadStateMask, +Info::eLoaded);

    DirectResource other;
    // True does not mean that the passed object was taken: the record keeps the one it has, and
    // its size. A caller that needs to know must compare GetObjectPointer, and still owns an
    // object that was turned away.
    EXPECT_TRUE(info->SetObject(&other, 1));
    EXPECT_EQ(info->GetObjectPointer(), made);
    EXPECT_EQ(info->miSizeKB, 5u);
    EXPECT_EQ(DirectResourceCounters().mAddToCache.load(), 1);
    info->Validate();
}

// Flags that contradict the record's place or its object, set behind the cache's back.
TEST_F(HandleObjectInfoTest, ValidateFindsFlagsThatContradictTheRecord) {
    Location().Put("v.directres", {1});
    Handle<DirectResource> handle = Named("v.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(handle.GetObject(), nullptr);
    info->Validate();
    HandleObjectCache::Validate();
    // The record still sits in a bucket of the cache, so it is the cache's validation, which looks
    // at buckets, that has to notice this flag.
    info->SetFlags(Info::eUncached);
    EXPECT_CHECK_FAILS(HandleObjectCache::Validate(), "an uncached record is in no bucket");
    info->ClearFlags(Info::eUncached);
    info->ClearFlags(Info::eLoaded);
    EXPECT_CHECK_FAILS(info->Validate(), "a record with an attached object is marked loaded");
    // Restored because the fixture validates the cache again during teardown.
    info->SetFlags(Info::eLoaded);
}

} // namespace handle_object_info_test
