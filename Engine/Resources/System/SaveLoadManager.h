// SaveLoadManager: writes the state of a running game into a save bundle and starts a game from
// a save bundle or from a script. Saving happens at once; loading and starting a new game are
// requests that Update carries out at a fixed point of the next frame, after tearing the running
// game down. A save keeps the runtime property sets, the placement of agents that moved away
// from where their scene put them, the enabled dynamic patch sets and the script to run.
//
// The steps that belong to other subsystems (dialogs, sound, scripts, scenes, agents, input,
// playback, overlays, the platform, the event log, the preferences) are called through Hooks:
// plain function pointers that do nothing while unset, so the manager runs, and is tested,
// before those subsystems exist.
//
// Invariants:
// - A save is written completely under a temporary name and only then renamed over the old
//   file, so a failed or interrupted save leaves the previous save in place; Save reports true
//   only when the new bytes are on disk under the final name. A failed save is named on the
//   error stream once per file and cause, "<file>: the game was not saved: <cause>; <what
//   became of the file>" (Core/Diagnostics/LoadRefusal.h's ReportWriteFailure).
// - A request replaces the one before it: a load clears the new-game script, a new game the
//   pending load.
// - The script a save names to run after loading is accepted only as a plain resource name
//   ending in ".lua"; a save naming anything else is refused before the game is torn down.
// - The operation depth counts open BeginOperation calls; the system-write notices, overlays
//   and the save-finished callback happen once per outermost bracket.
//
// Threads: main thread only. The locks held on bundle and record handles keep them from being
// unloaded between a request and the frame that carries it out.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Core/Math/Transform.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceReplacement.h"
#include "Resources/System/SaveGame.h"

#include <cstdint>

class PropertySet;
class ResourceBundle;

class SaveLoadManager {
public:
    // Keys of property sets known by their hashes alone (their texts are not kept).
    static constexpr uint64_t kExcludeFromSaveKey = 0xC120B5E7442846DAull;           // bool, agent
    static constexpr uint64_t kAgentLocationKey = 0xCDAB21B527F20135ull;             // LocationInfo
    static constexpr uint64_t kRuntimeVisibleCounterpartKey = 0x2AA2DE83FB51649Cull; // bool
    static constexpr uint64_t kSaveOverlayPreferenceKey = 0xB9B5F1DD7074D7B9ull;
    // The patch set that caches written data and is never recorded in a save.
    static constexpr const char* kWritebackCacheSetName = "Writeback Cache";
    // The longest script name a save may name.
    static constexpr int32_t kMaxScriptNameLength = 255;

    // What the agent walk of a save reports for one agent (filled by the agent subsystem).
    struct AgentSaveState {
        Symbol mAgentName;
        // Empty when the agent belongs to no scene.
        Symbol mSceneName;
        // The scene is active and lists the agent; ignored without a scene.
        bool mbSceneHoldsAgent = true;
        // The scene is excluded from save games, or the agent's properties hold the exclusion
        // key with true.
        bool mbExcluded = false;
        // The node's local transform, or that of its active unnamed mover.
        Transform mCurrent;
        // Where the scene put the agent; identity when the scene records nothing.
        Transform mSceneLocation;
        // The runtime location resolves to an attachment node.
        bool mbAttached = false;
        Symbol mAttachedToAgent;
        // Empty for the attached-to agent's root node.
        Symbol mAttachedToNode;
        // The runtime record's node differs from the scene record's: the entry takes
        // mRuntimeInitial instead of mCurrent.
        bool mbUseRuntimeInitial = false;
        Transform mRuntimeInitial;
        // The agent's runtime property set (may be empty).
        Handle<PropertySet> mhRuntimeProps;
    };

