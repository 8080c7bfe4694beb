// WalkAnimator: the agent module that animates a walking character. Every agent whose property
// set inherits "module_walk_animator.prop" gets one, as object data of its root node under the
// empty name. It is configured entirely through keys of the agent's property set: each key is
// bound to a callback that copies its value into a field (angles arrive in degrees and are kept
// in radians), so a script or chore that sets a key changes the walk animator at once.
//
// Invariants: every walk animator is in the one process-wide list, in creation order, from its
// construction to its destruction; while it has an agent, its callbacks are on that agent's
// property set and nowhere else; mhWalkBoxes holds one load lock while it names a resource.
//
// Lifetime: made by the module set-up (CreateObjData) and owned by the agent's node, which
// deletes it with its object data. Threads: main thread only; the list is unguarded.
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class Animation;
class Chore;
class ChoreResource;
struct SkeletonPose;
class BlendGraphManager;
class BlendGraphManagerInst;
class PlaybackController;
class PropertySet;
class AnimationValueInterfaceBase;
class BGM_HeadTurn_Value;
class WalkAnimatorLinkImpl;

class WalkAnimator {
public:
    // Agent keys the player's input sets: the control scheme (agent properties) and the speed
    // the player drives at, -1 when the player does not drive (runtime properties).
    static constexpr const char* kOverTheShoulderKey = "Player - Over The Shoulder Control Mode";
    static constexpr const char* kCurrentSpeedKey = "Player - Current Speed";

    WalkAnimator();
    WalkAnimator(const WalkAnimator&) = delete;
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    // Leaves the list and lets go of the agent's keys and the walk boxes.
    ~WalkAnimator();

    // Installs CreateObjData as the walk animator module's set-up (start-up).
    static void RegisterModule();
    // The module set-up: a walk animator for an agent whose property set inherits moduleFile,
    // its assets preloaded (the registry always asks for that).
    static void CreateObjData(Agent* agent, const Handle<PropertySet>& moduleFile);
    static void CreateObjData(Agent* agent, const Handle<PropertySet>& moduleFile, bool preload);
    // Loads what the eight roles and the four graph managers hold, each with the resources it
    // depends on (a chore its resources), so that nothing of them loads while the agent plays;
    // false when something failed to load. Locks are given back; the resources stay cached.
    bool PreloadAssets();
    // The walk animator of the agent, or null.
    static WalkAnimator* Find(Agent* agent);
    // The walk animator of the agent, made and bound to it when it has none (a path started by a
    // script gives its agent one, module or not); null only without an agent or root node.
    static WalkAnimator* FindOrCreate(Agent* agent);
    // Start-up: the animation-apply switch takes the engine preferences' value at once (the
    // preference switches keep it up to date from then on), and the lower layers' hooks into
    // walk animators are installed (see WalkAnimatorLinkImpl).
    static void RegisterGlobalCallbacks();

    // The two per-frame passes over every walk animator, in list order: the first (before the
    // movers) promotes pending starts and drives the running mode graphs; the second (after the
    // triggers) cross-fades the mode controllers and idles and drives the forward walk cycle from
    // the agent's displacement. The first takes no time: each walk animator scales the frame by
    // its own scene's time scale (GetStep); the second fades by the frame delta handed in.
    static void UpdateAll();
    static void UpdateAllLate(float dt);
    // One walk animator's passes. Update computes its own step (GetStep); UpdateLate fades by dt.
    void Update();
    void UpdateLate(float dt);
    // This frame's step for the agent: the global time scale times the frame delta times the
    // scene's time scale (0 for an inactive scene or without an agent or scene).
    float GetStep() const;

    // Key callbacks of the three mode graphs: a new manager gets a fresh mode controller
    // ("<agent>: Traditional Freewalk", ": Strafe Freewalk", ": Pathing"; priority -549, looping,
    // silent, active) carrying its instance; the same handle again changes nothing; a manager
    // that does not load leaves the mode without controller.
    void SetFreewalkGraph(const Handle<BlendGraphManager>& graph);
    void SetStrafeGraph(const Handle<BlendGraphManager>& graph);
    void SetPathingGraph(const Handle<BlendGraphManager>& graph);

