/*
 * Sets out which speaker each channel of a sound feeds and how loud it is on each side when folded
 * to stereo. The two tables give the positions a format implies by channel count, and a decoder
 * passes such a row, or the order its file names, to FromFile. FromFile sorts the positions into
 * ascending SoundSpeaker order, records in from where each one came from, then fills the gains
 * from the sorted positions. IsIdentity then tells the decoder whether frames need rearranging at
 * all. Nothing here keeps state between calls.
 */
#include "SoundChannelLayout.h"

// Named, as the sound layer builds as one unit per batch of files.
namespace sound_channel_layout {

using S = SoundSpeaker;

// Half power: a centre sent to both sides at 0.7071 gives 0.5 + 0.5, the power of one full-scale
// speaker.
constexpr float kMinus3Db = 0.70710678f;
constexpr float kMinus6Db = 0.5f;

// Left and right gain of a speaker in the stereo fold.
void FoldGains(SoundSpeaker speaker, float* left, float* right) {
    float l = 0.0f;
    float r = 0.0f;
    switch (speaker) {
    case S::FrontLeft:
    case S::FrontLeftOfCenter:
        l = 1.0f;
        break;
    case S::FrontRight:
    case S::FrontRightOfCenter:
        r = 1.0f;
        break;
    case S::FrontCenter:
    case S::TopFrontCenter:
    case S::Unknown:
        l = r = kMinus3Db;
        break;
    // Both gains stay at zero, which drops the channel from the fold.
    case S::LowFrequency:
        break;
    case S::BackLeft:
    case S::SideLeft:
    case S::TopFrontLeft:
    case S::TopBackLeft:
        l = kMinus3Db;
        break;
    case S::BackRight:
    case S::SideRight:
    case S::TopFrontRight:
    case S::TopBackRight:
        r = kMinus3Db;
        break;
    case S::BackCenter:
    case S::TopCenter:
    case S::TopBackCenter:
        l = r = kMinus6Db;
        break;
    }
    *left = l;
    *right = r;
}

// Positions by channel count, 1 to 8, in file order.
constexpr SoundSpeaker kWave[8][8] = {
    {S::FrontCenter},
    {S::FrontLeft, S::FrontRight},
    {S::FrontLeft, S::FrontRight, S::FrontCenter},
    {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight},
    {S::FrontLeft, S::FrontRight, S::FrontCenter, S::BackLeft, S::BackRight},
    {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::BackLeft, S::BackRight},
    {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::BackCenter, S::SideLeft, S::SideRight},
    {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::BackLeft, S::BackRight, S::SideLeft,
     S::SideRight},
};
// Differs from kWave for 3 channels and from 5 up. Row index is count - 1, and the unused tail of
// a short row is zero-filled, which reads as FrontLeft, so a row must not be read past its count.
constexpr SoundSpeaker kVorbis[8][8] = {
    {S::FrontCenter},
    {S::FrontLeft, S::FrontRight},
    {S::FrontLeft, S::FrontCenter, S::FrontRight},
    {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight},
    {S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight},
    {S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight, S::LowFrequency},
    {S::FrontLeft, S::FrontCenter, S::FrontRight, S::SideLeft, S::SideRight, S::BackCenter, S::LowFrequency},
    {S::FrontLeft, S::FrontCenter, S::FrontRight, S::SideLeft, S::SideRight, S::BackLeft, S::BackRight,
     S::LowFrequency},
};

void Copy(const SoundSpeaker (&table)[8][8], uint32_t count, SoundSpeaker* out) {
    // Tested before count - 1 is used as an index, since 0 would wrap. Outside 1 to 8, out is left
    // untouched.
    if (count < 1 || count > 8) {
        return;
    }
    for (uint32_t c = 0; c < count; ++c) {
        out[c] = table[count - 1][c];
    }
}

} // namespace sound_channel_layout

void SoundChannelLayout::WaveDefault(uint32_t count, SoundSpeaker* out) {
    sound_channel_layout::Copy(sound_channel_layout::kWave, count, out);
}

void SoundChannelLayout::VorbisOrder(uint32_t count, SoundSpeaker* out) {
    sound_channel_layout::Copy(sound_channel_layout::kVorbis, count, out);
}

// Both fileOrder, when count is above 2, and from need room for min(count, 8) entries; channels
// past the eighth are left out. Six Vorbis channels (left, centre, right, back left, back right,
// low) give from = 0, 2, 1, 5, 3, 4.
SoundChannelLayout SoundChannelLayout::FromFile(const SoundSpeaker* fileOrder, uint32_t count,
                                                uint8_t* from) {
    SoundChannelLayout layout;
    layout.mCount = count < kMaxChannels ? count : kMaxChannels;
    for (uint32_t c = 0; c < layout.mCount; ++c) {
        from[c] = static_cast<uint8_t>(c);
        layout.mSpeakers[c] = count == 1   ? SoundSpeaker::FrontCenter
                              : count == 2 ? (c == 0 ? SoundSpeaker::FrontLeft : SoundSpeaker::FrontRight)
                                           : fileOrder[c];
    }
    // A stable insertion sort: channels at the same position keep the file's order.
    for (uint32_t c = 1; c < layout.mCount; ++c) {
        const SoundSpeaker speaker = layout.mSpeakers[c];
        const uint8_t source = from[c];
        uint32_t at = c;
        // The strict comparison is what keeps equal positions in file order; from moves in step
        // with the speakers so the pairs stay together.
        for (; at > 0 && layout.mSpeakers[at - 1] > speaker; --at) {
            layout.mSpeakers[at] = layout.mSpeakers[at - 1];
            from[at] = from[at - 1];
        }
        layout.mSpeakers[at] = speaker;
        from[at] = source;
    }
    for (uint32_t c = 0; c < layout.mCount; ++c) {
        sound_channel_layout::FoldGains(layout.mSpeakers[c], &layout.mFold[c][0], &layout.mFold[c][1]);
    }
    // Must follow the fold loop, which has just given the lone FrontCenter 0.7071 on each side.
    if (layout.mCount == 1) {
        layout.mFold[0][0] = layout.mFold[0][1] = 1.0f;
    }
    return layout;
}

bool SoundChannelLayout::IsIdentity(const uint8_t* from, uint32_t count) {
    for (uint32_t c = 0; c < count; ++c) {
        if (from[c] != c) {
            return false;
        }
    }
    return true;
}
