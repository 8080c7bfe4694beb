// Walk transitions: a short sequence of chores (intro, loop, outro) played on one top-level
// controller above the locomotion graphs, after which the agent walks with another freewalk
// graph manager. A new top-level controller fades in over 0.1 s; when it has, the previous one
// and everything below it is killed and the new manager is handed to the agent's freewalk key.
#include "Animation/KeyframedValue.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Animator/WalkAnimatorTransitionKeys.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include <algorithm>
#include <vector>

namespace {

using BGM = BlendGraphManagerInst;

// The first piece of a sequence plays here and later pieces one step higher each.
constexpr int32_t kTransitionPriority = -548;
constexpr float kFadeInTime = 0.1f;
// The chore track marking the target window (true keys open it, false keys close it) and the
// agent key that receives the agent's position when a waiting transition starts.
constexpr uint64_t kTargetWindowTrack = 0x15E9ACA571067FF4ull;
constexpr uint64_t kDeferredStartPositionKey = 0x3996E3E0703235DFull;

// Controllers kept alive until they are played or killed, each with the controller it waits on.
struct ParkedController {
    // Only compared by address, never dereferenced or owned, so an entry does not keep its owner
    // alive.
    PlaybackController* mpOwner = nullptr;
    Ptr<PlaybackController> mpParked;
};

// One list for the whole process, shared by all walk animators and not locked.
std::vector<ParkedController>& Parked() {
    static std::vector<ParkedController> parked;
    return parked;
}

// Nothing stops two controllers from being parked on one owner; Unpark then returns them one at a
// time, oldest first.
void Park(PlaybackController* owner, const Ptr<PlaybackController>& parked) {
    Parked().push_back({owner, parked});
}

// The controller parked on owner, taken off the list; null when none.
Ptr<PlaybackController> Unpark(PlaybackController* owner) {
    std::vector<ParkedController>& parked = Parked();
    for (auto it = parked.begin(); it != parked.end(); ++it) {
        if (it->mpOwner == owner) {
            // Copied before the erase, which drops the list's own reference and could otherwise
            // free the controller.
            Ptr<PlaybackController> found = it->mpParked;
            parked.erase(it);
            return found;
        }
    }
    return Ptr<PlaybackController>();
}

// Null for an empty handle as well as for one that does not load, so callers need a single test.
Chore* LoadedChore(const Handle<Chore>& handle) {
    return !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
}

// The name the handle's resource is cached under.
Symbol ResourceName(const Handle<Chore>& handle) {
    const Symbol* name = handle.GetObjectName();
    return name != nullptr ? *name : Symbol();
}

// The chore's own name when it loads, else the handle's.
Symbol ChoreName(const Handle<Chore>& handle) {
    if (const Chore* chore = LoadedChore(handle)) {
        return Symbol(chore->mName);
    }
    return ResourceName(handle);
}

// The window marks of the agent's track in chore: the last true key opens, the last false key
// closes; each stays as given when the chore has none.
void ReadWindowMarks(Chore* chore, const String& agentName, float& start, float& end) {
    ChoreAgent* choreAgent =
        chore != nullptr ? chore->GetAgent(chore->FindAgentIndex(Symbol(agentName))) : nullptr;
    ChoreResource* resource = choreAgent != nullptr ? choreAgent->GetAgentResource() : nullptr;
    if (resource == nullptr) {
        return;
    }
    auto* track = dynamic_cast<KeyframedValue<bool>*>(
        resource->GetControlAnimation().FindValue(Symbol(kTargetWindowTrack), nullptr, 0, 0));
    if (track == nullptr) {
        return;
    }
    // Keys of true at 0.4 and false at 0.9 give start 0.4 and end 0.9, in the chore's own time.
    // With only the true key, end keeps the value the caller passed in.
    for (const auto& sample : track->mSamples) {
        (sample.mValue ? start : end) = sample.mTime;
    }
}

// A generated chore, registered uncached under cacheName; the handle keeps it alive.
Chore* MakeGeneratedChore(const char* cacheName, Handle<Chore>& handle) {
    auto* chore = new Chore();
    chore->mName = WalkAnimator::kTransitionChoreName;
    handle = Handle<Chore>(HandleObjectCache::CreateUncachedInfo(Symbol(cacheName), chore,
                                                                 GetMetaClassDescription<Chore>(), true));
    // Without a cache record no handle holds the chore, so it is deleted here. Otherwise the
    // caller's handle must stay in scope while the caller builds on the returned pointer.
    if (handle.GetHandleObjectInfo() == nullptr) {
        delete chore;
        return nullptr;
    }
    chore->SetOwnCacheRecord(handle.GetHandleObjectInfo());
    return chore;
}

// Adds a resource playing piece's chore (and the chore's agents) to chore; null when it cannot.
Ptr<ChoreResource> AddPieceResource(Chore& chore, const Handle<Chore>& piece) {
    const int32_t index =
        chore.AddResource(ResourceName(piece), GetMetaClassDescription<Chore>(),
                          Chore::kAdd_AgentsOfChore | Chore::kAdd_ToMatchingAgents, HandleBase());
    return index >= 0 ? Ptr<ChoreResource>(chore.GetResource(index)) : Ptr<ChoreResource>();
}

} // namespace

