/*
 * Wraps the system's blocking TCP calls behind plain handles. Resolve turns the system's addresses
 * into PlatformTcpAddress values, Open makes a socket of an address's family, and Connect turns
 * the address back with ToSockaddr. A handle is the descriptor number itself and no state is kept
 * per socket, so the caller must close each one exactly once and not use it afterwards.
 */
#include "PlatformTcp_Linux.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The system's form of an address; false for a family this service does not know.
bool ToSockaddr(const PlatformTcpAddress& address, sockaddr_storage& storage, socklen_t& length) {
    // Clearing first leaves the fields not set below, such as the IPv6 flow label, at zero.
    std::memset(&storage, 0, sizeof(storage));
    if (address.mFamily == PlatformTcpAddress::eFamily_IPv4) {
        sockaddr_in& in = reinterpret_cast<sockaddr_in&>(storage);
        in.sin_family = AF_INET;
        in.sin_port = htons(address.mPort);
        // The address bytes are already in network order and are copied as they are; only the port
        // is kept in host order and needs converting.
        std::memcpy(&in.sin_addr, address.mBytes, 4);
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.mFamily == PlatformTcpAddress::eFamily_IPv6) {
        sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(address.mPort);
        std::memcpy(&in6.sin6_addr, address.mBytes, 16);
        // A link-local IPv6 address means something only together with its interface, which the
        // scope id names.
        in6.sin6_scope_id = address.mScopeId;
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

int ToDescriptor(PlatformTcp::Socket socket) {
    // Without the range check the cast would cut 0x100000003 down to 3 and act on another
    // descriptor.
    return socket >= 0 && socket <= 0x7FFFFFFF ? static_cast<int>(socket) : -1;
}

} // namespace

bool PlatformTcp_Linux::Startup() {
    // Relaxed order is enough, as the counter guards no other data.
    mStartups.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void PlatformTcp_Linux::Cleanup() {
    mStartups.fetch_sub(1, std::memory_order_relaxed);
}

int32_t PlatformTcp_Linux::Resolve(const char* host, uint16_t port,
                                   std::vector<PlatformTcpAddress>& addresses) {
    addresses.clear();
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    // Given the port as its service, getaddrinfo fills it into the results, from which it is read
    // back below.
    const std::string service = std::to_string(port);
    // getaddrinfo takes a null host to mean the loopback address, so null is not passed on.
    const int status = getaddrinfo(host != nullptr ? host : "", service.c_str(), &hints, &results);
    if (status != 0) {
        if (results != nullptr) {
            freeaddrinfo(results);
        }
        // The codes returned are getaddrinfo's own (EAI values), not errno values.
        return status;
    }
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        PlatformTcpAddress address;
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            const sockaddr_in& in = *reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            address.mFamily = PlatformTcpAddress::eFamily_IPv4;
            std::memcpy(address.mBytes, &in.sin_addr, 4);
            address.mPort = ntohs(in.sin_port);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            const sockaddr_in6& in6 = *reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address.mFamily = PlatformTcpAddress::eFamily_IPv6;
            std::memcpy(address.mBytes, &in6.sin6_addr, 16);
            address.mPort = ntohs(in6.sin6_port);
            address.mScopeId = in6.sin6_scope_id;
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    freeaddrinfo(results);
    // A list without any IPv4 or IPv6 entry counts as an unknown name, so 0 always comes with at
    // least one address.
    return addresses.empty() ? EAI_NONAME : 0;
}

PlatformTcp::Socket PlatformTcp_Linux::Open(const PlatformTcpAddress& address, int32_t& error) {
    // Any family other than IPv6 gets an IPv4 socket here; Connect refuses the families that
    // ToSockaddr does not know.
    const int family = address.mFamily == PlatformTcpAddress::eFamily_IPv6 ? AF_INET6 : AF_INET;
    const int descriptor = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0) {
        error = errno;
        return kInvalidSocket;
    }
    error = 0;
    return descriptor;
}

bool PlatformTcp_Linux::Connect(Socket socket, const PlatformTcpAddress& address) {
    const int descriptor = ToDescriptor(socket);
    sockaddr_storage storage;
    socklen_t length = 0;
    if (descriptor < 0 || !ToSockaddr(address, storage, length)) {
        return false;
    }
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        return true;
    }
    // A connect that a signal interrupted goes on in the background; wait for its outcome.
    if (errno != EINTR) {
        return false;
    }
    // Calling connect again on the same socket asks how the attempt stands: EALREADY while it is
    // under way, EISCONN once it is up, another error when it failed. The pause of a millisecond
    // keeps the loop from spinning.
    for (;;) {
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&storage), length) == 0 ||
            errno == EISCONN) {
            return true;
        }
        if (errno != EINTR && errno != EALREADY && errno != EINPROGRESS) {
            return false;
        }
        usleep(1000);
    }
}

int64_t PlatformTcp_Linux::Send(Socket socket, const void* data, uint64_t size) {
    const int descriptor = ToDescriptor(socket);
    if (descriptor < 0) {
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    uint64_t sent = 0;
    // send may take only part of the data, so the rest is offered again. The result is the full
    // size or -1; after a failure the caller cannot tell how much went out.
    while (sent < size) {
        const ssize_t result = ::send(descriptor, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        sent += static_cast<uint64_t>(result);
    }
    return static_cast<int64_t>(sent);
}

int64_t PlatformTcp_Linux::Receive(Socket socket, void* buffer, uint64_t size) {
    const int descriptor = ToDescriptor(socket);
    if (descriptor < 0) {
        return -1;
    }
    for (;;) {
        const ssize_t result = ::recv(descriptor, buffer, size, 0);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // The count may be smaller than size, so a caller that needs an exact amount has to loop.
        // For a nonzero size, 0 means the peer has ended its sending side.
        return result;
    }
}

// Wakes a thread blocked in Receive while the descriptor stays reserved. Close belongs after that
// thread is done, because the system may give a closed number to the next socket at once.
void PlatformTcp_Linux::Shutdown(Socket socket) {
    const int descriptor = ToDescriptor(socket);
    if (descriptor >= 0) {
        ::shutdown(descriptor, SHUT_RDWR);
    }
}

// close is not repeated on EINTR: Linux has already released the number, which may by then belong
// to another thread's file.
void PlatformTcp_Linux::Close(Socket socket) {
    const int descriptor = ToDescriptor(socket);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}
