/*
 * Checks SmallVector with three kinds of element: a tracked type that counts its births, deaths
 * and misuse, a move-only pointer and a plain integer. The tracked type keeps its counts in static
 * members, which the fixture clears before a test and examines after it, when the test's vectors
 * are gone. Many tests repeat the same steps with several element counts, so that both the inline
 * room and the heap block are covered.
 */
#include "Core/Memory/SmallVector.h"

#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Counts the lives of its values and knows its own address, so that an element moved by raw
// bytes, used after its destruction or destroyed twice shows up as a fault.
struct SmallVectorTracked {
    static constexpr uint32_t kAlive = 0x5EED1E55u;
    // Births minus destructions: a leak leaves it above zero, a second destruction pushes it
    // below.
    static int64_t sLive;
    static int64_t sDestroyed;
    static int64_t sFaults;

    SmallVectorTracked() : SmallVectorTracked(0) {}
    explicit SmallVectorTracked(int value) : mValue(value) { Born(); }
    SmallVectorTracked(const SmallVectorTracked& other) : mValue(other.mValue) {
        other.Check();
        Born();
    }
    // The source gets the value -1 but stays alive, so a move raises sLive by one until the vector
    // destroys the source. A -1 among the expected values therefore means that a moved-from
    // element was read.
    SmallVectorTracked(SmallVectorTracked&& other) noexcept : mValue(std::exchange(other.mValue, -1)) {
        other.Check();
        Born();
    }
    // This also keeps the compiler from declaring a move assignment, so vector code that assigns
    // elements of this type does not compile; they have to be constructed in place.
    SmallVectorTracked& operator=(const SmallVectorTracked&) = delete;
    ~SmallVectorTracked() {
        // Has to come before the mark is cleared, or every destruction would count as a fault.
        Check();
        mMark = 0;
        --sLive;
        ++sDestroyed;
    }
    // A value copied as raw bytes still carries the address of its old place in mpSelf, so it
    // fails here even though its mark is intact.
    void Check() const {
        if (mMark != kAlive || mpSelf != this) {
            ++sFaults;
        }
    }
    void Born() {
        mMark = kAlive;
        mpSelf = this;
        ++sLive;
    }
    // Call it only while no tracked value is alive; destroying one afterwards would take sLive
    // below zero.
    static void Reset() { sLive = sDestroyed = sFaults = 0; }

    int mValue;
    uint32_t mMark = 0;
    const SmallVectorTracked* mpSelf = nullptr;
};
int64_t SmallVectorTracked::sLive = 0;
int64_t SmallVectorTracked::sDestroyed = 0;
int64_t SmallVectorTracked::sFaults = 0;

// Validates the vector before walking it, and checks each element before reading its value.
template <uint32_t N>
std::vector<int> SmallVectorValues(const SmallVector<SmallVectorTracked, N>& v) {
    v.Validate();
    std::vector<int> values;
    for (const SmallVectorTracked& element : v) {
        element.Check();
        values.push_back(element.mValue);
    }
    return values;
}

class SmallVectorTest : public ::testing::Test {
protected:
    void SetUp() override { SmallVectorTracked::Reset(); }
    void TearDown() override {
        // Locals of the test body are destroyed before TearDown runs, so nothing should be alive
        // at this point.
        EXPECT_EQ(SmallVectorTracked::sLive, 0) << "an element was leaked or destroyed twice";
        EXPECT_EQ(SmallVectorTracked::sFaults, 0) << "an element was used dead or moved as bytes";
    }
};

} // namespace

template class SmallVector<SmallVectorTracked, 2>;
// Explicit instantiation compiles the members no test calls too, here for an element that cannot
// be copied.
template class SmallVector<std::unique_ptr<int>, 1>;
template class SmallVector<int32_t, 4>;

// Gives a test write access to the capacity of this one instantiation, to break an invariant on
// purpose.
template <>
struct InvariantTestAccess<SmallVector<int32_t, 4>> {
    static uint32_t& Capacity(SmallVector<int32_t, 4>& v) { return v.mCapacity; }
};