// Puts a fresh top-level controller in place at once, then plays the pieces or leaves them for
// StartDeferredTransition. The returned controller is the same one mpTransitionController holds.
Ptr<PlaybackController> WalkAnimator::TransitionBGM(const std::vector<TransitionPiece>& pieces,
                                                    const Handle<BlendGraphManager>& graph, float time) {
    Ptr<PlaybackController> controller(new PlaybackController());
    int32_t priority = kTransitionPriority;
    // The running transition is not stopped here. It stays parked on the new controller until
    // OnTransitionFadedIn takes it off and kills it, so it can go on playing beneath the fade.
    if (mpTransitionController) {
        priority = mpTransitionController->mPriority;
        Park(controller.Get(), mpTransitionController);
    }
    mpTransitionController = controller;
    // An empty or unloadable graph leaves mhTransitionGraph as it was.
    if (!graph.IsEmpty() && graph.EnsureLoaded()) {
        mhTransitionGraph = graph;
    }
    const bool freewalkRuns =
        mbUseNewWalkAnimator && GetModeState(BGM::eMode_Freewalk) != BGM::eState_Inactive;
    // While freewalk is active and has not finished stopping, the pieces have to wait. An inactive
    // freewalk never delays them.
    const bool deferred = freewalkRuns && !IsModeStopFinished(BGM::eMode_Freewalk);
    // Marked before it plays: a transition without pieces, or one whose loop comes first, is
    // done transitioning once played, and playing it clears the mark again.
    mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_TransitionEnded | eWalkFlag_TargetXReached |
                                          eWalkFlag_TargetZReached);
    mStateFlags |= eWalkFlag_Transitioning;
    if (deferred) {
        DeferTransition(pieces, time);
    } else {
        PlayTransition(pieces, time, priority);
    }
    return controller;
}

// The pieces are copied because the caller's vector need not live until the start.
void WalkAnimator::DeferTransition(const std::vector<TransitionPiece>& pieces, float time) {
    mStateFlags |= eWalkFlag_TransitionDeferred;
    mPendingTransitionTime = time;
    mPendingTransition = pieces;
}

