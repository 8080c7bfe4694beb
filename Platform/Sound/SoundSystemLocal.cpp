/*
 * Mixes voices into stereo float blocks and feeds them to an output device, while a second thread
 * opens sounds and reads streams ahead. Playing a sound claims a channel slot; the mixer pulls its
 * source frames, resamples them, applies gains and adds them to a group's submix or the output,
 * with a share going to the reverb. Control calls, mixer and callback queue share state under one
 * recursive system lock; the open queue and the list of stream feeds have a file lock, and rings
 * guarded by atomics carry samples between threads. With a device open, a mix thread keeps a ring
 * full for its pull; without one, Render mixes in the caller's thread. Callbacks are queued while
 * the lock is held and run later from Update, outside it. Init comes before other use, and Release
 * joins the threads before it frees what they read.
 */
#include "SoundSystemLocal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using SoundCore::Result;

namespace {

// Room reserved in both callback vectors. Update swaps the two, so each must have it: a smaller
// capacity on either side would become the limit Push works to after the next swap.
constexpr uint32_t kSoundPendingCapacity = 1024;
// The read hook takes a 32-bit count, so long reads are cut into pieces of at most this many
// bytes. A file of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB.
constexpr uint32_t kSoundReadChunk = 1u << 20;
// The output ring's length in blocks. It is a whole number of blocks so that a block written from
// a block boundary never straddles the ring's end, which the first fill in Update relies on.
constexpr uint32_t kSoundRingBlocks = 4;

// Zeroed pool memory for count floats, or null when the pool has no room. The buffers thus start
// as silence; callers test for null and give the block back with SoundMemory::Free.
float* AllocFloats(uint64_t count) {
    float* p = static_cast<float*>(SoundMemory::Alloc(count * sizeof(float)));
    if (p != nullptr) {
        std::memset(p, 0, static_cast<size_t>(count * sizeof(float)));
    }
    return p;
}

float Length3(const SoundCore::Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A file open through the hooks as a decoder's byte source (streams). The position is ours;
// each read seeks the hook first.
class SoundHookSource final : public SoundByteSource {
public:
    // The source borrows the handle and never closes it. Whoever opened the file closes it, after
    // the source and any decoder on top of it have had their last use.
    SoundHookSource(const SoundCore::FileHooks& hooks, void* handle, uint64_t size)
        : mHooks(hooks), mpHandle(handle), mSize(size) {}
    // Gives as many bytes as it can and reports the number. Zero means the end, a failed seek or a
    // failed first read; a failure later on still hands back the bytes that came before it.
    uint64_t Read(void* buffer, uint64_t count) override {
        uint64_t done = 0;
        if (mPosition >= mSize) {
            return 0;
        }
        // Clipped to what is left of the file. The test above has made sure that mPosition is
        // below mSize, so the subtraction cannot wrap.
        count = std::min(count, mSize - mPosition);
        if (mHooks.mSeek != nullptr && mHooks.mSeek(mpHandle, mPosition, mHooks.mpUser) != Result::Ok) {
            return 0;
        }
        while (done < count) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count - done, kSoundReadChunk));
            uint32_t got = 0;
            const Result result =
                mHooks.mRead(mpHandle, static_cast<uint8_t*>(buffer) + done, want, &got, mHooks.mpUser);
            // The hook's own count is capped at what was asked for, so done cannot pass count and
            // the next write stays inside the buffer.
            done += std::min(got, want);
            // A hook that reports Ok with no bytes would otherwise keep this loop going for good.
            if (result != Result::Ok || got == 0) {
                break;
            }
        }
        // Moves on by what was delivered, not by what was asked, so that the next read starts at
        // the first byte still missing.
        mPosition += done;
        return done;
    }
    // Only the position kept here moves; the file itself is sought at the next Read. A position
    // equal to the size is allowed, and a read from there gives 0.
    bool Seek(uint64_t position) override {
        if (position > mSize) {
            return false;
        }
        mPosition = position;
        return true;
    }
    uint64_t Tell() const override { return mPosition; }
    uint64_t Size() const override { return mSize; }

private:
    // A copy of the hooks, so that a file stays with the set it was opened with even if
    // SetFileSystem installs another one meanwhile.
    SoundCore::FileHooks mHooks;
    void* mpHandle;
    uint64_t mSize;
    uint64_t mPosition = 0;
};

// Four floats (two stereo frames) as one register: the mixer's per-frame loops go through
// these so that they run on vector units at any optimisation level. Each lane computes what
// one scalar step would, in the same order.
using SoundFloat4 = float __attribute__((vector_size(16)));

// Goes through memcpy because p may have any float alignment: frames start at any index within a
// block. A cast to the vector type would promise 16-byte alignment.
SoundFloat4 Load4(const float* p) {
    SoundFloat4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void Store4(float* p, SoundFloat4 v) {
    std::memcpy(p, &v, sizeof(v));
}

// Mono frames from[0, count) to stereo frames to[0, count), the sample in both sides.
void MonoToStereo(float* __restrict to, const float* __restrict from, uint32_t count) {
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        // Lanes a b c d become a a b b and c c d d. Up to three frames are left over for the plain
        // loop below.
        const SoundFloat4 v = Load4(from + k);
        Store4(to + k * 2, __builtin_shufflevector(v, v, 0, 0, 1, 1));
        Store4(to + k * 2 + 4, __builtin_shufflevector(v, v, 2, 2, 3, 3));
    }
    for (; k < count; ++k) {
        to[k * 2] = to[k * 2 + 1] = from[k];
    }
}

// out += in * (gl, gr) over stereo frames [begin, end).
void MixConstantGain(float* __restrict out, const float* __restrict in, uint32_t begin, uint32_t end,
                     float gl, float gr) {
    // The lanes hold two interleaved frames: left, right, left, right.
    const SoundFloat4 g = {gl, gr, gl, gr};
    uint32_t i = begin;
    for (; i + 2 <= end; i += 2) {
        Store4(out + i * 2, Load4(out + i * 2) + Load4(in + i * 2) * g);
    }
    // Runs at most once, for the last frame of an odd count. It multiplies and adds as one lane
    // does, so a frame's value doesn't depend on which loop took it.
    for (; i < end; ++i) {
        out[i * 2] += in[i * 2] * gl;
        out[i * 2 + 1] += in[i * 2 + 1] * gr;
    }
}

// out += in * (gl, gr) and send += in * (sl, sr) over stereo frames [begin, end) in one pass:
// steady gains, the send's folded into one factor per side.
void MixConstantGainAndSend(float* __restrict out, float* __restrict send, const float* __restrict in,
                            uint32_t begin, uint32_t end, const float* g, const float* sg) {
    const SoundFloat4 g4 = {g[0], g[1], g[0], g[1]};
    const SoundFloat4 s4 = {sg[0], sg[1], sg[0], sg[1]};
    uint32_t i = begin;
    for (; i + 2 <= end; i += 2) {
        // The input is loaded once and used for both buses. The three buffers must not overlap, as
        // the restrict qualifiers promise.
        const SoundFloat4 v = Load4(in + i * 2);
        Store4(out + i * 2, Load4(out + i * 2) + v * g4);
        Store4(send + i * 2, Load4(send + i * 2) + v * s4);
    }
    for (; i < end; ++i) {
        out[i * 2] += in[i * 2] * g[0];
        out[i * 2 + 1] += in[i * 2 + 1] * g[1];
        send[i * 2] += in[i * 2] * sg[0];
        send[i * 2 + 1] += in[i * 2 + 1] * sg[1];
    }
}

// out += in * (g + d * (i + 1)) over stereo frames [begin, end): a gain ramp per side.
void MixRampedGain(float* __restrict out, const float* __restrict in, uint32_t begin, uint32_t end,
                   const float* g, const float* d) {
    const SoundFloat4 g4 = {g[0], g[1], g[0], g[1]};
    const SoundFloat4 d4 = {d[0], d[1], d[0], d[1]};
    uint32_t i = begin;
    for (; i + 2 <= end; i += 2) {
        // Frame i gets i + 1 steps, so the block's last frame lands on the target. From 0 to 1
        // over 4 frames, d is 0.25 and the gains are 0.25, 0.5, 0.75 and 1. The index counts from
        // the block's start, not from begin: a voice that enters at frame 2 starts at 0.75.
        const float k0 = static_cast<float>(i + 1), k1 = static_cast<float>(i + 2);
        const SoundFloat4 k = {k0, k0, k1, k1};
        Store4(out + i * 2, Load4(out + i * 2) + Load4(in + i * 2) * (g4 + d4 * k));
    }
    for (; i < end; ++i) {
        const float k = static_cast<float>(i + 1);
        out[i * 2] += in[i * 2] * (g[0] + d[0] * k);
        out[i * 2 + 1] += in[i * 2 + 1] * (g[1] + d[1] * k);
    }
}

// send += in * (g + d * (i + 1)) * (s + ds * (i + 1)) over [begin, end): the reverb send,
// the channel's gain ramp times the send's.
void MixSend(float* __restrict send, const float* __restrict in, uint32_t begin, uint32_t end, const float* g,
             const float* d, float s, float ds) {
    const SoundFloat4 g4 = {g[0], g[1], g[0], g[1]};
    const SoundFloat4 d4 = {d[0], d[1], d[0], d[1]};
    uint32_t i = begin;
    for (; i + 2 <= end; i += 2) {
        const float k0 = static_cast<float>(i + 1), k1 = static_cast<float>(i + 2);
        const SoundFloat4 k = {k0, k0, k1, k1};
        // The send level ramps on the same index as the channel's gain, so both reach their
        // targets on the block's last frame. The product of two ramps is not itself a straight
        // line, which is why the factors are worked out per frame here.
        const SoundFloat4 sk = s + ds * k;
        Store4(send + i * 2, Load4(send + i * 2) + Load4(in + i * 2) * (g4 + d4 * k) * sk);
    }
    for (; i < end; ++i) {
        const float k = static_cast<float>(i + 1);
        const float sk = s + ds * k;
        send[i * 2] += in[i * 2] * (g[0] + d[0] * k) * sk;
        send[i * 2 + 1] += in[i * 2 + 1] * (g[1] + d[1] * k) * sk;
    }
}

// Where resampled frames go. StereoBlockSink writes them into a block of stereo frames (the
// scratch block, which effects and gains then process). MonoMixSink takes a mono source's
// frames (both sides the one sample) and mixes them at once into the output block and the
// reverb send with steady gains: the same products and sums, in the same order, as writing
// them to the scratch block and mixing that (MixConstantGain, MixConstantGainAndSend), without
// the round trip through memory.
struct StereoBlockSink {
    // Frames are overwritten, not added to. Those a run doesn't reach keep what the previous voice
    // left there until MixChannel clears them.
    float* __restrict mpOut;
    // Stereo frame f is (l, r).
    void Put2(uint32_t f, float l, float r) {
        mpOut[f * 2] = l;
        mpOut[f * 2 + 1] = r;
    }
    // Mono frames f to f + 3 are v's lanes.
    void Put4Mono(uint32_t f, SoundFloat4 v) {
        Store4(mpOut + f * 2, __builtin_shufflevector(v, v, 0, 0, 1, 1));
        Store4(mpOut + f * 2 + 4, __builtin_shufflevector(v, v, 2, 2, 3, 3));
    }
};

struct MonoMixSink {
    // Holds what other voices have mixed already, so each frame is added to it. A frame put twice
    // would be heard twice.
    float* __restrict mpOut;
    float* __restrict mpSend; // null: no send
    // Fixed for the whole block: this sink has no ramp, so MixChannel picks it only when the gains
    // are steady.
    float mGain[2];
    // Channel gain times send level, multiplied once beforehand, so that the send costs one
    // product per sample.
    float mSendGain[2];
    void Put2(uint32_t f, float l, float r) {
        mpOut[f * 2] += l * mGain[0];
        mpOut[f * 2 + 1] += r * mGain[1];
        if (mpSend != nullptr) {
            mpSend[f * 2] += l * mSendGain[0];
            mpSend[f * 2 + 1] += r * mSendGain[1];
        }
    }
    void Put4Mono(uint32_t f, SoundFloat4 v) {
        const SoundFloat4 g4 = {mGain[0], mGain[1], mGain[0], mGain[1]};
        const SoundFloat4 v01 = __builtin_shufflevector(v, v, 0, 0, 1, 1);
        const SoundFloat4 v23 = __builtin_shufflevector(v, v, 2, 2, 3, 3);
        // Frames f and f + 1 fill the first four floats, f + 2 and f + 3 the next four. The mono
        // sample sits in both lanes of its frame, so the gains alone place it left or right.
        Store4(mpOut + f * 2, Load4(mpOut + f * 2) + v01 * g4);
        Store4(mpOut + f * 2 + 4, Load4(mpOut + f * 2 + 4) + v23 * g4);
        if (mpSend != nullptr) {
            const SoundFloat4 s4 = {mSendGain[0], mSendGain[1], mSendGain[0], mSendGain[1]};
            Store4(mpSend + f * 2, Load4(mpSend + f * 2) + v01 * s4);
            Store4(mpSend + f * 2 + 4, Load4(mpSend + f * 2 + 4) + v23 * s4);
        }
    }
};

