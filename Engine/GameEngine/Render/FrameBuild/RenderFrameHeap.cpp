/*
 * Keeps one frame-building heap behind a global pointer, null until created and again once
 * destroyed.
 */
#include "GameEngine/Render/FrameBuild/RenderFrameHeap.h"

#include "Core/Memory/LinearHeap.h"

#include <new>

namespace {

LinearHeap* gpFrameBuildHeap = nullptr;

} // namespace

void RenderFrameHeapCreate() {
    if (gpFrameBuildHeap == nullptr) {
        gpFrameBuildHeap = new LinearHeap(kRenderFrameHeapPageSize);
    }
}

void RenderFrameHeapDestroy() {
    delete gpFrameBuildHeap;
    // Without this reset, a later create would skip allocating and keep the freed heap.
    gpFrameBuildHeap = nullptr;
}

LinearHeap* RenderGetFrameHeap() {
    return gpFrameBuildHeap;
}
