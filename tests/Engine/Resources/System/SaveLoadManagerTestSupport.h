// Helpers of the save and load manager tests: hooks that record their calls and report the
// agents of Agents(), the fixture with the job services and a resource-set folder, and file and
// bundle helpers for saves in real folders.
#pragma once

#include "Resources/System/SaveLoadManager.h"

#include "ResourceSetTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourceConcreteLocation_Bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace save_load_test {

using resource_set_test::ResourceSetFixture;
namespace fs = std::filesystem;

// Gives the save and load manager tests a manager whose effects on the rest of the engine can be
// read as a list of strings. RecordingHooks builds a hook table that notes calls through Note into
// the shared list of Calls, and its agent walk serves whatever a test put into Agents. The fixture
// installs these hooks before it initialises the manager and empties both lists, since they are
// static and outlive a test. FileText and BundleAt let tests compare a save byte by byte or open
// it as a bundle.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline void Note(const std::string& call) {
    Calls().push_back(call);
}

// Every hook records its call; the agent walk reports the agents of Agents().
inline std::vector<SaveLoadManager::AgentSaveState>& Agents() {
    static std::vector<SaveLoadManager::AgentSaveState> agents;
    return agents;
}

// The place-agent hook is left unset, so loaded agent entries stay pending until a test supplies
// one.
inline SaveLoadManager::Hooks RecordingHooks() {
    SaveLoadManager::Hooks hooks;
    hooks.mpStopDialogs = [] { Note("dialogs"); };
    hooks.mpClearLocalizationFlag = [] { Note("localization"); };
    hooks.mpResetSoundBuses = [] { Note("sound"); };
    hooks.mpCollectScriptGarbage = [] { Note("gc"); };
    hooks.mpCloseAllScenes = [] { Note("scenes"); };
    hooks.mpDeactivateInputMappings = [] { Note("input"); };
    hooks.mpStopPlaybackControllers = [] { Note("playback"); };
    hooks.mpShowLoadingOverlay = [] { Note("loading on"); };
    hooks.mpHideLoadingOverlay = [] { Note("loading off"); };
    // The flags become part of the text, which tells the two kinds of start apart: "boot start.lua
    // 0" for a new game, "boot chapter2.lua 1" for a load.
    hooks.mpSetBootScript = [](const String& script, int32_t flags) {
        Note("boot " + std::string(script.c_str()) + " " + std::to_string(flags));
    };
    // This hook and the agent walk only answer a question and note nothing, so they do not show up
    // in the expected call lists.
    hooks.mpGetCurrentScriptName = [] { return String("chapter2.lua"); };
    hooks.mpShowSaveOverlay = [](int32_t mode) { Note("overlay " + std::to_string(mode)); };
    hooks.mpSystemWriteBegin = [] { Note("write begin"); };
    hooks.mpSystemWriteEnd = [] { Note("write end"); };
    hooks.mpCallScriptFunction = [](const String& function) {
        Note("call " + std::string(function.c_str()));
    };
    hooks.mpSavePreferences = [] { Note("preferences"); };
    // The visitor gets its context pointer back unchanged with each agent; the result is the
    // number of agents visited.
    hooks.mpForEachAgent = [](SaveLoadManager::Hooks::AgentVisitor visit, void* context) {
        for (const SaveLoadManager::AgentSaveState& agent : Agents()) {
            visit(agent, context);
        }
        return static_cast<int32_t>(Agents().size());
    };
    return hooks;
}

class SaveLoadManagerTest : public ResourceSetFixture {
protected:
    void SetUp() override {
        // Each Create result is kept, because TearDown destroys only the services for which it was
        // true. They have to exist before the base fixture is set up.
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        mbOwnCallbacks = JobCallbacks::Create();
        ResourceSetFixture::SetUp();
        Calls().clear();
        Agents().clear();
        SaveLoadManager::SetHooks(RecordingHooks());
        SaveLoadManager::Initialize();
    }
    void TearDown() override {
        // The manager's state is checked after every test, while its hooks and folders are still
        // there.
        SaveLoadManager::Validate();
        // Agent states can hold handles to runtime sets, so they are let go before the manager
        // shuts down.
        Agents().clear();
        SaveLoadManager::Shutdown();
        SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
        // Bundle jobs may still be running; they must finish before the folder, the locations and
        // the scheduler they use go away.
        ResourceBundle::WaitForAllPendingJobs();
        ResourceSetFixture::TearDown();
        ResourceConcreteLocation_Bundle::DestroyAll();
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }

    // Copies a file in the saves folder behind the location's back and rescans the folder.
    void CopySave(const char* from, const char* to) {
        // The target must be a new name: copy_file throws when the file already exists.
        fs::copy_file(mFolder / "saves" / from, mFolder / "saves" / to);
        if (Ptr<ResourceDirectory> directory =
                ResourceDirectory::FindOrCreate(String((mFolder / "saves").string().c_str()), false)) {
            // The directory does not know the copied file until it is read again; without this the
            // load would not find the new name.
            directory->Refresh();
        }
    }

    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
    bool mbOwnCallbacks = false;

    // The order is part of the check, as tests compare this list with the recorded calls element
    // by element.
    static std::vector<std::string> TearDownCalls() {
        return {"dialogs", "localization", "sound", "gc", "scenes", "input", "playback"};
    }
};

// --- Saving into real folders ---

inline std::string FileText(const fs::path& path) {
    // Binary mode keeps line ends as they are, so equal strings mean equal bytes. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text comes without its scheme: "<Saves>/copy.bundle" becomes "logical:<Saves>/copy.bundle".
inline Handle<ResourceBundle> BundleAt(const char* text) {
    ResourceAddress address;
    address.InitFromAddressString(ResourceAddressString((std::string("logical:") + text).c_str()));
    Handle<ResourceBundle> bundle;
    bundle.SetObjectFromAddress(address, GetMetaClassDescription<ResourceBundle>());
    return bundle;
}

} // namespace save_load_test
