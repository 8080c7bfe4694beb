// Localization beside plain references in the same run:
// - LanguageDB::FindLanguageRes asking for the owner over 50 live databases of 400 records
//   each, with ids in runs of 20 from one database and at random, beside std::unordered_map
//   finds of the same ids;
// - 60 s of wideband voice through VoiceData::DecodeAll beside the same packets through
//   speex_bits_read_from and speex_decode_int.
#include "BenchSupport.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/VoiceData.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <speex/speex.h>

#include <cmath>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Together these give 50 * 400 = 20,000 records. The id lists below draw databases from 1 to 50
// and records from 1 to 400, so each lookup is for an id that was stored.
constexpr int kDatabases = 50;
constexpr int kRecords = 400;

// Holds the same records twice, in the databases and in a hash map, with two id lists to look up
// in both. The map keeps plain pointers to records the databases own; the timed loops return them
// but don't read through them.
struct LookupWorld {
    std::vector<std::unique_ptr<LanguageDB>> mDatabases;
    std::unordered_map<uint32_t, LanguageRes*> mReference;
    std::vector<uint32_t> mRuns;
    std::vector<uint32_t> mRandom;

    LookupWorld() {
        for (int d = 0; d < kDatabases; ++d) {
            auto database = std::make_unique<LanguageDB>();
            database->miUniqueID = d + 1;
            database->mProjectID = 1;
            for (int r = 1; r <= kRecords; ++r) {
                const uint32_t id =
                    LanguageRes::MakeID(1, static_cast<uint32_t>(d + 1), static_cast<uint32_t>(r));
                // The key of the entry and the record's own mID get the same value, and the map
                // below is keyed by it too.
                LanguageRes& record = database->EditResources()[static_cast<ULong32>(id)];
                record.mID = id;
                mReference[id] = &record;
            }
            // FindLanguageRes is static and gets no database from its caller, so each one is put
            // on the live list here, after its 400 records are in.
            database->AddToLiveList();
            mDatabases.push_back(std::move(database));
        }
        // The fixed seed repeats the same number sequence in each process, which keeps results
        // comparable.
        std::mt19937 random(30);
        // 256 runs of 20 make 5,120 ids. The database is drawn once per run and the record for
        // each id, so neighbours share an owner but are not in record order.
        for (int run = 0; run < 256; ++run) {
            const uint32_t database = 1 + random() % kDatabases;
            for (int i = 0; i < 20; ++i) {
                mRuns.push_back(LanguageRes::MakeID(1, database, 1 + random() % kRecords));
            }
        }
        // As many ids as the runs have, so both cases do 5,120 lookups per iteration and differ
        // only in how often the database changes.
        for (size_t i = 0; i < mRuns.size(); ++i) {
            mRandom.push_back(LanguageRes::MakeID(1, 1 + random() % kDatabases, 1 + random() % kRecords));
        }
    }
};

LookupWorld& World() {
    return bench::Shared<LookupWorld>();
}

