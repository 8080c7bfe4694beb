// The sound layer against plain references in the same run: one second of 64 voices with
// volume and pan through five channel groups beside a loop summing 64 float buffers with a
// gain each; 44.1 kHz voices at varying pitch into the reverb beside the same loop; and 60 s
// of FLAC and of Ogg Vorbis through our decoders (bytes read through the file hooks) beside
// libsndfile's sf_readf_float and libvorbisfile's ov_read_float over the same bytes. The
// decode benches run in five rounds, each timing the reference and then our decoder, so that
// a change in the machine's load falls on both; the program prints each round's ratio and the
// ratio of the best times.
#include "SoundCore.h"
#include "SoundDecoder.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A growable byte buffer with one cursor, standing in for a file in the libsndfile and vorbisfile
// callbacks below. Reads and writes share mPosition, so whoever reuses a buffer must set it back
// to 0 before opening it again.
struct MixBenchBytes {
    std::vector<uint8_t> mBytes;
    sf_count_t mPosition = 0;
};
sf_count_t MixBenchLength(void* u) {
    return sf_count_t(static_cast<MixBenchBytes*>(u)->mBytes.size());
}
// Any whence other than SEEK_SET and SEEK_CUR counts from the end: offset -10 on 100 bytes gives
// position 90. The result isn't clamped to the buffer, so MixBenchRead allows for a position past
// the end.
sf_count_t MixBenchSeek(sf_count_t offset, int whence, void* u) {
    auto* v = static_cast<MixBenchBytes*>(u);
    v->mPosition = (whence == SEEK_SET   ? 0
                    : whence == SEEK_CUR ? v->mPosition
                                         : sf_count_t(v->mBytes.size())) +
                   offset;
    return v->mPosition;
}
sf_count_t MixBenchRead(void* buffer, sf_count_t count, void* u) {
    auto* v = static_cast<MixBenchBytes*>(u);
    // A read near the end is cut short: at position 90 of 100 bytes a request for 4096 gives 10.
    // Past the end the difference is negative, and the max turns it into 0, which callers take as
    // end of file.
    const sf_count_t n =
        std::max<sf_count_t>(0, std::min(count, sf_count_t(v->mBytes.size()) - v->mPosition));
    std::memcpy(buffer, v->mBytes.data() + v->mPosition, size_t(n));
    v->mPosition += n;
    return n;
}
sf_count_t MixBenchWrite(const void* buffer, sf_count_t count, void* u) {
    auto* v = static_cast<MixBenchBytes*>(u);
    // The buffer grows only when the write passes its end. An encoder can therefore seek back and
    // overwrite its header in place, and the data after it stays.
    if (v->mBytes.size() < size_t(v->mPosition + count)) {
        v->mBytes.resize(size_t(v->mPosition + count));
    }
    std::memcpy(v->mBytes.data() + v->mPosition, buffer, size_t(count));
    v->mPosition += count;
    return count;
}
sf_count_t MixBenchTell(void* u) {
    return static_cast<MixBenchBytes*>(u)->mPosition;
}
// SF_VIRTUAL_IO is filled by position, so the order must stay length, seek, read, write, tell. The
// table holds no state; the buffer comes in as the user pointer of sf_open_virtual, so encoding
// and decoding share it.
SF_VIRTUAL_IO gMixBenchIo = {&MixBenchLength, &MixBenchSeek, &MixBenchRead, &MixBenchWrite, &MixBenchTell};

// Encodes a mono sine of half amplitude into memory and returns the finished file's bytes. The
// format is a libsndfile container combined with a subtype.
std::vector<uint8_t> MixBenchFile(int format, uint32_t rate, uint32_t seconds, double frequency) {
    MixBenchBytes bytes;
    SF_INFO info = {};
    info.samplerate = int(rate);
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&gMixBenchIo, SFM_WRITE, &info, &bytes);
    std::vector<float> samples(size_t(rate) * seconds);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The phase is worked out afresh in double from the sample index, so no rounding error
        // builds up over a 60 s tone.
        samples[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * frequency * double(i) / rate));
    }
    // In pieces: the Vorbis encoder takes large writes on the stack.
    for (size_t at = 0; at < samples.size(); at += 4096) {
        // The min sizes the last piece: 48000 samples make 11 pieces of 4096 and one of 2944. With
        // one channel, frames and samples are the same count.
        sf_writef_float(file, samples.data() + at, sf_count_t(std::min<size_t>(4096, samples.size() - at)));
    }
    // Closing flushes what the encoder still holds and completes the header, so the bytes may be
    // taken only after this call.
    sf_close(file);
    return bytes.mBytes;
}

