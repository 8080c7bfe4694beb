/*
 * Plays a blend graph by giving each entry a child controller, whose contribution comes from the
 * lookup's weights and whose time comes from one shared timeline. Initialize builds the entries
 * and joins their animated values in the mixers of mOutput; it has to run before the other calls
 * have anything to play. Each Update then reads the agent's properties, computes weights, advances
 * the timeline and passes the new times to the entry controllers. An index means the same entry in
 * the weight slots, in mEntries and among the timeline's tracks. Done callbacks and the destructor
 * take the links apart.
 */
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Animation/KeyframedValue.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>

namespace {

constexpr uint32_t kKind_Joint = 3;
constexpr uint32_t kKind_Mover = 4;
constexpr uint32_t kKind_Pose = 8;
// Marks the pose compound of an entry as the graph's own (set beside eValueFlag_Owned).
constexpr uint32_t kPoseCompoundFlag = 0x80000;
// A mover reached the end of a one-shot stretch: its next velocity update starts anew.
constexpr uint32_t kMoverFlag_EndReached = 0x10;

// The weight an entry takes part with, as the mixers read its controller.
float EffectiveWeight(const PlaybackController& controller) {
    // With the blending preference on, a controller without eFlag_MixerActive weighs 0 here, even
    // if the lookup gave it a contribution of 0.7. With it off, the separate mMixerContribution is
    // used and the flag plays no part.
    if (PreferenceSwitches::Get().mbAnimationBlending) {
        return (controller.mFlags & PlaybackController::eFlag_MixerActive) != 0 ? controller.mContribution
                                                                                : 0.0f;
    }
    return controller.mMixerContribution;
}

} // namespace

void BlendEntryInst::OnControllerDone(PlaybackController* controller) {
    if (controller == nullptr || controller != mpController.Get()) {
        return;
    }
    // ReleaseChore and the assignment to mpController below both drop references to this
    // controller; the extra one keeps it alive until the function returns.
    Ptr<PlaybackController> hold(mpController);
    controller->ReleaseResourceLocks();
    ReleaseChore(controller);
    controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &BlendEntryInst::OnControllerDone));
    mpEntry = nullptr;
    mpController = nullptr;
    mpChoreAgentInst = nullptr;
    mpMoverValue = nullptr;
    // Only the points of the track go. The entry itself stays in mEntries, so the slot indexes and
    // track numbers of the other entries still hold.
    if (mpTimeline != nullptr) {
        mpTimeline->ClearTrackPoints(mTrack);
    }
}

// Entries that play a plain animation carry no ChoreInst on their controller and return at the
// first test, so callers need not tell the two sorts of entry apart.
void BlendEntryInst::ReleaseChore(PlaybackController* controller) {
    MetaClassDescription* type = GetMetaClassDescription<ChoreInst>();
    if (controller == nullptr || controller->FindObjData(type, Symbol()) == nullptr) {
        return;
    }
    // The output mixers borrow the chore instance's mixers: they let go first.
    if (mpOutput != nullptr) {
        for (const Ptr<AnimationValueInterfaceBase>& value : mpOutput->mValues) {
            if (AnimationMixerBase* mixer = value ? value->GetAnimationMixer() : nullptr) {
                mixer->RemoveMixerValues(controller);
            }
        }
    }
    mpChoreAgentInst = nullptr;
    mpMoverValue = nullptr;
    // The controller carries the chore instance and the chore instance refers back to the
    // controller. Taking the instance off and giving it an empty pointer before the delete undoes
    // both links.
    auto* choreInst = static_cast<ChoreInst*>(controller->TakeObjData(type, Symbol()));
    choreInst->SetController(Ptr<PlaybackController>());
    MetaClassDescription::Delete(type, choreInst);
}

BlendGraphInst::BlendGraphInst(Agent* agent, const Ptr<PlaybackController>& controller,
                               const Handle<BlendGraph>& graph)
    : mpController(controller), mhGraph(graph), mpAgent(agent) {}

