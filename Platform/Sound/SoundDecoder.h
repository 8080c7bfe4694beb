// SoundDecoder: turns the bytes of one sound file into float frames. The kind is chosen by the
// file's first bytes: WAV, AIFF, FLAC, Ogg Opus and MP3 through libsndfile, Ogg Vorbis through
// libvorbisfile; anything else is a bad file, as is a file of more than 8 channels or a rate
// outside 8-192 kHz. WAV 'smpl' loops and 'cue ' points are read as loop points and sync points.
// Every decoder hands its channels over in the one order of SoundChannelLayout, whatever the
// format's own, and reads and seeks within the frame count it reports, never past it.
//
// A decoder reads its bytes from a SoundByteSource: a memory block the sound keeps, or a file
// open through the hooks (streams). Lifetime: the source must outlive the decoder. Threads: one
// thread at a time.
#pragma once

#include "SoundChannelLayout.h"
#include "SoundCore.h"
#include "SoundMemory.h"

#include <cstdint>
#include <vector>

// Where a decoder's bytes come from.
class SoundByteSource {
public:
    virtual ~SoundByteSource() = default;
    // Up to count bytes at the current position; the count delivered (0 at the end or on error).
    virtual uint64_t Read(void* buffer, uint64_t count) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t Tell() const = 0;
    virtual uint64_t Size() const = 0;
};

// A block of memory the caller keeps alive.
class SoundMemorySource final : public SoundByteSource {
public:
    SoundMemorySource(const uint8_t* bytes, uint64_t size) : mpBytes(bytes), mSize(size) {}
    uint64_t Read(void* buffer, uint64_t count) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() const override { return mPosition; }
    uint64_t Size() const override { return mSize; }

private:
    const uint8_t* mpBytes;
    uint64_t mSize;
    uint64_t mPosition = 0;
};

struct SoundSyncPoint {
    uint32_t mOffset = 0; // PCM frames
    char mName[32] = {};
};

struct SoundFormatInfo {
    uint32_t mRate = 0;
    uint32_t mChannels = 0;
    uint64_t mFrames = 0;
    // Loop region in frames, end inclusive; the whole sound when the file names none.
    uint64_t mLoopStart = 0;
    uint64_t mLoopEnd = 0;
    std::vector<SoundSyncPoint, SoundMemory::Allocator<SoundSyncPoint>> mSyncPoints;
    // Where the decoded channels play (mLayout.mCount == mChannels), and their stereo fold.
    SoundChannelLayout mLayout;
};

class SoundDecoder {
public:
    static constexpr uint32_t kMaxChannels = SoundChannelLayout::kMaxChannels;
    static constexpr uint32_t kMinRate = 8000;
    static constexpr uint32_t kMaxRate = 192000;

    virtual ~SoundDecoder() = default;
    // Up to frames frames of interleaved samples (the file's channel count, in the layout's
    // order) into out; fewer only at the end or on damaged data.
    virtual uint32_t Read(float* out, uint32_t frames) = 0;
    // Moves to frame, 0 to the frame count; false past it or when the data cannot be read there.
    virtual bool Seek(uint64_t frame) = 0;

    // Opens a decoder on source (positioned anywhere); null with result BadFile for bytes no
    // decoder takes, OutOfMemory when the pool is full. info is filled on success.
    static SoundDecoder* Open(SoundByteSource* source, SoundFormatInfo* info, SoundCore::Result* result);
    static void Destroy(SoundDecoder* decoder);
};
