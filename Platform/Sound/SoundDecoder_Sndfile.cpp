/*
 * Decodes sounds through libsndfile, which gets its bytes from a SoundByteSource by way of a table
 * of callbacks. Open first probes the raw bytes for WAV and Opus facts, then opens the libsndfile
 * handle, fills info with frame count, loop, sync points and layout, and builds a decoder that
 * owns the handle but only borrows the source. Read and Seek share mPosition, the next frame to be
 * decoded, and keep it within mFrames. Where the handle cannot seek, Seek decodes forward, and
 * goes back by way of Reopen.
 */
#include "SoundDecoder_Sndfile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

using SoundCore::Result;

namespace {

// The user pointer is the source given as the last argument of sf_open_virtual.
SoundByteSource* SndfileSource(void* user) {
    return static_cast<SoundByteSource*>(user);
}
sf_count_t SndfileLength(void* user) {
    return static_cast<sf_count_t>(SndfileSource(user)->Size());
}
sf_count_t SndfileSeek(sf_count_t offset, int whence, void* user) {
    SoundByteSource* source = SndfileSource(user);
    // SEEK_SET keeps this base of 0.
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(source->Tell());
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(source->Size());
    }
    // Both bounds are tested before the sum is made: at position 100, an offset of -100 lands on
    // 0, while -101 is refused.
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
        return -1;
    }
    const int64_t target = base + offset;
    if (!source->Seek(static_cast<uint64_t>(target))) {
        return -1;
    }
    return target;
}
sf_count_t SndfileRead(void* buffer, sf_count_t count, void* user) {
    // A negative count would turn into a huge one in the unsigned cast below.
    if (count <= 0) {
        return 0;
    }
    return static_cast<sf_count_t>(SndfileSource(user)->Read(buffer, static_cast<uint64_t>(count)));
}
// Handles are opened with SFM_READ, so this only fills its place in the table.
sf_count_t SndfileWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t SndfileTell(void* user) {
    return static_cast<sf_count_t>(SndfileSource(user)->Tell());
}

// The entries are matched by position to SF_VIRTUAL_IO's fields: length, seek, read, write, tell.
SF_VIRTUAL_IO gSndfileIo = {&SndfileLength, &SndfileSeek, &SndfileRead, &SndfileWrite, &SndfileTell};

uint32_t LittleU16(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}
// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: 10 27 00
// 00 gives 0x2710, or 10000.
uint32_t LittleU32(const uint8_t* p) {
    return LittleU16(p) | (LittleU16(p + 2) << 16);
}

// What a WAV file's own chunks say of its samples, up to its 'data' chunk.
struct WavFacts {
    // Stays false for other formats, and Open then keeps libsndfile's frame count.
    bool mbWav = false;
    uint32_t mBlockAlign = 0;      // 'fmt ' block size
    uint32_t mSamplesPerBlock = 0; // from the format's extra bytes, 0 when it has none
    bool mbHasFact = false;
    uint32_t mFactSamples = 0;
    bool mbHasData = false;
    uint64_t mDataBytes = 0; // the chunk's size, less what lies past the file's end
};

