// The script-control functions: running text and files, the current script name, the engine's
// shutdown and suspend callbacks, script enumerations and the type questions.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"

#include <string>
#include <vector>

namespace lua_script_control_test {

using script_api_test::ScriptApiFixture;

// Drives the script-control functions from Lua and plays the platform's part from C++, by calling
// the shutdown callback and switching the suspended state. Scripts leave their traces in globals
// such as Quitted and Heard, which a later Call reads back. Script enumerations are also checked
// from the C++ side, through the class descriptions they register. Callbacks live in the platform
// layer beyond one script call, so the fixture releases them before its base is torn down.
class LuaScriptControlTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        // Gives scripts a global, forged, that passes IsScriptObject yet is refused by
        // ValidateK4Object; the type questions below use it.
        DefineForgedObject("forged");
    }
    void TearDown() override {
        // Let the engine hook go, as a shut-down does.
        if (PlatformApplication::ShutdownCallback callback = PlatformApplication::GetShutdownCallback()) {
            // The empty name comes first so that the callback run next has no script function to
            // call and just releases the hook.
            Call("RegisterShutdownCallback('')");
            callback();
        }
        // The suspended state and both callbacks are cleared before the base TearDown, so the
        // platform is left with no callback registered by this test.
        PlatformSetSuspended(false);
        PlatformSetSuspendCallback(nullptr);
        PlatformSetShutdownCallback(nullptr);
        ScriptApiFixture::TearDown();
    }
};

TEST_F(LuaScriptControlTest, DoStringGivesEveryResultAsText) {
    struct Case {
        const char* mText;
        const char* mExpected;
    };
    // The two failures differ: text that does not compile gives the one result "FAILED", while an
    // error raised during the run gives no result. A yield ends the run, and the yielded value
    // counts as its result.
    const Case cases[] = {
        {"return 1, 'a', true, nil", "string:1 | string:a | string:true | string:nil"},
        {"return", ""},
        {"this is not lua", "string:FAILED"},
        {"error('stop')", ""},
        {"return coroutine.yield(5)", "string:5"},
    };
    for (const Case& test : cases) {
        // Long brackets let the texts hold quotes, as in error('stop'), without escaping.
        EXPECT_EQ(Call(std::string("return DoString([[") + test.mText + "]])"), test.mExpected) << test.mText;
    }
    EXPECT_EQ(Call("return DoString()"), "");
}

TEST_F(LuaScriptControlTest, ScriptFilesAndTheCurrentName) {
    WriteSource("loaded.lua", "DoLoadRan = (DoLoadRan or 0) + 1");
    // Neither the missing file nor the call without a name changes anything: the counter stays at
    // 1 and the current name stays that of the file that ran.
    Call("DoLoad('loaded.lua') DoLoad('missing.lua') DoLoad()");
    EXPECT_EQ(Call("return DoLoadRan, ScriptManagerGetCurrentScriptName()"), "number:1 | string:loaded.lua");
    Call("ScriptManagerSetCurrentScriptName('named.lua')");
    // The arguments come back first and the script name is added after them as the last result.
    EXPECT_EQ(Call("return ScriptManagerGetCurrentScriptName(1, 2)"),
              "number:1 | number:2 | string:named.lua");
    Call("LoadScript('boot.lua')");
    EXPECT_EQ(std::string(ScriptManager::GetBootScript().c_str()), "boot.lua");
}

TEST_F(LuaScriptControlTest, TheShutdownCallbackIsTheValueTheGlobalHeldWhenRegistered) {
    // OnQuit is replaced after it was registered by name. The result is still 'first', because the
    // name was resolved to its function at registration and not at shutdown.
    Call("function OnQuit() Quitted = 'first' end RegisterShutdownCallback('OnQuit') "
         "function OnQuit() Quitted = 'second' end");
    PlatformApplication::ShutdownCallback callback = PlatformApplication::GetShutdownCallback();
    ASSERT_NE(callback, nullptr);
    callback();
    EXPECT_EQ(Call("return Quitted"), "string:first");
    // The shut-down let it go: a second shut-down calls nothing.
    Call("Quitted = nil");
    // The same pointer may be called again after the release; it then finds no function and
    // Quitted stays nil.
    callback();
    EXPECT_EQ(Call("return Quitted"), "nil:");
    // An empty name clears it.
    Call("RegisterShutdownCallback('OnQuit') RegisterShutdownCallback('')");
    // Clearing the name leaves the platform hook in place, so the pointer is still there to call,
    // but it runs no script.
    PlatformApplication::GetShutdownCallback()();
    EXPECT_EQ(Call("return Quitted"), "nil:");
}

