// Pieces of the walk animator's mode drive that stand on their own: the steering and restart
// questions asked of a mode graph, the algorithmic head turn, the algorithmic motion used when
// the graphs carry no mover data, and the cross-fades of the mode controllers.
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include <algorithm>
#include <cmath>

namespace {

using BGM = BlendGraphManagerInst;

constexpr float kEpsilon = 0.000001f;

float Sign(float value) {
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}

// value moved toward target by at most step (step >= 0).
float MoveToward(float value, float target, float step) {
    if (std::fabs(target - value) <= step) {
        return target;
    }
    return value + (target > value ? step : -step);
}

// The part of a fade of length seconds that step seconds cover; a fade of 0 or less ends at once.
float FadeStep(float step, float length) {
    return length > 0.0f ? step / length : 1.0f;
}

} // namespace

bool WalkAnimator::CanSteer(const BlendGraphManagerInst* graph) const {
    if (graph == nullptr || !mbSteerWhileWalking) {
        return false;
    }
    const int32_t state = graph->GetState();
    return mbSteerAlways || state == BGM::eState_Looping ||
           (state != BGM::eState_StopScheduled && state != BGM::eState_Stopping && mGraphStartPassed == 2);
}

bool WalkAnimator::CanRestartGraph(const BlendGraphManagerInst* graph) {
    if (graph == nullptr) {
        return false;
    }
    const int32_t state = graph->GetState();
    return (state == BGM::eState_Inactive || state == BGM::eState_StopScheduled ||
            state == BGM::eState_Stopping) &&
           graph->GetDisplayState() != BGM::eState_Starting;
}

void WalkAnimator::UpdateStartPassed(const BlendGraphManagerInst* graph) {
    if (graph != nullptr) {
        mGraphStartPassed = graph->IsSteering() ? 2 : 0;
    }
}

void WalkAnimator::UpdateHeadTurn(float angle, float w) {
    const int32_t state = GetModeState(BGM::eMode_Freewalk);
    float step = w * mHeadTurnRate;
    if (GetModeGraph(BGM::eMode_Freewalk) != nullptr &&
        (state == BGM::eState_Looping || state == BGM::eState_StopScheduled)) {
        mHeadTurnWeight = std::min(1.0f, mHeadTurnWeight + FadeStep(w, mHeadTurnBlendTime));
        if (mbHeadTurnLatched == 0 && std::fabs(angle) >= 4.999999f) {
            if (step > mHeadTurnMaxAngle) {
                mHeadTurnAngle = Sign(angle) * mHeadTurnMaxAngle;
            } else if (step > std::fabs(angle)) {
                mHeadTurnAngle = angle;
            } else {
                mHeadTurnAngle = Sign(angle) * step;
            }
            mbHeadTurnLatched = 1;
            mHeadTurnTarget = angle;
            return;
        }
    } else {
        if (mHeadTurnWeight > 0.0f) {
            mHeadTurnWeight = std::max(0.0f, mHeadTurnWeight - FadeStep(w, mHeadTurnBlendTime));
        } else {
            mbHeadTurnLatched = 0;
            mHeadTurnAngle = 0.0f;
            mHeadTurnWeight = 0.0f;
        }
    }
    if (mbHeadTurnLatched != 0) {
        if (std::fabs(angle) <= kEpsilon) {
            mHeadTurnAngle = MoveToward(mHeadTurnAngle, 0.0f, step);
        } else if (std::fabs(mHeadTurnAngle - angle) > kEpsilon) {
            mHeadTurnAngle = MoveToward(mHeadTurnAngle, angle, step);
        }
        mHeadTurnAngle = std::clamp(mHeadTurnAngle, -mHeadTurnMaxAngle, mHeadTurnMaxAngle);
    }
    mHeadTurnTarget = angle;
}

void WalkAnimator::UpdateAlgorithmicMotion(float direction, float speed, float w) {
    if (w <= 0.0f) {
        return;
    }
    const float v = mAlgorithmicSpeed;
    float next = v;
    float distance = 0.0f;
    if (std::fabs(speed) <= kEpsilon) {
        if (std::fabs(v) <= kEpsilon) {
            mPendingDisplacement = Vector3();
            mMotionFlags &= ~static_cast<uint32_t>(eMotion_PendingDisplacement);
            mAlgorithmicSpeed = 0.0f;
            mAlgorithmicDirection = Vector3(0.0f, 0.0f, 1.0f);
            return;
        }
        // Coasting along the last direction.
        next = std::max(v - mDeceleration * w, 0.0f);
        distance = (v - 0.5f * mDeceleration * w) * w;
    } else {
        const float full = speed * w;
        if (std::fabs(speed - v) <= kEpsilon) {
            next = speed;
            distance = full;
        } else if (speed > v) {
            const float reach = (v + 0.5f * mAcceleration * w) * w;
            if (reach >= full - kEpsilon) {
                next = speed;
                distance = full;
            } else {
                next = v + mAcceleration * w;
                distance = reach;
            }
        } else {
            const float reach = (v - 0.5f * mDeceleration * w) * w;
            distance = reach <= full + kEpsilon ? full : reach;
            next = speed;
        }
        const float radians = direction * kDegreesToRadians;
        mAlgorithmicDirection = Vector3(std::sin(radians), 0.0f, std::cos(radians));
    }
    mAlgorithmicDirection.y = 0.0f;
    const float length = mAlgorithmicDirection.Length();
    if (length > 0.0f) {
        mAlgorithmicDirection = mAlgorithmicDirection / length;
    }
    Vector3 step = mAlgorithmicDirection * distance;
    Agent* agent = mpAgent.Get();
    if (agent != nullptr && agent->mpNode) {
        step = Vector3::RotateByQuaternion(step, agent->mpNode->GetWorldTransform().mRot);
    }
    mPendingDisplacement = Vector3(step.x, 0.0f, step.z);
    mMotionFlags |= eMotion_PendingDisplacement;
    mAlgorithmicSpeed = std::min(std::max(next, 0.0f), speed);
}

void WalkAnimator::FadeInModeController(Ptr<PlaybackController> controller, float dt) {
    if (!controller || controller->mEffectiveContribution >= 1.0f) {
        return;
    }
    const float k = controller->mEffectiveContribution;
    controller->SetContribution(
        mbBlendModes ? std::min(1.0f, k + std::min(1.0f, FadeStep(dt, mModeBlendTime))) : 1.0f);
}

void WalkAnimator::FadeOutModeController(Ptr<PlaybackController> controller, float dt) {
    if (!controller) {
        return;
    }
    const float k = controller->mEffectiveContribution;
    if (k > 0.0f) {
        const float next = mbBlendModes ? k - std::min(1.0f, FadeStep(dt, mModeBlendTime)) : 0.0f;
        controller->SetContribution(next > 0.0f ? next : 0.0f);
        return;
    }
    controller->SetTime(0.0f);
    if (auto* graph = controller->GetObjData<BlendGraphManagerInst>(Symbol(), false)) {
        graph->StopAll();
    }
}
