// The one container stream form: damaged input (a table of cases, each failing cleanly with the
// container left as the case says), the bound on element types that take no bytes, the result
// rules of both failure rules, the annotation-free kinds and failed storage.
#include "Containers/ContainerSerialize.h"

#include "Containers/ArrayDescriptions.h"
#include "Containers/DArray.h"
#include "Containers/DCArray.h"
#include "Containers/Deque.h"
#include "Containers/List.h"
#include "Containers/Map.h"
#include "Containers/SArray.h"
#include "Containers/Set.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A record with no members: it takes no bytes in a stream.
struct EmptyRecord {
    static void DescribeMeta(MetaClassBuilder<EmptyRecord>& meta) { meta.DefaultObjectFunctions(); }
};

// Holds an empty record without a block (still no bytes) and one inside a block (4 bytes).
struct UnblockedEmpty {
    EmptyRecord mInner;
    static void DescribeMeta(MetaClassBuilder<UnblockedEmpty>& meta) {
        // The flag takes away the block and with it the 4 bytes of its size, so the whole record
        // adds nothing to a stream. The element type table expects true for it and false for
        // BlockedEmpty, whose only difference is this flag.
        meta.DefaultObjectFunctions().Member<&UnblockedEmpty::mInner>("mInner", MetaMemberFlag_NoBlock);
    }
};
struct BlockedEmpty {
    EmptyRecord mInner;
    static void DescribeMeta(MetaClassBuilder<BlockedEmpty>& meta) {
        meta.DefaultObjectFunctions().Member<&BlockedEmpty::mInner>("mInner");
    }
};
// Its only member is not serialized.
struct HiddenMember {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<HiddenMember>& meta) {
        // The type has a member and still takes no bytes, so a check that only counted members
        // would get it wrong.
        meta.DefaultObjectFunctions().Member<&HiddenMember::mValue>("mValue", MetaMemberFlag_NotSerialized);
    }
};

// Writes its value as 4 bytes and then fails when the value is negative, so a failed write has
// already put bytes into the stream.
struct FailingWrite {
    int32_t mValue = 0;
    // The value goes through the stream first and is judged afterwards, so a caller that sees the
    // error must also deal with the 4 bytes already there. Zero counts as success: Part(0) would
    // pass and Part(-1) fail.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto& self = *static_cast<FailingWrite*>(object);
        static_cast<MetaStream*>(userData)->SerializeInt(&self.mValue);
        return self.mValue < 0 ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<FailingWrite>& meta) {
        meta.DefaultObjectFunctions().Operation<MetaOperation_Serialize, &Serialize>();
    }
    // The "Map, a key" and "Set" cases need an ordering to hold this type. By it a negative value
    // sorts before a positive one, so -1 comes ahead of 3.
    friend bool operator<(const FailingWrite& a, const FailingWrite& b) { return a.mValue < b.mValue; }
};

// A record left to the default serializer (blocks and a layout version of its own) whose
// second member fails.
struct FailingRecord {
    // Comes before mPart, so good bytes of the same record are already written when mPart fails.
    int32_t mCount = 0;
    FailingWrite mPart;
    static void DescribeMeta(MetaClassBuilder<FailingRecord>& meta) {
        meta.DefaultObjectFunctions().Member<&FailingRecord::mCount>("mCount").Member<&FailingRecord::mPart>(
            "mPart");
    }
};

} // namespace

ENGINE_TYPE_NAME(FailingWrite);
ENGINE_TYPE_NAME(FailingRecord);
ENGINE_TYPE_NAME(EmptyRecord);
ENGINE_TYPE_NAME(UnblockedEmpty);
ENGINE_TYPE_NAME(BlockedEmpty);
ENGINE_TYPE_NAME(HiddenMember);

