#include "GameEngine/Chore/ChoreTypeRegistration.h"

#include "Animation/KeyframedValue.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/Handles/HandleDescriptions.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
constexpr DescriptionGetter kChoreTypes[] = {
    &GetMetaClassDescription<ChoreResource::Block>,
    &GetMetaClassDescription<ChoreResource>,
    &GetMetaClassDescription<ActorAgentBinding>,
    &GetMetaClassDescription<ChoreAgent::Attachment>,
    &GetMetaClassDescription<ChoreAgent>,
    &GetMetaClassDescription<Chore>,
    &GetMetaClassDescription<Handle<Chore>>,
    &GetMetaClassDescription<ChoreInst>,
    &GetMetaClassDescription<ChoreAgentInst>,
    // Members and resource properties.
    &GetMetaClassDescription<DCArray<ChoreResource::Block>>,
    &GetMetaClassDescription<DCArray<int32_t>>,
    &GetMetaClassDescription<Map<Symbol, float>>,
    &GetMetaClassDescription<Map<String, String>>,
    &GetMetaClassDescription<ClipResourceFilter>,
    &GetMetaClassDescription<PerAgentClipResourceFilter>,
    &GetMetaClassDescription<KeyframedValue<uint64_t>>,
    &GetMetaClassDescription<KeyframedValue<float>>,
};

} // namespace

void RegisterChoreTypes() {
    RegisterWalkTypes();
    for (DescriptionGetter getter : kChoreTypes) {
        getter();
    }
}
