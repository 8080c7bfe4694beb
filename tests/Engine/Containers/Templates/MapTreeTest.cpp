// MapTree: the red-black rules, links and order under randomized insertion and erasure
// (checked after every step against a reference ordered map), copies with the source's shape,
// the node accounting against the size-class pools, and the failure paths (a throwing element
// copy, the count limit, a refused block).
#include "Containers/Templates/MapTree.h"

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

template <typename Node>
uint64_t PoolUsedBytes() {
    return ObjectPool::FindForSize(sizeof(Node), alignof(Node))->GetUsedBytes();
}

template <typename Node>
uint64_t PoolBlockSize() {
    return static_cast<uint64_t>(ObjectPool::FindForSize(sizeof(Node), alignof(Node))->GetElementSize());
}

// The shape of a tree as a pre-order list of {key, colour}, with a marker for each empty link.
void Shape(const MapTreeNodeBase* node, const MapTreeNodeBase* head, std::vector<int64_t>& out) {
    if (node == head) {
        out.push_back(-1);
        return;
    }
    out.push_back(MapTree::ElementAs<std::pair<const int, int>>(node).first * 2 + node->mColor);
    Shape(node->mpLeft, head, out);
    Shape(node->mpRight, head, out);
}

TEST(MapTreeTest, RandomInsertAndEraseKeepEveryInvariantAfterEachStep) {
    for (uint32_t seed : {1u, 7u, 1234u}) {
        std::mt19937 random(seed);
        Map<int, int> map;
        std::map<int, int> reference;
        for (int step = 0; step < 4000; ++step) {
            const int key = static_cast<int>(random() % 512);
            const uint32_t action = random() % 8;
            if (action < 4) {
                const auto inserted = map.insert(key, step);
                const auto expected = reference.insert({key, step});
                ASSERT_EQ(inserted.second, expected.second);
                ASSERT_EQ(inserted.first->second, expected.first->second);
            } else if (action < 7) {
                ASSERT_EQ(map.erase(key), reference.erase(key));
            } else if (!reference.empty()) {
                // Erase at a position: the node at a random index, found by the index walk.
                const int64_t index = static_cast<int64_t>(random() % reference.size());
                MapTreeNodeBase* node = map.NodeAt(index);
                auto expected = reference.begin();
                std::advance(expected, index);
                using Element = std::pair<const int, int>;
                ASSERT_EQ(MapTree::ElementAs<Element>(node).first, expected->first);
                map.Erase(node);
                reference.erase(expected);
            }
            ASSERT_TRUE(map.CheckInvariants()) << "seed " << seed << " step " << step;
            map.Validate();
            ASSERT_EQ(map.size(), reference.size());
        }
        // Forward and backward walks give the reference order.
        using Pairs = std::vector<std::pair<int, int>>;
        const Pairs forward(map.begin(), map.end());
        ASSERT_EQ(forward, Pairs(reference.begin(), reference.end()));
        std::vector<int> backward;
        for (auto it = map.end(); it != map.begin();) {
            backward.push_back((--it)->first);
        }
        std::vector<int> expectedBackward;
        for (auto it = reference.rbegin(); it != reference.rend(); ++it) {
            expectedBackward.push_back(it->first);
        }
        EXPECT_EQ(backward, expectedBackward);
    }
}

TEST(MapTreeTest, AscendingDescendingAndDrainingSequencesStayBalanced) {
    Set<int> set;
    for (int i = 0; i < 1000; ++i) {
        set.insert(i);
        set.insert(-i);
        ASSERT_TRUE(set.CheckInvariants());
    }
    // Height of a red-black tree of n nodes is at most 2 log2(n + 1).
    int height = 0;
    for (const MapTreeNodeBase* node = set.GetFirst(); node != set.GetHead(); node = node->mpParent) {
        ++height;
    }
    EXPECT_LE(height, 22);
    // Drain from the smallest, then what is left from the largest.
    while (set.size() > 500) {
        set.erase(set.begin());
        ASSERT_TRUE(set.CheckInvariants());
    }
    while (!set.empty()) {
        set.erase(--set.end());
        ASSERT_TRUE(set.CheckInvariants());
    }
    EXPECT_EQ(set.GetFirst(), set.GetHead());
    EXPECT_EQ(set.GetLast(), set.GetHead());
    EXPECT_EQ(set.GetRoot(), set.GetHead());
}

