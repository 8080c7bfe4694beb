/*
 * Reads, writes, streams and builds textures whose surfaces reach the device in small batches,
 * smallest mips first as SerializeWrite lays them out. SerializeRead checks a file's region
 * headers and keeps the data stream; RequestSurfaces raises the goals and StartRegionRead reads
 * the next batch, in place or as a job. The batch ends in OnRegionRead, which uploads it, and
 * OnReadJobDone starts the next one while the goals ask for more. mStreamLock guards the counters,
 * the stream and the pending read; code needing both the device and that lock takes the device
 * first.
 */
#include "Render/Device/K4Texture.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Job/JobScheduler.h"
#include "Core/LoadContextScope.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadContext.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace {

// The number of largest mips left out of streaming, applied in GetMaxLoadableSurfaces. Zero or
// less leaves out none.
std::atomic<int32_t> gQuality{0};
std::atomic<uint32_t> gRequestCounter{0};
// Null means that memory is never taken as tight. When the query answers true, StartRegionRead
// cuts its batches down to one region.
std::atomic<bool (*)()> gMemoryTight{nullptr};

constexpr uint64_t kBatchBytes = 65536;

// Whether a read is issued as a job of the scheduler, completed as a job callback; otherwise
// it completes as it is issued, on the calling thread.
bool ReadsRunAsJobs() {
    // StartRegionRead makes the same test to choose how it reads. The two must agree, as
    // RequestSurfaces takes the device beforehand only when this says that the upload will happen
    // on its own thread.
    return JobScheduler::Exists() && JobCallbacks::Get() != nullptr;
}

// Surface uploads and read-backs use the device's immediate context: a thread that may not
// use it parks the render thread for the scope (and gives it back at the end).
class DeviceAccessScope {
public:
    // The need to park is decided once and kept, so the destructor resumes the render thread
    // exactly when this scope suspended it, whatever the thread's state has become by then.
    DeviceAccessScope() : mbParked(RenderThread::IsStarted() && !RenderThread::CanUseDevice()) {
        if (mbParked) {
            RenderThread::Suspend();
        }
    }
    ~DeviceAccessScope() {
        if (mbParked) {
            RenderThread::Resume();
        }
    }
    DeviceAccessScope(const DeviceAccessScope&) = delete;
    DeviceAccessScope& operator=(const DeviceAccessScope&) = delete;

private:
    bool mbParked;
};

// Pairs each name with its stored number. The entries are not in numeric order (10 follows 0) and
// the numbers have gaps, so a table index must not be used as a format value.
constexpr MetaEnumValue kSurfaceNames[] = {
    {"eSurface_Unknown", -1},
    {"eSurface_ARGB8", 0},
    {"eSurface_RGBA8", 10},
    {"eSurface_ARGB16", 1},
    {"eSurface_RGB565", 2},
    {"eSurface_ARGB1555", 3},
    {"eSurface_ARGB4", 4},
    {"eSurface_ARGB2101010", 5},
    {"eSurface_A8", 16},
    {"eSurface_L8", 17},
    {"eSurface_AL8", 18},
    {"eSurface_L16", 19},
    {"eSurface_R16", 6},
    {"eSurface_RG16", 7},
    {"eSurface_RGBA16", 8},
    {"eSurface_RG8", 9},
    {"eSurface_R16F", 32},
    {"eSurface_RG16F", 33},
    {"eSurface_RGBA16F", 34},
    {"eSurface_R32F", 35},
    {"eSurface_RG32F", 36},
    {"eSurface_RGBA32F", 37},
    {"eSurface_DepthPCF16", 48},
    {"eSurface_DepthPCF24", 49},
    {"eSurface_Depth16", 50},
    {"eSurface_Depth24", 51},
    {"eSurface_DepthStencil32", 52},
    {"eSurface_Depth32F", 53},
    {"eSurface_Depth32F_Stencil8", 54},
    {"eSurface_DXT1", 64},
    {"eSurface_DXT3", 65},
    {"eSurface_DXT5", 66},
    {"eSurface_DXT5A", 67},
    {"eSurface_DXN", 68},
    {"eSurface_CTX1", 69},
    {"eSurface_BC6", 70},
    {"eSurface_BC7", 71},
    {"eSurface_PVRTC2", 80},
    {"eSurface_PVRTC4", 81},
    {"eSurface_PVRTC2a", 82},
    {"eSurface_PVRTC4a", 83},
    {"eSurface_ATC_RGB", 96},
    {"eSurface_ATC_RGB1A", 97},
    {"eSurface_ATC_RGBA", 98},
    {"eSurface_ETC1_RGB", 112},
    {"eSurface_ETC2_RGB", 113},
    {"eSurface_ETC2_RGB1A", 114},
    {"eSurface_ETC2_RGBA", 115},
    {"eSurface_ETC2_R", 116},
    {"eSurface_ETC2_RG", 117},
    {"eSurface_ATSC_RGBA_4x4", 128},
    {"eSurface_R8", 14},
};
// An entry added or dropped has to be matched here, which catches an accidental change of the
// table at compile time.
static_assert(std::size(kSurfaceNames) == 52);

constexpr MetaEnumValue kLayoutNames[] = {
    {"eTextureLayout_Unknown", -1}, {"eTextureLayout_2D", 0},      {"eTextureLayout_Cube", 1},
    {"eTextureLayout_3D", 2},       {"eTextureLayout_2DArray", 3}, {"eTextureLayout_CubeArray", 4},
};
constexpr MetaEnumValue kGammaNames[] = {
    {"eSurfaceGamma_Unknown", -1}, {"eSurfaceGamma_Linear", 0}, {"eSurfaceGamma_sRGB", 1}};
constexpr MetaEnumValue kMultisampleNames[] = {
    {"eSurfaceMultisample_None", 0}, {"eSurfaceMultisample_2x", 1},  {"eSurfaceMultisample_4x", 2},
    {"eSurfaceMultisample_8x", 3},   {"eSurfaceMultisample_16x", 4},
};
constexpr MetaEnumValue kUsageNames[] = {
    {"eResourceUsage_Static", 0}, {"eResourceUsage_Dynamic", 1}, {"eResourceUsage_System", 2}};
// CategoryOfType, GetMaxLoadableSurfaces and SetToonGradientHints use these type numbers as bare
// literals, so a number changed here has to be changed in them as well.
constexpr MetaEnumValue kTypeNames[] = {
    {"eTxUnknown", 0},
    {"eTxStandard", 15},
    {"eTxLightmap_V0", 1},
    {"eTxBumpmap", 2},
    {"eTxNormalMap", 3},
    {"eTxSubsurfaceScatteringMap_V0", 6},
    {"eTxSubsurfaceScatteringMap", 7},
    {"eTxDetailMap", 8},
    {"eTxStaticShadowMap", 9},
    {"eTxLightmapHDR", 10},
    {"eTxLightmapHDRScaled", 17},
    {"eTxSDFDetailMap", 11},
    {"eTxEnvMap", 12},
    {"eTxSpecularColor", 13},
    {"eTxToonLookup", 14},
    {"eTxOutlineDiscontinuity", 16},
    {"eTxEmissiveMap", 18},
    {"eTxParticleProperties", 19},
    {"eTxNormalGlossMap", 22},
    {"eTxLookup", 23},
    {"eTxAmbientOcclusion", 24},
    {"eTxPrefilteredEnvCubeMapHDR", 25},
    {"eTxBrushLookupMap", 26},
    {"eTxVector2Map", 27},
    {"eTxNormalDxDyMap", 28},
    {"eTxPackedSDFDetailMap", 29},
    {"eTxSingleChannelSDFDetailMap", 30},
    {"eTxLightmapDirection", 31},
    {"eTxLightmapStaticShadows", 32},
    {"eTxLightStaticShadowMapAtlas", 33},
    {"eTxLightStaticShadowMap", 34},
    {"eTxPrefilteredEnvCubeMapHDRScaled", 35},
    {"eTxLightStaticShadowVolume", 36},
    {"eTxLightmapAtlas", 37},
    {"eTxNormalXYMap", 38},
    {"eTxLightmapFlatAtlas", 39},
    {"eTxLookupXY", 40},
    {"eTxObjectNormalMap", 41},
};
static_assert(std::size(kTypeNames) == 38);
constexpr MetaEnumValue kAlphaNames[] = {
    {"eTxAlphaUnkown", -1}, {"eTxNoAlpha", 0}, {"eTxAlphaTest", 1}, {"eTxAlphaBlend", 2}};
constexpr MetaEnumValue kColorNames[] = {
    {"eTxColorUnknown", -1},  {"eTxColorFull", 0},           {"eTxColorBlack", 1},
    {"eTxColorGrayscale", 2}, {"eTxColorGrayscaleAlpha", 3},
};

// The memory category of a texture type.
int32_t CategoryOfType(int32_t type) {
    // A number without a case, including one that no name in kTypeNames covers, falls to category
    // 10, so an unfamiliar type in a file does not fail the read here. Type 20 has no name in the
    // table but still shares category 4 with 2, 3 and 22.
    switch (type) {
    case 1:
    case 9:
    case 10:
    case 17:
    case 31:
    case 32:
    case 33:
    case 34:
    case 36:
    case 37:
    case 39:
        return 5;
    case 2:
    case 3:
    case 20:
    case 22:
        return 4;
    case 8:
    case 11:
    case 29:
    case 30:
        return 6;
    case 15:
        return 3;
    case 19:
        return 9;
    case 24:
        return 7;
    default:
        return 10;
    }
}

