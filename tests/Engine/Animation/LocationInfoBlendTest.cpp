// Locations blended in world space through the attachment hook, the local-interpolation switch,
// and the location record's blend into a target.
#include "Animation/LocationInfoBlend.h"
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

using namespace anim_test;

namespace {

// One agent, "Hero", whose node "head" stands at (0, 10, 0) turned a quarter about +Y.
const Quaternion kQuarterTurnY(0.0f, 0.70710678f, 0.0f, 0.70710678f);

// Only the exact pair "Hero" and "head" resolves. On false nodeWorld is left as it came in, so a
// caller may read it only after a true result.
bool ResolveHero(const String& agent, const Symbol& node, Transform& nodeWorld) {
    if (agent == "Hero" && node == Symbol("head")) {
        nodeWorld = Transform(kQuarterTurnY, Vector3(0.0f, 10.0f, 0.0f));
        return true;
    }
    return false;
}

// The rotation is identity, so the translation alone says where the location stands in its node's
// space. When ResolveHero does not know the agent, that same translation ends up as the world
// placement.
LocationInfo At(const char* agent, const char* node, const Vector3& translation) {
    LocationInfo location;
    location.mAttachmentAgent = agent;
    location.mAttachmentNode = Symbol(node);
    location.mInitialLocalTransform = Transform(Quaternion::Identity, translation);
    return location;
}

// Compares positions only, not rotations. The tolerance is needed because the quarter turn is
// written with rounded components, so turned points miss their exact coordinates slightly.
void ExpectPlacementNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// The resolver and the interpolation switch are static state shared by the whole test program.
// TearDown puts both back, also after a failed ASSERT, so a test may change either without
// affecting the next one.
class LocationInfoBlendTest : public ::testing::Test {
protected:
    void SetUp() override { LocationInfoBlend::SetAttachmentResolver(&ResolveHero); }
    void TearDown() override {
        LocationInfoBlend::SetAttachmentResolver(nullptr);
        LocationInfoBlend::SetLocalInterpolation(false);
    }
};

TEST_F(LocationInfoBlendTest, WorldPlacementsThroughTheHook) {
    Transform world;
    EXPECT_TRUE(LocationInfoBlend::GetWorldTransform(At("Hero", "head", Vector3(0, 0, 1)), world));
    ExpectPlacementNear(world.mTrans, Vector3(1, 10, 0)); // +Z turned a quarter about +Y is +X
    // A failed lookup still writes the output: the local transform is taken as the world one, so
    // (0, 0, 1) replaces the (1, 10, 0) of the call before.
    EXPECT_FALSE(LocationInfoBlend::GetWorldTransform(At("Nobody", "head", Vector3(0, 0, 1)), world));
    ExpectPlacementNear(world.mTrans, Vector3(0, 0, 1));
    LocationInfoBlend::SetAttachmentResolver(nullptr); // no scenes: nothing resolves
    EXPECT_FALSE(LocationInfoBlend::GetWorldTransform(At("Hero", "head", Vector3(0, 0, 1)), world));
}

TEST_F(LocationInfoBlendTest, InterpolationIsInWorldSpaceRelativeToTheFirstNode) {
    const LocationInfo a = At("Hero", "head", Vector3(0, 0, 0));     // world (0, 10, 0)
    const LocationInfo b = At("Nobody", "root", Vector3(0, 10, 10)); // world (0, 10, 10)
    LocationInfo out;
    // The world midpoint (0, 10, 5) is stored relative to "head". Its offset (0, 0, 5) turned back
    // by the quarter turn is (-5, 0, 0), so the placement has to be read through GetWorldTransform
    // and not from the local translation.
    LocationInfoBlend::Interpolate(a, b, 0.5f, out);
    EXPECT_EQ(out.mAttachmentAgent, "Hero");
    EXPECT_EQ(out.mAttachmentNode, Symbol("head"));
    Transform world;
    ASSERT_TRUE(LocationInfoBlend::GetWorldTransform(out, world));
    ExpectPlacementNear(world.mTrans, Vector3(0, 10, 5));
    // From an unattached first location the world result is stored as it is.
    LocationInfoBlend::Interpolate(b, a, 0.5f, out);
    EXPECT_EQ(out.mAttachmentAgent, "Nobody");
    ExpectPlacementNear(out.mInitialLocalTransform.mTrans, Vector3(0, 10, 5));

    // A keyed location: the curve whose first key's agent does not exist stores its world result.
    KeyframedValue<LocationInfo> value;
    // With just these two keys the curve at its middle meets the straight midpoint (0, 10, 5). Key
    // b comes first, so its unresolved agent decides the attachment of the result.
    SetKeys<LocationInfo>(value, {{0.0f, b, eTangentUnknown}, {1.0f, a, eTangentUnknown}});
    const LocationInfo curved = Evaluate<LocationInfo>(value, 0.5f).mValue;
    EXPECT_EQ(curved.mAttachmentAgent, "Nobody");
    ExpectPlacementNear(curved.mInitialLocalTransform.mTrans, Vector3(0, 10, 5));
    KeyframedValue<LocationInfo> empty;
    EXPECT_EQ(Evaluate<LocationInfo>(empty, 0.0f).mValue.mInitialLocalTransform, Transform());
}

TEST_F(LocationInfoBlendTest, LocalInterpolationSwitch) {
    LocationInfoBlend::SetLocalInterpolation(true);
    const LocationInfo a = At("Hero", "head", Vector3(0, 0, 0));
    const LocationInfo sameNode = At("Hero", "head", Vector3(4, 0, 0));
    const LocationInfo other = At("Villain", "hand", Vector3(8, 0, 0));
    LocationInfo out;
    // Both locations hang on one node, so their local translations blend without the resolver: 0 +
    // 0.25 * 4 = 1.
    LocationInfoBlend::Interpolate(a, sameNode, 0.25f, out);
    ExpectPlacementNear(out.mInitialLocalTransform.mTrans, Vector3(1, 0, 0));
    // Local translations under different nodes have no common space, so the location is not mixed
    // but switches whole: 0.49 keeps the first, 0.5 takes the second.
    LocationInfoBlend::Interpolate(a, other, 0.49f, out);
    EXPECT_EQ(out.mAttachmentAgent, "Hero");
    LocationInfoBlend::Interpolate(a, other, 0.5f, out);
    EXPECT_EQ(out.mAttachmentAgent, "Villain");
    // With the switch on, a curve over these mixed nodes takes none of its four points. The output
    // is reset to a default location, which also clears the "Villain" left by the call before.
    LocationInfoBlend::Curve(a, sameNode, other, a, 0.5f, out);
    EXPECT_EQ(out.mAttachmentAgent, "");
    EXPECT_EQ(out.mInitialLocalTransform, Transform());
}

TEST_F(LocationInfoBlendTest, RecordsBlendIntoTargetsAndStoreWhole) {
    ComputedValueDerived<LocationInfo> record;
    record.mValue = At("Nobody", "root", Vector3(10, 0, 0));
    record.mContribution = 0.5f;
    LocationInfo target = At("Nobody", "root", Vector3(0, 0, 0));
    // The target moves by the record's contribution: 0 + 0.5 * (10 - 0) = 5.
    record.CopyValueTo(&target, 1.0f);
    ExpectPlacementNear(target.mInitialLocalTransform.mTrans, Vector3(5, 0, 0));
    // Additive locations are never scaled.
    SingleValue<LocationInfo> single(At("Hero", "head", Vector3(1, 2, 3)));
    single.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    // Scaling by 0.5 would give (0.5, 1, 1.5). The whole translation comes back instead, and the
    // contribution is reported as 0.
    const ComputedValue<LocationInfo> out = Evaluate<LocationInfo>(single, 0.0f, 0.5f);
    ExpectPlacementNear(out.mAdditiveValue.mInitialLocalTransform.mTrans, Vector3(1, 2, 3));
    EXPECT_EQ(out.mContribution, 0.0f);
}

} // namespace
