// The recorder of K4EffectPreload: its life, the names of packs, beginning and ending a
// recording, recording program uses and rewriting the pack once per frame.
#include "Render/Effects/Preload/K4EffectPreload.h"

#include "Core/Hash/HashMix.h"
#include "Core/String.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Set between Initialize and Shutdown (main thread); read by recording threads.
std::atomic<K4EffectPreload*> gpRecorder{nullptr};

constexpr const char* kPlatformNames[16] = {"None",  "All",    "PC",      "Wii",  "Xbox",  "PS3",
                                            "Mac",   "iPhone", "Android", "Vita", "Linux", "PS4",
                                            "XBOne", "WiiU",   "Win10",   "NX"};
constexpr const char* kPackExtension = "k4fxpreloadpack";

// The feature words of a static and a dynamic key: static bits 0-53, dynamic bits 54-83.
EffectFeatureSet FeaturesOf(const uint32_t staticKey[2], uint32_t dynamicKey) {
    EffectFeatureSet features;
    dynamicKey &= 0x3FFFFFFFu;
    features.mWords[0] = staticKey[0];
    features.mWords[1] = (staticKey[1] & 0x3FFFFFu) | (dynamicKey << 22);
    features.mWords[2] = dynamicKey >> 10;
    return features;
}

} // namespace

K4EffectPreload::K4EffectPreload() = default;
K4EffectPreload::~K4EffectPreload() = default;

K4EffectPreload* K4EffectPreload::Instance() {
    return gpRecorder.load(std::memory_order_acquire);
}

void K4EffectPreload::Initialize() {
    if (Instance() == nullptr) {
        gpRecorder.store(new K4EffectPreload(), std::memory_order_release);
    }
}

void K4EffectPreload::Shutdown() {
    K4EffectPreload* recorder = gpRecorder.exchange(nullptr, std::memory_order_acq_rel);
    delete recorder;
}

bool K4EffectPreload::IsInitialized() {
    return Instance() != nullptr;
}

void K4EffectPreload::Message(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    mMessageLock.Enter();
    mLastMessage = text;
    mMessageLock.Leave();
}

std::string K4EffectPreload::GetLastMessage() {
    K4EffectPreload* recorder = Instance();
    if (recorder == nullptr) {
        return std::string();
    }
    recorder->mMessageLock.Enter();
    std::string text = recorder->mLastMessage;
    recorder->mMessageLock.Leave();
    return text;
}

const char* K4EffectPreload::GetPlatformName(int32_t platform) {
    return platform >= 0 && platform < 16 ? kPlatformNames[platform] : "Unknown";
}

const char* K4EffectPreload::GetPriorityName(int32_t priority) {
    switch (priority) {
    case -1:
        return "LOW";
    case 0:
        return "NORMAL";
    case 1:
        return "CRITICAL";
    default:
        return "Unknown";
    }
}

void K4EffectPreload::GetPackName(std::string& name, int32_t quality, int32_t platform, bool tool) {
    const size_t dot = name.find('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    if (quality == -1) {
        // No configuration: a quality name at the end of the name decides, else the current level.
        quality = RenderConfig::GetQualityLevel();
        const size_t underscore = name.rfind('_');
        if (underscore != std::string::npos) {
            const std::string suffix = name.substr(underscore + 1);
            for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
                if (suffix == RenderConfig::GetQualityLevelName(level)) {
                    quality = level;
                    break;
                }
            }
        }
    }
    name += '_';
    name += GetPlatformName(platform);
    name += '_';
    name += RenderConfig::GetQualityLevelName(quality);
    if (tool) {
        name += "_Tool";
    }
    // The name was cut at its first dot, so it has no extension left to replace.
    name += '.';
    name += kPackExtension;
}

void K4EffectPreload::SetRecordingEnabled(bool enabled) {
    if (K4EffectPreload* recorder = Instance()) {
        recorder->mbRecordingEnabled = enabled;
    }
}

void K4EffectPreload::SetAutoRecordingEnabled(bool enabled) {
    if (K4EffectPreload* recorder = Instance()) {
        recorder->mbAutoRecordingEnabled = enabled;
    }
}

