// Procedural_LookAt ("look"): a chore resource that turns an agent's host joint toward a point
// on a target agent while its chore plays. Its settings arrive through key callbacks on the
// property set of the chore resource that holds it; nothing of it is stored in files (every
// described member is flagged not serialized, so a "look" file holds no member data).
//
// This unit holds the resource, its constraint records and compute-stage enumeration, their
// descriptions, and the angle computation: a look direction measured in the host joint's frame
// (forward +Z, up +Y, left-right angles positive toward +X) becomes a left-right and an up-down
// angle in degrees, limited by the best-fitting constraint and normalised into two weights.
// ComputeAnglesFromDirection always leaves finite angles in the mLast* members, which are the
// starting point of the next frame's rate limit.
//
// Playing: the chore playback hands the look-at to an agent instance through meta-operation 3
// (AddToChoreAgentInst), which registers the eleven key callbacks on the holding chore
// resource's property set, makes the per-controller state (Procedural_LookAt_InstanceData), and
// offers the values that carry the result (Procedural_LookAt_Value, Procedural_AnimatedLookAt_
// Value, ProceduralLookAtValues.h). Each frame those values call ComputeLookAtAngles, which
// finds the target point and measures it in the host joint's frame.
//
// Lifetime: a look-at lives with its chore resource; its key callbacks stay on the resource's
// property set until that set changes or the look-at goes, and it deletes its direct value when
// it goes. A copy takes the settings only (no property set, no value). Threads: main thread only
// (the mixers' evaluation during the animation update); the two process-wide switches it reads
// are written by preference callbacks on the main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>
#include <vector>

class Agent;
class AnimationValueInterfaceBase;
class Node;
class PropertySet;
class Procedural_LookAt_InstanceData;
struct ChoreResourceSetupContext;
struct SklNodeData;
struct Transform;

class Procedural_LookAt {
public:
    // One range of angles, degrees. A look picks the constraint that contains its angles or
    // lies nearest to them; the two offsets are added to the angles of the chosen one.
    struct Constraint {
        float mMaxLeftRight = 30.0f;
        float mMinLeftRight = -30.0f;
        float mMaxUp = 35.0f;
        float mMinUp = -20.0f;
        float mLeftRightFixedOffsset = 0.0f;
        float mUpDownFixedOffsset = 0.0f;

        static void DescribeMeta(MetaClassBuilder<Constraint>& meta);
    };

    // Which host-joint frame the staged computation measures from.
    struct EnumLookAtComputeStage : EnumBase {
        int32_t mVal = 1;
        static constexpr MetaEnumValue kMetaEnumValues[] = {
            {"Idle Look At", 0}, {"Dialog Chore Look At", 1}, {"Final Look At", 2}};
    };
    enum : int32_t { eStage_IdleLookAt = 0, eStage_DialogChoreLookAt = 1, eStage_FinalLookAt = 2 };

    // The look's results of one computation.
    struct Angles {
        float mLeftRight = 0.0f;
        float mUpDown = 0.0f;
        float mLeftRightWeight = 0.0f;
        float mUpDownWeight = 0.0f;
    };

    // The per-agent rate settings of the staged computation, degrees per second (0 until an
    // agent key sets them).
    struct RateSettings {
        float mMaxAngleIncrement = 0.0f;
        float mMinAngleIncrement = 0.0f;
    };

    Procedural_LookAt() = default;
    // Removes the key callbacks from the resource properties and deletes the direct value.
    virtual ~Procedural_LookAt();
    // The settings only: the copy is bound to no property set and has no value.
    Procedural_LookAt(const Procedural_LookAt& other);
    Procedural_LookAt& operator=(const Procedural_LookAt& other);
    // What the description's cast to the concrete object asks.
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer() { return this; }