namespace container_serialize_test {

using namespace MetaSerializeTestSupport;

// Turns each value into four bytes, so Ints({3, 1, 2}) is a 12-byte section: a count of 3 followed
// by two int elements. It builds damaged input and also the bytes a written file is compared with.
ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

// Reads into the object as it stands, without clearing it, which is how the tests see that a read
// appends. The file is made with an empty first list; a type that needs a Current() entry there,
// as EmptyRecord does below, has to call Read and MakeFile itself.
template <typename T>
ReadResult ReadInto(const ByteVector& section, T& object) {
    return Read(MakeFile({}, section), &object, GetMetaClassDescription<T>());
}

TEST(ContainerSerializeTest, ElementTypesThatCanTakeNoBytes) {
    struct Case {
        const char* mpName;
        MetaClassDescription* mpDescription;
        bool mbCanTakeNoBytes;
    };
    const Case cases[] = {
        {"int32", GetMetaClassDescription<int32_t>(), false},
        {"String", GetMetaClassDescription<String>(), false},
        {"Symbol", GetMetaClassDescription<Symbol>(), false},
        {"array", GetMetaClassDescription<DCArray<int>>(), false},
        {"record with a member", GetMetaClassDescription<CountedElement>(), false},
        {"blocked empty member", GetMetaClassDescription<BlockedEmpty>(), false},
        {"Ptr", GetMetaClassDescription<Ptr<PtrBase>>(), true},
        {"WeakPtr", GetMetaClassDescription<WeakPtr<WeakTarget>>(), true},
        {"raw pointer", GetMetaClassDescription<WeakTarget*>(), true},
        {"empty record", GetMetaClassDescription<EmptyRecord>(), true},
        {"unblocked empty member", GetMetaClassDescription<UnblockedEmpty>(), true},
        {"member not serialized", GetMetaClassDescription<HiddenMember>(), true},
    };
    // Uses EXPECT with the case name, so one wrong answer does not hide the others.
    for (const Case& entry : cases) {
        EXPECT_EQ(ContainerSerialize::CanTakeNoBytes(entry.mpDescription), entry.mbCanTakeNoBytes)
            << entry.mpName;
    }
}

// Damaged streams read into arrays that already hold one element: each read fails cleanly and
// leaves exactly the elements the case names.
TEST(ContainerSerializeTest, DamagedCountsAndElementsFailCleanly) {
    // mBytes builds the section and mRead makes its own array, reads the section into it and
    // reports the final size through sizeAfter. mSizeAfter therefore counts the element that was
    // there before the read as well as those the read added.
    struct Case {
        const char* mpName;
        std::function<ByteVector()> mBytes;
        std::function<int32_t(const ByteVector&, int32_t& sizeAfter)> mRead;
        int32_t mResult;
        int32_t mSizeAfter;
    };
    // The 5 pushed first must survive whatever the section holds. A final size of 1 means that
    // nothing was appended.
    auto intArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<int> array;
        array.Push(5);
        const int32_t result = ReadInto(section, array).mResult;
        EXPECT_EQ(array[0], 5);
        sizeAfter = array.GetSize();
        return result;
    };
    auto pointerArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<Ptr<PtrBase>> array;
        array.Push(Ptr<PtrBase>());
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    auto weakArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<WeakPtr<WeakTarget>> array;
        array.Push(WeakPtr<WeakTarget>());
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    auto emptyRecords = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<EmptyRecord> array;
        array.Push(EmptyRecord());
        // Goes round ReadInto because this file has to carry the current layout entry of
        // EmptyRecord in its first list.
        const int32_t result = Read(MakeFile({Current(GetMetaClassDescription<EmptyRecord>())}, section),
                                    &array, GetMetaClassDescription<DCArray<EmptyRecord>>())
                                   .mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    // Strings own storage, so this also checks that growing the array during a failed read keeps
    // the text of the element already there.
    auto stringArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<String> array;
        array.Push(String("kept"));
        const int32_t result = ReadInto(section, array).mResult;
        EXPECT_STREQ(array[0].c_str(), "kept");
        sizeAfter = array.GetSize();
        return result;
    };
    auto nestedArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<DCArray<int>> array;
        array.Push(DCArray<int>());
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    auto plainArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DArray<int> array;
        array.Push(5);
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };

    // Sizes include the first element: a pointer count exactly at the limit ends at the limit plus
    // one, because the limit is on the count in the stream and not on the final size. The negative
    // count 0xFFFFFFF0 is -16 as a signed value; it reads as no elements and succeeds, unlike a
    // count that is too large.
    const Case cases[] = {
        {"count beyond the bytes left",
         [] {
             // After the count 8 bytes are left, and 1000 elements cannot fit in them, so the read
             // is refused before any element is appended.
             return Ints({1000, 1, 2});
         },
         intArray, MetaOpResult_Error, 1},
        {"largest count", [] { return Ints({0x7FFFFFFF}); }, intArray, MetaOpResult_Error, 1},
        // Within the bytes left, but the last element runs out: the elements read stay.
        {"last element cut short",
         [] {
             // The count 3 passes against the 8 bytes left, because the check does not ask for the
             // 4 bytes each int really takes. The values 1 and 2 are read and the third element
             // fails after it was appended, so the size is 1 + 3 = 4.
             return Ints({3, 1, 2});
         },
         intArray, MetaOpResult_Error, 4},
        {"count cut short",
         [] {
             // Two bytes cannot make up a 4-byte count, so the read ends before it knows of any
             // element.
             return ByteVector{2, 0};
         },
         intArray, MetaOpResult_Error, 1},
        {"no count at all", [] { return ByteVector{}; }, intArray, MetaOpResult_Error, 1},
        {"negative count", [] { return Ints({0xFFFFFFF0u}); }, intArray, MetaOpResult_Succeed, 1},
        {"exact count",
         [] {
             return Ints({2, 1, 2});
         },
         intArray, MetaOpResult_Succeed, 3},
        {"pointer count over the limit", [] { return Ints({kMaxBytelessElementCount + 1}); }, pointerArray,
         MetaOpResult_Error, 1},
        {"pointer count at the limit", [] { return Ints({kMaxBytelessElementCount}); }, pointerArray,
         MetaOpResult_Succeed, kMaxBytelessElementCount + 1},
        {"weak pointers, billions", [] { return Ints({0x7FFFFFFF}); }, weakArray, MetaOpResult_Error, 1},
        {"empty records over the limit", [] { return Ints({kMaxBytelessElementCount + 1}); }, emptyRecords,
         MetaOpResult_Error, 1},
        {"empty records", [] { return Ints({3}); }, emptyRecords, MetaOpResult_Succeed, 4},
        {"string longer than the section",
         [] {
             // The count and "ab" are sound; the second string then claims 1000 characters with 2
             // bytes left. The size of 3 is "kept", "ab" and the element whose read failed.
             ByteVector bytes = Ints({2});
             PutString(bytes, "ab");
             PutU32(bytes, 1000);
             PutText(bytes, "cd");
             return bytes;
         },
         stringArray, MetaOpResult_Error, 3},
        {"inner count beyond the bytes",
         [] {
             // The outer count 2 fits the 8 bytes left. The first inner array then claims 1000
             // elements with 4 bytes left and fails, so the outer array holds its old element and
             // that one inner array, and the second is never started.
             return Ints({2, 1000, 7});
         },
         nestedArray, MetaOpResult_Error, 2},
        {"plain array count beyond the bytes",
         [] {
             // Only 4 bytes follow a count of 50. DArray must refuse it just as DCArray does.
             return Ints({50, 1});
         },
         plainArray, MetaOpResult_Error, 1},
    };
    for (const Case& entry : cases) {
        // No array can have this size, so a reader that forgot to set it would fail the comparison
        // below.
        int32_t sizeAfter = -1;
        EXPECT_EQ(entry.mRead(entry.mBytes(), sizeAfter), entry.mResult) << entry.mpName;
        EXPECT_EQ(sizeAfter, entry.mSizeAfter) << entry.mpName;
    }
}

