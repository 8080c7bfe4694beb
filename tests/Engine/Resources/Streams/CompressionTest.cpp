// The raw deflate codec: hand-made deflate streams, corrupt and mis-sized data, round trips
// through zlib and libdeflate at every level, an output too small, the working memory taken
// from the thread's scratch area, and many threads at once.
#include "Resources/Streams/Compression.h"

#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadScratch.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes TextBytes(const char* text) {
    // The terminating zero is left out: "hello" gives 5 bytes, which matters because the inflater
    // is told the exact size.
    return Bytes(text, text + std::char_traits<char>::length(text));
}

Bytes Random(uint32_t size, uint32_t seed) {
    Bytes bytes(size);
    // The added 1 keeps seed 0 from giving a zero state, which the shifts and xors below could
    // never leave. The same seed gives the same bytes on each run.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<uint8_t>(state);
    }
    return bytes;
}

Bytes Text(uint32_t size) {
    static const char kWords[] = "the quick brown fox jumps over the lazy dog while streams read chunks ";
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        // Steps through the 70 characters by 7 and slips one further every 13 bytes, so the data
        // repeats enough to compress without being one short cycle. Byte 13 takes index 91 + 1 =
        // 92, which wraps to 22. The subtracted 1 leaves out the terminating zero.
        bytes[i] = static_cast<uint8_t>(kWords[(i * 7 + i / 13) % (sizeof(kWords) - 1)]);
    }
    return bytes;
}

