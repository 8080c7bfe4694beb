// The system's TCP sockets, over 127.0.0.1 only: numeric resolution, connecting, sending and
// receiving, and Shutdown waking a receive blocked in another thread.
#include "PlatformTcp_Linux.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choice.
struct TcpLoopbackListener {
    // Port 0 from the zeroed address lets the system choose, and getsockname then writes the
    // chosen port back in network order. Since the socket already listens, a client's connect can
    // complete before accept is called, so one thread can do both in turn.
    TcpLoopbackListener() {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(mFd, 1);
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~TcpLoopbackListener() { ::close(mFd); }
    int mFd = -1;
    uint16_t mPort = 0;
};

TEST(PlatformTcp_LinuxTest, ConnectsSendsReceivesAndShutdownWakesABlockedReceive) {
    PlatformTcp_Linux tcp;
    ASSERT_TRUE(tcp.Startup());
    TcpLoopbackListener listener;
    std::vector<PlatformTcpAddress> addresses;
    ASSERT_EQ(tcp.Resolve("127.0.0.1", listener.mPort, addresses), 0);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].mFamily, PlatformTcpAddress::eFamily_IPv4);
    EXPECT_EQ(addresses[0].mBytes[0], 127);
    EXPECT_EQ(addresses[0].mPort, listener.mPort);

    // Starts as a failure value, so the 0 checked below must have been written by Open.
    int32_t error = -1;
    const PlatformTcp::Socket socket = tcp.Open(addresses[0], error);
    ASSERT_NE(socket, PlatformTcp::kInvalidSocket);
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(tcp.Connect(socket, addresses[0]));
    const int peer = ::accept(listener.mFd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    EXPECT_EQ(tcp.Send(socket, "ping\n", 5), 5);
    char buffer[16] = {};
    EXPECT_EQ(::recv(peer, buffer, sizeof(buffer), 0), 5);
    EXPECT_EQ(::send(peer, "pong", 4, 0), 4);
    EXPECT_EQ(tcp.Receive(socket, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");

    // Starts above zero, so the check after join fails unless Receive returned 0 or less; it is
    // read only after join, when the thread no longer writes it.
    int64_t blocked = 1;
    std::thread receiver([&] { blocked = tcp.Receive(socket, buffer, sizeof(buffer)); });
    // Gives the thread time to block in Receive; without the pause, Shutdown could come first and
    // nothing would be woken.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tcp.Shutdown(socket);
    receiver.join();
    EXPECT_LE(blocked, 0) << "the blocked receive returned";
    // The socket is still open here, so the end the peer reads comes from Shutdown and not from
    // Close.
    EXPECT_EQ(::recv(peer, buffer, sizeof(buffer), 0), 0) << "the peer sees the end";
    // By default, sending on a connection shut down for writing raises SIGPIPE, which would end
    // the test program.
    EXPECT_LT(tcp.Send(socket, "x", 1), 0) << "no signal, a failure";
    // Closed only after the receiver has joined, so no thread still uses the descriptor.
    tcp.Close(socket);
    ::close(peer);
    tcp.Cleanup();
    EXPECT_EQ(tcp.GetStartupCount(), 0);
}

TEST(PlatformTcp_LinuxTest, RefusedConnectionsAndUnknownFamiliesFail) {
    PlatformTcp_Linux tcp;
    uint16_t closedPort = 0;
    {
        // The listener's end closes its socket, leaving a port number where nothing listens, so
        // Connect is refused.
        TcpLoopbackListener gone;
        closedPort = gone.mPort;
    }
    std::vector<PlatformTcpAddress> addresses;
    ASSERT_EQ(tcp.Resolve("127.0.0.1", closedPort, addresses), 0);
    int32_t error = 0;
    const PlatformTcp::Socket socket = tcp.Open(addresses[0], error);
    ASSERT_NE(socket, PlatformTcp::kInvalidSocket);
    EXPECT_FALSE(tcp.Connect(socket, addresses[0]));
    tcp.Close(socket);
    PlatformTcpAddress unknown = addresses[0];
    unknown.mFamily = static_cast<PlatformTcpAddress::Family>(5);
    EXPECT_FALSE(tcp.Connect(socket, unknown));
    // The error variable serves only as a one-byte buffer here.
    EXPECT_LT(tcp.Receive(PlatformTcp::kInvalidSocket, &error, 1), 0);
    tcp.Close(PlatformTcp::kInvalidSocket);
}

} // namespace
