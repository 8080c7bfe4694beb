/*
 * Turns stored Speex packets into 16-bit samples and moves a voice between memory and a meta
 * stream. GetCompletePacketCount settles how many leading packets are usable; BeginDecode records
 * that count in the Decoder, and DecodePacket refuses any index beyond it, which lets ReadPacket
 * use the offsets without checking them again. DecodeAll runs the whole sequence and fills what
 * remains of the output with zeros. The packet table and stream must stay unchanged between
 * BeginDecode and EndDecode, because the count is not taken again.
 */
#include "GameEngine/Localization/VoiceData.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <speex/speex.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A null stream counts as 0 bytes, so a voice without packet data has no complete packets and the
// decoding code never reaches a null stream.
uint64_t StreamSize(const Ptr<DataStream>& stream) {
    if (!stream) {
        return 0;
    }
    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kQuerySize);
    return info.mSize;
}

} // namespace

int32_t VoiceData::GetCompletePacketCount() const {
    // Tested before the cast below: a negative total would become a huge unsigned value and
    // std::min would then pick the stream size.
    if (mAllPacketsSize < 0) {
        return 0;
    }
    // The packets end at the total the voice claims, and no later than the bytes it has.
    const uint64_t end = std::min(static_cast<uint64_t>(mAllPacketsSize), StreamSize(mpPacketData));
    const int32_t count = mPacketPositions.GetSize();
    // With positions 0, 40 and 90, a total of 130 and a stream of 100 bytes, end is 100: packets 0
    // and 1 stop at 40 and 90, packet 2 would stop at 130, so the result is 2.
    for (int32_t i = 0; i < count; ++i) {
        const int64_t start = mPacketPositions[i];
        const int64_t stop = i + 1 < count ? mPacketPositions[i + 1] : mAllPacketsSize;
        if (start < 0 || stop <= start || static_cast<uint64_t>(stop) > end) {
            return i;
        }
    }
    return count;
}

// Ends whatever the decoder still held, so one Decoder can serve several voices in turn. The cheap
// refusals (mode, key) come before the library objects are made. A false result may leave the key
// or those objects in the decoder until EndDecode.
bool VoiceData::BeginDecode(Decoder& decoder, const BlowfishPtr* key) {
    EndDecode(decoder);
    if (mMode < 0 || mMode > 2) {
        return false;
    }
    const int32_t complete = GetCompletePacketCount();
    decoder.mpKey = key != nullptr ? *key : GetDefaultCipherKeyContext();
    if (mbEncrypted && (!decoder.mpKey || !decoder.mpKey->HasKey())) {
        // An enciphered voice needs a key: packets deciphered with none would decode as noise.
        bool needsKey = false;
        // Only packets 0, 64, 128 and so on can be enciphered, and one of 8 bytes or less is
        // stored plain. A voice whose complete packets at those indices are all that short
        // therefore plays without a key.
        for (int32_t i = 0; i < complete && !needsKey; i += kEncipheredPacketInterval) {
            const int32_t end = i + 1 < GetPacketCount() ? mPacketPositions[i + 1] : mAllPacketsSize;
            needsKey = end - mPacketPositions[i] > 8;
        }
        if (needsKey) {
            return false;
        }
    }
    const SpeexMode* mode = speex_lib_get_mode(mMode);
    if (mode == nullptr) {
        return false;
    }
    auto* bits = new (std::nothrow) SpeexBits();
    if (bits == nullptr) {
        return false;
    }
    speex_bits_init(bits);
    // Stored before the decoder state is created, so that EndDecode can free the bit buffer if
    // that creation fails.
    decoder.mpBits = bits;
    decoder.mpState = speex_decoder_init(mode);
    if (decoder.mpState == nullptr) {
        EndDecode(decoder);
        return false;
    }
    spx_int32_t enhance = 1;
    speex_decoder_ctl(decoder.mpState, SPEEX_SET_ENH, &enhance);
    spx_int32_t frameSize = 0;
    speex_decoder_ctl(decoder.mpState, SPEEX_GET_FRAME_SIZE, &frameSize);
    // The library's frame size replaces the serialized value, so callers that size a buffer from
    // mPacketSamples after this match what DecodePacket writes.
    mPacketSamples = frameSize;
    spx_int32_t rate = mSampleRate;
    speex_decoder_ctl(decoder.mpState, SPEEX_SET_SAMPLING_RATE, &rate);
    // Two bytes per 16-bit sample: a narrowband frame of 160 samples takes 320 bytes.
    decoder.mFrameBytes = frameSize * 2;
    decoder.mCompletePackets = complete;
    return frameSize > 0;
}

