// The loader of K4EffectPreload: finds and opens a pack, then asks the effect cache to build
// its programs, adapted to this machine's configuration, and waits for the jobs it started.
#include "Render/Effects/Preload/K4EffectPreload.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Job/JobScheduler.h"
#include "Core/String.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"

#include "PlatformClock.h"

#include <cstring>

namespace {

// Features the loader adapts.
constexpr uint32_t kFeatureLinearDepthFetch = 76;
constexpr uint32_t kFeatureFramebufferFetch = 77;
constexpr uint32_t kFeatureDepthbufferFetch = 78;
constexpr uint32_t kFeatureKeyLightShadow = 60;
constexpr uint32_t kFeatureGlowOutput = 64;

// The loader's figures outside any recorder (a pack may be preloaded without one).
K4EffectPreload::PreloadCounts gLastCounts;

void SetFeature(EffectFeatureSet& features, uint32_t bit, bool on) {
    if (on) {
        features.Set(bit);
    } else {
        features.Clear(bit);
    }
}

} // namespace

bool K4EffectPreload::IsSkippedWithoutShadows(uint32_t effectType) {
    // EnvLightShadowMark_Point ... EnvLightShadowApply_SDSM_DirectionalFade, but not 77
    // (EnvLightShadowApply_DirectionalBlend).
    return (effectType >= 71 && effectType <= 76) || effectType == 78 || effectType == 79;
}

void K4EffectPreload::AdaptFeatures(EffectFeatureSet& features, int32_t lightingMode, bool keyShadowCut,
                                    bool glow) {
    if (features.IsSet(kFeatureLinearDepthFetch) && lightingMode >= 0 && lightingMode <= 3) {
        SetFeature(features, kFeatureLinearDepthFetch, lightingMode != 0);
        SetFeature(features, kFeatureFramebufferFetch, lightingMode == 2 || lightingMode == 3);
        SetFeature(features, kFeatureDepthbufferFetch, lightingMode == 2);
    }
    if (keyShadowCut) {
        features.Clear(kFeatureKeyLightShadow);
    }
    if (!glow) {
        features.Clear(kFeatureGlowOutput);
    }
}

K4EffectPreload::PreloadCounts K4EffectPreload::GetLastPreloadCounts() {
    return gLastCounts;
}

bool K4EffectPreload::LoadPackage(const char* name, float timeOffset, int32_t priority, bool blocking) {
    if (name == nullptr) {
        return false;
    }
    // "<Location>/name" names the location; a plain name is found wherever it lives.
    std::string resource = name;
    std::string locationName;
    const size_t close = resource.find(">/");
    if (!resource.empty() && resource[0] == '<' && close != std::string::npos) {
        locationName = resource.substr(0, close + 2);
        resource.erase(0, close + 2);
    }
    std::string packName = resource;
    GetPackName(packName, RenderConfig::GetQualityLevel(), kPlatformPC, false);
    Ptr<ResourceConcreteLocation> location =
        locationName.empty() ? ResourceFindLocation(Symbol(packName.c_str()))
                             : ResourceConcreteLocation::FindByName(Symbol(locationName.c_str()));
    K4EffectPreload* recorder = Instance();
    if (!location) {
        if (recorder != nullptr) {
            recorder->Message(" K4EffectPreload: Failed to find location for preload pack %s (%s)\n",
                              packName.c_str(), locationName.c_str());
        }
        return false;
    }
    Ptr<DataStream> stream =
        location->OpenResource(Symbol(packName.c_str()), ResourceConcreteLocation::kOpenRead, 0);
    if (!stream) {
        if (recorder != nullptr) {
            recorder->Message(" K4EffectPreload: Failed to open Data Stream for %s\n", packName.c_str());
        }
        return false;
    }
    return PreloadPack(packName.c_str(), stream, timeOffset, priority, blocking);
}

