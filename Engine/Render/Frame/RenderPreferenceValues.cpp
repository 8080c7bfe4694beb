#include "Render/Frame/RenderPreferenceValues.h"

#include <atomic>

namespace {

std::atomic<bool> gMeshBatchFeature{true};

} // namespace

bool RenderPreferenceValues::UseMeshBatchFeature() {
    return gMeshBatchFeature.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetMeshBatchFeature(bool on) {
    gMeshBatchFeature.store(on, std::memory_order_relaxed);
}

void RenderPreferenceValues::Reset() {
    SetMeshBatchFeature(true);
}
