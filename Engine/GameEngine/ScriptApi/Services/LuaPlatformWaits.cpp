// The platform functions that may suspend the calling script thread, launch a program and
// resume the thread with its exit code, mount a folder of the user's documents as a resource
// location, or drive the text-entry box.
//
// Wait-style calls: the platform operation runs on behalf of the calling script thread (a
// platform that answers later finds it with ScriptManager::GetCurrentScriptThread and sets one
// of its wait bits); when a wait bit is set afterwards the call yields until the platform ends
// the wait. No operation of the desktop platform waits, so these calls return at once. Outside
// a script thread nothing can wait: they return at once too.
//
// Launching: only from a script thread, and only what the platform object allows (programs
// of the game folder, when the user switched launching on); otherwise false at once. A started
// program's exit code comes back on the main thread as a queued action that wakes the thread;
// a thread killed meanwhile is not resumed and the code is dropped.
//
// External user folders: "<documents>/Pellomar Games/<name>/" for each candidate name that
// is a single safe folder name (no '/', '\', "..", control characters); the first such folder
// that exists and holds anything becomes the location.
#include "CVPlatform.h"
#include "GameEngine/Application/Window/TextEntry.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptThread.h"
#include "GameEngine/ScriptApi/AchievementTable.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/ScriptApi/ScriptRegistryAccess.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "ResourceDirectory.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include "lua.h"

#include <map>
#include <vector>

namespace {

constexpr const char* kMakerFolder = "/Pellomar Games/";
constexpr const char* kDirectoryNameField = "directory_name";

// Whether the folder at path exists and holds a file or a folder.
bool HoldsAnything(const String& path) {
    Ptr<ResourceDirectory> directory = ResourceDirectory::CreatePlatform(path, false);
    if (!directory) {
        return false;
    }
    ResourceNameSet names;
    directory->CollectNames(names, nullptr);
    if (!names.empty()) {
        return true;
    }
    directory->CollectSubfolders(names, nullptr);
    return !names.empty();
}

// The text of field "directory_name" of the table at index; "" when it is none. Tables are
// read raw, so no metamethod of a script's runs (or fails) here.
String DirectoryNameOf(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TTABLE || !lua_checkstack(state, 2)) {
        return String();
    }
    index = lua_absindex(state, index);
    lua_pushstring(state, kDirectoryNameField);
    lua_rawget(state, index);
    const String name = ScriptArguments::TextAt(state, -1);
    lua_pop(state, 1);
    return name;
}

// Launched programs whose end has not been reported yet: the waiting thread of each, by launch
// id. Main thread only: the weak pointers are made, read and released there, never on the
// platform's threads, which only see the id. Allocated once and never freed, so no weak pointer
// outlives the pools at exit.
std::map<uint32_t, WeakPtr<ScriptThread>>& PendingLaunches() {
    static auto* pending = new std::map<uint32_t, WeakPtr<ScriptThread>>();
    return *pending;
}
uint32_t gNextLaunchId = 0;

// The end of a launched program, handed from the platform's thread to the main thread: resumes
// the waiting thread with the exit code, when it still exists.
class ScriptThreadResumeAction final : public MTQueuedAction {
public:
    ScriptThreadResumeAction(uint32_t id, int32_t exitCode) : mId(id), mExitCode(exitCode) {}

    void Execute() override {
        auto& pending = PendingLaunches();
        const auto found = pending.find(mId);
        if (found == pending.end()) {
            return;
        }
        ScriptThread* thread = found->second.Get();
        pending.erase(found);
        lua_State* state = ScriptManager::GetState();
        if (thread == nullptr || state == nullptr || thread->IsStopped() || !lua_checkstack(state, 1)) {
            return;
        }
        lua_pushinteger(state, mExitCode);
        thread->Wake(state, 1);
    }

private:
    const uint32_t mId;
    const int32_t mExitCode;
};

ENGINE_SCRIPT_API(PlatformServices, PlatformGetAchievements, "t") {
    lua_State* const state = args.State();
    std::vector<String> names;
    if (args.Has(1)) {
        const size_t length = lua_rawlen(state, 1);
        const int count = length < 0x7fffffff ? static_cast<int>(length) : 0x7fffffff;
        // A length can be claimed by a few elements far apart; the names stop at the first
        // hole, so the list grows only with elements that exist.
        for (int element = 1; element <= count && lua_checkstack(state, 1); ++element) {
            lua_rawgeti(state, 1, element);
            const bool hole = lua_type(state, -1) == LUA_TNIL;
            if (!hole) {
                names.push_back(ScriptArguments::TextAt(state, -1));
            }
            lua_pop(state, 1);
            if (hole) {
                break;
            }
        }
    }
    args.Clear();
    return AnswerAchievements(args, names);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformOpenAccountPickerUI, "") {
    lua_State* const state = args.State();
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OpenAccountPicker();
    }
    return FinishWaitStyleCall(state, ScriptManager::GetCurrentScriptThread(state), 0);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformOpenHelpUI, "") {
    lua_State* const state = args.State();
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OpenHelpUI();
    }
    return FinishWaitStyleCall(state, ScriptManager::GetCurrentScriptThread(state), 0);
}

