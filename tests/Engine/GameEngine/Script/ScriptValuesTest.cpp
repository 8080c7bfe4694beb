// Engine values in scripts: the reflected conversions both ways, vectors and records, class-bound
// values, script objects (one table per object, the two ownership modes, destruction), the
// container and property-set metatables, and values a script forges.
#include "ScriptTestSupport.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Color.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace script_values_test {

using script_test::RunText;
using script_test::Value;

// Vec(x, y, z): a vector value, for the tests' scripts.
int MakeVector(lua_State* state) {
    ScriptManager::PushVector3(state, Vector3(static_cast<float>(lua_tonumberx(state, 1, nullptr)),
                                              static_cast<float>(lua_tonumberx(state, 2, nullptr)),
                                              static_cast<float>(lua_tonumberx(state, 3, nullptr))));
    return 1;
}

class ScriptValuesTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        lua_register(mpState, "Vec", &MakeVector);
    }

    // Pushes an engine value into the global name.
    template <typename T>
    ScriptObject* SetGlobal(const char* name, const T& value) {
        ScriptObject* pushed =
            ScriptManager::PushReflectedValue(mpState, &value, GetMetaClassDescription<T>());
        lua_setglobal(mpState, name);
        return pushed;
    }

    // Reads a global back into an engine value.
    template <typename T>
    bool GetGlobal(const char* name, T& out) {
        lua_getglobal(mpState, name);
        const bool converted =
            ScriptManager::ToReflectedValue(mpState, -1, &out, GetMetaClassDescription<T>());
        lua_pop(mpState, 1);
        return converted;
    }

    void FullCollect() { lua_gc(mpState, LUA_GCCOLLECT, 0); }

    lua_State* mpState = nullptr;
};

// Every row pushes one value of the expected Lua type and converts back to an equal value.
template <typename T>
void ExpectRoundTrip(ScriptValuesTest& test, lua_State* state, const T& value, const char* luaType) {
    SCOPED_TRACE(luaType);
    const int top = lua_gettop(state);
    ScriptManager::PushReflectedValue(state, &value, GetMetaClassDescription<T>());
    ASSERT_EQ(lua_gettop(state), top + 1);
    EXPECT_STREQ(luaL_typename(state, -1), luaType);
    T back{};
    EXPECT_TRUE(ScriptManager::ToReflectedValue(state, -1, &back, GetMetaClassDescription<T>()));
    EXPECT_TRUE(back == value);
    lua_settop(state, top);
    (void)test;
}

TEST_F(ScriptValuesTest, EveryValueRowRoundTrips) {
    ExpectRoundTrip(*this, mpState, int32_t{-123456}, "number");
    ExpectRoundTrip(*this, mpState, uint32_t{4000000}, "number");
    ExpectRoundTrip(*this, mpState, 2.5f, "number");
    ExpectRoundTrip(*this, mpState, true, "boolean");
    ExpectRoundTrip(*this, mpState, String("a text longer than the inline storage"), "string");
    ExpectRoundTrip(*this, mpState, Symbol("some name"), "userdata");
    ExpectRoundTrip(*this, mpState, Vector3(1.0f, -2.0f, 3.5f), "userdata");
    ExpectRoundTrip(*this, mpState, Vector2(4.0f, 5.0f), "table");
    ExpectRoundTrip(*this, mpState, Color(0.1f, 0.2f, 0.3f, 0.4f), "table");
    ExpectRoundTrip(*this, mpState, Polar(2.0f, 0.5f, -0.25f), "table");
    ExpectRoundTrip(*this, mpState, TRange<float>{1.0f, 9.0f}, "table");
    // Classes without a Lua form travel as class-bound copies.
    ExpectRoundTrip(*this, mpState, Quaternion(0.0f, 0.6f, 0.0f, 0.8f), "userdata");
    LocationInfo location;
    location.mAttachmentAgent = String("a rather long agent name");
    location.mAttachmentNode = Symbol("head");
    location.mInitialLocalTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    SetGlobal("loc", location);
    LocationInfo back;
    ASSERT_TRUE(GetGlobal("loc", back));
    EXPECT_EQ(back.mAttachmentAgent, location.mAttachmentAgent);
    EXPECT_EQ(back.mAttachmentNode, location.mAttachmentNode);
    EXPECT_EQ(back.mInitialLocalTransform.mTrans, location.mInitialLocalTransform.mTrans);
    EXPECT_EQ(Value("return loc.agent"), "a rather long agent name");
    EXPECT_EQ(Value("loc.position = {x = 7}; return loc.position.x + loc.position.y"), "7");
    EXPECT_EQ(Value("return loc.nothing"), "nil");
    // Null values and classes push nil.
    ScriptManager::PushReflectedValue(mpState, nullptr, GetMetaClassDescription<int32_t>());
    EXPECT_TRUE(lua_isnil(mpState, -1));
    lua_settop(mpState, 0);
}

