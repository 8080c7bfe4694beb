// Vector<T>: capacities of copies and assignments, where its storage comes from, the lifetimes
// of owning elements, the length limit, and its description (equal contents are equal).
#include "Containers/Templates/Vector.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include "Core/Memory/ObjectPool.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace {

// A plain record of four 32-bit fields and one 64-bit field.
struct LightEntry {
    uint32_t mA = 0;
    uint32_t mB = 0;
    uint32_t mC = 0;
    uint32_t mD = 0;
    // Four 32-bit fields put this one at offset 16 with no padding, so the record takes 24 bytes;
    // the pool test looks up its pool by that size.
    uint64_t mE = 0;

    static void DescribeMeta(MetaClassBuilder<LightEntry>& meta) { meta.DefaultObjectFunctions(); }
};

// Used for the length limit alone. One object is ever made, so a count above the limit has no
// array behind it.
struct HugeVectorElement {
    unsigned char mBytes[1024];
};

} // namespace

ENGINE_TYPE_NAME(LightEntry);

// Every member of each element family compiles.
template class Vector<int>;
template class Vector<LightEntry>;
template class Vector<CountedElement>;
template class Vector<Ptr<CountedObject>>;

namespace vector_test {

// Consecutive integers from first, so Values(2, 1) is {1, 2}. A count of 0 gives an empty vector
// whose data() may be null, so Assign is also called with a null source and no elements.
std::vector<int> Values(int count, int first = 0) {
    std::vector<int> values;
    for (int index = 0; index < count; ++index) {
        values.push_back(first + index);
    }
    return values;
}

// Out of line, so that the compiler does not follow the object from its allocation.
[[gnu::noinline]] Ptr<CountedObject> MakeObject(int value) {
    return Ptr<CountedObject>(new CountedObject(value));
}

// Builds a vector with a chosen spare capacity, using nothing but Assign: filling an empty vector
// sets the capacity to the count, and the shorter second Assign keeps that storage. Needs count <=
// capacity, or the second call would grow it. The fill values start at 100, so leftovers can't
// pass for the real contents 0, 1, 2.
Vector<int> Make(int count, int capacity) {
    Vector<int> vector;
    const std::vector<int> big = Values(capacity, 100);
    vector.Assign(big.data(), static_cast<uint64_t>(capacity));
    const std::vector<int> values = Values(count);
    vector.Assign(values.data(), static_cast<uint64_t>(count));
    return vector;
}

TEST(VectorTest, AssignmentCapacities) {
    struct Case {
        const char* mpName;
        int mSize;
        int mCapacity;
        int mAssigned;
        uint64_t mCapacityAfter;
    };
    // Growth takes the larger of one and a half times the old capacity and the new count: from 4,
    // assigning 5 gives 4 + 2 = 6, while assigning 9 exceeds 6 and gives 9. A count that fits
    // leaves the capacity alone.
    const Case cases[] = {
        {"grows by half", 4, 4, 5, 6},
        {"grows at least to the count", 4, 4, 9, 9},
        {"from nothing", 0, 0, 3, 3},
        {"shrinking keeps the storage", 5, 8, 2, 8},
        {"growing within the capacity", 2, 8, 7, 8},
        {"to nothing", 3, 4, 0, 4},
    };
    for (const Case& entry : cases) {
        Vector<int> vector = Make(entry.mSize, entry.mCapacity);
        // Checks the setup first: if Make returned a copy, the capacity would have dropped to the
        // size.
        ASSERT_EQ(vector.capacity(), static_cast<uint64_t>(entry.mCapacity)) << entry.mpName;
        const std::vector<int> values = Values(entry.mAssigned, 50);
        EXPECT_TRUE(vector.Assign(values.data(), values.size())) << entry.mpName;
        EXPECT_EQ(vector.capacity(), entry.mCapacityAfter) << entry.mpName;
        EXPECT_EQ(std::vector<int>(vector.begin(), vector.end()), values) << entry.mpName;
        vector.Validate();
    }
}

TEST(VectorTest, CopiesTakeExactlyTheSize) {
    Vector<int> source = Make(3, 8);
    const Vector<int> copy = source;
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), Values(3));

    // Holds storage for 8 but no elements; a copy of it must not allocate.
    const Vector<int> empty = Make(0, 8);
    const Vector<int> emptyCopy = empty;
    EXPECT_EQ(emptyCopy.data(), nullptr);
    EXPECT_EQ(emptyCopy.capacity(), 0u);

    // Self-assignment and assignment from its own elements keep the contents.
    Vector<int>& alias = source;
    source = alias;
    EXPECT_EQ(std::vector<int>(source.begin(), source.end()), Values(3));
    // Source and destination overlap: {0, 1, 2} becomes {1, 2}, which goes wrong if the old
    // elements are dropped before they are read.
    source.Assign(source.data() + 1, 2);
    EXPECT_EQ(std::vector<int>(source.begin(), source.end()), Values(2, 1));

    // The target already owns storage, which the move has to replace; the source must end up with
    // none.
    Vector<int> target = Make(2, 2);
    target = std::move(source);
    EXPECT_EQ(std::vector<int>(target.begin(), target.end()), Values(2, 1));
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.capacity(), 0u);
    for (const Vector<int>* vector :
         std::initializer_list<const Vector<int>*>{&source, &copy, &empty, &emptyCopy, &target}) {
        vector->Validate();
    }
}

