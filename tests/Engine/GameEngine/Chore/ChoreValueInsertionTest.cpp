// Values handed to a chore agent instance: which are refused, which share a mixer, the mixing
// name of the mover under the alternate flag, resource-group restrictions of values that are not
// joints; the values an animation offers (joints gathered into one pose, the root copied, the
// flags that leave values out); and the sync values that drive resource controllers.
#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/BlockingValue.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chore_test {
namespace {

// Adds the animation and skeleton types to the chore and rule types that ChoreFixture registers,
// so the tests below can work through Animation's description and gather joints into a pose. Each
// test builds its own agent instance with Setup, so no test in this fixture finds a mixer left by
// another.
class ChoreValueInsertionTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
    }
    void TearDown() override {
        // Playback controllers are ended first, while everything the base fixture set up is still
        // in place.
        PlaybackController::KillAll();
        ChoreFixture::TearDown();
    }

    // An agent instance of a role with no agent, and one resource controller per call.
    struct Setup {
        // Members are destroyed in reverse order: the controller references go first, then the
        // instance, and last the role and the resource whose addresses were handed out. Keep mRole
        // and mResource above mInst.
        ChoreAgent mRole;
        ChoreResource mResource;
        ChoreAgentInst mInst;
        std::vector<Ptr<PlaybackController>> mControllers;

        // The instance gets the address of mRole, and tests change the role's flags and attachment
        // after this call and expect the instance to follow. A Setup is therefore used where it
        // was built and not copied.
        Setup() { mInst.SetAgent(&mRole, nullptr); }
        // Each call stands for one more playing resource on the same instance, because it makes a
        // new controller even when the ChoreResource is the same. The context carries a bare
        // pointer; mControllers keeps the controller alive, and growth of the vector moves the Ptr
        // but not the controller, so earlier contexts stay valid.
        ChoreResourceSetupContext Context(ChoreResource* resource = nullptr) {
            mControllers.emplace_back(new PlaybackController());
            ChoreResourceSetupContext context;
            context.mpAgentInst = &mInst;
            context.mpResource = resource != nullptr ? resource : &mResource;
            context.mpController = mControllers.back().Get();
            return context;
        }
        // Offers a value it owns; false (and the value deleted) when refused.
        bool Offer(const ChoreResourceSetupContext& context, AnimationValueInterfaceBase* value) {
            // The flag goes on before the offer and is added to whatever flags the value already
            // has, so a case's own flags, such as the mover-like one, still reach AddValue.
            value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
            Ptr<AnimationValueInterfaceBase> slot(value);
            const bool taken = mInst.AddValue(context, slot);
            // AddValue has to empty the slot whether it takes the value or refuses it. That is why
            // the refused value is deleted through the raw pointer, and why a caller must not
            // touch a value after a false answer.
            EXPECT_EQ(slot.Get(), nullptr);
            if (!taken) {
                delete value;
            }
            return taken;
        }
        // Name, kind and entry count of every mixer, in creation order.
        std::vector<std::string> Mixers() {
            std::vector<std::string> out;
            for (const Ptr<AnimationValueInterfaceBase>& value : mInst.GetAnimation().mValues) {
                AnimationMixerBase* mixer = value->GetAnimationMixer();
                // An entry may sit in the active or the pending list, so both are counted; -1
                // marks a value without a mixer. The first field is 1 for the name Brightness and
                // 0 for other names, so "1:5:2" reads as Brightness, kind 5, two entries.
                const int32_t entries =
                    mixer != nullptr ? mixer->GetActiveCount() + mixer->GetPendingCount() : -1;
                out.push_back(std::to_string(value->mName.GetCRC() == Symbol("Brightness").GetCRC() ? 1 : 0) +
                              ":" + std::to_string(value->GetValueKindByte()) + ":" +
                              std::to_string(entries));
            }
            return out;
        }
    };
};

