// The dialog-tree script functions that read what nodes and children store, without running
// the dialog: user property sets, the text of Text nodes, the rule of Logic nodes, the chore
// and the lines of Exchange nodes, the behaviour of Jump nodes, the output index of Start
// nodes, visibility conditions and the settings of Sequence nodes; and a few names that answer
// a fixed value. A dialog that does not load or an object that names nothing gives each
// function's missing-object answer.
//
// Threads: main thread, like every script function.
#include "Containers/Templates/Set.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/Dialog/DlgScriptObjects.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

// Language flags of a line.
constexpr uint32_t kLangFlag_IsVoiced = 8;
constexpr uint32_t kLangFlag_IsSilent = 16;

enum class LineValue { eText, eID, ePrefix };

// The voiced lines of an Exchange node (silent ones too with includeSilent) in entry order, as
// a table of value; nil when the node has no lines, nothing when the object is no Exchange.
int PushExchangeLines(const ScriptArguments& args, LineValue value, bool includeSilent) {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    auto* exchange = dynamic_cast<DlgNodeExchange*>(object.mpNode);
    if (exchange == nullptr) {
        return 0;
    }
    DCArray<int32_t> ids;
    exchange->GetEntryIDsOfType(DlgNodeExchange::Entry::eLine, ids);
    if (ids.GetSize() == 0 || !args.Room(3)) {
        return args.PushNil();
    }
    lua_State* const state = args.State();
    lua_newtable(state);
    int32_t count = 0;
    for (int32_t id : ids) {
        const DlgLine* line = exchange->GetLine(id);
        if (line == nullptr) {
            continue;
        }
        const uint32_t flags = line->mLangResProxy.GetFlags(true);
        if ((flags & kLangFlag_IsVoiced) == 0 || ((flags & kLangFlag_IsSilent) != 0 && !includeSilent)) {
            continue;
        }
        switch (value) {
        case LineValue::eText:
            lua_pushstring(state, line->mLangResProxy.GetText(true).c_str());
            break;
        case LineValue::eID:
            lua_pushstring(state, String(line->mLangResProxy.mID).c_str());
            break;
        case LineValue::ePrefix:
            lua_pushstring(state, line->mLangResProxy.GetPrefix(true).c_str());
            break;
        }
        lua_rawseti(state, -2, ++count);
    }
    return 1;
}

void SetText(lua_State* state, const char* key, const char* text) {
    lua_pushstring(state, text);
    lua_setfield(state, -2, key);
}

} // namespace

// DlgSetObjUserPropsValue(...) -> false: no effect.
ENGINE_SCRIPT_API(DialogTrees, DlgSetObjUserPropsValue, "") {
    args.Clear();
    return args.PushBool(false);
}

// DlgUserPropIsLocal(dialog, object, key) -> whether the object's user properties hold key
// themselves (not through a parent). The object's user set is made when it has none.
ENGINE_SCRIPT_API(DialogTrees, DlgUserPropIsLocal, "Oak") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    const Symbol key = args.Key(3);
    args.Clear();
    PropertySet* props = DlgScriptObjects::GetObjectProps(object, DlgObjectProps::kUserProps, true);
    return args.PushBool(props != nullptr && key.GetCRC() != 0 && props->ExistKey(key, false));
}

// DlgObjectPropsGetUserProps(dialog, object[, create = false]) -> the object's user property
// set, or nil when it has none (made empty first with create).
ENGINE_SCRIPT_API(DialogTrees, DlgObjectPropsGetUserProps, "Oab") {
    const bool create = args.Count() >= 3 && args.Bool(3);
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    PropertySet* props = DlgScriptObjects::GetObjectProps(object, DlgObjectProps::kUserProps, create);
    if (props == nullptr) {
        return args.PushNil();
    }
    Handle<PropertySet> handle;
    props->GetHandle(handle);
    return ScriptManager::PushHandleObjectInfo(args.State(), handle) == 1 ? 1 : args.PushNil();
}

// DlgObjectPropsGetToolProps(...), DlgObjectPropsGetProductionProps(...) -> nil: scripts never
// reach those sets.
ENGINE_SCRIPT_API(DialogTrees, DlgObjectPropsGetToolProps, "Oab") {
    args.Clear();
    return args.PushNil();
}

ENGINE_SCRIPT_API(DialogTrees, DlgObjectPropsGetProductionProps, "Oab") {
    args.Clear();
    return args.PushNil();
}

