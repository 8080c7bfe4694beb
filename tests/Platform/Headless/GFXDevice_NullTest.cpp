/*
 * Drives the null graphics device through its interface and checks what it hands back: stored
 * bytes, memory and object counts, query states, presents, and the log of calls with its hash.
 * Each test gets a fresh device whose faults land in a list, so misuse can be counted and its
 * message searched while the test goes on. Contents are read back by copying to a staging resource
 * and mapping that. Objects have to be unbound before they are released, because releasing a bound
 * one is a fault.
 */
#include "GFXDevice_Null.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects faults instead of aborting.
struct NullDeviceTest : ::testing::Test {
    GFXDevice_Null device;
    std::vector<std::string> faults;
    void SetUp() override {
        // The handler returns normally, so a call that faults comes back to the test, which can
        // then look at the state the device was left in.
        device.SetFaultHandler([this](const std::string& message) { faults.push_back(message); });
    }
};

// Writes 4 bytes at offset 6 of a 16-byte buffer, copies the whole buffer to a staging one and
// reads that. The bytes around the written range must be zero, although the buffer was created
// without initial data.
TEST_F(NullDeviceTest, BufferUpdateCopyAndMapForReadRoundTrip) {
    GFXBufferDesc desc;
    desc.mByteSize = 16;
    desc.mBindFlags = eGFXBind_VertexBuffer;
    const GFXBuffer buffer = device.CreateBuffer(desc, nullptr);
    desc.mUsage = GFXUsage::Staging;
    desc.mBindFlags = 0;
    const GFXBuffer staging = device.CreateBuffer(desc, nullptr);
    ASSERT_TRUE(buffer && staging);

    const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    device.UpdateBuffer(buffer, 6, bytes, sizeof bytes);
    device.CopyBuffer(staging, buffer);
    GFXMapped mapped;
    ASSERT_TRUE(device.Map(staging, GFXMapMode::Read, mapped));
    const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(mapped.mpData, expected, sizeof expected));
    device.Unmap(staging);
    // A default buffer cannot be mapped, a staging one not for writing.
    EXPECT_FALSE(device.Map(buffer, GFXMapMode::Read, mapped));
    // These refusals are plain false results and report no fault, which the count of one below
    // depends on.
    EXPECT_FALSE(device.Map(staging, GFXMapMode::WriteDiscard, mapped));
    // Past the end is a fault, not a write.
    device.UpdateBuffer(buffer, 14, bytes, sizeof bytes);
    // The single fault is the update just above: 4 bytes from offset 14 would end at 18 of 16.
    EXPECT_EQ(1u, faults.size());
}

TEST_F(NullDeviceTest, TextureRegionsLandWhereTheBoxSays) {
    // A 4 x 4 RGBA8 texture with two mips; a 2 x 1 region written at (1, 2) of mip 0, then
    // copied to (0, 0) of a staging texture's mip 0, read back by rows.
    GFXTextureDesc desc;
    desc.mWidth = 4;
    desc.mHeight = 4;
    desc.mMipCount = 2;
    const GFXTexture texture = device.CreateTexture(desc, nullptr);
    desc.mUsage = GFXUsage::Staging;
    desc.mBindFlags = 0;
    const GFXTexture staging = device.CreateTexture(desc, nullptr);
    ASSERT_TRUE(texture && staging);
    // Each texture takes 64 bytes for mip 0 and 16 for mip 1, 80 together; the factor of 2 is
    // there because the staging texture counts as well.
    EXPECT_EQ(2u * (4 * 4 * 4 + 2 * 2 * 4), device.GetAllocatedBytes());

    const uint32_t texels[2] = {0x11223344, 0x55667788};
    // A box gives its three starts and then its three ends, with the ends exclusive: x 1 to 2, y 2
    // alone and one slice, which makes 2 x 1 texels. The source pitch of 8 is those two texels at
    // 4 bytes each.
    GFXBox box{1, 2, 0, 3, 3, 1};
    device.UpdateTexture(texture, 0, &box, GFXSubresourceData{texels, 8, 8});
    GFXBox source{1, 2, 0, 3, 3, 1};
    // The destination comes first with its mip and its x, y and z, then the source with its mip
    // and box. The region thus moves from (1, 2) to (0, 0).
    device.CopyTextureRegion(staging, 0, 0, 0, 0, texture, 0, &source);
    GFXMapped mapped;
    ASSERT_TRUE(device.Map(staging, 0, GFXMapMode::Read, mapped));
    // Rows are packed without padding: 4 texels of 4 bytes.
    EXPECT_EQ(16u, mapped.mRowPitch);
    uint32_t row[4];
    std::memcpy(row, mapped.mpData, sizeof row);
    EXPECT_EQ(0x11223344u, row[0]);
    EXPECT_EQ(0x55667788u, row[1]);
    // The third texel lies outside the copied region and is still zero, so no more than the box
    // was copied.
    EXPECT_EQ(0u, row[2]);
    device.Unmap(staging, 0);
    // Mip 1 is 2 x 2: a box of 3 x 1 does not fit.
    GFXBox tooWide{0, 0, 0, 3, 1, 1};
    device.UpdateTexture(texture, 1, &tooWide, GFXSubresourceData{texels, 12, 12});
    EXPECT_EQ(1u, faults.size());
    // The size check above does not stop the test, so the empty case is let through here before
    // the first element is read.
    EXPECT_TRUE(faults.empty() || faults[0].find("outside") != std::string::npos);
}

