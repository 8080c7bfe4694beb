// The text script functions. Appearance settings are keys of the agent's property set, which the
// agent's text object follows through its key callbacks; layout questions (pages, lines, sizes)
// and the playback controller go to the text object itself, the one held under the empty name
// on the agent's node: the paged text object when there is one, else the markup text object.
//
// A missing agent or text object gives the row's empty answer (nil, 0, false or no change); a
// key of another class reads as missing. Nothing raises a Lua error.
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/Text/Font.h"

#include <vector>

namespace {

PropertySet* AgentSet(const ScriptArguments& args) {
    Agent* agent = args.AgentArg(1);
    return agent != nullptr ? agent->GetAgentProps() : nullptr;
}

template <typename T>
int SetKey(const ScriptArguments& args, const Symbol& key, const T& value) {
    PropertySet* props = AgentSet(args);
    args.Clear();
    if (props != nullptr) {
        props->SetKeyValue(key, value);
    }
    return 0;
}

template <typename T>
const T* GetKey(const ScriptArguments& args, const Symbol& key) {
    PropertySet* props = AgentSet(args);
    return props != nullptr ? props->GetKeyValue<T>(key) : nullptr;
}

RenderObject_Text* TextObject(const ScriptArguments& args) {
    return RenderObject_Text::Find(args.AgentArg(1));
}

// The markup text object, for an agent without a paged one.
RenderObject_Text2* MarkupObject(const ScriptArguments& args) {
    Agent* agent = args.AgentArg(1);
    return RenderObject_Text::Find(agent) == nullptr ? RenderObject_Text2::Find(agent) : nullptr;
}

// The markup object's extents, of its own text or of the second argument when there is one.
void MarkupExtents(const ScriptArguments& args, RenderObject_Text2& text, Vector2& min, Vector2& max) {
    if (args.Count() >= 2) {
        text.GetExtentsOfString(args.Text(2), min, max);
    } else {
        text.GetExtents(min, max);
    }
}

// The text a measuring function lays out: its second argument when there is one (read as
// text), else the object's own.
String MeasuredText(const ScriptArguments& args, RenderObject_Text& text) {
    return args.Count() >= 2 ? args.Text(2) : text.GetDisplayText();
}

// 1, 2 and 3 (left, centred, right; top, middle, bottom) stay; anything else is "None".
static_assert(int32_t{eHTextAlignment_Left} == int32_t{eVTextAlignment_Top} &&
              int32_t{eHTextAlignment_Right} == int32_t{eVTextAlignment_Bottom} &&
              int32_t{eHTextAlignment_None} == int32_t{eVTextAlignment_None});
int32_t Alignment(const ScriptArguments& args) {
    const int32_t value = args.Int(2);
    return value >= eHTextAlignment_Left && value <= eHTextAlignment_Right ? value : eHTextAlignment_None;
}

Color ColourArgument(const ScriptArguments& args) {
    Color colour(0.0f, 0.0f, 0.0f, 1.0f);
    if (lua_istable(args.State(), 2)) {
        ScriptManager::ToColor(args.State(), 2, colour);
    }
    return colour;
}

ENGINE_SCRIPT_API(Text, TextRenderEmptyChars, "b") {
    RenderObject_Text::SetRenderEmptyCharacters(args.Bool(1));
    return 0;
}

ENGINE_SCRIPT_API(Text, TextRefreshRenderedText, "") {
    RenderObject_Text::RefreshAll();
    return 0;
}

ENGINE_SCRIPT_API(Text, TextGet, "O") {
    const String* text = GetKey<String>(args, TextKeys::kString);
    const String value = text != nullptr ? *text : String();
    const bool found = text != nullptr;
    args.Clear();
    return found ? args.PushText(value) : args.PushNil();
}

ENGINE_SCRIPT_API(Text, TextSet, "Oa") {
    const String text = lua_type(args.State(), 2) == LUA_TSTRING ? args.Text(2) : String();
    return SetKey(args, TextKeys::kString, text);
}

ENGINE_SCRIPT_API(Text, TextEnableBackground, "Ob") {
    return SetKey(args, TextKeys::kBackground, args.Bool(2));
}

ENGINE_SCRIPT_API(Text, TextGetBackgroundColor, "O") {
    const Color* colour = GetKey<Color>(args, TextKeys::kBackgroundColor);
    const Color value = colour != nullptr ? *colour : Color();
    const bool found = colour != nullptr;
    args.Clear();
    return found ? ScriptManager::PushColor(args.State(), value) : args.PushNil();
}

ENGINE_SCRIPT_API(Text, TextSetBackgroundColor, "Oa") {
    return SetKey(args, TextKeys::kBackgroundColor, ColourArgument(args));
}

ENGINE_SCRIPT_API(Text, TextSetColor, "Oa") {
    return SetKey(args, TextKeys::kColor, ColourArgument(args));
}

// A font that cannot be loaded changes nothing.
ENGINE_SCRIPT_API(Text, TextSetFont, "OO") {
    Handle<Font> font(args.Resource(2, GetMetaClassDescription<Font>()));
    Font* object = font.IsEmpty() ? nullptr : font.GetObject();
    if (object == nullptr) {
        args.Clear();
        return 0;
    }
    object->TouchForFrame(nullptr);
    return SetKey(args, TextKeys::kFont, font);
}

ENGINE_SCRIPT_API(Text, TextSetKerning, "On") {
    return SetKey(args, TextKeys::kKerning, args.Float(2));
}

ENGINE_SCRIPT_API(Text, TextGetMinWidth, "O") {
    const float* width = GetKey<float>(args, TextKeys::kMinWidth);
    const float value = width != nullptr ? *width : 0.0f;
    const bool found = width != nullptr;
    args.Clear();
    return found ? args.PushNumber(value) : args.PushNil();
}

ENGINE_SCRIPT_API(Text, TextSetMinWidth, "On") {
    return SetKey(args, TextKeys::kMinWidth, args.Float(2));
}

ENGINE_SCRIPT_API(Text, TextSetScale, "On") {
    return SetKey(args, TextKeys::kScale, args.Float(2));
}

ENGINE_SCRIPT_API(Text, TextSetWidth, "On") {
    return SetKey(args, TextKeys::kWidth, args.Float(2));
}

ENGINE_SCRIPT_API(Text, TextSetHorizAlign, "On") {
    EnumHTextAlignmentType alignment;
    alignment.mVal = Alignment(args);
    return SetKey(args, TextKeys::kAlignmentHorizontal, alignment);
}

ENGINE_SCRIPT_API(Text, TextSetVertAlign, "On") {
    EnumVTextAlignmentType alignment;
    alignment.mVal = Alignment(args);
    return SetKey(args, TextKeys::kAlignmentVertical, alignment);
}

ENGINE_SCRIPT_API(Text, TextGetNumPages, "O") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    const int32_t pages = text != nullptr     ? text->GetNumPages()
                          : markup != nullptr ? markup->GetNumPages()
                                              : 0;
    args.Clear();
    return text != nullptr || markup != nullptr ? args.PushNumber(pages) : args.PushNil();
}

