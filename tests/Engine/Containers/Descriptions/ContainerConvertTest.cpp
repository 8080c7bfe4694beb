// The default conversion between containers: elements carried over at their indexes, element
// classes converted where they differ, and a container converted into itself left as it is
// (the walk must end).
#include "Containers/Templates/DCArray.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <typename To, typename From>
int32_t Convert(To& to, const From& from) {
    // The record holds a pointer to from and its class beside it, so the two must describe the
    // same object; the target's class is passed separately and may differ.
    MetaConvertFromInfo info{&from, GetMetaClassDescription<From>()};
    return Meta::DefaultConvertFrom(&to, GetMetaClassDescription<To>(), nullptr, &info);
}

// Copying into a vector lets one comparison check the length, the order and the values together.
template <typename T>
std::vector<T> Values(const DCArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

TEST(ContainerConvertTest, ElementsAreAddedAtTheirIndexes) {
    DCArray<int> from;
    for (int value : {1, 2, 3}) {
        from.Push(value);
    }
    DCArray<int> to;
    // The held 100 shows both that the target is not cleared and where elements land. Adding 1 at
    // index 0, 2 at index 1 and 3 at index 2 pushes it back each time: {1, 100}, {1, 2, 100}, {1,
    // 2, 3, 100}.
    to.Push(100);
    EXPECT_EQ(Convert(to, from), MetaOpResult_Succeed);
    EXPECT_EQ(Values(to), (std::vector<int>{1, 2, 3, 100}));
    EXPECT_EQ(Values(from), (std::vector<int>{1, 2, 3}));
}

TEST(ContainerConvertTest, DifferentElementClassesAreConvertedOneByOne) {
    DCArray<int> from;
    // Zero becomes false and both other values become true, so the sign does not matter.
    for (int value : {0, 5, -1}) {
        from.Push(value);
    }
    DCArray<bool> to;
    EXPECT_EQ(Convert(to, from), MetaOpResult_Succeed);
    EXPECT_EQ(Values(to), (std::vector<bool>{false, true, true}));
}

TEST(ContainerConvertTest, NestedContainersConvertDeeply) {
    DCArray<DCArray<int>> from;
    // Push returns a pointer to the stored inner array, so the 7 goes into the element held by
    // from and not into the temporary.
    from.Push(DCArray<int>())->Push(7);
    DCArray<DCArray<bool>> to;
    EXPECT_EQ(Convert(to, from), MetaOpResult_Succeed);
    ASSERT_EQ(to.GetSize(), 1);
    EXPECT_EQ(Values(to[0]), (std::vector<bool>{true}));
}

TEST(ContainerConvertTest, ContainerConvertedIntoItselfEnds) {
    ResetElementCounters();
    {
        DCArray<CountedElement> array;
        array.Push(CountedElement(1));
        array.Push(CountedElement(2));
        MetaClassDescription* description = GetMetaClassDescription<DCArray<CountedElement>>();
        // Source and target are one object here. A walk that added each element back into the
        // array would lengthen what it is walking and never reach the end.
        MetaConvertFromInfo info{&array, description};
        EXPECT_EQ(Meta::DefaultConvertFrom(&array, description, nullptr, &info), MetaOpResult_Succeed);
        ASSERT_EQ(array.GetSize(), 2);
        EXPECT_EQ(array[0].Get(), 1);
        EXPECT_EQ(array[1].Get(), 2);
    }
    // The inner scope has destroyed the array by now, so an element still counted as live would be
    // a leak.
    ExpectNoLiveElements();
}

TEST(ContainerConvertTest, EmptySourceAndNonContainerPairs) {
    DCArray<String> from;
    DCArray<String> to;
    // An empty source is a success that adds nothing, and the held string shows the target is not
    // emptied to match.
    to.Push(String("kept"));
    EXPECT_EQ(Convert(to, from), MetaOpResult_Succeed);
    EXPECT_EQ(to.GetSize(), 1);

    // A container and a value that is not one: no rule applies.
    int32_t value = 3;
    EXPECT_EQ(Convert(to, value), MetaOpResult_Error);
    EXPECT_EQ(to.GetSize(), 1);
}

} // namespace