TEST_F(SmallVectorTest, KeepsTheInlineRoomUntilAnElementPastItArrives) {
    SmallVector<SmallVectorTracked, 2> v;
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(v.IsInline());
    EXPECT_EQ(v.capacity(), 2u);
    v.emplace_back(1);
    v.push_back(SmallVectorTracked(2));
    EXPECT_TRUE(v.IsInline());
    // The elements are inside the vector itself.
    EXPECT_GE(reinterpret_cast<const char*>(v.data()), reinterpret_cast<const char*>(&v));
    // One past the vector object is the exclusive upper bound of its inline storage.
    EXPECT_LT(reinterpret_cast<const char*>(v.data()), reinterpret_cast<const char*>(&v + 1));
    // Growth past the room moves every element to the heap, in order, each exactly once.
    v.emplace_back(3);
    EXPECT_FALSE(v.IsInline());
    EXPECT_GE(v.capacity(), 3u);
    for (int i = 4; i <= 20; ++i) {
        v.emplace_back(i);
    }
    ASSERT_EQ(v.size(), 20u);
    std::vector<int> expected;
    for (int i = 1; i <= 20; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(SmallVectorValues(v), expected);
    EXPECT_EQ(v.front().mValue, 1);
    EXPECT_EQ(v.back().mValue, 20);
    // Each growth creates a second set of elements, so exactly 20 remain only if all the
    // moved-from ones were destroyed.
    EXPECT_EQ(SmallVectorTracked::sLive, 20);
}

TEST_F(SmallVectorTest, AppendingAnElementOfTheFullVectorItselfCopiesItBeforeTheMove) {
    // At 2 the inline room is full, at 4 the heap block is. The second case relies on the capacity
    // growing from 2 to 4, which the assertion on size and capacity confirms before the append.
    for (int count : {2, 4}) {
        SmallVector<SmallVectorTracked, 2> v;
        for (int i = 0; i < count; ++i) {
            v.emplace_back(i + 10);
        }
        ASSERT_EQ(v.size(), v.capacity()) << count;
        // The argument refers to storage that this call replaces. Were the elements moved first,
        // the copy would read -1 instead of 10.
        v.push_back(v[0]);
        EXPECT_EQ(v.back().mValue, 10) << count;
        EXPECT_EQ(v[0].mValue, 10) << count;
    }
}

TEST_F(SmallVectorTest, ClearAndResizeDestroyEveryElementExactlyOnce) {
    struct Case {
        int mCount;
        int mResizeTo;
    };
    // Within the room, across it and past it, shrinking and growing.
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{2, 5}, Case{5, 1}, Case{5, 9}, Case{0, 2}}) {
        // Each case starts from zero, which works because the vector of the previous case is
        // already destroyed.
        SmallVectorTracked::Reset();
        {
            SmallVector<SmallVectorTracked, 2> v;
            for (int i = 0; i < c.mCount; ++i) {
                v.emplace_back(i);
            }
            // Taken after the fill, since growing past two elements has already destroyed
            // moved-from ones.
            const int64_t destroyedBefore = SmallVectorTracked::sDestroyed;
            const bool grewBefore = !v.IsInline();
            v.resize(static_cast<size_t>(c.mResizeTo));
            ASSERT_EQ(v.size(), static_cast<size_t>(c.mResizeTo));
            v.Validate();
            EXPECT_EQ(SmallVectorTracked::sLive, c.mResizeTo) << c.mCount << " to " << c.mResizeTo;
            for (int i = 0; i < c.mResizeTo; ++i) {
                // Kept elements keep their values; new ones are value-initialised.
                EXPECT_EQ(v[static_cast<size_t>(i)].mValue, i < c.mCount ? i : 0) << c.mCount << " " << i;
            }
            // The exact count holds only when the vector shrinks and stays in the same kind of
            // room: 5 to 1 destroys 4. Growing from 2 to 5 also destroys the moved-from elements
            // of the inline room.
            if (c.mResizeTo <= c.mCount && grewBefore == !v.IsInline()) {
                EXPECT_EQ(SmallVectorTracked::sDestroyed - destroyedBefore, c.mCount - c.mResizeTo);
            }
            const size_t capacity = v.capacity();
            v.clear();
            v.Validate();
            EXPECT_TRUE(v.empty());
            EXPECT_EQ(SmallVectorTracked::sLive, 0);
            // The room stays for the next elements.
            EXPECT_EQ(v.capacity(), capacity);
            v.emplace_back(7);
        }
        // Checked inside the loop because the next case resets the counters.
        EXPECT_EQ(SmallVectorTracked::sLive, 0) << c.mCount << " to " << c.mResizeTo;
        EXPECT_EQ(SmallVectorTracked::sFaults, 0) << c.mCount << " to " << c.mResizeTo;
    }
}

