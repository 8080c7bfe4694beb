/*
 * Keeps a graphics device's objects in one table keyed by id, with buffer and texture bytes in CPU
 * memory, while draws and clears are only checked and logged. Context calls start with
 * NULL_CONTEXT_CALL, which asks the guard, takes the single lock through a CallScope and checks
 * the context's thread; then they log a line and look up their handles. A misuse is recorded in
 * the scope and goes to the fault handler after the lock is released, whereas a refused creation
 * just returns an empty handle. Bindings are plain ids, and Release refuses an object that is
 * still bound.
 */
#include "GFXDevice_Null.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// The order must match kNames in KindName, which is indexed by the value: Query is 7 and picks the
// eighth name. State::Find compares this tag, so a buffer's id passed as a texture finds nothing.
enum class Kind : int32_t { Buffer, Texture, View, Sampler, Blend, Raster, Depth, Query, Shader, Layout };

const char* KindName(Kind kind) {
    static const char* const kNames[] = {"buffer",       "texture",     "view",  "sampler", "blend state",
                                         "raster state", "depth state", "query", "shader",  "input layout"};
    return kNames[static_cast<int32_t>(kind)];
}

// Where one subresource lies in a texture's CPU copy, in blocks.
struct Subresource {
    // The offset and both pitches are in bytes. Across and down count blocks, and the depth counts
    // slices.
    uint64_t mOffset = 0;
    uint32_t mRowPitch = 0;
    uint32_t mSlicePitch = 0;
    uint32_t mBlocksAcross = 0;
    uint32_t mBlocksDown = 0;
    uint32_t mDepth = 1;
};

// One struct serves all kinds, and mKind decides which fields mean anything. Samplers, states,
// shaders and layouts use little beyond the kind itself, because their descriptions are not kept.
struct Object {
    Kind mKind = Kind::Buffer;
    // Bytes counted against the memory cap.
    uint64_t mBytes = 0;
    // The contents of a buffer or texture, sized once at creation. Map and GetPersistentData hand
    // out pointers into it, so it must not be reallocated while a caller holds one.
    std::vector<uint8_t> mData;
    GFXBufferDesc mBuffer;
    GFXTextureDesc mTexture;
    std::vector<Subresource> mSubresources;
    // Id of the buffer or texture the view was made on. The view adds no reference to that
    // resource; MakeBackBuffer searches these ids before it drops the old back buffer.
    uint32_t mViewOf = 0;
    GFXViewDesc mView;
    // Queries: EndQuery sets this, and CompleteQueries finishes just the queries that have it.
    // GetQueryResult looks at mbDone alone.
    bool mbEnded = false;
    bool mbDone = false;
    // Maps not yet ended, summed over all subresources of a texture. An Unmap that finds zero here
    // is a fault.
    int32_t mMapCount = 0;
    // Marks the swap chain's texture, which Release refuses; it leaves the table through a resize
    // or DestroySwapChain.
    bool mbBackBuffer = false;
    // A persistently mapped buffer: mData is what the CPU writes and the GPU reads.
    bool mbPersistent = false;
    // Views: references held (creation gives one).
    int32_t mRefCount = 1;
};

// Every kind of shader slot numbers 0-127, as on the OpenGL device: shader packages bind each
// effect parameter at one point shared by all stages (constant buffers up to 29, textures and
// their samplers up to 90, storage buffers from 91), not at packed per-stage slots.
constexpr uint32_t kStageSlots = 128;
constexpr uint32_t kUavSlots = kStageSlots;
constexpr uint32_t kConstantSlots = kStageSlots;
constexpr uint32_t kSamplerSlots = kStageSlots;
constexpr uint32_t kVertexSlots = 16;

// Continues a 64-bit FNV-1a hash over the bytes of text, with the exclusive-or before the
// multiply. Feeding the previous result back in chains the log lines, so the final value depends
// on their order as well as their content.
uint64_t Fnv1a(uint64_t hash, const std::string& text) {
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001B3ull;
    }
    // The newline marks where a line ends. Without it, the lines "ab" and "c" would hash the same
    // as "a" and "bc".
    hash ^= static_cast<uint8_t>('\n');
    hash *= 0x100000001B3ull;
    return hash;
}

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Cuts the text at 255 characters plus the terminator. Lines with no fixed bound on their
    // length, such as a pass name, are therefore built as strings by their callers.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Ends the process, so a misuse stops a run that installed no handler of its own.
void DefaultFault(const std::string& message) {
    std::fprintf(stderr, "GFXDevice_Null: %s\n", message.c_str());
    std::abort();
}

} // namespace

// Everything the device knows, guarded by mLock except for mGuard. The methods here take no lock
// themselves; they expect the caller to hold it for the whole call.
struct GFXDevice_Null::State {
    mutable std::mutex mLock;
    GFXAdapterDesc mAdapter;
    // In bytes; zero means there is no cap.
    uint64_t mMemoryCap = 0;
    // The sum of mBytes over the live objects: Add raises it and ReleaseObject lowers it. The back
    // buffer counts as zero bytes, so the swap chain can erase it without touching this total.
    uint64_t mAllocated = 0;
    // When true, EndQuery completes a query at once. When false, the query waits for
    // CompleteQueries, which lets a caller meet the not-ready case.
    bool mbAutoCompleteQueries = true;
    FaultHandler mFaultHandler = &DefaultFault;
    // Read by every context call before it takes mLock (the guard runs unlocked).
    std::atomic<ContextGuard> mGuard{nullptr};
    std::vector<std::string> mLog;
    // The 64-bit FNV offset basis. ClearCallLog restores the same value, so the same lines after a
    // clear give the same hash.
    uint64_t mLogHash = 0xCBF29CE484222325ull;
    // Lines keeps the text and the hash, HashOnly keeps the hash alone, and Off skips both,
    // including the formatting.
    CallLogMode mLogMode = CallLogMode::Lines;
    uint32_t mPresentCount = 0;
    // Shown means that no failure is pending. Another value is used up by the next Present.
    GFXDevice::PresentResult mNextPresentFailure = GFXDevice::PresentResult::Shown;

    // An unordered_map keeps its elements in place when it grows, so an Object pointer stays
    // usable until its own id is erased.
    std::unordered_map<uint32_t, Object> mObjects;
    // Starts at 1 because 0 is the empty handle.
    uint32_t mNextId = 1;
    uint32_t mBackBuffer = 0;
    bool mbSwapChain = false;

    // What the context binds (object ids; 0 none).
    uint32_t mTargets[kGFXMaxRenderTargets] = {};
    uint32_t mDepthTarget = 0;
    uint32_t mResources[kGFXShaderStageCount][kStageSlots] = {};
    uint32_t mUavs[kGFXShaderStageCount][kUavSlots] = {};
    uint32_t mConstants[kGFXShaderStageCount][kConstantSlots] = {};
    uint32_t mSamplers[kGFXShaderStageCount][kSamplerSlots] = {};
    uint32_t mShaders[kGFXShaderStageCount] = {};
    uint32_t mVertexBuffers[kVertexSlots] = {};
    uint32_t mIndexBuffer = 0;
    uint32_t mLayout = 0;
    uint32_t mBlend = 0;
    uint32_t mRaster = 0;
    uint32_t mDepthState = 0;

    // Scans the binding tables for the id. Ids are unique across kinds, so the kind is not needed.
    // Id 0 would match any empty slot, so callers rule it out first.
    bool IsBound(uint32_t id) const {
        auto in = [id](const uint32_t* first, uint32_t count) {
            return std::find(first, first + count, id) != first + count;
        };
        if (in(mTargets, kGFXMaxRenderTargets) || mDepthTarget == id || in(mShaders, kGFXShaderStageCount) ||
            in(mVertexBuffers, kVertexSlots) || mIndexBuffer == id || mLayout == id || mBlend == id ||
            mRaster == id || mDepthState == id) {
            return true;
        }
        for (int32_t stage = 0; stage < kGFXShaderStageCount; ++stage) {
            if (in(mResources[stage], kStageSlots) || in(mUavs[stage], kUavSlots) ||
                in(mConstants[stage], kConstantSlots) || in(mSamplers[stage], kSamplerSlots)) {
                return true;
            }
        }
        return false;
    }

    // Null for an unknown id and also for an id of another kind. This reports nothing;
    // CallScope::Require is what turns the null into a fault.
    Object* Find(uint32_t id, Kind kind) {
        auto it = mObjects.find(id);
        return it == mObjects.end() || it->second.mKind != kind ? nullptr : &it->second;
    }
    const Object* Find(uint32_t id, Kind kind) const {
        auto it = mObjects.find(id);
        return it == mObjects.end() || it->second.mKind != kind ? nullptr : &it->second;
    }

