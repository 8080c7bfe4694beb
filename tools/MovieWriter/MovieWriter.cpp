/*
 * Makes synthetic test movies by generating pictures and sound from formulas and passing them
 * through libavcodec encoders into a libavformat muxer. The public writers share one sequence on a
 * local MovieOutput: create the muxer, configure and add the encoders, write the header, encode
 * the video to its end, encode the sound if there is any, then write the trailer. Pictures start
 * as RGB from a callback and are converted to the encoder's pixel format; sound starts as doubles
 * in [-1, 1]. Failures travel as text, an empty string meaning success, and the first failure ends
 * the sequence while the destructor releases what was built.
 */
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
#include <functional>

namespace {

// One output file with its streams' encoders; every resource freed by the destructor.
struct MovieOutput {
    // Null until the step that creates it has run, so the destructor can run after a failure at
    // any point.
    AVFormatContext* mpFormat = nullptr;
    AVCodecContext* mpVideo = nullptr;
    AVCodecContext* mpAudio = nullptr;
    // Borrowed: streams belong to mpFormat and go with it in avformat_free_context.
    AVStream* mpVideoStream = nullptr;
    AVStream* mpAudioStream = nullptr;
    // One packet serves both encoders in turn, because av_interleaved_write_frame takes over its
    // contents and leaves it blank.
    AVPacket* mpPacket = av_packet_alloc();

    ~MovieOutput() {
        avcodec_free_context(&mpVideo);
        avcodec_free_context(&mpAudio);
        if (mpFormat != nullptr) {
            // pb is set when Open opened the file. A playlist leaves it null, since the hls muxer
            // opens and closes its own files.
            if (mpFormat->pb != nullptr) {
                avio_closep(&mpFormat->pb);
            }
            avformat_free_context(mpFormat);
        }
        av_packet_free(&mpPacket);
    }

    // Creates the muxer by name, so the extension of path does not choose the container. No output
    // file is opened yet: options on mpFormat->priv_data can still be set until the header is
    // written.
    std::string Begin(const char* muxer, const std::string& path) {
        // The muxers report each file they open; failures reach the caller as text.
        av_log_set_level(AV_LOG_ERROR);
        if (avformat_alloc_output_context2(&mpFormat, nullptr, muxer, path.c_str()) < 0 ||
            mpFormat == nullptr) {
            return "no " + std::string(muxer) + " muxer";
        }
        return std::string();
    }

    // Opens codec and adds a stream described by it. Everything configured on codec, private
    // options included, must be set before this call, and it must come before the header, which
    // describes the streams.
    std::string AddStream(AVCodecContext* codec, AVStream** stream) {
        // Containers such as MP4 and Matroska keep the codec's setup data in their header instead
        // of in the packets. The encoder decides where to put it while opening, so the flag has to
        // precede avcodec_open2.
        if ((mpFormat->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        const AVCodec* encoder = codec->codec;
        if (avcodec_open2(codec, encoder, nullptr) < 0) {
            return std::string("the ") + encoder->name + " encoder does not open";
        }
        *stream = avformat_new_stream(mpFormat, nullptr);
        // Copied after opening, because only then does the context hold the encoder's setup data
        // and final parameters.
        if (*stream == nullptr || avcodec_parameters_from_context((*stream)->codecpar, codec) < 0) {
            return "no stream";
        }
        (*stream)->time_base = codec->time_base;
        return std::string();
    }

    // For muxers that write to a single file: opens it and writes the header. Call it once, after
    // the last AddStream. Writing the header may replace a stream's time base, which is why Encode
    // rescales its packets.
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
        // The loop below empties the encoder on each call, so it has room for the next frame here.
        // After a null frame the encoder accepts no more.
        if (avcodec_send_frame(codec, frame) < 0) {
            return std::string("the ") + codec->codec->name + " encoder refused a frame";
        }
        for (;;) {
            const int result = avcodec_receive_packet(codec, mpPacket);
            // EAGAIN means the encoder wants another frame before it gives more; EOF means the
            // flush is complete. Both are the normal end of a call.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return std::string();
            }
            if (result < 0) {
                return std::string("the ") + codec->codec->name + " encoder failed";
            }
            // A missing video duration becomes one tick, which is one frame in the codec's time
            // base. This has to happen before the rescaling, while the packet still counts in
            // those ticks.
            if (mpPacket->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO) {
                mpPacket->duration = 1;
            }
            // From codec ticks to the time base the muxer settled on. In Matroska's milliseconds,
            // frame 1 at 24 fps goes from 1 to 42 (41.67 rounded).
            av_packet_rescale_ts(mpPacket, codec->time_base, stream->time_base);
            mpPacket->stream_index = stream->index;
            // The video is encoded whole before the sound, so the muxer's interleaving queue is
            // what puts the packets of the two streams in time order.
            if (av_interleaved_write_frame(mpFormat, mpPacket) < 0) {
                return "a packet was not written";
            }
        }
    }

