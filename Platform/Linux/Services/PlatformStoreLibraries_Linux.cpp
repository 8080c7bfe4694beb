/*
 * Answers every load with a null pointer, so callers must take null as an ordinary result.
 */
#include "PlatformStoreLibraries_Linux.h"

std::unique_ptr<SteamClientLibrary> PlatformStoreLibraries_Linux::LoadSteam() {
    return nullptr;
}

std::unique_ptr<GogClientLibrary> PlatformStoreLibraries_Linux::LoadGog() {
    return nullptr;
}

std::unique_ptr<RailClientLibrary> PlatformStoreLibraries_Linux::LoadRail() {
    return nullptr;
}
