/*
 * Runs the start-up's type registration by walking one constant table of names and function
 * pointers from front to back. GetAll hands out the same table that RunAll executes, so a caller
 * can take from it the names that RunAll accepts as skip. RunAll keeps no record of what has run,
 * so a second call invokes the pieces again. The pieces return nothing, so RunAll's result tells
 * only whether the skip name was recognised, not whether registration succeeded.
 */
#include "GameEngine/Application/StartupTypeRegistration.h"

#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/SystemMessages.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Dialog/DialogTextSource.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/Dialog/Runtime/DlgRuntimeTypes.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "GameEngine/PlatformServices/MailTypeRegistration.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderValueTypes.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/ScriptSleepHandler.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "Render/RenderTypeRegistration.h"
#include "Sound/SoundBankWaveMap.h"

#include <cstring>

namespace {

// The containers the application core and the script runtime hold: the system messages by
// id and the sleeping script threads' handlers.
void RegisterApplicationTypes() {
    // The returned descriptions are dropped, since the calls are made for their effect. Each names
    // a complete container type, because another key or element type would be a different template
    // instance with its own description.
    GetMetaClassDescription<Map<int, SystemMessageBase*>>();
    GetMetaClassDescription<List<Ptr<ScriptSleepHandler>>>();
}

// Later pieces build on earlier ones (the dialog runtime on the dialog model, the particle
// resources on the particle modules, the hooks on the types they answer for), so the order is
// the start-up order and is kept as it stands.
const StartupTypeRegistration kRegistrations[] = {
    {"scene", &RegisterSceneTypes},
    {"animation", &RegisterAnimationTypes},
    {"overlays", &RegisterOverlayTypes},
    {"blend graphs", &RegisterBlendGraphTypes},
    {"walk animator switches", &WalkAnimatorSwitches::Reset},
    {"skeletons", &RegisterSkeletonTypes},
    {"sound system", &RegisterSoundSystemTypes},
    {"sound events", &RegisterSoundEventTypes},
    {"sound play", &RegisterSoundPlayTypes},
    {"sound agent modules", &RegisterSoundAgentModules},
    {"render", &RegisterRenderTypes},
    {"render values", &RegisterRenderValueTypes},
    {"preference-bound values", &RegisterPreferenceBoundValueTypes},
    {"render objects", &RegisterRenderObjectTypes},
    {"lighting", &RegisterLightingModules},
    {"particles", &RegisterParticleModules},
    {"render resource hooks", &InstallRenderResourceHooks},
    {"localization", &LocalizationTypes::RegisterLocalizationTypes},
    {"dialog model", &RegisterDialogModelTypes},
    {"dialog runtime", &RegisterDialogRuntimeTypes},
    {"dialog model hooks", &DlgModel::InstallHooks},
    {"legacy dialogs", &LegacyDialogTypes::RegisterLegacyDialogTypes},
    {"dialog text source", &DialogTextSource::Install},
    {"chores", &RegisterChoreTypes},
    {"particle resources", &RegisterParticleResourceTypes},
    {"acting localization hooks", &ActingCommands::InstallLocalizationHooks},
    {"resource framer", &ResourceFramer::RegisterTypes},
    {"mail", &RegisterMailTypes},
    {"event storage", &EventStorage::RegisterTypes},
    {"application and scripts", &RegisterApplicationTypes},
};

} // namespace

const StartupTypeRegistration* StartupTypeRegistrations::GetAll(size_t& count) {
    // The size comes from the array itself, so adding or removing a row needs no second edit; the
    // present rows give 30.
    count = sizeof(kRegistrations) / sizeof(kRegistrations[0]);
    // This points at static storage: the caller must not free it, and it stays valid after the
    // call.
    return kRegistrations;
}

bool StartupTypeRegistrations::RunAll(const char* skip) {
    // With no name to look for the result is already true; otherwise it stays false until a row
    // matches.
    bool found = skip == nullptr;
    for (const StartupTypeRegistration& registration : kRegistrations) {
        // The null test must come first, as strcmp needs two valid strings. The match is exact and
        // case-sensitive: "mail" skips a piece, "Mail" does not.
        if (skip != nullptr && std::strcmp(skip, registration.mpName) == 0) {
            found = true;
            // Goes on instead of stopping, so skipping "mail" still runs "event storage" and
            // "application and scripts" after it.
            continue;
        }
        registration.mpRun();
    }
    // An unknown name is reported only here, after the whole table has already run.
    return found;
}
