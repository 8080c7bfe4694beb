// SdlKeyboardLayout: the name of the keyboard layout the X server's keyboard extension uses
// ("us", "fr", "ru", ...), read from the rules-names property of the root window of the display
// an SDL window is on. Windows of other video drivers (the dummy one, Wayland) have no such
// name: they give "".
//
// Threads: main thread only (SDL's video calls).
#pragma once

#include <cstddef>
#include <string>

struct SDL_Window;

// The first layout named on window's X display; "" when there is none to read.
std::string SdlKeyboardLayoutName(SDL_Window* window);
// The first layout in a rules-names value: NUL-separated rules, model, layouts (a
// comma-separated list), variants and options; "" when the value holds no layout field.
std::string FirstLayoutOfRulesNames(const char* data, size_t length);
