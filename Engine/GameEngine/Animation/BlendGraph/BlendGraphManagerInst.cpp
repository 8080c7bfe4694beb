/*
 * Plays one walk as a sequence of blend graphs, one per phase, mixed into a single output
 * animation on the agent. Initialize builds a controller, a graph instance and a record per
 * loadable phase; requests put pointers to those records into mQueue; Update moves them on to
 * mpIncoming, mpCurrent and, after a cross-fade, mFadingOut. A transition starts when the playing
 * graph's open window matches an ease-in of a queued graph. These pointers refer into
 * mPlaybackData, so TearDown empties them before the map. Travel measuring and movement prediction
 * borrow the same graph instances and reset them afterwards.
 */
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/PathMover.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

// A mover reached the end of a one-shot stretch: its next velocity update starts anew.
constexpr uint32_t kManagerMoverEndReached = 0x10;
// Either flag makes a graph count as held: the one a transition sets on both of its graphs, or the
// one SetHold sets for the owner.
constexpr uint32_t kManagerHeldFlags =
    BlendGraphTimeline::eFlag_HeldByTransition | BlendGraphTimeline::eFlag_Held;
// The windows path planning reads for Start (J, K) and Stop (A, B) graphs.
constexpr int32_t kManagerStartWindows[2] = {10, 11};
constexpr int32_t kManagerStopWindows[2] = {1, 2};

// The walk animator's forward priority (read from the scripts' settings at each use), which
// phase controllers play at when nothing raises them.
int32_t ManagerWalkPriority() {
    return PathMover::GetForwardPriority();
}

// The trailing space joins the mode to the phase name in Initialize; an unknown mode adds nothing,
// so no gap is left.
const char* ManagerModeText(int32_t mode) {
    switch (mode) {
    case BlendGraphManagerInst::eMode_Freewalk:
        return "Freewalk ";
    case BlendGraphManagerInst::eMode_Strafe:
        return "Strafe ";
    case BlendGraphManagerInst::eMode_Pathing:
        return "Pathing ";
    default:
        return "";
    }
}

// Returns the address of the handle inside the manager, valid while the manager stays loaded.
// Phases outside the four give null; Initialize dereferences the result unchecked because its loop
// stays within them.
const Handle<BlendGraph>* ManagerPhaseGraph(const BlendGraphManager& manager, int32_t phase) {
    switch (phase) {
    case BlendGraphManagerInst::ePhase_TurnToFace:
        return &manager.mhTurnToFaceGraph;
    case BlendGraphManagerInst::ePhase_Start:
        return &manager.mhFreewalkStartGraph;
    case BlendGraphManagerInst::ePhase_Loop:
        return &manager.mhFreewalkLoopGraph;
    case BlendGraphManagerInst::ePhase_Stop:
        return &manager.mhFreewalkStopGraph;
    default:
        return nullptr;
    }
}

// An empty handle is not asked for an object. Null means the phase has no graph, and Initialize
// then leaves it out.
BlendGraph* ManagerLoadGraph(const Handle<BlendGraph>& handle) {
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// Samples the mover's displacement from graph time 0 at four times. The distances are
// straight-line lengths, not path lengths: 3 forward and 4 sideways gives 5. The entries must have
// been weighed before, which PredictMovement does with WeighAndHold.
BlendGraphMovePrediction ManagerMeasure(BlendGraphInst& graph, float a, float b, float c, float d) {
    BlendGraphMovePrediction record;
    record.mTimeA = a;
    record.mTimeB = b;
    record.mTimeC = c;
    record.mTimeD = d;
    record.mTranslationA = graph.ComputeMoverDelta(a).mTrans;
    record.mTranslationB = graph.ComputeMoverDelta(b).mTrans;
    record.mTranslationC = graph.ComputeMoverDelta(c).mTrans;
    record.mTranslationD = graph.ComputeMoverDelta(d).mTrans;
    record.mDistanceA = record.mTranslationA.Length();
    record.mDistanceB = record.mTranslationB.Length();
    record.mDistanceC = record.mTranslationC.Length();
    record.mDistanceD = record.mTranslationD.Length();
    return record;
}

} // namespace

// --- Names ------------------------------------------------------------------------------------

String BlendGraphManagerInst::GetStateName(int32_t state) {
    // The order encodes the state numbers: 0 is inactive, then phase p has 2p - 1 for scheduled
    // and 2p for playing. Loop is phase 3, so 5 is Loop Scheduled and 6 is Looping. RecomputeState
    // and GetDisplayState calculate with this layout.
    static const char* const kNames[] = {
        "Inactive", "Turn To Face Scheduled", "Turning To Face", "Start Scheduled",
        "Starting", "Loop Scheduled",         "Looping",         "Stop Scheduled",
        "Stopping"};
    // A negative state turns into a huge unsigned index, so one comparison rejects both ends.
    const auto index = static_cast<uint32_t>(state);
    return String(index < std::size(kNames) ? kNames[index] : "Invalid");
}

String BlendGraphManagerInst::GetPhaseName(int32_t phase) {
    static const char* const kNames[] = {"Turn To Face", "Start", "Loop", "Stop"};
    // Phases count from 1; phase 0 wraps to the largest unsigned value and gives Invalid as well.
    const auto index = static_cast<uint32_t>(phase) - 1u;
    return String(index < std::size(kNames) ? kNames[index] : "Invalid");
}

