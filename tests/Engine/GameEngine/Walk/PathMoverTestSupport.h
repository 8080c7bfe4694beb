// Helpers of the path mover tests: a stand-in walk animator behind WalkAnimatorLink that answers
// from plain fields and records the hand-over calls it receives, installed for one agent by
// name; and walk paths built by hand from straight and animation-driven segments.
#pragma once

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/PathSegment.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "GameEngine/Walk/WalkPath.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace path_mover_test {

class StandInWalkAnimator : public WalkAnimatorLink {
public:
    // The stand-ins alive, each serving one agent by name; other agents have no walk animator.
    static std::vector<StandInWalkAnimator*>& Registry() {
        static std::vector<StandInWalkAnimator*> registry;
        return registry;
    }
    // "ShouldUpdateMode:<agent>" per call, across all stand-ins, in call order.
    static std::vector<std::string>& UpdateLog() {
        static std::vector<std::string> log;
        return log;
    }
    static WalkAnimatorLink* Finder(Agent& agent) {
        for (StandInWalkAnimator* walker : Registry()) {
            if (agent.mName == String(walker->mAgentName.c_str())) {
                return walker;
            }
        }
        return nullptr;
    }
    explicit StandInWalkAnimator(const char* agentName) : mAgentName(agentName) {
        Registry().push_back(this);
        WalkAnimatorLink::SetFinder(&Finder);
    }
    // The last one to go takes the finder down as well, and empties the log so that a later test
    // does not start with these entries.
    ~StandInWalkAnimator() override {
        std::erase(Registry(), this);
        if (Registry().empty()) {
            WalkAnimatorLink::SetFinder(nullptr);
            UpdateLog().clear();
        }
    }

    // The pathing instance the stand-in hands out: any non-null address will do.
    BlendGraphManagerInst* Inst() {
        // The address only marks an instance as present and must not be dereferenced. The methods
        // below that receive an instance ignore it and answer from the fields.
        return mbHasInst ? reinterpret_cast<BlendGraphManagerInst*>(&mInstToken) : nullptr;
    }

    // -- the mover's calls --
    bool ShouldUpdateMode(int32_t mode) override {
        // Recorded before the answer is worked out, so calls for other modes and calls answered
        // with false are listed too.
        mCalls.push_back("ShouldUpdateMode");
        UpdateLog().push_back("ShouldUpdateMode:" + mAgentName);
        return mode == 4 && mbShouldUpdate;
    }
    float GetMoveSpeed(int32_t) override { return mMoveSpeed; }
    // Fixed answers here and below mean the walk animator is not turning, cross-fading or holding
    // the mover back. A test that needs another answer has to give the method a field first.
    bool IsModeTurningOrStarting(int32_t) override { return false; }
    bool IsTransitioningOrHasTarget() override { return false; }
    bool IsMoverMotionSuppressed(int32_t) override { return false; }
    bool IsModeCrossFading(int32_t) override { return false; }
    bool IsModeGraphRunning(int32_t) override { return false; }
    bool IsSteeringWhileWalking() override { return false; }
    uint32_t GetMotionFlags() override { return mMotionFlags; }
    Quaternion GetPendingRotation() override { return mPendingRotation; }
    Vector3 TakePendingDisplacement() override {
        // Copied before the reset. Taking the step also clears its flag, so a second call gets a
        // zero vector and the same step is not applied twice.
        const Vector3 step = mPendingDisplacement;
        mPendingDisplacement = Vector3();
        mMotionFlags &= ~eMotion_PendingDisplacement;
        return step;
    }
    // Positions pass through unchanged, which lets the tests compare placements exactly.
    Vector3 ConstrainPosition(const Vector3& position, float) override { return position; }
    bool IsSnappingToWalkBoxes() override { return false; }
    void SnapToWalkBoxes() override {}

    // -- the path search's calls --
    BlendGraphManagerInst* GetModeGraph(int32_t mode) override { return mode == 4 ? Inst() : nullptr; }
    float GetArriveDistance() override { return mArriveDistance; }
    bool HasPhase(BlendGraphManagerInst*, int32_t phase) override {
        // Phases 4 and 1 follow their fields and other phases are reported as present: phase 2
        // gives true, phase 4 gives false by default.
        return phase == 4 ? mbHasStopPhase : (phase == 1 ? mbHasTurnPhase : true);
    }
    int32_t GetState(BlendGraphManagerInst*) override { return mState; }
    void GetStartWindows(BlendGraphManagerInst*, int32_t, float, Map<int32_t, WindowTrackingData>&) override {
    }

