// The chore's part in playing: agent instances, the per-resource set-up and the chore as a
// resource of another chore (declared in Chore.h).
#include "GameEngine/Chore/Chore.h"

#include "Animation/KeyframedValue.h"
#include "Animation/KeyframedValueCore.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// A first key nearer to time 0 than this counts as the start key: one at 0.0000005 has its value
// replaced, one at 0.5 gets a new key put in front of it.
constexpr float kFirstKeyTolerance = 0.000001f;
// The tangent mode of the start key taken from the agent.
constexpr int32_t kStartKeyTangentMode = 3;

// For a blocking resource flagged to start where the agent stands: a copy of its mover curve
// whose first key holds the agent's world transform, kept by inst and offered in place of the
// chore's own curve (which other instances share and which is never edited).
void AddAgentStartKey(ChoreAgentInst* inst, ChoreResource* resource) {
    AnimationValueInterfaceBase* found = resource->mControlAnimation.FindValue(
        Symbol(ChoreAgentInst::kMoverTransformName), GetMetaClassDescription<Transform>(),
        static_cast<int32_t>(ChoreAgentInst::kKind_Mover), 0);
    auto* curve = dynamic_cast<KeyframedValue<Transform>*>(found);
    // Without a mover curve, without keys in it or without an agent node there is nothing to
    // anchor, and the chore's own curve stays in use.
    if (curve == nullptr || curve->mSamples.IsEmpty() || inst->GetAgent() == nullptr ||
        !inst->GetAgent()->mpNode) {
        return;
    }
    std::unique_ptr<KeyframedValue<Transform>> copy(static_cast<KeyframedValue<Transform>*>(curve->Clone()));
    if (copy == nullptr) {
        return;
    }
    const Transform& world = inst->GetAgent()->GetWorldTransform();
    Transform start;
    start.mRot = world.mRot;
    start.mTrans = world.mTrans;
    auto& samples = copy->mSamples;
    // Keys at 0.5 and 2.0 become 0, 0.5 and 2.0, so the mover travels from the agent's place to
    // the first authored key. Push appends at the end, hence the sort, and the new key's
    // reciprocal of 1 is only a placeholder until ComputeReciprocals has seen the final order.
    if (std::fabs(samples[0].mTime) > kFirstKeyTolerance) {
        KeyframedValue<Transform>::Sample key;
        key.mTime = 0.0f;
        key.mRecipTimeToNextSample = 1.0f;
        key.mbInterpolateToNextKey = true;
        key.mTangentMode = kStartKeyTangentMode;
        key.mValue = start;
        // On failure the copy is dropped with its unique_ptr and nothing is registered with inst.
        if (samples.Push(key) == nullptr) {
            return;
        }
        std::stable_sort(samples.begin(), samples.end(),
                         [](const auto& left, const auto& right) { return left.mTime < right.mTime; });
        KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(samples.Data()), samples.GetSize(),
                                               sizeof(KeyframedValue<Transform>::Sample));
    } else {
        samples[0].mValue = start;
    }
    // The original curve is passed along as the one this copy stands in for.
    inst->AddValueCopy(curve, std::move(copy));
}

} // namespace

// Master cuts are on by default: without preferences, or without the key in them, the answer is
// true, and only a stored false turns them off.
bool Chore::UseMasterCuts() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    const bool* on = set != nullptr ? set->GetKeyValue<bool>(Symbol(kMasterCutPreference)) : nullptr;
    return on == nullptr || *on;
}

// Returns null without a role or without memory. A null agent is passed on as it is.
ChoreAgentInst* Chore::CreateAgentInst(ChoreAgent* choreAgent, Agent* agent, PlaybackController* controller,
                                       ChoreInst* owner) {
    if (choreAgent == nullptr) {
        return nullptr;
    }
    auto* inst = new (std::nothrow) ChoreAgentInst();
    if (inst == nullptr) {
        return nullptr;
    }
    // Length, agent and owner go in before SetupAgentResources, which reads the owner for its clip
    // filter and the agent for the start key.
    inst->GetAnimation().mLength = mLength;
    inst->SetAgent(choreAgent, agent);
    inst->SetOwner(owner);
    SetupAgentResources(inst, choreAgent, controller);
    return inst;
}