// Meant to be called repeatedly: each call returns without effect until freewalk is inactive or
// has finished stopping. PlayTransition then clears the deferred flag, so later calls stop at the
// first test.
void WalkAnimator::StartDeferredTransition() {
    const uint32_t waiting = eWalkFlag_Transitioning | eWalkFlag_TransitionDeferred;
    if ((mStateFlags & waiting) != waiting || !mpTransitionController ||
        (mpTransitionController->mFlags & PlaybackController::eFlag_MixerActive) != 0) {
        return;
    }
    if (mbUseNewWalkAnimator && GetModeState(BGM::eMode_Freewalk) != BGM::eState_Inactive &&
        !IsModeStopFinished(BGM::eMode_Freewalk)) {
        return;
    }
    Agent* agent = mpAgent.Get();
    if (PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr) {
        props->SetKeyValue(Symbol(kDeferredStartPositionKey), agent->mpNode->GetWorldPosition());
    }
    const std::vector<TransitionPiece> pieces = std::move(mPendingTransition);
    mPendingTransition.clear();
    // The priority of a replaced transition is not remembered while waiting. If one is parked on
    // this controller, OnTransitionFadedIn copies its priority across later.
    PlayTransition(pieces, mPendingTransitionTime, kTransitionPriority);
}

// Fills the top-level controller in one of three ways, for no piece, one piece or several, and
// then starts its fade. mpTransitionController must be set, as it is used without a test.
void WalkAnimator::PlayTransition(const std::vector<TransitionPiece>& pieces, float time, int32_t priority) {
    PlaybackController* top = mpTransitionController.Get();
    // The default window is the whole transition, and marks found in the chores narrow or move it.
    // With a time of -1 the default runs from 0 to -1, which IsInTargetWindow treats as closed
    // because the end must lie after the start.
    mTargetWindowStart = 0.0f;
    mTargetWindowEnd = time;
    mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_TransitionDeferred);
    Agent* agent = mpAgent.Get();
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    // With nothing to play, the graph is handed over now instead of after the fade.
    // HandOverTransitionGraph releases its handle, so the call made when the fade ends finds
    // nothing left to hand over.
    if (pieces.empty()) {
        mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_Transitioning | eWalkFlag_TransitionEnded);
        HandOverTransitionGraph();
    } else if (pieces.size() == 1) {
        const TransitionPiece& piece = pieces[0];
        Chore* chore = LoadedChore(piece.mhChore);
        // A single looping piece needs a generated chore around it, because the repeats are keyed
        // on a resource's time curve. Any other single piece plays its own chore directly.
        if (piece.mKind == WalkAnimatorTransitionKeys::kLooping) {
            Handle<Chore> generated;
            if (Chore* sequence = MakeGeneratedChore("BGMTransitionTopLevel", generated)) {
                if (chore != nullptr) {
                    Ptr<ChoreResource> resource = AddPieceResource(*sequence, piece.mhChore);
                    if (resource) {
                        WalkAnimator::AddTransitionKeys(resource, piece.mKind, 0.0f, time, 0.0f, true);
                    }
                }
                sequence->SetLength(time);
                ChoreInst::Create(sequence, scene, kTransitionPriority, &mAgentRemap, mpTransitionController,
                                  false, false, HandleBase(), 0);
            }
            // Written as a negation so that NaN counts as open-ended too, just like a negative
            // time.
            if (!(time >= 0.0f)) {
                top->mFlags |= PlaybackController::eFlag_Looping;
            }
        } else if (chore != nullptr) {
            ChoreInst::Create(chore, scene, kTransitionPriority, &mAgentRemap, mpTransitionController, false,
                              false, HandleBase(), 0);
            if (agent != nullptr) {
                // The chore starts at 0 on the controller, so its marks need no offset. The
                // members go in with their defaults and keep them where a mark is absent.
                ReadWindowMarks(chore, agent->mName, mTargetWindowStart, mTargetWindowEnd);
            }
        }
        // Named after the piece's chore, not the chore made to loop it.
        top->mName = ChoreName(piece.mhChore);
        top->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &WalkAnimator::OnTransitionControllerDone));
    } else {
        const bool hasLoop = std::any_of(pieces.begin(), pieces.end(), [](const TransitionPiece& p) {
            return p.mKind == WalkAnimatorTransitionKeys::kLooping;
        });
        // Only an open-ended time together with a looping piece needs separate controllers. In all
        // other cases the total length can be worked out and one generated chore holds every
        // piece.
        if (!(time >= 0.0f) && hasLoop) {
            PlayLoopingTransition(mpTransitionController, pieces);
            // The top-level controller has no chore of its own here; its children do the playing.
            // A nominal length with looping keeps it from finishing by itself, and the done
            // callback sits on the looping child instead.
            top->SetLength(1.0f);
            top->mFlags |= PlaybackController::eFlag_Looping;
        } else {
            PlayNonLoopingTransition(mpTransitionController, pieces, time, kTransitionPriority);
            top->mDoneCallbacks.AddCallback(
                MakeMethodDelegate(this, &WalkAnimator::OnTransitionControllerDone));
        }
    }
    top->SetPriority(priority);
    // Registered before FadeIn, so the end of the fade cannot be missed.
    top->mFadeDoneCallbacks.AddCallback(MakeMethodDelegate(this, &WalkAnimator::OnTransitionFadedIn));
    top->SetContribution(1.0f);
    top->FadeIn(kFadeInTime, 0);
}

