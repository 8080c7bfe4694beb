/*
 * Finds render programs for draws and preloads in two steps: effect type, static key, quality and
 * material key lead to an effect, and a dynamic key leads to a program in that effect's buckets. A
 * requested key that resolves to a different canonical key gets an alias entry, so its next lookup
 * hits directly. Entries are prepended complete and stay until the cache goes, which lets hits run
 * without a lock while additions take one. Programs also sit in one list per state: draws stamp
 * their use, and Update releases the platform objects of ready programs left unused, but keeps
 * their records. Create comes before any lookup, and Destroy ends every pointer handed out.
 */
#include "Render/Effects/K4EffectCache.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Hash/HashMix.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Text/Wildcard.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectCreationJob.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Effects/ShaderPackageFormat.h"
#include "Render/Effects/ShaderPackageLoader.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamContainer.h"

#include "PlatformThreading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The single cache, null before Create and after Destroy; the package functions do nothing while
// it is null.
K4EffectCache* gpCache = nullptr;
bool gbPackagesLoaded = false;
// Made on demand by Create or LoadedPackageList and owned here until Destroy deletes it.
std::vector<Symbol>* gpLoadedPackages = nullptr;
// When set, takes precedence over the platform context's device. Destroy leaves it in place and
// does not delete it.
GFXDevice* gpDevice = nullptr;
// While null, the current time reads as 0.
K4EffectCache::TimeSource gpTimeSource = nullptr;
// The generation of program slots: a new one with every cache made or destroyed, never 0 (an
// empty slot's generation).
std::atomic<uint32_t> gProgramSlotGeneration{1};

// Makes the slots filled so far stop matching in GetProgram. The load and the store are separate
// steps, so two calls must not overlap. After 0xFFFFFFFF the sum wraps to 0 and 1 is stored
// instead.
void StartProgramSlotGeneration() {
    uint32_t next = gProgramSlotGeneration.load(std::memory_order_relaxed) + 1;
    gProgramSlotGeneration.store(next == 0 ? 1 : next, std::memory_order_release);
}

// A use (or listing) at used counts as recent at frame when it is at or after frame or less
// than the eviction age before it.
bool UsedRecently(uint32_t used, uint32_t frame) {
    // The first test also guards the unsigned subtraction: a use at 105 seen from frame 100 would
    // wrap to 4294967291 and look very old.
    return used >= frame || frame - used < K4EffectCache::kEvictionAge;
}

// A draw's use stamp stored outside the program lock and eviction's second look at it, after it
// took the program off the ready list, are both read-modify-writes of the stamp. Whichever
// comes later in the stamp's order sees the other side's earlier step: eviction sees the use
// and keeps the program, or the draw (acquiring eviction's release) sees the program off the
// ready list and looks it up in full. Plain stores and loads would need a store-load fence on
// each side, which the thread sanitizer cannot follow.
void StampProgramUse(K4EffectCacheProgram* program, uint32_t frame) {
    program->mLastUsedFrame.exchange(frame, std::memory_order_acq_rel);
}

// Adding 0 leaves the stamp unchanged but makes the read a read-modify-write, which takes the
// latest value in the stamp's order; a plain load might return an older one.
uint32_t LatestProgramUse(K4EffectCacheProgram* program) {
    return program->mLastUsedFrame.fetch_add(0, std::memory_order_acq_rel);
}

float CurrentTime() {
    return gpTimeSource != nullptr ? gpTimeSource() : 0.0f;
}

bool SameKey(const uint32_t a[2], const uint32_t b[2]) {
    return a[0] == b[0] && a[1] == b[1];
}

} // namespace

// The table order is the code order, so a new result needs its name at its code's place and a
// higher bound in the test. Codes outside 0 to 6 give an empty string rather than null.
const char* K4EffectDrawResultName(int32_t code) {
    static const char* const kNames[] = {
        "success",   "no program",          "no vertex state",         "no effect pass",
        "not ready", "no platform program", "no platform vertex state"};
    return code >= 0 && code < 7 ? kNames[code] : "";
}

// A program with no effect yet counts as not compute.
bool K4EffectCacheProgram::IsCompute() const {
    return mpEffect != nullptr && K4EffectCacheTables::IsComputeEffect(mpEffect->mEffectType);
}

// --- The global cache ---

K4EffectCache::K4EffectCache()
    : mpEffectTable(new std::atomic<K4EffectCacheEffectKey*>[kEffectBuckets]),
      mpFrontIndex(new std::atomic<K4EffectCacheEffectKey*>[kFrontSlots]) {
    // The arrays are allocated without an initializer, so each head is set to null before a lookup
    // can walk it. Relaxed stores are enough while the object is still under construction.
    for (uint32_t bucket = 0; bucket < kEffectBuckets; ++bucket) {
        mpEffectTable[bucket].store(nullptr, std::memory_order_relaxed);
    }
    for (uint32_t slot = 0; slot < kFrontSlots; ++slot) {
        mpFrontIndex[slot].store(nullptr, std::memory_order_relaxed);
    }
}

// Picks the one front index slot in which an effect key may be remembered. Different keys may
// share a slot: FindInBucket compares the whole key before it uses the entry, so a clash costs
// only a walk of the effect table.
uint32_t K4EffectCache::FrontSlot(uint32_t effectType, int32_t quality, uint64_t materialKey,
                                  const uint32_t staticKey[2]) {
    // Each key part is multiplied by its own constant so that small differences reach the high
    // bits. Type and quality share one number: type 17 at quality 2 gives 17 << 3 | 2 = 138. Only
    // the low three bits of the quality take part.
    const uint64_t mixed = (staticKey[0] * kGoldenRatio64) ^ (staticKey[1] * 0xC2B2AE3D27D4EB4Full) ^
                           ((effectType << 3 | static_cast<uint32_t>(quality & 7)) * 0x165667B19E3779F9ull) ^
                           (materialKey * 0xD6E8FEB86659FD93ull);
    // The shift keeps the top 13 bits, 0 to 8191. The mask requires kFrontSlots to be a power of
    // two, and slots past 8192 would not be reached.
    return static_cast<uint32_t>(mixed >> 51) & (kFrontSlots - 1);
}

