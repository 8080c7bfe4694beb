// The particle manager of a scene: its lists (order, removal of what is not listed), the bucket
// look-up (sharing, exclusive buckets, effect vectors, material flags), the sweep of unused
// buckets after five idle seconds, the order of the late update through the member hooks, the
// affector groups, quality levels, effect features, a disabled manager, and the scene's two
// frame steps and its close.
#include "GameEngine/Particles/ParticleManager.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Render/Frame/RenderConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace particle_manager_test {

using scene_test::SceneFixture;

// Gives each test its own scene and empty member hooks. The hooks are static on ParticleManager,
// so a set left behind by one test would still be called in the next.
class ParticleManagerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        RegisterParticleModules();
        ParticleManager::SetMemberHooks(ParticleManagerMemberHooks());
        mpScene = MakeScene("particles.scene");
    }
    // The hooks are emptied before the base tear-down, so nothing torn down there can call a
    // test's lambdas, which reach links and a manager on that test's stack through static
    // pointers.
    void TearDown() override {
        ParticleManager::SetMemberHooks(ParticleManagerMemberHooks());
        SceneFixture::TearDown();
    }

    // Advances every bucket's frame step by seconds without a renderer.
    static void StepBuckets(ParticleManager& manager, float seconds) {
        // Default parameters are enough here: the step is called on the buckets directly, so their
        // idle time moves on without a scene frame or a sweep.
        RenderObjectFrameParams params;
        manager.GetBuckets().ForEachSafe([&](ParticleBucket* bucket) { bucket->StepFrame(params, seconds); });
    }

    Scene* mpScene = nullptr;
};

TEST(ParticleNodeListTest, KeepsOrderAndIgnoresNodesItDoesNotHold) {
    ParticleListNode a, b, c, stranger;
    ParticleNodeList list;
    list.PushBack(&a);
    list.PushBack(&b);
    list.PushFront(&c);
    EXPECT_EQ(list.GetCount(), 3);
    std::vector<ParticleListNode*> order;
    list.ForEachSafe([&](ParticleListNode* node) { order.push_back(node); });
    EXPECT_EQ(order, (std::vector<ParticleListNode*>{&c, &a, &b}));

    // A node of no list, and the only node of another list, are not removed.
    EXPECT_FALSE(list.Remove(&stranger));
    // A list's only node has no neighbours, so its links alone cannot tell which list holds it.
    // The wrong list must refuse it and keep its count of 3, and the right one must stay valid.
    ParticleNodeList other;
    ParticleListNode lone;
    other.PushBack(&lone);
    EXPECT_FALSE(list.Remove(&lone));
    EXPECT_EQ(list.GetCount(), 3);
    list.Validate();
    other.Validate();

    // Removing while walking: every node goes and its links are cleared.
    list.ForEachSafe([&](ParticleListNode* node) { EXPECT_TRUE(list.Remove(node)); });
    // Remove clears the links of the node in hand, so the walk has to take the next node before it
    // makes the call. Reading mpNext afterwards would end the walk after c and leave a and b
    // linked.
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(a.mpPrev, nullptr);
    EXPECT_EQ(a.mpNext, nullptr);
    list.Validate();
}

TEST(ParticleNodeListTest, ValidateCatchesBrokenLinks) {
    // In the threadsafe style the death test runs in a freshly started copy of the test program,
    // so the broken list dies there while this process goes on and can repair its own links.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ParticleListNode a, b, c;
    ParticleNodeList list;
    list.PushBack(&a);
    list.PushBack(&b);
    list.PushBack(&c);
    list.Validate();
    // A back link that skips a node, and a tail reached early, are lists no operation leaves.
    b.mpPrev = nullptr;
    EXPECT_DEATH(list.Validate(), "links back");
    // Each link is repaired before the next is broken, so the second death can only come from the
    // cut forward link. With b.mpNext null the walk ends at b although the tail is c.
    b.mpPrev = &a;
    b.mpNext = nullptr;
    EXPECT_DEATH(list.Validate(), "ends at the tail");
    b.mpNext = &c;
    // The list must pass again once both links are back, which shows that the two deaths came from
    // the broken links alone.
    list.Validate();
}

