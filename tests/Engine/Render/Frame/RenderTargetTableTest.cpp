// The fixed render-target descriptions: the whole table at level 0 with the default
// preferences, written out by hand; what the level, the HDR surface format, the anti-aliasing
// type and the depth-of-field and bokeh qualities change; sizes for a viewport, mip levels and
// the render scale; the scene colour target.
#include "Render/Frame/RenderTargetTable.h"

#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace render_target_table_test {

// Preferences and the render config are shared static state, so a value set by one test would
// still be there for the next. Each test therefore starts from reset preferences and a newly
// created config, whatever order the tests run in, and may change both without restoring them
// itself.
class RenderTargetTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences go back to their defaults before the config is created, so that a config
        // built from them starts at the state kLevel0Targets describes.
        RenderPreferenceValues::Reset();
        RenderConfig::Create();
    }
    void TearDown() override {
        // Teardown mirrors the setup: the config goes first, while the preferences still hold what
        // the test gave them, and then the preferences are reset.
        RenderConfig::Destroy();
        RenderPreferenceValues::Reset();
    }
};

// One described id: name, format, external, size factor, and the fields that are not the usual
// ones (multisample level 0, sample-count field 1, extra value -1, 1 mip level, scaled, clear
// colour (0, 0, 0, 0)).
struct ExpectedTarget {
    // Rows are filled by position, so the order of these fields is part of the table. A row that
    // sets a late field must also spell out the ones before it: id 30 writes 0, 1, -1, 1, 1 only
    // to reach its clear colour. A field inserted in the middle would shift the values of such
    // rows.
    int32_t mId;
    const char* mpName;
    int32_t mFormat;
    int32_t mExternal;
    // One number serves both axes, as ExpectEntry compares it with the width and the height
    // factor. The values used are zero or powers of two, which a float holds exactly, so exact
    // comparison is sound. With 0 the target has no size of its own: ids 50 to 53.
    float mSize;
    int32_t mMultisampleLevel = 0;
    int32_t mSampleCountField = 1;
    int32_t mExtraValue = -1;
    int32_t mMipLevels = 1;
    // With 0 the render scale is left out: ids 1 and 7 keep 1280x720 at scale 0.5, where id 0
    // shrinks to 640x360.
    uint8_t mbScaled = 1;
    Color mClearColor = Color();
};

constexpr Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
// Differs from the default clear colour in alpha alone, which is why ExpectEntry compares all four
// channels.
constexpr Color kOpaqueBlack(0.0f, 0.0f, 0.0f, 1.0f);

