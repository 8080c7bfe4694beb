// The idle manager, idle groups and idle instances on a stepped clock (1/60 s a frame, the
// controllers advanced and the manager updated once a frame, headless): how settings resolve
// from overrides, slot defaults and built-ins; fades in, between and out of idles with their
// priorities; cuts; stops; the removal of finished groups; two runs giving the same trace; and
// many groups made and removed leaving the pools and the heap as they were.
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace idle_manager_test {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kSlot2Key = "Idle Defaults: Idle Slot 1"; // slot number 2
constexpr const char* kSlot3Key = "Idle Defaults: Idle Slot 2"; // slot number 3

using Controller = PlaybackController;

class IdleManagerTest : public acting_test::ActingFixture {
protected:
    void SetUp() override {
        ActingFixture::SetUp();
        mpPreferences = std::make_unique<PropertySet>();
        mpPreferences->GetHandle(mhPreferences);
        GameEngine::SetPreferences(mhPreferences);
        mhWave = MakeIdleChore("wave.chore", 2.0f);
        mhNod = MakeIdleChore("nod.chore", 1.5f);
        mhShrug = MakeIdleChore("shrug.chore", 3.0f);
    }
    void TearDown() override {
        if (mpManager) {
            mpManager->Validate();
        }
        mpManager.reset();
        PlaybackController::KillAll();
        GameEngine::SetPreferences(Handle<PropertySet>());
        mhPreferences = Handle<PropertySet>();
        mpPreferences.reset();
        ActingFixture::TearDown();
    }

    // A chore without roles, cached under name, of that length.
    Handle<Chore> MakeIdleChore(const std::string& name, float length) {
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = length;
        return Handle<Chore>(CacheLoaded(name, chore));
    }

    // Slot defaults stored under key: in, transition and out as {time, style}, and a priority.
    void SetSlotDefaults(const char* key, IdleTransitionSettings in, IdleTransitionSettings between,
                         IdleTransitionSettings out, int32_t priority) {
        IdleSlotDefaults defaults;
        defaults.mTransitionInDefault = in;
        defaults.mTransitionDefault = between;
        defaults.mTransitionOutDefault = out;
        defaults.mBasePriority = priority;
        mpPreferences->SetKeyValue<IdleSlotDefaults>(Symbol(key), defaults);
    }

    static IdleTransitionSettings T(float time, int32_t style) {
        IdleTransitionSettings settings;
        settings.mTransitionTime = time;
        settings.mTransitionStyle = style;
        return settings;
    }

    // One frame: the controllers advance, then the per-frame objects run (the manager among them).
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            PlaybackController::UpdateAll(kFrame, kFrame);
            Manager().Update();
            Manager().Validate();
        }
    }

    IdleManager& Manager() {
        if (!mpManager) {
            mpManager = std::make_unique<IdleManager>();
        }
        return *mpManager;
    }

    // Frames until the slot's incoming set is empty (at most limit).
    int StepUntilSettled(IdleInstance& instance, int limit = 600) {
        int frames = 0;
        while (!instance.GetIncoming().IsEmpty() && frames < limit) {
            Step();
            ++frames;
        }
        return frames;
    }

    static bool IsKilled(const Controller* controller) {
        return (controller->mFlags & PlaybackController::eFlag_Done) != 0 &&
               (controller->mFlags & PlaybackController::eFlag_MixerActive) == 0;
    }

    std::unique_ptr<PropertySet> mpPreferences;
    Handle<PropertySet> mhPreferences;
    std::unique_ptr<IdleManager> mpManager;
    Handle<Chore> mhWave;
    Handle<Chore> mhNod;
    Handle<Chore> mhShrug;
};

