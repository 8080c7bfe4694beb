/*
 * Advances a bucket's particles by one time step and holds the main-thread work on either side of
 * it. GatherParticleStepInput prepares the input, then SimulateParticleStep hands the entries to a
 * StepRunner, whose Run takes each slot through StepEntry and calls Remove when that returns
 * false. StepEntry's phases share the block copy, the scaled step and the collision flag that it
 * sets up first, so they depend on its order. Agent calls are queued during the step, and Replay
 * performs them afterwards. The chain is laid out last, over the survivors.
 */
#include "GameEngine/Particles/Kernels/ParticleSimulation.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// The largest finite float. Run starts its bounds inverted with it, so the first live entry
// replaces both corners, and GatherParticleStepInput clamps the seed to it.
constexpr float kLargest = 3.4028235e38f;
// Kill-group counters an entry's test keeps on the stack before it asks for scratch memory.
constexpr int32_t kStackKillCounters = 64;

// Lets callers divide by a length without testing for zero: (3, 4, 0) gives 5, while a vector too
// short to normalise gives 1 and so comes out of the division unchanged, still close to zero.
float LengthOr1(const Vector3& v) {
    const float squared = Vector3::Dot(v, v);
    return squared < kZeroLengthSquared ? 1.0f : std::sqrt(squared);
}

// Undoes Over: the ellipsoid and cylinder tests divide by the extents, work on a unit shape, then
// multiply back here.
Vector3 Times(const Vector3& a, const Vector3& b) {
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}

// No component of b may be zero. Collide passes shape extents that already include the entry's
// radius.
Vector3 Over(const Vector3& a, const Vector3& b) {
    return Vector3(a.x / b.x, a.y / b.y, a.z / b.z);
}

// n must have unit length; its sign does not matter, because n appears twice in the product. With
// v = (1, -2, 0) and n = (0, 1, 0) the dot product is -2, so the result is (1, 2, 0).
Vector3 Reflect(const Vector3& v, const Vector3& n) {
    return v - n * (2.0f * Vector3::Dot(n, v));
}

// A collision shape's frame: its matrix without the centre row, its inverse, and the centre.
struct ShapeFrame {
    Matrix4 mToWorld;
    Matrix4 mToShape;
    Vector3 mCentre;

    // Used for the spare frames in Collide, so that no matrix is inverted when the frames built
    // for the whole step exist.
    ShapeFrame() = default;
    explicit ShapeFrame(const ParticleCollisionShapeParams& record) {
        std::copy(record.mTransform, record.mTransform + 16, mToWorld.mData);
        // With the centre row cleared, both matrices map about the world origin. Collide therefore
        // maps the centre through mToShape as well and subtracts it there, and adds it back before
        // returning to world space.
        mToWorld(3, 0) = 0.0f;
        mToWorld(3, 1) = 0.0f;
        mToWorld(3, 2) = 0.0f;
        mToWorld(3, 3) = 1.0f;
        mToShape = mToWorld.Inverse();
        mCentre = Vector3(record.mTransform[12], record.mTransform[13], record.mTransform[14]);
    }
};

// A shape's extents grown by a particle's radius.
Vector3 Inflated(const ParticleCollisionShapeParams& shape, float radius) {
    return Vector3(radius + shape.mSize[0], radius + shape.mSize[1], radius + shape.mSize[2]);
}

// True for entry types derived from layouts 2 and 3, which carry a quaternion and an angular
// velocity instead of a single rotation and its speed. It is tested with if constexpr because the
// members of the other branch need not exist in the entry type.
template <class Entry>
constexpr bool kOriented =
    std::is_base_of_v<ParticleEntryLayout<2>, Entry> || std::is_base_of_v<ParticleEntryLayout<3>, Entry>;

// Holds the state of one step over one bucket. An instance serves a single Run: the view, counters
// and frames it points to may live in Run's own stack or scratch memory and are gone when Run
// returns.
template <class Entry>
class StepRunner {
public:
    StepRunner(Entry* entries, int32_t& count, const ParticleStepInput& input, float dt)
        : mpEntries(entries), mCount(count), mInput(input), mDt(dt) {}