// The order matters. Creations in progress are waited for first, since they still use the
// programs. Programs and shaders live in mHeap, so the platform objects they point to are deleted
// before FreeAll ends the records.
K4EffectCache::~K4EffectCache() {
    WaitForPendingJobs();
    for (VertexState& entry : mVertexStates) {
        ReleaseVertexState(entry);
    }
    mVertexStates.clear();
    for (ZeroStrideBuffer& entry : mZeroStrideBuffers) {
        // Gives up the reference that this table's entry holds on the buffer.
        entry.mpBuffer->AdjustRefCount(-1);
    }
    mZeroStrideBuffers.clear();
    for (List& list : mLists) {
        for (K4EffectCacheProgram* program = list.mpHead; program != nullptr; program = program->mpNext) {
            for (uint32_t pass = 0; pass < program->mPassCount; ++pass) {
                delete program->mpPasses[pass].mpPlatformProgram;
                // Cleared so that the record names no deleted object when FreeAll disposes of it
                // later.
                program->mpPasses[pass].mpPlatformProgram = nullptr;
            }
        }
    }
    for (K4EffectCacheShader* shader = mpShaders; shader != nullptr; shader = shader->mpNext) {
        delete shader->mpPlatformShader;
        shader->mpPlatformShader = nullptr;
    }
    // The heap's objects (programs and shaders) drop their package streams and job handles.
    mHeap.FreeAll();
}

// A second call keeps the existing cache but still clears the loaded flag, so the next
// LoadPackages runs the loader again.
void K4EffectCache::Create() {
    if (gpCache == nullptr) {
        // Advanced before the new cache can be reached, so a slot left over from an earlier cache
        // cannot match a program of this one.
        StartProgramSlotGeneration();
        gpCache = new K4EffectCache();
        K4GFXVertexState::SetReleaseHook(&K4EffectCache::OnVertexStateReleased);
        if (gpLoadedPackages == nullptr) {
            gpLoadedPackages = new std::vector<Symbol>();
        }
    }
    gbPackagesLoaded = false;
}

// Must run when no other thread is looking up or drawing with programs: only pending creations are
// waited for. The release hook is removed first, so vertex states released during the teardown no
// longer call into the cache, and the generation moves on before the delete, so kept slots stop
// matching.
void K4EffectCache::Destroy() {
    K4GFXVertexState::SetReleaseHook(nullptr);
    StartProgramSlotGeneration();
    delete gpCache;
    gpCache = nullptr;
    gbPackagesLoaded = false;
    delete gpLoadedPackages;
    gpLoadedPackages = nullptr;
}

K4EffectCache* K4EffectCache::Get() {
    return gpCache;
}

// Runs the loader at most once after each Create. Without a cache it leaves the flag clear, so a
// call after Create still loads.
void K4EffectCache::LoadPackages() {
    if (gpCache != nullptr && !gbPackagesLoaded) {
        ShaderPackageLoader::LoadFromMasterLocation();
        gbPackagesLoaded = true;
    }
}

// Runs the loader whether or not packages were loaded before, and leaves the loaded flag as it
// was.
void K4EffectCache::ReloadPackages() {
    if (gpCache != nullptr) {
        ShaderPackageLoader::LoadFromMasterLocation();
    }
}

// True once LoadPackages has called the loader, whatever that call found.
bool K4EffectCache::IsLoaded() {
    return gbPackagesLoaded;
}
void K4EffectCache::SetDevice(GFXDevice* device) {
    gpDevice = device;
}
void K4EffectCache::SetTimeSource(TimeSource source) {
    gpTimeSource = source;
}

float K4EffectCache::GetGameTime() {
    return CurrentTime();
}

// Returns null when no device was set and there is no platform context, so callers have to check.
GFXDevice* K4EffectCache::GetDevice() {
    if (gpDevice != nullptr) {
        return gpDevice;
    }
    GFXPlatformContext* context = GFXPlatformContext::Get();
    return context != nullptr ? &context->GetDevice() : nullptr;
}

// The reference is good until Destroy. No lock is taken, so callers must not change the list while
// another thread uses it.
std::vector<Symbol>& K4EffectCache::LoadedPackageList() {
    if (gpLoadedPackages == nullptr) {
        gpLoadedPackages = new std::vector<Symbol>();
    }
    return *gpLoadedPackages;
}

// Returns a copy that outlives Destroy and, unlike LoadedPackageList, does not create the list
// when there is none.
std::vector<Symbol> K4EffectCache::GetLoadedPackages() {
    return gpLoadedPackages != nullptr ? *gpLoadedPackages : std::vector<Symbol>();
}

// Hands out zeroed memory from the linear heap, or null when the heap gives none. There is no
// matching free: a block stays until the cache is destroyed. Callers here may already hold the
// effect, program or layout lock, so mHeapLock is the innermost one and no other lock should be
// taken inside it. No constructor runs.
void* K4EffectCache::HeapAlloc(uint64_t size, uint64_t alignment) {
    mHeapLock.Enter();
    void* memory = mHeap.Alloc(size, alignment);
    if (memory != nullptr) {
        std::memset(memory, 0, size);
        // Counts the bytes asked for, not any padding the heap adds for alignment.
        mHeapBytes += size;
    }
    mHeapLock.Leave();
    return memory;
}

// Unlike HeapAlloc this constructs an object, and the heap destroys it in FreeAll; the byte count
// therefore includes the heap's wrapper. The body is visible only in this source file, so each
// type made elsewhere needs an explicit instantiation below.
template <class T>
T* K4EffectCache::HeapNew() {
    mHeapLock.Enter();
    T* object = mHeap.NewObject<T>();
    if (object != nullptr) {
        mHeapBytes += sizeof(LinearHeap::ObjWrapper<T>);
    }
    mHeapLock.Leave();
    return object;
}

// The package loader (another source file) makes its programs and shaders here.
template K4EffectCacheProgram* K4EffectCache::HeapNew<K4EffectCacheProgram>();
template K4EffectCacheShader* K4EffectCache::HeapNew<K4EffectCacheShader>();

// --- Effects ---

namespace {

// Powers of the FNV prime: a run of n zero items multiplies the hash by kPrimePowers[n].
struct PrimePowers {
    // The hash takes 19 items: 2 for the type, 1 for the quality, 8 for the material key and 8 for
    // the static key. The highest index used is therefore 19. Adding items to the hash may require
    // a longer table.
    uint32_t mValues[24];
    constexpr PrimePowers() : mValues() {
        mValues[0] = 1;
        for (int32_t n = 1; n < 24; ++n) {
            // Products wrap modulo 2^32 exactly as the hash does, which is what makes one stored
            // power equal to repeated steps: entry 1 is 16777619 and entry 2 is 637696617.
            mValues[n] = mValues[n - 1] * 16777619u;
        }
    }
};
constexpr PrimePowers kPrimePowers;

} // namespace

