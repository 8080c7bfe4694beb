// Affector groups on their own: the records a rebuild writes for each affector kind (kill-box
// planes and counters, sphere or ellipsoid, clamps), what disabled members leave out, the view
// handed to kernels, and its rewrite into an emitter's space.
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"

#include "Core/Math/Matrix4.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace particle_affector_group_test {

// An affector as the world frame would leave it: at position p, +Z turned to direction d.
std::unique_ptr<ParticleAffector> MakeAffector(int32_t type, const Vector3& p = Vector3(),
                                               const Vector3& d = Vector3(0.0f, 0.0f, 1.0f)) {
    auto affector = std::make_unique<ParticleAffector>();
    affector->mType = type;
    affector->mbEnabled = true;
    affector->mWorldPosition = p;
    affector->mWorldDirection = d;
    // Only the translation row of the matrix is written here. The direction is kept in
    // mWorldDirection alone, so a test that needs a turned matrix has to set it up itself.
    affector->mWorldMatrix(3, 0) = p.x;
    affector->mWorldMatrix(3, 1) = p.y;
    affector->mWorldMatrix(3, 2) = p.z;
    affector->mWorldSize = Vector3(1.0f, 1.0f, 1.0f);
    return affector;
}

// Zero on the plane, positive on the side its normal points to and negative on the other. With a
// unit normal the value is the signed distance: for (0, -1, 0, 2) the point (0, 5, 0) gives -5 + 2
// = -3.
float PlaneValue(const float* plane, const Vector3& x) {
    return plane[0] * x.x + plane[1] * x.y + plane[2] * x.z + plane[3];
}

// One member of each simple kind goes into a single group, so the checks also show that each kind
// lands in its own place and leaves the others alone.
TEST(ParticleAffectorGroupTest, ForcesSumAndPointRecordsTakeTheirClampedValues) {
    ParticleAffectorGroup group(nullptr, Symbol("g"));
    auto wind = MakeAffector(ParticleAffector::eType_Force, Vector3(), Vector3(1.0f, 0.0f, 0.0f));
    wind->mStrength = 2.0f;
    auto gravity = MakeAffector(ParticleAffector::eType_Force, Vector3(), Vector3(0.0f, -1.0f, 0.0f));
    gravity->mStrength = 9.0f;
    // Its strength stays at the constructed value of 0. Were it counted anyway, the +Z direction
    // would show up in the z of the sum, which is expected to be 0.
    auto still = MakeAffector(ParticleAffector::eType_Force, Vector3(), Vector3(0.0f, 0.0f, 1.0f));
    auto attractor = MakeAffector(ParticleAffector::eType_Attractor, Vector3(1.0f, 2.0f, 3.0f));
    attractor->mRange = 0.0f;
    attractor->mAttractStrength = 4.0f;
    attractor->mAttractParam = 0.5f;
    auto ranged = MakeAffector(ParticleAffector::eType_Attractor);
    ranged->mRange = 4.0f;
    auto plane = MakeAffector(ParticleAffector::eType_CollisionPlane, Vector3(0.0f, 2.0f, 0.0f),
                              Vector3(0.0f, 1.0f, 0.0f));
    plane->mResponseA = -3.0f;
    plane->mResponseB = 0.25f;
    // Membership does not depend on the type: this one is accepted as well, and the force and
    // record counts below come out as if it were absent.
    auto unknown = MakeAffector(9);
    for (ParticleAffector* a : {wind.get(), gravity.get(), still.get(), attractor.get(), ranged.get(),
                                plane.get(), unknown.get()}) {
        EXPECT_TRUE(group.AddAffector(a));
    }
    // Records are written here and not by AddAffector, so reading them before this call would miss
    // the new members.
    group.Rebuild();
    EXPECT_FALSE(group.IsDirty());

    // Each force adds direction times strength: (1, 0, 0) * 2 + (0, -1, 0) * 9 = (2, -9, 0).
    EXPECT_EQ(group.GetForce(), Vector3(2.0f, -9.0f, 0.0f)) << "a force of strength 0 adds nothing";
    ASSERT_EQ(group.GetAttractors().GetSize(), 2);
    const ParticleAttractorParams& a = group.GetAttractors()[0];
    EXPECT_EQ(a.mPosition[0], 1.0f);
    EXPECT_EQ(a.mPosition[2], 3.0f);
    // Range 0 has no inverse, so the record takes a large finite value instead, the one a range of
    // 0.000001 would give. The second attractor shows the normal case, 1 / 4 = 0.25.
    EXPECT_FLOAT_EQ(a.mInvRange, 1000000.0f) << "range 0";
    EXPECT_EQ(a.mStrength, 4.0f);
    EXPECT_EQ(a.mParam, 0.5f);
    EXPECT_FLOAT_EQ(group.GetAttractors()[1].mInvRange, 0.25f);

    ASSERT_EQ(group.GetCollisionPlanes().GetSize(), 1);
    const ParticleCollisionPlaneParams& c = group.GetCollisionPlanes()[0];
    // Normal -d through p: (0, -1, 0, 2), so the side the direction points to is negative.
    EXPECT_EQ(c.mPlane[1], -1.0f);
    // The last element is minus the dot product of normal and position: -(-1 * 2) = 2. That makes
    // the value at the affector's own position exactly 0.
    EXPECT_EQ(c.mPlane[3], 2.0f);
    EXPECT_EQ(PlaneValue(c.mPlane, Vector3(0.0f, 2.0f, 0.0f)), 0.0f);
    EXPECT_LT(PlaneValue(c.mPlane, Vector3(0.0f, 5.0f, 0.0f)), 0.0f);
    EXPECT_EQ(c.mResponseA, 0.0f) << "response A is never negative in a record";
    EXPECT_EQ(c.mResponseB, 0.25f);
    EXPECT_TRUE(group.GetKillPlanes().IsEmpty());
    EXPECT_TRUE(group.GetKillCounters().empty());
}