TEST_F(ScriptValuesTest, ConversionsRefuseUnsuitableValues) {
    struct Case {
        const char* mpLua;
        std::function<bool()> mConvert;
    };
    const auto convert = [this](const char* lua, auto out) {
        RunText(std::string("probe = ") + lua);
        return GetGlobal("probe", out);
    };
    const Case cases[] = {
        {"true", [&] { return convert("true", float{}); }},
        {"'text'", [&] { return convert("'text'", LocationInfo()); }},
        {"function", [&] { return convert("print", String()); }},
        {"nil", [&] { return convert("nil", String()); }},
        {"Quaternion from Vector3", [&] { return convert("3", Quaternion()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpLua);
        EXPECT_FALSE(c.mConvert());
    }
    // Numbers become texts; an integer property takes a truncated number.
    String text;
    RunText("probe = 12");
    ASSERT_TRUE(GetGlobal("probe", text));
    EXPECT_EQ(text, String("12"));
    int32_t truncated = 0;
    RunText("probe = -7.9");
    ASSERT_TRUE(GetGlobal("probe", truncated));
    EXPECT_EQ(truncated, -7);
}

TEST_F(ScriptValuesTest, VectorOperators) {
    EXPECT_EQ(Value("return Vec(0,0,0) == Vec(0,0,0.00009)"), "true");
    EXPECT_EQ(Value("return Vec(0,0,0) == Vec(0,0,0.0002)"), "false");
    EXPECT_EQ(Value("return Vec(1,2,3) * Vec(4,5,6)"), "32");
    EXPECT_EQ(Value("local v = 2 * Vec(1,2,3) return v.x + v.y + v.z"), "12");
    EXPECT_EQ(Value("local v = Vec(1,2,3) * 2 return v.z"), "6");
    EXPECT_EQ(Value("local v = -Vec(1,2,3) return v.y"), "-2");
    EXPECT_EQ(Value("local v = Vec(1,2,3) + {x = 1} return v.x"), "2");
    EXPECT_EQ(Value("local v = Vec(1,2,3) - '1,1,1' return v.z"), "2");
    EXPECT_EQ(Value("local v = Vec(1,2,3) v.y = 'no' return v.y"), "0");
    EXPECT_EQ(Value("return Vec(1,2,3).w"), "nil");
    EXPECT_EQ(Value("return tostring(Vec(1,2,3))"), "1.000000,2.000000,3.000000");
    // A missing operand is an argument error naming the expected type.
    const std::vector<std::string> error =
        RunText("local ok, e = pcall(function() return Vec(1,2,3) + true end) return e");
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.front().find("Vector3 expected, got boolean"), std::string::npos) << error.front();
}

TEST_F(ScriptValuesTest, AReadOfATableAsAVectorReplacesTheArgument) {
    lua_newtable(mpState);
    lua_pushnumber(mpState, 1);
    lua_setfield(mpState, -2, "x");
    const float* first = ScriptManager::ToVectorPointer(mpState, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ScriptManager::IsVectorUserdata(mpState, 1));
    EXPECT_EQ(ScriptManager::ToVectorPointer(mpState, 1), first);
    EXPECT_EQ(first[0], 1.0f);
    EXPECT_EQ(first[1], 0.0f);
    lua_settop(mpState, 0);
}

TEST_F(ScriptValuesTest, SymbolsAndIds) {
    lua_pushnumber(mpState, 12);
    EXPECT_EQ(ScriptManager::ToSymbol(mpState, -1), Symbol("12"));
    lua_pushnil(mpState);
    EXPECT_EQ(ScriptManager::ToSymbol(mpState, -1), Symbol());
    lua_settop(mpState, 0);
    SetGlobal("sym", Symbol("door"));
    Symbol joined;
    RunText("joined = sym .. '_open'");
    ASSERT_TRUE(GetGlobal("joined", joined));
    EXPECT_EQ(joined, Symbol("door_open"));
    EXPECT_EQ(Value("return pcall(function() return 'x' .. sym end)"), "false");
    ScriptManager::PushDlgID(mpState, 18446744073709551615ull);
    uint64_t id = 0;
    Symbol symbol;
    ScriptManager::ToDlgIDOrSymbol(mpState, -1, id, symbol);
    EXPECT_EQ(id, 18446744073709551615ull);
    EXPECT_EQ(symbol, Symbol());
    lua_settop(mpState, 0);
    // Every "dlg_id: " is taken out, not only the leading one, before the digits are read.
    struct IdText {
        const char* mText;
        uint64_t mId;
    };
    const IdText idTexts[] = {
        {"dlg_id: 42", 42}, {"dlg_id: dlg_id: 5", 5}, {"dlg_id: 1dlg_id: 2", 12},
        {"dlg_id: 7x9", 7}, {"dlg_id: ", 0},          {"dlg_id: dlg_id 3", 0},
    };
    for (const IdText& test : idTexts) {
        lua_pushstring(mpState, test.mText);
        uint64_t read = 99;
        Symbol name;
        ScriptManager::ToDlgIDOrSymbol(mpState, -1, read, name);
        EXPECT_EQ(read, test.mId) << test.mText;
        EXPECT_EQ(name, Symbol()) << test.mText;
        lua_settop(mpState, 0);
    }
    lua_pushnumber(mpState, 3.5);
    EXPECT_EQ(ScriptManager::ToEnumFromIndex(mpState, -1), 4);
    lua_pushnumber(mpState, -1);
    EXPECT_EQ(ScriptManager::ToEnumFromIndex(mpState, -1), 0);
    lua_settop(mpState, 0);
}

TEST_F(ScriptValuesTest, ArrayContainerThroughItsTable) {
    auto array = std::make_unique<DCArray<float>>();
    array->Push(1.5f);
    array->Push(2.5f);
    ScriptObject* first = SetGlobal("c", *array);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(
        ScriptManager::PushReflectedValue(mpState, array.get(), GetMetaClassDescription<DCArray<float>>()),
        first);
    lua_setglobal(mpState, "again");
    EXPECT_EQ(Value("return c == again"), "true");
    EXPECT_EQ(Value("return type(c.size)"), "function");
    EXPECT_EQ(Value("return c:size()"), "2");
    EXPECT_EQ(Value("return c[0]"), "1.5");
    EXPECT_EQ(Value("return c[-1]"), "nil");
    EXPECT_EQ(Value("return c[2]"), "nil");
    EXPECT_EQ(Value("return c['key']"), "nil");
    EXPECT_EQ(Value("return c:insert(7)"), "7");
    EXPECT_EQ(Value("return c:insert(true)"), "nil");
    EXPECT_EQ(array->GetSize(), 3);
    EXPECT_EQ(Value("local s = 0 for v in c:iterator() do s = s + v end return s"), "11");
    EXPECT_EQ(Value("c.field = 1 return rawget(c, 'field')"), "nil");
    EXPECT_NE(Value("return tostring(c)").find('"'), std::string::npos);

    // The engine destroys the container while the script holds its table.
    array.reset();
    EXPECT_EQ(Value("return rawget(c, '__ScriptObject')"), "nil");
    lua_getglobal(mpState, "c");
    EXPECT_EQ(ScriptManager::ToScriptObject(mpState, -1), nullptr);
    lua_settop(mpState, 0);
    EXPECT_EQ(Value("return c:size()"), "<none>");
    EXPECT_EQ(Value("return c[0]"), "nil");
}

TEST_F(ScriptValuesTest, KeyedContainerLookupsAndIteration) {
    Map<String, int32_t> map;
    map[String("alpha")] = 1;
    map[String("beta")] = 2;
    SetGlobal("m", map);
    EXPECT_EQ(Value("return m['beta']"), "2");
    EXPECT_EQ(Value("return m['gamma']"), "nil");
    EXPECT_EQ(Value("local t = '' for k, v in m:iterator() do t = t .. k .. v end return t"), "alpha1beta2");
    EXPECT_EQ(Value("return m:insert('gamma', 3)"), "3");
    EXPECT_EQ(map.size(), 3);
    // Keys that are not texts are not compared with texts.
    Map<int32_t, int32_t> numbers;
    numbers[5] = 50;
    SetGlobal("n", numbers);
    EXPECT_EQ(Value("return n['5']"), "nil");
    EXPECT_EQ(Value("return n[0]"), "50");
    RunText("m = nil n = nil");
}

TEST_F(ScriptValuesTest, ACollectedContainerTableLeavesNoScriptObject) {
    DCArray<int32_t> array;
    array.Push(4);
    const int32_t before = ScriptObject::GetCollectedCount();
    SetGlobal("c", array);
    EXPECT_EQ(ScriptObject::GetCollectedCount(), before + 1);
    RunText("c = nil");
    FullCollect();
    EXPECT_EQ(ScriptObject::GetCollectedCount(), before);
    EXPECT_EQ(ScriptManager::FindScriptObject(&array), nullptr);
    EXPECT_FALSE(array.HasScriptObject());
    // Reading it again makes a new table.
    SetGlobal("c", array);
    EXPECT_EQ(Value("return c[0]"), "4");
    RunText("c = nil");
    FullCollect();
}

TEST_F(ScriptValuesTest, PropertySetThroughItsTable) {
    PropertySet parent;
    parent.SetKeyValue<float>(Symbol("speed"), 3.0f);
    parent.SetKeyValue<String>(Symbol("name"), String("runner"));
    PropertySet set;
    set.SetKeyValue<int32_t>(Symbol("count"), 2);
    Handle<PropertySet> parentHandle;
    parent.GetHandle(parentHandle);
    ASSERT_TRUE(set.AddParent(parentHandle, false, false, false, false));
    SetGlobal("props", set);
    EXPECT_EQ(Value("return props.speed"), "3");
    EXPECT_EQ(Value("return props.count"), "2");
    EXPECT_EQ(Value("return props.missing"), "nil");
    // A key only the parent has is created in the child; the parent keeps its value.
    RunText("props.speed = 5");
    ASSERT_NE(set.GetKeyValue<float>(Symbol("speed"), false), nullptr);
    EXPECT_EQ(*set.GetKeyValue<float>(Symbol("speed"), false), 5.0f);
    EXPECT_EQ(*parent.GetKeyValue<float>(Symbol("speed"), false), 3.0f);
    // nil changes nothing; a table that is no script object stores the default value.
    RunText("props.count = nil");
    EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("count"), false), 2);
    RunText("props.speed = {}");
    EXPECT_EQ(*set.GetKeyValue<float>(Symbol("speed"), false), 0.0f);
    // No key is created and nothing lands in the table.
    RunText("props.newkey = 1");
    EXPECT_EQ(set.GetKeyValue<int32_t>(Symbol("newkey"), true), nullptr);
    EXPECT_EQ(Value("return rawget(props, 'newkey')"), "nil");
}

