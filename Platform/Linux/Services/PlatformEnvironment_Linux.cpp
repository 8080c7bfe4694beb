/*
 * Copies getenv's result out; a variable set to empty text still counts as found.
 */
#include "PlatformEnvironment_Linux.h"

#include <cstdlib>

bool PlatformEnvironment_Linux::GetVariable(const char* name, std::string& value) const {
    const char* found = name != nullptr ? std::getenv(name) : nullptr;
    if (found == nullptr) {
        return false;
    }
    value = found;
    return true;
}
