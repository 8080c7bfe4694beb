#include "PlatformMessageBox_Headless.h"

#include <cstdio>
#include <cstring>

void PlatformMessageBox_Headless::Show(const char* caption, const char* text) {
    const char* shown = text != nullptr ? text : "";
    const size_t length = std::strlen(shown);
    // A text that ends its own last line gets no second line end.
    const char* end = length != 0 && shown[length - 1] == '\n' ? "" : "\n";
    std::fprintf(stderr, "%s: %s%s", caption != nullptr ? caption : "", shown, end);
    std::fflush(stderr);
}
