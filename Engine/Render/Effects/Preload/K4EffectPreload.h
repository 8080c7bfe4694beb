// K4EffectPreload: effect preload packs ("k4fxpreloadpack"), the lists of shader programs a
// scene asked the effect cache for, in the order first needed, with the vertex layouts they
// were built for: the pack file (writer and reader, K4EffectPreload.cpp), the recorder that
// collects program uses into a pack while a recording runs (K4EffectPreloadRecording.cpp), and
// the loader that asks the effect cache to build a pack's programs ahead of use
// (K4EffectPreloadLoading.cpp).
//
// The recorder: one instance, made by Initialize at the effect system's start-up (after the
// shader packages) and destroyed by Shutdown before the effect cache. Recordings are written
// only into the user location "<User>/". While Recording, every change of the entry list sets
// dirty and the frame step rewrites the whole pack, so the file on disk is complete after each
// frame. Entries are found through a hash index, so a recorded use costs the same whatever the
// recording's length; the entry array keeps the order of first use and is sorted by time
// only in the copy that is written.
//
// File layout (little-endian, no padding): a 16-byte header {magic 0x87E10AD4, entry count E,
// layout count L, group count G}; L layout records {index format, attribute count A,
// vertex-buffer count B, vertex count per instance, B strides, A attributes of 24 bytes};
// E entries of 44 bytes {effect type, 3 feature words, material key (u64), 3 render-state
// words, layout index (i32, -1 none), time (f32)}; G groups {name CRC (u64), count n,
// n references of 24 bytes {effect type, 3 feature words, material key}}.
//
// Invariant: a pack that is read either loads whole or leaves the caller's record untouched:
// a wrong magic, a layout with more than 32 attributes or vertex buffers, a count the bytes
// left cannot hold, or a short read refuses the whole pack. Memory taken by a read grows only
// with bytes the stream actually holds.
//
// Threads: the pack operations touch only their arguments; a stream is used by one of them at
// a time. Everything of the recorder and loader runs on the main thread except RecordEffect,
// which any thread may call (the recorder's lock guards the entries, the layout set and the
// write).
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Effects/VertexFormats.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

class DataStream;

// One reference of a pack's group: which program, without render state or layout.
struct K4EffectPreloadEntryLight {
    // 0-225; 226 means none.
    uint32_t mEffectType = 226;
    EffectFeatureSet mFeatures;
    uint64_t mMaterialKey = 0;
};

// One recorded program use.
struct K4EffectPreloadEntry {
    uint32_t mEffectType = 226;
    // Bit n = feature n (static 0-53, dynamic 54-83); bits 84-95 are 0.
    EffectFeatureSet mFeatures;
    K4RenderStateBlock mRenderState = RenderStateFields::Default();
    // A layout interned by the effect cache, or null.
    const GFXPlatformVertexLayout* mpLayout = nullptr;
    // Seconds since the first use recorded in the pack.
    float mTime = 0.0f;
    uint64_t mMaterialKey = 0;
};

// Both records are described by name, size and object functions alone: no members and no
// meta-operations, so reflection makes, copies and compares them as plain values (a new entry
// has effect type 226), and a reflected container of them carries none of their bytes in a
// stream. Their stored form is the pack's (above).
ENGINE_TYPE_NAME(K4EffectPreloadEntryLight);
ENGINE_TYPE_NAME(K4EffectPreloadEntry);
template <>
struct MetaClassFiller<K4EffectPreloadEntryLight> {
    static void Fill(MetaClassBuilder<K4EffectPreloadEntryLight>& meta) { meta.DefaultObjectFunctions(); }
};
template <>
struct MetaClassFiller<K4EffectPreloadEntry> {
    static void Fill(MetaClassBuilder<K4EffectPreloadEntry>& meta) { meta.DefaultObjectFunctions(); }
};

// Groups of references by name. The recorder never fills any, but the reader accepts them.
using K4EffectPreloadGroups = std::map<Symbol, std::vector<K4EffectPreloadEntryLight>>;

