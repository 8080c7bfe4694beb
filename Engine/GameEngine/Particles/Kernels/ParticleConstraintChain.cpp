/*
 * Turns a run of particle entries into a chain by rewriting their positions and velocities in
 * place. The entry point works out both ends, the link length and a tension from 0 to 1, then
 * hands the entries to either a rigid or a spring pass. The rigid pass walks outward from entry 0
 * and moves each entry against its already corrected predecessor, so order matters. The spring
 * pass pins both ends, changes velocities through link impulses, and moves an interior entry only
 * by drawing it toward the straight line or resetting it. Non-finite values are caught after the
 * arithmetic rather than before it.
 */
#include "GameEngine/Particles/Kernels/ParticleConstraintChain.h"

#include <algorithm>
#include <cmath>

namespace {

// Spring chain constants.
constexpr float kMaxTimeScale = 2.0f;
// The gain reaches its ceiling of 1 when scaled time is 0.025; at 1/60 second and time scale 1 it
// is about 0.67.
constexpr float kSpringGainPerTime = 40.0f;
// The ramp built from these two is continuous: dt * 33 - 1 is 0 at 1/33 second and reaches 1 at
// 2/33, so long steps soften stretched links gradually.
constexpr float kClampStart = 0.030303031f; // 1/33: below it distances are not clamped
constexpr float kClampRate = 33.0f;
constexpr float kStiffness = 15.0f;
constexpr float kDamping = 0.1f;
constexpr float kMaxSpeed = 5.0f;
// Finite values of this size are rejected too, because squaring them for a length would overflow a
// float.
constexpr float kBlownUp = 1e30f;
// Compared with squared lengths, so it stands for a length of 1e-10.
constexpr float kTinyLengthSquared = 1e-20f;

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// False for NaN and both infinities as well as for huge finite values, which lets one flag gather
// every kind of failure.
bool Sane(float value) {
    return std::isfinite(value) && std::fabs(value) < kBlownUp;
}

bool Sane(const Vector3& v) {
    return Sane(v.x) && Sane(v.y) && Sane(v.z);
}

// t^200 formed in double precision: t^3 squared three times is t^24, times t is t^25, squared
// three times t^200.
float StraighteningWeight(float tension) {
    const double t = tension;
    double w = t * t * t;
    for (int32_t i = 0; i < 3; ++i) {
        w *= w;
    }
    w *= t;
    for (int32_t i = 0; i < 3; ++i) {
        w *= w;
    }
    return std::min(static_cast<float>(w), 1.0f);
}

// A view over entries whose full type is unknown here: it steps by the stride and exposes only the
// common head. It owns nothing and checks no bounds, so the caller keeps the index within the
// count. The index is widened before the multiplication so that the byte offset is not formed in
// 32-bit int.
class ChainEntries {
public:
    ChainEntries(void* first, std::size_t stride) : mpFirst(static_cast<char*>(first)), mStride(stride) {}
    ParticleEntryHead& operator[](int32_t i) const {
        return *reinterpret_cast<ParticleEntryHead*>(mpFirst + static_cast<std::size_t>(i) * mStride);
    }

private:
    char* mpFirst;
    std::size_t mStride;
};

// Entry 0 is read but not changed, so whatever position and velocity it has on entry anchors the
// chain. Going from near to far lets a correction travel the whole chain in one pass.
void LayRigidChain(const ChainEntries& e, int32_t count, float segment) {
    for (int32_t j = 1; j < count; ++j) {
        ParticleEntryHead& near = e[j - 1];
        ParticleEntryHead& far = e[j];
        const Vector3 d = far.mPosition - near.mPosition;
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        // Coincident entries have no direction; length 1 avoids dividing by zero and leaves u
        // practically zero, so the far entry stays on the near one.
        const float length = squared < kTinyLengthSquared ? 1.0f : std::sqrt(squared);
        const Vector3 u = d / length;
        // With segment 1 and length 2 the pull is 0.5 and the far entry keeps half its velocity
        // difference; a link at or under its length clamps to 1 and keeps all of it.
        const float pull = std::clamp(segment / length, 0.0f, 1.0f);
        far.mVelocity = near.mVelocity + (far.mVelocity - near.mVelocity) * pull;
        far.mPosition = near.mPosition + u * segment;
    }
}

// Needs at least two entries, since it divides by count - 1. Interior entries are solved in
// ascending order, and each one sees the impulses its predecessor has already added to it. With
// exactly two entries the loop does not run and only the ends are set.
void LaySpringChain(const ChainEntries& e, int32_t count, const ParticleChainParams& chain,
                    const Vector3& start, const Vector3& end, float segment, float tension, float dt) {
    const float a = std::min(chain.mTimeScale, kMaxTimeScale) * dt;
    e[0].mPosition = start;
    e[0].mVelocity = chain.mStartVelocity;
    e[count - 1].mPosition = end;
    e[count - 1].mVelocity = Vector3();

    const float gain = std::min(a * kSpringGainPerTime, 1.0f);
    // At dt 0.045 this is about 0.49, so roughly half of a link's excess length is ignored below.
    const float clamp = dt <= kClampStart ? 0.0f : std::min(dt * kClampRate - 1.0f, 1.0f);
    const float weight = StraighteningWeight(tension);
    const float perLink = 1.0f / static_cast<float>(count - 1);
    // Scales with tension: a slack chain at tension 0 loses nothing, while a taut one loses the
    // full drag-reduced acceleration for the step.
    const Vector3 pullBack = chain.mAcceleration * ((1.0f - chain.mLinearDrag) * a * tension);

    for (int32_t i = 1; i + 1 < count; ++i) {
        ParticleEntryHead& entry = e[i];
        bool ok = true;
        for (const int32_t j : {i - 1, i + 1}) {
            ParticleEntryHead& neighbour = e[j];
            const Vector3 d = neighbour.mPosition - entry.mPosition;
            const float length = Length(d);
            // At clamp 0 the real length is used and at clamp 1 it is capped at the segment. For
            // segment 1, length 3 and clamp 0.5 the result is 2, giving a spring of -15 instead of
            // -30.
            const float clamped = length + (std::min(std::max(length, -segment), segment) - length) * clamp;
            ok = ok && Sane(clamped) && clamped < chain.mRestLength;
            // Positive when the link is too short, which drives the neighbour along d and this
            // entry the other way; negative when stretched, which draws them together.
            const float spring = kStiffness * (segment - clamped);
            const Vector3 impulse =
                (Vector3(spring * d.x / clamped, spring * d.y / clamped, spring * d.z / clamped) +
                 (entry.mVelocity - e[i - 1].mVelocity) * kDamping) *
                gain;
            // Coincident entries give 0 / 0 in the impulse, and the NaN is caught here. It has
            // already no way to stop the additions below, so the reset after the loop has to clear
            // all three velocities involved.
            ok = ok && Sane(impulse);
            neighbour.mVelocity = neighbour.mVelocity + impulse;
            entry.mVelocity = entry.mVelocity - impulse;
            ok = ok && Sane(entry.mVelocity);
        }
        entry.mVelocity = entry.mVelocity - pullBack;
        const Vector3 v = entry.mVelocity;
        const float speedSquared = v.x * v.x + v.y * v.y + v.z * v.z;
        // Skips the division for an entry at rest; a NaN speed also fails this comparison and is
        // left for the reset.
        if (speedSquared >= kTinyLengthSquared) {
            const float speed = std::sqrt(speedSquared);
            entry.mVelocity = v / speed * std::min(speed, kMaxSpeed);
        }
        // The entry's even share of the straight line: with five entries perLink is 0.25, so entry
        // 1 rests a quarter of the way along.
        const Vector3 rest = start + (end - start) * (static_cast<float>(i) * perLink);
        if (!ok) {
            entry.mPosition = rest;
            e[i - 1].mVelocity = Vector3();
            entry.mVelocity = Vector3();
            e[i + 1].mVelocity = Vector3();
        }
        // At weight 1 the entry lands on its rest point and its velocity becomes zero, so a fully
        // stretched chain is a straight line.
        entry.mPosition = entry.mPosition + (rest - entry.mPosition) * weight;
        entry.mVelocity = entry.mVelocity - entry.mVelocity * weight;
    }
    e[0].mPosition = start;
    e[count - 1].mPosition = end;
}

} // namespace

