// The shared body of the container stream form over a container of another kind (a vector
// reached through a linked walk): round trips and appends, failed storage, counts too large to
// write, and a contiguous walk over empty storage.
#include "ContainerSerializeTestSupport.h"

#include <gtest/gtest.h>

namespace container_serialize_test {

// --- The shared body over a container of another kind: a vector reached through a linked walk.

struct VectorContainer {
    std::vector<CountedElement> mElements;
    // Makes ReserveElements fail, as if storage could not be had.
    bool mbRefuseReserve = false;
    // The size at which AppendElement starts to fail. The default is far above what these tests
    // append, so it acts as no limit.
    int32_t mAppendLimit = 1 << 30;
};

// A null cursor starts the walk; otherwise the cursor is the address of the element returned last
// and the next one lies directly after it. It points into the vector's storage, so nothing may be
// appended during a walk.
void* NextElement(const void* container, void*& cursor) {
    auto& elements = const_cast<VectorContainer*>(static_cast<const VectorContainer*>(container))->mElements;
    CountedElement* next = cursor == nullptr ? elements.data() : static_cast<CountedElement*>(cursor) + 1;
    // Also covers an empty vector, where the start equals the end. The cursor is left where it
    // was, so asking again at the end gives null again.
    if (next == elements.data() + elements.size()) {
        return nullptr;
    }
    cursor = next;
    return next;
}

// The count comes on top of the elements already held, because reading appends: with one held and
// three to come, room for four is reserved. It must not be negative, since the cast would turn it
// into a huge size.
bool ReserveElements(void* container, int32_t count) {
    auto* vector = static_cast<VectorContainer*>(container);
    if (vector->mbRefuseReserve) {
        return false;
    }
    vector->mElements.reserve(vector->mElements.size() + static_cast<size_t>(count));
    return true;
}

// Makes a default element first and returns its address for the reader to fill in. Null means no
// element could be made. The address holds only until the vector next moves its storage.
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
    // The count is fixed here, before the call, so it covers the elements held at the start and
    // none that a read appends.
    const ContainerElementWalk walk =
        ContainerElementWalk::Linked(GetMetaClassDescription<CountedElement>(), &container,
                                     static_cast<int64_t>(container.mElements.size()), &NextElement);
    const ContainerAppendTarget target{&container, &ReserveElements, &AppendElement};
    return ContainerSerialize::Serialize(walk, target, ContainerStreamForm{label, rule}, stream);
}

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
        EXPECT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
        written.mResult = SerializeVector(container, rule, stream);
        // Closed before the bytes are collected, so that ReadAll sees the finished file.
        stream.Close();
        written.mFile = ReadAll(memory);
        return written;
    }
    // The file is taken by value, so its bytes stay alive and unchanged for as long as the stream
    // reads from them.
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

TEST_F(ContainerSerializeBodyTest, LinkedWalkRoundTripsAndAppends) {
    VectorContainer source;
    for (int value : {3, 1, 2}) {
        source.mElements.emplace_back(value);
    }
    WriteResult written = WriteVector(source, ContainerFailureRule::eVisitEveryElement);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);

    VectorContainer target;
    // Held before the read, so the result {9, 3, 1, 2} shows that elements are appended in stream
    // order.
    target.mElements.emplace_back(9);
    EXPECT_EQ(ReadVector(written.mFile, target, ContainerFailureRule::eVisitEveryElement),
              MetaOpResult_Succeed);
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
    // The reserve is refused before any element is made, so the container must stay empty.
    refusing.mbRefuseReserve = true;
    EXPECT_EQ(ReadVector(written.mFile, refusing, ContainerFailureRule::eStopAtFirstFailure),
              MetaOpResult_Failed);
    EXPECT_TRUE(refusing.mElements.empty());

    // An append that cannot make its element ends the read with the elements made so far.
    VectorContainer limited;
    // Reserving succeeds here. The first append makes an element and reads 1 into it, then the
    // second finds the size at the limit and returns null, although the rule is to visit every
    // element.
    limited.mAppendLimit = 1;
    EXPECT_EQ(ReadVector(written.mFile, limited, ContainerFailureRule::eVisitEveryElement),
              MetaOpResult_Failed);
    ASSERT_EQ(limited.mElements.size(), 1u);
    EXPECT_EQ(limited.mElements[0].Get(), 1);
}

TEST_F(ContainerSerializeBodyTest, TooManyElementsToCountAreNotWritten) {
    // A walk that claims more elements than a signed 32-bit count can state.
    VectorContainer container;
    // The claimed count is 2147483648, one more than a signed 32-bit value can hold. The container
    // is really empty, so the count must be refused from the number alone, before any element is
    // asked for.
    ContainerElementWalk walk = ContainerElementWalk::Linked(GetMetaClassDescription<CountedElement>(),
                                                             &container, int64_t{1} << 31, &NextElement);
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("ContainerSerializeTest"), nullptr);
    MetaStream stream;
    const bool compress = false;
    ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    // An unchanged position shows that not even the count was written before the refusal.
    const uint64_t before = stream.GetPos();
    EXPECT_EQ(ContainerSerialize::Serialize(walk, ContainerAppendTarget{}, ContainerStreamForm{}, stream),
              MetaOpResult_Error);
    EXPECT_EQ(stream.GetPos(), before);
    stream.Close();
}

TEST_F(ContainerSerializeBodyTest, ContiguousWalkOverEmptyStorage) {
    int32_t unused = 0;
    // A negative count is taken as zero, so the address of unused is only a placeholder that the
    // walk never reads from.
    const ContainerElementWalk walk =
        ContainerElementWalk::Contiguous(GetMetaClassDescription<int32_t>(), &unused, -4, sizeof(int32_t));
    EXPECT_EQ(walk.mCount, 0);
    ContainerElementCursor cursor(walk);
    EXPECT_EQ(cursor.Next(), nullptr);
    EXPECT_EQ(ContainerMeta::SecondPass(walk, nullptr), MetaOpResult_Succeed);
}

} // namespace container_serialize_test
