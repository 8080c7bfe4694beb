// The achievement table scripts receive from the store platforms: for each achievement the
// platform object lists, in its order, the key is the name it is kept under and the value a
// table { id = <the id text the store shows>, achieved = <boolean> }. Shared by the two script
// functions that return it (PlatformGetAchievements, GetAchievements), which also share the
// answer: the table, nil when the platform has none, and a yield when it made the thread wait.
#pragma once

#include "CVPlatform.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include <vector>

// Pushes the table (nil when the stack has no room for it); returns the values pushed.
int PushAchievementTable(const ScriptArguments& args,
                         const std::vector<CVPlatform::AchievementState>& achievements);

// The whole answer of a script function asking for the achievements named (all with no names):
// asks the platform object, pushes the table or nil, and yields with no values when the platform
// told the calling script thread to wait. Main thread, inside the script function only.
int AnswerAchievements(const ScriptArguments& args, const std::vector<String>& names);
