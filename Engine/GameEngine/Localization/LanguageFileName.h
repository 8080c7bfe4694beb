// The number a language record's own file is named after ("1234.wav", "1234.anm"): both kinds
// of language database find a record from the leading decimal digits of such a name.
#pragma once

#include "Core/String.h"

#include <cstdint>

namespace LanguageFileName {

// The leading decimal digits of text as a number; 0 when there are none or when the value
// passes limit (a number no record id can be).
uint32_t LeadingNumber(const String& text, uint32_t limit);

} // namespace LanguageFileName