TEST(ContainerSerializeTest, RefusedCountReservesNothing) {
    DCArray<int> array;
    array.Push(5);
    // Taken after the push, so any later change comes from the read. The size alone would not show
    // storage that was reserved and left unused.
    const int32_t capacity = array.GetCapacity();
    EXPECT_EQ(ReadInto(Ints({0x7FFFFFFF, 1}), array).mResult, MetaOpResult_Error);
    EXPECT_EQ(array.GetCapacity(), capacity);
    EXPECT_EQ(array.GetSize(), 1);
}

// Elements whose read takes no byte are bounded by what they did, not by what their type
// promises: a fixed array of pointers has a serializer of its own and yet writes nothing.
TEST(ContainerSerializeTest, ElementsThatTookNoBytesAreBoundedWhateverTheirType) {
    using PointerRun = SArray<Ptr<PtrBase>, 64>;
    // The test depends on this answer. Were it true, the limit on the count would already refuse
    // the read, and the bound on elements that turn out to take no bytes would go untested.
    ASSERT_FALSE(ContainerSerialize::CanTakeNoBytes(GetMetaClassDescription<PointerRun>()));
    // A million of them claimed, and a million bytes for the count check to believe.
    ByteVector section = Ints({1000000});
    // One byte for each claimed element: the count 1000000 equals the bytes left, so the count
    // check lets it through and only the bound kept during the read can stop it.
    section.resize(section.size() + 1000000, 0);
    ASSERT_EQ(section.size(), 1000004u);
    int64_t peak = 0;
    {
        DCArray<PointerRun> runs;
        // The measure spans only the array read; the list below is checked by its size alone.
        EngineHeap::BeginPeakMeasure();
        EXPECT_EQ(ReadInto(section, runs).mResult, MetaOpResult_Error);
        peak = EngineHeap::EndPeakMeasure();
        EXPECT_LE(runs.GetSize(), kMaxBytelessElementCount + 1);
        List<PointerRun> list;
        EXPECT_EQ(ReadInto(section, list).mResult, MetaOpResult_Error);
        EXPECT_LE(list.GetSize(), static_cast<uint64_t>(kMaxBytelessElementCount) + 1);
    }
    // By the figure in the message a run takes 512 bytes, so about 65,537 of them come to some
    // 33.6 MB, which fits under 64 MiB, while reading all that was claimed would not.
    EXPECT_LT(peak, int64_t{64} << 20) << "a million runs would take 512 MB";

    // Each inner array keeps to the per-container limit, but one read's elements that took no
    // bytes are bounded as a whole: 4 bytes of count must not buy another 65,536 pointers for
    // ever.
    ByteVector nested = Ints({200});
    for (int i = 0; i < 200; ++i) {
        // Each inner count sits exactly at the limit and would be accepted alone. Together they
        // ask for 200 * 65,536 = 13,107,200 pointers from 804 bytes, and the outer count of 200
        // passes easily against the 800 bytes after it.
        PutU32(nested, kMaxBytelessElementCount);
    }
    DCArray<DCArray<Ptr<PtrBase>>> arrays;
    EXPECT_EQ(ReadInto(nested, arrays).mResult, MetaOpResult_Error);
    int64_t pointers = 0;
    for (const DCArray<Ptr<PtrBase>>& inner : arrays) {
        pointers += inner.GetSize();
    }
    // The allowance for a whole read is spent by cost and not by number, so dividing it by the
    // cost of one pointer gives how many pointers it buys. The extra one in the check leaves room
    // for the element that crosses the line.
    const uint64_t cost = ContainerSerialize::BytelessElementCost(GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_LE(static_cast<uint64_t>(pointers), MetaStream::kBytelessElementAllowance / cost + 1);
    // A lower bound as well, so that a shared allowance too tight for more than one full inner
    // array would also fail the test.
    EXPECT_GT(pointers, kMaxBytelessElementCount) << "several full inner arrays are still read";
}

// --- The shared body over a container of another kind: a vector reached through a linked walk.

struct VectorContainer {
    // The two settings below imitate storage that fails: mbRefuseReserve makes ReserveElements
    // return false, and mAppendLimit caps the total size, not the number of appends. The default
    // cap of 1 << 30 is far above what these tests store.
    std::vector<CountedElement> mElements;
    bool mbRefuseReserve = false;
    int32_t mAppendLimit = 1 << 30;
};

// A null cursor means the start; otherwise the cursor is the element returned last and the next
// one follows it. At the end the cursor stays as it was, so another call returns null again. An
// empty vector gives null at once, since its start equals its end. The cursor is a raw pointer
// into the vector and does not survive a reallocation.
void* NextElement(const void* container, void*& cursor) {
    auto& elements = const_cast<VectorContainer*>(static_cast<const VectorContainer*>(container))->mElements;
    CountedElement* next = cursor == nullptr ? elements.data() : static_cast<CountedElement*>(cursor) + 1;
    if (next == elements.data() + elements.size()) {
        return nullptr;
    }
    cursor = next;
    return next;
}

// The count is how many elements will be added, so it is put on top of the current size. It must
// not be negative, because the cast would make it a huge size.
bool ReserveElements(void* container, int32_t count) {
    auto* vector = static_cast<VectorContainer*>(container);
    if (vector->mbRefuseReserve) {
        return false;
    }
    vector->mElements.reserve(vector->mElements.size() + static_cast<size_t>(count));
    return true;
}

// The pointer returned holds only until the vector next reallocates, so the caller has to be done
// with an element before it appends beyond the reserved storage. With a limit of 1 an empty vector
// accepts one element and the second call returns null.
void* AppendElement(void* container) {
    auto* vector = static_cast<VectorContainer*>(container);
    if (static_cast<int32_t>(vector->mElements.size()) >= vector->mAppendLimit) {
        return nullptr;
    }
    vector->mElements.emplace_back();
    return &vector->mElements.back();
}

// Serializes the container through the shared body with rule, in stream's mode.
int32_t SerializeVector(VectorContainer& container, ContainerFailureRule rule, MetaStream& stream,
                        const char* label = "List") {
    // The walk supplies the elements and their count for a write, while the target below supplies
    // storage for a read. Both are passed in either mode, and the mode of the stream decides which
    // is used.
    const ContainerElementWalk walk =
        ContainerElementWalk::Linked(GetMetaClassDescription<CountedElement>(), &container,
                                     static_cast<int64_t>(container.mElements.size()), &NextElement);
    const ContainerAppendTarget target{&container, &ReserveElements, &AppendElement};
    return ContainerSerialize::Serialize(walk, target, ContainerStreamForm{label, rule}, stream);
}

// Counters are reset before each test and checked after its body has ended, when the local
// containers are already destroyed. An element that a failed read left alive would show up there.
class ContainerSerializeBodyTest : public ::testing::Test {
protected:
    void SetUp() override { ResetElementCounters(); }
    void TearDown() override { ExpectNoLiveElements(); }

    // A file holding the container written through the shared body.
    static WriteResult WriteVector(VectorContainer& container, ContainerFailureRule rule) {
        WriteResult written;
        Ptr<DataStream> memory = CreateMemoryStream(Symbol("ContainerSerializeTest"), nullptr);
        MetaStream stream;
        const bool compress = false;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
        written.mResult = SerializeVector(container, rule, stream);
        // The stream is closed before the memory is read back, so the bytes returned are those of
        // the finished file.
        stream.Close();
        written.mFile = ReadAll(memory);
        return written;
    }
    // The file is taken by value and the buffer stream is made over its data, so the copy must
    // live as long as the stream does. As a parameter it lasts for the whole call.
    static int32_t ReadVector(ByteVector file, VectorContainer& container, ContainerFailureRule rule) {
        Ptr<DataStream> buffer =
            CreateBufferStream(Symbol("ContainerSerializeTest"), file.data(), file.size());
        MetaStream stream;
        EXPECT_TRUE(stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr));
        const int32_t result = SerializeVector(container, rule, stream);
        stream.Close();
        return result;
    }
};