// FNV-1: per item, multiply by the prime, then exclusive-or the item. An item of 0 leaves only
// the multiplication, so runs of zero items (most key bytes) are one multiplication by a
// power of the prime: the same value in fewer dependent steps.
uint32_t K4EffectCache::HashEffectKey(uint32_t effectType, int32_t quality, uint64_t materialKey,
                                      const uint32_t staticKey[2]) {
    // The start value of 32-bit FNV.
    uint32_t hash = 0x811C9DC5u;
    int32_t zeros = 0;
    // Zero items are only counted, and the next nonzero item pays for them together with its own
    // multiplication. Items 0, 0, 5 leave zeros at 2 and then give hash * prime^3 ^ 5, the same as
    // three single steps.
    auto step = [&hash, &zeros](uint32_t value) {
        if (value == 0) {
            ++zeros;
            return;
        }
        hash = hash * kPrimePowers.mValues[zeros + 1] ^ value;
        zeros = 0;
    };
    // The first item is the whole type, not just its low byte; type 225 gives the items 225 and 0.
    step(effectType);
    step(effectType >> 8);
    step(static_cast<uint32_t>(quality));
    // Eight zero bytes at once, with the same result as the loop, which feeds the bytes from the
    // highest to the lowest.
    if (materialKey == 0) {
        zeros += 8;
    } else {
        for (int32_t shift = 56; shift >= 0; shift -= 8) {
            step(static_cast<uint32_t>(materialKey >> shift) & 0xFF);
        }
    }
    for (int32_t word = 0; word < 2; ++word) {
        if (staticKey[word] == 0) {
            zeros += 4;
            continue;
        }
        for (int32_t shift = 24; shift >= 0; shift -= 8) {
            step(staticKey[word] >> shift & 0xFF);
        }
    }
    // Applies the zero items left at the end of the key; with none left, the factor is 1.
    return hash * kPrimePowers.mValues[zeros];
}

// Sizes an effect's program table from its number of dynamic features. With n features there are
// up to 2^n keys, and the first count that reaches half of that is taken: 5 features want 16 and
// get 37, 7 want 64 and get 67. From 8 on the count stays at 131 and the chains grow instead.
uint16_t K4EffectCache::BucketCountForFeatures(int32_t dynamicFeatureCount) {
    static const uint16_t kCounts[] = {2, 11, 37, 67};
    // Keeps the shift in range for a negative or very large count.
    const int32_t n = std::clamp(dynamicFeatureCount, 0, 31);
    const uint64_t wanted = (uint64_t{1} << n) >> 1;
    for (uint16_t count : kCounts) {
        if (count >= wanted) {
            return count;
        }
    }
    return 131;
}

// Looks in the front index slot first and then walks the hashed bucket. It runs both with and
// without mEffectLock, which works because an entry is complete before it is published and is not
// removed while the cache lives.
K4EffectCacheEffect* K4EffectCache::FindInBucket(uint32_t effectType, const uint32_t staticKey[2],
                                                 int32_t quality, uint64_t materialKey) {
    // The static key is taken from the key entry, not from the effect: an alias entry holds the
    // requested key, while its effect holds the canonical one. The other three parts are the same
    // for both.
    auto matches = [&](const K4EffectCacheEffectKey* entry) {
        const K4EffectCacheEffect* effect = entry->mpEffect;
        return SameKey(entry->mStaticKey, staticKey) && effect->mEffectType == effectType &&
               effect->mQuality == quality && effect->mMaterialKey == materialKey;
    };
    std::atomic<K4EffectCacheEffectKey*>& front =
        mpFrontIndex[FrontSlot(effectType, quality, materialKey, staticKey)];
    K4EffectCacheEffectKey* cached = front.load(std::memory_order_acquire);
    if (cached != nullptr && matches(cached)) {
        return cached->mpEffect;
    }
    const uint32_t bucket = HashEffectKey(effectType, quality, materialKey, staticKey) % kEffectBuckets;
    for (K4EffectCacheEffectKey* entry = mpEffectTable[bucket].load(std::memory_order_acquire);
         entry != nullptr; entry = entry->mpNext) {
        if (matches(entry)) {
            // Replaces whatever key used the slot before. Threads may overwrite each other here
            // without harm to the result, since each stored entry stays valid and is compared
            // again on use.
            front.store(entry, std::memory_order_release);
            return entry->mpEffect;
        }
    }
    return nullptr;
}

// Adds one key, canonical or alias, for an effect. The caller must hold mEffectLock: the relaxed
// read of the head and the plain count rely on there being one writer. Returns false, with nothing
// changed, when the heap gives no memory.
bool K4EffectCache::EnterEffect(K4EffectCacheEffect* effect, const uint32_t staticKey[2]) {
    auto* entry = static_cast<K4EffectCacheEffectKey*>(HeapAlloc(sizeof(K4EffectCacheEffectKey), 8));
    if (entry == nullptr) {
        return false;
    }
    entry->mpEffect = effect;
    entry->mStaticKey[0] = staticKey[0];
    entry->mStaticKey[1] = staticKey[1];
    const uint32_t bucket =
        HashEffectKey(effect->mEffectType, effect->mQuality, effect->mMaterialKey, staticKey) %
        kEffectBuckets;
    entry->mpNext = mpEffectTable[bucket].load(std::memory_order_relaxed);
    // Must come after every field of the entry, mpNext included, is written. The release store
    // pairs with the acquire load in FindInBucket, so a reader without the lock sees the entry
    // whole.
    mpEffectTable[bucket].store(entry, std::memory_order_release);
    ++mEffectKeyCount;
    return true;
}

