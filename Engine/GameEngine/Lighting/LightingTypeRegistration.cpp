#include "GameEngine/Lighting/LightingTypeRegistration.h"

#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"

void RegisterLightingModules() {
    GetMetaClassDescription<Environment>();
    GetMetaClassDescription<EnvironmentLightGroup>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Environment, &Environment::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvLightGroup,
                                        &EnvironmentLightGroup::SetupAgent);
}