    struct Hooks {
        using Action = void (*)();
        // Tear-down of the running game, run in this order by Update.
        Action mpStopDialogs = nullptr;
        Action mpClearLocalizationFlag = nullptr;
        Action mpResetSoundBuses = nullptr;
        Action mpCollectScriptGarbage = nullptr;
        Action mpCloseAllScenes = nullptr;
        Action mpDeactivateInputMappings = nullptr;
        Action mpStopPlaybackControllers = nullptr;
        // The loading-screen overlay of a new game.
        Action mpShowLoadingOverlay = nullptr;
        Action mpHideLoadingOverlay = nullptr;
        // ScriptManager::SetBootScript.
        void (*mpSetBootScript)(const String& script, int32_t flags) = nullptr;
        // The script manager's current script name.
        String (*mpGetCurrentScriptName)() = nullptr;
        // The save overlay held by the preference kSaveOverlayPreferenceKey, in mode 1 or 2.
        void (*mpShowSaveOverlay)(int32_t mode) = nullptr;
        // The platform's system-write notices.
        Action mpSystemWriteBegin = nullptr;
        Action mpSystemWriteEnd = nullptr;
        // Runs the save-finished callback text (a script function's name, or a chunk of script);
        // its results are dropped.
        void (*mpCallScriptFunction)(const String& function) = nullptr;
        // GameEngine::SavePreferences.
        Action mpSavePreferences = nullptr;
        // GameEngine::mTotalGameTime.
        float (*mpGetTotalGameTime)() = nullptr;
        // The event log: an event is opened, given named values, and closed.
        Action mpBeginEvent = nullptr;
        Action mpEndEvent = nullptr;
        void (*mpLogFloat)(const char* name, float value) = nullptr;
        void (*mpLogString)(const char* name, const String& value) = nullptr;
        void (*mpLogSymbol)(const char* name, const Symbol& value) = nullptr;
        // Walks the global agent list in order, calling visit for each agent; returns the
        // number of agents (for reserving).
        using AgentVisitor = void (*)(const AgentSaveState& state, void* context);
        int32_t (*mpForEachAgent)(AgentVisitor visit, void* context) = nullptr;
        // Places an agent as entry says: 0 when its scene is not open or the agent does not
        // exist (the entry waits), 1 when it was placed.
        int32_t (*mpPlaceAgent)(const SaveGame::AgentInfo& entry) = nullptr;
    };

    // Installs the hooks (all at once; unset entries do nothing). Main thread.
    static void SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();

    // Creates the manager (no-op when it exists).
    static void Initialize();
    // Clears the runtime property sets (releasing them all), releases the source bundle and
    // destroys the manager; closes every open operation bracket and forgets the save-finished
    // callback, whether or not the manager was made.
    static void Shutdown();
    static bool IsInitialized();

    // Saves the game into the bundle at address (its name text names the file and its
    // temporary); true only when the new bytes are on disk under that name. False also when
    // the file could not be written, which is then named (see above).
    static bool Save(const ResourceAddressString& address);
    // The suffix of the temporary name a save is written under before the rename.
    static constexpr const char* kTemporarySuffix = ResourceReplacement::kTemporarySuffix;
    // Fills an open bundle with the save record and the runtime property sets, without
    // writing it.
    static bool SaveToBundle(HandleLock<ResourceBundle>& bundle);
    static void RequestLoad(const Handle<ResourceBundle>& bundle);
    static void RequestNewGame(const String& script, const List<Symbol>& patchSets);
    // Carries out a pending new game or load; true when it started one.
    static bool Update();
    // Validating builds: the operation depth is never negative, and a pending load and a
    // new-game request never wait together (each replaces the other). Main thread.
    static void Validate();
    // Places waiting agents; called by agent creation.
    static void ApplyAgentInfos();

    static void BeginOperation(bool systemWrite);
    static void EndOperation();
    static int32_t GetOperationDepth();
    static void SetSaveFinishedCallback(const String& function);

    // The runtime property set of that name, created when missing; never unloaded.
    static Handle<PropertySet> GetRuntimeProperties(Symbol name);
    static void ClearRuntimeProperties(bool releaseAll);
    // Makes the set purgable and marks it unused (last used in frame 0): a scene's clean-up of
    // an agent entry whose run-time set holds nothing worth keeping.
    static void ReleaseRuntimeProperties(Handle<PropertySet>& set);

    // The entries waiting for their agents, and the record of the last load.
    static const DCArray<SaveGame::AgentInfo>& GetPendingAgentInfo();
    static const String& GetNewGameScript();
    static bool HasPendingLoad();

    // The agent walk of a save: appends to record an entry for every agent that moved and
    // marks the runtime sets of excluded agents as not saved. Exposed for its callers' tests.
    static void CaptureAgents(SaveGame& record);
    // An agent has moved when a rotation component differs by more than 0.001 or the squared
    // distance of the positions is at least 1e-12.
    static bool HasMoved(const Transform& current, const Transform& scene);
    // The enabled dynamic patch sets, by name, without the write-back cache.
    static void CaptureEnabledDynamicSets(Set<Symbol>& names);
    // A plain resource name (no location, folder or scheme) ending in ".lua".
    static bool IsAcceptedScriptName(const String& script);

    SaveLoadManager() = delete;
};