// Inflates raw deflate with zlib, an independent reader.
bool ZlibInflate(const Bytes& input, Bytes& output) {
    // One byte of room more, so that an empty result still has a buffer and a longer one shows.
    Bytes room(output.size() + 1);
    z_stream stream{};
    // Negative window bits select raw deflate with a 32 KB window: no zlib header is expected and
    // no checksum follows.
    if (inflateInit2(&stream, -15) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(room.size());
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    std::copy(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(output.size()), output.begin());
    // Both checks are needed. With 5 bytes expected the room is 6, so a stream of 6 bytes still
    // reaches Z_STREAM_END and only the count turns it down; a longer one runs out of room and
    // never reaches the end.
    return result == Z_STREAM_END && produced == output.size();
}

// Raw deflate with zlib at a level and strategy.
Bytes ZlibDeflate(const Bytes& input, int level, int strategy) {
    z_stream stream{};
    // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // The bound depends on the level, window and memory settings, so it is asked after
    // deflateInit2. With that much room a single Z_FINISH call completes the stream.
    Bytes out(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes Compress(const Bytes& input) {
    // The spare 1024 bytes leave room for block headers when the data does not shrink, and for the
    // end marker when the input is empty.
    Bytes out(input.size() + 1024);
    // Carries the capacity in and the compressed size out.
    uint32_t length = static_cast<uint32_t>(out.size());
    EXPECT_TRUE(CompressDeflate(out.data(), length, input.data(), static_cast<uint32_t>(input.size())));
    out.resize(length);
    return out;
}

bool Inflate(const Bytes& input, uint32_t expected, Bytes& output) {
    // The fill makes bytes that the inflater claims but never writes show up as a mismatch. When
    // expected is 0 the vector is empty and data() may be null, which the empty block case below
    // passes on.
    output.assign(expected, 0xCD);
    return DecompressInflate(output.data(), expected, input.data(), static_cast<uint32_t>(input.size()));
}

TEST(CompressionInflate, HandMadeStreams) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    // Bits are read from the low end of each byte. In 0x03 they are 1 (final) and type 01 (fixed
    // codes); the end-of-block code is seven zero bits, so the block takes ten bits and needs its
    // second byte.
    const Case cases[] = {
        // Final stored block: header bits 1 (final) 00 (stored), LEN 5, NLEN ~5, the bytes.
        {"stored", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}, TextBytes("hello")},
        // Final block of fixed codes holding only the end-of-block code.
        {"empty fixed block", {0x03, 0x00}, {}},
        // "hello" in fixed codes, the body of the well-known zlib stream 78 9C ... 06 2C 02 15.
        {"fixed codes", {0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00}, TextBytes("hello")},
        // A non-final stored block of 2 bytes, then a final stored block of 1.
        {"two blocks",
         {0x00, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b', 0x01, 0x01, 0x00, 0xFE, 0xFF, 'c'},
         TextBytes("abc")},
    };
    for (const Case& c : cases) {
        Bytes output;
        EXPECT_TRUE(Inflate(c.input, static_cast<uint32_t>(c.expected.size()), output)) << c.name;
        EXPECT_EQ(output, c.expected) << c.name;
    }
}

TEST(CompressionInflate, RejectsCorruptAndMisSizedData) {
    // A valid stream of 5 bytes. The mis-sized cases reuse it unchanged, so there only the
    // expected size can cause the failure.
    const Bytes stored = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* name;
        Bytes input;
        uint32_t expected;
    };
    // 0x07 sets the final bit and type 11, which deflate reserves. In the distance case, 0x03 0x02
    // 0x00 reads as a final fixed block, then 0000001, which is length 3, then five zero bits,
    // which is distance 1, while no byte has been written yet.
    const Case cases[] = {
        {"reserved block type", {0x07, 0x00, 0x00}, 5},
        {"stored length check", {0x01, 0x05, 0x00, 0xFA, 0xFE, 'h', 'e', 'l', 'l', 'o'}, 5},
        {"truncated stored block", Bytes(stored.begin(), stored.end() - 2), 5},
        {"truncated header", {0x01, 0x05}, 5},
        {"no input", {}, 5},
        {"expected longer", stored, 6},
        {"expected shorter", stored, 4},
        {"expected none", stored, 0},
        {"non-final block runs out", {0x00, 0x01, 0x00, 0xFE, 0xFF, 'a'}, 1},
        // A fixed-code distance reaching before the start of the output.
        {"distance too far", {0x03, 0x02, 0x00}, 3},
    };
    for (const Case& c : cases) {
        Bytes output;
        EXPECT_FALSE(Inflate(c.input, c.expected, output)) << c.name;
    }
    // Random bytes as deflate data: no crash, and never a claimed success of the wrong size.
    for (uint32_t seed = 0; seed < 200; ++seed) {
        // The length grows with the seed, from 64 to 263 bytes, so the noise also ends at
        // different points.
        const Bytes noise = Random(64 + seed, seed);
        Bytes output;
        Inflate(noise, 4096, output);
    }
}

TEST(CompressionRoundTrip, CompressedDataReadsBackThroughZlibAndTheInflater) {
    // The 65536-byte inputs exceed the 32 KB window; the random ones barely compress, if at all,
    // and the empty and one-byte ones are the smallest cases.
    const Bytes inputs[] = {
        {},          {0x42},          TextBytes("hello"), Text(1000),
        Text(65536), Bytes(65536, 0), Random(65536, 3),   Random(777, 4),
    };
    for (const Bytes& input : inputs) {
        const Bytes compressed = Compress(input);
        // Sized beforehand because ZlibInflate takes the expected length from its output vector,
        // whereas Inflate sizes its own.
        Bytes viaZlib(input.size());
        EXPECT_TRUE(ZlibInflate(compressed, viaZlib)) << input.size();
        EXPECT_EQ(viaZlib, input);
        Bytes viaInflater;
        EXPECT_TRUE(Inflate(compressed, static_cast<uint32_t>(input.size()), viaInflater)) << input.size();
        EXPECT_EQ(viaInflater, input);
    }
    // Round trips alone would also pass if the data were merely stored, so this asks for real
    // compression.
    EXPECT_LT(Compress(Bytes(65536, 0)).size(), 1000u);
}

TEST(CompressionRoundTrip, OutputIsZlibsFastestRawDeflate) {
    const Bytes input = Text(100000);
    z_stream stream{};
    // ZlibDeflate cannot serve here: it uses memory level 8 and this needs 9. That setting affects
    // match finding and where blocks end, so it can change the bytes.
    ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes reference(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reference.data();
    stream.avail_out = static_cast<uInt>(reference.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    reference.resize(stream.total_out);
    deflateEnd(&stream);
    // Compares the bytes themselves, so a change of level, window, memory level or strategy in
    // CompressDeflate can fail here even though the data still reads back.
    EXPECT_EQ(Compress(input), reference);
}

TEST(CompressionRoundTrip, InflaterReadsEveryWritersOutput) {
    const Bytes inputs[] = {Text(70000), Random(5000, 8), Bytes(30000, 9)};
    for (const Bytes& input : inputs) {
        const uint32_t size = static_cast<uint32_t>(input.size());
        for (int level = 0; level <= 9; ++level) {
            // The strategies vary the kind of block: Z_HUFFMAN_ONLY writes no matches, Z_RLE only
            // matches at distance 1, and Z_FIXED no dynamic codes. Level 0 gives stored blocks.
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
                Bytes output;
                EXPECT_TRUE(Inflate(ZlibDeflate(input, level, strategy), size, output))
                    << level << " " << strategy;
                EXPECT_EQ(output, input);
            }
        }
        for (int level = 0; level <= 12; ++level) {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
            ASSERT_NE(compressor, nullptr);
            Bytes compressed(libdeflate_deflate_compress_bound(compressor, input.size()));
            // libdeflate returns 0 when the output does not fit; the buffer has the bound's size,
            // so the result is the true length to shrink to.
            compressed.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                                          compressed.data(), compressed.size()));
            libdeflate_free_compressor(compressor);
            Bytes output;
            EXPECT_TRUE(Inflate(compressed, size, output)) << "libdeflate " << level;
            EXPECT_EQ(output, input);
        }
    }
}

