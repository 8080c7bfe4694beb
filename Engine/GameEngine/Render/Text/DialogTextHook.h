// DialogTextHook: the one way text objects and overlays get the localized text of a dialog
// node. The dialog code installs the lookup (and the strip of a dialog tree's markup); until it does (and
// whenever it answers nothing) a node has no text, and callers show their own text or none.
//
// Threads: installed on the main thread at start-up, asked on the main thread.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"

// Removes the markup a dialog tree's texts carry for their authors (bracketed spans).
using DialogTextMarkupStrip = void (*)(String& text);

// The name of a dialog's text node as the caller knows it: always its Symbol, and its text when
// the caller keeps the text (text objects do; an overlay's data keeps only the Symbol). A dialog
// tree matches its nodes by the Symbol; a legacy dialog resource matches its texts by the text,
// so a name known only as a Symbol finds no legacy text.
//
// Lifetime: refers to the caller's String, so it lives no longer than the call it is made for.
class DialogNodeName {
public:
    explicit DialogNodeName(Symbol symbol) : mSymbol(symbol) {}
    explicit DialogNodeName(const String& text) : mSymbol(text), mpText(&text) {}

    Symbol GetSymbol() const { return mSymbol; }
    // Null when only the Symbol is known.
    const String* GetText() const { return mpText; }

private:
    Symbol mSymbol;
    const String* mpText = nullptr;
};

// Writes the localized text of the text node named name in dialog into text and answers true;
// false (text untouched) when there is no such text node. dialog is a dialog resource handle
// of either dialog class.
using DialogNodeTextLookup = bool (*)(const HandleBase& dialog, const DialogNodeName& name, String& text);

class DialogTextHook {
public:
    // null restores the lookup that answers no text.
    static void Install(DialogNodeTextLookup lookup);
    static bool FindNodeText(const HandleBase& dialog, const DialogNodeName& name, String& text);
    // null restores the strip that leaves the text as it is.
    static void InstallMarkupStrip(DialogTextMarkupStrip strip);
    static void StripNodeMarkup(String& text);
};
