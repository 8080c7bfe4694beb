// PlatformRegistryStore as files: one UTF-8 text file per subkey in a folder of the owner's
// choosing (the program uses "Pellomar Games" in the user's configuration folder).
//
// File names: the subkey with ASCII letters folded to lower case (subkeys compare without
// regard to case), every byte other than a-z, 0-9, '-', '_', ' ' and a '.' that does not
// begin the name written as '%' and two upper-case hexadecimal digits, then ".reg". The empty
// subkey is "%.reg". So every subkey is one harmless file name inside the folder, whatever
// it holds ('/', "..", control characters); a subkey whose file name would pass 255 bytes is
// refused.
//
// File text: one value a line, "name=value". In names and values '\' is written "\\", a line
// feed "\n", a carriage return "\r" and '=' "\="; a name beginning with '#' has it written
// "\#". Lines that are empty, begin with '#' or have no '=' are skipped. Value names compare
// without regard to ASCII case; the first line of a name holds its value.
//
// Writes: the whole file is written to a new temporary file in the folder, flushed to disk and
// renamed over the old one, so a failed or interrupted write leaves the old file as it was.
// Files larger than 1 MiB are not read (values and subkeys there count as missing, and writes
// to them fail).
//
// Threads: one thread at a time (the main thread). Several processes may write; the last
// rename wins whole.
#pragma once

#include "PlatformServices.h"

#include <utility>

class PlatformRegistryStore_Linux final : public PlatformRegistryStore {
public:
    static constexpr uint64_t kMaxFileBytes = 1024 * 1024;

    // folder: where the files live; made (with its parents) on the first write. An empty
    // folder stores nothing.
    explicit PlatformRegistryStore_Linux(std::string folder) : mFolder(std::move(folder)) {}

    bool SetString(const std::string& subkey, const std::string& valueName,
                   const std::string& value) override;
    bool GetString(const std::string& subkey, const std::string& valueName, std::string& value) override;

    // The file name of a subkey; empty when it would be too long.
    static std::string FileNameOfSubkey(const std::string& subkey);

private:
    const std::string mFolder;
};