#if defined(__x86_64__)
// Where the processor has AVX2: eight frames of a mono source at a time, resampled and mixed as
// MonoMixSink does, each lane computing exactly what the four-frame loop below computes for
// its frame (no fused multiply-add: the target names AVX2 alone). Frames j to m of the run
// starting at output frame i; returns the first frame left for the narrower loops.
__attribute__((target("avx2"))) uint32_t MonoMixRunAvx2(MonoMixSink& sink, uint32_t i, uint32_t j, uint32_t m,
                                                        double start, double step, const float* base) {
    // The caller must have brought j to a frame whose source position is 2 or more, since the
    // reads below go to the decode buffer alone and never to A or B.
    const __m256d startV = _mm256_set1_pd(start);
    const __m256d stepV = _mm256_set1_pd(step);
    // The set intrinsics take the highest lane first, so lane 0 holds 0.0 here and lane 3 holds
    // 3.0.
    const __m256d lane0123 = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d lane4567 = _mm256_set_pd(7.0, 6.0, 5.0, 4.0);
    // base points at source frame 2, the one after B, so a source frame number becomes an index by
    // taking 2 off.
    const __m256i two = _mm256_set1_epi32(2);
    // Repeats samples 0 to 3 as 0 0 1 1 2 2 3 3, again written from the highest lane down.
    // highPairs does the same with samples 4 to 7.
    const __m256i lowPairs = _mm256_set_epi32(3, 3, 2, 2, 1, 1, 0, 0);
    const __m256i highPairs = _mm256_set_epi32(7, 7, 6, 6, 5, 5, 4, 4);
    const __m256 gain = _mm256_set_ps(sink.mGain[1], sink.mGain[0], sink.mGain[1], sink.mGain[0],
                                      sink.mGain[1], sink.mGain[0], sink.mGain[1], sink.mGain[0]);
    const __m256 sendGain =
        _mm256_set_ps(sink.mSendGain[1], sink.mSendGain[0], sink.mSendGain[1], sink.mSendGain[0],
                      sink.mSendGain[1], sink.mSendGain[0], sink.mSendGain[1], sink.mSendGain[0]);
    float* __restrict out = sink.mpOut;
    float* __restrict send = sink.mpSend;
    for (; j + 8 <= m; j += 8) {
        const __m256d at = _mm256_set1_pd(static_cast<double>(j));
        // Positions stay in double: a float would lose the fraction's low bits as the whole part
        // grows. Four doubles fill a register, so eight frames take two.
        const __m256d x0 = _mm256_add_pd(startV, _mm256_mul_pd(stepV, _mm256_add_pd(at, lane0123)));
        const __m256d x1 = _mm256_add_pd(startV, _mm256_mul_pd(stepV, _mm256_add_pd(at, lane4567)));
        // Truncation towards zero equals floor here because positions are never negative: the
        // fraction starts at 0 or more and the step is at least 0.
        const __m128i whole0 = _mm256_cvttpd_epi32(x0);
        const __m128i whole1 = _mm256_cvttpd_epi32(x1);
        const __m128 t0 = _mm256_cvtpd_ps(_mm256_sub_pd(x0, _mm256_cvtepi32_pd(whole0)));
        const __m128 t1 = _mm256_cvtpd_ps(_mm256_sub_pd(x1, _mm256_cvtepi32_pd(whole1)));
        const __m256i index = _mm256_sub_epi32(_mm256_set_m128i(whole1, whole0), two);
        const __m256 t = _mm256_set_m128(t1, t0);
        // The scale of 4 is the size of a float in bytes. One index fetches frame floor(x) from
        // base and its right-hand neighbour from base + 1.
        const __m256 a = _mm256_i32gather_ps(base, index, 4);
        const __m256 b = _mm256_i32gather_ps(base + 1, index, 4);
        // Multiply and add are kept as two roundings, like the narrower loops, so that the same
        // sound mixes to the same samples on processors with and without AVX2.
        const __m256 v = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
        const __m256 low = _mm256_permutevar8x32_ps(v, lowPairs);
        const __m256 high = _mm256_permutevar8x32_ps(v, highPairs);
        // Widened to 64 bits before doubling, since each frame takes two floats.
        float* o = out + uint64_t(i + j) * 2;
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(low, gain)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(high, gain)));
        if (send != nullptr) {
            float* r = send + uint64_t(i + j) * 2;
            _mm256_storeu_ps(r, _mm256_add_ps(_mm256_loadu_ps(r), _mm256_mul_ps(low, sendGain)));
            _mm256_storeu_ps(r + 8, _mm256_add_ps(_mm256_loadu_ps(r + 8), _mm256_mul_ps(high, sendGain)));
        }
    }
    // Fewer than eight frames remain before m; the caller's loops go on from this j.
    return j;
}

// The processor is asked once and the answer kept in a static, since the test comes up once per
// resampling run.
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// A frame of more than two channels (in the layout's order) folded to stereo by position.
void FoldToStereo(const SoundChannelLayout& layout, const float* frame, float* stereo) {
    // A plain weighted sum, neither scaled nor clipped, so loud channels may add up beyond 1. The
    // frame is read in full before stereo is written.
    float l = 0.0f;
    float r = 0.0f;
    for (uint32_t c = 0; c < layout.mCount; ++c) {
        l += frame[c] * layout.mFold[c][0];
        r += frame[c] * layout.mFold[c][1];
    }
    stereo[0] = l;
    stereo[1] = r;
}

// Linear resampling of a 1- or 2-channel source from a decode buffer into stereo frames
// [i, frames) of sink, for as long as every source frame it needs is already in the buffer.
// Counting A as source frame 0, B as 1 and buffer frame next + s - 2 as s, output frame i + j
// lies at x = fraction + step * j and interpolates source frames floor(x) and floor(x) + 1.
// Positions come from the run's start rather than by adding step frame by frame, so that the
// frames do not wait on each other; they differ from stepping only in a double's last bits.
// The run stops where the frame after B would need a refill, leaving A, B, next and the
// fraction as stepping one frame at a time would. Returns the first frame not produced.
template <typename Sink>
uint32_t ResampleRun(Sink& out, uint32_t i, uint32_t frames, const float* __restrict buffer,
                     uint32_t channels, uint32_t count, uint32_t* next, double* fraction, double step,
                     float* a0, float* a1, float* b0, float* b1) {
    // Needs *next to be no greater than count, or this would wrap. It may be 0, in which case the
    // run can only use A and B.
    const uint32_t avail = count - *next; // buffer frames after B
    const double start = *fraction;
    // The number of output frames in this run: all that are left, unless the source frames give
    // out sooner.
    uint32_t m = frames - i;
    if (step > 0.0) {
        // The run may end where the new B is the buffer's last frame: floor(x_m) <= avail.
        const double fit = (static_cast<double>(avail) + 1.0 - start) / step;
        if (fit < static_cast<double>(m)) {
            // Converted only when it is below m, so the value is known to fit in 32 bits even for
            // a tiny step.
            m = static_cast<uint32_t>(fit);
        }
        // Steps back when the quotient lands exactly on the limit or was rounded up. With 3 frames
        // after B, fraction 0 and step 1, fit is 4, but x_4 = 4 exceeds 3, so m drops to 3. At m =
        // 0 the run produces nothing and leaves the state as it was.
        while (m > 0 && static_cast<uint64_t>(start + step * static_cast<double>(m)) > avail) {
            --m;
        }
    }
    // The offset of the right-hand sample in a frame: 1 for stereo, 0 for mono, where both sides
    // then read the same sample.
    const uint32_t right = channels - 1;
    const uint32_t first = *next;
    // Copies, because the closing step writes through a0 to b1 while it may still read the old B:
    // when the run moves on by one source frame, the old B becomes the new A.
    const float A0 = *a0, A1 = *a1, B0 = *b0, B1 = *b1;
    auto source = [&](uint32_t s, float* l, float* r) {
        if (s == 0) {
            *l = A0;
            *r = A1;
        } else if (s == 1) {
            *l = B0;
            *r = B1;
        } else {
            const float* f = buffer + uint64_t(first + s - 2) * channels;
            *l = f[0];
            *r = f[right];
        }
    };
    uint32_t j = 0;
    // The first frames still read A or B.
    for (; j < m; ++j) {
        const double x = start + step * static_cast<double>(j);
        const uint32_t s = static_cast<uint32_t>(x);
        // Positions never go down, so once one frame no longer needs A or B, none of the later
        // ones does.
        if (s >= 2) {
            break;
        }
        const float t = static_cast<float>(x - static_cast<double>(s));
        float l0, r0, l1, r1;
        source(s, &l0, &r0);
        source(s + 1, &l1, &r1);
        out.Put2(i + j, l0 + (l1 - l0) * t, r0 + (r1 - r0) * t);
    }
    // The rest read the buffer only: no branch per frame.
    const float* base = buffer + uint64_t(first) * channels;
    if (channels == 1) {
        // Both sides are the one sample: interpolate it once. Four frames at a time, their
        // positions, fractions and samples on vector registers (the same arithmetic per lane).
        using Double2 = double __attribute__((vector_size(16)));
        using Int2 = int32_t __attribute__((vector_size(8)));
        using Float2 = float __attribute__((vector_size(8)));
        const Double2 lane01 = {0.0, 1.0};
        const Double2 lane23 = {2.0, 3.0};
#if defined(__x86_64__)
        // Only the sink that mixes at once has an AVX2 version; writing to the scratch block goes
        // through the four-frame loop. Whatever j it returns, the loops below finish the run.
        if constexpr (std::is_same_v<Sink, MonoMixSink>) {
            if (HasAvx2()) {
                j = MonoMixRunAvx2(out, i, j, m, start, step, base);
            }
        }
#endif
        for (; j + 4 <= m; j += 4) {
            const double at = static_cast<double>(j);
            // Each lane works out start + step * (j + lane), just as the one-frame loop does.
            // Adding the lane number to j is exact in a double, so the results agree.
            const Double2 x01 = start + step * (at + lane01);
            const Double2 x23 = start + step * (at + lane23);
            // Converting to integers drops the fraction, which is a floor for positions of 0 or
            // more. The fraction left over is the weight of the right-hand neighbour.
            const Int2 whole01 = __builtin_convertvector(x01, Int2);
            const Int2 whole23 = __builtin_convertvector(x23, Int2);
            const Float2 t01 =
                __builtin_convertvector(x01 - __builtin_convertvector(whole01, Double2), Float2);
            const Float2 t23 =
                __builtin_convertvector(x23 - __builtin_convertvector(whole23, Double2), Float2);
            const SoundFloat4 t = __builtin_shufflevector(t01, t23, 0, 1, 2, 3);
            // The lanes' source frames need not be adjacent (at step 1.5 they are 0, 1, 3 and 4
            // frames on from a whole position), so each gets its own pointer.
            const float* f0 = base + (whole01[0] - 2);
            const float* f1 = base + (whole01[1] - 2);
            const float* f2 = base + (whole23[0] - 2);
            const float* f3 = base + (whole23[1] - 2);
            const SoundFloat4 a = {f0[0], f1[0], f2[0], f3[0]};
            const SoundFloat4 b = {f0[1], f1[1], f2[1], f3[1]};
            out.Put4Mono(i + j, a + (b - a) * t);
        }
        // The last one to three frames, one at a time; a mono source always leaves here with j
        // equal to m.
        for (; j < m; ++j) {
            const double x = start + step * static_cast<double>(j);
            const uint32_t s = static_cast<uint32_t>(x);
            const float t = static_cast<float>(x - static_cast<double>(s));
            const float* f = base + (s - 2);
            const float v = f[0] + (f[1] - f[0]) * t;
            out.Put2(i + j, v, v);
        }
    }
    // Only stereo sources still have frames left here. Then f[0] and f[1] are one frame's sides
    // and f[2] and f[3] the next frame's.
    for (; j < m; ++j) {
        const double x = start + step * static_cast<double>(j);
        const uint32_t s = static_cast<uint32_t>(x);
        const float t = static_cast<float>(x - static_cast<double>(s));
        const float* f = base + uint64_t(s - 2) * channels;
        const float l0 = f[0], r0 = f[right], l1 = f[channels], r1 = f[channels + right];
        out.Put2(i + j, l0 + (l1 - l0) * t, r0 + (r1 - r0) * t);
    }
    // The position of the first frame not produced. Its whole part is how many source frames A
    // moves on, its fraction the place between the new A and B.
    const double x = start + step * static_cast<double>(m);
    const uint32_t w = static_cast<uint32_t>(x);
    *fraction = x - static_cast<double>(w);
    // With w = 0 the next frame still lies between the same A and B, so neither they nor the read
    // point change.
    if (w > 0) {
        // B becomes source frame w + 1, which is buffer frame first + w - 1, so the frame after it
        // is first + w: the invariant that next follows B holds again.
        source(w, a0, a1);
        source(w + 1, b0, b1);
        *next = first + w;
    }
    return i + m;
}

// Two bytes a sample for 16-bit PCM, four for float. CreateUserStream lets no other format in, so
// the second case means float.
uint32_t UserStreamBytesPerFrame(const SoundCore::UserStreamInfo& info) {
    return static_cast<uint32_t>(info.mChannels) * (info.mFormat == SoundCore::SampleFormat::Pcm16 ? 2u : 4u);
}

} // namespace

SoundSystemLocal::SoundSystemLocal() = default;

// Release tests the threads and the channel array before it uses them and leaves its lists empty,
// so it can run here after an explicit Release as well.
SoundSystemLocal::~SoundSystemLocal() {
    Release();
}

// A Channel is a small value: the system and a handle. The handle has the slot's index in its low
// 16 bits and the slot's generation above, so slot 5 in generation 3 is 0x00030005.
void SoundSystemLocal::SetChannelFields(SoundCore::Channel& channel, System* system, uint32_t handle) {
    channel.mpSystem = system;
    channel.mHandle = handle;
}

uint32_t SoundSystemLocal::ChannelHandle(const SoundCore::Channel& channel) {
    return channel.mHandle;
}

