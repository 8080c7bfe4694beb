// The handle-object cache: finding and creating records by address and class, records of
// one name in several places, named and cached objects, renaming, dropping unreferenced
// records, the walks, deleting and copying resources, location changes, shut-down, and the
// bucket locks under concurrent lookups.

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/MainThreadActions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace handle_object_cache_test {

using namespace handle_test;

using Info = HandleObjectInfo;

class HandleObjectCacheTest : public CacheFixture {
protected:
    static ResourceAddress Plain(const char* name) {
        ResourceAddress address;
        address.InitFromName(Symbol(name));
        return address;
    }
    static ResourceAddress Memory(const char* name) {
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
        return address;
    }
    static ResourceAddress Parse(const char* text) {
        ResourceAddress address;
        address.InitFromAddressString(ResourceAddressString(text));
        return address;
    }
    static MetaClassDescription* Direct() { return GetMetaClassDescription<DirectResource>(); }
    static MetaClassDescription* Test() { return GetMetaClassDescription<TestResource>(); }
    static bool IsNull(const HandleBase& handle) {
        return handle.GetHandleObjectInfo() == HandleObjectCache::GetNullInfo();
    }
};

TEST_F(HandleObjectCacheTest, NullRecordAnswersEveryFailedLookup) {
    HandleObjectInfo* null = HandleObjectCache::GetNullInfo();
    ASSERT_NE(null, nullptr);
    EXPECT_TRUE(null->HasFlags(Info::eNonPurgable | Info::eLoadFailed));
    EXPECT_FALSE(null->IsLinked());
    EXPECT_TRUE(IsNull(HandleObjectCache::FindOrCreateInfo(ResourceAddress(), Direct())));
    EXPECT_TRUE(IsNull(HandleObjectCache::FindHandle(Plain("unknown.directres"))));
    EXPECT_FALSE(HandleObjectCache::Exists(Plain("unknown.directres")));
    EXPECT_TRUE(IsNull(HandleObjectCache::FindOrCreateByExtension(ResourceAddressString("x.unknownext"))));
    HandleBase null1 = HandleObjectCache::FindHandle(ResourceAddress());
    EXPECT_EQ(null1.GetObject(), nullptr); // never loads
    EXPECT_EQ(HandleObjectCache::Count(), 0);
}

TEST_F(HandleObjectCacheTest, FindOrCreateMakesOneRecordPerAddressAndRejectsAClassClash) {
    HandleBase first = HandleObjectCache::FindOrCreateInfo(Plain("a.directres"), Direct());
    HandleBase again = mpCache->GetHandle(Plain("a.directres"), Direct());
    HandleBase untyped = HandleObjectCache::FindOrCreateInfo(Plain("a.directres"), nullptr);
    EXPECT_EQ(first.GetHandleObjectInfo(), again.GetHandleObjectInfo());
    EXPECT_EQ(first.GetHandleObjectInfo(), untyped.GetHandleObjectInfo());
    EXPECT_EQ(HandleObjectCache::Count(), 1);
    EXPECT_TRUE(HandleObjectCache::Exists(Plain("a.directres")));

    const uint32_t flags = first.GetHandleObjectInfo()->GetFlags();
    HandleBase clash = HandleObjectCache::FindOrCreateInfo(Plain("a.directres"), Test());
    EXPECT_TRUE(IsNull(clash));
    EXPECT_EQ(first.GetHandleObjectInfo()->GetFlags(), flags);
    EXPECT_EQ(first.GetHandleObjectInfo()->GetRefCount(), 4);
    EXPECT_EQ(HandleObjectCache::Count(), 1);

    HandleBase byExtension = HandleObjectCache::FindOrCreateByExtension(ResourceAddressString("a.directres"));
    EXPECT_EQ(byExtension.GetHandleObjectInfo(), first.GetHandleObjectInfo());
}

TEST_F(HandleObjectCacheTest, OneNameInTwoConcreteLocationsGivesTwoRecords) {
    MemoryLocation second("<Second>/");
    Location().Put("n.directres", {1});
    second.Put("n.directres", {2});
    {
        const ResourceAddress inFirst = Location().GetAddress().MakeChild(Symbol("n.directres"));
        const ResourceAddress inSecond = second.GetAddress().MakeChild(Symbol("n.directres"));
        Handle<DirectResource> one;
        one.SetObjectFromAddress(inFirst, Direct());
        Handle<DirectResource> two;
        two.SetObjectFromAddress(inSecond, Direct());
        ASSERT_NE(one.GetHandleObjectInfo(), two.GetHandleObjectInfo());
        EXPECT_EQ(HandleObjectCache::Count(), 2);
        EXPECT_EQ(one.GetLocation().Get(), &Location());
        EXPECT_EQ(two.GetLocation().Get(), &second);
        EXPECT_EQ(two.GetObject()->mBytes, ByteVector{2});
        EXPECT_EQ(one.GetObject()->mBytes, ByteVector{1});
        EXPECT_EQ(HandleObjectCache::FindHandle(inSecond).GetHandleObjectInfo(), two.GetHandleObjectInfo());
        EXPECT_TRUE(one.GetResourceAddress().Equals(inFirst));
        HandleObjectCache::Unload(two);
        EXPECT_TRUE(HandleObjectCache::RemoveHandle(two));
        HandleObjectCache::Unload(one);
        EXPECT_TRUE(HandleObjectCache::RemoveHandle(one));
    }
    EXPECT_EQ(second.GetRefCount(), 0);
    EXPECT_EQ(HandleObjectCache::Count(), 0);
}

// A logical name is looked up, created and copied to at the concrete place it stands for, so
// that it shares the record of the concrete and plain names of the same resource.
TEST_F(HandleObjectCacheTest, LogicalAddressesUseTheLocationTheyResolveTo) {
    MemoryLocation target("<CopyTarget>/");
    Location().Put("x.directres", {4, 2});
    const ResourceAddress logical = Parse("logical:<HandleTest>/x.directres");
    {
        Handle<DirectResource> first;
        first.SetObjectFromAddress(logical, Direct());
        HandleBase second = HandleObjectCache::FindOrCreateInfo(logical, Direct());
        ASSERT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
        EXPECT_EQ(HandleObjectCache::Count(), 1);
        EXPECT_EQ(first.GetLocation().Get(), &Location());
        ASSERT_NE(first.GetObject(), nullptr);
        EXPECT_EQ(first.GetObject()->mBytes, (ByteVector{4, 2}));
        // The concrete, plain and logical names all find that record.
        const HandleObjectInfo* info = first.GetHandleObjectInfo();
        EXPECT_EQ(HandleObjectCache::FindHandle(Location().GetAddress().MakeChild(Symbol("x.directres")))
                      .GetHandleObjectInfo(),
                  info);
        EXPECT_EQ(HandleObjectCache::FindHandle(Plain("x.directres")).GetHandleObjectInfo(), info);
        EXPECT_EQ(HandleObjectCache::FindHandle(logical).GetHandleObjectInfo(), info);

        // Copying to a logical target writes at the place it names and binds the record there.
        ASSERT_TRUE(HandleObjectCache::CopyResource(
            first, ResourceAddressString("logical:<CopyTarget>/to.directres")));
        EXPECT_EQ(target.Get("to.directres"), (ByteVector{4, 2}));
        HandleBase copy = HandleObjectCache::FindHandle(Parse("logical:<CopyTarget>/to.directres"));
        ASSERT_FALSE(IsNull(copy));
        EXPECT_EQ(copy.GetHandleObjectInfo()->GetLocation().Get(), &target);
        EXPECT_TRUE(copy.IsLoaded());
        EXPECT_EQ(HandleObjectCache::FindHandle(target.GetAddress().MakeChild(Symbol("to.directres")))
                      .GetHandleObjectInfo(),
                  copy.GetHandleObjectInfo());
        copy.GetHandleObjectInfo()->SetNonPurgable(false);
    }
    // A logical name that resolves nowhere still gives one record, which never loads.
    HandleBase lost = HandleObjectCache::FindOrCreateInfo(Parse("logical:<Nowhere>/y.directres"), Direct());
    EXPECT_EQ(HandleObjectCache::FindOrCreateInfo(Parse("logical:<Nowhere>/y.directres"), Direct())
                  .GetHandleObjectInfo(),
              lost.GetHandleObjectInfo());
    EXPECT_EQ(lost.GetObject(), nullptr);
    lost = HandleBase();
    mpCache->FlushAll();
    EXPECT_EQ(target.GetRefCount(), 0);
}

TEST_F(HandleObjectCacheTest, NamedObjectsLiveInMemoryAndAPlainLookupFindsThem) {
    DirectResource object;
    HandleBase first = HandleObjectCache::AddNamedObject(&object, Direct(), false, Symbol("m.directres"));
    HandleBase second = HandleObjectCache::AddNamedObject(&object, Direct(), false, Symbol("m.directres"));
    EXPECT_NE(first.GetHandleObjectInfo(), second.GetHandleObjectInfo()); // both stay
    EXPECT_EQ(HandleObjectCache::Count(), 2);
    EXPECT_EQ(DirectResourceCounters().mAddToCache.load(), 2);
    EXPECT_TRUE(
        first.GetHandleObjectInfo()->HasFlags(Info::eMemoryOnly | Info::eSearchPath | Info::eNotOwner));
    EXPECT_TRUE(first.GetResourceAddress().Equals(Memory("m.directres")));

    // A memory-only record carries the search-path flag too, so a plain lookup finds the
    // first of them.
    EXPECT_EQ(HandleObjectCache::FindHandle(Plain("m.directres")).GetHandleObjectInfo(),
              first.GetHandleObjectInfo());
    EXPECT_EQ(HandleObjectCache::FindHandle(Memory("m.directres")).GetHandleObjectInfo(),
              first.GetHandleObjectInfo());

    // Without a name one is made from the object's address and the class's name hash.
    HandleBase generated = HandleObjectCache::AddNamedObject(&object, Direct(), false, Symbol());
    std::string text = "res";
    char pair[3];
    const uint64_t where = reinterpret_cast<uintptr_t>(&object);
    for (int i = 0; i < 8; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned>((where >> (8 * i)) & 0xFF));
        text += pair;
    }
    text += '.';
    for (int i = 0; i < 8; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned>((Direct()->mHash >> (8 * i)) & 0xFF));
        text += pair;
    }
    EXPECT_EQ(*generated.GetObjectName(), Symbol(text.c_str()));

    // Not owned: the last outside handle going away drops the record and leaves the object.
    HandleObjectInfo* info = first.GetHandleObjectInfo();
    EXPECT_EQ(info->GetRefCount(), 2);
    first.Clear();
    EXPECT_EQ(HandleObjectCache::Count(), 2);
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 0);
    EXPECT_EQ(DirectResourceCounters().mRemoveFromCache.load(), 1);
    EXPECT_EQ(HandleObjectCache::FindHandle(Memory("m.directres")).GetHandleObjectInfo(),
              second.GetHandleObjectInfo());
}

