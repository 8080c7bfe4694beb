// The idle slot functions from scripts: fetching slot defaults from the preferences and their
// parents, the setters with selector and style words in any case, bad arguments, and what the
// fetched object stands for once its key is stored again or removed.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/IdleSlotDefaults.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace lua_idle_slots_test {
namespace {

constexpr const char* kSlot1Key = "Idle Defaults: Idle Slot 1";
constexpr const char* kBackgroundKey = "Idle Defaults: Background Slot";

class LuaIdleSlotsTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        mpPreferences = std::make_unique<PropertySet>();
        mpParent = std::make_unique<PropertySet>();
        mpPreferences->GetHandle(mhPreferences);
        mpParent->GetHandle(mhParent);
        ASSERT_TRUE(mpPreferences->AddParent(mhParent, false, false, false, false));
        GameEngine::SetPreferences(mhPreferences);
        mpPreferences->SetKeyValue<IdleSlotDefaults>(Symbol(kSlot1Key), IdleSlotDefaults());
    }
    void TearDown() override {
        GameEngine::SetPreferences(Handle<PropertySet>());
        mhPreferences = Handle<PropertySet>();
        mhParent = Handle<PropertySet>();
        mpPreferences.reset();
        mpParent.reset();
        ScriptApiFixture::TearDown();
    }

    IdleSlotDefaults& Slot1() {
        return *mpPreferences->GetKeyValue<IdleSlotDefaults>(Symbol(kSlot1Key), false);
    }

    std::unique_ptr<PropertySet> mpPreferences;
    std::unique_ptr<PropertySet> mpParent;
    Handle<PropertySet> mhPreferences;
    Handle<PropertySet> mhParent;
};

