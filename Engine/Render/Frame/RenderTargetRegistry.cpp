/*
 * Hands out render-target ids for one frame and answers queries about them along two paths: ids
 * below 70 index fixed arrays, later ids are looked up in a linked list of heap nodes. Allocation
 * appends, so list order equals id order, and FindNode relies on that. DescribeRenderTarget joins
 * the two paths, and the size, clear-value and sample-level queries are built on it. Fixed ids
 * need the viewport before they can be described; their use counts and texture bindings do not.
 */
#include "Render/Frame/RenderTargetRegistry.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/LinearHeap.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/K4TextureGPU.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Frame/RenderTargetTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The format whose block size decides the length of a full mip chain.
constexpr int32_t kRegistryFullChainFormat = 10;

// An outside texture named by the frame: its surfaces are asked for, and it is marked used in
// the frame so that a deletion its owner asks for waits until the frame has executed.
void HoldForFrame(GFXFrameContext* context, K4Texture* texture) {
    if (context != nullptr) {
        context->RequestTextureResidency(texture, 0, 0.0f);
        K4RenderResource::MarkUsed(texture, context);
    }
}

} // namespace

int32_t RenderTargetRegistry::AllocateRenderTarget(const RenderTargetDescription& description) {
    // Nodes are placed on the frame heap without destructor records: the heap's reset ends them.
    static_assert(std::is_trivially_destructible_v<Node>);
    // INT32_MAX itself is not handed out: mNextId must stay one above the newest id, and raising
    // it further would overflow.
    if (mNextId == INT32_MAX) {
        return -1;
    }
    void* memory = mpHeap->Alloc(sizeof(Node), alignof(Node));
    // Failing before mNextId moves keeps the numbering without gaps: the next successful call gets
    // the id this one would have had.
    if (memory == nullptr) {
        return -1;
    }
    Node* node = new (memory) Node();
    node->mId = mNextId++;
    node->mDescription = description;
    // The count is resolved on the node's copy; the caller's description stays unchanged. Sides
    // are clamped first because a negative one would turn huge when cast to unsigned: -1 would
    // become 4294967295.
    if (description.mMipCount == 0) {
        const auto side = [](int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; };
        node->mDescription.mMipCount = static_cast<int32_t>(K4TextureGPU::MipCountForSize(
            kRegistryFullChainFormat, side(description.mWidth), side(description.mHeight)));
    }
    // Appending at the tail is what keeps the k-th node at id 70 + k; the first node sets both
    // ends.
    if (mpLast != nullptr) {
        mpLast->mpNext = node;
    } else {
        mpFirst = node;
    }
    mpLast = node;
    return node->mId;
}

int32_t RenderTargetRegistry::AllocateRenderTarget2D(int32_t width, int32_t height, int32_t format,
                                                     int32_t placement) {
    RenderTargetDescription description;
    description.mWidth = width;
    description.mHeight = height;
    description.mFormat = format;
    description.mPlacement = placement;
    return AllocateRenderTarget(description);
}

int32_t RenderTargetRegistry::AllocateRenderTarget2DSampled(int32_t width, int32_t height, int32_t format,
                                                            int32_t sampleCountField) {
    RenderTargetDescription description;
    description.mWidth = width;
    description.mHeight = height;
    description.mFormat = format;
    description.mSampleCountField = sampleCountField;
    return AllocateRenderTarget(description);
}

int32_t RenderTargetRegistry::AllocateCountedRenderTarget(std::atomic<int32_t>* counter,
                                                          const RenderTargetDescription& description) {
    const int32_t id = AllocateRenderTarget(description);
    // On failure the counter is left alone, so a caller given -1 has nothing to lower. On success
    // mpLast is the node just appended, which spares a list walk.
    if (id >= 0 && counter != nullptr) {
        mpLast->mpCounter = counter;
        counter->fetch_add(1, std::memory_order_acq_rel);
    }
    return id;
}

int32_t RenderTargetRegistry::AllocateTextureRenderTarget(GFXFrameContext* context, K4Texture* texture,
                                                          const RenderTargetDescription& description) {
    if (texture == nullptr) {
        return -1;
    }
    const int32_t id = AllocateRenderTarget(description);
    // The description is stored as given and not compared with the texture; later size and format
    // queries answer from it.
    if (id >= 0) {
        mpLast->mpTexture = texture;
        HoldForFrame(context, texture);
    }
    return id;
}

