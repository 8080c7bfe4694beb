// The reflected array descriptions (DCArray, DArray, SArray) and their meta-operations: the
// description shapes, object functions, stream forms from hand-made bytes and back, result
// rules on failing elements, equivalence, object state, preload and second pass.
#include "Containers/ArrayDescriptions.h"
#include "Containers/DCArray.h"
#include "Containers/RegisteredArrays.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaValueAccess.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// What the probe element's operations saw, and which call should fail.
struct ProbeLog {
    // Calls are counted by post-increment before the failure check, so a failing call is counted
    // too. With mFailSerializeAt = 1, the call with index 1 fails and the counter ends at 2.
    int32_t mSerializeCalls = 0;
    int32_t mFailSerializeAt = -1; // index of the call that fails
    int32_t mFailResult = MetaOpResult_Failed;
    int32_t mSecondPassCalls = 0;
    // Zero-based like mFailSerializeAt. The counter starts at 0 and rises, so the default of -1
    // matches no call and the second pass succeeds throughout.
    int32_t mFailSecondPassAt = -1;
    int32_t mObjectStateCalls = 0;
    int32_t mPreloadCalls = 0;
    void* mpPreloadArgument = nullptr;
    int32_t mEquivalenceCalls = 0;
};

// Shared by all probe operations, which are static and have no other place to report to. SetUp
// clears it once per test; a test with several phases has to assign a fresh ProbeLog itself, or
// the old call count shifts the failure index.
ProbeLog gProbe;

// An element that writes its value as 4 bytes and records every operation run on it; its
// object state folds nothing in.
struct ProbeElement {
    int32_t mValue = 0;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        // A failing call returns before it touches the stream, so it moves no bytes and leaves
        // mValue as it was. Tests rely on this to tell a visited but failed element from one that
        // was read.
        if (gProbe.mSerializeCalls++ == gProbe.mFailSerializeAt) {
            return gProbe.mFailResult;
        }
        static_cast<MetaStream*>(userData)->SerializeInt(&static_cast<ProbeElement*>(object)->mValue);
        return MetaOpResult_Succeed;
    }
    static int32_t SecondPass(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        // Failure here is fixed to MetaOpResult_Error; mFailResult applies to Serialize alone.
        return gProbe.mSecondPassCalls++ == gProbe.mFailSecondPassAt ? MetaOpResult_Error
                                                                     : MetaOpResult_Succeed;
    }
    static int32_t ObjectState(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        // The checksum arriving as user data is left alone on purpose of the counts: whatever a
        // test sees added to it comes from the array's own operation, not from the element.
        ++gProbe.mObjectStateCalls;
        return MetaOpResult_Succeed;
    }
    static int32_t Preload(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        ++gProbe.mPreloadCalls;
        gProbe.mpPreloadArgument = userData;
        return MetaOpResult_Succeed;
    }
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        ++gProbe.mEquivalenceCalls;
        auto* record = static_cast<MetaEquivalence*>(userData);
        // The answer travels in the record, while the return value only says that the comparison
        // ran. The object is the left side and mpOther the right one.
        record->mbEqual = static_cast<ProbeElement*>(object)->mValue ==
                          static_cast<const ProbeElement*>(record->mpOther)->mValue;
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<ProbeElement>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &Serialize>()
            .Operation<MetaOperation_SerializeSecondPass, &SecondPass>()
            .Operation<MetaOperation_ObjectState, &ObjectState>()
            .Operation<MetaOperation_VisitResourceHandles, &Preload>()
            .Operation<MetaOperation_Equivalence, &Equivalence>();
    }
};

// A counted heap object for the pointer-element arrays.
class ArrayMetaTarget {
public:
    explicit ArrayMetaTarget(int value = 0) : mValue(value) { ++LiveCount(); }
    ~ArrayMetaTarget() { --LiveCount(); }
    // A function-local static gives the class its counter without a separate definition outside
    // it. The count is a plain integer, so targets must be created and released on one thread at a
    // time.
    static int64_t& LiveCount() {
        static int64_t live = 0;
        return live;
    }
    int mValue;
    AtomicRefCount mRefs;
};

} // namespace

// The specialization stands outside the unnamed namespace because it has to be declared in a
// namespace enclosing the primary template. It must also come before the first use that would
// instantiate PtrTraits for this type, and it names mRefs as the count that Ptr works on.
template <>
struct PtrTraits<ArrayMetaTarget> : PtrHookCountedDeleting<ArrayMetaTarget, &ArrayMetaTarget::mRefs> {};

