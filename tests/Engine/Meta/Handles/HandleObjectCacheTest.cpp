// The handle-object cache: finding and creating records by address and class, records of one
// name in several places, named and cached objects, renaming and dropping unreferenced records.
// The walks, deleting and copying are in HandleObjectCacheResourcesTest.cpp; location changes,
// shut-down and concurrent lookups in HandleObjectCacheLocationsTest.cpp.
#include "HandleObjectCacheTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace handle_object_cache_test {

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

// Thousands of records, so that each bucket's name index grows many times: every name keeps
// finding its record; a removed record's name finds nothing (not the freed record) until the
// name is made again, and then finds the new record.
TEST_F(HandleObjectCacheTest, ManyRecordsStayFoundThroughGrowthRemovalAndRemaking) {
    constexpr uint32_t kCount = 4000;
    auto plain = [](uint32_t n) { return Plain(("many" + std::to_string(n) + ".directres").c_str()); };
    std::vector<HandleBase> records;
    for (uint32_t n = 0; n < kCount; ++n) {
        records.push_back(HandleObjectCache::FindOrCreateInfo(plain(n), Direct()));
        ASSERT_FALSE(IsNull(records.back()));
    }
    ASSERT_EQ(HandleObjectCache::Count(), static_cast<int32_t>(kCount));
    for (uint32_t n = 0; n < kCount; ++n) {
        ASSERT_EQ(HandleObjectCache::FindHandle(plain(n)).GetHandleObjectInfo(),
                  records[n].GetHandleObjectInfo())
            << n;
    }
    for (uint32_t n = 0; n < kCount; n += 2) {
        ASSERT_TRUE(HandleObjectCache::RemoveHandle(records[n]));
    }
    EXPECT_EQ(HandleObjectCache::Count(), static_cast<int32_t>(kCount / 2));
    for (uint32_t n = 0; n < kCount; ++n) {
        HandleBase found = HandleObjectCache::FindHandle(plain(n));
        if (n % 2 == 0) {
            ASSERT_TRUE(IsNull(found)) << n;
        } else {
            ASSERT_EQ(found.GetHandleObjectInfo(), records[n].GetHandleObjectInfo()) << n;
        }
    }
    for (uint32_t n = 0; n < kCount; n += 2) {
        records[n] = HandleObjectCache::FindOrCreateInfo(plain(n), Direct());
        ASSERT_FALSE(IsNull(records[n]));
    }
    EXPECT_EQ(HandleObjectCache::Count(), static_cast<int32_t>(kCount));
    for (uint32_t n = 0; n < kCount; ++n) {
        HandleBase found = HandleObjectCache::FindHandle(plain(n));
        ASSERT_EQ(found.GetHandleObjectInfo(), records[n].GetHandleObjectInfo()) << n;
        ASSERT_EQ(found.GetHandleObjectInfo()->GetRefCount(), 3) << n; // the cache, records[n], found
    }
    for (HandleBase& record : records) {
        ASSERT_TRUE(HandleObjectCache::RemoveHandle(record));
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

// A record whose own object cannot be unloaded now (locked without a handle, as a pending write
// locks its bundle, or drawn this frame) is not removed: the object stays cached with it instead
// of being dropped and leaked. Once it can be unloaded, the removal destroys it.
TEST_F(HandleObjectCacheTest, RemovalKeepsAnObjectItCannotUnloadWithItsRecord) {
    struct Case {
        const char* name;
        void (*hold)(HandleObjectInfo*);
        void (*release)(HandleObjectInfo*);
    };
    const Case cases[] = {
        {"locked", [](HandleObjectInfo* info) { info->ModifyLockCount(1); },
         [](HandleObjectInfo* info) { info->ModifyLockCount(-1); }},
        {"drawn this frame", [](HandleObjectInfo* info) { info->StampRendered(); },
         [](HandleObjectInfo*) { HandleObjectInfo::AdvanceRenderFrameNumber(); }},
    };
    Location().Put("held.directres", {1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle<DirectResource> handle("held.directres");
        DirectResource* object = handle.GetObject();
        ASSERT_NE(object, nullptr);
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        c.hold(info);
        EXPECT_FALSE(HandleObjectCache::RemoveHandle(handle));
        EXPECT_EQ(HandleObjectCache::Count(), 1);
        EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eInCache));
        EXPECT_EQ(info->GetObjectPointer(), object);
        EXPECT_EQ(DirectResourceCounters().mLive.load(), 1);

        c.release(info);
        HandleBase again = HandleObjectCache::FindHandle(Plain("held.directres"));
        ASSERT_EQ(again.GetHandleObjectInfo(), info);
        EXPECT_TRUE(HandleObjectCache::RemoveHandle(again));
        EXPECT_EQ(HandleObjectCache::Count(), 0);
        EXPECT_EQ(DirectResourceCounters().mLive.load(), 0);
    }
}

} // namespace handle_object_cache_test
