// Each emitter key the vertex code reads through its drawing names reaches that name: the
// module defaults, then every key set on the agent, clamps and conversions included.
#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"

#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace particle_draw_params_test {

using ParticleDrawParamsTest = particle_emitter_test_support::EmitterFixture;
using Read = std::function<float(const ParticleSharedParams&)>;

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
    EXPECT_FLOAT_EQ(NearFadeScale(p), 2.0f);
    EXPECT_EQ(FarCullDistance(p), 300.0f);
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

TEST_F(ParticleDrawParamsTest, EachKeyReachesItsDrawingValue) {
    using namespace ParticleDrawParams;
    struct Case {
        const char* what;
        uint64_t key;
        float value;
        Read read;
        float expected;
    };
    const Case cases[] = {
        {"alpha scale", 0x3C9F750984FE7A7Bull, 0.5f, AlphaScale, 0.5f},
        {"colour intensity", 0xBAADB936607B92BFull, 2.0f, ColorIntensity, 2.0f},
        {"camera-dot fade", 0x38EFE721B6CB6D5Aull, -0.5f, CameraDotFade, -0.5f},
        {"camera-dot fade width", 0x3958DE50572C3729ull, 0.25f, CameraDotFadeWidth, 0.25f},
        {"position w", 0x75B8464D53BAE4B4ull, 3.0f, PositionW, 3.0f},
        {"rotation offset (degrees)", 0x8E8C99DFE85F3A13ull, 90.0f, RotationOffset, 90.0f * 0.017453292f},
        {"near cull", 0x78463D708A6A408Eull, 0.75f, NearCullDistance, 0.75f},
        {"near fade scale", 0x78463D708A6A408Eull, 0.75f, NearFadeScale, 4.0f},
        {"near fade scale from near opaque", 0x73A22B98C6971D10ull, 2.5f, NearFadeScale, 1.0f / 1.75f},
        {"far cull", 0x7BBF444A8AAF8129ull, 310.0f, FarCullDistance, 310.0f},
        {"far fade scale from far opaque", 0xEF49F7BFC95A7E66ull, 295.0f, FarFadeScale, 1.0f / 15.0f},
        {"colour variance", 0x7D9E0760634CC6C5ull, 0.25f, ColorVariance, 0.25f},
        {"colour variance at most 1", 0x7D9E0760634CC6C5ull, 3.0f, ColorVariance, 1.0f},
        {"alpha variance", 0xEE5C563DA66CADB6ull, 0.5f, AlphaVariance, 0.5f},
        {"lit vertex factor", 0xF75633055BF2F3EAull, 0.25f, LitVertexFactor, 0.25f},
        {"lit vertex factor at most 1", 0xF75633055BF2F3EAull, 4.0f, LitVertexFactor, 1.0f},
        {"size scale", 0x49FBFD0C452944C3ull, 1.5f, SizeScale, 1.5f},
        {"strip jitter", 0xC8949FE833680A14ull, 0.125f, StripJitter, 0.125f},
        {"pull strength", 0xFD4E8B1D4B5FE9D7ull, 0.75f, PullStrength, 0.75f},
    };
    // One emitter, the keys set in turn (the ramps' scales see the other end set before).
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    for (const Case& c : cases) {
        SetKey(mpAgent, Symbol(c.key), c.value);
        EXPECT_FLOAT_EQ(c.read(*emitter->GetShared()), c.expected) << c.what;
    }

    SetKey(mpAgent, Symbol(0x5518E0F08D3A22D9ull), true);
    SetKey(mpAgent, Symbol(0xC168410B6CC647FAull), true);
    SetKey(mpAgent, Symbol(0xEBBBDB967531FABBull), false);
    SetKey(mpAgent, Symbol(0x9C030C2B7DA3FB23ull), Color(0.5f, 0.25f, 1.0f, 0.75f));
    const ParticleSharedParams& p = *emitter->GetShared();
    EXPECT_EQ(RotationFactor(p), 1.0f);
    EXPECT_TRUE(EmitterSpaceRotation(p));
    EXPECT_FALSE(StripAttach(p));
    EXPECT_EQ(EmitterColor(p), Color(0.5f, 0.25f, 1.0f, 0.75f));
}

} // namespace particle_draw_params_test
