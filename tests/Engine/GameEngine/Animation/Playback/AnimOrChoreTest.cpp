// The animation-or-chore value over animations and chores in the memory cache and names that
// load nothing: which handle answers, conversions, text, locks, its operations and its rows.
#include "GameEngine/Animation/Playback/AnimOrChore.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace anim_or_chore_test {

using chore_test::Type;

class AnimOrChoreTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
    }
    Handle<Animation> MakeAnimation(const std::string& name, float length) {
        auto* animation = new Animation();
        animation->mName = Symbol(name.c_str());
        animation->mLength = length;
        return Handle<Animation>(CacheLoaded(name, animation));
    }
    Handle<Chore> MakeChore(const std::string& name, float length) {
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = length;
        return Handle<Chore>(CacheLoaded(name, chore));
    }
    // A handle whose record names a resource that is nowhere: it never loads.
    template <typename T>
    Handle<T> Missing(const std::string& name) {
        Handle<T> handle;
        handle.SetObjectFromAddress(AddressOf(name), Type<T>());
        return handle;
    }
};

int32_t LockCount(const HandleBase& handle) {
    return handle.GetHandleObjectInfo()->GetLockCount();
}

TEST_F(AnimOrChoreTest, ConvertingFromAHandleEmptiesTheOtherKind) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    MetaClassDescription* pair = Type<AnimOrChore>();

    AnimOrChore value;
    value.SetAnimation(walk);
    MetaConvertFromInfo fromChore{&talk, Type<Handle<Chore>>()};
    EXPECT_EQ(Meta::PerformOperation(&value, pair, nullptr, MetaOperation_ConvertFrom, &fromChore),
              MetaOpResult_Succeed);
    EXPECT_TRUE(value.mhAnim.IsEmpty());
    EXPECT_EQ(value.mhChore.GetHandleObjectInfo(), talk.GetHandleObjectInfo());

    MetaConvertFromInfo fromAnimation{&walk, Type<Handle<Animation>>()};
    EXPECT_EQ(Meta::PerformOperation(&value, pair, nullptr, MetaOperation_ConvertFrom, &fromAnimation),
              MetaOpResult_Succeed);
    EXPECT_TRUE(value.mhChore.IsEmpty());
    EXPECT_EQ(value.mhAnim.GetHandleObjectInfo(), walk.GetHandleObjectInfo());

    // Any other source goes to the default conversion, which does not touch the handles.
    const float number = 1.0f;
    MetaConvertFromInfo fromFloat{&number, Type<float>()};
    EXPECT_NE(Meta::PerformOperation(&value, pair, nullptr, MetaOperation_ConvertFrom, &fromFloat),
              MetaOpResult_Succeed);
    EXPECT_EQ(value.mhAnim.GetHandleObjectInfo(), walk.GetHandleObjectInfo());
}

// Both handles set through the reflected members: the animation answers when it loads, the
// chore otherwise; the name always comes from the animation's handle while it is set.
TEST_F(AnimOrChoreTest, AValueHoldingBothAnswersFromTheAnimationWhenItLoads) {
    struct Case {
        const char* mLabel;
        bool mAnimationLoads;
        bool mChoreLoads;
        float mLength;
        bool mFromAnimation; // the object and class are the animation's
        bool mEmpty;
    };
    const Case cases[] = {
        {"both load", true, true, 2.0f, true, false},
        {"only the chore loads", false, true, 5.0f, false, false},
        {"only the animation loads", true, false, 2.0f, true, false},
        {"neither loads", false, false, 0.0f, false, true},
    };
    int serial = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mLabel);
        const std::string n = std::to_string(serial++);
        AnimOrChore value;
        value.mhAnim = test.mAnimationLoads ? MakeAnimation("a" + n + ".anm", 2.0f)
                                            : Missing<Animation>("a" + n + ".anm");
        value.mhChore =
            test.mChoreLoads ? MakeChore("c" + n + ".chore", 5.0f) : Missing<Chore>("c" + n + ".chore");
        EXPECT_EQ(value.GetName(), Symbol(("a" + n + ".anm").c_str()));
        EXPECT_TRUE(value.GetResourceAddress().Equals(value.mhAnim.GetResourceAddress()));
        EXPECT_EQ(value.GetLength(), test.mLength);
        EXPECT_EQ(value.EnsureLoaded(), !test.mEmpty);
        EXPECT_EQ(value.IsEmpty(), test.mEmpty);
        EXPECT_EQ(value.GetObjectClass(), test.mFromAnimation ? Type<Animation>() : Type<Chore>());
        const HandleBase& expected =
            test.mFromAnimation ? static_cast<const HandleBase&>(value.mhAnim) : value.mhChore;
        EXPECT_EQ(value.GetHandle().GetHandleObjectInfo(), expected.GetHandleObjectInfo());
        EXPECT_EQ(value.GetObject(), test.mEmpty ? nullptr : expected.GetObject());
        EXPECT_EQ(value.Load(), !test.mEmpty);
        // The chore's handle is set in every case, so the resource test holds.
        EXPECT_TRUE(value.HasResource());
        EXPECT_EQ(Meta::PerformOperation(&value, Type<AnimOrChore>(), nullptr,
                                         MetaOperation_VisitResourceHandles, nullptr),
                  1);
    }
    AnimOrChore empty;
    EXPECT_FALSE(empty.HasResource());
    EXPECT_EQ(empty.GetName(), Symbol());
    EXPECT_EQ(empty.GetLength(), 0.0f);
    EXPECT_EQ(empty.GetObject(), nullptr);
    EXPECT_EQ(Meta::PerformOperation(&empty, Type<AnimOrChore>(), nullptr, MetaOperation_VisitResourceHandles,
                                     nullptr),
              0);
}