    // -- the path mover's calls --
    bool HasModeGraph(int32_t mode) override { return mode == 4; }
    PlaybackController* GetPathingController() override { return mpPathingController; }
    float GetArriveTime() override { return mArriveTime; }
    float GetPathTurnRate() override { return mTurnRate; }
    float GetWalkSpeed() override { return mWalkSpeed; }
    void SetPathValues(float endDistance, float secondValue) override {
        mEndDistance = endDistance;
        mSecondValue = secondValue;
    }
    void SetPendingRotation(const Quaternion& rotation) override {
        mPendingRotation = rotation;
        // The flag tells whether a rotation is waiting. The value alone cannot, since the identity
        // is also a rotation that may be set.
        mMotionFlags |= eMotion_PendingRotation;
    }
    void ClearPendingRotation() override {
        mPendingRotation = Quaternion::Identity;
        mMotionFlags &= ~eMotion_PendingRotation;
    }
    void SetPendingDisplacement(const Vector3& displacement) override {
        // A new step replaces the one that is waiting; the two are not added together.
        mPendingDisplacement = displacement;
        mMotionFlags |= eMotion_PendingDisplacement;
    }
    void ClearPendingDisplacement() override {
        mPendingDisplacement = Vector3();
        mMotionFlags &= ~eMotion_PendingDisplacement;
    }
    // Follows its field and not the recorded calls: after BeginPathingToIdle it still says false
    // until the test sets mbHandingOver.
    bool IsPathingToIdle() override { return mbHandingOver; }
    bool CanBeginToPathing() override { return true; }
    // The hand-over calls are only recorded. Tests compare these strings exactly, so each has to
    // match the name of its method.
    void BeginToPathing(int32_t) override { mCalls.push_back("BeginToPathing"); }
    void BeginPathingToIdle(int32_t) override { mCalls.push_back("BeginPathingToIdle"); }
    void EndToPathing() override { mCalls.push_back("EndToPathing"); }
    void EndPathingToIdle() override { mCalls.push_back("EndPathingToIdle"); }
    void LoopPathingGraph() override { mCalls.push_back("LoopPathingGraph"); }
    void TurnPathingGraphToFace() override { mCalls.push_back("TurnPathingGraphToFace"); }
    void StartPathingGraph() override { mCalls.push_back("StartPathingGraph"); }
    bool IsPastStartPhase(BlendGraphManagerInst*) override { return mbPastStart; }
    bool IsTurnDone(BlendGraphManagerInst*) override { return mbTurnDone; }
    void RequestStop(BlendGraphManagerInst*) override { ++mStopRequests; }
    bool HasStopFinished(BlendGraphManagerInst*) override { return mbStopFinished; }
    bool IsStopDone(BlendGraphManagerInst*) override { return false; }
    bool HasGraph(BlendGraphManagerInst*, int32_t kind) override { return kind == 1 && mbHasStopGraph; }

    // Tells whether a call was made at least once. For the order or the number of calls a test
    // reads mCalls itself.
    bool Called(const char* name) const {
        for (const std::string& call : mCalls) {
            if (call == name) {
                return true;
            }
        }
        return false;
    }

    std::string mAgentName;
    int mInstToken = 0;
    bool mbHasInst = true;
    bool mbShouldUpdate = true;
    bool mbHasStopPhase = false;
    bool mbHasTurnPhase = false;
    // True from the start, so a test about the start phase has to clear it before its first
    // update.
    bool mbPastStart = true;
    bool mbTurnDone = false;
    bool mbStopFinished = false;
    bool mbHandingOver = false;
    bool mbHasStopGraph = false;
    int32_t mState = 0;
    float mMoveSpeed = 1.0f;
    // At zero an agent short of the end is not close enough to arrive, which leaves the mover's
    // other arrival rules to be tested by themselves.
    float mArriveDistance = 0.0f;
    float mArriveTime = 1.0f;
    float mTurnRate = 12.5f;
    float mWalkSpeed = 1.0f;
    float mEndDistance = 0.0f;
    float mSecondValue = 0.0f;
    int mStopRequests = 0;
    uint32_t mMotionFlags = 0;
    Quaternion mPendingRotation = Quaternion::Identity;
    Vector3 mPendingDisplacement;
    // Not owned. The test that sets it keeps the controller alive and puts this back to null
    // before letting it go.
    PlaybackController* mpPathingController = nullptr;
    std::vector<std::string> mCalls;
};

// A straight segment from a to b.
inline PathSegment* Straight(const Vector3& a, const Vector3& b) {
    auto* segment = new PathSegment();
    segment->SetStart(a);
    segment->SetEnd(b);
    // Called once both ends are set, so that what the segment works out is based on them and not
    // on its initial values.
    segment->Update();
    return segment;
}

// An animation-driven segment from a to b turning from startDir to endDir.
inline AnimationDrivenPathSegment* Animated(const Vector3& a, const Vector3& b, const Vector3& startDir,
                                            const Vector3& endDir) {
    auto* segment = new AnimationDrivenPathSegment();
    segment->mStart = a;
    segment->mEnd = b;
    // The directions are given separately and need not follow the line from a to b: a segment from
    // (0, 0, 0) to (1, 0, 1) can start facing +z and end facing +x.
    segment->SetStartDir(startDir);
    segment->SetEndDir(endDir);
    segment->Update();
    return segment;
}

// A path through the given segments (taken); its ends and end direction from the first and
// last segment.
inline WalkPath* MakePath(std::initializer_list<PathBase*> segments) {
    auto* path = new WalkPath();
    for (PathBase* segment : segments) {
        path->PushBack(segment);
    }
    path->UpdateSegments();
    // An empty list gives a path without segments, and its ends keep their initial values because
    // there is no first or last segment to read.
    if (path->GetNumSegments() > 0) {
        path->mStart = path->GetSegment(0)->GetStart();
        path->mEnd = path->GetSegment(path->GetNumSegments() - 1)->GetEnd();
        // For an animated last segment this is the direction given for the end of its turn, so a
        // path that stops with a turn to -x leaves the agent facing -x.
        path->SetEndDir(path->GetSegment(path->GetNumSegments() - 1)->GetEndDir());
    }
    return path;
}

} // namespace path_mover_test