// With 600 of 1000 bytes in use, a second buffer would bring the total to 1200. Both refused
// creations answer with an empty handle and report no fault, so running out of memory is kept
// apart from misuse.
TEST_F(NullDeviceTest, CreationsPastTheMemoryCapFailAndReleaseGivesBack) {
    device.SetMemoryCap(1000);
    GFXBufferDesc desc;
    desc.mByteSize = 600;
    const GFXBuffer first = device.CreateBuffer(desc, nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(device.CreateBuffer(desc, nullptr));
    GFXTextureDesc texture;
    texture.mWidth = 16;
    texture.mHeight = 16; // 1024 bytes
    EXPECT_FALSE(device.CreateTexture(texture, nullptr));
    device.Release(first);
    // Zero also shows that the two failed creations were not charged.
    EXPECT_EQ(0u, device.GetAllocatedBytes());
    EXPECT_TRUE(device.CreateBuffer(desc, nullptr));
    EXPECT_TRUE(faults.empty());
}

TEST_F(NullDeviceTest, QueriesCompleteWhenTheTestSays) {
    device.SetAutoCompleteQueries(false);
    const GFXQuery query = device.CreateQuery();
    // A query that was never ended is not ready, just like one that was ended and not yet
    // completed.
    EXPECT_EQ(GFXQueryResult::NotReady, device.GetQueryResult(query, true));
    device.EndQuery(query);
    EXPECT_EQ(GFXQueryResult::NotReady, device.GetQueryResult(query, true));
    device.CompleteQueries();
    EXPECT_EQ(GFXQueryResult::Done, device.GetQueryResult(query, false));
    device.SetAutoCompleteQueries(true);
    // The same query is ended a second time; with automatic completion back on, its result is
    // there without a CompleteQueries call.
    device.EndQuery(query);
    EXPECT_EQ(GFXQueryResult::Done, device.GetQueryResult(query, false));
}

// Lives outside the tests because the fault cases are plain function pointers, whose lambdas
// cannot capture a local. It keeps its value from one test to the next, so a test that installs a
// guard reading it sets it first.
bool gTokenHeld = false;

// Runs each misuse on one shared buffer and expects exactly one fault whose message contains the
// given words. A case has to leave the buffer alive and unbound and the token held, since the next
// case starts from there.
TEST_F(NullDeviceTest, FaultsAreReported) {
    GFXBufferDesc desc;
    desc.mByteSize = 64;
    const GFXBuffer buffer = device.CreateBuffer(desc, nullptr);
    struct Case {
        const char* mName;
        void (*mpRun)(GFXDevice_Null&, GFXBuffer);
        const char* mFault;
    };
    const Case cases[] = {
        {"context call without the token",
         [](GFXDevice_Null& d, GFXBuffer) {
             gTokenHeld = false;
             d.Draw(3, 0, 1);
             // Restored here, or the later cases would report the missing token as well.
             gTokenHeld = true;
         },
         "without the device token"},
        {"release of a bound buffer",
         [](GFXDevice_Null& d, GFXBuffer b) {
             d.SetVertexBuffer(0, b, 16, 0);
             // The refused release must leave the buffer alive: the unbinding after it, the later
             // cases and the final Release all still use it.
             d.Release(b);
             d.SetVertexBuffer(0, GFXBuffer{}, 0, 0);
         },
         "still bound"},
        {"a handle of the wrong kind",
         [](GFXDevice_Null& d, GFXBuffer b) { d.SetShader(GFXShaderStage::Pixel, GFXShader{b.mValue}); },
         "no live shader"},
        {"a constant range past the end",
         [](GFXDevice_Null& d, GFXBuffer b) { d.SetConstantBuffer(GFXShaderStage::Vertex, 0, b, 2, 4); },
         "passes"},
        {"a slot past the last",
         [](GFXDevice_Null& d, GFXBuffer) { d.SetSampler(GFXShaderStage::Pixel, 128, GFXSampler{}); },
         "slot out of range"},
        {"unordered access on a stage without it",
         [](GFXDevice_Null& d, GFXBuffer) { d.SetUnorderedAccess(GFXShaderStage::Vertex, 0, GFXView{}); },
         "stage out of range"},
        {"unmap of a buffer not mapped", [](GFXDevice_Null& d, GFXBuffer b) { d.Unmap(b); }, "not mapped"},
    };
    // A guard that returns false makes a context call report the missing token; the first case
    // relies on this.
    device.SetContextGuard([] { return gTokenHeld; });
    gTokenHeld = true;
    for (const Case& c : cases) {
        faults.clear();
        c.mpRun(device, buffer);
        // Stops the test on a wrong count, because the next line reads the first fault.
        ASSERT_EQ(1u, faults.size()) << c.mName;
        EXPECT_NE(std::string::npos, faults[0].find(c.mFault)) << c.mName << ": " << faults[0];
    }
    // Unbound now, the buffer goes.
    faults.clear();
    device.Release(buffer);
    EXPECT_TRUE(faults.empty());
    EXPECT_EQ(0u, device.GetLiveObjectCount());
}

// Shader packages bind each effect parameter at one point in every stage: constant buffers up
// to 29, textures and samplers up to 90, storage buffers from 91. All of them bind without a
// fault, in any stage.
TEST_F(NullDeviceTest, TheSharedBindingPointsBindInEveryStage) {
    GFXBufferDesc desc;
    desc.mByteSize = 256;
    const GFXBuffer buffer = device.CreateBuffer(desc, nullptr);
    gTokenHeld = true;
    device.SetContextGuard([] { return gTokenHeld; });
    for (const GFXShaderStage stage :
         {GFXShaderStage::Vertex, GFXShaderStage::Pixel, GFXShaderStage::Compute}) {
        // 16 constants of 16 bytes are exactly the 256 bytes of the buffer.
        device.SetConstantBuffer(stage, 29, buffer, 0, 16);
        device.SetSampler(stage, 90, GFXSampler{});
        // An empty handle is enough here, since the slot number is checked for it as well.
        device.SetShaderResource(stage, 121, GFXView{});
        // Undone in every stage, as a binding left in any of them would make the Release below a
        // fault.
        device.SetConstantBuffer(stage, 29, GFXBuffer{}, 0, 0);
    }
    // Outside the loop because the vertex stage has no unordered access and would report a fault.
    device.SetUnorderedAccess(GFXShaderStage::Compute, 121, GFXView{});
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(faults.empty()) << faults.front();
    device.Release(buffer);
    EXPECT_TRUE(faults.empty());
}

TEST_F(NullDeviceTest, TheLogHashIsFnv1aOfItsLines) {
    device.Draw(3, 0, 1);
    device.Flush();
    const std::vector<std::string> log = device.GetCallLog();
    ASSERT_EQ((std::vector<std::string>{"Draw 3 0 1", "Flush"}), log);
    // FNV-1a, 64-bit: offset basis 0xCBF29CE484222325, prime 0x100000001B3; the text hashed
    // is "Draw 3 0 1\nFlush\n".
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : std::string("Draw 3 0 1\nFlush\n")) {
        // The byte is mixed in before the multiplication, which is what makes it the 1a variant.
        // The cast keeps a character above 127 from being sign-extended over the upper bits.
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    }
    EXPECT_EQ(hash, device.GetCallLogHash());
    device.ClearCallLog();
    // Clearing puts the hash back to the offset basis, the hash of no text, so the calls that
    // follow hash as if they were the first.
    EXPECT_EQ(0xCBF29CE484222325ull, device.GetCallLogHash());

    // The hash alone, or nothing at all.
    device.SetKeepCallLog(false);
    device.Draw(3, 0, 1);
    device.Flush();
    EXPECT_TRUE(device.GetCallLog().empty());
    // The same two calls give the same hash although their lines were not kept.
    EXPECT_EQ(hash, device.GetCallLogHash());
    device.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
    GFXView target[1] = {};
    device.SetRenderTargets(target, 1, GFXView{});
    device.Draw(3, 0, 1);
    EXPECT_TRUE(device.GetCallLog().empty());
    // Switching the log off freezes the hash at its last value instead of resetting it.
    EXPECT_EQ(hash, device.GetCallLogHash()) << "nothing logged";
}

