// K4EffectCache: the one store of every shader program the renderer can use. An effect is one
// effect type specialised by its static features, a quality level and a material key; a
// program is one dynamic-feature variant of an effect, made of passes that name the shaders
// they run. Descriptions come only from shader packages; device objects are made on demand by
// creation jobs and released again when a program has not been used for 600 frames.
//
// Invariants: entries (effects, programs, shaders, key entries, pass arrays, interned layouts)
// come from the cache's own heap and are never freed one by one; an effect is found under its
// canonical static key and under every requested key that resolved to it; a program is in
// exactly the list of its state (none while it is -1), and the list of state 6 runs from the
// least to the most recently listed program (see mListedFrame); the preload generation is
// never 0.
//
// Kept programs: a draw source may keep the program a lookup gave it in a
// K4EffectCacheProgramSlot; while that program stays ready the next lookup with the slot
// only stamps its last-used frame (atomic, no lock) and does not move it in the ready list.
// Update moves such a program to the tail when it meets it at the head, so eviction still
// releases only programs whose last use is 600 frames old. The slot lookup stamps before it
// reads the state and eviction unlists before it reads the last use again, so a program a
// slot lookup answers as ready is never released under it.
//
// Lifetime: Create at the effect system's start-up, Destroy at its shut-down (after every job
// of the cache has finished). Threads: lookups come from the main thread and from jobs;
// creation jobs run on workers; Update and the vertex states belong to the render thread. The
// heap lock is innermost; the effect-table lock guards the table, the effect list and the
// counts; the program lock guards the program lists, states, attempt counts, preload fields,
// flags, requests and the shaders' creation fields; the layout lock guards the layouts.
#pragma once

#include "Core/Job/JobHandle.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/K4EffectCacheProgramSlot.h"
#include "Render/Effects/VertexFormats.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DataStream;
class EffectProgram;
class EffectShader;
class GFXDevice;
class K4EffectCache;
class K4GFXBuffer;
class K4GFXVertexState;
class ResourceConcreteLocation;

// The key of an effect besides its type. Quality -1 in a lookup means the current level.
struct K4EffectKey {
    uint32_t mStaticKey[2] = {};
    int32_t mQuality = -1;
    uint64_t mMaterialKey = 0;
};

struct K4EffectCacheProgramKey;

struct K4EffectCacheEffect {
    K4EffectCacheEffect* mpNext = nullptr;
    uint32_t mStaticKey[2] = {};
    int32_t mQuality = 0;
    uint64_t mMaterialKey = 0;
    uint16_t mEffectType = 0;
    // One of 2, 11, 37, 67, 131.
    uint16_t mBucketCount = 0;
    // Bucket heads: written under the program lock, read without it (entries are published
    // complete and never removed).
    std::atomic<K4EffectCacheProgramKey*>* mpBuckets = nullptr;
    // ~0 / bucket count + 1: the bucket of a key is (key x this, times the count) >> 64, the
    // remainder without a division (exact for every 32-bit key).
    uint64_t mBucketMagic = 0;
    uint32_t BucketOf(uint32_t key) const {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(mBucketMagic * key) * mBucketCount) >>
                                     64);
    }
};

// A shader of a package: its record, its device object once made, and the number of program
// creations holding it (the device object is released with the last).
struct K4EffectCacheShader {
    K4EffectCacheShader* mpNext = nullptr;
    K4EffectCacheShader* mpPrev = nullptr;
    // Program lock.
    EffectShader* mpPlatformShader = nullptr;
    uint32_t mMask[5] = {};
    uint32_t mKind = 0;
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
    // The package the bytecode is read from.
    Ptr<DataStream> mpPackage;
    std::atomic<int32_t> mRefCount{0};
    // Program lock.
    JobHandleBase mJob;
};

// Graphics passes use mpShaders as vertex, pixel, geometry and their render state; compute
// passes use mpShaders[0] and the group size, and have no device program.
struct K4EffectCachePass {
    uint32_t mMask[5] = {};
    K4EffectCacheShader* mpShaders[3] = {};
    EffectProgram* mpPlatformProgram = nullptr;
    uint32_t mRenderState[3] = {};
    uint32_t mRenderStateMask[3] = {};
    uint32_t mGroupSize[3] = {};
};

struct K4EffectCacheSamplerOverride {
    uint32_t mTextureIndex = 0;
    uint32_t mValue = 0;
    uint32_t mMask = 0;
};