// Level 0, HDR surface format 0 (code 10), anti-aliasing 7 (multisample level 2), depth of
// field Medium (format 7, size 0.5), bokeh High (size 1).
const ExpectedTarget kLevel0Targets[] = {
    {0, "eRenderTargetID_BackBuffer", 3, 1, 1.0f},
    {1, "eRenderTargetID_BackBufferUnscaled", 3, 1, 1.0f, 0, 1, -1, 1, 0},
    {2, "eRenderTargetID_BackBufferHDR", 10, 0, 1.0f, 0, 1, 1},
    {3, "eRenderTargetID_BackBufferHDR_LinearDepth", 7, 0, 1.0f},
    {4, "eRenderTargetID_BackBufferHDR_TAAOutput", 10, 0, 1.0f},
    {5, "eRenderTargetID_BackBufferHDRResolved", 10, 0, 1.0f, 0, 1, -1, 4},
    {6, "eRenderTargetID_DepthBuffer", 32, 1, 1.0f, 0, 1, 1},
    {7, "eRenderTargetID_DepthBufferUnscaled", 32, 1, 1.0f, 0, 1, -1, 1, 0},
    {8, "eRenderTargetID_BackBufferHDR_MSAA", 10, 0, 1.0f, 2, 1, 1},
    {9, "eRenderTargetID_DepthBuffer_MSAA", 32, 1, 1.0f, 2, 1, 1},
    {10, "eRenderTargetID_GBuffer0_MSAA", 1, 1, 1.0f, 2},
    {11, "eRenderTargetID_GBuffer1_MSAA", 10, 1, 1.0f, 2},
    {12, "eRenderTargetID_Velocity_MSAA", 21, 1, 1.0f, 2},
    {13, "eRenderTargetID_GlowIntensity_MSAA", 12, 1, 1.0f, 2},
    {14, "eRenderTargetID_GBuffer0", 1, 1, 1.0f},
    {15, "eRenderTargetID_GBuffer0Quarter", 1, 1, 0.5f},
    {16, "eRenderTargetID_GBuffer1", 10, 1, 1.0f},
    {17, "eRenderTargetID_DeferredDecalBuffer0", 3, 1, 1.0f},
    {18, "eRenderTargetID_DeferredDecalBuffer1", 2, 1, 1.0f},
    {19, "eRenderTargetID_Velocity", 21, 1, 1.0f},
    {20, "eRenderTargetID_VelocityQuarter", 21, 1, 0.5f},
    {21, "eRenderTargetID_GlowIntensity", 12, 1, 1.0f},
    {22, "eRenderTargetID_GlowIntensityResolved", 12, 0, 1.0f},
    {23, "eRenderTargetID_LinearDepth", 17, 1, 1.0f},
    {24, "eRenderTargetID_LinearDepthMax", 17, 1, 1.0f},
    {25, "eRenderTargetID_AlphaMeshLinearDepth", 19, 1, 1.0f},
    {26, "eRenderTargetID_DeferredLight0", 1, 1, 1.0f},
    {27, "eRenderTargetID_DeferredLight1", 7, 1, 1.0f},
    {28, "eRenderTargetID_DeferredLightQuarter0", 1, 1, 0.5f},
    {29, "eRenderTargetID_DeferredLightQuarter1", 7, 1, 0.5f},
    {30, "eRenderTargetID_DeferredShadows", 1, 1, 1.0f, 0, 1, -1, 1, 1, kWhite},
    {31, "eRenderTargetID_DeferredModulatedShadows", 12, 1, 1.0f, 0, 1, -1, 1, 1, kWhite},
    {32, "eRenderTargetID_DeferredShadowsQuarter", 1, 1, 0.5f, 0, 1, -1, 1, 1, kWhite},
    {33, "eRenderTargetID_DeferredModulatedShadowsQuarter", 12, 1, 0.5f, 0, 1, -1, 1, 1, kWhite},
    {34, "eRenderTargetID_DebugOverlayColor", 3, 1, 1.0f},
    {35, "eRenderTargetID_DebugOverlayColorQuarter", 3, 1, 0.5f},
    {36, "eRenderTargetID_BackBufferQuarter", 3, 1, 0.5f, 0, 1, -1, 1, 1, kOpaqueBlack},
    {37, "eRenderTargetID_DepthBufferQuarter", 32, 1, 0.5f},
    {38, "eRenderTargetID_LinearDepthQuarter", 17, 1, 0.5f},
    {39, "eRenderTargetID_OutlineSrc", 1, 0, 1.0f},
    {40, "eRenderTargetID_OutlineSrcQuarter", 1, 0, 0.5f},
    {41, "eRenderTargetID_Outline", 1, 0, 0.5f},
    {42, "eRenderTargetID_OutlineBlur1x", 1, 0, 0.25f},
    {43, "eRenderTargetID_OutlineBlur2x", 1, 0, 0.125f},
    {44, "eRenderTargetID_OutlineBlur3x", 1, 0, 0.0625f},
    {45, "eRenderTargetID_BrushOffset", 14, 0, 1.0f},
    {46, "eRenderTargetID_GlowBlur1x", 3, 0, 0.5f},
    {47, "eRenderTargetID_GlowBlur2x", 3, 0, 0.25f},
    {48, "eRenderTargetID_GlowBlur3x", 3, 0, 0.125f},
    {49, "eRenderTargetID_GlowBlur4x", 3, 0, 0.0625f},
    {50, "eRenderTargetID_NewGlowBuffer", 3, 0, 0.0f},
    {51, "eRenderTargetID_NewGlowBlur1x", 3, 0, 0.0f},
    {52, "eRenderTargetID_NewGlowBlur2x", 3, 0, 0.0f},
    {53, "eRenderTargetID_NewGlowBlur3x", 3, 0, 0.0f},
    {54, "eRenderTargetID_DepthOfField", 7, 0, 1.0f},
    {55, "eRenderTargetID_DofBlur1x", 7, 0, 0.5f},
    {56, "eRenderTargetID_DofBlur2x", 7, 0, 0.25f},
    {57, "eRenderTargetID_DofBlur3x", 7, 0, 0.125f},
    {58, "eRenderTargetID_NewDepthOfFieldHalf", 7, 0, 0.5f},
    {59, "eRenderTargetID_NewDofNearH", 7, 0, 0.5f},
    {60, "eRenderTargetID_NewDofNearV", 7, 0, 0.5f},
    {61, "eRenderTargetID_NewDofFarH1x", 7, 0, 0.5f},
    {62, "eRenderTargetID_NewDofFarV1x", 7, 0, 0.5f},
    {65, "eRenderTargetID_Bokeh", 7, 0, 1.0f},
    {66, "eRenderTargetID_RadialBlur", 1, 0, 0.5f},
    {67, "eRenderTargetID_SMAA_Edges", 1, 0, 1.0f},
    {68, "eRenderTargetID_SMAA_Blend", 1, 0, 1.0f},
    {69, "eRenderTargetID_SSLines", 13, 0, 1.0f},
};

