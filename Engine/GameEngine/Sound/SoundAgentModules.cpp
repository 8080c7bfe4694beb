#include "GameEngine/Sound/SoundAgentModules.h"

#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"

void RegisterSoundAgentModules() {
    GetMetaClassDescription<SoundListenerInterface>();
    GetMetaClassDescription<SoundReverbInterface>();
    GetMetaClassDescription<SoundAmbienceInterface>();
    GetMetaClassDescription<SoundMusicInterface>();
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_SoundListenerInterface,
                                        &SoundListenerInterfaceModule::AttachToAgent);
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_SoundReverbInterface,
                                        &SoundReverbInterfaceModule::AttachToAgent);
}

bool ExportSoundAgentModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    bool written = SoundListenerInterfaceModule::CreateDefaults(location);
    written = SoundReverbInterfaceModule::CreateDefaults(location) && written;
    return written;
}