// Walks the chunks of a RIFF/WAVE file: one read of each chunk's header, so the work is linear
// in the file's size. Leaves the source anywhere.
WavFacts ReadWavFacts(SoundByteSource* source) {
    WavFacts facts;
    uint8_t head[12];
    if (!source->Seek(0) || source->Read(head, sizeof(head)) != sizeof(head) ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return facts;
    }
    facts.mbWav = true;
    const uint64_t size = source->Size();
    uint64_t at = sizeof(head);
    // The header was read in full, so size is at least 12, and the step test below keeps at within
    // size; the unsigned subtraction therefore cannot wrap. A chunk header takes 8 bytes, so a
    // shorter tail ends the walk.
    while (size - at >= 8 && source->Seek(at)) {
        // The 8-byte header and 20 bytes of body, just enough to reach the samples per block at
        // body offset 18.
        uint8_t chunk[8 + 20] = {};
        const uint64_t got = source->Read(chunk, sizeof(chunk));
        if (got < 8) {
            break;
        }
        const uint64_t bytes = LittleU32(chunk + 4);
        // The body bytes that were read and belong to this chunk. A 4-byte 'fact' chunk gives 4
        // even when 20 were read, so the next chunk's bytes are not taken for its own.
        const uint64_t inFile = std::min<uint64_t>(bytes, got - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && inFile >= 16) {
            facts.mBlockAlign = LittleU16(chunk + 8 + 12);
            // The extra size at offset 16 must cover the two-byte field at 18 before that field
            // means anything.
            if (inFile >= 20 && LittleU16(chunk + 8 + 16) >= 2) {
                facts.mSamplesPerBlock = LittleU16(chunk + 8 + 18);
            }
        } else if (std::memcmp(chunk, "fact", 4) == 0 && inFile >= 4) {
            facts.mbHasFact = true;
            facts.mFactSamples = LittleU32(chunk + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            facts.mbHasData = true;
            // In a file of 1000 bytes, a 'data' chunk at 36 that claims 5000 bytes counts as 956.
            facts.mDataBytes = std::min<uint64_t>(bytes, size - at - 8);
            break;
        }
        // Chunks are padded to an even size.
        const uint64_t step = 8 + bytes + (bytes & 1);
        // A chunk that claims more than the file holds ends the walk with the facts found so far.
        // The sum is made in 64 bits, so a huge 32-bit size cannot wrap it; a 5-byte chunk steps
        // 14.
        if (step > size - at) {
            break;
        }
        at += step;
    }
    return facts;
}

// The frame count of a WAV file whose samples are compressed, from libsndfile's count and what
// the file says.
uint64_t WavFrames(const WavFacts& facts, int subtype, uint64_t frames) {
    // The 'fact' count can only lower the total. Compressed blocks decode to a fixed number of
    // samples, so the last one may carry padding: with 3200 frames decoded, a count of 3000 drops
    // 200, while 0 or 4000 is ignored.
    if (facts.mbHasFact && facts.mFactSamples > 0 && facts.mFactSamples < frames) {
        frames = facts.mFactSamples;
    }
    if (subtype == SF_FORMAT_GSM610 && facts.mbHasData && facts.mBlockAlign > 0 &&
        facts.mSamplesPerBlock > 0) {
        // Dividing first drops a partial block: with 65-byte blocks of 320 samples, 660 data bytes
        // hold 10 whole blocks, or 3200 frames.
        frames = std::min(frames, facts.mDataBytes / facts.mBlockAlign * facts.mSamplesPerBlock);
    }
    return frames;
}

// Tells the subtypes that store each sample as one plain integer or float; Open trusts
// libsndfile's count for these. Mu-law and A-law fall to the default, so WavFrames looks at them
// too.
bool IsPlainPcm(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

// The channel mapping family of an Ogg Opus file's identification header, -1 when the first
// page holds none.
int OpusMappingFamily(SoundByteSource* source) {
    uint8_t head[64] = {};
    if (!source->Seek(0)) {
        return -1;
    }
    const uint64_t n = source->Read(head, sizeof(head));
    if (n < 27) {
        return -1;
    }
    // The page header is 27 bytes and its segment table; the packet's family is its 19th byte.
    const uint64_t packet = 27 + uint64_t{head[26]};
    // With one segment the packet starts at 28, so 47 bytes are needed and the family is byte 46.
    // A Vorbis stream fails the name test and gives -1, which FilePositions takes as Vorbis order.
    if (packet + 19 > n || std::memcmp(head + packet, "OpusHead", 8) != 0) {
        return -1;
    }
    return head[packet + 18];
}

// Several map values share a speaker, and a mono channel plays at the front center. A value with
// no case here becomes Unknown and does not fail the file.
SoundSpeaker SpeakerOf(int position) {
    switch (position) {
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
        return SoundSpeaker::FrontCenter;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        return SoundSpeaker::FrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        return SoundSpeaker::FrontRight;
    case SF_CHANNEL_MAP_REAR_CENTER:
        return SoundSpeaker::BackCenter;
    case SF_CHANNEL_MAP_REAR_LEFT:
        return SoundSpeaker::BackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT:
        return SoundSpeaker::BackRight;
    case SF_CHANNEL_MAP_LFE:
        return SoundSpeaker::LowFrequency;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        return SoundSpeaker::FrontLeftOfCenter;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        return SoundSpeaker::FrontRightOfCenter;
    case SF_CHANNEL_MAP_SIDE_LEFT:
        return SoundSpeaker::SideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
        return SoundSpeaker::SideRight;
    case SF_CHANNEL_MAP_TOP_CENTER:
        return SoundSpeaker::TopCenter;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        return SoundSpeaker::TopFrontLeft;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        return SoundSpeaker::TopFrontRight;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        return SoundSpeaker::TopFrontCenter;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return SoundSpeaker::TopBackLeft;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return SoundSpeaker::TopBackRight;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
        return SoundSpeaker::TopBackCenter;
    default:
        return SoundSpeaker::Unknown;
    }
}

// The file's channel positions in file order: its channel map, else its format's order.
void FilePositions(SNDFILE* file, int format, int opusFamily, uint32_t channels, SoundSpeaker* out) {
    int map[SoundDecoder::kMaxChannels] = {};
    // The size covers just the channels in use, as libsndfile refuses a map size that does not
    // match the file's channel count.
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map, static_cast<int>(sizeof(int) * channels)) ==
        SF_TRUE) {
        for (uint32_t c = 0; c < channels; ++c) {
            out[c] = SpeakerOf(map[c]);
        }
    } else if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        // Vorbis' order, which Opus' mapping family 1 shares; other families name no positions.
        if (opusFamily < 0 || opusFamily == 1) {
            SoundChannelLayout::VorbisOrder(channels, out);
        } else {
            for (uint32_t c = 0; c < channels; ++c) {
                out[c] = SoundSpeaker::Unknown;
            }
        }
    } else {
        SoundChannelLayout::WaveDefault(channels, out);
    }
}

} // namespace

