// Cutting received bytes into lines: at every carriage return and line feed, as chunks arrive,
// with a run of 64 KiB without a line end refused.
#include "GameEngine/PlatformServices/CorvNetLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds chunks to a splitter and collects the lines it reports, together with whether every chunk
// was accepted. The splitter belongs to the caller and keeps its unfinished line and its refusal
// between calls, so a test can go on with it or reset it. Feed stands before "&& all" on purpose:
// the other way round, a refused chunk would keep later ones from being fed at all. Each line is
// copied by its length, so NUL bytes inside it survive.
std::vector<std::string> SplitChunks(CorvNetLineSplitter& splitter, const std::vector<std::string>& chunks,
                                     bool* accepted = nullptr) {
    std::vector<std::string> lines;
    bool all = true;
    for (const std::string& chunk : chunks) {
        all = splitter.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(),
                            [&](const char* text, size_t length) { lines.emplace_back(text, length); }) &&
              all;
    }
    if (accepted != nullptr) {
        *accepted = all;
    }
    return lines;
}

TEST(CorvNetLineSplitterTest, EveryLineEndEndsALineAsTheChunksArrive) {
    struct Case {
        const char* mpName;
        std::vector<std::string> mChunks;
        std::vector<std::string> mLines;
        size_t mPending;
    };
    // Every CR or LF ends a line by itself and empty pieces are dropped, so a CR LF pair split
    // over two chunks yields one line. In "a\rb\nc" the c has no end yet and stays pending with
    // size 1. The NUL case gives its length because a plain literal would stop at the NUL.
    const Case cases[] = {
        {"two lines in one chunk", {"one\r\ntwo\r\n"}, {"one", "two"}, 0},
        {"a line over three chunks", {"o", "n", "e\r\n"}, {"one"}, 0},
        {"a chunk ending inside a line", {"one\r\ntw"}, {"one"}, 2},
        {"only CR LF", {"\r\n"}, {}, 0},
        {"lone CR and lone LF", {"a\rb\nc"}, {"a", "b"}, 1},
        {"empty pieces dropped", {"\r\n\r\n\n\rx\r\r"}, {"x"}, 0},
        {"CR and LF in separate chunks", {"a\r", "\nb\n"}, {"a", "b"}, 0},
        {"NUL bytes kept", {std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        CorvNetLineSplitter splitter;
        EXPECT_EQ(SplitChunks(splitter, c.mChunks), c.mLines);
        EXPECT_EQ(splitter.GetPendingSize(), c.mPending);
    }
}

TEST(CorvNetLineSplitterTest, ARunOfSixtyFourKibibytesIsRefusedOneByteLessIsALine) {
    const size_t cap = CorvNetLineSplitter::kMaxRun;
    struct Case {
        const char* mpName;
        std::vector<std::string> mChunks;
        bool mbAccepted;
        size_t mLines;
    };
    // With a cap of 65536 bytes the longest line has 65535. A run of 65535 followed by one more
    // byte reaches the cap and is refused without waiting for a line end. Lines completed earlier
    // in the same chunk are still delivered.
    const Case cases[] = {
        {"longest line in one chunk", {std::string(cap - 1, 'x') + "\n"}, true, 1},
        {"longest line over two chunks", {std::string(cap - 2, 'x'), "x\n"}, true, 1},
        {"cap in one chunk", {std::string(cap, 'x') + "\n"}, false, 0},
        {"cap over two chunks", {std::string(cap - 1, 'x'), "x"}, false, 0},
        {"cap without line end", {std::string(cap, 'x')}, false, 0},
        {"after the refusal nothing", {std::string(cap, 'x'), "a\nb\n"}, false, 0},
        {"lines before the run arrive", {"a\n" + std::string(cap, 'x')}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        CorvNetLineSplitter splitter;
        bool accepted = true;
        EXPECT_EQ(SplitChunks(splitter, c.mChunks, &accepted).size(), c.mLines);
        EXPECT_EQ(accepted, c.mbAccepted);
        // Holds after a refusal too, so the splitter never reports a whole cap of bytes as
        // pending.
        EXPECT_LT(splitter.GetPendingSize(), cap);
    }
    CorvNetLineSplitter splitter;
    SplitChunks(splitter, {std::string(cap, 'x')});
    // A refusal lasts through later chunks, as the table shows, until Reset makes the splitter
    // usable again.
    splitter.Reset();
    EXPECT_EQ(SplitChunks(splitter, {"a\n"}).size(), 1u) << "Reset ends the refusal";
}

} // namespace
