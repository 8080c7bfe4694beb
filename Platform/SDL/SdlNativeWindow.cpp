// Kept apart from the window: the X11 headers that SDL's window-manager header pulls in
// define names that clash with the engine's.
#include "SdlNativeWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

bool SdlGetX11Window(SDL_Window* window, SdlX11Window& out) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) {
        return false;
    }
    out.mpDisplay = info.info.x11.display;
    out.mWindow = info.info.x11.window;
    out.mVisualId = XVisualIDFromVisual(attributes.visual);
    return true;
#else
    (void)window;
    (void)out;
    return false;
#endif
}
