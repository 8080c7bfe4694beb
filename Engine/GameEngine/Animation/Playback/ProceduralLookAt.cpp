/*
 * Turns a direction into left-right and up-down look angles, in degrees, held within constraint
 * ranges, and manages the animation value that points back at the look-at. Settings arrive through
 * property-set callbacks, which BindResourceProperties routes to the setters; BuildModuleDefaults
 * supplies starting values under the same keys. SetHostNode derives the names and the kind of the
 * value from the current flags, so it reads mbUsePrivateNode and mbRotateHostNode as they stand at
 * the call. ComputeAnglesFromDirection picks a constraint, optionally limits the turning rate and
 * stores its result, which is the starting point of the next rate-limited call.
 */
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// A squared length below this counts as a length of 1 (no direction to divide by).
constexpr float kLookAtZeroLengthSquared = 1e-20f;
// The starting distance of the best constraint on each axis.
constexpr float kLookAtNoDistance = 99999.0f;
// The limits used when no constraint was chosen.
constexpr float kLookAtDefaultLimit = 90.0f;
// A left-right change of 90 degrees maps to the full rate between the minimum and the maximum.
constexpr float kLookAtRateSpan = 0.011111111f;

// The axis weight of angle within its limits: positive angles over the upper limit, negative
// ones over the lower (so both sides reach -1..1 at their limit).
float LookAtAxisWeight(float angle, float minimum, float maximum) {
    // With limits of -60 and 90, an angle of 45 gives 45 / 90 = 0.5, and -30 gives -1 - (30 / -60)
    // = -0.5. The zero tests keep a limit of 0 from being a divisor. The result passes 1 in size
    // when the angle lies outside its limits, so a caller that needs the range must clamp it.
    if (angle >= 0.0f) {
        return maximum == 0.0f ? 1.0f : angle / maximum;
    }
    return minimum == 0.0f ? 0.0f : -1.0f - (angle - minimum) / minimum;
}

// The look rotation of an up-down and a left-right angle (degrees): pitch by the up-down angle,
// then yaw, no roll.
Quaternion LookAtRotation(float upDown, float leftRight) {
    Quaternion rotation;
    // The up-down angle is positive for a target above, while a positive pitch about +X tips +Z
    // downward, hence the minus sign.
    rotation.SetEuler(-upDown * kRadiansPerDegree, leftRight * kRadiansPerDegree, 0.0f);
    return rotation;
}

// One axis of the constraint choice: improves result and best from the range [minimum,
// maximum]; true when this constraint became the chosen one. Equal bounds leave the axis alone.
bool ChooseLookAtAxis(float angle, float minimum, float maximum, float& result, float& best) {
    // A best of 0 means an earlier range already holds the angle, so later constraints can't take
    // the axis over. When bounds are equal for every constraint tried, the result stays at the
    // caller's starting 0.
    if (!(best > 0.0f) || minimum == maximum) {
        return false;
    }
    if (angle >= minimum && angle <= maximum) {
        result = angle;
        best = 0.0f;
        return true;
    }
    // For an angle of 50 and a range of -30 to 30 the distance is 20 and the result 30; a later
    // range of 40 to 60 then holds the angle and replaces that with 50 at distance 0. A NaN angle
    // fails these comparisons and leaves the axis untouched.
    const float distance = angle < minimum ? minimum - angle : angle - maximum;
    if (distance < best) {
        // The bounds are sorted first because std::clamp is undefined when its lower bound exceeds
        // its upper one, which a constraint with swapped limits would cause.
        result = std::clamp(angle, std::min(minimum, maximum), std::max(minimum, maximum));
        best = distance;
        return true;
    }
    return false;
}

} // namespace

// The callbacks go first, because the delegates in the property set hold this object's address.
// The current value and the retired ones are deleted here, so nothing may evaluate them
// afterwards.
Procedural_LookAt::~Procedural_LookAt() {
    BindResourceProperties(nullptr);
    if (Procedural_LookAt_Value* value = mpLookAtValue.Get()) {
        mpLookAtValue = nullptr;
        delete value;
    }
    for (Procedural_LookAt_Value* retired : mRetiredValues) {
        delete retired;
    }
    mRetiredValues.clear();
}

