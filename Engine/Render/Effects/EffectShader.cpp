/*
 * Builds a device shader from a blob and keeps its bindings for EffectProgram to copy. Create
 * returns either a complete object or null, and the object releases its device shader when
 * destroyed, so the device must outlive it.
 */
#include "Render/Effects/EffectShader.h"

GFXShaderStage EffectShader::StageOfKind(uint32_t kind) {
    switch (kind) {
    case 0:
        return GFXShaderStage::Vertex;
    case 1:
        return GFXShaderStage::Pixel;
    case 3:
        return GFXShaderStage::Compute;
    // Kind 2 and any unlisted value map to geometry.
    default:
        return GFXShaderStage::Geometry;
    }
}

std::unique_ptr<EffectShader> EffectShader::Create(GFXDevice* device, uint32_t kind, const uint8_t* blob,
                                                   uint64_t size) {
    EffectShaderBlobInfo info;
    if (device == nullptr || !EffectShaderBlob::Read(blob, size, kind, info) || !info.mbOurCode ||
        info.mTextSize == 0) {
        return nullptr;
    }
    std::unique_ptr<EffectShader> shader(new EffectShader());
    shader->mKind = kind;
    shader->mStage = StageOfKind(kind);
    shader->mShader = device->CreateShader(shader->mStage, info.mpText, info.mTextSize);
    // The object destroyed on this return holds no shader, so its destructor releases nothing.
    if (!shader->mShader) {
        return nullptr;
    }
    shader->mpDevice = device;
    shader->mVertexInputMask = info.mVertexInputMask;
    // Rounds up to a multiple of 16, so 100 becomes 112; widening first keeps the addition from
    // overflowing.
    shader->mStatisticsSize = (static_cast<uint64_t>(info.mCodeSize) + 15) & ~uint64_t{15};
    for (uint32_t id = 0; id < kEffectShaderParameterCount; ++id) {
        shader->mBindings[id] = info.mBindings[id];
    }
    return shader;
}

EffectShader::~EffectShader() {
    if (mpDevice != nullptr && mShader) {
        mpDevice->Release(mShader);
    }
}
