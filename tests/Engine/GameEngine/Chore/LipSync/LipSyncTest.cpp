// The first lip-sync driver on a headless agent with a stepped clock (50 ms frames through the
// game engine's frame time and the walk over the per-frame objects): the module set-up, the
// contribution curve of a key and of two overlapping keys, the priorities, reuse of idle
// instances, table switches, the on/off switch, keys that show nothing, and the pooled compounds of
// phoneme bone values.
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using chore_test::Base;
using chore_test::MakeKeys;

class LipSyncTest : public module_object_test::ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRuleTypes();
        RegisterChoreTypes();
        PlatformSetClock(&mClock);
        GameEngine::SetPauseQuery(nullptr);
        GameEngine::SetTimeScale(1.0f);
        FrameClock::Start();
        Frame(); // the first frame after a start has no delta
        LipSync::BuildModuleProperties(*ModuleSet(AgentModuleRegistry::eSlot_LipSync));
        for (const char* phoneme : {"AA", "EE", "MM"}) {
            auto* animation = new Animation();
            animation->mLength = 1.0f;
            animation->AddValue(Base(MakeKeys<float>("Mouth Open", 5, {{0.0f, 0.0f}, {1.0f, 1.0f}})));
            CacheLoaded(std::string("mouth_") + phoneme + ".anm", animation);
        }
        mTable = MakeTable("first.ptable", {"AA", "EE"});
        mSecondTable = MakeTable("second.ptable", {"AA", "MM"});
        Scene* scene = MakeSceneWith("lips.scene", {{"talker", AgentModuleRegistry::eSlot_LipSync}});
        mpAgent = Find("talker", scene);
        ASSERT_NE(mpAgent, nullptr);
        mpLips = LipSync::Of(mpAgent);
        ASSERT_NE(mpLips, nullptr);
    }
    void TearDown() override {
        mpLips = nullptr;
        mTable.Clear();
        mSecondTable.Clear();
        ModuleObjectFixture::TearDown();
        PlatformSetClock(nullptr);
    }

    Handle<PhonemeTable> MakeTable(const std::string& name, std::initializer_list<const char*> phonemes) {
        auto* table = new PhonemeTable();
        for (const char* phoneme : phonemes) {
            Handle<Animation> animation;
            animation.SetObjectFromAddress(AddressOf(std::string("mouth_") + phoneme + ".anm"),
                                           GetMetaClassDescription<Animation>());
            table->SetPhonemeAnimation(Symbol(phoneme), animation);
        }
        HandleBase handle = CacheLoaded(name, table);
        Handle<PhonemeTable> typed;
        typed.SetObjectFromAddress(AddressOf(name), GetMetaClassDescription<PhonemeTable>());
        EXPECT_EQ(typed.GetObject(), table);
        return typed;
    }

    // One 50 ms frame: the frame time, then every per-frame object.
    void Frame() {
        mClock.AdvanceMs(50);
        GameEngine::AdvanceFrameTime();
        Periodic::UpdateAll();
    }

    void SetTable(const Handle<PhonemeTable>& table) {
        SetKey(mpAgent, Symbol(LipSync::kPhonemeTableKey), table);
    }
    void Say(const char* phoneme, float fadeIn, float hold, float fadeOut, float target = 1.0f,
             uint64_t key = LipSync::kPhonemeKey) {
        SetKey(mpAgent, Symbol(key), PhonemeKey(Symbol(phoneme), fadeIn, hold, fadeOut, target));
    }

    // The active instance of phoneme in the current entry; null when none.
    LipSync::PhonemeInstance* Active(const char* phoneme) const {
        LipSync::TableEntry* entry = mpLips->GetCurrentTable();
        for (LipSync::PhonemeInstance* i = entry != nullptr ? entry->mpFirstActive : nullptr; i;
             i = i->mpNext) {
            if (i->mPhoneme == Symbol(phoneme)) {
                return i;
            }
        }
        return nullptr;
    }

    VirtualClock_Headless mClock{uint64_t{3600} * VirtualClock_Headless::kTicksPerSecond};
    Handle<PhonemeTable> mTable;
    Handle<PhonemeTable> mSecondTable;
    Agent* mpAgent = nullptr;
    LipSync* mpLips = nullptr;
};