ENGINE_TYPE_NAME(ProbeElement);
ENGINE_TYPE_NAME(ArrayMetaTarget);

namespace array_meta_test {

using namespace MetaSerializeTestSupport;

class ArrayMetaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure index left over from an earlier test would otherwise make an unrelated element
        // operation fail here.
        gProbe = ProbeLog{};
        ResetElementCounters();
    }
    void TearDown() override {
        // TearDown runs after the test body has returned and its local arrays are destroyed, so an
        // element or target still counted now was leaked by some operation under test.
        ExpectNoLiveElements();
        EXPECT_EQ(ArrayMetaTarget::LiveCount(), 0);
    }
};

template <typename Array>
MetaClassDescription* DescriptionOf() {
    return GetMetaClassDescription<Array>();
}

// Section 1 of a file holding one object written through its description.
template <typename T>
ByteVector WriteSection(T& object, int32_t expectedResult = MetaOpResult_Succeed) {
    // The result is checked with EXPECT and the section is returned in either case, because tests
    // of failing writes go on to inspect the bytes. ASSERT would not compile here, since it needs
    // a function returning void.
    WriteResult written = Write(&object, GetMetaClassDescription<T>());
    EXPECT_EQ(written.mResult, expectedResult);
    return Section1(written.mFile);
}

// Reads section (in a file listing classes) into object; returns the result.
template <typename T>
int32_t ReadSection(const ByteVector& section, T& object, const std::vector<ClassEntry>& classes = {}) {
    // Only the result comes back. A test that must know whether the section was used up calls Read
    // directly and looks at mbConsumedSection.
    return Read(MakeFile(classes, section), &object, GetMetaClassDescription<T>()).mResult;
}

// Each value becomes one 32-bit word, so Ints({3, 7, 8, 9}) is a count of 3 followed by three int
// elements, 16 bytes in all. Negative counts have to be spelled as their unsigned bit pattern.
ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

int32_t Perform(void* object, MetaClassDescription* description, int32_t id, void* userData) {
    MetaOperation function = MetaClassDescription::GetOperationSpecialization(description, id);
    // EXPECT records the missing operation but does not leave the function, so the pointer is
    // tested again before the call. The -1 then stands in for a result and lets the test carry on.
    EXPECT_NE(function, nullptr) << "id " << id;
    return function != nullptr ? function(object, description, nullptr, userData) : -1;
}

std::vector<int> Values(const DCArray<int>& array) {
    return std::vector<int>(array.begin(), array.end());
}

DCArray<ProbeElement> Probes(std::initializer_list<int32_t> values) {
    DCArray<ProbeElement> array;
    for (int32_t value : values) {
        array.Push(ProbeElement{value});
    }
    return array;
}

// --- Descriptions ---

TEST_F(ArrayMetaTest, DCArrayDescriptionHasTheContainerShape) {
    MetaClassDescription* description = DescriptionOf<DCArray<int>>();
    EXPECT_STREQ(description->mpTypeName, "DCArray<int>");
    EXPECT_EQ(description->mHash, Symbol("DCArray<int>").GetCRC());
    EXPECT_EQ(description->GetFlags(), MetaFlag_ContainerType | MetaFlag_Registered);
    EXPECT_EQ(description->mClassSize, sizeof(DCArray<int>));
    EXPECT_TRUE(GetMetaClassDescription<ContainerInterface>()->IsRegistered());
    EXPECT_TRUE(GetMetaClassDescription<int32_t>()->IsRegistered());

    struct Expected {
        const char* mpName;
        MetaClassDescription* mpType;
        uint32_t mFlags;
    };
    const Expected expected[] = {
        {"Baseclass_ContainerInterface", GetMetaClassDescription<ContainerInterface>(),
         MetaMemberFlag_BaseClass},
        {"mSize", GetMetaClassDescription<int32_t>(), 0},
        {"mCapacity", GetMetaClassDescription<int32_t>(), 0},
    };
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const Expected& entry : expected) {
        // ASSERT ends the test before a list that is too short is dereferenced. Together with the
        // null check after the loop it pins the list to these three members in this order.
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, entry.mpName);
        EXPECT_EQ(member->mpMemberType, entry.mpType);
        EXPECT_EQ(member->mFlags, entry.mFlags);
        EXPECT_EQ(member->mpOwner, description);
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);

    // The members read the live counts of an array.
    DCArray<int> array;
    // Reserving 8 and pushing 2 makes size and capacity differ, so swapped member offsets would
    // show up as 8 and 2 instead of 2 and 8.
    array.AdjustCapacity(8);
    array.Push(4);
    array.Push(5);
    const MetaMemberDescription* size = MetaClassDescription::FindMember(description, "mSize");
    const MetaMemberDescription* capacity = MetaClassDescription::FindMember(description, "mCapacity");
    EXPECT_EQ(Meta::LoadValue<int32_t>(reinterpret_cast<char*>(&array) + size->mOffset), 2);
    EXPECT_EQ(Meta::LoadValue<int32_t>(reinterpret_cast<char*>(&array) + capacity->mOffset), 8);
    EXPECT_TRUE(
        MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
}