TEST_F(LuaIdleSlotsTest, FetchingFindsSlotDefaultsInThePreferencesAndTheirParents) {
    mpParent->SetKeyValue<IdleSlotDefaults>(Symbol(kBackgroundKey), IdleSlotDefaults());
    mpParent->SetKeyValue<IdleSlotDefaults>(Symbol("hidden"), IdleSlotDefaults());
    mpPreferences->SetKeyValue<int32_t>(Symbol("hidden"), 4);
    mpPreferences->SetKeyValue<int32_t>(Symbol("number"), 4);
    struct Case {
        const char* mCode;
        const char* mResult;
    };
    const Case cases[] = {
        {"return IdleGetSlotDefaults('Idle Defaults: Idle Slot 1')", "userdata:"},
        {"return IdleGetSlotDefaults('IDLE DEFAULTS: IDLE SLOT 1')", "userdata:"},
        {"return IdleGetSlotDefaults('Idle Defaults: Background Slot')", "userdata:"},
        {"return IdleGetSlotDefaults('Idle Defaults: Idle Slot 2')", "nil:"},
        {"return IdleGetSlotDefaults('number')", "nil:"},
        {"return IdleGetSlotDefaults('hidden')", "nil:"},
        {"return IdleGetSlotDefaults()", "nil:"},
        {"return IdleGetSlotDefaults({})", "nil:"},
        {"return IdleGetSlotDefaults(12)", "nil:"},
        {"return select('#', IdleGetSlotDefaults('Idle Defaults: Idle Slot 1', 2, 3))", "number:1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.mCode), c.mResult) << c.mCode;
    }
    GameEngine::SetPreferences(Handle<PropertySet>());
    EXPECT_EQ(Call("return IdleGetSlotDefaults('Idle Defaults: Idle Slot 1')"), "nil:") << "no preferences";
}

// Each parent is asked in turn: a key of another class in one parent (or in that parent's own
// parent) hides only that parent's branch, and the next parent's slot defaults are found and
// changed; a second path to a set already asked (a diamond) is passed over.
TEST_F(LuaIdleSlotsTest, AKeyOfAnotherClassInOneParentPassesTheSearchToTheNext) {
    PropertySet grandparent;
    PropertySet second;
    Handle<PropertySet> grandparentHandle;
    Handle<PropertySet> secondHandle;
    grandparent.GetHandle(grandparentHandle);
    second.GetHandle(secondHandle);
    ASSERT_TRUE(mpParent->AddParent(grandparentHandle, false, false, false, false));
    ASSERT_TRUE(mpPreferences->AddParent(secondHandle, false, false, false, false));
    ASSERT_TRUE(second.AddParent(grandparentHandle, false, false, false, false));
    mpParent->SetKeyValue<int32_t>(Symbol("near"), 1);
    grandparent.SetKeyValue<int32_t>(Symbol("deep"), 2);
    grandparent.SetKeyValue<IdleSlotDefaults>(Symbol("shared"), IdleSlotDefaults());
    second.SetKeyValue<IdleSlotDefaults>(Symbol("near"), IdleSlotDefaults());
    second.SetKeyValue<IdleSlotDefaults>(Symbol("deep"), IdleSlotDefaults());
    second.SetKeyValue<int32_t>(Symbol("shared"), 3);
    struct Case {
        const char* mKey;
        PropertySet* mpChanged; // where the value found lies; null for nil
    };
    const Case cases[] = {
        {"near", &second},
        {"deep", &second},
        {"shared", &grandparent}, // reached through the first parent before the second's int
        {"absent", nullptr},
    };
    for (const Case& c : cases) {
        const std::string key = c.mKey;
        EXPECT_EQ(Call("d = IdleGetSlotDefaults('" + key +
                       "') IdleSetSlotDefaultsBasePriority(d, 42) return type(d)"),
                  c.mpChanged != nullptr ? "string:userdata" : "string:nil")
            << key;
        if (c.mpChanged != nullptr) {
            const IdleSlotDefaults* value = c.mpChanged->GetKeyValue<IdleSlotDefaults>(Symbol(c.mKey), false);
            ASSERT_NE(value, nullptr) << key;
            EXPECT_EQ(value->mBasePriority, 42) << key;
        }
    }
    EXPECT_EQ(Call("d = nil collectgarbage()"), "");
    mpPreferences->RemoveParent(secondHandle, 0, false);
    mpParent->RemoveParent(grandparentHandle, 0, false);
    second.RemoveParent(grandparentHandle, 0, false);
}

// Each setter on fresh defaults (every transition 0.25 s immediate, priority 100), then the
// fields it should have changed.
TEST_F(LuaIdleSlotsTest, SettersChangeTheSelectedFieldInPlace) {
    using Check = std::function<bool(const IdleSlotDefaults&)>;
    const IdleSlotDefaults fresh;
    auto unchanged = [fresh](const IdleSlotDefaults& d) {
        auto same = [](const IdleTransitionSettings& a, const IdleTransitionSettings& b) {
            return a.mTransitionTime == b.mTransitionTime && a.mTransitionStyle == b.mTransitionStyle;
        };
        return same(d.mTransitionInDefault, fresh.mTransitionInDefault) &&
               same(d.mTransitionDefault, fresh.mTransitionDefault) &&
               same(d.mTransitionOutDefault, fresh.mTransitionOutDefault) &&
               d.mBasePriority == fresh.mBasePriority && d.mSlotFriendlyName == fresh.mSlotFriendlyName;
    };
    struct Case {
        const char* mCall; // with d the fetched defaults
        Check mCheck;
    };
    const Case cases[] = {
        {"IdleSetSlotDefaultsTransitionStyle(d, 'IN', 'Ease')",
         [](const IdleSlotDefaults& d) { return d.mTransitionInDefault.mTransitionStyle == 4; }},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'out', 'immediate')",
         [](const IdleSlotDefaults& d) { return d.mTransitionOutDefault.mTransitionStyle == 2; }},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'Transition', 'LINEAR')",
         [](const IdleSlotDefaults& d) { return d.mTransitionDefault.mTransitionStyle == 3; }},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'in', 'fast')", unchanged},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'between', 'ease')", unchanged},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'in')", unchanged},
        {"IdleSetSlotDefaultsTransitionTime(d, 'OUT', 1.5)",
         [](const IdleSlotDefaults& d) {
             return d.mTransitionOutDefault.mTransitionTime == 1.5f &&
                    d.mTransitionInDefault.mTransitionTime == 0.25f;
         }},
        {"IdleSetSlotDefaultsTransitionTime(d, 'in', '2')",
         [](const IdleSlotDefaults& d) { return d.mTransitionInDefault.mTransitionTime == 2.0f; }},
        {"IdleSetSlotDefaultsTransitionTime(d, 'between', 2)", unchanged},
        {"IdleSetSlotDefaultsBasePriority(d, 3.7)",
         [](const IdleSlotDefaults& d) { return d.mBasePriority == 3; }},
        {"IdleSetSlotDefaultsBasePriority(d, -3.7)",
         [](const IdleSlotDefaults& d) { return d.mBasePriority == -3; }},
        {"IdleSetSlotDefaultsFriendlyName(d, 'Hands')",
         [](const IdleSlotDefaults& d) { return d.mSlotFriendlyName == Symbol("Hands"); }},
        {"IdleSetSlotDefaultsFriendlyName(d, 12)",
         [](const IdleSlotDefaults& d) { return d.mSlotFriendlyName == Symbol("12"); }},
        // Arguments that are no slot defaults change nothing and raise nothing.
        {"IdleSetSlotDefaultsBasePriority(nil, 5)", unchanged},
        {"IdleSetSlotDefaultsBasePriority({}, 5)", unchanged},
        {"IdleSetSlotDefaultsBasePriority('Idle Defaults: Idle Slot 1', 5)", unchanged},
        {"IdleSetSlotDefaultsBasePriority(Vector(1, 2, 3), 5)", unchanged},
        {"IdleSetSlotDefaultsTransitionTime(GetPreferences(), 'in', 5)", unchanged},
        {"IdleSetSlotDefaultsFriendlyName()", unchanged},
    };
    for (const Case& c : cases) {
        mpPreferences->SetKeyValue<IdleSlotDefaults>(Symbol(kSlot1Key), IdleSlotDefaults());
        const std::string code =
            std::string("local d = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1') return select('#', ") +
            c.mCall + ")";
        EXPECT_EQ(Call(code), "number:0") << c.mCall;
        EXPECT_TRUE(c.mCheck(Slot1())) << c.mCall;
    }
}

