// The reflected List<T> and Deque<T>: their descriptions and object functions, the registered
// list types, the stream form (hand-made bytes, reading appends, round trips byte for byte for
// every element family), damaged input (a table of cases that fail cleanly), equivalence, the
// object state and the second pass.
#include "Containers/Deque.h"
#include "Containers/List.h"
#include "Containers/ListDescriptions.h"
#include "Containers/RegisteredLists.h"

#include "Containers/ContainerSerialize.h"
#include "Containers/DCArray.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace list_meta_test {

using namespace MetaSerializeTestSupport;

// Packs the values as consecutive 32-bit words, which is the whole stream form of a list of
// integers: the count first, then the elements. Ints({2, 7, 8}) is therefore a list holding 7 and
// 8, and a count that disagrees with the words after it makes a damaged section.
ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

String Text(const std::string& text) {
    return String(text.c_str());
}

// Copies the elements in iteration order into a vector, so one expectation can check contents,
// order and size together.
template <typename T>
std::vector<T> Elements(const List<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

// Reads the section through the description of C, the way an owner of the container would. The
// object is not cleared first, so a caller can fill it beforehand to see what reading adds. The
// class entries go into the file made around the section; most element types here are read without
// one.
template <typename C>
ReadResult ReadInto(const ByteVector& section, C& object, std::vector<ClassEntry> classes = {}) {
    return Read(MakeFile(classes, section), &object, GetMetaClassDescription<C>());
}

// Writes the object and hands back only the first section, without the file's surroundings, so it
// can be compared with hand-made bytes. The result is checked with EXPECT because an ASSERT macro
// cannot be used in a function that returns a value.
template <typename C>
ByteVector Section(C& object, int32_t expectedResult = MetaOpResult_Succeed) {
    const WriteResult written = Write(&object, GetMetaClassDescription<C>());
    EXPECT_EQ(written.mResult, expectedResult);
    return Section1(written.mFile);
}

template <typename C>
bool Equal(C& a, C& b) {
    // The answer starts as false, so true can only come from the operation itself. If it left the
    // record alone, the two containers would count as different.
    MetaEquivalence record{false, &b};
    EXPECT_EQ(
        Meta::PerformOperation(&a, GetMetaClassDescription<C>(), nullptr, MetaOperation_Equivalence, &record),
        MetaOpResult_Succeed);
    return record.mbEqual;
}

TEST(ListMetaTest, DescriptionsOfListsAndDeques) {
    struct Case {
        const char* mpName;
        MetaClassDescription* mpDescription;
        // Tells lists from deques. It drives two expectations below: the container flag and the
        // object-state operation are present for lists and absent for deques.
        bool mbList;
    };
    const Case cases[] = {
        {"List<int>", GetMetaClassDescription<List<int>>(), true},
        {"List<unsignedint>", GetMetaClassDescription<List<unsigned int>>(), true},
        {"List<String>", GetMetaClassDescription<List<String>>(), true},
        {"List<DCArray<String>>", GetMetaClassDescription<List<DCArray<String>>>(), true},
        {"List<List<Symbol>>", GetMetaClassDescription<List<List<Symbol>>>(), true},
        {"List<WeakTarget*__ptr64>", GetMetaClassDescription<List<WeakTarget*>>(), true},
        {"List<Ptr<CountedObject>>", GetMetaClassDescription<List<Ptr<CountedObject>>>(), true},
        {"Deque<int>", GetMetaClassDescription<Deque<int>>(), false},
        {"Deque<WeakTarget*__ptr64>", GetMetaClassDescription<Deque<WeakTarget*>>(), false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mpName);
        const MetaClassDescription* description = entry.mpDescription;
        EXPECT_STREQ(description->mpTypeName, entry.mpName);
        // The hash is that of the exact type name, which is spelled without spaces (unsignedint,
        // WeakTarget*__ptr64). Another spelling would give another hash, and lookups by name would
        // miss the type.
        EXPECT_EQ(description->mHash, Symbol(entry.mpName).GetCRC());
        EXPECT_EQ((description->GetFlags() & MetaFlag_ContainerType) != 0, entry.mbList);
        const MetaMemberDescription* member = description->mpFirstMember;
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, "Baseclass_ContainerInterface");
        // The base class lies at offset 0, so a pointer to the container is also the address of
        // its ContainerInterface part.
        EXPECT_EQ(member->mOffset, 0);
        EXPECT_EQ(member->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<ContainerInterface>());
        EXPECT_EQ(member->mpNext, nullptr);
        EXPECT_TRUE(
            MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
        for (int32_t id :
             {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_Equivalence}) {
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(description, id), nullptr) << id;
        }
        EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ObjectState) !=
                      nullptr,
                  entry.mbList);
        // These operations must have no specialization of their own on either container, so the
        // lookup by id gives null.
        for (int32_t id :
             {MetaOperation_VisitResourceHandles, MetaOperation_FromString, MetaOperation_ToString}) {
            EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, id), nullptr) << id;
        }
    }
    // A container reports its concrete description and element description.
    List<Ptr<CountedObject>> pointers;
    EXPECT_EQ(pointers.GetObjectMetaClassDescription(), GetMetaClassDescription<List<Ptr<CountedObject>>>());
    // The element description is the one for Ptr<PtrBase>, although the list's own description
    // still names CountedObject.
    EXPECT_EQ(pointers.GetContainerDataClassDescription(), GetMetaClassDescription<Ptr<PtrBase>>());
}