// Rounds up to whole bytes: 3 blocks of 4 bits are 12 bits, and (12 + 7) / 8 gives 2 bytes. The
// product is formed in 64 bits so that a large count cannot wrap.
uint64_t RowBytesOf(uint32_t blocksAcross, uint32_t bitsPerBlock) {
    return (uint64_t{blocksAcross} * bitsPerBlock + 7) / 8;
}

// Block rows, row bytes and slices of mip m of the texture's format.
struct MipShape {
    uint64_t mRowBytes = 0;
    uint64_t mRows = 0;
    uint64_t mSlices = 1;
};
// Halves each side per mip, never below 1, then rounds up to whole blocks. A 10 x 6 texture in 4 x
// 4 blocks of 64 bits has a mip 1 of 5 x 3 texels: 2 blocks across, 16 bytes per row, 1 block row.
// Only a 3D layout has more than one slice; faces and array elements count as surfaces of their
// own. Mips from 32 up are answered apart because shifting a 32-bit value that far is undefined.
MipShape ShapeOf(const K4Texture& texture, uint32_t mip) {
    const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(texture.mSurfaceFormat);
    const uint32_t w = mip >= 32 ? 1 : std::max(texture.mWidth >> mip, 1u);
    const uint32_t h = mip >= 32 ? 1 : std::max(texture.mHeight >> mip, 1u);
    MipShape shape;
    shape.mRowBytes =
        RowBytesOf(std::max((w + info.mBlockWidth - 1) / info.mBlockWidth, 1u), info.mBitsPerBlock);
    shape.mRows = std::max((h + info.mBlockHeight - 1) / info.mBlockHeight, 1u);
    shape.mSlices = texture.mTextureLayout == eTextureLayout_3D
                        ? (mip >= 32 ? 1 : std::max(texture.mDepth >> mip, 1u))
                        : 1;
    return shape;
}

// Mips of a chain down to 1 x 1 from a side of size.
uint32_t FullChainLength(uint32_t size) {
    // A side of 256 gives 9 and a side of 5 gives 3 (5, 2, 1). Sizes 0 and 1 both give 1.
    uint32_t mips = 1;
    while (size > 1) {
        size >>= 1;
        ++mips;
    }
    return mips;
}

int32_t RunSerialize(void* object, MetaClassDescription* description, MetaStream& stream) {
    return Meta::PerformOperation(object, description, nullptr, MetaOperation_Serialize, &stream);
}

} // namespace

// The operations of the class, with access to its private parts.
struct K4TextureMeta {
    static int32_t SetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        if (object == nullptr || userData == nullptr) {
            return MetaOpResult_Error;
        }
        static_cast<K4Texture*>(object)->mName = *static_cast<const String*>(userData);
        return MetaOpResult_Succeed;
    }
    static int32_t GetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        if (userData != nullptr) {
            *static_cast<float*>(userData) = -1.0f;
        }
        return MetaOpResult_Succeed;
    }
    static int32_t AddToCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData) {
        // Only after the default operation has succeeded is the cache's record remembered.
        // TouchForFrame later stamps the game frame into it, and RenderDevice::SetTextureQuality
        // reads that stamp to spare textures in use.
        const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
        if (result == MetaOpResult_Succeed && object != nullptr) {
            static_cast<K4Texture*>(object)->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
        }
        return result;
    }
    // After load (operation 75): a texture read with surfaces to stream asks for them in the
    // global requests, which the render thread streams within its budget through read jobs.
    // On the main thread the request goes through the frame being built (which also marks the
    // texture used in it); a texture read on a loading thread, or while no frame is being
    // built, asks the global array directly, so no loaded texture waits for its first draw to
    // start streaming. The texture's memory is charged to the load context it was read in.
    static int32_t AfterLoad(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
        const int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
        auto* texture = static_cast<K4Texture*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        // Nothing is requested for a write, for a texture with no stream or regions, or for one
        // that already has every surface the quality allows. The result of the default second pass
        // is returned in every case.
        if (texture == nullptr || stream == nullptr || stream->GetMode() != MetaStream::eMetaStream_Read ||
            texture->mVersion == 0 || !texture->mpDataStream || texture->mRegions.empty() ||
            texture->mNumSurfacesLoaded == texture->GetMaxLoadableSurfaces()) {
            return result;
        }
        const Symbol context = LoadContextScope::GetCurrent();
        // Without a load context the texture keeps the owner it has, rather than being charged to
        // an empty name.
        if (!context.IsEmpty()) {
            texture->mMemory.mOwner = context;
        }
        // Frames are built on the main thread: only it may record into the current one.
        const float mips = static_cast<float>(texture->mNumMipLevels);
        GFXFrameContext* frame = IsMainThread() ? RenderThread::GetCurrentFrameContext() : nullptr;
        if (frame != nullptr) {
            frame->RequestTextureResidency(texture, 0, mips);
        } else {
            GFXFrameContext::RequestGlobalTextureResidency(texture, mips);
        }
        return result;
    }
    static int32_t LoadAndLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        // Blocks the caller until streaming has ended, either with every surface the quality
        // allows or because a read or an upload failed.
        static_cast<K4Texture*>(object)->EnsureFullyLoaded();
        return MetaOpResult_Succeed;
    }
    static int32_t Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        auto* texture = static_cast<K4Texture*>(object);
        // The cache drops what it holds on the main thread: its observers hear of it here,
        // before the deletion is queued to the render thread.
        if (IsMainThread()) {
            texture->NotifyGone();
        }
        K4RenderResource::QueueDelete(texture);
        return MetaOpResult_Succeed;
    }
    static int32_t MemorySize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        if (userData != nullptr) {
            *static_cast<uint32_t*>(userData) =
                static_cast<uint32_t>(static_cast<K4Texture*>(object)->mMemory.mSize);
        }
        return MetaOpResult_Succeed;
    }
    // A texture is never copied through its description: the target is left untouched.
    static void CopyNothing(void*, const void*) {}
};

namespace {
// The object functions of a texture: the defaults, with a copy that does nothing.
constexpr MetaObjectFunctions MakeTextureFunctions() {
    MetaObjectFunctions table = MetaObjectFunctionsFor<K4Texture>::kTable;
    table.mpCopyConstruct = &K4TextureMeta::CopyNothing;
    return table;
}
// Built at compile time with static storage, so the pointer that DescribeMeta hands out is valid
// however early the description is made.
constexpr MetaObjectFunctions kTextureFunctions = MakeTextureFunctions();
} // namespace

void K4Texture::StreamHeader::DescribeMeta(MetaClassBuilder<StreamHeader>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&StreamHeader::mRegionCount>("mRegionCount")
        .Member<&StreamHeader::mAuxDataCount>("mAuxDataCount")
        .Member<&StreamHeader::mTotalDataSize>("mTotalDataSize");
}

// SerializeRead counts 24 bytes for one of these six members' records when it compares the region
// count with the bytes left. A member added here changes that figure too.
void K4Texture::RegionStreamHeader::DescribeMeta(MetaClassBuilder<RegionStreamHeader>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&RegionStreamHeader::mFaceIndex>("mFaceIndex")
        .Member<&RegionStreamHeader::mMipIndex>("mMipIndex")
        .Member<&RegionStreamHeader::mMipCount>("mMipCount")
        .Member<&RegionStreamHeader::mDataSize>("mDataSize")
        .Member<&RegionStreamHeader::mPitch>("mPitch")
        .Member<&RegionStreamHeader::mSlicePitch>("mSlicePitch");
}

void K4Texture::AuxiliaryData::DescribeMeta(MetaClassBuilder<AuxiliaryData>& meta) {
    meta.DefaultObjectFunctions().Member<&AuxiliaryData::mType>("mType").Member<&AuxiliaryData::mData>(
        "mData");
}

