// Kept apart from the window: the X11 headers that SDL's window-manager header pulls in
// define names that clash with the engine's.
#include "SdlKeyboardLayout.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xatom.h>

std::string FirstLayoutOfRulesNames(const char* data, size_t length) {
    // Skip the rules and model fields.
    size_t at = 0;
    for (int field = 0; field < 2; ++field) {
        while (at < length && data[at] != '\0') {
            ++at;
        }
        if (at >= length) {
            return std::string();
        }
        ++at;
    }
    size_t end = at;
    while (end < length && data[end] != '\0' && data[end] != ',') {
        ++end;
    }
    return std::string(data + at, end - at);
}

std::string SdlKeyboardLayoutName(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (window == nullptr) {
        return std::string();
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr) {
        return std::string();
    }
    Display* display = info.info.x11.display;
    const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (property == None) {
        return std::string();
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // At most 1024 32-bit units (4 KiB): the property is a few short names.
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False,
                                          XA_STRING, &type, &format, &count, &remaining, &data);
    std::string layout;
    if (status == Success && data != nullptr && type == XA_STRING && format == 8) {
        layout = FirstLayoutOfRulesNames(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return layout;
#else
    (void)window;
    return std::string();
#endif
}
