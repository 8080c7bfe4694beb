// ContainerInterface: the modified-callback ring and when it is called, the base iterator and
// ClearElements, the description of the interface and its meta-operations, and the container
// text forms.
#include "Containers/Templates/ContainerInterface.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Hash/Crc32.h"
#include "Engine/Containers/ContainerTestSupport.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// What the ring's delegates saw, in call order.
struct RingLog {
    // Addresses kept for identity checks; the tests compare and count them but do not dereference
    // them, so an entry may outlive its container.
    std::vector<const void*> mContainers;
    // RemoveSelf follows this pointer without a null check, so a test must set it before the ring
    // runs.
    ContainerInterface* mpRemoveFrom = nullptr; // a delegate that removes itself from this ring
};
// Global because the delegates are plain functions with no state of their own; the fixture's SetUp
// replaces it, so nothing carries over from one test to the next.
RingLog gRingLog;

void RecordCall(const Ptr<PtrBase>& container) {
    gRingLog.mContainers.push_back(container.Get());
}

// Logs before removing, so the call is on record even though the delegate is gone when it returns.
void RemoveSelf(const Ptr<PtrBase>& container) {
    gRingLog.mContainers.push_back(container.Get());
    // The probe is a new object, not the one stored in the ring. Removal therefore has to match on
    // the wrapped function, which the drop to zero callbacks in
    // ACallbackThatRemovesItselfEndsTheWalk confirms.
    FunctionImpl<void(const Ptr<PtrBase>&)> probe(&RemoveSelf);
    gRingLog.mpRemoveFrom->GetModifiedCallbacks().RemoveCallback(probe);
}

// The ring takes ownership of the delegate through the unique_ptr. ASSERT_TRUE needs a void
// function and on failure leaves just this helper, so the calling test would carry on. Adding the
// recorder twice to one container gives two entries.
void AddRecorder(ContainerInterface& container) {
    ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&RecordCall))));
}

// A container that keeps ints and takes every optional operation from the base, logging the
// removals the base ClearElements makes.
class BaseOperationsContainer : public ContainerInterface {
public:
    MetaClassDescription* GetContainerDataClassDescription() override {
        return GetMetaClassDescription<int>();
    }
    int32_t GetNumberOfElements() override { return static_cast<int32_t>(mValues.size()); }
    String GetElementName(int32_t index) override { return String(index); }
    // Out-of-range indices answer null, which the iterator test relies on for an empty container.
    // The pointer goes into the vector's storage, so adding or removing values can invalidate it.
    void* GetElement(int32_t index) override {
        return index >= 0 && index < GetNumberOfElements() ? &mValues[static_cast<std::size_t>(index)]
                                                           : nullptr;
    }
    bool RemoveElement(int32_t index) override {
        // Both logs are written before the range check, so a refused index would be recorded too.
        mRemoved.push_back(index);
        // The number of ring calls made so far dates this removal against the notifications: a 1
        // here means one callback had already run when the removal began.
        mRingCallsAtRemoval.push_back(gRingLog.mContainers.size());
        if (index < 0 || index >= GetNumberOfElements()) {
            return false;
        }
        mValues.erase(mValues.begin() + index);
        return true;
    }
    // Adding and setting are refused, so tests fill mValues directly.
    bool AddElement(int32_t, const void*, const void*, MetaClassDescription*) override { return false; }
    bool SetElement(int32_t, const void*, const void*, MetaClassDescription*) override { return false; }

    std::vector<int> mValues;
    std::vector<int32_t> mRemoved;
    // Runs parallel to mRemoved: entry i of both belongs to the same removal.
    std::vector<std::size_t> mRingCallsAtRemoval;
};

class ContainerInterfaceTest : public ::testing::Test {
protected:
    // Counters are zeroed before the body so that the live and copy counts a test reads come from
    // its own elements.
    void SetUp() override {
        gRingLog = RingLog{};
        ResetElementCounters();
    }
    // Runs after the test body's locals are destroyed, so a CountedElement still alive here was
    // leaked by a container or by the test.
    void TearDown() override { ExpectNoLiveElements(); }
};

