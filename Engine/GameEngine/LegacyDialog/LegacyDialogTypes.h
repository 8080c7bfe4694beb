// The start-up registration of the legacy dialog types: the "dlg" resource and its element
// classes, their handle, maps and arrays, and the element kinds' default property sets.
//
// Order (main thread):
//   RegisterLegacyDialogTypes        with the type registration of the engine
//   CreateLegacyDialogDefaultProps   once the handle cache exists
#pragma once

namespace LegacyDialogTypes {

void RegisterLegacyDialogTypes();
// Registers "Default_Dialog_Dialog.prop" ... "Default_Dialog_Line.prop" in the handle cache, held
// in memory; nothing without a cache.
void CreateLegacyDialogDefaultProps();

} // namespace LegacyDialogTypes
