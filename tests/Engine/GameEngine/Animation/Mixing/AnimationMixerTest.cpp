// Mixers: the entry lists and their refresh, and the blending pass of every value family with
// hand-worked results (groups, shares, tiers, early stops, additive parts, pauses).
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "Core/Memory/EngineHeap.h"

#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace animation_mixer_test {

// A value that writes a fixed record, its contributions scaled by the weight, and counts its
// evaluations.
template <class T>
class FixedValue final : public AnimationValueInterfaceBase {
public:
    // The assignment replaces whatever flags the base class set, so a FixedValue carries exactly
    // the passed flags plus Owned.
    explicit FixedValue(const T& value, uint32_t flags = 0) : mValue(value) {
        mFlags = flags | eValueFlag_Owned;
    }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }
    // The out pointer must really address a ComputedValue<T>: the cast from void checks nothing,
    // so a value put into a mixer of another type would write over a foreign record.
    void ComputeValue(void* out, PlaybackController*, float, const float* weight) override {
        ++*mpEvaluations;
        auto& record = *static_cast<ComputedValue<T>*>(out);
        // An additive record reports contribution 0, which keeps it out of its group's weighted
        // average; its value travels only in mAdditiveValue, unscaled by the weight.
        if ((mFlags & eValueFlag_Additive) != 0) {
            record.mAdditiveValue = mValue;
            record.SetContribution(0.0f);
        } else {
            record.mValue = mValue;
            record.SetContribution(*weight);
        }
    }
    T mValue;
    // Points at the object's own counter, so the tests read mOwnCount to learn whether a blending
    // pass reached this value at all.
    int32_t* mpEvaluations = &mOwnCount;
    int32_t mOwnCount = 0;
};

// Transform values with their own translation and rotation shares.
class FixedTransform final : public AnimationValueInterfaceBase {
public:
    // The two shares are multiplied by the weight separately, so one entry can fill the
    // translation and still leave the rotation open for lower groups.
    FixedTransform(const Transform& value, float translation, float rotation)
        : mValue(value), mTranslation(translation), mRotation(rotation) {
        mFlags = eValueFlag_Owned;
    }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<Transform>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* weight) override {
        auto& record = *static_cast<ComputedValue<Transform>*>(out);
        record.mValue = mValue;
        record.mTranslationContribution = mTranslation * *weight;
        record.mRotationContribution = mRotation * *weight;
    }
    // Writes a marker translation of 9 on each axis, unlike any translation the tests construct,
    // so a result of 9 shows that the mixer asked for the rate of change and not for the value.
    void ComputeDerivativeValue(void* out, PlaybackController*, float, const float* weight) override {
        auto& record = *static_cast<ComputedValue<Transform>*>(out);
        record.mValue = Transform(Quaternion::Identity, Vector3(9.0f, 9.0f, 9.0f));
        record.SetContribution(*weight);
    }
    Transform mValue;
    float mTranslation;
    float mRotation;
};

