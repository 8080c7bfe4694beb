/*
 * Builds the reflection descriptions of the walking types by calling a table of getters, then
 * connects the walking code to the agent module registry and the mover through function pointers
 * and a hook.
 */
#include "GameEngine/Walk/WalkTypeRegistration.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Walk/Animator/BGMHeadTurnValue.h"
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/PathMover.h"
#include "GameEngine/Walk/PathRequest.h"
#include "GameEngine/Walk/PathSegment.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/Physics.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkPath.h"
#include "Meta/Handles/HandleDescriptions.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
// Holds getter addresses, not descriptions, so the table is a compile-time constant and building
// starts when RegisterWalkTypes makes the calls. Containers and handles have entries of their own
// beside their element types, because each instantiation, such as Map<Symbol, WalkPath>, is a
// separate reflected class. A type added here is picked up by the loop without further change.
constexpr DescriptionGetter kWalkTypes[] = {
    &GetMetaClassDescription<PathBase>,
    &GetMetaClassDescription<AnimationDrivenPathSegment::EnumAnimatedPathSegmentType>,
    &GetMetaClassDescription<PathSegment>,
    &GetMetaClassDescription<HermiteCurvePathSegment>,
    &GetMetaClassDescription<AnimationDrivenPathSegment>,
    &GetMetaClassDescription<WalkPath>,
    &GetMetaClassDescription<Map<Symbol, WalkPath>>,
    &GetMetaClassDescription<WindowTrackingData>,
    &GetMetaClassDescription<Map<int, WindowTrackingData>>,
    &GetMetaClassDescription<BGM_HeadTurn_Value>,
    &GetMetaClassDescription<SearchElement*>,
    &GetMetaClassDescription<Set<SearchElement*, SearchElement::Compare>>,
    &GetMetaClassDescription<WalkBoxes::Edge>,
    &GetMetaClassDescription<WalkBoxes::Tri>,
    &GetMetaClassDescription<WalkBoxes::Vert>,
    &GetMetaClassDescription<WalkBoxes::Quad>,
    &GetMetaClassDescription<SArray<WalkBoxes::Edge, 3>>,
    &GetMetaClassDescription<SArray<float, 3>>,
    &GetMetaClassDescription<SArray<int32_t, 3>>,
    &GetMetaClassDescription<SArray<int32_t, 4>>,
    &GetMetaClassDescription<DCArray<WalkBoxes::Tri>>,
    &GetMetaClassDescription<DCArray<WalkBoxes::Vert>>,
    &GetMetaClassDescription<DCArray<WalkBoxes::Quad>>,
    &GetMetaClassDescription<DCArray<Vector3>>,
    &GetMetaClassDescription<WalkBoxes>,
    &GetMetaClassDescription<Handle<WalkBoxes>>,
    &GetMetaClassDescription<PathTo>,
    &GetMetaClassDescription<PathMover>,
    &GetMetaClassDescription<Mover>,
    &GetMetaClassDescription<Physics::State>,
};

} // namespace

void RegisterWalkTypes() {
    for (DescriptionGetter getter : kWalkTypes) {
        // The returned description is dropped; the call is made for its effect of building it.
        getter();
    }
    // Passes the function's address; no module is created here.
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_PathTo, &PathTo::CreateForAgent);
    Mover::InstallAnimationManagerHook();
    // Hands the mover a function of PathMover, so Mover takes the speed scale through a pointer
    // given at start-up.
    Mover::SetPathSpeedScale(&PathMover::SpeedScaleOf);
}
