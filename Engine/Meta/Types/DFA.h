// DFA<T>: a deterministic automaton over texts of type T, kept as a map of named states. A
// state (DFA<T>::State<U>) holds its transitions (from an input to the next state's name), its
// own name, a flag byte and one more word that the automaton carries along unread.
//
// The automaton starts in its start state (empty): construction copies the start state into the
// current one and takes its flag from that state when the map holds it, else false. Nothing in
// the engine drives an automaton yet; the state is reflected because a map of states,
// Map<String,DFA<String>::State<String>,less<String>>, is one of the types data may name.
//
// State description "DFA<String>::State<String>": a name, the size and the object functions of
// the record (copy-constructs the map, then the name and the two words; destruction releases the
// name, then the map), no members and no operations, so inside a map a state stores nothing
// and compares by its bytes.
//
// Threads: plain values; one thread uses an automaton at a time. The description is built once
// by its getter (any thread).
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <functional>

template <typename T>
class DFA {
public:
    template <typename U>
    struct State {
        Map<U, U, std::less<U>> mTransitions;
        U mName;
        bool mbFlag = false;
        // Copied with the state and never read here.
        uint64_t mUserWord = 0;

        static void DescribeMeta(MetaClassBuilder<State>& meta) { meta.DefaultObjectFunctions(); }
    };

    DFA() {
        mCurrentState = mStartState;
        const auto found = mStates.find(mCurrentState);
        mbFlag = found != mStates.end() && found->second.mbFlag;
    }

    Map<T, State<T>, std::less<T>> mStates;
    T mCurrentState;
    T mStartState;
    bool mbFlag = false;
    uint64_t mWord0 = 0;
    uint64_t mWord1 = 0;
};

ENGINE_TYPE_NAME_AS(DFA<String>::State<String>, "DFA<String>::State<String>");
