/* The program the launching tests start. Its exit code is what the tests read:
 *   probe <n>         exits with n (0 to 255);
 *   probe fds         exits with the number of open descriptors above the three standard ones;
 *   probe argc ...    exits with its argument count, the program's name included;
 *   probe env NAME... exits with the number of the named variables its environment holds;
 *   probe             exits with 0. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "fds") == 0) {
        int open = 0;
        for (int fd = 3; fd < 1024; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) {
                ++open;
            }
        }
        return open;
    }
    if (argc > 1 && strcmp(argv[1], "argc") == 0) {
        return argc;
    }
    if (argc > 1 && strcmp(argv[1], "env") == 0) {
        int set = 0;
        for (int i = 2; i < argc; ++i) {
            set += getenv(argv[i]) != NULL;
        }
        return set;
    }
    return argc > 1 ? atoi(argv[1]) & 0xFF : 0;
}