// Program states; 0, 2 and 3 are reserved and never entered.
enum K4EffectProgramState : int8_t {
    eEffectProgram_Unlisted = -1,
    eEffectProgram_Failed = 1,
    eEffectProgram_Creating = 4,
    eEffectProgram_Idle = 5,
    eEffectProgram_Ready = 6,
};

// Who waits for a program's creation: the users (atomic) and the current creation job, as a
// frame's counter wait reads them, with the result of the last finished creation (-1 while
// one runs).
struct K4EffectCacheJobOwner {
    RenderJobCounter mCounter;
    std::atomic<int32_t> mResult{0};
};

class K4EffectCacheProgram {
public:
    static constexpr uint16_t kFlagShadersHeld = 0x2;

    K4EffectCacheJobOwner mJobOwner;
    K4EffectCacheProgram* mpPrev = nullptr;
    K4EffectCacheProgram* mpNext = nullptr;
    Ptr<DataStream> mpPackage;
    K4EffectCacheEffect* mpEffect = nullptr;
    uint32_t mDynamicKey = 0;
    uint32_t mMask[5] = {};
    K4EffectCachePass* mpPasses = nullptr;
    K4EffectCacheSamplerOverride* mpOverrides = nullptr;
    // The frame of the last lookup that found the program; stored without a lock (a kept
    // program's lookup), read by Update under the program lock.
    std::atomic<uint32_t> mLastUsedFrame{0};
    // Program lock. The frame the program was last put at the tail of the ready list: the
    // later of its last use and the previous tail's, so the list runs in non-decreasing order.
    uint32_t mListedFrame = 0;
    // The program's number within its cache, from 1 in load order: draws sort by it, so the
    // order is the same from run to run (an address would change it).
    uint32_t mId = 0;
    std::atomic<uint16_t> mPreloadGeneration{0};
    uint16_t mFlags = 0;
    std::atomic<int8_t> mState{eEffectProgram_Unlisted};
    uint8_t mPassCount = 0;
    uint8_t mOverrideCount = 0;
    uint8_t mAttempts = 0;

    bool IsCompute() const;
    // May be read without the program lock (a draw reads the program it holds).
    int8_t GetState() const { return mState.load(std::memory_order_acquire); }
};

struct K4EffectCacheProgramKey {
    K4EffectCacheProgramKey* mpNext = nullptr;
    K4EffectCacheProgram* mpProgram = nullptr;
    uint32_t mDynamicKey = 0;
};

struct K4EffectCacheEffectKey {
    K4EffectCacheEffectKey* mpNext = nullptr;
    K4EffectCacheEffect* mpEffect = nullptr;
    uint32_t mStaticKey[2] = {};
};

// Figures of GetStats: programs pending creation, programs ready or being made, vertex-state
// entries, and -1.
struct K4EffectCacheStats {
    int32_t mPending = 0;
    int32_t mReadyOrCreating = 0;
    int32_t mVertexStates = 0;
    int32_t mReserved = -1;
};

// Names of the results of a draw with a program; "" for any other code.
const char* K4EffectDrawResultName(int32_t code);

class K4EffectCache {
public:
    static constexpr uint32_t kEffectBuckets = 64567;
    static constexpr uint64_t kHeapPageSize = 0x40000;
    static constexpr int32_t kStateCount = 7;
    static constexpr uint32_t kEvictionAge = 600;
    static constexpr int32_t kMaxAttempts = 3;

    // --- The global cache ---
    static void Create();
    static void Destroy();
    static K4EffectCache* Get();
    static bool IsLoaded();
    // Finds the packages through the master resource location and reads those not read yet.
    static void LoadPackages();
    static void ReloadPackages();
    // The names of the packages read so far.
    static std::vector<Symbol> GetLoadedPackages();
    // Where the cache's creation jobs make device objects and where the game time comes from
    // (the effect system installs both; tests may too).
    static void SetDevice(GFXDevice* device);
    using TimeSource = float (*)();
    static void SetTimeSource(TimeSource source);
    static GFXDevice* GetDevice();
    // The game time of the installed source (0 without one).
    static float GetGameTime();

    // --- Packages ---

    // Reads one package stream (a container) into the cache; true when it was accepted. A
    // rejected package adds nothing.
    bool LoadPackage(const Ptr<DataStream>& stream);
    // Reads the named packages in order of priority, skipping those read before.
    // A package found: its stream, or the location that opens it when it is read.
    struct PackageFile {
        Symbol mName;
        int32_t mPriority = -1;
        Ptr<DataStream> mpStream;
        ResourceConcreteLocation* mpLocation = nullptr;
    };
    void LoadPackageFiles(std::vector<PackageFile>& packages);