TEST(LipSyncCurveTest, CatmullRomSegmentsThroughZeroTargetTargetZero) {
    struct Case {
        float mTime;
        float mExpected;
    };
    for (float target : {1.0f, 0.5f}) {
        for (const Case& c : std::vector<Case>{{0.0f, 0.0f},
                                               {0.05f, 0.5f},
                                               {0.1f, 1.0f},
                                               {0.2f, 1.125f},
                                               {0.3f, 1.0f},
                                               {0.35f, 0.5f},
                                               {0.4f, 0.0f}}) {
            EXPECT_NEAR(LipSync::CurveContribution(c.mTime, 0.1f, 0.2f, 0.1f, target), c.mExpected * target,
                        1e-5f)
                << c.mTime << " target " << target;
        }
    }
}

TEST_F(LipSyncTest, ModuleSetupHangsOneDriverStartingFromTheAgentsKeys) {
    EXPECT_EQ(mpLips->GetAgent(), mpAgent);
    EXPECT_EQ(mpLips->GetCurrentTable(), nullptr);
    EXPECT_TRUE(mpLips->IsEnabled());
    EXPECT_EQ(mpLips->GetNextPriority(), LipSync::kFirstPhonemePriority);
    EXPECT_EQ(mpLips->GetCurrentKey(), PhonemeKey());
    // The module file carries its six keys.
    PropertySet* module = ModuleSet(AgentModuleRegistry::eSlot_LipSync);
    for (uint64_t key : {LipSync::kPhonemeKey, LipSync::kPhonemeOverrideKey, LipSync::kPhonemeTableKey,
                         LipSync::kPhonemeEnableKey, Symbol(ActingNames::kMumbleMouthAnimation).GetCRC(),
                         LipSync::kSecondMumbleAnimationKey}) {
        EXPECT_TRUE(module->ExistKey(Symbol(key), false)) << std::hex << key;
    }
    // A plain agent gets none.
    Scene* other = MakeSceneWith("plain.scene", {{"mute", kNoModule}});
    EXPECT_EQ(LipSync::Of(Find("mute", other)), nullptr);
}

TEST_F(LipSyncTest, OneKeyFollowsTheCurveAndReturnsToIdle) {
    SetTable(mTable);
    LipSync::TableEntry* entry = mpLips->GetCurrentTable();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mIdleInstances.size(), 2u);
    EXPECT_EQ(entry->mpTableController->mPriority, LipSync::kIdlePriority);
    // Run the key twice: the second run reuses the idle instance and gives the same values.
    std::vector<float> runs[2];
    for (std::vector<float>& seen : runs) {
        Say("AA", 0.1f, 0.2f, 0.1f);
        LipSync::PhonemeInstance* aa = Active("AA");
        ASSERT_NE(aa, nullptr);
        EXPECT_EQ(aa->mpController->mPriority, LipSync::kFirstPhonemePriority);
        for (int frame = 0; frame < 8; ++frame) {
            Frame();
            seen.push_back(aa->mpController->mContribution);
        }
        // After the frame that starts at 0.35 s the instance has ended.
        EXPECT_EQ(Active("AA"), nullptr);
        EXPECT_EQ(aa->mpController->mContribution, 0.0f);
        EXPECT_EQ(aa->mpController->mPriority, LipSync::kIdlePriority);
        EXPECT_EQ(entry->mIdleInstances.size(), 2u);
        EXPECT_EQ(mpLips->GetNextPriority(), LipSync::kFirstPhonemePriority);
        // Each frame shows the value of the time before its advance: frame k shows 0.05 (k - 1).
        EXPECT_NEAR(seen[seen.size() - 8 + 1], 0.5f, 1e-4f);   // 0.05 s
        EXPECT_NEAR(seen[seen.size() - 8 + 4], 1.125f, 1e-4f); // 0.2 s
        EXPECT_NEAR(seen[seen.size() - 8 + 6], 1.0f, 1e-4f);   // 0.3 s
        // The same key value again would not reach the driver: change it between runs.
        SetKey(mpAgent, Symbol(LipSync::kPhonemeKey), PhonemeKey());
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(mpLips->GetTableEntryCount(), 1);
}

