/*
 * Keeps the vertex and index buffers of a drawable together with the attribute table that says
 * which buffer, format and offset feeds each semantic, and derives from them one hashed input
 * layout per index buffer slot. Each buffer slot and the parent link own a counted reference, so
 * buffers can be shared between states and go only when the last holder drops them. States are
 * filled from a stream, derived from a parent, or built up by the add and merge methods. Low-level
 * adders leave the layouts stale, and the methods that call them rebuild the layouts afterwards.
 * Creation results of the buffers are folded into the state's job owner, which the retry methods
 * poll along the parent chain.
 */
#include "Render/Device/K4GFXVertexState.h"

#include <atomic>

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>

namespace {

// Takes one reference and accepts null, so callers can pass empty slots without testing them
// first.
void Hold(K4GFXResource* resource) {
    if (resource != nullptr) {
        resource->AdjustRefCount(1);
    }
}
// Gives one reference back. At count zero the resource is retired or deleted, so the pointer must
// not be used afterwards unless another holder is known.
void Drop(K4GFXResource* resource) {
    if (resource != nullptr) {
        resource->AdjustRefCount(-1);
    }
}

} // namespace

// A new state starts with a reference count of zero, so the first holder has to add its own
// reference.
K4GFXVertexState::K4GFXVertexState() = default;

// The last reference can go on any thread while frames in flight still draw with the state, so
// nothing is released at count zero: the device objects and the buffers go here, when the render
// thread's sweep deletes the state after the last frame that used it has executed.
K4GFXVertexState::~K4GFXVertexState() {
    ReleaseReferences();
}

namespace {
// One hook for the whole process. The release store and acquire loads make what the installing
// thread wrote beforehand visible to whichever thread calls the hook.
std::atomic<K4GFXVertexState::ReleaseHook> gReleaseHook{nullptr};
} // namespace

void K4GFXVertexState::SetReleaseHook(ReleaseHook hook) {
    gReleaseHook.store(hook, std::memory_order_release);
}

// Runs the hook for a state without touching its buffer references. With no hook installed or a
// null state it does nothing.
void K4GFXVertexState::ReleaseDeviceObjects(const K4GFXVertexState* state) {
    if (ReleaseHook hook = gReleaseHook.load(std::memory_order_acquire);
        hook != nullptr && state != nullptr) {
        hook(state);
    }
}

// The hook runs first, while the buffers and the parent are still linked, so it sees the state
// intact. Each pointer is nulled after its drop, which makes a second call drop nothing. The
// counts and attributes stay as they were, so a caller that keeps the state must overwrite them,
// as the read path does.
void K4GFXVertexState::ReleaseReferences() {
    if (ReleaseHook hook = gReleaseHook.load(std::memory_order_acquire)) {
        hook(this);
    }
    for (K4GFXBuffer*& buffer : mIndexBuffers) {
        Drop(buffer);
        buffer = nullptr;
    }
    for (K4GFXBuffer*& buffer : mVertexBuffers) {
        Drop(buffer);
        buffer = nullptr;
    }
    // The parent goes last; this drop may retire it, and with it the references it holds itself.
    Drop(mpParent);
    mpParent = nullptr;
}

// Only the four scalar counts are registered as members. The attribute and buffer arrays have
// variable used lengths, so MetaSerialize handles them by hand after the default pass has dealt
// with the counts.
void K4GFXVertexState::DescribeMeta(MetaClassBuilder<K4GFXVertexState>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &K4GFXVertexState::MetaSerialize>()
        .Member<&K4GFXVertexState::mVertexCountPerInstance>("mVertexCountPerInstance")
        .Member<&K4GFXVertexState::mIndexBufferCount>("mIndexBufferCount")
        .Member<&K4GFXVertexState::mVertexBufferCount>("mVertexBufferCount")
        .Member<&K4GFXVertexState::mAttributeCount>("mAttributeCount");
}

