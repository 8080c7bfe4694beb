// The effect cache's device vertex states: one input layout with its bound buffers per vertex
// shader, vertex state, index buffer and vertex offset, found by a binary search on a hash,
// swept when unused for 120 frames; and the buffers repeating a constant element where the
// device cannot bind one with stride 0.
#include "Core/Hash/Crc64.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Holds the lock for its scope, so the many early returns below release it too. Copying is deleted
// because a copy would leave the lock a second time.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& lock) : mLock(lock) { mLock.Enter(); }
    ~ScopedLock() { mLock.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& mLock;
};

// Scratch for one Build call, kept on the stack. The elements are needed only until the input
// layout is made; GetVertexState copies the record to the heap when the build succeeds.
struct BuiltState {
    GFXInputElement mElements[K4GFXVertexState::kMaxAttributes];
    uint32_t mElementCount = 0;
    GFXVertexStateRecord mRecord;
};

// The input elements and streams of the attributes the shader reads, buffers numbered in the
// order of first use. A constant element is bound with stride 0, or, where the device cannot
// (no zero-stride cache given), through the cache's buffer repeating it as often as the
// state's longest buffer has elements, at its own stride and offset 0. False when the buffers
// need more streams than a record holds, an attribute names a buffer the state lacks or a
// repeating buffer cannot be made.
bool Build(const EffectShader& shader, const K4GFXVertexState& state, uint32_t indexBuffer,
           uint32_t vertexOffset, K4EffectCache* zeroStride, BuiltState& out) {
    // The stream given to each of the state's vertex buffers, or -1 while it has none. Attributes
    // that use buffers 2, 0, 2 in turn get streams 0, 1, 0.
    int32_t streamOfBuffer[K4GFXVertexState::kMaxVertexBuffers];
    std::fill(std::begin(streamOfBuffer), std::end(streamOfBuffer), -1);
    const uint64_t inputs = shader.GetVertexInputMask();
    const uint32_t attributes = std::min(state.mAttributeCount, K4GFXVertexState::kMaxAttributes);
    for (uint32_t index = 0; index < attributes; ++index) {
        const GFXPlatformAttributeParams& attribute = state.mAttributes[index];
        // The shader's input mask has one bit per semantic and index, at 8 * index + semantic:
        // semantic 3 with index 1 is bit 11. Limiting both to 0 to 7 keeps the shift below 64.
        // Attributes the shader does not read are skipped before their buffer is looked up, so a
        // missing buffer fails the build only if the shader needs it.
        if (attribute.mAttribute < 0 || attribute.mAttribute > 7 || attribute.mAttributeIndex < 0 ||
            attribute.mAttributeIndex > 7 ||
            (inputs >> (8 * attribute.mAttributeIndex + attribute.mAttribute) & 1u) == 0) {
            continue;
        }
        const uint32_t bufferIndex = static_cast<uint32_t>(attribute.mBufferIndex);
        const K4GFXBuffer* buffer = state.GetVertexBuffer(bufferIndex);
        if (buffer == nullptr) {
            return false;
        }
        int32_t& stream = streamOfBuffer[bufferIndex];
        if (stream < 0) {
            if (out.mRecord.mStreamCount >= GFXVertexStateRecord::kMaxStreams) {
                return false;
            }
            stream = static_cast<int32_t>(out.mRecord.mStreamCount++);
            const bool constant = (buffer->mBufferUsage & eGFXBufferUsage_ConstantElement) != 0;
            if (constant && zeroStride != nullptr) {
                // At least one element is asked for, because GetZeroStrideBuffer answers a count
                // of 0 with an empty buffer, which would fail the build.
                const GFXBuffer repeated = zeroStride->GetZeroStrideBuffer(
                    std::max(state.GetMaxVertexCount(), 1u), buffer->mStride, buffer->GetCPUCopy());
                if (!repeated) {
                    return false;
                }
                out.mRecord.mBuffers[stream] = repeated;
                out.mRecord.mStrides[stream] = buffer->mStride;
                out.mRecord.mOffsets[stream] = 0;
            } else {
                out.mRecord.mBuffers[stream] = buffer->GetDeviceBuffer();
                out.mRecord.mStrides[stream] = constant ? 0 : buffer->mStride;
                // The draw's vertex offset is turned into bytes here: offset 100 in a buffer of
                // stride 32 binds at byte 3200. It is therefore part of the record, and each
                // offset needs a record of its own.
                out.mRecord.mOffsets[stream] = vertexOffset * buffer->mStride;
            }
        }
        // Cannot run past mElements: at most one element is added per attribute, and the attribute
        // count was clamped to the array's size.
        GFXInputElement& element = out.mElements[out.mElementCount++];
        element.mSemantic = attribute.mAttribute;
        element.mSemanticIndex = static_cast<uint32_t>(attribute.mAttributeIndex);
        element.mFormat = attribute.mFormat;
        element.mSlot = static_cast<uint32_t>(stream);
        element.mOffset = static_cast<uint32_t>(attribute.mBufferOffset);
    }
    // A state without this index buffer is no failure; the record's index fields keep their
    // defaults.
    if (const K4GFXBuffer* index = state.GetIndexBuffer(indexBuffer)) {
        out.mRecord.mIndexBuffer = index->GetDeviceBuffer();
        out.mRecord.mbIndex32 = index->mStride == 4;
    }
    return true;
}

} // namespace

