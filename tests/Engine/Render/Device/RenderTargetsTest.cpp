/*
 * Checks render target sets, the binding of them, the pool they are reused from and the freeing of
 * graphics memory, against a null device that logs its calls. A test binds or acquires targets,
 * then compares the returned values, the current render state or the logged lines with what it
 * expects. Binding state, the pool and the configuration's test answers are reached through static
 * calls, so they outlast a test body and the fixture clears them after each test. Frame numbers
 * are set by hand, so ages and release order do not depend on real frames.
 */
#include "Render/Device/RenderTargets.h"

#include "Containers/Templates/DCArray.h"
#include "GFXDevice_Null.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct RenderTargetsTest : ::testing::Test {
    // The platform is given this member's address, so it has to be shut down in TearDown, before
    // the fixture and the device with it are destroyed.
    GFXDevice_Null device;
    void SetUp() override { GFXPlatformInitialize(&device); }
    void TearDown() override {
        // A test may have unbound its targets already; a second unbind just returns false. Targets
        // are unbound before the pool destroys its textures, and both steps come before the
        // platform shuts down.
        RenderDevice::UnbindAllTargets();
        RenderDevice::RestoreAfterUnbind();
        RenderTargetPool::DestroyAll();
        GFXPlatformShutdown();
        // The answers are set globally, so without this a lighting version chosen in one test
        // would still hold in the next.
        RenderConfig::ClearTestAnswers();
    }
    static std::unique_ptr<K4Texture> Target(int32_t width, int32_t height, int32_t format, int32_t mips = 1,
                                             int32_t gamma = eSurfaceGamma_Unknown) {
        auto texture = std::make_unique<K4Texture>();
        K4TextureCreateParams params;
        params.mGamma = gamma;
        params.mFormat = format;
        params.mWidth = static_cast<uint16_t>(width);
        params.mHeight = static_cast<uint16_t>(height);
        params.mMipCount = static_cast<uint16_t>(mips);
        params.mUsage = eResourceUsage_RenderTarget;
        // An ASSERT cannot be used in a function that returns a value, so a failed creation is
        // recorded, the texture is still returned and the test goes on.
        EXPECT_TRUE(texture->CreateFromParams(params));
        return texture;
    }
    std::vector<std::string> Calls(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& line : device.GetCallLog()) {
            // rfind with position 0 matches at the start of the line alone, so a name that appears
            // later in a line is not counted. Lines gather until the log is cleared, which is why
            // callers clear it before the bind they examine.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

// The stack's entries are described under the device's name; arrays of them compare element
// by element, each entry by its set and viewport.
TEST(RenderTargetStackEntryTest, ArraysOfEntriesCompareElementWise) {
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<RenderTargetStackEntry>>();
    ASSERT_NE(nullptr, arrayType);
    EXPECT_EQ(std::string("RenderDevice::RenderTargetStackEntry"),
              GetMetaClassDescription<RenderTargetStackEntry>()->mpTypeName);
    // Serves just as an address to compare; this test has no fixture and creates nothing on a
    // device.
    K4TextureGPU texture;
    RenderTargetStackEntry entry;
    entry.mSet = RenderTargetSet(&texture, 1, 0);
    entry.mViewport.mWidth = 640;
    DCArray<RenderTargetStackEntry> a;
    DCArray<RenderTargetStackEntry> b;
    a.Push(entry);
    b.Push(entry);
    // The result starts as the opposite of what is expected, here and below, so a comparison that
    // leaves it untouched fails the test.
    MetaEquivalence same{false, &b};
    Meta::PerformOperation(&a, arrayType, nullptr, MetaOperation_Equivalence, &same);
    EXPECT_TRUE(same.mbEqual);
    struct Change {
        const char* mName;
        void (*mpApply)(RenderTargetStackEntry&);
    };
    const Change changes[] = {
        {"viewport", [](RenderTargetStackEntry& e) { e.mViewport.mMaxDepth = 0.5f; }},
        {"mip", [](RenderTargetStackEntry& e) { e.mSet.mColor[0].mMip = 2; }},
        {"depth", [](RenderTargetStackEntry& e) { e.mSet.mDepth.mSlice = 3; }},
    };
    for (const Change& change : changes) {
        // Each change is made to a fresh copy of the entry, so one altered field alone has to make
        // the arrays differ. The depth case alters the slice although no depth texture is
        // attached.
        DCArray<RenderTargetStackEntry> c;
        c.Push(entry);
        change.mpApply(c[0]);
        MetaEquivalence differs{true, &b};
        Meta::PerformOperation(&c, arrayType, nullptr, MetaOperation_Equivalence, &differs);
        EXPECT_FALSE(differs.mbEqual) << change.mName;
    }
    // b now holds two entries and a still one, with equal first entries, so the count has to
    // decide.
    b.Push(entry);
    MetaEquivalence longer{true, &b};
    Meta::PerformOperation(&a, arrayType, nullptr, MetaOperation_Equivalence, &longer);
    EXPECT_FALSE(longer.mbEqual) << "counts differ";
}

TEST_F(RenderTargetsTest, SetSizesAndUsageTables) {
    auto wide = Target(1024, 512, eSurface_RGBA8, 3);
    auto square = Target(512, 512, eSurface_RGBA8);
    // The second argument is the mip, and the set takes that mip's size: 1024 >> 2 = 256 and 512
    // >> 2 = 128.
    RenderTargetSet set(wide.get(), 2, 0);
    EXPECT_EQ(256, set.mWidth);
    EXPECT_EQ(128, set.mHeight);
    // Attaches mip 0 of the square texture to slot 1; the set then reports 512 x 512 instead of
    // slot 0's 256 x 128.
    set.SetColorTarget(square.get(), 1, 0, 0);
    EXPECT_EQ(512, set.mWidth);
    EXPECT_EQ(512, set.mHeight);
    RenderPassTargets pass(5, 1, 2);
    EXPECT_EQ(5, pass.mColor[0].mId);
    // Slots that were given no target hold the id -1.
    EXPECT_EQ(-1, pass.mColor[1].mId);
    EXPECT_EQ(-1, pass.mDepth.mId);

    EXPECT_STREQ("eRenderTargetUsage_LinearDepth", RenderTargetUsageName(34));
    EXPECT_STREQ("Unknown", RenderTargetUsageName(2));
    // For usage 28 the second argument changes the format: 48 with 1, 50 with 0.
    EXPECT_EQ(48, RenderTargetUsageFormat(28, 1));
    EXPECT_EQ(50, RenderTargetUsageFormat(28, 0));
    EXPECT_EQ(38, RenderTargetUsageFormat(9, 0));
    EXPECT_EQ(13, RenderTargetUsageFormat(27, 0));
    // A usage without a format gives -1, so callers must check before using the result as a
    // format.
    EXPECT_EQ(-1, RenderTargetUsageFormat(35, 0));
}

TEST_F(RenderTargetsTest, BindingClearingAndTheHeldDepth) {
    auto colour = Target(1920, 1080, eSurface_RGBA8);
    auto depth = Target(1920, 1080, eSurface_DepthStencil32);
    RenderTargetSet full(colour.get());
    full.SetDepthTarget(depth.get(), 0, 0);
    RenderClearParams clear;
    clear.mbClearColor = clear.mbClearDepth = true;
    clear.mColor = Color(1.0f, 0.5f, 0.25f, 1.0f);
    device.ClearCallLog();
    RenderDevice::SetRenderTargets(full, clear, true, true, true);
    const std::vector<std::string> clears = Calls("ClearRenderTarget");
    ASSERT_EQ(1u, clears.size()); // only bound slots are cleared
    EXPECT_EQ(1u, Calls("ClearDepthStencil").size());
    EXPECT_EQ(1920, RenderDevice::GetCurrentViewport().mWidth);

    // Slot 1 is cleared with transparent black, slot 0 with the colour.
    auto second = Target(1920, 1080, eSurface_RGBA8);
    RenderTargetSet two(colour.get());
    two.SetColorTarget(second.get(), 1, 0, 0);
    two.SetDepthTarget(depth.get(), 0, 0);
    // Without this the clear of the first bind would be counted too, giving three lines instead of
    // two.
    device.ClearCallLog();
    RenderDevice::SetRenderTargets(two, clear, true, true, true);
    const std::vector<std::string> both = Calls("ClearRenderTarget");
    ASSERT_EQ(2u, both.size());
    // The log follows slot order, so the first line belongs to slot 0.
    EXPECT_NE(std::string::npos, both[0].find(" 1 0.5 0.25 1"));
    EXPECT_NE(std::string::npos, both[1].find(" 0 0 0 0"));

    // Without binding depth: a 1920 x 540 set keeps the held depth, a 640 x 360 one drops it.
    auto half = Target(1920, 540, eSurface_RGBA8);
    // The depth is 1920 x 1080, so it is kept here with an equal width and half the height.
    RenderDevice::SetRenderTargets(RenderTargetSet(half.get()), RenderClearParams(), true, false, false);
    EXPECT_EQ(depth.get(), RenderDevice::GetCurrentRenderTargets().mDepth.mpTexture);
    auto small = Target(640, 360, eSurface_RGBA8);
    RenderDevice::SetRenderTargets(RenderTargetSet(small.get()), RenderClearParams(), true, false, false);
    EXPECT_EQ(nullptr, RenderDevice::GetCurrentRenderTargets().mDepth.mpTexture);

    // The stack restores the set and viewport.
    RenderDevice::SetRenderTargets(full, RenderClearParams(), true, true, false);
    RenderDevice::PushRenderTargets(RenderTargetSet(small.get()), RenderClearParams());
    EXPECT_EQ(640, RenderDevice::GetCurrentViewport().mWidth);
    RenderDevice::PopRenderTargets();
    EXPECT_EQ(1920, RenderDevice::GetCurrentViewport().mWidth);
    EXPECT_EQ(0, RenderDevice::GetRenderTargetStackDepth());
    RenderDevice::PopRenderTargets(); // empty: nothing
    // The return value tells whether anything was bound: true the first time, false once nothing
    // is left.
    EXPECT_TRUE(RenderDevice::UnbindAllTargets());
    EXPECT_FALSE(RenderDevice::UnbindAllTargets());
    RenderDevice::RestoreAfterUnbind();
}

TEST_F(RenderTargetsTest, PoolReusesByDescriptionAndTrimsAfter900Frames) {
    RenderTargetDesc desc;
    desc.mWidth = 256;
    desc.mHeight = 128;
    desc.mUsage = 7;
    K4Texture* first = RenderTargetPool::Acquire(desc, "bloom");
    ASSERT_NE(nullptr, first);
    // The description names no format; it follows from usage 7.
    EXPECT_EQ(34, first->mSurfaceFormat);
    EXPECT_TRUE(RenderTargetPool::Release(first));
    EXPECT_FALSE(RenderTargetPool::Release(first)); // not in use any more
    // The same pointer shows that the free texture was reused, and the next line that it takes the
    // name of the latest request.
    EXPECT_EQ(first, RenderTargetPool::Acquire(desc, "again"));
    EXPECT_EQ("again", std::string(first->mName.c_str()));
    // Layout or multisample apart: never shared.
    RenderTargetDesc other = desc;
    other.mMultisample = 1;
    // The first texture is free when the multisampled one is requested, so getting another one is
    // due to the description and not to the first being in use.
    RenderTargetPool::Release(first);
    K4Texture* multisampled = RenderTargetPool::Acquire(other, "msaa");
    EXPECT_NE(first, multisampled);
    RenderTargetPool::Release(multisampled);

    // Shadow maps sample with a border.
    RenderTargetDesc shadow;
    shadow.mWidth = shadow.mHeight = 64;
    shadow.mUsage = 28;
    K4Texture* map = RenderTargetPool::Acquire(shadow, "shadow");
    ASSERT_NE(nullptr, map);
    // Compares the low four bits alone; the other sampler bits may hold anything.
    EXPECT_EQ(2u, map->mSamplerState.mData & 0xF);
    RenderTargetPool::Release(map);

    // Stamped after release, so that these frames are the ones Trim measures from.
    K4RenderResource::SetLastUsedFrame(first, 100);
    K4RenderResource::SetLastUsedFrame(multisampled, 100);
    K4RenderResource::SetLastUsedFrame(map, 500);
    RenderTargetPool::Trim(999); // 899 frames: kept
    EXPECT_EQ(3, RenderTargetPool::GetFreeCount());
    // The limit is inclusive: 1000 - 100 = 900 is trimmed, while the shadow map at 1000 - 500 =
    // 500 stays. The two trimmed pointers must not be used after this.
    RenderTargetPool::Trim(1000); // 900 frames: the two from frame 100 go
    EXPECT_EQ(1, RenderTargetPool::GetFreeCount());

    // Nor does a request apart only in layout take the free one of the same size and usage.
    K4Texture* plain = RenderTargetPool::Acquire(desc, "plain");
    // Released first, so that a free texture of the same size and usage is there to be passed
    // over.
    RenderTargetPool::Release(plain);
    RenderTargetDesc array = desc;
    array.mLayout = eTextureLayout_2DArray;
    K4Texture* layered = RenderTargetPool::Acquire(array, "array");
    ASSERT_NE(nullptr, layered);
    EXPECT_NE(plain, layered);
    EXPECT_EQ(eTextureLayout_2DArray, layered->mTextureLayout);
    RenderTargetPool::Release(layered);
}

TEST_F(RenderTargetsTest, ReleasingGraphicsMemoryTakesTheOldestFirst) {
    GFXBufferCache::Create();
    RenderTargetDesc desc;
    desc.mWidth = desc.mHeight = 64;
    K4Texture* old = RenderTargetPool::Acquire(desc, "old");
    // Another width makes the sizes in bytes differ, 64 x 64 x 4 = 16384 against 32 x 64 x 4 =
    // 8192, so the amount freed tells which target went.
    desc.mWidth = 32;
    K4Texture* recent = RenderTargetPool::Acquire(desc, "recent");
    RenderTargetPool::Release(old);
    RenderTargetPool::Release(recent);
    K4RenderResource::SetLastUsedFrame(old, 10);
    K4RenderResource::SetLastUsedFrame(recent, 30);
    GFXBufferCache::FrameList frame;
    frame.mFrameNumber = 20;
    GFXBufferCache::BufferKey key;
    key.mFormat = 1;
    key.mRequestFlags = 1;
    key.mUsage = 1;
    key.mCount = 4;
    GFXBufferCache::BufferResult out;
    GFXBufferCache::Get()->AcquireBuffer(frame, nullptr, out, key);
    // Returning the list makes its buffer free, with frame 20 as its age, between the two targets.
    GFXBufferCache::Get()->ReturnFrameList(frame, 0);

    // The frame-10 target goes first, then the frame-20 buffer, then the frame-30 target.
    EXPECT_EQ(64u * 64u * 4u, ReleaseGraphicsMemory(1));
    EXPECT_EQ(1, RenderTargetPool::GetFreeCount());
    EXPECT_EQ(1, GFXBufferCache::Get()->GetFreeCount());
    ReleaseGraphicsMemory(1);
    EXPECT_EQ(0, GFXBufferCache::Get()->GetFreeCount());
    EXPECT_EQ(1, RenderTargetPool::GetFreeCount());
    // More than could ever be held, so the call has to end when nothing free is left.
    ReleaseGraphicsMemory(~0ull);
    EXPECT_EQ(0, RenderTargetPool::GetFreeCount());
    // The fixture does not destroy the buffer cache, so the test does it while the device still
    // exists.
    GFXBufferCache::Destroy();
}

} // namespace