String BlendGraphManagerInst::GetWindowName(int32_t window) {
    if (window == 0) {
        return String("Window None");
    }
    if (window < 1 || window > CorrespondencePoint::kWindowCount) {
        return String("Invalid");
    }
    // Window 1 becomes A and window 11 becomes K ('A' + 10).
    const char name[] = {'W', 'i', 'n', 'd', 'o', 'w', ' ', static_cast<char>('A' + window - 1), '\0'};
    return String(name);
}

// These symbols are the keys of mPlaybackData; Initialize, GetPlaybackData and HasState must agree
// on them. An unknown phase gives the empty symbol, under which Initialize stores nothing.
Symbol BlendGraphManagerInst::GetPhaseKey(int32_t phase) {
    switch (phase) {
    case ePhase_TurnToFace:
        return Symbol("BGM Turn To Face");
    case ePhase_Start:
        return Symbol("BGM Playback Start");
    case ePhase_Loop:
        return Symbol("BGM Playback Loop");
    case ePhase_Stop:
        return Symbol("BGM Playback Stop");
    default:
        return Symbol();
    }
}

// A single static record, shared by all instances, stands for having no phase. It is recognized by
// its address and has to stay empty: a write to it would show up in every walk.
BlendGraphManagerInst::PlaybackData* BlendGraphManagerInst::GetNoneRecord() {
    static PlaybackData none;
    return &none;
}

// --- Set-up and teardown ----------------------------------------------------------------------

BlendGraphManagerInst::BlendGraphManagerInst(const Handle<BlendGraphManager>& manager, Agent* agent,
                                             const Ptr<PlaybackController>& controller, int32_t mode)
    : mpController(controller), mhManager(manager), mpAgent(agent), mMode(mode) {
    // The cross-fade time is copied once, here, while the tuning getters below read the manager at
    // each call. Without a loaded manager the member keeps its initial value.
    if (BlendGraphManager* loaded = LoadedManager()) {
        mTransitionTime = loaded->mfTransitionTime;
    }
}

BlendGraphManagerInst::~BlendGraphManagerInst() {
    if (mpController) {
        // Deleted while its controller still plays: the controller ends first, so the agent's
        // mixers let go of the output this instance owns.
        Ptr<PlaybackController> controller(mpController);
        // The callback goes before Kill, so that ending the controller does not run
        // OnControllerDone on an object that is being destroyed.
        controller->mDoneCallbacks.RemoveCallback(
            *MakeMethodDelegate(this, &BlendGraphManagerInst::OnControllerDone));
        if ((controller->mFlags & PlaybackController::eFlag_Done) == 0) {
            controller->Kill();
        }
    }
    // When OnControllerDone has already run, this second call finds an empty map and null pointers
    // and has nothing left to release.
    TearDown();
}

BlendGraphManager* BlendGraphManagerInst::LoadedManager() const {
    return mhManager.IsEmpty() ? nullptr : mhManager.GetObject();
}

// Builds a record for each phase whose graph loads; requests for a phase without one later find
// null. Phase controllers start at contribution 0 under a parent at 1, so no phase shows on the
// agent until StartNext or a transition raises it.
void BlendGraphManagerInst::Initialize() {
    BlendGraphManager* manager = LoadedManager();
    if (manager == nullptr || !mpController) {
        return;
    }
    mAnimation.Clear();
    mpController->SetContribution(1.0f);
    // The resource holds degrees, the instance keeps radians: the default maximum of 700 becomes
    // about 12.2.
    mMaxSteeringVelocity = manager->mfMaxManualSteeringVelocityInDegrees * kRadiansPerDegree;
    mMinSteeringVelocity = manager->mfMinManualSteeringVelocityInDegrees * kRadiansPerDegree;
    const String agentName = mpAgent ? mpAgent->mName : String();
    for (int32_t phase = ePhase_TurnToFace; phase <= ePhase_Stop; ++phase) {
        const Handle<BlendGraph>& handle = *ManagerPhaseGraph(*manager, phase);
        BlendGraph* graph = ManagerLoadGraph(handle);
        if (graph == nullptr) {
            continue;
        }
        // Paired with the -1 in TearDown, which finds the same handle again through the record's
        // mPhase.
        handle.GetHandleObjectInfo()->ModifyLockCount(1);
        graph->SetSelfHandle(handle);
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetPriority(ManagerWalkPriority());
        // For an agent named Guard in pathing mode this builds "Guard: Pathing Start".
        String name = agentName;
        name += ": ";
        name += ManagerModeText(mMode);
        name += GetPhaseName(phase);
        controller->mName = Symbol(name);
        controller->SetContribution(0.0f);
        if (graph->IsLooping()) {
            controller->mFlags |= PlaybackController::eFlag_Looping;
        } else {
            controller->mFlags &= ~PlaybackController::eFlag_Looping;
        }
        controller->SetLength(1.0f);
        controller->SetParent(mpController);
        controller->mFlags |= PlaybackController::eFlag_ExternallyDriven;
        // A pathing walk's stop never moves the mover: the path decides where it ends.
        const bool movers =
            manager->mbUseAnimationMoverData && !(phase == ePhase_Stop && mMode == eMode_Pathing);
        std::unique_ptr<BlendGraphInst> instance = graph->CreateInstance(mpAgent.Get(), controller, movers);
        // The phase numbers double as the graph instance's state kinds, 1 for turning to 4 for
        // stopping. GetManualSteeringStartTime depends on it: it returns 0 for kinds other than
        // Start.
        instance->mStateKind = phase;

        PlaybackData& record = mPlaybackData[GetPhaseKey(phase)];
        record.mpController = controller;
        // From here on the record holds the graph instance by raw pointer, and TearDown deletes
        // it.
        record.mpGraphInst = instance.release();
        record.mPhase = phase;

        for (const Ptr<AnimationValueInterfaceBase>& slot :
             record.mpGraphInst->GetOutputAnimation().mValues) {
            AnimationValueInterfaceBase* value = slot.Get();
            if (value == nullptr) {
                continue;
            }
            MetaClassDescription* type = value->GetValueClassDescription();
            const uint32_t kind = value->GetValueKindByte();
            // Values of the same name, type and kind share one mixer across phases: the first
            // phase to bring such a value creates the mixer, later phases find it here and join as
            // further inputs. That is what lets two phases cross-fade on the same value.
            AnimationValueInterfaceBase* found =
                mAnimation.FindValue(value->mName, type, static_cast<int32_t>(kind), 0);
            AnimationMixerBase* mixer = found != nullptr ? found->GetAnimationMixer() : nullptr;
            if (mixer == nullptr) {
                // The value's type makes its own mixer through its meta operation. A type that
                // returns none cannot be blended, so its value is left out of the output.
                MetaCreateMixerRequest request;
                Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &request);
                if (request.mpResult == nullptr) {
                    continue;
                }
                mixer = request.mpResult;
                mixer->mName = value->mName;
                // The graph's own mixers sum their weighted entries. This mixer blends whole
                // phases instead, so it does not inherit that flag, nor the ownership flag of the
                // value it is modelled on.
                mixer->mFlags = value->mFlags & ~(AnimationValueInterfaceBase::eValueFlag_SumContributions |
                                                  AnimationValueInterfaceBase::eValueFlag_Owned);
                // A refused mixer has no owner, so it is deleted here before the value is skipped.
                if (!mAnimation.AddValue(mixer)) {
                    delete mixer;
                    continue;
                }
            }
            Ptr<AnimationValueInterfaceBase> taken(value);
            // The value enters under the phase's controller, so that controller's contribution and
            // priority decide its share in the mix.
            mixer->AddMixerValue(controller.Get(), taken);
        }
    }
    if (mpAgent) {
        // Registered last, when the mixers are complete, and under mpController, whose end takes
        // mAnimation off the agent again.
        if (AnimationManager* animations = AnimationManager::Get(mpAgent.Get(), true)) {
            animations->SetAgent(mpAgent.Get());
            animations->AddAnimation(mpController, &mAnimation, static_cast<uint32_t>(-1), HandleBase());
        }
    }
}

