/*
 * Requests the meta class descriptions of the style types, then writes static functions of the
 * style code into the hooks of the module registry, animation manager, scene and transition
 * resource.
 */
#include "GameEngine/Chore/Style/StyleTypeRegistration.h"

#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Chore/Style/PaletteClassStatus.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneHooks.h"

void RegisterStyleTypes() {
    GetMetaClassDescription<Style>();
    GetMetaClassDescription<StyleIdleManager::FadeData>();
    // The palette class statuses' registries: one per style layer.
    GetMetaClassDescription<PaletteClassStatusArray>();
    GetMetaClassDescription<PaletteClassStatusRegistry>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Style, &Style::SetupAgent);
    // Changes two members of a copy and sets the whole record again; starting from the current
    // hooks keeps the other members as they were.
    AnimationManager::Hooks hooks = AnimationManager::GetHooks();
    hooks.mpStyleAddValue = &Style::AddAnimatedValue;
    hooks.mpStyleControllerDone = &Style::OnChoreControllerDone;
    AnimationManager::SetHooks(hooks);
    SceneHooks::Get().mpClearActingRecords = &ActingPaletteClass::ClearAllStatuses;
    StyleIdleTransitionsRes::SetFindHostHook(&StyleIdleManager::FindTransitionHost);
}
