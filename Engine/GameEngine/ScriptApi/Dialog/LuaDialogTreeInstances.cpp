// The dialog-tree script functions that reach into a running instance's current node: the
// controller of the chore or line it plays, and starting a Sequence's elements over. Without a
// dialog-tree manager, or for an id that runs nothing, they give nil or do nothing.
//
// Threads: main thread, like every script function.
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

namespace {

// The current node instance of the instance whose id is at 1; null when there is none.
Ptr<DlgNodeInstance> CurrentNodeInstance(const ScriptArguments& args) {
    const int32_t id = args.Int(1, -1);
    DlgManager* manager = DlgManager::GetGlobal();
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    return instance ? instance->GetCurrent() : Ptr<DlgNodeInstance>();
}

} // namespace

// DlgGetCurPlaybackController(id) -> the controller of the chore or line the node active in the
// instance plays, or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgGetCurPlaybackController, "n") {
    Ptr<DlgNodeInstance> current = CurrentNodeInstance(args);
    args.Clear();
    Ptr<DlgNodeInstance> active;
    if (current) {
        current->GetActiveInstance(active);
    }
    PlaybackController* controller = active ? active->GetPlaybackController() : nullptr;
    if (controller == nullptr || !args.Room(1)) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller,
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

// DlgResetSequenceNodeElements(id): a dialog whose current node deals elements (a Sequence)
// starts its dealing over.
ENGINE_SCRIPT_API(DialogTrees, DlgResetSequenceNodeElements, "n") {
    Ptr<DlgNodeInstance> current = CurrentNodeInstance(args);
    args.Clear();
    if (current) {
        current->ResetElements();
    }
    return 0;
}