// --- A failed write takes back all it wrote. ---

FailingWrite Part(int32_t value) {
    return FailingWrite{value};
}

// Looks up the description from the static type, so each case goes through the serializer of its
// own container.
template <typename T>
int32_t WriteObject(T& object, MetaStream& stream) {
    return Serialize(&object, GetMetaClassDescription<T>(), stream);
}

TEST(ContainerSerializeTest, AFailedWriteLeavesNothingOfTheContainer) {
    struct Case {
        const char* mpName;
        std::function<int32_t(MetaStream&)> mWrite;
    };
    // The cases differ in what is already in the stream when the failure comes: only a count,
    // whole elements, a key without its value, or a complete inner container.
    const Case cases[] = {
        {"DCArray, middle element",
         [](MetaStream& stream) {
             DCArray<FailingWrite> array;
             for (int32_t value : {1, 2, -3, 4}) {
                 array.Push(Part(value));
             }
             return WriteObject(array, stream);
         }},
        {"DCArray, first element",
         [](MetaStream& stream) {
             DCArray<FailingWrite> array;
             // The smallest amount to take back: the count and the 4 bytes the failing element
             // wrote itself.
             array.Push(Part(-1));
             return WriteObject(array, stream);
         }},
        {"DArray, last element",
         [](MetaStream& stream) {
             DArray<FailingWrite> array;
             array.Push(Part(1));
             array.Push(Part(-2));
             return WriteObject(array, stream);
         }},
        {"SArray",
         [](MetaStream& stream) {
             SArray<FailingWrite, 3> fixed;
             fixed[0] = Part(1);
             fixed[1] = Part(-2);
             fixed[2] = Part(3);
             return WriteObject(fixed, stream);
         }},
        {"List",
         [](MetaStream& stream) {
             List<FailingWrite> list;
             list.PushBack(Part(-1));
             list.PushBack(Part(2));
             return WriteObject(list, stream);
         }},
        {"Deque",
         [](MetaStream& stream) {
             Deque<FailingWrite> deque;
             deque.PushBack(Part(1));
             deque.PushBack(Part(-2));
             return WriteObject(deque, stream);
         }},
        {"Map, a value",
         [](MetaStream& stream) {
             Map<int32_t, FailingWrite> map;
             map[1] = Part(1);
             // By now the first pair and the key 2 are written, so taking back only the failed
             // value would leave a broken map.
             map[2] = Part(-2);
             return WriteObject(map, stream);
         }},
        {"Map, a key",
         [](MetaStream& stream) {
             Map<FailingWrite, int32_t> map;
             map[Part(-5)] = 5;
             return WriteObject(map, stream);
         }},
        {"Map of Symbol keys (key texts in section 2)",
         [](MetaStream& stream) {
             Map<Symbol, FailingWrite> map;
             // These texts go to another section than the values, so winding back section 1 alone
             // is not enough. The check on sizes[1] covers this.
             map[Symbol("first")] = Part(1);
             map[Symbol("second")] = Part(-2);
             return WriteObject(map, stream);
         }},
        {"Set",
         [](MetaStream& stream) {
             Set<FailingWrite> set;
             set.insert(Part(-1));
             set.insert(Part(3));
             return WriteObject(set, stream);
         }},
        {"array of arrays, an inner element",
         [](MetaStream& stream) {
             DCArray<DCArray<FailingWrite>> outer;
             outer.Push(DCArray<FailingWrite>());
             outer[0].Push(Part(1));
             outer.Push(DCArray<FailingWrite>());
             outer[1].Push(Part(2));
             // The first inner array is complete and the second has written its count and a good
             // element. The failure has to pass up through both levels and remove the finished
             // inner array too.
             outer[1].Push(Part(-3));
             return WriteObject(outer, stream);
         }},
        {"array of records with a layout version",
         [](MetaStream& stream) {
             DCArray<FailingRecord> records;
             // The first record succeeds and brings its layout version into the table of the
             // stream, which the comparison of versions below expects to be gone again.
             records.Push(FailingRecord{7, Part(1)});
             records.Push(FailingRecord{8, Part(-1)});
             return WriteObject(records, stream);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Ptr<DataStream> memory = CreateMemoryStream(Symbol("ContainerSerializeTest"), nullptr);
        MetaStream stream;
        const bool compress = false;
        ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
        int32_t before = 0x11111111;
        // Written before the table is counted, so the container has to be wound back to this point
        // and not to the start of the stream.
        stream.SerializeInt(&before);
        int32_t versions = 0;
        stream.GetVersionInfoTable(versions);
        // Any result but success will do here; the cases do not fix which failure code a container
        // returns.
        EXPECT_NE(c.mWrite(stream), MetaOpResult_Succeed);
        int32_t versionsAfter = 0;
        stream.GetVersionInfoTable(versionsAfter);
        EXPECT_EQ(versionsAfter, versions) << "layout versions of what was taken back are forgotten";
        int32_t after = 0x22222222;
        // Shows that the stream can still be used after the failure and that its position was put
        // back: this marker must land directly behind the first.
        stream.SerializeInt(&after);
        stream.Close();
        // The file is the two markers, with nothing of the container between or after them.
        const ByteVector file = ReadAll(memory);
        // The copy below reads bytes 4 to 15, so a shorter file has to end the test here.
        ASSERT_GE(file.size(), 20u);
        uint32_t sizes[3] = {};
        std::memcpy(sizes, file.data() + 4, sizeof(sizes));
        EXPECT_EQ(Section1(file), Ints({0x11111111, 0x22222222}));
        EXPECT_EQ(sizes[1], 0u) << "section 2";
        EXPECT_EQ(sizes[2], 0u) << "section 3";
    }
}

TEST_F(ContainerSerializeBodyTest, LinkedWalkRoundTripsAndAppends) {
    VectorContainer source;
    for (int value : {3, 1, 2}) {
        source.mElements.emplace_back(value);
    }
    WriteResult written = WriteVector(source, ContainerFailureRule::eVisitEveryElement);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);

    VectorContainer target;
    // An element that is there beforehand shows that the read appends. The expected order 9, 3, 1,
    // 2 also shows that stream order is kept and nothing is sorted.
    target.mElements.emplace_back(9);
    EXPECT_EQ(ReadVector(written.mFile, target, ContainerFailureRule::eVisitEveryElement),
              MetaOpResult_Succeed);
    // Ends the test on a wrong size, because the loop below indexes four elements.
    ASSERT_EQ(target.mElements.size(), 4u);
    const int expected[] = {9, 3, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(target.mElements[i].Get(), expected[i]);
    }
}

TEST_F(ContainerSerializeBodyTest, FailedStorageReadsNothing) {
    VectorContainer source;
    source.mElements.emplace_back(1);
    source.mElements.emplace_back(2);
    WriteResult written = WriteVector(source, ContainerFailureRule::eStopAtFirstFailure);

    VectorContainer refusing;
    // Storage that fails gives MetaOpResult_Failed, while the damaged input in the table above
    // gives MetaOpResult_Error. The file itself is sound here.
    refusing.mbRefuseReserve = true;
    EXPECT_EQ(ReadVector(written.mFile, refusing, ContainerFailureRule::eStopAtFirstFailure),
              MetaOpResult_Failed);
    EXPECT_TRUE(refusing.mElements.empty());

    // An append that cannot make its element ends the read with the elements made so far.
    VectorContainer limited;
    // The first append succeeds and reads the value 1; the second returns null and ends the read.
    // This holds even under eVisitEveryElement, since there is no element left to read into.
    limited.mAppendLimit = 1;
    EXPECT_EQ(ReadVector(written.mFile, limited, ContainerFailureRule::eVisitEveryElement),
              MetaOpResult_Failed);
    ASSERT_EQ(limited.mElements.size(), 1u);
    EXPECT_EQ(limited.mElements[0].Get(), 1);
}

TEST_F(ContainerSerializeBodyTest, TooManyElementsToCountAreNotWritten) {
    // A walk that claims more elements than a signed 32-bit count can state.
    VectorContainer container;
    // 1 << 31 is 2,147,483,648, one more than the largest signed 32-bit value. The vector is
    // really empty, so the refusal has to come from the claimed count and not from walking the
    // elements.
    ContainerElementWalk walk = ContainerElementWalk::Linked(GetMetaClassDescription<CountedElement>(),
                                                             &container, int64_t{1} << 31, &NextElement);
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("ContainerSerializeTest"), nullptr);
    MetaStream stream;
    const bool compress = false;
    ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    const uint64_t before = stream.GetPos();
    // A write appends nothing, so an empty target is enough.
    EXPECT_EQ(ContainerSerialize::Serialize(walk, ContainerAppendTarget{}, ContainerStreamForm{}, stream),
              MetaOpResult_Error);
    // Not even the count may be written, as the check comes before any output.
    EXPECT_EQ(stream.GetPos(), before);
    stream.Close();
}

TEST_F(ContainerSerializeBodyTest, ContiguousWalkOverEmptyStorage) {
    // Gives the walk a valid address although no element may be read from it. The count of -4 is
    // brought up to 0, so the cursor ends on its first step and the second pass succeeds with
    // nothing to visit.
    int32_t unused = 0;
    const ContainerElementWalk walk =
        ContainerElementWalk::Contiguous(GetMetaClassDescription<int32_t>(), &unused, -4, sizeof(int32_t));
    EXPECT_EQ(walk.mCount, 0);
    ContainerElementCursor cursor(walk);
    EXPECT_EQ(cursor.Next(), nullptr);
    EXPECT_EQ(ContainerMeta::SecondPass(walk, nullptr), MetaOpResult_Succeed);
}

} // namespace container_serialize_test
