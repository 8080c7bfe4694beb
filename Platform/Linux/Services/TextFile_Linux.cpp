/*
 * Gathers the file piece by piece in a local string and moves it to the caller only after a clean
 * end of file.
 */
#include "TextFile_Linux.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

bool ReadTextFile_Linux(const std::string& path, uint64_t maxBytes, std::string& text) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    std::string bytes;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof(buffer));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        // Only a count of 0 marks the end; a short count does not, as read may return less than
        // asked.
        if (count == 0) {
            break;
        }
        // The memory taken grows with the bytes read, never past the caller's bound.
        if (bytes.size() + static_cast<uint64_t>(count) > maxBytes) {
            // A file of exactly maxBytes still passes; one byte more fails.
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    if (ok) {
        text = std::move(bytes);
    }
    return ok;
}