class AnimationMixerTest : public ::testing::Test {
protected:
    // The fixture lets go of its own references first; KillAll then ends whatever controllers are
    // left, so that none carries over into the next test.
    void TearDown() override {
        mControllers.clear();
        PlaybackController::KillAll();
    }
    // The raw pointer handed back stays usable because mControllers keeps a reference until it is
    // cleared. Contribution and priority are set before the controller reaches a mixer, so adding
    // it starts from the final numbers.
    PlaybackController* Play(int32_t priority, float contribution = 1.0f) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = 10.0f;
        controller->SetPriority(priority);
        controller->SetContribution(contribution);
        controller->Play();
        mControllers.push_back(controller);
        return controller.Get();
    }
    // Hands the value over through a Ptr and returns the raw pointer, which a test may use to read
    // the evaluation count while the mixer still holds the entry.
    template <class T>
    FixedValue<T>* Add(AnimationMixerBase& mixer, PlaybackController* controller, const T& value,
                       uint32_t flags = 0) {
        auto* fixed = new FixedValue<T>(value, flags);
        Ptr<AnimationValueInterfaceBase> slot(fixed);
        mixer.AddMixerValue(controller, slot);
        return fixed;
    }
    // Starts from a default record and passes no controller, since each entry is evaluated with
    // its own. No Refresh is needed beforehand: the pass refreshes a dirty mixer by itself, so
    // tests can add entries and mix at once.
    template <class T>
    ComputedValue<T> Mix(AnimationMixer<T>& mixer, float incoming = 1.0f) {
        ComputedValue<T> out;
        mixer.ComputeValue(&out, nullptr, 0.0f, &incoming);
        return out;
    }

    // Keeps every controller made by Play alive for the test; the random test also draws from this
    // list to choose which one to change.
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(AnimationMixerTest, EntriesWaitForTheRefreshAndFollowTheirControllersThresholds) {
    AnimationMixer<float> mixer;
    PlaybackController* a = Play(0, 0.5f);
    Add(mixer, a, 1.0f);
    // Adding only queues the entry and raises NeedsRefresh; the active list that the blending pass
    // walks changes in Refresh alone.
    EXPECT_EQ(mixer.GetActiveCount(), 0);
    EXPECT_EQ(mixer.GetPendingCount(), 1);
    EXPECT_NE(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
    mixer.Refresh();
    EXPECT_EQ(mixer.GetActiveCount(), 1);
    EXPECT_EQ(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_Disabled, 0u);
    // 0.5 to 0.7 does not cross the threshold; 0.7 to 0 does, and 0 to 0.5 again.
    a->SetContribution(0.7f);
    EXPECT_EQ(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
    a->SetContribution(0.0f);
    EXPECT_NE(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
    // At contribution 0 the entry goes back to pending, and a mixer left without active entries
    // marks itself Disabled, which an outer mixer can act upon.
    mixer.Refresh();
    EXPECT_EQ(mixer.GetActiveCount(), 0);
    EXPECT_NE(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_Disabled, 0u);
    a->SetContribution(0.5f);
    mixer.Refresh();
    EXPECT_EQ(mixer.GetActiveCount(), 1);
    // The additive mix crossing 1 dirties and lowers the lowest additive priority.
    a->SetPriority(7);
    mixer.Refresh();
    // The step down to 0.5 takes the mix below 1, so priority 7 becomes the lowest one that
    // affects additive parts. The later step from 0.5 to 0.2 stays below 1 and leaves the mixer
    // clean.
    a->SetAdditiveMix(0.5f);
    EXPECT_NE(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
    mixer.Refresh();
    EXPECT_EQ(mixer.GetLowestAdditivePriority(), 7);
    a->SetAdditiveMix(0.2f);
    EXPECT_EQ(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
    // A new entry stands after the active entries of equal priority.
    PlaybackController* b = Play(7);
    // Both controllers have priority 7 by now; the refresh must put b behind a, since the order
    // within a group decides which discrete value wins.
    Add(mixer, b, 2.0f);
    mixer.Refresh();
    ASSERT_EQ(mixer.GetActiveCount(), 2);
    EXPECT_EQ(mixer.GetFirstActive()->mpController.Get(), a);
    // The entry has moved between the pending and active lists several times, yet its controller
    // still counts it once.
    EXPECT_EQ(a->GetMixerValueCount(), 1);
}

TEST_F(AnimationMixerTest, RemovingPendingEntriesLeavesTheMixerCleanAndNestedChangesDirtyAncestors) {
    AnimationMixer<float> outer;
    auto* inner = new AnimationMixer<float>();
    // A mixer is itself a value, so it can be an entry of another mixer. It is created with new
    // here and gets the Owned flag by hand, as FixedValue does in its constructor.
    inner->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
    inner->Refresh(); // no entries: disabled
    PlaybackController* a = Play(0);
    Ptr<AnimationValueInterfaceBase> slot(inner);
    outer.AddMixerValue(a, slot);
    outer.Refresh();
    // The inner mixer has no entries: disabled, so the outer keeps it pending.
    EXPECT_EQ(outer.GetActiveCount(), 0);
    // The parent link is set even while the inner mixer is only pending. It is needed that early,
    // because the next Add has to travel up through it to make the outer mixer dirty.
    EXPECT_EQ(inner->mpParent, &outer);
    Add(*inner, a, 3.0f);
    EXPECT_NE(outer.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
    outer.Refresh();
    EXPECT_EQ(outer.GetActiveCount(), 1);
    // The inner mixer blends its single entry to 3 with contribution 1, and the outer one passes
    // that record on as its only group.
    EXPECT_FLOAT_EQ(Mix(outer).mValue, 3.0f);

    AnimationMixer<float> mixer;
    PlaybackController* silent = Play(0, 0.0f);
    Add(mixer, silent, 1.0f);
    mixer.Refresh();
    // A controller at contribution 0 never left the pending list, so removing its entry changes
    // nothing in the active list and no refresh is due.
    EXPECT_TRUE(mixer.RemoveMixerValues(silent));
    EXPECT_EQ(mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_NeedsRefresh, 0u);
    EXPECT_EQ(silent->GetMixerValueCount(), 0);
}

TEST_F(AnimationMixerTest, NumbersBlendWithinAndAcrossGroups) {
    {
        AnimationMixer<float> mixer;
        Add(mixer, Play(0, 0.5f), 2.0f);
        Add(mixer, Play(0, 0.25f), 8.0f);
        // Within one group the result is the weighted average: (0.5 * 2 + 0.25 * 8) / 0.75 = 4.
        // The contribution is the larger of the two, 0.5, and not their sum.
        const ComputedValue<float> out = Mix(mixer);
        EXPECT_FLOAT_EQ(out.mValue, 4.0f);
        EXPECT_FLOAT_EQ(out.mContribution, 0.5f);
    }
    for (const bool sum : {false, true}) {
        AnimationMixer<float> mixer;
        if (sum) {
            mixer.mFlags |= AnimationValueInterfaceBase::eValueFlag_SumContributions;
        }
        // Blending starts from the lower group's 3. Without summing, the upper group's share is
        // 0.5 / 1 = 0.5, giving 3 + (1 - 3) * 0.5 = 2. With summing, the running total is 1 + 0.5
        // = 1.5 and the share 0.5 / 1.5 = 1/3, giving 3 - 2/3 and a contribution of 1.5.
        Add(mixer, Play(10, 0.5f), 1.0f);
        Add(mixer, Play(0, 1.0f), 3.0f);
        const ComputedValue<float> out = Mix(mixer);
        EXPECT_NEAR(out.mValue, sum ? 3.0f - 2.0f / 3.0f : 2.0f, 1e-6f);
        EXPECT_FLOAT_EQ(out.mContribution, sum ? 1.5f : 1.0f);
    }
    {
        AnimationMixer<int32_t> mixer;
        Add<int32_t>(mixer, Play(0, 0.5f), 0);
        Add<int32_t>(mixer, Play(0, 0.5f), 1);
        EXPECT_EQ(Mix(mixer).mValue, 0); // 0.5 truncates
    }
    {
        AnimationMixer<Color> mixer;
        // Half a share of red over full blue gives 0.5 in both channels, the same lerp as for
        // floats but applied to each channel.
        Add(mixer, Play(5, 0.5f), Color(1.0f, 0.0f, 0.0f, 1.0f));
        Add(mixer, Play(0, 1.0f), Color(0.0f, 0.0f, 1.0f, 1.0f));
        const ComputedValue<Color> out = Mix(mixer);
        EXPECT_FLOAT_EQ(out.mValue.r, 0.5f);
        EXPECT_FLOAT_EQ(out.mValue.b, 0.5f);
        EXPECT_FLOAT_EQ(out.mAdditiveValue.a, 1.0f); // colours' neutral additive part
    }
}

// More entries than a pass keeps on its stack: 24 floats in 6 groups blend as the groups'
// weighted averages lerped by their shares, lowest priority first; 20 transforms blend; after
// the first pass, further passes hand out no heap memory at all and give the same bits.
TEST_F(AnimationMixerTest, ManyEntriesBlendAndASteadyMixAllocatesNothing) {
    constexpr int kGroups = 6;
    constexpr int kPerGroup = 4;
    AnimationMixer<float> mixer;
    float groupValue[kGroups];
    float groupShare[kGroups];
    float largest = 0.0f;
    for (int group = 0; group < kGroups; ++group) {
        float sum = 0.0f;
        float weighted = 0.0f;
        float most = 0.0f;
        for (int index = 0; index < kPerGroup; ++index) {
            // Each group gets the contributions 0.2, 0.3, 0.4 and 0.5. None reaches the full
            // threshold, so the walk visits all 24 entries instead of stopping at the first group.
            const float contribution = 0.2f + 0.1f * static_cast<float>(index);
            const float value = static_cast<float>(group * 10 + index) - 7.5f;
            Add(mixer, Play(50 - 10 * group, contribution), value);
            sum += contribution;
            weighted += contribution * value;
            most = std::max(most, contribution);
        }
        // Group 0 as an example: the values -7.5, -6.5, -5.5 and -4.5 weigh in at -7.9 in total,
        // and divided by the contribution sum 1.4 that is about -5.643.
        groupValue[group] = weighted / sum;
        groupShare[group] = most;
        largest = std::max(largest, most);
    }
    // Group 0 has the highest priority (50) and the last group the lowest (0), so counting down
    // from the last index runs from the lowest priority up. Every group's largest contribution is
    // 0.5, which makes each share 0.5 / 0.5 = 1.
    float expected = groupValue[kGroups - 1];
    for (int group = kGroups - 2; group >= 0; --group) {
        expected += (groupValue[group] - expected) * (groupShare[group] / largest);
    }
    const ComputedValue<float> first = Mix(mixer);
    ASSERT_EQ(mixer.GetActiveCount(), kGroups * kPerGroup);
    // A tolerance is needed because the mixer may add up a group's members in another order than
    // this loop, and float sums depend on the order.
    EXPECT_NEAR(first.mValue, expected, 1e-4f);

    AnimationMixer<Transform> transforms;
    for (int index = 0; index < 20; ++index) {
        // Twenty entries over five priorities make groups of four, each entry with half a share
        // for translation and for rotation.
        auto* fixed = new FixedTransform(
            Transform(Quaternion::Identity, Vector3(static_cast<float>(index), 0.0f, 0.0f)), 0.5f, 0.5f);
        Ptr<AnimationValueInterfaceBase> slot(fixed);
        transforms.AddMixerValue(Play(index % 5, 0.5f), slot);
    }
    const ComputedValue<Transform> firstTransform = Mix(transforms);
    ASSERT_EQ(transforms.GetActiveCount(), 20);

    // Both mixers have already run once, so the refresh and any first-time growth of buffers lie
    // before the measured stretch.
    EngineHeap::BeginPeakMeasure();
    bool same = true;
    for (int pass = 0; pass < 10; ++pass) {
        // The outcome is gathered in a bool and checked after the measurement, because gtest's own
        // macros could allocate inside it. Comparing bits is stricter than comparing floats: 0 and
        // -0 would count as different.
        same = same && std::bit_cast<uint32_t>(Mix(mixer).mValue) == std::bit_cast<uint32_t>(first.mValue);
        const ComputedValue<Transform> again = Mix(transforms);
        same = same && again.mValue.mTrans.x == firstTransform.mValue.mTrans.x;
    }
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
    EXPECT_TRUE(same);
}

TEST_F(AnimationMixerTest, AFullGroupEndsTheWalkAndAnEmptyMixerLeavesTheValue) {
    AnimationMixer<float> mixer;
    Add(mixer, Play(10, 1.0f), 5.0f);
    // Priority 10 is already full at contribution 1, so this entry must not even be evaluated; the
    // count of 0 shows that the walk stopped and did not merely give it a share of nothing.
    FixedValue<float>* lower = Add(mixer, Play(0, 1.0f), 7.0f);
    EXPECT_FLOAT_EQ(Mix(mixer).mValue, 5.0f);
    EXPECT_EQ(lower->mOwnCount, 0);

    AnimationMixer<float> empty;
    ComputedValue<float> out;
    out.mValue = 42.0f;
    out.mContribution = 1.0f;
    const float one = 1.0f;
    // With no entries, only the contribution is written. A caller tells from the 0 that the value
    // in the record is not a result.
    empty.ComputeValue(&out, nullptr, 0.0f, &one);
    EXPECT_FLOAT_EQ(out.mValue, 42.0f);
    EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
}

TEST_F(AnimationMixerTest, AdditivePartsPassUnderAFullGroupUnlessItsAdditiveMixStopsThem) {
    // At mix 1 the top group's factor is (1 - 1) * 1 + 1 = 1, so everything below still passes and
    // the layer adds its 2. At mix 0 the factor is (0 - 1) * 1 + 1 = 0, nothing can pass, and the
    // walk ends before the layer is evaluated.
    for (const float additiveMix : {1.0f, 0.0f}) {
        AnimationMixer<float> mixer;
        PlaybackController* top = Play(10, 1.0f);
        top->SetAdditiveMix(additiveMix);
        Add(mixer, top, 5.0f);
        FixedValue<float>* layer =
            Add(mixer, Play(0, 1.0f), 2.0f, AnimationValueInterfaceBase::eValueFlag_Additive);
        const ComputedValue<float> out = Mix(mixer);
        EXPECT_FLOAT_EQ(out.mValue, 5.0f);
        EXPECT_FLOAT_EQ(out.mContribution, 1.0f);
        EXPECT_FLOAT_EQ(out.mAdditiveValue, additiveMix == 1.0f ? 2.0f : 0.0f) << additiveMix;
        EXPECT_EQ(layer->mOwnCount, additiveMix == 1.0f ? 1 : 0);
    }
}

TEST_F(AnimationMixerTest, PausedControllersDropOutOfMixersThatSkipThem) {
    AnimationMixer<float> mixer;
    mixer.mFlags |= AnimationValueInterfaceBase::eValueFlag_SkipPausedControllers;
    PlaybackController* paused = Play(10, 1.0f);
    Add(mixer, paused, 5.0f);
    Add(mixer, Play(0, 1.0f), 7.0f);
    // A skipped entry neither contributes nor makes its group full, so the walk goes on to the 7
    // below. Once playing again, it fills its group and hides the 7.
    paused->Pause();
    EXPECT_FLOAT_EQ(Mix(mixer).mValue, 7.0f);
    paused->Play();
    EXPECT_FLOAT_EQ(Mix(mixer).mValue, 5.0f);
}

// A float value of its own value and scale: a plain entry writes its value with the weight
// times its scale; an additive one writes its value as the additive part, its additive factor
// and no contribution.
class ScaledFloat final : public AnimationValueInterfaceBase {
public:
    ScaledFloat(float value, float scale, float additiveFactor, uint32_t flags)
        : mValue(value), mScale(scale), mAdditiveFactor(additiveFactor) {
        mFlags = flags | eValueFlag_Owned;
    }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<float>(); }
    // The plain branch leaves the additive factor and additive value of the record alone, so they
    // keep what the caller's fresh record started with.
    void ComputeValue(void* out, PlaybackController*, float, const float* weight) override {
        auto& record = *static_cast<ComputedValue<float>*>(out);
        if ((mFlags & eValueFlag_Additive) != 0) {
            record.mAdditiveValue = mValue;
            record.mAdditiveFactor = mAdditiveFactor;
            record.mContribution = 0.0f;
        } else {
            record.mValue = mValue;
            record.mContribution = *weight * mScale;
        }
    }
    float mValue;
    float mScale;
    float mAdditiveFactor;
};

// The float blending pass restated as plainly as it goes, over the mixer's active list: the
// walk with its two tiers, pass-through and early stop, then each group's weighted average and
// the lerp across groups from the lowest up.
ComputedValue<float> RestatedFloatMix(const AnimationMixer<float>& mixer, float incoming,
                                      ComputedValue<float> out) {
    // Contributions must be strictly above kKeep to count, and strictly above kFull to close a
    // group. kMinDivisor keeps the divisions away from zero.
    constexpr float kKeep = 0.00001f;
    constexpr float kFull = 0.99999f;
    constexpr float kMinDivisor = 0.000001f;
    if (mixer.GetActiveCount() == 0) {
        out.mContribution = 0.0f;
        return out;
    }
    // The preference switch selects where a controller's contribution comes from: its own
    // mContribution, or the separately held mMixerContribution.
    const bool useOwn = PreferenceSwitches::Get().mbAnimationBlending;
    const bool skipPaused =
        (mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_SkipPausedControllers) != 0;
    const int32_t lowestAdditive = mixer.GetLowestAdditivePriority();
    // One group exists from the start, so the first entry has a place to go without a priority
    // change.
    std::vector<std::vector<ComputedValue<float>>> groups(1);
    // passThrough is the product of the factors of the groups already closed: how much of an
    // additive part from further down still gets through. groupFactor is the smallest factor met
    // so far in the open group and joins the product only when that group closes.
    float passThrough = 1.0f;
    float groupFactor = 1.0f;
    float additive = 0.0f;
    bool full = false;
    bool stopped = false;
    AnimationMixerValueInfo* entry = mixer.GetFirstActive();
    int32_t previous = entry->mpController->mPriority;
    // The upper tier covers the priorities that can still affect additive parts. Below it no
    // factor is tracked, so a full group is enough to end the walk there.
    bool upper = previous >= lowestAdditive;
    for (; entry != nullptr; entry = entry->mpNext) {
        PlaybackController* controller = entry->mpController.Get();
        // A change of priority closes the group. This works only because the active list is sorted
        // by priority, highest first; otherwise one priority would be split into several groups.
        if (controller->mPriority != previous) {
            if (upper) {
                passThrough *= groupFactor;
                groupFactor = 1.0f;
            }
            // The new group is opened before the stop is decided, so a stopped walk leaves an
            // empty group at the end, which the combining loop skips.
            groups.emplace_back();
            // In the upper tier a full group does not suffice: additive parts from below still
            // count until passThrough falls under kKeep.
            if (full && (!upper || passThrough < kKeep)) {
                stopped = true;
                break;
            }
            full = false;
            previous = controller->mPriority;
            if (upper && previous < lowestAdditive) {
                upper = false;
                groupFactor = 1.0f;
            }
        }
        float own = controller->mMixerContribution;
        if (useOwn) {
            // A controller without the MixerActive flag weighs 0 here, whatever its mContribution
            // says.
            own = (controller->mFlags & PlaybackController::eFlag_MixerActive) != 0
                      ? controller->mContribution
                      : 0.0f;
        }
        // The order of the factors matters: float products round differently when regrouped, and
        // the results are compared bit for bit.
        float weight = own * entry->mpWeights[0] * incoming;
        // The check comes after the group handling, so a paused entry still closes the previous
        // group and can end the walk, though it adds nothing itself.
        if (skipPaused && controller->IsPaused()) {
            continue;
        }
        ComputedValue<float> record;
        entry->mpValue->ComputeValue(&record, controller, controller->mCurrentTime, &weight);
        if (upper) {
            // The factor goes from 1 towards the additive mix as the weight grows. With mix 0.5,
            // record factor 1 and weight 0.5 it is (0.5 - 1) * 0.5 + 1 = 0.75. The minimum lets
            // the most restrictive entry of a group decide.
            groupFactor = std::min(
                groupFactor, (controller->mAdditiveMix * record.mAdditiveFactor - 1.0f) * weight + 1.0f);
            // The product covers closed groups only, so a group never dampens its own additive
            // parts, just those of lower priorities.
            if (passThrough > kKeep) {
                additive += passThrough * record.mAdditiveValue;
            }
        }
        if (record.mContribution > kKeep) {
            groups.back().push_back(record);
            // One single record has to be full; two entries of 0.5 in a group do not close it,
            // even though they add up to 1.
            full = full || record.mContribution > kFull;
        }
    }
    std::vector<ComputedValue<float>> combined;
    float largest = 0.0f;
    for (const std::vector<ComputedValue<float>>& group : groups) {
        if (group.empty()) {
            continue;
        }
        float sum = 0.0f;
        float most = 0.0f;
        for (const ComputedValue<float>& record : group) {
            sum += record.mContribution;
            most = std::max(most, record.mContribution);
        }
        // The reciprocal is taken once and multiplied in for each record. Dividing each product by
        // the sum instead could change the last bit.
        const float s = 1.0f / std::max(sum, kMinDivisor);
        ComputedValue<float> value;
        value.mValue = 0.0f;
        for (const ComputedValue<float>& record : group) {
            value.mValue += record.mContribution * s * record.mValue;
        }
        // A group hands on its largest contribution, not the sum, so many weak entries do not
        // outweigh one strong entry of another group.
        value.mContribution = most;
        combined.push_back(value);
        largest = std::max(largest, most);
    }
    out.mContribution = largest;
    // When nothing was kept, the incoming value stays and only the contribution drops to 0; the
    // additive results further down are written all the same.
    if (!combined.empty() && largest > 0.0f) {
        const bool sumContributions =
            (mixer.mFlags & AnimationValueInterfaceBase::eValueFlag_SumContributions) != 0;
        float value = combined.back().mValue;
        float running = combined.back().mContribution;
        const float reciprocal = 1.0f / std::max(largest, kMinDivisor);
        // The index is signed because with a single group it starts at -1 and the loop must not
        // run.
        for (int32_t k = static_cast<int32_t>(combined.size()) - 2; k >= 0; --k) {
            const float c = combined[static_cast<size_t>(k)].mContribution;
            // The share is relative to the largest contribution of all groups, so groups of 0.25
            // over 0.5 blend with t = 0.5. Summing measures each group against the running total
            // from the lowest up to itself instead.
            float t = c * reciprocal;
            if (sumContributions) {
                running += c;
                t = c / std::max(running, kMinDivisor);
            }
            value += (combined[static_cast<size_t>(k)].mValue - value) * t;
        }
        out.mValue = value;
        out.mContribution = sumContributions ? running : largest;
    }
    out.mAdditiveValue = additive;
    // At a stop the last upper group's factor is already in passThrough. When the list simply ran
    // out, the open group has not been folded in yet, so its factor is multiplied here.
    out.mAdditiveFactor = (stopped ? 1.0f : groupFactor) * passThrough;
    return out;
}

TEST_F(AnimationMixerTest, RandomFloatMixesMatchThePlainRestatementBitForBit) {
    PreferenceSwitches& switches = PreferenceSwitches::Get();
    // The switch is global and is flipped in each round, so its value is kept and put back after
    // the last round.
    const bool blending = switches.mbAnimationBlending;
    // The fixed seed lets a failing round be met again in the same build. The shift-and-xor steps
    // need a state other than 0, because 0 would only ever yield 0.
    uint32_t state = 0x2545F491u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Uses the top 24 bits, as many as a float holds exactly, and divides by 2 to the 24th, so the
    // result is at least 0 and always below 1.
    auto unit = [&next]() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); };
    // A contribution-like number: often exactly 0 or 1, near the thresholds, else anywhere in [0, 1].
    auto share = [&next, &unit]() {
        switch (next() % 8) {
        case 0:
            return 0.0f;
        case 1:
        case 2:
            return 1.0f;
        // The two odd constants sit just beyond the thresholds: 0.000005 is below kKeep and so
        // dropped, 0.999995 is above kFull and so closes its group.
        case 3:
            return 0.000005f;
        case 4:
            return 0.999995f;
        default:
            return unit();
        }
    };
    int32_t mixes = 0;
    for (int32_t round = 0; round < 4000; ++round) {
        // Alternate rounds cover both sources of a controller's contribution.
        switches.mbAnimationBlending = (round & 1) != 0;
        // Held by pointer so that the mixer can be destroyed in mid-round, before the controllers
        // its entries refer to.
        auto owned = std::make_unique<AnimationMixer<float>>();
        AnimationMixer<float>& mixer = *owned;
        if (next() % 3 == 0) {
            mixer.mFlags |= AnimationValueInterfaceBase::eValueFlag_SkipPausedControllers;
        }
        if (next() % 3 == 0) {
            mixer.mFlags |= AnimationValueInterfaceBase::eValueFlag_SumContributions;
        }
        std::vector<float> weights;
        weights.reserve(32); // the entries point into it: it never moves
        auto addEntry = [&]() {
            // Only five priorities, -10 to 30, are drawn for up to 20 entries, so shared groups
            // are frequent.
            PlaybackController* controller = Play(static_cast<int32_t>(next() % 5) * 10 - 10, share());
            if (next() % 4 == 0) {
                controller->SetAdditiveMix(share());
            }
            if (next() % 5 == 0) {
                controller->Pause();
            }
            const uint32_t flags = next() % 5 == 0 ? AnimationValueInterfaceBase::eValueFlag_Additive : 0u;
            auto* value =
                new ScaledFloat(unit() * 20.0f - 10.0f, next() % 2 == 0 ? 1.0f : share(), share(), flags);
            Ptr<AnimationValueInterfaceBase> slot(value);
            weights.push_back(next() % 2 == 0 ? 1.0f : share());
            // The mixer reads the weight through this pointer on every pass, so a later change to
            // the vector's element takes effect without any refresh.
            mixer.AddMixerValue(controller, slot, HandleBase(), &weights.back());
        };
        const int32_t count = 1 + static_cast<int32_t>(next() % 20);
        for (int32_t i = 0; i < count; ++i) {
            addEntry();
        }
        // Needed here because the restatement walks the active list before the mixer's own pass
        // has had the chance to refresh it.
        mixer.Refresh();
        const float incoming = next() % 2 == 0 ? 1.0f : share();
        // Unusual starting numbers make it visible when a field is left alone by one side and
        // written by the other.
        ComputedValue<float> start;
        start.mValue = 123.0f;
        start.mAdditiveValue = -7.0f;
        start.mContribution = 0.5f;
        start.mAdditiveFactor = 3.0f;
        const ComputedValue<float> expected = RestatedFloatMix(mixer, incoming, start);
        ComputedValue<float> out = start;
        mixer.ComputeValue(&out, nullptr, 0.0f, &incoming);
        auto expectSame = [&round](const ComputedValue<float>& a, const ComputedValue<float>& b,
                                   int32_t pass) {
            EXPECT_EQ(std::bit_cast<uint32_t>(a.mValue), std::bit_cast<uint32_t>(b.mValue))
                << "round " << round << " pass " << pass;
            EXPECT_EQ(std::bit_cast<uint32_t>(a.mContribution), std::bit_cast<uint32_t>(b.mContribution))
                << "round " << round << " pass " << pass;
            EXPECT_EQ(std::bit_cast<uint32_t>(a.mAdditiveValue), std::bit_cast<uint32_t>(b.mAdditiveValue))
                << "round " << round << " pass " << pass;
            EXPECT_EQ(std::bit_cast<uint32_t>(a.mAdditiveFactor), std::bit_cast<uint32_t>(b.mAdditiveFactor))
                << "round " << round << " pass " << pass;
        };
        expectSame(out, expected, 0);
        // Later passes of the same mixer after changes through the controllers' and the mixer's
        // own calls (the pass refreshes by itself); the restatement reads the refreshed list.
        const int32_t passes = static_cast<int32_t>(next() % 4);
        // Each further pass follows one to three random changes, so refreshing a list that was
        // already sorted is tested, and not just building one.
        for (int32_t pass = 1; pass <= passes && !HasFailure(); ++pass) {
            for (uint32_t changes = 1 + next() % 3; changes > 0; --changes) {
                PlaybackController* controller = mControllers[next() % mControllers.size()].Get();
                switch (next() % 8) {
                case 0:
                    controller->SetPriority(static_cast<int32_t>(next() % 5) * 10 - 10);
                    break;
                case 1:
                    controller->SetContribution(share());
                    break;
                case 2:
                    if (controller->IsPaused()) {
                        controller->Play();
                    } else {
                        controller->Pause();
                    }
                    break;
                case 3:
                    controller->SetAdditiveMix(share());
                    break;
                case 4:
                    // At full capacity the entry is left out: growing the vector would move the
                    // weights and leave the mixer's pointers dangling.
                    if (weights.size() < weights.capacity()) {
                        addEntry();
                    }
                    break;
                case 5:
                    // The controller stays in mControllers, so later changes may hit one that no
                    // longer has an entry. All entries can go this way, which leads into the
                    // empty-mixer branch.
                    mixer.RemoveMixerValues(controller);
                    break;
                case 6:
                    weights[next() % weights.size()] = share();
                    break;
                default:
                    controller->Stop();
                    break;
                }
            }
            out = start;
            mixer.ComputeValue(&out, nullptr, 0.0f, &incoming);
            // Here the restatement comes second: the changes may have made the mixer dirty, and
            // ComputeValue has just refreshed the list it reads.
            expectSame(out, RestatedFloatMix(mixer, incoming, start), pass);
        }
        // Ends the test at the first bad round, so the output names one round and not thousands.
        ASSERT_FALSE(HasFailure());
        mixes += mixer.GetActiveCount() > 0 ? 1 : 0;
        owned.reset(); // its entries release their controllers
        mControllers.clear();
        PlaybackController::KillAll();
    }
    switches.mbAnimationBlending = blending;
    // Guards the test itself: rounds whose mixer ends without active entries compare next to
    // nothing, so more than 3000 of the 4000 must have had some.
    EXPECT_GT(mixes, 3000);
}

TEST_F(AnimationMixerTest, RotationsAlignHemispheresAndSlerpAcrossGroups) {
    // A turn of 0.8 radians about the y axis, since a quaternion holds the sine and cosine of half
    // the angle.
    const Quaternion q = Quaternion(0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f));
    {
        AnimationMixer<Quaternion> mixer;
        Add(mixer, Play(0, 1.0f), q);
        // q and -q are the same rotation, but their plain average is zero. The mixer has to flip
        // one into the other's hemisphere first; the test takes the absolute dot product because
        // either sign is a correct answer.
        Add(mixer, Play(0, 1.0f), -q);
        const ComputedValue<Quaternion> out = Mix(mixer);
        EXPECT_NEAR(std::fabs(Quaternion::Dot(out.mValue, q)), 1.0f, 1e-5f);
    }
    {
        AnimationMixer<Quaternion> mixer;
        // Even a single entry of length 2 comes out at unit length, while its contribution of 0.3
        // is passed on unchanged.
        Add(mixer, Play(0, 0.3f), Quaternion(0.0f, 0.0f, 0.0f, 2.0f));
        const ComputedValue<Quaternion> out = Mix(mixer);
        EXPECT_FLOAT_EQ(out.mValue.w, 1.0f);
        EXPECT_FLOAT_EQ(out.mContribution, 0.3f);
    }
    {
        AnimationMixer<Quaternion> mixer;
        Add(mixer, Play(5, 0.5f), q);
        Add(mixer, Play(0, 1.0f), Quaternion::Identity);
        const ComputedValue<Quaternion> out = Mix(mixer);
        // Half a share between no turn and half-angle 0.4 is half-angle 0.2.
        EXPECT_NEAR(out.mValue.y, std::sin(0.2f), 1e-5f); // the spherical midpoint
        EXPECT_NEAR(out.mValue.w, std::cos(0.2f), 1e-5f);
    }
}

TEST_F(AnimationMixerTest, TransformsBlendTranslationAndRotationByTheirOwnContributions) {
    const Quaternion turn(0.0f, 1.0f, 0.0f, 0.0f);
    AnimationMixer<Transform> mixer;
    auto add = [&](PlaybackController* controller, AnimationValueInterfaceBase* value) {
        Ptr<AnimationValueInterfaceBase> slot(value);
        mixer.AddMixerValue(controller, slot);
    };
    // The upper entry fills only the translation, so the walk has to go on for the rotation. The
    // lower entry's translation of 7 has share 0 and must not show in the result.
    add(Play(10), new FixedTransform(Transform(Quaternion::Identity, Vector3(1.0f, 2.0f, 3.0f)), 1.0f, 0.0f));
    add(Play(0), new FixedTransform(Transform(turn, Vector3(7.0f, 7.0f, 7.0f)), 0.0f, 1.0f));
    ComputedValue<Transform> out;
    const float one = 1.0f;
    mixer.ComputeValue(&out, nullptr, 0.0f, &one);
    EXPECT_FLOAT_EQ(out.mValue.mTrans.x, 1.0f);
    EXPECT_FLOAT_EQ(out.mValue.mRot.y, 1.0f);
    EXPECT_FLOAT_EQ(out.mTranslationContribution, 1.0f);
    EXPECT_FLOAT_EQ(out.mRotationContribution, 1.0f);

    // Mirrored and mover-velocity controllers in the lower tier.
    PreferenceSwitches::Get().mbAnimationMixerSwitch = true;
    AnimationMixer<Transform> mirrored;
    PlaybackController* controller = Play(0);
    controller->mFlags |= PlaybackController::eControllerFlag_Mirrored;
    Ptr<AnimationValueInterfaceBase> slot(new FixedTransform(
        Transform(Quaternion(0.0f, 0.6f, 0.0f, 0.8f), Vector3(1.0f, 0.0f, 0.0f)), 1.0f, 1.0f));
    mirrored.AddMixerValue(controller, slot);
    mirrored.ComputeValue(&out, nullptr, 0.0f, &one);
    PreferenceSwitches::Get().mbAnimationMixerSwitch = false;
    // Mirroring negates the x translation and the y part of the rotation, 1 to -1 and 0.6 to -0.6.
    EXPECT_FLOAT_EQ(out.mValue.mTrans.x, -1.0f);
    EXPECT_FLOAT_EQ(out.mValue.mRot.y, -0.6f);

    AnimationMixer<Transform> mover;
    PlaybackController* walker = Play(0);
    walker->mFlags |= PlaybackController::eControllerFlag_MoverVelocity;
    auto* moverValue = new FixedTransform(Transform(), 1.0f, 1.0f);
    // In this case the controller's flag and the value's name are set together, and the mixer
    // answers with the derivative; the name is compared as a 64-bit symbol number.
    moverValue->mName = Symbol(uint64_t{0xE469742866DA9111ull});
    Ptr<AnimationValueInterfaceBase> moverSlot(moverValue);
    mover.AddMixerValue(walker, moverSlot);
    mover.ComputeValue(&out, nullptr, 0.0f, &one);
    EXPECT_FLOAT_EQ(out.mValue.mTrans.x, 9.0f); // the rate of change

    AnimationMixer<Transform> tiny;
    Ptr<AnimationValueInterfaceBase> tinySlot(new FixedTransform(Transform(), 1.0f, 1.0f));
    tiny.AddMixerValue(Play(0, 0.0000005f), tinySlot);
    // The record still holds contributions of 1 from the mover pass, so reading 0 shows that the
    // pass wrote it: a weight of 0.0000005 is below the threshold and the entry is dropped.
    tiny.ComputeValue(&out, nullptr, 0.0f, &one);
    EXPECT_EQ(out.mTranslationContribution, 0.0f);
}

TEST_F(AnimationMixerTest, DiscreteValuesTakeTheLastRecordAndAHalfShareWins) {
    struct Case {
        float mHigher;
        bool mbSum;
        bool mExpect;
        // Discrete values cannot be lerped, so the higher group wins from a share of 0.5 upwards.
        // 0.5 / 1 wins and 0.49 / 1 loses; when summing, 0.5 / 1.5 is about 0.33 and loses, while
        // the contribution becomes 1.5.
        float mContribution;
    } cases[] = {{0.5f, false, true, 1.0f}, {0.49f, false, false, 1.0f}, {0.5f, true, false, 1.5f}};
    for (const Case& c : cases) {
        AnimationMixer<bool> mixer;
        if (c.mbSum) {
            mixer.mFlags |= AnimationValueInterfaceBase::eValueFlag_SumContributions;
        }
        Add(mixer, Play(10, c.mHigher), true);
        Add(mixer, Play(0, 1.0f), false);
        const ComputedValue<bool> out = Mix(mixer);
        EXPECT_EQ(out.mValue, c.mExpect) << c.mHigher;
        EXPECT_FLOAT_EQ(out.mContribution, c.mContribution);
    }
    AnimationMixer<String> texts;
    // New entries wait newest first, so the refresh places the earlier one last: it wins,
    // whatever the contributions.
    Add(texts, Play(0, 0.2f), String("first"));
    Add(texts, Play(0, 0.9f), String("second"));
    const ComputedValue<String> text = Mix(texts);
    EXPECT_EQ(text.mValue, String("first"));
    // Value and contribution come from different entries: the text is that of the 0.2 entry, the
    // contribution the larger 0.9.
    EXPECT_FLOAT_EQ(text.mContribution, 0.9f);

    AnimationMixer<ScriptEnum> enums;
    Add(enums, Play(10, 0.3f), ScriptEnum{String("high")});
    Add(enums, Play(0, 0.3f), ScriptEnum{String("low")});
    // With summing the upper group's share is 0.3 / 0.6 = 0.5, just enough to win. Without it the
    // share would be 0.3 / 0.3 = 1.
    enums.mFlags |= AnimationValueInterfaceBase::eValueFlag_SumContributions;
    const ComputedValue<ScriptEnum> out = Mix(enums);
    EXPECT_EQ(out.mValue.mCurValue, String("high"));
    EXPECT_FLOAT_EQ(out.mContribution, 0.6f);
}

TEST_F(AnimationMixerTest, HandlesTakeTheHighestGroupWithoutAShareTest) {
    using H = Handle<PropertySet>;
    const H a("mixer_a.prop");
    const H b("mixer_b.prop");
    // Placed in the output before each pass, so an untouched value can be told from one the mixer
    // wrote.
    const H before("mixer_before.prop");
    struct Case {
        const char* mpName;
        int32_t mFirstPriority;
        float mFirstContribution;
        int32_t mSecondPriority;
        float mSecondContribution;
        uint32_t mMixerFlags;
        bool mbPauseSecond;
        // Points at one of the three handles above, which outlive the table.
        const H* mpExpect;
        float mContribution;
    } cases[] = {
        // Equal priorities: the later entry in the mixer's order (the first added) gives the
        // handle; the contribution is the larger.
        {"same group", 0, 0.3f, 0, 0.9f, 0, false, &a, 0.9f},
        // A higher group wins with any kept contribution.
        {"higher wins", 10, 0.1f, 5, 1.0f, 0, false, &a, 1.0f},
        {"higher wins, summed", 10, 0.1f, 5, 1.0f, AnimationValueInterfaceBase::eValueFlag_SumContributions,
         false, &a, 1.1f},
        // Nothing kept: the output keeps its value.
        {"nothing kept", 10, 0.00001f, 5, 0.000005f, 0, false, &before, 0.0f},
        // A paused controller counts unless the mixer skips paused controllers.
        {"paused counts", 5, 0.5f, 10, 0.5f, 0, true, &b, 0.5f},
        {"paused skipped", 5, 0.5f, 10, 0.5f, AnimationValueInterfaceBase::eValueFlag_SkipPausedControllers,
         true, &a, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        AnimationMixer<H> mixer;
        // The mixer is new for each case, so flags and entries do not carry over between rows.
        mixer.mFlags |= c.mMixerFlags;
        Add(mixer, Play(c.mFirstPriority, c.mFirstContribution), a);
        PlaybackController* second = Play(c.mSecondPriority, c.mSecondContribution);
        Add(mixer, second, b);
        if (c.mbPauseSecond) {
            second->Pause();
        }
        ComputedValue<H> out;
        out.mValue = before;
        out.mAdditiveValue = before;
        const float incoming = 1.0f;
        mixer.ComputeValue(&out, nullptr, 0.0f, &incoming);
        EXPECT_TRUE(out.mValue.Equals(*c.mpExpect));
        EXPECT_FLOAT_EQ(out.mContribution, c.mContribution);
        // A mixer with active entries clears the additive handle even when no contribution is
        // kept, whereas the empty mixer further down leaves it alone.
        EXPECT_TRUE(out.mAdditiveValue.IsEmpty());
    }
    // No active entries: the output is left as it was, but for its contribution.
    AnimationMixer<H> empty;
    ComputedValue<H> out;
    out.mValue = before;
    out.mAdditiveValue = before;
    out.mContribution = 0.7f;
    out.mAdditiveFactor = 0.25f;
    const float incoming = 1.0f;
    empty.ComputeValue(&out, nullptr, 0.0f, &incoming);
    EXPECT_TRUE(out.mValue.Equals(before));
    EXPECT_TRUE(out.mAdditiveValue.Equals(before));
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mAdditiveFactor, 0.25f);
}

TEST_F(AnimationMixerTest, TheCreateMixerOperationMakesMixersOfEveryType) {
    // The create operation has to be installed before a description is asked for a mixer.
    InstallMixerOperations();
    // With 1 in the first field the operation still reports success but makes nothing, so callers
    // have to look at mpResult and not only at the return code.
    MetaCreateMixerRequest refused{1, nullptr};
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<float>(), nullptr,
                                     MetaOperation_CreateAnimMixer, &refused),
              MetaOpResult_Succeed);
    EXPECT_EQ(refused.mpResult, nullptr);
    for (MetaClassDescription* type :
         {GetMetaClassDescription<float>(), GetMetaClassDescription<Transform>(),
          GetMetaClassDescription<Symbol>(), GetMetaClassDescription<ScriptEnum>(),
          GetMetaClassDescription<SoundEventName<2>>(), GetMetaClassDescription<Handle<K4Texture>>(),
          GetMetaClassDescription<Handle<LocomotionDB>>(), GetMetaClassDescription<Handle<Chore>>()}) {
        MetaCreateMixerRequest request;
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &request),
                  MetaOpResult_Succeed);
        ASSERT_NE(request.mpResult, nullptr);
        EXPECT_EQ(request.mpResult->GetValueClassDescription(), type);
        // Mixers are never copied through their description.
        EXPECT_EQ(request.mpResult->GetObjectMetaClassDescription()->mpObjectFunctions->mpCopyConstruct,
                  nullptr);
        // The caller owns the mixer that the request returns and must delete it.
        delete request.mpResult;
    }
    MetaCreateMixerRequest handleRequest;
    Meta::PerformOperation(nullptr, GetMetaClassDescription<Handle<K4Texture>>(), nullptr,
                           MetaOperation_CreateAnimMixer, &handleRequest);
    ASSERT_NE(handleRequest.mpResult, nullptr);
    EXPECT_STREQ(handleRequest.mpResult->GetObjectMetaClassDescription()->mpTypeName,
                 "AnimationMixer<Handle<K4Texture>>");
    delete handleRequest.mpResult;
}