Result SoundSystemLocal::Init(int32_t maxChannels, uint32_t flags, uint32_t blockFrames) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mbInitialised) {
        return Result::InvalidParam;
    }
    // ServiceFeeds keeps a local array of kMaxChannels feeds and the handle has 16 bits for the
    // index, so the channel count has to be bounded here.
    if (maxChannels < 1 || maxChannels > kMaxChannels || blockFrames > 8192) {
        return Result::InvalidParam;
    }
    // 0 picks 1024 and anything from 1 to 63 becomes 64. Every mixing buffer is sized from this
    // value, so it must not change while the system runs.
    mBlockFrames = blockFrames == 0 ? 1024 : std::max<uint32_t>(blockFrames, 64);
    mMaxChannels = maxChannels;
    mFlags = flags;
    try {
        // Done up front so that queueing a callback in the mixer never allocates.
        mPending.reserve(kSoundPendingCapacity);
        mRunning.reserve(kSoundPendingCapacity);
        mGroups.reserve(16);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    // Raw memory; the slots are constructed further down, once everything else has been allocated.
    mpChannels = static_cast<ChannelSlot*>(SoundMemory::Alloc(sizeof(ChannelSlot) * uint64_t(maxChannels)));
    // The scratch block serves one channel at a time, the send gathers every channel's reverb
    // share, and mpBlock holds a finished block on its way into the ring.
    mpScratch = AllocFloats(uint64_t(mBlockFrames) * 2);
    mpSend = AllocFloats(uint64_t(mBlockFrames) * 2);
    mpBlock = AllocFloats(uint64_t(mBlockFrames) * 2);
    mpMaster = SoundMemory::New<GroupLocal>();
    if (mpChannels == nullptr || mpScratch == nullptr || mpSend == nullptr || mpBlock == nullptr ||
        mpMaster == nullptr || !mReverb.Init()) {
        // Freed as raw memory and set to null at once: no slot has been constructed yet, and
        // Release would run destructors on any array it finds.
        SoundMemory::Free(mpChannels);
        mpChannels = nullptr;
        return Result::OutOfMemory;
    }
    for (int32_t i = 0; i < maxChannels; ++i) {
        // Placement new, paired with the explicit destructor call in Release, since the pool hands
        // out and takes back bare blocks.
        new (&mpChannels[i]) ChannelSlot();
    }
    // The master is the root of the group tree. It isn't in mGroups, so Release frees it
    // separately.
    mpMaster->mpSystem = this;
    // Must be false before the thread starts: an earlier Release leaves it true, and the thread
    // would then return at its first look.
    mbFileThreadStop = false;
    mFileThread = std::thread(&SoundSystemLocal::FileThreadMain, this);
    mbInitialised = true;
    if ((flags & kInitNoOutput) == 0) {
        // This opens the default driver but doesn't start it. The first Update does that, after
        // filling the ring.
        const Result result = StartOutput(0);
        if (result != Result::Ok) {
            mbInitialised = false;
            return result;
        }
    }
    return Result::Ok;
}

// Opens the device and readies the ring without starting either. The caller must have stopped any
// earlier output, because the ring's counters are reset here with no guard against a thread using
// them.
Result SoundSystemLocal::StartOutput(int32_t driver) {
    mpOutput = AudioOutput::Create();
    if (mpOutput == nullptr) {
        return Result::Ok; // no device: render pulls the mix
    }
    mRingFrames = mBlockFrames * kSoundRingBlocks;
    // The ring outlives a change of driver: its size follows the block size alone, so a second
    // call takes it as it is.
    if (mpRing == nullptr) {
        mpRing = AllocFloats(uint64_t(mRingFrames) * 2);
        if (mpRing == nullptr) {
            mpOutput.reset();
            return Result::OutOfMemory;
        }
    }
    // Both counters are running totals of frames, never wrapped to the ring's length. Equal
    // counters mean an empty ring; a difference of mRingFrames means a full one.
    mRingWritten.store(0);
    mRingRead.store(0);
    if (!mpOutput->Open(driver, kSampleRate, kOutputChannels, mBlockFrames, &SoundSystemLocal::PullFromRing,
                        this)) {
        mpOutput.reset();
        return Result::OutputFailed;
    }
    // A loss is reported once for each opened device, so a new one starts with a clean flag.
    mbDeviceLostReported = false;
    // From here the file thread tops up the stream feeds and Render no longer does.
    mbOutputPulls.store(true, std::memory_order_release);
    return Result::Ok;
}

// To be called without the system's lock. The mix thread takes that lock for each block, so
// joining it while holding the lock would never end.
void SoundSystemLocal::StopOutput() {
    mbOutputPulls.store(false, std::memory_order_release);
    if (mMixThread.joinable()) {
        mbMixThreadStop.store(true);
        mMixThread.join();
    }
    if (mpOutput != nullptr) {
        // The device may pull until it is closed, so this comes before anything frees the ring.
        // The ring itself stays allocated for the next StartOutput.
        mpOutput->Close();
        mpOutput.reset();
    }
}

// Called by the device for its next frames. It takes no lock, so a long mix or a slow control call
// cannot hold the device up; the two counters alone divide the ring between this reader and the
// one writer.
void SoundSystemLocal::PullFromRing(void* user, float* out, uint32_t frames) {
    SoundSystemLocal* self = static_cast<SoundSystemLocal*>(user);
    // Acquire pairs with the writer's release: once the new total is seen, the samples below it
    // are seen as well.
    const uint64_t written = self->mRingWritten.load(std::memory_order_acquire);
    // Relaxed is enough, as no other thread moves this counter while the device runs.
    uint64_t read = self->mRingRead.load(std::memory_order_relaxed);
    const uint64_t available = written - read;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, available));
    for (uint32_t i = 0; i < n; ++i) {
        // Totals map to ring places by remainder: in a ring of 4096 frames, total 5000 lies at
        // place 904.
        const uint64_t at = (read + i) % self->mRingFrames;
        out[i * 2] = self->mpRing[at * 2];
        out[i * 2 + 1] = self->mpRing[at * 2 + 1];
    }
    // An empty ring plays silence rather than waiting.
    std::memset(out + n * 2, 0, sizeof(float) * 2 * (frames - n));
    // Stored after the copy, with release, since it hands those frames' room back to the mix
    // thread to overwrite.
    self->mRingRead.store(read + n, std::memory_order_release);
}

void SoundSystemLocal::MixThreadMain() {
    // Keeps the ring full a block at a time; the pull takes from it at the device's pace.
    const auto nap = std::chrono::microseconds(1000000ull * mBlockFrames / kSampleRate / 4 + 1);
    while (!mbMixThreadStop.load()) {
        bool mixed = false;
        // Goes on while a whole block fits. In a ring of 4096 frames with blocks of 1024, it mixes
        // as long as 3072 or fewer are waiting.
        while (mRingWritten.load() - mRingRead.load(std::memory_order_acquire) + mBlockFrames <=
               mRingFrames) {
            const uint64_t written = mRingWritten.load();
            {
                // Held for one block only, so that control calls get their turn between blocks
                // even while the ring is catching up.
                std::lock_guard<std::recursive_mutex> lock(mLock);
                MixBlock(mpBlock, mBlockFrames);
                for (uint32_t i = 0; i < mBlockFrames; ++i) {
                    const uint64_t at = (written + i) % mRingFrames;
                    mpRing[at * 2] = mpBlock[i * 2];
                    mpRing[at * 2 + 1] = mpBlock[i * 2 + 1];
                }
            }
            // Published only when the whole block is in place; the pull would otherwise play
            // samples not yet written.
            mRingWritten.store(written + mBlockFrames, std::memory_order_release);
            mixed = true;
            // Tested after every block too, so that StopOutput waits for one block at most rather
            // than for a full ring.
            if (mbMixThreadStop.load()) {
                return;
            }
        }
        // Sleeps only when the ring had no room. After mixing it looks again at once, since mixing
        // took time in which the device went on pulling.
        if (!mixed) {
            std::this_thread::sleep_for(nap);
        }
    }
}

// The order matters: the file thread, then the output, then the system's lock for the rest. Both
// threads take that lock themselves, so holding it while joining them would never end.
Result SoundSystemLocal::Release() {
    {
        // The flag changes under the lock that the file thread's wait uses. Without it the thread
        // could test the flag, miss the change and then miss the wake-up as well.
        std::lock_guard<std::mutex> fileLock(mFileLock);
        mbFileThreadStop = true;
    }
    mFileWake.notify_all();
    if (mFileThread.joinable()) {
        mFileThread.join();
    }
    StopOutput();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Channels first: ending one stops its feed, which must still be there.
    if (mpChannels != nullptr) {
        for (int32_t i = 0; i < mMaxChannels; ++i) {
            if (mpChannels[i].mbActive) {
                // No end callbacks: the queue they would go into is emptied below.
                EndChannel(mpChannels[i], static_cast<uint32_t>(i), false);
            }
            // Every slot is destroyed, active or not, because Init constructed them all.
            mpChannels[i].~ChannelSlot();
        }
        SoundMemory::Free(mpChannels);
        mpChannels = nullptr;
    }
    {
        // The file thread has ended: the feeds are ours. Sounds released while a feed read
        // them go with their last feed.
        std::lock_guard<std::mutex> fileLock(mFileLock);
        // ReleaseSound has already taken its sounds out of mSounds. They go with their last feed
        // here, while sounds still listed survive this loop and are freed in the next, so none is
        // freed twice.
        for (SoundStreamFeed* feed : mFeeds) {
            DropFeed(feed);
        }
        SoundVector<SoundStreamFeed*>().swap(mFeeds);
    }
    for (SoundLocal* sound : mSounds) {
        FreeSound(sound);
    }
    // A group's submix is a separate block, so it goes first. An effect that is still attached is
    // only pointed to by the group and is freed with mDsps.
    for (GroupLocal* group : mGroups) {
        SoundMemory::Free(group->mpSubmix);
        SoundMemory::Delete(group);
    }
    for (DspLocal* dsp : mDsps) {
        SoundMemory::Delete(dsp);
    }
    mGroupsWithEffects = 0;
    if (mpMaster != nullptr) {
        SoundMemory::Free(mpMaster->mpSubmix);
    }
    SoundMemory::Delete(mpMaster);
    mpMaster = nullptr;
    // Give the containers' blocks back to the pool now, not at destruction.
    SoundVector<SoundLocal*>().swap(mSounds);
    SoundVector<GroupLocal*>().swap(mGroups);
    SoundVector<DspLocal*>().swap(mDsps);
    SoundVector<PendingCallback>().swap(mPending);
    SoundVector<PendingCallback>().swap(mRunning);
    // Sounds still waiting to be opened are in mSounds as well and were freed there; only the
    // pointers are dropped here.
    std::deque<SoundLocal*, SoundMemory::Allocator<SoundLocal*>>().swap(mFileQueue);
    SoundMemory::Free(mpScratch);
    SoundMemory::Free(mpSend);
    SoundMemory::Free(mpRing);
    SoundMemory::Free(mpBlock);
    mpScratch = mpSend = mpRing = mpBlock = nullptr;
    mbInitialised = false;
    return Result::Ok;
}

// To be called with the system's lock held, since the mixer, the file thread and control calls all
// add to the same queue.
void SoundSystemLocal::Push(const PendingCallback& callback) {
    // The queue's room is reserved at init: when it is full the callback is dropped rather
    // than allocating in the mixer.
    if (mPending.size() < mPending.capacity()) {
        mPending.push_back(callback);
    }
}

// Collects events under the lock, then runs callbacks without it, so that a callback may call back
// into the system without holding up the mixer. mRunning belongs to the call in progress: Update
// isn't to be entered from a callback, nor from two threads at once.
Result SoundSystemLocal::Update() {
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (!mbInitialised) {
            return Result::Uninitialized;
        }
        if (SoundMemory::TakeAllocationFailure() &&
            (mSystemCallbackMask & SoundCore::kSystemMemoryAllocationFailed)) {
            PendingCallback callback;
            callback.mKind = PendingCallback::kSystem;
            callback.mType = SoundCore::kSystemMemoryAllocationFailed;
            Push(callback);
        }
        if (mpOutput != nullptr && !mbDeviceLostReported && mpOutput->IsLost()) {
            // Set even when the mask leaves this event out, so a mask widened later doesn't bring
            // up an old loss.
            mbDeviceLostReported = true;
            if (mSystemCallbackMask & SoundCore::kSystemDeviceLost) {
                PendingCallback callback;
                callback.mKind = PendingCallback::kSystem;
                callback.mType = SoundCore::kSystemDeviceLost;
                Push(callback);
            }
        }
        // The device starts at the first update, so that what was set up before it plays
        // from its first block; the ring is filled before the first pull.
        if (mpOutput != nullptr && !mMixThread.joinable()) {
            // The counters start at 0 and nothing pulls yet, so written is also the place in the
            // ring: with 1024 frames a block, the four blocks go to 0, 1024, 2048 and 3072 without
            // wrapping.
            while (mRingWritten.load() + mBlockFrames <= mRingFrames) {
                const uint64_t written = mRingWritten.load();
                MixBlock(mpBlock, mBlockFrames);
                std::memcpy(mpRing + written * 2, mpBlock, sizeof(float) * 2 * mBlockFrames);
                mRingWritten.store(written + mBlockFrames, std::memory_order_release);
            }
            // Started before the mix thread: the first pulls live on the blocks just written.
            mpOutput->Start();
            // StopOutput left this true, and the new thread would stop at once if it weren't
            // cleared first.
            mbMixThreadStop.store(false);
            mMixThread = std::thread(&SoundSystemLocal::MixThreadMain, this);
        }
        // Clearing keeps the vector's room, so after the swap the mixer has an empty queue that
        // still needs no allocation. Callbacks queued from now on wait for the next Update.
        mRunning.clear();
        mRunning.swap(mPending);
    }
    for (const PendingCallback& callback : mRunning) {
        switch (callback.mKind) {
        case PendingCallback::kChannel:
            if (callback.mChannelCallback != nullptr) {
                // For an end callback the handle names the channel that ended, not one that has
                // since taken its slot: it was made before the generation moved on.
                callback.mChannelCallback(MakeChannel(callback.mHandle),
                                          static_cast<SoundCore::Channel::CallbackType>(callback.mType),
                                          callback.mData, callback.mpUser);
            }
            break;
        case PendingCallback::kOpen:
            if (callback.mpSound->mOpenCallback != nullptr) {
                callback.mpSound->mOpenCallback(callback.mpSound, callback.mpSound->mOpenResult,
                                                callback.mpSound->mpOpenUser);
            }
            break;
        case PendingCallback::kSystem:
            if (mSystemCallback != nullptr) {
                mSystemCallback(this, static_cast<SoundCore::SystemCallbackType>(callback.mType),
                                mpSystemCallbackUser);
            }
            break;
        }
    }
    return Result::Ok;
}

