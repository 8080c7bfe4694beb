/*
 * Checks how a buffer object sizes, fills, copies, views and serializes its device buffer, using
 * GFXDevice_Null in place of a real device. Tests make a K4GFXBuffer, call EnsureDeviceBuffer to
 * give it device storage, then look at its size, its handle or the device's call log. Contents is
 * the shared way to see device bytes: it copies into a staging buffer and maps that. The log also
 * holds the calls made by set-up and by Contents, so tests clear it just before the step whose
 * calls they check.
 */
#include "Render/Device/K4GFXBuffer.h"

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXPlatform.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The platform is given a pointer to the fixture's own device, so it is shut down in TearDown,
// before the device member is destroyed. Buffers go at the end of a test's body, while the
// platform is still up.
struct BufferTest : ::testing::Test {
    GFXDevice_Null device;
    void SetUp() override { GFXPlatformInitialize(&device); }
    void TearDown() override { GFXPlatformShutdown(); }
    // The device buffer's bytes, read back through a staging copy.
    std::vector<uint8_t> Contents(K4GFXBuffer& buffer) {
        K4GFXBuffer* staging = K4GFXBuffer::CreateVertexBuffer(buffer.mCount, buffer.mStride, 5, 0);
        // Cleared before EnsureDeviceBuffer, so that the staging buffer is made with no usage
        // bits.
        staging->mBufferUsage = 0;
        std::vector<uint8_t> zeros(buffer.GetPlatformSize());
        // The staging buffer must match the rounded device size, not count x stride. A buffer of 5
        // elements of 2 bytes has 12 device bytes, so 12 / 2 = 6 elements are asked for here. The
        // max keeps a stride of 0 from dividing by zero.
        EXPECT_TRUE(staging->EnsureDeviceBuffer(buffer.GetPlatformSize() / std::max(buffer.mStride, 1u),
                                                zeros.data()));
        K4GFXBuffer::CopyBuffer(staging, &buffer, 2);
        std::vector<uint8_t> out;
        // The callback captures nothing and reaches the vector through the user pointer. It copies
        // the bytes during the call, so the result does not depend on the staging buffer deleted
        // below.
        EXPECT_TRUE(staging->MapRead(
            [](const uint8_t* data, uint64_t bytes, void* user) {
                static_cast<std::vector<uint8_t>*>(user)->assign(data, data + bytes);
            },
            0, &out));
        delete staging;
        return out;
    }
};

TEST_F(BufferTest, WidthsAndDeviceUsage) {
    K4GFXBuffer* constant = K4GFXBuffer::CreateForFormat(0x4, 25, 1, 2);
    ASSERT_TRUE(constant->EnsureDeviceBuffer(25, nullptr));
    // The 25 requested elements come to 256 bytes: usage 0x4 has a much coarser size step than the
    // vertex buffer below, where 5 x 2 = 10 bytes become 12, the next multiple of 4.
    EXPECT_EQ(256u, constant->GetPlatformSize());
    EXPECT_EQ(20, constant->GetMemoryRecord().mCategory);
    K4GFXBuffer* vertex = K4GFXBuffer::CreateVertexBuffer(5, 2, 3, 0);
    ASSERT_TRUE(vertex->EnsureDeviceBuffer(5, nullptr));
    EXPECT_EQ(12u, vertex->GetPlatformSize());
    // A shader-resource buffer written by the CPU is a default buffer: updates, not maps.
    K4GFXBuffer* viewed = K4GFXBuffer::CreateForFormat(0x8, 4, 1, 2);
    ASSERT_TRUE(viewed->EnsureDeviceBuffer(4, nullptr));
    EXPECT_EQ(GFXUsage::Default, viewed->GetDeviceUsage());
    device.ClearCallLog();
    const float values[4] = {1, 2, 3, 4};
    ASSERT_TRUE(viewed->Update(values, sizeof values, 0));
    ASSERT_EQ(1u, device.GetCallLog().size());
    // A find result of 0 means the entry starts with this text; a match further along, or none,
    // fails the check.
    EXPECT_EQ(0u, device.GetCallLog()[0].find("UpdateBuffer"));
    // An immutable buffer is never made without data.
    K4GFXBuffer* immutable = K4GFXBuffer::CreateVertexBuffer(4, 4, 0, 0);
    EXPECT_FALSE(immutable->EnsureDeviceBuffer(4, nullptr));
    for (K4GFXBuffer* buffer : {constant, vertex, viewed, immutable}) {
        delete buffer;
    }
}