// Finds the record for this combination or builds and caches it; null when an argument is missing
// or a step fails. The lock is held from search to insertion, so two threads cannot both add the
// same entry and the insert position stays valid. The record stays owned by the cache: the pointer
// is good until the entry is swept or released.
const GFXVertexStateRecord* K4EffectCache::GetVertexState(const EffectProgram* program,
                                                          K4GFXVertexState* vertexState, uint32_t indexBuffer,
                                                          uint32_t vertexOffset, uint32_t frame) {
    const EffectShader* shader = program != nullptr ? program->GetVertexShader() : nullptr;
    if (shader == nullptr || vertexState == nullptr) {
        return nullptr;
    }
    // Index buffer in the top 8 bits, vertex offset in the low 24: index buffer 1 with offset 100
    // gives 0x01000064. Offsets that differ only above bit 23 share a key but not a hash, because
    // the hash takes in the whole offset.
    const uint32_t key = (vertexOffset & 0xFFFFFFu) | indexBuffer << 24;
    const uint32_t hash =
        indexBuffer + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(shader) ^
                                            reinterpret_cast<uintptr_t>(vertexState) ^ vertexOffset);
    ScopedLock lock(mVertexStateLock);
    auto at = std::lower_bound(mVertexStates.begin(), mVertexStates.end(), hash,
                               [](const VertexState& entry, uint32_t value) { return entry.mHash < value; });
    // Different combinations can share a hash, so the run of equal hashes is walked and the key
    // and both addresses are compared.
    for (auto it = at; it != mVertexStates.end() && it->mHash == hash; ++it) {
        if (it->mKey == key && it->mpVertexState == vertexState && it->mpShader == shader) {
            // Marks the entry as in use, which keeps SweepVertexStates from dropping it.
            it->mLastUsedFrame = frame;
            return it->mpRecord;
        }
    }
    BuiltState built;
    GFXDevice* device = GetDevice();
    const GFXPlatformContext* context = GFXPlatformContext::Get();
    // Build uses the cache's repeating buffers only when this is set, that is, when the device
    // lacks zero stride; with no context the device is taken to have it. GetZeroStrideBuffer then
    // takes mZeroStrideLock inside mVertexStateLock, so code holding the former must not wait for
    // the latter.
    K4EffectCache* zeroStride = context != nullptr && !context->HasCap(eGFXCap_ZeroStride) ? this : nullptr;
    // A failure is not cached, so the next call with the same arguments tries again.
    if (device == nullptr || !Build(*shader, *vertexState, indexBuffer, vertexOffset, zeroStride, built)) {
        return nullptr;
    }
    // A shader that reads none of the state's attributes gets a record without a layout, which is
    // still a valid result.
    if (built.mElementCount != 0) {
        built.mRecord.mLayout =
            device->CreateInputLayout(built.mElements, built.mElementCount, shader->GetShader());
        if (!built.mRecord.mLayout) {
            return nullptr;
        }
    }
    // Allocated on its own because callers keep the pointer while later inserts and erases move
    // the entries of mVertexStates.
    auto* record = new GFXVertexStateRecord(built.mRecord);
    // Inserting at the lower bound keeps the list sorted by hash, which the binary search relies
    // on.
    mVertexStates.insert(at, VertexState{shader, vertexState, record, frame, hash, key});
    return record;
}

// Entries recognise a vertex state by its address alone. They must be gone before another state
// can be made at that address, or it would be given the old one's buffers and layout.
void K4EffectCache::OnVertexStateReleased(const K4GFXVertexState* vertexState) {
    if (K4EffectCache* cache = Get()) {
        cache->ReleaseVertexStates(vertexState);
    }
}