BlendGraphInst::~BlendGraphInst() {
    if (mpAuxController) {
        mpAuxController->Kill();
        mpAuxController = nullptr;
    }
    // The callbacks are bound to raw BlendEntryInst pointers. They have to be removed while the
    // entries exist, because a controller that is also held elsewhere may outlive them.
    ReleaseEntries();
    if (mpController) {
        mpController->mDoneCallbacks.RemoveCallback(
            *MakeMethodDelegate(this, &BlendGraphInst::OnControllerDone));
    }
    // The mixers hold entries of the entry controllers; they go before the controllers can.
    mOutput.Clear();
    // A chore instance holds its entry controller: dropping it lets the controller go.
    for (const std::unique_ptr<BlendEntryInst>& entry : mEntries) {
        // The mixers are already gone at this point, so clearing the pointer makes ReleaseChore
        // skip its pass over mOutput.
        entry->mpOutput = nullptr;
        entry->ReleaseChore(entry->mpController.Get());
    }
}

// Removes just the done callbacks; the entries and their controllers stay in place for the later
// steps of the destructor.
void BlendGraphInst::ReleaseEntries() {
    for (const std::unique_ptr<BlendEntryInst>& entry : mEntries) {
        if (entry->mpController) {
            entry->mpController->mDoneCallbacks.RemoveCallback(
                *MakeMethodDelegate(entry.get(), &BlendEntryInst::OnControllerDone));
        }
    }
}

// Gives null for an empty handle, so callers test the result before they use the graph.
BlendGraph* BlendGraphInst::LoadedGraph() const {
    return mhGraph.IsEmpty() ? nullptr : mhGraph.GetObject();
}

// Values that share name, type and kind meet in one mixer: when three entries each bring a
// "SkeletonPose", the first call creates the mixer and the next two add to it. On false the value
// has not been taken, and the caller still has to dispose of one it made itself.
bool BlendGraphInst::AddToOutputMixer(AnimationValueInterfaceBase* value, const Symbol& name, uint32_t kind,
                                      PlaybackController* controller) {
    MetaClassDescription* type = value->GetValueClassDescription();
    AnimationValueInterfaceBase* found = mOutput.FindValue(name, type, static_cast<int32_t>(kind), 0);
    AnimationMixerBase* mixer = found != nullptr ? found->GetAnimationMixer() : nullptr;
    if (mixer == nullptr) {
        MetaCreateMixerRequest request;
        Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &request);
        if (request.mpResult == nullptr) {
            return false;
        }
        mixer = request.mpResult;
        mixer->mName = name;
        // The mixer takes its flags from the first value that reaches it; later contributors leave
        // them as they are. The kind bits are masked out here and set again by SetValueKind.
        mixer->mFlags = (value->mFlags & ~(AnimationValueInterfaceBase::eValueFlag_Owned | kValueKindMask)) |
                        AnimationValueInterfaceBase::eValueFlag_SumContributions;
        mixer->SetValueKind(kind);
        // A mixer that mOutput refuses has no other owner, so it is deleted here.
        if (!mOutput.AddValue(mixer)) {
            delete mixer;
            return false;
        }
    }
    Ptr<AnimationValueInterfaceBase> taken(value);
    mixer->AddMixerValue(controller, taken);
    return true;
}

// Sorts the values of one entry into the output mixers. Joint values are first gathered into a
// single pose compound, which joins the mixers once after the loop; the other kinds go in one at a
// time.
void BlendGraphInst::AddEntryValues(Animation& source, BlendEntryInst& instance, bool includeMoverValues,
                                    bool choreEntry) {
    const Symbol moverName(kMoverTransformName);
    const Symbol altMoverName(kAltMoverTransformName);
    PlaybackController* controller = instance.mpController.Get();
    SkeletonPoseCompoundValue* pose = nullptr;
    for (const Ptr<AnimationValueInterfaceBase>& slot : source.mValues) {
        AnimationValueInterfaceBase* value = slot.Get();
        if (value == nullptr) {
            continue;
        }
        const uint32_t kind = value->GetValueKindByte();
        if (kind == kKind_Joint) {
            if (pose == nullptr) {
                // Made only when the first joint value turns up, so an entry without joints adds
                // no empty pose to the mix.
                pose = new SkeletonPoseCompoundValue();
                pose->mName = Symbol("SkeletonPose");
                pose->mFlags |= kPoseCompoundFlag | AnimationValueInterfaceBase::eValueFlag_Owned;
                pose->SetValueKind(kKind_Pose);
            }
            // Each joint goes in at full weight, because the entry's own weight is applied to the
            // whole compound through its controller.
            pose->AddValue(value, 1.0f);
        } else if (kind == kKind_Pose && (!choreEntry || value->GetAnimationMixer() != nullptr)) {
            AddToOutputMixer(value, value->mName, kKind_Pose, controller);
        } else if (includeMoverValues) {
            // The plain mover name is replaced by the alternate one, which is the name
            // ComputeMoverDelta searches mOutput for.
            const Symbol name = value->mName == moverName ? altMoverName : value->mName;
            // MeasureEntryTravel reads the value remembered here. A chore keeps only the one under
            // the alternate mover name, while an animation keeps the last value that this branch
            // added.
            if (AddToOutputMixer(value, name, kind, controller) && (!choreEntry || name == altMoverName)) {
                instance.mpMoverValue = value;
            }
        }
    }
    if (pose != nullptr && !AddToOutputMixer(pose, pose->mName, kKind_Pose, controller)) {
        delete pose;
    }
}

