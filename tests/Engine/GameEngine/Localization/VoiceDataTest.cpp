// Voice data through the real Speex library: a tone encoded by the library's encoder in each
// mode, wrapped in a voice and decoded, against the same packets decoded directly; enciphered
// packets; long packets; malformed voices; the file read and written back.
#include "GameEngine/Localization/VoiceData.h"
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <speex/speex.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace voice_data_test {

using localization_test::ByteVector;
using localization_test::FileOf;
using localization_test::ReadObject;
using localization_test::Writer;
using localization_test::WrittenSection;

constexpr int32_t kRates[3] = {8000, 16000, 32000};

Ptr<DataStream> StreamOfPackets(const ByteVector& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("voice test packets"), nullptr);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mLength = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(stream->Write(op));
    }
    return stream;
}

// Packets of a 440 Hz tone of the given length, encoded by the library in mode.
std::vector<ByteVector> EncodeTone(int32_t mode, float seconds) {
    void* encoder = speex_encoder_init(speex_lib_get_mode(mode));
    spx_int32_t quality = 8;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    spx_int32_t frameSize = 0;
    speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    SpeexBits bits;
    speex_bits_init(&bits);
    const int32_t rate = kRates[mode];
    const int32_t frames = static_cast<int32_t>(seconds * static_cast<float>(rate)) / frameSize;
    std::vector<ByteVector> packets;
    std::vector<spx_int16_t> frame(static_cast<size_t>(frameSize));
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t i = 0; i < frameSize; ++i) {
            const double t = static_cast<double>(f * frameSize + i) / rate;
            frame[static_cast<size_t>(i)] =
                static_cast<spx_int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * t));
        }
        speex_bits_reset(&bits);
        speex_encode_int(encoder, frame.data(), &bits);
        ByteVector packet(static_cast<size_t>(speex_bits_nbytes(&bits)));
        speex_bits_write(&bits, reinterpret_cast<char*>(packet.data()), static_cast<int>(packet.size()));
        packets.push_back(packet);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    return packets;
}

// The packets decoded directly by the library (enhancement on).
std::vector<int16_t> DecodeDirectly(int32_t mode, const std::vector<ByteVector>& packets) {
    void* decoder = speex_decoder_init(speex_lib_get_mode(mode));
    spx_int32_t on = 1;
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
    spx_int32_t frameSize = 0;
    speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    spx_int32_t rate = kRates[mode];
    speex_decoder_ctl(decoder, SPEEX_SET_SAMPLING_RATE, &rate);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<int16_t> samples;
    std::vector<spx_int16_t> frame(static_cast<size_t>(frameSize));
    for (const ByteVector& packet : packets) {
        speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()),
                             static_cast<int>(std::min<size_t>(packet.size(), 2000)));
        speex_decode_int(decoder, &bits, frame.data());
        samples.insert(samples.end(), frame.begin(), frame.end());
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
    return samples;
}

// Packets stored one after another, and the offset at which each begins.
struct PacketData {
    ByteVector mBytes;
    std::vector<int32_t> mPositions;
};

PacketData Concatenate(const std::vector<ByteVector>& packets) {
    PacketData data;
    for (const ByteVector& packet : packets) {
        data.mPositions.push_back(static_cast<int32_t>(data.mBytes.size()));
        data.mBytes.insert(data.mBytes.end(), packet.begin(), packet.end());
    }
    return data;
}

// A voice over the packets.
void Wrap(VoiceData& voice, int32_t mode, const std::vector<ByteVector>& packets) {
    const PacketData data = Concatenate(packets);
    voice.mPacketPositions.Clear();
    for (int32_t position : data.mPositions) {
        voice.mPacketPositions.Push(position);
    }
    voice.mMode = mode;
    voice.mSampleRate = kRates[mode];
    voice.mAllPacketsSize = static_cast<int32_t>(data.mBytes.size());
    voice.mPacketSamples = 1; // replaced by the decoder's frame size
    voice.SetPacketStream(StreamOfPackets(data.mBytes));
}

// A voice file's section, written field by field in the stored order: not enciphered, the
// length in seconds, the size all packets claim, the samples per packet, the sample rate of
// mode and the mode; the block of packet positions; then the packet bytes (which may be fewer
// than claimed).
ByteVector VoiceFileSection(float length, int32_t allPacketsSize, int32_t packetSamples, int32_t mode,
                            const PacketData& data) {
    Writer w;
    w.Bool(false).F32(length).I32(allPacketsSize).I32(packetSamples).I32(kRates[mode]).I32(mode);
    w.Block([&](Writer& b) {
        b.I32(static_cast<int32_t>(data.mPositions.size()));
        for (int32_t p : data.mPositions) {
            b.I32(p);
        }
    });
    w.Raw(data.mBytes);
    return w.mBytes;
}

