// The process-wide switches and small utilities of the dialog-tree system: whether the
// dialog-tree ("2.0") system or the legacy dialogs run, the default blocking mode of new Script
// nodes, the choice-presentation property set and its parent preference, and the text helpers
// the dialog script functions share.
//
// The system version is read once per process from the int32 key "Dialog System Version" of
// "dialog_system_info.prop" (2: the dialog-tree system; anything else, or no file: the legacy
// system) unless Enable20System forced it first; nothing sets it back, so the answer survives
// an engine restart within the process.
//
// Threads: main thread; the cached version and the blocking default are plain statics.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

namespace DlgSystem {

inline constexpr const char kSystemInfoName[] = "dialog_system_info.prop";
inline constexpr const char kSystemVersionKey[] = "Dialog System Version";
// The dialog-tree system's version value.
inline constexpr int32_t kVersion20 = 2;

bool Is20SystemEnabled();
// With true, makes the cached version 2; false does nothing (the system never turns off).
void Enable20System(bool enable);
// The cached version: -1 before the first query, then 1 or 2.
int32_t GetCachedVersion();
// Tests only: forget the cached version, so the next query reads the file again.
void ResetCachedVersionForTesting();

void SetScriptNodeBlockingDefault(bool blocking);
bool GetScriptNodeBlockingDefault();

} // namespace DlgSystem

// The handle of "module_dlg_choice_presentation.prop".
Handle<PropertySet> DlgGetChoicePresentationProps();
// The callback of the preference "Choice Presentation Properties": the set that preference
// names becomes the presentation set's only parent (when it is a loaded property set).
void DlgOnChoicePresentationPropsChanged();

// Removes "[...]" then "{...}" spans with the blanks around them beyond one (two after a "."),
// then trims white space.
void DlgStripTextMarkup(String& text);
// The texts enclosed between open and close markers, in order.
void DlgFindEnclosedTexts(const String& text, DCArray<String>& out, const char* open, const char* close);