TEST_F(ContainerInterfaceTest, CopiesAndAssignmentsNeverCarryTheRingOrTheScriptFlag) {
    DCArray<int> source;
    source.Push(1);
    // Two recorders on the source against one on the target below keep the outcomes apart: a
    // copied ring would show 2, a merged one 3, a dropped one 0.
    AddRecorder(source);
    AddRecorder(source);
    // Meta-operations take object, class, member and user data in that order; attaching needs just
    // the object.
    ContainerInterface::MetaOperation_AttachScriptObject(&source, nullptr, nullptr, nullptr);
    ASSERT_TRUE(source.HasScriptObject());

    DCArray<int> copy(source);
    EXPECT_EQ(copy.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_FALSE(copy.HasScriptObject());

    DCArray<int> target;
    AddRecorder(target);
    target = source;
    // The target keeps the one recorder it had before the assignment.
    EXPECT_EQ(target.GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_FALSE(target.HasScriptObject());
    // The element did arrive, so the unchanged ring and flag are not the result of an assignment
    // that did nothing.
    EXPECT_EQ(target[0], 1);

    ContainerInterface::MetaOperation_DetachScriptObject(&source, nullptr, nullptr, nullptr);
    EXPECT_FALSE(source.HasScriptObject());
}

TEST_F(ContainerInterfaceTest, OnlyTheNotifyingMembersCallTheRing) {
    DCArray<CountedElement> array;
    AddRecorder(array);
    const CountedElement value(4);
    // First half: the plain members change the array with a recorder in place, and the log must
    // still be empty afterwards.
    array.AddElement(0, nullptr, &value, nullptr);
    array.SetElement(0, nullptr, nullptr, nullptr);
    array.Resize(3);
    array.RemoveElement(0);
    array.ClearElements();
    EXPECT_TRUE(gRingLog.mContainers.empty());

    // The result is the number of callbacks called, here 1 for the single recorder;
    // ClearElementsAndNotify answers 0 further down once a ring is empty.
    EXPECT_EQ(array.AddElementAndNotify(0, nullptr, &value, nullptr), 1u);
    EXPECT_EQ(array.SetElementAndNotify(0, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(array.RemoveElementAndNotify(0), 1u);
    // Unlike its neighbours this one answers whether the resize was done, so its ring call shows
    // up just in the total below.
    EXPECT_TRUE(array.ResizeAndNotify(2));
    EXPECT_EQ(array.ClearElementsAndNotify(), 1u); // once, whatever the count
    EXPECT_EQ(array.ClearElementsAndNotify(), 1u); // also when empty
    // Add, set, remove, resize and two clears make six calls. ASSERT stops here on a mismatch,
    // before the addresses are compared.
    ASSERT_EQ(gRingLog.mContainers.size(), 6u);
    for (const void* container : gRingLog.mContainers) {
        // The cast picks the address of the interface part, which is what the delegates receive as
        // the container.
        EXPECT_EQ(container, static_cast<ContainerInterface*>(&array));
    }
}

TEST_F(ContainerInterfaceTest, BaseClearRemovesFromTheLastAndNotifiesAfterEach) {
    BaseOperationsContainer container;
    // Traced: index 2 goes with 0 ring calls made, then index 1 after 1 call, then index 0 after
    // 2. Working from the end means no removal shifts an element still to be removed. DCArray's
    // own ClearElements, by contrast, calls nobody.
    container.mValues = {10, 20, 30};
    AddRecorder(container);
    container.ClearElements();
    EXPECT_EQ(container.mRemoved, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(container.mRingCallsAtRemoval, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(gRingLog.mContainers.size(), 3u);

    gRingLog.mContainers.clear();
    container.ClearElements(); // empty: nothing removed, nobody called
    EXPECT_TRUE(gRingLog.mContainers.empty());
    // Even with nothing to remove, the notifying form makes its one call.
    EXPECT_EQ(container.ClearElementsAndNotify(), 1u);
}

TEST_F(ContainerInterfaceTest, BaseResizeIsRefusedAndNotifiesNobody) {
    BaseOperationsContainer container;
    AddRecorder(container);
    EXPECT_FALSE(container.Resize(3));
    // The ring is called after a resize that succeeded, so a refusal must stay silent.
    EXPECT_FALSE(container.ResizeAndNotify(3));
    EXPECT_TRUE(gRingLog.mContainers.empty());
    // The remaining checks pin the base defaults a container gets without overriding them:
    // unkeyed, null keys, modifiable.
    EXPECT_FALSE(container.IsKeyed());
    EXPECT_EQ(container.GetKey(0), nullptr);
    EXPECT_TRUE(container.IsModifiable());
}

TEST_F(ContainerInterfaceTest, ACallbackThatRemovesItselfEndsTheWalk) {
    DCArray<int> array;
    // Must be set before the first notification, since RemoveSelf dereferences it.
    gRingLog.mpRemoveFrom = &array;
    ASSERT_TRUE(array.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&RemoveSelf))));
    // The delegate leaves the ring while the ring is calling it, so the walk must not depend on
    // the entry after the call returns. The call still counts, giving 1; the next clear finds an
    // empty ring and gives 0.
    EXPECT_EQ(array.ClearElementsAndNotify(), 1u);
    EXPECT_EQ(array.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_EQ(array.ClearElementsAndNotify(), 0u);
}

TEST_F(ContainerInterfaceTest, IndexIteratorEdges) {
    BaseOperationsContainer container;
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    EXPECT_EQ(iterator.GetIndex(), 0);
    // With no elements, index 0 is already the end.
    EXPECT_TRUE(container.IteratorIsAtEnd(iterator));
    EXPECT_EQ(container.GetIteratorElement(iterator), nullptr);

    // The same iterator stops being at the end once values exist, because the end is judged
    // against the current count and not one stored at creation.
    container.mValues = {5, 6};
    EXPECT_FALSE(container.IteratorIsAtEnd(iterator));
    EXPECT_EQ(container.GetIteratorElementName(iterator), "0");
    // The result tells whether the new position holds an element: 0 to 1 is true, 1 to 2 is false,
    // and a further step leaves the index at 2.
    EXPECT_TRUE(container.IteratorNext(iterator));
    EXPECT_EQ(*static_cast<int*>(container.GetIteratorElement(iterator)), 6);
    EXPECT_FALSE(container.IteratorNext(iterator)); // past the last
    EXPECT_EQ(iterator.GetIndex(), 2);
    EXPECT_FALSE(container.IteratorNext(iterator)); // stays at the end
    EXPECT_EQ(iterator.GetIndex(), 2);
    container.ResetIterator(iterator);
    EXPECT_EQ(iterator.GetIndex(), 0);
    iterator.Release();
    EXPECT_EQ(iterator.mpState, nullptr);
    EXPECT_EQ(iterator.mpFreeState, nullptr);
}

// --- The description of ContainerInterface and its meta-operations. ---

int32_t gCollected = 0;
// Holds the user data of the latest Collect call, so the test can check that the caller's pointer
// came through unchanged.
void* gCollectArgument = nullptr;

struct CollectProbe {
    int32_t mValue = 0;
    // Adds to a global sum instead of listing objects; the test resets gCollected first, as the
    // fixture does not.
    static int32_t Collect(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        gCollected += static_cast<CollectProbe*>(object)->mValue;
        gCollectArgument = userData;
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<CollectProbe>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&CollectProbe::mValue>("mValue")
            .Operation<MetaOperation_CollectTyped, &CollectProbe::Collect>();
    }
};

} // namespace

ENGINE_TYPE_NAME(CollectProbe);

namespace {

TEST_F(ContainerInterfaceTest, DescriptionOfTheInterface) {
    MetaClassDescription* description = GetMetaClassDescription<ContainerInterface>();
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(description), "ContainerInterface");
    // The interface's description cannot create an object, so New answers null.
    EXPECT_EQ(MetaClassDescription::New(description), nullptr);
    MetaClassDescription::Delete(description, nullptr); // nothing for null
    for (int32_t id : {18, 19, 28, 15}) {
        // The id is streamed so that a failure tells which of the loop's operations has no
        // specialization.
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(description, id), nullptr) << id;
    }
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize),
              nullptr);

    // Deleting and destroying through the base description reach the concrete destructor.
    auto* heapArray = new DCArray<CountedElement>();
    // The temporary dies at the end of this statement, leaving the array's own copy as the one
    // live element. A count of 0 after Delete then proves that the array's destructor ran, not
    // just the interface's.
    heapArray->Push(CountedElement(1));
    AddRecorder(*heapArray);
    MetaClassDescription::Delete(description, static_cast<ContainerInterface*>(heapArray));
    EXPECT_EQ(GetElementCounters().mLive, 0);

    // Destroy runs the destructor without freeing memory, so the object is built in a suitably
    // aligned local buffer that must not be passed to Delete.
    alignas(DCArray<CountedElement>) unsigned char storage[sizeof(DCArray<CountedElement>)];
    auto* placed = ::new (storage) DCArray<CountedElement>();
    placed->Push(CountedElement(2));
    MetaClassDescription::Destroy(description, static_cast<ContainerInterface*>(placed));
    EXPECT_EQ(GetElementCounters().mLive, 0);
}

