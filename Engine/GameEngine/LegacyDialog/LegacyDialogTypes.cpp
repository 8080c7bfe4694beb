#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/LegacyDialog/DialogBranchInstance.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "Meta/Handles/HandleDescriptions.h"

// The parsed commands of one line, as the exchange's line preparation keeps them: described as a
// value with the array's own object functions, no members and no operations.
ENGINE_TYPE_NAME(ActingCommandSequence);

namespace {
constexpr MetaObjectFunctions SequenceObjectFunctions() {
    MetaObjectFunctions table = MetaObjectFunctionsFor<ActingCommandSequence>::kTable;
    table.mpCastToConcreteObject = nullptr;
    return table;
}
constexpr MetaObjectFunctions kSequenceObjectFunctions = SequenceObjectFunctions();
} // namespace

template <>
struct MetaClassFiller<ActingCommandSequence> {
    static void Fill(MetaClassBuilder<ActingCommandSequence>& builder) {
        builder.ObjectFunctions(&kSequenceObjectFunctions);
    }
};

namespace {

using DescriptionGetter = MetaClassDescription* (*)();
constexpr DescriptionGetter kLegacyDialogTypes[] = {
    // The resource, its handle and its element classes.
    &GetMetaClassDescription<DialogBase>,
    &GetMetaClassDescription<DialogLine>,
    &GetMetaClassDescription<DialogText>,
    &GetMetaClassDescription<DialogExchange::ExchangeElem>,
    &GetMetaClassDescription<DialogExchange>,
    &GetMetaClassDescription<DialogItem>,
    &GetMetaClassDescription<DialogBranch>,
    &GetMetaClassDescription<DialogDialog>,
    &GetMetaClassDescription<DialogResource>,
    &GetMetaClassDescription<Handle<DialogResource>>,
    // The resource's element maps.
    &GetMetaClassDescription<Map<int32_t, Ptr<DialogDialog>>>,
    &GetMetaClassDescription<Map<int32_t, Ptr<DialogBranch>>>,
    &GetMetaClassDescription<Map<int32_t, Ptr<DialogItem>>>,
    &GetMetaClassDescription<Map<int32_t, Ptr<DialogExchange>>>,
    &GetMetaClassDescription<Map<int32_t, Ptr<DialogLine>>>,
    &GetMetaClassDescription<Map<int32_t, Ptr<DialogText>>>,
    // Element lists gathered on the fly, an exchange's entries and the prepared lines.
    &GetMetaClassDescription<DCArray<Ptr<DialogItem>>>,
    &GetMetaClassDescription<DCArray<Ptr<DialogText>>>,
    &GetMetaClassDescription<DCArray<Ptr<DialogBranch>>>,
    &GetMetaClassDescription<DCArray<Ptr<DialogDialog>>>,
    &GetMetaClassDescription<DArray<DialogExchange::ExchangeElem>>,
    &GetMetaClassDescription<DialogExchange::LineInfo>,
    &GetMetaClassDescription<DCArray<DialogExchange::LineInfo>>,
    &GetMetaClassDescription<ActingCommandSequence>,
    &GetMetaClassDescription<DCArray<ActingCommandSequence>>,
    // The running side: the manager's instance and request maps, a dialog instance's dialog
    // instances and background chores, the dialog interface's timed texts.
    &GetMetaClassDescription<DialogInstance*>,
    &GetMetaClassDescription<Map<int32_t, DialogInstance*>>,
    &GetMetaClassDescription<DialogManager::Pending>,
    &GetMetaClassDescription<Map<int32_t, DialogManager::Pending>>,
    &GetMetaClassDescription<DialogDialogInstance*>,
    &GetMetaClassDescription<Map<String, DialogDialogInstance*>>,
    &GetMetaClassDescription<DialogInstance::BGChoreState>,
    &GetMetaClassDescription<Map<Symbol, DialogInstance::BGChoreState>>,
    &GetMetaClassDescription<DCArray<Ptr<TimedText>>>,
};

} // namespace

namespace LegacyDialogTypes {

void RegisterLegacyDialogTypes() {
    for (DescriptionGetter getter : kLegacyDialogTypes) {
        getter();
    }
}

void CreateLegacyDialogDefaultProps() {
    CreateDefaultElementPropertySets();
}

} // namespace LegacyDialogTypes
