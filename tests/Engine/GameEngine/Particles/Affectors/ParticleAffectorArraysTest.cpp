// The affector record arrays as reflected containers: described on request under their record
// names, new records through the container interface (a shape's identity matrix, zeros
// elsewhere), 16-byte storage for the shapes, and records compared byte for byte; the
// affector list copies its pointers only and is stored as its count alone.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Reflection/MetaDefaultOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace particle_affector_arrays_test {

class ParticleAffectorArraysTest : public scene_test::SceneFixture {
protected:
    // Scene types are registered after the base fixture is up and before each test body, so the
    // bodies can ask for descriptions and run meta operations straight away.
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
    }

    // Runs the equivalence operation found through the type's description, so the tests see the
    // same answer as code that knows a record only by its description. The object compared is a; b
    // travels in the result structure, which also brings back the verdict. The casts are needed
    // because the operation takes non-const pointers.
    template <class T>
    static bool Equivalent(const T& a, const T& b) {
        MetaClassDescription* type = GetMetaClassDescription<T>();
        MetaOperation equivalence =
            MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Equivalence);
        // A type without an equivalence of its own yields null here, and calling that would crash,
        // so the default operation takes its place.
        if (equivalence == nullptr) {
            equivalence = &Meta::DefaultEquivalence;
        }
        MetaEquivalence result;
        result.mpOther = const_cast<T*>(&b);
        equivalence(const_cast<T*>(&a), type, nullptr, &result);
        return result.mbEqual;
    }
};

// Each description is requested through its template first and then looked up by name. Both ways
// must lead to the same object, not just to two that look alike, hence the pointer comparison.
TEST_F(ParticleAffectorArraysTest, ArraysAreDescribedUnderTheirRecordNames) {
    struct Case {
        const char* mName;
        // A pointer to the getter, not its result, so the description is requested inside the loop
        // and not while the table is being built.
        MetaClassDescription* (*mpArray)();
        uint32_t mElementSize;
    };
    // Sizes from the fields: attractor 6 floats, kill plane 4 floats and a group index,
    // collision plane 6 floats, shapes a matrix and 8 floats.
    const Case cases[] = {
        {"DCArray<ParticleAttractorParams>", &GetMetaClassDescription<DCArray<ParticleAttractorParams>>, 24},
        {"DCArray<ParticleKillPlaneParams>", &GetMetaClassDescription<DCArray<ParticleKillPlaneParams>>, 20},
        {"DCArray<ParticleCollisionPlaneParams>",
         &GetMetaClassDescription<DCArray<ParticleCollisionPlaneParams>>, 24},
        {"DCArray<ParticleCollisionBoxParams>", &GetMetaClassDescription<DCArray<ParticleCollisionBoxParams>>,
         96},
        {"DCArray<ParticleCollisionSphereParams>",
         &GetMetaClassDescription<DCArray<ParticleCollisionSphereParams>>, 96},
        {"DCArray<ParticleCollisionCylinderParams>",
         &GetMetaClassDescription<DCArray<ParticleCollisionCylinderParams>>, 96},
    };
    for (const Case& c : cases) {
        MetaClassDescription* array = c.mpArray();
        ASSERT_NE(array, nullptr) << c.mName;
        EXPECT_EQ(std::string(array->mpTypeName), c.mName);
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(c.mName)), array) << c.mName;
        EXPECT_NE(array->GetFlags() & 0x100u, 0u) << c.mName;
    }
    EXPECT_EQ(GetMetaClassDescription<ParticleAttractorParams>()->mClassSize, 24u);
    EXPECT_EQ(GetMetaClassDescription<ParticleKillPlaneParams>()->mClassSize, 20u);
    // 16 matrix floats and 8 more make 24 * 4 = 96 bytes. That is a multiple of 16, so if the
    // first element of an array is 16-byte aligned, all those after it are too.
    EXPECT_EQ(GetMetaClassDescription<ParticleCollisionCylinderParams>()->mClassSize, 96u);
    // With no member list, a comparison by members would find nothing to compare, so differences
    // between records have to be found in their bytes.
    EXPECT_EQ(GetMetaClassDescription<ParticleCollisionBoxParams>()->mpFirstMember, nullptr)
        << "records have no reflected members";
}