// The object names the key and finds the value at each use: a change shows in the preference
// (in the parent for an inherited value), and once the key is stored again or removed the old
// object stands for nothing.
TEST_F(LuaIdleSlotsTest, TheFetchedObjectFollowsItsKey) {
    ASSERT_EQ(Call("d = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1') "
                   "IdleSetSlotDefaultsTransitionStyle(d, 'out', 'immediate') "
                   "IdleSetSlotDefaultsTransitionTime(d, 'out', 0.5) return type(d)"),
              "string:userdata");
    ASSERT_NE(GetIdleSlotDefaults(2), nullptr);
    EXPECT_EQ(GetIdleSlotDefaults(2)->mTransitionOutDefault.mTransitionStyle, 2);
    EXPECT_EQ(GetIdleSlotDefaults(2)->mTransitionOutDefault.mTransitionTime, 0.5f);

    // Stored again: the old object finds nothing; a new fetch works on the new value.
    IdleSlotDefaults replacement;
    replacement.mBasePriority = 55;
    mpPreferences->SetKeyValue<IdleSlotDefaults>(Symbol(kSlot1Key), replacement);
    EXPECT_EQ(Call("IdleSetSlotDefaultsBasePriority(d, 7)"), "");
    EXPECT_EQ(Slot1().mBasePriority, 55);
    EXPECT_EQ(
        Call("e = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1') IdleSetSlotDefaultsBasePriority(e, 8)"),
        "");
    EXPECT_EQ(Slot1().mBasePriority, 8);

    // Removed, then stored once more under the same name: neither object reaches the newcomer.
    ASSERT_TRUE(mpPreferences->RemoveKey(Symbol(kSlot1Key)));
    EXPECT_EQ(Call("IdleSetSlotDefaultsBasePriority(e, 9)"), "");
    mpPreferences->SetKeyValue<IdleSlotDefaults>(Symbol(kSlot1Key), replacement);
    EXPECT_EQ(Call("IdleSetSlotDefaultsBasePriority(d, 10) IdleSetSlotDefaultsBasePriority(e, 11)"), "");
    EXPECT_EQ(Slot1().mBasePriority, 55);

    // An inherited value is changed in the parent.
    mpParent->SetKeyValue<IdleSlotDefaults>(Symbol(kBackgroundKey), IdleSlotDefaults());
    EXPECT_EQ(
        Call(
            "IdleSetSlotDefaultsFriendlyName(IdleGetSlotDefaults('Idle Defaults: Background Slot'), 'Back')"),
        "");
    EXPECT_EQ(mpParent->GetKeyValue<IdleSlotDefaults>(Symbol(kBackgroundKey), false)->mSlotFriendlyName,
              Symbol("Back"));
    EXPECT_FALSE(mpPreferences->ExistKey(Symbol(kBackgroundKey), false));

    // Other preferences: the object finds no value of its own there.
    EXPECT_EQ(Call("b = IdleGetSlotDefaults('Idle Defaults: Background Slot')"), "");
    PropertySet other;
    Handle<PropertySet> otherHandle;
    other.GetHandle(otherHandle);
    other.SetKeyValue<IdleSlotDefaults>(Symbol(kBackgroundKey), IdleSlotDefaults());
    GameEngine::SetPreferences(otherHandle);
    EXPECT_EQ(Call("IdleSetSlotDefaultsBasePriority(b, 12)"), "");
    EXPECT_EQ(other.GetKeyValue<IdleSlotDefaults>(Symbol(kBackgroundKey), false)->mBasePriority, 100);
    GameEngine::SetPreferences(mhPreferences);
    EXPECT_EQ(Call("d, e, b = nil, nil, nil collectgarbage()"), "");
}

