// The frame-time, randomness and engine-control script functions.
#include "Core/Math/RandomXorShift.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNotes.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/ScriptApi/EngineScriptSettings.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "GameEngine/Walk/PathMover.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/PropertySets/PropertySet.h"
#include "PlatformClock.h"
#include "Render/Device/RenderDevice.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lua_engine_control_test {

using script_api_test::ScriptApiFixture;

// Script settings and the global random generator are shared by the whole process. The fixture
// resets the settings on both sides of a test and puts the generator's state back afterwards, so
// seeding in one test does not reach the next.
class LuaEngineControlTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        EngineScriptSettings::ResetForTests();
        // This copies the generator's whole state, not its seed, so the sequence later continues
        // from exactly this point.
        mSavedRandom = GetGlobalRandom();
    }
    void TearDown() override {
        GetGlobalRandom() = mSavedRandom;
        EngineScriptSettings::ResetForTests();
        ScriptApiFixture::TearDown();
    }

    // The numbers a Lua expression gives, called count times.
    std::vector<double> Draw(const std::string& expression, int count) {
        // Only the last result of the expression is read, so an expression with several results
        // needs select to pick one. The stack is emptied before each round and after the last,
        // which keeps index -1 on the new result and leaves nothing behind for Call.
        std::vector<double> values;
        for (int index = 0; index < count; ++index) {
            lua_settop(mpState, 0);
            EXPECT_EQ(luaL_dostring(mpState, ("return " + expression).c_str()), LUA_OK);
            values.push_back(lua_tonumber(mpState, -1));
        }
        lua_settop(mpState, 0);
        return values;
    }

    RandomXorShift mSavedRandom;
};

TEST_F(LuaEngineControlTest, TimeScaleIsClamped) {
    struct Case {
        const char* mScale;
        const char* mExpected;
    };
    // The scale is held between 0 and 10. Not-a-number, text that is no number and a missing
    // argument all end at 0, while the text '2' counts as the number 2.
    const Case cases[] = {
        {"20", "number:10"}, {"10", "number:10"}, {"-1", "number:0"}, {"0.5", "number:0.5"},
        {"0/0", "number:0"}, {"'x'", "number:0"}, {"", "number:0"},   {"'2'", "number:2"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string("SetTimeScale(") + test.mScale + ") return GetTimeScale()"),
                  test.mExpected)
            << test.mScale;
    }
    // At scale 0 game time stands still.
    Call("SetTimeScale(0)");
    // The total is taken before the frame, so the comparison after it shows that a whole frame
    // added nothing.
    const float total = GameEngine::GetTotalGameTime();
    Frame();
    EXPECT_EQ(Call("return GetFrameTime()"), "number:0");
    EXPECT_EQ(GameEngine::GetTotalGameTime(), total);
}

TEST_F(LuaEngineControlTest, FrameFigures) {
    // Frame takes a rate in frames per second: 5 stands for a frame of 0.2 seconds, and the 20
    // used below for one of 0.05.
    Frame(5.0f);
    EXPECT_EQ(Draw("GetFrameNumber()", 1).front(), GameEngine::GetFrameNumber());
    EXPECT_EQ(Draw("GetFrameTime()", 1).front(), GameEngine::GetFrameDelta());
    EXPECT_EQ(Draw("GetTotalTime()", 1).front(), GameEngine::GetTotalGameTime());
    // The average is of the measured times: at half speed frames of a twentieth of a second
    // still average a twentieth, while their deltas are a fortieth.
    Call("SetTimeScale(0.5)");
    Frame(20.0f);
    Frame(20.0f);
    Frame(20.0f);
    // 0.05 measured seconds times the scale of 0.5 gives the delta of 0.025; the average leaves
    // the scale out and stays at 0.05.
    EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), 0.025f);
    EXPECT_FLOAT_EQ(static_cast<float>(Draw("GetAverageFrameTime()", 1).front()), 0.05f);
    Call("SetTimeScale(1)");
    // The argument is a frame rate, and the threshold kept is the time of one frame at that rate.
    Call("ResetThresholdFrameTimeFail(60)");
    EXPECT_FLOAT_EQ(GameEngine::GetThresholdFrameTime(), 1.0f / 60.0f);
    Call("ResetThresholdFrameTimeFail(30)");
    EXPECT_FLOAT_EQ(GameEngine::GetThresholdFrameTime(), 1.0f / 30.0f);
    EXPECT_EQ(Call("return GetThresholdFrameTimeFailCount()"), "number:0");
}

