/*
 * Runs one particle emitter on an agent: it follows property keys, starts and stops emission, and
 * on an update places the emitter and decides whether to spawn. SetupAgent creates it, Attach
 * gives it a shared block and a manager, and RegisterKeys binds the setters, which need that
 * block. Setters write to the emitter, the block or the bucket description, and most description
 * changes drop the bucket. Agents named by keys are marked dirty and looked up later in
 * ResolveAgents. Advance resolves them, moves the transform, applies property connections and ends
 * in Spawn. Detach undoes Attach and may be repeated.
 */
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "PlatformClock.h"
#include "Render/Frame/RenderConfig.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// The cast keeps the low 32 bits of the counter, the part that changes fastest, so two starts
// close together still get different seeds.
uint32_t EmitterClockSeed() {
    return static_cast<uint32_t>(PlatformQueryPerformanceCounter());
}

} // namespace

ParticleEmitter::ParticleEmitter() {
    // Validate checks that the list link names its own emitter, so both constructors set it before
    // the emitter can enter a manager's list.
    mpOwner = this;
}

// Copies the bucket description and nothing else. The copy starts detached: its list link is
// fresh, it has no agent, manager or block, and it needs its own Attach before it can emit.
ParticleEmitter::ParticleEmitter(const ParticleEmitter& other)
    : NodeListener(), ParticleMemberLink<ParticleEmitter>(), mBucketDesc(other.mBucketDesc) {
    mpOwner = this;
    // Settings only: the copy shares no block, so the description's references go.
    mBucketDesc.mpLocalSpace = nullptr;
    mBucketDesc.mpExclusive = nullptr;
}

ParticleEmitter::~ParticleEmitter() {
    Detach();
}

void ParticleEmitter::DescribeMeta(MetaClassBuilder<ParticleEmitter>& meta) {
    meta.DefaultObjectFunctions();
}

// Answers null for a null agent and for an agent without a node, so callers such as DriveEffect
// can test the result alone.
ParticleEmitter* ParticleEmitter::Of(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<ParticleEmitter>(Symbol(), false);
}

// Puts an emitter on an agent whose properties descend from one of the two module files. Agents
// without a node or properties, or with neither parent, are left alone.
void ParticleEmitter::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    const Handle<PropertySet>& materialFile =
        AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_MaterialParticleEmitter);
    // The material module is tested first and wins when the agent has both parents. The flag later
    // selects which key list RegisterKeys binds, so it has to be settled before Attach.
    const bool material = !materialFile.IsEmpty() && props->IsMyParent(materialFile, true);
    if (!material && (moduleFile.IsEmpty() || !props->IsMyParent(moduleFile, true))) {
        return;
    }
    auto* emitter =
        static_cast<ParticleEmitter*>(MetaClassDescription::New(GetMetaClassDescription<ParticleEmitter>()));
    if (emitter == nullptr) {
        return;
    }
    emitter->Attach(agent, agent->GetAgentPropsHandle(), material);
    // Attach comes before the node takes the emitter. If the node refuses it, the emitter is
    // deleted here, and its destructor runs Detach, which takes back the callbacks, the listener
    // and the manager entry that Attach made.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<ParticleEmitter>(), Symbol(), emitter)) {
        MetaClassDescription::Delete(GetMetaClassDescription<ParticleEmitter>(), emitter);
        return;
    }
    // Attach has already stored the agent's visibility. While that still matches, this call sets
    // just the block's draw flag and leaves the enabled state alone.
    emitter->SetAgentVisible(!agent->mbHidden);
    emitter->NodeParentChanged();
}

// Turns a detached emitter into a running one. An agent without a node or scene changes nothing,
// not even an earlier attachment. Otherwise the old attachment is dropped first, so attaching
// twice leaves one manager entry and one set of callbacks.
void ParticleEmitter::Attach(Agent* agent, const Handle<PropertySet>& props, bool material) {
    if (agent == nullptr || !agent->mpNode || agent->mpScene.Get() == nullptr) {
        return;
    }
    Detach();
    // new takes the block from the blocks' pool (ParticleSharedParams::MakePool), which answers
    // null when it can have no new page: the emitter then stays detached and does nothing.
    auto* shared = new ParticleSharedParams();
    if (shared == nullptr) {
        return;
    }
    mpScene = agent->mpScene;
    ParticleManager* manager = mpScene->GetParticleManager();
    mpManager = manager;
    mpAgent = agent;
    // The emitter is listed and listening before its keys are bound, because RegisterKeys comes
    // last and its setters already reach for the agent, the block and the quality level.
    manager->AddEmitter(*this);
    mbTransformDirty = true;
    agent->mpNode->AddListener(this);

    mpShared = shared;
    mpShared->mpEmitter = this;
    mBucketDesc.mQualityLevel = manager->GetQualityLevel();

    mhAgentProps = agent->GetAgentPropsHandle();
    // An emitter without a property set of its own follows the agent's. The same fallback is taken
    // below when the given handle names a set that yields no object.
    mhEmitterProps = props.IsEmpty() ? mhAgentProps : props;
    PropertySet* emitterProps = mhEmitterProps.GetObject();
    PropertySet* agentProps = mhAgentProps.GetObject();
    if (emitterProps == nullptr) {
        mhEmitterProps = mhAgentProps;
        emitterProps = agentProps;
    }
    mbUsesEmitterProps = emitterProps != agentProps;
    mbAgentVisible = !agent->mbHidden;
    RegisterKeys(agentProps, emitterProps, material);
}

// Binds visibility on the agent's properties and the other keys on the emitter's, which may be the
// same set. The bound setters are then run once, so the emitter takes over the values that the set
// holds now.
void ParticleEmitter::RegisterKeys(PropertySet* agentProps, PropertySet* emitterProps, bool material) {
    if (agentProps != nullptr) {
        agentProps->AddKeyCallback(EngineNames::kRuntimeVisibleSymbol,
                                   MakeMethodDelegate(this, &ParticleEmitter::SetAgentVisible), true);
    }
    if (emitterProps == nullptr) {
        return;
    }
    PropertySet& props = *emitterProps;
    // The one point where keys start to be followed: every key setter below relies on it, as
    // do the update's phases (Attach made the block; Detach removes the callbacks first).
    ENGINE_CHECK(mpShared != nullptr, "an emitter follows its keys only while it holds its block");
    using E = ParticleEmitter;
    using S = ParticleSharedParams;
    using D = ParticleBucketDesc;
    using namespace ParticleEmitterKeys;
    if (material) {
        PARTICLE_EMITTER_MATERIAL_KEYS(PROPERTY_KEY_BIND)
    } else {
        PARTICLE_EMITTER_SPRITE_KEYS(PROPERTY_KEY_BIND)
    }
    PARTICLE_EMITTER_KEYS(PROPERTY_KEY_BIND)
    // "Enabled" comes before the seed and start-phase keys: a start it asks for waits until
    // every key is applied, so that a fixed seed gives the same particles from the first start.
    mbApplyingKeys = true;
    // A start asked for during the pass is only noted by SetActive. It is carried out below if the
    // emitter is still active after the last key, since a later key may have switched it off
    // again.
    mbStartPending = false;
    props.CallAllCallbacks(this);
    mbApplyingKeys = false;
    if (mbStartPending && IsActive()) {
        StartSequence();
    }
    mbStartPending = false;
}

// Removes this emitter's callbacks from the three sets before letting go of the handles; with the
// handles cleared first, the sets could no longer be found and would go on calling the emitter.
void ParticleEmitter::RemoveKeyCallbacks() {
    if (PropertySet* agentProps = mhAgentProps.GetObject()) {
        agentProps->RemoveAllCallbacks(this);
    }
    if (PropertySet* props = mhEmitterProps.GetObject()) {
        props->RemoveAllCallbacks(this);
    }
    if (PropertySet* material = mhMaterialProps.GetObject()) {
        material->RemoveAllCallbacks(this);
    }
    mhAgentProps.Clear();
    mhEmitterProps.Clear();
    mhMaterialProps.Release();
}

// Undoes Attach, and is also run by the destructor and at the start of Attach. Each step tests its
// own pointer, so a second call finds nothing to do. The emitter is stopped first, because
// SetActive needs the block and DisableTargetAgents still needs the target list.
void ParticleEmitter::Detach() {
    // SetActive answers false for an emitter without a block (detached already).
    if (SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    if (mpBucket != nullptr) {
        // The reserved particles are handed back while the emitter is still a user of the bucket;
        // after RemoveUser the bucket must not be touched through this pointer.
        mpBucket->AddParticleRequest(-miReservedCount);
        mpBucket->RemoveUser();
        mpBucket = nullptr;
    }
    RemoveKeyCallbacks();
    NodeListener::Detach();
    mpAgent = nullptr;
    if (mpManager != nullptr) {
        mpManager->RemoveEmitter(*this);
        mpManager = nullptr;
    }
    mAttachAgent = nullptr;
    mpAttachNode = nullptr;
    if (mpShared != nullptr) {
        // The block may outlive the emitter in a bucket's description: it keeps no agent or
        // node of the scene.
        ParticleSharedParams* shared = mpShared.Get();
        shared->mTargetAgentRef = nullptr;
        shared->mSpawnAgentRef = nullptr;
        for (WeakPtr<Agent>& ref : shared->mRefAgents) {
            ref = nullptr;
        }
        shared->mChildEffectAgentRef = nullptr;
        shared->mpOwnBoneNode = nullptr;
        shared->mpTargetNode = nullptr;
        mpShared->mpEmitter = nullptr;
        // The description holds references to the block too. They go together with mpShared,
        // otherwise the detached emitter would keep the block alive and Validate would fail.
        mBucketDesc.mpLocalSpace = nullptr;
        mBucketDesc.mpExclusive = nullptr;
        mpShared = nullptr;
    }
    mpScene = nullptr;
}

void ParticleEmitter::NodeInvalidate(Node*) {
    mbTransformDirty = true;
}

// The spawn source falls back on the attached agent, so a new parent makes that source stale as
// well. It is marked here and looked up again in the next Advance.
void ParticleEmitter::NodeParentChanged() {
    mbParentChanged = true;
    mbSpawnSourceDirty = true;
    ResolveAttachAgent();
}

// Finds the agent and node named by the start location. Both references are cleared first, so a
// missing location, an empty name or an agent without a node leaves the emitter unattached instead
// of holding on to its former parent.
void ParticleEmitter::ResolveAttachAgent() {
    mAttachAgent = nullptr;
    mpAttachNode = nullptr;
    PropertySet* props = mpAgent != nullptr ? mpAgent->GetAgentProps() : nullptr;
    const LocationInfo* location =
        props != nullptr ? props->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true) : nullptr;
    if (location == nullptr || location->mAttachmentAgent.empty()) {
        return;
    }
    Agent* attach = Agent::FindGlobal(Symbol(location->mAttachmentAgent));
    if (attach == nullptr || !attach->mpNode) {
        return;
    }
    mAttachAgent = attach;
    mpAttachNode =
        location->mAttachmentNode.IsEmpty() ? attach->mpNode : attach->FindNode(location->mAttachmentNode);
    if (mbFollowAttachVisibility) {
        FollowAttachVisibility(!attach->mbHidden);
    }
}

