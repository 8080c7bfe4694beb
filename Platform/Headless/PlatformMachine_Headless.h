// PlatformMachine that describes a machine the owner makes up: every answer is a field the
// owner sets, so tests know exactly what the platform object is given.
//
// Threads: set the fields before the platform object reads them.
#pragma once

#include "PlatformServices.h"

class PlatformMachine_Headless final : public PlatformMachine {
public:
    // An empty identifier means none.
    std::string mMachineId;
    std::string mSystemName = "Headless";
    std::string mKernelRelease;
    std::string mArchitecture = "x86_64";
    std::string mProcessorName;
    std::string mHostName;
    int32_t miProcessorCount = 1;

    bool GetMachineId(std::string& id) override {
        if (mMachineId.empty()) {
            return false;
        }
        id = mMachineId;
        return true;
    }
    std::string GetSystemName() override { return mSystemName; }
    std::string GetKernelRelease() override { return mKernelRelease; }
    std::string GetArchitecture() override { return mArchitecture; }
    std::string GetProcessorName() override { return mProcessorName; }
    std::string GetHostName() override { return mHostName; }
    int32_t GetProcessorCount() override { return miProcessorCount; }
};
