// The camera, object and simple-primitive constant blocks: every member at the word the
// constant layout table gives it, and the fills checked against values worked out by hand for a
// known camera (a view 10 units back along z, a hand-made right-handed projection with near 1
// and far 5, a 200 x 100 target with jitter), for inverted depth, decal fades, exposure with
// and without post effects, clip planes, the ambient-occlusion scales, a target of width 0, and
// the object and simple fills with their padding words left alone.
#include "Render/Frame/RenderConstants.h"

#include "Render/Device/RenderDevice.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace render_constants_test {

// Written into a block before a fill, so a word that still holds it afterwards was never written.
// Read as a float it is about -6.3e18, far from each value expected here, so a skipped float
// member also fails its value check.
constexpr uint32_t kSentinel = 0xDEADBEEFu;

// Reads one 32-bit word of a block by its word index, at byte 4 * word. The copy through memcpy
// keeps this legal whether the member there is a float or an integer. The index is not checked, so
// it must lie inside the block.
template <class Block>
uint32_t Word(const Block& block, int32_t word) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + 4 * word, 4);
    return value;
}

// Covers the padding words as well as the named members, because it walks the raw storage. Call it
// before the fill under test: the checks on untouched words mean nothing without it. A size that
// is not a multiple of 4 would leave the tail bytes unset.
template <class Block>
void FillSentinel(Block& block) {
    auto* words = reinterpret_cast<uint32_t*>(&block);
    for (size_t i = 0; i < sizeof(Block) / 4; ++i) {
        words[i] = kSentinel;
    }
}

// Compares all sixteen elements with an absolute tolerance, so rounding from the matrix products
// and inversions passes. The pointer must lead to 16 floats; the 3 x 4 matrices of the object
// block have 12 and are compared element by element instead.
void ExpectMatrix(const float* actual, const Matrix4& expected, const char* what) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected.mData[i], 1e-5f) << what << " element " << i;
    }
}

// A default Matrix4 is the identity, so this one differs from it just in the translation. Points
// are row vectors here: the translation sits in row 3, and V x P applies the view first.
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m;
    m.SetTranslation(Vector3(x, y, z));
    return m;
}

