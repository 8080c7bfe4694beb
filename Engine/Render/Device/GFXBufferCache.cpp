/*
 * Recycles short-lived GPU resources by description, so that steady frames create none. An acquire
 * call hashes the description, takes a matching free entry from a bucket or builds a new one, and
 * links it to the caller's frame list. ReturnFrameList later moves that list into the open ring
 * slot under the frame's fence, or straight back to the buckets, and ReleaseCompleted empties
 * closed slots into the buckets as fences pass. ReleaseMemory is the way out for free entries
 * before the cache is destroyed. Buckets, ring and frame lists are changed under one lock, while
 * resources are built and destroyed outside it.
 */
#include "Render/Device/GFXBufferCache.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/VertexFormats.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

// One cached resource. The single mpNext serves the bucket, frame list and ring slot alike, so an
// entry has to leave one list before it joins another. mKind is 0 for a buffer, 1 for a parameter
// buffer and 2 for a texture, and just the matching one of the three pointers is set.
struct GFXBufferCache::Entry {
    Entry* mpNext = nullptr;
    int32_t mKind = 0;
    uint32_t mHash = 0;
    // Buffers fill five words, parameter buffers one and textures six. For a buffer, word 1 holds
    // the request flags, which ReturnFrameList reads to decide whether the entry must wait for the
    // GPU.
    uint32_t mKey[6] = {};
    K4GFXBuffer* mpBuffer = nullptr;
    K4Texture* mpTexture = nullptr;
    K4EffectParameterBuffer* mpParameters = nullptr;
    // Stamped when a frame takes the entry, not when it comes back, so the age ReleaseMemory
    // compares is that of the last request.
    uint32_t mLastUsedFrame = 0;
};

struct GFXBufferCache::Local {
    CriticalSection mLock{4000};
    Entry* mBuckets[kBucketCount] = {};
    // A batch of entries waiting for one fence. Fence 0 marks a slot that holds nothing, which is
    // why a real fence is never 0 here.
    struct Slot {
        Entry* mpFirst = nullptr;
        uint32_t mFence = 0;
    };
    Slot mSlots[kRingSlots];
    int32_t mWriteSlot = 0;
    int32_t mReadSlot = 0;
    // Counts the entries in the buckets; those in a frame list or a ring slot are left out.
    int32_t mFreeCount = 0;
    // What the frames take of one parameter-buffer size: the frame that took one last and how
    // many it took, the most one frame took, and the entries of the size alive (free, taken or
    // waiting in the ring). A few sizes at most: one record each, added when a size is first
    // asked for.
    struct ParameterDemand {
        uint32_t mWords = 0;
        uint32_t mFrame = 0;
        int32_t mTakenInFrame = 0;
        int32_t mMostPerFrame = 0;
        int32_t mEntries = 0;
    };
    std::vector<ParameterDemand> mParameterDemand;

    // Call with the lock held. The returned reference points into the vector, and adding a size
    // may move the records, so do not keep it across another call with a different size.
    ParameterDemand& FindParameterDemand(uint32_t words) {
        for (ParameterDemand& demand : mParameterDemand) {
            if (demand.mWords == words) {
                return demand;
            }
        }
        ParameterDemand& added = mParameterDemand.emplace_back();
        added.mWords = words;
        return added;
    }
};

