// The handle-object cache's walks (in bucket order, resumable), and deleting and copying
// resources through it.
#include "HandleObjectCacheTestSupport.h"

#include <gtest/gtest.h>

namespace handle_object_cache_test {

// Forty records are made, walked for order, thinned to twenty by the visitor's erase answer, and
// walked once more with a visitor that stops at once. The exact counts rely on the cache holding
// no other record when the test begins.
TEST_F(HandleObjectCacheTest, ForEachVisitsInBucketOrderAndErases) {
    // These handles hold a reference to each record, so clearing one later leaves its record
    // referenced by the cache alone.
    std::vector<HandleBase> kept;
    for (int i = 0; i < 40; ++i) {
        kept.push_back(
            HandleObjectCache::FindOrCreateInfo(Plain(("w" + std::to_string(i)).c_str()), Direct()));
    }
    EXPECT_EQ(HandleObjectCache::Count(), 40);

    std::vector<uint64_t> seen;
    HandleObjectCache::ForEach(
        [](HandleObjectInfo* info, void* context) -> int32_t {
            static_cast<std::vector<uint64_t>*>(context)->push_back(info->mObjectName.GetCRC());
            return HandleObjectCache::eVisit_Continue;
        },
        &seen);
    ASSERT_EQ(seen.size(), 40u);
    for (size_t i = 1; i < seen.size(); ++i) {
        const uint64_t before = seen[i - 1];
        const uint64_t after = seen[i];
        // The bucket is the low three bits of the name's CRC, and CRCs rise within a bucket. So
        // 0x10 (bucket 0) comes before 0x09 (bucket 1) although it is the larger number, while
        // 0x09 comes before 0x11 because both are in bucket 1.
        EXPECT_TRUE((before & 7) < (after & 7) || ((before & 7) == (after & 7) && before <= after));
    }

    // Erase the records only the cache holds (every other one), stopping nowhere.
    for (size_t i = 0; i < kept.size(); i += 2) {
        // Clears indices 0, 2, ... 38, twenty handles in all; the odd ones keep their records
        // alive.
        kept[i].Clear();
    }
    HandleObjectCache::ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            // The visitor doesn't remove the record itself: it returns the erase answer and the
            // walk does the removal, then carries on with the next record.
            return HandleObjectCache::IsUnreferenced(info) ? HandleObjectCache::eVisit_Erase
                                                           : HandleObjectCache::eVisit_Continue;
        },
        nullptr);
    EXPECT_EQ(HandleObjectCache::Count(), 20);

    int32_t visits = 0;
    HandleObjectCache::ForEach(
        [](HandleObjectInfo*, void* context) -> int32_t {
            ++*static_cast<int32_t*>(context);
            return HandleObjectCache::eVisit_Stop;
        },
        &visits);
    EXPECT_EQ(visits, 1);
}

TEST_F(HandleObjectCacheTest, ResumableWalkReachesEveryRecordInTurn) {
    std::vector<HandleBase> kept;
    for (int i = 0; i < 50; ++i) {
        kept.push_back(
            HandleObjectCache::FindOrCreateInfo(Plain(("z" + std::to_string(i)).c_str()), Direct()));
    }
    // A visitor that stops after every record: each call visits exactly one, and fifty calls
    // reach all fifty (the walk never restarts a bucket it has finished).
    std::set<HandleObjectInfo*> visited;
    // The cursor carries the position from one call to the next, so the same one must be passed
    // each time.
    HandleObjectCache::Cursor cursor;
    int32_t calls = 0;
    bool finished = false;
    // The limit of 200 calls makes a walk that never advances fail the checks below instead of
    // hanging the test.
    while (!finished && calls < 200) {
        ++calls;
        finished = HandleObjectCache::ForEachResumable(
            cursor,
            [](HandleObjectInfo* info, void* context) -> int32_t {
                static_cast<std::set<HandleObjectInfo*>*>(context)->insert(info);
                return HandleObjectCache::eVisit_Stop;
            },
            &visited);
    }
    EXPECT_TRUE(finished);
    // Each call visits at most one record, so fifty distinct records in fifty-one calls, the last
    // of them empty, also means that none was visited twice.
    EXPECT_EQ(visited.size(), 50u);
    EXPECT_EQ(calls, 51); // the last call finds nothing more and reports the end

    // A fresh cursor starts from the first bucket again. With a visitor that never stops, a single
    // call covers all fifty records and reports the end.
    cursor = {};
    int32_t count = 0;
    EXPECT_TRUE(HandleObjectCache::ForEachResumable(
        cursor,
        [](HandleObjectInfo*, void* context) -> int32_t {
            ++*static_cast<int32_t*>(context);
            return HandleObjectCache::eVisit_Continue;
        },
        &count));
    EXPECT_EQ(count, 50);
}

