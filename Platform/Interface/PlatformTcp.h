// PlatformTcp: the TCP client sockets a program offers the engine: name resolution, connecting,
// sending, blocking receives and ending a connection. Sockets are plain handles the service
// hands out; the service is the only code that knows what they are.
//
// Startup stands for the system's network start-up: a client calls it once before any other
// call and Cleanup once when it is done (a service may count them).
//
// Ending a connection takes two calls: Shutdown ends both directions, so a Connect, Send or
// Receive blocked on the socket in another thread returns (with a failure or the end of the
// stream) and the peer sees the end of the stream; Close gives the handle back. A handle must
// not be closed while another thread may still use it, since the system may hand the same
// number to the next socket: callers close a socket only when every thread is done with it.
//
// Lifetime: the service outlives every client and every thread that uses it. Threads: every
// call may come from any thread; calls on different sockets never wait for each other.
#pragma once

#include <cstdint>
#include <vector>

// One resolved address of a stream socket.
struct PlatformTcpAddress {
    enum Family : int32_t {
        eFamily_IPv4 = 4,
        eFamily_IPv6 = 6,
    };
    Family mFamily = eFamily_IPv4;
    // The address in network byte order: the first 4 bytes for IPv4, all 16 for IPv6.
    uint8_t mBytes[16] = {};
    uint16_t mPort = 0;
    // The IPv6 scope (interface) id; 0 for IPv4 and global addresses.
    uint32_t mScopeId = 0;
};

class PlatformTcp {
public:
    using Socket = int64_t;
    static constexpr Socket kInvalidSocket = -1;

    virtual ~PlatformTcp() = default;

    // False when networking cannot be used.
    virtual bool Startup() = 0;
    // Ends one Startup.
    virtual void Cleanup() = 0;

    // The stream-socket TCP addresses of host (a name or a numeric address) and port, in the
    // resolver's order, any family. 0 with at least one address; otherwise the resolver's
    // error code (never 0) and no addresses.
    virtual int32_t Resolve(const char* host, uint16_t port, std::vector<PlatformTcpAddress>& addresses) = 0;
    // A new stream socket for the address's family, or kInvalidSocket with the system's error
    // code in error.
    virtual Socket Open(const PlatformTcpAddress& address, int32_t& error) = 0;
    // Connects the socket, blocking; true when connected.
    virtual bool Connect(Socket socket, const PlatformTcpAddress& address) = 0;
    // Sends every byte, blocking while the system's buffer is full. The number of bytes sent
    // (size when all went), or a negative value when the connection failed first. Never raises
    // a signal for a connection the peer closed.
    virtual int64_t Send(Socket socket, const void* data, uint64_t size) = 0;
    // Receives at most size bytes, blocking until some arrive: their number; 0 when the stream
    // ended (the peer ended it, or Shutdown was called); negative on failure.
    virtual int64_t Receive(Socket socket, void* buffer, uint64_t size) = 0;
    // Ends both directions of the connection (see above). Harmless on a socket that is not
    // connected.
    virtual void Shutdown(Socket socket) = 0;
    // Gives the handle back; kInvalidSocket is ignored.
    virtual void Close(Socket socket) = 0;
};
