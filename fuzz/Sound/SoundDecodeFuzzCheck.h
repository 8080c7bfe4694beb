// The check shared by the decoder fuzz target and its corpus replay: any bytes go to the
// decoder chosen by their first bytes; an open that succeeds must report a format the mixer
// takes with a layout for its channels, and reading (a bounded number of frames, never past the
// frame count), seeking back and reading again must end cleanly.
#pragma once

#include "SoundDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

inline const char* SoundDecodeFuzzCheck(const uint8_t* data, size_t size) {
    SoundMemorySource source(data, size);
    SoundFormatInfo info;
    SoundCore::Result result = SoundCore::Result::Ok;
    SoundDecoder* decoder = SoundDecoder::Open(&source, &info, &result);
    if (decoder == nullptr) {
        return result == SoundCore::Result::Ok ? "no decoder, yet no failure" : nullptr;
    }
    const char* failure = nullptr;
    if (info.mChannels < 1 || info.mChannels > SoundDecoder::kMaxChannels ||
        info.mRate < SoundDecoder::kMinRate || info.mRate > SoundDecoder::kMaxRate) {
        failure = "a format outside the mixer's was accepted";
    }
    if (info.mLayout.mCount != info.mChannels) {
        failure = "a layout that is not the sound's channels";
    }
    if (info.mLoopEnd < info.mLoopStart || (info.mFrames > 0 && info.mLoopEnd >= info.mFrames)) {
        failure = "loop points outside the sound";
    }
    std::vector<float> block(256 * info.mChannels);
    for (int pass = 0; pass < 2 && failure == nullptr; ++pass) {
        uint64_t total = 0;
        while (total < (1u << 16)) {
            const uint32_t n = decoder->Read(block.data(), 256);
            if (n == 0) {
                break;
            }
            if (n > 256) {
                failure = "a read gave more than asked";
                break;
            }
            total += n;
            if (total > info.mFrames) {
                failure = "a read went past the frame count";
                break;
            }
        }
        decoder->Seek(0);
    }
    SoundDecoder::Destroy(decoder);
    return failure;
}