// Every resolved setting: the override, else the slot's defaults, else 0.25 s eased, 100.
TEST_F(IdleManagerTest, SettingsResolveFromOverridesSlotDefaultsAndBuiltIns) {
    // With none of the eleven keys, every slot takes the built-ins.
    for (int32_t slot = 1; slot <= 11; ++slot) {
        IdleInstance instance(slot);
        EXPECT_EQ(instance.GetSlotDefaults(), nullptr);
        EXPECT_EQ(instance.GetTransitionInTime(), 0.25f);
        EXPECT_EQ(instance.GetTransitionTime(), 0.25f);
        EXPECT_EQ(instance.GetTransitionOutTime(), 0.25f);
        EXPECT_EQ(instance.GetTransitionInStyle(), eTransitionStyle_Ease);
        EXPECT_EQ(instance.GetTransitionStyle(), eTransitionStyle_Ease);
        EXPECT_EQ(instance.GetTransitionOutStyle(), eTransitionStyle_Ease);
        EXPECT_EQ(instance.GetBasePriority(), 100);
        EXPECT_EQ(instance.GetNextPriority(), 100);
    }

    // Slot 2's defaults set the in-transition and the priority, leave the others unset.
    SetSlotDefaults(kSlot2Key, T(0.5f, eTransitionStyle_Linear), T(-1.0f, eTransitionStyle_Default),
                    T(2.0f, eTransitionStyle_Default), -99999);
    struct Case {
        const char* mWhat;
        IdleTransitionSettings mOverrideIn;
        int32_t mOverridePriority;
        float mInTime;
        int32_t mInStyle;
        float mBetweenTime;
        float mOutTime;
        int32_t mOutStyle;
        int32_t mPriority;
    };
    const Case cases[] = {
        {"slot defaults, unset ones fall through", T(-1.0f, eTransitionStyle_Default), -99999, 0.5f,
         eTransitionStyle_Linear, 0.25f, 2.0f, eTransitionStyle_Ease, 100},
        {"the override wins", T(0.1f, eTransitionStyle_Immediate), 40, 0.1f, eTransitionStyle_Immediate,
         0.25f, 2.0f, eTransitionStyle_Ease, 40},
        {"within 1e-6 of -1 is unset", T(-1.0000001f, eTransitionStyle_Default), -99999, 0.5f,
         eTransitionStyle_Linear, 0.25f, 2.0f, eTransitionStyle_Ease, 100},
    };
    for (const Case& c : cases) {
        IdleInstance instance(2);
        instance.GetOverrides().mTransitionInDefault = c.mOverrideIn;
        instance.GetOverrides().mBasePriority = c.mOverridePriority;
        EXPECT_EQ(instance.GetTransitionInTime(), c.mInTime) << c.mWhat;
        EXPECT_EQ(instance.GetTransitionInStyle(), c.mInStyle) << c.mWhat;
        EXPECT_EQ(instance.GetTransitionTime(), c.mBetweenTime) << c.mWhat;
        EXPECT_EQ(instance.GetTransitionOutTime(), c.mOutTime) << c.mWhat;
        EXPECT_EQ(instance.GetTransitionOutStyle(), c.mOutStyle) << c.mWhat;
        EXPECT_EQ(instance.GetBasePriority(), c.mPriority) << c.mWhat;
    }
}

