// The achievement table scripts receive from the store platforms: for each achievement the
// platform object lists, in its order, the key is the name it is kept under and the value a
// table { id = <the id text the store shows>, achieved = <boolean> }. Shared by the two script
// functions that return it (PlatformGetAchievements, GetAchievements).
#pragma once

#include "CVPlatform.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include <vector>

// Pushes the table (nil when the stack has no room for it); returns the values pushed.
int PushAchievementTable(const ScriptArguments& args,
                         const std::vector<CVPlatform::AchievementState>& achievements);
