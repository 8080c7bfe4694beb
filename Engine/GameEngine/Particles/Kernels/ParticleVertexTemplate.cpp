/*
 * Computes the attributes that the vertices of one particle share and writes them as a run of
 * floats whose length depends on format N. FillParticleVertexTemplate drives the work: it takes
 * the frame pair from SpriteFrames and the fade from ComputeParticleFade, which multiplies two
 * distance ramps by CameraDotFadeFactor, then scales colour and alpha and appends the words the
 * format's bits ask for. The caller's random stream is the one thing carried from particle to
 * particle, so the order of calls decides which draw each one gets. MoveTowardOffsetPoint is
 * separate: the fill copies the entry's position as it stands, so a caller wanting the shift
 * applies it beforehand.
 */
#include "GameEngine/Particles/Kernels/ParticleVertexTemplate.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"
#include "Render/Overlay/ParticleSprite.h"

#include <cmath>
#include <cstring>

namespace particle_vertex_template {
namespace {

constexpr float kRandomScale = 2.3283064e-10f; // 2^-32
// Gap kept between the frame position and the frame count, so that the integer part of the
// position stays on the last frame.
constexpr float kFrameMargin = 0.01f;
// Lower bound of the divisor in CameraDotFadeFactor: a fade width of 0 becomes a near-instant step
// instead of a division by zero.
constexpr float kMinFadeWidth = 1.1920929e-7f; // 2^-23

// max(x, 0) with NaN giving 0, then at most 1.
float Clamp01(float x) {
    const float low = x > 0.0f ? x : 0.0f;
    return low >= 1.0f ? 1.0f : low;
}

// Truncates instead of rounding: 0.5 gives 127 and 1 gives 255. Clamping first matters because
// casting a float outside the integer's range is undefined.
uint8_t PackChannel(float x) {
    return static_cast<uint8_t>(static_cast<int32_t>(255.0f * Clamp01(x)));
}

float RandomUnit(RandomXorShift& random) {
    return static_cast<float>(random.Next()) * kRandomScale;
}

// Integer part toward minus infinity; values outside the int32 range are whole already.
float FloorFrame(float p) {
    // Written as a negated range test so that NaN, which fails both comparisons, is also returned
    // unchanged.
    if (!(p > -2147483648.0f && p < 2147483648.0f)) {
        return p;
    }
    return std::floor(p);
}

// Frames A and B (words 40 and 44).
void SpriteFrames(const ParticleEntryHead& e, const ParticleSprite* sprite, float time, float& frameA,
                  float& frameB) {
    const int32_t index = e.mAnimationIndex;
    // Without a sheet there are no frame counts to wrap by, so the raw time and rate go out; a
    // negative index replaces the time with a constant 1.
    if (sprite == nullptr) {
        frameA = index >= 0 ? time : 1.0f;
        frameB = e.mAnimationRate;
        return;
    }
    float first = 0.0f;
    float count = 1.0f;
    if (index < 0) {
        // A negative index names a fixed frame through its complement: -1 is frame 0, -3 is frame
        // 2. With the count left at 1, frame B equals that frame too.
        first = static_cast<float>(~index);
    } else if (index < sprite->mAnimations.GetSize()) {
        const ParticleSprite::Animation& animation = sprite->mAnimations[index];
        first = static_cast<float>(animation.mStartFrame);
        count = static_cast<float>(animation.mFrameCount);
    }
    if (!(count > 0.0f)) {
        frameA = first;
        frameB = first;
        return;
    }
    // Example with start frame 4 and 3 frames: time times rate of 4.5 wraps to 1.5, so A is 5.5
    // and B is 6. At 2.5, A is 6.5 and B wraps back to 4. At 2.995 the margin holds the position
    // at 2.99.
    float p = std::fmod(time * e.mAnimationRate, count);
    if (p - (count - kFrameMargin) >= 0.0f) {
        p = count - kFrameMargin;
    }
    frameA = first + p;
    frameB = first + std::fmod(FloorFrame(p) + 1.0f, count);
}

// Fades by how squarely the line from the offset point to the emitter lies along the third row of
// the world matrix. The strength a sets direction and amount: 1 returns the ramp m, -1 returns 1 -
// m, and 0 or NaN turns the fade off.
float CameraDotFadeFactor(const ParticleSharedParams& params) {
    const float a = ParticleDrawParams::CameraDotFade(params);
    if (a == 0.0f || std::isnan(a)) {
        return 1.0f;
    }
    const Vector3 dir = params.mTransform.mTrans - ParticleDrawParams::OffsetPoint(params);
    const float lengthSquared = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    const float length = lengthSquared >= kZeroLengthSquared ? std::sqrt(lengthSquared) : 1.0f;
    const float inverse = 1.0f / length;
    const Vector3 unit(dir.x * inverse, dir.y * inverse, dir.z * inverse);
    const float* row = &params.mWorld.mData[8];
    // q is 0 when the direction is parallel to the row, either way round, and 1 when
    // perpendicular, given a unit-length row and a zero fourth element.
    const float q = 1.0f - std::fabs(unit.x * row[0] + unit.y * row[1] + (unit.z * row[2] + row[3]));

    const float width = ParticleDrawParams::CameraDotFadeWidth(params);
    float e = std::fabs(width);
    if (!(e >= kMinFadeWidth)) {
        e = kMinFadeWidth;
    }
    const float inverseE = 1.0f / e;
    // h climbs from 0 to 1 while q goes from 0 to e; k does the same over the last e before 1. The
    // sign of the width picks one: zero or positive uses h, negative uses 1 - k. With a = 1, width
    // 0.25 and q = 0.1 the result is 0.4; width -0.25 and q = 0.9 also gives 0.4.
    const float h = inverseE * (q - e >= 0.0f ? e : q);
    const float start = 1.0f - e;
    const float k = ((q - start >= 0.0f ? q : start) - start) * inverseE;
    const float sigma = width >= 0.0f ? 0.0f : 1.0f;
    const float m = ((1.0f - k) - h) * sigma + h;
    const float y = m * a;
    const float b = (a + 1.0f) * 0.5f;
    const float c = (1.0f - std::fabs(y)) * (1.0f - b) + b * y + (1.0f - std::fabs(a));
    return c >= 1.0f ? 1.0f : c;
}

} // namespace
} // namespace particle_vertex_template