// Serialization goes through MetaSerialize, which handles the surfaces, and the second pass
// through AfterLoad, which starts the streaming. The allocated mip count and the three surface
// counters are marked as not serialized because they describe this run's device texture and reads,
// not the file.
void K4Texture::DescribeMeta(MetaClassBuilder<K4Texture>& meta) {
    meta.Extension("d3dtx")
        .Flags(MetaFlag_PreloadAtOnce)
        .ObjectFunctions(&kTextureFunctions)
        .Operation<MetaOperation_SetObjectName, &K4TextureMeta::SetName>()
        .Operation<MetaOperation_GetLength, &K4TextureMeta::GetLength>()
        .Operation<MetaOperation_AddToChoreInst, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_AddToCache, &K4TextureMeta::AddToCache>()
        .Operation<MetaOperation_LoadAndLockResources, &K4TextureMeta::LoadAndLock>()
        .Operation<MetaOperation_Serialize, &K4Texture::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &K4TextureMeta::AfterLoad>()
        .Operation<MetaOperation_Destroy, &K4TextureMeta::Destroy>()
        .Operation<MetaOperation_GetResourceMemorySize, &K4TextureMeta::MemorySize>()
        .Member<&K4Texture::mVersion>("mVersion", MetaMemberFlag_DialogMember)
        .Member<&K4Texture::mSamplerState>("mSamplerState")
        .Member<&K4Texture::mPlatform>("mPlatform")
        .Member<&K4Texture::mName>("mName")
        .Member<&K4Texture::mImportName>("mImportName")
        .Member<&K4Texture::mImportScale>("mImportScale")
        .Member<&K4Texture::mToolProps>("mToolProps", MetaMemberFlag_DialogMember)
        .Member<&K4Texture::mNumMipLevels>("mNumMipLevels")
        .Member<&K4Texture::mWidth>("mWidth")
        .Member<&K4Texture::mHeight>("mHeight")
        .Member<&K4Texture::mDepth>("mDepth")
        .Member<&K4Texture::mArraySize>("mArraySize");
    // These calls take the builder as an argument and so break up the chain, but they still add
    // their members in sequence: moving one moves its member within the description.
    EnumMember<&K4Texture::mSurfaceFormat>(meta, "mSurfaceFormat", kSurfaceNames);
    EnumMember<&K4Texture::mTextureLayout>(meta, "mTextureLayout", kLayoutNames);
    EnumMember<&K4Texture::mSurfaceGamma>(meta, "mSurfaceGamma", kGammaNames);
    EnumMember<&K4Texture::mSurfaceMultisample>(meta, "mSurfaceMultisample", kMultisampleNames);
    EnumMember<&K4Texture::mResourceUsage>(meta, "mResourceUsage", kUsageNames);
    EnumMember<&K4Texture::mType>(meta, "mType", kTypeNames);
    meta.Member<&K4Texture::mSwizzle>("mSwizzle")
        .Member<&K4Texture::mSpecularGlossExponent>("mSpecularGlossExponent")
        .Member<&K4Texture::mHDRLightmapScale>("mHDRLightmapScale")
        .Member<&K4Texture::mToonGradientCutoff>("mToonGradientCutoff");
    EnumMember<&K4Texture::mAlphaMode>(meta, "mAlphaMode", kAlphaNames);
    EnumMember<&K4Texture::mColorMode>(meta, "mColorMode", kColorNames);
    meta.Member<&K4Texture::mUVOffset>("mUVOffset")
        .Member<&K4Texture::mUVScale>("mUVScale")
        .Member<&K4Texture::mNumMipLevelsAllocated>("mNumMipLevelsAllocated", MetaMemberFlag_NotSerialized)
        .Member<&K4Texture::mNumSurfacesRequested>("mNumSurfacesRequested", MetaMemberFlag_NotSerialized)
        .Member<&K4Texture::mNumSurfacesRequired>("mNumSurfacesRequired", MetaMemberFlag_NotSerialized)
        .Member<&K4Texture::mNumSurfacesLoaded>("mNumSurfacesLoaded", MetaMemberFlag_NotSerialized)
        .Member<&K4Texture::mArrayFrameNames>("mArrayFrameNames")
        .Member<&K4Texture::mToonRegions>("mToonRegions", MetaMemberFlag_DialogMember);
}

K4Texture::K4Texture() {
    mPlatform.mVal = 2;
}

// The callbacks are cleared once called, so observers hear of the end a single time even though
// both Destroy and the destructor come here on the main thread.
void K4Texture::NotifyGone() {
    if (mChangeCallbacks.GetNumCallbacks() == 0) {
        return;
    }
    mChangeCallbacks.Call(this, GetMetaClassDescription<K4Texture>());
    mChangeCallbacks.Clear();
}

K4Texture::~K4Texture() {
    // A texture its owner deletes on the main thread tells whoever still observes it. Off the
    // main thread (the render thread's deferred deletion) the owner has told them already:
    // the observers are main-thread objects and are never called from here.
    if (IsMainThread()) {
        NotifyGone();
    }
    ENGINE_CHECK(mChangeCallbacks.IsEmpty(), "a texture deleted off the main thread is still observed");
    // The global request array must not keep a pointer to a destroyed texture.
    if (mGlobalRequestCount > 0) {
        GFXFrameContext::CancelGlobalTextureRequests(this);
    }
    StopStreaming();
    // A lock never ended still gives the render thread back.
    if (mbLockParked) {
        RenderThread::Resume();
    }
}

// Stores the number and no more. A texture still streaming meets it at its next
// GetMaxLoadableSurfaces call, while one that has finished no longer has a stream to read from,
// which is why RenderDevice::SetTextureQuality also unloads cached textures.
void K4Texture::SetQuality(int32_t quality) {
    gQuality.store(quality, std::memory_order_relaxed);
}

int32_t K4Texture::GetQuality() {
    return gQuality.load(std::memory_order_relaxed);
}

// Marks the start of a new round of requests. Textures compare the counter for equality only, so
// it may wrap around without harm.
void K4Texture::AdvanceRequestCounter() {
    gRequestCounter.fetch_add(1, std::memory_order_relaxed);
}

uint32_t K4Texture::GetRequestCounter() {
    return gRequestCounter.load(std::memory_order_relaxed);
}

// StartRegionRead calls the query with the texture's stream lock held, on whichever thread starts
// the read. It should therefore be quick, callable from those threads, and must not ask for
// surfaces itself.
void K4Texture::SetMemoryTightQuery(bool (*query)()) {
    gMemoryTight.store(query, std::memory_order_relaxed);
}

bool (*K4Texture::GetMemoryTightQuery())() {
    return gMemoryTight.load(std::memory_order_relaxed);
}

// A linear search that returns the first match when a name occurs twice, and -1 when it does not
// occur.
int32_t K4Texture::FindArrayFrame(Symbol name) const {
    for (int32_t i = 0; i < mArrayFrameNames.GetSize(); ++i) {
        if (mArrayFrameNames[i] == name) {
            return i;
        }
    }
    return -1;
}

// Asks the frame for the whole mip chain. The frame stamp is made here only when that request was
// not accepted (or not at all without a context), while the cache record gets the game frame
// either way, if the texture has one.
void K4Texture::TouchForFrame(GFXFrameContext* context) {
    if (context != nullptr && !context->RequestTextureResidency(this, 2, static_cast<float>(mNumMipLevels))) {
        K4RenderResource::SetLastUsedFrame(this, context->GetFrameNumber());
    }
    if (mpCacheInfo != nullptr) {
        mpCacheInfo->miLastUsedFrame.store(HandleObjectInfo::GetGameFrameNumber(), std::memory_order_relaxed);
    }
}

// --- Serialization ---

int32_t K4Texture::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                 void* userData) {
    auto* self = static_cast<K4Texture*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        return self->SerializeWrite(*stream);
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        return self->SerializeRead(*stream);
    }
    return MetaOpResult_Error;
}