int OpenAchievementUI(const ScriptArguments& args) {
    lua_State* const state = args.State();
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OpenAchievementUI();
    }
    return FinishWaitStyleCall(state, ScriptManager::GetCurrentScriptThread(state), 0);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformOpenAchievementUI, "") {
    return OpenAchievementUI(args);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformOpenAchivementUI, "") {
    return OpenAchievementUI(args);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformRequestSignIn, "b") {
    lua_State* const state = args.State();
    const bool showUI = args.Bool(1);
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->RequestSignIn(showUI);
    }
    return FinishWaitStyleCall(state, ScriptManager::GetCurrentScriptThread(state), 0);
}

// Starts the program and suspends the calling thread until it ends; the thread then gets the
// exit code as this call's result. false at once when nothing started.
ENGINE_SCRIPT_API(PlatformServices, PlatformLaunchProcess, "s") {
    lua_State* const state = args.State();
    const String commandLine = args.Text(1);
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    if (thread == nullptr || platform == nullptr) {
        return args.PushBool(false);
    }
    const uint32_t id = gNextLaunchId++;
    PendingLaunches()[id] = WeakPtr<ScriptThread>(thread);
    const bool started = platform->LaunchProcess(commandLine, [id](int32_t exitCode) {
        MTQueuedAction::PostDeferred(new ScriptThreadResumeAction(id, exitCode));
    });
    if (!started) {
        PendingLaunches().erase(id);
        return args.PushBool(false);
    }
    thread->SetWaiting();
    return lua_yield(state, 0);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformMountExternalUserSpace, "ktf") {
    lua_State* const state = args.State();
    const Symbol locationName = args.Key(1);
    const LuaReference callback =
        args.Has(3) ? LuaReference::FromFunctionOrGlobalName(state, 3) : LuaReference();
    std::vector<String> names;
    if (args.Has(2) && lua_checkstack(state, 2)) {
        lua_pushstring(state, kDirectoryNameField);
        lua_rawget(state, 2);
        const bool single = lua_type(state, -1) != LUA_TNIL;
        lua_pop(state, 1);
        if (single) {
            const String name = DirectoryNameOf(state, 2);
            if (!name.empty()) {
                names.push_back(name);
            }
        } else {
            // Up to the first nil; each element is read in turn, so the list grows only with
            // elements that exist.
            for (int element = 1; element < 0x7fffffff; ++element) {
                lua_rawgeti(state, 2, element);
                const bool end = lua_type(state, -1) == LUA_TNIL;
                if (!end) {
                    names.push_back(DirectoryNameOf(state, -1));
                }
                lua_pop(state, 1);
                if (end) {
                    break;
                }
            }
        }
    }
    args.Clear();

    CVPlatform* platform = CVPlatform::Get();
    String documents;
    if (platform == nullptr || !platform->GetDocumentsFolder(documents)) {
        return args.PushBool(false);
    }
    for (const String& name : names) {
        if (!ScriptRegistryAccess::IsSafeName(name)) {
            continue;
        }
        String path = documents + kMakerFolder;
        path.ToForwardSlashes();
        path += name;
        path += '/';
        if (!HoldsAnything(path)) {
            continue;
        }
        if (ResourceConcreteLocation_Directory::CreateForPath(locationName, path, false)) {
            const bool mounted = true;
            callback.Call(state, &mounted, GetMetaClassDescription<bool>());
            lua_settop(state, 0);
            return args.PushBool(true);
        }
    }
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformRequestExternalUserResource, "ksf") {
    lua_State* const state = args.State();
    const LuaReference callback =
        args.Has(3) ? LuaReference::FromFunctionOrGlobalName(state, 3) : LuaReference();
    args.Clear();
    const bool available = true;
    callback.Call(state, &available, GetMetaClassDescription<bool>());
    lua_settop(state, 0);
    return args.PushBool(true);
}

// --- The text-entry box ---

ENGINE_SCRIPT_API(PlatformServices, ShowGenericTextBox, "ssbnbnss") {
    const String title = args.Text(1);
    String prompt = args.Text(2);
    const String okText = args.Has(7) ? args.Text(7) : String("OK");
    const String cancelText = args.Has(8) ? args.Text(8) : String("Cancel");
    args.Clear();
    Localization::ReverseIfBidirectional(prompt);
    TextEntry::Request(title, prompt, okText, cancelText);
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, IsGenericTextBoxFinished, "") {
    args.Clear();
    String text;
    return args.PushBool(TextEntry::GetResult(text) != TextEntry::kStateOpen);
}

ENGINE_SCRIPT_API(PlatformServices, GetGenericTextBoxResults, "") {
    args.Clear();
    String text;
    if (TextEntry::GetResult(text) != TextEntry::kStateOk) {
        return args.PushNil();
    }
    return args.PushText(text);
}

} // namespace
