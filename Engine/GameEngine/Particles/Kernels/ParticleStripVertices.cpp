/*
 * Turns an ordered list of particles into ribbon vertices, either straight from particle to
 * particle or along a curve. Both writers read the block's settings once, then for each point work
 * out its place, pull it and hand a changed copy of the entry to the pair writer, which fills the
 * template. A running walk carries length and direction from one point to the next, so points have
 * to be written in draw order. The two random streams advance along the way too, so adding,
 * dropping or reordering a draw shifts the values later points get.
 */
#include "GameEngine/Particles/Kernels/ParticleStripVertices.h"

#include "Core/Math/CatmullRom.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Particles/Kernels/ParticleDrawOrder.h"
#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"
#include "GameEngine/Particles/Kernels/ParticleVertexTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace particle_strip_vertices {
namespace {

// Maps a 32-bit draw to 0..1. The largest draws round up to 2^32 as floats, so 1 itself can be
// reached.
constexpr float kJitterScale = 2.3283064e-10f; // 2^-32

// v / |v|, or v itself when it is too short to have a direction.
Vector3 SafeNormalise(const Vector3& v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Dividing a too short vector by 1 avoids a division by zero and returns it unchanged.
    const float length = lengthSquared >= kZeroLengthSquared ? std::sqrt(lengthSquared) : 1.0f;
    return Vector3(v.x / length, v.y / length, v.z / length);
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

float Blend(float a, float b, float t) {
    return a + (b - a) * t;
}

// A lifetime of 0 counts as a life fully spent, as in the template.
float LifeFraction(const ParticleEntryHead& entry) {
    return entry.mLifetime != 0.0f ? entry.mAge / entry.mLifetime : 1.0f;
}

// The point p pulled toward target: by indexWeight, or by ageWeight when agePull is 1.
Vector3 Pull(const Vector3& p, const Vector3& target, float indexWeight, float ageWeight, float agePull) {
    // Both pulls are worked out and the outer blend selects one: agePull 0 keeps the index pull, 1
    // the age pull. A weight of 0 leaves p in place and 1 lands on target.
    return Lerp(Lerp(p, target, indexWeight), Lerp(p, target, ageWeight), agePull);
}

// Fills entry's template (its position and direction already set), moves it toward the offset
// point of entry's block and writes it twice with the side floats (0, -1) and (0, 1); returns
// the output past the pair.
template <int32_t N>
float* WritePair(float* out, const ParticleStripInputs& inputs, const ParticleEntryLayout<N % 4>& entry,
                 float fadeDepth, float animationTime, float stripCoord, RandomXorShift& attributeRandom) {
    constexpr int32_t kTemplate = GetParticleTemplateFloats(N);
    constexpr int32_t kVertex = kTemplate + 2;
    float templateWords[kMaxParticleTemplateFloats];
    // Filled once for the pair, so any random attribute drawn here is the same on both sides of
    // the ribbon and attributeRandom advances per pair, not per vertex.
    FillParticleVertexTemplate<N>(templateWords, entry, inputs.mpAnimationSource, fadeDepth, animationTime,
                                  stripCoord, attributeRandom, inputs.mpEmitterSpace);
    // Words 0 to 2 hold the position the template wrote, so this has to follow the fill. The
    // caller's walk measures points before this move.
    const Vector3 moved = MoveTowardOffsetPoint(Vector3(templateWords[0], templateWords[1], templateWords[2]),
                                                *entry.mpParams, inputs.mpEmitterSpace);
    templateWords[0] = moved.x;
    templateWords[1] = moved.y;
    templateWords[2] = moved.z;
    // The pair shares one position; only the last float tells the two sides apart. The -1 side
    // comes first in each pair, which keeps the triangle strip's zigzag consistent.
    for (const float side : {-1.0f, 1.0f}) {
        std::memcpy(out, templateWords, sizeof(float) * kTemplate);
        out[kTemplate] = 0.0f;
        out[kTemplate + 1] = side;
        out += kVertex;
    }
    return out;
}

// The block values both strip writers read once per call.
struct StripSettings {
    float mTextureScale;
    float mScroll;
    float mAnimationTime;
    float mAgePull;
    float mPull;
    float mJitter;

    // Scroll keeps only the fractional part of time times speed, so the coordinate stays small
    // however long the emitter runs; fmod keeps the sign, so -2.25 becomes -0.25. The age flag is
    // reduced to exactly 0 or 1 because Pull uses it as a blend weight.
    explicit StripSettings(const ParticleSharedParams& current)
        : mTextureScale(ParticleDrawParams::StripTextureScale(current)),
          mScroll(std::fmod(ParticleDrawParams::EmitterTime(current) *
                                ParticleDrawParams::StripTextureScroll(current),
                            1.0f)),
          mAnimationTime(ParticleDrawParams::EmitterTime(current) * ParticleDrawParams::kStripAnimationSpeed),
          mAgePull(ParticleDrawParams::PullByAge(current) > 0.0f ? 1.0f : 0.0f),
          mPull(ParticleDrawParams::PullStrength(current)),
          mJitter(ParticleDrawParams::StripJitter(current)) {}
};

// The length a strip step d counts: 1 for a degenerate step (shorter than 1e-10).
float StepLength(const Vector3& d) {
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    return lengthSquared >= kZeroLengthSquared ? std::sqrt(lengthSquared) : 1.0f;
}

// The running length and direction of a strip. A step to a new point adds its length and keeps
// its unit step; the direction becomes the raw step, and stays as it was across a degenerate
// one.
struct StripWalk {
    // Sum of the counted step lengths, including the lead-in step to the first point.
    float mLength = 0.0f;
    Vector3 mDirection;
    // The last step divided by its counted length: a unit vector, or nearly zero after a
    // degenerate step. Jitter uses it to spare the direction of travel.
    Vector3 mLastUnit;

    void Step(const Vector3& d) {
        const float length = StepLength(d);
        mLength += length;
        mLastUnit = Vector3(d.x / length, d.y / length, d.z / length);
        // The squared length of the unit step acts as a switch: about 1 for a real step and about
        // 0 for a degenerate one. A step of (3, 0, 4) adds 5, gives the unit (0.6, 0, 0.8) and w =
        // 1, so the direction becomes (3, 0, 4). A zero step adds 1, gives w = 0 and leaves the
        // direction alone.
        const float w = mLastUnit.x * mLastUnit.x + mLastUnit.y * mLastUnit.y + mLastUnit.z * mLastUnit.z;
        mDirection = mDirection + (d - mDirection) * w;
    }
};

// A random offset across the strip: u in [-0.5, 0.5] times the amplitude, less along axis.
Vector3 DrawOffset(RandomXorShift& random, float jitter, const Vector3& axis) {
    Vector3 offset;
    // Draws in x, y, z order, and draws even for a component that axis cancels, so a call takes
    // three values from the stream whatever the axis. With jitter 2 and axis (0, 1, 0), x and z
    // fall in -1..1 and y is 0.
    for (int32_t i = 0; i < 3; ++i) {
        const float u = static_cast<float>(random.Next()) * kJitterScale - 0.5f;
        const float a = i == 0 ? axis.x : i == 1 ? axis.y : axis.z;
        (i == 0 ? offset.x : i == 1 ? offset.y : offset.z) = u * jitter * (1.0f - a);
    }
    return offset;
}

} // namespace
} // namespace particle_strip_vertices

