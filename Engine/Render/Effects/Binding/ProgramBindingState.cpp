/*
 * Binds a pass's shader parameters and remembers, for each id, the object and value last bound, so
 * that an unchanged parameter costs no device call. BindPass walks two chains of parameter sets
 * from newest to oldest with a mask of ids still wanted; each id supplied leaves the mask, and
 * what remains gets a default. Slots are recorded even when the context reports that nothing was
 * bound; only the statistics depend on that result. ResetForProgram empties this memory, which
 * otherwise carries over from pass to pass.
 */
#include "Render/Effects/Binding/ProgramBindingState.h"

#include "Meta/Types/PlainDataDescriptions.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXStateCache.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Frame/EffectParameterSet.h"

#include <algorithm>

namespace {

bool Overlaps(const EffectParameterMask& a, const EffectParameterMask& b) {
    return !(a & b).IsEmpty();
}

template <typename T>
T* SlotPointer(uint64_t bits) {
    // Group slots store pointers as 64-bit integers; going through uintptr_t narrows them cleanly
    // where pointers are smaller.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(bits));
}

bool StagesRead(const GFXParameterSlots& slots) {
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        if (slots.mSlot[s] != GFXParameterSlots::kNone && slots.mWritable[s] == 0) {
            return true;
        }
    }
    return false;
}

// Access is decided per stage, so one parameter may be read by one stage and written by another,
// and both this and StagesRead can be true.
bool StagesWrite(const GFXParameterSlots& slots) {
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        if (slots.mSlot[s] != GFXParameterSlots::kNone && slots.mWritable[s] != 0) {
            return true;
        }
    }
    return false;
}

// Unpacks a view value from the low bits up: 16 bits first slice, 16 array size, 16 flags, 8 mip,
// 8 mip count. 0x0100000000060000 asks for one mip level and six slices from slice 0.
TextureViewRequest RequestOf(uint64_t value) {
    TextureViewRequest request;
    request.mFirstSlice = static_cast<uint16_t>(value);
    request.mArraySize = static_cast<uint16_t>(value >> 16);
    request.mFlags = static_cast<uint16_t>(value >> 32);
    request.mMip = static_cast<uint8_t>(value >> 48);
    request.mMipCount = static_cast<uint8_t>(value >> 56);
    return request;
}

// The words of a whole buffer from a first word: (element count x stride + 3) / 4 minus it.
uint64_t WholeBufferValue(const K4GFXBuffer& buffer, uint64_t value) {
    // The low half is the first word and the high half the word count; a count already given is
    // kept.
    if ((value >> 32) != 0) {
        return value;
    }
    const uint64_t words = (uint64_t{buffer.mCount} * buffer.mStride + 3) / 4;
    const uint64_t first = value & 0xFFFFFFFFu;
    // Ten elements of stride 6 make 60 bytes, 15 words; from word 4 that leaves 11. A first word
    // at or past the end gives count 0 instead of wrapping around.
    const uint64_t count = words > first ? words - first : 0;
    return first | std::min<uint64_t>(count, 0xFFFFFFFFu) << 32;
}

} // namespace

ProgramBindingState::ProgramBindingState(GFXPlatformContext& context, uint32_t frameNumber,
                                         uint32_t gpuFrameNumber, const EffectBindingDefaults* defaults)
    : mContext(context), mpDefaults(defaults), mFrameNumber(frameNumber), mGpuFrameNumber(gpuFrameNumber) {
    // Entries are render texture indices, where 0 can be a real one, so -1 marks an unused place.
    std::fill(std::begin(mWritten), std::end(mWritten), -1);
}

// Replaces a zero mip count or array size with the texture's own, so that an open request and one
// spelling out the full range compare equal. Value 0 on a texture with 10 mips and 1 slice becomes
// 0x0A00000000010000. The clamps keep each number inside its field.
uint64_t ProgramBindingState::ComposeTextureValue(uint64_t value, const K4Texture* texture) {
    if (texture == nullptr) {
        return value;
    }
    if ((value >> 56) == 0) {
        value |= uint64_t{std::min<uint32_t>(texture->mNumMipLevels, 0xFF)} << 56;
    }
    if ((value >> 16 & 0xFFFF) == 0) {
        value |= uint64_t{std::min<uint32_t>(texture->GetDepthOrArraySize(), 0xFFFF)} << 16;
    }
    return value;
}

