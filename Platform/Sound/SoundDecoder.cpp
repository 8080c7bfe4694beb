/*
 * Picks a decoder for a sound by its leading bytes and checks what that decoder reports before the
 * caller gets it. Open reads up to 64 bytes through the byte source, rewinds it, and hands the
 * same source to the chosen back end, which fills info and the result. The memory source serves
 * such reads from a block it does not own, moving one shared position.
 */
#include "SoundDecoder.h"

#include "SoundDecoder_Sndfile.h"
#include "SoundDecoder_Vorbis.h"

#include <cstring>
#include <new>

using SoundCore::Result;

uint64_t SoundMemorySource::Read(void* buffer, uint64_t count) {
    // A request past the end is cut to what is left: with size 100 and position 90, a count of 64
    // delivers 10 bytes and the next call 0.
    const uint64_t left = mPosition < mSize ? mSize - mPosition : 0;
    const uint64_t n = count < left ? count : left;
    if (n > 0) {
        std::memcpy(buffer, mpBytes + mPosition, static_cast<size_t>(n));
        mPosition += n;
    }
    return n;
}

bool SoundMemorySource::Seek(uint64_t position) {
    // The end itself is a valid position, where Read gives 0. A refused seek leaves the position
    // as it was.
    if (position > mSize) {
        return false;
    }
    mPosition = position;
    return true;
}

namespace {

enum class SniffedKind { None, Sndfile, Vorbis };

// The decoder for the first bytes of a file. An Ogg file is Vorbis when its first packet is a
// Vorbis identification header; other Ogg streams (Opus) go to libsndfile.
SniffedKind SniffSoundBytes(const uint8_t* head, uint64_t n) {
    auto starts = [&](uint64_t at, const char* text) {
        const uint64_t len = std::strlen(text);
        // The length test comes first, so a short file never has bytes past n compared: with n =
        // 10, a "WAVE" at 8 would need 12.
        return n >= at + len && std::memcmp(head + at, text, len) == 0;
    };
    if (starts(0, "RIFF") && starts(8, "WAVE")) {
        return SniffedKind::Sndfile;
    }
    if (starts(0, "FORM") && (starts(8, "AIFF") || starts(8, "AIFC"))) {
        return SniffedKind::Sndfile;
    }
    if (starts(0, "fLaC")) {
        return SniffedKind::Sndfile;
    }
    if (starts(0, "OggS")) {
        // The first page's header is 27 bytes plus its segment table.
        if (n >= 27) {
            // Byte 26 counts the segment table's entries, one byte each: with one entry the packet
            // starts at byte 28.
            const uint64_t packet = 27 + static_cast<uint64_t>(head[26]);
            if (starts(packet, "\x01vorbis")) {
                return SniffedKind::Vorbis;
            }
            if (starts(packet, "OpusHead")) {
                return SniffedKind::Sndfile;
            }
        }
        return SniffedKind::None;
    }
    if (starts(0, "ID3")) {
        return SniffedKind::Sndfile;
    }
    // An MPEG audio frame: 11 sync bits, layer III.
    if (n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) == 0x02) {
        return SniffedKind::Sndfile;
    }
    return SniffedKind::None;
}

} // namespace

SoundDecoder* SoundDecoder::Open(SoundByteSource* source, SoundFormatInfo* info, Result* result) {
    *result = Result::BadFile;
    uint8_t head[64] = {};
    if (!source->Seek(0)) {
        return nullptr;
    }
    const uint64_t n = source->Read(head, sizeof(head));
    if (!source->Seek(0)) {
        return nullptr;
    }
    SoundDecoder* decoder = nullptr;
    try {
        switch (SniffSoundBytes(head, n)) {
        case SniffedKind::Sndfile:
            decoder = SoundDecoder_Sndfile::Open(source, info, result);
            break;
        case SniffedKind::Vorbis:
            decoder = SoundDecoder_Vorbis::Open(source, info, result);
            break;
        case SniffedKind::None:
            break;
        }
    } catch (const std::bad_alloc&) {
        *result = Result::OutOfMemory;
        return nullptr;
    }
    if (decoder == nullptr) {
        return nullptr;
    }
    if (info->mChannels < 1 || info->mChannels > kMaxChannels || info->mRate < kMinRate ||
        info->mRate > kMaxRate) {
        // The back end has already reported Ok by now, so the result must be set back to BadFile.
        Destroy(decoder);
        *result = Result::BadFile;
        return nullptr;
    }
    // Loop points and sync points outside the sound are the file's error: clamp them.
    const uint64_t last = info->mFrames > 0 ? info->mFrames - 1 : 0;
    // With 1000 frames, a loop from 200 to 5000 becomes 0 to 999, the whole sound. An end within
    // range and not below the start also proves the start in range.
    if (info->mLoopEnd > last || info->mLoopEnd < info->mLoopStart) {
        info->mLoopStart = 0;
        info->mLoopEnd = last;
    }
    *result = Result::Ok;
    return decoder;
}

void SoundDecoder::Destroy(SoundDecoder* decoder) {
    SoundMemory::Delete(decoder);
}