// Tries the requested key as it stands, then repeats the search under the lock, then searches for
// the canonical key, and only then makes an effect. Requests that resolve to the same canonical
// key thus share one effect. Returns null when the heap gives no memory for a new effect.
K4EffectCacheEffect* K4EffectCache::FindOrAddEffect(uint32_t effectType, const uint32_t staticKey[2],
                                                    int32_t quality, uint64_t materialKey) {
    // A hit needs no lock: entries are published complete and never removed.
    if (K4EffectCacheEffect* found = FindInBucket(effectType, staticKey, quality, materialKey)) {
        return found;
    }
    mEffectLock.Enter();
    // Another thread may have added the effect between the first search and the lock; without this
    // second look there could be two effects for one key.
    K4EffectCacheEffect* effect = FindInBucket(effectType, staticKey, quality, materialKey);
    if (effect == nullptr) {
        uint32_t canonical[2] = {};
        K4EffectCacheTables::ResolveStaticKey(canonical, effectType, staticKey, quality);
        effect = FindInBucket(effectType, canonical, quality, materialKey);
        if (effect == nullptr) {
            const uint16_t buckets = BucketCountForFeatures(
                K4EffectCacheTables::CountDynamicFeatures(effectType, canonical, quality));
            // One block holds the effect and, right behind it, its bucket array, so neither can be
            // moved or freed alone.
            effect = static_cast<K4EffectCacheEffect*>(HeapAlloc(
                sizeof(K4EffectCacheEffect) + sizeof(std::atomic<K4EffectCacheProgramKey*>) * buckets, 8));
            if (effect != nullptr) {
                effect->mStaticKey[0] = canonical[0];
                effect->mStaticKey[1] = canonical[1];
                effect->mQuality = quality;
                effect->mMaterialKey = materialKey;
                effect->mEffectType = static_cast<uint16_t>(effectType);
                effect->mBucketCount = buckets;
                // This is 2^64 / buckets rounded up, for example 2^63 for 2 buckets, the usual
                // constant for taking a remainder by multiplication. It depends on mBucketCount,
                // so the two must change together.
                effect->mBucketMagic = ~uint64_t{0} / buckets + 1;
                effect->mpBuckets = reinterpret_cast<std::atomic<K4EffectCacheProgramKey*>*>(effect + 1);
                for (uint16_t bucket = 0; bucket < buckets; ++bucket) {
                    // The memory is zeroed but holds no atomic objects yet; the placement new
                    // creates them before a lookup reads them.
                    new (&effect->mpBuckets[bucket]) std::atomic<K4EffectCacheProgramKey*>(nullptr);
                }
                // Listed only once it can be found: an effect whose key entry could not be made
                // would never be found again, and each later lookup would add another. Its
                // memory stays in the cache's heap until the heap is freed.
                if (EnterEffect(effect, canonical)) {
                    effect->mpNext = mpEffects;
                    mpEffects = effect;
                    ++mEffectCount;
                } else {
                    effect = nullptr;
                }
            }
        }
        // Adds the alias for the requested key. Its failure is ignored: the effect is still right,
        // and the next request with this key merely takes the lock and resolves again.
        if (effect != nullptr && !SameKey(canonical, staticKey)) {
            EnterEffect(effect, staticKey);
        }
    }
    mEffectLock.Leave();
    return effect;
}

// Quality -1 means the current quality. It is replaced here, before the lookup, so an effect is
// stored under the real quality, and later calls with -1 follow a quality change.
K4EffectCacheEffect* K4EffectCache::GetEffect(uint32_t effectType, const uint32_t staticKey[2],
                                              uint64_t materialKey, int32_t quality) {
    if (quality == -1) {
        quality = K4EffectCacheTables::GetCurrentQuality();
    }
    return FindOrAddEffect(effectType, staticKey, quality, materialKey);
}

K4EffectCacheEffect* K4EffectCache::FindEffect(uint32_t effectType, const K4EffectKey& key) {
    return GetEffect(effectType, key.mStaticKey, key.mMaterialKey, key.mQuality);
}

// --- Programs ---

K4EffectCacheProgram* K4EffectCache::FindInProgramBuckets(K4EffectCacheEffect* effect, uint32_t dynamicKey) {
    // Reading the head through the atomic's conversion is a sequentially consistent load, so it
    // pairs with the release store in EnterProgram and the walk works without the lock too.
    for (K4EffectCacheProgramKey* entry = effect->mpBuckets[effect->BucketOf(dynamicKey)]; entry != nullptr;
         entry = entry->mpNext) {
        if (entry->mDynamicKey == dynamicKey) {
            return entry->mpProgram;
        }
    }
    return nullptr;
}

// Needs mProgramLock held, as only one writer may change a bucket head. When the heap gives no
// memory nothing is added, and an alias key is then simply resolved again at its next lookup.
void K4EffectCache::EnterProgram(K4EffectCacheEffect* effect, K4EffectCacheProgram* program,
                                 uint32_t dynamicKey) {
    auto* entry = static_cast<K4EffectCacheProgramKey*>(HeapAlloc(sizeof(K4EffectCacheProgramKey), 8));
    if (entry == nullptr) {
        return;
    }
    entry->mpProgram = program;
    entry->mDynamicKey = dynamicKey;
    std::atomic<K4EffectCacheProgramKey*>& head = effect->mpBuckets[effect->BucketOf(dynamicKey)];
    entry->mpNext = head.load(std::memory_order_relaxed);
    head.store(entry, std::memory_order_release);
}

// Takes a program out of the list of its state; needs mProgramLock held. A state outside the lists
// means the program is in none, so nothing happens. Append relies on that for programs not listed
// yet.
void K4EffectCache::Unlink(K4EffectCacheProgram* program) {
    const int8_t state = program->mState.load(std::memory_order_relaxed);
    if (state < 0 || state >= kStateCount) {
        return;
    }
    List& list = mLists[state];
    (program->mpPrev != nullptr ? program->mpPrev->mpNext : list.mpHead) = program->mpNext;
    (program->mpNext != nullptr ? program->mpNext->mpPrev : list.mpTail) = program->mpPrev;
    program->mpPrev = program->mpNext = nullptr;
    --list.mCount;
    // Until Append stores the next state, a reader without the lock sees the program as unlisted,
    // which is neither ready nor failed.
    program->mState.store(eEffectProgram_Unlisted, std::memory_order_release);
}

