/*
 * Routes a text look-up from the installed hook to FindText, which picks a search by the handle's
 * resource type: a dialog tree's nodes by Symbol, or a legacy resource's texts by string. Both
 * searches write the output only on a match, so a false return leaves the caller's string as it
 * was.
 */
#include "GameEngine/Dialog/DialogTextSource.h"

#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Render/Text/DialogTextHook.h"
#include "Meta/Reflection/MetaClassDescription.h"

namespace {

bool FindTreeText(const Dlg& dialog, Symbol name, String& text) {
    for (int32_t index = 0; index < dialog.GetNumNodes(); ++index) {
        // The kind is tested along with the name, so a node of another kind that shares the name
        // is passed over; Dlg::FindNodeByName could return that node instead.
        const auto* node = dynamic_cast<const DlgNodeText*>(dialog.GetNode(index));
        if (node != nullptr && node->mName == name) {
            text = node->mLangResProxy.GetText(true);
            return true;
        }
    }
    return false;
}

bool FindLegacyText(const DialogResource& resource, const DialogNodeName& name, String& text) {
    DialogText* found = name.GetText() != nullptr ? resource.FindText(*name.GetText()) : nullptr;
    if (found == nullptr) {
        return false;
    }
    text = found->GetLangResProxy().GetText(true);
    return true;
}

} // namespace

void DialogTextSource::Install() {
    DialogTextHook::Install(&DialogTextSource::FindText);
    DialogTextHook::InstallMarkupStrip(&DlgStripTextMarkup);
}

bool DialogTextSource::FindText(const HandleBase& dialog, const DialogNodeName& name, String& text) {
    if (dialog.IsEmpty() || !dialog.EnsureLoaded()) {
        return false;
    }
    // Each branch holds a lock for the look-up, so the resource cannot be unloaded under it.
    MetaClassDescription* type = dialog.GetTypeDescription();
    // Descriptions are compared by address, so only these exact types match, not ones derived from
    // them.
    if (type == GetMetaClassDescription<Dlg>()) {
        const HandleLock<Dlg> tree(dialog);
        return tree.GetObject() != nullptr && FindTreeText(*tree.GetObject(), name.GetSymbol(), text);
    }
    if (type == GetMetaClassDescription<DialogResource>()) {
        const HandleLock<DialogResource> resource(dialog);
        return resource.GetObject() != nullptr && FindLegacyText(*resource.GetObject(), name, text);
    }
    return false;
}
