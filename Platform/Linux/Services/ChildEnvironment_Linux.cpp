/*
 * Filters the process's environ into a vector of borrowed pointers, comparing whole variable
 * names, and closes it with a null.
 */
#include "ChildEnvironment_Linux.h"

#include <cstring>
#include <unistd.h> // environ

namespace {

// Whether the entry ("NAME=value") sets name.
bool Sets(const char* entry, const char* name) {
    const size_t length = std::strlen(name);
    // After a match the entry has at least length characters, so entry[length] is at worst its
    // terminator.
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

} // namespace

ChildEnvironment_Linux::ChildEnvironment_Linux() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool withheld = false;
        for (const char* name : kWithheld) {
            withheld = withheld || Sets(*entry, name);
        }
        if (!withheld) {
            mEntries.push_back(*entry);
        }
    }
    mEntries.push_back(nullptr);
}