void RenderTargetRegistry::RegisterRenderTargetTexture(GFXFrameContext* context, int32_t id,
                                                       K4Texture* texture) {
    if (id < 0 || id >= kFirstTemporaryId || texture == nullptr) {
        return;
    }
    mpFixedTextures[id] = texture;
    // Counting the binding as a use makes IsRenderTargetUsed true even when no pass reads the id.
    // Registering twice replaces the texture but adds two uses.
    ++mFixedUseCounts[id];
    HoldForFrame(context, texture);
}

K4Texture* RenderTargetRegistry::GetRenderTargetTexture(int32_t id) const {
    if (id >= 0 && id < kFirstTemporaryId) {
        return mpFixedTextures[id];
    }
    const Node* node = FindNode(id);
    return node != nullptr ? node->mpTexture : nullptr;
}

std::atomic<int32_t>* RenderTargetRegistry::GetRenderTargetCounter(int32_t id) const {
    const Node* node = FindNode(id);
    return node != nullptr ? node->mpCounter : nullptr;
}

// Nodes keep their counter pointer afterwards, so a second call would lower the counters again. A
// counter shared by several temporaries is lowered once for each, matching how it was raised.
void RenderTargetRegistry::LowerCounters() const {
    for (const Node* node = mpFirst; node != nullptr; node = node->mpNext) {
        if (node->mpCounter != nullptr) {
            node->mpCounter->fetch_sub(1, std::memory_order_acq_rel);
        }
    }
}

RenderTargetRegistry::Node* RenderTargetRegistry::FindNode(int32_t id) const {
    // Fixed ids are rejected too, so callers serving both kinds test the fixed range first.
    if (id < kFirstTemporaryId || id >= mNextId) {
        return nullptr;
    }
    Node* node = mpFirst;
    // Position stands for id: 72 takes two steps from the first node (70) and lands on the third.
    // The cost of a lookup grows with the id.
    for (int32_t i = kFirstTemporaryId; i < id && node != nullptr; ++i) {
        node = node->mpNext;
    }
    return node;
}

void RenderTargetRegistry::NameRenderTarget(int32_t id, const char* format, ...) {
    Node* node = FindNode(id);
    if (node == nullptr || format == nullptr) {
        return;
    }
    char buffer[kMaxNameLength];
    va_list args;
    va_start(args, format);
    // The result is used only to detect an error. When the name is cut it gives the uncut length,
    // so the size to copy is measured in the buffer: a 2000-character name leaves 1023 characters
    // and a terminator.
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) {
        return;
    }
    const size_t length = std::strlen(buffer);
    auto* name = static_cast<char*>(mpHeap->Alloc(length + 1, 1));
    if (name == nullptr) {
        return;
    }
    std::memcpy(name, buffer, length + 1);
    node->mpName = name;
}

const char* RenderTargetRegistry::GetRenderTargetName(int32_t id) const {
    const Node* node = FindNode(id);
    return node != nullptr ? node->mpName : nullptr;
}

void RenderTargetRegistry::SetFixedTargetViewport(int32_t width, int32_t height, float renderScale) {
    mFixedWidth = width > 0 ? width : 0;
    mFixedHeight = height > 0 ? height : 0;
    mRenderScale = renderScale;
}

// out is written only on success. A fixed id with an outside texture bound is still described from
// the table, not from that texture.
bool RenderTargetRegistry::DescribeRenderTarget(RenderTargetDescription& out, int32_t id) const {
    if (id >= 0 && id < kFirstTemporaryId) {
        const RenderTargetTableEntry& entry = RenderTargetTable::Get(id);
        if (entry.mpName == nullptr || mFixedWidth == 0 || mFixedHeight == 0) {
            return false;
        }
        RenderTargetDescription description;
        RenderTargetTable::ComputeSize(entry, mFixedWidth, mFixedHeight, mRenderScale, 0, description.mWidth,
                                       description.mHeight);
        description.mFormat = entry.mFormat;
        description.mSampleLevel = entry.mMultisampleLevel;
        description.mSampleCountField = entry.mSampleCountField;
        description.mClearColor = entry.mClearColor;
        description.mClearDepth = entry.mClearDepth;
        description.mClearStencil = entry.mClearStencil;
        const auto side = [](int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; };
        const int32_t chain = static_cast<int32_t>(K4TextureGPU::MipCountForSize(
            kRegistryFullChainFormat, side(description.mWidth), side(description.mHeight)));
        // An entry asking for 4 levels is cut to the full chain when the resolved size is too
        // small to have that many.
        if (entry.mMipLevels <= 1) {
            description.mMipCount = 1;
        } else {
            description.mMipCount = entry.mMipLevels < chain ? entry.mMipLevels : chain;
        }
        out = description;
        return true;
    }
    const Node* node = FindNode(id);
    if (node == nullptr) {
        return false;
    }
    out = node->mDescription;
    return true;
}