void BlendGraphManagerInst::OnControllerDone(PlaybackController* controller) {
    if (controller == nullptr || controller != mpController.Get()) {
        return;
    }
    // Keeps the controller alive while TearDown clears mpController, which may be the last other
    // reference.
    Ptr<PlaybackController> hold(mpController);
    controller->mDoneCallbacks.RemoveCallback(
        *MakeMethodDelegate(this, &BlendGraphManagerInst::OnControllerDone));
    TearDown();
}

// Lets go in order of dependence: the pointers into the map, the output mixers, then each record's
// controllers, graph and lock, and last the map itself.
void BlendGraphManagerInst::TearDown() {
    for (PlaybackData* record : {mpCurrent, mpIncoming}) {
        if (record != nullptr && record->mpController) {
            record->mpController->SetContribution(0.0f);
        }
    }
    mpCurrent = nullptr;
    mpIncoming = nullptr;
    mQueue.ClearElements();
    mFadingOut.Clear();
    mbTransitioning = false;
    // The output's mixers borrow the graphs' outputs: they go first.
    mAnimation.Clear();
    // Fetched before the loop, and mhManager is emptied after it, because the phase handles that
    // carry the locks live inside the manager.
    BlendGraphManager* manager = LoadedManager();
    for (auto& [key, record] : mPlaybackData) {
        if (record.mpGraphInst != nullptr) {
            if (PlaybackController* aux = record.mpGraphInst->GetAuxiliaryController()) {
                aux->Kill();
            }
        }
        // Kill comes before the delete: the graph instance still has to hear that its controller
        // finished, which is when it kills its entry controllers.
        if (Ptr<PlaybackController> controller = record.mpController) {
            controller->Kill();
        }
        delete record.mpGraphInst;
        record.mpGraphInst = nullptr;
        record.mpController = nullptr;
        // The lock Initialize took on the phase's graph.
        const Handle<BlendGraph>* handle =
            manager != nullptr ? ManagerPhaseGraph(*manager, record.mPhase) : nullptr;
        if (handle != nullptr && handle->GetHandleObjectInfo() != nullptr) {
            handle->GetHandleObjectInfo()->ModifyLockCount(-1);
        }
    }
    mPlaybackData.clear();
    mhManager = Handle<BlendGraphManager>();
    mpAgent = nullptr;
    mpController = nullptr;
}

// --- Requests ----------------------------------------------------------------------------------

BlendGraphManagerInst::PlaybackData* BlendGraphManagerInst::GetPlaybackData(int32_t phase) {
    const auto found = mPlaybackData.find(GetPhaseKey(phase));
    return found != mPlaybackData.end() ? &found->second : nullptr;
}

// Null counts as not held, so callers can pass mpCurrent unchecked.
bool BlendGraphManagerInst::IsHeld(const PlaybackData* record) {
    return record != nullptr && record->mpGraphInst != nullptr &&
           (record->mpGraphInst->GetFlags() & kManagerHeldFlags) != 0;
}