TEST_F(HandleObjectCacheTest, DeleteResourceRemovesTheBytesAndTheRecord) {
    Location().Put("d.directres", {1});
    Handle<DirectResource> handle("d.directres");
    ASSERT_NE(handle.GetObject(), nullptr);
    // Marked non-purgable first, to show that the flag does not hold back an explicit delete.
    handle.GetHandleObjectInfo()->SetNonPurgable(true);
    EXPECT_TRUE(HandleObjectCache::DeleteResource(handle));
    // The call empties the handle passed to it, which is why the record can be gone while the
    // variable is still in scope.
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_EQ(Location().Deletes(), 1);
    EXPECT_FALSE(Location().HasResource(Symbol("d.directres")));
    EXPECT_EQ(HandleObjectCache::Count(), 0);
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);
    EXPECT_FALSE(HandleObjectCache::DeleteResource(handle)); // empty

    // A delete the location refuses keeps the record and its object.
    Location().Put("keep.directres", {2});
    Handle<DirectResource> kept("keep.directres");
    Handle<DirectResource> second = kept;
    ASSERT_NE(kept.GetObject(), nullptr);
    // Takes the bytes away without going through the cache, so the location has nothing left to
    // delete and the call fails.
    Location().Remove("keep.directres");
    EXPECT_FALSE(HandleObjectCache::DeleteResource(second));
    // Checked through the other handle to the same record: the object must still be there for
    // every holder after the refusal.
    EXPECT_TRUE(kept.IsLoaded());
    EXPECT_EQ(HandleObjectCache::Count(), 1);
}

TEST_F(HandleObjectCacheTest, CopyToAnotherLocationBindsTheNewObjectThere) {
    MemoryLocation target("<CopyTarget>/");
    Location().Put("from.directres", {5, 6});
    {
        // The handles live in an inner scope so that their references are gone before the flush
        // and the reference count check on the target.
        Handle<DirectResource> handle("from.directres");
        // The parent of a throwaway child "x" is the target location's own address, which is the
        // form the address string takes for its place.
        const ResourceAddressString to(eResourceScheme_File, String("to.directres"),
                                       target.GetAddress().MakeChild(Symbol("x")).mpParent);
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        EXPECT_EQ(target.Get("to.directres"), (ByteVector{5, 6}));
        Handle<DirectResource> copy;
        copy.SetObjectFromAddress(target.GetAddress().MakeChild(Symbol("to.directres")),
                                  GetMetaClassDescription<DirectResource>());
        // Loaded before any GetObject call on this handle, so the copy itself bound the object to
        // the record.
        ASSERT_TRUE(copy.IsLoaded());
        EXPECT_EQ(copy.GetObject()->mBytes, (ByteVector{5, 6}));
        EXPECT_TRUE(copy.GetHandleObjectInfo()->HasFlags(Info::eNonPurgable));
        EXPECT_EQ(copy.GetLocation().Get(), &target);

        // Copying there again replaces the earlier copy's object, non-purgable as it is.
        Location().Put("from.directres", {7});
        const int32_t live = DirectResourceCounters().mLive.load();
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        // One object is created and one destroyed, so the live count is the same as before the
        // copy.
        EXPECT_EQ(DirectResourceCounters().mLive.load(), live) << "the replaced object was destroyed";
        ASSERT_TRUE(copy.IsLoaded());
        // The value 7 was put in the source location after the first copy, so the second copy read
        // the location's current bytes.
        EXPECT_EQ(copy.GetObject()->mBytes, ByteVector{7});

        // A target in use keeps its object, and reads the copied bytes at its next load.
        copy.GetHandleObjectInfo()->ModifyLockCount(1);
        // A lock holder may keep this raw pointer, so the copy must not replace the object while
        // the lock count is above zero.
        DirectResource* inUse = copy.GetObject();
        Location().Put("from.directres", {8});
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        EXPECT_EQ(DirectResourceCounters().mLive.load(), live);
        EXPECT_EQ(copy.GetHandleObjectInfo()->GetObjectPointer(), inUse);
        EXPECT_EQ(target.Get("to.directres"), ByteVector{8});
        copy.GetHandleObjectInfo()->ModifyLockCount(-1);
        // The lock is released first; this load then replaces the stale 7 with the 8 that the copy
        // had already written to the target.
        ASSERT_TRUE(copy.GetHandleObjectInfo()->Load(BlowfishPtr()));
        EXPECT_EQ(copy.GetObject()->mBytes, ByteVector{8});

        // A source that cannot be read copies nothing and binds nothing, and a record loaded at
        // the target keeps its object.
        Location().Remove("from.directres");
        handle.GetHandleObjectInfo()->MarkForRevert();
        // With the flag off, the object's survival through the failed copy cannot be put down to
        // its being non-purgable.
        copy.GetHandleObjectInfo()->SetNonPurgable(false);
        DirectResource* kept = copy.GetObject();
        EXPECT_FALSE(HandleObjectCache::CopyResource(handle, to));
        EXPECT_TRUE(copy.IsLoaded());
        EXPECT_EQ(copy.GetHandleObjectInfo()->GetObjectPointer(), kept);
        EXPECT_EQ(target.Get("to.directres"), ByteVector{8});
        const ResourceAddressString again(eResourceScheme_File, String("again.directres"),
                                          target.GetAddress().MakeChild(Symbol("x")).mpParent);
        EXPECT_FALSE(HandleObjectCache::CopyResource(handle, again));
        // A failed copy to a name that never existed must not leave an empty resource behind.
        EXPECT_FALSE(target.HasResource(Symbol("again.directres")));
        copy.GetHandleObjectInfo()->SetNonPurgable(false);
        HandleObjectCache::Unload(copy);
        EXPECT_TRUE(HandleObjectCache::RemoveHandle(copy));
    }
    // Drops the records still cached, so that nothing refers to the target location, a local of
    // this test, when it is destroyed.
    mpCache->FlushAll();
    EXPECT_EQ(target.GetRefCount(), 0);
}