TEST_F(HandleObjectCacheTest, AddCachedObjectAttachesToAnExistingRecord) {
    Handle<DirectResource> pending("c.directres");
    auto* object = new DirectResource();
    HandleBase cached = HandleObjectCache::AddCachedObject(Plain("c.directres"), object, Direct());
    EXPECT_EQ(cached.GetHandleObjectInfo(), pending.GetHandleObjectInfo());
    EXPECT_EQ(pending.GetObject(), object);
    EXPECT_TRUE(pending.IsLoaded());
    EXPECT_EQ(DirectResourceCounters().mAddToCache.load(),
              2); // once by the attach, once by the creation step
    EXPECT_EQ(Location().OpenReads(), 0);
}

TEST_F(HandleObjectCacheTest, SetCachedObjectMakesOrFillsALockedRecord) {
    DirectResource embedded;
    {
        HandleBase made = HandleObjectCache::SetCachedObject(Symbol("e1"), &embedded, Direct());
        HandleObjectInfo* info = made.GetHandleObjectInfo();
        ASSERT_FALSE(IsNull(made));
        EXPECT_TRUE(info->HasFlags(Info::eMemoryOnly | Info::eNonPurgable | Info::eLoaded));
        EXPECT_EQ(info->GetLockCount(), 1);
        EXPECT_EQ(made.GetObject(), &embedded);
        info->SetNonPurgable(false);
        info->ModifyLockCount(-1);
        info->SetFlags(Info::eNotOwner); // the owner destroys embedded objects
    }

    Handle<DirectResource> pending("e2");
    HandleBase filled = HandleObjectCache::SetCachedObject(Symbol("e2"), &embedded, Direct());
    EXPECT_EQ(filled.GetHandleObjectInfo(), pending.GetHandleObjectInfo());
    EXPECT_EQ(pending.GetObject(), &embedded);
    EXPECT_TRUE(filled.GetHandleObjectInfo()->HasFlags(Info::eMemoryOnly | Info::eLoaded));
    EXPECT_FALSE(filled.GetHandleObjectInfo()->HasFlags(Info::eLoadPending));
    filled.GetHandleObjectInfo()->SetNonPurgable(false);
    filled.GetHandleObjectInfo()->ModifyLockCount(-1);
    filled.GetHandleObjectInfo()->SetFlags(Info::eNotOwner);
}