TEST(VectorTest, OneElementComesFromThePool) {
    // The pool is shared by the process, so the test compares against the usage before it, not
    // against zero.
    ObjectPool* pool = ObjectPool::FindForSize(sizeof(LightEntry), alignof(LightEntry));
    ASSERT_NE(pool, nullptr);
    const uint64_t before = pool->GetUsedBytes();
    {
        Vector<LightEntry> one;
        const LightEntry entry{1, 2, 3, 4, 5};
        one.Assign(&entry, 1);
        EXPECT_EQ(one.capacity(), 1u);
        // Checked before the second vector exists, so the rise can only come from the single
        // element.
        EXPECT_GT(pool->GetUsedBytes(), before);
        const LightEntry entries[2] = {};
        Vector<LightEntry> two;
        two.Assign(entries, 2);
        EXPECT_EQ(two.capacity(), 2u);
    }
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

TEST(VectorTest, OwningElementsLiveExactlyOnce) {
    // The counters are global, so they are reset before the first counted element is made.
    ResetElementCounters();
    {
        const CountedElement values[5] = {CountedElement(1), CountedElement(2), CountedElement(3),
                                          CountedElement(4), CountedElement(5)};
        Vector<CountedElement> vector;
        vector.Assign(values, 2);
        vector.Assign(values, 5); // new storage
        // Shrinks from 5 to 3 within the same storage, leaving {2, 3, 4}; the two surplus elements
        // must be destroyed.
        vector.Assign(values + 1, 3);
        EXPECT_EQ(vector.size(), 3u);
        EXPECT_EQ(vector[0].Get(), 2);
        const Vector<CountedElement> copy = vector;
        EXPECT_EQ(copy[2].Get(), 4);
        // 5 in the array, 3 in the vector and 3 in the copy; unused capacity must hold no live
        // elements.
        EXPECT_EQ(GetElementCounters().mLive, 11);

        Vector<Ptr<CountedObject>> pointers;
        const Ptr<CountedObject> object = MakeObject(7);
        const std::vector<Ptr<CountedObject>> several(3, object);
        pointers.Assign(several.data(), 3);
        // One reference from object, 3 from several and 3 from pointers. Shrinking to one element
        // must drop two at once, giving 5.
        EXPECT_EQ(object->GetReferences(), 7);
        pointers.Assign(several.data(), 1);
        EXPECT_EQ(object->GetReferences(), 5);
    }
    ExpectNoLiveElements();
}

TEST(VectorTest, TooManyElementsRaiseTheLengthError) {
    Vector<HugeVectorElement> vector;
    const HugeVectorElement element{};
    try {
        // The length must be refused before the source is read, since only one element stands
        // behind the pointer.
        vector.Assign(&element, Vector<HugeVectorElement>::kMaxSize + 1);
        ADD_FAILURE() << "no error";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "vector too long");
    }
    EXPECT_EQ(vector.data(), nullptr);
    vector.Validate();
}

TEST(VectorTest, DescriptionComparesContents) {
    MetaClassDescription* description = GetMetaClassDescription<Vector<LightEntry>>();
    EXPECT_STREQ(description->mpTypeName, "Vector<LightEntry>");
    EXPECT_EQ(description->mClassSize, sizeof(Vector<LightEntry>));
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize),
              nullptr);

    const LightEntry entries[2] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    Vector<LightEntry> left;
    Vector<LightEntry> right;
    left.Assign(entries, 2);
    right.Assign(entries, 2);
    // Each record starts with the opposite of the expected answer, so an operation that never
    // writes its result fails.
    MetaEquivalence record{false, &right};
    Meta::PerformOperation(&left, description, nullptr, MetaOperation_Equivalence, &record);
    EXPECT_TRUE(record.mbEqual);
    right.Assign(entries, 1);
    record = MetaEquivalence{true, &right};
    Meta::PerformOperation(&left, description, nullptr, MetaOperation_Equivalence, &record);
    EXPECT_FALSE(record.mbEqual);

    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Vector<LightEntry>*>(made)->data(), nullptr);
    MetaClassDescription::Delete(description, made);
}

} // namespace vector_test
