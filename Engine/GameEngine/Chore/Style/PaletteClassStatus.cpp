/*
 * Keeps, for each style layer and agent, a list of statuses that fade one palette or idle loop in
 * over the one before it. PlayPaletteClass and PlayIdle append a status, whose Update starts a
 * controller, waits for full contribution and then stops the status it replaced. Finished
 * callbacks tell the newer status that the older one is gone, so that it can drop its link and
 * return to the base priority. Statuses that have ended stay in the shared registry until
 * RemoveFinishedStatuses takes them out. The last element of a list is the agent's current status,
 * so every removal has to preserve order.
 */
#include "GameEngine/Chore/Style/PaletteClassStatus.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Meta/PropertySets/PropertySet.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

using Status = ActingPaletteClass::PaletteClassStatus;

namespace {

constexpr float kStatusTimeEpsilon = 1.0e-6f;
// Lower bound for a fade-in, so that even an instant change passes through FadeIn and the
// fading-in state.
constexpr float kMinimumBlendTime = 0.00001f;
constexpr float kDefaultPaletteTransitionTime = 0.5f;

// The palette preferences, known only by their Symbol values.
constexpr Symbol kPaletteDefaultTransitionTime(0x6BDE8E8578A2708Full);
constexpr Symbol kPaletteFirstTransitionTime(0xA88B3F9F7218A160ull);
constexpr Symbol kPaletteStopTransitionTime(0xB8DEF12AFA1DAB4Aull);
constexpr Symbol kPaletteLayeredPriority(0xB72FDFD28B8C051Full);
// The agent keys a status publishes.

bool IsUnsetTime(float time) {
    // Times use -1 for "not set", compared with a tolerance. -1.0 gives a distance of 0 and counts
    // as unset, while 0.0 gives 1 and is a real time meaning no fade.
    return std::fabs(time + 1.0f) < kStatusTimeEpsilon;
}

// A float preference; -1 (unset) when the preferences do not load, the key is missing or not a
// float, or the value is itself within 1e-6 of -1.
float ReadPaletteTime(const Symbol& key) {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    const float* value = preferences != nullptr ? preferences->GetKeyValue<float>(key, true) : nullptr;
    return value != nullptr && !IsUnsetTime(*value) ? *value : -1.0f;
}

// A set that does not load, a missing key or a value of another type all read as false. The
// preference is looked up on each call, so a change takes effect with the next status.
bool ReadPaletteLayeredPriority() {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    const bool* value =
        preferences != nullptr ? preferences->GetKeyValue<bool>(kPaletteLayeredPriority, true) : nullptr;
    return value != nullptr && *value;
}

float ReadDefaultTransitionTime() {
    const float time = ReadPaletteTime(kPaletteDefaultTransitionTime);
    return IsUnsetTime(time) ? kDefaultPaletteTransitionTime : time;
}

using StatusArray = PaletteClassStatusArray;
using StatusRegistry = PaletteClassStatusRegistry;
// Statuses taken out of an array for a walk or a deletion: the walk's calls and the deletions'
// callbacks reach other statuses, never a registry array being changed under them.
using StatusList = std::vector<Ptr<Status>>;

// Layers count from 1 while the array counts from 0, and nothing is checked here. Code that takes
// a layer from outside must pass it through IsValidLayer first, or the index leaves the array.
StatusRegistry& Registry(int32_t layer) {
    static StatusRegistry sRegistries[ActingPaletteClass::kStyleLayerCount];
    return sRegistries[layer - 1];
}

// Takes the statuses from index first on out of statuses, in order, and shortens the array.
StatusList TakeStatusesFrom(StatusArray& statuses, Ptr<Status>* first) {
    StatusList taken(std::make_move_iterator(first), std::make_move_iterator(statuses.end()));
    statuses.Truncate(static_cast<int32_t>(first - statuses.begin()));
    return taken;
}

bool IsValidLayer(int32_t layer) {
    return layer >= 1 && layer <= ActingPaletteClass::kStyleLayerCount;
}

// The priority of a status created over previous in layer.
int32_t NewStatusPriority(int32_t layer, const Status* previous) {
    // Layer 1 stacks whatever the preference says, because the preference is read for other layers
    // only. When stacking, a status over one at base priority gets base + 1, so the incoming idle
    // lies above the one it replaces. OnPreviousFinished later brings it back to base, which keeps
    // the numbers from growing with every change.
    if (previous == nullptr || (layer != 1 && ReadPaletteLayeredPriority())) {
        return Status::kBasePriority;
    }
    return previous->mPriority + 1;
}

// Appends a new status for agent in layer over current (the agent's current status), fills
// what is common to class and idle statuses and returns it.
Status* AppendStatus(int32_t layer, Agent* agent, Status* current, bool callerFlag, int32_t requesterId) {
    // Get creates the monitor on first use, so it exists before the first status is stored.
    ActingPaletteClass::PaletteClassMonitor::Get();
    Ptr<Status> status(new Status(callerFlag));
    // Indexing creates the agent's array on first use. The array takes its own reference, which is
    // why a plain pointer can be returned after the local one goes.
    if (Registry(layer)[ActingPaletteClass::MakeStatusKey(agent)].Push(status) == nullptr) {
        return nullptr; // no room in the array: the status goes again with nothing started
    }
    status->mpAgent = agent;
    // A finished status has already detached and has nothing left to fade, so the new one starts
    // as if it were the first. The link must be set before the priority below, which is computed
    // from it.
    status->mpPrevious = current != nullptr && current->mState != Status::eState_Finished ? current : nullptr;
    status->mRequesterID = requesterId;
    status->mState = Status::eState_Starting;
    status->mPriority = NewStatusPriority(layer, status->mpPrevious);
    return status.Get();
}

// Runs the new status's first update and, in layer 2 with layered priorities, drops the
// replaced status below the layer's base.
void StartAppended(int32_t layer, Status* status) {
    Status* previous = status->mpPrevious;
    // Update calls Start at once, so class, group, idle and resource must all be filled in before
    // this function runs. The previous status is read beforehand because Start may stop it, and
    // its finished callback then clears mpPrevious.
    status->Update();
    if (previous != nullptr && layer == 2 && ReadPaletteLayeredPriority()) {
        previous->mPriority = Status::kReplacedLayer2Priority;
        if (previous->mpController) {
            previous->mpController->SetPriority(Status::kReplacedLayer2Priority);
        }
    }
}

void SetAgentAnimKey(Agent* agent, const Symbol& key, const AnimOrChore& value) {
    if (PropertySet* props = agent != nullptr ? agent->GetRuntimeProps() : nullptr) {
        props->SetKeyValue<AnimOrChore>(key, value);
    }
}

} // namespace