// Two slots of one group: a first idle fades in by the transition-in default, a second by the
// transition default, each starting above the settled one and dropping to the base priority.
TEST_F(IdleManagerTest, IdlesFadeInAndBetweenByTheirSlotsDefaults) {
    SetSlotDefaults(kSlot3Key, T(0.5f, eTransitionStyle_Linear), T(1.0f, eTransitionStyle_Ease),
                    T(0.25f, eTransitionStyle_Ease), 300);
    Ptr<IdleGroup> group = Manager().GetGroup(IdleManager::GetDialogContextKey(7), true);
    ASSERT_TRUE(group);
    EXPECT_EQ(Manager().FindGroup(Symbol("DlgContext7")), group);
    Ptr<IdleInstance> plainHeld = group->GetInstance(2);
    IdleInstance& plain = *plainHeld;
    Ptr<IdleInstance> configuredHeld = group->GetInstance(3);
    IdleInstance& configured = *configuredHeld;

    plain.Play(mhWave, eTransitionStyle_Default, -1.0f);
    configured.Play(mhNod, eTransitionStyle_Default, -1.0f);
    ASSERT_EQ(plain.GetIncoming().GetSize(), 1);
    ASSERT_EQ(configured.GetIncoming().GetSize(), 1);
    Controller* wave = plain.GetIncoming()[0].Get();
    Controller* nod = configured.GetIncoming()[0].Get();
    EXPECT_EQ(wave->mFade.mDuration, 0.25f);
    EXPECT_EQ(wave->mFade.mMode, 1) << "eased";
    EXPECT_EQ(wave->mPriority, 100);
    EXPECT_EQ(nod->mFade.mDuration, 0.5f);
    EXPECT_EQ(nod->mFade.mMode, 0) << "linear";
    EXPECT_EQ(nod->mPriority, 300);
    EXPECT_NE(wave->mFlags & PlaybackController::eFlag_Looping, 0u);
    EXPECT_EQ(wave->mName, Symbol("wave.chore"));
    EXPECT_EQ(group->CountActiveInstances(), 2);

    const int waveFrames = StepUntilSettled(plain);
    EXPECT_EQ(plain.GetCurrent(), wave);
    EXPECT_EQ(wave->mContribution, 1.0f);
    EXPECT_EQ(wave->mPriority, 100);
    EXPECT_EQ(plain.GetNextPriority(), 101);
    EXPECT_EQ(wave->mFadeDoneCallbacks.GetNumCallbacks(), 0u);
    StepUntilSettled(configured);
    EXPECT_EQ(configured.GetCurrent(), nod);
    EXPECT_EQ(nod->mPriority, 300);
    // The eased 0.25 s fade takes the start frame and 15 more.
    EXPECT_EQ(waveFrames, 16);

    // A second idle in the plain slot fades over the first by the transition default.
    plain.Play(mhShrug, eTransitionStyle_Default, -1.0f);
    ASSERT_EQ(plain.GetIncoming().GetSize(), 1);
    Controller* shrug = plain.GetIncoming()[0].Get();
    EXPECT_EQ(shrug->mFade.mDuration, 0.25f);
    EXPECT_EQ(shrug->mFade.mMode, 1);
    EXPECT_EQ(shrug->mPriority, 101) << "above the settled idle";
    EXPECT_EQ(plain.GetCurrent(), wave) << "the settled idle plays on while the new one fades in";
    // ... and in the configured slot by its transition default, 1 s eased.
    configured.Play(mhWave, eTransitionStyle_Default, -1.0f);
    EXPECT_EQ(configured.GetIncoming()[0]->mFade.mDuration, 1.0f);
    EXPECT_EQ(configured.GetIncoming()[0]->mFade.mMode, 1);
    EXPECT_EQ(configured.GetIncoming()[0]->mPriority, 301);

    StepUntilSettled(plain);
    EXPECT_EQ(plain.GetCurrent(), shrug);
    EXPECT_TRUE(IsKilled(wave)) << "the replaced idle is killed";
    EXPECT_EQ(shrug->mPriority, 100);
    EXPECT_EQ(plain.GetNextPriority(), 101);
}

