// The types the particle modules register at start-up, found by the names data uses for them,
// and the containers' own behaviour: new connection links and colours, a colour set that
// orders without alpha, and member lists stored as their counts alone.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"

#include <gtest/gtest.h>

#include <vector>

namespace particle_containers_test {

using namespace MetaSerializeTestSupport;

class ParticleContainersTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        RegisterParticleModules();
    }
};

TEST_F(ParticleContainersTest, RegisteredUnderTheirTypeNames) {
    const char* names[] = {
        "ParticleEmitter",
        "ParticleAffector",
        "VfxGroup",
        "DCArray<ParticlePropConnect>",
        "Set<Color,less<Color>>",
        "Set<Handle<D3DMesh>,less<Handle<D3DMesh>>>",
        "DCArray<ParticleEmitter*__ptr64>",
        "DCArray<VfxGroup*__ptr64>",
        "DCArray<Handle<PropertySet>>",
        "Handle<ParticleSprite>",
    };
    for (const char* name : names) {
        MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(type, nullptr) << name;
        EXPECT_TRUE(type->IsRegistered()) << name;
    }
    // The module classes carry no members: they only type a node's objects.
    for (MetaClassDescription* type :
         {GetMetaClassDescription<ParticleEmitter>(), GetMetaClassDescription<VfxGroup>()}) {
        EXPECT_EQ(type->mpFirstMember, nullptr) << type->mpTypeName;
    }
}

TEST_F(ParticleContainersTest, NewElementsTakeTheirDefaults) {
    DCArray<ParticlePropConnect> links;
    ASSERT_TRUE(links.AddElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(links.GetSize(), 1);
    // The new link is the record's own default (type 1 from 0 to 1, driven by type 3 from 0 to
    // 1, not inverted), compared by the record's equivalence.
    const ParticlePropConnect defaults;
    MetaEquivalence same;
    same.mpOther = &defaults;
    MetaClassDescription* linkType = GetMetaClassDescription<ParticlePropConnect>();
    MetaOperation equivalence =
        MetaClassDescription::GetOperationSpecialization(linkType, MetaOperation_Equivalence);
    ASSERT_NE(equivalence, nullptr);
    equivalence(&links[0], linkType, nullptr, &same);
    EXPECT_TRUE(same.mbEqual);
    EXPECT_EQ(links[0].mDriveType, 3);

    Set<Color> colours;
    ASSERT_TRUE(colours.AddElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(colours.size(), 1u);
    const Color made = *colours.begin();
    EXPECT_EQ(made.r, 0.0f);
    EXPECT_EQ(made.g, 0.0f);
    EXPECT_EQ(made.b, 0.0f);
    EXPECT_EQ(made.a, 1.0f);
}

TEST_F(ParticleContainersTest, ColourSetOrdersWithoutAlpha) {
    Set<Color> colours;
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    const Color fadedRed(1.0f, 0.0f, 0.0f, 0.5f);
    const Color blue(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(colours.AddElement(0, nullptr, &red, nullptr));
    colours.AddElement(0, nullptr, &fadedRed, nullptr);
    ASSERT_TRUE(colours.AddElement(0, nullptr, &blue, nullptr));
    ASSERT_EQ(colours.size(), 2u);
    std::vector<Color> order(colours.begin(), colours.end());
    EXPECT_EQ(order[0].b, 1.0f); // blue (r 0) before red (r 1)
    EXPECT_EQ(order[1].r, 1.0f);
    EXPECT_EQ(order[1].a, 1.0f); // the first red stays
}

// A member list is stored as its count alone and reads back as that many null members.
TEST_F(ParticleContainersTest, MemberListsStoreTheirCountsOnly) {
    VfxGroup* groups[3] = {reinterpret_cast<VfxGroup*>(0x1000), reinterpret_cast<VfxGroup*>(0x2000),
                           reinterpret_cast<VfxGroup*>(0x3000)};
    DCArray<VfxGroup*> children;
    for (VfxGroup* group : groups) {
        children.Push(group);
    }
    const WriteResult written = Write(&children, GetMetaClassDescription<DCArray<VfxGroup*>>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), (ByteVector{3, 0, 0, 0}));

    DCArray<VfxGroup*> read;
    const ReadResult result = Read(written.mFile, &read, GetMetaClassDescription<DCArray<VfxGroup*>>());
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_EQ(read.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i], nullptr) << i;
    }

    DCArray<ParticleEmitter*> emitters;
    emitters.Push(nullptr);
    emitters.Push(nullptr);
    const WriteResult two = Write(&emitters, GetMetaClassDescription<DCArray<ParticleEmitter*>>());
    ASSERT_EQ(two.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(two.mFile), (ByteVector{2, 0, 0, 0}));
}

} // namespace particle_containers_test
