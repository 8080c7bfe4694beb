// EffectShaderBlob: the bytes behind one shader record of a shader package, and their reader.
//
//   u32 C (binding count, at most 152)   u32 B (code size)
//   u64 vertex input mask                 vertex shaders only: bit 8 x index + semantic
//   C x 7 bytes                           u16 parameter id, u16 size in words, u8 slot,
//                                         u8 sampler slot, u8 writable
//   B bytes of code                       u32 magic "K4GL" (0x4C47344B), then GLSL 4.50 text
//
// The code of the game's own packages is Direct3D bytecode, which nothing here can run; a
// blob whose code does not start with our magic reads but is marked foreign, and its shader
// cannot be made. The reader fails a blob whose counts or code reach past its bytes, an id of
// 152 or more, a constant buffer (id below 30) of size 0, or a binding above 16384 words
// (64 KiB): parameter uploads size their buffers in classes that stop there.
//
// Threads: a pure function of its input.
#pragma once

#include <cstdint>

constexpr uint32_t kEffectShaderBlobMagic = 0x4C47344B; // "K4GL"
constexpr uint32_t kEffectShaderParameterCount = 152;
constexpr uint32_t kEffectShaderConstantBufferCount = 30;
constexpr uint32_t kEffectShaderBindingRecordSize = 7;
constexpr uint32_t kEffectShaderMaxBindingWords = 16384;
constexpr uint8_t kEffectShaderNoSlot = 255;

// What one stage binds for one parameter; {0, 255, 255, 0} when it does not use it.
struct EffectShaderBinding {
    uint16_t mSizeWords = 0;
    uint8_t mSlot = kEffectShaderNoSlot;
    uint8_t mSamplerSlot = kEffectShaderNoSlot;
    uint8_t mWritable = 0;
};

struct EffectShaderBlobInfo {
    uint32_t mBindingCount = 0;
    uint64_t mVertexInputMask = 0;
    EffectShaderBinding mBindings[kEffectShaderParameterCount];
    // The code after the header and bindings (within the caller's bytes).
    const uint8_t* mpCode = nullptr;
    uint32_t mCodeSize = 0;
    // The code starts with our magic; mpText and mTextSize are the GLSL after it.
    bool mbOurCode = false;
    const char* mpText = nullptr;
    uint32_t mTextSize = 0;
};

class EffectShaderBlob {
public:
    // Reads a blob of a shader of the given kind (0 vertex, 1 pixel, 3 compute, other
    // geometry). False for a blob the header comment rejects; out is then meaningless.
    static bool Read(const uint8_t* data, uint64_t size, uint32_t kind, EffectShaderBlobInfo& out);
};