// A right-handed projection to depth 0..1 with near 1 and far 5: x scale 1, y scale 2,
// zf / (zn - zf) = -1.25 and zn zf / (zn - zf) = -1.25.
Matrix4 HandProjection() {
    // Starts as the identity, so the elements not set below are already 0 off the diagonal.
    Matrix4 p;
    p(0, 0) = 1.0f;
    p(1, 1) = 2.0f;
    p(2, 2) = -1.25f;
    // Puts -z into w. A point at view z -1 gets z 1.25 - 1.25 = 0 and w 1, depth 0; one at z -5
    // gets z 6.25 - 1.25 = 5 and w 5, depth 1.
    p(2, 3) = -1.0f;
    p(3, 2) = -1.25f;
    // Clears the identity's 1; left in place, w would be 1 - z and the depths above would be
    // wrong.
    p(3, 3) = 0.0f;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Layouts: each member's word offset against the table the shaders are generated from.

struct MemberOffset {
    // Index of the buffer in the effect parameter table: 0 for the camera, 3 for the object and 12
    // for the simple block. It also indexes the per-buffer counters in the layout test.
    int32_t mBuffer;
    // Both the lookup key in the constant table and the label of a failure.
    const char* mpName;
    size_t mByteOffset;
};

// One token gives both the lookup string and the offsetof, so a member must be spelled exactly as
// its table entry, odd spellings such as sRecieveShadowsIntensity included. Renaming one side
// alone breaks either the build or the lookup.
#define CAMERA(name)                                                                                         \
    { 0, #name, offsetof(BufferCamera, name) }
#define OBJECT(name)                                                                                         \
    { 3, #name, offsetof(BufferObject, name) }
#define SIMPLE(name)                                                                                         \
    { 12, #name, offsetof(BufferSimple, name) }

// Must list each constant of the three buffers once. The layout test compares the number of
// entries per buffer with the table, so a constant added to the table also needs its line here.
// The order of entries does not matter.
const MemberOffset kMembers[] = {
    CAMERA(sViewProjectionMatrix),
    CAMERA(sTransposeViewZ),
    CAMERA(sTanCameraHFOV),
    CAMERA(sTanCameraVFOV),
    CAMERA(sCameraNear),
    CAMERA(sCameraFar),
    CAMERA(sDecalFadeScale),
    CAMERA(sDecalFadeBias),
    CAMERA(sExposure),
    CAMERA(sExposedColorToBuffer),
    CAMERA(sBufferToExposedColor),
    CAMERA(sCameraAspectRatio),
    CAMERA(sUnprojectDepthParam),
    CAMERA(sInvGameSize),
    CAMERA(sBackbufferSize),
    CAMERA(sInvBackbufferSize),
    CAMERA(sCameraPosition),
    CAMERA(sSharpDetailFilter),
    CAMERA(sViewport),
    CAMERA(sProjectionMatrix),
    CAMERA(sViewMatrix),
    CAMERA(sInvViewMatrix),
    CAMERA(sInvViewProjectionMatrix),
    CAMERA(sPrevViewProjectionMatrix),
    CAMERA(sViewToPrevViewMatrix),
    CAMERA(sCameraFilterSize),
    CAMERA(sRelativePresentationScale),
    CAMERA(sCameraClipPlanes),
    CAMERA(sCameraJitterOffset),
    CAMERA(sHBAOBufferParams),
    CAMERA(sInvertedDepth),
    CAMERA(sCameraPostEnabled),
    CAMERA(sViewportInt),
    CAMERA(sTargetSampleCount),
    OBJECT(sWorldMatrix),
    OBJECT(sPrevWorldMatrix),
    OBJECT(sObjectScale),
    OBJECT(sObjectAlpha),
    OBJECT(sObjectDiffuseColor),
    OBJECT(sObjectRimBumpDepth),
    OBJECT(sObjectReflectionColor),
    OBJECT(sObjectReflectionMipCount),
    OBJECT(sEnlightenUVTransform),
    OBJECT(sReflectionMatrix0),
    OBJECT(sReflectionIntensityShadow),
    OBJECT(sReflectionMatrix1),
    OBJECT(sObjectBrushNearDetailBias),
    OBJECT(sReflectionMatrix2),
    OBJECT(sRecieveShadowsIntensity),
    OBJECT(sObjectAnimatedPositionScale),
    OBJECT(sObjectMaterialTime),
    OBJECT(sObjectAnimatedPositionBias),
    OBJECT(sObjectMaterialPrevTime),
    OBJECT(sObjectAnimatedPositionInvScale),
    OBJECT(sObjectBrushFarDetailBias),
    OBJECT(sObjectAnimatedPositionInvBias),
    OBJECT(sObjectBrushScale),
    OBJECT(sObjectPrevAnimatedPositionScale),
    OBJECT(sObjectBrushScaleByVertex),
    OBJECT(sObjectPrevAnimatedPositionBias),
    OBJECT(sStencilRef),
    OBJECT(sStencilMask),
    SIMPLE(sSimpleColor),
    SIMPLE(sClipPlane),
    SIMPLE(sTextureMatrix0),
    SIMPLE(sBoundsMin),
    SIMPLE(sScreenSpaceDepthScale),
    SIMPLE(sBoundsMax),
    SIMPLE(sScreenSpaceDepthOffset),
    SIMPLE(sTextureMatrix1),
    SIMPLE(sVisiblityThreshold),
    SIMPLE(sPrimitiveParams),
    SIMPLE(sCopyOffset),
    SIMPLE(sCopySize),
    SIMPLE(sIndex),
};

#undef CAMERA
#undef OBJECT
#undef SIMPLE

TEST(RenderConstantsLayoutTest, EveryMemberSitsAtItsTableWordAndCoversItsWords) {
    // The lookups by name below need the table to be set up first.
    EffectParameterTableInitialize();
    // Sized for the highest buffer index used, 12; a member of a higher buffer would need a larger
    // array.
    int32_t perBuffer[13] = {};
    for (const MemberOffset& m : kMembers) {
        SCOPED_TRACE(m.mpName);
        const int32_t index = EffectConstantFind(m.mBuffer, m.mpName);
        // Stops the test here, because a negative index must not reach EffectConstantGetDesc.
        ASSERT_GE(index, 0);
        const EffectConstantDesc& desc = EffectConstantGetDesc(index);
        // The table counts offsets in 32-bit words while offsetof counts bytes: word 28, for
        // example, is byte 112.
        EXPECT_EQ(static_cast<size_t>(desc.mOffset) * 4, m.mByteOffset);
        ++perBuffer[m.mBuffer];
    }
    // Every constant of the three buffers has its member, and each block is its buffer's size.
    const std::pair<int32_t, size_t> buffers[] = {
        {0, sizeof(BufferCamera)}, {3, sizeof(BufferObject)}, {12, sizeof(BufferSimple)}};
    for (const auto& [buffer, bytes] : buffers) {
        int32_t first = 0;
        int32_t count = 0;
        EffectConstantGetBufferRange(buffer, first, count);
        // Each listed member was found by name above, so a smaller number here means the table has
        // a constant that kMembers lacks.
        EXPECT_EQ(count, perBuffer[buffer]) << buffer;
        EXPECT_EQ(static_cast<int32_t>(bytes / 4), EffectParameterGetDesc(buffer).mSize) << buffer;
        for (int32_t i = first; i < first + count; ++i) {
            const EffectConstantDesc& desc = EffectConstantGetDesc(i);
            // Offset plus length is the word just past the constant, so it may equal the block's
            // size but not exceed it. This catches a last member that starts at the right word but
            // is too long for the block.
            EXPECT_LE(desc.mOffset + EffectConstantGetWords(desc), static_cast<int32_t>(bytes / 4))
                << desc.mpName;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The camera block.

class CameraConstantsTest : public ::testing::Test {
protected:
    // The device resolution, the configuration and the preferences are shared by the whole
    // process. The resolution is saved before it is replaced, so that TearDown can put it back for
    // later tests.
    void SetUp() override {
        RenderDevice::GetDeviceResolution(mSavedWidth, mSavedHeight);
        // The inverse game size, the ambient-occlusion size and the presentation scale are
        // expected from this size: 200 / 1280 = 0.15625 and 100 / 720 = 0.1389.
        RenderDevice::SetDeviceResolution(1280, 720, 0.0f);
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        // With far 5 the expected fade, scale x distance / far + bias, is 1 at distance 8 (-2.5 x
        // 1.6 + 5) and 0 at distance 10 (-2.5 x 2 + 5).
        RenderConfig::SetDecalVisibleDistance(10.0f, -2);
        RenderConfig::SetHDRColorBufferScale(4.0f);
    }
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        // Undoes the ambient-occlusion resolution that one of the tests sets, so the tests can run
        // in any order.
        RenderPreferenceValues::Reset();
        RenderDevice::SetDeviceResolution(mSavedWidth, mSavedHeight, 0.0f);
    }

    // The known camera: at (0, 0, 10) looking down -z, near 1, far 5, 90 degrees wide, a
    // quarter as tall (2 tan(v / 2) = 0.5), exposure value 1, on a 200 x 100 target whose
    // viewport is (20, 10, 100, 50), jittered by (0.5, 0.25) pixels.
    static ViewCameraDesc KnownCamera() {
        // Built afresh on each call, so a test can change its copy without affecting another.
        ViewCameraDesc d;
        d.mViewport[0] = 20;
        d.mViewport[1] = 10;
        d.mViewport[2] = 100;
        d.mViewport[3] = 50;
        // The view matrix undoes the camera's placement: the position is +10 along z, so the
        // translation is -10. The two are set separately and have to agree.
        d.mViewMatrix = Translation(0.0f, 0.0f, -10.0f);
        // Differs from the current view by 1 along x, so that the previous-frame matrices cannot
        // be confused with the current ones.
        d.mPrevViewMatrix = Translation(1.0f, 0.0f, -10.0f);
        d.mProjectionMatrix = HandProjection();
        d.mPrevProjectionMatrix = HandProjection();
        d.mPosition = Vector3(0.0f, 0.0f, 10.0f);
        d.mJitter[0] = 0.5f;
        d.mJitter[1] = 0.25f;
        // The last two jitter entries take no part in the expected matrices; they are just
        // expected to arrive unchanged. Their values differ from the first two so that a mix-up
        // shows.
        d.mJitter[2] = 0.125f;
        d.mJitter[3] = -0.375f;
        d.mNear = 1.0f;
        d.mFar = 5.0f;
        // 90 degrees in radians, so 2 tan(h / 2) = 2. Together with the vertical 0.5 that is a
        // ratio of 4, which differs from the aspect ratio of 2, so an aspect worked out from the
        // angles would fail.
        d.mHFOV = 1.5707963f;
        d.mVFOV = 2.0f * std::atan(0.25f);
        d.mAspectRatio = 2.0f;
        d.mExposureValue = 1.0f;
        d.mTargetWidth = 200;
        d.mTargetHeight = 100;
        d.mTargetSampleCount = 4;
        return d;
    }

    int32_t mSavedWidth = 0;
    int32_t mSavedHeight = 0;
};

TEST_F(CameraConstantsTest, KnownCameraFillsEveryWordAsWorkedOutByHand) {
    BufferCamera block;
    // Needed for the last check of the test, which looks for words the fill leaves alone.
    FillSentinel(block);
    FillCameraConstants(block, KnownCamera());

    // J moves by (0.5 / 200, -(0.25 / 100)); only the projection's column 3 (row 2, -1) picks it
    // up: P'(2, 0) = -0.0025 and P'(2, 1) = +0.0025.
    Matrix4 projection = HandProjection();
    projection(2, 0) = -0.0025f;
    projection(2, 1) = 0.0025f;
    ExpectMatrix(block.sProjectionMatrix, projection, "projection");
    // The view only translates z by -10: row 3 of V x P' is -10 x row 2 of P' plus row 3.
    Matrix4 viewProjection = projection;
    // Row 3 in numbers: -10 x -0.0025 = 0.025, -10 x 0.0025 = -0.025, -10 x -1.25 - 1.25 = 11.25
    // and -10 x -1 + 0 = 10.
    viewProjection(3, 0) = 0.025f;
    viewProjection(3, 1) = -0.025f;
    viewProjection(3, 2) = 11.25f;
    viewProjection(3, 3) = 10.0f;
    ExpectMatrix(block.sViewProjectionMatrix, viewProjection, "view projection");
    ExpectMatrix(block.sViewMatrix, Translation(0.0f, 0.0f, -10.0f), "view");
    ExpectMatrix(block.sInvViewMatrix, Translation(0.0f, 0.0f, 10.0f), "inverse view");
    // The previous frame has no jitter: row 3 = (1, 0, -10, 1) x P = (1, 0, 11.25, 10).
    Matrix4 previous = HandProjection();
    previous(3, 0) = 1.0f;
    previous(3, 2) = 11.25f;
    previous(3, 3) = 10.0f;
    ExpectMatrix(block.sPrevViewProjectionMatrix, previous, "previous view projection");
    // The inverse view followed by the previous view: +10 and -10 along z cancel, and the 1 along
    // x is left.
    ExpectMatrix(block.sViewToPrevViewMatrix, Translation(1.0f, 0.0f, 0.0f), "view to previous view");
    // The inverse is checked by multiplying it back to the identity, which avoids working out its
    // elements by hand. The copy turns the block's plain floats into a Matrix4 so that the product
    // can be formed.
    Matrix4 inverseVP;
    std::memcpy(inverseVP.mData, block.sInvViewProjectionMatrix, sizeof(inverseVP.mData));
    ExpectMatrix((viewProjection * inverseVP).mData, Matrix4(), "VP x inverse");

    // The transposed view z is column 2 of the view, (0, 0, 1, -10), whose dot product with (x, y,
    // z, 1) is the view-space z. The unproject pair (a, b) gives distance over far as b / (depth -
    // a): depth 0 gives -0.25 / -1.25 = 0.2, which is near / far, and depth 1 gives -0.25 / -0.25
    // = 1.
    const struct {
        const char* mpName;
        float mActual;
        float mExpected;
    } words[] = {
        {"transpose view z 0", block.sTransposeViewZ[0], 0.0f},
        {"transpose view z 2", block.sTransposeViewZ[2], 1.0f},
        {"transpose view z 3", block.sTransposeViewZ[3], -10.0f},
        {"tan hfov", block.sTanCameraHFOV, 2.0f},
        {"tan vfov", block.sTanCameraVFOV, 0.5f},
        {"near", block.sCameraNear, 1.0f},
        {"far", block.sCameraFar, 5.0f},
        // D 10: nearEnd 8, (D - nearEnd) / far = 0.4; scale -2.5, bias 2 / 0.4.
        {"decal fade scale", block.sDecalFadeScale, -2.5f},
        {"decal fade bias", block.sDecalFadeBias, 5.0f},
        // 2^1 over the HDR scale 4 only when post effects run (not here).
        {"exposure", block.sExposure, 2.0f},
        {"exposed to buffer", block.sExposedColorToBuffer, 1.0f},
        {"buffer to exposed", block.sBufferToExposedColor, 1.0f},
        {"aspect", block.sCameraAspectRatio, 2.0f},
        {"unproject 0", block.sUnprojectDepthParam[0], 1.25f},
        {"unproject 1", block.sUnprojectDepthParam[1], -0.25f},
        {"inv game width", block.sInvGameSize[0], 1.0f / 1280.0f},
        {"inv game height", block.sInvGameSize[1], 1.0f / 720.0f},
        {"backbuffer width", block.sBackbufferSize[0], 200.0f},
        {"backbuffer height", block.sBackbufferSize[1], 100.0f},
        {"inv backbuffer width", block.sInvBackbufferSize[0], 0.005f},
        {"inv backbuffer height", block.sInvBackbufferSize[1], 0.01f},
        {"position z", block.sCameraPosition[2], 10.0f},
        // 2 x 200 x 5 / 200.
        {"sharp detail", block.sSharpDetailFilter, 10.0f},
        {"viewport x", block.sViewport[0], 0.1f},
        {"viewport y", block.sViewport[1], 0.1f},
        {"viewport w", block.sViewport[2], 0.5f},
        {"viewport h", block.sViewport[3], 0.5f},
        // 1 / (2 x 5 x 800) and 1 / (0.5 x 5 x 800).
        {"filter h", block.sCameraFilterSize[0], 1.0f / 8000.0f},
        {"filter v", block.sCameraFilterSize[1], 1.0f / 2000.0f},
        {"presentation x", block.sRelativePresentationScale[0], 0.15625f},
        {"presentation y", block.sRelativePresentationScale[1], 0.13888889f},
        {"jitter 2", block.sCameraJitterOffset[2], 0.125f},
        {"jitter 3", block.sCameraJitterOffset[3], -0.375f},
        // The ambient-occlusion resolution is full by default.
        {"hbao w", block.sHBAOBufferParams[0], 1280.0f},
        {"hbao h", block.sHBAOBufferParams[1], 720.0f},
        {"inverted depth", block.sInvertedDepth, -1.0f},
        {"post enabled", block.sCameraPostEnabled, 0.0f},
    };
    for (const auto& w : words) {
        // The tolerance is relative for expected values above 1 and an absolute 1e-6 below that.
        // For the smallest nonzero one, 1 / 8000, it still amounts to less than one percent.
        EXPECT_NEAR(w.mActual, w.mExpected, 1e-6f * std::max(1.0f, std::fabs(w.mExpected))) << w.mpName;
    }
    // The integer viewport keeps the pixels as given, whereas sViewport holds fractions of the
    // target: 20 / 200 = 0.1 and 50 / 100 = 0.5.
    EXPECT_EQ(block.sViewportInt[0], 20);
    EXPECT_EQ(block.sViewportInt[3], 50);
    EXPECT_EQ(block.sTargetSampleCount, 4u);
    // No clip planes: all four are (0, 0, 0, 1).
    for (const auto& plane : block.sCameraClipPlanes) {
        // Such a plane gives 1 for any point (x, y, z, 1), never a negative distance, so an unused
        // slot cuts nothing away.
        EXPECT_EQ(std::vector<float>(plane, plane + 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    }
    // Words 26, 27 and 177-179 are not written.
    for (int32_t word : {26, 27, 177, 178, 179}) {
        EXPECT_EQ(Word(block, word), kSentinel) << word;
    }
}

TEST_F(CameraConstantsTest, InvertedDepthPostEffectsAndClipPlanes) {
    ViewCameraDesc d = KnownCamera();
    d.mbInvertedDepth = true;
    d.mbPostEffects = true;
    d.mClipPlaneCount = 2;
    const float planes[2][4] = {{0.0f, 1.0f, 0.0f, -2.0f}, {1.0f, 0.0f, 0.0f, 3.0f}};
    // Fills the first two of the description's four planes; the other two keep their defaults.
    std::memcpy(d.mClipPlanes, planes, sizeof(planes));
    BufferCamera block;
    FillCameraConstants(block, d);
    // (1 - far / (far - near), near / (far - near)).
    EXPECT_FLOAT_EQ(block.sUnprojectDepthParam[0], -0.25f);
    // The same formula as for normal depth, b / (depth - a), now runs the other way: depth 1 gives
    // 0.25 / 1.25 = 0.2, the near plane, and depth 0 gives 0.25 / 0.25 = 1, the far plane.
    EXPECT_FLOAT_EQ(block.sUnprojectDepthParam[1], 0.25f);
    EXPECT_EQ(block.sInvertedDepth, 1.0f);
    EXPECT_EQ(block.sCameraPostEnabled, 1.0f);
    // HDR scale 4: 2 / 4, 1 / 4, 4.
    EXPECT_FLOAT_EQ(block.sExposure, 0.5f);
    EXPECT_FLOAT_EQ(block.sExposedColorToBuffer, 0.25f);
    EXPECT_FLOAT_EQ(block.sBufferToExposedColor, 4.0f);
    EXPECT_EQ(std::vector<float>(block.sCameraClipPlanes[1], block.sCameraClipPlanes[1] + 4),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 3.0f}));
    // Slot 2 is the first past the count of 2 and gets the neutral plane.
    EXPECT_EQ(std::vector<float>(block.sCameraClipPlanes[2], block.sCameraClipPlanes[2] + 4),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));

    // A count above four takes the four the description has.
    d.mClipPlaneCount = 9;
    // Marks the last plane with a value that differs from the neutral 1, so the check proves that
    // slot 3 is now copied. A loop up to 9 would run past the end of both arrays.
    d.mClipPlanes[3][3] = 7.0f;
    FillCameraConstants(block, d);
    EXPECT_EQ(block.sCameraClipPlanes[3][3], 7.0f);
}

TEST_F(CameraConstantsTest, AmbientOcclusionScaleFollowsTheResolution) {
    // Value 1 halves each side and 2 quarters it (1280 / 4 = 320). Values outside the known ones,
    // 3 and -1 here, fall back to full size.
    const struct {
        int32_t mResolution;
        float mWidth;
        float mHeight;
    } cases[] = {{0, 1280.0f, 720.0f},
                 {1, 640.0f, 360.0f},
                 {2, 320.0f, 180.0f},
                 {3, 1280.0f, 720.0f},
                 {-1, 1280.0f, 720.0f}};
    for (const auto& c : cases) {
        // The fill reads the preference when it is called, so the new value has to be set first.
        RenderPreferenceValues::SetHBAOResolution(c.mResolution);
        BufferCamera block;
        FillCameraConstants(block, KnownCamera());
        EXPECT_EQ(block.sHBAOBufferParams[0], c.mWidth) << c.mResolution;
        EXPECT_EQ(block.sHBAOBufferParams[1], c.mHeight) << c.mResolution;
    }
}

TEST_F(CameraConstantsTest, ATargetOfNoSizeHasNoJitterAndZeroInverses) {
    ViewCameraDesc d = KnownCamera();
    // The viewport stays at 100 x 50 pixels, so its fractions would be divisions by zero; they are
    // expected as 0, like the inverses.
    d.mTargetWidth = 0;
    d.mTargetHeight = 0;
    BufferCamera block;
    FillCameraConstants(block, d);
    EXPECT_EQ(block.sInvBackbufferSize[0], 0.0f);
    EXPECT_EQ(block.sInvBackbufferSize[1], 0.0f);
    // The pixel jitter is divided by the target size, so without a size none is applied and the
    // projection comes through unchanged.
    ExpectMatrix(block.sProjectionMatrix, HandProjection(), "unjittered projection");
    for (float v : block.sViewport) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(block.sSharpDetailFilter, 0.0f);
    EXPECT_EQ(block.sRelativePresentationScale[0], 0.0f);
    // The jitter values themselves are still handed on.
    EXPECT_EQ(block.sCameraJitterOffset[0], 0.5f);
}

TEST_F(CameraConstantsTest, DecalFadesWithoutLengthAndDefaultDescriptionsStayFinite) {
    // A visible distance of 0 with near 0 leaves no fade length: nothing fades in.
    RenderConfig::SetDecalVisibleDistance(0.0f, -2);
    ViewCameraDesc d;
    BufferCamera block;
    FillCameraConstants(block, d);
    // The scale is the negative inverse of the fade length and would be infinite for a length of
    // 0. With scale and bias both 0 the fade is 0 at any distance.
    EXPECT_EQ(block.sDecalFadeScale, 0.0f);
    EXPECT_EQ(block.sDecalFadeBias, 0.0f);
    // Near equal to far leaves no depth to unproject.
    d.mNear = 1.0f;
    // Far minus near is the divisor of both unproject values; at 0 they are written as 0 instead
    // of infinity or NaN.
    d.mFar = 1.0f;
    FillCameraConstants(block, d);
    EXPECT_EQ(block.sUnprojectDepthParam[0], 0.0f);
    EXPECT_EQ(block.sUnprojectDepthParam[1], 0.0f);
    // Stops at the first integer member, since the words from there on are not floats. Words 26
    // and 27 are skipped because the fill does not write them and this block was never
    // initialised.
    for (size_t i = 0; i < offsetof(BufferCamera, sViewportInt) / 4; ++i) {
        if (i == 26 || i == 27) {
            continue;
        }
        float value = 0.0f;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + 4 * i, 4);
        EXPECT_TRUE(std::isfinite(value)) << "word " << i;
    }
}

TEST(CameraConstantsDefaultsTest, IdentityMatricesUnitScalesAndZeroElsewhere) {
    BufferCamera block;
    FillSentinel(block);
    // Takes no camera and is tested without the fixture, so the result must not depend on the
    // resolution or configuration set up there.
    FillCameraConstantsDefaults(block);
    const Matrix4 identity;
    for (const float* m :
         {block.sViewProjectionMatrix, block.sProjectionMatrix, block.sViewMatrix, block.sInvViewMatrix,
          block.sInvViewProjectionMatrix, block.sPrevViewProjectionMatrix, block.sViewToPrevViewMatrix}) {
        ExpectMatrix(m, identity, "default matrix");
    }
    // Words 28 to 30 are the exposure and the two colour scales, where 1 means unchanged; word 170
    // is the inverted-depth sign.
    const std::vector<int32_t> oneWords = {28, 29, 30, 170};
    // Words 0 to 15 and 48 to 143 are the seven matrices compared above. The padding words stay in
    // the loop: unlike the camera fill, the defaults overwrite them, and a sentinel left there
    // would fail.
    for (int32_t word = 16; word < 180; ++word) {
        if (word >= 48 && word < 144) {
            continue;
        }
        float expected = 0.0f;
        if (std::find(oneWords.begin(), oneWords.end(), word) != oneWords.end()) {
            expected = 1.0f;
        }
        // The sample count is an integer; its 1 read as a float would be a tiny denormal rather
        // than 1.0, so the bits are compared.
        if (word == 176) {
            EXPECT_EQ(Word(block, word), 1u);
            continue;
        }
        float value = 0.0f;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + 4 * word, 4);
        EXPECT_EQ(value, expected) << "word " << word;
    }
}

// ---------------------------------------------------------------------------------------------
// The object block.

TEST(ObjectConstantsTest, FillFromParametersLeavesThePaddingAlone) {
    Matrix4 world;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Each element spells its own place, 23 being row 2, column 3, so a transposed or
            // shifted copy shows up at once.
            world(r, c) = static_cast<float>(10 * r + c);
        }
    }
    ObjectParameters p;
    p.mPrevWorldMatrix = Translation(7.0f, 8.0f, 9.0f);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            p.mReflectionMatrix(r, c) = static_cast<float>(100 + 10 * r + c);
        }
    }
    p.mObjectScale = Vector3(1.0f, 2.0f, 3.0f);
    p.mAlpha = 0.5f;
    p.mDiffuseColor = Vector3(0.25f, 0.5f, 0.75f);
    p.mRimBumpDepth = 0.125f;
    p.mReflectionColor[0] = 0.25f;
    p.mReflectionColor[1] = 1.0f;
    // A negative channel proves that the clamp to 0 comes before the square root, which would
    // otherwise give NaN.
    p.mReflectionColor[2] = -1.0f;
    p.mReflectionIntensity = 4.0f;
    p.mReflectionScale = 0.5f;
    p.mReflectionMapSize = 256;
    p.mReflectionShadowIntensity = 0.75f;
    // The brush biases are expected at ten times their parameter: 0.25 becomes 2.5 and the far
    // one's -0.5 becomes -5.
    p.mBrushNearDetailBias = 0.25f;
    p.mBrushFarDetailBias = -0.5f;
    p.mReceiveShadowsIntensity = -3.0f;
    // The extents are 2, 4 and 8, powers of two, so their inverses are exact and can be compared
    // without a tolerance.
    p.mAnimatedBoundsMin = Vector3(1.0f, 2.0f, -4.0f);
    p.mAnimatedBoundsMax = Vector3(3.0f, 6.0f, 4.0f);
    p.mPrevAnimatedBoundsMin = Vector3(-1.0f, 0.0f, 0.0f);
    p.mPrevAnimatedBoundsMax = Vector3(1.0f, 1.0f, 2.0f);
    p.mMaterialTime = 3.5f;
    p.mPrevMaterialTime = 3.25f;
    p.mStencilRef = 0x80;
    p.mStencilMask = 0xF0;
    // The flag arrives inverted: set, it writes 0 to sObjectBrushScaleByVertex, and left at its
    // default it writes 1.
    p.mbBrushByVertex = true;

    BufferObject block;
    FillSentinel(block);
    ObjectConstantsFill(block, world, p);

    // Row r of the 3 x 4 form is column r of the matrix: (r, 10 + r, 20 + r, 30 + r).
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(block.sWorldMatrix[r][c], static_cast<float>(10 * c + r)) << r << c;
        }
    }
    // Row 0 of the 3 x 4 form ends with the x translation, 7, because the rows are the matrix's
    // columns.
    EXPECT_EQ(std::vector<float>(block.sPrevWorldMatrix[0], block.sPrevWorldMatrix[0] + 4),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 7.0f}));
    EXPECT_EQ(block.sPrevWorldMatrix[2][3], 9.0f);
    // sqrt(max(colour x 4, 0)) x 0.5: (1, 4, -4) -> (1, 2, 0) -> (0.5, 1, 0).
    EXPECT_EQ(std::vector<float>(block.sObjectReflectionColor, block.sObjectReflectionColor + 3),
              (std::vector<float>{0.5f, 1.0f, 0.0f}));
    EXPECT_EQ(block.sObjectReflectionMipCount, 8.0f);
    // Columns of the reflection matrix's upper 3 x 3.
    EXPECT_EQ(std::vector<float>(block.sReflectionMatrix0, block.sReflectionMatrix0 + 3),
              (std::vector<float>{100.0f, 110.0f, 120.0f}));
    EXPECT_EQ(std::vector<float>(block.sReflectionMatrix2, block.sReflectionMatrix2 + 3),
              (std::vector<float>{102.0f, 112.0f, 122.0f}));
    EXPECT_EQ(block.sReflectionIntensityShadow, 0.75f);
    EXPECT_EQ(block.sObjectBrushNearDetailBias, 2.5f);
    EXPECT_EQ(block.sObjectBrushFarDetailBias, -5.0f);
    EXPECT_EQ(block.sRecieveShadowsIntensity, 0.0f);
    EXPECT_EQ(std::vector<float>(block.sObjectAnimatedPositionScale, block.sObjectAnimatedPositionScale + 3),
              (std::vector<float>{2.0f, 4.0f, 8.0f}));
    EXPECT_EQ(std::vector<float>(block.sObjectAnimatedPositionBias, block.sObjectAnimatedPositionBias + 3),
              (std::vector<float>{1.0f, 2.0f, -4.0f}));
    EXPECT_EQ(
        std::vector<float>(block.sObjectAnimatedPositionInvScale, block.sObjectAnimatedPositionInvScale + 3),
        (std::vector<float>{0.5f, 0.25f, 0.125f}));
    // The inverse bias is -min / extent: -1 / 2, -2 / 4 and 4 / 8. Together with the inverse scale
    // it maps the box to 0..1; for x the maximum 3 gives 3 x 0.5 - 0.5 = 1.
    EXPECT_EQ(
        std::vector<float>(block.sObjectAnimatedPositionInvBias, block.sObjectAnimatedPositionInvBias + 3),
        (std::vector<float>{-0.5f, -0.5f, 0.5f}));
    EXPECT_EQ(std::vector<float>(block.sObjectPrevAnimatedPositionScale,
                                 block.sObjectPrevAnimatedPositionScale + 3),
              (std::vector<float>{2.0f, 1.0f, 2.0f}));
    EXPECT_EQ(block.sObjectPrevAnimatedPositionBias[0], -1.0f);
    EXPECT_EQ(block.sObjectScale[2], 3.0f);
    EXPECT_EQ(block.sObjectAlpha, 0.5f);
    EXPECT_EQ(block.sObjectDiffuseColor[2], 0.75f);
    EXPECT_EQ(block.sObjectRimBumpDepth, 0.125f);
    EXPECT_EQ(block.sObjectMaterialTime, 3.5f);
    EXPECT_EQ(block.sObjectMaterialPrevTime, 3.25f);
    // No parameter for this transform is set above, so the default of scale 1 and offset 0 is
    // expected.
    EXPECT_EQ(std::vector<float>(block.sEnlightenUVTransform, block.sEnlightenUVTransform + 4),
              (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block.sObjectBrushScaleByVertex, 0.0f);
    EXPECT_EQ(block.sStencilRef, 0x80u);
    EXPECT_EQ(block.sStencilMask, 0xF0u);
    for (int32_t word : {75, 78, 79}) {
        EXPECT_EQ(Word(block, word), kSentinel) << word;
    }
}