// Runs the due callbacks once, then mixes the frames in pieces no longer than a block, as the
// scratch, send and submix buffers hold no more. With blocks of 1024, a request for 2500 is mixed
// as 1024, 1024 and 452.
Result SoundSystemLocal::Render(float* out, uint32_t frames) {
    const Result result = Update();
    if (result != Result::Ok) {
        return result;
    }
    while (frames > 0) {
        // Without an output pulling the mix, streams are read ahead here, in the caller's
        // thread, so that a render is the same whatever the file thread did meanwhile.
        if (!mbOutputPulls.load(std::memory_order_acquire)) {
            // Called before the system's lock is taken: it takes the feed service lock first and
            // the system's lock inside that, and the reverse order could deadlock with the file
            // thread.
            ServiceFeeds();
        }
        std::lock_guard<std::recursive_mutex> lock(mLock);
        const uint32_t n = std::min(frames, mBlockFrames);
        MixBlock(out, n);
        out += n * 2;
        frames -= n;
    }
    return Result::Ok;
}

// --- Sounds ---

Result SoundSystemLocal::CreateSound(const char* name, uint32_t mode, SoundCore::Sound** out,
                                     SoundCore::Sound::OpenCallback cb, void* user) {
    if (out == nullptr || name == nullptr) {
        return Result::InvalidParam;
    }
    *out = nullptr;
    // A lock that can be let go, because a blocking open runs without it further down.
    std::unique_lock<std::recursive_mutex> lock(mLock);
    if (!mbInitialised) {
        return Result::Uninitialized;
    }
    const size_t length = std::strlen(name);
    SoundLocal* sound = SoundMemory::New<SoundLocal>();
    // The name is copied because the open may run on the file thread after the caller's string is
    // gone, and because a stream opens its file by name again for each channel.
    char* copy = static_cast<char*>(SoundMemory::Alloc(length + 1));
    try {
        if (sound == nullptr || copy == nullptr) {
            // Sends a null allocation the same way as a failed push_back, so one handler cleans up
            // after both.
            throw std::bad_alloc();
        }
        mSounds.push_back(sound);
    } catch (const std::bad_alloc&) {
        SoundMemory::Delete(sound);
        SoundMemory::Free(copy);
        return Result::OutOfMemory;
    }
    std::memcpy(copy, name, length + 1);
    sound->mpSystem = this;
    sound->mMode = mode;
    // A sound that is only opened for its information is never treated as a stream, so its open
    // takes the path that reads the file in full.
    sound->mbStream = (mode & SoundCore::kModeStream) != 0 && (mode & SoundCore::kModeOpenOnly) == 0;
    sound->mpName = copy;
    sound->mOpenCallback = cb;
    sound->mpOpenUser = user;
    // While a sound is Loading, playing and releasing it answer NotReady. That is what lets the
    // opening thread use it without a lock.
    sound->mState = SoundCore::OpenState::Loading;
    *out = sound;
    if (mode & SoundCore::kModeNonBlocking) {
        // The file lock is taken inside the system's lock here. The other way round is forbidden,
        // as ServiceFeeds explains.
        std::lock_guard<std::mutex> fileLock(mFileLock);
        try {
            mFileQueue.push_back(sound);
        } catch (const std::bad_alloc&) {
            // The sound is still the last in the list: the system's lock has been held since it
            // was added.
            mSounds.pop_back();
            SoundMemory::Free(copy);
            SoundMemory::Delete(sound);
            *out = nullptr;
            return Result::OutOfMemory;
        }
        mFileWake.notify_one();
        return Result::Ok;
    }
    // The open calls the file hooks and may take long; the mixer must be able to go on meanwhile.
    lock.unlock();
    OpenOnThisThread(sound);
    lock.lock();
    const Result result = sound->mOpenResult;
    if (result != Result::Ok) {
        // A blocking open that failed gives no sound.
        mSounds.erase(std::find(mSounds.begin(), mSounds.end(), sound));
        SoundMemory::Free(sound->mpBytes);
        SoundMemory::Free(sound->mpName);
        SoundMemory::Delete(sound);
        *out = nullptr;
    }
    return result;
}

// Opens a sound on the file thread or in a blocking CreateSound. The file work runs without the
// system's lock; the results are stored together under it at the end, and the state changes in the
// same step, so that other calls see either Loading or a complete sound.
void SoundSystemLocal::OpenOnThisThread(SoundLocal* sound) {
    Result result = Result::FileNotFound;
    uint8_t* bytes = nullptr;
    uint64_t got = 0;
    SoundFormatInfo info;
    // Copied in one go so that the whole open uses one set of hooks, even if SetFileSystem runs in
    // between.
    const SoundCore::FileHooks hooks = [&] {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        return mHooks;
    }();
    void* handle = nullptr;
    uint64_t size = 0;
    // Without an open or a read hook the result stays FileNotFound, as it was set at the top.
    if (hooks.mOpen != nullptr && hooks.mRead != nullptr &&
        (result = hooks.mOpen(sound->mpName, &size, &handle, hooks.mpUser)) == Result::Ok) {
        if (sound->mbStream) {
            // A stream reads its header now; each channel then reads ahead on its own.
            SoundHookSource source(hooks, handle, size);
            // This decoder lives just long enough to check the format and fill info. It goes
            // before the file is closed because it reads through source.
            SoundDecoder* decoder = size > 0 ? SoundDecoder::Open(&source, &info, &result) : nullptr;
            result = size == 0 ? Result::BadFile : result;
            SoundDecoder::Destroy(decoder);
            if (hooks.mClose != nullptr) {
                hooks.mClose(handle, hooks.mpUser);
            }
            std::lock_guard<std::recursive_mutex> lock(mLock);
            // The name is kept on this path: ServiceFeed opens the file by it, once for each
            // channel that plays the stream.
            sound->mInfo = std::move(info);
            sound->mOpenResult = result;
            sound->mState = result == Result::Ok ? SoundCore::OpenState::Ready : SoundCore::OpenState::Error;
            if ((sound->mMode & SoundCore::kModeNonBlocking) && sound->mOpenCallback != nullptr) {
                PendingCallback callback;
                callback.mKind = PendingCallback::kOpen;
                callback.mpSound = sound;
                Push(callback);
            }
            return;
        }
        // One block of the size the hook reports; the data never sets it.
        bytes = size > 0 ? static_cast<uint8_t*>(SoundMemory::Alloc(size)) : nullptr;
        // An empty file is bad, not out of memory, so the size is looked at before the pointer.
        result = size == 0 ? Result::BadFile : bytes == nullptr ? Result::OutOfMemory : Result::Ok;
        while (result == Result::Ok && got < size) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kSoundReadChunk, size - got));
            uint32_t done = 0;
            const Result read = hooks.mRead(handle, bytes + got, want, &done, hooks.mpUser);
            // Capped as in SoundHookSource, so that got cannot pass size and write beyond the
            // block.
            got += std::min(done, want);
            // Tested before the error case, since an end of file isn't a failure. A file shorter
            // than reported keeps what came, and the decoder judges whether that is enough.
            if (read == Result::FileEof || done == 0) {
                break;
            }
            if (read != Result::Ok) {
                result = Result::BadFile;
            }
        }
        if (hooks.mClose != nullptr) {
            hooks.mClose(handle, hooks.mpUser);
        }
        if (result == Result::Ok) {
            // Only the bytes really read are shown to the decoder, not the full block.
            SoundMemorySource source(bytes, got);
            SoundDecoder* decoder = SoundDecoder::Open(&source, &info, &result);
            // Each channel that plays the sound opens a decoder of its own over the same bytes;
            // this one was for the check and the format.
            SoundDecoder::Destroy(decoder);
        }
    }
    // A sound opened only for its information keeps info but not the data, and PlaySoundDelayed
    // then refuses it.
    if (result != Result::Ok || (sound->mMode & SoundCore::kModeOpenOnly)) {
        SoundMemory::Free(bytes);
        bytes = nullptr;
        got = 0;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    sound->mpBytes = bytes;
    sound->mByteCount = got;
    sound->mInfo = std::move(info);
    sound->mOpenResult = result;
    sound->mState = result == Result::Ok ? SoundCore::OpenState::Ready : SoundCore::OpenState::Error;
    // The data is in memory now, or the open failed, so the name has no further use.
    SoundMemory::Free(sound->mpName);
    sound->mpName = nullptr;
    if ((sound->mMode & SoundCore::kModeNonBlocking) && sound->mOpenCallback != nullptr) {
        PendingCallback callback;
        callback.mKind = PendingCallback::kOpen;
        callback.mpSound = sound;
        Push(callback);
    }
}

// Does at most one open per turn and then looks at the feeds, so a long queue of opens delays the
// streams by one open at a time, not by all of them.
void SoundSystemLocal::FileThreadMain() {
    for (;;) {
        SoundLocal* sound = nullptr;
        {
            std::unique_lock<std::mutex> lock(mFileLock);
            // Streams are topped up every couple of milliseconds; opens wake the thread at once.
            mFileWake.wait_for(lock, std::chrono::milliseconds(2),
                               [&] { return mbFileThreadStop || !mFileQueue.empty(); });
            // Stopping comes before the queue: opens still waiting are left undone, and Release
            // frees their sounds.
            if (mbFileThreadStop) {
                return;
            }
            if (!mFileQueue.empty()) {
                sound = mFileQueue.front();
                // Taken off under the file lock but opened after it is let go, because the open
                // takes the system's lock.
                mFileQueue.pop_front();
            }
        }
        if (sound != nullptr) {
            OpenOnThisThread(sound);
        }
        if (mbOutputPulls.load(std::memory_order_acquire)) {
            ServiceFeeds();
        }
    }
}

void SoundSystemLocal::ServiceFeeds() {
    // One filler at a time. Lock order: this, then the file lock (briefly, to prune and copy
    // the list), then the system's lock (inside ServiceFeed); nothing holding either of the
    // others takes this one. The file lock is never held while taking the system's lock (the
    // system's lock may be held while taking the file lock). A feed is freed only here, while
    // no filler runs: one copied below stays valid, with its sound, until this call returns.
    std::lock_guard<std::mutex> service(mFeedServiceLock);
    // A fixed array, so that a round of feeding allocates nothing. A feed that found no room would
    // be served in a later round.
    SoundStreamFeed* feeds[SoundCore::System::kMaxChannels];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mFileLock);
        for (size_t i = 0; i < mFeeds.size();) {
            SoundStreamFeed* feed = mFeeds[i];
            if (feed->mbStop.load(std::memory_order_acquire)) {
                // No filler uses it: the last one to copy the list finished under the
                // service lock this call holds.
                mFeeds.erase(mFeeds.begin() + static_cast<ptrdiff_t>(i));
                DropFeed(feed);
                // The index stays where it is, since erasing moved the next feed into this place.
                continue;
            }
            if (count < SoundCore::System::kMaxChannels) {
                feeds[count++] = feed;
            }
            ++i;
        }
    }
    // The list may change from here on, but the feeds copied cannot be freed: that needs the
    // service lock, which this call holds.
    for (size_t i = 0; i < count; ++i) {
        ServiceFeed(feeds[i]);
    }
}

// To be called with the file lock held, which guards the sound's feed count. The sound is read out
// first because the feed is gone a line later. It is freed only if ReleaseSound has already given
// it up; otherwise mSounds still owns it.
void SoundSystemLocal::DropFeed(SoundStreamFeed* feed) {
    SoundLocal* sound = feed->mpSound;
    FreeFeed(feed);
    if (sound != nullptr && --sound->mFeedCount == 0 && sound->mbReleased) {
        FreeSound(sound);
    }
}

// Leaves mSounds alone: the caller has taken the sound out of the list or is about to empty it.
void SoundSystemLocal::FreeSound(SoundLocal* sound) {
    SoundMemory::Free(sound->mpBytes);
    SoundMemory::Free(sound->mpName);
    SoundMemory::Delete(sound);
}

// Takes things apart from the top: the decoder reads through the source and the source through the
// file, so each goes before what it uses. The file is closed with the hooks it was opened with.
// Pieces that were never made are null.
void SoundSystemLocal::FreeFeed(SoundStreamFeed* feed) {
    SoundDecoder::Destroy(feed->mpDecoder);
    SoundMemory::Delete(feed->mpSource);
    if (feed->mpFile != nullptr && feed->mHooks.mClose != nullptr) {
        feed->mHooks.mClose(feed->mpFile, feed->mHooks.mpUser);
    }
    SoundMemory::Free(feed->mpRing);
    SoundMemory::Free(feed->mpChunk);
    SoundMemory::Free(feed->mpUserBytes);
    SoundMemory::Delete(feed);
}