    void Log(std::string line) {
        // Hashed before the move below empties the line, and in Lines mode too, so both modes give
        // one hash for the same calls. Callers test IsLogging first, because this function would
        // still hash while the log is off.
        mLogHash = Fnv1a(mLogHash, line);
        if (mLogMode == CallLogMode::Lines) {
            mLog.push_back(std::move(line));
        }
    }
    // Under mLock, like the log itself.
    bool IsLogging() const { return mLogMode != CallLogMode::Off; }

    // The number an object id is logged as: the id itself, or with ordered ids the order in
    // which ids first appear in the log (ids are never reused, so the map only grows).
    bool mbOrderedLogIds = false;
    // With a single-thread context: the thread the context is current on (none by default).
    bool mbSingleThreadContext = false;
    std::thread::id mContextThread;
    std::unordered_map<uint32_t, uint32_t> mLogIds;
    uint32_t mNextLogId = 1;
    // With ordered ids, objects 7, 9 and 7 logged in turn come out as 1, 2 and 1, so logs can be
    // compared between runs that handed out different ids. The empty handle stays 0 and takes no
    // number.
    uint32_t LogId(uint32_t id) {
        if (!mbOrderedLogIds || id == 0) {
            return id;
        }
        // An existing entry is left alone by emplace, so the offered number is used up only when
        // the id is new.
        const auto [entry, added] = mLogIds.emplace(id, mNextLogId);
        if (added) {
            ++mNextLogId;
        }
        return entry->second;
    }

    // Counts mBytes as it stands here, and ReleaseObject gives the same amount back, so the field
    // must be final before this call. The memory cap is not tested here; the creating functions do
    // that beforehand.
    uint32_t Add(Object object) {
        const uint32_t id = mNextId++;
        mAllocated += object.mBytes;
        mObjects.emplace(id, std::move(object));
        return id;
    }
};

namespace {

// Holds the device's lock for one call and reports the fault the call found once the lock
// is released (the handler may abort or throw).
class CallScope {
public:
    // Takes the lock for as long as the scope lives. The mutex is not recursive, so a method
    // holding a scope must not call another public method that locks.
    explicit CallScope(GFXDevice_Null::State& state) : mState(state), mLock(state.mLock) {}
    ~CallScope() {
        if (!mFault.empty()) {
            // The handler is copied while the lock is still held, since SetFaultHandler may
            // replace it once the lock is gone. Calling it unlocked lets the handler query the
            // device, its log for example, without a deadlock.
            GFXDevice_Null::FaultHandler handler = mState.mFaultHandler;
            mLock.unlock();
            handler(mFault);
        }
    }
    void Fault(std::string message) {
        // Keeps the first fault of a call and ignores later ones, which often follow from it.
        // Recording a fault does not leave the call, so the caller has to return by itself.
        if (mFault.empty()) {
            mFault = std::move(message);
        }
    }
    // A single-thread context becomes current on the calling thread unless it is current on
    // another one.
    void MakeContextCurrent(const char* call) {
        const std::thread::id self = std::this_thread::get_id();
        // A default-constructed id names no thread, which here means that the context is free. The
        // first caller claims it and keeps it until ReleaseContext or a new
        // SetSingleThreadContext.
        if (mState.mContextThread == std::thread::id()) {
            mState.mContextThread = self;
        } else if (mState.mContextThread != self) {
            // The call still goes on after this, as it does after a refusal by the guard: the
            // fault is reported at its end, and the context stays with the other thread.
            Fault(std::string(call) + ": the context is current on another thread");
        }
    }
    // The object of the handle; a fault when the handle names none of that kind.
    Object* Require(uint32_t id, Kind kind, const char* call) {
        // Id 0 is a fault here as well. A call that accepts the empty handle goes through Bindable
        // or tests for zero first.
        Object* object = mState.Find(id, kind);
        if (object == nullptr) {
            Fault(Format("%s: %u is no live %s", call, id, KindName(kind)));
        }
        return object;
    }
    // True when the handle is empty or names a live object of the kind; a fault otherwise.
    bool Bindable(uint32_t id, Kind kind, const char* call) {
        // Zero passes without a lookup, because binding the empty handle is how a slot is cleared.
        return id == 0 || Require(id, kind, call) != nullptr;
    }
    // Stores the handle in slots[slot] when the slot is below slotCount and the handle is
    // bindable; a fault otherwise, and the slot keeps what it held.
    void BindSlot(uint32_t* slots, uint32_t slotCount, uint32_t slot, uint32_t id, Kind kind,
                  const char* call) {
        // The range comes first, so slot is used as an index only when it lies inside the table.
        if (slot >= slotCount) {
            Fault(Format("%s: slot out of range", call));
        } else if (Bindable(id, kind, call)) {
            slots[slot] = id;
        }
    }
    // Ends one map of the buffer or texture; a fault when it is not mapped.
    void Unmap(uint32_t id, Kind kind) {
        if (Object* object = Require(id, kind, "Unmap")) {
            if (object->mMapCount == 0) {
                Fault(Format("Unmap: the %s is not mapped", KindName(kind)));
            } else {
                // A count and not a flag, so a resource mapped twice needs two unmaps.
                --object->mMapCount;
            }
        }
    }

private:
    GFXDevice_Null::State& mState;
    std::unique_lock<std::mutex> mLock;
    std::string mFault;
};

// Lays the subresources end to end, all mips of one slice before the next slice, so the index is
// mip + slice * mip count. An 8 by 8 texture with 4 bytes per texel and 3 mips takes 256 + 64 + 16
// = 336 bytes a slice, with its mips at offsets 0, 256 and 320.
void BuildSubresources(Object& object) {
    const GFXTextureDesc& desc = object.mTexture;
    const GFXFormatSize size = GFXGetFormatSize(desc.mFormat);
    // A 3D texture is a single slice whose depth shrinks with its mips. For other kinds the same
    // field counts separate slices of depth 1. Zero is taken as one in both cases.
    const uint32_t slices = desc.mKind == GFXTextureKind::Texture3D ? 1 : std::max(desc.mDepthOrSlices, 1u);
    uint64_t offset = 0;
    for (uint32_t slice = 0; slice < slices; ++slice) {
        uint32_t width = desc.mWidth;
        uint32_t height = desc.mHeight;
        uint32_t depth = desc.mKind == GFXTextureKind::Texture3D ? std::max(desc.mDepthOrSlices, 1u) : 1;
        for (uint32_t mip = 0; mip < std::max(desc.mMipCount, 1u); ++mip) {
            Subresource sub;
            sub.mOffset = offset;
            // Rounded up, since a partly covered block is stored whole: 5 texels in blocks of 4
            // give (5 + 3) / 4 = 2 blocks.
            sub.mBlocksAcross = (width + size.mBlockWidth - 1) / size.mBlockWidth;
            sub.mBlocksDown = (height + size.mBlockHeight - 1) / size.mBlockHeight;
            sub.mDepth = depth;
            sub.mRowPitch = sub.mBlocksAcross * size.mBytesPerBlock;
            sub.mSlicePitch = sub.mRowPitch * sub.mBlocksDown;
            offset += static_cast<uint64_t>(sub.mSlicePitch) * depth;
            object.mSubresources.push_back(sub);
            // Each level halves, rounding down, and stops at 1, so 5 by 1 continues as 2 by 1 and
            // then 1 by 1.
            width = std::max(width / 2, 1u);
            height = std::max(height / 2, 1u);
            depth = std::max(depth / 2, 1u);
        }
    }
    // The total serves as the size of mData and as the amount counted against the cap.
    // MakeBackBuffer clears it once the data is allocated.
    object.mBytes = offset;
}

// Copies rows of blocks between two pitched layouts.
void CopyRows(uint8_t* destination, uint32_t destinationRowPitch, uint32_t destinationSlicePitch,
              const uint8_t* source, uint32_t sourceRowPitch, uint32_t sourceSlicePitch, uint32_t rowBytes,
              uint32_t rows, uint32_t depth) {
    // Moves rowBytes per row and leaves any padding between rows untouched, so the two sides may
    // have different pitches. Nothing is checked here: the caller must keep both ranges in bounds
    // and apart, as memcpy does not allow overlap.
    for (uint32_t z = 0; z < depth; ++z) {
        for (uint32_t row = 0; row < rows; ++row) {
            std::memcpy(destination + static_cast<uint64_t>(z) * destinationSlicePitch +
                            static_cast<uint64_t>(row) * destinationRowPitch,
                        source + static_cast<uint64_t>(z) * sourceSlicePitch +
                            static_cast<uint64_t>(row) * sourceRowPitch,
                        rowBytes);
        }
    }
}

// Indexed by the stage's value, so the order must follow GFXShaderStage.
const char* kStageNames[kGFXShaderStageCount] = {"VS", "PS", "GS", "CS"};

} // namespace