// Lays the pieces out on one generated chore, with the loop filling whatever time the others
// leave. Take an intro of 1.0, a loop of 0.5, an outro of 0.8 and a time of 3.0: the once-only
// pieces add up to 1.8, so the intro runs from 0 to 1.0, the loop from 1.0 to 2.2 and the outro
// from 2.2 to 3.0.
void WalkAnimator::PlayNonLoopingTransition(const Ptr<PlaybackController>& controller,
                                            const std::vector<TransitionPiece>& pieces, float time,
                                            int32_t priority) {
    Handle<Chore> generated;
    Chore* sequence = MakeGeneratedChore("BGMTransitionNonLoopingSequence", generated);
    if (sequence == nullptr) {
        return;
    }
    float onceLength = 0.0f;
    for (const TransitionPiece& piece : pieces) {
        if (piece.mKind != WalkAnimatorTransitionKeys::kLooping) {
            if (Chore* chore = LoadedChore(piece.mhChore)) {
                onceLength += chore->mLength;
            }
        }
    }
    // A time shorter than the once-only pieces is stretched to fit them. With 1.8 s of pieces and
    // a time of 1.0 or -1, the length becomes 1.8 and no room is left for the loop.
    const float length = time - onceLength >= 0.0f ? time : onceLength;
    Agent* agent = mpAgent.Get();
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TransitionPiece& piece = pieces[i];
        const bool looping = piece.mKind == WalkAnimatorTransitionKeys::kLooping;
        Chore* chore = LoadedChore(piece.mhChore);
        // Skipped pieces take no priority, but they still count in the index that sets the start
        // times below.
        if ((looping && onceLength >= length) || chore == nullptr) {
            continue;
        }
        // -1 stands for no mark, since 0 is a valid opening time.
        float windowStart = -1.0f;
        float windowEnd = -1.0f;
        if (agent != nullptr) {
            ReadWindowMarks(chore, agent->mName, windowStart, windowEnd);
        }
        Ptr<ChoreResource> resource = AddPieceResource(*sequence, piece.mhChore);
        if (!resource) {
            continue;
        }
        // Must come before AddTransitionKeys, which clears this pointer. Three added pieces get
        // -548, -547 and -546.
        resource->SetPriority(priority++);
        float begin = 0.0f;
        // Start times go by position in the list, not by kind: the second piece starts when the
        // first chore ends, and the third is placed so that it ends with the sequence.
        if (i == 1) {
            Chore* first = LoadedChore(pieces[0].mhChore);
            begin = first != nullptr ? first->mLength : 0.0f;
        } else if (i == 2) {
            begin = std::max(0.0f, length - chore->mLength);
        }
        const float end = looping ? begin + (length - onceLength) : begin + chore->mLength;
        // Only the last piece fades out at its end; the others hold full contribution until
        // theirs.
        WalkAnimator::AddTransitionKeys(resource, piece.mKind, begin, end, 0.0f, i + 1 == pieces.size());
        // Marks are in the piece's own time and are shifted by its start. An outro placed at 2.2
        // with marks 0.2 and 0.6 gives a window from 2.4 to 2.8. A later piece with marks
        // overrides an earlier one.
        if (windowStart >= 0.0f) {
            mTargetWindowStart = begin + windowStart;
        }
        // An end that would not lie after the current start is ignored, so the start has to be
        // updated first.
        if (windowEnd > 0.0f && begin + windowEnd > mTargetWindowStart) {
            mTargetWindowEnd = begin + windowEnd;
        }
    }
    sequence->SetLength(length);
    ChoreInst::Create(sequence, agent != nullptr ? agent->mpScene.Get() : nullptr, kTransitionPriority,
                      &mAgentRemap, controller, false, false, HandleBase(), 0);
    controller->mName = Symbol(kTransitionChoreName);
}