// Called by ServiceFeeds only, under its lock.
void SoundSystemLocal::ServiceFeed(SoundStreamFeed* feed) {
    // Set by EndChannel. The feed is then left for the next ServiceFeeds to prune.
    if (feed->mbStop.load()) {
        return;
    }
    SoundLocal* sound = feed->mpSound;
    const SoundFormatInfo& info = sound->mInfo;
    // The chunk and byte buffers are allocated for half a ring, so a larger user setting is cut to
    // that. It also lets the ring take the next chunk while part of the last one is still
    // unplayed.
    const uint32_t chunk =
        sound->mbUserStream && sound->mUserStream.mDecodeBufferSize > 0
            ? std::min<uint32_t>(sound->mUserStream.mDecodeBufferSize, SoundStreamFeed::kRingFrames / 2)
            : 1024;
    if (!feed->mbOpened) {
        // Set before trying, so a file that won't open is tried once and not on every round.
        feed->mbOpened = true;
        if (!sound->mbUserStream) {
            SoundCore::FileHooks hooks;
            {
                std::lock_guard<std::recursive_mutex> lock(mLock);
                hooks = mHooks;
            }
            uint64_t size = 0;
            Result result = Result::FileNotFound;
            feed->mHooks = hooks;
            if (hooks.mOpen != nullptr && sound->mpName != nullptr &&
                (result = hooks.mOpen(sound->mpName, &size, &feed->mpFile, hooks.mpUser)) == Result::Ok) {
                feed->mpSource = SoundMemory::New<SoundHookSource>(hooks, feed->mpFile, size);
                SoundFormatInfo opened;
                feed->mpDecoder = feed->mpSource != nullptr
                                      ? SoundDecoder::Open(feed->mpSource, &opened, &result)
                                      : nullptr;
                // The ring and chunk were sized for the sound's channel count, and the mixer steps
                // by the sound's rate, so a file that differs in either cannot be used.
                if (feed->mpDecoder != nullptr &&
                    (opened.mChannels != info.mChannels || opened.mRate != info.mRate)) {
                    // The file changed since the sound was opened.
                    SoundDecoder::Destroy(feed->mpDecoder);
                    feed->mpDecoder = nullptr;
                }
            }
            if (feed->mpDecoder == nullptr) {
                // With nothing in the ring and the end marked, the channel ends as soon as the
                // mixer looks.
                feed->mbEnded.store(true, std::memory_order_release);
                return;
            }
        }
    }
    for (;;) {
        // Relaxed, as this side alone moves the counter.
        const uint64_t written = feed->mWritten.load(std::memory_order_relaxed);
        const uint32_t asked = feed->mSeekAsked.load(std::memory_order_acquire);
        if (asked != feed->mSeekServed.load(std::memory_order_relaxed)) {
            // A new position: the frames from here on start at the ring's current end.
            const uint64_t frame = feed->mSeekFrame.load(std::memory_order_relaxed);
            if (sound->mbUserStream) {
                if (sound->mUserStream.mSetPosition != nullptr) {
                    std::lock_guard<std::mutex> callback(feed->mCallbackLock);
                    // Tested again under the callback lock: EndChannel may have run since the test
                    // at the top, and ReleaseSound relies on no user callback starting once it has
                    // held this lock.
                    if (feed->mbStop.load(std::memory_order_acquire)) {
                        return;
                    }
                    sound->mUserStream.mSetPosition(sound->mUserStream.mpUser, static_cast<uint32_t>(frame),
                                                    SoundCore::TimeUnit::Pcm);
                }
            } else if (feed->mpDecoder == nullptr || !feed->mpDecoder->Seek(frame)) {
                feed->mbEnded.store(true, std::memory_order_release);
            }
            feed->mSourceFrame = frame;
            if (feed->mpDecoder != nullptr || sound->mbUserStream) {
                feed->mbEnded.store(false, std::memory_order_release);
            }
            // With 9000 frames written and 7000 taken, the mark is 9000, and the reader later
            // skips the 2000 frames that belong to the old position.
            feed->mSeekMark.store(written, std::memory_order_relaxed);
            // Stored last, with release. The reader waits for this number and then trusts the
            // mark, so the mark must be in place before it.
            feed->mSeekServed.store(asked, std::memory_order_release);
        }
        // Stands below the seek step so that a stream which has played out can still be moved to a
        // new position.
        if (feed->mbEnded.load(std::memory_order_relaxed)) {
            return;
        }
        // Frames before the last position's mark are never read again: their room is free.
        const uint64_t taken = std::max(feed->mTaken.load(std::memory_order_acquire),
                                        feed->mSeekMark.load(std::memory_order_relaxed));
        // The counters are totals, so their difference is what the reader still has to play and
        // the rest of the ring is free.
        const uint64_t space = SoundStreamFeed::kRingFrames - (written - taken);
        if (space < chunk) {
            return;
        }
        // The channel's loop settings, as they are now.
        bool looping = true;
        uint64_t loopStart = 0;
        uint64_t loopEnd = info.mFrames > 0 ? info.mFrames - 1 : 0;
        if (!sound->mbUserStream) {
            // Fetched anew for each chunk, so a change of loop points or count applies from the
            // next chunk on. Frames already in the ring still play as they were read.
            const Result live = WithChannel(feed->mChannelHandle, [&](ChannelSlot& slot) {
                looping = (slot.mMode & SoundCore::kModeLoopNormal) && slot.mLoopCount != 0;
                loopStart = slot.mLoopStart;
                loopEnd = slot.mLoopEnd;
                return Result::Ok;
            });
            if (live != Result::Ok) {
                return;
            }
        }
        // The loop's end is its last frame, inclusive, so 1 is added: a loop over frames 100 to
        // 199 reads up to 200.
        const uint64_t end = looping ? loopEnd + 1 : info.mFrames;
        if (feed->mSourceFrame >= end) {
            if (!looping) {
                feed->mbEnded.store(true, std::memory_order_release);
                return;
            }
            if (!sound->mbUserStream) {
                if (!feed->mpDecoder->Seek(loopStart)) {
                    feed->mbEnded.store(true, std::memory_order_release);
                    return;
                }
                WithChannel(feed->mChannelHandle, [&](ChannelSlot& slot) {
                    // Counted down only when the jump was made. A count of 2 plays the loop three
                    // times in all; at 0 it no longer loops, so end becomes the file's length and
                    // the part after the loop follows. A negative count is left alone and loops
                    // forever.
                    slot.mLoopCount -= slot.mLoopCount > 0 ? 1 : 0;
                    return Result::Ok;
                });
            }
            feed->mSourceFrame = loopStart;
        }
        // Stops short at the end, so that a jump always falls between two reads and never inside a
        // chunk.
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk, end - feed->mSourceFrame));
        uint32_t n = 0;
        if (sound->mbUserStream) {
            const SoundCore::UserStreamInfo& user = sound->mUserStream;
            const uint32_t bytes = want * UserStreamBytesPerFrame(user);
            if (user.mRead != nullptr) {
                // Held while the user's function runs, so that ReleaseSound can wait for it to
                // return before the caller tears down what it uses.
                std::lock_guard<std::mutex> callback(feed->mCallbackLock);
                if (feed->mbStop.load(std::memory_order_acquire)) {
                    return;
                }
                user.mRead(user.mpUser, feed->mpUserBytes, bytes);
            }
            const uint32_t samples = want * feed->mChannels;
            for (uint32_t k = 0; k < samples; ++k) {
                if (user.mFormat == SoundCore::SampleFormat::Pcm16) {
                    int16_t v;
                    // Copied out because a byte buffer promises no alignment for wider types.
                    // Dividing by 32768 maps -32768 to -1 and 16384 to 0.5.
                    std::memcpy(&v, feed->mpUserBytes + k * 2, 2);
                    feed->mpChunk[k] = static_cast<float>(v) / 32768.0f;
                } else {
                    float v;
                    std::memcpy(&v, feed->mpUserBytes + k * 4, 4);
                    // Infinities and NaNs become silence. Filters and the reverb keep state from
                    // block to block, so a single bad sample would otherwise stay in them.
                    feed->mpChunk[k] = std::isfinite(v) ? v : 0.0f;
                }
            }
            n = want;
        } else {
            n = feed->mpDecoder->Read(feed->mpChunk, want);
            // A short read is normal and n is what counts from here on; only a read of nothing
            // ends the stream.
            if (n == 0) {
                feed->mbEnded.store(true, std::memory_order_release);
                return;
            }
        }
        for (uint32_t k = 0; k < n; ++k) {
            // Wrapping by mask needs kRingFrames to be a power of two.
            const uint64_t at = (written + k) & (SoundStreamFeed::kRingFrames - 1);
            std::memcpy(feed->mpRing + at * feed->mChannels, feed->mpChunk + uint64_t(k) * feed->mChannels,
                        sizeof(float) * feed->mChannels);
        }
        feed->mSourceFrame += n;
        // Released only after the copy, so a reader that sees the new total finds the samples
        // there.
        feed->mWritten.store(written + n, std::memory_order_release);
    }
}

// Makes a stream whose frames come from the user's functions. There is no file to open, so it is
// Ready at once and its format comes from the caller, held to the limits that the decoders have.
Result SoundSystemLocal::CreateUserStream(const SoundCore::UserStreamInfo& user, uint32_t mode,
                                          SoundCore::Sound** out) {
    if (out == nullptr || user.mChannels < 1 ||
        user.mChannels > static_cast<int32_t>(SoundDecoder::kMaxChannels) ||
        user.mFrequency < static_cast<int32_t>(SoundDecoder::kMinRate) ||
        user.mFrequency > static_cast<int32_t>(SoundDecoder::kMaxRate) ||
        (user.mFormat != SoundCore::SampleFormat::Pcm16 && user.mFormat != SoundCore::SampleFormat::Float)) {
        return Result::InvalidParam;
    }
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mbInitialised) {
        return Result::Uninitialized;
    }
    SoundLocal* sound = SoundMemory::New<SoundLocal>();
    try {
        if (sound == nullptr) {
            throw std::bad_alloc();
        }
        mSounds.push_back(sound);
    } catch (const std::bad_alloc&) {
        SoundMemory::Delete(sound);
        return Result::OutOfMemory;
    }
    sound->mpSystem = this;
    sound->mMode = mode | SoundCore::kModeStream;
    sound->mbStream = true;
    sound->mbUserStream = true;
    sound->mUserStream = user;
    const uint32_t frameBytes = UserStreamBytesPerFrame(user);
    // The length is in bytes; 0 stands for one second. At 44100 Hz in 16-bit stereo a frame is 4
    // bytes, so that is 176400 bytes or 44100 frames.
    const uint64_t length = user.mLength > 0 ? user.mLength : uint64_t(user.mFrequency) * frameBytes;
    sound->mInfo.mRate = static_cast<uint32_t>(user.mFrequency);
    sound->mInfo.mChannels = static_cast<uint32_t>(user.mChannels);
    // A user stream's frames come in the engine's order, as a WAV file's do.
    SoundSpeaker positions[SoundDecoder::kMaxChannels] = {};
    SoundChannelLayout::WaveDefault(sound->mInfo.mChannels, positions);
    uint8_t from[SoundDecoder::kMaxChannels] = {};
    sound->mInfo.mLayout = SoundChannelLayout::FromFile(positions, sound->mInfo.mChannels, from);
    // At least one frame, since the loop end below is this less 1 and would wrap round at zero.
    sound->mInfo.mFrames = std::max<uint64_t>(1, length / frameBytes);
    sound->mInfo.mLoopStart = 0;
    sound->mInfo.mLoopEnd = sound->mInfo.mFrames - 1;
    sound->mState = SoundCore::OpenState::Ready;
    *out = sound;
    return Result::Ok;
}

// Ends every channel on the sound, then frees it at once or leaves that to its last feed. Anything
// that could still reach the sound through the list is cut off first, under the system's lock.
Result SoundSystemLocal::ReleaseSound(SoundLocal* sound) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto it = std::find(mSounds.begin(), mSounds.end(), sound);
    if (it == mSounds.end()) {
        return Result::InvalidHandle;
    }
    if (sound->mState == SoundCore::OpenState::Loading) {
        // The file thread still opens it; the caller tries again later.
        return Result::NotReady;
    }
    for (int32_t i = 0; i < mMaxChannels; ++i) {
        // Slots aren't indexed by sound, so all of them are looked at; several may be playing this
        // one.
        if (mpChannels[i].mbActive && mpChannels[i].mpSound == sound) {
            EndChannel(mpChannels[i], static_cast<uint32_t>(i), true);
        }
    }
    // Open callbacks still queued for it must not run.
    mPending.erase(std::remove_if(mPending.begin(), mPending.end(),
                                  [&](const PendingCallback& c) { return c.mpSound == sound; }),
                   mPending.end());
    mSounds.erase(it);
    {
        // The channels' feeds are stopped but the file thread may be filling one now, reading
        // the sound without a lock: the last feed to go frees it then.
        std::lock_guard<std::mutex> fileLock(mFileLock);
        if (sound->mFeedCount > 0) {
            // Its feeds are all stopped: wait out a user callback the filler is in (the list
            // is pruned only under the file lock, so each feed here stays allocated).
            for (SoundStreamFeed* feed : mFeeds) {
                if (feed->mpSound == sound) {
                    // Taken and let go at once: getting it means that no callback is running, and
                    // since the feed is already marked as stopped, the filler won't start another.
                    std::lock_guard<std::mutex> callback(feed->mCallbackLock);
                }
            }
            // Set under the file lock, where DropFeed reads it, so the last feed cannot go between
            // the count's test and this mark.
            sound->mbReleased = true;
            return Result::Ok;
        }
    }
    FreeSound(sound);
    return Result::Ok;
}

// --- Channels ---

