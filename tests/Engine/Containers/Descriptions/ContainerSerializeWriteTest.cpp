// A failed write of the container stream form takes back all it wrote, for every container kind.
#include "ContainerSerializeTestSupport.h"

#include <gtest/gtest.h>

namespace container_serialize_test {

// --- A failed write takes back all it wrote. ---

FailingWrite Part(int32_t value) {
    // The sign decides the outcome: Part(2) writes its 4 bytes and succeeds, while Part(-2) writes
    // its 4 bytes and then reports an error.
    return FailingWrite{value};
}

template <typename T>
int32_t WriteObject(T& object, MetaStream& stream) {
    // The result goes back unchecked, because the loop over the cases expects a failure here.
    return Serialize(&object, GetMetaClassDescription<T>(), stream);
}

TEST(ContainerSerializeTest, AFailedWriteLeavesNothingOfTheContainer) {
    struct Case {
        const char* mpName;
        // The type-erased callback lets containers of unrelated types share one table; each builds
        // its container when called and drops it after the write.
        std::function<int32_t(MetaStream&)> mWrite;
    };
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
             // Even with no good element before it, the failing one has put its own 4 bytes into
             // the stream by the time it reports the error.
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
             // Keys are ordered, so the entry 1 comes before the entry 2 whose value fails.
             map[2] = Part(-2);
             return WriteObject(map, stream);
         }},
        {"Map, a key",
         [](MetaStream& stream) {
             Map<FailingWrite, int32_t> map;
             // The key carries the failure here and the plain int value could not fail;
             // FailingWrite can be a key because it defines operator<.
             map[Part(-5)] = 5;
             return WriteObject(map, stream);
         }},
        {"Map of Symbol keys (key texts in section 2)",
         [](MetaStream& stream) {
             Map<Symbol, FailingWrite> map;
             map[Symbol("first")] = Part(1);
             map[Symbol("second")] = Part(-2);
             return WriteObject(map, stream);
         }},
        {"Set",
         [](MetaStream& stream) {
             Set<FailingWrite> set;
             // The set orders by mValue, so -1 comes before 3 and the failure hits the first
             // element.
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
             // The first inner array is good and the second fails at its last element, so the
             // error has to pass up through two containers.
             outer[1].Push(Part(-3));
             return WriteObject(outer, stream);
         }},
        {"array of records with a layout version",
         [](MetaStream& stream) {
             DCArray<FailingRecord> records;
             records.Push(FailingRecord{7, Part(1)});
             // The first record is good, so a layout version may already be noted when the second
             // fails; the version count in the loop below guards this.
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
        stream.SerializeInt(&before);
        // Counted after the first marker, so that the comparison covers the container's write
        // alone.
        int32_t versions = 0;
        stream.GetVersionInfoTable(versions);
        EXPECT_NE(c.mWrite(stream), MetaOpResult_Succeed);
        int32_t versionsAfter = 0;
        stream.GetVersionInfoTable(versionsAfter);
        EXPECT_EQ(versionsAfter, versions) << "layout versions of what was taken back are forgotten";
        // The second marker shows that the stream still accepts data after the failure and
        // continues right behind the first one.
        int32_t after = 0x22222222;
        stream.SerializeInt(&after);
        stream.Close();
        // The file is the two markers, with nothing of the container between or after them.
        const ByteVector file = ReadAll(memory);
        // Fatal on purpose: the copy below reads bytes 4 to 15 and must not run on a shorter file.
        ASSERT_GE(file.size(), 20u);
        uint32_t sizes[3] = {};
        std::memcpy(sizes, file.data() + 4, sizeof(sizes));
        // The whole section is compared, 8 bytes in all, so a single leftover byte would fail the
        // case.
        EXPECT_EQ(Section1(file), Ints({0x11111111, 0x22222222}));
        EXPECT_EQ(sizes[1], 0u) << "section 2";
        EXPECT_EQ(sizes[2], 0u) << "section 3";
    }
}

} // namespace container_serialize_test
