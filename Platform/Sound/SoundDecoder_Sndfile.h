// SoundDecoder_Sndfile: WAV, AIFF, FLAC, Ogg Opus and MP3 through libsndfile's virtual I/O
// over a SoundByteSource. Loops come from the file's instrument chunk, sync points from its
// cue chunk.
#pragma once

#include "SoundDecoder.h"

class SoundDecoder_Sndfile final : public SoundDecoder {
public:
    static SoundDecoder* Open(SoundByteSource* source, SoundFormatInfo* info, SoundCore::Result* result);
    ~SoundDecoder_Sndfile() override;
    uint32_t Read(float* out, uint32_t frames) override;
    bool Seek(uint64_t frame) override;

    explicit SoundDecoder_Sndfile(void* file) : mpFile(file) {}

private:
    void* mpFile; // SNDFILE*
};
