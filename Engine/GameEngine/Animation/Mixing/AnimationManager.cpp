/*
 * Binds playing animations to an agent and writes their mixed values into its properties.
 * AddAnimation hands each value to the hook for its kind or, for property values, to a mixer kept
 * per key; UpdateAll later runs every manager, which calls the update hooks and applies those
 * mixers to the runtime and transient property sets. A controller stays in the manager's set until
 * its done callback, the agent's destruction or the manager's own releases it, and mixers left
 * without entries go with it. All managers sit in one global list, which also lets a cleared
 * animation be taken out of every mixer before its values are freed.
 */
#include "GameEngine/Animation/Mixing/AnimationManager.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/LuaAnimatedValueBase.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {

// Intrusive list: the links are in the managers themselves, which join at the tail when
// constructed and leave when destroyed. UpdateAll therefore visits them in order of construction.
struct ManagerList {
    AnimationManager* mpFirst = nullptr;
    AnimationManager* mpLast = nullptr;
};

ManagerList& Managers() {
    // Built on first use, so a manager constructed during static initialization still finds a
    // list.
    static ManagerList list;
    return list;
}

AnimationManager::Hooks& ManagerHooks() {
    static AnimationManager::Hooks hooks;
    return hooks;
}

// The animations ClearAnimation set aside inside a mixing pass, each holding the values and
// blocks of one emptied animation until FlushClearedAnimations (main thread). Never destroyed:
// values must not go during static destruction, when the script references they hold may
// already be gone.
std::vector<Animation*>& ClearedAnimations() {
    static auto* cleared = new std::vector<Animation*>();
    return *cleared;
}

// Values up to this size are copied into the scratch buffer beside their computed value.
constexpr uint32_t kScratchValueBytes = 1024;
constexpr uint32_t kScratchRecordBytes = 1040;
// The level of the values of a property-write event.
constexpr int32_t kPropertyWriteLogLevel = 10;
// How often the destructor tries to end a controller that stays bound.
constexpr int32_t kMaxStuckKills = 10;

uint32_t KindOf(const AnimationValueInterfaceBase* value) {
    return value->GetValueKindByte();
}

// Whether a mixer of mixerType may drive a key of keyType.
bool MixerFitsKey(MetaClassDescription* mixerType, MetaClassDescription* keyType) {
    // The mixer computes into storage made for the key's type, so a mismatch must be refused
    // before anything is computed. Besides equal types, an int32_t mixer may drive an enumeration
    // key.
    if (mixerType == nullptr || keyType == nullptr) {
        return false;
    }
    const uint32_t keyFlags = keyType->mFlags.load(std::memory_order_relaxed);
    if ((keyFlags & 0x200u) != 0 || mixerType == keyType) {
        return true;
    }
    return mixerType == GetMetaClassDescription<int32_t>() && (keyFlags & MetaFlag_Enumeration) != 0;
}

} // namespace

// Replaces the whole table. A null entry turns its consumer off: AddAnimation drops the flag of a
// missing skeleton, mover or mesh hook, and the other calls are skipped.
void AnimationManager::SetHooks(const Hooks& hooks) {
    ManagerHooks() = hooks;
}

const AnimationManager::Hooks& AnimationManager::GetHooks() {
    return ManagerHooks();
}

AnimationManager::AnimationManager() {
    ManagerList& list = Managers();
    // Reads the old tail before it is replaced; in an empty list this is null and the new manager
    // becomes the head as well.
    mpPrevManager = list.mpLast;
    (list.mpLast != nullptr ? list.mpLast->mpNextManager : list.mpFirst) = this;
    list.mpLast = this;
}

// The copy shares agent and controllers but takes no mixers and registers no done callbacks. With
// mbBindsControllers false its destructor just drops the references, so destroying a copy never
// stops what the source is playing.
AnimationManager::AnimationManager(const AnimationManager& other)
    : mpAgent(other.mpAgent), mNameSet(other.mNameSet), mpControllers(other.mpControllers),
      mbLogsEvents(other.mbLogsEvents), mbBindsControllers(false) {
    ManagerList& list = Managers();
    mpPrevManager = list.mpLast;
    (list.mpLast != nullptr ? list.mpLast->mpNextManager : list.mpFirst) = this;
    list.mpLast = this;
}

