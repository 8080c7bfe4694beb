// Helpers of the crash handler tests: the environment variables and register names they use, a
// temporary folder, the working directory and an environment value for a scope, and the entries
// of a folder.
#pragma once

#include "CrashHandler.h"

#include "CrashDumpReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crash_handler_test {

namespace fs = std::filesystem;

constexpr char kFullDumpVariable[] = "CORVANE_ENABLE_FULLDUMP";
// Hands the parent's temporary folder to the re-executed death-test child.
constexpr char kTestFolderVariable[] = "CRASH_HANDLER_TEST_FOLDER";
constexpr char kHookFile[] = "store-hook.txt";

#if defined(__x86_64__)
constexpr uint32_t kElfMachine = 62;
constexpr char kProgramCounter[] = "rip";
constexpr char kStackPointer[] = "rsp";
constexpr char kFaultRegister[] = "cr2";
#elif defined(__aarch64__)
constexpr uint32_t kElfMachine = 183;
constexpr char kProgramCounter[] = "pc";
constexpr char kStackPointer[] = "sp";
constexpr char kFaultRegister[] = "far";
#endif

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "CrashHandlerTest.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            mPath = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!mPath.empty()) {
            std::error_code ignored;
            fs::remove_all(mPath, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

// Makes a folder the working directory for the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : mSaved(fs::current_path()) {
        fs::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(mSaved, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path mSaved;
};

// Sets (or, with null, unsets) an environment variable for the scope.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : mName(name) {
        if (const char* saved = std::getenv(name)) {
            mSaved = saved;
            mHadValue = true;
        }
        Set(value);
    }
    ~EnvironmentValue() { Set(mHadValue ? mSaved.c_str() : nullptr); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(mName.c_str(), value, 1);
        } else {
            unsetenv(mName.c_str());
        }
    }

    std::string mName;
    std::string mSaved;
    bool mHadValue = false;
};

inline std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace crash_handler_test
