#include "Render/Lighting/Shadows/EnvLightShadowRules.h"

#include "Render/Effects/EffectTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace env_light_shadow_rules_test {

using namespace EnvLightShadowRules;

// Priorities at frame 100 of weight 2: reason 3 is forced; reason 1 ages by 0.04 a frame from
// 0.2, the others by 0.2 from 1.0; a last update after the current frame counts as this frame.
TEST(EnvLightShadowRulesTest, PrioritiesGrowWithAgeByReason) {
    const struct {
        uint32_t mReason;
        uint32_t mLastUpdate;
        float mPriority;
    } cases[] = {
        {1, 100, 0.4f},    // age 0: 0.2 x 2
        {2, 100, 2.0f},    // age 0: 1.0 x 2
        {0, 100, 2.0f},    // not 1: as the others
        {1, 90, 1.2f},     // age 10: (0.4 + 0.2) x 2
        {2, 90, 6.0f},     // age 10: (2.0 + 1.0) x 2
        {2, 150, 2.0f},    // a future update: age 0
        {1, 0, 8.4f},      // age 100: (4 + 0.2) x 2
        {3, 0, 999999.0f}, // forced, whatever the age
        {3, 100, 999999.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reason " << c.mReason << " last " << c.mLastUpdate);
        EXPECT_FLOAT_EQ(UpdatePriority(c.mReason, c.mLastUpdate, 100, 2.0f), c.mPriority);
    }
}

// The budget keeps the first min(count, budget) by priority and is counted down by that; forced
// lights (which sort first) are updated past it; a negative budget updates all and stays.
TEST(EnvLightShadowRulesTest, TheBudgetKeepsTheStalestAndForcedLightsPassIt) {
    const struct {
        int32_t mBudget;
        uint32_t mProcessed;
        int32_t mBudgetAfter;
    } cases[] = {
        {-1, 5, -1},            // unlimited
        {0, 2, 0},              // only the two forced
        {1, 2, 0},              // one kept, but two forced
        {3, 3, 0},              // the forced two and the stalest other
        {5, 5, 0},   {9, 5, 4}, // room left over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "budget " << c.mBudget);
        std::vector<UpdateCandidate> candidates = {
            {0, 1.0f, false},           {1, kForcedPriority, true}, {2, 3.0f, false},
            {3, kForcedPriority, true}, {4, 1.0f, false},
        };
        int32_t budget = c.mBudget;
        EXPECT_EQ(SelectUpdates(candidates.data(), 5, budget), c.mProcessed);
        EXPECT_EQ(budget, c.mBudgetAfter);
        // Highest first; equal priorities in their order.
        const int32_t order[5] = {1, 3, 2, 0, 4};
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(candidates[static_cast<size_t>(i)].mLight, order[i]) << i;
        }
    }
    int32_t budget = 0;
    EXPECT_EQ(SelectUpdates(nullptr, 0, budget), 0u);
    EXPECT_EQ(budget, 0);
}

// A light stale enough (or weighted enough) to pass the forced priority does not push a forced
// light out of the ones taken from the front: forced lights sort first whatever the others give.
TEST(EnvLightShadowRulesTest, ForcedLightsComeFirstWhateverTheOthersPriorities) {
    const float stale = UpdatePriority(eReason_CastersChanged, 0, 10000000, 1.0f);
    ASSERT_GT(stale, kForcedPriority);
    const struct {
        int32_t mBudget;
        uint32_t mProcessed;
        bool mbStaleUpdated;
    } cases[] = {
        {0, 1, false}, // only the forced one, the stale one waits
        {1, 1, false}, // the budget's one update is the forced one's
        {2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "budget " << c.mBudget);
        std::vector<UpdateCandidate> candidates = {
            {0, stale, false}, {1, kForcedPriority, true}, {2, 2.0f, false}};
        int32_t budget = c.mBudget;
        const uint32_t processed = SelectUpdates(candidates.data(), 3, budget);
        ASSERT_EQ(processed, c.mProcessed);
        EXPECT_EQ(candidates[0].mLight, 1) << "the forced light is updated";
        bool staleUpdated = false;
        for (uint32_t i = 0; i < processed; ++i) {
            staleUpdated = staleUpdated || candidates[i].mLight == 0;
        }
        EXPECT_EQ(staleUpdated, c.mbStaleUpdated);
        EXPECT_EQ(candidates[1].mLight, 0) << "then by priority";
    }
}

