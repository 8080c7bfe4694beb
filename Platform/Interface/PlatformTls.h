// Dynamically allocated thread-local slots holding one pointer per thread, the engine's
// way of finding a thread's context with one read. A fresh slot reads null on every thread.
#pragma once

#include <cstdint>

constexpr uint32_t kPlatformTlsInvalid = 0xFFFFFFFFu;

// A new slot index, or kPlatformTlsInvalid when the system has none left.
uint32_t PlatformTlsAlloc();
// Frees the slot; the values that threads stored in it are forgotten, nothing is destroyed.
void PlatformTlsFree(uint32_t index);
// The calling thread's value of the slot (null when never set).
void* PlatformTlsGet(uint32_t index);
// Sets the calling thread's value; false for an invalid index.
bool PlatformTlsSet(uint32_t index, void* value);