TEST(ParticleAffectorGroupTest, KillPlanesAndBoxesCarryTheirCounters) {
    struct Case {
        const char* mName;
        bool mInvert;
        // The expected counter list of the whole group. A plane does not hold its counter but an
        // index into this list, and mIndexes gives that index for each of the seven planes.
        std::vector<uint32_t> mCounters;
        std::vector<uint32_t> mIndexes;
    };
    // A single kill plane first (counter 0 at index 0), then the box.
    const Case cases[] = {
        {"normal box", false, {0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},
        {"inverted box", true, {0, 5}, {0, 1, 1, 1, 1, 1, 1}},
    };
    // Box at (10, 0, 0) with half sizes (1, 2, 3); faces +y, -y, -x, +x, -z, +z.
    const Vector3 centre(10.0f, 0.0f, 0.0f);
    // For an outward normal n the last element is -(n . centre) - half size. The +x face gives -10
    // - 1 = -11, so it is zero at x = 11; the -x face gives 10 - 1 = 9 and is zero at x = 9.
    const float outward[6][4] = {{0, 1, 0, -2},  {0, -1, 0, -2}, {-1, 0, 0, 9},
                                 {1, 0, 0, -11}, {0, 0, -1, -3}, {0, 0, 1, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // A fresh group for each case, so counters and indexes start from nothing and the tables
        // hold absolute values.
        ParticleAffectorGroup group(nullptr, Symbol("g"));
        auto single = MakeAffector(ParticleAffector::eType_KillPlane, Vector3(0.0f, 0.0f, 1.0f));
        auto box = MakeAffector(ParticleAffector::eType_KillBox, centre);
        box->mBoxHalfSize = Vector3(1.0f, 2.0f, 3.0f);
        box->mbInvert = c.mInvert;
        // Records follow the order in which members are added. The single plane must go in first
        // to take plane 0 and counter 0, which is why box face n is found at n + 1 below.
        group.AddAffector(single.get());
        group.AddAffector(box.get());
        group.Rebuild();

        // A normal box brings one counter for each face, while the faces of an inverted box share
        // a single one. With the counter of the single plane that makes 7 or 2.
        EXPECT_EQ(group.GetKillCounters(), c.mCounters);
        const auto& planes = group.GetKillPlanes();
        ASSERT_EQ(planes.GetSize(), 7);
        // Direction +Z at (0, 0, 1) gives the plane (0, 0, -1, 1): the normal is the reversed
        // direction, as with collision planes.
        EXPECT_EQ(planes[0].mPlane[2], -1.0f);
        EXPECT_EQ(planes[0].mPlane[3], 1.0f);
        for (int32_t i = 0; i < planes.GetSize(); ++i) {
            EXPECT_EQ(planes[i].mCounterIndex, c.mIndexes[i]) << "plane " << i;
        }
        // Inverting negates all four elements, which keeps the plane where it is and swaps its
        // sides. Multiplying by the same sign lets one table of outward faces serve both cases.
        const float sign = c.mInvert ? -1.0f : 1.0f;
        for (int face = 0; face < 6; ++face) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(planes[face + 1].mPlane[k], sign * outward[face][k], 1e-5f)
                    << "face " << face << " element " << k;
            }
            // The centre is inside every face of a normal box.
            EXPECT_LT(sign * PlaneValue(planes[face + 1].mPlane, centre), 0.0f);
        }
    }
}

