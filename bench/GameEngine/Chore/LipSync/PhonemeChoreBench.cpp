// Building the generated phoneme chore of a voice line (PhonemeAnimationData::BuildLipSyncChore):
// a line of 600 phoneme keys beside a line of 60 over the same two-phoneme table, in the same
// run. Every iteration builds the chore from the keys (one resource and one contribution curve
// per key, the "Default" resource, the chore's length) and then drops it from the memory cache,
// so the next one builds again. The building is meant to be linear in the keys: the 600-key line
// should take at most 12 times as long as the 60-key one, the reference (the ratio is printed at
// the end of the run).
// - PhonemeChoreBuild/Reference: the 60-key line.
// - PhonemeChoreBuild/Keys600: the 600-key line.
#include "Animation/KeyframedValue.h"
#include "Animation/PhonemeKey.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Chore/LipSync/PhonemeAnimationData.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Resources/Locations/ResourceAddress.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

ResourceAddress PhonemeBenchAddress(const std::string& name) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(name.c_str()), eResourceScheme_CVCache);
    return address;
}

template <typename T>
HandleBase PhonemeBenchCache(const std::string& name, T* object) {
    HandleBase handle =
        HandleObjectCache::AddCachedObject(PhonemeBenchAddress(name), object, GetMetaClassDescription<T>());
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->SetFlags(HandleObjectInfo::eLoaded);
        info->SetNonPurgable(true);
    }
    return handle;
}

// The table with two mouth animations and the two lines, cached once.
struct PhonemeBenchWorld {
    Handle<PhonemeTable> mTable;
    Handle<Animation> mShortLine;
    Handle<Animation> mLongLine;

    PhonemeBenchWorld() {
        bench::EnsureHandleCache();
        RegisterChoreTypes();
        auto* table = new PhonemeTable();
        for (const char* phoneme : {"AA", "EE"}) {
            auto* mouth = new Animation();
            mouth->mLength = 1.0f;
            const std::string name = std::string("bench_mouth_") + phoneme + ".anm";
            table->SetPhonemeAnimation(Symbol(phoneme), Handle<Animation>(PhonemeBenchCache(name, mouth)));
        }
        mTable = Handle<PhonemeTable>(PhonemeBenchCache("bench.ptable", table));
        mShortLine = MakeLine("bench_short.anm", 60);
        mLongLine = MakeLine("bench_long.anm", 600);
    }

    static Handle<Animation> MakeLine(const std::string& name, int32_t keys) {
        auto* value = new KeyframedValue<PhonemeKey>();
        value->mName = Symbol("Phoneme");
        for (int32_t key = 0; key < keys; ++key) {
            value->AddKey(0.1f * static_cast<float>(key),
                          PhonemeKey(Symbol(key % 2 == 0 ? "AA" : "EE"), 0.05f, 0.05f, 0.05f, 1.0f),
                          eTangentStepped);
        }
        auto* animation = new Animation();
        animation->mLength = 0.1f * static_cast<float>(keys);
        animation->AddValue(static_cast<AnimatedValueInterface<PhonemeKey>*>(value));
        return Handle<Animation>(PhonemeBenchCache(name, animation));
    }
};

PhonemeBenchWorld& PhonemeWorld() {
    return bench::Shared<PhonemeBenchWorld>();
}

void BuildPhonemeChore(benchmark::State& state, bool longLine) {
    PhonemeBenchWorld& world = PhonemeWorld();
    Ptr<PlaybackController> resource(new PlaybackController());
    resource->SetLength(1.0f);
    Ptr<PlaybackController> lipSync(new PlaybackController());
    lipSync->SetParent(resource);
    int64_t resources = 0;
    {
        PhonemeAnimationData record;
        record.Start(nullptr, resource, lipSync, longLine ? world.mLongLine : world.mShortLine, nullptr);
        for (auto _ : state) {
            Map<String, String> remap;
            Handle<Chore> chore = record.BuildLipSyncChore(world.mTable, remap);
            Chore* built = chore.GetObject();
            resources = built != nullptr ? built->GetNumResources() : -1;
            benchmark::DoNotOptimize(built);
            HandleObjectCache::RemoveHandle(chore);
        }
        record.Reset();
    }
    state.counters["Resources"] = static_cast<double>(resources);
    lipSync = nullptr;
    resource = nullptr;
    PlaybackController::DeleteUnreferenced();
}

const bool kPhonemeChoreRegistered = [] {
    benchmark::RegisterBenchmark("PhonemeChoreBuild/Reference", BuildPhonemeChore, false);
    benchmark::RegisterBenchmark("PhonemeChoreBuild/Keys600", BuildPhonemeChore, true);
    return true;
}();

} // namespace
