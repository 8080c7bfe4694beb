// MeshFrameText: the texts the mesh object's frame work names its dispatches with (markers),
// printed into the frame heap so that they live exactly as long as the records that point at
// them, and the agent name they start with.
//
// Invariant: a text is either null (the heap ran out, or the format failed) or a complete,
// terminated string of the frame heap; nothing is freed one by one.
//
// Threads: main thread (frame building), like the mesh object.
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Scene/Agent.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// The agent's own name text, no copy; lives as long as the agent keeps its name ("" without an
// agent).
inline const char* MeshAgentName(const Ptr<Agent>& agent) {
    return agent ? agent->mName.c_str() : "";
}

// printf into the frame heap; null when it ran out. Gone with the frame.
inline const char* MeshHeapText(LinearHeap& heap, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* text = nullptr;
    if (length >= 0) {
        text = static_cast<char*>(heap.Alloc(static_cast<uint64_t>(length) + 1, 1));
        if (text != nullptr) {
            std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
        }
    }
    va_end(args);
    return text;
}
