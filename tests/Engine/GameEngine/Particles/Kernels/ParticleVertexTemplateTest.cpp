// The per-particle vertex template: sprite frames (wrap, hold below the count, fixed frames,
// material form, the defined forms of bad data), colour packing and its random factors, the
// distance and camera-dot fades, the rotate-scale matrix per format, and the optional words of
// the format bits.
#include "GameEngine/Particles/Kernels/ParticleVertexTemplate.h"

#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"
#include "Render/Overlay/ParticleSprite.h"

#include "Engine/GameEngine/Particles/Kernels/ParticleKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace particle_vertex_template_test {

constexpr float kDepth = 10.0f; // between the default near opaque (1) and far opaque (299)

// Receives the words the kernel writes. Every word starts at 0, so an optional word the format
// does not write reads as 0 rather than as leftover memory.
struct Template {
    float words[kMaxParticleTemplateFloats] = {};
    // The offset counts bytes, not words: 48 is the first byte of word 12, where the packed colour
    // lies. Copying the byte avoids reading the colour as a float. The offset is not checked, so
    // it must stay inside the array.
    uint8_t Byte(int32_t offset) const {
        uint8_t out = 0;
        std::memcpy(&out, reinterpret_cast<const unsigned char*>(words) + offset, 1);
        return out;
    }
};

// gtest builds a new fixture for each test, so block and generator start fresh every time. Inside
// one test both keep their changes: a parameter set for one fill also acts on the next, and each
// random draw moves the generator on.
class ParticleVertexTemplateTest : public ::testing::Test {
protected:
    void SetUp() override { mpBlock = particle_kernel_test_support::MakePlainDrawBlock(); }

    // The low two bits of the format pick the record, so formats 0, 4, 8 and 12 share one layout.
    // White, a lifetime of 2 and a size of 1 by 1 let the factors under test show up directly in
    // the words.
    template <int32_t N>
    ParticleEntryLayout<N % 4> Entry() const {
        ParticleEntryLayout<N % 4> entry;
        entry.mpParams = mpBlock;
        entry.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        entry.mLifetime = 2.0f;
        entry.mSize = Vector2(1.0f, 1.0f);
        return entry;
    }

    // Without a sprite the kernel takes its material form, and the default depth lies where the
    // distance fade is 1. Note the order: time comes before depth here, while the kernel takes
    // depth first.
    template <int32_t N>
    Template Fill(const ParticleEntryLayout<N % 4>& entry, const ParticleSprite* sprite = nullptr,
                  float time = 0.0f, float depth = kDepth, const ParticleSharedParams* emitterSpace = nullptr,
                  float stripCoord = 0.0f) {
        Template out;
        FillParticleVertexTemplate<N>(out.words, entry, sprite, depth, time, stripCoord, mRandom,
                                      emitterSpace);
        return out;
    }

    // The rotation is set at compile time for groups 0 and 1 only, so groups 2 and 3 need no such
    // member in their record. For those two the rotation argument has no effect.
    template <int32_t N>
    Template FillRotated(float rotation, const Vector2& size) {
        auto entry = Entry<N>();
        entry.mSize = size;
        if constexpr (N % 4 < 2) {
            entry.mRotation = rotation;
        }
        return Fill<N>(entry);
    }

    Ptr<ParticleSharedParams> mpBlock;
    RandomXorShift mRandom;
};

