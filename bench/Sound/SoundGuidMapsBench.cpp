// The audio thread's name maps beside plain references in the same run:
// - building the maps from a loaded bank of 65,536 events (SoundGuidMaps::Build, what every
//   change of the loaded banks runs) beside filling a hash map with the same 65,536 entries
//   made the same way (GUID text, key Symbol, path Symbol and String);
// - loading, mapping and unloading a bank of 65,536 buses, each the parent of the next, beside
//   the same number of buses all under the master bus: a deep tree costs what a flat one does.
#include "Sound/SoundGuidMaps.h"

#include "SoundCore.h"
#include "SoundEvents.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace sound_guid_maps_bench {

// Both kinds of bank hold this many objects: 65,536 events, or the master bus plus 65,535 others.
// It is also the item count of one pass, so the rates of the benchmarks compare directly.
constexpr uint32_t kObjects = 65536;

// The first field is n itself, so different numbers give different GUIDs even where n * 7 wraps at
// 32 bits. For n = 2 the text is {00000002-0000-4000-8000-00000000000e}: 38 characters and a
// terminator, which fit in the 48.
std::string GuidText(uint32_t n) {
    char text[48];
    std::snprintf(text, sizeof(text), "{%08x-0000-4000-8000-%012x}", n, n * 7u);
    return text;
}

// Bank files by name, read through the layer's file hooks.
class BankFiles {
public:
    void Add(const std::string& name, std::string text) { mFiles[name] = std::move(text); }
    // The hooks carry a bare pointer to this object, and an open file points at a string inside
    // mFiles. The object must stay in place, and the text of an open file unchanged, for as long
    // as a system can read through them.
    SoundCore::FileHooks Hooks() {
        SoundCore::FileHooks hooks;
        hooks.mOpen = [](const char* name, uint64_t* size, void** handle, void* user) {
            auto& files = static_cast<BankFiles*>(user)->mFiles;
            const auto it = files.find(name);
            if (it == files.end()) {
                return SoundCore::Result::FileNotFound;
            }
            *size = it->second.size();
            *handle = new File{&it->second, 0};
            return SoundCore::Result::Ok;
        };
        // A successful open allocates one File, and closing the handle is what frees it.
        hooks.mClose = [](void* handle, void*) {
            delete static_cast<File*>(handle);
            return SoundCore::Result::Ok;
        };
        // A read that runs out of text hands over what is left and reports FileEof, while one that
        // ends exactly at the last byte still returns Ok. From a text of 100 bytes, reads of 64
        // give 64 with Ok, then 36 with FileEof.
        hooks.mRead = [](void* handle, void* buffer, uint32_t count, uint32_t* done, void*) {
            File* file = static_cast<File*>(handle);
            // The position can lie past the end after a seek or a short read, so it is capped at
            // the size first; otherwise the unsigned subtraction would wrap to a huge count.
            const uint64_t left =
                file->mpText->size() - std::min<uint64_t>(file->mPosition, file->mpText->size());
            const uint64_t n = std::min<uint64_t>(count, left);
            std::memcpy(buffer, file->mpText->data() + file->mPosition, n);
            file->mPosition += count;
            *done = static_cast<uint32_t>(n);
            return n < count ? SoundCore::Result::FileEof : SoundCore::Result::Ok;
        };
        hooks.mSeek = [](void* handle, uint64_t position, void*) {
            static_cast<File*>(handle)->mPosition = position;
            return SoundCore::Result::Ok;
        };
        hooks.mpUser = this;
        return hooks;
    }

private:
    struct File {
        const std::string* mpText;
        uint64_t mPosition;
    };
    std::map<std::string, std::string> mFiles;
};

// An event system without output, over files.
class EventSystem {
public:
    explicit EventSystem(BankFiles& files) {
        SoundEvents::System::create(&mpSystem);
        SoundCore::System* core = nullptr;
        mpSystem->getCoreSystem(&core);
        // The hooks are set before initialize. They point back at the BankFiles, so the benchmarks
        // declare it ahead of the system and it is destroyed after it.
        const SoundCore::FileHooks hooks = files.Hooks();
        core->setFileSystem(&hooks);
        mpSystem->initialize(64, 0, SoundCore::System::kInitNoOutput, 1024);
    }
    ~EventSystem() { mpSystem->release(); }
    SoundEvents::System* operator->() const { return mpSystem; }
    SoundEvents::System* Get() const { return mpSystem; }

private:
    SoundEvents::System* mpSystem = nullptr;
};

