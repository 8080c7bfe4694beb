// SoundDecoder_Vorbis: Ogg Vorbis through libvorbisfile's callbacks over a SoundByteSource.
// Decodes exactly what ov_read_float gives, up to the stream's length, with its channels moved
// from Vorbis' order into the engine's; the first logical stream's format holds for the whole
// file (a chained file whose later streams differ is read up to the change).
#pragma once

#include "SoundDecoder.h"

#include <vorbis/vorbisfile.h>

class SoundDecoder_Vorbis final : public SoundDecoder {
public:
    static SoundDecoder* Open(SoundByteSource* source, SoundFormatInfo* info, SoundCore::Result* result);
    ~SoundDecoder_Vorbis() override;
    uint32_t Read(float* out, uint32_t frames) override;
    bool Seek(uint64_t frame) override;

private:
    OggVorbis_File mFile = {};
    uint32_t mChannels = 0;
    uint32_t mRate = 0;
    uint64_t mFrames = 0;
    uint64_t mPosition = 0;
    uint8_t mFrom[kMaxChannels] = {}; // the decoder's channel delivered as each channel
};