// The none record passes although it plays nothing, since StartNext uses it to come to rest. Null
// fails, which lets StartNext test an absent mpIncoming the same way.
bool BlendGraphManagerInst::IsValidRequest(const PlaybackData* record) {
    return record == GetNoneRecord() || (record != nullptr && record->IsPlayable());
}

// Looks at the current, incoming and queued records by graph instance; record must not be null. A
// phase that is fading out does not count as present, so it can be requested again while it fades.
bool BlendGraphManagerInst::IsPresent(const PlaybackData* record) const {
    const BlendGraphInst* graph = record->mpGraphInst;
    if ((mpCurrent != nullptr && mpCurrent->mpGraphInst == graph) ||
        (mpIncoming != nullptr && mpIncoming->mpGraphInst == graph)) {
        return true;
    }
    for (int32_t i = 0; i < mQueue.GetSize(); ++i) {
        if (mQueue[i]->mpGraphInst == graph) {
            return true;
        }
    }
    return false;
}

void BlendGraphManagerInst::RequestTurnToFace() {
    mbStopped = false;
    RequestState(GetPlaybackData(ePhase_TurnToFace));
}

void BlendGraphManagerInst::RequestStart() {
    mbStopped = false;
    // Start goes first: its request may empty the queue, and a loop queued before it would be
    // lost.
    RequestState(GetPlaybackData(ePhase_Start));
    RequestState(GetPlaybackData(ePhase_Loop));
}

void BlendGraphManagerInst::RequestLoop() {
    mbStopped = false;
    RequestState(GetPlaybackData(ePhase_Loop));
}

void BlendGraphManagerInst::RequestStop() {
    PlaybackData* stop = GetPlaybackData(ePhase_Stop);
    // The none record is not queued by RequestState, so without a stop graph this comes down to
    // recomputing the state.
    if (stop == nullptr) {
        RequestState(GetNoneRecord());
        return;
    }
    // Drops flags left from an earlier run, so a one-shot stop that already reached its end can
    // play again.
    stop->mpGraphInst->ClearFlags();
    RequestState(stop);
}

// Decides whether a request enters the queue; playback begins later, in Update. Null, the none
// record and unplayable records change nothing but still have the state recomputed.
void BlendGraphManagerInst::RequestState(PlaybackData* record) {
    if (record != nullptr && record != GetNoneRecord() && IsValidRequest(record)) {
        const bool present = IsPresent(record);
        switch (record->mPhase) {
        case ePhase_TurnToFace:
        case ePhase_Start:
            // A new turn or start replaces whatever is queued: [Loop, Stop] becomes [Start]. It is
            // queued even when already present if a stop is coming in, so the walk can resume
            // after that stop.
            if (!present || (mpIncoming != nullptr && mpIncoming->mPhase == ePhase_Stop)) {
                mQueue.ClearElements();
                mQueue.Push(record);
            }
            break;
        case ePhase_Loop:
            if (!present) {
                const bool startPlaying =
                    mpCurrent != nullptr && mpCurrent->mPhase == ePhase_Start && !IsHeld(mpCurrent);
                const bool startIncoming = mpIncoming != nullptr && mpIncoming->mPhase == ePhase_Start;
                bool queuedStart = false;
                for (int32_t i = 0; i < mQueue.GetSize(); ++i) {
                    queuedStart = queuedStart || mQueue[i]->mPhase == ePhase_Start;
                }
                // A loop follows a start that is playing, incoming or queued, or enters an empty
                // queue. With a lone turn queued and no start under way, it is left out.
                if (startPlaying || startIncoming || mQueue.GetSize() == 0 || queuedStart) {
                    mQueue.Push(record);
                }
            }
            break;
        case ePhase_Stop:
            // A stop goes to the back, behind a queued start and loop, though TryStartAtWindow may
            // skip ahead to it. A second request adds nothing while the first is present.
            if (!present) {
                mQueue.Push(record);
            }
            break;
        default:
            break;
        }
    }
    RecomputeState();
}

// --- Frames -----------------------------------------------------------------------------------

void BlendGraphManagerInst::StopAuxiliary(PlaybackData* record) {
    if (record != nullptr && record->mpGraphInst != nullptr) {
        if (PlaybackController* aux = record->mpGraphInst->GetAuxiliaryController()) {
            aux->Stop();
        }
    }
}

void BlendGraphManagerInst::PlayAuxiliary(PlaybackData* record) {
    if (record != nullptr && record->mpGraphInst != nullptr) {
        if (PlaybackController* aux = record->mpGraphInst->GetAuxiliaryController()) {
            // Rewound first, so the auxiliary begins together with the phase it accompanies.
            aux->SetTime(0.0f);
            aux->Play();
        }
    }
}

// A record that comes back into play must leave this list; otherwise Update would keep lowering
// its contribution and finally reset its graph in mid-play.
void BlendGraphManagerInst::RemoveFromFadingOut(PlaybackData* record) {
    for (auto it = mFadingOut.begin(); it != mFadingOut.end();) {
        it = *it == record ? mFadingOut.Erase(it) : std::next(it);
    }
}