ENGINE_SCRIPT_API(Text, TextGetCurPage, "O") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    args.Clear();
    if (text != nullptr) {
        return args.PushNumber(text->GetCurPage());
    }
    return markup != nullptr ? args.PushNumber(markup->GetCurPage()) : args.PushNil();
}

// The page table as it stands; nil for a page outside it.
ENGINE_SCRIPT_API(Text, TextGetPageStart, "On") {
    RenderObject_Text* text = TextObject(args);
    int32_t start = 0;
    const bool found = text != nullptr && text->GetPageStart(args.Int(2), start);
    args.Clear();
    return found ? args.PushNumber(start) : args.PushNil();
}

ENGINE_SCRIPT_API(Text, TextGetPageEnd, "On") {
    RenderObject_Text* text = TextObject(args);
    int32_t end = 0;
    const bool found = text != nullptr && text->GetPageEnd(args.Int(2), end);
    args.Clear();
    return found ? args.PushNumber(end) : args.PushNil();
}

ENGINE_SCRIPT_API(Text, TextSetCurPage, "On") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    const int32_t page = args.Int(2);
    args.Clear();
    if (text != nullptr) {
        text->SetCurPage(page);
    } else if (markup != nullptr) {
        markup->SetCurPage(page);
    }
    return 0;
}

// The page the controller has revealed becomes the current page, and the controller moves to
// that page's end; false without a controller, and the current page stays.
ENGINE_SCRIPT_API(Text, TextAdvancePage, "O") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    args.Clear();
    bool advanced = false;
    if (text != nullptr && text->GetPlaybackController() != nullptr) {
        text->SetCurPage(text->GetPageForPlayback());
        advanced = text->AdvancePlaybackToPageEnd();
    } else if (markup != nullptr && markup->GetPlaybackController() != nullptr) {
        markup->SetCurPage(markup->GetPageFromPlayback());
        advanced = markup->AdvancePage();
    }
    return args.PushBool(advanced);
}