// The copy gets the settings and the last angles but not the value, the retired values or the
// bound property set. The destructor deletes the values, so sharing them would delete them twice,
// and the callbacks are registered for the source's address; a copy that should follow a set needs
// its own BindResourceProperties call.
Procedural_LookAt::Procedural_LookAt(const Procedural_LookAt& other)
    : mHostNode(other.mHostNode), mHostNodeSymbol(other.mHostNodeSymbol),
      mPrivateNodeName(other.mPrivateNodeName), mTargetAgent(other.mTargetAgent),
      mTargetNode(other.mTargetNode), mbUsePrivateNode(other.mbUsePrivateNode),
      mTargetOffset(other.mTargetOffset), mPrivateNodeRotation(other.mPrivateNodeRotation),
      mConstraints(other.mConstraints), mhXAxisChore(other.mhXAxisChore), mhYAxisChore(other.mhYAxisChore),
      mbRotateHostNode(other.mbRotateHostNode), mLastLRAngle(other.mLastLRAngle),
      mLastUDAngle(other.mLastUDAngle), mLastLRWeight(other.mLastLRWeight),
      mLastUDWeight(other.mLastUDWeight), mLookAtComputeStage(other.mLookAtComputeStage),
      mMaxAngleIncrementPerSecond(other.mMaxAngleIncrementPerSecond),
      mForcedConstraint(other.mForcedConstraint) {}

// The target keeps its own value, retired values and property-set binding, for the same ownership
// reasons as in the copy constructor. A member added to the settings has to be added both here and
// there.
Procedural_LookAt& Procedural_LookAt::operator=(const Procedural_LookAt& other) {
    if (this != &other) {
        mHostNode = other.mHostNode;
        mHostNodeSymbol = other.mHostNodeSymbol;
        mPrivateNodeName = other.mPrivateNodeName;
        mTargetAgent = other.mTargetAgent;
        mTargetNode = other.mTargetNode;
        mbUsePrivateNode = other.mbUsePrivateNode;
        mTargetOffset = other.mTargetOffset;
        mPrivateNodeRotation = other.mPrivateNodeRotation;
        mConstraints = other.mConstraints;
        mhXAxisChore = other.mhXAxisChore;
        mhYAxisChore = other.mhYAxisChore;
        mbRotateHostNode = other.mbRotateHostNode;
        mLastLRAngle = other.mLastLRAngle;
        mLastUDAngle = other.mLastUDAngle;
        mLastLRWeight = other.mLastLRWeight;
        mLastUDWeight = other.mLastUDWeight;
        mLookAtComputeStage = other.mLookAtComputeStage;
        mMaxAngleIncrementPerSecond = other.mMaxAngleIncrementPerSecond;
        mForcedConstraint = other.mForcedConstraint;
    }
    return *this;
}

// SetHostNode may retire the value and put a fresh one in its place, so fetch the pointer again
// after a host node change instead of keeping it.
Procedural_LookAt_Value* Procedural_LookAt::GetLookAtValue() const {
    return mpLookAtValue.Get();
}

