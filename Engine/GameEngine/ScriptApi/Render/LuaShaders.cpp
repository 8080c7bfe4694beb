// The shader and light-group script functions: they move, scale, rotate and hide an agent's
// textures by writing the texture keys of its property set, replace its textures through its
// mesh render object, set its constant alpha, and put it into named light groups through its
// scene properties. The rest of the family served other renderers: those functions read their
// arguments and change nothing.
//
// A texture is named by a key base: a text argument as given, a final ".d3dtx" cut off (exactly
// that spelling); any other argument is a texture resource whose name without its extension is
// the base when it loads, and the empty base when it does not. The key is the base followed by
// the function's suffix (" - Move U", ...). A text of 1024 characters or more names no texture
// and the call does nothing.
//
// Threads: main thread only, as every script function.
#include "Containers/Templates/Set.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"

#include "lua.h"

#include <cstring>
#include <optional>

namespace {

constexpr size_t kMaxTextureBaseLength = 1023;

Handle<K4Texture> ShaderTextureArg(const ScriptArguments& args, int index) {
    return Handle<K4Texture>(args.Resource(index, GetMetaClassDescription<K4Texture>()));
}

// The texture key base of argument index; none for a text too long to name a texture.
std::optional<String> ShaderTextureBase(const ScriptArguments& args, int index) {
    if (args.Has(index) && lua_type(args.State(), index) == LUA_TSTRING) {
        String text = args.Text(index);
        if (text.length() > kMaxTextureBaseLength) {
            return std::nullopt;
        }
        static constexpr const char kExtension[] = ".d3dtx";
        constexpr size_t kExtensionLength = sizeof(kExtension) - 1;
        if (text.length() >= kExtensionLength &&
            std::strcmp(text.c_str() + (text.length() - kExtensionLength), kExtension) == 0) {
            text.Erase(text.length() - kExtensionLength);
        }
        return text;
    }
    const Handle<K4Texture> texture = ShaderTextureArg(args, index);
    if (const K4Texture* loaded = texture.GetObject()) {
        String name = loaded->mName;
        name.RemoveExtension();
        return name;
    }
    return String();
}

// Sets the texture key of suffix to value in the agent's property set.
template <typename T>
int ShaderSetTextureKey(const ScriptArguments& args, const char* suffix, const T& value) {
    Agent* agent = args.AgentArg(1);
    const std::optional<String> base = ShaderTextureBase(args, 2);
    args.Clear();
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (props == nullptr || !base.has_value()) {
        return 0;
    }
    String key = *base;
    key.Append(suffix);
    props->SetKeyValue(Symbol(key.c_str()), value);
    return 0;
}

// Adds the group to or removes it from the agent's "Light Groups"; writes only a change.
int ShaderChangeLightGroups(const ScriptArguments& args, bool add) {
    Agent* agent = args.AgentArg(1);
    const Symbol group(args.Text(2).c_str());
    args.Clear();
    if (agent == nullptr) {
        return 0;
    }
    Handle<PropertySet> sceneProps = agent->GetSceneProperties();
    PropertySet* props = sceneProps.GetObject();
    if (props == nullptr) {
        return 0;
    }
    Set<Symbol> groups;
    if (const Set<Symbol>* current =
            props->GetKeyValue<Set<Symbol>>(LightingKeys::LightKeys::kGroups, true)) {
        groups = *current;
    }
    const bool changed = add ? groups.insert(group).second : groups.erase(group) != 0;
    if (changed) {
        props->SetKeyValue(LightingKeys::LightKeys::kGroups, groups);
    }
    return 0;
}

int ShaderNoEffect(const ScriptArguments& args) {
    args.Clear();
    return 0;
}

// Replaces the texture named by argument 2 with the texture of argument 3 on the agent's mesh.
int ShaderReplaceTexture(const ScriptArguments& args) {
    Agent* agent = args.AgentArg(1);
    const Handle<K4Texture> replaced = ShaderTextureArg(args, 2);
    const Handle<K4Texture> replacement = ShaderTextureArg(args, 3);
    args.Clear();
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    const Symbol* name = replaced.GetObjectName();
    if (mesh != nullptr && name != nullptr && replacement.GetObject() != nullptr) {
        mesh->SetTextureOverride(replacement, *name);
    }
    return 0;
}

} // namespace

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetMoveU, "OOn") {
    return ShaderSetTextureKey(args, " - Move U", args.Float(3));
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetMoveV, "OOn") {
    return ShaderSetTextureKey(args, " - Move V", args.Float(3));
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetScaleU, "OOn") {
    return ShaderSetTextureKey(args, " - Scale U", args.Float(3));
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetScaleV, "OOn") {
    return ShaderSetTextureKey(args, " - Scale V", args.Float(3));
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetRotate, "OOn") {
    return ShaderSetTextureKey(args, " - Rotate", args.Float(3));
}

// The key holds whether the texture shows: the negated hide flag.
ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderHideTexture, "OOb") {
    return ShaderSetTextureKey(args, " - Visible", !args.Bool(3));
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSwapTexture, "OOO") {
    return ShaderReplaceTexture(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderOverrideTexture, "OOO") {
    return ShaderReplaceTexture(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderOverrideAllTextures, "OO") {
    Agent* agent = args.AgentArg(1);
    const Handle<K4Texture> texture = ShaderTextureArg(args, 2);
    args.Clear();
    RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent);
    if (mesh != nullptr && texture.GetObject() != nullptr) {
        mesh->SetTextureOverrideByIndex(texture, 0);
    }
    return 0;
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderRestoreAllTextures, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    if (RenderObject_Mesh* mesh = RenderableModule::FindMesh(agent)) {
        mesh->ClearAllTextureOverrides();
    }
    return 0;
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderRestoreAllTexturesFromTable, "") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetAlphaBuffer, "On") {
    Agent* agent = args.AgentArg(1);
    const float alpha = args.Float(2);
    args.Clear();
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (props != nullptr && RenderableModule::FindMesh(agent) != nullptr) {
        static const Symbol kConstantAlpha("Render Constant Alpha");
        props->SetKeyValue(kConstantAlpha, alpha);
    }
    return 0;
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderGetAverageAlphaBuffer, "") {
    args.Clear();
    return args.PushNumber(1.0);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderAdjustAlphaBuffer, "") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, LightAddGroup, "Os") {
    return ShaderChangeLightGroups(args, true);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, LightRemoveGroup, "Os") {
    return ShaderChangeLightGroups(args, false);
}

// Light-group assignment of this kind belongs to the first lighting version; this platform
// always draws with a later one.
ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetLightGroup, "Osb") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderOverrideLightMapTextures, "Ossb") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderOverrideLightMapTexturesInScene, "") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderOverrideLightMapTexture, "OOO") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetRenderScale, "OOv") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderSetToonOutlineColor, "OOt") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderOverrideAllToonOutlineColors, "Ot") {
    return ShaderNoEffect(args);
}

ENGINE_SCRIPT_API(ShadersAndLightGroups, ShaderRestoreAllToonOutlineColorsFromTable, "O") {
    return ShaderNoEffect(args);
}

// The effect cache's listing goes to the debug print, which prints nothing here.
ENGINE_SCRIPT_API(ShadersAndLightGroups, DbgListShaders, "s") {
    return ShaderNoEffect(args);
}
