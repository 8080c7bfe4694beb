// MovieDecoder: one open movie and its video decoder, read frame by frame into RGBA, with its
// first audio stream (when it has one the player can decode) resampled to 48 kHz float stereo
// on the way: the sound of the packets read for the frames waits in the decoder until taken. The
// demuxer reads only through our AVIOContext over a MovieFile; nested opens (a playlist's
// segments) go through OpenNested, which takes only plain file names beside the movie, so no
// network or other protocol is ever opened. The player drives it on its decoding thread; the
// fuzz target and the benches drive it directly.
//
// Frames convert as FFmpeg's command-line tool converts them to RGBA: each with its own colour
// matrix and range, bicubic where the converter filters, every column of any width.
//
// Invariant: while open, the format context, the video decoder and the scaler's frame all
// exist and the frame size is within MoviePlayer's limits; a failed step leaves the decoder
// closed with the reason in GetFailure. The sound waiting holds at most kMaxPendingAudioFrames
// sample frames (the oldest go first). Sound that cannot be decoded is passed over: the movie
// plays on without it.
//
// Refusals: a file that is found and refused, wholly or in part, is told to the file system's
// Refuse once for each time it is met: the movie's failure (not a missing movie), a playlist's
// entry that is not a plain name beside it or that names the playlist itself (never opened), a
// nested file that is missing, and a sound stream that cannot be opened. A refused or missing
// segment is passed over: the movie plays what is left.
//
// Threads: one thread at a time.
#pragma once

#include "MoviePlayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;
struct SwsContext;

class MovieDecoder {
public:
    MovieDecoder() = default;
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // A flag that, once true, makes a blocking open or read give up (null: none); it must
    // outlive the decoder.
    void SetAbortFlag(const std::atomic<bool>* abort) { mpAbort = abort; }

    // Opens name from files (which must outlive the decoder) and its first video stream; false
    // with GetFailure set when it cannot.
    bool Open(MovieFileSystem* files, const std::string& name);
    void Close();
    bool IsOpen() const { return mpFormat != nullptr; }

    // Decodes the next frame into pixels (width × height RGBA, tightly packed; the vector
    // keeps its capacity between calls) and its time in seconds. False at the end of the
    // movie, and on a decoding error (GetFailure set).
    bool ReadFrame(std::vector<uint8_t>& pixels, double* time);
    // Moves so that the next frames start at the last key frame at or before seconds.
    bool Seek(double seconds);

    // The sound decoded so far (48 kHz, two interleaved float channels) appended to samples,
    // and forgotten here.
    void TakeAudio(std::vector<float>& samples);
    bool HasAudio() const { return mpAudioCodec != nullptr; }
    // Sample frames the decoder keeps waiting at most: two seconds.
    static constexpr size_t kMaxPendingAudioFrames = 2 * 48000;

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    double GetDuration() const { return mDuration; }
    const std::string& GetFailure() const { return mFailure; }

    // How many nested files were asked for, and how many of them were refused.
    int32_t GetNestedOpenCount() const { return mNestedOpens; }
    int32_t GetNestedRefusedCount() const { return mNestedRefused; }

    // Whether a nested name the demuxer asks for (made from the movie's name) names a plain
    // file beside movieName; the plain name is stored in plain.
    static bool IsPlainNameBeside(const std::string& movieName, const char* nested, std::string* plain);

private:
    struct IoFile;
    static int OpenNested(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
                          AVDictionary** options);
    static int CloseNested(AVFormatContext* format, AVIOContext* io);
    static AVIOContext* MakeIo(std::unique_ptr<MovieFile> file);
    static void FreeIo(AVIOContext* io);
    // Sets the failure and, unless the movie is missing, tells it as a refusal of the movie.
    bool Fail(const std::string& reason);
    void Refuse(const std::string& file, const std::string& reason);
    // The file of name; a playlist is read whole and must be finished. Null with mRefusal set
    // when there is none.
    std::unique_ptr<MovieFile> OpenFile(const char* name);
    // The converter for the frame's size, format, colour matrix and range (made again when one
    // changes); false when there is none.
    bool PrepareScaler();
    bool ConvertFrame(std::vector<uint8_t>& pixels, double* time);
    // The audio stream's decoder and resampler; without them the movie is silent.
    void OpenAudio();
    void CloseAudio();
    // Decodes an audio packet (null: the end, where the resampler gives what it held back) into
    // the waiting sound.
    void DecodeAudio(const AVPacket* packet);
    // Resamples count sample frames at in (null: none, the resampler flushed) onto the waiting
    // sound.
    void Resample(const uint8_t** in, int32_t count);

    static int CheckAbort(void* self);

    MovieFileSystem* mpFiles = nullptr;
    const std::atomic<bool>* mpAbort = nullptr;
    std::string mName;
    AVFormatContext* mpFormat = nullptr;
    AVIOContext* mpIo = nullptr;
    AVCodecContext* mpCodec = nullptr;
    AVFrame* mpFrame = nullptr;
    AVPacket* mpPacket = nullptr;
    // What mpScaler was made for.
    struct ScalerKey {
        int32_t mWidth = 0;
        int32_t mHeight = 0;
        int32_t mFormat = -1;
        int32_t mMatrix = 0;
        int32_t mRange = 0;
        bool operator==(const ScalerKey&) const = default;
    };
    SwsContext* mpScaler = nullptr;
    ScalerKey mScalerKey;
    // Converted rows padded to the converter's blocks, for widths whose rows are not; av_malloc'd
    // and owned here.
    uint8_t* mpPadded = nullptr;
    size_t mPaddedBytes = 0;
    AVCodecContext* mpAudioCodec = nullptr;
    AVFrame* mpAudioFrame = nullptr;
    SwrContext* mpResampler = nullptr;
    int32_t mAudioStream = -1;
    int32_t mAudioErrors = 0;
    std::vector<float> mAudio;
    int32_t mStream = -1;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    double mDuration = 0.0;
    double mTimeBase = 0.0;
    bool mbDraining = false;
    int32_t mNestedOpens = 0;
    int32_t mNestedRefused = 0;
    std::string mFailure;
    // Why the last file was refused; the failure reported when the demuxer then gives up.
    std::string mRefusal;
    // The last file OpenFile was asked for was not there.
    bool mbMissing = false;
    // The nested playlists (as the demuxer names them) that name themselves: never opened
    // again from inside, which would nest without end.
    std::vector<std::string> mSelfNamed;
};
