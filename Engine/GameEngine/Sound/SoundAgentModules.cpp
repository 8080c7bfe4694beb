/*
 * Connects the sound modules to the agent system at two moments. At start-up it describes their
 * classes and gives the module registry one attach function per slot; on export it has the same
 * twelve modules write their default property files. The two lists are kept separately, so a
 * module added to one needs its line in the other as well. Two helpers complete it: one gives a
 * property set a parent by name, the other finds an agent's scene.
 */
#include "GameEngine/Sound/SoundAgentModules.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/Footsteps2.h"
#include "GameEngine/Sound/Modules/SoundPlayingModules.h"
#include "GameEngine/Sound/Modules/SoundSceneInterfaces.h"
#include "GameEngine/Sound/Modules/VoiceSpeaker.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "Meta/PropertySets/PropertySet.h"

// The descriptions are requested for their effect alone, and the returned pointers are dropped.
// The second half stores function addresses by slot; no agent is touched until the registry calls
// one of them with an agent and a module file.
void RegisterSoundAgentModules() {
    GetMetaClassDescription<SoundListenerInterface>();
    GetMetaClassDescription<SoundReverbInterface>();
    GetMetaClassDescription<SoundAmbienceInterface>();
    GetMetaClassDescription<SoundMusicInterface>();
    GetMetaClassDescription<SoundSfxInterface>();
    GetMetaClassDescription<SoundEventPreloadInterface>();
    GetMetaClassDescription<Sound3dInstance>();
    GetMetaClassDescription<SoundSnapshotInstance>();
    GetMetaClassDescription<SoundEventEmitterInstance>();
    GetMetaClassDescription<VoiceSpeaker>();
    GetMetaClassDescription<VoiceSpeaker::BankSet>();
    RegisterFootstepTypes();
    using Registry = AgentModuleRegistry;
    Registry::SetModuleSetup(Registry::eSlot_SoundListenerInterface,
                             &SoundListenerInterfaceModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_SoundReverbInterface,
                             &SoundReverbInterfaceModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_SoundAmbienceInterface,
                             &SoundAmbienceInterfaceModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_SoundMusicInterface, &SoundMusicInterfaceModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_SoundSfxInterface, &SoundSfxInterfaceModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_SoundEventPreloadInterface,
                             &SoundEventPreloadInterfaceModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_Sound3d, &Sound3dModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_SoundSnapshot, &SoundSnapshotModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_SoundEventEmitter, &SoundEventEmitterModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_VoiceSpeaker, &VoiceSpeakerModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_FootSteps, &FootStepsModule::AttachToAgent);
    Registry::SetModuleSetup(Registry::eSlot_Footsteps2, &Footsteps2Module::AttachToAgent);
}

bool ExportSoundAgentModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    // In the registry's slot order.
    bool written = FootStepsModule::CreateDefaults(location);
    // The call stands left of && so that it runs even after an earlier failure. If Footsteps2
    // fails, written becomes false, Sound3d and the rest still write their files, and the result
    // stays false. With the operands swapped, the first failure would skip all later files.
    written = Footsteps2Module::CreateDefaults(location) && written;
    written = Sound3dModule::CreateDefaults(location) && written;
    written = VoiceSpeakerModule::CreateDefaults(location) && written;
    written = SoundSnapshotModule::CreateDefaults(location) && written;
    written = SoundEventEmitterModule::CreateDefaults(location) && written;
    written = SoundAmbienceInterfaceModule::CreateDefaults(location) && written;
    written = SoundListenerInterfaceModule::CreateDefaults(location) && written;
    written = SoundSfxInterfaceModule::CreateDefaults(location) && written;
    written = SoundEventPreloadInterfaceModule::CreateDefaults(location) && written;
    written = SoundMusicInterfaceModule::CreateDefaults(location) && written;
    written = SoundReverbInterfaceModule::CreateDefaults(location) && written;
    return written;
}

void AddSoundModuleFileParent(PropertySet& set, const char* parentName) {
    ResourceAddress address;
    address.InitFromText(parentName);
    Handle<PropertySet> parent;
    parent.SetObjectFromAddress(address, GetMetaClassDescription<PropertySet>());
    set.AddParent(parent, false, true, false, false);
    // A handle can name a set without having its object. If AddParent left such a parent out, its
    // name is recorded here; the IsMyParent test keeps a parent that was already added from being
    // entered twice.
    if (!parent.IsEmpty() && !set.IsMyParent(parent, false)) {
        set.InsertParentInfo(parent, false, nullptr, false);
    }
}

// Accepting null lets the interface's destructor and SetAgent call this without an agent of their
// own to test. The result can be null for an agent too, when it has no scene.
Scene* SoundModuleSceneOf(Agent* agent) {
    return agent != nullptr ? agent->mpScene.Get() : nullptr;
}