// graphDt advances the playing graph, blendDt the fades and cross-fades. The current graph
// advances before the transition step, because that step reads its window and progress. The result
// is the current graph's: a completed cycle, or the end of a one-shot graph.
bool BlendGraphManagerInst::Update(float graphDt, float blendDt) {
    for (auto it = mFadingOut.begin(); it != mFadingOut.end();) {
        PlaybackData* record = *it;
        PlaybackController* controller = record->mpController.Get();
        // The fade is linear in blendDt. A record without a controller counts as 0 and goes
        // straight to the clean-up below.
        const float contribution =
            controller != nullptr ? controller->mEffectiveContribution - kFadeOutRate * blendDt : 0.0f;
        if (contribution > 0.0f) {
            controller->SetContribution(contribution);
            ++it;
            continue;
        }
        if (controller != nullptr) {
            controller->SetContribution(0.0f);
        }
        if (record->mpGraphInst != nullptr) {
            record->mpGraphInst->Reset();
        }
        // Each transition puts the incoming phase one priority above the current one. Once an old
        // phase has faded out, the current one returns to the walk priority; otherwise priorities
        // would climb with each phase change.
        if (mpCurrent != nullptr && mpCurrent->mpController && !IsHeld(mpCurrent)) {
            mpCurrent->mpController->SetPriority(ManagerWalkPriority());
        }
        it = mFadingOut.Erase(it);
    }
    // With nothing playing there is no window to wait for, so the next phase starts at once and at
    // full contribution.
    if (mpCurrent == nullptr || !mpCurrent->IsPlayable()) {
        StartNext();
    }
    // Holds for a single update: cleared here and set again when the turning graph reports its
    // end.
    mbTurnDone = false;
    bool result = false;
    if (mpCurrent != nullptr && mpCurrent->IsPlayable()) {
        result = mpCurrent->mpGraphInst->Update(graphDt);
        if (result) {
            if (mpAgent && mpAgent->GetAgentProps() != nullptr) {
                mpAgent->GetAgentProps()->SetKeyValue(Symbol(kGraphRunningKey), false);
            }
            if (mpCurrent->mPhase == ePhase_TurnToFace) {
                mbTurnDone = true;
            }
        }
    }
    // The queue is not looked at during a transition, so one graph at most is coming in at a time.
    if (mbTransitioning) {
        AdvanceTransition(blendDt);
    } else if (mQueue.GetSize() > 0) {
        TryStartAtWindow();
    }
    RecomputeState();
    return result;
}

void BlendGraphManagerInst::StartNext() {
    PlaybackData* candidate = nullptr;
    // An incoming record takes precedence over the queue, for instance when CancelCurrent has
    // dropped the graph it was blending with.
    if (IsValidRequest(mpIncoming)) {
        candidate = mpIncoming;
    } else if (mQueue.GetSize() > 0 && IsValidRequest(mQueue[0])) {
        candidate = mQueue[0];
        mQueue.RemoveElement(0);
    }
    if (candidate == nullptr) {
        return;
    }
    if (mpCurrent != nullptr && mpCurrent->mpController) {
        mpCurrent->mpController->SetContribution(0.0f);
    }
    StopAuxiliary(mpCurrent);
    // The none record brings the mode to rest.
    mpCurrent = candidate->IsPlayable() ? candidate : nullptr;
    if (mpCurrent != nullptr) {
        mpCurrent->mpController->SetContribution(1.0f);
        PlayAuxiliary(mpCurrent);
        // An incoming graph was put on hold when its transition began. If the hold stayed, IsHeld
        // would stop TryStartAtWindow from ever leaving this phase.
        mpCurrent->mpGraphInst->SetHoldFlags(BlendGraphTimeline::eFlag_HeldByTransition, false);
    }
    if (mpIncoming == candidate) {
        mpIncoming = nullptr;
    }
    RecomputeState();
}

// Takes the first queued record with an ease-in on the window now open in the playing graph. When
// none fits, the queue stays as it is and the next update tries again. A held graph starts no
// transition.
void BlendGraphManagerInst::TryStartAtWindow() {
    if (mpCurrent == nullptr || !mpCurrent->IsPlayable() || IsHeld(mpCurrent)) {
        return;
    }
    BlendGraphInst& current = *mpCurrent->mpGraphInst;
    const int32_t window = current.GetActiveWindow();
    if (window == 0) {
        return;
    }
    const float progress = current.GetWindowProgress();
    for (int32_t i = 0; i < mQueue.GetSize(); ++i) {
        PlaybackData* record = mQueue[i];
        if (!record->IsPlayable() || !record->mpGraphInst->HasEaseInOpen(window)) {
            continue;
        }
        // The incoming phase plays above the current one, so its rising contribution covers the
        // current phase, which stays at its own contribution until the transition ends.
        record->mpController->SetPriority(mpCurrent->mpController->mPriority + 1);
        RemoveFromFadingOut(record);
        mpIncoming = record;
        PlayAuxiliary(record);
        BlendGraphInst& incoming = *record->mpGraphInst;
        incoming.SetHoldFlags(BlendGraphTimeline::eFlag_TransitionWindowOpen, false);
        // Holds both graphs for the transition, this one and the incoming one below. The hold on
        // the current graph is also what makes RecomputeState report the incoming phase as
        // scheduled.
        current.SetHoldFlags(BlendGraphTimeline::eFlag_HeldByTransition, true);
        current.SetHoldFlags(BlendGraphTimeline::eFlag_TransitionWindowOpen, false);
        // The blend itself begins with AdvanceTransition in the next update; the incoming
        // contribution is not touched here.
        mTransitionTimeLeft = mTransitionTime;
        mbTransitioning = true;
        incoming.SetHoldFlags(BlendGraphTimeline::eFlag_HeldByTransition, true);
        // Enters at the same window and progress as the current graph, so both start in phase; the
        // entry controllers are then brought to the new time.
        incoming.EnterAtWindow(window, progress);
        incoming.SyncEntryControllers();
        // Removes the chosen record and those skipped before it: with [Start, Loop, Stop] and Loop
        // chosen (i = 1), two go and [Stop] remains.
        for (int32_t gone = 0; gone <= i; ++gone) {
            mQueue.RemoveElement(0);
        }
        return;
    }
}

