// What the tests of the engine's sound library share: a resource location holding byte blocks
// by name (found by the file hooks like any location), the layer's file name of a resource,
// a WAV file made from the format's layout, and bank descriptions.
#pragma once

#include "Core/Symbol.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStreamMemory.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace sound_test {

// A location holding byte blocks by resource name.
class MemoryLocation final : public ResourceConcreteLocation {
public:
    explicit MemoryLocation(const char* name) : ResourceConcreteLocation(Symbol(name), 1) {}
    void Add(const char* name, const std::vector<uint8_t>& bytes) {
        mFiles[Symbol(name).GetCRC()] = bytes;
        mNames[Symbol(name).GetCRC()] = name;
    }
    void Add(const char* name, const std::string& text) {
        Add(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Remove(const char* name) { mFiles.erase(Symbol(name).GetCRC()); }
    // While the gate reads false, opens wait (on the thread that opens).
    void SetGate(std::atomic<bool>* open) { mpGate = open; }
    bool GetResourceSymbols(ResourceSymbolSet&, const String*) override { return true; }
    ResourceAddress GetAddress() override { return ResourceAddress(); }
    bool HasResource(const Symbol& name) override { return mFiles.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol& name) override {
        const auto it = mNames.find(name.GetCRC());
        return it != mNames.end() ? String(it->second.c_str()) : String();
    }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t, int32_t) override {
        while (mpGate != nullptr && !mpGate->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto it = mFiles.find(name.GetCRC());
        if (it == mFiles.end()) {
            return nullptr;
        }
        Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
        DataStreamOp op;
        op.mpBuffer = it->second.data();
        op.mLength = static_cast<uint32_t>(it->second.size());
        stream->Write(op);
        return stream;
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

private:
    std::map<uint64_t, std::vector<uint8_t>> mFiles;
    std::map<uint64_t, std::string> mNames;
    std::atomic<bool>* mpGate = nullptr;
};

inline std::string SoundName(const char* location, const char* resource) {
    char name[64];
    std::snprintf(name, sizeof(name), "%" PRIx64 "/%" PRIx64, Symbol(location).GetCRC(),
                  Symbol(resource).GetCRC());
    return name;
}

// A mono 16-bit PCM WAV file at rate of frames samples of a square wave, laid out by hand:
// "RIFF", size, "WAVE", the 16-byte "fmt " chunk, then the "data" chunk.
inline std::vector<uint8_t> MakeWav(uint32_t frames, uint32_t rate = 48000) {
    std::vector<uint8_t> bytes;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    tag("RIFF");
    put32(36 + frames * 2);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        put16(static_cast<uint16_t>((i / 24) % 2 ? 8000 : -8000));
    }
    return bytes;
}

// A bank description of the given bus, event and snapshot lists (JSON array bodies).
inline std::string Bank(const std::string& buses, const std::string& events,
                        const std::string& snapshots = "") {
    return "{\"format\": \"engine-sound-bank\", \"version\": 1, \"buses\": [" + buses + "], \"events\": [" +
           events + "], \"snapshots\": [" + snapshots + "]}";
}

inline std::string BusJson(const char* id, const char* path, const char* parent) {
    std::string text = std::string("{\"id\": \"") + id + "\", \"path\": \"" + path + "\"";
    if (parent != nullptr) {
        text += std::string(", \"parent\": \"") + parent + "\"";
    }
    return text + "}";
}

inline std::string EventJson(const char* id, const char* path, const char* instruments = "") {
    return std::string("{\"id\": \"") + id + "\", \"path\": \"" + path + "\", \"instruments\": [" +
           instruments + "]}";
}

// The five mixer buses the engine's banks carry.
inline std::string FiveBuses() {
    return BusJson("{3f1c0a52-0000-4000-8000-000000000001}", "bus:/", nullptr) + ", " +
           BusJson("{3f1c0a52-0000-4000-8000-000000000002}", "bus:/Music", "bus:/") + ", " +
           BusJson("{3f1c0a52-0000-4000-8000-000000000003}", "bus:/Voice", "bus:/") + ", " +
           BusJson("{3f1c0a52-0000-4000-8000-000000000004}", "bus:/Ambience", "bus:/") + ", " +
           BusJson("{3f1c0a52-0000-4000-8000-000000000005}", "bus:/SFX", "bus:/");
}

} // namespace sound_test
