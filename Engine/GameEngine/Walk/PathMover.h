// PathMover: carries one agent along a WalkPath, from the moment a script (or the walk animator)
// sends the agent somewhere until it arrives or is stopped. A move runs in one of two modes,
// fixed when its path is taken:
//   - direct mode: the mover is itself an Animation holding one transform value on the agent
//     transform channel; each frame it writes the agent's place on the path and a smoothed
//     facing into that value, and its own controller (" - Path mover controller") plays it on
//     the agent, so the agent moves through its mixer like any animation of that priority;
//   - walking mode (ePathMoverFlag_Walking): the walk animator's pathing graph walks the agent
//     by its root motion; the mover steers it, measures how far it really got, and decides
//     when it arrives and stops (reached through WalkAnimatorLink).
// Scripts wait on the controller GetController gives (the mover's own one, or the walk
// animator's pathing controller); the mover ends the wait by killing its controller, or by
// running the pathing controller's end callbacks, when the path ends.
//
// Invariants: mpTransformValue is the animation's only value (owned by mValues); mpPath, when
// set, is owned by the mover; every mover is in one global list (newest first), which
// UpdateAll walks from the oldest.
//
// Lifetime: one mover per agent, object data of the agent's root node under the empty Symbol,
// made by Get on first use; it lives as long as the node holds it and its destruction stops any
// move at once. The agent is held weakly: once it goes, the mover neither moves nor samples.
// Threads: main thread only.
#pragma once

#include "Animation/AnimationValueNames.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class AnimationValueInterfaceBase;
class BlendGraphManagerInst;
class PathRequest;
class WalkBoxes;
struct PathObstacle;
class PathTo;
class WalkAnimatorLink;
class WalkPath;
template <typename T>
class SingleValue;

class PathMover : public Animation {
public:
    // Bits of mFlags.
    enum : uint32_t {
        ePathMoverFlag_Walking = 0x1,         // the path was taken with the walk animator
        ePathMoverFlag_StartTurnSent = 0x2,   // the start turn angle was written
        ePathMoverFlag_StopTurnSent = 0x4,    // the stop turn angle was written
        ePathMoverFlag_StopRequested = 0x8,   // the pathing graph's stop phase was requested
        ePathMoverFlag_HasStopPhase = 0x10,   // the pathing graph has a stop phase
        ePathMoverFlag_Leaving = 0x20,        // a walking stop waits for the walk animator
        ePathMoverFlag_TurnOnly = 0x200,      // the move is a turn to face
        ePathMoverFlag_Arriving = 0x400,      // arrival has begun
        ePathMoverFlag_StandingStart = 0x800, // the agent stood still when the move was asked
        ePathMoverFlag_ChoreGoal = 0x1000,    // the goal came from a chore
    };

    // The name of the agent transform channel (its text is not stored).
    static constexpr uint64_t kAgentTransformChannel = AnimationValueNames::kAgentTransform.GetCRC();
    static constexpr uint64_t kAgentMotionChannel = 0x7DC5F26128EC8012ull;
    // Agent keys read here (through the agent's property set): the walk boxes handle and the
    // pathing-graph switch.
    static constexpr uint64_t kWalkBoxesKey = 0x1EB9B64C8D84F5C1ull;
    static constexpr uint64_t kPathingGraphKey = 0x90A7B73E4BF74F8Bull;
    // The key the start and stop turn angles (degrees) are written to.
    static constexpr uint64_t kTurnAngleKey = 0x606CFB719EC70A5Cull;
    // The PathTo module's distance-travelled key.
    static constexpr uint64_t kDistanceTraveledKey = 0x4E2881CC3CC01662ull;
    static constexpr const char* kControllerSuffix = " - Path mover controller";
    static constexpr const char* kForwardControllerSuffix = " - Path mover forward velocity controller";

    PathMover();
    // Stops any move at once (the controller is killed or the pathing callbacks run), lets go
    // of the walk animator's forward-animation listener and leaves the global list.
    ~PathMover() override;
    PathMover(const PathMover&) = delete;
    PathMover& operator=(const PathMover&) = delete;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // The mover of agent's root node; made with create. Null without an agent or a node.
    static PathMover* Get(Agent* agent, bool create);

    // The speed scale the mover applies to a walking-mode step of node: the node's path mover's
    // mScale while its controller is active in the mix, else 1. Installed into the mover by the
    // walking types' registration.
    static float SpeedScaleOf(Node& node);