TEST_F(ScriptValuesTest, ADestroyedSetsTableTurnsPlain) {
    auto set = std::make_unique<PropertySet>();
    set->SetKeyValue<float>(Symbol("speed"), 3.0f);
    SetGlobal("props", *set);
    EXPECT_NE(Value("return tostring(props)"), "");
    set.reset();
    EXPECT_EQ(Value("return rawget(props, '__ScriptObject')"), "nil");
    EXPECT_EQ(Value("return props.speed"), "nil");
    EXPECT_EQ(Value("props.speed = 4 return rawget(props, 'speed')"), "nil");
}

// Values a script forges convert to nothing and harm nothing (run under ASan).
TEST_F(ScriptValuesTest, ForgedValuesDoNothingHarmful) {
    DCArray<int32_t> array;
    array.Push(1);
    SetGlobal("c", array);
    SetGlobal("sym", Symbol("forged"));
    const char* forgeries[] = {
        // A planted field holding another userdata.
        "t = {__ScriptObject = sym}",
        "t = {__ScriptObject = Vec(1,2,3)}",
        // The container's own userdata copied into another table is still the container's...
        "t = {__ScriptObject = rawget(c, '__ScriptObject')}",
        // ...but a Symbol given the collected-object metatable and finalised is nothing.
        ("local u = rawget(c, '__ScriptObject') local mt = debug.getmetatable(u) "
         "t = {__ScriptObject = sym} debug.setmetatable(sym, mt) mt.__gc(sym)"),
        // Metamethods called with the wrong arguments.
        "local mt = debug.getmetatable(c) mt.__index(sym, 0) mt.__index({}, 'size') mt.__tostring(5)",
        // A Symbol given the vector metatable is not a vector (sizes differ).
        "debug.setmetatable(sym, debug.getmetatable(Vec(0,0,0))) t = {v = sym + Vec(1,1,1)}",
    };
    for (const char* forgery : forgeries) {
        SCOPED_TRACE(forgery);
        RunText(std::string("pcall(function() ") + forgery + " end)");
        lua_getglobal(mpState, "t");
        ScriptObject* converted = ScriptManager::ToScriptObject(mpState, -1);
        lua_pop(mpState, 1);
        EXPECT_TRUE(converted == nullptr || converted == ScriptManager::FindScriptObject(&array));
    }
    // A class-bound value's "__gc" called by a script destroys the value once, and the
    // userdata no longer converts.
    SetGlobal("q", LocationInfo());
    RunText("local mt = debug.getmetatable(q) mt.__gc(q) mt.__gc(q) mt.__gc(sym)");
    LocationInfo out;
    EXPECT_FALSE(GetGlobal("q", out));
    // The iterator's "__gc" on another userdata, then twice on its own.
    RunText("local it = c:iterator() local _, u = debug.getupvalue(it, 2) local mt = debug.getmetatable(u) "
            "mt.__gc(sym) mt.__gc(u) mt.__gc(u) it()");
    EXPECT_EQ(Value("return c[0]"), "1");
    RunText("c = nil t = nil q = nil");
    FullCollect();
}