// Times and styles given to a play, and a chore that does not load.
TEST_F(IdleManagerTest, PlayCutsFadesOrStopsByItsArguments) {
    struct Case {
        const char* mWhat;
        int32_t mStyle;
        float mTime;
        bool mbCut;      // the new idle is current at once
        float mDuration; // of the fade otherwise
        int32_t mMode;   //
        bool mbNothing;  // no new controller at all
    };
    const Case cases[] = {
        {"time 0 cuts whatever the style", eTransitionStyle_Ease, 0.0f, true, 0.0f, 0, false},
        {"immediate cuts", eTransitionStyle_Immediate, 2.0f, true, 0.0f, 0, false},
        {"a negative time other than -1 cuts", eTransitionStyle_Linear, -5.0f, true, 0.0f, 0, false},
        {"a time given is kept", eTransitionStyle_Linear, 0.5f, false, 0.5f, 0, false},
        {"-1 takes the transition default", eTransitionStyle_Ease, -1.0f, false, 0.25f, 1, false},
        {"a style outside 1 to 4 does nothing", 5, 0.5f, false, 0.0f, 0, true},
        {"style 0 does nothing", 0, 0.5f, false, 0.0f, 0, true},
    };
    for (const Case& c : cases) {
        IdleInstance instance(4);
        instance.Play(mhWave, eTransitionStyle_Immediate, 0.0f);
        Controller* first = instance.GetCurrent();
        ASSERT_NE(first, nullptr) << c.mWhat;
        EXPECT_EQ(first->mPriority, 100) << c.mWhat;
        Step();
        const int32_t before = PlaybackController::GetCount();
        instance.Play(mhNod, c.mStyle, c.mTime);
        if (c.mbNothing) {
            EXPECT_EQ(instance.GetCurrent(), first) << c.mWhat;
            EXPECT_TRUE(instance.GetIncoming().IsEmpty()) << c.mWhat;
            EXPECT_EQ(PlaybackController::GetCount(), before) << c.mWhat;
        } else if (c.mbCut) {
            ASSERT_NE(instance.GetCurrent(), first) << c.mWhat;
            EXPECT_TRUE(IsKilled(first)) << c.mWhat;
            EXPECT_TRUE(instance.GetIncoming().IsEmpty()) << c.mWhat;
            EXPECT_EQ(instance.GetCurrent()->mName, Symbol("nod.chore")) << c.mWhat;
            EXPECT_EQ(instance.GetCurrent()->mPriority, 100) << c.mWhat;
        } else {
            ASSERT_EQ(instance.GetIncoming().GetSize(), 1) << c.mWhat;
            EXPECT_EQ(instance.GetIncoming()[0]->mFade.mDuration, c.mDuration) << c.mWhat;
            EXPECT_EQ(instance.GetIncoming()[0]->mFade.mMode, c.mMode) << c.mWhat;
        }
        instance.KillAll();
        EXPECT_FALSE(instance.IsActive()) << c.mWhat;
    }

    // A slot default of 0 with a fading style cuts too.
    SetSlotDefaults(kSlot2Key, T(0.0f, eTransitionStyle_Linear), T(0.0f, eTransitionStyle_Linear),
                    T(0.0f, eTransitionStyle_Linear), 100);
    IdleInstance zero(2);
    zero.Play(mhWave, eTransitionStyle_Default, -1.0f);
    EXPECT_NE(zero.GetCurrent(), nullptr);
    EXPECT_TRUE(zero.GetIncoming().IsEmpty());

    // A chore that does not load stops the slot instead (here with the default fade out).
    IdleInstance missing(4);
    missing.Play(mhWave, eTransitionStyle_Immediate, 0.0f);
    Controller* playing = missing.GetCurrent();
    missing.Play(Handle<Chore>(), eTransitionStyle_Default, -1.0f);
    EXPECT_EQ(missing.GetCurrent(), nullptr);
    ASSERT_EQ(missing.GetOutgoing().GetSize(), 1);
    EXPECT_EQ(missing.GetOutgoing()[0].Get(), playing);
    EXPECT_NE(playing->mFlags & PlaybackController::eFlag_FadingOut, 0u);
}