// The names are always refreshed, even when there is no value or the host node isn't rotated.
// Otherwise the value is set up as a joint value named after the private node, or as a skeleton
// pose value aimed at the host node. A later change of mbUsePrivateNode reaches the value only
// when this setup runs again.
void Procedural_LookAt::SetHostNode(const String& name) {
    mHostNode = name;
    mHostNodeSymbol = Symbol(name.c_str());
    String privateName(name);
    privateName += kPrivateNodeSuffix;
    mPrivateNodeName = Symbol(privateName.c_str());
    Procedural_LookAt_Value* value = mpLookAtValue.Get();
    if (!mbRotateHostNode || value == nullptr) {
        return;
    }
    const uint32_t kind = mbUsePrivateNode ? ChoreAgentInst::kKind_Joint : ChoreAgentInst::kKind_SkeletonPose;
    // A value that hasn't been offered yet can change kind in place, since the mixers don't hold
    // it.
    if (value->mbOffered && value->GetValueKindByte() != kind) {
        // The mixers holding it evaluate it as their own type: it keeps its kind and stops
        // contributing, and a fresh value carries the new kind.
        auto* fresh = new (std::nothrow) Procedural_LookAt_Value();
        // Allocation comes before any change to the old value, so on failure that value stays
        // current with its old name and kind.
        if (fresh == nullptr) {
            return;
        }
        // Keeping the old value in the retired list leaves it alive for mixers that still point at
        // it; clearing mpLookAt cuts it off from this object. The destructor frees it.
        mRetiredValues.push_back(value);
        value->mpLookAt = nullptr;
        fresh->mpLookAt = this;
        // The owned flag is cleared because the look-at deletes the value itself; a second owner
        // would free it twice.
        fresh->mFlags &= ~AnimationValueInterfaceBase::eValueFlag_Owned;
        fresh->mFlags |= AnimationValueInterfaceBase::eValueFlag_MixMode1;
        mpLookAtValue = fresh;
        value = fresh;
    }
    if (mbUsePrivateNode) {
        value->mName = mPrivateNodeName;
        value->mJointName = Symbol();
        // The homogeneous flag and the joint name go together with the kind: a joint value has
        // neither, a skeleton pose value has both. Both branches set all of them, because the
        // value may have been the other kind before.
        value->SetValueKind(ChoreAgentInst::kKind_Joint);
        value->mFlags &= ~AnimationValueInterfaceBase::eValueFlag_Homogeneous;
    } else {
        value->mName = Symbol("SkeletonPose");
        value->mJointName = mHostNodeSymbol;
        value->SetValueKind(ChoreAgentInst::kKind_SkeletonPose);
        value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Homogeneous;
        value->mSkeletonSerial = 0;
    }
}

void Procedural_LookAt::SetTargetAgent(const String& name) {
    if (&name != &mTargetAgent) {
        mTargetAgent = name;
    }
}

void Procedural_LookAt::SetTargetNode(const String& name) {
    if (&name != &mTargetNode) {
        mTargetNode = name;
    }
}

// The test compares addresses, not text, so a different string with equal text still runs
// SetHostNode. The argument is copied first, which keeps the name unchanged while SetHostNode
// overwrites members and reads it several times.
void Procedural_LookAt::SetHostNodeKey(const String& name) {
    if (&name != &mHostNode) {
        SetHostNode(String(name));
    }
}

void Procedural_LookAt::SetConstraints(const DCArray<Constraint>& constraints) {
    // Without this test, passing the look-at's own array would empty it before the loop could copy
    // anything.
    if (&constraints == &mConstraints) {
        return;
    }
    mConstraints.ClearElements();
    for (const Constraint& constraint : constraints) {
        mConstraints.Push(constraint);
    }
}