bool K4EffectPreload::IsRecording() {
    K4EffectPreload* recorder = Instance();
    return recorder != nullptr && recorder->mbRecording.load(std::memory_order_acquire);
}

bool K4EffectPreload::Begin(const Ptr<DataStream>& stream, int32_t quality) {
    mLock.Enter();
    mPlatform = kPlatformPC;
    mpStream = stream;
    mStartTime = 0.0f;
    mbStartTimeSet = false;
    mbDirty = false;
    // The short form records the empty layout as the cache interns it; interning it once here
    // keeps the cache's layout lock off every recorded use.
    K4EffectCache* cache = K4EffectCache::Get();
    mpEmptyLayout = cache != nullptr ? cache->InternVertexLayout(GFXPlatformVertexLayout()) : nullptr;
    mRecordingQuality.store(quality, std::memory_order_relaxed);
    mbRecording.store(true, std::memory_order_release);
    mLock.Leave();
    return true;
}

bool K4EffectPreload::CreateAndBegin(const std::string& name, int32_t quality, bool tool,
                                     const char* sceneName, bool scene) {
    std::string packName = name;
    GetPackName(packName, quality, kPlatformPC, tool);
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol(kRecordingLocation));
    if (!location) {
        Message("K4EffectPreload - FAILED to record shader preloads for scene \"%s\", can't find %s\n",
                sceneName, kRecordingLocation);
        return false;
    }
    Ptr<DataStream> stream =
        location->CreateResource(String(packName.c_str()), ResourceConcreteLocation::kOpenWrite);
    if (!stream) {
        Message("K4EffectPreload - FAILED to record shader preloads for scene \"%s\", unable to create file "
                "\"%s\" in location \"%s\"\n",
                sceneName, packName.c_str(), kRecordingLocation);
        return false;
    }
    Message("K4EffectPreload - Open shader preload stream \"%s\" at path \"%s\"\n", packName.c_str(),
            kRecordingLocation);
    if (scene) {
        Message("K4EffectPreload - Recording shader preloads for scene \"%s\"...\n", sceneName);
    }
    Message("K4EffectPreload - Begin Recording\n");
    return Begin(stream, quality);
}

bool K4EffectPreload::BeginRecording(const char* name, int32_t quality, bool tool) {
    K4EffectPreload* recorder = Instance();
    if (recorder == nullptr || !recorder->mbRecordingEnabled || name == nullptr) {
        return false;
    }
    if (recorder->mbRecording.load(std::memory_order_acquire)) {
        return true;
    }
    // Recordings are written only into the user location: a name that carries a location
    // (a prefix with '/', or a scheme with ':') must name exactly "<User>/".
    std::string resource = name;
    const size_t userLength = std::strlen(kRecordingLocation);
    if (resource.compare(0, userLength, kRecordingLocation) == 0) {
        resource.erase(0, userLength);
    }
    if (resource.empty() || resource.find_first_of("/\\:<>") != std::string::npos) {
        recorder->Message(
            "K4EffectPreload - FAILED to record shader preloads to \"%s\": only %s is written\n", name,
            kRecordingLocation);
        return false;
    }
    return recorder->CreateAndBegin(resource, quality, tool, name, false);
}

bool K4EffectPreload::RecordScene(const char* sceneName) {
    K4EffectPreload* recorder = Instance();
    if (recorder == nullptr || !recorder->mbRecordingEnabled || !recorder->mbAutoRecordingEnabled ||
        sceneName == nullptr) {
        return false;
    }
    recorder->End();
    // The scene name is a resource name: a path in it would reach outside the user location.
    if (std::strpbrk(sceneName, "/\\:<>") != nullptr) {
        recorder->Message(
            "K4EffectPreload - FAILED to record shader preloads for scene \"%s\", unable to create "
            "file \"%s\" in location \"%s\"\n",
            sceneName, sceneName, kRecordingLocation);
        return false;
    }
    const int32_t quality = RenderConfig::GetQualityLevel();
    return recorder->CreateAndBegin(sceneName, quality, false, sceneName, true);
}

