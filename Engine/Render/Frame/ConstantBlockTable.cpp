/*
 * Deduplicates fixed-size blocks by content: Write hashes the bytes, compares them with stored
 * blocks of the same hash, and appends a new block only when none matches. Blocks are numbered in
 * order of arrival, and that number splits into the page and index handed to callers. All state
 * sits in one process-wide store, which the public methods access under its lock.
 */
#include "Render/Frame/ConstantBlockTable.h"

#include "Render/Effects/Binding/EffectParameterGroup.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct ConstantBlockPage {
    alignas(16) uint8_t mBlocks[ConstantBlockTable::kBlocksPerPage][ConstantBlockTable::kBlockBytes];
};

struct ConstantBlockStore {
    std::mutex mLock;
    // Pages are held by pointer, so growing the vector moves only the pointers and block addresses
    // already handed out stay valid.
    std::vector<std::unique_ptr<ConstantBlockPage>> mPages;
    // Both the number of blocks stored and the number the next new one gets.
    uint32_t mCount = 0;
    // Content hash to the global block numbers that have it.
    std::unordered_multimap<uint64_t, uint32_t> mByHash;
};

ConstantBlockStore& Store() {
    static ConstantBlockStore store;
    return store;
}

// FNV-1a over the block.
uint64_t ConstantBlockHash(const uint8_t* block) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < ConstantBlockTable::kBlockBytes; ++i) {
        hash = (hash ^ block[i]) * 0x100000001B3ull;
    }
    return hash;
}

// Needs the store's lock held and the number's page allocated. Number 515 is index 3 of page 2.
uint8_t* ConstantBlockAt(ConstantBlockStore& store, uint32_t number) {
    return store.mPages[number / ConstantBlockTable::kBlocksPerPage]
        ->mBlocks[number % ConstantBlockTable::kBlocksPerPage];
}

} // namespace

bool ConstantBlockTable::Write(GFXFrameContext* context, uint16_t (&drawId)[2], EffectParameterGroup* group,
                               int32_t id, const uint8_t (&block)[kBlockBytes]) {
    (void)context;
    ConstantBlockStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mLock);
    const uint64_t hash = ConstantBlockHash(block);
    uint8_t* found = nullptr;
    uint32_t number = 0;
    auto range = store.mByHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        // Different contents can share a hash, so only a byte comparison proves a match.
        if (std::memcmp(ConstantBlockAt(store, it->second), block, kBlockBytes) == 0) {
            number = it->second;
            found = ConstantBlockAt(store, number);
            break;
        }
    }
    if (found == nullptr) {
        number = store.mCount;
        // The page limit keeps the page number within the 16 bits of drawId[0].
        if (number / kBlocksPerPage >= kMaxPages) {
            return false;
        }
        if (number % kBlocksPerPage == 0) {
            store.mPages.push_back(std::make_unique<ConstantBlockPage>());
        }
        found = ConstantBlockAt(store, number);
        std::memcpy(found, block, kBlockBytes);
        store.mByHash.emplace(hash, number);
        ++store.mCount;
    }
    drawId[0] = static_cast<uint16_t>(number / kBlocksPerPage);
    drawId[1] = static_cast<uint16_t>(number % kBlocksPerPage);
    // Binding happens for reused blocks as well as new ones. A null group, or an id it does not
    // hold, skips it and Write still succeeds.
    if (group != nullptr && id >= 0 && id < kEffectParameterConstantBufferCount &&
        group->FindEntry(id) != nullptr) {
        void* pointers[kEffectParameterConstantBufferCount] = {};
        int32_t offsets[kEffectParameterConstantBufferCount];
        for (int32_t& offset : offsets) {
            offset = -1;
        }
        offsets[id] = 0;
        group->BindCPUConstants(found, pointers, offsets, kBlockBytes / 4);
    }
    return true;
}

const uint8_t* ConstantBlockTable::Find(uint16_t tableId, uint16_t index) {
    ConstantBlockStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mLock);
    const uint32_t number = uint32_t{tableId} * kBlocksPerPage + index;
    // Without the index check, (0, 256) would alias block (1, 0). The returned pointer outlives
    // the lock and stays valid until Reset.
    return index < kBlocksPerPage && number < store.mCount ? ConstantBlockAt(store, number) : nullptr;
}

uint32_t ConstantBlockTable::GetBlockCount() {
    ConstantBlockStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mLock);
    return store.mCount;
}

void ConstantBlockTable::Reset() {
    ConstantBlockStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mLock);
    store.mByHash.clear();
    store.mPages.clear();
    store.mCount = 0;
}