// The cases come in near pairs so that one difference explains each refusal: kind 4 is taken from
// an agent with a mover and refused under kAgentFlag_NoMover, and kind 5 under that same agent
// flag is refused because of the value's mover-like flag.
TEST_F(ChoreValueInsertionTest, ControlValuesAndMoverValuesOfAnAgentWithoutMoverAreRefused) {
    struct Case {
        const char* mWhat;
        const char* mName;
        uint32_t mKind;
        uint32_t mAgentFlags;
        uint32_t mFlags;
        bool mbTaken;
    };
    const Case cases[] = {
        {"a property value", "Brightness", 5, 0, 0, true},
        {"Time (any case)", "TIME", 5, 0, 0, false},
        {"contribution", "contribution", 5, 0, 0, false},
        {"any kind-7 value", "Brightness", 7, 0, 0, false},
        {"a mover value of an agent without mover", "Brightness", 4, ChoreAgentInst::kAgentFlag_NoMover, 0,
         false},
        {"a mover-like value of an agent without mover", "Brightness", 5, ChoreAgentInst::kAgentFlag_NoMover,
         ChoreAgentInst::kValueFlag_MoverLike, false},
        {"a mover value of an agent with mover", "Brightness", 4, 0, 0, true},
    };
    for (const Case& test : cases) {
        Setup setup;
        setup.mRole.mFlags.mFlags = test.mAgentFlags;
        EXPECT_EQ(setup.Offer(setup.Context(),
                              Base(MakeKeys<float>(test.mName, test.mKind, {{0.0f, 1.0f}}, test.mFlags))),
                  test.mbTaken)
            << test.mWhat;
        // A refusal must leave nothing behind: no mixer may have been created before the value was
        // turned down.
        EXPECT_EQ(setup.mInst.GetAnimation().mValues.GetSize(), test.mbTaken ? 1 : 0) << test.mWhat;
    }
    // The additive-mix control value is known by its hash only.
    Setup setup;
    // MakeKeys builds the name from text, while this constant is a hash, so the name is set on the
    // finished value. The text passed here does not matter.
    auto* additive = MakeKeys<float>("", 5, {{0.0f, 1.0f}});
    additive->mName = Symbol(ChoreAgentInst::kAdditiveMixName);
    EXPECT_FALSE(setup.Offer(setup.Context(), Base(additive)));
}

TEST_F(ChoreValueInsertionTest, ValuesOfOneNameKindTypeAndModeShareAMixer) {
    constexpr uint32_t kMode = AnimationValueInterfaceBase::eValueFlag_MixMode1;
    {
        Setup setup;
        ASSERT_TRUE(setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}}))));
        ASSERT_TRUE(setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 2.0f}}))));
        EXPECT_EQ(setup.Mixers(), (std::vector<std::string>{"1:5:2"})) << "two resources, one mixer";
        // Another kind is another mixer; so is another type.
        ASSERT_TRUE(setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 16, {{0.0f, 1.0f}}))));
        ASSERT_TRUE(
            setup.Offer(setup.Context(), Base(MakeKeys<Vector3>("Brightness", 5, {{0.0f, Vector3()}}))));
        // The last "1:5:1" is the Vector3 mixer. The label does not show the type, so the proof is
        // that it stands as a separate entry and the first mixer still counts two.
        EXPECT_EQ(setup.Mixers(), (std::vector<std::string>{"1:5:2", "1:16:1", "1:5:1"}));
    }
    {
        Setup setup; // a mode value after a plain one gets a mixer of its own
        ASSERT_TRUE(setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}}))));
        ASSERT_TRUE(
            setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}}, kMode))));
        EXPECT_EQ(setup.Mixers(), (std::vector<std::string>{"1:5:1", "1:5:1"}));
        // The mixer made for the mode value carries the mode flag itself, which is how it differs
        // from the plain mixer before it. The Owned flag that Offer puts on every value is not
        // passed on to the mixer.
        EXPECT_NE(setup.mInst.GetAnimation().mValues[1]->mFlags & kMode, 0u);
        EXPECT_EQ(setup.mInst.GetAnimation().mValues[0]->mFlags &
                      AnimationValueInterfaceBase::eValueFlag_Owned,
                  0u);
    }
    {
        // The order of the offers decides the result: plain then mode gives two mixers, mode then
        // plain gives one with two entries. Sharing is thus not symmetric, and reordering values
        // can change the number of mixers.
        Setup setup; // offered first, the mode mixer also takes the plain value after it
        ASSERT_TRUE(
            setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}}, kMode))));
        ASSERT_TRUE(setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}}))));
        EXPECT_EQ(setup.Mixers(), (std::vector<std::string>{"1:5:2"}));
    }
}