// Attaches a chore instance to the entry's controller and mixes in the animation of the role that
// stands for this agent. On false the entry has no values in the output; Initialize ignores the
// result and keeps the entry.
bool BlendGraphInst::SetupChoreEntry(Chore* chore, const HandleBase& handle, BlendEntryInst& instance,
                                     bool includeMoverValues) {
    const Ptr<PlaybackController>& controller = instance.mpController;
    controller->AddResourceLock(handle.GetHandleObjectInfo());
    MetaClassDescription* type = GetMetaClassDescription<ChoreInst>();
    auto* choreInst = static_cast<ChoreInst*>(MetaClassDescription::New(type));
    if (choreInst == nullptr) {
        return false;
    }
    // Until this succeeds the instance belongs to this function, which deletes it on failure.
    // Afterwards it hangs on the controller, so the later failures simply return and leave it to
    // ReleaseChore.
    if (!controller->AddObjData(type, Symbol(), choreInst)) {
        MetaClassDescription::Delete(type, choreInst);
        return false;
    }
    choreInst->SetChore(Handle<Chore>(handle));
    choreInst->SetController(controller);
    if (mpAgent == nullptr) {
        return false;
    }
    // The chore's default role plays this agent, whatever its spelling.
    const String& agentName = mpAgent->mName;
    ChoreInst::Remap remap;
    remap[String("default")] = agentName;
    remap[String("Default")] = agentName;
    remap[String("DEFAULT")] = agentName;
    // A role with the agent's own name wins over the default one. For an agent called "Hero", a
    // chore with roles "Hero" and "default" uses "Hero", and a chore with only "default" uses
    // that.
    int32_t role = chore->FindAgentIndex(Symbol(agentName));
    // An agent that is itself named "default" has just been searched for, so the second search is
    // skipped.
    if (role < 0 && agentName != String("default")) {
        role = chore->FindAgentIndex(Symbol("default"));
    }
    ChoreAgent* choreAgent = role >= 0 ? chore->GetAgent(role) : nullptr;
    if (choreAgent == nullptr) {
        return false;
    }
    ChoreAgentInst* agentInst = choreInst->CreateAgentInst(choreAgent, mpAgent, &remap);
    if (agentInst == nullptr) {
        return false;
    }
    instance.mpChoreAgentInst = agentInst;
    AddEntryValues(agentInst->GetAnimation(), instance, includeMoverValues, true);
    return true;
}