GFXDevice_Null::GFXDevice_Null() : mpState(std::make_unique<State>()) {
    mpState->mAdapter.mName = "Null Device";
}

// Defined in this file because unique_ptr needs the complete State to delete it.
GFXDevice_Null::~GFXDevice_Null() = default;

// --- Test controls ---

void GFXDevice_Null::SetAdapterDesc(const GFXAdapterDesc& desc) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mAdapter = desc;
}

// Affects later creations only. A cap below the current total frees nothing, but new buffers and
// textures are refused until enough has been released.
void GFXDevice_Null::SetMemoryCap(uint64_t cap) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mMemoryCap = cap;
}

uint64_t GFXDevice_Null::GetAllocatedBytes() const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    return mpState->mAllocated;
}

// Takes effect at the next EndQuery; queries that have already ended keep their state.
void GFXDevice_Null::SetAutoCompleteQueries(bool automatic) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mbAutoCompleteQueries = automatic;
}

void GFXDevice_Null::CompleteQueries() {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    for (auto& entry : mpState->mObjects) {
        // A query that was not ended has no result to complete, so it stays not ready.
        if (entry.second.mKind == Kind::Query && entry.second.mbEnded) {
            entry.second.mbDone = true;
        }
    }
}

void GFXDevice_Null::SetFaultHandler(FaultHandler handler) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    // An empty handler restores the default, so CallScope can call the stored one without a test.
    mpState->mFaultHandler = handler ? std::move(handler) : FaultHandler(&DefaultFault);
}

// Returns a copy, because another thread may add lines as soon as the lock is released.
std::vector<std::string> GFXDevice_Null::GetCallLog() const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    return mpState->mLog;
}

// The numbers already given are kept, so turning this off and on again continues the earlier
// numbering.
void GFXDevice_Null::SetOrderedLogIds(bool ordered) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mbOrderedLogIds = ordered;
}

void GFXDevice_Null::SetSingleThreadContext(bool single) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mbSingleThreadContext = single;
    // Either change frees the context, and the next context call in single-thread mode claims it
    // for its own thread.
    mpState->mContextThread = std::thread::id();
}

// Hands the context over: the owner calls this, and the next thread to make a context call claims
// it. Called from a thread that does not own the context, it does nothing.
void GFXDevice_Null::ReleaseContext() {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    if (mpState->mContextThread == std::this_thread::get_id()) {
        mpState->mContextThread = std::thread::id();
    }
}

uint64_t GFXDevice_Null::GetCallLogHash() const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    return mpState->mLogHash;
}

// With ordered ids the numbers from LogId survive a clear, so an object logged before keeps its
// number in the new log.
void GFXDevice_Null::ClearCallLog() {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mLog.clear();
    mpState->mLogHash = 0xCBF29CE484222325ull;
}

// Not keeping the lines still updates the hash, unlike the Off mode. No lock is taken here because
// SetCallLogMode takes it.
void GFXDevice_Null::SetKeepCallLog(bool keep) {
    SetCallLogMode(keep ? CallLogMode::Lines : CallLogMode::HashOnly);
}

void GFXDevice_Null::SetCallLogMode(CallLogMode mode) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mLogMode = mode;
}

// Includes the back buffer while a swap chain exists.
uint32_t GFXDevice_Null::GetLiveObjectCount() const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    return static_cast<uint32_t>(mpState->mObjects.size());
}

uint32_t GFXDevice_Null::GetPresentCount() const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    return mpState->mPresentCount;
}

// Applies to one Present. Passing Shown cancels a failure that is still pending.
void GFXDevice_Null::FailNextPresent(PresentResult result) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mNextPresentFailure = result;
}

void GFXDevice_Null::SetContextGuard(ContextGuard guard) {
    // Pairs with the acquire load at the start of each context call, so whatever was written
    // before the guard was set is visible when the guard runs.
    mpState->mGuard.store(guard, std::memory_order_release);
}

GFXAdapterDesc GFXDevice_Null::GetAdapterDesc() const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    return mpState->mAdapter;
}

bool GFXDevice_Null::SupportsTypedUnorderedAccess(GFXFormat format) const {
    // Plain colour formats; block-compressed and depth formats cannot be written per texel.
    const int32_t value = static_cast<int32_t>(format);
    return GFXGetFormatSize(format).mBytesPerBlock != 0 && value >= 0 && value < 48;
}

std::vector<GFXTextureDesc> GFXDevice_Null::GetLiveTextures() const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    // The object table has no useful order, so each id is gathered with its description and sorted
    // on below. The back buffer is among the results while it exists.
    std::vector<std::pair<uint32_t, GFXTextureDesc>> live;
    for (const auto& [id, object] : mpState->mObjects) {
        if (object.mKind == Kind::Texture) {
            live.emplace_back(id, object.mTexture);
        }
    }
    // Ids are handed out in creation order and never reused.
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GFXTextureDesc> descs;
    descs.reserve(live.size());
    for (const auto& entry : live) {
        descs.push_back(entry.second);
    }
    return descs;
}

// A handle that names no live texture is an ordinary false and not a fault, and out keeps what it
// held. GetViewDesc works the same way.
bool GFXDevice_Null::GetTextureDesc(GFXTexture texture, GFXTextureDesc& out) const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    const Object* object = mpState->Find(texture.mValue, Kind::Texture);
    if (object == nullptr) {
        return false;
    }
    out = object->mTexture;
    return true;
}

bool GFXDevice_Null::GetViewDesc(GFXView view, GFXViewDesc& out) const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    const Object* object = mpState->Find(view.mValue, Kind::View);
    if (object == nullptr) {
        return false;
    }
    out = object->mView;
    return true;
}

// --- Objects ---

GFXBuffer GFXDevice_Null::CreateBuffer(const GFXBufferDesc& desc, const void* initialData) {
    CallScope scope(*mpState);
    // A bad size gives an empty handle and not a fault, like a device that refuses the creation.
    // The upper bound is 2 to the power of 40 bytes.
    if (desc.mByteSize == 0 || desc.mByteSize > (1ull << 40)) {
        return {};
    }
    // Tested before any memory is taken, so a refusal leaves the total as it was. With a cap of
    // 1000 and 900 allocated, 100 more bytes fit and 101 do not.
    if (mpState->mMemoryCap != 0 && mpState->mAllocated + desc.mByteSize > mpState->mMemoryCap) {
        return {};
    }
    Object object;
    object.mKind = Kind::Buffer;
    object.mBuffer = desc;
    object.mBytes = desc.mByteSize;
    // Persistent mapping needs the request, dynamic usage and an adapter that reports the feature.
    // If one is missing, the buffer is still created, and GetPersistentData returns null for it.
    object.mbPersistent =
        desc.mbPersistent && desc.mUsage == GFXUsage::Dynamic && mpState->mAdapter.mbPersistentBuffers;
    // Zeroed, so a buffer made without initial data reads the same in every run.
    object.mData.assign(desc.mByteSize, 0);
    if (initialData != nullptr) {
        std::memcpy(object.mData.data(), initialData, desc.mByteSize);
    }
    return {mpState->Add(std::move(object))};
}

