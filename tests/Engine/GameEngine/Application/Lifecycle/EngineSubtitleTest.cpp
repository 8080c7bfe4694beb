// Subtitles in a running engine: the game folder holds a "langdb" database (written by the
// engine's own writer: the format has tests of its own) with one line; a script makes it the
// active database and registers subtitle callbacks, which read the line through the subtitle
// functions when the frames' per-frame walk shows the line; a script's AdvanceActiveSubtitles
// moves the line's controller to its end, whose finish takes the subtitle down; the start-up
// installs the scene hook that forgets open sequences and the hooks through which a display
// agent's text object of either kind shows the line, which a scene switch runs once the new
// scene has opened.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

namespace lifecycle_test {

namespace {

// A database called name holding line 7.
std::vector<uint8_t> WrittenLanguageDatabase(const char* name) {
    return WrittenWithServices([&] {
        PropertySetDescriptions::RegisterPropertySetTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        LanguageDatabase database;
        database.mName = String(name);
        LanguageResource& line = database.mLanguageResources[7];
        line.SetId(7);
        line.SetPrefix(String("GUIDE"));
        line.SetText(String("[smiles] Welcome {wave} aboard"));
        return MetaSerializeTestSupport::Write(&database, GetMetaClassDescription<LanguageDatabase>()).mFile;
    });
}

void RunSubtitleFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
}

} // namespace

class EngineSubtitleTest : public LifecycleFixture {};

TEST_F(EngineSubtitleTest, AScriptHearsAndReadsASubtitleShownByTheFrames) {
    const std::vector<uint8_t> database = WrittenLanguageDatabase("test.langdb");
    ASSERT_FALSE(database.empty());
    {
        std::ofstream file(UserFolder() / "test.langdb", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(database.data()),
                   static_cast<std::streamsize>(database.size()));
    }
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_EQ(SceneHooks::Get().mpClearSubtitles, &Subtitle::ClearOpenSequences);
    // A display agent's text object of either kind shows the line.
    EXPECT_EQ(SubtitleHooks::Get().mpSetTextController, &RenderObject_Text::SetAgentController);
    EXPECT_EQ(SubtitleHooks::Get().mpSetTextRightToLeft, &RenderObject_Text2::SetAgentRightToLeft);
    ScriptManager::ExecuteString(String(
        "shown = {} "
        "function OnCreate(id) shown[#shown + 1] = SubtitleGetPrefix(id) .. ': ' .. SubtitleGetText(id) "
        "  .. ' (' .. SubtitleGetTextComments(id) .. ') ' .. SubtitleGetLength(id) end "
        "function OnDestroy(id) shown[#shown + 1] = 'gone ' .. id end "
        "SubtitleSetCreateCallback('OnCreate') SubtitleSetDestroyCallback('OnDestroy') "
        "LanguageSetDatabase('test.langdb')"));
    const auto shown = [] {
        const DCArray<String> results =
            ScriptManager::ExecuteString(String("return table.concat(shown, '; ')"));
        return results.GetSize() == 1 ? std::string(results[0].c_str()) : std::string("<none>");
    };

    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 10.0f;
    {
        Subtitle subtitle;
        subtitle.ShowLanguageResource(controller, Handle<LanguageResource>("7.langres"));
        controller->Play();
        RunSubtitleFrames(3);
        EXPECT_EQ(shown(), "GUIDE: Welcome aboard (smiles) 10");
        EXPECT_GT(controller->mTime, 0.0f);

        // The script cuts the line short: at the next frames the controller reaches its end
        // and its finish ends the subtitle.
        ScriptManager::ExecuteString(String("AdvanceActiveSubtitles()"));
        RunSubtitleFrames(3);
        EXPECT_EQ(shown(), "GUIDE: Welcome aboard (smiles) 10; gone " + std::to_string(subtitle.mID));
        EXPECT_FALSE(subtitle.mpController);
    }
    controller.Release();
    GameEngine::Shutdown();
    EXPECT_EQ(Subtitle::GetCount(), 0);
    EXPECT_EQ(Subtitle::GetCreateCallbacks().GetNumCallbacks(), 0u);
}

// A sequence left open (its last line never shown) does not outlive a scene switch: frames
// without a switch keep it, the switch forgets it once the new scene is open, and a sequence
// opened after the switch stays open through the following frames.
TEST_F(EngineSubtitleTest, ASceneSwitchForgetsTheOpenSequences) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("room.scene");
    ASSERT_FALSE(scene.empty());
    engine_program_test::WriteBytes(UserFolder() / "room.scene", scene.data(), scene.size());
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ASSERT_EQ(SceneHooks::Get().mpClearSubtitles, &Subtitle::ClearOpenSequences);
    Subtitle::GetOpenSequences().clear();
    Subtitle::GetOpenSequences().insert(String("intro"));
    RunSubtitleFrames(3);
    EXPECT_TRUE(Subtitle::GetOpenSequences().contains(String("intro")));

    ScriptManager::ExecuteString(String("SceneOpen('room.scene')"));
    const auto active = [] {
        const DCArray<String> results =
            ScriptManager::ExecuteString(String("return tostring(SceneIsActive('room.scene'))"));
        return results.GetSize() == 1 && std::string(results[0].c_str()) == "true";
    };
    int frames = 0;
    while (!active() && frames < 30) {
        RunSubtitleFrames(1);
        ++frames;
    }
    ASSERT_TRUE(active()) << "after " << frames << " frames";
    EXPECT_TRUE(Subtitle::GetOpenSequences().empty());

    Subtitle::GetOpenSequences().insert(String("after"));
    RunSubtitleFrames(3);
    EXPECT_TRUE(Subtitle::GetOpenSequences().contains(String("after")));
    GameEngine::Shutdown();
    Subtitle::GetOpenSequences().clear();
}

} // namespace lifecycle_test