// --- PaletteClassStatus ---------------------------------------------------------------------------

Status::PaletteClassStatus(bool callerFlag) : mbCallerFlag(callerFlag) {}

// The finished callbacks run first, so that a newer status drops its pointer to this one while it
// is still whole. Detach then unregisters from the older status through mpPrevious, which
// therefore has to exist still; this is why linked statuses are deleted newest first.
Status::~PaletteClassStatus() {
    CallFinishedCallbacks();
    if (mpController) {
        // A controller that still plays would loop on for good: nothing else knows it.
        Ptr<PlaybackController> controller = mpController;
        // The delegate goes before Stop and Finish, so that ending the controller does not call
        // back into a status under destruction. The local reference keeps the controller alive for
        // these calls.
        controller->mDoneCallbacks.RemoveCallback(*MakeControllerCallback(&Status::OnControllerDone));
        if ((controller->mFlags & PlaybackController::eFlag_Done) == 0) {
            controller->Stop();
            controller->Finish();
        }
    }
    Detach();
    mFinishedCallbacks.Clear();
}

void Status::CallFinishedCallbacks() {
    // Callbacks receive the address of each argument, hence the local variable holding the
    // pointer. OnPreviousFinished removes its own delegate from this list while the call is
    // running.
    Status* self = this;
    mFinishedCallbacks.Call(&self, nullptr);
}

// A delegate made here serves both for adding and for removing. Removal passes a freshly made one,
// so it has to match by object and method, not by address.
std::unique_ptr<FunctionBase> Status::MakeControllerCallback(void (Status::*method)(PlaybackController*)) {
    return MakeMethodDelegate(this, method);
}

std::unique_ptr<FunctionBase> Status::MakeStatusCallback(void (Status::*method)(Status*)) {
    return MakeMethodDelegate(this, method);
}