// Gives each resource of the role that passes the filters and its enabled rule a controller of its
// own below the given one, then lets the resource's object and its control animation add
// themselves to inst.
void Chore::SetupAgentResources(ChoreAgentInst* inst, ChoreAgent* choreAgent,
                                PlaybackController* controller) {
    if (inst == nullptr || choreAgent == nullptr) {
        return;
    }
    const ClipResourceFilter* resourceFilter = nullptr;
    if (ChoreInst* owner = inst->GetOwner(); owner != nullptr && owner->GetClipFilter() != nullptr) {
        // A clip filter that has no entry for this role silences the role entirely. When the entry
        // is found but resourceFilter stays null, the role's resources are not narrowed further.
        if (!owner->GetClipFilter()->FindAgentFilter(choreAgent->mAgentName, resourceFilter)) {
            return;
        }
    }
    static const Symbol kTime("time");
    static const Symbol kContribution("contribution");
    const Ptr<PlaybackController> parent(controller);
    for (const int32_t index : choreAgent->mResources) {
        if (!IsValidResourceIndex(index)) {
            continue;
        }
        ChoreResource* resource = GetResource(index);
        if (!resource->mbEnabled) {
            continue;
        }
        // HasEnabledRule is asked first because GetEnabledRule creates the property when it is
        // absent. A missing or empty rule lets the resource play. The conditions are tested here,
        // at set-up, and not again by this method.
        if (resource->HasEnabledRule()) {
            Rule* rule = resource->GetEnabledRule();
            if (rule != nullptr && !rule->IsEmpty() && !rule->TestConditions()) {
                continue;
            }
        }
        if (resourceFilter != nullptr && !resourceFilter->IncludesResource(resource->mResName)) {
            continue;
        }
        Ptr<PlaybackController> own(new PlaybackController());
        if (!own) {
            continue;
        }
        // The resource's length and priority go on its own controller, so resources of one role
        // can differ in both while sharing the parent.
        own->mFlags |= PlaybackController::eFlag_ExternallyDriven;
        own->SetParent(parent);
        own->SetLength(resource->mResLength);
        own->SetPriority(resource->mPriority);
        const uint32_t flags = resource->mFlags.mFlags;
        // Sets or clears the bit, so the resource's choice replaces whatever the new controller
        // starts with. The music flag below is only ever added.
        auto setFlag = [&own](uint32_t bit, bool on) {
            own->mFlags = on ? (own->mFlags | bit) : (own->mFlags & ~bit);
        };
        setFlag(PlaybackController::eFlag_ChangingValuesOnly, resource->mbNoPose);
        own->mName = resource->mResName;
        setFlag(PlaybackController::eControllerFlag_Mirrored,
                (flags & ChoreResource::kFlag_ControllerFlag8000000) != 0);
        setFlag(PlaybackController::eControllerFlag_MoverVelocity,
                (flags & ChoreResource::kFlag_ControllerFlag10000000) != 0);
        if ((flags & ChoreResource::kFlag_ControllerFlag10000) != 0) {
            own->mFlags |= PlaybackController::eFlag_Music;
        }

        Animation& control = resource->mControlAnimation;
        AnimationValueInterfaceBase* time = control.FindValue(kTime, nullptr, 0, 0);
        // A "time" curve that is not a float curve cannot drive the time: the chore's time does.
        if (!inst->AddSyncValue(ChoreAgentInst::eSync_Time, own.Get(), time) && parent) {
            own->SyncTimeToParent();
        }
        if (AnimationValueInterfaceBase* value = control.FindValue(kContribution, nullptr, 0, 0)) {
            inst->AddSyncValue(ChoreAgentInst::eSync_Contribution, own.Get(), value);
        }
        if (AnimationValueInterfaceBase* value =
                control.FindValue(Symbol(ChoreAgentInst::kAdditiveMixName), nullptr, 0, 0)) {
            inst->AddSyncValue(ChoreAgentInst::eSync_Additive, own.Get(), value);
        }

        // Both flags are required. The copy is registered with inst before the operations below
        // run with the same context.
        if ((flags & ChoreResource::kFlag_Blocking) != 0 &&
            (flags & ChoreResource::kFlag_StartFromAgentTransform) != 0) {
            AddAgentStartKey(inst, resource);
        }

        ChoreResourceSetupContext context;
        context.mpAgentInst = inst;
        context.mpResource = resource;
        context.mpController = own.Get();
        context.mpTimeValue = time;
        context.mpBlockingValue = control.FindValue(Symbol(ChoreAgentInst::kMoverTransformName),
                                                    GetMetaClassDescription<Transform>(),
                                                    static_cast<int32_t>(ChoreAgentInst::kKind_Control), 0);
        const Symbol keyedKey(ChoreResource::kKeyedValuesKey);
        PropertySet& properties = resource->mResourceProperties;
        // A value inherited from a parent property set is first made local, so that the pointer
        // put in the context refers to this resource's own copy and not to one shared through the
        // parent.
        if (!properties.ExistKey(keyedKey, false) && properties.ExistKey(keyedKey, true)) {
            properties.MakeKeyLocal(keyedKey);
        }
        if (auto* keyed = properties.GetKeyValue<KeyframedValue<uint64_t>>(keyedKey, true)) {
            context.mpAttachmentValue = static_cast<AnimationValueInterfaceBase*>(keyed);
        }

        if (!resource->mbIsAgentResource && !resource->mhObject.IsEmpty()) {
            void* object = resource->mhObject.GetObject();
            MetaClassDescription* type = resource->mhObject.GetTypeDescription();
            if (object != nullptr && type != nullptr) {
                // Replaces object and type by those of the concrete class, so the comparison with
                // Chore below sees the real class and not just the handle's.
                MetaClassDescription::CastToConcreteObject(type, object, type);
                // A nested chore is swapped for its master cut unless it shares this chore's base.
                // Cuts of the same base chore are played exactly as referenced.
                if (type == GetMetaClassDescription<Chore>() && UseMasterCuts()) {
                    Chore* sub = static_cast<Chore*>(object);
                    if (sub->GetBaseChore() != GetBaseChore()) {
                        object = sub->GetMasterCut();
                    }
                }
                Meta::PerformOperation(object, type, nullptr, MetaOperation_AddToChoreInst, &context);
            }
        }
        // Runs for agent resources too, which have no object of their own and contribute through
        // their control curves alone.
        Meta::PerformOperation(&control, GetMetaClassDescription<Animation>(), nullptr,
                               MetaOperation_AddToChoreInst, &context);
        // inst takes the controller over here, since the local reference ends with this pass of
        // the loop.
        inst->AddResourceController(own);
    }
}