GFXTexture GFXDevice_Null::CreateTexture(const GFXTextureDesc& desc, const GFXSubresourceData* initialData) {
    CallScope scope(*mpState);
    // Fifteen mips are the full chain of the largest allowed size, from 16384 (2 to the power of
    // 14) down to 1. A format with no bytes per block has no layout to build and is refused here
    // too.
    if (desc.mWidth == 0 || desc.mHeight == 0 || desc.mWidth > 16384 || desc.mHeight > 16384 ||
        desc.mDepthOrSlices > 2048 || desc.mMipCount > 15 ||
        GFXGetFormatSize(desc.mFormat).mBytesPerBlock == 0) {
        return {};
    }
    Object object;
    object.mKind = Kind::Texture;
    object.mTexture = desc;
    // The layout comes first because it computes the mBytes that the cap test and the allocation
    // use.
    BuildSubresources(object);
    if (mpState->mMemoryCap != 0 && mpState->mAllocated + object.mBytes > mpState->mMemoryCap) {
        return {};
    }
    object.mData.assign(object.mBytes, 0);
    if (initialData != nullptr) {
        // The caller's array must have one entry per subresource, in the order BuildSubresources
        // lays them out. An entry with a null pointer leaves its subresource zeroed.
        for (size_t i = 0; i < object.mSubresources.size(); ++i) {
            const Subresource& sub = object.mSubresources[i];
            if (initialData[i].mpData != nullptr) {
                CopyRows(object.mData.data() + sub.mOffset, sub.mRowPitch, sub.mSlicePitch,
                         static_cast<const uint8_t*>(initialData[i].mpData), initialData[i].mRowPitch,
                         initialData[i].mSlicePitch, sub.mRowPitch, sub.mBlocksDown, sub.mDepth);
            }
        }
    }
    return {mpState->Add(std::move(object))};
}

GFXView GFXDevice_Null::CreateTextureView(GFXTexture texture, const GFXViewDesc& desc) {
    CallScope scope(*mpState);
    // A dead texture is a fault, while a mip range outside a live one just gives an empty handle.
    Object* target = scope.Require(texture.mValue, Kind::Texture, "CreateTextureView");
    if (target == nullptr) {
        return {};
    }
    const uint32_t mips = std::max(target->mTexture.mMipCount, 1u);
    // With 4 mips, a view from mip 2 may have a count of 2, as 2 + 2 = 4, but not of 3. An empty
    // range is refused as well.
    if (desc.mFirstMip >= mips || desc.mMipCount == 0 || desc.mFirstMip + desc.mMipCount > mips) {
        return {};
    }
    Object object;
    object.mKind = Kind::View;
    object.mViewOf = texture.mValue;
    object.mView = desc;
    return {mpState->Add(std::move(object))};
}

GFXView GFXDevice_Null::CreateBufferView(GFXBuffer buffer, const GFXViewDesc& desc) {
    CallScope scope(*mpState);
    // The buffer must be live; the description is stored as given, and GetViewDesc reads it back.
    if (scope.Require(buffer.mValue, Kind::Buffer, "CreateBufferView") == nullptr) {
        return {};
    }
    Object object;
    object.mKind = Kind::View;
    object.mViewOf = buffer.mValue;
    object.mView = desc;
    return {mpState->Add(std::move(object))};
}

namespace {
// Makes an object of which only the kind is remembered. That is enough to catch a handle that was
// released or is used as another kind. Such objects count no bytes, and the caller must already
// hold the lock.
template <typename Handle>
Handle AddPlain(GFXDevice_Null::State& state, Kind kind) {
    Object object;
    object.mKind = kind;
    return {state.Add(std::move(object))};
}
} // namespace

GFXSampler GFXDevice_Null::CreateSampler(const GFXSamplerDesc&) {
    CallScope scope(*mpState);
    return AddPlain<GFXSampler>(*mpState, Kind::Sampler);
}

GFXBlendState GFXDevice_Null::CreateBlendState(const GFXBlendDesc&) {
    CallScope scope(*mpState);
    return AddPlain<GFXBlendState>(*mpState, Kind::Blend);
}

GFXRasterState GFXDevice_Null::CreateRasterState(const GFXRasterDesc&) {
    CallScope scope(*mpState);
    return AddPlain<GFXRasterState>(*mpState, Kind::Raster);
}

GFXDepthState GFXDevice_Null::CreateDepthState(const GFXDepthDesc&) {
    CallScope scope(*mpState);
    return AddPlain<GFXDepthState>(*mpState, Kind::Depth);
}

GFXQuery GFXDevice_Null::CreateQuery() {
    CallScope scope(*mpState);
    return AddPlain<GFXQuery>(*mpState, Kind::Query);
}

// Timer queries behave as event queries here: nothing is timed.
GFXQuery GFXDevice_Null::CreateTimerQuery(bool) {
    CallScope scope(*mpState);
    return AddPlain<GFXQuery>(*mpState, Kind::Query);
}

GFXShader GFXDevice_Null::CreateShader(GFXShaderStage, const void* code, uint64_t size) {
    CallScope scope(*mpState);
    // The code is neither kept nor inspected, so any non-empty block of bytes makes a shader.
    if (code == nullptr || size == 0) {
        return {};
    }
    return AddPlain<GFXShader>(*mpState, Kind::Shader);
}

GFXInputLayout GFXDevice_Null::CreateInputLayout(const GFXInputElement* elements, uint32_t count,
                                                 GFXShader vertexShader) {
    CallScope scope(*mpState);
    // Null elements are accepted with a count of zero, for a shader without vertex input. The
    // shader has to be live at this moment only, since the layout keeps no link to it.
    if ((elements == nullptr && count != 0) ||
        scope.Require(vertexShader.mValue, Kind::Shader, "CreateInputLayout") == nullptr) {
        return {};
    }
    return AddPlain<GFXInputLayout>(*mpState, Kind::Layout);
}

namespace {
// Every Release overload: takes the lock, checks the handle names a live object of its kind
// that is neither the back buffer nor still bound, then frees it and its bytes.
void ReleaseObject(GFXDevice_Null::State& state, uint32_t id, Kind kind) {
    CallScope scope(state);
    // The empty handle is accepted quietly, so callers can release handles they never filled.
    if (id == 0) {
        return;
    }
    Object* object = scope.Require(id, kind, "Release");
    if (object == nullptr) {
        return;
    }
    if (object->mbBackBuffer) {
        scope.Fault("Release: the back buffer belongs to the swap chain");
        return;
    }
    // Bindings take no reference. If a bound object were freed, its slot would go on holding an id
    // that names nothing, so the caller has to unbind it first.
    if (state.IsBound(id)) {
        scope.Fault(Format("Release: %s %u is still bound", KindName(kind), id));
        return;
    }
    // The size is read before the erase, which destroys the object.
    state.mAllocated -= object->mBytes;
    state.mObjects.erase(id);
}
} // namespace

void GFXDevice_Null::Release(GFXBuffer buffer) {
    ReleaseObject(*mpState, buffer.mValue, Kind::Buffer);
}
void GFXDevice_Null::Release(GFXTexture texture) {
    ReleaseObject(*mpState, texture.mValue, Kind::Texture);
}
// Views are the one kind with a reference count. Each AddRef needs its own Release before the view
// can be freed.
void GFXDevice_Null::AddRef(GFXView view) {
    CallScope scope(*mpState);
    if (Object* object = scope.Require(view.mValue, Kind::View, "AddRef")) {
        ++object->mRefCount;
    }
}

void GFXDevice_Null::Release(GFXView view) {
    {
        // This scope ends before ReleaseObject is called, because that function takes the same
        // non-recursive lock.
        CallScope scope(*mpState);
        Object* object = view.mValue != 0 ? scope.Require(view.mValue, Kind::View, "Release") : nullptr;
        // The null case covers the empty handle, which is ignored, and a handle for which Require
        // has recorded a fault.
        if (object == nullptr || --object->mRefCount > 0) {
            return;
        }
        // Putting the reference back matters when ReleaseObject refuses, for a view that is still
        // bound: the view then keeps its last reference, and a later Release can free it.
        ++object->mRefCount; // the last reference: freed (and checked) below
    }
    ReleaseObject(*mpState, view.mValue, Kind::View);
}

// Zero for a handle that names no live view, without a fault.
int32_t GFXDevice_Null::GetViewRefCount(GFXView view) const {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    const Object* object = mpState->Find(view.mValue, Kind::View);
    return object != nullptr ? object->mRefCount : 0;
}
void GFXDevice_Null::Release(GFXSampler sampler) {
    ReleaseObject(*mpState, sampler.mValue, Kind::Sampler);
}
void GFXDevice_Null::Release(GFXBlendState state) {
    ReleaseObject(*mpState, state.mValue, Kind::Blend);
}
void GFXDevice_Null::Release(GFXRasterState state) {
    ReleaseObject(*mpState, state.mValue, Kind::Raster);
}
void GFXDevice_Null::Release(GFXDepthState state) {
    ReleaseObject(*mpState, state.mValue, Kind::Depth);
}
void GFXDevice_Null::Release(GFXQuery query) {
    ReleaseObject(*mpState, query.mValue, Kind::Query);
}
void GFXDevice_Null::Release(GFXShader shader) {
    ReleaseObject(*mpState, shader.mValue, Kind::Shader);
}
void GFXDevice_Null::Release(GFXInputLayout layout) {
    ReleaseObject(*mpState, layout.mValue, Kind::Layout);
}