TEST_F(ParticleAffectorArraysTest, NewRecordsThroughTheContainer) {
    DCArray<ParticleCollisionCylinderParams> cylinders;
    // No key or value is handed over, so there is nothing to copy from and the content checked
    // below is what a new record starts with.
    ASSERT_TRUE(cylinders.AddElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(cylinders.GetSize(), 1);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The ones sit at 0, 5, 10 and 15, which is the same for row and column order. Comparing bytes
    // is stricter than comparing floats: a negative zero would fail here.
    EXPECT_EQ(std::memcmp(cylinders[0].mTransform, identity, sizeof(identity)), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cylinders[0].mPosition[k], 0.0f);
        EXPECT_EQ(cylinders[0].mSize[k], 0.0f);
    }
    EXPECT_EQ(cylinders[0].mResponseA, 0.0f);
    EXPECT_EQ(cylinders[0].mResponseB, 0.0f);

    DCArray<ParticleKillPlaneParams> planes;
    ASSERT_TRUE(planes.AddElement(0, nullptr, nullptr, nullptr));
    // A const object without an initializer compiles only because the record type initializes its
    // own fields.
    const ParticleKillPlaneParams zeros;
    EXPECT_EQ(std::memcmp(&planes[0], &zeros, sizeof(zeros)), 0);
    // The byte comparison shows only that the two records agree. Checking the reference itself
    // shows that what they share is zero.
    for (float value : zeros.mPlane) {
        EXPECT_EQ(value, 0.0f);
    }
    EXPECT_EQ(zeros.mCounterIndex, 0u);

    // Shape storage is 16-byte aligned through growth.
    DCArray<ParticleCollisionBoxParams> boxes;
    for (int32_t i = 0; i < 9; ++i) {
        // An append may move the storage, so the address is read again after each one instead of
        // being kept from the first.
        ASSERT_NE(boxes.AppendDefault(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(boxes.Data()) % 16, 0u) << i;
    }
}

TEST_F(ParticleAffectorArraysTest, RecordsCompareByteForByte) {
    ParticleCollisionSphereParams a;
    ParticleCollisionSphereParams b;
    EXPECT_TRUE(Equivalent(a, b));
    // One changed float out of 96 bytes must be enough to make the records unequal.
    b.mResponseB = 0.5f;
    EXPECT_FALSE(Equivalent(a, b));

    ParticleAttractorParams p;
    ParticleAttractorParams q;
    q.mInvRange = 1e6f;
    EXPECT_FALSE(Equivalent(p, q));
    // Giving p the value q already has makes them equal again, so the result depends on content
    // and not on which object is which.
    p.mInvRange = 1e6f;
    EXPECT_TRUE(Equivalent(p, q));
}

TEST_F(ParticleAffectorArraysTest, AffectorListsCopyPointersAndStoreTheirCountsOnly) {
    using namespace MetaSerializeTestSupport;
    using AffectorList = List<Ptr<ParticleAffector>>;
    MetaClassDescription* type = GetMetaClassDescription<AffectorList>();
    EXPECT_EQ(std::string(type->mpTypeName), "List<Ptr<ParticleAffector>>");
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("List<Ptr<ParticleAffector>>")), type);

    // Declared before the lists, so the affectors are destroyed after them and outlive each Ptr
    // that refers to them.
    ParticleAffector affectors[3];
    affectors[1].mStrength = 7.0f;
    AffectorList list;
    for (ParticleAffector& affector : affectors) {
        list.PushBack(Ptr<ParticleAffector>(&affector));
    }
    const AffectorList copy(list);
    ASSERT_EQ(copy.GetSize(), 3u);
    int32_t i = 0;
    for (const Ptr<ParticleAffector>& member : copy) {
        // Equal addresses in the original order show that the copy holds the same affectors and
        // not duplicates of them.
        EXPECT_EQ(member.Get(), &affectors[i++]);
    }
    EXPECT_EQ(affectors[1].mStrength, 7.0f);

    const WriteResult written = Write(&list, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // The whole section is the count 3 as a 32-bit little-endian number, with nothing written for
    // the members.
    EXPECT_EQ(Section1(written.mFile), (ByteVector{3, 0, 0, 0}));
    AffectorList read;
    // The count of 3 makes three entries on reading, but the stream holds nothing to point them
    // at, so they stay null.
    ASSERT_EQ(Read(written.mFile, &read, type).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3u);
    for (const Ptr<ParticleAffector>& member : read) {
        EXPECT_EQ(member.Get(), nullptr);
    }
}

} // namespace particle_affector_arrays_test
