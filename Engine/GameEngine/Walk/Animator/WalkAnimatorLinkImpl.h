// WalkAnimatorLinkImpl: the walk animator as the walking code (path search, path mover, mover,
// language lines) sees it through WalkAnimatorLink. Every call goes to the walk animator's
// operation of that name or reads the field the link names; the instance calls go to the
// blend-graph-manager instance the link handed out.
//
// Also installs, at start-up, the finder and the hooks through which lower parts of the engine
// reach an agent's walk animator: the chore code (a chore moving the agent), the footstep gate,
// the IK skeleton's rate flag and the agent's hidden state. (The idle look-at's pose cache is
// installed with the module.)
//
// Lifetime: owned by its walk animator, made on first use; callers never keep it across frames.
// Threads: main thread only.
#pragma once

#include "GameEngine/Walk/WalkAnimatorLink.h"

class WalkAnimator;

class WalkAnimatorLinkImpl final : public WalkAnimatorLink {
public:
    explicit WalkAnimatorLinkImpl(WalkAnimator& walker) : mWalker(walker) {}

    // The finder and hooks above (start-up; installing twice changes nothing).
    static void InstallHooks();
    // The link of the agent's walk animator, or null.
    static WalkAnimatorLink* FindLink(Agent& agent);

    bool ShouldUpdateMode(int32_t mode) override;
    float GetMoveSpeed(int32_t mode) override;
    bool IsModeTurningOrStarting(int32_t mode) override;
    bool IsTransitioningOrHasTarget() override;
    bool IsMoverMotionSuppressed(int32_t mode) override;
    bool IsModeCrossFading(int32_t mode) override;
    bool IsModeGraphRunning(int32_t mode) override;
    bool IsSteeringWhileWalking() override;
    uint32_t GetMotionFlags() override;
    Quaternion GetPendingRotation() override;
    Vector3 TakePendingDisplacement() override;
    Vector3 ConstrainPosition(const Vector3& position, float dt) override;
    bool IsSnappingToWalkBoxes() override;
    void SnapToWalkBoxes() override;

    BlendGraphManagerInst* GetModeGraph(int32_t mode) override;
    float GetArriveDistance() override;
    bool HasPhase(BlendGraphManagerInst* inst, int32_t phase) override;
    int32_t GetState(BlendGraphManagerInst* inst) override;
    void GetStartWindows(BlendGraphManagerInst* inst, int32_t phase, float turnDegrees,
                         Map<int32_t, WindowTrackingData>& out) override;

    bool HasModeGraph(int32_t mode) override;
    PlaybackController* GetPathingController() override;
    bool IsOverTheShoulder() override;
    bool IsFreewalkGraphIdle() override;
    float GetArriveTime() override;
    float GetPathTurnRate() override;
    float GetWalkSpeed() override;
    float GetRunSpeed() override;
    bool IsRunning() override;
    void SetPathValues(float endDistance, float secondValue) override;
    Animation* GetForwardAnimation() override;
    void AddForwardAnimationListener(PathMover& mover) override;
    void RemoveForwardAnimationListener(PathMover& mover) override;
    void HoldForwardController(bool hold) override;
    void SetPendingRotation(const Quaternion& rotation) override;
    void ClearPendingRotation() override;
    void SetPendingDisplacement(const Vector3& displacement) override;
    void ClearPendingDisplacement() override;

    bool IsPathingToIdle() override;
    bool IsToStrafe() override;
    bool IsToFreewalk() override;
    bool CanBeginToPathing() override;
    bool CanBeginToStrafe() override;
    bool CanBeginToFreewalk() override;
    void BeginToPathing(int32_t fromMode) override;
    void BeginToStrafe(int32_t fromMode) override;
    void BeginToFreewalk(int32_t fromMode) override;
    void BeginPathingToIdle(int32_t fromMode) override;
    void RequestPathStart(int32_t fromMode) override;
    void RequestStrafeStart(int32_t fromMode) override;
    void RequestStart(int32_t fromMode) override;
    void EndToPathing() override;
    void EndToStrafe() override;
    void EndToFreewalk() override;
    void EndPathingToIdle() override;
    void ClearModeFlags() override;
    void TurnPathingGraphToFace() override;
    void StartPathingGraph() override;
    void LoopPathingGraph() override;

    bool IsPastStartPhase(BlendGraphManagerInst* inst) override;
    bool IsTurnDone(BlendGraphManagerInst* inst) override;
    void RequestStop(BlendGraphManagerInst* inst) override;
    bool HasStopFinished(BlendGraphManagerInst* inst) override;
    bool IsStopDone(BlendGraphManagerInst* inst) override;
    bool GetMoveWindow(BlendGraphManagerInst* inst, float& start, float& end, float& time) override;
    bool HasGraph(BlendGraphManagerInst* inst, int32_t kind) override;

    bool HasAnimOrChoreProperty(const Symbol& key) override;

private:
    WalkAnimator& mWalker;
};
