// What the voting client's tests run against: a TCP service that reaches only this machine's
// loopback addresses (127.0.0.0/8 and ::1), with a resolver failure to order; a one-connection
// server on 127.0.0.1 with a port of the system's choice; a listener that records what it
// hears; and counts of the process's threads and sockets.
#pragma once

#include "GameEngine/PlatformServices/ICorvNet.h"
#include "PlatformTcp_Linux.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvnet_test {

// The system's sockets, refused for every address outside the loopback range.
class LoopbackTcp final : public PlatformTcp {
public:
    static bool IsLoopback(const PlatformTcpAddress& address) {
        if (address.mFamily == PlatformTcpAddress::eFamily_IPv4) {
            return address.mBytes[0] == 127;
        }
        static const uint8_t kIPv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return address.mFamily == PlatformTcpAddress::eFamily_IPv6 &&
               std::memcmp(address.mBytes, kIPv6Loopback, 16) == 0;
    }

    // The resolver fails with this code (0: it does not).
    void SetResolveFailure(int32_t code) { mResolveFailure = code; }
    int32_t GetOpenSockets() const { return mOpenSockets.load(); }
    int32_t GetStartups() const { return mSystem.GetStartupCount(); }

    bool Startup() override { return mSystem.Startup(); }
    void Cleanup() override { mSystem.Cleanup(); }
    int32_t Resolve(const char* host, uint16_t port, std::vector<PlatformTcpAddress>& addresses) override {
        addresses.clear();
        if (mResolveFailure != 0) {
            return mResolveFailure;
        }
        // Only numeric loopback addresses are resolved: nothing here reaches a name server.
        in_addr v4;
        in6_addr v6;
        const bool numeric =
            host != nullptr && (inet_pton(AF_INET, host, &v4) == 1 || inet_pton(AF_INET6, host, &v6) == 1);
        if (!numeric) {
            return EAI_NONAME;
        }
        std::vector<PlatformTcpAddress> all;
        const int32_t status = mSystem.Resolve(host, port, all);
        for (const PlatformTcpAddress& address : all) {
            if (IsLoopback(address)) {
                addresses.push_back(address);
            }
        }
        return status != 0 ? status : addresses.empty() ? EAI_NONAME : 0;
    }
    Socket Open(const PlatformTcpAddress& address, int32_t& error) override {
        if (!IsLoopback(address)) {
            error = EACCES;
            return kInvalidSocket;
        }
        const Socket socket = mSystem.Open(address, error);
        if (socket != kInvalidSocket) {
            ++mOpenSockets;
        }
        return socket;
    }
    bool Connect(Socket socket, const PlatformTcpAddress& address) override {
        return IsLoopback(address) && mSystem.Connect(socket, address);
    }
    int64_t Send(Socket socket, const void* data, uint64_t size) override {
        return mSystem.Send(socket, data, size);
    }
    int64_t Receive(Socket socket, void* buffer, uint64_t size) override {
        return mSystem.Receive(socket, buffer, size);
    }
    void Shutdown(Socket socket) override { mSystem.Shutdown(socket); }
    void Close(Socket socket) override {
        if (socket != kInvalidSocket) {
            --mOpenSockets;
            mSystem.Close(socket);
        }
    }

private:
    PlatformTcp_Linux mSystem;
    std::atomic<int32_t> mResolveFailure{0};
    std::atomic<int32_t> mOpenSockets{0};
};

// A server on 127.0.0.1 that takes one connection at a time.
class LoopbackServer {
public:
    LoopbackServer() {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (mListen >= 0 && ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(mListen, 8) == 0 &&
            ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            mPort = ntohs(address.sin_port);
        }
    }
    ~LoopbackServer() {
        CloseClient();
        if (mListen >= 0) {
            ::close(mListen);
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t GetPort() const { return mPort; }

    // Takes the next connection; false when none came in time.
    bool Accept(int timeoutMs = 5000) {
        CloseClient();
        pollfd entry = {mListen, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1) {
            return false;
        }
        mClient = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        mbEnded = false;
        mRaw.clear();
        mLines.clear();
        mPending.clear();
        return mClient >= 0;
    }
    void CloseClient() {
        if (mClient >= 0) {
            ::close(mClient);
            mClient = -1;
        }
    }
    // Closes the connection and lets go of everything it received.
    void Forget() {
        CloseClient();
        mRaw = std::string();
        mPending = std::string();
        mLines = std::vector<std::string>();
    }
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(mClient, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // The lines received so far (cut at CR and LF, empty ones dropped), waiting until there
    // are at least count or the time is up.
    const std::vector<std::string>& ReadLines(size_t count, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ReadSome(0)) {
        }
        while (mLines.size() < count && std::chrono::steady_clock::now() < deadline && !mbEnded) {
            ReadSome(1);
        }
        return mLines;
    }
    // True when the client ended the connection in time.
    bool WaitForEnd(int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ReadSome(0)) {
        }
        while (!mbEnded && std::chrono::steady_clock::now() < deadline) {
            ReadSome(1);
        }
        return mbEnded;
    }
    // Every byte received on the current connection.
    const std::string& GetRaw() const { return mRaw; }

private:
    // True when something was read.
    bool ReadSome(int timeoutMs) {
        pollfd entry = {mClient, POLLIN, 0};
        if (mClient < 0 || mbEnded || ::poll(&entry, 1, timeoutMs) != 1) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::recv(mClient, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            mbEnded = true;
            return false;
        }
        mRaw.append(buffer, static_cast<size_t>(n));
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\r' || buffer[i] == '\n') {
                if (!mPending.empty()) {
                    mLines.push_back(mPending);
                }
                mPending.clear();
            } else {
                mPending += buffer[i];
            }
        }
        return true;
    }

    int mListen = -1;
    int mClient = -1;
    uint16_t mPort = 0;
    bool mbEnded = false;
    std::string mRaw;
    std::string mPending;
    std::vector<std::string> mLines;
};

// Records every listener call as a text: "state 1 2 0", "connected <uuid>", "disconnected
// <uuid>", "feedback <uuid>", "vote <uuid>".
class RecordingListener final : public ICorvNetListener {
public:
    void OnStateChanged(int32_t oldState, int32_t newState, int32_t reason) override {
        mEvents.push_back("state " + std::to_string(oldState) + " " + std::to_string(newState) + " " +
                          std::to_string(reason));
    }
    void OnWebClientConnected(ICorvNetWebClient* client) override { Add("connected", client); }
    void OnWebClientDisconnected(ICorvNetWebClient* client) override { Add("disconnected", client); }
    void OnWebClientFeedback(ICorvNetWebClient* client) override { Add("feedback", client); }
    void OnWebClientVote(ICorvNetWebClient* client) override { Add("vote", client); }

    std::vector<std::string> mEvents;

private:
    void Add(const char* what, ICorvNetWebClient* client) {
        mEvents.push_back(std::string(what) + " " +
                          (client != nullptr ? client->GetProperty("uuid") : "null"));
    }
};

// Runs the client's Update until done() holds or the time is up; done()'s last answer.
template <typename Done>
bool PumpUntil(ICorvNet* client, Done done, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        client->Update();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The process's threads.
inline int CountProcessThreads() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

// The process's open socket descriptors.
inline int CountSocketDescriptors() {
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(fds)) {
            char target[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            if (entry->d_name[0] != '.' && ::readlink(path.c_str(), target, sizeof(target) - 1) > 0 &&
                std::strncmp(target, "socket:", 7) == 0) {
                ++count;
            }
        }
        ::closedir(fds);
    }
    return count;
}

} // namespace corvnet_test
