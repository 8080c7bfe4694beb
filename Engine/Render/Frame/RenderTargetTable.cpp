/*
 * Turns constant row templates into the resolved descriptions of the fixed render targets. Build
 * reads the render configuration and the depth-of-field and bokeh preferences, settles the values
 * that depend on them, and writes one entry per row into a table indexed by id. Get then returns
 * entries by reference, and ComputeSize turns an entry's factors into pixels for a given viewport.
 * A changed setting therefore shows only after the next Build. The table is a plain global without
 * a lock, so Build must not run while another thread reads it.
 */
#include "Render/Frame/RenderTargetTable.h"

#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <cmath>
#include <limits>

namespace {

// What a row's format, size or flags follow besides the fixed values.
enum TargetFormatSource : int32_t {
    // Only Fixed rows take their own format number; for the other sources Build ignores it, and
    // those rows carry 0.
    eTargetFormat_Fixed = 0,
    eTargetFormat_HDR = 1,        // the HDR surface format's code
    eTargetFormat_DOF = 2,        // 7 at depth-of-field quality Medium or High, else 3
    eTargetFormat_OutlineSrc = 3, // 1 at level 0, else 15
};

// Only Fixed rows use their own factor; the others carry 0.0 and get theirs in Build.
enum TargetSizeSource : int32_t {
    eTargetSize_Fixed = 0,
    eTargetSize_DOF = 1,   // 0.25 Low, 0.5 Medium and High, else 1
    eTargetSize_Bokeh = 2, // 0.25 Low, 0.5 Medium, else 1
};

// ClearWhite wins over ClearOpaqueBlack should a row carry both. A row without flags follows the
// render scale and has multisample level 0, one mip and the entry's default clear colour.
enum TargetRowFlags : uint32_t {
    eTargetRow_Unscaled = 0x1,
    eTargetRow_ExtraValue1 = 0x2,
    eTargetRow_MultisampleFromAA = 0x4,
    eTargetRow_SampleCountFromLighting = 0x8,
    eTargetRow_ClearWhite = 0x10,       // clear colour (1, 1, 1, 1)
    eTargetRow_ClearOpaqueBlack = 0x20, // clear colour (0, 0, 0, 1)
    eTargetRow_FourMips = 0x40,
};

// mId, not the row's place in the array, selects the table slot that Build fills.
struct TargetRow {
    int32_t mId;
    const char* mpName;
    int32_t mFormat;
    TargetFormatSource mFormatSource;
    int32_t mExternal;
    float mSize;
    TargetSizeSource mSizeSource;
    uint32_t mFlags;
};

// Shared by ids 6 and 9. The other two rows of format 32 go without it: id 7 takes only the
// lighting flag and id 37 neither, so their extra value stays -1.
constexpr uint32_t kDepthFlags = eTargetRow_ExtraValue1 | eTargetRow_SampleCountFromLighting;
constexpr uint32_t kMSAAFlags = eTargetRow_MultisampleFromAA;

// Every described id in order; 63 and 64 are absent. The four new-glow targets have size 0:
// the glow quality in effect is always the old glow, which leaves them unsized.
constexpr TargetRow kTargetRows[] = {
    {0, "eRenderTargetID_BackBuffer", 3, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {1, "eRenderTargetID_BackBufferUnscaled", 3, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed,
     eTargetRow_Unscaled},
    {2, "eRenderTargetID_BackBufferHDR", 0, eTargetFormat_HDR, 0, 1.0f, eTargetSize_Fixed,
     eTargetRow_ExtraValue1},
    {3, "eRenderTargetID_BackBufferHDR_LinearDepth", 7, eTargetFormat_Fixed, 0, 1.0f, eTargetSize_Fixed, 0},
    {4, "eRenderTargetID_BackBufferHDR_TAAOutput", 0, eTargetFormat_HDR, 0, 1.0f, eTargetSize_Fixed, 0},
    {5, "eRenderTargetID_BackBufferHDRResolved", 0, eTargetFormat_HDR, 0, 1.0f, eTargetSize_Fixed,
     eTargetRow_FourMips},
    {6, "eRenderTargetID_DepthBuffer", 32, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, kDepthFlags},
    {7, "eRenderTargetID_DepthBufferUnscaled", 32, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed,
     eTargetRow_Unscaled | eTargetRow_SampleCountFromLighting},
    {8, "eRenderTargetID_BackBufferHDR_MSAA", 0, eTargetFormat_HDR, 0, 1.0f, eTargetSize_Fixed,
     eTargetRow_ExtraValue1 | kMSAAFlags},
    {9, "eRenderTargetID_DepthBuffer_MSAA", 32, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed,
     kDepthFlags | kMSAAFlags},
    {10, "eRenderTargetID_GBuffer0_MSAA", 1, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, kMSAAFlags},
    {11, "eRenderTargetID_GBuffer1_MSAA", 10, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, kMSAAFlags},
    {12, "eRenderTargetID_Velocity_MSAA", 21, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, kMSAAFlags},
    {13, "eRenderTargetID_GlowIntensity_MSAA", 12, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed,
     kMSAAFlags},
    {14, "eRenderTargetID_GBuffer0", 1, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {15, "eRenderTargetID_GBuffer0Quarter", 1, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed, 0},
    {16, "eRenderTargetID_GBuffer1", 10, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {17, "eRenderTargetID_DeferredDecalBuffer0", 3, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {18, "eRenderTargetID_DeferredDecalBuffer1", 2, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {19, "eRenderTargetID_Velocity", 21, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {20, "eRenderTargetID_VelocityQuarter", 21, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed, 0},
    {21, "eRenderTargetID_GlowIntensity", 12, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {22, "eRenderTargetID_GlowIntensityResolved", 12, eTargetFormat_Fixed, 0, 1.0f, eTargetSize_Fixed, 0},
    {23, "eRenderTargetID_LinearDepth", 17, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {24, "eRenderTargetID_LinearDepthMax", 17, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {25, "eRenderTargetID_AlphaMeshLinearDepth", 19, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {26, "eRenderTargetID_DeferredLight0", 1, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {27, "eRenderTargetID_DeferredLight1", 7, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {28, "eRenderTargetID_DeferredLightQuarter0", 1, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed, 0},
    {29, "eRenderTargetID_DeferredLightQuarter1", 7, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed, 0},
    {30, "eRenderTargetID_DeferredShadows", 1, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed,
     eTargetRow_ClearWhite},
    {31, "eRenderTargetID_DeferredModulatedShadows", 12, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed,
     eTargetRow_ClearWhite},
    {32, "eRenderTargetID_DeferredShadowsQuarter", 1, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed,
     eTargetRow_ClearWhite},
    {33, "eRenderTargetID_DeferredModulatedShadowsQuarter", 12, eTargetFormat_Fixed, 1, 0.5f,
     eTargetSize_Fixed, eTargetRow_ClearWhite},
    {34, "eRenderTargetID_DebugOverlayColor", 3, eTargetFormat_Fixed, 1, 1.0f, eTargetSize_Fixed, 0},
    {35, "eRenderTargetID_DebugOverlayColorQuarter", 3, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed, 0},
    {36, "eRenderTargetID_BackBufferQuarter", 3, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed,
     eTargetRow_ClearOpaqueBlack},
    {37, "eRenderTargetID_DepthBufferQuarter", 32, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed, 0},
    {38, "eRenderTargetID_LinearDepthQuarter", 17, eTargetFormat_Fixed, 1, 0.5f, eTargetSize_Fixed, 0},
    {39, "eRenderTargetID_OutlineSrc", 1, eTargetFormat_Fixed, 0, 1.0f, eTargetSize_Fixed, 0},
    {40, "eRenderTargetID_OutlineSrcQuarter", 0, eTargetFormat_OutlineSrc, 0, 0.5f, eTargetSize_Fixed, 0},
    {41, "eRenderTargetID_Outline", 1, eTargetFormat_Fixed, 0, 0.5f, eTargetSize_Fixed, 0},
    {42, "eRenderTargetID_OutlineBlur1x", 1, eTargetFormat_Fixed, 0, 0.25f, eTargetSize_Fixed, 0},
    {43, "eRenderTargetID_OutlineBlur2x", 1, eTargetFormat_Fixed, 0, 0.125f, eTargetSize_Fixed, 0},
    {44, "eRenderTargetID_OutlineBlur3x", 1, eTargetFormat_Fixed, 0, 0.0625f, eTargetSize_Fixed, 0},
    {45, "eRenderTargetID_BrushOffset", 14, eTargetFormat_Fixed, 0, 1.0f, eTargetSize_Fixed, 0},
    {46, "eRenderTargetID_GlowBlur1x", 3, eTargetFormat_Fixed, 0, 0.5f, eTargetSize_Fixed, 0},
    {47, "eRenderTargetID_GlowBlur2x", 3, eTargetFormat_Fixed, 0, 0.25f, eTargetSize_Fixed, 0},
    {48, "eRenderTargetID_GlowBlur3x", 3, eTargetFormat_Fixed, 0, 0.125f, eTargetSize_Fixed, 0},
    {49, "eRenderTargetID_GlowBlur4x", 3, eTargetFormat_Fixed, 0, 0.0625f, eTargetSize_Fixed, 0},
    {50, "eRenderTargetID_NewGlowBuffer", 3, eTargetFormat_Fixed, 0, 0.0f, eTargetSize_Fixed, 0},
    {51, "eRenderTargetID_NewGlowBlur1x", 3, eTargetFormat_Fixed, 0, 0.0f, eTargetSize_Fixed, 0},
    {52, "eRenderTargetID_NewGlowBlur2x", 3, eTargetFormat_Fixed, 0, 0.0f, eTargetSize_Fixed, 0},
    {53, "eRenderTargetID_NewGlowBlur3x", 3, eTargetFormat_Fixed, 0, 0.0f, eTargetSize_Fixed, 0},
    {54, "eRenderTargetID_DepthOfField", 0, eTargetFormat_DOF, 0, 1.0f, eTargetSize_Fixed, 0},
    {55, "eRenderTargetID_DofBlur1x", 0, eTargetFormat_DOF, 0, 0.5f, eTargetSize_Fixed, 0},
    {56, "eRenderTargetID_DofBlur2x", 0, eTargetFormat_DOF, 0, 0.25f, eTargetSize_Fixed, 0},
    {57, "eRenderTargetID_DofBlur3x", 0, eTargetFormat_DOF, 0, 0.125f, eTargetSize_Fixed, 0},
    {58, "eRenderTargetID_NewDepthOfFieldHalf", 0, eTargetFormat_DOF, 0, 0.5f, eTargetSize_Fixed, 0},
    {59, "eRenderTargetID_NewDofNearH", 0, eTargetFormat_DOF, 0, 0.0f, eTargetSize_DOF, 0},
    {60, "eRenderTargetID_NewDofNearV", 0, eTargetFormat_DOF, 0, 0.0f, eTargetSize_DOF, 0},
    {61, "eRenderTargetID_NewDofFarH1x", 0, eTargetFormat_DOF, 0, 0.0f, eTargetSize_DOF, 0},
    {62, "eRenderTargetID_NewDofFarV1x", 0, eTargetFormat_DOF, 0, 0.0f, eTargetSize_DOF, 0},
    {65, "eRenderTargetID_Bokeh", 0, eTargetFormat_DOF, 0, 0.0f, eTargetSize_Bokeh, 0},
    {66, "eRenderTargetID_RadialBlur", 1, eTargetFormat_Fixed, 0, 0.5f, eTargetSize_Fixed, 0},
    {67, "eRenderTargetID_SMAA_Edges", 1, eTargetFormat_Fixed, 0, 1.0f, eTargetSize_Fixed, 0},
    {68, "eRenderTargetID_SMAA_Blend", 1, eTargetFormat_Fixed, 0, 1.0f, eTargetSize_Fixed, 0},
    {69, "eRenderTargetID_SSLines", 13, eTargetFormat_Fixed, 0, 1.0f, eTargetSize_Fixed, 0},
};
// This checks the number of rows only, 70 - 2 = 68. A repeated id would pass while another went
// missing, and in Build the later row would overwrite the earlier.
static_assert(sizeof(kTargetRows) / sizeof(kTargetRows[0]) == eRenderTargetID_FixedCount - 2,
              "every fixed id but 63 and 64 has a row");

// The depth-of-field and bokeh quality values (0 disabled, 1 low, 2 medium, 3 high).
constexpr int32_t kTargetQualityLow = 1;
constexpr int32_t kTargetQualityMedium = 2;
constexpr int32_t kTargetQualityHigh = 3;

// Entries hold their defaults until the first Build, and 63 and 64 keep them afterwards; the
// registry recognises such entries by their null name.
RenderTargetTableEntry gTargetTable[eRenderTargetID_FixedCount];
// The shared answer for ids out of range, which lets Get return a reference in every case.
const RenderTargetTableEntry kNoTargetEntry;

// Level n stands for 2 to the power n samples, so type 7 gives 2, four samples. Types 3 to 5 and 6
// to 8 run through the same three levels; every other type gives 0, a single sample.
int32_t MultisampleLevelOf(int32_t antiAliasingType) {
    switch (antiAliasingType) {
    case 3:
    case 6:
        return 1;
    case 4:
    case 7:
        return 2;
    case 5:
    case 8:
        return 3;
    default:
        return 0;
    }
}

// A viewport side times a factor, truncated toward zero; 0 when the product is not a finite
// value in the int range.
int32_t ScaledTargetSide(int32_t side, float factor, float scale) {
    const float size = static_cast<float>(side) * factor * scale;
    // The negated comparison also catches NaN, for which every comparison is false. As a float the
    // int maximum rounds up to 2147483648, which no longer fits, so the upper test has to turn
    // away equality too; casting such a value would be undefined.
    if (!(size >= 0.0f) || size >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
        return 0;
    }
    // For example 1080 * 0.0625 * 1.0 is 67.5 and becomes 67.
    return static_cast<int32_t>(size);
}

} // namespace

// Choice 3 and every unknown one share code 10, so an unexpected setting still gives the HDR rows
// a format.
int32_t RenderTargetTable::HDRFormatCode(int32_t hdrSurfaceFormat) {
    switch (hdrSurfaceFormat) {
    case 1:
        return 3;
    case 2:
        return 6;
    case 3:
        return 10;
    case 4:
        return 7;
    default:
        return 10;
    }
}

// Everything that depends on settings is worked out before the loop, so the rows of one Build
// agree with each other. The level passed in matters in two places: the lighting mode behind the
// depth sample count, and the format of id 40.
void RenderTargetTable::Build(int32_t level) {
    const int32_t hdrFormat = HDRFormatCode(RenderConfig::GetHDRSurfaceFormat());
    const int32_t multisampleLevel = MultisampleLevelOf(RenderConfig::GetAntiAliasingType());
    const int32_t depthSampleCount = RenderConfig::GetLightingModeForQuality(level) != 1 ? 2 : 1;
    const int32_t dofQuality = RenderPreferenceValues::GetDOFQuality();
    const int32_t bokehQuality = RenderPreferenceValues::GetBokehQuality();
    const int32_t dofFormat = dofQuality == kTargetQualityMedium || dofQuality == kTargetQualityHigh ? 7 : 3;
    // Quality 0, or a value outside 1 to 3, leaves the factor at 1. At Medium the factor 0.5 gives
    // ids 59 to 62 a size of 960 x 540 for a 1920 x 1080 viewport at render scale 1.
    float dofSize = 1.0f;
    if (dofQuality == kTargetQualityLow) {
        dofSize = 0.25f;
    } else if (dofQuality == kTargetQualityMedium || dofQuality == kTargetQualityHigh) {
        dofSize = 0.5f;
    }
    // Unlike depth of field, High means full size here: the default quality 3 gives 1.0, while 2
    // gives 0.5.
    float bokehSize = 1.0f;
    if (bokehQuality == kTargetQualityLow) {
        bokehSize = 0.25f;
    } else if (bokehQuality == kTargetQualityMedium) {
        bokehSize = 0.5f;
    }

    for (const TargetRow& row : kTargetRows) {
        // A fresh entry for each row keeps values from leaking between rows: the clear colour, for
        // one, is set only for flagged rows and must otherwise be the default.
        RenderTargetTableEntry entry;
        entry.mpName = row.mpName;
        // There is no default case, so a new format source needs its own case here; without one
        // its rows would keep the entry's initial format.
        switch (row.mFormatSource) {
        case eTargetFormat_HDR:
            entry.mFormat = hdrFormat;
            break;
        case eTargetFormat_DOF:
            entry.mFormat = dofFormat;
            break;
        case eTargetFormat_OutlineSrc:
            // At level 0 the quarter outline source has format 1, the same as the full-size
            // source, id 39; at other levels the two differ.
            entry.mFormat = level == 0 ? 1 : 15;
            break;
        case eTargetFormat_Fixed:
            entry.mFormat = row.mFormat;
            break;
        }
        entry.mExternal = row.mExternal;
        if ((row.mFlags & eTargetRow_ClearWhite) != 0) {
            entry.mClearColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        } else if ((row.mFlags & eTargetRow_ClearOpaqueBlack) != 0) {
            entry.mClearColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        }
        entry.mClearDepth = 1.0f;
        entry.mClearStencil = 0;
        float size = row.mSize;
        if (row.mSizeSource == eTargetSize_DOF) {
            size = dofSize;
        } else if (row.mSizeSource == eTargetSize_Bokeh) {
            size = bokehSize;
        }
        entry.mWidthFactor = size;
        entry.mHeightFactor = size;
        // Flagged rows also get 0 when the anti-aliasing type has no multisampling, so they then
        // look like unflagged ones.
        entry.mMultisampleLevel = (row.mFlags & eTargetRow_MultisampleFromAA) != 0 ? multisampleLevel : 0;
        // Independent of the multisample level: id 9 carries both flags, so type 7 with a lighting
        // mode other than 1 gives it level 2 and a field of 2.
        entry.mSampleCountField =
            (row.mFlags & eTargetRow_SampleCountFromLighting) != 0 ? depthSampleCount : 1;
        entry.mExtraValue = (row.mFlags & eTargetRow_ExtraValue1) != 0 ? 1 : -1;
        entry.mMipLevels = (row.mFlags & eTargetRow_FourMips) != 0 ? 4 : 1;
        entry.mbScaled = (row.mFlags & eTargetRow_Unscaled) != 0 ? 0 : 1;
        gTargetTable[row.mId] = entry;
    }
}

// The reference points into the table itself, so what it shows changes at the next Build; copy the
// entry to keep it. An id in range can still yield an undescribed entry.
const RenderTargetTableEntry& RenderTargetTable::Get(int32_t id) {
    if (id < 0 || id >= eRenderTargetID_FixedCount) {
        return kNoTargetEntry;
    }
    return gTargetTable[id];
}

void RenderTargetTable::ComputeSize(const RenderTargetTableEntry& entry, int32_t viewportWidth,
                                    int32_t viewportHeight, float renderScale, int32_t mipLevel,
                                    int32_t& width, int32_t& height) {
    // Unscaled rows, ids 1 and 7, ignore the render scale: at 1920 x 1080 and scale 0.5, id 1
    // stays 1920 x 1080 while id 0 becomes 960 x 540.
    const float scale = entry.mbScaled != 0 ? renderScale : 1.0f;
    width = ScaledTargetSide(viewportWidth, entry.mWidthFactor, scale);
    height = ScaledTargetSide(viewportHeight, entry.mHeightFactor, scale);
    // After 31 halvings every int side is 1; more levels change nothing.
    const int32_t halvings = mipLevel < 0 ? 0 : (mipLevel > 31 ? 31 : mipLevel);
    // At mip 2 a side of 67 goes to 33 and then 16. The floor of 1 comes with the halving, so at
    // level 0 a side of 0 stays 0.
    for (int32_t mip = 0; mip < halvings; ++mip) {
        width = width / 2 < 2 ? 1 : width / 2;
        height = height / 2 < 2 ? 1 : height / 2;
    }
}

// Decides from the type passed in, whereas the sample level of id 8 comes from the configured type
// at the last Build; the two agree only when the caller passes that same type.
int32_t RenderTargetTable::GetSceneColorTarget(int32_t antiAliasingType) {
    return RenderConfig::IsMultisampledAntiAliasingType(antiAliasingType) ? eRenderTargetID_BackBufferHDR_MSAA
                                                                          : eRenderTargetID_BackBufferHDR;
}
