// The developer-facing script functions: tracing, profiling, debugging, memory checks, the
// tool database connection and the effect developer features. The runtime keeps none of these
// services, so each answers a fixed value and scripts may call them freely; the one live answer
// is the count of effect programs still being created (0 without an effect cache).
#include "GameEngine/ScriptApi/EffectCacheHook.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

namespace {

int NoResult(const ScriptArguments& args) {
    args.Clear();
    return 0;
}

// The arguments come back unchanged.
int Arguments(const ScriptArguments& args) {
    return args.Count();
}

// --- Debugging ---

ENGINE_SCRIPT_API(Debugging, Trace, "sb") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Debugging, BreakIntoDebugger, "a") {
    return Arguments(args);
}
ENGINE_SCRIPT_API(Debugging, ValidateMemory, "a") {
    return Arguments(args);
}
ENGINE_SCRIPT_API(Debugging, TrackK4Object, "a") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Debugging, DebugPrintLuaMemoryStats, "a") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Debugging, DisableStats, "a") {
    return NoResult(args);
}

// --- Tool database ---

ENGINE_SCRIPT_API(ToolDatabase, SQLConnect, "a") {
    // The arguments, then false: no connection is made.
    if (!args.Room(1)) {
        return args.Count();
    }
    args.PushBool(false);
    return args.Count() + 1;
}
ENGINE_SCRIPT_API(ToolDatabase, SQLDisconnect, "a") {
    return Arguments(args);
}
ENGINE_SCRIPT_API(ToolDatabase, SQLSetLanguage, "a") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(ToolDatabase, SQLSetProjectName, "s") {
    return NoResult(args);
}

// --- Profiler ---

ENGINE_SCRIPT_API(Profiler, ProfilerToggleDisplay, "") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Profiler, ProfilerTogglePause, "") {
    return NoResult(args);
}

// --- Effects ---

ENGINE_SCRIPT_API(Effects, EffectGetPendingCount, "") {
    args.Clear();
    return args.PushNumber(EffectCacheHook::GetPendingCount());
}
ENGINE_SCRIPT_API(Effects, EffectHasDeveloperOptions, "") {
    args.Clear();
    return args.PushBool(false);
}
ENGINE_SCRIPT_API(Effects, EffectEnableDevFeatures, "b") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Effects, EffectDevSetFeature, "ssb") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Effects, EffectDevToggleFeature, "ss") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Effects, EffectDevResetEffect, "s") {
    return NoResult(args);
}
ENGINE_SCRIPT_API(Effects, EffectGetDevFeatures, "") {
    return NoResult(args);
}

} // namespace