Result SoundSystemLocal::PlaySoundDelayed(SoundLocal* sound, GroupLocal* group, bool paused,
                                          uint32_t delayFrames, SoundCore::Channel* channel) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (channel != nullptr) {
        *channel = SoundCore::Channel();
    }
    if (!mbInitialised) {
        return Result::Uninitialized;
    }
    // Looked up by address only, so a pointer to a sound that has been released is refused without
    // being read.
    if (sound == nullptr || std::find(mSounds.begin(), mSounds.end(), sound) == mSounds.end()) {
        return Result::InvalidHandle;
    }
    if (sound->mState == SoundCore::OpenState::Loading) {
        return Result::NotReady;
    }
    if (sound->mState == SoundCore::OpenState::Error || (sound->mpBytes == nullptr && !sound->mbStream) ||
        (sound->mMode & SoundCore::kModeOpenOnly)) {
        return Result::BadFile;
    }
    // The first free slot wins. No playing channel is ever pushed out for a new one.
    int32_t free = -1;
    for (int32_t i = 0; i < mMaxChannels; ++i) {
        if (!mpChannels[i].mbActive) {
            free = i;
            break;
        }
    }
    if (free < 0) {
        return Result::NoChannels;
    }
    ChannelSlot& slot = mpChannels[free];
    // Saved across the reset: the generation is what tells this use of the slot from the ones
    // before it.
    const uint16_t generation = slot.mGeneration;
    slot = ChannelSlot();
    slot.mGeneration = generation;
    const uint32_t handle = static_cast<uint32_t>(free) | (uint32_t(generation) << 16);
    if (sound->mbStream) {
        // A stream: its feed reads ahead on the file thread.
        SoundStreamFeed* feed = SoundMemory::New<SoundStreamFeed>();
        const uint32_t channels = sound->mInfo.mChannels;
        if (feed != nullptr) {
            feed->mpSound = sound;
            feed->mChannelHandle = handle;
            feed->mChannels = channels;
            feed->mpRing = AllocFloats(uint64_t(SoundStreamFeed::kRingFrames) * channels);
            // Half a ring is the largest chunk that ServiceFeed will ask for.
            feed->mpChunk = AllocFloats(uint64_t(SoundStreamFeed::kRingFrames / 2) * channels);
            if (sound->mbUserStream) {
                feed->mpUserBytes =
                    static_cast<uint8_t*>(SoundMemory::Alloc(uint64_t(SoundStreamFeed::kRingFrames / 2) *
                                                             UserStreamBytesPerFrame(sound->mUserStream)));
            }
        }
        slot.mpDecodeBuffer = AllocFloats(uint64_t(kDecodeFrames) * channels);
        // One flag for every way this can fail, so a missing buffer and a list that cannot grow
        // are undone in one place.
        bool listed = false;
        if (feed != nullptr && feed->mpRing != nullptr && feed->mpChunk != nullptr &&
            (!sound->mbUserStream || feed->mpUserBytes != nullptr) && slot.mpDecodeBuffer != nullptr) {
            std::lock_guard<std::mutex> fileLock(mFileLock);
            try {
                // The filler may pick the feed up at once, but its look at the channel needs the
                // system's lock, which is held here until the slot is filled in.
                mFeeds.push_back(feed);
                ++sound->mFeedCount;
                listed = true;
            } catch (const std::bad_alloc&) {
            }
        }
        if (!listed) {
            if (feed != nullptr) {
                // Freed directly and not through DropFeed, because it was never listed and the
                // sound's count doesn't include it.
                FreeFeed(feed);
            }
            SoundMemory::Free(slot.mpDecodeBuffer);
            slot.mpDecodeBuffer = nullptr;
            return Result::OutOfMemory;
        }
        slot.mpFeed = feed;
        mFileWake.notify_one();
    } else {
        // The source lives in the slot because the decoder keeps reading through it; the slots
        // stay at one address from Init to Release. The bytes belong to the sound and are shared
        // by all its channels.
        slot.mSource = SoundMemorySource(sound->mpBytes, sound->mByteCount);
        SoundFormatInfo info;
        Result result = Result::Ok;
        slot.mpDecoder = SoundDecoder::Open(&slot.mSource, &info, &result);
        if (slot.mpDecoder == nullptr) {
            return result;
        }
        slot.mpDecodeBuffer = AllocFloats(uint64_t(kDecodeFrames) * info.mChannels);
        if (slot.mpDecodeBuffer == nullptr) {
            SoundDecoder::Destroy(slot.mpDecoder);
            slot.mpDecoder = nullptr;
            return Result::OutOfMemory;
        }
    }
    // Marked active only after everything that can fail. On an early return the slot is still
    // free, and the next play resets it.
    slot.mbActive = true;
    slot.mpSound = sound;
    slot.mpGroup = group != nullptr ? group : mpMaster;
    slot.mMode = sound->mMode;
    // Copied, so that one channel's loop settings can differ from those of others on the same
    // sound.
    slot.mLoopStart = sound->mInfo.mLoopStart;
    slot.mLoopEnd = sound->mInfo.mLoopEnd;
    slot.mbPaused = paused;
    // Counted in output frames and worked off by the mixer, so the sound can start at an exact
    // frame inside a block.
    slot.mStartDelay = delayFrames;
    if (channel != nullptr) {
        *channel = MakeChannel(handle);
    }
    return Result::Ok;
}

Result SoundSystemLocal::StopChannel(uint32_t handle) {
    return WithChannel(handle, [&](ChannelSlot& slot) {
        EndChannel(slot, handle & 0xFFFF, true);
        return Result::Ok;
    });
}

// Frees what the slot owns and makes it free for reuse. To be called with the system's lock held;
// the callback flag is false when the whole system goes down.
void SoundSystemLocal::EndChannel(ChannelSlot& slot, uint32_t index, bool callback) {
    // Made before the generation changes below, so the callback receives the handle its owner
    // knows.
    const uint32_t handle = index | (uint32_t(slot.mGeneration) << 16);
    if (callback && slot.mCallback != nullptr) {
        PendingCallback pending;
        pending.mKind = PendingCallback::kChannel;
        pending.mHandle = handle;
        pending.mChannelCallback = slot.mCallback;
        pending.mpUser = slot.mpCallbackUser;
        pending.mType = SoundCore::Channel::kCallbackEnd;
        Push(pending);
    }
    SoundDecoder::Destroy(slot.mpDecoder);
    // Only the mixer reads this buffer, under the lock held here, so it can go now. The feed's
    // ring cannot, as the filler may be writing to it.
    SoundMemory::Free(slot.mpDecodeBuffer);
    if (slot.mpFeed != nullptr) {
        // The filling side frees it.
        slot.mpFeed->mbStop.store(true, std::memory_order_release);
    }
    for (int32_t e = 0; e < slot.mEffectCount; ++e) {
        // Effects are detached, not freed; they belong to the system's list until ReleaseDsp.
        slot.mEffects[e]->mChannelHandle = 0;
    }
    // A new generation for the next use. Wrapping goes from 0xFFFF to 1 and skips 0, because a
    // handle of 0 stands for no channel in an effect.
    const uint16_t next = static_cast<uint16_t>(slot.mGeneration == 0xFFFF ? 1 : slot.mGeneration + 1);
    slot = ChannelSlot();
    slot.mGeneration = next;
}

// Gives the next source frame folded to stereo, with its index, and refills the decode buffer when
// it is used up. False means that the source is over. A stream that is merely late gives a silent
// frame and true, so the channel lives on.
bool SoundSystemLocal::NextSourceFrame(ChannelSlot& slot, uint32_t, float* frame, uint64_t* frameIndexOut) {
    const SoundFormatInfo& info = slot.mpSound->mInfo;
    const uint32_t channels = info.mChannels;
    if (slot.mDecodeIndex == slot.mDecodeCount && slot.mpFeed != nullptr) {
        // A stream takes what its feed read ahead; the feed handles loops. When the feed has
        // nothing yet the stream plays silence rather than waiting.
        SoundStreamFeed* feed = slot.mpFeed;
        // The ring still holds frames from the old position at this point, and they mustn't be
        // played after the jump.
        if (feed->mSeekServed.load(std::memory_order_acquire) != slot.mFeedSeek) {
            // A new position the feed has not reached yet: silence meanwhile.
            frame[0] = frame[1] = 0.0f;
            *frameIndexOut = slot.mNextFrame;
            return true;
        }
        if (!slot.mbFeedSeekApplied) {
            // Done once per seek: moves the read point up to the mark, past whatever was read
            // ahead for the old position.
            slot.mbFeedSeekApplied = true;
            const uint64_t mark = feed->mSeekMark.load(std::memory_order_relaxed);
            if (feed->mTaken.load(std::memory_order_relaxed) < mark) {
                feed->mTaken.store(mark, std::memory_order_release);
            }
        }
        // Read before mWritten on purpose. The filler stores its last frames and then the end, so
        // seeing the end means that the total read next includes those frames. In the other order
        // the stream's tail could be lost.
        const bool ended = feed->mbEnded.load(std::memory_order_acquire);
        const uint64_t written = feed->mWritten.load(std::memory_order_acquire);
        const uint64_t taken = feed->mTaken.load(std::memory_order_relaxed);
        if (written == taken) {
            if (ended) {
                return false;
            }
            frame[0] = frame[1] = 0.0f;
            *frameIndexOut = slot.mNextFrame;
            return true;
        }
        // Takes what is there, up to a full buffer, in one go, so that most calls find a frame
        // waiting and don't touch the shared counters.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kDecodeFrames, written - taken));
        for (uint32_t k = 0; k < n; ++k) {
            const uint64_t at = (taken + k) & (SoundStreamFeed::kRingFrames - 1);
            std::memcpy(slot.mpDecodeBuffer + uint64_t(k) * channels, feed->mpRing + at * channels,
                        sizeof(float) * channels);
        }
        // Hands the room back to the filler, so it has to follow the copy.
        feed->mTaken.store(taken + n, std::memory_order_release);
        slot.mDecodeCount = n;
        slot.mDecodeIndex = 0;
        // Stream positions count the frames played, wrapped to the sound's length.
        slot.mNextFrame += n;
    } else if (slot.mDecodeIndex == slot.mDecodeCount) {
        const bool looping = (slot.mMode & SoundCore::kModeLoopNormal) && slot.mLoopCount != 0;
        // Exclusive in both cases: mLoopEnd is the loop's last frame, so 1 is added, while mFrames
        // is a count already.
        const uint64_t end = looping ? slot.mLoopEnd + 1 : info.mFrames;
        if (slot.mNextFrame >= end) {
            if (!looping || !slot.mpDecoder->Seek(slot.mLoopStart)) {
                return false;
            }
            slot.mNextFrame = slot.mLoopStart;
            // The count holds the jumps still to make: 1 plays the loop twice and then runs on to
            // the sound's end. A negative count never changes.
            if (slot.mLoopCount > 0) {
                --slot.mLoopCount;
            }
        }
        // Never reads across the end or the loop point, so one buffer is always a single run of
        // frames and an index can be worked out from its place.
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kDecodeFrames, end - slot.mNextFrame));
        const uint32_t n = slot.mpDecoder->Read(slot.mpDecodeBuffer, want);
        if (n == 0) {
            return false;
        }
        slot.mDecodeCount = n;
        slot.mDecodeIndex = 0;
        slot.mNextFrame += n;
    }
    const float* s = slot.mpDecodeBuffer + uint64_t(slot.mDecodeIndex) * channels;
    if (channels == 1) {
        frame[0] = frame[1] = s[0];
    } else if (channels == 2) {
        frame[0] = s[0];
        frame[1] = s[1];
    } else {
        FoldToStereo(info.mLayout, s, frame);
    }
    // mNextFrame lies just after the buffer, so its start is mDecodeCount back. With mNextFrame at
    // 5000, 1000 frames held and index 3, this is frame 4003.
    const uint64_t frameIndex = slot.mNextFrame - slot.mDecodeCount + slot.mDecodeIndex;
    ++slot.mDecodeIndex;
    *frameIndexOut = frameIndex;
    return true;
}

// Queues a callback for each sync point that lies exactly on this source frame, with the point's
// number as data. Points that share an offset each get one. It keeps no memory of its own: the
// caller's mbSyncDue sees to it that a frame is passed in once.
void SoundSystemLocal::FireSyncPoints(ChannelSlot& slot, uint32_t index, uint64_t frameIndex) {
    const auto& points = slot.mpSound->mInfo.mSyncPoints;
    if (points.empty() || slot.mCallback == nullptr) {
        return;
    }
    for (size_t p = 0; p < points.size(); ++p) {
        if (points[p].mOffset == frameIndex) {
            PendingCallback pending;
            pending.mKind = PendingCallback::kChannel;
            pending.mHandle = index | (uint32_t(slot.mGeneration) << 16);
            pending.mChannelCallback = slot.mCallback;
            pending.mpUser = slot.mpCallbackUser;
            pending.mType = SoundCore::Channel::kCallbackSyncPoint;
            pending.mData = static_cast<int32_t>(p);
            Push(pending);
        }
    }
}

// Walks from the group up to the root: volumes multiply, a mute anywhere gives 0, and a pause
// anywhere pauses. Groups at 0.5 inside 0.5 play at 0.25. The depth limit ends the walk even if
// the parents formed a ring.
void SoundSystemLocal::GroupGain(const GroupLocal* group, float* gain, bool* paused) const {
    float g = 1.0f;
    bool p = false;
    for (int depth = 0; group != nullptr && depth < 64; group = group->mpParent, ++depth) {
        g *= group->mbMute ? 0.0f : group->mVolume;
        p = p || group->mbPaused;
    }
    *gain = g;
    *paused = p;
}

// Resamples a source of one or two channels into sink from frame delay on, and gives the first
// frame not produced. Long stretches go through ResampleRun; frames at the edge of the decode
// buffer are stepped one by one here. The slot's state is worked on in locals and stored at the
// end, so the next block goes on from the same place.
template <typename Sink>
uint32_t SoundSystemLocal::ResampleChannel(ChannelSlot& slot, uint32_t index, Sink& sink, uint32_t delay,
                                           uint32_t frames, double step, bool* ended) {
    const uint32_t channels = slot.mpSound->mInfo.mChannels;
    float a0 = slot.mA[0], a1 = slot.mA[1];
    // B reads as silence once the source has ended.
    float b0 = slot.mbHaveB ? slot.mB[0] : 0.0f, b1 = slot.mbHaveB ? slot.mB[1] : 0.0f;
    bool haveA = slot.mbHaveA, haveB = slot.mbHaveB;
    double fraction = slot.mFraction;
    // The decode buffer's state in registers; written back before a refill and at the end.
    const float* buffer = slot.mpDecodeBuffer;
    uint32_t next = slot.mDecodeIndex;
    uint32_t count = slot.mDecodeCount;
    uint32_t i = delay;
    for (; i < frames; ++i) {
        // Without B there is nothing to interpolate towards, so the last source frame is left to
        // the single-step path.
        if (haveA && haveB) {
            i = ResampleRun(sink, i, frames, buffer, channels, count, &next, &fraction, step, &a0, &a1, &b0,
                            &b1);
            if (i == frames) {
                break;
            }
        }
        // The frame after a run needs a refill (or the source has ended): one frame at a
        // time through NextSourceFrame, which also wraps loops.
        if (!haveA) {
            *ended = true;
            break;
        }
        // After the source's end b0 and b1 are 0, so the last frame fades out: an A of 0.8 at a
        // fraction of 0.25 gives 0.6.
        const float t = static_cast<float>(fraction);
        sink.Put2(i, a0 + (b0 - a0) * t, a1 + (b1 - a1) * t);
        fraction += step;
        // A step above 1 can pass several source frames at once: 0.7 plus a step of 2.5 is 3.2, so
        // A moves on three times and the fraction ends near 0.2.
        while (fraction >= 1.0) {
            fraction -= 1.0;
            a0 = b0;
            a1 = b1;
            // Once B is missing, one more move leaves A missing too, and the outer loop then
            // reports the end.
            haveA = haveB;
            if (!haveA) {
                break;
            }
            if (next < count) {
                // Read without folding, which is right only because the caller sends no more than
                // two channels this way. For mono, channels - 1 is 0 and both sides get the one
                // sample.
                const float* from = buffer + uint64_t(next) * channels;
                b0 = from[0];
                b1 = from[channels - 1];
                ++next;
            } else {
                // Stored first because NextSourceFrame goes by the slot's own index to see that
                // the buffer is used up.
                slot.mDecodeIndex = next;
                slot.mFrameA = slot.mFrameB;
                haveB = NextSourceFrame(slot, index, slot.mB, &slot.mFrameB);
                b0 = haveB ? slot.mB[0] : 0.0f;
                b1 = haveB ? slot.mB[1] : 0.0f;
                next = slot.mDecodeIndex;
                count = slot.mDecodeCount;
                // B now comes from the refilled buffer: keep A's index one behind it.
                slot.mFrameB = haveB ? slot.mFrameB : slot.mFrameA + 1;
                continue;
            }
        }
    }
    // A and B are the two frames before the buffer's read point (unless just refilled).
    if (next != slot.mDecodeIndex) {
        const uint64_t base = slot.mNextFrame - slot.mDecodeCount;
        // B is the last frame taken and A the one before it. With the buffer's start at source
        // frame 4000 and next at 10, B is 4009 and A is 4008.
        slot.mFrameB = base + next - 1;
        slot.mFrameA = slot.mFrameB - 1;
    }
    slot.mDecodeIndex = next;
    slot.mA[0] = a0;
    slot.mA[1] = a1;
    slot.mB[0] = b0;
    slot.mB[1] = b1;
    slot.mbHaveA = haveA;
    slot.mbHaveB = haveB;
    slot.mFraction = fraction;
    return i;
}