TEST_F(LuaEngineControlTest, TheStopwatchKeepsTheArgumentsAndMeasuresFromZeroAtFirst) {
    // Before the first PerfReset the stopwatch counts from zero, so the elapsed time is the whole
    // counter. It has a million ticks to the second. Dividing in double and narrowing to float
    // afterwards gives the exact value compared below, and the test clock must not move between
    // the two readings.
    const float counter = static_cast<float>(static_cast<double>(PlatformQueryPerformanceCounter()) / 1e6);
    EXPECT_EQ(Draw("select(3, PerfElapsed('a', 2))", 1).front(), counter);
    // The first 21 characters cover the two arguments and the separator after them. The third
    // value depends on the counter, so it is cut off here and checked above instead.
    EXPECT_EQ(Call("return PerfElapsed('a', 2)").substr(0, 21), "string:a | number:2 |");
    Call("PerfReset(1)");
    // 250000 ticks are 0.25 seconds. PerfElapsedAndReset starts the count again, which is why the
    // next 500000 ticks read as 0.5 and not 0.75.
    mClock.AdvanceTicks(250000);
    EXPECT_EQ(Call("return PerfElapsedAndReset()"), "number:0.25");
    mClock.AdvanceTicks(500000);
    EXPECT_EQ(Call("return PerfElapsed()"), "number:0.5");
    EXPECT_EQ(Call("return PerfReset(1, 'x')"), "number:1 | string:x");
}

TEST_F(LuaEngineControlTest, RandomIntegersCoverBothEndsInEitherOrder) {
    Call("RandomSeed(7)");
    struct Case {
        const char* mCall;
        double mLow;
        double mHigh;
    };
    // Bounds given in the wrong order are swapped and fractions are dropped first: RandomInt(2.9,
    // 1.1) draws from 1 to 2. Missing bounds count as 0, so RandomInt() can only give 0.
    const Case cases[] = {
        {"RandomInt(1, 6)", 1, 6},   {"RandomInt(6, 1)", 1, 6},     {"RandomInt(3, 3)", 3, 3},
        {"RandomInt(-2, 2)", -2, 2}, {"RandomInt(2.9, 1.1)", 1, 2}, {"RandomInt()", 0, 0},
    };
    for (const Case& test : cases) {
        // The set keeps each distinct value once. With 400 draws over at most six values a missed
        // one is very unlikely, and the fixed seed above makes the draws the same on each run.
        std::set<double> seen;
        for (double value : Draw(test.mCall, 400)) {
            EXPECT_GE(value, test.mLow) << test.mCall;
            EXPECT_LE(value, test.mHigh) << test.mCall;
            seen.insert(value);
        }
        // From -2 to 2 there must be 2 - (-2) + 1 = 5 distinct values. Together with the bounds
        // checked above, this shows that both ends are reached.
        EXPECT_EQ(seen.size(), static_cast<size_t>(test.mHigh - test.mLow + 1)) << test.mCall;
    }
    // The whole 32-bit range: a span of 2^32, not a division by zero. The bounds come from
    // globals: the interpreter's constant table overflows on a literal -2147483648 in text.
    lua_pushnumber(mpState, -2147483648.0f);
    lua_setglobal(mpState, "Lowest");
    lua_pushnumber(mpState, 2147483647.0f);
    lua_setglobal(mpState, "Highest");
    for (double value : Draw("RandomInt(Lowest, Highest)", 50)) {
        EXPECT_GE(value, -2147483648.0);
        EXPECT_LE(value, 2147483647.0);
    }
}