TEST_F(ContainerInterfaceTest, CastToConcreteFindsTheArrayAndItsDescription) {
    DCArray<int> array;
    void* object = static_cast<ContainerInterface*>(&array);
    MetaClassDescription* description = GetMetaClassDescription<ContainerInterface>();
    // Object and description are both passed in and overwritten: they go in as the interface view
    // and come out as the DCArray<int> and its own description.
    MetaClassDescription::CastToConcreteObject(description, object, description);
    EXPECT_EQ(object, &array);
    EXPECT_EQ(description, GetMetaClassDescription<DCArray<int>>());
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(description), "DCArray<int>");
    EXPECT_TRUE(
        MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
}

TEST_F(ContainerInterfaceTest, AttachAndDetachThroughTheDescription) {
    DCArray<String> array;
    MetaClassDescription* description = GetMetaClassDescription<ContainerInterface>();
    // Dispatches through the interface's description although the object is a DCArray<String>, so
    // the handler is found on the base type.
    EXPECT_EQ(Meta::PerformOperation(&array, description, nullptr, MetaOperation_AttachScriptObject, nullptr),
              MetaOpResult_Succeed);
    EXPECT_TRUE(array.HasScriptObject());
    EXPECT_EQ(Meta::PerformOperation(&array, description, nullptr, MetaOperation_DetachScriptObject, nullptr),
              MetaOpResult_Succeed);
    EXPECT_FALSE(array.HasScriptObject());
}

