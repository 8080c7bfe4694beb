// The start-up steps of localization and voice, for the application core to call, and the
// registration of the reflected types of this folder.
//
// Order (main thread):
//   RegisterLocalizationTypes         with the type registration of the engine
//   Localization::Initialize          after the project property files (ProjectLanguage.h)
//   (the window-preferences step activates the preferences' language database and writes the
//   platform's language through the hooks start-up installs: LanguageDatabase::SetActive,
//   Localization::SetProjectLanguage)
//   Localization::ApplyPreferredLanguage   when the script state is set up
//   OnShutdown                        at shut-down, before the handle cache goes
#pragma once

#include "Core/String.h"

namespace LocalizationTypes {

// Builds the descriptions of the language classes, their handles and containers, VoiceData
// and the declared resource classes.
void RegisterLocalizationTypes();

// Releases the active language database and empties the language registry.
void OnShutdown();

} // namespace LocalizationTypes
