// AnimatedValueRow: the class getters of one value type T in a registration table: the keyframed
// value KeyframedValue<T>, the compressed keys CompressedKeys<T>, the constant SingleValue<T> and
// the keyframed value's key record KeyframedValue<T>::Sample. Registering a row builds the four
// descriptions in that order; building the keyframed value also builds its base
// AnimatedValueInterface<T> and its key array DCArray<KeyframedValue<T>::Sample>.
//
// The key record is a member type of nothing (the key array reaches it only when it works on an
// element), so without its own getter here its description would wait for the first key array
// read member by member; data and scripts name it ("KeyframedValue<float>::Sample"), and a lookup
// by name finds only what is registered.
//
// Threads: rows are registered on the main thread at start-up; the getters themselves are safe
// from any thread (each description is built once under its own lock).
#pragma once

#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"

#include <cstddef>

struct AnimatedValueRow {
    using Getter = MetaClassDescription* (*)();

    Getter mpKeyframed;
    Getter mpCompressed;
    Getter mpSingle;
    Getter mpSample;

    void Register() const {
        mpKeyframed();
        mpCompressed();
        mpSingle();
        mpSample();
    }
};

template <typename T>
constexpr AnimatedValueRow MakeAnimatedValueRow() {
    return {&GetMetaClassDescription<KeyframedValue<T>>, &GetMetaClassDescription<CompressedKeys<T>>,
            &GetMetaClassDescription<SingleValue<T>>,
            &GetMetaClassDescription<typename KeyframedValue<T>::Sample>};
}

// Registers the rows of a table in table order.
template <std::size_t N>
void RegisterAnimatedValueRows(const AnimatedValueRow (&rows)[N]) {
    for (const AnimatedValueRow& row : rows) {
        row.Register();
    }
}
