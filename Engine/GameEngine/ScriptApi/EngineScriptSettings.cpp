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

bool EngineScriptSettings::AddNoteCategory(const String& name, const Color& color) {
    if (mNoteCategories.size() >= kMaxNoteCategories) {
        return false;
    }
    for (const NoteCategoryEntry& entry : mNoteCategories) {
        if (entry.mName == name) {
            return false;
        }
    }
    mNoteCategories.push_back(NoteCategoryEntry{name, color, mNextNoteCategoryId++});
    return true;
}
