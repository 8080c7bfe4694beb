/*
 * Picks the deciding locale variable and splits its value into a lower-case language and an
 * upper-case territory. Both outputs are cleared first, so whatever cannot be recognised stays
 * empty; a bad territory does not discard the language. Letters are tested and converted by ASCII
 * ranges, independent of the process's locale.
 */
#include "PlatformLocale_Linux.h"

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

void PlatformLocale_Linux::ParseLocaleName(const std::string& name, std::string& language,
                                           std::string& territory) {
    language.clear();
    territory.clear();
    // The codeset and the modifier say nothing about language or territory.
    const std::string base = name.substr(0, name.find_first_of(".@"));
    const size_t separator = base.find('_');
    // Without '_' separator is npos, and substr then takes the whole base. "de_at.UTF-8" has the
    // base "de_at" and gives "de" and "AT".
    const std::string languagePart = base.substr(0, separator);
    if (languagePart.size() < 2 || languagePart.size() > 3) {
        return; // also "C" and "POSIX"
    }
    for (char c : languagePart) {
        if (!IsAsciiLetter(c)) {
            return;
        }
    }
    for (char c : languagePart) {
        language += AsciiLower(c);
    }
    if (separator == std::string::npos) {
        return;
    }
    const std::string territoryPart = base.substr(separator + 1);
    if (territoryPart.size() != 2 || !IsAsciiLetter(territoryPart[0]) || !IsAsciiLetter(territoryPart[1])) {
        return; // a language without a territory we can name
    }
    territory += AsciiUpper(territoryPart[0]);
    territory += AsciiUpper(territoryPart[1]);
}

void PlatformLocale_Linux::GetLanguageAndTerritory(std::string& language, std::string& territory) {
    language.clear();
    territory.clear();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value;
        if (mEnvironment.GetVariable(variable, value) && !value.empty()) {
            ParseLocaleName(value, language, territory);
            // Stops even if the name yielded nothing: LC_ALL=C hides LANG=de_DE and leaves both
            // outputs empty.
            return;
        }
    }
}
