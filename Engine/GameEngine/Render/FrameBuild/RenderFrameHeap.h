// The frame-building heap: one linear heap (512 KB pages) that frame building gathers its
// per-frame records on (scene records' entries, view chunks, the job context, the registry),
// rewound at the end of every built or skipped frame. Nothing on it outlives the frame.
//
// Lifetime: from RenderFrameHeapCreate (engine start-up) to RenderFrameHeapDestroy (shut-down
// and restart); RenderGetFrameHeap is null outside that span. Threads: main thread only.
#pragma once

#include <cstdint>

class LinearHeap;

constexpr uint64_t kRenderFrameHeapPageSize = 0x80000;

// Creates the heap; nothing when it exists.
void RenderFrameHeapCreate();
// Frees the heap and its pages (objects recorded on it are destroyed first); nothing when
// there is none.
void RenderFrameHeapDestroy();
LinearHeap* RenderGetFrameHeap();