TEST_F(HandleObjectCacheTest, RenameMovesTheRecordBetweenBuckets) {
    HandleObjectCache::Rename(Plain("nobody"), Symbol("somebody")); // no record: nothing
    EXPECT_EQ(HandleObjectCache::Count(), 0);

    HandleBase handle = HandleObjectCache::FindOrCreateInfo(Plain("old"), Direct());
    // Find a new name in another bucket.
    std::string newName = "new0";
    for (int i = 1; (Symbol(newName.c_str()).GetCRC() & 7) == (Symbol("old").GetCRC() & 7); ++i) {
        newName = "new" + std::to_string(i);
    }
    HandleObjectCache::Rename(Plain("old"), Symbol(newName.c_str()));
    EXPECT_EQ(*handle.GetObjectName(), Symbol(newName.c_str()));
    EXPECT_TRUE(IsNull(HandleObjectCache::FindHandle(Plain("old"))));
    EXPECT_EQ(HandleObjectCache::FindHandle(Plain(newName.c_str())).GetHandleObjectInfo(),
              handle.GetHandleObjectInfo());
    EXPECT_EQ(HandleObjectCache::Count(), 1);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetRefCount(), 2);
}

// Many records per bucket, several of one name, changed by random renames, removals and new
// records: after every step each name finds the first of its records in the order they were
// linked, exactly as a walk of the bucket in order shows them.
TEST_F(HandleObjectCacheTest, LookupsFollowEveryRenameAndRemovalInLinkOrder) {
    DirectResource object;
    std::mt19937 random(31);
    std::vector<HandleBase> records;
    auto name = [](uint32_t n) { return Symbol(("k" + std::to_string(n)).c_str()); };
    auto memory = [](const Symbol& symbol) {
        ResourceAddress address;
        address.InitFromNameAndScheme(symbol, eResourceScheme_CVCache);
        return address;
    };
    for (int step = 0; step < 600; ++step) {
        const uint32_t action = random() % 4;
        if (action < 2 || records.empty()) {
            records.push_back(
                HandleObjectCache::AddNamedObject(&object, Direct(), false, name(random() % 40)));
        } else if (action == 2) {
            // Renaming moves the first record of a name after every record of the new name.
            const Symbol from = *records[random() % records.size()].GetObjectName();
            HandleObjectCache::Rename(memory(from), name(random() % 40));
        } else {
            const size_t index = random() % records.size();
            HandleObjectCache::RemoveHandle(records[index]);
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // The first record of each name in walk order is what a lookup of the name gives.
        std::map<uint64_t, HandleObjectInfo*> firsts;
        HandleObjectCache::ForEach(
            [](HandleObjectInfo* info, void* context) -> int32_t {
                static_cast<std::map<uint64_t, HandleObjectInfo*>*>(context)->emplace(
                    info->mObjectName.GetCRC(), info);
                return HandleObjectCache::eVisit_Continue;
            },
            &firsts);
        ASSERT_EQ(HandleObjectCache::Count(), static_cast<int32_t>(records.size()));
        for (uint32_t n = 0; n < 40; ++n) {
            const auto found = firsts.find(name(n).GetCRC());
            HandleBase handle = HandleObjectCache::FindHandle(memory(name(n)));
            if (found == firsts.end()) {
                ASSERT_TRUE(IsNull(handle)) << step;
            } else {
                ASSERT_EQ(handle.GetHandleObjectInfo(), found->second) << step;
            }
        }
    }
    for (HandleBase& record : records) {
        HandleObjectCache::RemoveHandle(record);
    }
    EXPECT_EQ(HandleObjectCache::Count(), 0);
}

TEST_F(HandleObjectCacheTest, RemoveIfUnreferencedDropsOnlyRecordsNobodyHolds) {
    Location().Put("r.directres", {1});
    Handle<DirectResource> handle("r.directres");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_FALSE(HandleObjectCache::RemoveIfUnreferenced(info)); // a handle holds it
    EXPECT_FALSE(HandleObjectCache::IsUnreferenced(info));
    {
        HandleLock<DirectResource> lock(handle);
        EXPECT_FALSE(HandleObjectCache::RemoveHandle(handle)); // the lock still holds it
        EXPECT_TRUE(handle.IsEmpty());                         // but the handle was emptied
    }
    EXPECT_EQ(info->GetRefCount(), 1);
    EXPECT_FALSE(HandleObjectCache::IsUnreferenced(info)); // its object is still attached
    EXPECT_TRUE(HandleObjectCache::RemoveIfUnreferenced(info));
    EXPECT_EQ(HandleObjectCache::Count(), 0);
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);
}

