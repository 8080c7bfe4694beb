#include "GameEngine/Chore/ChoreAgentInst.h"

#include "Animation/KeyframedValue.h"
#include "Animation/UnitBoneWeights.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Playback/BlockingValue.h"
#include "GameEngine/Animation/Playback/CompressedPathBlockingValue.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <new>
#include <typeinfo>

namespace {

bool gResourceGroupsPassOtherValues = false;

// The shared layer chores push on a scene while the per-owner mode is off.
const char kSharedChoreLayer[] = "Chore";

bool IsControlName(const Symbol& name) {
    static const Symbol kTime("Time");
    static const Symbol kContribution("contribution");
    return name == kTime || name == kContribution || name == Symbol(ChoreAgentInst::kAdditiveMixName);
}

// The tagged value of a sync entry (ChoreAgentInst::SyncValue::mValueBits).
static_assert(alignof(KeyframedValue<float>) >= 2 && alignof(AnimationValueInterfaceBase) >= 2);
static_assert(sizeof(ChoreAgentInst::SyncValue) == 16);
constexpr uintptr_t kSyncKeyframedTag = 1;

uintptr_t TagSyncValue(AnimationValueInterfaceBase* value) {
    if (typeid(*value) == typeid(KeyframedValue<float>)) {
        auto* keyframed =
            static_cast<KeyframedValue<float>*>(static_cast<AnimatedValueInterface<float>*>(value));
        return reinterpret_cast<uintptr_t>(keyframed) | kSyncKeyframedTag;
    }
    return reinterpret_cast<uintptr_t>(value);
}

// Whether the entry's value is exactly a KeyframedValue<float>, and that value (never null then).
inline bool IsSyncKeyframed(const ChoreAgentInst::SyncValue& sync) {
    return (sync.mValueBits & kSyncKeyframedTag) != 0;
}
inline KeyframedValue<float>* SyncKeyframed(const ChoreAgentInst::SyncValue& sync) {
    return reinterpret_cast<KeyframedValue<float>*>(sync.mValueBits - kSyncKeyframedTag);
}
// The entry's value when it is not keyframed.
inline AnimationValueInterfaceBase* SyncOtherValue(const ChoreAgentInst::SyncValue& sync) {
    return reinterpret_cast<AnimationValueInterfaceBase*>(sync.mValueBits);
}

// The helpers below only prefetch, which never faults, so an address a little past a block is
// harmless. They are forced inline: GCC takes a function whose only effect is a prefetch for one
// without side effects and drops a call to it that it has not inlined yet.

// The parts of a sync entry's value and controller its evaluation reads: of a keyframed float
// value the fields from its flags to its key array's pointer (together, one or two lines), of
// another value its head; the controller's time fields (with its synced-child count, one line),
// and for the other lists also its contributions.
inline __attribute__((always_inline)) void PrefetchSyncValue(const ChoreAgentInst::SyncValue& sync,
                                                             bool timeOnly) {
    if (IsSyncKeyframed(sync)) {
        const KeyframedValue<float>* keyframed = SyncKeyframed(sync);
        __builtin_prefetch(&keyframed->mFlags);
        __builtin_prefetch(reinterpret_cast<const char*>(&keyframed->mSamples + 1) - 1);
    } else {
        const char* value = reinterpret_cast<const char*>(SyncOtherValue(sync));
        __builtin_prefetch(value);
        __builtin_prefetch(value + 64);
    }
    const char* controller = reinterpret_cast<const char*>(sync.mpController.Get());
    __builtin_prefetch(controller + 32, 1);
    if (!timeOnly) {
        __builtin_prefetch(controller + 72, 1);
    }
}

// The remembered key pair of a keyframed sync value (its pointer is in the value, asked for
// earlier): the keys its evaluation reads while the time stays between them.
inline __attribute__((always_inline)) void PrefetchSyncKeys(const ChoreAgentInst::SyncValue& sync) {
    if (IsSyncKeyframed(sync)) {
        const uintptr_t first = SyncKeyframed(sync)->RememberedKeysAddress();
        __builtin_prefetch(reinterpret_cast<const void*>(first));
        __builtin_prefetch(
            reinterpret_cast<const void*>(first + 2 * sizeof(KeyframedValue<float>::Sample) - 1));
    }
}

// One sync list at time. A pipeline over the list: the value and controller of the entry kFar
// ahead are asked for, the keys of the entry kNear ahead (its value by then arrived), and the
// entry at hand is evaluated and its controller set. Every entry lives in its own heap blocks,
// so the time a frame takes is the time these blocks take to arrive; asked for a few entries
// ahead, many are on their way at once instead of one after another. The distances keep the
// requests in flight within what a core can track. A value's evaluation does not read the
// controllers. The list is a template argument so that each list's loop holds only its own
// controller call.
template <ChoreAgentInst::SyncList List>
void ApplySyncList(const ChoreAgentInst::SyncValue* entries, size_t count, float time) {
    constexpr size_t kFar = 12;
    constexpr size_t kNear = 5;
    constexpr bool kTimeOnly = List == ChoreAgentInst::eSync_Time;
    const auto apply = [time](const ChoreAgentInst::SyncValue& sync) __attribute__((always_inline)) {
        float v;
        if (IsSyncKeyframed(sync)) {
            v = SyncKeyframed(sync)->ValueAt(time);
        } else {
            const float one = 1.0f;
            ComputedValue<float> computed;
            SyncOtherValue(sync)->ComputeValue(&computed, nullptr, time, &one);
            v = computed.mValue;
        }
        PlaybackController* target = sync.mpController.Get();
        if constexpr (List == ChoreAgentInst::eSync_Time) {
            target->SetTimePercent(v);
        } else if constexpr (List == ChoreAgentInst::eSync_Contribution) {
            target->SetContribution(v);
        } else {
            target->SetAdditiveMix(std::clamp(1.0f - v, 0.0f, 1.0f));
        }
    };
    size_t index = 0;
    // The body of the list asks ahead without bounds tests; the last kFar entries test them.
    for (const size_t body = count > kFar ? count - kFar : 0; index < body; ++index) {
        PrefetchSyncValue(entries[index + kFar], kTimeOnly);
        PrefetchSyncKeys(entries[index + kNear]);
        apply(entries[index]);
    }
    for (; index < count; ++index) {
        if (index + kNear < count) {
            PrefetchSyncKeys(entries[index + kNear]);
        }
        apply(entries[index]);
    }
}

} // namespace

