// The decoders: tones written through libsndfile in each format decode to their tones (the
// lossless ones sample for sample), Ogg Vorbis decodes exactly as libvorbisfile does, more
// than two channels fold to stereo, and damaged or unsupported files fail cleanly.
#include "SoundDecoder.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

namespace sound_decoder_test {

using namespace sound_test;
using SoundCore::Result;

// A growing byte vector as libsndfile's virtual file, for writing.
struct VirtualBytes {
    std::vector<uint8_t> mBytes;
    sf_count_t mPosition = 0;
};
sf_count_t VbLength(void* user) {
    return static_cast<sf_count_t>(static_cast<VirtualBytes*>(user)->mBytes.size());
}
sf_count_t VbSeek(sf_count_t offset, int whence, void* user) {
    VirtualBytes* v = static_cast<VirtualBytes*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? v->mPosition
                                                 : sf_count_t(v->mBytes.size());
    v->mPosition = base + offset;
    return v->mPosition;
}
sf_count_t VbRead(void* buffer, sf_count_t count, void* user) {
    VirtualBytes* v = static_cast<VirtualBytes*>(user);
    const sf_count_t left = std::max<sf_count_t>(0, sf_count_t(v->mBytes.size()) - v->mPosition);
    const sf_count_t n = std::min(count, left);
    std::memcpy(buffer, v->mBytes.data() + v->mPosition, static_cast<size_t>(n));
    v->mPosition += n;
    return n;
}
sf_count_t VbWrite(const void* buffer, sf_count_t count, void* user) {
    VirtualBytes* v = static_cast<VirtualBytes*>(user);
    if (v->mBytes.size() < size_t(v->mPosition + count)) {
        v->mBytes.resize(size_t(v->mPosition + count));
    }
    std::memcpy(v->mBytes.data() + v->mPosition, buffer, static_cast<size_t>(count));
    v->mPosition += count;
    return count;
}
sf_count_t VbTell(void* user) {
    return static_cast<VirtualBytes*>(user)->mPosition;
}

// Writes a mono 16-bit tone in format; empty when the library cannot write it.
std::vector<uint8_t> WriteWithSndfile(int format, uint32_t rate, const std::vector<int16_t>& samples,
                                      int channels = 1) {
    SF_VIRTUAL_IO io = {&VbLength, &VbSeek, &VbRead, &VbWrite, &VbTell};
    VirtualBytes bytes;
    SF_INFO info = {};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &bytes);
    if (file == nullptr) {
        return {};
    }
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
    return bytes.mBytes;
}

std::vector<int16_t> ShortTone(double frequency, uint32_t rate, uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * kTestPi * frequency * i / rate)));
    }
    return s;
}

// Decodes everything; result and info filled.
std::vector<float> DecodeAll(const std::vector<uint8_t>& bytes, SoundFormatInfo* info, Result* result) {
    SoundMemorySource source(bytes.data(), bytes.size());
    SoundDecoder* decoder = SoundDecoder::Open(&source, info, result);
    std::vector<float> out;
    if (decoder == nullptr) {
        return out;
    }
    std::vector<float> block(1024 * info->mChannels);
    while (uint32_t n = decoder->Read(block.data(), 1024)) {
        out.insert(out.end(), block.begin(), block.begin() + n * info->mChannels);
    }
    SoundDecoder::Destroy(decoder);
    return out;
}

double MonoFrequency(const std::vector<float>& s, uint32_t rate) {
    size_t first = 0, last = 0, count = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            first = count == 0 ? i : first;
            last = i;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) * double(rate) / double(last - first);
}

TEST(SoundDecoder, LosslessFormatsDecodeSampleForSample) {
    const auto tone = ShortTone(1000.0, 44100, 22050);
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
        const auto bytes = WriteWithSndfile(format, 44100, tone);
        ASSERT_FALSE(bytes.empty()) << std::hex << format;
        SoundFormatInfo info;
        Result result;
        const auto decoded = DecodeAll(bytes, &info, &result);
        ASSERT_EQ(result, Result::Ok) << std::hex << format;
        EXPECT_EQ(info.mRate, 44100u);
        EXPECT_EQ(info.mChannels, 1u);
        EXPECT_EQ(info.mFrames, tone.size());
        ASSERT_EQ(decoded.size(), tone.size()) << std::hex << format;
        for (size_t i = 0; i < tone.size(); ++i) {
            ASSERT_EQ(decoded[i], tone[i] / 32768.0f) << std::hex << format << " at " << i;
        }
    }
}

TEST(SoundDecoder, LossyFormatsDecodeToTheirTone) {
    const auto tone = ShortTone(1000.0, 48000, 48000);
    for (int format : {SF_FORMAT_OGG | SF_FORMAT_OPUS, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                       SF_FORMAT_OGG | SF_FORMAT_VORBIS}) {
        const auto bytes = WriteWithSndfile(format, 48000, tone);
        ASSERT_FALSE(bytes.empty()) << std::hex << format;
        SoundFormatInfo info;
        Result result;
        const auto decoded = DecodeAll(bytes, &info, &result);
        ASSERT_EQ(result, Result::Ok) << std::hex << format;
        ASSERT_GT(decoded.size(), 40000u) << std::hex << format;
        const std::vector<float> middle(decoded.begin() + 4000, decoded.begin() + 36000);
        EXPECT_NEAR(MonoFrequency(middle, info.mRate), 1000.0, 3.0) << std::hex << format;
        double sum = 0.0;
        for (float v : middle) {
            sum += double(v) * v;
        }
        EXPECT_NEAR(std::sqrt(sum / middle.size()), 16000.0 / 32768.0 * 0.7071, 0.03) << std::hex << format;
    }
}