// Files by name for the layer's hooks.
struct MixBenchFiles {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mFiles;
    // One open handle, with its own position. It points at a vector inside mFiles, so no file may
    // be added while a handle is open: mFiles could reallocate and leave the pointer dangling.
    struct Open {
        const std::vector<uint8_t>* mpBytes;
        uint64_t mPosition;
    };
    SoundCore::FileHooks Hooks() {
        SoundCore::FileHooks hooks;
        // The lambdas capture nothing and reach the files only through this pointer, so the object
        // must stay at its address and outlive every use of the hooks.
        hooks.mpUser = this;
        hooks.mOpen = [](const char* name, uint64_t* size, void** handle, void* user) {
            for (auto& [n, bytes] : static_cast<MixBenchFiles*>(user)->mFiles) {
                if (n == name) {
                    *size = bytes.size();
                    *handle = new Open{&bytes, 0};
                    return SoundCore::Result::Ok;
                }
            }
            return SoundCore::Result::FileNotFound;
        };
        hooks.mClose = [](void* handle, void*) {
            delete static_cast<Open*>(handle);
            return SoundCore::Result::Ok;
        };
        hooks.mRead = [](void* handle, void* buffer, uint32_t count, uint32_t* done, void*) {
            Open* o = static_cast<Open*>(handle);
            // The inner min keeps the unsigned subtraction from wrapping when the position is past
            // the end, which can happen because the position advances by the full count even on a
            // short read.
            const uint64_t n = std::min<uint64_t>(
                count, o->mpBytes->size() - std::min(o->mPosition, uint64_t(o->mpBytes->size())));
            std::memcpy(buffer, o->mpBytes->data() + o->mPosition, n);
            o->mPosition += count;
            *done = uint32_t(n);
            // Only a short read reports FileEof. In a 100-byte file, 20 bytes from position 80
            // return Ok, while 20 from position 90 deliver 10 and FileEof.
            return n < count ? SoundCore::Result::FileEof : SoundCore::Result::Ok;
        };
        hooks.mSeek = [](void* handle, uint64_t position, void*) {
            static_cast<Open*>(handle)->mPosition = position;
            return SoundCore::Result::Ok;
        };
        return hooks;
    }
};