// The front end's read-back copies a prefix of a readable buffer; asking for more than it
// holds, or reading a buffer the CPU may not map, copies nothing.
TEST_F(BufferTest, MapReadCopyTakesAPrefixOfAReadableBuffer) {
    const uint32_t words[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    K4GFXBuffer* staging = K4GFXBuffer::CreateVertexBuffer(4, 4, 5, 0);
    staging->mBufferUsage = 0;
    ASSERT_TRUE(staging->EnsureDeviceBuffer(4, words));
    struct Case {
        uint64_t mBytes;
        bool mbCopied;
    };
    // The sizes cover nothing, a cut inside the second word, the exact 16 bytes held, and one byte
    // too many.
    for (const Case& c : {Case{0, true}, Case{6, true}, Case{16, true}, Case{17, false}}) {
        // The destination is larger than the largest request and filled with a marker, so a write
        // past the requested bytes shows up, as does one made by a refused copy. For 6 bytes the
        // result is four 0x11, two 0x22, then 26 bytes still 0xAB.
        std::vector<uint8_t> out(32, 0xAB);
        EXPECT_EQ(c.mbCopied, GFXPlatformMapReadCopy(out.data(), c.mBytes, *staging)) << c.mBytes;
        std::vector<uint8_t> expected(32, 0xAB);
        if (c.mbCopied) {
            std::memcpy(expected.data(), words, c.mBytes);
        }
        EXPECT_EQ(expected, out) << c.mBytes;
    }
    delete staging;
    K4GFXBuffer* unmade = K4GFXBuffer::CreateVertexBuffer(4, 4, 5, 0);
    uint8_t untouched[4] = {1, 2, 3, 4};
    EXPECT_FALSE(GFXPlatformMapReadCopy(untouched, 4, *unmade)) << "no device buffer yet";
    EXPECT_EQ(1, untouched[0]);
    delete unmade;
}

// A frame records buffer copies and makes them, in order, only when it is drawn.
TEST_F(BufferTest, FrameBufferCopiesRunWhenTheFrameIsDrawn) {
    LinearHeap heap(0x10000);
    // The 12 passed here is the frame number that recording a copy stamps on its source and
    // target, as checked below.
    GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, 12u, 5u);
    const uint32_t a[4] = {1, 2, 3, 4};
    const uint32_t b[4] = {5, 6, 7, 8};
    const uint32_t zero[4] = {};
    K4GFXBuffer* first = K4GFXBuffer::CreateVertexBuffer(4, 4, 3, 0);
    K4GFXBuffer* second = K4GFXBuffer::CreateVertexBuffer(4, 4, 3, 0);
    K4GFXBuffer* target = K4GFXBuffer::CreateVertexBuffer(4, 4, 3, 0);
    ASSERT_TRUE(first->EnsureDeviceBuffer(4, a));
    ASSERT_TRUE(second->EnsureDeviceBuffer(4, b));
    ASSERT_TRUE(target->EnsureDeviceBuffer(4, zero));
    context->CopyBuffer(first, target);
    context->CopyBuffer(second, target);
    context->CopyBuffer(nullptr, target); // nothing to copy: not recorded
    EXPECT_EQ(12u, first->GetLastUsedFrame());
    EXPECT_EQ(12u, target->GetLastUsedFrame());
    // The target still holds its zeros although two copies are recorded. This read-back makes
    // device calls of its own, which is why the log is cleared after it.
    EXPECT_EQ(std::vector<uint8_t>(16, 0), Contents(*target));
    device.ClearCallLog();
    context->RunBufferCopies(30);
    ASSERT_EQ(2u, device.GetCallLog().size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(b);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), Contents(*target)); // the last copy wins
    // Running the copies stamps the buffers again, with the frame given to RunBufferCopies, so 30
    // replaces the 12 from recording.
    EXPECT_EQ(30u, second->GetLastUsedFrame());
    device.ClearCallLog();
    context->RunBufferCopies(31); // the list was emptied
    EXPECT_TRUE(device.GetCallLog().empty());
    // The object was built in the heap's memory, so its destructor is called directly instead of
    // using delete, and before the buffers it was given are deleted.
    context->~GFXFrameContext();
    for (K4GFXBuffer* buffer : {first, second, target}) {
        delete buffer;
    }
}