TEST_F(ContainerInterfaceTest, ObjectStateFoldsTheLeadingBytesOfEachElement) {
    DCArray<int> numbers;
    for (int value : {0x01020304, -7, 99}) {
        numbers.Push(value);
    }
    // A non-zero start value shows that the operation continues the caller's checksum instead of
    // starting afresh.
    MetaObjectStateChecksum checksum = 0x12345678u;
    EXPECT_EQ(ContainerInterface::MetaOperation_ObjectState(&numbers, nullptr, nullptr, &checksum),
              MetaOpResult_Succeed);
    // Folding three ints one after another equals a single CRC pass over the array's contiguous
    // storage, 12 bytes with a four-byte int.
    EXPECT_EQ(checksum, CRC32Update(0x12345678u, numbers.Data(), 3 * sizeof(int)));

    // One-byte elements fold their own byte only.
    DCArray<bool> flags;
    flags.Push(true);
    flags.Push(false);
    checksum = 0;
    ContainerInterface::MetaOperation_ObjectState(&flags, nullptr, nullptr, &checksum);
    const unsigned char bytes[] = {1, 0};
    // Two bytes in total; folding four per element would read past each bool and change the
    // result.
    EXPECT_EQ(checksum, CRC32Update(0, bytes, 2));

    DCArray<int> empty;
    checksum = 5;
    ContainerInterface::MetaOperation_ObjectState(&empty, nullptr, nullptr, &checksum);
    // No elements means no bytes folded, so the incoming value stays.
    EXPECT_EQ(checksum, 5u);
}

