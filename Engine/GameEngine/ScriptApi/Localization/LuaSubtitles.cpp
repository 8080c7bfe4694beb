// The subtitle script functions: scripts register the four subtitle callbacks and, given a
// subtitle's id, read its line (text, comments, prefix, speaker agent, "lang" id), its dialog
// instance and controller, bind it to a display agent or cut it short. They keep no state:
// every call looks the id up among the live subtitles, so an ended subtitle's id finds nothing
// and gives the empty answer ("", nil or 0).
//
// Threads: main thread, like every script function.
#include "Containers/Templates/DCArray.h"
#include "Core/Text/EnclosedRanges.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

// The subtitle of argument 1 (a number, truncated toward zero); null when none has the id.
Subtitle* SubtitleArgument(const ScriptArguments& args) {
    if (!args.Has(1)) {
        return nullptr;
    }
    return Subtitle::FindByID(args.Int(1, 0));
}

// Empties ring and adds one delegate calling the global function named by argument 1.
int SetSubtitleRing(const ScriptArguments& args, Callbacks& ring) {
    const String name = args.Text(1);
    args.Clear();
    ring.Clear();
    if (!name.empty()) {
        ring.AddScriptCallback(name);
    }
    return 0;
}

// The preference "Strip director's comments"; strip when there is no bool under the key.
bool StripDirectorsComments() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    if (set == nullptr) {
        return true;
    }
    const bool* value = set->GetKeyValue<bool>(Symbol(EngineNames::kStripDirectorsComments), true);
    return value != nullptr ? *value : true;
}

} // namespace

// SubtitleSetCreateCallback(name): the global function name hears every subtitle that comes on
// screen (with its id); it replaces the function registered before. The three setters below
// do the same for their rings.
ENGINE_SCRIPT_API(Subtitles, SubtitleSetCreateCallback, "s") {
    return SetSubtitleRing(args, Subtitle::GetCreateCallbacks());
}

ENGINE_SCRIPT_API(Subtitles, SubtitleSetDestroyCallback, "s") {
    return SetSubtitleRing(args, Subtitle::GetDestroyCallbacks());
}

ENGINE_SCRIPT_API(Subtitles, SubtitleSetBeginSequenceCallback, "s") {
    return SetSubtitleRing(args, Subtitle::GetBeginSequenceCallbacks());
}

ENGINE_SCRIPT_API(Subtitles, SubtitleSetEndSequenceCallback, "s") {
    return SetSubtitleRing(args, Subtitle::GetEndSequenceCallbacks());
}

// SubtitleGetText(id): the line's text, without its "[...]" and "{...}" spans and trimmed
// unless the preference "Strip director's comments" is false.
ENGINE_SCRIPT_API(Subtitles, SubtitleGetText, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    String text;
    if (subtitle != nullptr) {
        const bool strip = StripDirectorsComments();
        subtitle->GetLineText(text);
        if (strip) {
            text.StripBracketedText();
        }
    }
    return args.PushText(text);
}

// SubtitleGetTextComments(id): the texts between "[" and "]" of the line, joined with ", ".
ENGINE_SCRIPT_API(Subtitles, SubtitleGetTextComments, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    String joined;
    String text;
    if (subtitle != nullptr && subtitle->GetLineText(text)) {
        DCArray<String> comments;
        String::FindEnclosedTexts(text, comments, "[", "]");
        for (int32_t i = 0; i < comments.GetSize(); ++i) {
            if (i > 0) {
                joined += ", ";
            }
            joined += comments[i];
        }
    }
    return args.PushText(joined);
}

// SubtitleGetPrefix(id): the line's speaker text.
ENGINE_SCRIPT_API(Subtitles, SubtitleGetPrefix, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    String prefix;
    if (subtitle != nullptr) {
        subtitle->GetLinePrefix(prefix);
    }
    return args.PushText(prefix);
}

