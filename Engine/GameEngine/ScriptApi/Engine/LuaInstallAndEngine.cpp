// The script functions that read what an installer stored for the game, keep the agent set-up
// callbacks, and answer the frame counter, flush the resource cache and give the engine's
// version text, and read the two counters of an agent's particle emitter.
//
// The agent set-up callbacks are registry references owned by the script manager's list; the
// scenes call them once per agent set up, skipping the "none" reference (-1).
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/ScriptApi/ScriptRegistryAccess.h"
#include "Meta/Handles/HandleObjectCache.h"

#include "lauxlib.h"
#include "lua.h"

#include <vector>

namespace {

constexpr const char* kEngineVersion = "v28 - 07/2018";

// The value an installer stored under subkey; nil when it is missing or empty.
int PushInstallValue(const ScriptArguments& args, const char* valueName) {
    const String subkey = args.Text(1);
    args.Clear();
    String value;
    if (!ScriptRegistryAccess::GetValue(subkey, String(valueName), value) || value.empty()) {
        return args.PushNil();
    }
    return args.PushText(value);
}

ENGINE_SCRIPT_API(InstallationInformation, InstallGetPath, "s") {
    return PushInstallValue(args, "Install Location");
}

ENGINE_SCRIPT_API(InstallationInformation, InstallGetLanguage, "s") {
    return PushInstallValue(args, "Language");
}

ENGINE_SCRIPT_API(InstallationInformation, InstallGetManual, "s") {
    return PushInstallValue(args, "Manual");
}

ENGINE_SCRIPT_API(InstallationInformation, InstallGetReadme, "s") {
    return PushInstallValue(args, "Readme");
}

ENGINE_SCRIPT_API(InstallationInformation, InstallGetUninstaller, "s") {
    return PushInstallValue(args, "Uninstaller");
}

// A reference to the last argument (nil, or no argument, registers "none").
ENGINE_SCRIPT_API(EngineCallbacksAndVersion, EngineAddOnAgentSetupCallback, "a") {
    lua_State* const state = args.State();
    int32_t ref = LUA_REFNIL;
    if (args.Count() >= 1) {
        lua_settop(state, args.Count());
        ref = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    args.Clear();
    ScriptManager::AddAgentSetupCallback(ref);
    return 0;
}

// Removes the first registration whose value is raw-equal to the argument.
ENGINE_SCRIPT_API(EngineCallbacksAndVersion, EngineRemoveOnAgentSetupCallback, "a") {
    lua_State* const state = args.State();
    // The argument (nil when none) alone at index 1; a C function always has room for it.
    if (args.Count() < 1) {
        lua_pushnil(state);
    }
    lua_settop(state, 1);
    const std::vector<int32_t>& callbacks = ScriptManager::GetAgentSetupCallbacks();
    bool removed = false;
    for (size_t position = 0; position < callbacks.size() && !removed; ++position) {
        const int32_t ref = callbacks[position];
        if (ref == LUA_REFNIL || ref == LUA_NOREF) {
            lua_pushnil(state);
        } else {
            lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
        }
        removed = lua_rawequal(state, 1, -1) != 0;
        lua_pop(state, 1);
        if (removed) {
            const int32_t taken = ScriptManager::TakeAgentSetupCallback(position);
            if (taken != LUA_REFNIL && taken != LUA_NOREF) {
                luaL_unref(state, LUA_REGISTRYINDEX, taken);
            }
        }
    }
    args.Clear();
    return args.PushBool(removed);
}

ENGINE_SCRIPT_API(EngineCallbacksAndVersion, EngineGetFrameNumber, "") {
    args.Clear();
    return args.PushNumber(GameEngine::GetFrameNumber());
}

// Unloads every cached resource that nothing holds; the caller's arguments come back.
ENGINE_SCRIPT_API(EngineCallbacksAndVersion, EngineFlushCache, "") {
    if (HandleObjectCache* cache = HandleObjectCache::Get()) {
        cache->FlushAll();
    }
    return args.Count();
}

ENGINE_SCRIPT_API(EngineCallbacksAndVersion, EngineGetVersion, "") {
    args.Clear();
    return args.PushText(String(kEngineVersion));
}

// The live particles of the agent's emitter; 0 without agent or emitter.
ENGINE_SCRIPT_API(ParticleEmitters, ParticleEmitterGetCount, "O") {
    ParticleEmitter* emitter = ParticleEmitter::Of(args.AgentArg(1));
    args.Clear();
    return args.PushNumber(emitter != nullptr ? emitter->GetParticleCount() : 0);
}

// The particles the agent's emitter spawned since the last call, the counter then restarting.
ENGINE_SCRIPT_API(ParticleEmitters, ParticleEmitterGetAndResetSpawnCounter, "O") {
    ParticleEmitter* emitter = ParticleEmitter::Of(args.AgentArg(1));
    args.Clear();
    return args.PushNumber(emitter != nullptr ? emitter->TakeSpawnCounter() : 0);
}

} // namespace
