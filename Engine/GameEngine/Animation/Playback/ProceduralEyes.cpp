/*
 * Points eye joints at the active camera of the bottom visible scene, as an Animation holding
 * three joint values. MetaAddToChoreInst comes first: it stores the agent and the third value's
 * weight before the base class adds the values to the chore. Each value's ComputeValue then calls
 * ComputeEyeRotation, which finds the camera and the eye joint and has the direction between them
 * turned into limited yaw and pitch. All three values get the same rotation, measured at the joint
 * named by the second. Each value points back at its ProceduralEyes, so moving the object has to
 * redirect them.
 */
#include "GameEngine/Animation/Playback/ProceduralEyes.h"

#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace {

// A squared length below this counts as a length of 1 (no direction to divide by).
constexpr float kEyesZeroLengthSquared = 1e-20f;
// The eyes take full weight from this contribution on (weight = 10 x contribution, at most 1).
constexpr float kEyesContributionScale = 10.0f;

// Animation's copy slot moves (an Animation owns its values); the eyes do the same, so that the
// values follow the object and their owner pointer with it.
void MoveProceduralEyes(void* destination, const void* source) {
    ::new (destination)
        ProceduralEyes(std::move(*const_cast<ProceduralEyes*>(static_cast<const ProceduralEyes*>(source))));
}

// Starts from the default table and replaces one entry, so the other object functions keep their
// default behaviour.
constexpr MetaObjectFunctions kProceduralEyesFunctions = [] {
    MetaObjectFunctions table = MetaObjectFunctionsFor<ProceduralEyes>::MakeTable();
    table.mpCopyConstruct = &MoveProceduralEyes;
    return table;
}();

// The name does double duty: ComputeEyeRotation also uses the second value's name to find the
// joint in the skeleton. The new value is the caller's until AddValue accepts it.
Procedural_Eyes_Value* MakeEyesValue(ProceduralEyes* eyes, const char* name, bool scaleByContribution) {
    auto* value = new Procedural_Eyes_Value();
    value->mName = Symbol(name);
    value->SetValueKind(ChoreAgentInst::kKind_Joint);
    value->mbScaleByContribution = scaleByContribution;
    value->mpEyes = eyes;
    return value;
}

} // namespace

// --- Values -------------------------------------------------------------------------------------

void Procedural_Eyes_Value::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    const float c = contribution != nullptr ? contribution[0] : 1.0f;
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    record.mValue.mRot = mpEyes != nullptr ? mpEyes->ComputeEyeRotation() : Quaternion::Identity;
    // With scaling, c = 0.05 gives weight 0.5 and a final contribution of 0.025; from c = 0.1 on
    // the weight is 1 and the contribution is c itself. Without it, a fixed weight of 0.5 and c =
    // 0.4 give 0.2.
    const float weight = mbScaleByContribution ? std::min(kEyesContributionScale * c, 1.0f) : mFixedWeight;
    // Only the rotation is written, so the record's translation must not count.
    record.mTranslationContribution = 0.0f;
    record.mRotationContribution = weight * c;
}

// --- The eyes -----------------------------------------------------------------------------------

ProceduralEyes::ProceduralEyes() {
    mLength = 1.0f;
    mpFirstValue = MakeEyesValue(this, kFirstValueName, true);
    mpSecondValue = MakeEyesValue(this, kSecondValueName, true);
    mpThirdValue = MakeEyesValue(this, kThirdValueName, false);
    for (Procedural_Eyes_Value* value : {mpFirstValue, mpSecondValue, mpThirdValue}) {
        // A refused value is deleted at once, which leaves its member pointer dangling until the
        // size check below resets all three.
        if (!AddValue(value)) {
            delete value;
        }
    }
    // Without room for all three the eyes have no values rather than dangling pointers.
    if (mValues.GetSize() != 3) {
        Clear();
        mLength = 1.0f;
        mpFirstValue = nullptr;
        mpSecondValue = nullptr;
        mpThirdValue = nullptr;
    }
}

