// The steps of scene processing that belong to subsystems built elsewhere (preloading,
// rendering, audio, acting, dialogs, physics, subtitles, playback). Each is a plain
// function pointer that its subsystem installs; an unset entry does nothing. The scene code
// calls them in the order the frame's processing and the close give.
//
// Threads: main thread; install before the first frame.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class Agent;
class Scene;

struct SceneHooks {
    using Action = void (*)();
    using SceneAction = void (*)(Scene* scene);
    using AgentAction = void (*)(Agent* agent);

    // The switch: the frame statistics and audio buses are reset; acting records, dialogs and
    // physics are emptied before the old scenes close (the trigger lists too, by the scene
    // code itself).
    Action mpResetFrameStatistics = nullptr;
    Action mpResetAudioBuses = nullptr;
    Action mpClearActingRecords = nullptr;
    Action mpStopDialogs = nullptr;
    Action mpResetPhysics = nullptr;
    Action mpEmptyPreloadQueue = nullptr;
    Action mpBeginSceneSwitch = nullptr; // effect cache marker
    Action mpEndSceneSwitch = nullptr;
    Action mpSuspendRenderThread = nullptr;
    Action mpResumeRenderThread = nullptr;
    Action mpClearSubtitles = nullptr;
    // The handles of the resources the scene's preload package names (the scene is loaded);
    // the switch keeps those loaded and unloads the other unused resources.
    void (*mpCollectPreloadHandles)(Scene* scene, DCArray<HandleBase>& out) = nullptr;
    // Starts the scene's package preload after an open (atOnce) or an add.
    void (*mpStartPreload)(Scene* scene, bool atOnce) = nullptr;
    // The scene closes: playback controllers, the sound system, light groups, lighting
    // objects, camera layers and render objects drop what they hold for it.
    SceneAction mpSceneClosing = nullptr;
    SceneAction mpSceneOpened = nullptr;
    // Marks every render object of the scene with the dirty bits at the level.
    void (*mpMarkRenderObjectsDirty)(Scene* scene, uint32_t bits, int32_t level) = nullptr;
    // An agent is destroyed: the playback controllers let go of it (the trigger module is told
    // by Agent::Destroy itself).
    AgentAction mpAgentDestroyed = nullptr;
    // The save-game layer's pending agent restores, at the end of Agent::UpdatePending.
    Action mpProcessPendingAgentRestores = nullptr;
    // Steps of an agent's mesh release while it is removed asynchronously: true when done.
    bool (*mpPrepareMeshStep)(Agent* agent, uint32_t index) = nullptr;

    static SceneHooks& Get();
};
