// DialogTextSource: what the text objects and overlay texts show when they name dialog text. A
// dialog tree answers the localized text of its first Text node of the given name; a legacy
// dialog resource answers the localized text of its first text, in the order of its text list,
// whose name matches the name's text without regard to case (a name known only by its Symbol
// finds none). Anything else (an unloadable handle, no such
// node or text, a node of another kind) answers nothing, so the caller shows its own text.
//
// The text objects live beneath the dialog code and reach it only through DialogTextHook;
// Install points that hook (and its markup stripping) here. Start-up calls it once, after the
// dialog types are registered.
//
// Threads: main thread only.
#pragma once

#include "Core/String.h"
#include "GameEngine/Render/Text/DialogTextHook.h"
#include "Meta/Handles/Handle.h"

class DialogTextSource {
public:
    static void Install();
    // The lookup Install installs: dialog is a Handle<Dlg> or a Handle<DialogResource>.
    static bool FindText(const HandleBase& dialog, const DialogNodeName& name, String& text);
};