void BlendGraphManagerInst::AdvanceTransition(float dt) {
    float blend = 1.0f;
    // A cross-fade time of 0 finishes in the first step and so does not reach the division below.
    // Time left of exactly 0 finishes too.
    if (mTransitionTime == 0.0f || !(mTransitionTimeLeft - dt > 0.0f)) {
        mTransitionTimeLeft = 0.0f;
        mbTransitioning = false;
    } else {
        mTransitionTimeLeft -= dt;
        // With a transition time of 0.4 and 0.3 left after this step, the blend is 1 - 0.75 =
        // 0.25.
        blend = std::clamp(1.0f - mTransitionTimeLeft / mTransitionTime, 0.0f, 1.0f);
    }
    if (mpIncoming != nullptr && mpIncoming->mpController) {
        mpIncoming->mpController->SetContribution(blend);
    }
    if (mbTransitioning) {
        // Both graphs stay in phase while they mix.
        if (mpIncoming != nullptr && mpIncoming->IsPlayable() && mpCurrent != nullptr &&
            mpCurrent->IsPlayable()) {
            const BlendGraphInst& current = *mpCurrent->mpGraphInst;
            mpIncoming->mpGraphInst->EnterAtWindow(current.GetActiveWindow(), current.GetWindowProgress());
            mpIncoming->mpGraphInst->SyncEntryControllers();
        }
    } else {
        if (mpCurrent != nullptr) {
            if (mpCurrent->mpGraphInst != nullptr) {
                mpCurrent->mpGraphInst->SetHoldFlags(BlendGraphTimeline::eFlag_HeldByTransition, false);
            }
            // The old phase leaves through mFadingOut, where Update lowers it to 0 and resets its
            // graph. A second entry in the list would fade it twice per update.
            if (std::find(mFadingOut.begin(), mFadingOut.end(), mpCurrent) == mFadingOut.end()) {
                mFadingOut.PushBack(mpCurrent);
            }
            StopAuxiliary(mpCurrent);
        }
        if (mpIncoming != nullptr && mpIncoming->IsPlayable()) {
            mpIncoming->mpGraphInst->SetHoldFlags(BlendGraphTimeline::eFlag_HeldByTransition, false);
            mpCurrent = mpIncoming;
        }
        mpIncoming = nullptr;
        // Once a stop has fully taken over, or nothing plays, the mover is told the stretch has
        // ended.
        if (mpCurrent == nullptr || mpCurrent->mPhase == ePhase_Stop) {
            if (Mover* mover = Mover::Get(mpAgent.Get(), false)) {
                mover->SetFlags(kManagerMoverEndReached);
            }
        }
    }
    RecomputeState();
}

// Derives mState from the records. A held current graph with an incoming one reports the incoming
// phase as scheduled; otherwise the current phase counts as playing, even under the owner's hold.
// Callers run it after changing the records or the queue.
void BlendGraphManagerInst::RecomputeState() {
    if (IsHeld(mpCurrent) && mpIncoming != nullptr) {
        if (mpIncoming->mPhase >= ePhase_TurnToFace && mpIncoming->mPhase <= ePhase_Stop) {
            // An incoming Stop, phase 4, gives 7, Stop Scheduled.
            mState = 2 * mpIncoming->mPhase - 1;
        }
        return;
    }
    if (mpCurrent != nullptr) {
        switch (mpCurrent->mPhase) {
        case ePhase_TurnToFace:
            mState = eState_TurningToFace;
            break;
        case ePhase_Start:
            mState = eState_Starting;
            break;
        case ePhase_Loop:
            mState = eState_Looping;
            break;
        case ePhase_Stop:
            // A stop does not start a walk that never was.
            if (mState != eState_Inactive) {
                mState = eState_Stopping;
            }
            break;
        default:
            break;
        }
        return;
    }
    mState = eState_Inactive;
}

// --- Control ----------------------------------------------------------------------------------

void BlendGraphManagerInst::StopAll() {
    // Repeated calls return here until a turn, start or loop request clears the flag.
    if (mbStopped) {
        return;
    }
    mbTransitioning = false;
    mTransitionTimeLeft = 0.0f;
    mQueue.ClearElements();
    // Contributions drop to 0 at once, with no cross-fade, unlike a stop asked for through
    // RequestStop.
    for (PlaybackData* record : {mpCurrent, mpIncoming}) {
        if (record != nullptr && record->mpController) {
            record->mpController->SetContribution(0.0f);
        }
        StopAuxiliary(record);
    }
    mpCurrent = nullptr;
    mpIncoming = nullptr;
    mState = eState_Inactive;
    // Resets all phase graphs, not just the two that were playing, so the next request finds them
    // in their initial state.
    for (auto& [key, record] : mPlaybackData) {
        if (record.mpGraphInst != nullptr) {
            record.mpGraphInst->Reset();
        }
    }
    mbStopped = true;
}

// Silences the current phase without resetting its graph. The incoming record and the queue stay,
// so the next Update picks its successor from them through StartNext.
void BlendGraphManagerInst::CancelCurrent() {
    if (mpCurrent != nullptr && mpCurrent->mpController) {
        mpCurrent->mpController->SetContribution(0.0f);
    }
    mpCurrent = nullptr;
    mState = eState_Inactive;
}

