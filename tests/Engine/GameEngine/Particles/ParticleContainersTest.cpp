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
        "DCArray<WeakPtr<Agent>>",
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

// The emitter's target-agent list, found by its stored name: hand-made counts read as that many
// null agents and write back as they were read; live agents are stored as the count alone;
// damaged counts fail with nothing appended.
TEST_F(ParticleContainersTest, AgentListsReadAndWriteTheirCountsOnly) {
    MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<WeakPtr<Agent>>"));
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type, (GetMetaClassDescription<DCArray<WeakPtr<Agent>>>()));
    struct Case {
        const char* mName;
        ByteVector mSection;
        int32_t mResult;
        int32_t mSize;
        ByteVector mWritten; // what the array read writes back
    };
    const Case cases[] = {
        {"two", {2, 0, 0, 0}, MetaOpResult_Succeed, 2, {2, 0, 0, 0}},
        {"none", {0, 0, 0, 0}, MetaOpResult_Succeed, 0, {0, 0, 0, 0}},
        {"negative count", {0xFD, 0xFF, 0xFF, 0xFF}, MetaOpResult_Succeed, 0, {0, 0, 0, 0}},
        {"count cut short", {2, 0}, MetaOpResult_Error, 0, {0, 0, 0, 0}},
        {"billions", {0xFF, 0xFF, 0xFF, 0x7F}, MetaOpResult_Error, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        DCArray<WeakPtr<Agent>> agents;
        const ReadResult read = Read(MakeFile({}, c.mSection), &agents, type);
        EXPECT_EQ(read.mResult, c.mResult);
        ASSERT_EQ(agents.GetSize(), c.mSize);
        for (int32_t i = 0; i < agents.GetSize(); ++i) {
            EXPECT_EQ(agents[i].Get(), nullptr) << i;
        }
        const WriteResult written = Write(&agents, type);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(Section1(written.mFile), c.mWritten);
    }

    Scene* scene = MakeScene("agent_list.scene");
    scene->AddAgent(String("a"), Handle<PropertySet>());
    Agent* agent = Agent::Create(String("a"), scene, false);
    ASSERT_NE(agent, nullptr);
    DCArray<WeakPtr<Agent>> live;
    live.Push(WeakPtr<Agent>(agent));
    live.Push(WeakPtr<Agent>());
    live.Push(WeakPtr<Agent>(agent));
    const WriteResult written = Write(&live, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), (ByteVector{3, 0, 0, 0}));
    DCArray<WeakPtr<Agent>> back;
    ASSERT_EQ(Read(written.mFile, &back, type).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back[0].Get(), nullptr);
    EXPECT_EQ(live[0].Get(), agent) << "writing leaves the list as it was";
    Agent::Destroy(agent);
    EXPECT_EQ(live[0].Get(), nullptr) << "the list holds its agents weakly";
}

} // namespace particle_containers_test
