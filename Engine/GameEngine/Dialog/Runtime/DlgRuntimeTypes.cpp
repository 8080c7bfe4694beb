#include "GameEngine/Dialog/Runtime/DlgRuntimeTypes.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"
#include "GameEngine/Dialog/Runtime/DlgExecutor.h"
#include "Meta/Handles/HandleDescriptions.h"

void RegisterDialogRuntimeTypes() {
    // Slots that name condition instances the set owns itself: the array never deletes one.
    GetMetaClassDescription<DCArray<DlgConditionInstance*>>();
    // Executors are owned by the node instances that run them: the array only names them.
    GetMetaClassDescription<DCArray<Ptr<DlgExecutor>>>();
    GetMetaClassDescription<DCArray<Handle<Chore>>>();
}
