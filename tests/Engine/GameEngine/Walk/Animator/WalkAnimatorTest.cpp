// A walk animator on an agent that inherits the module file: made only for such agents, it runs
// with the module defaults (angles in radians), follows key changes at once, lets go of the keys
// and the walk boxes when it goes, and keeps the process-wide list in creation order.
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/AgentResourceContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace walk_animator_test {

// A resource that counts how often the resources it depends on are asked to load.
struct PreloadProbe {
    static inline int32_t sLoads = 0;

    static int32_t LoadDependents(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++sLoads;
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<PreloadProbe>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_LoadAndLockResources, &PreloadProbe::LoadDependents>();
    }
};

} // namespace walk_animator_test

ENGINE_TYPE_NAME_AS(walk_animator_test::PreloadProbe, "WalkAnimatorTestPreloadProbe");

namespace walk_animator_test {

namespace K = WalkAnimatorModuleKeys;

class WalkAnimatorTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        mhModule = Handle<PropertySet>(CacheLoaded(K::kModuleFileName, module));
        mpScene = MakeScene("walk.scene");
    }

    // An agent whose properties inherit the module file when walks is set.
    Agent* MakeAgent(const std::string& name, bool walks) {
        Agent* agent = mpScene->CreateAgentForEntry(AddEntry(mpScene, name), false);
        Agent::UpdatePending();
        EXPECT_NE(agent, nullptr);
        if (agent != nullptr && walks) {
            agent->GetAgentProps()->AddParent(mhModule, false, false, false, false);
        }
        return agent;
    }

    Handle<PropertySet> mhModule;
    Scene* mpScene = nullptr;
};

TEST_F(WalkAnimatorTest, OnlyAgentsInheritingTheModuleGetOneAndItRunsWithTheDefaults) {
    Agent* stone = MakeAgent("stone", false);
    WalkAnimator::CreateObjData(stone, mhModule);
    EXPECT_EQ(WalkAnimator::Find(stone), nullptr);

    Agent* hero = MakeAgent("hero", true);
    hero->mpNode->SetWorldPosition(Vector3(1.0f, 0.0f, 2.0f), true);
    WalkAnimator::CreateObjData(hero, mhModule);
    WalkAnimator* animator = WalkAnimator::Find(hero);
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->GetAgent(), hero);
    EXPECT_FALSE(animator->mbReapplyingKeys);
    EXPECT_EQ(animator->mPrevPos, Vector3(1.0f, 0.0f, 2.0f));
    // The module's defaults, not the constructor's.
    EXPECT_FLOAT_EQ(animator->mMaxForwardSpeed, 1e9f);
    EXPECT_NEAR(animator->mMaxTurnRate, 700.0f * 0.017453292f, 1e-5f);
    EXPECT_NEAR(animator->mEdgeStopAngle, 20.0f * 0.017453292f, 1e-6f);
    EXPECT_FLOAT_EQ(animator->mRunSpeed, 3.0805025f);
    EXPECT_FLOAT_EQ(animator->mArriveDistance, 0.1f);
    EXPECT_EQ(animator->mMaxStillFrames, 3);
    EXPECT_FLOAT_EQ(animator->mIdleScaleRange.min, 0.85f);
    EXPECT_FLOAT_EQ(animator->mIdleScaleRange.max, 1.15f);
    EXPECT_FLOAT_EQ(animator->mModeBlendTime, 0.1f);
    EXPECT_TRUE(animator->mbForwardDriveEnabled);
    EXPECT_FALSE(animator->mbPathingEnabled);
}