TEST_F(HandleObjectCacheTest, ForEachVisitsInBucketOrderAndErases) {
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
        EXPECT_TRUE((before & 7) < (after & 7) || ((before & 7) == (after & 7) && before <= after));
    }

    // Erase the records only the cache holds (every other one), stopping nowhere.
    for (size_t i = 0; i < kept.size(); i += 2) {
        kept[i].Clear();
    }
    HandleObjectCache::ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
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
    HandleObjectCache::Cursor cursor;
    int32_t calls = 0;
    bool finished = false;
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
    EXPECT_EQ(visited.size(), 50u);
    EXPECT_EQ(calls, 51); // the last call finds nothing more and reports the end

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
    handle.GetHandleObjectInfo()->SetNonPurgable(true);
    EXPECT_TRUE(HandleObjectCache::DeleteResource(handle));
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
    Location().Remove("keep.directres");
    EXPECT_FALSE(HandleObjectCache::DeleteResource(second));
    EXPECT_TRUE(kept.IsLoaded());
    EXPECT_EQ(HandleObjectCache::Count(), 1);
}

TEST_F(HandleObjectCacheTest, CopyToAnotherLocationBindsTheNewObjectThere) {
    MemoryLocation target("<CopyTarget>/");
    Location().Put("from.directres", {5, 6});
    {
        Handle<DirectResource> handle("from.directres");
        const ResourceAddressString to(eResourceScheme_File, String("to.directres"),
                                       target.GetAddress().MakeChild(Symbol("x")).mpParent);
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        EXPECT_EQ(target.Get("to.directres"), (ByteVector{5, 6}));
        Handle<DirectResource> copy;
        copy.SetObjectFromAddress(target.GetAddress().MakeChild(Symbol("to.directres")),
                                  GetMetaClassDescription<DirectResource>());
        ASSERT_TRUE(copy.IsLoaded());
        EXPECT_EQ(copy.GetObject()->mBytes, (ByteVector{5, 6}));
        EXPECT_TRUE(copy.GetHandleObjectInfo()->HasFlags(Info::eNonPurgable));
        EXPECT_EQ(copy.GetLocation().Get(), &target);

        // Copying there again replaces the earlier copy's object, non-purgable as it is.
        Location().Put("from.directres", {7});
        const int32_t live = DirectResourceCounters().mLive.load();
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        EXPECT_EQ(DirectResourceCounters().mLive.load(), live) << "the replaced object was destroyed";
        ASSERT_TRUE(copy.IsLoaded());
        EXPECT_EQ(copy.GetObject()->mBytes, ByteVector{7});

        // A target in use keeps its object, and reads the copied bytes at its next load.
        copy.GetHandleObjectInfo()->ModifyLockCount(1);
        DirectResource* inUse = copy.GetObject();
        Location().Put("from.directres", {8});
        ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
        EXPECT_EQ(DirectResourceCounters().mLive.load(), live);
        EXPECT_EQ(copy.GetHandleObjectInfo()->GetObjectPointer(), inUse);
        EXPECT_EQ(target.Get("to.directres"), ByteVector{8});
        copy.GetHandleObjectInfo()->ModifyLockCount(-1);
        ASSERT_TRUE(copy.GetHandleObjectInfo()->Load(BlowfishPtr()));
        EXPECT_EQ(copy.GetObject()->mBytes, ByteVector{8});

        // A source that cannot be read copies nothing and binds nothing, and a record loaded at
        // the target keeps its object.
        Location().Remove("from.directres");
        handle.GetHandleObjectInfo()->MarkForRevert();
        copy.GetHandleObjectInfo()->SetNonPurgable(false);
        DirectResource* kept = copy.GetObject();
        EXPECT_FALSE(HandleObjectCache::CopyResource(handle, to));
        EXPECT_TRUE(copy.IsLoaded());
        EXPECT_EQ(copy.GetHandleObjectInfo()->GetObjectPointer(), kept);
        EXPECT_EQ(target.Get("to.directres"), ByteVector{8});
        const ResourceAddressString again(eResourceScheme_File, String("again.directres"),
                                          target.GetAddress().MakeChild(Symbol("x")).mpParent);
        EXPECT_FALSE(HandleObjectCache::CopyResource(handle, again));
        EXPECT_FALSE(target.HasResource(Symbol("again.directres")));
        copy.GetHandleObjectInfo()->SetNonPurgable(false);
        HandleObjectCache::Unload(copy);
        EXPECT_TRUE(HandleObjectCache::RemoveHandle(copy));
    }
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
    EXPECT_TRUE(HandleObjectCache::CopyResource(handle, same));

    // An unreadable source binds nothing.
    Location().Put("broken.testres", {1, 2, 3});
    Handle<TestResource> broken("broken.testres");
    const ResourceAddressString brokenTarget(eResourceScheme_CVCache, String("nothing.testres"), nullptr);
    EXPECT_FALSE(HandleObjectCache::CopyResource(broken, brokenTarget));
    EXPECT_FALSE(HandleObjectCache::Exists(Memory("nothing.testres")));

    // No location to copy from, or nowhere to copy to.
    Handle<TestResource> nowhere("nowhere.testres");
    EXPECT_FALSE(HandleObjectCache::CopyResource(nowhere, target));
    const ResourceAddressString unknownPlace(eResourceScheme_File, String("x.testres"), nullptr);
    EXPECT_FALSE(HandleObjectCache::CopyResource(handle, unknownPlace));
    copy = HandleBase();
    mpCache->FlushAll();
}