// When the older status ends immediately, its callback sets mpPrevious to null before this
// returns. Callers must not go on using a pointer read from it earlier without a check.
void Status::StopPrevious() {
    if (mpPrevious != nullptr) {
        mpPrevious->Stop(kReplacedFadeTime);
    }
}

ActingPaletteGroup* Status::FindGroup() const {
    return mpPaletteClass != nullptr ? mpPaletteClass->FindPaletteGroup(mPaletteGroupID) : nullptr;
}

// Moves the status at most from starting into fading in and on to playing within one call, since
// the tests below see the state Start left. The replaced idle is stopped only once the new one has
// full contribution, so it remains underneath during the fade. A contribution of 0.9999995 already
// counts as full, being within 1e-6 of 1. Playing and finished statuses are left unchanged.
void Status::Update() {
    if (mState == eState_Starting) {
        Start();
    }
    if (mState == eState_FadingIn) {
        if (mpController && std::fabs(mpController->mEffectiveContribution - 1.0f) < kStatusTimeEpsilon) {
            StopPrevious();
            mState = eState_Playing;
        }
    } else if (mState == eState_FadingOut) {
        if (mpController && std::fabs(mpController->mEffectiveContribution) < kStatusTimeEpsilon) {
            Finish();
        }
    }
}

void Status::Start() {
    ActingPaletteGroup* group = FindGroup();
    float blend = -1.0f;
    const float first = ReadPaletteTime(kPaletteFirstTransitionTime);
    // The first-idle preference applies only when nothing is being replaced. Otherwise the two
    // groups decide, and a missing previous status simply counts as having no group.
    if (mpPrevious == nullptr && !IsUnsetTime(first)) {
        blend = first;
    } else {
        blend = ActingPaletteClass::GetTransitionTime(
            mpPrevious != nullptr ? mpPrevious->FindGroup() : nullptr, group);
    }
    if (mpPaletteClass != nullptr && mpPaletteClass->mInstantChange) {
        blend = 0.0f;
    }
    if (mpPrevious != nullptr) {
        // Start can run again on a status PlayPaletteClass revives, so the delegate is removed
        // before it is added. Otherwise the older status would hold it twice.
        mpPrevious->mFinishedCallbacks.RemoveCallback(*MakeStatusCallback(&Status::OnPreviousFinished));
        mpPrevious->mFinishedCallbacks.AddCallback(MakeStatusCallback(&Status::OnPreviousFinished));
    }
    if (mpController) {
        // The old controller may finish later. Its done callback would then detach this status
        // although a new controller is already running for it.
        mpController->mDoneCallbacks.RemoveCallback(*MakeControllerCallback(&Status::OnControllerDone));
        mpController = nullptr;
    }
    // The clamp also covers an instant change: blend 0 becomes 0.00001.
    blend = std::max(blend, kMinimumBlendTime);
    const bool eased = group != nullptr && group->mIdleTransitionKind.mVal == 2;
    // The status's own idle wins if it has a name. Class statuses have theirs cleared and so take
    // the group's. With neither, the empty idle yields no controller, and the end of this function
    // handles that.
    const AnimOrChore& idle = mIdle.GetName() != Symbol() || group == nullptr ? mIdle : group->mIdle;
    Agent* agent = mpAgent.Get();
    mpController = ActingPaletteClass::StartIdleController(idle, mPriority, agent, mhResource, blend, eased);
    PlaybackController* previousController =
        mpPrevious != nullptr && mpPrevious->mpController ? mpPrevious->mpController.Get() : nullptr;
    if (mpController) {
        mpController->mDoneCallbacks.AddCallback(MakeControllerCallback(&Status::OnControllerDone));
        if (previousController != nullptr) {
            mpController->SetTime(previousController->mCurrentTime);
        }
        mState = eState_FadingIn;
    }
    if (agent != nullptr) {
        // The talking idle is written every time, so a status without a group replaces the former
        // value with an empty one. The mumble mouth below is written only if the new one loads and
        // otherwise keeps its old value.
        SetAgentAnimKey(agent, Symbol(ActingNames::kTalkingIdleKey),
                        group != nullptr ? group->mTalkingIdle : AnimOrChore());
        if (group != nullptr && group->mMumbleMouth.EnsureLoaded()) {
            SetAgentAnimKey(agent, Symbol(ActingNames::kMumbleMouthAnimation), group->mMumbleMouth);
        }
    }
    // Overrides the plain time copied above whenever the old length is known. An old idle at 1.5
    // of 6 seconds is at phase 0.25, so a new idle of 4 seconds starts at 1.0. The length test
    // also prevents a division by zero.
    if (mpController && previousController != nullptr && previousController->mLength > 0.0f) {
        // The new idle continues at the phase the old one had reached.
        mpController->SetTime(previousController->mCurrentTime / previousController->mLength *
                              mpController->mLength);
    }
    // No controller was made, so there is no fade to wait for. The older status is stopped now,
    // since Update would never reach the point that does it.
    if (mState != eState_FadingIn) {
        StopPrevious();
        mState = eState_Playing;
    }
}