// Compares every field with EXPECT rather than ASSERT, so one run reports all the differences of
// an entry. Clear depth 1 and stencil 0 are written here and not in the rows because they hold for
// every described id.
void ExpectEntry(const RenderTargetTableEntry& entry, const ExpectedTarget& expected) {
    // The callers loop over many ids, and the trace adds the id to each failure message.
    SCOPED_TRACE(std::to_string(expected.mId));
    EXPECT_STREQ(entry.mpName, expected.mpName);
    EXPECT_EQ(entry.mFormat, expected.mFormat);
    EXPECT_EQ(entry.mExternal, expected.mExternal);
    EXPECT_EQ(entry.mClearColor.r, expected.mClearColor.r);
    EXPECT_EQ(entry.mClearColor.g, expected.mClearColor.g);
    EXPECT_EQ(entry.mClearColor.b, expected.mClearColor.b);
    EXPECT_EQ(entry.mClearColor.a, expected.mClearColor.a);
    EXPECT_EQ(entry.mClearDepth, 1.0f);
    EXPECT_EQ(entry.mClearStencil, 0);
    EXPECT_EQ(entry.mWidthFactor, expected.mSize);
    EXPECT_EQ(entry.mHeightFactor, expected.mSize);
    EXPECT_EQ(entry.mMultisampleLevel, expected.mMultisampleLevel);
    EXPECT_EQ(entry.mSampleCountField, expected.mSampleCountField);
    EXPECT_EQ(entry.mExtraValue, expected.mExtraValue);
    EXPECT_EQ(entry.mMipLevels, expected.mMipLevels);
    EXPECT_EQ(entry.mbScaled, expected.mbScaled);
}

// An empty entry is zeroed, which is not the same as a row of defaults: a described id has clear
// depth 1, sample-count field 1 and extra value -1 unless its row says otherwise, while here all
// three must be 0.
bool IsEmptyEntry(const RenderTargetTableEntry& entry) {
    return entry.mpName == nullptr && entry.mFormat == 0 && entry.mExternal == 0 &&
           entry.mClearColor.a == 0.0f && entry.mClearDepth == 0.0f && entry.mWidthFactor == 0.0f &&
           entry.mHeightFactor == 0.0f && entry.mMultisampleLevel == 0 && entry.mSampleCountField == 0 &&
           entry.mExtraValue == 0 && entry.mMipLevels == 0 && entry.mbScaled == 0;
}