// The live textures are listed with what they were made with, in the order they were made; a
// released one leaves the list, and no other kind of object is in it.
TEST_F(NullDeviceTest, LiveTexturesAreListedInTheOrderTheyWereMade) {
    GFXTextureDesc array;
    array.mKind = GFXTextureKind::TextureArray;
    array.mFormat = GFXFormat::RGBA16F;
    array.mWidth = 64;
    array.mHeight = 64;
    array.mDepthOrSlices = 4;
    GFXTextureDesc plain;
    plain.mWidth = 8;
    plain.mHeight = 2;
    const GFXTexture first = device.CreateTexture(array, nullptr);
    const GFXTexture second = device.CreateTexture(plain, nullptr);
    GFXBufferDesc buffer;
    buffer.mByteSize = 16;
    // A live buffer made after the textures, so that a list of all objects would have three
    // entries instead of two.
    const GFXBuffer other = device.CreateBuffer(buffer, nullptr);
    std::vector<GFXTextureDesc> live = device.GetLiveTextures();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].mKind, GFXTextureKind::TextureArray);
    EXPECT_EQ(live[0].mFormat, GFXFormat::RGBA16F);
    EXPECT_EQ(live[0].mDepthOrSlices, 4u);
    EXPECT_EQ(live[1].mWidth, 8u);
    EXPECT_EQ(live[1].mHeight, 2u);
    device.Release(first);
    // The list is a copy taken at the time of the call and has to be fetched again after a
    // release. The second texture then moves up to index 0.
    live = device.GetLiveTextures();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].mWidth, 8u);
    device.Release(second);
    device.Release(other);
    EXPECT_TRUE(device.GetLiveTextures().empty());
    EXPECT_TRUE(faults.empty());
}

