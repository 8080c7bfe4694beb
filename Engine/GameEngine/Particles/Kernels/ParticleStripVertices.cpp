#include "GameEngine/Particles/Kernels/ParticleStripVertices.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Particles/Kernels/ParticleDrawOrder.h"
#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"
#include "GameEngine/Particles/Kernels/ParticleVertexTemplate.h"

#include <cmath>
#include <cstring>

namespace particle_strip_vertices {
namespace {

constexpr float kJitterScale = 2.3283064e-10f; // 2^-32

// v / |v|, or v itself when it is too short to have a direction.
Vector3 SafeNormalise(const Vector3& v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    const float length = lengthSquared >= kZeroLengthSquared ? std::sqrt(lengthSquared) : 1.0f;
    return Vector3(v.x / length, v.y / length, v.z / length);
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

} // namespace
} // namespace particle_strip_vertices

template <int32_t N>
bool WriteParticleStripVertices(const ParticleStripInputs& inputs, const ParticleEntryLayout<N % 4>* entries,
                                float* out, const ParticleSortRecord* records, uint32_t count,
                                RandomXorShift& positionRandom, RandomXorShift& attributeRandom) {
    namespace strip = particle_strip_vertices;
    static_assert((N & 4) != 0, "only the strip formats draw strips");
    if (count < 2 || inputs.mpCurrent == nullptr) {
        return false;
    }
    constexpr int32_t kTemplate = GetParticleTemplateFloats(N);
    constexpr int32_t kVertex = kTemplate + 2;
    const ParticleSharedParams& current = *inputs.mpCurrent;
    const float textureScale = ParticleDrawParams::StripTextureScale(current);
    const float lengthMode = textureScale > 0.0f ? 1.0f : 0.0f;
    const float emitterTime = ParticleDrawParams::EmitterTime(current);
    const float scroll = std::fmod(emitterTime * ParticleDrawParams::StripTextureScroll(current), 1.0f);
    const float animationTime = emitterTime * ParticleDrawParams::kStripAnimationSpeed;
    const float agePull = ParticleDrawParams::PullByAge(current) > 0.0f ? 1.0f : 0.0f;
    const float pull = ParticleDrawParams::PullStrength(current);
    const float jitter = ParticleDrawParams::StripJitter(current);
    const float span = 1.0f / static_cast<float>(count - 1);

    float attachWeight = inputs.mbAttach ? 1.0f : 0.0f;
    float stripLength = 0.0f;
    Vector3 lastStep = strip::SafeNormalise(entries[records[1].mEntryIndex].mPosition -
                                            entries[records[0].mEntryIndex].mPosition);
    Vector3 previous = inputs.mStripStart - lastStep;
    Vector3 direction = inputs.mJitterAxis;

    float templateWords[kMaxParticleTemplateFloats];
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t index = static_cast<uint32_t>(records[r].mEntryIndex);
        const ParticleEntryLayout<N % 4>& entry = entries[index];
        // The template reads the moved point and the strip direction from a copy of the entry.
        ParticleEntryLayout<N % 4> copy = entry;
        const float s = static_cast<float>(index) * span;
        // A lifetime of 0 counts as a life fully spent, as in the template.
        const float ageFraction = entry.mLifetime != 0.0f ? entry.mAge / entry.mLifetime : 1.0f;
        Vector3 p = entry.mPosition;
        if (jitter > 0.0f && index > 0 && index < count - 1) {
            for (int32_t axis = 0; axis < 3; ++axis) {
                const float u = static_cast<float>(positionRandom.Next());
                const float j = (u * strip::kJitterScale - 0.5f) * jitter;
                float& component = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
                const float step = axis == 0 ? lastStep.x : axis == 1 ? lastStep.y : lastStep.z;
                component += j - j * step;
            }
        }
        p = p + (inputs.mStripStart - p) * attachWeight;
        const Vector3 a = strip::Lerp(p, inputs.mPullTarget, s * pull);
        const Vector3 b = strip::Lerp(p, inputs.mPullTarget, ageFraction * pull);
        p = strip::Lerp(a, b, agePull);
        copy.mPosition = p;
        attachWeight = 0.0f;

        const Vector3 d = p - previous;
        const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
        const float length = lengthSquared >= kZeroLengthSquared ? std::sqrt(lengthSquared) : 1.0f;
        stripLength += length;
        lastStep = Vector3(d.x / length, d.y / length, d.z / length);
        const float w = lastStep.x * lastStep.x + lastStep.y * lastStep.y + lastStep.z * lastStep.z;
        direction = direction + (d - direction) * w;
        copy.mVelocity = direction;

        const float v = (stripLength * textureScale - s) * lengthMode + s + scroll;
        FillParticleVertexTemplate<N>(templateWords, copy, inputs.mpAnimationSource, records[r].mFadeDepth,
                                      animationTime, v, attributeRandom, inputs.mpEmitterSpace);

        const Vector3 moved =
            MoveTowardOffsetPoint(Vector3(templateWords[0], templateWords[1], templateWords[2]),
                                  *entry.mpParams, inputs.mpEmitterSpace);
        templateWords[0] = moved.x;
        templateWords[1] = moved.y;
        templateWords[2] = moved.z;

        for (const float side : {-1.0f, 1.0f}) {
            std::memcpy(out, templateWords, sizeof(float) * kTemplate);
            out[kTemplate] = 0.0f;
            out[kTemplate + 1] = side;
            out += kVertex;
        }
        previous = p;
    }
    return true;
}

#define ENGINE_PARTICLE_STRIP_INSTANCE(N)                                                                    \
    template bool WriteParticleStripVertices<N>(                                                             \
        const ParticleStripInputs&, const ParticleEntryLayout<(N) % 4>*, float*, const ParticleSortRecord*,  \
        uint32_t, RandomXorShift&, RandomXorShift&);
ENGINE_PARTICLE_STRIP_INSTANCE(4)
ENGINE_PARTICLE_STRIP_INSTANCE(5)
ENGINE_PARTICLE_STRIP_INSTANCE(6)
ENGINE_PARTICLE_STRIP_INSTANCE(7)
ENGINE_PARTICLE_STRIP_INSTANCE(12)
ENGINE_PARTICLE_STRIP_INSTANCE(13)
ENGINE_PARTICLE_STRIP_INSTANCE(14)
ENGINE_PARTICLE_STRIP_INSTANCE(15)
