// Trimming, removal and escaping of characters in a String, and word counting. All of it
// works on bytes with fixed character sets (no locale): the white space that Trim removes is
// blank, tab, carriage return and line feed; the white space between words also counts
// vertical tab and form feed.
//
// The operations are the String members Trim, TrimTrailingNewlines, RemoveSpaces,
// RemoveChars, SpacesToUnderscores, SanitizeFileName, ToForwardSlashes, ToBackslashes,
// EscapeBackslashes, EscapeQuotes, EscapeSpacesForUrl, StripQualifiers, DropLast and
// CountWords (declared in String.h, defined in StringEdit.cpp). Members change the String in
// place and return it, except DropLast, which returns a new String.
//
// Threads: re-entrant over caller data.
#pragma once

#include "Core/String.h"

// The white space of String::Trim.
inline constexpr char kTrimWhiteSpace[] = " \t\r\n";
