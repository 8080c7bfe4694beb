// The engine program's entry point on Linux. The game loop does not exist yet: the program
// says so and ends.
#include "CrashHandler.h"

#include <cstdio>

int main(int, char**) {
    // First of all, so that a crash anywhere after this leaves a dump.
    CrashHandler::Install();
    std::fputs("engine: built; the game loop is not part of this build yet, so no game runs.\n", stdout);
    return 0;
}