// At most one set is bound at a time. Binding the same set again returns early, so its callbacks
// aren't registered twice; another set first loses the old registrations; null only unbinds.
void Procedural_LookAt::BindResourceProperties(PropertySet* set) {
    if (set == mpResourceProperties) {
        return;
    }
    if (mpResourceProperties != nullptr) {
        mpResourceProperties->RemoveAllCallbacks(this);
    }
    mpResourceProperties = set;
    if (set == nullptr) {
        return;
    }
    // These keys are the ones BuildModuleDefaults fills in, so a renamed key must change in both
    // places. Each delegate holds this object's address, which is why the destructor unbinds.
    set->AddKeyCallback(Symbol("Use Private Node"),
                        MakeMethodDelegate(this, &Procedural_LookAt::SetUsePrivateNode));
    set->AddKeyCallback(Symbol("Target Agent"), MakeMethodDelegate(this, &Procedural_LookAt::SetTargetAgent));
    set->AddKeyCallback(Symbol("Target Agent Node"),
                        MakeMethodDelegate(this, &Procedural_LookAt::SetTargetNode));
    set->AddKeyCallback(Symbol("Target Agent Node Offset"),
                        MakeMethodDelegate(this, &Procedural_LookAt::SetTargetOffset));
    set->AddKeyCallback(Symbol("Rotate Host Node"),
                        MakeMethodDelegate(this, &Procedural_LookAt::SetRotateHostNode));
    set->AddKeyCallback(Symbol("X Axis Chore"), MakeMethodDelegate(this, &Procedural_LookAt::SetXAxisChore));
    set->AddKeyCallback(Symbol("Y Axis Chore"), MakeMethodDelegate(this, &Procedural_LookAt::SetYAxisChore));
    set->AddKeyCallback(Symbol("Host Agent Node"),
                        MakeMethodDelegate(this, &Procedural_LookAt::SetHostNodeKey));
    set->AddKeyCallback(Symbol("Constraints"), MakeMethodDelegate(this, &Procedural_LookAt::SetConstraints));
    set->AddKeyCallback(Symbol("Compute Stage"),
                        MakeMethodDelegate(this, &Procedural_LookAt::SetComputeStage));
    set->AddKeyCallback(Symbol("Maximum Per Second Angle Increment"),
                        MakeMethodDelegate(this, &Procedural_LookAt::SetMaxAngleIncrementPerSecond));
}

// Replaces the placeholder anywhere in the name: "default_cam" with the agent "Guard" becomes
// "Guard_cam". A target without it is returned as it is. The lowered copy serves only for the
// search, so the case of the remaining text is kept.
String Procedural_LookAt::ResolveTargetName(const String& target, const String& agentName) {
    String lowered(target);
    lowered.ToLower();
    if (lowered.Find("default") == String::npos) {
        return target;
    }
    String resolved(target);
    resolved.ReplaceAll(String("default"), agentName);
    resolved.ReplaceAll(String("Default"), agentName);
    return resolved;
}