float ComputeParticleFade(float depth, const ParticleSharedParams& params) {
    using namespace ParticleDrawParams;
    using namespace particle_vertex_template;
    // Each ramp is 0 at its cull distance and grows inward by its scale per unit of depth. With a
    // near distance of 2 and a scale of 0.5, depth 3 gives 0.5 and depth 4 onward gives 1.
    const float nearFade = Clamp01((depth - NearCullDistance(params)) * NearFadeScale(params));
    const float farFade = Clamp01((FarCullDistance(params) - depth) * FarFadeScale(params));
    return (params.mGlobalAlpha * AlphaScale(params)) * (farFade * nearFade) *
           particle_vertex_template::CameraDotFadeFactor(params);
}

Vector3 MoveTowardOffsetPoint(const Vector3& p, const ParticleSharedParams& block,
                              const ParticleSharedParams* emitterSpace) {
    Vector3 offset = ParticleDrawParams::OffsetPoint(block);
    if (emitterSpace != nullptr) {
        // emitterSpace is only tested here; the inverse transform comes from the particle's own
        // block. Both points must be in one space before they are subtracted.
        offset = block.mWorldInverse.TransformPoint(offset);
    }
    const Vector3 d = offset - p;
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    const float length = lengthSquared >= kZeroLengthSquared ? std::sqrt(lengthSquared) : 1.0f;
    const float inverse = 1.0f / length;
    const float distance = ParticleDrawParams::kOffsetDistance;
    return Vector3(p.x + (d.x * inverse) * distance, p.y + (d.y * inverse) * distance,
                   p.z + (d.z * inverse) * distance);
}

