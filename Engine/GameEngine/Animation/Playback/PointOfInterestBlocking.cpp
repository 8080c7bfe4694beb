/*
 * Turns keyed location, offset and weight tracks into a mover transform for one agent, either as a
 * rotation towards a point or as a target position. Each evaluation looks the agent up by name,
 * samples weight and offset, and gets the point from GetPointInAgentSpace, which goes through
 * EvaluateLocation and GetLocationPoint. Two factories, one for animations and one for chore
 * resources, wire the tracks in and finish with MarkAsMoverValue. The meta-operation handlers
 * build such a value for a chore and hand it to the agent instance. The look-at name helpers at
 * the end stand apart from all this.
 */
#include "GameEngine/Animation/Playback/PointOfInterestBlocking.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Math/CatmullRom.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char kLookAtPrefix[] = "obj_lookAt";
const char kLookAtSuffix[] = "Eyes";

// v / |v|, or v itself when it is too short to have a direction.
Vector3 NormalisedOrSelf(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    if (lengthSquared < kZeroLengthSquared) {
        return v;
    }
    return v * (1.0f / std::sqrt(lengthSquared));
}

Vector3 NodeWorldPosition(Node* node) {
    return node != nullptr ? node->GetWorldPosition() : Vector3();
}

// Null covers two cases: no value of that name, or a value that is not a keyframed track of T,
// since dynamic_cast rejects it. Callers test only the location track for null.
template <typename T>
KeyframedValue<T>* FindTrack(const Animation& animation, const Symbol& name) {
    return dynamic_cast<KeyframedValue<T>*>(animation.FindValue(name, GetMetaClassDescription<T>(), 0, 0));
}

} // namespace

// --- The point ---------------------------------------------------------------------------------------

Vector3 PointOfInterestBlockingValue::GetLocationPoint(const LocationInfo& location) {
    const Vector3& local = location.mInitialLocalTransform.mTrans;
    if (location.mAttachmentAgent.empty()) {
        return local;
    }
    Vector3 base;
    // When the agent or its node cannot be found, base stays zero and the local translation is
    // taken as a world position.
    Agent* agent = Agent::FindGlobal(Symbol(location.mAttachmentAgent));
    if (agent != nullptr && agent->mpNode) {
        Node* node = agent->mpNode.Get();
        // The node position is the fallback; a joint or the eyes replace it below only when they
        // are found.
        base = NodeWorldPosition(node);
        SkeletonInstance* skeleton = SkeletonInstance::Of(agent);
        // A named joint that is missing falls back to the node, not to the eyes. The eyes are
        // tried only when no joint is named.
        if (!(location.mAttachmentNode == Symbol())) {
            if (SklNodeData* joint =
                    skeleton != nullptr ? skeleton->FindNodeEntry(location.mAttachmentNode) : nullptr;
                joint != nullptr && joint->mpNode) {
                base = NodeWorldPosition(joint->mpNode.Get());
            }
        } else if (skeleton != nullptr) {
            SklNodeData* left = skeleton->FindNodeEntry(Symbol("eye_L"));
            SklNodeData* right = skeleton->FindNodeEntry(Symbol("eye_R"));
            if (left != nullptr && right != nullptr && left->mpNode && right->mpNode) {
                base =
                    (NodeWorldPosition(left->mpNode.Get()) + NodeWorldPosition(right->mpNode.Get())) * 0.5f;
            }
        }
    }
    // The translation is added unrotated: a local (0, 0, 1) stays one unit along world Z however
    // the attachment agent is turned.
    return base + local;
}