// Moves a program to the tail of a state's list from whichever list it is in. The state may be the
// one it already has, which is how a ready program is marked as recent. Needs mProgramLock held.
void K4EffectCache::Append(K4EffectCacheProgram* program, int8_t state) {
    Unlink(program);
    List& list = mLists[state];
    if (state == eEffectProgram_Ready) {
        const uint32_t used = program->mLastUsedFrame.load(std::memory_order_relaxed);
        // Keeps listed frames from falling along the list, which Update relies on to stop early.
        // If the tail was listed at 120 and this program was last used at 90, it is listed at 120.
        // The unlinking comes first so that the tail is not the program itself.
        program->mListedFrame = list.mpTail != nullptr ? std::max(list.mpTail->mListedFrame, used) : used;
    }
    program->mpPrev = list.mpTail;
    program->mpNext = nullptr;
    (list.mpTail != nullptr ? list.mpTail->mpNext : list.mpHead) = program;
    list.mpTail = program;
    ++list.mCount;
    // Stored last and with release, so a thread that reads the new state also sees what was
    // written before it.
    program->mState.store(state, std::memory_order_release);
}

// Leaves the use stamp alone, though a ready program still moves to the tail.
K4EffectCacheProgram* K4EffectCache::FindProgram(K4EffectCacheEffect* effect, uint32_t dynamicKey,
                                                 bool preload) {
    return LookUpProgram(effect, dynamicKey, preload, nullptr);
}

// Finds the program for a dynamic key and keeps its recency and preload mark up to date. It does
// not make programs. Null comes back for a null effect, for a key with no program even after
// resolving, and for a program that failed kMaxAttempts times. A null usedFrame means that the
// lookup is not a draw's use.
K4EffectCacheProgram* K4EffectCache::LookUpProgram(K4EffectCacheEffect* effect, uint32_t dynamicKey,
                                                   bool preload, const uint32_t* usedFrame) {
    if (effect == nullptr) {
        return nullptr;
    }
    // A hit on a program that needs no change (not ready, so no move in the recency list; no
    // preload generation to set or clear; not failed) is answered without the lock.
    if (K4EffectCacheProgram* found = FindInProgramBuckets(effect, dynamicKey)) {
        const int8_t state = found->mState.load(std::memory_order_acquire);
        if (!preload && state != eEffectProgram_Ready && state != eEffectProgram_Failed &&
            found->mPreloadGeneration.load(std::memory_order_relaxed) == 0) {
            if (usedFrame != nullptr) {
                // A later slot lookup of this frame trusts an equal stamp without stamping
                // again (GetProgram with a slot): every stamp stored outside the lock is a
                // read-modify-write.
                StampProgramUse(found, *usedFrame);
            }
            return found;
        }
    }
    mProgramLock.Enter();
    // Searched again because the first look ran without the lock; from here on the state and the
    // lists hold still.
    K4EffectCacheProgram* program = FindInProgramBuckets(effect, dynamicKey);
    if (program == nullptr) {
        const uint32_t canonical = K4EffectCacheTables::ResolveDynamicKey(
            effect->mEffectType, effect->mStaticKey, dynamicKey, effect->mQuality);
        if (canonical != dynamicKey) {
            program = FindInProgramBuckets(effect, canonical);
            if (program != nullptr) {
                // The alias lets the next lookup with this key skip the resolving.
                EnterProgram(effect, program, dynamicKey);
            }
        }
    }
    if (program != nullptr) {
        if (usedFrame != nullptr) {
            // A plain store is enough, since eviction reads and unlinks under this same lock.
            program->mLastUsedFrame.store(*usedFrame, std::memory_order_relaxed);
        }
        const int8_t state = program->mState.load(std::memory_order_relaxed);
        if (state == eEffectProgram_Ready) {
            // A program already at the tail needs no relinking, only a later listed frame. The
            // maximum below keeps that frame from moving backwards.
            if (mLists[eEffectProgram_Ready].mpTail != program) {
                Append(program, eEffectProgram_Ready);
            } else {
                program->mListedFrame =
                    std::max(program->mListedFrame, program->mLastUsedFrame.load(std::memory_order_relaxed));
            }
        }
        // A failed program with attempts left is still returned, so that the caller can request
        // its creation again.
        if (state == eEffectProgram_Failed && program->mAttempts >= kMaxAttempts) {
            program = nullptr;
        } else if (preload) {
            // The mark pins the program against eviction in Update. A preload lookup outside
            // BeginPreload and EndPreload leaves the mark as it was.
            if (mbPreloading) {
                program->mPreloadGeneration = mPreloadGeneration;
            }
        } else {
            // 0 is not a valid generation, so a lookup for real use hands the program back to
            // normal eviction by age.
            program->mPreloadGeneration = 0;
        }
    }
    mProgramLock.Leave();
    return program;
}

// The draw path: stamp the use, record it for a preload, and request creation. A null effect is
// allowed, since the lookup then returns null before the effect is read. The program returned need
// not be ready, so the caller has to check.
K4EffectCacheProgram* K4EffectCache::GetProgram(GFXFrameContext* frame, uint32_t frameNumber,
                                                K4EffectCacheEffect* effect, uint32_t dynamicKey,
                                                const char* name) {
    K4EffectCacheProgram* program = LookUpProgram(effect, dynamicKey, false, &frameNumber);
    if (program != nullptr) {
        // A running preload recording collects every program a draw asks for.
        K4EffectPreload::RecordEffect(effect->mEffectType, effect->mStaticKey, dynamicKey,
                                      effect->mMaterialKey, -1.0f);
        RequestCreate(frame, program, 0.0f, 1, name);
    }
    return program;
}