// Builds the entries in graph order, which keeps their indexes equal to those stored in the
// lookup. An early return leaves the entries made so far in place, and ValidSlots deals with
// indexes beyond them.
void BlendGraphInst::Initialize(bool includeMoverValues) {
    BlendGraph* graph = LoadedGraph();
    if (graph == nullptr || !mpController) {
        return;
    }
    // Update changes the contributions of the entries only, not this one of the graph's own
    // controller.
    mpController->SetContribution(0.0f);
    mOutput.Clear();
    int32_t priority = kFirstEntryPriority;
    for (int32_t e = 0; e < graph->mEntries.GetSize(); ++e) {
        const BlendEntry& entry = graph->mEntries[e];
        if (!entry.mAnimOrChore.Load()) {
            // Neither loads: later entries, the done callback and the auxiliary chore are not
            // made.
            return;
        }
        Animation* animation =
            entry.mAnimOrChore.mhAnim.IsEmpty() ? nullptr : entry.mAnimOrChore.mhAnim.GetObject();
        // The chore is looked at only when there is no animation, so an entry with both handles
        // loaded plays the animation.
        Chore* chore = animation == nullptr && !entry.mAnimOrChore.mhChore.IsEmpty()
                           ? entry.mAnimOrChore.mhChore.GetObject()
                           : nullptr;
        if (animation == nullptr && chore == nullptr) {
            return;
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        // Earlier entries get higher priorities: entry 0 has kFirstEntryPriority, and entry 2 has
        // that value less 2.
        controller->SetPriority(priority--);
        if (graph->IsLooping()) {
            controller->mFlags |= PlaybackController::eFlag_Looping;
        } else {
            controller->mFlags &= ~PlaybackController::eFlag_Looping;
        }
        controller->SetLength(entry.mfAnimOrChoreLength);
        controller->SetParent(mpController);
        // The entries do not keep their own time: SyncEntryControllers sets it from the timeline
        // after each advance.
        controller->mFlags |=
            PlaybackController::eFlag_ExternallyDriven | PlaybackController::eControllerFlag_MoverVelocity;
        controller->mName = entry.mAnimOrChore.GetName();

        auto instance = std::make_unique<BlendEntryInst>();
        // Points into the graph's own array, so that array must not be resized while the instance
        // lives.
        instance->mpEntry = &entry;
        instance->mpController = controller;
        instance->mpOutput = &mOutput;
        instance->mpTimeline = &mTimeline;
        // Read before AddEntry below, so the count is the number of the track about to be made:
        // the third entry reads 2 and becomes track 2.
        instance->mTrack = mTimeline.GetEntryCount();
        if (animation != nullptr) {
            controller->AddResourceLock(entry.mAnimOrChore.mhAnim.GetHandleObjectInfo());
            AddEntryValues(*animation, *instance, includeMoverValues, false);
        } else {
            // Without a role for the agent the entry plays nothing, but keeps its place.
            SetupChoreEntry(chore, entry.mAnimOrChore.mhChore, *instance, includeMoverValues);
        }
        // Runs even when SetupChoreEntry failed. Without a track for such an entry, the tracks
        // after it would no longer match their indexes in mEntries.
        mTimeline.AddEntry(entry);
        controller->SetContribution(0.0f);
        // The callback keeps the raw address of the entry instance. Moving the unique_ptr into
        // mEntries, or a later growth of that vector, does not change this address.
        controller->mDoneCallbacks.AddCallback(
            MakeMethodDelegate(instance.get(), &BlendEntryInst::OnControllerDone));
        mEntries.push_back(std::move(instance));
    }
    mpController->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &BlendGraphInst::OnControllerDone));
    RestartAuxiliaryChore();
}

