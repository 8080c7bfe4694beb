#include "MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// One output file with its streams' encoders; every resource freed by the destructor.
struct MovieOutput {
    AVFormatContext* mpFormat = nullptr;
    AVCodecContext* mpVideo = nullptr;
    AVCodecContext* mpAudio = nullptr;
    AVStream* mpVideoStream = nullptr;
    AVStream* mpAudioStream = nullptr;
    AVPacket* mpPacket = av_packet_alloc();

    ~MovieOutput() {
        avcodec_free_context(&mpVideo);
        avcodec_free_context(&mpAudio);
        if (mpFormat != nullptr) {
            if (mpFormat->pb != nullptr) {
                avio_closep(&mpFormat->pb);
            }
            avformat_free_context(mpFormat);
        }
        av_packet_free(&mpPacket);
    }

    std::string Begin(const char* muxer, const std::string& path) {
        // The muxers report each file they open; failures reach the caller as text.
        av_log_set_level(AV_LOG_ERROR);
        if (avformat_alloc_output_context2(&mpFormat, nullptr, muxer, path.c_str()) < 0 ||
            mpFormat == nullptr) {
            return "no " + std::string(muxer) + " muxer";
        }
        return std::string();
    }

    std::string AddStream(AVCodecContext* codec, AVStream** stream) {
        if ((mpFormat->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        const AVCodec* encoder = codec->codec;
        if (avcodec_open2(codec, encoder, nullptr) < 0) {
            return std::string("the ") + encoder->name + " encoder does not open";
        }
        *stream = avformat_new_stream(mpFormat, nullptr);
        if (*stream == nullptr || avcodec_parameters_from_context((*stream)->codecpar, codec) < 0) {
            return "no stream";
        }
        (*stream)->time_base = codec->time_base;
        return std::string();
    }

    std::string Open(const std::string& path) {
        if (avio_open(&mpFormat->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            return "cannot write " + path;
        }
        if (avformat_write_header(mpFormat, nullptr) < 0) {
            return "cannot write the header of " + path;
        }
        return std::string();
    }

    // Sends frame (null: flush) and writes every packet the encoder gives.
    std::string Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        if (avcodec_send_frame(codec, frame) < 0) {
            return std::string("the ") + codec->codec->name + " encoder refused a frame";
        }
        for (;;) {
            const int result = avcodec_receive_packet(codec, mpPacket);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return std::string();
            }
            if (result < 0) {
                return std::string("the ") + codec->codec->name + " encoder failed";
            }
            if (mpPacket->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO) {
                mpPacket->duration = 1;
            }
            av_packet_rescale_ts(mpPacket, codec->time_base, stream->time_base);
            mpPacket->stream_index = stream->index;
            if (av_interleaved_write_frame(mpFormat, mpPacket) < 0) {
                return "a packet was not written";
            }
        }
    }

    std::string End() {
        return av_write_trailer(mpFormat) < 0 ? "the trailer was not written" : std::string();
    }
};

AVCodecContext* MakeVideoEncoder(AVCodecID id, AVPixelFormat format) {
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context == nullptr) {
        return nullptr;
    }
    context->width = MovieWriter::kWidth;
    context->height = MovieWriter::kHeight;
    context->pix_fmt = format;
    context->time_base = AVRational{1, MovieWriter::kFramesPerSecond};
    context->framerate = AVRational{MovieWriter::kFramesPerSecond, 1};
    context->gop_size = 12;
    context->max_b_frames = 0;
    return context;
}