// Also pins down when a rebuild happens: changing a member's field directly is not noticed, while
// a change of membership is.
TEST(ParticleAffectorGroupTest, ShapesSortSpheresFromEllipsoidsAndDisabledMembersAddNothing) {
    ParticleAffectorGroup group(nullptr, Symbol("g"));
    auto sphere = MakeAffector(ParticleAffector::eType_CollisionSphere, Vector3(1.0f, 0.0f, 0.0f));
    // Equal sizes on all three axes make a sphere record. The next two affectors differ in y only
    // and in z only, so a test that compared just one pair of axes would sort one of them wrongly.
    sphere->mWorldSize = Vector3(2.0f, 2.0f, 2.0f);
    auto ellipsoid = MakeAffector(ParticleAffector::eType_CollisionSphere);
    ellipsoid->mWorldSize = Vector3(1.0f, 2.0f, 1.0f);
    auto flat = MakeAffector(ParticleAffector::eType_CollisionSphere);
    flat->mWorldSize = Vector3(1.0f, 1.0f, 3.0f);
    auto box = MakeAffector(ParticleAffector::eType_CollisionBox, Vector3(0.0f, 5.0f, 0.0f));
    box->mResponseA = -1.0f;
    box->mResponseB = 0.5f;
    auto cylinder = MakeAffector(ParticleAffector::eType_CollisionCylinder);
    // The disabled members are otherwise complete, and the force even has a strength, so only the
    // enabled flag can keep them out of the records.
    auto disabledKill = MakeAffector(ParticleAffector::eType_KillPlane);
    disabledKill->mbEnabled = false;
    auto disabledForce = MakeAffector(ParticleAffector::eType_Force);
    disabledForce->mStrength = 5.0f;
    disabledForce->mbEnabled = false;
    for (ParticleAffector* a : {sphere.get(), ellipsoid.get(), flat.get(), box.get(), cylinder.get(),
                                disabledKill.get(), disabledForce.get()}) {
        group.AddAffector(a);
    }
    group.Rebuild();

    ASSERT_EQ(group.GetCollisionSpheres().GetSize(), 1);
    EXPECT_EQ(group.GetCollisionSpheres()[0].mSize[0], 2.0f);
    EXPECT_EQ(group.GetCollisionSpheres()[0].mPosition[0], 1.0f);
    // Element 12 of the flat matrix is row 3, column 0 (3 * 4 + 0), where MakeAffector put the x
    // of the position.
    EXPECT_EQ(group.GetCollisionSpheres()[0].mTransform[12], 1.0f) << "translation row of the world matrix";
    EXPECT_EQ(group.GetCollisionEllipsoids().GetSize(), 2);
    ASSERT_EQ(group.GetCollisionBoxes().GetSize(), 1);
    EXPECT_EQ(group.GetCollisionBoxes()[0].mResponseA, 0.0f);
    EXPECT_EQ(group.GetCollisionBoxes()[0].mResponseB, 0.5f);
    EXPECT_EQ(group.GetCollisionCylinders().GetSize(), 1);
    EXPECT_TRUE(group.GetKillPlanes().IsEmpty());
    EXPECT_TRUE(group.GetKillCounters().empty()) << "not even a counter for a disabled kill plane";
    EXPECT_EQ(group.GetForce(), Vector3());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(group.GetCollisionBoxes().Data()) % 16, 0u);

    // A clean group does not rebuild; a dirty one starts over from its members.
    disabledForce->mbEnabled = true;
    // Writing the field did not mark the group dirty, so this call leaves the old records in place
    // and the force stays zero.
    group.Rebuild();
    EXPECT_EQ(group.GetForce(), Vector3());
    // Removal marks the group dirty but leaves the records alone until the next rebuild.
    group.RemoveAffector(sphere.get());
    EXPECT_TRUE(group.IsDirty());
    group.Rebuild();
    EXPECT_TRUE(group.GetCollisionSpheres().IsEmpty());
    // Still 2 and not 4: the rebuild empties the arrays before filling them, so members that stay
    // are not recorded twice.
    EXPECT_EQ(group.GetCollisionEllipsoids().GetSize(), 2);
    // The force enabled earlier is only picked up now: (0, 0, 1) * 5.
    EXPECT_EQ(group.GetForce(), Vector3(0.0f, 0.0f, 5.0f));
}

