#include "GameEngine/Walk/PathRequest.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/WalkPath.h"

namespace {
PathRequest::AvoidanceRadiusSource gAvoidanceRadiusSource = nullptr;
}

void PathObstacle::DescribeMeta(MetaClassBuilder<PathObstacle>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_Hidden)
        .DefaultObjectFunctions()
        .Member<&PathObstacle::mRadius>("mRadius")
        .Member<&PathObstacle::mPos>("mPos");
}

PathRequest::PathRequest(const PathRequest& other)
    : mStart(other.mStart), mEnd(other.mEnd), mRequestedStart(other.mRequestedStart),
      mRequestedEnd(other.mRequestedEnd), mhChore(other.mhChore), mObstacles(other.mObstacles),
      mFlags(other.mFlags), mpPath(other.mpPath), mRadius(other.mRadius), mpPathingInst(other.mpPathingInst),
      mpAgent(other.mpAgent), mEndRotation(other.mEndRotation), mbOwnsPath(false) {}

PathRequest::~PathRequest() {
    if (mbOwnsPath) {
        delete mpPath;
    }
}

void PathRequest::SetAvoidanceRadiusSource(AvoidanceRadiusSource source) {
    gAvoidanceRadiusSource = source;
}

float PathRequest::GetAvoidanceRadius(Agent* agent, float fallback) {
    if (agent == nullptr || gAvoidanceRadiusSource == nullptr) {
        return fallback;
    }
    const float radius = gAvoidanceRadiusSource(*agent);
    return radius < 0.0f ? fallback : radius;
}
