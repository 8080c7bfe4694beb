// Stream factories: names, classes and settings of what each one makes, the whole-stream
// memory copy, the cached-view factory, and the pool allocation of stream objects.
#include "Resources/Streams/DataStreamFactory.h"

#include "Core/Memory/ObjectPool.h"
#include "DataStreamTestDouble.h"
#include "Resources/Streams/CachePageAllocator.h"
#include "Resources/Streams/DataStreamBuffer.h"
#include "Resources/Streams/DataStreamCached.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "Resources/Streams/DataStreamNull.h"

#include <gtest/gtest.h>

namespace {

// All three parts must match: the memory scheme, the name, and no parent address.
bool HasMemoryAddress(const Ptr<DataStream>& stream, const char* name) {
    const ResourceAddress& address = stream->GetResourceAddress();
    return address.mScheme == kResourceAddressSchemeMemory && address.mName == Symbol(name) &&
           address.mpParent == nullptr;
}

} // namespace

class DataStreamFactoryTest : public StreamJobFixture {};

TEST_F(DataStreamFactoryTest, NamedFactoriesMakeMemorySchemeAddresses) {
    // Declared before the streams, so it is destroyed after them; the memory stream keeps a
    // pointer to it. The byte array below outlives the buffer stream in the same way.
    CountingAllocator allocator;
    uint8_t bytes[4] = {1, 2, 3, 4};

    Ptr<DataStream> null = CreateNullStream(Symbol("n"));
    EXPECT_NE(dynamic_cast<DataStreamNull*>(null.Get()), nullptr);
    EXPECT_TRUE(HasMemoryAddress(null, "n"));

    Ptr<DataStream> memory = CreateMemoryStream(Symbol("m"), 0x40000, &allocator);
    auto* asMemory = dynamic_cast<DataStreamMemory*>(memory.Get());
    ASSERT_NE(asMemory, nullptr);
    EXPECT_TRUE(HasMemoryAddress(memory, "m"));
    EXPECT_EQ(asMemory->GetPageSize(), 0x40000u);
    EXPECT_EQ(asMemory->GetAllocator(), &allocator);
    EXPECT_EQ(memory->GetSize(), 0u);
    // Creating a memory stream allocates no page: size and page count are both still zero.
    EXPECT_EQ(asMemory->GetPageCount(), 0);

    Ptr<DataStream> buffer = CreateBufferStream(Symbol("b"), bytes, sizeof(bytes));
    EXPECT_NE(dynamic_cast<DataStreamBuffer*>(buffer.Get()), nullptr);
    EXPECT_TRUE(HasMemoryAddress(buffer, "b"));
    EXPECT_EQ(buffer->GetSize(), 4u);

    // The overloads that take an address keep it as given, so scheme 3 is not replaced by the
    // memory scheme.
    ResourceAddress address;
    address.mScheme = 3;
    address.mName = Symbol("given");
    EXPECT_EQ(CreateNullStream(address)->GetResourceAddress().mScheme, 3);
    EXPECT_EQ(CreateMemoryStream(address, nullptr)->GetResourceAddress().mName, Symbol("given"));
}

TEST_F(DataStreamFactoryTest, BufferWithoutBytesIsANullStream) {
    uint8_t byte = 0;
    // Either lack is enough: no pointer with a length of 10, or a valid pointer with a length of
    // 0.
    for (Ptr<DataStream> stream :
         {CreateBufferStream(Symbol("a"), nullptr, 10), CreateBufferStream(Symbol("b"), &byte, 0)}) {
        ASSERT_NE(dynamic_cast<DataStreamNull*>(stream.Get()), nullptr);
        uint8_t buffer[4];
        DataStreamOp read;
        read.mpBuffer = buffer;
        read.mLength = 4;
        // Reading from a null stream succeeds with nothing delivered, so a caller has to look at
        // mDoneCount to notice the end.
        EXPECT_TRUE(stream->Read(read));
        EXPECT_EQ(read.mDoneCount, 0u);
    }
}