// --- Swap chain ---

namespace {
bool MakeBackBuffer(GFXDevice_Null::State& state, CallScope& scope, uint32_t width, uint32_t height,
                    GFXFormat format) {
    // The size and both checks on the old back buffer come before anything is changed, so a
    // refused resize leaves the previous swap chain in use. The caller passes its own scope
    // because it already holds the lock.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        return false;
    }
    if (state.mBackBuffer != 0) {
        if (state.IsBound(state.mBackBuffer)) {
            scope.Fault("ResizeSwapChain: the back buffer is still bound");
            return false;
        }
        // Views of the old back buffer would dangle; a real device refuses the resize too.
        for (const auto& entry : state.mObjects) {
            if (entry.second.mKind == Kind::View && entry.second.mViewOf == state.mBackBuffer) {
                scope.Fault("ResizeSwapChain: a view of the back buffer is still alive");
                return false;
            }
        }
        // No bytes are given back, as the back buffer counted none. The replacement gets a new id,
        // so a handle to the old one no longer finds anything.
        state.mObjects.erase(state.mBackBuffer);
        state.mBackBuffer = 0;
    }
    Object object;
    object.mKind = Kind::Texture;
    object.mTexture.mFormat = format;
    object.mTexture.mWidth = width;
    object.mTexture.mHeight = height;
    object.mTexture.mBindFlags = eGFXBind_RenderTarget | eGFXBind_ShaderResource;
    BuildSubresources(object);
    // Has to come before mBytes is set to zero, since the allocation takes its size from it.
    object.mData.assign(object.mBytes, 0);
    // The swap chain's memory is the system's, not counted against the cap.
    object.mBytes = 0;
    object.mbBackBuffer = true;
    state.mBackBuffer = state.Add(std::move(object));
    state.mbSwapChain = true;
    return true;
}
} // namespace

// The first parameter is ignored, as there is nothing to show. With a swap chain already in place,
// this replaces the back buffer under the same rules as a resize.
bool GFXDevice_Null::CreateSwapChain(void*, uint32_t width, uint32_t height, GFXFormat format) {
    CallScope scope(*mpState);
    return MakeBackBuffer(*mpState, scope, width, height, format);
}

bool GFXDevice_Null::ResizeSwapChain(uint32_t width, uint32_t height) {
    CallScope scope(*mpState);
    if (!mpState->mbSwapChain) {
        return false;
    }
    // Read before MakeBackBuffer erases the old object. While mbSwapChain is set the id is in the
    // table, so the index operator does not insert an empty entry.
    const GFXFormat format = mpState->mObjects[mpState->mBackBuffer].mTexture.mFormat;
    return MakeBackBuffer(*mpState, scope, width, height, format);
}

void GFXDevice_Null::DestroySwapChain() {
    CallScope scope(*mpState);
    // Without a swap chain there is no back buffer to drop, and the call changes nothing.
    if (mpState->mBackBuffer != 0) {
        if (mpState->IsBound(mpState->mBackBuffer)) {
            scope.Fault("DestroySwapChain: the back buffer is still bound");
            return;
        }
        mpState->mObjects.erase(mpState->mBackBuffer);
    }
    mpState->mBackBuffer = 0;
    mpState->mbSwapChain = false;
}

// Gives the empty handle when there is no swap chain. A successful resize changes the handle, so
// callers must ask again after one.
GFXTexture GFXDevice_Null::GetBackBuffer() {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    return {mpState->mBackBuffer};
}

// --- Immediate context ---

// Every context call starts here: the guard is asked outside the lock, then the lock is
// taken and the call's line logged.
#define NULL_CONTEXT_CALL(name)                                                                              \
    const ContextGuard guard_ = mpState->mGuard.load(std::memory_order_acquire);                             \
    const bool allowed_ = guard_ == nullptr || guard_();                                                     \
    CallScope scope(*mpState);                                                                               \
    if (!allowed_) {                                                                                         \
        scope.Fault(std::string(name) + ": a context call without the device token");                        \
    } else if (mpState->mbSingleThreadContext) {                                                             \
        scope.MakeContextCurrent(name);                                                                      \
    }

// Logs one context call; the line is formatted only while the log is on (the lock is held).
#define NULL_LOG(...)                                                                                        \
    do {                                                                                                     \
        if (mpState->IsLogging()) {                                                                          \
            mpState->Log(Format(__VA_ARGS__));                                                               \
        }                                                                                                    \
    } while (false)

GFXDevice::PresentResult GFXDevice_Null::Present(uint32_t syncInterval) {
    NULL_CONTEXT_CALL("Present");
    NULL_LOG("Present %u", syncInterval);
    const PresentResult failure = mpState->mNextPresentFailure;
    // Reset before the test for a swap chain, so a planned failure is used up even by a Present
    // that fails because no chain exists. Failed presents do not raise mPresentCount.
    mpState->mNextPresentFailure = PresentResult::Shown;
    if (!mpState->mbSwapChain) {
        return PresentResult::Failed;
    }
    if (failure != PresentResult::Shown) {
        return failure;
    }
    ++mpState->mPresentCount;
    return PresentResult::Shown;
}

void GFXDevice_Null::SetRenderTargets(const GFXView* views, uint32_t count, GFXView depth) {
    NULL_CONTEXT_CALL("SetRenderTargets");
    // Slots at and beyond count stay zero, so each call replaces the whole set: binding one target
    // unbinds the others. A null array unbinds them all.
    uint32_t ids[kGFXMaxRenderTargets] = {};
    for (uint32_t i = 0; i < kGFXMaxRenderTargets && i < count; ++i) {
        ids[i] = views != nullptr ? views[i].mValue : 0;
    }
    // Built by hand because the number of ids varies. Targets 5 and 6 with depth 7 give
    // "SetRenderTargets 5 6 depth 7" when ids are logged as they are. The line is written before
    // the handles are checked, so a refused call also appears in the log.
    if (mpState->IsLogging()) {
        std::string line = "SetRenderTargets";
        for (uint32_t i = 0; i < kGFXMaxRenderTargets && i < count; ++i) {
            line += Format(" %u", mpState->LogId(ids[i]));
        }
        mpState->Log(line + Format(" depth %u", mpState->LogId(depth.mValue)));
    }
    // All handles are checked before any is stored, so a single bad one leaves the earlier targets
    // and depth view bound.
    for (uint32_t id : ids) {
        if (!scope.Bindable(id, Kind::View, "SetRenderTargets")) {
            return;
        }
    }
    if (!scope.Bindable(depth.mValue, Kind::View, "SetRenderTargets")) {
        return;
    }
    std::copy(ids, ids + kGFXMaxRenderTargets, mpState->mTargets);
    mpState->mDepthTarget = depth.mValue;
}

// The viewport reaches the log and nothing else, like the scissor and the topology, since nothing
// is rasterized.
void GFXDevice_Null::SetViewport(const GFXViewport& viewport) {
    NULL_CONTEXT_CALL("SetViewport");
    NULL_LOG("SetViewport %g %g %g %g %g %g", viewport.mX, viewport.mY, viewport.mWidth, viewport.mHeight,
             viewport.mMinDepth, viewport.mMaxDepth);
}

void GFXDevice_Null::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    NULL_CONTEXT_CALL("SetScissor");
    NULL_LOG("SetScissor %d %d %d %d", left, top, right, bottom);
}

void GFXDevice_Null::SetStates(GFXBlendState blend, GFXRasterState raster, GFXDepthState depth,
                               uint32_t stencilRef) {
    NULL_CONTEXT_CALL("SetStates");
    NULL_LOG("SetStates %u %u %u %u", mpState->LogId(blend.mValue), mpState->LogId(raster.mValue),
             mpState->LogId(depth.mValue), stencilRef);
    // All three states change or none does, and the first bad handle is the one reported. The
    // stencil reference is only logged.
    if (!scope.Bindable(blend.mValue, Kind::Blend, "SetStates") ||
        !scope.Bindable(raster.mValue, Kind::Raster, "SetStates") ||
        !scope.Bindable(depth.mValue, Kind::Depth, "SetStates")) {
        return;
    }
    mpState->mBlend = blend.mValue;
    mpState->mRaster = raster.mValue;
    mpState->mDepthState = depth.mValue;
}

