// VoiceData: a recorded voice compressed as Speex packets. The serialized members are followed
// in the file by the packet data; reading keeps a view of those bytes (a sub-stream of the
// section) and decoding reads each packet from it, so the packets stay in the file until then.
// Writing writes the members and then the packet data, so a voice read and written back is
// byte-identical.
//
// Packet i occupies [mPacketPositions[i], mPacketPositions[i + 1]) of the packet data, the last
// one ending at mAllPacketsSize. In an enciphered voice, packets 0, 64, 128, ... have their
// whole 8-byte blocks enciphered (packets of 8 bytes or less are plain).
//
// Nothing read is trusted: decoding refuses a mode other than 0 to 2 and, for an enciphered
// voice, a missing key. Otherwise the line plays its complete packets: those before the first
// packet whose offsets do not ascend or that runs past mAllPacketsSize or the packet data (or
// whose bytes cannot be read); everything after it is silence. Decoding never reads past the
// packet data nor writes past the output, and a frame the library refuses decodes as silence.
// The library's bit buffer holds 2000 bytes: longer packets are cut to their first 2000.
//
// Threads: an object is used by one thread at a time; decoding touches only the object, its
// stream and the caller's buffer.
#pragma once

#include "Containers/Templates/DArray.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Ptr.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>

class HandleObjectInfo;

class VoiceData {
public:
    // The largest packet the decoder's bit buffer takes.
    static constexpr uint32_t kMaxPacketBytes = 2000;
    // Every 64th packet of an enciphered voice is enciphered.
    static constexpr int32_t kEncipheredPacketInterval = 64;

    // A decoding under way (BeginDecode to EndDecode): the library's bit buffer and decoder.
    struct Decoder {
        void* mpBits = nullptr;
        void* mpState = nullptr;
        BlowfishPtr mpKey;
        int32_t mFrameBytes = 0;
        // The voice's complete packets (GetCompletePacketCount when decoding began).
        int32_t mCompletePackets = 0;
    };

    VoiceData() = default;
    VoiceData(const VoiceData& other) = default;
    VoiceData& operator=(const VoiceData& other) = default;
    ~VoiceData() = default;

    // Decodes the complete packets into output (16-bit samples), up to the first one that
    // cannot be read or deciphered; bytes after the last frame, up to outputBytes, are zero.
    // key deciphers the enciphered packets (null: the engine's default context). False, with
    // output zeroed, when the voice cannot be decoded at all (its mode, a missing key).
    bool DecodeAll(void* output, uint64_t outputBytes, const BlowfishPtr* key = nullptr);
    // Packet-by-packet decoding: Begin (false for a mode outside 0 to 2 or a missing key), then
    // DecodePacket per index, then End (always, also after a failed Begin).
    bool BeginDecode(Decoder& decoder, const BlowfishPtr* key = nullptr);
    // Decodes packet index into output (room for one frame, mPacketSamples samples); returns the
    // bytes produced, 0 when the packet is not complete or cannot be read or deciphered.
    uint32_t DecodePacket(Decoder& decoder, int32_t index, void* output);
    void EndDecode(Decoder& decoder);

    // The number of packets.
    int32_t GetPacketCount() const { return mPacketPositions.GetSize(); }
    const Ptr<DataStream>& GetPacketStream() const { return mpPacketData; }
    void SetPacketStream(const Ptr<DataStream>& stream) { mpPacketData = stream; }
    // The number of leading packets that lie whole in the packet data: each starts at or after
    // 0, ends after its start, and ends within mAllPacketsSize and the packet stream.
    int32_t GetCompletePacketCount() const;

    static void DescribeMeta(MetaClassBuilder<VoiceData>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);

    bool mbEncrypted = false;
    float mLength = 0.0f;
    int32_t mAllPacketsSize = 0;
    int32_t mPacketSamples = 0;
    int32_t mSampleRate = 0;
    int32_t mMode = 0;
    DArray<int32_t> mPacketPositions;

private:
    // The bytes of packet index, deciphered when needed; false when they cannot be had.
    bool ReadPacket(Decoder& decoder, int32_t index, uint8_t* buffer, uint32_t& size);

    Ptr<DataStream> mpPacketData;
    HandleObjectInfo* mpCacheInfo = nullptr;
};
ENGINE_TYPE_NAME(VoiceData);