Vector3 PointOfInterestBlockingValue::EvaluateLocation(const Vector3& defaultPoint, float time) const {
    if (mpLocationTrack == nullptr || mpLocationTrack->mSamples.IsEmpty()) {
        return defaultPoint;
    }
    const auto& keys = mpLocationTrack->mSamples;
    const int32_t count = keys.GetSize();
    // Times outside the keys hold the first or last key. These early returns also set up the range
    // that the search below relies on.
    if (count == 1 || time < keys[0].mTime) {
        return GetLocationPoint(keys[0].mValue);
    }
    if (time >= keys[count - 1].mTime) {
        return GetLocationPoint(keys[count - 1].mValue);
    }
    // The last key at or before time; count >= 2 and keys[0] <= time < keys[count - 1].
    int32_t lo = 0;
    int32_t hi = count - 1;
    // Holds keys[lo].mTime <= time < keys[hi].mTime on each pass. With keys at 0, 1, 2, 3 and time
    // 1.5, mid 1 moves lo to 1, then mid 2 moves hi to 2, and the segment is 1 to 2.
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (keys[mid].mTime <= time) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const auto& a = keys[lo];
    const auto& b = keys[hi];
    // Both ends are resolved now rather than when keyed, so a key attached to a moving agent
    // follows it during the blend.
    const Vector3 pa = GetLocationPoint(a.mValue);
    const Vector3 pb = GetLocationPoint(b.mValue);
    // With keys at 2 and 4 and a stored reciprocal of 0.5, time 3 gives t = (3 - 2) * 0.5 = 0.5.
    const float t = (time - a.mTime) * a.mRecipTimeToNextSample;
    // A knot followed by a knot or a stepped key is a straight line. A stepped key holds only the
    // segment it starts, so b being stepped does not freeze this one.
    if (a.mTangentMode == eTangentKnot &&
        (b.mTangentMode == eTangentStepped || b.mTangentMode == eTangentKnot)) {
        return pa + (pb - pa) * t;
    }
    if (a.mTangentMode == eTangentStepped) {
        return pa;
    }
    // The spline's slope at pa is (pb - p0) / 2, so the choice of p0 sets the tangent. In one
    // dimension with pa = 2 and pb = 6, flat takes p0 = 6 for slope 0, while the mirrored point p0
    // = -2 gives slope 4, the straight-line slope. Smooth uses the real previous key, or pa itself
    // on the first segment.
    Vector3 p0;
    if (a.mTangentMode == eTangentFlat) {
        p0 = pb;
    } else if (a.mTangentMode == eTangentSmooth) {
        p0 = lo > 0 ? GetLocationPoint(keys[lo - 1].mValue) : pa;
    } else {
        p0 = pa * 2.0f - pb;
    }
    // Same scheme at the far end, where the slope is (p3 - pa) / 2. With pa = 2 and pb = 6, flat
    // gives p3 = 2 and slope 0, and mirroring gives p3 = 10 and slope 4.
    Vector3 p3;
    if (b.mTangentMode == eTangentFlat) {
        p3 = pa;
    } else if (b.mTangentMode == eTangentSmooth) {
        p3 = hi + 1 < count ? GetLocationPoint(keys[hi + 1].mValue) : pb;
    } else {
        p3 = pb * 2.0f - pa;
    }
    return CatmullRomCoefficients::FromPoints(p0, pa, pb, p3).Evaluate(std::clamp(t, 0.0f, 1.0f));
}

Vector3 PointOfInterestBlockingValue::GetPointInAgentSpace(Agent* agent, const Vector3& defaultPoint,
                                                           float time) const {
    const Vector3 point = EvaluateLocation(defaultPoint, time);
    Node* parent = agent != nullptr && agent->mpNode ? agent->mpNode->GetParent() : nullptr;
    if (parent == nullptr) {
        return point;
    }
    const Transform& frame = parent->GetWorldTransform();
    // Undoes the parent's translation first and its rotation second; the conjugate is the inverse
    // only for a unit quaternion. Scale plays no part. With an unrotated parent at (10, 0, 0), the
    // point (12, 0, 5) becomes (2, 0, 5).
    return Vector3::RotateByQuaternion(point - frame.mTrans, frame.mRot.Conjugate());
}

float PointOfInterestBlockingValue::EvaluateWeight(float time) const {
    if (mpWeightTrack == nullptr) {
        return 1.0f;
    }
    ComputedValue<float> record;
    mpWeightTrack->ComputeValue(&record, nullptr, time, UnitBoneWeights);
    // The track may deliver its result as a base value, an additive value or both, so the two
    // parts are summed.
    return record.mValue + record.mAdditiveValue;
}