// An object of a member list for the look-ahead walk: its own link, as an emitter has.
struct WalkItem : ParticleMemberLink<WalkItem> {
    int32_t mId = 0;
};

// What the look-ahead walk (far 4, near 2) did, in order: 'f', 'n' or 'v' (visit) with an id.
struct WalkEvent {
    char mKind;
    int32_t mId;
    bool operator==(const WalkEvent&) const = default;
};

// Runs one walk and returns its log. The callbacks are passed in the order far, near, visit, and
// onVisit lets a test change the list in the middle of the walk.
template <class OnVisit>
std::vector<WalkEvent> WalkLookingAhead(const ParticleMemberList<WalkItem>& list, OnVisit&& onVisit) {
    std::vector<WalkEvent> events;
    list.ForEachLookingAhead<4, 2>(
        [&](WalkItem* item) {
            events.push_back({'f', item->mId});
        },
        [&](WalkItem* item) {
            events.push_back({'n', item->mId});
        },
        [&](WalkItem* item) {
            // The visit is logged before onVisit runs, because onVisit may unlink this very item
            // or change the list around it.
            events.push_back({'v', item->mId});
            onVisit(item);
        });
    return events;
}

// Where the first event of kind for id is; -1 when there is none.
int32_t EventAt(const std::vector<WalkEvent>& events, char kind, int32_t id) {
    // Finds only the first match, so a second event of the same kind for one id goes unnoticed
    // here; the test that uses it catches that by counting the events.
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == WalkEvent{kind, id}) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

TEST(ParticleNodeListTest, LookAheadWalkVisitsInOrderAndHandsEachObjectAheadOnce) {
    // Lists shorter than, as long as and longer than the walk's window (far 4, ring of 6).
    for (int32_t count : {0, 1, 3, 5, 6, 7, 20}) {
        // The vector gets its full size before anything is linked, because the list holds the
        // addresses of the items and growing the vector would move them.
        std::vector<WalkItem> items(static_cast<size_t>(count));
        ParticleMemberList<WalkItem> list;
        for (int32_t i = 0; i < count; ++i) {
            items[static_cast<size_t>(i)].mId = i;
            list.PushBack(items[static_cast<size_t>(i)]);
        }
        const std::vector<WalkEvent> events = WalkLookingAhead(list, [](WalkItem*) {});
        std::vector<int32_t> visits;
        for (const WalkEvent& e : events) {
            if (e.mKind == 'v') {
                visits.push_back(e.mId);
            }
        }
        std::vector<int32_t> expected(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            expected[static_cast<size_t>(i)] = i;
        }
        EXPECT_EQ(visits, expected) << count << " objects";
        // With 20 objects this expects 60 events. Together with the checks on each id below, the
        // total rules out an object that is handed ahead twice.
        EXPECT_EQ(events.size(), static_cast<size_t>(3 * count)) << "far and near once each, with no changes";
        for (int32_t id = 0; id < count; ++id) {
            // Handed ahead at their distances: far before the visit 4 places before, near
            // after far and before the visit 2 places before.
            const int32_t far = EventAt(events, 'f', id);
            // A missing event gives -1. A missing far event stops at the ASSERT, and a missing
            // near event fails the far-before-near check, since far is then at least 0.
            const int32_t near = EventAt(events, 'n', id);
            ASSERT_GE(far, 0) << id;
            EXPECT_LT(far, near) << id;
            // The clamp to 0 covers the first objects, which have no visit that far before them.
            // Object 7 must be handed far before the visit of 3 and near before the visit of 5,
            // while object 2 must be handed both ways before the very first visit.
            EXPECT_LT(far, EventAt(events, 'v', std::max(id - 4, 0))) << id;
            EXPECT_LT(near, EventAt(events, 'v', std::max(id - 2, 0))) << id;
        }
    }
}