void GFXDevice_Null::SetShader(GFXShaderStage stage, GFXShader shader) {
    NULL_CONTEXT_CALL("SetShader");
    NULL_LOG("SetShader %s %u", kStageNames[static_cast<int32_t>(stage)], mpState->LogId(shader.mValue));
    if (!scope.Bindable(shader.mValue, Kind::Shader, "SetShader")) {
        return;
    }
    // An empty shader gets here too and clears the stage, which has to happen before the old
    // shader can be released.
    mpState->mShaders[static_cast<int32_t>(stage)] = shader.mValue;
}

void GFXDevice_Null::SetConstantBuffer(GFXShaderStage stage, uint32_t slot, GFXBuffer buffer,
                                       uint32_t firstConstant, uint32_t constantCount) {
    NULL_CONTEXT_CALL("SetConstantBuffer");
    NULL_LOG("SetConstantBuffer %s %u %u %u %u", kStageNames[static_cast<int32_t>(stage)], slot,
             mpState->LogId(buffer.mValue), firstConstant, constantCount);
    // The tests of BindSlot are spelled out here because the constant range must be checked
    // between the handle test and the store.
    if (slot >= kConstantSlots) {
        scope.Fault("SetConstantBuffer: slot out of range");
        return;
    }
    if (!scope.Bindable(buffer.mValue, Kind::Buffer, "SetConstantBuffer")) {
        return;
    }
    // After Bindable, a null result can only mean the empty handle, which has no range to check.
    if (Object* object = mpState->Find(buffer.mValue, Kind::Buffer)) {
        // A constant is 16 bytes, and the sum is widened to 64 bits before it can wrap. Starting
        // at constant 16 with 16 constants needs (16 + 16) * 16 = 512 bytes.
        if ((static_cast<uint64_t>(firstConstant) + constantCount) * 16 > object->mBuffer.mByteSize) {
            scope.Fault("SetConstantBuffer: the range passes the buffer's end");
            return;
        }
    }
    mpState->mConstants[static_cast<int32_t>(stage)][slot] = buffer.mValue;
}

void GFXDevice_Null::SetShaderResource(GFXShaderStage stage, uint32_t slot, GFXView view) {
    NULL_CONTEXT_CALL("SetShaderResource");
    NULL_LOG("SetShaderResource %s %u %u", kStageNames[static_cast<int32_t>(stage)], slot,
             mpState->LogId(view.mValue));
    scope.BindSlot(mpState->mResources[static_cast<int32_t>(stage)], kStageSlots, slot, view.mValue,
                   Kind::View, "SetShaderResource");
}

void GFXDevice_Null::ClearShaderResources(GFXShaderStage stage, uint32_t count) {
    NULL_CONTEXT_CALL("ClearShaderResources");
    NULL_LOG("ClearShaderResources %s %u", kStageNames[static_cast<int32_t>(stage)], count);
    // A count of 128 is allowed and clears the whole stage. A smaller count clears slots 0 to
    // count - 1 and leaves the higher ones bound.
    if (count > kStageSlots) {
        scope.Fault("ClearShaderResources: slot out of range");
        return;
    }
    uint32_t* slots = mpState->mResources[static_cast<int32_t>(stage)];
    std::fill(slots, slots + count, 0u);
}

void GFXDevice_Null::SetUnorderedAccess(GFXShaderStage stage, uint32_t slot, GFXView view) {
    NULL_CONTEXT_CALL("SetUnorderedAccess");
    NULL_LOG("SetUnorderedAccess %s %u %u", kStageNames[static_cast<int32_t>(stage)], slot,
             mpState->LogId(view.mValue));
    // The table has a row for each stage so that the stage can index it directly, but only the
    // pixel and compute rows are ever filled.
    if (stage != GFXShaderStage::Pixel && stage != GFXShaderStage::Compute) {
        scope.Fault("SetUnorderedAccess: stage out of range");
        return;
    }
    scope.BindSlot(mpState->mUavs[static_cast<int32_t>(stage)], kUavSlots, slot, view.mValue, Kind::View,
                   "SetUnorderedAccess");
}

void GFXDevice_Null::SetSampler(GFXShaderStage stage, uint32_t slot, GFXSampler sampler) {
    NULL_CONTEXT_CALL("SetSampler");
    NULL_LOG("SetSampler %s %u %u", kStageNames[static_cast<int32_t>(stage)], slot,
             mpState->LogId(sampler.mValue));
    scope.BindSlot(mpState->mSamplers[static_cast<int32_t>(stage)], kSamplerSlots, slot, sampler.mValue,
                   Kind::Sampler, "SetSampler");
}

void GFXDevice_Null::SetInputLayout(GFXInputLayout layout) {
    NULL_CONTEXT_CALL("SetInputLayout");
    NULL_LOG("SetInputLayout %u", mpState->LogId(layout.mValue));
    if (!scope.Bindable(layout.mValue, Kind::Layout, "SetInputLayout")) {
        return;
    }
    mpState->mLayout = layout.mValue;
}

void GFXDevice_Null::SetVertexBuffer(uint32_t slot, GFXBuffer buffer, uint32_t stride, uint32_t offset) {
    NULL_CONTEXT_CALL("SetVertexBuffer");
    NULL_LOG("SetVertexBuffer %u %u %u %u", slot, mpState->LogId(buffer.mValue), stride, offset);
    // Stride and offset go to the log only; the id is all that IsBound needs to protect the buffer
    // from release.
    scope.BindSlot(mpState->mVertexBuffers, kVertexSlots, slot, buffer.mValue, Kind::Buffer,
                   "SetVertexBuffer");
}

void GFXDevice_Null::SetIndexBuffer(GFXBuffer buffer, bool b32Bit, uint32_t offset) {
    NULL_CONTEXT_CALL("SetIndexBuffer");
    NULL_LOG("SetIndexBuffer %u %d %u", mpState->LogId(buffer.mValue), b32Bit ? 32 : 16, offset);
    if (!scope.Bindable(buffer.mValue, Kind::Buffer, "SetIndexBuffer")) {
        return;
    }
    mpState->mIndexBuffer = buffer.mValue;
}

void GFXDevice_Null::SetTopology(GFXTopology topology) {
    NULL_CONTEXT_CALL("SetTopology");
    NULL_LOG("SetTopology %d", static_cast<int32_t>(topology));
}

// A draw is just its log line. The bindings are not examined, and no target's bytes change.
void GFXDevice_Null::Draw(uint32_t vertexCount, uint32_t firstVertex, uint32_t instanceCount) {
    NULL_CONTEXT_CALL("Draw");
    NULL_LOG("Draw %u %u %u", vertexCount, firstVertex, instanceCount);
}

void GFXDevice_Null::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex,
                                 uint32_t instanceCount) {
    NULL_CONTEXT_CALL("DrawIndexed");
    NULL_LOG("DrawIndexed %u %u %d %u", indexCount, firstIndex, baseVertex, instanceCount);
}

void GFXDevice_Null::DrawIndirect(GFXBuffer args, uint32_t byteOffset, bool bIndexed) {
    NULL_CONTEXT_CALL("DrawIndirect");
    // The arguments buffer must be live, but the arguments in it are not read. A fault here does
    // not stop the line from being logged.
    scope.Require(args.mValue, Kind::Buffer, "DrawIndirect");
    NULL_LOG("DrawIndirect %u %u %d", mpState->LogId(args.mValue), byteOffset, bIndexed ? 1 : 0);
}

void GFXDevice_Null::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
    NULL_CONTEXT_CALL("Dispatch");
    NULL_LOG("Dispatch %u %u %u", x, y, z);
}

void GFXDevice_Null::DispatchIndirect(GFXBuffer args, uint32_t byteOffset) {
    NULL_CONTEXT_CALL("DispatchIndirect");
    scope.Require(args.mValue, Kind::Buffer, "DispatchIndirect");
    NULL_LOG("DispatchIndirect %u %u", mpState->LogId(args.mValue), byteOffset);
}

