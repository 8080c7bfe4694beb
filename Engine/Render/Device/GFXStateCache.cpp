/*
 * Unpacks bit-packed state words into device descriptions and keeps the objects made from them in
 * two sorted arrays. A bind sends the scissor if it changed, stops if the three words equal the
 * last ones, and otherwise finds the masked words by binary search, decoding and creating objects
 * only on a miss. Samplers take a similar route: ComposeSamplerWord builds the key, then
 * GetSamplerState finds or makes the object and leaves binding to the caller. The decoders keep no
 * state, so a description depends on its words alone.
 */
#include "Render/Device/GFXStateCache.h"

#include "Render/Effects/RenderStateFields.h"

#include <algorithm>
#include <cfloat>

namespace {

uint32_t Get(const uint32_t* words, int32_t field) {
    return RenderStateFields::GetField(words, field);
}

// Field values to the device's numbering: factors 0-10 -> 1-10 and 14 (blend factor),
// operations 0-4 -> 1-5, comparisons 0-7 -> 1-8, stencil operations 0-7 -> 1-8.
int32_t FactorOf(uint32_t value) {
    // Value 2 gives 3 and value 9 gives 10; 10 and anything above it give 14.
    return value < 10 ? static_cast<int32_t>(value) + 1 : 14;
}
GFXCompare CompareOf(uint32_t value, bool inverted) {
    static constexpr GFXCompare kNormal[8] = {
        GFXCompare::Never,   GFXCompare::Less,     GFXCompare::Equal,        GFXCompare::LessEqual,
        GFXCompare::Greater, GFXCompare::NotEqual, GFXCompare::GreaterEqual, GFXCompare::Always};
    // With inverted depth the nearer value is the larger one, so Less and Greater swap, as do
    // their OrEqual forms. The other four tests do not depend on direction and stay put.
    static constexpr GFXCompare kInverted[8] = {
        GFXCompare::Never, GFXCompare::Greater,  GFXCompare::Equal,     GFXCompare::GreaterEqual,
        GFXCompare::Less,  GFXCompare::NotEqual, GFXCompare::LessEqual, GFXCompare::Always};
    return (inverted ? kInverted : kNormal)[value & 7];
}

} // namespace

GFXStateCache::GFXStateCache(GFXDevice& device) : mDevice(device) {}

// The device is held by reference and must outlive the cache. Unbinding comes first so that the
// device no longer has these objects bound when they are released.
GFXStateCache::~GFXStateCache() {
    if (mbBoundAny) {
        mDevice.SetStates({}, {}, {}, 0);
    }
    for (GFXRenderStateRecord& state : mStates) {
        mDevice.Release(state.mpRasterizerState);
        mDevice.Release(state.mpBlendState);
        mDevice.Release(state.mpDepthStencilState);
    }
    for (GFXSamplerStateRecord& sampler : mSamplers) {
        mDevice.Release(sampler.mpSamplerState);
    }
}

uint64_t GFXStateCache::MakeScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // Each part is widened to 64 bits before its shift, since shifting a 32-bit value by 32 or 48
    // is undefined. Parts keep their low 16 bits, so 65536 becomes 0. For (10, 20, 300, 200) the
    // result is 0x00C8012C0014000A.
    return uint64_t{x & 0xFFFF} | uint64_t{y & 0xFFFF} << 16 | uint64_t{width & 0xFFFF} << 32 |
           uint64_t{height & 0xFFFF} << 48;
}

void GFXStateCache::InvalidateRenderState() {
    mLastState[0] = mLastState[1] = mLastState[2] = ~0u;
}

GFXRasterDesc GFXStateCache::DecodeRaster(const uint32_t* words) {
    GFXRasterDesc desc;
    desc.mbWireframe = Get(words, eRenderState_Wireframe) != 0;
    // The fourth entry covers the unused two-bit value 3, which culls nothing.
    static constexpr int32_t kCull[4] = {1, 3, 2, 1}; // none, back, front
    desc.mCullMode = kCull[Get(words, eRenderState_CullMode) & 3];
    desc.mbFrontCounterClockwise = Get(words, eRenderState_FrontFaceCW) == 0;
    desc.mDepthBias = Get(words, eRenderState_DepthBias) != 0 ? 16 : 0;
    // The slope bias follows the depth direction: a bias that pushes a surface away is positive
    // with normal depth and negative when larger values are nearer.
    desc.mSlopeScaledDepthBias = Get(words, eRenderState_SlopeBias) == 0     ? 0.0f
                                 : Get(words, eRenderState_InvertDepth) != 0 ? -1.0f
                                                                             : 1.0f;
    desc.mbDepthClip = Get(words, eRenderState_DepthClip) != 0;
    desc.mbScissor = Get(words, eRenderState_ScissorEnable) != 0;
    return desc;
}

