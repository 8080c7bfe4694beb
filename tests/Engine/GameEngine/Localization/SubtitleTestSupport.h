// The subtitle tests' fixture: the localization fixture with an active "langres" database
// ("english.langdb") whose lines the tests add in memory, a script state whose global
// functions OnCreate, OnDestroy, OnBegin and OnEnd append "C<id>", "D<id>", "B<id>" and "E<id>"
// to the global table events, and playback controllers the fixture holds until it ends.
#pragma once

#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/ScriptManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace subtitle_test {

class SubtitleFixture : public localization_test::LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        localization_test::Writer w;
        w.Block([](localization_test::Writer& b) { b.I32(0); });
        language_fixtures::String_(w, "english.langdb");
        PutFile("english.langdb",
                localization_test::FileOf(GetMetaClassDescription<LanguageDatabase>(), w.mBytes));
        LanguageDatabase::SetActive("english.langdb");
        Handle<LanguageDatabase> active = LanguageDatabase::GetActiveHandle();
        mpDatabase = active.IsEmpty() ? nullptr : active.GetObject();
        ASSERT_NE(mpDatabase, nullptr);
        SubtitleHooks::Reset();
        Subtitle::SetNextID(1);
        ScriptManager::Initialize(false, false);
        ASSERT_TRUE(ScriptManager::IsInitialized());
        script_test::RunText(
            "events = {} "
            "function OnCreate(id) events[#events + 1] = 'C' .. id end "
            "function OnDestroy(id) events[#events + 1] = 'D' .. id end "
            "function OnBegin(id) events[#events + 1] = 'B' .. id end "
            "function OnEnd(id) events[#events + 1] = 'E' .. id end "
            "SubtitleSetCreateCallback('OnCreate') SubtitleSetDestroyCallback('OnDestroy') "
            "SubtitleSetBeginSequenceCallback('OnBegin') SubtitleSetEndSequenceCallback('OnEnd')");
    }
    void TearDown() override {
        mSubtitles.clear();
        ScriptManager::Shutdown();
        Subtitle::ClearOpenSequences();
        SubtitleHooks::Reset();
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
        mpDatabase = nullptr;
        LocalizationFixture::TearDown();
    }

    // Adds line id to the active database.
    void AddLine(int32_t id, const char* prefix, const char* text, uint32_t flags = 0) {
        LanguageResource& line = mpDatabase->mLanguageResources[id];
        line.SetId(id);
        line.SetPrefix(String(prefix));
        line.SetText(String(text));
        line.SetFlags(flags);
    }
    // A controller of length seconds at time, contributing contribution.
    PlaybackController* Controller(float length, float time, float contribution, uint32_t flags = 0) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = length;
        controller->mTime = time;
        controller->mEffectiveContribution = contribution;
        controller->mFlags |= flags;
        mControllers.push_back(controller);
        return controller.Get();
    }
    // A subtitle showing line id under controller.
    Subtitle* Show(int32_t id, PlaybackController* controller, int32_t flags = 0, const char* sequence = "") {
        mSubtitles.push_back(std::make_unique<Subtitle>());
        Subtitle* subtitle = mSubtitles.back().get();
        subtitle->mFlags = flags;
        subtitle->mSequenceName = String(sequence);
        const std::string name = std::to_string(id) + ".langres";
        subtitle->ShowLanguageResource(Ptr<PlaybackController>(controller),
                                       Handle<LanguageResource>(name.c_str()));
        return subtitle;
    }
    // The events so far, joined with spaces; the list is emptied.
    std::string TakeEvents() {
        const std::string events =
            script_test::Value("local t = table.concat(events, ' ') events = {} return t");
        return events;
    }

    LanguageDatabase* mpDatabase = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

} // namespace subtitle_test