TEST(MapTreeTest, IndexWalkCoversBothEndsAndOutOfRange) {
    Set<int> set;
    for (int i = 0; i < 9; ++i) {
        set.insert(i * 10);
    }
    for (int64_t index = 0; index < 9; ++index) {
        EXPECT_EQ(MapTree::ElementAs<int>(set.NodeAt(index)), index * 10) << index;
    }
    EXPECT_EQ(set.NodeAt(-5), set.GetFirst());
    EXPECT_EQ(set.NodeAt(9), set.GetHead());
    EXPECT_EQ(set.NodeAt(INT64_MAX), set.GetHead());
    Set<int> empty;
    EXPECT_EQ(empty.NodeAt(0), empty.GetHead());
    EXPECT_EQ(empty.NodeAt(-1), empty.GetHead());
}

TEST(MapTreeTest, CopyHasTheSourceShapeAndColoursAndOwnNodes) {
    std::mt19937 random(99);
    Map<int, int> source;
    for (int i = 0; i < 300; ++i) {
        source[static_cast<int>(random() % 1000)] = i;
    }
    Map<int, int> copy(source);
    ASSERT_TRUE(copy.CheckInvariants());
    std::vector<int64_t> sourceShape;
    std::vector<int64_t> copyShape;
    Shape(source.GetRoot(), source.GetHead(), sourceShape);
    Shape(copy.GetRoot(), copy.GetHead(), copyShape);
    EXPECT_EQ(copyShape, sourceShape);
    EXPECT_NE(copy.GetFirst(), source.GetFirst());
    // Changing the copy leaves the source alone.
    copy.begin()->second = -7;
    EXPECT_NE(source.begin()->second, -7);
}

TEST(MapTreeTest, EveryNodeIsOnePoolBlockAndAllGoBack) {
    using Node = Map<int, int>::Node;
    const uint64_t block = PoolBlockSize<Node>();
    const uint64_t before = PoolUsedBytes<Node>();
    {
        Map<int, int> map;
        EXPECT_EQ(PoolUsedBytes<Node>() - before, block); // the head
        for (int i = 0; i < 100; ++i) {
            map[i] = i;
        }
        EXPECT_EQ(PoolUsedBytes<Node>() - before, 101 * block);
        Map<int, int> copy(map);
        EXPECT_EQ(PoolUsedBytes<Node>() - before, 202 * block);
        const Map<int, int> empty;
        const Map<int, int> emptyCopy(empty); // one new head, nothing else
        EXPECT_EQ(PoolUsedBytes<Node>() - before, 204 * block);
        map.erase(map.find(50), map.end());
        EXPECT_EQ(map.size(), 50u);
        EXPECT_TRUE(map.CheckInvariants());
        EXPECT_EQ(PoolUsedBytes<Node>() - before, 154 * block);
        // A range from the first node to the end is a clear.
        map.erase(map.begin(), map.end());
        EXPECT_TRUE(map.empty());
        EXPECT_TRUE(map.CheckInvariants());
    }
    EXPECT_EQ(PoolUsedBytes<Node>(), before);
}

TEST(MapTreeTest, NodesOfTheSameSizeShareOnePool) {
    using SymbolNode = Set<Symbol>::Node;
    using PointerNode = Set<void*>::Node;
    static_assert(sizeof(SymbolNode) == sizeof(PointerNode));
    EXPECT_EQ(ObjectPool::FindForSize(sizeof(SymbolNode), alignof(SymbolNode)),
              ObjectPool::FindForSize(sizeof(PointerNode), alignof(PointerNode)));
    const uint64_t before = PoolUsedBytes<SymbolNode>();
    {
        Set<Symbol> symbols;
        Set<void*> pointers;
        symbols.insert(Symbol("a"));
        int target = 0;
        pointers.insert(&target);
        EXPECT_EQ(PoolUsedBytes<SymbolNode>() - before, 4 * PoolBlockSize<SymbolNode>());
    }
    EXPECT_EQ(PoolUsedBytes<SymbolNode>(), before);
}

// A value whose copy throws once the countdown reaches zero.
struct ThrowingValue {
    static int& CopiesLeft() {
        static int left = -1;
        return left;
    }
    ThrowingValue() = default;
    explicit ThrowingValue(int value) : mValue(value) {}
    ThrowingValue(const ThrowingValue& other) : mValue(other.mValue) {
        if (CopiesLeft() == 0) {
            throw std::runtime_error("copy refused");
        }
        if (CopiesLeft() > 0) {
            --CopiesLeft();
        }
    }
    ThrowingValue& operator=(const ThrowingValue&) = default;
    CountedElement mCounted; // catches leaks and double destruction
    int mValue = 0;