// Leaves the global list first, so that nothing walking the managers during the kills below
// reaches this one.
AnimationManager::~AnimationManager() {
    ManagerList& list = Managers();
    (mpPrevManager != nullptr ? mpPrevManager->mpNextManager : list.mpFirst) = mpNextManager;
    (mpNextManager != nullptr ? mpNextManager->mpPrevManager : list.mpLast) = mpPrevManager;
    mpPrevManager = mpNextManager = nullptr;
    if (!mbBindsControllers) {
        mpControllers.clear();
        return;
    }
    int32_t stuck = 0;
    size_t lastSize = mpControllers.size();
    while (!mpControllers.empty() && stuck <= kMaxStuckKills) {
        // Holds a reference of its own, because the release erases the set's reference while the
        // controller is still in use here.
        Ptr<PlaybackController> controller = *mpControllers.begin();
        controller->Stop();
        controller->Kill(); // its done callbacks release it here
        // An unchanged size means that no callback released the controller. It is then released by
        // hand, and the count of such cases bounds the loop.
        if (mpControllers.size() == lastSize) {
            ReleaseController(controller.Get());
            ++stuck;
        }
        lastSize = mpControllers.size();
    }
    // The maps own their mixers through plain pointers, so clearing a map without these deletes
    // would leak them.
    for (PropertyValueMap* map : {&mRuntimePropertyValues, &mTransientPropertyValues}) {
        for (auto& [key, entry] : *map) {
            delete entry.mpMixer;
        }
        map->clear();
    }
    mpControllers.clear();
}

// The manager lives among the objects of the agent's node, so an agent without a node has none.
// The agent is filled in on the first successful call, and until then AddAnimation and Update do
// nothing.
AnimationManager* AnimationManager::Get(Agent* agent, bool create) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    AnimationManager* manager = agent->mpNode->GetAnimationManager(Symbol(), create);
    if (manager != nullptr && manager->mpAgent == nullptr) {
        manager->mpAgent = agent;
    }
    return manager;
}

AnimationManager* ObjOwner::GetAnimationManager(const Symbol& name, bool create) {
    MetaClassDescription* type = GetMetaClassDescription<AnimationManager>();
    ObjData* empty = nullptr;
    for (ObjData* entry = mpFirst; entry != nullptr; entry = entry->mpNext) {
        if (entry->mpType == type && entry->mName == name) {
            if (entry->mpObject != nullptr) {
                return static_cast<AnimationManager*>(entry->mpObject);
            }
            empty = entry;
            break;
        }
    }
    // An entry without an object counts as not found when nothing may be created.
    if (!create) {
        return nullptr;
    }
    if (empty != nullptr) {
        // The empty entry ends every search, so the manager is made into it: a manager appended
        // behind it would never be found again, and each later call would make another.
        empty->mpObject = MetaClassDescription::New(type);
        return static_cast<AnimationManager*>(empty->mpObject);
    }
    return static_cast<AnimationManager*>(CreateObjData(type, name));
}

// Releases the controllers while mpAgent is still set, since the removal hooks are called only
// with an agent. Clearing it afterwards turns later calls to Update and AddAnimation into no-ops,
// although the manager itself lives on.
void AnimationManager::OnAgentDestroyed(Agent* agent) {
    AnimationManager* manager = Get(agent, false);
    if (manager == nullptr) {
        return;
    }
    while (!manager->mpControllers.empty()) {
        Ptr<PlaybackController> controller = *manager->mpControllers.begin();
        // Erases the controller from the set, which is what ends this loop, and removes the done
        // callback, so the Kill that follows does not come back here.
        manager->OnControllerDone(controller.Get());
        controller->Kill();
    }
    manager->mpAgent = nullptr;
}

