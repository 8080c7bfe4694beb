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
// Lifetime: a look-at lives with its chore resource. Threads: main thread only (the mixers'
// evaluation during the animation update); the two process-wide switches it reads are written
// by preference callbacks on the main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class PropertySet;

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
    virtual ~Procedural_LookAt() = default;
    Procedural_LookAt(const Procedural_LookAt&) = default;
    Procedural_LookAt& operator=(const Procedural_LookAt&) = default;

    // Stores the host joint's name with its Symbol and the private node's name (the text
    // followed by ":procedural look").
    void SetHostNode(const String& name);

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
    // -1: choose among all constraints.
    int32_t mForcedConstraint = -1;
};

ENGINE_TYPE_NAME(Procedural_LookAt);
ENGINE_TYPE_NAME_AS(Procedural_LookAt::Constraint, "Procedural_LookAt::Constraint");
ENGINE_TYPE_NAME_AS(Procedural_LookAt::EnumLookAtComputeStage, "Procedural_LookAt::EnumLookAtComputeStage");