TEST(ParticleAffectorGroupTest, MembersAreUniqueAndBounded) {
    ParticleAffectorGroup group(nullptr, Symbol("g"));
    ParticleAffector a;
    ParticleAffector b;
    EXPECT_TRUE(group.AddAffector(&a));
    // Adding a member again reports success without a second entry, so three calls leave a count
    // of 2.
    EXPECT_TRUE(group.AddAffector(&a));
    EXPECT_TRUE(group.AddAffector(&b));
    EXPECT_EQ(group.GetAffectorCount(), 2);
    group.RemoveAffector(&a);
    // Removing something that is no longer a member is allowed and changes nothing; b keeps its
    // place.
    group.RemoveAffector(&a);
    EXPECT_FALSE(group.HasAffector(&a));
    EXPECT_EQ(group.GetAffectorCount(), 1);
    EXPECT_FALSE(group.AddAffector(nullptr));

    // The vector is never resized after this, so the addresses given to the group stay valid. With
    // b already in one slot, a full set of new members is exactly one too many.
    std::vector<ParticleAffector> many(ParticleAffectorGroup::kMaxAffectors);
    for (ParticleAffector& member : many) {
        group.AddAffector(&member);
    }
    EXPECT_EQ(group.GetAffectorCount(), ParticleAffectorGroup::kMaxAffectors);
    EXPECT_FALSE(group.HasAffector(&many.back())) << "the last one did not fit";
    // a was removed above, so it is refused for lack of room and not accepted as an existing
    // member.
    EXPECT_FALSE(group.AddAffector(&a));
}

TEST(ParticleAffectorGroupTest, ViewSetsOnlyWhatIsNotEmpty) {
    ParticleAffectorGroup group(nullptr, Symbol("g"));
    ParticleAffectorView view;
    const ParticleAttractorParams marker{};
    // An address and a count that this group could not produce. If they are still there after
    // GetView, the entry was not touched.
    view.mpAttractors = &marker;
    view.miAttractorCount = 7;
    view.mForce[0] = 3.0f;
    group.Rebuild();
    group.GetView(view);
    EXPECT_EQ(view.mForce[0], 0.0f) << "an empty group still writes its (zero) force";
    // Entries for empty arrays are skipped, not cleared. A caller that reuses a view for another
    // group must reset it first, or the previous pointers and counts remain in it.
    EXPECT_EQ(view.mpAttractors, &marker);
    EXPECT_EQ(view.miAttractorCount, 7);

    auto kill = MakeAffector(ParticleAffector::eType_KillPlane);
    group.AddAffector(kill.get());
    group.Rebuild();
    group.GetView(view);
    // The view points straight into the group's arrays and copies nothing, so it should be fetched
    // again after a rebuild, which may move them.
    EXPECT_EQ(view.mpKillPlanes, group.GetKillPlanes().Data());
    EXPECT_EQ(view.miKillPlaneCount, 1);
    // Kill planes refer to counters by index, so the two arrays are only useful together and both
    // must be set.
    EXPECT_EQ(view.mpKillCounters, group.GetKillCounters().data());
    EXPECT_EQ(view.miKillCounterCount, 1);
    EXPECT_EQ(view.mpAttractors, &marker);
}

