// Each emitter key the vertex code reads through its drawing names reaches that name: the
// module defaults, then every key set on the agent, clamps and conversions included.
#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"

#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"

#include <gtest/gtest.h>

#include <functional>

namespace particle_draw_params_test {

using ParticleDrawParamsTest = particle_emitter_test_support::EmitterFixture;
using Read = std::function<float(const ParticleSharedParams&)>;

// Reads a new emitter's shared block before any key is set, so the values come from the module
// defaults. The other test relies on some of them, because its first ramp cases change one end and
// keep the default of the other.
TEST_F(ParticleDrawParamsTest, ModuleDefaults) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    const ParticleSharedParams& p = *emitter->GetShared();
    using namespace ParticleDrawParams;
    EXPECT_EQ(AlphaScale(p), 1.0f);
    EXPECT_EQ(ColorIntensity(p), 1.0f);
    EXPECT_EQ(CameraDotFade(p), 0.0f);
    EXPECT_EQ(CameraDotFadeWidth(p), 1.0f);
    EXPECT_EQ(PositionW(p), 0.0f);
    EXPECT_EQ(RotationFactor(p), 0.0f);
    EXPECT_EQ(NearCullDistance(p), 0.5f);
    // The scale is the reciprocal of the distance between the ramp's two ends: with the cull end
    // at 0.5, a scale of 2 puts the opaque end at 1.
    EXPECT_FLOAT_EQ(NearFadeScale(p), 2.0f);
    EXPECT_EQ(FarCullDistance(p), 300.0f);
    // Same rule at the far side, with the ends in reverse order: 1 / (300 - 299) = 1.
    EXPECT_FLOAT_EQ(FarFadeScale(p), 1.0f);
    EXPECT_EQ(ColorVariance(p), 0.0f);
    EXPECT_EQ(AlphaVariance(p), 0.0f);
    EXPECT_EQ(LitVertexFactor(p), 1.0f);
    EXPECT_EQ(SizeScale(p), 1.0f);
    EXPECT_EQ(StripJitter(p), 0.0f);
    EXPECT_EQ(PullStrength(p), 0.0f);
    EXPECT_FALSE(EmitterSpaceRotation(p));
    EXPECT_TRUE(StripAttach(p));
    EXPECT_EQ(EmitterColor(p), Color(1.0f, 1.0f, 1.0f, 1.0f));
}

// Sets keys on the agent after the emitter exists and reads them back through the drawing
// functions, so a key has to reach the block of a live emitter.
TEST_F(ParticleDrawParamsTest, EachKeyReachesItsDrawingValue) {
    using namespace ParticleDrawParams;
    struct Case {
        const char* what;
        uint64_t key;
        float value;
        // Wraps a ParticleDrawParams function, so one loop can run the whole table.
        Read read;
        float expected;
    };
    // Row order matters for the ramps, as values stay set. Near cull 0.75 against the default
    // opaque end 1 gives 1 / 0.25 = 4; moving the opaque end to 2.5 then gives 1 / (2.5 - 0.75) =
    // 1 / 1.75. On the far side, cull 310 and opaque 295 give 1 / 15.
    const Case cases[] = {
        {"alpha scale", ParticleEmitterKeys::kSimParam1.GetCRC(), 0.5f, AlphaScale, 0.5f},
        {"colour intensity", ParticleEmitterKeys::kSimParam2.GetCRC(), 2.0f, ColorIntensity, 2.0f},
        {"camera-dot fade", ParticleEmitterKeys::kSimParam3.GetCRC(), -0.5f, CameraDotFade, -0.5f},
        {"camera-dot fade width", ParticleEmitterKeys::kSimParam4.GetCRC(), 0.25f, CameraDotFadeWidth, 0.25f},
        {"position w", ParticleEmitterKeys::kSimParam5.GetCRC(), 3.0f, PositionW, 3.0f},
        {"rotation offset (degrees)", ParticleEmitterKeys::kSimAngle.GetCRC(), 90.0f, RotationOffset,
         90.0f * 0.017453292f},
        {"near cull", ParticleEmitterKeys::kRampAEnd.GetCRC(), 0.75f, NearCullDistance, 0.75f},
        {"near fade scale", ParticleEmitterKeys::kRampAEnd.GetCRC(), 0.75f, NearFadeScale, 4.0f},
        {"near fade scale from near opaque", ParticleEmitterKeys::kRampAStart.GetCRC(), 2.5f, NearFadeScale,
         1.0f / 1.75f},
        {"far cull", ParticleEmitterKeys::kRampBEnd.GetCRC(), 310.0f, FarCullDistance, 310.0f},
        {"far fade scale from far opaque", ParticleEmitterKeys::kRampBStart.GetCRC(), 295.0f, FarFadeScale,
         1.0f / 15.0f},
        {"colour variance", ParticleEmitterKeys::kNoiseAmountA.GetCRC(), 0.25f, ColorVariance, 0.25f},
        {"colour variance at most 1", ParticleEmitterKeys::kNoiseAmountA.GetCRC(), 3.0f, ColorVariance, 1.0f},
        {"alpha variance", ParticleEmitterKeys::kNoiseAmountB.GetCRC(), 0.5f, AlphaVariance, 0.5f},
        {"lit vertex factor", ParticleEmitterKeys::kSimParam12.GetCRC(), 0.25f, LitVertexFactor, 0.25f},
        {"lit vertex factor at most 1", ParticleEmitterKeys::kSimParam12.GetCRC(), 4.0f, LitVertexFactor,
         1.0f},
        {"size scale", ParticleEmitterKeys::kSimParam21.GetCRC(), 1.5f, SizeScale, 1.5f},
        {"strip jitter", ParticleEmitterKeys::kGeometryTurbulence.GetCRC(), 0.125f, StripJitter, 0.125f},
        {"pull strength", ParticleEmitterKeys::kSimParam10.GetCRC(), 0.75f, PullStrength, 0.75f},
    };
    // One emitter, the keys set in turn (the ramps' scales see the other end set before).
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    for (const Case& c : cases) {
        // The table stores the key as its CRC, from which the symbol is rebuilt here.
        SetKey(mpAgent, Symbol(c.key), c.value);
        // The tolerant comparison is needed for the rows with a rounded result, such as the
        // reciprocals and the conversion of 90 degrees to radians.
        EXPECT_FLOAT_EQ(c.read(*emitter->GetShared()), c.expected) << c.what;
    }

    // The table carries float values, so the bool and colour keys are set here. The three flags
    // get the opposite of their defaults; a key that failed to arrive would leave the old value
    // and fail the check.
    SetKey(mpAgent, ParticleEmitterKeys::kSimSwitch, true);
    SetKey(mpAgent, ParticleEmitterKeys::kSimFlagB, true);
    SetKey(mpAgent, ParticleEmitterKeys::kSimFlagA, false);
    // Four different components, so swapped channels would be noticed.
    SetKey(mpAgent, ParticleEmitterKeys::kColor, Color(0.5f, 0.25f, 1.0f, 0.75f));
    const ParticleSharedParams& p = *emitter->GetShared();
    // The switch is a bool on the agent but is read as a float factor: true becomes 1, where the
    // default was 0.
    EXPECT_EQ(RotationFactor(p), 1.0f);
    EXPECT_TRUE(EmitterSpaceRotation(p));
    EXPECT_FALSE(StripAttach(p));
    EXPECT_EQ(EmitterColor(p), Color(0.5f, 0.25f, 1.0f, 0.75f));
}

} // namespace particle_draw_params_test