// The callback hears true on suspending and false on resuming; one that takes no argument
// still runs on both.
TEST_F(LuaScriptControlTest, TheSuspendCallbackHearsSuspendingAndResuming) {
    Call("Heard = '' function OnSuspend(suspended) Heard = Heard .. tostring(suspended) .. ' ' end");
    struct Case {
        const char* mRegister;
        const char* mExpected;
    };
    // A function or the name of a global function is accepted. The last three rows register
    // nothing usable, and their empty text also shows that the callback of the row before was
    // dropped.
    const Case cases[] = {
        {"RegisterSuspendCallback(OnSuspend)", "string:true false "},
        {"RegisterSuspendCallback('OnSuspend')", "string:true false "},
        {"RegisterSuspendCallback(function() Heard = Heard .. 'x' end)", "string:xx"},
        {"RegisterSuspendCallback('NoSuchGlobal')", "string:"},
        {"RegisterSuspendCallback(5)", "string:"},
        {"RegisterSuspendCallback()", "string:"},
    };
    for (const Case& test : cases) {
        // Heard is emptied on every turn, since it would otherwise still hold the text of the row
        // before.
        Call(std::string("Heard = '' ") + test.mRegister);
        PlatformSetSuspended(true);
        // A second notice of the same state calls nothing.
        PlatformSetSuspended(true);
        PlatformSetSuspended(false);
        EXPECT_EQ(Call("return Heard"), test.mExpected) << test.mRegister;
    }
}

// The values of a script enumeration, in order.
std::vector<std::string> ScriptEnumValues(const char* name) {
    std::vector<std::string> values;
    // An enumeration made by a script is registered as a type named "ScriptEnum:" plus its name,
    // so the lookup needs that prefix.
    const MetaClassDescription* description =
        MetaClassDescription::FindByTypeSymbol(Symbol((std::string("ScriptEnum:") + name).c_str()));
    // An unknown type and a type without members both give an empty list, so an empty answer does
    // not tell them apart.
    if (description == nullptr || description->mpFirstMember == nullptr) {
        return values;
    }
    // The values hang as a linked list on the type's first member, and the walk follows it from
    // first to last.
    for (const MetaEnumDescription* value = description->mpFirstMember->mpEnumDescriptions; value != nullptr;
         value = value->mpNext) {
        values.emplace_back(value->mpName);
    }
    return values;
}