namespace {

GFXBufferCache* gpCache = nullptr;

// Drops the cache's hold on the resource and deletes the record. The entry must already be
// unlinked and the caller must have read its mpNext, since the record is gone afterwards.
void FreeEntry(GFXBufferCache::Entry* entry) {
    if (entry->mpBuffer != nullptr) {
        entry->mpBuffer->AdjustRefCount(-1);
    }
    if (entry->mpTexture != nullptr) {
        // Textures are handed to the render resources' delete queue, where the two buffer types
        // give back a reference.
        K4RenderResource::QueueDelete(entry->mpTexture);
    }
    if (entry->mpParameters != nullptr) {
        entry->mpParameters->AdjustRefCount(-1);
    }
    delete entry;
}

// Size used to measure progress in ReleaseMemory. Parameter buffers report words, so one of 1024
// words counts as 4096 bytes.
uint64_t EntryBytes(const GFXBufferCache::Entry* entry) {
    if (entry->mpBuffer != nullptr) {
        return entry->mpBuffer->GetSizeInBytes();
    }
    if (entry->mpTexture != nullptr) {
        return static_cast<uint64_t>(entry->mpTexture->mMemory.mSize);
    }
    if (entry->mpParameters != nullptr) {
        return static_cast<uint64_t>(entry->mpParameters->GetSizeWords()) * 4;
    }
    return 0;
}

} // namespace

namespace {
// Needs the lock. Joining at the head keeps each bucket ordered from the latest freed to the
// earliest, which is what lets TakeMatch choose between the newest and the oldest match by
// position alone.
void PushBucket(GFXBufferCache::Local& local, GFXBufferCache::Entry* entry) {
    GFXBufferCache::Entry*& head = local.mBuckets[entry->mHash % GFXBufferCache::kBucketCount];
    entry->mpNext = head;
    head = entry;
    ++local.mFreeCount;
}
} // namespace

GFXBufferCache::GFXBufferCache() : mpLocal(new Local()) {}

// Walks the buckets and then the ring without looking at fences, so the GPU must be done with the
// waiting entries. Frame lists cannot be reached from here and should have been returned before.
GFXBufferCache::~GFXBufferCache() {
    for (Entry*& head : mpLocal->mBuckets) {
        while (head != nullptr) {
            Entry* entry = head;
            head = entry->mpNext;
            FreeEntry(entry);
        }
    }
    for (Local::Slot& slot : mpLocal->mSlots) {
        while (slot.mpFirst != nullptr) {
            Entry* entry = slot.mpFirst;
            slot.mpFirst = entry->mpNext;
            FreeEntry(entry);
        }
    }
    delete mpLocal;
}

// A second call keeps the existing instance. The test takes no lock, so calls must not overlap one
// another or Destroy.
bool GFXBufferCache::Create() {
    if (gpCache == nullptr) {
        gpCache = new GFXBufferCache();
    }
    return true;
}

// Clearing the pointer lets later callers of Get see null, which ParameterBufferSource tests for.
// Calling it twice does nothing more, as deleting null has no effect.
void GFXBufferCache::Destroy() {
    delete gpCache;
    gpCache = nullptr;
}

GFXBufferCache* GFXBufferCache::Get() {
    return gpCache;
}

// A 32-bit FNV-1 hash: multiply by the prime, then xor in a byte. The kind goes in first, and as
// every step can be reversed, the same key bytes under two different kinds give two different
// hashes.
uint32_t GFXBufferCache::HashKey(int32_t kind, const void* key, uint32_t bytes) {
    uint32_t hash = 2166136261u;
    hash = (hash * 16777619u) ^ static_cast<uint8_t>(kind);
    const auto* data = static_cast<const uint8_t*>(key);
    for (uint32_t i = 0; i < bytes; ++i) {
        hash = (hash * 16777619u) ^ data[i];
    }
    return hash;
}

// Leaves frame untouched when nothing is free. Entries waiting in the ring are not considered,
// since ReleaseMemory could not free them either.
bool GFXBufferCache::GetOldestFreeFrame(uint32_t& frame) const {
    CriticalSectionScope lock(&mpLocal->mLock);
    bool any = false;
    for (Entry* head : mpLocal->mBuckets) {
        for (Entry* entry = head; entry != nullptr; entry = entry->mpNext) {
            if (!any || entry->mLastUsedFrame < frame) {
                frame = entry->mLastUsedFrame;
                any = true;
            }
        }
    }
    return any;
}

int32_t GFXBufferCache::GetFreeCount() const {
    CriticalSectionScope lock(&mpLocal->mLock);
    return mpLocal->mFreeCount;
}