TEST(CompressionDeflate, OutputTooSmallFailsAndKeepsTheLength) {
    // Random bytes cannot be halved, so 2048 bytes of room are sure to be too few.
    const Bytes input = Random(4096, 5);
    Bytes out(2048);
    uint32_t length = 2048;
    EXPECT_FALSE(CompressDeflate(out.data(), length, input.data(), 4096));
    EXPECT_EQ(length, 2048u);

    // One byte less than the compressed size does not fit either.
    const Bytes text = Text(4096);
    const Bytes compressed = Compress(text);
    Bytes tight(compressed.size());
    // The buffer itself has the full size and only the length passed is one short, so the limit
    // under test is the argument.
    uint32_t shortLength = static_cast<uint32_t>(compressed.size()) - 1;
    EXPECT_FALSE(CompressDeflate(tight.data(), shortLength, text.data(), 4096));
    EXPECT_EQ(shortLength, compressed.size() - 1);
}

TEST(CompressionDeflate, WorkingMemoryComesFromScratchAndIsGivenBack) {
    Thread::InitializeRegistry();
    const Bytes input = Text(50000);
    // The reference for each area size below: where the working memory comes from must not change
    // the output.
    const Bytes expected = Compress(input);
    // Scratch areas with room, with too little room, and none.
    for (uint64_t areaSize : {uint64_t{0x400000}, uint64_t{0x10000}, uint64_t{0}}) {
        // A scratch area belongs to its thread, so each size gets a fresh one. Joining before the
        // next round keeps the captured references valid.
        std::thread worker([&] {
            if (areaSize != 0) {
                ThreadScratchCreate(areaSize);
            }
            // Taken after the area is made, so the comparison below sees only what CompressDeflate
            // left behind.
            const int32_t mark = ThreadScratchGetMark();
            Bytes out(input.size());
            uint32_t length = static_cast<uint32_t>(out.size());
            EXPECT_TRUE(
                CompressDeflate(out.data(), length, input.data(), static_cast<uint32_t>(input.size())));
            out.resize(length);
            EXPECT_EQ(out, expected) << areaSize;
            EXPECT_EQ(ThreadScratchGetMark(), mark) << areaSize;
            ThreadScratchDestroy();
        });
        worker.join();
    }
}

TEST(CompressionThreads, ManyThreadsCompressAndInflateAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed; the slots are read after all
    // threads have been joined.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (uint32_t round = 0; round < 20; ++round) {
                // Text and random data alternate, and inputs differ between threads, so mixed-up
                // working memory would show. Thread 2 in round 5 uses seed 67; rounds stay below
                // 31, so no two threads share a seed.
                const Bytes input = round % 2 == 0 ? Text(20000 + t * 100) : Random(3000, t * 31 + round);
                const Bytes compressed = Compress(input);
                Bytes output;
                if (!Inflate(compressed, static_cast<uint32_t>(input.size()), output) || output != input) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
    }
}

} // namespace
