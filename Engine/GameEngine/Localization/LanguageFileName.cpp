/*
 * Turns the digits a name starts with into a number, stopping at the first other character:
 * "12ab3" gives 12.
 */
#include "GameEngine/Localization/LanguageFileName.h"

uint32_t LanguageFileName::LeadingNumber(const String& text, uint32_t limit) {
    uint64_t value = 0;
    for (uint64_t i = 0; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the run of
        // digits is.
        if (value > limit) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}
