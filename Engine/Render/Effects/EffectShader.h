// EffectShader: the device side of one shader of the effect cache: the device shader made from
// a blob's code, the stage it was made for, the vertex inputs it reads and, per effect
// parameter id, where the stage binds the parameter ({size in words, slot, sampler slot,
// writable}; slot 255 when the stage does not use it).
//
// Invariant: a live EffectShader always holds a device shader; one that cannot be made is
// never returned (its creation job fails instead).
//
// Lifetime: made by a shader creation job, released with the device shader when the last
// program holding the cache's shader lets it go, or when the cache is destroyed.
// Threads: made on a job worker; read-only afterwards.
#pragma once

#include "GFXDevice.h"
#include "Render/Effects/EffectShaderBlob.h"

#include <cstdint>
#include <memory>

class EffectShader {
public:
    // The device object for the blob of a shader of kind (0 vertex, 1 pixel, 3 compute, any
    // other geometry); null for a blob that does not read, a foreign blob, or a device that
    // cannot make it.
    static std::unique_ptr<EffectShader> Create(GFXDevice* device, uint32_t kind, const uint8_t* blob,
                                                uint64_t size);
    ~EffectShader();
    EffectShader(const EffectShader&) = delete;
    EffectShader& operator=(const EffectShader&) = delete;

    GFXShader GetShader() const { return mShader; }
    GFXShaderStage GetStage() const { return mStage; }
    uint32_t GetKind() const { return mKind; }
    uint64_t GetVertexInputMask() const { return mVertexInputMask; }
    const EffectShaderBinding& GetBinding(uint32_t id) const {
        return mBindings[id % kEffectShaderParameterCount];
    }
    // Bytes the device object is counted for: the code rounded up to 16.
    uint64_t GetStatisticsSize() const { return mStatisticsSize; }

    static GFXShaderStage StageOfKind(uint32_t kind);

private:
    EffectShader() = default;

    GFXDevice* mpDevice = nullptr;
    GFXShader mShader;
    GFXShaderStage mStage = GFXShaderStage::Vertex;
    uint32_t mKind = 0;
    uint64_t mVertexInputMask = 0;
    uint64_t mStatisticsSize = 0;
    EffectShaderBinding mBindings[kEffectShaderParameterCount];
};