// DlgGetTextNodeText(dialog, object) -> a Text node's text in the active language; "" for
// anything else.
ENGINE_SCRIPT_API(DialogTrees, DlgGetTextNodeText, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    auto* text = dynamic_cast<DlgNodeText*>(object.mpNode);
    return args.PushText(text != nullptr ? text->mLangResProxy.GetText(true) : String());
}

// DlgNodeLogicGetRule(dialog, object) -> the rule of a Logic node (the node's own: changes
// made through it change the node), or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgNodeLogicGetRule, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    auto* logic = dynamic_cast<DlgNodeLogic*>(object.mpNode);
    if (logic == nullptr || !args.Room(1)) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), &logic->mRule, GetMetaClassDescription<Rule>());
    return 1;
}

// DlgExchangeGetChore(dialog, object) -> the name of an Exchange node's chore when it loads,
// or nil.
ENGINE_SCRIPT_API(DialogTrees, DlgExchangeGetChore, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    auto* exchange = dynamic_cast<DlgNodeExchange*>(object.mpNode);
    const Handle<Chore> chore = exchange != nullptr ? exchange->mhChore : Handle<Chore>();
    Chore* loaded = !chore.IsEmpty() && chore.EnsureLoaded() ? chore.GetObject() : nullptr;
    return loaded != nullptr ? args.PushText(loaded->mName) : args.PushNil();
}

// DlgGetExchangeNodeText(dialog, object[, includeSilent]) -> the texts of an Exchange node's
// voiced lines; DlgGetExchangeNodeTextIDs the same lines' language ids as decimal texts;
// DlgGetExchangeNodeSpeakers their speakers (never the silent lines). Nil for an Exchange
// without lines; nothing for any other object.
ENGINE_SCRIPT_API(DialogTrees, DlgGetExchangeNodeText, "Oab") {
    return PushExchangeLines(args, LineValue::eText, args.Count() >= 3 && args.Bool(3));
}

ENGINE_SCRIPT_API(DialogTrees, DlgGetExchangeNodeTextIDs, "Oab") {
    return PushExchangeLines(args, LineValue::eID, args.Count() >= 3 && args.Bool(3));
}

ENGINE_SCRIPT_API(DialogTrees, DlgGetExchangeNodeSpeakers, "Oa") {
    return PushExchangeLines(args, LineValue::ePrefix, false);
}

// DlgGetExchangeNodeSpeakerNames(dialog, object) -> the distinct speakers of every line of an
// Exchange node, in byte order ("" for a line without a language entry); an empty table for
// anything else.
ENGINE_SCRIPT_API(DialogTrees, DlgGetExchangeNodeSpeakerNames, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    Set<String> speakers;
    auto* exchange = dynamic_cast<DlgNodeExchange*>(object.mpNode);
    if (exchange != nullptr && exchange->mDlgObjID.GetValue() != DlgObjID().GetValue()) {
        DCArray<int32_t> ids;
        exchange->GetEntryIDsOfType(DlgNodeExchange::Entry::eLine, ids);
        for (int32_t id : ids) {
            if (const DlgLine* line = exchange->GetLine(id)) {
                speakers.insert(line->mLangResProxy.GetPrefix(true));
            }
        }
    }
    return args.PushTextTable(speakers);
}

// DlgGetJumpBehavior(dialog, object) -> "Jump", "JumpAndReturn" or "Return" for a Jump node,
// nil otherwise.
ENGINE_SCRIPT_API(DialogTrees, DlgGetJumpBehavior, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    auto* jump = dynamic_cast<DlgNodeJump*>(object.mpNode);
    switch (jump != nullptr ? jump->mJumpBehavior : 0) {
    case DlgNodeJump::eJumpAndExecute:
        return args.PushText("Jump");
    case DlgNodeJump::eJumpExecuteAndReturn:
        return args.PushText("JumpAndReturn");
    case DlgNodeJump::eReturn:
        return args.PushText("Return");
    default:
        return args.PushNil();
    }
}

// DlgStartGetOutputIndex(dialog, object) -> a Start node's output index (10000 when unset), -1
// for anything else.
ENGINE_SCRIPT_API(DialogTrees, DlgStartGetOutputIndex, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    auto* start = dynamic_cast<DlgNodeStart*>(object.mpNode);
    return args.PushNumber(start != nullptr ? start->GetOutputIndex() : -1);
}

