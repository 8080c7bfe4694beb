// The environment of programs the engine starts (the launch switch's programs, the web-page
// opener): the engine's own, without the settings that hold its secret keys
// (ENGINE_CIPHER_KEY, ENGINE_HMAC_KEY), which no other program is to see.
//
// Lifetime: the entries point into the process's environment, which must not change while the
// object is used (the vector is built once, right before the program is started). Threads: any
// thread, as long as no thread changes the environment meanwhile.
#pragma once

#include <vector>

class ChildEnvironment_Linux {
public:
    // The variables no started program receives.
    static constexpr const char* kWithheld[] = {"ENGINE_CIPHER_KEY", "ENGINE_HMAC_KEY"};

    // Takes the current environment less the withheld variables.
    ChildEnvironment_Linux();
    // The null-terminated vector for posix_spawn and the exec functions.
    char* const* Get() const { return mEntries.data(); }

private:
    std::vector<char*> mEntries;
};
