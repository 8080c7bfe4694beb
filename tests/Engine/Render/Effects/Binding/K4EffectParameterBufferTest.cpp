#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include "EffectTestSupport.h"
#include "Render/Effects/ConstantBufferLayouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using effect_test::DeviceFixture;

std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(K4EffectParameterBufferTest, SizesComeFromTheParameterTable) {
    EffectParameterTableInitialize();
    K4EffectParameterBuffer buffer;
    EXPECT_TRUE(buffer.SetSizeForParameter(eEffectParameter_BufferCamera, 2));
    EXPECT_EQ(180, buffer.GetSizeWords());
    EXPECT_EQ(2, buffer.GetUsage());
    buffer.SetSizeForParameter(eEffectParameter_BufferMaterialMain, 0);
    EXPECT_EQ(0, buffer.GetSizeWords());
    buffer.SetSizeForParameter(eEffectParameter_Sampler_sDiffuseMap, 0);
    EXPECT_EQ(0, buffer.GetSizeWords());
}

// A layout's size reaches the end of the constant that goes furthest (not the last one
// listed), in whole 16-byte constants; records that hold nothing do not count.
TEST(K4EffectParameterBufferTest, LayoutSizesReachTheFurthestConstantInWholeConstants) {
    EffectParameterTableInitialize();
    auto constant = [](int32_t type, int32_t array, int32_t offset, int32_t buffer = 12) {
        EffectConstantDesc desc;
        desc.mpName = "c";
        desc.mBufferId = buffer;
        desc.mValueType = type;
        desc.mArrayLength = array;
        desc.mOffset = offset;
        return desc;
    };
    struct Case {
        const char* mName;
        std::vector<EffectConstantDesc> mConstants;
        int32_t mWords;
    };
    const Case cases[] = {
        {"no constants", {}, 0},
        {"one float", {constant(eEffectValueType_Float, 0, 0)}, 4},
        {"a float at word 5", {constant(eEffectValueType_Float, 0, 5)}, 8},
        {"a matrix then a float before it",
         {constant(eEffectValueType_Float4x4, 0, 4), constant(eEffectValueType_Float, 0, 0)},
         20},
        {"an array of three float4", {constant(eEffectValueType_Float4, 3, 8)}, 20},
        {"a record holding nothing",
         {constant(eEffectValueType_Float4x4, 0, 400, -1), constant(eEffectValueType_Float2, 0, 2)},
         4},
    };
    for (const Case& c : cases) {
        K4EffectParameterBuffer buffer;
        EXPECT_EQ(c.mWords,
                  buffer.SetSizeForLayout(c.mConstants.data(), static_cast<int32_t>(c.mConstants.size()), 1))
            << c.mName;
        EXPECT_EQ(c.mWords, buffer.GetSizeWords()) << c.mName;
        EXPECT_EQ(1, buffer.GetUsage()) << c.mName;
    }
    // Every fixed layout fits the buffer its parameter describes.
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        int32_t first = 0;
        int32_t count = 0;
        EffectConstantGetBufferRange(id, first, count);
        if (count == 0) {
            continue;
        }
        K4EffectParameterBuffer buffer;
        const int32_t words = buffer.SetSizeForLayout(&EffectConstantGetDesc(first), count, 0);
        EXPECT_GT(words, 0) << id;
        EXPECT_LE(words, (EffectParameterGetDesc(id).mSize + 3) / 4 * 4) << id;
    }
}