template <int32_t N>
void FillParticleVertexTemplate(float* out, const ParticleEntryLayout<N % 4>& entry,
                                const ParticleSprite* sprite, float fadeDepth, float time, float stripCoord,
                                RandomXorShift& attributeRandom, const ParticleSharedParams* emitterSpace) {
    using namespace ParticleDrawParams;
    using namespace particle_vertex_template;
    constexpr int32_t kGroup = N % 4;
    const ParticleSharedParams& params = *entry.mpParams;

    out[8] = entry.mLifetime != 0.0f ? entry.mAge / entry.mLifetime : 1.0f;
    out[9] = entry.mAnimationRow;
    SpriteFrames(entry, sprite, time, out[10], out[11]);

    const float fade = ComputeParticleFade(fadeDepth, params);

    float colorFactor = 1.0f;
    const float colorVariance = ColorVariance(params);
    // Variance is the share of the factor left to chance: 0.25 with a draw of 0.4 gives 0.1 + 0.75
    // = 0.85. Skipping the draw at zero variance, or swapping it with the alpha draw below,
    // changes what later particles receive from the stream.
    if (colorVariance > 0.0f) {
        colorFactor = RandomUnit(attributeRandom) * colorVariance + (1.0f - colorVariance);
    }
    colorFactor = colorFactor * ColorIntensity(params);
    float alphaFactor = 1.0f;
    const float alphaVariance = AlphaVariance(params);
    if (alphaVariance > 0.0f) {
        alphaFactor = RandomUnit(attributeRandom) * alphaVariance + (1.0f - alphaVariance);
    }

    out[0] = entry.mPosition.x;
    out[1] = entry.mPosition.y;
    out[2] = entry.mPosition.z;
    out[3] = PositionW(params);

    const float sizeScale = SizeScale(params);
    const float sx = sizeScale * entry.mSize.x;
    const float sy = sizeScale * entry.mSize.y;
    // Entries of groups 2 and 3 turn through their quaternion, so just the block's offset applies
    // here. Otherwise, with factor 0.5, rotation 0.4 and offset 0.1 the angle is 0.3, and formats
    // 0 and 8 add the rotation once more for 0.7.
    float angle = RotationOffset(params);
    if constexpr (kGroup < 2) {
        angle = RotationFactor(params) * entry.mRotation + RotationOffset(params);
        if constexpr (N == 0 || N == 8) {
            angle = angle + entry.mRotation;
        }
    }
    const float sn = std::sin(angle);
    const float cs = std::cos(angle);
    out[4] = cs * sx;
    out[5] = -(sn * sy);
    out[6] = sn * sx;
    out[7] = cs * sy;

    const Color& emitterColor = EmitterColor(params);
    const uint8_t packed[4] = {
        PackChannel(colorFactor * emitterColor.r * entry.mColor.r),
        PackChannel(colorFactor * emitterColor.g * entry.mColor.g),
        PackChannel(colorFactor * emitterColor.b * entry.mColor.b),
        PackChannel(fade * entry.mColor.a * (alphaFactor * emitterColor.a)),
    };
    // The four bytes fill one float slot bit for bit; assigning them as a number would convert the
    // value and destroy the channels.
    std::memcpy(&out[12], packed, sizeof(packed));

    // Optional words are packed without gaps in bit order, so their positions depend on N. Format
    // 6 puts the orientation in words 13 to 16 and the strip coordinate in 17, 18 floats in all.
    int32_t word = 13;
    if constexpr ((N & 1) != 0) {
        Vector3 axis = entry.mVelocity;
        // Replaces the velocity with the Y axis, which group 3 also turns by the particle's
        // orientation; group 1 leaves it unturned.
        if (params.mbOrientByRotation) {
            axis = Vector3(0.0f, 1.0f, 0.0f);
            if constexpr (kGroup == 3) {
                axis = Vector3::RotateByQuaternion(axis, entry.mOrientation);
            }
        }
        out[word++] = axis.x;
        out[word++] = axis.y;
        out[word++] = axis.z;
        out[word++] = entry.mAxisScale;
    }
    if constexpr ((N & 2) != 0) {
        Quaternion orientation = entry.mOrientation;
        if (emitterSpace != nullptr && EmitterSpaceRotation(params)) {
            orientation = Quaternion::Multiply(entry.mOrientation, emitterSpace->mTransform.mRot);
        }
        out[word++] = orientation.x;
        out[word++] = orientation.y;
        out[word++] = orientation.z;
        out[word++] = orientation.w;
    }
    if constexpr ((N & 4) != 0) {
        out[word++] = stripCoord;
    }
    if constexpr ((N & 8) != 0) {
        out[word++] = LitVertexFactor(params);
    }
    static_assert(GetParticleTemplateFloats(N) <= kMaxParticleTemplateFloats);
}

// The template body is visible in this source file alone and the header declares the instances
// extern, so each format that is used needs its line here or linking fails.
#define ENGINE_PARTICLE_TEMPLATE_INSTANCE(N)                                                                 \
    template void FillParticleVertexTemplate<N>(float*, const ParticleEntryLayout<(N) % 4>&,                 \
                                                const ParticleSprite*, float, float, float, RandomXorShift&, \
                                                const ParticleSharedParams*);
ENGINE_PARTICLE_TEMPLATE_INSTANCE(0)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(1)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(2)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(3)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(4)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(5)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(6)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(7)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(8)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(9)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(10)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(11)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(12)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(13)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(14)
ENGINE_PARTICLE_TEMPLATE_INSTANCE(15)
#undef ENGINE_PARTICLE_TEMPLATE_INSTANCE