TEST_F(AnimOrChoreTest, TextPicksTheClassByExtensionAndNamingNeitherLeavesItEmpty) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    struct Case {
        const char* mText;
        bool mAnimation;
        bool mChore;
    };
    const Case cases[] = {
        {"walk.anm", true, false},     {"talk.chore", false, true},        {"other.anm", true, false},
        {"scene.scene", false, false}, {"notes.unknownext", false, false}, {"", false, false},
        {"noextension", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mText);
        // Start from a value holding the other kind: text replaces it whatever it names.
        AnimOrChore value;
        value.SetChore(talk);
        value.SetAnimation(walk);
        String text(test.mText);
        EXPECT_EQ(
            Meta::PerformOperation(&value, Type<AnimOrChore>(), nullptr, MetaOperation_FromString, &text),
            MetaOpResult_Succeed);
        EXPECT_EQ(!value.mhAnim.IsEmpty(), test.mAnimation);
        EXPECT_EQ(!value.mhChore.IsEmpty(), test.mChore);
        if (test.mAnimation || test.mChore) {
            EXPECT_EQ(value.GetName(), Symbol(test.mText));
        }
    }
    AnimOrChore value;
    ASSERT_EQ(value.SetFromText(String("walk.anm")), MetaOpResult_Succeed);
    EXPECT_EQ(value.GetLength(), 2.0f);
}

TEST_F(AnimOrChoreTest, ClearOnALockedValueLowersEachLockOnceAndLockIsTakenOnce) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    const int32_t animationLocks = LockCount(walk);
    const int32_t choreLocks = LockCount(talk);
    {
        AnimOrChore value;
        value.mhAnim = walk;
        value.mhChore = talk;
        value.Lock();
        EXPECT_TRUE(value.IsLocked());
        EXPECT_EQ(LockCount(walk), animationLocks + 1);
        EXPECT_EQ(LockCount(talk), choreLocks + 1);
        value.Lock(); // changes nothing
        EXPECT_EQ(LockCount(walk), animationLocks + 1);
        EXPECT_EQ(LockCount(talk), choreLocks + 1);
        {
            // A copy takes locks of its own and gives them back when it goes.
            AnimOrChore copy(value);
            EXPECT_TRUE(copy.IsLocked());
            EXPECT_EQ(LockCount(walk), animationLocks + 2);
            AnimOrChore assigned;
            assigned = value;
            EXPECT_EQ(LockCount(talk), choreLocks + 3);
        }
        EXPECT_EQ(LockCount(walk), animationLocks + 1);
        EXPECT_EQ(LockCount(talk), choreLocks + 1);
        value.Clear();
        EXPECT_FALSE(value.IsLocked());
        EXPECT_TRUE(value.mhAnim.IsEmpty());
        EXPECT_TRUE(value.mhChore.IsEmpty());
        EXPECT_EQ(LockCount(walk), animationLocks);
        EXPECT_EQ(LockCount(talk), choreLocks);
        value.Clear(); // nothing left to give back
        EXPECT_EQ(LockCount(walk), animationLocks);

        // A locked value destroyed gives its lock back.
        AnimOrChore locked;
        locked.SetAnimation(walk);
        locked.Lock();
        EXPECT_EQ(LockCount(walk), animationLocks + 1);
    }
    EXPECT_EQ(LockCount(walk), animationLocks);
    EXPECT_EQ(LockCount(talk), choreLocks);
}