// Once a block has its CPU copy (or device buffer) it keeps its size and usage: a change is
// refused and reported (SetSizeForLayout answers -1), so no later update can write past the
// storage made at the old size. The same size and usage is still accepted.
TEST(K4EffectParameterBufferTest, SizeIsFixedOnceTheBlockHasStorage) {
    DeviceFixture fixture(false);
    EffectConstantDesc wide;
    wide.mpName = "c";
    wide.mBufferId = 0;
    wide.mValueType = eEffectValueType_Float4x4;
    wide.mOffset = 60;
    K4EffectParameterBuffer buffer;
    ASSERT_TRUE(buffer.SetSizeAndUsage(-5, 1));
    EXPECT_EQ(0, buffer.GetSizeWords());
    ASSERT_TRUE(buffer.SetSizeAndUsage(8, 1));
    GFXRenderStatistics statistics;
    const uint8_t bytes[32] = {1, 2, 3};
    ASSERT_TRUE(buffer.Update(nullptr, statistics, bytes, sizeof(bytes), 0));
    ASSERT_NE(nullptr, buffer.GetCPUCopy());
    EXPECT_FALSE(buffer.SetSizeAndUsage(64, 1));
    EXPECT_FALSE(buffer.SetSizeAndUsage(8, 2));
    EXPECT_EQ(-1, buffer.SetSizeForLayout(&wide, 1, 1));
    EXPECT_EQ(8, buffer.GetSizeWords());
    EXPECT_EQ(1, buffer.GetUsage());
    EXPECT_TRUE(buffer.SetSizeAndUsage(8, 1));
    // Updates stay within the 32 bytes made.
    const std::vector<uint8_t> big(256, 7);
    EXPECT_TRUE(buffer.Update(nullptr, statistics, big.data(), big.size(), 0));
}

// Without constant ranges the CPU copy is what draws bind: updates only copy, clamped to the
// block.
TEST(K4EffectParameterBufferTest, UpdatesAreClampedToTheBlock) {
    DeviceFixture fixture(false);
    struct Case {
        const char* mName;
        uint64_t mBytes;
        uint64_t mOffset;
        size_t mFirstChanged;
        size_t mChanged;
    };
    const Case cases[] = {
        {"whole block", 32, 0, 0, 32},
        {"8 bytes at S - 4 copy 4", 8, 28, 28, 4},
        {"offset at the end copies nothing", 8, 32, 0, 0},
        {"offset past the end copies nothing", 8, 1000, 0, 0},
        {"huge size at an offset", UINT64_MAX, 16, 16, 16},
    };
    for (const Case& c : cases) {
        K4EffectParameterBuffer buffer;
        buffer.SetSizeAndUsage(8, K4EffectParameterBuffer::eUsage_Updated);
        const std::vector<uint8_t> data = Bytes(64, 1);
        EXPECT_TRUE(buffer.Update(nullptr, fixture.mStatistics, data.data(), c.mBytes, c.mOffset)) << c.mName;
        ASSERT_NE(nullptr, buffer.GetCPUCopy()) << c.mName;
        for (size_t i = 0; i < 32; ++i) {
            const bool changed = i >= c.mFirstChanged && i < c.mFirstChanged + c.mChanged;
            EXPECT_EQ(changed ? data[i - c.mFirstChanged] : 0, buffer.GetCPUCopy()[i])
                << c.mName << " byte " << i;
        }
        EXPECT_FALSE(buffer.GetDeviceBuffer()) << c.mName;
    }
}

