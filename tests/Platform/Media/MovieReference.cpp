/*
 * Decodes a whole movie with the FFmpeg libraries into one MovieRead: RGBA pictures, a time for
 * each decoded picture, and stereo float sound at 48 kHz. The reader opens the file and a decoder
 * per stream, then sends each packet through Decode and each decoded frame through Filter, which
 * builds that stream's graph on first use and appends what comes out. After the last packet a null
 * packet drains the decoders, and a null frame then drains the graphs. The first step that fails
 * writes its reason into the result and ends the read.
 */
#include "MovieReference.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <memory>

namespace {

// Lets one unique_ptr alias own each of these library types. The library's free functions take the
// address of a pointer and null it; here that is the by-value parameter, so the owner's own
// pointer is untouched.
struct MovieReferenceFreer {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
template <typename T>
using MovieReferenceOwned = std::unique_ptr<T, MovieReferenceFreer>;

// One stream's decoder and the graph its frames go through, made at its first frame (the graph
// needs the frame's size and format).
struct MovieReferenceStream {
    // Stays -1 when no stream was chosen, so no packet's stream_index can match it.
    int mIndex = -1;
    MovieReferenceOwned<AVCodecContext> mpCodec;
    MovieReferenceOwned<AVFilterGraph> mpGraph;
    // Both contexts belong to mpGraph and die with it, so they are never freed on their own. A
    // null mpSource also tells Decode that no frame ever reached this stream.
    AVFilterContext* mpSource = nullptr;
    AVFilterContext* mpSink = nullptr;
};

// On failure mIndex says why: -1 means no usable stream was found, while an index of 0 or more
// means the stream was chosen but its decoder could not be set up. Read relies on this to tell a
// silent movie from broken sound.
bool MovieReferenceOpenDecoder(AVFormatContext* format, AVMediaType type, int related,
                               MovieReferenceStream* stream) {
    const AVCodec* codec = nullptr;
    // A related index makes the search prefer a stream of the same program, so the sound goes with
    // the chosen video; -1 means no preference.
    stream->mIndex = av_find_best_stream(format, type, -1, related, &codec, 0);
    if (stream->mIndex < 0 || codec == nullptr) {
        stream->mIndex = -1;
        return false;
    }
    stream->mpCodec.reset(avcodec_alloc_context3(codec));
    return stream->mpCodec != nullptr &&
           avcodec_parameters_to_context(stream->mpCodec.get(), format->streams[stream->mIndex]->codecpar) >=
               0 &&
           avcodec_open2(stream->mpCodec.get(), codec, nullptr) >= 0;
}

// source -> filter (with its arguments) -> sink, as the command-line tool chains an output's
// format filter; the conversion between them is the one the graph inserts itself.
bool MovieReferenceMakeGraph(MovieReferenceStream* stream, const char* source, const std::string& sourceArgs,
                             const char* filter, const char* filterArgs, const char* sink) {
    stream->mpGraph.reset(avfilter_graph_alloc());
    if (stream->mpGraph == nullptr) {
        return false;
    }
    // The options string must come from the library's allocator because the graph frees it. It is
    // set before the graph is configured, since that is when the scalers are inserted.
    AVFilterGraph* graph = stream->mpGraph.get();
    // The command-line tool's scaler flags for the filters it inserts.
    graph->scale_sws_opts = av_strdup("flags=bicubic");
    AVFilterContext* middle = nullptr;
    // The chain stops at the first failing call. Configuring comes last because it needs the
    // finished links to negotiate formats and insert conversions.
    return avfilter_graph_create_filter(&stream->mpSource, avfilter_get_by_name(source), "in",
                                        sourceArgs.c_str(), nullptr, graph) >= 0 &&
           avfilter_graph_create_filter(&middle, avfilter_get_by_name(filter), "format", filterArgs, nullptr,
                                        graph) >= 0 &&
           avfilter_graph_create_filter(&stream->mpSink, avfilter_get_by_name(sink), "out", nullptr, nullptr,
                                        graph) >= 0 &&
           avfilter_link(stream->mpSource, 0, middle, 0) >= 0 &&
           avfilter_link(middle, 0, stream->mpSink, 0) >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
}

class MovieReferenceReader {
public:
    // The result is borrowed and must outlive the reader.
    explicit MovieReferenceReader(MovieRead* out) : mpOut(out) {}

