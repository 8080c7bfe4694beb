// ParticleAffector: the agent module that shapes particles without emitting any: a force, an
// attractor, a kill plane or kill box, or a collision plane, sphere, box or cylinder placed at
// its agent (or at a joint of the agent's skeleton). It feeds the affector groups named by its
// groups key; the buckets of emitters naming one of those groups apply the group's records.
//
// The affector takes its settings from the agent's property set through key callbacks; a
// callback stores the value and marks a dirty flag only when the value changed. Each frame the
// manager runs Update before it rebuilds the groups: the affector looks its joint up again when
// asked, refreshes its scale from the agent's mesh, recomputes its world frame when its node
// moved and marks its groups dirty when anything they read changed.
//
// The world frame: R = (the followed node's world rotation) x mOrientation, P = the node's world
// position + mOffset x mAgentScale turned by the node's rotation; mWorldMatrix holds R's rows
// with P in row 3, mWorldPosition is P and mWorldDirection is R applied to +Z.
//
// Invariants: while attached the affector is in its manager's affector list, listens to its
// agent's node and is a member of the group of every name in mGroups; detached, it is in no
// list and no group and has no callbacks on any set.
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Particles/ParticleList.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <cstdint>

class Agent;
class ParticleManager;
class ResourceConcreteLocation;
class Scene;

// The keys of the affector module's property set, each written once: the table makes the
// constants (ParticleAffector::Name), the module file's defaults and the affector's key callbacks.
// A row is X(Name, Key, Type, Default, Callback), as PropertyKeyTable.h describes, with A =
// ParticleAffector; the keys are known only by their hashes (the values of the game data's
// affector module files). Rows are in binding order, the order CallAllCallbacks applies them in.
#define PARTICLE_AFFECTOR_KEYS(X)                                                                            \
    X(kKeyGroups, 0x08B950BF8506BC41ull, Set<Symbol>, (), &A::SetGroups)                                     \
    X(kKeyEnabled, 0x42A0AB11C745740Cull, bool, (true), &A::SetEnabled)                                      \
    X(kKeyUseMeshScale, 0xB1BD081700C56FD6ull, bool, (false), &A::SetUseMeshScale)                           \
    X(kKeyType, 0x3476A53625014431ull, EnumParticleAffectorType, (eType_Attractor), &A::SetType)             \
    X(kKeyAttachJoint, 0x2B4B2C0CDE388861ull, Symbol, (), &A::SetAttachJoint)                                \
    X(kKeyOffset, 0xF33DC6582439EDDDull, Vector3, (), &A::SetOffset)                                         \
    X(kKeyOrientation, 0x193DC98E63156492ull, Quaternion, (), &A::SetOrientation)                            \
    X(kKeyBoxHalfSize, 0x44C459AD785BACF2ull, Vector3, (0.5f, 0.5f, 0.5f), &A::SetBoxHalfSize)               \
    X(kKeyAttractStrength, 0xC8A101E5386FBF42ull, float, (1.0f), &A::SetAttractStrength)                     \
    X(kKeyAttractParam, 0x7286CE0C814AEE89ull, float, (0.0f), &A::SetAttractParam)                           \
    X(kKeyResponseA, 0x3F6915C1A981DCD0ull, float, (1.0f), &A::SetResponseA)                                 \
    X(kKeyResponseB, 0x38C243C7F9E34A9Bull, float, (0.0f), &A::SetResponseB)                                 \
    X(kKeySize, 0x81BA6EC3ECB11F32ull, Vector3, (1.0f, 1.0f, 1.0f), &A::SetSize)                             \
    X(kKeyRange, 0xE23BF7DE0F64EAC7ull, float, (10.0f), &A::SetRange)                                        \
    X(kKeyStrength, 0xA4F03C88BD4FDE93ull, float, (1.0f), &A::SetStrength)                                   \
    X(kKeyInvert, 0x9DE737438FFD09B1ull, bool, (true), &A::SetInvert)

