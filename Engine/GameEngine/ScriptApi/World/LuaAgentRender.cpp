// The script functions that reach the parts of an agent other subsystems own: its skeleton's
// rest data, the light groups of its textures, the playback controllers of its animation
// manager, the movie it shows; and the engine-wide switches of the walk animator and the style
// idles. Each is a thin entry into its subsystem: what they decide is which object they reach
// and what they answer when it is absent (a missing agent answers as an agent without the
// part).
//
// Movie states as scripts see them: "none", "error", "preparing", "buffering", "playing",
// "paused", "finished", "stopped", "slow" for 0 to 8; "none" for anything else.
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Mesh/D3DMesh.h"

#include "lua.h"

#include <cstdint>
#include <limits>

namespace {

const char* MovieStateText(int32_t state) {
    static const char* const kTexts[] = {"none",   "error",    "preparing", "buffering", "playing",
                                         "paused", "finished", "stopped",   "slow"};
    return state >= 0 && state < static_cast<int32_t>(std::size(kTexts)) ? kTexts[state] : "none";
}

// The key a mood's property set of a guide's idle set keeps its idle under.
constexpr Symbol kMoodIdleKey{0xBE5E3A8138ECF470ull};

RenderObject_HLSMovie* AgentMovie(const ScriptArguments& args, int index) {
    return RenderObject_HLSMovie::Find(args.AgentArg(index));
}

} // namespace

// --- Agent parts ---

ENGINE_SCRIPT_API(AgentsMovies, AgentResetSkeletonHomogenousInfo, "Oa") {
    Agent* agent = args.AgentArg(1);
    const Handle<Skeleton> skeleton(args.Resource(2, GetMetaClassDescription<Skeleton>()));
    args.Clear();
    if (agent == nullptr || skeleton.IsEmpty() || skeleton.GetObject() == nullptr) {
        return 0;
    }
    if (SkeletonInstance* instance = SkeletonInstance::Of(agent)) {
        instance->ResetHomogenousInfo(skeleton);
    }
    // The mesh object's set-up is rebuilt: its mesh goes and comes back.
    if (RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent)) {
        if (Handle<D3DMesh>* first = mesh->GetMeshHandle(0)) {
            const Handle<D3DMesh> kept = *first;
            mesh->SetMeshHandle(Handle<D3DMesh>());
            mesh->SetMeshHandle(kept);
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentSetLightingForAllTextures, "Os") {
    Agent* agent = args.AgentArg(1);
    const Symbol group(args.Text(2));
    args.Clear();
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (props == nullptr || RenderConfig::GetLightingVersion() != 0 ||
        !props->ExistKey(MeshRenderKeys::kLightGroups, true)) {
        return 0;
    }
    Map<Symbol, Symbol> groups;
    if (const auto* current = props->GetKeyValue<Map<Symbol, Symbol>>(MeshRenderKeys::kLightGroups)) {
        groups = *current;
    }
    for (auto& entry : groups) {
        entry.second = group;
    }
    props->SetKeyValue(MeshRenderKeys::kLightGroups, groups);
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentHasAlphaBlendedTexture, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    if (mesh == nullptr) {
        return args.PushBool(false);
    }
    if (mesh->HasAlphaFlag()) {
        return args.PushBool(true);
    }
    const Handle<D3DMesh> first = mesh->GetFirstMesh();
    const D3DMesh* loaded = first.IsEmpty() ? nullptr : first.GetObject();
    if (loaded != nullptr) {
        for (const K4MeshMaterial& material : loaded->mMeshData.mMaterials) {
            if (MaterialGetBlendMode(material.mhMaterial) == 1) {
                return args.PushBool(true);
            }
        }
    }
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetControllers, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, false) : nullptr;
    lua_State* state = args.State();
    const int32_t count = manager != nullptr ? manager->GetControllerCount() : 0;
    if (!args.Room(3)) {
        return 0;
    }
    lua_createtable(state, count, 0);
    if (manager != nullptr) {
        int index = 0;
        for (const Ptr<PlaybackController>& controller : manager->GetControllers()) {
            ScriptManager::PushReflectedValue(state, controller.Get(),
                                              GetMetaClassDescription<PlaybackController>());
            lua_rawseti(state, -2, ++index);
        }
    }
    return 1;
}

ENGINE_SCRIPT_API(AgentsMovies, AgentGetPriorityOfHighestPriorityContoller, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    AnimationManager* manager = agent != nullptr ? AnimationManager::Get(agent, false) : nullptr;
    int32_t highest = std::numeric_limits<int32_t>::min();
    if (manager != nullptr) {
        for (const Ptr<PlaybackController>& controller : manager->GetControllers()) {
            if (controller && controller->mPriority > highest) {
                highest = controller->mPriority;
            }
        }
    }
    return args.PushNumber(static_cast<double>(highest));
}