TEST_F(ArrayMetaTest, EachKindInstallsExactlyItsOperations) {
    struct Case {
        const char* mpName;
        MetaClassDescription* mpDescription;
        std::vector<int32_t> mIds;
    };
    // The loop below checks both directions: a listed id must be installed and an unlisted one
    // must be absent. Installing a further operation on one of these kinds therefore fails this
    // test until its list is extended.
    const Case cases[] = {
        {"DCArray", DescriptionOf<DCArray<String>>(), {74, 75, 15, 9, 10, 23, 54}},
        {"DArray", DescriptionOf<DArray<int>>(), {74, 75, 15}},
        {"SArray", DescriptionOf<SArray<int, 3>>(), {74, 75}},
    };
    for (const Case& entry : cases) {
        for (int32_t id = 0; id < kMetaOperationTableSize; ++id) {
            const bool installed = std::find(entry.mIds.begin(), entry.mIds.end(), id) != entry.mIds.end();
            EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(entry.mpDescription, id) != nullptr,
                      installed)
                << entry.mpName << " id " << id;
        }
    }
    // The text operations are the container-wide ones.
    MetaClassDescription* array = DescriptionOf<DCArray<bool>>();
    // The function address itself is compared, which shows that the array uses the shared
    // container function and not one made for its element type.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(array, MetaOperation_ToString),
              &ContainerInterface::ToString);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(array, MetaOperation_FromString),
              &ContainerInterface::FromString);
}

TEST_F(ArrayMetaTest, DArrayAndSArrayDescriptions) {
    MetaClassDescription* plain = DescriptionOf<DArray<int>>();
    EXPECT_STREQ(plain->mpTypeName, "DArray<int>");
    // Unlike DCArray, a DArray has neither the container flag nor a base class member, so mSize
    // comes first in its list and mCapacity ends it.
    EXPECT_EQ(plain->GetFlags() & MetaFlag_ContainerType, 0u);
    ASSERT_NE(plain->mpFirstMember, nullptr);
    EXPECT_STREQ(plain->mpFirstMember->mpName, "mSize");
    ASSERT_NE(plain->mpFirstMember->mpNext, nullptr);
    EXPECT_STREQ(plain->mpFirstMember->mpNext->mpName, "mCapacity");
    EXPECT_EQ(plain->mpFirstMember->mpNext->mpNext, nullptr);
    DArray<int> array;
    array.Push(1);
    EXPECT_EQ(Meta::LoadValue<int32_t>(reinterpret_cast<char*>(&array) + plain->mpFirstMember->mOffset), 1);

    MetaClassDescription* fixed = DescriptionOf<SArray<int, 3>>();
    EXPECT_STREQ(fixed->mpTypeName, "SArray<int,3>");
    // The size is exactly that of three ints: the fixed array stores no count or header, and its
    // description lists no members.
    EXPECT_EQ(fixed->mClassSize, 3 * sizeof(int));
    EXPECT_EQ(fixed->mpFirstMember, nullptr);
    EXPECT_EQ(fixed->GetFlags() & MetaFlag_ContainerType, 0u);
}

