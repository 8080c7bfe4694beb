// Replacement of texts inside a String and removal of marked spans. Everything works on
// bytes; the case-insensitive forms fold only the ASCII letters.
//
// Whole words: the identifier bytes are a to z, A to Z, 0 to 9 and "_" (the Ex forms add
// extra bytes). An occurrence of the word is not whole when the word ends with an
// identifier byte and the byte after the occurrence is one too; such an occurrence and the
// identifier bytes that follow it are passed over. The byte before an occurrence is not
// examined, so only the end of a word is tested.
//
// Marked spans (String::RemoveDelimitedSpans): each span from an open marker to the next
// close marker, both included, is erased; with collapsing, the blanks around a span are
// reduced so that the span and its blanks leave one blank, or two after a full stop.
//
// The String members ReplaceAll, RemoveDelimitedSpans, StripSquareBracketed,
// StripCurlyBracketed and StripBracketedText (declared in String.h) are defined here.
//
// Threads: re-entrant over caller data.
#pragma once

#include "Core/String.h"

// text with every case-insensitive occurrence of from replaced by to, searching on after each
// inserted text. An empty from replaces nothing.
String StringReplaceAllNoCase(const String& text, const String& from, const String& to);

// text with every whole-word occurrence of word replaced by replacement. An empty word
// replaces nothing.
String StringReplaceWholeWord(const String& text, const String& word, const String& replacement);
// The same with the bytes of extraIdentifierBytes (null counts as empty) counted as
// identifier bytes.
String StringReplaceWholeWordEx(const String& text, const String& word, const String& replacement,
                                const char* extraIdentifierBytes);

// True when text holds an occurrence of word that StringReplaceWholeWord would replace.
bool StringContainsWholeWord(const String& text, const String& word);
bool StringContainsWholeWordEx(const String& text, const String& word, const char* extraIdentifierBytes);
