/*
 * Turns a parameter point into weighted entry slots. Compute moves the stored point towards the
 * target, Lookup reorders its coordinates to suit the graph's lookup levels, and IsUsable decides
 * whether the result stands or the backup replaces it. Compute only reads the backup; the owner
 * has to call Backup after a good result for a later failure to fall back on recent weights.
 */
#include "GameEngine/Animation/BlendGraph/BlendGraphWeights.h"

#include "GameEngine/Animation/BlendGraph/BlendGraph.h"

#include <cmath>

namespace {

constexpr float kLargestWeight = 1e30f;
constexpr float kNoWeight = 1e-6f;

// Any index other than 0 or 1 selects z, so callers must check the range first.
float Component(const Vector3& v, int32_t d) {
    return d == 0 ? v.x : (d == 1 ? v.y : v.z);
}

float& Component(Vector3& v, int32_t d) {
    return d == 0 ? v.x : (d == 1 ? v.y : v.z);
}

// The parameter keying lookup level; a missing item keys the level's own parameter.
int32_t LevelParameter(const BlendGraph& graph, int32_t level) {
    return level < graph.mParameterOrder.GetSize() ? graph.mParameterOrder[level] : level;
}

// Whether the filled slots hold finite weights of a sum away from 0.
bool IsUsable(const BlendGridSlots& slots) {
    // Empty slots leave the sum at 0 and are rejected, as are weights that cancel out, such as 0.5
    // and -0.5. A negative sum passes if it is far enough from 0.
    float sum = 0.0f;
    for (int32_t slot = 0; slot < BlendGridSlots::kSlotCount; ++slot) {
        if (!slots.IsFilled(slot)) {
            continue;
        }
        const float weight = slots.mWeight[slot];
        if (!std::isfinite(weight) || std::fabs(weight) >= kLargestWeight) {
            return false;
        }
        sum += weight;
    }
    return sum < -kNoWeight || sum > kNoWeight;
}

} // namespace

void BlendGraphWeights::Lookup(const BlendGraph& graph, const Vector3& point, BlendGridSlots& slots) {
    // Clearing first means that a missing lookup or an unsupported dimension count leaves empty
    // slots, which Compute then treats as unusable.
    slots.Clear();
    switch (graph.mNumDimensions) {
    case 1:
        if (const BlendGridLookup1* lookup = graph.GetLookup1();
            lookup != nullptr && lookup->mSamples.GetSize() > 0) {
            BlendGraphGridLookup::Lookup(*lookup, point.x, slots);
        }
        break;
    case 2:
        if (const BlendGridLookup2* lookup = graph.GetLookup2(); lookup != nullptr) {
            // The outer level is keyed by the first parameter or, for any other order, the second.
            const bool firstOuter = LevelParameter(graph, 0) == 0;
            BlendGraphGridLookup::Lookup(*lookup, firstOuter ? point.x : point.y,
                                         firstOuter ? point.y : point.x, slots);
        }
        break;
    case 3:
        if (const BlendGridLookup3* lookup = graph.GetLookup3(); lookup != nullptr) {
            float coordinates[3];
            for (int32_t level = 0; level < 3; ++level) {
                const int32_t parameter = LevelParameter(graph, level);
                // With the order 2, 0, 1 the levels receive z, x and y. A parameter outside 0 to 2
                // reads as 0 instead of falling through to z.
                coordinates[level] = parameter >= 0 && parameter < 3 ? Component(point, parameter) : 0.0f;
            }
            BlendGraphGridLookup::Lookup(*lookup, coordinates[0], coordinates[1], coordinates[2], slots);
        }
        break;
    default:
        break;
    }
}

void BlendGraphWeights::Compute(const BlendGraph& graph, float dt, const Vector3& target, bool dampen) {
    if (dampen) {
        const int32_t count = graph.mNumDimensions < 3 ? graph.mNumDimensions : 3;
        Vector3 velocity;
        for (int32_t d = 0; d < count; ++d) {
            const float k = d < graph.mDampeningConstants.GetSize() ? graph.mDampeningConstants[d]
                                                                    : BlendGraph::kDefaultDampening[d];
            // This is an implicit step of a critically damped spring; dividing by w keeps long
            // frames from overshooting. With k = 10, dt = 0.1, a start at rest at 0 and target 1,
            // w is 4, the velocity 2.5 and the new parameter 0.25.
            const float w = (dt * k + 1.0f) * (dt * k + 1.0f);
            Component(velocity, d) = w > 0.0f
                                         ? (Component(mVelocity, d) -
                                            k * k * (Component(mParameters, d) - Component(target, d)) * dt) /
                                               w
                                         : 0.0f;
        }
        mVelocity = velocity;
        mParameters = mParameters + mVelocity * dt;
    } else {
        // The difference must be taken before the parameters are overwritten. It is the whole
        // jump, not divided by dt.
        mVelocity = target - mParameters;
        mParameters = target;
    }
    Lookup(graph, mParameters, mSlots);
    // Only the slots fall back; the parameters and velocity keep their new values, so smoothing
    // continues through a failed lookup.
    if (!IsUsable(mSlots)) {
        mSlots = mBackup;
    }
}

// With the backup emptied too, an unusable lookup before the next Backup call leaves no weighted
// entries. A dampened Compute starts again from 0.
void BlendGraphWeights::Reset() {
    mParameters = Vector3();
    mVelocity = Vector3();
    mSlots.Clear();
    mBackup.Clear();
}