    // --- Lookups ---
    K4EffectCacheEffect* GetEffect(uint32_t effectType, const uint32_t staticKey[2], uint64_t materialKey,
                                   int32_t quality);
    K4EffectCacheEffect* FindEffect(uint32_t effectType, const K4EffectKey& key);
    K4EffectCacheProgram* FindProgram(K4EffectCacheEffect* effect, uint32_t dynamicKey, bool preload);
    K4EffectCacheProgram* GetProgram(GFXFrameContext* frame, uint32_t frameNumber,
                                     K4EffectCacheEffect* effect, uint32_t dynamicKey, const char* name);
    // The same, answered from slot while it keeps the ready program of effect and dynamicKey;
    // otherwise looked up as above and kept in slot.
    K4EffectCacheProgram* GetProgram(GFXFrameContext* frame, uint32_t frameNumber,
                                     K4EffectCacheEffect* effect, uint32_t dynamicKey, const char* name,
                                     K4EffectCacheProgramSlot& slot);
    K4EffectCacheProgram* GetDefaultProgram(GFXFrameContext* frame, uint32_t frameNumber, uint32_t effectType,
                                            const char* name);
    K4EffectCacheProgram* GetProgramForFeatures(GFXFrameContext* frame, uint32_t frameNumber,
                                                uint32_t effectType, const uint32_t staticKey[2],
                                                uint32_t dynamicKey, int32_t quality, const char* name);
    // features: bits 0 to 83 (static 0 to 53, dynamic 54 to 83). False when the effect has no
    // such program. outProgram, when given, receives the program, for WaitForProgram: its
    // outcome is published just after the creation job completes.
    bool PreloadProgram(uint32_t effectType, const uint32_t features[3], uint64_t materialKey,
                        const char* name, float orderTime, int32_t priority, JobHandleBase* outHandle,
                        K4EffectCacheProgram** outProgram = nullptr);
    bool PreloadProgramAtCurrentTime(uint32_t effectType, const uint32_t features[3], uint64_t materialKey,
                                     JobHandleBase* outHandle);
    void BeginPreload();
    void EndPreload();
    uint16_t GetPreloadGeneration() const { return mPreloadGeneration; }
    bool IsPreloading() const { return mbPreloading; }

    bool GetProgramInfo(K4EffectCacheProgram* program, uint32_t outMask[5], int32_t* outPassCount);
    struct PassInfo {
        uint32_t mMask[5] = {};
        uint32_t mGroupSize[3] = {};
    };
    bool GetPassInfo(K4EffectCacheProgram* program, int32_t pass, PassInfo& out);
    int32_t GetProgramName(K4EffectCacheProgram* program, char* buffer, int32_t capacity);
    // Waits for the program's creation; returns its last result.
    int32_t WaitForProgram(K4EffectCacheProgram* program);
    void GetStats(K4EffectCacheStats& out);
    // Waits for every creation job of the cache.
    void WaitForPendingJobs();

    // --- Creation ---
    JobHandleBase RequestCreate(GFXFrameContext* frame, K4EffectCacheProgram* program, float orderTime,
                                int32_t priority, const char* name);
    // A frame's follow-up once the program's jobs finished: restarts a failed creation while
    // fewer than three attempts failed. True when a creation runs again.
    bool Resubmit(K4EffectCacheProgram* program);

    // --- Per-frame maintenance and release (render thread) ---
    void Update(uint32_t frame, uint32_t vertexStateFrame, uint32_t count);
    void ReleaseAllPrograms();

