// Handles and handle locks: reference and lock counting through copies and assignments,
// equality and order, the queries of empty handles, and the conversion from text.

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include <gtest/gtest.h>

#include <set>

// Force every member of the thin templates to compile.
template class Handle<handle_test::DirectResource>;
template class HandleLock<handle_test::DirectResource>;

namespace handle_and_lock_test {

using namespace handle_test;

// Gives these tests their own suite name over the shared fixture. Handles and locks are locals of
// the test bodies, so they are gone before teardown expects the location's reference count to be
// 0; a handle kept in a static would break that.
class HandleTest : public CacheFixture {};

TEST_F(HandleTest, CopiesShareOneCountedRecordAndSelfAssignmentIsSafe) {
    // An uncached record dies with its last handle, so a self-assignment that dropped the
    // reference first would destroy the object.
    HandleBase handle = HandleObjectCache::CreateUncachedInfo(
        Symbol("self"), new DirectResource(), GetMetaClassDescription<DirectResource>(), true);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // The cache holds no reference to an uncached record, so the handle is the sole owner. A named
    // record would count one more.
    EXPECT_EQ(info->GetRefCount(), 1);
    HandleBase& alias = handle;
    handle = alias;
    EXPECT_EQ(handle.GetHandleObjectInfo(), info);
    EXPECT_EQ(info->GetRefCount(), 1);
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 0);
    {
        HandleBase copy(handle);
        HandleBase assigned;
        assigned = copy;
        // The three are handle, copy and assigned.
        EXPECT_EQ(info->GetRefCount(), 3);
        // A move passes the reference on instead of adding one: the count stays 3, now held by
        // handle, assigned and moved.
        HandleBase moved(std::move(copy));
        EXPECT_TRUE(copy.IsEmpty());
        EXPECT_EQ(info->GetRefCount(), 3);
        // The moved-from handle is included on purpose, since it must remain a valid empty handle.
        for (const HandleBase* each : {&handle, &copy, &assigned, &moved}) {
            each->Validate();
        }
    }
    EXPECT_EQ(info->GetRefCount(), 1);
    // This drops the last reference, so the record pointer may not be used any more; the check
    // that follows reads the counter instead.
    handle.Clear();
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_EQ(DirectResourceCounters().mDestroy.load(), 1);
}

TEST_F(HandleTest, LocksFollowTheHandleAndKeepTheObjectLoaded) {
    Location().Put("a.directres", {1});
    Location().Put("b.directres", {2});
    Handle<DirectResource> a("a.directres");
    Handle<DirectResource> b("b.directres");
    HandleObjectInfo* infoA = a.GetHandleObjectInfo();
    HandleObjectInfo* infoB = b.GetHandleObjectInfo();
    {
        HandleLock<DirectResource> lock(a);
        EXPECT_EQ(infoA->GetLockCount(), 1);
        // Loading first matters: an unload with nothing attached is refused anyway, so the refusal
        // below would say nothing about the lock.
        ASSERT_NE(lock.GetObject(), nullptr);
        EXPECT_FALSE(infoA->UnloadObject());

        lock = a; // the same record: unchanged
        EXPECT_EQ(infoA->GetLockCount(), 1);
        HandleLock<DirectResource>& alias = lock;
        lock = alias;
        EXPECT_EQ(infoA->GetLockCount(), 1);

        // The old record must lose its lock as the new one gains it, or the first object could not
        // be unloaded again.
        lock = b; // moves the lock
        EXPECT_EQ(infoA->GetLockCount(), 0);
        EXPECT_EQ(infoB->GetLockCount(), 1);
        HandleLock<DirectResource> second(lock);
        EXPECT_EQ(infoB->GetLockCount(), 2);
        lock.Validate();
        second.Validate();
        // Release empties the lock as well as lowering the count, so the destructor at the end of
        // the block has nothing left to give back.
        second.Release();
        second.Validate();
        EXPECT_TRUE(second.IsEmpty());
        EXPECT_EQ(infoB->GetLockCount(), 1);
        // Assigning an empty handle is another way to let go of the lock.
        lock = HandleBase();
        EXPECT_EQ(infoB->GetLockCount(), 0);
        // Locks the first record again so that the end of the block tests the destructor's
        // release.
        lock = a;
    }
    EXPECT_EQ(infoA->GetLockCount(), 0);
    // The handle and the cache remain. The lock had held a reference of its own besides the lock
    // count, and both are gone.
    EXPECT_EQ(infoA->GetRefCount(), 2);
    EXPECT_TRUE(infoA->UnloadObject());
}