void ProgramBindingState::SetSamplerOverride(uint32_t textureIndex, uint32_t word, uint32_t mask) {
    // The index counts from the first texture id. The words are only stored here and read by
    // IssueTexture, so an override takes effect with the next texture bind that is really issued.
    if (textureIndex < static_cast<uint32_t>(kEffectParameterTextureCount)) {
        mTextures[textureIndex].mSamplerWord = word;
        mTextures[textureIndex].mSamplerMask = mask;
    }
}

const void* ProgramBindingState::GetBoundObject(int32_t id) const {
    if (EffectParameterIsTexture(id)) {
        return mTextures[id - kEffectParameterFirstTexture].mpTexture;
    }
    // Ids below the first texture share one array for constants and buffers; ids outside both
    // ranges yield null.
    return id >= 0 && id < kEffectParameterFirstTexture ? mResources[id].mpObject : nullptr;
}

uint64_t ProgramBindingState::GetBoundValue(int32_t id) const {
    if (EffectParameterIsTexture(id)) {
        return mTextures[id - kEffectParameterFirstTexture].mValue;
    }
    return id >= 0 && id < kEffectParameterFirstTexture ? mResources[id].mValue : 0;
}

void ProgramBindingState::BindPass(GFXRenderStatistics& statistics, const EffectParameterSet* first,
                                   const EffectParameterSet* second, const EffectParameterMask& passMask,
                                   const EffectRenderTextureTable* renderTextures) {
    // A copy, since binding clears bits as ids are supplied. The first chain wins over the second,
    // and both win over the defaults.
    EffectParameterMask wanted = passMask;
    BindSet(statistics, first, wanted, renderTextures);
    BindSet(statistics, second, wanted, renderTextures);
    for (int32_t id = wanted.FindNext(0); id >= 0; id = wanted.FindNext(id + 1)) {
        BindDefault(statistics, id);
    }
}

