#include "Render/Frame/RenderPreferenceValues.h"

#include <atomic>

namespace {

std::atomic<bool> gMeshBatchFeature{true};
std::atomic<bool> gShadowAlphaTest{false};
constexpr int32_t kDefaultAntiAliasingType = 7;
std::atomic<int32_t> gAntiAliasingType{kDefaultAntiAliasingType};

} // namespace

bool RenderPreferenceValues::UseMeshBatchFeature() {
    return gMeshBatchFeature.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetMeshBatchFeature(bool on) {
    gMeshBatchFeature.store(on, std::memory_order_relaxed);
}

bool RenderPreferenceValues::UseShadowAlphaTest() {
    return gShadowAlphaTest.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetShadowAlphaTest(bool on) {
    gShadowAlphaTest.store(on, std::memory_order_relaxed);
}

int32_t RenderPreferenceValues::GetAntiAliasingType() {
    return gAntiAliasingType.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetAntiAliasingType(int32_t type) {
    gAntiAliasingType.store(type, std::memory_order_relaxed);
}

void RenderPreferenceValues::Reset() {
    SetMeshBatchFeature(true);
    SetShadowAlphaTest(false);
    SetAntiAliasingType(kDefaultAntiAliasingType);
}