// Answers repeated draws from a slot kept by the caller, with neither a table walk nor the lock.
// It falls back to the full lookup when the cache, effect or dynamic key differs, or when the
// program is not ready or is pinned by a preload.
K4EffectCacheProgram* K4EffectCache::GetProgram(GFXFrameContext* frame, uint32_t frameNumber,
                                                K4EffectCacheEffect* effect, uint32_t dynamicKey,
                                                const char* name, K4EffectCacheProgramSlot& slot) {
    // Read once before the lookup and stored in the slot afterwards. Should the generation move on
    // in between, the slot is out of date at its next use instead of wrongly passing as current.
    const uint32_t generation = gProgramSlotGeneration.load(std::memory_order_acquire);
    K4EffectCacheProgram* kept = slot.mpProgram;
    // The generation is checked before the kept program is touched: a slot of an earlier
    // generation may name a program of a cache that is gone. A ready program needs no creation
    // request (it has no job and its last creation succeeded), and one pinned by a preload is
    // looked up in full so that the lookup unpins it.
    if (kept != nullptr && slot.mGeneration == generation && slot.mDynamicKey == dynamicKey &&
        kept->mpEffect == effect) {
        // The use is stamped before the state is read, and eviction (Update, render thread)
        // takes a program off the ready list before it reads the last use again: either this
        // sees the program leave the ready state and looks it up in full (which requests its
        // creation again), or eviction sees the stamp and keeps it (StampProgramUse and
        // LatestProgramUse). A program already stamped with this frame needs no stamp: stamps
        // are stored by draws on this thread, under the lock or as a read-modify-write, so an
        // eviction that unlinks the program from now on sees a use of this frame and keeps it.
        // Many draws share a program: most skip the locked instruction.
        if (kept->mLastUsedFrame.load(std::memory_order_relaxed) != frameNumber) {
            StampProgramUse(kept, frameNumber);
        }
        if (kept->GetState() == eEffectProgram_Ready &&
            kept->mPreloadGeneration.load(std::memory_order_relaxed) == 0) {
            K4EffectPreload::RecordEffect(effect->mEffectType, effect->mStaticKey, dynamicKey,
                                          effect->mMaterialKey, -1.0f);
            return kept;
        }
    }
    K4EffectCacheProgram* program = GetProgram(frame, frameNumber, effect, dynamicKey, name);
    // A null result is stored as well, but fails the first test above, so a missing program is
    // looked up again at the next draw.
    slot.mpProgram = program;
    slot.mDynamicKey = dynamicKey;
    slot.mGeneration = generation;
    return program;
}

// The program with no features and no material, at the current quality.
K4EffectCacheProgram* K4EffectCache::GetDefaultProgram(GFXFrameContext* frame, uint32_t frameNumber,
                                                       uint32_t effectType, const char* name) {
    const uint32_t none[2] = {};
    return GetProgram(frame, frameNumber, GetEffect(effectType, none, 0, -1), 0, name);
}

K4EffectCacheProgram* K4EffectCache::GetProgramForFeatures(GFXFrameContext* frame, uint32_t frameNumber,
                                                           uint32_t effectType, const uint32_t staticKey[2],
                                                           uint32_t dynamicKey, int32_t quality,
                                                           const char* name) {
    return GetProgram(frame, frameNumber, GetEffect(effectType, staticKey, 0, quality), dynamicKey, name);
}

// Finds a program by its full feature set and requests its creation ahead of use. Returns false
// when there is no such program, and the two outputs are then left untouched; either may be null.
bool K4EffectCache::PreloadProgram(uint32_t effectType, const uint32_t features[3], uint64_t materialKey,
                                   const char* name, float orderTime, int32_t priority,
                                   JobHandleBase* outHandle, K4EffectCacheProgram** outProgram) {
    (void)name;
    // The 84 feature bits split into 54 static and 30 dynamic ones, the static part ending at bit
    // 21 of the second word. Feature 54, bit 22 of features[1], becomes dynamic bit 0, and feature
    // 64, bit 0 of features[2], becomes dynamic bit 10. GetProgramName joins the halves again and
    // must use the same split.
    const uint32_t staticKey[2] = {features[0], features[1] & 0x3FFFFFu};
    const uint32_t dynamicKey = (features[1] >> 22 | features[2] << 10) & 0x3FFFFFFFu;
    K4EffectCacheEffect* effect =
        FindOrAddEffect(effectType, staticKey, K4EffectCacheTables::GetCurrentQuality(), materialKey);
    K4EffectCacheProgram* program = FindProgram(effect, dynamicKey, true);
    if (program == nullptr) {
        return false;
    }
    JobHandleBase handle = RequestCreate(nullptr, program, orderTime, priority, "Preload");
    if (outHandle != nullptr) {
        *outHandle = std::move(handle);
    }
    if (outProgram != nullptr) {
        *outProgram = program;
    }
    return true;
}

// Uses the current time as the order time and priority 1.
bool K4EffectCache::PreloadProgramAtCurrentTime(uint32_t effectType, const uint32_t features[3],
                                                uint64_t materialKey, JobHandleBase* outHandle) {
    return PreloadProgram(effectType, features, materialKey, "Preload", CurrentTime(), 1, outHandle);
}

// Starts a new generation, which at once unpins the programs marked by earlier preloads, because
// Update compares with the current number only. Until EndPreload, Update evicts no programs.
void K4EffectCache::BeginPreload() {
    mProgramLock.Enter();
    mbPreloading = true;
    // Wraps from 65535 to 1, as 0 marks a program that is not pinned.
    mPreloadGeneration = static_cast<uint16_t>(mPreloadGeneration == 0xFFFF ? 1 : mPreloadGeneration + 1);
    mProgramLock.Leave();
}

// The generation stays, so the programs just marked remain pinned until a draw looks them up or
// the next preload begins.
void K4EffectCache::EndPreload() {
    mProgramLock.Enter();
    mbPreloading = false;
    mProgramLock.Leave();
}

// Blocks until the program's pending creation is finished and returns its result; a null program
// gives 0. The job handle is copied under the lock, but the wait comes after it is released, so
// other lookups can go on meanwhile.
int32_t K4EffectCache::WaitForProgram(K4EffectCacheProgram* program) {
    if (program == nullptr) {
        return 0;
    }
    mProgramLock.Enter();
    JobHandleBase job = program->mJobOwner.mCounter.GetJob();
    mProgramLock.Leave();
    if (!job.IsEmpty()) {
        JobScheduler::WaitForJobs(job);
    }
    // The completion callback publishes the outcome right after the job completes; a waiter
    // woken by the same completion may get here first.
    while (program->mJobOwner.mCounter.mCount.load(std::memory_order_acquire) > 0) {
        PlatformSleep(0);
    }
    return program->mJobOwner.mResult.load(std::memory_order_acquire);
}

// Waits for a pending creation before it reads the mask and pass count; either output may be null.
// The wait's result is not passed on, so true says only that a program was given.
bool K4EffectCache::GetProgramInfo(K4EffectCacheProgram* program, uint32_t outMask[5],
                                   int32_t* outPassCount) {
    if (program == nullptr) {
        return false;
    }
    if (RenderThread::IsStarted()) {
        RenderThread::Resume();
    }
    WaitForProgram(program);
    if (outMask != nullptr) {
        std::memcpy(outMask, program->mMask, sizeof(program->mMask));
    }
    if (outPassCount != nullptr) {
        *outPassCount = program->mPassCount;
    }
    return true;
}