    BoundingBox Run();

private:
    // Reads the entry's block into mBlock when it is not the one read last.
    void UseBlock(ParticleSharedParams* block) {
        // Neighbouring entries often share a block, so the fields are copied again only when the
        // pointer changes. Remove clears mpBlockRead, which forces a fresh read for the next
        // entry.
        if (block != mpBlockRead) {
            mBlock = ParticleStepBlock::Read(*block);
            mpBlockRead = block;
        }
    }
    void Record(ParticleAgentCall::Kind kind, const Entry& entry, const Vector3& position,
                const Vector3& direction, float speed);
    void EventIfAlive(ParticleAgentCall::Kind kind, const Entry& entry, const Vector3& position,
                      const Vector3& direction, float speed);
    // Removes the entry at i (its last entry moves into the slot).
    void Remove(int32_t i);
    // A collision's velocity, life and event. v and n are in the collider's space, toWorld
    // takes a velocity back (null: already world). True when the collision used the entry up.
    bool Respond(Entry& entry, const Vector3& v, const Vector3& n, const Matrix4* toWorld,
                 const Vector3& eventNormal, float bounce, float lifeLoss);
    // The steps of one entry; false when it died (and was removed).
    bool StepEntry(int32_t i);
    // StepEntry's phases, after aging. True when a kill plane takes the entry (a group's counter
    // lets that many of its planes pass before one kills).
    bool CrossesKillPlane(Entry& entry);
    // The first collision with a plane, then a box, a sphere, an ellipsoid and a cylinder, each
    // kind answered once; false when a collision used the entry up.
    bool Collide(Entry& entry);
    // The force on the entry (the group's, scaled, and its attractors', which also age a mortal
    // entry); false when the attractors aged it past its life.
    bool Attract(Entry& entry, bool mortal, Vector3* forceOut);
    // Motion, drag, rotation and oscillation over the step.
    void Move(Entry& entry, const Vector3& force);
    // Inverts each box, ellipsoid and cylinder matrix once for the step into frames (null when
    // there are none or no room: each entry then builds its own).
    void BuildShapeFrames(ScratchBuffer& frames);
    // Shape k's frame of the list starting at first in mpShapeFrames, or spare built from shape.
    const ShapeFrame& FrameOf(int32_t first, int32_t k, const ParticleCollisionShapeParams& shape,
                              ShapeFrame& spare) const {
        // The index only works while first matches the order in which BuildShapeFrames writes:
        // boxes from 0, ellipsoids after the boxes, cylinders after both. The result may refer to
        // spare, so spare has to outlive it.
        return mpShapeFrames != nullptr ? mpShapeFrames[first + k] : (spare = ShapeFrame(shape));
    }

    Entry* mpEntries;
    // The caller's own count, lowered by Remove while Run is looping over it.
    int32_t& mCount;
    const ParticleStepInput& mInput;
    float mDt;
    // A copy of the input's view, because Run may point it at transformed records or empty it.
    ParticleAffectorView mView;
    // One array reused by all entries; CrossesKillPlane refills it from the group's counters
    // before an entry uses it. Null when there was no room for it.
    uint32_t* mpCounters = nullptr;
    // The step's box, ellipsoid and cylinder frames, in that order.
    const ShapeFrame* mpShapeFrames = nullptr;
    ParticleStepBlock mBlock;
    const ParticleSharedParams* mpBlockRead = nullptr;
    // Per entry: the scaled step and whether it collided.
    float mDtScaled = 0.0f;
    // Either 0 or 1, kept as a float so that Move can multiply by it.
    float mCollided = 0.0f;
    Vector3 mMin;
    Vector3 mMax;
};

// Copies what the call needs by value, because the entry may be moved or overwritten before the
// main thread replays the list.
template <class Entry>
void StepRunner<Entry>::Record(ParticleAgentCall::Kind kind, const Entry& entry, const Vector3& position,
                               const Vector3& direction, float speed) {
    if (mInput.mpCalls == nullptr) {
        return;
    }
    ParticleAgentCall call;
    call.mpBlock = entry.mpParams;
    call.mKind = kind;
    call.mAttachmentIndex = entry.mAttachmentIndex;
    call.mPosition = position;
    call.mDirection = direction;
    call.mSpeed = speed;
    call.mSize[0] = entry.mSize.x;
    call.mSize[1] = entry.mSize.y;
    // The entry stores half of the drawn colour, so a stored 0.5 is passed on as 1.
    call.mColor =
        Color(entry.mColor.r * 2.0f, entry.mColor.g * 2.0f, entry.mColor.b * 2.0f, entry.mColor.a * 2.0f);
    if constexpr (kOriented<Entry>) {
        call.mOrientation = entry.mOrientation;
    }
    mInput.mpCalls->Add(std::move(call));
}

// Queues an event only if the block has an agent for it. Meant for collision, kill and death; any
// other kind would fall through to slot 2.
template <class Entry>
void StepRunner<Entry>::EventIfAlive(ParticleAgentCall::Kind kind, const Entry& entry,
                                     const Vector3& position, const Vector3& direction, float speed) {
    const ParticleSharedParams& block = *entry.mpParams;
    // The slot is not the enum's value: kill is 1 and death is 2 in the enum, but the death agent
    // sits in slot 1 and the kill agent in slot 2. Replay repeats this mapping, so change both
    // together.
    const int32_t slot = kind == ParticleAgentCall::eKind_Collision ? 0
                         : kind == ParticleAgentCall::eKind_Death   ? 1
                                                                    : 2;
    // Collision and kill events need the emitter; the death event does not.
    if (kind != ParticleAgentCall::eKind_Death && block.mpEmitter == nullptr) {
        return;
    }
    if (block.mRefAgents[slot].Get() != nullptr) {
        Record(kind, entry, position, direction, speed);
    }
}

