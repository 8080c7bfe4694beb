// PlatformMessageBox_SDL: the message box of a program with an SDL game window. The caption
// and the text are written to the standard error stream as the headless box writes them, so
// that a log of the run keeps them, and then shown in SDL's modal box over the game window
// with one "OK" button, which Return and Escape press. The call returns when the player
// pressed it. When SDL cannot show a box (no window system answers) the stream's line is all.
//
// Invariant: the parent getter, when given, is callable for the box's whole life; a null
// window it answers shows the box without a parent.
//
// Threads: any thread, one box at a time (SDL's box keeps its own connection to the display).
#pragma once

#include "PlatformServices.h"

struct SDL_Window;

class PlatformMessageBox_SDL final : public PlatformMessageBox {
public:
    using ParentGetter = SDL_Window* (*)();
    explicit PlatformMessageBox_SDL(ParentGetter parent = nullptr) : mpParent(parent) {}

    void Show(const char* caption, const char* text) override;

private:
    ParentGetter mpParent = nullptr;
};