ChoreAgentInst::WeightTable::~WeightTable() {
    if (mbHeap) {
        ::operator delete[](mpWeights, std::align_val_t{32});
    }
}

void ChoreAgentInst::SetResourceGroupsPassOtherValues(bool on) {
    gResourceGroupsPassOtherValues = on;
}

ChoreAgentInst::ChoreAgentInst() = default;

ChoreAgentInst::~ChoreAgentInst() {
    for (int32_t list = 0; list < eSync_Count; ++list) {
        ClearSyncList(static_cast<SyncList>(list));
    }
    SetController(nullptr);
    PopCameraLayer();
    // The mixers go before the weight tables and value copies their entries point at.
    mAnimation.Clear();
    mValueCopies.clear();
    mWeightTables.clear();
    mResourceControllers.clear();
    mSkeletonLock.Clear();
    mpAgent = nullptr;
    mpChoreAgent = nullptr;
}

// --- Binding ------------------------------------------------------------------------------------

void ChoreAgentInst::SetAgent(ChoreAgent* choreAgent, Agent* agent) {
    mpChoreAgent = choreAgent;
    mpAgent = agent;
    if (agent == nullptr || choreAgent == nullptr) {
        return;
    }
    Scene* scene = agent->mpScene.Get();
    if (scene != nullptr && scene->GetSceneAgent() == agent && choreAgent->HasActiveCameraValue()) {
        const Chore* chore = choreAgent->GetChore();
        mCameraLayerName =
            Scene::IsCameraLayerPerOwnerMode() && chore != nullptr ? chore->mName : String(kSharedChoreLayer);
        if (scene->CreateCameraLayer(mCameraLayerName, this) != nullptr) {
            mbCameraLayerPushed = true;
        }
    }
    if (agent->mpNode) {
        if (agent->mpNode->GetObjData<Camera>(Symbol(), false) != nullptr &&
            choreAgent->GetBlockingResource(false) != nullptr && GameEngine::GetRenderSkipFrames() < 1) {
            GameEngine::SetRenderSkipFrames(1);
        }
        if (SkeletonInstance* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol(), false)) {
            mSkeletonLock = HandleLock<Skeleton>(skeleton->mhSkeleton);
        }
    }
}

