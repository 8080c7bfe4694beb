/*
 * Keeps the stage names and a flag that start-up sets and shut-down clears; the name lookup does
 * not depend on the flag.
 */
#include "Render/Effects/EffectShaderStages.h"

namespace {

// Indexed by EffectShaderStage, so the order must follow the enum: geometry is 2 and compute 3
// here, unlike the shader kinds of the blobs, where 3 is compute.
constexpr const char* kStageNames[eEffectShaderStage_Count] = {"Vertex", "Pixel", "Geometry", "Compute"};

bool gInitialized = false;

} // namespace

void EffectShaderStages::Initialize() {
    gInitialized = true;
}

void EffectShaderStages::Shutdown() {
    gInitialized = false;
}

bool EffectShaderStages::IsInitialized() {
    return gInitialized;
}

const char* EffectShaderStages::GetName(int32_t stage) {
    // The range check keeps eEffectShaderStage_None (-1) and the count (4) from indexing the
    // array.
    return stage >= 0 && stage < eEffectShaderStage_Count ? kStageNames[stage] : "";
}
