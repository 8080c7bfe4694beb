#include "GameEngine/Chore/Acting/ActingTypeRegistration.h"

#include "Animation/KeyframedValue.h"
#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/ActingResource.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/Acting/Guide.h"
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Acting/StyleGuideMapper.h"
#include "GameEngine/Chore/Acting/StyleGuideRef.h"
#include "GameEngine/Chore/Style/StyleTypeRegistration.h"
#include "Meta/Handles/HandleDescriptions.h"

namespace {

using ActingDescriptionGetter = MetaClassDescription* (*)();
constexpr ActingDescriptionGetter kActingTypes[] = {
    &GetMetaClassDescription<ActingOverridablePropOwner>,
    &GetMetaClassDescription<DCArray<Guide>>,
    &GetMetaClassDescription<EnumeTangentModes>,
    &GetMetaClassDescription<ResourceGroups>,
    &GetMetaClassDescription<ActingResource>,
    &GetMetaClassDescription<ActingPalette::EnumActiveDuring>,
    &GetMetaClassDescription<ActingPalette::EnumEndRelativeTo>,
    &GetMetaClassDescription<ActingPalette::EnumEndOffsetRelativeTo>,
    &GetMetaClassDescription<ActingPalette::EnumOverrun>,
    &GetMetaClassDescription<ActingPalette>,
    &GetMetaClassDescription<ActingAccentPalette::EnumOverrun>,
    &GetMetaClassDescription<ActingAccentPalette>,
    &GetMetaClassDescription<ActingPaletteGroup::EnumIdleTransition>,
    &GetMetaClassDescription<ActingPaletteGroup::ActingPaletteTransition>,
    &GetMetaClassDescription<ActingPaletteGroup>,
    &GetMetaClassDescription<ActingPaletteClass>,
    // The transition map a group names, its records and the float curve of a remapper.
    &GetMetaClassDescription<Handle<TransitionMap>>,
    &GetMetaClassDescription<TransitionMap>,
    &GetMetaClassDescription<TransitionMap::TransitionMapInfo>,
    &GetMetaClassDescription<TransitionRemapper>,
    &GetMetaClassDescription<KeyframedValue<float>>,
    &GetMetaClassDescription<KeyframedValue<float>::Sample>,
    // The containers of the acting records.
    &GetMetaClassDescription<DCArray<ActingResource*>>,
    &GetMetaClassDescription<DCArray<Ptr<ActingPalette>>>,
    &GetMetaClassDescription<DCArray<Ptr<ActingAccentPalette>>>,
    &GetMetaClassDescription<DCArray<Ptr<ActingPaletteGroup>>>,
    &GetMetaClassDescription<DCArray<Ptr<ActingPaletteClass>>>,
    &GetMetaClassDescription<DCArray<ActingPaletteClass>>,
    &GetMetaClassDescription<DCArray<KeyframedValue<float>::Sample>>,
    &GetMetaClassDescription<List<ActingPaletteGroup::ActingPaletteTransition>>,
    &GetMetaClassDescription<Map<Symbol, TransitionMap::TransitionMapInfo>>,
    &GetMetaClassDescription<Map<Symbol, float>>,
    &GetMetaClassDescription<DCArray<String>>,
    // Style guides, their handles, the merge records and the references to a guide's classes.
    &GetMetaClassDescription<StyleGuide>,
    &GetMetaClassDescription<Handle<StyleGuide>>,
    &GetMetaClassDescription<MergeInGuideInfo>,
    &GetMetaClassDescription<MergeInMoodInfo>,
    &GetMetaClassDescription<StyleGuideRef>,
    &GetMetaClassDescription<DArray<bool>>,
    &GetMetaClassDescription<DCArray<StyleGuideRef>>,
    &GetMetaClassDescription<Map<String, StyleGuideRef>>,
    &GetMetaClassDescription<Map<String, String>>,
    &GetMetaClassDescription<Set<String>>,
    // Parsed acting commands and the sequence of one line.
    &GetMetaClassDescription<ActingCommandSequence::Context>,
    &GetMetaClassDescription<DCArray<ActingCommandSequence::Context>>,
    // The style guide override map and its handle.
    &GetMetaClassDescription<StyleGuideMapper::GuideMap>,
    &GetMetaClassDescription<StyleGuideMapper>,
    &GetMetaClassDescription<Handle<StyleGuideMapper>>,
    // The agent map, its entries and its handle.
    &GetMetaClassDescription<AgentMap::AgentMapEntry>,
    &GetMetaClassDescription<Map<String, AgentMap::AgentMapEntry>>,
    &GetMetaClassDescription<AgentMap>,
    &GetMetaClassDescription<Handle<AgentMap>>,
};

} // namespace

void RegisterActingTypes() {
    for (ActingDescriptionGetter getter : kActingTypes) {
        getter();
    }
    RegisterIdleTypes();
    RegisterStyleTypes();
}