template <int32_t N>
bool WriteParticleStripVertices(const ParticleStripInputs& inputs, const ParticleEntryLayout<N % 4>* entries,
                                float* out, const ParticleSortRecord* records, uint32_t count,
                                RandomXorShift& positionRandom, RandomXorShift& attributeRandom) {
    namespace strip = particle_strip_vertices;
    static_assert((N & 4) != 0, "only the strip formats draw strips");
    // At least two records are needed: the first direction reads records 0 and 1, and span divides
    // by count - 1.
    if (count < 2 || inputs.mpCurrent == nullptr) {
        return false;
    }
    const strip::StripSettings settings(*inputs.mpCurrent);
    // A 0 or 1 weight that selects between the two kinds of strip coordinate in the loop.
    const float lengthMode = settings.mTextureScale > 0.0f ? 1.0f : 0.0f;
    const float span = 1.0f / static_cast<float>(count - 1);

    // Is 1 for the first record only; the loop clears it after use.
    float attachWeight = inputs.mbAttach ? 1.0f : 0.0f;
    strip::StripWalk walk;
    walk.mLastUnit = strip::SafeNormalise(entries[records[1].mEntryIndex].mPosition -
                                          entries[records[0].mEntryIndex].mPosition);
    // A made-up point one unit before the strip start, so that the first real point has a step
    // too. For an attached strip without pull that step is exactly the unit direction, and the
    // length stands at 1 when the first pair is written.
    Vector3 previous = inputs.mStripStart - walk.mLastUnit;
    // Survives into the first pair only if the first step is degenerate.
    walk.mDirection = inputs.mJitterAxis;

    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t index = static_cast<uint32_t>(records[r].mEntryIndex);
        const ParticleEntryLayout<N % 4>& entry = entries[index];
        // The template reads the moved point and the strip direction from a copy of the entry.
        ParticleEntryLayout<N % 4> copy = entry;
        // The strip parameter follows the entry index, not the draw position r. With 5 records
        // span is 0.25, so entry 2 gets 0.5.
        const float s = static_cast<float>(index) * span;
        Vector3 p = entry.mPosition;
        // The two end indices are skipped and draw nothing, so the ribbon's ends stay put.
        if (settings.mJitter > 0.0f && index > 0 && index < count - 1) {
            for (int32_t axis = 0; axis < 3; ++axis) {
                const float u = static_cast<float>(positionRandom.Next());
                const float j = (u * strip::kJitterScale - 0.5f) * settings.mJitter;
                float& component = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
                // This is the step that led to the previous point; the step to this one is not
                // known until its jitter is settled.
                const Vector3& unit = walk.mLastUnit;
                const float step = axis == 0 ? unit.x : axis == 1 ? unit.y : unit.z;
                // Equals j * (1 - step), so a strip running along +y gets no jitter in y and the
                // full amount in x and z.
                component += j - j * step;
            }
        }
        // A weight of 1 replaces the point with the strip start, 0 leaves it. The pull comes
        // after, so an attached point can still be drawn off the start when the block pulls by
        // age.
        p = p + (inputs.mStripStart - p) * attachWeight;
        p = strip::Pull(p, inputs.mPullTarget, s * settings.mPull,
                        strip::LifeFraction(entry) * settings.mPull, settings.mAgePull);
        copy.mPosition = p;
        attachWeight = 0.0f;

        // Steps on the final jittered and pulled point, so length and direction describe the
        // ribbon as laid out here.
        walk.Step(p - previous);
        copy.mVelocity = walk.mDirection;

        // With lengthMode 1 the s terms cancel and leave length times scale; with 0 only s
        // remains. Length 3, scale 0.5 and s 0.25 give (1.5 - 0.25) * 1 + 0.25 = 1.5 before the
        // scroll.
        const float v = (walk.mLength * settings.mTextureScale - s) * lengthMode + s + settings.mScroll;
        out = strip::WritePair<N>(out, inputs, copy, records[r].mFadeDepth, settings.mAnimationTime, v,
                                  attributeRandom);
        previous = p;
    }
    return true;
}

