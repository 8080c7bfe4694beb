// EffectProgram: the device side of one pass of a graphics program: the vertex, pixel and
// geometry shaders it runs (each may be absent) and, per effect parameter id, where each stage
// binds the parameter, gathered from the shaders so that a draw binds a parameter with one
// look-up. A slot of 255 means the stage does not use the parameter.
//
// Lifetime: made by a program creation job for one pass and released by the cache with the
// program's device objects; it does not own its shaders (the cache's shader entries do), which
// outlive it because the program holds their references until it is released.
// Threads: made on a job worker; read-only afterwards.
#pragma once

#include "GFXDevice.h"
#include "Render/Effects/EffectShader.h"

#include <cstdint>

// Where the three stages bind one parameter.
struct EffectProgramBinding {
    uint16_t mVertexSize = 0;
    uint16_t mPixelSize = 0;
    uint16_t mGeometrySize = 0;
    uint8_t mVertexSlot = kEffectShaderNoSlot;
    uint8_t mVertexSamplerSlot = kEffectShaderNoSlot;
    uint8_t mGeometrySlot = kEffectShaderNoSlot;
    uint8_t mGeometrySamplerSlot = kEffectShaderNoSlot;
    uint8_t mPixelSlot = kEffectShaderNoSlot;
    uint8_t mPixelSamplerSlot = kEffectShaderNoSlot;
    uint8_t mPixelWritable = 0;
};

class EffectProgram {
public:
    // Never fails: absent stages keep their records at the start values.
    EffectProgram(const EffectShader* vertex, const EffectShader* pixel, const EffectShader* geometry);

    const EffectShader* GetVertexShader() const { return mpVertex; }
    GFXShader GetShader(GFXShaderStage stage) const;
    const EffectProgramBinding& GetBinding(uint32_t id) const {
        return mBindings[id % kEffectShaderParameterCount];
    }

private:
    const EffectShader* mpVertex;
    GFXShader mVertexShader;
    GFXShader mPixelShader;
    GFXShader mGeometryShader;
    EffectProgramBinding mBindings[kEffectShaderParameterCount];
};
