#include "Render/Frame/RenderTargetRegistry.h"

#include "Core/Memory/LinearHeap.h"
#include "Render/Device/K4TextureGPU.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The format whose block size decides the length of a full mip chain.
constexpr int32_t kRegistryFullChainFormat = 10;

} // namespace

int32_t RenderTargetRegistry::AllocateRenderTarget(const RenderTargetDescription& description) {
    // Nodes are placed on the frame heap without destructor records: the heap's reset ends them.
    static_assert(std::is_trivially_destructible_v<Node>);
    if (mNextId == INT32_MAX) {
        return -1;
    }
    void* memory = mpHeap->Alloc(sizeof(Node), alignof(Node));
    if (memory == nullptr) {
        return -1;
    }
    Node* node = new (memory) Node();
    node->mId = mNextId++;
    node->mDescription = description;
    if (description.mMipCount == 0) {
        const auto side = [](int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; };
        node->mDescription.mMipCount = static_cast<int32_t>(K4TextureGPU::MipCountForSize(
            kRegistryFullChainFormat, side(description.mWidth), side(description.mHeight)));
    }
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

RenderTargetRegistry::Node* RenderTargetRegistry::FindNode(int32_t id) const {
    if (id < kFirstTemporaryId || id >= mNextId) {
        return nullptr;
    }
    Node* node = mpFirst;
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

bool RenderTargetRegistry::DescribeRenderTarget(RenderTargetDescription& out, int32_t id) const {
    const Node* node = FindNode(id);
    if (node == nullptr) {
        return false;
    }
    out = node->mDescription;
    return true;
}

bool RenderTargetRegistry::GetRenderTargetSize(int32_t id, int32_t mip, int32_t& width,
                                               int32_t& height) const {
    const Node* node = FindNode(id);
    if (node == nullptr || mip < 0) {
        return false;
    }
    width = node->mDescription.mWidth;
    height = node->mDescription.mHeight;
    // 31 halvings take any int32 side to 1.
    for (int32_t level = 0; level < mip && level < 32; ++level) {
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
