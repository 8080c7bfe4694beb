// The text script functions over an agent whose node holds a text object: keys written and read
// through the agent's property set (the object following them), page and line questions, the
// page bounds, advancing pages, the controller made for the text, and the empty answers of an
// agent without a text object; an agent holding only the markup text object gets its answers, one
// holding both asks the markup one only for extents; subtitles bind to either kind.
#include "Engine/GameEngine/Render/Text/TextTestSupport.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <string>

namespace lua_text_test {

using module_object_test::ModuleObjectFixture;

class LuaTextTest : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRenderTypes();
        // Every glyph advances 10 pixels; lines are 20 high.
        text_test::CacheTenUnitFont();
        Scene* scene =
            MakeSceneWith("stage.scene", {{"Label", kNoModule}, {"Plain", kNoModule}, {"Markup", kNoModule}});
        Agent* label = Find("Label", scene);
        ASSERT_NE(label, nullptr);
        mpLabel = label;
        mScene = Ptr<Scene>(scene);
        mpText = new RenderObject_Text(mScene);
        mpText->SetAgent(Ptr<Agent>(label));
        ASSERT_TRUE(
            label->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Text>(), Symbol(), mpText));
        Agent* markup = Find("Markup", scene);
        ASSERT_NE(markup, nullptr);
        mpMarkupAgent = markup;
        Ptr<Scene> markupScene(scene);
        mpMarkup = new RenderObject_Text2(markupScene);
        mpMarkup->AttachToAgent(Ptr<Agent>(markup));
        ASSERT_TRUE(
            markup->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Text2>(), Symbol(), mpMarkup));
    }
    void TearDown() override {
        Scene::CloseAll();
        mScene = nullptr;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        ModuleObjectFixture::TearDown();
    }
    static std::string Call(const std::string& code) {
        const std::string result = script_api_test::CallText(ScriptManager::GetState(), code);
        PropertySet::ProcessPendingCallbacks();
        return result;
    }

    Ptr<Scene> mScene;
    RenderObject_Text* mpText = nullptr;
    RenderObject_Text2* mpMarkup = nullptr;
    Agent* mpLabel = nullptr;
    Agent* mpMarkupAgent = nullptr;
};

TEST_F(LuaTextTest, KeysAreWrittenAndReadThroughTheAgent) {
    EXPECT_EQ(Call("TextSetFont('Label', 'ten.font') TextSet('Label', 'aa bb cc dd ee') "
                   "TextSetWidth('Label', 0.3) TextSetMinWidth('Label', 0.5) "
                   "return TextGet('Label'), TextGetMinWidth('Label')"),
              "string:aa bb cc dd ee | number:0.5");
    EXPECT_EQ(std::string(mpText->GetDisplayText().c_str()), "aa bb cc dd ee");
    EXPECT_FLOAT_EQ(mpText->mWrapWidth, 30.0f);
    // A text that is not a string is the empty text; an unloadable font changes nothing.
    EXPECT_EQ(Call("TextSet('Plain', 12) TextSetFont('Label', 'missing.font') return TextGet('Plain')"),
              "string:");
    EXPECT_FALSE(mpText->mhFont.IsEmpty());
    EXPECT_EQ(Call("TextSetBackgroundColor('Label', 5) return TextGetBackgroundColor('Label').a, "
                   "TextGetBackgroundColor('Label').r"),
              "number:1 | number:0");

    // 1 to 3 stay, anything else is "None"; the object follows the key.
    const std::pair<int, uint32_t> alignments[] = {
        {5, 0u}, {3, RenderObject_Text::eFlag_Right}, {-1, 0u}, {2, RenderObject_Text::eFlag_Centered}};
    for (const auto& [given, bits] : alignments) {
        Call("TextSetHorizAlign('Label', " + std::to_string(given) + ")");
        EXPECT_EQ(mpText->mFlags & 0x7u, bits) << given;
    }
}