TEST_F(ParticleVertexTemplateTest, SpriteFrames) {
    ParticleSprite sprite;
    ParticleSprite::Animation* run = sprite.mAnimations.AppendDefault();
    // The run covers frames 8 to 11. Its fields are filled in before the second append, after
    // which this pointer is no longer used, so it would not matter if growth moved the elements.
    run->mStartFrame = 8;
    run->mFrameCount = 4;
    ParticleSprite::Animation* empty = sprite.mAnimations.AppendDefault();
    empty->mStartFrame = 5;
    empty->mFrameCount = 0;
    struct Case {
        const char* what;
        bool withSprite;
        int32_t index;
        float time;
        float frameA;
        float frameB;
    };
    // Word 10 is the frame with its fraction, word 11 the frame to blend towards. At rate 10, time
    // 0.25 gives 2.5, so 8 + 2.5 = 10.5 and then 11. Time 0.65 gives 6.5, which wraps by 4 to 2.5
    // again. Time 0.3995 gives 3.995 and is held at 3.99, so the frame never rounds up to 12,
    // outside the run. Index -3 means frame 2, to which only the fraction of the running time is
    // added.
    const Case cases[] = {
        {"inside the run", true, 0, 0.25f, 10.5f, 11.0f},
        {"last frame wraps to the first", true, 0, 0.39f, 11.9f, 8.0f},
        {"held just below the count", true, 0, 0.3995f, 11.99f, 8.0f},
        {"second cycle", true, 0, 0.65f, 10.5f, 11.0f},
        {"fixed frame 2 (index -3)", true, -3, 0.25f, 2.5f, 2.0f},
        {"fixed frame held below 3", true, -3, 0.0999f, 2.99f, 2.0f},
        {"index past the animations reads frame 0", true, 7, 0.25f, 0.5f, 0.0f},
        {"frame count 0 shows the first frame", true, 1, 0.25f, 5.0f, 5.0f},
        {"material: time and rate", false, 0, 0.25f, 0.25f, 10.0f},
        {"material, negative index: 1 and rate", false, -3, 0.25f, 1.0f, 10.0f},
    };
    for (const Case& c : cases) {
        auto entry = Entry<0>();
        entry.mAnimationIndex = c.index;
        entry.mAnimationRate = 10.0f;
        const Template out = Fill<0>(entry, c.withSprite ? &sprite : nullptr, c.time);
        EXPECT_NEAR(out.words[10], c.frameA, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(out.words[11], c.frameB) << c.what;
    }
}

// Words 0 to 2 are the position and word 9 the row. Words 3 and 8 are both 0.25 here but have
// different sources: word 3 copies mSimParam5, word 8 is the age over the lifetime, 0.5 / 2.
TEST_F(ParticleVertexTemplateTest, LifeFractionRowAndPosition) {
    auto entry = Entry<0>();
    entry.mAge = 0.5f;
    entry.mAnimationRow = 0.375f;
    entry.mPosition = Vector3(1.0f, -2.0f, 3.5f);
    mpBlock->mSimParam5 = 0.25f;
    Template out = Fill<0>(entry);
    EXPECT_EQ(out.words[0], 1.0f);
    EXPECT_EQ(out.words[1], -2.0f);
    EXPECT_EQ(out.words[2], 3.5f);
    EXPECT_EQ(out.words[3], 0.25f);
    EXPECT_EQ(out.words[8], 0.25f);
    EXPECT_EQ(out.words[9], 0.375f);
    entry.mLifetime = 0.0f;
    // The age is still 0.5, so a plain division would give infinity. The kernel has to catch the
    // zero lifetime first.
    out = Fill<0>(entry);
    EXPECT_EQ(out.words[8], 1.0f) << "a lifetime of 0 counts as the end of life";
}

TEST_F(ParticleVertexTemplateTest, ColourPacking) {
    struct Case {
        const char* what;
        Color entry;
        uint8_t bytes[4];
    };
    // Converting a NaN to an integer is undefined in C++, so the packing must turn it into 0
    // before the cast.
    const float nan = std::nanf("");
    // Packing multiplies by 255 and cuts the fraction off: 0.5 gives 127.5 and packs 127, 0.25
    // gives 63.75 and packs 63. Rounding would yield 128 and 64 and fail here.
    const Case cases[] = {
        {"as held, truncated", Color(1.0f, 0.5f, 0.0f, 1.0f), {255, 127, 0, 255}},
        {"above 1 packs 255", Color(3.0f, 1.5f, 1.0f, 2.0f), {255, 255, 255, 255}},
        {"negative and NaN pack 0", Color(-0.5f, nan, 0.25f, nan), {0, 0, 63, 0}},
    };
    for (const Case& c : cases) {
        auto entry = Entry<0>();
        entry.mColor = c.entry;
        const Template out = Fill<0>(entry);
        // Red, green, blue and alpha lie in this order in bytes 48 to 51.
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(out.Byte(48 + i), c.bytes[i]) << c.what << " byte " << i;
        }
    }
    // The emitter colour and intensity scale red, green and blue only; alpha takes the fade.
    mpBlock->mColor = Color(0.5f, 1.0f, 1.0f, 0.5f);
    // The intensity must stay out of alpha: with it byte 51 would come from 2 x 0.25 = 0.5 and be
    // 127 instead of 63.
    mpBlock->mSimParam2 = 2.0f;
    mpBlock->mGlobalAlpha = 0.5f;
    const Template out = Fill<0>(Entry<0>());
    EXPECT_EQ(out.Byte(48), 255);                                  // 2 x 0.5 x 1
    EXPECT_EQ(out.Byte(51), static_cast<uint8_t>(255.0f * 0.25f)); // 0.5 x 0.5
}

