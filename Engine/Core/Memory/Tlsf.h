// Tlsf: a Two-Level Segregated Fit allocator over one caller-supplied block of memory.
// Allocation and release take constant time: a size maps to a first-level class (the
// position of its highest set bit; sizes below 256 share class 0 in steps of 8) and one of
// 32 second-level lists inside it, two bitmaps find the first non-empty list that fits,
// and a released block is merged with its free neighbours before it is listed again.
//
// Layout: the control structure (kControlSize bytes) sits at the start of the memory given
// to CreateWithPool and the pool follows it. Every block is preceded by one 8-byte size
// word whose two low bits flag "this block is free" and "the previous block is free"; a
// free block keeps its list links in its first 16 payload bytes and a pointer to itself in
// the last 8, where the next block can find it. The pool ends with a zero-size sentinel.
//
// Invariants (checked by CheckHeap): payloads are 8-byte aligned and at least 24 bytes;
// no two free blocks are neighbours; every free block is in exactly the list its size maps
// to, and a bitmap bit is set exactly when its list is non-empty.
//
// Threads: not thread-safe. Each control structure is used by one thread at a time; its
// owner provides the lock. BlockSize reads only the block's own size word, and the
// allocator changes the flags in the size word of a block in use with single atomic stores,
// so the owner of a block may ask for its size without the lock.
//
// Under AddressSanitizer the payload of every free block is poisoned, except the list links
// at its start and the back pointer at its end, which the allocator itself uses.
#pragma once

#include <cstdint>

namespace Tlsf {

struct Control;

// Every payload address and size is a multiple of this.
inline constexpr uint64_t kAlignment = 8;
// The size word before every payload.
inline constexpr uint64_t kBlockOverhead = 8;
// The smallest payload: a request is rounded up to a multiple of 8 and to at least this.
inline constexpr uint64_t kMinBlockSize = 24;
// Requests of this size or more are refused; a pool's one initial block stays below it.
inline constexpr uint64_t kMaxBlockSize = uint64_t{1} << 32;
// The first block's size word and the closing sentinel.
inline constexpr uint64_t kPoolOverhead = 2 * kBlockOverhead;
// Bytes of the control structure at the start of the memory (checked against the real
// structure in Tlsf.cpp). The pool starts this far into the memory.
inline constexpr uint64_t kControlSize = 6512;

// Places the control structure at memory and one pool over the rest of the bytes.
// memory must be 8-byte aligned: otherwise both alignment texts are printed and null is
// returned. When the rest is too small or too large for a pool, the size text is printed
// and the control structure is returned without a pool (every allocation then fails);
// when the memory cannot even hold the control structure, null is returned.
Control* CreateWithPool(void* memory, uint64_t bytes);
// Ends the use of the control structure; the memory may then be reused. Nothing needs to
// be released; under AddressSanitizer the pool is unpoisoned. Null does nothing.
void Destroy(Control* control);

// A payload of at least size bytes (8-byte aligned), or null when size is 0, at or above
// kMaxBlockSize, or no free block fits.
void* Malloc(Control* control, uint64_t size);
// A payload of at least size bytes at a multiple of alignment. An alignment of 8 or less
// is Malloc; an alignment that is not a power of two gets null.
void* Memalign(Control* control, uint64_t alignment, uint64_t size);
// Null block: Malloc. Size 0: frees the block and returns null. Otherwise grows in place
// when the next block is free and large enough, else moves (copying the smaller of the
// two sizes); a shrink gives the tail back. On failure returns null and the block stays
// valid and unchanged.
void* Realloc(Control* control, void* block, uint64_t size);
// Gives a payload back; null does nothing.
void Free(Control* control, void* block);
// The usable size of a payload handed out by Malloc, Memalign or Realloc; 0 for null.
uint64_t BlockSize(const void* block);

// Visits every block of the pool in address order: payload, usable size, in use. A null
// walker prints each block as "\t%p %s size: %x (%p)\n" to standard output.
using Walker = void (*)(void* block, uint64_t size, bool used, void* user);
void WalkPool(Control* control, Walker walker, void* user);

// Walks the whole pool and every free list and checks the invariants above; true when
// all hold. Cost is linear in the number of blocks: for tests and validation builds.
bool CheckHeap(const Control* control);

} // namespace Tlsf