TEST_F(RenderTargetTableTest, TheWholeTableAtLevelZeroWithTheDefaultPreferences) {
    // The expected rows hold for level 0 only. At another level, stopping here gives one clear
    // failure instead of a mismatch in many rows.
    ASSERT_EQ(RenderConfig::GetQualityLevel(), 0);
    for (const ExpectedTarget& expected : kLevel0Targets) {
        ExpectEntry(RenderTargetTable::Get(expected.mId), expected);
    }
    // 63 and 64 describe nothing, nor does any id outside the fixed range.
    for (int32_t id : {63, 64, -1, 70, 1000, std::numeric_limits<int32_t>::min()}) {
        EXPECT_TRUE(IsEmptyEntry(RenderTargetTable::Get(id))) << id;
    }
}

// Level 4 lights in mode 0: the three depth buffers carry sample-count field 2; the quarter
// outline source takes format 15; anti-aliasing 7 becomes 9 there, so nothing multisamples.
TEST_F(RenderTargetTableTest, LevelFourChangesTheDepthBuffersAndTheOutlineSource) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(4));
    // New answers or preferences are followed by a rebuild before the table is read, here and in
    // the tests below that change them.
    RenderConfig::RebuildFrameTables();
    for (const ExpectedTarget& expected : kLevel0Targets) {
        // Works on a copy, so the level 0 rows stay the baseline and every field not changed below
        // is still checked for being unchanged.
        ExpectedTarget atFour = expected;
        // The quarter depth buffer, id 37, has format 32 as well but is not among the three: it
        // keeps sample-count field 1.
        if (expected.mId == 6 || expected.mId == 7 || expected.mId == 9) {
            atFour.mSampleCountField = 2;
        }
        // Only the quarter source moves, from format 1 to 15. The full-size source, id 39, must
        // stay at 1.
        if (expected.mId == eRenderTargetID_OutlineSrcQuarter) {
            atFour.mFormat = 15;
        }
        if (expected.mId >= 8 && expected.mId <= 13) {
            atFour.mMultisampleLevel = 0;
        }
        ExpectEntry(RenderTargetTable::Get(expected.mId), atFour);
    }
    // Level 1 and 3 light in mode 1 but are not level 0.
    for (int32_t level : {1, 3}) {
        // These levels separate the two rules: the depth buffer reads as at level 0 (field 1), yet
        // the outline source reads as at level 4 (format 15). One depends on the lighting mode,
        // the other on the level being 0 or not.
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(level));
        RenderConfig::RebuildFrameTables();
        EXPECT_EQ(RenderTargetTable::Get(eRenderTargetID_DepthBuffer).mSampleCountField, 1) << level;
        EXPECT_EQ(RenderTargetTable::Get(eRenderTargetID_OutlineSrcQuarter).mFormat, 15) << level;
    }
}

// Each HDR surface format changes exactly the four HDR colour targets.
TEST_F(RenderTargetTableTest, TheHDRSurfaceFormatChangesExactlyTheHDRTargets) {
    // Pairs of surface format and expected code. Both 5 and -1 fall back to 10, the code of format
    // 0. They come after 4, which gives 7, so a code left over from the previous round would show.
    const std::pair<int32_t, int32_t> formats[] = {{1, 3},  {2, 6},   {3, 10}, {4, 7},
                                                   {5, 10}, {-1, 10}, {0, 10}};
    for (const auto& [surface, code] : formats) {
        // No rebuild follows this call: the next Get must already give the new code.
        RenderConfig::SetHDRSurfaceFormat(surface);
        EXPECT_EQ(RenderTargetTable::HDRFormatCode(surface), code) << surface;
        for (const ExpectedTarget& expected : kLevel0Targets) {
            ExpectedTarget changed = expected;
            // The choice goes by id, not by the old code. Ids 11 and 16 also have format 10 but
            // must keep it: with surface format 1, id 2 turns to 3 while id 16 stays at 10.
            if (expected.mId == 2 || expected.mId == 4 || expected.mId == 5 || expected.mId == 8) {
                changed.mFormat = code;
            }
            ExpectEntry(RenderTargetTable::Get(expected.mId), changed);
        }
    }
}