TEST_F(ContainerInterfaceTest, CollectVisitsEveryElementWithTheCallersArgument) {
    DCArray<CollectProbe> probes;
    // Each value has its own decimal digit, so a skipped or repeated element shows in the sum:
    // missing the 10 would give 101.
    for (int value : {1, 10, 100}) {
        probes.Push(CollectProbe{value});
    }
    gCollected = 0;
    int argument = 0;
    EXPECT_EQ(ContainerInterface::MetaOperation_CollectObjectsOfType(&probes, nullptr, nullptr, &argument),
              MetaOpResult_Succeed);
    EXPECT_EQ(gCollected, 111);
    EXPECT_EQ(gCollectArgument, &argument);
}

// --- Text forms. ---

// A list (text with commas) gives an element of every piece that converts; the container is
// cleared first and its ring called once, after the elements are in.
TEST_F(ContainerInterfaceTest, FromTextMakesAnElementOfEveryPieceOfAList) {
    DCArray<int> numbers;
    // An old element that must be gone afterwards; if it stayed, the size would be 4.
    numbers.Push(7);
    AddRecorder(numbers);
    String text("1,-2,3");
    EXPECT_EQ(ContainerInterface::FromString(&numbers, nullptr, nullptr, &text), MetaOpResult_Succeed);
    EXPECT_EQ(numbers.GetSize(), 3);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], -2);
    EXPECT_EQ(numbers[2], 3);
    // One call for three new elements, so the elements are added without a notification each.
    EXPECT_EQ(gRingLog.mContainers.size(), 1u);

    DCArray<String> words;
    String wordText("alpha,,gamma");
    EXPECT_EQ(ContainerInterface::FromString(&words, nullptr, nullptr, &wordText), MetaOpResult_Succeed);
    ASSERT_EQ(words.GetSize(), 3);
    // The empty piece between the two commas still counts for strings, since empty text is a valid
    // String.
    EXPECT_EQ(words[1], "");
    EXPECT_EQ(words[2], "gamma");
}

// Whatever the text holds, an unkeyed container is cleared, its ring called once and the answer
// is 1: a text without a comma (empty, one piece that converts, one that does not) leaves it
// empty; in a list, pieces that do not convert are left out, and a type without a text form
// gives no element.
TEST_F(ContainerInterfaceTest, FromTextClearsNotifiesOnceAndAnswersOneWhateverTheText) {
    struct Case {
        const char* mText;
        // Expected content of the 64-bit array; the CountedElement array is expected to be empty
        // in each case.
        std::vector<int64_t> mWide;
    };
    const Case cases[] = {
        {"", {}}, {"5", {}}, {"x", {}}, {"1,x", {1}}, {"x,2,y,3", {2, 3}}, {"x,y", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        // A 64-bit integer refuses text that is not a number; CountedElement has no text form.
        DCArray<int64_t> wide;
        // Both arrays start with one element, so an empty result proves the clearing and not just
        // that nothing was added.
        wide.Push(5);
        DCArray<CountedElement> records;
        records.Push(CountedElement(6));
        // The log outlives the loop's arrays, so it is emptied per case; the 2 expected below is
        // then one call from each array.
        gRingLog.mContainers.clear();
        AddRecorder(wide);
        AddRecorder(records);
        String text(c.mText);
        EXPECT_EQ(ContainerInterface::FromString(&wide, nullptr, nullptr, &text), MetaOpResult_Succeed);
        EXPECT_EQ(ContainerInterface::FromString(&records, nullptr, nullptr, &text), MetaOpResult_Succeed);
        EXPECT_EQ(std::vector<int64_t>(wide.begin(), wide.end()), c.mWide);
        EXPECT_EQ(records.GetSize(), 0);
        EXPECT_EQ(gRingLog.mContainers.size(), 2u);
    }
    // Keyed containers are left as they are.
    Map<int, int> keyed;
    keyed.insert({1, 2});
    String text("3,4");
    // Success is reported even though the text is ignored and the entry stays.
    EXPECT_EQ(ContainerInterface::FromString(&keyed, nullptr, nullptr, &text), MetaOpResult_Succeed);
    EXPECT_EQ(keyed.size(), 1u);
}

TEST_F(ContainerInterfaceTest, ToTextLeavesTheTextAlone) {
    DCArray<int> numbers;
    numbers.Push(1);
    String text("kept");
    // ToString reports success without writing, so the answer alone does not tell a caller that
    // text was produced.
    EXPECT_EQ(ContainerInterface::ToString(&numbers, nullptr, nullptr, &text), MetaOpResult_Succeed);
    EXPECT_EQ(text, "kept");
}

} // namespace

