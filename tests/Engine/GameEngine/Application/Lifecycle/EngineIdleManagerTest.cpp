// The idle manager in a running engine: the start-up makes it (one per start), the frames update
// it in the walk over the per-frame objects, and the shut-down destroys it with its idles. The
// engine runs on the test's folder, which holds the idle chore written by the engine's own writer;
// a script changes the slot's defaults in the engine's preferences and the idle fades in by them.
#include "LifecycleTestSupport.h"

#include "Containers/Templates/Periodic.h"
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

namespace lifecycle_test {

namespace {

// A chore of that length without roles, as the engine writes it; the services run only for the
// write.
std::vector<uint8_t> WrittenIdleChore(const char* name, float length) {
    return WrittenWithServices([&] {
        RegisterSceneTypes();
        RegisterRuleTypes();
        RegisterChoreTypes();
        Chore chore;
        chore.mName = String(name);
        chore.mLength = length;
        return serialized_object_fuzz::WriteObject(&chore, GetMetaClassDescription<Chore>(),
                                                   &Chore::MetaSerialize);
    });
}

bool IsPeriodic(const Periodic* object) {
    for (const Periodic* member = Periodic::GetFirst(); member != nullptr; member = member->GetNext()) {
        if (member == object) {
            return true;
        }
    }
    return false;
}

void RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
}

} // namespace

class EngineIdleManagerTest : public LifecycleFixture {};

TEST_F(EngineIdleManagerTest, TheStartUpMakesTheManagerAndTheFramesRemoveFinishedGroups) {
    const std::vector<uint8_t> chore = WrittenIdleChore("wave.chore", 2.0f);
    ASSERT_FALSE(chore.empty());
    {
        std::ofstream file(UserFolder() / "wave.chore", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(chore.data()), static_cast<std::streamsize>(chore.size()));
    }
    EXPECT_EQ(IdleManager::Get(), nullptr);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    IdleManager* manager = IdleManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(IsPeriodic(manager));

    // Idle slot 1 (slot number 2) fades in over 0.5 s: the script changes the default in place.
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    ASSERT_NE(preferences, nullptr);
    preferences->SetKeyValue<IdleSlotDefaults>(Symbol("Idle Defaults: Idle Slot 1"), IdleSlotDefaults());
    const DCArray<String> results = ScriptManager::ExecuteString(
        String("local d = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1') "
               "IdleSetSlotDefaultsTransitionStyle(d, 'in', 'linear') "
               "IdleSetSlotDefaultsTransitionTime(d, 'in', 0.5) return type(d)"));
    ASSERT_EQ(results.GetSize(), 1);
    EXPECT_STREQ(results[0].c_str(), "userdata");

    // What a dialog's idle node does: the context's group, the slot's instance, a play.
    const Symbol key = IdleManager::GetDialogContextKey(42);
    Ptr<IdleGroup> group = manager->GetGroup(key, true);
    Ptr<IdleInstance> instance = group->GetInstance(2);
    instance->Play(Handle<Chore>(Symbol("wave.chore")), eTransitionStyle_Default, -1.0f);
    ASSERT_EQ(instance->GetIncoming().GetSize(), 1) << "the chore loads from the game folder";
    Ptr<PlaybackController> idle = instance->GetIncoming()[0];
    EXPECT_EQ(idle->mFade.mDuration, 0.5f);
    EXPECT_EQ(idle->mFade.mMode, 0);

    RunFrames(40);
    EXPECT_EQ(instance->GetCurrent(), idle.Get());
    EXPECT_EQ(idle->mPriority, 100);
    EXPECT_EQ(manager->FindGroup(key), group) << "a playing group stays";

    // What the dialog manager does when the context ends; the frames remove the group.
    group->StopAll(eTransitionStyle_Default, -1.0f);
    RunFrames(40);
    EXPECT_FALSE(manager->FindGroup(key));
    EXPECT_FALSE(instance->IsActive());

    // A group still playing at shut-down is killed with the manager.
    Ptr<IdleGroup> left = manager->GetGroup(IdleManager::GetDialogContextKey(43), true);
    left->GetInstance(1)->Play(Handle<Chore>(Symbol("wave.chore")), eTransitionStyle_Immediate, 0.0f);
    Ptr<PlaybackController> playing(left->FindInstance(1)->GetCurrent());
    ASSERT_TRUE(playing);
    GameEngine::Shutdown();
    EXPECT_EQ(IdleManager::Get(), nullptr);
    EXPECT_TRUE(left->GetInstances().empty());
    EXPECT_NE(playing->mFlags & PlaybackController::eFlag_Done, 0u);
    playing.Release();
    idle.Release();

    // The next start makes a manager of its own.
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ASSERT_NE(IdleManager::Get(), nullptr);
    EXPECT_TRUE(IdleManager::Get()->GetGroups().empty());
}

} // namespace lifecycle_test