TEST_F(ArrayMetaTest, ObjectFunctionsMakeCopyAndDestroyArrays) {
    MetaClassDescription* description = DescriptionOf<DCArray<CountedElement>>();
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    ASSERT_NE(functions, nullptr);
    EXPECT_NE(functions->mpNew, nullptr);
    EXPECT_NE(functions->mpDelete, nullptr);
    EXPECT_NE(functions->mpConstruct, nullptr);
    EXPECT_NE(functions->mpCopyConstruct, nullptr);
    EXPECT_NE(functions->mpDestroy, nullptr);
    EXPECT_EQ(functions->mpCastToConcreteObject, nullptr);

    MetaClassDescription::Delete(description, nullptr); // nothing happens

    DCArray<CountedElement> source;
    // The capacity is raised well above the two elements so that the copy can be seen to keep 8
    // rather than shrink to its size.
    ASSERT_TRUE(source.AdjustCapacity(8));
    source.Push(CountedElement(1));
    source.Push(CountedElement(2));
    // Raw aligned bytes stand in for an object, so the test controls each lifetime itself. Every
    // construction in this buffer must be matched by a Destroy before the next one, otherwise the
    // counted elements of the earlier array stay live and TearDown reports them.
    alignas(DCArray<CountedElement>) unsigned char storage[sizeof(DCArray<CountedElement>)];
    MetaClassDescription::CopyConstruct(description, storage, &source);
    auto* copy = reinterpret_cast<DCArray<CountedElement>*>(storage);
    EXPECT_EQ(copy->GetSize(), 2);
    EXPECT_EQ(copy->GetCapacity(), 8);
    EXPECT_EQ((*copy)[1].Get(), 2);
    MetaClassDescription::Destroy(description, storage);
    // The buffer is reused without being cleared, so a size of 0 and null storage show that
    // Construct sets up the array by itself and does not depend on what the bytes held before.
    MetaClassDescription::Construct(description, storage);
    EXPECT_EQ(copy->GetSize(), 0);
    EXPECT_EQ(copy->GetStorage(), nullptr);
    copy->Push(CountedElement(3));
    EXPECT_EQ(copy->GetSize(), 1);
    MetaClassDescription::Destroy(description, storage);

    DCArray<CountedElement> empty;
    // Copying an empty array must leave the copy without storage, which is checked apart from the
    // copy that kept a capacity of 8.
    MetaClassDescription::CopyConstruct(description, storage, &empty);
    EXPECT_EQ(copy->GetStorage(), nullptr);
    MetaClassDescription::Destroy(description, storage);

    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    static_cast<DCArray<CountedElement>*>(made)->Push(CountedElement(4));
    MetaClassDescription::Delete(description, made);
}

TEST_F(ArrayMetaTest, ConcurrentRequestsBuildOneDescription) {
    using Target = DCArray<Vector4>;
    constexpr int kThreads = 8;
    std::vector<MetaClassDescription*> seen(kThreads, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Threads that start early spin here until the last one has been created, so that the
            // requests overlap as much as possible instead of running one after another.
            while (!go.load()) {
            }
            // The vector has its full size before the threads start and each thread writes only
            // its own slot, so no lock is needed. The slots are read after all threads are joined.
            seen[i] = GetMetaClassDescription<Target>();
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (MetaClassDescription* description : seen) {
        EXPECT_EQ(description, seen[0]);
    }
    int operations = 0;
    // Equal pointers alone would not reveal a description that two threads had both filled in.
    // Counting the records does: a second run of the setup would leave more than 7 operations or
    // more than 3 members.
    for (MetaOperationDescription* record = seen[0]->mpOperations.load(); record != nullptr;
         record = record->mpNext) {
        ++operations;
    }
    EXPECT_EQ(operations, 7);
    int members = 0;
    for (MetaMemberDescription* member = seen[0]->mpFirstMember; member != nullptr; member = member->mpNext) {
        ++members;
    }
    EXPECT_EQ(members, 3);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<Vector4>")), seen[0]);
}

TEST_F(ArrayMetaTest, DescriptionsAreBuiltAgainAfterRegistryShutdown) {
    MetaClassDescription* before = DescriptionOf<DCArray<String>>();
    MetaClassDescription::ShutdownRegistry();
    EXPECT_FALSE(before->IsRegistered());
    MetaClassDescription* after = DescriptionOf<DCArray<String>>();
    // The description keeps its address across the shutdown, and the old pointer could still be
    // asked whether it was registered. The member count of 3 below shows that the second build
    // starts from an empty list; appending to the old one would give 6.
    EXPECT_EQ(after, before);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<String>")), after);
    int members = 0;
    for (MetaMemberDescription* member = after->mpFirstMember; member != nullptr; member = member->mpNext) {
        ++members;
    }
    EXPECT_EQ(members, 3);
    for (int32_t id : {74, 75, 15, 9, 10, 23, 54}) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(after, id), nullptr) << id;
    }
    // A full round trip follows because the operations being present does not yet prove that they
    // work with the rebuilt description.
    DCArray<String> array;
    array.Push(String("again"));
    DCArray<String> read;
    EXPECT_EQ(ReadSection(WriteSection(array), read), MetaOpResult_Succeed);
    EXPECT_STREQ(read[0].c_str(), "again");
}

