/*
 * Creates streams through chains of overloads that end in one constructor call for each kind. The
 * versions taking a name build a memory address from it and forward to the version taking an
 * address, so checks and defaults sit in one place. CreateMemoryCopy and CreateCachedStream build
 * on an existing stream and reuse its address. The two pool functions supply and take back the
 * storage of stream objects and must agree on the pool for a given size and alignment.
 */
#include "Resources/Streams/DataStreamFactory.h"

#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Resources/Streams/CachePageAllocator.h"
#include "Resources/Streams/DataStreamBuffer.h"
#include "Resources/Streams/DataStreamCached.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "Resources/Streams/DataStreamNull.h"

// Falls through to the heap both when no pool serves this size and when the pool has no block to
// give. The caller cannot tell which source was used; DataStreamPoolFree finds out.
void* DataStreamPoolAlloc(std::size_t size, std::size_t alignment) noexcept {
    if (ObjectPool* pool = ObjectPool::FindForSize(size, alignment)) {
        if (void* block = pool->Alloc()) {
            return block;
        }
    }
    // The heap block is aligned to at least 16: a request for 8 is raised to 16, while one for 32
    // stays 32.
    return EngineHeap::Alloc(size, alignment < 16 ? 16 : alignment);
}

void DataStreamPoolFree(void* block, std::size_t size, std::size_t alignment) noexcept {
    if (block == nullptr) {
        return;
    }
    // A block the pool did not hand out came from the heap when the pool could not grow.
    ObjectPool* pool = ObjectPool::FindForSize(size, alignment);
    // Free's result decides the owner: false means the block is not the pool's, so it goes to the
    // heap. Another size or alignment than at allocation could look up a different pool.
    if (pool == nullptr || !pool->Free(block)) {
        EngineHeap::Free(block);
    }
}

ResourceAddress MakeMemoryStreamAddress(const Symbol& name) {
    ResourceAddress address;
    address.mScheme = kResourceAddressSchemeMemory;
    address.mName = name;
    address.mpParent = nullptr;
    return address;
}

Ptr<DataStream> CreateNullStream(const Symbol& name) {
    return CreateNullStream(MakeMemoryStreamAddress(name));
}

Ptr<DataStream> CreateNullStream(const ResourceAddress& address) {
    return Ptr<DataStream>(new DataStreamNull(address));
}

Ptr<DataStream> CreateMemoryStream(const Symbol& name, uint64_t pageSize, CVAllocator* allocator) {
    return CreateMemoryStream(MakeMemoryStreamAddress(name), pageSize, allocator);
}

Ptr<DataStream> CreateMemoryStream(const Symbol& name, CVAllocator* allocator) {
    return CreateMemoryStream(MakeMemoryStreamAddress(name), kDataStreamMemoryDefaultPageSize, allocator);
}

Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize,
                                   CVAllocator* allocator) {
    return Ptr<DataStream>(new DataStreamMemory(address, pageSize, allocator));
}

Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, CVAllocator* allocator) {
    return CreateMemoryStream(address, kDataStreamMemoryDefaultPageSize, allocator);
}

Ptr<DataStream> CreateBufferStream(const Symbol& name, void* data, uint64_t length) {
    return CreateBufferStream(MakeMemoryStreamAddress(name), data, length);
}

Ptr<DataStream> CreateBufferStream(const ResourceAddress& address, void* data, uint64_t length) {
    // Both versions reach this check, so a buffer stream is never constructed over a null pointer
    // or zero bytes.
    if (data == nullptr || length == 0) {
        return CreateNullStream(address);
    }
    return Ptr<DataStream>(new DataStreamBuffer(address, static_cast<uint8_t*>(data), length));
}

Ptr<DataStream> CreateMemoryCopy(const Ptr<DataStream>& source) {
    if (!source) {
        return nullptr;
    }
    // Taken once, before copying, as the figure that both the copied count and the copy's final
    // size must match. If 0x90000 bytes are expected and CopyTo reports 0x70000, the result is
    // null and the partial copy is released on return.
    const uint64_t size = source->GetSize();
    if (size == 0) {
        return CreateNullStream(source->GetResourceAddress());
    }
    // Its 512 KB pages come back to the cache page allocator's free list when the copy goes.
    // Null when there is no cache page allocator: the memory stream then takes the default.
    Ptr<DataStream> copy = CreateMemoryStream(source->GetResourceAddress(), kDataStreamMemoryCopyPageSize,
                                              CachePageAllocator::Get());
    if (!copy) {
        return nullptr;
    }
    // A copy that stops short would read as a truncated resource: give nothing instead.
    if (source->CopyTo(copy, 0, 0, 0) != size || copy->GetSize() != size) {
        return nullptr;
    }
    return copy;
}

Ptr<DataStream> CreateCachedStream(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& stream) {
    // A null stream comes back as null, and without a live cache the caller simply reads the
    // stream directly.
    if (!stream || !cache) {
        return stream;
    }
    // The weak pointer itself is handed on, so this function takes no counted reference that would
    // keep the cached copy alive.
    return Ptr<DataStream>(new DataStreamCached(stream->GetResourceAddress(), stream, cache, 0, 0));
}