TEST_F(BufferTest, DynamicBuffersUpdateInPlaceWritableOnesRecreate) {
    K4GFXBuffer* dynamic = K4GFXBuffer::CreateVertexBuffer(8, 4, 2, 0);
    ASSERT_TRUE(dynamic->EnsureDeviceBuffer(8, nullptr));
    const GFXBuffer first = dynamic->GetDeviceBuffer();
    const uint32_t data[4] = {1, 2, 3, 4};
    device.ClearCallLog();
    // 4 elements of 4 bytes fit in the 32 bytes already made, so the handle stays and the data
    // goes in through a map. The 16 elements asked for next need 64 bytes and do not fit.
    ASSERT_TRUE(dynamic->EnsureDeviceBuffer(4, data));
    EXPECT_EQ(first, dynamic->GetDeviceBuffer());
    EXPECT_EQ(0u, device.GetCallLog()[0].find("Map buffer"));
    ASSERT_TRUE(dynamic->EnsureDeviceBuffer(16, nullptr)); // larger: a new buffer
    EXPECT_EQ(64u, dynamic->GetPlatformSize());

    K4GFXBuffer* writable = K4GFXBuffer::CreateVertexBuffer(8, 4, 4, 0);
    ASSERT_TRUE(writable->EnsureDeviceBuffer(8, nullptr));
    const GFXBuffer old = writable->GetDeviceBuffer();
    // The same smaller request as for the dynamic buffer, but with usage 4 new data gives a new
    // device buffer even though the old one is large enough.
    ASSERT_TRUE(writable->EnsureDeviceBuffer(4, data));
    EXPECT_NE(old, writable->GetDeviceBuffer());
    // The vector returned by Contents is a temporary that lives until the end of this statement,
    // so the pointer into it must not be kept.
    EXPECT_EQ(data[2], reinterpret_cast<const uint32_t*>(Contents(*writable).data())[2]);
    delete dynamic;
    delete writable;
}

TEST_F(BufferTest, ViewsAreCachedByRange) {
    K4GFXBuffer* structured = K4GFXBuffer::CreateForFormat(0x18, 64, 0, 3);
    structured->mStride = 16;
    ASSERT_TRUE(structured->EnsureDeviceBuffer(64, nullptr));
    // Offset and size are given in 32-bit words. With a stride of 16 bytes, word 4 is byte 16, so
    // element 1, and 16 words are 64 bytes, so 4 elements.
    const GFXView view = structured->GetShaderResourceView(4, 16);
    ASSERT_TRUE(view);
    EXPECT_EQ(view, structured->GetShaderResourceView(4, 16));
    EXPECT_NE(view, structured->GetShaderResourceView(0, 16));
    GFXViewDesc desc;
    ASSERT_TRUE(device.GetViewDesc(view, desc));
    EXPECT_EQ(1u, desc.mFirstElement); // 4 words of 16-byte elements
    EXPECT_EQ(4u, desc.mElementCount);
    const GFXView raw = [&] {
        // With bit 0x20 added, the range is no longer turned into 16-byte elements: the view below
        // starts at 4, the word offset itself, not at 1.
        structured->mBufferUsage |= 0x20;
        return structured->GetUnorderedAccessView(4, 16);
    }();
    ASSERT_TRUE(device.GetViewDesc(raw, desc));
    EXPECT_EQ(39u, desc.mViewFormat);
    EXPECT_EQ(4u, desc.mFirstElement);
    K4GFXBuffer* plain = K4GFXBuffer::CreateVertexBuffer(4, 4, 3, 0);
    ASSERT_TRUE(plain->EnsureDeviceBuffer(4, nullptr));
    EXPECT_FALSE(plain->GetShaderResourceView(0, 4)); // no shader-resource usage
    delete structured;
    delete plain;
}

TEST_F(BufferTest, SerializedBufferCarriesItsData) {
    K4GFXBuffer source;
    source.mBufferUsage = 0x1;
    source.mCount = 3;
    source.mStride = 8;
    auto* copy = static_cast<uint8_t*>(source.EnsureCPUCopy(3));
    // The bytes run from 1 to 24, so data left at zero or shifted cannot pass the comparison at
    // the end.
    for (int32_t i = 0; i < 24; ++i) {
        copy[i] = static_cast<uint8_t>(i + 1);
    }
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("K4GFXBufferTest"), nullptr);
    {
        MetaStream stream;
        const bool compress = false;
        ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
        ASSERT_EQ(
            MetaOpResult_Succeed,
            K4GFXBuffer::MetaSerialize(&source, GetMetaClassDescription<K4GFXBuffer>(), nullptr, &stream));
        // The writing stream is closed before the same memory stream is attached for reading.
        stream.Close();
    }
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Read, nullptr));
    K4GFXBuffer read;
    ASSERT_EQ(MetaOpResult_Succeed,
              K4GFXBuffer::MetaSerialize(&read, GetMetaClassDescription<K4GFXBuffer>(), nullptr, &stream));
    // Reading takes two steps on the open stream: MetaSerialize for the description, then ReadData
    // for the bytes, after which the device buffer exists.
    ASSERT_TRUE(read.ReadData(stream));
    stream.Close();
    EXPECT_EQ(0, read.mJobOwner.GetResult());
    ASSERT_TRUE(read.GetDeviceBuffer());
    const std::vector<uint8_t> contents = Contents(read);
    // The device buffer may be rounded up past 3 x 8 = 24 bytes, so only a lower bound is checked
    // and only the first 24 bytes are compared.
    ASSERT_GE(contents.size(), 24u);
    EXPECT_EQ(0, std::memcmp(contents.data(), copy, 24));
}

} // namespace