TEST_F(LipSyncTest, OverlappingPhonemesRankByOrderAndFadeApart) {
    SetTable(mTable);
    Say("AA", 0.1f, 0.2f, 0.1f);
    Say("AA", 0.1f, 0.2f, 0.1f); // an equal value does not reach the driver again
    EXPECT_EQ(mpLips->GetCurrentTable()->mActiveCount, 1);
    Frame();
    Frame(); // AA shows 0.5 (0.05 s)
    Say("EE", 0.1f, 0.2f, 0.1f, 0.5f, LipSync::kPhonemeOverrideKey);
    LipSync::PhonemeInstance* aa = Active("AA");
    LipSync::PhonemeInstance* ee = Active("EE");
    ASSERT_NE(aa, nullptr);
    ASSERT_NE(ee, nullptr);
    EXPECT_EQ(aa->mpController->mPriority, 11100);
    EXPECT_EQ(ee->mpController->mPriority, 11200);
    EXPECT_EQ(mpLips->GetCurrentTable()->mActiveCount, 2);
    Frame(); // AA at 0.1 s, EE at 0 s
    EXPECT_NEAR(aa->mpController->mContribution, 1.0f, 1e-4f);
    EXPECT_NEAR(ee->mpController->mContribution, 0.0f, 1e-4f);
    Frame(); // AA at 0.15 s, EE at 0.05 s (half its target)
    EXPECT_NEAR(aa->mpController->mContribution, 1.0f + 0.5f * 0.25f - 0.5f * 0.0625f, 1e-4f);
    EXPECT_NEAR(ee->mpController->mContribution, 0.25f, 1e-4f);
    // A third key while both play ranks above them.
    Say("AA", 0.0f, 0.1f, 0.0f);
    EXPECT_EQ(mpLips->GetCurrentTable()->mActiveCount, 3);
    EXPECT_EQ(mpLips->GetNextPriority(), 11400);
    for (int frame = 0; frame < 10; ++frame) {
        Frame();
    }
    EXPECT_EQ(mpLips->GetCurrentTable()->mActiveCount, 0);
    // The phoneme that overlapped itself keeps both instances idle for reuse.
    EXPECT_EQ(mpLips->GetCurrentTable()->mIdleInstances.count(Symbol("AA")), 2u);
    EXPECT_EQ(mpLips->GetNextPriority(), LipSync::kFirstPhonemePriority);
}

