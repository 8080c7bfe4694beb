// PlatformTcp over the C library's sockets: getaddrinfo (any family, stream sockets, TCP),
// blocking socket calls retried when a signal interrupts them, sends that never raise
// SIGPIPE, and shutdown(2) for ending a connection from another thread. Sockets are created
// close-on-exec, so a program the game starts never inherits them. Startup and Cleanup only
// count: the system needs no start-up.
//
// Resolving reaches the network for names the machine does not know, so tests wrap this
// service in one that accepts only loopback addresses.
//
// Threads: any thread whose stack is large enough for the resolver (tens of kilobytes).
#pragma once

#include "PlatformTcp.h"

#include <atomic>

class PlatformTcp_Linux final : public PlatformTcp {
public:
    bool Startup() override;
    void Cleanup() override;
    int32_t Resolve(const char* host, uint16_t port, std::vector<PlatformTcpAddress>& addresses) override;
    Socket Open(const PlatformTcpAddress& address, int32_t& error) override;
    bool Connect(Socket socket, const PlatformTcpAddress& address) override;
    int64_t Send(Socket socket, const void* data, uint64_t size) override;
    int64_t Receive(Socket socket, void* buffer, uint64_t size) override;
    void Shutdown(Socket socket) override;
    void Close(Socket socket) override;

    // Startups not yet ended by Cleanup.
    int32_t GetStartupCount() const { return mStartups.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> mStartups{0};
};