template <int32_t N>
bool WriteParticleSubdividedStripVertices(const ParticleStripInputs& inputs,
                                          const ParticleEntryLayout<N % 4>* entries, float* out,
                                          const ParticleSortRecord* records, uint32_t count,
                                          uint32_t segments, RandomXorShift& positionRandom,
                                          RandomXorShift& attributeRandom) {
    namespace strip = particle_strip_vertices;
    static_assert((N & 4) != 0, "only the strip formats draw strips");
    if (count < 2 || segments == 0 || inputs.mpCurrent == nullptr) {
        return false;
    }
    const strip::StripSettings settings(*inputs.mpCurrent);
    const bool tiled = settings.mTextureScale > 0.0f;
    // Divides by count, not count - 1, so the index weight is still below full strength at the
    // last particle's index count - 1; the closing pair applies the full pull itself.
    const float inverseCount = 1.0f / static_cast<float>(count);
    // With 3 segments t takes 0, 0.25, 0.5 and 0.75. The value 1 is left out because that point is
    // the next gap's first pair, or the closing pair.
    const float parameterStep = 1.0f / static_cast<float>(segments + 1);
    // Multiplied as floats, so a large count cannot wrap an integer. 5 records and 3 segments give
    // 4 * 4 + 1 = 17.
    const float pairCount = static_cast<float>(count - 1) * static_cast<float>(segments + 1) + 1.0f;
    const float inversePairCount = 1.0f / pairCount;
    auto position = [&](uint32_t r) -> const Vector3& { return entries[records[r].mEntryIndex].mPosition; };

    uint32_t pairIndex = 0;
    strip::StripWalk walk;
    walk.mLastUnit = strip::SafeNormalise(position(1) - position(0));
    walk.mDirection = walk.mLastUnit;
    Vector3 previous = inputs.mStripStart - walk.mLastUnit;

    // The four control points of the current gap, by draw-list position, with their offsets;
    // record 0 never has one.
    uint32_t window[4] = {0, 0, 1, count > 2 ? 2u : 1u};
    Vector3 offsets[4];
    // Takes six draws even when there are only two records.
    if (settings.mJitter > 0.0f) {
        offsets[2] = strip::DrawOffset(positionRandom, settings.mJitter, inputs.mJitterAxis);
        offsets[3] = strip::DrawOffset(positionRandom, settings.mJitter, inputs.mJitterAxis);
    }
    const Vector3 first = inputs.mbAttach ? inputs.mStripStart : position(0);
    // A Catmull-Rom curve runs from its second point at t = 0 to its third at t = 1; the outer two
    // only shape the tangents.
    CatmullRomCoefficients curve = CatmullRomCoefficients::FromPoints(
        first, first, position(window[2]) + offsets[2], position(window[3]) + offsets[3]);

    for (uint32_t k = 0; k + 1 < count; ++k) {
        const ParticleEntryLayout<N % 4>& a = entries[records[k].mEntryIndex];
        const ParticleEntryLayout<N % 4>& b = entries[records[k + 1].mEntryIndex];
        const float indexA = static_cast<float>(static_cast<uint32_t>(records[k].mEntryIndex));
        const float indexB = static_cast<float>(static_cast<uint32_t>(records[k + 1].mEntryIndex));
        // Taken from the first particle and held for the whole gap, unlike the index weight, which
        // is blended at each pair.
        const float ageWeight = strip::LifeFraction(a) * settings.mPull;
        for (uint32_t i = 0; i <= segments; ++i) {
            const float t = static_cast<float>(i) * parameterStep;
            // The pair's entry: the gap's first particle with the blended fields.
            ParticleEntryLayout<N % 4> blended = a;
            blended.mColor =
                Color(strip::Blend(a.mColor.r, b.mColor.r, t), strip::Blend(a.mColor.g, b.mColor.g, t),
                      strip::Blend(a.mColor.b, b.mColor.b, t), strip::Blend(a.mColor.a, b.mColor.a, t));
            blended.mSize =
                Vector2(strip::Blend(a.mSize.x, b.mSize.x, t), strip::Blend(a.mSize.y, b.mSize.y, t));
            blended.mLifetime = strip::Blend(a.mLifetime, b.mLifetime, t);
            blended.mAnimationRate = strip::Blend(a.mAnimationRate, b.mAnimationRate, t);
            blended.mAge = strip::Blend(a.mAge, b.mAge, t);

            // Between entries 1 and 2 of 4, t = 0.5 gives 1.5 / 4 = 0.375 of the pull strength.
            const float indexWeight = strip::Blend(indexA, indexB, t) * inverseCount * settings.mPull;
            const Vector3 p =
                strip::Pull(curve.Evaluate(t), inputs.mPullTarget, indexWeight, ageWeight, settings.mAgePull);
            blended.mPosition = p;

            walk.Step(p - previous);
            blended.mVelocity = walk.mDirection;

            // Tiled strips follow the pulled curve's length; untiled ones advance evenly per pair,
            // so pair 8 of 17 gets 8 / 17.
            const float v = (tiled ? walk.mLength * settings.mTextureScale
                                   : static_cast<float>(pairIndex) * inversePairCount) +
                            settings.mScroll;
            const float fade = strip::Blend(records[k].mFadeDepth, records[k + 1].mFadeDepth, t);
            out =
                strip::WritePair<N>(out, inputs, blended, fade, settings.mAnimationTime, v, attributeRandom);
            ++pairIndex;
            previous = p;
        }

        // Slide the window one place; each offset stays with its particle, and the newcomer's is
        // drawn across the last step (also after the last gap, where it is not used).
        for (int32_t j = 0; j < 3; ++j) {
            window[j] = window[j + 1];
            offsets[j] = offsets[j + 1];
        }
        // Clamping repeats the last record once the window runs off the end. For 4 records the
        // gaps use 0 0 1 2, then 0 1 2 3, then 1 2 3 3.
        window[3] = std::min(window[3] + 1, count - 1);
        if (settings.mJitter > 0.0f) {
            offsets[3] = strip::DrawOffset(positionRandom, settings.mJitter, walk.mLastUnit);
        }
        // Must follow the slide and the new draw, since the next gap reads this curve from its
        // first pair on.
        curve = CatmullRomCoefficients::FromPoints(
            position(window[0]) + offsets[0], position(window[1]) + offsets[1],
            position(window[2]) + offsets[2], position(window[3]) + offsets[3]);
    }

    // The closing pair: the last particle at its own place, pulled by the full strength.
    const ParticleSortRecord& last = records[count - 1];
    ParticleEntryLayout<N % 4> closing = entries[last.mEntryIndex];
    const Vector3 p = strip::Pull(closing.mPosition, inputs.mPullTarget, settings.mPull,
                                  strip::LifeFraction(closing) * settings.mPull, settings.mAgePull);
    closing.mPosition = p;
    closing.mVelocity = p - previous;
    // The closing step is added here rather than through the walk, which is not used again. The
    // untiled branch gives 1, the value the pair index would reach at pairCount.
    const float v = tiled ? (walk.mLength + strip::StepLength(closing.mVelocity)) * settings.mTextureScale +
                                settings.mScroll
                          : 1.0f + settings.mScroll;
    strip::WritePair<N>(out, inputs, closing, last.mFadeDepth, settings.mAnimationTime, v, attributeRandom);
    return true;
}