TEST_F(AnimOrChoreTest, EquivalenceComparesThePreferredAddressesAndLoadAndLockUsesTheSetHandle) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    AnimOrChore animation;
    animation.SetAnimation(walk);
    AnimOrChore chore;
    chore.SetChore(talk);
    AnimOrChore both;
    both.mhAnim = walk;
    both.mhChore = talk;
    AnimOrChore empty;
    AnimOrChore missing;
    missing.SetAnimation(Missing<Animation>("gone.anm"));

    struct Case {
        const char* mLabel;
        const AnimOrChore* mLeft;
        const AnimOrChore* mRight;
        bool mEqual;
    };
    const Case cases[] = {
        {"same animation", &animation, &both, true}, {"animation and chore", &animation, &chore, false},
        {"empty and empty", &empty, &empty, true},   {"chore and empty", &chore, &empty, false},
        {"empty and null", &empty, nullptr, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mLabel);
        MetaEquivalence record{false, test.mRight};
        EXPECT_EQ(Meta::PerformOperation(const_cast<AnimOrChore*>(test.mLeft), Type<AnimOrChore>(), nullptr,
                                         MetaOperation_Equivalence, &record),
                  MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, test.mEqual);
    }

    struct LoadCase {
        const char* mLabel;
        AnimOrChore* mValue;
        int32_t mResult;
    };
    const LoadCase loads[] = {{"animation", &animation, 1},
                              {"chore", &chore, 1},
                              {"neither set", &empty, 1},
                              {"missing", &missing, 0}};
    for (const LoadCase& test : loads) {
        SCOPED_TRACE(test.mLabel);
        EXPECT_EQ(Meta::PerformOperation(test.mValue, Type<AnimOrChore>(), nullptr,
                                         MetaOperation_LoadAndLockResources, nullptr),
                  test.mResult);
    }
    // The lock the operation holds is given back when it returns.
    EXPECT_EQ(LockCount(walk), 0);
}

TEST_F(AnimOrChoreTest, TheValueAndItsRowsAreRegisteredWithAMixer) {
    MetaClassDescription* pair = Type<AnimOrChore>();
    EXPECT_NE(pair->GetFlags() & MetaFlag_SimpleValue, 0u);
    ASSERT_NE(pair->mpFirstMember, nullptr);
    EXPECT_STREQ(pair->mpFirstMember->mpName, "mhAnim");
    ASSERT_NE(pair->mpFirstMember->mpNext, nullptr);
    EXPECT_STREQ(pair->mpFirstMember->mpNext->mpName, "mhChore");
    for (const char* name : {"AnimOrChore", "Handle<AnimOrChore>", "DCArray<Handle<AnimOrChore>>",
                             "List<Handle<AnimOrChore>>", "Map<String,AnimOrChore,less<String>>"}) {
        EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol(name)), nullptr) << name;
    }
    MetaCreateMixerRequest request;
    EXPECT_EQ(Meta::PerformOperation(nullptr, pair, nullptr, MetaOperation_CreateAnimMixer, &request),
              MetaOpResult_Succeed);
    ASSERT_NE(request.mpResult, nullptr);
    EXPECT_EQ(request.mpResult->GetValueClassDescription(), pair);
    EXPECT_STREQ(request.mpResult->GetObjectMetaClassDescription()->mpTypeName,
                 "AnimationMixer<AnimOrChore>");
    delete request.mpResult;

    // A map of values copies through the description with its handles referenced.
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    Map<String, AnimOrChore> map;
    map[String("idle")].SetChore(talk);
    const int32_t references = talk.GetHandleObjectInfo()->GetRefCount();
    {
        Map<String, AnimOrChore> copy(map);
        EXPECT_EQ(talk.GetHandleObjectInfo()->GetRefCount(), references + 1);
        EXPECT_EQ(copy[String("idle")].GetLength(), 5.0f);
    }
    EXPECT_EQ(talk.GetHandleObjectInfo()->GetRefCount(), references);
}

} // namespace anim_or_chore_test
