// The text automaton's state record and the map of states: a state copies its transitions,
// name and words; the state's description is a name, a size and the record's object functions;
// a new automaton stands in its empty start state.
#include "Meta/Types/DFA.h"

#include "Containers/Descriptions/ContainerTypeRegistration.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

namespace dfa_test {

using State = DFA<String>::State<String>;

// Emptying the registry on both sides keeps a test from relying on descriptions registered earlier
// and from leaving its own to the next one.
class DFATest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// Sets each field to something other than its default, so a copy that misses one shows up.
State MakeState(const char* name, const char* input, const char* next) {
    State state;
    state.mName = name;
    state.mTransitions[String(input)] = String(next);
    state.mbFlag = true;
    state.mUserWord = 0x1122334455667788ull;
    return state;
}

TEST_F(DFATest, MapOfStatesIsRegisteredWithTheStateDescriptionAsItsValue) {
    RegisterContainerTypes();
    // With the registry emptied by SetUp, the lookup by name depends on RegisterContainerTypes
    // having registered the map.
    MetaClassDescription* map =
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<String,DFA<String>::State<String>,less<String>>"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map, (GetMetaClassDescription<Map<String, State>>()));

    Map<String, State> states;
    // The value's description comes from the map's type, so an empty map is enough.
    MetaClassDescription* value = states.GetContainerDataClassDescription();
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mpTypeName, "DFA<String>::State<String>");
    EXPECT_EQ(value->mClassSize, sizeof(State));
    EXPECT_EQ(value->mpFirstMember, nullptr);
    EXPECT_TRUE(test::InstallationOrder(value).empty());

    // The object functions are the record's: a copy owns its own map and name.
    const State source = MakeState("walking", "stop", "standing");
    void* copy = MetaClassDescription::New(value);
    ASSERT_NE(copy, nullptr);
    // New returns a constructed object. Destroy ends it but keeps its storage, which CopyConstruct
    // then fills; copying over a live object would lose what its strings and map own.
    MetaClassDescription::Destroy(value, copy);
    MetaClassDescription::CopyConstruct(value, copy, &source);
    State& copied = *static_cast<State*>(copy);
    EXPECT_EQ(copied.mName, "walking");
    EXPECT_TRUE(copied.mbFlag);
    EXPECT_EQ(copied.mUserWord, 0x1122334455667788ull);
    ASSERT_EQ(copied.mTransitions.size(), 1u);
    copied.mTransitions[String("stop")] = String("changed");
    // The source still leads to "standing" after the copy's entry changed, so the two share no
    // transitions. It is const, hence find instead of the inserting operator[].
    EXPECT_EQ(source.mTransitions.find(String("stop"))->second, "standing");
    MetaClassDescription::Delete(value, copy);
}

TEST_F(DFATest, CopyingTheMapCopiesEveryStatesTransitions) {
    Map<String, State> states;
    states[String("a")] = MakeState("a", "go", "b");
    states[String("b")] = MakeState("b", "back", "a");
    Map<String, State> copy(states);
    // One state is edited and the other emptied, so a map shared between the copies would show in
    // either check below.
    copy[String("a")].mTransitions[String("go")] = String("c");
    copy[String("b")].mTransitions.clear();
    EXPECT_EQ(states[String("a")].mTransitions[String("go")], "b");
    EXPECT_EQ(states[String("b")].mTransitions.size(), 1u);

    // Assignment must replace the old entries, not merge into them: state b ends with no
    // transitions although it had "back" before.
    states = copy;
    EXPECT_EQ(states[String("a")].mTransitions[String("go")], "c");
    EXPECT_TRUE(states[String("b")].mTransitions.empty());
}

TEST_F(DFATest, NewAutomatonStandsInItsEmptyStartState) {
    // A const object without an initializer compiles only if the class has its own default
    // constructor or initial values for its members.
    const DFA<String> automaton;
    EXPECT_TRUE(automaton.mStartState.empty());
    EXPECT_TRUE(automaton.mCurrentState.empty());
    EXPECT_FALSE(automaton.mbFlag);
    EXPECT_TRUE(automaton.mStates.empty());
    EXPECT_EQ(automaton.mWord0, 0u);
    EXPECT_EQ(automaton.mWord1, 0u);
}

} // namespace dfa_test