// A flat axis writes inverse scale and bias 0 there (never infinity or NaN); the other axes keep
// their own division.
TEST(ObjectConstantsTest, FlatBoundsDivideOnlyTheirOwnAxis) {
    ObjectParameters p;
    p.mAnimatedBoundsMin = Vector3(0.0f, 1.0f, 2.0f);
    p.mAnimatedBoundsMax = Vector3(2.0f, 1.0f, 4.0f);
    BufferObject block;
    ObjectConstantsFill(block, Matrix4(), p);
    EXPECT_EQ(block.sObjectAnimatedPositionInvScale[0], 0.5f);
    EXPECT_EQ(block.sObjectAnimatedPositionInvScale[1], 0.0f);
    EXPECT_EQ(block.sObjectAnimatedPositionInvBias[1], 0.0f);
    EXPECT_EQ(block.sObjectAnimatedPositionInvScale[2], 0.5f);
    // The axis after the flat one still gets -min / extent = -2 / 2.
    EXPECT_EQ(block.sObjectAnimatedPositionInvBias[2], -1.0f);
    // Extents so small that the inverse overflows count as flat too.
    p.mAnimatedBoundsMax = Vector3(1e-39f, 1.0f, 4.0f);
    ObjectConstantsFill(block, Matrix4(), p);
    // 1 / 1e-39 is 1e39, beyond the largest float of about 3.4e38, so testing the extent for
    // exactly 0 would not be enough.
    EXPECT_EQ(block.sObjectAnimatedPositionInvScale[0], 0.0f);
    EXPECT_EQ(block.sObjectAnimatedPositionInvBias[0], 0.0f);
}

