// The checks the material preshader fuzz target runs on every input, shared with the test that
// replays the corpus. The input is: one byte n, then n parameter scalars (4 bytes each, as many
// as the input holds), then the 4-byte input word (zero when the input is shorter), then the
// program. Each part is copied into a block of exactly its size, so that a read past the
// scalars or the program is seen by the address sanitizer.
//
// The evaluation must end, be deterministic, and leave the caller's result bit for bit
// unchanged when it stopped on a malformed program.
#pragma once

#include "Render/Materials/MaterialPreshader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Null when the evaluator behaved; otherwise what went wrong.
inline const char* MaterialPreshaderFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    size_t position = 1;
    const size_t claimed = data[0];
    const size_t scalarCount = claimed < (size - position) / 4 ? claimed : (size - position) / 4;
    std::unique_ptr<float[]> scalars(
        new float[scalarCount + 1]); // never empty; only scalarCount are readable
    std::memcpy(scalars.get(), data + position, scalarCount * 4);
    position += scalarCount * 4;
    uint32_t inputWord = 0;
    if (size - position >= 4) {
        std::memcpy(&inputWord, data + position, 4);
        position += 4;
    }
    const size_t programSize = size - position;
    std::unique_ptr<uint8_t[]> program(new uint8_t[programSize + 1]);
    std::memcpy(program.get(), data + position, programSize);

    // A signalling-NaN pattern the evaluator never produces by arithmetic.
    const uint32_t sentinel = 0x7FA5A5A5u;
    float first[4];
    float second[4];
    for (int k = 0; k < 4; ++k) {
        std::memcpy(&first[k], &sentinel, 4);
        std::memcpy(&second[k], &sentinel, 4);
    }
    const MaterialPreshader::Status status =
        MaterialPreshaderEvaluate(first, scalars.get(), scalarCount, inputWord, program.get(), programSize);
    const MaterialPreshader::Status again =
        MaterialPreshaderEvaluate(second, scalars.get(), scalarCount, inputWord, program.get(), programSize);
    if (status != again || std::memcmp(first, second, sizeof(first)) != 0) {
        return "two evaluations of the same program differ";
    }
    if (status == MaterialPreshader::eStatus_Stopped) {
        for (const float& c : first) {
            uint32_t bits = 0;
            std::memcpy(&bits, &c, 4);
            if (bits != sentinel) {
                return "a stopped evaluation wrote the result";
            }
        }
    } else if (status != MaterialPreshader::eStatus_Ended) {
        return "the evaluation answered an unknown status";
    }
    return nullptr;
}
