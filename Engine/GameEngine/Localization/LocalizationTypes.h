// The start-up steps of localization and voice, for the application core to call, and the
// registration of the reflected types of this folder.
//
// Order (main thread):
//   RegisterLocalizationTypes         with the type registration of the engine
//   Localization::Initialize          after the project property files (ProjectLanguage.h)
//   OnWindowPreferences(system id)    at the window and tool preferences step
//   Localization::ApplyPreferredLanguage   when the script state is set up
//   OnShutdown                        at shut-down, before the handle cache goes
#pragma once

#include "Core/String.h"

namespace LocalizationTypes {

// Builds the descriptions of the language classes, their handles and containers, VoiceData
// and the declared resource classes.
void RegisterLocalizationTypes();

// Activates the language database the preferences name (when they hold a String under its
// key), then writes systemLanguage (the platform's system-language id) into
// "project_language.prop".
void OnWindowPreferences(const String& systemLanguage);

// Releases the active language database and empties the language registry.
void OnShutdown();

} // namespace LocalizationTypes