bool RenderTargetRegistry::GetRenderTargetSize(int32_t id, int32_t mip, int32_t& width,
                                               int32_t& height) const {
    RenderTargetDescription description;
    if (mip < 0 || !DescribeRenderTarget(description, id)) {
        return false;
    }
    width = description.mWidth;
    height = description.mHeight;
    // 31 halvings take any int32 side to 1.
    for (int32_t level = 0; level < mip && level < 32; ++level) {
        // For 1920 x 1080 at mip 4 the steps are 960 x 540, 480 x 270, 240 x 135 and 120 x 67. Odd
        // sides round down, and each side stops at 1 by itself while the other goes on halving.
        width = width / 2 < 2 ? 1 : width / 2;
        height = height / 2 < 2 ? 1 : height / 2;
    }
    return true;
}

void RenderTargetRegistry::AddRenderTargetUse(int32_t id) {
    if (id >= 0 && id < kFirstTemporaryId) {
        ++mFixedUseCounts[id];
    } else if (Node* node = FindNode(id)) {
        ++node->mUseCount;
    }
}

int32_t RenderTargetRegistry::GetRenderTargetUseCount(int32_t id) const {
    if (id >= 0 && id < kFirstTemporaryId) {
        return mFixedUseCounts[id];
    }
    const Node* node = FindNode(id);
    return node != nullptr ? node->mUseCount : 0;
}

bool RenderTargetRegistry::IsRenderTargetUsed(int32_t id) const {
    return GetRenderTargetUseCount(id) > 0;
}

void RenderTargetRegistry::AddTargetSetUses(const RenderPassTargets& set) {
    for (const RenderPassTargets::Entry& entry : set.mColor) {
        AddRenderTargetUse(entry.mId);
    }
    AddRenderTargetUse(set.mDepth.mId);
}

void RenderTargetRegistry::GetTargetSetSize(const RenderPassTargets& set, int32_t& width,
                                            int32_t& height) const {
    width = 0;
    height = 0;
    // Width and height grow separately, so the result may match no single target: 800 x 200 with
    // 400 x 600 gives 800 x 600.
    const auto grow = [&](const RenderPassTargets::Entry& entry) {
        int32_t w = 0;
        int32_t h = 0;
        if (GetRenderTargetSize(entry.mId, entry.mMip, w, h)) {
            width = w > width ? w : width;
            height = h > height ? h : height;
        }
    };
    for (const RenderPassTargets::Entry& entry : set.mColor) {
        grow(entry);
    }
    grow(set.mDepth);
}

void RenderTargetRegistry::GetTargetSetClearValues(const RenderPassTargets& set, Color& color, float& depth,
                                                   int32_t& stencil) const {
    color = Color(0.0f, 0.0f, 0.0f, 0.0f);
    depth = 1.0f;
    stencil = 0;
    RenderTargetDescription description;
    // Each described slot overwrites the one before, so the highest described slot decides the
    // clear colour.
    for (const RenderPassTargets::Entry& entry : set.mColor) {
        if (DescribeRenderTarget(description, entry.mId)) {
            color = description.mClearColor;
        }
    }
    if (DescribeRenderTarget(description, set.mDepth.mId)) {
        depth = description.mClearDepth;
        stencil = description.mClearStencil;
    }
}

int32_t RenderTargetRegistry::GetTargetSetSampleLevel(const RenderPassTargets& set) const {
    RenderTargetDescription description;
    // A described depth target decides even when its level is 0; the colour targets are then not
    // looked at.
    if (DescribeRenderTarget(description, set.mDepth.mId)) {
        return description.mSampleLevel;
    }
    int32_t level = 0;
    for (const RenderPassTargets::Entry& entry : set.mColor) {
        if (DescribeRenderTarget(description, entry.mId)) {
            level = description.mSampleLevel;
        }
    }
    return level;
}

void RenderTargetRegistry::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const int32_t count = mNextId - kFirstTemporaryId;
    int32_t k = 0;
    const Node* last = nullptr;
    // k can pass count by one before the loop stops, so a list that is too long or runs in a
    // circle still ends the walk and fails the check below.
    for (const Node* node = mpFirst; node != nullptr && k <= count; node = node->mpNext) {
        ENGINE_VALIDATE_CHECK(node->mId == kFirstTemporaryId + k, "the k-th temporary has id 70 + k");
        last = node;
        ++k;
    }
    ENGINE_VALIDATE_CHECK(k == count && last == mpLast,
                          "the temporaries' list holds every id handed out and ends at the last node");
}