    // Stores the host joint's name with its Symbol and the private node's name (the text
    // followed by ":procedural look").
    // With a direct value, also renames and re-kinds it: in private-node mode a joint value
    // (kind 3) named after the private node, else a pose value (kind 8) "SkeletonPose" that
    // writes the host joint. A value already handed to a mixer keeps its kind (its mixer mixes
    // that type): it is retired (kept, computing nothing, until the look-at goes) and a new
    // value of the new kind takes its place, offered by the next AddToChoreAgentInst.
    void SetHostNode(const String& name);

    // --- Key callbacks (each stores its key's value; the String setters skip self-assignment) ---
    void SetUsePrivateNode(bool on) { mbUsePrivateNode = on; }
    void SetTargetAgent(const String& name);
    void SetTargetNode(const String& name);
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void SetRotateHostNode(bool on) { mbRotateHostNode = on; }
    void SetXAxisChore(const AnimOrChore& axis) { mhXAxisChore = axis; }
    void SetYAxisChore(const AnimOrChore& axis) { mhYAxisChore = axis; }
    void SetHostNodeKey(const String& name);
    void SetConstraints(const DCArray<Constraint>& constraints);
    void SetComputeStage(const EnumLookAtComputeStage& stage) { mLookAtComputeStage = stage; }
    void SetMaxAngleIncrementPerSecond(float rate) { mMaxAngleIncrementPerSecond = rate; }
    // Moves the eleven key callbacks to set (nothing when it is the set held already).
    void BindResourceProperties(PropertySet* set);
    PropertySet* GetResourceProperties() const { return mpResourceProperties; }
    // The set is going (its chore resource is destroyed while this look-at stays loaded):
    // unbinds from it when it is the set held.
    void ReleaseResourceProperties(const PropertySet* set) {
        if (set != nullptr && set == mpResourceProperties) {
            BindResourceProperties(nullptr);
        }
    }

    // --- Playing ---
    // Meta-operation 3 with a ChoreResourceSetupContext: binds the look-at to the context's
    // agent instance and controller and offers its values. Always 1 (succeeds) for a context
    // with an agent instance and a controller.
    int32_t AddToChoreAgentInst(const ChoreResourceSetupContext& context);
    // Hangs the private node between the host joint and its parent (once) and resets
    // mPrivateNodeRotation; nothing without a live host agent, skeleton instance or host joint.
    void AttachPrivateNode(Procedural_LookAt_InstanceData& instance);
    // The direct value while it lives, else null.
    Procedural_LookAt_Value* GetLookAtValue() const;

    // --- Angles of a playing look-at ---
    // The angles toward the target for this frame (see the unit comment); false, with nothing
    // changed, when there is no host agent or no target agent.
    bool ComputeLookAtAngles(Procedural_LookAt_InstanceData& instance, Angles& out);
    Agent* FindTargetAgent(Procedural_LookAt_InstanceData& instance);
    // The host's joint or private-node record, or null (the host agent's root node serves).
    SklNodeData* FindHostEntry(Procedural_LookAt_InstanceData& instance);
    // The target point in the host frame by the compute stage; false when the stage cannot
    // give its host transform.
    bool ComputeStageHostOffset(SklNodeData* hostEntry, Procedural_LookAt_InstanceData& instance,
                                const Vector3& targetPoint, Vector3& out);
    bool ComputeHostTransformFromJoints(Procedural_LookAt_InstanceData& instance, Transform& out);
    bool ComputeHostTransformFromStoredPose(Procedural_LookAt_InstanceData& instance, Transform& out);
    // The scene-scaled frame time of the host agent's scene (0 while it is not active).
    static float HostFrameTime(Procedural_LookAt_InstanceData& instance);

    // The angles for a look along direction (host frame) and stores them in the mLast*
    // members. staged selects the staged computation (clamped cosines and weights, wrapped
    // angles, NaN guards and the rate limit over dt seconds); useModuleRate takes the rate from
    // mMaxAngleIncrementPerSecond instead of the agent's. The choice among the constraints
    // honours mForcedConstraint when it names one.
    Angles ComputeAnglesFromDirection(const Vector3& direction, bool staged, bool useModuleRate,
                                      const RateSettings& rate, float dt);