// A read pack, owned by the loader for one load.
struct K4EffectPreloadLoadedPack {
    struct Layout {
        // A copy of the layout's index-buffer format, as stored first in the record.
        uint32_t mIndexFormat = 0;
        GFXPlatformVertexLayout mLayout;
    };
    struct Entry : K4EffectPreloadEntry {
        // The entry's layout among mLayouts; -1 (or anything not below the layout count)
        // means none. mpLayout stays null until the loader interns the layouts.
        int32_t mLayoutIndex = -1;
    };

    uint32_t mMagic = 0;
    uint32_t mEntryCount = 0;
    uint32_t mLayoutCount = 0;
    uint32_t mGroupCount = 0;
    std::vector<Layout> mLayouts;
    std::vector<Entry> mEntries;
    K4EffectPreloadGroups mGroups;
};

class K4EffectPreload {
public:
    static constexpr uint32_t kPackMagic = 0x87E10AD4u;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 44;
    static constexpr uint32_t kEntryLightSize = 24;
    static constexpr uint32_t kAttributeSize = 24;

    // Writes the whole pack from offset 0 of the stream: the entries in the given order, the
    // layouts in the given order (each entry names its own by position; an entry whose layout
    // is not among them, or has none, gets -1), then the groups. True when every byte was
    // written. The stream stays open: a recording rewrites the same file as its list grows.
    static bool WritePack(const Ptr<DataStream>& stream, std::span<const K4EffectPreloadEntry> entries,
                          std::span<const GFXPlatformVertexLayout* const> layouts,
                          const K4EffectPreloadGroups& groups);
    // Reads a whole pack from offset 0 into pack. False, with pack untouched, when the pack is
    // refused (see the invariant above).
    static bool ReadPack(const Ptr<DataStream>& stream, K4EffectPreloadLoadedPack& pack);

    // --- The recorder ---

    // Packs are named for this platform ("PC").
    static constexpr int32_t kPlatformPC = 2;
    // The loader stops once the effect cache holds this many ready or building programs.
    static constexpr int32_t kMaxCachePrograms = 99999;
    // The only location recordings are written to.
    static constexpr const char* kRecordingLocation = "<User>/";

    // Create and destroy the recorder (destruction drops the stream without a last write).
    // Shutdown runs once no thread looks up programs any more.
    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();

    static void SetRecordingEnabled(bool enabled);
    static void SetAutoRecordingEnabled(bool enabled);
    // Starts a recording into the pack named for name (a resource name, or "<User>/" and a
    // resource name) at a quality level. False when recording is disabled, when name names a
    // location other than "<User>/" or the location is missing, or when the pack cannot be
    // created; true, changing nothing, when a recording already runs.
    static bool BeginRecording(const char* name, int32_t quality, bool tool);
    // The automatic form, once per scene: ends the running recording and begins one for the
    // scene at the current quality level. False when recording or auto-recording is disabled
    // (nothing ended then) or when the pack cannot be created.
    static bool RecordScene(const char* sceneName);
    // Writes what changed, then returns to Idle with an empty list.
    static void EndRecording();
    // The frame step: rewrites the pack when the list changed since the last write.
    static void Update();
    // Records one program use. Short form: the default render state and the empty layout.
    // time below 0 means now (seconds since the recording's first use); 0 or more records 0.
    // True when the entry list changed (a new entry, or an earlier time for a known one).
    static bool RecordEffect(uint32_t effectType, const uint32_t staticKey[2], uint32_t dynamicKey,
                             uint64_t materialKey, float time);
    static bool RecordEffect(uint32_t effectType, const uint32_t staticKey[2], uint32_t dynamicKey,
                             uint64_t materialKey, float time, const K4RenderStateBlock& renderState,
                             const GFXPlatformVertexLayout* layout);
    static bool IsRecording();
    // The recorded entries in order of first use (for diagnostics and tests).
    static std::vector<K4EffectPreloadEntry> GetEntries();

    // --- The loader ---