// The base constructor takes over the values, but it moves only the Animation part, so the
// source's own members can still be read afterwards.
ProceduralEyes::ProceduralEyes(ProceduralEyes&& source) noexcept
    : Animation(std::move(source)), mpEyesAgent(source.mpEyesAgent.Get()), mpFirstValue(source.mpFirstValue),
      mpSecondValue(source.mpSecondValue), mpThirdValue(source.mpThirdValue),
      mThirdValueWeight(source.mThirdValueWeight), mMaxHorizontalAngle(source.mMaxHorizontalAngle),
      mMaxUpAngle(source.mMaxUpAngle), mMaxDownAngle(source.mMaxDownAngle) {
    // The values now belong to this object. With a null second value the source's
    // ComputeEyeRotation returns the identity.
    source.mpFirstValue = nullptr;
    source.mpSecondValue = nullptr;
    source.mpThirdValue = nullptr;
    for (Procedural_Eyes_Value* value : {mpFirstValue, mpSecondValue, mpThirdValue}) {
        if (value != nullptr) {
            // Without this, ComputeValue would keep calling into the source object, which may
            // already be destroyed.
            value->mpEyes = this;
        }
    }
}

MetaClassDescription* ProceduralEyes::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ProceduralEyes>();
}

Quaternion ProceduralEyes::RotationForDirection(const Vector3& direction) const {
    const float x = direction.x;
    const float y = direction.y;
    const float z = direction.z;
    const float horizontalSquared = x * x + z * z;
    const float horizontal = horizontalSquared < kEyesZeroLengthSquared ? 1.0f : std::sqrt(horizontalSquared);
    // Yaw is measured from +Z in the XZ plane. Direction (1, 0, 1) gives cosine 1 / 1.414 = 0.707
    // and so 45 degrees; a horizontal limit of 30 degrees cuts it to 30, and x = -1 would make it
    // -30. The angles and limits are in radians.
    const float cosine = z / horizontal;
    float yaw = 0.0f;
    // Straight ahead keeps yaw 0, and a cosine rounded above 1 never reaches acos.
    if (cosine < 1.0f) {
        // Clamped below so that rounding past -1 cannot give a NaN.
        yaw = std::min(std::acos(std::max(cosine, -1.0f)), mMaxHorizontalAngle);
        // acos yields only 0 to pi, so the side comes from the sign of x.
        if (x < 0.0f) {
            yaw = -yaw;
        }
    }
    const float lengthSquared = horizontalSquared + y * y;
    const float length = lengthSquared < kEyesZeroLengthSquared ? 1.0f : std::sqrt(lengthSquared);
    // Up and down have separate limits. Direction (0, 1, 1) gives asin(0.707), 45 degrees up,
    // which an up limit of 20 degrees reduces to 20.
    const float pitch =
        std::clamp(std::asin(std::clamp(y / length, -1.0f, 1.0f)), -mMaxDownAngle, mMaxUpAngle);
    Quaternion rotation;
    // Pitch is positive upwards here, while a positive turn about X tips +Z downwards, hence the
    // sign.
    rotation.SetEuler(-pitch, yaw, 0.0f);
    return rotation;
}

Quaternion ProceduralEyes::ComputeEyeRotationFrom(Node& joint, const Vector3& lookPoint) const {
    // Measure from the frame the joint has without its own rotation, so the eyes' own turn of
    // the last frame does not feed back into this one.
    const Transform remembered = joint.GetLocalTransform();
    // When the joint may not be changed, the direction is measured from its current frame, own
    // rotation included.
    const bool canChange = joint.CanChangeTransform(nullptr);
    if (canChange) {
        Transform unrotated = remembered;
        unrotated.mRot = Quaternion::Identity;
        joint.SetLocalTransformRaw(unrotated);
        // The raw setter is paired with Invalidate so that the world transform read next reflects
        // the unrotated joint.
        joint.Invalidate(nullptr, false);
    }
    const Transform& world = joint.GetWorldTransform();
    // world is a reference into the joint, so the direction has to be worked out before the
    // transform is restored.
    const Vector3 direction = Vector3::RotateByQuaternion(lookPoint - world.mTrans, world.mRot.Conjugate());
    if (canChange) {
        // Puts the saved transform back, so the measurement leaves no lasting change on the joint.
        joint.SetLocalTransformRaw(remembered);
        joint.Invalidate(nullptr, false);
    }
    return RotationForDirection(direction);
}

