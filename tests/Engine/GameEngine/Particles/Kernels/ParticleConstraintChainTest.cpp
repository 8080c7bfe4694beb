// The constraint chain over plain entry arrays: when it does nothing, the rigid chains (links
// of one segment in their own direction, the velocity pull of a stretched link, the pinned
// emitter end), and the spring chain (pinned ends, taut and nearly taut straightening, the
// distance clamp by step length, the speed limit, blown-up entries put back on the line).
#include "GameEngine/Particles/Kernels/ParticleConstraintChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace particle_constraint_chain_test {

using Entry0 = ParticleEntryLayout<0>;
using Entry3 = ParticleEntryLayout<3>;

template <typename Entry>
std::vector<Entry> Chain(std::initializer_list<Vector3> positions) {
    std::vector<Entry> entries(positions.size());
    size_t i = 0;
    for (const Vector3& p : positions) {
        entries[i++].mPosition = p;
    }
    return entries;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST(ParticleConstraintChainTest, NothingToLayOut) {
    ParticleChainParams chain;
    chain.mConstraintType = 4;
    chain.mRestLength = 3.0f;
    std::vector<Entry0> one = Chain<Entry0>({Vector3(1.0f, 2.0f, 3.0f)});
    EXPECT_FALSE(ApplyParticleChain(chain, one.data(), 1, 0.1f));
    EXPECT_EQ(one[0].mPosition, Vector3(1.0f, 2.0f, 3.0f));

    std::vector<Entry0> two = Chain<Entry0>({Vector3(1.0f, 0.0f, 0.0f), Vector3(9.0f, 0.0f, 0.0f)});
    chain.mConstraintType = 1;
    EXPECT_FALSE(ApplyParticleChain(chain, two.data(), 2, 0.1f));
    chain.mConstraintType = 7;
    EXPECT_TRUE(ApplyParticleChain(chain, two.data(), 2, 0.1f)) << "an unknown type changes nothing";
    EXPECT_EQ(two[1].mPosition, Vector3(9.0f, 0.0f, 0.0f));
}

TEST(ParticleConstraintChainTest, RigidChainsKeepTheirLinksOneSegmentLong) {
    // Rest length 4 over two links: segments of 2. Entry 0 stays where it is (type 2); the
    // stretched first link (5 long) keeps 2/5 of its far end's own velocity; links are laid in
    // order, so the second runs from where the first put entry 1: 1 long, slack, it is pushed
    // out to 2 and keeps its velocity.
    ParticleChainParams chain;
    chain.mConstraintType = 2;
    chain.mRestLength = 4.0f;
    chain.mEmitterPosition = Vector3(50.0f, 0.0f, 0.0f);
    std::vector<Entry3> entries =
        Chain<Entry3>({Vector3(1.0f, 0.0f, 0.0f), Vector3(1.0f, 5.0f, 0.0f), Vector3(1.0f, 2.0f, 1.0f)});
    entries[0].mVelocity = Vector3(1.0f, 0.0f, 0.0f);
    entries[1].mVelocity = Vector3(6.0f, 0.0f, 0.0f);
    entries[2].mVelocity = Vector3(0.0f, 0.0f, 3.0f);
    ASSERT_TRUE(ApplyParticleChain(chain, entries.data(), 3, 0.1f));
    ExpectNear(entries[0].mPosition, Vector3(1.0f, 0.0f, 0.0f), "entry 0 follows nothing");
    ExpectNear(entries[1].mPosition, Vector3(1.0f, 2.0f, 0.0f), "stretched link");
    ExpectNear(entries[1].mVelocity, Vector3(1.0f + 5.0f * 0.4f, 0.0f, 0.0f), "pulled toward entry 0");
    ExpectNear(entries[2].mPosition, Vector3(1.0f, 2.0f, 2.0f), "slack link pushed out");
    ExpectNear(entries[2].mVelocity, Vector3(0.0f, 0.0f, 3.0f), "a slack link keeps its velocity");

    // Type 3 starts from the emitter with its start velocity, every run.
    chain.mConstraintType = 3;
    chain.mStartVelocity = Vector3(0.0f, 7.0f, 0.0f);
    ASSERT_TRUE(ApplyParticleChain(chain, entries.data(), 3, 0.1f));
    ExpectNear(entries[0].mPosition, Vector3(50.0f, 0.0f, 0.0f), "pinned");
    ExpectNear(entries[0].mVelocity, Vector3(0.0f, 7.0f, 0.0f), "start velocity");
    const Vector3 link = entries[1].mPosition - entries[0].mPosition;
    EXPECT_NEAR(std::sqrt(link.x * link.x + link.y * link.y + link.z * link.z), 2.0f, 1e-5f);
}

TEST(ParticleConstraintChainTest, SpringChainEndsAndStraightening) {
    struct Case {
        const char* mWhat;
        bool mbTarget;
        float mRestLength;
        float mWeight; // the fraction of the way to the rest point an interior entry moves
        // The interior entry is as far from an end as the whole rest length: it is put back
        // on its rest point and the ends' velocities are cleared.
        bool mbReset;
    };
    // Time scale 0: no spring and no acceleration act, and dt below 1/33 clamps nothing, so an
    // interior entry moves only by the straightening weight t^200.
    const Case cases[] = {
        {"taut", true, 5.0f, 1.0f, true},
        {"tension 0.99", true, 10.0f / 0.99f, 0.13397967f, false},
        {"tension 0.995", true, 10.0f / 0.995f, 0.36695782f, false},
        {"no target: both ends at the emitter", false, 50.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        ParticleChainParams chain;
        chain.mConstraintType = 4;
        chain.mTimeScale = 0.0f;
        chain.mRestLength = c.mRestLength;
        chain.mEmitterPosition = Vector3(0.0f, 0.0f, 0.0f);
        chain.mStartVelocity = Vector3(0.0f, 1.0f, 0.0f);
        chain.mbHasTarget = c.mbTarget;
        chain.mTargetPosition = Vector3(10.0f, 0.0f, 0.0f);
        std::vector<Entry0> entries =
            Chain<Entry0>({Vector3(3.0f, 3.0f, 0.0f), Vector3(5.0f, 2.0f, 0.0f), Vector3(20.0f, 0.0f, 1.0f)});
        entries[2].mVelocity = Vector3(1.0f, 1.0f, 1.0f);
        ASSERT_TRUE(ApplyParticleChain(chain, entries.data(), 3, 0.01f)) << c.mWhat;
        const Vector3 end = c.mbTarget ? Vector3(10.0f, 0.0f, 0.0f) : Vector3();
        ExpectNear(entries[0].mPosition, Vector3(), c.mWhat);
        ExpectNear(entries[0].mVelocity, c.mbReset ? Vector3() : Vector3(0.0f, 1.0f, 0.0f), c.mWhat);
        ExpectNear(entries[2].mPosition, end, c.mWhat);
        ExpectNear(entries[2].mVelocity, Vector3(), c.mWhat);
        const Vector3 rest = end * 0.5f;
        const Vector3 from(5.0f, 2.0f, 0.0f);
        ExpectNear(entries[1].mPosition, from + (rest - from) * c.mWeight, c.mWhat, 1e-4f);
    }

    // Two entries: only the ends, the emitter's with the start velocity.
    ParticleChainParams pair;
    pair.mConstraintType = 4;
    pair.mRestLength = 1.0f;
    pair.mStartVelocity = Vector3(2.0f, 0.0f, 0.0f);
    pair.mbHasTarget = true;
    pair.mTargetPosition = Vector3(0.0f, 0.0f, 4.0f);
    std::vector<Entry0> two = Chain<Entry0>({Vector3(9.0f, 9.0f, 9.0f), Vector3(8.0f, 8.0f, 8.0f)});
    two[1].mVelocity = Vector3(5.0f, 5.0f, 5.0f);
    ASSERT_TRUE(ApplyParticleChain(pair, two.data(), 2, 0.1f));
    ExpectNear(two[0].mPosition, Vector3(), "emitter end");
    ExpectNear(two[0].mVelocity, Vector3(2.0f, 0.0f, 0.0f), "emitter end");
    ExpectNear(two[1].mPosition, Vector3(0.0f, 0.0f, 4.0f), "target end");
    ExpectNear(two[1].mVelocity, Vector3(), "target end");
}

TEST(ParticleConstraintChainTest, SpringsClampLongStepsLimitSpeedAndResetBlownUpEntries) {
    // Both ends at the emitter, rest length 10: segments of 5. The interior entry sits 8 from
    // both; at rest, with full gain (time scale 1).
    ParticleChainParams chain;
    chain.mConstraintType = 4;
    chain.mRestLength = 10.0f;
    const auto run = [&](float dt, const Vector3& velocity) {
        std::vector<Entry0> entries = Chain<Entry0>({Vector3(), Vector3(0.0f, 8.0f, 0.0f), Vector3()});
        entries[1].mVelocity = velocity;
        EXPECT_TRUE(ApplyParticleChain(chain, entries.data(), 3, dt));
        return entries;
    };
    // A step of 2/33 or more clamps the distances to the segment first: no spring acts.
    std::vector<Entry0> clamped = run(2.0f / 33.0f, Vector3());
    ExpectNear(clamped[1].mVelocity, Vector3(), "clamped: no spring");
    ExpectNear(clamped[1].mPosition, Vector3(0.0f, 8.0f, 0.0f), "positions move with the next step");
    // A step of 1/33 or less does not: both springs push the entry back toward the ends,
    // limited to speed 5.
    std::vector<Entry0> sprung = run(1.0f / 33.0f, Vector3());
    EXPECT_LT(sprung[1].mVelocity.y, 0.0f);
    EXPECT_LE(std::fabs(sprung[1].mVelocity.y), 5.0f + 1e-5f);

    // Time scale 0 leaves only the speed limit: its direction kept, its speed cut to 5.
    chain.mTimeScale = 0.0f;
    std::vector<Entry0> fast = run(0.01f, Vector3(30.0f, 0.0f, 40.0f));
    ExpectNear(fast[1].mVelocity, Vector3(3.0f, 0.0f, 4.0f), "speed limit");

    // A rest length of 0 with the ends apart fails every neighbour test: the interior entries
    // go back onto the straight line with their neighbours' velocities cleared.
    ParticleChainParams apart;
    apart.mConstraintType = 4;
    apart.mRestLength = 0.0f;
    apart.mbHasTarget = true;
    apart.mTargetPosition = Vector3(6.0f, 0.0f, 0.0f);
    std::vector<Entry0> line = Chain<Entry0>(
        {Vector3(), Vector3(1.0f, 4.0f, 0.0f), Vector3(2.0f, -4.0f, 0.0f), Vector3(9.0f, 9.0f, 9.0f)});
    for (Entry0& entry : line) {
        entry.mVelocity = Vector3(1.0f, 2.0f, 3.0f);
    }
    ASSERT_TRUE(ApplyParticleChain(apart, line.data(), 4, 0.1f));
    for (int32_t i = 0; i < 4; ++i) {
        ExpectNear(line[i].mPosition, Vector3(2.0f * static_cast<float>(i), 0.0f, 0.0f), "on the line");
        ExpectNear(line[i].mVelocity, Vector3(), "cleared");
    }
}

} // namespace particle_constraint_chain_test