void ChoreAgentInst::PopCameraLayer() {
    if (!mbCameraLayerPushed) {
        return;
    }
    mbCameraLayerPushed = false;
    if (mpAgent != nullptr && mpAgent->mpScene) {
        mpAgent->mpScene->RemoveCameraLayer(mCameraLayerName, this);
    }
}

bool ChoreAgentInst::RemoveControllerCallback(Callbacks& ring,
                                              void (ChoreAgentInst::*method)(PlaybackController*)) {
    return ring.RemoveCallback(*MakeMethodDelegate(this, method));
}

void ChoreAgentInst::SetController(const Ptr<PlaybackController>& controllerIn) {
    Ptr<PlaybackController> controller = controllerIn;
    if (mpController) {
        RemoveControllerCallback(mpController->mDoneCallbacks, &ChoreAgentInst::OnControllerDone);
        RemoveControllerCallback(mpController->mActiveChangedCallbacks,
                                 &ChoreAgentInst::OnControllerActiveChanged);
        RemoveControllerCallback(mpController->mActiveChangedCallbacks, &ChoreAgentInst::UpdateAttachment);
        mpController = nullptr;
    }
    mpController = controller;
    if (mpController) {
        mpController->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &ChoreAgentInst::OnControllerDone));
        mpController->mActiveChangedCallbacks.AddCallback(
            MakeMethodDelegate(this, &ChoreAgentInst::OnControllerActiveChanged));
        mpController->mActiveChangedCallbacks.AddCallback(
            MakeMethodDelegate(this, &ChoreAgentInst::UpdateAttachment));
        ApplySyncValuesAt(mpController->mCurrentTime);
    }
}

bool ChoreAgentInst::IsChoreAgentFlag8Set() const {
    return mpChoreAgent != nullptr && (mpChoreAgent->mFlags.mFlags & kAgentFlag_TellStyleIdles) != 0;
}

// --- Sync values ------------------------------------------------------------------------------------

bool ChoreAgentInst::AddSyncValue(SyncList list, PlaybackController* controller,
                                  AnimationValueInterfaceBase* value) {
    // Syncs are evaluated into a float: a curve of any other type (from a damaged or foreign
    // file) is never one.
    if (controller == nullptr || value == nullptr ||
        value->GetValueClassDescription() != GetMetaClassDescription<float>()) {
        return false;
    }
    mSyncs[list].push_back(SyncValue{Ptr<PlaybackController>(controller), TagSyncValue(value)});
    return true;
}

void ChoreAgentInst::RemoveSyncValues(SyncList list, PlaybackController* controller) {
    std::vector<SyncValue>& syncs = mSyncs[list];
    syncs.erase(
        std::remove_if(syncs.begin(), syncs.end(),
                       [controller](const SyncValue& sync) { return sync.mpController.Get() == controller; }),
        syncs.end());
}

void ChoreAgentInst::ClearSyncList(SyncList list) {
    mSyncs[list].clear();
}

void ChoreAgentInst::ApplySyncValues() {
    ApplySyncValuesAt(mpController ? mpController->mCurrentTime : 0.0f);
}

