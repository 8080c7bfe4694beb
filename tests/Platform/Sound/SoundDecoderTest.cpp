// The decoders: tones written through libsndfile in each format decode to their tones (the
// lossless ones sample for sample), Ogg Vorbis decodes exactly as libvorbisfile does,
// multichannel files of every format come in one channel order and fold to stereo by position,
// compressed WAV files read and seek within the samples they hold, and damaged or unsupported
// files fail cleanly.
#include "SoundDecoder.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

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

// Writes interleaved frames of channels in format (with the channel map, when given, for the
// formats that store one); empty when the library cannot write it.
template <typename Sample>
std::vector<uint8_t> WriteWithSndfile(int format, uint32_t rate, const std::vector<Sample>& samples,
                                      int channels = 1, const std::vector<int>& channelMap = {}) {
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
    if (!channelMap.empty()) {
        std::vector<int> map = channelMap;
        EXPECT_EQ(SF_TRUE, sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                                      static_cast<int>(sizeof(int) * map.size())));
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    if constexpr (std::is_same_v<Sample, float>) {
        sf_writef_float(file, samples.data(), frames);
    } else {
        sf_writef_short(file, samples.data(), frames);
    }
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

// The amplitude of the tone of frequency in channel of interleaved frames of stride channels,
// over frames [from, from + n) (a whole number of the tone's periods).
double ToneAmplitude(const std::vector<float>& s, uint32_t stride, uint32_t channel, double frequency,
                     uint32_t rate, size_t from, size_t n) {
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < from + n && (i + 1) * stride <= s.size(); ++i) {
        const double phase = 2.0 * kTestPi * frequency * static_cast<double>(i) / rate;
        re += s[i * stride + channel] * std::cos(phase);
        im += s[i * stride + channel] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

using Speaker = SoundSpeaker;
// A tone per speaker (multiples of 10 Hz, each a whole number of periods in 0.1 s), the
// low-frequency channel's low enough for the encoders that band-limit it.
double SpeakerTone(Speaker speaker) {
    switch (speaker) {
    case Speaker::FrontLeft:
        return 500.0;
    case Speaker::FrontRight:
        return 700.0;
    case Speaker::FrontCenter:
        return 900.0;
    case Speaker::LowFrequency:
        return 60.0;
    case Speaker::BackLeft:
        return 1100.0;
    case Speaker::BackRight:
        return 1300.0;
    case Speaker::SideLeft:
        return 1500.0;
    case Speaker::SideRight:
        return 1700.0;
    default:
        return 1900.0;
    }
}

constexpr float kToneLevel = 0.2f;
const std::vector<Speaker> kWave51 = {Speaker::FrontLeft,    Speaker::FrontRight, Speaker::FrontCenter,
                                      Speaker::LowFrequency, Speaker::BackLeft,   Speaker::BackRight};
const std::vector<Speaker> kVorbis51 = {Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight,
                                        Speaker::BackLeft,  Speaker::BackRight,   Speaker::LowFrequency};
const std::vector<Speaker> kWave71 = {Speaker::FrontLeft,    Speaker::FrontRight, Speaker::FrontCenter,
                                      Speaker::LowFrequency, Speaker::BackLeft,   Speaker::BackRight,
                                      Speaker::SideLeft,     Speaker::SideRight};
const std::vector<Speaker> kVorbis71 = {Speaker::FrontLeft, Speaker::FrontCenter, Speaker::FrontRight,
                                        Speaker::SideLeft,  Speaker::SideRight,   Speaker::BackLeft,
                                        Speaker::BackRight, Speaker::LowFrequency};

// Each channel of a file of the speakers in fileOrder carries its speaker's tone.
std::vector<float> SpeakerTones(const std::vector<Speaker>& fileOrder, uint32_t rate, uint32_t frames) {
    std::vector<float> samples(size_t{frames} * fileOrder.size());
    for (uint32_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < fileOrder.size(); ++c) {
            samples[i * fileOrder.size() + c] =
                kToneLevel *
                static_cast<float>(std::sin(2.0 * kTestPi * SpeakerTone(fileOrder[c]) * i / rate));
        }
    }
    return samples;
}

// Where a speaker plays in the stereo fold: left and right gain.
void StereoGains(Speaker speaker, double* left, double* right) {
    const double h = std::sqrt(0.5);
    *left = speaker == Speaker::FrontLeft                                  ? 1.0
            : speaker == Speaker::FrontCenter                              ? h
            : speaker == Speaker::BackLeft || speaker == Speaker::SideLeft ? h
                                                                           : 0.0;
    *right = speaker == Speaker::FrontRight                                   ? 1.0
             : speaker == Speaker::FrontCenter                                ? h
             : speaker == Speaker::BackRight || speaker == Speaker::SideRight ? h
                                                                              : 0.0;
}

struct MultichannelCase {
    const char* mWhat;
    int mFormat;
    uint32_t mRate;
    std::vector<Speaker> mFileOrder;
    std::vector<int> mChannelMap; // written into the file, for the formats that store one
    bool mbLossy;
    uint32_t mMode;
};

std::vector<MultichannelCase> MultichannelCases() {
    const std::vector<int> vorbisOrderMap = {SF_CHANNEL_MAP_LEFT,       SF_CHANNEL_MAP_CENTER,
                                             SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_REAR_LEFT,
                                             SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE};
    const uint32_t plain = SoundCore::kModeLoopOff;
    return {
        {"5.1 WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, kWave51, {}, false, plain},
        {"5.1 WAV with a channel mask", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, kWave51, {}, false, plain},
        {"5.1 FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, kWave51, {}, false, plain},
        {"5.1 AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, kWave51, {}, false, plain},
        {"5.1 AIFF whose channel map gives another order", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000,
         kVorbis51, vorbisOrderMap, false, plain},
        {"5.1 Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, kVorbis51, {}, true, plain},
        {"5.1 Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, kVorbis51, {}, true, plain},
        {"7.1 WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, kWave71, {}, false, plain},
        {"7.1 Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, kVorbis71, {}, true, plain},
        {"7.1 Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, kVorbis71, {}, true, plain},
        {"5.1 WAV at 44.1 kHz, resampled",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         44100,
         kWave51,
         {},
         false,
         plain},
        {"5.1 Ogg Vorbis, streamed",
         SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         48000,
         kVorbis51,
         {},
         true,
         plain | SoundCore::kModeStream},
    };
}

// Every decoder hands over a multichannel file's channels in the one order, whatever the
// format's own: channel i carries the tone of speaker i of the engine's order, and the layout
// says so.
TEST(SoundDecoder, MultichannelFilesDecodeInTheOneChannelOrder) {
    for (const MultichannelCase& c : MultichannelCases()) {
        const auto bytes =
            WriteWithSndfile(c.mFormat, c.mRate, SpeakerTones(c.mFileOrder, c.mRate, c.mRate / 2),
                             static_cast<int>(c.mFileOrder.size()), c.mChannelMap);
        ASSERT_FALSE(bytes.empty()) << c.mWhat;
        SoundFormatInfo info;
        Result result;
        const auto decoded = DecodeAll(bytes, &info, &result);
        ASSERT_EQ(result, Result::Ok) << c.mWhat;
        const uint32_t channels = static_cast<uint32_t>(c.mFileOrder.size());
        ASSERT_EQ(info.mChannels, channels) << c.mWhat;
        ASSERT_EQ(info.mLayout.mCount, channels) << c.mWhat;
        std::vector<Speaker> expected = c.mFileOrder;
        std::sort(expected.begin(), expected.end());
        const double tolerance = c.mbLossy ? 0.02 : 0.002;
        // libvorbis codes the low-frequency channel coarsely: its tone comes out some 20% loud.
        const double lowFrequencyTolerance = c.mbLossy ? 0.06 : tolerance;
        for (uint32_t channel = 0; channel < channels; ++channel) {
            ASSERT_EQ(info.mLayout.mSpeakers[channel], expected[channel])
                << c.mWhat << " channel " << channel;
            for (Speaker speaker : expected) {
                const double level = ToneAmplitude(decoded, channels, channel, SpeakerTone(speaker), c.mRate,
                                                   c.mRate / 10, c.mRate / 5);
                const bool own = speaker == expected[channel];
                EXPECT_NEAR(level, own ? kToneLevel : 0.0,
                            own && speaker == Speaker::LowFrequency ? lowFrequencyTolerance : tolerance)
                    << c.mWhat << ": channel " << channel << ", tone of speaker " << int(speaker);
            }
        }
    }
}

// The mixer folds every format's channels to stereo by position, the same for all: each tone
// lands on the side its speaker is on, at the level its position gives (front 1, centre, back
// and side 0.7071), and the low-frequency channel is dropped.
TEST_F(SoundDecoderPlay, MultichannelFilesFoldToStereoByPosition) {
    int serial = 0;
    for (const MultichannelCase& c : MultichannelCases()) {
        TearDown();
        SetUp();
        const auto bytes =
            WriteWithSndfile(c.mFormat, c.mRate, SpeakerTones(c.mFileOrder, c.mRate, c.mRate / 2),
                             static_cast<int>(c.mFileOrder.size()), c.mChannelMap);
        ASSERT_FALSE(bytes.empty()) << c.mWhat;
        SoundCore::Sound* sound = Load("multichannel" + std::to_string(serial++), bytes, c.mMode);
        ASSERT_NE(sound, nullptr) << c.mWhat;
        ASSERT_EQ(mpSystem->playSound(sound, nullptr, false, nullptr), Result::Ok) << c.mWhat;
        const auto out = Render(24000);
        const double tolerance = c.mbLossy ? 0.02 : 0.004;
        for (Speaker speaker : c.mFileOrder) {
            double gain[2];
            StereoGains(speaker, &gain[0], &gain[1]);
            for (uint32_t side = 0; side < 2; ++side) {
                EXPECT_NEAR(ToneAmplitude(out, 2, side, SpeakerTone(speaker), 48000, 4800, 9600),
                            kToneLevel * gain[side], tolerance)
                    << c.mWhat << ": speaker " << int(speaker)
                    << (side == 0 ? " on the left" : " on the right");
            }
        }
    }
}

// The frames libsndfile itself reads of a file.
std::vector<float> ReadWithSndfile(const std::vector<uint8_t>& bytes, sf_count_t* announced) {
    SF_VIRTUAL_IO io = {&VbLength, &VbSeek, &VbRead, &VbWrite, &VbTell};
    VirtualBytes file{bytes, 0};
    SF_INFO info = {};
    SNDFILE* sndfile = sf_open_virtual(&io, SFM_READ, &info, &file);
    std::vector<float> out;
    if (sndfile == nullptr) {
        return out;
    }
    *announced = info.frames;
    out.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    out.resize(static_cast<size_t>(sf_readf_float(sndfile, out.data(), info.frames)) *
               static_cast<size_t>(info.channels));
    sf_close(sndfile);
    return out;
}

// GSM 6.10 and G.721 WAV files of a 0.5 tone at 8 kHz, as libsndfile writes them. libsndfile
// counts more frames than they hold (for GSM 6.10 a block more when the 'data' chunk's size is
// odd, which it decodes as loud garbage) and cannot seek in either. The decoder reports and
// reads the frames the file holds, as its 'fact' chunk and its whole GSM blocks say, the first of
// them exactly as libsndfile decodes them, nothing louder than the tone (the codec's error
// aside); and it seeks anywhere in them, ahead by reading on, back by reading from the start
// again, landing on the frames a read from the start gives there.
TEST(SoundDecoder, CompressedWavFilesReadAndSeekWithinTheFramesTheyHold) {
    const struct {
        const char* mWhat;
        int mFormat;
        uint32_t mFrames;
    } cases[] = {
        {"GSM 6.10, 25 whole blocks", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000},
        {"GSM 6.10, a frame into a 26th block", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8001},
        {"G.721", SF_FORMAT_WAV | SF_FORMAT_G721_32, 8000},
    };
    for (const auto& c : cases) {
        const auto bytes = WriteWithSndfile(c.mFormat, 8000, Sine(440.0, 8000, c.mFrames, 0.5f));
        ASSERT_FALSE(bytes.empty()) << c.mWhat;
        sf_count_t announced = 0;
        const std::vector<float> reference = ReadWithSndfile(bytes, &announced);
        ASSERT_GT(announced, sf_count_t{c.mFrames}) << c.mWhat << ": libsndfile counts right now";

        SoundFormatInfo info;
        Result result;
        const auto whole = DecodeAll(bytes, &info, &result);
        ASSERT_EQ(result, Result::Ok) << c.mWhat;
        EXPECT_EQ(info.mFrames, c.mFrames) << c.mWhat;
        EXPECT_EQ(info.mLoopEnd, c.mFrames - 1u) << c.mWhat;
        ASSERT_EQ(whole.size(), c.mFrames) << c.mWhat;
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), reference.begin())) << c.mWhat;
        float peak = 0.0f;
        for (float v : whole) {
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 0.5f * 1.25f) << c.mWhat;

        SoundMemorySource source(bytes.data(), bytes.size());
        SoundDecoder* decoder = SoundDecoder::Open(&source, &info, &result);
        ASSERT_NE(decoder, nullptr) << c.mWhat;
        std::vector<float> block(300);
        for (uint64_t at : {uint64_t{2773}, uint64_t{100}, uint64_t{6000}, uint64_t{0},
                            uint64_t{c.mFrames - 1}, uint64_t{2773}}) {
            ASSERT_TRUE(decoder->Seek(at)) << c.mWhat << " to " << at;
            const uint32_t n = decoder->Read(block.data(), 300);
            ASSERT_EQ(n, std::min<uint64_t>(300, c.mFrames - at)) << c.mWhat << " at " << at;
            EXPECT_TRUE(
                std::equal(block.begin(), block.begin() + n, whole.begin() + static_cast<ptrdiff_t>(at)))
                << c.mWhat << " at " << at;
        }
        EXPECT_TRUE(decoder->Seek(c.mFrames)) << c.mWhat;
        EXPECT_EQ(decoder->Read(block.data(), 300), 0u) << c.mWhat;
        EXPECT_FALSE(decoder->Seek(c.mFrames + 1u)) << c.mWhat;
        SoundDecoder::Destroy(decoder);
    }
}

// A looping GSM 6.10 sound plays its tone on and on: the loop seeks back to its start, and no
// miscounted block of garbage is played before it does.
TEST_F(SoundDecoderPlay, AGsmWavSoundLoopsOnItsTone) {
    SoundCore::Sound* sound = Load(
        "gsm.wav", WriteWithSndfile(SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, Sine(440.0, 8000, 8000, 0.5f)),
        SoundCore::kModeLoopNormal);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(mpSystem->playSound(sound, nullptr, false, nullptr), Result::Ok);
    const auto out = Render(48000 * 3);
    EXPECT_LT(Peak(out, 0, 0, 48000 * 3), 0.5 * 1.25);
    for (size_t second = 0; second < 3; ++second) {
        EXPECT_GT(Rms(out, 0, second * 48000 + 2400, second * 48000 + 45600), 0.3) << second;
    }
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
