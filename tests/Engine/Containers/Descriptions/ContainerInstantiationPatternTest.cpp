// The behaviour every registered array, map, set and list instantiation shares, checked case by
// case: the stream form of empty and unserializable contents, growth, insertion, removal,
// resizing, assignment, equivalence, element names, registered names, the fixed array's stream
// form, and the keyed and linked containers' index rules, callbacks and copies.
#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/SArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace container_pattern_test {

using namespace MetaSerializeTestSupport;

// Shared by the whole namespace because the callback is a plain function with no state of its own.
// SetUp clears it, so each test counts from zero.
int gPatternRingCalls = 0;

void CountPatternCall(const Ptr<PtrBase>&) {
    ++gPatternRingCalls;
}

// The callback list takes ownership of the function object. A failed ASSERT returns from this
// helper only, so the calling test would carry on without its counter.
void AddPatternCounter(ContainerInterface& container) {
    ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&CountPatternCall))));
}

template <typename T>
std::vector<T> PatternValues(const DCArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

template <typename T>
std::vector<T> PatternValues(const List<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

// The counters are cleared before each test and checked in TearDown, which runs after the test
// body has returned. Locals of the test are destroyed by then, so containers need no inner scope
// for the leak check to be fair.
class ContainerPatternTest : public ::testing::Test {
protected:
    void SetUp() override {
        gPatternRingCalls = 0;
        ResetElementCounters();
    }
    void TearDown() override { ExpectNoLiveElements(); }
};

// --- Arrays ---

TEST_F(ContainerPatternTest, AnEmptyArrayIsItsCountAloneAndReadingACountOfZeroChangesNothing) {
    DCArray<int32_t> empty;
    const WriteResult written = Write(&empty, GetMetaClassDescription<DCArray<int32_t>>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    // The four bytes are the 32-bit count.
    EXPECT_EQ(Section1(written.mFile), ByteVector({0, 0, 0, 0}));

    // Reading appends, so the 7 held beforehand must survive a count of zero. A read that cleared
    // the array first would fail here.
    DCArray<int32_t> held;
    held.Push(7);
    EXPECT_EQ(Read(written.mFile, &held, GetMetaClassDescription<DCArray<int32_t>>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(PatternValues(held), std::vector<int32_t>({7}));
}

// Counted pointers are never serialized: the count alone is written and the write succeeds, so
// the holder's later members are written too (a write that stopped there would lose them all);
// reading appends that many null elements.
TEST_F(ContainerPatternTest, AnArrayOfCountedPointersIsItsCountAloneAndReadsBackAsNullElements) {
    DCArray<Ptr<CountedObject>> pointers;
    pointers.Push(Ptr<CountedObject>(new CountedObject()));
    pointers.Push(Ptr<CountedObject>(new CountedObject()));
    const WriteResult written = Write(&pointers, GetMetaClassDescription<DCArray<Ptr<CountedObject>>>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    // Two live objects went in, yet the section is only the count 2 with its low byte first.
    EXPECT_EQ(Section1(written.mFile), ByteVector({2, 0, 0, 0}));

    DCArray<Ptr<CountedObject>> read;
    EXPECT_EQ(Read(written.mFile, &read, GetMetaClassDescription<DCArray<Ptr<CountedObject>>>()).mResult,
              MetaOpResult_Succeed);
    // Stops the test before the indexing below if the nulls were not appended.
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(read[0].Get(), nullptr);
    EXPECT_EQ(read[1].Get(), nullptr);
}

TEST_F(ContainerPatternTest, InsertionGrowsTheCapacityByFourThenDoubles) {
    DCArray<int32_t> array;
    ContainerInterface& container = array;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        // Adding at index GetSize() appends. The call goes through the base interface, which takes
        // the value as an untyped pointer, so i must have exactly the element type.
        ASSERT_TRUE(container.AddElement(array.GetSize(), nullptr, &i, nullptr));
        capacities.push_back(array.GetCapacity());
    }
    // The first addition takes the capacity from 0 to 4, the fifth finds four slots full and gets
    // 8, and the ninth finds eight full and gets 16. The others fit in what is there.
    EXPECT_EQ(capacities, std::vector<int32_t>({4, 4, 4, 4, 8, 8, 8, 8, 16}));
}

TEST_F(ContainerPatternTest, ArrayIndexOperationsFollowTheirTable) {
    const String a("a"), b("b"), c("c");
    struct Case {
        const char* mWhat;
        std::vector<String> mStart;
        int mOperation; // 0 add, 1 remove, 2 resize
        // The position for add and remove, but the wanted element count for resize.
        int32_t mIndex;
        // Null asks for a default element. Otherwise it points at one of the strings above, which
        // must outlive the table.
        const String* mpValue;
        std::vector<String> mEnd;
    };
    const Case cases[] = {
        {"add c at 0", {a, b}, 0, 0, &c, {c, a, b}},
        {"add a default at 0", {a, b}, 0, 0, nullptr, {String(), a, b}},
        {"remove 0", {a, b, c}, 1, 0, nullptr, {b, c}},
        {"remove past the end takes the last", {a, b}, 1, 5, nullptr, {a}},
        {"remove at the count takes the last", {a, b}, 1, 2, nullptr, {a}},
        {"remove from an empty array", {}, 1, 0, nullptr, {}},
        {"resize up", {a}, 2, 3, nullptr, {a, String(), String()}},
        {"resize down", {a, b, c}, 2, 1, nullptr, {a}},
        {"resize to nothing", {a, b, c}, 2, 0, nullptr, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mWhat);
        DCArray<String> array;
        for (const String& value : test.mStart) {
            array.Push(value);
        }
        // Taken after the start values are pushed, so the checks below see only what the tested
        // operation did to the storage.
        const int32_t capacity = array.GetCapacity();
        ContainerInterface& container = array;
        switch (test.mOperation) {
        case 0:
            EXPECT_TRUE(container.AddElement(test.mIndex, nullptr, test.mpValue, nullptr));
            break;
        case 1:
            container.RemoveElement(test.mIndex);
            // Removal closes the gap in place and gives no storage back, even when it empties the
            // array.
            EXPECT_EQ(array.GetCapacity(), capacity);
            break;
        default:
            // The same sum holds whichever way the size moves: resizing three elements to 1 still
            // adds 1 to the capacity, while resizing to 0 adds nothing.
            EXPECT_TRUE(container.Resize(test.mIndex));
            // The capacity grows by the count asked for, never to it; shrinking keeps it.
            EXPECT_EQ(array.GetCapacity(), capacity + test.mIndex);
            break;
        }
        EXPECT_EQ(PatternValues(array), test.mEnd);
    }
}

TEST_F(ContainerPatternTest, RemovingAndResizingReleaseTheElementsTheyDrop) {
    DCArray<Ptr<CountedObject>> array;
    for (int i = 0; i < 3; ++i) {
        array.Push(Ptr<CountedObject>(new CountedObject()));
    }
    // A second reference to the middle object, so that dropping it from the array does not destroy
    // it.
    Ptr<CountedObject> second = array[1];
    ContainerInterface& container = array;
    // Two elements leave the array but only the third object dies, because nothing else refers to
    // it. The first stays in the array and the second stays with the local pointer.
    EXPECT_TRUE(container.Resize(1));
    EXPECT_EQ(CountedObject::LiveCount(), 2); // the third went; the second is held here
    // Releases the last reference to the middle object, which leaves only the one in the array.
    second = nullptr;
    EXPECT_EQ(CountedObject::LiveCount(), 1);
    EXPECT_TRUE(container.RemoveElement(7)); // past the end: the last (only) element
    EXPECT_EQ(CountedObject::LiveCount(), 0);
}

TEST_F(ContainerPatternTest, AssignmentTakesTheLargerCapacityAndKeepsTheTargetsCallbacks) {
    DCArray<int32_t> large;
    // Reserved before the push so that this array's capacity is certain to exceed that of the
    // target, which holds a single element.
    ASSERT_TRUE(large.AdjustCapacity(16));
    large.Push(1);
    DCArray<int32_t> target;
    target.Push(5);
    // Registered on the target and not on the source, so the count of 1 after the assignment shows
    // the target's own list was left alone.
    AddPatternCounter(target);
    const void* before = target.GetStorage();
    target = large;
    EXPECT_NE(target.GetStorage(), before); // replaced: the source's capacity is larger
    EXPECT_EQ(target.GetCapacity(), 16);
    EXPECT_EQ(PatternValues(target), std::vector<int32_t>({1}));
    EXPECT_EQ(target.GetModifiedCallbacks().GetNumCallbacks(), 1u);

    DCArray<int32_t> small;
    small.Push(2);
    // From here the target has room for 16, more than the small source needs, so the next
    // assignment must reuse the block at this address and replace only the contents.
    const void* kept = target.GetStorage();
    target = small;
    EXPECT_EQ(target.GetStorage(), kept);
    EXPECT_EQ(target.GetCapacity(), 16);
    EXPECT_EQ(PatternValues(target), std::vector<int32_t>({2}));
    // Neither assignment rings the callback, although both changed the contents. Code that watches
    // a container is not told of an assignment.
    EXPECT_EQ(gPatternRingCalls, 0);
}

TEST_F(ContainerPatternTest, ArraysOfDifferentCountsAreUnequalAndTheOperationReportsSuccess) {
    DCArray<int32_t> one, two;
    one.Push(1);
    two.Push(1);
    two.Push(2);
    // The record starts with the opposite of the expected answer, here true and below false, so a
    // operation that never wrote mbEqual would be caught. The return value says only that the
    // comparison ran.
    MetaEquivalence record{true, &two};
    EXPECT_EQ(Meta::PerformOperation(&one, GetMetaClassDescription<DCArray<int32_t>>(), nullptr,
                                     MetaOperation_Equivalence, &record),
              MetaOpResult_Succeed);
    EXPECT_FALSE(record.mbEqual);
    // Removes the 2, so both arrays now hold just 1.
    two.PopBack();
    record = MetaEquivalence{false, &two};
    EXPECT_EQ(Meta::PerformOperation(&one, GetMetaClassDescription<DCArray<int32_t>>(), nullptr,
                                     MetaOperation_Equivalence, &record),
              MetaOpResult_Succeed);
    EXPECT_TRUE(record.mbEqual);
}

TEST_F(ContainerPatternTest, ElementNamesRegisteredNamesAndTheFixedArraysStreamForm) {
    DCArray<int32_t> array;
    // The array is empty, so the name comes from the index alone and does not need element 7 to
    // exist.
    EXPECT_STREQ(static_cast<ContainerInterface&>(array).GetElementName(7).c_str(), "7");
    // The registered hash is taken over the type name without its spaces: "unsigned short" appears
    // as "unsignedshort". The pointer type below also puts const after char and carries the
    // __ptr64 mark. Changing the spelling changes the hash.
    EXPECT_EQ(GetMetaClassDescription<DCArray<unsigned short>>()->mHash,
              Symbol("DCArray<unsignedshort>").GetCRC());
    EXPECT_EQ(GetMetaClassDescription<DCArray<const char*>>()->mHash,
              Symbol("DCArray<charconst*__ptr64>").GetCRC());
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's own arguments.
    EXPECT_EQ((GetMetaClassDescription<SArray<unsigned int, 3>>()->mHash),
              Symbol("SArray<unsignedint,3>").GetCRC());

    SArray<unsigned char, 32> bytes{};
    for (int i = 0; i < 32; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    const WriteResult written = Write(&bytes, GetMetaClassDescription<SArray<unsigned char, 32>>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = Section1(written.mFile);
    // Exactly 32 bytes for 32 elements: a fixed array writes no count in front, unlike the arrays
    // above. The check also guards the indexing that follows.
    ASSERT_EQ(section.size(), 32u);
    EXPECT_EQ(section[31], 31);
}

// --- Maps, sets and lists ---

TEST_F(ContainerPatternTest, AMapReadWithARepeatedKeyHoldsTheLastValue) {
    // Built by hand because a map cannot hold the same key twice and so could never write this
    // section. It is the count 2, then key and value pairs: "key" with 1, "key" with 2.
    ByteVector section;
    PutU32(section, 2);
    PutString(section, "key");
    PutU32(section, 1);
    PutString(section, "key");
    PutU32(section, 2);
    Map<String, int32_t> map;
    // Writing the still empty map gives a well-formed file around the section. WithSection1 then
    // puts the handmade bytes in place of the written ones.
    const WriteResult shape = Write(&map, GetMetaClassDescription<Map<String, int32_t>>());
    EXPECT_EQ(Read(WithSection1(shape.mFile, section), &map, GetMetaClassDescription<Map<String, int32_t>>())
                  .mResult,
              MetaOpResult_Succeed);
    // The second pair overwrites the first, so a count of 2 in the stream leaves one entry. The
    // size after a read can be smaller than the count read.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[String("key")], 2);
}

TEST_F(ContainerPatternTest, SetAdditionsAreUniqueAndColoursIgnoreAlpha) {
    Set<int32_t> set;
    ContainerInterface& container = set;
    const int32_t three = 3;
    EXPECT_TRUE(container.AddElement(0, nullptr, &three, nullptr));
    EXPECT_FALSE(container.AddElement(0, nullptr, &three, nullptr));
    // A null value adds the default element, here 0. The second null is then a duplicate and is
    // refused, so the set ends with 0 and 3.
    EXPECT_TRUE(container.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(container.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(container.GetNumberOfElements(), 2);

    Set<Color> colours;
    colours.insert(Color(1, 0, 0, 1));
    // The stored colour has alpha 1 and the one looked up has 0.5, yet they match. A set of
    // colours therefore cannot hold two that differ in alpha alone.
    EXPECT_TRUE(colours.contains(Color(1, 0, 0, 0.5f)));
}

TEST_F(ContainerPatternTest, KeyedAndLinkedIndexRulesFollowTheirTable) {
    Map<int32_t, String> map;
    map.insert(1, String("one"));
    map.insert(2, String("two"));
    ContainerInterface& keyed = map;
    const String changed("changed");
    EXPECT_FALSE(keyed.SetElement(5, nullptr, &changed, nullptr)); // past the end, no key
    EXPECT_STREQ(map[1].c_str(), "one");
    EXPECT_STREQ(map[2].c_str(), "two");
    const int32_t absent = 9;
    // With a key given the index no longer matters: 5 is still past the end, but key 9 is added as
    // the third entry.
    EXPECT_TRUE(keyed.SetElement(5, &absent, &changed, nullptr)); // a key inserts
    EXPECT_EQ(map.size(), 3u);
    // With three entries the valid indexes are 0 to 2. A map refuses anything else, where an array
    // would remove its last element.
    EXPECT_FALSE(keyed.RemoveElement(3));  // at the count
    EXPECT_FALSE(keyed.RemoveElement(-1)); // negative
    EXPECT_EQ(map.size(), 3u);

    Set<int32_t> set;
    set.insert(4);
    EXPECT_FALSE(static_cast<ContainerInterface&>(set).RemoveElement(1));
    EXPECT_FALSE(static_cast<ContainerInterface&>(set).RemoveElement(-1));
    EXPECT_EQ(set.size(), 1u);

    const String a("a"), b("b"), c("c"), x("x");
    // Each row starts from the list a, b, c, so only the operation and the expected end are
    // listed.
    struct ListCase {
        const char* mWhat;
        int mOperation; // 0 add, 1 remove, 2 set
        int32_t mIndex;
        const String* mpValue;
        std::vector<String> mEnd;
    };
    // In a list a negative index means the first position for every operation. An index at or past
    // the count appends when adding, but changes nothing when removing or setting.
    const ListCase cases[] = {
        {"remove at the count", 1, 3, nullptr, {a, b, c}},
        {"remove -1 takes the first", 1, -1, nullptr, {b, c}},
        {"add past the end appends", 0, 9, &x, {a, b, c, x}},
        {"add at -1 prepends", 0, -1, &x, {x, a, b, c}},
        {"set 1", 2, 1, &x, {a, x, c}},
        {"set 1 to the default", 2, 1, nullptr, {a, String(), c}},
        {"set past the end", 2, 3, &x, {a, b, c}},
        {"set -1 sets the first", 2, -1, &x, {x, b, c}},
    };
    for (const ListCase& test : cases) {
        SCOPED_TRACE(test.mWhat);
        List<String> list;
        list.PushBack(a);
        list.PushBack(b);
        list.PushBack(c);
        ContainerInterface& linked = list;
        switch (test.mOperation) {
        case 0:
            linked.AddElement(test.mIndex, nullptr, test.mpValue, nullptr);
            break;
        case 1:
            linked.RemoveElement(test.mIndex);
            break;
        default:
            linked.SetElement(test.mIndex, nullptr, test.mpValue, nullptr);
            break;
        }
        EXPECT_EQ(PatternValues(list), test.mEnd);
    }
    List<String> list;
    list.PushBack(a);
    // The result is the address of the element inside the list, not of a copy, and -1 again means
    // the first.
    EXPECT_EQ(static_cast<ContainerInterface&>(list).GetElement(-1), static_cast<void*>(&list.Front()));
}

TEST_F(ContainerPatternTest, ElementNamesOfKeyedAndLinkedContainers) {
    Map<int32_t, int32_t> numbers;
    numbers.insert(12, 1);
    // A map names an element by its key, so index 0 gives "12". The set and the list below give
    // the index as text, even though the set's element is itself a string.
    EXPECT_STREQ(static_cast<ContainerInterface&>(numbers).GetElementName(0).c_str(), "12");
    Set<String> set;
    set.insert(String("z"));
    EXPECT_STREQ(static_cast<ContainerInterface&>(set).GetElementName(0).c_str(), "0");
    List<int32_t> list;
    list.PushBack(5);
    list.PushBack(6);
    EXPECT_STREQ(static_cast<ContainerInterface&>(list).GetElementName(1).c_str(), "1");
}

TEST_F(ContainerPatternTest, AMapNotifiesOnAddingAndClearingButNotOnSetting) {
    Map<int32_t, String> map;
    AddPatternCounter(map);
    ContainerInterface& container = map;
    const int32_t one = 1, two = 2;
    const String text("t");
    EXPECT_TRUE(container.AddElement(0, &one, &text, nullptr));
    EXPECT_EQ(gPatternRingCalls, 1);
    // Key 2 is new, so this call inserts an entry, and still the callback does not ring.
    EXPECT_TRUE(container.SetElement(0, &two, &text, nullptr));
    EXPECT_EQ(gPatternRingCalls, 1);
    // The notifying member adds its own call to the map's.
    EXPECT_EQ(container.AddElementAndNotify(0, &one, &text, nullptr), 1u);
    // One notifying call rang twice, from 1 to 3. Key 1 was already in the map, so the map's own
    // call comes even when no entry is added.
    EXPECT_EQ(gPatternRingCalls, 3);
    // The map holds keys 1 and 2, so clearing adds two calls, from 3 to 5.
    container.ClearElements();
    EXPECT_EQ(gPatternRingCalls, 5); // once per removed element
    EXPECT_TRUE(map.empty());
}

TEST_F(ContainerPatternTest, EmptyKeyedAndLinkedContainersAreTheirCountAlone) {
    Map<int32_t, int32_t> map;
    Set<int32_t> set;
    List<int32_t> list;
    // The object is untyped here, so each row must pair it with the description of its real class.
    struct Case {
        const char* mWhat;
        void* mpObject;
        MetaClassDescription* mpType;
    };
    const Case cases[] = {
        {"map", &map, GetMetaClassDescription<Map<int32_t, int32_t>>()},
        {"set", &set, GetMetaClassDescription<Set<int32_t>>()},
        {"list", &list, GetMetaClassDescription<List<int32_t>>()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mWhat);
        const WriteResult written = Write(test.mpObject, test.mpType);
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(Section1(written.mFile), ByteVector({0, 0, 0, 0}));
        // The second pass has no elements to visit and must still report success, with no user
        // data given.
        EXPECT_EQ(Meta::PerformOperation(test.mpObject, test.mpType, nullptr,
                                         MetaOperation_SerializeSecondPass, nullptr),
                  MetaOpResult_Succeed);
    }
}

TEST_F(ContainerPatternTest, MapsComparedAsValuesSeeCaseInKeys) {
    // The comparer ignores case, so within one map "Key" and "key" would be the same entry.
    // Equivalence compares the keys as strings instead, and the two maps come out unequal although
    // their sizes and values agree.
    Map<String, int32_t, StringCompareCaseInsensitive> left, right;
    left.insert(String("Key"), 1);
    right.insert(String("key"), 1);
    MetaEquivalence record{true, &right};
    EXPECT_EQ(Meta::PerformOperation(
                  &left, GetMetaClassDescription<Map<String, int32_t, StringCompareCaseInsensitive>>(),
                  nullptr, MetaOperation_Equivalence, &record),
              MetaOpResult_Succeed);
    EXPECT_FALSE(record.mbEqual);
}

TEST_F(ContainerPatternTest, AMapCopyIsIndependentAndCarriesNoCallbacks) {
    Map<int32_t, int32_t> source;
    for (int32_t i = 0; i < 7; ++i) {
        source.insert(i, i * 10);
    }
    // Registered before the copy is made, so the copy's count of 0 shows that callbacks are left
    // behind and were not merely absent.
    AddPatternCounter(source);
    Map<int32_t, int32_t> copy(source);
    EXPECT_EQ(copy.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    // One value is overwritten and one entry erased in the copy only. The source must still hold
    // 30 under key 3 and all seven entries.
    copy[3] = 99;
    copy.erase(6);
    EXPECT_EQ(source[3], 30);
    EXPECT_EQ(source.size(), 7u);
    EXPECT_EQ(copy.size(), 6u);
}

} // namespace container_pattern_test
