#include "MovieDecoder.h"

#include "MoviePlaylistEntries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

namespace {

// A frame's colour tag as the number it holds. The decoders copy a stream's code into these
// fields unchecked, so a damaged stream leaves a value no enumerator names there, and reading
// the field as its enumeration would be undefined; its bytes are read instead.
template <typename Enum>
int32_t ColourTagValue(const Enum& field) {
    std::underlying_type_t<Enum> value;
    std::memcpy(&value, &field, sizeof(value));
    return static_cast<int32_t>(value);
}

constexpr int kMovieIoBufferSize = 64 * 1024;
// Playlists are read whole before the demuxer sees them; a longer one is not a movie's.
constexpr int64_t kMovieMaxPlaylistBytes = 1 << 20;
// A decoder that keeps rejecting what it is given is not going to recover: the movie ends.
constexpr int kMovieMaxDecodeErrors = 64;
// The sound's output: the sound layer's stream format.
constexpr int kMovieAudioRate = 48000;
constexpr int kMovieAudioChannels = 2;
// Converted rows are padded to this many bytes: a whole number of the converter's blocks of
// pixels at any width.
constexpr int kMovieRowAlignment = 64;

std::string MovieErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The libraries' own log would report each damaged packet again; failures reach the engine
// once, through GetFailure.
void QuietMovieLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// A playlist read whole, served from memory.
class MoviePlaylistFile final : public MovieFile {
public:
    explicit MoviePlaylistFile(std::string bytes) : mBytes(std::move(bytes)) {}
    int64_t Read(void* data, int64_t bytes) override {
        const int64_t left = static_cast<int64_t>(mBytes.size()) - mPosition;
        const int64_t count = std::min(bytes, left);
        if (count <= 0) {
            return 0;
        }
        std::memcpy(data, mBytes.data() + mPosition, static_cast<size_t>(count));
        mPosition += count;
        return count;
    }
    bool Seek(int64_t offset) override {
        if (offset < 0 || offset > static_cast<int64_t>(mBytes.size())) {
            return false;
        }
        mPosition = offset;
        return true;
    }
    int64_t GetSize() const override { return static_cast<int64_t>(mBytes.size()); }

private:
    std::string mBytes;
    int64_t mPosition = 0;
};

// Whether playlist text has a line that is exactly "#EXT-X-ENDLIST" (trailing spaces and a
// carriage return allowed).
bool MoviePlaylistHasEnd(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (line == "#EXT-X-ENDLIST") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

// The file behind one AVIOContext, with the position the demuxer's seeks are relative to.
struct MovieDecoder::IoFile {
    std::unique_ptr<MovieFile> mpFile;
    int64_t mPosition = 0;

    static int Read(void* opaque, uint8_t* buffer, int size) {
        auto* io = static_cast<IoFile*>(opaque);
        if (size <= 0) {
            return 0;
        }
        const int64_t read = io->mpFile->Read(buffer, size);
        if (read < 0) {
            return AVERROR(EIO);
        }
        if (read == 0) {
            return AVERROR_EOF;
        }
        io->mPosition += read;
        return static_cast<int>(read);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* io = static_cast<IoFile*>(opaque);
        const int64_t size = io->mpFile->GetSize();
        if ((whence & AVSEEK_SIZE) != 0) {
            return size >= 0 ? size : AVERROR(ENOSYS);
        }
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = io->mPosition;
            break;
        case SEEK_END:
            if (size < 0) {
                return AVERROR(ENOSYS);
            }
            base = size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        int64_t target = 0;
        if (__builtin_add_overflow(base, offset, &target) || target < 0 || !io->mpFile->Seek(target)) {
            return AVERROR(EINVAL);
        }
        io->mPosition = target;
        return target;
    }
};

MovieDecoder::~MovieDecoder() {
    Close();
}

AVIOContext* MovieDecoder::MakeIo(std::unique_ptr<MovieFile> file) {
    auto* state = new IoFile{std::move(file), 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kMovieIoBufferSize));
    if (buffer == nullptr) {
        delete state;
        return nullptr;
    }
    AVIOContext* io =
        avio_alloc_context(buffer, kMovieIoBufferSize, 0, state, &IoFile::Read, nullptr, &IoFile::Seek);
    if (io == nullptr) {
        av_free(buffer);
        delete state;
        return nullptr;
    }
    return io;
}

void MovieDecoder::FreeIo(AVIOContext* io) {
    if (io == nullptr) {
        return;
    }
    delete static_cast<IoFile*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

std::unique_ptr<MovieFile> MovieDecoder::OpenFile(const char* name) {
    std::unique_ptr<MovieFile> file = mpFiles->Open(name);
    mbMissing = !file;
    if (!file) {
        mRefusal = "no such file";
        return nullptr;
    }
    // A playlist is read whole first: only a finished one (its end marked) is played. A live
    // playlist would have the demuxer wait for segments that a local folder never gains.
    char head[7] = {};
    int64_t got = 0;
    while (got < 7) {
        const int64_t n = file->Read(head + got, 7 - got);
        if (n <= 0) {
            break;
        }
        got += n;
    }
    if (got != 7 || std::memcmp(head, "#EXTM3U", 7) != 0) {
        if (!file->Seek(0)) {
            mRefusal = "the file cannot seek";
            return nullptr;
        }
        return file;
    }
    std::string text(head, 7);
    std::vector<char> block(16 * 1024);
    for (;;) {
        const int64_t n = file->Read(block.data(), static_cast<int64_t>(block.size()));
        if (n < 0) {
            mRefusal = "the playlist cannot be read";
            return nullptr;
        }
        if (n == 0) {
            break;
        }
        if (static_cast<int64_t>(text.size()) + n > kMovieMaxPlaylistBytes) {
            mRefusal = "a playlist larger than 1 MiB";
            return nullptr;
        }
        text.append(block.data(), static_cast<size_t>(n));
    }
    if (!MoviePlaylistHasEnd(text)) {
        mRefusal = "a live playlist (no end marked)";
        return nullptr;
    }
    // Refused entries are never opened (OpenNested); the playlist is named for the first.
    const std::string own = name;
    const size_t slash = own.find_last_of("/\\");
    bool namesItself = false;
    const std::string refused = MoviePlaylistEntries::FindRefused(
        text, slash == std::string::npos ? own : own.substr(slash + 1), &namesItself);
    if (!refused.empty()) {
        Refuse(own, refused);
    }
    if (namesItself) {
        mSelfNamed.push_back(own);
    }
    return std::make_unique<MoviePlaylistFile>(std::move(text));
}

bool MovieDecoder::IsPlainNameBeside(const std::string& movieName, const char* nested, std::string* plain) {
    if (nested == nullptr) {
        return false;
    }
    const size_t slash = movieName.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : movieName.substr(0, slash + 1);
    const std::string name(nested);
    if (name.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    const std::string rest = name.substr(folder.size());
    if (rest.empty() || rest == "." || rest == ".." || rest.find_first_of("/\\:?#") != std::string::npos) {
        return false;
    }
    *plain = rest;
    return true;
}

int MovieDecoder::OpenNested(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
                             AVDictionary**) {
    auto* self = static_cast<MovieDecoder*>(format->opaque);
    ++self->mNestedOpens;
    std::string plain;
    const bool selfNamed =
        url != nullptr && (url == self->mName || std::find(self->mSelfNamed.begin(), self->mSelfNamed.end(),
                                                           url) != self->mSelfNamed.end());
    if ((flags & AVIO_FLAG_WRITE) != 0 || selfNamed || !IsPlainNameBeside(self->mName, url, &plain)) {
        ++self->mNestedRefused;
        self->mRefusal = selfNamed ? "names itself"
                                   : "names \"" + MoviePlaylistEntries::Printable(url != nullptr ? url : "") +
                                         "\", which is not a file beside it";
        self->Refuse(self->mName, self->mRefusal);
        return AVERROR(EPERM);
    }
    std::unique_ptr<MovieFile> file = self->OpenFile(url);
    if (!file) {
        // Passed over by the demuxer when other segments play: the movie is named for it.
        self->mRefusal = "names \"" + MoviePlaylistEntries::Printable(plain) + "\", which " +
                         (self->mbMissing ? std::string("is missing") : "is refused: " + self->mRefusal);
        self->Refuse(self->mName, self->mRefusal);
        return AVERROR(ENOENT);
    }
    *io = MakeIo(std::move(file));
    return *io != nullptr ? 0 : AVERROR(ENOMEM);
}

int MovieDecoder::CheckAbort(void* self) {
    const std::atomic<bool>* abort = static_cast<MovieDecoder*>(self)->mpAbort;
    return abort != nullptr && abort->load(std::memory_order_relaxed) ? 1 : 0;
}

int MovieDecoder::CloseNested(AVFormatContext*, AVIOContext* io) {
    FreeIo(io);
    return 0;
}

bool MovieDecoder::Fail(const std::string& reason) {
    mFailure = mName + ": " + reason;
    Refuse(mName, reason);
    return false;
}

void MovieDecoder::Refuse(const std::string& file, const std::string& reason) {
    if (mpFiles != nullptr) {
        mpFiles->Refuse(file.c_str(), reason.c_str());
    }
}

bool MovieDecoder::Open(MovieFileSystem* files, const std::string& name) {
    Close();
    QuietMovieLibraries();
    mFailure.clear();
    mpFiles = files;
    mName = name;
    mNestedOpens = 0;
    mNestedRefused = 0;
    mRefusal.clear();
    mSelfNamed.clear();
    std::unique_ptr<MovieFile> file = files != nullptr ? OpenFile(name.c_str()) : nullptr;
    if (!file) {
        if (files == nullptr || mbMissing) {
            // A movie that is not there is not a refused one: only the failure says so.
            mFailure = mName + ": no such file";
            return false;
        }
        return Fail(mRefusal);
    }
    mpIo = MakeIo(std::move(file));
    mpFormat = avformat_alloc_context();
    if (mpIo == nullptr || mpFormat == nullptr) {
        Close();
        return Fail("out of memory");
    }
    mpFormat->pb = mpIo;
    mpFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    mpFormat->opaque = this;
    mpFormat->io_open = &MovieDecoder::OpenNested;
    mpFormat->io_close2 = &MovieDecoder::CloseNested;
    mpFormat->interrupt_callback.callback = &MovieDecoder::CheckAbort;
    mpFormat->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&mpFormat, name.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // A failed open frees the context, not our I/O.
        mpFormat = nullptr;
        Close();
        return Fail(mRefusal.empty() ? "not a movie (" + MovieErrorText(result) + ")" : mRefusal);
    }
    result = avformat_find_stream_info(mpFormat, nullptr);
    if (result < 0) {
        Close();
        return Fail(mRefusal.empty() ? "no readable streams (" + MovieErrorText(result) + ")" : mRefusal);
    }
    const AVCodec* codec = nullptr;
    result = av_find_best_stream(mpFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (result < 0 || codec == nullptr) {
        Close();
        return Fail(mRefusal.empty() ? "no video stream the player can decode" : mRefusal);
    }
    mStream = result;
    const AVStream* stream = mpFormat->streams[mStream];
    const int32_t width = stream->codecpar->width;
    const int32_t height = stream->codecpar->height;
    if (width <= 0 || height <= 0 || width > MoviePlayer::kMaxSide || height > MoviePlayer::kMaxSide ||
        int64_t{width} * height > MoviePlayer::kMaxPixels) {
        Close();
        return Fail("frame size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is not supported");
    }
    mpCodec = avcodec_alloc_context3(codec);
    if (mpCodec == nullptr || avcodec_parameters_to_context(mpCodec, stream->codecpar) < 0) {
        Close();
        return Fail("the video decoder cannot be set up");
    }
    mpCodec->max_pixels = MoviePlayer::kMaxPixels;
    mpCodec->thread_count = 1;
    result = avcodec_open2(mpCodec, codec, nullptr);
    if (result < 0) {
        Close();
        return Fail("the video decoder cannot be opened (" + MovieErrorText(result) + ")");
    }
    mpFrame = av_frame_alloc();
    mpPacket = av_packet_alloc();
    if (mpFrame == nullptr || mpPacket == nullptr) {
        Close();
        return Fail("out of memory");
    }
    mWidth = width;
    mHeight = height;
    mTimeBase = av_q2d(stream->time_base);
    mDuration = mpFormat->duration != AV_NOPTS_VALUE && mpFormat->duration > 0
                    ? static_cast<double>(mpFormat->duration) / AV_TIME_BASE
                    : 0.0;
    mbDraining = false;
    OpenAudio();
    return true;
}

void MovieDecoder::OpenAudio() {
    // A movie with a sound stream the player cannot play plays silent, and says why.
    const auto refuse = [this](const std::string& why) {
        CloseAudio();
        Refuse(mName, "the movie's sound is not played: " + why);
    };
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(mpFormat, AVMEDIA_TYPE_AUDIO, -1, mStream, &codec, 0);
    if (index == AVERROR_DECODER_NOT_FOUND) {
        refuse("no decoder for its sound stream");
        return;
    }
    if (index < 0 || codec == nullptr) {
        return;
    }
    const AVCodecParameters* parameters = mpFormat->streams[index]->codecpar;
    // Rates and channel counts beyond any real movie's are not sound the player plays.
    if (parameters->sample_rate <= 0 || parameters->sample_rate > 768000 ||
        parameters->ch_layout.nb_channels <= 0 || parameters->ch_layout.nb_channels > 64) {
        refuse(std::to_string(parameters->ch_layout.nb_channels) + " channels at " +
               std::to_string(parameters->sample_rate) + " Hz");
        return;
    }
    mpAudioCodec = avcodec_alloc_context3(codec);
    mpAudioFrame = av_frame_alloc();
    if (mpAudioCodec == nullptr || mpAudioFrame == nullptr ||
        avcodec_parameters_to_context(mpAudioCodec, parameters) < 0) {
        refuse("its decoder cannot be set up");
        return;
    }
    mpAudioCodec->thread_count = 1;
    if (const int result = avcodec_open2(mpAudioCodec, codec, nullptr); result < 0) {
        refuse("its decoder cannot be opened (" + MovieErrorText(result) + ")");
        return;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&mpResampler, &stereo, AV_SAMPLE_FMT_FLT, kMovieAudioRate,
                            &mpAudioCodec->ch_layout, mpAudioCodec->sample_fmt, mpAudioCodec->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(mpResampler) < 0) {
        refuse("it cannot be converted to the sound layer's format");
        return;
    }
    mAudioStream = index;
    mAudioErrors = 0;
}

void MovieDecoder::CloseAudio() {
    swr_free(&mpResampler);
    av_frame_free(&mpAudioFrame);
    avcodec_free_context(&mpAudioCodec);
    mAudioStream = -1;
    mAudio.clear();
}

void MovieDecoder::DecodeAudio(const AVPacket* packet) {
    if (mpAudioCodec == nullptr) {
        return;
    }
    if (avcodec_send_packet(mpAudioCodec, packet) < 0 && packet != nullptr) {
        // Damaged sound is skipped; a stream that keeps failing is dropped, not the movie.
        if (++mAudioErrors > kMovieMaxDecodeErrors) {
            CloseAudio();
        }
        return;
    }
    while (avcodec_receive_frame(mpAudioCodec, mpAudioFrame) == 0) {
        if (mpAudioFrame->nb_samples > 0) {
            Resample(const_cast<const uint8_t**>(mpAudioFrame->extended_data), mpAudioFrame->nb_samples);
        }
        av_frame_unref(mpAudioFrame);
    }
    if (packet == nullptr) {
        // The end of the stream: the samples the resampler's filter still holds back (about
        // its half length at the output rate when the rates differ) are the sound's last.
        Resample(nullptr, 0);
    }
}

void MovieDecoder::Resample(const uint8_t** in, int32_t count) {
    // The output for this input: what the resampler holds back plus what comes in, at the
    // output rate, rounded up.
    const int64_t room = swr_get_out_samples(mpResampler, count);
    if (room <= 0 || room > int64_t{kMaxPendingAudioFrames}) {
        return;
    }
    const size_t start = mAudio.size();
    mAudio.resize(start + static_cast<size_t>(room) * kMovieAudioChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(mAudio.data() + start);
    const int made = swr_convert(mpResampler, &out, static_cast<int>(room), in, count);
    mAudio.resize(start + static_cast<size_t>(std::max(made, 0)) * kMovieAudioChannels);
    const size_t limit = kMaxPendingAudioFrames * kMovieAudioChannels;
    if (mAudio.size() > limit) {
        mAudio.erase(mAudio.begin(), mAudio.begin() + static_cast<std::ptrdiff_t>(mAudio.size() - limit));
    }
}

void MovieDecoder::TakeAudio(std::vector<float>& samples) {
    samples.insert(samples.end(), mAudio.begin(), mAudio.end());
    mAudio.clear();
}

void MovieDecoder::Close() {
    CloseAudio();
    sws_freeContext(mpScaler);
    mpScaler = nullptr;
    av_freep(&mpPadded);
    mPaddedBytes = 0;
    av_packet_free(&mpPacket);
    av_frame_free(&mpFrame);
    avcodec_free_context(&mpCodec);
    if (mpFormat != nullptr) {
        avformat_close_input(&mpFormat);
    }
    FreeIo(mpIo);
    mpIo = nullptr;
    mStream = -1;
    mWidth = 0;
    mHeight = 0;
    mDuration = 0.0;
    mbDraining = false;
}

bool MovieDecoder::PrepareScaler() {
    const ScalerKey key{mpFrame->width, mpFrame->height, mpFrame->format, ColourTagValue(mpFrame->colorspace),
                        ColourTagValue(mpFrame->color_range)};
    if (mpScaler != nullptr && key == mScalerKey) {
        return true;
    }
    sws_freeContext(mpScaler);
    // Bicubic, as FFmpeg's command-line tool converts: frames the fast paths do not take (odd
    // heights, formats other than 8-bit 4:2:0 and 4:2:2) are filtered as it filters them.
    mpScaler = sws_getContext(key.mWidth, key.mHeight, static_cast<AVPixelFormat>(key.mFormat), mWidth,
                              mHeight, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (mpScaler == nullptr) {
        return false;
    }
    // The frame's own matrix and range, as FFmpeg's scale filter takes them: a matrix it has no
    // table for is BT.601's, and an unknown range the one the pixel format implies (full for
    // the JPEG formats). Chroma siting is left to the converter (centred), as that filter
    // leaves it: the usual tools write centred chroma whatever the stream's tag says.
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceFull = 0;
    int targetFull = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(mpScaler, &inverse, &sourceFull, &table, &targetFull, &brightness, &contrast,
                                 &saturation) >= 0) {
        int matrix = key.mMatrix;
        if (matrix < AVCOL_SPC_BT709 || matrix > AVCOL_SPC_BT2020_CL || matrix == AVCOL_SPC_YCGCO) {
            matrix = AVCOL_SPC_BT470BG;
        }
        if (key.mRange == AVCOL_RANGE_JPEG || key.mRange == AVCOL_RANGE_MPEG) {
            sourceFull = key.mRange == AVCOL_RANGE_JPEG ? 1 : 0;
        }
        sws_setColorspaceDetails(mpScaler, sws_getCoefficients(matrix), sourceFull, table, targetFull,
                                 brightness, contrast, saturation);
    }
    mScalerKey = key;
    return true;
}

bool MovieDecoder::ConvertFrame(std::vector<uint8_t>& pixels, double* time) {
    if (mpFrame->width <= 0 || mpFrame->height <= 0) {
        return Fail("a frame without pixels");
    }
    if (!PrepareScaler()) {
        return Fail("a frame format the player cannot convert");
    }
    const size_t row = static_cast<size_t>(mWidth) * 4;
    pixels.resize(row * static_cast<size_t>(mHeight));
    // The converter's fast paths write whole blocks of pixels and leave off a row's last block
    // when it does not fit the row's stride: a row that is no whole number of blocks is
    // converted into a padded row and copied out.
    const int stride = FFALIGN(mWidth * 4, kMovieRowAlignment);
    uint8_t* target = pixels.data();
    if (static_cast<size_t>(stride) != row) {
        const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(mHeight);
        if (mPaddedBytes < bytes) {
            av_freep(&mpPadded);
            mPaddedBytes = 0;
            mpPadded = static_cast<uint8_t*>(av_malloc(bytes));
            if (mpPadded == nullptr) {
                return Fail("out of memory");
            }
            mPaddedBytes = bytes;
        }
        target = mpPadded;
    }
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(mpScaler, mpFrame->data, mpFrame->linesize, 0, mpFrame->height, planes, strides);
    if (target != pixels.data()) {
        for (int32_t y = 0; y < mHeight; ++y) {
            std::memcpy(pixels.data() + row * static_cast<size_t>(y),
                        target + static_cast<size_t>(stride) * static_cast<size_t>(y), row);
        }
    }
    int64_t stamp = mpFrame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) {
        stamp = mpFrame->pts;
    }
    double seconds = stamp == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(stamp) * mTimeBase;
    if (mpFormat->start_time != AV_NOPTS_VALUE) {
        seconds -= static_cast<double>(mpFormat->start_time) / AV_TIME_BASE;
    }
    *time = seconds;
    av_frame_unref(mpFrame);
    return true;
}

bool MovieDecoder::ReadFrame(std::vector<uint8_t>& pixels, double* time) {
    if (!IsOpen()) {
        return false;
    }
    int errors = 0;
    for (;;) {
        int result = avcodec_receive_frame(mpCodec, mpFrame);
        if (result == 0) {
            return ConvertFrame(pixels, time);
        }
        if (result == AVERROR_EOF) {
            return false;
        }
        if (result != AVERROR(EAGAIN)) {
            if (++errors > kMovieMaxDecodeErrors) {
                return Fail("the video cannot be decoded (" + MovieErrorText(result) + ")");
            }
            continue;
        }
        if (mbDraining) {
            return false;
        }
        result = av_read_frame(mpFormat, mpPacket);
        if (result < 0) {
            if (result != AVERROR_EOF) {
                Fail("reading stopped (" + MovieErrorText(result) + ")");
            }
            mbDraining = true;
            avcodec_send_packet(mpCodec, nullptr);
            DecodeAudio(nullptr);
            continue;
        }
        if (mpPacket->stream_index == mStream) {
            result = avcodec_send_packet(mpCodec, mpPacket);
            // A damaged packet is passed over; the decoder takes up again at the next one.
            if (result < 0 && result != AVERROR(EAGAIN) && ++errors > kMovieMaxDecodeErrors) {
                av_packet_unref(mpPacket);
                return Fail("the video cannot be decoded (" + MovieErrorText(result) + ")");
            }
        } else if (mpPacket->stream_index == mAudioStream) {
            DecodeAudio(mpPacket);
        }
        av_packet_unref(mpPacket);
    }
}

bool MovieDecoder::Seek(double seconds) {
    if (!IsOpen()) {
        return false;
    }
    if (!(seconds > 0.0)) {
        seconds = 0.0;
    }
    if (mDuration > 0.0 && seconds > mDuration) {
        seconds = mDuration;
    }
    int64_t target = static_cast<int64_t>(seconds * AV_TIME_BASE);
    if (mpFormat->start_time != AV_NOPTS_VALUE &&
        __builtin_add_overflow(target, mpFormat->start_time, &target)) {
        return false;
    }
    const int result =
        avformat_seek_file(mpFormat, -1, std::numeric_limits<int64_t>::min(), target, target, 0);
    avcodec_flush_buffers(mpCodec);
    if (mpAudioCodec != nullptr) {
        avcodec_flush_buffers(mpAudioCodec);
        // What the resampler holds back belongs before the seek.
        swr_init(mpResampler);
    }
    mAudio.clear();
    mbDraining = false;
    return result >= 0;
}
