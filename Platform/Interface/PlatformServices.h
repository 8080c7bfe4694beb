// The platform object's view of the machine: the outside sources it reads (environment,
// folders, locale, machine data, the stored settings, the name resolver) and the system
// services it calls (message boxes, the web browser, launched programs), each a small
// interface. Platform/Linux implements them over the system; Platform/Headless has doubles
// that answer from tables and the forms a program without a window uses. The platform object
// takes them bundled in a PlatformServices record, so tests and headless runs choose every
// source.
//
// Texts are UTF-8 in std::string: these interfaces sit beneath the engine's own types.
//
// Lifetime: the services outlive the platform object that uses them. Threads: the name
// resolver is called from the network monitor's thread and must allow that; a launcher calls
// its exit handlers from threads of its own; everything else is called from the main thread.
#pragma once

#include "StoreClients.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The process's environment variables.
class PlatformEnvironment {
public:
    virtual ~PlatformEnvironment() = default;
    // True with the value when the variable is set (also when it is set to the empty text).
    virtual bool GetVariable(const char* name, std::string& value) const = 0;
};

// The user's folders and the few file-system operations on folders the platform object needs.
class PlatformFolders {
public:
    virtual ~PlatformFolders() = default;
    // The user's documents folder, without a trailing '/'; false when none is known.
    virtual bool GetDocumentsFolder(std::string& path) = 0;
    // The user's configuration folder, without a trailing '/'; false when none is known.
    virtual bool GetConfigFolder(std::string& path) = 0;
    // The process's working directory, without a trailing '/' (except for the root "/").
    virtual bool GetWorkingDirectory(std::string& path) = 0;
    // Makes one folder (its parent must exist); true when the folder exists afterwards.
    virtual bool MakeDirectory(const std::string& path) = 0;
    // Adds the names of the folders directly inside path, leaving out hidden ones (names
    // beginning with '.') and anything reached through a symbolic link. False when the folder
    // cannot be read.
    virtual bool ListSubfolders(const std::string& path, std::vector<std::string>& names) = 0;
};

// The language and territory the user chose for messages.
class PlatformLocale {
public:
    virtual ~PlatformLocale() = default;
    // The ISO 639 language code (lower case) and the ISO 3166 territory code (upper case, empty
    // when the locale names none). Both empty when the locale names no language.
    virtual void GetLanguageAndTerritory(std::string& language, std::string& territory) = 0;
};

// What the machine is: its identifier, system, processor and name.
class PlatformMachine {
public:
    virtual ~PlatformMachine() = default;
    // The machine's identifier as 32 lower-case hexadecimal digits; false when none is
    // available. The identifier is private to the machine: callers derive their own value
    // from it and never show, store or send it.
    virtual bool GetMachineId(std::string& id) = 0;
    // The operating system's display name, such as "Debian GNU/Linux 12 (bookworm)".
    virtual std::string GetSystemName() = 0;
    // The kernel's release text; empty when unknown.
    virtual std::string GetKernelRelease() = 0;
    // The processor architecture as the kernel names it ("x86_64", "i686", "aarch64", ...).
    virtual std::string GetArchitecture() = 0;
    // The processor's model name; empty when unknown.
    virtual std::string GetProcessorName() = 0;
    // The machine's host name; empty when unknown.
    virtual std::string GetHostName() = 0;
    // Logical processors available; at least 1.
    virtual int32_t GetProcessorCount() = 0;
};

// String values stored for the user under named subkeys. Subkey and value names compare
// without regard to ASCII letter case.
class PlatformRegistryStore {
public:
    virtual ~PlatformRegistryStore() = default;
    // Stores the value; false (and nothing changed) when it cannot be stored.
    virtual bool SetString(const std::string& subkey, const std::string& valueName,
                           const std::string& value) = 0;
    // True with the value when it is stored; value is unchanged otherwise.
    virtual bool GetString(const std::string& subkey, const std::string& valueName, std::string& value) = 0;
};

// Host-name lookup. Called from the network monitor's thread.
class PlatformNameResolver {
public:
    virtual ~PlatformNameResolver() = default;
    // True when the host name resolves to at least one stream-socket address.
    virtual bool Resolve(const char* hostName) = 0;
};

// Messages the player must see and acknowledge.
class PlatformMessageBox {
public:
    virtual ~PlatformMessageBox() = default;
    // Shows the text under the caption and returns once it was acknowledged.
    virtual void Show(const char* caption, const char* text) = 0;
};

// Opening web pages in the user's browser.
class PlatformUrlOpener {
public:
    virtual ~PlatformUrlOpener() = default;
    // Hands the address to the system's opener without waiting for it; failures are ignored.
    virtual void Open(const char* url) = 0;
};

// Starting programs of the game's own for a script, and reporting their end. Off unless the
// user switched it on for the process (an environment variable; never game data or
// preferences), since a game's scripts could otherwise run any program on the machine.
class PlatformProcessLauncher {
public:
    using ExitHandler = std::function<void(int32_t exitCode)>;
    virtual ~PlatformProcessLauncher() = default;
    // Starts arguments[0] (relative to folder, or absolute) with arguments as its argument
    // vector, no shell, the caller's environment (less the engine's secret-key settings) and
    // working directory and only the three standard descriptors, when launching is switched on and the
    // program, links followed, is an executable file inside folder. True when it started: onExit then runs
    // exactly once, on a thread of the launcher's, with the exit code (1 when the program did not exit by
    // itself), after the process was collected. False otherwise, and onExit never runs.
    virtual bool Launch(const std::string& folder, const std::vector<std::string>& arguments,
                        const ExitHandler& onExit) = 0;
};

// The store client libraries (StoreClients.h) the process may load. A load returns the library
// object when the library is present and null when it is not; destroying the object frees the
// library. The engine loads each at most once per process and only through this service,
// never by a file name of its own.
class PlatformStoreLibraries {
public:
    virtual ~PlatformStoreLibraries() = default;
    virtual std::unique_ptr<SteamClientLibrary> LoadSteam() = 0;
    virtual std::unique_ptr<GogClientLibrary> LoadGog() = 0;
    virtual std::unique_ptr<RailClientLibrary> LoadRail() = 0;
};

// The services one platform object uses; a null service counts as unavailable.
struct PlatformServices {
    PlatformFolders* mpFolders = nullptr;
    PlatformLocale* mpLocale = nullptr;
    PlatformMachine* mpMachine = nullptr;
    PlatformRegistryStore* mpRegistry = nullptr;
    PlatformNameResolver* mpResolver = nullptr;
    PlatformMessageBox* mpMessageBox = nullptr;
    PlatformUrlOpener* mpUrlOpener = nullptr;
    PlatformProcessLauncher* mpProcessLauncher = nullptr;
    PlatformStoreLibraries* mpStoreLibraries = nullptr;
};
