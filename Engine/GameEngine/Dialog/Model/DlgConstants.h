// Text constants of the dialog-tree system that other subsystems read: the legacy dialogs'
// run-time logic set, the name under which a legacy dialog instance's id is attached to an
// object owner, and the braces that open and close a marked span inside a line of text. The
// dialog-tree code itself never reads them; they live here so that every reader spells them
// alike.
//
// Lifetime: constant texts with static storage; nothing writes them.
#pragma once

namespace DlgConstants {

// The memory-cache property set of the legacy dialogs' run-time logic state.
inline constexpr const char kRuntimeDialogLogicSet[] = "runtime_dialog_logic.prop";
// The name (compared as a Symbol) of the dialog-instance data attached to an object owner.
inline constexpr const char kDialogInstanceDataName[] = "dialog_instance";
// The delimiters of a marked span in a line of text.
inline constexpr const char kSpanOpenDelimiter[] = "{";
inline constexpr const char kSpanCloseDelimiter[] = "}";

} // namespace DlgConstants