// Works in three stages: drop the old contents, read and check everything into locals, then hand
// the locals over under the lock. A refusal in the middle stage thus leaves the texture with no
// regions and no stream.
int32_t K4Texture::SerializeRead(MetaStream& stream) {
    // Called before the lock is taken: it locks by itself, and it may wait for a read whose
    // completion needs the same lock.
    StopStreaming();
    {
        CriticalSectionScope lock(&mStreamLock);
        ReleaseGPU();
        mRegions.clear();
        mAuxiliary.clear();
        mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = 0;
        PublishStreamingState();
        mScheduledRegions = mFinishedRegions = 0;
        mConsumedBytes = 0;
        mReadSizes.clear();
    }

    const int32_t members =
        Meta::DefaultSerialize(this, GetMetaClassDescription<K4Texture>(), nullptr, &stream);
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    StreamHeader header;
    if (RunSerialize(&header, GetMetaClassDescription<StreamHeader>(), stream) != MetaOpResult_Succeed ||
        stream.HasReadError()) {
        return MetaOpResult_Failed;
    }
    // Can be set only now that the members are in: the category depends on mType. The request time
    // becomes the base from which StartRegionRead orders this texture's reads.
    mReadPriorityBase = stream.mfRequestTime;
    SetMemoryCategory(CategoryOfType(mType));

    // A refused file records why for the load in progress, which names it with the file; the
    // texture keeps nothing of it.
    //
    // The description the regions are checked against. Sides and mip counts past what a device
    // texture can have are refused even without regions: such a texture could never be made.
    const bool hasRegions = header.mRegionCount > 0;
    const uint64_t surfacesPerMip = GetSurfacesPerMip();
    const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(mSurfaceFormat);
    // Comes first because the code below casts these values to unsigned types, where a negative
    // one would turn into a huge count.
    if (header.mRegionCount < 0 || header.mAuxDataCount < 0 || header.mTotalDataSize < 0) {
        RecordLoadRefusal("a negative region count, auxiliary count or data size");
        return MetaOpResult_Failed;
    }
    if (mWidth > kMaxSide || mHeight > kMaxSide || mDepth > kMaxSide) {
        RecordLoadRefusal("%u x %u x %u is past the side limit of %u", mWidth, mHeight, mDepth,
                          static_cast<unsigned>(kMaxSide));
        return MetaOpResult_Failed;
    }
    // The larger side decides: 256 x 128 may have up to 9 mips. The 1 in the list lets a texture
    // without a size pass with at most one mip.
    if (mNumMipLevels > kMaxMipLevels || mNumMipLevels > FullChainLength(std::max({mWidth, mHeight, 1u}))) {
        RecordLoadRefusal("%u mips for %u x %u", mNumMipLevels, mWidth, mHeight);
        return MetaOpResult_Failed;
    }
    if (mArraySize > kMaxArraySize) {
        RecordLoadRefusal("array size %u past the limit of %u", mArraySize,
                          static_cast<unsigned>(kMaxArraySize));
        return MetaOpResult_Failed;
    }
    if (hasRegions) {
        if (mNumMipLevels == 0 || mWidth == 0 || mHeight == 0 || mDepth == 0 || mArraySize == 0) {
            RecordLoadRefusal("regions for an empty texture");
            return MetaOpResult_Failed;
        }
        // With zero bits per block each row would come out as 0 bytes, and the pitch checks
        // further down would accept regions of any size.
        if (info.mBitsPerBlock == 0) {
            RecordLoadRefusal("surface format %d has no block size", static_cast<int>(mSurfaceFormat));
            return MetaOpResult_Failed;
        }
        if (mTextureLayout < eTextureLayout_2D || mTextureLayout > eTextureLayout_CubeArray) {
            RecordLoadRefusal("unknown texture layout %d", static_cast<int>(mTextureLayout));
            return MetaOpResult_Failed;
        }
    }
    // Each region header takes 24 bytes of the stream and each auxiliary record at least 12.
    const uint64_t left = stream.GetSize() - std::min(stream.GetPos(), stream.GetSize());
    // Checked before the vectors are sized by these counts, so a huge count in a short file
    // allocates nothing. With 100 bytes left, 3 regions take 72 and leave 28: room for 2 auxiliary
    // records (24 bytes) but not for 3 (36). The subtraction cannot wrap, as the first half of the
    // test has already failed in that case.
    if (uint64_t(header.mRegionCount) * 24 > left ||
        uint64_t(header.mAuxDataCount) * 12 > left - uint64_t(header.mRegionCount) * 24) {
        RecordLoadRefusal("%d regions and %d auxiliary records, more than the bytes left hold",
                          header.mRegionCount, header.mAuxDataCount);
        return MetaOpResult_Failed;
    }
    std::vector<RegionStreamHeader> regions(static_cast<size_t>(header.mRegionCount));
    uint64_t regionBytes = 0;
    for (RegionStreamHeader& region : regions) {
        if (RunSerialize(&region, GetMetaClassDescription<RegionStreamHeader>(), stream) !=
                MetaOpResult_Succeed ||
            stream.HasReadError()) {
            RecordLoadRefusal("a region header is cut short");
            return MetaOpResult_Failed;
        }
        // Zero stands for a default in these two fields. A slice pitch taken from the data size
        // fits a single slice only, so a volume mip with several slices has to bring its own or
        // the check below refuses it.
        if (region.mMipCount == 0) {
            region.mMipCount = 1;
        }
        if (region.mSlicePitch == 0) {
            region.mSlicePitch = region.mDataSize;
        }
        // One surface per region, inside the layout and the chain, pitches that hold the
        // surface's rows within the region's bytes.
        if (region.mMipCount != 1 || region.mFaceIndex < 0 || uint64_t(region.mFaceIndex) >= surfacesPerMip ||
            region.mMipIndex < 0 || uint32_t(region.mMipIndex) >= mNumMipLevels || region.mDataSize < 0 ||
            region.mPitch < 0 || region.mSlicePitch < 0) {
            RecordLoadRefusal("region %d (face %d, mip %d) is outside the texture's faces or mips",
                              static_cast<int>(&region - regions.data()), region.mFaceIndex,
                              region.mMipIndex);
            return MetaOpResult_Failed;
        }
        const MipShape shape = ShapeOf(*this, static_cast<uint32_t>(region.mMipIndex));
        // Each level must hold the one inside it, which keeps WriteSurface within the region's
        // bytes later. A 256 x 256 mip in 4 x 4 blocks of 16 bytes has 64 rows of 1024 bytes, so
        // with a pitch of 1024 the slice pitch must be at least 65536. The products are formed in
        // 64 bits.
        if (uint64_t(region.mPitch) < shape.mRowBytes ||
            uint64_t(region.mPitch) * shape.mRows > uint64_t(region.mSlicePitch) ||
            uint64_t(region.mSlicePitch) * shape.mSlices > uint64_t(region.mDataSize)) {
            RecordLoadRefusal("region %d's pitches or size do not hold its surface",
                              static_cast<int>(&region - regions.data()));
            return MetaOpResult_Failed;
        }
        regionBytes += uint64_t(region.mDataSize);
    }
    // StartRegionRead reads the regions back to back, so as long as their sum stays within the
    // total, no batch reaches past the stream's data.
    if (regionBytes > uint64_t(header.mTotalDataSize)) {
        RecordLoadRefusal("the regions take more bytes than the texture's data");
        return MetaOpResult_Failed;
    }
    std::vector<AuxiliaryData> auxiliary;
    if (header.mAuxDataCount > 0) {
        if (!stream.BeginBlock()) {
            RecordLoadRefusal("the auxiliary block is cut short");
            return MetaOpResult_Failed;
        }
        auxiliary.resize(static_cast<size_t>(header.mAuxDataCount));
        for (AuxiliaryData& entry : auxiliary) {
            if (RunSerialize(&entry, GetMetaClassDescription<AuxiliaryData>(), stream) !=
                    MetaOpResult_Succeed ||
                stream.HasReadError()) {
                // The block is closed on the failing path as well, so that the stream's begin and
                // end calls stay paired.
                stream.EndBlock();
                RecordLoadRefusal("an auxiliary record is cut short");
                return MetaOpResult_Failed;
            }
        }
        stream.EndBlock();
    }
    // The region data: in the asynchronous section when the file has one.
    const bool inSection3 = stream.HasSection3() && stream.SwitchToSection3();
    Ptr<DataStream> data;
    // A failure is only noted at first, because the stream has to be switched back from its
    // section before this method may return.
    bool dataOk = true;
    if (header.mTotalDataSize > 0) {
        const uint64_t available = stream.GetSize() - std::min(stream.GetPos(), stream.GetSize());
        if (uint64_t(header.mTotalDataSize) > available) {
            dataOk = false;
        } else {
            stream.ReadDataStream(data, uint64_t(header.mTotalDataSize));
            dataOk = static_cast<bool>(data);
        }
    }
    if (inSection3) {
        stream.SwitchBackFromSection3();
    }
    if (!dataOk) {
        RecordLoadRefusal("the texture's data runs past the end of the file");
        return MetaOpResult_Failed;
    }
    // From here on other threads can see the new contents. The stream is kept only if there are
    // both bytes and regions; otherwise there is nothing to stream and the published state makes
    // IsFullyLoaded answer true.
    CriticalSectionScope lock(&mStreamLock);
    mRegions = std::move(regions);
    mAuxiliary = std::move(auxiliary);
    mpDataStream = header.mTotalDataSize > 0 && !mRegions.empty() ? data : Ptr<DataStream>();
    PublishStreamingState();
    return MetaOpResult_Succeed;
}