void ProgramBindingState::BindSet(GFXRenderStatistics& statistics, const EffectParameterSet* set,
                                  EffectParameterMask& wanted,
                                  const EffectRenderTextureTable* renderTextures) {
    // A record's mask covers its own group and every older one: once it shares no id with
    // what is still wanted, nothing older can supply one.
    for (const EffectParameterSet* node = set; node != nullptr && Overlaps(node->mMask, wanted);
         node = node->mpOlder) {
        const EffectParameterGroup* group = node->mpGroup;
        // A record without a group supplies nothing, but the walk goes on to older ones.
        if (group == nullptr) {
            continue;
        }
        for (uint32_t i = 0, count = group->GetEntryCount(); i < count; ++i) {
            const EffectParameterGroup::Entry& entry = group->GetEntry(i);
            const int32_t id = entry.mId;
            // Testing wanted is what makes the newest record win: its id is already cleared when
            // an older record offers the same one. An entry that turns out null or empty leaves
            // its id wanted, so an older record or the default can still fill it.
            if (!wanted.IsSet(id) || entry.mKind > eEffectBinding_WritableRenderTexture) {
                continue;
            }
            const EffectParameterGroup::Slot& slot = group->GetSlot(entry);
            switch (entry.mKind) {
            case eEffectBinding_ConstantRange:
                if (auto* buffer = SlotPointer<K4EffectParameterBuffer>(slot.mFirst)) {
                    BindConstantRange(statistics, id, buffer, slot.mSecond);
                    wanted.Clear(id);
                }
                break;
            case eEffectBinding_CPUConstants:
                if (slot.mFirst != 0 && static_cast<uint32_t>(slot.mSecond) != 0) {
                    BindConstants(statistics, id, SlotPointer<const void>(slot.mFirst),
                                  static_cast<uint32_t>(slot.mSecond));
                    wanted.Clear(id);
                }
                break;
            case eEffectBinding_Buffer:
                // Buffers and textures keep their pointer in the second half of the slot and the
                // range or view in the first; the constant kinds keep the pointer in the first.
                if (auto* buffer = SlotPointer<K4GFXBuffer>(slot.mSecond)) {
                    BindBufferSlot(statistics, id, buffer, WholeBufferValue(*buffer, slot.mFirst), false);
                    wanted.Clear(id);
                }
                break;
            case eEffectBinding_Texture:
                if (auto* texture = SlotPointer<K4Texture>(slot.mSecond)) {
                    BindTexture(statistics, id, texture, slot.mFirst);
                    wanted.Clear(id);
                }
                break;
            case eEffectBinding_RenderTexture:
            case eEffectBinding_WritableRenderTexture: {
                // Render textures are stored as an index and looked up in the table only now, so
                // the same group can resolve to different textures under different tables.
                const auto index = static_cast<uint32_t>(slot.mSecond);
                K4Texture* texture = renderTextures != nullptr ? renderTextures->Find(index) : nullptr;
                if (texture == nullptr) {
                    break;
                }
                // The index is noted even if BindTexture then finds the same texture already
                // bound.
                if (entry.mKind == eEffectBinding_WritableRenderTexture &&
                    mWrittenCount < kEffectParameterTextureCount) {
                    // One entry per texture id at most: the id leaves wanted right here.
                    mWritten[mWrittenCount++] = static_cast<int32_t>(index);
                }
                BindTexture(statistics, id, texture, slot.mFirst);
                wanted.Clear(id);
                break;
            }
            default:
                break;
            }
        }
    }
}

bool ProgramBindingState::BindConstantRange(GFXRenderStatistics& statistics, int32_t id,
                                            K4EffectParameterBuffer* buffer, uint64_t wordOffset) {
    ResourceSlot& slot = mResources[id];
    if (slot.mpObject == buffer && slot.mValue == wordOffset) {
        return false;
    }
    buffer->MarkUsedOnGpu(mGpuFrameNumber);
    const auto words = static_cast<uint64_t>(buffer->GetSizeWords());
    // Offsets are in words and a shader constant has four: offset 8 in a 30-word block binds from
    // constant 2 and covers (22 + 3) / 4 = 6. An offset past the end gives 0, not a wrapped
    // unsigned difference.
    const auto constants = static_cast<uint32_t>(words > wordOffset ? (words - wordOffset + 3) / 4 : 0);
    bool bound;
    if (buffer->GetDeviceBuffer()) {
        bound = mContext.BindConstantRange(mProgramSlots[id], buffer->GetDeviceBuffer(),
                                           static_cast<uint32_t>(wordOffset / 4), constants);
    } else {
        // With no device buffer the CPU copy is uploaded as it stands at this moment. For the same
        // 30 words and offset 8 that is 88 bytes from byte 32; without a copy, null is passed.
        const uint8_t* copy = buffer->GetCPUCopy();
        const uint64_t bytes = words > wordOffset ? (words - wordOffset) * 4 : 0;
        bound = mContext.UploadUniformBlock(
            mProgramSlots[id], copy != nullptr && bytes != 0 ? copy + wordOffset * 4 : nullptr, bytes);
    }
    slot = {buffer, wordOffset};
    if (bound) {
        ++statistics.mConstantBufferBinds;
    }
    return true;
}

bool ProgramBindingState::BindConstants(GFXRenderStatistics& statistics, int32_t id, const void* data,
                                        uint32_t words) {
    ResourceSlot& slot = mResources[id];
    // The match is by address and word count, not by contents: data changed in place under the
    // same address is not uploaded again while the slot still holds it.
    if (slot.mpObject == data && slot.mValue == words) {
        return false;
    }
    const bool bound = mContext.UploadUniformBlock(mProgramSlots[id], data, uint64_t{words} * 4);
    slot = {data, words};
    if (bound) {
        ++statistics.mConstantBufferBinds;
    }
    return true;
}

