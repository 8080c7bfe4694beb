// The argument kit: every function declared through it answers a value of the wrong kind at a
// typed position exactly as it answers nil there, raises no error, and leaves the state able to
// run the next frame; the saturating integer conversion; the readers.
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Script/ScriptThread.h"
#include "GameEngine/ScriptApi/EngineScriptSettings.h"
#include "Render/Device/RenderDevice.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace script_arguments_test {

using script_api_test::ScriptApiFixture;

// Values of kinds a position cannot take, per signature letter (Lua expressions). "forged" is
// a table that looks like an engine object's but whose object does not exist.
const std::map<char, std::vector<std::string>> kWrongKinds = {
    {'n', {"'x'", "true", "{}", "print", "coroutine.create(print)", "forged"}},
    {'s', {"true", "{}", "print", "coroutine.create(print)"}},
    {'k', {"true", "{}", "print", "forged"}},
    {'v', {"true", "print", "forged"}},
    {'q', {"true", "print"}},
    {'c', {"'x'", "5", "true", "print"}},
    {'t', {"'x'", "5", "true", "print"}},
    {'o', {"'x'", "5", "true", "print", "forged"}},
    {'O', {"true", "print", "coroutine.create(print)", "forged"}},
    {'f', {"5", "true", "forged"}},
};

// Texts and numbers a vector or quaternion position reads through the value's text form: every
// function takes them without an error, whatever text they hold.
const std::map<char, std::vector<std::string>> kTextForms = {
    {'v', {"'1,2,3'", "''", "'x'", "5", "0/0", "1/0"}},
    {'q', {"'0,0.7071068,0,0.7071068'", "''", "'x'", "5", "0/0"}},
};

class ScriptArgumentsTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        DefineForgedObject("forged");
    }
    void TearDown() override {
        // Called with every kind of argument, the display functions changed the aspect lock, the
        // window mode and the sizes, and marked the display to be set up again: the settings go
        // back to the device's first ones, nothing pending.
        RenderDevice::ResetSettings();
        // The engine-control functions stored their settings too (the walk priority switch moves
        // the forward priority that later walk and blend-graph controllers take): back to the
        // start values.
        EngineScriptSettings::ResetForTests();
        // The dialog functions switched the process to the dialog-tree system, under which the
        // legacy dialogs never run: the version is read again by the next test that asks.
        DlgSystem::ResetCachedVersionForTesting();
        ScriptApiFixture::TearDown();
    }

    // The call of name with `value` at position (1-based) and nil before it.
    static std::string CallText(const char* name, const char* table, size_t position,
                                const std::string& value) {
        std::string call =
            std::string("return ") + (table != nullptr ? std::string(table) + "." : "") + name + "(";
        for (size_t index = 1; index < position; ++index) {
            call += "nil, ";
        }
        return call + value + ")";
    }
};

