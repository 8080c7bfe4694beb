// The script functions over scenes: opening, adding and removing them (recorded now, carried
// out by the next frame's request processing), their agent priorities, hidden flags and
// asynchronous speeds, their agent entries and start locations, and the questions scripts ask
// of them (open scenes, the bottom scene, agents, selectables, cameras, referenced scenes,
// entries' scene properties and attachments, camera-change callbacks).
//
// Start calls: a scene runs its start call as script text once it is open. The text is the
// script's own start-call argument; an argument for it is written into the call as a Lua string
// literal (quotes, backslashes and control characters escaped), so it reaches the function as
// plain text and is never run as code. A start call made from the scene's own name is made only
// when the name is Lua names joined by ".", the only names that can form a call.
//
// A scene argument is a scene name or Symbol value (the scene is loaded) or a scene's or an
// agent's table; a missing scene gives the function's empty answer, never an error.
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceAddressString.h"

#include "lua.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kDefaultAgentPriority = 1000;
// The capture and restore mask of every part an entry holds.
constexpr int32_t kAllSceneParts = 0xFFFFFFF;
// The asynchronous speeds stay below one whole frame.
constexpr float kLargestAsyncSpeed = 0.999999f;
const Symbol kRenderPriorityKey("Scene Render Priority");
const Symbol kWalkBoxesKey("Walk Boxes");

