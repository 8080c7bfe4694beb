/*
 * Translates between SDL scan codes and set-1 codes through one table built at compile time and
 * indexed by the SDL code. The forward direction is a bounds-checked lookup, the backward one a
 * search of the same table from its start. Several keys share a set-1 code because the extended
 * prefix is left out, so going there and back may end on a different key.
 */
#include "SdlKeyTable.h"

#include <SDL.h>

#include <array>

namespace {

// An entry left at 0 means the key has no set-1 code here.
constexpr std::array<uint8_t, 256> kSetOne = [] {
    std::array<uint8_t, 256> table{};
    // Letters A to Z (usage ids 4 to 29).
    const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers letters by alphabet, set 1 by position on the keyboard, so they need a list: A
    // is 0x1E while Q is 0x10.
    for (int i = 0; i < 26; ++i) {
        table[static_cast<size_t>(SDL_SCANCODE_A + i)] = letters[i];
    }
    // Digits 1 to 9, then 0.
    for (int i = 0; i < 10; ++i) {
        // SDL places 0 after 9, as the key row does, so one run covers all ten: 1 gives 0x02 and 0
        // gives 0x0B.
        table[static_cast<size_t>(SDL_SCANCODE_1 + i)] = static_cast<uint8_t>(0x02 + i);
    }
    // F1 to F10, F11, F12, F13 to F23, F24.
    for (int i = 0; i < 10; ++i) {
        table[static_cast<size_t>(SDL_SCANCODE_F1 + i)] = static_cast<uint8_t>(0x3B + i);
    }
    table[SDL_SCANCODE_F11] = 0x57;
    table[SDL_SCANCODE_F12] = 0x58;
    for (int i = 0; i < 11; ++i) {
        // Runs from 0x64 for F13 to 0x6E for F23; F24 does not continue the run and is set by
        // itself.
        table[static_cast<size_t>(SDL_SCANCODE_F13 + i)] = static_cast<uint8_t>(0x64 + i);
    }
    table[SDL_SCANCODE_F24] = 0x76;
    // Bytes are wide enough for these SDL codes; a constant above 255 would not compile in this
    // list.
    const uint8_t rows[][2] = {
        {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_BACKSPACE, 0x0E},
        {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, 0x0D},
        {SDL_SCANCODE_LEFTBRACKET, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
        {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_NONUSHASH, 0x2B},
        {SDL_SCANCODE_SEMICOLON, 0x27},
        {SDL_SCANCODE_APOSTROPHE, 0x28},
        {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_COMMA, 0x33},
        {SDL_SCANCODE_PERIOD, 0x34},
        {SDL_SCANCODE_SLASH, 0x35},
        {SDL_SCANCODE_CAPSLOCK, 0x3A},
        {SDL_SCANCODE_PRINTSCREEN, 0x54},
        {SDL_SCANCODE_SCROLLLOCK, 0x46},
        {SDL_SCANCODE_PAUSE, 0x45},
        {SDL_SCANCODE_INSERT, 0x52},
        {SDL_SCANCODE_HOME, 0x47},
        {SDL_SCANCODE_PAGEUP, 0x49},
        {SDL_SCANCODE_DELETE, 0x53},
        {SDL_SCANCODE_END, 0x4F},
        {SDL_SCANCODE_PAGEDOWN, 0x51},
        {SDL_SCANCODE_RIGHT, 0x4D},
        {SDL_SCANCODE_LEFT, 0x4B},
        {SDL_SCANCODE_DOWN, 0x50},
        {SDL_SCANCODE_UP, 0x48},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
        {SDL_SCANCODE_KP_DIVIDE, 0x35},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_KP_MINUS, 0x4A},
        {SDL_SCANCODE_KP_PLUS, 0x4E},
        {SDL_SCANCODE_KP_ENTER, 0x1C},
        {SDL_SCANCODE_KP_1, 0x4F},
        {SDL_SCANCODE_KP_2, 0x50},
        {SDL_SCANCODE_KP_3, 0x51},
        {SDL_SCANCODE_KP_4, 0x4B},
        {SDL_SCANCODE_KP_5, 0x4C},
        {SDL_SCANCODE_KP_6, 0x4D},
        {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_8, 0x48},
        {SDL_SCANCODE_KP_9, 0x49},
        {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        {SDL_SCANCODE_APPLICATION, 0x5D},
        {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_LALT, 0x38},
        {SDL_SCANCODE_LGUI, 0x5B},
        {SDL_SCANCODE_RCTRL, 0x1D},
        {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_RALT, 0x38},
        {SDL_SCANCODE_RGUI, 0x5C},
    };
    for (const auto& row : rows) {
        table[row[0]] = row[1];
    }
    return table;
}();

} // namespace

// SDL also has codes beyond the table's 256 entries; those and negative ones give 0 instead of
// reading outside it.
uint32_t SetOneScanCodeFromSdl(int32_t sdlScanCode) {
    return sdlScanCode >= 0 && sdlScanCode < static_cast<int32_t>(kSetOne.size())
               ? kSetOne[static_cast<size_t>(sdlScanCode)]
               : 0;
}

// Where keys share a code, the lowest SDL code wins: 0x1C gives Return, not the keypad's Enter,
// and 0x1D gives the left Ctrl. A code with a prefix byte, such as 0xE01C, matches no one-byte
// entry and gives 0.
int32_t SdlScanCodeFromSetOne(uint32_t scanCode) {
    // Zero marks empty entries, so it is not looked up as a key.
    if (scanCode == 0) {
        return 0;
    }
    for (size_t sdl = 0; sdl < kSetOne.size(); ++sdl) {
        if (kSetOne[sdl] == scanCode) {
            return static_cast<int32_t>(sdl);
        }
    }
    return 0;
}