TEST_F(LuaEngineControlTest, RandomFloatsStayInTheirRange) {
    Call("RandomSeed(11)");
    for (double value : Draw("RandomFloat(2, 5)", 500)) {
        EXPECT_GE(value, 2.0);
        EXPECT_LE(value, 5.0);
    }
    for (double value : Draw("RandomFloat(5, 2)", 200)) {
        EXPECT_LE(value, 5.0);
        EXPECT_GE(value, 2.0);
    }
    // Equal bounds make a span of 0, so whatever the draw is, the result is the low bound.
    EXPECT_EQ(Draw("RandomFloat(4, 4)", 3), (std::vector<double>{4, 4, 4}));
    // The generator's draw in single precision, in the order draw x span x 2^-32 + low.
    RandomXorShift expected;
    // RandomSeed(11) must match a seed of 11 in the first word and 0 in the others for this copy
    // to follow the script's generator.
    expected.Seed(11, 0, 0, 0);
    // The draws above have moved the global generator on; seeding again puts it at its first draw,
    // level with the copy.
    Call("RandomSeed(11)");
    const float draw = static_cast<float>(expected.Next());
    // The 2.0f is the span 3 - 1 and the 1.0f is the low bound. A draw of 2147483648 would give
    // 2147483648 x 2 / 4294967296 + 1 = 2. The comparison is exact, so changing the order of the
    // multiplications or working in double could fail it.
    EXPECT_EQ(Draw("RandomFloat(1, 3)", 1).front(),
              static_cast<double>(draw * 2.0f * (1.0f / 4294967296.0f) + 1.0f));
}

TEST_F(LuaEngineControlTest, SeedsRepeatTheirSequenceAlsoForMathRandom) {
    Call("RandomSeed(7)");
    // Both rounds make their draws in the same order, RandomInt first and math.random second, so
    // the check holds whether or not the two share a generator.
    const std::vector<double> first = Draw("RandomInt(1, 1000)", 20);
    const std::vector<double> firstMath = Draw("math.random(1, 1000)", 20);
    Call("RandomSeed(7)");
    EXPECT_EQ(Draw("RandomInt(1, 1000)", 20), first);
    EXPECT_EQ(Draw("math.random(1, 1000)", 20), firstMath);
    // Seed 0 takes the clock's time instead: a sequence other than seed 0's own words.
    Call("RandomSeed(0)");
    RandomXorShift zero;
    zero.Seed(0, 0, 0, 0);
    // Whole generator states are compared right after seeding, so no draw is needed to see the
    // difference.
    EXPECT_NE(GetGlobalRandom(), zero);
}

TEST_F(LuaEngineControlTest, ColoursTakeAnAlphaOfOneByDefault) {
    // The four components used here are exact in binary, so their text can be compared directly.
    EXPECT_EQ(Call("local c = Color(0.25, 0.5, 1) return c.r, c.g, c.b, c.a"),
              "number:0.25 | number:0.5 | number:1 | number:1");
    // An alpha of 0 that is given is kept; the default of 1 applies only when the argument is
    // missing.
    EXPECT_EQ(Call("local c = Color(1, 1, 1, 0) return c.a"), "number:0");
    EXPECT_EQ(Call("return select('#', Color(1, 1, 1, 0))"), "number:1");
}

TEST_F(LuaEngineControlTest, ResetUserBits) {
    struct Case {
        const char* mSet;
        const char* mGet;
        const char* mExpected;
    };
    // Bits 0 to 7 exist; 8 and -1 are refused. A position of -0.5 does not round up to bit 0,
    // which stays unset, but 3.7 drops its fraction and clears the bit 3 set one case earlier, so
    // the order of the cases matters. The text '7' reads as a number, and 1 is true by Lua's
    // rules.
    const Case cases[] = {
        {"SetResetUserBit(8, true)", "GetResetUserBit(8)", "boolean:false"},
        {"SetResetUserBit(-1, true)", "GetResetUserBit(-1)", "boolean:false"},
        {"SetResetUserBit(-0.5, true)", "GetResetUserBit(0)", "boolean:false"},
        {"SetResetUserBit(3, true)", "GetResetUserBit(3)", "boolean:true"},
        {"SetResetUserBit(3.7, false)", "GetResetUserBit(3)", "boolean:false"},
        {"SetResetUserBit('7', 1)", "GetResetUserBit(7)", "boolean:true"},
    };
    const uint32_t saved = GameEngine::GetResetCode();
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string(test.mSet) + " return " + test.mGet), test.mExpected) << test.mSet;
    }
    // Bit 3 was cleared by its second case, so bit 7 is the last one still set. With it cleared
    // the whole code must equal the saved one, which also shows that the refused positions changed
    // no other bit.
    GameEngine::SetResetUserBit(7, false);
    EXPECT_EQ(GameEngine::GetResetCode(), saved);
}

