// AsanPoison: marks memory that an allocator holds but nobody may touch (free blocks of a
// pool, a TLSF heap or a linear heap) so that AddressSanitizer reports any access to it.
// In other builds the macros expand to nothing and the header includes nothing.
//
// Poisoning works on 8-byte granules: a region should start on a multiple of 8, and a
// region whose end is not a multiple of 8 leaves its last partial granule accessible.
// Every allocator that poisons must unpoison a region before it hands it out and before
// its memory goes back to its source.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_ASAN 1
#endif
#endif

#if defined(ENGINE_ASAN)
#include <sanitizer/asan_interface.h>
#define ENGINE_ASAN_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define ENGINE_ASAN_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define ENGINE_ASAN_POISON(address, size) ((void)(address), (void)(size))
#define ENGINE_ASAN_UNPOISON(address, size) ((void)(address), (void)(size))
#endif
