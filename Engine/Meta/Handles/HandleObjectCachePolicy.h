// HandleObjectCachePolicy: what the cache's memory policy reads from the layers around it,
// and the preload-clock registry. The passes themselves are members of HandleObjectCache
// (Update, HandleLowMemory, the reclaims and flushes) and are defined in
// HandleObjectCachePolicy.cpp; this header gives them their inputs:
// - memory figures: heap budget B and heap in use U (the engine heap by default), dedicated
//   video memory V and video in use Uv (0 by default: no graphics layer yet). U counts Uv too
//   when V is 0 (shared memory); free = max(total, used) - used.
// - the frame clock (delta, time scale, total game time) and the frame counter of the
//   low-memory pass, which the application core owns (this library is below it);
// - services of other subsystems that a pass calls: script garbage collection, releasing
//   graphics memory, trimming cached container pages, flushing what the render thread holds.
// Every hook has a harmless default, so the policy runs (and is tested) without those layers.
//
// Invariant: a preload-clock id names at most one registered clock; id 0 is never given out.
//
// Threads: hooks are installed at start-up (or by a test) before the passes run; the passes
// run on the main thread. The preload-clock registry is guarded by its own lock, which the
// passes hold while they read clocks (and never together with a bucket lock).
#pragma once

#include "Meta/Handles/HandleObjectCache.h"

#include <cstdint>

class CriticalSection;
class MetaClassDescription;

class HandleObjectCachePolicy {
public:
    HandleObjectCachePolicy() = delete;

    struct Hooks {
        uint64_t (*mpGetHeapBudget)() = nullptr;
        uint64_t (*mpGetHeapAllocated)() = nullptr;
        uint64_t (*mpGetVideoSize)() = nullptr;
        uint64_t (*mpGetVideoAllocated)() = nullptr;
        float (*mpGetFrameDelta)() = nullptr;
        float (*mpGetTimeScale)() = nullptr;
        float (*mpGetTotalGameTime)() = nullptr;
        // The frame count of the frame clock (advanced once per frame).
        int32_t (*mpGetFrameCount)() = nullptr;
        void (*mpCollectGarbage)() = nullptr;
        // Asks the graphics resource manager to release about bytes.
        void (*mpReleaseGraphicsMemory)(uint64_t bytes) = nullptr;
        // Releases up to bytes of cached container pages.
        void (*mpTrimContainerPages)(uint64_t bytes) = nullptr;
        // Asks the render thread to release what it holds.
        void (*mpFlushRenderThread)() = nullptr;
        // Unbinds the script object that stands for the record, if any (a deleted resource
        // is no longer reachable from scripts).
        void (*mpUnbindScriptObject)(HandleObjectInfo* record) = nullptr;
    };

    // Installs hooks; a null entry keeps its default. ResetHooks puts every default back.
    // GetHooks gives the installed set, so that a layer can change only its own entries.
    static void SetHooks(const Hooks& hooks);
    static void ResetHooks();
    static const Hooks& GetHooks();

    // --- Figures (read fresh at each use) ---
    static uint64_t GetHeapBudget();
    // U: the engine heap in use, plus video memory in use when there is no dedicated video
    // memory.
    static uint64_t GetHeapAllocated();
    static uint64_t GetVideoSize();
    // Uv: 0 when V is 0.
    static uint64_t GetVideoAllocated();
    static uint64_t GetFreeHeap();
    static uint64_t GetFreeVideo();
    static float GetFrameDelta();
    static float GetTimeScale();
    static float GetTotalGameTime();
    static int32_t GetFrameCount();

    // --- Services ---
    static void CollectGarbage();
    static void ReleaseGraphicsMemory(uint64_t bytes);
    static void TrimContainerPages(uint64_t bytes);
    static void FlushRenderThread();
    static void UnbindScriptObject(HandleObjectInfo* record);

    // A class whose resources live in video memory (class flag 0x200000).
    static bool IsVideoResourceClass(const MetaClassDescription* description);
    // The video-memory size of an object as its class reports it (meta-operation 77); 0 when
    // the class reports none.
    static uint64_t GetVideoDataSize(void* object, MetaClassDescription* description);
};
