// The checks the shader-blob fuzz target runs on every input, shared with the test that
// replays the corpus. The input's first byte is the shader kind, the rest the blob. A blob that
// reads must keep its code inside the input, at most 152 bindings, every constant buffer with
// a size, no binding above 16384 words, and our text only after our magic.
// Out-of-bounds reads are left to the sanitizers.
#pragma once

#include "Render/Effects/EffectShaderBlob.h"

#include <cstddef>
#include <cstdint>

inline const char* ShaderBlobCheckKind(const uint8_t* data, size_t size, uint32_t kind) {
    EffectShaderBlobInfo info;
    if (!EffectShaderBlob::Read(data, size, kind, info)) {
        return nullptr;
    }
    if (info.mBindingCount > kEffectShaderParameterCount) {
        return "more than 152 bindings were accepted";
    }
    if (info.mpCode < data || info.mpCode + info.mCodeSize > data + size) {
        return "the code reaches past the blob";
    }
    for (uint32_t id = 0; id < kEffectShaderParameterCount; ++id) {
        const EffectShaderBinding& binding = info.mBindings[id];
        if (binding.mSizeWords > kEffectShaderMaxBindingWords) {
            return "a binding above 16384 words was accepted";
        }
        if (id < kEffectShaderConstantBufferCount && binding.mSlot != kEffectShaderNoSlot &&
            binding.mSizeWords == 0) {
            return "a constant buffer of size 0 was accepted";
        }
    }
    if (info.mbOurCode &&
        (info.mCodeSize < 4 || info.mpText != reinterpret_cast<const char*>(info.mpCode) + 4 ||
         info.mTextSize != info.mCodeSize - 4)) {
        return "the text does not follow the magic";
    }
    return nullptr;
}

inline const char* ShaderBlobFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    return ShaderBlobCheckKind(data + 1, size - 1, data[0] % 4);
}
