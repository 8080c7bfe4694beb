// The engine-wide settings the engine-control script functions store.
#include "GameEngine/ScriptApi/EngineScriptSettings.h"

namespace {

EngineScriptSettings gSettings;

} // namespace

EngineScriptSettings& EngineScriptSettings::Get() {
    return gSettings;
}

void EngineScriptSettings::ResetForTests() {
    gSettings = EngineScriptSettings();
}