// Two fading plays in quick succession: both fade in; the later one's end kills the earlier one,
// which never reports its own fade because its callback was taken off.
TEST_F(IdleManagerTest, TheLaterOfTwoFadingPlaysWins) {
    IdleInstance instance(5);
    instance.Play(mhWave, eTransitionStyle_Immediate, 0.0f);
    Controller* settled = instance.GetCurrent();
    Step();
    instance.Play(mhNod, eTransitionStyle_Linear, 0.5f);
    Step(3);
    instance.Play(mhShrug, eTransitionStyle_Linear, 0.1f);
    ASSERT_EQ(instance.GetIncoming().GetSize(), 2);
    EXPECT_EQ(instance.GetIncoming().GetCapacity(), 10) << "a full set grows by at least ten";
    Controller* earlier = instance.GetIncoming()[0].Get();
    Controller* later = instance.GetIncoming()[1].Get();
    EXPECT_EQ(earlier->mPriority, 101);
    EXPECT_EQ(later->mPriority, 102);
    EXPECT_EQ(earlier->mFadeDoneCallbacks.GetNumCallbacks(), 0u) << "detached";
    EXPECT_EQ(later->mFadeDoneCallbacks.GetNumCallbacks(), 1u);

    StepUntilSettled(instance);
    EXPECT_EQ(instance.GetCurrent(), later);
    EXPECT_TRUE(IsKilled(earlier));
    EXPECT_TRUE(IsKilled(settled));
    EXPECT_EQ(later->mPriority, 100);
}

// Stops: a fade moves current and incoming to outgoing and the group lives until the last
// fade-out ends; time 0 kills current and incoming but lets outgoing fades finish.
TEST_F(IdleManagerTest, StopsFadeOutOrKillAndTheGroupGoesAfterTheLastFade) {
    const Symbol key = IdleManager::GetDialogContextKey(3);
    Ptr<IdleGroup> group = Manager().GetGroup(key, true);
    Ptr<IdleInstance> aHeld = group->GetInstance(2);
    IdleInstance& a = *aHeld;
    Ptr<IdleInstance> bHeld = group->GetInstance(6);
    IdleInstance& b = *bHeld;
    a.Play(mhWave, eTransitionStyle_Immediate, 0.0f);
    Step();
    a.Play(mhNod, eTransitionStyle_Ease, 0.5f);
    b.Play(mhShrug, eTransitionStyle_Immediate, 0.0f);
    Step(2);
    Controller* settled = a.GetCurrent();
    Controller* fadingIn = a.GetIncoming()[0].Get();

    group->StopAll(eTransitionStyle_Default, -1.0f);
    EXPECT_EQ(a.GetCurrent(), nullptr);
    EXPECT_TRUE(a.GetIncoming().IsEmpty());
    ASSERT_EQ(a.GetOutgoing().GetSize(), 2);
    EXPECT_EQ(a.GetOutgoing().GetCapacity(), 10) << "a full set grows by at least ten";
    EXPECT_EQ(a.GetOutgoing()[0].Get(), fadingIn) << "the incoming ones, then the settled one";
    EXPECT_EQ(a.GetOutgoing()[1].Get(), settled);
    EXPECT_EQ(settled->mFade.mDuration, 0.25f);
    EXPECT_EQ(fadingIn->mFadeDoneCallbacks.GetNumCallbacks(), 1u) << "only the fade-out's callback";
    ASSERT_EQ(b.GetOutgoing().GetSize(), 1);

    // b is cut meanwhile: its fade-out keeps going.
    Controller* bFading = b.GetOutgoing()[0].Get();
    b.Play(mhWave, eTransitionStyle_Immediate, 0.0f);
    b.Stop(eTransitionStyle_Immediate, 5.0f);
    EXPECT_EQ(b.GetCurrent(), nullptr);
    ASSERT_EQ(b.GetOutgoing().GetSize(), 1);
    EXPECT_EQ(b.GetOutgoing()[0].Get(), bFading);
    EXPECT_FALSE(IsKilled(bFading));

    int frames = 0;
    while (Manager().FindGroup(key) && frames < 600) {
        EXPECT_EQ(group->CountActiveInstances() > 0, true) << "frame " << frames;
        Step();
        ++frames;
    }
    EXPECT_FALSE(Manager().FindGroup(key));
    EXPECT_EQ(frames, 15) << "0.25 s at 60 frames a second";
    EXPECT_FALSE(a.IsActive());
    EXPECT_FALSE(b.IsActive());
}