TEST_F(LuaEngineControlTest, CacheParametersTakeTheirDefaultsForZero) {
    // A reference to the live settings: the later checks see what each call stored without
    // fetching them again.
    const EngineScriptSettings& settings = EngineScriptSettings::Get();
    // The starting value of 0.05 differs from the 0.1 that a zero argument selects, so the call
    // without arguments really does change the setting.
    EXPECT_EQ(settings.mReclaimParams[0], 0.05f);
    Call("MemorySetReclaimParams()");
    EXPECT_EQ(std::vector<float>(settings.mReclaimParams, settings.mReclaimParams + 4),
              (std::vector<float>{0.1f, 0.1f, 0.2f, 0.3f}));
    // The text 'x' reads as 0, so the second and third values both fall back to their defaults of
    // 0.1 and 0.2, while 0.5 and 0.9 are kept.
    Call("MemorySetReclaimParams(0.5, 0, 'x', 0.9)");
    EXPECT_EQ(std::vector<float>(settings.mReclaimParams, settings.mReclaimParams + 4),
              (std::vector<float>{0.5f, 0.1f, 0.2f, 0.9f}));
    // A first argument of 0 becomes 0.001 and 64 is kept; the four arguments left out take their
    // defaults too.
    Call("MemorySetIncrementalParams(0, 64)");
    EXPECT_EQ(std::vector<float>(settings.mIncrementalParams, settings.mIncrementalParams + 6),
              (std::vector<float>{0.001f, 64.0f, 128.0f, 0.12f, 0.12f, 0.16f}));
    // Releasing without a cache, or with amounts of any size, changes nothing and raises nothing.
    EXPECT_EQ(
        Call("MemoryReclaimHeap(-5) MemoryReclaimHeap(1e30) MemoryReclaimVram(1e30) ReclaimOld(2, false) "
             "return GarbageCollect('kept')"),
        "string:kept");
}

TEST_F(LuaEngineControlTest, SwitchesAreStored) {
    const EngineScriptSettings& settings = EngineScriptSettings::Get();
    EXPECT_EQ(Call("return WalkAnimatorUseCurrentPriorities(1)"), "number:1");
    // This is a copy, so the switch to the second set of priorities below does not alter it.
    const WalkAnimatorSwitches::Priorities current = WalkAnimatorSwitches::GetPriorities();
    EXPECT_EQ(current.mFlags, 3u);
    EXPECT_EQ(current.mForward, -599);
    EXPECT_EQ(current.mEye, -598);
    // Both priorities rise by 50, from -599 to -549 and from -598 to -548. The eye priority stays
    // one above the forward one, and the flags do not change.
    Call("WalkAnimatorUsePrioritiesVer2()");
    // A direct move the engine starts itself gets the new forward priority too.
    EXPECT_EQ(PathMover::GetForwardPriority(), -549);
    // The walk animator's roles read them as they start.
    const WalkAnimatorSwitches::Priorities walk = WalkAnimatorSwitches::GetPriorities();
    EXPECT_EQ(walk.mFlags, 3u);
    EXPECT_EQ(walk.mForward, -549);
    EXPECT_EQ(walk.mEye, -548);

    Call("GameSetPermitsManualSaves(false)");
    EXPECT_FALSE(settings.mbPermitsManualSaves);
    // The project id is shared by the process, so it is kept here and put back after the check.
    // The script's 12.9 loses its fraction and is stored as 12.
    const uint32_t savedProject = LanguageDB::GetCurrentProjectID();
    Call("ProjectSetID(12.9)");
    EXPECT_EQ(LanguageDB::GetCurrentProjectID(), 12u);
    LanguageDB::SetCurrentProjectID(savedProject);
    Call("SetDoPostUpdateScriptCall(1)");
    EXPECT_TRUE(GameEngine::GetPostUpdateScriptCall());
    // Passing nil turns the call off again, which also leaves it off for the tests that follow.
    Call("SetDoPostUpdateScriptCall(nil)");
    EXPECT_FALSE(GameEngine::GetPostUpdateScriptCall());

    EXPECT_EQ(Call("GameSetName('Story') return GameGetName()"), "string:Story");
    // A number names the game by its text, as every text argument reads; other values empty it.
    EXPECT_EQ(Call("GameSetName(5) return GameGetName()"), "string:5");
    EXPECT_EQ(Call("GameSetName({}) return GameGetName()"), "string:");
    // After the C++ and Lua escapes the name is a\b/NoSuchPatchSet, with both kinds of path
    // separator in it.
    EXPECT_EQ(Call("return GetSubProjectExists('a\\\\b/NoSuchPatchSet')"), "boolean:false");
}

