// The program the end-of-process test starts: it ends through PlatformEndProcess with exit code
// 0, after losing heap blocks when its first argument is "leak". In builds with the leak
// sanitizer, the leak check that end makes turns the lost blocks into the sanitizer's exit code.
#include "PlatformProcess.h"

#include <cstdlib>
#include <cstring>

namespace {

// Allocates blocks and forgets them. Out of line, so that no frame still live at the end holds
// their addresses; several, so that a stale copy in a register cannot hide them all.
__attribute__((noinline)) void LoseBlocks() {
    for (int i = 0; i < 16; ++i) {
        void* volatile block = std::malloc(64);
        (void)block;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "leak") == 0) {
        LoseBlocks();
    }
    PlatformEndProcess(0);
}