    // Needs a written header and flushed encoders; the trailer also writes out the packets still
    // waiting in the interleaving queue.
    std::string End() {
        return av_write_trailer(mpFormat) < 0 ? "the trailer was not written" : std::string();
    }
};

// Frame k's colour at (x, y).
using MoviePicture = std::function<void(int32_t k, int32_t x, int32_t y, uint8_t rgb[3])>;
// Sample i of channel c, in [-1, 1].
using MovieSound = std::function<double(int32_t c, int64_t i)>;

// How a picture becomes the encoder's pixels: the scaler's filter, and the matrix and range of
// the YUV it makes (unspecified: the scaler's own, BT.601 at limited range).
struct MoviePictureFormat {
    // The picture and the frame have the same size, so the filter matters for reducing the chroma
    // of subsampled formats.
    int mScaleFlags = SWS_POINT;
    AVColorSpace mMatrix = AVCOL_SPC_UNSPECIFIED;
    bool mbFullRange = false;
};

// Returns an encoder that is configured but not yet opened, or null when codec is null or
// allocation fails. The caller can still set options before AddStream opens it.
AVCodecContext* MakeVideoEncoder(const AVCodec* codec, int32_t width, int32_t height, int32_t rate,
                                 AVPixelFormat format) {
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context == nullptr) {
        return nullptr;
    }
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    // One tick a frame, so a frame's number serves as its pts.
    context->time_base = AVRational{1, rate};
    context->framerate = AVRational{rate, 1};
    // A key frame at least every half second (12 frames at 24 fps), matching the 0.5 s segment
    // length of the playlists, which can be cut only at key frames.
    context->gop_size = rate / 2;
    // Without B-frames, packets leave the encoder in display order.
    context->max_b_frames = 0;
    // One thread: the tests that write movies run side by side.
    context->thread_count = 1;
    return context;
}

AVCodecContext* MakeVideoEncoder(AVCodecID id, AVPixelFormat format) {
    return MakeVideoEncoder(avcodec_find_encoder(id), MovieWriter::kWidth, MovieWriter::kHeight,
                            MovieWriter::kFramesPerSecond, format);
}

// Frame k of picture in the encoder's pixel format, converted from RGB.
AVFrame* MakeVideoFrame(AVCodecContext* codec, int32_t k, const MoviePicture& picture,
                        const MoviePictureFormat& format) {
    // The returned frame belongs to the caller, who frees it; the RGB source frame is temporary.
    AVFrame* rgb = av_frame_alloc();
    AVFrame* frame = av_frame_alloc();
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = codec->width;
    rgb->height = codec->height;
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    // av_frame_get_buffer sizes the planes from the format, width and height, so those are set
    // first.
    av_frame_get_buffer(rgb, 0);
    av_frame_get_buffer(frame, 0);
    for (int32_t y = 0; y < rgb->height; ++y) {
        // Rows may be padded for alignment, so the step between them is linesize and not width *
        // 3.
        uint8_t* row = rgb->data[0] + static_cast<ptrdiff_t>(y) * rgb->linesize[0];
        for (int32_t x = 0; x < rgb->width; ++x) {
            picture(k, x, y, row + x * 3);
        }
    }
    SwsContext* scaler =
        sws_getContext(rgb->width, rgb->height, AV_PIX_FMT_RGB24, frame->width, frame->height, codec->pix_fmt,
                       format.mScaleFlags, nullptr, nullptr, nullptr);
    // The coefficients must match the matrix and range the stream is tagged with, or a player
    // would convert back to other colours. The source range is 1 because the RGB uses all of 0 to
    // 255; brightness 0 and the two 1 << 16 (1.0 in 16.16 fixed point) leave the picture
    // unadjusted.
    if (format.mMatrix != AVCOL_SPC_UNSPECIFIED) {
        const int* coefficients = sws_getCoefficients(format.mMatrix);
        sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, format.mbFullRange ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
    }
    sws_scale(scaler, rgb->data, rgb->linesize, 0, rgb->height, frame->data, frame->linesize);
    sws_freeContext(scaler);
    av_frame_free(&rgb);
    frame->pts = k;
    return frame;
}

