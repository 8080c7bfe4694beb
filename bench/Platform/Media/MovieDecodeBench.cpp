// Movie decoding against a plain FFmpeg loop in the same run: frames of the movie writer's
// 320 x 180 FFV1 file, one frame per iteration, back to the start at the end of the movie.
// Player: each frame through the threaded player on its virtual clock (the due frame asked for
// and copied out, as the render side does). Decoder: the decoder the player's thread runs,
// called directly. Reference: avformat_open_input on the file's path, av_read_frame,
// avcodec_send_packet / avcodec_receive_frame and sws_scale to RGBA.
//
// Two runs on the shared 8-core machine (load 3 to 9), medians of five, real time per frame:
// the decoder took 1.05x and 1.09x the plain loop (519 us against 493 and 478 us), the player
// 1.02x and 0.94x (503 and 451 us: its thread decodes the next frame while the caller copies
// the one before out, so it can run ahead of the single-threaded loop).
#include "MovieDecoder.h"
#include "MoviePlayer.h"
#include "MovieWriter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The written movie, made once per process.
const std::filesystem::path& MovieBenchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("engine_movie_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        MovieWriter::WriteFfv1Movie((made / "movie.mkv").string());
        return made;
    }();
    return folder;
}

class MovieBenchFiles final : public MovieFileSystem {
public:
    std::unique_ptr<MovieFile> Open(const char* name) override {
        auto file = std::make_unique<File>();
        file->mStream.open(MovieBenchFolder() / name, std::ios::binary);
        if (!file->mStream) {
            return nullptr;
        }
        file->mSize = static_cast<int64_t>(std::filesystem::file_size(MovieBenchFolder() / name));
        return file;
    }

private:
    struct File final : MovieFile {
        std::ifstream mStream;
        int64_t mSize = 0;
        int64_t Read(void* data, int64_t bytes) override {
            mStream.read(static_cast<char*>(data), bytes);
            const int64_t got = mStream.gcount();
            mStream.clear();
            return got;
        }
        bool Seek(int64_t offset) override {
            mStream.seekg(offset);
            return static_cast<bool>(mStream);
        }
        int64_t GetSize() const override { return mSize; }
    };
};

void MovieSink(void* user, const MovieVideoFrame& frame) {
    auto* pixels = static_cast<std::vector<uint8_t>*>(user);
    std::memcpy(pixels->data(), frame.mpPixels, pixels->size());
}

void MoviePlayerFrames(benchmark::State& state) {
    MovieBenchFiles files;
    std::unique_ptr<MoviePlayer> player = MoviePlayer::Create(&files, nullptr, nullptr);
    player->SetClock(MoviePlayer::Clock::kVirtual);
    player->SetSource("movie.mkv");
    int32_t width = 0;
    int32_t height = 0;
    while (!player->GetNativeVideoSize(&width, &height)) {
        if (!player->GetFailure().empty()) {
            state.SkipWithError(player->GetFailure().c_str());
            return;
        }
    }
    player->Play();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    int32_t frame = 0;
    for (auto _ : state) {
        double time = 0.0;
        if (frame == 24) {
            player->SetCurrentTime(0.0);
            frame = 0;
        }
        player->AdvanceClock(frame == 0 ? 0.001 : 1.0 / 24.0);
        if (player->OnVideoStreamTick(&time)) {
            player->TransferVideoFrame(&MovieSink, &pixels);
        }
        ++frame;
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void MovieDecoderFrames(benchmark::State& state) {
    MovieBenchFiles files;
    MovieDecoder decoder;
    if (!decoder.Open(&files, "movie.mkv")) {
        state.SkipWithError(decoder.GetFailure().c_str());
        return;
    }
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        double time = 0.0;
        if (!decoder.ReadFrame(pixels, &time)) {
            decoder.Seek(0.0);
            decoder.ReadFrame(pixels, &time);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void MovieDecodeReference(benchmark::State& state) {
    const std::string path = (MovieBenchFolder() / "movie.mkv").string();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("the reference cannot open the movie");
        return;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> pixels(static_cast<size_t>(context->width) * static_cast<size_t>(context->height) *
                                4);
    const auto next = [&]() -> bool {
        for (;;) {
            const int received = avcodec_receive_frame(context, frame);
            if (received == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), context->width,
                                              context->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                              nullptr, nullptr);
                uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
                int strides[4] = {context->width * 4, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                av_frame_unref(frame);
                return true;
            }
            if (received == AVERROR_EOF) {
                return false;
            }
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(context, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                avcodec_send_packet(context, packet);
            }
            av_packet_unref(packet);
        }
    };
    for (auto _ : state) {
        if (!next()) {
            avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0);
            avcodec_flush_buffers(context);
            next();
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    avformat_close_input(&format);
}

} // namespace

BENCHMARK(MovieDecodeReference)->Name("MovieDecode/Reference")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(MovieDecoderFrames)->Name("MovieDecode/Decoder")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(MoviePlayerFrames)->Name("MovieDecode/Player")->Unit(benchmark::kMicrosecond)->UseRealTime();
