// SoundDecoder_Sndfile: WAV, AIFF, FLAC, Ogg Opus and MP3 through libsndfile's virtual I/O
// over a SoundByteSource. Loops come from the file's instrument chunk, sync points from its
// cue chunk. Channels are put in the engine's order by the file's channel map where it has one
// (a WAVE channel mask, an AIFF 'CHAN' chunk), else by the format's own order (Vorbis' for Ogg
// Opus, WAVE's for the rest).
//
// The frame count is libsndfile's, less what a compressed WAV file says it does not hold: the
// sample count of its 'fact' chunk, and for GSM 6.10 the whole blocks its 'data' chunk holds
// (libsndfile counts a block more when the chunk's size is odd, and decodes garbage for it).
// Reads stop at that count. Formats libsndfile cannot seek in (GSM 6.10, G.72x) seek by reading
// from the start again: a seek back reopens the file, a seek ahead reads forward.
#pragma once

#include "SoundDecoder.h"

class SoundDecoder_Sndfile final : public SoundDecoder {
public:
    static SoundDecoder* Open(SoundByteSource* source, SoundFormatInfo* info, SoundCore::Result* result);
    ~SoundDecoder_Sndfile() override;
    uint32_t Read(float* out, uint32_t frames) override;
    bool Seek(uint64_t frame) override;

    SoundDecoder_Sndfile(void* file, SoundByteSource* source) : mpFile(file), mpSource(source) {}

private:
    bool Reopen();

    void* mpFile;              // SNDFILE*, null once a reopen failed
    SoundByteSource* mpSource; // the decoder's bytes; outlives it
    uint64_t mFrames = 0;      // the frame count reported
    uint64_t mPosition = 0;    // the next frame Read gives
    uint32_t mChannels = 0;
    bool mbSeekable = true;           // libsndfile seeks in the format
    bool mbReorder = false;           // mFrom is not the identity
    uint8_t mFrom[kMaxChannels] = {}; // the file channel delivered as each channel
};
