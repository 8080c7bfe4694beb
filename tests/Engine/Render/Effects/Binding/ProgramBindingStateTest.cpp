/*
 * Binds passes on a null device and checks which object and value end up in each parameter id, and
 * how many device calls that took. A test fills parameter sets, calls Bind, then compares the
 * state's bound object and value with the device's call log and the bind statistics. The binding
 * state lasts for the whole test, so a later Bind starts from what the earlier ones left bound,
 * and many expectations depend on that order. Values come from the first set, then the second,
 * then the defaults. The last test repeats the constant buffer cases on a device without constant
 * ranges, where blocks upload through pooled buffers.
 */
#include "Render/Effects/Binding/ProgramBindingState.h"

#include "EffectTestSupport.h"
#include "Render/Device/GFXStateCache.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Frame/EffectParameterSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using effect_test::DeviceFixture;
using effect_test::MaskOf;

constexpr int32_t kShadowMap = eEffectParameter_Sampler_sShadowMap;   // default texture 0
constexpr int32_t kDiffuseMap = eEffectParameter_Sampler_sDiffuseMap; // default texture 2 (black)
constexpr int32_t kLightGrid = eEffectParameter_sBufferLightGrid;     // default buffer 1
constexpr int32_t kOutput = eEffectParameter_sBufferOutput0;
constexpr int32_t kObject = eEffectParameter_BufferObject;

struct BindingTest : testing::Test {
    explicit BindingTest(bool ranges = true) : mFixture(ranges) {
        // The state gets the address of mDefaults, so a test can fill in defaults after
        // construction and the next Bind sees them. The numbers are the stamps that bound
        // resources receive: 7 is read back through GetLastUsedFrame and 11 through
        // GetLastUsedGpuFrame.
        mpState = std::make_unique<ProgramBindingState>(*GFXPlatformContext::Get(), 7, 11, &mDefaults);
        // The program reads every id in the pixel stage at slot id % 64, textures with a sampler.
        for (int32_t id = 0; id < kEffectParameterCount; ++id) {
            GFXParameterSlots& slots = mpState->mProgramSlots[id];
            // Entry 0, the other stage, keeps its initial state of not reading the id, so one bind
            // logs one device call. Ids that differ by a multiple of 64 share a slot here.
            slots.mSlot[1] = static_cast<uint8_t>(id % 64);
            slots.mSizeWords[1] = 64;
            if (EffectParameterIsTexture(id)) {
                slots.mSamplerSlot[1] = static_cast<uint8_t>(id % 16);
            }
        }
    }
    // This body runs before any member is destroyed, so the platform context and the bound
    // resources all still exist.
    ~BindingTest() override {
        // Nothing may stay bound when the textures and buffers go.
        GFXPlatformContext::Get()->UnbindAll();
    }

    // Textures and buffers belong to the fixture: they go after everything was unbound.
    K4Texture* MakeTexture() {
        // The vector owns the texture through a unique_ptr, so the raw pointer handed out stays
        // valid when the vector grows.
        K4Texture* texture = mTextures.emplace_back(std::make_unique<K4Texture>()).get();
        K4TextureCreateParams params;
        params.mFormat = 10;
        params.mWidth = 4;
        params.mHeight = 4;
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // pointer, so a failed creation is recorded and the test goes on.
        EXPECT_TRUE(texture->CreateFromParams(params));
        return texture;
    }
    K4GFXBuffer* MakeBuffer(uint32_t count, uint32_t stride) {
        K4GFXBuffer* buffer = mBuffers
                                  .emplace_back(K4GFXBuffer::CreateVertexBuffer(
                                      count, stride, 3, eGFXBufferUsage_ShaderResource))
                                  .get();
        EXPECT_TRUE(buffer->EnsureDeviceBuffer(count, nullptr));
        return buffer;
    }
    // Sets size and usage but makes no storage: the CPU copy or device buffer comes with the first
    // Update, which a test must call before it binds the buffer.
    K4EffectParameterBuffer* MakeParameterBuffer(int32_t words, int32_t usage) {
        K4EffectParameterBuffer* buffer =
            mParameterBuffers.emplace_back(std::make_unique<K4EffectParameterBuffer>()).get();
        buffer->SetSizeAndUsage(words, usage);
        return buffer;
    }
    // The group lives in the fixture's linear heap, so tests never free it; the heap's reset at
    // the end of the fixture takes it back.
    EffectParameterGroup* Group(std::initializer_list<int32_t> ids) {
        return EffectParameterGroup::AllocateForMask(mFixture.mHeap, MaskOf(ids));
    }
    // Either set may be null. The second is consulted for ids that the first leaves without a
    // value.
    void Bind(const EffectParameterSet* first, const EffectParameterSet* second,
              const EffectParameterMask& pass) {
        mpState->BindPass(mStatistics, first, second, pass, &mRenderTextures);
    }
    // Counts from the last ClearCallLog, or from the start of the log if there was none.
    size_t Calls(const char* prefix) { return mFixture.Calls(prefix).size(); }

