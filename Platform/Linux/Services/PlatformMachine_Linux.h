// PlatformMachine from the system's own files and the kernel:
// - identifier: /etc/machine-id, else /var/lib/dbus/machine-id; only a text of exactly 32
//   hexadecimal digits (and a line end) counts, so a file still saying "uninitialized" gives
//   none;
// - system name: PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release, else "Linux";
// - processor name: the first "model name" line of /proc/cpuinfo;
// - kernel release, architecture and host name: uname; processors: those online.
// The files are read below a root folder the owner chooses ("" for the machine's own), so
// tests read fixtures instead. Every file is outside data: reads are bounded and malformed
// lines are skipped.
//
// Threads: any thread.
#pragma once

#include "PlatformServices.h"

#include <utility>

class PlatformMachine_Linux final : public PlatformMachine {
public:
    // root: prefixed to every file path ("" reads the machine's own files).
    explicit PlatformMachine_Linux(std::string root = std::string()) : mRoot(std::move(root)) {}

    bool GetMachineId(std::string& id) override;
    std::string GetSystemName() override;
    std::string GetKernelRelease() override;
    std::string GetArchitecture() override;
    std::string GetProcessorName() override;
    std::string GetHostName() override;
    int32_t GetProcessorCount() override;

    // The value of one key of an os-release text, unquoted: a value in double quotes takes
    // '\' as escaping the next character, one in single quotes is taken as it stands. False
    // when the key is absent or its value is not well formed.
    static bool ParseOsRelease(const std::string& text, const char* key, std::string& value);
    // The first "model name" of a /proc/cpuinfo text, without surrounding blanks.
    static bool ParseCpuInfo(const std::string& text, std::string& name);

private:
    std::string mRoot;
};