// A null buffer unbinds: both views stay empty and go to the context that way. Within these
// methods only BindDefault asks for the frame stamp; the GPU frame is stamped for each buffer
// bound.
bool ProgramBindingState::BindBufferSlot(GFXRenderStatistics& statistics, int32_t id, K4GFXBuffer* buffer,
                                         uint64_t value, bool frameStamp) {
    ResourceSlot& slot = mResources[id];
    if (slot.mpObject == buffer && slot.mValue == value) {
        return false;
    }
    GFXView read;
    GFXView write;
    if (buffer != nullptr) {
        if (frameStamp) {
            buffer->SetLastUsedFrame(mFrameNumber);
        }
        buffer->SetLastUsedGpuFrame(mGpuFrameNumber);
        const GFXParameterSlots& slots = mProgramSlots[id];
        const auto first = static_cast<uint32_t>(value);
        const auto count = static_cast<uint32_t>(value >> 32);
        // A view is requested only for the kind of access some stage of the program makes; the
        // other one stays empty.
        if (StagesRead(slots)) {
            read = buffer->GetShaderResourceView(first, count);
        }
        if (StagesWrite(slots)) {
            write = buffer->GetUnorderedAccessView(first, count);
        }
    }
    const bool bound = mContext.BindBuffer(mProgramSlots[id], read, write);
    slot = {buffer, value};
    if (bound) {
        ++statistics.mBufferBinds;
    }
    return true;
}

bool ProgramBindingState::BindTexture(GFXRenderStatistics& statistics, int32_t id, K4Texture* texture,
                                      uint64_t value) {
    // Completed before the comparison, because the slot remembers the completed form.
    value = ComposeTextureValue(value, texture);
    const TextureSlot& slot = mTextures[id - kEffectParameterFirstTexture];
    if (slot.mpTexture == texture && slot.mValue == value) {
        return false;
    }
    return IssueTexture(statistics, id, texture, value);
}

// Binds without checking for a repeat; callers compare first. ResetForProgram uses it with a null
// texture to unbind, which leaves both views empty and starts from the default sampler word.
bool ProgramBindingState::IssueTexture(GFXRenderStatistics& statistics, int32_t id, K4Texture* texture,
                                       uint64_t value) {
    TextureSlot& slot = mTextures[id - kEffectParameterFirstTexture];
    const GFXParameterSlots& slots = mProgramSlots[id];
    uint32_t word = K4SamplerStateBlock::kDefault;
    GFXView read;
    GFXView write;
    if (texture != nullptr) {
        texture->SetLastUsedGpuFrame(mGpuFrameNumber);
        word = texture->mSamplerState.mData;
        const TextureViewRequest request = RequestOf(value);
        if (StagesRead(slots)) {
            read = texture->GetShaderResourceView(request, true);
        }
        if (StagesWrite(slots)) {
            write = texture->GetUnorderedAccessView(request);
        }
    }
    // The program's override wins in the bits of its mask.
    word = (word & ~slot.mSamplerMask) | (slot.mSamplerWord & slot.mSamplerMask);
    GFXSampler sampler;
    bool sampled = false;
    for (int32_t s = 0; s < kGFXShaderStageCount; ++s) {
        sampled = sampled || slots.mSamplerSlot[s] != GFXParameterSlots::kNone;
    }
    // The sampler state is looked up only if some stage has a sampler slot for this parameter;
    // otherwise an empty sampler is passed on.
    if (sampled) {
        const uint32_t quality = EffectParameterGetDesc(id).mSamplerFilterClass == 1 ? 1u : 0u;
        // Percentage-closer depth formats are read through a comparing sampler.
        const bool comparison = texture != nullptr && (texture->mSurfaceFormat == eSurface_DepthPCF16 ||
                                                       texture->mSurfaceFormat == eSurface_DepthPCF24);
        sampler = mContext.GetStateCache().GetSamplerState(
            GFXStateCache::ComposeSamplerWord(word, quality, comparison));
    }
    const bool bound = mContext.BindTexture(slots, read, write, sampler);
    slot.mpTexture = texture;
    slot.mValue = value;
    if (bound) {
        ++statistics.mTextureBinds;
    }
    return true;
}

