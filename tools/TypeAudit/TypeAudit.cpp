// type_audit: runs the engine's start-up type registration, as the engine's start-up runs it,
// and prints every listed type that no registered description answers, one stored name a line.
//
//   type_audit [--skip PIECE] FILE...   names to look up, the first word of each line (blank
//                                       lines and lines that start with '#' are skipped)
//   type_audit --pieces                 the names of the registration's pieces
//
// A type is found when the class registry holds a description under the Symbol of its stored
// name, before anything but start-up has run. A name that starts with '.' binds a file extension
// to its class (".imap=InputMapper"): it is found when the registry answers that class for the
// extension (FindByExtension), the way a resource name finds its class, so that a resource class
// whose description only a script function or a first load would build shows up as missing. The
// process runs nothing but the start-up steps up to the type registration: no script function,
// no resource load. --skip leaves one piece of the registration out,
// so that a check of the answer can see it change. Exit status: 0 when the registration ran
// and every file was read (whatever was missing), 2 for a usage error, an unknown piece or a
// file that cannot be read.
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: type_audit [--skip PIECE] FILE...\n       type_audit --pieces\n");
    return 2;
}

// Appends the first word of every line of path that names a type; false when it cannot be read.
bool ReadNames(const char* path, std::vector<std::string>& names) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "type_audit: cannot read %s\n", path);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        const size_t end = line.find_first_of(" \t\r", start);
        names.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return !in.bad();
}

// True when start-up registered the type, or bound the extension to the class, that name lists.
bool IsRegistered(const std::string& name) {
    if (name[0] != '.') {
        return MetaClassDescription::FindByTypeSymbol(Symbol(name.c_str())) != nullptr;
    }
    const size_t equals = name.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string extension = name.substr(1, equals - 1);
    const MetaClassDescription* found = MetaClassDescription::FindByExtension(extension.c_str());
    return found != nullptr &&
           MetaClassDescription::GetTypeNameString(found) == name.substr(equals + 1).c_str();
}

} // namespace

int main(int argc, char** argv) {
    const char* skip = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pieces") == 0 && argc == 2) {
            size_t count = 0;
            const StartupTypeRegistration* pieces = StartupTypeRegistrations::GetAll(count);
            for (size_t piece = 0; piece < count; ++piece) {
                std::printf("%s\n", pieces[piece].mpName);
            }
            return 0;
        }
        if (std::strcmp(argv[i], "--skip") == 0 && i + 1 < argc && skip == nullptr) {
            skip = argv[++i];
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        return Usage();
    }
    std::vector<std::string> names;
    for (const char* file : files) {
        if (!ReadNames(file, names)) {
            return 2;
        }
    }

    // The engine's start-up up to and including its type registration.
    EngineServices::ResetThreadRegistry();
    EngineServices::InitializeAllocators();
    EngineServices::CreateSyncEventPool();
    EngineServices::InitializeThreadRegistry();
    EngineServices::InitializeAddressTable();
    EngineServices::CreateEventLogRegistry();
    EngineServices::RegisterTypes();
    if (!StartupTypeRegistrations::RunAll(skip)) {
        std::fprintf(stderr, "type_audit: no registration piece is named \"%s\" (see --pieces)\n", skip);
        return 2;
    }

    for (const std::string& name : names) {
        if (!IsRegistered(name)) {
            std::printf("%s\n", name.c_str());
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}