// Frame k in the encoder's pixel format, converted from flat RGB.
AVFrame* MakeVideoFrame(AVCodecContext* codec, int32_t k) {
    AVFrame* rgb = av_frame_alloc();
    AVFrame* frame = av_frame_alloc();
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = MovieWriter::kWidth;
    rgb->height = MovieWriter::kHeight;
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    av_frame_get_buffer(rgb, 0);
    av_frame_get_buffer(frame, 0);
    uint8_t colour[3];
    MovieWriter::FrameColour(k, colour);
    for (int32_t y = 0; y < MovieWriter::kHeight; ++y) {
        uint8_t* row = rgb->data[0] + static_cast<ptrdiff_t>(y) * rgb->linesize[0];
        for (int32_t x = 0; x < MovieWriter::kWidth; ++x) {
            row[x * 3 + 0] = colour[0];
            row[x * 3 + 1] = colour[1];
            row[x * 3 + 2] = colour[2];
        }
    }
    SwsContext* scaler = sws_getContext(rgb->width, rgb->height, AV_PIX_FMT_RGB24, frame->width,
                                        frame->height, codec->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    sws_scale(scaler, rgb->data, rgb->linesize, 0, rgb->height, frame->data, frame->linesize);
    sws_freeContext(scaler);
    av_frame_free(&rgb);
    frame->pts = k;
    return frame;
}

std::string EncodeVideoFrames(MovieOutput& output, int32_t first, int32_t count) {
    for (int32_t k = first; k < first + count; ++k) {
        AVFrame* frame = MakeVideoFrame(output.mpVideo, k);
        const std::string failure = output.Encode(output.mpVideo, output.mpVideoStream, frame);
        av_frame_free(&frame);
        if (!failure.empty()) {
            return failure;
        }
    }
    return output.Encode(output.mpVideo, output.mpVideoStream, nullptr);
}

std::string EncodeTone(MovieOutput& output) {
    AVCodecContext* codec = output.mpAudio;
    const int32_t total = MovieWriter::kSampleRate * MovieWriter::kFrames / MovieWriter::kFramesPerSecond;
    const int32_t block = codec->frame_size > 0 ? codec->frame_size : 1024;
    for (int32_t at = 0; at < total; at += block) {
        AVFrame* frame = av_frame_alloc();
        frame->format = codec->sample_fmt;
        frame->nb_samples = std::min(block, total - at);
        frame->sample_rate = codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        av_frame_get_buffer(frame, 0);
        auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int32_t i = 0; i < frame->nb_samples; ++i) {
            const double t = static_cast<double>(at + i) / MovieWriter::kSampleRate;
            samples[i] =
                static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * MovieWriter::kToneHz * t)));
        }
        frame->pts = at;
        const std::string failure = output.Encode(codec, output.mpAudioStream, frame);
        av_frame_free(&frame);
        if (!failure.empty()) {
            return failure;
        }
    }
    return output.Encode(codec, output.mpAudioStream, nullptr);
}

} // namespace

std::string MovieWriter::WriteFfv1Movie(const std::string& path) {
    MovieOutput output;
    std::string failure = output.Begin("matroska", path);
    if (!failure.empty()) {
        return failure;
    }
    output.mpVideo = MakeVideoEncoder(AV_CODEC_ID_FFV1, AV_PIX_FMT_0RGB32);
    const AVCodec* flac = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    output.mpAudio = flac != nullptr ? avcodec_alloc_context3(flac) : nullptr;
    if (output.mpVideo == nullptr || output.mpAudio == nullptr) {
        return "no FFV1 or FLAC encoder";
    }
    output.mpAudio->sample_fmt = AV_SAMPLE_FMT_S16;
    output.mpAudio->sample_rate = kSampleRate;
    output.mpAudio->time_base = AVRational{1, kSampleRate};
    av_channel_layout_default(&output.mpAudio->ch_layout, 1);
    failure = output.AddStream(output.mpVideo, &output.mpVideoStream);
    if (failure.empty()) {
        failure = output.AddStream(output.mpAudio, &output.mpAudioStream);
    }
    if (failure.empty()) {
        failure = output.Open(path);
    }
    if (failure.empty()) {
        failure = EncodeVideoFrames(output, 0, kFrames);
    }
    if (failure.empty()) {
        failure = EncodeTone(output);
    }
    if (failure.empty()) {
        failure = output.End();
    }
    return failure;
}

std::string MovieWriter::WriteMpeg2Playlist(const std::string& folder, const std::string& playlist) {
    // libavformat's own playlist muxer cuts the stream at the key frame of each half second
    // (a group of 12 frames), so the segments' times run on from one to the next.
    const std::string path = folder + "/" + playlist;
    MovieOutput output;
    std::string failure = output.Begin("hls", path);
    if (!failure.empty()) {
        return failure;
    }
    output.mpVideo = MakeVideoEncoder(AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P);
    if (output.mpVideo == nullptr) {
        return "no MPEG-2 encoder";
    }
    // Near-lossless quantising, so that the flat colours survive within a few levels.
    output.mpVideo->flags |= AV_CODEC_FLAG_QSCALE;
    output.mpVideo->global_quality = FF_QP2LAMBDA * 2;
    output.mpVideo->intra_dc_precision = 3;
    failure = output.AddStream(output.mpVideo, &output.mpVideoStream);
    if (!failure.empty()) {
        return failure;
    }
    const std::string segments = folder + "/seg%d.ts";
    av_opt_set(output.mpFormat->priv_data, "hls_time", "0.5", 0);
    av_opt_set(output.mpFormat->priv_data, "hls_list_size", "0", 0);
    av_opt_set(output.mpFormat->priv_data, "hls_playlist_type", "vod", 0);
    av_opt_set(output.mpFormat->priv_data, "hls_segment_filename", segments.c_str(), 0);
    if (avformat_write_header(output.mpFormat, nullptr) < 0) {
        return "cannot write the header of " + path;
    }
    failure = EncodeVideoFrames(output, 0, kFrames);
    if (failure.empty()) {
        failure = output.End();
    }
    return failure;
}