double ZeroCrossingFrequency(const std::vector<int16_t>& samples, size_t skip, int32_t rate) {
    int32_t crossings = 0;
    size_t first = 0;
    size_t last = 0;
    for (size_t i = skip + 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) {
            if (crossings == 0) {
                first = i;
            }
            last = i;
            ++crossings;
        }
    }
    return (crossings - 1) / 2.0 / (static_cast<double>(last - first) / rate);
}

BlowfishPtr TestKey() {
    BlowfishPtr key(new Blowfish("voice test key"));
    return key;
}

TEST(VoiceDataTest, ToneDecodesAsTheLibraryDecodesItInEveryMode) {
    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const std::vector<ByteVector> packets = EncodeTone(mode, 1.0f);
        ASSERT_FALSE(packets.empty());
        const std::vector<int16_t> expected = DecodeDirectly(mode, packets);
        VoiceData voice;
        Wrap(voice, mode, packets);
        std::vector<int16_t> decoded(expected.size());
        ASSERT_TRUE(voice.DecodeAll(decoded.data(), decoded.size() * 2));
        EXPECT_EQ(voice.mPacketSamples * voice.GetPacketCount(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(decoded, expected);
        const double frequency = ZeroCrossingFrequency(decoded, decoded.size() / 10, kRates[mode]);
        EXPECT_NEAR(frequency, 440.0, 440.0 * 0.02);
    }
}

TEST(VoiceDataTest, EncipheredPacketsZeroAndSixtyFourDecodeWithTheKey) {
    const int32_t mode = 1;
    std::vector<ByteVector> packets = EncodeTone(mode, 65 * 320 / 16000.0f + 0.001f);
    ASSERT_GE(packets.size(), 65u);
    packets.resize(65);
    const std::vector<int16_t> expected = DecodeDirectly(mode, packets);
    BlowfishPtr key = TestKey();
    for (size_t i : {size_t{0}, size_t{64}}) {
        ASSERT_GT(packets[i].size(), 8u);
        ASSERT_TRUE(
            key->EncryptBuffer(packets[i].data(), static_cast<uint32_t>(packets[i].size() & ~size_t{7})));
    }
    VoiceData voice;
    Wrap(voice, mode, packets);
    voice.mbEncrypted = true;
    std::vector<int16_t> decoded(expected.size());
    ASSERT_TRUE(voice.DecodeAll(decoded.data(), decoded.size() * 2, &key));
    EXPECT_EQ(decoded, expected);

    // Without a key the enciphered voice is refused, and the output is silence.
    BlowfishPtr none(new Blowfish());
    EXPECT_FALSE(voice.DecodeAll(decoded.data(), decoded.size() * 2, &none));
    EXPECT_EQ(decoded, std::vector<int16_t>(decoded.size(), 0));
}

TEST(VoiceDataTest, OutputPastTheFramesIsZeroAndShortOutputIsNeverOverrun) {
    const int32_t mode = 0;
    const std::vector<ByteVector> packets = EncodeTone(mode, 0.1f);
    const std::vector<int16_t> expected = DecodeDirectly(mode, packets);
    VoiceData voice;
    Wrap(voice, mode, packets);
    std::vector<int16_t> larger(expected.size() + 500, 0x5555);
    ASSERT_TRUE(voice.DecodeAll(larger.data(), larger.size() * 2));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), larger.begin()));
    EXPECT_TRUE(std::all_of(larger.begin() + static_cast<std::ptrdiff_t>(expected.size()), larger.end(),
                            [](int16_t s) { return s == 0; }));

    // An output that ends inside a frame gets that frame's first part, and nothing beyond.
    std::vector<int16_t> shorter(expected.size() / 2 + 3 + 16, 0x5555);
    const size_t bytes = (expected.size() / 2 + 3) * 2;
    ASSERT_TRUE(voice.DecodeAll(shorter.data(), bytes));
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.begin() + static_cast<std::ptrdiff_t>(bytes / 2),
                           expected.begin()));
    EXPECT_TRUE(std::all_of(shorter.begin() + static_cast<std::ptrdiff_t>(bytes / 2), shorter.end(),
                            [](int16_t s) { return s == 0x5555; }));
}

