// LocalizationHooks: what the language code asks of subsystems that sit beside it and are
// built by their own owners (the dialog-tree model and runtime, chores and acting, the sound
// system, resource sets). Each hook is a plain function pointer that the owner installs at
// start-up; until then every hook answers "none" (null, false, empty), and the language code
// takes its documented fallback. Tests install their own.
//
// Threads: installed on the main thread before the hooks are used; read on the main thread.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"

#include <cstdint>

class HandleBase;
class LanguageDB;
class PlaybackController;

namespace LocalizationHooks {

struct Hooks {
    // Whether the dialog-tree 2.0 system is enabled.
    bool (*mpIs20SystemEnabled)() = nullptr;
    // The dialog manager's endless-alias-chain setting; null means there is no dialog manager.
    // Returns the setting when a manager exists (out: exists).
    bool (*mpAllowEndlessAliasChain)(bool& managerExists) = nullptr;
    // The current language database of a dialog handle (its per-language database when it has
    // one that loads, else its embedded one), loading the dialog; null when it does not load.
    LanguageDB* (*mpGetDialogLangDB)(const HandleBase& dialog) = nullptr;
    // Re-points the dialog-tree model's per-language databases to a language id.
    void (*mpUpdateLanguageDatabases)(const String& language) = nullptr;
    // The project AgentMap: whether it loads and has entries, and the agent of an actor.
    bool (*mpAgentMapInUse)() = nullptr;
    String (*mpAgentForActor)(const String& actor) = nullptr;
    // Whether a resource set of a name exists, and whether it is enabled. Null: the resource
    // system's patch sets answer.
    bool (*mpResourceSetExists)(const Symbol& name, bool& enabled) = nullptr;
    // Every resource-set name known to the resource system. Null: the patch sets answer.
    void (*mpCollectResourceSetNames)(void (*add)(const Symbol& name, void* context),
                                      void* context) = nullptr;
    // The sound system's length of a voice resource in seconds (0 when unknown).
    float (*mpSoundLength)(const Symbol& resourceName) = nullptr;
    // The acting-command parser: whether command (one text between "{" and "}", trimmed)
    // parses as a parameter command, with context the line's speaker; lineLength receives its
    // "linelength" parameter (0 when it has none).
    bool (*mpParseParameterCommand)(const String& command, const String& context,
                                    float& lineLength) = nullptr;
    // The lip-sync switches: lip sync 2 on, its voice sync on, and its voice tail in seconds.
    bool (*mpLipSyncEnabled)() = nullptr;
    bool (*mpLipSyncVoiceSyncEnabled)() = nullptr;
    float (*mpLipSyncVoiceTail)() = nullptr;
    // Starts a voice (a SoundData handle) at once under a new controller, with the contribution
    // the caller gives; null when nothing plays.
    Ptr<PlaybackController> (*mpPlayVoice)(const HandleBase& voice, float contribution) = nullptr;
    // The dialog runtime tags a line's controller with the running dialog instance under
    // "dialog_instance" (the dialog-tree manager's current instance, or with legacy the legacy
    // dialog manager's) when one is current; null, or no current instance: no tag.
    void (*mpTagDialogInstance)(PlaybackController* controller, bool legacy) = nullptr;
};

// The installed hooks (a process-wide record; install by assigning members).
Hooks& Get();
// Puts every hook back to "none".
void Reset();

// The answers with their fallbacks.
bool Is20SystemEnabled();
// Without a dialog manager the alias is followed one step (false).
bool AllowEndlessAliasChain();
LanguageDB* GetDialogLangDB(const HandleBase& dialog);
void UpdateLanguageDatabases(const String& language);
bool AgentMapInUse();
String AgentForActor(const String& actor);
// Whether a resource set of name exists (enabled: whether it is enabled).
bool ResourceSetExists(const Symbol& name, bool* enabled = nullptr);
void CollectResourceSetNames(void (*add)(const Symbol& name, void* context), void* context);
float SoundLength(const Symbol& resourceName);
bool ParseParameterCommand(const String& command, const String& context, float& lineLength);
bool LipSyncEnabled();
bool LipSyncVoiceSyncEnabled();
float LipSyncVoiceTail();
void TagDialogInstance(PlaybackController* controller, bool legacy);
// Null without a hook.
Ptr<PlaybackController> PlayVoice(const HandleBase& voice, float contribution);

} // namespace LocalizationHooks