// Encodes frames 0 to count - 1 and flushes the video encoder, so it can be used once per output.
std::string EncodeVideoFrames(MovieOutput& output, int32_t count, const MoviePicture& picture,
                              const MoviePictureFormat& format) {
    for (int32_t k = 0; k < count; ++k) {
        AVFrame* frame = MakeVideoFrame(output.mpVideo, k, picture, format);
        const std::string failure = output.Encode(output.mpVideo, output.mpVideoStream, frame);
        // Freed before the result is looked at, so the failure path does not leak it; the encoder
        // holds its own reference to whatever it still needs.
        av_frame_free(&frame);
        if (!failure.empty()) {
            return failure;
        }
    }
    return output.Encode(output.mpVideo, output.mpVideoStream, nullptr);
}

// Gives FrameColour the signature of a MoviePicture; the position is ignored because the frame is
// one colour.
void FlatFramePicture(int32_t k, int32_t, int32_t, uint8_t rgb[3]) {
    MovieWriter::FrameColour(k, rgb);
}

// One sample in the encoder's sample format; false for a format the writer does not write.
bool StoreSample(AVFrame* frame, AVSampleFormat format, int32_t channel, int32_t index, double value) {
    const int32_t channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    // Planar formats have one plane per channel, packed ones interleave the channels in plane 0.
    // Sample 5 of channel 1 in stereo is slot 5 of plane 1 when planar, and slot 5 * 2 + 1 = 11 of
    // plane 0 when packed.
    const size_t slot = planar ? static_cast<size_t>(index) : static_cast<size_t>(index) * channels + channel;
    uint8_t* base = frame->extended_data[planar ? channel : 0];
    // Folding planar formats onto their packed twins lets three cases cover six formats.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        // Full scale is asymmetric: -1.0 gives -32768, but 1.0 would give 32768 and is clamped to
        // 32767. The 32-bit case does the same, in 64-bit arithmetic.
        reinterpret_cast<int16_t*>(base)[slot] =
            static_cast<int16_t>(std::clamp<long>(std::lround(value * 32768.0), -32768, 32767));
        return true;
    case AV_SAMPLE_FMT_S32:
        reinterpret_cast<int32_t*>(base)[slot] = static_cast<int32_t>(
            std::clamp<long long>(std::llround(value * 2147483648.0), -2147483647LL - 1, 2147483647LL));
        return true;
    case AV_SAMPLE_FMT_FLT:
        reinterpret_cast<float*>(base)[slot] = static_cast<float>(value);
        return true;
    default:
        return false;
    }
}

