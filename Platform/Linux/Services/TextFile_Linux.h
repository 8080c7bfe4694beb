// Small text files of the system and of the user's settings, read whole with a bound: the
// files are outside data, so a file larger than the caller allows is refused rather than read
// into memory, and files of the kernel (whose size reads as 0) are read to their end.
//
// Threads: plain functions over the caller's data; any thread.
#pragma once

#include <cstdint>
#include <string>

// Reads the whole file into text. False when it cannot be opened or read, or when it holds
// more than maxBytes bytes (text is then unchanged).
bool ReadTextFile_Linux(const std::string& path, uint64_t maxBytes, std::string& text);
