// A chore file whose role speaks a "langres" line, played by a script through the frames: the
// line's subtitle shows while the chore plays and goes with it, and its voice (the line's WAV
// beside it) plays on a sound channel. The game's files are those of VoicedLineGameFiles.h.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"
#include "VoicedLineGameFiles.h"

#include "Engine/Sound/SoundTestLocation.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Sound/AudioThread.h"

#include <chrono>
#include <string>
#include <thread>

namespace lifecycle_test {
namespace {

class EngineVoicedChoreLineTest : public LifecycleFixture {};

void Put(const char* name, const std::vector<uint8_t>& bytes) {
    engine_program_test::WriteBytes(UserFolder() / name, bytes.data(), bytes.size());
}

TEST_F(EngineVoicedChoreLineTest, AChoreFileShowsAndVoicesItsLine) {
    Put("english.langdb",
        voiced_line_game::HandMadeLanguageDatabase("english.langdb", {{1001, "GUIDE", "Welcome aboard."}}));
    Put("greet.chore", voiced_line_game::EngineWrittenLineChore("greet.chore", "stage.scene", 1001, 0.5f));
    Put("stage.scene", voiced_line_game::EngineWrittenSceneWithItsAgent("stage.scene"));
    Put("1001.wav", sound_test::MakeWav(24000));
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ASSERT_NE(SoundSystem::Get(), nullptr);
    const uint64_t started = SoundSystem::Get()->GetChannelsStarted();
    const uint64_t ended = SoundSystem::Get()->GetChannelsEnded();
    ScriptManager::ExecuteString(
        String("events = {} frame = 0 "
               "local function Log(text) events[#events + 1] = frame .. ' ' .. text end "
               "function OnSubtitle(id) Log(SubtitleGetPrefix(id) .. ': ' .. SubtitleGetText(id)) end "
               "function OnSubtitleGone(id) Log('gone') end "
               "SubtitleSetCreateCallback('OnSubtitle') SubtitleSetDestroyCallback('OnSubtitleGone') "
               "LanguageSetDatabase('english.langdb') "
               "SceneOpen('stage.scene') "
               "ThreadStart(function() "
               "  while not SceneIsActive('stage.scene') do WaitForNextFrame() end "
               "  Log('play') ChorePlayAndWait('greet') Log('done') "
               "end)"));
    // The virtual clock runs ahead of real time: each frame also lasts a few real milliseconds,
    // and waits until the audio thread has taken the frame's commands, so that the audio thread
    // starts the voice's channel and ends it with the frames however busy the machine is (the
    // bound of each wait, 20 s at the least, only guards against a hang).
    SoundSystem& sound = *SoundSystem::Get();
    for (int frame = 1; frame <= 45; ++frame) {
        ScriptManager::ExecuteString(String(("frame = " + std::to_string(frame)).c_str()));
        AdvanceFrame(0);
        GameEngine::Loop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int wait = 0; wait < 10000 && !sound.GetAudioThread().GetCommandQueue().IsDrained(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    const DCArray<String> log = ScriptManager::ExecuteString(String("return table.concat(events, '; ')"));
    ASSERT_EQ(log.GetSize(), 1);
    // The subtitle shows in the frame the chore starts; in the frame the chore ends, the waiting
    // thread resumes (from the chore's end callbacks) before the frame's subtitle walk takes the
    // line down.
    EXPECT_EQ(std::string(log[0].c_str()), "1 play; 1 GUIDE: Welcome aboard.; 33 done; 33 gone");
    ASSERT_NE(SoundSystem::Get(), nullptr);
    EXPECT_EQ(SoundSystem::Get()->GetChannelsStarted() - started, 1u) << "the voice played";
    for (int wait = 0; wait < 1000 && SoundSystem::Get()->GetChannelsEnded() - ended < 1; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(SoundSystem::Get()->GetChannelsEnded() - ended, 1u) << "and ended with the chore";
    GameEngine::Shutdown();
}

} // namespace
} // namespace lifecycle_test