    // Must stay the first member: members are destroyed in reverse order, so the textures, buffers
    // and binding state go while the device and platform context still exist.
    DeviceFixture mFixture;
    EffectBindingDefaults mDefaults;
    EffectRenderTextureTable mRenderTextures;
    // Separate from mFixture.mStatistics. The counts add up over the whole test; clearing the call
    // log does not reset them.
    GFXRenderStatistics mStatistics;
    std::unique_ptr<ProgramBindingState> mpState;
    std::vector<std::unique_ptr<K4Texture>> mTextures;
    std::vector<std::unique_ptr<K4GFXBuffer>> mBuffers;
    std::vector<std::unique_ptr<K4EffectParameterBuffer>> mParameterBuffers;
};

TEST_F(BindingTest, ANullConstantBufferLeavesItsIdToTheNextSetOrTheDefault) {
    K4EffectParameterBuffer& second = *MakeParameterBuffer(80, K4EffectParameterBuffer::eUsage_Fixed);
    // No dirty list is needed, because a fixed block goes to the device within Update itself. The
    // temporary vector lives until the call has returned.
    ASSERT_TRUE(second.Update(nullptr, mStatistics, std::vector<uint8_t>(320, 1).data(), 320, 0));
    // Room for 30 default blocks of 64 words each, which is 1920 words or 7680 bytes. Block id
    // starts at word id * 64.
    K4EffectParameterBuffer& defaults = *MakeParameterBuffer(30 * 64, K4EffectParameterBuffer::eUsage_Fixed);
    ASSERT_TRUE(
        defaults.Update(nullptr, mStatistics, std::vector<uint8_t>(30 * 64 * 4, 0).data(), 30 * 64 * 4, 0));
    mDefaults.mpDefaultBlocks = &defaults;
    for (int32_t id = 0; id < 30; ++id) {
        mDefaults.mDefaultBlockOffsets[id] = id * 64;
    }

    // The members are the group, the older record to go on to, and the mask of ids covered. The
    // mask claims kObject although its entry is set to null just below, which is the case under
    // test.
    EffectParameterSet own{Group({kObject}), nullptr, MaskOf({kObject})};
    own.mpGroup->SetConstantBuffer(kObject, nullptr, 0);
    EffectParameterSet shared{Group({kObject}), nullptr, MaskOf({kObject})};
    shared.mpGroup->SetConstantBuffer(kObject, &second, 0);
    Bind(&own, &shared, MaskOf({kObject}));
    EXPECT_EQ(&second, mpState->GetBoundObject(kObject));
    EXPECT_EQ(1, mStatistics.mConstantBufferBinds);
    EXPECT_EQ(11u, second.GetLastUsedGpuFrame());
    // Neither set supplies it: the default block's range.
    Bind(&own, nullptr, MaskOf({kObject}));
    EXPECT_EQ(&defaults, mpState->GetBoundObject(kObject));
    // For a range the bound value is its offset in words: kObject is id 3, so 3 * 64 = 192.
    EXPECT_EQ(uint64_t{3 * 64}, mpState->GetBoundValue(kObject));
    // The same again binds nothing.
    mFixture.mDevice.ClearCallLog();
    Bind(&own, nullptr, MaskOf({kObject}));
    EXPECT_EQ(0u, Calls("SetConstantBuffer"));
    // One bind for the shared set's buffer and one for the default block; the repeat added none.
    EXPECT_EQ(2, mStatistics.mConstantBufferBinds);
}