TEST_F(ScriptArgumentsTest, EveryWrongKindReadsAsMissing) {
    size_t checked = 0;
    for (const ScriptArguments::SignatureEntry* entry = ScriptArguments::GetFirstSignature();
         entry != nullptr; entry = entry->mpNext) {
        // The additions to Lua's table library check their table argument as the library does.
        if (entry->mGroup == eScriptGroup_AdditionsToTheStandardTableLibrary) {
            continue;
        }
        const char* table = ScriptBindings::GetGroup(entry->mGroup).mTableName;
        const std::string signature = entry->mSignature;
        for (size_t position = 1; position <= signature.size(); ++position) {
            if (signature[position - 1] == 'a') {
                // A position that takes anything survives junk there.
                for (const char* value :
                     {"true", "{}", "print", "coroutine.create(print)", "forged", "0/0"}) {
                    const std::string answer = Call(CallText(entry->mName, table, position, value));
                    EXPECT_EQ(answer.rfind("ERROR", 0), std::string::npos)
                        << entry->mName << " argument " << position << " = " << value << ": " << answer;
                }
                EXPECT_EQ(lua_gettop(mpState), 0) << entry->mName;
                continue;
            }
            const auto wrong = kWrongKinds.find(signature[position - 1]);
            if (wrong == kWrongKinds.end()) {
                continue; // a boolean (Lua truth takes every value)
            }
            const int threads = ScriptThread::GetCount();
            const std::string missing = Call(CallText(entry->mName, table, position, "nil"));
            EXPECT_EQ(missing.rfind("ERROR", 0), std::string::npos) << entry->mName << ": " << missing;
            for (const std::string& value : wrong->second) {
                const std::string answer = Call(CallText(entry->mName, table, position, value));
                EXPECT_EQ(answer, missing) << entry->mName << " argument " << position << " = " << value;
                ++checked;
            }
            if (const auto forms = kTextForms.find(signature[position - 1]); forms != kTextForms.end()) {
                for (const std::string& value : forms->second) {
                    const std::string answer = Call(CallText(entry->mName, table, position, value));
                    EXPECT_EQ(answer.rfind("ERROR", 0), std::string::npos)
                        << entry->mName << " argument " << position << " = " << value << ": " << answer;
                }
            }
            EXPECT_EQ(ScriptThread::GetCount(), threads) << entry->mName;
            EXPECT_EQ(lua_gettop(mpState), 0) << entry->mName;
        }
        // Junk at every position past the typed ones is ignored as well.
        const std::string junk = Call(CallText(entry->mName, table, signature.size() + 1, "print, {}, 'x'"));
        EXPECT_EQ(junk.rfind("ERROR", 0), std::string::npos) << entry->mName << ": " << junk;
    }
    EXPECT_GT(checked, 200u);
    // The next frame runs, and the state still answers.
    Frame();
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Call("return 1 + 1"), "number:2");
}

TEST_F(ScriptArgumentsTest, EveryRegisteredFunctionIsDeclaredThroughTheKit) {
    std::set<std::string> declared;
    for (const ScriptArguments::SignatureEntry* entry = ScriptArguments::GetFirstSignature();
         entry != nullptr; entry = entry->mpNext) {
        EXPECT_TRUE(declared.insert(entry->mName).second) << entry->mName;
        // The record names the group the function is registered in.
        bool found = false;
        for (const ScriptBindingEntry* binding = ScriptBindings::GetGroup(entry->mGroup).mpFirst;
             binding != nullptr && !found; binding = binding->mpNext) {
            found = std::string(binding->mName) == entry->mName;
        }
        EXPECT_TRUE(found) << entry->mName;
    }
    for (int group = 0; group < eScriptGroup_Count; ++group) {
        for (const ScriptBindingEntry* binding =
                 ScriptBindings::GetGroup(static_cast<ScriptBindingGroupId>(group)).mpFirst;
             binding != nullptr; binding = binding->mpNext) {
            EXPECT_TRUE(declared.count(binding->mName) == 1) << binding->mName;
        }
    }
}

TEST(ScriptArgumentsConversionTest, IntegersSaturate) {
    struct Case {
        double mValue;
        int32_t mInt32;
        int64_t mInt64;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 0, 0},
        {1.9, 1, 1},
        {-1.9, -1, -1},
        {nan, 0, 0},
        {3e9, INT32_MAX, 3000000000},
        {-3e9, INT32_MIN, -3000000000},
        {infinity, INT32_MAX, INT64_MAX},
        {-infinity, INT32_MIN, INT64_MIN},
        {1e30, INT32_MAX, INT64_MAX},
        {2147483647.0, INT32_MAX, 2147483647},
        {-2147483648.0, INT32_MIN, -2147483648LL},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ScriptArguments::SaturateInt32(test.mValue), test.mInt32) << test.mValue;
        EXPECT_EQ(ScriptArguments::SaturateInt64(test.mValue), test.mInt64) << test.mValue;
    }
}

// A function of the test's own over the kit: reports what each reader saw.
int ReadAll(lua_State* state) {
    const ScriptArguments args(state, "nsbkt");
    const double number = args.Number(1, -1.0);
    const int32_t integer = args.Int(1, -1);
    const String text = args.Text(2);
    const bool flag = args.Bool(3, true);
    const bool hasKey = !args.Key(4).IsEmpty();
    const bool hasTable = args.Has(5);
    const int count = args.Count();
    args.Clear();
    // After Clear nothing reads as present.
    const bool presentAfterClear = args.Has(1);
    args.PushNumber(number);
    args.PushNumber(integer);
    args.PushText(text);
    args.PushBool(flag);
    args.PushBool(hasKey);
    args.PushBool(hasTable);
    args.PushNumber(count);
    args.PushBool(presentAfterClear);
    return 8;
}