TEST(EnvLightShadowRulesTest, BlurKindsAndTheirPrograms) {
    const struct {
        float mRadius;
        int32_t mKind;
    } kinds[] = {{0.0f, 0}, {0.01f, 0}, {0.011f, 1}, {1.5f, 1}, {1.51f, 2}, {4.5f, 2}, {-1.0f, 0}};
    for (const auto& c : kinds) {
        EXPECT_EQ(BlurKind(c.mRadius), c.mKind) << c.mRadius;
    }
    const struct {
        int32_t mMode;
        int32_t mKind;
        int32_t mEffect;
    } programs[] = {
        {1, 0, eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0},
        {1, 1, eEffectType_CS_EnvLightMakeEVSM_Linear_Blur3x3},
        {1, 2, eEffectType_CS_EnvLightMakeEVSM_Linear_Blur9x9},
        {0, 0, eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur0},
        {0, 1, eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur3x3},
        {0, 2, eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur9x9},
        {2, 0, -1},
        {-1, 1, -1},
        {1, 3, -1},
        {0, -1, -1},
    };
    for (const auto& c : programs) {
        EXPECT_EQ(MakeEVSMEffect(c.mMode, c.mKind), c.mEffect) << c.mMode << " " << c.mKind;
    }
}

// One step lower per whole multiple of the distance scale, never below low nor above high.
TEST(EnvLightShadowRulesTest, DistantLightsAreSizedForALowerQuality) {
    const struct {
        int32_t mQuality;
        float mDistance;
        float mScale;
        int32_t mResult;
    } cases[] = {
        {2, 9.99f, 10.0f, 2}, {2, 10.0f, 10.0f, 1}, {2, 25.0f, 10.0f, 0},
        {2, 1e30f, 10.0f, 0}, {1, 10.0f, 10.0f, 0}, {2, 50.0f, 0.0f, 2},
        {2, 50.0f, -1.0f, 2}, {5, 0.0f, 10.0f, 2},  {-1, 0.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DistanceShadowQuality(c.mQuality, c.mDistance, c.mScale), c.mResult)
            << c.mQuality << " at " << c.mDistance << " / " << c.mScale;
    }
}

// A point light of radius 2 covers 4 pi 2^2 = 16 pi; at high quality it wants sqrt(16 pi) x 64 =
// 453.74 texels, 226.87 at medium and 113.43 at low. A spot light of radius 4 and a 90 degree
// cone reaches 4 tan(45) = 4 off its axis: pi 4^2 = 16 pi as well.
TEST(EnvLightShadowRulesTest, MapSizesFollowTheLightsArea) {
    EnvLightDesc point;
    point.mType = eLightEnvType_Point;
    point.mRadius = 2.0f;
    EnvLightDesc spot;
    spot.mType = eLightEnvType_Spot;
    spot.mRadius = 4.0f;
    spot.mSpotAngleOuter = 1.5707963f;
    EnvLightDesc key;
    key.mType = eLightEnvType_DirectionalKey;
    key.mRadius = 2.0f;
    const float sixteenPi = 50.265482f;
    EXPECT_NEAR(ProjectedShadowArea(point), sixteenPi, 1e-4f);
    EXPECT_NEAR(ProjectedShadowArea(spot), sixteenPi, 1e-4f);
    EXPECT_EQ(ProjectedShadowArea(key), 0.0f);
    EXPECT_EQ(WantedMapSize(2, sixteenPi), 453u);
    EXPECT_EQ(WantedMapSize(1, sixteenPi), 226u);
    EXPECT_EQ(WantedMapSize(0, sixteenPi), 113u);
    EXPECT_EQ(WantedMapSize(3, sixteenPi), 0u);
    EXPECT_EQ(WantedMapSize(2, 0.0f), 0u);
    EXPECT_EQ(WantedMapSize(2, std::nanf("")), 0u);
    EXPECT_EQ(WantedMapSize(2, 1e30f), 65536u);
}

} // namespace env_light_shadow_rules_test