Vector3 PointOfInterestBlockingValue::EvaluateOffset(float time) const {
    if (mpOffsetTrack == nullptr) {
        return Vector3();
    }
    ComputedValue<Vector3> record;
    mpOffsetTrack->ComputeValue(&record, nullptr, time, UnitBoneWeights);
    return record.mValue + record.mAdditiveValue;
}

Agent* PointOfInterestBlockingValue::FindAgent() const {
    Scene* scene = Scene::GetBottomVisibleScene();
    return Agent::Find(Symbol(mAgentName), scene, scene == nullptr);
}

void PointOfInterestBlockingValue::MarkAsMoverValue() {
    mName = Symbol(ChoreAgentInst::kMoverTransformName);
    // The flags are added to those already set, so earlier ones survive.
    mFlags |= eValueFlag_MixMode1 | eValueFlag_Owned;
    SetValueKind(ChoreAgentInst::kKind_Mover);
}

// --- Evaluation ------------------------------------------------------------------------------------

void PointOfInterestBlockingValue::ComputeValue(void* out, PlaybackController*, float time,
                                                const float* contribution) {
    Agent* agent = FindAgent();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    const Transform& world = agent->mpNode->GetWorldTransform();
    const Vector3 position = world.mTrans;
    // One unit along the agent's own +Z, used as the target when the location track has no keys.
    const Vector3 ahead = position + Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), world.mRot);
    const float weight = EvaluateWeight(time);
    const Vector3 offset = EvaluateOffset(time);
    const Vector3 point = GetPointInAgentSpace(agent, ahead, time);
    Quaternion facing;
    // The weight scales the offset alone. At weight 0 the agent still turns, towards the point
    // without its offset.
    facing.SetDirection(NormalisedOrSelf(offset * weight + point - position));
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    record.mValue.mRot = facing;
    record.mRotationContribution = contribution != nullptr ? contribution[0] : 1.0f;
    // mTrans is never written here, so its contribution has to be zero to keep it out of the
    // blend.
    record.mTranslationContribution = 0.0f;
}

void LookAtBlockingValue::ComputeValue(void* out, PlaybackController*, float time,
                                       const float* contribution) {
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    const float weight = EvaluateWeight(time);
    const Vector3 offset = EvaluateOffset(time) * weight;
    Agent* agent = FindAgent();
    // The translation already in the record is the default point, so it has to be read before the
    // assignment below replaces it.
    const Vector3 point =
        agent != nullptr ? GetPointInAgentSpace(agent, record.mValue.mTrans, time) : Vector3();
    record.mValue.mTrans = point + offset;
    // A zero quaternion cannot be normalised without dividing by zero, so it becomes the identity.
    if (record.mValue.mRot.LengthSquared() < kZeroLengthSquared) {
        record.mValue.mRot = Quaternion::Identity;
    } else {
        record.mValue.mRot.Normalize();
    }
    const float c = contribution != nullptr ? contribution[0] : 1.0f;
    record.mTranslationContribution = c;
    record.mRotationContribution = c;
}

// --- Creation ------------------------------------------------------------------------------------------

LookAtBlockingValue* LookAtBlockingValue::CreateFromAnimation(Agent* agent, const Animation& animation) {
    auto* location = FindTrack<LocationInfo>(animation, Symbol(kAnimationLocationTrack));
    // Checked before anything is allocated, so the null return leaves nothing to release.
    if (agent == nullptr || location == nullptr) {
        return nullptr;
    }
    auto* value = new LookAtBlockingValue();
    value->mAgentName = agent->mName;
    value->mpLocationTrack = location;
    // The offset and weight tracks may be null; EvaluateOffset and EvaluateWeight supply the
    // defaults.
    value->mpOffsetTrack = FindTrack<Vector3>(animation, Symbol(kAnimationOffsetTrack));
    value->mpWeightTrack = FindTrack<float>(animation, Symbol(kAnimationWeightTrack));
    value->MarkAsMoverValue();
    return value;
}

