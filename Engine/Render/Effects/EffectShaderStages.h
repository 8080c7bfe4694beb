// The shader stages a program is made of, by the numbers shaders, packages and binding records
// use: 0 vertex, 1 pixel, 2 geometry, 3 compute. Compute effects have only the compute stage.
//
// Invariant: four stages, numbering fixed. Initialize runs at graphics start-up before any
// shader is made; Shutdown at the final shut-down, after the last one is gone.
// Threads: Initialize and Shutdown on the main thread; reads from any thread in between.
#pragma once

#include <cstdint>

enum EffectShaderStage : int32_t {
    eEffectShaderStage_None = -1,
    eEffectShaderStage_Vertex = 0,
    eEffectShaderStage_Pixel = 1,
    eEffectShaderStage_Geometry = 2,
    eEffectShaderStage_Compute = 3,
    eEffectShaderStage_Count = 4,
};

class EffectShaderStages {
public:
    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();
    // "Vertex", "Pixel", "Geometry", "Compute"; "" for any other number.
    static const char* GetName(int32_t stage);
};