TEST_F(DataStreamFactoryTest, MemoryCopyHoldsTheWholeSource) {
    // 525288 bytes, 1000 more than 512 KiB, so the data does not end on a 512 KiB boundary.
    const std::vector<uint8_t> bytes = Pattern(0x80000 + 1000);
    Ptr<TestStream> source = MakeStream(bytes, DataStreamInfo::kKindFile);
    Ptr<DataStream> copy = CreateMemoryCopy(Ptr<DataStream>(source.Get()));
    auto* memory = dynamic_cast<DataStreamMemory*>(copy.Get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->GetPageSize(), kDataStreamMemoryCopyPageSize);
    // The cache page allocator's pages when start-up made it, else the default allocator's.
    CVAllocator* expected =
        CachePageAllocator::Get() != nullptr ? CachePageAllocator::Get() : GetDefaultAllocator();
    // Both allocators can be missing, and then there is nothing to compare with.
    if (expected != nullptr) {
        EXPECT_EQ(memory->GetAllocator(), expected);
    }
    ASSERT_EQ(copy->GetSize(), bytes.size());
    std::vector<uint8_t> back(bytes.size());
    DataStreamOp read;
    read.mpBuffer = back.data();
    // One request for the whole length has to gather the bytes from all the pages the copy uses.
    read.mLength = static_cast<uint32_t>(back.size());
    ASSERT_TRUE(copy->Read(read));
    EXPECT_EQ(back, bytes);
}

TEST_F(DataStreamFactoryTest, MemoryCopyOfAnEmptySourceIsANullStreamNamedLikeIt) {
    ResourceAddress address;
    // A scheme other than memory shows that the null stream takes over the full address of the
    // source, not just its name.
    address.mScheme = 2;
    address.mName = Symbol("file");
    Ptr<DataStream> named = CreateBufferStream(address, nullptr, 0);
    Ptr<DataStream> copy = CreateMemoryCopy(named);
    ASSERT_NE(dynamic_cast<DataStreamNull*>(copy.Get()), nullptr);
    EXPECT_EQ(copy->GetResourceAddress().mScheme, 2);
    EXPECT_EQ(copy->GetResourceAddress().mName, Symbol("file"));
    // No source gives no stream, unlike an empty source, which gives a null stream.
    EXPECT_EQ(CreateMemoryCopy(nullptr), nullptr);
}

TEST_F(DataStreamFactoryTest, MemoryCopyThatStopsShortGivesNothing) {
    Ptr<TestStream> source = MakeStream(Pattern(100));
    // The source still has its 100 bytes but every read fails. The caller gets a null handle, not
    // a stream with part of the content.
    source->mFailReads = true;
    EXPECT_EQ(CreateMemoryCopy(Ptr<DataStream>(source.Get())), nullptr);
}

TEST_F(DataStreamFactoryTest, CachedStreamOnlyWhileTheCopyLives) {
    Ptr<TestStream> source = MakeStream(Pattern(10));
    Ptr<DataStream> sourceStream(source.Get());
    WeakPtr<DataStream> weak;
    {
        Ptr<DataStream> cache = CreateMemoryCopy(sourceStream);
        // The weak handle does not keep the copy alive; cache and the view created below do, until
        // the block ends.
        weak = cache.Get();
        Ptr<DataStream> cached = CreateCachedStream(weak, sourceStream);
        auto* view = dynamic_cast<DataStreamCached*>(cached.Get());
        ASSERT_NE(view, nullptr);
        // The copy holds all 10 bytes, so the view counts all of them as cached. It starts without
        // a window: start and limit are both 0.
        EXPECT_EQ(view->GetCachedSize(), 10u);
        EXPECT_EQ(view->GetStart(), 0u);
        EXPECT_EQ(view->GetLimit(), 0u);
    }
    // Once the block has released the copy, the factory returns the source itself, not a wrapper
    // around it.
    EXPECT_EQ(CreateCachedStream(weak, sourceStream).Get(), sourceStream.Get());
}

TEST_F(DataStreamFactoryTest, StreamObjectsComeFromTheSizeClassPool) {
    ObjectPool* pool = ObjectPool::FindForSize(sizeof(DataStreamNull), alignof(DataStreamNull));
    ASSERT_NE(pool, nullptr);
    // The pool serves every object of its size class, so the test compares with the use before the
    // creation, not with zero.
    const uint64_t before = pool->GetUsedBytes();
    {
        Ptr<DataStream> stream = CreateNullStream(Symbol("pooled"));
        // One stream takes exactly one element. The element size is counted, which may be larger
        // than sizeof(DataStreamNull).
        EXPECT_EQ(pool->GetUsedBytes(), before + static_cast<uint64_t>(pool->GetElementSize()));
    }
    // Releasing the last handle gives the element back to the pool.
    EXPECT_EQ(pool->GetUsedBytes(), before);
}