// Changes the list from inside the visits. The walk must skip what was unlinked ahead of it, reach
// what was appended behind it, and survive the removal of the object it is visiting.
TEST(ParticleNodeListTest, LookAheadWalkFollowsWhatItsVisitsLinkAndUnlink) {
    std::vector<WalkItem> items(12);
    WalkItem late;
    late.mId = 100;
    ParticleMemberList<WalkItem> list;
    for (int32_t i = 0; i < 12; ++i) {
        items[static_cast<size_t>(i)].mId = i;
        list.PushBack(items[static_cast<size_t>(i)]);
    }
    // Linking the twelve items has already been counted, so the checks compare with this value and
    // not with zero.
    const uint32_t before = list.GetChangeCount();
    EXPECT_FALSE(list.Remove(late)) << "a failed removal";
    EXPECT_EQ(list.GetChangeCount(), before) << "is no change";

    const std::vector<WalkEvent> events = WalkLookingAhead(list, [&](WalkItem* item) {
        // Each case fires while the item with that id is being visited, so the id also tells how
        // far the walk has come when the list changes.
        switch (item->mId) {
        case 2: // its own object
            list.Remove(*item);
            break;
        case 3: // one already handed ahead, inside the window
            list.Remove(items[6]);
            break;
        case 5: // one at the tail, past the window
            list.PushBack(late);
            break;
        case 7: // the tail, while the window holds it
            list.Remove(items[11]);
            break;
        default:
            break;
        }
    });
    std::vector<int32_t> visits;
    for (const WalkEvent& e : events) {
        if (e.mKind == 'v') {
            visits.push_back(e.mId);
        }
    }
    // Object 2 is still listed, since it left during its own visit. Objects 6 and 11 were unlinked
    // before their turn and are missing, and the late one comes last because it was pushed behind
    // 11.
    EXPECT_EQ(visits, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 100}));
    // Twelve objects less 2, 6 and 11, plus the late one, make 10. The same three removals and one
    // push are the four changes counted below.
    EXPECT_EQ(list.GetCount(), 10);
    EXPECT_EQ(list.GetChangeCount(), before + 4);
}

TEST(ParticleEffectFeaturesTest, GeometryAndFormatFlagsGiveTheirBits) {
    struct Case {
        int32_t mGeometry;
        bool mFlagA;
        bool mFlagB;
        bool mTexture3;
        uint32_t mExpected;
    };
    // The rows can be checked against each other: 0x4600 for the facing strip is the plain strip's
    // 0x4000 with the streak's 0x600, and texture slot 3 turns flag B's 0x1000 into 0x3000 by
    // adding 0x2000.
    const Case cases[] = {
        {5, false, false, false, 0x4600}, // facing strip
        {3, true, true, true, 0x600},     // streak: the flags do not count
        {4, false, false, false, 0x4000}, // plain strip
        {2, false, true, true, 0x3000},   // quad with flag B and texture slot 3
        {2, false, true, false, 0x1000},
        {1, true, false, true, 0x200}, // texture slot 3 only counts with flag B
        {1, false, false, false, 0x0},
    };
    for (const Case& c : cases) {
        ParticleEffectFeatureInput input;
        input.mGeometryType = c.mGeometry;
        input.mbFormatFlagA = c.mFlagA;
        input.mbFormatFlagB = c.mFlagB;
        input.mbHasTexture3 = c.mTexture3;
        EXPECT_EQ(ParticleGetEffectFeatures(0, input), c.mExpected) << "geometry " << c.mGeometry;
        // Bit 0x1 occurs in none of the expected values, so it can only be in the result if the
        // incoming bits were kept. The last row, which adds nothing, must give back exactly 0x1.
        EXPECT_EQ(ParticleGetEffectFeatures(0x1, input), c.mExpected | 0x1) << "bits are added, not replaced";
    }
}