ENGINE_SCRIPT_API(Text, TextGetHeight, "Oa") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    float height = text != nullptr ? text->GetHeight(MeasuredText(args, *text)) : 0.0f;
    if (markup != nullptr) {
        Vector2 min;
        Vector2 max;
        MarkupExtents(args, *markup, min, max);
        height = max.y - min.y;
    }
    args.Clear();
    return args.PushNumber(height);
}

ENGINE_SCRIPT_API(Text, TextGetWidth, "Oa") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    float width = text != nullptr ? text->GetWidth(MeasuredText(args, *text)) : 0.0f;
    width = width < 0.0f ? -width : width;
    if (markup != nullptr) {
        Vector2 min;
        Vector2 max;
        MarkupExtents(args, *markup, min, max);
        width = max.x - min.x;
    }
    args.Clear();
    return args.PushNumber(width);
}

// Only the markup text object has extents, so this asks it even when the agent also holds a
// paged text object: (0, 0) twice for an agent without one.
ENGINE_SCRIPT_API(Text, TextGetExtents, "O") {
    RenderObject_Text2* markup = RenderObject_Text2::Find(args.AgentArg(1));
    Vector2 min(0.0f, 0.0f);
    Vector2 max(0.0f, 0.0f);
    if (markup != nullptr) {
        markup->GetExtents(min, max);
    }
    args.Clear();
    if (!args.Room(2)) {
        return 0;
    }
    ScriptManager::PushVector2(args.State(), min);
    ScriptManager::PushVector2(args.State(), max);
    return 2;
}

ENGINE_SCRIPT_API(Text, TextGetLines, "Oa") {
    RenderObject_Text* text = TextObject(args);
    if (RenderObject_Text2* markup = MarkupObject(args)) {
        std::vector<String> texts;
        if (args.Count() >= 2) {
            markup->GetLinesOfString(args.Text(2), texts);
        } else {
            markup->GetLines(texts);
        }
        args.Clear();
        return args.PushTextTable(texts);
    }
    if (text == nullptr) {
        args.Clear();
        return args.PushNil();
    }
    DCArray<String> lines;
    text->GetLines(MeasuredText(args, *text), &lines);
    std::vector<String> texts;
    texts.reserve(static_cast<size_t>(lines.GetSize()));
    for (int32_t i = 0; i < lines.GetSize(); ++i) {
        texts.push_back(lines[i]);
    }
    args.Clear();
    return args.PushTextTable(texts);
}

ENGINE_SCRIPT_API(Text, TextGetNumLines, "Oa") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    int32_t lines = text != nullptr ? text->GetLines(MeasuredText(args, *text), nullptr) : 0;
    if (markup != nullptr) {
        lines = args.Count() >= 2 ? markup->GetNumLinesOfString(args.Text(2)) : markup->GetNumLines();
    }
    args.Clear();
    return args.PushNumber(lines);
}

ENGINE_SCRIPT_API(Text, TextGetLineHeight, "O") {
    RenderObject_Text* text = TextObject(args);
    const float height = text != nullptr ? text->GetLineHeight() : 0.0f;
    args.Clear();
    return args.PushNumber(height);
}

ENGINE_SCRIPT_API(Text, TextSetPlaybackController, "Oa") {
    RenderObject_Text* text = TextObject(args);
    RenderObject_Text2* markup = MarkupObject(args);
    PlaybackController* controller =
        args.Has(2) ? ScriptManager::ToPlaybackController(args.State(), 2) : nullptr;
    args.Clear();
    if (text != nullptr && controller != nullptr) {
        text->SetPlaybackController(controller);
    } else if (markup != nullptr && controller != nullptr) {
        markup->SetPlaybackController(controller);
    }
    return 0;
}

// A controller of length 0 named after the agent, shared by the text object and the script.
ENGINE_SCRIPT_API(Text, TextCreatePlaybackController, "O") {
    Agent* agent = args.AgentArg(1);
    RenderObject_Text* text = RenderObject_Text::Find(agent);
    RenderObject_Text2* markup = text == nullptr ? RenderObject_Text2::Find(agent) : nullptr;
    args.Clear();
    if (text == nullptr && markup == nullptr) {
        return args.PushNil();
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(0.0f);
    String name("ScriptTextPBC_");
    name += agent->mName;
    controller->mName = Symbol(name.c_str());
    if (text != nullptr) {
        text->SetPlaybackController(controller.Get());
    } else {
        markup->SetPlaybackController(controller.Get());
    }
    ScriptManager::PushReflectedValue(args.State(), controller.Get(),
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

} // namespace