TEST_F(ParticleVertexTemplateTest, RandomFactorsDrawOnlyWhileTheirVarianceIsAboveZero) {
    // Scales a 32-bit draw by about 1 / 2^32 into the range 0 to 1. The bytes below are compared
    // exactly, so this arithmetic has to match the kernel's.
    auto unit = [](uint32_t u) { return static_cast<float>(u) * 2.3283064e-10f; };
    mRandom.Seed(12345u, 0, 0, 0);

    // Alpha variance alone: one draw per particle, into alpha.
    mpBlock->mNoiseAmountB = 0.5f;
    // A copy of the generator foretells the draws. Comparing the two states after a fill proves
    // how many numbers were taken, which the colour bytes alone could not show.
    RandomXorShift expected = mRandom;
    // A variance v gives a factor between 1 - v and 1, here 0.5 to 1, so randomness only ever
    // darkens or fades.
    const float ka = unit(expected.Next()) * 0.5f + 0.5f;
    Template out = Fill<0>(Entry<0>());
    EXPECT_EQ(mRandom, expected);
    EXPECT_EQ(out.Byte(48), 255);
    EXPECT_EQ(out.Byte(51), static_cast<uint8_t>(255.0f * ka));

    // Both: two draws, the colour's first.
    mpBlock->mNoiseAmountA = 0.25f;
    auto entry = Entry<0>();
    entry.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    // Colour takes the first number and alpha the second. These two statements must keep that
    // order, or each factor would be computed from the other's draw.
    const float kc = unit(expected.Next()) * 0.25f + 0.75f;
    const float ka2 = unit(expected.Next()) * 0.5f + 0.5f;
    out = Fill<0>(entry);
    EXPECT_EQ(mRandom, expected);
    EXPECT_EQ(out.Byte(48), static_cast<uint8_t>(255.0f * kc));
    EXPECT_EQ(out.Byte(51), static_cast<uint8_t>(255.0f * ka2));

    // Zero, negative or NaN variances draw nothing.
    mpBlock->mNoiseAmountA = -1.0f;
    mpBlock->mNoiseAmountB = std::nanf("");
    out = Fill<0>(entry);
    // The copy has not moved since the previous fill, so equal states mean that no number was
    // drawn. A NaN fails a greater-than-zero comparison just as -1 does.
    EXPECT_EQ(mRandom, expected);
}