TEST(VoiceDataTest, APacketOverTwoThousandBytesDecodesAsItsFirstTwoThousand) {
    const int32_t mode = 2;
    std::vector<ByteVector> packets = EncodeTone(mode, 0.05f);
    ASSERT_GE(packets.size(), 2u);
    packets[1].resize(3000, 0xA5);
    std::vector<ByteVector> cut = packets;
    cut[1].resize(2000);
    const std::vector<int16_t> expected = DecodeDirectly(mode, cut);
    VoiceData voice;
    Wrap(voice, mode, packets);
    std::vector<int16_t> decoded(expected.size());
    ASSERT_TRUE(voice.DecodeAll(decoded.data(), decoded.size() * 2));
    EXPECT_EQ(decoded, expected);
}

TEST(VoiceDataTest, AVoiceOfAnUnknownModeIsRefused) {
    const std::vector<ByteVector> packets = EncodeTone(0, 0.1f);
    for (int32_t mode : {3, -1}) {
        VoiceData voice;
        Wrap(voice, 0, packets);
        voice.mMode = mode;
        std::vector<int16_t> decoded(4000, 0x5555);
        EXPECT_FALSE(voice.DecodeAll(decoded.data(), decoded.size() * 2)) << mode;
        EXPECT_EQ(decoded, std::vector<int16_t>(decoded.size(), 0)) << mode;
    }
    // An empty voice decodes to silence.
    VoiceData empty;
    empty.SetPacketStream(StreamOfPackets({}));
    std::vector<int16_t> silence(10, 7);
    EXPECT_TRUE(empty.DecodeAll(silence.data(), silence.size() * 2));
    EXPECT_EQ(silence, std::vector<int16_t>(10, 0));
}