TEST(ObjectConstantsTest, ReflectionMipCountsAndBrushScales) {
    // The count is the base-2 logarithm rounded up, at least 1: 3 gives 2, 256 gives 8 and 257
    // gives 9. Sizes of 0 or below also give 1. INT_MAX is there because doubling a signed 32-bit
    // power of two until it reaches the size would overflow.
    const struct {
        int32_t mSize;
        int32_t mMips;
    } mips[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {256, 8}, {257, 9}, {INT_MAX, 31}};
    for (const auto& c : mips) {
        EXPECT_EQ(ReflectionMipCount(c.mSize), c.mMips) << c.mSize;
    }
    // The scale is clamped to 0..1 and halved, and a brush adds 0.5. Thus 0.4 gives 0.2 without a
    // brush and 0.7 with one, and 2 gives 0.5 or 1, so the two kinds use separate halves of the
    // range.
    const struct {
        float mScale;
        bool mbBrush;
        float mExpected;
    } brushes[] = {{0.4f, false, 0.2f},
                   {2.0f, false, 0.5f},
                   {-1.0f, false, 0.0f},
                   {0.4f, true, 0.7f},
                   {2.0f, true, 1.0f}};
    for (const auto& c : brushes) {
        ObjectParameters p;
        p.mAnimatedBoundsMax = Vector3(1.0f, 1.0f, 1.0f);
        p.mBrushScale = c.mScale;
        p.mbBrush = c.mbBrush;
        BufferObject block;
        ObjectConstantsFill(block, Matrix4(), p);
        EXPECT_FLOAT_EQ(block.sObjectBrushScale, c.mExpected) << c.mScale << " " << c.mbBrush;
        EXPECT_EQ(block.sObjectBrushScaleByVertex, 1.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// The simple-primitive block.

TEST(SimpleConstantsTest, PlainColourFill) {
    BufferSimple block;
    FillSentinel(block);
    const float plane[4] = {0.0f, 0.0f, 1.0f, -2.0f};
    SimpleConstantsFill(block, Color(0.1f, 0.2f, 0.3f, 0.4f), plane);
    EXPECT_EQ(std::vector<float>(block.sSimpleColor, block.sSimpleColor + 4),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(std::vector<float>(block.sClipPlane, block.sClipPlane + 4),
              (std::vector<float>{0.0f, 0.0f, 1.0f, -2.0f}));
    // The identity 2 x 2 matrix, which together with the zero offset below leaves texture
    // coordinates unchanged.
    EXPECT_EQ(std::vector<float>(block.sTextureMatrix0, block.sTextureMatrix0 + 4),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(block.sTextureMatrix1[0], 0.0f);
    EXPECT_EQ(block.sBoundsMin[0], 0.0f);
    EXPECT_EQ(block.sBoundsMax[2], 0.0f);
    EXPECT_EQ(block.sScreenSpaceDepthScale, 1.0f);
    EXPECT_EQ(block.sScreenSpaceDepthOffset, 0.0f);
    EXPECT_EQ(block.sVisiblityThreshold, 0.0f);
    EXPECT_EQ(block.sCopyOffset[1], 0);
    EXPECT_EQ(block.sCopySize[0], 0);
    EXPECT_EQ(block.sIndex, 0u);
    // Just finiteness is required of the segment factor here; the next two values are the sine and
    // cosine of an angle of 0.
    EXPECT_TRUE(std::isfinite(block.sPrimitiveParams[0]));
    EXPECT_EQ(block.sPrimitiveParams[1], 0.0f);
    EXPECT_EQ(block.sPrimitiveParams[2], 1.0f);
    EXPECT_EQ(block.sPrimitiveParams[3], 0.0f);
    for (int32_t word : {23, 33, 34, 35}) {
        EXPECT_EQ(Word(block, word), kSentinel) << word;
    }
}

TEST(SimpleConstantsTest, FromParamsCopiesEveryFieldAndShapesTheCone) {
    SimplePrimitiveParams p;
    // The scale is the rectangle's size times the third argument: 0.5 x 2 = 1 and 0.5 x 4 = 2. The
    // offset is its start times the same factor plus the last argument: 0.25 x 2 + 0.1 = 0.6 and
    // 0.5 x 4 + 0.2 = 2.2.
    p.SetTextureRect(Vector2(0.25f, 0.5f), Vector2(0.75f, 1.0f), Vector2(2.0f, 4.0f), Vector2(0.1f, 0.2f));
    EXPECT_EQ(std::vector<float>(p.mTextureMatrix0, p.mTextureMatrix0 + 4),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 2.0f}));
    EXPECT_FLOAT_EQ(p.mTextureMatrix1[0], 0.6f);
    EXPECT_FLOAT_EQ(p.mTextureMatrix1[1], 2.2f);
    p.mColor = Color(1.0f, 0.5f, 0.25f, 1.0f);
    p.mClipPlane[3] = 5.0f;
    p.mBoundsMin = Vector3(-1.0f, -2.0f, -3.0f);
    p.mBoundsMax = Vector3(1.0f, 2.0f, 3.0f);
    p.mVisibilityThreshold = 0.3f;
    p.mIndex = 17;
    p.mCopyOffset[0] = 3;
    // Negative on purpose, to show that the copy offset stays signed.
    p.mCopyOffset[1] = -4;
    p.mCopySize[0] = 64;
    p.mCopySize[1] = 32;
    p.mScreenSpaceDepthScale = 2.0f;
    p.mScreenSpaceDepthOffset = -0.5f;
    p.mPrimitiveParam3 = 9.0f;

    // The values are 1 / cos(pi / segments), then the sine and cosine of half the angle. Four
    // segments give 1 / cos 45 degrees = 1.414, and 120 degrees gives sin 60 = 0.866 and cos 60 =
    // 0.5. The first value is how much farther out a regular polygon's corners lie than the circle
    // inside it.
    const struct {
        uint32_t mSegments;
        float mAngle;
        float mParams[3];
    } cones[] = {
        {4, 2.0943952f, {1.4142135f, 0.8660254f, 0.5f}},
        {6, 1.0471976f, {1.1547005f, 0.5f, 0.8660254f}},
        // Half of 4 radians is clamped just below a right angle; a negative angle to 0.
        {3, 4.0f, {2.0f, 1.0f, 0.0000009f}},
        {8, -1.0f, {1.0823922f, 0.0f, 1.0f}},
    };
    for (const auto& c : cones) {
        p.mSegmentCount = c.mSegments;
        p.mConeAngle = c.mAngle;
        BufferSimple block;
        // Repeated for each cone, so that a word left unwritten in one round cannot pass on a
        // value from the round before.
        FillSentinel(block);
        SimpleConstantsFillFromParams(block, p);
        for (int i = 0; i < 3; ++i) {
            // The tolerance is wider than the clamped cosine of 0.0000009, so that row just shows
            // a value near 0; without the clamp it would be cos 2 = -0.416.
            EXPECT_NEAR(block.sPrimitiveParams[i], c.mParams[i], 2e-6f) << c.mSegments << " " << i;
        }
        // The fourth value is not part of the cone; it is passed through from mPrimitiveParam3.
        EXPECT_EQ(block.sPrimitiveParams[3], 9.0f);
        EXPECT_EQ(block.sSimpleColor[1], 0.5f);
        EXPECT_EQ(block.sClipPlane[3], 5.0f);
        EXPECT_EQ(block.sTextureMatrix0[3], 2.0f);
        EXPECT_FLOAT_EQ(block.sTextureMatrix1[1], 2.2f);
        EXPECT_EQ(block.sBoundsMin[1], -2.0f);
        EXPECT_EQ(block.sBoundsMax[2], 3.0f);
        EXPECT_EQ(block.sVisiblityThreshold, 0.3f);
        EXPECT_EQ(block.sIndex, 17u);
        EXPECT_EQ(block.sCopyOffset[1], -4);
        EXPECT_EQ(block.sCopySize[0], 64);
        EXPECT_EQ(block.sScreenSpaceDepthScale, 2.0f);
        EXPECT_EQ(block.sScreenSpaceDepthOffset, -0.5f);
        // The gap after the visibility threshold and the three words after the index, the same
        // padding that the plain colour fill leaves alone.
        for (int32_t word : {23, 33, 34, 35}) {
            EXPECT_EQ(Word(block, word), kSentinel) << word;
        }
    }
}

} // namespace render_constants_test