    // --- Vertex layouts and device vertex states (render thread) ---
    const GFXPlatformVertexLayout* InternVertexLayout(const GFXPlatformVertexLayout& layout);
    // The device vertex state (input layout and bound buffers) that fits a pass's vertex
    // shader, a vertex state and one of its index buffers, marked used in frame; null when the
    // pass has no vertex shader or none can be made (nothing is kept then, so the next draw
    // tries again).
    const GFXVertexStateRecord* GetVertexState(const EffectProgram* program, K4GFXVertexState* vertexState,
                                               uint32_t indexBuffer, uint32_t vertexOffset, uint32_t frame);
    // The same on the global cache, in the form draw execution takes as its source.
    static const GFXVertexStateRecord* LookupVertexState(const EffectProgram* program,
                                                         K4GFXVertexState* vertexState, uint32_t indexBuffer,
                                                         uint32_t vertexOffset, uint32_t frame);
    // Makes ahead of the first draw the device vertex state of every pass of a program, found as
    // a preload finds it (features: bits 0 to 83, at the current quality), for vertexState with
    // one of its index buffers. Returns the entries made or found; 0 when the effect has no
    // such program, and 0 with missing raised by one at the first pass whose device program is
    // not made yet (a compute program has no vertex state: 0, nothing raised).
    int32_t PrepareVertexStates(uint32_t effectType, const uint32_t features[3], uint64_t materialKey,
                                K4GFXVertexState* vertexState, uint32_t indexBuffer, uint32_t vertexOffset,
                                int32_t& missing, uint32_t frame);
    // Drops every entry made for a vertex state (its release) or for a vertex shader.
    void ReleaseVertexStates(const K4GFXVertexState* vertexState);
    void ReleaseVertexStatesForShader(const EffectShader* shader);
    // The vertex states' release hook (installed while a cache exists).
    static void OnVertexStateReleased(const K4GFXVertexState* vertexState);
    // The entries' count; any thread (taken under the entries' lock).
    int32_t GetVertexStateCount();
    // A device vertex buffer holding at least count copies of the size-byte element, bound in
    // place of a constant element where the device cannot bind stride 0 (capability 15): the
    // first buffer of the same element (ascending capacity) holding count, else a new one of
    // count x 3 / 2 elements rounded up to a multiple of 8192. Null when none can be made.
    // Buffers live until the cache's destruction. Any thread.
    GFXBuffer GetZeroStrideBuffer(uint32_t count, uint32_t size, const void* element);
    static constexpr uint32_t kZeroStrideGranule = 8192;
    // The zero-stride buffers made, ascending capacity (tests, diagnostics).
    std::vector<uint32_t> GetZeroStrideCapacities();
    static constexpr uint32_t kVertexStateSweepThreshold = 512;
    static constexpr uint32_t kVertexStateSweepCount = 32;
    static constexpr uint32_t kVertexStateAge = 120;

    // --- Diagnostics ---
    int32_t GetEffectCount() const { return mEffectCount; }
    int32_t GetEffectKeyCount() const { return mEffectKeyCount; }
    int32_t GetShaderCount() const { return mShaderCount; }
    int32_t GetProgramCount(int32_t state) const;
    // The programs of a state's list, head first (under the program lock).
    std::vector<K4EffectCacheProgram*> GetPrograms(int32_t state);
    uint64_t GetHeapBytes() const { return mHeapBytes; }
    // The status listing, with its lines (names matching filter, or all for an empty one).
    std::vector<std::string> PrintStatus(const char* filter);
    // Validating builds: checks the invariants above that the cache's tables show (each key
    // entry in the bucket of its key, each effect under its canonical key, the counts, the
    // program lists and the ready list's order, the preload generation), taking the
    // effect-table lock and then the program lock, one at a time. Any thread holding neither.
    void Validate() const;

    // The key hash of an effect (FNV-1 over type, type >> 8, quality, material key and the
    // static words, bytes most significant first).
    static uint32_t HashEffectKey(uint32_t effectType, int32_t quality, uint64_t materialKey,
                                  const uint32_t staticKey[2]);
    static uint16_t BucketCountForFeatures(int32_t dynamicFeatureCount);

private:
    friend class K4EffectCacheCreateShaderJob;
    friend class K4EffectCacheCreateProgramJob;
    struct List {
        K4EffectCacheProgram* mpHead = nullptr;
        K4EffectCacheProgram* mpTail = nullptr;
        int32_t mCount = 0;
    };

    K4EffectCache();
    ~K4EffectCache();
    static std::vector<Symbol>& LoadedPackageList();