// Runs one stage for all managers; flags name the consumers that are due in it.
void AnimationManager::UpdateAll(uint32_t flags) {
    // Values emptied out of an animation inside a pass (of this stage or of a later one of the
    // frame before) go outside every pass: before the managers mix and once they are done.
    FlushClearedAnimations();
    for (AnimationManager* manager = Managers().mpFirst; manager != nullptr;
         manager = manager->mpNextManager) {
        manager->Update(flags);
    }
    FlushClearedAnimations();
}

// Empties an animation whose values may still be held by mixers. Inside a mixing pass those
// entries may be in use, so the contents are moved aside and freed later; outside one they are
// unlinked at once. False means that the animation was null or the holder could not be allocated,
// and nothing was changed.
bool AnimationManager::ClearAnimation(Animation* animation) {
    if (animation == nullptr) {
        return false;
    }
    if (LuaAnimatedValueBase::IsComputing()) {
        // The move takes the values and both blocks; the emptied animation keeps its name.
        auto* aside = new (std::nothrow) Animation(std::move(*animation));
        if (aside == nullptr) {
            return false;
        }
        ClearedAnimations().push_back(aside);
    } else {
        // Unlinking comes before Clear, because the entries are found by the addresses of the
        // values that Clear lets go.
        RemoveFromMixers(*animation);
    }
    animation->Clear();
    return true;
}

// Must run outside a mixing pass. Each animation leaves the list before it is handled, and its
// values leave the mixers before the delete drops them.
void AnimationManager::FlushClearedAnimations() {
    std::vector<Animation*>& cleared = ClearedAnimations();
    while (!cleared.empty()) {
        Animation* animation = cleared.back();
        cleared.pop_back();
        RemoveFromMixers(*animation);
        delete animation;
    }
}

// Goes through every controller in the global list, not just those of one manager, since an
// animation's values can be bound on several agents.
void AnimationManager::RemoveFromMixers(const Animation& animation) {
    std::vector<const AnimationValueInterfaceBase*> values;
    values.reserve(static_cast<size_t>(animation.mValues.GetSize()));
    for (const Ptr<AnimationValueInterfaceBase>& slot : animation.mValues) {
        if (slot) {
            values.push_back(slot.Get());
        }
    }
    // Spares the walk over all controllers and managers when there is nothing to remove.
    if (values.empty()) {
        return;
    }
    // Sorted by address so that each mixer entry costs a binary search: among 1000 values about 10
    // comparisons instead of up to 1000.
    std::sort(values.begin(), values.end());
    // A controller's entries are gathered before any goes: removing one unlinks it from the list.
    std::vector<std::pair<AnimationMixerBase*, const AnimationValueInterfaceBase*>> held;
    for (PlaybackController* controller = PlaybackController::GetFirst(); controller != nullptr;
         controller = controller->GetNextInList()) {
        held.clear();
        for (AnimationMixerValueInfo* entry = controller->GetFirstMixerValue(); entry != nullptr;
             entry = entry->mpNextInController) {
            if (std::binary_search(values.begin(), values.end(), entry->mpValue)) {
                held.emplace_back(entry->mpMixer, entry->mpValue);
            }
        }
        // This only takes entries out of the mixers; emptied ones are deleted after the last
        // controller, so the mixer pointers gathered above stay usable throughout.
        for (const auto& [mixer, value] : held) {
            mixer->RemoveMixerValue(controller, value);
        }
    }
    for (AnimationManager* manager = Managers().mpFirst; manager != nullptr;
         manager = manager->mpNextManager) {
        manager->DropEmptyPropertyValues();
    }
}