// A status that is fading in or playing either begins a fade, which Update later completes, or
// ends at once when the time is 0 or less. The value -1 asks for the transition time of the
// status's own group. A status with no controller, or one already fading out, takes the last part
// and is finished on return.
void Status::Stop(float fadeTime) {
    if (mpController && (mState == eState_FadingIn || mState == eState_Playing)) {
        if (IsUnsetTime(fadeTime)) {
            fadeTime = ActingPaletteClass::GetTransitionTime(FindGroup(), nullptr);
        }
        if (fadeTime > 0.0f) {
            mpController->FadeOut(fadeTime, 0);
            mState = eState_FadingOut;
            return;
        }
        // The local reference is needed because Finish drops mpController. The delegate is removed
        // first, as the controller's done callback would otherwise detach the status before its
        // finished callbacks ran.
        Ptr<PlaybackController> controller = mpController;
        controller->mDoneCallbacks.RemoveCallback(*MakeControllerCallback(&Status::OnControllerDone));
        controller->Stop();
        controller->Finish();
        Finish();
        return;
    }
    StopPrevious();
    mState = eState_Playing;
    CallFinishedCallbacks();
    Detach();
}

void Status::Finish() {
    // The older status has to be stopped before Detach forgets it. The finished callbacks also
    // come before Detach, while the class is still set, and the playing state lasts only until
    // Detach marks the status finished.
    StopPrevious();
    mState = eState_Playing;
    CallFinishedCallbacks();
    Detach();
}

// Cuts all links and marks the status for removal, without calling the finished callbacks.
// Repeated calls do no harm, because each link is tested and then set to null. mpAgent stays, and
// StopStatusesForRequester relies on that.
void Status::Detach() {
    if (mpPrevious != nullptr) {
        mpPrevious->mFinishedCallbacks.RemoveCallback(*MakeStatusCallback(&Status::OnPreviousFinished));
        mpPrevious = nullptr;
    }
    if (mpController) {
        mpController->mDoneCallbacks.RemoveCallback(*MakeControllerCallback(&Status::OnControllerDone));
        mpController = nullptr;
    }
    mState = eState_Finished;
    mpPaletteClass = nullptr;
}

void Status::OnPreviousFinished(Status* previous) {
    // Nothing lies underneath any more, so the raised priority can be given up. A second idle at
    // base + 1 returns to base here, and a third one then starts again at base + 1.
    mPriority = kBasePriority;
    if (mpController) {
        mpController->SetPriority(kBasePriority);
    }
    if (previous != nullptr) {
        previous->mFinishedCallbacks.RemoveCallback(*MakeStatusCallback(&Status::OnPreviousFinished));
    }
    mpPrevious = nullptr;
}

void Status::OnControllerDone(PlaybackController*) {
    // Only detaches: the finished callbacks follow when the status is deleted, and the newer
    // status keeps its link until then.
    Detach();
}

// --- PaletteClassMonitor --------------------------------------------------------------------------

void ActingPaletteClass::PaletteClassMonitor::Update() {
    ActingPaletteClass::RemoveFinishedStatuses();
}

ActingPaletteClass::PaletteClassMonitor& ActingPaletteClass::PaletteClassMonitor::Get() {
    static PaletteClassMonitor sMonitor;
    return sMonitor;
}

// --- Registry operations --------------------------------------------------------------------------

String ActingPaletteClass::MakeStatusKey(Agent* agent) {
    // The key is text, so agents of the same name in different scenes get separate lists. An agent
    // "Guard" in scene "Harbor" gives "Guard:Harbor", and without a scene "Guard:". A null agent
    // gives an empty key.
    String key;
    if (agent == nullptr) {
        return key;
    }
    key = agent->mName;
    key += ":";
    if (agent->mpScene) {
        key += agent->mpScene->GetName();
    }
    return key;
}