TEST_F(LuaEngineControlTest, NoteCategoriesAreUniqueAndAtMostFifty) {
    // The category list is shared by the process, so the exact counts below need it empty at the
    // start.
    DlgNoteCategories::Clear();
    Call("NoteAddCategory('Art', {r = 1, g = 0, b = 0, a = 1}) NoteAddCategory('ART') "
         "NoteAddCategory('Sound')");
    // The reference follows the live list, so the later size checks include categories added after
    // this line. 'ART' differs from 'Art' only in case and adds nothing, which leaves two entries.
    const auto& categories = DlgNoteCategories::GetCategories();
    ASSERT_EQ(categories.size(), 2u);
    const NoteCategory* art = DlgNoteCategories::FindCategory("Art");
    const NoteCategory* sound = DlgNoteCategories::FindCategory("Sound");
    ASSERT_NE(art, nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(art->mColor.r, 1.0f);
    EXPECT_EQ(sound->mColor.a, 1.0f);
    EXPECT_NE(art->miUniqueID, sound->miUniqueID);
    // A missing name is the empty one, which names a category like any other.
    Call("NoteAddCategory() NoteAddCategory('')");
    EXPECT_NE(DlgNoteCategories::FindCategory(""), nullptr);
    // Two calls with an empty name add a single category, bringing the count from 2 to 3.
    EXPECT_EQ(categories.size(), 3u);
    // Three categories exist already, so sixty more would make 63; those past the limit are
    // dropped without an error.
    Call("for i = 1, 60 do NoteAddCategory('C' .. i) end");
    EXPECT_EQ(static_cast<int32_t>(categories.size()), DlgNoteCategories::kMaxCategories);
    DlgNoteCategories::Clear();
}

TEST_F(LuaEngineControlTest, MouseClickQueuesAPressAndARelease) {
    PlatformInputMapper::Initialize();
    InputMapper::SetInputEnabled(true);
    // Events may already be waiting in the queue, so the search below starts at this index to see
    // only what the click added.
    const size_t before = InputMapper::GetQueuedEvents().size();
    EXPECT_EQ(Call("return MouseClick('kept')"), "string:kept");
    const auto& events = InputMapper::GetQueuedEvents();
    ASSERT_GE(events.size(), before + 2);
    // The set ignores order and repeats: it shows that a press and a release were both queued, not
    // which came first.
    std::set<std::pair<int32_t, int32_t>> seen;
    for (size_t index = before; index < events.size(); ++index) {
        seen.insert({events[index].mKey, events[index].mType});
    }
    EXPECT_EQ(seen.count({eInputCode_MouseLeftButton, eInputEvent_Pressed}), 1u);
    EXPECT_EQ(seen.count({eInputCode_MouseLeftButton, eInputEvent_Released}), 1u);
    InputMapper::Shutdown();
    PlatformInputMapper::Shutdown();
}

// A windowed device on a 1920 x 1080 screen that reaches the engine preferences (what start-up
// gives it through the window).
void UseWindowedDeviceOnAScreen() {
    RenderDevice::ResetSettings();
    RenderDevice::WindowHooks hooks;
    hooks.mpGetDesktopSize = [](int32_t& width, int32_t& height) {
        width = 1920;
        height = 1080;
        return true;
    };
    // The preferences are looked up each time the device asks, so a handle set later is found as
    // well. Until they are loaded the hook answers null.
    hooks.mpGetPreferences = []() -> PropertySet* {
        Handle<PropertySet>& preferences = GameEngine::GetPreferences();
        return preferences.IsLoaded() ? preferences.GetObject() : nullptr;
    };
    RenderDevice::SetWindowHooks(hooks);
    // Starting windowed makes the first FullScreen() call a real change of mode.
    RenderDevice::SetWindowed(true);
}

// Default-built hooks replace the test ones, so the device no longer finds a desktop size or
// preferences through them.
void ForgetDevice() {
    RenderDevice::SetWindowHooks(RenderDevice::WindowHooks());
    RenderDevice::ResetSettings();
}

TEST_F(LuaEngineControlTest, DisplayModeAndQuitWithoutAWindow) {
    // Without a screen there is nothing to cover: the device stays windowed.
    RenderDevice::ResetSettings();
    RenderDevice::SetWindowed(true);
    // The request is accepted without an error but has no effect, since no hook supplies a desktop
    // size yet.
    EXPECT_EQ(Call("FullScreen() return IsFullScreen()"), "boolean:false");
    UseWindowedDeviceOnAScreen();
    EXPECT_EQ(Call("return IsFullScreen()"), "boolean:false");
    EXPECT_EQ(Call("FullScreen() return IsFullScreen()"), "boolean:true");
    EXPECT_EQ(Call("FullScreen(true) return IsFullScreen()"), "boolean:true");
    EXPECT_EQ(Call("FullScreen(false) return IsFullScreen()"), "boolean:false");
    // A given nil is false by Lua's truth: only a missing argument asks for full screen.
    EXPECT_EQ(Call("FullScreen(true) FullScreen(nil) return IsFullScreen()"), "boolean:false");
    ForgetDevice();
    // EngineQuit hands its argument back and the script runs on to the next call.
    EXPECT_EQ(Call("return EngineQuit(3), DeveloperKeyPressed()"), "number:3 | boolean:false");
    EXPECT_EQ(Call("return GetNeedResetEngine()"), "boolean:false");
}

TEST_F(LuaEngineControlTest, PreferencesTakeTheSessionTimeAndTheDisplayMode) {
    PropertySet preferences;
    Handle<PropertySet> handle;
    // The handle refers to a property set on this test's stack, so the engine must be given an
    // empty handle before the set goes out of scope.
    preferences.GetHandle(handle);
    GameEngine::SetPreferences(handle);
    UseWindowedDeviceOnAScreen();
    Frame();
    EXPECT_EQ(Call("return UpdateUsagePrefs('kept')"), "string:kept");
    const float* stored = preferences.GetKeyValue<float>(Symbol("Usage Session Execution Time"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, GameEngine::GetTotalGameTime());
    // The stored key is the opposite of the script's question: going full screen writes Windowed
    // as false, and leaving it writes true.
    Call("FullScreen()");
    const bool* windowed = preferences.GetKeyValue<bool>(Symbol("Windowed"));
    ASSERT_NE(windowed, nullptr);
    EXPECT_FALSE(*windowed);
    Call("FullScreen(false)");
    // The value is looked up again here, so the check does not depend on the earlier pointer still
    // being valid after the second write.
    EXPECT_TRUE(*preferences.GetKeyValue<bool>(Symbol("Windowed")));
    GameEngine::SetPreferences(Handle<PropertySet>());
    ForgetDevice();
}

} // namespace lua_engine_control_test
