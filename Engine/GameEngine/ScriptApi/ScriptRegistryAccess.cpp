// The script functions' access to the user's stored values, with the names checked.
#include "GameEngine/ScriptApi/ScriptRegistryAccess.h"

#include "CVPlatform.h"

namespace ScriptRegistryAccess {

bool IsSafeName(const String& name) {
    // A lone "." needs its own test, since the loop refuses a dot only when another follows it.
    if (name.empty() || name.length() > 255 || name == ".") {
        return false;
    }
    for (uint64_t index = 0; index < name.length(); ++index) {
        // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed and get
        // refused as below 0x20.
        const auto c = static_cast<unsigned char>(name[index]);
        // "a..b" is refused at index 1 while "a.b" passes; the length test keeps the look-ahead
        // inside the name.
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F ||
            (c == '.' && index + 1 < name.length() && name[index + 1] == '.')) {
            return false;
        }
    }
    return true;
}

bool GetValue(const String& subkey, const String& valueName, String& out) {
    CVPlatform* platform = CVPlatform::Get();
    if (platform == nullptr || !IsSafeName(subkey) || !IsSafeName(valueName)) {
        return false;
    }
    return platform->RegistryGetString(subkey, valueName, out);
}

bool SetValue(const String& subkey, const String& valueName, const String& value) {
    CVPlatform* platform = CVPlatform::Get();
    // Only the two names are checked; value is passed on as given.
    if (platform == nullptr || !IsSafeName(subkey) || !IsSafeName(valueName)) {
        return false;
    }
    return platform->RegistrySetString(subkey, valueName, value);
}

} // namespace ScriptRegistryAccess
