// The jitter sequences of temporal anti-aliasing: the three sequences in full, a shorter
// sequence taking over an index through its own mask, a long frame repeating no offset without
// advancing, the scale and the previous frame's jitter.
#include "Render/Frame/Post/TAAJitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace taa_jitter_test {

TEST(TAAJitterTest, TheThreeSequences) {
    struct Case {
        int32_t mType;
        std::vector<Vector2> mSequence;
    };
    const Case cases[] = {
        {eRenderTAAJitter_None, {{0, 0}, {0, 0}}},
        {eRenderTAAJitter_Uniform2x, {{-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}}},
        {eRenderTAAJitter_Hammersley4x, {{-1, -1}, {-0.5f, 0}, {0, -0.5f}, {0.5f, 0.5f}, {-1, -1}}},
        {eRenderTAAJitter_Hammersley8x,
         {{-1, -1},
          {-0.75f, 0},
          {-0.5f, -0.5f},
          {-0.25f, 0.5f},
          {0, -0.75f},
          {0.25f, 0.25f},
          {0.5f, -0.25f},
          {0.75f, 0.75f},
          {-1, -1}}},
        {99, {{0, 0}}},
    };
    for (const Case& c : cases) {
        TAAJitterState state;
        for (size_t k = 0; k < c.mSequence.size(); ++k) {
            NextTAAJitter(state, c.mType, 1.0f, 1.0f / 60.0f, 0.1f);
            EXPECT_EQ(c.mSequence[k].x, state.mJitter.x) << c.mType << " step " << k;
            EXPECT_EQ(c.mSequence[k].y, state.mJitter.y) << c.mType << " step " << k;
        }
    }
}

TEST(TAAJitterTest, IndexMaskLongFramesScaleAndPrevious) {
    TAAJitterState state;
    state.mIndex = 5;
    NextTAAJitter(state, eRenderTAAJitter_Uniform2x, 1.0f, 0.0f, 0.1f);
    EXPECT_EQ(0.5f, state.mJitter.x) << "index 5 is not 0";
    EXPECT_EQ(0u, state.mIndex) << "(5 + 1) & 1";

    state = TAAJitterState();
    NextTAAJitter(state, eRenderTAAJitter_Hammersley4x, 2.0f, 0.0f, 0.1f);
    EXPECT_EQ(-2.0f, state.mJitter.x) << "scaled";
    NextTAAJitter(state, eRenderTAAJitter_Hammersley4x, 2.0f, 0.0f, 0.1f);
    EXPECT_EQ(-1.0f, state.mJitter.x);
    EXPECT_EQ(-2.0f, state.mPreviousJitter.x);
    EXPECT_EQ(2u, state.mIndex);
    // A frame at the longest step repeats no offset, keeps the index, and the jitter before it
    // becomes the previous one.
    NextTAAJitter(state, eRenderTAAJitter_Hammersley4x, 2.0f, 0.1f, 0.1f);
    EXPECT_EQ(0.0f, state.mJitter.x);
    EXPECT_EQ(0.0f, state.mJitter.y);
    EXPECT_EQ(-1.0f, state.mPreviousJitter.x);
    EXPECT_EQ(2u, state.mIndex);
    NextTAAJitter(state, eRenderTAAJitter_Hammersley4x, 2.0f, 0.05f, 0.1f);
    EXPECT_EQ(0.0f, state.mJitter.x) << "index 2 continues";
    EXPECT_EQ(-1.0f, state.mJitter.y);
}

} // namespace taa_jitter_test
