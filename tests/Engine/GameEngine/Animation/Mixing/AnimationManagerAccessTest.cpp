// Finding and making an agent's animation manager in its node's object data, and the manager's
// reflected description (members, copy).
#include "GameEngine/Animation/Mixing/AnimationManager.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/ObjOwner.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace animation_manager_access_test {

// The second argument decides whether a miss creates a manager. The test looks up with false, then
// true twice, then false again, so the one entry counted at the end shows that repeated calls
// share a manager.
TEST(AnimationManagerAccessTest, CreatesOnceAndFindsWithoutCreating) {
    ObjOwner owner;
    EXPECT_EQ(owner.GetAnimationManager(Symbol(), false), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 0); // a plain look-up adds nothing

    AnimationManager* first = owner.GetAnimationManager(Symbol(), true);
    ASSERT_NE(first, nullptr);
    AnimationManager* second = owner.GetAnimationManager(Symbol(), true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(owner.GetAnimationManager(Symbol(), false), first);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    // Descriptions are compared by address, so the entry must carry the very description that
    // GetMetaClassDescription returns for the manager type.
    EXPECT_EQ(owner.GetFirstObjData()->mpType, GetMetaClassDescription<AnimationManager>());

    // Another name is another manager.
    AnimationManager* named = owner.GetAnimationManager(Symbol("walk"), true);
    EXPECT_NE(named, first);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
}

TEST(AnimationManagerAccessTest, OtherObjectDataUnderTheEmptyNameDoesNotHideIt) {
    ObjOwner owner;
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    ASSERT_TRUE(owner.AddObjData(floatType, Symbol(), MetaClassDescription::New(floatType)));
    // The name alone would match the float entry, so the search has to compare the type too, or a
    // float would be handed back as a manager.
    EXPECT_EQ(owner.GetAnimationManager(Symbol(), false), nullptr);
    AnimationManager* manager = owner.GetAnimationManager(Symbol(), true);
    ASSERT_NE(manager, nullptr);
    // The float and the new manager now share the empty name as two entries: creating adds beside
    // the float and does not replace it.
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    EXPECT_EQ(owner.GetAnimationManager(Symbol(), false), manager);
}

TEST(AnimationManagerAccessTest, AnEntryWithoutObjectEndsTheWalk) {
    ObjOwner owner;
    MetaClassDescription* type = GetMetaClassDescription<AnimationManager>();
    // This entry has the right type and name but a null object, so a look-up without creation
    // gives null just as if there were no entry.
    ASSERT_TRUE(owner.AddObjData(type, Symbol(), nullptr));
    EXPECT_EQ(owner.GetAnimationManager(Symbol(), false), nullptr);
    AnimationManager* manager = owner.GetAnimationManager(Symbol(), true);
    ASSERT_NE(manager, nullptr);
    // Made into the empty entry, so the next search finds it instead of making another.
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    EXPECT_EQ(owner.GetAnimationManager(Symbol(), true), manager);
    EXPECT_EQ(owner.GetAnimationManager(Symbol(), false), manager);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
}

TEST(AnimationManagerAccessTest, DescriptionListsTheMembersInOrder) {
    MetaClassDescription* type = GetMetaClassDescription<AnimationManager>();
    std::vector<std::string> names;
    for (MetaMemberDescription* member = type->mpFirstMember; member != nullptr; member = member->mpNext) {
        names.emplace_back(member->mpName);
    }
    // Comparing whole vectors checks order and number as well as spelling. The name set is not
    // among the described members, yet the copy test below expects it to be carried over.
    EXPECT_EQ(names, (std::vector<std::string>{"mpAgent", "mpControllers", "mbLogsEvents"}));
}

TEST(AnimationManagerAccessTest, ACopyTakesAgentControllersNamesAndLoggingButEndsNothing) {
    MetaClassDescription* type = GetMetaClassDescription<AnimationManager>();
    AnimationManager original;
    original.mbLogsEvents = true;
    original.mNameSet.insert(String("nod"));
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->Play();
    // Inserted straight into the set instead of through AddAnimation, so the controller comes with
    // no animation values.
    original.mpControllers.insert(controller);
    {
        // Raw storage, aligned for the type, lets the description construct the copy in place. A
        // byte array runs no manager destructor, so the explicit Destroy below has to end the copy
        // before this scope closes.
        alignas(AnimationManager) unsigned char storage[sizeof(AnimationManager)];
        MetaClassDescription::CopyConstruct(type, storage, &original);
        auto* copy = reinterpret_cast<AnimationManager*>(storage);
        EXPECT_TRUE(copy->mbLogsEvents);
        EXPECT_EQ(copy->GetControllerCount(), 1);
        EXPECT_EQ(copy->mNameSet.count(String("nod")), 1u);
        EXPECT_EQ(copy->GetPropertyValueCount(false), 0);
        MetaClassDescription::Destroy(type, copy);
    }
    // The copy's end left the controller playing.
    EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_TRUE(controller->IsPlaying());
    // Order matters here: the set and then the local pointer drop their references, so that
    // DeleteUnreferenced finds the killed controller without holders.
    original.mpControllers.clear();
    controller->Kill();
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

} // namespace animation_manager_access_test
