// The keys that place a transition entry on its chore's timeline: the straight and looping
// "time" runs, the fades of "contribution", and looping entries whose length cannot loop.
#include "GameEngine/Walk/Animator/WalkAnimatorTransitionKeys.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include <gtest/gtest.h>

#include <vector>

namespace walk_animator_transition_keys_test {

// Each test makes a resource of a chosen length, passes it to AddTransitionKeys with a kind, a
// span and a fade, then reads the written curves back as plain Key records and compares them with
// a table or a count. The fixture's helpers do the making, reading and comparing, so a test body
// holds only inputs and expected keys. The resources stay in the fixture's chore, which is why
// their curves can still be read once the call has taken the Ptr.
struct Key {
    float time;
    float value;
    int32_t tangent;
};

class WalkAnimatorTransitionKeysTest : public chore_test::ChoreFixture {
protected:
    // A resource of length seconds, with its "time" and "contribution" curves still empty.
    Ptr<ChoreResource> MakeResource(float length) {
        // Each resource gets the same name, so the returned index is what tells them apart when a
        // test makes several in one chore.
        const int32_t index =
            mChore.AddResource(Symbol("entry.anm"), chore_test::Type<Animation>(), 0, HandleBase());
        ChoreResource* resource = mChore.GetResource(index);
        resource->mResLength = length;
        return Ptr<ChoreResource>(resource);
    }
    static std::vector<Key> Keys(ChoreResource* resource, const char* name) {
        // A value of another type fails the cast and yields an empty list, just like a float curve
        // without keys.
        auto* curve = dynamic_cast<KeyframedValue<float>*>(
            resource->GetControlAnimation().FindValue(Symbol(name), nullptr, 0, 0));
        std::vector<Key> keys;
        if (curve != nullptr) {
            for (const auto& sample : curve->mSamples) {
                keys.push_back({sample.mTime, sample.mValue, sample.mTangentMode});
            }
        }
        return keys;
    }
    static void ExpectKeys(const std::vector<Key>& actual, const std::vector<Key>& expected) {
        // Stops before indexing past the shorter list. It leaves only this helper, so a caller's
        // remaining cases still run.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            // The tolerance is far below the 0.001 s step between passes, so a missing step still
            // fails.
            EXPECT_NEAR(actual[i].time, expected[i].time, 1e-5f);
            EXPECT_NEAR(actual[i].value, expected[i].value, 1e-5f);
            EXPECT_EQ(actual[i].tangent, expected[i].tangent);
        }
    }

    Chore mChore;
};

constexpr int32_t S = eTangentStepped;
constexpr int32_t K = eTangentKnot;

