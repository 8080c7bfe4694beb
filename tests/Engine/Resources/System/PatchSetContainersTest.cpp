// The keyed containers the save-load manager keeps its patch sets and global names in: a
// map of counted patch-set pointers whose releases never delete, a set of raw patch-set
// pointers, a list of names, and a map of unsigned values, driven through the reflected
// container interface as scripts and serializers drive them.
#include "Resources/System/ResourcePatchSet.h"

#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using PatchSetMap = Map<Symbol, Ptr<ResourcePatchSet>>;

TEST(PatchSetContainersTest, CountedValuesAreTakenAndReleasedButNeverDeleted) {
    ResourcePatchSet first;
    ResourcePatchSet second;
    {
        PatchSetMap map;
        map[Symbol("a")] = Ptr<ResourcePatchSet>(&first);
        map[Symbol("b")] = Ptr<ResourcePatchSet>(&second);
        EXPECT_EQ(first.GetRefCount(), 1);
        {
            PatchSetMap copy(map);
            EXPECT_EQ(first.GetRefCount(), 2);
            EXPECT_EQ(second.GetRefCount(), 2);
        }
        EXPECT_EQ(first.GetRefCount(), 1);

        // Setting the value an entry already holds: +1 then -1.
        const Ptr<ResourcePatchSet> same(&first);
        EXPECT_EQ(first.GetRefCount(), 2);
        const Symbol keyA("a");
        map.SetElement(0, &keyA, &same, nullptr);
        EXPECT_EQ(first.GetRefCount(), 2);
    }
    // The last release reaches 0 and the sets are still usable by their owners.
    EXPECT_EQ(first.GetRefCount(), 0);
    EXPECT_EQ(second.GetRefCount(), 0);
    first.SetPriority(3);
    EXPECT_EQ(first.GetPriority(), 3);
}

TEST(PatchSetContainersTest, SettingNoValueStoresNullAndReleasesTheOld) {
    ResourcePatchSet set;
    PatchSetMap map;
    map[Symbol("present")] = Ptr<ResourcePatchSet>(&set);
    ASSERT_EQ(set.GetRefCount(), 1);
    const Symbol present("present");
    map.SetElement(0, &present, nullptr, nullptr);
    EXPECT_EQ(set.GetRefCount(), 0);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_FALSE(map.begin()->second);

    const Symbol absent("absent");
    map.SetElement(0, &absent, nullptr, nullptr);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(set.GetRefCount(), 0);
}

TEST(PatchSetContainersTest, RawPointerSetTakesTheNullPointerOnce) {
    Set<ResourcePatchSet*> set;
    EXPECT_TRUE(set.AddElement(0, nullptr, nullptr, nullptr));
    set.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(*set.begin(), nullptr);
}

std::vector<Symbol> Contents(const List<Symbol>& list) {
    return std::vector<Symbol>(list.begin(), list.end());
}

TEST(PatchSetContainersTest, NameListInsertsAndReplacesByPosition) {
    const Symbol a("a"), b("b"), c("c"), v("v");
    List<Symbol> list;
    for (const Symbol& name : {a, b, c}) {
        list.PushBack(name);
    }
    ASSERT_TRUE(list.SetElement(1, nullptr, &v, nullptr));
    EXPECT_EQ(Contents(list), (std::vector<Symbol>{a, v, c}));
    list.AddElement(3, nullptr, &v, nullptr);
    EXPECT_EQ(Contents(list), (std::vector<Symbol>{a, v, c, v}));
    list.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Contents(list), (std::vector<Symbol>{Symbol(), a, v, c, v}));
    // An index past the last element leaves the list intact.
    list.SetElement(9, nullptr, &a, nullptr);
    EXPECT_EQ(Contents(list), (std::vector<Symbol>{Symbol(), a, v, c, v}));

    List<Symbol> empty;
    empty.SetElement(0, nullptr, &v, nullptr);
    EXPECT_EQ(empty.GetNumberOfElements(), 0);
}

TEST(PatchSetContainersTest, UnsignedMapDefaultsToZero) {
    Map<uint32_t, uint32_t> map;
    const uint32_t key = 7;
    map.SetElement(0, &key, nullptr, nullptr);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, 0u);
    const uint32_t value = 9;
    map.SetElement(0, &key, &value, nullptr);
    EXPECT_EQ(map.begin()->second, 9u);
}

} // namespace