    bool Read(const std::string& path) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
            return Fail("cannot open " + path);
        }
        // Ownership is taken only after a successful open, as a failed open frees the context
        // itself; raw remains a plain alias.
        mpFormat.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0 ||
            !MovieReferenceOpenDecoder(raw, AVMEDIA_TYPE_VIDEO, -1, &mVideo)) {
            return Fail("no video in " + path);
        }
        // A movie may be silent; one whose sound does not decode here fails.
        if (!MovieReferenceOpenDecoder(raw, AVMEDIA_TYPE_AUDIO, mVideo.mIndex, &mAudio) &&
            mAudio.mIndex >= 0) {
            return Fail("the sound of " + path + " does not decode");
        }
        mpFrame.reset(av_frame_alloc());
        mpFiltered.reset(av_frame_alloc());
        MovieReferenceOwned<AVPacket> packet(av_packet_alloc());
        while (av_read_frame(raw, packet.get()) >= 0) {
            // Packets of other streams, such as subtitles or a second sound track, are skipped and
            // count as success.
            const bool ok = packet->stream_index == mVideo.mIndex   ? Decode(mVideo, packet.get())
                            : packet->stream_index == mAudio.mIndex ? Decode(mAudio, packet.get())
                                                                    : true;
            // The packet is reused, so its data is released on every pass, before a failure can
            // return.
            av_packet_unref(packet.get());
            if (!ok) {
                return false;
            }
        }
        return Decode(mVideo, nullptr) && (mAudio.mIndex < 0 || Decode(mAudio, nullptr));
    }