ActingPaletteClass::PaletteClassStatus* ActingPaletteClass::FindCurrentStatus(int32_t layer, Agent* agent) {
    if (!IsValidLayer(layer) || agent == nullptr) {
        return nullptr;
    }
    StatusRegistry& registry = Registry(layer);
    // Uses find, so asking does not create an entry for the agent. The status returned may be
    // fading out or already finished but not yet removed, so callers must look at its state.
    auto found = registry.find(MakeStatusKey(agent));
    if (found == registry.end() || found->second.IsEmpty()) {
        return nullptr;
    }
    return found->second[found->second.GetSize() - 1].Get();
}

bool ActingPaletteClass::PlayPaletteClass(int32_t layer, Agent* agent, const HandleBase& styleGuide,
                                          ActingPaletteClass*& paletteClass, bool callerFlag, int32_t groupId,
                                          int32_t requesterId) {
    // paletteClass is cleared on every path, including success, so a caller that still needs the
    // pointer must keep its own copy.
    ActingPaletteClass* requested = paletteClass;
    paletteClass = nullptr;
    if (!IsValidLayer(layer) || agent == nullptr) {
        return false;
    }
    ActingPaletteGroup* group = nullptr;
    if (requested != nullptr) {
        group = groupId == -1 ? requested->GetDefaultPaletteGroup() : requested->FindPaletteGroup(groupId);
        if (group == nullptr) {
            return false; // a group the class does not have
        }
        // Stores the group's real id in place of -1, so that asking for the default group compares
        // equal to a status already playing that group.
        groupId = group->miUniqueID;
    }
    Status* current = FindCurrentStatus(layer, agent);
    if (current != nullptr && requested != nullptr && current->mKind == Status::eKind_Class &&
        current->mpPaletteClass == requested && current->mPaletteGroupID == groupId) {
        if (current->mState != Status::eState_FadingOut && current->mState != Status::eState_Finished) {
            return false;
        }
        current->mState = Status::eState_Starting;
        current->Start();
    }
    if (requested != nullptr) {
        Status* status = AppendStatus(layer, agent, current, callerFlag, requesterId);
        if (status == nullptr) {
            return false;
        }
        status->mpPaletteClass = requested;
        status->mPaletteGroupID = groupId;
        status->mhResource = styleGuide;
        status->mIdle.Clear();
        status->mKind = Status::eKind_Class;
        StartAppended(layer, status);
        return true;
    }
    if (current != nullptr) {
        // With no class requested, the whole chain is stopped. If the preference is unset this is
        // -1, and each status then uses its own group's time. The result is true even when there
        // was nothing to stop.
        const float stopTime = ReadPaletteTime(kPaletteStopTransitionTime);
        // Each stop may clear the newer status's link: take the next one first.
        for (Status* status = current; status != nullptr;) {
            Status* previous = status->mpPrevious;
            status->Stop(stopTime);
            status = previous;
        }
    }
    return true;
}

bool ActingPaletteClass::PlayIdle(int32_t layer, Agent* agent, const AnimOrChore& idle, bool callerFlag,
                                  int32_t requesterId) {
    if (!IsValidLayer(layer) || agent == nullptr) {
        return false;
    }
    Status* current = FindCurrentStatus(layer, agent);
    if (current != nullptr && current->mKind == Status::eKind_Idle && current->mIdle.GetName() != Symbol() &&
        !(current->mIdle.GetResourceAddress() == idle.GetResourceAddress())) {
        return false;
    }
    if (idle.GetName() != Symbol()) {
        Status* status = AppendStatus(layer, agent, current, callerFlag, requesterId);
        if (status == nullptr) {
            return false;
        }
        // No class and id -1 make FindGroup return null, so Start plays mIdle and the default
        // transition rules apply on this side. These fields must be set before StartAppended,
        // which starts the status.
        status->mpPaletteClass = nullptr;
        status->mPaletteGroupID = -1;
        status->mIdle = idle;
        status->mKind = Status::eKind_Idle;
        StartAppended(layer, status);
    } else if (current != nullptr) {
        current->Stop(ReadPaletteTime(kPaletteStopTransitionTime));
    }
    return true;
}

