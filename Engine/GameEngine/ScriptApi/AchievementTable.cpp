/*
 * Copies the platform's achievement list into a Lua table and ends the script call with that
 * table, nil, or a yield that carries no values.
 */
#include "AchievementTable.h"

#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptThread.h"
#include "lua.h"

int PushAchievementTable(const ScriptArguments& args,
                         const std::vector<CVPlatform::AchievementState>& achievements) {
    // At the deepest point four slots are in use: outer table, key, inner table and the field
    // value.
    if (!args.Room(4)) {
        return args.PushNil();
    }
    lua_State* const state = args.State();
    // The size is only a preallocation hint, so a count too big for int passes 0 and the table
    // grows as it fills.
    lua_createtable(state, 0, achievements.size() < 0x7fffffff ? static_cast<int>(achievements.size()) : 0);
    for (const CVPlatform::AchievementState& achievement : achievements) {
        // The key as a counted text, so a name is never cut at a zero byte.
        args.PushText(achievement.mName);
        lua_createtable(state, 0, 2);
        args.PushText(achievement.mId.empty() ? achievement.mName : achievement.mId);
        lua_setfield(state, -2, "id");
        args.PushBool(achievement.mbAchieved);
        lua_setfield(state, -2, "achieved");
        // Pops the key and inner table; a repeated name replaces the earlier entry.
        lua_settable(state, -3);
    }
    return 1;
}

int AnswerAchievements(const ScriptArguments& args, const std::vector<String>& names) {
    lua_State* const state = args.State();
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    std::vector<CVPlatform::AchievementState> achievements;
    CVPlatform* platform = CVPlatform::Get();
    const int results = platform != nullptr && platform->GetAchievements(names, achievements)
                            ? PushAchievementTable(args, achievements)
                            : args.PushNil();
    return FinishWaitStyleCall(state, thread, results);
}

int FinishWaitStyleCall(lua_State* state, ScriptThread* thread, int results) {
    // The flags are read after the platform call, so a wait set during it counts and the pushed
    // results are not returned.
    if (thread != nullptr && (thread->GetFlags() & ScriptThread::kWaitMask) != 0) {
        return lua_yield(state, 0);
    }
    return results;
}
