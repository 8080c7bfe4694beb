// The dialog-tree script functions that change how dialogs play (the exchange chore agent remap,
// the default blocking of Script nodes, restarting a running Conditional's cases), and the names
// of dialog editing operations, which change nothing in the runtime and answer a fixed value.
//
// Threads: main thread, like every script function.
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceOrganizer.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

namespace {

// An editing name: the dialog is loaded as any dialog argument is, nothing changes, and the
// answer is false (or nil with answerNil).
int EditingName(const ScriptArguments& args, bool answerNil) {
    const Handle<Dlg> dialog(args.Resource(1, GetMetaClassDescription<Dlg>()));
    if (!dialog.IsEmpty()) {
        dialog.EnsureLoaded();
    }
    args.Clear();
    return answerNil ? args.PushNil() : args.PushBool(false);
}

} // namespace

// DlgSetExchangeChoreAgentRemap(choreAgent, agent, ...): the remap becomes exactly these pairs
// (a later pair of a key wins); an odd count of arguments leaves it empty.
ENGINE_SCRIPT_API(DialogTrees, DlgSetExchangeChoreAgentRemap, "") {
    Map<String, String> remap;
    const int count = args.Count();
    if (count % 2 == 0) {
        for (int index = 1; index < count; index += 2) {
            remap[args.Text(index)] = args.Text(index + 1);
        }
    }
    args.Clear();
    DlgExchangeChoreAgentRemap::Set(remap);
    return 0;
}

// DlgClearExchangeChoreAgentRemap().
ENGINE_SCRIPT_API(DialogTrees, DlgClearExchangeChoreAgentRemap, "") {
    DlgExchangeChoreAgentRemap::Clear();
    return 0;
}

// DlgSetScriptNodeBlockingDefault(blocking): Script nodes made from now on take it; nodes that
// exist keep theirs.
ENGINE_SCRIPT_API(DialogTrees, DlgSetScriptNodeBlockingDefault, "b") {
    const bool blocking = args.Bool(1);
    args.Clear();
    DlgSystem::SetScriptNodeBlockingDefault(blocking);
    return 0;
}

// DlgResetConditionNodeElements(id): a dialog whose current node is a Conditional gets fresh
// instances of its cases.
ENGINE_SCRIPT_API(DialogTrees, DlgResetConditionNodeElements, "n") {
    const int32_t id = args.Int(1, -1);
    args.Clear();
    DlgManager* manager = DlgManager::GetGlobal();
    Ptr<DlgInstance> instance = manager != nullptr ? manager->FindInstance(id) : Ptr<DlgInstance>();
    if (instance) {
        if (auto* conditional = dynamic_cast<DlgNodeInstanceConditional*>(instance->GetCurrent().Get())) {
            conditional->ResetCases();
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(DialogTrees, DlgSetJumpData, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetChore, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetBoolRuleCondition, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgNodeSetBoolRuleVisibility, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgNodeSetScriptRuleVisibility, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgNodeSetIntRuleVisibility, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgNodeSetFloatRuleVisibility, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetNodeName, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetScriptText, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgAddExchangeText, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetTimeCondition, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetSequenceNodeData, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetSequenceNodeConditionalData, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgSetConditionNodeConditionalData, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgForceSequenceNodeConditional, "Oa") {
    return EditingName(args, false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgInsertNode, "Oa") {
    return EditingName(args, true);
}
ENGINE_SCRIPT_API(DialogTrees, DlgTextNodeSetText, "Oa") {
    return EditingName(args, true);
}

// DlgSetNodeIdle(...) -> false and DlgAddNode(...) -> nil: no effect.
ENGINE_SCRIPT_API(DialogTrees, DlgSetNodeIdle, "") {
    args.Clear();
    return args.PushBool(false);
}
ENGINE_SCRIPT_API(DialogTrees, DlgAddNode, "") {
    args.Clear();
    return args.PushNil();
}