// Supplies ids that no parameter set provided. A constant buffer without a default is skipped and
// keeps its slot as it was, whereas a texture or buffer without one is bound as null, so nothing
// from an earlier pass stays visible there.
void ProgramBindingState::BindDefault(GFXRenderStatistics& statistics, int32_t id) {
    const EffectParameterDesc& desc = EffectParameterGetDesc(id);
    if (EffectParameterIsConstantBuffer(id)) {
        // With the pool, the default block is uploaded from the descriptor's own memory; otherwise
        // it is a range of one shared buffer, at a word offset kept per id, negative for none.
        if (mContext.HasCap(eGFXCap_UniformBufferPool)) {
            if (desc.mpDefaultBlock != nullptr && desc.mSize > 0) {
                BindConstants(statistics, id, desc.mpDefaultBlock, static_cast<uint32_t>(desc.mSize));
            }
        } else if (mpDefaults != nullptr && mpDefaults->mpDefaultBlocks != nullptr &&
                   mpDefaults->mDefaultBlockOffsets[id] >= 0) {
            BindConstantRange(statistics, id, mpDefaults->mpDefaultBlocks,
                              static_cast<uint64_t>(mpDefaults->mDefaultBlockOffsets[id]));
        }
    } else if (EffectParameterIsTexture(id)) {
        K4Texture* texture = nullptr;
        // Only indices 1 to 6 name a default texture; others leave it null.
        if (mpDefaults != nullptr && desc.mDefaultIndex >= 1 && desc.mDefaultIndex <= 6) {
            texture = mpDefaults->mpTextures[desc.mDefaultIndex];
        }
        const uint64_t value = ComposeTextureValue(0, texture);
        const TextureSlot& slot = mTextures[id - kEffectParameterFirstTexture];
        if (slot.mpTexture != texture || slot.mValue != value) {
            IssueTexture(statistics, id, texture, value);
        }
    } else if (EffectParameterIsBuffer(id)) {
        K4GFXBuffer* buffer = nullptr;
        if (mpDefaults != nullptr && desc.mDefaultIndex >= 1 &&
            desc.mDefaultIndex <= kEffectDefaultBufferCount) {
            buffer = mpDefaults->mpBuffers[desc.mDefaultIndex];
        }
        // Value 0 expands to the whole buffer from its first word.
        BindBufferSlot(statistics, id, buffer, buffer != nullptr ? WholeBufferValue(*buffer, 0) : 0, true);
    }
}

// Constant slots are simply forgotten, which forces the next bind of each through. Textures and
// buffers still held are unbound with null, through mProgramSlots as it stands at the time of the
// call. Sampler overrides are not touched.
void ProgramBindingState::ResetForProgram(GFXRenderStatistics& statistics) {
    for (int32_t id = 0; id < kEffectParameterFirstBuffer; ++id) {
        mResources[id] = {};
    }
    for (int32_t id = kEffectParameterFirstTexture; id < kEffectParameterCount; ++id) {
        if (mTextures[id - kEffectParameterFirstTexture].mpTexture != nullptr) {
            IssueTexture(statistics, id, nullptr, 0);
        }
    }
    for (int32_t id = kEffectParameterFirstBuffer; id < kEffectParameterFirstTexture; ++id) {
        if (mResources[id].mpObject != nullptr) {
            BindBufferSlot(statistics, id, nullptr, 0, false);
        }
    }
}

void ProgramBindingState::ClearWrittenList() {
    // Only the used places need resetting; the others still hold the -1 from the constructor or an
    // earlier clear.
    std::fill(mWritten, mWritten + mWrittenCount, -1);
    mWrittenCount = 0;
}
