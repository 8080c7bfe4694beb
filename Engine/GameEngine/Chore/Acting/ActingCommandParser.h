// ActingCommandParser: the finite-state machine that reads acting commands word by word, and
// the acting grammar that is its only content. The machine is generic: named states, each with
// an accepting flag, an optional entry action and transitions keyed by word class; a classifier
// turns each fed word into its class. ClassifyActingToken is the grammar's classifier.
//
// Invariants: once Get has returned, the grammar (22 states, start state "START") is built and
// never changes. The accepting byte always holds the current state's flag. Transitions are
// looked up by exact text; state names are upper case and word classes lower case.
//
// Lifetime and threads: one process-wide instance, made on the first Get and kept to the end
// of the process (never destroyed, so nothing of it is freed after the engine heap ends). Main
// thread only: a run (Begin, then Feed per word) finishes before the next starts, and entry
// actions never start one.
#pragma once

#include "Core/String.h"

#include <cstdint>
#include <map>

class ActingCommandContext;

class ActingCommandParser {
public:
    // Writes the class of word into wordClass.
    using Classifier = void (*)(const String& word, String& wordClass, void* userContext);
    // Called with the fed word (or word group) when its state is entered.
    using EntryAction = void (*)(const String& word, void* userContext);

    // The instance, its grammar built on the first call.
    static ActingCommandParser& Get();

    // Adds a state without transitions; nothing changes when one of that name exists.
    void AddState(const String& name, bool accepting, EntryAction action);
    // Sets from's target for wordClass (replacing an earlier one); nothing when from is absent.
    void AddTransition(const String& from, const String& wordClass, const String& target);
    void SetStartState(const String& name) { mStartState = name; }
    void SetClassifier(Classifier classifier) { mpClassifier = classifier; }

    // Starts a run for userContext: the current state becomes the start state and the
    // accepting byte its flag (0, with no current state, when it does not exist).
    void Begin(void* userContext);
    // One step: classifies word and follows the current state's transition for its class,
    // running the target's entry action. False, nothing changed, when there is no current
    // state or it has no transition for the class.
    bool Feed(const String& word);
    bool IsAccepting() const { return mAccepting != 0; }
    // Whether the current state has a transition for wordClass; false with no current state.
    bool HasTransition(const String& wordClass) const;
    // Whether the current state has any transition, that is whether any word can still move
    // the machine.
    bool HasTransitions() const;
    // The current state's name; empty when there is none.
    const String& GetCurrentState() const;
    int32_t GetStateCount() const { return static_cast<int32_t>(mStates.size()); }

private:
    struct State;
    // A transition's target: its name, and the state once a feed has found it (states are never
    // removed, and map nodes never move, so the pointer stays good).
    struct Target {
        String mName;
        State* mpState = nullptr;
    };
    struct State {
        // Word class to target state.
        std::map<String, Target, String::Less> mTransitions;
        String mName;
        int32_t mAccepting = 0;
        EntryAction mpEntry = nullptr;
    };

    ActingCommandParser() = default;
    void BuildActingGrammar();

    std::map<String, State, String::Less> mStates;
    // The state the machine is in; null before the first run or when a run's start state or a
    // transition's target does not exist.
    State* mpCurrent = nullptr;
    String mStartState;
    uint8_t mAccepting = 0;
    // The context of the running parse; set by Begin.
    void* mpUserContext = nullptr;
    Classifier mpClassifier = nullptr;
};

// The acting grammar's word classifier: "actor" (an actor name), "agent" (an agent of that name
// exists), the keywords ("look", "act", "stop", "silent", "natlangmod", "preposition"), "float"
// (a word that starts with a non-zero number, or "0", ".0", "0.0"), "intensity", "faceaccent",
// "bodyaccent" (by case-sensitive prefix), "palclass" (a palette class of the acting actor's
// style guide, or of its body style guide for a word with a '-'); otherwise the word itself.
void ClassifyActingToken(const String& word, String& wordClass, ActingCommandContext& context);

// The class ClassifyActingToken gives a word group (words joined by blanks) that is neither an
// actor nor an agent nor a palette class: "look", "float", "intensity", "faceaccent" or
// "bodyaccent" from the group's leading text, else the empty text (the group is then its own
// class, which no transition of the grammar names, as no word class holds a blank). The leading
// number and the prefixes end at the first blank, so appending words to a group never changes
// this class.
String ClassifyActingGroupForm(const String& group);