// 64 voices of one second, looping, mixed for one second; withReverb: 44.1 kHz at varying
// pitch with reverb sends.
void MixBenchLayer(benchmark::State& state, bool varyingPitch) {
    MixBenchFiles files;
    const uint32_t rate = varyingPitch ? 44100 : 48000;
    // One second at 440 Hz is a whole number of cycles, so the tone joins up with itself where the
    // loop wraps.
    files.mFiles.emplace_back("tone", MixBenchFile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, 440.0));
    SoundCore::System* system = nullptr;
    SoundCore::System::create(&system);
    const SoundCore::FileHooks hooks = files.Hooks();
    system->setFileSystem(&hooks);
    system->init(256, SoundCore::System::kInitNoOutput, 1024);
    SoundCore::ChannelGroup* groups[5] = {};
    for (auto*& group : groups) {
        system->createChannelGroup("bus", &group);
        group->setVolume(0.9f);
    }
    // Groups 2 and 4 become children of 1 and 3, so the mix covers nested groups as well as flat
    // ones.
    groups[1]->addGroup(groups[2]);
    groups[3]->addGroup(groups[4]);
    SoundCore::Sound* sound = nullptr;
    system->createSound("tone", SoundCore::kModeLoopNormal, &sound);
    for (int v = 0; v < 64; ++v) {
        SoundCore::Channel channel;
        // The remainder by 5 spreads the voices almost evenly: groups 0 to 3 get 13 each and group
        // 4 gets 12.
        system->playSound(sound, groups[v % 5], false, &channel);
        channel.setVolume(0.01f * float(v % 10 + 1));
        // Pan runs through nine steps from -1 to 1: v = 0 gives -1, v = 4 gives 0 and v = 8 gives
        // 1.
        channel.setPan(float(v % 9) / 4.0f - 1.0f);
        if (varyingPitch) {
            // Pitch rises from 0.75 for the first voice to 1.38 for the last, so no two voices
            // share a rate.
            channel.setPitch(0.75f + 0.01f * float(v));
            channel.setReverbProperties(0, 0.5f);
        }
    }
    if (varyingPitch) {
        SoundCore::ReverbProperties reverb;
        reverb.mWetLevel = -6.0f;
        system->setReverbProperties(0, &reverb);
    }
    std::vector<float> out(48000 * 2);
    for (auto _ : state) {
        // Renders 48000 stereo frames, which fill out exactly. The voices carry on from one
        // iteration to the next; they are looped so that none runs out during the timing.
        system->render(out.data(), 48000);
        benchmark::DoNotOptimize(out.data());
    }
    // The system was given hooks that point into files, so it is released while files still
    // exists.
    system->release();
}

