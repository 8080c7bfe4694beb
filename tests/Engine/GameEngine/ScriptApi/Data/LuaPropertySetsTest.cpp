// The property-set functions from scripts: writes that never create keys, writes to inherited
// keys that shadow the parent, the modified mark, key creation by type name, key listings in
// hash order, where a key is defined and where its value comes from, parents ("globals") and
// their order, imports, and script key callbacks run in the frame's callback pass or called on
// a key without a value.
#include "Containers/Templates/Set.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Script/LUAPropertyKeyCallback.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include <memory>
#include <string>
#include <vector>

namespace lua_property_sets_test {

constexpr uint32_t kModified = 0x100;

class LuaPropertySetsTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        mParent.SetKeyValue<float>(Symbol("speed"), 3.0f);
        mParent.SetKeyValue<bool>(Symbol("brave"), false);
        mParent.SetKeyValue<int32_t>(Symbol("shared"), 10);
        mOther.SetKeyValue<int32_t>(Symbol("shared"), 20);
        mOther.SetKeyValue<int32_t>(Symbol("other"), 1);
        mSet.SetKeyValue<int32_t>(Symbol("count"), 2);
        Name(mSet, "a.prop");
        Name(mParent, "p1.prop");
        Name(mOther, "p2.prop");
        SetGlobal("A", mSet);
        SetGlobal("P1", mParent);
        SetGlobal("P2", mOther);
    }
    // The sets and containers outlive the state: TearDown shuts it down first.

    // Gives a set a named (uncached) handle record, as sets loaded from files have.
    void Name(PropertySet& set, const char* name) {
        mNames.push_back(HandleObjectCache::CreateUncachedInfo(
            Symbol(name), &set, GetMetaClassDescription<PropertySet>(), false));
        set.SetHandleInfo(mNames.back().GetHandleObjectInfo());
    }
    void SetGlobal(const char* name, PropertySet& set) {
        ScriptManager::PushReflectedValue(mpState, &set, GetMetaClassDescription<PropertySet>());
        lua_setglobal(mpState, name);
    }
    Handle<PropertySet> HandleOf(PropertySet& set) {
        Handle<PropertySet> handle;
        set.GetHandle(handle);
        return handle;
    }

    // Declared first: the records outlive the sets that refer to them.
    std::vector<HandleBase> mNames;
    PropertySet mParent;
    PropertySet mOther;
    PropertySet mSet;
};

TEST_F(LuaPropertySetsTest, WritesNeverCreateKeysAndShadowInheritedOnes) {
    ASSERT_EQ(Call("PropertyAddGlobal(A, P1)"), "");
    // Absent everywhere: nothing is created.
    EXPECT_EQ(Call("PropertySet(A, 'ghost', 1) return PropertyExists(A, 'ghost')"), "boolean:false");
    // Inherited: the write lands in A, the parent keeps its value.
    EXPECT_EQ(Call("PropertySet(A, 'speed', 7) return PropertyGet(A, 'speed'), PropertyGet(P1, 'speed')"),
              "number:7 | number:3");
    EXPECT_EQ(Call("return PropertyIsLocal(A, 'speed'), PropertyIsLocal(A, 'brave')"),
              "boolean:true | boolean:false");
    // Where the value comes from versus where the key is defined.
    EXPECT_EQ(Call("return PropertyGet(PropertyGetValuePropertySet(A, 'speed'), 'count')"), "number:2");
    EXPECT_EQ(Call("return PropertyGet(PropertyGetKeyPropertySet(A, 'speed'), 'count')"), "nil:");
    EXPECT_EQ(Call("return PropertyGetKeyPropertySet(A, 'ghost'), PropertyGetValuePropertySet(nil, 'speed')"),
              "nil: | nil:");
}

