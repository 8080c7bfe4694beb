// PlatformEnvironment from a table the owner fills: tests and headless runs choose every
// variable the platform reads (home, configuration and documents folders, locale) without
// touching the process's own environment.
//
// Threads: set the table before the services are used; reads may then come from any thread.
#pragma once

#include "PlatformServices.h"

#include <map>

class PlatformEnvironment_Headless final : public PlatformEnvironment {
public:
    void Set(const std::string& name, const std::string& value) { mVariables[name] = value; }
    void Unset(const std::string& name) { mVariables.erase(name); }
    void Clear() { mVariables.clear(); }

    bool GetVariable(const char* name, std::string& value) const override {
        const auto found = name != nullptr ? mVariables.find(name) : mVariables.end();
        if (found == mVariables.end()) {
            return false;
        }
        value = found->second;
        return true;
    }

private:
    std::map<std::string, std::string> mVariables;
};
