#include "Core/Math/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

void ExpectColorNear(const Color& actual, const Color& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.r, expected.r) << what;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << what;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << what;
    EXPECT_FLOAT_EQ(actual.a, expected.a) << what;
}

TEST(ColorConversion, GammaToLinearKeepsAlpha) {
    Color color(0.5f, 0.5f, 0.5f, 0.5f);
    color.GammaToLinear();
    ExpectColorNear(color, Color(0.2176376f, 0.2176376f, 0.2176376f, 0.5f), "grey");

    // The ends of the range stay put; alpha is never touched, even out of range.
    color = Color(0.0f, 1.0f, 0.25f, 7.0f);
    color.GammaToLinear();
    EXPECT_EQ(color.r, 0.0f);
    EXPECT_EQ(color.g, 1.0f);
    EXPECT_FLOAT_EQ(color.b, 0.047366143f);
    EXPECT_EQ(color.a, 7.0f);
}

TEST(ColorConversion, ToLinearAndGamma11) {
    const Color source(0.5f, 0.25f, 1.0f, 0.75f);
    Color out;
    source.ToLinear(out);
    ExpectColorNear(out, Color(0.2176376f, 0.047366143f, 1.0f, 0.75f), "ToLinear");
    source.Gamma11(out);
    ExpectColorNear(out, Color(0.46651649f, 0.21763764f, 1.0f, 0.75f), "Gamma11");

    // The output may be the source itself.
    Color inPlace = source;
    inPlace.ToLinear(inPlace);
    Color copy = source;
    copy.GammaToLinear();
    EXPECT_EQ(inPlace, copy);
}

// One channel: the power 2.2 above 0; 0 and negative channels pass unchanged instead of
// becoming not-a-number.
TEST(ColorConversion, ChannelToLinear) {
    struct Case {
        float mIn;
        float mOut;
    };
    const Case cases[] = {{0.5f, 0.2176376f}, {0.25f, 0.047366143f}, {1.0f, 1.0f},
                          {2.0f, 4.5947934f}, {0.0f, 0.0f},          {-0.25f, -0.25f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Color::ChannelToLinear(c.mIn), c.mOut) << c.mIn;
    }
}

TEST(ColorConversion, EncodeRGBMOfBlack) {
    // Black encodes to rgb 0 and the smallest multiplier, ceiling(255 / k) / 255.
    struct Case {
        float k;
        float alphaBytes;
    };
    const Case cases[] = {{1.0f, 255.0f}, {2.0f, 128.0f}, {6.0f, 43.0f}, {8.0f, 32.0f}, {255.0f, 1.0f}};
    for (const Case& c : cases) {
        Color out(9.0f, 9.0f, 9.0f, 9.0f);
        Color::EncodeRGBM(Color(0.0f, 0.0f, 0.0f, 1.0f), out, 2.0f, c.k);
        EXPECT_EQ(out.r, 0.0f) << c.k;
        EXPECT_EQ(out.g, 0.0f) << c.k;
        EXPECT_EQ(out.b, 0.0f) << c.k;
        EXPECT_FLOAT_EQ(out.a, c.alphaBytes / 255.0f) << c.k;
    }
}

TEST(ColorConversion, EncodeRGBMExamples) {
    Color out;
    // R, G, B = 2, 1, 0.5; M = 2 / 6 = 85 / 255.
    Color::EncodeRGBM(Color(4.0f, 1.0f, 0.25f, 1.0f), out, 2.0f, 6.0f);
    ExpectColorNear(out, Color(1.0f, 0.5f, 0.25f, 85.0f / 255.0f), "in range");

    // Clamped to [0, k^p] = [0, 36]: 100 gives 6, a negative or a not-a-number gives 0.
    Color::EncodeRGBM(Color(100.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f), out, 2.0f, 6.0f);
    ExpectColorNear(out, Color(1.0f, 0.0f, 0.0f, 1.0f), "clamped");

    // Power 1: R = r; the multiplier is rounded up to a byte, so rgb shrinks to match.
    Color::EncodeRGBM(Color(3.0f, 0.0f, 0.0f, 1.0f), out, 1.0f, 6.0f);
    ExpectColorNear(out, Color(0.5f / (128.0f / 255.0f), 0.0f, 0.0f, 128.0f / 255.0f), "power 1");

    // The output may be the source itself.
    Color inPlace(4.0f, 1.0f, 0.25f, 1.0f);
    Color::EncodeRGBM(inPlace, inPlace, 2.0f, 6.0f);
    ExpectColorNear(inPlace, Color(1.0f, 0.5f, 0.25f, 85.0f / 255.0f), "in place");
}

// Decoding, (rgb x M x k)^p, gives back the clamped source; every output lies in [0, 1] and
// the multiplier is a whole number of 255ths.
TEST(ColorConversion, EncodeRGBMDecodes) {
    std::mt19937 random(1152);
    const float powers[] = {1.0f, 2.0f, 2.2f};
    const float ranges[] = {2.0f, 6.0f, 8.0f};
    for (float p : powers) {
        for (float k : ranges) {
            const float limit = std::pow(k, p);
            std::uniform_real_distribution<float> component(-0.5f, limit * 1.25f);
            for (int i = 0; i < 2000; ++i) {
                const Color source(component(random), component(random), component(random), 1.0f);
                Color out;
                Color::EncodeRGBM(source, out, p, k);
                ASSERT_GT(out.a, 0.0f);
                ASSERT_LE(out.a, 1.0f);
                const float bytes = out.a * 255.0f;
                ASSERT_NEAR(bytes, std::round(bytes), 1e-3f);
                const float in[] = {source.r, source.g, source.b};
                const float encoded[] = {out.r, out.g, out.b};
                for (int j = 0; j < 3; ++j) {
                    ASSERT_GE(encoded[j], 0.0f);
                    ASSERT_LE(encoded[j], 1.0f + 1e-6f);
                    const float expected = std::fmin(std::fmax(in[j], 0.0f), limit);
                    const float decoded = std::pow(encoded[j] * out.a * k, p);
                    ASSERT_NEAR(decoded, expected, 1e-4f * limit) << p << ' ' << k << ' ' << in[j];
                }
            }
        }
    }
}

} // namespace
