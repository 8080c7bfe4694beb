// The container functions from scripts over an array and maps reached as script objects:
// reading by index (truncated) and by key name, writing in place (inside the array, at its end,
// never past it), removing, clearing with one modified callback per element, the owning set's
// modified mark, and the table library additions.
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Script/LUAFunction.h"
#include "Meta/PropertySets/PropertySet.h"

#include <string>

namespace lua_containers_test {

class LuaContainersTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        mArray.Push(10);
        mArray.Push(20);
        mArray.Push(30);
        mNames[String("alpha")] = 1.5f;
        mNames[String("beta")] = 2.5f;
        mSymbols[Symbol("alpha")] = 7;
        SetGlobal("arr", mArray);
        SetGlobal("names", mNames);
        SetGlobal("syms", mSymbols);
    }
    // The sets and containers outlive the state: TearDown shuts it down first.

    template <typename T>
    void SetGlobal(const char* name, T& value) {
        ScriptManager::PushReflectedValue(mpState, &value, GetMetaClassDescription<T>());
        lua_setglobal(mpState, name);
    }

    DCArray<int32_t> mArray;
    Map<String, float> mNames;
    Map<Symbol, int> mSymbols;
};

TEST_F(LuaContainersTest, Reading) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"return ContainerGetNumElements(arr), ContainerGetNumElements({}), ContainerGetNumElements(5)",
         "number:3 | number:0 | number:0"},
        {"return ContainerGetElement(arr, 0), ContainerGetElement(arr, 1.9)", "number:10 | number:20"},
        {"return ContainerGetElement(arr, 3), ContainerGetElement(arr, -1), ContainerGetElement(arr, 'x')",
         "nil: | nil: | nil:"},
        {"return ContainerGetElement(arr, 2, true)", "string:30"},
        {"return ContainerGetElement(names, 'beta'), ContainerGetElement(names, 'gamma')",
         "number:2.5 | nil:"},
        // A map keyed by Symbol: a string finds nothing.
        {"return ContainerGetElement(syms, 'alpha'), ContainerGetElement(syms, 0)", "nil: | number:7"},
        {"return ContainerGetElementName(arr, 1), ContainerGetElementName(names, 0)",
         "string:1 | string:alpha"},
        // An array names any index in decimal; a map index out of range and no container give "".
        {"return ContainerGetElementName(names, 5), ContainerGetElementName(arr, -1), "
         "ContainerGetElementName(arr, 9.7), ContainerGetElementName(nil, 0)",
         "string: | string:-1 | string:9 | string:"},
        {"return ContainerGetElement(nil, 0), ContainerGetElement(forgedless, 0)", "nil: | nil:"},
        // The index is required: missing or given as nil it reads as 0.
        {"return ContainerGetElement(arr), ContainerGetElement(arr, nil), ContainerGetElement(arr, nil, "
         "true)",
         "number:10 | number:10 | string:10"},
        {"return ContainerGetElementName(arr), ContainerGetElementName(arr, nil), "
         "ContainerGetElementName(names)",
         "string:0 | string:0 | string:alpha"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

TEST_F(LuaContainersTest, InsertingAndSetting) {
    Call("ContainerInsertElement(arr, 40)");
    EXPECT_EQ(mArray.GetSize(), 4);
    EXPECT_EQ(mArray[3], 40);
    // An index inside the array replaces; at its end appends.
    Call("ContainerInsertElement(arr, 11, 0) ContainerInsertElement(arr, 50, 4)");
    EXPECT_EQ(mArray.GetSize(), 5);
    EXPECT_EQ(mArray[0], 11);
    EXPECT_EQ(mArray[4], 50);
    // nil appends a default element.
    Call("ContainerInsertElement(arr, nil)");
    ASSERT_EQ(mArray.GetSize(), 6);
    EXPECT_EQ(mArray[5], 0);
    Call("ContainerSetElement(arr, 6, 70) ContainerSetElement(arr, 8, 90) ContainerSetElement(arr, 1, 21)");
    ASSERT_EQ(mArray.GetSize(), 7);
    EXPECT_EQ(mArray[6], 70);
    EXPECT_EQ(mArray[1], 21);
    // A value that does not convert changes nothing.
    Call("ContainerSetElement(arr, 1, true) ContainerInsertElement(arr, true)");
    EXPECT_EQ(mArray.GetSize(), 7);
    EXPECT_EQ(mArray[1], 21);
    // The set's index is required: given as nil it reads as 0 and replaces the first element.
    Call("ContainerSetElement(arr, nil, 12)");
    ASSERT_EQ(mArray.GetSize(), 7);
    EXPECT_EQ(mArray[0], 12);
    // Maps by key name.
    Call("ContainerSetElement(names, 'alpha', 9) ContainerInsertElement(names, 3, 'gamma')");
    EXPECT_EQ(mNames[String("alpha")], 9.0f);
    EXPECT_EQ(mNames.size(), 3u);
    EXPECT_EQ(mNames[String("gamma")], 3.0f);
}

TEST_F(LuaContainersTest, RemovingClearingAndTheOwnersMark) {
    PropertySet owner;
    ScriptManager::PushReflectedValue(mpState, &owner, GetMetaClassDescription<PropertySet>());
    lua_setglobal(mpState, "owner");
    owner.ClearPropertyFlags(0x100);
    Call("ContainerRemoveElement(arr, 9, owner)");
    EXPECT_EQ(mArray.GetSize(), 3);
    EXPECT_NE(owner.GetPropertyFlags() & 0x100, 0u); // marked whatever the outcome
    // A missing or nil index removes nothing (the reads and the set take it as 0).
    Call("ContainerRemoveElement(arr) ContainerRemoveElement(arr, nil)");
    EXPECT_EQ(mArray.GetSize(), 3);
    Call("ContainerRemoveElement(arr, 0) ContainerRemoveElement(names, 'beta') ContainerRemoveElement(names, "
         "'zeta')");
    EXPECT_EQ(mArray.GetSize(), 2);
    EXPECT_EQ(mArray[0], 20);
    EXPECT_EQ(mNames.size(), 1u);

    // One modified callback per removed element.
    Call("changes = 0 function onChange() changes = changes + 1 end");
    lua_getglobal(mpState, "onChange");
    ASSERT_TRUE(mArray.GetModifiedCallbacks().AddScriptCallback(mpState, -1));
    lua_pop(mpState, 1);
    mArray.Push(99);
    Call("ContainerClear(arr)");
    EXPECT_EQ(mArray.GetSize(), 0);
    EXPECT_EQ(Call("return changes"), "number:3");
}

TEST_F(LuaContainersTest, TableLibraryAdditions) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"return table.find({10, 20, 20}, 20)", "number:2"},
        {"return table.find({a = 'x'}, 'x'), table.find({}, 1)", "string:a | nil:"},
        {"return table.contains({}, 1), table.contains({1, 2}, 2)", "boolean:false | boolean:true"},
        {"return table.getn({1, 2, 3}), table.getn(setmetatable({}, {__len = function() return 9 end}))",
         "number:3 | number:0"},
        // No table: Lua's argument error, as the rest of the table library raises it.
        {"return table.find(5, 5)", "ERROR:[string \"return table.find(5, 5)\"]:1: bad argument #1 to "
                                    "'find' (table expected, got number)"},
        {"return table.contains('x', 'x')", "ERROR:[string \"return table.contains('x', 'x')\"]:1: bad "
                                            "argument #1 to 'contains' (table expected, got string)"},
        {"return table.getn()", "ERROR:[string \"return table.getn()\"]:1: bad argument #1 to 'getn' "
                                "(table expected, got no value)"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

} // namespace lua_containers_test
