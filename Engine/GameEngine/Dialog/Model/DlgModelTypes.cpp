/*
 * Builds the reflected descriptions of the dialog model in one pass and connects the model to the
 * localization code through function pointers. The table holds one getter per type, and
 * registration calls them in order before the class family builds its own descriptions. The hooks
 * let the language code ask about dialogs without calling the model by name. Shutdown empties the
 * note categories and leaves the hooks installed.
 */
#include "GameEngine/Dialog/Model/DlgModelTypes.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Dialog/DialogInstanceID.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Model/DlgSystemSettings.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/Handles/HandleDescriptions.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
// Holds addresses only: taking them instantiates each getter but builds nothing until
// RegisterDialogModelTypes calls it. A new reflected model type, or a new container used by a
// member, gets its start-up registration by an entry here.
constexpr DescriptionGetter kDialogModelTypes[] = {
    &GetMetaClassDescription<DlgObjID>,
    &GetMetaClassDescription<DlgObjIDOwner>,
    &GetMetaClassDescription<DlgNodeLink>,
    &GetMetaClassDescription<DlgChainHead>,
    &GetMetaClassDescription<DlgObjectProps>,
    &GetMetaClassDescription<DlgObjectPropsOwner>,
    &GetMetaClassDescription<DlgDownstreamVisibilityConditions>,
    &GetMetaClassDescription<DlgVisibilityConditions>,
    &GetMetaClassDescription<DlgVisibilityConditionsOwner>,
    &GetMetaClassDescription<DlgCondition>,
    &GetMetaClassDescription<DlgConditionSet>,
    &GetMetaClassDescription<DlgNodeCriteria>,
    &GetMetaClassDescription<DlgNode>,
    &GetMetaClassDescription<DlgChild>,
    &GetMetaClassDescription<DlgChildSet>,
    &GetMetaClassDescription<LanguageResProxy>,
    &GetMetaClassDescription<DlgLine>,
    &GetMetaClassDescription<DlgLineCollection>,
    &GetMetaClassDescription<Note::Entry>,
    &GetMetaClassDescription<Note>,
    &GetMetaClassDescription<NoteCollection>,
    &GetMetaClassDescription<NoteCategory>,
    &GetMetaClassDescription<DlgNodeExchange::Entry>,
    &GetMetaClassDescription<DlgObjectPropsMap::GroupDefinition>,
    &GetMetaClassDescription<DlgObjectPropsMap>,
    &GetMetaClassDescription<DlgSystemSettings>,
    &GetMetaClassDescription<Handle<DlgSystemSettings>>,
    &GetMetaClassDescription<DlgFolder>,
    &GetMetaClassDescription<Dlg>,
    &GetMetaClassDescription<Handle<Dlg>>,
    &GetMetaClassDescription<Chore>,
    &GetMetaClassDescription<Handle<Chore>>,
    &GetMetaClassDescription<K4Texture>,
    // The dialog-instance record that line controllers carry (either dialog system).
    &GetMetaClassDescription<DialogInstanceID>,
    &GetMetaClassDescription<Handle<K4Texture>>,
    // The containers the members and the model's interfaces use.
    &GetMetaClassDescription<DCArray<Ptr<DlgNode>>>,
    &GetMetaClassDescription<DCArray<Ptr<DlgFolder>>>,
    &GetMetaClassDescription<DCArray<Ptr<DlgChild>>>,
    &GetMetaClassDescription<DCArray<Ptr<DlgChildSet>>>,
    &GetMetaClassDescription<DCArray<Ptr<DlgCondition>>>,
    &GetMetaClassDescription<DCArray<Ptr<DlgNodeClassInfo>>>,
    &GetMetaClassDescription<DCArray<Ptr<DlgChildClassInfo>>>,
    &GetMetaClassDescription<Map<int, Ptr<DlgNodeClassInfo>>>,
    &GetMetaClassDescription<DCArray<Ptr<DlgObjectPropsMap::GroupDefinition>>>,
    &GetMetaClassDescription<DCArray<Ptr<Note::Entry>>>,
    &GetMetaClassDescription<DCArray<DlgObjID>>,
    &GetMetaClassDescription<DCArray<DlgNodeExchange::Entry>>,
    &GetMetaClassDescription<DCArray<Handle<PropertySet>>>,
    &GetMetaClassDescription<DCArray<String>>,
    &GetMetaClassDescription<DCArray<int>>,
    &GetMetaClassDescription<Map<Symbol, Ptr<DlgChildSet>>>,
    &GetMetaClassDescription<Map<int, Symbol>>,
    &GetMetaClassDescription<Map<int, bool>>,
    &GetMetaClassDescription<Map<int, Ptr<Note>>>,
    &GetMetaClassDescription<Map<int, DlgLine>>,
    &GetMetaClassDescription<Map<String, NoteCategory>>,
    &GetMetaClassDescription<Map<String, String>>,
    &GetMetaClassDescription<Map<DlgObjID, int, DlgObjIDLess>>,
    &GetMetaClassDescription<Set<DlgObjID, DlgObjIDLess>>,
    &GetMetaClassDescription<Set<int>>,
    &GetMetaClassDescription<Set<Symbol>>,
    &GetMetaClassDescription<Set<Ptr<DlgChild>>>,
    &GetMetaClassDescription<Set<Ptr<DlgChildSet>>>,
    &GetMetaClassDescription<Set<DlgObjectPropsMap::GroupDefinition>>,
};

} // namespace

// The returned descriptions are dropped, since the calls are made for their effect of building
// them. BuildDescriptions comes last, when the table's entries, DlgNode, DlgChild and DlgChildSet
// among them, have been through their getters.
void RegisterDialogModelTypes() {
    for (DescriptionGetter getter : kDialogModelTypes) {
        getter();
    }
    DlgClassFamily::BuildDescriptions();
}

namespace DlgModel {
namespace {

// Takes an untyped handle because the hook's caller knows nothing of Dlg; the typed copy made here
// gives access to the dialog. Asking may load the dialog. Null means either that the load failed
// or that there is no object behind the handle, so the caller must be ready for it.
LanguageDB* DialogLanguageDB(const HandleBase& handle) {
    Handle<Dlg> dialog(handle);
    if (!dialog.EnsureLoaded()) {
        return nullptr;
    }
    Dlg* object = dialog.GetObject();
    return object != nullptr ? object->GetLanguageDB() : nullptr;
}

} // namespace

// Writes through a reference to the shared hook table, so the change is seen by whoever calls
// LocalizationHooks::Get. Running it twice stores the same three pointers again.
void InstallHooks() {
    LocalizationHooks::Hooks& hooks = LocalizationHooks::Get();
    hooks.mpIs20SystemEnabled = &Dlg::Is20SystemEnabled;
    hooks.mpGetDialogLangDB = &DialogLanguageDB;
    hooks.mpUpdateLanguageDatabases = &Dlg::SetLanguageForAll;
}

// Touches the note categories alone; dialogs and descriptions are not released here.
void Shutdown() {
    DlgNoteCategories::Clear();
}

} // namespace DlgModel