TEST_F(ArrayMetaTest, RegisteredArraysAreFoundByName) {
    // Registration comes first because the names are looked up as plain symbols, without asking
    // for the types. Type names contain no spaces, so unsigned char has to be spelled unsignedchar
    // to be found.
    RegisteredArrays::RegisterArrayTypes();
    for (const char* name :
         {"DCArray<unsignedchar>", "DCArray<DCArray<String>>", "DCArray<Color>", "DCArray<bool>"}) {
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(description, nullptr) << name;
        EXPECT_NE(
            MetaClassDescription::GetOperationSpecialization(description, MetaOperation_VisitResourceHandles),
            nullptr);
    }
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<unsignedchar>")),
              GetMetaClassDescription<DCArray<unsigned char>>());
}

// --- Stream forms ---

TEST_F(ArrayMetaTest, DCArrayOfIntsStreamForm) {
    DCArray<int> array;
    for (int value : {7, 8, 9}) {
        array.Push(value);
    }
    const ByteVector section = WriteSection(array);
    EXPECT_EQ(section, Ints({3, 7, 8, 9}));

    DCArray<int> empty;
    EXPECT_EQ(WriteSection(empty), Ints({0}));

    DCArray<int> read;
    EXPECT_EQ(ReadSection(section, read), MetaOpResult_Succeed);
    EXPECT_EQ(Values(read), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(WriteSection(read), section); // written back identically
}

TEST_F(ArrayMetaTest, ReadingAppendsAfterTheElementsHeld) {
    DCArray<int> array;
    array.Push(1);
    array.Push(2);
    // Reading does not clear the target: the 2 elements held stay in front and the 3 from the
    // stream follow, giving 5. A caller that wants only the stream's contents must start with an
    // empty array.
    EXPECT_EQ(ReadSection(Ints({3, 7, 8, 9}), array), MetaOpResult_Succeed);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 7, 8, 9}));

    // A count of 0 or below reads nothing and succeeds.
    for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(ReadSection(Ints({count}), array), MetaOpResult_Succeed) << count;
        EXPECT_EQ(array.GetSize(), 5);
    }
}

