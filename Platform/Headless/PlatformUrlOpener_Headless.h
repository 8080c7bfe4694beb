// PlatformUrlOpener for programs without a desktop: it opens nothing, and keeps the addresses
// it was asked to open so that a test or a headless run can tell what the game wanted.
//
// Threads: one thread at a time.
#pragma once

#include "PlatformServices.h"

class PlatformUrlOpener_Headless final : public PlatformUrlOpener {
public:
    void Open(const char* url) override { mOpened.emplace_back(url != nullptr ? url : ""); }
    const std::vector<std::string>& GetOpened() const { return mOpened; }

private:
    std::vector<std::string> mOpened;
};