TEST_F(LuaPropertySetsTest, ValuesConvertOnlyToTheKeysClass) {
    ASSERT_EQ(Call("PropertyAddGlobal(A, P1)"), "");
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"PropertySet(A, 'brave', 1) return PropertyGet(A, 'brave')", "boolean:false"},
        {"PropertySet(A, 'brave', true) return PropertyGet(A, 'brave')", "boolean:true"},
        {"PropertySet(A, 'count', nil) return PropertyGet(A, 'count')", "number:2"},
        {"PropertySet(A, 'count', '5') return PropertyGet(A, 'count')", "number:5"},
        // Wrong kinds of set or key read as missing.
        {"PropertySet(true, 'count', 9) PropertySet(A, {}, 9) return PropertyGet(A, 'count')", "number:5"},
        {"return PropertyGet(A, print), PropertyGet(print, 'count'), PropertyExists(5, 'count')",
         "nil: | nil: | boolean:false"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

TEST_F(LuaPropertySetsTest, TheModifiedMark) {
    mSet.ClearPropertyFlags(kModified);
    Call("PropertySet(A, 'count', nil)");
    EXPECT_NE(mSet.GetPropertyFlags() & kModified, 0u); // nil marks, changes nothing
    mSet.ClearPropertyFlags(kModified);
    Call("PropertyDontSaveInSaveGames(A) PropertySet(A, 'count', 4)");
    EXPECT_EQ(mSet.GetPropertyFlags() & kModified, 0u);
    EXPECT_NE(mSet.GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames, 0u);
    EXPECT_EQ(Call("return PropertyGet(A, 'count'), PropertySetIsRuntime(A)"), "number:4 | nil:");
    mSet.SetPropertyFlags(PropertySet::ePropFlag_Runtime);
    EXPECT_EQ(Call("return type(PropertySetIsRuntime(A))"), "string:table");
}

TEST_F(LuaPropertySetsTest, CreatingKeysByTypeName) {
    Call("PropertyCreate(A, 'n', 'int') PropertyCreate(A, 'f', 'float', 2.5) PropertyCreate(A, 'x', "
         "'nosuchtype', 1)");
    EXPECT_EQ(mSet.GetKeyMetaClassDescription(Symbol("n")), GetMetaClassDescription<int32_t>());
    EXPECT_EQ(Call("return PropertyGet(A, 'n'), PropertyGet(A, 'f'), PropertyExists(A, 'x')"),
              "number:0 | number:2.5 | boolean:false");
    // An existing key keeps its value, unless a value is given.
    EXPECT_EQ(Call("PropertyCreate(A, 'count', 'int32') return PropertyGet(A, 'count')"), "number:2");
    EXPECT_EQ(Call("PropertyCreate(A, 'count', 'int32', 8) return PropertyGet(A, 'count')"), "number:8");
    // A value given as nil is written as PropertySet writes it: the key keeps its value and the
    // set is marked modified. Without a value nothing is written and nothing marked.
    mSet.ClearPropertyFlags(kModified);
    Call("PropertyCreate(A, 'count', 'int32')");
    EXPECT_EQ(mSet.GetPropertyFlags() & kModified, 0u);
    EXPECT_EQ(Call("PropertyCreate(A, 'count', 'int32', nil) return PropertyGet(A, 'count')"), "number:8");
    EXPECT_NE(mSet.GetPropertyFlags() & kModified, 0u);
    EXPECT_EQ(Call("return PropertyIsContainer(A, 'count'), PropertyIsContainer(nil, 'count')"),
              "boolean:false | boolean:false");
    EXPECT_EQ(Call("return type(PropertyGetKeyType(A, 'count')), PropertyGetKeyType(A, 'ghost')"),
              "string:userdata | nil:");
}

// A set whose keys are created in another one (an agent's properties creating in its runtime
// properties): a key that set already holds keeps its class and value.
TEST_F(LuaPropertySetsTest, CreatingKeysThroughTheKeyCreationTarget) {
    mSet.SetKeyTarget(HandleOf(mOther));
    Call("PropertyAddGlobal(A, P2) PropertyCreate(A, 'other', 'float') PropertyCreate(A, 'fresh', 'bool')");
    EXPECT_EQ(mOther.GetKeyMetaClassDescription(Symbol("other")), GetMetaClassDescription<int32_t>());
    EXPECT_EQ(Call("return PropertyGet(P2, 'other'), PropertyExists(P2, 'fresh'), PropertyExists(A, 'fresh', "
                   "false)"),
              "number:1 | boolean:true | boolean:false");
    EXPECT_EQ(Call("PropertyCreate(A, 'other', 'int32', 6) return PropertyGet(P2, 'other')"), "number:6");
    mSet.SetKeyTarget(Handle<PropertySet>());
}

TEST_F(LuaPropertySetsTest, KeyListingsAndCounts) {
    Call("PropertyAddGlobal(A, P1) PropertySet(A, 'shared', 3)");
    // Three parent keys, one repeated locally, plus A's own: each listed once, by hash (the
    // count with parents counts each set's keys).
    EXPECT_EQ(Call("return #PropertyGetKeys(A), #PropertyKeys(A), #PropertyGetKeys(A, false)"),
              "number:4 | number:4 | number:2");
    // A given flag is read by Lua's truth: nil is false like false, only a missing one is true.
    EXPECT_EQ(Call("return #PropertyGetKeys(A, nil), PropertyExists(A, 'speed'), PropertyExists(A, "
                   "'speed', nil), PropertyExists(A, 'speed', 0)"),
              "number:2 | boolean:true | boolean:false | boolean:true");
    Call("keys = PropertyGetKeys(A)");
    lua_getglobal(mpState, "keys");
    uint64_t previous = 0;
    for (lua_Integer index = 1; index <= 4; ++index) {
        lua_rawgeti(mpState, -1, index);
        const uint64_t hash = ScriptManager::ToSymbol(mpState, -1).GetCRC();
        EXPECT_LT(previous, hash) << index;
        previous = hash;
        lua_pop(mpState, 1);
    }
    lua_pop(mpState, 1);
    EXPECT_EQ(Call("return PropertyNumKeys(A), PropertyNumKeys(A, true), PropertyNumKeys('nothere')"),
              "number:2 | number:5 | nil:");
    EXPECT_EQ(Call("return PropertyGetKeys(nil)"), "nil:");
}

TEST_F(LuaPropertySetsTest, MakingKeysLocal) {
    Call("PropertyAddGlobal(A, P1)");
    EXPECT_EQ(Call("return PropertyMakeLocal(A, 'count')"), "boolean:false");
    EXPECT_EQ(Call("return PropertyMakeLocal(A, 'speed'), PropertyMakeLocal(A, 'speed')"),
              "boolean:true | boolean:false");
    EXPECT_EQ(Call("return PropertyMakeLocal(A, 'ghost'), PropertyMakeLocal(nil, 'speed')"),
              "boolean:false | boolean:false");
    ASSERT_NE(mSet.GetKeyValue<float>(Symbol("speed"), false), nullptr);
}

TEST_F(LuaPropertySetsTest, ParentsAndTheirOrder) {
    Call("PropertyAddGlobal(A, P1) PropertyAddGlobal(A, P1) PropertyAddGlobal(A, P2)");
    EXPECT_EQ(mSet.GetParentList().GetSize(), 2u);
    EXPECT_EQ(Call("return PropertyGet(A, 'shared')"), "number:10");
    Call("PropertyMoveGlobalToFront(A, P2)");
    EXPECT_EQ(Call("return PropertyGet(A, 'shared')"), "number:20");
    EXPECT_EQ(Call("return PropertyHasGlobal(A, P1), PropertyHasGlobal(P1, A), PropertyHasGlobal(nil, P1)"),
              "boolean:true | boolean:false | boolean:false");
    EXPECT_EQ(Call("return #PropertyGetGlobals(A), select('#', PropertyGetGlobals(nil))"),
              "number:2 | number:0");
    // Cycles are refused: a set is never its own ancestor.
    Call("PropertyAddGlobal(A, A) PropertyAddGlobal(P1, A)");
    EXPECT_EQ(mSet.GetParentList().GetSize(), 2u);
    EXPECT_EQ(mParent.GetParentList().GetSize(), 0u);
    // A grandparent that is already an ancestor is not added again.
    PropertySet grand;
    Name(grand, "g.prop");
    grand.SetKeyValue<int32_t>(Symbol("old"), 1);
    SetGlobal("G", grand);
    Call("PropertyAddGlobal(P1, G) PropertyAddGlobal(A, G)");
    EXPECT_EQ(mSet.GetParentList().GetSize(), 2u);
    // The search-the-parents flag reads by Lua's truth once given: nil asks the direct parents.
    EXPECT_EQ(
        Call("return PropertyHasGlobal(A, G), PropertyHasGlobal(A, G, nil), PropertyHasGlobal(A, G, 0)"),
        "boolean:true | boolean:false | boolean:true");
    Call("PropertyClearGlobals(A)");
    EXPECT_EQ(mSet.GetParentList().GetSize(), 0u);
    Call("PropertyRemoveGlobal(P1, G)");
}

TEST_F(LuaPropertySetsTest, RemovingAParentDropsOrKeepsTheOverrides) {
    for (const char* mode : {"", ", 2", ", 1"}) {
        Call("PropertyAddGlobal(A, P1) PropertySet(A, 'speed', 9)");
        ASSERT_EQ(Call("return PropertyIsLocal(A, 'speed')"), "boolean:true");
        Call(std::string("PropertyRemoveGlobal(A, P1") + mode + ")");
        EXPECT_EQ(Call("return PropertyHasGlobal(A, P1), PropertyExists(A, 'speed')"),
                  std::string("boolean:false | boolean:") + (std::string(mode) == ", 1" ? "true" : "false"))
            << mode;
        Call("PropertyRemove(A, 'speed')");
    }
}

TEST_F(LuaPropertySetsTest, Imports) {
    PropertySet destination;
    Name(destination, "d.prop");
    destination.SetKeyValue<int32_t>(Symbol("count"), 100);
    destination.SetKeyValue<int32_t>(Symbol("shared"), 5);
    SetGlobal("D", destination);
    Call("PropertyAddGlobal(A, P1) PropertyImportLocalKeyValues(D, A)");
    EXPECT_EQ(Call("return PropertyGet(D, 'count'), PropertyGet(D, 'speed'), #PropertyGetGlobals(D)"),
              "number:2 | nil: | number:0");
    Call("PropertyImportKeyValues(D, A)");
    EXPECT_EQ(Call("return PropertyGet(D, 'speed'), PropertyGet(D, 'shared'), PropertyHasGlobal(D, P1)"),
              "number:3 | number:5 | boolean:true");
    Call("PropertyImportKeyValues(nil, A) PropertyImportKeyValues(D, nil)");
}

TEST_F(LuaPropertySetsTest, KeyCallbacksRunInTheCallbackPass) {
    Call("calls = {} function onCount(key, value) calls[#calls + 1] = value end "
         "function other() end");
    Call("PropertyAddKeyCallback(A, 'count', onCount) PropertyAddKeyCallback(A, 'count', onCount)");
    EXPECT_EQ(
        Call("return PropertyHasKeyCallback(A, 'count', onCount), PropertyHasKeyCallback(A, 'count', other), "
             "PropertyHasKeyCallback(A, 'count'), PropertyHasKeyCallback(nil, 'count')"),
        "boolean:true | boolean:false | boolean:true | boolean:false");
    Call("PropertySet(A, 'count', 3)");
    EXPECT_EQ(Call("return #calls"), "number:0"); // not inside the call
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Call("return #calls, calls[1]"), "number:1 | number:3");
    Call("PropertySet(A, 'count', 3)");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Call("return #calls"), "number:1"); // the same value runs nothing
    Call("PropertyClearKeyCallbacks(A)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'count', onCount)"), "boolean:true");
    Call("PropertyRemoveKeyCallback(A, 'count', onCount)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'count')"), "boolean:false");
    // A new parent's keys count as changed in the set: their callbacks hear the inherited value.
    Call("PropertyAddKeyCallback(A, 'speed', onCount) PropertyAddGlobal(A, P1)");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Call("return #calls, calls[2]"), "number:2 | number:3");
}