// Direct3D does not accept colour factors in the alpha half of a blend, so they are replaced by
// their alpha versions. Factors that already fit, such as 5 or 14, pass through unchanged.
int32_t GFXStateCache::AlphaBlendFactorFor(int32_t factor) {
    switch (factor) {
    case 3:
        return 5; // source colour -> source alpha
    case 4:
        return 6; // inverse source colour -> inverse source alpha
    case 9:
        return 7; // destination colour -> destination alpha
    case 10:
        return 8; // inverse destination colour -> inverse destination alpha
    case 16:
        return 18; // second source colour -> second source alpha
    case 17:
        return 19;
    default:
        return factor;
    }
}

GFXBlendDesc GFXStateCache::DecodeBlend(const uint32_t* words) {
    GFXBlendDesc desc;
    desc.mbAlphaToCoverage = Get(words, eRenderState_AlphaToCoverage) != 0;
    desc.mbEnable = Get(words, eRenderState_BlendEnable) != 0;
    desc.mSrcColor = FactorOf(Get(words, eRenderState_SrcBlend));
    desc.mDstColor = FactorOf(Get(words, eRenderState_DestBlend));
    desc.mColorOp = static_cast<int32_t>(Get(words, eRenderState_BlendOp)) + 1;
    // Separate alpha factors are used as stored. Otherwise the alpha half is derived from the
    // colour half: a stored source factor of 2 becomes device factor 3 for colour and 5 for alpha.
    if (Get(words, eRenderState_SeparateAlphaBlend) != 0) {
        desc.mSrcAlpha = FactorOf(Get(words, eRenderState_SrcBlendAlpha));
        desc.mDstAlpha = FactorOf(Get(words, eRenderState_DestBlendAlpha));
        desc.mAlphaOp = static_cast<int32_t>(Get(words, eRenderState_BlendOpAlpha)) + 1;
    } else {
        desc.mSrcAlpha = AlphaBlendFactorFor(desc.mSrcColor);
        desc.mDstAlpha = AlphaBlendFactorFor(desc.mDstColor);
        desc.mAlphaOp = desc.mColorOp;
    }
    desc.mWriteMask = Get(words, eRenderState_ColorWriteMask);
    return desc;
}

// The stencil reference is not part of the description; BindRenderState passes it to SetStates
// instead, which lets one depth-stencil object serve all references.
GFXDepthDesc GFXStateCache::DecodeDepth(const uint32_t* words) {
    GFXDepthDesc desc;
    desc.mbDepthTest = Get(words, eRenderState_DepthTest) != 0;
    desc.mbDepthWrite = Get(words, eRenderState_DepthWrite) != 0;
    desc.mDepthCompare =
        CompareOf(Get(words, eRenderState_DepthFunc), Get(words, eRenderState_InvertDepth) != 0);
    desc.mbStencil = Get(words, eRenderState_StencilEnable) != 0;
    desc.mStencilReadMask = static_cast<uint8_t>(Get(words, eRenderState_StencilReadMask));
    desc.mStencilWriteMask = static_cast<uint8_t>(Get(words, eRenderState_StencilWriteMask));
    desc.mStencilFail = static_cast<int32_t>(Get(words, eRenderState_StencilFailOp)) + 1;
    desc.mStencilDepthFail = static_cast<int32_t>(Get(words, eRenderState_StencilDepthFailOp)) + 1;
    desc.mStencilPass = static_cast<int32_t>(Get(words, eRenderState_StencilPassOp)) + 1;
    // The stencil test compares stencil values, not depths, so InvertDepth has no effect on it.
    desc.mStencilCompare = CompareOf(Get(words, eRenderState_StencilFunc), false);
    return desc;
}