void ActingPaletteClass::StopStatusesForRequester(int32_t requesterId) {
    for (int32_t layer = 1; layer <= kStyleLayerCount; ++layer) {
        for (auto& [key, statuses] : Registry(layer)) {
            Ptr<Status> lastMatch;
            // Stopping calls back into other statuses, never into the registry: the array holds.
            for (const Ptr<Status>& status : StatusList(statuses.begin(), statuses.end())) {
                if (status->mRequesterID != requesterId) {
                    continue;
                }
                // Stop may merely begin a fade, but the steps after it end the status in any case.
                // Every match is therefore finished when the loop ends, and the
                // RemoveFinishedStatuses call below can take it out. After Stop has ended a status
                // itself, its link is already null and repeating the steps changes nothing.
                status->Stop(-1.0f);
                if (status->mpPrevious != nullptr) {
                    status->mpPrevious->Stop(Status::kReplacedFadeTime);
                }
                status->mState = Status::eState_Playing;
                status->CallFinishedCallbacks();
                status->Detach();
                lastMatch = status;
            }
            // A list belongs to one agent key, so clearing the agent's style settings once per
            // list, through its last match, is enough.
            Agent* agent = lastMatch ? lastMatch->mpAgent.Get() : nullptr;
            PropertySet* props = agent != nullptr ? agent->GetRuntimeProps() : nullptr;
            if (props != nullptr) {
                Style::SetStyleIdlesOn(props, false);
                ClearStyleKeys(props);
            }
        }
    }
    RemoveFinishedStatuses();
}

void ActingPaletteClass::RemoveFinishedStatuses() {
    for (int32_t layer = 1; layer <= kStyleLayerCount; ++layer) {
        for (auto& [key, statuses] : Registry(layer)) {
            // Taken out first, deleted afterwards: a destructor's callbacks reach other statuses.
            Ptr<Status>* keep =
                std::stable_partition(statuses.begin(), statuses.end(), [](const Ptr<Status>& status) {
                    return status->mState != Status::eState_Finished;
                });
            StatusList finished = TakeStatusesFrom(statuses, keep);
        }
    }
}

// Ends everything without fades: each destructor stops and finishes a controller that is still
// running.
void ActingPaletteClass::ClearAllStatuses() {
    for (int32_t layer = 1; layer <= kStyleLayerCount; ++layer) {
        for (auto& [key, statuses] : Registry(layer)) {
            // The array's storage goes with the statuses (the entry stays, empty).
            StatusArray taken(std::move(statuses));
            // Newest first, so each goes while the status it replaced still exists.
            while (!taken.IsEmpty()) {
                taken.PopBack();
            }
        }
    }
}

void ActingPaletteClass::ClearStatusesOfClass(const ActingPaletteClass* paletteClass) {
    // Idle and detached statuses have a null class, so without this test a null argument would
    // match and delete all of them.
    if (paletteClass == nullptr) {
        return;
    }
    for (int32_t layer = 1; layer <= kStyleLayerCount; ++layer) {
        for (auto& [key, statuses] : Registry(layer)) {
            Ptr<Status>* keep =
                std::stable_partition(statuses.begin(), statuses.end(), [&](const Ptr<Status>& status) {
                    return status->mpPaletteClass != paletteClass;
                });
            StatusList taken = TakeStatusesFrom(statuses, keep);
            // Newest first, as each destructor reaches the status below it. A newer status that
            // stays, because it belongs to another class, loses its link through the finished
            // callback of the deleted one.
            while (!taken.empty()) {
                taken.pop_back();
            }
        }
    }
}

void ActingPaletteClass::AdvanceAllStatuses(float step) {
    for (int32_t layer = 1; layer <= kStyleLayerCount; ++layer) {
        for (auto& [key, statuses] : Registry(layer)) {
            // Walks a copy whose references keep each status alive through its own callbacks. The
            // controller is advanced before Update, so the fade tests come after the step. The
            // pointer is tested because a status may have no controller.
            for (const Ptr<Status>& status : StatusList(statuses.begin(), statuses.end())) {
                if (status->mpController) {
                    status->mpController->Advance(step, step);
                }
                status->Update();
            }
        }
    }
}

