/*
 * Builds the reflected descriptions of the rule types up front by calling a fixed table of
 * getters.
 */
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "GameEngine/Scene/Rules/Rules.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleDescriptions.h"

namespace {

// The getters, called in this order.
using DescriptionGetter = MetaClassDescription* (*)();
// Element types stand ahead of what is built on them: LogicItem before its map, Rule before
// Map<String, Rule*>, Handle<Rules> before its array and list. Keep that order when adding a type.
constexpr DescriptionGetter kRuleTypes[] = {
    &GetMetaClassDescription<LogicGroup::LogicItem>,
    &GetMetaClassDescription<Map<String, LogicGroup::LogicItem>>,
    &GetMetaClassDescription<LogicGroup>,
    &GetMetaClassDescription<DCArray<LogicGroup>>,
    &GetMetaClassDescription<Rule>,
    &GetMetaClassDescription<Map<String, Rule*>>,
    &GetMetaClassDescription<Rules>,
    &GetMetaClassDescription<Handle<Rules>>,
    &GetMetaClassDescription<DCArray<Handle<Rules>>>,
    &GetMetaClassDescription<List<Handle<Rules>>>,
};

} // namespace

void RegisterRuleTypes() {
    for (DescriptionGetter getter : kRuleTypes) {
        // The returned description is dropped, since the call matters only for building it.
        getter();
    }
}