TEST_F(BindingTest, ABufferWithoutACountBindsTheRestOfTheBuffer) {
    K4GFXBuffer* buffer = MakeBuffer(100, 8); // 200 words
    EffectParameterSet set{Group({kOutput, kLightGrid}), nullptr, MaskOf({kOutput, kLightGrid})};
    // The value packs the first word in the low 32 bits and the word count in the high 32. Here
    // the count is 0, so the bind fills it in: 200 - 50 = 150.
    set.mpGroup->SetBuffer(kOutput, buffer, 50);
    set.mpGroup->SetBuffer(kLightGrid, buffer, 10 | uint64_t{20} << 32);
    Bind(&set, nullptr, MaskOf({kOutput, kLightGrid}));
    EXPECT_EQ(50 | uint64_t{150} << 32, mpState->GetBoundValue(kOutput));
    EXPECT_EQ(10 | uint64_t{20} << 32, mpState->GetBoundValue(kLightGrid));
    EXPECT_EQ(2, mStatistics.mBufferBinds);
    // A default buffer comes from the defaults, stamped with the frame.
    K4GFXBuffer* fallback = MakeBuffer(16, 4);
    mDefaults.mpBuffers[1] = fallback;
    Bind(nullptr, nullptr, MaskOf({kLightGrid}));
    EXPECT_EQ(fallback, mpState->GetBoundObject(kLightGrid));
    // 16 elements of 4 bytes are 16 words, bound from word 0, so the low half is 0.
    EXPECT_EQ(uint64_t{16} << 32, mpState->GetBoundValue(kLightGrid));
    EXPECT_EQ(7u, fallback->GetLastUsedFrame());
    mpState->ResetForProgram(mStatistics);
    EXPECT_EQ(nullptr, mpState->GetBoundObject(kLightGrid));
}

TEST_F(BindingTest, ARepeatedTextureBindsOnceUntilTheProgramChanges) {
    K4Texture* texture = MakeTexture();
    EffectParameterSet set{Group({kDiffuseMap}), nullptr, MaskOf({kDiffuseMap})};
    set.mpGroup->SetTexture(kDiffuseMap, texture, 0);
    mFixture.mDevice.ClearCallLog();
    Bind(&set, nullptr, MaskOf({kDiffuseMap}));
    Bind(&set, nullptr, MaskOf({kDiffuseMap}));
    EXPECT_EQ(1u, Calls("SetShaderResource"));
    EXPECT_EQ(1, mStatistics.mTextureBinds);
    EXPECT_EQ(11u, texture->GetLastUsedGpuFrame());
    // The composed value: the texture's mip count and array size filled in.
    ASSERT_NE(0u, texture->mNumMipLevels);
    // The set gave 0, so both fields were filled in by the bind: the mip count in the top byte and
    // an array size of 1 at bit 16.
    EXPECT_EQ(uint64_t{texture->mNumMipLevels} << 56 | uint64_t{1} << 16,
              mpState->GetBoundValue(kDiffuseMap));
    // The unbind done here also counts as a texture bind, so mTextureBinds goes 1, 2, 3 over the
    // bind, the reset and the new bind.
    mpState->ResetForProgram(mStatistics);
    EXPECT_EQ(nullptr, mpState->GetBoundObject(kDiffuseMap));
    Bind(&set, nullptr, MaskOf({kDiffuseMap}));
    EXPECT_EQ(3u, Calls("SetShaderResource")); // the reset's unbind, then the bind again
    EXPECT_EQ(3, mStatistics.mTextureBinds);
}

TEST_F(BindingTest, AnUnsuppliedTextureWithoutDefaultBindsNullOnlyWhenSomethingWasBound) {
    // The slot holds null with value 0 from the start: nothing happens.
    mFixture.mDevice.ClearCallLog();
    Bind(nullptr, nullptr, MaskOf({kShadowMap}));
    EXPECT_EQ(0u, Calls("SetShaderResource"));
    EXPECT_EQ(0, mStatistics.mTextureBinds);
    K4Texture* texture = MakeTexture();
    EffectParameterSet set{Group({kShadowMap}), nullptr, MaskOf({kShadowMap})};
    set.mpGroup->SetTexture(kShadowMap, texture, 0);
    Bind(&set, nullptr, MaskOf({kShadowMap}));
    EXPECT_EQ(texture, mpState->GetBoundObject(kShadowMap));
    // Now nothing supplies it: null, with the default sampler under the program's override.
    mpState->SetSamplerOverride(kShadowMap - kEffectParameterFirstTexture, 0x2u, 0xFu);
    mFixture.mDevice.ClearCallLog();
    Bind(nullptr, nullptr, MaskOf({kShadowMap}));
    EXPECT_EQ(nullptr, mpState->GetBoundObject(kShadowMap));
    const std::vector<std::string> views = mFixture.Calls("SetShaderResource");
    ASSERT_EQ(1u, views.size());
    // The slots follow from the fixture's rule: kShadowMap % 64 is 63 and kShadowMap % 16 is 15.
    // The final 0 is the null view.
    EXPECT_EQ("SetShaderResource PS 63 0", views[0]);
    EXPECT_EQ(1u, Calls("SetSampler PS 15 ")); // the sampler of the overridden default word
    // A default texture index binds the frame's default texture.
    K4Texture* black = MakeTexture();
    mDefaults.mpTextures[eEffectDefaultTexture_Black] = black;
    Bind(nullptr, nullptr, MaskOf({kDiffuseMap}));
    EXPECT_EQ(black, mpState->GetBoundObject(kDiffuseMap));
}