// Each pointer is tested and then nulled, so a second call, or one after a failed BeginDecode,
// does nothing harmful. speex_bits_destroy frees only the buffer inside the struct; the struct
// came from new and needs its own delete.
void VoiceData::EndDecode(Decoder& decoder) {
    if (decoder.mpBits != nullptr) {
        auto* bits = static_cast<SpeexBits*>(decoder.mpBits);
        speex_bits_destroy(bits);
        delete bits;
        decoder.mpBits = nullptr;
    }
    if (decoder.mpState != nullptr) {
        speex_decoder_destroy(decoder.mpState);
        decoder.mpState = nullptr;
    }
    decoder.mpKey.Release();
    decoder.mFrameBytes = 0;
    decoder.mCompletePackets = 0;
}

// Expects an index below decoder.mCompletePackets, as DecodePacket ensures: end is then greater
// than start and the unsigned length cannot wrap. buffer must hold kMaxPacketBytes.
bool VoiceData::ReadPacket(Decoder& decoder, int32_t index, uint8_t* buffer, uint32_t& size) {
    const int32_t start = mPacketPositions[index];
    const int32_t end = index + 1 < GetPacketCount() ? mPacketPositions[index + 1] : mAllPacketsSize;
    const uint32_t length = static_cast<uint32_t>(end - start);
    size = std::min(length, kMaxPacketBytes);
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mLength = size;
    op.mOffset = static_cast<uint64_t>(start);
    // A short read counts as a failure, since the rest of the buffer would hold stale bytes.
    if (!mpPacketData->Read(op) || op.mDoneCount != size) {
        return false;
    }
    if (mbEncrypted && index % kEncipheredPacketInterval == 0 && length > 8) {
        // The whole 8-byte blocks of the packet as stored; a packet cut to 2000 bytes keeps
        // whole blocks, since 2000 is a multiple of 8.
        const uint32_t blocks = size & ~7u;
        if (!decoder.mpKey || !decoder.mpKey->DecryptBuffer(buffer, blocks)) {
            return false;
        }
    }
    return true;
}

// Packets should be decoded in ascending order, because the Speex state carries over from one
// frame to the next. The null state test also covers a decoder that was never begun or has been
// ended.
uint32_t VoiceData::DecodePacket(Decoder& decoder, int32_t index, void* output) {
    if (decoder.mpState == nullptr || index < 0 || index >= decoder.mCompletePackets) {
        return 0;
    }
    uint8_t buffer[kMaxPacketBytes];
    uint32_t size = 0;
    if (!ReadPacket(decoder, index, buffer, size)) {
        return 0;
    }
    auto* bits = static_cast<SpeexBits*>(decoder.mpBits);
    speex_bits_read_from(bits, reinterpret_cast<char*>(buffer), static_cast<int>(size));
    auto* samples = static_cast<spx_int16_t*>(output);
    // Any nonzero result, end of bits as well as a corrupt frame, still yields a full frame, so
    // later packets keep their place in time.
    if (speex_decode_int(decoder.mpState, bits, samples) != 0) {
        // A frame the library refuses is silence.
        std::memset(output, 0, static_cast<size_t>(decoder.mFrameBytes));
    }
    return static_cast<uint32_t>(decoder.mFrameBytes);
}