    // Binds the mover to agent (nothing when it already is): the agent's animation manager
    // (made when missing) takes the agent, and the walk animator's forward animation is
    // followed from now on.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    // Sends the agent to goal from where it stands; endRotation the identity means "any
    // facing". chore, when it names a chore that loads, gives the goal of the agent's part of
    // it. The controller to wait on, or null when no move starts.
    Ptr<PlaybackController> GoTo(const Vector3& goal, const HandleBase& chore, const PathObstacle* obstacles,
                                 int32_t obstacleCount, const Quaternion& endRotation);
    // Starts the move request asks for; the request's path is taken when the move starts.
    Ptr<PlaybackController> MoveTo(PathRequest& request);
    // Hands a new path (or none: a stop) to the mover; the mover takes path.
    void SetPath(WalkPath* path, bool walking, bool immediately);
    // Clears the turn-only flag and gives up the path (PathAgentStop).
    void Stop(bool immediately);

    // Whether the current controller is set and active in its mixer.
    bool IsPathing() const;
    // The path's length minus the distance travelled; 0 without a path.
    float GetDistanceRemaining() const;
    WalkPath* GetPath() const { return mpPath; }
    const Ptr<PlaybackController>& GetController() const { return mpController; }

    // The walk animator's forward animation changed (or is first taken): direct-mode speed
    // follows its velocity from now on. Called by the walk animator's listener list.
    void SetForwardAnimation(Animation* animation);

    // The frame stage: every mover, oldest first, with step = frame delta x game time scale.
    static void UpdateAll();
    // One mover's step with the current frame step.
    void Update();
    // Every mover, newest first.
    static PathMover* GetFirst() { return sFirst; }
    PathMover* GetNextInList() const { return mpNextInList; }
    static int32_t GetCount() { return sCount; }

    // The priority direct-mode controllers get: the walk animator's forward priority (-599, or
    // -549 after the second priority scheme), read from the scripts' settings at each use.
    static int32_t GetForwardPriority();

    static void DescribeMeta(MetaClassBuilder<PathMover>& meta);

    // --- Per-frame steps, public for tests. ---
    void UpdateDirect(float step);
    void UpdateWalking(float step);
    void ApplyPathPosition();
    void SteerTowardPath(float s);
    Quaternion GetLookAheadRotation(float lookAheadTime);
    void BeginArrival(float distance, BlendGraphManagerInst* inst);
    void PlaceAtEnd();

    WeakPtr<Agent> mpAgent;
    WalkPath* mpPath = nullptr;
    Animation* mpForwardAnimation = nullptr;
    Ptr<PlaybackController> mpController;
    bool mbRun = false;
    float mScale = 1.0f;
    float mSpeed = 5.0f;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = 100000.0f;
    int32_t mCurrentSegment = 0;
    Vector3 mPrevPos;
    // Hides Animation::mFlags, which the mover never uses: the state bits above.
    uint32_t mFlags = 0;
    Quaternion mTargetRotation = Quaternion::Identity;
    SingleValue<Transform>* mpTransformValue = nullptr;
    Ptr<PlaybackController> mpForwardController;
    AnimationValueInterfaceBase* mpForwardValue = nullptr;
    float mArrivalDistance = 0.0f;
    float mArrivalTurn = 0.0f;

    // The transform value under controller applied to base: base itself while the controller is
    // not active in its mixer; else the value at the controller's time, weighted by the
    // controller's effective contribution, then its additive part.
    static Transform SampleForwardValue(AnimationValueInterfaceBase* value, const Transform& base,
                                        PlaybackController* controller);

private:
    WalkAnimatorLink* GetWalkAnimator() const;
    PathTo* GetPathTo() const;
    // 0 no decision, 1 start, 2 already there, 4 walk the path.
    int32_t ChooseStart(PathRequest& request);
    void ApplyChoreDestination(PathRequest& request, WalkBoxes& boxes);
    void TakeRequestPath(PathRequest& request);
    // One step of the move under way in its mode (nothing without a path): the single place
    // Update and UpdateAll step a mover.
    void UpdateBy(float step);

    PathMover* mpPrevInList = nullptr;
    PathMover* mpNextInList = nullptr;

    static PathMover* sFirst;
    static PathMover* sLast;
    // The mover UpdateAll visits next (null outside it); a mover destroyed meanwhile moves it on.
    static PathMover* sUpdateNext;
    static int32_t sCount;
};

ENGINE_TYPE_NAME(PathMover);