SoundDecoder* SoundDecoder_Sndfile::Open(SoundByteSource* source, SoundFormatInfo* info, Result* result) {
    *result = Result::BadFile;
    const WavFacts wav = ReadWavFacts(source);
    const int opusFamily = OpusMappingFamily(source);
    // Both probes move the source, and libsndfile must start at the first byte.
    if (!source->Seek(0)) {
        return nullptr;
    }
    SF_INFO format;
    // libsndfile wants the format field zero when it opens a file for reading.
    std::memset(&format, 0, sizeof(format));
    SNDFILE* file = sf_open_virtual(&gSndfileIo, SFM_READ, &format, source);
    if (file == nullptr) {
        return nullptr;
    }
    // The channel limit also guards the fixed arrays of kMaxChannels entries used here, in
    // FilePositions and in Read.
    if (format.frames < 0 || format.channels <= 0 || format.channels > static_cast<int>(kMaxChannels) ||
        format.samplerate <= 0) {
        sf_close(file);
        return nullptr;
    }
    // Reads that run past damaged data give what they could and then end.
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_FALSE);
    const uint32_t channels = static_cast<uint32_t>(format.channels);
    const int subtype = format.format & SF_FORMAT_SUBMASK;
    uint64_t frames = static_cast<uint64_t>(format.frames);
    if (wav.mbWav && !IsPlainPcm(subtype)) {
        frames = WavFrames(wav, subtype, frames);
    }
    info->mRate = static_cast<uint32_t>(format.samplerate);
    info->mChannels = channels;
    info->mFrames = frames;
    info->mLoopStart = 0;
    // An empty sound gets 0; subtracting 1 from its count would wrap.
    info->mLoopEnd = info->mFrames > 0 ? info->mFrames - 1 : 0;
    info->mSyncPoints.clear();
    SoundSpeaker positions[kMaxChannels] = {};
    FilePositions(file, format.format, opusFamily, channels, positions);
    uint8_t from[kMaxChannels] = {};
    // Besides the layout, this yields from: for each output channel, the file channel that feeds
    // it.
    info->mLayout = SoundChannelLayout::FromFile(positions, channels, from);
    SF_INSTRUMENT instrument;
    std::memset(&instrument, 0, sizeof(instrument));
    // Only the first loop is used, and one whose end is not past its start leaves the whole-sound
    // loop set above. A start of 0 and an end of 44100 become 0 to 44099.
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof(instrument)) == SF_TRUE &&
        instrument.loop_count > 0 && instrument.loops[0].end > instrument.loops[0].start) {
        info->mLoopStart = instrument.loops[0].start;
        // 'smpl' loop ends are inclusive; libsndfile hands them over one past.
        info->mLoopEnd = instrument.loops[0].end - 1;
    }
    uint32_t cueCount = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof(cueCount)) == SF_TRUE && cueCount > 0) {
        SF_CUES cues;
        std::memset(&cues, 0, sizeof(cues));
        if (sf_command(file, SFC_GET_CUE, &cues, sizeof(cues)) == SF_TRUE) {
            // SF_CUES has room for 100 points, so a larger count must not drive the index.
            const uint32_t n = cues.cue_count < 100 ? cues.cue_count : 100;
            try {
                for (uint32_t i = 0; i < n; ++i) {
                    SoundSyncPoint point;
                    point.mOffset = cues.cue_points[i].sample_offset;
                    // Copies 31 bytes and ends them with a zero, so a longer name is cut.
                    std::memcpy(point.mName, cues.cue_points[i].name, sizeof(point.mName) - 1);
                    point.mName[sizeof(point.mName) - 1] = 0;
                    info->mSyncPoints.push_back(point);
                }
            } catch (...) {
                // The handle is a plain C pointer that no destructor closes yet, so each failure
                // from sf_open_virtual on must close it by hand.
                sf_close(file);
                *result = Result::OutOfMemory;
                return nullptr;
            }
        }
    }
    // Once this succeeds the decoder owns the handle, and its destructor closes it.
    SoundDecoder_Sndfile* decoder = SoundMemory::New<SoundDecoder_Sndfile>(file, source);
    if (decoder == nullptr) {
        sf_close(file);
        *result = Result::OutOfMemory;
        return nullptr;
    }
    decoder->mFrames = frames;
    decoder->mChannels = channels;
    decoder->mbSeekable = format.seekable != 0;
    decoder->mbReorder = !SoundChannelLayout::IsIdentity(from, channels);
    std::memcpy(decoder->mFrom, from, sizeof(from));
    *result = Result::Ok;
    return decoder;
}