// Plays a chore as a resource of another: builds an inner ChoreInst on the resource's controller,
// binds one role of the nested chore to the outer instance's agent, and feeds the resulting
// animation back into the outer instance through the same operation.
int32_t Chore::MetaAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                  void* userData) {
    auto* sub = static_cast<Chore*>(object);
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (sub == nullptr || context == nullptr || context->mpAgentInst == nullptr ||
        context->mpController == nullptr || context->mpResource == nullptr) {
        return MetaOpResult_Error;
    }
    ChoreAgentInst* outer = context->mpAgentInst;
    ChoreResource* resource = context->mpResource;
    PlaybackController* controller = context->mpController;
    // The lock belongs to the controller, which keeps the nested chore's record held for the
    // resource that plays it.
    if (sub->mpCacheRecord != nullptr) {
        controller->AddResourceLock(sub->mpCacheRecord);
    }
    MetaClassDescription* instType = GetMetaClassDescription<ChoreInst>();
    auto* inner = static_cast<ChoreInst*>(MetaClassDescription::New(instType));
    if (inner == nullptr) {
        return MetaOpResult_Failed;
    }
    // Once added, the inner instance is owned by the controller and goes with its object data.
    // Only when adding fails must it be deleted here.
    if (!controller->AddObjData(instType, Symbol(), inner)) {
        MetaClassDescription::Delete(instType, inner);
        return MetaOpResult_Failed;
    }
    inner->SetChore(sub->mpCacheRecord != nullptr ? Handle<Chore>(sub->mpCacheRecord) : Handle<Chore>());
    inner->SetController(Ptr<PlaybackController>(controller));
    // The parent link lets RemapName climb from the nested chore to the enclosing instances.
    inner->SetParent(outer->GetOwner());
    inner->SetClipFilter(resource->GetClipFilter());

    ChoreAgent* role = outer->GetChoreAgent();
    if (role == nullptr) {
        return MetaOpResult_Succeed;
    }
    // Picks the nested role: the outer role's name goes through the resource's remap, and a name
    // the nested chore lacks falls back to its "default" role. With the entry "Hero" to "Guard",
    // outer role "Hero" looks for "Guard", then for "default".
    String name = role->mAgentName;
    const Map<String, String>* remap = resource->GetAgentRemap();
    if (remap != nullptr) {
        const auto found = remap->find(name);
        if (found != remap->end()) {
            name = found->second;
        }
    }
    int32_t index = sub->FindAgentIndex(Symbol(name));
    if (index < 0) {
        index = sub->FindAgentIndex(Symbol("default"));
    }
    ChoreAgent* subRole = sub->GetAgent(index);
    // No matching role, or one disabled by its rule, is a success: the nested chore simply has no
    // part for this agent.
    if (subRole == nullptr) {
        return MetaOpResult_Succeed;
    }
    if (!subRole->mAgentEnabledRule.IsEmpty() && !subRole->mAgentEnabledRule.TestConditions()) {
        return MetaOpResult_Succeed;
    }
    ChoreInst::Remap subRemap;
    if (remap != nullptr) {
        // Keys are translated one level through the outer instance's remap, values are kept. If
        // the resource maps "A" to "B" and the outer instance maps "A" to "C", the nested remap
        // holds "C" to "B". When two keys translate to the same name, the entry visited later
        // wins.
        for (const auto& [from, to] : *remap) {
            const String key =
                outer->GetOwner() != nullptr ? outer->GetOwner()->RemapName(from, false) : from;
            subRemap[key] = to;
        }
    }
    ChoreAgentInst* subInst =
        inner->CreateAgentInst(subRole, outer->GetAgent(), subRemap.empty() ? nullptr : &subRemap);
    if (subInst == nullptr) {
        return MetaOpResult_Succeed;
    }
    // The copy still names the outer agent instance as the target and adds the nested one beside
    // it, leaving the caller's context untouched.
    ChoreResourceSetupContext nested = *context;
    nested.mpSubAgentInst = subInst;
    if (ChoreAgentInst* bound = inner->FindAgentInstByAgent(outer->GetAgent())) {
        Meta::PerformOperation(&bound->GetAnimation(), GetMetaClassDescription<Animation>(), nullptr,
                               MetaOperation_AddToChoreInst, &nested);
    }
    return MetaOpResult_Succeed;
}
