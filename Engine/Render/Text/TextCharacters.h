// TextCharacters: how text is cut into characters and where a line may break, shared by the
// text objects' layout, measuring and paging.
//
// TextUtf8Next decodes one strictly formed UTF-8 sequence and never reads at or past the end it
// is given. TextIsBreakAllowed says whether a line may break between two characters: always
// before white space, never between two characters of one byte otherwise (so Latin text breaks
// only at white space), and between any two other characters except before the closing
// punctuation that may not begin a line or after the opening punctuation that may not end one
// (the rules of Chinese and Japanese text).
//
// Threads: pure functions.
#pragma once

#include "Core/String.h"

#include <cstdint>

enum TextUtf8Result : int32_t {
    eTextUtf8_Ok = 0,
    // The sequence runs past the end.
    eTextUtf8_Truncated = 1,
    eTextUtf8_InvalidLead = 2,
    // A byte after the lead is not of the form 10xxxxxx.
    eTextUtf8_InvalidContinuation = 3,
    // A code written in more bytes than it needs.
    eTextUtf8_Overlong = 4,
    // A surrogate (0xD800 to 0xDFFF) or a code above 0x10FFFF.
    eTextUtf8_OutOfRange = 5,
};

// Decodes the sequence at position (before end): on eTextUtf8_Ok stores its code and moves
// position past it; on any other result leaves both unchanged.
TextUtf8Result TextUtf8Next(const uint8_t*& position, const uint8_t* end, uint32_t& code);

// The character at position (before end) moving position past it: with unicode one UTF-8
// sequence, where an undecodable one is the character 0 and one byte; otherwise one byte.
uint32_t TextNextCharacter(const uint8_t*& position, const uint8_t* end, bool unicode);

// Tab, line feed, carriage return and space.
bool TextIsLineSpace(uint32_t code);

// True when a line may break between character a and the character b that follows it.
bool TextIsBreakAllowed(uint32_t a, uint32_t b);
// The closing punctuation that may not begin a line, and the opening punctuation that may not
// end one (the tables both break rules use).
bool TextMayNotBeginLine(uint32_t code);
bool TextMayNotEndLine(uint32_t code);
// Appends the UTF-8 bytes of code (a code point the decoder accepts, or 0) to out.
void TextAppendUtf8(String& out, uint32_t code);
