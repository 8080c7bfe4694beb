// The animation-or-chore value over animations and chores in the memory cache and names that
// load nothing: which handle answers, conversions, text, locks, its operations and its rows.
#include "GameEngine/Animation/Playback/AnimOrChore.h"

#include "Animation/KeyframedValue.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Each setter empties the other handle. On a locked value the old locks go back first and the
// value is left unlocked: otherwise the old record would keep a lock nobody gives back and the
// new one would later lose a lock it never took.
TEST_F(AnimOrChoreTest, EachSetterEmptiesTheOtherKindAndGivesBackTheLocks) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        AnimOrChore value;
        value.SetAnimation(walk);
        if (locked) {
            value.Lock();
        }
        value.SetChore(talk);
        EXPECT_TRUE(value.mhAnim.IsEmpty());
        EXPECT_EQ(value.mhChore.GetHandleObjectInfo(), talk.GetHandleObjectInfo());
        EXPECT_FALSE(value.IsLocked());
        EXPECT_EQ(LockCount(walk), 0);
        if (locked) {
            value.Lock();
        }
        value.SetAnimation(walk);
        EXPECT_TRUE(value.mhChore.IsEmpty());
        EXPECT_EQ(value.mhAnim.GetHandleObjectInfo(), walk.GetHandleObjectInfo());
        EXPECT_EQ(LockCount(talk), 0);
        EXPECT_EQ(value.GetLength(), 2.0f);
    }
    EXPECT_EQ(LockCount(walk), 0);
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

// The mixing record made through the description, applied to a property's value with a share
// of the weight (as the animation manager applies a fading mix): from a half on it replaces
// both handles and gives the target locks of its own; below a half it leaves the target alone.
TEST_F(AnimOrChoreTest, AComputedRecordReplacesTheTargetFromHalfItsWeightOn) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    alignas(16) unsigned char buffer[256];
    MetaCreateComputedValueRequest request;
    request.mpBuffer = buffer;
    request.mBufferSize = sizeof(buffer);
    ASSERT_EQ(Meta::PerformOperation(nullptr, Type<AnimOrChore>(), nullptr, MetaOperation_CreateComputedValue,
                                     &request),
              MetaOpResult_Succeed);
    ComputedValueBase* computed = request.mpResult;
    ASSERT_NE(computed, nullptr);
    auto& record = *static_cast<ComputedValue<AnimOrChore>*>(computed->GetValuePtr());
    record.mValue.SetChore(talk);
    record.mValue.Lock();
    record.mContribution = 0.5f;
    const int32_t locksBefore = LockCount(talk);

    struct Case {
        float mFactor;
        bool mbReplaced;
    };
    for (const Case c : {Case{0.99f, false}, Case{1.0f, true}, Case{2.0f, true}}) {
        AnimOrChore target;
        target.SetAnimation(walk);
        computed->CopyValueTo(&target, c.mFactor);
        EXPECT_EQ(target.GetName(), Symbol(c.mbReplaced ? "talk.chore" : "walk.anm")) << c.mFactor;
        EXPECT_EQ(target.mhAnim.IsEmpty(), c.mbReplaced) << c.mFactor;
        EXPECT_EQ(target.IsLocked(), c.mbReplaced) << c.mFactor;
        EXPECT_EQ(LockCount(talk), locksBefore + (c.mbReplaced ? 1 : 0)) << c.mFactor;
    }
    EXPECT_EQ(LockCount(talk), locksBefore) << "each replaced target gave its lock back";
    computed->~ComputedValueBase();
}

// --- Keyed values ---------------------------------------------------------------------------------

using Keys = KeyframedValue<AnimOrChore>;
using namespace MetaSerializeTestSupport;