bool GFXDevice_Null::Map(GFXBuffer buffer, GFXMapMode mode, GFXMapped& out) {
    NULL_CONTEXT_CALL("Map");
    NULL_LOG("Map buffer %u %d", mpState->LogId(buffer.mValue), static_cast<int32_t>(mode));
    Object* object = scope.Require(buffer.mValue, Kind::Buffer, "Map");
    if (object == nullptr) {
        return false;
    }
    // For buffers, Read and Write both need staging usage, and the remaining modes need dynamic
    // usage. A mismatch returns false without a fault, and so does a persistent buffer, whose
    // bytes are reached through GetPersistentData instead.
    const bool read = mode == GFXMapMode::Read || mode == GFXMapMode::Write;
    if ((read && object->mBuffer.mUsage != GFXUsage::Staging) ||
        (!read && object->mBuffer.mUsage != GFXUsage::Dynamic) || object->mbPersistent) {
        return false;
    }
    ++object->mMapCount;
    // This is the buffer's own memory and not a copy, so writes take effect at once, whatever the
    // mode, and the old contents are still there.
    out.mpData = object->mData.data();
    // A buffer is treated as one row. The pitch has 32 bits, so a buffer of 5 GiB reports
    // 4294967295.
    out.mRowPitch = static_cast<uint32_t>(std::min<uint64_t>(object->mBuffer.mByteSize, UINT32_MAX));
    out.mSlicePitch = out.mRowPitch;
    return true;
}

void* GFXDevice_Null::GetPersistentData(GFXBuffer buffer) {
    // Any thread: not a context call, so not logged (the log's order is the context's).
    if (!buffer) {
        return nullptr;
    }
    // A plain scope in place of NULL_CONTEXT_CALL, so neither the guard nor the context's thread
    // is tested.
    CallScope scope(*mpState);
    Object* object = scope.Require(buffer.mValue, Kind::Buffer, "GetPersistentData");
    // A live buffer without persistent mapping gives null and no fault, so a caller can test for
    // null and use Map instead.
    return object != nullptr && object->mbPersistent ? object->mData.data() : nullptr;
}

bool GFXDevice_Null::Map(GFXTexture texture, uint32_t subresource, GFXMapMode mode, GFXMapped& out) {
    NULL_CONTEXT_CALL("Map");
    NULL_LOG("Map texture %u %u %d", mpState->LogId(texture.mValue), subresource, static_cast<int32_t>(mode));
    Object* object = scope.Require(texture.mValue, Kind::Texture, "Map");
    // A dead texture has already been recorded as a fault by Require; a subresource out of range
    // just returns false.
    if (object == nullptr || subresource >= object->mSubresources.size()) {
        return false;
    }
    // Unlike the buffer overload, Write is not grouped with Read here. Reading needs staging
    // usage, while the other modes accept dynamic or staging.
    const bool read = mode == GFXMapMode::Read;
    if ((read && object->mTexture.mUsage != GFXUsage::Staging) ||
        (!read && object->mTexture.mUsage != GFXUsage::Dynamic &&
         object->mTexture.mUsage != GFXUsage::Staging)) {
        return false;
    }
    // One count serves the whole texture, so the matching Unmap uses its subresource number for
    // the log line only.
    ++object->mMapCount;
    const Subresource& sub = object->mSubresources[subresource];
    out.mpData = object->mData.data() + sub.mOffset;
    out.mRowPitch = sub.mRowPitch;
    out.mSlicePitch = sub.mSlicePitch;
    return true;
}

void GFXDevice_Null::Unmap(GFXBuffer buffer) {
    NULL_CONTEXT_CALL("Unmap");
    NULL_LOG("Unmap buffer %u", mpState->LogId(buffer.mValue));
    scope.Unmap(buffer.mValue, Kind::Buffer);
}

void GFXDevice_Null::Unmap(GFXTexture texture, uint32_t subresource) {
    NULL_CONTEXT_CALL("Unmap");
    NULL_LOG("Unmap texture %u %u", mpState->LogId(texture.mValue), subresource);
    scope.Unmap(texture.mValue, Kind::Texture);
}

void GFXDevice_Null::UpdateBuffer(GFXBuffer buffer, uint64_t byteOffset, const void* data,
                                  uint64_t byteSize) {
    NULL_CONTEXT_CALL("UpdateBuffer");
    NULL_LOG("UpdateBuffer %u %llu %llu", mpState->LogId(buffer.mValue),
             static_cast<unsigned long long>(byteOffset), static_cast<unsigned long long>(byteSize));
    Object* object = scope.Require(buffer.mValue, Kind::Buffer, "UpdateBuffer");
    if (object == nullptr) {
        return;
    }
    // The second test subtracts instead of adding, so a huge size cannot wrap past it; the first
    // test keeps the subtraction valid. In 256 bytes, offset 200 leaves 56, so a size of 56 passes
    // and 57 faults.
    if (byteOffset > object->mData.size() || byteSize > object->mData.size() - byteOffset ||
        (data == nullptr && byteSize != 0)) {
        scope.Fault("UpdateBuffer: the range passes the buffer's end");
        return;
    }
    // An empty update may come with null data, which must not be passed to memcpy even for zero
    // bytes.
    if (byteSize != 0) {
        std::memcpy(object->mData.data() + byteOffset, data, byteSize);
    }
}

void GFXDevice_Null::UpdateTexture(GFXTexture texture, uint32_t subresource, const GFXBox* box,
                                   const GFXSubresourceData& data) {
    NULL_CONTEXT_CALL("UpdateTexture");
    NULL_LOG("UpdateTexture %u %u", mpState->LogId(texture.mValue), subresource);
    Object* object = scope.Require(texture.mValue, Kind::Texture, "UpdateTexture");
    if (object == nullptr) {
        return;
    }
    if (subresource >= object->mSubresources.size() || data.mpData == nullptr) {
        scope.Fault("UpdateTexture: no such subresource");
        return;
    }
    const Subresource& sub = object->mSubresources[subresource];
    const GFXFormatSize size = GFXGetFormatSize(object->mTexture.mFormat);
    // The default region, rounded up to whole blocks so that it covers small mips: a 2 by 2 mip in
    // 4 by 4 blocks becomes a box of 4 by 4.
    GFXBox whole{0,         0, 0, sub.mBlocksAcross * size.mBlockWidth, sub.mBlocksDown * size.mBlockHeight,
                 sub.mDepth};
    const GFXBox& region = box != nullptr ? *box : whole;
    // Converts texels to blocks, with near edges rounded down and far edges up, so a block that is
    // touched is written whole. In blocks of 4, texels 4 to 10 become blocks 1 to (10 + 3) / 4 =
    // 3, which is two blocks.
    const uint32_t left = region.mLeft / size.mBlockWidth;
    const uint32_t top = region.mTop / size.mBlockHeight;
    const uint32_t right = (region.mRight + size.mBlockWidth - 1) / size.mBlockWidth;
    const uint32_t bottom = (region.mBottom + size.mBlockHeight - 1) / size.mBlockHeight;
    // Empty and reversed boxes are rejected along with those that pass the end, so the differences
    // taken below cannot wrap.
    if (left >= right || top >= bottom || region.mFront >= region.mBack || right > sub.mBlocksAcross ||
        bottom > sub.mBlocksDown || region.mBack > sub.mDepth) {
        scope.Fault("UpdateTexture: the box lies outside the subresource");
        return;
    }
    // Only the destination is moved to the box's corner. The caller's data begins at that corner,
    // so its pointer is used as it is.
    uint8_t* destination =
        object->mData.data() + sub.mOffset + static_cast<uint64_t>(region.mFront) * sub.mSlicePitch +
        static_cast<uint64_t>(top) * sub.mRowPitch + static_cast<uint64_t>(left) * size.mBytesPerBlock;
    CopyRows(destination, sub.mRowPitch, sub.mSlicePitch, static_cast<const uint8_t*>(data.mpData),
             data.mRowPitch, data.mSlicePitch, (right - left) * size.mBytesPerBlock, bottom - top,
             region.mBack - region.mFront);
}

void GFXDevice_Null::CopyBuffer(GFXBuffer destination, GFXBuffer source) {
    NULL_CONTEXT_CALL("CopyBuffer");
    NULL_LOG("CopyBuffer %u %u", mpState->LogId(destination.mValue), mpState->LogId(source.mValue));
    Object* to = scope.Require(destination.mValue, Kind::Buffer, "CopyBuffer");
    Object* from = scope.Require(source.mValue, Kind::Buffer, "CopyBuffer");
    if (to == nullptr || from == nullptr) {
        return;
    }
    // The sizes must match because the whole contents are replaced, which also keeps mData in step
    // with the bytes counted for the destination.
    if (to == from || to->mData.size() != from->mData.size()) {
        scope.Fault("CopyBuffer: the buffers differ in size or are one");
        return;
    }
    to->mData = from->mData;
}