TEST_F(ChoreValueInsertionTest, TheMoverMixesUnderTheAlternateNameWhenTheResourceAsks) {
    for (const bool alternate : {false, true}) {
        Setup setup;
        if (alternate) {
            setup.mResource.mFlags.mFlags = ChoreResource::kFlag_ControllerFlag10000000;
        }
        // The value is offered under kMoverTransformName in both rounds; only the resource's flag
        // decides which name the mixer gets.
        auto* mover = MakeKeys<Transform>("", 4, {{0.0f, Transform()}});
        mover->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        ASSERT_TRUE(setup.Offer(setup.Context(), Base(mover)));
        ASSERT_EQ(setup.mInst.GetAnimation().mValues.GetSize(), 1);
        EXPECT_EQ(
            setup.mInst.GetAnimation().mValues[0]->mName,
            Symbol(alternate ? ChoreAgentInst::kAltMoverTransformName : ChoreAgentInst::kMoverTransformName));
    }
}

// With a blocking track in the context the mover is wrapped in a BlockingValue. It stays bare only
// when the preference is false, the value is of kind 4, and the role or the nested role has its
// attach flag set with a target other than "nothing" in any letter case. The last case has the
// false preference and an attaching role but kind 5, so it is still wrapped.
TEST_F(ChoreValueInsertionTest, TheMoverTakesItsBlockingValueUnlessTheAgentAttaches) {
    // Three states are needed because an absent preference is not the same as false: the absent
    // and true cases both expect wrapping while attached.
    enum Preference { eAbsent, eTrue, eFalse };
    struct Case {
        const char* mWhat;
        Preference mPreference;
        bool mbDoAttach;
        const char* mAttachTo;
        bool mbNestedAttaches;
        uint32_t mKind;
        bool mbBlockingTrack;
        bool mbWrapped;
    };
    const Case cases[] = {
        {"no blocking track: the mover as it is", eAbsent, false, "", false, 4, false, false},
        {"a blocking track", eAbsent, false, "", false, 4, true, true},
        {"attaching, preference absent", eAbsent, true, "Carl", false, 4, true, true},
        {"attaching, preference true", eTrue, true, "Carl", false, 4, true, true},
        {"attaching, preference false", eFalse, true, "Carl", false, 4, true, false},
        {"attaching to nothing in any case", eFalse, true, "NoThInG", false, 4, true, true},
        {"a target without the attach flag", eFalse, false, "Carl", false, 4, true, true},
        {"the nested role attaches", eFalse, false, "", true, 4, true, false},
        {"a value of another kind under the mover's name", eFalse, true, "Carl", false, 5, true, true},
    };
    // One track serves all cases. It is declared outside the loop so that it outlives each
    // instance whose blocking value points at it, and it never goes through Offer, so this test
    // keeps ownership.
    std::unique_ptr<KeyframedValue<Transform>> track(
        MakeKeys<Transform>("", ChoreAgentInst::kKind_Control, {{0.0f, Transform()}},
                            AnimationValueInterfaceBase::eValueFlag_Additive));
    for (const Case& test : cases) {
        Handle<PropertySet> preferences;
        if (test.mPreference != eAbsent) {
            ResourceAddress address;
            address.InitFromNameAndScheme(Symbol("blocking_prefs.prop"), eResourceScheme_CVCache);
            preferences = Handle<PropertySet>(
                HandleObjectCache::AddCachedObject(address, new PropertySet(), Type<PropertySet>()));
            preferences.GetObject()->SetKeyValue(Symbol(ChoreAgentInst::kAttachedMoverKey),
                                                 test.mPreference == eTrue);
        }
        // Set in every round, with an empty handle for eAbsent, so that a case does not see the
        // preference of the one before.
        GameEngine::SetPreferences(preferences);
        Setup setup;
        setup.mRole.mAttachment.mbDoAttach = test.mbDoAttach;
        setup.mRole.mAttachment.mAttachTo = String(test.mAttachTo);
        ChoreAgent nestedRole;
        nestedRole.mAttachment.mbDoAttach = test.mbNestedAttaches;
        // The nested role has a target in every case, so mbNestedAttaches alone decides whether it
        // counts as attaching.
        nestedRole.mAttachment.mAttachTo = String("Carl");
        ChoreAgentInst nested;
        nested.SetAgent(&nestedRole, nullptr);
        ChoreResourceSetupContext context = setup.Context();
        context.mpBlockingValue = test.mbBlockingTrack ? Base(track.get()) : nullptr;
        context.mpSubAgentInst = &nested;
        auto* mover = MakeKeys<Transform>("", test.mKind, {{0.0f, Transform()}});
        mover->mName = Symbol(ChoreAgentInst::kMoverTransformName);
        ASSERT_TRUE(setup.Offer(context, Base(mover))) << test.mWhat;
        ASSERT_EQ(setup.mInst.GetAnimation().mValues.GetSize(), 1) << test.mWhat;
        AnimationMixerBase* mixer = setup.mInst.GetAnimation().mValues[0]->GetAnimationMixer();
        // The new entry may be pending or already active; with a single value offered, the first
        // one found is the one to check.
        AnimationMixerValueInfo* entry =
            mixer->GetFirstPending() != nullptr ? mixer->GetFirstPending() : mixer->GetFirstActive();
        ASSERT_NE(entry, nullptr) << test.mWhat;
        auto* blocking = dynamic_cast<BlockingValue*>(entry->mpValue);
        EXPECT_EQ(blocking != nullptr, test.mbWrapped) << test.mWhat;
        if (blocking != nullptr) {
            // The wrapper must hold the very mover that was offered, not a copy, and be marked
            // Owned itself, since it is a separate object from both the mover and the track.
            EXPECT_EQ(blocking->GetWrappedValue(), Base(mover)) << test.mWhat;
            EXPECT_EQ(blocking->GetBlockingTrack(), Base(track.get())) << test.mWhat;
            EXPECT_NE(blocking->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned, 0u) << test.mWhat;
        }
    }
    // The preferences are engine-wide, so they are cleared for the tests that follow.
    GameEngine::SetPreferences(Handle<PropertySet>());
}