// Leaves the buses array open after the master bus: the events bank closes it at once, the buses
// bank goes on with a comma. The master's GUID is made from 0xFFFFFFFF, which no index below
// 65,536 can repeat.
std::string Head() {
    return R"({"format": "engine-sound-bank", "version": 1, "buses": [{"id": ")" + GuidText(0xFFFFFFFF) +
           R"(", "path": "bus:/"})";
}

std::string EventsBank() {
    std::string text = Head() + R"(], "events": [)";
    for (uint32_t i = 0; i < kObjects; ++i) {
        text += (i != 0 ? ",{\"id\":\"" : "{\"id\":\"") + GuidText(i) + "\",\"path\":\"event:/Events/e" +
                std::to_string(i) + "\"}";
    }
    return text + "]}";
}

// The master bus and 65,535 more: the most a bank holds.
std::string BusesBank(bool chained) {
    std::string text = Head();
    for (uint32_t i = 0; i + 1 < kObjects; ++i) {
        // Chained, bus 3 names bus:/b2 as its parent and bus 0 hangs under the master, so the last
        // bus lies 65,535 levels deep. Flat, every parent is bus:/. Ids and paths match in both
        // banks, and a parent is written before its children.
        const std::string parent = chained && i != 0 ? "bus:/b" + std::to_string(i - 1) : "bus:/";
        text += ",{\"id\":\"" + GuidText(i) + "\",\"path\":\"bus:/b" + std::to_string(i) +
                "\",\"parent\":\"" + parent + "\"}";
    }
    return text + "]}";
}

void GuidMapsBuild(benchmark::State& state) {
    BankFiles files;
    files.Add("Events.bank", EventsBank());
    EventSystem system(files);
    SoundEvents::Bank* bank = nullptr;
    // Loaded once, ahead of the timed loop, so reading and parsing the bank stay out of the build
    // time.
    if (system->loadBankFile("Events.bank", 0, &bank) != SoundCore::Result::Ok) {
        state.SkipWithError("the bank did not load");
        return;
    }
    SoundGuidMaps maps;
    for (auto _ : state) {
        maps.Build(system.Get());
        benchmark::DoNotOptimize(maps.GetEvents().size());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

// The hash is taken from the symbol's CRC, so hashing a key reads no text.
struct SymbolHash {
    size_t operator()(const Symbol& symbol) const { return std::hash<uint64_t>()(symbol.GetCRC()); }
};

// The same entries, made the same way, into a plain hash map.
void GuidMapsReference(benchmark::State& state) {
    std::vector<std::pair<SoundEvents::Guid, std::string>> objects;
    for (uint32_t i = 0; i < kObjects; ++i) {
        SoundEvents::Guid guid;
        // Parsing happens before the loop; turning the GUID back into text is timed, because that
        // text makes the key.
        SoundEvents::ParseGuid(GuidText(i).c_str(), &guid);
        objects.emplace_back(guid, "/Events/e" + std::to_string(i));
    }
    for (auto _ : state) {
        // A new map each pass with no reserve, so growth, rehashing and the destruction at the end
        // of the pass are all timed.
        std::unordered_map<Symbol, SoundGuidMaps::Entry, SymbolHash> map;
        for (const auto& [guid, path] : objects) {
            char text[39];
            SoundEvents::FormatGuid(guid, text);
            SoundGuidMaps::Entry& entry = map[Symbol(text)];
            entry.mGuid = guid;
            entry.mPathSymbol = Symbol(path.c_str());
            entry.mPath = String(path.c_str());
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BusBank(benchmark::State& state, bool chained) {
    BankFiles files;
    files.Add("Buses.bank", BusesBank(chained));
    EventSystem system(files);
    SoundGuidMaps maps;
    for (auto _ : state) {
        SoundEvents::Bank* bank = nullptr;
        if (system->loadBankFile("Buses.bank", 0, &bank) != SoundCore::Result::Ok) {
            state.SkipWithError("the bank did not load");
            return;
        }
        maps.Build(system.Get());
        benchmark::DoNotOptimize(maps.GetBuses().size());
        // Unloading here lets the next pass load the same bank again, and counts the unload
        // together with the load and the build.
        bank->unload();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BusBankChained(benchmark::State& state) {
    BusBank(state, true);
}

void BusBankReference(benchmark::State& state) {
    BusBank(state, false);
}

} // namespace sound_guid_maps_bench

using namespace sound_guid_maps_bench;

BENCHMARK(GuidMapsBuild)->Name("SoundGuidMaps/Build")->Unit(benchmark::kMillisecond);
BENCHMARK(GuidMapsReference)->Name("SoundGuidMaps/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BusBankChained)->Name("SoundBusBank/Chained")->Unit(benchmark::kMillisecond);
BENCHMARK(BusBankReference)->Name("SoundBusBank/Reference")->Unit(benchmark::kMillisecond);
