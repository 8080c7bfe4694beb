#include "GameEngine/Walk/WalkAnimatorLink.h"

namespace {
WalkAnimatorLink::Finder gWalkAnimatorFinder = nullptr;
}

void WalkAnimatorLink::SetFinder(Finder finder) {
    gWalkAnimatorFinder = finder;
}

WalkAnimatorLink* WalkAnimatorLink::Find(Agent& agent) {
    return gWalkAnimatorFinder != nullptr ? gWalkAnimatorFinder(agent) : nullptr;
}