// Pushes the resource object of a scene; nil for none.
int PushScene(const ScriptArguments& args, Scene* scene) {
    if (scene == nullptr || scene->GetOwnCacheRecord() == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushHandleObjectInfo(args.State(), scene->GetHandle());
    return 1;
}

Scene* SceneArgument(const ScriptArguments& args, int index) {
    return args.Has(index) ? ScriptManager::ToScene(args.State(), index) : nullptr;
}

// The name as text with the scene extension set (replacing another one).
String SceneFileName(const String& name) {
    String file = name;
    file.SetExtension("scene");
    return file;
}

// The position of the last "." of text, or npos.
uint64_t LastDot(const String& text) {
    for (uint64_t index = text.length(); index > 0; --index) {
        if (text.c_str()[index - 1] == '.') {
            return index - 1;
        }
    }
    return String::npos;
}

// --- Start calls ---

bool IsLuaKeyword(const char* begin, size_t length) {
    static const char* const kKeywords[] = {
        "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto",  "if",
        "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};
    for (const char* keyword : kKeywords) {
        if (std::strlen(keyword) == length && std::memcmp(keyword, begin, length) == 0) {
            return true;
        }
    }
    return false;
}

// Whether text is one or more Lua names joined by single dots ("forest", "a.b").
bool IsDottedLuaName(const String& text) {
    const char* const data = text.c_str();
    const size_t length = text.length();
    size_t start = 0;
    while (start <= length) {
        size_t end = start;
        while (end < length && data[end] != '.') {
            const char c = data[end];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool digit = c >= '0' && c <= '9';
            if (!letter && !(digit && end > start)) {
                return false;
            }
            ++end;
        }
        if (end == start || IsLuaKeyword(data + start, end - start)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// text as a double-quoted Lua string literal that reads back as exactly text.
String LuaStringLiteral(const String& text) {
    std::string literal = "\"";
    for (size_t index = 0; index < text.length(); ++index) {
        const unsigned char c = static_cast<unsigned char>(text.c_str()[index]);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            // A decimal escape of three digits, so a digit that follows is not taken into it.
            char escape[5];
            escape[0] = '\\';
            escape[1] = static_cast<char>('0' + c / 100);
            escape[2] = static_cast<char>('0' + (c / 10) % 10);
            escape[3] = static_cast<char>('0' + c % 10);
            escape[4] = '\0';
            literal += escape;
        } else {
            literal += static_cast<char>(c);
        }
    }
    literal += '"';
    return String(literal.c_str(), literal.size());
}

// The start call from the call text at callIndex and its argument at callIndex + 1: the
// argument quoted in parentheses, else "()" unless the text already holds "(". Empty when
// callIndex holds no text.
String StartCallFromArguments(const ScriptArguments& args, int callIndex) {
    if (args.Count() < callIndex || !args.Has(callIndex)) {
        return String();
    }
    String call = args.Text(callIndex);
    if (args.Count() > callIndex && args.Has(callIndex + 1)) {
        call += "(";
        call += LuaStringLiteral(args.Text(callIndex + 1));
        call += ")";
    } else if (call.Find("(") == String::npos) {
        call += "()";
    }
    return call;
}

// The start call made from a scene file name: the name without its extension, called with no
// arguments; empty when that is not a dotted Lua name.
String StartCallFromSceneName(const String& sceneFile) {
    String base = sceneFile;
    const uint64_t dot = LastDot(base);
    if (dot != String::npos) {
        base.Erase(dot);
    }
    if (!IsDottedLuaName(base)) {
        return String();
    }
    base += "()";
    return base;
}

ResourceAddress AddressOf(const String& sceneFile) {
    ResourceAddress address;
    address.InitFromString(sceneFile);
    return address;
}

// --- Opening, adding, removing ---

ENGINE_SCRIPT_API(Scenes, SceneOpen, "sss") {
    const String sceneFile = SceneFileName(args.Text(1));
    const String startCall =
        args.Count() == 1 ? StartCallFromSceneName(sceneFile) : StartCallFromArguments(args, 2);
    args.Clear();
    const ResourceAddressString parsed(sceneFile);
    Scene::NotifyPreOpen(parsed.GetResourceName());
    ResourceAddress address;
    address.InitFromAddressString(parsed);
    Scene::RequestOpen(address, startCall, kDefaultAgentPriority, false);
    return 0;
}

void QueueAdd(const ScriptArguments& args, int callIndex, int optionIndex) {
    const String sceneFile = SceneFileName(args.Text(1));
    const String startCall = StartCallFromArguments(args, callIndex);
    int32_t priority = kDefaultAgentPriority;
    bool callCallbacks = true;
    bool async = false;
    lua_State* const state = args.State();
    if (optionIndex > 0 && args.Count() >= optionIndex && lua_type(state, optionIndex) == LUA_TTABLE &&
        args.Room(3)) {
        lua_pushnil(state);
        while (lua_next(state, optionIndex) != 0) {
            if (lua_type(state, -2) == LUA_TSTRING) {
                const char* key = lua_tostring(state, -2);
                if (std::strcmp(key, "agentPriority") == 0) {
                    int isNumber = 0;
                    const lua_Number number = lua_tonumberx(state, -1, &isNumber);
                    const int32_t value = ScriptArguments::SaturateInt32(isNumber != 0 ? number : 0.0);
                    if (value >= 0) {
                        priority = value;
                    }
                } else if (std::strcmp(key, "callCallbacks") == 0) {
                    callCallbacks = lua_toboolean(state, -1) != 0;
                } else if (std::strcmp(key, "async") == 0) {
                    async = lua_toboolean(state, -1) != 0;
                }
            }
            lua_pop(state, 1);
        }
    }
    args.Clear();
    Scene::RequestAdd(AddressOf(sceneFile), startCall, priority, callCallbacks, async, false);
}

ENGINE_SCRIPT_API(Scenes, SceneAdd, "sss") {
    QueueAdd(args, 2, 0);
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneAddWithOptions, "stss") {
    QueueAdd(args, 3, 2);
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneRemove, "s") {
    const String sceneFile = SceneFileName(args.Text(1));
    args.Clear();
    Scene::RequestRemove(Symbol(sceneFile), false, LuaReference());
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneRemoveAsync, "sa") {
    const String sceneFile = SceneFileName(args.Text(1));
    // Any value is held; only a function is called when the scene has gone.
    const LuaReference callback = args.Has(2) ? LuaReference::Create(args.State(), 2) : LuaReference();
    args.Clear();
    Scene::RequestRemove(Symbol(sceneFile), true, callback);
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneRemoveAll, "") {
    args.Clear();
    Scene::CloseAll();
    return 0;
}

// Speeds below 0 (and NaN) give 0, speeds from 1 up the largest below 1.
float BoundedSpeed(double speed) {
    if (!(speed > 0.0)) {
        return 0.0f;
    }
    const float bounded = static_cast<float>(speed);
    return bounded >= kLargestAsyncSpeed ? kLargestAsyncSpeed : bounded;
}

ENGINE_SCRIPT_API(Scenes, SceneSetAsyncAddSpeed, "n") {
    const float speed = BoundedSpeed(args.Number(1));
    args.Clear();
    Scene::SetAsyncAddFactor(speed);
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneSetAsyncRemoveSpeed, "n") {
    const float speed = BoundedSpeed(args.Number(1));
    args.Clear();
    Scene::SetAsyncRemoveFactor(speed);
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneIsAsyncLoading, "O") {
    const Handle<Scene> handle(args.Resource(1, GetMetaClassDescription<Scene>()));
    args.Clear();
    Scene* scene = handle.IsEmpty() ? nullptr : handle.GetObject();
    return args.PushBool(scene != nullptr && scene->IsAsync() && !scene->IsActive());
}

ENGINE_SCRIPT_API(Scenes, SceneSetAgentPriorities, "t") {
    lua_State* const state = args.State();
    bool changed = false;
    if (args.Has(1) && args.Room(4)) {
        lua_pushnil(state);
        while (lua_next(state, 1) != 0) {
            // A copy of the key is read, so the walk's key keeps its type.
            lua_pushvalue(state, -2);
            Scene* scene = ScriptManager::ToScene(state, lua_gettop(state));
            lua_pop(state, 1);
            // Read as an integer conversion reads it: a value that is no number is 0.
            int isNumber = 0;
            const lua_Number number = lua_tonumberx(state, -1, &isNumber);
            const int32_t priority = ScriptArguments::SaturateInt32(isNumber != 0 ? number : 0.0);
            if (scene != nullptr && priority >= 0 && priority != scene->GetAgentPriority()) {
                scene->FinishAsyncAdd();
                scene->SetAgentPriority(priority);
                changed = true;
            }
            lua_pop(state, 1);
        }
    }
    args.Clear();
    if (changed) {
        Agent::RebuildGlobalSet();
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneGetAgentPriority, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    return args.PushNumber(scene != nullptr ? scene->GetAgentPriority() : 0);
}

ENGINE_SCRIPT_API(Scenes, SceneCallOnAgentSetupCallbacks, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    if (scene != nullptr) {
        scene->CallOnAgentSetupCallbacks();
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, ScenePrepareToRender, "") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneHide, "Ob") {
    Scene* scene = SceneArgument(args, 1);
    const bool hidden = args.Bool(2);
    args.Clear();
    if (scene != nullptr) {
        scene->SetHidden(hidden);
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneIsHidden, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    return scene != nullptr ? args.PushBool(scene->IsHidden()) : args.PushNil();
}

ENGINE_SCRIPT_API(Scenes, SceneSetRenderPriority, "On") {
    Scene* scene = SceneArgument(args, 1);
    const int32_t priority = args.Int(2);
    args.Clear();
    Agent* sceneAgent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    if (PropertySet* props = sceneAgent != nullptr ? sceneAgent->GetAgentProps() : nullptr) {
        props->SetKeyValue(kRenderPriorityKey, priority);
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneSetWalkBoxes, "OO") {
    Scene* scene = SceneArgument(args, 1);
    const Handle<WalkBoxes> walkBoxes(args.Resource(2, GetMetaClassDescription<WalkBoxes>()));
    args.Clear();
    // Walk boxes that cannot be loaded change nothing.
    if (scene == nullptr || walkBoxes.IsEmpty() || walkBoxes.GetObject() == nullptr) {
        return 0;
    }
    Agent* sceneAgent = scene->GetSceneAgent();
    if (PropertySet* props = sceneAgent != nullptr ? sceneAgent->GetAgentProps() : nullptr) {
        props->SetKeyValue(kWalkBoxesKey, walkBoxes);
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneAddReference, "OO") {
    Scene* scene = SceneArgument(args, 1);
    const Handle<Scene> referenced(args.Resource(2, GetMetaClassDescription<Scene>()));
    args.Clear();
    if (scene != nullptr && !referenced.IsEmpty() && referenced.GetObject() != nullptr) {
        scene->AddReference(referenced);
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneAddAgent, "OsO") {
    Scene* scene = SceneArgument(args, 1);
    const String name = args.Text(2);
    const Handle<PropertySet> props = args.SetHandle(3);
    args.Clear();
    if (scene != nullptr && !props.IsEmpty()) {
        scene->CreateAgent(name, props, Vector3(0.0f, 0.0f, 0.0f), Quaternion::Identity, false, false,
                           Map<String, String>());
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneDeleteAgent, "Os") {
    Scene* scene = SceneArgument(args, 1);
    const String name = args.Text(2);
    args.Clear();
    if (scene != nullptr) {
        scene->DeleteAgentEntry(Symbol(name));
    }
    return 0;
}

// The start location an entry's scene properties give (parents searched); the default one
// when absent.
LocationInfo StartLocationOf(Scene::AgentInfo& entry) {
    const LocationInfo* stored =
        entry.mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true);
    return stored != nullptr ? *stored : LocationInfo();
}

Scene::AgentInfo* EntryArg(const ScriptArguments& args, Scene* scene, int index) {
    return scene != nullptr ? scene->FindAgentInfo(Symbol(args.Text(index))) : nullptr;
}

// Changes part of the entry's stored start location and stores it back.
template <typename Edit>
void EditStartLocation(Scene::AgentInfo& entry, Edit edit) {
    LocationInfo location = StartLocationOf(entry);
    edit(location);
    entry.mAgentSceneProps.SetKeyValue(Scene::kKeyStartLocation, location);
}

ENGINE_SCRIPT_API(Scenes, SceneSetAgentStartPosition, "Osnnn") {
    Scene* scene = SceneArgument(args, 1);
    Scene::AgentInfo* entry = EntryArg(args, scene, 2);
    const Vector3 position(args.Float(3), args.Float(4), args.Float(5));
    args.Clear();
    if (entry != nullptr) {
        EditStartLocation(*entry, [&](LocationInfo& start) { start.SetInitialPosition(position); });
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneSetAgentStartQuaternion, "Osnnnn") {
    Scene* scene = SceneArgument(args, 1);
    Scene::AgentInfo* entry = EntryArg(args, scene, 2);
    const Quaternion rotation(args.Float(3), args.Float(4), args.Float(5), args.Float(6));
    args.Clear();
    if (entry != nullptr) {
        EditStartLocation(*entry, [&](LocationInfo& start) { start.SetInitialRotation(rotation); });
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneCaptureAgentInfo, "OOn") {
    Scene* scene = SceneArgument(args, 1);
    Agent* agent = args.AgentArg(2);
    const int32_t mode = args.Int(3);
    args.Clear();
    if (scene != nullptr && agent != nullptr) {
        scene->CaptureAgentInfo(agent, mode == 1 || mode == 2 ? mode : kAllSceneParts);
    }
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneRestoreAllAgents, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    if (scene != nullptr) {
        scene->RestoreAllAgents(kAllSceneParts);
    }
    return 0;
}

// --- Queries ---

ENGINE_SCRIPT_API(Scenes, SceneFind, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    return PushScene(args, scene);
}

ENGINE_SCRIPT_API(Scenes, SceneIsActive, "O") {
    lua_State* const state = args.State();
    const int type = args.Has(1) ? lua_type(state, 1) : LUA_TNIL;
    bool active = false;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        String name = args.Text(1);
        // A name whose extension is empty ("room" or "room.") is a scene's file name without it.
        const uint64_t dot = LastDot(name);
        if (dot == String::npos || dot + 1 == name.length()) {
            name.SetExtension("scene");
        }
        active = Scene::IsOpen(Symbol(name));
    } else if (type == LUA_TUSERDATA) {
        active = Scene::IsOpen(args.Key(1));
    } else if (Scene* scene = SceneArgument(args, 1)) {
        active = scene->IsActive();
    }
    args.Clear();
    return args.PushBool(active);
}

ENGINE_SCRIPT_API(Scenes, SceneIsActiveByName, "s") {
    const Symbol name(args.Text(1));
    args.Clear();
    return args.PushBool(Scene::IsOpen(name));
}

ENGINE_SCRIPT_API(Scenes, SceneGetActiveSceneNames, "") {
    args.Clear();
    lua_State* const state = args.State();
    lua_newtable(state);
    lua_Integer index = 0;
    for (Scene& scene : Scene::GetOpenScenes()) {
        args.PushText(scene.GetName());
        lua_rawseti(state, -2, ++index);
    }
    return 1;
}

ENGINE_SCRIPT_API(Scenes, SceneGetBottomScene, "") {
    args.Clear();
    return PushScene(args, Scene::GetBottomVisibleScene());
}

ENGINE_SCRIPT_API(Scenes, SceneGetCamera, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    Camera* camera = scene != nullptr ? scene->GetActiveCamera() : nullptr;
    return args.PushAgent(camera != nullptr ? camera->GetAgent() : nullptr);
}

ENGINE_SCRIPT_API(Scenes, SceneGetSceneCamera, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    CameraLayer* layer = scene != nullptr ? scene->GetDefaultCameraLayer() : nullptr;
    Camera* camera = layer != nullptr ? layer->GetTopCamera() : nullptr;
    return args.PushAgent(camera != nullptr ? camera->GetAgent() : nullptr);
}

ENGINE_SCRIPT_API(Scenes, SceneGetReferencedScene, "On") {
    Scene* scene = SceneArgument(args, 1);
    const int32_t index = args.Int(2);
    args.Clear();
    if (scene == nullptr || index < 0 || index >= scene->GetReferencedScenes().GetSize()) {
        return args.PushNil();
    }
    // One value: the scene's resource object, or the nil PushHandleObjectInfo leaves for none.
    ScriptManager::PushHandleObjectInfo(args.State(), scene->GetReferencedScenes()[index]);
    return 1;
}

ENGINE_SCRIPT_API(Scenes, SceneGetSceneAgent, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    return args.PushAgent(scene != nullptr ? scene->GetSceneAgent() : nullptr);
}

// The entry that position index names in scene: a name (string, number or Symbol value) or an
// agent's table, whose name is taken.
Scene::AgentInfo* NamedEntry(const ScriptArguments& args, Scene* scene, int index) {
    if (scene == nullptr || !args.Has(index)) {
        return nullptr;
    }
    if (lua_type(args.State(), index) == LUA_TTABLE) {
        Agent* agent = ScriptManager::GetAgentFromScriptObject(args.State(), index);
        return agent != nullptr ? scene->FindAgentInfo(agent->mNameSymbol) : nullptr;
    }
    return scene->FindAgentInfo(args.Key(index));
}

ENGINE_SCRIPT_API(Scenes, SceneGetAgentSceneProps, "OO") {
    Scene* scene = SceneArgument(args, 1);
    Scene::AgentInfo* entry = NamedEntry(args, scene, 2);
    args.Clear();
    if (entry == nullptr) {
        return args.PushNil();
    }
    Handle<PropertySet> props;
    entry->mAgentSceneProps.GetHandle(props);
    ScriptManager::PushHandleObjectInfo(args.State(), props);
    return 1;
}

ENGINE_SCRIPT_API(Scenes, SceneGetAgentScenePropNames, "OO") {
    Scene* scene = SceneArgument(args, 1);
    Scene::AgentInfo* entry = NamedEntry(args, scene, 2);
    args.Clear();
    if (entry == nullptr) {
        return args.PushNil();
    }
    Set<Handle<PropertySet>> parents;
    entry->mAgentSceneProps.GetParents(parents, false);
    if (!args.Room(static_cast<int>(parents.size()) + 1)) {
        return 0;
    }
    int pushed = 0;
    for (const Handle<PropertySet>& parent : parents) {
        pushed += args.PushKey(*parent.GetObjectName());
    }
    return pushed;
}

ENGINE_SCRIPT_API(Scenes, SceneGetAgentNames, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    if (scene == nullptr) {
        return 0;
    }
    Set<String> names;
    scene->GetAgentNames(names);
    return args.PushTextTable(names);
}

ENGINE_SCRIPT_API(Scenes, SceneGetAgents, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    std::vector<Agent*> agents;
    if (scene != nullptr) {
        for (Scene::AgentInfo& entry : scene->GetAgentList()) {
            if (entry.mpAgent != nullptr) {
                agents.push_back(entry.mpAgent);
            }
        }
    }
    return args.PushAgentTable(agents);
}

ENGINE_SCRIPT_API(Scenes, SceneGetSelectableAgents, "O") {
    Scene* scene = SceneArgument(args, 1);
    args.Clear();
    std::vector<Agent*> agents;
    if (scene != nullptr) {
        for (const Selectable& selectable : Selectable::GetList()) {
            Agent* agent = selectable.GetAgent();
            if (selectable.mbGameSelectable && agent != nullptr && agent->mpScene.Get() == scene) {
                agents.push_back(agent);
            }
        }
    }
    return args.PushAgentTable(agents);
}

ENGINE_SCRIPT_API(Scenes, SceneGetSelectableAgentsInCamera, "OO") {
    Scene* scene = SceneArgument(args, 1);
    Agent* cameraAgent = args.AgentArg(2);
    args.Clear();
    std::vector<Agent*> agents;
    Camera* camera = scene != nullptr && cameraAgent != nullptr && cameraAgent->mpNode
                         ? cameraAgent->mpNode->GetObjData<Camera>(Symbol(), false)
                         : nullptr;
    if (camera != nullptr) {
        for (const Selectable& selectable : Selectable::GetList()) {
            Agent* agent = selectable.GetAgent();
            if (!selectable.mbGameSelectable || agent == nullptr || agent->mbHidden ||
                agent->mpScene.Get() != scene || !agent->mpNode) {
                continue;
            }
            if (camera->IsBoxInView(selectable.mBoundingBox, agent->mpNode->GetWorldTransform(),
                                    Vector3(1.0f, 1.0f, 1.0f))) {
                agents.push_back(agent);
            }
        }
    }
    return args.PushAgentTable(agents);
}

ENGINE_SCRIPT_API(Scenes, SceneGetAgentAttachAgent, "Os") {
    Scene* scene = SceneArgument(args, 1);
    Scene::AgentInfo* entry = EntryArg(args, scene, 2);
    args.Clear();
    if (entry == nullptr) {
        return args.PushNil();
    }
    const LocationInfo location = StartLocationOf(*entry);
    Agent* attachedTo =
        location.mAttachmentAgent.empty() ? nullptr : Agent::FindGlobal(Symbol(location.mAttachmentAgent));
    return args.PushAgent(attachedTo);
}

ENGINE_SCRIPT_API(Scenes, SceneAddOnCameraChangeCallback, "Osb") {
    Scene* scene = SceneArgument(args, 1);
    if (scene != nullptr) {
        scene->AddCameraChangeCallback(args.Text(2), args.Bool(3));
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Scenes, SceneRemoveOnCameraChangeCallback, "Os") {
    Scene* scene = SceneArgument(args, 1);
    const String name = args.Text(2);
    args.Clear();
    return args.PushBool(scene != nullptr && scene->RemoveCameraChangeCallback(name));
}

ENGINE_SCRIPT_API(Scenes, DbgSceneDumpLightInfo, "") {
    args.Clear();
    return 0;
}

} // namespace