TEST_F(WalkAnimatorTransitionKeysTest, TimeRunsStraightOrLoopsAndTheLastPassIsAFraction) {
    struct Case {
        const char* name;
        int32_t kind;
        float length;
        float start;
        float end;
        std::vector<Key> time;
    };
    // For 0 to 5 with length 2, full passes end at 2 and 4, and the last reaches (5 - 4) / 2 =
    // 0.5. The fraction counts from 4, not 4.001, which would give 0.4995 and fail the tolerance.
    const Case cases[] = {
        {"loops twice and a half",
         1,
         2.0f,
         0.0f,
         5.0f,
         {{0, 0, K}, {2, 1, S}, {2.001f, 0, K}, {4, 1, S}, {4.001f, 0, K}, {5, 0.5f, S}}},
        // The loop stops where a pass would end exactly on the end (the test is "less than").
        {"exactly two lengths", 1, 2.0f, 1.0f, 5.0f, {{1, 0, K}, {3, 1, S}, {3.001f, 0, K}, {5, 1.0f, S}}},
        {"shorter than one length", 1, 2.0f, 1.0f, 2.0f, {{1, 0, K}, {2, 0.5f, S}}},
        {"played once", 0, 2.0f, 0.0f, 5.0f, {{0, 0, K}, {5, 1, K}}},
        {"kind 2 plays once", 2, 2.0f, 0.0f, 5.0f, {{0, 0, K}, {5, 1, K}}},
        // A looping entry without a length cannot loop: it plays once.
        {"length 0", 1, 0.0f, 0.0f, 5.0f, {{0, 0, K}, {5, 1, K}}},
        {"negative length", 1, -1.0f, 0.0f, 5.0f, {{0, 0, K}, {5, 1, K}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ChoreResource> resource = MakeResource(c.length);
        // Taken before the call, which leaves the Ptr null.
        ChoreResource* held = resource.Get();
        WalkAnimator::AddTransitionKeys(resource, c.kind, c.start, c.end, 0.25f, true);
        EXPECT_FALSE(resource);
        ExpectKeys(Keys(held, "time"), c.time);
    }
}

TEST_F(WalkAnimatorTransitionKeysTest, ContributionFadesInAndOutOrCutsJustAfterTheEnd) {
    Ptr<ChoreResource> resource = MakeResource(2.0f);
    ChoreResource* held = resource.Get();
    WalkAnimator::AddTransitionKeys(resource, 1, 0.0f, 5.0f, 0.25f, true);
    // The fades span the whole entry, not each pass: 0 + 0.25 and 5 - 0.25 = 4.75.
    ExpectKeys(Keys(held, "contribution"), {{0, 0, K}, {0.25f, 1, K}, {4.75f, 1, K}, {5, 0, K}});

    resource = MakeResource(2.0f);
    held = resource.Get();
    WalkAnimator::AddTransitionKeys(resource, 0, 1.0f, 3.0f, 0.5f, false);
    // With the flag false, full weight holds up to the end at 3 and drops to 0 a thousandth of a
    // second later.
    ExpectKeys(Keys(held, "contribution"), {{1, 0, K}, {1.5f, 1, K}, {3, 1, K}, {3.001f, 0, S}});
    // A second call adds a second set to the same curves.
    resource = Ptr<ChoreResource>(held);
    WalkAnimator::AddTransitionKeys(resource, 0, 1.0f, 3.0f, 0.5f, false);
    // Keys at equal times are kept, not replaced: 2 x 4 here, and 2 x 2 for a "time" run played
    // once.
    EXPECT_EQ(Keys(held, "contribution").size(), 8u);
    EXPECT_EQ(Keys(held, "time").size(), 4u);
}

TEST_F(WalkAnimatorTransitionKeysTest, ALengthTooShortToAdvanceTheTimeNeitherHangsNorGrowsWithoutBound) {
    // At 1000 s a length of 1e-5 no longer moves a float time; a length of 1e-3 over 10,000 s
    // would take ten million passes.
    const std::pair<float, float> cases[] = {{1000.0f, 1e-5f}, {0.0f, 1e-3f}};
    for (const auto& [start, length] : cases) {
        SCOPED_TRACE(length);
        Ptr<ChoreResource> resource = MakeResource(length);
        ChoreResource* held = resource.Get();
        WalkAnimator::AddTransitionKeys(resource, 1, start, start + 10000.0f, 0.25f, true);
        const std::vector<Key> keys = Keys(held, "time");
        // Two keys for each full pass up to the cap, plus two for the closing one.
        EXPECT_LE(keys.size(), static_cast<size_t>(2 * WalkAnimatorTransitionKeys::kMaxLoops + 2));
        // Even when the cap cuts the passes short, the last key must land on the entry's end.
        EXPECT_FLOAT_EQ(keys.back().time, start + 10000.0f);
    }
}

TEST_F(WalkAnimatorTransitionKeysTest, ACurveThatIsMissingOrOfAnotherTypeGetsNoKeys) {
    Ptr<ChoreResource> resource = MakeResource(2.0f);
    ChoreResource* held = resource.Get();
    Animation& control = held->GetControlAnimation();
    // The float curve has to go first so that the name leads only to the Vector3 curve added
    // below.
    control.RemoveValue(control.FindValue(Symbol("time"), nullptr, 0, 0));
    auto* other = new KeyframedValue<Vector3>();
    other->mName = Symbol("time");
    control.AddValue(chore_test::Base(other));
    WalkAnimator::AddTransitionKeys(resource, 0, 0.0f, 1.0f, 0.25f, true);
    EXPECT_TRUE(Keys(held, "time").empty());
    // Counted directly, because Keys returns an empty list for this type whatever it holds.
    EXPECT_EQ(other->mSamples.GetSize(), 0);
    // Skipping one curve must not stop the other from getting its full set.
    EXPECT_EQ(Keys(held, "contribution").size(), 4u);
    Ptr<ChoreResource> none;
    // A null resource must simply return; there is nothing to compare afterwards.
    WalkAnimator::AddTransitionKeys(none, 0, 0.0f, 1.0f, 0.25f, true);
}

} // namespace walk_animator_transition_keys_test
