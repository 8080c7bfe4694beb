#include "GameEngine/Chore/Style/StyleTypeRegistration.h"

#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Chore/Style/PaletteClassStatus.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "GameEngine/Scene/SceneHooks.h"

void RegisterStyleTypes() {
    GetMetaClassDescription<Style>();
    GetMetaClassDescription<StyleIdleManager::FadeData>();
    AnimationManager::Hooks hooks = AnimationManager::GetHooks();
    hooks.mpStyleControllerDone = &Style::OnChoreControllerDone;
    AnimationManager::SetHooks(hooks);
    SceneHooks::Get().mpClearActingRecords = &ActingPaletteClass::ClearAllStatuses;
    StyleIdleTransitionsRes::SetFindHostHook(&StyleIdleManager::FindTransitionHost);
}
