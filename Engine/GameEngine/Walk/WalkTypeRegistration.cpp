#include "GameEngine/Walk/WalkTypeRegistration.h"

#include "Containers/Templates/Map.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Walk/PathMover.h"
#include "GameEngine/Walk/PathSegment.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkPath.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
constexpr DescriptionGetter kWalkTypes[] = {
    &GetMetaClassDescription<PathBase>,
    &GetMetaClassDescription<AnimationDrivenPathSegment::EnumAnimatedPathSegmentType>,
    &GetMetaClassDescription<PathSegment>,
    &GetMetaClassDescription<HermiteCurvePathSegment>,
    &GetMetaClassDescription<AnimationDrivenPathSegment>,
    &GetMetaClassDescription<WalkPath>,
    &GetMetaClassDescription<Map<Symbol, WalkPath>>,
    &GetMetaClassDescription<PathTo>,
    &GetMetaClassDescription<PathMover>,
};

} // namespace

void RegisterWalkTypes() {
    for (DescriptionGetter getter : kWalkTypes) {
        getter();
    }
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_PathTo, &PathTo::CreateForAgent);
}
