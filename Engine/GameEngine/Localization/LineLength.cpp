#include "GameEngine/Localization/LineLength.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/PropertySets/PropertySet.h"

#include <algorithm>

namespace LineLength {

namespace {

float ReadPreference(const Symbol& key, float fallback) {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    if (set != nullptr) {
        if (float* value = set->GetKeyValue<float>(key)) {
            return *value;
        }
    }
    return fallback;
}

} // namespace

bool FindLineLengthCommand(const String& text, const String& context, float& length) {
    uint64_t position = 0;
    while (true) {
        const uint64_t open = text.Find("{", position);
        if (open == String::npos) {
            return false;
        }
        const uint64_t close = text.Find("}", open + 1);
        if (close == String::npos) {
            return false;
        }
        String command(text.c_str() + open + 1, close - open - 1);
        command.Trim();
        position = close + 1;
        float lineLength = 0.0f;
        if (LocalizationHooks::ParseParameterCommand(command, context, lineLength)) {
            if (lineLength > 0.0f) {
                length = lineLength;
                return true;
            }
            return false;
        }
    }
}

float EstimateFromText(const String& text) {
    const float minimum = ReadPreference(kMinimumLineLengthKey, kDefaultMinimumLineLength);
    const float perCharacter = ReadPreference(kSecondsPerCharacterKey, kDefaultSecondsPerCharacter);
    return std::max(minimum, perCharacter * static_cast<float>(text.CharCount(true)));
}

} // namespace LineLength