TEST_F(ParticleManagerTest, SceneMakesOneManagerAndInstallsTheFrameSteps) {
    ParticleManager* manager = mpScene->GetParticleManager();
    ASSERT_NE(manager, nullptr);
    // Asking again must give the same manager, not a second one for the same scene.
    EXPECT_EQ(mpScene->GetParticleManager(), manager);
    EXPECT_EQ(manager->GetScene(), mpScene);
    EXPECT_TRUE(manager->IsEnabled());
    EXPECT_EQ(RenderGetFrameBuildHooks().mpBeginParticleFrame, &ParticleBeginSceneFrame);
    EXPECT_EQ(RenderGetFrameBuildHooks().mpEndParticleFrame, &ParticleEndSceneFrame);
}

TEST_F(ParticleManagerTest, QualityLevelFollowsTheOverrideElseIsLowestWithoutConfiguration) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    // This test creates no render configuration, so the level falls back to 2, the lowest of the
    // three qualities.
    EXPECT_EQ(manager.GetQualityLevel(), 2);
    for (int32_t level : {0, 1, 2}) {
        manager.SetQualityOverride(level);
        EXPECT_EQ(manager.GetQualityLevel(), level);
    }
    // An override of -1 means none, so the fallback applies again although the last override
    // happened to ask for 2 as well.
    manager.SetQualityOverride(-1);
    EXPECT_EQ(manager.GetQualityLevel(), 2);
}

TEST_F(ParticleManagerTest, QualityLevelMapsTheRenderConfigurationsFiveLevelsToThree) {
    // This machine lets the configuration take every level, so the three lowest can be asked.
    struct ConfigurationScope {
        // The mask 0x1F has bits 0 to 4 set, one for each of the five levels, and is in place
        // before the configuration is created.
        ConfigurationScope() {
            RenderConfig::SetRunningPlatformQualityLevels(0x1F);
            RenderConfig::Create();
        }
        // Being a destructor, this also runs when an ASSERT leaves the test early. A configuration
        // left behind would break the test that expects the fallback level, depending on the order
        // in which they run.
        ~ConfigurationScope() {
            RenderConfig::Destroy();
            RenderConfig::SetRunningPlatformQualityLevels(0);
        }
    } configuration;
    ParticleManager& manager = *mpScene->GetParticleManager();
    // Levels 0 to 2 map to themselves, and 3 and 4 are held at 2.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}};
    for (const auto& [level, expected] : cases) {
        RenderConfig::SetQualityLevel(level);
        // Makes sure the configuration took the level; had it settled on another one, the check of
        // the mapping below would be testing the wrong input.
        ASSERT_EQ(RenderConfig::GetQualityLevel(), level);
        EXPECT_EQ(manager.GetQualityLevel(), expected) << "render level " << level;
    }
    // The loop ends at render level 4, which maps to 2, so an answer of 1 can only come from the
    // override.
    manager.SetQualityOverride(1);
    EXPECT_EQ(manager.GetQualityLevel(), 1) << "the override wins over the configuration";
}

TEST_F(ParticleManagerTest, ALoadedMaterialDecidesTheFlagsItOwnsSoTheyDoNotSplitBuckets) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    const Handle<PropertySet> material(CacheLoaded("bucket_material.prop", new PropertySet()));
    using Flag = bool ParticleBucketDesc::*;
    // Pointers to members let the same checks run on each flag; the name only labels a failure.
    const std::pair<const char*, Flag> flags[] = {
        {"effect option A", &ParticleBucketDesc::mbEffectOptionA},
        {"alpha separate", &ParticleBucketDesc::mbAlphaSeparate},
        {"shadow caster", &ParticleBucketDesc::mbShadowCaster},
        {"lit", &ParticleBucketDesc::mbLit},
    };
    ParticleBucketDesc plain;
    plain.mhMaterial = material;
    ParticleBucket* shared = manager.FindOrCreateBucket(plain);
    ParticleBucketDesc noMaterial;
    ParticleBucket* unshaded = manager.FindOrCreateBucket(noMaterial);
    ASSERT_NE(shared, unshaded);
    for (const auto& [name, flag] : flags) {
        ParticleBucketDesc withMaterial = plain;
        withMaterial.*flag = true;
        EXPECT_EQ(manager.FindOrCreateBucket(withMaterial), shared) << name;
        // Without a material the flag is the description's own and keeps buckets apart.
        ParticleBucketDesc without = noMaterial;
        without.*flag = true;
        ParticleBucket* own = manager.FindOrCreateBucket(without);
        EXPECT_NE(own, unshaded) << name;
        EXPECT_TRUE(own->mDesc.*flag) << name;
    }
    // A bucket made from a description with every flag set holds them cleared.
    ParticleBucketDesc all = plain;
    // Exclusive forces a new bucket out of this description. Without it the look-up would return
    // the shared bucket, which was made with the flags unset and so would show nothing about
    // clearing them.
    all.mbExclusive = true;
    for (const auto& [name, flag] : flags) {
        all.*flag = true;
    }
    ParticleBucket* exclusive = manager.FindOrCreateBucket(all);
    ASSERT_NE(exclusive, shared);
    for (const auto& [name, flag] : flags) {
        EXPECT_FALSE(exclusive->mDesc.*flag) << name;
    }
    EXPECT_TRUE(all.mbLit) << "the caller's description is left as it was";
}