// Writes the members, placeholder headers, the auxiliary records and then the surfaces as they are
// read back from the device. The pitches and sizes are known only after that, so it finally
// returns to the headers and fills them in.
int32_t K4Texture::SerializeWrite(MetaStream& stream) {
    EnsureFullyLoaded();
    // Set ahead of the member serialization below, so that the file carries this version and not
    // the one the texture was read with.
    mVersion = 9;
    // With a quality above 0 the largest mips may never have been loaded, and they cannot be read
    // back. If the file has 9 mips and the device texture holds 7, the write is skipped instead of
    // storing a shortened chain.
    if (mNumMipLevelsAllocated < mNumMipLevels) {
        return MetaOpResult_Skipped;
    }
    const int32_t members =
        Meta::DefaultSerialize(this, GetMetaClassDescription<K4Texture>(), nullptr, &stream);
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    DeviceAccessScope device; // the surfaces are read back through the device
    const uint32_t surfaces = GetSurfacesPerMip();
    StreamHeader header;
    header.mAuxDataCount = static_cast<int32_t>(mAuxiliary.size());
    std::vector<RegionStreamHeader> regions(uint64_t{mNumMipLevels} * surfaces);
    // Headers with default values reserve the room. The position is kept because the same number
    // of headers is written over them at the end.
    const uint64_t headerPosition = stream.GetPos();
    RunSerialize(&header, GetMetaClassDescription<StreamHeader>(), stream);
    for (RegionStreamHeader& region : regions) {
        RunSerialize(&region, GetMetaClassDescription<RegionStreamHeader>(), stream);
    }
    if (!mAuxiliary.empty()) {
        stream.BeginBlock();
        for (AuxiliaryData& entry : mAuxiliary) {
            RunSerialize(&entry, GetMetaClassDescription<AuxiliaryData>(), stream);
        }
        stream.EndBlock();
    }
    const bool inSection3 = stream.SwitchToSection3();
    uint64_t total = 0;
    size_t index = 0;
    bool ok = true;
    // Counts down, so that the smallest mip goes first: 3 mips are written as 2, 1, 0. Streaming
    // takes regions in file order, so this order is what lets a loaded texture show its coarse
    // mips early.
    for (uint32_t mip = mNumMipLevels; mip-- > 0 && ok;) {
        for (uint32_t face = 0; face < surfaces && ok; ++face) {
            TextureLock lock;
            if (!ReadBackSurface(mip, face, lock) || lock.mpData == nullptr) {
                ok = false;
                break;
            }
            const uint64_t rowBytes = RowBytesOf(static_cast<uint32_t>(lock.mBlocksAcross),
                                                 static_cast<uint32_t>(lock.mBitsPerBlock));
            const uint64_t rows = static_cast<uint32_t>(lock.mBlockRows);
            const uint64_t slices = static_cast<uint32_t>(lock.mDepth);
            RegionStreamHeader& region = regions[index++];
            // Rows are padded to a multiple of 4 bytes: 6 bytes become 8. The padding is 3 bytes
            // at most, which the four zero bytes further down cover.
            const uint64_t pitch = (rowBytes + 3) / 4 * 4;
            region.mFaceIndex = static_cast<int32_t>(face);
            region.mMipIndex = static_cast<int32_t>(mip);
            region.mMipCount = 1;
            region.mPitch = static_cast<int32_t>(pitch);
            region.mSlicePitch = static_cast<int32_t>(pitch * rows);
            region.mDataSize = static_cast<int32_t>(pitch * rows * slices);
            total += uint64_t(region.mDataSize);
            // Locked data that already has the file's pitches goes out in one write, with a row
            // pitch of 0 taken as matching. Otherwise each row is written separately and followed
            // by its padding, since the device's rows may be spaced wider than the file's.
            if ((lock.mRowPitch == 0 || uint64_t(lock.mRowPitch) == pitch) &&
                uint64_t(lock.mSlicePitch) == pitch * rows) {
                ok = stream.WriteData(lock.mpData, static_cast<uint32_t>(region.mDataSize)) ==
                     static_cast<uint32_t>(region.mDataSize);
            } else {
                static const uint8_t kZeros[4] = {};
                for (uint64_t z = 0; z < slices && ok; ++z) {
                    for (uint64_t row = 0; row < rows && ok; ++row) {
                        const uint8_t* source =
                            lock.mpData + z * uint64_t(lock.mSlicePitch) + row * uint64_t(lock.mRowPitch);
                        ok = stream.WriteData(source, static_cast<uint32_t>(rowBytes)) == rowBytes &&
                             stream.WriteData(kZeros, static_cast<uint32_t>(pitch - rowBytes)) ==
                                 pitch - rowBytes;
                    }
                }
            }
            UnlockSurface(lock);
        }
    }
    if (inSection3) {
        stream.SwitchBackFromSection3();
    }
    // The header stores the total as a signed 32-bit number, so a larger sum cannot be described
    // and fails the write. This comes after the switch back, which a failed write needs too.
    if (!ok || total > uint64_t(std::numeric_limits<int32_t>::max())) {
        return MetaOpResult_Error;
    }
    header.mRegionCount = static_cast<int32_t>(regions.size());
    header.mTotalDataSize = static_cast<int32_t>(total);
    const uint64_t end = stream.GetPos();
    stream.SetPos(headerPosition);
    RunSerialize(&header, GetMetaClassDescription<StreamHeader>(), stream);
    for (RegionStreamHeader& region : regions) {
        RunSerialize(&region, GetMetaClassDescription<RegionStreamHeader>(), stream);
    }
    // Back to the end, so that whatever is written next follows the texture instead of overwriting
    // it from the headers on.
    stream.SetPos(end);
    return MetaOpResult_Succeed;
}

// --- Streaming ---

uint32_t K4Texture::GetMaxLoadableSurfaces() const {
    uint32_t mips = mNumMipLevels;
    const bool keepsAll = mType == 11 || mType == 12 || mType == 14 || mType == 25 || mType == 35;
    if (!keepsAll && mips > 1) {
        const int32_t quality = std::max(GetQuality(), 0);
        mips -= std::min(static_cast<uint32_t>(quality), mips - 1);
    }
    return mips * GetSurfacesPerMip();
}

// Needs mStreamLock. Required surfaces are wanted until they are in; surfaces merely requested are
// wanted only once the counter has moved since the last request, which spreads optional reads over
// several frames.
bool K4Texture::WantsMoreReads() const {
    return mNumSurfacesLoaded < mNumSurfacesRequired ||
           (mNumSurfacesLoaded < mNumSurfacesRequested &&
            mLastRequestCounter != gRequestCounter.load(std::memory_order_relaxed));
}

// Returns true when the surfaces are there or nothing stands in the way of reading them, and false
// when a read could not start or ended early. With reads run as jobs, true does not mean that the
// surfaces have arrived.
bool K4Texture::RequestSurfaces(uint32_t required, uint32_t requested, bool wait) {
    {
        CriticalSectionScope lock(&mStreamLock);
        if (mNumSurfacesLoaded >= required && mNumSurfacesLoaded >= requested) {
            return true;
        }
    }
    // A read completed in place uploads on this thread, which takes the device first. A read
    // issued as a job uploads in its completion on the device's holder: this thread only
    // records the request and starts the read, whatever thread it is.
    std::optional<DeviceAccessScope> device;
    if (!ReadsRunAsJobs()) {
        device.emplace();
    }
    // Taken after the device, the order OnReadJobDone uses too. The other way round, this thread
    // could hold the lock while parking a render thread that is itself waiting for the lock.
    CriticalSectionScope lock(&mStreamLock);
    const uint32_t maximum = GetMaxLoadableSurfaces();
    // Goals are only raised here and are capped at what the quality allows: with a maximum of 7,
    // asking for 9 sets 7, and a later request for 3 leaves it there.
    mNumSurfacesRequired = std::min(std::max(mNumSurfacesRequired, required), maximum);
    mNumSurfacesRequested = std::min(std::max(mNumSurfacesRequested, requested), maximum);
    // Surfaces only requested are read when this is the first request of a frame, and by the
    // completions after a frame has passed since then.
    const uint32_t counter = gRequestCounter.load(std::memory_order_relaxed);
    const bool newFrame = counter != mLastRequestCounter;
    mLastRequestCounter = counter;
    bool result = true;
    if (!IsReadPending() && (mNumSurfacesLoaded < mNumSurfacesRequired ||
                             (mNumSurfacesLoaded < mNumSurfacesRequested && newFrame))) {
        result = StartRegionRead();
        // Reads completed in place: go on while the request asks for more. An asynchronous
        // read's completion starts the next one itself.
        while (result && !IsReadPending() && mpDataStream && mNumSurfacesLoaded < mNumSurfacesRequired) {
            result = StartRegionRead();
        }
    }
    // Does not block: wait only moves a pending read forward in the scheduler when required
    // surfaces are still missing.
    if (wait && IsReadPending() && mNumSurfacesLoaded < mNumSurfacesRequired) {
        JobScheduler::RaiseJobPriority(mReadJob, 1, HandleObjectCachePolicy::GetTotalGameTime());
    }
    return result;
}

bool K4Texture::RequestAllSurfaces() {
    // Counts the mips that the quality leaves out as well, so the early exit is taken only by a
    // complete texture. Otherwise RequestSurfaces caps the number, and a texture already at its
    // cap finds nothing to start and still gets true.
    const uint32_t all = mNumMipLevels * GetSurfacesPerMip();
    {
        CriticalSectionScope lock(&mStreamLock);
        if (mNumSurfacesLoaded == all) {
            return true;
        }
    }
    return RequestSurfaces(all, all, true);
}

// Rounds to the nearest mip count, so 2.4 asks for 2 and 2.5 for 3; negative values count as 0.
// Nothing becomes required, so the reads stay optional and wait for a new frame.
bool K4Texture::RequestMips(float mips) {
    const uint32_t count = static_cast<uint32_t>(std::floor(std::max(mips, 0.0f) + 0.5f));
    return RequestSurfaces(0, GetSurfacesPerMip() * count, false);
}

// The rounded count is required, and the next whole count above the value is requested on top. For
// 2.3 that is 2 required and 3 requested; for 2.6 both are 3.
bool K4Texture::RequireMips(float mips) {
    const float clamped = std::max(mips, 0.0f);
    const uint32_t required = static_cast<uint32_t>(std::floor(clamped + 0.5f));
    const uint32_t requested = static_cast<uint32_t>(std::floor(clamped + 1.0f));
    return RequestSurfaces(GetSurfacesPerMip() * required, GetSurfacesPerMip() * requested, true);
}

// Answers from the published atomics without taking the lock. A texture whose streaming has ended
// counts as fully loaded even if it ended on a failed read, since no more surfaces will come.
bool K4Texture::IsFullyLoaded() const {
    return !mbStreamingPublished.load(std::memory_order_acquire) ||
           mLoadedSurfacesPublished.load(std::memory_order_acquire) >= GetMaxLoadableSurfaces();
}

bool K4Texture::IsStreamingTowardRequest() const {
    CriticalSectionScope lock(&mStreamLock);
    return IsReadPending() && mNumSurfacesLoaded < mNumSurfacesRequested;
}