TEST_F(HandleObjectCacheTest, LocationChangesDropIdleRecordsAndRearmFailedOnes) {
    HandleObjectCache::FindOrCreateInfo(Plain("idle.directres"), Direct()); // referenced by the cache only
    Handle<DirectResource> failed("late.directres");
    EXPECT_EQ(failed.GetObject(), nullptr);
    EXPECT_EQ(HandleObjectCache::Count(), 2);

    Location().Put("late.directres", {3});
    HandleObjectCache::OnLocationsChanged();
    EXPECT_EQ(HandleObjectCache::Count(), 1);
    EXPECT_TRUE(failed.GetHandleObjectInfo()->HasFlags(Info::eLoadPending));
    ASSERT_NE(failed.GetObject(), nullptr);
    EXPECT_EQ(failed.GetObject()->mBytes, ByteVector{3});
}

// A record named before its file existed finds the location that creates the file.
TEST_F(HandleObjectCacheTest, CreatingAResourceGivesAWaitingRecordItsLocation) {
    HandleBase waiting = HandleObjectCache::FindOrCreateInfo(Plain("made.directres"), Direct());
    ASSERT_FALSE(waiting.GetHandleObjectInfo()->GetLocation());
    ASSERT_TRUE(Location().CreateResource(String("made.directres"), ResourceConcreteLocation::kOpenWrite));
    EXPECT_EQ(waiting.GetHandleObjectInfo()->GetLocation().Get(), &Location());

    // A location that creates nothing leaves records alone.
    HandleBase other = HandleObjectCache::FindOrCreateInfo(Plain("never.directres"), Direct());
    EXPECT_FALSE(Location().CreateResource(String("never.directres"), 0));
    EXPECT_FALSE(other.GetHandleObjectInfo()->GetLocation());
}