    void* HeapAlloc(uint64_t size, uint64_t alignment);
    template <class T>
    T* HeapNew();
    K4EffectCacheEffect* FindOrAddEffect(uint32_t effectType, const uint32_t staticKey[2], int32_t quality,
                                         uint64_t materialKey);
    K4EffectCacheEffect* FindInBucket(uint32_t effectType, const uint32_t staticKey[2], int32_t quality,
                                      uint64_t materialKey);
    // Files the effect under the static key; false when the key entry's memory ran out.
    bool EnterEffect(K4EffectCacheEffect* effect, const uint32_t staticKey[2]);
    static K4EffectCacheProgram* FindInProgramBuckets(K4EffectCacheEffect* effect, uint32_t dynamicKey);
    void EnterProgram(K4EffectCacheEffect* effect, K4EffectCacheProgram* program, uint32_t dynamicKey);
    void Unlink(K4EffectCacheProgram* program);
    // Appends to the list of state; a ready program is listed at the later of its last use and
    // the previous tail's listed frame.
    void Append(K4EffectCacheProgram* program, int8_t state);
    // FindProgram; with usedFrame, the found program's last-used frame becomes *usedFrame
    // before it moves to the tail of the ready list.
    K4EffectCacheProgram* LookUpProgram(K4EffectCacheEffect* effect, uint32_t dynamicKey, bool preload,
                                        const uint32_t* usedFrame);

    // Creation (program lock held by the caller where noted).
    JobHandleBase StartCreation(K4EffectCacheProgram* program, float orderTime, int32_t priority);
    JobHandleBase RequestShader(K4EffectCacheProgram* program, K4EffectCacheShader* shader, float orderTime,
                                int32_t priority);
    void ReleaseProgramObjects(K4EffectCacheProgram* program);
    void ReleaseShaderReference(K4EffectCacheShader* shader);
    void RegisterWithFrame(GFXFrameContext* frame, K4EffectCacheProgram* program);
    // Completion of a program's creation job: publishes its state and result.
    static Job* OnCreationComplete(void* program, int32_t result);
    static bool ResubmitCallback(RenderJobCounter* counter, void* program);

    LinearHeap mHeap{kHeapPageSize};
    uint64_t mHeapBytes = 0;
    // Programs made so far; the last one's id.
    std::atomic<uint32_t> mProgramCount{0};
    // Bucket heads: written under the effect-table lock, read without it on a hit (entries are
    // published complete and never removed).
    std::unique_ptr<std::atomic<K4EffectCacheEffectKey*>[]> mpEffectTable;
    // A direct-mapped look-aside in front of the table, indexed by a cheap mix of the key: a
    // slot holds the last key entry found there (entries are immutable and never freed, so a
    // slot is read and overwritten without a lock). A miss falls through to the table.
    static constexpr uint32_t kFrontSlots = 8192;
    std::unique_ptr<std::atomic<K4EffectCacheEffectKey*>[]> mpFrontIndex;
    static uint32_t FrontSlot(uint32_t effectType, int32_t quality, uint64_t materialKey,
                              const uint32_t staticKey[2]);
    K4EffectCacheEffect* mpEffects = nullptr;
    List mLists[kStateCount];
    K4EffectCacheShader* mpShaders = nullptr;
    int32_t mShaderCount = 0;
    int32_t mEffectCount = 0;
    int32_t mEffectKeyCount = 0;
    uint16_t mPreloadGeneration = 1;
    bool mbPreloading = false;
    struct Layout {
        uint64_t mHash = 0;
        const GFXPlatformVertexLayout* mpLayout = nullptr;
    };
    std::vector<Layout> mLayouts;
    // Device vertex states, sorted by hash. Draws look them up on the render thread, but a
    // vertex state may be released on any thread: mVertexStateLock guards them.
    struct VertexState {
        const EffectShader* mpShader = nullptr;
        const K4GFXVertexState* mpVertexState = nullptr;
        GFXVertexStateRecord* mpRecord = nullptr;
        uint32_t mLastUsedFrame = 0;
        uint32_t mHash = 0;
        uint32_t mKey = 0;
    };
    std::vector<VertexState> mVertexStates;
    uint32_t mSweepCursor = 0;
    CriticalSection mVertexStateLock{4000};
    void SweepVertexStates(uint32_t frame);
    void ReleaseVertexState(VertexState& entry);
    // Zero-stride buffers, ascending capacity, under mZeroStrideLock (taken inside
    // mVertexStateLock, never around it). An entry keeps its element's bytes: a hash match
    // alone could hand one element's buffer to another.
    struct ZeroStrideBuffer {
        K4GFXBuffer* mpBuffer = nullptr;
        uint64_t mHash = 0;
        uint32_t mElementSize = 0;
        uint32_t mCapacity = 0;
        std::vector<uint8_t> mElement;
    };
    std::vector<ZeroStrideBuffer> mZeroStrideBuffers;
    CriticalSection mZeroStrideLock{4000};
    CriticalSection mHeapLock{4000};
    CriticalSection mEffectLock{4000};
    CriticalSection mProgramLock{4000};
    CriticalSection mLayoutLock{4000};
};
