// An animation-or-chore value between Lua and the engine: pushed as the resource entry of its
// chore when that loads, else of its animation; an entry converts back into the handle of its
// own class.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Script/ScriptObject.h"

#include <string>

namespace anim_or_chore_script_test {

using scene_script_test::SceneScriptFixture;

// Fixture that gives both tests a loaded animation, a loaded chore and a chore that cannot be
// loaded. One test sends an AnimOrChore to Lua, the other reads one back from a pushed entry, and
// both work on the fixture's Lua state.
class AnimOrChoreScriptTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        auto* walk = new Animation();
        walk->mLength = 2.0f;
        mWalk = Handle<Animation>(CacheLoaded("walk.anm", walk));
        auto* talk = new Chore();
        talk->mLength = 5.0f;
        mTalk = Handle<Chore>(CacheLoaded("talk.chore", talk));
        // Only an address is set here, with no object cached under it, so this handle names a
        // chore without having one to load.
        mMissingChore.SetObjectFromAddress(AddressOf("gone.chore"), GetMetaClassDescription<Chore>());
    }
    // The handles let go of their entries before the base fixture tears down, so none of them
    // still refers to a resource during that step.
    void TearDown() override {
        mWalk.Clear();
        mTalk.Clear();
        mMissingChore.Clear();
        SceneScriptFixture::TearDown();
    }

    Handle<Animation> mWalk;
    Handle<Chore> mTalk;
    Handle<Chore> mMissingChore;
};

TEST_F(AnimOrChoreScriptTest, AValueGoesAsItsChoresEntryWhenThatLoadsElseItsAnimations) {
    struct Case {
        const char* mLabel;
        const Handle<Animation>* mAnimation;
        const Handle<Chore>* mChore;
        // Compared by resource entry, so each row points at the fixture handle whose entry should
        // come out.
        const HandleBase* mExpected; // null: nil
    };
    const Handle<Animation> noAnimation;
    const Handle<Chore> noChore;
    const Case cases[] = {
        {"both load", &mWalk, &mTalk, &mTalk},
        {"the chore is missing", &mWalk, &mMissingChore, &mWalk},
        {"only the animation", &mWalk, &noChore, &mWalk},
        {"only a missing chore", &noAnimation, &mMissingChore, nullptr},
        {"empty", &noAnimation, &noChore, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mLabel);
        AnimOrChore value;
        value.mhAnim = *test.mAnimation;
        value.mhChore = *test.mChore;
        const int top = lua_gettop(mpState);
        ScriptObject* pushed =
            ScriptManager::PushReflectedValue(mpState, &value, GetMetaClassDescription<AnimOrChore>());
        // Nil takes a stack slot too, so the height grows by one in every row; the checks at index
        // -1 rely on that.
        ASSERT_EQ(lua_gettop(mpState), top + 1);
        if (test.mExpected == nullptr) {
            EXPECT_EQ(pushed, nullptr);
            EXPECT_TRUE(lua_isnil(mpState, -1));
        } else {
            ASSERT_NE(pushed, nullptr);
            // The script object wraps the resource entry itself, not the Animation or Chore it
            // holds, hence the HandleObjectInfo description below.
            EXPECT_EQ(pushed->GetObject(), test.mExpected->GetHandleObjectInfo());
            EXPECT_EQ(pushed->GetObjectDescription(), GetMetaClassDescription<HandleObjectInfo>());
        }
        lua_settop(mpState, top);
    }
}

TEST_F(AnimOrChoreScriptTest, AnEntryConvertsIntoTheHandleOfItsClass) {
    const Handle<PropertySet>& other = mClass;
    struct Case {
        const char* mLabel;
        const HandleBase* mEntry;
        // The expected return value; the next two fields tell which handles are non-empty
        // afterwards.
        bool mConverted;
        bool mAnimation;
        bool mChore;
    };
    const Case cases[] = {
        {"an animation entry", &mWalk, true, true, false},
        {"a chore entry", &mTalk, true, false, true},
        {"an entry of another class", &other, false, false, true},
    };
    // A refused entry leaves the value untouched: the PropertySet row returns false and still
    // holds the chore set beforehand.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mLabel);
        // The value starts with the chore: an animation entry replaces it.
        AnimOrChore value;
        value.SetChore(mTalk);
        const int top = lua_gettop(mpState);
        ScriptManager::PushHandleObjectInfo(mpState, *test.mEntry);
        EXPECT_EQ(
            ScriptManager::ToReflectedValue(mpState, -1, &value, GetMetaClassDescription<AnimOrChore>()),
            test.mConverted);
        EXPECT_EQ(!value.mhAnim.IsEmpty(), test.mAnimation);
        EXPECT_EQ(!value.mhChore.IsEmpty(), test.mChore);
        // Drops the pushed entry so that the next row starts from the same stack height.
        lua_settop(mpState, top);
    }
}

} // namespace anim_or_chore_script_test