// Script callbacks belong to no object: the engine's calls for the null object reach them, and
// for a key that exists without a value they receive nil.
TEST_F(LuaPropertySetsTest, KeyCallbackOnAKeyWithoutValueReceivesNil) {
    const Symbol mark("mark");
    ASSERT_NE(mSet.AddKeyInfo(mark), nullptr);
    Call("seen = {} function onMark(key, value) seen[#seen + 1] = type(value) end "
         "PropertyAddKeyCallback(A, 'mark', onMark) PropertyAddKeyCallback(A, 'gone', onMark)");
    mSet.CallKeyCallbacksForObject(mark, nullptr);
    EXPECT_EQ(Call("return #seen, seen[1]"), "number:1 | string:nil");
    Set<const void*> objects;
    objects.insert(nullptr);
    mSet.CallCallbacksForObjects(objects);
    EXPECT_EQ(Call("return #seen, seen[2]"), "number:2 | string:nil");
    // An absent key calls nothing.
    mSet.CallKeyCallbacksForObject(Symbol("gone"), nullptr);
    EXPECT_EQ(Call("return #seen"), "number:2");
}

TEST_F(LuaPropertySetsTest, CallbacksByNameKeepTheFunctionOfTheirRegistration) {
    Call("log = '' function named() log = log .. 'first' end PropertyAddKeyCallback(A, 'count', 'named') "
         "function named() log = log .. 'second' end");
    Call("PropertySet(A, 'count', 4)");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Call("return log"), "string:first");
    // The name now holds another function: nothing matches it.
    Call("PropertyRemoveKeyCallback(A, 'count', 'named')");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'count')"), "boolean:true");

    // A number names a global by its text, like a string.
    Call("hits = 0 _G['7'] = function() hits = hits + 1 end PropertyAddKeyCallback(A, 'count', 7)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'count', 7), PropertyHasKeyCallback(A, 'count', '7')"),
              "boolean:true | boolean:true");
    Call("PropertySet(A, 'count', 5)");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Call("return hits"), "number:1");
    Call("PropertyRemoveKeyCallback(A, 'count', 7)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'count', 7)"), "boolean:false");

    // Added under the empty name, a callback refers to the empty text itself; the query takes
    // any text as a name, and the empty one names no function, so it matches only callbacks
    // without one (such as one named after a global that held nothing).
    Call("PropertyAddKeyCallback(A, 'other', '')");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'other'), PropertyHasKeyCallback(A, 'other', '')"),
              "boolean:true | boolean:false");
    Call("PropertyAddKeyCallback(A, 'unset', 'noSuchGlobal')");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'unset', ''), PropertyHasKeyCallback(A, 'other', '')"),
              "boolean:true | boolean:false");
    Call("PropertyRemoveKeyCallback(A, 'other', '')");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'other')"), "boolean:false");
}

TEST_F(LuaPropertySetsTest, MultiKeyCallbacks) {
    Call("seen = 0 function any() seen = seen + 1 end PropertyAddGlobal(A, P1) "
         "PropertyAddMultiKeyCallback(A, nil, any)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'speed', any), PropertyHasKeyCallback(A, 'count', any)"),
              "boolean:true | boolean:true");
    Call("PropertyRemoveMultiKeyCallback(A, P1, any)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'speed'), PropertyHasKeyCallback(A, 'count')"),
              "boolean:false | boolean:true");
    // A given nil, like false, leaves out the parents' keys.
    Call("PropertyAddMultiKeyCallback(A, nil, any, nil)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'speed'), PropertyHasKeyCallback(A, 'count', any)"),
              "boolean:false | boolean:true");
    Call("PropertyRemoveMultiKeyCallback(A, nil, any, false)");
    EXPECT_EQ(Call("return PropertyHasKeyCallback(A, 'count')"), "boolean:false");
}

} // namespace lua_property_sets_test