// Returns false for a null program or a pass out of range, and leaves out unchanged then. The
// range is checked after the wait, against the count that holds once creation has ended.
bool K4EffectCache::GetPassInfo(K4EffectCacheProgram* program, int32_t pass, PassInfo& out) {
    if (program == nullptr) {
        return false;
    }
    if (RenderThread::IsStarted()) {
        RenderThread::Resume();
    }
    WaitForProgram(program);
    if (pass < 0 || pass >= program->mPassCount) {
        return false;
    }
    out = PassInfo();
    const K4EffectCachePass& record = program->mpPasses[pass];
    std::memcpy(out.mMask, record.mMask, sizeof(out.mMask));
    // Other programs keep the group size that PassInfo starts with.
    if (program->IsCompute()) {
        std::memcpy(out.mGroupSize, record.mGroupSize, sizeof(out.mGroupSize));
    }
    return true;
}

// Returns 0 for a missing program, effect or buffer, and writes an empty string if there is room
// for one.
int32_t K4EffectCache::GetProgramName(K4EffectCacheProgram* program, char* buffer, int32_t capacity) {
    if (program == nullptr || program->mpEffect == nullptr || buffer == nullptr || capacity <= 0) {
        if (buffer != nullptr && capacity > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    const K4EffectCacheEffect& effect = *program->mpEffect;
    // Joins the static and dynamic halves into one feature set, the reverse of PreloadProgram's
    // split. The low 10 dynamic bits fill the top of the second word and the rest go to the third:
    // dynamic key 0x401 sets bit 22 of word 1 and bit 0 of word 2.
    const uint32_t features[3] = {effect.mStaticKey[0],
                                  (effect.mStaticKey[1] & 0x3FFFFFu) | program->mDynamicKey << 22,
                                  program->mDynamicKey >> 10};
    return K4EffectCacheTables::BuildProgramName(buffer, capacity, effect.mEffectType, features,
                                                 effect.mQuality, effect.mMaterialKey);
}

// Checks the tables and lists against their invariants, and does nothing unless kEngineValidate is
// set. The effect lock is released at the end of the inner block before the program lock is taken,
// so the two are not held together.
void K4EffectCache::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mPreloadGeneration != 0, "the preload generation is never 0");
    {
        CriticalSectionScope scope(const_cast<CriticalSection*>(&mEffectLock));
        int32_t keys = 0;
        for (uint32_t bucket = 0; bucket < kEffectBuckets; ++bucket) {
            for (const K4EffectCacheEffectKey* entry = mpEffectTable[bucket].load(std::memory_order_acquire);
                 entry != nullptr; entry = entry->mpNext) {
                const K4EffectCacheEffect* effect = entry->mpEffect;
                // Hashes the entry's own static key, because an alias lies in the bucket of the
                // requested key and not of the canonical one.
                ENGINE_VALIDATE_CHECK(HashEffectKey(effect->mEffectType, effect->mQuality,
                                                    effect->mMaterialKey, entry->mStaticKey) %
                                              kEffectBuckets ==
                                          bucket,
                                      "a key entry lies in the bucket of its key");
                ++keys;
            }
        }
        ENGINE_VALIDATE_CHECK(keys == mEffectKeyCount, "the key count is that of the key entries");
        int32_t effects = 0;
        for (const K4EffectCacheEffect* effect = mpEffects; effect != nullptr; effect = effect->mpNext) {
            ++effects;
            // The opposite direction: each listed effect must be reachable through its canonical
            // key, since alias entries alone would let a canonical lookup make a second effect.
            const uint32_t bucket = HashEffectKey(effect->mEffectType, effect->mQuality, effect->mMaterialKey,
                                                  effect->mStaticKey) %
                                    kEffectBuckets;
            bool found = false;
            for (const K4EffectCacheEffectKey* entry = mpEffectTable[bucket].load(std::memory_order_acquire);
                 entry != nullptr && !found; entry = entry->mpNext) {
                found = entry->mpEffect == effect && SameKey(entry->mStaticKey, effect->mStaticKey);
            }
            ENGINE_VALIDATE_CHECK(found, "an effect is found under its canonical static key");
        }
        ENGINE_VALIDATE_CHECK(effects == mEffectCount, "the effect count is that of the effect list");
    }
    CriticalSectionScope scope(const_cast<CriticalSection*>(&mProgramLock));
    for (int32_t state = 0; state < kStateCount; ++state) {
        const List& list = mLists[state];
        int32_t count = 0;
        const K4EffectCacheProgram* previous = nullptr;
        for (const K4EffectCacheProgram* program = list.mpHead; program != nullptr;
             program = program->mpNext) {
            ENGINE_VALIDATE_CHECK(program->mpPrev == previous,
                                  "a listed program links back to the one before it");
            ENGINE_VALIDATE_CHECK(program->mState.load(std::memory_order_relaxed) == state,
                                  "a program is in exactly the list of its state");
            ENGINE_VALIDATE_CHECK(state != eEffectProgram_Ready || previous == nullptr ||
                                      previous->mListedFrame <= program->mListedFrame,
                                  "the ready list runs from the least to the most recently listed program");
            ENGINE_VALIDATE_CHECK(++count <= list.mCount, "a list's count is that of its programs");
            previous = program;
        }
        ENGINE_VALIDATE_CHECK(count == list.mCount && list.mpTail == previous,
                              "a list's count and tail are those of its programs");
    }
}

// Gives 0 for a state that has no list.
int32_t K4EffectCache::GetProgramCount(int32_t state) const {
    return state >= 0 && state < kStateCount ? mLists[state].mCount : 0;
}

// Copies the list, so the caller can walk it without the lock. The records live as long as the
// cache, but a program may have changed state by the time it is looked at.
std::vector<K4EffectCacheProgram*> K4EffectCache::GetPrograms(int32_t state) {
    std::vector<K4EffectCacheProgram*> programs;
    if (state < 0 || state >= kStateCount) {
        return programs;
    }
    mProgramLock.Enter();
    for (K4EffectCacheProgram* program = mLists[state].mpHead; program != nullptr;
         program = program->mpNext) {
        programs.push_back(program);
    }
    mProgramLock.Leave();
    return programs;
}

