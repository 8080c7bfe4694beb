// The steps of scene processing that belong to subsystems built elsewhere (preloading,
// rendering, audio, acting, dialogs, physics, subtitles, playback). Each is a plain
// function pointer that its subsystem installs; an unset entry does nothing. The scene code
// calls them in the order the frame's processing and the close give.
//
// The close is shared: several subsystems hold something for a scene, so each adds its own
// function to one ordered list instead of owning a single slot (see AddSceneClosing).
//
// Threads: main thread; install before the first frame. A closing function may add or remove
// closing functions: the close walks a copy of the list, so the change counts from the next
// close on.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>
#include <vector>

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
    // The agent was hidden or shown (its walk animator follows).
    void (*mpAgentHiddenChanged)(Agent* agent, bool hidden) = nullptr;
    // The handles of the resources the scene's preload package names (the scene is loaded);
    // the switch keeps those loaded and unloads the other unused resources.
    void (*mpCollectPreloadHandles)(Scene* scene, DCArray<HandleBase>& out) = nullptr;
    // Starts the scene's package preload after an open (atOnce) or an add.
    void (*mpStartPreload)(Scene* scene, bool atOnce) = nullptr;
    // The ranks of the closing functions. Lower ranks run first; functions of equal rank run
    // in the order they were added. Playback goes first: a controller still running would
    // otherwise drive sounds, lights and render objects that the later ranks have released.
    enum SceneClosingRank : int32_t {
        eSceneClosing_Playback = 0,
        eSceneClosing_Sound = 100,
        eSceneClosing_Lights = 200,
        eSceneClosing_Render = 300,
    };
    struct SceneClosing {
        SceneAction mpAction = nullptr;
        int32_t mRank = 0;
    };
    // The scene closes: each listed function drops what its subsystem holds for the scene.
    // A registration lasts until RemoveSceneClosing takes it out or the hooks are reset
    // (SceneHooks::Get() = SceneHooks()); a subsystem removes its function when it shuts
    // down, before its own state goes. Adding a function already listed only moves it to the
    // new rank (last among that rank), so a subsystem started twice still closes once. A null
    // function is not added.
    void AddSceneClosing(SceneAction action, int32_t rank);
    // False when the function was not listed.
    bool RemoveSceneClosing(SceneAction action);
    // Runs the listed functions on scene in rank order.
    void CallSceneClosing(Scene* scene) const;
    const std::vector<SceneClosing>& GetSceneClosing() const { return mSceneClosing; }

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

private:
    // Sorted by rank, equal ranks in the order they were added.
    std::vector<SceneClosing> mSceneClosing;
};
