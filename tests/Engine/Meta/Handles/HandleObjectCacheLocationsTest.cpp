// The handle-object cache under location changes, unloading, shut-down, and the bucket locks
// under concurrent lookups.
#include "HandleObjectCacheTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace handle_object_cache_test {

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

// A handle held past the cache's shut-down while a new table and manager are made, as the
// benchmarks and test fixtures do one after another: the old record left its table when the
// table went, so its release leaves the new table's records where they are. In a child process
// that ends without the leak check: the old record keeps the gone table's reference for good.
TEST_F(HandleObjectCacheTest, ARecordHeldPastItsTableLeavesTheNextTableAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto heldPastTheTable = [this] {
        DirectResource kept;
        HandleBase held = HandleObjectCache::AddNamedObject(&kept, Direct(), false, Symbol("held"));
        bool ok = held.GetHandleObjectInfo()->IsLinked();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        ok = ok && !held.GetHandleObjectInfo()->IsLinked();
        ok = ok && HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        std::vector<HandleBase> later;
        for (int i = 0; i < 64; ++i) {
            later.push_back(HandleObjectCache::AddNamedObject(new DirectResource(), Direct(), true,
                                                              Symbol(("later" + std::to_string(i)).c_str())));
        }
        held = HandleBase();
        ok = ok && HandleObjectCache::Count() == 64;
        for (int i = 0; i < 64; ++i) {
            const HandleBase found =
                HandleObjectCache::FindHandle(Memory(("later" + std::to_string(i)).c_str()));
            ok = ok && found.GetHandleObjectInfo() == later[static_cast<size_t>(i)].GetHandleObjectInfo() &&
                 found.GetHandleObjectInfo()->IsLinked();
        }
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(heldPastTheTable(), ::testing::ExitedWithCode(0), "");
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
