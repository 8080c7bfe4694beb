#include "GameEngine/Dialog/Runtime/DlgRuntimeTypes.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"
#include "GameEngine/Dialog/Runtime/DlgNodeChainContext.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceSequence.h"
#include "Meta/Handles/HandleDescriptions.h"

void RegisterDialogRuntimeTypes() {
    // Slots that name condition instances the set owns itself: the array never deletes one.
    GetMetaClassDescription<DCArray<DlgConditionInstance*>>();
    // Executors are owned by the node instances that run them: the array only names them.
    GetMetaClassDescription<DCArray<Ptr<DlgExecutor>>>();
    GetMetaClassDescription<DCArray<Handle<Chore>>>();
    // The choices a Choices node offers, and a Parallel's elements: the arrays hold counted
    // references, so the last one dropped from an array deletes the instance.
    GetMetaClassDescription<DCArray<Ptr<DlgChoiceInstance>>>();
    GetMetaClassDescription<DCArray<Ptr<DlgNodeInstanceParallel::ElemInstance>>>();
    // What sequences keep in the dialog state between visits: registered before any saved state
    // is read, so a stored element array is recognised by its type name.
    GetMetaClassDescription<DlgNodeInstanceSequence::ElemInstanceData>();
    GetMetaClassDescription<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>();
    GetMetaClassDescription<DlgNodeInstanceParallel::ElemInstanceData>();
    GetMetaClassDescription<DCArray<DlgNodeInstanceParallel::ElemInstanceData>>();
    // The chain contexts by type id, as reflection names the registry's map.
    GetMetaClassDescription<Map<int, Ptr<DlgNodeChainContext>>>();
}
