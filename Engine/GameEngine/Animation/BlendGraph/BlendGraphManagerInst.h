// BlendGraphManagerInst: one walk mode of one agent playing a blend-graph manager. It owns one
// graph instance per phase the manager has a graph for (turn to face, start, loop, stop), each
// under its own phase controller beneath the mode's controller; it keeps a queue of requested
// phases, plays one (the current), cross-fades the next one in (the incoming) inside an ease
// window the current graph traverses and the incoming graph can be entered through, fades the
// replaced phase out, and derives the walk state the walk animator reads each frame. Its output
// animation mixes the phase graphs' outputs and plays on the agent under the mode's controller.
// It also measures, for path planning, how far the mover travels in each phase.
//
// Invariants: mpCurrent, mpIncoming, the queue and the fading-out list point only at records of
// mPlaybackData or at the shared none record; a record of mPlaybackData is playable (it has a
// controller and a graph instance) and owns its graph instance.
//
// Lifetime: made by BlendGraphManager::CreateInstance and held as object data of the mode's
// controller (under the empty name), which deletes it. The mode controller's end tears down the
// phase graphs and lets go of the controller; deleting an instance whose controller never ended
// ends that controller first, so no mixer of the agent keeps values this instance owned.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <map>

class Agent;
class BlendGraphInst;

// Where the mover is at the four times path planning asks about for one transition window.
struct BlendGraphMovePrediction {
    float mDistanceA = 0.0f;
    float mDistanceB = 0.0f;
    float mDistanceD = 0.0f;
    float mDistanceC = 0.0f;
    float mTimeA = 0.0f;
    float mTimeB = 0.0f;
    float mTimeC = 0.0f;
    float mTimeD = 0.0f;
    Vector3 mTranslationA;
    Vector3 mTranslationB;
    Vector3 mTranslationC;
    Vector3 mTranslationD;
};

// The predictions of one phase, by window number.
struct BlendGraphMovePredictions {
    int32_t mPhase = 0;
    std::map<int32_t, BlendGraphMovePrediction> mByWindow;
};

class BlendGraphManagerInst {
public:
    // Phases (the kinds of the phase graphs).
    enum : int32_t {
        ePhase_None = 0,
        ePhase_TurnToFace = 1,
        ePhase_Start = 2,
        ePhase_Loop = 3,
        ePhase_Stop = 4
    };
    // Walk states: a phase scheduled (odd) while the current graph is held, or playing (even).
    enum : int32_t {
        eState_Inactive = 0,
        eState_TurnToFaceScheduled = 1,
        eState_TurningToFace = 2,
        eState_StartScheduled = 3,
        eState_Starting = 4,
        eState_LoopScheduled = 5,
        eState_Looping = 6,
        eState_StopScheduled = 7,
        eState_Stopping = 8
    };
    // Walk modes.
    enum : int32_t { eMode_Freewalk = 2, eMode_Strafe = 3, eMode_Pathing = 4 };
    // The agent property a graph's end clears (the agent is no longer in a one-shot phase).
    static constexpr uint64_t kGraphRunningKey = 0x0AC62E8EDACAE235ull;
    // The agent property path planning sets to the value it predicts movement for.
    static constexpr uint64_t kPredictionValueKey = 0x606CFB719EC70A5Cull;
    // A replaced phase fades out at this many contribution units per second.
    static constexpr float kFadeOutRate = 5.0f;

    // One phase's graph.
    struct PlaybackData {
        Ptr<PlaybackController> mpController;
        BlendGraphInst* mpGraphInst = nullptr;
        int32_t mPhase = ePhase_None;

        bool IsPlayable() const { return mpController && mpGraphInst != nullptr; }
        static void DescribeMeta(MetaClassBuilder<PlaybackData>& meta) { meta.DefaultObjectFunctions(); }
    };

    // Display names: "Inactive" ... "Stopping" for states 0 to 8, "Turn To Face" ... "Stop" for
    // phases 1 to 4, "Window None" and "Window A" to "Window P" for windows 0 to 16; "Invalid"
    // for anything else.
    static String GetStateName(int32_t state);
    static String GetPhaseName(int32_t phase);
    static String GetWindowName(int32_t window);
    // The key of a phase's record ("BGM Turn To Face", "BGM Playback Start", ...).
    static Symbol GetPhaseKey(int32_t phase);
    // The shared record standing for no phase.
    static PlaybackData* GetNoneRecord();

    BlendGraphManagerInst() = default;
    BlendGraphManagerInst(const Handle<BlendGraphManager>& manager, Agent* agent,
                          const Ptr<PlaybackController>& controller, int32_t mode);
    BlendGraphManagerInst(const BlendGraphManagerInst&) = delete;
    BlendGraphManagerInst& operator=(const BlendGraphManagerInst&) = delete;
    ~BlendGraphManagerInst();

