// PlatformUrlOpener through the desktop's opener program (xdg-open), started with an
// argument vector and no shell, so nothing in the address is ever interpreted as a command,
// and with the caller's environment less the engine's secret-key settings.
// The program runs on its own; a small detached thread collects its exit so that no finished
// process is left behind. Which addresses may be opened at all is the caller's decision.
//
// Threads: any thread.
#pragma once

#include "PlatformServices.h"

#include <utility>

class PlatformUrlOpener_Linux final : public PlatformUrlOpener {
public:
    // program: the opener, found through PATH unless it holds a '/'.
    explicit PlatformUrlOpener_Linux(std::string program = "xdg-open") : mProgram(std::move(program)) {}

    void Open(const char* url) override;

private:
    const std::string mProgram;
};