// Each setter writes its key, and the text object follows it.
TEST_F(LuaTextTest, SettersReachTheTextObject) {
    struct Case {
        const char* mCall;
        bool (*mHolds)(const RenderObject_Text&);
    };
    const Case cases[] = {
        {"TextEnableBackground('Label', true)",
         [](const RenderObject_Text& t) { return (t.mFlags & RenderObject_Text::eFlag_Background) != 0; }},
        {"TextEnableBackground('Label', false)",
         [](const RenderObject_Text& t) { return (t.mFlags & RenderObject_Text::eFlag_Background) == 0; }},
        {"TextSetColor('Label', {r = 0.25, g = 0.5, b = 0.75, a = 0.5})",
         [](const RenderObject_Text& t) {
             return t.mColor.r == 0.25f && t.mColor.g == 0.5f && t.mColor.b == 0.75f && t.mColor.a == 0.5f;
         }},
        // A colour that is not a table is opaque black.
        {"TextSetColor('Label', 7)",
         [](const RenderObject_Text& t) {
             return t.mColor.r == 0.0f && t.mColor.g == 0.0f && t.mColor.b == 0.0f && t.mColor.a == 1.0f;
         }},
        {"TextSetKerning('Label', 1.5)", [](const RenderObject_Text& t) { return t.mKerning == 1.5f; }},
        {"TextSetScale('Label', 2.5)", [](const RenderObject_Text& t) { return t.mScale == 2.5f; }},
    };
    for (const Case& c : cases) {
        Call(c.mCall);
        EXPECT_TRUE(c.mHolds(*mpText)) << c.mCall;
    }
}

// A controller goes to the paged text object, else to the markup one; anything that is not a
// controller changes neither.
TEST_F(LuaTextTest, APlaybackControllerGoesToTheAgentsTextObject) {
    Call("c = TextCreatePlaybackController('Label')");
    PlaybackController* made = mpText->GetPlaybackController();
    ASSERT_NE(made, nullptr);
    Ptr<PlaybackController> other(new PlaybackController());
    mpText->SetPlaybackController(other.Get());
    Call("TextSetPlaybackController('Label', c)");
    EXPECT_EQ(mpText->GetPlaybackController(), made);
    Call("TextSetPlaybackController('Label', 5) TextSetPlaybackController('Label')");
    EXPECT_EQ(mpText->GetPlaybackController(), made);

    ASSERT_EQ(mpMarkup->GetPlaybackController(), nullptr);
    Call("TextSetPlaybackController('Markup', 'c')");
    EXPECT_EQ(mpMarkup->GetPlaybackController(), nullptr);
    Call("TextSetPlaybackController('Markup', c) TextSetPlaybackController('Plain', c)");
    EXPECT_EQ(mpMarkup->GetPlaybackController(), made);
    mpText->SetPlaybackController(nullptr);
    mpMarkup->SetPlaybackController(nullptr);
}

TEST_F(LuaTextTest, PagesLinesAndSizes) {
    Call("TextSetFont('Label', 'ten.font') TextSet('Label', 'aa bb cc dd ee') TextSetWidth('Label', 0.3) "
         "TextSetHorizAlign('Label', 1)");
    EXPECT_EQ(Call("return TextGetNumPages('Label'), TextGetCurPage('Label')"), "number:3 | number:0");
    EXPECT_EQ(
        Call("return TextGetPageStart('Label', 1), TextGetPageEnd('Label', 0), TextGetPageEnd('Label', 2)"),
        "number:6 | number:5 | number:13");
    EXPECT_EQ(Call("return TextGetPageStart('Label', 3), TextGetPageEnd('Label', -1)"), "nil: | nil:");
    EXPECT_EQ(
        Call("TextSetCurPage('Label', 2.7) local a = TextGetCurPage('Label') "
             "TextSetCurPage('Label', 3) TextSetCurPage('Label', -1) return a, TextGetCurPage('Label')"),
        "number:2 | number:2");
    // Two lines a page; a given text is laid out the same way without changing the object's.
    EXPECT_EQ(Call("local t = TextGetLines('Label') return #t, t[1], t[2], TextGetNumLines('Label')"),
              "number:2 | string:aa | string:bb | number:2");
    EXPECT_EQ(Call("local t = TextGetLines('Label', 'x yy') return #t, t[1], t[2], TextGetNumLines('Label', "
                   "'x yy')"),
              "number:2 | string:x | string:yy | number:2");
    EXPECT_EQ(
        Call(
            "return TextGetWidth('Label', 'abcd'), TextGetHeight('Label', 'ab'), TextGetLineHeight('Label')"),
        "number:40 | number:20 | number:20");
    EXPECT_EQ(std::string(mpText->GetDisplayText().c_str()), "aa bb cc dd ee");
}