// Every handle type of the engine's resource classes makes its own handle mixer, found through
// the description that the handle's name gives.
TEST_F(AnimationMixerTest, EveryResourceHandleMakesItsOwnMixer) {
    InstallMixerOperations();
    const char* const resources[] = {
        "ActorAgentMapper",
        "AgentMap",
        "AnimOrChore",
        "Animation",
        "AudioData",
        "BlendGraph",
        "BlendGraphManager",
        "BlendMode",
        "Chore",
        "D3DMesh",
        "DialogResource",
        "Dlg",
        "EventStorage",
        "Font",
        "InputMapper",
        "K4OverlayData",
        "K4Texture",
        "LanguageDatabase",
        "LanguageResource",
        "LightProbeData",
        "LocomotionDB",
        "ParticleProperties",
        "ParticleSprite",
        "PhonemeTable",
        "PreloadPackage::RuntimeDataDialog",
        "PreloadPackage::RuntimeDataScene",
        "PropertySet",
        "ResourceBundle",
        "ResourceGroupInfo",
        "Rule",
        "Rules",
        "SaveGame",
        "Scene",
        "Skeleton",
        "SoundAmbience::AmbienceDefinition",
        "SoundBusSnapshot::Snapshot",
        "SoundBusSnapshot::SnapshotSuite",
        "SoundData",
        "SoundEventBankDummy",
        "SoundEventData",
        "SoundEventSnapshotData",
        "SoundReverbDefinition",
        "StyleGuide",
        "StyleGuideRef",
        "StyleIdleTransitionsRes",
        "TransitionMap",
        "VoiceData",
        "WalkBoxes",
    };
    // Ties the list to the expected number of handle types, so adding or dropping a row without
    // changing this count does not compile.
    static_assert(std::size(resources) == 48, "one row per handle type that has a mixer");
    for (const char* resource : resources) {
        const std::string handle = std::string("Handle<") + resource + ">";
        // The description is found purely by its name symbol, so the type must already be
        // registered under exactly this spelling, including the scoped names such as
        // SoundBusSnapshot::Snapshot.
        MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol(handle.c_str()));
        ASSERT_NE(type, nullptr) << handle;
        MetaCreateMixerRequest refused{1, nullptr};
        Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &refused);
        EXPECT_EQ(refused.mpResult, nullptr) << handle;
        MetaCreateMixerRequest request;
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &request),
                  MetaOpResult_Succeed)
            << handle;
        ASSERT_NE(request.mpResult, nullptr) << handle;
        // Comparing the value type with the description just looked up shows that the handle did
        // not get a mixer shared with another handle type.
        EXPECT_EQ(request.mpResult->GetValueClassDescription(), type) << handle;
        EXPECT_EQ(MetaClassDescription::GetTypeNameString(request.mpResult->GetObjectMetaClassDescription()),
                  String(("AnimationMixer<" + handle + ">").c_str()))
            << handle;
        delete request.mpResult;
    }
}