TEST(K4EffectParameterBufferTest, UsageKindsUploadAsTheyShould) {
    DeviceFixture fixture(true);
    EffectParameterDirtyList list;
    const std::vector<uint8_t> first = Bytes(64, 1);
    const std::vector<uint8_t> second = Bytes(64, 100);

    // Fixed contents: each update makes the device buffer anew with the data given.
    K4EffectParameterBuffer fixed;
    fixed.SetSizeAndUsage(16, K4EffectParameterBuffer::eUsage_Fixed);
    ASSERT_TRUE(fixed.Update(&list, fixture.mStatistics, first.data(), 64, 0));
    const GFXBuffer firstDevice = fixed.GetDeviceBuffer();
    ASSERT_TRUE(firstDevice);
    ASSERT_TRUE(fixed.Update(&list, fixture.mStatistics, second.data(), 64, 0));
    EXPECT_TRUE(fixed.GetDeviceBuffer());
    EXPECT_EQ(second, fixture.ReadBack(fixed.GetDeviceBuffer(), 64));
    EXPECT_EQ(nullptr, fixed.GetCPUCopy()); // no CPU copy with constant ranges
    EXPECT_EQ(2, fixture.mStatistics.mParameterUploads);
    EXPECT_EQ(0, list.GetCount());

    // Rewritten whole: the first update makes it, later ones write it.
    K4EffectParameterBuffer rewritten;
    rewritten.SetSizeAndUsage(16, K4EffectParameterBuffer::eUsage_Rewritten);
    ASSERT_TRUE(rewritten.Update(&list, fixture.mStatistics, first.data(), 64, 0));
    const GFXBuffer device = rewritten.GetDeviceBuffer();
    ASSERT_TRUE(rewritten.Update(&list, fixture.mStatistics, second.data(), 64, 0));
    EXPECT_EQ(device, rewritten.GetDeviceBuffer());
    EXPECT_EQ(second, fixture.ReadBack(device, 64));
    EXPECT_EQ(0, list.GetCount());

    // Updated now and then: kept on the CPU, listed once, flushed oldest first.
    K4EffectParameterBuffer updated;
    updated.SetSizeAndUsage(16, K4EffectParameterBuffer::eUsage_Updated);
    ASSERT_TRUE(updated.Update(&list, fixture.mStatistics, first.data(), 16, 0)); // part: made empty
    EXPECT_TRUE(updated.GetDeviceBuffer());
    EXPECT_TRUE(updated.IsDirty());
    ASSERT_TRUE(updated.Update(&list, fixture.mStatistics, second.data(), 16, 48));
    EXPECT_EQ(1, list.GetCount());
    const int32_t uploads = fixture.mStatistics.mParameterUploads;
    EXPECT_TRUE(list.Flush(fixture.mStatistics));
    EXPECT_EQ(uploads + 1, fixture.mStatistics.mParameterUploads);
    EXPECT_EQ(0, list.GetCount());
    EXPECT_FALSE(updated.IsDirty());
    std::vector<uint8_t> expected(64, 0);
    std::memcpy(expected.data(), first.data(), 16);
    std::memcpy(expected.data() + 48, second.data(), 16);
    EXPECT_EQ(expected, fixture.ReadBack(updated.GetDeviceBuffer(), 64));
    // A whole block given at once becomes the initial contents of a new buffer: nothing left.
    K4EffectParameterBuffer whole;
    whole.SetSizeAndUsage(16, K4EffectParameterBuffer::eUsage_Updated);
    ASSERT_TRUE(whole.Update(&list, fixture.mStatistics, first.data(), 64, 0));
    EXPECT_FALSE(whole.IsDirty());
    EXPECT_EQ(first, fixture.ReadBack(whole.GetDeviceBuffer(), 64));

    // An empty list flushes true; a listed buffer that goes away leaves the list.
    EffectParameterDirtyList empty;
    EXPECT_TRUE(empty.Flush(fixture.mStatistics));
    {
        K4EffectParameterBuffer gone;
        gone.SetSizeAndUsage(4, K4EffectParameterBuffer::eUsage_Updated);
        gone.Update(&list, fixture.mStatistics, first.data(), 4, 0);
        EXPECT_EQ(1, list.GetCount());
    }
    EXPECT_EQ(0, list.GetCount());
    EXPECT_TRUE(list.Flush(fixture.mStatistics));
}

TEST(K4EffectParameterBufferTest, AFailedDeviceBufferFailsTheUpdateWithItsBytes) {
    DeviceFixture fixture(true);
    fixture.mDevice.SetMemoryCap(16);
    EffectParameterDirtyList list;
    K4EffectParameterBuffer buffer;
    buffer.SetSizeAndUsage(64, K4EffectParameterBuffer::eUsage_Updated);
    const std::vector<uint8_t> data = Bytes(16, 1);
    EXPECT_FALSE(buffer.Update(&list, fixture.mStatistics, data.data(), 16, 0));
    EXPECT_FALSE(buffer.GetDeviceBuffer());
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ(256, ThreadTakeFailedDeviceBytes());
}

