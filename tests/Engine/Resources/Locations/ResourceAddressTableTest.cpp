// The interning table: one entry per distinct address, stable pointers, the same entry for
// every thread, and the lifecycle (lazy start, Shutdown, start again).
#include "Resources/Locations/ResourceAddressTable.h"
#include "Resources/Locations/ResourceAddressString.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

TEST(ResourceAddressTable, OneEntryPerAddress) {
    const ResourceAddress* root = ResourceAddressTable::Intern({2, Symbol("//table/"), nullptr});
    const ResourceAddress first(2, Symbol("x"), root);
    const ResourceAddress* interned = ResourceAddressTable::Intern(first);
    ASSERT_NE(interned, nullptr);
    EXPECT_NE(interned, &first);
    EXPECT_TRUE(interned->Equals(first));
    EXPECT_EQ(ResourceAddressTable::Intern(ResourceAddress(2, Symbol("X"), root)), interned);
    // Differing in any one field gives another entry.
    EXPECT_NE(ResourceAddressTable::Intern({4, Symbol("x"), root}), interned);
    EXPECT_NE(ResourceAddressTable::Intern({2, Symbol("y"), root}), interned);
    EXPECT_NE(ResourceAddressTable::Intern({2, Symbol("x"), nullptr}), interned);

    // Many later insertions do not move the entry.
    for (uint64_t i = 1; i <= 5000; ++i) {
        ResourceAddressTable::Intern({3, Symbol(i), root});
    }
    EXPECT_TRUE(interned->Equals(first));
    EXPECT_EQ(ResourceAddressTable::Intern(first), interned);
    ResourceAddressTable::Validate();
    EXPECT_TRUE(ResourceAddressTable::Contains(interned));
    EXPECT_FALSE(ResourceAddressTable::Contains(&first));
    interned->Validate();
}

// An address whose parent is a caller's copy compares by the copy's address: two addresses
// of one place would differ.
TEST(ResourceAddressTable, ValidateFindsAParentThatIsACopy) {
    const ResourceAddress* root = ResourceAddressTable::Intern({2, Symbol("//copies/"), nullptr});
    const ResourceAddress copy = *root;
    const ResourceAddress child(2, Symbol("x"), &copy);
    EXPECT_CHECK_FAILS(child.Validate(), "parent is null or interned");
    const ResourceAddressString text(2, String("x"), &copy);
    EXPECT_CHECK_FAILS(text.Validate(), "parent is null or interned");
    ResourceAddressString(2, String("x"), root).Validate();
}

TEST(ResourceAddressTable, ThreadsShareEntries) {
    constexpr int kThreads = 8;
    constexpr uint64_t kNames = 400;
    std::vector<std::vector<const ResourceAddress*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (uint64_t i = 0; i < kNames; ++i) {
                // Every thread names the same directories, in different orders.
                const uint64_t name = (i * (2 * t + 1)) % kNames;
                ResourceAddress address;
                address.InitFromText(("/threads/d" + std::to_string(name) + "/f.txt").c_str());
                seen[t].push_back(address.mpParent);
                (void)address.ToString();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (uint64_t i = 0; i < kNames; ++i) {
            const uint64_t name = (i * (2 * t + 1)) % kNames;
            const std::string directory = "///threads/d" + std::to_string(name) + "/";
            ASSERT_NE(seen[t][i], nullptr);
            EXPECT_EQ(seen[t][i], ResourceAddressTable::Intern({2, Symbol(directory.c_str()), nullptr}));
        }
    }
}

// Shutdown frees every entry, so it runs in a child process: the rest of this program keeps
// its interned pointers.
TEST(ResourceAddressTable, ShutdownAndStartAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ResourceAddressTable::Initialize();
            ResourceAddressTable::Initialize();
            const ResourceAddressString before("cvarch:file:/d/a.arc!m");
            ResourceAddressTable::Shutdown();
            ResourceAddressTable::Shutdown();
            // Interning after Shutdown starts the table again, empty.
            const ResourceAddressString after("cvarch:file:/d/a.arc!m");
            const bool usable = after.mScheme == 6 && after.mpParent != nullptr &&
                                after.mpParent->mpParent != nullptr &&
                                ResourceAddressTable::Intern(*after.mpParent) == after.mpParent;
            ResourceAddressTable::Shutdown();
            ResourceAddressTable::Initialize();
            ResourceAddressTable::Shutdown();
            std::exit(before.mScheme == 6 && usable ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