// Measures the two angles, fits them to the constraints, limits the change when staged, and
// derives the weights. Direction (1, 0, 1) gives 45 left-right and 0 up-down before constraints.
// The call also overwrites the last angles and weights, staged or not, so an additional call in
// the same frame moves the starting point of the rate limit.
Procedural_LookAt::Angles Procedural_LookAt::ComputeAnglesFromDirection(const Vector3& direction, bool staged,
                                                                        bool useModuleRate,
                                                                        const RateSettings& rate, float dt) {
    const float x = direction.x;
    const float y = direction.y;
    const float z = direction.z;

    // Left-right: the angle of the horizontal direction from +Z, signed by the side of x. A
    // point straight behind (x exactly 0) gives 0, not 180. Both sines and cosines are clamped
    // so that rounding cannot take them past 1 into a NaN.
    const float horizontalSquared = x * x + z * z;
    // A direction straight up, (0, 1, 0), has no horizontal length; dividing by 1 instead gives a
    // cosine of 0, and the side factor of 0 then makes the left-right angle 0, while up-down still
    // comes out as 90.
    const float horizontal =
        horizontalSquared < kLookAtZeroLengthSquared ? 1.0f : std::sqrt(horizontalSquared);
    const float cosine = std::clamp(z / horizontal, -1.0f, 1.0f);
    const float side = x > 0.0f ? kDegreesPerRadian : (x < 0.0f ? -kDegreesPerRadian : 0.0f);
    float leftRight = std::acos(cosine) * side;

    const float lengthSquared = horizontalSquared + y * y;
    const float length = lengthSquared < kLookAtZeroLengthSquared ? 1.0f : std::sqrt(lengthSquared);
    float upDown = std::asin(std::clamp(y / length, -1.0f, 1.0f)) * kDegreesPerRadian;

    if (staged) {
        // A NaN direction passes through the clamps unchanged. Setting the angle to 0 treats it as
        // straight ahead, so the constraint choice still has a number to work with.
        if (std::isnan(leftRight)) {
            leftRight = 0.0f;
        }
        if (std::isnan(upDown)) {
            upDown = 0.0f;
        }
        while (leftRight < -180.0f) {
            leftRight += 360.0f;
        }
        while (leftRight > 180.0f) {
            leftRight -= 360.0f;
        }
    }

    // The constraint choice: per axis the range that holds the angle, else the nearest; one
    // shared index, the constraint that last improved either axis (ties keep the earlier one).
    float bestLeftRight = kLookAtNoDistance;
    float bestUpDown = kLookAtNoDistance;
    float resultLeftRight = 0.0f;
    float resultUpDown = 0.0f;
    int32_t chosen = -1;
    int32_t first = 0;
    int32_t end = mConstraints.GetSize();
    // A forced index within the list narrows the loop to that one constraint; a negative or too
    // large index leaves the whole list in play.
    if (mForcedConstraint >= 0 && mForcedConstraint < end) {
        first = mForcedConstraint;
        end = mForcedConstraint + 1;
    }
    // Take angles 50 and 10, constraint 0 with -30..30 left-right and -20..20 up, and constraint 1
    // with 40..60 and -5..5. The first sets 30 and 10 and is chosen; the second improves
    // left-right to 50 and becomes the chosen one, while up-down stays at 10 because its best is
    // already 0.
    for (int32_t i = first; i < end; ++i) {
        const Constraint& constraint = mConstraints[i];
        if (ChooseLookAtAxis(leftRight, constraint.mMinLeftRight, constraint.mMaxLeftRight, resultLeftRight,
                             bestLeftRight)) {
            chosen = i;
        }
        if (ChooseLookAtAxis(upDown, constraint.mMinUp, constraint.mMaxUp, resultUpDown, bestUpDown)) {
            chosen = i;
        }
    }

    float minLeftRight = -kLookAtDefaultLimit;
    float maxLeftRight = kLookAtDefaultLimit;
    float minUp = -kLookAtDefaultLimit;
    float maxUp = kLookAtDefaultLimit;
    // Offsets and limits of the chosen constraint apply to both axes, even if one angle came from
    // another constraint. Offsets are added after the fit, so an angle can end up outside the
    // limits. With nothing chosen, both angles remain 0 and so do the weights.
    if (chosen >= 0) {
        const Constraint& constraint = mConstraints[chosen];
        resultLeftRight += constraint.mLeftRightFixedOffsset;
        resultUpDown += constraint.mUpDownFixedOffsset;
        minLeftRight = constraint.mMinLeftRight;
        maxLeftRight = constraint.mMaxLeftRight;
        minUp = constraint.mMinUp;
        maxUp = constraint.mMaxUp;
    }

    if (staged) {
        float degreesPerSecond = useModuleRate ? mMaxAngleIncrementPerSecond : rate.mMaxAngleIncrement;
        // A rate of 0 means no limit: the angles jump straight to their targets, even when a
        // minimum increment is set.
        if (degreesPerSecond != 0.0f) {
            // A positive minimum replaces the rate picked above, including the module's own. With
            // 30 and 300, a left-right change of 45 gives 45 / 90 x 270 + 30 = 165 degrees per
            // second.
            if (rate.mMinAngleIncrement > 0.0f) {
                degreesPerSecond = std::fabs(mLastLRAngle - resultLeftRight) * kLookAtRateSpan *
                                       (rate.mMaxAngleIncrement - rate.mMinAngleIncrement) +
                                   rate.mMinAngleIncrement;
            }
            // The step is in radians because the angle between the two rotations is. That angle
            // covers both axes at once, so a diagonal move shares one limit instead of getting the
            // full rate on each axis.
            const float step = degreesPerSecond * dt * kRadiansPerDegree;
            const Quaternion previous = LookAtRotation(mLastUDAngle, mLastLRAngle);
            const Quaternion next = LookAtRotation(resultUpDown, resultLeftRight);
            const Quaternion change = next * previous.Conjugate();
            // The shorter way round: q and -q are the same rotation.
            const float angle = 2.0f * std::acos(std::min(std::fabs(change.w), 1.0f));
            if (!std::isnan(angle) && std::fabs(angle) > step) {
                // Both axes move by the same fraction of their change. From 0 toward 40 left-right
                // at 300 degrees per second and dt 0.05, the step is 15 degrees, the fraction
                // 0.375 and the new angle 15. A dt of 0 gives a fraction of 0 and holds the last
                // angles.
                const float fraction = step / std::fabs(angle);
                resultLeftRight = mLastLRAngle + (resultLeftRight - mLastLRAngle) * fraction;
                resultUpDown = mLastUDAngle + (resultUpDown - mLastUDAngle) * fraction;
            }
        }
    }

    Angles angles;
    angles.mLeftRight = resultLeftRight;
    angles.mUpDown = resultUpDown;
    // The weights come from the offset and rate-limited angles, so they move gradually along with
    // a limited turn.
    angles.mLeftRightWeight = LookAtAxisWeight(resultLeftRight, minLeftRight, maxLeftRight);
    angles.mUpDownWeight = LookAtAxisWeight(resultUpDown, minUp, maxUp);
    if (staged) {
        // Offsets, or an angle fitted to another constraint, can push a weight past 1: an up-down
        // angle of 10 against an upper limit of 5 gives 2, which becomes 1 here.
        angles.mLeftRightWeight = std::clamp(angles.mLeftRightWeight, -1.0f, 1.0f);
        angles.mUpDownWeight = std::clamp(angles.mUpDownWeight, -1.0f, 1.0f);
    }
    mLastLRAngle = angles.mLeftRight;
    mLastUDAngle = angles.mUpDown;
    mLastLRWeight = angles.mLeftRightWeight;
    mLastUDWeight = angles.mUpDownWeight;
    return angles;
}