TEST_F(ChoreValueInsertionTest, AResourceGroupRestrictionPassesOtherValuesOnlyWhenAsked) {
    struct Case {
        const char* mWhat;
        bool mbGroups;
        uint32_t mAgentFlags;
        bool mbPreference;
        bool mbTaken;
    };
    const Case cases[] = {
        {"no groups: every value, unit weights", false, 0, false, true},
        {"groups: a property value is refused", true, 0, false, false},
        {"groups, the role passes other values", true, ChoreAgentInst::kAgentFlag_PassOtherGroupValues, false,
         true},
        {"groups, the preference passes other values", true, 0, true, true},
    };
    for (const Case& test : cases) {
        Setup setup;
        setup.mRole.mFlags.mFlags = test.mAgentFlags;
        // This switch is static and shared by all instances, so each case sets it and the test
        // turns it off at the end.
        ChoreAgentInst::SetResourceGroupsPassOtherValues(test.mbPreference);
        if (test.mbGroups) {
            // One entry in the include map is enough to make the resource restricted. Brightness
            // is not a joint, so the weight of "arms" cannot apply to it, and it passes or fails
            // as a whole.
            setup.mResource.mResourceGroupInclude[Symbol("arms")] = 1.0f;
        }
        EXPECT_EQ(setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}}))),
                  test.mbTaken)
            << test.mWhat;
    }
    ChoreAgentInst::SetResourceGroupsPassOtherValues(false);
}