// Offers each value to the consumers enabled in flags and returns 1 if a skeleton, mover, mesh or
// style hook took at least one. Property bindings do not count, so an animation with nothing but
// property values returns 0.
int32_t AnimationManager::AddAnimation(const Ptr<PlaybackController>& controllerIn, Animation* animation,
                                       uint32_t flags, const HandleBase& transitionMap) {
    Ptr<PlaybackController> controller = controllerIn;
    if (!controller || animation == nullptr || mpAgent == nullptr) {
        return 0;
    }
    // A controller without a scene takes the agent's; one that already has a scene keeps it.
    if (controller->GetScene() == nullptr && mpAgent->mpScene) {
        controller->SetScene(mpAgent->mpScene.Get());
    }
    const Hooks& hooks = ManagerHooks();
    if (hooks.mpSkeletonAddValue == nullptr) {
        flags &= ~eConsumer_Skeleton;
    }
    if (hooks.mpMoverAddValue == nullptr) {
        flags &= ~eConsumer_Mover;
    }
    if (hooks.mpMeshAddValue == nullptr) {
        flags &= ~eConsumer_Mesh;
    }
    // The set tells a new controller from a known one. Adding a second animation with the same
    // controller binds its values but registers no second done callback.
    const bool inserted = mpControllers.insert(controller).second;
    if (inserted && animation->mpCacheEntry != nullptr) {
        controller->AddResourceLock(animation->mpCacheEntry);
    }
    int32_t result = 0;
    for (const Ptr<AnimationValueInterfaceBase>& slot : animation->mValues) {
        AnimationValueInterfaceBase* value = slot.Get();
        if (value == nullptr) {
            continue;
        }
        // The kind selects at most one of skeleton, mover, mesh and properties. The style test
        // looks at a flag instead and has no consumer bit, so a value can reach the style hook in
        // addition to its own consumer.
        const uint32_t kind = KindOf(value);
        if ((flags & eConsumer_Skeleton) != 0 && (kind == 3 || kind == 8 || kind == 9) &&
            hooks.mpSkeletonAddValue(mpAgent, controller.Get(), value, transitionMap)) {
            result = 1;
        }
        if ((flags & eConsumer_Mover) != 0 && kind == 4 &&
            hooks.mpMoverAddValue(mpAgent, controller.Get(), value, transitionMap)) {
            result = 1;
        }
        if ((flags & eConsumer_Mesh) != 0 && kind >= 16 && kind <= 31 &&
            hooks.mpMeshAddValue(mpAgent, controller.Get(), value, transitionMap)) {
            result = 1;
        }
        if ((value->mFlags & AnimationValueInterfaceBase::eValueFlag_StyleValue) != 0 &&
            hooks.mpStyleAddValue != nullptr &&
            hooks.mpStyleAddValue(mpAgent, controller.Get(), value, transitionMap)) {
            result = 1;
        }
        if ((flags & eConsumer_Properties) != 0 && kind == 5) {
            BindPropertyValue(controller.Get(), value, transitionMap);
        }
    }
    // Registered once per controller, matching the single removal in ReleaseController.
    if (inserted) {
        controller->mDoneCallbacks.AddCallback(MakeMethodDelegate(this, &AnimationManager::OnControllerDone));
    }
    return result;
}