// The stream order is the counts, then the used attributes, then the index buffers, then the
// vertex buffers. Both directions must keep to it, because the counts tell the reader how many
// records follow. Modes other than read and write return an error.
int32_t K4GFXVertexState::MetaSerialize(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<K4GFXVertexState*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* attributeType = GetMetaClassDescription<GFXPlatformAttributeParams>();
    MetaClassDescription* bufferType = GetMetaClassDescription<K4GFXBuffer>();
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        int32_t result = Meta::DefaultSerialize(object, description, member, userData);
        for (uint32_t i = 0; i < self->mAttributeCount && result == MetaOpResult_Succeed; ++i) {
            result = Meta::PerformOperation(&self->mAttributes[i], attributeType, nullptr,
                                            MetaOperation_Serialize, stream);
        }
        // One running index covers both arrays. With 1 index buffer and 2 vertex buffers, i = 0 is
        // index slot 0, and i = 1 and 2 are vertex slots 0 and 1.
        for (uint32_t i = 0;
             i < self->mIndexBufferCount + self->mVertexBufferCount && result == MetaOpResult_Succeed; ++i) {
            K4GFXBuffer* buffer = i < self->mIndexBufferCount
                                      ? self->mIndexBuffers[i]
                                      : self->mVertexBuffers[i - self->mIndexBufferCount];
            // A null slot inside the count is written as a default buffer, so the number of
            // records still matches the counts already written.
            K4GFXBuffer empty;
            result =
                K4GFXBuffer::MetaSerialize(buffer != nullptr ? buffer : &empty, bufferType, nullptr, stream);
        }
        return result;
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    // Everything is read into a fresh state and checked before this one changes.
    K4GFXVertexState read;
    int32_t result = Meta::DefaultSerialize(&read, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // The counts come from the stream and bound loops over fixed arrays, so they are checked
    // before anything is indexed with them.
    if (read.mAttributeCount > kMaxAttributes || read.mVertexBufferCount > kMaxVertexBuffers ||
        read.mIndexBufferCount > kMaxIndexBuffers) {
        return MetaOpResult_Failed;
    }
    for (uint32_t i = 0; i < read.mAttributeCount; ++i) {
        GFXPlatformAttributeParams& attribute = read.mAttributes[i];
        result = Meta::PerformOperation(&attribute, attributeType, nullptr, MetaOperation_Serialize, stream);
        if (result != MetaOpResult_Succeed || stream->HasReadError()) {
            return MetaOpResult_Failed;
        }
        // An attribute of -1 marks an unused entry, and its other fields are not checked. A used
        // one must name a known format and a vertex buffer within the count just read: with 2
        // vertex buffers, only indices 0 and 1 pass.
        if (attribute.mAttribute >= eGFXPlatformAttribute_Count || attribute.mAttribute < -1 ||
            (attribute.mAttribute >= 0 &&
             (attribute.mFormat < 0 || attribute.mFormat >= kGFXPlatformFormatCount ||
              attribute.mBufferIndex < 0 ||
              static_cast<uint32_t>(attribute.mBufferIndex) >= read.mVertexBufferCount ||
              attribute.mBufferOffset < 0 || attribute.mAttributeIndex < 0))) {
            return MetaOpResult_Failed;
        }
    }
    const uint32_t buffers = read.mIndexBufferCount + read.mVertexBufferCount;
    for (uint32_t i = 0; i < buffers; ++i) {
        // The reference is taken and the pointer stored before the buffer is read, so on any
        // failure below the destructor of the temporary state gives it back.
        auto* buffer = new K4GFXBuffer();
        Hold(buffer);
        if (i < read.mIndexBufferCount) {
            read.mIndexBuffers[i] = buffer;
        } else {
            read.mVertexBuffers[i - read.mIndexBufferCount] = buffer;
        }
        result = K4GFXBuffer::MetaSerialize(buffer, bufferType, nullptr, stream);
        if (result != MetaOpResult_Succeed || stream->HasReadError()) {
            return MetaOpResult_Failed;
        }
        // The buffer's contents follow its description in the stream, so they have to be consumed
        // here before the next buffer's record can be read.
        if (!buffer->ReadData(*stream)) {
            return MetaOpResult_Failed;
        }
    }
    // Accepted: take it over.
    self->ReleaseReferences();
    // ReleaseReferences also dropped the parent, so a state that has been read stands alone even
    // if it was derived before.
    self->mVertexCountPerInstance = read.mVertexCountPerInstance;
    self->mIndexBufferCount = read.mIndexBufferCount;
    self->mVertexBufferCount = read.mVertexBufferCount;
    self->mAttributeCount = read.mAttributeCount;
    std::copy(std::begin(read.mAttributes), std::end(read.mAttributes), self->mAttributes);
    // This state's slots are null by now, so the swap moves ownership without changing any count
    // and leaves the temporary state nothing to drop.
    std::swap(self->mIndexBuffers, read.mIndexBuffers);
    std::swap(self->mVertexBuffers, read.mVertexBuffers);
    self->RebuildLayouts();
    // The state's own result is the highest of its buffers' results. A non-zero value does not
    // fail the read; it stays in the job owner, where RetryPendingCreation finds it later.
    int32_t worst = 0;
    for (uint32_t i = 0; i < buffers; ++i) {
        K4GFXBuffer* buffer = i < self->mIndexBufferCount ? self->mIndexBuffers[i]
                                                          : self->mVertexBuffers[i - self->mIndexBufferCount];
        worst = std::max(worst, buffer->mJobOwner.GetResult());
    }
    self->mJobOwner.Start();
    self->mJobOwner.Finish(worst);
    return MetaOpResult_Succeed;
}

// Makes a state that shares the parent's buffers but has its own tables, so attributes and buffers
// added to it later leave the parent unchanged. A null parent gives an empty state. The result
// carries no reference yet; the caller takes the first one.
K4GFXVertexState* K4GFXVertexState::CreateDerived(K4GFXVertexState* parent) {
    auto* state = new K4GFXVertexState();
    if (parent == nullptr) {
        return state;
    }
    // This reference keeps the parent alive as long as the derived state links to it. The parent's
    // job result is not copied; RetryPendingCreation reaches it through this link.
    Hold(parent);
    state->mpParent = parent;
    state->mVertexCountPerInstance = parent->mVertexCountPerInstance;
    state->mIndexBufferCount = parent->mIndexBufferCount;
    state->mVertexBufferCount = parent->mVertexBufferCount;
    state->mAttributeCount = parent->mAttributeCount;
    std::copy(std::begin(parent->mAttributes), std::end(parent->mAttributes), state->mAttributes);
    for (uint32_t i = 0; i < kMaxIndexBuffers; ++i) {
        state->mIndexBuffers[i] = parent->mIndexBuffers[i];
        Hold(state->mIndexBuffers[i]);
    }
    for (uint32_t i = 0; i < kMaxVertexBuffers; ++i) {
        state->mVertexBuffers[i] = parent->mVertexBuffers[i];
        Hold(state->mVertexBuffers[i]);
    }
    state->RebuildLayouts();
    return state;
}

// Null means either that the attribute is absent or that it names no buffer.
K4GFXBuffer* K4GFXVertexState::FindInputBuffer(int32_t semantic, int32_t index) const {
    const int32_t slot = FindAttributeSlot(semantic, index);
    if (slot < 0) {
        return nullptr;
    }
    const int32_t buffer = mAttributes[slot].mBufferIndex;
    return buffer >= 0 ? GetVertexBuffer(static_cast<uint32_t>(buffer)) : nullptr;
}

// An attribute is identified by semantic and index together, and only the used part of the table
// is searched. The first match wins; AddAttribute keeps such pairs from being entered twice.
int32_t K4GFXVertexState::FindAttributeSlot(int32_t semantic, int32_t index) const {
    for (uint32_t i = 0; i < mAttributeCount; ++i) {
        if (mAttributes[i].mAttribute == semantic && mAttributes[i].mAttributeIndex == index) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Returns the slot of an existing attribute untouched, or appends one, or gives -1 when the table
// is full. A new slot has only its semantic and index set, so the caller fills in buffer, format
// and offset and then rebuilds the layouts.
int32_t K4GFXVertexState::AddAttribute(int32_t semantic, int32_t index) {
    const int32_t existing = FindAttributeSlot(semantic, index);
    if (existing >= 0) {
        return existing;
    }
    if (mAttributeCount >= kMaxAttributes) {
        return -1;
    }
    GFXPlatformAttributeParams& attribute = mAttributes[mAttributeCount];
    // Resets the slot first, so values left over from earlier use cannot leak into the new
    // attribute.
    attribute = GFXPlatformAttributeParams();
    attribute.mAttribute = semantic;
    attribute.mAttributeIndex = index;
    return static_cast<int32_t>(mAttributeCount++);
}

// Binds a buffer once: one that is already bound returns its present slot and takes no further
// reference. The result is -1 when the slots are full or a new buffer is null. The layouts are not
// rebuilt here.
int32_t K4GFXVertexState::AddVertexBuffer(K4GFXBuffer* buffer) {
    for (uint32_t i = 0; i < mVertexBufferCount; ++i) {
        if (mVertexBuffers[i] == buffer) {
            return static_cast<int32_t>(i);
        }
    }
    if (mVertexBufferCount >= kMaxVertexBuffers || buffer == nullptr) {
        return -1;
    }
    Hold(buffer);
    mVertexBuffers[mVertexBufferCount] = buffer;
    return static_cast<int32_t>(mVertexBufferCount++);
}

void K4GFXVertexState::SetIndexBuffer(uint32_t slot, K4GFXBuffer* buffer) {
    if (slot >= kMaxIndexBuffers) {
        return;
    }
    // The new buffer is held before the old one is dropped. If both are the same buffer and this
    // slot has the last reference, the other order would retire it while it is being set.
    Hold(buffer);
    Drop(mIndexBuffers[slot]);
    mIndexBuffers[slot] = buffer;
    // The count reaches up to the highest slot set, so setting slot 2 on an empty state gives a
    // count of 3 with slots 0 and 1 still null.
    mIndexBufferCount = std::max(mIndexBufferCount, slot + 1);
    RebuildLayouts();
}

// Creates one buffer whose vertices hold the given attributes one after another, and points the
// attributes at it. An attribute that already exists is redirected to the new buffer. Null is
// returned when no buffer slot is free. The returned pointer is borrowed: the reference belongs to
// this state.
K4GFXBuffer* K4GFXVertexState::AddInterleavedBuffer(uint32_t count, const AttributeDesc* attributes,
                                                    int32_t attributeCount, int32_t resourceUsage,
                                                    int32_t carried, uint32_t usage, int32_t* outSlots) {
    if (mVertexBufferCount >= kMaxVertexBuffers) {
        return nullptr;
    }
    // The slot is known before the buffer exists, because AddVertexBuffer appends a new buffer at
    // the current count.
    const auto bufferIndex = static_cast<int32_t>(mVertexBufferCount);
    uint32_t offset = 0;
    for (int32_t i = 0; i < attributeCount; ++i) {
        const int32_t slot = AddAttribute(attributes[i].mAttribute, attributes[i].mAttributeIndex);
        if (slot >= 0) {
            GFXPlatformAttributeParams& attribute = mAttributes[slot];
            attribute.mBufferIndex = bufferIndex;
            attribute.mFormat = attributes[i].mFormat;
            attribute.mBufferOffset = static_cast<int32_t>(offset);
            attribute.mCarried = carried;
        }
        if (outSlots != nullptr) {
            outSlots[i] = slot;
        }
        // Each size is rounded up to 4 bytes, so the next attribute starts aligned. Sizes 12, 3
        // and 8 give offsets 0, 12 and 16, and the final offset, 24, becomes the stride. An
        // attribute that got no slot still takes its space, so the data keeps the layout the
        // caller described.
        offset += (static_cast<uint32_t>(GFXPlatformGetFormatDesc(attributes[i].mFormat).mSize) + 3) / 4 * 4;
    }
    K4GFXBuffer* buffer = K4GFXBuffer::CreateVertexBuffer(count, offset, resourceUsage, usage);
    // A buffer with a single attribute can be described by that attribute's format as a whole,
    // which is not done for raw buffers.
    if (attributeCount == 1 && (usage & eGFXBufferUsage_Raw) == 0) {
        buffer->mBufferFormat = attributes[0].mFormat;
    }
    AddVertexBuffer(buffer);
    RebuildLayouts();
    return buffer;
}

int32_t K4GFXVertexState::AddConstantAttribute(const AttributeDesc& description, const float values[4]) {
    K4GFXBuffer* buffer = K4GFXBuffer::CreateConstantAttribute(description.mFormat, values);
    const int32_t bufferIndex = AddVertexBuffer(buffer);
    // An attribute slot is requested only once the buffer has a place, so a full buffer table
    // leaves no half-filled attribute behind.
    const int32_t slot =
        bufferIndex >= 0 ? AddAttribute(description.mAttribute, description.mAttributeIndex) : -1;
    if (bufferIndex < 0) {
        // Nothing has taken a reference to the buffer at this point, so it is deleted directly
        // instead of through a drop.
        delete buffer;
        return -1;
    }
    if (slot >= 0) {
        mAttributes[slot].mBufferIndex = bufferIndex;
        mAttributes[slot].mFormat = description.mFormat;
        mAttributes[slot].mBufferOffset = 0;
    }
    RebuildLayouts();
    return slot;
}

// Makes a second semantic read the same buffer, format and offset as an existing attribute; no
// vertex data is copied. It returns -1 if the source is missing, the new pair is already present
// or the table is full.
int32_t K4GFXVertexState::CloneAttribute(int32_t semantic, int32_t index, int32_t newSemantic,
                                         int32_t newIndex) {
    const int32_t from = FindAttributeSlot(semantic, index);
    if (from < 0 || FindAttributeSlot(newSemantic, newIndex) >= 0 || mAttributeCount >= kMaxAttributes) {
        return -1;
    }
    GFXPlatformAttributeParams copy = mAttributes[from];
    copy.mAttribute = newSemantic;
    copy.mAttributeIndex = newIndex;
    mAttributes[mAttributeCount] = copy;
    RebuildLayouts();
    return static_cast<int32_t>(mAttributeCount++);
}

// Adds the other state's buffers and attributes to this one. Where both have the same semantic and
// index, the other's description replaces this one's.
void K4GFXVertexState::MergeFrom(const K4GFXVertexState& other) {
    int32_t remap[kMaxVertexBuffers];
    for (uint32_t i = 0; i < other.mVertexBufferCount; ++i) {
        // Buffer slots differ between the two states, so indices are translated. If this state
        // holds A and B and the other holds B and C, B is found at 1 and C is appended at 2,
        // giving the remap 1, 2.
        remap[i] = AddVertexBuffer(other.mVertexBuffers[i]);
    }
    for (uint32_t i = 0; i < other.mAttributeCount; ++i) {
        const GFXPlatformAttributeParams& attribute = other.mAttributes[i];
        const int32_t slot = AddAttribute(attribute.mAttribute, attribute.mAttributeIndex);
        if (slot < 0 || attribute.mBufferIndex < 0 ||
            static_cast<uint32_t>(attribute.mBufferIndex) >= other.mVertexBufferCount) {
            continue;
        }
        mAttributes[slot] = attribute;
        mAttributes[slot].mBufferIndex = remap[attribute.mBufferIndex];
    }
    if (other.mIndexBufferCount > mIndexBufferCount) {
        mIndexBufferCount = other.mIndexBufferCount;
    }
    // Every index slot within the other's count is replaced, even by null; slots above that count
    // keep their buffers. Holding before dropping matters again, since both states may share the
    // buffer.
    for (uint32_t i = 0; i < other.mIndexBufferCount; ++i) {
        Hold(other.mIndexBuffers[i]);
        Drop(mIndexBuffers[i]);
        mIndexBuffers[i] = other.mIndexBuffers[i];
    }
    RebuildLayouts();
}

// Drops the vertex buffers that no attribute reads and closes the gaps, keeping the order of the
// rest. With A, B and C bound and only A and C read, the remap is 0, -1, 1 and C moves to slot 1.
void K4GFXVertexState::CompactVertexBuffers() {
    bool used[kMaxVertexBuffers] = {};
    for (uint32_t i = 0; i < mAttributeCount; ++i) {
        const int32_t index = mAttributes[i].mBufferIndex;
        if (mAttributes[i].mAttribute >= 0 && index >= 0 &&
            static_cast<uint32_t>(index) < mVertexBufferCount) {
            used[index] = true;
        }
    }
    int32_t remap[kMaxVertexBuffers];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < mVertexBufferCount; ++i) {
        if (used[i]) {
            remap[i] = static_cast<int32_t>(kept);
            // Moving in place works because kept never exceeds i, so no slot is overwritten before
            // it has been read. The reference moves with the pointer.
            mVertexBuffers[kept++] = mVertexBuffers[i];
        } else {
            remap[i] = -1;
            Drop(mVertexBuffers[i]);
        }
    }
    // The tail still holds pointers whose references were moved or dropped above. They are cleared
    // without a drop; left in place, ReleaseReferences would drop them a second time.
    for (uint32_t i = kept; i < mVertexBufferCount; ++i) {
        mVertexBuffers[i] = nullptr;
    }
    mVertexBufferCount = kept;
    for (uint32_t i = 0; i < mAttributeCount; ++i) {
        const int32_t index = mAttributes[i].mBufferIndex;
        if (mAttributes[i].mAttribute >= 0 && index >= 0 && index < static_cast<int32_t>(kMaxVertexBuffers)) {
            mAttributes[i].mBufferIndex = remap[index] >= 0 ? remap[index] : 0;
        }
    }
    RebuildLayouts();
}

// A candidate must have every bit of usage set in its buffer; usage 0 accepts any bound buffer.
// The scan covers the whole table, not just the used count, and goes on after a match whose buffer
// lacks the usage.
int32_t K4GFXVertexState::FindAttributeWithUsage(uint32_t usage, int32_t semantic, int32_t index) const {
    for (uint32_t i = 0; i < kMaxAttributes; ++i) {
        const GFXPlatformAttributeParams& attribute = mAttributes[i];
        if (attribute.mAttribute != semantic || attribute.mAttributeIndex != index ||
            attribute.mBufferIndex < 0 ||
            static_cast<uint32_t>(attribute.mBufferIndex) >= kMaxVertexBuffers) {
            continue;
        }
        const K4GFXBuffer* buffer = mVertexBuffers[attribute.mBufferIndex];
        if (buffer != nullptr && (buffer->mBufferUsage & usage) == usage) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

K4GFXBuffer* K4GFXVertexState::FindBufferWithUsage(uint32_t usage, int32_t semantic, int32_t index) const {
    const int32_t slot = FindAttributeWithUsage(usage, semantic, index);
    // The slot can be used without further checks, because the search returns only attributes with
    // an in-range index and a non-null buffer.
    return slot >= 0 ? mVertexBuffers[mAttributes[slot].mBufferIndex] : nullptr;
}

// Shared buffers count in full for each state that holds them, so adding up a parent and its
// derived states counts them repeatedly.
uint64_t K4GFXVertexState::GetSizeInBytes() const {
    uint64_t total = 0;
    for (const K4GFXBuffer* buffer : mIndexBuffers) {
        total += buffer != nullptr ? buffer->GetSizeInBytes() : 0;
    }
    for (const K4GFXBuffer* buffer : mVertexBuffers) {
        total += buffer != nullptr ? buffer->GetSizeInBytes() : 0;
    }
    return total;
}

// The largest element count among the bound vertex buffers, or 0 without any: counts of 100 and 4
// give 100.
uint32_t K4GFXVertexState::GetMaxVertexCount() const {
    uint32_t most = 0;
    for (uint32_t i = 0; i < mVertexBufferCount; ++i) {
        if (mVertexBuffers[i] != nullptr) {
            most = std::max(most, mVertexBuffers[i]->mCount);
        }
    }
    return most;
}

// Must run after a change to the attributes, buffers or counts, because the layouts and hashes are
// copies that do not follow by themselves. Slots at or above the index buffer count get an empty
// layout and hash 0, so a state without index buffers has no filled layout.
void K4GFXVertexState::RebuildLayouts() {
    for (uint32_t slot = 0; slot < kMaxIndexBuffers; ++slot) {
        mLayouts[slot] = GFXPlatformVertexLayout();
        mLayoutHashes[slot] = 0;
        if (slot >= mIndexBufferCount) {
            continue;
        }
        GFXPlatformVertexLayout& layout = mLayouts[slot];
        for (uint32_t i = 0; i < kMaxVertexBuffers; ++i) {
            const K4GFXBuffer* buffer = mVertexBuffers[i];
            // A constant element gets stride 0, so every vertex reads the same value. An empty
            // slot gets 0 as well.
            layout.mStrides[i] =
                buffer == nullptr || (buffer->mBufferUsage & eGFXBufferUsage_ConstantElement) != 0
                    ? 0
                    : buffer->mStride;
        }
        std::copy(std::begin(mAttributes), std::end(mAttributes), layout.mAttributes);
        // The index format is the one part that can differ between the slots' layouts; the rest is
        // the same for each.
        layout.mIndexFormat = mIndexBuffers[slot] != nullptr ? mIndexBuffers[slot]->mBufferFormat : 0;
        layout.mVertexCountPerInstance = mVertexCountPerInstance;
        layout.mVertexBufferCount = mVertexBufferCount;
        layout.mAttributeCount = mAttributeCount;
        mLayoutHashes[slot] = VertexLayoutHash(0, layout);
    }
}

// Walks from this state up through its parents, since a derived state draws with buffers whose
// creation may have been started by the parent. It returns true if any state was running or had a
// non-zero result on entry, even when the retry has just succeeded, so a caller sees the change on
// the next call.
bool K4GFXVertexState::RetryPendingCreation() {
    bool waiting = false;
    for (K4GFXVertexState* state = this; state != nullptr; state = state->mpParent) {
        if (state->mJobOwner.IsRunning() || state->mJobOwner.GetResult() != 0) {
            waiting = true;
            state->RetryFailedBuffers();
        }
    }
    return waiting;
}

// Runs creation again for each buffer with a non-zero result and returns whether there was one.
// Buffers whose result is 0 are left alone, and if none needs a retry the state's own result stays
// unchanged.
bool K4GFXVertexState::RetryFailedBuffers() {
    bool restarted = false;
    int32_t worst = 0;
    for (uint32_t i = 0; i < kMaxIndexBuffers + kMaxVertexBuffers; ++i) {
        K4GFXBuffer* buffer = i < kMaxIndexBuffers ? mIndexBuffers[i] : mVertexBuffers[i - kMaxIndexBuffers];
        if (buffer != nullptr && buffer->mJobOwner.GetResult() != 0) {
            restarted = true;
            worst = std::max(worst, buffer->RunCreate());
        }
    }
    if (restarted) {
        mJobOwner.Start();
        // The highest new result becomes the state's result, except that a highest value of 2 is
        // recorded as 0.
        mJobOwner.Finish(worst == 2 ? 0 : worst);
    }
    return restarted;
}