// Slot defaults have no script-object binding (operations 18 and 19): a value a script reads
// through the property functions is its own copy, so storing the key again, which frees the
// value the script read, leaves the script's copy whole; writing it back stores what was read,
// with what the slot-defaults setters changed in it.
TEST_F(LuaIdleSlotsTest, AValueReadThroughThePropertyFunctionsIsACopyThatOutlivesItsKey) {
    MetaClassDescription* type = GetMetaClassDescription<IdleSlotDefaults>();
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_AttachScriptObject),
              nullptr);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_DetachScriptObject),
              nullptr);

    Slot1().mBasePriority = 42;
    ScriptManager::PushReflectedValue(mpState, mpPreferences.get(), GetMetaClassDescription<PropertySet>());
    lua_setglobal(mpState, "Prefs");
    ASSERT_EQ(Call("v = PropertyGet(Prefs, 'Idle Defaults: Idle Slot 1') return type(v)"), "string:userdata");

    IdleSlotDefaults replacement;
    replacement.mBasePriority = 55;
    mpPreferences->SetKeyValue<IdleSlotDefaults>(Symbol(kSlot1Key), replacement);
    ASSERT_EQ(Slot1().mBasePriority, 55);
    EXPECT_EQ(Call("PropertySet(Prefs, 'Idle Defaults: Idle Slot 1', v)"), "");
    EXPECT_EQ(Slot1().mBasePriority, 42);

    // The setters change such a copy in place; storing it back stores the change.
    EXPECT_EQ(
        Call("IdleSetSlotDefaultsBasePriority(v, 7.9) IdleSetSlotDefaultsTransitionStyle(v, 'In', 'EASE') "
             "IdleSetSlotDefaultsTransitionTime(v, 'transition', 0.75) "
             "IdleSetSlotDefaultsFriendlyName(v, 'Copy')"),
        "");
    EXPECT_EQ(Slot1().mBasePriority, 42);
    EXPECT_EQ(Call("PropertySet(Prefs, 'Idle Defaults: Idle Slot 1', v)"), "");
    EXPECT_EQ(Slot1().mBasePriority, 7);
    EXPECT_EQ(Slot1().mTransitionInDefault.mTransitionStyle, 4);
    EXPECT_FLOAT_EQ(Slot1().mTransitionDefault.mTransitionTime, 0.75f);
    EXPECT_EQ(Slot1().mSlotFriendlyName, Symbol("Copy"));
    EXPECT_EQ(Call("v, Prefs = nil, nil collectgarbage()"), "");

    // A resource record whose object is slot defaults stands for its object.
    IdleSlotDefaults held;
    HandleBase record = HandleObjectCache::CreateUncachedInfo(Symbol("held defaults"), &held, type, false);
    ScriptManager::PushHandleObjectInfo(mpState, record);
    lua_setglobal(mpState, "Held");
    EXPECT_EQ(Call("IdleSetSlotDefaultsBasePriority(Held, 3) Held = nil collectgarbage()"), "");
    EXPECT_EQ(held.mBasePriority, 3);
    record = HandleBase();
}

} // namespace
} // namespace lua_idle_slots_test