TEST_F(ScriptArgumentsTest, ReadersGiveTheValueOrTheFallback) {
    lua_register(mpState, "ReadAll", &ReadAll);
    struct Case {
        const char* mCall;
        const char* mExpected;
    };
    const Case cases[] = {
        {"ReadAll(2.5, 'a', false, 'k', {})", "number:2.5 | number:2 | string:a | boolean:false | "
                                              "boolean:true | boolean:true | number:5 | boolean:false"},
        {"ReadAll('7', 8, nil, nil, nil)", "number:7 | number:7 | string:8 | boolean:true | boolean:false | "
                                           "boolean:false | number:5 | boolean:false"},
        {"ReadAll('x', {}, 0, print, 'y')", "number:-1 | number:-1 | string: | boolean:true | boolean:false "
                                            "| boolean:false | number:5 | boolean:false"},
        {"ReadAll()", "number:-1 | number:-1 | string: | boolean:true | boolean:false | boolean:false | "
                      "number:0 | boolean:false"},
        {"ReadAll(0/0, nil, nil, nil, nil, 'extra')",
         "number:nan | number:0 | string: | boolean:true | boolean:false | boolean:false | number:6 | "
         "boolean:false"},
    };
    for (const Case& test : cases) {
        std::string answer = Call(std::string("return ") + test.mCall);
        // NaN prints as nan or -nan depending on the C library.
        if (const size_t at = answer.find("-nan"); at != std::string::npos) {
            answer.replace(at, 4, "nan");
        }
        EXPECT_EQ(answer, test.mExpected) << test.mCall;
    }
}

class ScriptArgumentsSceneTest : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        OpenScene("room.scene", {"man"});
        Call("function Q(q) return string.format('%g %g %g %g', R(q.x), R(q.y), R(q.z), R(q.w)) end");
    }
};

// A vector or quaternion position reads text and numbers through the value's text form, as the
// script manager's conversions do; a function that asks for a vector value itself still does.
TEST_F(ScriptArgumentsSceneTest, VectorsAndQuaternionsReadTheirTextForms) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"AgentSetPos('man', '1,2,3') return F(AgentGetPos('man'))", "string:1 2 3"},
        {"AgentSetPos('man', '-1.5,0,2e1') return F(AgentGetPos('man'))", "string:-1.5 0 20"},
        // A single number is every component's text.
        {"AgentSetPos('man', 4) return F(AgentGetPos('man'))", "string:4 4 4"},
        {"AgentSetRotFromQuat('man', '0,0.7071068,0,0.7071068') return F(AgentGetRot('man')), "
         "Q(AgentGetQuat('man'))",
         "string:0 90 0 | string:0 0.71 0 0.71"},
        {"AgentSetRotFromQuat('man', {x = 0, y = 0, z = 0, w = 1}) AgentSetWorldRotFromQuat('man', "
         "'0,0,0.7071068,0.7071068') return Q(AgentGetQuat('man'))",
         "string:0 0 0.71 0.71"},
        {"return F(VectorAdd('1,2,3', Vec(1, 1, 1))), F(QuaternionGetForward('0,1,0,0'))",
         "string:2 3 4 | string:0 0 -1"},
        // In place: a text has no fields to assign, so nothing is written and nothing is raised.
        {"local t = {x = 1, y = 2, z = 3} VectorNegateInPlace(t) return F(t), select('#', "
         "VectorNegateInPlace('1,2,3'))",
         "string:-1 -2 -3 | number:0"},
        // Agent creation takes only a vector value as the position (a text is no vector there).
        {"return F(AgentGetPos(AgentCreate('made', 'class', '1,2,3')))", "string:0 0 0"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

} // namespace script_arguments_test