// Queues the release, then the death event, and fills the hole with the last entry. With 5
// entries, removing index 1 moves entry 4 into slot 1 and leaves a count of 4; Run then steps slot
// 1 again, since that entry has not had its turn. Both calls must be queued before the move,
// because entry refers to the slot itself.
template <class Entry>
void StepRunner<Entry>::Remove(int32_t i) {
    Entry& entry = mpEntries[i];
    ParticleSharedParams* block = entry.mpParams.Get();
    if (block->mpEmitter != nullptr) {
        Record(ParticleAgentCall::eKind_Release, entry, entry.mPosition, Vector3(), 0.0f);
    }
    const float squared = Vector3::Dot(entry.mVelocity, entry.mVelocity);
    // An entry at rest has no direction to normalise, so its velocity is passed as it is, with a
    // speed of 1.
    if (squared < kZeroLengthSquared) {
        EventIfAlive(ParticleAgentCall::eKind_Death, entry, entry.mPosition, entry.mVelocity, 1.0f);
    } else {
        const float speed = std::sqrt(squared);
        EventIfAlive(ParticleAgentCall::eKind_Death, entry, entry.mPosition, entry.mVelocity / speed, speed);
    }
    // The block is reached through the entry's own reference, so this has to come before that
    // reference is overwritten or cleared below. The test keeps the counter from going below zero.
    if (block->miLiveParticles > 0) {
        --block->miLiveParticles;
    }
    const int32_t last = mCount - 1;
    if (i != last) {
        entry = mpEntries[last];
    }
    // Drops the vacated slot's reference to its block, so that entries past the count do not keep
    // a block alive.
    mpEntries[last].mpParams = nullptr;
    // The reference just dropped may have been the block's last, so the remembered pointer must
    // not be compared with later ones.
    mpBlockRead = nullptr;
    --mCount;
}

// Mirrors the velocity about n, scales it by three bounce factors (collider, entry, block) and
// charges the entry some life. A block that does not age its entries gets the new velocity but no
// life loss and no event. When this returns true, the kill event is already queued, and Remove
// adds the release and death calls after it.
template <class Entry>
bool StepRunner<Entry>::Respond(Entry& entry, const Vector3& v, const Vector3& n, const Matrix4* toWorld,
                                const Vector3& eventNormal, float bounce, float lifeLoss) {
    Vector3 reflected = Reflect(v, n) * (bounce * entry.mBounce * mBlock.mCollisionBounce);
    if (toWorld != nullptr) {
        reflected = toWorld->TransformDirection(reflected);
    }
    entry.mVelocity = reflected;
    mCollided = 1.0f;
    if (!(mBlock.mAgingRate > 0.0f)) {
        return false;
    }
    // lifeLoss is a share of the lifetime per second of scaled time: a lifetime of 4, a loss of
    // 0.5 and a step of 0.1 add 0.2 to the age.
    entry.mAge += entry.mLifetime * lifeLoss * mDtScaled;
    const float speed = entry.mVelocity.Length();
    if (entry.mAge > entry.mLifetime) {
        EventIfAlive(ParticleAgentCall::eKind_Kill, entry, entry.mPosition, eventNormal, speed);
        return true;
    }
    EventIfAlive(ParticleAgentCall::eKind_Collision, entry, entry.mPosition, eventNormal, speed);
    return false;
}

// Every false return leads Run to call Remove, so the phases must not remove the entry themselves.
// Entries that die add nothing to the bounds.
template <class Entry>
bool StepRunner<Entry>::StepEntry(int32_t i) {
    Entry& entry = mpEntries[i];
    // Has to come first: the phases below read mBlock and not the entry's block.
    UseBlock(entry.mpParams.Get());
    const ParticleStepBlock& b = mBlock;
    mDtScaled = mDt * b.mTimeScale;
    mCollided = 0.0f;
    const bool mortal = b.mAgingRate > 0.0f;

    // Aging.
    if (b.mbKillParticles) {
        // Puts the age at its end, so the test below ends the entry even when the block has no
        // aging rate.
        entry.mAge = entry.mLifetime;
    }
    // Without an aging rate the age still advances, since the oscillation is computed from it, but
    // it does not end the entry. With a rate of 2, a dt of 0.1 and a time scale of 0.5, the age
    // grows by 0.1.
    entry.mAge += mortal ? b.mAgingRate * mDtScaled : mDtScaled;
    if (entry.mAge >= entry.mLifetime && (mortal || b.mbKillParticles)) {
        return false;
    }

    // Kill planes are tested first, so an entry they take is not bounced and queues no collision
    // event.
    if (CrossesKillPlane(entry) || !Collide(entry)) {
        return false;
    }
    Vector3 force;
    if (!Attract(entry, mortal, &force)) {
        return false;
    }
    Move(entry, force);

    // Bounds.
    const float extent = ((std::fabs(b.mBoundsSizeFactor) + 1.0f) * entry.mRadius + b.mBoundsMargin) *
                         (b.mSizeScale[0] * b.mSizeScale[1]);
    const Vector3& p = entry.mPosition;
    mMin = Vector3(std::min(mMin.x, p.x - extent), std::min(mMin.y, p.y - extent),
                   std::min(mMin.z, p.z - extent));
    mMax = Vector3(std::max(mMax.x, p.x + extent), std::max(mMax.y, p.y + extent),
                   std::max(mMax.z, p.z + extent));

    // The attached agent follows.
    if (const ParticleEmitter* emitter = entry.mpParams->mpEmitter;
        emitter != nullptr && emitter->mTargetAgents.GetSize() > 0) {
        Record(ParticleAgentCall::eKind_Follow, entry, entry.mPosition, entry.mVelocity, 0.0f);
    }
    return true;
}

