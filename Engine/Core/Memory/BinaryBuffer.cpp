/*
 * Every block a buffer owns is made by MakeBlock and freed by Clear, and assignments hand blocks
 * over through Swap. Copy assignment and SetData make the new block before the old one goes, so
 * both are briefly held at once.
 */
#include "Core/Memory/BinaryBuffer.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"

#include <cstring>

namespace {

constexpr uint64_t kDefaultAlignment = 16;

// size bytes (size > 0) copied from source, or zeroed when source is null; null when the
// heap refuses.
void* MakeBlock(int32_t size, const void* source, uint64_t alignment) {
    void* block =
        HeapAllocAligned(static_cast<uint64_t>(size), AllocRequest{eMemoryCategory_Default, alignment});
    if (block == nullptr) {
        return nullptr;
    }
    if (source != nullptr) {
        std::memcpy(block, source, static_cast<size_t>(size));
    } else {
        std::memset(block, 0, static_cast<size_t>(size));
    }
    return block;
}

} // namespace

BinaryBuffer::BinaryBuffer(const BinaryBuffer& other) {
    if (other.mDataSize > 0) {
        // The copy is aligned to 16 even if the source was set with a larger alignment.
        mpData = MakeBlock(other.mDataSize, other.mpData, kDefaultAlignment);
        mDataSize = mpData != nullptr ? other.mDataSize : 0;
    }
}

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other) {
    if (this != &other) {
        // If the copy fails it is empty, so the swap empties this buffer and the old block is
        // freed with the temporary.
        BinaryBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

BinaryBuffer& BinaryBuffer::operator=(BinaryBuffer&& other) noexcept {
    // Without this test, self-assignment would free the contents.
    if (this != &other) {
        Clear();
        // This buffer is empty by now, so the swap leaves other empty.
        Swap(other);
    }
    return *this;
}

void BinaryBuffer::Clear() {
    EngineHeap::Free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool BinaryBuffer::SetData(int32_t size, const void* source, int32_t alignment) {
    if (size <= 0) {
        Clear();
        return size == 0;
    }
    // The new block is made before the old one is freed, so a source inside the old block
    // is still readable while it is copied.
    void* block =
        MakeBlock(size, source, alignment > 0 ? static_cast<uint64_t>(alignment) : kDefaultAlignment);
    // Runs before the null test, so a failed request also loses the old contents: an alignment of
    // 24, not a power of two, makes the heap return null and empties the buffer.
    Clear();
    if (block == nullptr) {
        return false;
    }
    mpData = block;
    mDataSize = size;
    return true;
}

void BinaryBuffer::Swap(BinaryBuffer& other) noexcept {
    void* data = mpData;
    const int32_t size = mDataSize;
    mpData = other.mpData;
    mDataSize = other.mDataSize;
    other.mpData = data;
    other.mDataSize = size;
}

void BinaryBuffer::Fill(uint8_t value) {
    if (mpData != nullptr) {
        std::memset(mpData, value, static_cast<size_t>(mDataSize));
    }
}

void BinaryBuffer::Validate() const {
    ENGINE_VALIDATE_CHECK(mDataSize >= 0, "a buffer's size is never negative");
    // Catches a pointer and size that were not updated together.
    ENGINE_VALIDATE_CHECK((mpData == nullptr) == (mDataSize == 0),
                          "the data is null exactly when the size is 0");
    ENGINE_VALIDATE_CHECK(mpData == nullptr ||
                              EngineHeap::GetBlockSize(mpData) >= static_cast<uint64_t>(mDataSize),
                          "the block holds the buffer's bytes");
}
