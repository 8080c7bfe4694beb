// The engine program's entry point on Linux. The game loop does not exist yet: the program
// says so and ends.
#include <cstdio>

int main(int, char**) {
    std::fputs("engine: built; the game loop is not part of this build yet, so no game runs.\n", stdout);
    return 0;
}