// Mixes one voice into a block: target gains, source frames into the scratch block or straight
// into the mix, effects, then gain and send. It may end the channel, so the slot mustn't be
// counted on afterwards. The caller holds the system's lock.
void SoundSystemLocal::MixChannel(ChannelSlot& slot, uint32_t index, float* out, float* send,
                                  uint32_t frames) {
    float groupGain = 1.0f;
    bool groupPaused = false;
    GroupGain(slot.mpGroup, &groupGain, &groupPaused);
    // Leaves before anything moves, so position, start delay and last gains are all kept until the
    // pause is over.
    if (slot.mbPaused || groupPaused) {
        return;
    }
    // Target gains: volume, groups, mute, then pan or 3D placement.
    float gain = (slot.mbMute ? 0.0f : slot.mVolume) * groupGain;
    float pan = slot.mPan;
    if (slot.mMode & SoundCore::kMode3D) {
        const SoundCore::Vector3 d{slot.mPosition.x - mListenerPosition.x,
                                   slot.mPosition.y - mListenerPosition.y,
                                   slot.mPosition.z - mListenerPosition.z};
        const float distance = Length3(d);
        float attenuation = 1.0f;
        // Full level up to the minimum distance, then a squared fall to zero at the maximum. With
        // 1 and 11 as limits, a distance of 6 gives t = 0.5 and a level of 0.25. If the limits
        // leave no range, everything beyond the minimum is silent.
        if (distance > slot.mMinDistance) {
            const float range = slot.mMaxDistance - slot.mMinDistance;
            const float t = range > 0.0f ? std::min(1.0f, (distance - slot.mMinDistance) / range) : 1.0f;
            attenuation = (1.0f - t) * (1.0f - t);
        }
        gain *= attenuation;
        // Right-handed: right = forward x up.
        const SoundCore::Vector3& f = mListenerForward;
        const SoundCore::Vector3& u = mListenerUp;
        // Looking along (0, 0, -1) with (0, 1, 0) up, this gives (1, 0, 0), so a source at
        // positive x is heard on the right.
        const SoundCore::Vector3 right{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        const float rightLength = Length3(right);
        // The cosine of the angle between the source's direction and the listener's right.
        // Dividing by both lengths means that forward and up needn't be unit vectors. It is 0, the
        // centre, when the source is at the listener or when forward and up are parallel.
        pan = distance > 1e-6f && rightLength > 1e-6f
                  ? (d.x * right.x + d.y * right.y + d.z * right.z) / (distance * rightLength)
                  : 0.0f;
    }
    pan = std::clamp(std::isfinite(pan) ? pan : 0.0f, -1.0f, 1.0f);
    // The gain is carried into the next block as the ramp's start, so a bad value would outlive
    // the setting that caused it.
    if (!std::isfinite(gain)) {
        gain = 0.0f;
    }
    // A balance, not a constant-power pan: the centre leaves both sides at full level and only the
    // far side is lowered. A pan of 0.25 gives 0.75 left and 1 right.
    const float target[2] = {gain * (pan > 0.0f ? 1.0f - pan : 1.0f),
                             gain * (pan < 0.0f ? 1.0f + pan : 1.0f)};
    // A voice's first block begins at its target, so a sound's attack isn't blurred by a fade from
    // the slot's initial gain.
    if (!slot.mbStarted) {
        slot.mGain[0] = target[0];
        slot.mGain[1] = target[1];
        slot.mReverbGain = slot.mReverbSend;
    }
    // Gains ramp across the block from the last block's to this one's.
    const float inv = 1.0f / static_cast<float>(frames);
    const float dl = (target[0] - slot.mGain[0]) * inv;
    const float dr = (target[1] - slot.mGain[1]) * inv;
    const float sendTarget = slot.mReverbSend;
    const float ds = (sendTarget - slot.mReverbGain) * inv;
    // Either end of the ramp counts: a send that has just been set to 0 still needs this block to
    // fade out.
    const bool sendOn = !mReverb.IsSilent() && (slot.mReverbGain != 0.0f || sendTarget != 0.0f);
    // Compared exactly. The last target is stored as the next block's start, so unchanged settings
    // give a difference of exactly 0.
    const bool steady = dl == 0.0f && dr == 0.0f && (!sendOn || ds == 0.0f);

    // Resample into the scratch block (linear interpolation between source frames A and B).
    const uint32_t delay = std::min(slot.mStartDelay, frames);
    slot.mStartDelay -= delay;
    float* scratch = mpScratch;
    if (!slot.mbStarted && delay < frames) {
        slot.mbHaveA = NextSourceFrame(slot, index, slot.mA, &slot.mFrameA);
        // B isn't asked for when A failed, so a source that gave nothing isn't read a second time.
        slot.mbHaveB = slot.mbHaveA && NextSourceFrame(slot, index, slot.mB, &slot.mFrameB);
        slot.mFraction = 0.0;
        slot.mbSyncDue = true;
    }
    // Source frames per output frame: a source at half the output rate and a pitch of 1 gives 0.5.
    // A negative pitch counts as 0, which holds the sound on one frame.
    const double step =
        static_cast<double>(slot.mpSound->mInfo.mRate) / kSampleRate * std::max(0.0f, slot.mPitch);
    uint32_t produced = delay;
    bool ended = false;
    bool direct = false; // mixed as resampled: the scratch block holds nothing of it
    const SoundFormatInfo& info = slot.mpSound->mInfo;
    // Without a fraction every output frame is a source frame, so copying replaces interpolation.
    // The test is exact because even a tiny fraction has to go through the resampler.
    if (step == 1.0 && slot.mFraction == 0.0 && info.mSyncPoints.empty()) {
        // Same rate, no pitch, no sync points: A, B, then the rest of the decode buffer go
        // straight into the block; A and B are fetched afresh after each run.
        uint32_t i = delay;
        while (i < frames) {
            if (!slot.mbHaveA) {
                ended = true;
                break;
            }
            scratch[i * 2] = slot.mA[0];
            scratch[i * 2 + 1] = slot.mA[1];
            ++i;
            // A was the last source frame and has just been written. The next turn of the loop, or
            // the test after the mix, finds no A and ends the channel.
            if (!slot.mbHaveB) {
                slot.mbHaveA = false;
                continue;
            }
            // The block is full between A and B. B moves into A's place and a new B is fetched, so
            // that the next block starts with the frame that comes next.
            if (i == frames) {
                slot.mA[0] = slot.mB[0];
                slot.mA[1] = slot.mB[1];
                slot.mFrameA = slot.mFrameB;
                slot.mbHaveB = NextSourceFrame(slot, index, slot.mB, &slot.mFrameB);
                break;
            }
            scratch[i * 2] = slot.mB[0];
            scratch[i * 2 + 1] = slot.mB[1];
            ++i;
            // Whole frames straight from the buffer, as many as the block and the buffer allow;
            // this may be 0.
            const uint32_t run = std::min(frames - i, slot.mDecodeCount - slot.mDecodeIndex);
            const float* from = slot.mpDecodeBuffer + uint64_t(slot.mDecodeIndex) * info.mChannels;
            float* to = scratch + uint64_t(i) * 2;
            if (info.mChannels == 1) {
                MonoToStereo(to, from, run);
            } else if (info.mChannels == 2) {
                std::memcpy(to, from, sizeof(float) * 2 * run);
            } else {
                for (uint32_t k = 0; k < run; ++k) {
                    FoldToStereo(info.mLayout, from + uint64_t(k) * info.mChannels, to + uint64_t(k) * 2);
                }
            }
            // The copy went round NextSourceFrame, so its read index is moved here by hand. The
            // two fetches below then go on from the right frame and refill when the buffer is used
            // up.
            slot.mDecodeIndex += run;
            i += run;
            slot.mbHaveA = NextSourceFrame(slot, index, slot.mA, &slot.mFrameA);
            slot.mbHaveB = slot.mbHaveA && NextSourceFrame(slot, index, slot.mB, &slot.mFrameB);
        }
        produced = i;
    } else if (info.mSyncPoints.empty() && info.mChannels <= 2) {
        // Resampling without sync points: the next source frame comes straight from the
        // decode buffer while it lasts; NextSourceFrame refills it (and wraps loops). A mono
        // source without effects at steady gains is mixed as it is resampled (MonoMixSink);
        // anything else goes through the scratch block.
        direct = info.mChannels == 1 && slot.mEffectCount == 0 && steady;
        // Here the voice is added to the mix as it is produced, so everything that works on the
        // scratch block below is skipped for it.
        if (direct) {
            MonoMixSink sink{out,
                             sendOn ? send : nullptr,
                             {target[0], target[1]},
                             {target[0] * sendTarget, target[1] * sendTarget}};
            produced = ResampleChannel(slot, index, sink, delay, frames, step, &ended);
        } else {
            StereoBlockSink sink{scratch};
            produced = ResampleChannel(slot, index, sink, delay, frames, step, &ended);
        }
    } else {
        // The general path, one frame at a time: for sources with sync points, whose frames must
        // be watched one by one, and for those with more than two channels, which NextSourceFrame
        // folds.
        for (uint32_t i = delay; i < frames; ++i) {
            if (!slot.mbHaveA) {
                ended = true;
                break;
            }
            // A source frame's sync points fire in the block where it is first heard.
            if (slot.mbSyncDue) {
                // Cleared so that a source frame stretched over several output frames fires its
                // points once.
                slot.mbSyncDue = false;
                FireSyncPoints(slot, index, slot.mFrameA);
            }
            const float t = static_cast<float>(slot.mFraction);
            const float b0 = slot.mbHaveB ? slot.mB[0] : 0.0f;
            const float b1 = slot.mbHaveB ? slot.mB[1] : 0.0f;
            scratch[i * 2] = slot.mA[0] + (b0 - slot.mA[0]) * t;
            scratch[i * 2 + 1] = slot.mA[1] + (b1 - slot.mA[1]) * t;
            ++produced;
            slot.mFraction += step;
            while (slot.mFraction >= 1.0) {
                slot.mFraction -= 1.0;
                slot.mA[0] = slot.mB[0];
                slot.mA[1] = slot.mB[1];
                slot.mbHaveA = slot.mbHaveB;
                if (!slot.mbHaveA) {
                    break;
                }
                if (slot.mbSyncDue) {
                    // Skipped over at a high pitch: its points still fire, in order.
                    FireSyncPoints(slot, index, slot.mFrameA);
                }
                slot.mFrameA = slot.mFrameB;
                // The new A hasn't been heard yet, so its points are due at the next output frame,
                // or at the next move if it is skipped.
                slot.mbSyncDue = true;
                slot.mbHaveB = NextSourceFrame(slot, index, slot.mB, &slot.mFrameB);
            }
        }
    }
    if (delay < frames) {
        slot.mbStarted = true;
    }
    if (!direct) {
        // Silence before a delayed start and after the end.
        std::memset(scratch, 0, sizeof(float) * 2 * delay);
        std::memset(scratch + uint64_t(produced) * 2, 0, sizeof(float) * 2 * (frames - produced));
        for (int32_t e = 0; e < slot.mEffectCount; ++e) {
            // Effects get the whole block, silence included, so that their filters run on without
            // gaps. They work in place, in the order of the chain, and before the gains.
            slot.mEffects[e]->mEffect.Process(scratch, frames);
        }
        const float ramp[2] = {dl, dr};
        // Steady gains take the single pass over both buses. Otherwise the dry mix picks a
        // constant or a ramped gain by the channel alone, and the send follows separately.
        if (sendOn && steady) {
            const float sendGain[2] = {target[0] * sendTarget, target[1] * sendTarget};
            MixConstantGainAndSend(out, send, scratch, delay, produced, target, sendGain);
        } else if (dl == 0.0f && dr == 0.0f) {
            MixConstantGain(out, scratch, delay, produced, target[0], target[1]);
        } else {
            MixRampedGain(out, scratch, delay, produced, slot.mGain, ramp);
        }
        // Covers a send that ramps while the gains stand still as well as ramping gains, since
        // steady is false in both cases.
        if (sendOn && !steady) {
            MixSend(send, scratch, delay, produced, slot.mGain, ramp, slot.mReverbGain, ds);
        }
    }
    // The block's end becomes the next block's start, which keeps the gain free of jumps from one
    // block to the next.
    slot.mGain[0] = target[0];
    slot.mGain[1] = target[1];
    slot.mReverbGain = sendTarget;
    if (ended || !slot.mbHaveA) {
        EndChannel(slot, index, true);
    }
}

// Mixes every active voice, then the groups' effects, then the reverb, into one block. To be
// called with the system's lock held and with no more than mBlockFrames frames, which is what the
// buffers hold.
void SoundSystemLocal::MixBlock(float* out, uint32_t frames) {
    std::memset(out, 0, sizeof(float) * 2 * frames);
    // A suspended system puts out silence and no voice moves, so playback goes on from the same
    // place afterwards.
    if (mbSuspended || !mbInitialised) {
        return;
    }
    if (mBlockHook != nullptr) {
        // Called before the channels, so what it changes is heard in this very block.
        mBlockHook(mpBlockHookUser, frames);
    }
    std::memset(mpSend, 0, sizeof(float) * 2 * frames);
    if (mGroupsWithEffects == 0) {
        for (int32_t i = 0; i < mMaxChannels; ++i) {
            if (mpChannels[i].mbActive) {
                MixChannel(mpChannels[i], static_cast<uint32_t>(i), out, mpSend, frames);
            }
        }
    } else {
        // Groups with effects mix what plays below them into their submix first; their chains
        // then run deepest first. Reverb sends leave from the channels, before group effects.
        if (mpMaster->mEffectCount > 0) {
            std::memset(mpMaster->mpSubmix, 0, sizeof(float) * 2 * frames);
        }
        for (GroupLocal* group : mGroups) {
            if (group->mEffectCount > 0) {
                // A submix collects by adding, so it has to be empty before the first voice goes
                // in. Groups without effects are passed over, as they may never have had one
                // allocated.
                std::memset(group->mpSubmix, 0, sizeof(float) * 2 * frames);
            }
        }
        for (int32_t i = 0; i < mMaxChannels; ++i) {
            if (mpChannels[i].mbActive) {
                MixChannel(mpChannels[i], static_cast<uint32_t>(i), MixTarget(mpChannels[i].mpGroup, out),
                           mpSend, frames);
            }
        }
        FinishSubmixes(mpMaster, out, frames, 0);
    }
    // Runs even if no voice is active, so that a tail can ring out after the last sound has ended.
    mReverb.Process(mpSend, out, frames);
    mMixedFrames += frames;
}

// --- Groups and effects ---

float* SoundSystemLocal::MixTarget(GroupLocal* group, float* out) {
    // The nearest group with effects, from this one upwards, or the block itself when there is
    // none. Channels and finished submixes both ask here, so groups without effects cost no buffer
    // and no copy.
    for (int32_t depth = 0; group != nullptr && depth < 64; group = group->mpParent, ++depth) {
        if (group->mEffectCount > 0) {
            return group->mpSubmix;
        }
    }
    return out;
}

void SoundSystemLocal::FinishSubmixes(GroupLocal* group, float* out, uint32_t frames, int32_t depth) {
    if (depth >= 64) {
        return;
    }
    // Children come first: an inner group's result has to be in the outer submix before the outer
    // chain processes it.
    for (GroupLocal* child : group->mChildren) {
        FinishSubmixes(child, out, frames, depth + 1);
    }
    if (group->mEffectCount == 0) {
        return;
    }
    for (int32_t e = 0; e < group->mEffectCount; ++e) {
        group->mEffects[e]->mEffect.Process(group->mpSubmix, frames);
    }
    // Starts from the parent, since asking for the group itself would give back its own submix.
    float* target = MixTarget(group->mpParent, out);
    const float* from = group->mpSubmix;
    for (uint32_t i = 0; i < frames * 2; ++i) {
        target[i] += from[i];
    }
}

Result SoundSystemLocal::AddGroupDsp(GroupLocal* group, int32_t index, DspLocal* dsp) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mbInitialised) {
        return Result::Uninitialized;
    }
    // An effect keeps the filter state of one signal, so it can be in just one chain at a time. A
    // chain holds at most eight.
    if (dsp->mChannelHandle != 0 || dsp->mpGroup != nullptr || group->mEffectCount == 8) {
        return Result::InvalidParam;
    }
    // Allocated with the group's first effect and kept when the last one is removed, so that
    // adding and removing an effect repeatedly doesn't go to the pool each time.
    if (group->mpSubmix == nullptr) {
        group->mpSubmix = AllocFloats(uint64_t(mBlockFrames) * 2);
        if (group->mpSubmix == nullptr) {
            return Result::OutOfMemory;
        }
    }
    // A negative index, or one past the end, appends. With three effects, index 1 moves the second
    // and third up by one and 7 becomes 3.
    const int32_t at = index < 0 || index > group->mEffectCount ? group->mEffectCount : index;
    for (int32_t i = group->mEffectCount; i > at; --i) {
        group->mEffects[i] = group->mEffects[i - 1];
    }
    group->mEffects[at] = dsp;
    // mGroupsWithEffects counts groups, not effects, so it moves only on the first effect.
    // MixBlock takes its path without submixes while it is 0.
    if (group->mEffectCount++ == 0) {
        ++mGroupsWithEffects;
    }
    dsp->mpGroup = group;
    // Clears what an earlier use left in the filter, which would otherwise be heard at the start
    // of the new one.
    dsp->mEffect.mFilter.Reset();
    return Result::Ok;
}