void GFXDevice_Null::CopyTexture(GFXTexture destination, GFXTexture source) {
    NULL_CONTEXT_CALL("CopyTexture");
    NULL_LOG("CopyTexture %u %u", mpState->LogId(destination.mValue), mpState->LogId(source.mValue));
    Object* to = scope.Require(destination.mValue, Kind::Texture, "CopyTexture");
    Object* from = scope.Require(source.mValue, Kind::Texture, "CopyTexture");
    if (to == nullptr || from == nullptr) {
        return;
    }
    if (to == from || to->mData.size() != from->mData.size()) {
        scope.Fault("CopyTexture: the textures differ in layout or are one");
        return;
    }
    to->mData = from->mData;
}

void GFXDevice_Null::CopyTextureRegion(GFXTexture destination, uint32_t destinationSubresource, uint32_t x,
                                       uint32_t y, uint32_t z, GFXTexture source, uint32_t sourceSubresource,
                                       const GFXBox* box) {
    NULL_CONTEXT_CALL("CopyTextureRegion");
    NULL_LOG("CopyTextureRegion %u %u %u %u %u %u %u", mpState->LogId(destination.mValue),
             destinationSubresource, x, y, z, mpState->LogId(source.mValue), sourceSubresource);
    Object* to = scope.Require(destination.mValue, Kind::Texture, "CopyTextureRegion");
    Object* from = scope.Require(source.mValue, Kind::Texture, "CopyTextureRegion");
    if (to == nullptr || from == nullptr) {
        return;
    }
    const GFXFormatSize size = GFXGetFormatSize(from->mTexture.mFormat);
    // The two formats may differ as long as their blocks have the same number of bytes, since
    // blocks are moved as raw bytes without conversion.
    if (destinationSubresource >= to->mSubresources.size() ||
        sourceSubresource >= from->mSubresources.size() ||
        GFXGetFormatSize(to->mTexture.mFormat).mBytesPerBlock != size.mBytesPerBlock) {
        scope.Fault("CopyTextureRegion: no such subresource or the formats differ in size");
        return;
    }
    const Subresource& in = from->mSubresources[sourceSubresource];
    const Subresource& out = to->mSubresources[destinationSubresource];
    GFXBox whole{0, 0, 0, in.mBlocksAcross * size.mBlockWidth, in.mBlocksDown * size.mBlockHeight, in.mDepth};
    const GFXBox& region = box != nullptr ? *box : whole;
    const uint32_t left = region.mLeft / size.mBlockWidth;
    const uint32_t top = region.mTop / size.mBlockHeight;
    const uint32_t right = (region.mRight + size.mBlockWidth - 1) / size.mBlockWidth;
    const uint32_t bottom = (region.mBottom + size.mBlockHeight - 1) / size.mBlockHeight;
    const uint32_t toX = x / size.mBlockWidth;
    const uint32_t toY = y / size.mBlockHeight;
    // The region must fit at both ends. Three blocks placed at block 6 need 9 across, so a
    // destination 8 blocks wide is a fault.
    if (left >= right || top >= bottom || region.mFront >= region.mBack || right > in.mBlocksAcross ||
        bottom > in.mBlocksDown || region.mBack > in.mDepth || toX + (right - left) > out.mBlocksAcross ||
        toY + (bottom - top) > out.mBlocksDown || z + (region.mBack - region.mFront) > out.mDepth) {
        scope.Fault("CopyTextureRegion: the region lies outside a subresource");
        return;
    }
    // The source subresource is copied aside first, because source and destination may be the same
    // one with overlapping regions, which the memcpy in CopyRows does not allow.
    std::vector<uint8_t> staging(
        from->mData.begin() + static_cast<int64_t>(in.mOffset),
        from->mData.begin() +
            static_cast<int64_t>(in.mOffset + static_cast<uint64_t>(in.mSlicePitch) * in.mDepth));
    // The staging copy starts at the subresource, so in.mOffset is not added here, while the
    // destination address below does add its own offset.
    const uint8_t* sourceBytes = staging.data() + static_cast<uint64_t>(region.mFront) * in.mSlicePitch +
                                 static_cast<uint64_t>(top) * in.mRowPitch +
                                 static_cast<uint64_t>(left) * size.mBytesPerBlock;
    uint8_t* destinationBytes = to->mData.data() + out.mOffset + static_cast<uint64_t>(z) * out.mSlicePitch +
                                static_cast<uint64_t>(toY) * out.mRowPitch +
                                static_cast<uint64_t>(toX) * size.mBytesPerBlock;
    CopyRows(destinationBytes, out.mRowPitch, out.mSlicePitch, sourceBytes, in.mRowPitch, in.mSlicePitch,
             (right - left) * size.mBytesPerBlock, bottom - top, region.mBack - region.mFront);
}

void GFXDevice_Null::ClearRenderTarget(GFXView view, const float color[4], const GFXBox* region) {
    NULL_CONTEXT_CALL("ClearRenderTarget");
    // The region changes only the wording of the line. The texture's bytes stay as they were, and
    // the view merely has to be live.
    if (region != nullptr) {
        NULL_LOG("ClearRenderTarget %u %g %g %g %g region %u %u %u %u", mpState->LogId(view.mValue), color[0],
                 color[1], color[2], color[3], region->mLeft, region->mTop, region->mRight, region->mBottom);
    } else {
        NULL_LOG("ClearRenderTarget %u %g %g %g %g", mpState->LogId(view.mValue), color[0], color[1],
                 color[2], color[3]);
    }
    scope.Require(view.mValue, Kind::View, "ClearRenderTarget");
}

void GFXDevice_Null::ClearDepthStencil(GFXView view, uint32_t flags, float depth, uint8_t stencil,
                                       const GFXBox* region) {
    NULL_CONTEXT_CALL("ClearDepthStencil");
    if (region != nullptr) {
        NULL_LOG("ClearDepthStencil %u %u %g %u region %u %u %u %u", mpState->LogId(view.mValue), flags,
                 depth, stencil, region->mLeft, region->mTop, region->mRight, region->mBottom);
    } else {
        NULL_LOG("ClearDepthStencil %u %u %g %u", mpState->LogId(view.mValue), flags, depth, stencil);
    }
    // As for a colour clear, the values are not stored anywhere but in the log.
    scope.Require(view.mValue, Kind::View, "ClearDepthStencil");
}

void GFXDevice_Null::BeginPass(const char* name) {
    NULL_CONTEXT_CALL("BeginPass");
    if (mpState->IsLogging()) {
        // Built as a string because the name has no length limit, and Format would cut it.
        std::string line = "Pass ";
        for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c) {
            // Control characters, a newline among them, become question marks, so one call stays
            // one log line. The cast keeps bytes above 0x7F from looking negative, so UTF-8 names
            // pass unchanged.
            line += static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c;
        }
        mpState->Log(std::move(line));
    }
}

// Not matched against BeginPass; only the order of the log lines shows which passes are nested.
void GFXDevice_Null::EndPass() {
    NULL_CONTEXT_CALL("EndPass");
    NULL_LOG("End Pass");
}

void GFXDevice_Null::EndQuery(GFXQuery query) {
    NULL_CONTEXT_CALL("EndQuery");
    NULL_LOG("EndQuery %u", mpState->LogId(query.mValue));
    if (Object* object = scope.Require(query.mValue, Kind::Query, "EndQuery")) {
        object->mbEnded = true;
        // Ending a query again restarts it. With automatic completion off, a query that was done
        // becomes not ready until the next CompleteQueries.
        object->mbDone = mpState->mbAutoCompleteQueries;
    }
}

GFXQueryResult GFXDevice_Null::GetQueryResult(GFXQuery query, bool flush) {
    NULL_CONTEXT_CALL("GetQueryResult");
    NULL_LOG("GetQueryResult %u %d", mpState->LogId(query.mValue), flush ? 1 : 0);
    Object* object = scope.Require(query.mValue, Kind::Query, "GetQueryResult");
    if (object == nullptr) {
        return GFXQueryResult::Failed;
    }
    // A query that was not ended is reported as not ready, just like one still waiting. The flush
    // request is logged and does not complete anything.
    return object->mbDone ? GFXQueryResult::Done : GFXQueryResult::NotReady;
}

void GFXDevice_Null::Flush() {
    NULL_CONTEXT_CALL("Flush");
    NULL_LOG("Flush");
}

std::unique_ptr<GFXDevice> PlatformCreateGraphicsDevice() {
    auto device = std::make_unique<GFXDevice_Null>();
    // A device constructed directly keeps its log lines. This one starts with the log off, so a
    // long run does not gather a string for each context call.
    device->SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
    return device;
}
