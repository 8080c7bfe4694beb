#include "PlatformMessageBox_SDL.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Two threads ending the run at once (the render thread's fatal error and the main thread's)
// must not show their boxes over each other.
std::mutex gShowLock;

} // namespace

void PlatformMessageBox_SDL::Show(const char* caption, const char* text) {
    const char* shownCaption = caption != nullptr ? caption : "";
    const char* shown = text != nullptr ? text : "";
    const size_t length = std::strlen(shown);
    const char* end = length != 0 && shown[length - 1] == '\n' ? "" : "\n";
    std::fprintf(stderr, "%s: %s%s", shownCaption, shown, end);
    std::fflush(stderr);

    std::lock_guard<std::mutex> lock(gShowLock);
    SDL_MessageBoxButtonData button{};
    button.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    button.buttonid = 0;
    button.text = "OK";
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.window = mpParent != nullptr ? mpParent() : nullptr;
    box.title = shownCaption;
    box.message = shown;
    box.numbuttons = 1;
    box.buttons = &button;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "engine: the message box could not be shown: %s\n", SDL_GetError());
        std::fflush(stderr);
    }
}
