#include "SoundDecoder_Sndfile.h"

#include <sndfile.h>

#include <cstring>

using SoundCore::Result;

namespace {

SoundByteSource* SndfileSource(void* user) {
    return static_cast<SoundByteSource*>(user);
}
sf_count_t SndfileLength(void* user) {
    return static_cast<sf_count_t>(SndfileSource(user)->Size());
}
sf_count_t SndfileSeek(sf_count_t offset, int whence, void* user) {
    SoundByteSource* source = SndfileSource(user);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(source->Tell());
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(source->Size());
    }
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
    if (count <= 0) {
        return 0;
    }
    return static_cast<sf_count_t>(SndfileSource(user)->Read(buffer, static_cast<uint64_t>(count)));
}
sf_count_t SndfileWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t SndfileTell(void* user) {
    return static_cast<sf_count_t>(SndfileSource(user)->Tell());
}

} // namespace

SoundDecoder* SoundDecoder_Sndfile::Open(SoundByteSource* source, SoundFormatInfo* info, Result* result) {
    static SF_VIRTUAL_IO io = {&SndfileLength, &SndfileSeek, &SndfileRead, &SndfileWrite, &SndfileTell};
    SF_INFO format;
    std::memset(&format, 0, sizeof(format));
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &format, source);
    if (file == nullptr) {
        *result = Result::BadFile;
        return nullptr;
    }
    if (format.frames < 0 || format.channels <= 0 || format.samplerate <= 0) {
        sf_close(file);
        *result = Result::BadFile;
        return nullptr;
    }
    // Reads that run past damaged data give what they could and then end.
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_FALSE);
    info->mRate = static_cast<uint32_t>(format.samplerate);
    info->mChannels = static_cast<uint32_t>(format.channels);
    info->mFrames = static_cast<uint64_t>(format.frames);
    info->mLoopStart = 0;
    info->mLoopEnd = info->mFrames > 0 ? info->mFrames - 1 : 0;
    info->mSyncPoints.clear();
    SF_INSTRUMENT instrument;
    std::memset(&instrument, 0, sizeof(instrument));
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
            const uint32_t n = cues.cue_count < 100 ? cues.cue_count : 100;
            try {
                for (uint32_t i = 0; i < n; ++i) {
                    SoundSyncPoint point;
                    point.mOffset = cues.cue_points[i].sample_offset;
                    std::memcpy(point.mName, cues.cue_points[i].name, sizeof(point.mName) - 1);
                    point.mName[sizeof(point.mName) - 1] = 0;
                    info->mSyncPoints.push_back(point);
                }
            } catch (...) {
                sf_close(file);
                *result = Result::OutOfMemory;
                return nullptr;
            }
        }
    }
    SoundDecoder_Sndfile* decoder = SoundMemory::New<SoundDecoder_Sndfile>(file);
    if (decoder == nullptr) {
        sf_close(file);
        *result = Result::OutOfMemory;
        return nullptr;
    }
    *result = Result::Ok;
    return decoder;
}

SoundDecoder_Sndfile::~SoundDecoder_Sndfile() {
    sf_close(static_cast<SNDFILE*>(mpFile));
}

uint32_t SoundDecoder_Sndfile::Read(float* out, uint32_t frames) {
    const sf_count_t n = sf_readf_float(static_cast<SNDFILE*>(mpFile), out, frames);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool SoundDecoder_Sndfile::Seek(uint64_t frame) {
    return sf_seek(static_cast<SNDFILE*>(mpFile), static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
}