// Plays at most two pieces, each on its own child controller: the first in the list as the intro,
// then the looping one without end. pieces must contain a looping piece, which PlayTransition has
// checked, because the search result is dereferenced untested.
void WalkAnimator::PlayLoopingTransition(const Ptr<PlaybackController>& controller,
                                         const std::vector<TransitionPiece>& pieces) {
    const auto loop = std::find_if(pieces.begin(), pieces.end(), [](const TransitionPiece& p) {
        return p.mKind == WalkAnimatorTransitionKeys::kLooping;
    });
    Agent* agent = mpAgent.Get();
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    auto play = [&](const Handle<Chore>& handle, int32_t priority) {
        Ptr<PlaybackController> played(new PlaybackController());
        if (Chore* chore = LoadedChore(handle)) {
            ChoreInst::Create(chore, scene, priority, &mAgentRemap, played, false, false, HandleBase(), 0);
        }
        played->mName = ChoreName(handle);
        played->SetPriority(priority);
        played->SetContribution(1.0f);
        return played;
    };
    Ptr<PlaybackController> intro;
    if (loop != pieces.begin()) {
        intro = play(pieces.front().mhChore, kTransitionPriority);
        intro->SetParent(controller);
    }
    // One step above the intro for now; OnTransitionIntroDone gives it the intro's priority when
    // it takes over.
    Ptr<PlaybackController> looped = play(loop->mhChore, kTransitionPriority + 1);
    looped->mFlags |= PlaybackController::eFlag_Looping;
    // When the loop ends, its parent is the top-level controller, and that is how
    // OnTransitionControllerDone recognises it as part of the current transition.
    looped->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &WalkAnimator::OnTransitionControllerDone));
    controller->mName = Symbol("Looping BMG Transition");
    if (intro) {
        // Parking holds a reference to the loop after this function returns. It comes before Play,
        // so that the intro's done callback finds the loop.
        Park(intro.Get(), looped);
        intro->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &WalkAnimator::OnTransitionIntroDone));
        intro->Play();
    } else {
        // The loop comes first: it plays at once.
        looped->SetParent(controller);
        looped->Play();
        mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_Transitioning);
    }
}

// Swaps the finished intro for the loop that was parked on it. If the parked list has been cleared
// in the meantime there is nothing to start, and only the flag changes.
void WalkAnimator::OnTransitionIntroDone(PlaybackController* intro) {
    intro->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &WalkAnimator::OnTransitionIntroDone));
    Ptr<PlaybackController> looped = Unpark(intro);
    if (looped) {
        looped->SetPriority(intro->mPriority);
        looped->Play();
        // The loop joins the tree only now, under the intro's own parent, the top-level
        // controller.
        looped->SetParent(intro->mpParent);
    }
    // From here the loop counts as the steady state, so ConstrainPosition goes back to the walk
    // boxes unless a target is set.
    mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_Transitioning);
}