TEST_F(BindingTest, PercentageCloserDepthTexturesGetAComparingSampler) {
    // Each texture's sampler is the cache's object for the composed word: comparing for the
    // DepthPCF formats, plain for any other (a depth-stencil texture among them).
    struct Case {
        int32_t mFormat;
        bool mbComparison;
    };
    for (const Case& c : {Case{eSurface_DepthPCF16, true}, Case{eSurface_DepthPCF24, true},
                          Case{eSurface_DepthStencil32, false}, Case{eSurface_RGBA8, false}}) {
        // Made by hand because MakeTexture fixes the format and usage. A new texture per case also
        // keeps the bind from being skipped as a repeat.
        K4Texture* texture = mTextures.emplace_back(std::make_unique<K4Texture>()).get();
        K4TextureCreateParams params;
        params.mFormat = c.mFormat;
        params.mWidth = 4;
        params.mHeight = 4;
        params.mUsage = eResourceUsage_RenderTarget;
        ASSERT_TRUE(texture->CreateFromParams(params));
        EffectParameterSet set{Group({kShadowMap}), nullptr, MaskOf({kShadowMap})};
        set.mpGroup->SetTexture(kShadowMap, texture, 0);
        mFixture.mDevice.ClearCallLog();
        Bind(&set, nullptr, MaskOf({kShadowMap}));
        const std::vector<std::string> samplers = mFixture.Calls("SetSampler PS ");
        ASSERT_EQ(1u, samplers.size()) << c.mFormat;
        // Taken from the parameter table, so the expected word follows the table if the filter
        // class changes there.
        const uint32_t quality = EffectParameterGetDesc(kShadowMap).mSamplerFilterClass == 1 ? 1u : 0u;
        GFXStateCache& cache = GFXPlatformContext::Get()->GetStateCache();
        // The cache returns the same object for the same word, so comparing handles compares the
        // composed words.
        const GFXSampler expected = cache.GetSamplerState(
            GFXStateCache::ComposeSamplerWord(texture->mSamplerState.mData, quality, c.mbComparison));
        EXPECT_EQ("SetSampler PS " + std::to_string(kShadowMap % 16) + " " + std::to_string(expected.mValue),
                  samplers[0])
            << c.mFormat;
    }
}

TEST_F(BindingTest, ASetWhoseHeadMaskMissesThePassIsNotWalked) {
    K4Texture* texture = MakeTexture();
    EffectParameterSet set{Group({kShadowMap}), nullptr, MaskOf({kObject})}; // the mask does not cover it
    set.mpGroup->SetTexture(kShadowMap, texture, 0);
    Bind(&set, nullptr, MaskOf({kShadowMap}));
    EXPECT_EQ(nullptr, mpState->GetBoundObject(kShadowMap));
    // An older record is reached through a head that covers it, and the newest wins.
    K4Texture* older = MakeTexture();
    EffectParameterSet base{Group({kShadowMap, kDiffuseMap}), nullptr, MaskOf({kShadowMap, kDiffuseMap})};
    base.mpGroup->SetTexture(kShadowMap, older, 0);
    base.mpGroup->SetTexture(kDiffuseMap, older, 0);
    // The mask names kDiffuseMap although just the base's group holds it: a head's mask speaks for
    // the whole chain behind it.
    EffectParameterSet head{Group({kShadowMap}), &base, MaskOf({kShadowMap, kDiffuseMap})};
    head.mpGroup->SetTexture(kShadowMap, texture, 0);
    Bind(&head, nullptr, MaskOf({kShadowMap, kDiffuseMap}));
    EXPECT_EQ(texture, mpState->GetBoundObject(kShadowMap));
    EXPECT_EQ(older, mpState->GetBoundObject(kDiffuseMap));
}