// The description lists the agent and the five role controllers as plain pointers, then the last
// position and rotation, the idle scale range and the idle start; each member reads its field.
TEST_F(WalkAnimatorTest, TheDescriptionListsItsMembersInOrderAtTheirFields) {
    Agent* hero = MakeAgent("hero", true);
    WalkAnimator::CreateObjData(hero, mhModule);
    WalkAnimator* animator = WalkAnimator::Find(hero);
    ASSERT_NE(animator, nullptr);
    const MetaClassDescription* description = GetMetaClassDescription<WalkAnimator>();
    EXPECT_EQ(description->GetFlags() & ~static_cast<uint32_t>(MetaFlag_Registered), 0u);
    struct Member {
        const char* mName;
        const MetaClassDescription* mType;
        const void* mField;
    };
    const MetaClassDescription* pointer = GetMetaClassDescription<Ptr<PtrBase>>();
    const Member expected[] = {
        {"mpAgent", pointer, nullptr}, // private: read below
        {"mpIdleController", pointer, &animator->mpIdleController},
        {"mpFaceIdleController", pointer, &animator->mpFaceIdleController},
        {"mpEyeController", pointer, &animator->mpEyeController},
        {"mpTalkController", pointer, &animator->mpTalkController},
        {"mpForwardController", pointer, &animator->mpForwardController},
        {"mPrevPos", GetMetaClassDescription<Vector3>(), &animator->mPrevPos},
        {"mPrevQuat", GetMetaClassDescription<Quaternion>(), &animator->mPrevQuat},
        {"mIdleScaleRange", GetMetaClassDescription<TRange<float>>(), &animator->mIdleScaleRange},
        {"mIdleForceStart", GetMetaClassDescription<float>(), &animator->mIdleForceStart},
    };
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const Member& row : expected) {
        SCOPED_TRACE(row.mName);
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, row.mName);
        EXPECT_EQ(member->mpMemberType, row.mType);
        if (row.mField != nullptr) {
            EXPECT_EQ(reinterpret_cast<const char*>(animator) + member->mOffset, row.mField);
        }
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);
    // Read through the description, the agent member is the walk animator's agent.
    const auto* agent = reinterpret_cast<const Ptr<Agent>*>(reinterpret_cast<const char*>(animator) +
                                                            description->mpFirstMember->mOffset);
    EXPECT_EQ(agent->Get(), hero);
}

