/*
 * Keeps an affector's settings, world frame and group memberships in step with its agent. Setup
 * registers the affector with the manager and the node and then binds the property keys; from
 * there, callbacks and node notices mostly just store a value and raise a dirty flag. Update
 * consumes the flags in a fixed order, joint, scale, world frame, then parameters, where an
 * earlier stage can raise the flags of a later one, and finally tells the groups to rebuild.
 * SetGroups is the exception and changes memberships at once. Detach undoes all the registrations
 * and also runs from the destructor.
 */
#include "GameEngine/Particles/Affectors/ParticleAffector.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

namespace {

// Vectors closer than this (squared) count as unchanged.
constexpr float kVectorChangeSquared = 1e-8f;

// The limit is on the squared length, so it stands for a distance of 0.0001: a difference of
// 0.00005 is ignored, one of 0.001 counts.
bool VectorChanged(const Vector3& a, const Vector3& b) {
    return (a - b).LengthSquared() >= kVectorChangeSquared;
}

Vector3 MultiplyComponents(const Vector3& a, const Vector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

RenderObject_Mesh* MeshOf(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
}

} // namespace

ParticleAffector::ParticleAffector() {
    mpOwner = this;
}

// The list link is built fresh and mpOwner names the copy, so the copy does not pass for the
// source's list entry. The joint node is not copied, hence mbAttachDirty is raised when a joint is
// named and Update looks it up. The scene, manager and agent stay null until Setup.
ParticleAffector::ParticleAffector(const ParticleAffector& other)
    : NodeListener(), ParticleMemberLink<ParticleAffector>(), mGroups(other.mGroups), mType(other.mType),
      mWorldMatrix(other.mWorldMatrix), mWorldPosition(other.mWorldPosition),
      mWorldDirection(other.mWorldDirection), mStrength(other.mStrength), mRange(other.mRange),
      mAttractStrength(other.mAttractStrength), mAttractParam(other.mAttractParam),
      mBoxHalfSize(other.mBoxHalfSize), mResponseA(other.mResponseA), mResponseB(other.mResponseB),
      mWorldSize(other.mWorldSize), mbInvert(other.mbInvert), mbEnabled(other.mbEnabled), mSize(other.mSize),
      mOffset(other.mOffset), mAgentScale(other.mAgentScale), mOrientation(other.mOrientation),
      mAttachJoint(other.mAttachJoint), mbUseMeshScale(other.mbUseMeshScale),
      mbAttachDirty(!other.mAttachJoint.IsEmpty()) {
    mpOwner = this;
}

ParticleAffector::~ParticleAffector() {
    Detach();
}

void ParticleAffector::DescribeMeta(MetaClassBuilder<ParticleAffector>& meta) {
    meta.DefaultObjectFunctions();
}

ParticleAffector* ParticleAffector::Of(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<ParticleAffector>(Symbol(), false);
}

void ParticleAffector::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !agent->mpNode || agent->mpScene.Get() == nullptr) {
        return;
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    // Agents whose properties do not inherit the module file get no affector.
    if (props == nullptr || moduleFile.IsEmpty() || !props->IsMyParent(moduleFile, true)) {
        return;
    }
    MetaClassDescription* type = GetMetaClassDescription<ParticleAffector>();
    auto* affector = static_cast<ParticleAffector*>(MetaClassDescription::New(type));
    if (affector == nullptr) {
        return;
    }
    affector->Setup(agent, agent->GetAgentPropsHandle());
    // Setup has already registered the affector by now, so if the node refuses it, deletion
    // depends on the destructor's Detach to take it out of the manager, the groups and the
    // callbacks.
    if (!agent->mpNode->AddObjData(type, Symbol(), affector)) {
        MetaClassDescription::Delete(type, affector);
    }
}

void ParticleAffector::Setup(Agent* agent, const Handle<PropertySet>& props) {
    if (agent == nullptr || !agent->mpNode || agent->mpScene.Get() == nullptr) {
        return;
    }
    // Leaves any earlier agent first, so that calling Setup again moves the affector instead of
    // registering it twice.
    Detach();
    mpScene = agent->mpScene;
    ParticleManager* manager = mpScene->GetParticleManager();
    mpManager = manager;
    mpAgent = agent;
    manager->AddAffector(*this);
    agent->mpNode->AddListener(this);
    // Raised whatever the keys hold: values equal to the current ones raise no flag, and the first
    // Update must still compute the world frame for this node.
    mbTransformDirty = true;
    mbParamsDirty = true;

    mhProps = props;
    PropertySet* set = props.IsEmpty() ? nullptr : props.GetObject();
    if (set == nullptr) {
        mhProps = agent->GetAgentPropsHandle();
        set = mhProps.IsEmpty() ? nullptr : mhProps.GetObject();
    }
    // Without a set the affector stays attached and keeps its current settings, but follows no
    // keys.
    if (set == nullptr) {
        return;
    }
    {
        // The set the keys are followed on, by the name the table's expansion binds through.
        PropertySet& props = *set;
        using A = ParticleAffector;
        PARTICLE_AFFECTOR_KEYS(PROPERTY_KEY_BIND)
    }
    // Pushes the set's present values through the callbacks just bound. It has to come after
    // mpManager is set, because SetGroups without a manager only stores the names and joins no
    // group.
    set->CallAllCallbacks(this);
}