namespace {
// The last buffer key a thread asked for and its hash; constant-initialized, so reading it
// needs no first-use check.
struct LastBufferKey {
    uint32_t mWords[5];
    uint32_t mHash;
    bool mbSet;
};
constinit thread_local LastBufferKey tLastBufferKey{};

// Unlinks a free entry of kind whose key words equal key: the one freed last, or with oldest
// the one freed longest ago (entries join their bucket at its head); null when none.
inline GFXBufferCache::Entry* TakeMatch(GFXBufferCache::Local& local, int32_t kind, uint32_t hash,
                                        const uint32_t* key, int32_t words, bool oldest = false) {
    // Holds the address of the pointer that leads to the match, so the unlink below works the same
    // for a bucket's head and for an entry in its middle.
    GFXBufferCache::Entry** found = nullptr;
    GFXBufferCache::Entry** link = &local.mBuckets[hash % GFXBufferCache::kBucketCount];
    for (GFXBufferCache::Entry* entry = *link; entry != nullptr; link = &entry->mpNext, entry = *link) {
        // The hash and kind are compared first, so the key bytes are read only for likely matches.
        // Different hashes can share a bucket, and equal hashes can still have different keys.
        if (entry->mHash == hash && entry->mKind == kind &&
            std::memcmp(entry->mKey, key, sizeof(uint32_t) * words) == 0) {
            // With oldest the walk goes on and the last match wins. If A, B and C were freed in
            // that order the bucket reads C, B, A: the default takes C, oldest takes A.
            found = link;
            if (!oldest) {
                break;
            }
        }
    }
    if (found == nullptr) {
        return nullptr;
    }
    GFXBufferCache::Entry* entry = *found;
    *found = entry->mpNext;
    entry->mpNext = nullptr;
    --local.mFreeCount;
    return entry;
}

// Needs the lock. Entries are pushed at the front, so the first one ever linked stays the tail and
// mpLast is set just once per list.
void LinkToFrame(GFXBufferCache::FrameList& frame, GFXBufferCache::Entry* entry) {
    entry->mpNext = frame.mpFirst;
    frame.mpFirst = entry;
    if (frame.mpLast == nullptr) {
        frame.mpLast = entry;
    }
    entry->mLastUsedFrame = frame.mFrameNumber;
}
} // namespace

