// PlatformFolders by the desktop conventions of Linux (the XDG base-directory and user-
// directory rules), over an environment the owner chooses, so that tests and headless runs
// point every folder into a place of their own:
// - configuration: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config;
// - documents: $XDG_DOCUMENTS_DIR when it is an absolute path, else the XDG_DOCUMENTS_DIR line
//   of "user-dirs.dirs" in the configuration folder ("$HOME/..." or an absolute path in double
//   quotes, '\' escaping the next character; the last valid line wins), else $HOME/Documents.
// An empty or relative variable counts as unset; without $HOME only absolute settings answer.
// The working directory is the process's unless the owner names one.
//
// Threads: any thread; the environment is only read.
#pragma once

#include "PlatformServices.h"

#include <utility>

class PlatformFolders_Linux : public PlatformFolders {
public:
    // environment outlives this object; workingDirectory, when not empty, is answered in place
    // of the process's.
    explicit PlatformFolders_Linux(const PlatformEnvironment& environment, std::string workingDirectory = {})
        : mEnvironment(environment), mWorkingDirectory(std::move(workingDirectory)) {}

    bool GetDocumentsFolder(std::string& path) override;
    bool GetConfigFolder(std::string& path) override;
    bool GetWorkingDirectory(std::string& path) override;
    bool MakeDirectory(const std::string& path) override;
    bool ListSubfolders(const std::string& path, std::vector<std::string>& names) override;

    // The documents folder named by the text of a "user-dirs.dirs" file, with home for
    // "$HOME"; false when no valid line names it.
    static bool ParseUserDirs(const std::string& text, const std::string& home, std::string& path);

private:
    // The variable's value when it is set to an absolute path, without trailing '/'.
    bool GetAbsoluteVariable(const char* name, std::string& path) const;

    const PlatformEnvironment& mEnvironment;
    const std::string mWorkingDirectory;
};