private:
    bool Fail(const std::string& why) {
        mpOut->mFailure = why;
        return false;
    }

    // Sends packet (null: the end) and filters every frame it gives; at the end, flushes the
    // graph too.
    bool Decode(MovieReferenceStream& stream, const AVPacket* packet) {
        // Only a failed drain ends the read; a data packet the decoder rejects is passed over. The
        // loop below empties the decoder after every send, so it is ready for the next packet.
        if (avcodec_send_packet(stream.mpCodec.get(), packet) < 0 && packet == nullptr) {
            return Fail("the decoder does not drain");
        }
        while (avcodec_receive_frame(stream.mpCodec.get(), mpFrame.get()) == 0) {
            const bool ok = Filter(stream, mpFrame.get());
            av_frame_unref(mpFrame.get());
            if (!ok) {
                return false;
            }
        }
        // The graph is flushed only at the end, and only if it was built: a stream that gave no
        // frame has nothing to flush.
        return packet != nullptr || stream.mpSource == nullptr || Filter(stream, nullptr);
    }

    // A null frame marks the end of the stream and makes the graph give up whatever it still
    // holds.
    bool Filter(MovieReferenceStream& stream, AVFrame* frame) {
        if (stream.mpGraph == nullptr && !MakeGraph(stream, frame)) {
            return Fail("the reference graph cannot be made");
        }
        if (frame != nullptr && &stream == &mVideo) {
            // Times are seconds from the movie's start. For example, stamp 126000 in a 1/90000
            // time base is 1.4 s; with a start_time of 1,400,000 microseconds the stored time is
            // 0.
            int64_t stamp = frame->best_effort_timestamp;
            stamp = stamp == AV_NOPTS_VALUE ? frame->pts : stamp;
            double seconds =
                stamp == AV_NOPTS_VALUE
                    ? 0.0
                    : static_cast<double>(stamp) * av_q2d(mpFormat->streams[mVideo.mIndex]->time_base);
            if (mpFormat->start_time != AV_NOPTS_VALUE) {
                seconds -= static_cast<double>(mpFormat->start_time) / AV_TIME_BASE;
            }
            mpOut->mTimes.push_back(seconds);
        }
        // Keeping the reference leaves the frame with the caller, and Decode unreferences it
        // afterwards.
        if (av_buffersrc_add_frame_flags(stream.mpSource, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
            return Fail("the reference graph refused a frame");
        }
        while (av_buffersink_get_frame(stream.mpSink, mpFiltered.get()) >= 0) {
            const AVFrame* out = mpFiltered.get();
            if (&stream == &mVideo) {
                std::vector<uint8_t> picture(static_cast<size_t>(mpOut->mWidth) * mpOut->mHeight * 4);
                // Rows are copied one by one because linesize may include padding: a 320-pixel row
                // is 1280 bytes, but the next may start further on. The stored picture is tightly
                // packed.
                for (int32_t y = 0; y < mpOut->mHeight; ++y) {
                    std::memcpy(picture.data() + static_cast<size_t>(y) * mpOut->mWidth * 4,
                                out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0],
                                static_cast<size_t>(mpOut->mWidth) * 4);
                }
                mpOut->mPictures.push_back(std::move(picture));
            } else {
                // The samples are interleaved and nb_samples counts one channel, so 1024 samples
                // append 2048 floats.
                const auto* samples = reinterpret_cast<const float*>(out->data[0]);
                mpOut->mSound.insert(mpOut->mSound.end(), samples, samples + out->nb_samples * 2);
            }
            av_frame_unref(mpFiltered.get());
        }
        return true;
    }

    // The source filter is described from the stream's first decoded frame, so a null frame cannot
    // build a graph.
    bool MakeGraph(MovieReferenceStream& stream, const AVFrame* frame) {
        if (frame == nullptr) {
            return false;
        }
        const AVRational base = mpFormat->streams[stream.mIndex]->time_base;
        if (&stream == &mVideo) {
            // This size also fixes the length of every stored picture.
            mpOut->mWidth = frame->width;
            mpOut->mHeight = frame->height;
            const std::string args =
                "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                ":pix_fmt=" + std::to_string(frame->format) + ":time_base=" + std::to_string(base.num) + "/" +
                std::to_string(base.den) + ":pixel_aspect=1/1";
            return MovieReferenceMakeGraph(&stream, "buffer", args, "format", "pix_fmts=rgba", "buffersink");
        }
        char layout[128] = {};
        // Writes the layout in the text form the source filter parses, such as "mono" or "stereo".
        av_channel_layout_describe(&frame->ch_layout, layout, sizeof(layout));
        const std::string args = "time_base=" + std::to_string(base.num) + "/" + std::to_string(base.den) +
                                 ":sample_rate=" + std::to_string(frame->sample_rate) +
                                 ":sample_fmt=" + std::to_string(frame->format) + ":channel_layout=" + layout;
        return MovieReferenceMakeGraph(&stream, "abuffer", args, "aformat",
                                       "sample_fmts=flt:sample_rates=48000:channel_layouts=stereo",
                                       "abuffersink");
    }

    MovieRead* mpOut;
    MovieReferenceOwned<AVFormatContext> mpFormat;
    MovieReferenceStream mVideo;
    MovieReferenceStream mAudio;
    MovieReferenceOwned<AVFrame> mpFrame;
    MovieReferenceOwned<AVFrame> mpFiltered;
};

} // namespace

// A failure is reported through mFailure, and the result may then still hold the pictures and
// sound gathered before it, so callers check mFailure first.
MovieRead MovieReference::Read(const std::string& path) {
    MovieRead out;
    MovieReferenceReader reader(&out);
    if (!reader.Read(path) && out.mFailure.empty()) {
        out.mFailure = "reading " + path + " failed";
    }
    // Times are stored as frames enter the graph and pictures as they leave it, so equal counts
    // are what lets index i in one list match index i in the other. An earlier failure keeps its
    // own message.
    if (out.mFailure.empty() && out.mTimes.size() != out.mPictures.size()) {
        out.mFailure = "the reference graph gave " + std::to_string(out.mPictures.size()) + " pictures for " +
                       std::to_string(out.mTimes.size()) + " frames";
    }
    return out;
}