// A play and a stop in one frame: the new idle has nothing to fade out yet, so it ends at once
// instead of waiting for a fade that never reports (the group would never go).
TEST_F(IdleManagerTest, APlayStoppedInItsFirstFrameEndsAtOnce) {
    const Symbol key = IdleManager::GetDialogContextKey(9);
    Ptr<IdleGroup> group = Manager().GetGroup(key, true);
    Ptr<IdleInstance> instanceHeld = group->GetInstance(1);
    IdleInstance& instance = *instanceHeld;
    instance.Play(mhWave, eTransitionStyle_Ease, 0.5f);
    Controller* started = instance.GetIncoming()[0].Get();
    instance.Stop(eTransitionStyle_Ease, 0.5f);
    EXPECT_FALSE(instance.IsActive());
    EXPECT_TRUE(IsKilled(started));
    EXPECT_EQ(started->mFadeDoneCallbacks.GetNumCallbacks(), 0u);
    Step();
    EXPECT_FALSE(Manager().FindGroup(key));
}

// An idle whose controller is already done when the slot stops (a chore of no length finishes
// on its first frame; any idle after a kill of every controller) never advances a fade-out: it
// ends at once and the group goes, instead of staying outgoing for the rest of the run.
TEST_F(IdleManagerTest, AStopOfADoneIdleEndsItAtOnce) {
    const Handle<Chore> empty = MakeIdleChore("empty.chore", 0.0f);
    struct Case {
        const char* mWhat;
        Handle<Chore> mIdle;
        bool mbKillEverything;
    };
    const Case cases[] = {
        {"a chore of no length", empty, false},
        {"every controller killed", mhWave, true},
    };
    int32_t context = 20;
    for (const Case& c : cases) {
        const Symbol key = IdleManager::GetDialogContextKey(context++);
        Ptr<IdleGroup> group = Manager().GetGroup(key, true);
        Ptr<IdleInstance> instance = group->GetInstance(2);
        instance->Play(c.mIdle, eTransitionStyle_Immediate, 0.0f);
        Controller* idle = instance->GetCurrent();
        ASSERT_NE(idle, nullptr) << c.mWhat;
        Step(2);
        if (c.mbKillEverything) {
            PlaybackController::KillAll();
        }
        EXPECT_NE(idle->mFlags & PlaybackController::eFlag_Done, 0u) << c.mWhat;
        group->StopAll(eTransitionStyle_Default, -1.0f);
        EXPECT_FALSE(instance->IsActive()) << c.mWhat;
        EXPECT_EQ(idle->mFadeDoneCallbacks.GetNumCallbacks(), 0u) << c.mWhat;
        Step();
        EXPECT_FALSE(Manager().FindGroup(key)) << c.mWhat;
    }
}

