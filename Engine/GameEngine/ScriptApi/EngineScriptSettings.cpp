// The engine-wide settings the engine-control script functions store.
#include "GameEngine/ScriptApi/EngineScriptSettings.h"

#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"

namespace {

EngineScriptSettings gSettings;

// The walk animator asks these settings for its role priorities each time a role starts. The
// reader is installed as this unit loads, in every program that runs scripts (the script
// functions register themselves the same way).
WalkAnimatorSwitches::Priorities ReadWalkPriorities() {
    WalkAnimatorSwitches::Priorities priorities;
    priorities.mFlags = gSettings.mWalkPriorityMode;
    priorities.mForward = gSettings.mWalkPriority1;
    priorities.mEye = gSettings.mWalkPriority2;
    return priorities;
}

const bool gWalkPrioritiesInstalled = (WalkAnimatorSwitches::SetPriorityReader(&ReadWalkPriorities), true);

} // namespace

EngineScriptSettings& EngineScriptSettings::Get() {
    return gSettings;
}

void EngineScriptSettings::ResetForTests() {
    gSettings = EngineScriptSettings();
}