Result SoundSystemLocal::RemoveGroupDsp(GroupLocal* group, DspLocal* dsp) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    DspLocal** end = group->mEffects + group->mEffectCount;
    DspLocal** found = std::find(group->mEffects, end, dsp);
    if (found == end) {
        return Result::InvalidParam;
    }
    // Closes the gap and keeps the order of the others, which is the order they run in.
    std::copy(found + 1, end, found);
    if (--group->mEffectCount == 0) {
        --mGroupsWithEffects;
    }
    dsp->mpGroup = nullptr;
    return Result::Ok;
}

Result SoundSystemLocal::CreateGroup(GroupLocal** out) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mbInitialised) {
        return Result::Uninitialized;
    }
    GroupLocal* group = SoundMemory::New<GroupLocal>();
    if (group == nullptr) {
        return Result::OutOfMemory;
    }
    try {
        mGroups.push_back(group);
        mpMaster->mChildren.push_back(group);
    } catch (const std::bad_alloc&) {
        // Either push_back may be the one that failed. If the group got into mGroups it comes out
        // again before it is freed.
        if (!mGroups.empty() && mGroups.back() == group) {
            mGroups.pop_back();
        }
        SoundMemory::Delete(group);
        return Result::OutOfMemory;
    }
    group->mpSystem = this;
    // Every new group starts directly under the master.
    group->mpParent = mpMaster;
    *out = group;
    return Result::Ok;
}

Result SoundSystemLocal::ReleaseGroup(GroupLocal* group) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // From the back: the newest groups (a bank's buses, released newest first) are there.
    size_t slot = mGroups.size();
    while (slot > 0 && mGroups[slot - 1] != group) {
        --slot;
    }
    if (slot == 0) {
        return Result::InvalidHandle;
    }
    GroupLocal* parent = group->mpParent != nullptr ? group->mpParent : mpMaster;
    // Children and channels move up to the parent.
    for (GroupLocal* child : group->mChildren) {
        child->mpParent = parent;
        try {
            parent->mChildren.push_back(child);
        } catch (const std::bad_alloc&) {
            child->mpParent = mpMaster;
        }
    }
    SoundEraseOne(parent->mChildren, group);
    // Inactive slots are gone over too. No channel keeps a pointer to the group that is about to
    // be freed.
    for (int32_t i = 0; i < mMaxChannels; ++i) {
        if (mpChannels[i].mpGroup == group) {
            mpChannels[i].mpGroup = parent;
        }
    }
    for (int32_t e = 0; e < group->mEffectCount; ++e) {
        // The effects outlive the group and can be put into another chain, which AddGroupDsp
        // allows only once this is null.
        group->mEffects[e]->mpGroup = nullptr;
    }
    if (group->mEffectCount > 0) {
        --mGroupsWithEffects;
    }
    SoundMemory::Free(group->mpSubmix);
    mGroups.erase(mGroups.begin() + static_cast<std::ptrdiff_t>(slot - 1));
    SoundMemory::Delete(group);
    return Result::Ok;
}

Result SoundSystemLocal::CreateDsp(SoundCore::DspType type, SoundCore::Dsp** out) {
    if (out == nullptr) {
        return Result::InvalidParam;
    }
    *out = nullptr;
    if (type != SoundCore::DspType::LowPass && type != SoundCore::DspType::HighPass &&
        type != SoundCore::DspType::Pan) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    DspLocal* dsp = SoundMemory::New<DspLocal>();
    if (dsp == nullptr) {
        return Result::OutOfMemory;
    }
    try {
        mDsps.push_back(dsp);
    } catch (const std::bad_alloc&) {
        SoundMemory::Delete(dsp);
        return Result::OutOfMemory;
    }
    dsp->mpSystem = this;
    // Type and cutoff are filled in before Configure is called, and the effect is handed out only
    // after that.
    dsp->mEffect.mType = type;
    dsp->mEffect.mCutoff = type == SoundCore::DspType::LowPass ? 5000.0f : 10.0f;
    dsp->mEffect.Configure();
    *out = dsp;
    return Result::Ok;
}

// Takes the effect out of whichever chain holds it before freeing it, so that the mixer, shut out
// by the lock meanwhile, never meets a freed one.
Result SoundSystemLocal::ReleaseDsp(DspLocal* dsp) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto it = std::find(mDsps.begin(), mDsps.end(), dsp);
    if (it == mDsps.end()) {
        return Result::InvalidHandle;
    }
    if (dsp->mChannelHandle != 0) {
        WithChannel(dsp->mChannelHandle, [&](ChannelSlot& slot) {
            auto* end = slot.mEffects + slot.mEffectCount;
            auto* found = std::find(slot.mEffects, end, dsp);
            // Not finding it is no error: the release goes on either way.
            if (found != end) {
                std::copy(found + 1, end, found);
                --slot.mEffectCount;
            }
            return Result::Ok;
        });
    }
    if (dsp->mpGroup != nullptr) {
        // Takes the system's lock a second time, which works because the lock is recursive.
        RemoveGroupDsp(dsp->mpGroup, dsp);
    }
    mDsps.erase(it);
    SoundMemory::Delete(dsp);
    return Result::Ok;
}

// --- System settings ---

Result SoundSystemLocal::SetFileSystem(const SoundCore::FileHooks* hooks) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Null puts the default hooks back. Files that are already open go on with the copies they
    // were given.
    mHooks = hooks != nullptr ? *hooks : SoundCore::FileHooks();
    return Result::Ok;
}

Result SoundSystemLocal::SetCallback(Callback callback, uint32_t mask, void* user) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mSystemCallback = callback;
    // Update looks at the mask when it queues an event, so a new mask doesn't affect events that
    // are waiting already.
    mSystemCallbackMask = mask;
    mpSystemCallbackUser = user;
    return Result::Ok;
}

Result SoundSystemLocal::GetNumDrivers(int32_t* count) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (count == nullptr) {
        return Result::InvalidParam;
    }
    *count = mpOutput != nullptr ? mpOutput->GetDriverCount() : 0;
    return Result::Ok;
}

// Closes the current device and opens another one. It starts, with a freshly filled ring, at the
// next Update. In a system set up without output this does nothing and reports Ok.
Result SoundSystemLocal::SetDriver(int32_t driver) {
    if (driver < 0) {
        return Result::InvalidParam;
    }
    {
        // This scope lets the lock go again before StopOutput.
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (!mbInitialised || (mFlags & kInitNoOutput)) {
            return mbInitialised ? Result::Ok : Result::Uninitialized;
        }
    }
    // The mix thread takes the lock per block: stop it before taking the lock for good.
    StopOutput();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return StartOutput(driver);
}

Result SoundSystemLocal::SetSuspended(bool suspended) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Threads, ring and device all keep running; MixBlock alone reads this and fills its blocks
    // with silence.
    mbSuspended = suspended;
    return Result::Ok;
}

Result SoundSystemLocal::GetChannelsPlaying(int32_t* count) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (count == nullptr) {
        return Result::InvalidParam;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < mMaxChannels; ++i) {
        // The array is tested because mMaxChannels keeps its value after Release has freed the
        // slots.
        n += mpChannels != nullptr && mpChannels[i].mbActive ? 1 : 0;
    }
    *count = n;
    return Result::Ok;
}

Result SoundSystemLocal::GetChannel(int32_t index, SoundCore::Channel* channel) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (channel == nullptr || index < 0 || index >= mMaxChannels || mpChannels == nullptr) {
        return Result::InvalidParam;
    }
    *channel = SoundCore::Channel();
    // A free slot leaves an empty Channel and still reports Ok. The handle carries the current
    // generation, so it stands for this use of the slot only.
    if (mpChannels[index].mbActive) {
        SetChannelFields(*channel, const_cast<SoundSystemLocal*>(this),
                         static_cast<uint32_t>(index) | (uint32_t(mpChannels[index].mGeneration) << 16));
    }
    return Result::Ok;
}

Result SoundSystemLocal::SetReverb(const SoundCore::ReverbProperties& properties) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The lock puts the change between two blocks, never in the middle of one.
    mReverb.SetProperties(properties);
    return Result::Ok;
}

Result SoundSystemLocal::GetReverb(SoundCore::ReverbProperties* properties) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    *properties = mReverb.GetProperties();
    return Result::Ok;
}

Result SoundSystemLocal::SetListener(const SoundCore::Vector3* position, const SoundCore::Vector3*,
                                     const SoundCore::Vector3* forward, const SoundCore::Vector3* up) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Null leaves a setting as it is, so position and direction can be set separately. The second
    // vector is ignored. Playing 3D channels pick the change up at their next block, where the
    // gain ramp smooths it.
    if (position != nullptr) {
        mListenerPosition = *position;
    }
    if (forward != nullptr) {
        mListenerForward = *forward;
    }
    if (up != nullptr) {
        mListenerUp = *up;
    }
    return Result::Ok;
}