TEST_F(HandleObjectCacheTest, UnloadLocationAndUnloadAllOfClass) {
    Location().Put("l1.directres", {1});
    Location().Put("l2.directres", {2});
    Handle<DirectResource> one("l1.directres");
    Handle<DirectResource> two("l2.directres");
    ASSERT_NE(one.GetObject(), nullptr);
    ASSERT_NE(two.GetObject(), nullptr);
    HandleLock<DirectResource> locked(two);
    Location().Put("l3.directres", {3});
    HandleObjectCache::FindOrCreateInfo(Plain("l3.directres"), Direct());
    EXPECT_EQ(HandleObjectCache::UnloadLocation(Location().GetAddress()), 1);
    EXPECT_FALSE(one.IsLoaded());
    EXPECT_TRUE(two.IsLoaded());
    EXPECT_EQ(HandleObjectCache::Count(), 2); // the idle l3 record was erased

    locked.Release();
    EXPECT_EQ(HandleObjectCache::UnloadAllOfClass(Test()), 0);
    EXPECT_EQ(HandleObjectCache::UnloadAllOfClass(Direct()), 1);
    EXPECT_FALSE(two.IsLoaded());
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);
}

TEST_F(HandleObjectCacheTest, ShutDownUnloadsAndFreesEverythingUnreferenced) {
    Location().Put("s.directres", {1});
    {
        Handle<DirectResource> handle("s.directres");
        ASSERT_NE(handle.GetObject(), nullptr);
        handle.GetHandleObjectInfo()->SetNonPurgable(true);
        HandleObjectCache::AddNamedObject(new DirectResource(), Direct(), true, Symbol("owned"));
    }
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 2);
    HandleObjectCache::ReleaseAll();
    mpCache.reset();
    EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);
    EXPECT_EQ(HandleObjectCache::Count(), 0);
    EXPECT_EQ(HandleObjectCache::GetNullInfo(), nullptr);
    EXPECT_TRUE(HandleObjectCache::FindOrCreateInfo(Plain("after"), Direct()).IsEmpty());
}