TEST_F(HandleObjectCacheTest, CopyIntoMemoryReadsTheSourceIntoANewObject) {
    // The source file: a TestResource written through a MetaStream.
    TestResource source;
    source.mValue = 42;
    source.mText = "copied";
    Ptr<DataStream> file = CreateMemoryStream(Symbol("copy source"), nullptr);
    {
        MetaStream meta;
        const bool compress = false;
        ASSERT_TRUE(meta.Attach(file, MetaStream::eMetaStream_Write, &compress));
        ASSERT_EQ(TestResource::Serialize(&source, Test(), nullptr, &meta), 1);
        meta.Close();
    }
    Location().Put("src.testres", ReadAllBytes(file));

    Handle<TestResource> handle("src.testres");
    ASSERT_TRUE(handle.GetLocation());
    // This scheme needs no parent address: the copy exists only as an object in the cache, and its
    // record is looked up by the memory address below.
    const ResourceAddressString target(eResourceScheme_CVCache, String("dst.testres"), nullptr);
    ASSERT_TRUE(HandleObjectCache::CopyResource(handle, target));
    HandleBase copy = HandleObjectCache::FindHandle(Memory("dst.testres"));
    ASSERT_FALSE(IsNull(copy));
    auto* object = static_cast<TestResource*>(copy.GetObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mValue, 42);
    EXPECT_EQ(object->mText, "copied");
    EXPECT_TRUE(copy.GetHandleObjectInfo()->HasFlags(Info::eNonPurgable | Info::eMemoryOnly));
    copy.GetHandleObjectInfo()->SetNonPurgable(false);

    // The same place and name: nothing to copy.
    const ResourceAddressString same(eResourceScheme_File, String("src.testres"),
                                     Location().GetAddress().MakeChild(Symbol("x")).mpParent);
    // Copying a resource onto itself counts as success, not as an error.
    EXPECT_TRUE(HandleObjectCache::CopyResource(handle, same));

    // An unreadable source binds nothing.
    Location().Put("broken.testres", {1, 2, 3});
    // Three bytes that do not form a readable stream: the resource exists, but loading an object
    // from it fails.
    Handle<TestResource> broken("broken.testres");
    const ResourceAddressString brokenTarget(eResourceScheme_CVCache, String("nothing.testres"), nullptr);
    EXPECT_FALSE(HandleObjectCache::CopyResource(broken, brokenTarget));
    EXPECT_FALSE(HandleObjectCache::Exists(Memory("nothing.testres")));

    // No location to copy from, or nowhere to copy to.
    Handle<TestResource> nowhere("nowhere.testres");
    EXPECT_FALSE(HandleObjectCache::CopyResource(nowhere, target));
    // Unlike the memory target above, a file address without a parent names no place to write to,
    // so the copy is refused.
    const ResourceAddressString unknownPlace(eResourceScheme_File, String("x.testres"), nullptr);
    EXPECT_FALSE(HandleObjectCache::CopyResource(handle, unknownPlace));
    // Releases the last handle to the memory copy before the flush, leaving its record referenced
    // only by the cache.
    copy = HandleBase();
    mpCache->FlushAll();
}

} // namespace handle_object_cache_test