// The interface's operations keep the slots of its description, the two class queries last;
// what the engine adds (validation) comes after them.
TEST(ContainerInterfaceSlotsTest, TheOperationsHoldTheirSlotsAndTheClassQueriesEndThem) {
    using CI = ContainerInterface;
    // The order of this list is the expected order of the virtual functions. Reordering them in
    // the class, or inserting one among them, moves slots, so this list has to be kept in step
    // with the declaration.
    const std::vector<test::NamedSlot> slots = {
        {"GetContainerDataClassDescription", test::VirtualSlot(&CI::GetContainerDataClassDescription)},
        {"GetNumberOfElements", test::VirtualSlot(&CI::GetNumberOfElements)},
        {"GetElementName", test::VirtualSlot(&CI::GetElementName)},
        {"GetElement", test::VirtualSlot(&CI::GetElement)},
        {"CreateIterator", test::VirtualSlot(&CI::CreateIterator)},
        {"ResetIterator", test::VirtualSlot(&CI::ResetIterator)},
        {"IteratorIsAtEnd", test::VirtualSlot(&CI::IteratorIsAtEnd)},
        {"IteratorNext", test::VirtualSlot(&CI::IteratorNext)},
        {"GetIteratorElementName", test::VirtualSlot(&CI::GetIteratorElementName)},
        {"GetIteratorElement", test::VirtualSlot(&CI::GetIteratorElement)},
        {"GetIteratorKey", test::VirtualSlot(&CI::GetIteratorKey)},
        {"IsKeyed", test::VirtualSlot(&CI::IsKeyed)},
        {"GetKey", test::VirtualSlot(&CI::GetKey)},
        {"GetContainerKeyClassDescription", test::VirtualSlot(&CI::GetContainerKeyClassDescription)},
        {"IsModifiable", test::VirtualSlot(&CI::IsModifiable)},
        {"Resize", test::VirtualSlot(&CI::Resize)},
        {"ClearElements", test::VirtualSlot(&CI::ClearElements)},
        {"RemoveElement", test::VirtualSlot(&CI::RemoveElement)},
        {"AddElement", test::VirtualSlot(&CI::AddElement)},
        {"SetElement", test::VirtualSlot(&CI::SetElement)},
        {"GetObjectMetaClassDescription", test::VirtualSlot(&CI::GetObjectMetaClassDescription)},
        {"GetMetaObjectPointer", test::VirtualSlot(&CI::GetMetaObjectPointer)},
    };
    test::ExpectSlotsInOrder(slots);
    // Compared with the last listed entry, GetMetaObjectPointer; a greater slot is enough, it need
    // not be the very next one.
    EXPECT_GT(test::VirtualSlot(&CI::Validate), slots.back().second);
}