// A constraint type outside the known range also returns true but changes nothing.
bool ApplyParticleChain(const ParticleChainParams& chain, void* first, int32_t count, std::size_t stride,
                        float dt) {
    if (count < 2 || first == nullptr || chain.mConstraintType == eEmitterConstraintType_None) {
        return false;
    }
    const int32_t type = chain.mConstraintType;
    if (type < eEmitterConstraintType_0Point || type > eEmitterConstraintType_2Point) {
        return true;
    }
    const Vector3 start = chain.mEmitterPosition;
    // Without a live target the spring chain has both ends at the emitter, so the distance and the
    // tension are 0.
    const Vector3 end =
        type == eEmitterConstraintType_2Point && chain.mbHasTarget ? chain.mTargetPosition : start;
    const float distance = Length(end - start);
    // A zero rest length gives infinity when the ends are apart, which selects the distance and
    // tension 1, or NaN when they coincide, which fails both comparisons and gives length and
    // tension 0.
    const float ratio = std::fabs(distance / chain.mRestLength);
    const float whole = ratio > 1.0f ? distance : chain.mRestLength;
    const float tension = ratio > 1.0f ? 1.0f : (ratio > 0.0f ? ratio : 0.0f);
    // With rest length 4 and five entries, a distance of 2 gives segment 1 and tension 0.5; a
    // distance of 6 gives segment 1.5 and tension 1.
    const float segment = 1.0f / static_cast<float>(count - 1) * whole;

    const ChainEntries entries(first, stride);
    if (type == eEmitterConstraintType_2Point) {
        LaySpringChain(entries, count, chain, start, end, segment, tension, dt);
        return true;
    }
    // Pinning must come before the rigid pass, which measures the first link from entry 0.
    if (type == eEmitterConstraintType_1Point) {
        entries[0].mPosition = start;
        entries[0].mVelocity = chain.mStartVelocity;
    }
    LayRigidChain(entries, count, segment);
    return true;
}