// total sample frames of sound, in blocks of the encoder's frame size; encoders that take no
// short last block get it filled with silence.
std::string EncodeSound(MovieOutput& output, int64_t total, const MovieSound& sound) {
    AVCodecContext* codec = output.mpAudio;
    // frame_size is filled in when the encoder opens, so AddStream must have run. Zero means the
    // encoder takes blocks of any size, and 1024 is used.
    const int32_t block = codec->frame_size > 0 ? codec->frame_size : 1024;
    const bool shortLast = (codec->codec->capabilities &
                            (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    for (int64_t at = 0; at < total; at += block) {
        // How many samples of this block come from sound. With 12000 samples in blocks of 1024,
        // the twelfth block starts at 11264 and has 736 real ones; an encoder that needs whole
        // blocks gets 288 zeros after them.
        const int32_t real = static_cast<int32_t>(std::min<int64_t>(block, total - at));
        AVFrame* frame = av_frame_alloc();
        frame->format = codec->sample_fmt;
        frame->nb_samples = shortLast ? real : block;
        frame->sample_rate = codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int32_t i = 0; i < frame->nb_samples; ++i) {
            for (int32_t c = 0; c < frame->ch_layout.nb_channels; ++c) {
                // An unsupported sample format shows up at the first sample, before anything has
                // been sent to the encoder.
                if (!StoreSample(frame, codec->sample_fmt, c, i, i < real ? sound(c, at + i) : 0.0)) {
                    av_frame_free(&frame);
                    return std::string("the ") + codec->codec->name + " encoder's sample format";
                }
            }
        }
        // Counted in samples, which relies on the audio time base being 1 / sample rate.
        frame->pts = at;
        const std::string failure = output.Encode(codec, output.mpAudioStream, frame);
        av_frame_free(&frame);
        if (!failure.empty()) {
            return failure;
        }
    }
    return output.Encode(codec, output.mpAudioStream, nullptr);
}

// Encodes a tone as long as the flat-colour frames: 48000 * 24 / 24 = 48000 samples, one second.
// Its peak of 12000 / 32768 becomes 12000 in 16-bit samples.
std::string EncodeTone(MovieOutput& output) {
    const int64_t total =
        int64_t{MovieWriter::kSampleRate} * MovieWriter::kFrames / MovieWriter::kFramesPerSecond;
    return EncodeSound(output, total, [](int32_t, int64_t i) {
        const double t = static_cast<double>(i) / MovieWriter::kSampleRate;
        return 12000.0 / 32768.0 * std::sin(2.0 * M_PI * MovieWriter::kToneHz * t);
    });
}

// The encoders of kind, set for near-lossless pictures and plain sound, added to output.
std::string AddKindStreams(MovieOutput& output, const MovieWriter::MovieKind& kind) {
    // Looked up by name because one codec can have several encoders, and the options below belong
    // to particular ones.
    const AVCodec* video = avcodec_find_encoder_by_name(kind.mVideoEncoder.c_str());
    if (video == nullptr) {
        return "no " + kind.mVideoEncoder + " encoder";
    }
    output.mpVideo =
        MakeVideoEncoder(video, kind.mWidth, kind.mHeight, kind.mFramesPerSecond, AV_PIX_FMT_YUV420P);
    if (output.mpVideo == nullptr) {
        return "no " + kind.mVideoEncoder + " encoder";
    }
    AVCodecContext* v = output.mpVideo;
    // These tags only describe the pixels; the conversion itself is set up in EncodeKind from the
    // same mMatrix and mbFullRange. Change the two together. JPEG range is full, MPEG range is
    // limited.
    v->colorspace = kind.mMatrix == MovieWriter::MovieMatrix::kBt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    v->color_primaries =
        kind.mMatrix == MovieWriter::MovieMatrix::kBt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    v->color_trc = kind.mMatrix == MovieWriter::MovieMatrix::kBt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    v->color_range = kind.mbFullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // Each encoder has its own quality control. The private options are read when the encoder
    // opens, so they are set before AddStream.
    if (kind.mVideoEncoder == "libx264") {
        av_opt_set(v->priv_data, "preset", "ultrafast", 0);
        av_opt_set(v->priv_data, "crf", "8", 0);
    } else if (kind.mVideoEncoder == "libvpx-vp9") {
        // For VP9, crf means constant quality only with a bit rate of zero; otherwise the bit rate
        // also caps the quality.
        v->bit_rate = 0;
        av_opt_set(v->priv_data, "crf", "8", 0);
        av_opt_set(v->priv_data, "deadline", "realtime", 0);
        av_opt_set(v->priv_data, "cpu-used", "8", 0);
        // No look-ahead: the encoder does not hold frames back to study later ones.
        av_opt_set(v->priv_data, "lag-in-frames", "0", 0);
    } else {
        // Theora, MPEG-2 and the other quantiser-driven encoders: near-lossless quantising.
        v->flags |= AV_CODEC_FLAG_QSCALE;
        // global_quality is in lambda units, so this asks for quantiser 2.
        v->global_quality = FF_QP2LAMBDA * 2;
        if (kind.mVideoEncoder == "mpeg2video") {
            // The value is the number of bits above 8, so flat areas keep 11-bit DC coefficients.
            v->intra_dc_precision = 3;
        }
    }
    std::string failure = output.AddStream(v, &output.mpVideoStream);
    // For a silent kind this returns success with mpAudio still null, which EncodeKind takes as
    // the sign to skip the sound.
    if (!failure.empty() || kind.mAudioEncoder.empty()) {
        return failure;
    }
    const AVCodec* audio = avcodec_find_encoder_by_name(kind.mAudioEncoder.c_str());
    output.mpAudio = audio != nullptr ? avcodec_alloc_context3(audio) : nullptr;
    if (output.mpAudio == nullptr || audio->sample_fmts == nullptr) {
        return "no " + kind.mAudioEncoder + " encoder";
    }
    AVCodecContext* a = output.mpAudio;
    // The encoder's first listed format is taken as it is; if StoreSample cannot write it,
    // EncodeSound reports that.
    a->sample_fmt = audio->sample_fmts[0];
    a->sample_rate = kind.mSampleRate;
    a->time_base = AVRational{1, kind.mSampleRate};
    a->thread_count = 1;
    // FLAC is lossless and has no target rate. The others get 64 kbit/s a channel, 128 kbit/s for
    // stereo.
    if (kind.mAudioEncoder != "flac") {
        a->bit_rate = 64000 * kind.mChannels;
    }
    av_channel_layout_default(&a->ch_layout, kind.mChannels);
    return output.AddStream(a, &output.mpAudioStream);
}

// Encodes the pictures, then the sound, then ends the file. The streams must have been added and
// the header written by the caller.
std::string EncodeKind(MovieOutput& output, const MovieWriter::MovieKind& kind) {
    MoviePictureFormat format;
    // Bicubic filtering averages neighbouring pixels into the half-size chroma planes, where point
    // sampling would pick single ones.
    format.mScaleFlags = SWS_BICUBIC;
    format.mMatrix = kind.mMatrix == MovieWriter::MovieMatrix::kBt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    format.mbFullRange = kind.mbFullRange;
    std::string failure = EncodeVideoFrames(
        output, kind.mFrames,
        [&kind](int32_t k, int32_t x, int32_t y, uint8_t rgb[3]) {
            MovieWriter::KindPixel(kind, k, x, y, rgb);
        },
        format);
    // The sound starts only after the video encoder has been flushed, and a failure there skips
    // both the sound and the trailer.
    if (failure.empty() && output.mpAudio != nullptr) {
        failure = EncodeSound(output, MovieWriter::KindSampleCount(kind),
                              [&kind](int32_t c, int64_t i) { return MovieWriter::KindSample(kind, c, i); });
    }
    return failure.empty() ? output.End() : failure;
}

// Sets the playlist muxer to cut segments "<folder>/seg<n>.ts" every half second and keep them
// all in a finished playlist.
void SetPlaylistOptions(MovieOutput& output, const std::string& folder) {
    // The muxer replaces %d with the segment's number, counted from 0.
    const std::string segments = folder + "/seg%d.ts";
    av_opt_set(output.mpFormat->priv_data, "hls_time", "0.5", 0);
    av_opt_set(output.mpFormat->priv_data, "hls_list_size", "0", 0);
    av_opt_set(output.mpFormat->priv_data, "hls_playlist_type", "vod", 0);
    av_opt_set(output.mpFormat->priv_data, "hls_segment_filename", segments.c_str(), 0);
}

} // namespace