TEST(ListMetaTest, ObjectFunctionsMakeIndependentContainers) {
    MetaClassDescription* description = GetMetaClassDescription<List<String>>();
    auto* a = static_cast<List<String>*>(MetaClassDescription::New(description));
    auto* b = static_cast<List<String>*>(MetaClassDescription::New(description));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetNumberOfElements(), 0);
    a->PushBack(String("one"));
    EXPECT_EQ(b->GetSize(), 0u);
    // Raw, suitably aligned stack memory: CopyConstruct builds the list in place and allocates no
    // room for the list object itself. It has to be paired with Destroy, which ends the object's
    // life without freeing the memory. Delete is for the two objects that came from New.
    alignas(List<String>) unsigned char storage[sizeof(List<String>)];
    MetaClassDescription::CopyConstruct(description, storage, a);
    auto* copy = reinterpret_cast<List<String>*>(storage);
    // Changing the copy's text must not show in the source, which proves that the elements were
    // copied and not shared.
    copy->Front() = String("changed");
    EXPECT_EQ(a->Front(), String("one"));
    MetaClassDescription::Destroy(description, copy);
    MetaClassDescription::Delete(description, a);
    MetaClassDescription::Delete(description, b);
    // A null object has to be accepted by Delete.
    MetaClassDescription::Delete(description, nullptr);
}

TEST(ListMetaTest, RegisteredListsAreFoundByTheirNames) {
    RegisteredLists::RegisterListTypes();
    for (const char* name :
         {"List<bool>", "List<Color>", "List<DCArray<String>>", "List<List<Symbol>>", "List<float>",
          "List<int>", "List<String>", "List<unsignedint>", "List<Vector3>"}) {
        // The lookup uses only the name's hash, so comparing the stored name afterwards makes sure
        // that the description found is the right one.
        const MetaClassDescription* found = MetaClassDescription::FindByTypeCrc(Symbol(name).GetCRC());
        ASSERT_NE(found, nullptr) << name;
        EXPECT_STREQ(found->mpTypeName, name);
    }
    // Asking again changes nothing.
    MetaClassDescription* before = GetMetaClassDescription<List<int>>();
    RegisteredLists::RegisterListTypes();
    EXPECT_EQ(GetMetaClassDescription<List<int>>(), before);
}

