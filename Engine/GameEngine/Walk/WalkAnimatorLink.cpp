/*
 * Routes walk animator lookups through one process-wide function pointer, which SetFinder
 * replaces.
 */
#include "GameEngine/Walk/WalkAnimatorLink.h"

namespace {
WalkAnimatorLink::Finder gWalkAnimatorFinder = nullptr;
}

void WindowTrackingData::DescribeMeta(MetaClassBuilder<WindowTrackingData>& meta) {
    meta.Flags(MetaFlag_NotSerialized | MetaFlag_Hidden).DefaultObjectFunctions();
}

void WalkAnimatorLink::SetFinder(Finder finder) {
    gWalkAnimatorFinder = finder;
}

WalkAnimatorLink* WalkAnimatorLink::Find(Agent& agent) {
    // Without the null test, a lookup before any SetFinder would call through a null pointer.
    return gWalkAnimatorFinder != nullptr ? gWalkAnimatorFinder(agent) : nullptr;
}
