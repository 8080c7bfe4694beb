// The walk animator's transition target: while a transition plays (or a target is set), the
// position the mover proposes is pulled to the target inside the window the transition's
// chores mark, never past it on the ground plane and never past its height, and snaps to it
// once within 0.01 on every axis.
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include <cmath>

namespace {

using BGM = BlendGraphManagerInst;

// Outside the window: the correction rate of one frame (all of it past 0.1 s).
float FrameRate(float dt) {
    // A frame of 0.016 s corrects 16 percent of the distance; at 0.1 s both branches give 1.
    return dt > 0.1f ? 1.0f : 10.0f * dt;
}

// Moves value toward target by step, stopping at it; reached latches.
float ClampOvershoot(float value, float target, float step, uint32_t& flags, uint32_t reachedBit) {
    // The result is the step to add, not the new value. A value of 1.0 with target 1.5 and step
    // 0.7 returns 0.5 and sets the bit; from then on the axis gets 0 and follows the proposal,
    // until TransitionBGM clears the bit.
    if ((flags & reachedBit) != 0) {
        return 0.0f;
    }
    if ((step > 0.0f && value + step > target) || (step < 0.0f && value + step < target)) {
        flags |= reachedBit;
        return target - value;
    }
    return step;
}

} // namespace

Ptr<PlaybackController>& WalkAnimator::GetSchemeIdleController() {
    return mbOverTheShoulder ? mpStrafeIdleController : mpWalkIdleController;
}

void WalkAnimator::SetTransitionTarget(const Vector3& target) {
    mTransitionTarget = target;
    mStateFlags |= eWalkFlag_HasTarget;
    Agent* agent = mpAgent.Get();
    // The side is judged once, from the agent's height at this moment, and later decides in which
    // direction the height is limited. Equal height, or no agent, counts as not above.
    const bool above = agent != nullptr && agent->mpNode && agent->mpNode->GetWorldPosition().y < target.y;
    mStateFlags = above ? (mStateFlags | eWalkFlag_TargetAbove) : (mStateFlags & ~eWalkFlag_TargetAbove);
}

// Needs a transition controller; the callers test for one first. Both ends of the window count as
// inside.
bool WalkAnimator::IsInsideTargetWindow() const {
    const float t = mpTransitionController->mCurrentTime;
    return mTargetWindowStart <= t && t <= mTargetWindowEnd;
}

// Gives 0 without a controller, -1 outside the window and otherwise the time left, which is also 0
// exactly at the end.
float WalkAnimator::GetTargetWindowRemaining() const {
    if (!mpTransitionController) {
        return 0.0f;
    }
    return IsInsideTargetWindow() ? mTargetWindowEnd - mpTransitionController->mCurrentTime : -1.0f;
}

bool WalkAnimator::IsInTargetWindow() const {
    if ((mStateFlags & eWalkFlag_HasTarget) == 0 || (mStateFlags & eWalkFlag_TransitionDeferred) != 0) {
        return false;
    }
    // Without a controller there is no window to respect, so a set target counts at any time.
    return !mpTransitionController || (mTargetWindowEnd > mTargetWindowStart && IsInsideTargetWindow());
}

Vector3 WalkAnimator::ApplyTransitionTarget(const Vector3& desired, float dt) {
    if ((mStateFlags & eWalkFlag_TransitionDeferred) != 0) {
        return desired;
    }
    const Vector3& target = mTransitionTarget;
    const bool hasTarget = (mStateFlags & eWalkFlag_HasTarget) != 0;
    if (hasTarget && std::fabs(desired.x - target.x) < 0.01f && std::fabs(desired.y - target.y) < 0.01f &&
        std::fabs(desired.z - target.z) < 0.01f) {
        // Dropping the target ends the pull. The idle is restarted here because
        // OnTransitionControllerDone skips it while a target is set.
        mStateFlags &= ~eWalkFlag_HasTarget;
        if (Ptr<PlaybackController>& idle = GetSchemeIdleController()) {
            idle->SetContribution(1.0f);
            idle->SetTime(0.0f);
            idle->Play();
        }
        return target;
    }
    const bool hasController = static_cast<bool>(mpTransitionController);
    const float remaining = GetTargetWindowRemaining();
    const float rate = FrameRate(dt);

    float dy = 0.0f;
    if (hasController && remaining != 0.0f) {
        // Within a window the height is taken at once, but never passed.
        const bool above = (mStateFlags & eWalkFlag_TargetAbove) != 0;
        // For a target above at height 2.0, a proposal of 2.3 is brought down by 0.3, while one of
        // 1.7 passes unchanged.
        if ((above && desired.y > target.y) || (!above && desired.y < target.y)) {
            dy = target.y - desired.y;
        }
    } else {
        dy = (target.y - desired.y) * rate;
    }

    float dx = 0.0f;
    float dz = 0.0f;
    if (hasTarget) {
        if (!hasController) {
            dx = (target.x - desired.x) * rate;
            dz = (target.z - desired.z) * rate;
        } else if (mTargetWindowEnd > mTargetWindowStart && IsInsideTargetWindow()) {
            if (remaining > 0.0f) {
                // Spreads the remaining distance evenly, to arrive as the window closes. With 0.5
                // s left and frames of 0.1 s, a distance of 1.0 moves 1/5 of it, then 1/4 of the
                // remaining 0.8, so 0.2 each time. A frame longer than the time left covers it
                // all.
                const float scale = dt <= remaining ? dt / remaining : 1.0f;
                dx = (target.x - desired.x) * scale;
                dz = (target.z - desired.z) * scale;
            } else {
                // Exactly at the window's end there is no time left to divide by, so the per-frame
                // rate is used.
                dx = (target.x - desired.x) * rate;
                dz = (target.z - desired.z) * rate;
            }
        }
    }
    dx = ClampOvershoot(desired.x, target.x, dx, mStateFlags, eWalkFlag_TargetXReached);
    dz = ClampOvershoot(desired.z, target.z, dz, mStateFlags, eWalkFlag_TargetZReached);
    return Vector3(desired.x + dx, desired.y + dy, desired.z + dz);
}

// The first case that applies wins: an active transition or target, then pathing, freewalk and
// strafe. The target pull replaces the walk boxes instead of adding to them, whereas a deferred
// transition still leaves the agent held by the boxes of the mode that is running.
Vector3 WalkAnimator::ConstrainPosition(const Vector3& proposal, float dt) {
    if ((mStateFlags & (eWalkFlag_Transitioning | eWalkFlag_HasTarget)) != 0 &&
        (mStateFlags & eWalkFlag_TransitionDeferred) == 0) {
        return ApplyTransitionTarget(proposal, dt);
    }
    if (mbPathingEnabled && GetModeState(BGM::eMode_Pathing) != BGM::eState_Inactive) {
        return ConstrainToWalkBoxes(proposal, BGM::eMode_Pathing);
    }
    if (mbUseNewWalkAnimator && GetModeState(BGM::eMode_Freewalk) != BGM::eState_Inactive) {
        return ConstrainToWalkBoxes(proposal, BGM::eMode_Freewalk);
    }
    if (mbUseNewWalkAnimator && GetModeState(BGM::eMode_Strafe) != BGM::eState_Inactive) {
        return ConstrainToWalkBoxes(proposal, BGM::eMode_Strafe);
    }
    return proposal;
}