void BlendGraphManagerInst::RemoveQueuedStops() {
    // Runs backwards because a removal shifts the later elements down; going forwards would skip
    // the one after it.
    for (int32_t i = mQueue.GetSize() - 1; i >= 0; --i) {
        if (mQueue[i]->mPhase == ePhase_Stop) {
            mQueue.RemoveElement(i);
        }
    }
}

// The owner's hold is a separate bit from the transition's, so releasing one leaves the other in
// force. While it is set, TryStartAtWindow starts no transition.
void BlendGraphManagerInst::SetHold(bool hold) {
    if (mpCurrent != nullptr && mpCurrent->mpGraphInst != nullptr) {
        mpCurrent->mpGraphInst->SetHoldFlags(BlendGraphTimeline::eFlag_Held, hold);
    }
}

// --- Queries ----------------------------------------------------------------------------------

bool BlendGraphManagerInst::HasState(int32_t phase) const {
    // The range test matters for phases outside 1 to 4, which all share the empty key.
    return mPlaybackData.find(GetPhaseKey(phase)) != mPlaybackData.end() && phase >= ePhase_TurnToFace &&
           phase <= ePhase_Stop;
}

int32_t BlendGraphManagerInst::GetDisplayState() const {
    // Without a hold this is mState. Under a hold it names the phase being headed for, as if it
    // were already playing.
    if (mpCurrent == nullptr || !IsHeld(mpCurrent)) {
        return mState;
    }
    if (mpIncoming != nullptr && mpIncoming->IsPlayable() && mpIncoming->mPhase >= ePhase_TurnToFace &&
        mpIncoming->mPhase <= ePhase_Stop) {
        // During a transition into Loop (phase 3) this gives 6, Looping, where mState still says
        // 5, Loop Scheduled.
        return 2 * mpIncoming->mPhase;
    }
    if (mQueue.GetSize() > 0 && mQueue[0]->IsPlayable()) {
        switch (mQueue[0]->mPhase) {
        case ePhase_TurnToFace:
            return eState_TurningToFace;
        case ePhase_Start:
            return eState_Starting;
        // With no incoming graph, the front of the queue decides. A queued stop still shows as
        // Looping, because the stop has not begun.
        case ePhase_Loop:
        case ePhase_Stop:
            return eState_Looping;
        default:
            break;
        }
    }
    return mState;
}

// True when nothing plays, or when the stopping graph is in a window flagged as closing at the
// forced end. A stop that has no active window yet is not finished.
bool BlendGraphManagerInst::IsStopFinished() const {
    if (mpCurrent == nullptr) {
        return true;
    }
    if (mpCurrent->mPhase == ePhase_Stop && mState == eState_Stopping && mpCurrent->mpGraphInst != nullptr &&
        mpCurrent->mpGraphInst->GetActiveWindow() != 0) {
        return (mpCurrent->mpGraphInst->GetFlags() & BlendGraphTimeline::eFlag_WindowClosesAtForceEnd) != 0;
    }
    return false;
}

bool BlendGraphManagerInst::IsSteering() const {
    // States from Loop Scheduled through Stopping count as steering outright; up to Starting, the
    // current graph's own steering flag decides.
    if (mState > eState_Starting) {
        return true;
    }
    return mpCurrent != nullptr && mpCurrent->mpGraphInst != nullptr &&
           (mpCurrent->mpGraphInst->GetFlags() & BlendGraphTimeline::eFlag_ManualSteering) != 0;
}

// A hold hides the window, in line with TryStartAtWindow, which does not leave a held graph
// either.
bool BlendGraphManagerInst::IsStopTransitionWindowOpen() const {
    if (mState != eState_Stopping || mpCurrent == nullptr || mpCurrent->mpGraphInst == nullptr ||
        IsHeld(mpCurrent)) {
        return false;
    }
    return (mpCurrent->mpGraphInst->GetFlags() & BlendGraphTimeline::eFlag_TransitionWindowOpen) != 0;
}

float BlendGraphManagerInst::GetIncomingBlend() const {
    // Outside a transition the phase in play has the whole share, hence 1.
    if (IsHeld(mpCurrent) && mpIncoming != nullptr && mpIncoming->mpController) {
        return mpIncoming->mpController->mEffectiveContribution;
    }
    return 1.0f;
}

// --- Path planning ------------------------------------------------------------------------------

void BlendGraphManagerInst::ComputeTravel() {
    // Rebuilds the table from scratch: phase to entry name to distance. Phases without a playable
    // graph get no row.
    mTravel.clear();
    if (mpController) {
        mpController->SetContribution(1.0f);
        mpController->SetActive(true);
    }
    for (auto& [key, record] : mPlaybackData) {
        if (!record.IsPlayable()) {
            continue;
        }
        // The phase may be silent at this point; it is raised and activated before its entries are
        // measured, and its graph is reset afterwards.
        record.mpController->SetContribution(1.0f);
        record.mpController->SetActive(true);
        Map<Symbol, float> travel;
        record.mpGraphInst->MeasureEntryTravel(travel);
        mTravel[record.mPhase] = std::move(travel);
        record.mpGraphInst->Reset();
    }
}

