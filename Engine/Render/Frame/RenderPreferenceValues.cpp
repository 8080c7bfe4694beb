/*
 * Keeps seven render preferences in process-wide atomics, each starting at its default, so a read
 * before the first push gives that default. Every setter is a plain store and every getter a plain
 * load; nothing is range-checked, so a reader gets exactly what was pushed. Relaxed order is
 * enough because each value stands alone: seeing a new one promises nothing about the others or
 * about other memory.
 */
#include "Render/Frame/RenderPreferenceValues.h"

#include <atomic>

namespace {

// These feed both the initial values below and Reset, so a change here moves both. The three
// booleans have no such constant: their defaults are written out below and again in Reset, and the
// two places must agree.
constexpr int32_t kDefaultAntiAliasingType = 7;
constexpr int32_t kDefaultDOFQuality = 2;
constexpr int32_t kDefaultBokehQuality = 3;
constexpr int32_t kDefaultHBAOResolution = 0;

std::atomic<bool> gMeshBatchFeature{true};
std::atomic<bool> gShadowAlphaTest{false};
std::atomic<int32_t> gAntiAliasingType{kDefaultAntiAliasingType};
std::atomic<bool> gVerticalSync{true};
std::atomic<int32_t> gDOFQuality{kDefaultDOFQuality};
std::atomic<int32_t> gBokehQuality{kDefaultBokehQuality};
std::atomic<int32_t> gHBAOResolution{kDefaultHBAOResolution};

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

bool RenderPreferenceValues::IsVerticalSyncEnabled() {
    return gVerticalSync.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetVerticalSync(bool on) {
    gVerticalSync.store(on, std::memory_order_relaxed);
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

int32_t RenderPreferenceValues::GetHBAOResolution() {
    return gHBAOResolution.load(std::memory_order_relaxed);
}

void RenderPreferenceValues::SetHBAOResolution(int32_t resolution) {
    gHBAOResolution.store(resolution, std::memory_order_relaxed);
}

// Stores the values one by one, so a thread reading meanwhile can see some already back at their
// default and others not yet.
void RenderPreferenceValues::Reset() {
    SetMeshBatchFeature(true);
    SetShadowAlphaTest(false);
    SetAntiAliasingType(kDefaultAntiAliasingType);
    SetVerticalSync(true);
    SetDOFQuality(kDefaultDOFQuality);
    SetBokehQuality(kDefaultBokehQuality);
    SetHBAOResolution(kDefaultHBAOResolution);
}