// Finds or makes a buffer and returns true in either case. A caller that asked for CPU data must
// test out.mpWrite, which is null without a context or when the frame has no memory for the bytes.
bool GFXBufferCache::AcquireBuffer(FrameList& frame, GFXFrameContext* context, BufferResult& out,
                                   BufferKey key) {
    // The stride is filled in before hashing, so a request that leaves it 0 and one that spells
    // out the format's size share the same entries.
    if (key.mStride == 0 && key.mFormat != 0) {
        key.mStride =
            static_cast<uint32_t>(GFXPlatformGetFormatDesc(static_cast<int32_t>(key.mFormat)).mSize);
    }
    // The hash covers format, request flags, usage and count, then the stride.
    const uint32_t words[5] = {key.mFormat, key.mRequestFlags, key.mUsage, key.mCount, key.mStride};
    // A frame asks for the same few keys over and over, and the byte hash is a serial chain:
    // each thread remembers the hash of the last key it asked for.
    LastBufferKey& last = tLastBufferKey;
    if (!last.mbSet || std::memcmp(words, last.mWords, sizeof words) != 0) {
        std::memcpy(last.mWords, words, sizeof words);
        last.mHash = HashKey(0, words, sizeof words);
        last.mbSet = true;
    }
    const uint32_t hash = last.mHash;
    Entry* entry = nullptr;
    {
        // A reused entry joins the frame under the same lock.
        CriticalSectionScope lock(&mpLocal->mLock);
        entry = TakeMatch(*mpLocal, 0, hash, words, 5);
        if (entry != nullptr) {
            LinkToFrame(frame, entry);
        }
    }
    bool created = false;
    // The buffer is built with the lock released, so other threads can acquire meanwhile. Nobody
    // else can see the entry until it is linked.
    if (entry == nullptr) {
        entry = new Entry();
        entry->mKind = 0;
        entry->mHash = hash;
        std::memcpy(entry->mKey, words, sizeof words);
        K4GFXBuffer* buffer = new K4GFXBuffer();
        buffer->mBufferFormat = static_cast<int32_t>(key.mFormat);
        buffer->mBufferUsage = key.mUsage;
        buffer->mStride = key.mStride;
        buffer->mCount = key.mCount;
        // Compares the whole flag word, not bit 0: flags of 1 give usage 2, while 3, which also
        // asks for a CPU write, gives usage 4.
        buffer->mResourceUsage = key.mRequestFlags == 1 ? 2 : 4;
        // This reference belongs to the cache for as long as the entry lives; FreeEntry gives it
        // back.
        buffer->AdjustRefCount(1);
        entry->mpBuffer = buffer;
        created = true;
        CriticalSectionScope lock(&mpLocal->mLock);
        LinkToFrame(frame, entry);
    }
    out.mpBuffer = entry->mpBuffer;
    out.mpWrite = nullptr;
    if ((key.mRequestFlags & 2) != 0) {
        // Only a new buffer gets its device buffer here; a reused one is just marked as used by
        // this frame.
        if (created) {
            entry->mpBuffer->EnsureDeviceBuffer(key.mCount, nullptr, true);
        }
        entry->mpBuffer->SetLastUsedFrame(frame.mFrameNumber);
    }
    if ((key.mRequestFlags & 1) != 0 && context != nullptr) {
        // The frame uploads the bytes written here into the buffer (GPU-only buffers are
        // written by the device's update, so no upload companion is needed).
        out.mpWrite = context->UpdateBuffer(entry->mpBuffer, uint64_t{key.mCount} * key.mStride);
    }
    return true;
}

bool GFXBufferCache::AcquireParameterBuffer(FrameList& frame, GFXFrameContext& context,
                                            ParameterBufferResult& out, uint32_t words) {
    out = ParameterBufferResult();
    // Keeps the byte size within int32. The largest count let through is 536870911 words, which is
    // 2147483644 bytes.
    if (words > static_cast<uint32_t>(INT32_MAX) / 4) {
        return false;
    }
    const uint32_t hash = HashKey(1, &words, sizeof words);
    Entry* entry = nullptr;
    int32_t spares = 0;
    {
        CriticalSectionScope lock(&mpLocal->mLock);
        Local::ParameterDemand& demand = mpLocal->FindParameterDemand(words);
        // The first request of a size in a new frame restarts that size's count, while the highest
        // count of earlier frames is kept.
        if (demand.mFrame != frame.mFrameNumber) {
            demand.mFrame = frame.mFrameNumber;
            demand.mTakenInFrame = 0;
        }
        demand.mMostPerFrame = std::max(demand.mMostPerFrame, ++demand.mTakenInFrame);
        // A buffer makes its device buffer when first written: handing out the one freed
        // longest ago keeps every buffer of the size in use, so none is first written (and
        // allocates) when a deeper pipeline reaches it.
        entry = TakeMatch(*mpLocal, 1, hash, &words, 1, true);
        if (entry != nullptr) {
            LinkToFrame(frame, entry);
        } else {
            // Counted before the entry exists, so another thread computing the shortfall meanwhile
            // does not make up for it a second time.
            ++demand.mEntries;
        }
        // The size is kept at what the deepest pipeline keeps out, the most one frame took for
        // every frame that can be out: as soon as a frame takes more, the missing entries are
        // made, free for the frames to come.
        spares = std::max(RenderThread::kRecycleDepth * demand.mMostPerFrame - demand.mEntries, 0);
        demand.mEntries += spares;
    }
    if (entry == nullptr || spares > 0) {
        auto makeEntry = [&] {
            auto* buffer = new K4EffectParameterBuffer();
            buffer->SetSizeAndUsage(static_cast<int32_t>(words), K4EffectParameterBuffer::eUsage_Rewritten);
            buffer->SetMemoryCategory(K4EffectParameterBuffer::kCategoryStreaming);
            buffer->AdjustRefCount(1);
            auto* fresh = new Entry();
            fresh->mKind = 1;
            fresh->mHash = hash;
            fresh->mKey[0] = words;
            fresh->mpParameters = buffer;
            // Spares carry the current frame too. Left at 0 they would look like the oldest free
            // entries and ReleaseMemory would take them first.
            fresh->mLastUsedFrame = frame.mFrameNumber;
            return fresh;
        };
        const bool made = entry == nullptr;
        if (made) {
            entry = makeEntry();
        }
        // The spares are chained privately through mpNext, so they can all be published under one
        // short lock below.
        Entry* spareEntries = nullptr;
        for (int32_t i = 0; i < spares; ++i) {
            Entry* spare = makeEntry();
            spare->mpNext = spareEntries;
            spareEntries = spare;
        }
        CriticalSectionScope lock(&mpLocal->mLock);
        if (made) {
            LinkToFrame(frame, entry);
        }
        while (spareEntries != nullptr) {
            Entry* spare = spareEntries;
            spareEntries = spare->mpNext;
            PushBucket(*mpLocal, spare);
        }
    }
    out.mpBuffer = entry->mpParameters;
    out.mWords = static_cast<int32_t>(words);
    out.mpWrite = context.AllocateDynamicData(entry->mpParameters, 0, uint64_t{words} * 4, -1);
    return out.mpWrite != nullptr;
}

