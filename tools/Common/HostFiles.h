// Whole-file reads and writes for the host tools that run during the build. A write goes to a
// temporary name beside the target and is renamed into place, so a tool that fails leaves no
// partial output for the build to pick up.
//
// Threads: plain functions over caller data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace HostFiles {

// Reads the whole file into out (bytes or text); false when it cannot be opened or read.
template <typename Container>
bool ReadWhole(const std::string& path, Container& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Writes bytes to path through "<path>.part"; on any failure the temporary is removed and an
// existing file at path is left as it was.
inline bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            return false;
        }
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace HostFiles