void ChoreAgentInst::ApplySyncValuesAt(float time) {
    ApplySyncList<eSync_Time>(mSyncs[eSync_Time].data(), mSyncs[eSync_Time].size(), time);
    ApplySyncList<eSync_Contribution>(mSyncs[eSync_Contribution].data(), mSyncs[eSync_Contribution].size(),
                                      time);
    ApplySyncList<eSync_Additive>(mSyncs[eSync_Additive].data(), mSyncs[eSync_Additive].size(), time);
}

void ChoreAgentInst::SetSyncedContribution(float contribution) {
    for (const SyncValue& sync : mSyncs[eSync_Contribution]) {
        sync.mpController->SetContribution(contribution);
    }
}

// --- The chore controller -----------------------------------------------------------------------------

void ChoreAgentInst::AddResourceController(const Ptr<PlaybackController>& controller) {
    if (controller) {
        mResourceControllers.push_back(controller);
    }
}

void ChoreAgentInst::OnControllerActiveChanged(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    const bool active = (controller->mFlags & PlaybackController::eFlag_MixerActive) != 0;
    for (const Ptr<PlaybackController>& resource : mResourceControllers) {
        if ((resource->mFlags & PlaybackController::eFlag_Done) != 0) {
            continue;
        }
        resource->mFlags = active ? (resource->mFlags | PlaybackController::eFlag_Started)
                                  : (resource->mFlags & ~PlaybackController::eFlag_Started);
        // A controller's lists take a pointer to the controller pointer, as the controller itself
        // calls them: a chore nested in this resource listens here for its own controller.
        PlaybackController* self = resource.Get();
        resource->mActiveChangedCallbacks.Call(&self, nullptr);
    }
}

void ChoreAgentInst::OnControllerDone(PlaybackController* controller) {
    if (controller == nullptr || controller != mpController.Get()) {
        return;
    }
    Ptr<PlaybackController> hold = mpController;
    // The resource controllers end with the chore's.
    for (const Ptr<PlaybackController>& resource : mResourceControllers) {
        if ((resource->mFlags & PlaybackController::eFlag_Done) == 0) {
            resource->Finish();
        }
    }
    SetController(nullptr);
    PopCameraLayer();
    mpAgent = nullptr;
    for (int32_t list = 0; list < eSync_Count; ++list) {
        ClearSyncList(static_cast<SyncList>(list));
    }
}

// --- Value insertion ------------------------------------------------------------------------------------

AnimationValueInterfaceBase* ChoreAgentInst::GetOfferedValue(AnimationValueInterfaceBase* value) const {
    for (const auto& [original, copy] : mValueCopies) {
        if (original == value) {
            return copy.get();
        }
    }
    return value;
}

AnimationValueInterfaceBase* ChoreAgentInst::AddValueCopy(AnimationValueInterfaceBase* original,
                                                          std::unique_ptr<AnimationValueInterfaceBase> copy) {
    if (original == nullptr || copy == nullptr) {
        return nullptr;
    }
    AnimationValueInterfaceBase* result = copy.get();
    mValueCopies.emplace_back(original, std::move(copy));
    return result;
}