PointOfInterestBlockingValue* PointOfInterestBlocking::CreateBlockingValue(ChoreResource* resource,
                                                                           const String& agentName) {
    if (resource == nullptr) {
        return nullptr;
    }
    const Animation& control = resource->mControlAnimation;
    auto* location =
        FindTrack<LocationInfo>(control, Symbol(PointOfInterestBlockingValue::kResourceLocationTrack));
    if (location == nullptr) {
        return nullptr;
    }
    String ownName = agentName;
    ownName += " POI Blocking";
    // For agent "Guard" the resource has to be named exactly "Guard POI Blocking" to give the
    // turning value; the same resource offered to agent "Cook" gives a look-at value.
    PointOfInterestBlockingValue* value = Symbol(ownName) == resource->mResName
                                              ? new PointOfInterestBlockingValue()
                                              : new LookAtBlockingValue();
    value->mAgentName = agentName;
    value->mpLocationTrack = location;
    value->mpOffsetTrack =
        FindTrack<Vector3>(control, Symbol(PointOfInterestBlockingValue::kResourceOffsetTrack));
    value->mpWeightTrack =
        FindTrack<float>(control, Symbol(PointOfInterestBlockingValue::kResourceWeightTrack));
    value->MarkAsMoverValue();
    return value;
}

int32_t PointOfInterestBlocking::MetaSetupChoreResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                                        void*) {
    // Reports success without touching anything; the tracks are first looked up in
    // MetaAddToChoreInst.
    return MetaOpResult_Succeed;
}

int32_t PointOfInterestBlocking::MetaAddToChoreInst(void*, MetaClassDescription*, MetaMemberDescription*,
                                                    void* userData) {
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (context == nullptr || context->mpAgentInst == nullptr ||
        context->mpAgentInst->GetChoreAgent() == nullptr) {
        return MetaOpResult_Error;
    }
    ChoreAgentInst* inst = context->mpAgentInst;
    PointOfInterestBlockingValue* value =
        CreateBlockingValue(context->mpResource, inst->GetChoreAgent()->mAgentName);
    // Happens when the context has no resource or its control animation lacks the location track.
    if (value == nullptr) {
        return MetaOpResult_Error;
    }
    Ptr<AnimationValueInterfaceBase> slot(value);
    // After a successful add the value belongs to its mixer entry. After a failed one nothing else
    // owns it, so it is deleted here.
    if (!inst->AddValue(*context, slot)) {
        delete value;
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

int32_t PointOfInterestBlocking::MetaGetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    if (userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<float*>(userData) = 1.0f;
    return MetaOpResult_Succeed;
}

void PointOfInterestBlocking::DescribeMeta(MetaClassBuilder<PointOfInterestBlocking>& meta) {
    // Connects the three handlers above to their operations; a further handler needs its own
    // Operation entry here.
    meta.Flags(MetaFlag_Path)
        .Extension("poiblocking")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_SetupChoreResource, &PointOfInterestBlocking::MetaSetupChoreResource>()
        .Operation<MetaOperation_AddToChoreInst, &PointOfInterestBlocking::MetaAddToChoreInst>()
        .Operation<MetaOperation_GetLength, &PointOfInterestBlocking::MetaGetLength>();
}

// --- Look-at target names --------------------------------------------------------------------------------

String LookAtTargetName(const String& name) {
    // "Door" becomes "obj_lookAtDoorEyes".
    String result(kLookAtPrefix);
    result += name;
    result += kLookAtSuffix;
    return result;
}

bool IsLookAtTargetName(const String& name) {
    const String prefix(kLookAtPrefix);
    const String suffix(kLookAtSuffix);
    // The length test demands at least one character in the middle and keeps prefix and suffix
    // from overlapping. "obj_lookAtEyes" is exactly 10 + 4 characters and is refused.
    if (name.size() <= prefix.size() + suffix.size() || !name.StartsWith(prefix) || !name.EndsWith(suffix)) {
        return false;
    }
    // Refuses a doubled prefix such as "obj_lookAtobj_lookAtDoorEyes", the result of passing a
    // target name through LookAtTargetName again. strncmp stops at the terminator, so a short
    // remainder is not overrun.
    return std::strncmp(name.c_str() + prefix.size(), kLookAtPrefix, prefix.size()) != 0;
}
