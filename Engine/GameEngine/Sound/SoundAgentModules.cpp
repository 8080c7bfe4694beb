#include "GameEngine/Sound/SoundAgentModules.h"

#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/Footsteps2.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"

void RegisterSoundAgentModules() {
    GetMetaClassDescription<SoundListenerInterface>();
    GetMetaClassDescription<SoundReverbInterface>();
    GetMetaClassDescription<SoundAmbienceInterface>();
    GetMetaClassDescription<SoundMusicInterface>();
    RegisterFootstepTypes();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_SoundListenerInterface,
                                        &SoundListenerInterfaceModule::AttachToAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_SoundReverbInterface,
                                        &SoundReverbInterfaceModule::AttachToAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_FootSteps,
                                        &FootStepsModule::AttachToAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Footsteps2,
                                        &Footsteps2Module::AttachToAgent);
}

bool ExportSoundAgentModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    bool written = SoundListenerInterfaceModule::CreateDefaults(location);
    written = SoundReverbInterfaceModule::CreateDefaults(location) && written;
    written = FootStepsModule::CreateDefaults(location) && written;
    written = Footsteps2Module::CreateDefaults(location) && written;
    return written;
}
