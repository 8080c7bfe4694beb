// PlatformNameResolver over the C library's resolver (getaddrinfo): any address family,
// stream sockets, TCP, no service. It reaches the network for names the machine does not
// know, so tests and headless runs never use it (they use the offline resolver of
// Platform/Headless).
//
// Threads: any thread whose stack is large enough for the resolver and the name-service
// modules it loads (tens of kilobytes; the system's minimum stack is not).
#pragma once

#include "PlatformServices.h"

class PlatformNameResolver_Linux final : public PlatformNameResolver {
public:
    bool Resolve(const char* hostName) override;
};