// Adds the value to the mixer of the property with its name, making key and mixer on demand. False
// means that nothing was bound: the value is owned, the agent has no such property, or no mixer
// exists for the type.
bool AnimationManager::BindPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                         const HandleBase& transitionMap) {
    // The mixer borrows the value: it stays the animation's. Ownership flags never come from a
    // file; an engine-made value its entry would own is not handed over from an animation,
    // which owns it too.
    if ((value->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned) != 0) {
        return false;
    }
    PropertySet* agentProps = mpAgent->GetAgentProps();
    const Symbol& name = value->mName;
    if (agentProps == nullptr) {
        return false;
    }
    // The refresh may supply the missing key, so the property set is fetched again and the key
    // looked up a second time before giving up.
    if (!agentProps->ExistKey(name, true)) {
        const Hooks& hooks = ManagerHooks();
        if (hooks.mpRefreshMeshProperties == nullptr) {
            return false;
        }
        hooks.mpRefreshMeshProperties(mpAgent);
        agentProps = mpAgent->GetAgentProps();
        if (agentProps == nullptr || !agentProps->ExistKey(name, true)) {
            return false;
        }
    }
    // This flag alone decides between the two property sets, and the map chosen below must match,
    // because Update pairs each map with its own set.
    const bool transient = (value->mFlags & AnimationValueInterfaceBase::eValueFlag_MixMode2) != 0;
    PropertySet* target = transient ? &mpAgent->GetTransientProps() : mpAgent->GetRuntimeProps();
    if (target == nullptr || target->MakeKeyLocal(name) == nullptr) {
        return false;
    }
    // Done before the value is bound, so the runtime location already reflects where the node
    // stands when the transient value is first mixed.
    if (transient && name == Scene::kKeyStartLocation) {
        RebaseRuntimeLocation();
    }
    PropertyValueMap& map = transient ? mTransientPropertyValues : mRuntimePropertyValues;
    // One mixer serves all controllers that animate the key, so overlapping animations are blended
    // instead of overwriting each other. The first value bound determines the mixer's type.
    auto found = map.find(name);
    if (found == map.end()) {
        MetaCreateMixerRequest request;
        Meta::PerformOperation(nullptr, value->GetValueClassDescription(), nullptr,
                               MetaOperation_CreateAnimMixer, &request);
        if (request.mpResult == nullptr) {
            return false;
        }
        request.mpResult->mName = name;
        found = map.emplace(name, AnimatedPropertyValue{request.mpResult}).first;
    }
    AnimationMixerBase* mixer = found->second.mpMixer;
    Ptr<AnimationValueInterfaceBase> borrowed(value);
    mixer->AddMixerValue(controller, borrowed, transitionMap, UnitBoneWeights);
    // Makes the next result with a weight above 0 be written even if it equals the stored value.
    mixer->mFlags |= AnimationValueInterfaceBase::eValueFlag_ForceWrite;
    return true;
}

// Takes over the existing location and replaces only its initial local transform, so whatever else
// the location holds is kept.
void AnimationManager::RebaseRuntimeLocation() {
    PropertySet* runtime = mpAgent->GetRuntimeProps();
    if (runtime == nullptr || !mpAgent->mpNode) {
        return;
    }
    // A key of another type leaves the default location (no anchor).
    LocationInfo location;
    if (const LocationInfo* current = runtime->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true)) {
        location = *current;
    }
    location.SetInitialLocalTransform(mpAgent->mpNode->GetLocalTransform());
    runtime->SetKeyValue(Scene::kKeyStartLocation, location);
}

// Names need not be unique: the first match in the set's order wins, and null means there is none.
Ptr<PlaybackController> AnimationManager::FindController(const Symbol& name) const {
    for (const Ptr<PlaybackController>& controller : mpControllers) {
        if (controller->mName == name) {
            return controller;
        }
    }
    return nullptr;
}

// Undoes all that AddAnimation set up for the controller. The caller must hold its own reference,
// because the erase at the end may drop the last other one.
void AnimationManager::ReleaseController(PlaybackController* controller) {
    const Hooks& hooks = ManagerHooks();
    if (hooks.mpRemoveController != nullptr && mpAgent != nullptr) {
        hooks.mpRemoveController(mpAgent, controller);
    }
    if (hooks.mpMeshRemoveController != nullptr && mpAgent != nullptr) {
        hooks.mpMeshRemoveController(mpAgent, controller);
    }
    // Both maps are searched because one controller can drive runtime and transient properties at
    // once.
    for (PropertyValueMap* map : {&mRuntimePropertyValues, &mTransientPropertyValues}) {
        for (auto& [key, entry] : *map) {
            entry.mpMixer->RemoveMixerValues(controller);
        }
    }
    DropEmptyPropertyValues();
    // The delegate is built anew from the same object and method, which is how the registered one
    // is identified.
    controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &AnimationManager::OnControllerDone));
    mpControllers.erase(Ptr<PlaybackController>(controller));
}