// An entry is past a plane when its signed distance is zero or more; the negated test makes a NaN
// distance count as not crossed. Planes can share a counter: if it starts at 2 and the entry is
// past three of its planes, the first two use it up and the third kills. Without counter memory no
// kill plane acts during the step.
template <class Entry>
bool StepRunner<Entry>::CrossesKillPlane(Entry& entry) {
    if (mView.miKillPlaneCount > 0 && mpCounters != nullptr) {
        // Each entry starts from the group's counters; most cross no plane, so they are copied
        // only once one is crossed.
        bool counted = false;
        const Vector3& p = entry.mPosition;
        for (int32_t k = 0; k < mView.miKillPlaneCount; ++k) {
            const ParticleKillPlaneParams& plane = mView.mpKillPlanes[k];
            if (!(plane.mPlane[0] * p.x + plane.mPlane[1] * p.y + plane.mPlane[2] * p.z + plane.mPlane[3] >=
                  0.0f)) {
                continue;
            }
            if (!counted) {
                std::copy(mView.mpKillCounters, mView.mpKillCounters + mView.miKillCounterCount, mpCounters);
                counted = true;
            }
            // Counter indexes come from the group's own table; one past it counts as 0.
            uint32_t* counter = plane.mCounterIndex < static_cast<uint32_t>(mView.miKillCounterCount)
                                    ? &mpCounters[plane.mCounterIndex]
                                    : nullptr;
            if (counter != nullptr && *counter > 0) {
                --*counter;
                continue;
            }
            const Vector3 normal(plane.mPlane[0], plane.mPlane[1], plane.mPlane[2]);
            EventIfAlive(ParticleAgentCall::eKind_Kill, entry, normal * -plane.mPlane[3], normal,
                         entry.mVelocity.Length());
            return true;
        }
    }
    return false;
}

