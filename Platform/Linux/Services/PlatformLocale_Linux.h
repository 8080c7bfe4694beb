// PlatformLocale from the POSIX locale variables: the first of LC_ALL, LC_MESSAGES and LANG
// that is set to a non-empty text decides, as it does for the C library's messages. Its
// form is language[_territory][.codeset][@modifier]; "C" and "POSIX" (also with a codeset,
// as in "C.UTF-8") name no language, and so does a language part that is not two or three
// ASCII letters.
//
// The process's locale (setlocale) is never consulted or changed: it is process-wide state
// that other threads may be using.
//
// Threads: any thread; the environment is only read.
#pragma once

#include "PlatformServices.h"

class PlatformLocale_Linux final : public PlatformLocale {
public:
    // environment outlives this object.
    explicit PlatformLocale_Linux(const PlatformEnvironment& environment) : mEnvironment(environment) {}

    void GetLanguageAndTerritory(std::string& language, std::string& territory) override;

    // The language and territory of one locale name.
    static void ParseLocaleName(const std::string& name, std::string& language, std::string& territory);

private:
    const PlatformEnvironment& mEnvironment;
};