TEST_F(IdleManagerTest, GroupsAndInstancesAreMadeFoundAndRemoved) {
    IdleManager& manager = Manager();
    const Symbol empty = IdleManager::GetDialogContextKey(1);
    EXPECT_FALSE(manager.GetGroup(empty, false));
    Ptr<IdleGroup> made = manager.GetGroup(empty, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(manager.GetGroup(empty, true), made);
    EXPECT_FALSE(manager.CreateGroup(empty)) << "a group exists under the key";
    EXPECT_EQ(manager.FindGroup(empty), made);

    Ptr<IdleInstance> slot = made->GetInstance(4);
    EXPECT_EQ(made->GetInstance(4), slot);
    EXPECT_FALSE(made->CreateInstance(4));
    EXPECT_EQ(made->FindInstance(4), slot);
    EXPECT_EQ(slot->GetSlot(), 4);
    EXPECT_FALSE(made->FindInstance(5));
    EXPECT_TRUE(made->RemoveInstance(4));
    EXPECT_FALSE(made->RemoveInstance(4));
    EXPECT_EQ(made->CountActiveInstances(), 0);

    // A group that never got an idle goes at the next update.
    Step();
    EXPECT_FALSE(manager.FindGroup(empty));
    EXPECT_FALSE(manager.RemoveGroup(empty));

    // Removing a playing group kills its idles, even while a caller still holds the group.
    Ptr<IdleGroup> playing = manager.CreateGroup(Symbol("mine"));
    playing->GetInstance(2)->Play(mhWave, eTransitionStyle_Immediate, 0.0f);
    Controller* idle = playing->FindInstance(2)->GetCurrent();
    Step();
    EXPECT_TRUE(manager.FindGroup(Symbol("mine"))) << "an active group stays";
    EXPECT_TRUE(manager.RemoveGroup(Symbol("mine")));
    EXPECT_TRUE(IsKilled(idle));
    EXPECT_TRUE(playing->GetInstances().empty());
}

// An instance filed under another slot, a fading set with an empty slot and a controller in
// both fading sets each fail the check.
TEST_F(IdleManagerTest, ValidateFindsAMisfiledInstanceAndBrokenFadingSets) {
    Ptr<IdleGroup> group = Manager().CreateGroup(Symbol("mine"));
    Ptr<IdleInstance> instance = group->GetInstance(2);
    instance->Play(mhWave, eTransitionStyle_Default, 1.0f);
    Step();
    Manager().Validate();
    ASSERT_FALSE(instance->GetIncoming().IsEmpty());

    auto& instances = const_cast<Map<int32_t, Ptr<IdleInstance>>&>(group->GetInstances());
    instances.insert(7, instance);
    EXPECT_CHECK_FAILS(Manager().Validate(), "a group files each instance under its slot");
    instances.erase(7);

    auto& outgoing = const_cast<DCArray<Ptr<Controller>>&>(instance->GetOutgoing());
    outgoing.Push(Ptr<Controller>());
    EXPECT_CHECK_FAILS(instance->Validate(), "the fading sets hold no empty slot");
    outgoing.ClearElements();
    outgoing.Push(instance->GetIncoming()[0]);
    EXPECT_CHECK_FAILS(instance->Validate(), "a controller is in one fading set once");
    outgoing.ClearElements();
    Manager().Validate();
}

// The manager's maps are reflected containers like any other: described at registration, and
// their copies share the groups and instances.
TEST_F(IdleManagerTest, TheMapsAreReflectedContainers) {
    MetaClassDescription* groups = GetMetaClassDescription<Map<Symbol, Ptr<IdleGroup>>>();
    MetaClassDescription* instances = GetMetaClassDescription<Map<int32_t, Ptr<IdleInstance>>>();
    EXPECT_NE(groups->GetFlags() & MetaFlag_ContainerType, 0u);
    EXPECT_NE(instances->GetFlags() & MetaFlag_ContainerType, 0u);
    Ptr<IdleGroup> group = Manager().GetGroup(Symbol("copied"), true);
    group->GetInstance(3);
    Map<Symbol, Ptr<IdleGroup>> copy;
    MetaClassDescription::Destroy(groups, &copy);
    MetaClassDescription::CopyConstruct(groups, &copy, &Manager().GetGroups());
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.find(Symbol("copied"))->second, group);
    EXPECT_EQ(static_cast<ContainerInterface&>(copy).GetNumberOfElements(), 1);
}

