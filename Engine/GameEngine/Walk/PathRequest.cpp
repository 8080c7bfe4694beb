/*
 * Describes obstacles to the reflection system, settles which request deletes a shared path, and
 * looks up an agent's clearance radius.
 */
#include "GameEngine/Walk/PathRequest.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkPath.h"

void PathObstacle::DescribeMeta(MetaClassBuilder<PathObstacle>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_Hidden)
        .DefaultObjectFunctions()
        .Member<&PathObstacle::mRadius>("mRadius")
        .Member<&PathObstacle::mPos>("mPos");
}

// Copying mbOwnsPath too would make both destructors delete one path; a copy of an owning request
// must therefore not use mpPath once that owner is gone.
PathRequest::PathRequest(const PathRequest& other)
    : mStart(other.mStart), mEnd(other.mEnd), mRequestedStart(other.mRequestedStart),
      mRequestedEnd(other.mRequestedEnd), mhChore(other.mhChore), mObstacles(other.mObstacles),
      mFlags(other.mFlags), mpPath(other.mpPath), mRadius(other.mRadius), mpPathingInst(other.mpPathingInst),
      mpAgent(other.mpAgent), mEndRotation(other.mEndRotation), mbOwnsPath(false) {}

PathRequest::~PathRequest() {
    if (mbOwnsPath) {
        // Needs the full WalkPath type, which the header only forward-declares; a null path is
        // harmless here.
        delete mpPath;
    }
}

float PathRequest::GetAvoidanceRadius(Agent* agent, float fallback) {
    const PathTo* pathTo = agent != nullptr ? PathTo::Find(agent) : nullptr;
    // Only a missing module selects fallback: with fallback 0.5, a module radius of 0 still
    // returns 0.
    return pathTo != nullptr ? pathTo->mAvoidanceRadius : fallback;
}