// Adapter with the signature GFXFrameContext expects of its source. On failure buffer and data
// keep the caller's values, so the caller should set them to null beforehand.
bool GFXBufferCache::ParameterBufferSource(GFXFrameContext& context, uint32_t words,
                                           K4EffectParameterBuffer*& buffer, void*& data) {
    GFXBufferCache* cache = Get();
    if (cache == nullptr) {
        return false;
    }
    ParameterBufferResult result;
    if (!cache->AcquireParameterBuffer(context.GetCacheList(), context, result, words)) {
        return false;
    }
    buffer = result.mpBuffer;
    data = result.mpWrite;
    return true;
}

bool GFXBufferCache::AcquireTexture(FrameList& frame, K4Texture*& out, const TextureKey& key,
                                    const char* name) {
    out = nullptr;
    if (key.mKind != 0 && key.mKind != 2) {
        return false;
    }
    const uint32_t words[6] = {key.mKind, key.mFormat, key.mSamplerWord, key.mWidth, key.mHeight, key.mDepth};
    const uint32_t hash = HashKey(2, words, sizeof words);
    Entry* entry = nullptr;
    {
        CriticalSectionScope lock(&mpLocal->mLock);
        // Between this lock and the one further down, the entry is in no list at all and belongs
        // to this thread alone.
        entry = TakeMatch(*mpLocal, 2, hash, words, 6);
    }
    if (entry == nullptr) {
        auto* texture = new K4Texture();
        // The name is not part of the key, so a reused texture keeps the name given at its
        // creation.
        texture->mName = name != nullptr ? name : "DynamicTexture";
        K4TextureCreateParams params;
        params.mFormat = static_cast<int32_t>(key.mFormat);
        params.mLayout = key.mKind == 2 ? eTextureLayout_3D : eTextureLayout_2D;
        // Clamped before narrowing: a width of 70000 becomes 65535, where the bare cast would wrap
        // it to 4464.
        params.mWidth = static_cast<uint16_t>(std::min<uint32_t>(key.mWidth, 0xFFFF));
        params.mHeight = static_cast<uint16_t>(std::min<uint32_t>(key.mHeight, 0xFFFF));
        params.mDepth = static_cast<uint16_t>(key.mKind == 2 ? std::min<uint32_t>(key.mDepth, 0xFFFF) : 1);
        params.mMipCount = 1;
        params.mUsage = eResourceUsage_Dynamic;
        // On failure nothing has been linked yet, so deleting the texture undoes everything and
        // out stays null.
        if (!texture->CreateFromParams(params)) {
            delete texture;
            return false;
        }
        texture->mSamplerState.mData = key.mSamplerWord;
        entry = new Entry();
        entry->mKind = 2;
        entry->mHash = hash;
        std::memcpy(entry->mKey, words, sizeof words);
        entry->mpTexture = texture;
    }
    {
        CriticalSectionScope lock(&mpLocal->mLock);
        LinkToFrame(frame, entry);
    }
    out = entry->mpTexture;
    return true;
}