TEST_F(LuaScriptControlTest, ScriptEnumerationsAreDefinedOnce) {
    // The number 3 is stored as the text "3". The second call with the same name is ignored as a
    // whole: 'other' is neither added nor put in place of the first values.
    Call("ScriptEnumSetValues('ScriptControlTestMood', 'calm', 'angry', 3)");
    Call("ScriptEnumSetValues('ScriptControlTestMood', 'other')");
    EXPECT_EQ(ScriptEnumValues("ScriptControlTestMood"), (std::vector<std::string>{"calm", "angry", "3"}));
    Call("ScriptEnumSetValues('', 'x') ScriptEnumSetValues()");
    EXPECT_TRUE(ScriptEnumValues("").empty());

    // The type is known by its normalised name (blanks and "class ", "std::" go): a name that
    // normalises to a defined one defines nothing, and no second type of that name appears.
    Call("ScriptEnumSetValues('Script Control Test Weather', 'rain', 'sun')");
    Call("ScriptEnumSetValues('Script Control Test Weather', 'snow')");
    Call("ScriptEnumSetValues('class ScriptControlTestWeather', 'fog')");
    Call("ScriptEnumSetValues('ScriptControlTestWeather', 'hail')");
    EXPECT_EQ(ScriptEnumValues("ScriptControlTestWeather"), (std::vector<std::string>{"rain", "sun"}));
    const Symbol weather("ScriptEnum:ScriptControlTestWeather");
    int definitions = 0;
    // The walk goes on past the first match, because a second definition would sit further along
    // the chain. The hash is compared each time so that a neighbour with another hash is not
    // counted.
    for (const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(weather);
         description != nullptr; description = description->mpNextWithHash) {
        definitions += description->mHash == weather.GetCRC() ? 1 : 0;
    }
    EXPECT_EQ(definitions, 1);

    // The enumeration's values mix, compare and convert as ScriptEnum's do.
    InstallMixerOperations();
    MetaClassDescription* mood =
        MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:ScriptControlTestMood"));
    ASSERT_NE(mood, nullptr);
    // This second enumeration is defined after the mixer operations were installed, and it is the
    // one asked for a mixer below; the first was defined before them.
    Call("ScriptEnumSetValues('ScriptControlTestMood2', 'calm')");
    MetaClassDescription* mood2 =
        MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:ScriptControlTestMood2"));
    ASSERT_NE(mood2, nullptr);
    MetaCreateMixerRequest request;
    EXPECT_EQ(Meta::PerformOperation(nullptr, mood2, nullptr, MetaOperation_CreateAnimMixer, &request),
              MetaOpResult_Succeed);
    ASSERT_NE(request.mpResult, nullptr);
    // The mixer works on values of the common ScriptEnum class, not on the class of the single
    // enumeration.
    EXPECT_EQ(request.mpResult->GetValueClassDescription(), GetMetaClassDescription<ScriptEnum>());
    // The request hands over a newly made mixer, and the caller has to delete it.
    delete request.mpResult;
    ScriptEnum calm{String("calm")};
    ScriptEnum other{String("Calm")};
    MetaEquivalence equal;
    equal.mpOther = &other;
    // Success means that the comparison ran; its answer is in mbEqual. "calm" and "Calm" therefore
    // succeed and are still unequal.
    EXPECT_EQ(Meta::PerformOperation(&calm, mood, nullptr, MetaOperation_Equivalence, &equal),
              MetaOpResult_Succeed);
    EXPECT_FALSE(equal.mbEqual); // letter case counts
    String text;
    EXPECT_EQ(Meta::PerformOperation(&calm, mood, nullptr, MetaOperation_ToString, &text),
              MetaOpResult_Succeed);
    EXPECT_EQ(text, String("calm"));
    // These two operations are looked up but not run: the check is that the enumeration's type has
    // its own entry for each.
    for (int32_t id : {MetaOperation_CreateComputedValue, MetaOperation_FromString}) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(mood, id), nullptr) << id;
    }
}

TEST_F(LuaScriptControlTest, TypeQuestions) {
    struct Case {
        const char* mCall;
        const char* mExpected;
    };
    // No argument gives an empty name, while an explicit nil gives "nil". TypeName sees forged as
    // a plain table, so telling it from {} takes IsScriptObject.
    const Case cases[] = {
        {"TypeName()", "string:"},
        {"TypeName(nil)", "string:nil"},
        {"TypeName({})", "string:table"},
        {"TypeName(forged)", "string:table"},
        {"TypeName(5)", "string:number"},
        {"TypeName('5')", "string:string"},
        {"TypeName(print)", "string:function"},
        {"TypeName(true)", "string:boolean"},
        {"TypeName(coroutine.create(print))", "string:thread"},
        {"IsScriptObject({})", "boolean:false"},
        {"IsScriptObject(forged)", "boolean:true"},
        {"IsScriptObject()", "boolean:false"},
        {"ValidateK4Object(forged)", "boolean:false"},
        {"ValidateK4Object({})", "boolean:false"},
        {"ValidateK4Object('x')", "boolean:false"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mExpected) << test.mCall;
    }
}

} // namespace lua_script_control_test
