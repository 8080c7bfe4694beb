#include "GameEngine/Localization/LocalizationHooks.h"

#include "Containers/Templates/Map.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Resources/System/ResourcePatchSet.h"

namespace LocalizationHooks {

namespace {
Hooks gHooks;
} // namespace

Hooks& Get() {
    return gHooks;
}

void Reset() {
    gHooks = Hooks{};
}

bool Is20SystemEnabled() {
    return gHooks.mpIs20SystemEnabled != nullptr && gHooks.mpIs20SystemEnabled();
}

bool AllowEndlessAliasChain() {
    bool managerExists = false;
    const bool allow =
        gHooks.mpAllowEndlessAliasChain != nullptr && gHooks.mpAllowEndlessAliasChain(managerExists);
    return managerExists && allow;
}

LanguageDB* GetDialogLangDB(const HandleBase& dialog) {
    return gHooks.mpGetDialogLangDB != nullptr ? gHooks.mpGetDialogLangDB(dialog) : nullptr;
}

void UpdateLanguageDatabases(const String& language) {
    if (gHooks.mpUpdateLanguageDatabases != nullptr) {
        gHooks.mpUpdateLanguageDatabases(language);
    }
}

bool AgentMapInUse() {
    return gHooks.mpAgentMapInUse != nullptr && gHooks.mpAgentMapInUse();
}

String AgentForActor(const String& actor) {
    return gHooks.mpAgentForActor != nullptr ? gHooks.mpAgentForActor(actor) : String();
}

bool ResourceSetExists(const Symbol& name, bool* enabled) {
    bool isEnabled = false;
    bool exists = false;
    if (gHooks.mpResourceSetExists != nullptr) {
        exists = gHooks.mpResourceSetExists(name, isEnabled);
    } else if (Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(name)) {
        exists = true;
        isEnabled = set->IsEnabled();
    }
    if (enabled != nullptr) {
        *enabled = exists && isEnabled;
    }
    return exists;
}

void CollectResourceSetNames(void (*add)(const Symbol& name, void* context), void* context) {
    if (gHooks.mpCollectResourceSetNames != nullptr) {
        gHooks.mpCollectResourceSetNames(add, context);
        return;
    }
    Set<Symbol> names;
    ResourcePatchSet::CollectAll(names);
    for (const Symbol& name : names) {
        add(name, context);
    }
}

float SoundLength(const Symbol& resourceName) {
    return gHooks.mpSoundLength != nullptr ? gHooks.mpSoundLength(resourceName) : 0.0f;
}

bool ParseParameterCommand(const String& command, const String& context, float& lineLength) {
    lineLength = 0.0f;
    return gHooks.mpParseParameterCommand != nullptr &&
           gHooks.mpParseParameterCommand(command, context, lineLength);
}

bool LipSyncEnabled() {
    return gHooks.mpLipSyncEnabled != nullptr && gHooks.mpLipSyncEnabled();
}

bool LipSyncVoiceSyncEnabled() {
    return gHooks.mpLipSyncVoiceSyncEnabled != nullptr && gHooks.mpLipSyncVoiceSyncEnabled();
}

float LipSyncVoiceTail() {
    return gHooks.mpLipSyncVoiceTail != nullptr ? gHooks.mpLipSyncVoiceTail() : 0.0f;
}

void TagDialogInstance(PlaybackController* controller, bool legacy) {
    if (gHooks.mpTagDialogInstance != nullptr && controller != nullptr) {
        gHooks.mpTagDialogInstance(controller, legacy);
    }
}

Ptr<PlaybackController> PlayVoice(const HandleBase& voice, float contribution) {
    return gHooks.mpPlayVoice != nullptr ? gHooks.mpPlayVoice(voice, contribution)
                                         : Ptr<PlaybackController>();
}

} // namespace LocalizationHooks
