/*
 * Tells whether a host name resolves: the lookup's status alone is the answer, and the address
 * list is freed without being looked at.
 */
#include "PlatformNameResolver_Linux.h"

#include <netdb.h>
#include <sys/socket.h>

bool PlatformNameResolver_Linux::Resolve(const char* hostName) {
    if (hostName == nullptr || hostName[0] == '\0') {
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    const int status = getaddrinfo(hostName, nullptr, &hints, &results);
    if (results != nullptr) {
        freeaddrinfo(results);
    }
    return status == 0;
}
