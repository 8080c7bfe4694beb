// Point-of-interest blocking: where a chore stages an actor to look or turn. The point is keyed
// over time as a location (a placement relative to an agent's node, or a plain position) with an
// offset and a weight, each a track of a control animation.
//
// PointOfInterestBlocking is the chore resource ("poiblocking", no members) that carries the
// tracks in its control animation. Offered to a chore agent it makes one of two values:
// PointOfInterestBlockingValue, which turns the agent itself towards the point (a rotation of
// its mover), for the agent the resource is named after ("<agent> POI Blocking"), and
// LookAtBlockingValue, which hands the point to the look-at machinery as a target position, for
// any other agent. An animation with a look-at location track makes a LookAtBlockingValue too.
//
// Both values are mover values (kind 4, mixing mode 1, owned by their mixer entry) named after
// the agent's mover transform. A value needs its location track (without one none is made); a
// missing offset track counts as a zero offset and a missing weight track as weight 1.
//
// Lifetime: the tracks are borrowed from the control animation (or the animation) the value was
// made from, which the playing chore keeps loaded for as long as the value's mixer entry lives.
// Agents are found by name at each evaluation. Threads: main thread only.
#pragma once

#include "Animation/AnimatedValueInterface.h"
#include "Animation/KeyframedValue.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class Agent;
class Animation;
class ChoreResource;

class PointOfInterestBlockingValue : public AnimatedValueInterface<Transform> {
public:
    // Track names in a PointOfInterestBlocking resource's control animation.
    static constexpr const char* kResourceLocationTrack = "POI Blocking";
    static constexpr uint64_t kResourceOffsetTrack = 0xD018ACA4A3C726F0ull;
    static constexpr uint64_t kResourceWeightTrack = 0xFDD95D1052D4961Eull;

    PointOfInterestBlockingValue() = default;
    ~PointOfInterestBlockingValue() override = default;

    // out is a ComputedValue<Transform>: the rotation that faces the agent towards the point
    // (at the caller's weight), no translation. Nothing is written without the agent.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    bool IsLookAtBlocking() override { return true; }

    // The world point of a location: its local translation added to the attachment agent's
    // joint (or eye midpoint, or node) position; the translation alone without an attachment.
    static Vector3 GetLocationPoint(const LocationInfo& location);
    // The point of interest at time; defaultPoint when the location track has no keys.
    Vector3 EvaluateLocation(const Vector3& defaultPoint, float time) const;
    // The point at time in the space of the agent's parent node (world space without parent).
    Vector3 GetPointInAgentSpace(Agent* agent, const Vector3& defaultPoint, float time) const;
    // The weight at time (1 without a weight track) and the offset (zero without its track).
    float EvaluateWeight(float time) const;
    Vector3 EvaluateOffset(float time) const;
    // The agent of mAgentName in the bottom visible scene, or among all agents when no scene is
    // visible.
    Agent* FindAgent() const;

    String mAgentName;
    KeyframedValue<LocationInfo>* mpLocationTrack = nullptr;
    KeyframedValue<Vector3>* mpOffsetTrack = nullptr;
    KeyframedValue<float>* mpWeightTrack = nullptr;

protected:
    // Names it after the mover transform and makes it an owned mover value of mixing mode 1.
    void MarkAsMoverValue();

    friend class PointOfInterestBlocking;
};

class LookAtBlockingValue : public PointOfInterestBlockingValue {
public:
    // Track names in an animation.
    static constexpr uint64_t kAnimationLocationTrack = 0x7F4CF374C5BF53ABull;
    static constexpr uint64_t kAnimationOffsetTrack = 0x85DB97FE2564A1FFull;
    static constexpr uint64_t kAnimationWeightTrack = 0x4EB28F2E4D6717D0ull;

    // out is a ComputedValue<Transform>: the translation is the point in the agent's parent
    // space (the origin without the agent) plus the weighted offset; the rotation already in
    // the record is normalised.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    // A value for agent when animation holds the look-at location track; null otherwise.
    static LookAtBlockingValue* CreateFromAnimation(Agent* agent, const Animation& animation);
};

class PointOfInterestBlocking {
public:
    // The value for the agent named agentName from the resource's control animation: a turning
    // value when the resource is that agent's ("<agent> POI Blocking"), a look-at value
    // otherwise; null without a location track.
    static PointOfInterestBlockingValue* CreateBlockingValue(ChoreResource* resource,
                                                             const String& agentName);

    static int32_t MetaSetupChoreResource(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);
    static int32_t MetaAddToChoreInst(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData);
    // 1 second (userData: float*).
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<PointOfInterestBlocking>& meta);
};

ENGINE_TYPE_NAME(PointOfInterestBlocking);

// Names of look-at target objects: "obj_lookAt" + name + "Eyes".
String LookAtTargetName(const String& name);
// True for a name of that pattern with something between the two parts that does not itself
// start with "obj_lookAt".
bool IsLookAtTargetName(const String& name);