    // Rebinds to agent (null unbinds): the callbacks leave the old agent's keys, join the new
    // one's and run once with their current values; the previous position and rotation become
    // the agent's.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }
    // Whether the agent's properties (parents included) name a talk animation or chore that
    // loads; false without an agent.
    bool HasTalkAnimation() const;

    // The process-wide list, in creation order.
    static WalkAnimator* GetFirst();
    WalkAnimator* GetNextInList() const { return mpNextAnimator; }
    static int32_t GetCount();

    // The resources the walk animator asks to have loaded: its idle, face idle, forward, eyes and
    // talk roles (the walk idles and the overlay take no part).
    // 54 (preload, a float priority the records do not read): asks each role which handle it
    // would load and loads nothing. 62 (collect dependent resources, a
    // Meta::AgentResourceContext): lists the cache record of that handle for each role that
    // names one. Both answer MetaOpResult_Succeed.
    static int32_t MetaVisitResourceHandles(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static int32_t MetaCollectDependentResources(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<WalkAnimator>& meta);

    // Walk state: which mode graph is starting, which one the controllers cross-fade into and
    // which mode was left. Requests set a pending start; the first per-frame step promotes it to
    // one cross-fade bit; the late step ends the cross-fade. Bits 0x20 and 0x200 carry nothing.
    enum : uint32_t {
        eWalkFlag_Transitioning = 0x1,
        eWalkFlag_TransitionEnded = 0x2,
        eWalkFlag_HasTarget = 0x4,
        eWalkFlag_TransitionDeferred = 0x8,
        eWalkFlag_TargetXReached = 0x10,
        eWalkFlag_TargetZReached = 0x40,
        eWalkFlag_TargetAbove = 0x80,
        eWalkFlag_StartPending = 0x100,
        eWalkFlag_StrafeStartPending = 0x400,
        eWalkFlag_ToFreewalk = 0x800,
        eWalkFlag_ToPathing = 0x1000,
        eWalkFlag_ToStrafe = 0x2000,
        eWalkFlag_PathingToIdle = 0x4000,
        eWalkFlag_FromFreewalk = 0x8000,
        eWalkFlag_FromPathing = 0x10000,
        eWalkFlag_FromStrafe = 0x20000,
        // Every bit from the pending starts to the mode that was left.
        eWalkFlags_Mode = 0x3FF00,
        // The pending starts (0x200 included, though nothing sets it).
        eWalkFlags_Pending = 0x700,
        eWalkFlags_From = 0x38000
    };
    // The from bit of a walk mode (BlendGraphManagerInst::eMode_...); 0 for any other number.
    static uint32_t GetModeSourceFlag(int32_t mode);

    // Requests: a pending start of the mode's graph, unless it or its cross-fade is under way.
    // The path start also makes sure the agent's node carries a path mover.
    void RequestPathStart(int32_t mode);
    void RequestStart(int32_t mode);
    void RequestStrafeStart(int32_t mode);
    // Cross-fades begun directly: mode 1 keeps the mode that was left, any other replaces it.
    void BeginToPathing(int32_t mode);
    void BeginToFreewalk(int32_t mode);
    void BeginToStrafe(int32_t mode);
    void BeginPathingToIdle(int32_t mode);
    void EndToPathing();
    void EndToFreewalk();
    void EndToStrafe();
    void EndPathingToIdle();
    void ClearModeFlags() { mStateFlags &= ~static_cast<uint32_t>(eWalkFlags_Mode); }

    bool IsStartPending() const { return (mStateFlags & eWalkFlag_StartPending) != 0; }
    bool IsFreewalkStartPending() const { return IsStartPending() && !mbOverTheShoulder; }
    bool IsStrafeStartPending() const {
        return (mStateFlags & eWalkFlag_StrafeStartPending) != 0 && mbOverTheShoulder;
    }
    bool IsToFreewalk() const { return (mStateFlags & eWalkFlag_ToFreewalk) != 0; }
    bool IsToPathing() const { return (mStateFlags & eWalkFlag_ToPathing) != 0; }
    bool IsToStrafe() const { return (mStateFlags & eWalkFlag_ToStrafe) != 0; }
    bool IsPathingToIdle() const { return (mStateFlags & eWalkFlag_PathingToIdle) != 0; }
    bool IsFromFreewalk() const { return (mStateFlags & eWalkFlag_FromFreewalk) != 0; }
    bool IsFromPathing() const { return (mStateFlags & eWalkFlag_FromPathing) != 0; }
    bool IsFromStrafe() const { return (mStateFlags & eWalkFlag_FromStrafe) != 0; }

    // Whether a cross-fade into the mode's graph may begin now.
    bool CanBeginToPathing() const;
    bool CanBeginToFreewalk() const;
    bool CanBeginToStrafe() const;
    // The first per-frame step's promotion of pending starts into cross-fades.
    void PromotePendingStarts();

    // Mode graphs: the blend-graph-manager instance on the mode controller. A missing
    // controller or instance is idle (state 0); any mode but 2, 3 and 4 has neither.
    Ptr<PlaybackController> GetModeController(int32_t mode) const;
    BlendGraphManagerInst* GetModeGraph(int32_t mode) const;
    Ptr<PlaybackController> GetPathingController() const { return mpPathingController; }
    bool HasFreewalkGraph() const;
    bool HasStrafeGraph() const;
    bool HasPathingGraph() const;
    // The graph of the control scheme in use (strafe when over the shoulder) is at rest.
    bool IsFreewalkGraphIdle() const;
    bool IsModeGraphRunning(int32_t mode) const;
    bool IsModeStopFinished(int32_t mode) const;
    bool IsModeTurningOrStarting(int32_t mode) const;
    bool IsModeLoopingOrStopScheduled(int32_t mode) const;
    bool IsModeLooping(int32_t mode) const;
    int32_t GetModePhase(int32_t mode) const;
    bool IsModeCrossFading(int32_t mode) const;
    float GetMaxSteeringVelocity(int32_t mode) const;
    float GetMinSteeringVelocity(int32_t mode) const;
    // Whether the mode's graph runs this frame: pathing while a path is walked or its
    // cross-fades run, freewalk and strafe while the player drives the agent in their scheme.
    // False once the agent's name no longer finds this walk animator's agent.
    bool ShouldUpdateMode(int32_t mode) const;
    // Key callback of the over-the-shoulder control mode: both mode graphs are silenced and the
    // other scheme's graph starts, at once when it can, else as a pending start.
    void OnOverTheShoulderChanged(bool overTheShoulder);

    // Only for the pathing mode: its graph is stopping, or a step waits for the mover while
    // steering while walking.
    bool IsMoverMotionSuppressed(int32_t mode) const;
    // A transition plays or a transition target is set.
    bool IsTransitioningOrHasTarget() const {
        return (mStateFlags & (eWalkFlag_Transitioning | eWalkFlag_HasTarget)) != 0;
    }

    // The position the mover may use for proposal after a frame of dt: pulled to the transition
    // target while a transition plays or a target is set (unless the transition waits), else
    // kept on the walk boxes by the first running mode graph (pathing, freewalk, strafe).
    Vector3 ConstrainPosition(const Vector3& proposal, float dt);
    // The transition target: set (with whether it lies above the agent), the pull toward it,
    // and its window on the transition controller's clock (remaining: 0 without a transition
    // controller, -1 outside the window).
    void SetTransitionTarget(const Vector3& target);
    Vector3 ApplyTransitionTarget(const Vector3& desired, float dt);
    bool IsInTargetWindow() const;
    float GetTargetWindowRemaining() const;

    // One chore of a walk transition: kind 0 intro, 1 loop, 2 outro.
    struct TransitionPiece {
        int32_t mKind = 0;
        Handle<Chore> mhChore;
    };
    static constexpr const char* kTransitionChoreName = "TestBGMTransition.chore";
    // Plays pieces (at most one of each kind, in kind order) on a new top-level controller over
    // time seconds (negative: looping), and hands graph (when it loads) to the agent's freewalk
    // key once that controller has faded in. Waits while the freewalk graph has yet to finish
    // its stop. Returns the new top-level controller.
    Ptr<PlaybackController> TransitionBGM(const std::vector<TransitionPiece>& pieces,
                                          const Handle<BlendGraphManager>& graph, float time);
    // The first per-frame step: a waiting transition starts once the freewalk graph has stopped.
    void StartDeferredTransition();
    // Keys resource from start to end (seconds on the chore timeline) with fade seconds of
    // fade-in and, with fadeOut, of fade-out (see WalkAnimatorTransitionKeys.h). The caller's
    // pointer is null afterwards.
    static void AddTransitionKeys(Ptr<ChoreResource>& resource, int32_t kind, float start, float end,
                                  float fade, bool fadeOut);
    // Process-wide list of controllers waiting to be played or killed; emptied at shut-down.
    static void ReleaseParkedControllers();

    // Drives the running mode (2, 3 or 4) for a frame of dt seconds; false for dt not above 0,
    // another mode, or a mode without its controller or graph.
    bool UpdateMode(float dt, int32_t mode);
    // The manager of the mode's graph (loaded on demand), or null.
    BlendGraphManager* GetModeManager(int32_t mode) const;
    // The walk of mode advances this frame at speed with the heading offset (radians): the mode
    // has its graph, nothing waits to start, the edge stop does not hold it, and it is moving or
    // has not stood still too long.
    bool CanAdvanceWalk(int32_t mode, float speed, float headingOffset) const;
    // Mode drive: steering is allowed on graph (looping, or past its start and not stopping,
    // or always when so keyed); graph may be started again (at rest or stopping, not entering
    // its start); the graph's start-passed mark (2 past it, else 0).
    bool CanSteer(const BlendGraphManagerInst* graph) const;
    static bool CanRestartGraph(const BlendGraphManagerInst* graph);
    void UpdateStartPassed(const BlendGraphManagerInst* graph);
    // The algorithmic head turn toward the part angle (degrees) of the requested turn not yet
    // applied, after a graph step of w seconds.
    void UpdateHeadTurn(float angle, float w);
    // The algorithmic step for a walk at speed toward direction (degrees, agent frame) over w
    // graph seconds, within the acceleration and deceleration; handed to the mover.
    void UpdateAlgorithmicMotion(float direction, float speed, float w);
    // One cross-fade step of a mode controller over mModeBlendTime (at once without blending);
    // a controller faded out has its time and graph reset.
    void FadeInModeController(Ptr<PlaybackController> controller, float dt);
    void FadeOutModeController(Ptr<PlaybackController> controller, float dt);

    // The walk-box constraint: proposal projected onto the walk boxes (the agent's own, else its
    // scene's) while the mode's graph runs; a proposal off them that runs along a border within
    // the edge-stop angle stops a looping graph. Unchanged without a running graph or walk boxes.
    Vector3 ConstrainToWalkBoxes(const Vector3& proposal, int32_t mode);
    // Puts the agent's node back onto the walk boxes (nothing while the node refuses moves).
    void SnapToWalkBoxes();
    // The walk boxes the constraint uses, or null when none load.
    WalkBoxes* FindWalkBoxes() const;

    // Companions, found again by name: the look-at target agent ("obj_lookAt" + the agent's
    // name; made by the script function "GenerateLookAtTargets" when the preferences say so),
    // the shadow agent (the agent's name + "_shadow", visible as the agent is), each attached to
    // the agent's node and made at most once; the look-here node on the skeleton, moved to
    // offset on every call.
    void SetLookAtTargetProperties(Handle<PropertySet> props);
    void SetShadowProperties(Handle<PropertySet> props);
    void SetLookHereOffset(const Vector3& offset);
    // The agent's animation manager takes a copy of names.
    void SetAnimationNameSet(const Set<String>& names);

    // The agent's hidden flag changed: the shadow agent follows, and the idle, face-idle, eye
    // and walk idle controllers stop (hidden) or, after the keys are applied again, play.
    void SetHidden(bool hidden);
    // The agent named after this one with "_shadow", in its scene only; null when none.
    Agent* FindShadowAgent() const;
    // Key callback of "talking": fades the talk loop in (made when missing) or out.
    void OnTalkingChanged(bool talking);
    // Plays aoc as the talk loop (priority 10000, looping, random rate and start, silent until
    // faded in); with an aoc that does not load, no talk controller remains.
    void PlayTalk(const AnimOrChore& aoc);

    // The speed scale of walk mode 2, 3 or 4: its graph's run or walk scale (strafe times the
    // agent's "Player - Movement Multiplier"); mSpeedScale without a mode graph whose manager
    // loads.
    float GetMoveSpeed(int32_t mode) const;
    // Around the path mover's own sampling of the forward animation: hold makes the forward
    // controller active at contribution 1, release puts both back. Nothing without one.
    void HoldForwardController(bool hold);
    // A chore moved the agent itself: the next forward drive does not count it as walking.
    void IgnoreNextMove() { mbIgnoreNextMove = true; }

    // Animation roles. Each key callback replaces its role's controller with a fresh looping one
    // playing the new value (an animation through the agent's animation manager, a chore with
    // mAgentRemap); a value with the same resource name as the one playing changes nothing.
    // Hidden agents get no idle, face-idle, eye or forward controller.
    void SetIdle(const AnimOrChore& value);
    void SetFaceIdle(const AnimOrChore& value);
    void SetEyes(const AnimOrChore& value);
    void SetTalk(const AnimOrChore& value);
    void SetOverlay(const AnimOrChore& value);
    // The forward walk cycle: its controller stays silent and unplayed for the mode drive; the
    // delegates on mForwardAnimationCallbacks hear of the new forward animation (or null).
    void SetForward(const AnimOrChore& value);
    // The graph idles: the value is kept even when it does not load, so a later load is found
    // by name; each controller plays only in its own control scheme.
    void SetWalkIdle(const AnimOrChore& value);
    void SetStrafeIdle(const AnimOrChore& value);
    // A copy of map with "default", "Default" and "DEFAULT" naming the agent; then every key
    // callback runs again (not from inside such a run).
    void SetAgentRemap(const Map<String, String>& map);

    // The options the idle, face-idle, eye and talk animations are added to the mix with (the
    // preference switch picks one of two sets).
    static uint32_t GetAnimationApplyFlags();
    // The talk loop's fade time: a float of the engine preferences, 0.1 s without one.
    static float GetTalkFadeTime();
    // The two priority schemes scripts choose (process-wide, for controllers made afterwards):
    // both give the face-idle chore and the eyes their own priorities; the second also raises
    // the forward and eye priorities to -549 and -548.
    static void UseCurrentPriorities();
    static void UsePrioritiesVer2();
    // Kills every controller the walk animator plays and lets go of its graphs (destructor).
    void KillControllers();
    // Done callback of the head-turn controller: its graph instance goes.
    void OnHeadTurnControllerDone(PlaybackController* controller);

    // The look-at pose cache: a copy of the last pose the idle look-at computed, laid out for
    // the agent's full skeleton. GetLookAtPose is null until a pose is stored and after a clear.
    void StoreLookAtPose(const SkeletonPose& pose);
    const SkeletonPose* GetLookAtPose() const;
    void ClearLookAtPose() { mbHasLookAtPose = false; }

    // Commands on the pathing graph; nothing without one.
    void StartPathingGraph();
    void LoopPathingGraph();
    void TurnPathingGraphToFace();
    void SnapshotPathingGraph();
    void ResetModeGraph(int32_t mode);

    // The forward velocity the walk plays at: with a forward mover value, its translation at the
    // forward controller's time, scaled by mSpeedScale (the controller is put at full
    // contribution and in the mix for the sample, then restored); without one the run speed
    // while running, else the walk speed.
    Vector3 GetForwardAnimVelocity();
    // Forward velocities at the walk and run speeds.
    Vector3 GetWalkVelocity() const { return Vector3(0.0f, 0.0f, mWalkSpeed); }
    Vector3 GetRunVelocity() const { return Vector3(0.0f, 0.0f, mRunSpeed); }
    // The algorithmic head turn the mode drive computes (degrees, weight 0 to 1).
    float GetHeadTurnAngle() const { return mHeadTurnAngle; }
    float GetHeadTurnWeight() const { return mHeadTurnWeight; }

    // Role controllers and what they play (see the animation roles).
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpWalkIdleController;
    Ptr<PlaybackController> mpStrafeIdleController;
    Ptr<PlaybackController> mpTransitionController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    Ptr<PlaybackController> mpOverlayController;
    Ptr<PlaybackController> mpForwardController;
    Ptr<PlaybackController> mpHeadTurnController;
    AnimOrChore mIdle;
    AnimOrChore mWalkIdle;
    AnimOrChore mStrafeIdle;
    AnimOrChore mFaceIdle;
    AnimOrChore mForward;
    AnimOrChore mEyes;
    AnimOrChore mTalk;
    AnimOrChore mOverlay;
    // The forward role's animation (the chore's for this agent with a chore) and its mover
    // value; both belong to the forward value, which stays locked while they are set.
    Animation* mpForwardAnimation = nullptr;
    AnimationValueInterfaceBase* mpForwardMover = nullptr;
    // Delegates told of every new forward animation (Animation*, null when none).
    Callbacks mForwardAnimationCallbacks;
    // The animation carrying the head-turn value; owned. The value belongs to the animation.
    std::unique_ptr<Animation> mpHeadTurnAnimation;
    BGM_HeadTurn_Value* mpHeadTurnValue = nullptr;
    // The graph manager a transition hands in; locked while set.
    HandleLock<BlendGraphManager> mhTransitionGraph;
    // Agent-name remapping handed to every chore the walk animator plays.
    Map<String, String> mAgentRemap;

    // The mover hand-over: bit 0x1 a rotation step waits, bit 0x2 a displacement.
    enum : uint32_t { eMotion_PendingRotation = 0x1, eMotion_PendingDisplacement = 0x2 };
    uint32_t mMotionFlags = 0;
    Quaternion mPendingRotation;
    Vector3 mPendingDisplacement;

    uint32_t mStateFlags = 0;
    bool mbOverTheShoulder = false;
    // The transition target and its window (seconds on the transition controller's clock).
    Vector3 mTransitionTarget;
    float mTargetWindowStart = -1.0f;
    float mTargetWindowEnd = -1.0f;
    // A transition waiting for the freewalk graph's stop.
    std::vector<TransitionPiece> mPendingTransition;
    float mPendingTransitionTime = 0.0f;
    // The walk idle's fade back in after a stop.
    bool mbStopping = false;
    bool mbIdleFadingIn = false;
    float mIdleFadeTime = 0.0f;
    // The mode controllers, each carrying its blend-graph-manager instance, and the managers
    // the mode graphs play.
    Ptr<PlaybackController> mpFreewalkController;
    Ptr<PlaybackController> mpStrafeController;
    Ptr<PlaybackController> mpPathingController;
    HandleLock<BlendGraphManager> mhFreewalkGraph;
    HandleLock<BlendGraphManager> mhStrafeGraph;
    HandleLock<BlendGraphManager> mhPathingGraph;

    // Fields the module keys set (see WalkAnimatorModuleKeys); the behaviours that read them
    // take them from here.
    bool mbBlendModes = true;
    float mForwardFadeInTime = 0.0f;
    float mModeBlendTime = 0.0f;
    HandleLock<WalkBoxes> mhWalkBoxes;
    float mPathTurnRate = 12.5f; // the module file's default, also for a walker made without it
    TRange<float> mIdleScaleRange{0.0f, 0.0f};
    float mIdleForceStart = 0.0f;
    bool mbClampForwardRate = false;
    float mMinForwardRate = 0.0f;
    float mSpeedScale = 1.0f;
    bool mbForwardDriveEnabled = true;
    float mMaxForwardSpeed = 1000000.0f;
    float mWalkSpeed = 1.0805025f;
    float mRunSpeed = 3.0f;
    float mAcceleration = 1.0f;
    float mDeceleration = 1.0f;
    // Radians per second.
    float mMaxTurnRate = 3.0f * kPi;
    bool mbSteerWhileWalking = true;
    float mLeanInDecayMax = 300.0f;
    float mLeanInDecayMin = 200.0f;
    float mModeFadeInTime = 0.0f;
    float mStopFadeTime = 0.0f;
    float mIdleFadeInTime = 0.5f;
    float mHeadTurnMaxAngle = 45.0f;
    float mHeadTurnRate = 100.0f;
    float mHeadTurnBlendTime = 0.5f;
    // The algorithmic head turn (degrees, weight 0..1), its latch and the last requested angle.
    float mHeadTurnAngle = 0.0f;
    float mHeadTurnWeight = 0.0f;
    int32_t mbHeadTurnLatched = 0;
    float mHeadTurnTarget = 0.0f;
    // The algorithmic motion: speed and unit direction in the agent's frame.
    float mAlgorithmicSpeed = 0.0f;
    Vector3 mAlgorithmicDirection;
    // 2 once the mode graph has passed its start, else 0.
    int32_t mGraphStartPassed = 0;
    // Frames in a row without speed (up to mMaxStillFrames), the stop fade and the last speed.
    int32_t mStillFrames = 10;
    float mStopTime = 0.0f;
    float mLastSpeed = 0.0f;
    bool mbStopAtWalkBoxEdges = false;
    // The last constraint found the proposal off the walk boxes; the border that stopped the
    // walk runs along this heading (radians).
    bool mbOffWalkBoxes = false;
    float mBlockingEdgeHeading = 0.0f;
    // Radians.
    float mEdgeStopAngle = 20.0f * kRadiansPerDegree;
    int32_t mMaxStillFrames = 10;
    bool mbPathingEnabled = false;
    bool mbSteerAlways = false;
    float mArriveDistance = 1.5f;
    float mArriveTime = 0.25f;
    float mStrafeBlendTime = 0.2f;
    bool mbUseNewWalkAnimator = false;
    bool mbSnapToWalkBoxes = false;

    // The agent node's world position and rotation after the last late update.
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    // Set by AgentSetRunning.
    bool mbRunning = false;
    bool mbIgnoreNextMove = false;
    // The forward controller's state before HoldForwardController(true).
    bool mbHeldForwardActive = false;
    float mHeldForwardContribution = 0.0f;
    // Set while SetAgent runs the callbacks again.
    bool mbReapplyingKeys = false;

private:
    // The roles whose resources the walk animator preloads, in the order it asks them.
    std::array<const AnimOrChore*, 5> PreloadedRoles() const {
        return {&mIdle, &mFaceIdle, &mForward, &mEyes, &mTalk};
    }
    // A key bound to a field: the callback stores the value.
    template <auto Field, typename T>
    void SetField(T value) {
        this->*Field = value;
    }
    // A key in degrees bound to a field kept in radians.
    template <float WalkAnimator::*Field>
    void SetRadians(float degrees) {
        this->*Field = degrees * kRadiansPerDegree;
    }
    // The parts of one animation role (see WalkAnimatorRoles).
    struct Role;
    // Kills and drops controller and clears value unless controller plays a value named as
    // incoming; true when the role must start anew.
    static bool ReplaceRoleValue(Ptr<PlaybackController>& controller, AnimOrChore& value,
                                 const AnimOrChore& incoming);
    void StartRoleController(const Role& role, Ptr<PlaybackController>& controller, AnimOrChore& value,
                             const AnimOrChore& incoming);
    void SetIdleScaleRange(const TRange<float>& range);
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes);
    void BindKeys(PropertySet& props);
    // Mode set-up (see SetFreewalkGraph); the head turn is made once, under the first mode
    // controller whose manager asks for it.
    void SetModeGraph(int32_t mode, const Handle<BlendGraphManager>& graph);
    void SetUpHeadTurn(const Ptr<PlaybackController>& modeController);
    // The mode controller goes with its graph instance.
    static void KillModeController(Ptr<PlaybackController>& controller);
    // The second pass's cross-fades while a mode is live, and the forward drive of step s.
    void CrossFadeLiveModes(float dt, bool freewalk, bool strafe, bool pathing);
    void FadeToIdles(float dt);
    void DriveForward(float s);
    // The playback rate of the forward cycle for forward speed u (0 without a mover value).
    float GetForwardRate(float u) const;
    // Shared by the Begin... operations.
    void BeginCrossFade(int32_t mode, uint32_t bit);
    // The state of the mode's graph, 0 when it is missing.
    int32_t GetModeState(int32_t mode) const;