TEST_F(LipSyncTest, KeysThatShowNothing) {
    // No table yet: the key is only remembered.
    Say("AA", 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(mpLips->GetCurrentKey(), PhonemeKey(Symbol("AA"), 0.1f, 0.1f, 0.1f, 1.0f));
    SetTable(mTable);
    // The default key's phoneme and one without an animation activate nothing; all-zero times
    // end in the first update without contributing.
    SetKey(mpAgent, Symbol(LipSync::kPhonemeKey), PhonemeKey());
    Say("MM", 0.1f, 0.1f, 0.1f);
    EXPECT_EQ(mpLips->GetCurrentTable()->mActiveCount, 0);
    Say("EE", 0.0f, 0.0f, 0.0f);
    LipSync::PhonemeInstance* ee = Active("EE");
    ASSERT_NE(ee, nullptr);
    Frame();
    EXPECT_EQ(Active("EE"), nullptr);
    EXPECT_EQ(ee->mpController->mContribution, 0.0f);
    // A table that does not load leaves no current entry.
    Handle<PhonemeTable> missing;
    missing.SetObjectFromAddress(AddressOf("missing.ptable"), GetMetaClassDescription<PhonemeTable>());
    SetTable(missing);
    EXPECT_EQ(mpLips->GetCurrentTable(), nullptr);
    Say("AA", 0.2f, 0.2f, 0.2f);
    Frame();
    EXPECT_EQ(mpLips->GetTableEntryCount(), 0); // the old entry was neither current nor playing
}

TEST_F(LipSyncTest, TableSwitchReusesAPlayingEntryOnly) {
    SetTable(mTable);
    LipSync::TableEntry* first = mpLips->GetCurrentTable();
    Say("AA", 0.1f, 0.1f, 0.1f);
    SetTable(mSecondTable);
    LipSync::TableEntry* second = mpLips->GetCurrentTable();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(mpLips->GetTableEntryCount(), 2);
    Frame(); // the first entry still plays AA
    SetTable(mTable);
    EXPECT_EQ(mpLips->GetCurrentTable(), first);
    for (int frame = 0; frame < 8; ++frame) {
        Frame();
    }
    EXPECT_EQ(mpLips->GetTableEntryCount(), 1); // the second went once idle and not current
    SetTable(mSecondTable);
    EXPECT_NE(mpLips->GetCurrentTable(), first);
    Frame();
    EXPECT_EQ(mpLips->GetTableEntryCount(), 1);
    EXPECT_EQ(mpLips->FindTableEntry(Symbol("second.ptable")), mpLips->GetCurrentTable());
}

// The bone values of a phoneme animation are grouped into one compound per phoneme instance,
// taken from its size-class pool; saying a phoneme reuses its instance, and the compounds go
// back to the pool with their table's entry.
TEST_F(LipSyncTest, PhonemeBoneValuesShareOnePooledCompoundPerInstance) {
    RegisterSkeletonTypes(); // the pose mixers of the table's mix animation
    for (const char* phoneme : {"OH", "UU"}) {
        auto* animation = new Animation();
        animation->mLength = 1.0f;
        for (const char* joint : {"jaw", "lip"}) {
            animation->AddValue(
                Base(MakeKeys<Transform>(joint, 3, {{0.0f, Transform()}, {1.0f, Transform()}},
                                         AnimationValueInterfaceBase::eValueFlag_Homogeneous)));
        }
        CacheLoaded(std::string("mouth_") + phoneme + ".anm", animation);
    }
    Handle<PhonemeTable> bones = MakeTable("bones.ptable", {"OH", "UU"});
    ObjectPool& pool = SkeletonPoseCompoundValue::GetObjectPool();
    const uint64_t before = pool.GetUsedBytes();
    const uint64_t two = 2 * static_cast<uint64_t>(pool.GetElementSize());
    SetTable(bones);
    ASSERT_NE(mpLips->GetCurrentTable(), nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), before + two);
    Say("OH", 0.1f, 0.1f, 0.1f);
    ASSERT_NE(Active("OH"), nullptr);
    for (int frame = 0; frame < 8; ++frame) {
        Frame();
    }
    EXPECT_EQ(Active("OH"), nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), before + two) << "a phoneme said reuses its instance";
    SetTable(mTable);
    Frame();
    EXPECT_EQ(mpLips->FindTableEntry(Symbol("bones.ptable")), nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), before);
}

TEST_F(LipSyncTest, EnableSwitchesEveryTableController) {
    SetTable(mTable);
    LipSync::TableEntry* first = mpLips->GetCurrentTable();
    Say("AA", 1.0f, 1.0f, 1.0f);
    SetKey(mpAgent, Symbol(LipSync::kPhonemeEnableKey), false);
    EXPECT_FALSE(mpLips->IsEnabled());
    EXPECT_EQ(first->mpTableController->mContribution, 0.0f);
    SetTable(mSecondTable); // made while off: starts at 0
    EXPECT_EQ(mpLips->GetCurrentTable()->mpTableController->mContribution, 0.0f);
    SetKey(mpAgent, Symbol(LipSync::kPhonemeEnableKey), true);
    EXPECT_EQ(first->mpTableController->mContribution, 1.0f);
    EXPECT_EQ(mpLips->GetCurrentTable()->mpTableController->mContribution, 1.0f);
}