TEST_F(SmallVectorTest, AssignReplacesEveryElement) {
    SmallVector<int32_t, 4> v;
    v.push_back(9);
    v.assign(3, -1);
    EXPECT_EQ(std::vector<int32_t>(v.begin(), v.end()), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_TRUE(v.IsInline());
    // Six elements exceed the inline room of four, so this assignment also has to switch to the
    // heap.
    v.assign(6, 2);
    EXPECT_EQ(std::vector<int32_t>(v.begin(), v.end()), (std::vector<int32_t>(6, 2)));
    v.assign(0, 5);
    EXPECT_TRUE(v.empty());
    v.Validate();
    v.reserve(40);
    EXPECT_GE(v.capacity(), 40u);
    v.Validate();
    // Taken after reserve, since reserving may itself move the storage. The vector is empty here,
    // so 40 appends fit the reserved room exactly.
    const int32_t* block = v.data();
    for (int32_t i = 0; i < 40; ++i) {
        v.push_back(i);
    }
    EXPECT_EQ(v.data(), block) << "reserved room is used without moving";
}

TEST_F(SmallVectorTest, MovesHandOverMoveOnlyElementsFromEitherRoom) {
    // With room for one element, these counts give an empty source, a full inline one and one on
    // the heap.
    for (int count : {0, 1, 3}) {
        SmallVector<std::unique_ptr<int>, 1> from;
        for (int i = 0; i < count; ++i) {
            from.push_back(std::make_unique<int>(i + 100));
        }
        // The address of the integer, not of the unique_ptr, so it stays the same whether the
        // pointer was moved or the whole heap block was handed over.
        const int* first = count > 0 ? from[0].get() : nullptr;
        SmallVector<std::unique_ptr<int>, 1> to(std::move(from));
        // Reading the source after the move is deliberate: it must be left empty and back on its
        // inline room.
        EXPECT_TRUE(from.empty()) << count;
        EXPECT_TRUE(from.IsInline()) << count;
        ASSERT_EQ(to.size(), static_cast<size_t>(count));
        if (count > 0) {
            EXPECT_EQ(to[0].get(), first) << "the element itself moved, not a copy";
        }
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(*to[static_cast<size_t>(i)], i + 100);
        }
        // Move assignment over a vector that holds elements (inline or heap) releases them.
        SmallVector<std::unique_ptr<int>, 1> target;
        // Two elements do not fit the room of one, so the assignment below has a heap block to
        // release.
        target.push_back(std::make_unique<int>(1));
        target.push_back(std::make_unique<int>(2));
        target = std::move(to);
        target.Validate();
        to.Validate();
        from.Validate();
        EXPECT_TRUE(to.empty());
        ASSERT_EQ(target.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(*target[static_cast<size_t>(i)], i + 100);
        }
        // The emptied source is usable again.
        from.push_back(std::make_unique<int>(5));
        EXPECT_EQ(*from.front(), 5);
    }
}

TEST_F(SmallVectorTest, MovedTrackedElementsLiveOnceInTheirNewVector) {
    for (int count : {1, 2, 3, 8}) {
        SmallVector<SmallVectorTracked, 2> from;
        for (int i = 0; i < count; ++i) {
            from.emplace_back(i);
        }
        SmallVector<SmallVectorTracked, 2> to;
        // This element has to die in the assignment. With a count of 2, sLive must then be 2; the
        // old element or moved-from ones still alive in the source would raise it.
        to.emplace_back(-5);
        to = std::move(from);
        EXPECT_EQ(SmallVectorTracked::sLive, count) << count;
        std::vector<int> expected;
        for (int i = 0; i < count; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(SmallVectorValues(to), expected) << count;
    }
}

TEST_F(SmallVectorTest, ValidateFindsAHeapCapacityOnTheInlineRoom) {
    SmallVector<int32_t, 4> v;
    v.push_back(1);
    uint32_t& capacity = InvariantTestAccess<SmallVector<int32_t, 4>>::Capacity(v);
    // The data is still inline, where the capacity must be 4.
    capacity = 8;
    EXPECT_CHECK_FAILS(v.Validate(), "inline room is in use exactly at capacity N");
    // Restored before the vector is destroyed, so that its destructor works on a consistent state.
    capacity = 4;
}