// The switch is the engine preference's: its key callback, attached with the engine's other
// preference switches at start-up, decides what a restriction lets through.
TEST_F(ChoreValueInsertionTest, TheResourceGroupPreferenceDecidesWhetherOtherValuesPass) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("resource_group_prefs.prop"), eResourceScheme_CVCache);
    Handle<PropertySet> handle(
        HandleObjectCache::AddCachedObject(address, new PropertySet(), Type<PropertySet>()));
    PropertySet& preferences = *handle.GetObject();
    // The callbacks are attached before the key is written, so the writes in the loop are what
    // they react to.
    PreferenceSwitches::AttachEngineCallbacks(preferences);
    const Symbol key(ChoreAgentInst::kResourceGroupsPassOthersKey);
    for (const bool on : {true, false}) {
        preferences.SetKeyValue<bool>(key, on);
        // A key change is only queued by SetKeyValue; without this call the switch would still
        // have its former value when the offer is made. Going from true to false shows that the
        // callback works both ways.
        PropertySet::ProcessPendingCallbacks();
        Setup setup;
        setup.mResource.mResourceGroupInclude[Symbol("arms")] = 1.0f;
        EXPECT_EQ(setup.Offer(setup.Context(), Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}}))), on)
            << "preference " << on;
    }
    // Detached while the property set is still held by the handle; the reset then undoes what the
    // callback did to the static switches.
    PreferenceSwitches::DetachEngineCallbacks(preferences);
    PreferenceSwitches::ResetToInitialValues();
}

TEST_F(ChoreValueInsertionTest, AnAnimationGathersItsJointsIntoOnePoseAndCopiesTheRoot) {
    // The animation outlives the instance's mixers, whose entries point at its values (a
    // playing resource keeps its animation loaded).
    Animation animation;
    Setup setup;
    animation.mLength = 1.0f;
    constexpr uint32_t kJointFlags = AnimationValueInterfaceBase::eValueFlag_Homogeneous;
    for (const char* joint : {"root", "spine", "head"}) {
        animation.AddValue(
            Base(MakeKeys<Transform>(joint, 3, {{0.0f, Transform()}, {1.0f, Transform()}}, kJointFlags)));
    }
    animation.AddValue(Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}, {1.0f, 2.0f}})));
    // This kind is left out altogether: no mixer named "Never" appears in the expected list.
    animation.AddValue(Base(MakeKeys<float>("Never", 0x62, {{0.0f, 1.0f}})));
    ChoreResourceSetupContext context = setup.Context();
    // The context travels as the operation's user data, and Animation's own handler offers the
    // values to the instance. Five values give three mixers: the joints root, spine and head go
    // into one pose of kind 8, root is also copied as kind 9, Brightness passes as it is, and the
    // last value is dropped.
    ASSERT_EQ(Meta::PerformOperation(&animation, Type<Animation>(), nullptr, MetaOperation_AddToChoreInst,
                                     &context),
              MetaOpResult_Succeed);
    std::vector<std::pair<uint64_t, uint32_t>> mixers;
    for (const Ptr<AnimationValueInterfaceBase>& value : setup.mInst.GetAnimation().mValues) {
        mixers.emplace_back(value->mName.GetCRC(), value->GetValueKindByte());
    }
    // The root copy goes as soon as the root is met; the pose after every value.
    EXPECT_EQ(mixers, (std::vector<std::pair<uint64_t, uint32_t>>{
                          {Hash("root"), 9}, {Hash("Brightness"), 5}, {Hash("SkeletonPose"), 8}}));
    // The animation keeps its own values.
    EXPECT_EQ(animation.mValues.GetSize(), 5);
}