struct ControllerCalls {
    int mEnds = 0;
    int mDones = 0;
    void OnEnd(PlaybackController*) { ++mEnds; }
    void OnDone(PlaybackController*) { ++mDones; }
};

// Destroying a table entry kills each phoneme controller unless another follower drives it
// (externally driven): such a one is left running, while one already done is killed again.
TEST_F(LipSyncTest, AnEntryKillsEveryPhonemeControllerButAnExternallyDrivenOne) {
    SetTable(mTable);
    Say("AA", 1.0f, 1.0f, 1.0f);
    LipSync::TableEntry* entry = mpLips->GetCurrentTable();
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(Active("AA"), nullptr);
    auto idle = entry->mIdleInstances.find(Symbol("EE"));
    ASSERT_NE(idle, entry->mIdleInstances.end());
    // Held, so that both outlive the deletion pass after the driver goes.
    Ptr<PlaybackController> driven = Active("AA")->mpController;
    Ptr<PlaybackController> done = idle->second->mpController;
    driven->mFlags |= PlaybackController::eFlag_ExternallyDriven;
    done->Kill();
    ASSERT_NE(done->mFlags & PlaybackController::eFlag_Done, 0u);
    ControllerCalls drivenCalls;
    ControllerCalls doneCalls;
    driven->mEndCallbacks.AddCallback(MakeMethodDelegate(&drivenCalls, &ControllerCalls::OnEnd));
    driven->mDoneCallbacks.AddCallback(MakeMethodDelegate(&drivenCalls, &ControllerCalls::OnDone));
    done->mEndCallbacks.AddCallback(MakeMethodDelegate(&doneCalls, &ControllerCalls::OnEnd));
    done->mDoneCallbacks.AddCallback(MakeMethodDelegate(&doneCalls, &ControllerCalls::OnDone));
    module_object_test::DestroyAgent(mpAgent);
    Agent::UpdatePending();
    mpLips = nullptr;
    EXPECT_EQ(drivenCalls.mEnds, 0);
    EXPECT_EQ(drivenCalls.mDones, 0);
    EXPECT_EQ(driven->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(doneCalls.mEnds, 1);
    EXPECT_EQ(doneCalls.mDones, 1);
    driven->mEndCallbacks.Clear();
    driven->mDoneCallbacks.Clear();
    done->mEndCallbacks.Clear();
    done->mDoneCallbacks.Clear();
}

TEST_F(LipSyncTest, ACopyStartsWithoutEntriesAndTheDriverGoesWithItsAgent) {
    SetTable(mTable);
    Say("AA", 0.1f, 0.1f, 0.1f);
    {
        LipSync copy(*mpLips);
        EXPECT_EQ(copy.GetAgent(), mpAgent);
        EXPECT_EQ(copy.GetTableEntryCount(), 0);
        EXPECT_EQ(copy.GetCurrentTable(), nullptr);
        EXPECT_EQ(copy.GetNextPriority(), mpLips->GetNextPriority());
        EXPECT_EQ(copy.GetCurrentKey(), mpLips->GetCurrentKey());
    }
    HandleObjectInfo* info = mTable.GetHandleObjectInfo();
    const int32_t locked = info->ModifyLockCount(0);
    module_object_test::DestroyAgent(mpAgent);
    Agent::UpdatePending();
    mpLips = nullptr;
    EXPECT_EQ(info->ModifyLockCount(0), locked - 1); // the entry gave back its lock
}

} // namespace
