#include "GameEngine/Lighting/LightingTypeRegistration.h"

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/EnlightenModule.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Mover.h"

namespace {

// What the node's object data makes of the agent for its mover: a cinematic light, a light rig,
// both or neither. Movers ask once, when they take their agent.
uint32_t CinematicLightFlagsOf(Node& node) {
    uint32_t flags = 0;
    if (node.GetObjData<CinematicLight>(Symbol(), false) != nullptr) {
        flags |= Mover::eMoverFlag_CinematicLight;
    }
    if (node.GetObjData<CinematicLightRig>(Symbol(), false) != nullptr) {
        flags |= Mover::eMoverFlag_CinematicLightRig;
    }
    return flags;
}

} // namespace

void RegisterLightingModules() {
    GetMetaClassDescription<Environment>();
    GetMetaClassDescription<EnvironmentLightGroup>();
    GetMetaClassDescription<EnvironmentLight>();
    GetMetaClassDescription<EnvironmentTile>();
    GetMetaClassDescription<LightProbe>();
    GetMetaClassDescription<LightInstance>();
    GetMetaClassDescription<CinematicLight>();
    GetMetaClassDescription<CinematicLightRig>();
    GetMetaClassDescription<EnlightenModule>();
    // The light-group instances of drawables and their spherical-harmonic entries, for the
    // arrays reflection names (run-time state: no file holds them).
    GetMetaClassDescription<DCArray<LightGroupInstance::SHLightEntry>>();
    GetMetaClassDescription<DCArray<LightGroupInstance>>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Environment, &Environment::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvLightGroup,
                                        &EnvironmentLightGroup::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvLight, &EnvironmentLight::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvTile, &EnvironmentTile::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_LightProbe, &LightProbe::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Light, &LightInstance::CreateLightObjData);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_CinLight, &CinematicLight::SetupAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_CinLightRig,
                                        &CinematicLightRig::SetupAgent);
    Mover::SetCinematicLightQuery(&CinematicLightFlagsOf);
}