// A hit does not end the whole test. The corrected position and the bounced velocity go on to the
// next kind of shape, so one entry can hit a plane and then a box in the same step and queue an
// event for each.
template <class Entry>
bool StepRunner<Entry>::Collide(Entry& entry) {
    // Collision planes.
    for (int32_t k = 0; k < mView.miCollisionPlaneCount; ++k) {
        const ParticleCollisionPlaneParams& plane = mView.mpCollisionPlanes[k];
        const Vector3 n(plane.mPlane[0], plane.mPlane[1], plane.mPlane[2]);
        const float g = Vector3::Dot(n, entry.mPosition) + plane.mPlane[3];
        if (!(g >= 0.0f)) {
            continue;
        }
        const Vector3 direction = entry.mVelocity / LengthOr1(entry.mVelocity);
        // Turns the distance past the plane into a distance back along the path. The floor of 1e-6
        // prevents a division by zero when the entry moves along the plane or away from it, and
        // makes the depth very large unless g is tiny.
        float depth = g / std::max(Vector3::Dot(n, direction), 1e-6f);
        // Too far in to be pulled back: the entry ends here without a kill or collision event,
        // leaving the calls made by Remove.
        if (depth > 0.1f) {
            return false;
        }
        // Backs out slightly further than needed, so that rounding does not leave the entry on the
        // plane. With g = 0.02 and a cosine of 0.5 the depth is 0.04 and becomes 0.0414, which
        // puts the entry 0.0007 in front.
        depth = depth * 1.01f + 0.001f;
        entry.mPosition = entry.mPosition - direction * depth;
        if (Respond(entry, entry.mVelocity, n, nullptr, n, plane.mResponseA, plane.mResponseB)) {
            return false;
        }
        break;
    }

    // Boxes.
    for (int32_t k = 0; k < mView.miCollisionBoxCount; ++k) {
        const ParticleCollisionShapeParams& box = mView.mpCollisionBoxes[k];
        ShapeFrame spare;
        const ShapeFrame& frame = FrameOf(0, k, box, spare);
        const Vector3 e(entry.mRadius + box.mSize[0], entry.mRadius + box.mSize[1],
                        entry.mRadius + box.mSize[2]);
        // The offset q is measured along the box's own axes, so a rotated box reduces to three
        // range checks against its grown half sizes.
        const Vector3 centre = frame.mToShape.TransformPoint(frame.mCentre);
        Vector3 q = frame.mToShape.TransformPoint(entry.mPosition) - centre;
        if (std::fabs(q.x) > e.x || std::fabs(q.y) > e.y || std::fabs(q.z) > e.z) {
            continue;
        }
        // The face to leave through is the one with the largest offset relative to its half size.
        // With e = (2, 1, 1) and q = (1, 0.8, 0.1) the ratios are 0.5, 0.8 and 0.1, so the entry
        // goes to y = 1 with normal (0, 1, 0), although x has the larger offset. The strict
        // comparisons settle ties in favour of x, then y.
        const Vector3 r = Over(q, e);
        const float ax = std::fabs(r.x);
        const float ay = std::fabs(r.y);
        const float az = std::fabs(r.z);
        const int axis = az > std::max(ax, ay) ? 2 : ay > ax ? 1 : 0;
        const float ra = axis == 0 ? r.x : axis == 1 ? r.y : r.z;
        const float sign = ra > 0.0f ? 1.0f : ra < 0.0f ? -1.0f : 0.0f;
        Vector3 n;
        (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
        (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = (axis == 0 ? e.x : axis == 1 ? e.y : e.z) * sign;
        entry.mPosition = frame.mToWorld.TransformPoint(q + centre);
        const Vector3 v = frame.mToShape.TransformDirection(entry.mVelocity);
        if (Respond(entry, v, n, &frame.mToWorld, frame.mToWorld.TransformDirection(n), box.mResponseA,
                    box.mResponseB)) {
            return false;
        }
        break;
    }

    // Spheres.
    for (int32_t k = 0; k < mView.miCollisionSphereCount; ++k) {
        const ParticleCollisionShapeParams& sphere = mView.mpCollisionSpheres[k];
        // Growing the sphere by the entry's radius lets the entry be tested as a point: a radius
        // of 0.5 against a size of 2 collides when the centres are closer than 2.5.
        const float radius = entry.mRadius + sphere.mSize[0];
        const Vector3 d =
            entry.mPosition - Vector3(sphere.mTransform[12], sphere.mTransform[13], sphere.mTransform[14]);
        const float length = LengthOr1(d);
        if (!(length < radius)) {
            continue;
        }
        const Vector3 n = d / length;
        entry.mPosition = Vector3(sphere.mPosition[0], sphere.mPosition[1], sphere.mPosition[2]) + n * radius;
        if (Respond(entry, entry.mVelocity, n, nullptr, n, sphere.mResponseA, sphere.mResponseB)) {
            return false;
        }
        break;
    }

    // Ellipsoids and cylinders: offsets in units of the inflated radii.
    const float pushOut = 1.0f + 1.1f * entry.mRadius;
    for (int32_t k = 0; k < mView.miCollisionEllipsoidCount; ++k) {
        const ParticleCollisionShapeParams& shape = mView.mpCollisionEllipsoids[k];
        ShapeFrame spare;
        const ShapeFrame& frame = FrameOf(mView.miCollisionBoxCount, k, shape, spare);
        const Vector3 e = Inflated(shape, entry.mRadius);
        const Vector3 centre = Over(frame.mToShape.TransformPoint(frame.mCentre), e);
        const Vector3 u = Over(frame.mToShape.TransformPoint(entry.mPosition), e) - centre;
        const float squared = Vector3::Dot(u, u);
        // An entry at the exact centre has no direction to be pushed in and is passed over. The
        // negated tests also pass over NaN offsets.
        if (!(squared >= kZeroLengthSquared) || !(std::sqrt(squared) < 1.0f)) {
            continue;
        }
        const Vector3 n = u / std::sqrt(squared);
        entry.mPosition = frame.mToWorld.TransformPoint(Times(centre + n * pushOut, e));
        const Vector3 v = frame.mToShape.TransformDirection(entry.mVelocity);
        if (Respond(entry, v, n, &frame.mToWorld, frame.mToWorld.TransformDirection(n), shape.mResponseA,
                    shape.mResponseB)) {
            return false;
        }
        break;
    }
    for (int32_t k = 0; k < mView.miCollisionCylinderCount; ++k) {
        const ParticleCollisionShapeParams& shape = mView.mpCollisionCylinders[k];
        ShapeFrame spare;
        const ShapeFrame& frame =
            FrameOf(mView.miCollisionBoxCount + mView.miCollisionEllipsoidCount, k, shape, spare);
        const Vector3 e = Inflated(shape, entry.mRadius);
        const Vector3 centre = Over(frame.mToShape.TransformPoint(frame.mCentre), e);
        const Vector3 local = Over(frame.mToShape.TransformPoint(entry.mPosition), e);
        const Vector3 u = local - centre;
        // The cylinder's axis is local z: inside means within the unit circle in x and y and
        // between the ends in z.
        if (!(u.x * u.x + u.y * u.y < 1.0f) || !(std::fabs(u.z) < 1.0f)) {
            continue;
        }
        const Vector3 n = Vector3(u.x, u.y, 0.0f) / LengthOr1(Vector3(u.x, u.y, 0.0f));
        // The entry leaves through the side and keeps its height, even when an end is nearer.
        const Vector3 moved(centre.x + n.x * pushOut, centre.y + n.y * pushOut, local.z);
        entry.mPosition = frame.mToWorld.TransformPoint(Times(moved, e));
        const Vector3 v = frame.mToShape.TransformDirection(entry.mVelocity);
        if (Respond(entry, v, n, &frame.mToWorld, frame.mToWorld.TransformDirection(n), shape.mResponseA,
                    shape.mResponseB)) {
            return false;
        }
        break;
    }
    return true;
}

// Each attractor's weight falls in a straight line from 1 at its centre to 0 at its range. With an
// inverse range of 0.1, a distance of 4 gives w = 0.6, and a strength of 5 with an influence of 1
// then pulls with a force of 3. When the result is false, forceOut is left unwritten and no kill
// event is queued.
template <class Entry>
bool StepRunner<Entry>::Attract(Entry& entry, bool mortal, Vector3* forceOut) {
    const ParticleStepBlock& b = mBlock;
    Vector3 force = Vector3(mView.mForce[0], mView.mForce[1], mView.mForce[2]) * b.mForceInfluence;
    for (int32_t k = 0; k < mView.miAttractorCount; ++k) {
        const ParticleAttractorParams& attractor = mView.mpAttractors[k];
        const Vector3 d =
            Vector3(attractor.mPosition[0], attractor.mPosition[1], attractor.mPosition[2]) - entry.mPosition;
        const float length = LengthOr1(d);
        const float w = std::max(1.0f - length * attractor.mInvRange, 0.0f);
        force = force + (d / length) * (w * attractor.mStrength * b.mAttractorInfluence);
        if (mortal) {
            // The influence is taken without its sign, so a block that reverses the pull is still
            // aged the same way. An influence of 1, a step of 0.1, a lifetime of 10, w = 0.6 and a
            // parameter of 0.5 add 0.3.
            entry.mAge +=
                std::fabs(b.mAttractorInfluence) * mDtScaled * entry.mLifetime * w * attractor.mParam;
            if (entry.mAge > entry.mLifetime) {
                return false;
            }
        }
    }
    *forceOut = force;
    return true;
}

// The position is advanced before drag is applied, so drag takes effect on the next step's travel.
// mCollided must already hold the result of Collide.
template <class Entry>
void StepRunner<Entry>::Move(Entry& entry, const Vector3& force) {
    const ParticleStepBlock& b = mBlock;
    // Motion.
    entry.mVelocity =
        entry.mVelocity + b.mAcceleration * (mDtScaled * (1.0f - mCollided)) + force * mDtScaled;
    // Entries in emitter space are carried by the emitter's matrix, so adding its displacement
    // would count the motion twice.
    if (mInput.mpLocalSpace == nullptr) {
        entry.mPosition = entry.mPosition + b.mEmitterDisplacement;
    }
    // Brings an entry lying on a collider to rest instead of letting it keep making tiny bounces.
    // The speed compared is the one after this step's force.
    if (mCollided == 1.0f && entry.mVelocity.Length() < 0.05f) {
        entry.mVelocity = Vector3();
    }
    entry.mPosition = entry.mPosition + entry.mVelocity * (mDtScaled * b.mVelocityScale);

    // Drag: linear per unit of scaled time, quadratic once per step and never past a stop.
    const float linear = -b.mLinearDrag * mDtScaled / entry.mRadius;
    entry.mVelocity = entry.mVelocity + entry.mVelocity * linear;
    const float speed = LengthOr1(entry.mVelocity);
    const float quadratic = entry.mRadius * 0.28905f * b.mQuadraticDrag * speed * speed;
    // A loss as large as the speed would turn the entry around, so it stops instead. With a
    // combined factor of 0.1, a speed of 2 loses 0.4 and becomes 1.6; with 0.5 it would lose all 2
    // and is set to zero. NaN, infinite and extremely large velocities also end in the else
    // branch, so they do not reach the next step.
    if (quadratic < speed && speed > 0.0f && std::isfinite(speed) && speed < 1e30f) {
        entry.mVelocity = entry.mVelocity - (entry.mVelocity / speed) * quadratic;
    } else {
        entry.mVelocity = Vector3();
    }

    // Rotation and oscillation.
    if constexpr (kOriented<Entry>) {
        Quaternion turn;
        turn.SetEuler(mDtScaled * entry.mAngularVelocity.x, mDtScaled * entry.mAngularVelocity.y,
                      mDtScaled * entry.mAngularVelocity.z);
        entry.mOrientation = entry.mOrientation * turn;
        // Repeated products drift away from unit length through rounding, which would distort the
        // rotation.
        entry.mOrientation.Normalize();
    } else {
        entry.mRotation += entry.mRotationSpeed * mDtScaled;
    }
    if (entry.mOscillationFrequency != 0.0f) {
        // Computed from the age and not accumulated, so life lost to collisions or attractors also
        // shifts the phase. At a frequency of 1 and an age of 0.25 the value is sin(pi / 2) = 1.
        entry.mOscillation = std::sin(entry.mAge * kTwoPi * entry.mOscillationFrequency);
    }
}

// Without these frames each entry would invert the matrix of every shape it is tested against.
// Returning early leaves mpShapeFrames null, which FrameOf handles by building frames one at a
// time.
template <class Entry>
void StepRunner<Entry>::BuildShapeFrames(ScratchBuffer& frames) {
    // Summed in 64 bits so that neither the count nor the byte size can overflow before the size
    // is compared with the 32-bit limit of the allocation.
    const int64_t count =
        int64_t{mView.miCollisionBoxCount} + mView.miCollisionEllipsoidCount + mView.miCollisionCylinderCount;
    if (mCount == 0 || count == 0 || count * int64_t{sizeof(ShapeFrame)} > INT32_MAX) {
        return;
    }
    ShapeFrame* out = static_cast<ShapeFrame*>(
        frames.Alloc(static_cast<int32_t>(count * int64_t{sizeof(ShapeFrame)}), alignof(ShapeFrame)));
    if (out == nullptr) {
        return;
    }
    // The frames are constructed in raw scratch memory and no destructor runs for them, so
    // ShapeFrame must not own any resources.
    ShapeFrame* next = out;
    for (int32_t k = 0; k < mView.miCollisionBoxCount; ++k) {
        new (next++) ShapeFrame(mView.mpCollisionBoxes[k]);
    }
    for (int32_t k = 0; k < mView.miCollisionEllipsoidCount; ++k) {
        new (next++) ShapeFrame(mView.mpCollisionEllipsoids[k]);
    }
    for (int32_t k = 0; k < mView.miCollisionCylinderCount; ++k) {
        new (next++) ShapeFrame(mView.mpCollisionCylinders[k]);
    }
    mpShapeFrames = out;
}

// Prepares the view, counters and frames in that order, because the later ones are sized and built
// from the view as it stands after the transform. If no entry survives and there is no seed, the
// returned box is still inverted, with its minimum above its maximum.
template <class Entry>
BoundingBox StepRunner<Entry>::Run() {
    mMin = Vector3(kLargest, kLargest, kLargest);
    mMax = Vector3(-kLargest, -kLargest, -kLargest);
    if (mInput.mbHasBoundsSeed) {
        mMin = mInput.mBoundsSeed;
        mMax = mInput.mBoundsSeed;
    }

    // The affectors, in the entries' space. Scratch blocks go in reverse order of taking.
    ScratchBuffer viewScratch;
    ScratchBuffer counterScratch;
    ScratchBuffer frameScratch;
    uint32_t stackCounters[kStackKillCounters];
    mView = mInput.mAffectors;
    if (mInput.mpLocalSpace != nullptr &&
        !TransformAffectorView(mView, mInput.mpLocalSpace->mWorld, mInput.mpLocalSpace->mWorldInverse,
                               viewScratch)) {
        // World-space affectors would act in the wrong place: none act this step.
        mView = ParticleAffectorView();
    }
    if (mView.miKillCounterCount <= kStackKillCounters) {
        mpCounters = stackCounters;
    } else {
        mpCounters = static_cast<uint32_t*>(counterScratch.Alloc(
            mView.miKillCounterCount * static_cast<int32_t>(sizeof(uint32_t)), alignof(uint32_t)));
    }
    BuildShapeFrames(frameScratch);

    int32_t i = 0;
    // The index moves on only after a survivor; after a removal the same slot holds another entry,
    // or the count has dropped to i and the loop ends.
    while (i < mCount) {
        if (StepEntry(i)) {
            ++i;
        } else {
            Remove(i);
        }
    }

    if (mCount > 0) {
        const Vector3* target = mInput.mbHasTarget ? &mInput.mTargetPosition : nullptr;
        // Runs after the removals so that the chain contains no dead entries. Entry 0's block
        // supplies the settings for the whole run, and dt is passed unscaled because the time
        // scale is among those settings.
        ApplyParticleChain(ReadParticleChainParams(*mpEntries[0].mpParams, target), mpEntries, mCount, mDt);
    }
    return BoundingBox(mMin, mMax);
}

} // namespace

ParticleStepBlock ParticleStepBlock::Read(const ParticleSharedParams& block) {
    ParticleStepBlock out;
    out.mTimeScale = block.mKernelTimeScale;
    out.mbKillParticles = block.mbKillNow;
    // The switch divides the turbulence: this share acts as acceleration and the rest becomes the
    // chain's start velocity. With a switch of 0.25 and a turbulence of 8, 2 goes here and 6 goes
    // there. ReadParticleChainParams repeats this formula, so the two must stay equal.
    out.mAcceleration = (block.mTurbulenceVelocity * block.mTurbulenceSwitch + block.mAcceleration) *
                        block.mAccelerationScale;
    out.mEmitterDisplacement = block.mFrameMotion;
    out.mVelocityScale = block.mSimParam15;
    out.mLinearDrag = block.mSimParam16;
    out.mQuadraticDrag = block.mSimParam17;
    out.mForceInfluence = block.mSimParam18;
    out.mAttractorInfluence = block.mSimParam19;
    out.mCollisionBounce = block.mSimParam6;
    out.mBoundsSizeFactor = block.mSimParam22;
    out.mAgingRate = block.mAgingRate;
    out.mBoundsMargin = block.mBoundsMargin;
    out.mSizeScale[0] = block.mSimParam21;
    out.mSizeScale[1] = block.mGeometryScale;
    return out;
}

ParticleChainParams ReadParticleChainParams(const ParticleSharedParams& block, const Vector3* target) {
    ParticleChainParams chain;
    chain.mConstraintType = block.mConstraintType;
    chain.mEmitterPosition = Vector3(block.mWorld(3, 0), block.mWorld(3, 1), block.mWorld(3, 2));
    chain.mStartVelocity = block.mTurbulenceVelocity * (1.0f - block.mTurbulenceSwitch) + block.mVelocity;
    chain.mAcceleration = (block.mTurbulenceVelocity * block.mTurbulenceSwitch + block.mAcceleration) *
                          block.mAccelerationScale;
    chain.mbHasTarget = target != nullptr;
    if (target != nullptr) {
        chain.mTargetPosition = *target;
    }
    chain.mTimeScale = block.mKernelTimeScale;
    chain.mLinearDrag = block.mSimParam16;
    chain.mRestLength = block.mConstraintLengthScale;
    return chain;
}

// Clears both flags first, so an input reused from an earlier step does not keep an old seed or
// target.
void GatherParticleStepInput(ParticleSharedParams* current, bool localSpace, ParticleStepInput& input) {
    input.mbHasBoundsSeed = false;
    input.mbHasTarget = false;
    if (current == nullptr) {
        return;
    }
    Vector3 start;
    if (const ParticleEmitter* emitter = current->mpEmitter) {
        // The strip start point of the vertex jobs: in emitter space the emitter's offset.
        start = localSpace ? emitter->mPositionOffset : emitter->mLastPosition;
    }
    // Without a target node the target equals the start, so the pull has no effect and the seed is
    // the start point.
    Vector3 target = start;
    if (Node* node = current->GetTargetNode()) {
        target = node->GetWorldPosition();
        input.mbHasTarget = true;
        input.mTargetPosition = target;
    }
    const float pull = ParticleDrawParams::PullStrength(*current);
    if (pull > 0.0f) {
        // A pull of 0.5 between x = 0 and x = 10 puts the seed at 5. The clamp that follows brings
        // an infinite result back to a finite corner.
        const Vector3 seed = start + (target - start) * pull;
        input.mbHasBoundsSeed = true;
        input.mBoundsSeed =
            Vector3(std::clamp(seed.x, -kLargest, kLargest), std::clamp(seed.y, -kLargest, kLargest),
                    std::clamp(seed.z, -kLargest, kLargest));
    }
}

// Each queued call holds a reference to its block, so the block still exists here even if all its
// particles have been removed.
void ParticleAgentCallList::Replay() {
    for (const ParticleAgentCall& call : mCalls) {
        ParticleSharedParams& block = *call.mpBlock;
        ParticleEmitter* emitter = block.mpEmitter;
        switch (call.mKind) {
        case ParticleAgentCall::eKind_Collision:
        case ParticleAgentCall::eKind_Kill:
        case ParticleAgentCall::eKind_Death: {
            const int32_t slot = call.mKind == ParticleAgentCall::eKind_Collision ? 0
                                 : call.mKind == ParticleAgentCall::eKind_Death   ? 1
                                                                                  : 2;
            // Repeats the test made when the event was queued, because the agent or the emitter
            // may have gone in between. As there, only the death event can do without an emitter.
            if (block.mRefAgents[slot].Get() != nullptr &&
                (emitter != nullptr || call.mKind == ParticleAgentCall::eKind_Death)) {
                ParticleEmitter::PlaceEffectAgent(block.mRefAgents[slot], call.mPosition, call.mDirection,
                                                  call.mSpeed, call.mSize, call.mColor, block.mColor, false);
            }
            break;
        }
        case ParticleAgentCall::eKind_Follow:
            if (emitter != nullptr) {
                emitter->DriveTargetAgent(call.mAttachmentIndex, call.mPosition, call.mDirection,
                                          call.mOrientation, call.mSize, call.mColor, block.mColor);
            }
            break;
        case ParticleAgentCall::eKind_Release:
            if (emitter != nullptr) {
                emitter->SetTargetAgentEnabled(call.mAttachmentIndex, false);
            }
            break;
        default:
            break;
        }
    }
    // Also drops the block references that the calls were holding.
    mCalls.clear();
}

template <class Entry>
BoundingBox SimulateParticleStep(Entry* entries, int32_t& count, const ParticleStepInput& input, float dt) {
    return StepRunner<Entry>(entries, count, input, dt).Run();
}

// The template's body is in this source file, so every entry type used elsewhere needs an explicit
// instantiation here; a new bucket layout without one would fail to link.
template BoundingBox SimulateParticleStep(ParticleBucketImpl<0>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<1>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<2>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<3>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<4>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<5>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<6>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<7>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<8>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<9>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<10>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<11>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<12>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<13>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<14>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
template BoundingBox SimulateParticleStep(ParticleBucketImpl<15>::ParticleEntry*, int32_t&,
                                          const ParticleStepInput&, float);