// Callbacks go first, so no key change can arrive while the affector is being taken apart. The
// groups are found through mpManager, so they are left before it is cleared. A repeated call finds
// the handle empty and the manager null and has nothing left to undo. The settings, mGroups
// included, are kept.
void ParticleAffector::Detach() {
    if (!mhProps.IsEmpty()) {
        if (PropertySet* set = mhProps.GetObject()) {
            set->RemoveAllCallbacks(this);
        }
        mhProps.Clear();
    }
    if (mpManager != nullptr) {
        // Leaving the groups here keeps them from holding a pointer to a dead affector.
        for (const Symbol& name : mGroups) {
            if (ParticleAffectorGroup* group = mpManager->FindAffectorGroup(name, false)) {
                group->RemoveAffector(this);
            }
        }
        mpManager->RemoveAffector(*this);
        mpManager = nullptr;
    }
    // The qualified name reaches the base class; a plain Detach() would call this method again.
    NodeListener::Detach();
    mpAttachNode = nullptr;
    mpAgent = nullptr;
    mpScene = nullptr;
}

// Only raises the flag, so several moves within a frame cost a single recomputation in Update.
void ParticleAffector::NodeInvalidate(Node*) {
    mbTransformDirty = true;
}

// The agent's own mesh wins. Without one, the agent named as attachment in the start location is
// tried, and only that one: its own attachment is not followed further.
Vector3 ParticleAffector::FindMeshScale() const {
    RenderObject_Mesh* mesh = MeshOf(mpAgent);
    if (mesh == nullptr && mpAgent != nullptr) {
        PropertySet* props = mpAgent->GetAgentProps();
        const LocationInfo* location =
            props != nullptr ? props->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true) : nullptr;
        if (location != nullptr && !location->mAttachmentAgent.empty()) {
            mesh = MeshOf(Agent::Find(Symbol(location->mAttachmentAgent), mpScene.Get(), false));
        }
    }
    if (mesh == nullptr) {
        return {1.0f, 1.0f, 1.0f};
    }
    return MultiplyComponents(mesh->mAxisScale * mesh->mObjectScale, mesh->mOffsetScale);
}

// The order matters: a new joint or scale raises mbTransformDirty, and a new world frame raises
// mbParamsDirty, so every consequence is dealt with in the same call.
void ParticleAffector::Update() {
    if (mpAgent == nullptr || !mpAgent->mpNode) {
        return;
    }
    if (mbAttachDirty) {
        // Cleared before the lookup, so a joint that is not found is not searched for on each
        // frame; the agent's node is followed until the joint is set to another name.
        mbAttachDirty = false;
        mpAttachNode = nullptr;
        if (!mAttachJoint.IsEmpty()) {
            mpAttachNode = SkeletonInstance::FindJointNode(*mpAgent, mAttachJoint);
        }
        mbTransformDirty = true;
    }

    // The mesh scale is polled on each call, as no callback here reports its changes. Starting
    // from 1 also restores the plain size once mbUseMeshScale is switched off.
    const Vector3 previousScale = mAgentScale;
    mAgentScale = Vector3(1.0f, 1.0f, 1.0f);
    if (mbUseMeshScale) {
        mAgentScale = FindMeshScale();
    }
    if (VectorChanged(mAgentScale, previousScale)) {
        mbTransformDirty = true;
        mbParamsDirty = true;
    }

    if (mbTransformDirty) {
        const Vector3 offset = MultiplyComponents(mOffset, mAgentScale);
        Node* node = mpAttachNode ? mpAttachNode.Get() : mpAgent->mpNode.Get();
        const Transform& world = node->GetWorldTransform();
        const Quaternion rotation = world.mRot * mOrientation;
        // The offset is turned by the node's rotation alone, so mOrientation turns the affector in
        // place without moving it. For an unrotated node at (10, 0, 0), an offset of (0, 1, 0) and
        // a scale of 2 on each axis give (10, 2, 0).
        const Vector3 position = world.mTrans + Vector3::RotateByQuaternion(offset, world.mRot);
        mWorldPosition = position;
        mWorldDirection = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), rotation);
        mWorldMatrix.SetRotationTranslation(rotation, position);
        mbTransformDirty = false;
        mbParamsDirty = true;
    }

    if (mbParamsDirty) {
        // A scale change raises mbParamsDirty above, so this product never lags behind mAgentScale
        // after an Update.
        mWorldSize = MultiplyComponents(mSize, mAgentScale);
        MarkGroupsDirty();
        mbParamsDirty = false;
    }
}

