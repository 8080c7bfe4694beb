// What the chore tests share: a fixture with the handle cache and the chore types registered, and
// the byte builder of hand-made chore files (little-endian values, blocks whose lengths are
// filled in when they close, and a count of the Symbols written, each of which leaves one empty
// text entry in section 2).
#pragma once

#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace chore_test {

class ChoreFixture : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterRuleTypes();
        RegisterChoreTypes();
    }
};

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

// A keyframed value named name of that kind with knot keys {time, value}.
template <typename T>
KeyframedValue<T>* MakeKeys(const char* name, uint32_t kind, std::initializer_list<std::pair<float, T>> keys,
                            uint32_t flags = 0) {
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = flags;
    value->SetValueKind(kind);
    for (const auto& [time, key] : keys) {
        value->AddKey(time, key, eTangentKnot);
    }
    return value;
}

// The value as the animated-value base its containers hold.
template <typename T>
AnimationValueInterfaceBase* Base(KeyframedValue<T>* value) {
    return static_cast<AnimatedValueInterface<T>*>(value);
}

inline uint64_t Hash(const char* text) {
    return Symbol(text).GetCRC();
}

struct ChoreBytes {
    std::vector<uint8_t> mData;
    int mSymbols = 0;

    void U8(uint8_t value) { mData.push_back(value); }
    void U16(uint16_t value) {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            U8(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    // A Symbol: its hash here, an empty text entry in section 2.
    void Sym(uint64_t hash) {
        U64(hash);
        ++mSymbols;
    }
    void Sym(const char* text) { Sym(Hash(text)); }
    void Bool(bool value) { U8(value ? '1' : '0'); }
    void Float(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        U32(bits);
    }
    void Vec(float x, float y, float z) {
        Float(x);
        Float(y);
        Float(z);
    }
    // A String's own form: length, then the bytes.
    void Text(const char* text) {
        U32(static_cast<uint32_t>(std::strlen(text)));
        mData.insert(mData.end(), text, text + std::strlen(text));
    }
    size_t Begin() {
        const size_t at = mData.size();
        U32(0);
        return at;
    }
    void End(size_t at) {
        const uint32_t length = static_cast<uint32_t>(mData.size() - at);
        std::memcpy(mData.data() + at, &length, 4);
    }
    // A String member: a block around the text.
    void TextBlock(const char* text) {
        const size_t block = Begin();
        Text(text);
        End(block);
    }
    // A handle member: a block around the name's Symbol and the hash of the handle's class.
    void HandleBlock(const char* name, MetaClassDescription* type) {
        const size_t block = Begin();
        Sym(name);
        U64(type->mHash);
        End(block);
    }
    // Section 2: one empty text entry per Symbol written.
    std::vector<uint8_t> SymbolTexts() const {
        return std::vector<uint8_t>(4 * static_cast<size_t>(mSymbols), 0);
    }
};

} // namespace chore_test
