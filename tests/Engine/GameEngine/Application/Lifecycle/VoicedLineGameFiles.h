// Files of the life-cycle tests' games in which a chore speaks a language line:
// - a "langdb" made by hand, field by field;
// - a chore whose one role speaks a "langres" line over the whole chore, and a scene holding only
//   its own agent for that role to play on (both written by the engine's own writers: their
//   formats have tests of their own, here they only carry the line).
// A chore line plays at the contribution its "contribution" curve gives and at the time its
// "time" curve gives: a line added to a chore gets both curves without keys, which play it at
// contribution 0 (no subtitle, no voice), so the chore written here keys them as an authored
// line has them. A role plays only on an agent of the scene: an empty scene gives it none.
// For the engine-program tests whose boot script plays such a line in "stage.scene": the Lua
// that waits for that scene and paces the frames while the voice plays, and the two runs whose
// logs must be the same.
#pragma once

#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Animation/KeyframedValue.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace voiced_line_game {

struct LineText {
    int32_t mID;
    const char* mPrefix;
    const char* mText;
};

// A "langdb" called name, section 1 written field by field: the map of lines in a block (the
// count, then each line's key and record: id, prefix, text, no animation, no voice handle, not
// shared, sharing allowed, mouth allowed, no flags), then the name.
inline std::vector<uint8_t> HandMadeLanguageDatabase(const char* name, const std::vector<LineText>& lines) {
    using namespace MetaSerializeTestSupport;
    const auto block = [](ByteVector& out, const auto& fill) {
        ByteVector content;
        fill(content);
        PutBlock(out, content);
    };
    ByteVector map;
    PutU32(map, static_cast<uint32_t>(lines.size()));
    for (const LineText& line : lines) {
        PutU32(map, static_cast<uint32_t>(line.mID)); // the key
        PutU32(map, static_cast<uint32_t>(line.mID)); // mId
        block(map, [&](ByteVector& b) { PutString(b, line.mPrefix); });
        block(map, [&](ByteVector& b) { PutString(b, line.mText); });
        block(map, [](ByteVector& b) { PutU64(b, 0); }); // no lip-sync animation
        block(map, [](ByteVector& b) { PutU64(b, 0); }); // no voice handle
        PutText(map, "0");                               // mShared: no
        PutText(map, "1");                               // mAllowSharing: yes
        PutText(map, "0");                               // mbNoAnim: no
        PutU32(map, 0);                                  // no flags
    }
    ByteVector s1;
    PutBlock(s1, map);
    block(s1, [&](ByteVector& b) { PutString(b, name); });
    return lifecycle_test::WrittenWithServices([&] {
        LocalizationTypes::RegisterLocalizationTypes();
        return MakeFile({Current(GetMetaClassDescription<LanguageDatabase>())}, s1);
    });
}

// A chore called name of length seconds whose one role, roleName, speaks the line named line (an
// object of class type: a "langres" line, or a "lang" record of a dialog's language database)
// from 0 to length (the first and last line of its sequence).
inline std::vector<uint8_t> EngineWrittenLineChore(const char* name, const char* roleName, const String& line,
                                                   MetaClassDescription* type, float length) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterSceneTypes();
        RegisterRuleTypes();
        RegisterAnimationTypes();
        RegisterChoreTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        Chore chore;
        chore.mName = String(name);
        chore.mLength = length;
        const int32_t role = chore.AddAgent(String(roleName));
        const int32_t index = chore.AddResource(Symbol(line), type, 0, HandleBase());
        ChoreResource* resource = chore.GetResource(index);
        resource->mFlags.mFlags |= 0x100 | 0x200; // first and last line of its sequence
        resource->mResLength = length;
        ChoreResource::Block block;
        block.mStartTime = 0.0f;
        block.mEndTime = length;
        resource->mBlocks.Push(block);
        // The line's time runs with the chore's, at full contribution throughout.
        const auto key = [&](const char* curve, float from, float to) {
            if (auto* value = dynamic_cast<KeyframedValue<float>*>(
                    resource->mControlAnimation.FindValue(Symbol(curve), nullptr, 0, 0))) {
                value->AddKey(0.0f, from, eTangentKnot);
                value->AddKey(length, to, eTangentKnot);
            }
        };
        key("time", 0.0f, 1.0f);
        key("contribution", 1.0f, 1.0f);
        chore.GetAgent(role)->AddResource(index);
        return serialized_object_fuzz::WriteObject(&chore, GetMetaClassDescription<Chore>(),
                                                   &Chore::MetaSerialize);
    });
}

// The same for the "langres" line languageID.
inline std::vector<uint8_t> EngineWrittenLineChore(const char* name, const char* roleName, int32_t languageID,
                                                   float length) {
    return EngineWrittenLineChore(name, roleName, String(languageID) + ".langres",
                                  GetMetaClassDescription<LanguageResource>(), length);
}

// A scene called name holding its own agent (named as the scene) and nothing else.
inline std::vector<uint8_t> EngineWrittenSceneWithItsAgent(const char* name) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterSceneTypes();
        Scene scene;
        scene.SetNameRaw(String(name));
        scene.AddAgent(String(name), Handle<PropertySet>());
        return serialized_object_fuzz::WriteObject(&scene, GetMetaClassDescription<Scene>(),
                                                   &Scene::MetaOp_Serialize);
    });
}

// Lua defining WaitForStageAndPaceVoice(Log), for a thread of a boot script that has opened
// "stage.scene": it waits until the scene is active, logs "run", and starts a thread that makes
// each of the next 60 frames last some real milliseconds (headless frames pass faster than real
// time), so that the audio thread starts and ends the voice's channel.
inline constexpr const char* kWaitForStageAndPaceVoiceLua = R"lua(
function WaitForStageAndPaceVoice(Log)
    while not SceneIsActive("stage.scene") do
        WaitForNextFrame()
    end
    Log("run")
    ThreadStart(function()
        for _ = 1, 60 do
            local now = os.clock()
            while os.clock() - now < 0.02 do
            end
            WaitForNextFrame()
        end
    end)
end
)lua";

// Runs the program twice on game, headless for frames frames, each run from a fresh
// "events.txt": both end with exit code 0 and no script error, report the one voice channel
// started and ended, and log the same. Returns the first run's log.
inline std::string RunTwiceWithOneVoice(engine_program_test::EngineProgram& program,
                                        engine_program_test::GameFolder& game, int frames) {
    std::string first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::filesystem::remove(game.Path() / "events.txt");
        const engine_program_test::ProgramRun result =
            program.Run(engine_program_test::EngineProgram::Headless(game.Path(), frames),
                        {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(result.mExitCode, 0) << result.mOut << result.mErr;
        EXPECT_EQ(result.mErr, "") << "every script ran";
        EXPECT_NE(result.mOut.find("sound: 1 channels started, 1 ended"), std::string::npos) << result.mOut;
        const std::string log = engine_program_test::ReadText(game.Path() / "events.txt");
        if (run == 0) {
            first = log;
        } else {
            EXPECT_EQ(log, first) << "a second run prints the same log";
        }
    }
    return first;
}

} // namespace voiced_line_game