    // The target agent's name for a look-at played on the agent named agentName: when target
    // holds "default" in any letter case, every "default" and then every "Default" in it
    // becomes agentName (other spellings stay as they are); otherwise target itself.
    static String ResolveTargetName(const String& target, const String& agentName);

    // The constraint to use: the forced index when it is in range, else -1 (choose among all).
    int32_t GetForcedConstraint() const { return mForcedConstraint; }
    // -1 undoes a forced choice; any other index forces that constraint while it exists.
    void SetForcedConstraint(int32_t index) { mForcedConstraint = index; }

    static constexpr const char* kPrivateNodeSuffix = ":procedural look";

    // The module's keys with their defaults, in order: "Target Agent" "", "Target Agent Node"
    // "LookHere", "Target Agent Node Offset" (0,0,0), "Use Private Node" true, "Rotate Host
    // Node" true, "Maximum Per Second Angle Increment" 300, "X Axis Chore" and "Y Axis Chore"
    // empty, "Compute Stage" 1, "Constraints" one new constraint, "Host Agent Node" the String
    // of "Default LookAt Host Node" in preferences (parents searched) when it holds one, else "".
    static void BuildModuleDefaults(PropertySet& out, PropertySet* preferences);
    // Start-up: puts those defaults in the memory cache as "module_procedual_look_at.prop"
    // unless the game's own file of that name loads. Main thread, after the preferences exist.
    static void RegisterModuleDefaults();
    static constexpr const char* kModuleFileName = "module_procedual_look_at.prop";
    static constexpr const char* kHostNodePreference = "Default LookAt Host Node";

    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSetupChoreResource(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);
    static int32_t MetaAddToChoreAgentInst(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    // Installs the forced-constraint answer of the chore script functions (start-up).
    static void InstallForceConstraintHook();
    // Sets the forced constraint of every look-at whose direct value feeds value (a joint or
    // pose mixer of a playing agent instance, or such a value itself).
    static void ForceConstraintOnValue(AnimationValueInterfaceBase* value, int32_t constraint);
    static void DescribeMeta(MetaClassBuilder<Procedural_LookAt>& meta);

    String mHostNode;
    Symbol mHostNodeSymbol;
    Symbol mPrivateNodeName;
    String mTargetAgent;
    String mTargetNode;
    bool mbUsePrivateNode = true;
    Vector3 mTargetOffset{0.0f, 0.0f, 0.0f};
    Quaternion mPrivateNodeRotation = Quaternion::Identity;
    DCArray<Constraint> mConstraints;
    AnimOrChore mhXAxisChore;
    AnimOrChore mhYAxisChore;
    bool mbRotateHostNode = true;
    float mLastLRAngle = 0.0f;
    float mLastUDAngle = 0.0f;
    float mLastLRWeight = 0.0f;
    float mLastUDWeight = 0.0f;
    EnumLookAtComputeStage mLookAtComputeStage;
    float mMaxAngleIncrementPerSecond = 300.0f;

private:
    // The target point: the target node's (else the target agent's root node's) world position
    // plus its world rotation applied to mTargetOffset.
    Vector3 ComputeTargetPoint(Agent& target) const;

    // The holding chore resource's properties, where the key callbacks are registered; null
    // until the first AddToChoreAgentInst.
    PropertySet* mpResourceProperties = nullptr;
    // The direct value, once made (owned here and offered to the mixers).
    WeakPtr<Procedural_LookAt_Value> mpLookAtValue;
    // Direct values replaced by a change of kind while mixers still held them; owned here and
    // deleted with the look-at, like the current one.
    std::vector<Procedural_LookAt_Value*> mRetiredValues;
    // -1: choose among all constraints.
    int32_t mForcedConstraint = -1;
};

ENGINE_TYPE_NAME(Procedural_LookAt);
ENGINE_TYPE_NAME_AS(Procedural_LookAt::Constraint, "Procedural_LookAt::Constraint");
ENGINE_TYPE_NAME_AS(Procedural_LookAt::EnumLookAtComputeStage, "Procedural_LookAt::EnumLookAtComputeStage");