TEST_F(BindingTest, RenderTexturesComeFromTheFrameTableAndWrittenOnesAreListed) {
    K4Texture* target = MakeTexture();
    K4Texture* table[3] = {nullptr, nullptr, target};
    mRenderTextures = {table, 3};
    constexpr int32_t kOutput0 = eEffectParameter_Sampler_sPostOutput0;
    constexpr int32_t kInput0 = eEffectParameter_Sampler_sPostInput0;
    EffectParameterSet set{Group({kOutput0, kInput0, kShadowMap}), nullptr,
                           MaskOf({kOutput0, kInput0, kShadowMap})};
    // The third argument is the index into the frame table, and the last says that the pass writes
    // the texture.
    set.mpGroup->SetRenderTexture(kOutput0, 0, 2, true);
    set.mpGroup->SetRenderTexture(kInput0, 0, 1, false);    // no texture at index 1: stays wanted
    set.mpGroup->SetRenderTexture(kShadowMap, 0, 9, false); // outside the table
    Bind(&set, nullptr, MaskOf({kOutput0, kInput0, kShadowMap}));
    EXPECT_EQ(target, mpState->GetBoundObject(kOutput0));
    EXPECT_EQ(nullptr, mpState->GetBoundObject(kInput0));
    ASSERT_EQ(1, mpState->GetWrittenCount());
    // The list holds the table index, not the parameter id.
    EXPECT_EQ(2, mpState->GetWritten(0));
    mpState->ClearWrittenList();
    EXPECT_EQ(0, mpState->GetWrittenCount());
    // Reading past the end of the list gives -1.
    EXPECT_EQ(-1, mpState->GetWritten(0));
}

struct PooledBindingTest : BindingTest {
    PooledBindingTest() : BindingTest(false) {}
};

TEST_F(PooledBindingTest, CPUConstantsUploadThroughThePoolOncePerPointer) {
    alignas(16) float constants[80] = {};
    EffectParameterSet set{Group({kObject}), nullptr, MaskOf({kObject})};
    void* out[30] = {};
    int32_t offsets[30];
    // An offset of -1 marks a block that the constants do not hold; kObject's block starts at word
    // 0.
    std::fill(std::begin(offsets), std::end(offsets), -1);
    offsets[kObject] = 0;
    set.mpGroup->BindCPUConstants(constants, out, offsets, 80);
    mFixture.mDevice.ClearCallLog();
    Bind(&set, nullptr, MaskOf({kObject}));
    Bind(&set, nullptr, MaskOf({kObject}));
    EXPECT_EQ(1u, Calls("SetConstantBuffer"));
    EXPECT_EQ(1, mStatistics.mConstantBufferBinds);
    EXPECT_EQ(constants, mpState->GetBoundObject(kObject));
    // For CPU constants the bound value is the block's size in words, not an offset.
    EXPECT_EQ(80u, mpState->GetBoundValue(kObject));
    // A parameter buffer without a device buffer uploads its CPU copy at the range.
    K4EffectParameterBuffer& buffer = *MakeParameterBuffer(128, K4EffectParameterBuffer::eUsage_Updated);
    ASSERT_TRUE(buffer.Update(nullptr, mStatistics, constants, 320, 0));
    EXPECT_FALSE(buffer.GetDeviceBuffer());
    // The range starts at word 64 of 128, so the 64 words the program reads end exactly at the end
    // of the block. The result tells whether anything was bound: the same call again answers false
    // and uploads nothing.
    EXPECT_TRUE(mpState->BindConstantRange(mStatistics, kObject, &buffer, 64));
    EXPECT_FALSE(mpState->BindConstantRange(mStatistics, kObject, &buffer, 64));
    EXPECT_EQ(2u, Calls("SetConstantBuffer"));
    // A block of 10 words is not a whole number of 16-byte constants: only its 40 bytes are read
    // (the address sanitizer watches the exact allocation: malloc's, since the engine heap
    // behind operator new has no redzones).
    std::unique_ptr<uint32_t, decltype(&std::free)> ten(static_cast<uint32_t*>(std::calloc(10, 4)),
                                                        &std::free);
    offsets[kObject] = 0;
    EffectParameterSet small{Group({kObject}), nullptr, MaskOf({kObject})};
    // The program's slot asks for 64 words but the set declares 10, so the upload has to stop at
    // the declared size.
    small.mpGroup->BindCPUConstants(ten.get(), out, offsets, 10);
    Bind(&small, nullptr, MaskOf({kObject}));
    EXPECT_EQ(10u, mpState->GetBoundValue(kObject));
    // The camera's default block binds when nothing supplies it.
    Bind(nullptr, nullptr, MaskOf({eEffectParameter_BufferCamera}));
    // mDefaults has no default blocks in this test, so the parameter table's own block for id 0,
    // the camera, is uploaded with its 180 words.
    EXPECT_EQ(EffectParameterGetDesc(0).mpDefaultBlock, mpState->GetBoundObject(0));
    EXPECT_EQ(180u, mpState->GetBoundValue(0));
}

} // namespace