// Empties a frame's list. Fence 0 means that nothing has to wait, and every entry goes straight to
// its bucket.
void GFXBufferCache::ReturnFrameList(FrameList& frame, uint32_t fence) {
    CriticalSectionScope lock(&mpLocal->mLock);
    Local::Slot* slot = nullptr;
    if (fence != 0) {
        Local::Slot* open = &mpLocal->mSlots[mpLocal->mWriteSlot];
        // Frames with the same fence share a slot and a higher one closes it. Fences 5, 5 and 6
        // put the first two lists in one slot and the third in the next.
        if (open->mFence != 0 && open->mFence < fence) {
            mpLocal->mWriteSlot = (mpLocal->mWriteSlot + 1) % kRingSlots;
            ++mClosedSlots;
            open = &mpLocal->mSlots[mpLocal->mWriteSlot];
            // Reusing a slot that still waits would lose its entries to the next release.
            ENGINE_CHECK(open->mFence == 0 && open->mpFirst == nullptr, "the buffer cache's ring is full");
        }
        // A lower fence arriving late joins the open slot without lowering it, so its entries just
        // wait a little longer.
        open->mFence = std::max(open->mFence, fence);
        slot = open;
    }
    Entry* entry = frame.mpFirst;
    while (entry != nullptr) {
        // Read before the entry moves, because both destinations overwrite mpNext.
        Entry* next = entry->mpNext;
        // Buffers the CPU wrote this frame may still be read by the GPU.
        const bool gpuMayRead = entry->mKind != 0 || (entry->mKey[1] & 1) != 0;
        // Plain buffers with request flags 0 or 2 skip the wait even with a fence. Those with 1 or
        // 3, parameter buffers and textures go through the ring.
        if (slot != nullptr && gpuMayRead) {
            entry->mpNext = slot->mpFirst;
            slot->mpFirst = entry;
        } else {
            PushBucket(*mpLocal, entry);
        }
        entry = next;
    }
    frame.mpFirst = frame.mpLast = nullptr;
}

// Takes the lock anew for each slot, so acquiring threads can get in between. With closed fences 5
// and 6, an open slot at 7 and completed at 7, it releases 5 and 6; the open slot stays until a
// higher fence closes it.
void GFXBufferCache::ReleaseCompleted(uint32_t completed) {
    for (;;) {
        CriticalSectionScope lock(&mpLocal->mLock);
        Local::Slot& slot = mpLocal->mSlots[mpLocal->mReadSlot];
        // Fences rise from the read slot onwards, so the first one not yet passed ends the search.
        if (mClosedSlots == 0 || slot.mFence > completed) {
            return;
        }
        while (slot.mpFirst != nullptr) {
            Entry* entry = slot.mpFirst;
            slot.mpFirst = entry->mpNext;
            PushBucket(*mpLocal, entry);
        }
        // Marks the slot as empty; ReturnFrameList checks for this before it opens the slot again.
        slot.mFence = 0;
        mpLocal->mReadSlot = (mpLocal->mReadSlot + 1) % kRingSlots;
        --mClosedSlots;
    }
}