void K4EffectPreload::WriteLocked() {
    // Written in order of time; the array itself keeps the order of first use, which the hash
    // index refers to.
    std::vector<K4EffectPreloadEntry> sorted(mEntries);
    std::sort(sorted.begin(), sorted.end(),
              [](const K4EffectPreloadEntry& a, const K4EffectPreloadEntry& b) { return a.mTime < b.mTime; });
    const std::vector<const GFXPlatformVertexLayout*> layouts(mLayouts.begin(), mLayouts.end());
    if (mpStream) {
        WritePack(mpStream, sorted, layouts, mGroups);
    }
    mbDirty = false;
}

void K4EffectPreload::End() {
    Message("K4EffectPreload - End Recording\n");
    mLock.Enter();
    if (mbRecording.load(std::memory_order_relaxed) && mbDirty) {
        WriteLocked();
    }
    mbRecording.store(false, std::memory_order_release);
    mRecordingQuality.store(-1, std::memory_order_relaxed);
    mpStream = nullptr;
    mStartTime = 0.0f;
    mbStartTimeSet = false;
    // The entry array and the index keep their memory for the next recording (scenes record
    // one after another).
    mEntries.clear();
    std::fill(mSlots.begin(), mSlots.end(), IndexSlot{});
    mLayouts.clear();
    mLock.Leave();
}

void K4EffectPreload::EndRecording() {
    if (K4EffectPreload* recorder = Instance()) {
        recorder->End();
    }
}

void K4EffectPreload::Update() {
    K4EffectPreload* recorder = Instance();
    if (recorder == nullptr || !recorder->mbRecording.load(std::memory_order_acquire)) {
        return;
    }
    recorder->mLock.Enter();
    if (recorder->mbRecording.load(std::memory_order_relaxed) && recorder->mbDirty) {
        recorder->WriteLocked();
    }
    recorder->mLock.Leave();
}

uint32_t K4EffectPreload::HashEntry(const K4EffectPreloadEntry& entry) {
    // Each field is folded in with a multiply and shift (the 64-bit finaliser of MurmurHash3),
    // so that keys differing only in high or low bits still spread over the whole table.
    uint64_t hash = kGoldenRatio64;
    auto add = [&hash](uint64_t value) {
        hash ^= value;
        hash *= kMurmurFinalMultiplier1;
        hash ^= hash >> 33;
    };
    add(entry.mEffectType);
    for (uint32_t word : entry.mFeatures.mWords) {
        add(word);
    }
    for (int i = 0; i < 3; ++i) {
        add(entry.mRenderState.mData[i]);
    }
    add(entry.mMaterialKey);
    add(reinterpret_cast<uintptr_t>(entry.mpLayout));
    hash *= kMurmurFinalMultiplier2;
    hash ^= hash >> 33;
    return static_cast<uint32_t>(hash >> 32);
}

bool K4EffectPreload::SameProgram(const K4EffectPreloadEntry& a, const K4EffectPreloadEntry& b) {
    return a.mEffectType == b.mEffectType && a.mpLayout == b.mpLayout && a.mMaterialKey == b.mMaterialKey &&
           std::memcmp(a.mFeatures.mWords, b.mFeatures.mWords, sizeof(a.mFeatures.mWords)) == 0 &&
           a.mRenderState.mData[0] == b.mRenderState.mData[0] &&
           a.mRenderState.mData[1] == b.mRenderState.mData[1] &&
           a.mRenderState.mData[2] == b.mRenderState.mData[2];
}

void K4EffectPreload::InsertSlot(uint32_t hash, uint32_t entry) {
    const size_t mask = mSlots.size() - 1;
    size_t at = hash & mask;
    while (mSlots[at].mEntry != 0) {
        at = (at + 1) & mask;
    }
    mSlots[at] = IndexSlot{hash, entry + 1};
}

