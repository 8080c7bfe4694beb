// The stream forms of Lists and Deques: every element family round-trips byte for byte, pointer
// elements are the count alone, and damaged streams fail cleanly.
#include "ListMetaTestSupport.h"

#include <gtest/gtest.h>

namespace list_meta_test {

// Write, read into an empty container, compare, write again: the same bytes.
template <typename C>
void ExpectRoundTrip(C& source, const char* name, const std::vector<ClassEntry>& classes = {}) {
    // Several containers pass through this template in one test, so the name tells which of them a
    // failure belongs to.
    SCOPED_TRACE(name);
    const ByteVector first = Section(source);
    C read;
    EXPECT_EQ(ReadInto(first, read, classes).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.GetNumberOfElements(), source.GetNumberOfElements());
    EXPECT_TRUE(Equal(read, source));
    // Comparing the bytes again also catches a difference that Equal would not report.
    EXPECT_EQ(Section(read), first);
}

TEST(ListMetaTest, EveryElementFamilyRoundTripsByteForByte) {
    // The counters are reset before the inner scope opens, and the live count is checked after it
    // closes. The containers must be gone by then, or their elements would be counted as leaks.
    ResetElementCounters();
    {
        List<int> ints;
        List<String> strings;
        List<CountedElement> counted;
        List<List<int>> nested;
        List<DCArray<String>> arrays;
        List<Symbol> symbols;
        List<Vector3> vectors;
        Deque<String> dequeStrings;
        // The integers run from -3 to 3997, so a negative value is included. The inner list has n
        // elements, so the nested list holds sizes 0 to 4 and covers an empty inner list too.
        for (int n = 0; n < 5; ++n) {
            ints.PushBack(n * 1000 - 3);
            strings.PushBack(Text("element " + std::to_string(n) + " of a list of texts"));
            counted.PushBack(CountedElement(n + 10));
            List<int> inner;
            for (int i = 0; i < n; ++i) {
                inner.PushBack(i);
            }
            nested.PushBack(inner);
            DCArray<String> array;
            array.Push(Text(std::to_string(n)));
            arrays.PushBack(array);
            symbols.PushBack(Symbol(("name" + std::to_string(n)).c_str()));
            vectors.PushBack(Vector3(n, -n, 0.5f));
            // Pushing at the front stores the texts in reverse, from "front 4" down to "front 0",
            // and the round trip has to keep that order.
            dequeStrings.PushFront(Text("front " + std::to_string(n)));
        }
        ExpectRoundTrip(ints, "ints");
        ExpectRoundTrip(strings, "strings");
        // This is the one family here that is read with a class entry, built from the current
        // description of its element type.
        ExpectRoundTrip(counted, "counted records", {Current(GetMetaClassDescription<CountedElement>())});
        ExpectRoundTrip(nested, "nested lists");
        ExpectRoundTrip(arrays, "arrays of strings");
        ExpectRoundTrip(symbols, "symbols");
        ExpectRoundTrip(vectors, "vectors");
        ExpectRoundTrip(dequeStrings, "deque of strings");
        List<int> empty;
        ExpectRoundTrip(empty, "empty");
    }
    ExpectNoLiveElements();
}

// Elements of types that are never serialized take no bytes: the count alone is written, the
// list's owner can go on serializing, and reading appends null elements.
TEST(ListMetaTest, PointerElementsAreTheCountAlone) {
    ResetElementCounters();
    {
        List<Ptr<CountedObject>> pointers;
        pointers.PushBack(Ptr<CountedObject>(new CountedObject(1)));
        pointers.PushBack(Ptr<CountedObject>(new CountedObject(2)));
        // Both pointers refer to real objects, yet only the number 2 is written, with nothing of
        // the objects themselves.
        EXPECT_EQ(Section(pointers), Ints({2}));
        List<Ptr<CountedObject>> read;
        EXPECT_EQ(ReadInto(Ints({2}), read).mResult, MetaOpResult_Succeed);
        ASSERT_EQ(read.GetSize(), 2u);
        EXPECT_EQ(read.Front().Get(), nullptr);
        EXPECT_EQ(read.Back().Get(), nullptr);

        List<WeakTarget*> raw;
        // A null pointer is still an element, so the count is 1.
        raw.PushBack(nullptr);
        EXPECT_EQ(Section(raw), Ints({1}));
    }
    ExpectNoLiveElements();
}

// Damaged streams read into containers that already hold one element: each read fails cleanly
// and leaves exactly the elements the case names.
TEST(ListMetaTest, DamagedStreamsFailCleanly) {
    // mSizeAfter includes the element the container held before the read. Each reader builds its
    // own container, so no case can influence another.
    struct Case {
        const char* mpName;
        ByteVector mBytes;
        std::function<int32_t(const ByteVector&, uint64_t& sizeAfter)> mRead;
        int32_t mResult;
        uint64_t mSizeAfter;
    };
    auto intList = [](const ByteVector& section, uint64_t& sizeAfter) {
        List<int> list;
        list.PushBack(5);
        const int32_t result = ReadInto(section, list).mResult;
        // The earlier element must keep its value whether the read succeeds or fails.
        EXPECT_EQ(list.Front(), 5);
        sizeAfter = list.GetSize();
        return result;
    };
    auto stringList = [](const ByteVector& section, uint64_t& sizeAfter) {
        List<String> list;
        list.PushBack(String("kept"));
        const int32_t result = ReadInto(section, list).mResult;
        EXPECT_EQ(list.Front(), String("kept"));
        sizeAfter = list.GetSize();
        return result;
    };
    auto pointerList = [](const ByteVector& section, uint64_t& sizeAfter) {
        List<Ptr<CountedObject>> list;
        list.PushBack(Ptr<CountedObject>());
        const int32_t result = ReadInto(section, list).mResult;
        sizeAfter = list.GetSize();
        return result;
    };
    auto nestedList = [](const ByteVector& section, uint64_t& sizeAfter) {
        List<List<int>> list;
        list.PushBack(List<int>());
        const int32_t result = ReadInto(section, list).mResult;
        sizeAfter = list.GetSize();
        return result;
    };
    auto intDeque = [](const ByteVector& section, uint64_t& sizeAfter) {
        Deque<int> deque;
        deque.PushBack(5);
        const int32_t result = ReadInto(section, deque).mResult;
        EXPECT_EQ(deque.Front(), 5);
        // The deque's size is converted so that all readers share one signature and one size type.
        sizeAfter = static_cast<uint64_t>(deque.GetSize());
        return result;
    };
    // The section promises two strings. "ab" is complete, while the second claims 1000 characters
    // and has only two. The size expected afterwards is 3: the kept string, "ab" and the element
    // whose text could not be read.
    ByteVector longString = Ints({2});
    PutString(longString, "ab");
    PutU32(longString, 1000);
    PutText(longString, "cd");

    // A count larger than the bytes left appends nothing: 1000 with 8 bytes left keeps size 1. A
    // count of 3 with the same 8 bytes is let through and fails on the third element, giving 1 + 3
    // = 4. The count 0x80000000 is negative as a signed number and reads as no elements, with
    // success. Pointers take no bytes, so remaining bytes cannot bound them and
    // kMaxBytelessElementCount does. In the nested case both outer elements are present although
    // the first inner list already fails: 1 + 2 = 3.
    const Case cases[] = {
        {"count beyond the bytes left", Ints({1000, 1, 2}), intList, MetaOpResult_Error, 1},
        {"largest count", Ints({0x7FFFFFFF}), intList, MetaOpResult_Error, 1},
        {"last element cut short", Ints({3, 1, 2}), intList, MetaOpResult_Error, 4},
        {"count cut short", ByteVector{2, 0}, intList, MetaOpResult_Error, 1},
        {"no count at all", ByteVector{}, intList, MetaOpResult_Error, 1},
        {"negative count", Ints({0x80000000u}), intList, MetaOpResult_Succeed, 1},
        {"string longer than the section", longString, stringList, MetaOpResult_Error, 3},
        {"pointers, billions", Ints({0x7FFFFFFF}), pointerList, MetaOpResult_Error, 1},
        {"pointers over the limit", Ints({kMaxBytelessElementCount + 1}), pointerList, MetaOpResult_Error, 1},
        {"pointers within the limit", Ints({3}), pointerList, MetaOpResult_Succeed, 4},
        {"inner count beyond the bytes", Ints({2, 1000, 7}), nestedList, MetaOpResult_Error, 3},
        {"deque count beyond the bytes", Ints({0x10000000, 1}), intDeque, MetaOpResult_Error, 1},
        {"deque element cut short", Ints({2, 1}), intDeque, MetaOpResult_Error, 3},
    };
    for (const Case& entry : cases) {
        // No case expects 0, so a reader that left the size unset would be noticed.
        uint64_t sizeAfter = 0;
        EXPECT_EQ(entry.mRead(entry.mBytes, sizeAfter), entry.mResult) << entry.mpName;
        EXPECT_EQ(sizeAfter, entry.mSizeAfter) << entry.mpName;
    }
}

} // namespace list_meta_test