TEST_F(ScriptValuesTest, ShutdownEndsEveryScriptObject) {
    DCArray<int32_t> array;
    PropertySet set;
    SetGlobal("c", array);
    SetGlobal("props", set);
    EXPECT_GT(ScriptObject::GetMapCount(), 0);
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptObject::GetEngineOwnedCount(), 0);
    EXPECT_EQ(ScriptObject::GetCollectedCount(), 0);
    EXPECT_EQ(ScriptObject::GetMapCount(), 0);
    EXPECT_FALSE(array.HasScriptObject());
}

} // namespace script_values_test

namespace script_values_test {

TEST_F(ScriptValuesTest, ToHandleNamesResourcesOfTheAskedClassOnly) {
    ASSERT_TRUE(HandleObjectCache::CreateTable());
    auto cache = std::make_unique<HandleObjectCache>();
    MetaClassDescription* setClass = GetMetaClassDescription<PropertySet>();
    ASSERT_NE(setClass->mpExtension, nullptr);
    const std::string withExtension = std::string("thing.") + setClass->mpExtension;
    const auto toHandle = [&](const std::string& lua) {
        RunText("probe = " + lua);
        lua_getglobal(mpState, "probe");
        HandleBase handle = ScriptManager::ToHandle(mpState, -1, setClass);
        lua_pop(mpState, 1);
        return handle;
    };
    {
        HandleBase named = toHandle("'" + withExtension + "'");
        ASSERT_FALSE(named.IsEmpty());
        EXPECT_EQ(*named.GetObjectName(), Symbol(withExtension.c_str()));
        // Without extension the class's is added: the same entry.
        HandleBase bare = toHandle("'thing'");
        EXPECT_EQ(bare.GetHandleObjectInfo(), named.GetHandleObjectInfo());
        // Another class's extension, and values that name nothing, give the empty handle.
        EXPECT_TRUE(toHandle("'thing.unknownextension'").IsEmpty());
        EXPECT_TRUE(toHandle("true").IsEmpty());
        EXPECT_TRUE(toHandle("{}").IsEmpty());
    }
    {
        // A script object of a set's entry gives that entry; a container's gives nothing.
        PropertySet set;
        SetGlobal("props", set);
        lua_getglobal(mpState, "props");
        HandleBase entry = ScriptManager::ToHandle(mpState, -1, setClass);
        lua_pop(mpState, 1);
        EXPECT_EQ(entry.GetHandleObjectInfo(), set.GetHandleInfo());
        DCArray<int32_t> array;
        SetGlobal("c", array);
        lua_getglobal(mpState, "c");
        EXPECT_TRUE(ScriptManager::ToHandle(mpState, -1, setClass).IsEmpty());
        lua_pop(mpState, 1);
        RunText("props = nil c = nil probe = nil");
        ScriptManager::Shutdown();
    }
    cache.reset();
    HandleObjectCache::DestroyTable();
}

// Resource handles whose class follows from the name: plain names by their extension, memory
// objects only when cached, other schemes only when their location holds the file, Symbol
// values through the location that holds them, and script objects of resource entries.
TEST_F(ScriptValuesTest, ToResourceHandleTakesTheClassFromTheName) {
    ASSERT_TRUE(HandleObjectCache::CreateTable());
    auto cache = std::make_unique<HandleObjectCache>();
    MetaClassDescription* setClass = GetMetaClassDescription<PropertySet>();
    ASSERT_NE(setClass->mpExtension, nullptr);
    const std::string extension = setClass->mpExtension;
    WriteFile("held." + extension, script_test::ToBytes("bytes"));
    const auto fromText = [&](const std::string& lua) {
        RunText("probe = " + lua);
        lua_getglobal(mpState, "probe");
        HandleBase handle = ScriptManager::ToResourceHandle(mpState, -1);
        lua_pop(mpState, 1);
        return handle;
    };
    const auto fromSymbol = [&](const std::string& name) {
        ScriptManager::PushSymbol(mpState, Symbol(name.c_str()));
        HandleBase handle = ScriptManager::ToResourceHandle(mpState, -1);
        lua_pop(mpState, 1);
        return handle;
    };
    {
        // A plain name: the class its extension names, whether or not a file exists.
        HandleBase named = fromText("'thing." + extension + "'");
        ASSERT_FALSE(named.IsEmpty());
        EXPECT_EQ(named.GetHandleObjectInfo()->GetTypeDescription(), setClass);
        EXPECT_EQ(*named.GetObjectName(), Symbol(("thing." + extension).c_str()));
        EXPECT_EQ(fromText("'thing." + extension + "'").GetHandleObjectInfo(), named.GetHandleObjectInfo());
        // No extension, an extension no class owns, a number, other values: nothing.
        for (const char* nothing : {"'thing'", "'thing.unknownextension'", "12", "''", "true", "{}", "nil"}) {
            EXPECT_TRUE(fromText(nothing).IsEmpty()) << nothing;
        }

        // A memory object's address finds only an entry already in the cache.
        const std::string memory = "cvcache:memory." + extension;
        EXPECT_TRUE(fromText("'" + memory + "'").IsEmpty());
        ResourceAddress address;
        address.InitFromString(String(memory.c_str()));
        HandleBase cached = cache->GetHandle(address, setClass);
        ASSERT_FALSE(cached.IsEmpty());
        EXPECT_EQ(fromText("'" + memory + "'").GetHandleObjectInfo(), cached.GetHandleObjectInfo());

        // Another scheme: only a file the location holds.
        const std::string location = "logical:" + mLocationName;
        HandleBase held = fromText("'" + location + "held." + extension + "'");
        ASSERT_FALSE(held.IsEmpty());
        EXPECT_EQ(held.GetHandleObjectInfo()->GetTypeDescription(), setClass);
        EXPECT_TRUE(fromText("'" + location + "missing." + extension + "'").IsEmpty());
        EXPECT_TRUE(fromText("'logical:<NoSuchLocation>/held." + extension + "'").IsEmpty());

        // A Symbol value: the location holding it gives the class; without one, only a cached
        // entry.
        HandleBase bySymbol = fromSymbol("held." + extension);
        ASSERT_FALSE(bySymbol.IsEmpty());
        EXPECT_EQ(bySymbol.GetHandleObjectInfo()->GetTypeDescription(), setClass);
        EXPECT_EQ(*bySymbol.GetObjectName(), Symbol(("held." + extension).c_str()));
        EXPECT_TRUE(fromSymbol("nowhere." + extension).IsEmpty());
    }
    {
        // The script object of a resource entry gives that entry; a container's gives nothing.
        PropertySet set;
        SetGlobal("props", set);
        lua_getglobal(mpState, "props");
        HandleBase entry = ScriptManager::ToResourceHandle(mpState, -1);
        lua_pop(mpState, 1);
        EXPECT_EQ(entry.GetHandleObjectInfo(), set.GetHandleInfo());
        DCArray<int32_t> array;
        SetGlobal("c", array);
        lua_getglobal(mpState, "c");
        EXPECT_TRUE(ScriptManager::ToResourceHandle(mpState, -1).IsEmpty());
        lua_pop(mpState, 1);
        RunText("props = nil c = nil probe = nil");
        ScriptManager::Shutdown();
    }
    cache.reset();
    HandleObjectCache::DestroyTable();
}

TEST_F(ScriptValuesTest, ArgumentReportsAreEmptyAndKeysInterned) {
    EXPECT_TRUE(ScriptManager::GetArgumentDescription(mpState).empty());
    EXPECT_TRUE(ScriptManager::GetCurrentArgumentDescription().empty());
    lua_rawgeti(mpState, LUA_REGISTRYINDEX, ScriptManager::GetKeyRefY());
    EXPECT_STREQ(lua_tolstring(mpState, -1, nullptr), "y");
    lua_pop(mpState, 1);
    const int32_t before = ScriptManager::GetScriptObjectCount();
    DCArray<int32_t> array;
    SetGlobal("c", array);
    EXPECT_EQ(ScriptManager::GetScriptObjectCount(), before + 1);
    EXPECT_GE(ScriptManager::GetScriptObjectCapacity(), ScriptManager::GetScriptObjectCount());
    RunText("c = nil");
    lua_gc(mpState, LUA_GCCOLLECT, 0);
}

} // namespace script_values_test
