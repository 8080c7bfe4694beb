// The checks the shader-package fuzz target runs on every input, shared with the test that
// replays the corpus. The input is a package's decompressed contents. Its description may be
// rejected; one that reads must hold what the reader promises: the counts it announced, pass
// and override counts within 8 bits, effect types below 226, qualities 0 to 4, and every
// shader's bytecode range inside the input. Every shader's range is then read as a blob of its
// kind (ShaderBlobFuzzCheck.h), which must keep its own promises.
// Out-of-bounds reads are left to the sanitizers.
#pragma once

#include "Render/Effects/ShaderPackageFormat.h"
#include "Render/ShaderBlobFuzzCheck.h"

#include <cstddef>
#include <cstdint>

inline const char* ShaderPackageFuzzCheck(const uint8_t* data, size_t size) {
    ShaderPackageHeader header;
    if (!ShaderPackageFormat::ReadHeader(data, size, header) ||
        !ShaderPackageFormat::CheckHeader(header, size)) {
        return nullptr;
    }
    ShaderPackageDescription description;
    auto isCompute = [](uint32_t type) { return type % 7 == 5; };
    if (!ShaderPackageFormat::ParseBlock(header, data + kShaderPackageHeaderSize,
                                         header.mBlockEnd - kShaderPackageHeaderSize, size, isCompute,
                                         description)) {
        return description.mPrograms.empty() && description.mShaders.empty()
                   ? nullptr
                   : "a rejected package kept entries";
    }
    if (description.mShaders.size() != header.mShaderCount ||
        description.mPrograms.size() != header.mProgramCount) {
        return "the counts differ from the header's";
    }
    for (const ShaderPackageShaderRecord& shader : description.mShaders) {
        if (static_cast<uint64_t>(shader.mOffset) + shader.mSize > size) {
            return "a bytecode range reaches past the contents";
        }
        if (const char* failure = ShaderBlobCheckKind(data + shader.mOffset, shader.mSize, shader.mKind)) {
            return failure;
        }
    }
    for (const ShaderPackageProgram& program : description.mPrograms) {
        if (program.mEffectType >= kShaderPackageEffectTypeCount ||
            program.mQuality >= kShaderPackageQualityCount ||
            program.mPasses.size() > kShaderPackageMaxCount ||
            program.mOverrides.size() > kShaderPackageMaxCount) {
            return "a program outside the limits was accepted";
        }
        if (program.mbCompute != isCompute(program.mEffectType)) {
            return "a program's pass form does not follow its effect type";
        }
    }
    return nullptr;
}