// The host node name comes from the preferences when they exist and hold the key, otherwise it
// stays empty. It is copied, so later changes to the preference don't reach this set.
void Procedural_LookAt::BuildModuleDefaults(PropertySet& out, PropertySet* preferences) {
    String hostNode;
    if (preferences != nullptr) {
        if (const String* preferred = preferences->GetKeyValue<String>(Symbol(kHostNodePreference), true)) {
            hostNode = *preferred;
        }
    }
    DCArray<Constraint> constraints;
    // One default constraint is stored because ComputeAnglesFromDirection returns zero angles for
    // an empty list.
    constraints.Push(Constraint());
    out.SetKeyValue(Symbol("Target Agent"), String());
    out.SetKeyValue(Symbol("Target Agent Node"), String("LookHere"));
    out.SetKeyValue(Symbol("Target Agent Node Offset"), Vector3(0.0f, 0.0f, 0.0f));
    out.SetKeyValue(Symbol("Use Private Node"), true);
    out.SetKeyValue(Symbol("Rotate Host Node"), true);
    out.SetKeyValue(Symbol("Maximum Per Second Angle Increment"), 300.0f);
    out.SetKeyValue(Symbol("X Axis Chore"), AnimOrChore());
    out.SetKeyValue(Symbol("Y Axis Chore"), AnimOrChore());
    out.SetKeyValue(Symbol("Compute Stage"), EnumLookAtComputeStage());
    out.SetKeyValue(Symbol("Constraints"), constraints);
    out.SetKeyValue(Symbol("Host Agent Node"), hostNode);
}

void Procedural_LookAt::RegisterModuleDefaults() {
    const Symbol symbol(kModuleFileName);
    Handle<PropertySet> own(symbol);
    if (own.IsEmpty() || own.GetObject() != nullptr) {
        return; // no cache, or the game's own file
    }
    auto set = std::make_unique<PropertySet>();
    BuildModuleDefaults(*set, GameEngine::GetPreferences().GetObject());
    // The unique pointer stays the owner until the returned handle proves that the cache holds
    // exactly this object. If the cache refused it or holds another one, the set is freed on
    // return.
    const HandleBase made =
        HandleObjectCache::SetCachedObject(symbol, set.get(), GetMetaClassDescription<PropertySet>());
    if (made.GetHandleObjectInfo() != nullptr &&
        made.GetHandleObjectInfo()->GetObjectPointer() == set.get()) {
        set.release(); // the cache owns it
    }
}

