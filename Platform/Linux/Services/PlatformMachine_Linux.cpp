/*
 * Describes the machine from a few system text files, uname and sysconf. The file-based getters
 * read a bounded text below mRoot and hand it to a parser that works on the text alone; the
 * os-release and cpuinfo parsers share ForEachLine, whose visitor returns true to stop. A getter
 * that finds nothing falls back to a second file, a default or an empty string. Calls to uname and
 * sysconf ignore mRoot and describe the running system.
 */
#include "PlatformMachine_Linux.h"

#include "TextFile_Linux.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr uint64_t kMachineIdMaxBytes = 4096;
constexpr uint64_t kOsReleaseMaxBytes = 64 * 1024;
// Enough for /proc/cpuinfo of a machine with hundreds of processors.
constexpr uint64_t kCpuInfoMaxBytes = 4 * 1024 * 1024;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The lines of a text, without their line ends.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
    // The strict comparison means a final line end produces no extra empty line, and an empty text
    // no visit at all.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (visit(text.substr(start, end - start))) {
            return;
        }
        start = end + 1;
    }
}

// A machine-id text: 32 hexadecimal digits, optionally followed by one line end.
bool ParseMachineId(const std::string& text, std::string& id) {
    std::string digits = text;
    if (!digits.empty() && digits.back() == '\n') {
        digits.pop_back();
    }
    // Only one '\n' was removed, so a text ending in "\r\n" still has 33 characters and is
    // refused.
    if (digits.size() != 32) {
        return false;
    }
    for (char& c : digits) {
        if (!IsHexDigit(c)) {
            return false;
        }
        if (c >= 'A' && c <= 'F') {
            // Lower-casing makes the identifier the same whichever case the file uses.
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    id = std::move(digits);
    return true;
}

} // namespace

bool PlatformMachine_Linux::GetMachineId(std::string& id) {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string text;
        // An unreadable file and a malformed one are treated alike: the next path is tried.
        if (ReadTextFile_Linux(mRoot + path, kMachineIdMaxBytes, text) && ParseMachineId(text, id)) {
            return true;
        }
    }
    return false;
}

bool PlatformMachine_Linux::ParseOsRelease(const std::string& text, const char* key, std::string& value) {
    // With '=' in the prefix and the comparison at the line's start, the key "NAME" matches
    // neither "PRETTY_NAME=" nor "NAME_X=".
    const std::string prefix = std::string(key) + "=";
    bool found = false;
    ForEachLine(text, [&](const std::string& line) {
        if (line.compare(0, prefix.size(), prefix) != 0) {
            return false;
        }
        const std::string raw = line.substr(prefix.size());
        std::string result;
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            const char quote = raw[0];
            size_t cursor = 1;
            bool closed = false;
            while (cursor < raw.size()) {
                char c = raw[cursor++];
                if (c == quote) {
                    closed = true;
                    break;
                }
                // Backslashes escape only inside double quotes. The cursor check keeps a backslash
                // at the very end of the line as an ordinary character, after which the value
                // counts as unclosed.
                if (quote == '"' && c == '\\' && cursor < raw.size()) {
                    c = raw[cursor++];
                }
                result += c;
            }
            if (!closed) {
                // False tells ForEachLine to go on, so a later well-formed line with the same key
                // can still supply the value.
                return false;
            }
        } else {
            result = TrimBlanks(raw);
        }
        value = std::move(result);
        found = true;
        return true;
    });
    return found;
}

bool PlatformMachine_Linux::ParseCpuInfo(const std::string& text, std::string& name) {
    bool found = false;
    ForEachLine(text, [&](const std::string& line) {
        const size_t colon = line.find(':');
        // The key is trimmed before comparing because cpuinfo pads it, as in "model name\t: ...".
        // Splitting at the first colon keeps later colons in the name.
        if (colon == std::string::npos || TrimBlanks(line.substr(0, colon)) != "model name") {
            return false;
        }
        name = TrimBlanks(line.substr(colon + 1));
        found = true;
        return true;
    });
    return found;
}

std::string PlatformMachine_Linux::GetSystemName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text;
        if (!ReadTextFile_Linux(mRoot + path, kOsReleaseMaxBytes, text)) {
            // Only an unreadable file leads to the second path; one that was read settles the
            // answer, by its name or by the default.
            continue;
        }
        std::string name;
        if (ParseOsRelease(text, "PRETTY_NAME", name) && !name.empty()) {
            return name;
        }
        break; // the file exists without a name: the default
    }
    return "Linux";
}

std::string PlatformMachine_Linux::GetKernelRelease() {
    utsname names;
    // names is filled only when uname succeeds, so its fields are not read after a failure and the
    // result is empty.
    return uname(&names) == 0 ? std::string(names.release) : std::string();
}

std::string PlatformMachine_Linux::GetArchitecture() {
    utsname names;
    return uname(&names) == 0 ? std::string(names.machine) : std::string();
}

std::string PlatformMachine_Linux::GetProcessorName() {
    std::string text;
    std::string name;
    if (ReadTextFile_Linux(mRoot + "/proc/cpuinfo", kCpuInfoMaxBytes, text) && ParseCpuInfo(text, name)) {
        // A cpuinfo text without a "model name" line ends in the empty string below, just like an
        // unreadable file.
        return name;
    }
    return std::string();
}

std::string PlatformMachine_Linux::GetHostName() {
    utsname names;
    return uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

int32_t PlatformMachine_Linux::GetProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 1. The upper bound is checked while the value
    // is still a long, so the cast cannot change it.
    return count < 1 ? 1 : (count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count));
}