// The resources a walk animator lists for preloading: the handle each of its idle, face idle,
// forward, eyes and talk roles would load (an animation that cannot load gives way to the
// chore), once each; the walk idles and the overlay are left out, as is an empty role.
TEST_F(WalkAnimatorTest, ItListsTheResourcesOfItsFivePreloadedRoles) {
    const auto animation = [this](const char* name) {
        return Handle<Animation>(CacheLoaded(name, new Animation()));
    };
    const auto chore = [this](const char* name) { return Handle<Chore>(CacheLoaded(name, new Chore())); };
    Handle<Animation> missing;
    missing.SetObjectFromAddress(AddressOf("gone.anm"), GetMetaClassDescription<Animation>());

    const Handle<Animation> idle = animation("idle.anm");
    WalkAnimator animator;
    animator.mIdle.SetAnimation(idle);
    animator.mFaceIdle.SetChore(chore("face.chore"));
    animator.mForward.mhAnim = missing;
    animator.mForward.mhChore = chore("walk.chore");
    animator.mTalk.SetAnimation(idle); // listed once
    animator.mWalkIdle.SetAnimation(animation("walkidle.anm"));
    animator.mStrafeIdle.SetAnimation(animation("strafeidle.anm"));
    animator.mOverlay.SetChore(chore("overlay.chore"));

    MetaClassDescription* type = GetMetaClassDescription<WalkAnimator>();
    Meta::AgentResourceContext context;
    context.mbVisible = false;
    EXPECT_EQ(
        Meta::PerformOperation(&animator, type, nullptr, MetaOperation_CollectDependentResources, &context),
        MetaOpResult_Succeed);
    struct Listed {
        const char* mName;
        const HandleBase& mHandle;
        MetaClassDescription* mType;
    };
    const Listed expected[] = {
        {"idle.anm", animator.mIdle.mhAnim, GetMetaClassDescription<Animation>()},
        {"face.chore", animator.mFaceIdle.mhChore, GetMetaClassDescription<Chore>()},
        {"walk.chore", animator.mForward.mhChore, GetMetaClassDescription<Chore>()},
    };
    EXPECT_EQ(context.mResources.size(), std::size(expected));
    for (const Listed& row : expected) {
        SCOPED_TRACE(row.mName);
        const auto found = std::find_if(context.mResources.begin(), context.mResources.end(),
                                        [&](const Meta::DependentResource& resource) {
                                            return resource.mResourceName == Symbol(row.mName);
                                        });
        ASSERT_NE(found, context.mResources.end());
        EXPECT_EQ(found->mhCacheRecord.GetHandleObjectInfo(), row.mHandle.GetHandleObjectInfo());
        EXPECT_EQ(found->mMetaClassDescriptionCrc, row.mType->mHash);
        for (uint32_t quality = 0; quality < Meta::DependentResource::kRenderQualityCount; ++quality) {
            EXPECT_TRUE(found->mRenderQualities.IsSet(quality)) << quality;
        }
        EXPECT_FALSE(found->mVisible) << "the walk's visibility";
    }

    // The preload request asks each role, loads nothing and answers 1 whatever the roles answer:
    // a role answers whether it has a resource, so an empty one (the eyes) answers 0.
    MetaRequestPreloadPriority priority = 0.5f;
    MetaClassDescription* roleType = GetMetaClassDescription<AnimOrChore>();
    const std::pair<AnimOrChore*, int32_t> roleAnswers[] = {
        {&animator.mIdle, 1}, {&animator.mFaceIdle, 1}, {&animator.mForward, 1},
        {&animator.mEyes, 0}, {&animator.mTalk, 1},
    };
    // The records the roles would use (the forward's missing animation among them) are handed
    // nothing: their flags and objects stay as they were.
    struct RecordState {
        HandleObjectInfo* mpInfo;
        uint32_t mFlags;
        void* mpObject;
    };
    std::vector<RecordState> records;
    for (const auto& [role, answer] : roleAnswers) {
        EXPECT_EQ(
            Meta::PerformOperation(role, roleType, nullptr, MetaOperation_VisitResourceHandles, &priority),
            answer);
        for (const HandleBase* handle :
             std::initializer_list<const HandleBase*>{&role->mhAnim, &role->mhChore}) {
            if (HandleObjectInfo* info = handle->GetHandleObjectInfo()) {
                records.push_back({info, info->GetFlags(), info->GetObjectPointer()});
            }
        }
    }
    EXPECT_EQ(Meta::PerformOperation(&animator, type, nullptr, MetaOperation_VisitResourceHandles, &priority),
              1);
    EXPECT_EQ(priority, 0.5f) << "the priority is only read";
    for (const RecordState& record : records) {
        SCOPED_TRACE(record.mpInfo->GetObjectName().GetCRC());
        EXPECT_EQ(record.mpInfo->GetFlags(), record.mFlags);
        EXPECT_EQ(record.mpInfo->GetObjectPointer(), record.mpObject);
    }
    EXPECT_FALSE(missing.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_EQ(missing.GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    WalkAnimator bare;
    Meta::AgentResourceContext none;
    EXPECT_EQ(Meta::PerformOperation(&bare, type, nullptr, MetaOperation_CollectDependentResources, &none),
              MetaOpResult_Succeed);
    EXPECT_EQ(none.mResources.size(), 0u);
    EXPECT_EQ(Meta::PerformOperation(&bare, type, nullptr, MetaOperation_VisitResourceHandles, &priority), 1)
        << "an animator with no roles set answers 1 too";
}

TEST_F(WalkAnimatorTest, KeysSetOnTheAgentReachItAtOnceAndDegreesArriveAsRadians) {
    Agent* hero = MakeAgent("hero", true);
    WalkAnimator::CreateObjData(hero, mhModule);
    WalkAnimator* animator = WalkAnimator::Find(hero);
    ASSERT_NE(animator, nullptr);
    PropertySet* props = hero->GetAgentProps();
    props->SetKeyValue(Symbol(K::kMaxTurnRate), 180.0f);
    props->SetKeyValue(Symbol(K::kEdgeStopAngle), 90.0f);
    props->SetKeyValue(Symbol(K::kSpeedScale), 2.5f);
    props->SetKeyValue(Symbol(K::kPathingEnabled), true);
    props->SetKeyValue(Symbol(K::kSnapToWalkBoxes), true);
    props->SetKeyValue(Symbol("Player - Use New Walk Animator"), true);
    props->SetKeyValue(Symbol(K::kIdleScaleRange), TRange<float>{0.5f, 2.0f});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_NEAR(animator->mMaxTurnRate, 3.14159265f, 1e-5f);
    EXPECT_NEAR(animator->mEdgeStopAngle, 3.14159265f / 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(animator->mSpeedScale, 2.5f);
    EXPECT_TRUE(animator->mbPathingEnabled);
    EXPECT_TRUE(animator->mbSnapToWalkBoxes);
    EXPECT_TRUE(animator->mbUseNewWalkAnimator);
    EXPECT_FLOAT_EQ(animator->mIdleScaleRange.max, 2.0f);

    // Bound again to the same agent: the callbacks are there once and run again.
    animator->mSpeedScale = 0.0f;
    animator->SetAgent(hero);
    EXPECT_FLOAT_EQ(animator->mSpeedScale, 2.5f);
    // Unbound: later changes no longer reach it.
    animator->SetAgent(nullptr);
    props->SetKeyValue(Symbol(K::kSpeedScale), 4.0f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FLOAT_EQ(animator->mSpeedScale, 2.5f);
}

// The module set-up preloads what the roles hold: an idle chore has its own resources loaded
// (each through its load-dependents operation) when the agent gets its walk animator, not only
// when something of the chore is played.
TEST_F(WalkAnimatorTest, CreationPreloadsTheResourcesOfTheRoles) {
    PreloadProbe::sLoads = 0;
    CacheLoaded("idle_part.probe", new PreloadProbe());
    auto* chore = new Chore();
    chore->mName = "idle.chore";
    chore->mLength = 1.0f;
    const Handle<Chore> idleChore(CacheLoaded("idle.chore", chore));
    ASSERT_GE(chore->AddResource(Symbol("idle_part.probe"), GetMetaClassDescription<PreloadProbe>(), 0,
                                 HandleBase()),
              0);
    Agent* hero = MakeAgent("hero", true);
    AnimOrChore idle;
    idle.SetChore(idleChore);
    hero->GetAgentProps()->SetKeyValue(Symbol(K::kIdle), idle);
    WalkAnimator::CreateObjData(hero, mhModule);
    WalkAnimator* animator = WalkAnimator::Find(hero);
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->mIdle.GetName(), idle.GetName());
    EXPECT_EQ(PreloadProbe::sLoads, 1);
    // Asked again, everything loads; nothing is left locked by it.
    const int32_t locks = idleChore.GetHandleObjectInfo()->GetLockCount();
    EXPECT_TRUE(animator->PreloadAssets());
    EXPECT_EQ(PreloadProbe::sLoads, 2);
    EXPECT_EQ(idleChore.GetHandleObjectInfo()->GetLockCount(), locks);
}

TEST_F(WalkAnimatorTest, ATalkAnimationCountsOnlyWhenItLoads) {
    Agent* hero = MakeAgent("hero", true);
    WalkAnimator::CreateObjData(hero, mhModule);
    WalkAnimator* animator = WalkAnimator::Find(hero);
    ASSERT_NE(animator, nullptr);
    EXPECT_FALSE(animator->HasTalkAnimation()); // the module's empty default
    PropertySet* props = hero->GetAgentProps();
    AnimOrChore talk;
    talk.SetAnimation(Handle<Animation>("missing_talk.anm"));
    props->SetKeyValue(Symbol(K::kTalk), talk);
    EXPECT_FALSE(animator->HasTalkAnimation());
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    talk.SetAnimation(Handle<Animation>(CacheLoaded("talk.anm", animation)));
    props->SetKeyValue(Symbol(K::kTalk), talk);
    EXPECT_TRUE(animator->HasTalkAnimation());
    EXPECT_FALSE(WalkAnimator().HasTalkAnimation());
}

TEST_F(WalkAnimatorTest, TheListKeepsCreationOrderAndJoinsNeighboursOfOneThatGoes) {
    const int32_t before = WalkAnimator::GetCount();
    std::vector<WalkAnimator*> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(new WalkAnimator());
    }
    EXPECT_EQ(WalkAnimator::GetCount(), before + 3);
    auto order = [] {
        std::vector<WalkAnimator*> all;
        for (WalkAnimator* a = WalkAnimator::GetFirst(); a != nullptr; a = a->GetNextInList()) {
            all.push_back(a);
        }
        return all;
    };
    std::vector<WalkAnimator*> all = order();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<WalkAnimator*>(all.end() - 3, all.end()), made);
    delete made[1];
    all = order();
    EXPECT_EQ(std::vector<WalkAnimator*>(all.end() - 2, all.end()),
              (std::vector<WalkAnimator*>{made[0], made[2]}));
    delete made[2];
    delete made[0];
    EXPECT_EQ(WalkAnimator::GetCount(), before);
}

} // namespace walk_animator_test