// The whole story twice from the same start: the same trace of priorities, contributions and
// set sizes frame by frame.
TEST_F(IdleManagerTest, TwoRunsGiveTheSameTrace) {
    auto run = [this]() {
        std::string trace;
        Ptr<IdleGroup> group = Manager().GetGroup(Symbol("run"), true);
        Ptr<IdleInstance> aHeld = group->GetInstance(2);
        IdleInstance& a = *aHeld;
        Ptr<IdleInstance> bHeld = group->GetInstance(3);
        IdleInstance& b = *bHeld;
        auto note = [&](int frame) {
            char line[160];
            auto describe = [](IdleInstance& instance) {
                const Controller* current = instance.GetCurrent();
                char text[64];
                std::snprintf(text, sizeof(text), "%d/%.4f/%d/%d",
                              current != nullptr ? current->mPriority : -1,
                              current != nullptr ? current->mContribution : -1.0f,
                              instance.GetIncoming().GetSize(), instance.GetOutgoing().GetSize());
                return std::string(text);
            };
            std::snprintf(line, sizeof(line), "%d %s %s\n", frame, describe(a).c_str(), describe(b).c_str());
            trace += line;
        };
        a.Play(mhWave, eTransitionStyle_Default, -1.0f);
        b.Play(mhNod, eTransitionStyle_Linear, 0.3f);
        for (int frame = 0; frame < 90; ++frame) {
            if (frame == 20) {
                a.Play(mhShrug, eTransitionStyle_Ease, 0.4f);
            }
            if (frame == 30) {
                b.Play(mhWave, eTransitionStyle_Immediate, 0.0f);
            }
            if (frame == 50) {
                group->StopAll(eTransitionStyle_Default, -1.0f);
            }
            Step();
            note(frame);
        }
        EXPECT_FALSE(Manager().FindGroup(Symbol("run")));
        return trace;
    };
    const std::string first = run();
    PlaybackController::DeleteUnreferenced();
    const std::string second = run();
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("100/1.0000/0/0"), std::string::npos) << first;
}

// Many groups played, stopped and removed: the controllers, delegates and heap blocks they took
// are all given back.
TEST_F(IdleManagerTest, ManyGroupsLeaveThePoolsAndTheHeapAsTheyWere) {
    using FadeDelegate = MethodOptimizedImpl<IdleInstance, void(PlaybackController*)>;
    struct InUse {
        int64_t mHeap;
        uint64_t mControllers;
        uint64_t mDelegates;
        int32_t mControllerCount;
        int32_t mChoreInsts;
    };
    auto now = []() {
        return InUse{EngineHeap::GetBytesInUse(), PlaybackController::GetObjectPool().GetUsedBytes(),
                     FadeDelegate::GetObjectPool().GetUsedBytes(), PlaybackController::GetCount(),
                     ChoreInst::GetInstanceCount()};
    };
    auto cycle = [this]() {
        for (int32_t id = 0; id < 100; ++id) {
            Ptr<IdleGroup> group = Manager().GetGroup(IdleManager::GetDialogContextKey(id), true);
            group->GetInstance(1 + id % 11)
                ->Play(id % 2 == 0 ? mhWave : mhNod, eTransitionStyle_Default, -1.0f);
            group->GetInstance(1 + (id + 5) % 11)->Play(mhShrug, eTransitionStyle_Immediate, 0.0f);
        }
        Step(3);
        for (int32_t id = 0; id < 100; id += 2) {
            Manager()
                .FindGroup(IdleManager::GetDialogContextKey(id))
                ->StopAll(eTransitionStyle_Default, -1.0f);
        }
        Step(30);
        EXPECT_EQ(Manager().GetGroups().size(), 50u) << "the stopped groups are gone";
        Manager().RemoveAllGroups();
        Step(2);
        EXPECT_TRUE(Manager().GetGroups().empty());
    };
    Manager();
    cycle(); // the first cycle grows pools and caches to their working size
    const InUse before = now();
    cycle();
    const InUse after = now();
    EXPECT_EQ(after.mHeap, before.mHeap);
    EXPECT_EQ(after.mControllers, before.mControllers);
    EXPECT_EQ(after.mDelegates, before.mDelegates);
    EXPECT_EQ(after.mControllerCount, before.mControllerCount);
    EXPECT_EQ(after.mChoreInsts, before.mChoreInsts);
}

} // namespace
} // namespace idle_manager_test