TEST_F(LuaTextTest, AdvancingPagesFollowsTheTextsController) {
    Call("TextSetFont('Label', 'ten.font') TextSet('Label', 'aa bb cc dd ee') TextSetWidth('Label', 0.3)");
    // Without a controller nothing moves.
    EXPECT_EQ(Call("return TextAdvancePage('Label'), TextGetCurPage('Label')"), "boolean:false | number:0");
    EXPECT_EQ(Call("c = TextCreatePlaybackController('Label') return ControllerGetLength(c)"), "number:0");
    ASSERT_NE(mpText->GetPlaybackController(), nullptr);
    EXPECT_EQ(mpText->GetPlaybackController()->mName, Symbol("ScriptTextPBC_Label"));
    // Half way through a controller of 2.75 s the text is half revealed: page 1, whose end
    // (12 of 14 characters) the controller then jumps to.
    PlaybackController* controller = mpText->GetPlaybackController();
    controller->SetLength(2.75f);
    controller->mTime = 1.0f;
    EXPECT_EQ(Call("return TextAdvancePage('Label'), TextGetCurPage('Label')"), "boolean:true | number:1");
    EXPECT_FLOAT_EQ(controller->mTime, 12.0f / 14.0f * 2.75f);
}

// Words of 20 wrapped at 30: five lines of one word, one page, laid out from the top down.
TEST_F(LuaTextTest, TheMarkupTextObjectAnswersForAnAgentWithoutAPagedOne) {
    Call("TextSetFont('Markup', 'ten.font') TextSet('Markup', 'aa bb cc dd ee') TextSetWidth('Markup', 0.3) "
         "TextSetHorizAlign('Markup', 1) TextSetVertAlign('Markup', 1)");
    EXPECT_EQ(Call("return TextGetNumPages('Markup'), TextGetCurPage('Markup'), TextGetNumLines('Markup')"),
              "number:1 | number:0 | number:5");
    EXPECT_EQ(Call("local t = TextGetLines('Markup') return #t, t[1], t[5]"),
              "number:5 | string:aa | string:ee");
    EXPECT_EQ(Call("local a, b = TextGetExtents('Markup') return a.x, a.y, b.x, b.y"),
              "number:0 | number:-100 | number:20 | number:0");
    EXPECT_EQ(Call("return TextGetWidth('Markup'), TextGetHeight('Markup')"), "number:20 | number:100");
    // A given text is measured with the object's settings; its own text stays. "abcd" is split
    // where it passes the width (0.3 x 100 is a little above 30 in single precision).
    EXPECT_EQ(Call("local t = TextGetLines('Markup', 'abcd') return #t, t[1], t[2]"),
              "number:2 | string:abc | string:d");
    EXPECT_EQ(Call("return TextGetWidth('Markup', 'abcd'), TextGetHeight('Markup', 'abcd'), "
                   "TextGetNumLines('Markup', 'x yy')"),
              "number:30 | number:40 | number:2");
    EXPECT_EQ(std::string(mpMarkup->GetLayout().GetText().c_str()), "aa bb cc dd ee");
    // A page outside the pages is ignored; without a controller nothing advances.
    EXPECT_EQ(Call("TextSetCurPage('Markup', 3) return TextGetCurPage('Markup'), TextAdvancePage('Markup')"),
              "number:0 | boolean:false");
    // Two lines a page make three pages; without a controller the current page stays.
    mpMarkup->GetLayout().SetMaxLinesPerPage(2);
    EXPECT_EQ(Call("TextSetCurPage('Markup', 2) "
                   "return TextGetNumPages('Markup'), TextAdvancePage('Markup'), TextGetCurPage('Markup')"),
              "number:3 | boolean:false | number:2");
    Call("TextSetCurPage('Markup', 0)");
    mpMarkup->GetLayout().SetMaxLinesPerPage(0);
    EXPECT_EQ(Call("c = TextCreatePlaybackController('Markup') return ControllerGetLength(c), "
                   "TextAdvancePage('Markup')"),
              "number:0 | boolean:true");
    ASSERT_NE(mpMarkup->GetPlaybackController(), nullptr);
    EXPECT_EQ(mpMarkup->GetPlaybackController()->mName, Symbol("ScriptTextPBC_Markup"));
}