void FindEngine(benchmark::State& state, bool runs) {
    const std::vector<uint32_t>& ids = runs ? World().mRuns : World().mRandom;
    for (auto _ : state) {
        for (uint32_t id : ids) {
            LanguageDB* owner = nullptr;
            // The result and the owner both go through DoNotOptimize, so the compiler can't drop
            // the call or the write to owner.
            benchmark::DoNotOptimize(LanguageDB::FindLanguageRes(id, &owner, false));
            benchmark::DoNotOptimize(owner);
        }
    }
    // Counting ids instead of passes makes the report a rate per lookup.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void FindReference(benchmark::State& state, bool runs) {
    const std::vector<uint32_t>& ids = runs ? World().mRuns : World().mRandom;
    for (auto _ : state) {
        for (uint32_t id : ids) {
            benchmark::DoNotOptimize(World().mReference.find(id));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

BENCHMARK_CAPTURE(FindReference, runs, true)->Name("LanguageFindRuns/Reference");
BENCHMARK_CAPTURE(FindEngine, runs, true)->Name("LanguageFindRuns/FindLanguageRes");
BENCHMARK_CAPTURE(FindReference, random, false)->Name("LanguageFindRandom/Reference");
BENCHMARK_CAPTURE(FindEngine, random, false)->Name("LanguageFindRandom/FindLanguageRes");

// 60 s of a wideband tone, encoded once.
struct VoiceWorld {
    // Each packet apart, as the reference decoder reads them; mVoice gets the same bytes end to
    // end, with their start offsets.
    std::vector<std::vector<uint8_t>> mPackets;
    VoiceData mVoice;

    VoiceWorld() {
        void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
        spx_int32_t frameSize = 0;
        speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
        SpeexBits bits;
        speex_bits_init(&bits);
        std::vector<spx_int16_t> frame(static_cast<size_t>(frameSize));
        std::vector<uint8_t> data;
        // A wideband Speex frame is 320 samples, or 20 ms, so this comes to 960,000 / 320 = 3,000
        // frames.
        const int frames = 60 * 16000 / frameSize;
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < frameSize; ++i) {
                // The sample number counts on across frames, so the tone has no jump at a frame
                // edge. The peak of 10,000 fits in 16 bits.
                frame[static_cast<size_t>(i)] = static_cast<spx_int16_t>(
                    10000.0 * std::sin(2.0 * M_PI * 440.0 * (f * frameSize + i) / 16000.0));
            }
            // Without the reset the bits of earlier frames would stay in the buffer, and a packet
            // would hold more than its one frame.
            speex_bits_reset(&bits);
            speex_encode_int(encoder, frame.data(), &bits);
            std::vector<uint8_t> packet(static_cast<size_t>(speex_bits_nbytes(&bits)));
            speex_bits_write(&bits, reinterpret_cast<char*>(packet.data()), static_cast<int>(packet.size()));
            // Pushed before the bytes are appended, so it is the packet's start: with packets of
            // 70 bytes, 0, 70, 140 and so on.
            mVoice.mPacketPositions.Push(static_cast<int32_t>(data.size()));
            data.insert(data.end(), packet.begin(), packet.end());
            mPackets.push_back(std::move(packet));
        }
        speex_bits_destroy(&bits);
        speex_encoder_destroy(encoder);
        // The same number as SPEEX_MODEID_WB, the mode the packets were encoded with.
        mVoice.mMode = 1;
        mVoice.mSampleRate = 16000;
        mVoice.mAllPacketsSize = static_cast<int32_t>(data.size());
        Ptr<DataStream> stream = CreateMemoryStream(Symbol("voice bench packets"), nullptr);
        DataStreamOp op;
        op.mpBuffer = data.data();
        op.mLength = static_cast<uint32_t>(data.size());
        stream->Write(op);
        mVoice.SetPacketStream(stream);
    }
};

VoiceWorld& Voice() {
    return bench::Shared<VoiceWorld>();
}

void VoiceDecodeReference(benchmark::State& state) {
    VoiceWorld& voice = Voice();
    std::vector<spx_int16_t> output(voice.mPackets.size() * 320);
    for (auto _ : state) {
        // A Speex decoder carries state from frame to frame, so each pass starts with a new one;
        // its set-up is part of the measured time.
        void* decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
        spx_int32_t on = 1;
        speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
        spx_int32_t rate = 16000;
        speex_decoder_ctl(decoder, SPEEX_SET_SAMPLING_RATE, &rate);
        SpeexBits bits;
        speex_bits_init(&bits);
        spx_int16_t* out = output.data();
        for (const std::vector<uint8_t>& packet : voice.mPackets) {
            // Reading a packet replaces what the bit buffer held, so no reset is needed between
            // packets.
            speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()),
                                 static_cast<int>(packet.size()));
            speex_decode_int(decoder, &bits, out);
            out += 320;
        }
        speex_bits_destroy(&bits);
        speex_decoder_destroy(decoder);
        benchmark::DoNotOptimize(output.data());
    }
}

void DecodeAllBench(benchmark::State& state) {
    VoiceWorld& voice = Voice();
    std::vector<int16_t> output(voice.mPackets.size() * 320);
    for (auto _ : state) {
        // The size is passed in bytes, two per sample: 3,000 packets * 320 * 2 = 1,920,000.
        benchmark::DoNotOptimize(voice.mVoice.DecodeAll(output.data(), output.size() * 2));
    }
}

BENCHMARK(VoiceDecodeReference)
    ->Name("VoiceDecode60sWideband/Reference")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
// Five repetitions, like the reference, so that the mean and the spread can be compared as well.
BENCHMARK(DecodeAllBench)
    ->Name("VoiceDecode60sWideband/DecodeAll")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

} // namespace
