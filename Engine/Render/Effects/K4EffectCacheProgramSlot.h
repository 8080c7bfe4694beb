// K4EffectCacheProgramSlot: what a draw source keeps of the program its last effect-cache
// lookup returned, per effect use. A lookup through the slot (K4EffectCache::GetProgram with a
// slot) with the same effect and dynamic key answers from it without the cache's tables or lock
// while the program is ready and pinned by no preload.
//
// Invariant: a slot names a program only together with the generation of the cache that made
// it. Making or destroying a cache starts a new generation, so a slot never leads to a program
// of a cache that is gone (programs live as long as their cache); an evicted or failed program
// is no longer ready and is looked up afresh.
//
// Threads: used by one thread at a time, the one drawing its owner. Empty when made.
#pragma once

#include <cstdint>

class K4EffectCacheProgram;

struct K4EffectCacheProgramSlot {
    K4EffectCacheProgram* mpProgram = nullptr;
    uint32_t mDynamicKey = 0;
    // 0: empty.
    uint32_t mGeneration = 0;
};
