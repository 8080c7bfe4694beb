// SdlTextEntryDialog: the text-entry dialog of the SDL back end, a small second window drawn
// with SDL's 2D renderer and a font rasterised by stb_truetype. It shows the prompt, an edit
// field and the OK and Cancel buttons; typing goes through SDL's text input (UTF-8). Tab moves
// the focus between the field and the two buttons, Enter presses the focused button (OK from
// the field), Escape and closing the window cancel. Its events are taken before the game
// window's translation, and keys typed into it carry its own window id, so they never reach
// the game.
//
// Invariant: at most one dialog is open; TextEntry is told when it opens and closes.
//
// Threads: main thread only.
#pragma once

#include "GameEngine/Application/Window/TextEntry.h"

#include <SDL.h>

#include <cstdint>

class SdlTextEntryDialog {
public:
    // The dialog's client size.
    static constexpr int32_t kWidth = 428;
    static constexpr int32_t kHeight = 291;
    static constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // TextEntry's opener: makes the window; false when it cannot.
    static bool Open(const TextEntry::RequestTexts& request);
    // Offers an event to the open dialog; true when it was the dialog's.
    static bool HandleEvent(const SDL_Event& event);
    static bool IsOpen();
    // The dialog window's id; 0 when none is open.
    static uint32_t GetWindowId();
    // The text typed so far.
    static const char* GetText();
    // Draws the dialog into its window (done after every handled event).
    static void Draw();
    // Closes without an answer (the game window goes): as Cancel.
    static void Close();
};