SoundDecoder_Sndfile::~SoundDecoder_Sndfile() {
    // The handle is null after a Reopen that failed.
    if (mpFile != nullptr) {
        sf_close(static_cast<SNDFILE*>(mpFile));
    }
}

uint32_t SoundDecoder_Sndfile::Read(float* out, uint32_t frames) {
    const uint64_t left = mPosition < mFrames ? mFrames - mPosition : 0;
    // Keeps padding that WavFrames cut off out of the output: with 3000 frames and position 2900,
    // a request for 256 reads 100. The result is never above frames, so the narrowing loses
    // nothing.
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(frames, left));
    if (mpFile == nullptr || want == 0) {
        return 0;
    }
    // Counts frames, not samples, so out needs room for frames times mChannels floats.
    const sf_count_t read = sf_readf_float(static_cast<SNDFILE*>(mpFile), out, want);
    const uint32_t n = read > 0 ? static_cast<uint32_t>(read) : 0;
    mPosition += n;
    if (mbReorder) {
        float frame[kMaxChannels];
        for (uint32_t f = 0; f < n; ++f) {
            float* at = out + uint64_t(f) * mChannels;
            // The frame is copied first because the reorder is done in place and would overwrite
            // samples still to be read. With mFrom {2, 0, 1}, a file frame (a, b, c) comes out as
            // (c, a, b).
            std::memcpy(frame, at, sizeof(float) * mChannels);
            for (uint32_t c = 0; c < mChannels; ++c) {
                at[c] = frame[mFrom[c]];
            }
        }
    }
    return n;
}

bool SoundDecoder_Sndfile::Seek(uint64_t frame) {
    // The frame count itself is accepted, and Read then returns 0.
    if (frame > mFrames || mpFile == nullptr) {
        return false;
    }
    if (mbSeekable) {
        // On failure mPosition keeps its old value.
        if (sf_seek(static_cast<SNDFILE*>(mpFile), static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
            return false;
        }
        mPosition = frame;
        return true;
    }
    // Going back means starting over: from 5000 to 1000, Reopen sets mPosition to 0, then the loop
    // decodes three blocks of 256 and one of 232. These samples are thrown away, so they are not
    // reordered.
    if (frame < mPosition && !Reopen()) {
        return false;
    }
    // Forward by decoding, a block at a time.
    float skipped[256 * kMaxChannels];
    while (mPosition < frame) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(256, frame - mPosition));
        const sf_count_t read = sf_readf_float(static_cast<SNDFILE*>(mpFile), skipped, want);
        // Data that ends early fails the seek, with mPosition left at the last frame decoded.
        if (read <= 0) {
            return false;
        }
        mPosition += static_cast<uint64_t>(read);
    }
    return true;
}

bool SoundDecoder_Sndfile::Reopen() {
    sf_close(static_cast<SNDFILE*>(mpFile));
    // Cleared at once, so that a failure below leaves a null handle, which Read and Seek refuse
    // and the destructor skips, instead of a closed one.
    mpFile = nullptr;
    mPosition = 0;
    SF_INFO format;
    std::memset(&format, 0, sizeof(format));
    if (!mpSource->Seek(0)) {
        return false;
    }
    SNDFILE* file = sf_open_virtual(&gSndfileIo, SFM_READ, &format, mpSource);
    if (file == nullptr) {
        return false;
    }
    // mChannels sizes the frames in Read and the caller's buffers, so a handle with another count
    // cannot be used.
    if (format.channels != static_cast<int>(mChannels)) {
        sf_close(file);
        return false;
    }
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_FALSE);
    mpFile = file;
    return true;
}