bool K4EffectPreload::PreloadPack(const char* packName, const Ptr<DataStream>& stream, float timeOffset,
                                  int32_t priority, bool blocking) {
    const uint64_t started = PlatformQueryPerformanceCounter();
    K4EffectPreload* recorder = Instance();
    const double blockingTime = !blocking ? 0.0 : (GFXPlatformHasCap(eGFXCap_WorkerLimit) ? 20.0 : 999999.0);

    K4EffectPreloadLoadedPack pack;
    // A refused pack (wrong magic, bad counts, short) has nothing to preload; it is named once.
    LoadRefusalScope refusal;
    const bool read = stream && ReadPack(stream, pack);
    if (stream && !read) {
        refusal.Report(packName != nullptr ? packName : "");
    }
    const std::string address =
        stream ? std::string(stream->GetResourceAddress().ToString().c_str()) : std::string();

    const int32_t quality = RenderConfig::GetQualityLevel();
    const int32_t lightingMode = RenderConfig::GetLightingModeForQuality(quality);
    const int32_t shadowQuality = RenderConfig::GetShadowQuality();
    const bool glow = RenderConfig::IsGlowEnabled();
    const bool keyShadowCut = RenderConfig::IsKeyShadowCut(quality);
    K4EffectCache* cache = K4EffectCache::Get();
    int32_t running = 0;
    if (cache != nullptr) {
        K4EffectCacheStats stats;
        cache->GetStats(stats);
        running = stats.mReadyOrCreating;
    }
    PreloadCounts counts;
    counts.mEntries = read ? static_cast<int32_t>(pack.mEntries.size()) : 0;
    counts.mTimeOffset = timeOffset;
    counts.mPriority = priority;
    counts.mbBlocking = blocking;
    if (recorder != nullptr) {
        recorder->Message(
            "K4EffectPreload: Preloading %d shaders in pack \"%s\" (%s) at time %f and priority %s, "
            "blocking time %f\n",
            counts.mEntries, packName != nullptr ? packName : "", address.c_str(),
            static_cast<double>(timeOffset), GetPriorityName(priority), blockingTime);
    }

    std::vector<JobHandleBase> jobs;
    std::vector<K4EffectCacheProgram*> programs;
    if (read && cache != nullptr) {
        std::vector<const GFXPlatformVertexLayout*> layouts;
        layouts.reserve(pack.mLayouts.size());
        for (const K4EffectPreloadLoadedPack::Layout& layout : pack.mLayouts) {
            layouts.push_back(cache->InternVertexLayout(layout.mLayout));
        }
        const float now = K4EffectCache::GetGameTime();
        for (K4EffectPreloadLoadedPack::Entry& entry : pack.mEntries) {
            if (running >= kMaxCachePrograms) {
                break;
            }
            if (shadowQuality == 0 && IsSkippedWithoutShadows(entry.mEffectType)) {
                ++counts.mSkipped;
                continue;
            }
            if (entry.mLayoutIndex >= 0 && static_cast<size_t>(entry.mLayoutIndex) < layouts.size()) {
                entry.mpLayout = layouts[static_cast<size_t>(entry.mLayoutIndex)];
            }
            AdaptFeatures(entry.mFeatures, lightingMode, keyShadowCut, glow);
            JobHandleBase job;
            K4EffectCacheProgram* program = nullptr;
            if (cache->PreloadProgram(entry.mEffectType, entry.mFeatures.mWords, entry.mMaterialKey,
                                      "Preload", timeOffset + now + entry.mTime, priority, &job, &program)) {
                ++running;
                ++counts.mRequested;
                if (!job.IsEmpty()) {
                    jobs.push_back(std::move(job));
                    programs.push_back(program);
                }
            } else {
                ++counts.mMissed;
            }
        }
    }

    // The load returns only once every job it started has finished; the frame being built
    // waits for them as well.
    if (!jobs.empty()) {
        JobHandleBase group;
        if (!JobHandleBase::Gather(group, jobs.data(), jobs.size())) {
            for (const JobHandleBase& job : jobs) {
                JobScheduler::Wait(job, nullptr);
            }
        } else {
            if (GFXFrameContext* frame = RenderThread::GetCurrentFrameContext()) {
                frame->AddJobWait(group, true);
            }
            JobScheduler::Wait(group, nullptr);
        }
        // A job's completion wakes this wait and the cache's completion callback together;
        // the programs are ready (or failed) only once that callback has published them.
        for (K4EffectCacheProgram* program : programs) {
            cache->WaitForProgram(program);
        }
    }

    if (recorder != nullptr) {
        recorder->Message("K4EffectPreload: Skipped %d in pack \"%s\"\n", counts.mSkipped, address.c_str());
        recorder->Message("K4EffectPreload: Missed on %d Shader Preloads out of %d\n", counts.mMissed,
                          counts.mEntries);
        const double seconds = static_cast<double>(PlatformQueryPerformanceCounter() - started) /
                               static_cast<double>(PlatformQueryPerformanceFrequency());
        recorder->Message("K4EffectPreload: Spent %f Seconds Preloading Shaders\n", seconds);
    }
    gLastCounts = counts;
    return true;
}
