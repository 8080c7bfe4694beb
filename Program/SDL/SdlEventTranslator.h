// SdlEventTranslator: turns SDL's events into the engine's window messages (the same records
// the headless back end posts), so that the pump, the window's message map and the play mode
// run unchanged over SDL.
//
//   key down/up        WM_KEYDOWN/WM_KEYUP, WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held; wParam
//                      the US virtual key, lParam the set-1 scan code and SDL's repeat flag
//   button down/up     WM_xBUTTONDOWN/UP; a left, right or middle press with an even click
//                      count is that button's double-click message
//   wheel              WM_MOUSEWHEEL, 120 a notch
//   motion, leave      WM_MOUSEMOVE (client pixels), WM_MOUSELEAVE
//   focus              gained: WM_ACTIVATEAPP 1 then WM_ACTIVATE 1; lost: WM_ACTIVATE 0 then
//                      WM_ACTIVATEAPP 0
//   size, close        WM_SIZE, WM_CLOSE
//   resized            WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE (SDL's size change from outside, which
//                      SDL follows with the size change itself): a user's resize ends there,
//                      so the window size is kept and the back buffer follows; nothing while
//                      the window is fullscreen
//   moved              WM_ENTERSIZEMOVE, WM_MOVE, WM_EXITSIZEMOVE (the position is saved and
//                      pauses stay balanced)
//
// Events of other windows (the text-entry dialog's) and events without a window message are
// left out.
//
// Threads: the thread that pumps SDL's events (it asks SDL whether the window is fullscreen).
#pragma once

#include "GameEngine/Application/PlatformApplication.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

// Appends the messages of event (for the window with id windowId) to out.
void TranslateSdlEvent(const SDL_Event& event, uint32_t windowId, std::vector<PlatformMessage>& out);
