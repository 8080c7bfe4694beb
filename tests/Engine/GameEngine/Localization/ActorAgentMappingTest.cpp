// Actor-to-agent queries: the project AgentMap first, else the mapper the preferences name.
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "Engine/GameEngine/Localization/LocalizationTestSupport.h"

#include <gtest/gtest.h>

namespace actor_agent_mapping_test {

using localization_test::LocalizationFixture;

// The hook is a plain function pointer that cannot capture a fixture, so its answer lives in a
// global. SetUp resets it to keep one test's choice out of the next.
bool gAgentMapInUse = false;
bool AgentMapInUse() {
    return gAgentMapInUse;
}
// Knows one actor, in whatever case it is asked for. The empty string stands for an actor without
// an agent.
String AgentForActor(const String& actor) {
    return actor.IsEqualNoCase(String("Guide")) ? String("Guide_Agent") : String();
}

class ActorAgentMappingTest : public LocalizationFixture {
protected:
    void SetUp() override {
        LocalizationFixture::SetUp();
        gAgentMapInUse = false;
        LocalizationHooks::Get().mpAgentMapInUse = &AgentMapInUse;
        LocalizationHooks::Get().mpAgentForActor = &AgentForActor;
    }
    // Tests call this themselves, so that one of them can run with neither an agent map nor a
    // mapper.
    void InstallMapper() {
        auto* mapper = new ActorAgentMapper();
        ActorAgentMapping::SetAgentName(mapper->mActorAgentMap, "Innkeeper", "Inn_Agent");
        // This key exists but holds a float, which separates the two queries: the name counts as
        // an actor, yet yields no agent.
        mapper->mActorAgentMap.SetKeyValue(Symbol("Number"), 5.0f);
        mapper->mActionActors.insert(String("Crowd"));
        mMapper = Handle<ActorAgentMapper>(HandleObjectCache::AddNamedObject(
            mapper, GetMetaClassDescription<ActorAgentMapper>(), true, Symbol("project.aam")));
        // The preference holds the mapper's name, not a handle. It must be the name the object was
        // registered under above, or the lookup finds no mapper.
        mpPreferences->SetKeyValue(Symbol(ActorAgentMapping::kMapperPreference), String("project.aam"));
    }
    void TearDown() override {
        // Members are destroyed only after TearDown has returned, so the handle has to let go here
        // to be released before the base fixture shuts down.
        mMapper.Clear();
        LocalizationFixture::TearDown();
    }
    Handle<ActorAgentMapper> mMapper;
};

// With no preference set, each query returns its empty answer instead of failing, and GetMap still
// gives a set that can be asked for its keys.
TEST_F(ActorAgentMappingTest, WithoutAnyMapEveryActorIsNobody) {
    EXPECT_TRUE(ActorAgentMapping::GetProjectMapper().IsEmpty());
    EXPECT_EQ(ActorAgentMapping::ActorToAgent("Innkeeper"), "");
    EXPECT_FALSE(ActorAgentMapping::IsActor("Innkeeper"));
    EXPECT_FALSE(ActorAgentMapping::IsActionActor("Crowd"));
    EXPECT_EQ(ActorAgentMapping::GetMap().GetNumKeys(true), 0);
}

TEST_F(ActorAgentMappingTest, TheMapperAnswersIgnoringCase) {
    InstallMapper();
    struct Case {
        const char* mActor;
        const char* mAgent;
        bool mIsActor;
        bool mIsAction;
    };
    // Actors and action actors are separate tables: "crowd" is found only among the action actors
    // and "Innkeeper" only among the actors.
    const Case cases[] = {
        {"Innkeeper", "Inn_Agent", true, false},
        {"INNKEEPER", "Inn_Agent", true, false},
        {"Number", "", true, false}, // a value that is not a String
        {"crowd", "", false, true},
        {"Stranger", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActorAgentMapping::ActorToAgent(c.mActor), c.mAgent) << c.mActor;
        EXPECT_EQ(ActorAgentMapping::IsActor(c.mActor), c.mIsActor) << c.mActor;
        EXPECT_EQ(ActorAgentMapping::IsActionActor(c.mActor), c.mIsAction) << c.mActor;
    }
}

// The choice between the sources is made once for the project, not per actor. "Innkeeper" gets no
// agent although the mapper has one, and "Crowd" stops being an action actor.
TEST_F(ActorAgentMappingTest, AnAgentMapInUseHidesTheMapper) {
    InstallMapper();
    gAgentMapInUse = true;
    EXPECT_EQ(ActorAgentMapping::ActorToAgent("guide"), "Guide_Agent");
    EXPECT_EQ(ActorAgentMapping::ActorToAgent("Innkeeper"), "");
    EXPECT_TRUE(ActorAgentMapping::IsActor("Guide"));
    EXPECT_FALSE(ActorAgentMapping::IsActionActor("Crowd"));
}

// A mapper's actor table carries property-set flag 0x40 however the mapper is made, keeps it
// in copies, and stores it in its file.
TEST_F(ActorAgentMappingTest, TheActorTableIsMarkedAsOne) {
    constexpr uint32_t kFlag = 0x40;
    MetaClassDescription* type = GetMetaClassDescription<ActorAgentMapper>();
    ActorAgentMapper direct;
    EXPECT_EQ(direct.mActorAgentMap.GetPropertyFlags() & kFlag, kFlag);
    // Creation through the type description is a second way to make a mapper, and must leave the
    // same flag as the constructor does. The object is freed through the description too.
    auto* made = static_cast<ActorAgentMapper*>(MetaClassDescription::New(type));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mActorAgentMap.GetPropertyFlags() & kFlag, kFlag);
    MetaClassDescription::Delete(type, made);

    ActorAgentMapping::SetAgentName(direct.mActorAgentMap, "Innkeeper", "Inn_Agent");
    const ActorAgentMapper copy(direct);
    EXPECT_EQ(copy.mActorAgentMap.GetPropertyFlags() & kFlag, kFlag);
    ActorAgentMapper assigned;
    assigned = direct;
    EXPECT_EQ(assigned.mActorAgentMap.GetPropertyFlags() & kFlag, kFlag);
    // The assignment has to bring the entries along with the flag.
    EXPECT_NE(assigned.mActorAgentMap.GetKeyValue<String>(Symbol("Innkeeper")), nullptr);

    // The flag word is stored: a set read from the file takes it from there.
    ActorAgentMapper back;
    // The constructor has already set the flag, so without clearing it the final check would pass
    // even if the read restored nothing.
    back.mActorAgentMap.ClearPropertyFlags(kFlag);
    ASSERT_EQ(
        localization_test::ReadObject(
            localization_test::FileOf(type, localization_test::WrittenSection(&direct, type)), &back, type),
        MetaOpResult_Succeed);
    EXPECT_EQ(back.mActorAgentMap.GetPropertyFlags() & kFlag, kFlag);
}

} // namespace actor_agent_mapping_test