TEST_F(ParticleVertexTemplateTest, DistanceFades) {
    // Defaults: near cull 0.5, near opaque 1, far opaque 299, far cull 300.
    struct Case {
        float depth;
        float fade;
    };
    // Both ramps are linear: 0.75 gives (0.75 - 0.5) / (1 - 0.5) = 0.5, and 299.5 gives (300 -
    // 299.5) / (300 - 299) = 0.5. Values on the limits and beyond them check the clamping.
    const Case cases[] = {{0.25f, 0.0f},  {0.5f, 0.0f},   {0.75f, 0.5f},  {1.0f, 1.0f},  {150.0f, 1.0f},
                          {299.0f, 1.0f}, {299.5f, 0.5f}, {300.0f, 0.0f}, {400.0f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(ComputeParticleFade(c.depth, *mpBlock), c.fade, 1e-6f) << c.depth;
    }
    const Template out = Fill<0>(Entry<0>(), nullptr, 0.0f, 0.4f);
    EXPECT_EQ(out.Byte(51), 0) << "below the near cull distance alpha is 0";
    mpBlock->mGlobalAlpha = 0.5f;
    mpBlock->mSimParam1 = 0.5f;
    // At depth 10 the distance fade is 1, so only the two block factors remain: 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ(ComputeParticleFade(10.0f, *mpBlock), 0.25f);
}

TEST_F(ParticleVertexTemplateTest, CameraDotFade) {
    // Emitter z axis along world z; the camera at the origin; q = 1 - |dir.z|.
    auto placeForQ = [this](float q) {
        // Puts the emitter on a circle of radius 4 around the camera, so the normalised direction
        // has exactly z = 1 - q. For q = 0.25 that is z = 0.75.
        const float z = 1.0f - q;
        mpBlock->mTransform.mTrans = Vector3(std::sqrt(1.0f - z * z) * 4.0f, 0.0f, z * 4.0f);
    };
    struct Case {
        float amount;
        float width;
        float q;
        float fade;
        float tolerance;
    };
    // A positive width fades in over q / width: 0.25 / 0.5 = 0.5. A negative one fades out towards
    // q = 1 over its size: (1 - 0.9) / 0.2 = 0.5. The amount acts by its square, so its sign does
    // not matter: amount 0.5 at ramp 0.5 gives 1 - 0.25 x (1 - 0.5) = 0.875.
    const Case cases[] = {
        {1.0f, 0.5f, 0.0f, 0.0f, 1e-5f},   {1.0f, 0.5f, 0.25f, 0.5f, 1e-5f},
        {1.0f, 0.5f, 0.5f, 1.0f, 1e-5f},   {1.0f, 0.5f, 0.9f, 1.0f, 1e-5f},
        {-1.0f, 0.5f, 0.25f, 0.5f, 1e-5f}, {0.5f, 0.5f, 0.25f, 0.875f, 1e-5f},
        {1.0f, -0.2f, 0.5f, 1.0f, 1e-5f},  {1.0f, -0.2f, 0.8f, 1.0f, 1e-4f},
        {1.0f, -0.2f, 0.9f, 0.5f, 1e-3f},  {1.0f, -0.2f, 1.0f, 0.0f, 1e-3f},
    };
    for (const Case& c : cases) {
        mpBlock->mSimParam3 = c.amount;
        mpBlock->mSimParam4 = c.width;
        placeForQ(c.q);
        EXPECT_NEAR(ComputeParticleFade(kDepth, *mpBlock), c.fade, c.tolerance)
            << c.amount << " " << c.width << " " << c.q;
    }
    // Emitter at the camera: the direction counts as length 1 and q = 1 - |row 2's w|.
    mpBlock->mSimParam3 = 1.0f;
    mpBlock->mSimParam4 = 0.5f;
    mpBlock->mTransform.mTrans = Vector3(2.0f, 3.0f, 4.0f);
    mpBlock->mCameraTransform.mTrans = Vector3(2.0f, 3.0f, 4.0f);
    // Element 11 is row 2's w. With it q = 1 - 0.75 = 0.25, and 0.25 / 0.5 gives the fade of 0.5.
    // Emitter and camera coincide, so there is no direction that could be normalised.
    mpBlock->mWorld.mData[11] = 0.75f;
    EXPECT_NEAR(ComputeParticleFade(kDepth, *mpBlock), 0.5f, 1e-5f);
}

TEST_F(ParticleVertexTemplateTest, RotateScaleByFormat) {
    const float r = 0.5f;
    const float offset = 0.25f;
    struct Case {
        int32_t format;
        float factor;
        float angle;
    };
    // Formats 0 and 8 add the particle's rotation once more; 4, 12 and group 1 do not; the
    // orientation groups turn by the offset alone.
    const Case cases[] = {
        {0, 0.0f, r + offset}, {0, 1.0f, r + offset + r}, {8, 0.0f, r + offset}, {4, 0.0f, offset},
        {4, 1.0f, r + offset}, {12, 0.0f, offset},        {1, 0.0f, offset},     {1, 1.0f, r + offset},
        {2, 1.0f, offset},     {3, 1.0f, offset},
    };
    mpBlock->mSimAngle = offset;
    // The two scales multiply to 1, and the expected words below use the size of 2 by 3 as it is.
    mpBlock->mSimParam21 = 2.0f;
    mpBlock->mGeometryScale = 0.5f;
    for (const Case& c : cases) {
        // This factor weights the particle's rotation in the angle. For format 0 at factor 1 the
        // sum is 0.5 + 0.25 + 0.5 = 1.25; for format 4 at factor 0 only the offset of 0.25 is
        // left.
        mpBlock->mSimSwitch = c.factor;
        const Vector2 size(2.0f, 3.0f);
        Template out;
        // The format is a template argument, so a run-time value has to choose among
        // instantiations. The default branch stands for format 3: a new format in the table needs
        // its own case, or it would be filled as 3.
        switch (c.format) {
        case 0:
            out = FillRotated<0>(r, size);
            break;
        case 8:
            out = FillRotated<8>(r, size);
            break;
        case 4:
            out = FillRotated<4>(r, size);
            break;
        case 12:
            out = FillRotated<12>(r, size);
            break;
        case 1:
            out = FillRotated<1>(r, size);
            break;
        case 2:
            out = FillRotated<2>(r, size);
            break;
        default:
            out = FillRotated<3>(r, size);
            break;
        }
        // Words 4 to 7 form a 2 by 2 matrix, row by row. The first column carries the width of 2,
        // the second the height of 3, so swapped sizes or a wrong sign of the sine would show.
        const float sn = std::sin(c.angle);
        const float cs = std::cos(c.angle);
        EXPECT_NEAR(out.words[4], cs * 2.0f, 1e-6f) << c.format << " " << c.factor;
        EXPECT_NEAR(out.words[5], -(sn * 3.0f), 1e-6f) << c.format << " " << c.factor;
        EXPECT_NEAR(out.words[6], sn * 2.0f, 1e-6f) << c.format << " " << c.factor;
        EXPECT_NEAR(out.words[7], cs * 3.0f, 1e-6f) << c.format << " " << c.factor;
    }
}

TEST_F(ParticleVertexTemplateTest, FacingAxis) {
    const float h = std::sqrt(0.5f);
    // A turn of 90 degrees about z: half the angle is 45 degrees, whose sine and cosine are both
    // the root of 0.5. It carries the y axis to (-1, 0, 0).
    const Quaternion quarterTurnZ(0.0f, 0.0f, h, h);
    auto entry1 = Entry<1>();
    entry1.mVelocity = Vector3(4.0f, 5.0f, 6.0f);
    entry1.mAxisScale = 1.5f;
    auto entry3 = Entry<3>();
    entry3.mVelocity = Vector3(4.0f, 5.0f, 6.0f);
    entry3.mAxisScale = 2.5f;
    entry3.mOrientation = quarterTurnZ;

    Template out = Fill<1>(entry1);
    EXPECT_EQ(Vector3(out.words[13], out.words[14], out.words[15]), Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(out.words[16], 1.5f);

    // With this flag the axis no longer follows the velocity. Format 1 has no orientation and gets
    // the plain up axis, while format 3 turns that axis by its own.
    mpBlock->mbOrientByRotation = true;
    out = Fill<1>(entry1);
    EXPECT_EQ(Vector3(out.words[13], out.words[14], out.words[15]), Vector3(0.0f, 1.0f, 0.0f));
    out = Fill<3>(entry3);
    EXPECT_NEAR(out.words[13], -1.0f, 1e-6f) << "the up axis turned by the orientation";
    EXPECT_NEAR(out.words[14], 0.0f, 1e-6f);
    EXPECT_NEAR(out.words[15], 0.0f, 1e-6f);
    EXPECT_EQ(out.words[16], 2.5f);
    EXPECT_EQ(Quaternion(out.words[17], out.words[18], out.words[19], out.words[20]), quarterTurnZ);
}

TEST_F(ParticleVertexTemplateTest, OrientationInEmitterSpace) {
    const float h = std::sqrt(0.5f);
    auto entry = Entry<2>();
    entry.mOrientation = Quaternion(h, 0.0f, 0.0f, h);
    Ptr<ParticleSharedParams> space(new ParticleSharedParams());
    space->mTransform.mRot = Quaternion(0.0f, 0.0f, h, h);
    // Format 2 has no facing axis, so its orientation starts at word 13. In format 3 the axis and
    // its scale come first and push it to word 17.
    auto orientation = [](const Template& t) {
        return Quaternion(t.words[13], t.words[14], t.words[15], t.words[16]);
    };

    EXPECT_EQ(orientation(Fill<2>(entry, nullptr, 0.0f, kDepth, space.Get())), entry.mOrientation)
        << "the flag is clear";
    // Flag and emitter-space block are both needed. With either one missing the particle's
    // orientation passes through unchanged.
    mpBlock->mbSimFlagB = true;
    EXPECT_EQ(orientation(Fill<2>(entry)), entry.mOrientation) << "the flag without an emitter-space block";
    // (h, 0, 0, h) x (0, 0, h, h): x = h h, y = -h h, z = h h, w = h h.
    const Quaternion turned = orientation(Fill<2>(entry, nullptr, 0.0f, kDepth, space.Get()));
    EXPECT_NEAR(turned.x, 0.5f, 1e-6f);
    // The sign of y tells the order of the product: emitter rotation times particle orientation
    // would give +0.5.
    EXPECT_NEAR(turned.y, -0.5f, 1e-6f);
    EXPECT_NEAR(turned.z, 0.5f, 1e-6f);
    EXPECT_NEAR(turned.w, 0.5f, 1e-6f);
}

TEST_F(ParticleVertexTemplateTest, StripCoordinateAndLitFactorWords) {
    mpBlock->mSimParam12 = 0.75f;
    Template out = Fill<12>(Entry<12>(), nullptr, 0.0f, kDepth, nullptr, 0.625f);
    EXPECT_EQ(out.words[13], 0.625f);
    EXPECT_EQ(out.words[14], 0.75f);
    // Without the strip bit the lit factor moves up to word 13, since absent words leave no gap.
    out = Fill<8>(Entry<8>());
    EXPECT_EQ(out.words[13], 0.75f);
    auto entry = Entry<15>();
    entry.mAxisScale = 3.0f;
    out = Fill<15>(entry, nullptr, 0.0f, kDepth, nullptr, 0.5f);
    EXPECT_EQ(out.words[16], 3.0f);
    EXPECT_EQ(Quaternion(out.words[17], out.words[18], out.words[19], out.words[20]), Quaternion::Identity);
    EXPECT_EQ(out.words[21], 0.5f) << "strip coordinate at byte 84";
    EXPECT_EQ(out.words[22], 0.75f) << "lit factor at byte 88";
    // The base is 13 words. Bits 1 and 2 add four each, bits 4 and 8 one each: format 15 has 13 +
    // 4 + 4 + 1 + 1 = 23, format 6 has 13 + 4 + 1 = 18.
    static_assert(GetParticleTemplateFloats(0) == 13 && GetParticleTemplateFloats(15) == 23);
    static_assert(GetParticleTemplateFloats(12) == 15 && GetParticleTemplateFloats(6) == 18);
}

} // namespace particle_vertex_template_test