// A pass's name opens its lines and "End Pass" closes them; a name with a line break or another
// control character still logs one line, and a null name logs as empty. The lines hash like any.
TEST_F(NullDeviceTest, PassesLogTheirNameAroundTheirCalls) {
    // The passes are opened and closed through the base interface, the way a caller that does not
    // know the null device would do it.
    GFXDevice& base = device;
    base.BeginPass("Make EVSM");
    device.Dispatch(4, 4, 1);
    base.EndPass();
    // The line break and the tab each become "?". A raw line break would look like the end of a
    // line in the hashed text, where every line is closed by one.
    base.BeginPass("Two\nLines\t");
    // Opened inside the pass before it, so the two EndPass calls that follow close the inner pass
    // and then the outer one.
    base.BeginPass(nullptr);
    base.EndPass();
    base.EndPass();
    const std::vector<std::string> expected = {
        "Pass Make EVSM", "Dispatch 4 4 1", "End Pass", "Pass Two?Lines?", "Pass ", "End Pass", "End Pass"};
    EXPECT_EQ(expected, device.GetCallLog());
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::string& line : expected) {
        for (char c : line + "\n") {
            hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
        }
    }
    EXPECT_EQ(hash, device.GetCallLogHash());
    EXPECT_TRUE(faults.empty());
}

