// The containers' Validate(): a state broken on purpose fails its check. The walks over valid
// states run in each container's own tests, after their operations.
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"

#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

template <>
struct InvariantTestAccess<DCArrayBase> {
    static int32_t& Size(DCArrayBase& array) { return array.mSize; }
};

template <>
struct InvariantTestAccess<DequeBase> {
    static uint32_t& Front(DequeBase& deque) { return deque.mFront; }
};

namespace container_validate_test {

TEST(ContainerValidateTest, ArraySizePastItsCapacity) {
    DCArray<int> array;
    array.Push(1);
    int32_t& size = InvariantTestAccess<DCArrayBase>::Size(array);
    size = array.GetCapacity() + 1;
    EXPECT_CHECK_FAILS(array.Validate(), "0 <= size <= capacity");
    // Through the interface, as a property value's container is reached.
    EXPECT_CHECK_FAILS(static_cast<const ContainerInterface&>(array).Validate(), "0 <= size <= capacity");
    size = 1;
}

TEST(ContainerValidateTest, DequeFrontOutsideItsStorage) {
    Deque<int> deque;
    deque.PushBack(1);
    uint32_t& front = InvariantTestAccess<DequeBase>::Front(deque);
    const uint32_t saved = front;
    front = static_cast<uint32_t>(deque.GetCapacity());
    EXPECT_CHECK_FAILS(deque.Validate(), "the front lies in the storage");
    front = saved;
}

// A red root, and keys out of order under the map's own ordering.
TEST(ContainerValidateTest, TreeThatBreaksTheRedBlackRulesOrItsKeyOrder) {
    Map<int, int> map;
    for (int key : {5, 3, 8}) {
        map[key] = key;
    }
    map.Validate();
    MapTreeNodeBase* root = map.GetRoot();
    root->mColor = kMapTreeRed;
    EXPECT_CHECK_FAILS(map.Validate(), "the tree keeps its invariants");
    root->mColor = kMapTreeBlack;

    Set<int> set;
    for (int key : {1, 2, 3}) {
        set.insert(key);
    }
    set.Validate();
    int& first = MapTree::ElementAs<int>(set.GetFirst());
    first = 10;
    EXPECT_CHECK_FAILS(set.Validate(), "the tree keeps its invariants");
    first = 1;
}

} // namespace container_validate_test