bool ChoreAgentInst::ComputeGroupWeights(ChoreResource* resource, AnimationValueInterfaceBase* value,
                                         const float*& weights) {
    weights = UnitBoneWeights;
    if (resource == nullptr || resource->mResourceGroupInclude.empty()) {
        return true;
    }
    const Map<Symbol, float>& include = resource->mResourceGroupInclude;
    const uint32_t kind = value->GetValueKindByte();
    Skeleton* skeleton = mSkeletonLock.IsEmpty() ? nullptr : mSkeletonLock.GetObject();
    if (skeleton != nullptr && (kind == kKind_Joint || kind == kKind_Root)) {
        const int32_t index = skeleton->FindEntryIndex(value->mName);
        // A joint outside the skeleton takes the membership of the agent's extra node of that
        // name; without one it belongs to no group.
        const Map<Symbol, float>* found = nullptr;
        if (index >= 0) {
            found = &skeleton->mEntries[index].mResourceGroupMembership;
        } else if (SkeletonInstance* instance =
                       GetAgent() != nullptr ? SkeletonInstance::Of(GetAgent()) : nullptr) {
            if (SklExtraNodeData* extra = instance->FindOrAddExtraNode(value->mName, false)) {
                found = &extra->mResourceGroupMembership;
            }
        }
        if (found == nullptr) {
            return false;
        }
        const Map<Symbol, float>& membership = *found;
        float total = 0.0f;
        for (const auto& [group, weight] : include) {
            const auto found = membership.find(group);
            if (found != membership.end()) {
                total += weight * found->second;
            }
        }
        if (!(total > 0.0f)) {
            return false;
        }
        if (total < 1.0f) {
            auto table = std::make_unique<WeightTable>();
            table->mSingle = total;
            table->mpWeights = &table->mSingle;
            weights = table->mpWeights;
            mWeightTables.push_back(std::move(table));
        }
        return true;
    }
    if (skeleton != nullptr && kind == kKind_SkeletonPose) {
        const int32_t count = skeleton->mEntries.GetSize();
        if (count <= 0) {
            return false;
        }
        std::vector<float> scratch(static_cast<size_t>(count), 0.0f);
        if (skeleton->mGroupMembers.empty()) {
            for (int32_t joint = 0; joint < count; ++joint) {
                const Map<Symbol, float>& membership = skeleton->mEntries[joint].mResourceGroupMembership;
                float sum = 0.0f;
                for (const auto& [group, weight] : include) {
                    const auto found = membership.find(group);
                    if (found != membership.end()) {
                        sum += weight * found->second;
                    }
                }
                scratch[static_cast<size_t>(joint)] = sum;
            }
        } else {
            for (const auto& [group, weight] : include) {
                const auto found = skeleton->mGroupMembers.find(group);
                if (found == skeleton->mGroupMembers.end()) {
                    continue;
                }
                for (const Skeleton::GroupMember& member : found->second) {
                    if (member.mJointIndex >= 0 && member.mJointIndex < count) {
                        scratch[static_cast<size_t>(member.mJointIndex)] += weight * member.mWeight;
                    }
                }
            }
        }
        bool any = false;
        bool partial = false;
        for (float& weight : scratch) {
            weight = std::clamp(weight, 0.0f, 1.0f);
            any = any || weight > 0.0f;
            partial = partial || weight < 1.0f;
        }
        if (!any) {
            return false;
        }
        if (partial) {
            const size_t padded = (static_cast<size_t>(count) + 3u) & ~size_t{3};
            auto* array = static_cast<float*>(
                ::operator new[](padded * sizeof(float), std::align_val_t{32}, std::nothrow));
            if (array == nullptr) {
                return false;
            }
            std::fill(array, array + padded, 0.0f);
            std::copy(scratch.begin(), scratch.end(), array);
            auto table = std::make_unique<WeightTable>();
            table->mpWeights = array;
            table->mbHeap = true;
            weights = array;
            mWeightTables.push_back(std::move(table));
        }
        return true;
    }
    const uint32_t agentFlags = mpChoreAgent != nullptr ? mpChoreAgent->mFlags.mFlags : 0;
    return (agentFlags & kAgentFlag_PassOtherGroupValues) != 0 || gResourceGroupsPassOtherValues;
}

