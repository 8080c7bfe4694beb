// SoundChannelLayout: the one channel order every decoder hands the mixer, and how the mixer
// folds it to stereo. Channels come in the WAVE speaker order (front left, front right, front
// centre, low frequency, back left, back right, front left and right of centre, back centre,
// side left, side right, then the top speakers), which WAV, AIFF and FLAC files keep; a decoder
// whose format orders them otherwise (Vorbis and Opus: left, centre, right, ...) or whose file
// names another order (a channel map) rearranges each frame before handing it on.
//
// The fold goes by position, the same for every format: front left and right to their side,
// centre to both at -3 dB (0.7071), back and side speakers to their side at -3 dB, back centre
// to both at -6 dB, and the low-frequency channel dropped (the ITU downmix, and the default of
// the resampler the movie player folds its sound with, so a 5.1 movie and a 5.1 sound fold
// alike). Nothing is scaled down to keep the sum under full scale: a full-scale front channel
// plays at full scale, as it does in a stereo file. Mono plays on both sides at full level.
//
// Invariant: a layout's speakers are in the engine's order (ascending SoundSpeaker); a speaker
// the file names but the engine does not know is Unknown, last, folded as a centre.
// Threads: plain values.
#pragma once

#include <cstdint>

// Positions in the engine's order; the first eighteen are the bits of the WAVE channel mask.
enum class SoundSpeaker : uint8_t {
    FrontLeft,
    FrontRight,
    FrontCenter,
    LowFrequency,
    BackLeft,
    BackRight,
    FrontLeftOfCenter,
    FrontRightOfCenter,
    BackCenter,
    SideLeft,
    SideRight,
    TopCenter,
    TopFrontLeft,
    TopFrontCenter,
    TopFrontRight,
    TopBackLeft,
    TopBackCenter,
    TopBackRight,
    Unknown,
};

struct SoundChannelLayout {
    static constexpr uint32_t kMaxChannels = 8;

    uint32_t mCount = 0;
    SoundSpeaker mSpeakers[kMaxChannels] = {};
    // The stereo fold: left and right gain of each channel.
    float mFold[kMaxChannels][2] = {};

    // The layout of count channels (1 to kMaxChannels) whose file gives these positions in this
    // order: sorted into the engine's order, with from[i] the file's channel that is delivered
    // as channel i, and the fold made. One and two channels are mono and front left, right,
    // whatever the file names.
    static SoundChannelLayout FromFile(const SoundSpeaker* fileOrder, uint32_t count, uint8_t* from);
    // The positions a format without a channel map implies for count channels, in file order:
    // the WAVE defaults (also FLAC's and the one AIFF files are written in), or Vorbis' (also
    // Ogg Opus' with channel mapping family 1).
    static void WaveDefault(uint32_t count, SoundSpeaker* out);
    static void VorbisOrder(uint32_t count, SoundSpeaker* out);

    // True when from (of FromFile) leaves every channel where it is.
    static bool IsIdentity(const uint8_t* from, uint32_t count);
};