// Checks what must hold between calls. Without a block there may be no manager, bucket or block
// reference; with one, the manager, the agent and the flags of the bucket description must agree.
// It is not meant to be called from inside a key pass or a spawn loop.
void ParticleEmitter::Validate() const {
    const ParticleSharedParams* shared = mpShared.Get();
    const ParticleListNode& link = *static_cast<const ParticleMemberLink<ParticleEmitter>*>(this);
    // A sole member of the list has neither neighbour, so its links look the same as those of an
    // unlisted emitter. Comparing with the list's head tells the two apart.
    const bool linked = link.mpPrev != nullptr || link.mpNext != nullptr ||
                        (mpManager != nullptr && mpManager->GetEmitters().GetHead() == this);
    ENGINE_CHECK(mpOwner == this, "the emitter's list link names the emitter");
    ENGINE_CHECK(!mbApplyingKeys && !mbInSpawn, "no key pass or spawn loop runs between calls");
    if (shared == nullptr) {
        ENGINE_CHECK(mpManager == nullptr && !linked, "a detached emitter is in no manager's list");
        ENGINE_CHECK(mpBucket == nullptr, "a detached emitter has no bucket");
        ENGINE_CHECK(mBucketDesc.mpExclusive == nullptr && mBucketDesc.mpLocalSpace == nullptr,
                     "a detached emitter's bucket description holds no block");
        return;
    }
    ENGINE_CHECK(mpManager != nullptr && linked, "an attached emitter is in its manager's list");
    ENGINE_CHECK(mpAgent != nullptr, "an attached emitter has its agent");
    ENGINE_CHECK(shared->mpEmitter == this, "the block names its emitter");
    ENGINE_CHECK(mBucketDesc.mpExclusive.Get() == (mBucketDesc.mbExclusive ? shared : nullptr),
                 "the exclusive block reference follows the exclusive flag");
    ENGINE_CHECK(mBucketDesc.mpLocalSpace.Get() == (mbLocalSpace ? shared : nullptr),
                 "the local-space block reference follows the local-space flag");
    ENGINE_CHECK(mBucketDesc.mbNoInstancing == (mRandom2Min != 0.0f || mRandom2Max != 0.0f ||
                                                mRandom3Min != 0.0f || mRandom3Max != 0.0f),
                 "instancing is off exactly while an extra value 2 or 3 is not zero");
    ENGINE_CHECK(mpBucket == nullptr || mpBucket->GetUserCount() >= 1,
                 "the emitter's bucket counts it among its users");
}

// --- Enabling ---

bool ParticleEmitter::SetActive(bool on, float trigger) {
    // Moves the emission on or off and answers false without a block. SetEnabled and
    // SetTriggerValue store their own field only after this returns true, so IsActive still
    // describes the state before the change and a detached emitter keeps its old settings.
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return false;
    }
    // Either source is enough to run: with on false and a trigger of 0.5 the emitter still counts
    // as started, and it stops when on is false and the trigger is zero or less.
    const bool start = on || trigger > 0.0f;
    const bool wasActive = IsActive();
    if (!wasActive && start) {
        if (mbApplyingKeys) {
            // The seed and start-phase keys may come later in the set: start once all are in.
            mbStartPending = true;
        } else {
            StartSequence();
        }
    } else if (wasActive && !start) {
        mbStartPending = false;
        DisableTargetAgents();
    }
    // Whatever the change, the previous matrix is brought up to the current one and the spawn
    // index returns to zero, so particles are not spread from a place where the emitter stood
    // before.
    shared->mWorldPrevious = shared->mWorld;
    miSpawnIndex = 0;
    shared->mbKillNow = !start && mbKillOnDisable;
    // A driven emitter, one that DriveEffect is changing for a parent, keeps its particles in the
    // bucket here. The kill flag in the block is set either way.
    if (shared->mbKillNow && !mbDriven) {
        if (mpBucket != nullptr) {
            mpBucket->RemoveEmitterParticles(shared);
        }
        miSpawnIndex = 0;
        miReservedCount = 0;
    }
    return true;
}

// Begins a new run: seeds the random stream, clears the clocks and what is owed, and draws the
// start values. The seed has to come first, because the draws below use the stream; a seed key of
// zero takes the clock instead.
void ParticleEmitter::StartSequence() {
    ParticleSharedParams* shared = AttachedBlock();
    const uint32_t seed = miRandomSeed != 0 ? static_cast<uint32_t>(miRandomSeed) : EmitterClockSeed();
    mRandom.Seed(seed, 0, 0, 0);
    mEmitTime = 0.0f;
    mBurstTime = 0.0f;
    mBurstFraction = 0.0f;
    shared->mSpawnAccumulator = 0.0f;
    mbSpawnSourceDirty = true;
    if (mbRandomStartFraction) {
        // The factor is 0.99 divided by 2^32, so a 32-bit draw gives at most about 0.99. The run
        // starts with part of a particle owed but not yet a whole one.
        shared->mSpawnAccumulator += static_cast<float>(mRandom.Next()) * 2.3050234e-10f;
    }
    shared->mClock = static_cast<float>(mRandom.Next()) * 2.3283064e-10f;
    ParticleSprite* sprite = mBucketDesc.mhSprite.IsEmpty() ? nullptr : mBucketDesc.mhSprite.GetObject();
    if (sprite != nullptr) {
        const int64_t cells = int64_t{sprite->mTextureX} * sprite->mTextureY;
        // A grid without cells has no start frame to give.
        if (cells > 0) {
            // A start frame is stored as a negative number, -1 for cell 0. With a 4 by 4 grid
            // there are 16 cells: a draw of 37 leaves 5 and is stored as -6, and the range is -1
            // to -16.
            miSpriteAnimation = -1 - static_cast<int32_t>(mRandom.Next() % static_cast<uint64_t>(cells));
        }
    }
    miSequentialSprite = 0;
}

// The gate set by a property connection overrules the key: while it is closed, neither the flag
// nor the trigger can start the emitter. The requested flag is stored all the same, so opening the
// gate later can bring it into effect.
bool ParticleEmitter::SetEnabled(bool enabled) {
    if (!SetActive(enabled && mbEnableGate, mbEnableGate ? mTriggerValue : 0.0f)) {
        return false;
    }
    mbEnabled = enabled;
    return true;
}

// Mirrors SetEnabled with the roles swapped: the stored flag goes in with the new trigger, and the
// trigger is stored once SetActive has accepted it.
bool ParticleEmitter::SetTriggerValue(float trigger) {
    if (!SetActive(mbEnabled && mbEnableGate, mbEnableGate ? trigger : 0.0f)) {
        return false;
    }
    mTriggerValue = trigger;
    return true;
}

void ParticleEmitter::SetAgentVisible(bool visible) {
    // Also called on a group's members and right after SetupAgent's Attach, either of which
    // may have left the emitter without a block.
    if (mpShared != nullptr) {
        mpShared->mbDrawFlag = mbVisibilityGatesDraw ? visible : true;
    }
    // The enabled state follows visibility at a change only. Repeating the same value leaves it
    // alone, so an emitter that was switched off by its key while visible is not switched on again
    // by a second call.
    if (visible != mbAgentVisible) {
        if (mTriggerEnable == eEmitterTriggerEnable_AgentVis) {
            SetEnabled(visible);
        } else if (mTriggerEnable == eEmitterTriggerEnable_AgentVisInvert) {
            SetEnabled(!visible);
        }
        mbAgentVisible = visible;
    }
}

void ParticleEmitter::SetTriggerEnable(int32_t mode) {
    if (mode == mTriggerEnable) {
        return;
    }
    // The mode is stored even without an agent. With one, the new mode is applied at once instead
    // of waiting for the next change of visibility.
    mTriggerEnable = mode;
    if (mpAgent == nullptr) {
        return;
    }
    // Leaving the visibility modes gives control back to the key, so its current value is read
    // again. A set without the key counts as enabled.
    if (mode == eEmitterTriggerEnable_None || mode == eEmitterTriggerEnable_Default) {
        PropertySet* props = mhEmitterProps.GetObject();
        if (props != nullptr) {
            const bool* value = props->GetKeyValue<bool>(ParticleEmitterKeys::kEnabled, true);
            SetEnabled(value != nullptr ? *value : true);
        }
    } else if (mode == eEmitterTriggerEnable_AgentVis) {
        SetEnabled(!mpAgent->mbHidden);
    } else if (mode == eEmitterTriggerEnable_AgentVisInvert) {
        SetEnabled(mpAgent->mbHidden);
    }
}