void ParticleAffector::MarkGroupsDirty() {
    if (mpManager == nullptr) {
        return;
    }
    for (const Symbol& name : mGroups) {
        if (ParticleAffectorGroup* group = mpManager->FindAffectorGroup(name, false)) {
            group->MarkDirty();
        }
    }
}

// --- Key callbacks ---

void ParticleAffector::SetGroups(const Set<Symbol>& groups) {
    // Old groups are left before new ones are joined: going from {A, B} to {B, C} leaves A and B,
    // then joins B and C. In the opposite order B would end up without the affector.
    if (mpManager != nullptr) {
        for (const Symbol& name : mGroups) {
            if (ParticleAffectorGroup* group = mpManager->FindAffectorGroup(name, false)) {
                group->RemoveAffector(this);
            }
        }
        for (const Symbol& name : groups) {
            // A group that does not exist yet is created here, whereas leaving or marking one
            // never creates it.
            if (ParticleAffectorGroup* group = mpManager->FindAffectorGroup(name, true)) {
                group->AddAffector(this);
            }
        }
    }
    // Replaced only after the loops, since the old names are needed to find the groups to leave.
    // The flag then makes the next Update mark the new groups dirty.
    mGroups = groups;
    mbParamsDirty = true;
}

namespace {

// The result is meant to be combined with |= into a dirty flag, so an unchanged value never clears
// a flag that an earlier callback raised.
template <class T>
bool StoreIfChanged(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

// A difference below the limit is not stored either, so small steps are measured against the last
// accepted value and add up until they count.
bool StoreVectorIfChanged(Vector3& field, const Vector3& value) {
    if (!VectorChanged(field, value)) {
        return false;
    }
    field = value;
    return true;
}

} // namespace

void ParticleAffector::SetEnabled(bool enabled) {
    mbParamsDirty |= StoreIfChanged(mbEnabled, enabled);
}

void ParticleAffector::SetUseMeshScale(bool use) {
    mbParamsDirty |= StoreIfChanged(mbUseMeshScale, use);
}

void ParticleAffector::SetType(EnumParticleAffectorType type) {
    mbParamsDirty |= StoreIfChanged(mType, type.mVal);
}

// The lookup is left to Update, which then also recomputes the world frame.
void ParticleAffector::SetAttachJoint(Symbol joint) {
    mbAttachDirty |= StoreIfChanged(mAttachJoint, joint);
}

// Feeds the world position, so it raises the transform flag; Update raises mbParamsDirty from
// there.
void ParticleAffector::SetOffset(Vector3 offset) {
    mbTransformDirty |= StoreVectorIfChanged(mOffset, offset);
}

void ParticleAffector::SetOrientation(Quaternion orientation) {
    // Compared exactly and per component: a quaternion and its negation describe the same rotation
    // but count as a change, at the cost of one recomputation.
    const bool changed = mOrientation.x != orientation.x || mOrientation.y != orientation.y ||
                         mOrientation.z != orientation.z || mOrientation.w != orientation.w;
    if (changed) {
        mOrientation = orientation;
        mbTransformDirty = true;
    }
}

void ParticleAffector::SetBoxHalfSize(Vector3 size) {
    mbParamsDirty |= StoreVectorIfChanged(mBoxHalfSize, size);
}

void ParticleAffector::SetAttractStrength(float value) {
    mbParamsDirty |= StoreIfChanged(mAttractStrength, value);
}

void ParticleAffector::SetAttractParam(float value) {
    // Clamped before the comparison, so setting -3 while 0 is stored changes nothing and leaves
    // the groups alone.
    mbParamsDirty |= StoreIfChanged(mAttractParam, value < 0.0f ? 0.0f : value);
}

void ParticleAffector::SetResponseA(float value) {
    mbParamsDirty |= StoreIfChanged(mResponseA, value);
}

void ParticleAffector::SetResponseB(float value) {
    mbParamsDirty |= StoreIfChanged(mResponseB, value < 0.0f ? 0.0f : value);
}

// Size enters only mWorldSize, which the parameter stage computes, so the world frame need not be
// redone.
void ParticleAffector::SetSize(Vector3 size) {
    mbParamsDirty |= StoreVectorIfChanged(mSize, size);
}

void ParticleAffector::SetRange(float value) {
    mbParamsDirty |= StoreIfChanged(mRange, value);
}

void ParticleAffector::SetStrength(float value) {
    mbParamsDirty |= StoreIfChanged(mStrength, value);
}

void ParticleAffector::SetInvert(bool invert) {
    mbParamsDirty |= StoreIfChanged(mbInvert, invert);
}

// --- Module file ---

void ParticleAffector::BuildDefaults(PropertySet& set) {
    PARTICLE_AFFECTOR_KEYS(PROPERTY_KEY_DEFAULT)
}

// The file name comes from the module registry's slot for this affector, so it is not spelled out
// a second time here.
bool ParticleAffector::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildDefaults(set);
    return PropertySetCache::SaveToResourceLocation(
        location, String(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_ParticleAffector)),
        set);
}