Quaternion ProceduralEyes::ComputeEyeRotation() {
    Agent* agent = mpEyesAgent.Get();
    if (agent == nullptr || mpSecondValue == nullptr) {
        return Quaternion::Identity;
    }
    // Without a visible scene, an active camera or a camera node, the eyes look at the world
    // origin.
    Vector3 lookPoint(0.0f, 0.0f, 0.0f);
    if (Scene* scene = Scene::GetBottomVisibleScene()) {
        if (Camera* camera = scene->GetActiveCamera()) {
            Agent* cameraAgent = camera->GetAgent();
            if (cameraAgent != nullptr && cameraAgent->mpNode) {
                lookPoint = cameraAgent->mpNode->GetWorldPosition();
            }
        }
    }
    SkeletonInstance* skeleton = SkeletonInstance::Of(agent);
    if (skeleton == nullptr) {
        return Quaternion::Identity;
    }
    // The agent's skeleton may lack this joint, in which case the eyes keep the identity rotation.
    SklNodeData* entry = skeleton->FindNodeEntry(mpSecondValue->mName);
    if (entry == nullptr || !entry->mpNode) {
        return Quaternion::Identity;
    }
    return ComputeEyeRotationFrom(*entry->mpNode, lookPoint);
}

// --- Meta-operations ----------------------------------------------------------------------------

int32_t ProceduralEyes::MetaSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    // Reports success without reading or writing any member.
    return MetaOpResult_Succeed;
}

int32_t ProceduralEyes::MetaSetupChoreResource(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    // The eyes drive no control curves of their own.
    return MetaOpResult_Succeed;
}

int32_t ProceduralEyes::MetaAddToChoreInst(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData) {
    auto* eyes = static_cast<ProceduralEyes*>(object);
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (eyes == nullptr || context == nullptr || context->mpAgentInst == nullptr) {
        return MetaOpResult_Error;
    }
    // Set before the base handler adds the values, because ComputeEyeRotation gives the identity
    // as long as no agent is known.
    eyes->mpEyesAgent = context->mpAgentInst->GetAgent();
    if (eyes->mpThirdValue != nullptr) {
        // The weight is copied here, so a later change to mThirdValueWeight takes effect only at
        // the next call.
        eyes->mpThirdValue->mFixedWeight = eyes->mThirdValueWeight;
    }
    // The handler receives a void pointer, so the cast to the base comes first to pass the address
    // of the Animation part.
    return Animation::MetaAddToChoreInst(static_cast<Animation*>(eyes), description, member, userData);
}

void ProceduralEyes::DescribeMeta(MetaClassBuilder<ProceduralEyes>& meta) {
    // Length comes straight from Animation's handler, while the other three operations use the
    // handlers above.
    meta.Extension("eyes")
        .ObjectFunctions(&kProceduralEyesFunctions)
        .Base<Animation>()
        .Operation<MetaOperation_Serialize, &ProceduralEyes::MetaSerialize>()
        .Operation<MetaOperation_GetLength, &Animation::MetaGetLength>()
        .Operation<MetaOperation_SetupChoreResource, &ProceduralEyes::MetaSetupChoreResource>()
        .Operation<MetaOperation_AddToChoreInst, &ProceduralEyes::MetaAddToChoreInst>();
}