// Job threads look names up, copy and release handles and load through the main thread
// while the main thread drains the actions and unloads: every name keeps one record.
TEST_F(HandleObjectCacheTest, ConcurrentLookupsShareRecords) {
    MTQueuedActionQueues::Initialize();
    constexpr int kNames = 24;
    constexpr int kThreads = 4;
    for (int i = 0; i < kNames; ++i) {
        Location().Put("t" + std::to_string(i) + ".directres", {static_cast<uint8_t>(i)});
    }
    std::vector<std::vector<HandleObjectInfo*>> seen(kThreads, std::vector<HandleObjectInfo*>(kNames));
    std::atomic<int32_t> running{kThreads};
    std::atomic<int32_t> wrongBytes{0};
    std::atomic<int32_t> nullObjects{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < kNames; ++i) {
                    Handle<DirectResource> handle(("t" + std::to_string(i) + ".directres").c_str());
                    Handle<DirectResource> copy = handle;
                    seen[t][i] = copy.GetHandleObjectInfo();
                    if (round % 5 == t % 5 && i % 6 == 0) {
                        HandleLock<DirectResource> lock(handle);
                        DirectResource* object = lock.GetObject();
                        if (object == nullptr) {
                            nullObjects.fetch_add(1);
                        } else if (object->mBytes != ByteVector{static_cast<uint8_t>(i)}) {
                            wrongBytes.fetch_add(1);
                        }
                    }
                }
            }
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) {
        MTQueuedActionQueues::ProcessFirst(6);
        HandleObjectCache::ForEach(
            [](HandleObjectInfo* info, void*) -> int32_t {
                if (info->IsUnloadable()) {
                    info->UnloadObject();
                }
                return HandleObjectCache::eVisit_Continue;
            },
            nullptr);
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    MTQueuedActionQueues::Shutdown();
    EXPECT_EQ(wrongBytes.load(), 0);
    EXPECT_EQ(nullObjects.load(), 0);
    for (int i = 0; i < kNames; ++i) {
        for (int t = 1; t < kThreads; ++t) {
            EXPECT_EQ(seen[t][i], seen[0][i]) << i;
        }
    }
    EXPECT_EQ(HandleObjectCache::Count(), kNames);
}