bool VoiceData::DecodeAll(void* output, uint64_t outputBytes, const BlowfishPtr* key) {
    auto* out = static_cast<uint8_t*>(output);
    Decoder decoder;
    const bool ok = BeginDecode(decoder, key);
    uint64_t position = 0;
    if (ok) {
        const uint64_t frameBytes = static_cast<uint64_t>(decoder.mFrameBytes);
        // Stays empty unless the output ends inside a frame. With 320-byte frames and 1000 bytes
        // of output, three frames go straight to the output, and the fourth is decoded here and
        // gives its first 40 bytes.
        std::vector<uint8_t> frame;
        // The line plays up to its first packet that cannot be had whole; silence follows.
        for (int32_t i = 0; i < decoder.mCompletePackets && position < outputBytes; ++i) {
            const uint64_t room = outputBytes - position;
            uint8_t* target = out + position;
            // A frame that does not fit whole is decoded aside and cut.
            if (room < frameBytes) {
                frame.resize(frameBytes);
                target = frame.data();
            }
            if (DecodePacket(decoder, i, target) == 0) {
                break;
            }
            if (room < frameBytes) {
                std::memcpy(out + position, frame.data(), room);
            }
            position += std::min(room, frameBytes);
        }
    }
    EndDecode(decoder);
    // After a failed BeginDecode position is still 0, so this clears the whole output.
    if (position < outputBytes) {
        std::memset(out + position, 0, outputBytes - position);
    }
    return ok;
}

// The packet stream is not registered as a member, so the default serialization does not carry it;
// MetaSerialize handles it after the members.
void VoiceData::DescribeMeta(MetaClassBuilder<VoiceData>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &VoiceData::MetaSerialize>()
        .Operation<MetaOperation_AddToCache, &VoiceData::MetaAddToCache>()
        .Operation<29, &Meta::SucceedWithoutEffect>()
        .Member<&VoiceData::mbEncrypted>("mbEncrypted")
        .Member<&VoiceData::mLength>("mLength")
        .Member<&VoiceData::mAllPacketsSize>("mAllPacketsSize")
        .Member<&VoiceData::mPacketSamples>("mPacketSamples")
        .Member<&VoiceData::mSampleRate>("mSampleRate")
        .Member<&VoiceData::mMode>("mMode")
        .Member<&VoiceData::mPacketPositions>("mPacketPositions");
}

int32_t VoiceData::MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<VoiceData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // The members must be through before the packet data is touched, since it follows them in the
    // stream.
    if (result != MetaOpResult_Succeed || stream == nullptr) {
        return result;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        // The rest of the section: the packet data, read when decoding.
        stream->ReadDataStream(self->mpPacketData, stream->GetSize());
        return MetaOpResult_Succeed;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write && self->mpPacketData) {
        const uint64_t size = StreamSize(self->mpPacketData);
        // Copies in pieces of at most 64 KiB to keep a long voice out of memory: 150000 bytes go
        // as 65536, 65536 and 18928. An empty stream gives an empty buffer and the loop does not
        // run.
        std::vector<uint8_t> chunk(std::min<uint64_t>(size, 0x10000));
        for (uint64_t offset = 0; offset < size;) {
            DataStreamOp op;
            op.mpBuffer = chunk.data();
            op.mLength = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), size - offset));
            op.mOffset = offset;
            // A read of 0 bytes has to fail, or offset would stop advancing and the loop would
            // never end. A shorter read than asked is fine, as the next pass continues from where
            // it stopped.
            if (!self->mpPacketData->Read(op) || op.mDoneCount == 0) {
                return MetaOpResult_Error;
            }
            if (stream->WriteData(chunk.data(), op.mDoneCount) != op.mDoneCount) {
                return MetaOpResult_Error;
            }
            offset += op.mDoneCount;
        }
    }
    return MetaOpResult_Succeed;
}

int32_t VoiceData::MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // The cache record is kept only if the default operation accepted the object; the pointer is
    // borrowed and is not freed here.
    if (result == MetaOpResult_Succeed) {
        static_cast<VoiceData*>(object)->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}