// With ordered ids the log names objects 1, 2, ... in the order they first appear in it,
// whatever ids their creation gave them; 0 (nothing) stays 0. Two devices that made the same
// objects in opposite orders then log the same lines.
TEST_F(NullDeviceTest, OrderedLogIdsNameObjectsByTheirFirstUse) {
    std::vector<std::string> logs[2];
    for (int order = 0; order < 2; ++order) {
        // This device is not the fixture's, so its faults do not reach the faults list.
        GFXDevice_Null other;
        other.SetOrderedLogIds(true);
        GFXBufferDesc desc;
        desc.mByteSize = 256;
        GFXBuffer made[2] = {other.CreateBuffer(desc, nullptr), other.CreateBuffer(desc, nullptr)};
        // In round 0 first is the buffer made first, in round 1 the one made second. The calls
        // below use second before first in both rounds, so second is logged as 1 and first as 2
        // whatever their creation order.
        const GFXBuffer first = made[order];
        const GFXBuffer second = made[1 - order];
        other.SetVertexBuffer(0, second, 16, 0);
        other.SetIndexBuffer(first, false, 0);
        other.SetVertexBuffer(0, second, 16, 0);
        other.SetVertexBuffer(1, GFXBuffer{}, 0, 0);
        // Copied before the unbinding below, which would add lines of its own.
        logs[order] = other.GetCallLog();
        other.SetVertexBuffer(0, GFXBuffer{}, 0, 0);
        other.SetIndexBuffer(GFXBuffer{}, false, 0);
        other.Release(made[0]);
        other.Release(made[1]);
    }
    const std::vector<std::string> expected = {"SetVertexBuffer 0 1 16 0", "SetIndexBuffer 2 16 0",
                                               "SetVertexBuffer 0 1 16 0", "SetVertexBuffer 1 0 0 0"};
    EXPECT_EQ(expected, logs[0]);
    EXPECT_EQ(expected, logs[1]);
}

TEST_F(NullDeviceTest, TheAdapterIsTheTestsAndTheBackBufferFollowsResizes) {
    GFXAdapterDesc adapter;
    adapter.mName = "Test GPU";
    adapter.mDedicatedVideoMemory = 2ull << 30;
    adapter.mbDedicatedMemoryKnown = true;
    device.SetAdapterDesc(adapter);
    EXPECT_EQ("Test GPU", device.GetAdapterDesc().mName);
    EXPECT_EQ(2ull << 30, device.GetAdapterDesc().mDedicatedVideoMemory);

    ASSERT_TRUE(device.CreateSwapChain(nullptr, 1280, 720, GFXFormat::RGBA8));
    const GFXTexture first = device.GetBackBuffer();
    ASSERT_TRUE(first);
    const GFXView view = device.CreateTextureView(first, GFXViewDesc{GFXViewKind::RenderTarget});
    // A live view of the back buffer blocks a resize.
    EXPECT_FALSE(device.ResizeSwapChain(640, 480));
    // The refused resize counts as misuse and reports a fault, unlike a creation that runs out of
    // memory.
    EXPECT_EQ(1u, faults.size());
    device.Release(view);
    EXPECT_TRUE(device.ResizeSwapChain(640, 480));
    EXPECT_EQ(GFXDevice::PresentResult::Shown, device.Present(1));
    // The count is read after the first successful present, before any failure is asked for.
    EXPECT_EQ(1u, device.GetPresentCount());
    device.FailNextPresent(GFXDevice::PresentResult::Failed);
    EXPECT_EQ(GFXDevice::PresentResult::Failed, device.Present(1));
    EXPECT_EQ(GFXDevice::PresentResult::Shown, device.Present(1)) << "one failure only";
    device.DestroySwapChain();
    EXPECT_EQ(GFXDevice::PresentResult::Failed, device.Present(1));
    // The back buffer was never released by the test: it goes with the swap chain, while the view
    // made on it had to be released by hand.
    EXPECT_EQ(0u, device.GetLiveObjectCount());
}

} // namespace