// A stored AnimOrChore: in a block, each handle in a block of its own holding its name.
void PutPair(ByteVector& bytes, const char* animation, const char* chore) {
    ByteVector content;
    for (const char* name : {animation, chore}) {
        ByteVector handle;
        PutU64(handle, name[0] != '\0' ? Symbol(name).GetCRC() : 0);
        PutBlock(content, handle);
    }
    PutBlock(bytes, content);
}

void PutKey(ByteVector& bytes, float time, bool interpolate, int32_t tangent, const char* animation,
            const char* chore) {
    PutFloat(bytes, time);
    bytes.push_back(interpolate ? '1' : '0');
    PutU32(bytes, static_cast<uint32_t>(tangent));
    PutPair(bytes, animation, chore);
}

// Three keys by hand: walk.anm at 0 (knot), talk.chore at 1 (no tangent mode yet), run.anm at 3
// (stepped); empty bounds.
ByteVector KeysSection(uint32_t count = 3) {
    ByteVector section;
    PutU32(section, 20); // Baseclass_AnimatedValueInterface<T>
    PutU32(section, 16); // Baseclass_AnimationValueInterfaceBase
    PutU64(section, Symbol("pick").GetCRC());
    PutU32(section, 0x80000u);
    PutPair(section, "", ""); // mMinVal
    PutPair(section, "", ""); // mMaxVal
    ByteVector keys;
    PutU32(keys, count);
    PutKey(keys, 0.0f, true, eTangentKnot, "walk.anm", "");
    PutKey(keys, 1.0f, true, eTangentUnknown, "", "talk.chore");
    PutKey(keys, 3.0f, false, eTangentStepped, "run.anm", "");
    PutBlock(section, keys);
    return section;
}

std::vector<ClassEntry> KeysClasses() {
    return {Current(Type<Keys>()),
            Current(Type<AnimatedValueInterface<AnimOrChore>>()),
            Current(Type<AnimationValueInterfaceBase>()),
            Current(Type<AnimOrChore>()),
            Current(Type<Handle<Animation>>()),
            Current(Type<Handle<Chore>>()),
            Current(Type<Keys::Sample>())};
}