// Loads everything the quality allows before returning. Each turn of the loop looks at the state
// under the lock, then either starts a read or waits for the pending one; completions may start
// further reads in between, which the next turn picks up.
void K4Texture::EnsureFullyLoaded() {
    if (!IsStreaming()) {
        return;
    }
    DeviceAccessScope device;
    // Loaded here and now: a request still waiting in the global array has nothing to add.
    if (mGlobalRequestCount > 0) {
        GFXFrameContext::CancelGlobalTextureRequests(this);
    }
    JobCallbacks* callbacks = JobCallbacks::Get();
    for (;;) {
        JobCallbackPtr pending;
        int32_t queue = 0;
        {
            CriticalSectionScope lock(&mStreamLock);
            const uint32_t maximum = GetMaxLoadableSurfaces();
            mNumSurfacesRequired = mNumSurfacesRequested = maximum;
            if (!mpDataStream || mNumSurfacesLoaded >= maximum) {
                return;
            }
            if (!IsReadPending()) {
                // A stream that cannot be read any further is dropped, so that callers do not find
                // the texture streaming forever.
                if (!StartRegionRead()) {
                    EndStreaming();
                    return;
                }
                continue; // a read in place is done; a job is waited for below, next time round
            }
            if (callbacks == nullptr || !mReadCallback.IsSet()) {
                break; // no completion can come (shut-down): the read is dropped below
            }
            pending = mReadCallback;
            queue = mReadQueue;
            JobScheduler::RaiseJobPriority(mReadJob, 1, HandleObjectCachePolicy::GetTotalGameTime());
        }
        // Waits without the lock, because the completion that this call waits for takes it. The
        // callback was copied under the lock since the completion may put the next read's record
        // in the member.
        callbacks->Wait(pending, queue);
    }
    StopStreaming();
}

// Takes in a read that has finished but whose completion has not run yet. The wait below then has
// only the callback to run, not the disk to wait for. Returns false, without waiting, when no read
// is pending or the job is still at work.
bool K4Texture::FinishReadIfDone() {
    JobCallbacks* callbacks = JobCallbacks::Get();
    if (callbacks == nullptr || !IsReadPending()) {
        return false;
    }
    JobCallbackPtr pending;
    int32_t queue = 0;
    {
        CriticalSectionScope lock(&mStreamLock);
        // Tested again under the lock, as the read may have completed since the unlocked test
        // above.
        if (!IsReadPending() || !mReadCallback.IsSet() || !JobScheduler::IsJobHandleComplete(mReadJob)) {
            return false;
        }
        pending = mReadCallback;
        queue = mReadQueue;
    }
    callbacks->Wait(pending, queue);
    return true;
}

// Sets no goals of its own, unlike EnsureFullyLoaded: it goes on while completions keep starting
// reads and returns when none is pending. A caller wanting all surfaces has to request them first,
// as LockSurface does.
void K4Texture::WaitForReads() {
    JobCallbacks* callbacks = JobCallbacks::Get();
    // Each completion may start the next read, whose record takes the slot.
    while (callbacks != nullptr) {
        JobCallbackPtr pending;
        int32_t queue = 0;
        {
            CriticalSectionScope lock(&mStreamLock);
            if (!IsReadPending() || !mReadCallback.IsSet()) {
                return;
            }
            pending = mReadCallback;
            queue = mReadQueue;
            JobScheduler::RaiseJobPriority(mReadJob, 1, HandleObjectCachePolicy::GetTotalGameTime());
        }
        callbacks->Wait(pending, queue);
    }
}

bool K4Texture::LockSurface(TextureLock& lock, const TextureLockRequest& request) {
    lock = TextureLock();
    if (mpHeldLock != nullptr) {
        return false; // one lock at a time
    }
    // Remembered in mbLockParked on success, so the render thread stays parked for as long as the
    // lock is held and UnlockHeld, or failing that the destructor, resumes it. The failing path
    // below resumes it at once.
    const bool park = RenderThread::IsStarted() && !RenderThread::CanUseDevice();
    if (park) {
        RenderThread::Suspend();
    }
    // The lock sees every mip: on the render thread every surface is asked for and the reads
    // waited for; elsewhere the whole texture is loaded.
    if (IsStreaming()) {
        if (Thread::GetCurrentRole() == eThreadRole_Render) {
            RequestAllSurfaces();
            WaitForReads();
        } else {
            EnsureFullyLoaded();
        }
    }
    if (!K4TextureGPU::LockSurface(lock, request)) {
        lock = TextureLock();
        if (park) {
            RenderThread::Resume();
        }
        return false;
    }
    // A missing slice pitch is derived from the rows: 64 block rows of 1024 bytes give 65536. Code
    // that steps from slice to slice can then rely on it.
    if (lock.mSlicePitch == 0) {
        lock.mSlicePitch = lock.mRowPitch * lock.mBlockRows;
    }
    // Keeps the address of the caller's own object, which must therefore stay in place until
    // UnlockHeld has run.
    mpHeldLock = &lock;
    mbLockParked = park;
    return true;
}

void K4Texture::UnlockHeld() {
    if (mpHeldLock == nullptr) {
        return;
    }
    // Unlocked before the render thread is resumed, while this thread still has the device. The
    // flag is cleared so that the destructor does not resume a second time.
    UnlockSurface(*mpHeldLock);
    mpHeldLock = nullptr;
    if (mbLockParked) {
        mbLockParked = false;
        RenderThread::Resume();
    }
}

bool K4Texture::CreateStreamedTexture() {
    // The device texture holds the smallest mips the quality allows and the file has regions
    // for, so that what it takes of the device grows with the file's data, never with the size
    // a file claims.
    const uint32_t surfacesPerMip = GetSurfacesPerMip();
    const uint32_t maximum = GetMaxLoadableSurfaces();
    const uint64_t withData = std::min<uint64_t>(mRegions.size(), maximum);
    // Rounds the regions up to whole mips, with at least one. With 9 mips, one surface each and
    // quality 2, 9 regions give 7 mips, starting at mip 2 of the file, while 3 regions give 3
    // mips, starting at mip 6. A cube map with 8 regions gets 2 mips: the partly covered one still
    // needs its storage.
    const uint32_t mips = static_cast<uint32_t>(std::max<uint64_t>(
        std::min<uint64_t>(maximum / surfacesPerMip, (withData + surfacesPerMip - 1) / surfacesPerMip), 1));
    return CreateGPUTexture(nullptr, mNumMipLevels - mips);
}

// Needs mStreamLock and no read pending, which its callers check. Picks the next regions in file
// order, reads them in one go, and leaves their upload to OnRegionRead. False means that nothing
// could be started, or that a read in place ended the streaming early.
bool K4Texture::StartRegionRead() {
    if (!mpDataStream || mRegions.empty()) {
        return false;
    }
    const uint32_t maximum = GetMaxLoadableSurfaces();
    JobCallbacks* callbacks = JobScheduler::Exists() ? JobCallbacks::Get() : nullptr;
    const bool asJob = callbacks != nullptr;
    // Made here by a thread that may use the device (and by any thread for a read in place,
    // which holds the device or runs where no render thread does); else by the completion.
    if (!HasGPUResource() && (!asJob || RenderThread::CanUseDevice()) && !CreateStreamedTexture()) {
        return false;
    }
    // While required surfaces are missing the batch goes no further than those; optional ones get
    // batches of their own afterwards.
    const uint32_t goal =
        mNumSurfacesLoaded < mNumSurfacesRequired ? mNumSurfacesRequired : mNumSurfacesRequested;
    bool (*tight)() = gMemoryTight.load(std::memory_order_relaxed);
    // A limit of one byte is reached by the first region that has any data, so tight memory means
    // a small buffer and one region at a time.
    const uint64_t limit = tight != nullptr && tight() ? 1 : kBatchBytes;
    uint64_t bytes = 0;
    uint32_t count = 0;
    uint32_t surfaces = mNumSurfacesLoaded;
    // The first region is taken whatever its size, so a large mip cannot block the streaming.
    // After that the sum must stay within the limit: of regions with 40000, 20000 and 10000 bytes
    // the first two go together (60000), and the third, which would make 70000, starts the next
    // batch.
    while (mScheduledRegions + count < mRegions.size() && surfaces < std::min(goal, maximum) &&
           (count == 0 || bytes < limit)) {
        const RegionStreamHeader& region = mRegions[mScheduledRegions + count];
        if (count > 0 && bytes + uint64_t(region.mDataSize) > limit) {
            break;
        }
        bytes += uint64_t(region.mDataSize);
        surfaces += static_cast<uint32_t>(region.mMipCount);
        ++count;
    }
    if (count == 0) {
        return false;
    }
    // The batch size is kept beside the running total so that OnRegionRead can find the first
    // region of the batch, and so that OnReadJobDone can take the batch back if no device texture
    // can be made.
    mBatchRegions = count;
    mScheduledRegions += count;
    // Every byte of the batch is read before it is used: no need to clear the buffer.
    mpReadBuffer.reset(new uint8_t[std::max<uint64_t>(bytes, 1)]);
    mReadBytes = bytes;
    DataStreamOp op;
    op.mpBuffer = mpReadBuffer.get();
    op.mLength = static_cast<uint32_t>(bytes);
    // mConsumedBytes moves only as regions are uploaded, and one read runs at a time, so it is the
    // start of this batch. A batch that was taken back is read again from the same place.
    op.mOffset = mConsumedBytes;
    // Sooner than the loader's clock reads nothing earlier; reads only requested (the required
    // surfaces are there) come after those still required, the more loaded the later.
    const float now = HandleObjectCachePolicy::GetTotalGameTime();
    op.mfOrderTime = std::max(mReadPriorityBase - now, 0.0f);
    // With a base of 12 and a clock at 10 the order time is 2. If 8 surfaces are loaded and 6
    // required, the optional read adds 8 - 6 + 1 = 3 and is ordered at 5.
    if (mNumSurfacesLoaded >= mNumSurfacesRequired) {
        op.mfOrderTime += static_cast<float>(mNumSurfacesLoaded - mNumSurfacesRequired + 1);
    }
    mReadSizes.push_back(static_cast<uint32_t>(bytes));
    // Set before the read is issued, because OnRegionRead clears it, and for a read in place that
    // happens before this method returns.
    mbReadPending = true;
    if (asJob) {
        // Completed as a callback of the thread that owns the device: the render thread's
        // queue while it runs, else the main thread's (which parks nothing then). The
        // completion takes mStreamLock, so it waits for this thread to finish here even when
        // the read is done at once.
        mbDropRead = false;
        mReadQueue = RenderThread::IsStarted() && RenderThread::IsMultithreaded() ? JobCallbacks::kRenderQueue
                                                                                  : JobCallbacks::kMainQueue;
        // The job handle must be stored for the completion, which judges the read by it. The
        // callback gets this texture as a bare pointer, so the texture may not be destroyed with a
        // read pending; StopStreaming sees to that by waiting.
        mReadJob = mpDataStream->AsyncRead(op);
        callbacks->Add(mReadCallback, mReadJob, &K4Texture::OnReadJobDone, this, mReadQueue);
        return true;
    }
    const bool readOk = bytes == 0 || (mpDataStream->Read(op) && op.mDoneCount == bytes);
    // Moved into a local because OnRegionRead may end the streaming, which resets the member while
    // the bytes are still being passed around.
    std::unique_ptr<uint8_t[]> data = std::move(mpReadBuffer);
    OnRegionRead(readOk, data.get());
    // The stream is gone after an error but also after the last surface, so the surface count
    // tells the two apart.
    return static_cast<bool>(mpDataStream) || mNumSurfacesLoaded >= maximum;
}