// Both encoders are lossless and the video stays in RGB, so no YUV conversion or quantising alters
// the colours.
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
    // 16-bit samples in one channel; the time base of one sample is what EncodeSound counts its
    // pts in.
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
        // The default format leaves the matrix unspecified, since the conversion here is from one
        // RGB layout to another.
        failure = EncodeVideoFrames(output, kFrames, &FlatFramePicture, MoviePictureFormat{});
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
    // Quantiser 2 and 11-bit DC coefficients, as AddKindStreams sets for MPEG-2.
    output.mpVideo->global_quality = FF_QP2LAMBDA * 2;
    output.mpVideo->intra_dc_precision = 3;
    failure = output.AddStream(output.mpVideo, &output.mpVideoStream);
    if (!failure.empty()) {
        return failure;
    }
    // Between Begin, which creates the muxer's private options, and the header, when the muxer
    // reads them.
    SetPlaylistOptions(output, folder);
    // The header is written directly and not through Open, because the hls muxer opens the
    // playlist and segments itself.
    if (avformat_write_header(output.mpFormat, nullptr) < 0) {
        return "cannot write the header of " + path;
    }
    failure = EncodeVideoFrames(output, kFrames, &FlatFramePicture, MoviePictureFormat{});
    if (failure.empty()) {
        failure = output.End();
    }
    return failure;
}