void MixBenchReference(benchmark::State& state) {
    // Each voice has its own buffer of interleaved stereo, about 24.6 MB in all, so the loop reads
    // as much separate input as 64 real voices would.
    std::vector<std::vector<float>> voices(64, std::vector<float>(48000 * 2, 0.25f));
    std::vector<float> out(48000 * 2);
    for (auto _ : state) {
        // Without the clear, each iteration would add to the sum of the one before.
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < 64; ++v) {
            // The same gains as the voices in MixBenchLayer, 0.01 to 0.10.
            const float gain = 0.01f * float(v % 10 + 1);
            const float* in = voices[size_t(v)].data();
            for (size_t i = 0; i < out.size(); ++i) {
                out[i] += in[i] * gain;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(MixBenchReference)->Name("SoundMix64Voices/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MixBenchLayer, mixer, false)->Name("SoundMix64Voices/Mixer")->Unit(benchmark::kMillisecond);
// The same reference is registered again under the second name, so that each mixer figure has one
// measured right before it.
BENCHMARK(MixBenchReference)->Name("SoundMixPitchReverb/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MixBenchLayer, mixer, true)
    ->Name("SoundMixPitchReverb/Mixer")
    ->Unit(benchmark::kMillisecond);

// 60 s of a mono 440 Hz tone in one format, encoded once.
const std::vector<uint8_t>& DecodeBenchBytes(int format) {
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count, so the encoded file is kept for the whole run. A later call with a new format can
    // reallocate this vector and invalidate references returned earlier; callers copy the bytes at
    // once.
    static std::vector<std::pair<int, std::vector<uint8_t>>> files;
    for (const auto& [kind, bytes] : files) {
        if (kind == format) {
            return bytes;
        }
    }
    files.emplace_back(format, MixBenchFile(format, 48000, 60, 440.0));
    return files.back().second;
}

// 60 s of one format, decoded through our decoder after a read through the hooks.
void DecodeBenchOurs(benchmark::State& state, int format) {
    MixBenchFiles files;
    files.mFiles.emplace_back("long", DecodeBenchBytes(format));
    const SoundCore::FileHooks hooks = files.Hooks();
    std::vector<float> block(4096);
    for (auto _ : state) {
        uint64_t size = 0;
        void* handle = nullptr;
        hooks.mOpen("long", &size, &handle, hooks.mpUser);
        // As the layer keeps a file: one block of the hook's size, filled by the read hook.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        uint32_t done = 0;
        hooks.mRead(handle, bytes.get(), uint32_t(size), &done, hooks.mpUser);
        hooks.mClose(handle, hooks.mpUser);
        // The source is handed a pointer into bytes, so bytes is declared first and outlives both
        // the source and the decoder.
        SoundMemorySource source(bytes.get(), done);
        SoundFormatInfo info;
        SoundCore::Result result;
        SoundDecoder* decoder = SoundDecoder::Open(&source, &info, &result);
        uint64_t total = 0;
        // A count of 0 ends the loop. The tone is mono, so 4096 floats here match the 4096 frames
        // per call of the references.
        while (uint32_t n = decoder->Read(block.data(), 4096)) {
            total += n;
        }
        SoundDecoder::Destroy(decoder);
        benchmark::DoNotOptimize(total);
    }
}

void DecodeBenchSndfile(benchmark::State& state) {
    MixBenchBytes bytes;
    bytes.mBytes = DecodeBenchBytes(SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::vector<float> block(4096);
    for (auto _ : state) {
        // The previous iteration left the position at the end, and the open reads from wherever it
        // stands.
        bytes.mPosition = 0;
        // libsndfile wants the format field zeroed when it opens a file for reading, as it detects
        // the format itself.
        SF_INFO info = {};
        SNDFILE* file = sf_open_virtual(&gMixBenchIo, SFM_READ, &info, &bytes);
        uint64_t total = 0;
        // 60 s at 48 kHz is 2,880,000 frames: 703 full blocks, one of 512, then the 0 that ends
        // the loop.
        while (sf_count_t n = sf_readf_float(file, block.data(), 4096)) {
            total += uint64_t(n);
        }
        sf_close(file);
        benchmark::DoNotOptimize(total);
    }
}

void DecodeBenchVorbisfile(benchmark::State& state) {
    MixBenchBytes bytes;
    bytes.mBytes = DecodeBenchBytes(SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    for (auto _ : state) {
        bytes.mPosition = 0;
        // Vorbisfile expects fread's convention, a count of whole items, so the byte count is
        // divided by the item size. Its seek returns 0 or -1 instead of the new position. The
        // close callback is null because the buffer belongs to this function, and ov_clear then
        // leaves it alone.
        ov_callbacks callbacks = {[](void* buffer, size_t size, size_t count, void* u) -> size_t {
                                      return size_t(MixBenchRead(buffer, sf_count_t(size * count), u)) / size;
                                  },
                                  [](void* u, ogg_int64_t offset, int whence) -> int {
                                      return MixBenchSeek(offset, whence, u) < 0 ? -1 : 0;
                                  },
                                  nullptr, [](void* u) -> long { return long(MixBenchTell(u)); }};
        OggVorbis_File file;
        ov_open_callbacks(&bytes, &file, nullptr, 0, callbacks);
        uint64_t total = 0;
        for (;;) {
            float** pcm = nullptr;
            int section = 0;
            // pcm is pointed at the library's own buffers, so nothing is copied out or freed here.
            // 4096 is an upper limit, and a call may return fewer frames. Zero means the end and a
            // negative value an error; both stop the loop.
            const long n = ov_read_float(&file, &pcm, 4096, &section);
            if (n <= 0) {
                break;
            }
            total += uint64_t(n);
        }
        ov_clear(&file);
        benchmark::DoNotOptimize(total);
    }
}

// Five rounds of reference then decoder, for each format in turn.
const bool gDecodeBenchesRegistered = [] {
    // Runs during static initialisation, before main starts the benchmarks; the bool exists only
    // to trigger it. By default benchmarks run in the order they are registered, which is what
    // puts each reference directly before its decoder.
    constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    for (int round = 1; round <= 5; ++round) {
        // The suffix gives each round its own name, such as SoundDecodeFlac60s/Decoder/round:3, by
        // which a decoder time can be paired with the reference of the same round.
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("SoundDecodeFlac60s/Reference" + suffix).c_str(), DecodeBenchSndfile)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SoundDecodeFlac60s/Decoder" + suffix).c_str(), DecodeBenchOurs, kFlac)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SoundDecodeVorbis60s/Reference" + suffix).c_str(),
                                     DecodeBenchVorbisfile)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SoundDecodeVorbis60s/Decoder" + suffix).c_str(), DecodeBenchOurs,
                                     kVorbis)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