TEST_F(AnimationMixerTest, TheGamesKeyframedHandlesAreRegisteredWithTheirKeyArrays) {
    RegisterAnimationTypes();
    for (const char* name : {"KeyframedValue<Handle<Dlg>>", "DCArray<KeyframedValue<Handle<Dlg>>::Sample>",
                             "KeyframedValue<Handle<Scene>>", "KeyframedValue<Handle<Chore>>",
                             "DCArray<KeyframedValue<Handle<K4Texture>>::Sample>",
                             "KeyframedValue<Handle<SoundData>>", "KeyframedValue<Handle<Font>>"}) {
        EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol(name)), nullptr) << name;
    }
    // A keyed scene handle mixes through the scene-handle mixer.
    KeyframedValue<Handle<Scene>> keys;
    KeyframedValue<Handle<Scene>>::Sample key;
    key.mValue = Handle<Scene>("keyed.scene");
    keys.mSamples.Push(key);
    MetaCreateMixerRequest request;
    Meta::PerformOperation(nullptr, keys.GetValueClassDescription(), nullptr, MetaOperation_CreateAnimMixer,
                           &request);
    ASSERT_NE(request.mpResult, nullptr);
    // Takes ownership of the created mixer, which is then freed at the end of the test without a
    // delete.
    std::unique_ptr<AnimationMixerBase> mixer(request.mpResult);
    // This value lives on the stack, so it is marked Borrowed and not Owned before a Ptr refers to
    // it; releasing the last reference must not delete it.
    keys.mFlags |= AnimationValueInterfaceBase::eValueFlag_Borrowed;
    Ptr<AnimationValueInterfaceBase> slot(&keys);
    mixer->AddMixerValue(Play(0, 0.5f), slot);
    ComputedValue<Handle<Scene>> out;
    const float incoming = 1.0f;
    mixer->ComputeValue(&out, nullptr, 0.0f, &incoming);
    // With a single key the controller's time does not matter: the sample's handle is the only
    // value there is, and it arrives with the controller's contribution of 0.5.
    EXPECT_TRUE(out.mValue.Equals(key.mValue));
    EXPECT_FLOAT_EQ(out.mContribution, 0.5f);
}

} // namespace animation_mixer_test
