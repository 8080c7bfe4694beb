// What the sound layer's tests share: files kept in memory and served through the layer's
// file hooks, WAV files written byte by byte from the format's layout (float samples, with
// optional 'smpl' loop and 'cue ' points), a system that renders offline, and measurements of
// rendered signals.
#pragma once

#include "SoundCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sound_test {

// Turns computed signals into WAV bytes, serves them to the sound layer as files and measures what
// the mixer renders from them. A test's data goes from Sine through MakeWavFloat into MemoryFiles,
// is read back through the hooks when createSound opens the name, and returns as interleaved
// stereo from Render for the measuring functions. The hooks carry a pointer to their MemoryFiles,
// so that object must outlive the system using it; RenderFixture ensures this by releasing the
// system in TearDown, before its members are destroyed.
constexpr double kTestPi = 3.14159265358979323846;

// Files by name, served through FileHooks. Thread-safe.
class MemoryFiles {
public:
    void Add(const std::string& name, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> lock(mLock);
        // An existing name has its bytes replaced in the same vector that open handles point to,
        // so a file must not be replaced while it is open. Adding other names is harmless, as a
        // map does not move its entries.
        mFiles[name] = std::move(bytes);
    }
    SoundCore::FileHooks Hooks() {
        SoundCore::FileHooks hooks;
        hooks.mOpen = &Open;
        hooks.mClose = &Close;
        hooks.mRead = &Read;
        hooks.mSeek = &Seek;
        // The hook functions are static; this pointer is how Open finds its way back to the
        // object.
        hooks.mpUser = this;
        return hooks;
    }
    // Counts successful opens only; a name that is not found leaves it unchanged.
    int mOpenCount = 0;

private:
    struct OpenFile {
        // Points into the map's entry and does not own or copy the bytes.
        const std::vector<uint8_t>* mpBytes;
        uint64_t mPosition;
    };
    static SoundCore::Result Open(const char* name, uint64_t* size, void** handle, void* user) {
        MemoryFiles* self = static_cast<MemoryFiles*>(user);
        std::lock_guard<std::mutex> lock(self->mLock);
        const auto it = self->mFiles.find(name);
        if (it == self->mFiles.end()) {
            return SoundCore::Result::FileNotFound;
        }
        ++self->mOpenCount;
        *size = it->second.size();
        *handle = new OpenFile{&it->second, 0};
        return SoundCore::Result::Ok;
    }
    static SoundCore::Result Close(void* handle, void*) {
        // Frees what Open allocated, so each handle must be closed exactly once.
        delete static_cast<OpenFile*>(handle);
        return SoundCore::Result::Ok;
    }
    static SoundCore::Result Read(void* handle, void* buffer, uint32_t count, uint32_t* done, void*) {
        OpenFile* file = static_cast<OpenFile*>(handle);
        const uint64_t size = file->mpBytes->size();
        // The position can lie past the end after a seek or a short read; the test keeps the
        // unsigned subtraction from wrapping to a huge count.
        const uint64_t left = file->mPosition < size ? size - file->mPosition : 0;
        const uint64_t n = count < left ? count : left;
        if (n > 0) {
            std::memcpy(buffer, file->mpBytes->data() + file->mPosition, n);
        }
        file->mPosition += count;
        *done = static_cast<uint32_t>(n);
        // A short read still delivers what there was: with 10 bytes, position 8 and a count of 4,
        // two bytes are copied, done is 2 and the result is FileEof.
        return n < count ? SoundCore::Result::FileEof : SoundCore::Result::Ok;
    }
    static SoundCore::Result Seek(void* handle, uint64_t position, void*) {
        // Positions past the end are accepted here; the next read of at least one byte then
        // reports FileEof.
        static_cast<OpenFile*>(handle)->mPosition = position;
        return SoundCore::Result::Ok;
    }
    std::mutex mLock;
    std::map<std::string, std::vector<uint8_t>> mFiles;
};

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, as RIFF requires, whatever the host's byte order: 0x12345678 becomes
        // 78 56 34 12.
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutTag(std::vector<uint8_t>& out, const char* tag) {
    // Copies exactly four characters without the terminator, so shorter tags must be padded, as in
    // "fmt " and "cue ".
    out.insert(out.end(), tag, tag + 4);
}

struct WavExtras {
    bool mbLoop = false;
    uint32_t mLoopStart = 0;
    uint32_t mLoopEnd = 0; // inclusive, as the 'smpl' chunk has it
    std::vector<uint32_t> mCues;
};