// Offsets that run past the data (or stop making sense) end the line: the packets before the
// first such one play as they would in a sound voice, and the rest of the output is silence.
TEST(VoiceDataTest, PacketsPastTheDataAreSilenceAfterTheCompleteOnes) {
    const std::vector<ByteVector> packets = EncodeTone(0, 0.1f);
    ASSERT_GE(packets.size(), 5u);
    struct Case {
        const char* mName;
        void (*mDamage)(VoiceData&);
        size_t mComplete;
    };
    const size_t all = packets.size();
    const Case cases[] = {
        {"a packet past the total", [](VoiceData& v) { v.mPacketPositions[3] = v.mAllPacketsSize + 1; }, 2},
        {"a total past the data", [](VoiceData& v) { v.mAllPacketsSize += 1; }, all - 1},
        {"a total far past the data", [](VoiceData& v) { v.mAllPacketsSize = 0x7FFFFFFF; }, all - 1},
        {"the data cut inside packet 3",
         [](VoiceData& v) {
             const int32_t cut = v.mPacketPositions[3] + 1;
             ByteVector kept(static_cast<size_t>(cut));
             DataStreamOp op;
             op.mpBuffer = kept.data();
             op.mLength = static_cast<uint32_t>(kept.size());
             ASSERT_TRUE(v.GetPacketStream()->Read(op));
             v.SetPacketStream(StreamOfPackets(kept));
         },
         3},
        {"offsets not ascending", [](VoiceData& v) { v.mPacketPositions[2] = v.mPacketPositions[1]; }, 1},
        {"an offset far past the data", [](VoiceData& v) { v.mPacketPositions[2] = 0x7FFFFFF0; }, 1},
        {"a negative offset", [](VoiceData& v) { v.mPacketPositions[0] = -4; }, 0},
        {"no data at all", [](VoiceData& v) { v.SetPacketStream(Ptr<DataStream>()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        VoiceData voice;
        Wrap(voice, 0, packets);
        c.mDamage(voice);
        EXPECT_EQ(voice.GetCompletePacketCount(), static_cast<int32_t>(c.mComplete));
        const std::vector<ByteVector> complete(packets.begin(),
                                               packets.begin() + static_cast<std::ptrdiff_t>(c.mComplete));
        std::vector<int16_t> expected = DecodeDirectly(0, complete);
        std::vector<int16_t> decoded(all * 160 + 100, 0x5555);
        expected.resize(decoded.size(), 0);
        EXPECT_TRUE(voice.DecodeAll(decoded.data(), decoded.size() * 2));
        EXPECT_EQ(decoded, expected);
    }
}

class VoiceDataFileTest : public localization_test::LocalizationFixture {};

TEST_F(VoiceDataFileTest, AVoiceFileReadsAndWritesBackByteIdentically) {
    const std::vector<ByteVector> packets = EncodeTone(1, 0.1f);
    const PacketData data = Concatenate(packets);
    const ByteVector section = VoiceFileSection(0.1f, static_cast<int32_t>(data.mBytes.size()), 320, 1, data);
    MetaClassDescription* type = GetMetaClassDescription<VoiceData>();
    VoiceData voice;
    bool consumed = false;
    ASSERT_EQ(ReadObject(FileOf(type, section), &voice, type, &consumed), MetaOpResult_Succeed);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(voice.GetPacketCount(), static_cast<int32_t>(packets.size()));
    EXPECT_EQ(WrittenSection(&voice, type), section);
    std::vector<int16_t> decoded(static_cast<size_t>(packets.size()) * 320);
    ASSERT_TRUE(voice.DecodeAll(decoded.data(), decoded.size() * 2));
    EXPECT_EQ(decoded, DecodeDirectly(1, packets));
}

// A voice file whose packet data ends early (the total and the last offsets claim more than
// the section holds): the packets the file has play, the rest is silence.
TEST_F(VoiceDataFileTest, AVoiceFileCutShortPlaysItsCompletePackets) {
    const std::vector<ByteVector> packets = EncodeTone(0, 0.1f);
    ASSERT_GE(packets.size(), 4u);
    PacketData data = Concatenate(packets);
    const int32_t total = static_cast<int32_t>(data.mBytes.size());
    // The file keeps the first three packets and one byte of the fourth.
    data.mBytes.resize(static_cast<size_t>(data.mPositions[3]) + 1);
    MetaClassDescription* type = GetMetaClassDescription<VoiceData>();
    VoiceData voice;
    ASSERT_EQ(ReadObject(FileOf(type, VoiceFileSection(0.1f, total, 160, 0, data)), &voice, type),
              MetaOpResult_Succeed);
    EXPECT_EQ(voice.GetPacketCount(), static_cast<int32_t>(packets.size()));
    std::vector<int16_t> decoded(packets.size() * 160, 0x5555);
    ASSERT_TRUE(voice.DecodeAll(decoded.data(), decoded.size() * 2));
    std::vector<int16_t> expected = DecodeDirectly(0, {packets[0], packets[1], packets[2]});
    expected.resize(decoded.size(), 0);
    EXPECT_EQ(decoded, expected);
}

} // namespace voice_data_test

namespace voice_data_lifetime_test {

// The description's object functions: an object built in place holds nothing (no flag, no
// length, no positions, no packet stream), and tearing one down drops exactly the one reference
// it held on its packet stream and frees its positions; a fresh one releases nothing.
TEST(VoiceDataLifetimeTest, ConstructionHoldsNothingAndDestructionDropsTheStreamOnce) {
    MetaClassDescription* type = GetMetaClassDescription<VoiceData>();
    alignas(VoiceData) unsigned char storage[sizeof(VoiceData)];
    std::memset(storage, 0xA5, sizeof(storage));
    MetaClassDescription::Construct(type, storage);
    VoiceData* voice = reinterpret_cast<VoiceData*>(storage);
    EXPECT_FALSE(voice->mbEncrypted);
    EXPECT_EQ(voice->mLength, 0.0f);
    EXPECT_EQ(voice->mAllPacketsSize, 0);
    EXPECT_EQ(voice->mPacketSamples, 0);
    EXPECT_EQ(voice->mSampleRate, 0);
    EXPECT_EQ(voice->mMode, 0);
    EXPECT_EQ(voice->GetPacketCount(), 0);
    EXPECT_EQ(voice->GetPacketStream(), nullptr);
    MetaClassDescription::Destroy(type, storage); // nothing to free or release

    Ptr<DataStream> packets = CreateMemoryStream(Symbol("voice lifetime packets"), nullptr);
    ASSERT_NE(packets, nullptr);
    const int32_t references = packets->GetRefCount();
    auto* held = static_cast<VoiceData*>(MetaClassDescription::New(type));
    ASSERT_NE(held, nullptr);
    held->SetPacketStream(packets);
    for (int32_t i = 0; i < 40; ++i) {
        held->mPacketPositions.Push(i * 20);
    }
    EXPECT_EQ(packets->GetRefCount(), references + 1);
    MetaClassDescription::Delete(type, held);
    EXPECT_EQ(packets->GetRefCount(), references) << "exactly the voice's own reference is dropped";
}

} // namespace voice_data_lifetime_test
