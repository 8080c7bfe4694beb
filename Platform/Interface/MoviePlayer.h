// MoviePlayer: plays a movie (a media file, or a ".m3u8" playlist of segment files beside it)
// read through a file system the engine gives, as a stream of RGBA video frames timed by the
// movie clock. Decoding runs on the player's own thread into a ring of three frames; the
// main thread asks which frame is due (OnVideoStreamTick) and the render thread copies that
// frame out (TransferVideoFrame), which holds the frame's slot until the copy is done.
//
// Only local files are ever opened: every file, the movie's own and each segment or nested
// playlist, comes from the given MovieFileSystem, and a nested name must be a plain file name
// beside the movie (no folder, no "..", no scheme such as "http:", not the playlist itself);
// anything else is never opened. Movie bytes are outside data: a bad movie fails with
// notification kFailed and a reason naming the file (GetFailure), never a crash or an
// unbounded allocation. Every file that is found but refused, wholly or in part (a damaged or
// cut movie, a playlist entry refused or missing, which the movie plays on without, a sound
// stream that cannot be opened), is told to the file system's Refuse with the reason; a movie
// that is not there at all is not.
//
// A movie's sound (its first audio stream) comes out as 48 kHz float stereo at the player's
// volume through ReadAudio, which the sound layer's stream pulls; while the movie does not play
// (paused, not started, starving for sound, ended) it reads silence.
//
// Notifications go to the function given at creation, from the decoding thread or from the
// thread calling the player; the receiver only sets plain fields (or atomics) that its next
// update reads.
//
// Threads: create, SetSource, the transport calls, the queries and OnVideoStreamTick on one
// thread (the main thread); TransferVideoFrame on one other thread (the render thread) or the
// same one; ReadAudio and HasAudio on any thread. The player joins its thread in Shutdown and in its
// destructor; the file system must outlive the player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One open file of a movie: reads from the current position, seeks to absolute offsets.
class MovieFile {
public:
    virtual ~MovieFile() = default;
    // Reads up to bytes into data; the number read, 0 at the end, -1 on an error.
    virtual int64_t Read(void* data, int64_t bytes) = 0;
    // Moves to offset from the start; false when offset is outside the file or the file cannot
    // seek.
    virtual bool Seek(int64_t offset) = 0;
    // The file's size in bytes; -1 when unknown.
    virtual int64_t GetSize() const = 0;
};

// Where the player's files come from. Open and Refuse may be called from the decoding thread.
class MovieFileSystem {
public:
    virtual ~MovieFileSystem() = default;
    // The file of that name, or null when there is none.
    virtual std::unique_ptr<MovieFile> Open(const char* name) = 0;
    // file (the movie, or a playlist it names, as Open was given it) was found and refused,
    // wholly or in part, for reason; told again each time an open meets it. Does nothing
    // unless the file system names refusals.
    virtual void Refuse(const char* file, const char* reason) {
        (void)file;
        (void)reason;
    }
};

// A decoded frame, lent to a TransferVideoFrame sink for the length of the call: rows of
// width RGBA pixels (8 bits a channel), top row first, stride bytes apart.
struct MovieVideoFrame {
    const uint8_t* mpPixels = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
    double mTime = 0.0;
};

class MoviePlayer {
public:
    // Notification slots.
    enum Notification : int32_t {
        kOpening = 0,
        kSizeKnown = 1,
        kResumed = 2,
        kStarving = 3,
        kReadyToPlay = 5,
        kPlaying = 6,
        kPaused = 7,
        kEnded = 8,
        kStallStarted = 11,
        kFailed = 12,
    };
    // How the movie clock runs: kReal follows the wall clock and never waits for the decoder;
    // kVirtual moves only by AdvanceClock, and a tick waits up to a second for the frame due.
    enum class Clock : int32_t { kReal = 0, kVirtual = 1 };

    using NotifyFunction = void (*)(void* user, int32_t notification);
    using FrameSink = void (*)(void* user, const MovieVideoFrame& frame);

    // The sound's format: sample frames a second and interleaved channels.
    static constexpr int32_t kAudioRate = 48000;
    static constexpr int32_t kAudioChannels = 2;

    // Largest frame side and pixel count a movie may have; larger movies fail to open.
    static constexpr int32_t kMaxSide = 4096;
    static constexpr int64_t kMaxPixels = int64_t{4096} * 2304;

    // A player reading through files (which must outlive it), posting to notify (may be null).
    static std::unique_ptr<MoviePlayer> Create(MovieFileSystem* files, NotifyFunction notify, void* user);

    virtual ~MoviePlayer() = default;

    // Closes any movie and starts opening address on the decoding thread (kOpening at once,
    // then kSizeKnown and kReadyToPlay, or kFailed).
    virtual void SetSource(const char* address) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Stops decoding, closes the movie and joins the decoding thread; SetSource may follow.
    virtual void Shutdown() = 0;

    // Kept for the movie's sound (0 silent, 1 full).
    virtual void SetVolume(double volume) = 0;
    virtual double GetVolume() const = 0;
    // Seeks to seconds (clamped to the movie); frames from there on follow.
    virtual void SetCurrentTime(double seconds) = 0;
    virtual double GetCurrentTime() const = 0;
    // 0 until the movie is open or when its length is unknown.
    virtual double GetDuration() const = 0;
    // The frame size once known (after kSizeKnown); false before.
    virtual bool GetNativeVideoSize(int32_t* width, int32_t* height) const = 0;
    // Why the last open or decode failed, naming the file; empty when none failed. A copy: the
    // decoding thread may set it meanwhile.
    virtual std::string GetFailure() const = 0;

    virtual void SetClock(Clock clock) = 0;
    // Moves the virtual clock by seconds while playing.
    virtual void AdvanceClock(double seconds) = 0;

    // True when a frame newer than the last one answered is due at the movie clock; it is
    // held for TransferVideoFrame and its time is given.
    virtual bool OnVideoStreamTick(double* presentationTime) = 0;
    // Lends the held frame to sink and frees its slot; false (sink not called) when no frame
    // is held.
    virtual bool TransferVideoFrame(FrameSink sink, void* user) = 0;

    // Whether the open movie has sound the player decodes (false until it is open).
    virtual bool HasAudio() const = 0;
    // Writes frames sample frames (kAudioChannels floats each) of the movie's sound at the
    // volume into samples, silence where there is none to play; answers how many were sound.
    virtual int32_t ReadAudio(float* samples, int32_t frames) = 0;
};