// SubtitleGetAgentName(id): the agent that plays the line's speaker; "" without a mapping.
ENGINE_SCRIPT_API(Subtitles, SubtitleGetAgentName, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    String agent;
    String prefix;
    if (subtitle != nullptr && subtitle->GetLinePrefix(prefix)) {
        agent = ActorAgentMapping::ActorToAgent(prefix);
    }
    return args.PushText(agent);
}

// SubtitleGetLangResID(id): the "lang" line's 32-bit id as unsigned decimal text; "" for a
// "langres" line or a "lang" line that does not load (there is no id to give).
ENGINE_SCRIPT_API(Subtitles, SubtitleGetLangResID, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    uint32_t id = 0;
    if (subtitle == nullptr || !subtitle->GetLangResID(id)) {
        return args.PushText(String());
    }
    return args.PushText(String(std::to_string(id).c_str()));
}

// SubtitleGetDlgInstanceID(id): the dialog instance that plays the line; nil for none.
ENGINE_SCRIPT_API(Subtitles, SubtitleGetDlgInstanceID, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    if (subtitle == nullptr || subtitle->mDialogInstanceID == -1) {
        return args.PushNil();
    }
    return args.PushNumber(subtitle->mDialogInstanceID);
}

// SubtitleGetController(id): the controller that times the line; nil for none.
ENGINE_SCRIPT_API(Subtitles, SubtitleGetController, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    PlaybackController* controller = subtitle != nullptr ? subtitle->mpController.Get() : nullptr;
    if (controller == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller,
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

// SubtitleGetContribution(id): the controller's contribution; 0 without one.
ENGINE_SCRIPT_API(Subtitles, SubtitleGetContribution, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    PlaybackController* controller = subtitle != nullptr ? subtitle->mpController.Get() : nullptr;
    return args.PushNumber(controller != nullptr ? controller->mContribution : 0.0f);
}

// SubtitleGetLength(id): the controller's length in seconds; 0 without one.
ENGINE_SCRIPT_API(Subtitles, SubtitleGetLength, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    PlaybackController* controller = subtitle != nullptr ? subtitle->mpController.Get() : nullptr;
    return args.PushNumber(controller != nullptr ? controller->mLength : 0.0f);
}

// SubtitleBindDisplayAgent(id, agent): the agent's text object shows the line.
ENGINE_SCRIPT_API(Subtitles, SubtitleBindDisplayAgent, "nO") {
    Subtitle* subtitle = SubtitleArgument(args);
    Agent* agent = args.AgentArg(2);
    args.Clear();
    if (subtitle != nullptr && agent != nullptr) {
        subtitle->BindDisplayAgent(agent);
    }
    return 0;
}

// SubtitleUnbindDisplayAgent(id, agent): the agent's text object lets go of its controller; the
// subtitle keeps the agent as its display agent, so binding the same agent again does nothing.
ENGINE_SCRIPT_API(Subtitles, SubtitleUnbindDisplayAgent, "nO") {
    Subtitle* subtitle = SubtitleArgument(args);
    Agent* agent = args.AgentArg(2);
    args.Clear();
    if (subtitle != nullptr && agent != nullptr && SubtitleHooks::Get().mpSetTextController != nullptr) {
        SubtitleHooks::Get().mpSetTextController(agent, nullptr, false, false);
    }
    return 0;
}

// SubtitleAdvanceToEnd(id): at its next update the subtitle's controller moves to its end.
ENGINE_SCRIPT_API(Subtitles, SubtitleAdvanceToEnd, "n") {
    Subtitle* subtitle = SubtitleArgument(args);
    args.Clear();
    if (subtitle != nullptr) {
        subtitle->RequestEnd();
    }
    return 0;
}

// AdvanceActiveSubtitles(): the showing subtitle with the least time left moves to its end.
ENGINE_SCRIPT_API(Subtitles, AdvanceActiveSubtitles, "") {
    args.Clear();
    Subtitle::AdvanceActive();
    return 0;
}
