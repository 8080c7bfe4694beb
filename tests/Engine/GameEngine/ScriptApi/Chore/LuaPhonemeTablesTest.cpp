// PhonemeTableAddAnimation from scripts: an animation or a chore for a phoneme (found or added,
// its scales kept), and every argument that changes nothing.
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Localization/SoundData.h"

#include <string>

namespace lua_phoneme_tables_test {
namespace {

// Runs PhonemeTableAddAnimation from Lua and checks its effect on the C++ side. SetUp caches a
// fresh phoneme table and one object each of three other classes under file names, so that scripts
// can refer to them by name. The tests then run script text through Call and read the same table
// back through mpTable, using AnimationOf and ChoreOf to get the name held for a phoneme.
class LuaPhonemeTablesTest : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterRuleTypes();
        RegisterChoreTypes();
        mpTable = new PhonemeTable();
        CacheLoaded("mouth.ptable", mpTable);
        CacheLoaded("open.anm", new Animation());
        CacheLoaded("smile.chore", new Chore());
        CacheLoaded("hum.wav", new SoundData());
    }

    Symbol AnimationOf(const char* phoneme) const {
        const PhonemeTable::PhonemeEntry* entry = mpTable->FindEntry(Symbol(phoneme));
        // A missing entry and an entry without an animation both give the empty Symbol, so a test
        // that must tell them apart also checks the table's size.
        return entry != nullptr ? Symbol(entry->mAnimation.mhAnim.GetNameValue()) : Symbol();
    }
    Symbol ChoreOf(const char* phoneme) const {
        const PhonemeTable::PhonemeEntry* entry = mpTable->FindEntry(Symbol(phoneme));
        return entry != nullptr ? Symbol(entry->mAnimation.mhChore.GetNameValue()) : Symbol();
    }

    PhonemeTable* mpTable = nullptr;
};

TEST_F(LuaPhonemeTablesTest, AnAnimationOrAChoreForAPhoneme) {
    EXPECT_EQ(Call("return PhonemeTableAddAnimation('mouth.ptable', 'AA', 'open.anm')"), "");
    EXPECT_EQ(AnimationOf("AA"), Symbol("open.anm"));
    // Names ignore case; a chore replaces the animation and keeps the entry's scales.
    mpTable->mAnimations[Symbol("AA")].mContributionScalar = 0.5f;
    // The table is named without its extension here and still has to resolve to mouth.ptable.
    Call("PhonemeTableAddAnimation('mouth', 'aa', 'smile.chore')");
    EXPECT_EQ(ChoreOf("AA"), Symbol("smile.chore"));
    EXPECT_TRUE(AnimationOf("AA").IsEmpty());
    // 0.5 is exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(mpTable->FindEntry(Symbol("AA"))->mContributionScalar, 0.5f);
    // A phoneme the table lacks is added.
    Call("PhonemeTableAddAnimation('mouth.ptable', 'XX', 'open.anm')");
    EXPECT_EQ(AnimationOf("XX"), Symbol("open.anm"));
    // A new table already holds 12 entries, AA among them, so only XX adds one: 12 + 1 = 13.
    EXPECT_EQ(mpTable->mAnimations.size(), 13u);
}

TEST_F(LuaPhonemeTablesTest, ArgumentsThatChangeNothing) {
    // The calls share one table, so a change made by one would also fail the checks of those after
    // it.
    for (const char* call : {
             "PhonemeTableAddAnimation('mouth.ptable', 'EE', 'hum.wav')",     // another class
             "PhonemeTableAddAnimation('mouth.ptable', 'EE', 'missing.anm')", // does not load
             "PhonemeTableAddAnimation('other.ptable', 'EE', 'open.anm')",    // no such table
             "PhonemeTableAddAnimation(nil, 'EE', 'open.anm')",
             "PhonemeTableAddAnimation('mouth.ptable', 'EE', nil)",
             "PhonemeTableAddAnimation('mouth.ptable', 'YY', {})",
         }) {
        SCOPED_TRACE(call);
        Call(call);
        EXPECT_TRUE(AnimationOf("EE").IsEmpty());
        EXPECT_TRUE(ChoreOf("EE").IsEmpty());
        // Catches an entry added without an animation or chore, such as one for YY, which the two
        // name checks on EE cannot see.
        EXPECT_EQ(mpTable->mAnimations.size(), 12u);
    }
}

} // namespace
} // namespace lua_phoneme_tables_test