// Includes statuses that are finished but not yet removed.
int32_t ActingPaletteClass::CountStatuses() {
    size_t count = 0;
    for (int32_t layer = 1; layer <= kStyleLayerCount; ++layer) {
        for (const auto& [key, statuses] : Registry(layer)) {
            count += static_cast<size_t>(statuses.GetSize());
        }
    }
    return static_cast<int32_t>(count);
}

float ActingPaletteClass::GetGroupTransitionTime(const ActingPaletteGroup* group, bool* isDefault) {
    // An override of 0 is valid and means no fade, whereas any negative value falls back to the
    // default. isDefault tells the caller which case applied and may be null.
    if (group != nullptr && !IsUnsetTime(group->mIdleTransitionTimeOverride) &&
        group->mIdleTransitionTimeOverride >= 0.0f) {
        if (isDefault != nullptr) {
            *isDefault = false;
        }
        return group->mIdleTransitionTimeOverride;
    }
    if (isDefault != nullptr) {
        *isDefault = true;
    }
    return ReadDefaultTransitionTime();
}

float ActingPaletteClass::GetTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to) {
    if (from != nullptr && to != nullptr) {
        bool isDefault = true;
        const float toTime = GetGroupTransitionTime(to, &isDefault);
        return isDefault ? GetGroupTransitionTime(from, nullptr) : toTime;
    }
    if (from != nullptr || to != nullptr) {
        return GetGroupTransitionTime(from != nullptr ? from : to, nullptr);
    }
    return ReadDefaultTransitionTime();
}

// Tries the animation first and the chore second, and returns null when neither loads. The lock on
// resource ties it to the controller playing the idle. Looping is set on both paths, so the idle
// goes on until a status stops it.
Ptr<PlaybackController> ActingPaletteClass::StartIdleController(const AnimOrChore& idle, int32_t priority,
                                                                Agent* agent, const HandleBase& resource,
                                                                float blendTime, bool eased) {
    Ptr<PlaybackController> controller;
    const int32_t curve = eased ? 1 : 0;
    if (!idle.mhAnim.IsEmpty() && idle.mhAnim.EnsureLoaded()) {
        Animation* animation = idle.mhAnim.GetObject();
        AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, true) : nullptr;
        if (manager != nullptr) {
            manager->SetAgent(agent);
        }
        controller = new PlaybackController();
        if (resource.GetHandleObjectInfo() != nullptr) {
            controller->AddResourceLock(resource.GetHandleObjectInfo());
        }
        controller->SetLength(animation->mLength);
        controller->SetPriority(priority);
        if (manager != nullptr) {
            manager->AddAnimation(controller, animation, 0xFFFFFFFFu, HandleBase());
        }
        controller->mName = animation->mName;
        controller->Play();
        controller->FadeIn(blendTime, curve);
        controller->mFlags |= PlaybackController::eFlag_Looping;
        return controller;
    }
    if (!idle.mhChore.IsEmpty() && idle.mhChore.EnsureLoaded()) {
        // A copy of the agent's walk animator's remap, its "DEFAULT" and "Default" roles naming
        // the agent when it has none of its own; else every default role is the agent.
        const WalkAnimator* walker = WalkAnimator::Find(agent);
        ChoreInst::Remap remap;
        if (walker != nullptr) {
            remap = walker->mAgentRemap;
            for (const char* role : {"DEFAULT", "Default"}) {
                remap.insert(String(role), agent->mName);
            }
        } else {
            remap = Style::MakeDefaultRoleRemap(agent);
        }
        controller = new PlaybackController();
        if (resource.GetHandleObjectInfo() != nullptr) {
            controller->AddResourceLock(resource.GetHandleObjectInfo());
        }
        Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
        if (ChoreInst::Create(idle.mhChore.GetObject(), scene, priority, &remap, controller, true, false,
                              HandleBase(), -1) == nullptr) {
            // The controller has nothing to play, so it is finished here and null is returned.
            // Start then treats the status as having no idle.
            controller->Finish();
            return nullptr;
        }
        controller->Play();
        controller->FadeIn(blendTime, curve);
        controller->mFlags |= PlaybackController::eFlag_Looping;
    }
    return controller;
}

void ActingPaletteClass::ClearStyleKeys(PropertySet* set) {
    if (set == nullptr) {
        return;
    }
    for (const Symbol& key : Style::GetStyleSlotKeys()) {
        // Each key is set to an empty String and not removed, so readers find it present but
        // empty.
        set->SetKeyValue<String>(key, String());
    }
}