TEST_F(AnimOrChoreTest, KeysReadFromAHandMadeStreamGiveTheKeyInEffect) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    const Handle<Animation> run = MakeAnimation("run.anm", 1.0f);
    const ByteVector section = KeysSection();
    ASSERT_EQ(section.size(), 20u + 2 * 28 + 4 + 4 + 3 * (9 + 28));

    Keys keys;
    const ReadResult read = Read(MakeFile(KeysClasses(), section), &keys, Type<Keys>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(keys.mName, Symbol("pick"));
    EXPECT_EQ(keys.mFlags, 0x80000u);
    ASSERT_EQ(keys.GetNumKeys(), 3);
    EXPECT_EQ(keys.mSamples[0].mValue.mhAnim.GetHandleObjectInfo(), walk.GetHandleObjectInfo());
    EXPECT_TRUE(keys.mSamples[0].mValue.mhChore.IsEmpty());
    EXPECT_TRUE(keys.mSamples[1].mValue.mhAnim.IsEmpty());
    EXPECT_EQ(keys.mSamples[1].mValue.mhChore.GetHandleObjectInfo(), talk.GetHandleObjectInfo());
    EXPECT_EQ(keys.mSamples[2].mValue.mhAnim.GetHandleObjectInfo(), run.GetHandleObjectInfo());
    EXPECT_FALSE(keys.mSamples[2].mbInterpolateToNextKey);
    EXPECT_EQ(keys.mSamples[1].mRecipTimeToNextSample, 0.5f);
    EXPECT_EQ(Section1(Write(&keys, Type<Keys>()).mFile), section);

    // The key in effect at a time: before the first key the first, at a key that key, between two
    // keys the earlier until the middle of the segment and the later from there (the fast read
    // keeps the second key's unknown tangent mode, so both segments are curves), past the last
    // the last.
    struct Case {
        float mTime;
        const char* mName;
        float mLength;
    };
    const Case cases[] = {{-1.0f, "walk.anm", 2.0f},  {0.0f, "walk.anm", 2.0f},   {0.49f, "walk.anm", 2.0f},
                          {0.5f, "talk.chore", 5.0f}, {1.0f, "talk.chore", 5.0f}, {1.9f, "talk.chore", 5.0f},
                          {2.0f, "run.anm", 1.0f},    {2.9f, "run.anm", 1.0f},    {3.0f, "run.anm", 1.0f},
                          {10.0f, "run.anm", 1.0f}};
    for (const Case& c : cases) {
        ComputedValue<AnimOrChore> record;
        const float weight = 1.0f;
        keys.ComputeValue(&record, nullptr, c.mTime, &weight);
        EXPECT_EQ(record.mValue.GetName(), Symbol(c.mName)) << c.mTime;
        EXPECT_EQ(record.mValue.GetLength(), c.mLength) << c.mTime;
        EXPECT_EQ(record.mContribution, 1.0f) << c.mTime;
    }

    // The rate: a curve gives its earlier key at full contribution; a straight segment (below)
    // gives an empty value, also at full contribution.
    {
        ComputedValue<AnimOrChore> rate;
        const float weight = 1.0f;
        keys.ComputeDerivativeValue(&rate, nullptr, 0.75f, &weight);
        EXPECT_EQ(rate.mValue.GetName(), Symbol("walk.anm"));
        EXPECT_EQ(rate.mContribution, 1.0f);
    }

    // Preparing the keys settles the unknown mode by the interpolation flag, as for numbers: the
    // second key interpolates, so it becomes a knot and the first segment a straight one, which
    // switches at its middle too and has no rate.
    keys.PrepareKeys();
    EXPECT_EQ(keys.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(keys.mSamples[1].mTangentMode, eTangentKnot);
    EXPECT_EQ(keys.mSamples[2].mTangentMode, eTangentStepped);
    for (const auto& [time, name] : {std::pair{0.49f, "walk.anm"}, std::pair{0.5f, "talk.chore"}}) {
        ComputedValue<AnimOrChore> record;
        const float weight = 1.0f;
        keys.ComputeValue(&record, nullptr, time, &weight);
        EXPECT_EQ(record.mValue.GetName(), Symbol(name)) << time;
    }
    {
        ComputedValue<AnimOrChore> rate;
        rate.mValue.SetAnimation(walk);
        const float weight = 1.0f;
        keys.ComputeDerivativeValue(&rate, nullptr, 0.75f, &weight);
        EXPECT_TRUE(rate.mValue.GetName().IsEmpty());
        EXPECT_EQ(rate.mContribution, 1.0f);
    }

    // Damaged forms fail cleanly: every cut-short form, and key counts past the bytes.
    for (size_t length = 0; length < section.size(); ++length) {
        Keys cut;
        const ByteVector prefix(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_NE(Read(MakeFile(KeysClasses(), prefix), &cut, Type<Keys>()).mResult, MetaOpResult_Succeed)
            << length;
    }
    for (const uint32_t count : {4u, 0x7FFFFFFFu}) {
        Keys damaged;
        EXPECT_NE(Read(MakeFile(KeysClasses(), KeysSection(count)), &damaged, Type<Keys>()).mResult,
                  MetaOpResult_Succeed)
            << count;
    }
}

// Assigning a key copies its header fields and both handles; a locked source gives a locked copy
// holding locks of its own, and the destination's old locks go back.
TEST_F(AnimOrChoreTest, AssigningAKeyCopiesItsHandlesAndTakesItsOwnLocks) {
    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    const int32_t walkReferences = walk.GetHandleObjectInfo()->GetRefCount();
    Keys::Sample source;
    source.mTime = 2.0f;
    source.mRecipTimeToNextSample = 0.25f;
    source.mbInterpolateToNextKey = false;
    source.mTangentMode = eTangentStepped;
    source.mValue.SetAnimation(walk);
    source.mValue.Lock();
    {
        Keys::Sample target;
        target.mValue.SetChore(talk);
        target.mValue.Lock();
        EXPECT_EQ(LockCount(talk), 1);
        target = source;
        EXPECT_EQ(target.mTime, 2.0f);
        EXPECT_EQ(target.mRecipTimeToNextSample, 0.25f);
        EXPECT_FALSE(target.mbInterpolateToNextKey);
        EXPECT_EQ(target.mTangentMode, eTangentStepped);
        EXPECT_EQ(target.mValue.mhAnim.GetHandleObjectInfo(), walk.GetHandleObjectInfo());
        EXPECT_TRUE(target.mValue.mhChore.IsEmpty());
        EXPECT_TRUE(target.mValue.IsLocked());
        EXPECT_EQ(LockCount(talk), 0);
        EXPECT_EQ(LockCount(walk), 2);
        EXPECT_EQ(walk.GetHandleObjectInfo()->GetRefCount(), walkReferences + 2);
    }
    EXPECT_EQ(LockCount(walk), 1);
    EXPECT_EQ(walk.GetHandleObjectInfo()->GetRefCount(), walkReferences + 1);
}

// The key array's set-element assigns the given key, or a default key when none is given; the
// keyed value and its array are registered under their names.
TEST_F(AnimOrChoreTest, TheKeyArraySetsElementsByAssignment) {
    for (const char* name :
         {"KeyframedValue<AnimOrChore>", "KeyframedValue<AnimOrChore>::Sample",
          "DCArray<KeyframedValue<AnimOrChore>::Sample>", "AnimatedValueInterface<AnimOrChore>"}) {
        EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol(name)), nullptr) << name;
    }
    std::vector<std::string> members;
    for (MetaMemberDescription* member = Type<Keys>()->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.emplace_back(member->mpName);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_AnimatedValueInterface<T>",
                                                 "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal",
                                                 "mSamples"}));

    const Handle<Animation> walk = MakeAnimation("walk.anm", 2.0f);
    const Handle<Chore> talk = MakeChore("talk.chore", 5.0f);
    Keys keys;
    keys.AddKey(0.0f, AnimOrChore(), eTangentStepped);
    keys.AddKey(1.0f, AnimOrChore(), eTangentStepped);
    keys.mSamples[1].mValue.SetChore(talk);
    keys.mSamples[1].mValue.Lock();
    ContainerInterface& array = keys.mSamples;
    EXPECT_EQ(array.GetObjectMetaClassDescription(), Type<DCArray<Keys::Sample>>());

    Keys::Sample key;
    key.mTime = 0.5f;
    key.mValue.SetAnimation(walk);
    ASSERT_TRUE(array.SetElement(0, nullptr, &key, Type<Keys::Sample>()));
    EXPECT_EQ(keys.mSamples[0].mTime, 0.5f);
    EXPECT_EQ(keys.mSamples[0].mValue.mhAnim.GetHandleObjectInfo(), walk.GetHandleObjectInfo());

    ASSERT_TRUE(array.SetElement(1, nullptr, nullptr, Type<Keys::Sample>()));
    const Keys::Sample& reset = keys.mSamples[1];
    EXPECT_EQ(reset.mTime, 0.0f);
    EXPECT_EQ(reset.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(reset.mbInterpolateToNextKey);
    EXPECT_EQ(reset.mTangentMode, eTangentUnknown);
    EXPECT_TRUE(reset.mValue.mhChore.IsEmpty());
    EXPECT_FALSE(reset.mValue.IsLocked());
    EXPECT_EQ(LockCount(talk), 0) << "the old key's lock went back";

    EXPECT_FALSE(array.SetElement(2, nullptr, &key, Type<Keys::Sample>()));
    EXPECT_FALSE(array.SetElement(-1, nullptr, &key, Type<Keys::Sample>()));
}

} // namespace anim_or_chore_test