// Walks the look-up through near matches, exclusive requests and differing fields on one manager,
// so the final count depends on each look-up before it.
TEST_F(ParticleManagerTest, MatchingDescriptionsShareABucketAndExclusiveOnesNever) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucketDesc desc;
    ParticleBucket* first = manager.FindOrCreateBucket(desc);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.FindOrCreateBucket(desc), first);
    EXPECT_EQ(manager.GetBuckets().GetCount(), 1);
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 1) << "a bucket is a render object of the scene";

    // Effect vectors closer than 0.001 match; 0.001 or more apart they do not.
    ParticleBucketDesc near = desc;
    // 0.0009 lies just under the 0.001 limit and 0.0011 below just over it. The second goes into
    // another component, so more than the first one has to be compared.
    near.mEffectVector0[0] = 0.0009f;
    EXPECT_EQ(manager.FindOrCreateBucket(near), first);
    ParticleBucketDesc far = desc;
    far.mEffectVector0[1] = 0.0011f;
    ParticleBucket* second = manager.FindOrCreateBucket(far);
    EXPECT_NE(second, first);

    // An exclusive description gets a new bucket every time, and its bucket serves no one else.
    ParticleBucketDesc exclusive = desc;
    exclusive.mbExclusive = true;
    ParticleBucket* third = manager.FindOrCreateBucket(exclusive);
    ParticleBucket* fourth = manager.FindOrCreateBucket(exclusive);
    EXPECT_NE(third, first);
    EXPECT_NE(fourth, third);
    ParticleBucketDesc sameButShared = exclusive;
    sameButShared.mbExclusive = false;
    EXPECT_EQ(manager.FindOrCreateBucket(sameButShared), first);

    // Each field that decides the look keeps buckets apart.
    ParticleBucketDesc layer = desc;
    layer.mRenderLayer = 3;
    ParticleBucket* layered = manager.FindOrCreateBucket(layer);
    EXPECT_NE(layered, first);
    // The bucket takes its own render layer from the description it was made from.
    EXPECT_EQ(layered->mRenderLayer, 3);
    ParticleBucketDesc lit = desc;
    lit.mbLit = true;
    EXPECT_NE(manager.FindOrCreateBucket(lit), first);
    // The six are first, second, third, fourth, the layered one and the lit one. The near
    // description and the one with its exclusive flag taken off added none.
    EXPECT_EQ(manager.GetBuckets().GetCount(), 6);

    // The list keeps creation order.
    EXPECT_EQ(manager.GetBuckets().GetHead(), first);
}