void GFXStateCache::BindRenderState(const K4RenderStateBlock& state, uint64_t scissor) {
    // This stands before the early return below so that a new scissor takes effect even when the
    // state words have not changed.
    if (scissor != mLastScissor) {
        const int32_t x = static_cast<int32_t>(scissor & 0xFFFF);
        const int32_t y = static_cast<int32_t>(scissor >> 16 & 0xFFFF);
        const int32_t width = static_cast<int32_t>(scissor >> 32 & 0xFFFF);
        const int32_t height = static_cast<int32_t>(scissor >> 48 & 0xFFFF);
        // The device takes right and bottom edges, not sizes: left 10 with width 300 gives right
        // 310.
        mDevice.SetScissor(x, y, x + width, y + height);
        mLastScissor = scissor;
    }
    const uint32_t words[3] = {state.mData[0], state.mData[1], state.mData[2]};
    // The full words are compared, stencil reference included, so a change of reference alone
    // still reaches SetStates.
    if (std::equal(words, words + 3, mLastState)) {
        return;
    }
    uint32_t masked[3] = {words[0], words[1], words[2]};
    RenderStateFields::ClearField(masked, eRenderState_StencilRef);
    // Starting from a 64-bit value keeps the sum from wrapping. The sum ignores word order, so {1,
    // 2, 3} and {3, 2, 1} both give 6.
    const uint64_t key = uint64_t{masked[0]} + masked[1] + masked[2];
    GFXRenderStateRecord* it =
        std::lower_bound(mStates.begin(), mStates.end(), key,
                         [](const GFXRenderStateRecord& entry, uint64_t k) { return entry.mSortKey < k; });
    GFXRenderStateRecord* found = it;
    // Steps through the run of entries with an equal key until all three words match. Leaving the
    // run, or reaching the end, means the state has not been made yet.
    while (found != mStates.end() && found->mSortKey == key &&
           !std::equal(masked, masked + 3, found->mStateWords)) {
        ++found;
    }
    if (found == mStates.end() || found->mSortKey != key) {
        GFXRenderStateRecord entry;
        entry.mpRasterizerState = mDevice.CreateRasterState(DecodeRaster(masked));
        entry.mpBlendState = mDevice.CreateBlendState(DecodeBlend(masked));
        entry.mpDepthStencilState = mDevice.CreateDepthState(DecodeDepth(masked));
        std::copy(masked, masked + 3, entry.mStateWords);
        entry.mSortKey = key;
        // The three objects are kept together or not at all. Recording the words even on failure
        // stops repeated binds of the same state from retrying the creation; another state or
        // InvalidateRenderState allows a new attempt. Until then the device keeps what was bound
        // before.
        if (!entry.mpRasterizerState || !entry.mpBlendState || !entry.mpDepthStencilState) {
            mDevice.Release(entry.mpRasterizerState);
            mDevice.Release(entry.mpBlendState);
            mDevice.Release(entry.mpDepthStencilState);
            std::copy(words, words + 3, mLastState);
            return;
        }
        // Appended, then moved into its sorted place.
        const std::ptrdiff_t at = it - mStates.begin();
        mStates.Push(entry);
        // The place is kept as an index because growing the array may move its elements. With keys
        // {4, 9} and a new 6, the index is 1: the push gives {4, 9, 6} and the rotation {4, 6, 9}.
        std::rotate(mStates.begin() + at, mStates.end() - 1, mStates.end());
        found = mStates.begin() + at;
    }
    // The reference is read from the original words, because the masked copy has it cleared.
    mDevice.SetStates(found->mpBlendState, found->mpRasterizerState, found->mpDepthStencilState,
                      RenderStateFields::GetField(words, eRenderState_StencilRef));
    mbBoundAny = true;
    std::copy(words, words + 3, mLastState);
}

uint32_t GFXStateCache::ComposeSamplerWord(uint32_t samplerWord, uint32_t filterQuality, bool comparison) {
    uint32_t word = samplerWord;
    // Quality enters the key only for words with the filter bit 0x100, so unfiltered samplers
    // share one object at all quality levels. Word 0x100 with quality 1 becomes 0x20000100, or
    // 0x30000100 with comparison.
    if ((samplerWord & 0x100) != 0) {
        word |= (filterQuality & 3) << 29;
    }
    if (comparison) {
        word |= 1u << 28;
    }
    return word;
}

GFXSamplerDesc GFXStateCache::DecodeSampler(uint32_t word) {
    GFXSamplerDesc desc;
    // 0 clamp, 1 wrap, 2 border -> the device's 3 clamp, 1 wrap, 4 border.
    static constexpr int32_t kAddress[16] = {3, 1, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    desc.mAddressU = kAddress[word & 0xF];
    desc.mAddressV = kAddress[word >> 4 & 0xF];
    desc.mAddressW = 3;
    // The eight-bit field counts quarter levels towards sharper mips: 8 gives -2.0 and the largest
    // value, 255, gives -63.75.
    desc.mMipLodBias = static_cast<float>(word >> 14 & 0xFF) * -0.25f;
    const float border = (word >> 9 & 0xF) == 1 ? 1.0f : 0.0f;
    for (float& channel : desc.mBorderColor) {
        channel = border;
    }
    desc.mMaxAnisotropy = 0;
    const bool filtered = (word & 0x100) != 0;
    const bool comparison = (word & (1u << 28)) != 0;
    if (!filtered) {
        desc.mFilter = 0;
    } else if (!comparison && (word >> 29 & 3) == 1) {
        desc.mFilter = 3;
        desc.mMaxAnisotropy = 16;
    } else {
        desc.mFilter = 2;
    }
    desc.mCompare = comparison ? GFXCompare::Less : GFXCompare::Never;
    return desc;
}

// Keys are unique here, so one comparison after the search settles a hit. A failed creation
// returns an empty sampler and stores nothing, so the next call with that word tries again.
GFXSampler GFXStateCache::GetSamplerState(uint32_t bindWord) {
    GFXSamplerStateRecord* it = std::lower_bound(
        mSamplers.begin(), mSamplers.end(), bindWord,
        [](const GFXSamplerStateRecord& entry, uint32_t word) { return entry.mSamplerKey < word; });
    if (it != mSamplers.end() && it->mSamplerKey == bindWord) {
        return it->mpSamplerState;
    }
    const GFXSampler sampler = mDevice.CreateSampler(DecodeSampler(bindWord));
    if (sampler) {
        const std::ptrdiff_t at = it - mSamplers.begin();
        GFXSamplerStateRecord record;
        record.mpSamplerState = sampler;
        record.mSamplerKey = bindWord;
        mSamplers.Push(record);
        std::rotate(mSamplers.begin() + at, mSamplers.end() - 1, mSamplers.end());
    }
    return sampler;
}