bool ChoreAgentInst::AddValue(const ChoreResourceSetupContext& context,
                              Ptr<AnimationValueInterfaceBase>& slot) {
    AnimationValueInterfaceBase* value = slot.Get();
    slot = nullptr;
    if (value == nullptr || context.mpController == nullptr) {
        return false;
    }
    const uint32_t kind = value->GetValueKindByte();
    const uint32_t agentFlags = mpChoreAgent != nullptr ? mpChoreAgent->mFlags.mFlags : 0;
    if ((agentFlags & kAgentFlag_NoMover) != 0 &&
        (kind == kKind_Mover || (value->mFlags & kValueFlag_MoverLike) != 0)) {
        return false;
    }
    const Symbol name = value->mName;
    if (IsControlName(name) || kind == kKind_Control) {
        return false;
    }
    ChoreResource* resource = context.mpResource;
    const float* weights = UnitBoneWeights;
    if (!ComputeGroupWeights(resource, value, weights)) {
        return false;
    }
    // The staging of the mover: a blocking value wraps it and takes its place in the mixer (of
    // the blocking track's mixing mode). It is made once the mixer exists, so a refusal leaves
    // the caller's value untouched.
    constexpr uint32_t kModeBits =
        AnimationValueInterfaceBase::eValueFlag_MixMode1 | AnimationValueInterfaceBase::eValueFlag_MixMode2;
    const bool blocked = name == Symbol(kMoverTransformName) && context.mpBlockingValue != nullptr &&
                         value->GetValueClassDescription() == GetMetaClassDescription<Transform>() &&
                         !(kind == kKind_Mover && IsAttachedMover(context));
    uint32_t flags = value->mFlags;
    if (blocked) {
        flags = (flags & ~kModeBits) | (context.mpBlockingValue->mFlags & kModeBits);
    }
    MetaClassDescription* type = value->GetValueClassDescription();
    const bool altMover = resource != nullptr &&
                          (resource->mFlags.mFlags & ChoreResource::kFlag_ControllerFlag10000000) != 0 &&
                          name == Symbol(kMoverTransformName);
    const Symbol mixName = altMover ? Symbol(kAltMoverTransformName) : name;
    const uint32_t mode = flags & kModeBits;
    AnimationValueInterfaceBase* found =
        mAnimation.FindValue(mixName, type, static_cast<int32_t>(kind), mode);
    AnimationMixerBase* mixer = found != nullptr ? found->GetAnimationMixer() : nullptr;
    if (mixer == nullptr) {
        MetaCreateMixerRequest request;
        Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &request);
        // A value type without a mixer is refused.
        if (request.mpResult == nullptr) {
            return false;
        }
        mixer = request.mpResult;
        mixer->mFlags |= flags & ~AnimationValueInterfaceBase::eValueFlag_Owned;
        mixer->mName = mixName;
        if (!mAnimation.AddValue(mixer)) {
            delete mixer;
            return false;
        }
    }
    if (blocked) {
        auto* blocking = new BlockingValue();
        blocking->Init(mpChoreAgent != nullptr ? mpChoreAgent->mAgentName : String(), value,
                       context.mpBlockingValue, context.mpAttachmentValue, context.mpController);
        blocking->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
        value = blocking;
    } else if (name == Symbol(kPathBlockingName) && resource != nullptr &&
               (resource->mFlags.mFlags & ChoreResource::kFlag_PathBlocking) == 0) {
        if (auto* path = dynamic_cast<CompressedPathBlockingValue*>(value)) {
            path->SetController(context.mpController);
        }
    }
    HandleBase transitionMap;
    if (resource != nullptr) {
        if (auto* map = resource->mResourceProperties.GetKeyValue<Handle<TransitionMap>>(
                Symbol(kTransitionMapKey), true)) {
            transitionMap = *map;
        }
    }
    Ptr<AnimationValueInterfaceBase> taken(value);
    mixer->AddMixerValue(context.mpController, taken, transitionMap, weights);
    return true;
}

bool ChoreAgentInst::IsAttachedMover(const ChoreResourceSetupContext& context) const {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    const bool* keepMover =
        set != nullptr ? set->GetKeyValue<bool>(Symbol(kAttachedMoverKey), true) : nullptr;
    if (keepMover == nullptr || *keepMover) {
        return false;
    }
    auto attaches = [](const ChoreAgent* role) {
        return role != nullptr && role->mAttachment.mbDoAttach &&
               !role->mAttachment.mAttachTo.IsEqualNoCase(String("nothing"));
    };
    const ChoreAgent* nested =
        context.mpSubAgentInst != nullptr ? context.mpSubAgentInst->GetChoreAgent() : nullptr;
    return attaches(mpChoreAgent) || attaches(nested);
}

void ChoreAgentInst::DescribeMeta(MetaClassBuilder<ChoreAgentInst>& meta) {
    meta.DefaultObjectFunctions();
}