TEST_F(ChoreValueInsertionTest, ResourceAndControllerFlagsLeaveValuesOut) {
    struct Case {
        const char* mWhat;
        uint32_t mResourceFlags;
        uint32_t mControllerFlags;
        int32_t mMixers;
    };
    // Values: a constant property, a changing property (other name), a mover value.
    const Case cases[] = {
        {"everything", 0, 0, 3},
        {"changing values only drops the constant", 0, PlaybackController::eFlag_ChangingValuesOnly, 2},
        {"no mover drops the mover value", 0x1, 0, 2},
        {"no properties drops both properties", 0x80000, 0, 1},
    };
    // The three names differ, so the mixer count equals the number of values let through.
    // Brightness has one key and is the constant; Level and Speed change from 1 to 2. With 0x80000
    // both kind-5 values go and only Speed, of kind 4, remains.
    for (const Case& test : cases) {
        Animation animation;
        Setup setup;
        setup.mResource.mFlags.mFlags = test.mResourceFlags;
        animation.AddValue(Base(MakeKeys<float>("Brightness", 5, {{0.0f, 1.0f}})));
        animation.AddValue(Base(MakeKeys<float>("Level", 5, {{0.0f, 1.0f}, {1.0f, 2.0f}})));
        animation.AddValue(Base(MakeKeys<float>("Speed", 4, {{0.0f, 1.0f}, {1.0f, 2.0f}})));
        ChoreResourceSetupContext context = setup.Context();
        // Added to the controller's existing flags, and before the operation, which reads them
        // while it offers the values.
        context.mpController->mFlags |= test.mControllerFlags;
        Meta::PerformOperation(&animation, Type<Animation>(), nullptr, MetaOperation_AddToChoreInst,
                               &context);
        EXPECT_EQ(setup.mInst.GetAnimation().mValues.GetSize(), test.mMixers) << test.mWhat;
    }
}

TEST_F(ChoreValueInsertionTest, SyncValuesDriveTimeContributionAndAdditiveMix) {
    struct Case {
        const char* mWhat;
        ChoreAgentInst::SyncList mList;
        float mValue;
        float mExpected;
    };
    // Time is a fraction of the controller's length, so 0.5 * 4 = 2. Contribution is taken as it
    // is. Additive mix is one minus the value clamped to 0..1: 0.25 gives 0.75, 1.5 clamps to 1
    // and gives 0, and -1 clamps to 0 and gives 1.
    const Case cases[] = {
        {"time 0.5 of length 4", ChoreAgentInst::eSync_Time, 0.5f, 2.0f},
        {"contribution 0.3", ChoreAgentInst::eSync_Contribution, 0.3f, 0.3f},
        {"additive 0.25", ChoreAgentInst::eSync_Additive, 0.25f, 0.75f},
        {"additive 1.5", ChoreAgentInst::eSync_Additive, 1.5f, 0.0f},
        {"additive -1", ChoreAgentInst::eSync_Additive, -1.0f, 1.0f},
    };
    for (const Case& test : cases) {
        ChoreAgentInst inst;
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = 4.0f;
        // Both keys hold the same value, so evaluating at 1.25 gives exactly that value and the
        // result depends only on the list. The test keeps ownership of the curve, so the sync is
        // removed before the curve is destroyed.
        std::unique_ptr<KeyframedValue<float>> curve(
            MakeKeys<float>("time", 7, {{0.0f, test.mValue}, {3.0f, test.mValue}}));
        inst.AddSyncValue(test.mList, controller.Get(), Base(curve.get()));
        inst.ApplySyncValuesAt(1.25f);
        const float got = test.mList == ChoreAgentInst::eSync_Time           ? controller->mTime
                          : test.mList == ChoreAgentInst::eSync_Contribution ? controller->mContribution
                                                                             : controller->mAdditiveMix;
        EXPECT_FLOAT_EQ(got, test.mExpected) << test.mWhat;
        inst.RemoveSyncValues(test.mList, controller.Get());
        EXPECT_EQ(inst.GetSyncCount(test.mList), 0);
    }
    // A curve of another type never drives a controller (it would not fit the float result).
    ChoreAgentInst inst;
    Ptr<PlaybackController> controller(new PlaybackController());
    std::unique_ptr<KeyframedValue<Vector3>> vector(MakeKeys<Vector3>("time", 7, {{0.0f, Vector3()}}));
    EXPECT_FALSE(inst.AddSyncValue(ChoreAgentInst::eSync_Time, controller.Get(), Base(vector.get())));
    EXPECT_EQ(inst.GetSyncCount(ChoreAgentInst::eSync_Time), 0);
}