// --- Movies ---

ENGINE_SCRIPT_API(AgentsMovies, MovieGetStatus, "O") {
    RenderObject_HLSMovie* movie = AgentMovie(args, 1);
    args.Clear();
    if (movie == nullptr) {
        args.PushText(String("none"));
        return 1 + args.PushNumber(0.0);
    }
    args.PushText(String(MovieStateText(movie->GetState())));
    return 1 + args.PushNumber(static_cast<float>(movie->GetCurrentTime()));
}

ENGINE_SCRIPT_API(AgentsMovies, MovieGetTime, "O") {
    RenderObject_HLSMovie* movie = AgentMovie(args, 1);
    args.Clear();
    return args.PushNumber(movie != nullptr ? static_cast<float>(movie->GetCurrentTime()) : 0.0f);
}

ENGINE_SCRIPT_API(AgentsMovies, MovieSetTime, "On") {
    RenderObject_HLSMovie* movie = AgentMovie(args, 1);
    const double seconds = args.Number(2);
    args.Clear();
    if (movie != nullptr) {
        movie->SetCurrentTime(seconds);
    }
    return 0;
}

ENGINE_SCRIPT_API(AgentsMovies, MovieGetDuration, "O") {
    RenderObject_HLSMovie* movie = AgentMovie(args, 1);
    args.Clear();
    return args.PushNumber(movie != nullptr ? static_cast<float>(movie->GetDuration()) : 0.0f);
}

// --- Engine-wide switches ---

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, EnableWalkAnimator1, "b") {
    const bool on = args.Bool(1);
    args.Clear();
    WalkAnimatorSwitches::SetForwardDrive(on);
    return 0;
}

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, StyleIdleUsePersistentBehavior, "") {
    args.Clear();
    Style::SetPersistentBehavior(true, -1);
    return 0;
}

// Slot 1 to 5 sets that slot; 0 or below sets all five; 6 and above changes nothing.
ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, StyleIdleSetPersistentBehavior, "nb") {
    const int64_t slot = args.Int64(1);
    const bool on = args.Bool(2);
    args.Clear();
    const int64_t index = slot - 1;
    Style::SetPersistentBehavior(on, index < 0 ? -1 : (index > 5 ? 5 : static_cast<int32_t>(index)));
    return 0;
}

// Sets the idle of a mood's group: in a guide's idle set ("<guide>-IDLES.prop", one property set
// per mood) when the game uses the new style idles, which answers false even when stored; else
// in the guide's palette class of that mood (by name or alternate name), the named group or
// the class's default one, true when the idle loads and was set.
ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, StyleGuideSetMoodGroupIdle, "ssaa") {
    const String guideName = args.Text(1);
    const String mood = args.Text(2);
    const String groupName = args.Text(3);
    // A name takes its class from its extension; a resource value brings its own.
    AnimOrChore idle;
    if (lua_type(args.State(), 4) == LUA_TSTRING) {
        idle.SetFromText(args.Text(4));
    } else if (const HandleBase resource = args.AnyResource(4); !resource.IsEmpty()) {
        idle.SetResource(resource.GetResourceAddress(), resource.GetTypeDescription());
    }
    Handle<StyleGuide> guide;
    if (!Style::UseNewStyleIdles()) {
        guide = Handle<StyleGuide>(args.Resource(1, GetMetaClassDescription<StyleGuide>()));
    }
    args.Clear();
    if (Style::UseNewStyleIdles()) {
        const Handle<PropertySet> idleSet(Style::MakeIdlesPropName(guideName));
        PropertySet* set = idleSet.GetObject();
        if (set != nullptr) {
            const Symbol moodKey(mood);
            PropertySet moodSet;
            if (const PropertySet* current = set->GetKeyValue<PropertySet>(moodKey)) {
                moodSet = *current;
            }
            moodSet.SetKeyValue(kMoodIdleKey, idle);
            set->SetKeyValue(moodKey, moodSet);
        }
        return args.PushBool(false);
    }
    StyleGuide* loaded = guide.IsEmpty() ? nullptr : guide.GetObject();
    ActingPaletteClass* paletteClass = loaded != nullptr ? loaded->FindPaletteClassByName(mood) : nullptr;
    if (paletteClass == nullptr) {
        return args.PushBool(false);
    }
    ActingPaletteGroup* group = groupName.empty() ? paletteClass->GetDefaultPaletteGroup()
                                                  : paletteClass->FindPaletteGroupByName(groupName);
    if (group == nullptr || !idle.EnsureLoaded()) {
        return args.PushBool(false);
    }
    group->mIdle = idle;
    return args.PushBool(true);
}

ENGINE_SCRIPT_API(ActorAndModelMappingStyleIdles, StyleIdleSetManualControl, "b") {
    const bool on = args.Bool(1);
    args.Clear();
    Style::SetManualControl(on);
    return 0;
}