// The template bodies live in this source file, so each format used elsewhere needs an instance
// here, matching the extern list in the header. The list holds the values from 0 to 15 with bit 2
// set, as the static_asserts demand; the entry layout depends on the low two bits alone.
#define ENGINE_PARTICLE_STRIP_INSTANCE(N)                                                                    \
    template bool WriteParticleStripVertices<N>(                                                             \
        const ParticleStripInputs&, const ParticleEntryLayout<(N) % 4>*, float*, const ParticleSortRecord*,  \
        uint32_t, RandomXorShift&, RandomXorShift&);                                                         \
    template bool WriteParticleSubdividedStripVertices<N>(                                                   \
        const ParticleStripInputs&, const ParticleEntryLayout<(N) % 4>*, float*, const ParticleSortRecord*,  \
        uint32_t, uint32_t, RandomXorShift&, RandomXorShift&);
ENGINE_PARTICLE_STRIP_INSTANCE(4)
ENGINE_PARTICLE_STRIP_INSTANCE(5)
ENGINE_PARTICLE_STRIP_INSTANCE(6)
ENGINE_PARTICLE_STRIP_INSTANCE(7)
ENGINE_PARTICLE_STRIP_INSTANCE(12)
ENGINE_PARTICLE_STRIP_INSTANCE(13)
ENGINE_PARTICLE_STRIP_INSTANCE(14)
ENGINE_PARTICLE_STRIP_INSTANCE(15)