    static void DescribeMeta(MetaClassBuilder<ThrowingValue>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace

ENGINE_TYPE_NAME(ThrowingValue);

namespace {

TEST(MapTreeTest, ExceptionWhileCopyingLeavesNoNodeBehind) {
    using ThrowingMap = Map<int, ThrowingValue>;
    using Node = ThrowingMap::Node;
    ResetElementCounters();
    {
        ThrowingMap source;
        for (int i = 0; i < 10; ++i) {
            source.insert(i, ThrowingValue(i));
        }
        const uint64_t before = PoolUsedBytes<Node>();

        // Copy construction: the third element copy throws.
        ThrowingValue::CopiesLeft() = 2;
        EXPECT_THROW(ThrowingMap copy(source), std::runtime_error);
        ThrowingValue::CopiesLeft() = -1;
        EXPECT_EQ(PoolUsedBytes<Node>(), before);

        // Copy assignment: the target is left empty and still usable.
        ThrowingMap target;
        target.insert(100, ThrowingValue(100));
        ThrowingValue::CopiesLeft() = 2;
        EXPECT_THROW(target = source, std::runtime_error);
        ThrowingValue::CopiesLeft() = -1;
        EXPECT_TRUE(target.empty());
        EXPECT_TRUE(target.CheckInvariants());
        EXPECT_EQ(PoolUsedBytes<Node>(), before + PoolBlockSize<Node>());
        target.insert(1, ThrowingValue(1));
        EXPECT_EQ(target.size(), 1u);

        // Insertion: a failing element copy links nothing and returns its node.
        ThrowingValue::CopiesLeft() = 0;
        EXPECT_THROW(target.insert(2, ThrowingValue(2)), std::runtime_error);
        ThrowingValue::CopiesLeft() = -1;
        EXPECT_EQ(target.size(), 1u);
        EXPECT_TRUE(target.CheckInvariants());
        EXPECT_EQ(PoolUsedBytes<Node>(), before + 2 * PoolBlockSize<Node>());
    }
    ExpectNoLiveElements();
}

// A tree table whose nodes are real pool blocks but whose node size claims half the address
// space, so the count limit is 1; and one whose allocation can be refused.
bool gRefuseAllocation = false;
MapTreeNodeBase* AllocateOrRefuse() {
    return gRefuseAllocation ? nullptr : Set<int>::TreeOps::AllocateNode();
}
MapTreeOps MakeLimitedOps() {
    MapTreeOps ops = Set<int>::TreeOps::kOps;
    ops.mNodeSize = uint64_t{1} << 63;
    ops.mpAllocateNode = &AllocateOrRefuse;
    return ops;
}
const MapTreeOps kLimitedOps = MakeLimitedOps();

TEST(MapTreeTest, CountLimitAndRefusedBlocksLeaveTheTreeUnchanged) {
    MapTree tree(kLimitedOps);
    EXPECT_EQ(tree.GetMaxCount(), 1u);
    const int first = 5;
    EXPECT_TRUE(tree.InsertCopy(&first).second);
    const int second = 6;
    try {
        tree.InsertCopy(&second);
        ADD_FAILURE() << "no length error";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "map/set too long");
    }
    // A present key is found without reaching the limit.
    EXPECT_FALSE(tree.InsertCopy(&first).second);
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_TRUE(tree.CheckInvariants());

    tree.Clear();
    gRefuseAllocation = true;
    EXPECT_THROW(tree.InsertCopy(&first), std::bad_alloc);
    EXPECT_THROW(MapTree{kLimitedOps}, std::bad_alloc);
    gRefuseAllocation = false;
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_TRUE(tree.CheckInvariants());
}

TEST(MapTreeTest, TypeErasedLookupMatchesTheTypedOne) {
    Map<String, int> map;
    for (const char* key : {"delta", "alpha", "charlie", "bravo"}) {
        map[String(key)] = 1;
    }
    for (const char* key : {"alpha", "bravo", "zulu", ""}) {
        const String probe(key);
        EXPECT_EQ(map.Find(&probe), map.find(probe).GetNode()) << key;
    }
    const String absent("aardvark");
    const MapTree::Position position = map.Locate(&absent);
    EXPECT_EQ(position.mpFound, nullptr);
    EXPECT_EQ(position.mpParent, map.GetFirst());
    EXPECT_TRUE(position.mbLeft);
}

TEST(MapTreeTest, MoveAssignmentExchangesHeads) {
    Set<int> source;
    Set<int> target;
    for (int i = 0; i < 20; ++i) {
        source.insert(i);
        target.insert(100 + i);
    }
    MapTreeNodeBase* const sourceFirst = source.GetFirst();
    target = std::move(source);
    EXPECT_EQ(target.GetFirst(), sourceFirst);
    EXPECT_EQ(target.size(), 20u);
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(source.CheckInvariants());
    source.insert(3);
    EXPECT_EQ(*source.begin(), 3);
    Set<int>& self = target;
    target = std::move(self);
    EXPECT_EQ(target.size(), 20u);
}

} // namespace
