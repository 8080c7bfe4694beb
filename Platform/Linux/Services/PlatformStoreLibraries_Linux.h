// PlatformStoreLibraries on Linux: no store client library is ever present. The three store
// clients are closed libraries for another system; none is searched for, opened or loaded by
// any name, so every load answers "not present" and each store platform stays off.
//
// Threads: any thread (it keeps no state).
#pragma once

#include "PlatformServices.h"

class PlatformStoreLibraries_Linux final : public PlatformStoreLibraries {
public:
    std::unique_ptr<SteamClientLibrary> LoadSteam() override;
    std::unique_ptr<GogClientLibrary> LoadGog() override;
    std::unique_ptr<RailClientLibrary> LoadRail() override;
};