// A mixer goes only when it has neither active nor pending entries; with 0 active and 1 pending it
// stays. A transient key is removed with its mixer, while a runtime key stays in the set with the
// value it has.
void AnimationManager::DropEmptyPropertyValues() {
    for (const bool transient : {false, true}) {
        PropertyValueMap& map = transient ? mTransientPropertyValues : mRuntimePropertyValues;
        for (auto it = map.begin(); it != map.end();) {
            AnimationMixerBase* mixer = it->second.mpMixer;
            if (mixer->GetActiveCount() == 0 && mixer->GetPendingCount() == 0) {
                if (transient && mpAgent != nullptr) {
                    mpAgent->GetTransientProps().RemoveKey(it->first);
                }
                delete mixer;
                // erase returns the following entry, so the iterator stays valid; the key must be
                // used before this point.
                it = map.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void AnimationManager::OnControllerDone(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    // Keeps the controller alive past its release, since the style hook still receives it.
    Ptr<PlaybackController> hold(controller);
    ReleaseController(controller);
    const Hooks& hooks = ManagerHooks();
    if (hooks.mpStyleControllerDone != nullptr && mpAgent != nullptr) {
        hooks.mpStyleControllerDone(mpAgent, controller);
    }
}

// Applies the stages named in flags, in the order skeleton, mesh, properties. A hidden agent skips
// only the skeleton, and an inactive scene skips everything.
void AnimationManager::Update(uint32_t flags) {
    if (mpAgent == nullptr || !mpAgent->mpScene || !mpAgent->mpScene->IsActive()) {
        return;
    }
    const Hooks& hooks = ManagerHooks();
    if ((flags & eConsumer_Skeleton) != 0 && !mpAgent->mbHidden && hooks.mpUpdateSkeleton != nullptr) {
        hooks.mpUpdateSkeleton(mpAgent);
    }
    if ((flags & eConsumer_Mesh) != 0 && hooks.mpUpdateMesh != nullptr) {
        hooks.mpUpdateMesh(mpAgent);
    }
    if ((flags & eConsumer_Properties) != 0) {
        PropertySet* runtime = mpAgent->GetRuntimeProps();
        if (runtime != nullptr) {
            // Runtime values go first: the transient pass also looks its keys up in the runtime
            // set, so it starts from what was just written there.
            ApplyPropertyValues(runtime, runtime, mRuntimePropertyValues);
            ApplyPropertyValues(&mpAgent->GetTransientProps(), runtime, mTransientPropertyValues);
        }
    }
}

// Computes each mixer's result and writes it to target, starting from the key's present value in
// lookup. A key that is missing, empty or of an unsuitable type is passed over without stopping
// the rest.
void AnimationManager::ApplyPropertyValues(PropertySet* target, PropertySet* lookup, PropertyValueMap& map) {
    for (auto& [key, entry] : map) {
        AnimationMixerBase* mixer = entry.mpMixer;
        PropertySet::KeyInfo* info = nullptr;
        lookup->GetKeyInfo(key, &info, nullptr, PropertySet::eKeyMode_Inherit);
        if (info == nullptr || info->mValue.IsEmpty()) {
            continue;
        }
        MetaClassDescription* type = info->mValue.GetType();
        // A key whose type does not fit its mixer is left alone; the other keys still update.
        if (!MixerFitsKey(mixer->GetValueClassDescription(), type) || type->mClassSize > kScratchValueBytes) {
            continue;
        }
        // Both buffers live on the stack, so a value that fits costs no allocation for its copy;
        // the size check above is what makes the copy fit.
        alignas(16) unsigned char current[kScratchValueBytes];
        alignas(16) unsigned char recordBuffer[kScratchRecordBytes];
        // A properly constructed copy, so every path from here on must destroy it, including the
        // early continue below.
        MetaClassDescription::CopyConstruct(type, current, info->mValue.GetValuePtr());
        MetaCreateComputedValueRequest request;
        request.mpReserved = current;
        request.mpBuffer = recordBuffer;
        request.mBufferSize = sizeof(recordBuffer);
        Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateComputedValue, &request);
        ComputedValueBase* computed = request.mpResult;
        if (computed == nullptr) {
            MetaClassDescription::Destroy(type, current);
            continue;
        }
        const float one = 1.0f;
        // The record (a ComputedValue<T>) starts at its mValue.
        mixer->ComputeValue(computed->GetValuePtr(), nullptr, 0.0f, &one);
        // At a weight of 1 or more the computed value is used as it stands. At 0.25, say, it is
        // applied through CopyValueTo onto the copy of the present value, and at 0 nothing is
        // written.
        const float weight = computed->GetWeight();
        const void* result = current;
        if (weight >= 1.0f) {
            result = computed->GetValuePtr();
        } else if (weight > 0.0f) {
            computed->CopyValueTo(current, 1.0f);
        }
        bool write = weight > 0.0f;
        if (write && (mixer->mFlags & AnimationValueInterfaceBase::eValueFlag_ForceWrite) == 0) {
            // Only a key held by target itself can save the write. An equal value that is merely
            // inherited does not count, so the key still becomes local.
            PropertySet::KeyInfo* own = target->FindOwnKeyInfo(key);
            if (own != nullptr && own->mValue.GetType() == type) {
                MetaEquivalence equivalence;
                equivalence.mpOther = result;
                Meta::PerformOperation(own->mValue.GetValuePtr(), type, nullptr, MetaOperation_Equivalence,
                                       &equivalence);
                write = !equivalence.mbEqual;
            }
        }
        if (write) {
            PropertySet::KeyInfo* own = target->MakeKeyLocal(key);
            if (own != nullptr) {
                own->SetValue(target, result, type);
            }
            // Cleared only after a write, so a forced write that met a weight of 0 stays due for a
            // later pass.
            mixer->mFlags &= ~AnimationValueInterfaceBase::eValueFlag_ForceWrite;
            if (mbLogsEvents) {
                LogPropertyWrite(*mixer);
            }
        }
        // A holder in the caller's buffer is only destroyed.
        if (static_cast<void*>(computed) == static_cast<void*>(recordBuffer)) {
            computed->~ComputedValueBase();
        } else {
            // A record placed elsewhere was allocated for this request and is freed here.
            delete computed;
        }
        MetaClassDescription::Destroy(type, current);
    }
}

// Called only from Update's property stage, which has already checked that there is an agent.
void AnimationManager::LogPropertyWrite(AnimationMixerBase& mixer) const {
    EventLog::BeginEvent("Engine/GameEngine/AnimationManager", 219);
    EventLog::AddDataAgent(mpAgent->mNameSymbol, kPropertyWriteLogLevel);
    // The controllers that made the value, strongest group first, until their shares cover it.
    float left = 1.0f;
    // With contributions of 0.6, 0.4 and 0.2 the first two are logged and the third is not, as
    // nothing is left for it. The small threshold absorbs rounding in the subtractions.
    for (AnimationMixerValueInfo* entry = mixer.GetFirstActive(); entry != nullptr && left > 0.0001f;
         entry = entry->mpNext) {
        const PlaybackController* controller = entry->mpController.Get();
        if (controller->mEffectiveContribution > 0.0f) {
            EventLog::AddDataController(controller->mName, kPropertyWriteLogLevel);
            left -= controller->mEffectiveContribution;
        }
    }
    EventLog::EndEvent();
}

// Exposes three members to reflection; the mixer maps and the links of the global list are left
// out, as they belong to the running instance.
void AnimationManager::DescribeMeta(MetaClassBuilder<AnimationManager>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&AnimationManager::mpAgent>("mpAgent")
        .Member<&AnimationManager::mpControllers>("mpControllers")
        .Member<&AnimationManager::mbLogsEvents>("mbLogsEvents");
}