void K4EffectCache::GetStats(K4EffectCacheStats& out) {
    mProgramLock.Enter();
    // Programs being created count in both totals, so adding the two counts them twice.
    out.mPending = mLists[3].mCount + mLists[eEffectProgram_Creating].mCount;
    out.mReadyOrCreating = mLists[eEffectProgram_Ready].mCount + mLists[eEffectProgram_Creating].mCount;
    out.mReserved = -1;
    mProgramLock.Leave();
    // Taken after the program lock is released, so it may belong to a slightly later moment than
    // the other numbers.
    out.mVertexStates = GetVertexStateCount();
}

// Waits on the head of the creating list and starts over until that list is empty. Requests made
// meanwhile prolong the wait, so the caller should have stopped them.
void K4EffectCache::WaitForPendingJobs() {
    for (;;) {
        mProgramLock.Enter();
        JobHandleBase job;
        K4EffectCacheProgram* waiting = nullptr;
        for (K4EffectCacheProgram* program = mLists[eEffectProgram_Creating].mpHead; program != nullptr;
             program = program->mpNext) {
            waiting = program;
            job = program->mJobOwner.mCounter.GetJob();
            break;
        }
        // The lock must be free during the wait, because a program leaves the creating state by a
        // change to the lists it guards.
        mProgramLock.Leave();
        if (waiting == nullptr) {
            return;
        }
        if (!job.IsEmpty()) {
            JobScheduler::WaitForJobs(job);
        }
        // The job can end before the program's state is updated, and there may be no job at all,
        // so the state itself decides when the wait is over.
        while (waiting->mState.load(std::memory_order_acquire) == eEffectProgram_Creating) {
            PlatformSleep(0);
        }
    }
}

// --- Maintenance ---

void K4EffectCache::Update(uint32_t frame, uint32_t vertexStateFrame, uint32_t count) {
    mProgramLock.Enter();
    // A count of 0 turns program eviction off for this call, and a running preload pauses it;
    // vertex states are swept in either case.
    if (count != 0 && !mbPreloading) {
        // The list runs in order of listing. A program used through a kept slot since it was
        // listed long ago has a later last use than its place says: met in the walk, it moves
        // to the tail (listed at that use) instead of stopping the walk, so the programs
        // behind it are still examined. Each program of the list is visited at most once.
        uint32_t released = 0;
        // Programs moved to the tail could be met again in the walk; the length at the start
        // bounds it to one pass.
        int32_t visits = mLists[eEffectProgram_Ready].mCount;
        K4EffectCacheProgram* program = mLists[eEffectProgram_Ready].mpHead;
        while (program != nullptr && released < count && visits-- > 0) {
            // Read before the program is moved, since relinking changes mpNext.
            K4EffectCacheProgram* next = program->mpNext;
            // Programs pinned by the latest preload are skipped and keep their place.
            if (program->mPreloadGeneration != mPreloadGeneration) {
                if (!UsedRecently(program->mLastUsedFrame.load(std::memory_order_relaxed), frame)) {
                    // Off the ready list first, then the last use once more: a slot lookup
                    // (GetProgram with a slot, without the lock) stamps its use before it
                    // reads the state, so a use it answers as ready is seen here.
                    Unlink(program);
                    if (UsedRecently(LatestProgramUse(program), frame)) {
                        Append(program, eEffectProgram_Ready);
                    } else {
                        ReleaseProgramObjects(program);
                        Append(program, eEffectProgram_Idle);
                        ++released;
                    }
                } else if (UsedRecently(program->mListedFrame, frame)) {
                    break;
                } else {
                    Append(program, eEffectProgram_Ready);
                }
            }
            program = next;
        }
    }
    mProgramLock.Leave();
    // Runs after the program lock is released and on its own frame number.
    SweepVertexStates(vertexStateFrame);
}

// Releases the platform objects of every ready program, whatever its age or preload mark; programs
// still being created are left alone. A started render thread is suspended first so that it is not
// using the objects, and is resumed only in that case.
void K4EffectCache::ReleaseAllPrograms() {
    const bool parked = RenderThread::IsStarted();
    if (parked) {
        RenderThread::Suspend();
    }
    mProgramLock.Enter();
    // Moving the head to the idle list is what shortens the ready list, so the loop ends when none
    // is left.
    while (K4EffectCacheProgram* program = mLists[eEffectProgram_Ready].mpHead) {
        ReleaseProgramObjects(program);
        Append(program, eEffectProgram_Idle);
    }
    mProgramLock.Leave();
    if (parked) {
        RenderThread::Resume();
    }
}

// Returns the names of the listed programs, grouped by state; a null or empty filter takes all,
// otherwise the whole name must match. Each state is copied separately, so a program that changes
// state meanwhile may appear twice or be missed.
std::vector<std::string> K4EffectCache::PrintStatus(const char* filter) {
    std::vector<std::string> lines;
    const bool all = filter == nullptr || filter[0] == '\0';
    for (int32_t state = 0; state < kStateCount; ++state) {
        for (K4EffectCacheProgram* program : GetPrograms(state)) {
            char name[128];
            GetProgramName(program, name, sizeof(name));
            if (all || WildcardMatch(filter, name, nullptr, eWildcardMode_Whole)) {
                lines.emplace_back(name);
            }
        }
    }
    return lines;
}

// --- Vertex layouts ---

const GFXPlatformVertexLayout* K4EffectCache::InternVertexLayout(const GFXPlatformVertexLayout& layout) {
    // Equality is decided by this hash alone: a layout with the hash of a stored one gets the
    // stored copy's address.
    const uint64_t hash = VertexLayoutHash(0, layout);
    mLayoutLock.Enter();
    // The vector stays sorted by hash, and this position serves both as the match to test and as
    // the place to insert. With hashes 10 and 30 stored, 20 finds the entry of 30 and goes in
    // before it.
    auto at = std::lower_bound(mLayouts.begin(), mLayouts.end(), hash,
                               [](const Layout& entry, uint64_t value) { return entry.mHash < value; });
    const GFXPlatformVertexLayout* result = nullptr;
    if (at != mLayouts.end() && at->mHash == hash) {
        result = at->mpLayout;
    } else if (void* memory = HeapAlloc(sizeof(GFXPlatformVertexLayout), alignof(GFXPlatformVertexLayout))) {
        // The copy lives in the cache's heap rather than in the vector, so its address holds while
        // the vector grows. Without memory nothing is stored and the caller gets null.
        auto* copy = new (memory) GFXPlatformVertexLayout(layout);
        mLayouts.insert(at, Layout{hash, copy});
        result = copy;
    }
    mLayoutLock.Leave();
    return result;
}