TEST(ListMetaTest, HandMadeBytesAndReadingAppends) {
    List<int> list;
    // An empty list still writes its count: four zero bytes, not an empty section.
    EXPECT_EQ(Section(list), Ints({0}));
    list.PushBack(7);
    list.PushBack(8);
    EXPECT_EQ(Section(list), Ints({2, 7, 8}));

    List<int> target;
    target.PushBack(1);
    // The element already there stays in front: 1, then 7 and 8 from the stream. The zero count
    // read next is valid and adds nothing, so the size stays 3.
    EXPECT_EQ(ReadInto(Ints({2, 7, 8}), target).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Elements(target), (std::vector<int>{1, 7, 8}));
    EXPECT_EQ(ReadInto(Ints({0}), target).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(target.GetSize(), 3u);

    List<float> floats;
    floats.PushBack(0.5f);
    ByteVector bytes = Ints({3});
    for (float value : {1.0f, 2.0f, 3.0f}) {
        PutFloat(bytes, value);
    }
    EXPECT_EQ(ReadInto(bytes, floats).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Elements(floats), (std::vector<float>{0.5f, 1.0f, 2.0f, 3.0f}));

    Deque<int> deque;
    deque.PushBack(1);
    EXPECT_EQ(ReadInto(Ints({2, 4, 5}), deque).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(deque.GetSize(), 3);
    EXPECT_EQ(deque[1], 4);
    EXPECT_EQ(deque[2], 5);
    // The deque has the same stream form as the list: the count 3, then the element it held before
    // reading, then the two it read.
    EXPECT_EQ(Section(deque), Ints({3, 1, 4, 5}));

    // Reading default elements: an opaque-black colour is read over.
    List<Color> colors;
    ByteVector colorBytes = Ints({1});
    for (float value : {0.25f, 0.5f, 0.75f, 1.0f}) {
        PutFloat(colorBytes, value);
    }
    EXPECT_EQ(ReadInto(colorBytes, colors).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(colors.GetSize(), 1u);
    // Green is the second float of the four. Black has 0 there, so 0.5 shows that the stream's
    // values replaced those of the default element.
    EXPECT_EQ(colors.Front().g, 0.5f);
}

// Write, read into an empty container, compare, write again: the same bytes.
template <typename C>
void ExpectRoundTrip(C& source, const char* name, const std::vector<ClassEntry>& classes = {}) {
    SCOPED_TRACE(name);
    const ByteVector first = Section(source);
    // The target has to start empty because reading appends. With an element already in it, the
    // counts, the comparison and the second set of bytes would all differ.
    C read;
    EXPECT_EQ(ReadInto(first, read, classes).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.GetNumberOfElements(), source.GetNumberOfElements());
    EXPECT_TRUE(Equal(read, source));
    EXPECT_EQ(Section(read), first);
}

TEST(ListMetaTest, EveryElementFamilyRoundTripsByteForByte) {
    // The counters are reset before the first element exists, and the inner block destroys every
    // container before the final check. Without that block the containers would still be alive
    // when the live elements are counted.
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
        for (int n = 0; n < 5; ++n) {
            // Gives -3, 997, 1997, 2997 and 3997, so a negative value is among those written.
            ints.PushBack(n * 1000 - 3);
            strings.PushBack(Text("element " + std::to_string(n) + " of a list of texts"));
            counted.PushBack(CountedElement(n + 10));
            List<int> inner;
            // The inner list holds 0 to n - 1, so the first is empty and the last has four
            // elements. An empty nested list still takes its own count in the stream.
            for (int i = 0; i < n; ++i) {
                inner.PushBack(i);
            }
            nested.PushBack(inner);
            DCArray<String> array;
            array.Push(Text(std::to_string(n)));
            arrays.PushBack(array);
            symbols.PushBack(Symbol(("name" + std::to_string(n)).c_str()));
            vectors.PushBack(Vector3(n, -n, 0.5f));
            // Adding at the front stores the texts in reverse, from "front 4" to "front 0".
            // Reading must rebuild that order by appending.
            dequeStrings.PushFront(Text("front " + std::to_string(n)));
        }
        ExpectRoundTrip(ints, "ints");
        ExpectRoundTrip(strings, "strings");
        // The counted record is the one element type here that is read with a class entry in the
        // file.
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
        // Two live objects, yet the section is the single word 2. What they point to is not
        // written, which is why reading that section gives two null pointers.
        EXPECT_EQ(Section(pointers), Ints({2}));
        List<Ptr<CountedObject>> read;
        EXPECT_EQ(ReadInto(Ints({2}), read).mResult, MetaOpResult_Succeed);
        ASSERT_EQ(read.GetSize(), 2u);
        EXPECT_EQ(read.Front().Get(), nullptr);
        EXPECT_EQ(read.Back().Get(), nullptr);

        List<WeakTarget*> raw;
        raw.PushBack(nullptr);
        // A null element counts like any other: the count is the number of elements, not of
        // objects.
        EXPECT_EQ(Section(raw), Ints({1}));
    }
    ExpectNoLiveElements();
}

// Damaged streams read into containers that already hold one element: each read fails cleanly
// and leaves exactly the elements the case names.
TEST(ListMetaTest, DamagedStreamsFailCleanly) {
    struct Case {
        const char* mpName;
        ByteVector mBytes;
        // Hides the container type, so lists and deques of different elements share one table. The
        // return value is the result of the read, which leaves the size to the out parameter.
        std::function<int32_t(const ByteVector&, uint64_t& sizeAfter)> mRead;
        int32_t mResult;
        uint64_t mSizeAfter;
    };
    auto intList = [](const ByteVector& section, uint64_t& sizeAfter) {
        List<int> list;
        list.PushBack(5);
        const int32_t result = ReadInto(section, list).mResult;
        // Reading only appends, so even a failed read must leave the earlier element untouched.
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
    // Pointer elements take no bytes, so the bytes left cannot limit their count;
    // kMaxBytelessElementCount does that instead. One more than the limit is refused with the size
    // still 1, while a count of 3 succeeds and gives 4.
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
        sizeAfter = static_cast<uint64_t>(deque.GetSize());
        return result;
    };
    // The first text is complete; the second claims 1000 bytes and has two. The size afterwards is
    // 3: the kept element, "ab", and the element whose text could not be read.
    ByteVector longString = Ints({2});
    PutString(longString, "ab");
    PutU32(longString, 1000);
    PutText(longString, "cd");

    // A refused count appends nothing and leaves size 1: 1000 elements cannot fit in the 8 bytes
    // that follow. An accepted count shows in full even when an element fails: {3, 1, 2} ends with
    // 1 + 3 = 4 elements, and {2, 1000, 7} with 1 + 2 = 3, though the first inner list already
    // fails. 0x80000000 is negative as a signed count and reads as a success with no elements.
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
        // No case expects a size of 0, so a reader that forgot to report its size would fail the
        // check.
        uint64_t sizeAfter = 0;
        EXPECT_EQ(entry.mRead(entry.mBytes, sizeAfter), entry.mResult) << entry.mpName;
        EXPECT_EQ(sizeAfter, entry.mSizeAfter) << entry.mpName;
    }
}

TEST(ListMetaTest, EquivalenceComparesCountsThenElements) {
    auto make = [](std::initializer_list<int> values) {
        List<int> list;
        for (int value : values) {
            list.PushBack(value);
        }
        return list;
    };
    struct Case {
        std::initializer_list<int> mA;
        std::initializer_list<int> mB;
        bool mbEqual;
    };
    // The pair {1} and {1, 1} agrees up to the shorter end, so only the counts tell them apart.
    // The last pair holds the same values in another order and must be unequal: elements are
    // compared by position.
    for (const Case& row : {Case{{1, 2}, {1, 2}, true}, Case{{1, 2}, {1, 3}, false}, Case{{1}, {1, 1}, false},
                            Case{{}, {}, true}, Case{{3, 1, 2}, {1, 2, 3}, false}}) {
        List<int> a = make(row.mA);
        List<int> b = make(row.mB);
        EXPECT_EQ(Equal(a, b), row.mbEqual);
        Deque<int> da;
        Deque<int> db;
        for (int value : row.mA) {
            da.PushBack(value);
        }
        for (int value : row.mB) {
            db.PushBack(value);
        }
        EXPECT_EQ(Equal(da, db), row.mbEqual);
    }
    List<int> one = make({1});
    // The answer starts as true here, so the function has to write false itself. Having no other
    // object to compare with counts as unequal, not as a failed operation.
    MetaEquivalence noOther{true, nullptr};
    EXPECT_EQ(ListMeta::MetaEquivalence(&one, GetMetaClassDescription<List<int>>(), nullptr, &noOther),
              MetaOpResult_Succeed);
    EXPECT_FALSE(noOther.mbEqual);
}

TEST(ListMetaTest, ObjectStateIsTheElementsAlone) {
    List<bool> list;
    list.PushBack(true);
    list.PushBack(false);
    list.PushBack(true);
    // The operation receives this local type through an untyped pointer and knows it by layout
    // alone, so the checksum must stay first and the flag after it.
    struct Record {
        MetaObjectStateChecksum mChecksum = 0;
        bool mFlag = false;
    };
    Record listRecord;
    EXPECT_EQ(Meta::PerformOperation(&list, GetMetaClassDescription<List<bool>>(), nullptr,
                                     MetaOperation_ObjectState, &listRecord),
              MetaOpResult_Succeed);
    Record elementsRecord;
    MetaClassDescription* boolDescription = GetMetaClassDescription<bool>();
    // One record runs through all elements in order, so each builds on the checksum left by the
    // one before. Equal totals mean that the list adds nothing of its own, such as its count.
    for (bool& element : list) {
        Meta::PerformOperation(&element, boolDescription, nullptr, MetaOperation_ObjectState,
                               &elementsRecord);
    }
    EXPECT_EQ(listRecord.mChecksum, elementsRecord.mChecksum);

    List<bool> empty;
    Record emptyRecord;
    EXPECT_EQ(Meta::PerformOperation(&empty, GetMetaClassDescription<List<bool>>(), nullptr,
                                     MetaOperation_ObjectState, &emptyRecord),
              MetaOpResult_Succeed);
    // With no elements, the checksum keeps its starting value of 0.
    EXPECT_EQ(emptyRecord.mChecksum, 0u);
}

TEST(ListMetaTest, SecondPassVisitsEveryElement) {
    List<String> empty;
    // A default-made stream serves all three calls. They go straight to the second-pass functions
    // instead of through PerformOperation, and must succeed for an empty list as well as for
    // containers with an element.
    MetaStream stream;
    EXPECT_EQ(
        ListMeta::MetaSerializeSecondPass(&empty, GetMetaClassDescription<List<String>>(), nullptr, &stream),
        MetaOpResult_Succeed);
    List<int> ints;
    ints.PushBack(1);
    EXPECT_EQ(
        ListMeta::MetaSerializeSecondPass(&ints, GetMetaClassDescription<List<int>>(), nullptr, &stream),
        MetaOpResult_Succeed);
    Deque<int> deque;
    deque.PushBack(1);
    EXPECT_EQ(
        DequeMeta::MetaSerializeSecondPass(&deque, GetMetaClassDescription<Deque<int>>(), nullptr, &stream),
        MetaOpResult_Succeed);
}

} // namespace list_meta_test
