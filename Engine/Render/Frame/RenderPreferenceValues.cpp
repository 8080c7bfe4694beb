#include "Render/Frame/RenderPreferenceValues.h"

#include <atomic>

namespace {

std::atomic<bool> gMeshBatchFeature{true};
std::atomic<bool> gShadowAlphaTest{false};
constexpr int32_t kDefaultAntiAliasingType = 7;
std::atomic<int32_t> gAntiAliasingType{kDefaultAntiAliasingType};
constexpr int32_t kDefaultDOFQuality = 2;
std::atomic<int32_t> gDOFQuality{kDefaultDOFQuality};
constexpr int32_t kDefaultBokehQuality = 3;
std::atomic<int32_t> gBokehQuality{kDefaultBokehQuality};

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

int32_t RenderPreferenceValues::GetDOFQuality() {
    return gDOFQuality.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetDOFQuality(int32_t quality) {
    gDOFQuality.store(quality, std::memory_order_relaxed);
}

int32_t RenderPreferenceValues::GetBokehQuality() {
    return gBokehQuality.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetBokehQuality(int32_t quality) {
    gBokehQuality.store(quality, std::memory_order_relaxed);
}

void RenderPreferenceValues::Reset() {
    SetMeshBatchFeature(true);
    SetShadowAlphaTest(false);
    SetAntiAliasingType(kDefaultAntiAliasingType);
    SetDOFQuality(kDefaultDOFQuality);
    SetBokehQuality(kDefaultBokehQuality);
}