bool K4EffectPreload::Record(uint32_t effectType, const uint32_t staticKey[2], uint32_t dynamicKey,
                             uint64_t materialKey, float time, const K4RenderStateBlock& renderState,
                             const GFXPlatformVertexLayout* layout) {
    K4EffectPreloadEntry entry;
    entry.mEffectType = effectType;
    entry.mFeatures = FeaturesOf(staticKey, dynamicKey);
    entry.mRenderState = renderState;
    entry.mpLayout = layout;
    entry.mMaterialKey = materialKey;
    const uint32_t hash = HashEntry(entry);

    bool changed = false;
    mLock.Enter();
    // Checked again under the lock: an end may have run since the caller's check.
    if (mbRecording.load(std::memory_order_relaxed)) {
        if (time < 0.0f) {
            // The first use of a recording starts its clock (a flag, so that a start at game
            // time 0 is not taken for "not started" and moved to the next use).
            const float now = K4EffectCache::GetGameTime();
            if (!mbStartTimeSet) {
                mStartTime = now;
                mbStartTimeSet = true;
            }
            entry.mTime = now - mStartTime;
        } else {
            entry.mTime = 0.0f;
        }
        if (mSlots.empty()) {
            mSlots.resize(64);
        }
        const size_t mask = mSlots.size() - 1;
        K4EffectPreloadEntry* found = nullptr;
        for (size_t at = hash & mask; mSlots[at].mEntry != 0; at = (at + 1) & mask) {
            if (mSlots[at].mHash == hash && SameProgram(mEntries[mSlots[at].mEntry - 1], entry)) {
                found = &mEntries[mSlots[at].mEntry - 1];
                break;
            }
        }
        if (found == nullptr) {
            if (mEntries.capacity() == 0) {
                mEntries.reserve(4);
            }
            mEntries.push_back(entry);
            if ((mEntries.size() + 1) * 2 > mSlots.size()) {
                // Kept at most half full: the table doubles and every entry finds its place again.
                std::vector<IndexSlot> old(mSlots.size() * 2);
                old.swap(mSlots);
                for (const IndexSlot& slot : old) {
                    if (slot.mEntry != 0) {
                        InsertSlot(slot.mHash, slot.mEntry - 1);
                    }
                }
            }
            InsertSlot(hash, static_cast<uint32_t>(mEntries.size() - 1));
            if (layout != nullptr) {
                mLayouts.insert(layout);
            }
            changed = true;
        } else if (entry.mTime < found->mTime) {
            found->mTime = entry.mTime;
            changed = true;
        }
        if (changed) {
            mbDirty = true;
        }
    }
    mLock.Leave();
    return changed;
}

bool K4EffectPreload::RecordEffect(uint32_t effectType, const uint32_t staticKey[2], uint32_t dynamicKey,
                                   uint64_t materialKey, float time) {
    K4EffectPreload* recorder = Instance();
    // The cache calls this on every program lookup: nothing but two loads while not recording.
    if (recorder == nullptr || !recorder->mbRecording.load(std::memory_order_acquire) ||
        RenderConfig::GetQualityLevel() != recorder->mRecordingQuality.load(std::memory_order_relaxed)) {
        return false;
    }
    K4RenderStateBlock renderState = RenderStateFields::Default();
    return recorder->Record(effectType, staticKey, dynamicKey, materialKey, time, renderState,
                            recorder->mpEmptyLayout);
}

bool K4EffectPreload::RecordEffect(uint32_t effectType, const uint32_t staticKey[2], uint32_t dynamicKey,
                                   uint64_t materialKey, float time, const K4RenderStateBlock& renderState,
                                   const GFXPlatformVertexLayout* layout) {
    K4EffectPreload* recorder = Instance();
    if (recorder == nullptr || !recorder->mbRecording.load(std::memory_order_acquire) ||
        RenderConfig::GetQualityLevel() != recorder->mRecordingQuality.load(std::memory_order_relaxed)) {
        return false;
    }
    const GFXPlatformVertexLayout* interned = nullptr;
    if (layout != nullptr) {
        K4EffectCache* cache = K4EffectCache::Get();
        interned = cache != nullptr ? cache->InternVertexLayout(*layout) : nullptr;
    }
    return recorder->Record(effectType, staticKey, dynamicKey, materialKey, time, renderState, interned);
}

std::vector<K4EffectPreloadEntry> K4EffectPreload::GetEntries() {
    std::vector<K4EffectPreloadEntry> entries;
    if (K4EffectPreload* recorder = Instance()) {
        recorder->mLock.Enter();
        entries = recorder->mEntries;
        recorder->mLock.Leave();
    }
    return entries;
}
