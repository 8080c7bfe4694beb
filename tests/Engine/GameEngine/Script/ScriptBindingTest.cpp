// The registry of Lua-callable engine functions: every registered name belongs to the fixed
// vocabulary under its group, every state gets the same globals, and a group with a table name
// fills only that table.
#include "GameEngine/Script/ScriptBinding.h"

#include "Engine/GameEngine/Script/ScriptBindingVocabulary.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace script_binding_test {

using script_binding_vocabulary::kVocabulary;

int ReturnSeven(lua_State* state) {
    lua_pushnumber(state, 7);
    return 1;
}

// The globals of a state, by name and Lua type.
std::map<std::string, std::string> Globals(lua_State* state) {
    // Type names are stored instead of values because function addresses and tables differ between
    // two states, while name-to-type maps can be compared directly. A global replaced by another
    // of the same type therefore goes unnoticed.
    std::map<std::string, std::string> globals;
    // Taking the table from the registry works even if a script has reassigned _G.
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
        // The key's type is checked before lua_tolstring because that call turns a number key into
        // a string in place, which would confuse the next lua_next.
        if (lua_type(state, -2) == LUA_TSTRING) {
            globals[lua_tolstring(state, -2, nullptr)] = luaL_typename(state, -1);
        }
        // Drops the value but leaves the key, which lua_next needs to find the following pair.
        lua_pop(state, 1);
    }
    // The final lua_next has already popped the last key, so removing the table brings the stack
    // back to its height on entry.
    lua_pop(state, 1);
    return globals;
}

class ScriptBindingTest : public script_test::ScriptFixture {};

TEST_F(ScriptBindingTest, TheVocabularyIsDistinctAndComplete) {
    std::set<std::string> folded;
    size_t count = 0;
    ASSERT_EQ(std::size(kVocabulary), static_cast<size_t>(eScriptGroup_Count));
    for (size_t i = 0; i < std::size(kVocabulary); ++i) {
        // Together with the size check, this proves that the table is in enum order and holds each
        // group once, with no gap.
        EXPECT_EQ(kVocabulary[i].mId, static_cast<ScriptBindingGroupId>(i));
        for (const char* name : kVocabulary[i].mNames) {
            std::string lower(name);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // The set spans all groups, so a name may not recur in another group, nor differ from
            // another just by case: "Foo" and "foo" would collide here although Lua tells them
            // apart.
            EXPECT_TRUE(folded.insert(lower).second) << name;
            ++count;
        }
    }
    // Adding or removing a vocabulary name means changing this total as well.
    EXPECT_EQ(count, 1406u);
}

// The check goes one way: a registered name must be in the vocabulary, but a vocabulary name that
// nobody registered does not fail here.
TEST_F(ScriptBindingTest, EveryRegisteredNameIsInItsGroupOfTheVocabulary) {
    for (const auto& group : kVocabulary) {
        const ScriptBindingGroup& registered = ScriptBindings::GetGroup(group.mId);
        if (group.mpTableName == nullptr) {
            EXPECT_EQ(registered.mTableName, nullptr);
        } else {
            EXPECT_STREQ(registered.mTableName, group.mpTableName);
        }
        // Copying into std::string makes the lookup compare characters; a set of const char* would
        // compare addresses.
        const std::set<std::string> names(group.mNames.begin(), group.mNames.end());
        for (const ScriptBindingEntry* entry = registered.mpFirst; entry != nullptr; entry = entry->mpNext) {
            EXPECT_EQ(names.count(entry->mName), 1u) << entry->mName << " in group " << group.mId;
        }
    }
}

TEST_F(ScriptBindingTest, EveryStateGetsTheSameRegisteredFunctions) {
    ScriptManager::Initialize(false, false);
    lua_State* state = ScriptManager::GetState();
    ASSERT_NE(state, nullptr);
    for (const auto& group : kVocabulary) {
        const ScriptBindingGroup& registered = ScriptBindings::GetGroup(group.mId);
        for (const ScriptBindingEntry* entry = registered.mpFirst; entry != nullptr; entry = entry->mpNext) {
            if (registered.mTableName != nullptr) {
                lua_getglobal(state, registered.mTableName);
                lua_getfield(state, -1, entry->mName);
                EXPECT_TRUE(lua_iscfunction(state, -1)) << entry->mName;
                lua_pop(state, 2);
                // The same name must not have leaked into the globals as well. Reading an absent
                // global pushes nil and creates nothing, so these lookups do not disturb the
                // snapshot taken below.
                lua_getglobal(state, entry->mName);
                EXPECT_TRUE(lua_isnil(state, -1)) << entry->mName;
                lua_pop(state, 1);
            } else {
                lua_getglobal(state, entry->mName);
                EXPECT_TRUE(lua_iscfunction(state, -1)) << entry->mName;
                lua_pop(state, 1);
            }
        }
    }
    const auto first = Globals(state);
    // The state is fetched again after this second initialization, since the earlier pointer need
    // not belong to the current state.
    ScriptManager::Initialize(false, false);
    EXPECT_EQ(Globals(ScriptManager::GetState()), first);
}

TEST_F(ScriptBindingTest, ATableGroupFillsOnlyItsTableAndAnEmptyGroupNothing) {
    ScriptManager::Initialize(false, false);
    lua_State* state = ScriptManager::GetState();
    // The table is made before the snapshot, so it counts in both maps and any difference comes
    // from Register alone.
    script_test::RunText("bindingtable = {}");
    ScriptBindingGroup tableGroup{"bindingtable", nullptr};
    // Constructing an entry links it into the group's list. The group holds plain pointers to
    // these locals, so they must stay alive until Register has walked the list.
    ScriptBindingEntry seven(tableGroup, &ReturnSeven, "Seven");
    ScriptBindingEntry alsoSeven(tableGroup, &ReturnSeven, "AlsoSeven");
    EXPECT_EQ(tableGroup.mpFirst, &alsoSeven); // the last defined comes first
    const auto before = Globals(state);
    const int top = lua_gettop(state);
    ScriptBindingGroup::Register(state, tableGroup);
    EXPECT_EQ(lua_gettop(state), top);
    EXPECT_EQ(Globals(state), before);
    // Both names lead to the same C function, so the sum is 7 + 7, read back as text.
    EXPECT_EQ(script_test::Value("return bindingtable.Seven() + bindingtable.AlsoSeven()"), "14");

    ScriptBindingGroup empty{nullptr, nullptr};
    ScriptBindingGroup::Register(state, empty);
    EXPECT_EQ(Globals(state), before);
    ScriptBindingGroup globalGroup{nullptr, nullptr};
    // With no table name in its group, the entry becomes a global.
    ScriptBindingEntry global(globalGroup, &ReturnSeven, "SevenGlobal");
    ScriptBindingGroup::Register(state, globalGroup);
    EXPECT_EQ(script_test::Value("return SevenGlobal()"), "7");
    // Names are case-sensitive.
    EXPECT_EQ(script_test::Value("return sevenglobal"), "nil");
}

} // namespace script_binding_test