void GFXBufferCache::ReturnFrameListNow(FrameList& frame) {
    ReturnFrameList(frame, 0);
}

uint64_t GFXBufferCache::ReleaseMemory(uint64_t bytes) {
    std::vector<Entry*> freed;
    uint64_t total = 0;
    {
        CriticalSectionScope lock(&mpLocal->mLock);
        // Whole entries are freed, so the total may overshoot: asking for 100 bytes with entries
        // of 64 frees two, 128 bytes. Each round scans every bucket, so the cost grows with the
        // number of entries freed.
        while (total < bytes && mpLocal->mFreeCount > 0) {
            // The least recently used free entry.
            Entry** oldest = nullptr;
            for (Entry*& head : mpLocal->mBuckets) {
                for (Entry** link = &head; *link != nullptr; link = &(*link)->mpNext) {
                    if (oldest == nullptr || (*link)->mLastUsedFrame < (*oldest)->mLastUsedFrame) {
                        oldest = link;
                    }
                }
            }
            Entry* entry = *oldest;
            *oldest = entry->mpNext;
            --mpLocal->mFreeCount;
            // The size's entry count drops with the entry, but its most per frame stays, so the
            // next request for that size makes up the shortfall again.
            if (entry->mKind == 1) {
                Local::ParameterDemand& demand = mpLocal->FindParameterDemand(entry->mKey[0]);
                demand.mEntries = std::max(demand.mEntries - 1, 0);
            }
            total += EntryBytes(entry);
            freed.push_back(entry);
        }
    }
    // The resources are destroyed after the lock is released, so their teardown does not hold up
    // acquiring threads.
    for (Entry* entry : freed) {
        FreeEntry(entry);
    }
    return total;
}

void GFXBufferCache::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    CriticalSectionScope lock(&mpLocal->mLock);
    const Local& local = *mpLocal;
    int32_t freeEntries = 0;
    for (uint32_t bucket = 0; bucket < kBucketCount; ++bucket) {
        // The bound on the free count ends the walk even if a damaged list loops back on itself.
        for (const Entry* entry = local.mBuckets[bucket]; entry != nullptr && freeEntries <= local.mFreeCount;
             entry = entry->mpNext) {
            ENGINE_VALIDATE_CHECK(entry->mHash % kBucketCount == bucket,
                                  "a free entry is in its hash's bucket");
            ++freeEntries;
        }
    }
    ENGINE_VALIDATE_CHECK(freeEntries == local.mFreeCount, "the free count is the number of free entries");
    ENGINE_VALIDATE_CHECK(mClosedSlots >= 0 && mClosedSlots < kRingSlots, "at most 7 ring slots are closed");
    // Adding the ring size keeps the difference from going negative: write slot 1 and read slot 6
    // give (1 - 6 + 8) % 8 = 3 closed slots.
    ENGINE_VALIDATE_CHECK((local.mWriteSlot - local.mReadSlot + kRingSlots) % kRingSlots == mClosedSlots,
                          "the closed slots run from the read slot up to the open one");
    // The slot after the last closed one is the open slot, so its fence is compared as well.
    for (int32_t i = 0; i < mClosedSlots; ++i) {
        const Local::Slot& closed = local.mSlots[(local.mReadSlot + i) % kRingSlots];
        const Local::Slot& next = local.mSlots[(local.mReadSlot + i + 1) % kRingSlots];
        ENGINE_VALIDATE_CHECK(closed.mFence != 0 && closed.mFence < next.mFence,
                              "each closed slot was closed by a frame with a higher fence");
    }
    for (int32_t i = mClosedSlots + 1; i < kRingSlots; ++i) {
        const Local::Slot& unused = local.mSlots[(local.mReadSlot + i) % kRingSlots];
        ENGINE_VALIDATE_CHECK(unused.mFence == 0 && unused.mpFirst == nullptr,
                              "a ring slot neither open nor closed is empty");
    }
}
