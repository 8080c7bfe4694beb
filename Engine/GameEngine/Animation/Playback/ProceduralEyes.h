// ProceduralEyes ("eyes"): a chore resource that makes an agent's eyes follow the camera. It is
// an Animation whose three values compute, every frame, the rotation that turns a reference
// joint's forward axis (+Z, +Y up) toward the active camera of the bottom visible scene, within
// fixed limits (40 degrees to either side, 35 up, 20 down; radians throughout). Played in a
// chore it binds to the playing agent and then hands its values to the agent's mixers as any
// animation does.
//
// The three values are joint values (kind 3) named "eye_L", "eye_R" and "Head"; the second
// one's joint is the reference the look is measured from. All three compute the same rotation
// and differ only in weight: the eyes take full weight once the contribution reaches 0.1, the
// head a fixed tenth of the contribution. An "eyes" file carries no data of its own.
//
// Invariants: mpFirstValue, mpSecondValue and mpThirdValue are the first three entries of
// mValues, owned by the animation, and each value's mpEyes points at this object (a move
// re-points them). Lifetime: the eyes hold their agent weakly; once it is gone every value
// yields the identity. Threads: main thread only, during the mixers' evaluation.
#pragma once

#include "Animation/AnimatedValueInterface.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Node;
class ProceduralEyes;

// One of the eyes' three values. Its result is the eyes' rotation (no translation) at a weight
// of its own; see ComputeValue.
class Procedural_Eyes_Value : public AnimatedValueInterface<Transform> {
public:
    Procedural_Eyes_Value() = default;
    ~Procedural_Eyes_Value() override = default;

    // out is a ComputedValue<Transform>: the rotation of mpEyes (identity without eyes), a
    // translation contribution of 0 and a rotation contribution of b x c, where c is the first
    // contribution (1 without one) and b = min(10 c, 1) with mbScaleByContribution, else
    // mFixedWeight.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    bool mbScaleByContribution = false;
    float mFixedWeight = 0.0f;
    // The eyes that own this value (through their value list); null for a lone value.
    ProceduralEyes* mpEyes = nullptr;
};

class ProceduralEyes : public Animation {
public:
    // The names of the three values: the joints they drive. The second is the reference joint.
    static constexpr const char* kFirstValueName = "eye_L";
    static constexpr const char* kSecondValueName = "eye_R";
    static constexpr const char* kThirdValueName = "Head";

    // Length 1 and the three values, appended in order to the value list.
    ProceduralEyes();
    // Takes source's values and settings and re-points the values at this object; source is
    // left without values (its value pointers null). Copies would share the values, so the
    // type is move-only.
    ProceduralEyes(ProceduralEyes&& source) noexcept;
    ProceduralEyes(const ProceduralEyes&) = delete;
    ProceduralEyes& operator=(const ProceduralEyes&) = delete;
    ~ProceduralEyes() override = default;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // The rotation that turns the reference joint toward the active camera of the bottom
    // visible scene (the world origin without one); the identity without a live agent, a
    // skeleton instance or the reference joint.
    Quaternion ComputeEyeRotation();
    // The rotation that turns joint's +Z toward lookPoint, measured from the frame the joint
    // has without its own local rotation. The local rotation is set to the identity only when
    // the node accepts changes (no blocking listener), and is put back afterwards.
    Quaternion ComputeEyeRotationFrom(Node& joint, const Vector3& lookPoint) const;
    // The rotation for direction d in the reference joint's frame: a yaw h about +Y after a
    // pitch of -v about +X, h the horizontal angle from +Z (at most mMaxHorizontalAngle, signed
    // by x, positive for x = 0) and v the elevation (-mMaxDownAngle .. mMaxUpAngle).
    Quaternion RotationForDirection(const Vector3& direction) const;

    // Serialize (74): nothing is read or written.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // Set-up of the chore resource (2): no control curves.
    static int32_t MetaSetupChoreResource(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);
    // 3: binds the eyes to the agent of the ChoreResourceSetupContext's agent instance, gives
    // the third value its fixed weight, then offers the values as Animation's operation does.
    static int32_t MetaAddToChoreInst(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<ProceduralEyes>& meta);

    WeakPtr<Agent> mpEyesAgent;
    Procedural_Eyes_Value* mpFirstValue = nullptr;
    Procedural_Eyes_Value* mpSecondValue = nullptr;
    Procedural_Eyes_Value* mpThirdValue = nullptr;
    float mThirdValueWeight = 0.1f;
    float mMaxHorizontalAngle = 0.6981317f;
    float mMaxUpAngle = 0.6108652f;
    float mMaxDownAngle = 0.3490659f;
};

ENGINE_TYPE_NAME(ProceduralEyes);