namespace {

// The render configuration's lighting version is the one answer for both device readers: a
// change is seen at the next bind (sRGB views of an sRGB target) and by the next read of the
// background colour (raised to the gamma power), with nothing for the frame to pass down.
TEST_F(RenderTargetsTest, TheLightingVersionReachesTargetViewsAndTheBackground) {
    auto colour = Target(64, 32, eSurface_RGBA8, 1, eSurfaceGamma_sRGB);
    auto plain = Target(64, 32, eSurface_RGBA8);
    RenderDevice::SetBackgroundColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
    // Binds the same two targets under the given version and returns the logged bind, or an empty
    // string if there was none. As nothing but the version changes between calls, a different line
    // means different views.
    const auto bindWithVersion = [&](int32_t version) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mLightingVersion = version;
        RenderConfig::SetTestAnswers(answers);
        device.ClearCallLog();
        RenderTargetSet set(colour.get());
        set.SetColorTarget(plain.get(), 1, 0, 0);
        RenderDevice::SetRenderTargets(set, RenderClearParams(), true, false, true);
        const std::vector<std::string> binds = Calls("SetRenderTargets");
        return binds.empty() ? std::string() : binds.back();
    };
    const std::string linear = bindWithVersion(0);
    ASSERT_FALSE(linear.empty());
    EXPECT_EQ(RenderDevice::GetBackgroundColor(), Color(0.5f, 0.25f, 1.0f, 1.0f));
    const std::string srgb = bindWithVersion(1);
    EXPECT_NE(linear, srgb) << "the sRGB target is bound through its sRGB view";
    const Color raised = RenderDevice::GetBackgroundColor();
    // About 0.218 for red and 0.047 for green; 1 stays 1 under any power.
    EXPECT_FLOAT_EQ(raised.r, std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(raised.g, std::pow(0.25f, 2.2f));
    EXPECT_FLOAT_EQ(raised.b, 1.0f);
    EXPECT_FLOAT_EQ(raised.a, 1.0f);
    // Back to version 0: the plain views and colour again; the plain target never changed view.
    EXPECT_EQ(linear, bindWithVersion(0));
    // The original colour comes back, so the power is applied on reading and the stored colour is
    // left as it was set.
    EXPECT_EQ(RenderDevice::GetBackgroundColor(), Color(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(colour->GetRenderTargetView(0, 0, false).mValue !=
                  colour->GetRenderTargetView(0, 0, true).mValue,
              true);
    // A target without sRGB gamma gives the same view whichever is asked for.
    EXPECT_EQ(plain->GetRenderTargetView(0, 0, false).mValue, plain->GetRenderTargetView(0, 0, true).mValue);
    // The textures are locals and are destroyed before TearDown runs, so they are unbound here
    // first.
    RenderDevice::UnbindAllTargets();
}

} // namespace