const GFXVertexStateRecord* K4EffectCache::LookupVertexState(const EffectProgram* program,
                                                             K4GFXVertexState* vertexState,
                                                             uint32_t indexBuffer, uint32_t vertexOffset,
                                                             uint32_t frame) {
    K4EffectCache* cache = Get();
    return cache != nullptr ? cache->GetVertexState(program, vertexState, indexBuffer, vertexOffset, frame)
                            : nullptr;
}

// Returns a buffer holding at least count copies of the element, reusing one with the same bytes
// where it can. An empty result means a zero or null argument, a size beyond 32 bits or a failed
// device buffer.
GFXBuffer K4EffectCache::GetZeroStrideBuffer(uint32_t count, uint32_t size, const void* element) {
    if (count == 0 || size == 0 || element == nullptr) {
        return {};
    }
    const uint64_t hash = CRC64Update(0, element, size);
    const auto* bytes = static_cast<const uint8_t*>(element);
    ScopedLock lock(mZeroStrideLock);
    for (const ZeroStrideBuffer& entry : mZeroStrideBuffers) {
        // The sizes are compared before the bytes, so std::equal reads no more than size bytes of
        // the caller's element. The bytes are compared as well because different elements can have
        // the same CRC.
        if (entry.mCapacity >= count && entry.mElementSize == size && entry.mHash == hash &&
            std::equal(entry.mElement.begin(), entry.mElement.end(), bytes)) {
            return entry.mpBuffer->GetDeviceBuffer();
        }
    }
    // Half as much again as asked, rounded up to a whole granule, so that somewhat larger states
    // can share the buffer: a count of 1000 becomes 1500 before rounding. The arithmetic is 64-bit
    // because count * 3 can overflow 32 bits.
    const uint64_t capacity =
        (uint64_t{count} * 3 / 2 + kZeroStrideGranule - 1) / kZeroStrideGranule * kZeroStrideGranule;
    // The buffer's size is a 32-bit byte count (checked by division: the product of a large
    // count and a large element size overflows 64 bits).
    if (capacity > UINT32_MAX / size) {
        return {};
    }
    std::vector<uint8_t> scratch(capacity * size);
    for (uint64_t i = 0; i < capacity; ++i) {
        std::memcpy(scratch.data() + i * size, bytes, size);
    }
    // The check above also bounds capacity itself to 32 bits, since size is at least 1, so the
    // casts from here on lose nothing.
    K4GFXBuffer* buffer = K4GFXBuffer::CreateVertexBuffer(static_cast<uint32_t>(capacity), size, 0, 0);
    // This reference belongs to the list entry made below; the failure path gives it back.
    buffer->AdjustRefCount(1);
    if (!buffer->EnsureDeviceBuffer(static_cast<uint32_t>(capacity), scratch.data())) {
        buffer->AdjustRefCount(-1);
        return {};
    }
    ZeroStrideBuffer entry;
    entry.mpBuffer = buffer;
    entry.mHash = hash;
    entry.mElementSize = size;
    entry.mCapacity = static_cast<uint32_t>(capacity);
    entry.mElement.assign(bytes, bytes + size);
    // The list is kept in ascending capacity, so the search above meets the smallest buffer that
    // is large enough first.
    auto at = std::find_if(mZeroStrideBuffers.begin(), mZeroStrideBuffers.end(),
                           [&](const ZeroStrideBuffer& other) { return other.mCapacity >= capacity; });
    mZeroStrideBuffers.insert(at, std::move(entry));
    return buffer->GetDeviceBuffer();
}

std::vector<uint32_t> K4EffectCache::GetZeroStrideCapacities() {
    ScopedLock lock(mZeroStrideLock);
    std::vector<uint32_t> capacities;
    for (const ZeroStrideBuffer& entry : mZeroStrideBuffers) {
        capacities.push_back(entry.mCapacity);
    }
    return capacities;
}

// Frees what the entry owns but leaves the entry in the list: the caller holds mVertexStateLock
// and must erase it. Record pointers handed out earlier for this entry are dead afterwards.
void K4EffectCache::ReleaseVertexState(VertexState& entry) {
    if (entry.mpRecord != nullptr && entry.mpRecord->mLayout) {
        if (GFXDevice* device = GetDevice()) {
            device->Release(entry.mpRecord->mLayout);
        }
    }
    delete entry.mpRecord;
    entry.mpRecord = nullptr;
}

int32_t K4EffectCache::GetVertexStateCount() {
    // Draws add entries on the render thread while other threads ask.
    ScopedLock lock(mVertexStateLock);
    return static_cast<int32_t>(mVertexStates.size());
}