// A RIFF/WAVE file of 32-bit float samples (format 3), interleaved.
inline std::vector<uint8_t> MakeWavFloat(uint32_t rate, uint16_t channels, const std::vector<float>& samples,
                                         const WavExtras& extras = {}) {
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutU32(out, 0); // patched below
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 3);
    PutU16(out, channels);
    PutU32(out, rate);
    // Bytes per second: 48000 Hz mono gives 48000 * 1 * 4 = 192000.
    PutU32(out, rate * channels * 4);
    PutU16(out, static_cast<uint16_t>(channels * 4));
    PutU16(out, 32);
    if (extras.mbLoop) {
        PutTag(out, "smpl");
        // Nine 32-bit header fields (36 bytes) and one loop record of six (24 bytes).
        PutU32(out, 36 + 24);
        for (int i = 0; i < 7; ++i) {
            // Only two of the first seven fields are set: the sample period in nanoseconds (20833
            // at 48 kHz) and the MIDI unity note, 60 for middle C.
            PutU32(out, i == 2 ? 1000000000u / rate : i == 3 ? 60 : 0);
        }
        PutU32(out, 1); // loops
        PutU32(out, 0); // sampler data
        PutU32(out, 0); // cue id
        PutU32(out, 0); // forward
        PutU32(out, extras.mLoopStart);
        PutU32(out, extras.mLoopEnd);
        PutU32(out, 0);
        PutU32(out, 0);
    }
    if (!extras.mCues.empty()) {
        PutTag(out, "cue ");
        // The count field plus 24 bytes per cue point, so two cues give 52.
        PutU32(out, 4 + 24 * static_cast<uint32_t>(extras.mCues.size()));
        PutU32(out, static_cast<uint32_t>(extras.mCues.size()));
        for (size_t i = 0; i < extras.mCues.size(); ++i) {
            // Cue ids start at 1, while the sound layer's sync points are indexed from 0.
            PutU32(out, static_cast<uint32_t>(i + 1));
            PutU32(out, extras.mCues[i]);
            PutTag(out, "data");
            PutU32(out, 0);
            PutU32(out, 0);
            PutU32(out, extras.mCues[i]);
        }
    }
    PutTag(out, "data");
    PutU32(out, static_cast<uint32_t>(samples.size() * 4));
    for (float s : samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, 4);
        PutU32(out, bits);
    }
    // The RIFF size leaves out its own tag and size field, hence the 8. It is known only now
    // because the loop and cue chunks are optional.
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &riffSize, 4);
    return out;
}

inline std::vector<float> Sine(double frequency, uint32_t rate, uint32_t frames, float amplitude = 1.0f) {
    std::vector<float> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase is computed from the frame index in double precision, so no rounding error
        // builds up over long signals.
        s[i] = amplitude * static_cast<float>(std::sin(2.0 * kTestPi * frequency * i / rate));
    }
    return s;
}

// A system that renders offline with files from memory.
class RenderFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SoundCore::System::create(&mpSystem), SoundCore::Result::Ok);
        // The hooks are installed before init, and no output device is opened: frames are produced
        // only when a test calls Render.
        const SoundCore::FileHooks hooks = mFiles.Hooks();
        mpSystem->setFileSystem(&hooks);
        ASSERT_EQ(mpSystem->init(256, SoundCore::System::kInitNoOutput, 1024), SoundCore::Result::Ok);
    }
    void TearDown() override {
        if (mpSystem != nullptr) {
            mpSystem->release();
        }
    }
    SoundCore::Sound* Load(const std::string& name, std::vector<uint8_t> bytes,
                           uint32_t mode = SoundCore::kModeLoopOff) {
        // The file has to be in place first, because createSound opens it by name through the
        // hooks.
        mFiles.Add(name, std::move(bytes));
        SoundCore::Sound* sound = nullptr;
        EXPECT_EQ(mpSystem->createSound(name.c_str(), mode, &sound), SoundCore::Result::Ok);
        return sound;
    }
    // frames of interleaved stereo.
    std::vector<float> Render(uint32_t frames) {
        std::vector<float> out(frames * 2);
        EXPECT_EQ(mpSystem->render(out.data(), frames), SoundCore::Result::Ok);
        return out;
    }
    MemoryFiles mFiles;
    SoundCore::System* mpSystem = nullptr;
};

// Measurements over frames [from, to) of one side (0 left, 1 right) of interleaved stereo.
inline double Rms(const std::vector<float>& s, int side, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += double(s[i * 2 + side]) * s[i * 2 + side];
    }
    // The range must not be empty, since the sum is divided by its length.
    return std::sqrt(sum / double(to - from));
}
inline double Peak(const std::vector<float>& s, int side, size_t from, size_t to) {
    double peak = 0.0;
    for (size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::fabs(double(s[i * 2 + side])));
    }
    return peak;
}
// Frequency by rising zero crossings.
inline double ZeroCrossingFrequency(const std::vector<float>& s, int side, size_t from, size_t to) {
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // Strictly below zero and then at or above it: a sample landing exactly on zero counts
        // once, and silence counts no crossings.
        if (s[(i - 1) * 2 + side] < 0.0f && s[i * 2 + side] >= 0.0f) {
            if (count == 0) {
                first = i;
            }
            last = i;
            ++count;
        }
    }
    // Crossings enclose one period fewer than their number: 499 crossings spanning 23904 frames
    // give 498 * 48000 / 23904 = 1000 Hz. Fewer than two enclose no period, so the result is 0.
    return count < 2 ? 0.0 : (count - 1) * 48000.0 / double(last - first);
}
inline bool AllZero(const std::vector<float>& s) {
    for (float v : s) {
        // No tolerance is applied; negative zero passes and so does an empty buffer.
        if (v != 0.0f) {
            return false;
        }
    }
    return true;
}
inline double Db(double ratio) {
    // For amplitude ratios: 0.5 gives about -6.02. A ratio of 0 gives minus infinity, which still
    // satisfies the upper limits the tests set.
    return 20.0 * std::log10(ratio);
}

} // namespace sound_test