// Both objects follow the same keys: the paged one lays out two lines a page, the markup one all
// five lines. Page, line and size questions go to the paged object; extents only the markup one has.
TEST_F(LuaTextTest, AnAgentWithBothTextObjectsAsksTheMarkupOneOnlyForExtents) {
    RenderObject_Text2* markup = new RenderObject_Text2(mScene);
    markup->AttachToAgent(Ptr<Agent>(mpLabel));
    ASSERT_TRUE(mpLabel->mpNode->AddObjData(GetMetaClassDescription<RenderObject_Text2>(), Symbol(), markup));
    Call("TextSetFont('Label', 'ten.font') TextSet('Label', 'aa bb cc dd ee') TextSetWidth('Label', 0.3) "
         "TextSetHorizAlign('Label', 1) TextSetVertAlign('Label', 1)");
    EXPECT_EQ(Call("return TextGetNumPages('Label'), TextGetNumLines('Label'), TextGetLineHeight('Label'), "
                   "TextGetWidth('Label', 'abcd')"),
              "number:3 | number:2 | number:20 | number:40");
    EXPECT_EQ(Call("local a, b = TextGetExtents('Label') return a.x, a.y, b.x, b.y"),
              "number:0 | number:-100 | number:20 | number:0");
}

// A subtitle bound to an agent reveals itself through the agent's text object: the paged one, or
// the markup one when there is no paged one, which also takes the language's reading direction.
TEST_F(LuaTextTest, SubtitlesBindToEitherKindOfTextObject) {
    SubtitleHooks::Get().mpSetTextController = &RenderObject_Text::SetAgentController;
    SubtitleHooks::Get().mpSetTextRightToLeft = &RenderObject_Text2::SetAgentRightToLeft;
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 1.0f;
    {
        Subtitle subtitle;
        subtitle.ShowLanguageResource(controller, Handle<LanguageResource>("1.langres"));
        const std::string id = std::to_string(subtitle.mID);
        const auto shown = [&](const std::string& name) {
            return name == "Markup" ? mpMarkup->GetPlaybackController() : mpText->GetPlaybackController();
        };
        for (const std::string name : {"Markup", "Label"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(shown(name), nullptr);
            Call("SubtitleBindDisplayAgent(" + id + ", '" + name + "')");
            EXPECT_EQ(shown(name), controller.Get());
            Call("SubtitleUnbindDisplayAgent(" + id + ", '" + name + "')");
            EXPECT_EQ(shown(name), nullptr);
        }
    }
    Agent* markup = mpMarkupAgent;
    RenderObject_Text::SetAgentController(markup, controller.Get(), true, true);
    EXPECT_TRUE(mpMarkup->GetLayout().IsRightToLeft());
    RenderObject_Text::SetAgentController(markup, nullptr, false, false);
    EXPECT_TRUE(mpMarkup->GetLayout().IsRightToLeft()) << "only a binding sets the direction";
    RenderObject_Text2::SetAgentRightToLeft(markup, false);
    EXPECT_FALSE(mpMarkup->GetLayout().IsRightToLeft());
    SubtitleHooks::Reset();
}

TEST_F(LuaTextTest, AgentsWithoutATextObjectGiveTheEmptyAnswers) {
    const char* nils[] = {"TextGetNumPages('Plain')",
                          "TextGetCurPage('Plain')",
                          "TextGetPageStart('Plain', 0)",
                          "TextGetLines('Plain')",
                          "TextCreatePlaybackController('Plain')",
                          "TextGet('Nobody')",
                          "TextGetMinWidth('Plain')"};
    for (const char* code : nils) {
        EXPECT_EQ(Call(std::string("return ") + code), "nil:") << code;
    }
    const char* zeros[] = {"TextGetWidth('Plain')", "TextGetHeight('Plain', 'x')", "TextGetNumLines('Plain')",
                           "TextGetLineHeight('Plain')"};
    for (const char* code : zeros) {
        EXPECT_EQ(Call(std::string("return ") + code), "number:0") << code;
    }
    EXPECT_EQ(Call("return TextAdvancePage('Plain')"), "boolean:false");
    EXPECT_EQ(Call("TextSetCurPage('Nobody', 1) TextSet(nil, 'x') TextRenderEmptyChars(true)"), "");
    EXPECT_TRUE(RenderObject_Text::GetRenderEmptyCharacters());
    Call("TextRenderEmptyChars(false)");
}

} // namespace lua_text_test
