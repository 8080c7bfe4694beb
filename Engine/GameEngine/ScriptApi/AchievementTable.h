// The achievement table scripts receive from the store platforms: for each achievement the
// platform object lists, in its order, the key is the name it is kept under and the value a
// table { id = <the id text the store shows>, achieved = <boolean> }. Shared by the two script
// functions that return it (PlatformGetAchievements, GetAchievements), which also share the
// answer: the table, nil when the platform has none, and a yield when it made the thread wait.
// The end of every wait-style call (the platform functions and the console forwards that may
// make the calling script thread wait) lives here too.
#pragma once

#include "CVPlatform.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

#include <vector>

class ScriptThread;

// Pushes the table (nil when the stack has no room for it); returns the values pushed.
int PushAchievementTable(const ScriptArguments& args,
                         const std::vector<CVPlatform::AchievementState>& achievements);

// The whole answer of a script function asking for the achievements named (all with no names):
// asks the platform object, pushes the table or nil, and yields with no values when the platform
// told the calling script thread to wait. Main thread, inside the script function only.
int AnswerAchievements(const ScriptArguments& args, const std::vector<String>& names);

// Ends a wait-style call: yields with no values when the platform made the calling thread wait
// (a wait bit is set on it now), else returns results, the values already pushed.
int FinishWaitStyleCall(lua_State* state, ScriptThread* thread, int results);