void K4Texture::OnReadJobDone(void* userData) {
    auto* self = static_cast<K4Texture*>(userData);
    // Uploads use the device: the callback runs on its holder (the render thread's queue, the
    // main thread's while it renders itself, or a thread waiting for the read while it holds
    // the device), so this parks nothing; the device is taken before the lock in any case.
    DeviceAccessScope device;
    CriticalSectionScope lock(&self->mStreamLock);
    // Judged before the handle is released, as the result is reached through the job. A read
    // counts as good only if the job reported no error and delivered every byte of the batch.
    const DataStreamOp* result = JobScheduler::GetJobResult(self->mReadJob);
    const bool readOk = JobScheduler::GetMaxJobResult(self->mReadJob) == 0 && result != nullptr &&
                        result->mDoneCount == self->mReadBytes;
    self->mReadJob.Release();
    std::unique_ptr<uint8_t[]> data = std::move(self->mpReadBuffer);
    // StopStreaming is waiting for this completion and does the rest of the clean-up itself. The
    // bytes are freed with the local buffer, and neither the device texture nor the counters are
    // touched.
    if (self->mbDropRead) {
        self->mbReadPending = false;
        return;
    }
    // The device texture of a read started where the device could not be used.
    if (!self->HasGPUResource() && !self->CreateStreamedTexture()) {
        // Out of device memory: the batch is read again at a later request.
        self->mScheduledRegions -= self->mBatchRegions;
        self->mBatchRegions = 0;
        self->mbReadPending = false;
        return;
    }
    self->OnRegionRead(readOk, data.get());
    // The next read, while the requests ask for more; a read that cannot start ends streaming.
    if (self->mpDataStream && self->WantsMoreReads() && !self->StartRegionRead()) {
        self->EndStreaming();
    }
}

// Needs mStreamLock and the device. Uploads the batch region by region from one buffer, in the
// order in which StartRegionRead gathered it. A failed read or upload ends the streaming for good,
// but surfaces uploaded before it stay counted and usable.
void K4Texture::OnRegionRead(bool readOk, const uint8_t* data) {
    mbReadPending = false;
    if (!readOk) {
        EndStreaming();
        return;
    }
    uint64_t offset = 0;
    // The scheduled count already includes this batch: with 5 scheduled and 2 in the batch,
    // regions 3 and 4 are uploaded.
    const uint32_t first = mScheduledRegions - mBatchRegions;
    for (uint32_t i = first; i < mScheduledRegions; ++i) {
        const RegionStreamHeader& region = mRegions[i];
        const MipShape shape = ShapeOf(*this, static_cast<uint32_t>(region.mMipIndex));
        if (!WriteSurface(static_cast<uint32_t>(region.mMipIndex), static_cast<uint32_t>(region.mFaceIndex),
                          data + offset, static_cast<uint32_t>(region.mPitch),
                          static_cast<uint32_t>(region.mSlicePitch), static_cast<uint32_t>(shape.mRowBytes),
                          static_cast<uint32_t>(shape.mRows), static_cast<uint32_t>(shape.mSlices))) {
            EndStreaming();
            return;
        }
        // Counted and published only after the upload, surface by surface, so a thread reading the
        // published number never sees a surface that is not on the device yet.
        mNumSurfacesLoaded += 1;
        PublishStreamingState();
        mConsumedBytes += uint64_t(region.mDataSize);
        offset += uint64_t(region.mDataSize);
        ++mFinishedRegions;
    }
    // Nothing more will be read at this quality, so the stream is let go. The mips that the
    // quality left out can then only come from loading the texture again.
    if (mNumSurfacesLoaded >= GetMaxLoadableSurfaces()) {
        EndStreaming();
        if (mResourceUsage == eResourceUsage_System) {
            mbCPUCopy = true;
        }
    }
}

// Must be called without mStreamLock, which it takes in stages. With no read pending it just ends
// the streaming. Otherwise it marks the read as dropped, waits for it outside the lock, and then
// cleans up. A second call finds nothing pending and does no harm.
void K4Texture::StopStreaming() {
    JobCallbackPtr pending;
    int32_t queue = 0;
    JobHandle<DataStreamOp> job;
    {
        CriticalSectionScope lock(&mStreamLock);
        if (!IsReadPending()) {
            EndStreaming();
            return;
        }
    }
    // Waiting for the read runs its completion here, which only lets its bytes go; a read in
    // flight is waited for by the device's holder alone.
    DeviceAccessScope device;
    {
        CriticalSectionScope lock(&mStreamLock);
        mbDropRead = true;
        // No read starts any more; the job holds the stream while it reads.
        mpDataStream = Ptr<DataStream>();
        PublishStreamingState();
        // Copied while the lock is held, because the completion releases the job handle, and the
        // wait for the job further down still needs it.
        pending = mReadCallback;
        queue = mReadQueue;
        job = mReadJob;
    }
    if (JobCallbacks* callbacks = JobCallbacks::Get(); callbacks != nullptr && pending.IsSet()) {
        callbacks->Wait(pending, queue);
    }
    // Without the callback queues (shut-down) the job may still be reading into the buffer.
    if (!job.IsEmpty() && JobScheduler::Exists()) {
        JobScheduler::WaitForJobs(job);
    }
    CriticalSectionScope lock(&mStreamLock);
    // Cleared here as well, since the completion that normally does it does not run when the
    // callback queues are gone.
    mbReadPending = false;
    EndStreaming();
}

// Needs mStreamLock. Without the stream StartRegionRead refuses every further read, so surfaces
// not loaded by now stay missing until the texture is read again. The region list and the counters
// are left as they are.
void K4Texture::EndStreaming() {
    mReadCallback.Release();
    mReadJob.Release();
    mpReadBuffer.reset();
    mpDataStream = Ptr<DataStream>();
    PublishStreamingState();
    mbDropRead = false;
}

// Has to follow each change of mNumSurfacesLoaded or mpDataStream, with mStreamLock held.
// Otherwise IsFullyLoaded, which looks only at these two atomics, answers from old values.
void K4Texture::PublishStreamingState() {
    mLoadedSurfacesPublished.store(mNumSurfacesLoaded, std::memory_order_release);
    mbStreamingPublished.store(static_cast<bool>(mpDataStream), std::memory_order_release);
}

// Empties the texture so that it can be filled again by a read or from create parameters. The
// name, the cache record and the observers are not touched here: the object lives on without its
// contents.
void K4Texture::Unload() {
    DeviceAccessScope device;
    StopStreaming();
    CriticalSectionScope lock(&mStreamLock);
    ReleaseGPU();
    mRegions.clear();
    mAuxiliary.clear();
    mArrayFrameNames.ClearElements();
    mWidth = mHeight = mNumMipLevels = 0;
    mType = 0;
    mSwizzle = RenderSwizzleParams();
    mSurfaceFormat = -1;
    mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = 0;
    PublishStreamingState();
    mScheduledRegions = mFinishedRegions = 0;
    mConsumedBytes = 0;
}

