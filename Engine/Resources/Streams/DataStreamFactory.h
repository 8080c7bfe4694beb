// Stream factories: the one way the engine makes its in-memory streams (null, memory, buffer,
// cached views and whole-stream memory copies). Each factory names the stream, takes the
// object from the stream size-class pools and hands it back counted in a Ptr<DataStream>;
// a null Ptr means the object could not be allocated.
//
// Also here: the pool allocation that every stream class shares. A stream object comes from
// the size-class pool of its size (ObjectPool::FindForSize) and goes back to it on delete;
// a class too large for the size classes, or a pool that cannot grow, uses the engine heap.
//
// Threads: the factories may be called from any thread.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "Resources/Streams/DataStream.h"

#include <cstddef>
#include <cstdint>

class CVAllocator;

// A block for a stream object of size bytes aligned to alignment, from its size-class pool or
// the engine heap; null when neither can supply it.
void* DataStreamPoolAlloc(std::size_t size, std::size_t alignment) noexcept;
// Gives back a block of DataStreamPoolAlloc made with the same size and alignment.
void DataStreamPoolFree(void* block, std::size_t size, std::size_t alignment) noexcept;

// Put in the body of a stream class: its objects come from DataStreamPoolAlloc, so a failed
// allocation makes new give null (the constructor does not run). Leaves the access at private.
#define DATA_STREAM_POOL_ALLOCATED(ClassName)                                                                \
public:                                                                                                      \
    static void* operator new(std::size_t size) noexcept {                                                   \
        return ::DataStreamPoolAlloc(size, alignof(ClassName));                                              \
    }                                                                                                        \
    static void operator delete(void* block, std::size_t size) noexcept {                                    \
        ::DataStreamPoolFree(block, size, alignof(ClassName));                                               \
    }                                                                                                        \
                                                                                                             \
private:

// The scheme of addresses of streams that live only in memory.
constexpr int32_t kResourceAddressSchemeMemory = 10;
// The address a factory makes from a bare name: the memory scheme, that name, no parent.
ResourceAddress MakeMemoryStreamAddress(const Symbol& name);

// The default page size of memory streams.
constexpr uint64_t kDataStreamMemoryDefaultPageSize = 0x10000;
// The page size of the whole-stream copies of CreateMemoryCopy.
constexpr uint64_t kDataStreamMemoryCopyPageSize = 0x80000;

// An empty stream: reads and writes transfer nothing and succeed.
Ptr<DataStream> CreateNullStream(const Symbol& name);
Ptr<DataStream> CreateNullStream(const ResourceAddress& address);

// An empty DataStreamMemory with that page size (a power of two; see DataStreamMemory) taking
// its pages from allocator (null: the default allocator).
Ptr<DataStream> CreateMemoryStream(const Symbol& name, uint64_t pageSize, CVAllocator* allocator);
Ptr<DataStream> CreateMemoryStream(const Symbol& name, CVAllocator* allocator);
Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize, CVAllocator* allocator);
Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, CVAllocator* allocator);

// A DataStreamBuffer over the caller's length bytes at data, which the caller keeps alive and
// unmoved for the stream's lifetime; a null pointer or a length of 0 gives a null stream.
Ptr<DataStream> CreateBufferStream(const Symbol& name, void* data, uint64_t length);
Ptr<DataStream> CreateBufferStream(const ResourceAddress& address, void* data, uint64_t length);

// The whole of source copied into a new memory stream named like it (0x80000-byte pages from
// the cache page allocator, or the default allocator when there is none); a null stream named
// like it when the source is empty. Null for a null source or when the copy fails.
Ptr<DataStream> CreateMemoryCopy(const Ptr<DataStream>& source);

// A DataStreamCached over stream that reads from cache while cache lives; stream itself when
// the weak pointer no longer reaches its copy.
Ptr<DataStream> CreateCachedStream(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& stream);