TEST_F(ParticleManagerTest, UnusedBucketGoesAfterMoreThanFiveIdleSeconds) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucket* bucket = manager.FindOrCreateBucket(ParticleBucketDesc());
    // A bucket with a user must survive the sweep even after a step of six seconds, which is
    // longer than the limit.
    bucket->AddUser();
    StepBuckets(manager, 6.0f);
    manager.PrepareBuckets();
    EXPECT_EQ(manager.GetBuckets().GetCount(), 1) << "a used bucket stays";

    bucket->RemoveUser();
    // Starts the count from zero, so the next part does not depend on whether the six seconds were
    // counted while the bucket had a user.
    bucket->mIdleTime = 0.0f;
    // 2.5 and 5.0 are exact as floats, so the two steps add up to exactly five seconds and test
    // the limit itself, not a rounding error.
    StepBuckets(manager, 2.5f);
    StepBuckets(manager, 2.5f);
    manager.PrepareBuckets();
    EXPECT_EQ(manager.GetBuckets().GetCount(), 1) << "exactly five seconds is not more than five";

    // Its drawn count of the sweep's frame is still added before it goes.
    bucket->mDrawnCount = 7;
    // Set directly to just over the limit, so the next sweep removes the bucket. The pointer must
    // not be used after that call.
    bucket->mIdleTime = 5.01f;
    manager.PrepareBuckets();
    EXPECT_EQ(manager.GetDrawnParticles(), 7);
    EXPECT_EQ(manager.GetBuckets().GetCount(), 0);
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 0);
}

TEST_F(ParticleManagerTest, ParticlesResetTheIdleTime) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucketDesc desc;
    // The bucket has to match the manager's level, since a frame step drops the particles of a
    // bucket made for another level.
    desc.mQualityLevel = manager.GetQualityLevel();
    ParticleBucket* bucket = manager.FindOrCreateBucket(desc);
    StepBuckets(manager, 4.0f);
    ParticleSpawnRecord record;
    // Adding a particle sets the idle time from 4 back to 0 at once, without waiting for the next
    // step.
    bucket->AddParticles(&record, 1);
    EXPECT_EQ(bucket->mIdleTime, 0.0f);
    StepBuckets(manager, 4.0f);
    EXPECT_EQ(bucket->mIdleTime, 0.0f) << "a bucket holding particles is not idle";
    EXPECT_EQ(bucket->GetParticleCount(), 1);
}

TEST_F(ParticleManagerTest, DisabledManagerNeitherSweepsNorUpdates) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucket* bucket = manager.FindOrCreateBucket(ParticleBucketDesc());
    // A first sweep while the manager is enabled records 3, so there is a known value to keep once
    // it is disabled.
    bucket->mDrawnCount = 3;
    manager.PrepareBuckets();
    EXPECT_EQ(manager.GetDrawnParticles(), 3);

    manager.SetEnabled(false);
    // Both values would show if the sweep ran: the drawn count would become 9, and 100 idle
    // seconds would remove the bucket.
    bucket->mDrawnCount = 9;
    bucket->mIdleTime = 100.0f;
    manager.PrepareBuckets();
    manager.Update(1.0f);
    EXPECT_EQ(manager.GetDrawnParticles(), 3) << "the counters keep their last values";
    EXPECT_EQ(manager.GetBuckets().GetCount(), 1) << "nothing is swept";

    // A disabled manager keeps the bucket's particles and draws nothing.
    RenderObjectFrameParams params;
    EXPECT_TRUE(
        bucket->PrepareDraw(RenderObjectViewList(), params, 1, 0.1f, &ParticleBucket::FinishFrameJob));
}

TEST_F(ParticleManagerTest, BucketOfAnotherQualityLevelDropsItsParticles) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    manager.SetQualityOverride(1);
    ParticleBucketDesc desc;
    desc.mQualityLevel = 0;
    auto* bucket = manager.FindOrCreateBucket(desc);
    ParticleSpawnRecord records[2];
    bucket->AddParticles(records, 2);
    RenderObjectFrameParams params;
    // The particles are dropped in the frame step, which finds the bucket's level 0 different from
    // the manager's level 1.
    bucket->StepFrame(params, 0.1f);
    EXPECT_EQ(bucket->GetParticleCount(), 0);

    desc.mQualityLevel = 1;
    // The level has to count in the look-up as well: had the level 0 bucket come back here, its
    // two particles would be dropped again and the last check would fail.
    auto* current = manager.FindOrCreateBucket(desc);
    current->AddParticles(records, 2);
    current->StepFrame(params, 0.1f);
    EXPECT_EQ(current->GetParticleCount(), 2);
}