void MovieWriter::KindPixel(const MovieKind& kind, int32_t k, int32_t x, int32_t y, uint8_t rgb[3]) {
    static constexpr uint8_t kBars[7][3] = {{235, 235, 16}, {16, 235, 235}, {16, 235, 16},  {235, 16, 235},
                                            {235, 16, 16},  {16, 16, 235},  {250, 250, 250}};
    // At height 180 the bars fill rows 120 to 179.
    if (y >= kind.mHeight - kind.mHeight / 3) {
        const int32_t width = std::max(kind.mWidth / 7, 1);
        // At width 320 a bar is 45 pixels wide. Seven of them end at 315, and the modulo starts
        // the first colour again for the last five columns. Adding 3 * k moves the edges left: x =
        // 40 is in bar 0 at k = 0 and in bar 1 at k = 2, as (40 + 6) / 45 = 1. The minimum width
        // of 1 avoids a division by zero in frames narrower than seven pixels.
        const uint8_t* bar = kBars[((x + 3 * k) / width) % 7];
        std::copy(bar, bar + 3, rgb);
        return;
    }
    // Red runs from 0 at the left column to 255 at the right one. The divisor is at least 1, so a
    // frame one pixel wide or high does not divide by zero.
    rgb[0] = static_cast<uint8_t>(x * 255 / std::max(kind.mWidth - 1, 1));
    // The scale spans the full height but the bars cover its end, so at height 180 green stops at
    // 119 * 255 / 179 = 169.
    rgb[1] = static_cast<uint8_t>(y * 255 / std::max(kind.mHeight - 1, 1));
    // Over the default six frames blue climbs from 64 to 144.
    rgb[2] = static_cast<uint8_t>(64 + 16 * k);
}

int64_t MovieWriter::KindSampleCount(const MovieKind& kind) {
    // Multiplied before dividing, in 64 bits, so only the final result is cut to whole samples:
    // 48000 * 6 / 24 = 12000, while 44100 * 5 / 24 = 9187.5 gives 9187.
    return int64_t{kind.mSampleRate} * kind.mFrames / kind.mFramesPerSecond;
}

float MovieWriter::KindSample(const MovieKind& kind, int32_t channel, int64_t i) {
    // The channel offset is a time, so it shifts both tones: a quarter period of the 440 Hz one,
    // and the same fraction of a second for the 1230 Hz one.
    const double t = static_cast<double>(i) / kind.mSampleRate + channel * 0.25 / 440.0;
    // Two sines divided by 3 stay within two thirds of full scale, so StoreSample does not have to
    // clamp them.
    return static_cast<float>((std::sin(2.0 * M_PI * 440.0 * t) + std::sin(2.0 * M_PI * 1230.0 * t)) / 3.0);
}

std::string MovieWriter::WriteMovie(const MovieKind& kind, const std::string& path) {
    MovieOutput output;
    std::string failure = output.Begin(kind.mMuxer.c_str(), path);
    if (failure.empty()) {
        // The encoders come before Open, whose header lists their streams.
        failure = AddKindStreams(output, kind);
    }
    if (failure.empty()) {
        failure = output.Open(path);
    }
    return failure.empty() ? EncodeKind(output, kind) : failure;
}

std::string MovieWriter::WritePlaylist(const MovieKind& kind, const std::string& folder,
                                       const std::string& playlist) {
    const std::string path = folder + "/" + playlist;
    MovieOutput output;
    // The muxer is fixed to hls here, whatever container the kind names.
    std::string failure = output.Begin("hls", path);
    if (failure.empty()) {
        failure = AddKindStreams(output, kind);
    }
    if (!failure.empty()) {
        return failure;
    }
    // The segments break at key frames, which MakeVideoEncoder spaces by half of mFramesPerSecond.
    SetPlaylistOptions(output, folder);
    if (avformat_write_header(output.mpFormat, nullptr) < 0) {
        return "cannot write the header of " + path;
    }
    return EncodeKind(output, kind);
}