TEST_F(HandleTest, EqualityComparesObjectsWhenBothAreLoadedElseRecords) {
    DirectResource shared;
    MetaClassDescription* type = GetMetaClassDescription<DirectResource>();
    // Both records are told that they do not own the object, since two owners would destroy it
    // twice and it is a local here.
    HandleBase first = HandleObjectCache::CreateUncachedInfo(Symbol("x"), &shared, type, false);
    HandleBase second = HandleObjectCache::CreateUncachedInfo(Symbol("y"), &shared, type, false);
    // Has the same name as the first record but no object, so its inequality below shows that a
    // shared name is not enough.
    HandleBase unloaded = HandleObjectCache::CreateUncachedInfo(Symbol("x"), nullptr, type, false);
    HandleBase empty;

    EXPECT_TRUE(empty.Equals(HandleBase()));
    EXPECT_FALSE(empty.Equals(first));
    EXPECT_FALSE(first.Equals(empty));
    EXPECT_TRUE(first.Equals(second)); // different records, one object
    // One side has no object, so the records are compared, and they differ.
    EXPECT_FALSE(first.Equals(unloaded));
    EXPECT_TRUE(unloaded.Equals(HandleBase(unloaded)));
    EXPECT_TRUE(first == second);

    // Order by the unsigned name value; an empty handle is 0.
    EXPECT_TRUE(empty < first);
    // The expected order is computed from the name values, because the order of the hashes need
    // not follow the alphabet.
    EXPECT_EQ(first < second, Symbol("x").GetCRC() < Symbol("y").GetCRC());
    // The set uses just the less-than operator, so two handles that compare equal through a shared
    // object still count as different keys when their name values differ.
    std::set<HandleBase> ordered{second, first, empty};
    EXPECT_EQ(ordered.begin()->GetNameValue(), 0u);
}

TEST_F(HandleTest, EmptyHandlesGiveEmptyAnswers) {
    HandleBase empty;
    // GetObjectName returns a pointer that can be followed even for an empty handle, so callers
    // need no null test before reading the name.
    EXPECT_TRUE(empty.GetObjectName()->IsEmpty());
    EXPECT_EQ(empty.GetTypeDescription(), nullptr);
    EXPECT_EQ(empty.GetObject(), nullptr);
    EXPECT_FALSE(empty.EnsureLoaded());
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_FALSE(empty.IsLoadedOrLoadable());
    EXPECT_FALSE(empty.IsUnloadable());
    EXPECT_FALSE(empty.IsUncached());
    EXPECT_TRUE(empty.GetResourceAddress().Equals(ResourceAddress()));
    EXPECT_TRUE(empty.GetLocationAddress().Equals(ResourceAddress()));
    EXPECT_FALSE(empty.GetLocation());
    EXPECT_FALSE(empty.Revert());
    EXPECT_TRUE(HandleBase::EmptyHandle.IsEmpty());
}

TEST_F(HandleTest, QueriesOfANamedHandle) {
    Location().Put("q.directres", {1});
    Handle<DirectResource> handle("q.directres");
    EXPECT_EQ(*handle.GetObjectName(), Symbol("q.directres"));
    EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<DirectResource>());
    // Loadable but not loaded: the record is known and no read has been tried.
    EXPECT_TRUE(handle.IsLoadedOrLoadable());
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_TRUE(handle.GetResourceAddress().Equals(Location().GetAddress().MakeChild(Symbol("q.directres"))));
    EXPECT_TRUE(handle.GetLocationAddress().Equals(Location().GetAddress()));
    EXPECT_TRUE(handle.EnsureLoaded());
    EXPECT_TRUE(handle.IsLoaded());
    EXPECT_TRUE(handle.IsUnloadable());

    // Nothing was put under this name. The failed attempt leaves the record marked as failed,
    // which is why it no longer counts as loadable afterwards.
    Handle<DirectResource> failed("absent.directres");
    EXPECT_FALSE(failed.EnsureLoaded());
    EXPECT_FALSE(failed.IsLoadedOrLoadable());
}