class ParticleAffector : public NodeListener, public ParticleMemberLink<ParticleAffector> {
public:
    enum Type : int32_t {
        eType_Force = 1,
        eType_Attractor = 2,
        eType_KillPlane = 3,
        eType_KillBox = 4,
        eType_CollisionPlane = 5,
        eType_CollisionSphere = 6,
        eType_CollisionBox = 7,
        eType_CollisionCylinder = 8,
    };

    // The keys of the module's property set (PARTICLE_AFFECTOR_KEYS).
    PROPERTY_KEY_MEMBERS(PARTICLE_AFFECTOR_KEYS, "ParticleAffector")

    ParticleAffector();
    // A copy (reflection only) takes the settings and the world values; it joins no list or
    // group, listens to no node and is dirty.
    ParticleAffector(const ParticleAffector& other);
    ParticleAffector& operator=(const ParticleAffector&) = delete;
    ~ParticleAffector() override;

    static void DescribeMeta(MetaClassBuilder<ParticleAffector>& meta);

    // The module's set-up for an agent whose property set inherits the module file: a new
    // affector set up on the agent and hung on its node under the empty name.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The first affector among the objects of the agent's node; null when there is none.
    static ParticleAffector* Of(Agent* agent);
    // Writes "module_particleaffector.prop" with every key's default; false when it failed.
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void BuildDefaults(PropertySet& set);

    // Binds the affector to agent, its scene's manager and its node, and applies the keys of
    // props (the agent's own set when props does not resolve).
    void Setup(Agent* agent, const Handle<PropertySet>& props);
    // Removes the key callbacks, leaves the groups, the node and the manager's list.
    void Detach();
    // The per-frame refresh (joint, mesh scale, world frame, groups marked dirty).
    void Update();

    // NodeListener.
    void NodeInvalidate(Node* source) override;

    // --- Key callbacks ---
    void SetGroups(const Set<Symbol>& groups);
    void SetEnabled(bool enabled);
    void SetUseMeshScale(bool use);
    void SetType(EnumParticleAffectorType type);
    void SetAttachJoint(Symbol joint);
    void SetOffset(Vector3 offset);
    void SetOrientation(Quaternion orientation);
    void SetBoxHalfSize(Vector3 size);
    void SetAttractStrength(float value);
    void SetAttractParam(float value);
    void SetResponseA(float value);
    void SetResponseB(float value);
    void SetSize(Vector3 size);
    void SetRange(float value);
    void SetStrength(float value);
    void SetInvert(bool invert);

    Ptr<Scene> mpScene;
    Ptr<ParticleManager> mpManager;
    Agent* mpAgent = nullptr;
    // The joint node followed; null when none is named or it was not found.
    Ptr<Node> mpAttachNode;
    Set<Symbol> mGroups;

    // What the groups read.
    int32_t mType = eType_Attractor;
    Matrix4 mWorldMatrix;
    Vector3 mWorldPosition;
    Vector3 mWorldDirection;
    float mStrength = 0.0f;
    float mRange = 0.0f;
    float mAttractStrength = 0.0f;
    // Never negative.
    float mAttractParam = 0.0f;
    Vector3 mBoxHalfSize;
    float mResponseA = 0.0f;
    // Never negative.
    float mResponseB = 0.0f;
    // mSize x mAgentScale per component.
    Vector3 mWorldSize;
    bool mbInvert = false;
    bool mbEnabled = false;

    Vector3 mSize;
    Vector3 mOffset;
    Vector3 mAgentScale{1.0f, 1.0f, 1.0f};
    Quaternion mOrientation;
    Symbol mAttachJoint;
    bool mbUseMeshScale = false;
    bool mbTransformDirty = true;
    bool mbParamsDirty = true;
    bool mbAttachDirty = false;

private:
    // Marks each named group dirty (groups that do not exist are not created).
    void MarkGroupsDirty();
    // The agent's mesh scale, or (1, 1, 1) without a mesh.
    Vector3 FindMeshScale() const;

    // The set the callbacks are on.
    Handle<PropertySet> mhProps;
};

ENGINE_TYPE_NAME(ParticleAffector);