// Measures how far a turn, start or stop would carry the mover if the agent's prediction property
// were value. The property is replaced, the graph weighed and sampled, then graph and property are
// put back. For other phases mPhase alone is written to out.
void BlendGraphManagerInst::PredictMovement(int32_t phase, float value, BlendGraphMovePredictions& out) {
    out.mPhase = phase;
    if (phase != ePhase_TurnToFace && phase != ePhase_Start && phase != ePhase_Stop) {
        return;
    }
    PropertySet* props = mpAgent ? mpAgent->GetAgentProps() : nullptr;
    const Symbol key(kPredictionValueKey);
    bool had = false;
    float saved = 0.0f;
    if (props != nullptr) {
        // The old value is copied before the key is overwritten, and had separates a stored 0 from
        // a missing key.
        if (const float* old = props->GetKeyValue<float>(key, false)) {
            had = true;
            saved = *old;
        }
        props->SetKeyValue(key, value);
    }
    PlaybackData* record = GetPlaybackData(phase);
    if (record != nullptr && record->IsPlayable()) {
        BlendGraphInst& graph = *record->mpGraphInst;
        if (mpController) {
            mpController->SetContribution(1.0f);
            mpController->SetActive(true);
        }
        record->mpController->SetContribution(1.0f);
        record->mpController->SetActive(true);
        // Applies the new property value to the weights without smoothing, while the graph time
        // stays. Without this the samples would use the weights of an earlier parameter.
        graph.WeighAndHold(0.1f);
        BlendGraphTimeline& timeline = graph.GetTimeline();
        const int32_t points = timeline.GetPointCount();
        const float last = points > 0 ? timeline.GetPoint(points - 1).mfTime : 0.0f;
        if (phase == ePhase_TurnToFace) {
            int32_t window = 1;
            float open = last;
            for (int32_t i = 0; i < points; ++i) {
                const uint32_t flags = timeline.GetPoint(i).mEaseOutStartFlags.mFlags;
                if (flags != 0) {
                    // A single flag gives its bit position plus 1: 0x4 is window 3. Several flags,
                    // such as 0x6, name no single window and give 0. If no point opens an
                    // ease-out, window 1 and the time of the last point stand.
                    window = std::has_single_bit(flags) ? std::countr_zero(flags) + 1 : 0;
                    open = timeline.GetPoint(i).mfTime;
                    break;
                }
            }
            // The samples are the start, the last point, one cross-fade after the window opens,
            // and the opening itself.
            out.mByWindow[window] = ManagerMeasure(graph, 0.0f, last, open + mTransitionTime, open);
        } else if (phase == ePhase_Start) {
            const float steering = graph.GetManualSteeringOnTime();
            for (const int32_t window : kManagerStartWindows) {
                const float open = graph.GetEaseOutOpenTime(window);
                // For a start, the second sample is the moment manual steering comes on rather
                // than the end of the graph.
                out.mByWindow[window] = ManagerMeasure(graph, 0.0f, steering, open + mTransitionTime, open);
            }
        } else {
            for (const int32_t window : kManagerStopWindows) {
                const float enter = graph.GetEaseInOpenTime(window);
                const float end = graph.GetForceEndAfterEaseIn(window);
                // A stop is entered in mid-graph, so its samples begin at the ease-in point
                // instead of 0, and the first and fourth share that time.
                out.mByWindow[window] = ManagerMeasure(graph, enter, end, enter + mTransitionTime, enter);
            }
        }
        graph.Reset();
    }
    // Runs even when the phase has no playable graph. A key that was absent before is removed
    // again, not left with the trial value.
    if (props != nullptr) {
        if (had) {
            props->SetKeyValue(key, saved);
        } else {
            props->RemoveKey(key);
        }
    }
}

// --- Tuning -------------------------------------------------------------------------------------

float BlendGraphManagerInst::GetMaxManualSteeringVelocityInDegrees() const {
    // Without a loaded manager, as after TearDown, a default-built one supplies the value, so the
    // fallback follows the class's member initializers: 700 here.
    const BlendGraphManager* manager = LoadedManager();
    return manager != nullptr ? manager->mfMaxManualSteeringVelocityInDegrees
                              : BlendGraphManager().mfMaxManualSteeringVelocityInDegrees;
}

float BlendGraphManagerInst::GetMinManualSteeringVelocityInDegrees() const {
    const BlendGraphManager* manager = LoadedManager();
    return manager != nullptr ? manager->mfMinManualSteeringVelocityInDegrees
                              : BlendGraphManager().mfMinManualSteeringVelocityInDegrees;
}

float BlendGraphManagerInst::GetWalkSpeedScale() const {
    const BlendGraphManager* manager = LoadedManager();
    // Falls back to 1.1, and the run factor below to 1.37, by the same default-built manager.
    return manager != nullptr ? manager->mfWalkSpeedScale : BlendGraphManager().mfWalkSpeedScale;
}

float BlendGraphManagerInst::GetRunSpeedScale() const {
    const BlendGraphManager* manager = LoadedManager();
    return manager != nullptr ? manager->mfRunSpeedScale : BlendGraphManager().mfRunSpeedScale;
}

bool BlendGraphManagerInst::GetUseAnimationMoverData() const {
    const BlendGraphManager* manager = LoadedManager();
    return manager != nullptr ? manager->mbUseAnimationMoverData
                              : BlendGraphManager().mbUseAnimationMoverData;
}

// Describes no members, so the instance's state is not serialized; the description exists so that
// a controller can hold the instance as object data.
void BlendGraphManagerInst::DescribeMeta(MetaClassBuilder<BlendGraphManagerInst>& meta) {
    meta.DefaultObjectFunctions();
}
