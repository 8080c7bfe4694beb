// PlatformEnvironment over the process's own environment.
//
// Threads: reads only; the environment must not be changed by another thread meanwhile
// (the program never changes it).
#pragma once

#include "PlatformServices.h"

class PlatformEnvironment_Linux final : public PlatformEnvironment {
public:
    bool GetVariable(const char* name, std::string& value) const override;
};