// Runs for the top-level controller or for the looping child below it.
void WalkAnimator::OnTransitionControllerDone(PlaybackController* controller) {
    controller->mDoneCallbacks.RemoveCallback(
        *MakeMethodDelegate(this, &WalkAnimator::OnTransitionControllerDone));
    PlaybackController* top = mpTransitionController.Get();
    // A controller left over from a replaced transition matches neither test, so it cannot end the
    // one that is now current.
    if (top != nullptr && (controller == top || controller->mpParent.Get() == top)) {
        // This may drop the last reference, so neither top nor controller is used afterwards.
        mpTransitionController = nullptr;
        mStateFlags &= ~static_cast<uint32_t>(eWalkFlag_Transitioning);
        mStateFlags |= eWalkFlag_TransitionEnded;
    }
    // With a target still set the idle is left alone here; ApplyTransitionTarget restarts it once
    // the target is reached.
    if ((mStateFlags & eWalkFlag_HasTarget) == 0) {
        if (Ptr<PlaybackController>& idle = GetSchemeIdleController()) {
            idle->SetTime(0.0f);
            idle->Play();
        }
    }
}

void WalkAnimator::OnTransitionFadedIn(PlaybackController* controller) {
    controller->mFadeDoneCallbacks.RemoveCallback(
        *MakeMethodDelegate(this, &WalkAnimator::OnTransitionFadedIn));
    if (Ptr<PlaybackController> previous = Unpark(controller)) {
        // Taken over before the kill, so the new controller ends up at the priority of the one it
        // replaces, also after a deferred start.
        controller->SetPriority(previous->mPriority);
        KillControllerTree(previous);
    }
    HandOverTransitionGraph();
}

// Does nothing without a graph, which makes repeated calls harmless. A graph that fails to load
// stays in the member.
void WalkAnimator::HandOverTransitionGraph() {
    if (mhTransitionGraph.IsEmpty() || !mhTransitionGraph.EnsureLoaded()) {
        return;
    }
    // Copied and released before the key is set, so a call that comes back in during SetKeyValue
    // would not find the same graph again.
    const Handle<BlendGraphManager> graph(mhTransitionGraph);
    mhTransitionGraph.Release();
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get())) {
        props->SetKeyValue(Symbol(WalkAnimatorModuleKeys::kFreewalkGraph), graph);
    }
}

void WalkAnimator::KillControllerTree(Ptr<PlaybackController> controller) {
    if (!controller) {
        return;
    }
    // Collected before the kill and held by reference, so the children can still be reached and
    // stay alive after their parent is gone.
    Set<Ptr<PlaybackController>> below;
    PlaybackController::CollectChildren(controller.Get(), below);
    controller->Kill();
    controller = nullptr;
    for (const Ptr<PlaybackController>& child : below) {
        child->Kill();
    }
}

// Empties the shared list for every walk animator, not just this one. It drops references only: no
// Kill is called and no callbacks are removed.
void WalkAnimator::ReleaseParkedControllers() {
    Parked().clear();
}

// Stops the current transition with everything below it and everything parked on any part of it,
// without running this animator's own callbacks.
void WalkAnimator::KillTransitionControllers() {
    if (!mpTransitionController) {
        return;
    }
    Set<Ptr<PlaybackController>> children;
    PlaybackController::CollectChildren(mpTransitionController.Get(), children);
    std::vector<Ptr<PlaybackController>> tree(children.begin(), children.end());
    tree.push_back(mpTransitionController);
    // Controllers still waiting on one of them (the loop after the intro, the previous
    // top-level controller) go too.
    for (size_t i = 0; i < tree.size(); ++i) {
        // The vector grows while it is walked, hence the index instead of an iterator. A loop
        // parked on the intro is appended, then checked in turn for controllers parked on it.
        while (Ptr<PlaybackController> parked = Unpark(tree[i].Get())) {
            tree.push_back(parked);
        }
    }
    // Cleared before the kills; the tree vector keeps the controllers alive until they are done.
    mpTransitionController = nullptr;
    for (const Ptr<PlaybackController>& controller : tree) {
        // Callbacks come off the whole tree before the first Kill. Otherwise a kill that reports
        // done could set the ended flag or restart the idle halfway through.
        controller->mDoneCallbacks.RemoveCallbacksForObject(this);
        controller->mFadeDoneCallbacks.RemoveCallbacksForObject(this);
    }
    for (const Ptr<PlaybackController>& controller : tree) {
        controller->Kill();
    }
}