// The effective anti-aliasing type sets the multisample level of ids 8 to 13 only.
TEST_F(RenderTargetTableTest, MultisampleLevelFollowsTheAntiAliasingType) {
    // Indexed by type: 3 to 5 give levels 1 to 3, 6 to 8 give them again, the rest give 0. Type 7
    // gives 2, the level in the baseline rows, and type 9 gives 0, which is why nothing
    // multisamples at level 4.
    const int32_t levels[] = {0, 0, 0, 1, 2, 3, 1, 2, 3, 0};
    for (int32_t type = 0; type < 10; ++type) {
        RenderPreferenceValues::SetAntiAliasingType(type);
        RenderConfig::RebuildFrameTables();
        for (int32_t id = 0; id < eRenderTargetID_FixedCount; ++id) {
            // Ids 63 and 64 need no exception, since an empty entry has level 0 too.
            const int32_t expected = id >= 8 && id <= 13 ? levels[type] : 0;
            EXPECT_EQ(RenderTargetTable::Get(id).mMultisampleLevel, expected)
                << "type " << type << " id " << id;
        }
    }
}

// Depth-of-field quality: the format of ids 54-62 and 65 and the size of ids 59-62; bokeh
// quality: the size of id 65.
TEST_F(RenderTargetTableTest, DepthOfFieldAndBokehQualities) {
    struct Case {
        int32_t mDOF;
        int32_t mBokeh;
        int32_t mFormat;
        float mDOFSize;
        float mBokehSize;
    };
    // Values outside 0 to 3 act like 0: both 4 and -1 give format 3 and size 1. Qualities 2 and 3
    // look the same for depth of field (format 7, size 0.5) and differ only in the bokeh size, 0.5
    // against 1.
    const Case cases[] = {
        {0, 0, 3, 1.0f, 1.0f}, {1, 1, 3, 0.25f, 0.25f}, {2, 2, 7, 0.5f, 0.5f},
        {3, 3, 7, 0.5f, 1.0f}, {4, 4, 3, 1.0f, 1.0f},   {-1, -1, 3, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        RenderPreferenceValues::SetDOFQuality(c.mDOF);
        RenderPreferenceValues::SetBokehQuality(c.mBokeh);
        RenderConfig::RebuildFrameTables();
        for (int32_t id : {54, 55, 56, 57, 58, 59, 60, 61, 62, 65}) {
            EXPECT_EQ(RenderTargetTable::Get(id).mFormat, c.mFormat) << c.mDOF << " id " << id;
        }
        for (int32_t id : {59, 60, 61, 62}) {
            EXPECT_EQ(RenderTargetTable::Get(id).mWidthFactor, c.mDOFSize) << c.mDOF << " id " << id;
        }
        EXPECT_EQ(RenderTargetTable::Get(eRenderTargetID_Bokeh).mWidthFactor, c.mBokehSize) << c.mBokeh;
        // The quality changes this target's format but must leave its size alone.
        EXPECT_EQ(RenderTargetTable::Get(eRenderTargetID_DofBlur2x).mWidthFactor, 0.25f) << "fixed size";
    }
}

// A size is viewport times factor times scale, cut to an integer, then halved per mip level and
// held at 1 or more. For id 44 at 1280x720, 0.0625 gives 80x45; mip 1 gives 40x22, and mip 6 gives
// 1x1, where 45 would otherwise reach 0.
TEST_F(RenderTargetTableTest, SizesForAViewport) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t mId;
        int32_t mWidth, mHeight;
        float mScale;
        int32_t mMip;
        int32_t mOutWidth, mOutHeight;
    };
    // Mip 1000 needs a bound, because shifting an int by its width or more is undefined. So is
    // converting a NaN or a float too large for the int, hence the range check has to come before
    // the conversion. Each axis is judged alone: a width of -1280 gives 0 while the height stays
    // 720.
    const Case cases[] = {
        {eRenderTargetID_OutlineBlur3x, 1280, 720, 1.0f, 0, 80, 45},
        {eRenderTargetID_OutlineBlur3x, 1280, 720, 1.0f, 1, 40, 22},
        {eRenderTargetID_OutlineBlur3x, 1280, 720, 1.0f, 4, 5, 2},
        {eRenderTargetID_OutlineBlur3x, 1280, 720, 1.0f, 5, 2, 1},
        {eRenderTargetID_OutlineBlur3x, 1280, 720, 1.0f, 6, 1, 1},
        {eRenderTargetID_OutlineBlur3x, 1280, 720, 1.0f, 1000, 1, 1},
        {eRenderTargetID_BackBufferUnscaled, 1280, 720, 0.5f, 0, 1280, 720},
        {eRenderTargetID_DepthBufferUnscaled, 1280, 720, 0.5f, 0, 1280, 720},
        {eRenderTargetID_BackBuffer, 1280, 720, 0.5f, 0, 640, 360},
        {eRenderTargetID_BackBuffer, 1920, 1080, 720.0f / 1080.0f, 0, 1280, 720},
        {eRenderTargetID_BackBufferHDRResolved, 1280, 720, 1.0f, 3, 160, 90},
        {eRenderTargetID_GBuffer0Quarter, 1281, 721, 1.0f, 0, 640, 360}, // truncated
        {eRenderTargetID_BackBuffer, 1280, 720, 1.0f, -1, 1280, 720},    // no mip below 0
        {eRenderTargetID_NewGlowBuffer, 1280, 720, 1.0f, 0, 0, 0},       // unsized
        // A scale that gives no finite, non-negative int size leaves the target unsized.
        {eRenderTargetID_BackBuffer, 1280, 720, nan, 0, 0, 0},
        {eRenderTargetID_BackBuffer, 1280, 720, -1.0f, 0, 0, 0},
        {eRenderTargetID_BackBuffer, 1280, 720, 1e30f, 0, 0, 0},
        {eRenderTargetID_BackBuffer, 1280, 720, std::numeric_limits<float>::infinity(), 0, 0, 0},
        {eRenderTargetID_BackBuffer, -1280, 720, 1.0f, 0, 0, 720},
    };
    for (const Case& c : cases) {
        // No case expects -7, so an output that is never written fails even in the rows that
        // expect 0.
        int32_t width = -7;
        int32_t height = -7;
        RenderTargetTable::ComputeSize(RenderTargetTable::Get(c.mId), c.mWidth, c.mHeight, c.mScale, c.mMip,
                                       width, height);
        EXPECT_EQ(width, c.mOutWidth)
            << c.mId << " at " << c.mWidth << " scale " << c.mScale << " mip " << c.mMip;
        EXPECT_EQ(height, c.mOutHeight)
            << c.mId << " at " << c.mHeight << " scale " << c.mScale << " mip " << c.mMip;
    }
}

TEST_F(RenderTargetTableTest, SceneColorTargetOfEachAntiAliasingType) {
    // Types 3 to 8, the ones with a multisample level above 0, draw into id 8, the multisampled
    // HDR target; the others use id 2. The type is passed in, so this needs no preference change
    // or rebuild.
    const int32_t targets[] = {2, 2, 2, 8, 8, 8, 8, 8, 8, 2};
    for (int32_t type = 0; type < 10; ++type) {
        EXPECT_EQ(RenderTargetTable::GetSceneColorTarget(type), targets[type]) << type;
    }
    // Types below 0 or past the last one get the target without multisampling, as type 0 does.
    EXPECT_EQ(RenderTargetTable::GetSceneColorTarget(-1), eRenderTargetID_BackBufferHDR);
    EXPECT_EQ(RenderTargetTable::GetSceneColorTarget(100), eRenderTargetID_BackBufferHDR);
}

} // namespace render_target_table_test