// SetObjectName retargets a handle to the plain-name record of its class, releasing the old
// record, and returns the handle; the same name gives the same record.
TEST_F(HandleTest, SetObjectNameFindsOrMakesThePlainNameRecord) {
    Handle<DirectResource> first("first.directres");
    // This also keeps the old pointer usable after the handle moves away, so its count can be
    // read.
    const Handle<DirectResource> keep(first); // holds the old record alive
    HandleObjectInfo* old = first.GetHandleObjectInfo();
    ASSERT_NE(old, nullptr);
    const int32_t oldCount = old->GetRefCount();
    Handle<DirectResource> other;
    // Comparing addresses shows that the call returns the handle itself and not a copy.
    EXPECT_EQ(&first.SetObjectName(Symbol("second.directres")), &first);
    EXPECT_EQ(old->GetRefCount(), oldCount - 1);
    EXPECT_EQ(*first.GetObjectName(), Symbol("second.directres"));
    EXPECT_EQ(first.GetTypeDescription(), GetMetaClassDescription<DirectResource>());
    // An empty typed handle can be named too: the class comes from the template argument, not from
    // a previous record.
    other.SetObjectName(Symbol("second.directres"));
    EXPECT_EQ(other.GetHandleObjectInfo(), first.GetHandleObjectInfo());
    EXPECT_FALSE(first.IsLoaded()) << "nothing is loaded";
}

TEST_F(HandleTest, ConversionFromText) {
    Location().Put("t.directres", {1});
    Handle<DirectResource> named("t.directres");

    HandleBase handle(named);
    EXPECT_EQ(handle.SetFromString(String(" (empty)")), 1);
    EXPECT_TRUE(handle.IsEmpty());

    // Bound again first, so that "unchanged" can be told apart from "emptied" after the failed
    // conversion.
    handle = named;
    // No class is registered for this extension, so the text cannot be resolved: the result is 0
    // and the handle keeps its record.
    EXPECT_EQ(handle.SetFromString(String("thing.nosuchextension")), 0);
    EXPECT_EQ(handle.GetHandleObjectInfo(), named.GetHandleObjectInfo()); // unchanged

    EXPECT_EQ(handle.SetFromString(String("")), 1); // the null record gives the empty handle
    EXPECT_TRUE(handle.IsEmpty());

    EXPECT_EQ(handle.SetFromString(String("t.directres")), 1);
    EXPECT_EQ(handle.GetHandleObjectInfo(), named.GetHandleObjectInfo());

    // A name known with another class binds nothing.
    ASSERT_NE(GetMetaClassDescription<TestResource>(), nullptr); // registers "testres"
    Location().Put("t.testres", {1});
    // Must come before the conversion: it registers the name under DirectResource, while the
    // extension in the text leads to TestResource. The conversion then returns 1 with an empty
    // handle, unlike the unknown extension above, which returns 0 and changes nothing.
    Handle<DirectResource> clash(Symbol("t.testres"));
    EXPECT_EQ(handle.SetFromString(String("t.testres")), 1);
    EXPECT_TRUE(handle.IsEmpty());
}

TEST_F(HandleTest, ConversionFromAStringValueRetargetsTheClass) {
    HandleBase handle;
    const String text("v.directres");
    // The handle starts empty and untyped, so the class of the new record comes from the
    // description passed with it.
    EXPECT_EQ(HandleBase::ConvertFromValue(&handle, GetMetaClassDescription<DirectResource>(), &text,
                                           GetMetaClassDescription<String>()),
              1);
    EXPECT_EQ(*handle.GetObjectName(), Symbol("v.directres"));
    EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<DirectResource>());
    const int32_t number = 5;
    // An integer is no name, and the answer is 2, distinct from the 1 of a successful conversion.
    EXPECT_EQ(HandleBase::ConvertFromValue(&handle, GetMetaClassDescription<DirectResource>(), &number,
                                           GetMetaClassDescription<int32_t>()),
              2);
}

// Uses no fixture because it needs the table to be absent; a test that left its table behind would
// trip the assertion below.
TEST(HandleWithoutCache, LookupsGiveTheEmptyHandle) {
    ASSERT_FALSE(HandleObjectCache::HasTable());
    Handle<DirectResource> handle("nothing.directres");
    EXPECT_TRUE(handle.IsEmpty());
    HandleBase text;
    // The result is 1 although nothing was bound, so a caller has to test the handle itself and
    // not just the return value.
    EXPECT_EQ(text.SetFromString(String("x.directres")), 1);
    EXPECT_TRUE(text.IsEmpty());
}

} // namespace handle_and_lock_test