// Stops the emitter, removes its particles and starts it again, provided the gate is open.
// Retrigger does the same but does not clear the bucket itself, so particles already flying can
// live on.
void ParticleEmitter::Reset() {
    const bool wasActive = IsActive();
    if (SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    if (mpBucket != nullptr) {
        mpBucket->RemoveEmitterParticles(mpShared.Get());
    }
    miSpawnIndex = 0;
    miReservedCount = 0;
    if (SetActive(mbEnableGate, mTriggerValue)) {
        mbEnabled = true;
    }
    // A negative burst length means emission without an end. Such an emitter is stopped again if
    // it was off before the call, while one with a finite burst is left on to play that burst.
    if (!wasActive && mBurstLength < 0.0f && SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
}

void ParticleEmitter::Retrigger(bool updateNow) {
    const bool wasActive = IsActive();
    if (SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    if (SetActive(mbEnableGate, mTriggerValue)) {
        mbEnabled = true;
    }
    if (!wasActive && mBurstLength < 0.0f && SetActive(false, mTriggerValue)) {
        mbEnabled = false;
    }
    // An update of zero time takes up the emitter's new position and state at once without moving
    // its clocks. It is skipped while the emitter has no bucket.
    if (updateNow && mpBucket != nullptr) {
        Update(0.0f);
    }
}

void ParticleEmitter::ClearParticles() {
    if (mpBucket != nullptr) {
        mpBucket->RemoveEmitterParticles(mpShared.Get());
    }
    miReservedCount = 0;
    miSpawnIndex = 0;
}

// --- Agents driven by particles ---

namespace {

// The particle's colour times the block's, channel by channel.
Color EmitterTint(const Color& particle, const Color& block) {
    return Color(particle.r * block.r, particle.g * block.g, particle.b * block.b, particle.a * block.a);
}

} // namespace

void ParticleEmitter::DisableTargetAgents() {
    // Two emitters may name each other as targets. If A stops B, B's stop reaches A while A's
    // enabled flag is not yet stored, so A still looks active and would go round again; this flag
    // ends the circle.
    if (mbDisablingTargets) {
        return;
    }
    mbDisablingTargets = true;
    for (int32_t i = 0; i < mTargetAgents.GetSize(); ++i) {
        SetTargetAgentEnabled(i, false);
    }
    mbDisablingTargets = false;
}

// Gives null for an index outside the list, an agent that has died since it was looked up, and an
// agent without a node, so callers need a single test.
Agent* ParticleEmitter::TargetAgent(int32_t index) const {
    Agent* agent = index >= 0 && index < mTargetAgents.GetSize() ? mTargetAgents[index].Get() : nullptr;
    return agent != nullptr && agent->mpNode ? agent : nullptr;
}

namespace {

// Runs the action on the agent's effect group, else on its emitter, with the one's driven flag
// set for the call (a change the emitter makes is not the user's); false when the agent has
// neither.
template <class OnGroup, class OnEmitter>
bool DriveEffect(Agent* agent, OnGroup&& onGroup, OnEmitter&& onEmitter) {
    // The group goes first: when an agent has both a group and an emitter, the group alone is
    // told, and the emitter is not called directly.
    if (VfxGroup* group = VfxGroup::Of(agent)) {
        group->mbDrivenByParent = true;
        onGroup(*group);
        group->mbDrivenByParent = false;
        return true;
    }
    if (ParticleEmitter* emitter = ParticleEmitter::Of(agent)) {
        emitter->mbDriven = true;
        onEmitter(*emitter);
        emitter->mbDriven = false;
        return true;
    }
    return false;
}

} // namespace

void ParticleEmitter::SetTargetAgentEnabled(int32_t index, bool on) {
    Agent* agent = TargetAgent(index);
    if (agent == nullptr) {
        return;
    }
    // The node (and with it the agent's objects) stays for the call.
    const Ptr<Node> node = agent->mpNode;
    if (!DriveEffect(
            agent, [on](VfxGroup& group) { group.SetEnabled(on); },
            [on](ParticleEmitter& emitter) { emitter.SetEnabled(on); })) {
        // An agent with neither a group nor an emitter, such as a plain mesh, has no emission to
        // switch, so it is shown or hidden as a whole.
        agent->SetHidden(!on);
    }
}

// Moves an effect agent to a particle and hands over its size, speed and tint, then restarts it.
// Of the two sizes the first is used. A dead reference or an agent without a node is passed over.
void ParticleEmitter::PlaceEffectAgent(const WeakPtr<Agent>& ref, const Vector3& position,
                                       const Vector3& direction, float speed, const float size[2],
                                       const Color& particleColor, const Color& blockColor, bool restart) {
    Agent* agent = ref.Get();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    const Ptr<Node> node = agent->mpNode;
    Vector3 facing = direction;
    const float length = Vector3::Dot(facing, facing);
    // A direction this close to zero is not divided by its length, which would give huge or
    // invalid numbers; it goes on as it is.
    if (length >= 1e-20f) {
        facing = facing * (1.0f / std::sqrt(length));
    }
    Quaternion rotation;
    rotation.SetDirection(facing);
    // A node held by a blocking listener keeps its place.
    node->SetGlobalRotation(rotation, false);
    node->SetWorldPosition(position, false);
    const Color tint = EmitterTint(particleColor, blockColor);
    DriveEffect(
        agent,
        [&](VfxGroup& group) {
            group.SetInherited(1, size[0]);
            group.SetInherited(2, speed);
            group.SetInheritedTint(tint);
            group.RestartMembers(restart);
        },
        [&](ParticleEmitter& emitter) {
            // The size goes into the parent scale here, which Advance weakens by the parent
            // influence. DriveTargetAgent writes the scale modifier instead, which multiplies the
            // effect scale in full.
            emitter.mParentScale = size[0];
            emitter.mSpeedModifier = speed;
            emitter.mParentTint = tint;
            // Stopped and started with its enabled flag following, as a retrigger does: a stop
            // and start of the active state alone would leave an enabled emitter running on and
            // never start a disabled one.
            emitter.Retrigger(restart && !emitter.mbInSpawn);
        });
}

// Ties one target agent to one particle: place, facing, mesh scale, speed and tint. The particle's
// velocity comes in as the direction, and its length becomes the speed that the group or emitter
// receives.
void ParticleEmitter::DriveTargetAgent(int32_t index, const Vector3& position, const Vector3& direction,
                                       const Quaternion& rotation, const float size[2],
                                       const Color& particleColor, const Color& blockColor) {
    Agent* agent = TargetAgent(index);
    if (agent == nullptr) {
        return;
    }
    const Ptr<Node> node = agent->mpNode;
    const float lengthSquared = Vector3::Dot(direction, direction);
    const float length = std::sqrt(lengthSquared);
    // A direction without a usable length points along the emitter axis.
    const Vector3 facing = std::isfinite(length) && length <= 1e30f && length > 0.0f
                               ? direction * (1.0f / length)
                               : Vector3(0.0f, 0.0f, 1.0f);
    float speed = std::isfinite(length) && length <= 1e30f ? length : 0.0f;
    if (mbTargetsOrient) {
        node->SetGlobalRotation(rotation, false);
    } else {
        Quaternion turned;
        turned.SetDirection(facing);
        node->SetGlobalRotation(turned, false);
    }
    node->SetWorldPosition(position, false);
    if (auto* mesh = node->GetObjData<RenderObject_Mesh>(Symbol(), false)) {
        // The effective scale is refreshed when the size has changed, not on each call for a
        // particle whose size stays the same.
        if (mesh->mObjectScale != size[0]) {
            mesh->mObjectScale = size[0];
            mesh->RefreshEffectiveScale();
            mesh->SetDirtyFlags(0x10, 2);
        }
    }
    const Color tint = EmitterTint(particleColor, blockColor);
    const bool driven = DriveEffect(
        agent,
        [&](VfxGroup& group) {
            // Enabling is skipped for a group or emitter that already runs. Doing it on each call
            // would keep sending the emitter through SetActive, which puts its spawn index back to
            // zero.
            if (!group.IsOn()) {
                group.SetEnabled(true);
            }
            group.SetInherited(0, size[0]);
            group.SetInherited(2, speed);
            group.SetInheritedTint(tint);
        },
        [&](ParticleEmitter& emitter) {
            if (!emitter.IsActive()) {
                emitter.SetEnabled(true);
            }
            emitter.mScaleModifier = size[0];
            emitter.mSpeedModifier = speed;
            emitter.mParentTint = tint;
        });
    // The counterpart of SetTargetAgentEnabled for an agent without an effect: if it was hidden
    // when its particle was gone, it is shown again as soon as a particle drives it.
    if (!driven && agent->mbHidden) {
        agent->SetHidden(false);
    }
}

// Reading also clears the counter, so a spawn is reported to one caller once. A second reader in
// the same frame would get just what was added in between.
int32_t ParticleEmitter::TakeSpawnCounter() {
    const int32_t count = miSpawnCounter;
    miSpawnCounter = 0;
    return count;
}

// --- Counts and buckets ---

int32_t ParticleEmitter::GetMaxParticles(int32_t qualityLevel, int32_t sourceCount) const {
    const ParticleSharedParams* shared = mpShared.Get();
    // The result is the rounded stride times the rounded count. With a stride of 3, a count of 100
    // and both detail scales at 0.5, the stride is floor(1.5 + 0.5) = 2 and the count 50, which
    // makes 100. A negative source count means that the block's own count is used. An emitter
    // without a block has room for none.
    if (shared == nullptr) {
        return 0;
    }
    const ParticleLODKey& lod = shared->mLODKeys[ParticleSharedParams::LODKeyIndex(qualityLevel)];
    // Computed wide and bounded: counts, cycles and scales come from keys unchecked.
    const double stride = std::floor(static_cast<double>(shared->miStride) * lod.mStrideScale + 0.5);
    const double n = sourceCount < 0 ? shared->miCount : sourceCount;
    const double count = std::floor(static_cast<double>(shared->mParticleCountScale) *
                                        shared->mMaxParticlesScale * n * lod.mCountScale +
                                    0.5);
    const double result = stride * count;
    // Written as a negated compare so that a NaN from a bad scale also ends here as zero. The
    // upper bound is applied before the cast, because casting a double beyond the range of int32_t
    // is undefined.
    if (!(result > 0.0)) {
        return 0;
    }
    return result >= kMaxParticles ? kMaxParticles : static_cast<int32_t>(result);
}

inline int32_t ParticleEmitter::OwnMaxParticles(int32_t qualityLevel) {
    const ParticleSharedParams* shared = AttachedBlock();
    const ParticleLODKey& lod = shared->mLODKeys[ParticleSharedParams::LODKeyIndex(qualityLevel)];
    MaxCountMemo& memo = mMaxCountMemo;
    // Exact compares: a NaN never matches, so it is always worked out again.
    if (memo.miResult < 0 || memo.miStride != shared->miStride || memo.miCount != shared->miCount ||
        memo.mCountScale != shared->mParticleCountScale || memo.mMaxScale != shared->mMaxParticlesScale ||
        memo.mLodStrideScale != lod.mStrideScale || memo.mLodCountScale != lod.mCountScale) {
        memo.miStride = shared->miStride;
        memo.miCount = shared->miCount;
        memo.mCountScale = shared->mParticleCountScale;
        memo.mMaxScale = shared->mMaxParticlesScale;
        memo.mLodStrideScale = lod.mStrideScale;
        memo.mLodCountScale = lod.mCountScale;
        memo.miResult = GetMaxParticles(qualityLevel, -1);
    }
    return memo.miResult;
}

// Gives the particle limit for this frame. A count that follows another emitter's or volume's
// particles can change without any field of this block changing, so it goes past the memo and is
// worked out on each call.
int32_t ParticleEmitter::FrameMaxParticles(int32_t qualityLevel) {
    // Most emitters count their own particles: only a count following a source asks for it.
    if (AttachedBlock()->mCountType != eEmitterParticleCountType_SpawnVolParticleCount) {
        return OwnMaxParticles(qualityLevel);
    }
    return GetMaxParticles(qualityLevel, GetSourceParticleCount());
}

// Decides whether the bucket must belong to this emitter alone. Local space, an explicit request
// and strip geometry need it, and so do the constraint, turbulence, noise and other simulation
// settings that live in the emitter's block. A setter that touches one of these inputs has to call
// UpdateExclusive afterwards.
bool ParticleEmitter::NeedsExclusiveBucket() const {
    const ParticleSharedParams* shared = AttachedBlock();
    const int32_t geometry = mBucketDesc.mGeometryType;
    if (mbLocalSpace || mbExclusiveRequest || IsParticleStripGeometry(geometry)) {
        return true;
    }
    return (shared->mbExclusiveState || shared->mConstraintType != eEmitterConstraintType_None ||
            Differs(shared->mGeometryTurbulence, 0.0f) || shared->mNoiseAmountA > 0.0f ||
            shared->mNoiseAmountB > 0.0f || Differs(shared->mSimParam10, 0.0f));
}

// Leaves the current bucket after a change to what it was chosen by. The reserved count is
// withdrawn first, so the bucket does not go on keeping room for an emitter that has gone.
void ParticleEmitter::DropBucket() {
    if (mpBucket != nullptr) {
        mpBucket->AddParticleRequest(-miReservedCount);
        mpBucket->RemoveUser();
        mpBucket = nullptr;
    }
}

// Brings the exclusive flag and its block reference up to date as a pair, as Validate demands.
// Callers that changed something else in the description pass true and lose the bucket in any
// case; the others lose it when the flag itself flips.
void ParticleEmitter::UpdateExclusive(bool always) {
    const bool before = mBucketDesc.mbExclusive;
    mBucketDesc.mbExclusive = NeedsExclusiveBucket();
    mBucketDesc.mpExclusive = mBucketDesc.mbExclusive ? mpShared : Ptr<ParticleSharedParams>();
    if (always || before != mBucketDesc.mbExclusive) {
        DropBucket();
    }
}

void ParticleEmitter::UpdateNoInstancing() {
    const bool noInstancing =
        mRandom2Min != 0.0f || mRandom2Max != 0.0f || mRandom3Min != 0.0f || mRandom3Max != 0.0f;
    // Validate repeats this exact test, so each setter of an extra value has to come through here.
    // Going from 0.5 to 0.7 keeps the bucket; going from all zero to 0.5 changes the flag and
    // drops it.
    if (noInstancing != mBucketDesc.mbNoInstancing) {
        mBucketDesc.mbNoInstancing = noInstancing;
        DropBucket();
    }
}

// Recomputes the flag but does not drop the bucket. Callers do that themselves: the setters
// through UpdateExclusive(true), and ResolveAgents by comparing the flag before and after.
void ParticleEmitter::UpdateFormatFlagB() {
    const int32_t geometry = mBucketDesc.mGeometryType;
    const bool orientByRotation = AttachedBlock()->mbOrientByRotation;
    mBucketDesc.mbFormatFlagB =
        (mTargetAgents.GetSize() > 0 && mbTargetsOrient && geometry != eParticleGeometry_Sprite) ||
        geometry == eParticleGeometry_Quad || geometry == eParticleGeometry_Strip ||
        (geometry == eParticleGeometry_Streak && orientByRotation);
}

// --- Key setters ---

void ParticleEmitter::SetEnabledKey(bool enabled) {
    SetEnabled(enabled);
}

void ParticleEmitter::SetTriggerValueKey(float trigger) {
    SetTriggerValue(trigger);
}

// Switches the material and moves the emitter's callbacks from the old set to the new one. The
// separate handle mhMaterialProps remembers which set holds them, so they can be taken off again
// here and in RemoveKeyCallbacks.
void ParticleEmitter::SetMaterial(Handle<PropertySet> material) {
    if (material.Equals(mBucketDesc.mhMaterial) && material.IsEmpty() == mBucketDesc.mhMaterial.IsEmpty()) {
        return;
    }
    if (PropertySet* old = mhMaterialProps.GetObject()) {
        old->RemoveAllCallbacks(this);
    }
    mBucketDesc.mhMaterial = material;
    mhMaterialProps = material;
    if (PropertySet* set = material.IsEmpty() ? nullptr : material.GetObject()) {
        using E = ParticleEmitter;
#define PARTICLE_EMITTER_MATERIAL_SET_BIND(name, text, setter)                                               \
    set->AddKeyCallback(ParticleEmitterKeys::name, MakeMethodDelegate(this, setter), true);
        PARTICLE_EMITTER_MATERIAL_SET_KEYS(PARTICLE_EMITTER_MATERIAL_SET_BIND)
#undef PARTICLE_EMITTER_MATERIAL_SET_BIND
        set->CallAllCallbacks(this);
    } else {
        mhMaterialProps.Release();
    }
    DropBucket();
}

void ParticleEmitter::SetSprite(Handle<ParticleSprite> sprite) {
    if (sprite.Equals(mBucketDesc.mhSprite) && sprite.IsEmpty() == mBucketDesc.mhSprite.IsEmpty()) {
        return;
    }
    mBucketDesc.mhSprite = sprite;
    // The indices were found in the old sprite and mean nothing in the new one. The animation
    // names are kept, so the list can be filled again from them.
    mSpriteAnimationIndices.Truncate(0);
    DropBucket();
}

void ParticleEmitter::SetProperties(Handle<ParticleProperties> properties) {
    if (properties.Equals(mBucketDesc.mhProperties) &&
        properties.IsEmpty() == mBucketDesc.mhProperties.IsEmpty()) {
        return;
    }
    mBucketDesc.mhProperties = properties;
    mAnimationIndices.Truncate(0);
    DropBucket();
}

void ParticleEmitter::SetSpawnAngle(Vector2 angle) {
    const float dx = angle.x - mSpawnAngle[0];
    const float dy = angle.y - mSpawnAngle[1];
    // Compares the squared distance, so the limit is a change of 0.001: a step of 0.0005 gives
    // 0.00000025 and is ignored. The stored angle stays put then, so slow steps add up until they
    // pass the limit.
    if (dx * dx + dy * dy >= 1e-6f) {
        mSpawnAngle[0] = angle.x;
        mSpawnAngle[1] = angle.y;
        UpdateSpawnCone();
    }
}

void ParticleEmitter::SetApplyPropConnects2(bool apply) {
    mbApplyPropConnects2 = apply;
    DropBucket();
}

void ParticleEmitter::SetColors(Set<Color> colors) {
    mColors.Truncate(0);
    for (const Color& color : colors) {
        mColors.Push(color);
    }
    DropBucket();
}

void ParticleEmitter::SetBlendMode(BlendMode mode) {
    if (mode.mVal == mBucketDesc.mBlendMode) {
        return;
    }
    // "Add" is drawn as "Alpha Add".
    mBucketDesc.mBlendMode =
        mode.mVal == BlendMode::eBlendMode_Add ? BlendMode::eBlendMode_AlphaAdd : mode.mVal;
    DropBucket();
}

void ParticleEmitter::SetGeometryType(EnumParticleGeometryType type) {
    if (type.mVal == mBucketDesc.mGeometryType) {
        return;
    }
    mBucketDesc.mGeometryType = type.mVal;
    // Both calls read the new geometry type, so it is stored first. UpdateExclusive comes last,
    // because it drops the bucket for the finished description.
    UpdateFormatFlagB();
    UpdateExclusive(true);
}

void ParticleEmitter::SetLit(bool lit) {
    if (lit == mBucketDesc.mbLit) {
        return;
    }
    mBucketDesc.mbLit = lit;
    DropBucket();
    // An unlit emitter is given an empty light group, so switching the light on or off means
    // choosing the group again. Spawn does that the next time it gets past its delay and burst
    // checks.
    mbLightGroupDirty = true;
}

void ParticleEmitter::SetLocalSpace(bool local) {
    if (local == mbLocalSpace) {
        return;
    }
    mbLocalSpace = local;
    // The local-space reference and the flag change together, as Validate checks. The exclusive
    // flag follows, since local space is one of the reasons for a bucket of one's own.
    mBucketDesc.mpLocalSpace = local ? mpShared : Ptr<ParticleSharedParams>();
    UpdateExclusive(true);
}

void ParticleEmitter::SetExclusiveRequest(bool exclusive) {
    if (exclusive == mbExclusiveRequest) {
        return;
    }
    mbExclusiveRequest = exclusive;
    UpdateExclusive(true);
}

void ParticleEmitter::SetUseRotation(bool use) {
    if (use != mbUseRotation) {
        mbUseRotation = use;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetPositionOffset(Vector3 offset) {
    const Vector3 d = offset - mPositionOffset;
    if (d.x * d.x + d.y * d.y + d.z * d.z >= 1e-8f) {
        mPositionOffset = offset;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetRotationOffset(Quaternion offset) {
    if (offset.x != mRotationOffset.x || offset.y != mRotationOffset.y || offset.z != mRotationOffset.z ||
        offset.w != mRotationOffset.w) {
        mRotationOffset = offset;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetSpawnRateRandomMin(float value) {
    // The lower bound keeps zero and negative keys out of the stored value. The life setters below
    // do the same with 0.001, each for itself, without comparing the minimum with the maximum.
    mRateRandomMin = std::max(value, 0.0001f);
}

void ParticleEmitter::SetLifeMin(float value) {
    mLifeMin = std::max(value, 0.001f);
}

void ParticleEmitter::SetLifeMax(float value) {
    mLifeMax = std::max(value, 0.001f);
}

void ParticleEmitter::SetParticleCount(int count) {
    AttachedBlock()->miCount = count;
}

void ParticleEmitter::SetSweepCycles(int cycles) {
    AttachedBlock()->miStride = cycles;
}

void ParticleEmitter::SetParticleCountScale(float value) {
    // Written so that a NaN fails the compare and becomes zero, as a negative value does. The
    // spawn rate's scale below is treated the same way.
    AttachedBlock()->mParticleCountScale = value >= 0.0f ? value : 0.0f;
}

void ParticleEmitter::SetSpawnRateScale(float value) {
    AttachedBlock()->mSpawnRateScale = value > 0.0f ? value : 0.0f;
}

void ParticleEmitter::SetTimeScaleKey(float value) {
    mTimeScale = std::max(value, 0.0f);
    // Advance sets this field anew from the time scale and its modifier; storing it here keeps the
    // block in step with the key until then.
    AttachedBlock()->mKernelTimeScale = mTimeScale;
}

void ParticleEmitter::SetExtraValue2Min(float value) {
    mRandom2Min = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetExtraValue2Max(float value) {
    mRandom2Max = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetExtraValue3Min(float value) {
    mRandom3Min = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetExtraValue3Max(float value) {
    mRandom3Max = value;
    UpdateNoInstancing();
}

void ParticleEmitter::SetRenderLayer(int layer) {
    if (layer != mBucketDesc.mRenderLayer) {
        mBucketDesc.mRenderLayer = layer;
        DropBucket();
    }
}

void ParticleEmitter::SetRenderLayerOffset(int offset) {
    if (offset != mBucketDesc.mRenderLayerOffset) {
        mBucketDesc.mRenderLayerOffset = offset;
        DropBucket();
    }
}

void ParticleEmitter::SetLODKey0(ParticleLODKey key) {
    AttachedBlock()->mLODKeys[0] = key;
}

void ParticleEmitter::SetLODKey1(ParticleLODKey key) {
    AttachedBlock()->mLODKeys[1] = key;
}

void ParticleEmitter::SetLODKey2(ParticleLODKey key) {
    AttachedBlock()->mLODKeys[2] = key;
}

// A new seed does not disturb the run in progress: it is stored and flagged, and StartSequence
// reads it at the next start.
void ParticleEmitter::SetRandomSeed(int seed) {
    if (seed != miRandomSeed) {
        miRandomSeed = seed;
        mbRandomSeedChanged = true;
    }
}

void ParticleEmitter::FollowAttachVisibility(bool visible) {
    if (!mbFollowAttachVisibility || visible == mbAttachVisible) {
        return;
    }
    // Stored before the agent is touched, so calls that bring the same visibility return at the
    // top. Advance calls this on each update and relies on that.
    mbAttachVisible = visible;
    if (mpAgent != nullptr) {
        mpAgent->SetHidden(!visible);
    }
    SetAgentVisible(visible);
}

void ParticleEmitter::SetCameraRelative(bool on) {
    if (on != mbCameraRelative) {
        mbCameraRelative = on;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetFaceDirection(bool on) {
    StoreDesc<bool, &ParticleBucketDesc::mbFormatFlagA>(on);
}

void ParticleEmitter::SetOrientByRotation(bool on) {
    if (on == AttachedBlock()->mbOrientByRotation) {
        return;
    }
    mpShared->mbOrientByRotation = on;
    UpdateFormatFlagB();
    UpdateExclusive(true);
}

void ParticleEmitter::SetTargetsOrient(bool on) {
    if (on == mbTargetsOrient) {
        return;
    }
    mbTargetsOrient = on;
    UpdateFormatFlagB();
    UpdateExclusive(true);
}

// Takes the names and empties the agent list; the lookup waits for ResolveAgents in the next
// Advance. Until then TargetAgent answers null for each index.
void ParticleEmitter::SetTargetAgents(DCArray<Symbol> names) {
    mTargetAgents.Truncate(0);
    mTargetAgentNames = names;
    if (mTargetAgentNames.GetSize() > 0 && mpAgent != nullptr) {
        mbTargetNamesDirty = true;
        UpdateFormatFlagB();
        UpdateExclusive(true);
    }
}

void ParticleEmitter::SetBoneSelection(EnumEmitterBoneSelection selection) {
    StoreChanged<int32_t, &ParticleEmitter::mBoneSelection, &ParticleEmitter::mbSpawnSourceDirty>(
        selection.mVal);
}

void ParticleEmitter::SetBoneNames(DCArray<Symbol> names) {
    mBoneFilter.Truncate(0);
    mBoneFilter = names;
    mbSpawnSourceDirty = true;
}

// The index must be 0, 1 or 2 and is not checked here. Each slot has its own dirty flag, so
// changing one name does not look up the other two again.
void ParticleEmitter::SetRefAgentName(int32_t index, Symbol name) {
    ParticleSharedParams* shared = AttachedBlock();
    if (shared->mRefAgentName[index] != name) {
        shared->mRefAgentName[index] = name;
        mbRefAgentDirty[index] = true;
    }
}

namespace {

// Whether two name sets hold the same names in the same order.
bool EmitterSameNames(const Set<Symbol>& a, const Set<Symbol>& b) {
    // The sizes are compared first because this form of std::equal walks the whole of the first
    // range and would run past the end of a shorter second one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Whether a vector key moved far enough to count as changed.
bool EmitterMoved(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    // The limit is on the squared length, so it stands for a move of 0.0001.
    return d.x * d.x + d.y * d.y + d.z * d.z >= 1e-8f;
}

} // namespace

void ParticleEmitter::SetRotationScale(Vector3 scale) {
    if (EmitterMoved(scale, mRotationScale)) {
        mRotationScale = scale;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetCameraClamp(Vector3 clamp) {
    if (EmitterMoved(clamp, mCameraClamp)) {
        mCameraClamp = clamp;
        mbTransformDirty = true;
    }
}

void ParticleEmitter::SetCameraBlend(Vector3 blend) {
    if (EmitterMoved(blend, mCameraBlend)) {
        mCameraBlend = blend;
        mbTransformDirty = true;
    }
}

Vector3 ParticleEmitter::CameraRelativePosition(const Vector3& camera, const Vector3& agent) const {
    // The camera position, kept within the clamp's extent of the agent on each axis whose
    // extent is not negative.
    const float cameraAxis[3] = {camera.x, camera.y, camera.z};
    const float agentAxis[3] = {agent.x, agent.y, agent.z};
    const float clamp[3] = {mCameraClamp.x, mCameraClamp.y, mCameraClamp.z};
    float out[3];
    for (int32_t k = 0; k < 3; ++k) {
        // With the agent at 0 and a clamp of 10, a camera at 100 gives 10 and one at -3 gives -3.
        // A clamp of -1 leaves that axis unbounded and gives 100. A clamp of zero pins the axis to
        // the agent.
        out[k] = clamp[k] >= 0.0f
                     ? std::clamp(cameraAxis[k], agentAxis[k] - clamp[k], agentAxis[k] + clamp[k])
                     : cameraAxis[k];
    }
    return {out[0], out[1], out[2]};
}

// Stores a block value that can call for an exclusive bucket. Going from 0 to 0.5 may flip the
// flag and cost the bucket; going on from 0.5 to 0.8 leaves the flag as it is, and the bucket
// stays.
void ParticleEmitter::StoreSharedExclusive(float ParticleSharedParams::*field, float value) {
    ParticleSharedParams* shared = AttachedBlock();
    if (Differs(shared->*field, value)) {
        shared->*field = value;
        UpdateExclusive(false);
    }
}

void ParticleEmitter::SetSimParam10(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mSimParam10, value);
}

void ParticleEmitter::SetNoiseAmountA(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mNoiseAmountA, std::min(value, 1.0f));
}

void ParticleEmitter::SetNoiseAmountB(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mNoiseAmountB, std::min(value, 1.0f));
}

void ParticleEmitter::SetGeometryTurbulence(float value) {
    StoreSharedExclusive(&ParticleSharedParams::mGeometryTurbulence, value);
}

void ParticleEmitter::SetConstraintType(EnumEmitterConstraintType type) {
    ParticleSharedParams* shared = AttachedBlock();
    if (shared->mConstraintType != type.mVal) {
        shared->mConstraintType = type.mVal;
        // Unlike the amounts stored through StoreSharedExclusive, a switch between two constraint
        // types drops the bucket even though the exclusive flag stays set.
        UpdateExclusive(true);
    }
}

void ParticleEmitter::SetParticleCountType(EnumEmitterParticleCountType type) {
    AttachedBlock()->mCountType = type.mVal;
}

// Draws a value between base * (1 - randomness) and the base. With a base of 2, a randomness of
// 0.5 and a draw of 0.25 it is 2 + (0.5 - 2) * 0.5 = 1.25. The draw comes from the emitter's own
// stream, so changing either key during a run shifts the random numbers that follow.
void ParticleEmitter::RedrawJitter() {
    const float u = static_cast<float>(mRandom.Next()) * (1.0f / 4294967296.0f);
    const float b = mJitterBase;
    AttachedBlock()->mJitteredValue = b + (u * b - b) * mJitterRandomness;
}

void ParticleEmitter::SetJitterBase(float value) {
    mJitterBase = value > 0.0f ? value : 1.0f;
    RedrawJitter();
}

void ParticleEmitter::SetJitterRandomness(float value) {
    // The limit of 0.99 keeps the drawn value at no less than a hundredth of the base, and so
    // above zero, since the base itself is positive.
    mJitterRandomness = std::clamp(value, 0.0f, 0.99f);
    RedrawJitter();
}

void ParticleEmitter::SetSpriteAnimations(Set<Symbol> names) {
    if (EmitterSameNames(names, mSpriteAnimationNames)) {
        return;
    }
    mSpriteAnimationNames = names;
    mSpriteAnimationIndices.Truncate(0);
}

void ParticleEmitter::SetPropertiesAnimations(Set<Symbol> names) {
    if (EmitterSameNames(names, mAnimationNames)) {
        return;
    }
    mAnimationNames = names;
    mAnimationIndices.Truncate(0);
}

// Only the wanted name is kept here. Spawn moves it into the bucket description, and drops the
// bucket there if the name differs.
void ParticleEmitter::SetLightGroup(Symbol name) {
    if (name != mLightGroupSource) {
        mLightGroupSource = name;
        mbLightGroupDirty = true;
    }
}

void ParticleEmitter::SetSimParam12(float value) {
    AttachedBlock()->mSimParam12 = std::clamp(value, 0.0f, 1.0f);
}

void ParticleEmitter::SetSimParam16(float value) {
    AttachedBlock()->mSimParam16 = std::clamp(value, 0.0f, 10.0f);
}

void ParticleEmitter::SetSimParam17(float value) {
    AttachedBlock()->mSimParam17 = std::max(value, 0.0f);
}

void ParticleEmitter::SetSeparateAlpha(bool on) {
    // Separate alpha needs the render feature; without it the key is ignored.
    if (RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_LowResAlpha)) {
        StoreDesc<bool, &ParticleBucketDesc::mbAlphaSeparate>(on);
    }
}

void ParticleEmitter::SetSpriteAnimationSelection(EnumEmitterSpriteAnimationSelection selection) {
    StoreChanged<int32_t, &ParticleEmitter::mSpriteAnimationSelection, &ParticleEmitter::mbRandomSeedChanged>(
        selection.mVal);
}

void ParticleEmitter::StoreRamp(bool rampB, bool end, float value) {
    ParticleSharedParams* shared = AttachedBlock();
    ParticleSharedParams::Ramp& ramp = rampB ? shared->mRampB : shared->mRampA;
    (end ? ramp.mEnd : ramp.mStart) = value;
    // Ramp A is measured from its end up to its start, ramp B from its start up to its end. A from
    // 10 to 6 and B from 6 to 10 both have a width of 4 and store 0.25. A ramp that is empty or
    // runs the other way gets a width of 0.001 and so stores 1000, which avoids a division by
    // zero.
    const float width = rampB ? ramp.mEnd - ramp.mStart : ramp.mStart - ramp.mEnd;
    ramp.mInvWidth = 1.0f / std::max(width, 0.001f);
}

void ParticleEmitter::SetRampAStart(float value) {
    StoreRamp(false, false, value);
}

void ParticleEmitter::SetRampAEnd(float value) {
    StoreRamp(false, true, value);
}

void ParticleEmitter::SetRampBStart(float value) {
    StoreRamp(true, false, value);
}

void ParticleEmitter::SetRampBEnd(float value) {
    StoreRamp(true, true, value);
}

void ParticleEmitter::SetSimAngle(float degrees) {
    AttachedBlock()->mSimAngle = degrees * kRadiansPerDegree;
}

void ParticleEmitter::SetSimSwitch(bool on) {
    AttachedBlock()->mSimSwitch = on ? 1.0f : 0.0f;
}

void ParticleEmitter::SetNoisePeriod(float value) {
    AttachedBlock()->mNoisePeriod = std::max(value, 0.01f);
}

void ParticleEmitter::SetGeometryTurbulencePeriod(float value) {
    AttachedBlock()->mGeometryTurbulencePeriod = std::max(value, 0.01f);
}

void ParticleEmitter::SetEffectVector1(Vector2 value) {
    const float dx = value.x - mBucketDesc.mEffectVector1[0];
    const float dy = value.y - mBucketDesc.mEffectVector1[1];
    if (dx * dx + dy * dy >= 1e-6f) {
        mBucketDesc.mEffectVector1[0] = value.x;
        mBucketDesc.mEffectVector1[1] = value.y;
    }
}

// --- Module files ---

void ParticleEmitter::BuildBaseDefaults(PropertySet& set) {
    using namespace ParticleEmitterKeys;
    // Goes through the same key list that RegisterKeys binds, so a key added to the list gets both
    // its default and its setter.
    PARTICLE_EMITTER_KEYS(PROPERTY_KEY_DEFAULT)
}

// Writes the base set and the two module sets that name it as their parent. The base is saved
// first, and the handle that the other two need is made from its file name.
bool ParticleEmitter::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    const char* baseName =
        AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_BaseParticleEmitter);
    PropertySet base;
    BuildBaseDefaults(base);
    bool written = PropertySetCache::SaveToResourceLocation(location, String(baseName), base);

    ResourceAddress baseAddress;
    baseAddress.InitFromText(baseName);
    Handle<PropertySet> baseHandle;
    baseHandle.SetObjectFromAddress(baseAddress, GetMetaClassDescription<PropertySet>());
    // The base is named only: where it is not loadable yet, it is recorded without linking.
    auto addBase = [&baseHandle](PropertySet& set) {
        set.AddParent(baseHandle, false, true, false, false);
        if (!baseHandle.IsEmpty() && !set.IsMyParent(baseHandle, false)) {
            set.InsertParentInfo(baseHandle, false, nullptr, false);
        }
    };
    PropertySet emitter;
    addBase(emitter);
    {
        PropertySet& set = emitter;
        using namespace ParticleEmitterKeys;
        PARTICLE_EMITTER_SPRITE_KEYS(PROPERTY_KEY_DEFAULT)
    }
    // The save stands before the && so that it runs even when an earlier one failed. One failure
    // makes the result false but does not stop the remaining files from being written.
    written = PropertySetCache::SaveToResourceLocation(
                  location,
                  String(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_ParticleEmitter)),
                  emitter) &&
              written;

    PropertySet material;
    addBase(material);
    {
        PropertySet& set = material;
        using namespace ParticleEmitterKeys;
        PARTICLE_EMITTER_MATERIAL_KEYS(PROPERTY_KEY_DEFAULT)
    }
    written =
        PropertySetCache::SaveToResourceLocation(
            location,
            String(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_MaterialParticleEmitter)),
            material) &&
        written;
    return written;
}

// --- Update ---

namespace {

// HandleBase::EnsureLoaded with the game frame read once by the caller, and inline: the
// manager asks it of three handles of every emitter every frame. The loaded case only stamps
// the frame.
inline bool EnsureLoadedAtFrame(const HandleBase& handle, int32_t frame) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    return info != nullptr && info->GetObjectAtFrame(frame) != nullptr;
}

// The resources an emitter's update needs, at game frame (a material, else a sprite, and the
// properties resource).
inline bool HasResourcesAtFrame(const ParticleBucketDesc& desc, int32_t frame) {
    // Either a material or a sprite is enough, and a loaded material means that the sprite is not
    // asked for. The properties resource is needed in both cases.
    if (!EnsureLoadedAtFrame(desc.mhMaterial, frame) && !EnsureLoadedAtFrame(desc.mhSprite, frame)) {
        return false;
    }
    return EnsureLoadedAtFrame(desc.mhProperties, frame);
}

} // namespace

bool ParticleEmitter::HasResources() const {
    return HasResourcesAtFrame(mBucketDesc, HandleObjectInfo::GetGameFrameNumber());
}

void ParticleEmitter::Update(float dt) {
    // While a resource is not loaded yet nothing moves on, neither clocks nor delays, and the
    // dirty flags stay set for the first update that gets through.
    if (HasResources()) {
        Advance(dt);
    }
}

void ParticleEmitter::Update(float dt, const FrameInputs& frame) {
    if (HasResourcesAtFrame(mBucketDesc, frame.miGameFrame)) {
        Advance(dt, frame.mQualityLevel, frame.mpCamera);
    }
}

// Turns the names stored by the setters into agents and nodes, for those marked dirty. Each flag
// is cleared before its lookup, so a name that finds no agent is not tried again until something
// marks it dirty once more.
void ParticleEmitter::ResolveAgents() {
    ParticleSharedParams* shared = AttachedBlock();
    if (mbTargetNamesDirty) {
        mbTargetNamesDirty = false;
        mTargetAgents.Truncate(0);
        mTargetAgents.Reserve(std::max(mTargetAgentNames.GetSize(), 10));
        for (int32_t i = 0; i < mTargetAgentNames.GetSize(); ++i) {
            // A name without an agent leaves no gap: for three names of which the second is
            // unknown, the third agent ends up at index 1. Indices into the agent list are
            // therefore not indices into the names.
            if (Agent* agent = Agent::FindGlobal(mTargetAgentNames[i])) {
                mTargetAgents.Push(WeakPtr<Agent>(agent));
            }
        }
        // The names' setter saw an empty list; whether the particles carry a 3D rotation for
        // these agents is only known now, and a different answer means a different bucket.
        const bool oriented = mBucketDesc.mbFormatFlagB;
        UpdateFormatFlagB();
        if (oriented != mBucketDesc.mbFormatFlagB) {
            DropBucket();
        }
    }
    if (mbTargetDirty) {
        mbTargetDirty = false;
        Agent* target = nullptr;
        if (mbTargetIsCamera) {
            Camera* camera = mpAgent != nullptr ? mpAgent->GetViewCamera() : nullptr;
            target = camera != nullptr ? camera->GetAgent() : nullptr;
        } else if (!shared->mTargetAgentName.IsEmpty()) {
            target = Agent::FindGlobal(shared->mTargetAgentName);
        }
        shared->mTargetAgentRef = target;
        // Cleared first, so that a target that cannot be found does not leave the node of the
        // previous one in the block.
        shared->mpTargetNode = nullptr;
        if (target != nullptr && target->mpNode) {
            shared->mpTargetNode = shared->mTargetNodeName.IsEmpty()
                                       ? target->mpNode
                                       : SkeletonInstance::FindJointNode(*target, shared->mTargetNodeName);
        }
    }
    // The own bone first: the bone list of the children selection starts below it.
    if (mbAttachBoneDirty) {
        mbAttachBoneDirty = false;
        shared->mpOwnBoneNode = mpAgent != nullptr && !shared->mAttachBoneName.IsEmpty()
                                    ? SkeletonInstance::FindJointNode(*mpAgent, shared->mAttachBoneName)
                                    : Ptr<Node>();
    }
    if (mbSpawnSourceDirty) {
        mbSpawnSourceDirty = false;
        Agent* source = mbSpawnFromOwnAgent                 ? mpAgent
                        : shared->mSpawnAgentName.IsEmpty() ? nullptr
                                                            : Agent::FindGlobal(shared->mSpawnAgentName);
        // When the emitter's own agent is not the source and no named agent is found, the agent it
        // is attached to takes over. NodeParentChanged marks the source dirty for this reason.
        if (source == nullptr) {
            source = mAttachAgent.Get();
        }
        shared->mSpawnAgentRef = source;
        if (source != nullptr &&
            (mSpawnShape == eEmitterSpawn_Bones || mSpawnShape == eEmitterSpawn_BoneBoxes)) {
            BuildBoneList();
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (mbRefAgentDirty[i]) {
            mbRefAgentDirty[i] = false;
            shared->mRefAgents[i] =
                shared->mRefAgentName[i].IsEmpty() ? nullptr : Agent::FindGlobal(shared->mRefAgentName[i]);
        }
    }
    if (mbChildEffectDirty) {
        mbChildEffectDirty = false;
        shared->mChildEffectAgentRef = shared->mChildEffectAgentName.IsEmpty()
                                           ? nullptr
                                           : Agent::FindGlobal(shared->mChildEffectAgentName);
    }
}

// Gives the geometry turbulence and the noise a new seed each time their period has passed. Timers
// run on the scaled time and start again from zero without carrying the excess: with a period of
// 0.5 and steps of 0.2 the seed changes at 0.6. A timer stands still while its effect is off.
inline void ParticleEmitter::AdvanceReseedTimers(float dt) {
    ParticleSharedParams& shared = *AttachedBlock();
    if (shared.mGeometryTurbulence * shared.mGeometryTurbulenceScale != 0.0f &&
        shared.mGeometryTurbulencePeriod > 0.0f) {
        shared.mGeometryTurbulenceTimer += dt;
        if (shared.mGeometryTurbulenceTimer > shared.mGeometryTurbulencePeriod) {
            shared.mGeometryTurbulenceTimer = 0.0f;
            shared.mSeedA = static_cast<uint32_t>(PlatformQueryPerformanceCounter());
        }
    }
    if ((shared.mNoiseAmountA > 0.0f || shared.mNoiseAmountB > 0.0f) && shared.mNoisePeriod > 0.0f) {
        shared.mNoiseTimer += dt;
        if (shared.mNoiseTimer > shared.mNoisePeriod) {
            shared.mNoiseTimer = 0.0f;
            shared.mSeedB = static_cast<uint32_t>(PlatformQueryPerformanceCounter());
        }
    }
}

// The start of the spawning, inline in the update: a still emitter ends here.
inline void ParticleEmitter::Spawn(float dt, int32_t maxCount) {
    ParticleSharedParams* shared = AttachedBlock();
    if (!IsActive()) {
        mbFirstSpawnDone = false;
        return;
    }
    // A negative value means that no delay is running. When the delay runs out it becomes -1 and
    // the run's clocks start over; the random stream goes on without a new seed, so repeats of a
    // burst differ from one another.
    if (mDelayRemaining >= 0.0f) {
        mDelayRemaining -= dt;
        if (mDelayRemaining > 0.0f) {
            return;
        }
        mDelayRemaining = -1.0f;
        mEmitTime = 0.0f;
        mBurstTime = 0.0f;
        mBurstFraction = 0.0f;
        miSpawnIndex = 0;
        ParticleSprite* sprite = mBucketDesc.mhSprite.IsEmpty() ? nullptr : mBucketDesc.mhSprite.GetObject();
        if (sprite != nullptr && int64_t{sprite->mTextureX} * sprite->mTextureY > 0) {
            miSpriteAnimation =
                -1 - static_cast<int32_t>(mRandom.Next() % static_cast<uint64_t>(int64_t{sprite->mTextureX} *
                                                                                 sprite->mTextureY));
        }
        shared->mSpawnAccumulator = 0.0f;
    }
    // A negative burst length never ends the burst. For the others this is the point where the
    // emitter either waits for a repeat or switches itself off.
    if (mBurstLength >= 0.0f && mBurstTime > mBurstLength) {
        // With a spawn rate scale of zero the emitter stays where it is at the end of its burst:
        // it neither repeats nor disables itself until the scale rises again.
        if (shared->mSpawnRateScale > 0.0f) {
            if (mRepeatDelay >= 0.0f || shared->miLiveParticles > 0) {
                // With a repeat delay of 2 and a randomness of 0.5, up to 1 is taken off, so the
                // wait lies between 1 and 2. With a negative repeat delay the emitter remains
                // enabled while it has live particles and is disabled once none is left.
                mDelayRemaining = mRepeatDelay - RandomRange(0.0f, mRepeatDelay * mRepeatDelayRandom);
            } else {
                SetEnabled(false);
            }
        }
        return;
    }
    // Settled before SpawnOwed, so that a bucket dropped for a new light group is gone before
    // particles are spawned under the changed description.
    if (mbLightGroupDirty) {
        const Symbol name = mBucketDesc.mbLit ? mLightGroupSource : Symbol();
        if (name != mBucketDesc.mLightGroupName) {
            mBucketDesc.mLightGroupName = name;
            DropBucket();
        }
        mbLightGroupDirty = false;
    }

    const float rate =
        mSpawnRate *
        shared->mLODKeys[ParticleSharedParams::LODKeyIndex(mBucketDesc.mQualityLevel)].mCountScale;
    // A rate of zero or more spawns by rate; 20 with a detail scale of 0.5 makes 10. A negative
    // rate selects the other mode, but only where the limit leaves room for at least one particle.
    const bool rateMode = maxCount < 1 || rate >= 0.0f;
    // Without a rate nothing is owed: the emitter stops before the animation lists, the
    // bucket and the clocks, which only what spawns needs.
    if (rateMode && !(rate > 0.0f)) {
        return;
    }
    SpawnOwed(dt, maxCount, rate, rateMode);
}

void ParticleEmitter::Advance(float dt) {
    if (mpManager != nullptr) {
        Transform cameraTransform;
        // Without a view camera a null is passed on, and the block then keeps the camera transform
        // it had before.
        const Transform* camera =
            mpManager->GetViewCameraTransform(&cameraTransform) ? &cameraTransform : nullptr;
        Advance(dt, mpManager->GetQualityLevel(), camera);
    }
}

void ParticleEmitter::Advance(float dt, int32_t quality, const Transform* camera) {
    // A detached emitter is not updated (the manager updates only its attached emitters; a
    // direct call on a detached one does nothing).
    ParticleSharedParams* shared = mpShared.Get();
    if (shared == nullptr) {
        return;
    }
    if (mbFollowAttachVisibility) {
        if (Agent* attach = mAttachAgent.Get()) {
            FollowAttachVisibility(!attach->mbHidden);
        }
    }
    // The detail level is part of the bucket description, so a change of quality means a different
    // bucket.
    if (quality != mBucketDesc.mQualityLevel) {
        mBucketDesc.mQualityLevel = quality;
        DropBucket();
    }
    // The memo of the own count inline: a still emitter asks for it every frame.
    const int32_t maxCount = shared->mCountType != eEmitterParticleCountType_SpawnVolParticleCount
                                 ? OwnMaxParticles(quality)
                                 : FrameMaxParticles(quality);
    // The limit may have shrunk since the last update. Bounding the index to 0 for an empty limit,
    // or to the last slot otherwise, keeps it inside the new range.
    miSpawnIndex = std::clamp(miSpawnIndex, 0, std::max(maxCount - 1, 0));
    shared->mVelocity = Vector3();
    // Connections are applied at the end of the update, so a time scale or effect scale that they
    // drive is felt here one update later.
    shared->mKernelTimeScale = mTimeScale * mTimeScaleModifier;
    // Kept in a local for the spawn volume below: a wider read of the stored member would wait
    // for the store.
    float effectScale = ((mParentScale - 1.0f) * mParentInfluence + 1.0f) * mScale * mScaleModifier;
    if (mbInheritMeshScale) {
        effectScale *= InheritedMeshScale();
    }
    mEffectScale = effectScale;
    if (mbSpawnSourceDirty || mbTargetDirty || mbTargetNamesDirty || mbRefAgentDirty[0] ||
        mbRefAgentDirty[1] || mbRefAgentDirty[2] || mbChildEffectDirty || mbAttachBoneDirty) {
        ResolveAgents();
    }

    Vector3 motion;
    if (camera != nullptr) {
        shared->mCameraTransform = *camera;
    }
    // The target is asked for only by an emitter that turns to it: its references lie apart
    // from the block's per-frame fields, and a still emitter would wait on them every frame.
    // The main thread's other readers go through GetTargetNode, which drops a dead target's
    // node then; the vertex jobs only read the node the frame's preparation left (a worker must
    // not write the block).
    Node* targetNode = mbLookAtTarget ? shared->GetTargetNode() : nullptr;
    // The turn comes before the transform is read. Moving the node reports back through
    // NodeInvalidate, which marks the transform dirty, so the new facing counts in this same
    // update.
    if (targetNode != nullptr && mpAgent != nullptr && mpAgent->mpNode) {
        mpAgent->mpNode->LookAtWorldPoint(targetNode->GetWorldPosition());
    }
    // The listener sits on the agent's node, so the movement of a bone or of the camera does not
    // set the dirty flag. With either in use the transform is worked out on each update.
    if ((mbTransformDirty || mbCameraRelative || shared->mpOwnBoneNode) && mpAgent != nullptr &&
        mpAgent->mpNode) {
        {
            Transform transform = shared->mpOwnBoneNode ? shared->mpOwnBoneNode->GetWorldTransform()
                                                        : mpAgent->mpNode->GetWorldTransform();
            if (mbCameraRelative) {
                transform.mRot = shared->mCameraTransform.mRot;
                transform.mTrans = CameraRelativePosition(shared->mCameraTransform.mTrans, transform.mTrans);
            }
            // The order matters. Rotation is first dropped if unused, the camera's included, then
            // scaled angle by angle. The position offset is turned by that scaled rotation, and
            // the rotation offset is added last, so it is neither scaled nor does it turn the
            // position offset.
            if (!mbUseRotation) {
                transform.mRot = Quaternion();
            }
            float euler[3];
            transform.mRot.GetEuler(euler[0], euler[1], euler[2]);
            transform.mRot.SetEuler(euler[0] * mRotationScale.x, euler[1] * mRotationScale.y,
                                    euler[2] * mRotationScale.z);
            transform.mTrans =
                transform.mTrans + Vector3::RotateByQuaternion(mPositionOffset, transform.mRot);
            transform.mRot = transform.mRot * mRotationOffset;
            mEmitDirection = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), transform.mRot);
            motion = transform.mTrans - mLastPosition;
            // An update of zero time, as made by Retrigger, leaves the velocity at zero and
            // records the new position, so the jump does not show up as speed in the next update.
            if (dt > 0.0f) {
                shared->mVelocity = motion * (1.0f / dt);
            }
            const Vector3& v = shared->mVelocity;
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // The motion is kept only above a threshold that is zero or more. A negative threshold
            // switches it off, and the frame motion stays zero however fast the emitter moves.
            if (!(mMotionThreshold >= 0.0f && speed > mMotionThreshold)) {
                motion = Vector3();
            }
            if (mSpeedTimeScale > 0.0f) {
                shared->mKernelTimeScale += mSpeedTimeScale * speed;
            }
            shared->mTransform = transform;
            shared->mWorld.SetRotationTranslation(transform.mRot, transform.mTrans);
            // For a rotation and a translation the inverse is the conjugate rotation and the
            // translation turned by it and negated, which needs no general matrix inversion.
            const Quaternion inverse = transform.mRot.Conjugate();
            shared->mWorldInverse.SetRotationTranslation(
                inverse, -Vector3::RotateByQuaternion(transform.mTrans, inverse));
            mLastPosition = transform.mTrans;
            mbTransformDirty = false;
        }
    }
    // With no live particles and no spawning by distance, nothing depends on the path from the old
    // place to the new one, so the previous matrix is moved along.
    if (shared->miLiveParticles == 0 && mSpawnDistance == 0.0f) {
        shared->mWorldPrevious = shared->mWorld;
    }
    // The scaled time drives the block's clock and the reseed timers. The turbulence and Spawn
    // receive the plain time step.
    const float kernelDt = dt * shared->mKernelTimeScale;
    shared->mClock += kernelDt;
    AdvanceReseedTimers(kernelDt);
    // Without a force the gusts stand still: only the velocity is cleared.
    if (mTurbulenceForce * mTurbulenceForceModifier == 0.0f) {
        shared->mTurbulenceVelocity = Vector3();
    } else {
        UpdateTurbulence(dt);
    }
    shared->mFrameMotion = motion;

    // Worked out in locals and stored once: a store to a member is read back otherwise.
    Vector3 halfExtent;
    Vector3 centre;
    // The two box corners take precedence as soon as one of them is away from the origin. With
    // both at zero, the volume's size and offset are used instead.
    if (Vector3::Dot(mSpawnBoxMin, mSpawnBoxMin) >= 1e-8f ||
        Vector3::Dot(mSpawnBoxMax, mSpawnBoxMax) >= 1e-8f) {
        halfExtent = (mSpawnBoxMax - mSpawnBoxMin) * (0.5f * effectScale);
        centre = (mSpawnBoxMax + mSpawnBoxMin) * (0.5f * effectScale);
    } else {
        halfExtent = mSpawnVolumeSize * effectScale;
        centre = mSpawnVolumeOffset * effectScale;
    }
    // Spheres and cylinders take the size as it is and the other shapes half of it: a volume size
    // of 4 at an effect scale of 1 gives 4 for a sphere and 2 for a box.
    if (mSpawnShape != eEmitterSpawn_Sphere && mSpawnShape != eEmitterSpawn_Cylinder) {
        halfExtent = halfExtent * 0.5f;
    }
    mSpawnHalfExtent = halfExtent;
    mSpawnCentre = centre;
    // Connections may drive the count's scale: only then is the bound worked out again.
    if (mbHasPropConnects) {
        ApplyPropConnects();
        Spawn(dt, FrameMaxParticles(quality));
    } else {
        Spawn(dt, maxCount);
    }
}

float ParticleEmitter::InheritedMeshScale() const {
    // Looks for a mesh on the emitter's own agent, then on the agent it is attached to, and
    // answers 1 when there is none, so that the effect scale stays unchanged.
    const RenderObject_Mesh* mesh = nullptr;
    if (mpAgent != nullptr && mpAgent->mpNode) {
        mesh = mpAgent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
    }
    if (mesh == nullptr && mpAttachNode) {
        if (Agent* attach = mAttachAgent.Get(); attach != nullptr && attach->mpNode) {
            mesh = attach->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
        }
    }
    if (mesh == nullptr) {
        return 1.0f;
    }
    const Vector3& axis = mesh->mAxisScale;
    const Vector3& offset = mesh->mOffsetScale;
    // The cube root turns three axis scales into one that keeps the volume: 1, 2 and 4 multiply to
    // 8 and give 2. The absolute value lets a mirrored axis count by its size.
    return mesh->mObjectScale * std::cbrt(std::fabs(axis.x * axis.y * axis.z)) *
           std::cbrt(std::fabs(offset.x * offset.y * offset.z));
}

// --- Turbulence ---

void ParticleEmitter::SetTurbulenceOrientation(Quaternion orientation) {
    if (orientation.x != mTurbulenceOrientation.x || orientation.y != mTurbulenceOrientation.y ||
        orientation.z != mTurbulenceOrientation.z || orientation.w != mTurbulenceOrientation.w) {
        mTurbulenceOrientation = orientation;
    }
}

void ParticleEmitter::SetTurbulenceFlag(bool on) {
    mbTurbulenceFlag = on;
    AttachedBlock()->mTurbulenceSwitch = on ? 1.0f : 0.0f;
}

void ParticleEmitter::SetTurbulenceSpeed(float speed) {
    mTurbulenceSpeed = std::max(speed, 0.001f);
    // Takes effect at once and replaces the rate in use, including the random factor that the last
    // gust gave it. The next gust draws a new factor.
    mTurbulenceRate = mTurbulenceSpeed * mTurbulenceSpeedModifier;
}

// Blends from one random gust direction to the next as the phase runs from 0 to 1, mixes the
// result with the emitter's or the fixed axis, and stores it as a velocity with the strength of
// the gust.
void ParticleEmitter::UpdateTurbulence(float dt) {
    ParticleSharedParams* shared = AttachedBlock();
    const float force = mTurbulenceForce * mTurbulenceForceModifier;
    if (force == 0.0f) {
        shared->mTurbulenceVelocity = Vector3();
        return;
    }
    mTurbulencePhase += dt * mTurbulenceRate;
    if (mTurbulencePhase > 1.0f) {
        // One new gust per update, however far the phase ran.
        mTurbulencePhase -= std::floor(mTurbulencePhase);
        mTurbulencePrevDirection = mTurbulenceNextDirection;
        const float x = 2.0f * RandomUpTo(1.0f) - 1.0f;
        const float y = 2.0f * RandomUpTo(1.0f) - 1.0f;
        const float z = 2.0f * RandomUpTo(1.0f) - 1.0f;
        Vector3 next(x, y, z);
        const float nn = Vector3::Dot(next, next);
        if (nn >= 1e-20f) {
            next = next * (1.0f / std::sqrt(nn));
        }
        mTurbulenceNextDirection = next;
        // The factor is 1.5 divided by 2^32, so a 32-bit draw makes the rate between 0.5 and 2
        // times its normal value, and gusts differ in length.
        mTurbulenceRate = mTurbulenceSpeed * mTurbulenceSpeedModifier *
                          (static_cast<float>(mRandom.Next()) * 3.4924597e-10f + 0.5f);
        // The strength lies between force * (1 - variation) and the full force: 4 with a variation
        // of 0.5 and a draw of 0.25 gives 4 + (1 - 4) * 0.5 = 2.5. It is drawn with a new gust, so
        // a changed force shows from the next gust on.
        mTurbulenceGust = force + (RandomUpTo(1.0f) * force - force) * mTurbulenceVariation;
    }
    auto normalized = [](Vector3 v) {
        const float vv = Vector3::Dot(v, v);
        // Two opposite directions cancel out half way. The nearly zero vector is then returned as
        // it is, and the wind drops for that moment instead of becoming invalid.
        return vv >= 1e-20f ? v * (1.0f / std::sqrt(vv)) : v;
    };
    const Vector3 d = normalized(mTurbulencePrevDirection +
                                 (mTurbulenceNextDirection - mTurbulencePrevDirection) * mTurbulencePhase);
    const Vector3 axis = Vector3::RotateByQuaternion(
        mbTurbulenceRelativeToEmitter ? mEmitDirection : Vector3(0.0f, 0.0f, 1.0f), mTurbulenceOrientation);
    // A direction blend of 0 gives the axis alone, a blend of 1 the wandering gust direction
    // alone.
    const Vector3 v = normalized(axis + (d - axis) * mTurbulenceDirectionBlend);
    shared->mTurbulenceVelocity = v * mTurbulenceGust;
}

// --- Property connections ---

void ParticleEmitter::ApplyPropConnects() {
    ParticleSharedParams* shared = AttachedBlock();
    if (!mbHasPropConnects) {
        return;
    }
    // The connections write just the modifiers they drive, so these are set back to neutral first;
    // otherwise one that is no longer driven would keep its last value. Neutral is 1 for the
    // factors and 0 for mSpeedTimeScale, which is added to the time scale.
    shared->mConstraintLengthScale = 1.0f;
    mScaleModifier = 1.0f;
    shared->mGeometryTurbulenceScale = 1.0f;
    shared->mGlobalAlpha = 1.0f;
    shared->mAccelerationScale = 1.0f;
    shared->mMaxParticlesScale = 1.0f;
    mLifeModifier = 1.0f;
    mRotationModifier = 1.0f;
    mAlphaModifier = 1.0f;
    mRotationSpeedModifier = 1.0f;
    mSizeModifier = 1.0f;
    shared->mSpriteAnimationRateScale = 1.0f;
    mSpeedModifier = 1.0f;
    mIntensityModifier = 1.0f;
    mTimeScaleModifier = 1.0f;
    mSpawnSweepScale = Vector3(1.0f, 1.0f, 1.0f);
    mSpawnSweepOffsetScale = Vector3(1.0f, 1.0f, 1.0f);
    shared->mTargetRenderLerp = 1.0f;
    mTurbulenceForceModifier = 1.0f;
    mTurbulenceSpeedModifier = 1.0f;
    mSpeedTimeScale = 0.0f;
    if (mSpawnAngleModifier != 1.0f) {
        mSpawnAngleModifier = 1.0f;
        UpdateSpawnCone();
    }
    if (mbApplyPropConnects) {
        ApplyPropConnectList(mPropConnects);
    }
    // The second list runs after the first. Where both drive the same modifier, the value of the
    // second stands.
    if (mbApplyPropConnects2) {
        ApplyPropConnectList(mPropConnects2);
    }
}

void ParticleEmitter::SetPropConnects(DCArray<ParticlePropConnect> connects) {
    mPropConnects = std::move(connects);
    // The flag covers both lists, so each setter has to look at the other list too. Advance uses
    // it to skip the connections for emitters that have none.
    mbHasPropConnects = !mPropConnects.IsEmpty() || !mPropConnects2.IsEmpty();
}

void ParticleEmitter::SetPropConnects2(DCArray<ParticlePropConnect> connects) {
    mPropConnects2 = std::move(connects);
    mbHasPropConnects = !mPropConnects.IsEmpty() || !mPropConnects2.IsEmpty();
}

void ParticleEmitter::ApplyPropConnectList(const DCArray<ParticlePropConnect>& list) {
    ParticleSharedParams* shared = AttachedBlock();
    const Vector3 emitterPosition = shared->mTransform.mTrans;
    const Vector3 toEmitter = emitterPosition - shared->mCameraTransform.mTrans;
    // Declared outside the loop on purpose: a connection whose driver gives no value reuses what
    // the one before it ended with, after clamping and inversion. The order of the list therefore
    // matters.
    float a = 0.0f;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const ParticlePropConnect& c = list[i];
        bool mapped = true;
        float x = 0.0f;
        switch (c.mDriveType) {
        case ePartPropDriver_EmitterSpeed:
            x = std::sqrt(Vector3::Dot(shared->mVelocity, shared->mVelocity));
            break;
        case ePartPropDriver_BurstTime:
            x = mBurstFraction;
            break;
        case ePartPropDriver_CameraDot: {
            Vector3 n = toEmitter;
            const float nn = Vector3::Dot(n, n);
            // Only the direction counts, so the vector is brought to length one. A camera right at
            // the emitter leaves it nearly zero instead of dividing by zero.
            if (nn >= 1e-20f) {
                n = n * (1.0f / std::sqrt(nn));
            }
            const Matrix4& w = shared->mWorld;
            x = 1.0f - std::fabs(n.x * w(2, 0) + n.y * w(2, 1) + n.z * w(2, 2) + w(2, 3));
            break;
        }
        case ePartPropDriver_DistanceToCamera:
            x = std::sqrt(Vector3::Dot(toEmitter, toEmitter));
            break;
        case ePartPropDriver_KeyControl01:
        case ePartPropDriver_KeyControl02:
        case ePartPropDriver_KeyControl03:
        case ePartPropDriver_KeyControl04: {
            // Key controls are taken as they are, without the drive range, and bounded to 0 to 1
            // below. Connections can also write them, so an earlier connection can feed a later
            // one through a key control.
            const float controls[4] = {mKeyControl01, mKeyControl02, mKeyControl03, mKeyControl04};
            a = controls[c.mDriveType - ePartPropDriver_KeyControl01];
            mapped = false;
            break;
        }
        default:
            // No target node (the distance to it), or an unknown driver: the value of the
            // connection before stays.
            mapped = false;
            break;
        }
        if (mapped) {
            // With a drive range of 2 to 10, an input of 4 gives 0.25. For a modifier range of 1
            // to 3 that makes 1.5, or 2.5 when inverted. A range given backwards works too: from
            // 10 to 2, the same 4 gives 0.75.
            x = std::min(x, std::max(c.mDriveMin, c.mDriveMax));
            a = (x - c.mDriveMin) / (c.mDriveMax - c.mDriveMin);
        }
        // A drive range without width divides by zero. The input was capped at the limit, so the
        // quotient is NaN at the limit and minus infinity below it, and both end as 0.
        a = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
        if (c.mInvert) {
            a = 1.0f - a;
        }
        const float b = c.mModMin + (c.mModMax - c.mModMin) * a;
        // The value replaces what the modifier held; it is not multiplied in. Of two connections
        // to the same modifier the later one counts.
        switch (c.mModType) {
        case ePartPropModifier_Constraint_Length:
            shared->mConstraintLengthScale = b;
            break;
        case ePartPropModifier_Effect_Scale:
            mScaleModifier = b;
            break;
        case ePartPropModifier_Geometry_Turbulence:
            shared->mGeometryTurbulenceScale = b;
            break;
        case ePartPropModifier_Global_Alpha:
            shared->mGlobalAlpha = b;
            break;
        case ePartPropModifier_Global_Acceleration:
            shared->mAccelerationScale = b;
            break;
        case ePartPropModifier_Max_Particles:
            shared->mMaxParticlesScale = b;
            break;
        case ePartPropModifier_PP_Scale:
            mSizeModifier = b;
            break;
        case ePartPropModifier_PP_Lifespan:
            mLifeModifier = b;
            break;
        case ePartPropModifier_PP_Rotation:
            mRotationModifier = b;
            break;
        case ePartPropModifier_PP_RotationSpeed:
            mRotationSpeedModifier = b;
            break;
        case ePartPropModifier_PP_Speed:
            mSpeedModifier = b;
            break;
        case ePartPropModifier_PP_Intensity:
            mIntensityModifier = b;
            break;
        case ePartPropModifier_Time_Scale:
            mTimeScaleModifier = b;
            break;
        case ePartPropModifier_Sprite_Animation_Rate:
            shared->mSpriteAnimationRateScale = b;
            break;
        case ePartPropModifier_Sprite_Animation_Cycles:
            mSpriteAnimationCyclesModifier = b;
            break;
        case ePartPropModifier_Spawn_Angle:
            // The spawn cone is derived from this modifier, so it is worked out again after a
            // change, and only then.
            if (b != mSpawnAngleModifier) {
                mSpawnAngleModifier = b;
                UpdateSpawnCone();
            }
            break;
        case ePartPropModifier_Spawn_Volume_Sweep:
            mSpawnSweepScale = Vector3(b, b, b);
            break;
        case ePartPropModifier_Spawn_Volume_Sweep_Offset:
            mSpawnSweepOffsetScale = Vector3(b, b, b);
            break;
        case ePartPropModifier_Target_Render_Lerp:
            shared->mTargetRenderLerp = b;
            break;
        case ePartPropModifier_Velocity_Turbulence_Force:
            mTurbulenceForceModifier = b;
            break;
        case ePartPropModifier_Velocity_Turbulence_Speed:
            mTurbulenceSpeedModifier = b;
            break;
        case ePartPropModifier_Velocity_Timescale_Modifier:
            mSpeedTimeScale = b;
            break;
        case ePartPropModifier_KeyControl01:
            mKeyControl01 = b;
            break;
        case ePartPropModifier_KeyControl02:
            mKeyControl02 = b;
            break;
        case ePartPropModifier_KeyControl03:
            mKeyControl03 = b;
            break;
        case ePartPropModifier_KeyControl04:
            mKeyControl04 = b;
            break;
        case ePartPropModifier_PP_Alpha:
            mAlphaModifier = b;
            break;
        case ePartPropModifier_Geometry_Scale:
            shared->mGeometryScale = b;
            break;
        case ePartPropModifier_Enable: {
            const bool open = b > 0.0f;
            // Only crossing zero acts: a value moving from 0.2 to 0.9 leaves the gate open and
            // does not disturb the run. The enabled flag and the trigger value are not
            // overwritten, so they apply again when the gate opens.
            if (open != mbEnableGate) {
                mbEnableGate = open;
                SetActive(mbEnabled && open, open ? mTriggerValue : 0.0f);
            }
            break;
        }
        default:
            break;
        }
    }
}
