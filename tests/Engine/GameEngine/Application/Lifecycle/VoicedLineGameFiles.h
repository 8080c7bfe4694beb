// Files of the life-cycle tests' games in which a chore speaks a language line:
// - a "langdb" made by hand, field by field;
// - a chore whose one role speaks a "langres" line over the whole chore, and a scene holding only
//   its own agent for that role to play on (both written by the engine's own writers: their
//   formats have tests of their own, here they only carry the line).
// A chore line plays at the contribution its "contribution" curve gives and at the time its
// "time" curve gives: a line added to a chore gets both curves without keys, which play it at
// contribution 0 (no subtitle, no voice), so the chore written here keys them as an authored
// line has them. A role plays only on an agent of the scene: an empty scene gives it none.
#pragma once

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

#include <cstdint>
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

// A chore called name of length seconds whose one role, roleName, speaks the "langres" line
// languageID from 0 to length (the first and last line of its sequence).
inline std::vector<uint8_t> EngineWrittenLineChore(const char* name, const char* roleName, int32_t languageID,
                                                   float length) {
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
        const String line = String(languageID) + ".langres";
        const int32_t index =
            chore.AddResource(Symbol(line), GetMetaClassDescription<LanguageResource>(), 0, HandleBase());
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

} // namespace voiced_line_game