TEST_F(ArrayMetaTest, NestedAndStringArraysRoundTripByteForByte) {
    DCArray<DCArray<String>> nested;
    // The pointer returned by Push is used only until the next Push on nested, since growth may
    // move the inner arrays to new storage. Later elements are reached through At.
    DCArray<String>* first = nested.Push(DCArray<String>());
    first->Push(String("alpha"));
    first->Push(String(""));
    nested.Push(DCArray<String>());
    nested.At(1)->Push(String("b"));
    nested.Push(DCArray<String>());

    // Each inner array writes its own count before its strings, so the layout is 3, then 2 with
    // "alpha" and "", then 1 with "b", then 0. An empty string still has an entry, and an empty
    // inner array is just its count.
    ByteVector expected;
    PutU32(expected, 3);
    PutU32(expected, 2);
    PutString(expected, "alpha");
    PutString(expected, "");
    PutU32(expected, 1);
    PutString(expected, "b");
    PutU32(expected, 0);
    const ByteVector section = WriteSection(nested);
    EXPECT_EQ(section, expected);

    DCArray<DCArray<String>> read;
    EXPECT_EQ(ReadSection(section, read), MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    EXPECT_STREQ((*read.At(0))[0].c_str(), "alpha");
    EXPECT_EQ(read.At(2)->GetSize(), 0);
    EXPECT_EQ(WriteSection(read), section);
}

TEST_F(ArrayMetaTest, RecordElementsRoundTripThroughTheDefaultSerializer) {
    DCArray<CountedElement> array;
    array.Push(CountedElement(11));
    array.Push(CountedElement(-3));
    WriteResult written = Write(&array, GetMetaClassDescription<DCArray<CountedElement>>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);

    DCArray<CountedElement> read;
    // The whole written file is read back here, not section 1 alone, so everything Write put into
    // it is available to the reader. The consumed flag then shows that no bytes of the section
    // were left over.
    ReadResult result = Read(written.mFile, &read, GetMetaClassDescription<DCArray<CountedElement>>());
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(read[0].Get(), 11);
    EXPECT_EQ(read[1].Get(), -3);
}

TEST_F(ArrayMetaTest, PointerElementsTakeNoBytesAndLetTheirOwnersSerialize) {
    DCArray<Ptr<ArrayMetaTarget>> array;
    array.Push(Ptr<ArrayMetaTarget>(new ArrayMetaTarget(1)));
    array.Push(Ptr<ArrayMetaTarget>());
    // The section is the count alone, although one pointer has a target and the other is null. The
    // target's value 1 is not written, so the array cannot bring it back.
    EXPECT_EQ(WriteSection(array), Ints({2}));

    DCArray<Ptr<ArrayMetaTarget>> read;
    // A count of 3 with nothing after it is a complete section for pointers: reading adds three
    // null elements and does not run out of data.
    EXPECT_EQ(ReadSection(Ints({3}), read), MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    for (const Ptr<ArrayMetaTarget>& element : read) {
        EXPECT_EQ(element.Get(), nullptr);
    }

    // Weak pointers carry no bytes either.
    DCArray<WeakPtr<WeakTarget>> weak;
    EXPECT_EQ(ReadSection(Ints({2}), weak), MetaOpResult_Succeed);
    EXPECT_EQ(weak.GetSize(), 2);
}

TEST_F(ArrayMetaTest, FailingElementEndsTheArrayWithItsResult) {
    for (int32_t failure : {MetaOpResult_Error, MetaOpResult_Skipped, MetaOpResult_Failed}) {
        // SetUp runs once per test, not once per loop turn, so the log is cleared by hand for each
        // failure code.
        gProbe = ProbeLog{};
        gProbe.mFailSerializeAt = 1;
        gProbe.mFailResult = failure;
        DCArray<ProbeElement> array = Probes({1, 2, 3, 4});
        // By the time element 1 fails, the count and the 4 bytes of element 0 have been written.
        // The empty section shows that both are withdrawn, so a failed array leaves no partial
        // data behind.
        const ByteVector section = WriteSection(array, failure);
        EXPECT_EQ(gProbe.mSerializeCalls, 2) << "writing stops after the failing element";
        EXPECT_EQ(section, ByteVector{}) << "the failed write takes back its count and elements";

        // The write left the call count at 2. Without a reset the read would start at index 2,
        // pass over the failing index 1 and succeed.
        gProbe = ProbeLog{};
        gProbe.mFailSerializeAt = 1;
        gProbe.mFailResult = failure;
        DCArray<ProbeElement> read;
        EXPECT_EQ(ReadSection(Ints({4, 1, 2, 3, 4}), read), failure);
        // An element is in the array before its bytes are read, which is why the failing second
        // one counts. Callers must expect a partly filled array after a failed read: here the
        // value 1 and one element that received no data.
        EXPECT_EQ(read.GetSize(), 2) << "the elements read, the failing one included, stay";
        EXPECT_EQ(read[0].mValue, 1);
    }
}

TEST_F(ArrayMetaTest, DArrayVisitsEveryElementAndReportsFailure) {
    DArray<ProbeElement> array;
    for (int32_t value : {5, 6, 7}) {
        array.Push(ProbeElement{value});
    }
    gProbe.mFailSerializeAt = 0;
    WriteResult written = Write(&array, GetMetaClassDescription<DArray<ProbeElement>>());
    // Two differences from DCArray: the probe returns its default MetaOpResult_Failed but the
    // array reports MetaOpResult_Error, and the elements after the failing one are still visited,
    // 3 calls in all.
    EXPECT_EQ(written.mResult, MetaOpResult_Error);
    EXPECT_EQ(gProbe.mSerializeCalls, 3);

    gProbe = ProbeLog{};
    DArray<int> ints;
    ints.Push(9);
    const ByteVector section = WriteSection(ints);
    EXPECT_EQ(section, Ints({1, 9}));
    // DArray appends on reading as well: the 9 already held stays first and 3 and 4 follow, so
    // index 2 holds 4.
    EXPECT_EQ(ReadSection(Ints({2, 3, 4}), ints), MetaOpResult_Succeed);
    ASSERT_EQ(ints.GetSize(), 3);
    EXPECT_EQ(ints[2], 4);
}

TEST_F(ArrayMetaTest, SArrayIsItsElementsWithoutACount) {
    SArray<int, 4> fixed;
    for (int i = 0; i < 4; ++i) {
        fixed[i] = 10 + i;
    }
    const ByteVector section = WriteSection(fixed);
    // There are four words and no count in front, so the length comes from the type. Changing the
    // fixed size changes the stream form, and a reader with another size would take the wrong
    // number of elements.
    EXPECT_EQ(section, Ints({10, 11, 12, 13}));
    SArray<int, 4> read;
    EXPECT_EQ(ReadSection(section, read), MetaOpResult_Succeed);
    EXPECT_TRUE(read == fixed);

    SArray<ProbeElement, 3> probes;
    // The stream offers 3 for this slot, so a surviving 77 shows that reading stopped at index 1.
    // Unlike DArray, the fixed array returns the element's own result, here the default
    // MetaOpResult_Failed.
    probes[2].mValue = 77;
    gProbe.mFailSerializeAt = 1;
    EXPECT_EQ(ReadSection(Ints({1, 2, 3}), probes), MetaOpResult_Failed);
    EXPECT_EQ(probes[0].mValue, 1);
    EXPECT_EQ(probes[2].mValue, 77) << "elements after the failing one are untouched";
}

// --- Second pass, object state, equivalence, preload ---

TEST_F(ArrayMetaTest, SecondPassVisitsEveryElement) {
    MetaClassDescription* description = DescriptionOf<DCArray<ProbeElement>>();
    DCArray<ProbeElement> empty;
    EXPECT_EQ(Perform(&empty, description, MetaOperation_SerializeSecondPass, nullptr), MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mSecondPassCalls, 0);

    DCArray<ProbeElement> array = Probes({1, 2, 3});
    // The very first element fails, yet all three are visited and the failure is reported at the
    // end. This differs from serializing a DCArray, which stops at the failing element.
    gProbe.mFailSecondPassAt = 0;
    EXPECT_EQ(Perform(&array, description, MetaOperation_SerializeSecondPass, nullptr), MetaOpResult_Error);
    EXPECT_EQ(gProbe.mSecondPassCalls, 3);

    SArray<ProbeElement, 2> fixed;
    // This clears the count of 3 and also the failure index, which would otherwise make the first
    // element of the fixed array fail.
    gProbe = ProbeLog{};
    EXPECT_EQ(
        Perform(&fixed, DescriptionOf<SArray<ProbeElement, 2>>(), MetaOperation_SerializeSecondPass, nullptr),
        MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mSecondPassCalls, 2);
}

TEST_F(ArrayMetaTest, ObjectStateTalliesDCArrayElementsOnly) {
    DCArray<ProbeElement> array = Probes({1, 2, 3, 4, 5});
    // Starting from 100 shows that the operation adds to the checksum it is given. The probe folds
    // in nothing, so 100 + 5 elements = 105 is the array's tally of one per element.
    MetaObjectStateChecksum checksum = 100;
    EXPECT_EQ(Perform(&array, DescriptionOf<DCArray<ProbeElement>>(), MetaOperation_ObjectState, &checksum),
              MetaOpResult_Succeed);
    EXPECT_EQ(checksum, 105u);
    EXPECT_EQ(gProbe.mObjectStateCalls, 5);

    DArray<ProbeElement> plain;
    plain.Push(ProbeElement{1});
    plain.Push(ProbeElement{2});
    // The same start value for a DArray stays at 100: the operation exists and succeeds but adds
    // no tally for the two elements.
    checksum = 100;
    EXPECT_EQ(Perform(&plain, DescriptionOf<DArray<ProbeElement>>(), MetaOperation_ObjectState, &checksum),
              MetaOpResult_Succeed);
    EXPECT_EQ(checksum, 100u);

    // Elements with state: the array adds its tally on top of what they fold in.
    DCArray<int> ints;
    ints.Push(42);
    ints.Push(43);
    // The expected value is built by hand in the array's order: fold in one element, add 1, then
    // go on to the next. The steps must alternate, because each element starts from the checksum
    // the previous step left; adding 2 at the end could give another value.
    MetaObjectStateChecksum alone = 0;
    for (int& value : ints) {
        Perform(&value, GetMetaClassDescription<int>(), MetaOperation_ObjectState, &alone);
        alone += 1;
    }
    MetaObjectStateChecksum whole = 0;
    Perform(&ints, DescriptionOf<DCArray<int>>(), MetaOperation_ObjectState, &whole);
    EXPECT_EQ(whole, alone);
}

TEST_F(ArrayMetaTest, EquivalenceComparesCountsThenElements) {
    struct Case {
        const char* mpName;
        std::vector<int> mLeft;
        std::vector<int> mRight;
        int32_t mRightExtraCapacity;
        bool mbEqual;
    };
    const Case cases[] = {
        {"both empty", {}, {}, 0, true},
        {"prefix", {1, 2}, {1, 2, 3}, 0, false},
        {"same", {1, 2, 3}, {1, 2, 3}, 0, true},
        {"capacity differs", {1, 2, 3}, {1, 2, 3}, 13, true},
        {"last differs", {1, 2, 3}, {1, 2, 4}, 0, false},
    };
    MetaClassDescription* description = DescriptionOf<DCArray<int>>();
    for (const Case& entry : cases) {
        DCArray<int> left;
        DCArray<int> right;
        // Room is reserved before the pushes so that the right side can end with a larger capacity
        // than the left. Equality must depend on the elements, not on the storage held.
        right.AdjustCapacity(entry.mRightExtraCapacity);
        for (int value : entry.mLeft) {
            left.Push(value);
        }
        for (int value : entry.mRight) {
            right.Push(value);
        }
        // The record starts with the opposite of the expected answer, so an operation that
        // returned success without writing mbEqual would fail the case.
        MetaEquivalence record{!entry.mbEqual, &right};
        EXPECT_EQ(Perform(&left, description, MetaOperation_Equivalence, &record), MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, entry.mbEqual) << entry.mpName;
    }

    // Different sizes compare no element.
    DCArray<ProbeElement> a = Probes({1});
    DCArray<ProbeElement> b = Probes({1, 1});
    MetaEquivalence record{true, &b};
    Perform(&a, DescriptionOf<DCArray<ProbeElement>>(), MetaOperation_Equivalence, &record);
    EXPECT_FALSE(record.mbEqual);
    EXPECT_EQ(gProbe.mEquivalenceCalls, 0);
}

TEST_F(ArrayMetaTest, PreloadReachesEveryElementWithTheCallersArgument) {
    MetaClassDescription* description = DescriptionOf<DCArray<ProbeElement>>();
    float argument = 1.0f;
    DCArray<ProbeElement> empty;
    EXPECT_EQ(Perform(&empty, description, MetaOperation_VisitResourceHandles, &argument),
              MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mPreloadCalls, 0);

    DCArray<ProbeElement> array = Probes({1, 2, 3});
    EXPECT_EQ(Perform(&array, description, MetaOperation_VisitResourceHandles, &argument),
              MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mPreloadCalls, 3);
    // The address is compared, not the float behind it: the array must hand the caller's pointer
    // on unchanged. The log keeps only the last element's pointer, while the call count covers the
    // others.
    EXPECT_EQ(gProbe.mpPreloadArgument, &argument);

    // Elements without a preload of their own: nothing happens, still succeeds.
    DCArray<int> ints;
    ints.Push(1);
    EXPECT_EQ(Perform(&ints, DescriptionOf<DCArray<int>>(), MetaOperation_VisitResourceHandles, &argument),
              MetaOpResult_Succeed);
}

// Every described array family answers the operations through its description.
template <typename Array>
void ExerciseThroughDescription(Array& array) {
    MetaClassDescription* description = GetMetaClassDescription<Array>();
    MetaObjectStateChecksum checksum = 0;
    EXPECT_EQ(Perform(&array, description, MetaOperation_ObjectState, &checksum), MetaOpResult_Succeed);
    // The array is compared with itself, so the answer must be true; the record starts as false so
    // that an operation that does not write it is noticed.
    MetaEquivalence record{false, &array};
    Perform(&array, description, MetaOperation_Equivalence, &record);
    EXPECT_TRUE(record.mbEqual);
    float preload = 0.0f;
    EXPECT_EQ(Perform(&array, description, MetaOperation_VisitResourceHandles, &preload),
              MetaOpResult_Succeed);
    WriteResult written = Write(&array, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    // Reading appends, so the target has to be a new array. Reading back into the one just written
    // would double its size and break the comparison below.
    Array read;
    EXPECT_EQ(Read(written.mFile, &read, description).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.GetSize(), array.GetSize());
    // Whole files are compared, not just section 1, so a second write must reproduce everything
    // around the elements as well.
    EXPECT_EQ(Write(&read, description).mFile, written.mFile);
}

TEST_F(ArrayMetaTest, EveryElementFamilyAnswersThroughItsDescription) {
    DCArray<int> plain;
    plain.Push(3);
    ExerciseThroughDescription(plain);
    DCArray<CountedElement> counted;
    counted.Push(CountedElement(8));
    ExerciseThroughDescription(counted);
    DCArray<Ptr<ArrayMetaTarget>> handles;
    // A null handle is enough, since pointers put no bytes into the stream, and no target has to
    // be created or released.
    handles.Push(Ptr<ArrayMetaTarget>());
    ExerciseThroughDescription(handles);
    DCArray<String> strings;
    strings.Push(String("text"));
    ExerciseThroughDescription(strings);
    DCArray<DCArray<Symbol>> nested;
    // Push returns the element stored in the outer array, so the symbol goes into that inner array
    // and not into the temporary passed in.
    nested.Push(DCArray<Symbol>())->Push(Symbol("name"));
    ExerciseThroughDescription(nested);
    DCArray<Color> colors;
    colors.Push(Color(0.25f, 0.5f, 0.75f, 1.0f));
    ExerciseThroughDescription(colors);
}

} // namespace array_meta_test
