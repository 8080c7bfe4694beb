/*
 * Forwards node text lookups and markup stripping to two installed function pointers shared by the
 * whole program; without a lookup, or for an empty dialog handle, FindNodeText answers false and
 * leaves text untouched.
 */
#include "GameEngine/Render/Text/DialogTextHook.h"

namespace {

DialogNodeTextLookup gLookup = nullptr;
DialogTextMarkupStrip gStrip = nullptr;

} // namespace

void DialogTextHook::Install(DialogNodeTextLookup lookup) {
    gLookup = lookup;
}

bool DialogTextHook::FindNodeText(const HandleBase& dialog, const DialogNodeName& name, String& text) {
    if (gLookup == nullptr || dialog.IsEmpty()) {
        return false;
    }
    return gLookup(dialog, name, text);
}

void DialogTextHook::InstallMarkupStrip(DialogTextMarkupStrip strip) {
    gStrip = strip;
}

void DialogTextHook::StripNodeMarkup(String& text) {
    if (gStrip != nullptr) {
        gStrip(text);
    }
}