// A float curve of a class of its own that answers a fixed value whatever its keys say.
class FixedAnswerCurve : public KeyframedValue<float> {
public:
    // The result behind out must be a ComputedValue<float>, which is why sync curves have to be
    // float curves. The contribution is read without a check, so it must not be null; time and
    // controller are ignored.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        auto& record = *static_cast<ComputedValue<float>*>(out);
        record.mValue = 0.125f;
        record.mContribution = *contribution;
    }
};

// Many syncs (more than are evaluated at once) of plain curves and of a curve class of its own,
// two of them on one controller: each controller takes its own curve's value, a class of its
// own is asked through its own evaluation, and of two syncs on one controller the later wins.
TEST_F(ChoreValueInsertionTest, ManySyncValuesApplyInOrder) {
    constexpr int kControllers = 70;
    ChoreAgentInst inst;
    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<std::unique_ptr<KeyframedValue<float>>> curves;
    for (int index = 0; index < kControllers; ++index) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = 2.0f;
        controllers.push_back(controller);
        // Every seventh curve from index 3 on is of the special class, so the two kinds are mixed
        // throughout the list. Its key says 0.75 while its evaluation says 0.125; reading the keys
        // directly would give a time of 1.5 instead of the expected 0.25.
        if (index % 7 == 3) {
            curves.emplace_back(new FixedAnswerCurve());
            curves.back()->AddKey(0.0f, 0.75f, eTangentKnot);
        } else {
            const float at = static_cast<float>(index) / (2 * kControllers);
            // Each curve starts at its own value, so a result given to the wrong controller would
            // show. At time 1, halfway between the keys, index 14 has 0.1 + 0.1 = 0.2, which times
            // the length 2 gives 0.4.
            curves.emplace_back(MakeKeys<float>("time", 7, {{0.0f, at}, {2.0f, at + 0.2f}}));
        }
        ASSERT_TRUE(
            inst.AddSyncValue(ChoreAgentInst::eSync_Time, controller.Get(), Base(curves.back().get())));
    }
    // The last sync drives the first controller again.
    curves.emplace_back(MakeKeys<float>("time", 7, {{0.0f, 0.9f}}));
    // The first sync alone would leave controller 0 at (0 + 0.1) * 2 = 0.2; this later one must
    // overwrite it with 0.9 * 2 = 1.8. That is why the checking loop starts at 1.
    ASSERT_TRUE(
        inst.AddSyncValue(ChoreAgentInst::eSync_Time, controllers[0].Get(), Base(curves.back().get())));
    inst.ApplySyncValuesAt(1.0f);
    for (int index = 1; index < kControllers; ++index) {
        const float at = static_cast<float>(index) / (2 * kControllers);
        const float expected = index % 7 == 3 ? 0.125f * 2.0f : (at + (at + 0.2f - at) * 0.5f) * 2.0f;
        EXPECT_FLOAT_EQ(controllers[static_cast<size_t>(index)]->mTime, expected) << "controller " << index;
    }
    EXPECT_FLOAT_EQ(controllers[0]->mTime, 0.9f * 2.0f);
}

} // namespace
} // namespace chore_test