// Ends the running auxiliary chore, if there is one, and prepares a new one. mpAuxController is
// set last, so each early return leaves it null.
void BlendGraphInst::RestartAuxiliaryChore() {
    if (mpAuxController) {
        mpAuxController->Kill();
        mpAuxController = nullptr;
    }
    BlendGraph* graph = LoadedGraph();
    if (graph == nullptr || !mpController || graph->mhBlendGraphAuxiliaryChore.IsEmpty()) {
        return;
    }
    Chore* chore = graph->mhBlendGraphAuxiliaryChore.GetObject();
    if (chore == nullptr) {
        return;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    const ChoreInst::Remap remap;
    Scene* scene = mpAgent != nullptr ? mpAgent->mpScene.Get() : nullptr;
    if (ChoreInst::Create(chore, scene, mpController->mPriority, &remap, controller, false, false,
                          HandleBase(), 0) == nullptr) {
        return;
    }
    if (const Symbol* name = graph->mhBlendGraphAuxiliaryChore.GetObjectName()) {
        controller->mName = *name;
    }
    controller->SetPriority(mpController->mPriority);
    controller->SetContribution(1.0f);
    // The chore is left stopped with contribution 1, so this function prepares it without starting
    // it.
    controller->Stop();
    mpAuxController = controller;
}

Vector3 BlendGraphInst::ReadTargetParameters(const BlendGraph& graph) const {
    Vector3 target;
    PropertySet* props = mpAgent != nullptr ? mpAgent->GetAgentProps() : nullptr;
    if (props == nullptr) {
        return target;
    }
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    // The count is held to the three components of a Vector3 and to the names present: with two
    // dimensions and three names, only the first two are read.
    const int32_t count = std::min({graph.mNumDimensions, 3, graph.mParameters.GetSize()});
    for (int32_t d = 0; d < count; ++d) {
        PropertySet::KeyInfo* info = nullptr;
        props->GetKeyInfo(graph.mParameters[d], &info, nullptr, PropertySet::eKeyMode_Inherit);
        // A missing or empty property leaves its component as the Vector3 constructor set it, and
        // the remaining parameters are still read.
        if (info == nullptr || info->mValue.IsEmpty()) {
            continue;
        }
        MetaClassDescription* type = info->mValue.GetType();
        const bool compatible = type == floatType || ((type->GetFlags() & MetaFlag_ScriptEnum) != 0 &&
                                                      (floatType->GetFlags() & MetaFlag_ScriptEnum) != 0);
        // The size test keeps the float read within the stored value.
        if (compatible && type->mClassSize >= sizeof(float)) {
            (&target.x)[d] = *static_cast<const float*>(info->mValue.GetValuePtr());
        }
    }
    return target;
}

// Works on a copy, so mWeights keeps what the lookup gave. If entry 2 of five failed to load,
// mEntries holds two entries, and a slot naming entry 3 is emptied with weight 0. The weights of
// the other slots are not scaled up to make good the loss.
BlendGridSlots BlendGraphInst::ValidSlots() const {
    BlendGridSlots slots = mWeights.mSlots;
    for (int32_t s = 0; s < BlendGridSlots::kSlotCount; ++s) {
        if (slots.mIndex[s] >= GetEntryCount()) {
            slots.mIndex[s] = BlendGridSlots::kEmptySlot;
            slots.mWeight[s] = 0.0f;
        }
    }
    return slots;
}

// Turns the current weights into contributions and then moves the timeline. All entries are set to
// 0 first, since one that was in a slot last frame may be in none now. With slots for entry 4 at
// 0.7 and entry 1 at 0.3, the rest stay at 0.
BlendGraphTimeline::Result BlendGraphInst::AdvanceTimeline(float dt, bool looping, bool full) {
    for (const std::unique_ptr<BlendEntryInst>& entry : mEntries) {
        if (entry->mpController) {
            entry->mpController->SetContribution(0.0f);
        }
    }
    int32_t flagSource = -1;
    const BlendGridSlots slots = ValidSlots();
    for (int32_t s = 0; s < BlendGridSlots::kSlotCount; ++s) {
        const int32_t index = slots.mIndex[s];
        if (index < 0 || index >= GetEntryCount()) {
            continue;
        }
        // The first slot in use names the entry passed to the timeline as the flag source; it
        // stays -1 when all slots are empty.
        if (flagSource < 0) {
            flagSource = index;
        }
        if (PlaybackController* controller = mEntries[static_cast<size_t>(index)]->mpController.Get()) {
            controller->SetContribution(slots.mWeight[s]);
        }
    }
    // Kept between frames: a steady update takes nothing from the heap.
    mEntryWeights.assign(mEntries.size(), 0.0f);
    // An entry whose controller has ended keeps weight 0 but still fills its position, as the
    // timeline reads this array by entry index.
    for (size_t e = 0; e < mEntries.size(); ++e) {
        if (mEntries[e]->mpController) {
            mEntryWeights[e] = EffectiveWeight(*mEntries[e]->mpController);
        }
    }
    const BlendGraphTimeline::Result result =
        mTimeline.Advance(dt, looping, full, mEntryWeights.data(), flagSource);
    mWeights.Backup();
    if (result.mEndReached) {
        if (Mover* mover = Mover::Get(mpAgent, false)) {
            mover->SetFlags(kMoverFlag_EndReached);
        }
    }
    return result;
}

// The result tells the caller that the graph has come to its end. A looping graph reports it when
// its time did not grow: 0.9 to 0.1 gives true and 0.4 to 0.5 gives false, while a step of 0 also
// gives true. A one-shot graph reports the timeline's mDone.
bool BlendGraphInst::Update(float dt) {
    BlendGraph* graph = LoadedGraph();
    // A graph with mismatched counts is not played: weights, timeline and entries all stay as they
    // were, and the result is false.
    if (graph == nullptr || graph->mParameters.GetSize() != graph->mNumDimensions ||
        graph->mNumGeometryDimensions != graph->mNumDimensions) {
        return false;
    }
    Vector3 target = ReadTargetParameters(*graph);
    // The scaled step goes to the weight computation as well as to the timeline: at a factor of
    // 1.5, a step of 0.04 counts as 0.06 in both.
    if (graph->mfTimeScale > 0.0f) {
        dt *= graph->mfTimeScale;
    }
    if (graph->IsLooping()) {
        const float before = mTimeline.mGraphTime;
        mWeights.Compute(*graph, dt, target, graph->mDampen);
        AdvanceTimeline(dt, true, true);
        // Has to follow AdvanceTimeline, because the entry times are taken from the position it
        // has just reached.
        SyncEntryControllers();
        return !(mTimeline.mGraphTime > before);
    }
    if ((mFlags & kFlag_WeightsComputed) != 0) {
        // Only the counts are compared. When they are equal, all parameters are taken as frozen
        // and the weights from the first computation stay.
        if (graph->mFrozenParameterNames.GetSize() != graph->mParameters.GetSize()) {
            for (int32_t d = 0; d < std::min(graph->mNumDimensions, 3); ++d) {
                for (int32_t f = 0; f < graph->mFrozenParameterNames.GetSize(); ++f) {
                    // A frozen parameter gets back the value the weights last used. With
                    // parameters speed and turn and only speed frozen, later updates keep the old
                    // speed and follow the new turn.
                    if (graph->mFrozenParameterNames[f] == graph->mParameters[d]) {
                        (&target.x)[d] = (&mWeights.mParameters.x)[d];
                        break;
                    }
                }
            }
            mWeights.Compute(*graph, dt, target, false);
        }
    } else {
        mWeights.Compute(*graph, dt, target, false);
        mFlags |= kFlag_WeightsComputed;
    }
    const BlendGraphTimeline::Result result = AdvanceTimeline(dt, false, true);
    SyncEntryControllers();
    return result.mDone;
}

// False means just that window is not positive. A window that no point opens still returns true,
// with the timeline and weights untouched.
bool BlendGraphInst::EnterAtWindow(int32_t window, float progress) {
    if (window <= 0) {
        return false;
    }
    BlendGraph* graph = LoadedGraph();
    // Nothing changes when no point opens the window (not even the weights).
    bool opens = false;
    // A number above kWindowCount gets an empty mask, which matches no point, so it ends as a
    // window that never opens.
    const uint32_t bit = window <= CorrespondencePoint::kWindowCount ? BlendGraphFlagBit(window) : 0u;
    for (int32_t i = 0; i < mTimeline.GetPointCount(); ++i) {
        if ((mTimeline.GetPoint(i).mEaseInStartFlags.mFlags & bit) != 0) {
            opens = true;
            break;
        }
    }
    if (!opens) {
        return true;
    }
    // Setting the flag here stops the first Update of a one-shot graph from computing its weights
    // a second time as if it had just started.
    if (graph != nullptr && (mFlags & kFlag_WeightsComputed) == 0) {
        mWeights.Compute(*graph, 0.0f, ReadTargetParameters(*graph), false);
        mFlags |= kFlag_WeightsComputed;
    }
    mTimeline.PlaceAtEaseIn(window, progress);
    // A step of 0 gives the entries their contributions for the new place without moving on from
    // it.
    AdvanceTimeline(0.0f, graph == nullptr || graph->IsLooping(), false);
    mTimeline.mActiveWindow = window;
    return true;
}

bool BlendGraphInst::HasEaseInOpen(int32_t window) const {
    const uint32_t bit = BlendGraphFlagBit(window);
    for (int32_t i = 0; i < mTimeline.GetPointCount(); ++i) {
        if ((mTimeline.GetPoint(i).mEaseInStartFlags.mFlags & bit) != 0) {
            return true;
        }
    }
    return false;
}

// The last point is not looked at, and 0 is also the answer when no point opens the window, so
// HasEaseInOpen is needed to tell an opening at time 0 from none.
float BlendGraphInst::GetEaseInOpenTime(int32_t window) const {
    const uint32_t bit = BlendGraphFlagBit(window);
    for (int32_t i = 0; i + 1 < mTimeline.GetPointCount(); ++i) {
        if ((mTimeline.GetPoint(i).mEaseInStartFlags.mFlags & bit) != 0) {
            return mTimeline.GetPoint(i).mfTime;
        }
    }
    return 0.0f;
}

// The weights follow the parameters over dt while the timeline stands still. kFlag_WeightsComputed
// is not set, so a one-shot graph's next Update still computes its weights as a first update
// would.
void BlendGraphInst::WeighAndHold(float dt) {
    BlendGraph* graph = LoadedGraph();
    if (graph == nullptr) {
        return;
    }
    mWeights.Compute(*graph, dt, ReadTargetParameters(*graph), false);
    AdvanceTimeline(0.0f, graph->IsLooping(), false);
}

void BlendGraphInst::Reset() {
    mWeights.Reset();
    mTimeline.Reset();
    // Clearing the flags makes a one-shot graph read all its parameters again on the next Update,
    // the frozen ones included.
    mFlags = 0;
    RestartAuxiliaryChore();
    if (mpController) {
        mpController->SetContribution(0.0f);
    }
    for (const std::unique_ptr<BlendEntryInst>& entry : mEntries) {
        if (entry->mpController) {
            entry->mpController->SetContribution(0.0f);
        }
    }
}

void BlendGraphInst::SyncEntryControllers() {
    for (size_t e = 0; e < mEntries.size(); ++e) {
        BlendEntryInst& entry = *mEntries[e];
        if (!entry.mpController) {
            continue;
        }
        const float time = mTimeline.ControllerTime(static_cast<int32_t>(e));
        entry.mpController->SetTime(time);
        // An entry made from a chore also needs its agent instance brought to the same time as its
        // controller.
        if (entry.mpChoreAgentInst != nullptr) {
            entry.mpChoreAgentInst->ApplySyncValuesAt(time);
        }
    }
}

// Gives the mixed mover transform at the given graph time, using the contributions the entries
// already have. A time of 0 returns at once and changes nothing; with any other time, the timeline
// and the entry controllers are left at that time.
Transform BlendGraphInst::ComputeMoverDelta(float time) {
    Transform result;
    if (time == 0.0f) {
        return result;
    }
    mTimeline.mGraphTime = time;
    SyncEntryTimes();
    SyncEntryControllers();
    AnimationValueInterfaceBase* value = mOutput.FindValue(
        Symbol(kAltMoverTransformName), GetMetaClassDescription<Transform>(), kKind_Mover, 0);
    AnimationMixerBase* mixer = value != nullptr ? value->GetAnimationMixer() : nullptr;
    // No mixer exists when the entries brought no mover values, for example because Initialize ran
    // without includeMoverValues; the result is then a default Transform.
    if (mixer == nullptr) {
        return result;
    }
    // Positions, not rates of change, are mixed for the measurement.
    const BlendGridSlots slots = ValidSlots();
    std::vector<std::pair<PlaybackController*, bool>> cleared;
    for (int32_t s = 0; s < BlendGridSlots::kSlotCount; ++s) {
        const int32_t index = slots.mIndex[s];
        if (index < 0 || index >= GetEntryCount()) {
            continue;
        }
        if (PlaybackController* controller = mEntries[static_cast<size_t>(index)]->mpController.Get()) {
            // Notes whether the flag was set before clearing it. If two slots name one entry, the
            // first record says true and the second false; the restoring loop only sets flags, so
            // the flag still comes back.
            cleared.emplace_back(
                controller, (controller->mFlags & PlaybackController::eControllerFlag_MoverVelocity) != 0);
            controller->mFlags &= ~PlaybackController::eControllerFlag_MoverVelocity;
        }
    }
    // Times and flags have just changed, so the mixer is told to work its value out anew.
    mixer->mFlags |= AnimationValueInterfaceBase::eValueFlag_NeedsRefresh;
    ComputedValue<Transform> computed;
    mixer->ComputeValue(&computed, nullptr, 0.0f, nullptr);
    for (const auto& [controller, had] : cleared) {
        if (had) {
            controller->mFlags |= PlaybackController::eControllerFlag_MoverVelocity;
        }
    }
    return computed.mValue;
}

// Records for each entry the straight-line distance between its mover's positions at the start and
// the end: from (0, 0, 1) to (3, 0, 5) gives 5. The map is keyed by the entry's name, so of two
// entries with the same name the later one counts.
void BlendGraphInst::MeasureEntryTravel(Map<Symbol, float>& travel) {
    for (size_t e = 0; e < mEntries.size(); ++e) {
        const std::unique_ptr<BlendEntryInst>& entry = mEntries[e];
        PlaybackController* controller = entry->mpController.Get();
        AnimationValueInterfaceBase* mover = entry->mpMoverValue;
        if (controller == nullptr || mover == nullptr || entry->mpEntry == nullptr) {
            continue;
        }
        const float end = entry->mpEntry->mfAnimOrChoreLength;
        float start = 0.0f;
        if (mStateKind == eState_Start || mStateKind == eState_Stop) {
            // Start and Stop graphs travel on their own from the first steering point on.
            const DCArray<const CorrespondencePoint*>& sorted =
                mTimeline.GetTrack(static_cast<int32_t>(e)).mSortedPoints;
            // For a Stop entry 2 seconds long with its first steering point at 0.4, travel is
            // measured from 0.4 to 2. Without such a point it is measured from 0.
            for (const CorrespondencePoint* point : sorted) {
                if (point->mSteeringFlags.mFlags != 0) {
                    start = point->mfTime;
                    break;
                }
            }
        }
        const bool velocity = (controller->mFlags & PlaybackController::eControllerFlag_MoverVelocity) != 0;
        // The flag is cleared so that positions are measured and not rates of change; it is set
        // again below if it was on.
        controller->mFlags &= ~PlaybackController::eControllerFlag_MoverVelocity;
        ComputedValue<Transform> from;
        ComputedValue<Transform> to;
        bool measured = false;
        if (auto* keys = dynamic_cast<KeyframedValue<Transform>*>(mover)) {
            keys->ComputeValue(&from, controller, start, nullptr);
            keys->ComputeValue(&to, controller, end, nullptr);
            measured = true;
        } else if (auto* mixer = dynamic_cast<AnimationMixer<Transform>*>(mover)) {
            // A mixer weighs its inputs by contribution, so the entry needs full weight to be
            // measured alone. The value is not put back here; the next AdvanceTimeline sets it
            // afresh.
            controller->SetContribution(1.0f);
            const float times[2] = {start, end};
            ComputedValue<Transform>* outs[2] = {&from, &to};
            for (int32_t i = 0; i < 2; ++i) {
                // The chore's values are moved to each time before the mixer reads them; otherwise
                // both readings could come from the same moment.
                if (entry->mpChoreAgentInst != nullptr) {
                    entry->mpChoreAgentInst->ApplySyncValuesAt(times[i]);
                }
                mixer->mFlags |= AnimationValueInterfaceBase::eValueFlag_NeedsRefresh;
                mixer->ComputeValue(outs[i], controller, times[i], nullptr);
            }
            measured = true;
        }
        if (velocity) {
            controller->mFlags |= PlaybackController::eControllerFlag_MoverVelocity;
        }
        // A mover value that is neither keyframed nor a mixer is not measured, and its name gets
        // no record in the map.
        if (measured) {
            travel[entry->mpEntry->mAnimOrChore.GetName()] = (to.mValue.mTrans - from.mValue.mTrans).Length();
        }
    }
}

// Ends all entry controllers together with the graph's own. Afterwards mpController is null, so
// the destructor does not try to remove the callback again.
void BlendGraphInst::OnControllerDone(PlaybackController* controller) {
    if (controller == nullptr || controller != mpController.Get()) {
        return;
    }
    Ptr<PlaybackController> hold(mpController);
    controller->ReleaseResourceLocks();
    for (const std::unique_ptr<BlendEntryInst>& entry : mEntries) {
        // The local pointer keeps the child alive: if Kill runs the entry's own done callback,
        // that callback clears entry->mpController, and the child is still needed for the removal
        // after it.
        if (Ptr<PlaybackController> child = entry->mpController) {
            child->Kill();
            child->mDoneCallbacks.RemoveCallback(
                *MakeMethodDelegate(entry.get(), &BlendEntryInst::OnControllerDone));
            entry->mpController = nullptr;
        }
    }
    controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &BlendGraphInst::OnControllerDone));
    mpController = nullptr;
}