// Fake members: the manager only hands their pointers to the hooks.
struct FakeMember {
    std::string mName;
};
// The hook lambdas capture nothing, so they write to this global log; the test clears it before
// each part it compares.
std::vector<std::string> gUpdateLog;

// Undoes the casts made by MakeLink and by the hook that creates groups. It is valid only for
// pointers that started as a FakeMember.
template <class T>
FakeMember* AsFake(T* member) {
    return reinterpret_cast<FakeMember*>(member);
}

// The link is returned unlinked, with the fake as its owner. The caller has to keep it in one
// place once it is added, because the manager's list refers to the link itself.
template <class T>
ParticleMemberLink<T> MakeLink(FakeMember& fake) {
    ParticleMemberLink<T> link;
    link.mpOwner = reinterpret_cast<T*>(&fake);
    return link;
}

TEST_F(ParticleManagerTest, UpdateRunsAffectorsGroupsEmittersAndEffectGroupsInOrder) {
    // Static, because lambdas without captures can use static locals but not ordinary ones.
    static ParticleManager* sManager = nullptr;
    static ParticleMemberLink<ParticleAffector>* sAffectorLinks[2] = {};
    ParticleManagerMemberHooks hooks;
    hooks.mpUpdateAffector = [](ParticleAffector* a) {
        gUpdateLog.push_back("affector " + AsFake(a)->mName);
    };
    // Each group gets the same fake name and the symbol is ignored, so telling wind from rain is
    // left entirely to the manager. The destroy hook deletes what is allocated here.
    hooks.mpCreateAffectorGroup = [](ParticleManager*, const Symbol&) {
        return reinterpret_cast<ParticleAffectorGroup*>(new FakeMember{"group"});
    };
    hooks.mpDestroyAffectorGroup = [](ParticleAffectorGroup* g) {
        gUpdateLog.push_back("destroy " + AsFake(g)->mName);
        delete AsFake(g);
    };
    hooks.mpUpdateAffectorGroup = [](ParticleAffectorGroup* g) {
        gUpdateLog.push_back("rebuild " + AsFake(g)->mName);
    };
    hooks.mpUpdateVfxGroup = [](VfxGroup* g, float dt) {
        gUpdateLog.push_back("vfx " + AsFake(g)->mName + " " + std::to_string(static_cast<int>(dt * 10)));
    };
    // Detaching unlinks the affector by finding the link whose owner it is, so the shut-down loses
    // list entries while it is still working through them.
    hooks.mpDetachAffector = [](ParticleAffector* a) {
        gUpdateLog.push_back("detach " + AsFake(a)->mName);
        for (auto* link : sAffectorLinks) {
            if (link->mpOwner == a) {
                sManager->RemoveAffector(*link);
            }
        }
    };
    // The effect group's detach leaves it linked: the shut-down unlinks it anyway.
    hooks.mpDetachVfxGroup = [](VfxGroup* g) { gUpdateLog.push_back("detach vfx " + AsFake(g)->mName); };
    // The hooks are in place before the manager is constructed, so everything it does with its
    // members reaches the log.
    ParticleManager::SetMemberHooks(hooks);
    gUpdateLog.clear();

    // A manager of the test's own, apart from the one the scene hands out, so it holds only the
    // members linked below.
    ParticleManager manager(mpScene);
    sManager = &manager;
    FakeMember a1{"a1"}, a2{"a2"}, v1{"v1"};
    auto link1 = MakeLink<ParticleAffector>(a1);
    auto link2 = MakeLink<ParticleAffector>(a2);
    auto vlink = MakeLink<VfxGroup>(v1);
    sAffectorLinks[0] = &link1;
    sAffectorLinks[1] = &link2;
    // The effect group is added first but has to be updated last, which shows that the order
    // follows the kind of member and not the order of adding.
    manager.AddVfxGroup(vlink);
    manager.AddAffector(link1);
    manager.AddAffector(link2);

    EXPECT_EQ(manager.FindAffectorGroup(Symbol("wind"), false), nullptr);
    EXPECT_EQ(manager.GetAffectorGroupCount(), 0) << "a look-up without create makes nothing";
    ParticleAffectorGroup* wind = manager.FindAffectorGroup(Symbol("wind"), true);
    ASSERT_NE(wind, nullptr);
    ParticleAffectorGroup* rain = manager.FindAffectorGroup(Symbol("rain"), true);
    EXPECT_EQ(manager.GetFirstAffectorGroup(), rain) << "a new group becomes the head";
    // Asking to create a name that exists returns the first group, so the count stays at 2.
    EXPECT_EQ(manager.FindAffectorGroup(Symbol("wind"), true), wind);
    EXPECT_EQ(manager.GetAffectorGroupCount(), 2);

    manager.Update(0.5f);
    // The affectors keep the order they were added in, and each of the two groups is rebuilt once.
    // The final 5 is the step of 0.5 seconds times ten, which proves that the time reaches the
    // effect group's hook.
    EXPECT_EQ(gUpdateLog, (std::vector<std::string>{"affector a1", "affector a2", "rebuild group",
                                                    "rebuild group", "vfx v1 5"}));

    gUpdateLog.clear();
    manager.RemoveAffectorGroup(Symbol("rain"));
    // Removing an unknown name changes nothing: no destroy is logged, and wind is still counted.
    manager.RemoveAffectorGroup(Symbol("none"));
    EXPECT_EQ(manager.GetAffectorGroupCount(), 1);
    // The links were declared after the manager and so are destroyed before it. Shutting down here
    // empties the lists while the links still exist.
    manager.Shutdown();
    // The first destroy is rain, removed by name above. The shut-down then detaches the affectors
    // and the effect group, and destroys the remaining group, wind, last.
    EXPECT_EQ(gUpdateLog, (std::vector<std::string>{"destroy group", "detach a1", "detach a2",
                                                    "detach vfx v1", "destroy group"}));
    EXPECT_TRUE(manager.GetAffectors().IsEmpty());
    EXPECT_TRUE(manager.GetVfxGroups().IsEmpty());
    EXPECT_EQ(vlink.mpPrev, nullptr);
    EXPECT_EQ(vlink.mpNext, nullptr);
    EXPECT_EQ(manager.GetScene(), nullptr);
    // The static pointer would outlive the manager on the stack, so it is cleared before the test
    // ends.
    sManager = nullptr;
}