    // Keeps pieces and time for the first frame in which the freewalk graph has finished its
    // stop (StartDeferredTransition plays them).
    void DeferTransition(const std::vector<TransitionPiece>& pieces, float time);
    void PlayTransition(const std::vector<TransitionPiece>& pieces, float time, int32_t priority);
    void PlayNonLoopingTransition(const Ptr<PlaybackController>& controller,
                                  const std::vector<TransitionPiece>& pieces, float time, int32_t priority);
    void PlayLoopingTransition(const Ptr<PlaybackController>& controller,
                               const std::vector<TransitionPiece>& pieces);
    void OnTransitionIntroDone(PlaybackController* intro);
    void OnTransitionControllerDone(PlaybackController* controller);
    void OnTransitionFadedIn(PlaybackController* controller);
    void HandOverTransitionGraph();
    static void KillControllerTree(Ptr<PlaybackController> controller);
    // The transition controllers go without calling back into this walk animator.
    void KillTransitionControllers();

    bool UpdateFreewalkMode(float dt);
    bool UpdateStrafeMode(float dt);
    bool UpdatePathingMode(float dt);
    void DriveWalkOrStop(int32_t mode, BlendGraphManagerInst* graph, Ptr<PlaybackController>& controller,
                         Ptr<PlaybackController>& graphIdle, float dt, float w, float speed,
                         float headingOffset, bool secondStepWithoutStop);
    void ResetMoverVelocityReference();
    // The idle of the graph of the control scheme in use.
    Ptr<PlaybackController>& GetSchemeIdleController();
    // The transition controller's time lies in the target window (it must exist).
    bool IsInsideTargetWindow() const;

    // The look-at pose record: both lane blocks for the skeleton it was sized for and the two
    // weight arrays, with a pose view over them that GetLookAtPose hands out.
    struct LookAtPoseRecord {
        std::vector<float> mTransforms;
        std::vector<float> mAdditiveTransforms;
        std::vector<float> mWeights;
        std::vector<float> mAdditiveWeights;
        std::unique_ptr<SkeletonPose> mpView;
    };
    std::unique_ptr<LookAtPoseRecord> mpLookAtPose;
    bool mbHasLookAtPose = false;

    WalkAnimator* mpPrevAnimator = nullptr;
    WalkAnimator* mpNextAnimator = nullptr;
    Ptr<Agent> mpAgent;
    // The walking code's view of this walk animator.
    std::unique_ptr<WalkAnimatorLinkImpl> mpLink;
    friend class WalkAnimatorLinkImpl;
};
ENGINE_TYPE_NAME(WalkAnimator);