    // Makes the phase graphs the manager names and plays the mixed output on the agent.
    void Initialize();

    // Phase requests; each ends by deriving the state again.
    void RequestTurnToFace();
    // Start, then Loop.
    void RequestStart();
    void RequestLoop();
    void RequestStop();
    void RequestState(PlaybackData* record);

    // One frame: graphDt advances the current graph, blendDt the fades. True when the current
    // graph completed a cycle or reached its end.
    bool Update(float graphDt, float blendDt);

    // Everything back to rest (nothing when already there).
    void StopAll();
    void CancelCurrent();
    void RemoveQueuedStops();
    void SetHold(bool hold);

    bool HasState(int32_t phase) const;
    int32_t GetState() const { return mState; }
    // The walk animator's stop fade puts the state back to rest when it has faded the mode out;
    // the records stay as they are.
    void SetState(int32_t state) { mState = state; }
    // The state as the walk animator shows it: a held current counts as already replaced.
    int32_t GetDisplayState() const;
    bool IsStopFinished() const;
    bool IsSteering() const;
    bool IsStopTransitionWindowOpen() const;
    float GetIncomingBlend() const;

    // Each phase's entry travel, measured once for path planning.
    void ComputeTravel();
    const Map<int32_t, Map<Symbol, float>>& GetTravel() const { return mTravel; }
    // The mover's travel at the times path planning needs for the windows of phase (turn to
    // face, start or stop), with the prediction property set to value meanwhile.
    void PredictMovement(int32_t phase, float value, BlendGraphMovePredictions& out);

    // The mode controller finished: the phase graphs and their controllers go.
    void OnControllerDone(PlaybackController* controller);

    // The manager's tuning values (loading it when needed; defaults when it does not load).
    float GetMaxManualSteeringVelocityInDegrees() const;
    float GetMinManualSteeringVelocityInDegrees() const;
    float GetWalkSpeedScale() const;
    float GetRunSpeedScale() const;
    bool GetUseAnimationMoverData() const;

    PlaybackController* GetController() const { return mpController.Get(); }
    PlaybackData* GetPlaybackData(int32_t phase);
    PlaybackData* GetCurrent() const { return mpCurrent; }
    PlaybackData* GetIncoming() const { return mpIncoming; }
    const DCArray<PlaybackData*>& GetQueue() const { return mQueue; }
    const List<PlaybackData*>& GetFadingOut() const { return mFadingOut; }
    bool IsTransitioning() const { return mbTransitioning; }
    bool IsTurnDone() const { return mbTurnDone; }
    bool IsStopped() const { return mbStopped; }
    int32_t GetMode() const { return mMode; }
    float GetTransitionTime() const { return mTransitionTime; }
    float GetMaxSteeringVelocity() const { return mMaxSteeringVelocity; }
    float GetMinSteeringVelocity() const { return mMinSteeringVelocity; }
    Animation& GetOutputAnimation() { return mAnimation; }

    static void DescribeMeta(MetaClassBuilder<BlendGraphManagerInst>& meta);

    // The manager this instance plays, or null when its handle does not load.
    BlendGraphManager* LoadedManager() const;

private:
    // Held by a transition or by the owner.
    static bool IsHeld(const PlaybackData* record);
    static bool IsValidRequest(const PlaybackData* record);
    bool IsPresent(const PlaybackData* record) const;
    void StartNext();
    void TryStartAtWindow();
    void AdvanceTransition(float dt);
    void RecomputeState();
    void StopAuxiliary(PlaybackData* record);
    void PlayAuxiliary(PlaybackData* record);
    void RemoveFromFadingOut(PlaybackData* record);
    // The steps of the mode controller's end.
    void TearDown();

    Ptr<PlaybackController> mpController;
    Handle<BlendGraphManager> mhManager;
    Ptr<Agent> mpAgent;
    DCArray<PlaybackData*> mQueue;
    Map<Symbol, PlaybackData> mPlaybackData;
    bool mbTransitioning = false;
    float mTransitionTimeLeft = 0.0f;
    float mTransitionTime = 0.3f;
    PlaybackData* mpCurrent = nullptr;
    PlaybackData* mpIncoming = nullptr;
    int32_t mState = eState_Inactive;
    bool mbStopped = false;
    int32_t mMode = 0;
    float mMaxSteeringVelocity = 0.0f;
    float mMinSteeringVelocity = 0.0f;
    bool mbTurnDone = false;
    Animation mAnimation;
    Map<int32_t, Map<Symbol, float>> mTravel;
    // The replaced phases still fading out, oldest first; each record at most once.
    List<PlaybackData*> mFadingOut;
};
ENGINE_TYPE_NAME(BlendGraphManagerInst);
ENGINE_TYPE_NAME_AS(BlendGraphManagerInst::PlaybackData, "BlendGraphManagerInst::PlaybackData");