TEST_F(ParticleManagerTest, HiddenSceneSkipsItsFrameStepsAndClosingDeletesTheBuckets) {
    ParticleManager& manager = *mpScene->GetParticleManager();
    ParticleBucket* bucket = manager.FindOrCreateBucket(ParticleBucketDesc());
    bucket->mDrawnCount = 4;
    mpScene->SetHidden(true);
    mpScene->UpdateParticles(0.1f);
    // The bucket already reports 4, so a total of 0 shows that the hidden scene gathered nothing.
    // The same update after unhiding picks up the 4.
    EXPECT_EQ(manager.GetDrawnParticles(), 0);
    mpScene->SetHidden(false);
    mpScene->UpdateParticles(0.1f);
    EXPECT_EQ(manager.GetDrawnParticles(), 4);

    Scene::AgentInfo* entry = AddEntry(mpScene, "particles.scene");
    (void)entry;
    Scene::RequestAdd(AddressOf("particles.scene"), String(), 1000, false, false, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    // Closing takes the manager and its buckets away, so the manager reference and the bucket
    // pointer above must not be used from here on.
    mpScene->Close();
    EXPECT_EQ(mpScene->FindParticleManager(), nullptr);
    EXPECT_EQ(mpScene->GetRenderObjectCount(), 0);
}

} // namespace particle_manager_test