// Lookups of a concrete address on job threads resolve a plain-name record's missing location
// while the main thread re-resolves every record after a location change: each record's
// location is published once, and every lookup finds the record the plain name made.
TEST_F(HandleObjectCacheTest, ConcreteLookupsAndLocationChangesShareTheRecordLocation) {
    constexpr int kNames = 16;
    constexpr int kThreads = 4;
    std::vector<HandleBase> plain;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = "c" + std::to_string(i) + ".directres";
        plain.push_back(HandleObjectCache::FindOrCreateInfo(Plain(name.c_str()), Direct()));
        ASSERT_FALSE(plain.back().GetHandleObjectInfo()->GetLocation()); // not there yet
        Location().Put(name, {static_cast<uint8_t>(i)});
    }
    std::atomic<int32_t> mismatches{0};
    std::atomic<int32_t> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < kNames; ++i) {
                    const ResourceAddress address = Location().GetAddress().MakeChild(
                        Symbol(("c" + std::to_string(i) + ".directres").c_str()));
                    HandleBase found = HandleObjectCache::FindHandle(address);
                    if (!found.IsEmpty() && found.GetHandleObjectInfo() != plain[i].GetHandleObjectInfo()) {
                        mismatches.fetch_add(1);
                    }
                }
            }
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) {
        HandleObjectCache::OnLocationsChanged();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    for (int i = 0; i < kNames; ++i) {
        const Ptr<ResourceConcreteLocation> location = plain[i].GetHandleObjectInfo()->GetLocation();
        EXPECT_EQ(location.Get(), &Location()) << i;
    }
}

} // namespace handle_object_cache_test