// DlgGetVisibilityConditions(dialog, object) -> {script, rule (only when there is one),
// downstream, diesOff} of the node, else the child; nil when nothing is found.
ENGINE_SCRIPT_API(DialogTrees, DlgGetVisibilityConditions, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    DlgVisibilityConditionsOwner* owner = object.mpNode != nullptr
                                              ? static_cast<DlgVisibilityConditionsOwner*>(object.mpNode)
                                              : static_cast<DlgVisibilityConditionsOwner*>(object.mpChild);
    if (owner == nullptr || !args.Room(3)) {
        return args.PushNil();
    }
    DlgVisibilityConditions& conditions = owner->mVisCond;
    lua_State* const state = args.State();
    lua_newtable(state);
    SetText(state, "script", conditions.mScriptVisCond.c_str());
    if (conditions.HasRule(false)) {
        ScriptManager::PushReflectedValue(state, &conditions.GetRule(), GetMetaClassDescription<Rule>());
        lua_setfield(state, -2, "rule");
    }
    lua_pushboolean(state, conditions.mDownstreamVisCond.mNodeTypeFlags.mFlags != 0 ? 1 : 0);
    lua_setfield(state, -2, "downstream");
    lua_pushboolean(state, conditions.mbDiesOff ? 1 : 0);
    lua_setfield(state, -2, "diesOff");
    return 1;
}

// DlgGetSequenceNodeData(dialog, object) -> {playback_mode, lifetime_mode, children = {{repeat,
// play_position}, ...}} of a Sequence node; an empty table for anything else. Values outside
// their names leave their key unset.
ENGINE_SCRIPT_API(DialogTrees, DlgGetSequenceNodeData, "Oa") {
    const DlgScriptObjects::Resolved object = DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    if (!args.Room(5)) {
        return 0;
    }
    lua_State* const state = args.State();
    lua_newtable(state);
    auto* sequence = dynamic_cast<DlgNodeSequence*>(object.mpNode);
    if (sequence == nullptr) {
        return 1;
    }
    static const char* const kPlayback[] = {"sequential", "shuffle"};
    static const char* const kLifetime[] = {"looping", "single_sequence", "single_sequence_repeat_final"};
    static const char* const kPositions[] = {"unspecified", "first", "last", "pre", "post"};
    if (sequence->mPlaybackMode >= 1 && sequence->mPlaybackMode <= 2) {
        SetText(state, "playback_mode", kPlayback[sequence->mPlaybackMode - 1]);
    }
    if (sequence->mLifetimeMode >= 1 && sequence->mLifetimeMode <= 3) {
        SetText(state, "lifetime_mode", kLifetime[sequence->mLifetimeMode - 1]);
    }
    lua_newtable(state);
    int32_t count = 0;
    for (const Ptr<DlgChild>& child : sequence->mElements.GetChildren()) {
        const auto* element = static_cast<const DlgNodeSequence::Element*>(child.Get());
        lua_createtable(state, 0, 2);
        if (element->mRepeat == DlgNodeSequence::Element::eIndefinitely) {
            SetText(state, "repeat", "indefinitely");
        } else if (element->mRepeat >= DlgNodeSequence::Element::eOne &&
                   element->mRepeat <= DlgNodeSequence::Element::eSix) {
            lua_pushnumber(state, element->mRepeat - DlgNodeSequence::Element::eOne + 1);
            lua_setfield(state, -2, "repeat");
        }
        if (element->mPlayPosition >= 1 && element->mPlayPosition <= 5) {
            SetText(state, "play_position", kPositions[element->mPlayPosition - 1]);
        }
        lua_rawseti(state, -2, ++count);
    }
    lua_setfield(state, -2, "children");
    return 1;
}

// DlgGetTimeCondition(dialog, object) -> nil (the dialog is loaded).
ENGINE_SCRIPT_API(DialogTrees, DlgGetTimeCondition, "Oa") {
    DlgScriptObjects::Resolve(args, 1, 2);
    args.Clear();
    return args.PushNil();
}

// DlgFindAliases(dialog): loads the dialog; nothing for the script.
ENGINE_SCRIPT_API(DialogTrees, DlgFindAliases, "O") {
    const Handle<Dlg> handle(args.Resource(1, GetMetaClassDescription<Dlg>()));
    args.Clear();
    if (!handle.IsEmpty()) {
        handle.EnsureLoaded();
    }
    return 0;
}

// DlgGetActorAgentNames(...) -> nil: no effect.
ENGINE_SCRIPT_API(DialogTrees, DlgGetActorAgentNames, "") {
    args.Clear();
    return args.PushNil();
}