TEST(SoundDecoder, VorbisDecodesExactlyAsLibvorbisfile) {
    const auto bytes =
        WriteWithSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, ShortTone(440.0, 44100, 44100 * 2), 1);
    ASSERT_FALSE(bytes.empty());
    SoundFormatInfo info;
    Result result;
    const auto ours = DecodeAll(bytes, &info, &result);
    ASSERT_EQ(result, Result::Ok);

    // The reference: ov_read_float over the same bytes.
    struct Cursor {
        const std::vector<uint8_t>* mpBytes;
        size_t mPosition;
    } cursor{&bytes, 0};
    ov_callbacks callbacks = {
        [](void* buffer, size_t size, size_t count, void* user) -> size_t {
            Cursor* c = static_cast<Cursor*>(user);
            const size_t n = std::min(size * count, c->mpBytes->size() - c->mPosition);
            std::memcpy(buffer, c->mpBytes->data() + c->mPosition, n);
            c->mPosition += n;
            return n / size;
        },
        [](void* user, ogg_int64_t offset, int whence) -> int {
            Cursor* c = static_cast<Cursor*>(user);
            const ogg_int64_t base = whence == SEEK_SET   ? 0
                                     : whence == SEEK_CUR ? ogg_int64_t(c->mPosition)
                                                          : ogg_int64_t(c->mpBytes->size());
            c->mPosition = static_cast<size_t>(base + offset);
            return 0;
        },
        nullptr, [](void* user) -> long { return static_cast<long>(static_cast<Cursor*>(user)->mPosition); }};
    OggVorbis_File file;
    ASSERT_EQ(ov_open_callbacks(&cursor, &file, nullptr, 0, callbacks), 0);
    std::vector<float> reference;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n <= 0) {
            break;
        }
        reference.insert(reference.end(), pcm[0], pcm[0] + n);
    }
    ov_clear(&file);
    EXPECT_EQ(info.mFrames, reference.size());
    EXPECT_EQ(ours, reference);
}

class SoundDecoderPlay : public RenderFixture {};

TEST_F(SoundDecoderPlay, SixChannelsPlayAsStereo) {
    std::vector<float> samples;
    for (int f = 0; f < 4800; ++f) {
        for (int c = 0; c < 6; ++c) {
            samples.push_back(c % 2 == 0 ? 0.5f : -0.25f);
        }
    }
    SoundCore::Sound* sound = Load("six", MakeWavFloat(48000, 6, samples));
    ASSERT_NE(sound, nullptr);
    mpSystem->playSound(sound, nullptr, false, nullptr);
    const auto out = Render(1024);
    EXPECT_FLOAT_EQ(out[200], 0.5f);
    EXPECT_FLOAT_EQ(out[201], -0.25f);
}

TEST_F(SoundDecoderPlay, DamagedAndUnsupportedFilesFailCleanly) {
    const auto good = MakeWavFloat(48000, 1, Sine(1000.0, 48000, 480));
    auto truncated = good;
    truncated.resize(30);
    auto badFormat = good;
    badFormat[20] = 0x77; // format code
    std::vector<float> nine(9 * 10, 0.0f);
    std::vector<uint8_t> oggGarbage = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 1, 30};
    oggGarbage.insert(oggGarbage.end(), {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 9, 9, 9});
    const struct {
        const char* mName;
        std::vector<uint8_t> mBytes;
    } cases[] = {
        {"one byte", {0x52}},
        {"random text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
        {"truncated header", truncated},
        {"unknown sample format", badFormat},
        {"nine channels", MakeWavFloat(48000, 9, nine)},
        {"4 kHz", MakeWavFloat(4000, 1, Sine(100.0, 4000, 400))},
        {"200 kHz", MakeWavFloat(200000, 1, Sine(100.0, 200000, 400))},
        {"broken Vorbis header", oggGarbage},
        {"MIDI", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}},
    };
    for (const auto& c : cases) {
        mFiles.Add(c.mName, c.mBytes);
        SoundCore::Sound* sound = reinterpret_cast<SoundCore::Sound*>(1);
        EXPECT_EQ(mpSystem->createSound(c.mName, SoundCore::kModeLoopOff, &sound), Result::BadFile)
            << c.mName;
        EXPECT_EQ(sound, nullptr) << c.mName;
    }
    SoundCore::Sound* sound = nullptr;
    EXPECT_EQ(mpSystem->createSound("absent", SoundCore::kModeLoopOff, &sound), Result::FileNotFound);
    EXPECT_TRUE(AllZero(Render(1024)));
}

} // namespace sound_decoder_test
