/*
 * Adapts a SoundByteSource to libvorbisfile and delivers its samples as interleaved float frames.
 * Open hands the library three callbacks, checks the stream's format and fills the caller's
 * SoundFormatInfo; Read and Seek then work on the same OggVorbis_File. mPosition follows the
 * library's own position, so Read can stop at the length reported by Open.
 */
#include "SoundDecoder_Vorbis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using SoundCore::Result;

namespace {

size_t VorbisRead(void* buffer, size_t size, size_t count, void* user) {
    if (size == 0 || count == 0) {
        return 0;
    }
    // The product is held at UINT64_MAX instead of wrapping, and the result counts whole items as
    // fread does: 10 bytes read with size 4 give 2.
    const uint64_t want =
        static_cast<uint64_t>(count) > UINT64_MAX / size ? UINT64_MAX : uint64_t(size) * count;
    return static_cast<size_t>(static_cast<SoundByteSource*>(user)->Read(buffer, want) / size);
}
int VorbisSeek(void* user, ogg_int64_t offset, int whence) {
    SoundByteSource* source = static_cast<SoundByteSource*>(user);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(source->Tell());
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(source->Size());
    }
    // Refuses targets before the start or past INT64_MAX before the sum is formed, as signed
    // overflow is undefined. With base 100, an offset of -100 seeks to 0 and -101 fails.
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) {
        return -1;
    }
    return source->Seek(static_cast<uint64_t>(base + offset)) ? 0 : -1;
}
long VorbisTell(void* user) {
    return static_cast<long>(static_cast<SoundByteSource*>(user)->Tell());
}

} // namespace

SoundDecoder* SoundDecoder_Vorbis::Open(SoundByteSource* source, SoundFormatInfo* info, Result* result) {
    SoundDecoder_Vorbis* decoder = SoundMemory::New<SoundDecoder_Vorbis>();
    if (decoder == nullptr) {
        *result = Result::OutOfMemory;
        return nullptr;
    }
    // The close callback is null, so ov_clear leaves the source open; it stays the caller's.
    const ov_callbacks callbacks = {&VorbisRead, &VorbisSeek, nullptr, &VorbisTell};
    if (ov_open_callbacks(source, &decoder->mFile, nullptr, 0, callbacks) != 0) {
        // ov_open_callbacks cleans up after itself on failure; the destructor's ov_clear of a
        // zeroed file does nothing.
        decoder->mFile = {};
        SoundMemory::Delete(decoder);
        *result = Result::BadFile;
        return nullptr;
    }
    const vorbis_info* vi = ov_info(&decoder->mFile, -1);
    const ogg_int64_t total = ov_pcm_total(&decoder->mFile, -1);
    if (vi == nullptr || vi->channels <= 0 || vi->channels > static_cast<int>(kMaxChannels) ||
        vi->rate <= 0 || total < 0) {
        SoundMemory::Delete(decoder);
        *result = Result::BadFile;
        return nullptr;
    }
    decoder->mChannels = static_cast<uint32_t>(vi->channels);
    decoder->mRate = static_cast<uint32_t>(vi->rate);
    info->mRate = decoder->mRate;
    info->mChannels = decoder->mChannels;
    decoder->mFrames = static_cast<uint64_t>(total);
    info->mFrames = decoder->mFrames;
    info->mLoopStart = 0;
    // mLoopEnd is inclusive: 1000 frames loop from 0 to 999. An empty stream gets 0, as the
    // subtraction would wrap.
    info->mLoopEnd = info->mFrames > 0 ? info->mFrames - 1 : 0;
    info->mSyncPoints.clear();
    SoundSpeaker positions[kMaxChannels] = {};
    SoundChannelLayout::VorbisOrder(decoder->mChannels, positions);
    info->mLayout = SoundChannelLayout::FromFile(positions, decoder->mChannels, decoder->mFrom);
    *result = Result::Ok;
    return decoder;
}

SoundDecoder_Vorbis::~SoundDecoder_Vorbis() {
    ov_clear(&mFile);
}

// Returns fewer frames than asked at the end of the stream or when decoding stops early, and 0
// once mPosition reaches mFrames.
uint32_t SoundDecoder_Vorbis::Read(float* out, uint32_t frames) {
    const uint64_t left = mPosition < mFrames ? mFrames - mPosition : 0;
    frames = static_cast<uint32_t>(std::min<uint64_t>(frames, left));
    uint32_t done = 0;
    int damagedInARow = 0;
    while (done < frames) {
        float** pcm = nullptr;
        int section = 0;
        // One call may give fewer frames than asked, hence the loop. The planes belong to the
        // library and hold only until its next call.
        const long n = ov_read_float(&mFile, &pcm, static_cast<int>(frames - done), &section);
        if (n == OV_HOLE) {
            // A gap in the data: skip it, but not forever.
            if (++damagedInARow > 8) {
                break;
            }
            continue;
        }
        if (n <= 0) {
            break;
        }
        const vorbis_info* vi = ov_info(&mFile, section);
        if (vi == nullptr || static_cast<uint32_t>(vi->channels) != mChannels ||
            static_cast<uint32_t>(vi->rate) != mRate) {
            break;
        }
        damagedInARow = 0;
        // The decoder's planes into interleaved frames in the engine's order, one plane at a
        // time (pointers held in locals: the output could otherwise alias them and be reloaded
        // every sample).
        if (mChannels == 1) {
            std::memcpy(out + done, pcm[0], sizeof(float) * static_cast<size_t>(n));
        } else {
            for (uint32_t c = 0; c < mChannels; ++c) {
                const float* from = pcm[mFrom[c]];
                // Frame f of channel c lands at (done + f) * mChannels + c: in stereo with done
                // 10, channel 1 starts at index 21.
                float* to = out + uint64_t(done) * mChannels + c;
                for (long f = 0; f < n; ++f) {
                    to[f * mChannels] = from[f];
                }
            }
        }
        done += static_cast<uint32_t>(n);
    }
    mPosition += done;
    return done;
}

bool SoundDecoder_Vorbis::Seek(uint64_t frame) {
    // Seeking to mFrames itself is allowed, and the next Read then gives 0. A failed seek leaves
    // mPosition as it was.
    if (frame > mFrames || ov_pcm_seek(&mFile, static_cast<ogg_int64_t>(frame)) != 0) {
        return false;
    }
    mPosition = frame;
    return true;
}