// The length is the same for every look-at, so the object isn't read. userData must point to a
// float, which receives the result.
int32_t Procedural_LookAt::MetaGetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<float*>(userData) = 1.0f;
    return MetaOpResult_Succeed;
}

int32_t Procedural_LookAt::MetaSetupChoreResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                                  void*) {
    // A look-at drives no control curves of its own.
    return MetaOpResult_Succeed;
}

int32_t Procedural_LookAt::MetaAddToChoreAgentInst(void* object, MetaClassDescription*,
                                                   MetaMemberDescription*, void* userData) {
    // The casts are unchecked: the operation must be invoked with a look-at and a
    // ChoreResourceSetupContext. Null for either is reported as an error before anything is bound.
    auto* lookAt = static_cast<Procedural_LookAt*>(object);
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (lookAt == nullptr || context == nullptr) {
        return MetaOpResult_Error;
    }
    return lookAt->AddToChoreAgentInst(*context);
}

void Procedural_LookAt::Constraint::DescribeMeta(MetaClassBuilder<Constraint>& meta) {
    // Unlike the look-at's own members, these carry no not-serialized flag; constraints also
    // travel inside property sets, under the "Constraints" key.
    meta.DefaultObjectFunctions()
        .Member<&Constraint::mMaxLeftRight>("mMaxLeftRight")
        .Member<&Constraint::mMinLeftRight>("mMinLeftRight")
        .Member<&Constraint::mMaxUp>("mMaxUp")
        .Member<&Constraint::mMinUp>("mMinUp")
        .Member<&Constraint::mLeftRightFixedOffsset>("mLeftRightFixedOffsset")
        .Member<&Constraint::mUpDownFixedOffsset>("mUpDownFixedOffsset");
}

MetaClassDescription* Procedural_LookAt::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<Procedural_LookAt>();
}

void Procedural_LookAt::DescribeMeta(MetaClassBuilder<Procedural_LookAt>& meta) {
    // Nothing of a look-at is stored: the members serve lookups, text conversion and
    // inspection only.
    constexpr uint32_t kLookAtMemberFlags = MetaMemberFlag_NotSerialized;
    // mConstraints and mMaxAngleIncrementPerSecond aren't described here; their values come in
    // through the property keys. The three operations are the entry points by which the meta
    // system asks for the length, sets up the resource and adds it to a chore instance.
    meta.Extension("look")
        .Flags(0x100000)
        .DefaultObjectFunctions()
        .Member<&Procedural_LookAt::mHostNode>("mHostNode", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mTargetAgent>("mTargetAgent", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mTargetNode>("mTargetNode", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mTargetOffset>("mTargetOffset", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mbUsePrivateNode>("mbUsePrivateNode", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mhXAxisChore>("mhXAxisChore", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mhYAxisChore>("mhYAxisChore", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mbRotateHostNode>("mbRotateHostNode", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mLastLRAngle>("mLastLRAngle", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mLastUDAngle>("mLastUDAngle", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mLastLRWeight>("mLastLRWeight", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mLastUDWeight>("mLastUDWeight", kLookAtMemberFlags)
        .Member<&Procedural_LookAt::mLookAtComputeStage>("mLookAtComputeStage", kLookAtMemberFlags)
        .Operation<MetaOperation_GetLength, &Procedural_LookAt::MetaGetLength>()
        .Operation<MetaOperation_SetupChoreResource, &Procedural_LookAt::MetaSetupChoreResource>()
        .Operation<MetaOperation_AddToChoreInst, &Procedural_LookAt::MetaAddToChoreAgentInst>();
}
