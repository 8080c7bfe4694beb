// The playing length of a line without a voice, shared by both kinds of language record:
// a silent line may state its length with an acting command "linelength" written between "{"
// and "}" in its text; otherwise the length is estimated from the text.
//
// Threads: main thread (reads the preferences).
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"

namespace LineLength {

// The engine preferences of the estimate (parents searched): the minimum line length in
// seconds (default 1.0) and the seconds per character (default 0.075).
inline constexpr Symbol kMinimumLineLengthKey{0x8527B917537F65C9ull};
inline constexpr Symbol kSecondsPerCharacterKey{0x83CAF72DF8F2EB1Full};
inline constexpr float kDefaultMinimumLineLength = 1.0f;
inline constexpr float kDefaultSecondsPerCharacter = 0.075f;

// Walks the commands of text between "{" and "}" in order, each trimmed and parsed with
// context as its speaker; stops at the first that parses as a parameter command. True with
// length set when that command has a "linelength" above 0.
bool FindLineLengthCommand(const String& text, const String& context, float& length);

// max(minimum line length, seconds per character × the UTF-8 characters of text).
float EstimateFromText(const String& text);

} // namespace LineLength