// The frame's parameter uploads write into their buffers in order, then flush what they left
// dirty.
TEST(K4EffectParameterBufferTest, FrameParameterUploadsReachTheDevice) {
    DeviceFixture fixture(true);
    K4EffectParameterBuffer buffer;
    buffer.SetSizeAndUsage(8, K4EffectParameterBuffer::eUsage_Updated);
    auto* low = static_cast<uint8_t*>(fixture.mpContext->AllocateDynamicData(&buffer, 0, 16, 3));
    auto* high = static_cast<uint8_t*>(fixture.mpContext->AllocateDynamicData(&buffer, 16, 16, -1));
    ASSERT_NE(nullptr, low);
    ASSERT_NE(nullptr, high);
    EXPECT_EQ(7u, buffer.GetLastUsedFrame());
    EXPECT_EQ(32, fixture.mpContext->GetParameterUploadBytes());
    EXPECT_EQ(16, fixture.mpContext->GetParameterUploadBytes(3));
    std::memset(low, 1, 16);
    std::memset(high, 2, 16);
    EXPECT_EQ(0, fixture.Execute());
    std::vector<uint8_t> expected(32, 1);
    std::fill(expected.begin() + 16, expected.end(), 2);
    EXPECT_EQ(expected, fixture.ReadBack(buffer.GetDeviceBuffer(), 32));
    EXPECT_FALSE(buffer.IsDirty());
    // Size 0 takes the parameter's size: BufferInstance is 32 words.
    K4EffectParameterBuffer instance;
    instance.SetSizeForParameter(eEffectParameter_BufferInstance, 1);
    EXPECT_NE(nullptr,
              fixture.mpContext->AllocateDynamicData(&instance, 0, 0, eEffectParameter_BufferInstance));
    EXPECT_EQ(32 + 128, fixture.mpContext->GetParameterUploadBytes());
}

TEST(UniformBufferPoolTest, BlocksGoToSizeClassesOf256Bytes) {
    struct Case {
        uint32_t mWords;
        uint32_t mClass;
    };
    for (const Case& c :
         {Case{1, 0}, Case{64, 0}, Case{65, 1}, Case{128, 1}, Case{129, 2}, Case{16384, 255}}) {
        EXPECT_EQ(c.mClass, GFXPlatformContext::UniformClassOf(c.mWords)) << c.mWords;
    }
    DeviceFixture fixture(false);
    GFXPlatformContext& context = *GFXPlatformContext::Get();
    GFXParameterSlots slots;
    // No stage reads it: nothing to do, and that is success.
    const float data[80] = {1.0f};
    EXPECT_TRUE(context.UploadUniformBlock(slots, data, 320));
    EXPECT_EQ(0, context.GetUniformBufferCount(0, true));
    slots.mSlot[0] = 4;
    slots.mSizeWords[0] = 65;
    slots.mSlot[1] = 4;
    slots.mSizeWords[1] = 20;
    fixture.mDevice.ClearCallLog();
    EXPECT_TRUE(context.UploadUniformBlock(slots, data, 320));
    EXPECT_EQ(1, context.GetUniformBufferCount(1, true));
    EXPECT_EQ(2u, fixture.Calls("SetConstantBuffer").size()); // both stages
    EXPECT_TRUE(context.UploadUniformBlock(slots, data, 320));
    EXPECT_EQ(2, context.GetUniformBufferCount(1, true));
    // The frame's end hands them back; the next frame reuses them without making any.
    context.EndFrame();
    EXPECT_EQ(0, context.GetUniformBufferCount(1, true));
    EXPECT_EQ(2, context.GetUniformBufferCount(1, false));
    fixture.mDevice.ClearCallLog();
    EXPECT_TRUE(context.UploadUniformBlock(slots, data, 320));
    EXPECT_TRUE(fixture.Calls("CreateBuffer").empty());
    EXPECT_EQ(1, context.GetUniformBufferCount(1, false));
    // A pooled buffer that cannot be made is neither mapped nor bound.
    fixture.mDevice.SetMemoryCap(1);
    slots.mSizeWords[0] = 1000;
    fixture.mDevice.ClearCallLog();
    EXPECT_FALSE(context.UploadUniformBlock(slots, data, 320));
    EXPECT_TRUE(fixture.Calls("Map").empty());
    EXPECT_TRUE(fixture.Calls("SetConstantBuffer").empty());
    fixture.mDevice.SetMemoryCap(0);
}

TEST(FillParameterBlock4Test, RowsSwapHalvesAndTheTailIsReordered) {
    float source[32];
    std::iota(std::begin(source), std::end(source), 0.0f);
    float out[32];
    FillParameterBlock4(out, source);
    const float expected[32] = {2,  3,  0,  1,  6,  7,  4,  5,  10, 11, 8,  9,  14, 15, 12, 13,
                                18, 19, 16, 17, 20, 21, 22, 30, 23, 24, 25, 29, 26, 27, 28, 93};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(expected[i], out[i]) << i;
    }
}

} // namespace
