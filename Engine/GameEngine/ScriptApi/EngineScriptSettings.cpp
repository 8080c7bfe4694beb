// The engine-wide settings the engine-control script functions store.
#include "GameEngine/ScriptApi/EngineScriptSettings.h"

#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"

namespace {

EngineScriptSettings gSettings;

} // namespace

EngineScriptSettings& EngineScriptSettings::Get() {
    return gSettings;
}

void EngineScriptSettings::ResetForTests() {
    gSettings = EngineScriptSettings();
    // The walk animator's switches are script settings too; start-up resets them itself.
    WalkAnimatorSwitches::Reset();
}