    // Opens the pack named for name at the current quality level (a plain resource name: in
    // the location that holds it; "<Location>/name": in that location) and preloads it.
    static bool LoadPackage(const char* name, float timeOffset, int32_t priority, bool blocking);
    // Preloads an opened pack: every entry's program is requested from the effect cache with
    // the priority and the schedule time offset + game time + the entry's time; returns once
    // the jobs it started have finished. Always true (a refused pack preloads nothing).
    static bool PreloadPack(const char* packName, const Ptr<DataStream>& stream, float timeOffset,
                            int32_t priority, bool blocking);
    // Figures of the last PreloadPack (for diagnostics and tests).
    struct PreloadCounts {
        int32_t mEntries = 0;
        int32_t mRequested = 0;
        int32_t mSkipped = 0;
        int32_t mMissed = 0;
        // The load's arguments as the pack was preloaded with them.
        float mTimeOffset = 0.0f;
        int32_t mPriority = 0;
        bool mbBlocking = false;
    };
    static PreloadCounts GetLastPreloadCounts();
    // How the loader adapts an entry's features to this machine: the lighting mode rewrites the
    // depth and frame-buffer fetch features of an entry that fetches linear depth; a cut key
    // shadow and a disabled glow clear their features.
    static void AdaptFeatures(EffectFeatureSet& features, int32_t lightingMode, bool keyShadowCut, bool glow);
    // The environment-light shadow effects a shadow quality of 0 skips.
    static bool IsSkippedWithoutShadows(uint32_t effectType);

    // --- Names ---

    // Turns name into the pack file name for a quality level, a platform and the tool flag.
    static void GetPackName(std::string& name, int32_t quality, int32_t platform, bool tool);
    // "None", "All", "PC", ... "NX"; "Unknown" above 15.
    static const char* GetPlatformName(int32_t platform);
    // "LOW", "NORMAL", "CRITICAL" for -1, 0, 1; "Unknown" otherwise.
    static const char* GetPriorityName(int32_t priority);
    // The last debug text formed (for diagnostics and tests).
    static std::string GetLastMessage();

private:
    // The hash index of the entries: open addressing over a power-of-two table, at most half
    // full. A slot holds the entry's hash and its position + 1 (0: free).
    struct IndexSlot {
        uint32_t mHash = 0;
        uint32_t mEntry = 0;
    };
    static uint32_t HashEntry(const K4EffectPreloadEntry& entry);
    static bool SameProgram(const K4EffectPreloadEntry& a, const K4EffectPreloadEntry& b);
    void InsertSlot(uint32_t hash, uint32_t entry);

    K4EffectPreload();
    ~K4EffectPreload();
    static K4EffectPreload* Instance();
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Begin(const Ptr<DataStream>& stream, int32_t quality);
    bool CreateAndBegin(const std::string& name, int32_t quality, bool tool, const char* sceneName,
                        bool scene);
    void End();
    // Sorts a copy by time and rewrites the pack; the lock is held by the caller.
    void WriteLocked();
    bool Record(uint32_t effectType, const uint32_t staticKey[2], uint32_t dynamicKey, uint64_t materialKey,
                float time, const K4RenderStateBlock& renderState, const GFXPlatformVertexLayout* layout);

    int32_t mPlatform = kPlatformPC;
    CriticalSection mLock{4000};
    std::atomic<int32_t> mRecordingQuality{-1};
    std::vector<K4EffectPreloadEntry> mEntries;
    std::vector<IndexSlot> mSlots;
    K4EffectPreloadGroups mGroups;
    std::set<const GFXPlatformVertexLayout*> mLayouts;
    Ptr<DataStream> mpStream;
    float mStartTime = 0.0f;
    bool mbStartTimeSet = false;
    bool mbAutoRecordingEnabled = false;
    bool mbRecordingEnabled = true;
    std::atomic<bool> mbRecording{false};
    bool mbDirty = false;
    // The empty layout as the effect cache interned it for this recording.
    const GFXPlatformVertexLayout* mpEmptyLayout = nullptr;
    // Guards mLastMessage (texts may be formed on any thread).
    CriticalSection mMessageLock{0};
    std::string mLastMessage;
};