// Copies the largest maxMips mips of source, texel by texel through a read-back, and then its
// description. A negative format means the format of source. The checks come before Unload, so a
// refused copy leaves this texture as it was, while a failure after that leaves it empty.
bool K4Texture::CopyFrom(K4Texture& source, int32_t format, uint32_t maxMips) {
    if (&source == this || source.IsEmpty()) {
        return false;
    }
    DeviceAccessScope device;
    source.EnsureFullyLoaded();
    int32_t target = format < 0 ? source.mSurfaceFormat : format;
    // These two formats are exchanged for one another without conversion, so asking for either is
    // met with the one the source has. Any other difference in format is refused below.
    if ((target == eSurface_A8 && source.mSurfaceFormat == eSurface_L8) ||
        (target == eSurface_L8 && source.mSurfaceFormat == eSurface_A8)) {
        target = source.mSurfaceFormat;
    }
    const uint32_t mips = std::min(maxMips, source.mNumMipLevels);
    // A source whose largest mips were left out by the quality is refused as well, as its mip 0 is
    // not there to be read back.
    if (target != source.mSurfaceFormat || mips == 0 ||
        source.mNumMipLevelsAllocated != source.mNumMipLevels) {
        return false;
    }
    Unload();
    K4TextureCreateParams params;
    params.mMemoryCategory = source.mMemory.mCategory;
    params.mLayout = source.mTextureLayout;
    params.mFormat = target;
    params.mGamma = source.mSurfaceGamma;
    params.mMultisample = source.mSurfaceMultisample;
    params.mUsage = source.mResourceUsage;
    params.mExtra = source.mExtra;
    params.mWidth = static_cast<uint16_t>(source.mWidth);
    params.mHeight = static_cast<uint16_t>(source.mHeight);
    params.mDepth = static_cast<uint16_t>(source.mDepth);
    params.mArraySize = static_cast<uint16_t>(source.mArraySize);
    params.mMipCount = static_cast<uint16_t>(mips);
    params.mName = source.mMemory.mOwner;
    if (!CreateFromParams(params)) {
        Unload();
        return false;
    }
    for (uint32_t mip = 0; mip < mNumMipLevels; ++mip) {
        for (uint32_t face = 0; face < GetSurfacesPerMip(); ++face) {
            TextureLock lock;
            bool ok = source.ReadBackSurface(mip, face, lock) && lock.mpData != nullptr;
            if (ok) {
                const uint32_t rowBytes =
                    static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(lock.mBlocksAcross)} *
                                               static_cast<uint32_t>(lock.mBitsPerBlock) +
                                           7) /
                                          8);
                ok = WriteSurface(mip, face, lock.mpData, static_cast<uint32_t>(lock.mRowPitch),
                                  static_cast<uint32_t>(lock.mSlicePitch), rowBytes,
                                  static_cast<uint32_t>(lock.mBlockRows), static_cast<uint32_t>(lock.mDepth));
            }
            // Unlocked before the result is looked at, so that a failed write does not leave the
            // source locked.
            source.UnlockSurface(lock);
            if (!ok) {
                Unload();
                return false;
            }
        }
    }
    // Set last because Unload has reset some of these fields, and only a complete copy should take
    // over the source's description.
    mName = source.mName;
    mType = source.mType;
    mSwizzle = source.mSwizzle;
    mSpecularGlossExponent = source.mSpecularGlossExponent;
    mHDRLightmapScale = source.mHDRLightmapScale;
    mAlphaMode = source.mAlphaMode;
    mColorMode = source.mColorMode;
    mSamplerState = source.mSamplerState;
    return true;
}

// --- Built-in textures ---

bool K4Texture::CreateSolidColor(const float color[4], int32_t layout) {
    DeviceAccessScope device;
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = params.mHeight = 1;
    params.mMipCount = 1;
    params.mLayout = layout;
    if (!CreateFromParams(params)) {
        return false;
    }
    uint8_t texel[4];
    for (int32_t c = 0; c < 4; ++c) {
        // The clamp keeps the conversion in range, as turning a float outside 0 to 255 into a byte
        // is undefined. The fraction is cut off: 0.5 becomes 127.
        texel[c] = static_cast<uint8_t>(std::clamp(color[c], 0.0f, 1.0f) * 255.0f);
    }
    for (uint32_t face = 0; face < GetSurfacesPerMip(); ++face) {
        TextureLockRequest request;
        request.mFace = static_cast<int32_t>(face);
        request.mbWrite = true;
        TextureLock lock;
        // Calls the base class directly: a texture just created has nothing to stream, and this
        // short lock is not to be recorded as the held one.
        if (!K4TextureGPU::LockSurface(lock, request) || lock.mpData == nullptr) {
            return false;
        }
        // A volume layout has one texel in each slice, so every slice is filled on its own.
        for (int32_t z = 0; z < lock.mDepth; ++z) {
            std::memcpy(lock.mpData + z * lock.mSlicePitch, texel, 4);
        }
        UnlockSurface(lock);
    }
    mAlphaMode = 0;
    return true;
}

namespace {

constexpr uint32_t kToonGradientWidth = 64;

// The 64 RGBA8 texels of a toon gradient from from to to in steps bands (at least one).
void WriteToonGradientTexels(uint8_t* texels, const float from[4], const float to[4], int32_t steps) {
    const int32_t stepCount = std::max(steps, 1);
    const int32_t u = (static_cast<int32_t>(kToonGradientWidth) + stepCount - 1) / stepCount;
    for (int32_t k = 0; k < static_cast<int32_t>(kToonGradientWidth); ++k) {
        for (int32_t c = 0; c < 4; ++c) {
            const float delta =
                steps > 1 ? (to[c] - from[c]) / static_cast<float>(steps - 1) : to[c] - from[c];
            const float value = from[c] + static_cast<float>(k / u) * delta;
            texels[k * 4 + c] = static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
        }
    }
}

// Shared by the immediate and the queued way of making a gradient. WriteToonGradientTexels fills
// exactly one row of 64 texels with 4 bytes each, so size and format here must stay in step with
// it.
K4TextureCreateParams ToonGradientParams() {
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = kToonGradientWidth;
    params.mHeight = 1;
    params.mMipCount = 1;
    return params;
}

} // namespace

void K4Texture::SetToonGradientHints(int32_t steps) {
    mType = 14;
    mAlphaMode = 0;
    // Four steps give 0.25 + 0.00390625, just past the end of the first band at 16 / 64. Steps
    // below 1 count as 1, which also keeps the division from dividing by zero.
    mToonGradientCutoff = 1.0f / static_cast<float>(std::max(steps, 1)) + 1.0f / 256.0f;
}

// Makes the gradient at once through the device, parking the render thread if need be. The hints
// are set only when the texels are in place.
bool K4Texture::CreateToonGradient(const float from[4], const float to[4], int32_t steps) {
    DeviceAccessScope device;
    if (!CreateFromParams(ToonGradientParams())) {
        return false;
    }
    TextureLockRequest request;
    request.mbWrite = true;
    TextureLock lock;
    if (!K4TextureGPU::LockSurface(lock, request) || lock.mpData == nullptr) {
        return false;
    }
    WriteToonGradientTexels(lock.mpData, from, to, steps);
    UnlockSurface(lock);
    SetToonGradientHints(steps);
    return true;
}

// Takes no device: the texels go into memory of the frame, whose execution does the upload. The
// texture must live until then. When the frame has no memory to give, the result is false and no
// field has changed.
bool K4Texture::QueueToonGradient(GFXFrameContext& context, const float from[4], const float to[4],
                                  int32_t steps) {
    const K4TextureCreateParams params = ToonGradientParams();
    GFXTextureUploadDesc desc;
    auto* texels = static_cast<uint8_t*>(context.AllocateTextureUpload(this, &params, 0, 0, params.mWidth,
                                                                       params.mHeight, params.mFormat, desc));
    if (texels == nullptr) {
        return false;
    }
    WriteToonGradientTexels(texels, from, to, steps);
    // CreateFromParams is not called here, so the description is filled in by hand to let users of
    // the texture see its size and format before the upload has run.
    mWidth = params.mWidth;
    mHeight = params.mHeight;
    mDepth = 1;
    mArraySize = 1;
    mNumMipLevels = 1;
    mTextureLayout = eTextureLayout_2D;
    mSurfaceFormat = params.mFormat;
    SetToonGradientHints(steps);
    return true;
}

// Stores the quality, then unloads cached textures so that they come back with the mips it allows.
// The sweep runs even when the number is unchanged, and is left out when there is no cache.
void RenderDevice::SetTextureQuality(int32_t quality) {
    if (quality != K4Texture::GetQuality()) {
        K4Texture::SetQuality(quality);
    }
    if (HandleObjectCache::Get() == nullptr) {
        return;
    }
    struct Context {
        MetaClassDescription* mpType;
        int32_t mFrame;
    } context{GetMetaClassDescription<K4Texture>(), HandleObjectInfo::GetGameFrameNumber()};
    HandleObjectCache::ForEach(
        [](HandleObjectInfo* info, void* user) -> int32_t {
            const auto* c = static_cast<const Context*>(user);
            // Textures that are locked or were stamped in the current game frame (see
            // TouchForFrame) are passed over, because they are in use. They keep the mips they
            // have for now.
            if (info->GetTypeDescription() == c->mpType && info->GetObjectPointer() != nullptr &&
                info->GetLockCount() == 0 && info->GetLastUsedFrame() != c->mFrame) {
                info->UnloadObject();
            }
            return HandleObjectCache::eVisit_Continue;
        },
        &context);
}
