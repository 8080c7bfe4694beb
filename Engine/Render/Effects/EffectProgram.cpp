/*
 * Gathers the bindings of up to three shaders into one record per parameter id. Each constructor
 * block fills only its own stage's fields, so the blocks are independent and a null shader leaves
 * its stage's sizes at 0 and slots unused. Records are copied, but the vertex shader is also kept
 * by pointer and must stay alive for GetVertexShader.
 */
#include "Render/Effects/EffectProgram.h"

EffectProgram::EffectProgram(const EffectShader* vertex, const EffectShader* pixel,
                             const EffectShader* geometry)
    : mpVertex(vertex) {
    if (vertex != nullptr) {
        mVertexShader = vertex->GetShader();
        for (uint32_t id = 0; id < kEffectShaderParameterCount; ++id) {
            const EffectShaderBinding& binding = vertex->GetBinding(id);
            mBindings[id].mVertexSize = binding.mSizeWords;
            mBindings[id].mVertexSlot = binding.mSlot;
            mBindings[id].mVertexSamplerSlot = binding.mSamplerSlot;
        }
    }
    if (pixel != nullptr) {
        mPixelShader = pixel->GetShader();
        for (uint32_t id = 0; id < kEffectShaderParameterCount; ++id) {
            const EffectShaderBinding& binding = pixel->GetBinding(id);
            mBindings[id].mPixelSize = binding.mSizeWords;
            mBindings[id].mPixelSlot = binding.mSlot;
            mBindings[id].mPixelSamplerSlot = binding.mSamplerSlot;
            // Only the pixel stage records whether a binding is writable; the records of the other
            // two stages have no such field.
            mBindings[id].mPixelWritable = binding.mWritable;
        }
    }
    if (geometry != nullptr) {
        mGeometryShader = geometry->GetShader();
        for (uint32_t id = 0; id < kEffectShaderParameterCount; ++id) {
            const EffectShaderBinding& binding = geometry->GetBinding(id);
            mBindings[id].mGeometrySize = binding.mSizeWords;
            mBindings[id].mGeometrySlot = binding.mSlot;
            mBindings[id].mGeometrySamplerSlot = binding.mSamplerSlot;
        }
    }
}

GFXShader EffectProgram::GetShader(GFXShaderStage stage) const {
    switch (stage) {
    case GFXShaderStage::Vertex:
        return mVertexShader;
    case GFXShaderStage::Pixel:
        return mPixelShader;
    case GFXShaderStage::Geometry:
        return mGeometryShader;
    // Compute lands here too: a program holds no compute shader, so the caller gets an empty
    // handle.
    default:
        return {};
    }
}