void K4EffectCache::ReleaseVertexStates(const K4GFXVertexState* vertexState) {
    ScopedLock lock(mVertexStateLock);
    // std::remove_if keeps the survivors in their order, so the list stays sorted by hash.
    auto end = std::remove_if(mVertexStates.begin(), mVertexStates.end(), [&](VertexState& entry) {
        if (entry.mpVertexState != vertexState) {
            return false;
        }
        ReleaseVertexState(entry);
        return true;
    });
    mVertexStates.erase(end, mVertexStates.end());
}

// As with vertex states, shaders are matched by address, so this has to run before another shader
// can take the address.
void K4EffectCache::ReleaseVertexStatesForShader(const EffectShader* shader) {
    ScopedLock lock(mVertexStateLock);
    auto end = std::remove_if(mVertexStates.begin(), mVertexStates.end(), [&](VertexState& entry) {
        if (entry.mpShader != shader) {
            return false;
        }
        ReleaseVertexState(entry);
        return true;
    });
    mVertexStates.erase(end, mVertexStates.end());
}

// Drops entries not used for kVertexStateAge frames, examining at most kVertexStateSweepCount per
// call to bound the work. mSweepCursor carries the position to the next call, so the whole list is
// covered over several. Below the threshold nothing is dropped, however old.
void K4EffectCache::SweepVertexStates(uint32_t frame) {
    ScopedLock lock(mVertexStateLock);
    if (mVertexStates.size() < kVertexStateSweepThreshold) {
        return;
    }
    uint32_t cursor = mSweepCursor;
    for (uint32_t examined = 0; examined < kVertexStateSweepCount && !mVertexStates.empty(); ++examined) {
        // The list may have shrunk since the last call, or the pass has reached its end; either
        // way it goes on from the start.
        if (cursor >= mVertexStates.size()) {
            cursor = 0;
        }
        VertexState& entry = mVertexStates[cursor];
        // An entry can carry a later frame than the caller's. Used in frame 105 and swept with
        // frame 100, it counts as age 0; without the clamp the unsigned difference would wrap to a
        // huge age and drop it.
        const uint32_t used = std::min(entry.mLastUsedFrame, frame);
        if (frame - used >= kVertexStateAge) {
            ReleaseVertexState(entry);
            // The next entry moves into this place, so the cursor stays where it is.
            mVertexStates.erase(mVertexStates.begin() + cursor);
        } else {
            ++cursor;
        }
    }
    mSweepCursor = cursor;
}

// Makes the vertex states for a program's passes ahead of drawing and returns how many passes have
// one. The first pass without a device program adds 1 to missing, which is never reset here, and
// ends the call with 0, though states made for earlier passes stay cached. A pass whose vertex
// state fails only lowers the result.
int32_t K4EffectCache::PrepareVertexStates(uint32_t effectType, const uint32_t features[3],
                                           uint64_t materialKey, K4GFXVertexState* vertexState,
                                           uint32_t indexBuffer, uint32_t vertexOffset, int32_t& missing,
                                           uint32_t frame) {
    if (vertexState == nullptr) {
        return 0;
    }
    // The key split of a preload: static words 0 and the low 22 bits of 1, dynamic the rest.
    const uint32_t staticKey[2] = {features[0], features[1] & 0x3FFFFFu};
    // The top 10 bits of word 1 become bits 0 to 9 and the low 20 bits of word 2 become bits 10 to
    // 29. With word 1 at 0x00400000 and word 2 at 1, the key is 0x401.
    const uint32_t dynamicKey = (features[1] >> 22 | features[2] << 10) & 0x3FFFFFFFu;
    K4EffectCacheEffect* effect =
        FindOrAddEffect(effectType, staticKey, K4EffectCacheTables::GetCurrentQuality(), materialKey);
    K4EffectCacheProgram* program = FindProgram(effect, dynamicKey, true);
    if (program == nullptr || program->mpPasses == nullptr || program->IsCompute()) {
        return 0;
    }
    // The passes' device programs are published with the ready state: before it, a creation
    // job may still be writing them, and the first pass counts as missing.
    const bool ready = program->GetState() == eEffectProgram_Ready;
    int32_t made = 0;
    for (uint32_t index = 0; index < program->mPassCount; ++index) {
        const EffectProgram* platformProgram = ready ? program->mpPasses[index].mpPlatformProgram : nullptr;
        if (platformProgram == nullptr) {
            ++missing;
            return 0;
        }
        if (GetVertexState(platformProgram, vertexState, indexBuffer, vertexOffset, frame) != nullptr) {
            ++made;
        }
    }
    return made;
}