TEST(ParticleAffectorGroupTest, TransformedViewAgreesWithTheWorldRecords) {
    ParticleAffectorGroup group(nullptr, Symbol("g"));
    auto force = MakeAffector(ParticleAffector::eType_Force, Vector3(), Vector3(1.0f, 0.0f, 0.0f));
    force->mStrength = 1.0f;
    auto attractor = MakeAffector(ParticleAffector::eType_Attractor, Vector3(5.0f, 1.0f, 0.0f));
    auto kill =
        MakeAffector(ParticleAffector::eType_KillPlane, Vector3(4.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f));
    auto sphere = MakeAffector(ParticleAffector::eType_CollisionSphere, Vector3(6.0f, 0.0f, 2.0f));
    for (ParticleAffector* a : {force.get(), attractor.get(), kill.get(), sphere.get()}) {
        group.AddAffector(a);
    }
    group.Rebuild();

    // The emitter's space: turned a quarter about +Y, then moved to (3, 0, 0).
    const float h = std::sqrt(0.5f);
    // A quarter turn uses half the angle, so sine and cosine are both the root of one half. It
    // takes +Z to +X; the way back takes +X to +Z and +Z to -X.
    const Quaternion turn(0.0f, h, 0.0f, h);
    const Vector3 origin(3.0f, 0.0f, 0.0f);
    Matrix4 local;
    local.SetRotationTranslation(turn, origin);
    Matrix4 inverse;
    const Quaternion back = turn.Conjugate();
    // Undoing the move comes before undoing the turn, so the translation is the origin turned back
    // and negated: (3, 0, 0) becomes (0, 0, 3), then (0, 0, -3).
    inverse.SetRotationTranslation(back, -Vector3::RotateByQuaternion(origin, back));
    // Computes the expected points without either matrix, so a mistake in building the matrices
    // shows up as a difference.
    auto toLocal = [&](const Vector3& world) { return Vector3::RotateByQuaternion(world - origin, back); };

    ParticleAffectorView view;
    group.GetView(view);
    // Supplies the memory for the rewritten records, so it has to stay alive for as long as the
    // view is read.
    ScratchBuffer scratch;
    ASSERT_TRUE(TransformAffectorView(view, local, inverse, scratch));

    // A force is a direction and is only turned, never moved: (1, 0, 0) becomes (0, 0, 1).
    // Applying the translation would add the emitter's position to it.
    const Vector3 localForce = Vector3::RotateByQuaternion(Vector3(1.0f, 0.0f, 0.0f), back);
    EXPECT_NEAR(view.mForce[0], localForce.x, 1e-5f);
    EXPECT_NEAR(view.mForce[2], localForce.z, 1e-5f);
    // (5, 1, 0) less the origin is (2, 1, 0), and turned back it is (0, 1, 2).
    const Vector3 attractorLocal = toLocal(Vector3(5.0f, 1.0f, 0.0f));
    EXPECT_NEAR(view.mpAttractors[0].mPosition[0], attractorLocal.x, 1e-5f);
    EXPECT_NEAR(view.mpAttractors[0].mPosition[1], attractorLocal.y, 1e-5f);
    EXPECT_NEAR(view.mpAttractors[0].mPosition[2], attractorLocal.z, 1e-5f);
    // A plane keeps its value at every point, taken into the emitter's space.
    for (const Vector3& world :
         {Vector3(4.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 2.0f), Vector3(9.0f, -3.0f, 1.0f)}) {
        // The world plane (-1, 0, 0, 4) becomes (0, 0, -1, 1). The point (9, -3, 1) gives -9 + 4 =
        // -5 in the world; locally it is (-1, -3, 6), which gives -6 + 1 = -5.
        EXPECT_NEAR(PlaneValue(view.mpKillPlanes[0].mPlane, toLocal(world)),
                    PlaneValue(group.GetKillPlanes()[0].mPlane, world), 1e-4f);
    }
    const Vector3 sphereLocal = toLocal(Vector3(6.0f, 0.0f, 2.0f));
    EXPECT_NEAR(view.mpCollisionSpheres[0].mPosition[0], sphereLocal.x, 1e-5f);
    EXPECT_NEAR(view.mpCollisionSpheres[0].mPosition[2], sphereLocal.z, 1e-5f);
    EXPECT_EQ(view.mpCollisionSpheres[0].mTransform[12], 6.0f) << "only the position moves";
    EXPECT_EQ(view.mpKillCounters[0], 0u);

    // The group's own records stay in world space.
    EXPECT_NE(view.mpAttractors, group.GetAttractors().Data());
    // The transform must not write through the view's old pointers. Since the group keeps its
    // world values, the same records can be taken into another space without a rebuild.
    EXPECT_EQ(group.GetAttractors()[0].mPosition[0], 5.0f);
    EXPECT_EQ(group.GetCollisionSpheres()[0].mPosition[0], 6.0f);
}

} // namespace particle_affector_group_test
